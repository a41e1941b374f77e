// What the play view derives from the instance list: suggestions, the strip, the search,
// the orders and the groups.
import assert from 'node:assert/strict';
import test from 'node:test';

import {
  continueList,
  groupNames,
  libraryGroups,
  libraryList,
  SORT_OPTIONS,
  UNGROUPED_KEY,
  versionOptions,
} from '../src/library.js';

const instance = (id, fields = {}) => ({
  id,
  name: id,
  mc_version: '',
  loader: 'vanilla',
  group: '',
  notes: '',
  created_at: 0,
  last_played_at: 0,
  playtime_seconds: 0,
  ...fields,
});
const ids = (list) => list.map((i) => i.id);

test('version suggestions: installed first, then releases, each once where it first occurs', () => {
  const cases = [
    [[], [], []],
    [['1.20.1-fabric', '1.20.1'], [], ['1.20.1-fabric', '1.20.1']],
    [['1.20.1'], ['1.21', '1.20.1', '1.19'], ['1.20.1', '1.21', '1.19']],
    [['b', 'a', 'b'], ['a', 'c', 'c'], ['b', 'a', 'c']],
    [undefined, ['1.21'], ['1.21']],
  ];
  for (const [installed, releases, expected] of cases) {
    assert.deepEqual(versionOptions(installed, releases), expected, JSON.stringify([installed, releases]));
  }
});

test('group names: distinct, non-empty, by character codes', () => {
  const list = ['beta', 'Alpha', 'Бета', '', 'beta', 'alpha', 'Альфа'].map((group, n) => instance(`i${n}`, { group }));
  assert.deepEqual(groupNames(list), ['Alpha', 'alpha', 'beta', 'Альфа', 'Бета']);
  assert.deepEqual(groupNames([]), []);
});

test('continue strip: by last play, else creation, newest first, ties in list order, five at most', () => {
  const list = [
    instance('never', {}),
    instance('created-late', { created_at: 500 }),
    instance('played', { created_at: 10, last_played_at: 400 }),
    instance('tie-a', { created_at: 300 }),
    instance('tie-b', { last_played_at: 300 }),
    instance('played-late', { created_at: 1, last_played_at: 900 }),
    instance('old', { created_at: 5 }),
  ];
  assert.deepEqual(ids(continueList(list)), ['played-late', 'created-late', 'played', 'tie-a', 'tie-b']);
  assert.deepEqual(ids(continueList(list.slice(0, 2))), ['created-late', 'never']);
  assert.deepEqual(continueList([]), []);
  // The list itself is left as it was.
  assert.equal(list[0].id, 'never');
});

test('search: trimmed, case-blind (Cyrillic too), over name, version, loader, group and notes joined by blanks', () => {
  const list = [
    instance('a', { name: 'Выживание', mc_version: '1.20.1', loader: 'fabric', group: 'Моды' }),
    instance('b', { name: 'Creative', mc_version: '1.21', loader: 'neoforge', notes: 'с шейдерами для скриншотов' }),
    instance('c', { name: 'Plain', mc_version: '', loader: 'vanilla' }),
  ];
  const cases = [
    ['', ['a', 'b', 'c']],
    ['   ', ['a', 'b', 'c']],
    ['ВЫЖИВ', ['a']],
    ['  creative ', ['b']],
    // version, one blank, loader value: the fields are joined by single blanks
    ['1.20.1 fabric', ['a']],
    ['1.20.1  fabric', []],
    // the stored loader value, not its label
    ['neoforge', ['b']],
    ['NeoForge', ['b']],
    ['моды', ['a']],
    ['шейдерами', ['b']],
    // an empty version leaves two blanks between name and loader
    ['plain  vanilla', ['c']],
    ['нет такого', []],
  ];
  for (const [searchText, expected] of cases) {
    assert.deepEqual(ids(libraryList(list, { searchText, sortMode: 'name' })), expected, JSON.stringify(searchText));
  }
});

test('group filter: "all" or the exact group name', () => {
  const list = [instance('a', { group: 'PvP' }), instance('b', { group: 'pvp' }), instance('c')];
  const cases = [
    ['all', ['a', 'b', 'c']],
    ['PvP', ['a']],
    ['pvp', ['b']],
    ['', ['c']],
    ['нет', []],
  ];
  for (const [groupFilter, expected] of cases) {
    assert.deepEqual(ids(libraryList(list, { groupFilter, sortMode: 'name' })), expected, groupFilter);
  }
  // search and filter together
  assert.deepEqual(ids(libraryList(list, { groupFilter: 'PvP', searchText: 'b' })), []);
});

test('sort orders: never-played last under "last", ties keep the list order, unknown orders as "last"', () => {
  const list = [
    instance('ёж', { name: 'ёж', created_at: 30, last_played_at: 0, playtime_seconds: 50 }),
    instance('zeta', { name: 'zeta', created_at: 10, last_played_at: 200, playtime_seconds: 50 }),
    instance('Alpha', { name: 'Alpha', created_at: 20, last_played_at: 100, playtime_seconds: 900 }),
    instance('альфа', { name: 'альфа', created_at: 40, last_played_at: 0, playtime_seconds: 0 }),
    instance('Бета', { name: 'Бета', created_at: 20, last_played_at: 300, playtime_seconds: 0 }),
  ];
  const cases = [
    ['last', ['Бета', 'zeta', 'Alpha', 'ёж', 'альфа']],
    // Russian collation: Cyrillic before Latin, ё beside е, case weighed least
    ['name', ['альфа', 'Бета', 'ёж', 'Alpha', 'zeta']],
    ['created', ['альфа', 'ёж', 'Alpha', 'Бета', 'zeta']],
    ['playtime', ['Alpha', 'ёж', 'zeta', 'альфа', 'Бета']],
    ['nonsense', ['Бета', 'zeta', 'Alpha', 'ёж', 'альфа']],
  ];
  for (const [sortMode, expected] of cases) assert.deepEqual(ids(libraryList(list, { sortMode })), expected, sortMode);
  assert.deepEqual(
    SORT_OPTIONS.map((o) => o.value),
    ['last', 'name', 'created', 'playtime'],
  );
  // The input list keeps its order.
  assert.equal(list[0].id, 'ёж');
});

test('groups: named ones by Russian collation, ungrouped last, each keeping the library order', () => {
  const list = [
    instance('1', { group: 'beta' }),
    instance('2'),
    instance('3', { group: 'Alpha' }),
    instance('4', { group: 'Бета' }),
    instance('5', { group: 'beta' }),
    instance('6'),
  ];
  const groups = libraryGroups(list);
  assert.deepEqual(
    groups.map((g) => [g.key, g.name, ids(g.instances)]),
    [
      ['Бета', 'Бета', ['4']],
      ['Alpha', 'Alpha', ['3']],
      ['beta', 'beta', ['1', '5']],
      [UNGROUPED_KEY, '', ['2', '6']],
    ],
  );
  assert.deepEqual(libraryGroups([]), []);
  assert.deepEqual(
    libraryGroups([instance('x')]).map((g) => g.key),
    [UNGROUPED_KEY],
  );
});
