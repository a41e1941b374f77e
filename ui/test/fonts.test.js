import assert from 'node:assert/strict';
import { test } from 'node:test';

import { BODY_FONTS, HEADING_FONTS } from '../src/appearance/engine.js';
import { installedFamilies } from '../src/appearance/fonts.js';

const DEBIAN = { families: ['dejavu sans', 'dejavu sans mono', 'dejavu serif'], systemUi: 'DejaVu Sans' };

test('font lists keep only installed families and the generic ones, in their order', () => {
  const cases = [
    // no facts from the window: as written
    [BODY_FONTS.segoe, undefined, BODY_FONTS.segoe],
    [BODY_FONTS.segoe, {}, BODY_FONTS.segoe],
    // a Debian machine without the named fonts; system-ui is the desktop's own family
    [BODY_FONTS.segoe, DEBIAN, '"DejaVu Sans", sans-serif'],
    [HEADING_FONTS['arial-black'], DEBIAN, `'DejaVu Sans', sans-serif`],
    [BODY_FONTS.consolas, DEBIAN, `'DejaVu Sans Mono', monospace`],
    // names match whatever their case; quoted or not
    ["Inter, 'Segoe UI', sans-serif", { families: ['inter', 'segoe ui'] }, "Inter, 'Segoe UI', sans-serif"],
    ['"INTER",serif', { families: ['inter'] }, '"INTER", serif'],
    // a quoted generic name is a family of that name
    ["'serif', monospace", { families: [] }, 'monospace'],
    // system-ui stays a keyword when the desktop's family is unknown or not installed
    ['system-ui, sans-serif', { families: ['dejavu sans'] }, 'system-ui, sans-serif'],
    ['system-ui, sans-serif', { families: ['dejavu sans'], systemUi: 'Cantarell' }, 'system-ui, sans-serif'],
    // a family name with a quote in it is written as a CSS string
    ['system-ui', { families: ['o"dd'], systemUi: 'O"dd' }, '"O\\"dd"'],
    // nothing installed of a list without a generic family: the list as written
    ["'Segoe UI', Inter", DEBIAN, "'Segoe UI', Inter"],
    // the same family twice is kept once, the first time
    ["system-ui, 'dejavu sans', sans-serif", DEBIAN, '"DejaVu Sans", sans-serif'],
  ];
  for (const [list, fonts, expected] of cases) assert.equal(installedFamilies(list, fonts), expected, list);
});
