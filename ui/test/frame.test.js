// Values the window frame derives from the store.
import assert from 'node:assert/strict';
import test from 'node:test';

import {
  accountInitial,
  activeNavItem,
  createFrameRateMeter,
  displayName,
  formatLongDate,
  navItems,
  progressPercent,
} from '../src/frame.js';

test('progress percentage', () => {
  const cases = [
    [3, 4, 75],
    [5, 4, 100],
    [1, 3, 33],
    [1, 8, 13], // 12.5: halves go up
    [1, 200, 1],
    [199, 200, 100],
    [2, 3, 67],
    [3, -4, 0],
    [5, 0, 0],
    [-1, -1, 0],
    [-1, 10, 0],
    [0, 10, 0],
  ];
  for (const [value, maximum, expected] of cases) {
    assert.equal(progressPercent({ value, maximum, status: '' }), expected, `${value}/${maximum}`);
  }
});

test('display name', () => {
  const cases = [
    [null, 'kivo launcher'],
    [{ custom_name: '  Мой лаунчер ' }, 'Мой лаунчер'],
    [{ custom_name: '   ' }, 'kivo launcher'],
    [{}, 'kivo launcher'],
  ];
  for (const [config, expected] of cases) assert.equal(displayName(config), expected);
});

test('sidebar entries: the developer entry after the third one, only in developer mode', () => {
  const ids = (list) => list.map((item) => item.id);
  const plain = navItems({ developer_mode: false });
  assert.deepEqual(ids(plain.top), ['play', 'mods', 'accounts']);
  assert.deepEqual(ids(plain.bottom), ['settings', 'about']);
  const dev = navItems({ developer_mode: true });
  assert.deepEqual(ids(dev.all), ['play', 'mods', 'accounts', 'developer', 'settings', 'about']);
  assert.deepEqual(ids(dev.top), ['play', 'mods', 'accounts', 'developer']);
  assert.deepEqual(ids(navItems(null).all), ['play', 'mods', 'accounts', 'settings', 'about']);

  assert.equal(activeNavItem(dev.all, 'developer').label, 'Разработчик');
  assert.equal(activeNavItem(plain.all, 'developer').label, 'Главная');
  assert.equal(activeNavItem(plain.all, 'about').label, 'О лаунчере');
});

test('account initial', () => {
  const cases = [
    [{ username: 'steve' }, 'S'],
    [{ username: 'ёжик' }, 'Ё'],
    [{ username: '𝒜lex' }, '𝒜'],
    [{ username: '' }, '?'],
    [null, '?'],
  ];
  for (const [account, expected] of cases) assert.equal(accountInitial(account), expected);
});

test('the last start in the long Russian form', () => {
  assert.equal(formatLongDate(0), 'ещё не запускался');
  assert.equal(formatLongDate(undefined), 'ещё не запускался');
  // Noon UTC stays on the same day in every time zone from -11 to +11.
  assert.match(formatLongDate(Date.UTC(2024, 2, 5, 12) / 1000), /^5 марта 2024/);
  // The same text as the Intl long form, on every month, both ends of a day and far years.
  const moments = [];
  for (let month = 0; month < 12; month += 1) moments.push(new Date(2024, month, month + 1, 0, 0, 1));
  moments.push(new Date(1999, 11, 31, 23, 59, 59), new Date(2038, 0, 19, 3, 14, 8), new Date(10000, 0, 1, 12));
  for (const moment of moments) {
    const seconds = moment.getTime() / 1000;
    assert.equal(formatLongDate(seconds), moment.toLocaleDateString('ru-RU', { dateStyle: 'long' }), moment.toString());
  }
});

test('frame rate: counted over windows of at least 500 ms', () => {
  const meter = createFrameRateMeter(1000);
  const shown = [];
  let t = 1000;
  for (let i = 0; i < 50; i += 1) shown.push(meter.frame((t += 20))); // 50 a second for 1 s
  for (let i = 0; i < 13; i += 1) shown.push(meter.frame((t += 40))); // then 25 a second
  // A value only when a window closes: after 25, 50 and 63 frames.
  assert.deepEqual(
    shown.flatMap((rate, i) => (rate === undefined ? [] : [[i + 1, rate]])),
    [
      [25, 50],
      [50, 50],
      [63, 25],
    ],
  );
});
