// The view harness: one view mounted in Chromium with the real store and bridge, against
// the real test host in a temporary home; and the shared components' mark-up.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { emitted, startViewHarness } from './support/harness.js';

let harness;
before(async () => {
  harness = await startViewHarness();
});
after(async () => {
  await harness?.close();
});

const texts = (page, selector) => page.locator(selector).allInnerTexts();

test('a view calls the real commands: list, select, a refusal in its error line, copying', async () => {
  const page = await harness.openView('InstanceListProbe');
  // The store came from the real get_bootstrap: a new home's first listing makes "Основной".
  assert.deepEqual(await texts(page, 'main.main .probe-list li'), ['Основной']);
  assert.equal(await page.locator('.probe-list li.selected').innerText(), 'Основной');
  assert.equal(await page.evaluate(() => window.__harness.appState.launcherVersion), '1.0.1');

  // Instances made by the real command behind the view's back, then its reload.
  await harness.call('create_instance', { request: { name: '<b>Beta</b>', mc_version: '1.20.1', loader: 'fabric' } });
  await harness.call('create_instance', { request: { name: 'Gamma', mc_version: '1.21.1', loader: 'vanilla' } });
  await page.getByRole('button', { name: 'Обновить' }).click();
  await page.locator('p.ok-text', { hasText: 'Список обновлён.' }).waitFor();
  assert.deepEqual(await texts(page, '.probe-list li'), ['<b>Beta</b>', 'Gamma', 'Основной']);
  assert.equal(await page.locator('.probe-list b').count(), 0);
  assert.equal(await page.locator('.section-head span.pill').innerText(), '3');
  assert.deepEqual(await emitted(page), [{ event: 'reloaded', args: [3] }]);

  // A refusal of the real command shows its text, and the success line goes.
  await page.getByLabel('Идентификатор').fill('../etc');
  await page.getByRole('button', { name: 'Выбрать' }).click();
  await page.locator('p.error-text', { hasText: 'некорректный идентификатор инстанса' }).waitFor();
  assert.equal(await page.locator('p.ok-text').count(), 0);

  await page.getByLabel('Идентификатор').fill('gamma');
  await page.getByRole('button', { name: 'Выбрать' }).click();
  await page.locator('.probe-list li.selected', { hasText: 'Gamma' }).waitFor();
  assert.equal(await page.locator('p.error-text').count(), 0);
  assert.equal((await harness.call('get_bootstrap')).config.selected_instance, 'gamma');

  // Copying: the clipboard interface when it is there, else the copy command.
  await harness.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.url });
  await page.getByRole('button', { name: 'Копировать имена' }).click();
  await page.locator('p.ok-text', { hasText: 'Имена скопированы.' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '<b>Beta</b>\nGamma\nОсновной');

  await page.evaluate(async () => {
    await navigator.clipboard.writeText('');
    window.__clipboard = navigator.clipboard;
    Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true });
  });
  await harness.call('delete_instance', { id: 'osnovnoy' });
  await page.getByRole('button', { name: 'Обновить' }).click();
  await page.locator('.section-head span.pill', { hasText: '2' }).waitFor();
  await page.getByRole('button', { name: 'Копировать имена' }).click();
  await page.locator('p.ok-text', { hasText: 'Имена скопированы.' }).waitFor();
  assert.equal(await page.evaluate(() => window.__clipboard.readText()), '<b>Beta</b>\nGamma');
  assert.equal(await page.locator('textarea').count(), 0);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});

test('an unknown view fails to open with the names of the known ones', async () => {
  await assert.rejects(harness.openView('NoSuchView'), /no view "NoSuchView" \(known: .*InstanceListProbe/);
});

test('the shared components emit the mark-up and classes the style sheet styles', async () => {
  const page = await harness.openView('ComponentGallery', { props: { percent: 40, note: 'текст' } });
  // The element's mark-up without the comments that stand for elements not shown.
  const markup = (selector) => page.locator(selector).evaluate((el) => el.outerHTML.replace(/<!--.*?-->/g, ''));

  const card = page.locator('section#full');
  assert.equal(await card.getAttribute('class'), 'card dev-toggle-card');
  assert.equal(
    await markup('section#full > .section-head'),
    '<div class="section-head"><div><div class="section-kicker">Developer</div>' +
      '<h2>Режим &lt;b&gt;разработчика&lt;/b&gt;</h2><p class="card-subtitle">Подзаголовок</p></div>' +
      '<span class="pill danger">включён</span></div>',
  );
  // A card without a title has no head.
  assert.equal(await markup('section#bare'), '<section class="card" id="bare"><p class="muted">true  0</p></section>');

  assert.equal(
    await markup('#flag'),
    '<label class="switch toggle-row" id="flag"><input type="checkbox">Флаг</label>',
  );
  assert.equal(await page.locator('#flag input').isChecked(), true);
  await page.getByLabel('Флаг').uncheck();
  await page.locator('section#bare', { hasText: 'false' }).waitFor();
  assert.equal(await page.locator('#locked input').isDisabled(), true);

  assert.equal(await markup('#name'), '<label class="field" id="name">Название<input type="text"></label>');
  await page.getByLabel('Название').fill('Мир');
  await page.locator('section#bare', { hasText: 'false Мир 0' }).waitFor();

  assert.equal(await markup('#primary'), '<button type="button" class="btn" id="primary">Сохранить</button>');
  assert.equal(
    await markup('#secondary'),
    '<button type="button" class="btn secondary small" id="secondary" disabled="">Папка</button>',
  );
  assert.equal(
    await markup('#danger'),
    '<button type="button" class="btn danger" id="danger" title="Удалить">Удалить</button>',
  );
  await page.getByRole('button', { name: 'Сохранить' }).click();
  await page.locator('section#bare', { hasText: 'false Мир 1' }).waitFor();

  assert.equal(
    await markup('#progress'),
    '<div class="progress-bar" id="progress"><div style="width: 40%;"></div></div>',
  );
  assert.equal(await markup('#ok'), '<p class="ok-text" id="ok">текст</p>');
  assert.equal(await markup('#error'), '<p class="error-text manager-feedback" id="error">текст</p>');
  assert.equal(await page.locator('#empty').count(), 0);

  // The harness's props are live: the view follows them.
  await page.evaluate(() => {
    window.__harness.props.percent = 75;
    window.__harness.props.note = '';
  });
  await page.locator('#progress > div[style="width: 75%;"]').waitFor();
  assert.equal(await page.locator('p.ok-text, p.error-text').count(), 0);
  assert.deepEqual(harness.pageErrors, []);
  await page.close();
});
