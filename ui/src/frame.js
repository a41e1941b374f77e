// Values the window frame derives from the store: the name in the title bar, the
// sidebar's entries, the account letter, the progress, the dates of the right bar and the
// frame-rate meter.
import { NEVER_PLAYED_TEXT } from './helpers.js';

export const PRODUCT_NAME = 'kivo launcher';

export function displayName(config) {
  const name = typeof config?.custom_name === 'string' ? config.custom_name.trim() : '';
  return name || PRODUCT_NAME;
}

// Whole per cent of the launch progress (halves up, at most 100); 0 when nothing can be
// measured.
export function progressPercent(progress) {
  const value = Number(progress?.value);
  const maximum = Number(progress?.maximum);
  if (!(value >= 0) || !(maximum > 0)) return 0;
  return Math.min(100, Math.floor((value / maximum) * 100 + 0.5));
}

// The sidebar's views; each icon is one path in a 24 × 24 box.
export const NAV_ITEMS = Object.freeze([
  { id: 'play', label: 'Главная', iconPath: 'M8 5v14l11-7z' },
  { id: 'mods', label: 'Каталог', iconPath: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18M15.5 8.5l-2 5-5 2 2-5z' },
  {
    id: 'accounts',
    label: 'Аккаунты',
    iconPath: 'M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8M4 21c1.5-4 4.5-6 8-6s6.5 2 8 6',
  },
  { id: 'settings', label: 'Настройки', iconPath: 'M4 7h9M17 7h3M4 17h3M11 17h9M13 4v6M7 14v6' },
  { id: 'about', label: 'О лаунчере', iconPath: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18M12 11v5M12 8h.01' },
]);

export const DEVELOPER_NAV_ITEM = Object.freeze({
  id: 'developer',
  label: 'Разработчик',
  iconPath: 'M8 6l-6 6 6 6M16 6l6 6-6 6',
});

const BOTTOM_GROUP = ['settings', 'about'];

// The entries in force: the developer entry after the third one in developer mode.
export function navItems(config) {
  const items = [...NAV_ITEMS];
  if (config?.developer_mode) items.splice(3, 0, DEVELOPER_NAV_ITEM);
  return {
    all: items,
    top: items.filter((item) => !BOTTOM_GROUP.includes(item.id)),
    bottom: BOTTOM_GROUP.map((id) => items.find((item) => item.id === id)),
  };
}

export function activeNavItem(items, currentView) {
  return items.find((item) => item.id === currentView) ?? items[0];
}

// The avatar's letter: the first character of the name, upper-cased; "?" without one.
export function accountInitial(account) {
  const name = typeof account?.username === 'string' ? account.username : '';
  const first = Array.from(name)[0];
  return first ? first.toUpperCase() : '?';
}

// Month names in the genitive, as the long Russian date writes them.
const MONTHS_GENITIVE = Object.freeze([
  'января',
  'февраля',
  'марта',
  'апреля',
  'мая',
  'июня',
  'июля',
  'августа',
  'сентября',
  'октября',
  'ноября',
  'декабря',
]);

// The date of a last start in the Russian long form ("5 марта 2024 г."), in local time:
// the text of toLocaleDateString('ru-RU', { dateStyle: 'long' }), written by hand because
// the first Intl date format of a page costs the web process about 10 ms of its first frame.
export function formatLongDate(seconds) {
  const value = Number(seconds);
  if (!value) return NEVER_PLAYED_TEXT;
  const date = new Date(value * 1000);
  if (Number.isNaN(date.getTime())) return NEVER_PLAYED_TEXT;
  return `${date.getDate()} ${MONTHS_GENITIVE[date.getMonth()]} ${date.getFullYear()} г.`;
}

export const FPS_WINDOW_MS = 500;

// Frames counted in windows of at least 500 ms; `frame(now)` is called once per drawn
// frame and returns the new rate when a window closes, else undefined.
export function createFrameRateMeter(start) {
  let windowStart = start;
  let frames = 0;
  return {
    frame(now) {
      frames += 1;
      const elapsed = now - windowStart;
      if (elapsed < FPS_WINDOW_MS) return undefined;
      const rate = Math.round((frames * 1000) / elapsed);
      windowStart = now;
      frames = 0;
      return rate;
    },
  };
}
