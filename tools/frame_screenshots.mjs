// The Chromium half of tools/frame_screenshots.sh: the real page through the test host,
// in a fresh home per look, at each window size. Writes chromium-LOOK-WxH.png into
// OUTDIR and fails when the page did not come up with its frame (a start-up error, a
// page error, a missing rail).
//   node tools/frame_screenshots.mjs BUILD_DIR OUTDIR LOOK_DIR
// LOOK_DIR holds one settings file per look (LOOK.json, empty for the defaults), written
// by the shell script so that both halves start from the same settings.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startTestHost, testHostPath } from '../ui/test/support/testhost.js';

const root = resolve(fileURLToPath(new URL('..', import.meta.url)));
const [build, outDir, lookDir] = process.argv.slice(2).map((p) => resolve(p));
if (!lookDir) throw new Error('usage: frame_screenshots.mjs BUILD_DIR OUTDIR LOOK_DIR');
const { chromium } = await import(pathToFileURL(join(root, 'ui/node_modules/playwright-core/index.mjs')).href);

const SIZES = [
  [1180, 760],
  [1320, 860],
];

mkdirSync(outDir, { recursive: true });
const browser = await chromium.launch({ executablePath: process.env.KIVO_CHROMIUM || '/usr/bin/chromium', headless: true });
let failures = 0;
try {
  for (const file of readdirSync(lookDir).filter((f) => f.endsWith('.json'))) {
    const look = file.slice(0, -'.json'.length);
    const settings = readFileSync(join(lookDir, file), 'utf8');
    const home = mkdtempSync(join(tmpdir(), 'kivo-shots-'));
    let host;
    try {
      if (settings.trim()) {
        mkdirSync(join(home, '.rezedarozada'), { recursive: true });
        writeFileSync(join(home, '.rezedarozada', 'rezedarozada_config.json'), settings);
      }
      host = await startTestHost({ home, binary: testHostPath(build) });
      for (const [width, height] of SIZES) {
        const name = `chromium-${look}-${width}x${height}.png`;
        const page = await browser.newPage({ viewport: { width, height } });
        const errors = [];
        page.on('pageerror', (e) => errors.push(String(e)));
        await page.goto(host.url);
        const shown = await page
          .waitForSelector('.layout .sidebar .nav-btn.active', { timeout: 20000 })
          .then(() => true, () => false);
        // Let the last transitions settle before the picture is taken.
        await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
        await page.screenshot({ path: join(outDir, name) });
        const bootError = await page.locator('.boot').innerText().catch(() => '');
        if (!shown || errors.length > 0) {
          failures += 1;
          console.log(`FAIL ${name}: no frame ${bootError} ${errors.join(' ')}`);
        } else {
          console.log(`ok   ${name}`);
        }
        await page.close();
      }
    } finally {
      await host?.stop();
      rmSync(home, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
}
process.exit(failures === 0 ? 0 : 1);
