// The catalogue against the real test host with the fake Modrinth and the fake maker's
// catalogue behind it: what a search sends (the query as typed, the target's version
// and loader, the maker's token only for the maker's account), the cards, installs into
// the target instance's own folders, one call at a time, and the failure texts.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, test } from 'node:test';

import { startFakeServices } from './support/fake-services.js';
import { startViewHarness } from './support/harness.js';
import { recordCalls, waitUntil } from './support/view-tools.js';

let fakes;
let harness;
let fabric;
let forge;
before(async () => {
  fakes = await startFakeServices();
  harness = await startViewHarness({ services: fakes.services });
  for (const instance of await harness.call('list_instances')) await harness.call('delete_instance', { id: instance.id });
  const make = (name, mc_version, loader) =>
    harness.call('create_instance', { request: { name, mc_version, loader, group: '', icon: 'grass', notes: '' } });
  fabric = await make('Фабрика', '1.20.1', 'fabric');
  forge = await make('Кузня', '1.20.1', 'forge');
});
after(async () => {
  await harness?.close();
  await fakes?.stop();
});
afterEach(() => harness.closePages());

const query = (page) => page.getByPlaceholder('Например: Sodium, Iris, Faithful...');
const searchButton = (page) => page.locator('.search-bar .btn');
const cards = (page) => page.locator('.mod-grid article.mod-card');
const cardTexts = (page) =>
  cards(page).evaluateAll((all) =>
    all.map((c) => [c.querySelector('.mod-icon').textContent, c.querySelector('.mod-title').textContent, c.querySelector('.mod-desc').textContent]),
  );
const okLine = (page) => page.locator('p.ok-text');
const errorLine = (page) => page.locator('p.error-text');
const gameFolder = (instance, kind) => join(harness.home, '.rezedarozada', 'instances', instance.id, '.minecraft', kind);
const idle = (page) => waitUntil(async () => (await searchButton(page).innerText()) === 'Найти' && (await searchButton(page).isEnabled()));

async function search(page, text) {
  await query(page).fill(text);
  await query(page).press('Enter');
  await idle(page);
}

async function useAccount(account) {
  const { config } = await harness.call('get_bootstrap');
  await harness.call('save_config', { config: { ...config, accounts: account ? [account] : [], selected_account: 0 } });
}

test('Modrinth: the query as typed, the type and the target\'s version and loader; cards; the install lands in the target', async () => {
  await harness.call('select_instance', { id: fabric.id });
  const page = await harness.openView('TabMods');
  const calls = recordCalls(page);
  await fakes.requests();

  await search(page, ' sodium ');
  assert.deepEqual(calls.at(-1), {
    cmd: 'modrinth_search',
    args: { query: ' sodium ', projectType: 'mod', version: '1.20.1', loader: 'fabric' },
  });
  const facets = (await fakes.requests()).filter((r) => r.path === '/v2/search').map((r) => new URLSearchParams(r.query).get('facets'));
  assert.equal(facets.length, 1);
  for (const facet of ['project_type:mod', 'versions:1.20.1', 'categories:fabric']) assert.ok(facets[0].includes(facet), facets[0]);
  const found = await cardTexts(page);
  assert.ok(found.length > 0);
  assert.equal(found[0][0], 'S');
  assert.equal(found[0][1], 'Sodium');
  assert.notEqual(found[0][2], '', 'a Modrinth hit shows its description');
  assert.equal(await page.locator('.count-pill').innerText(), String(found.length));

  await cards(page).first().getByRole('button', { name: 'Установить в инстанс' }).click();
  await okLine(page).waitFor();
  const saved = 'sodium-fabric-0.5.3+mc1.20.1.jar';
  assert.equal(await okLine(page).innerText(), `Установлено в «Фабрика»: ${saved}`);
  assert.deepEqual(calls.at(-1), {
    cmd: 'modrinth_install',
    args: { projectId: 'AANobbMI', version: '1.20.1', loader: 'fabric', instanceId: fabric.id },
  });
  assert.ok(existsSync(join(gameFolder(fabric, 'mods'), saved)));
  assert.equal(existsSync(join(harness.home, '.rezedarozada', 'mods')), false, 'nothing in a shared folder');

  // A shader pack into the shader folder; an empty query is sent as it is.
  await page.getByLabel('Тип').selectOption({ label: 'Шейдеры' });
  await search(page, '');
  assert.deepEqual(calls.at(-1).args, { query: '', projectType: 'shader', version: '1.20.1', loader: 'fabric' });
  await cards(page).filter({ hasText: 'Complementary' }).getByRole('button').click();
  await okLine(page).waitFor();
  assert.deepEqual(readdirSync(gameFolder(fabric, 'shaderpacks')), ['ComplementaryReimagined_r5.1.1.zip']);
  assert.deepEqual(harness.pageErrors, []);
});

test('no hits, the source switch, and an install failure shown after its error-type word', async () => {
  await harness.call('select_instance', { id: forge.id });
  const page = await harness.openView('TabMods');
  await search(page, 'такого мода нет');
  assert.equal(await page.locator('.empty-state').innerText(), 'Ничего не найдено. Попробуй другой запрос.');
  await page.locator('.segmented button', { hasText: 'kivoaccount' }).click();
  assert.equal(await page.locator('.empty-state').innerText(), 'Введи запрос и нажми «Найти».');
  await page.locator('.segmented button', { hasText: 'Modrinth' }).click();

  // Found for the Fabric instance, installed into the Forge one (the selection changed
  // meanwhile): Sodium has no Forge build, and the native side's text, which no
  // error-type word leads, shows whole.
  await page.evaluate((id) => (window.__harness.appState.config.selected_instance = id), fabric.id);
  await search(page, 'sodium');
  await page.evaluate((id) => (window.__harness.appState.config.selected_instance = id), forge.id);
  await page.locator('.hero-meta .pill', { hasText: 'Загрузчик: forge' }).waitFor();
  await cards(page).filter({ hasText: 'Sodium' }).getByRole('button').click();
  await errorLine(page).waitFor();
  assert.equal(await errorLine(page).innerText(), 'нет версии forge для Minecraft 1.20.1');
  assert.ok((await cards(page).count()) > 0, 'the results stay');

  // A failed search shows the native text whole, the way the command gives it.
  await fakes.route({ method: 'GET', path: '/v2/search', status: 500, json: { error: 'TypeError', description: 'упал' } });
  const native = await harness
    .call('modrinth_search', { query: 'x', projectType: 'mod', version: '1.20.1', loader: 'forge' })
    .then(() => '', (error) => error.message);
  assert.notEqual(native, '');
  await search(page, 'x');
  assert.equal(await errorLine(page).innerText(), native);
  assert.equal(await cards(page).count(), 0);
  assert.deepEqual(harness.pageErrors, []);
});

test('the maker\'s catalogue gets the token of an active maker account only', async () => {
  await harness.call('select_instance', { id: fabric.id });
  const account = (type, token) => ({ type, username: `${type}-user`, uuid: '', token, refresh_token: 'refresh-x', is_admin: false });
  const cases = [
    [account('kivoaccount', 'kivo-token-4f1c9e'), 'kivo-token-4f1c9e'],
    [account('kivoaccount', ''), null],
    [account('offline', '0'), null],
    [account('microsoft', 'ms-game-token-77aa'), null],
    [account('elyby', 'ely-token-5b2d'), null],
    [null, null],
  ];
  for (const [active, token] of cases) {
    await useAccount(active);
    const page = await harness.openView('TabMods');
    const calls = recordCalls(page);
    await page.locator('.segmented button', { hasText: 'kivoaccount' }).click();
    await fakes.requests();
    await search(page, 'mini');
    const name = active ? `${active.type} "${active.token}"` : 'no account';
    assert.deepEqual(calls.at(-1), { cmd: 'kivo_mods', args: { query: 'mini', token } }, name);
    const [sent] = (await fakes.requests()).filter((r) => r.path === '/api/mods');
    const header = Object.entries(sent.headers).find(([key]) => key.toLowerCase() === 'x-token')?.[1] ?? null;
    assert.equal(header, token, name);
    assert.deepEqual(await cardTexts(page), [['M', 'Minimap Plus', 'steve · 1.19.4 · fabric']], name);
    await page.close();
  }
  await useAccount(null);
  assert.deepEqual(harness.pageErrors, []);
});

test('the maker\'s catalogue: lines from the target, one install at a time, its failures', async () => {
  await harness.call('select_instance', { id: fabric.id });
  const base = fakes.services.SERVICE_BASE_URL;
  const mod = (id, extra) => ({ id, name: `мод ${id}`, owner: '', downloads: 0, filename: `mod-${id}.jar`, url: `${base}/files/mod-${id}.jar`, ...extra });
  await fakes.route({
    method: 'GET',
    path: '/api/mods',
    json: { ok: true, mods: [mod(41, { loader: 'fabric' }), mod(42, { owner: 'alex', mc_version: '1.18.2' }), mod(43, {})] },
  });
  await fakes.route({ method: 'GET', path: '/api/mods/41', delayMs: 1500, json: { ok: true, ...mod(41) } });
  await fakes.route({ method: 'GET', path: '/api/mods/42', json: { ok: true, ...mod(42), url: '' } });
  // An address that names an error type: its request's error text leads with it.
  await fakes.route({ method: 'GET', path: '/api/mods/43', json: { ok: true, ...mod(43), url: 'http://127.0.0.1:9/IOError: x.jar' } });

  const page = await harness.openView('TabMods');
  await page.locator('.segmented button', { hasText: 'kivoaccount' }).click();
  await search(page, '');
  assert.deepEqual(await cardTexts(page), [
    ['М', 'мод 41', 'kivoaccount · 1.20.1 · fabric'],
    ['М', 'мод 42', 'alex · 1.18.2 · fabric'],
    ['М', 'мод 43', 'kivoaccount · 1.20.1 · fabric'],
  ]);

  await cards(page).nth(0).getByRole('button').click();
  const captions = () => cards(page).locator('.btn').allInnerTexts();
  assert.deepEqual(await captions(), ['Установка...', 'Установить в инстанс', 'Установить в инстанс']);
  assert.deepEqual(await cards(page).locator('.btn').evaluateAll((all) => all.map((b) => b.disabled)), [true, true, true]);
  assert.equal(await searchButton(page).isDisabled(), true);
  assert.equal(await searchButton(page).innerText(), 'Найти', 'an install is no search');
  await okLine(page).waitFor();
  assert.equal(await okLine(page).innerText(), 'Установлено в «Фабрика»: mod-41.jar');
  assert.ok(existsSync(join(gameFolder(fabric, 'mods'), 'mod-41.jar')));
  assert.deepEqual(await captions(), ['Установить в инстанс', 'Установить в инстанс', 'Установить в инстанс']);

  await cards(page).nth(1).getByRole('button').click();
  await errorLine(page).waitFor();
  assert.equal(await errorLine(page).innerText(), 'у мода нет URL');
  assert.equal(await okLine(page).count(), 0);

  const native = await harness.call('kivo_download_mod', { id: 43, instanceId: fabric.id }).then(() => '', (e) => e.message);
  assert.match(native, /IOError/);
  await cards(page).nth(2).getByRole('button').click();
  await waitUntil(async () => (await errorLine(page).innerText()) !== 'у мода нет URL');
  assert.equal(await errorLine(page).innerText(), native.replace(/^.*Error\b[:\s]*/, ''));
  assert.deepEqual(harness.pageErrors, []);
});
