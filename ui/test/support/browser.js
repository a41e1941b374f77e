// Serves the built page on 127.0.0.1 and opens it in Debian's Chromium with the fake
// shell injected before the page's script runs.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { installFakeShell } from './fake-shell.js';

const DIST = resolve(fileURLToPath(new URL('../../dist', import.meta.url)));
const CHROMIUM = process.env.KIVO_CHROMIUM || '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.jpg': 'image/jpeg',
};

// A file of a built page folder by its path; like the shell, a path that names no file
// gets the document.
export function pageFile(dir, path) {
  let file = normalize(join(dir, decodeURIComponent(path)));
  if (!file.startsWith(dir + sep) || !existsSync(file) || !extname(file)) file = join(dir, 'index.html');
  return { contentType: TYPES[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) };
}

function servePage(request, response) {
  const { contentType, body } = pageFile(DIST, new URL(request.url, 'http://127.0.0.1').pathname);
  response.writeHead(200, { 'content-type': contentType });
  response.end(body);
}

export function requireBuilt(dir, script) {
  if (!existsSync(join(dir, 'index.html'))) throw new Error(`no built page in ${dir}: run npm run ${script}`);
}

// Debian's Chromium, headless.
export function launchChromium(options = {}) {
  if (!existsSync(CHROMIUM)) {
    throw new Error(`Chromium not found at ${CHROMIUM} (install it with tools/setup.sh or set KIVO_CHROMIUM)`);
  }
  return chromium.launch({ executablePath: CHROMIUM, headless: true, ...options });
}

export async function startBrowser() {
  requireBuilt(DIST, 'build');
  const server = createServer(servePage);
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const url = `http://127.0.0.1:${server.address().port}/`;

  const home = mkdtempSync(join(tmpdir(), 'kivo-page-'));
  const env = { ...process.env, HOME: home, USERPROFILE: home };
  const browser = await launchChromium({ env });

  return {
    async openPage() {
      const context = await browser.newContext();
      const page = await context.newPage();
      page.on('pageerror', (error) => console.error('page error:', error));
      await page.addInitScript({ content: `(${installFakeShell.toString()})(window);` });
      await page.goto(url);
      return page;
    },
    async close() {
      await browser.close();
      await new Promise((done) => server.close(done));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Waits until the page's script has sent a call that is still unanswered.
export function waitForPending(page, cmd, count = 1) {
  return page.waitForFunction(([c, n]) => window.__shell.pendingCount(c) >= n, [cmd, count]);
}

export function settle(page, cmd, outcome) {
  return page.evaluate(([c, o]) => window.__shell.settle(c, o), [cmd, outcome]);
}
