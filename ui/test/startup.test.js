// The page's start-up in a real browser engine: the built page, the fake shell.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { settle, startBrowser, waitForPending } from './support/browser.js';
import { snapshot } from './support/node-page.js';

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

const text = (page, selector) => page.locator(selector).innerText();

test('the loading card stands while get_bootstrap is pending, then the layout', async () => {
  const page = await browser.openPage();
  await waitForPending(page, 'get_bootstrap');

  assert.equal(await text(page, '.boot-card h1'), 'Загружаем лаунчер');
  assert.equal(await text(page, '.boot-card p.muted'), 'Подтягиваем конфиг, аккаунты и установленные версии...');
  assert.equal(await page.locator('.boot-card .boot-progress > div').count(), 1);
  assert.equal(await page.locator('.boot-card .brand-mark img').getAttribute('alt'), 'kivo launcher');
  assert.equal(await page.locator('.boot-card .brand-mark img').evaluate((img) => img.naturalWidth), 225);
  assert.equal(await text(page, '.titlebar-name'), 'kivo launcher');
  assert.equal(await text(page, '.titlebar-breadcrumb'), '› Главная');
  assert.equal(await text(page, 'footer.footer .status'), 'готов');
  // Nothing is subscribed before the snapshot is in.
  assert.equal(await page.evaluate(() => window.__shell.callCount('plugin:event|listen')), 0);

  await settle(page, 'get_bootstrap', {
    value: snapshot({ config: { custom_name: '<b>Мой</b> лаунчер', show_version_pill: true } }),
  });
  await page.locator('.layout').waitFor();
  assert.equal(await page.locator('.boot').count(), 0);
  // Remote and user texts are shown as text.
  assert.equal(await text(page, '.titlebar-name'), '<b>Мой</b> лаунчер');
  assert.equal(await page.locator('.titlebar-name b').count(), 0);
  assert.equal(await text(page, '.version-pill'), 'v1.0.1');
  await page.context().close();
});

test('a failing get_bootstrap shows the boot-error card; "Повторить" runs start-up again', async () => {
  const page = await browser.openPage();
  await waitForPending(page, 'get_bootstrap');
  await settle(page, 'get_bootstrap', { error: 'не удалось прочитать rezedarozada_config.json' });

  await page.locator('.boot-card pre.log-panel').waitFor();
  assert.equal(await text(page, '.boot-card h1'), 'Не удалось запустить лаунчер');
  assert.equal(await text(page, '.boot-card p.muted'), 'Backend вернул ошибку при инициализации:');
  assert.equal(await text(page, '.boot-card pre.log-panel'), 'не удалось прочитать rezedarozada_config.json');
  const retry = page.getByRole('button', { name: 'Повторить' });
  assert.equal(await retry.count(), 1);

  // The error card stays while the retry runs, then shows the new text.
  await retry.click();
  await waitForPending(page, 'get_bootstrap');
  assert.equal(await text(page, '.boot-card h1'), 'Не удалось запустить лаунчер');
  await settle(page, 'get_bootstrap', { error: 'второй отказ' });
  await page.locator('pre.log-panel', { hasText: 'второй отказ' }).waitFor();

  // Two quick retries overlap; both succeed, and the events are subscribed once.
  await page.evaluate(() => {
    window.__shell.auto.get_release_versions = { value: ['1.21.4'] };
  });
  await retry.click();
  await retry.click();
  await waitForPending(page, 'get_bootstrap', 2);
  await settle(page, 'get_bootstrap', { value: snapshot() });
  await settle(page, 'get_bootstrap', { value: snapshot() });
  await page.locator('.layout').waitFor();
  await page.waitForFunction(() => window.__shell.callCount('get_release_versions') === 2);
  const shell = await page.evaluate(() => ({
    listens: window.__shell.calls.filter((c) => c.cmd === 'plugin:event|listen').map((c) => c.args.event),
    bootstraps: window.__shell.callCount('get_bootstrap'),
  }));
  assert.deepEqual(shell.listens, ['log', 'progress']);
  assert.equal(shell.bootstraps, 4);
  assert.equal(await page.locator('.boot').count(), 0);
  await page.context().close();
});

test('events: each line arrives once, the last 500 lines are kept, progress fills the footer', async () => {
  const page = await browser.openPage();
  await waitForPending(page, 'get_bootstrap');
  await page.evaluate(() => {
    window.__shell.auto.get_release_versions = { value: [] };
  });
  await settle(page, 'get_bootstrap', { value: snapshot() });
  await page.waitForFunction(() => window.__shell.listening.length === 2);

  const logs = await page.evaluate(() => {
    for (let i = 0; i < 510; i++) window.__shell.emit('log', { line: `строка ${i}` });
    const state = document.getElementById('app').__vue_app__.config.globalProperties.$appState;
    return { length: state.logs.length, first: state.logs[0], last: state.logs.at(-1) };
  });
  assert.deepEqual(logs, { length: 500, first: 'строка 10', last: 'строка 509' });

  await page.evaluate(() => window.__shell.emit('progress', { value: 3, maximum: 4, status: 'загрузка ассетов' }));
  await page.locator('footer .status', { hasText: 'загрузка ассетов' }).waitFor();
  assert.equal(await text(page, 'footer .progress-percent'), '75%');
  assert.equal(await page.locator('footer .progress-bar > div').evaluate((bar) => bar.style.width), '75%');

  await page.evaluate(() => window.__shell.emit('progress', { value: -1, maximum: -1, status: '' }));
  await page.locator('footer .status', { hasText: 'готов' }).waitFor();
  assert.equal(await page.locator('footer .progress-percent').count(), 0);
  await page.context().close();
});

test('window controls go to the shell; a press on the drag region starts a drag', async () => {
  const page = await browser.openPage();
  await waitForPending(page, 'get_bootstrap');
  await page.getByRole('button', { name: 'Развернуть' }).click();
  await page.getByRole('button', { name: 'Восстановить' }).waitFor();
  await page.getByRole('button', { name: 'Свернуть' }).click();
  await page.locator('.titlebar-name').click();
  // A double click on the controls does not reach the title bar.
  await page.getByRole('button', { name: 'Восстановить' }).dblclick();
  await page.getByRole('button', { name: 'Закрыть' }).click();
  const ops = await page.evaluate(() => window.__shell.windowOps.filter((op) => op !== 'is_maximized'));
  assert.deepEqual(ops, ['toggle_maximize', 'minimize', 'start_dragging', 'toggle_maximize', 'toggle_maximize', 'close']);

  // A double click on the title bar toggles once (the second press starts no drag).
  await page.evaluate(() => window.__shell.windowOps.splice(0));
  await page.locator('.titlebar-name').dblclick();
  await page.waitForFunction(() => window.__shell.windowOps.includes('toggle_maximize'));
  const dbl = await page.evaluate(() => window.__shell.windowOps.filter((op) => op !== 'is_maximized'));
  assert.deepEqual(dbl, ['start_dragging', 'toggle_maximize']);
  await page.context().close();
});
