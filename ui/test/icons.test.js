// The instance icon table against the instance service's own list of icon ids.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import test from 'node:test';

import { FALLBACK_ICON, ICON_PICKER_OPTIONS, INSTANCE_ICONS, resolveIcon } from '../src/components/instance-icons.js';

const NATIVE_HEADER = new URL('../../src/instances/instance.hpp', import.meta.url);

// The ids of INSTANCE_ICON_IDS as the native header lists them.
function nativeIconIds() {
  const text = readFileSync(NATIVE_HEADER, 'utf8');
  const m = text.match(/INSTANCE_ICON_IDS\s*=\s*\{([^}]*)\}/);
  assert.ok(m, 'INSTANCE_ICON_IDS not found in src/instances/instance.hpp');
  return [...m[1].matchAll(/"([^"]*)"/g)].map((id) => id[1]);
}

test('the page draws exactly the icon ids the instance service keeps', () => {
  const native = nativeIconIds();
  assert.equal(native.length, 24);
  assert.deepEqual(Object.keys(INSTANCE_ICONS).sort(), [...native].sort());
  assert.deepEqual(
    ICON_PICKER_OPTIONS.map((option) => option.id),
    Object.keys(INSTANCE_ICONS),
  );
  assert.ok(native.includes(FALLBACK_ICON));
});

test('the picker offers the ids in table order with their labels', () => {
  assert.deepEqual(ICON_PICKER_OPTIONS.slice(0, 3), [
    { id: 'grass', label: 'Блок' },
    { id: 'diamond', label: 'Алмаз' },
    { id: 'emerald', label: 'Изумруд' },
  ]);
  assert.deepEqual(ICON_PICKER_OPTIONS.at(-1), { id: 'book', label: 'Книга' });
  assert.equal(new Set(ICON_PICKER_OPTIONS.map((option) => option.label)).size, 24);
});

test('an id outside the table is drawn as grass', () => {
  const cases = [
    ['diamond', 'diamond'],
    ['Diamond', 'grass'],
    [' diamond', 'grass'],
    ['', 'grass'],
    ['constructor', 'grass'],
    ['__proto__', 'grass'],
    [undefined, 'grass'],
  ];
  for (const [icon, expected] of cases) assert.equal(resolveIcon(icon), expected, String(icon));
  assert.deepEqual(INSTANCE_ICONS.grass.colors, ['#a7f3a1', '#2f9e44']);
});

test('every drawing stays inside the tile and uses only plain shapes', () => {
  const TAGS = new Set(['polygon', 'rect', 'circle', 'ellipse', 'path']);
  for (const [id, { colors, drawing }] of Object.entries(INSTANCE_ICONS)) {
    assert.equal(colors.length, 2, id);
    assert.ok(drawing.length > 0, id);
    for (const [tag, attributes] of drawing) {
      assert.ok(TAGS.has(tag), `${id}: ${tag}`);
      const numbers = [
        ...(attributes.points ?? '').split(/[ ,]/),
        ...['x', 'y', 'cx', 'cy'].map((key) => attributes[key] ?? ''),
      ]
        .filter((v) => v !== '')
        .map(Number);
      for (const n of numbers) assert.ok(n >= 2 && n <= 62, `${id}: ${n} outside the tile`);
    }
  }
});
