// The about view against the real test host, whose update check asks an update base on
// 127.0.0.1 for its manifest "/version.json" (a plain JSON file, as the real bases serve
// it): what each reply shows, the check while it runs, a base that fails, the version
// pill and the folder button.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';

// The update base: serves `manifest.body` with `manifest.status` after `manifest.delayMs`.
const manifest = { status: 200, body: '{}', delayMs: 0 };
const base = createServer((request, response) => {
  const answer = () => {
    if (request.url !== '/version.json') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(manifest.status, { 'Content-Type': 'application/json' }).end(manifest.body);
  };
  setTimeout(answer, manifest.delayMs);
});
const fakes = {
  route: ({ json, status = 200, text, delayMs = 0 }) =>
    Object.assign(manifest, { status, body: json === undefined ? text : JSON.stringify(json), delayMs }),
};

let harness;
before(async () => {
  await new Promise((done) => base.listen(0, '127.0.0.1', done));
  harness = await startViewHarness({ services: { UPDATE_BASES: [`http://127.0.0.1:${base.address().port}`] } });
});
after(async () => {
  await harness?.close();
  await new Promise((done) => base.close(done));
});
afterEach(() => harness.closePages());

const lines = (page) =>
  page.locator('section.card', { hasText: 'Проверка версии' }).locator('p').evaluateAll((ps) => ps.map((p) => [p.className, p.innerText]));
const pill = (page) => page.locator('section.card', { hasText: 'Проверка версии' }).locator('.count-pill');

test('what each update reply shows', async () => {
  // the manifest the service publishes, the lines the view then shows ([class, text])
  const cases = [
    [
      { version: '1.2.0', notes: 'Новые темы и исправления.' },
      [['ok-text', 'Доступна версия 1.2.0'], ['muted', 'Новые темы и исправления.']],
    ],
    [{ version: '1.2.0' }, [['ok-text', 'Доступна версия 1.2.0']]],
    // The running version is not compared with anything.
    [{ version: '1.0.1', notes: '' }, [['ok-text', 'Доступна версия 1.0.1']]],
    [{ notes: 'Скоро.' }, [['muted', 'Обновлений не найдено или сервис недоступен.'], ['muted', 'Скоро.']]],
    [{}, [['muted', 'Обновлений не найдено или сервис недоступен.']]],
    [{ version: '<b>2.0</b>', notes: '<i>x</i>' }, [['ok-text', 'Доступна версия <b>2.0</b>'], ['muted', '<i>x</i>']]],
  ];
  for (const [manifest, expected] of cases) {
    await fakes.route({ method: 'GET', path: '/version.json', json: manifest });
    const page = await harness.openView('TabAbout');
    await page.locator('.count-pill', { hasText: 'готово' }).waitFor();
    assert.deepEqual(await lines(page), expected, JSON.stringify(manifest));
    assert.equal(await page.locator('main b, main i').count(), 0);
    await page.close();
  }
  assert.deepEqual(harness.pageErrors, []);
});

test('a check in progress, an unreachable service, the pill and the folder', async () => {
  await fakes.route({ method: 'GET', path: '/version.json', json: { version: '1.3.0' }, delayMs: 1500 });
  const page = await harness.openView('TabAbout');
  await page.locator('p.muted', { hasText: 'Проверяем обновления...' }).waitFor();
  assert.equal(await pill(page).innerText(), 'проверка');
  assert.equal(await page.getByRole('button', { name: 'Проверить ещё раз' }).isDisabled(), true);
  await page.locator('p.ok-text', { hasText: 'Доступна версия 1.3.0' }).waitFor();
  assert.equal(await pill(page).innerText(), 'готово');

  // The service answers with an error now: the call still succeeds and its several
  // lines show whole in the one error line.
  await fakes.route({ method: 'GET', path: '/version.json', status: 500, text: 'down' });
  await page.getByRole('button', { name: 'Проверить ещё раз' }).click();
  const error = page.locator('p.error-text');
  await error.waitFor();
  const text = await error.textContent();
  assert.match(text, /\n/, 'the error keeps its lines');
  assert.equal(await page.locator('p.ok-text').count(), 0);
  assert.equal(await page.locator('p.muted', { hasText: 'Обновлений не найдено' }).count(), 0);
  assert.equal(await page.locator('p.error-text').count(), 1);

  assert.equal(await page.locator('.about-hero .hero-meta .pill').first().innerText(), 'Версия 1.0.1');
  await page.evaluate(() => (window.__harness.appState.launcherVersion = ''));
  await page.locator('.about-hero .pill', { hasText: 'Версия —' }).waitFor();
  assert.equal(await page.locator('.about-hero h1').innerText(), 'kivo launcher');
  assert.equal(await page.locator('.about-hero img').getAttribute('alt'), 'kivo launcher');

  await page.getByRole('button', { name: 'Папка лаунчера' }).click();
  await harness.waitForOutput(`opened ${join(harness.home, '.rezedarozada')}`);
  assert.deepEqual(harness.pageErrors, []);
});
