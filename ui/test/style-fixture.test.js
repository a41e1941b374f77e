// The style sheet on its fixture page (ui/harness/style.html), with the sheet's own
// defaults in force: the look of the frame, the cards, buttons, fields, switches, pills
// and log panels by computed style; and the fixture covers every class of the sheet.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';

let harness;
let page;
before(async () => {
  harness = await startViewHarness();
  page = await harness.openFixture();
});
after(async () => {
  await harness?.close();
});

const ACCENT = 'rgb(255, 77, 0)';
const ACCENT_2 = 'rgb(255, 122, 51)';
const TEXT = 'rgb(245, 236, 220)';
const MUTED = 'rgb(205, 182, 158)';
const DANGER = 'rgb(255, 90, 60)';
const ON_ACCENT = 'rgb(255, 247, 234)';
const text = (alpha) => `rgba(245, 236, 220, ${alpha})`;
const panel = (alpha) => (alpha === 1 ? 'rgb(32, 21, 17)' : `rgba(32, 21, 17, ${alpha})`);

// Reads computed properties of the first element a selector finds ("::after" at the end
// reads that pseudo-element); waits until they hold, so transitions may finish.
async function expectStyles(selector, expected) {
  const [element, pseudo] = selector.split(/(?=::)/);
  const read = () =>
    page.locator(element).first().evaluate(
      (el, [props, pseudoElement]) => Object.fromEntries(props.map((p) => [p, getComputedStyle(el, pseudoElement).getPropertyValue(p)])),
      [Object.keys(expected), pseudo ?? null],
    );
  const end = Date.now() + 5000;
  for (;;) {
    const actual = await read();
    try {
      assert.deepEqual(actual, expected, selector);
      return;
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((done) => setTimeout(done, 50));
    }
  }
}

async function checkTable(rows) {
  for (const [selector, expected] of rows) await expectStyles(selector, expected);
}

test('base and frame', async () => {
  await checkTable([
    ['body', { 'background-color': panel(0.72), overflow: 'hidden', 'user-select': 'none', color: TEXT }],
    ['html', { 'background-color': 'rgb(20, 15, 12)' }],
    ['#app', { display: 'flex', 'flex-direction': 'column', position: 'relative', 'z-index': '1' }],
    ['.titlebar', { height: '48px', 'background-color': panel(0.72), padding: '0px 6px 0px 12px', 'z-index': '20' }],
    ['.titlebar-brand', { gap: '8px', padding: '0px 8px 0px 16px' }],
    ['.titlebar-logo', { width: '28px', height: '28px', 'border-radius': '8px', 'object-fit': 'cover' }],
    ['.titlebar-name', { 'font-size': '16px', 'font-weight': '700', 'white-space': 'nowrap', color: TEXT }],
    ['.titlebar-breadcrumb', { 'font-size': '15px', 'font-weight': '550', color: MUTED, 'text-overflow': 'ellipsis' }],
    ['.titlebar-breadcrumb span', { 'margin-right': '6px' }],
    ['.dev-badge', { 'font-size': '10px', 'font-weight': '900', 'letter-spacing': '1.6px', 'border-radius': '999px' }],
    ['.window-controls', { gap: '4px', 'flex-shrink': '0' }],
    ['.window-controls button', { width: '36px', height: '36px', 'font-size': '17px', color: MUTED, 'border-radius': '8px' }],
    ['.window-controls .window-close', { 'font-size': '22px' }],
    ['.layout', { display: 'flex', 'background-color': panel(0.72) }],
    ['.sidebar', { width: '64px', gap: '4px', padding: '8px', 'overflow-y': 'auto', 'overflow-x': 'hidden' }],
    ['#nav-idle', { width: '48px', height: '48px', 'border-radius': '50%', color: MUTED, 'background-color': 'rgba(0, 0, 0, 0)' }],
    ['#nav-active', { 'background-color': 'rgba(255, 77, 0, 0.25)', color: ACCENT }],
    ['.nav-btn svg', { width: '24px', height: '24px' }],
    ['.nav-btn .nav-text', { display: 'none' }],
    ['.sidebar-spacer', { 'min-height': '12px', 'flex-grow': '1' }],
    ['.account-nav .avatar', { width: '32px', 'font-size': '14px', 'background-color': ACCENT, color: ON_ACCENT }],
    ['main.main', { padding: '24px', 'background-color': 'rgb(20, 15, 12)', 'border-top-left-radius': '20px', zoom: '1' }],
    ['main.main-play', { padding: '0px' }],
    ['.main .topbar', { display: 'none' }],
    ['.footer', { padding: '8px 16px', 'border-top': `1px solid ${text(0.07)}`, 'background-color': panel(0.72) }],
    ['.footer .status-dot', { width: '8px', 'background-color': ACCENT, 'animation-name': 'none' }],
    ['.status-dot.busy', { 'background-color': ACCENT_2, 'animation-name': 'pulse', 'animation-duration': '1.15s' }],
    ['.progress-bar', { height: '3px', 'background-color': text(0.1), overflow: 'hidden' }],
    ['.progress-bar > div', { 'background-color': ACCENT, 'transition-duration': '0.25s' }],
    ['.status', { 'font-size': '12.5px', 'font-weight': '650', color: MUTED, 'max-width': '42%' }],
    ['.progress-percent', { 'min-width': '38px', 'text-align': 'right', color: 'rgb(216, 220, 233)', 'font-weight': '800' }],
    ['.dev-overlay', { position: 'fixed', bottom: '76px', right: '14px', 'z-index': '50', 'pointer-events': 'none', 'font-size': '12px' }],
    ['.boot-card', { width: '560px', padding: '30px', 'border-radius': '20px', 'animation-name': 'rise' }],
    ['.boot-card .brand-mark', { width: '34px', height: '34px', 'margin-bottom': '18px' }],
    ['.boot-card h1', { 'font-size': '25px', 'font-weight': '650', 'margin-bottom': '8px' }],
    ['.boot-progress', { height: '3px', 'margin-top': '22px', 'border-radius': '3px' }],
    ['.boot-progress > div', { 'animation-name': 'boot-slide', 'animation-direction': 'alternate', 'background-color': ACCENT }],
    ['#boot-error pre.log-panel', { 'max-height': '280px', 'margin-top': '14px', 'overflow-y': 'auto' }],
    ['#boot-error .btn', { display: 'inline-flex', 'margin-top': '16px' }],
    ['#layout-right', { 'flex-direction': 'row-reverse' }],
    ['#layout-right .sidebar', { 'border-left': `1px solid ${text(0.09)}` }],
    ['#layout-right .main', { 'border-top-left-radius': '0px', 'border-top-right-radius': '20px' }],
    ['.sidebar', { 'border-left-style': 'none' }],
    ['.app-rightbar', { display: 'none' }],
  ]);
});

test('the right bar shows above 1240 px; the breadcrumb goes at 760 px', async () => {
  const cases = [
    [1240, { '.app-rightbar': 'none', '.titlebar-breadcrumb': 'block' }],
    [1241, { '.app-rightbar': 'block', '.titlebar-breadcrumb': 'block' }],
    [760, { '.app-rightbar': 'none', '.titlebar-breadcrumb': 'none' }],
  ];
  for (const [width, expected] of cases) {
    await page.setViewportSize({ width, height: 860 });
    for (const [selector, display] of Object.entries(expected)) await expectStyles(selector, { display });
  }
  await expectStyles('main.main', { padding: '16px' });
  await expectStyles('main.main-play', { padding: '0px' });
  await expectStyles('.dev-overlay', { bottom: '14px' });
  await expectStyles('#feature-grid', { 'grid-template-columns': await page.locator('#feature-grid').evaluate((el) => `${el.clientWidth}px`) });
  await page.setViewportSize({ width: 1320, height: 860 });
  await checkTable([
    ['.app-rightbar', { width: '300px', 'border-left': '1px solid rgba(255, 77, 0, 0.14)' }],
    ['.rightbar-section', { padding: '16px', 'border-bottom': '1px solid rgba(255, 77, 0, 0.14)' }],
    ['.rightbar-section h3', { 'font-size': '16px', 'font-weight': '600', 'margin-bottom': '12px' }],
    ['.rightbar-account', { 'border-radius': '12px', 'background-color': text(0.06), 'text-align': 'left' }],
    ['.rightbar-account .avatar', { width: '40px', height: '40px', 'background-color': ACCENT }],
    ['.rightbar-account-meta strong', { 'font-size': '15px', 'text-overflow': 'ellipsis' }],
    ['.rightbar-account-meta span', { 'font-size': '13px', color: MUTED, 'margin-top': '2px' }],
    ['.rightbar-instance', { 'flex-direction': 'column', gap: '5px', 'font-size': '13px' }],
    ['.rightbar-instance strong', { 'font-size': '17px', 'overflow-wrap': 'anywhere', color: TEXT }],
    ['.rightbar-launch', { width: '267px' }],
    ['.rightbar-action', { 'margin-top': '8px', 'background-color': text(0.08) }],
    ['.rightbar-status p', { display: 'flex', gap: '8px', 'font-size': '14px' }],
    ['.rightbar-status p.rightbar-muted', { 'font-size': '14px', color: MUTED, 'line-height': '21.7px' }],
  ]);
  await page.setViewportSize({ width: 1180, height: 760 });
});

test('the menu scale sizes the rail; the interface scale zooms the main area only', async () => {
  const setScale = (name, value, selector) =>
    page.evaluate(([n, v, s]) => document.querySelector(s).style.setProperty(n, v), [name, value, selector]);
  await setScale('--menu-scale', '2', '.layout');
  await checkTable([
    ['.sidebar', { width: '128px', padding: '16px', gap: '8px' }],
    ['#nav-idle', { width: '96px', height: '96px', gap: '20px' }],
    ['.nav-btn svg', { width: '48px' }],
    ['.account-nav .avatar', { width: '64px', 'font-size': '28px' }],
    ['.boot-card .brand-mark', { width: '34px' }],
    // the logo tile scales with the rail inside the frame
    ['#about-sample .brand-mark', { width: '68px' }],
  ]);
  await setScale('--menu-scale', '1', '.layout');
  await setScale('--ui-scale', '1.5', 'html');
  await checkTable([
    ['main.main', { zoom: '1.5' }],
    ['.titlebar', { height: '48px' }],
    ['.sidebar', { width: '64px' }],
    ['.footer', { padding: '8px 16px' }],
  ]);
  await setScale('--ui-scale', '1', 'html');
});

test('text styles, surfaces and arrangement', async () => {
  await checkTable([
    ['#card .section-head h2', { 'font-size': '18px', 'font-weight': '650', margin: '4px 0px 0px', color: TEXT }],
    ['#plain-card-heading', { 'margin-bottom': '14px', 'text-transform': 'none' }],
    ['p.card-subtitle', { 'margin-top': '6px', 'font-size': '13px', color: MUTED }],
    ['p.muted', { 'font-size': '12.5px', 'line-height': '20px' }],
    ['#card p.error-text', { 'margin-top': '10px', 'font-size': '13px', color: DANGER }],
    ['#card p.ok-text', { color: 'rgb(255, 179, 71)' }],
    ['#library-error', { margin: '12px 0px 0px' }],
    ['#manager-feedback', { margin: '14px 0px 0px' }],
    ['.section-kicker', { display: 'none' }],
    ['.eyebrow', { display: 'none' }],
    ['#card', { padding: '16px', 'margin-bottom': '12px', 'background-color': panel(1), 'border-radius': '20px' }],
    ['#card', { border: `1px solid ${text(0.06)}`, 'box-shadow': 'rgba(0, 0, 0, 0.25) 0px 2px 4px 0px', 'backdrop-filter': 'none' }],
    ['#card-create', { margin: '12px 0px 16px' }],
    ['#card-about', { display: 'flex', gap: '20px', 'align-items': 'center' }],
    ['#stat-card', { padding: '16px 18px', 'border-radius': '20px', 'background-color': panel(1) }],
    ['#feature-card', { padding: '17px', 'border-radius': '20px' }],
    ['.section-head', { display: 'flex', 'justify-content': 'space-between', gap: '16px', 'margin-bottom': '16px' }],
    ['.actions-row', { 'flex-wrap': 'wrap', gap: '12px', 'margin-top': '16px' }],
    ['.hero-meta', { gap: '9px', 'margin-top': '14px' }],
    ['.form-grid', { display: 'grid', gap: '12px', 'align-items': 'end' }],
    ['.toggle-list', { display: 'grid', gap: '4px', 'margin-top': '10px' }],
    ['#search-grow', { 'flex-grow': '1', 'min-width': '240px' }],
    ['#empty-state', { 'border-style': 'dashed', 'border-radius': '8px', 'text-align': 'center', padding: '28px 18px' }],
    ['#console-empty', { color: MUTED }],
  ]);
  // Two equal columns whatever their content.
  const columns = await page.locator('#grid-2').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' '));
  assert.equal(columns.length, 2);
  assert.equal(columns[0], columns[1]);
  // A dev-toggle card is a card like any other: no accent border.
  const look = (selector) =>
    page.locator(selector).evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.borderColor, s.backgroundColor, s.borderRadius, s.boxShadow];
    });
  assert.deepEqual(await look('#card-dev'), await look('#card'));
});

test('buttons: variants, hover, press and disabled', async () => {
  await checkTable([
    ['#btn-primary', { 'min-height': '38px', padding: '0px 14px', 'background-color': ACCENT, color: ON_ACCENT, 'border-radius': '8px' }],
    ['#btn-primary', { 'font-size': '14px', 'font-weight': '650', 'letter-spacing': 'normal', gap: '9px' }],
    ['#btn-secondary', { 'background-color': text(0.08), color: TEXT }],
    ['#btn-danger', { 'background-color': 'rgba(255, 90, 60, 0.16)', color: DANGER }],
    ['#btn-small', { 'min-height': '34px', padding: '0px 11px', 'font-size': '13px' }],
    ['#btn-disabled', { opacity: '0.48', cursor: 'default' }],
    ['#btn-icon svg', { width: '17px', height: '17px' }],
    ['#btn-manager-play', { 'min-height': '48px', padding: '0px 22px', 'border-radius': '10px', 'font-size': '16px' }],
    ['#menu-size-reset', { 'min-height': '38px', padding: '0px 14px' }],
  ]);
  // A mod card's button is as wide as the card's content and pinned to its foot.
  const pinned = await page.locator('#mod-card').evaluate((card) => {
    const a = card.getBoundingClientRect();
    const b = card.querySelector('.btn').getBoundingClientRect();
    const style = getComputedStyle(card);
    const inset = (side) => parseFloat(style[`padding${side}`]) + parseFloat(style[`border${side}Width`]);
    return [Math.round(b.width - (a.width - inset('Left') - inset('Right'))), Math.round(a.bottom - inset('Bottom') - b.bottom)];
  });
  assert.deepEqual(pinned, [0, 0]);
  const cases = [
    ['#btn-primary', { filter: 'brightness(1.08)', 'background-color': ACCENT }],
    ['#btn-secondary', { filter: 'none', 'background-color': text(0.13), 'border-color': text(0.24) }],
    ['#btn-danger', { filter: 'none', 'background-color': DANGER, color: 'rgb(255, 255, 255)', 'border-color': 'rgba(255, 90, 60, 0.5)' }],
    ['#btn-disabled', { filter: 'none', transform: 'none' }],
    ['#nav-active', { 'background-color': 'rgba(255, 77, 0, 0.25)', color: ACCENT }],
    ['#nav-idle', { 'background-color': text(0.08), color: TEXT }],
    ['#minimise', { 'background-color': text(0.08), color: TEXT }],
    ['.window-close', { 'background-color': DANGER, color: 'rgb(255, 255, 255)' }],
    ['#segment-active', { 'background-color': text(0.11), color: TEXT }],
    ['#segment-idle', { 'background-color': text(0.05), color: TEXT }],
    ['#emoji-selected', { 'background-color': 'rgba(255, 77, 0, 0.13)', 'border-color': ACCENT, transform: 'matrix(1, 0, 0, 1, 0, -2)' }],
  ];
  for (const [selector, expected] of cases) {
    await page.locator(selector).hover({ force: true });
    await expectStyles(selector, expected);
  }
  // Pressed: an enabled button shrinks, a disabled one does not.
  for (const [selector, transform] of [
    ['#btn-primary', 'matrix(0.97, 0, 0, 0.97, 0, 0)'],
    ['#btn-disabled', 'none'],
  ]) {
    await page.locator(selector).hover({ force: true });
    await page.mouse.down();
    await expectStyles(selector, { transform });
    await page.mouse.up();
  }
  await page.mouse.move(0, 400);
});

test('fields and switches', async () => {
  await checkTable([
    ['#field-text', { display: 'flex', 'flex-direction': 'column', gap: '7px', 'font-size': '11px', 'font-weight': '750', color: MUTED }],
    ['#field-text input', { height: '46px', 'min-width': '160px', padding: '0px 13px', 'border-radius': '8px', 'background-color': panel(0.92) }],
    // Inside a caption the field shows the caption's type; outside, its container's.
    ['#field-text input', { 'font-size': '11px', 'font-weight': '750', color: TEXT, 'letter-spacing': 'normal' }],
    ['#plain-input', { 'font-size': '13px', 'font-weight': '400' }],
    ['#disabled-input', { opacity: '0.45', cursor: 'not-allowed' }],
    ['.form-grid select', { height: '46px', 'background-color': panel(0.92) }],
    ['textarea.instance-notes-input', { 'min-height': '76px', resize: 'vertical', 'outline-style': 'none' }],
    ['textarea.code-area', { 'min-height': '150px', 'font-size': '12.5px', 'letter-spacing': 'normal' }],
    ['.manager-settings-wide', { 'margin-top': '12px' }],
    ['#emoji-field', { 'grid-column-start': '1', 'grid-column-end': '-1', gap: '9px', 'font-size': '11px' }],
    ['#color-field', { 'text-transform': 'uppercase', 'letter-spacing': '0.66px', 'font-size': '11px' }],
    ['.color-inputs input[type=color]', { width: '52px', height: '46px', 'border-radius': '6px' }],
    ['#color-text', { 'min-width': '0px' }],
    ['#slider-value', { color: TEXT }],
    ['#switch-off', { display: 'flex', 'min-height': '46px', 'font-size': '13.5px', 'font-weight': '550', padding: '6px 2px' }],
    ['#switch-off input', { width: '43px', height: '24px', 'border-radius': '999px', 'background-color': text(0.14) }],
    ['#switch-off input::after', { width: '18px', left: '2px', top: '2px', 'background-color': MUTED, transform: 'none' }],
    ['#switch-on input', { 'background-color': ACCENT, 'border-color': ACCENT }],
    ['#switch-on input::after', { 'background-color': 'rgb(255, 247, 234)', transform: 'matrix(1, 0, 0, 1, 19, 0)' }],
  ]);
  await page.locator('#field-text input').hover();
  await expectStyles('#field-text input', { 'border-color': text(0.16) });
  // Focus: the accent border and ring, and the keyboard outline on top.
  await page.locator('#field-text input').focus();
  await expectStyles('#field-text input', {
    'border-color': ACCENT,
    'box-shadow': 'rgba(255, 77, 0, 0.22) 0px 0px 0px 3px',
    'background-color': panel(1),
    'outline-color': ACCENT_2,
    'outline-width': '2px',
    'outline-offset': '2px',
  });
  await page.locator('#field-text input').evaluate((el) => el.blur());
  // A button takes the outline only from the keyboard.
  await page.locator('#btn-secondary').click();
  await expectStyles('#btn-secondary', { 'outline-style': 'none' });
  await page.keyboard.press('Tab');
  await expectStyles('#btn-danger', { 'outline-style': 'solid', 'outline-color': ACCENT_2 });
  await page.locator('#btn-danger').evaluate((el) => el.blur());
});

test('the instance page: header, menu, tabs, rows, file table, console and dialogs', async () => {
  const noBorder = { 'border-top-style': 'none' };
  await checkTable([
    ['#ip-page', { 'min-height': '100%', padding: '24px', 'background-color': 'rgb(20, 15, 12)' }],
    ['#ip-back', { margin: '0px 0px 14px', padding: '6px 8px', 'border-radius': '8px', color: MUTED, 'font-size': '14px', 'font-weight': '600', ...noBorder }],
    ['#ip-header', { display: 'flex', 'align-items': 'flex-start', 'justify-content': 'space-between', gap: '24px', 'padding-right': '8px' }],
    ['#ip-identity', { display: 'flex', gap: '16px', 'min-width': '0px' }],
    ['#ip-icon', { 'flex-shrink': '0', 'line-height': '0px' }],
    ['#ip-icon .custom-emoji', { 'border-radius': '14px', overflow: 'hidden', filter: 'none' }],
    ['#ip-heading h1', { margin: '0px', 'font-size': '28px', 'font-weight': '700', 'overflow-wrap': 'anywhere', color: TEXT }],
    ['#ip-heading p', { margin: '8px 0px 0px', color: MUTED, 'font-size': '14px' }],
    ['#ip-meta', { display: 'flex', 'flex-wrap': 'wrap', gap: '6px 14px', 'margin-top': '7px', 'font-size': '14px', 'font-weight': '550' }],
    ['#ip-actions', { display: 'flex', gap: '8px', 'flex-shrink': '0' }],
    ['#ip-play', { 'min-height': '48px', padding: '0px 22px', 'border-radius': '10px', 'font-size': '16px' }],
    ['#ip-icon-btn', { display: 'grid', width: '48px', height: '48px', 'border-radius': '10px', 'background-color': text(0.07), 'font-size': '22px', ...noBorder }],
    ['#ip-icon-btn svg', { width: '24px', height: '24px' }],
    ['#ip-icon-small', { width: '38px', height: '38px', 'font-size': '18px' }],
    ['#ip-menu-wrap', { position: 'relative' }],
    ['#ip-menu-backdrop', { position: 'fixed', top: '0px', left: '0px', 'z-index': '40' }],
    ['#ip-menu', { position: 'absolute', top: '54px', right: '0px', 'z-index': '41', width: '240px', 'border-radius': '12px', 'background-color': panel(1) }],
    ['#ip-menu', { 'box-shadow': 'rgba(0, 0, 0, 0.45) 0px 16px 40px 0px', padding: '6px' }],
    ['#ip-menu-entry', { display: 'block', width: '226px', padding: '10px 12px', color: TEXT, 'text-align': 'left', 'font-size': '14px' }],
    ['#ip-menu-danger', { color: DANGER }],
    ['#ip-tabs', { display: 'flex', gap: '4px', 'margin-top': '22px', padding: '4px', 'overflow-x': 'auto', 'border-radius': '12px', 'background-color': panel(0.72) }],
    ['#ip-tab-idle', { color: MUTED, 'font-size': '15px', 'font-weight': '600', padding: '8px 14px', 'white-space': 'nowrap' }],
    ['#ip-tab-active', { color: TEXT, 'background-color': text(0.11), 'box-shadow': 'rgba(0, 0, 0, 0.25) 0px 1px 3px 0px' }],
    ['#ip-tab-active span', { padding: '1px 7px', 'border-radius': '999px', 'background-color': text(0.09), 'font-size': '12px' }],
    ['#ip-feedback', { margin: '14px 0px 0px' }],
    ['#ip-section', { padding: '18px 0px 64px' }],
    ['#ip-toolbar', { display: 'flex', 'flex-wrap': 'wrap', gap: '8px', 'align-items': 'center' }],
    ['#ip-select', { 'min-width': '150px', height: '40px', padding: '0px 10px' }],
    ['#ip-search', { 'min-width': '240px' }],
    ['#ip-hidden', { display: 'none' }],
    ['#ip-hint', { margin: '10px 0px 0px', color: MUTED, 'font-size': '13px' }],
    ['#ip-list', { display: 'flex', 'flex-direction': 'column', gap: '8px', 'margin-top': '14px' }],
    ['#ip-row', { display: 'flex', gap: '12px', 'min-height': '72px', padding: '12px', 'border-radius': '16px', 'background-color': panel(1) }],
    ['#ip-row-main', { 'flex-grow': '1', 'min-width': '0px' }],
    ['#ip-row-main strong', { display: 'block', 'text-overflow': 'ellipsis', 'white-space': 'nowrap', 'font-size': '16px' }],
    ['#ip-row-main span', { display: 'block', 'margin-top': '4px', color: MUTED, 'font-size': '13px' }],
    ['#ip-kind-mods', { width: '48px', height: '48px', 'border-radius': '12px', 'background-color': 'rgba(255, 77, 0, 0.18)', color: ACCENT, 'font-weight': '800' }],
    ['#ip-kind-rp', { 'background-color': 'rgba(59, 130, 246, 0.18)', color: 'rgb(96, 165, 250)' }],
    ['#ip-kind-sp', { 'background-color': 'rgba(168, 85, 247, 0.18)', color: 'rgb(192, 132, 252)' }],
    ['#ip-kind-server', { 'background-color': text(0.08), color: MUTED }],
    ['#ip-server-icon', { width: '48px', height: '48px', 'border-radius': '10px', 'object-fit': 'cover' }],
    ['#ip-state-on', { padding: '4px 9px', 'border-radius': '999px', 'background-color': 'rgba(255, 77, 0, 0.14)', color: ACCENT, 'font-size': '12px' }],
    ['#ip-state-off', { 'background-color': text(0.07), color: MUTED }],
    ['#ip-row-btn', { width: '38px', height: '38px', 'border-radius': '8px', color: MUTED, 'font-size': '16px', ...noBorder }],
    ['#ip-subtitle', { margin: '24px 0px 0px', 'font-size': '20px', 'font-weight': '650' }],
    ['#ip-server-form', { display: 'grid', 'align-items': 'end', gap: '10px', 'margin-top': '14px', padding: '14px', 'border-radius': '16px' }],
    ['#ip-crumbs', { display: 'flex', gap: '4px', 'min-height': '40px', padding: '0px 8px', 'border-radius': '8px', 'background-color': panel(0.92) }],
    ['#ip-crumb', { padding: '5px 6px', 'border-radius': '6px', color: TEXT, 'font-size': '14px', 'font-weight': '600' }],
    ['#ip-file-table', { 'margin-top': '14px', overflow: 'hidden', 'border-radius': '16px', 'background-color': panel(1) }],
    ['#ip-file-head', { display: 'grid', gap: '14px', padding: '11px 14px', 'font-size': '12px', 'text-transform': 'uppercase', 'border-bottom-color': text(0.07) }],
    ['#ip-file-row', { display: 'grid', 'border-bottom-color': text(0.05), 'border-bottom-style': 'solid', color: MUTED, 'font-size': '14px' }],
    ['#ip-file-row-last', { 'border-bottom-style': 'none' }],
    ['#ip-file-name', { display: 'flex', gap: '10px', 'min-width': '0px', color: TEXT, 'font-size': '15px', 'text-align': 'left' }],
    ['#ip-file-name span:last-child', { 'text-overflow': 'ellipsis', 'white-space': 'nowrap', overflow: 'hidden' }],
    ['#ip-entry-icon', { display: 'grid', width: '34px', height: '34px', 'border-radius': '9px', 'background-color': text(0.07) }],
    ['#ip-row-actions', { display: 'flex', 'justify-content': 'flex-end', gap: '2px' }],
    ['#ip-row-action', { width: '34px', height: '34px', 'border-radius': '8px', color: MUTED }],
    ['#ip-share-grid', { display: 'grid', gap: '12px' }],
    ['#ip-share-card', { padding: '18px', 'border-radius': '18px', 'background-color': panel(1) }],
    ['#ip-share-card h2', { margin: '0px', 'font-size': '19px' }],
    ['#ip-share-card p', { color: MUTED, 'font-size': '14px' }],
    ['#ip-export-path', { display: 'flex', gap: '8px', 'margin-top': '14px', padding: '10px', 'border-radius': '10px', 'background-color': 'rgba(20, 15, 12, 0.55)' }],
    ['#ip-export-path code', { 'flex-grow': '1', 'overflow-wrap': 'anywhere', color: MUTED, 'font-size': '12px' }],
    ['#ip-console', { 'min-height': '360px', 'margin-top': '14px', padding: '14px', overflow: 'auto', 'background-color': 'rgb(11, 13, 16)' }],
    ['#ip-console', { color: 'rgb(214, 222, 235)', 'font-size': '13px', 'white-space': 'pre-wrap', 'word-break': 'break-all', 'user-select': 'none', 'border-radius': '14px' }],
    ['#ip-line-error', { color: 'rgb(255, 122, 144)' }],
    ['#ip-line-warning', { color: 'rgb(251, 191, 36)' }],
    ['#ip-line-plain', { color: 'rgb(214, 222, 235)' }],
    ['#ip-outside-error', { color: TEXT }],
    ['.manager-console-empty', { color: MUTED }],
    ['#ip-modal-backdrop', { position: 'fixed', 'z-index': '80', padding: '20px', 'background-color': 'rgba(0, 0, 0, 0.62)', 'backdrop-filter': 'blur(3px)' }],
    ['#ip-modal', { padding: '20px', 'border-radius': '20px', overflow: 'auto', 'background-color': panel(1), 'box-shadow': 'rgba(0, 0, 0, 0.55) 0px 24px 70px 0px' }],
    ['#ip-modal header', { display: 'flex', 'justify-content': 'space-between', gap: '14px', 'margin-bottom': '16px' }],
    ['#ip-modal header span', { display: 'block', 'margin-top': '4px', color: MUTED, 'font-size': '13px' }],
    ['#ip-modal h2', { margin: '0px', 'font-size': '21px', 'overflow-wrap': 'anywhere' }],
    ['#ip-modal footer', { display: 'flex', 'justify-content': 'flex-end', gap: '14px', 'margin-top': '18px' }],
    ['#ip-editor-text', { padding: '14px', resize: 'vertical', 'background-color': 'rgb(11, 13, 16)', color: 'rgb(229, 237, 247)', 'font-size': '13px', 'border-radius': '12px' }],
  ]);
  // Hover: rows brighten, buttons tint, the active tab keeps its look.
  const hovers = [
    ['#ip-back', { 'background-color': text(0.07), color: TEXT }],
    ['#ip-icon-btn', { 'background-color': text(0.12) }],
    ['#ip-menu-entry', { 'background-color': text(0.08) }],
    ['#ip-tab-idle', { color: TEXT, 'background-color': text(0.06) }],
    ['#ip-tab-active', { 'background-color': text(0.11) }],
    ['#ip-row', { filter: 'brightness(1.06)' }],
    ['#ip-row-btn', { 'background-color': text(0.08), color: TEXT }],
    ['#ip-row-danger', { 'background-color': 'rgba(255, 90, 60, 0.14)', color: DANGER }],
    ['#ip-crumb', { 'background-color': text(0.08) }],
    ['#ip-file-row', { 'background-color': text(0.035) }],
    ['#ip-row-action-danger', { 'background-color': 'rgba(255, 90, 60, 0.14)', color: DANGER }],
  ];
  for (const [selector, expected] of hovers) {
    await page.locator(selector).hover();
    await expectStyles(selector, expected);
  }
  // The editor's text stays dark when focused and gains only the accent ring.
  await page.locator('#ip-editor-text').focus();
  await expectStyles('#ip-editor-text', {
    'background-color': 'rgb(11, 13, 16)',
    'border-top-color': text(0.1),
    'box-shadow': 'rgba(255, 77, 0, 0.22) 0px 0px 0px 3px',
  });
  await page.locator('#ip-editor-text').evaluate((el) => el.blur());
  // Console text cannot be selected.
  const selected = await page.locator('#ip-console').evaluate((el) => {
    getSelection().selectAllChildren(el);
    return getSelection().toString();
  });
  assert.equal(selected, '');
});

test('tabs, pills, badges, log panels and icons', async () => {
  await checkTable([
    ['#segmented', { display: 'grid', gap: '6px', padding: '4px', 'border-radius': '12px', 'background-color': text(0.05) }],
    ['#segment-idle', { 'min-height': '40px', 'border-radius': '8px', color: MUTED, 'font-size': '13px' }],
    ['#pill', { 'font-size': '12px', 'font-weight': '650', padding: '7px 11px', 'border-radius': '999px', 'background-color': text(0.07) }],
    ['#pill-danger', { color: DANGER, 'border-color': 'rgba(255, 90, 60, 0.38)', 'background-color': 'rgba(255, 90, 60, 0.1)' }],
    ['.pill-dot', { width: '7px', height: '7px', 'background-color': ACCENT }],
    ['#count-pill', { 'font-size': '11px', 'font-weight': '750', 'border-radius': '999px' }],
    ['#badge', { 'font-size': '10px', 'font-weight': '850', padding: '5px 9px' }],
    ['#log-panel', { height: '190px', 'font-size': '12px', 'white-space': 'pre-wrap', 'user-select': 'text', 'border-radius': '12px' }],
    ['#log-panel', { 'background-color': 'rgba(20, 15, 12, 0.55)', padding: '14px 15px', 'overflow-y': 'auto' }],
    ['#json-panel', { height: '360px' }],
    ['.log-title h2', { margin: '0px' }],
    ['#window-dots span:nth-child(1)', { width: '9px', 'background-color': 'rgb(251, 113, 133)' }],
    ['#window-dots span:nth-child(2)', { 'background-color': 'rgb(251, 191, 36)' }],
    ['#window-dots span:nth-child(3)', { 'background-color': 'rgb(52, 211, 153)' }],
    ['.emoji-picker', { display: 'grid', gap: '8px' }],
    ['#emoji-idle', { 'border-radius': '12px', 'font-size': '10px', color: MUTED, 'flex-direction': 'column' }],
    ['#emoji-selected', { 'box-shadow': `${ACCENT} 0px 0px 0px 1px inset`, color: TEXT }],
    ['#icon-inline .custom-emoji', { display: 'inline-grid', 'line-height': '0px', filter: 'drop-shadow(rgba(0, 0, 0, 0.22) 0px 4px 8px)' }],
  ]);
  // Log text can be selected although the page forbids selection.
  const selected = await page.locator('#log-panel').evaluate((el) => {
    getSelection().selectAllChildren(el);
    return getSelection().toString();
  });
  assert.match(selected, /запуск/);
});

// The samples of the views' lists and the layout variants lie over the rest while a test
// looks at them, so that the pointer reaches them.
async function withViewSamples(check) {
  const show = (on) => page.evaluate((v) => (document.getElementById('view-samples').style.display = v ? 'flex' : 'none'), on);
  await show(true);
  try {
    await check();
  } finally {
    await page.mouse.move(0, 0);
    await show(false);
  }
}

test("the views' lists and tiles: account rows, catalogue cards, theme presets", () =>
  withViewSamples(async () => {
  await checkTable([
    ['#account-list', { display: 'grid', gap: '10px' }],
    ['#account-idle', { display: 'flex', gap: '13px', padding: '13px 14px', 'border-radius': '8px', cursor: 'pointer' }],
    ['#account-idle', { 'border-top-color': text(0.09), 'background-color': 'rgba(0, 0, 0, 0)' }],
    ['#account-selected', { 'background-color': text(0.06), 'border-top-color': text(0.2), 'box-shadow': `${ACCENT} 2px 0px 0px 0px inset` }],
    ['#account-avatar', { width: '45px', height: '45px', 'border-radius': '50%', 'font-size': '17px', 'background-color': text(0.08) }],
    ['#account-info strong', { 'font-weight': '900', 'white-space': 'nowrap', 'text-overflow': 'ellipsis' }],
    ['#account-info span', { 'margin-top': '3px', color: MUTED, 'font-size': '12px' }],
    ['#mod-grid', { display: 'grid', gap: '12px' }],
    ['#mod-grid .mod-card', { padding: '17px', 'border-radius': '8px', 'box-shadow': 'none', 'flex-direction': 'column' }],
    ['#mod-icon', { width: '48px', height: '48px', 'font-size': '19px', 'border-radius': '8px' }],
    ['#mod-title', { 'font-size': '16px', 'white-space': 'nowrap', 'text-overflow': 'ellipsis' }],
    ['#mod-desc', { 'margin-top': '7px', color: MUTED, 'font-size': '12.5px', '-webkit-line-clamp': '3' }],
    ['#preset-grid', { display: 'grid', gap: '10px' }],
    ['#preset-idle', { 'min-height': '76px', padding: '13px', 'border-radius': '8px', 'text-align': 'left', 'background-color': panel(0.65) }],
    ['#preset-active', { 'outline-style': 'solid', 'outline-width': '2px', 'outline-color': ACCENT, 'outline-offset': '2px' }],
    ['#preset-swatches', { display: 'flex', gap: '6px' }],
    ['#preset-swatches i', { width: '22px', height: '22px', 'border-radius': '5px', 'border-top-color': 'rgba(255, 255, 255, 0.25)' }],
    ['#preset-idle strong', { display: 'block', 'margin-top': '10px', 'font-size': '13px', 'font-weight': '600' }],
    ['#stat-card span', { display: 'block', 'font-size': '10px', 'font-weight': '800', 'text-transform': 'uppercase' }],
    ['#stat-card strong', { display: 'block', 'margin-top': '7px', 'font-size': '21px', 'white-space': 'nowrap' }],
    ['#feature-card strong', { display: 'block', 'font-size': '14px', 'text-transform': 'uppercase', color: TEXT }],
    ['#feature-card span', { display: 'block', 'margin-top': '7px', 'font-size': '12.5px', color: MUTED }],
    ['#about-sample h1', { 'margin-top': '7px', 'font-size': '36px', 'line-height': '36px', 'font-weight': '650' }],
    ['#about-sample .brand-mark', { width: '68px', height: '68px', 'border-radius': '21px' }],
  ]);
  // A selected row keeps its look under the pointer and still lifts.
  await page.locator('#account-selected').hover();
  await expectStyles('#account-selected', { 'background-color': text(0.06), transform: 'matrix(1, 0, 0, 1, 0, -1)' });
  }));

test('layout variants: glass, outline and flat cards, outline and ghost buttons, compact, text menu', () =>
  withViewSamples(async () => {
  await checkTable([
    ['#layout-glass .card', { 'background-color': panel(0.396), 'backdrop-filter': 'blur(14px)' }],
    ['#layout-glass .card', { 'background-image': `linear-gradient(155deg, ${text(0.08)}, rgba(255, 77, 0, 0.04)), none` }],
    ['#layout-glass .stat-card', { 'backdrop-filter': 'blur(14px)', 'border-top-color': text(0.06) }],
    ['#layout-glass .btn.danger', { 'background-color': 'rgba(0, 0, 0, 0)', color: TEXT, 'border-top-color': 'rgba(0, 0, 0, 0)' }],
    ['#layout-outline .card', { 'background-color': 'rgba(0, 0, 0, 0)', 'border-top-color': 'rgba(255, 122, 51, 0.55)', 'box-shadow': 'none' }],
    ['#layout-outline .feature-card', { 'background-color': 'rgba(0, 0, 0, 0)', 'backdrop-filter': 'none' }],
    ['#layout-outline .btn', { 'background-color': 'rgba(0, 0, 0, 0)', color: ACCENT_2 }],
    ['#layout-compact .card', { padding: '14px', 'margin-bottom': '10px', 'box-shadow': 'none' }],
    ['#layout-compact .main', { padding: '14px 16px 4px' }],
    ['#layout-compact .nav-btn', { 'padding-top': '8px', 'padding-bottom': '8px' }],
    ['#layout-compact .nav-btn svg', { display: 'none' }],
    ['#layout-compact .nav-btn .nav-text', { display: 'block' }],
    ['#layout-compact .brand-mark', { display: 'none' }],
  ]);
  // Under the pointer: outline buttons turn accent (a danger one keeps its tinted
  // border), ghost buttons a faint accent; an outline card keeps its border.
  await page.locator('#layout-glass .btn.danger').hover();
  await expectStyles('#layout-glass .btn.danger', {
    'background-color': ACCENT,
    color: ON_ACCENT,
    'border-top-color': 'rgba(255, 90, 60, 0.5)',
  });
  await page.locator('#layout-outline .btn.danger').hover();
  await expectStyles('#layout-outline .btn.danger', {
    'background-color': 'rgba(255, 77, 0, 0.14)',
    color: TEXT,
    'border-top-color': 'rgba(0, 0, 0, 0)',
  });
  await page.locator('#layout-outline .card').hover({ position: { x: 4, y: 4 } });
  await expectStyles('#layout-outline .card', { 'border-top-color': 'rgba(255, 122, 51, 0.55)' });
  }));

test('motion: the busy dot pulses until animations are off, then nothing moves', async () => {
  await expectStyles('.rightbar-status .status-dot.busy', { 'animation-name': 'pulse', 'animation-duration': '1.15s' });
  await expectStyles('#account-idle', { 'transition-duration': '0.15s, 0.15s, 0.15s' });
  await page.evaluate(() => document.documentElement.setAttribute('data-animations', 'off'));
  try {
    await checkTable([
      ['.rightbar-status .status-dot.busy', { 'animation-name': 'none', opacity: '1' }],
      ['#account-idle', { 'transition-duration': '0s', 'transition-property': 'none' }],
      ['.btn', { 'transition-property': 'none' }],
      ['.switch input[type="checkbox"]::after', { 'transition-property': 'none' }],
    ]);
  } finally {
    await page.evaluate(() => document.documentElement.setAttribute('data-animations', 'on'));
  }
  await expectStyles('.rightbar-status .status-dot.busy', { 'animation-name': 'pulse' });
});

test('the library: strip, toolbar, groups and tiles', async () => {
  await checkTable([
    ['#library-home', { display: 'flex', 'flex-direction': 'column', gap: '12px', padding: '24px' }],
    ['.jump-in h2', { margin: '0px 0px 12px', 'font-size': '24px', 'font-weight': '600', 'line-height': '28.8px', color: TEXT }],
    ['#library-main > h2', { margin: '0px 0px 12px', 'font-size': '24px', 'letter-spacing': '-0.36px' }],
    ['.jump-list', { display: 'grid', gap: '12px' }],
    ['#jump-idle', { display: 'flex', 'align-items': 'center', gap: '12px', 'min-height': '80px', padding: '12px' }],
    ['#jump-idle', { 'background-color': panel(1), border: `1px solid ${text(0.05)}`, 'border-radius': '20px', cursor: 'pointer' }],
    ['#jump-idle', { 'transition-property': 'filter, transform', 'transition-duration': '0.15s, 0.15s' }],
    ['#jump-selected', { 'border-color': text(0.35) }],
    ['.jump-icon', { 'flex-grow': '0', 'flex-shrink': '0', 'line-height': '0px' }],
    ['.jump-icon .custom-emoji', { 'border-radius': '14px', overflow: 'hidden' }],
    ['.jump-main', { 'flex-grow': '1', 'min-width': '0px' }],
    ['.jump-name', { 'font-size': '16px', 'font-weight': '600', 'white-space': 'nowrap', 'text-overflow': 'ellipsis', overflow: 'hidden' }],
    ['.jump-meta', { 'margin-top': '4px', 'font-size': '14px', color: MUTED, 'text-overflow': 'ellipsis' }],
    ['#jump-overflow', { width: '38px', height: '38px', 'border-radius': '8px', 'background-color': 'rgba(0, 0, 0, 0)', color: MUTED, 'font-weight': '800' }],
    ['#library-main', { 'padding-bottom': '64px' }],
    ['.library-toolbar', { display: 'flex', 'flex-wrap': 'wrap', gap: '8px' }],
    ['#library-search', { display: 'flex', gap: '8px', 'flex-grow': '1', 'min-width': '256px', padding: '0px 12px' }],
    ['#library-search', { 'background-color': panel(0.92), border: `1px solid ${text(0.08)}`, 'border-radius': '8px', color: MUTED }],
    // 40px tall, bare inside its box, also when focused
    ['#library-search input', { height: '40px', 'min-width': '0px', padding: '0px', 'border-top-style': 'none', 'background-color': 'rgba(0, 0, 0, 0)' }],
    ['#library-subtoolbar', { display: 'flex', 'align-items': 'center', 'flex-wrap': 'wrap', gap: '8px', 'margin-top': '8px' }],
    ['#library-sort select', { height: '40px', 'min-width': '0px', padding: '0px 10px', 'font-size': '13px' }],
    ['.toolbar-divider', { width: '1px', height: '24px', margin: '0px 8px', 'background-color': text(0.14) }],
    ['.toolbar-spacer', { 'flex-grow': '1' }],
    ['.instance-group', { 'margin-top': '16px' }],
    ['#group-head', { display: 'flex', gap: '8px', margin: '0px 0px 10px', padding: '4px 2px', 'font-size': '16px', 'font-weight': '600' }],
    ['#group-head', { 'border-top-style': 'none', 'background-color': 'rgba(0, 0, 0, 0)', color: TEXT, cursor: 'pointer' }],
    ['.group-chevron', { transform: 'none', 'transition-duration': '0.15s' }],
    ['#chevron-collapsed', { transform: 'matrix(0, -1, 1, 0, 0, 0)' }],
    ['.group-count', { padding: '2px 8px', 'border-radius': '999px', 'background-color': text(0.06), 'font-size': '12px', color: MUTED }],
    ['#instance-grid', { display: 'grid', gap: '12px', 'align-content': 'start' }],
    ['#tile-idle', { position: 'relative', display: 'flex', 'flex-direction': 'column', 'min-width': '0px', padding: '12px' }],
    ['#tile-idle', { 'background-color': panel(1), border: `1px solid ${text(0.05)}`, 'border-radius': '20px', filter: 'none' }],
    ['#tile-selected', { 'border-color': text(0.4), filter: 'brightness(1.1)' }],
    ['.modrinth-instance-icon', { position: 'relative', 'border-radius': '16px', overflow: 'hidden', 'line-height': '0px' }],
    ['.modrinth-instance-icon .custom-emoji', { filter: 'none' }],
    ['.modrinth-instance-icon svg > rect', { rx: '7px' }],
    ['.modrinth-instance-name', { 'margin-top': '12px', padding: '0px 2px', 'font-size': '16px', 'line-height': '20px', 'text-overflow': 'ellipsis' }],
    ['.modrinth-instance-meta', { 'font-size': '14px', 'font-weight': '500', 'line-height': '18px', 'text-transform': 'capitalize', color: MUTED }],
    ['#tile-idle .modrinth-instance-play', { position: 'absolute', right: '6px', bottom: '6px', width: '48px', height: '48px' }],
    ['#tile-idle .modrinth-instance-play', { 'border-radius': '50%', 'background-color': ACCENT, color: ON_ACCENT, 'font-size': '17px' }],
    ['#tile-idle .modrinth-instance-play', { 'box-shadow': 'rgba(0, 0, 0, 0.35) 0px 4px 14px 0px', opacity: '0', transform: 'matrix(0.75, 0, 0, 0.75, 0, 0)' }],
    ['#tile-idle .modrinth-instance-play', { 'transform-origin': '48px 48px' }],
    ['#tile-play-disabled', { cursor: 'default' }],
    ['#tile-idle .modrinth-instance-overflow', { position: 'absolute', top: '16px', right: '16px', width: '34px', height: '34px', opacity: '0' }],
    ['#tile-idle .modrinth-instance-overflow', { 'background-color': 'rgba(0, 0, 0, 0.38)', color: 'rgb(255, 255, 255)', 'border-radius': '8px' }],
  ]);
  // The icon fills its square box, whatever size its component asked for.
  const box = await page.locator('#tile-idle .modrinth-instance-icon').evaluate((el) => {
    const icon = el.querySelector('.custom-emoji').getBoundingClientRect();
    const own = el.getBoundingClientRect();
    return [Math.round(own.width), Math.round(own.height), Math.round(icon.width), Math.round(icon.height)];
  });
  assert.equal(new Set(box).size, 1, `icon box and icon: ${box}`);
  assert.notEqual(box[0], 160);
  // Long names are cut with an ellipsis on cards and tiles.
  for (const selector of ['#jump-selected .jump-name', '#tile-selected .modrinth-instance-name']) {
    assert.ok(await page.locator(selector).evaluate((el) => el.scrollWidth > el.clientWidth), selector);
  }
  // Under the pointer: the card brightens, the tile shows its buttons and the play button grows.
  const hovered = [
    ['#jump-idle', '#jump-idle', { filter: 'brightness(1.1)' }],
    ['#jump-overflow', '#jump-overflow', { 'background-color': text(0.08), color: TEXT }],
    ['#tile-idle', '#tile-idle', { filter: 'brightness(1.1)' }],
    ['#tile-idle', '#tile-idle .modrinth-instance-play', { opacity: '1', transform: 'matrix(1, 0, 0, 1, 0, 0)' }],
    ['#tile-idle', '#tile-idle .modrinth-instance-overflow', { opacity: '1' }],
    ['#tile-selected .modrinth-instance-play', '#tile-selected .modrinth-instance-play', { filter: 'brightness(1.08)' }],
    ['#tile-play-disabled', '#tile-play-disabled', { filter: 'none' }],
    ['#tile-idle .modrinth-instance-overflow', '#tile-idle .modrinth-instance-overflow', { 'background-color': 'rgba(0, 0, 0, 0.58)' }],
    // the selected tile keeps its border under the pointer
    ['#tile-selected', '#tile-selected', { 'border-color': text(0.4), filter: 'brightness(1.1)' }],
  ];
  for (const [target, selector, expected] of hovered) {
    await page.locator(target).hover({ force: true });
    await expectStyles(selector, expected);
  }
  for (const [selector, transform] of [
    ['#jump-idle', 'matrix(0.99, 0, 0, 0.99, 0, 0)'],
    ['#tile-idle', 'matrix(0.97, 0, 0, 0.97, 0, 0)'],
  ]) {
    await page.locator(selector).hover({ force: true });
    await page.mouse.down();
    await expectStyles(selector, { transform });
    await page.mouse.up();
  }
  await page.mouse.move(0, 400);
  // From the keyboard: a focused tile shows its buttons and the accent outline.
  await page.locator('#tile-selected .modrinth-instance-overflow').focus();
  await page.keyboard.press('Tab');
  await checkTable([
    ['#tile-idle .modrinth-instance-play', { opacity: '1' }],
    ['#tile-idle .modrinth-instance-overflow', { opacity: '1' }],
    ['#tile-idle', { 'outline-style': 'solid', 'outline-width': '2px', 'outline-color': ACCENT, 'outline-offset': '2px' }],
  ]);
  // A focused search field keeps its bare look.
  await page.locator('#library-search input').focus();
  await expectStyles('#library-search input', { 'box-shadow': 'none', 'background-color': 'rgba(0, 0, 0, 0)', 'border-top-style': 'none' });
  await page.locator('#library-search input').evaluate((el) => el.blur());
});

test('the library: tile columns at 1280 px and the narrow layout at 760 px', async () => {
  // Columns of at least 128px below 1280px, 160px from there on.
  const columns = () => page.locator('#instance-grid').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').map(parseFloat));
  for (const [width, least] of [
    [1279, 128],
    [1280, 160],
  ]) {
    await page.setViewportSize({ width, height: 860 });
    const widths = await columns();
    const gridWidth = await page.locator('#instance-grid').evaluate((el) => el.clientWidth);
    assert.equal(widths.length, Math.floor((gridWidth + 12) / (least + 12)), `${width}: ${widths}`);
    assert.ok(widths.every((w) => w >= least), `${width}: ${widths}`);
  }
  await page.setViewportSize({ width: 760, height: 860 });
  await checkTable([
    ['#library-home', { padding: '16px' }],
    ['#jump-idle', { 'align-items': 'flex-start', 'flex-wrap': 'wrap' }],
    ['#jump-idle .jump-play', { 'margin-left': '60px' }],
    ['#library-search', { 'min-width': '180px' }],
  ]);
  assert.equal((await page.locator('.jump-list').evaluate((el) => getComputedStyle(el).gridTemplateColumns)).split(' ').length, 1);
  await page.setViewportSize({ width: 1180, height: 760 });
  await expectStyles('#jump-idle .jump-play', { 'margin-left': '0px' });
});

test('the instance page narrow: stacked header and two-column file rows at 900 px, less padding at 760 px', async () => {
  const wide = [
    ['#ip-header', { 'flex-direction': 'row' }],
    ['#ip-file-head', { display: 'grid' }],
    ['#ip-file-row > span', { display: 'block' }],
    ['#ip-row', { 'flex-wrap': 'nowrap' }],
    ['#ip-page', { padding: '24px' }],
    ['#ip-heading h1', { 'font-size': '28px' }],
  ];
  await page.setViewportSize({ width: 900, height: 860 });
  await checkTable([
    ['#ip-header', { 'flex-direction': 'column' }],
    ['#ip-actions', { 'align-self': 'flex-start' }],
    ['#ip-file-head', { display: 'none' }],
    ['#ip-file-row > span', { display: 'none' }],
    ['#ip-row', { 'flex-wrap': 'wrap' }],
    ['#ip-page', { padding: '24px' }],
  ]);
  const columns = (selector) => page.locator(selector).evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
  assert.equal(await columns('#ip-file-row'), 2);
  assert.equal(await columns('#ip-server-form'), 1);
  await page.setViewportSize({ width: 760, height: 860 });
  await checkTable([
    ['#ip-page', { padding: '16px' }],
    ['#ip-heading h1', { 'font-size': '24px' }],
    ['#ip-play', { padding: '0px 16px' }],
    ['#ip-search', { 'min-width': '180px' }],
  ]);
  // The tab strip takes the page's whole content width.
  const tabs = await page.locator('#ip-tabs').evaluate((el) => {
    const parent = getComputedStyle(el.parentElement);
    return [el.offsetWidth, el.parentElement.clientWidth - parseFloat(parent.paddingLeft) - parseFloat(parent.paddingRight)];
  });
  assert.equal(tabs[0], tabs[1]);
  await page.setViewportSize({ width: 1180, height: 760 });
  await checkTable(wide);
});

test('every class of the style sheet has a sample in the fixture', () => {
  const sheet = readFileSync(new URL('../src/style.css', import.meta.url), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
  const selectors = [...sheet.matchAll(/([^{}]+)\{/g)].map((m) => m[1]).filter((s) => !s.trim().startsWith('@'));
  const sheetClasses = new Set(selectors.flatMap((s) => [...s.matchAll(/\.([a-z][a-z0-9-]*)/g)].map((m) => m[1])));
  const fixture = readFileSync(new URL('../harness/style.html', import.meta.url), 'utf8');
  const fixtureClasses = new Set([...fixture.matchAll(/class="([^"]*)"/g)].flatMap((m) => m[1].split(/\s+/)));
  assert.ok(sheetClasses.size > 80, `only ${sheetClasses.size} classes found in the sheet`);
  assert.deepEqual([...sheetClasses].filter((name) => !fixtureClasses.has(name)), []);
});

test('no page errors on the fixture', () => {
  assert.deepEqual(harness.pageErrors, []);
});
