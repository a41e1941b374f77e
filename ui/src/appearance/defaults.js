// The page's own defaults for the look and developer keys of the settings record, and
// the normalisation of every whole record the page takes from the native side.

export const APPEARANCE_DEFAULTS = Object.freeze({
  theme: 'davuv',
  accent: '#1bd96a',
  accent_2: '#1bd96a',
  background: '#16181c',
  bg_color_2: '#262a31',
  panel_color: '#262a31',
  text_color: '#ffffff',
  muted_color: '#96a2b0',
  danger_color: '#ff496e',
  success_color: '#1bd96a',
  background_mode: 'solid',
  background_image: '',
  background_fit: 'cover',
  background_dim: 0,
  background_blur: 0,
  gradient_angle: 150,
  grid_opacity: 0,
  glow_strength: 0,
  font_family: 'segoe',
  heading_font: 'segoe',
  ui_scale: 100,
  heading_scale: 100,
  letter_spacing: 0,
  uppercase_headings: false,
  outline_headings: false,
  corner_radius: 12,
  border_width: 1,
  card_opacity: 100,
  blur_amount: 0,
  shadow_strength: 10,
  card_style: 'solid',
  button_style: 'solid',
  sidebar_position: 'left',
  menu_style: 'full',
  compact_mode: false,
  show_account_card: true,
  show_footer: true,
  show_titlebar_subtitle: false,
  show_version_pill: true,
  animations_enabled: true,
  animation_speed: 100,
  menu_size: 100,
  custom_name: 'kivo launcher',
  custom_subtitle: 'Minecraft launcher',
  hero_title: 'Твой Minecraft — в один клик',
  hero_subtitle:
    'Версии, загрузчики, моды и аккаунты в одном месте. Выбери сборку — лаунчер сам всё скачает, подготовит Java и запустит игру.',
  developer_mode: false,
  custom_css: '',
  custom_css_enabled: false,
  dev_show_fps: false,
  dev_verbose_logs: false,
  dev_confirm_close: false,
});

export const COLOR_KEYS = Object.freeze([
  'accent',
  'accent_2',
  'background',
  'bg_color_2',
  'panel_color',
  'text_color',
  'muted_color',
  'danger_color',
  'success_color',
]);

// The native side's default colours, in the order of COLOR_KEYS. A record that still
// carries all nine of them gets the page's own palette instead.
export const LEGACY_PALETTE = Object.freeze([
  '#ff4d00',
  '#ff7a33',
  '#140f0c',
  '#2a160d',
  '#201511',
  '#f5ecdc',
  '#cdb69e',
  '#ff5a3c',
  '#ffb347',
]);

// The rest of the old look that goes together with the old palette.
const LEGACY_LOOK_RESET = Object.freeze({
  background_mode: 'solid',
  grid_opacity: 0,
  glow_strength: 0,
  heading_font: 'segoe',
  uppercase_headings: false,
  outline_headings: false,
  corner_radius: 12,
  card_opacity: 100,
  shadow_strength: 10,
  show_titlebar_subtitle: false,
});

// Inclusive bounds of the numeric look keys; the editor's sliders span the same ranges.
export const LOOK_RANGES = Object.freeze([
  ['menu_size', 10, 200],
  ['background_dim', 0, 90],
  ['background_blur', 0, 30],
  ['gradient_angle', 0, 360],
  ['grid_opacity', 0, 100],
  ['glow_strength', 0, 100],
  ['ui_scale', 50, 150],
  ['heading_scale', 50, 180],
  ['letter_spacing', -2, 12],
  ['corner_radius', 0, 32],
  ['border_width', 0, 4],
  ['card_opacity', 0, 100],
  ['blur_amount', 0, 30],
  ['shadow_strength', 0, 100],
  ['animation_speed', 10, 300],
]);

const TEXT_KEYS = Object.freeze(['custom_name', 'custom_subtitle', 'hero_title', 'hero_subtitle']);

const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;

export function isColor(value) {
  return typeof value === 'string' && COLOR_PATTERN.test(value);
}

function asText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// A number as the record may carry it: numbers as they are, numeric texts by their
// value, null and blank texts as 0; anything else is not a number.
function asNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'string') return Number(value);
  if (value === null) return 0;
  return NaN;
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function normaliseConfig(received) {
  const config = { ...APPEARANCE_DEFAULTS, ...(isPlainObject(received) ? received : {}) };

  if (typeof config.theme !== 'string' || config.theme === '' || config.theme === 'dark') {
    config.theme = 'davuv';
  }

  const legacy = COLOR_KEYS.every((key, i) => asText(config[key]).toLowerCase() === LEGACY_PALETTE[i]);
  if (legacy) {
    for (const key of COLOR_KEYS) config[key] = APPEARANCE_DEFAULTS[key];
    Object.assign(config, LEGACY_LOOK_RESET);
  }

  for (const key of COLOR_KEYS) {
    if (!isColor(config[key])) config[key] = APPEARANCE_DEFAULTS[key];
  }

  for (const key of TEXT_KEYS) {
    const value = config[key];
    if (typeof value !== 'string' || value.trim() === '') config[key] = APPEARANCE_DEFAULTS[key];
  }

  for (const [key, min, max] of LOOK_RANGES) {
    const value = asNumber(config[key]);
    config[key] = Number.isFinite(value) ? Math.min(max, Math.max(min, value)) : APPEARANCE_DEFAULTS[key];
  }

  if (!Array.isArray(config.accounts)) config.accounts = [];
  config.selected_instance = typeof config.selected_instance === 'string' ? config.selected_instance.trim() : '';

  return config;
}
