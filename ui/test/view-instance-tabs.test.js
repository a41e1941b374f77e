// The instance page's frame and tabs against the real test host: the header and menu
// actions, the content list's filter and order, quick play from worlds and servers,
// the file browser and its editor, and the logs (live and stored, a 1 MB one too).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { emitted, startViewHarness } from './support/harness.js';

const gameDir = (home, id) => join(home, '.rezedarozada', 'instances', id, '.minecraft');

let harness;
before(async () => {
  harness = await startViewHarness();
});
after(async () => {
  await harness?.close();
});

// Opens the page itself (no host) for a new instance; dialogs are answered from
// `answers` in order (a text for a prompt, true/false for a confirmation) and written
// down in `asked`.
async function openInstancePage(request, { props = {}, prepare } = {}) {
  const instance = await harness.call('create_instance', {
    request: { name: 'Проба', mc_version: '1.20.1', loader: 'fabric', group: '', icon: 'grass', notes: '', ...request },
  });
  await prepare?.(gameDir(harness.home, instance.id), instance);
  const page = await harness.openView('InstanceManager', { props: { instance, ...props } });
  const asked = [];
  const answers = [];
  page.on('dialog', (dialog) => {
    asked.push([dialog.type(), dialog.message(), dialog.defaultValue()]);
    const answer = answers.shift();
    if (answer === false || answer === null || answer === undefined) dialog.dismiss();
    else dialog.accept(answer === true ? undefined : answer);
  });
  await page.locator('.manager-heading h1').waitFor();
  return { page, instance, game: gameDir(harness.home, instance.id), asked, answers };
}

const ok = (page, text) => page.locator('p.ok-text.manager-feedback', { hasText: text }).waitFor();
const failure = (page, text) => page.locator('p.error-text.manager-feedback', { hasText: text }).waitFor();
const tab = (page, name) => page.locator('nav.manager-tabs button', { hasText: name }).click();
const events = async (page, name) => (await emitted(page)).filter((e) => e.event === name).map((e) => e.args[0]);

test('header: meta line, Play, the menu and its actions', async () => {
  const { page, instance, asked, answers } = await openInstancePage({ name: 'Без версии', mc_version: '', loader: 'quilt' });
  assert.deepEqual(await page.locator('.manager-meta span').allInnerTexts(), [
    'Vanilla версия не выбрана',
    '◷ 0 мин',
    'Ещё не запускался',
  ]);
  assert.equal(await page.locator('button.manager-play').isDisabled(), true);

  // An unknown loader (as the record holds it) shows as its own text; play time and
  // the last launch in their formats.
  await page.evaluate(() => {
    Object.assign(window.__harness.props.instance, {
      loader: 'quilt',
      mc_version: '1.21.1',
      playtime_seconds: 3700,
      last_played_at: 1709647620,
      group: 'Мои',
    });
  });
  await page.locator('.manager-meta span', { hasText: 'quilt 1.21.1' }).waitFor();
  const meta = await page.locator('.manager-meta span').allInnerTexts();
  assert.equal(meta[1], '◷ 1 ч 1 мин');
  assert.match(meta[2], /^Последний запуск: \d\d\.\d\d\.2024, \d\d:\d\d$/);
  assert.equal(meta[3], 'Мои');
  await page.locator('button.manager-play').click();
  await page.evaluate(() => {
    window.__harness.props.launching = true;
  });
  await page.locator('button.manager-play', { hasText: '▶ Запуск...' }).waitFor();
  assert.equal(await page.locator('button.manager-play').isDisabled(), true);
  await page.evaluate(() => {
    window.__harness.props.launching = false;
  });
  assert.deepEqual(await events(page, 'play'), [null]);

  // The menu: its backdrop closes it and nothing else happens.
  await page.getByRole('button', { name: 'Ещё действия' }).click();
  assert.deepEqual(await page.locator('.manager-menu button').allInnerTexts(), [
    '✎ Настройки инстанса',
    'Папка игры',
    'Папка mods',
    'Папка saves',
    'Копировать инстанс',
    'Экспорт инстанса',
    'Поделиться / импорт',
    'Удалить инстанс',
  ]);
  await page.mouse.click(5, 700);
  assert.equal(await page.locator('.manager-menu').count(), 0);
  assert.deepEqual(asked, []);

  // Open folder: the host's opener is asked for the mods folder.
  await page.getByRole('button', { name: 'Ещё действия' }).click();
  await page.locator('.manager-menu button', { hasText: 'Папка mods' }).click();
  assert.equal(await page.locator('.manager-menu').count(), 0);
  const modsFolder = join(gameDir(harness.home, instance.id), 'mods');
  await waitFor(() => harness.output.some((line) => line === `opened ${modsFolder}`));

  // Duplicate: a cancelled prompt does nothing; a name makes the copy.
  await page.getByRole('button', { name: 'Ещё действия' }).click();
  answers.push(null);
  await page.locator('.manager-menu button', { hasText: 'Копировать инстанс' }).click();
  assert.deepEqual(asked.at(-1), ['prompt', 'Название копии', 'Без версии копия']);
  assert.equal(await page.locator('p.manager-feedback').count(), 0);
  await page.getByRole('button', { name: 'Ещё действия' }).click();
  answers.push('Копия');
  await page.locator('.manager-menu button', { hasText: 'Копировать инстанс' }).click();
  await ok(page, 'Создана копия «Копия».');
  const [duplicated] = await events(page, 'duplicated');
  assert.equal(duplicated.originalId, instance.id);
  assert.equal(duplicated.copy.name, 'Копия');

  // Delete refused by the user: nothing. An id the service refuses: the loads' first
  // failure, as the command gave it.
  await page.getByRole('button', { name: 'Ещё действия' }).click();
  answers.push(false);
  await page.locator('.manager-menu button', { hasText: 'Удалить инстанс' }).click();
  assert.deepEqual(await events(page, 'deleted'), []);
  await page.evaluate(() => {
    window.__harness.props.instance.id = '../x';
  });
  await page.locator('p.error-text.manager-feedback').waitFor();
  assert.equal(await page.locator('p.error-text.manager-feedback').innerText(), 'некорректный идентификатор инстанса');

  // The menu's share entry shows the share tab.
  await page.getByRole('button', { name: 'Ещё действия' }).click();
  await page.locator('.manager-menu button', { hasText: 'Поделиться / импорт' }).click();
  await page.locator('.manager-share-card h2', { hasText: 'Импортировать инстанс' }).waitFor();
  await page.getByRole('button', { name: 'Импортировать' }).click();
  await failure(page, 'Укажи путь к ZIP-файлу инстанса.');
  await page.getByLabel('Путь к ZIP').fill(join(harness.home, 'нет.zip'));
  await page.getByRole('button', { name: 'Импортировать' }).click();
  await failure(page, 'не удалось открыть ZIP: ');
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

async function waitFor(check, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((done) => setTimeout(done, 25));
  }
}

test('content: kinds, search, order, delete, upload into the chosen kind, a name taken twice', async () => {
  const { page, game, asked, answers } = await openInstancePage(
    {},
    {
      prepare(dir) {
        const put = (path, bytes, time) => {
          writeFileSync(join(dir, path), Buffer.alloc(bytes));
          utimesSync(join(dir, path), time, time);
        };
        mkdirSync(join(dir, 'mods'), { recursive: true });
        mkdirSync(join(dir, 'resourcepacks'), { recursive: true });
        mkdirSync(join(dir, 'shaderpacks'), { recursive: true });
        put('mods/sodium.jar', 3000, 1000);
        put('mods/lithium.jar.disabled', 100, 3000);
        put('resourcepacks/Faithful.zip', 5000, 2000);
        put('shaderpacks/BSL.zip', 200, 3000);
        writeFileSync(join(dir, 'mods', '.hidden.jar'), 'x');
      },
    },
  );
  const names = () => page.locator('article.manager-row .manager-row-main strong').allInnerTexts();
  await page.locator('article.manager-row').first().waitFor();
  assert.deepEqual(await names(), ['BSL', 'Faithful', 'lithium', 'sodium']);
  assert.deepEqual(await page.locator('select[title="Тип контента"] option').allInnerTexts(), [
    'Весь контент',
    'Моды · 2',
    'Ресурспаки · 1',
    'Шейдеры · 1',
  ]);
  assert.equal(await page.locator('.manager-search input').getAttribute('placeholder'), 'Поиск контента (4)');
  const lithium = page.locator('article.manager-row', { hasText: 'lithium' });
  assert.equal(await lithium.locator('span.manager-state.off').innerText(), 'Отключён');
  assert.equal(await lithium.locator('.manager-file-icon').getAttribute('data-kind'), 'mods');

  await page.locator('select[title="Сортировка"]').selectOption('date');
  assert.deepEqual(await names(), ['lithium', 'BSL', 'Faithful', 'sodium']);
  await page.locator('select[title="Сортировка"]').selectOption('size');
  assert.deepEqual(await names(), ['Faithful', 'sodium', 'BSL', 'lithium']);
  await page.locator('.manager-search input').fill('шейдеры');
  assert.deepEqual(await names(), ['BSL']);
  await page.locator('.manager-search input').fill('nothing');
  await page.locator('.empty-state', { hasText: 'Контента пока нет.' }).waitFor();
  await page.locator('.manager-search input').fill('');

  // Upload into the filtered kind; the same name again gets a free one.
  await page.locator('select[title="Тип контента"]').selectOption('shaderpacks');
  const input = page.locator('input.manager-hidden-input');
  await input.setInputFiles([
    { name: 'BSL.zip', mimeType: 'application/zip', buffer: Buffer.from('one') },
    { name: 'new.zip', mimeType: 'application/zip', buffer: Buffer.from('two') },
  ]);
  await ok(page, 'Добавлено в «Шейдеры»: 2');
  assert.equal(readFileSync(join(game, 'shaderpacks', 'BSL (2).zip'), 'utf8'), 'one');
  assert.deepEqual(await names(), ['BSL', 'BSL (2)', 'new']);

  // Delete asks first; a refusal keeps the file.
  answers.push(false);
  await page.locator('article.manager-row', { hasText: 'new.zip' }).getByTitle('Удалить').click();
  assert.deepEqual(asked.at(-1), ['confirm', 'Удалить «new» из инстанса?', '']);
  assert.ok(existsSync(join(game, 'shaderpacks', 'new.zip')));
  answers.push(true);
  await page.locator('article.manager-row', { hasText: 'new.zip' }).getByTitle('Удалить').click();
  await ok(page, 'Удалено: new');
  assert.ok(!existsSync(join(game, 'shaderpacks', 'new.zip')));

  // Switching on onto a taken name: the command's text, and the switch stays off.
  await page.locator('select[title="Тип контента"]').selectOption('mods');
  writeFileSync(join(game, 'mods', 'lithium.jar'), 'taken');
  await lithium.getByRole('checkbox').click();
  await failure(page, 'файл с таким именем уже существует');
  assert.equal(await lithium.getByRole('checkbox').isChecked(), false);

  await page.getByRole('button', { name: 'Найти в каталоге' }).click();
  assert.equal((await events(page, 'open-catalog')).length, 1);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('worlds and servers: quick play targets, the hint, search, the form and its refusal, deletes', async () => {
  const { page, game, answers } = await openInstancePage(
    { mc_version: '1.19.4' },
    {
      prepare(dir) {
        mkdirSync(join(dir, 'saves', 'Остров', 'region'), { recursive: true });
        writeFileSync(join(dir, 'saves', 'Остров', 'level.dat'), Buffer.alloc(2048));
      },
    },
  );
  await tab(page, 'Worlds');
  await page
    .locator('p.manager-hint', { hasText: 'Быстрый вход прямо в мир поддерживает Minecraft 1.20+.' })
    .waitFor();
  const world = page.locator('article.manager-row', { hasText: 'Остров' });
  assert.match(await world.locator('.manager-row-main span').innerText(), /^Одиночный мир · 2\.0 КБ · изменён /);
  await world.getByRole('button', { name: '▶ Играть' }).click();

  // Two servers: one added, then renamed; the icon written by the game stays.
  const { id } = (await page.evaluate(() => window.__harness.props.instance));
  await harness.call('save_instance_server', { id, index: null, name: 'Хаб', address: 'hub.example.org' });
  await harness.call('save_instance_server', { id, index: null, name: 'Второй', address: 'two.example.org' });
  await page.evaluate(() => {
    window.__harness.props.instance.mc_version = '1.20';
  });
  assert.equal(await page.locator('p.manager-hint').count(), 0);
  // The list comes with the next load; another instance id in the page reloads all.
  await page.evaluate(() => {
    const record = window.__harness.props.instance;
    window.__harness.props.instance = { ...record, id: 'x' };
  });
  await failure(page, 'инстанс x не найден');
  await page.evaluate((realId) => {
    window.__harness.props.instance = { ...window.__harness.props.instance, id: realId };
  }, id);
  await tab(page, 'Worlds');
  const second = page.locator('article.manager-row', { hasText: 'Второй' });
  await second.waitFor();
  await second.getByRole('button', { name: '▶ Играть' }).click();
  assert.deepEqual(await events(page, 'play'), [
    { kind: 'world', value: 'Остров' },
    { kind: 'server', value: 'two.example.org' },
  ]);

  await page.locator('.manager-search input').fill('HUB.example');
  assert.deepEqual(await page.locator('article.manager-row strong').allInnerTexts(), ['Хаб']);
  assert.equal(await page.locator('.empty-state').innerText(), 'Миров пока нет. Создай мир в игре — он появится здесь.');
  await page.locator('.manager-search input').fill('');

  await second.getByTitle('Изменить').click();
  const form = page.locator('form.manager-server-form');
  assert.equal(await form.getByLabel('Адрес').inputValue(), 'two.example.org');
  await form.getByLabel('Название').fill('');
  await form.getByRole('button', { name: 'Сохранить' }).click();
  await failure(page, 'укажи название и адрес сервера');
  assert.equal(await form.count(), 1);
  // The form stays open across tabs.
  await tab(page, 'Files');
  await tab(page, 'Worlds');
  await form.getByLabel('Название').fill('Второй сервер');
  await form.getByRole('button', { name: 'Сохранить' }).click();
  await ok(page, 'Сервер сохранён.');
  assert.deepEqual(
    (await harness.call('list_instance_servers', { id })).map((s) => s.name),
    ['Хаб', 'Второй сервер'],
  );

  answers.push(true);
  await page.locator('article.manager-row', { hasText: 'Хаб' }).getByTitle('Удалить').click();
  await ok(page, 'Сервер удалён.');
  answers.push(true);
  await world.getByTitle('Удалить мир').click();
  await ok(page, 'Мир удалён: Остров');
  assert.ok(!existsSync(join(game, 'saves', 'Остров')));
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('files: browse, create on the way, rename, duplicate, delete, upload, the editor and its refusals', async () => {
  const { page, game, asked, answers } = await openInstancePage(
    {},
    {
      prepare(dir) {
        writeFileSync(join(dir, 'options.txt'), 'lang:ru_ru\n');
        writeFileSync(join(dir, 'big.txt'), Buffer.alloc(2_000_001, 0x61));
        writeFileSync(join(dir, 'exact.txt'), Buffer.alloc(2_000_000, 0x61));
        writeFileSync(join(dir, 'blob.bin'), Buffer.from([1, 0, 2]));
      },
    },
  );
  await tab(page, 'Files');
  const row = (name) => page.locator('article.manager-file-row', { has: page.locator(`.manager-file-name span:text-is("${name}")`) });
  await row('options.txt').waitFor();
  assert.deepEqual(await page.locator('.manager-file-head span').allTextContents(), ['Название', 'Размер', 'Изменён', '']);

  // Into config and a new file on the way into a new folder there.
  await row('config').locator('button.manager-file-name').click();
  await page.locator('.manager-breadcrumbs button', { hasText: 'config' }).waitFor();
  answers.push('a/b.txt');
  await page.getByRole('button', { name: '＋ Файл' }).click();
  await ok(page, 'Файл создан.');
  assert.deepEqual(asked.at(-1), ['prompt', 'Название нового файла', 'новый-файл.txt']);
  assert.ok(existsSync(join(game, 'config', 'a', 'b.txt')));
  answers.push('a');
  await page.getByRole('button', { name: '＋ Папка' }).click();
  await failure(page, 'такой файл или папка уже существует');
  await row('a').locator('button.manager-file-name').click();
  await page.locator('.manager-breadcrumbs button:text-is("a")').waitFor();
  assert.deepEqual(await page.locator('.manager-breadcrumbs > *').allTextContents(), ['.minecraft', '›', 'config', '›', 'a']);

  // A folder removed behind the page's back: the error, the old listing stays.
  rmSync(join(game, 'config', 'a'), { recursive: true });
  await page.getByTitle('Обновить').click();
  await failure(page, 'папка не найдена');
  await row('b.txt').waitFor();
  await page.locator('.manager-breadcrumbs button', { hasText: '.minecraft' }).click();
  await row('options.txt').waitFor();

  // Rename: the same name sends nothing, a slash is refused, a new one is taken.
  answers.push('options.txt');
  await row('options.txt').getByTitle('Переименовать').click();
  answers.push('x/y');
  await row('options.txt').getByTitle('Переименовать').click();
  await failure(page, 'некорректное имя файла');
  answers.push(' opts.txt ');
  await row('options.txt').getByTitle('Переименовать').click();
  await ok(page, 'Переименовано.');
  await row('opts.txt').getByTitle('Дублировать').click();
  await ok(page, 'Копия создана.');
  await row('opts.txt').getByTitle('Дублировать').click();
  await row('opts copy 2.txt').waitFor();

  // Delete: a folder's question names everything inside.
  answers.push(true);
  await row('config').getByTitle('Удалить').click();
  await ok(page, 'Удалено: config');
  assert.deepEqual(asked.at(-1), ['confirm', 'Удалить «config» и всё внутри?', '']);
  answers.push(true);
  await row('opts copy.txt').getByTitle('Удалить').click();
  assert.deepEqual(asked.at(-1), ['confirm', 'Удалить «opts copy.txt»?', '']);
  await ok(page, 'Удалено: opts copy.txt');

  // Upload next to a file of the same name.
  await page.locator('input.manager-hidden-input').setInputFiles([
    { name: 'opts.txt', mimeType: 'text/plain', buffer: Buffer.from('uploaded') },
  ]);
  await ok(page, 'Загружено файлов: 1');
  assert.equal(readFileSync(join(game, 'opts (2).txt'), 'utf8'), 'uploaded');

  // The editor: open, edit, save, the text as stored; the refusals of the service.
  await row('opts.txt').locator('button.manager-file-name').click();
  const editor = page.locator('section.manager-editor');
  await editor.locator('h2', { hasText: 'opts.txt' }).waitFor();
  assert.equal(await editor.locator('textarea').inputValue(), 'lang:ru_ru\n');
  await editor.locator('textarea').fill('lang:en_us\n');
  await editor.getByRole('button', { name: 'Сохранить файл' }).click();
  await ok(page, 'Файл сохранён.');
  assert.equal(readFileSync(join(game, 'opts.txt'), 'utf8'), 'lang:en_us\n');
  assert.equal(await editor.count(), 1);
  await editor.getByRole('button', { name: 'Закрыть' }).click();
  assert.equal(await editor.count(), 0);
  await row('big.txt').locator('button.manager-file-name').click();
  await failure(page, 'файл слишком большой для встроенного редактора');
  assert.equal(await editor.count(), 0);
  await row('blob.bin').locator('button.manager-file-name').click();
  await failure(page, 'это бинарный файл, его нельзя редактировать как текст');
  await row('exact.txt').locator('button.manager-file-name').click();
  await editor.waitFor();
  await page.locator('div.manager-modal-backdrop').click({ position: { x: 5, y: 5 } });
  assert.equal(await editor.count(), 0);

  await page.locator('.manager-search input').fill('zzz');
  await page.locator('.empty-state', { hasText: 'В этой папке пока пусто.' }).waitFor();
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

