// The settings view and its appearance cards against the real test host: the memory
// choices, every launcher field saved whole into the settings file, the native side's
// refusal, the developer switch, the presets, the palette and the resets.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';

let harness;
before(async () => {
  harness = await startViewHarness();
});
after(async () => {
  await harness?.close();
});
afterEach(() => harness.closePages());

const settingsFile = () => harness.settingsFile();
const store = (page, key) => page.evaluate((k) => window.__harness.appState.config[k], key);
const okLine = (page) => page.locator('p.ok-text', { hasText: 'Настройки сохранены.' });

test('memory choices follow the installed memory, never fewer than up to 4 GB', async () => {
  const page = await harness.openView('TabSettings');
  const select = page.getByLabel('ОЗУ для игры');
  for (const [ramMb, choices, pill] of [
    [2048, ['1 ГБ', '2 ГБ', '4 ГБ'], 'Всего: 2 ГБ'],
    [12000, ['1 ГБ', '2 ГБ', '4 ГБ', '8 ГБ'], 'Всего: 12 ГБ'],
    [16384, ['1 ГБ', '2 ГБ', '4 ГБ', '8 ГБ', '16 ГБ'], 'Всего: 16 ГБ'],
    [8192, ['1 ГБ', '2 ГБ', '4 ГБ', '8 ГБ'], 'Всего: 8 ГБ'],
  ]) {
    await page.evaluate((mb) => (window.__harness.appState.ramMb = mb), ramMb);
    await page.locator('.section-head .pill', { hasText: pill }).waitFor();
    assert.deepEqual(await select.locator('option').allInnerTexts(), choices, `ramMb ${ramMb}`);
  }
  assert.deepEqual(harness.pageErrors, []);
});

test('the launcher fields reach the settings file with the save button; a refusal keeps the edits', async () => {
  const page = await harness.openView('TabSettings');
  await page.getByLabel('ОЗУ для игры').selectOption({ label: '2 ГБ' });
  await page.getByLabel('Оптимизированные GC-флаги').uncheck();
  await page.getByLabel('Отдельное окно консоли игры').check();
  // The Java path is disabled while Java is automatic, but keeps its text and is saved.
  assert.equal(await page.getByLabel('Путь к java.exe').isDisabled(), true);
  await page.getByLabel('Авто-установка Java (Adoptium)').uncheck();
  await page.getByLabel('Путь к java.exe').fill('/opt/jdk/bin/java');
  await page.getByLabel('Авто-установка Java (Adoptium)').check();
  assert.equal(await page.getByLabel('Путь к java.exe').isDisabled(), true);
  assert.equal(await page.getByLabel('Путь к java.exe').inputValue(), '/opt/jdk/bin/java');
  assert.equal(await page.getByLabel('Путь к java.exe').getAttribute('placeholder'), 'C:\\\\...\\\\bin\\\\java.exe');
  await page.getByLabel('Доп. JVM-аргументы').fill('-Xss2m');
  const width = page.getByLabel('Ширина окна');
  await width.fill('1280px');
  await width.blur();
  assert.equal(await width.inputValue(), '1280', 'the field shows the number it stored');
  assert.equal(await width.getAttribute('inputmode'), 'numeric');
  await page.getByLabel('Высота окна').fill('720');
  await page.getByLabel('Зеркало загрузок').selectOption('ru');
  await page.getByLabel('GPU (Linux)').selectOption({ label: 'Дискретный' });
  await page.getByRole('button', { name: 'Сохранить настройки' }).click();
  await okLine(page).waitFor();

  const saved = settingsFile();
  const expected = { ram: 2048, optimized: false, console: true, java_auto: true, java_path: '/opt/jdk/bin/java' };
  Object.assign(expected, { java_args: '-Xss2m', resolution_w: 1280, resolution_h: 720, mirror: 'ru', gpu: 'discrete' });
  for (const [key, value] of Object.entries(expected)) assert.deepEqual(saved[key], value, key);

  // An empty width is a text where the native side wants a whole number: its text shows,
  // nothing is written, the page keeps the user's values.
  await width.fill('');
  await page.getByLabel('ОЗУ для игры').selectOption({ label: '4 ГБ' });
  await page.getByRole('button', { name: 'Сохранить настройки' }).click();
  await page.locator('p.error-text').waitFor();
  assert.equal(await okLine(page).count(), 0);
  assert.notEqual((await page.locator('p.error-text').innerText()).trim(), '');
  assert.equal(settingsFile().ram, 2048);
  assert.equal(await store(page, 'resolution_w'), '');
  assert.equal(await store(page, 'ram'), 4096);

  // A width the native side raises is saved as typed and stored raised.
  await width.fill('300');
  await page.getByRole('button', { name: 'Сохранить настройки' }).click();
  await okLine(page).waitFor();
  assert.equal(await page.locator('p.error-text').count(), 0);
  assert.equal(settingsFile().resolution_w, 925);
  assert.equal(await store(page, 'resolution_w'), 300);
  assert.deepEqual(harness.pageErrors, []);
});

test('a memory value outside the choices is shown unchosen and saved unchanged', async () => {
  const { config } = await harness.call('get_bootstrap');
  await harness.call('save_config', { config: { ...config, ram: 6000 } });
  const page = await harness.openView('TabSettings');
  assert.equal(await page.getByLabel('ОЗУ для игры').evaluate((el) => el.selectedIndex), -1);
  await page.getByRole('button', { name: 'Сохранить настройки' }).click();
  await okLine(page).waitFor();
  assert.equal(settingsFile().ram, 6000);
});

test('the developer switch saves at once; the folder button opens the data folder', async () => {
  const page = await harness.openView('TabSettings');
  const card = page.locator('section.dev-toggle-card');
  assert.equal(await card.locator('.pill').innerText(), 'выключен');
  await card.getByRole('button', { name: 'Включить режим разработчика' }).click();
  await okLine(page).waitFor();
  assert.equal(settingsFile().developer_mode, true);
  assert.equal(await card.locator('.pill').innerText(), 'включён');
  assert.equal(await card.locator('.btn.danger').innerText(), 'Выключить режим разработчика');
  await card.locator('p.ok-text', { hasText: 'Вкладка «Разработчик» уже появилась в боковом меню.' }).waitFor();
  await card.getByRole('button', { name: 'Выключить режим разработчика' }).click();
  await card.locator('.pill', { hasText: 'выключен' }).waitFor();
  await okLine(page).waitFor();
  assert.equal(settingsFile().developer_mode, false);
  assert.equal(await card.locator('p.ok-text').count(), 0);

  // A refused save leaves the new mode in force although the file keeps the old one.
  await page.getByLabel('Ширина окна').fill('');
  await card.getByRole('button', { name: 'Включить режим разработчика' }).click();
  await page.locator('p.error-text').waitFor();
  assert.equal(await card.locator('.pill').innerText(), 'включён');
  assert.equal(await store(page, 'developer_mode'), true);
  assert.equal(settingsFile().developer_mode, false);
  assert.equal(await okLine(page).count(), 0);
  await page.getByLabel('Ширина окна').fill('1000');
  await page.getByRole('button', { name: 'Сохранить настройки' }).click();
  await okLine(page).waitFor();
  assert.equal(settingsFile().developer_mode, true);
  assert.equal(await page.locator('p.error-text').count(), 0);

  await page.getByRole('button', { name: 'Открыть папку .rezedarozada' }).click();
  await harness.waitForOutput(`opened ${join(harness.home, '.rezedarozada')}`);
  assert.equal(await okLine(page).count(), 1, 'opening the folder leaves the success line');
});

test('presets, palette edits and the reset of the look', async () => {
  const page = await harness.openView('TabSettings');
  const presets = page.locator('.preset-grid .preset-btn');
  assert.deepEqual(await presets.allInnerTexts(), [
    'Razad o riri',
    'Полночь',
    'Лес',
    'Океан',
    'Конфета',
    'Монохром',
    'Светлая',
    'Своя тема',
  ]);
  const before = await page.evaluate(() => ({ ...window.__harness.appState.config }));

  await page.getByRole('button', { name: 'Сохранить настройки' }).click();
  await okLine(page).waitFor();
  // A slider leaves the success line; a preset takes it away.
  await page.getByLabel('Скругление углов').fill('20');
  assert.equal(await store(page, 'corner_radius'), 20);
  assert.equal(await page.locator('.custom-slider', { hasText: 'Скругление углов' }).locator('strong').innerText(), '20px');
  assert.equal(await okLine(page).count(), 1);
  await presets.filter({ hasText: 'Океан' }).click();
  assert.equal(await okLine(page).count(), 0);

  const after = await page.evaluate(() => ({ ...window.__harness.appState.config }));
  assert.equal(after.theme, 'ocean');
  assert.equal(after.accent, '#0ea5e9');
  assert.equal(after.success_color, '#2dd4bf');
  for (const key of ['background_mode', 'font_family', 'card_style', 'button_style', 'menu_size', 'ram']) {
    assert.deepEqual(after[key], before[key], `${key} is not a preset's`);
  }
  assert.equal(await page.locator('.preset-btn.active').innerText(), 'Океан');
  assert.equal(await page.locator('.section-head', { hasText: 'Темы' }).locator('.pill').innerText(), 'ocean');

  // Typing a colour makes the theme the user's own, whatever the text is.
  const accent = page.getByRole('textbox', { name: 'Акцент', exact: true });
  const picker = page.locator('.color-field').filter({ has: accent }).locator('input[type="color"]');
  await accent.fill('#12');
  assert.equal(await store(page, 'accent'), '#12');
  assert.equal(await store(page, 'theme'), 'custom');
  assert.equal(await page.locator('.preset-btn.active').innerText(), 'Своя тема');
  assert.equal(await picker.inputValue(), '#000000');
  await accent.fill('#abcdef');
  assert.equal(await picker.inputValue(), '#abcdef');

  // "Своя тема" keeps the colours.
  await presets.filter({ hasText: 'Своя тема' }).click();
  assert.equal(await store(page, 'accent'), '#abcdef');
  assert.equal(await store(page, 'theme'), 'custom');

  // The image field shows only in image mode; its text stays in the record.
  assert.equal(await page.getByLabel('URL картинки фона').count(), 0);
  await page.getByLabel('Режим фона').selectOption('image');
  await page.getByLabel('URL картинки фона').fill('https://example.org/bg.png');
  await page.getByLabel('Режим фона').selectOption('gradient');
  assert.equal(await page.getByLabel('URL картинки фона').count(), 0);
  assert.equal(await store(page, 'background_image'), 'https://example.org/bg.png');

  // The texts stop at their limits.
  for (const [caption, limit] of [
    ['Название лаунчера', 40],
    ['Подпись лаунчера', 60],
    ['Заголовок на главном экране', 90],
    ['Описание на главном экране', 240],
  ]) {
    await page.getByLabel(caption).fill('');
    await page.getByLabel(caption).pressSequentially('я'.repeat(limit + 5));
    assert.equal((await page.getByLabel(caption).inputValue()).length, limit, caption);
  }

  // The reset: the page's defaults, the first preset lit, developer mode as it was.
  await page.evaluate(() => {
    const c = window.__harness.appState.config;
    Object.assign(c, { developer_mode: true, custom_css: '.card{}', custom_css_enabled: true, dev_show_fps: true });
  });
  await page.getByRole('button', { name: 'Сбросить кастомизацию' }).click();
  const reset = await page.evaluate(() => ({ ...window.__harness.appState.config }));
  assert.equal(reset.theme, 'davuv');
  assert.equal(reset.accent, '#1bd96a');
  assert.equal(reset.custom_name, 'kivo launcher');
  assert.equal(reset.custom_css, '');
  assert.equal(reset.custom_css_enabled, false);
  assert.equal(reset.dev_show_fps, false);
  assert.equal(reset.developer_mode, true);
  assert.equal(reset.background_image, '');
  assert.equal(await page.locator('.preset-btn.active').innerText(), 'Razad o riri');

  // Menu size: the slider and its reset button.
  await page.getByLabel('Размер меню').fill('150');
  assert.equal(await page.locator('.section-head', { hasText: 'Размер меню' }).locator('.pill').innerText(), '150%');
  await page.getByRole('button', { name: '100%' }).click();
  assert.equal(await store(page, 'menu_size'), 100);
  assert.deepEqual(harness.pageErrors, []);
});

test('in the whole page the look follows the editor at once', async () => {
  const { config } = await harness.call('get_bootstrap');
  await harness.call('save_config', { config: { ...config, developer_mode: false } });
  const page = await harness.openPage();
  await page.getByRole('button', { name: 'Настройки', exact: true }).click();
  const scheme = () => page.evaluate(() => document.documentElement.style.colorScheme);
  await page.locator('.preset-btn', { hasText: 'Светлая' }).click();
  await page.waitForFunction(() => document.documentElement.style.colorScheme === 'light');
  await page.locator('.preset-btn', { hasText: 'Лес' }).click();
  assert.equal(await scheme(), 'dark');
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--accent')), '#22c55e');

  // A blank name shows the product's name in the title bar; the layout switches act at once.
  await page.getByLabel('Название лаунчера').fill('Мой лаунчер');
  await page.locator('.titlebar-name', { hasText: 'Мой лаунчер' }).waitFor();
  await page.getByLabel('Название лаунчера').fill('   ');
  await page.locator('.titlebar-name', { hasText: 'kivo launcher' }).waitFor();
  await page.getByLabel('Компактный интерфейс').check();
  await page.locator('.layout.compact').waitFor();
  await page.getByLabel('Стиль карточек').selectOption('glass');
  await page.locator('.layout.card-glass').waitFor();
  await page.getByLabel('Анимации интерфейса').uncheck();
  await page.waitForFunction(() => document.documentElement.dataset.animations === 'off');
  await page.getByLabel('Нижняя строка статуса').uncheck();
  assert.equal(await page.locator('footer.footer').count(), 0);

  // Developer mode adds the rail's entry at once.
  await page.getByRole('button', { name: 'Включить режим разработчика' }).click();
  await page.getByRole('button', { name: 'Разработчик', exact: true }).waitFor();
  assert.deepEqual(harness.pageErrors, []);
});
