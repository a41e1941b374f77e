import assert from 'node:assert/strict';
import test from 'node:test';

import { displayName, progressPercent } from '../src/frame.js';

test('progress percentage', () => {
  const cases = [
    [3, 4, 75],
    [5, 4, 100],
    [1, 3, 33],
    [1, 8, 13],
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
