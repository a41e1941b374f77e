import assert from 'node:assert/strict';
import test from 'node:test';

import {
  APPEARANCE_DEFAULTS,
  COLOR_KEYS,
  LEGACY_PALETTE,
  LOOK_RANGES,
  normaliseConfig,
} from '../src/appearance/defaults.js';

const legacyColours = Object.fromEntries(COLOR_KEYS.map((key, i) => [key, LEGACY_PALETTE[i]]));

// The look keys of the native side's defaults that differ from the page's.
const nativeLook = {
  theme: 'davuv',
  ...legacyColours,
  background_mode: 'gradient',
  background_dim: 35,
  grid_opacity: 35,
  glow_strength: 60,
  heading_font: 'arial-black',
  uppercase_headings: true,
  outline_headings: true,
  corner_radius: 10,
  card_opacity: 72,
  shadow_strength: 45,
  show_titlebar_subtitle: true,
};

test('the defaults hold the 52 look and developer keys', () => {
  assert.equal(Object.keys(APPEARANCE_DEFAULTS).length, 52);
  for (const [key] of LOOK_RANGES) assert.ok(key in APPEARANCE_DEFAULTS, key);
  for (const key of COLOR_KEYS) assert.match(APPEARANCE_DEFAULTS[key], /^#[0-9a-f]{6}$/);
});

test('a missing or non-object record gives the defaults', () => {
  for (const received of [undefined, null, 'text', 5, ['a']]) {
    const config = normaliseConfig(received);
    assert.deepEqual(config, { ...APPEARANCE_DEFAULTS, accounts: [], selected_instance: '' }, String(received));
  }
});

test('the merge keeps unknown keys and nested values and does not touch its input', () => {
  const accounts = [{ type: 'offline', username: 'Steve' }];
  const received = { ram: 6144, accounts, mirror: 'ru', compact_mode: true };
  const config = normaliseConfig(received);
  assert.equal(config.ram, 6144);
  assert.equal(config.mirror, 'ru');
  assert.equal(config.compact_mode, true);
  assert.equal(config.accounts, accounts);
  assert.deepEqual(received, { ram: 6144, accounts, mirror: 'ru', compact_mode: true });
});

test('a first-start record shows the page palette and look', () => {
  const config = normaliseConfig({ ...nativeLook, font_family: 'arial', gradient_angle: 90 });
  for (const key of COLOR_KEYS) assert.equal(config[key], APPEARANCE_DEFAULTS[key], key);
  assert.equal(config.theme, 'davuv');
  assert.equal(config.background_mode, 'solid');
  assert.equal(config.grid_opacity, 0);
  assert.equal(config.glow_strength, 0);
  assert.equal(config.heading_font, 'segoe');
  assert.equal(config.uppercase_headings, false);
  assert.equal(config.outline_headings, false);
  assert.equal(config.corner_radius, 12);
  assert.equal(config.card_opacity, 100);
  assert.equal(config.shadow_strength, 10);
  assert.equal(config.show_titlebar_subtitle, false);
  // The rest of the look stays as it came.
  assert.equal(config.background_dim, 35);
  assert.equal(config.font_family, 'arial');
  assert.equal(config.gradient_angle, 90);
});

test('the old palette is recognised in either case, and only when all nine match', () => {
  const upper = Object.fromEntries(Object.entries(legacyColours).map(([k, v]) => [k, v.toUpperCase()]));
  assert.equal(normaliseConfig({ ...nativeLook, ...upper }).accent, APPEARANCE_DEFAULTS.accent);

  const eight = normaliseConfig({ ...nativeLook, success_color: '#123456' });
  assert.equal(eight.accent, '#ff4d00');
  assert.equal(eight.success_color, '#123456');
  assert.equal(eight.background_mode, 'gradient');
  assert.equal(eight.corner_radius, 10);
  assert.equal(eight.show_titlebar_subtitle, true);
});

test('theme', () => {
  const cases = [
    [undefined, 'davuv'],
    [null, 'davuv'],
    ['', 'davuv'],
    ['dark', 'davuv'],
    ['midnight', 'midnight'],
    ['no-such-preset', 'no-such-preset'],
  ];
  for (const [theme, expected] of cases) {
    const received = theme === undefined ? {} : { theme };
    assert.equal(normaliseConfig(received).theme, expected, String(theme));
  }
});

test('colours that are not "#" and six hex digits take the page default', () => {
  const cases = [
    ['#ABCDEF', '#ABCDEF'],
    ['#a1b2c3', '#a1b2c3'],
    ['#abcde', APPEARANCE_DEFAULTS.accent],
    ['#abcdef0', APPEARANCE_DEFAULTS.accent],
    ['red', APPEARANCE_DEFAULTS.accent],
    ['abcdef', APPEARANCE_DEFAULTS.accent],
    [' #abcdef', APPEARANCE_DEFAULTS.accent],
    ['', APPEARANCE_DEFAULTS.accent],
    [null, APPEARANCE_DEFAULTS.accent],
    [0xabcdef, APPEARANCE_DEFAULTS.accent],
  ];
  for (const [accent, expected] of cases) {
    assert.equal(normaliseConfig({ accent }).accent, expected, String(accent));
  }
});

test('blank texts take their defaults, texts with content stay as they are', () => {
  const cases = [
    ['custom_name', '   ', 'kivo launcher'],
    ['custom_name', '  Мой лаунчер  ', '  Мой лаунчер  '],
    ['custom_name', null, 'kivo launcher'],
    ['custom_subtitle', '\t\n', 'Minecraft launcher'],
    ['hero_title', '', APPEARANCE_DEFAULTS.hero_title],
    ['hero_subtitle', '\u00a0', APPEARANCE_DEFAULTS.hero_subtitle],
    ['hero_subtitle', 'Коротко.', 'Коротко.'],
  ];
  for (const [key, value, expected] of cases) {
    assert.equal(normaliseConfig({ [key]: value })[key], expected, `${key}=${JSON.stringify(value)}`);
  }
  assert.equal(normaliseConfig({}).custom_name, 'kivo launcher');
});

test('numbers are clamped into their ranges; what is not a number takes the default', () => {
  const cases = [
    ['menu_size', 5, 10],
    ['menu_size', 250, 200],
    ['menu_size', undefined, 100],
    ['menu_size', '150', 150],
    ['menu_size', 'много', 100],
    ['menu_size', null, 10],
    ['menu_size', '', 10],
    ['letter_spacing', -5, -2],
    ['letter_spacing', null, 0],
    ['animation_speed', 0, 10],
    ['corner_radius', 12.5, 12.5],
    ['corner_radius', Infinity, 12],
    ['corner_radius', NaN, 12],
    ['corner_radius', true, 12],
    ['gradient_angle', 361, 360],
    ['background_dim', 95, 90],
    ['heading_scale', '49.5', 50],
  ];
  for (const [key, value, expected] of cases) {
    const received = value === undefined ? {} : { [key]: value };
    assert.equal(normaliseConfig(received)[key], expected, `${key}=${String(value)}`);
  }
});

test('accounts and selected_instance', () => {
  const cases = [
    [{ accounts: null }, 'accounts', []],
    [{ accounts: { 0: 'x' } }, 'accounts', []],
    [{ accounts: 'Steve' }, 'accounts', []],
    [{ selected_instance: '  alpha  ' }, 'selected_instance', 'alpha'],
    [{ selected_instance: 42 }, 'selected_instance', ''],
    [{ selected_instance: null }, 'selected_instance', ''],
    [{}, 'selected_instance', ''],
  ];
  for (const [received, key, expected] of cases) {
    assert.deepEqual(normaliseConfig(received)[key], expected, JSON.stringify(received));
  }
});
