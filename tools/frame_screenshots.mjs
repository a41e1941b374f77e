// The Chromium half of tools/frame_screenshots.sh: the real page through the test host,
// in a fresh home per look (and scene), at each window size. Writes
// chromium-LOOK[-SCENE]-WxH.png into OUTDIR and fails when the page did not come up
// with its frame (a start-up error, a page error, a missing rail) or a scene's click or
// probe found nothing.
//   node tools/frame_screenshots.mjs BUILD_DIR OUTDIR LOOK_DIR [SCENE...]
// LOOK_DIR holds one settings file per look (LOOK.json, empty for the defaults), written
// by the shell script so that both halves start from the same settings. For a scene
// (tools/screenshot_scenes.mjs) it also gets, for the window half:
//   LOOK_DIR/homes/LOOK-SCENE/        the data folder as the scene prepared it;
//   LOOK_DIR/points/LOOK-SCENE-WxH    "click X Y" or "type BASE64" per step, then
//                                     "probe X Y".
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { fakeServicesPath, startFakeServices } from '../ui/test/support/fake-services.js';
import { startTestHost, testHostPath } from '../ui/test/support/testhost.js';
import { SCENES } from './screenshot_scenes.mjs';

const root = resolve(fileURLToPath(new URL('..', import.meta.url)));
const [build, outDir, lookDir] = process.argv.slice(2, 5).map((p) => resolve(p));
const sceneNames = process.argv.slice(5);
if (!lookDir) throw new Error('usage: frame_screenshots.mjs BUILD_DIR OUTDIR LOOK_DIR [SCENE...]');
for (const name of sceneNames) {
  if (!Object.hasOwn(SCENES, name)) throw new Error(`no scene "${name}" (known: ${Object.keys(SCENES).join(', ')})`);
}
const { chromium } = await import(pathToFileURL(join(root, 'ui/node_modules/playwright-core/index.mjs')).href);

const SIZES = [
  [1180, 760],
  [1320, 860],
];

const settle = (page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));

// The centre of the first element a selector finds, in viewport pixels.
async function centre(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error(`nothing shown for ${selector}`);
  return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
}

async function probePoint(page, [selector, x]) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error(`nothing shown for the probe ${selector}`);
  return [Math.round(x < 0 ? box.x + box.width + x : box.x + x), Math.round(box.y + box.height / 2)];
}

mkdirSync(outDir, { recursive: true });
const browser = await chromium.launch({ executablePath: process.env.KIVO_CHROMIUM || '/usr/bin/chromium', headless: true });
let failures = 0;
try {
  for (const file of readdirSync(lookDir).filter((f) => f.endsWith('.json'))) {
    const look = file.slice(0, -'.json'.length);
    const settings = readFileSync(join(lookDir, file), 'utf8');
    for (const sceneName of sceneNames.length > 0 ? sceneNames : ['']) {
      const scene = SCENES[sceneName];
      const label = sceneName ? `${look}-${sceneName}` : look;
      const home = mkdtempSync(join(tmpdir(), 'kivo-shots-'));
      let host;
      let fakes;
      try {
        if (settings.trim()) {
          mkdirSync(join(home, '.rezedarozada'), { recursive: true });
          writeFileSync(join(home, '.rezedarozada', 'rezedarozada_config.json'), settings);
        }
        // A scene that searches gets the fake online services behind the host.
        if (scene?.fakes) fakes = await startFakeServices({ binary: fakeServicesPath(build) });
        host = await startTestHost({ home, binary: testHostPath(build), services: fakes?.services });
        if (scene) {
          await scene.prepare(host.call, home);
          cpSync(join(home, '.rezedarozada'), join(lookDir, 'homes', label), { recursive: true });
          mkdirSync(join(lookDir, 'points'), { recursive: true });
        }
        for (const [width, height] of SIZES) {
          const name = `chromium-${label}-${width}x${height}.png`;
          const page = await browser.newPage({ viewport: { width, height } });
          const errors = [];
          page.on('pageerror', (e) => errors.push(String(e)));
          try {
            await page.goto(host.url);
            const shown = await page
              .waitForSelector('.layout .sidebar .nav-btn.active', { timeout: 20000 })
              .then(() => true, () => false);
            const points = [];
            if (shown && scene) {
              for (const step of scene.steps) {
                // Steps that need the fake services are Chromium's alone.
                const record = step.chromiumOnly ? () => {} : (line) => points.push(line);
                if (step.click) {
                  const [x, y] = await centre(page, step.click);
                  record(`click ${x} ${y}`);
                  await page.mouse.click(x, y);
                } else if (step.key) {
                  record(`key ${step.key[1]}`);
                  await page.keyboard.press(step.key[0]);
                } else {
                  record(`type ${Buffer.from(step.type).toString('base64')}`);
                  await page.keyboard.type(step.type);
                }
                if (step.waitFor) await page.locator(step.waitFor).first().waitFor({ timeout: 20000 });
                await settle(page);
              }
            }
            // Let the last transitions settle before the picture is taken.
            await settle(page);
            if (shown && scene) {
              points.push(`probe ${(await probePoint(page, scene.probe)).join(' ')}`);
              writeFileSync(join(lookDir, 'points', `${label}-${width}x${height}`), `${points.join('\n')}\n`);
            }
            await page.screenshot({ path: join(outDir, name) });
            // Only a page without its frame has a start-up card to read (waiting for one that
            // is not there would take the locator's whole timeout).
            const bootError = shown ? '' : await page.locator('.boot').innerText({ timeout: 1000 }).catch(() => '');
            if (!shown || errors.length > 0) {
              failures += 1;
              console.log(`FAIL ${name}: no frame ${bootError} ${errors.join(' ')}`);
            } else {
              console.log(`ok   ${name}`);
            }
          } catch (error) {
            failures += 1;
            console.log(`FAIL ${name}: ${error.message}`);
          } finally {
            await page.close();
          }
        }
      } finally {
        await host?.stop();
        await fakes?.stop();
        rmSync(home, { recursive: true, force: true });
      }
    }
  }
} finally {
  await browser.close();
}
process.exit(failures === 0 ? 0 : 1);
