// The rules of the instance page that do not need the page itself: its tables, the
// filters and orders of its lists, the quick-play check, the log line classes and the
// paths of the file browser.

import { compareRussian } from './russian-order.js';

export const INSTANCE_TABS = [
  { id: 'content', label: 'Content' },
  { id: 'files', label: 'Files' },
  { id: 'worlds', label: 'Worlds' },
  { id: 'logs', label: 'Logs' },
  { id: 'share', label: 'Share' },
];

export const CONTENT_KINDS = [
  { id: 'mods', label: 'Моды', folder: 'mods', letter: 'M' },
  { id: 'resourcepacks', label: 'Ресурспаки', folder: 'resourcepacks', letter: 'R' },
  { id: 'shaderpacks', label: 'Шейдеры', folder: 'shaderpacks', letter: 'S' },
];

export const LIVE_LOG = 'live';
export const LIVE_LOG_FILE = 'rezedarozada-live.log';

export function emptyContent() {
  return { mods: [], resourcepacks: [], shaderpacks: [], worlds: [] };
}

const listOf = (value) => (Array.isArray(value) ? value : []);
const searchKey = (text) => String(text ?? '').trim().toLowerCase();

// Quick play into a world or onto a server exists from game version 1.20 on: the
// numbers of the version (runs of digits) must start with 1 and then 20 or more.
export function quickPlaySupported(version) {
  const numbers = String(version ?? '')
    .split(/\D+/)
    .filter((part) => part !== '')
    .map(Number);
  return numbers[0] === 1 && (numbers[1] ?? 0) >= 20;
}

// The severity of one log line: an error word anywhere (also inside longer words)
// wins over a warning.
export function logLineClass(line) {
  const lower = String(line).toLowerCase();
  if (/error|exception|fatal|crash/.test(lower)) return 'is-error';
  if (lower.includes('warn')) return 'is-warning';
  return '';
}

// A stored log's lines; a final line break leaves a blank last line.
export function splitLogText(text) {
  return String(text ?? '').split(/\r?\n/);
}

export function filterLines(lines, filter) {
  const key = searchKey(filter);
  if (!key) return lines;
  return lines.filter((line) => String(line).toLowerCase().includes(key));
}

// The content tab's rows: mods, resource packs and shader packs in this order, each
// list as the command gave it, marked with its kind's id, label and letter.
export function contentRows(content) {
  return CONTENT_KINDS.flatMap((kind) =>
    listOf(content?.[kind.id]).map((item) => ({ ...item, kind: kind.id, kindLabel: kind.label, letter: kind.letter })),
  );
}

export function contentCount(content) {
  return CONTENT_KINDS.reduce((sum, kind) => sum + listOf(content?.[kind.id]).length, 0);
}

const CONTENT_ORDERS = {
  date: (a, b) => Number(b.modified_at || 0) - Number(a.modified_at || 0),
  size: (a, b) => Number(b.size_bytes || 0) - Number(a.size_bytes || 0),
  name: (a, b) => compareRussian(String(a.name).toLowerCase(), String(b.name).toLowerCase()),
};

// The rows the content tab shows: kind filter, search over name, file name and kind
// label, then the chosen order (a stable sort: equal rows keep kind and list order).
export function visibleContentRows(rows, { query = '', kind = 'all', sort = 'name' } = {}) {
  const key = searchKey(query);
  const kept = rows.filter(
    (row) =>
      (kind === 'all' || row.kind === kind) &&
      (!key || `${row.name} ${row.filename} ${row.kindLabel}`.toLowerCase().includes(key)),
  );
  return kept.sort(CONTENT_ORDERS[sort] ?? CONTENT_ORDERS.name);
}

// Where chosen files go: the filtered kind, or mods when all content is shown.
export function uploadKind(kind) {
  return CONTENT_KINDS.find((row) => row.id === kind) ?? CONTENT_KINDS[0];
}

export function visibleWorlds(worlds, query) {
  const key = searchKey(query);
  return listOf(worlds).filter((world) => !key || String(world.name).toLowerCase().includes(key));
}

// Servers with their place in servers.dat, which the save and delete commands take.
export function visibleServers(servers, query) {
  const key = searchKey(query);
  return listOf(servers)
    .map((server, index) => ({ ...server, index }))
    .filter((server) => !key || `${server.name} ${server.address}`.toLowerCase().includes(key));
}

export function visibleFileEntries(entries, query) {
  const key = searchKey(query);
  return listOf(entries).filter((entry) => !key || String(entry.name).toLowerCase().includes(key));
}

// One crumb per segment of the shown folder, each with the path up to it.
export function fileBreadcrumbs(path) {
  if (!path) return [];
  const segments = path.split('/');
  return segments.map((name, index) => ({ name, path: segments.slice(0, index + 1).join('/') }));
}

// A name typed in the shown folder as a path under the game folder.
export function childPath(folder, name) {
  return folder ? `${folder}/${name}` : name;
}

export function deleteEntryQuestion(entry) {
  return `Удалить «${entry.name}»${entry.is_dir ? ' и всё внутри' : ''}?`;
}

// The one-line summary of the share tab and the text its copy button writes.
export function shareSummary(instance, loaderName, counts) {
  return (
    `${instance.name} · ${loaderName} ${instance.mc_version} · ${counts.content} файлов контента · ` +
    `${counts.worlds} миров · ${counts.servers} серверов.`
  );
}
