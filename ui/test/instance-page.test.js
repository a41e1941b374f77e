// The instance page's rules without the page: quick play by game version, the classes
// of log lines, the content list's filter and orders, the worlds and servers search, and
// the file browser's crumbs and paths.
import assert from 'node:assert/strict';
import test from 'node:test';

import {
  childPath,
  contentCount,
  contentRows,
  deleteEntryQuestion,
  fileBreadcrumbs,
  filterLines,
  logLineClass,
  quickPlaySupported,
  shareSummary,
  splitLogText,
  uploadKind,
  visibleContentRows,
  visibleFileEntries,
  visibleServers,
  visibleWorlds,
} from '../src/instance-page.js';

test('quick play is offered from game version 1.20 on', () => {
  const cases = [
    ['1.20', true],
    ['1.20.4', true],
    ['1.21.1', true],
    ['1.20-pre1', true],
    ['1.19.4', false],
    ['1.8.9', false],
    ['1', false],
    ['2.0', false],
    ['24w14a', false],
    ['', false],
    [undefined, false],
    ['release 1.20', true],
  ];
  for (const [version, expected] of cases) assert.equal(quickPlaySupported(version), expected, String(version));
});

test('log lines: an error word anywhere wins over a warning', () => {
  const cases = [
    ['[12:00:01] [main/WARN]: java.io.IOException: closed', 'is-error'],
    ['[main/WARN]: Warning: low memory', 'is-warning'],
    ['WARNING', 'is-warning'],
    ['the game crashed', 'is-error'],
    ['2 errors found', 'is-error'],
    ['FATAL', 'is-error'],
    ['NullPointerException', 'is-error'],
    ['Crash report saved', 'is-error'],
    ['[main/INFO]: Setting user: Steve', ''],
    ['', ''],
    ['forewarned', 'is-warning'],
  ];
  for (const [line, expected] of cases) assert.equal(logLineClass(line), expected, line);
});

test('a stored log splits at every line break and filters by lower-case text', () => {
  assert.deepEqual(splitLogText('a\r\nb\nc\n'), ['a', 'b', 'c', '']);
  assert.deepEqual(splitLogText(''), ['']);
  const lines = ['INFO start', 'ERROR boom', 'info end'];
  assert.deepEqual(filterLines(lines, '  Info '), ['INFO start', 'info end']);
  assert.equal(filterLines(lines, '   '), lines);
  assert.deepEqual(filterLines(lines, 'nothing'), []);
});

const item = (name, filename, size, time, enabled = true) => ({
  name,
  filename,
  kind: 'ignored',
  enabled,
  size_bytes: size,
  modified_at: time,
});
const CONTENT = {
  mods: [item('Ёлка', 'Ёлка.jar', 10, 100), item('sodium', 'sodium.jar', 300, 50), item('Яблоко', 'Яблоко.jar', 5, 100)],
  resourcepacks: [item('Faithful', 'Faithful.zip', 300, 200, false)],
  shaderpacks: [item('BSL', 'BSL.zip', 20, 100)],
  worlds: [item('World', 'World', 1, 1)],
};

test('content rows: kinds in order, marked, counted without worlds', () => {
  const rows = contentRows(CONTENT);
  assert.deepEqual(
    rows.map((row) => [row.kind, row.kindLabel, row.letter, row.filename]),
    [
      ['mods', 'Моды', 'M', 'Ёлка.jar'],
      ['mods', 'Моды', 'M', 'sodium.jar'],
      ['mods', 'Моды', 'M', 'Яблоко.jar'],
      ['resourcepacks', 'Ресурспаки', 'R', 'Faithful.zip'],
      ['shaderpacks', 'Шейдеры', 'S', 'BSL.zip'],
    ],
  );
  assert.equal(contentCount(CONTENT), 5);
  assert.equal(contentCount({}), 0);
});

test('content list: kind filter, search over name, file and kind label, stable orders', () => {
  const rows = contentRows(CONTENT);
  const names = (options) => visibleContentRows(rows, options).map((row) => row.name);
  const cases = [
    // The Russian collation: Cyrillic before Latin, Ё beside Е.
    [{}, ['Ёлка', 'Яблоко', 'BSL', 'Faithful', 'sodium']],
    [{ kind: 'mods' }, ['Ёлка', 'Яблоко', 'sodium']],
    [{ query: ' шейдеры ' }, ['BSL']],
    [{ query: '.ZIP' }, ['BSL', 'Faithful']],
    [{ query: 'nothing' }, []],
    // Newest first; equal times keep kind order, then the command's order.
    [{ sort: 'date' }, ['Faithful', 'Ёлка', 'Яблоко', 'BSL', 'sodium']],
    [{ sort: 'size' }, ['sodium', 'Faithful', 'BSL', 'Ёлка', 'Яблоко']],
    [{ sort: 'size', kind: 'shaderpacks' }, ['BSL']],
  ];
  for (const [options, expected] of cases) assert.deepEqual(names(options), expected, JSON.stringify(options));
  assert.equal(rows.length, 5, 'the rows themselves are not reordered');
  assert.deepEqual(
    [uploadKind('all').folder, uploadKind('shaderpacks').folder, uploadKind('resourcepacks').label],
    ['mods', 'shaderpacks', 'Ресурспаки'],
  );
});

test('worlds by name, servers by name and address, each server with its place in the file', () => {
  const worlds = [{ name: 'Остров' }, { name: 'Shore' }];
  const servers = [
    { name: 'Хаб', address: 'hub.example.org' },
    { name: '', address: 'play.example.com:25565' },
  ];
  assert.deepEqual(visibleWorlds(worlds, 'ост'), [{ name: 'Остров' }]);
  assert.deepEqual(visibleWorlds(worlds, ''), worlds);
  assert.deepEqual(visibleServers(servers, 'PLAY').map((s) => s.index), [1]);
  assert.deepEqual(visibleServers(servers, 'хаб').map((s) => s.index), [0]);
  assert.deepEqual(visibleServers(servers, ' ').map((s) => s.index), [0, 1]);
  assert.deepEqual(visibleWorlds(undefined, 'x'), []);
});

test('file browser: crumbs, paths of new entries, search and delete questions', () => {
  assert.deepEqual(fileBreadcrumbs(''), []);
  assert.deepEqual(fileBreadcrumbs('config/sub'), [
    { name: 'config', path: 'config' },
    { name: 'sub', path: 'config/sub' },
  ]);
  assert.equal(childPath('', 'a/b.txt'), 'a/b.txt');
  assert.equal(childPath('config', 'a/b.txt'), 'config/a/b.txt');
  const entries = [{ name: 'Config' }, { name: 'options.txt' }];
  assert.deepEqual(visibleFileEntries(entries, ' CONF'), [{ name: 'Config' }]);
  assert.deepEqual(visibleFileEntries(entries, 'zzz'), []);
  assert.equal(deleteEntryQuestion({ name: 'config', is_dir: true }), 'Удалить «config» и всё внутри?');
  assert.equal(deleteEntryQuestion({ name: 'options.txt', is_dir: false }), 'Удалить «options.txt»?');
});

test('the share summary names the counts as loaded', () => {
  assert.equal(
    shareSummary({ name: 'Тест', mc_version: '1.20.1' }, 'Fabric', { content: 3, worlds: 1, servers: 0 }),
    'Тест · Fabric 1.20.1 · 3 файлов контента · 1 миров · 0 серверов.',
  );
});
