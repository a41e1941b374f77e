// What the appearance editor of the settings view offers: the theme presets, the palette
// rows, the choice fields, the sliders, the switches and the texts, and the actions that
// change several look keys at once. Every action edits the record in place.
import { APPEARANCE_DEFAULTS, COLOR_KEYS } from './defaults.js';

const palette = (values) => Object.fromEntries(COLOR_KEYS.map((key, i) => [key, values[i]]));

// Colours in the order of COLOR_KEYS: accent, accent_2, background, bg_color_2,
// panel_color, text_color, muted_color, danger_color, success_color.
export const THEME_PRESETS = Object.freeze([
  {
    id: 'davuv',
    label: 'Razad o riri',
    colors: palette(['#ff4d00', '#ff7a33', '#140f0c', '#2a160d', '#201511', '#f5ecdc', '#cdb69e', '#ff5a3c', '#ffb347']),
  },
  {
    id: 'midnight',
    label: 'Полночь',
    colors: palette(['#7c5cff', '#22d3ee', '#070812', '#141735', '#11142b', '#eef0ff', '#aab2d5', '#fb7185', '#34d399']),
  },
  {
    id: 'forest',
    label: 'Лес',
    colors: palette(['#22c55e', '#a3e635', '#07130d', '#123524', '#0e2418', '#eafff1', '#a7c9b2', '#fb7185', '#4ade80']),
  },
  {
    id: 'ocean',
    label: 'Океан',
    colors: palette(['#0ea5e9', '#22d3ee', '#04141d', '#07304a', '#082638', '#e6f7ff', '#9fc6d8', '#fb7185', '#2dd4bf']),
  },
  {
    id: 'candy',
    label: 'Конфета',
    colors: palette(['#ec4899', '#a855f7', '#1d0718', '#3b0f35', '#2b1027', '#fff0fb', '#e3a9d6', '#fb7185', '#facc15']),
  },
  {
    id: 'mono',
    label: 'Монохром',
    colors: palette(['#ffffff', '#a3a3a3', '#0a0a0a', '#1c1c1c', '#151515', '#f5f5f5', '#bdbdbd', '#ef4444', '#e5e5e5']),
  },
  {
    id: 'light',
    label: 'Светлая',
    colors: palette(['#e63d00', '#ff7a33', '#f3eadc', '#e7d7bd', '#fff8ec', '#241610', '#6f5847', '#d92d20', '#b45309']),
  },
  { id: 'custom', label: 'Своя тема', colors: null },
]);

export const PALETTE_FIELDS = Object.freeze([
  { key: 'accent', label: 'Акцент' },
  { key: 'accent_2', label: 'Второй акцент' },
  { key: 'background', label: 'Фон' },
  { key: 'bg_color_2', label: 'Фон градиента' },
  { key: 'panel_color', label: 'Панели' },
  { key: 'text_color', label: 'Текст' },
  { key: 'muted_color', label: 'Вторичный текст' },
  { key: 'success_color', label: 'Успех' },
  { key: 'danger_color', label: 'Ошибка' },
]);

const options = (pairs) => pairs.map(([value, label]) => ({ value, label }));

// Choice fields by card: key, caption, options.
export const LOOK_SELECTS = Object.freeze({
  background: [
    {
      key: 'background_mode',
      caption: 'Режим фона',
      options: options([
        ['gradient', 'Градиент'],
        ['image', 'Картинка по URL'],
        ['solid', 'Сплошной цвет'],
      ]),
    },
    {
      key: 'background_fit',
      caption: 'Картинка фона',
      options: options([
        ['cover', 'Заполнить'],
        ['contain', 'Вписать'],
        ['auto', 'Оригинальный размер'],
      ]),
    },
  ],
  typography: [
    {
      key: 'font_family',
      caption: 'Основной шрифт',
      options: options([
        ['segoe', 'Segoe UI'],
        ['arial', 'Arial'],
        ['verdana', 'Verdana'],
        ['georgia', 'Georgia'],
        ['consolas', 'Consolas'],
        ['comic', 'Comic Sans'],
      ]),
    },
    {
      key: 'heading_font',
      caption: 'Шрифт заголовков',
      options: options([
        ['arial-black', 'Arial Black — широкий'],
        ['segoe', 'Segoe UI'],
        ['impact', 'Impact'],
        ['georgia', 'Georgia'],
        ['consolas', 'Consolas'],
        ['verdana', 'Verdana'],
      ]),
    },
  ],
  surfaces: [
    {
      key: 'card_style',
      caption: 'Стиль карточек',
      options: options([
        ['solid', 'Плотные'],
        ['glass', 'Стекло'],
        ['flat', 'Плоские'],
        ['outline', 'Только контур'],
      ]),
    },
    {
      key: 'button_style',
      caption: 'Стиль кнопок',
      options: options([
        ['solid', 'Заливка'],
        ['outline', 'Контур'],
        ['ghost', 'Без рамки'],
      ]),
    },
  ],
  layout: [
    {
      key: 'sidebar_position',
      caption: 'Положение меню',
      options: options([
        ['left', 'Слева'],
        ['right', 'Справа'],
      ]),
    },
    {
      key: 'menu_style',
      caption: 'Вид меню',
      options: options([
        ['full', 'Иконки и текст'],
        ['icons', 'Только иконки'],
        ['text', 'Только текст'],
      ]),
    },
  ],
});

const sliders = (rows) => rows.map(([key, caption, min, max, unit]) => ({ key, caption, min, max, unit }));

// Range fields by card: key, caption, bounds (step 1) and the unit shown after the value.
export const LOOK_SLIDERS = Object.freeze({
  background: sliders([
    ['gradient_angle', 'Угол градиента', 0, 360, '°'],
    ['background_dim', 'Затемнение картинки', 0, 90, '%'],
    ['background_blur', 'Размытие картинки', 0, 30, 'px'],
    ['grid_opacity', 'Сетка на фоне', 0, 100, '%'],
    ['glow_strength', 'Свечение фона', 0, 100, '%'],
  ]),
  typography: sliders([
    ['ui_scale', 'Масштаб контента', 50, 150, '%'],
    ['heading_scale', 'Размер заголовков', 50, 180, '%'],
    ['letter_spacing', 'Межбуквенный интервал', -2, 12, ''],
  ]),
  surfaces: sliders([
    ['corner_radius', 'Скругление углов', 0, 32, 'px'],
    ['border_width', 'Толщина рамок', 0, 4, 'px'],
    ['card_opacity', 'Плотность карточек', 0, 100, '%'],
    ['blur_amount', 'Blur карточек', 0, 30, 'px'],
    ['shadow_strength', 'Сила теней', 0, 100, '%'],
    ['animation_speed', 'Скорость анимаций', 10, 300, '%'],
  ]),
});

export const LOOK_SWITCHES = Object.freeze([
  { key: 'uppercase_headings', caption: 'Заголовки капсом' },
  { key: 'outline_headings', caption: 'Контурные акценты в заголовках' },
  { key: 'compact_mode', caption: 'Компактный интерфейс' },
  { key: 'animations_enabled', caption: 'Анимации интерфейса' },
  { key: 'show_account_card', caption: 'Карточка аккаунта в меню' },
  { key: 'show_footer', caption: 'Нижняя строка статуса' },
  { key: 'show_titlebar_subtitle', caption: 'Подпись в заголовке окна' },
  { key: 'show_version_pill', caption: 'Версия лаунчера сверху' },
]);

// The launcher's texts; the limits are those the native side keeps.
export const LOOK_TEXTS = Object.freeze([
  { key: 'custom_name', caption: 'Название лаунчера', maxLength: 40 },
  { key: 'custom_subtitle', caption: 'Подпись лаунчера', maxLength: 60 },
  { key: 'hero_title', caption: 'Заголовок на главном экране', maxLength: 90 },
  { key: 'hero_subtitle', caption: 'Описание на главном экране', maxLength: 240 },
]);

// A preset sets the theme id and, when it has them, its nine colours; nothing else.
export function applyPreset(config, preset) {
  config.theme = preset.id;
  if (preset.colors) Object.assign(config, preset.colors);
}

// Every look and developer key back to the page's defaults, developer mode as it was.
export function resetCustomisation(config) {
  const developerMode = config.developer_mode;
  Object.assign(config, APPEARANCE_DEFAULTS);
  config.developer_mode = developerMode;
}

// The painted face of a preset button; the custom theme is unpainted.
export function presetStyle(preset) {
  if (!preset.colors) return {};
  const c = preset.colors;
  return {
    background: `linear-gradient(135deg, ${c.background}, ${c.bg_color_2})`,
    borderColor: c.accent,
    color: c.text_color,
  };
}
