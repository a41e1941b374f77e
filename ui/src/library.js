// What the play view derives from the instance list: the version and group suggestions,
// the "continue playing" strip, the filtered and sorted library and its groups. Pure
// functions of the list and the view's controls, so that they can be tested alone.

import { compareRussian } from './russian-order.js';

export const CONTINUE_LIMIT = 5;
export const UNGROUPED_KEY = '__ungrouped';
export const UNGROUPED_LABEL = 'Без группы';

// Library orders, in the order the sort list offers them.
export const SORT_OPTIONS = [
  { value: 'last', label: 'Сортировка: недавно игранные' },
  { value: 'name', label: 'Сортировка: по названию' },
  { value: 'created', label: 'Сортировка: сначала новые' },
  { value: 'playtime', label: 'Сортировка: по времени игры' },
];

const number = (value) => Number(value) || 0;
const newestFirst = (field) => (a, b) => number(b[field]) - number(a[field]);

const ORDERS = {
  last: newestFirst('last_played_at'),
  name: (a, b) => compareRussian(String(a.name ?? ''), String(b.name ?? '')),
  created: newestFirst('created_at'),
  playtime: newestFirst('playtime_seconds'),
};

// Installed versions first, then the release versions, each once where it first occurs.
export function versionOptions(installed, releases) {
  return [...new Set([...(installed ?? []), ...(releases ?? [])])];
}

// The group names in use, by plain character codes (capitals before small letters,
// Latin before Cyrillic).
export function groupNames(instances) {
  const names = new Set((instances ?? []).map((instance) => instance.group).filter((group) => group));
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

// When an instance was last of interest: its last play, else its creation, else never.
function recency(instance) {
  return number(instance.last_played_at) || number(instance.created_at);
}

// The most recent instances, newest first; equal ones keep their place in the list
// (Array.prototype.sort is stable).
export function continueList(instances, limit = CONTINUE_LIMIT) {
  return [...(instances ?? [])].sort((a, b) => recency(b) - recency(a)).slice(0, limit);
}

// The text a search looks into: the fields joined by single blanks, in lower case.
function searchableText(instance) {
  return [instance.name, instance.mc_version, instance.loader, instance.group, instance.notes]
    .map((field) => field ?? '')
    .join(' ')
    .toLowerCase();
}

// The library: the instances of the chosen group that match the search, in the chosen
// order (an unknown order sorts as "last").
export function libraryList(instances, { searchText = '', groupFilter = 'all', sortMode = 'last' } = {}) {
  const key = searchText.trim().toLowerCase();
  const kept = (instances ?? []).filter(
    (instance) =>
      (groupFilter === 'all' || instance.group === groupFilter) && (!key || searchableText(instance).includes(key)),
  );
  return kept.sort(ORDERS[sortMode] ?? ORDERS.last);
}

// The library split by group: named groups by Russian collation, the ungrouped ones
// last; each group keeps the library's order.
export function libraryGroups(list) {
  const groups = new Map();
  for (const instance of list ?? []) {
    const name = instance.group || '';
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(instance);
  }
  const named = [...groups.keys()].filter((name) => name).sort(compareRussian);
  const result = named.map((name) => ({ key: name, name, instances: groups.get(name) }));
  if (groups.has('')) result.push({ key: UNGROUPED_KEY, name: '', instances: groups.get('') });
  return result;
}
