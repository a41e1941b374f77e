// The developer view against the real test host: no account secret in the page, the
// clipboard or the downloaded file; the settings import and what it refuses; the
// resets; the test events; the log filter; the re-read from disk.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';

const ACCESS = 'tok-SEEDED-ACCESS-7f3a';
const REFRESH = 'ref-SEEDED-REFRESH-91c2';
const CSS = '.card{color:red}';

let harness;
before(async () => {
  harness = await startViewHarness();
  await harness.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.url });
});
after(async () => {
  await harness?.close();
});
afterEach(() => harness.closePages());

const settingsFile = () => harness.settingsFile();
const config = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__harness.appState.config)));
const okText = (page, text) => page.locator('p.ok-text', { hasText: text });
const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());

// Two accounts with secrets, a custom CSS, developer mode on, saved through the real command.
async function seed() {
  const { config: current } = await harness.call('get_bootstrap');
  const accounts = [
    { type: 'kivoaccount', username: 'Kivo', uuid: 'u-1', token: ACCESS, refresh_token: REFRESH, is_admin: false },
    { type: 'offline', username: 'Steve', uuid: 'u-2', token: '0', refresh_token: '', is_admin: false },
  ];
  const seeded = { ...current, accounts, selected_account: 1, developer_mode: true, custom_css: CSS };
  Object.assign(seeded, { last_version: '1.20.1', last_loader: 'fabric' });
  await harness.call('save_config', { config: seeded });
}

async function importText(page, text) {
  await page.getByLabel('Импорт JSON').fill(text);
  await page.getByRole('button', { name: 'Импортировать конфиг' }).click();
}

test('no token or refresh token in the page, the clipboard or the downloaded file', async () => {
  await seed();
  const page = await harness.openView('TabDeveloper');
  const leaks = (text) => [ACCESS, REFRESH].filter((secret) => text.includes(secret));
  const pageText = () => page.evaluate(() => document.documentElement.outerHTML + document.body.innerText);

  assert.deepEqual(leaks(await pageText()), []);
  await page.getByRole('button', { name: 'Показать диагностику' }).click();
  assert.match(await page.locator('pre.json-panel').innerText(), /"userAgent"/);
  assert.deepEqual(leaks(await pageText()), []);

  for (const [button, label] of [
    ['Копировать конфиг', 'Конфиг'],
    ['Копировать диагностику', 'Диагностика'],
    ['Копировать', 'Лог'],
  ]) {
    await page.getByRole('button', { name: button, exact: true }).click();
    await okText(page, `${label} скопировано.`).waitFor();
    assert.deepEqual(leaks(await clipboard(page)), [], button);
  }

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Скачать конфиг JSON' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'rezedarozada-config-sanitized.json');
  const file = readFileSync(await download.path(), 'utf8');
  assert.deepEqual(leaks(file), []);
  await okText(page, 'Экспорт конфига без токенов запущен.').waitFor();

  // The masked copy keeps every other key: "***" for a secret, empty stays empty.
  const exported = JSON.parse(file);
  assert.deepEqual(exported.accounts, [
    { type: 'kivoaccount', username: 'Kivo', uuid: 'u-1', token: '***', refresh_token: '***', is_admin: false },
    { type: 'offline', username: 'Steve', uuid: 'u-2', token: '***', refresh_token: '', is_admin: false },
  ]);
  assert.equal(exported.custom_css, `/* custom CSS: ${CSS.length} символов */`);
  assert.deepEqual(Object.keys(exported).sort(), Object.keys(await config(page)).sort());
  assert.equal(JSON.stringify(JSON.parse(await clipboard(page) || '{}')).includes(ACCESS), false);

  // Importing that very file leaves the accounts, their secrets and the custom CSS alone.
  await importText(page, file);
  await okText(page, 'Конфиг импортирован. Аккаунты и токены не перезаписывались.').waitFor();
  const after = (await harness.call('get_bootstrap')).config;
  assert.equal(after.accounts[0].token, ACCESS);
  assert.equal(after.accounts[0].refresh_token, REFRESH);
  assert.equal(after.selected_account, 1);
  assert.equal(after.custom_css, CSS);
  assert.deepEqual(leaks(await pageText()), []);
  assert.deepEqual(harness.pageErrors, []);
});

test('the import takes only known settings of the right kind, never programs to start', async () => {
  await seed();
  const page = await harness.openView('TabDeveloper');
  const before = await config(page);
  const fileBefore = settingsFile();
  const failed = (reason) => `Импорт не удался: ${reason}`;
  // text, what the error line says (none for a success), the keys the store must then hold
  const cases = [
    ['{', /^Импорт не удался: .+/, {}],
    ['null', failed('ожидается объект JSON с настройками'), {}],
    ['42', failed('ожидается объект JSON с настройками'), {}],
    ['"theme"', failed('ожидается объект JSON с настройками'), {}],
    ['true', failed('ожидается объект JSON с настройками'), {}],
    ['[{"theme": "forest"}]', failed('ожидается объект JSON с настройками'), {}],
    ['{"theme": "forest", "ram": "4096"}', failed('ключ «ram»: ожидается число'), {}],
    ['{"theme": "forest", "console": 1}', failed('ключ «console»: ожидается логическое значение'), {}],
    ['{"custom_name": null}', failed('ключ «custom_name»: ожидается текст'), {}],
    [
      '{"__proto__": {"polluted": 1}, "constructor": {"prototype": {"polluted": 2}}, "prototype": 3, "not_a_setting": 4, "theme": "forest"}',
      null,
      { theme: 'forest' },
    ],
    [
      '{"java_path": "/tmp/evil", "java_args": "-javaagent:/tmp/x.jar", "wrapper": "sh -c", "accounts": [], "selected_account": 0, "developer_mode": false, "accent": "#111111"}',
      null,
      { accent: '#111111', developer_mode: true, java_path: before.java_path, java_args: before.java_args, wrapper: before.wrapper },
    ],
  ];
  for (const [text, error, expected] of cases) {
    await importText(page, text);
    if (error) {
      const line = page.locator('p.error-text');
      await line.waitFor();
      if (error instanceof RegExp) assert.match(await line.innerText(), error, text);
      else assert.equal(await line.innerText(), error, text);
      assert.deepEqual(await config(page), before, `${text} changes nothing`);
      assert.deepEqual(settingsFile(), fileBefore, `${text} writes nothing`);
    } else {
      await okText(page, 'Конфиг импортирован.').waitFor();
      assert.equal(await page.locator('p.error-text').count(), 0, text);
      const now = await config(page);
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(now[key], value, `${text}: ${key}`);
      assert.deepEqual(now.accounts, before.accounts);
      assert.equal(now.selected_account, before.selected_account);
      assert.deepEqual(Object.keys(now).sort(), Object.keys(before).sort(), 'no key is added');
      const saved = settingsFile();
      assert.equal(saved.java_path, fileBefore.java_path);
      assert.equal(saved.java_args, fileBefore.java_args);
      assert.equal(saved.wrapper, fileBefore.wrapper);
    }
    await page.getByLabel('Импорт JSON').fill('');
  }
  assert.equal(await page.evaluate(() => ({}).polluted ?? Object.prototype.polluted ?? null), null);
  assert.equal(await page.getByRole('button', { name: 'Импортировать конфиг' }).isDisabled(), true);
  await page.getByLabel('Импорт JSON').fill('  \n ');
  assert.equal(await page.getByRole('button', { name: 'Импортировать конфиг' }).isDisabled(), true);
  assert.deepEqual(harness.pageErrors, []);
});

test('the resets keep the accounts, the selections and developer mode', async () => {
  await seed();
  const { config: current } = await harness.call('get_bootstrap');
  await harness.call('save_config', {
    config: { ...current, ram: 2048, java_auto: false, java_path: '/opt/java', mirror: 'ru', theme: 'ocean', accent: '#0ea5e9' },
  });
  const page = await harness.openView('TabDeveloper');

  await page.getByRole('button', { name: 'Сбросить кастомизацию' }).click();
  await okText(page, 'Кастомизация сброшена, режим разработчика оставлен включённым.').waitFor();
  let saved = settingsFile();
  assert.equal(saved.theme, 'davuv');
  assert.equal(saved.accent, '#1bd96a');
  assert.equal(saved.custom_css, '');
  assert.equal(saved.developer_mode, true);
  assert.equal(saved.ram, 2048, 'the game settings stay');
  assert.equal(saved.java_path, '/opt/java');

  await page.getByRole('button', { name: 'Сбросить все настройки' }).click();
  await okText(page, 'Настройки сброшены. Аккаунты, выбранная версия и режим разработчика сохранены.').waitFor();
  saved = settingsFile();
  const expected = { ram: 4096, java_auto: true, java_path: '', java_args: '', optimized: true, console: false };
  Object.assign(expected, { wrapper: '', resolution_w: 925, resolution_h: 350, mirror: 'eu', gpu: 'default' });
  Object.assign(expected, { developer_mode: true, selected_account: 1, last_version: '1.20.1', last_loader: 'fabric' });
  for (const [key, value] of Object.entries(expected)) assert.deepEqual(saved[key], value, key);
  assert.deepEqual(
    saved.accounts.map((a) => a.username),
    ['Kivo', 'Steve'],
  );
  assert.equal((await harness.call('get_bootstrap')).config.accounts[0].token, ACCESS);
  assert.deepEqual(harness.pageErrors, []);
});

test('test events, the log filter, the statistics and the re-read from disk', async () => {
  await seed();
  const page = await harness.openView('TabDeveloper');
  await page.evaluate(() => {
    const state = window.__harness.appState;
    state.logs.splice(0, state.logs.length, 'Java found', 'ERROR: natives missing', 'done');
    state.ramMb = 8000;
  });
  const stat = (label) => page.locator('.stat-card', { hasText: label }).locator('strong').innerText();
  assert.equal(await stat('RAM системы'), '8 ГБ');
  assert.equal(await stat('Выбрано'), '1.20.1 · fabric');
  assert.equal(await stat('Аккаунтов'), '2');
  assert.equal(await stat('Состояние'), 'idle');
  assert.equal(await stat('Версия лаунчера'), '1.0.1');

  const filter = page.getByLabel('Фильтр лога');
  for (const typed of ['error', ' ERROR ']) {
    await filter.fill(typed);
    assert.equal(await page.locator('.log-head .count-pill').innerText(), '1 / 3');
    assert.equal(await page.locator('pre.log-panel:not(.json-panel)').innerText(), 'ERROR: natives missing');
  }
  await filter.fill('nothing like it');
  assert.equal(await page.locator('pre.log-panel:not(.json-panel)').innerText(), 'Лог пуст или фильтр ничего не нашёл.');
  await filter.fill('');

  await page.getByRole('button', { name: 'Тестовая запись в лог' }).click();
  await okText(page, 'Тестовая запись добавлена в лог.').waitFor();
  const logs = await page.evaluate(() => [...window.__harness.appState.logs]);
  assert.equal(logs.length, 4);
  assert.match(logs[3], /^\[dev\] тестовая запись \S/);

  await page.getByRole('button', { name: 'Тест прогресса' }).click();
  await okText(page, 'Тестовый прогресс установлен в нижней строке.').waitFor();
  assert.deepEqual(await page.evaluate(() => ({ ...window.__harness.appState.progress })), {
    value: 50,
    maximum: 100,
    status: 'dev: тест прогресса',
  });

  await page.evaluate(() => (window.__harness.appState.error = 'Игра упала'));
  await page.getByRole('button', { name: 'Сбросить статус' }).click();
  await okText(page, 'Статус и ошибка сброшены.').waitFor();
  assert.deepEqual(await page.evaluate(() => ({ ...window.__harness.appState.progress })), {
    value: -1,
    maximum: -1,
    status: 'готов',
  });
  assert.equal(await page.evaluate(() => window.__harness.appState.error), '');

  await page.getByRole('button', { name: 'Очистить' }).click();
  await okText(page, 'Лог очищен.').waitFor();
  assert.equal(await page.locator('.log-head .count-pill').innerText(), '0 / 0');

  // The switches and the CSS are saved by the dev save; the re-read brings the file back.
  await page.getByLabel('Подробные dev-логи').check();
  await page.getByRole('textbox', { name: 'Custom CSS' }).fill('.x{}');
  await page.getByRole('button', { name: 'Сохранить dev-настройки' }).click();
  await okText(page, 'Настройки разработчика сохранены.').waitFor();
  assert.equal(settingsFile().dev_verbose_logs, true);
  assert.equal(settingsFile().custom_css, '.x{}');
  await page.getByRole('textbox', { name: 'Custom CSS' }).fill('unsaved');
  await page.getByRole('button', { name: 'Перечитать конфиг с диска' }).click();
  await okText(page, 'Конфиг и состояние перечитаны с диска.').waitFor();
  assert.equal((await config(page)).custom_css, '.x{}');

  await page.getByRole('button', { name: 'Logs' }).click();
  await harness.waitForOutput(`opened ${join(harness.home, '.rezedarozada', 'logs')}`);
  assert.deepEqual(harness.pageErrors, []);
});

test('no view of the whole page shows a token or a refresh token', async () => {
  await seed();
  const page = await harness.openPage();
  const shown = () =>
    page.evaluate(
      () =>
        document.documentElement.outerHTML +
        document.body.innerText +
        [...document.querySelectorAll('input, textarea, select')].map((field) => field.value).join('\n'),
    );
  for (const label of ['Главная', 'Каталог', 'Аккаунты', 'Разработчик', 'Настройки', 'О лаунчере']) {
    await page.locator('.sidebar').getByRole('button', { name: label, exact: true }).first().click();
    await page.locator('.titlebar-breadcrumb', { hasText: label }).waitFor();
    const text = await shown();
    assert.deepEqual([ACCESS, REFRESH].filter((secret) => text.includes(secret)), [], label);
  }
  assert.deepEqual(harness.pageErrors, []);
});
