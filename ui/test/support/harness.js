// The view harness from the test's side: a fresh temporary home, the real test host in
// it, Chromium, and one view of the page mounted with the real store and bridge
// (ui/harness/main.js). docs/page.md shows a whole test.
//
//   const harness = await startViewHarness();
//   await harness.call('create_instance', {...});      // the real command, straight
//   const page = await harness.openView('InstanceListProbe');
//   const whole = await harness.openPage();             // App, the real start-up
//   const fixture = await harness.openFixture();        // the style sheet's samples
//   harness.settingsFile(); await harness.waitForOutput('opened ...');
//   ...
//   await harness.close();
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchChromium, pageFile, requireBuilt } from './browser.js';
import { startTestHost } from './testhost.js';

const HARNESS_DIST = resolve(fileURLToPath(new URL('../../dist-harness', import.meta.url)));
const PAGE_DIST = resolve(fileURLToPath(new URL('../../dist', import.meta.url)));
const HARNESS_BASE = '/__harness/';
// What the test host puts in front of the page's scripts (tools/testhost/page_server.cpp).
const BRIDGE_TAG = '<script src="/__kivo/bridge.js"></script>';

// The page files as npm test just built them (ui/dist), in place of the copy embedded
// in the test host when that was built.
function isPageFile(url) {
  return url.pathname === '/' || url.pathname === '/index.html' || url.pathname.startsWith('/assets/');
}

// prepareHome(home): runs before the host starts (files the host should find at start).
// services: the host's service overrides. viewport: Chromium's, the window's default
// size unless told.
export async function startViewHarness({ prepareHome, services, viewport = { width: 1180, height: 760 } } = {}) {
  requireBuilt(HARNESS_DIST, 'build:harness');
  requireBuilt(PAGE_DIST, 'build');
  const home = mkdtempSync(join(tmpdir(), 'kivo-view-'));
  let host;
  let browser;
  try {
    await prepareHome?.(home);
    host = await startTestHost({ home, services });
    browser = await launchChromium();
  } catch (error) {
    await host?.stop();
    rmSync(home, { recursive: true, force: true });
    throw error;
  }
  const context = await browser.newContext({ viewport });
  // The harness's files come from its build; everything else (the bridge, the calls,
  // the events) goes to the test host on the same origin.
  await context.route(`${host.url}__harness/**`, (route) => {
    const path = new URL(route.request().url()).pathname.slice(HARNESS_BASE.length - 1);
    const { contentType, body } = pageFile(HARNESS_DIST, path);
    return route.fulfill({ status: 200, contentType, body });
  });
  await context.route(
    (url) => url.origin === new URL(host.url).origin && isPageFile(url),
    (route) => {
      const { contentType, body } = pageFile(PAGE_DIST, new URL(route.request().url()).pathname);
      if (contentType !== 'text/html') return route.fulfill({ status: 200, contentType, body });
      const html = body.toString('utf8').replace('<head>', `<head>${BRIDGE_TAG}`);
      return route.fulfill({ status: 200, contentType, body: html });
    },
  );
  const pageErrors = [];
  async function newPage() {
    const page = await context.newPage();
    page.on('pageerror', (error) => pageErrors.push(String(error)));
    return page;
  }

  return {
    home,
    url: host.url,
    context,
    // Lines the test host printed ("opened TARGET" for each thing it would open).
    output: host.output,
    // Errors thrown in any opened page; a test usually ends with assert.deepEqual(pageErrors, []).
    pageErrors,
    call: host.call,

    // The settings file as the native side last wrote it.
    settingsFile() {
      return JSON.parse(readFileSync(join(home, '.rezedarozada', 'rezedarozada_config.json'), 'utf8'));
    },

    // Resolves once the host printed LINE (such as "opened PATH"); fails after a deadline.
    async waitForOutput(line, timeout = 5000) {
      const deadline = Date.now() + timeout;
      while (!host.output.includes(line)) {
        if (Date.now() > deadline) throw new Error(`the host never printed "${line}":\n${host.output.join('\n')}`);
        await new Promise((done) => setTimeout(done, 25));
      }
    },

    // Closes every page opened so far. Each open page holds the host's event streams,
    // and Chromium keeps only a few connections per host: a file that opens many pages
    // calls this after each test.
    async closePages() {
      for (const page of context.pages()) await page.close();
    },

    // Opens a new page with the view NAME mounted once the page's start-up has run.
    async openView(name, { props = {}, mainClass = '' } = {}) {
      const page = await newPage();
      const query = new URLSearchParams({ view: name, props: JSON.stringify(props), main: mainClass });
      await page.goto(`${host.url}__harness/index.html?${query}`);
      await page.waitForFunction(() => window.__harness && (window.__harness.ready || window.__harness.error));
      const error = await page.evaluate(() => window.__harness.error);
      if (error) throw new Error(`view ${name}: ${error}`);
      return page;
    },

    // Opens the whole page (App with its start-up) and resolves once its frame is shown.
    async openPage() {
      const page = await newPage();
      await page.goto(host.url);
      await page.locator('.layout').waitFor();
      return page;
    },

    // Opens the style fixture (ui/harness/style.html): the page's style sheet alone.
    async openFixture() {
      const page = await newPage();
      await page.goto(`${host.url}__harness/style.html`);
      await page.waitForFunction(() => getComputedStyle(document.querySelector('.titlebar')).height === '48px');
      return page;
    },

    async close() {
      await browser.close();
      await host.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// What the view emitted so far, as [{event, args}].
export function emitted(page) {
  return page.evaluate(() => window.__harness.emitted);
}
