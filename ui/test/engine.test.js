// The appearance engine's values for a settings record: the root's custom properties and
// attributes, the user's style sheet, the layout classes and the rail's scale.
import assert from 'node:assert/strict';
import test from 'node:test';

import { APPEARANCE_DEFAULTS, normaliseConfig } from '../src/appearance/defaults.js';
import {
  BODY_FONTS,
  customCssText,
  HEADING_FONTS,
  hexToRgb,
  layoutClasses,
  menuScale,
  rootAttributes,
  themeProperties,
} from '../src/appearance/engine.js';

const PRESET_ACCENTS = ['#ff4d00', '#7c5cff', '#22c55e', '#0ea5e9', '#ec4899', '#ffffff', '#e63d00'];

// The property map of the page's defaults with some keys changed.
function properties(changes = {}) {
  return Object.fromEntries(themeProperties({ ...APPEARANCE_DEFAULTS, ...changes }));
}

test('every property is written, in a fixed order, as text', () => {
  const list = themeProperties(normaliseConfig({}));
  assert.equal(list.length, 39);
  assert.deepEqual(list.slice(0, 3).map(([name]) => name), ['--bg', '--bg-2', '--text']);
  assert.equal(list.at(-1)[0], '--custom-bg-image');
  assert.equal(new Set(list.map(([name]) => name)).size, 39);
  for (const [name, value] of list) assert.equal(typeof value, 'string', name);
});

test('--on-accent: dark text on an accent brighter than 0.35, else white', () => {
  const cases = [
    ['#1bd96a', '#06130b'],
    ['#5a5a5a', '#06130b'], // channels 90: L = 0.353
    ['#595959', '#ffffff'], // channels 89: L = 0.349
    ['#3050a0', '#ffffff'],
    ['#000000', '#ffffff'],
    ['orange', '#06130b'], // not a colour: the fallback triplet 255,77,0
    ['#fff', '#06130b'], // three digits: fallback too
    ...PRESET_ACCENTS.map((accent) => [accent, '#06130b']),
  ];
  for (const [accent, expected] of cases) assert.equal(properties({ accent })['--on-accent'], expected, accent);
});

test('colours: plain properties take the text as it is, triplets fall back', () => {
  const named = properties({ accent: 'orange', accent_2: '#ABCDEF', text_color: '#12345' });
  assert.equal(named['--accent'], 'orange');
  assert.equal(named['--accent-rgb'], '255,77,0');
  assert.equal(named['--accent2-rgb'], '171,205,239');
  assert.equal(named['--border'], 'rgba(171,205,239,.24)');
  assert.equal(named['--border-strong'], 'rgba(171,205,239,.48)');
  assert.equal(named['--text'], '#12345');
  assert.equal(named['--text-rgb'], '245,236,220');

  const fallbacks = properties({ panel_color: '', background: 'x', danger_color: undefined, accent_2: null });
  assert.equal(fallbacks['--panel-rgb'], '32,21,17');
  assert.equal(fallbacks['--bg-rgb'], '20,15,12');
  assert.equal(fallbacks['--danger-rgb'], '255,90,60');
  assert.equal(fallbacks['--accent2-rgb'], '255,122,51');
  assert.equal(fallbacks['--danger'], '');

  const defaults = properties();
  assert.equal(defaults['--cyan'], APPEARANCE_DEFAULTS.success_color);
  assert.equal(defaults['--ok'], APPEARANCE_DEFAULTS.success_color);
  assert.equal(defaults['--muted-2'], APPEARANCE_DEFAULTS.muted_color);
  assert.equal(defaults['--panel-solid-2'], APPEARANCE_DEFAULTS.panel_color);
  assert.deepEqual(hexToRgb('#1BD96A', [0, 0, 0]), [27, 217, 106]);
});

test('--bg-2 is the background itself in solid mode', () => {
  const cases = [
    ['solid', '#111111'],
    ['gradient', '#222222'],
    ['image', '#222222'],
  ];
  for (const [background_mode, expected] of cases) {
    assert.equal(properties({ background_mode, background: '#111111', bg_color_2: '#222222' })['--bg-2'], expected);
  }
});

test('quotients, lengths and letter spacing', () => {
  const cases = [
    [{ card_opacity: 72 }, '--card-alpha', '0.72'],
    [{ card_opacity: 100 }, '--card-alpha', '1'],
    [{ shadow_strength: 5 }, '--shadow-alpha', '0.05'],
    [{ grid_opacity: 35 }, '--grid-opacity', '0.35'],
    [{ glow_strength: 0 }, '--glow-opacity', '0'],
    [{ background_dim: 90 }, '--bg-dim', '0.9'],
    [{ ui_scale: 115 }, '--ui-scale', '1.15'],
    [{ heading_scale: 180 }, '--heading-scale', '1.8'],
    [{ corner_radius: 12.5 }, '--custom-radius', '12.5px'],
    [{ border_width: 0 }, '--custom-border-width', '0px'],
    [{ blur_amount: 30 }, '--custom-blur', '30px'],
    [{ background_blur: 4 }, '--bg-blur', '4px'],
    [{ gradient_angle: 150 }, '--gradient-angle', '150deg'],
    [{ letter_spacing: -2 }, '--heading-letter-spacing', 'calc(-0.045em + -0.02em)'],
    [{ letter_spacing: 0 }, '--heading-letter-spacing', 'calc(-0.045em + 0em)'],
    [{ letter_spacing: 12 }, '--heading-letter-spacing', 'calc(-0.045em + 0.12em)'],
    [{ animation_speed: 10 }, '--anim-factor', '0.1'],
    [{ animation_speed: 5 }, '--anim-factor', '0.1'],
    [{ animation_speed: 250 }, '--anim-factor', '2.5'],
    [{ background_fit: '' }, '--bg-fit', 'cover'],
    [{ background_fit: 'contain' }, '--bg-fit', 'contain'],
  ];
  for (const [changes, name, expected] of cases) {
    assert.equal(properties(changes)[name], expected, JSON.stringify(changes));
  }
});

test('the background picture: image mode, an absolute web or picture address, nothing that breaks out', () => {
  const image = (background_image, background_mode = 'image') =>
    properties({ background_mode, background_image })['--custom-bg-image'];
  const cases = [
    ['https://example.com/a.png', 'url("https://example.com/a.png")'],
    ['HTTP://EXAMPLE.COM/A.PNG', 'url("HTTP://EXAMPLE.COM/A.PNG")'],
    ['Data:Image/png;base64,AAAA', 'url("Data:Image/png;base64,AAAA")'],
    ['https://example.com/a".png', 'none'],
    ['https://example.com/a\\").png', 'none'],
    ['https://x/"),url("https://y', 'none'],
    ['images/a.png', 'none'],
    ['javascript:alert(1)', 'none'],
    ['data:text/html,<b>', 'none'],
    ['file:///etc/passwd', 'none'],
    ['', 'none'],
  ];
  for (const [text, expected] of cases) assert.equal(image(text), expected, text);
  assert.equal(image('https://example.com/a.png', 'gradient'), 'none');
  assert.equal(image('https://example.com/a.png', 'solid'), 'none');
});

test('fonts: the table entry, else the body or heading default; Debian families before the generic one', () => {
  const cases = [
    [{ font_family: 'georgia' }, '--font-body', BODY_FONTS.georgia],
    [{ font_family: 'nope' }, '--font-body', BODY_FONTS.segoe],
    [{ font_family: 'constructor' }, '--font-body', BODY_FONTS.segoe],
    [{ heading_font: 'impact' }, '--font-heading', HEADING_FONTS.impact],
    [{ heading_font: 'arial' }, '--font-heading', HEADING_FONTS['arial-black']],
    [{ heading_font: undefined }, '--font-heading', HEADING_FONTS['arial-black']],
  ];
  for (const [changes, name, expected] of cases) assert.equal(properties(changes)[name], expected);

  assert.ok(BODY_FONTS.segoe.startsWith("Inter,'Segoe UI Variable','Segoe UI',system-ui,"));
  assert.ok(HEADING_FONTS['arial-black'].startsWith("'Arial Black','Segoe UI Variable Display','Segoe UI',"));
  assert.ok(BODY_FONTS.consolas.startsWith("Consolas,'Cascadia Code',"));
  for (const stack of [...Object.values(BODY_FONTS), ...Object.values(HEADING_FONTS)]) {
    assert.match(stack, /'DejaVu Sans( Mono)?'|'DejaVu Serif'/, stack);
    assert.match(stack, /,(sans-serif|serif|monospace)$/, stack);
  }
});

test('root attributes: theme, animations and colour scheme', () => {
  const cases = [
    [{ theme: 'light' }, { theme: 'light', animations: 'on', colorScheme: 'light' }],
    [{ theme: 'ocean', animations_enabled: false }, { theme: 'ocean', animations: 'off', colorScheme: 'dark' }],
    [{ theme: '', animations_enabled: undefined }, { theme: 'davuv', animations: 'on', colorScheme: 'dark' }],
    [{ theme: 'custom' }, { theme: 'custom', animations: 'on', colorScheme: 'dark' }],
  ];
  for (const [changes, expected] of cases) assert.deepEqual(rootAttributes({ ...APPEARANCE_DEFAULTS, ...changes }), expected);
});

test('custom CSS only in developer mode with its switch on', () => {
  const css = 'body { color: red }';
  const cases = [
    [{ developer_mode: true, custom_css_enabled: true, custom_css: css }, css],
    [{ developer_mode: false, custom_css_enabled: true, custom_css: css }, ''],
    [{ developer_mode: true, custom_css_enabled: false, custom_css: css }, ''],
    [{ developer_mode: true, custom_css_enabled: true, custom_css: '' }, ''],
    [{ developer_mode: true, custom_css_enabled: true, custom_css: 42 }, ''],
  ];
  for (const [changes, expected] of cases) assert.equal(customCssText({ ...APPEARANCE_DEFAULTS, ...changes }), expected);
});

const TABLE_ORDER = Object.keys(layoutClasses(APPEARANCE_DEFAULTS));
function byTable(a, b) {
  return TABLE_ORDER.indexOf(a) - TABLE_ORDER.indexOf(b);
}

test('layout classes', () => {
  const on = (changes) =>
    Object.entries(layoutClasses({ ...APPEARANCE_DEFAULTS, ...changes }))
      .filter(([, present]) => present)
      .map(([name]) => name);
  // The page defaults turn the upper-case and outlined headings off.
  assert.deepEqual(on({}), ['headings-normal', 'headings-filled']);
  const cases = [
    [{ sidebar_position: 'right' }, 'sidebar-right'],
    [{ menu_style: 'icons' }, 'menu-icons'],
    [{ menu_style: 'text' }, 'menu-text'],
    [{ compact_mode: true }, 'compact'],
    [{ card_style: 'glass' }, 'card-glass'],
    [{ card_style: 'flat' }, 'card-flat'],
    [{ card_style: 'outline' }, 'card-outline'],
    [{ button_style: 'outline' }, 'button-outline'],
    [{ button_style: 'ghost' }, 'button-ghost'],
    [{ developer_mode: true }, 'dev-mode'],
  ];
  for (const [changes, name] of cases) assert.deepEqual(on(changes), [name, 'headings-normal', 'headings-filled'].sort(byTable), name);
  assert.deepEqual(on({ uppercase_headings: true, outline_headings: true }), []);
  assert.deepEqual(on({ uppercase_headings: true, outline_headings: true, menu_style: 'full', card_style: 'solid' }), []);
  assert.deepEqual(layoutClasses(null), {});
});

test('menu scale', () => {
  const cases = [
    [100, 1],
    [150, 1.5],
    [5, 0.1],
    [10, 0.1],
    [250, 2],
    [0, 1],
    [-5, 0.1],
    ['120', 1.2],
    ['', 1],
    ['abc', 1],
    [null, 1],
    [undefined, 1],
    [Number.NaN, 1],
    [true, 1],
  ];
  for (const [menu_size, expected] of cases) assert.equal(menuScale({ menu_size }), expected, String(menu_size));
  assert.equal(menuScale(null), 1);
});
