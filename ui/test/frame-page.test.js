// The window frame of the whole page (App) in Chromium against the real test host: the
// title bar's window operations, the sidebar and its views, the footer, the right bar,
// the appearance engine and the user's own style sheet.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { layoutClasses } from '../src/appearance/engine.js';
import { startViewHarness } from './support/harness.js';

let harness;
before(async () => {
  harness = await startViewHarness();
});
after(async () => {
  await harness?.close();
});

const DEADLINE_MS = 10000;

// Runs fn in the page with the store: fn(appState, arg).
function store(page, fn, arg) {
  return page.evaluate(
    ([source, value]) => {
      const state = document.getElementById('app').__vue_app__.config.globalProperties.$appState;
      // eslint-disable-next-line no-new-func
      return new Function('state', 'arg', `return (${source})(state, arg);`)(state, value);
    },
    [fn.toString(), arg],
  );
}

const setConfig = (page, changes) =>
  store(page, (state, values) => Object.assign(state.config, values), changes);

const computed = (page, selector, property) =>
  page.locator(selector).first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);

const rootProperty = (page, name) =>
  page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

// Polls until fn() no longer throws, or fails with its last error at the deadline.
async function eventually(fn) {
  const end = Date.now() + DEADLINE_MS;
  for (;;) {
    try {
      return await fn();
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((done) => setTimeout(done, 50));
    }
  }
}

const windowOps = () => harness.output.filter((line) => line.startsWith('window ')).map((line) => line.slice(7));

// Waits until `count` more window operations arrived since `from` and returns them.
async function opsSince(from, count) {
  return eventually(() => {
    const ops = windowOps().slice(from);
    assert.ok(ops.length >= count, `expected ${count} window operations, got ${JSON.stringify(ops)}`);
    return ops;
  });
}

const breadcrumb = (page) => page.locator('.titlebar-breadcrumb').innerText();
const navLabels = (page) =>
  page.locator('.sidebar .nav-btn').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label')));

test('title-bar controls call the window operations once per click', async () => {
  const page = await harness.openPage();
  const start = windowOps().length;

  await page.getByRole('button', { name: 'Развернуть' }).click();
  assert.deepEqual(await opsSince(start, 1), ['toggle_maximize']);
  // The test host toggles the state it reports: the button follows it.
  await page.getByRole('button', { name: 'Восстановить' }).click();
  // Each click is its own request: the next one only after this one reached the host,
  // so that a loaded machine cannot swap their order.
  await opsSince(start, 2);
  await page.getByRole('button', { name: 'Свернуть' }).click();
  assert.deepEqual(await opsSince(start, 3), ['toggle_maximize', 'toggle_maximize', 'minimize']);
  await page.getByRole('button', { name: 'Развернуть' }).waitFor();

  // A double click on a control is two clicks there and never reaches the title bar.
  await page.getByRole('button', { name: 'Свернуть' }).dblclick();
  assert.deepEqual((await opsSince(start, 5)).slice(3), ['minimize', 'minimize']);

  // A double click on the title bar: the first press starts a drag, the double click
  // toggles once.
  await page.locator('.titlebar-name').dblclick();
  assert.deepEqual((await opsSince(start, 7)).slice(5).sort(), ['start_dragging', 'toggle_maximize']);
  await page.getByRole('button', { name: 'Восстановить' }).waitFor();
  await page.getByRole('button', { name: 'Восстановить' }).click();
  await opsSince(start, 8);

  // Closing asks first when the setting says so; declining keeps the window.
  await setConfig(page, { dev_confirm_close: true });
  const questions = [];
  page.once('dialog', (dialog) => {
    questions.push(dialog.message());
    dialog.dismiss();
  });
  await page.getByRole('button', { name: 'Закрыть' }).click();
  await page.getByRole('button', { name: 'Свернуть' }).click();
  assert.deepEqual((await opsSince(start, 9)).slice(8), ['minimize']);
  page.once('dialog', (dialog) => dialog.accept());
  await page.getByRole('button', { name: 'Закрыть' }).click();
  assert.deepEqual((await opsSince(start, 10)).slice(9), ['close']);
  assert.deepEqual(questions, ['Закрыть kivo launcher?']);

  await setConfig(page, { dev_confirm_close: false });
  await page.getByRole('button', { name: 'Закрыть' }).click();
  assert.deepEqual((await opsSince(start, 11)).slice(10), ['close']);
  assert.equal(windowOps().length, start + 11);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('the developer entry and badge appear only in developer mode', async () => {
  const page = await harness.openPage();
  const plain = ['Главная', 'Каталог', 'Аккаунты', 'Создать инстанс', 'Настройки', 'О лаунчере', 'Аккаунты'];
  assert.deepEqual(await navLabels(page), plain);
  assert.equal(await page.locator('.dev-badge').count(), 0);

  await setConfig(page, { developer_mode: true });
  await page.getByRole('button', { name: 'Разработчик' }).click();
  assert.deepEqual(await navLabels(page), [...plain.slice(0, 3), 'Разработчик', ...plain.slice(3)]);
  assert.equal(await page.locator('.dev-badge').innerText(), 'DEV');
  assert.equal(await breadcrumb(page), '› Разработчик');
  assert.equal(await page.locator('main.main h2').first().innerText(), 'Панель разработчика');

  // Developer mode switched off on its own view: the settings view takes its place.
  await setConfig(page, { developer_mode: false });
  await page.locator('.titlebar-breadcrumb', { hasText: 'Настройки' }).waitFor();
  assert.deepEqual(await navLabels(page), plain);
  assert.equal(await page.locator('.dev-badge').count(), 0);
  assert.equal(await page.locator('.nav-btn.active').getAttribute('aria-label'), 'Настройки');
  await page.close();

  // A saved developer mode shows the entry from the start.
  const { config } = await harness.call('get_bootstrap');
  await harness.call('save_config', { config: { ...config, developer_mode: true } });
  const again = await harness.openPage();
  assert.ok((await navLabels(again)).includes('Разработчик'));
  await harness.call('save_config', { config });
  await again.close();
});

test('navigation: each entry shows its view in a new main area; create and requested views', async () => {
  const page = await harness.openPage();
  const cases = [
    ['Каталог', '› Каталог', 'Моды и контент'],
    ['Аккаунты', '› Аккаунты', 'Аккаунты'],
    ['Настройки', '› Настройки', 'Размер меню'],
    ['О лаунчере', '› О лаунчере', 'Проверка версии'],
    ['Главная', '› Главная', 'Продолжить играть'],
  ];
  for (const [label, crumb, heading] of cases) {
    await page.evaluate(() => {
      document.querySelector('main.main').dataset.old = 'yes';
    });
    await page.locator('.sidebar').getByRole('button', { name: label, exact: true }).first().click();
    await page.locator('main.main:not([data-old])').waitFor();
    assert.equal(await breadcrumb(page), crumb);
    assert.equal(await page.locator('main.main h2').first().innerText(), heading);
    assert.equal(await page.locator('.nav-btn.active').getAttribute('aria-label'), label);
    assert.equal(await page.locator('main.main').evaluate((m) => m.classList.contains('main-play')), label === 'Главная');
  }

  // The account card opens the accounts view; the create button asks the play view.
  await page.locator('.nav-btn.account-nav').click();
  assert.equal(await breadcrumb(page), '› Аккаунты');
  await page.getByRole('button', { name: 'Создать инстанс' }).click();
  assert.equal(await breadcrumb(page), '› Главная');
  await page.locator('main.main section.sorva-create').waitFor();
  assert.equal(await store(page, (state) => state.showCreateInstance), false);

  // A view asks for another one through the store.
  await store(page, (state) => {
    state.requestedTab = 'mods';
  });
  await page.locator('.titlebar-breadcrumb', { hasText: 'Каталог' }).waitFor();
  assert.equal(await store(page, (state) => state.requestedTab), '');

  // The instance page's name in the breadcrumb; leaving the play view closes the page.
  await page.getByRole('button', { name: 'Главная' }).click();
  await store(page, (state) => {
    state.instancePageOpen = true;
  });
  await page.locator('.titlebar-breadcrumb', { hasText: 'Основной' }).waitFor();
  await page.getByRole('button', { name: 'О лаунчере' }).click();
  assert.equal(await store(page, (state) => state.instancePageOpen), false);
  assert.equal(await breadcrumb(page), '› О лаунчере');
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('footer: status text, bar and percentage from the progress', async () => {
  const page = await harness.openPage();
  const progress = (value) =>
    store(page, (state, p) => {
      state.progress = p;
    }, value);
  const cases = [
    [{ value: 3, maximum: 4, status: 'загрузка ассетов' }, 'загрузка ассетов', '75%', '75%'],
    [{ value: 5, maximum: 4, status: 'готовим Java' }, 'готовим Java', '100%', '100%'],
    [{ value: 1, maximum: 8, status: '' }, 'готов', '13%', '13%'],
    [{ value: 0, maximum: 0, status: 'без меры' }, 'без меры', '0%', null],
    [{ value: -1, maximum: -1, status: '' }, 'готов', '0%', null],
  ];
  for (const [payload, status, width, percent] of cases) {
    await progress(payload);
    await page.locator('footer.footer .status', { hasText: status }).waitFor();
    assert.equal(await page.locator('footer .progress-bar > div').evaluate((bar) => bar.style.width), width);
    const shown = page.locator('footer .progress-percent');
    assert.equal(percent === null ? await shown.count() : await shown.innerText(), percent ?? 0, JSON.stringify(payload));
  }

  await store(page, (state) => {
    state.busy = true;
  });
  await page.locator('footer .status-dot.busy').waitFor();
  assert.equal(await computed(page, 'footer .status-dot', 'animation-name'), 'pulse');
  await setConfig(page, { show_footer: false });
  await page.locator('footer.footer').waitFor({ state: 'detached' });
  await setConfig(page, { show_footer: true });
  await page.locator('footer.footer').waitFor();
  await page.close();
});

test('right bar: hidden at 1240 px and below, its account, instance and launch', async () => {
  const page = await harness.openPage();
  const rightbar = page.locator('aside.app-rightbar');
  for (const [width, visible] of [
    [1180, false],
    [1240, false],
    [1241, true],
    [1320, true],
  ]) {
    await page.setViewportSize({ width, height: 860 });
    await eventually(async () => assert.equal(await rightbar.isVisible(), visible, `${width}px`));
  }
  assert.deepEqual(await rightbar.locator('h3').allInnerTexts(), ['Играть как', 'Выбранный инстанс', 'Статус']);
  assert.equal(await rightbar.locator('.rightbar-account-meta').innerText(), 'Гость\nаккаунт не выбран');
  assert.equal(await rightbar.locator('.rightbar-account .avatar').innerText(), '?');
  const instance = rightbar.locator('.rightbar-instance');
  assert.equal(await instance.locator('strong').innerText(), 'Основной');
  assert.equal(await instance.locator('.custom-emoji').evaluate((icon) => icon.getBoundingClientRect().width), 64);
  assert.deepEqual(await instance.locator(':scope > span:not(.custom-emoji)').allInnerTexts(), [
    'vanilla',
    'Последний запуск: ещё не запускался',
    'Время игры: 0 мин',
  ]);
  // The first instance of a new home names no game version: nothing to launch.
  assert.equal(await rightbar.locator('.rightbar-launch').isDisabled(), true);
  assert.equal(await rightbar.locator('.rightbar-status p').first().innerText(), 'готов');
  // (a flex row, like the status line above it)
  assert.equal(
    await rightbar.locator('.rightbar-status .rightbar-muted').evaluate((p) => p.textContent.trim()),
    '1 инстансов · 0 версий · v1.0.1',
  );
  await page.close();

  // An account and a playable instance, made by the real commands.
  await harness.call('add_offline_account', { username: 'steve' });
  const made = await harness.call('create_instance', {
    request: { name: 'Фабрика', mc_version: '1.21.1', loader: 'fabric', icon: 'diamond' },
  });
  await harness.call('select_instance', { id: made.id });
  const ready = await harness.openPage();
  await ready.setViewportSize({ width: 1320, height: 860 });
  const bar = ready.locator('aside.app-rightbar');
  assert.equal(await bar.locator('.rightbar-account-meta').innerText(), 'steve\noffline');
  assert.equal(await bar.locator('.rightbar-account .avatar').innerText(), 'S');
  assert.equal(await bar.locator('.rightbar-instance strong').innerText(), 'Фабрика');
  assert.equal(await bar.locator('.rightbar-instance > span:not(.custom-emoji)').first().innerText(), 'fabric 1.21.1');
  assert.equal(await bar.locator('.rightbar-instance stop').first().getAttribute('stop-color'), '#cffafe');
  // The launch goes to the real command; its outcome lands in the store, not here.
  const launch = bar.locator('.rightbar-launch');
  assert.equal(await launch.innerText(), '▶ Играть');
  await launch.click();
  await eventually(async () => assert.notEqual(await store(ready, (state) => state.error), ''));
  assert.equal(await store(ready, (state) => state.busy), false);
  assert.equal(await launch.isDisabled(), false);
  await store(ready, (state) => {
    state.busy = true;
  });
  assert.equal(await launch.innerText(), '▶ Запуск...');
  assert.equal(await launch.isDisabled(), true);

  // Without the account card there is neither the right bar nor the rail's account.
  await setConfig(ready, { show_account_card: false });
  await bar.waitFor({ state: 'detached' });
  assert.equal(await ready.locator('.nav-btn.account-nav').count(), 0);
  await ready.close();
});

test('menu size scales the rail and ui_scale the main area, by computed style', async () => {
  const page = await harness.openPage();
  // Lengths in CSS px, to the 1/64 px that layout works in.
  const px = async (selector, property) => Math.round(parseFloat(await computed(page, selector, property)) * 10) / 10;
  const rail = async () => [
    await px('.sidebar', 'width'),
    await px('.nav-btn', 'width'),
    await px('.nav-btn svg', 'width'),
    await px('.account-nav .avatar', 'width'),
    await px('.account-nav .avatar', 'font-size'),
  ];
  const cases = [
    [100, [64, 48, 24, 32, 14]],
    [150, [96, 72, 36, 48, 21]],
    [200, [128, 96, 48, 64, 28]],
    [10, [6.4, 4.8, 2.4, 3.2, 1.4]],
    [5, [6.4, 4.8, 2.4, 3.2, 1.4]],
    [250, [128, 96, 48, 64, 28]],
    [0, [64, 48, 24, 32, 14]],
    ['много', [64, 48, 24, 32, 14]],
  ];
  for (const [menu_size, expected] of cases) {
    await setConfig(page, { menu_size });
    await eventually(async () => assert.deepEqual(await rail(), expected, String(menu_size)));
    assert.equal(await page.locator('.layout').evaluate((el) => el.style.getPropertyValue('--menu-scale')), String(expected[0] / 64));
  }
  // At 10 % the rail's buttons do not fit in height: it scrolls instead of overflowing.
  assert.equal(await computed(page, '.sidebar', 'overflow-y'), 'auto');
  await setConfig(page, { menu_size: 100 });

  const frame = async () => ({
    zoom: await computed(page, 'main.main', 'zoom'),
    titlebar: await computed(page, '.titlebar', 'height'),
    sidebar: await computed(page, '.sidebar', 'width'),
    cardInset: await page.evaluate(() => {
      const main = document.querySelector('main.main').getBoundingClientRect();
      const card = document.querySelector('main.main .modrinth-home > section').getBoundingClientRect();
      return Math.round(card.top - main.top);
    }),
  });
  const before = await frame();
  await setConfig(page, { ui_scale: 150 });
  await eventually(async () => assert.equal((await frame()).zoom, '1.5'));
  const scaled = await frame();
  assert.deepEqual({ ...scaled, cardInset: undefined, zoom: undefined }, { ...before, cardInset: undefined, zoom: undefined });
  // The library's own 24px padding grows with the main area.
  assert.equal(scaled.cardInset, Math.round(before.cardInset * 1.5));
  await page.close();
});

test('the appearance engine follows the settings record live', async () => {
  const page = await harness.openPage();
  const root = async () => ({
    accent: await rootProperty(page, '--accent'),
    onAccent: await rootProperty(page, '--on-accent'),
    theme: await page.evaluate(() => document.documentElement.dataset.theme),
    animations: await page.evaluate(() => document.documentElement.dataset.animations),
    scheme: await page.evaluate(() => document.documentElement.style.colorScheme),
  });
  // A first start: the native defaults' old palette became the page's green one.
  assert.deepEqual(await root(), { accent: '#1bd96a', onAccent: '#06130b', theme: 'davuv', animations: 'on', scheme: 'dark' });
  assert.equal(await computed(page, '.nav-btn.active', 'color'), 'rgb(27, 217, 106)');
  const layoutClasses = () => page.locator('.layout').evaluate((el) => [...el.classList]);
  assert.deepEqual(await layoutClasses(), ['layout', 'headings-normal', 'headings-filled']);

  await setConfig(page, { accent: '#3050a0', theme: 'light', animations_enabled: false, sidebar_position: 'right', card_style: 'glass' });
  await eventually(async () =>
    assert.deepEqual(await root(), { accent: '#3050a0', onAccent: '#ffffff', theme: 'light', animations: 'off', scheme: 'light' }),
  );
  await eventually(async () => assert.equal(await computed(page, '.nav-btn.active', 'color'), 'rgb(48, 80, 160)'));
  assert.deepEqual(await layoutClasses(), ['layout', 'sidebar-right', 'headings-normal', 'headings-filled', 'card-glass']);
  const railRight = await page.evaluate(
    () => document.querySelector('.sidebar').getBoundingClientRect().left > document.querySelector('main.main').getBoundingClientRect().left,
  );
  assert.equal(railRight, true);
  assert.equal(await computed(page, 'main.main', 'border-top-right-radius'), '20px');

  await setConfig(page, { background_mode: 'image', background_image: 'HTTPS://example.com/a.png' });
  await eventually(async () => assert.equal(await rootProperty(page, '--custom-bg-image'), 'url("HTTPS://example.com/a.png")'));
  await setConfig(page, { background_image: 'https://example.com/a.png") , url("https://evil' });
  await eventually(async () => assert.equal(await rootProperty(page, '--custom-bg-image'), 'none'));

  // A record replaced whole (as the account views do) is written again from scratch.
  await store(page, (state) => {
    state.config = { ...state.config, accent: '#ffffff', theme: 'ocean' };
  });
  await eventually(async () => assert.equal((await root()).theme, 'ocean'));
  assert.equal(await rootProperty(page, '--accent-rgb'), '255,255,255');
  assert.equal(await rootProperty(page, '--on-accent'), '#06130b');
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('custom CSS: text in its own element, on and off without a reload, no script runs from it', async () => {
  const page = await harness.openPage();
  await page.evaluate(() => {
    window.__samePage = true;
  });
  const hostile =
    '.titlebar { background: rgb(1, 2, 3) !important }\n' +
    '</style><script>window.__ran = "script"</script><img src="x" onerror="window.__ran = \'img\'">' +
    '<style>';
  const element = () =>
    page.evaluate(() => {
      const el = document.getElementById('kivo-custom-css');
      return el && { text: el.textContent, children: el.childElementCount, last: el === document.head.lastElementChild };
    });
  const titlebar = () => computed(page, '.titlebar', 'background-color');
  const normal = await titlebar();

  await setConfig(page, { custom_css: hostile, custom_css_enabled: true });
  assert.deepEqual(await element(), { text: '', children: 0, last: true });
  await setConfig(page, { developer_mode: true });
  await eventually(async () => assert.equal(await titlebar(), 'rgb(1, 2, 3)'));
  assert.deepEqual(await element(), { text: hostile, children: 0, last: true });
  // After the page's own sheet, so it wins at equal specificity.
  assert.equal(
    await page.evaluate(() => {
      const link = document.querySelector('link[rel=stylesheet]');
      const own = document.getElementById('kivo-custom-css');
      return Boolean(link.compareDocumentPosition(own) & Node.DOCUMENT_POSITION_FOLLOWING);
    }),
    true,
  );

  // Off with its switch, on again, off with developer mode: no reload.
  await setConfig(page, { custom_css_enabled: false });
  await eventually(async () => assert.equal(await titlebar(), normal));
  await setConfig(page, { custom_css_enabled: true });
  await eventually(async () => assert.equal(await titlebar(), 'rgb(1, 2, 3)'));
  await setConfig(page, { developer_mode: false });
  await eventually(async () => assert.equal(await titlebar(), normal));
  assert.deepEqual(await element(), { text: '', children: 0, last: true });
  await setConfig(page, { developer_mode: true });
  await eventually(async () => assert.equal(await titlebar(), 'rgb(1, 2, 3)'));

  const after = await page.evaluate(() => ({
    same: window.__samePage,
    ran: window.__ran ?? null,
    scripts: document.querySelectorAll('script:not([src])').length,
    images: document.querySelectorAll('img[src="x"]').length,
    elements: document.querySelectorAll('#kivo-custom-css').length,
  }));
  assert.deepEqual(after, { same: true, ran: null, scripts: 0, images: 0, elements: 1 });
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('custom CSS saved in the settings applies from the start', async () => {
  const { config } = await harness.call('get_bootstrap');
  const css = 'footer.footer { border-top-color: rgb(9, 8, 7) }';
  await harness.call('save_config', { config: { ...config, developer_mode: true, custom_css_enabled: true, custom_css: css } });
  const page = await harness.openPage();
  await eventually(async () => assert.equal(await computed(page, 'footer.footer', 'border-top-color'), 'rgb(9, 8, 7)'));
  await harness.call('save_config', { config });
  await page.close();
});

test('frame-rate overlay in developer mode with its switch', async () => {
  const page = await harness.openPage();
  assert.equal(await page.locator('.dev-overlay').count(), 0);
  await setConfig(page, { developer_mode: true, dev_show_fps: true });
  const overlay = page.locator('.dev-overlay');
  await eventually(async () => {
    const text = await overlay.innerText();
    const m = text.match(/^FPS (\d+) · play · v1\.0\.1 · idle$/);
    assert.ok(m && Number(m[1]) > 0, text);
  });
  await store(page, (state) => {
    state.busy = true;
  });
  await overlay.filter({ hasText: /· busy$/ }).waitFor();
  await setConfig(page, { dev_show_fps: false });
  await overlay.waitFor({ state: 'detached' });
  await page.close();
});

test('the frame uses no class that the style fixture lacks', async () => {
  const fixture = readFileSync(new URL('../harness/style.html', import.meta.url), 'utf8');
  const known = new Set([...fixture.matchAll(/class="([^"]*)"/g)].flatMap((m) => m[1].split(/\s+/)));
  const page = await harness.openPage();
  await page.setViewportSize({ width: 1320, height: 860 });
  await setConfig(page, { developer_mode: true, dev_show_fps: true });
  await store(page, (state) => {
    state.busy = true;
    state.progress = { value: 1, maximum: 2, status: 'загрузка' };
  });
  await page.locator('.dev-overlay').waitFor();
  const used = await page.evaluate(() => [...new Set([...document.querySelectorAll('[class]')].flatMap((el) => [...el.classList]))]);
  // The layout classes are the engine's (its own tests cover them); the look of most of
  // them comes with the variants of the style sheet.
  const engine = new Set(Object.keys(layoutClasses({})));
  const missing = used.filter((name) => !known.has(name) && !engine.has(name));
  assert.deepEqual(missing, []);
  await page.close();
});
