// The instance page on its whole road in the whole page, against the real test host in a
// temporary home: create in the library, open, edit the settings, upload a mod, switch it
// off, add a server, export, import, delete; each step checked on screen and on disk.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';

const dataDir = (home) => join(home, '.rezedarozada');
const instanceDir = (home, id) => join(dataDir(home), 'instances', id);
const gameDir = (home, id) => join(instanceDir(home, id), '.minecraft');
// Text content without the line breaks that innerText puts between flex items.
const tabTexts = (page) => page.locator('nav.manager-tabs button').evaluateAll((els) => els.map((el) => el.textContent.trim()));
const activeTab = (page) => page.locator('nav.manager-tabs button.active').evaluate((el) => el.textContent.trim());
const readInstance = (home, id) => JSON.parse(readFileSync(join(instanceDir(home, id), 'instance.json'), 'utf8'));

let harness;
before(async () => {
  harness = await startViewHarness();
});
after(async () => {
  await harness?.close();
});

test('create, open, settings, mod, toggle, server, export, import, delete', async () => {
  const page = await harness.openPage();
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.accept();
  });
  const ok = (text) => page.locator('p.ok-text.manager-feedback', { hasText: text }).waitFor();

  // Created from the library's card, then opened from its tile.
  await page.getByRole('button', { name: '＋ Новый инстанс' }).first().click();
  const card = page.locator('section.sorva-create');
  await card.getByLabel('Название').fill('Дорога');
  await card.getByLabel('Версия Minecraft').fill('1.20.1');
  await card.getByLabel('Загрузчик').selectOption('fabric');
  await card.getByLabel('Заметка').fill('Заметка');
  await card.getByRole('radio', { name: 'Алмаз' }).click();
  await card.getByRole('button', { name: 'Создать инстанс' }).click();
  const tile = page.locator('article.modrinth-instance-card', { hasText: 'Дорога' });
  await tile.waitFor();
  const id = (await harness.call('list_instances')).find((instance) => instance.name === 'Дорога').id;
  const made = readInstance(harness.home, id);
  assert.deepEqual(
    [made.name, made.mc_version, made.loader, made.icon, made.notes],
    ['Дорога', '1.20.1', 'fabric', 'diamond', 'Заметка'],
  );
  await tile.click();

  // Opened: the header names the instance as created.
  await page.locator('.manager-heading h1', { hasText: 'Дорога' }).waitFor();
  assert.deepEqual(await page.locator('.manager-meta span').allInnerTexts(), [
    'Fabric 1.20.1',
    '◷ 0 мин',
    'Ещё не запускался',
  ]);
  assert.equal(await page.locator('.manager-heading p').innerText(), 'Заметка');
  assert.deepEqual(await tabTexts(page), [
    'Content0',
    'Files',
    'Worlds0',
    'Logs',
    'Share',
  ]);
  assert.equal(await activeTab(page), 'Content0');

  // Settings: the command cleans the values; the next opening shows them as stored.
  await page.getByRole('button', { name: 'Настройки инстанса' }).click();
  const modal = page.locator('section.manager-settings');
  await modal.getByLabel('Название').fill('Дорога 2');
  await modal.getByLabel('RAM, МБ').fill('512 МБ');
  await modal.getByLabel('Ширина окна').fill('100');
  await modal.getByLabel('Высота окна').fill('-5');
  await modal.getByLabel('Группа').fill('Мои');
  await modal.getByRole('radio', { name: 'Книга' }).click();
  await modal.getByRole('button', { name: 'Сохранить инстанс' }).click();
  await ok('Настройки инстанса сохранены.');
  assert.equal(await modal.count(), 0);
  await page.locator('.manager-heading h1', { hasText: 'Дорога 2' }).waitFor();
  const stored = readInstance(harness.home, id);
  assert.deepEqual(
    [stored.name, stored.ram_mb, stored.resolution_w, stored.resolution_h, stored.group, stored.icon, stored.notes],
    ['Дорога 2', 1024, 320, 0, 'Мои', 'book', 'Заметка'],
  );
  await page.getByRole('button', { name: 'Настройки инстанса' }).click();
  assert.equal(await modal.getByLabel('RAM, МБ').inputValue(), '1024');
  assert.equal(await modal.getByLabel('Ширина окна').inputValue(), '320');

  // An emptied number field: the shell's argument error, shown as it came; the dialog
  // stays open with the edits.
  const refusal = await harness
    .call('update_instance', { instance: { ...stored, ram_mb: '' } })
    .then(() => '', (error) => error.message);
  assert.notEqual(refusal, '');
  await modal.getByLabel('RAM, МБ').fill('');
  await modal.getByRole('button', { name: 'Сохранить инстанс' }).click();
  await page.locator('p.error-text.manager-feedback', { hasText: refusal }).waitFor();
  assert.equal(await page.locator('p.error-text.manager-feedback').innerText(), refusal);
  assert.equal(await modal.getByLabel('RAM, МБ').inputValue(), '');
  await modal.getByRole('button', { name: 'Отмена' }).click();
  assert.equal(readInstance(harness.home, id).ram_mb, 1024);
  // Closed without saving, the edits wait for the next opening; a click beside the
  // dialog closes it too.
  await page.getByRole('button', { name: 'Настройки инстанса' }).click();
  assert.equal(await modal.getByLabel('RAM, МБ').inputValue(), '');
  await page.locator('div.manager-modal-backdrop').click({ position: { x: 5, y: 5 } });
  assert.equal(await modal.count(), 0);
  assert.equal(readInstance(harness.home, id).ram_mb, 1024);

  // A mod from the computer: over three Base64 slices, stored byte for byte.
  const jar = randomBytes(100_000);
  await page.locator('section.manager-section input.manager-hidden-input').setInputFiles({
    name: 'sodium.jar',
    mimeType: 'application/java-archive',
    buffer: jar,
  });
  await ok('Добавлено в «Моды»: 1');
  const row = page.locator('article.manager-row', { hasText: 'sodium' });
  await row.waitFor();
  assert.match(await row.locator('.manager-row-main span').innerText(), /^Моды · sodium\.jar · 98 КБ · \d\d\.\d\d\.\d{4}, \d\d:\d\d$/);
  assert.equal(await row.locator('span.manager-state').innerText(), 'Включён');
  assert.deepEqual(readFileSync(join(gameDir(harness.home, id), 'mods', 'sodium.jar')), jar);
  assert.equal(await activeTab(page), 'Content1');

  // Switched off: the file gets its suffix, the row its state.
  await row.getByRole('checkbox').uncheck();
  await row.locator('span.manager-state.off', { hasText: 'Отключён' }).waitFor();
  assert.equal(await row.getByRole('checkbox').isChecked(), false);
  assert.ok(existsSync(join(gameDir(harness.home, id), 'mods', 'sodium.jar.disabled')));
  assert.ok(!existsSync(join(gameDir(harness.home, id), 'mods', 'sodium.jar')));

  // A server, saved with Enter in the form.
  await page.locator('nav.manager-tabs button', { hasText: 'Worlds' }).click();
  await page.getByRole('button', { name: '＋ Добавить сервер' }).click();
  const form = page.locator('form.manager-server-form');
  await form.getByLabel('Название').fill('  Хаб  ');
  await form.getByLabel('Адрес').fill('hub.example.org:25565');
  await form.getByLabel('Адрес').press('Enter');
  await ok('Сервер сохранён.');
  assert.equal(await form.count(), 0);
  const server = page.locator('article.manager-row', { hasText: 'Хаб' });
  assert.equal(await server.locator('.manager-row-main span').innerText(), 'hub.example.org:25565');
  assert.equal(await server.locator('.manager-file-icon.server').innerText(), '◎');
  assert.ok(existsSync(join(gameDir(harness.home, id), 'servers.dat')));
  assert.deepEqual(await harness.call('list_instance_servers', { id }), [
    { name: 'Хаб', address: 'hub.example.org:25565', icon: '' },
  ]);
  assert.equal((await tabTexts(page))[2], 'Worlds1');

  // Export: the archive holds the record and the game folder with the switched-off mod.
  await page.locator('nav.manager-tabs button', { hasText: 'Share' }).click();
  await page.getByRole('button', { name: 'Экспортировать ZIP' }).click();
  await ok('Экспорт инстанса готов.');
  const archive = await page.locator('.manager-export-path code').innerText();
  assert.ok(archive.startsWith(join(dataDir(harness.home), 'exports')), archive);
  const names = execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' }).split('\n');
  assert.equal(names[0], 'instance.json');
  assert.ok(names.includes('.minecraft/mods/sodium.jar.disabled'), names.join(' '));
  assert.ok(names.includes('.minecraft/servers.dat'));

  // Import: blanks around the path go; the page moves to the new instance, on its
  // content tab, and the export path is gone.
  await page.getByLabel('Путь к ZIP').fill(`  ${archive}  `);
  await page.getByLabel('Путь к ZIP').press('Enter');
  await ok('Инстанс импортирован.');
  const imported = (await harness.call('list_instances')).find((instance) => instance.name === 'Дорога 2' && instance.id !== id);
  assert.ok(imported, 'the imported instance is listed');
  await page.locator('nav.manager-tabs button.active', { hasText: 'Content' }).waitFor();
  await page.locator('article.manager-row', { hasText: 'sodium' }).waitFor();
  assert.equal(await page.locator('.manager-export-path').count(), 0);
  assert.ok(existsSync(join(gameDir(harness.home, imported.id), 'mods', 'sodium.jar.disabled')));
  assert.equal((await harness.call('get_bootstrap')).config.selected_instance, imported.id);
  await page.locator('nav.manager-tabs button', { hasText: 'Share' }).click();
  assert.equal(await page.getByLabel('Путь к ZIP').inputValue(), '');

  await page.locator('.manager-heading h1', { hasText: 'Дорога 2' }).waitFor();
  assert.equal(await page.locator('.titlebar-breadcrumb').innerText(), '› Дорога 2');

  // Delete, after the confirmation; the play view closes the page.
  await page.getByRole('button', { name: 'Ещё действия' }).click();
  await page.locator('.manager-menu button', { hasText: 'Удалить инстанс' }).click();
  await page.locator('.library-section p.ok-text', { hasText: 'Инстанс удалён.' }).waitFor();
  assert.equal(await page.locator('.instance-page').count(), 0);
  assert.equal(dialogs.at(-1), 'Удалить инстанс «Дорога 2» вместе с его мирами, модами и настройками?');
  assert.ok(!existsSync(instanceDir(harness.home, imported.id)));
  assert.ok(existsSync(instanceDir(harness.home, id)));
  assert.deepEqual(
    await page.locator('article.modrinth-instance-card .modrinth-instance-name').allInnerTexts(),
    (await harness.call('list_instances')).map((instance) => instance.name),
  );
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});
