// The appearance engine: the settings record in the store becomes custom properties and
// attributes on the document's root element, the user's own style sheet (as text in a
// style element of its own) and the layout classes of the frame. The style sheet reads
// every settings-driven value from these; no view styles itself from the settings.
//
// The functions below are pure (the record in, values out) except applyTheme, which
// writes them into a document.

import { installedFamilies, windowFonts } from './fonts.js';

// Families found on a stock Debian desktop, put in front of each generic family so that a
// machine without the named fonts still gets a font of the same kind. The named fonts
// keep their order.
const DEBIAN_SANS = "'Noto Sans','DejaVu Sans'";
const DEBIAN_SERIF = "'Noto Serif','DejaVu Serif'";
const DEBIAN_MONO = "'Noto Sans Mono','DejaVu Sans Mono'";

export const BODY_FONTS = Object.freeze({
  segoe: `Inter,'Segoe UI Variable','Segoe UI',system-ui,${DEBIAN_SANS},sans-serif`,
  arial: `Arial,'Segoe UI','Liberation Sans',${DEBIAN_SANS},sans-serif`,
  verdana: `Verdana,'Segoe UI',${DEBIAN_SANS},sans-serif`,
  georgia: `Georgia,'Times New Roman','Liberation Serif',${DEBIAN_SERIF},serif`,
  consolas: `Consolas,'Cascadia Code','Liberation Mono',${DEBIAN_MONO},monospace`,
  comic: `'Comic Sans MS','Segoe UI',${DEBIAN_SANS},sans-serif`,
});

export const HEADING_FONTS = Object.freeze({
  'arial-black': `'Arial Black','Segoe UI Variable Display','Segoe UI',${DEBIAN_SANS},sans-serif`,
  segoe: `'Segoe UI Variable Display','Segoe UI',${DEBIAN_SANS},sans-serif`,
  impact: `Impact,'Arial Black',${DEBIAN_SANS},sans-serif`,
  georgia: BODY_FONTS.georgia,
  consolas: BODY_FONTS.consolas,
  verdana: BODY_FONTS.verdana,
});

export const ON_ACCENT_DARK = '#06130b';
export const ON_ACCENT_LIGHT = '#ffffff';
export const CUSTOM_CSS_ID = 'kivo-custom-css';

const HEX_COLOUR = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

// The three channels of a "#rrggbb" setting, else the fallback triplet.
export function hexToRgb(value, fallback) {
  const m = typeof value === 'string' ? HEX_COLOUR.exec(value) : null;
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : fallback;
}

// Dark text on a light accent, white on a dark one (relative luminance without gamma).
export function onAccentColour([r, g, b]) {
  const luminance = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
  return luminance > 0.35 ? ON_ACCENT_DARK : ON_ACCENT_LIGHT;
}

const IMAGE_SCHEMES = /^(https?:\/\/|data:image\/)/i;

// The background picture, only in image mode and only as an absolute web or picture
// address that cannot close the url("...") it is written into.
export function acceptedBackgroundImage(config) {
  const image = config.background_image;
  if (config.background_mode !== 'image' || typeof image !== 'string') return '';
  if (!IMAGE_SCHEMES.test(image) || image.includes('"') || image.includes('\\')) return '';
  return image;
}

function pick(table, id, fallback) {
  return typeof id === 'string' && Object.hasOwn(table, id) ? table[id] : table[fallback];
}

const triplet = (channels) => channels.join(',');
// Percent settings become quotients in their shortest decimal form (0.72, 1, 0.05).
const quotient = (value) => String(Number(value) / 100);

// The root element's custom properties for a settings record, in the order they are set.
export function themeProperties(config) {
  const accent = hexToRgb(config.accent, [255, 77, 0]);
  const accent2 = hexToRgb(config.accent_2, [255, 122, 51]);
  const text = hexToRgb(config.text_color, [245, 236, 220]);
  const panel = hexToRgb(config.panel_color, [32, 21, 17]);
  const bg = hexToRgb(config.background, [20, 15, 12]);
  const danger = hexToRgb(config.danger_color, [255, 90, 60]);
  const image = acceptedBackgroundImage(config);
  return [
    ['--bg', config.background],
    ['--bg-2', config.background_mode === 'solid' ? config.background : config.bg_color_2],
    ['--text', config.text_color],
    ['--muted', config.muted_color],
    ['--muted-2', config.muted_color],
    ['--accent', config.accent],
    ['--accent-2', config.accent_2],
    ['--cyan', config.success_color],
    ['--ok', config.success_color],
    ['--danger', config.danger_color],
    ['--panel-solid', config.panel_color],
    ['--panel-solid-2', config.panel_color],
    ['--accent-rgb', triplet(accent)],
    ['--accent2-rgb', triplet(accent2)],
    ['--text-rgb', triplet(text)],
    ['--panel-rgb', triplet(panel)],
    ['--bg-rgb', triplet(bg)],
    ['--danger-rgb', triplet(danger)],
    ['--border', `rgba(${triplet(accent2)},.24)`],
    ['--border-strong', `rgba(${triplet(accent2)},.48)`],
    ['--on-accent', onAccentColour(accent)],
    ['--font-body', pick(BODY_FONTS, config.font_family, 'segoe')],
    ['--font-heading', pick(HEADING_FONTS, config.heading_font, 'arial-black')],
    ['--custom-radius', `${config.corner_radius}px`],
    ['--custom-border-width', `${config.border_width}px`],
    ['--card-alpha', quotient(config.card_opacity)],
    ['--custom-blur', `${config.blur_amount}px`],
    ['--shadow-alpha', quotient(config.shadow_strength)],
    ['--grid-opacity', quotient(config.grid_opacity)],
    ['--glow-opacity', quotient(config.glow_strength)],
    ['--gradient-angle', `${config.gradient_angle}deg`],
    ['--bg-dim', quotient(config.background_dim)],
    ['--bg-blur', `${config.background_blur}px`],
    ['--bg-fit', config.background_fit || 'cover'],
    ['--ui-scale', quotient(config.ui_scale)],
    ['--heading-scale', quotient(config.heading_scale)],
    ['--heading-letter-spacing', `calc(-0.045em + ${Number(config.letter_spacing) / 100}em)`],
    ['--anim-factor', String(Math.max(0.1, Number(config.animation_speed) / 100))],
    ['--custom-bg-image', image ? `url("${image}")` : 'none'],
  ].map(([name, value]) => [name, value === undefined || value === null ? '' : String(value)]);
}

// The root element's attributes and its colour scheme.
export function rootAttributes(config) {
  return {
    theme: config.theme || 'davuv',
    animations: config.animations_enabled === false ? 'off' : 'on',
    colorScheme: config.theme === 'light' ? 'light' : 'dark',
  };
}

// The user's own style sheet, in force only in developer mode with its switch on.
export function customCssText(config) {
  const css = config.custom_css;
  return config.developer_mode && config.custom_css_enabled && typeof css === 'string' ? css : '';
}

// The classes of the frame's layout element; none while there is no record.
export function layoutClasses(config) {
  if (!config) return {};
  return {
    'sidebar-right': config.sidebar_position === 'right',
    'menu-icons': config.menu_style === 'icons',
    'menu-text': config.menu_style === 'text',
    compact: Boolean(config.compact_mode),
    'headings-normal': config.uppercase_headings === false,
    'headings-filled': config.outline_headings === false,
    'card-glass': config.card_style === 'glass',
    'card-flat': config.card_style === 'flat',
    'card-outline': config.card_style === 'outline',
    'button-outline': config.button_style === 'outline',
    'button-ghost': config.button_style === 'ghost',
    'dev-mode': Boolean(config.developer_mode),
  };
}

// The rail's scale: menu_size as a number (missing, 0 or not a number count as 100),
// clamped to 10 ... 200, as a quotient.
export function menuScale(config) {
  const raw = config?.menu_size;
  let size = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
  if (!Number.isFinite(size) || size === 0) size = 100;
  return Math.min(200, Math.max(10, size)) / 100;
}

// The user's style element, created once at the end of the head, after the page's own
// sheet, so its rules win at equal specificity. Its content is only ever text.
export function customCssElement(doc) {
  let element = doc.getElementById(CUSTOM_CSS_ID);
  if (!element) {
    element = doc.createElement('style');
    element.id = CUSTOM_CSS_ID;
    doc.head.appendChild(element);
  }
  return element;
}

// Writes the look of a settings record into the document; without a record nothing
// changes (the sheet's own defaults stay in force).
export function applyTheme(doc, config) {
  if (!config) return;
  const root = doc.documentElement;
  const attributes = rootAttributes(config);
  root.setAttribute('data-theme', attributes.theme);
  root.setAttribute('data-animations', attributes.animations);
  root.style.colorScheme = attributes.colorScheme;
  const fonts = windowFonts(doc);
  for (const [name, value] of themeProperties(config))
    root.style.setProperty(name, name.startsWith('--font-') ? installedFamilies(value, fonts) : value);
  const css = customCssText(config);
  const element = customCssElement(doc);
  if (element.textContent !== css) element.textContent = css;
}
