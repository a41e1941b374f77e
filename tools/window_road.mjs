// The Chromium half of tools/window_road.sh, and the home it starts from.
//   node tools/window_road.mjs prepare BUILD_DIR HOME
//       the settings of the road through the real commands: an offline account, Java
//       from the search path, the smallest heap (the version is installed beforehand);
//   node tools/window_road.mjs points BUILD_DIR HOME POINTS_FILE
//       the road's clicks in Chromium on a copy of HOME: writes "NAME X Y" for each place
//       the window half clicks, and "shows NAME X Y" where the picture POINTS_FILE-NAME.png shows what the window must
//       show at that point (away from any text) before the road goes on.
import { cpSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startTestHost, testHostPath } from '../ui/test/support/testhost.js';

const root = resolve(fileURLToPath(new URL('..', import.meta.url)));
const [mode, buildArg, homeArg, pointsFile] = process.argv.slice(2);
const build = resolve(buildArg);
const home = resolve(homeArg);

// The version field keeps the last version, and the window half types the name a letter
// at a time, each after a click into the field: keys typed by xdotool into a busy window
// were seen to get lost after the first one, clicks never.
const ROAD = { name: 'Road', version: '1.20.1' };
// Large enough for the create card's button to be in view without scrolling.
const ROAD_SIZE = [1500, 980];

async function prepare() {
  const host = await startTestHost({ home, binary: testHostPath(build) });
  try {
    await host.call('add_offline_account', { username: 'Steve' });
    const { config } = await host.call('get_bootstrap');
    // The create card's version field starts with the last version.
    await host.call('save_config', {
      config: { ...config, ram: 1024, java_auto: false, java_path: '', optimized: false, last_version: ROAD.version },
    });
  } finally {
    await host.stop();
  }
}

async function centre(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error(`nothing shown for ${selector}`);
  return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
}

async function points() {
  const copy = mkdtempSync(join(tmpdir(), 'kivo-road-'));
  cpSync(join(home, '.rezedarozada'), join(copy, '.rezedarozada'), { recursive: true });
  const host = await startTestHost({ home: copy, binary: testHostPath(build) });
  const { chromium } = await import(pathToFileURL(join(root, 'ui/node_modules/playwright-core/index.mjs')).href);
  const browser = await chromium.launch({ executablePath: process.env.KIVO_CHROMIUM || '/usr/bin/chromium' });
  const lines = [];
  const page = await browser.newPage({ viewport: { width: ROAD_SIZE[0], height: ROAD_SIZE[1] } });
  try {
    const settle = () => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    // A point of the element away from its text, and Chromium's picture of it.
    const shows = async (name, [selector, dx]) => {
      await page.locator(selector).first().waitFor();
      await settle();
      const box = await page.locator(selector).first().boundingBox();
      lines.push(`shows ${name} ${Math.round(box.x + dx)} ${Math.round(box.y + box.height / 2)}`);
      await page.screenshot({ path: `${pointsFile}-${name}.png` });
    };
    const click = async (name, selector, { press = true, then } = {}) => {
      const [x, y] = await centre(page, selector);
      lines.push(`${name} ${x} ${y}`);
      if (press) await page.mouse.click(x, y);
      if (then) await shows(name, then);
    };
    await page.goto(host.url);
    await shows('start', ['.layout .sidebar .nav-btn.active', 6]);
    await click('create', '.sidebar .nav-create', { then: ['section.sorva-create', 8] });
    await click('name', '.sorva-create input[placeholder^="Например"]');
    lines.push(`type name ${Buffer.from(ROAD.name).toString('base64')}`);
    await page.keyboard.type(ROAD.name);
    const tile = `.modrinth-instance-card:has-text("${ROAD.name}")`;
    await click('make', '.sorva-create .actions-row .btn', { then: [tile, 6] });
    await click('tile', tile, { then: ['nav.manager-tabs', 3] });
    await click('play', 'button.manager-play', { press: false });
    await click('logs', 'nav.manager-tabs button:nth-child(4)', { then: ['.manager-console', 6] });
    await click('copy', '.manager-toolbar button:text-is("Копировать")');
    await click('back', 'button.manager-back', { then: [tile, 6] });
    await click('refresh', '.library-section button:text-is("↻ Обновить")');
  } catch (error) {
    await page.screenshot({ path: `${pointsFile}.png` });
    throw error;
  } finally {
    await browser.close();
    await host.stop();
    rmSync(copy, { recursive: true, force: true });
  }
  writeFileSync(pointsFile, `${lines.join('\n')}\n`);
}

if (mode === 'prepare') await prepare();
else if (mode === 'points') await points();
else throw new Error('usage: window_road.mjs prepare|points BUILD_DIR HOME [POINTS_FILE]');
