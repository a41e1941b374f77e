// The catalogue view against the real test host: the target instance and its pills,
// the state without an instance.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';
import { recordCalls } from './support/view-tools.js';

let harness;
before(async () => {
  harness = await startViewHarness();
});
after(async () => {
  await harness?.close();
});
afterEach(async () => {
  await harness.closePages();
});

const pills = (page) => page.locator('.hero-meta .pill').allInnerTexts();
const searchButton = (page) => page.locator('.search-bar button.btn');

test('without an instance nothing can be searched; the pills show what is remembered', async () => {
  for (const instance of await harness.call('list_instances')) await harness.call('delete_instance', { id: instance.id });
  const { config } = await harness.call('get_bootstrap');
  await harness.call('save_config', { config: { ...config, last_version: '', last_loader: '' } });
  let page = await harness.openView('TabMods');
  const calls = recordCalls(page);
  assert.deepEqual(await pills(page), ['Инстанс: не выбран', 'Версия: не выбрана', 'Загрузчик: vanilla']);
  assert.equal(await searchButton(page).innerText(), 'Найти');
  assert.equal(await searchButton(page).isDisabled(), true);
  assert.equal(await page.locator('.empty-state').innerText(), 'Введи запрос и нажми «Найти».');
  assert.equal(await page.locator('.count-pill').innerText(), '0');
  await page.getByPlaceholder('Например: Sodium, Iris, Faithful...').press('Enter');
  assert.equal(await page.locator('p.error-text').innerText(), 'Сначала создай и выбери инстанс.');
  assert.equal(await page.locator('.empty-state').innerText(), 'Введи запрос и нажми «Найти».', 'no search started');
  assert.deepEqual(calls, []);

  await harness.call('save_config', { config: { ...config, last_version: '1.20.4', last_loader: 'forge' } });
  page = await harness.openView('TabMods');
  assert.deepEqual(await pills(page), ['Инстанс: не выбран', 'Версия: 1.20.4', 'Загрузчик: forge']);
  assert.deepEqual(harness.pageErrors, []);
});

test('the target: the selected instance, else the first; the type select only for Modrinth', async () => {
  const alpha = await harness.call('create_instance', {
    request: { name: 'Alpha', mc_version: '1.21.1', loader: 'fabric', group: '', icon: 'grass', notes: '' },
  });
  const beta = await harness.call('create_instance', {
    request: { name: 'Beta', mc_version: '1.20.1', loader: 'neoforge', group: '', icon: 'grass', notes: '' },
  });
  await harness.call('select_instance', { id: beta.id });
  const page = await harness.openView('TabMods');
  assert.deepEqual(await pills(page), ['Инстанс: Beta', 'Версия: 1.20.1', 'Загрузчик: neoforge']);
  assert.equal(await searchButton(page).isEnabled(), true);

  // A selection naming no instance: the first one in the list is the target.
  await page.evaluate(() => (window.__harness.appState.config.selected_instance = 'gone'));
  assert.deepEqual(await pills(page), [`Инстанс: ${alpha.name}`, 'Версия: 1.21.1', 'Загрузчик: fabric']);

  const type = page.getByLabel('Тип');
  assert.deepEqual(await type.locator('option').allInnerTexts(), ['Моды', 'Ресурспаки', 'Шейдеры']);
  assert.equal(await type.inputValue(), 'mod');
  await type.selectOption({ label: 'Шейдеры' });
  const sources = page.locator('div.segmented button');
  assert.deepEqual(await sources.allInnerTexts(), ['Modrinth', 'kivoaccount']);
  await sources.nth(1).click();
  assert.equal(await page.locator('div.segmented button.active').innerText(), 'kivoaccount');
  assert.equal(await page.getByLabel('Тип').count(), 0);
  await page.getByPlaceholder('Например: Sodium, Iris, Faithful...').fill('iris');
  await sources.nth(0).click();
  assert.equal(await page.getByLabel('Тип').inputValue(), 'shader', 'the type survives the other source');
  assert.equal(await page.getByPlaceholder('Например: Sodium, Iris, Faithful...').inputValue(), 'iris');
  assert.deepEqual(harness.pageErrors, []);
});
