// InstanceIcon and InstanceIconPicker in Chromium (test/views/IconGallery.vue).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { INSTANCE_ICONS } from '../src/components/instance-icons.js';
import { emitted, startViewHarness } from './support/harness.js';

let harness;
before(async () => {
  harness = await startViewHarness();
});
after(async () => {
  await harness?.close();
});

// What one icon draws: its gradient, the tile's fill and the drawing's mark-up.
function iconState(locator) {
  return locator.evaluate((span) => {
    const gradient = span.querySelector('linearGradient');
    return {
      id: gradient.id,
      stops: [...gradient.querySelectorAll('stop')].map((s) => [s.getAttribute('offset'), s.getAttribute('stop-color')]),
      fill: span.querySelector('svg > rect').getAttribute('fill'),
      drawing: span.querySelector('svg > g').innerHTML.replace(/<!--.*?-->/g, ''),
      size: [span.style.width, span.style.height],
    };
  });
}

test('each icon has its own gradient; an unknown id draws grass', async () => {
  const page = await harness.openView('IconGallery', { props: { pair: ['grass', 'diamond'] } });
  const icons = page.locator('#pair .custom-emoji');
  const [grass, diamond] = [await iconState(icons.nth(0)), await iconState(icons.nth(1))];
  assert.match(grass.id, /^kivo-emoji-[0-9a-z]{8}$/);
  assert.notEqual(grass.id, diamond.id);
  assert.equal(grass.fill, `url(#${grass.id})`);
  assert.deepEqual(grass.stops, [
    ['0', '#a7f3a1'],
    ['1', '#2f9e44'],
  ]);
  assert.deepEqual(diamond.stops.map(([, colour]) => colour), INSTANCE_ICONS.diamond.colors);
  assert.deepEqual(grass.size, ['48px', '48px']);
  const ids = await page.locator('linearGradient').evaluateAll((list) => list.map((g) => g.id));
  assert.equal(new Set(ids).size, ids.length);

  // Changing the id re-colours the same gradient; ids outside the table draw grass.
  const showFirst = async (icon, colour) => {
    await page.evaluate((value) => {
      window.__harness.props.pair = [value, 'grass'];
    }, icon);
    await page.waitForFunction((c) => document.querySelector('#pair stop').getAttribute('stop-color') === c, colour);
  };
  for (const other of ['Diamond', ' diamond', '', 'nope']) {
    await showFirst('diamond', '#cffafe');
    assert.equal((await iconState(icons.nth(0))).id, grass.id);
    await showFirst(other, '#a7f3a1');
    const first = await iconState(icons.nth(0));
    assert.equal(first.id, grass.id, other);
    assert.deepEqual(first.stops, grass.stops, other);
    assert.equal(first.drawing, grass.drawing, other);
    assert.notEqual((await iconState(icons.nth(1))).id, grass.id);
  }

  // The mark-up around the drawing, and the defaults.
  const shape = await page.locator('#default-icon .custom-emoji').evaluate((span) => ({
    hidden: span.getAttribute('aria-hidden'),
    size: [span.style.width, span.style.height],
    svg: [span.firstElementChild.tagName, span.firstElementChild.getAttribute('viewBox'), span.firstElementChild.getAttribute('role')],
    tile: ['x', 'y', 'width', 'height', 'rx'].map((a) => span.querySelector('svg > rect').getAttribute(a)),
    gloss: ['cx', 'cy', 'rx', 'ry', 'fill', 'opacity'].map((a) => span.querySelector('svg > ellipse').getAttribute(a)),
    gradient: ['x1', 'y1', 'x2', 'y2'].map((a) => span.querySelector('linearGradient').getAttribute(a)),
    stop: span.querySelector('stop').getAttribute('stop-color'),
  }));
  assert.deepEqual(shape, {
    hidden: 'true',
    size: ['42px', '42px'],
    svg: ['svg', '0 0 64 64', 'img'],
    tile: ['2', '2', '60', '60', '16'],
    gloss: ['22', '13', '19', '8', '#fff', '.22'],
    gradient: ['0', '0', '1', '1'],
    stop: '#a7f3a1',
  });
  // Every drawing of the table shows, at the sizes the page uses.
  for (const row of ['#all-large', '#all-small']) {
    const drawn = await page.locator(`${row} svg > g`).evaluateAll((groups) => groups.map((g) => g.childElementCount > 0));
    assert.equal(drawn.filter(Boolean).length, 24);
  }
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('the picker: 24 options in order, the chosen one selected, each click emits its id', async () => {
  const page = await harness.openView('IconGallery', { props: { chosen: 'moon' } });
  const picker = page.getByRole('radiogroup', { name: 'Выбор своих эмодзи' });
  const options = picker.getByRole('radio');
  assert.equal(await options.count(), 24);
  const state = () =>
    options.evaluateAll((buttons) =>
      buttons.map((b) => [b.title, b.textContent.trim(), b.getAttribute('aria-checked'), b.classList.contains('selected'), b.type]),
    );
  const first = await state();
  assert.deepEqual(first[0], ['Блок', 'Блок', 'false', false, 'button']);
  assert.deepEqual(first[9], ['Луна', 'Луна', 'true', true, 'button']);
  assert.equal(first.filter(([, , checked]) => checked === 'true').length, 1);
  assert.equal(await options.nth(3).locator('.custom-emoji').evaluate((s) => s.style.width), '36px');

  // A value outside the table selects nothing.
  await page.evaluate(() => {
    window.__harness.props.chosen = 'Moon';
  });
  await picker.locator('.selected').waitFor({ state: 'detached' });
  assert.ok((await state()).every(([, , checked, selected]) => checked === 'false' && !selected));

  await picker.getByRole('radio', { name: 'Алмаз' }).click();
  await picker.locator('.emoji-option.selected[title="Алмаз"]').waitFor();
  // The chosen one again, and from the keyboard.
  await picker.getByRole('radio', { name: 'Алмаз' }).click();
  await picker.getByRole('radio', { name: 'Книга' }).focus();
  await page.keyboard.press('Enter');
  await picker.getByRole('radio', { name: 'Сундук' }).focus();
  await page.keyboard.press(' ');
  await picker.locator('.emoji-option.selected[title="Сундук"]').waitFor();
  assert.deepEqual(
    (await emitted(page)).map(({ event, args }) => [event, ...args]),
    [
      ['picked', 'diamond'],
      ['picked', 'diamond'],
      ['picked', 'book'],
      ['picked', 'chest'],
    ],
  );
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});
