// No token or refresh token of an account reaches the page's text, the clipboard or a
// download while the accounts and catalogue views are used: the whole page against the
// real test host, with seeded accounts and with tokens the fake services hand out to
// real sign-ins, catalogue searches and installs.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { browserSignIn, startFakeServices } from './support/fake-services.js';
import { startViewHarness } from './support/harness.js';
import { waitUntil } from './support/view-tools.js';

const SEEDED = ['seeded-access-9d41c7e2b5', 'seeded-refresh-3a86f0d4c1', 'seeded-ely-7e52b9a0d3'];
const CLIPBOARD_MARK = 'что пользователь скопировал сам';

let fakes;
let harness;
before(async () => {
  fakes = await startFakeServices();
  harness = await startViewHarness({ services: fakes.services, viewport: { width: 1320, height: 860 } });
  await harness.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.url });
  await harness.call('create_instance', {
    request: { name: 'Фабрика', mc_version: '1.20.1', loader: 'fabric', group: '', icon: 'grass', notes: '' },
  });
  const { config } = await harness.call('get_bootstrap');
  const accounts = [
    { type: 'microsoft', username: 'Seeded', uuid: 'u-1', token: SEEDED[0], refresh_token: SEEDED[1], is_admin: false },
    { type: 'elyby', username: 'SeededEly', uuid: 'u-2', token: SEEDED[2], refresh_token: '', is_admin: false },
  ];
  await harness.call('save_config', { config: { ...config, accounts, selected_account: 0 } });
});
after(async () => {
  await harness?.close();
  await fakes?.stop();
});

test('no account secret in the page, the clipboard or a download', async () => {
  const page = await harness.openPage();
  const downloads = [];
  page.on('download', (download) => downloads.push(download.suggestedFilename()));
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  await page.evaluate((mark) => navigator.clipboard.writeText(mark), CLIPBOARD_MARK);

  // Everything the page shows or holds in its mark-up: the document with its attributes,
  // the rendered text, and every field's value but the password the user is typing.
  const shown = () =>
    page.evaluate(() => {
      const fields = [...document.querySelectorAll('input, textarea, select')].filter((f) => f.type !== 'password');
      return [document.documentElement.outerHTML, document.body.innerText, ...fields.map((f) => f.value)].join('\n');
    });
  const secrets = async () => [...SEEDED, ...(await fakes.secrets())].filter((s) => s.length >= 8);
  async function noLeak(step) {
    const text = await shown();
    const found = (await secrets()).filter((s) => text.includes(s));
    assert.deepEqual(found, [], `the page after ${step}`);
  }

  const nav = (label) => page.locator('.sidebar').getByRole('button', { name: label, exact: true }).first().click();
  const submit = page.locator('.actions-row .btn');
  const idle = () => waitUntil(async () => (await submit.innerText()) !== 'Подождите...', { what: 'the sign-in' });
  async function passwordSignIn(mode, username, password) {
    await page.locator('.segmented button', { hasText: mode }).click();
    await page.getByLabel('Имя пользователя').fill(username);
    await page.getByLabel('Пароль').fill(password);
    await submit.click();
    await idle();
  }

  await nav('Аккаунты');
  await page.locator('.account-row').first().waitFor();
  await noLeak('opening the accounts view');

  await page.locator('.segmented button', { hasText: 'Microsoft' }).click();
  const opened = harness.output.length;
  await submit.click();
  await browserSignIn(harness, opened);
  await page.locator('.account-row', { hasText: 'Steve' }).waitFor();
  await noLeak('the Microsoft sign-in');

  const { ely, kivo } = fakes.users;
  await passwordSignIn('ely.by', ely.username, ely.password);
  await passwordSignIn('kivo вход', kivo.username, kivo.password);
  await passwordSignIn('kivo регистрация', 'новичок', 'пароль-новичка');
  await passwordSignIn('kivo вход', kivo.username, 'не тот пароль');
  await page.locator('p.error-text').waitFor();
  await noLeak('the password sign-ins and a refused one');
  const stored = (await harness.call('get_bootstrap')).config.accounts;
  assert.equal(stored.length, 6);
  assert.ok(stored.every((a) => a.token !== ''), 'every signed-in account holds a token the page must not show');

  // The maker's account active: the catalogue sends its token, and shows it nowhere.
  await page.locator('.account-row', { hasText: 'kivoaccount' }).first().locator('.account-info').click();
  await nav('Каталог');
  await page.locator('.segmented button', { hasText: 'kivoaccount' }).click();
  await page.getByPlaceholder('Например: Sodium, Iris, Faithful...').fill('mini');
  await page.getByRole('button', { name: 'Найти' }).click();
  await page.locator('.mod-card').first().waitFor();
  const sent = (await fakes.requests()).filter((r) => r.path === '/api/mods').at(-1);
  const token = Object.entries(sent.headers).find(([key]) => key.toLowerCase() === 'x-token')?.[1];
  assert.ok(token && (await secrets()).includes(token), 'the search carried the signed-in token');
  await page.locator('.mod-card .btn').first().click();
  await page.locator('p.ok-text').waitFor();
  await page.locator('.segmented button', { hasText: 'Modrinth' }).click();
  await page.getByPlaceholder('Например: Sodium, Iris, Faithful...').fill('sodium');
  await page.getByRole('button', { name: 'Найти' }).click();
  await page.locator('.mod-card').first().waitFor();
  await noLeak('the catalogue searches and the install');

  // Back to the accounts: removing and selecting show nothing more.
  await nav('Аккаунты');
  await page.locator('.account-row').nth(1).locator('.account-info').click();
  await page.locator('.account-row').nth(0).getByRole('button', { name: 'Удалить' }).click();
  await waitUntil(async () => (await page.locator('.account-row').count()) === 5);
  await noLeak('selecting and removing');

  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), CLIPBOARD_MARK, 'nothing was copied');
  assert.deepEqual(downloads, [], 'nothing was downloaded');
  const logged = (await secrets()).filter((s) => consoleLines.some((line) => line.includes(s)));
  assert.deepEqual(logged, [], 'the console');
  assert.deepEqual(harness.pageErrors, []);
});
