// The logs tab against the real test host: the live log from the store, stored logs
// from the game folder with their classes, filter, copy, download and delete, and a
// log larger than the service's cut rendered whole without holding the page up.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';

const gameDir = (home, id) => join(home, '.rezedarozada', 'instances', id, '.minecraft');

let harness;
before(async () => {
  harness = await startViewHarness();
  await harness.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.url });
});
after(async () => {
  await harness?.close();
});

async function openLogs(prepare) {
  const instance = await harness.call('create_instance', {
    request: { name: 'Логи', mc_version: '1.20.1', loader: 'vanilla', group: '', icon: 'grass', notes: '' },
  });
  const game = gameDir(harness.home, instance.id);
  mkdirSync(join(game, 'logs'), { recursive: true });
  mkdirSync(join(game, 'crash-reports'), { recursive: true });
  prepare(game);
  const page = await harness.openView('InstanceManager', { props: { instance } });
  page.on('dialog', (dialog) => dialog.accept());
  await page.locator('nav.manager-tabs button', { hasText: 'Logs' }).click();
  return { page, game };
}

const consoleLines = (page) =>
  page.locator('.manager-console > div > div').evaluateAll((els) => els.map((el) => [el.className, el.textContent]));

test('live and stored logs: classes, filter, copy, download, delete, empty the live log', async () => {
  const { page, game } = await openLogs((dir) => {
    writeFileSync(join(dir, 'logs', 'latest.log'), '[main/INFO]: start\r\n[main/WARN]: IOException\nWarning: slow\n');
    writeFileSync(join(dir, 'logs', 'empty.log'), '');
    writeFileSync(join(dir, 'crash-reports', 'crash-1.txt'), 'the game crashed');
    utimesSync(join(dir, 'logs', 'latest.log'), 3000, 3000);
    utimesSync(join(dir, 'logs', 'empty.log'), 2000, 2000);
    utimesSync(join(dir, 'crash-reports', 'crash-1.txt'), 1000, 1000);
  });
  const ok = (text) => page.locator('p.ok-text.manager-feedback', { hasText: text }).waitFor();

  // The live log: empty at first, then the store's lines as they come.
  await page.locator('.manager-console-empty', { hasText: 'Лог пуст. Сообщения установки и запуска появятся здесь.' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Очистить' }).isDisabled(), true);
  await page.evaluate(() => window.__harness.appState.logs.push('Installing 1.20.1', 'ERROR: download failed', ''));
  await page.locator('.manager-console > div > div').nth(2).waitFor();
  assert.deepEqual(await consoleLines(page), [
    ['', 'Installing 1.20.1'],
    ['is-error', 'ERROR: download failed'],
    ['', ' '],
  ]);

  // The stored logs, newest first, with their sizes.
  const select = page.locator('select[title="Лог"]');
  assert.deepEqual(await select.locator('option').allInnerTexts(), [
    'Живой лог лаунчера',
    'latest.log · 59 Б',
    'empty.log · 0 Б',
    'crash-1.txt · 16 Б',
  ]);
  await select.selectOption('logs/latest.log');
  await page.locator('.manager-console > div > div', { hasText: 'Warning: slow' }).waitFor();
  await page.getByRole('button', { name: 'Удалить' }).waitFor();
  assert.deepEqual(await consoleLines(page), [
    ['', '[main/INFO]: start'],
    ['is-error', '[main/WARN]: IOException'],
    ['is-warning', 'Warning: slow'],
    ['', ' '],
  ]);

  // What is shown is what is copied and downloaded, filter included.
  await page.getByPlaceholder('Фильтр строк лога').fill(' WARN');
  assert.equal((await consoleLines(page)).length, 2);
  await page.getByRole('button', { name: 'Копировать' }).click();
  await ok('Лог скопирован.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '[main/WARN]: IOException\nWarning: slow');
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Скачать' }).click()]);
  assert.equal(download.suggestedFilename(), 'latest.log');
  assert.equal(readFileSync(await download.path(), 'utf8'), '[main/WARN]: IOException\nWarning: slow');
  await page.getByPlaceholder('Фильтр строк лога').fill('nothing');
  await page.locator('.manager-console-empty', { hasText: 'В этом логе нет строк по текущему фильтру.' }).waitFor();
  await page.getByPlaceholder('Фильтр строк лога').fill('');

  // An empty stored log shows one blank line.
  await select.selectOption('logs/empty.log');
  await page.waitForFunction(() => document.querySelectorAll('.manager-console > div > div').length === 1);
  assert.deepEqual(await consoleLines(page), [['', ' ']]);

  // A log written meanwhile shows after a refresh; the chosen one is read again.
  writeFileSync(join(game, 'logs', 'empty.log'), 'now with a line');
  await page.getByRole('button', { name: '↻ Обновить' }).click();
  await ok('Логи обновлены.');
  assert.deepEqual(await consoleLines(page), [['', 'now with a line']]);

  // Delete: back to the live log, the entry gone from the list and from disk.
  await select.selectOption('crash-reports/crash-1.txt');
  await page.locator('.manager-console > div > div.is-error', { hasText: 'the game crashed' }).waitFor();
  await page.getByRole('button', { name: 'Удалить' }).click();
  await ok('Лог удалён.');
  assert.ok(!existsSync(join(game, 'crash-reports', 'crash-1.txt')));
  assert.equal(await select.inputValue(), 'live');
  assert.equal(await select.locator('option').count(), 3);
  const [live] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Скачать' }).click()]);
  assert.equal(live.suggestedFilename(), 'rezedarozada-live.log');
  assert.equal(readFileSync(await live.path(), 'utf8'), 'Installing 1.20.1\nERROR: download failed\n');

  // A stored log that vanished: the read fails with the service's text.
  await select.selectOption('logs/latest.log');
  await page.locator('.manager-console > div > div', { hasText: 'start' }).waitFor();
  rmSync(join(game, 'logs', 'latest.log'));
  await page.getByRole('button', { name: '↻ Обновить' }).click();
  await page.locator('p.error-text.manager-feedback', { hasText: 'лог не найден' }).waitFor();

  await select.selectOption('live');
  await page.getByRole('button', { name: 'Очистить' }).click();
  await page.locator('.manager-console-empty').waitFor();
  assert.deepEqual(await page.evaluate(() => window.__harness.appState.logs.length), 0);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('a stored log over 1 MB renders its last 1,000,000 bytes, line by line, without holding the page up', async () => {
  // 16,000 lines of 80 bytes: 1,280,000 bytes, every tenth an error, every seventh a warning.
  const lines = Array.from({ length: 16000 }, (_, i) => {
    const kind = i % 10 === 0 ? 'ERROR' : i % 7 === 0 ? 'WARN ' : 'INFO ';
    return `[12:00:00] [Render thread/${kind}]: line ${String(i).padStart(6, '0')} `.padEnd(79, '.');
  });
  const text = `${lines.join('\n')}\n`;
  const { page } = await openLogs((dir) => writeFileSync(join(dir, 'logs', 'latest.log'), text));
  // Measured in the page: from the choice to the first frame that shows the last line,
  // and the longest time between two frames (the page could not paint meanwhile).
  await page.evaluate(() => {
    window.__longest = 0;
    let last = performance.now();
    const frame = (now) => {
      window.__longest = Math.max(window.__longest, now - last);
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    const select = document.querySelector('select[title="Лог"]');
    select.addEventListener('change', () => {
      const started = performance.now();
      const look = () => {
        const last = document.querySelector('.manager-console > div > div:last-child');
        if (last?.previousElementSibling?.textContent.includes('line 015999')) window.__shownAfter = performance.now() - started;
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }, { once: true });
  });
  await page.locator('select[title="Лог"]').selectOption('logs/latest.log');
  await page.waitForFunction(() => window.__shownAfter !== undefined);
  const shownAfter = Math.round(await page.evaluate(() => window.__shownAfter));

  const tail = text.slice(text.length - 1_000_000);
  const expected = tail.split('\n');
  const count = await page.locator('.manager-console > div > div').count();
  assert.equal(count, expected.length);
  const first = await page.locator('.manager-console > div > div').first().textContent();
  assert.equal(first, expected[0]);
  assert.equal(await page.locator('.manager-console > div > div.is-error').count(), expected.filter((l) => l.includes('ERROR')).length);

  // Typing into the filter goes over every line at each key.
  const typed = Date.now();
  await page.getByPlaceholder('Фильтр строк лога').pressSequentially('line 0159');
  await page.waitForFunction(() => document.querySelectorAll('.manager-console > div > div').length === 100);
  const filteredAfter = Date.now() - typed;
  const longest = await page.evaluate(() => window.__longest);
  console.log(
    `1 MB log: ${count} lines shown after ${shownAfter} ms; filter typed and applied in ${filteredAfter} ms; ` +
      `longest time between two frames ${Math.round(longest)} ms`,
  );
  // A frozen page (seconds in one task) is a fault; the figure above is the measure.
  assert.ok(longest < 5000, `the page was held up for ${longest} ms`);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});
