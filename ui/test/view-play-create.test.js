// The play view's create-or-import card against the real test host: the form's checks,
// a create that lands on disk and in the library, the version suggestions, the import
// of an exported archive and the import's failures, and the shell's create request.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';
import { clearInstances, dataDir, instanceIds, readInstance, readSettings } from './support/instances.js';

let harness;
before(async () => {
  harness = await startViewHarness();
  await clearInstances(harness);
});
after(async () => {
  await harness?.close();
});

const openPlay = () => harness.openView('TabPlay', { mainClass: 'main-play' });
const card = (page) => page.locator('section.card.sorva-create');
const field = (page, caption) => card(page).locator('label.field', { hasText: caption }).locator('input, select');
const tileNames = (page) => page.locator('.modrinth-instance-name').allTextContents();
const store = (page, change, arg) => page.evaluate(change, arg);

// The commands the page sent, as {cmd, args}.
function recordCalls(page) {
  const calls = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/__kivo/call')) calls.push(JSON.parse(request.postData()));
  });
  return calls;
}

test('an empty library; the form checks its fields; a create lands on disk and in the library', async () => {
  const page = await openPlay();
  const calls = recordCalls(page);
  await page.locator('.empty-state', { hasText: 'Инстансов пока нет. Нажми «Новый инстанс».' }).waitFor();
  assert.equal(await page.locator('.jump-in').count(), 0);
  assert.equal(await page.locator('.group-head').count(), 0);
  assert.equal(await page.locator('.pill.danger').textContent(), 'Нет аккаунта');

  await page.getByRole('button', { name: '＋ Новый инстанс' }).click();
  await card(page).waitFor();
  assert.equal(await card(page).locator('h2').textContent(), 'Создать или импортировать');
  // No version known in a fresh home: the field starts empty.
  assert.equal(await field(page, 'Версия Minecraft').inputValue(), '');
  assert.equal(await field(page, 'Загрузчик').inputValue(), 'vanilla');

  const create = card(page).getByRole('button', { name: 'Создать инстанс' });
  const cases = [
    // the name is checked first, and blanks do not count
    [{ name: '   ', version: '' }, 'Укажи название инстанса.'],
    [{ name: '', version: '1.20.1' }, 'Укажи название инстанса.'],
    [{ name: 'Мир', version: '  ' }, 'Укажи версию Minecraft.'],
  ];
  for (const [{ name, version }, message] of cases) {
    await field(page, 'Название').fill(name);
    await field(page, 'Версия Minecraft').fill(version);
    await create.click();
    await page.locator('p.error-text', { hasText: message }).waitFor();
    assert.equal(await page.locator('p.error-text').count(), 1);
  }
  assert.deepEqual(calls, []);
  assert.deepEqual(instanceIds(harness.home), []);

  await field(page, 'Название').fill('  Выживание с модами ');
  await field(page, 'Версия Minecraft').fill('1.20.1');
  await field(page, 'Загрузчик').selectOption('fabric');
  await field(page, 'Группа').fill('Моды');
  await card(page).getByRole('radio', { name: 'Алмаз' }).click();
  await field(page, 'Заметка').fill('с шейдерами');
  await create.click();
  await page.locator('p.ok-text', { hasText: 'Инстанс «Выживание с модами» создан.' }).waitFor();
  assert.equal(await page.locator('p.error-text').count(), 0);
  assert.equal(await card(page).count(), 0);

  // Sent as typed; stored trimmed by the native side.
  const sent = calls.find((c) => c.cmd === 'create_instance');
  assert.deepEqual(sent.args.request, {
    name: '  Выживание с модами ',
    mc_version: '1.20.1',
    loader: 'fabric',
    group: 'Моды',
    icon: 'diamond',
    notes: 'с шейдерами',
  });
  const [id] = instanceIds(harness.home);
  const stored = readInstance(harness.home, id);
  assert.deepEqual(
    [stored.name, stored.mc_version, stored.loader, stored.group, stored.icon, stored.notes],
    ['Выживание с модами', '1.20.1', 'fabric', 'Моды', 'diamond', 'с шейдерами'],
  );
  const settings = readSettings(harness.home);
  assert.deepEqual([settings.selected_instance, settings.last_version, settings.last_loader], [id, '1.20.1', 'fabric']);
  const pageCopy = await store(page, () => {
    const c = window.__harness.appState.config;
    return [c.selected_instance, c.last_version, c.last_loader];
  });
  assert.deepEqual(pageCopy, [id, '1.20.1', 'fabric']);

  // The new tile is there, selected, in its group, with the group in the suggestions.
  assert.deepEqual(await tileNames(page), ['Выживание с модами']);
  assert.equal(await page.locator('.modrinth-instance-card.selected .modrinth-instance-name').textContent(), 'Выживание с модами');
  assert.match(await page.locator('.group-head').textContent(), /Моды\s*1/);
  assert.deepEqual(await page.locator('#instance-groups option').evaluateAll((o) => o.map((x) => x.value)), ['Моды']);
  assert.equal(await page.locator('.modrinth-instance-meta').textContent(), 'Fabric 1.20.1');

  // Reopened, the card keeps version, loader, group and icon; name and notes are empty.
  await page.getByRole('button', { name: '▣＋ Новая группа' }).click();
  assert.equal(await field(page, 'Название').inputValue(), '');
  assert.equal(await field(page, 'Заметка').inputValue(), '');
  assert.equal(await field(page, 'Версия Minecraft').inputValue(), '1.20.1');
  assert.equal(await field(page, 'Загрузчик').inputValue(), 'fabric');
  assert.equal(await field(page, 'Группа').inputValue(), 'Моды');
  assert.equal(await card(page).locator('.emoji-option.selected').getAttribute('title'), 'Алмаз');
  // Both toolbar buttons open and close the same card.
  await page.getByRole('button', { name: '＋ Новый инстанс' }).click();
  assert.equal(await card(page).count(), 0);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('version suggestions: the remembered version, else the first known one; a typed version stays', async () => {
  // A fresh view starts with the version and loader the settings remember.
  const page = await openPlay();
  await page.getByRole('button', { name: '＋ Новый инстанс' }).click();
  assert.equal(await field(page, 'Версия Minecraft').inputValue(), '1.20.1');
  assert.equal(await field(page, 'Загрузчик').inputValue(), 'fabric');

  const version = field(page, 'Версия Minecraft');
  const setVersions = (installed, releases) =>
    store(page, ([i, r]) => {
      window.__harness.appState.installedVersions = i;
      window.__harness.appState.releaseVersions = r;
    }, [installed, releases]);
  const options = () => page.locator('#instance-versions option').evaluateAll((o) => o.map((x) => x.value));

  await version.fill('');
  await setVersions(['1.20.4', '1.21'], ['1.21.4', '1.21', '1.20.4', '1.19']);
  assert.deepEqual(await options(), ['1.20.4', '1.21', '1.21.4', '1.19']);
  await page.waitForFunction(() => document.querySelector('input[list="instance-versions"]').value === '1.20.4');
  // A typed version is never replaced.
  await version.fill('1.8.9');
  await setVersions(['1.20.4', '1.21'], ['1.21.5']);
  assert.deepEqual(await options(), ['1.20.4', '1.21', '1.21.5']);
  assert.equal(await version.inputValue(), '1.8.9');
  // An emptied field is filled again the next time the list changes, and only then.
  await version.fill('');
  await page.waitForTimeout(50);
  assert.equal(await version.inputValue(), '');
  await setVersions([], ['1.21.6']);
  await page.waitForFunction(() => document.querySelector('input[list="instance-versions"]').value === '1.21.6');
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('a fresh home with an installed version: the form starts with it', async () => {
  const other = await startViewHarness({
    prepareHome: (home) => {
      const folder = join(dataDir(home), 'versions', '1.20.4');
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, '1.20.4.json'), '{"id":"1.20.4"}');
    },
  });
  try {
    const page = await other.openView('TabPlay', { mainClass: 'main-play' });
    await page.getByRole('button', { name: '＋ Новый инстанс' }).click();
    const input = page.locator('input[list="instance-versions"]');
    assert.equal(await input.inputValue(), '1.20.4');
    assert.deepEqual(other.pageErrors, []);
  } finally {
    await other.close();
  }
});

test('import: an exported archive by a trimmed path with Enter; failures show the command text and keep the card', async () => {
  const page = await openPlay();
  const calls = recordCalls(page);
  const [id] = instanceIds(harness.home);
  const archive = await harness.call('export_instance', { id });
  await page.getByRole('button', { name: '＋ Новый инстанс' }).click();
  const path = field(page, 'Импорт ZIP');
  const importButton = card(page).getByRole('button', { name: 'Импортировать' });

  // Enter in another field does nothing.
  await field(page, 'Название').press('Enter');
  await importButton.click();
  await page.locator('p.error-text', { hasText: 'Укажи путь к ZIP-файлу инстанса.' }).waitFor();

  const notZip = join(harness.home, 'not-a-zip.zip');
  writeFileSync(notZip, 'это не архив');
  for (const bad of [join(harness.home, 'missing.zip'), notZip]) {
    const expected = await harness.call('import_instance', { path: bad }).then(
      () => assert.fail('the import should fail'),
      (error) => error.message,
    );
    await path.fill(bad);
    await importButton.click();
    await page.locator('p.error-text', { hasText: expected }).waitFor();
    assert.equal(await page.locator('p.error-text').textContent(), expected);
    assert.equal(await path.inputValue(), bad);
  }
  assert.match(await page.locator('p.error-text').textContent(), /^некорректный ZIP: /);
  assert.deepEqual(instanceIds(harness.home), [id]);

  await path.fill(`  ${archive}  `);
  await path.press('Enter');
  await page.locator('p.ok-text', { hasText: 'Инстанс «Выживание с модами» импортирован.' }).waitFor();
  assert.equal(await card(page).count(), 0);
  const sent = calls.filter((c) => c.cmd === 'import_instance').map((c) => c.args.path);
  assert.deepEqual(sent, [join(harness.home, 'missing.zip'), notZip, archive]);

  const ids = instanceIds(harness.home);
  assert.equal(ids.length, 2);
  const newId = ids.find((other) => other !== id);
  const imported = readInstance(harness.home, newId);
  assert.deepEqual([imported.name, imported.mc_version, imported.loader, imported.group], ['Выживание с модами', '1.20.1', 'fabric', 'Моды']);
  assert.equal(readSettings(harness.home).selected_instance, newId);
  assert.deepEqual(await tileNames(page), ['Выживание с модами', 'Выживание с модами']);
  assert.equal(await page.evaluate(() => window.__harness.appState.config.selected_instance), newId);
  // The path field was emptied.
  await page.getByRole('button', { name: '＋ Новый инстанс' }).click();
  assert.equal(await field(page, 'Импорт ZIP').inputValue(), '');
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test("the shell's create request opens the card and is answered", async () => {
  const page = await openPlay();
  assert.equal(await card(page).count(), 0);
  await store(page, () => {
    window.__harness.appState.showCreateInstance = true;
  });
  await card(page).waitFor();
  assert.equal(await page.evaluate(() => window.__harness.appState.showCreateInstance), false);
  // Asked again while it is open, it stays open.
  await store(page, () => {
    window.__harness.appState.showCreateInstance = true;
  });
  await page.waitForFunction(() => window.__harness.appState.showCreateInstance === false);
  assert.equal(await card(page).count(), 1);
  await page.close();
});
