// Small tools of the view tests: the commands a page sends, the settings file's place,
// and a wait with a deadline.
import { join } from 'node:path';

// Every command the page sends from now on, as {cmd, args}, in the order sent.
export function recordCalls(page) {
  const calls = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/__kivo/call') calls.push(JSON.parse(request.postData()));
  });
  return calls;
}

export function settingsPath(home) {
  return join(home, '.rezedarozada', 'rezedarozada_config.json');
}

// Resolves once check() is true; fails after the deadline.
export async function waitUntil(check, { timeout = 5000, what = 'the condition' } = {}) {
  const deadline = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`${what} did not come true in ${timeout} ms`);
    await new Promise((done) => setTimeout(done, 25));
  }
}
