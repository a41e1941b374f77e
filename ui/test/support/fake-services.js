// The fake online services behind the test host, for the views that talk to them:
// build/kivo-fakeservices (tools/fakeservices) serves the Microsoft sign-in chain,
// ely.by, the maker's service (accounts and catalogue) and Modrinth on one port, the
// fakes of the native tests (docs/fakes.md). Give `services` to startViewHarness.
//
//   const fakes = await startFakeServices();
//   const harness = await startViewHarness({ services: fakes.services });
//   await fakes.requests();       // what the fakes were asked since the last look
//   await fakes.secrets();        // every token, code and password they know
//   await fakes.route({ method: 'POST', path: '/api/login', json: {...}, delayMs: 500 });
//   await fakes.stop();
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { waitUntil } from './view-tools.js';

const REPO = resolve(fileURLToPath(new URL('../../..', import.meta.url)));

export function fakeServicesPath(buildDir) {
  if (buildDir) return join(buildDir, 'kivo-fakeservices');
  return process.env.KIVO_FAKESERVICES || join(REPO, 'build', 'kivo-fakeservices');
}

export async function startFakeServices({ binary = fakeServicesPath() } = {}) {
  if (!existsSync(binary)) {
    throw new Error(`fake services not found at ${binary} (build them with tools/build.sh or set KIVO_FAKESERVICES)`);
  }
  const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const ended = new Promise((done) => child.once('exit', done));
  lines.on('line', (line) => waiting.shift()?.resolve(JSON.parse(line)));
  child.once('exit', (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`kivo-fakeservices ended with ${code}`));
  });
  const next = () => new Promise((resolve_, reject) => waiting.push({ resolve: resolve_, reject }));

  // One command a line, one JSON answer a line, in order.
  const ask = (command) => {
    const answer = next();
    child.stdin.write(`${JSON.stringify(command)}\n`);
    return answer;
  };

  const started = await next();
  return {
    // The test host's service overrides that point every service at the fakes.
    services: started.services,
    // The known users: {ely: {username, password}, kivo: {username, password}}.
    users: started.users,
    // Requests since the last call: [{method, path, query, headers, body}].
    requests: async () => (await ask({ cmd: 'requests' })).requests,
    secrets: async () => (await ask({ cmd: 'secrets' })).secrets,
    // A canned reply that answers METHOD PATH from now on: {method, path, status, json or
    // text, delayMs}.
    route: (reply) => ask({ cmd: 'route', ...reply }),
    async stop() {
      child.stdin.end();
      await ended;
    },
  };
}

// The browser's part of the Microsoft sign-in that the page started: the authorisation
// page the test host "opened" (a line of its output after the first `from` lines), then
// its redirect to the launcher's loopback listener, with `state` in place of the one
// the fake sends back when given. Resolves with the listener's status.
export async function browserSignIn(harness, from, { state } = {}) {
  let target;
  await waitUntil(
    () => {
      target = harness.output.slice(from).find((line) => line.startsWith('opened http'));
      return Boolean(target);
    },
    { what: 'the sign-in page opening', timeout: 10000 },
  );
  const authorize = await fetch(target.slice('opened '.length), { redirect: 'manual' });
  const back = new URL(authorize.headers.get('location'));
  if (state !== undefined) back.searchParams.set('state', state);
  back.hostname = '127.0.0.1';
  return (await fetch(back)).status;
}
