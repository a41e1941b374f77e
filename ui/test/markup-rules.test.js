// Rules every component of the page keeps: texts are rendered as text, never as HTML.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import test from 'node:test';

const SRC = fileURLToPath(new URL('../src', import.meta.url));

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(vue|js)$/.test(entry.name) ? [path] : [];
  });
}

test('no component renders HTML from a text (v-html, innerHTML)', () => {
  const offenders = sources(SRC).filter((file) => /v-html|innerHTML|insertAdjacentHTML/.test(readFileSync(file, 'utf8')));
  assert.deepEqual(offenders, []);
});
