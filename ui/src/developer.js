// What the developer view derives and changes: the settings with the account secrets
// masked, the state snapshot and the diagnostics, the log filter, the settings import
// and the two resets. Pure functions over values, except those that edit a record in
// place (their names say so).
import { APPEARANCE_DEFAULTS } from './appearance/defaults.js';

export const MASK = '***';
const SECRET_KEYS = ['token', 'refresh_token'];
const CUSTOM_CSS_PLACEHOLDER = /^\/\* custom CSS: \d+ символов \*\/$/;

export function customCssPlaceholder(css) {
  return `/* custom CSS: ${css.length} символов */`;
}

// A deep copy of the settings in which no account secret and no custom CSS stands.
export function sanitisedSettings(config) {
  const copy = config ? JSON.parse(JSON.stringify(config)) : {};
  if (Array.isArray(copy.accounts)) {
    copy.accounts = copy.accounts.map((account) => {
      if (account === null || typeof account !== 'object' || Array.isArray(account)) return account;
      const masked = { ...account };
      for (const key of SECRET_KEYS) {
        if (Object.hasOwn(masked, key)) masked[key] = masked[key] ? MASK : '';
      }
      return masked;
    });
  }
  if (typeof copy.custom_css === 'string' && copy.custom_css !== '') {
    copy.custom_css = customCssPlaceholder(copy.custom_css);
  }
  return copy;
}

export function stateSnapshot(state) {
  return {
    launcherVersion: state.launcherVersion,
    config: sanitisedSettings(state.config),
    installedVersions: state.installedVersions,
    instancesCount: state.instances.length,
    selectedInstance: state.config?.selected_instance ?? '',
    releaseVersionsCount: state.releaseVersions.length,
    ramMb: state.ramMb,
    busy: state.busy,
    progress: state.progress,
    error: state.error,
    logsCount: state.logs.length,
  };
}

export function diagnosticsText(state, win = globalThis.window, now = new Date()) {
  const nav = win?.navigator ?? {};
  return JSON.stringify(
    {
      generatedAt: now.toISOString(),
      userAgent: nav.userAgent ?? '',
      language: nav.language ?? '',
      online: Boolean(nav.onLine),
      window: { width: win?.innerWidth ?? 0, height: win?.innerHeight ?? 0, devicePixelRatio: win?.devicePixelRatio ?? 1 },
      ...stateSnapshot(state),
    },
    null,
    2,
  );
}

export function filterLog(lines, filter) {
  const needle = String(filter ?? '')
    .trim()
    .toLowerCase();
  if (!needle) return lines.slice();
  return lines.filter((line) => String(line).toLowerCase().includes(needle));
}

// The JSON kind of a value: the kinds a settings key can hold.
function jsonKind(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  return typeof value;
}

const KIND_NAMES = {
  number: 'число',
  string: 'текст',
  boolean: 'логическое значение',
  object: 'объект',
  array: 'список',
  null: 'null',
};

// Keys an import never takes: the accounts and their choice (the import keeps the
// user's accounts), the settings that name programs to start, and names that would
// reach an object's prototype.
const IMPORT_SKIPPED = new Set([
  'accounts',
  'selected_account',
  'java_path',
  'java_args',
  'wrapper',
  '__proto__',
  'constructor',
  'prototype',
]);

// The values of an import text to copy onto the settings, or an Error whose message is
// the reason. Only a JSON object is taken; only keys the settings have, each with the
// JSON kind of the settings' own value; a custom CSS that is only the export's
// placeholder leaves the user's CSS alone; developer mode stays on.
export function importedSettings(text, current) {
  const parsed = JSON.parse(text);
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    throw new Error('ожидается объект JSON с настройками');
  }
  const values = {};
  for (const key of Object.keys(parsed)) {
    if (IMPORT_SKIPPED.has(key) || !Object.hasOwn(current, key)) continue;
    const value = parsed[key];
    if (key === 'custom_css' && typeof value === 'string' && CUSTOM_CSS_PLACEHOLDER.test(value)) continue;
    const expected = jsonKind(current[key]);
    if (jsonKind(value) !== expected) {
      throw new Error(`ключ «${key}»: ожидается ${KIND_NAMES[expected] ?? expected}`);
    }
    values[key] = value;
  }
  values.developer_mode = true;
  return values;
}

// In place: the look and developer keys back to the defaults, developer mode on.
export function resetLookKeepingDeveloper(config) {
  Object.assign(config, APPEARANCE_DEFAULTS);
  config.developer_mode = true;
}

const KEPT_ON_FULL_RESET = ['accounts', 'selected_account', 'last_version', 'last_loader', 'selected_instance'];
const GAME_DEFAULTS = Object.freeze({
  ram: 4096,
  java_auto: true,
  java_path: '',
  java_args: '',
  optimized: true,
  console: false,
  wrapper: '',
  resolution_w: 925,
  resolution_h: 350,
  mirror: 'eu',
  gpu: 'default',
});

// In place: every setting back to its default except the accounts, the selections and
// the skin files; developer mode on.
export function resetAllSettings(config) {
  const kept = Object.fromEntries(KEPT_ON_FULL_RESET.map((key) => [key, config[key]]));
  Object.assign(config, APPEARANCE_DEFAULTS, GAME_DEFAULTS, kept);
  config.developer_mode = true;
}
