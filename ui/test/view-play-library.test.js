// The play view's library against the real test host: the "continue" strip, search,
// orders, groups and their headers, opening and playing an instance, the refresh and
// the instances folder, with what the commands left on disk.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';
import { clearInstances, dataDir, instanceFile, makeInstance, readInstance, readSettings } from './support/instances.js';

let harness;
const ids = {};
// name, group, version, loader, notes, created_at, last_played_at, playtime_seconds
const LIBRARY = [
  ['Skyblock', 'beta', '1.20.1', 'fabric', '', 100, 500, 3600],
  ['Выживание', 'Бета', '1.21', 'neoforge', 'с шейдерами', 200, 0, 0],
  ['alpha run', 'Alpha', '1.19.2', 'forge', '', 300, 900, 60],
  ['Zeta', '', '', 'vanilla', '', 50, 0, 0],
  ['Ёлка', '', '1.20.1', 'vanilla', '', 400, 100, 7200],
  ['Mods', 'beta', '1.18.2', 'optifine', 'Сборка ОПТИМИЗАЦИИ', 10, 0, 0],
];

before(async () => {
  harness = await startViewHarness();
  await clearInstances(harness);
  for (const [name, group, version, loader, notes, created, played, playtime] of LIBRARY) {
    const record = await makeInstance(harness, {
      name,
      group,
      mc_version: version,
      loader,
      notes,
      times: { created_at: created, last_played_at: played, playtime_seconds: playtime },
    });
    ids[name] = record.id;
  }
  await harness.call('select_instance', { id: ids.Mods });
  await harness.call('add_offline_account', { username: 'Steve' });
});
after(async () => {
  await harness?.close();
});

const openPlay = () => harness.openView('TabPlay', { mainClass: 'main-play' });
const texts = (page, selector) => page.locator(selector).allTextContents();
const tiles = (page) => texts(page, '.modrinth-instance-name');
const heads = (page) =>
  page.locator('.group-head').evaluateAll((list) => list.map((el) => el.textContent.replace(/\s+/g, ' ').trim()));
const tile = (page, name) => page.locator('.modrinth-instance-card', { has: page.locator('.modrinth-instance-name', { hasText: name }) });
const selectedId = (page) => page.evaluate(() => window.__harness.appState.config.selected_instance);
const pageOpen = (page) => page.evaluate(() => window.__harness.appState.instancePageOpen);

// The lists the instance page loads for itself whenever it shows an instance.
const PAGE_LOADS = new Set(['get_instance_content', 'list_instance_files', 'list_instance_logs', 'list_instance_servers']);

// The commands the play view sends, in order (the instance page's own loads left out).
function recordCalls(page) {
  const calls = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/__kivo/call')) return;
    const { cmd } = JSON.parse(request.postData());
    if (!PAGE_LOADS.has(cmd)) calls.push(cmd);
  });
  return calls;
}

test('the strip shows the five most recent; the library groups and orders the rest', async () => {
  const page = await openPlay();
  // Recency: the last play, else the creation (Ёлка counts by its play at 100).
  assert.deepEqual(await texts(page, '.jump-name'), ['alpha run', 'Skyblock', 'Выживание', 'Ёлка', 'Zeta']);
  assert.deepEqual(await texts(page, '.jump-card.selected .jump-name'), []);
  assert.match(await page.locator('.jump-card', { hasText: 'Выживание' }).locator('.jump-meta').textContent(), /^\s*NeoForge 1\.21 • ещё не запускался\s*$/);
  assert.match(await page.locator('.jump-card', { hasText: 'Zeta' }).locator('.jump-meta').textContent(), /^\s*Vanilla\s+•/);
  // Named groups by Russian collation, then the ungrouped; in each, the last played first.
  assert.deepEqual(await heads(page), ['⌄ Бета 1', '⌄ Alpha 1', '⌄ beta 2', '⌄ Без группы 2']);
  assert.deepEqual(await tiles(page), ['Выживание', 'alpha run', 'Skyblock', 'Mods', 'Ёлка', 'Zeta']);
  // The group list goes by character codes.
  assert.deepEqual(await texts(page, 'select[title="Группа"] option'), ['Все группы', 'Alpha', 'beta', 'Бета']);
  assert.deepEqual(await texts(page, '.modrinth-instance-card.selected .modrinth-instance-name'), ['Mods']);
  assert.equal(await tile(page, 'Zeta').locator('.modrinth-instance-meta').textContent(), 'Vanilla версия не выбрана');
  assert.equal(await tile(page, 'Zeta').getAttribute('title'), 'Zeta');
  assert.equal(await tile(page, 'Mods').getAttribute('title'), 'Сборка ОПТИМИЗАЦИИ');
  assert.ok(await tile(page, 'Zeta').locator('.modrinth-instance-play').isDisabled());
  assert.ok(await tile(page, 'Mods').locator('.modrinth-instance-play').isEnabled());
  assert.ok(await page.locator('.jump-card', { hasText: 'Zeta' }).locator('.jump-play').isDisabled());
  assert.match(await page.locator('.library-subtoolbar .pill').textContent(), /^Steve$/);

  const sort = page.locator('select[title="Сортировка"]');
  assert.deepEqual(await texts(page, 'select[title="Сортировка"] option'), [
    'Сортировка: недавно игранные',
    'Сортировка: по названию',
    'Сортировка: сначала новые',
    'Сортировка: по времени игры',
  ]);
  const orders = [
    ['name', ['Выживание', 'alpha run', 'Mods', 'Skyblock', 'Ёлка', 'Zeta']],
    ['created', ['Выживание', 'alpha run', 'Skyblock', 'Mods', 'Ёлка', 'Zeta']],
    ['playtime', ['Выживание', 'alpha run', 'Skyblock', 'Mods', 'Ёлка', 'Zeta']],
    ['last', ['Выживание', 'alpha run', 'Skyblock', 'Mods', 'Ёлка', 'Zeta']],
  ];
  for (const [mode, expected] of orders) {
    await sort.selectOption(mode);
    assert.deepEqual(await tiles(page), expected, mode);
  }
  // Orders inside a group: the beta group alone.
  await page.locator('select[title="Группа"]').selectOption('beta');
  const inBeta = [
    ['name', ['Mods', 'Skyblock']],
    ['created', ['Skyblock', 'Mods']],
    ['playtime', ['Skyblock', 'Mods']],
  ];
  for (const [mode, expected] of inBeta) {
    await sort.selectOption(mode);
    assert.deepEqual(await tiles(page), expected, mode);
  }
  // A filtered library hides the strip and shows its one group with its header.
  assert.equal(await page.locator('.jump-in').count(), 0);
  assert.deepEqual(await heads(page), ['⌄ beta 2']);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('search: any character hides the strip; fields joined by blanks; letter case ignored', async () => {
  const page = await openPlay();
  const search = page.getByPlaceholder('Поиск');
  assert.equal(await search.getAttribute('title'), 'Поиск инстансов');
  const cases = [
    ['   ', ['Выживание', 'alpha run', 'Skyblock', 'Mods', 'Ёлка', 'Zeta'], ['⌄ Бета 1', '⌄ Alpha 1', '⌄ beta 2', '⌄ Без группы 2']],
    ['1.20.1 fabric', ['Skyblock'], ['⌄ beta 1']],
    ['ШЕЙДЕР', ['Выживание'], ['⌄ Бета 1']],
    ['оптимизации', ['Mods'], ['⌄ beta 1']],
    ['optifine', ['Mods'], ['⌄ beta 1']],
    // only ungrouped instances shown: no header at all
    ['ёлка', ['Ёлка'], []],
    [' БЕТА ', ['Выживание'], ['⌄ Бета 1']],
  ];
  for (const [text, expectedTiles, expectedHeads] of cases) {
    await search.fill(text);
    assert.equal(await page.locator('.jump-in').count(), 0, JSON.stringify(text));
    assert.deepEqual(await tiles(page), expectedTiles, JSON.stringify(text));
    assert.deepEqual(await heads(page), expectedHeads, JSON.stringify(text));
  }
  await search.fill('нет такого');
  await page.locator('.empty-state', { hasText: 'Инстансы по этому поиску не найдены.' }).waitFor();
  await search.fill('');
  await page.locator('.jump-in').waitFor();
  await page.close();
});

test('a group header folds its group; the flag lasts while the view does', async () => {
  const page = await openPlay();
  const beta = page.locator('.group-head', { hasText: 'beta' });
  await beta.click();
  assert.deepEqual(await tiles(page), ['Выживание', 'alpha run', 'Ёлка', 'Zeta']);
  assert.equal(await beta.locator('.group-chevron.collapsed').count(), 1);
  assert.equal(await beta.locator('.group-count').textContent(), '2');
  // Still folded after a search that keeps the group.
  await page.getByPlaceholder('Поиск').fill('sky');
  assert.deepEqual(await tiles(page), []);
  assert.deepEqual(await heads(page), ['⌄ beta 1']);
  await page.getByPlaceholder('Поиск').fill('');
  await beta.click();
  assert.deepEqual(await tiles(page), ['Выживание', 'alpha run', 'Skyblock', 'Mods', 'Ёлка', 'Zeta']);
  await page.close();
});

test('open: another instance is selected first; the current one opens without a command', async () => {
  const page = await openPlay();
  const calls = recordCalls(page);
  const back = () => page.getByRole('button', { name: '← Библиотека' }).click();

  // The current instance opens at once.
  await tile(page, 'Mods').click();
  await page.locator('.instance-page h1', { hasText: 'Mods' }).waitFor();
  assert.equal(await page.locator('.modrinth-home').count(), 0);
  assert.equal(await pageOpen(page), true);
  assert.deepEqual(calls, []);
  await back();
  await page.locator('.modrinth-home').waitFor();
  assert.equal(await pageOpen(page), false);

  // Another one: select_instance, the settings on disk follow, then its page.
  const gestures = [
    ['click on a strip card', () => page.locator('.jump-card', { hasText: 'Skyblock' }).locator('.jump-name').click(), 'Skyblock'],
    ['the strip card "•••"', () => page.locator('.jump-card', { hasText: 'Выживание' }).locator('.overflow-btn').click(), 'Выживание'],
    ['context menu on a tile', () => tile(page, 'alpha run').click({ button: 'right' }), 'alpha run'],
    ['the tile "•••"', () => tile(page, 'Ёлка').locator('.modrinth-instance-overflow').click(), 'Ёлка'],
    ['Enter on a focused tile', async () => {
      await tile(page, 'Zeta').focus();
      await page.keyboard.press('Enter');
    }, 'Zeta'],
  ];
  for (const [what, gesture, name] of gestures) {
    calls.length = 0;
    await gesture();
    await page.locator('.instance-page h1', { hasText: name }).waitFor();
    assert.deepEqual(calls, ['select_instance'], what);
    assert.equal(readSettings(harness.home).selected_instance, ids[name], what);
    assert.equal(await selectedId(page), ids[name], what);
    const config = await page.evaluate(() => window.__harness.appState.config);
    const record = readInstance(harness.home, ids[name]);
    assert.deepEqual([config.last_version, config.last_loader], [record.mc_version, record.loader], what);
    await back();
    await page.locator('.modrinth-home').waitFor();
  }
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('a failing select shows its text and opens nothing', async () => {
  const page = await openPlay();
  // The instance goes behind the view's back; its tile is still shown.
  const folder = join(dataDir(harness.home), 'instances', ids['alpha run']);
  const saved = readInstance(harness.home, ids['alpha run']);
  writeFileSync(instanceFile(harness.home, ids['alpha run']), '{ broken');
  try {
    const expected = await harness.call('select_instance', { id: ids['alpha run'] }).then(
      () => assert.fail('select should fail'),
      (error) => error.message,
    );
    await tile(page, 'alpha run').click();
    await page.locator('p.error-text', { hasText: expected }).waitFor();
    assert.equal(await page.locator('p.error-text').textContent(), expected);
    assert.equal(await page.locator('.instance-page').count(), 0);
    assert.equal(await pageOpen(page), false);
  } finally {
    writeFileSync(join(folder, 'instance.json'), `${JSON.stringify(saved, null, 2)}\n`);
  }
  await page.close();
});

test('play: selects, launches, shows the launch failure as the command gave it, reloads the list', async () => {
  const page = await openPlay();
  const calls = recordCalls(page);
  const request = {
    version: '1.20.1',
    loader: 'vanilla',
    instance_id: ids['Ёлка'],
    quick_play_kind: null,
    quick_play_value: null,
  };
  // The same launch straight through the command: with no network the install fails.
  const expected = await harness.call('launch_game', { request }).then(
    () => assert.fail('the launch should fail without a network'),
    (error) => error.message,
  );
  await harness.call('select_instance', { id: ids.Mods });
  await page.locator('.jump-card', { hasText: 'Ёлка' }).getByRole('button', { name: '▶ Играть' }).click();
  await page.locator('p.error-text', { hasText: expected }).waitFor();
  assert.deepEqual(calls, ['select_instance', 'launch_game', 'list_instances']);
  assert.equal(readSettings(harness.home).selected_instance, ids['Ёлка']);
  assert.equal(await page.evaluate(() => window.__harness.appState.error), expected);
  assert.equal(await page.evaluate(() => window.__harness.appState.busy), false);
  // The error line of the view stays empty; the launch's line is the second one.
  assert.equal(await page.locator('p.error-text').count(), 1);

  // While a launch runs every play button is off and the strip says so.
  await page.evaluate(() => {
    window.__harness.appState.busy = true;
  });
  await page.locator('.jump-play', { hasText: '▶ Запуск...' }).first().waitFor();
  const enabled = await page.locator('.jump-play:enabled, .modrinth-instance-play:enabled').count();
  assert.equal(enabled, 0);
  calls.length = 0;
  await tile(page, 'Mods').dblclick();
  assert.equal(calls.includes('launch_game'), false);
  await page.evaluate(() => {
    window.__harness.appState.busy = false;
  });
  await page.close();
});

test('a double click on a tile plays it, although its first click opened the page', async () => {
  const page = await openPlay();
  const calls = recordCalls(page);
  await tile(page, 'Skyblock').dblclick();
  await page.locator('.instance-page h1', { hasText: 'Skyblock' }).waitFor();
  await page.waitForFunction(() => !window.__harness.appState.busy && window.__harness.appState.error);
  assert.deepEqual(calls.filter((c) => c !== 'list_instances'), ['select_instance', 'launch_game']);
  // A double click elsewhere on the page, after a single click on a tile, plays nothing.
  await page.getByRole('button', { name: '← Библиотека' }).click();
  calls.length = 0;
  await tile(page, 'Skyblock').click();
  await page.locator('.instance-page h1').dblclick();
  await page.waitForTimeout(100);
  assert.deepEqual(calls, []);
  // Nor does a double click on a tile's actions button.
  await page.getByRole('button', { name: '← Библиотека' }).click();
  await tile(page, 'Skyblock').locator('.modrinth-instance-overflow').dblclick();
  await page.waitForTimeout(100);
  assert.deepEqual(calls, []);
  await page.close();
});

test('while an action runs: the toolbar is off, a click on another instance and Play do nothing', async () => {
  const page = await openPlay();
  const calls = recordCalls(page);
  // The refresh's list_instances waits at the bridge until the test lets it through.
  let release;
  const gate = new Promise((resolve) => {
    release = resolve;
  });
  await page.route('**/__kivo/call', async (route) => {
    if (JSON.parse(route.request().postData()).cmd === 'list_instances') await gate;
    await route.continue();
  });
  await page.getByRole('button', { name: '↻ Обновить' }).click();
  await page.waitForFunction(() => document.querySelector('.library-toolbar .btn').disabled);
  for (const name of ['▣＋ Новая группа', '＋ Новый инстанс', '↻ Обновить', 'Папка instances']) {
    assert.ok(await page.getByRole('button', { name }).isDisabled(), name);
  }
  assert.equal(await page.locator('.jump-play:enabled, .modrinth-instance-play:enabled').count(), 0);
  const other = page.locator('.modrinth-instance-card:not(.selected)').first();
  await other.click();
  await other.locator('.modrinth-instance-play').click({ force: true });
  assert.equal(await page.locator('.instance-page').count(), 0);
  release();
  await page.locator('p.ok-text', { hasText: 'Список инстансов обновлён.' }).waitFor();
  assert.deepEqual(calls, ['list_instances']);
  assert.equal(await page.getByRole('button', { name: '↻ Обновить' }).isEnabled(), true);
  await page.close();
});

test('refresh reloads the list from disk; the folder button opens the instances folder', async () => {
  const page = await openPlay();
  const record = readInstance(harness.home, ids.Zeta);
  writeFileSync(instanceFile(harness.home, ids.Zeta), `${JSON.stringify({ ...record, name: 'Zeta 2' }, null, 2)}\n`);
  await page.getByRole('button', { name: '↻ Обновить' }).click();
  await page.locator('p.ok-text', { hasText: 'Список инстансов обновлён.' }).waitFor();
  assert.ok((await tiles(page)).includes('Zeta 2'));

  await page.getByRole('button', { name: 'Папка instances' }).click();
  const folder = join(dataDir(harness.home), 'instances');
  const deadline = Date.now() + 5000;
  while (!harness.output.includes(`opened ${folder}`) && Date.now() < deadline) await page.waitForTimeout(25);
  assert.ok(harness.output.includes(`opened ${folder}`), harness.output.join('\n'));
  // The folder gives no message; the last one was cleared when it started.
  assert.equal(await page.locator('p.ok-text').count(), 0);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});
