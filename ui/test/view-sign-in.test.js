// The accounts view's sign-ins against the real test host with the fake services behind
// it: ely.by, the maker's service and the Microsoft browser sign-in stored as rows;
// failure texts shown with their leading error-type word cut; one sign-in at a time;
// a settings file that cannot be written.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { after, afterEach, before, test } from 'node:test';

import { browserSignIn, startFakeServices } from './support/fake-services.js';
import { startViewHarness } from './support/harness.js';
import { recordCalls, settingsPath, waitUntil } from './support/view-tools.js';

let fakes;
let harness;
before(async () => {
  fakes = await startFakeServices();
  harness = await startViewHarness({ services: fakes.services });
});
after(async () => {
  await harness?.close();
  await fakes?.stop();
});
afterEach(async () => {
  await harness.closePages();
  const { config } = await harness.call('get_bootstrap');
  await harness.call('save_config', { config: { ...config, accounts: [], selected_account: 0 } });
});

const rows = (page) => page.locator('.account-list article.account-row');
const rowTexts = (page) =>
  rows(page).evaluateAll((all) => all.map((r) => [...r.querySelectorAll('.account-info > *')].map((e) => e.textContent).join(' ')));
const submitButton = (page) => page.locator('.actions-row .btn');
const errorLine = (page) => page.locator('p.error-text');
const mode = (page, label) => page.locator('.segmented button', { hasText: label }).click();

async function signIn(page, label, username, password) {
  await mode(page, label);
  await page.getByLabel('Имя пользователя').fill(username);
  await page.getByLabel('Пароль').fill(password);
  await submitButton(page).click();
  await waitUntil(async () => (await submitButton(page).innerText()) !== 'Подождите...', { what: 'the sign-in' });
}

test('password sign-ins: ely.by and the maker\'s service store their rows; their refusals show whole', async () => {
  const page = await harness.openView('TabAccounts');
  const calls = recordCalls(page);
  const { ely, kivo } = fakes.users;
  await fakes.requests();

  await signIn(page, 'ely.by', `  ${ely.username} `, ely.password);
  assert.deepEqual(calls.at(-1), { cmd: 'login_elyby', args: { username: ely.username, password: ely.password } });
  assert.deepEqual(await rowTexts(page), [`${ely.username} elyby`]);
  assert.equal(await page.getByLabel('Пароль').inputValue(), '', 'the password is cleared after a success');
  assert.equal(await page.getByLabel('Имя пользователя').inputValue(), `  ${ely.username} `);
  const [authenticate] = (await fakes.requests()).filter((r) => r.path === '/auth/authenticate');
  assert.equal(JSON.parse(authenticate.body).password, ely.password, 'the password goes as typed');

  await signIn(page, 'kivo вход', kivo.username, kivo.password);
  await signIn(page, 'kivo регистрация', 'новичок', 'пароль-длинный');
  assert.deepEqual(await rowTexts(page), [`${ely.username} elyby`, `${kivo.username} kivoaccount`, 'новичок kivoaccount']);
  assert.equal(await rows(page).nth(2).evaluate((r) => r.classList.contains('selected')), true);
  assert.equal(await errorLine(page).count(), 0);

  // Refusals: the texts of the native side, in which no error-type word leads, whole;
  // the name and the password stay for another try.
  for (const [label, username, password, shown] of [
    ['kivo вход', kivo.username, 'не тот пароль', 'неверное имя или пароль'],
    ['kivo регистрация', kivo.username, 'пароль-длинный', `имя занято: ${kivo.username}`],
    ['kivo регистрация', 'другой', '123', 'слабый пароль'],
  ]) {
    await signIn(page, label, username, password);
    assert.equal(await errorLine(page).innerText(), shown, `${label} ${username}`);
    assert.equal(await page.getByLabel('Пароль').inputValue(), password);
    assert.equal(await page.getByLabel('Имя пользователя').inputValue(), username);
  }
  await signIn(page, 'ely.by', ely.username, 'не тот пароль');
  const refused = await errorLine(page).innerText();
  assert.notEqual(refused.trim(), '');
  assert.equal(refused.includes('не тот пароль'), false, 'the refusal does not repeat the password');
  assert.equal(await rows(page).count(), 3);
  assert.deepEqual(harness.pageErrors, []);
});

test('a failure text loses a leading error-type word; other texts stay whole', async () => {
  const page = await harness.openView('TabAccounts');
  // The maker's service's own error and detail texts make the native failure text.
  const cases = [
    [{ error: 'Error: ', detail: 'сервис на обслуживании' }, 'сервис на обслуживании'],
    [{ error: 'TypeError: Failed to fetch' }, 'Failed to fetch'],
    [{ error: 'ValidationError:', detail: '\nимя слишком короткое' }, 'имя слишком короткое'],
    [{ error: 'сбой', detail: '\nError: подробности' }, 'сбой\nError: подробности'],
    [{ error: 'ErrorCode 7' }, 'ErrorCode 7'],
    [{}, 'ошибка'],
  ];
  // (The route stays: the tests after this one do not sign in at the maker's service.)
  for (const [reply, shown] of cases) {
    await fakes.route({ method: 'POST', path: '/api/login', json: { ok: false, ...reply } });
    await signIn(page, 'kivo вход', 'steve', 'пароль');
    assert.equal(await errorLine(page).textContent(), shown, JSON.stringify(reply));
  }
  assert.deepEqual(harness.pageErrors, []);
});

test('one sign-in at a time; selecting and removing meanwhile still work', async () => {
  await harness.call('add_offline_account', { username: 'Steve' });
  await harness.call('add_offline_account', { username: 'Alex' });
  await fakes.route({
    method: 'POST',
    path: '/api/register',
    delayMs: 1500,
    json: { ok: true, username: 'медленный', uuid: 'u-slow', token: 'slow-token', is_admin: false },
  });
  const page = await harness.openView('TabAccounts');
  const calls = recordCalls(page);
  await mode(page, 'kivo регистрация');
  await page.getByLabel('Имя пользователя').fill('медленный');
  await page.getByLabel('Пароль').fill('пароль');
  await submitButton(page).click();
  assert.equal(await submitButton(page).innerText(), 'Подождите...');
  assert.equal(await submitButton(page).isDisabled(), true);
  await page.getByLabel('Пароль').press('Enter');
  await rows(page).nth(0).click();
  await waitUntil(() => harness.call('get_bootstrap').then((b) => b.config.selected_account === 0));
  await rows(page).nth(1).getByRole('button', { name: 'Удалить' }).click();
  await waitUntil(async () => (await rows(page).count()) === 1);
  await waitUntil(async () => (await rows(page).count()) === 2, { what: 'the slow registration' });
  assert.equal(calls.filter((c) => c.cmd === 'register_kivoaccount').length, 1, 'Enter while busy sends nothing');
  assert.deepEqual(await rowTexts(page), ['Steve offline', 'медленный kivoaccount']);
  assert.equal(await submitButton(page).innerText(), 'Добавить аккаунт');
  assert.deepEqual(harness.pageErrors, []);
});

test('Microsoft: the browser sign-in stores the game profile; a forged answer is refused', async () => {
  const page = await harness.openView('TabAccounts');
  await mode(page, 'Microsoft');
  assert.equal(await submitButton(page).isEnabled(), true, 'nothing to type');
  let opened = harness.output.length;
  await submitButton(page).click();
  assert.equal(await submitButton(page).innerText(), 'Подождите...');
  await browserSignIn(harness, opened);
  await rows(page).first().waitFor();
  assert.deepEqual(await rowTexts(page), ['Steve microsoft']);
  assert.equal(await submitButton(page).innerText(), 'Войти через Microsoft');

  // An answer whose state is not the one the launcher sent ends the sign-in.
  opened = harness.output.length;
  await submitButton(page).click();
  await browserSignIn(harness, opened, { state: 'подделка' });
  await errorLine(page).waitFor();
  assert.equal(await errorLine(page).innerText(), 'ошибка проверки state — вход отменён');
  assert.equal(await rows(page).count(), 1);
  assert.deepEqual(harness.pageErrors, []);
});

test('a settings file that cannot be written: each failure shows the native text, the page keeps its choice', async () => {
  await harness.call('add_offline_account', { username: 'Alex' });
  await harness.call('add_offline_account', { username: 'Steve' });
  const page = await harness.openView('TabAccounts');
  // A folder where the settings file should be: every write of it fails.
  const file = settingsPath(harness.home);
  rmSync(file);
  mkdirSync(file);
  try {
    await rows(page).nth(0).click();
    await errorLine(page).waitFor();
    const text = await errorLine(page).innerText();
    assert.notEqual(text.trim(), '');
    assert.equal(await page.evaluate(() => window.__harness.appState.config.selected_account), 0, 'the choice stays');
    assert.equal(await rows(page).nth(0).evaluate((r) => r.classList.contains('selected')), true);

    await rows(page).nth(1).getByRole('button', { name: 'Удалить' }).click();
    await waitUntil(async () => (await errorLine(page).count()) === 1 && (await errorLine(page).innerText()) === text);
    assert.equal(await rows(page).count(), 2, 'a failed remove changes nothing');

    await signIn(page, 'ely.by', fakes.users.ely.username, fakes.users.ely.password);
    assert.equal(await errorLine(page).innerText(), text);
    assert.equal(await rows(page).count(), 2);
    assert.equal(await page.getByLabel('Пароль').inputValue(), fakes.users.ely.password);
  } finally {
    rmSync(file, { recursive: true, force: true });
  }
  assert.deepEqual(harness.pageErrors, []);
});
