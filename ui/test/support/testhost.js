// Starts the launcher's test host (kivo-launcher-testhost --serve 0) in a home of the
// caller's, so the real page and the real commands answer over HTTP on 127.0.0.1.
// Requests to any other host go to a local port that refuses them, so nothing a
// command fetches leaves the machine; a test points services at its own fakes with
// `services` (the test host's --services overrides, e.g. {VERSION_MANIFEST_URL: ...}).
import { spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = resolve(fileURLToPath(new URL('../../..', import.meta.url)));

// The test host binary of a build folder; without one, KIVO_TESTHOST, else build/'s.
export function testHostPath(buildDir) {
  if (buildDir) return join(buildDir, 'kivo-launcher-testhost');
  return process.env.KIVO_TESTHOST || join(REPO, 'build', 'kivo-launcher-testhost');
}

// A port on 127.0.0.1 that accepts and at once drops every connection.
async function refusingPort() {
  const server = createServer((socket) => socket.destroy());
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return server;
}

export async function startTestHost({ home, services, binary = testHostPath() } = {}) {
  if (!existsSync(binary)) {
    throw new Error(`test host not found at ${binary} (build it with tools/build.sh or set KIVO_TESTHOST)`);
  }
  const sink = await refusingPort();
  const outside = `http://127.0.0.1:${sink.address().port}`;
  const args = ['--serve', '0'];
  if (services) {
    const file = join(home, 'services.json');
    writeFileSync(file, JSON.stringify(services));
    args.push('--services', file);
  }
  const child = spawn(binary, args, {
    env: {
      ...process.env,
      HOME: home,
      USERPROFILE: home,
      HTTP_PROXY: outside,
      HTTPS_PROXY: outside,
      http_proxy: outside,
      https_proxy: outside,
      NO_PROXY: '127.0.0.1,localhost',
      no_proxy: '127.0.0.1,localhost',
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  // Every line the host prints (the opener writes "opened TARGET" for each call).
  const output = [];
  let pending = '';
  const url = await new Promise((done, failed) => {
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      pending += chunk;
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) {
        output.push(line);
        const m = line.match(/^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/);
        if (m) done(m[1]);
      }
    });
    child.on('error', failed);
    child.on('exit', (code) => failed(new Error(`test host ended with ${code}: ${output.join('\n')}`)));
  });

  // One command as the page's bridge sends it; resolves with the parsed reply, fails
  // with the command's error text.
  async function call(cmd, args = {}) {
    const response = await fetch(new URL('/__kivo/call', url), {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain' },
      body: JSON.stringify({ cmd, args }),
    });
    const body = await response.text();
    if (response.ok) return body === '' ? null : JSON.parse(body);
    let text = body;
    try {
      text = JSON.parse(body);
    } catch {
      // not JSON: kept as it stands
    }
    throw new Error(text);
  }

  async function stop() {
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((done) => child.once('exit', done));
      child.kill();
      await ended;
    }
    await new Promise((done) => sink.close(done));
  }

  return { url, output, call, stop };
}
