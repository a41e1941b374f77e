// The play view with the real instance page inside it: what the page reports (play with
// a quick-play target, duplicated, exported, imported, deleted, open-catalog) is carried
// out on the store, the selection on disk and the library's message line.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';
import { clearInstances, dataDir, instanceIds, makeInstance, readSettings } from './support/instances.js';

let harness;
let alpha;
let beta;

before(async () => {
  harness = await startViewHarness();
  await clearInstances(harness);
  alpha = await makeInstance(harness, { name: 'Alpha', mc_version: '1.20.1', group: 'Моды' });
  beta = await makeInstance(harness, { name: 'Beta', mc_version: '1.19.2', loader: 'fabric' });
  mkdirSync(join(dataDir(harness.home), 'instances', alpha.id, '.minecraft', 'saves', 'Мир'), { recursive: true });
  await harness.call('select_instance', { id: beta.id });
});
after(async () => {
  await harness?.close();
});

const store = (page, read) => page.evaluate(read);
const heading = (page) => page.locator('.instance-page h1').innerText();
const tile = (page, name) => page.locator('.modrinth-instance-card', { has: page.locator('.modrinth-instance-name', { hasText: name }) });
const back = async (page) => {
  await page.getByRole('button', { name: '← Библиотека' }).click();
  await page.locator('.modrinth-home').waitFor();
};
const okLine = (page) => page.locator('.library-section > p.ok-text').innerText();
const menu = async (page, caption) => {
  await page.getByRole('button', { name: 'Ещё действия' }).click();
  await page.locator('.manager-menu').getByRole('button', { name: caption }).click();
};

// Polls a check until it holds, within a deadline.
async function until(check, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`not within ${ms} ms: ${check}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The launch requests the page sends, as the native side receives them.
function recordLaunches(page) {
  const launches = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/__kivo/call')) return;
    const body = JSON.parse(request.postData());
    if (body.cmd === 'launch_game') launches.push(body.args.request);
  });
  return launches;
}

test('the page plays into a world, duplicates, exports and imports; the library follows', async () => {
  const page = await harness.openView('TabPlay', { mainClass: 'main-play' });
  const launches = recordLaunches(page);
  await tile(page, 'Alpha').click();
  // The page, or whatever the library shows instead.
  await page.locator('.instance-page, .library-section > p.error-text').first().waitFor();
  assert.equal(await page.locator('.instance-page h1').innerText({ timeout: 1000 }).catch(() => page.locator('.modrinth-home').innerText()), 'Alpha');
  assert.equal(readSettings(harness.home).selected_instance, alpha.id);

  // Play into a world from the worlds tab: the launch carries the instance and the target.
  await page.locator('.manager-tabs').getByRole('button', { name: /^Worlds/ }).click();
  await page.locator('.manager-row', { hasText: 'Мир' }).getByRole('button', { name: '▶ Играть' }).click();
  await page.waitForFunction(() => !window.__harness.appState.busy && window.__harness.appState.error);
  assert.deepEqual(
    launches.map(({ version, loader, instance_id, quick_play_kind, quick_play_value }) => [version, loader, instance_id, quick_play_kind, quick_play_value]),
    [['1.20.1', 'vanilla', alpha.id, 'world', 'Мир']],
  );
  assert.equal(await page.locator('.instance-page p.error-text').count(), 1);

  // A copy: the list grows, the original stays selected and shown.
  page.once('dialog', (dialog) => dialog.accept('Alpha второй'));
  await menu(page, 'Копировать инстанс');
  await page.locator('.instance-page p.ok-text', { hasText: 'Создана копия «Alpha второй».' }).waitFor();
  await page.waitForFunction(() => window.__harness.appState.instances.length === 3);
  assert.equal(await heading(page), 'Alpha');
  assert.equal(await store(page, () => window.__harness.appState.config.selected_instance), alpha.id);
  // The copy was selected by the native side; the view selects the original again.
  await until(() => readSettings(harness.home).selected_instance === alpha.id);

  // An export: its path in the library's line on the way back.
  await menu(page, 'Экспорт инстанса');
  const exported = page.locator('.manager-export-path code');
  await page.locator('.manager-tabs').getByRole('button', { name: 'Share' }).click();
  await exported.waitFor();
  const archive = await exported.innerText();
  assert.ok(existsSync(archive), archive);
  await back(page);
  assert.equal(await okLine(page), `Экспорт готов: ${archive}`);

  // An import from the page: the page now shows the new instance, which is selected.
  const before = instanceIds(harness.home);
  await tile(page, 'Alpha').first().click();
  await page.locator('.manager-tabs').getByRole('button', { name: 'Share' }).click();
  await page.getByLabel('Путь к ZIP').fill(archive);
  await page.locator('.manager-share-card', { hasText: 'Импортировать инстанс' }).getByRole('button', { name: 'Импортировать' }).click();
  await page.waitForFunction(() => window.__harness.appState.instances.length === 4);
  const [importedId] = instanceIds(harness.home).filter((id) => !before.includes(id));
  await page.waitForFunction((id) => window.__harness.appState.config.selected_instance === id, importedId);
  assert.equal(readSettings(harness.home).selected_instance, importedId);
  const importedName = await store(page, () => window.__harness.appState.instances.find((i) => i.id === window.__harness.appState.config.selected_instance).name);
  assert.equal(await heading(page), importedName);

  // A saved rename replaces the entry at its place in the list; the page's suggestion
  // lists are the play view's.
  assert.deepEqual(await page.locator('#instance-groups option').evaluateAll((list) => list.map((o) => o.value)), ['Моды']);
  const order = await store(page, () => window.__harness.appState.instances.map((i) => i.id));
  await page.getByRole('button', { name: 'Настройки инстанса', exact: true }).first().click();
  await page.getByRole('dialog').getByLabel('Название').fill('Переименованный');
  await page.getByRole('button', { name: 'Сохранить инстанс' }).click();
  await page.locator('.instance-page h1', { hasText: 'Переименованный' }).waitFor();
  assert.deepEqual(await store(page, () => window.__harness.appState.instances.map((i) => i.id)), order);
  assert.equal(await store(page, () => window.__harness.appState.instances.find((i) => i.id === window.__harness.appState.config.selected_instance).name), 'Переименованный');
  await back(page);
  assert.equal(await tile(page, 'Переименованный').count(), 1);
  assert.equal(await okLine(page), `Инстанс «${importedName}» импортирован.`);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('deleting every instance from its page closes it on the empty library; the catalogue button asks for the catalogue', async () => {
  const page = await harness.openView('TabPlay', { mainClass: 'main-play' });
  await page.locator('.jump-card.selected').click();
  await page.locator('.instance-page').waitFor();
  await page.getByRole('button', { name: 'Найти в каталоге' }).click();
  assert.equal(await store(page, () => window.__harness.appState.requestedTab), 'mods');

  page.on('dialog', (dialog) => dialog.accept());
  for (let left = instanceIds(harness.home).length; left > 0; left -= 1) {
    // Each deletion closes the page; the first remaining instance becomes the selected one.
    await menu(page, 'Удалить инстанс');
    await page.locator('.modrinth-home').waitFor();
    assert.equal(await okLine(page), 'Инстанс удалён.');
    const rest = await store(page, () => window.__harness.appState.instances.map((i) => i.id));
    assert.equal(rest.length, left - 1);
    if (rest.length === 0) break;
    assert.equal(await store(page, () => window.__harness.appState.config.selected_instance), rest[0]);
    await page.locator('.jump-card.selected').click();
    await page.locator('.instance-page').waitFor();
  }
  assert.equal(await page.locator('.empty-state').innerText(), 'Инстансов пока нет. Нажми «Новый инстанс».');
  assert.equal(await page.locator('.jump-in').count(), 0);
  assert.equal(await store(page, () => window.__harness.appState.instancePageOpen), false);
  assert.deepEqual(instanceIds(harness.home), []);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});
