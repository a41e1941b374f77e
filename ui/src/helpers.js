// Helpers that several views share: the one-action-at-a-time runner, copying, file
// reading, the formats of sizes, times and durations, and the rules for the current
// instance, the active account and the loader names.
import { reactive } from 'vue';
import { errorText } from './bridge.js';

// A view's runner of named actions. `lines` holds the running action's name and the
// view's success and error lines. While an action runs a further one is dropped without
// a word. Starting clears both lines; success shows the success text (when one is
// given), a failure puts its text into the error line; the name is cleared in both
// cases. runAction resolves to the work's result on success and to undefined when the
// action was dropped or failed, so a caller uses a reply only after a success.
export function createActionRunner() {
  const lines = reactive({ action: '', successText: '', errorText: '' });

  async function runAction(name, work, successText = '') {
    if (lines.action) return undefined;
    lines.action = name;
    lines.successText = '';
    lines.errorText = '';
    try {
      const result = await work();
      if (successText) lines.successText = successText;
      return result;
    } catch (error) {
      lines.errorText = errorText(error);
      return undefined;
    } finally {
      lines.action = '';
    }
  }

  // Copying runs outside the action rule: it works while an action runs, and it shows
  // its message whatever the clipboard did.
  async function copyText(text, message) {
    await writeClipboard(text);
    lines.successText = message;
  }

  return { lines, runAction, copyText };
}

// The web view's clipboard interface, else a hidden multi-line field copied with the
// copy command (a page that is no secure context has no clipboard interface).
export async function writeClipboard(text, doc = globalThis.document) {
  const clipboard = globalThis.navigator?.clipboard;
  if (clipboard && typeof clipboard.writeText === 'function') {
    try {
      await clipboard.writeText(text);
      return true;
    } catch {
      // refused (no focus, no permission): fall back to the copy command
    }
  }
  if (!doc?.body) return false;
  const field = doc.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.setAttribute('aria-hidden', 'true');
  field.style.position = 'fixed';
  field.style.top = '0';
  field.style.left = '-9999px';
  field.style.opacity = '0';
  doc.body.appendChild(field);
  try {
    field.select();
    return doc.execCommand('copy');
  } catch {
    return false;
  } finally {
    field.remove();
  }
}

const BASE64_SLICE = 32768;

// A picked file's bytes in standard Base64 with padding. The bytes become characters a
// slice at a time, so that no single conversion takes the whole file.
export async function fileToBase64(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const parts = [];
  for (let start = 0; start < bytes.length; start += BASE64_SLICE) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(start, start + BASE64_SLICE)));
  }
  return btoa(parts.join(''));
}

// A deep copy through JSON text.
export function cloneInstance(record) {
  return JSON.parse(JSON.stringify(record));
}

const SIZE_UNITS = ['Б', 'КБ', 'МБ', 'ГБ'];

// Bytes in the largest unit that keeps the number at 1024 or less: whole numbers from
// 10 on, one decimal below (1536 gives "1.5 КБ").
export function formatSize(bytes) {
  let value = Number(bytes);
  if (!value) return '0 Б';
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value >= 10 ? Math.round(value) : value.toFixed(1)} ${SIZE_UNITS[unit]}`;
}

export const NEVER_PLAYED_TEXT = 'ещё не запускался';

const twoDigits = (n) => String(n).padStart(2, '0');

// Unix seconds as local date and time in the short Russian form, "05.03.2024, 14:07".
export function formatDateTime(seconds) {
  const value = Number(seconds);
  if (!value) return NEVER_PLAYED_TEXT;
  const date = new Date(value * 1000);
  if (Number.isNaN(date.getTime())) return NEVER_PLAYED_TEXT;
  const day = `${twoDigits(date.getDate())}.${twoDigits(date.getMonth() + 1)}.${date.getFullYear()}`;
  return `${day}, ${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}

// Play time: "1 ч 1 мин" from one hour on, else "0 мин" ... "59 мин".
export function formatDuration(seconds) {
  const value = Number(seconds);
  if (!value) return '0 мин';
  const hours = Math.floor(value / 3600);
  const minutes = Math.floor((value - hours * 3600) / 60);
  return hours > 0 ? `${hours} ч ${minutes} мин` : `${minutes} мин`;
}

export const LOADER_OPTIONS = [
  { value: 'vanilla', label: 'Vanilla' },
  { value: 'fabric', label: 'Fabric' },
  { value: 'forge', label: 'Forge' },
  { value: 'neoforge', label: 'NeoForge' },
  { value: 'optifine', label: 'OptiFine' },
];

// A listed loader's label; an unlisted value as it is; "Vanilla" for none.
export function loaderLabel(value) {
  if (!value) return 'Vanilla';
  return LOADER_OPTIONS.find((option) => option.value === value)?.label ?? value;
}

// The instance whose id the settings select, else the first one, else null.
export function currentInstance(config, instances) {
  const list = Array.isArray(instances) ? instances : [];
  const selected = config?.selected_instance;
  return list.find((instance) => instance.id === selected) ?? list[0] ?? null;
}

// The account at the settings' index clamped into the list; null without accounts.
export function selectedAccount(config) {
  const accounts = Array.isArray(config?.accounts) ? config.accounts : [];
  if (accounts.length === 0) return null;
  const index = Number.isInteger(config.selected_account) ? config.selected_account : 0;
  return accounts[Math.min(Math.max(index, 0), accounts.length - 1)];
}
