// The real page against the real commands in headless Chromium: starts the test host's
// web front end (kivo-launcher-testhost --serve 0) in a fresh home, opens the page and
// checks that it booted from get_bootstrap, that its bridge answers and refuses like the
// window's, and that the host answers no other origin.
//   node tools/serve_test.mjs BUILD_DIR
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';

import { startTestHost, testHostPath } from '../ui/test/support/testhost.js';

const root = resolve(fileURLToPath(new URL('..', import.meta.url)));
const build = resolve(process.argv[2] ?? join(root, 'build'));
const { chromium } = await import(pathToFileURL(join(root, 'ui/node_modules/playwright-core/index.mjs')).href);

const home = mkdtempSync(join(tmpdir(), 'kivo-serve-'));
let host;
let browser;
try {
  host = await startTestHost({ home, binary: testHostPath(build) });
  const url = host.url;
  browser = await chromium.launch({ executablePath: process.env.KIVO_CHROMIUM || '/usr/bin/chromium', headless: true });
  const page = await browser.newPage({ viewport: { width: 1180, height: 760 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('.layout', { timeout: 20000 });
  mkdirSync(join(build, 'window_test'), { recursive: true });
  await page.screenshot({ path: join(build, 'window_test', 'serve.png') });

  const call = (cmd, args = {}) =>
    page.evaluate(
      ([cmd, args]) =>
        window.webkit.messageHandlers.kivo
          .postMessage(JSON.stringify({ cmd, args }))
          .then((v) => ({ ok: true, v }), (e) => ({ ok: false, v: e.message })),
      [cmd, args],
    );
  const boot = await call('get_bootstrap');
  assert.equal(boot.ok, true, boot.v);
  assert.ok('launcherVersion' in JSON.parse(boot.v));
  assert.deepEqual(await call('no_such_command'), { ok: false, v: '"Command no_such_command not found"' });
  assert.deepEqual(await call('plugin:window|set_size'), {
    ok: false,
    v: '"plugin:window|set_size not allowed on window main"',
  });
  assert.deepEqual(await call('plugin:window|is_maximized'), { ok: true, v: 'false' });
  assert.deepEqual(await call('plugin:opener|open_url', { url: 'file:///etc/passwd' }), {
    ok: false,
    v: '"not allowed to open file:///etc/passwd: not an http, https, mailto or tel address"',
  });

  // A page of another origin cannot drive the commands.
  const forbidden = await fetch(new URL('/__kivo/call', url), {
    method: 'POST',
    headers: { Origin: 'http://evil.example' },
    body: '{"cmd":"get_bootstrap"}',
  });
  assert.equal(forbidden.status, 403);
  assert.deepEqual(errors, []);
  console.log('ok   the real page boots and calls the real commands through the test host');
} finally {
  if (browser) await browser.close();
  await host?.stop();
  rmSync(home, { recursive: true, force: true });
}
