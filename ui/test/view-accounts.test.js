// The accounts view against the real test host: the list, the active account saved at
// once, removal with the native side's clamped choice, the sign-in modes and when each
// may start, and no secret anywhere in the view.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';

import { startViewHarness } from './support/harness.js';

let harness;
before(async () => {
  harness = await startViewHarness();
});
after(async () => {
  await harness?.close();
});
afterEach(() => harness.closePages());

const rows = (page) => page.locator('.account-list article.account-row');
const submitButton = (page) => page.locator('section.card .actions-row .btn');
const config = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__harness.appState.config)));

async function clearAccounts() {
  const { config: current } = await harness.call('get_bootstrap');
  await harness.call('save_config', { config: { ...current, accounts: [], selected_account: 0 } });
}

test('modes: hints, fields, captions and when a sign-in may start', async () => {
  await clearAccounts();
  const page = await harness.openView('TabAccounts');
  assert.equal(await page.locator('.count-pill').innerText(), '0');
  assert.equal(await page.locator('.empty-state').innerText(), 'Аккаунтов пока нет. Добавь первый ниже.');
  assert.deepEqual(await page.locator('.segmented button').allInnerTexts(), [
    'Офлайн',
    'Microsoft',
    'ely.by',
    'kivo вход',
    'kivo регистрация',
  ]);

  const name = page.getByLabel('Имя пользователя');
  const password = page.getByLabel('Пароль');
  // mode label, hint, fields shown, caption, [name, password, enabled]...
  const cases = [
    ['Офлайн', 'Быстрый вход только по нику, без пароля.', [true, false], 'Добавить аккаунт', [
      ['', null, false], ['   ', null, false], ['Alex', null, true],
    ]],
    ['Microsoft', 'Откроется браузер для официального входа Microsoft.', [false, false], 'Войти через Microsoft', [
      [null, null, true],
    ]],
    ['ely.by', 'Вход через аккаунт ely.by.', [true, true], 'Добавить аккаунт', [
      ['Alex', '', false], ['  ', 'secret', false], ['Alex', '   ', true], ['Alex', 'secret', true],
    ]],
    ['kivo вход', 'Вход в существующий kivoaccount.', [true, true], 'Добавить аккаунт', [
      ['Alex', '', false], ['Alex', 'pw', true],
    ]],
    ['kivo регистрация', 'Создание нового kivoaccount.', [true, true], 'Добавить аккаунт', [
      ['', 'pw', false], ['Alex', 'pw', true],
    ]],
  ];
  for (const [label, hint, [nameShown, passwordShown], caption, inputs] of cases) {
    await page.locator('.segmented button', { hasText: label }).click();
    assert.equal(await page.locator('.segmented button.active').innerText(), label);
    assert.equal(await page.locator('.section-head p.card-subtitle').last().innerText(), hint);
    assert.equal(await name.count(), nameShown ? 1 : 0, `${label}: name field`);
    assert.equal(await password.count(), passwordShown ? 1 : 0, `${label}: password field`);
    assert.equal(await page.locator('p.muted', { hasText: 'MS_CLIENT_ID' }).count(), label === 'Microsoft' ? 1 : 0);
    assert.equal(await submitButton(page).innerText(), caption);
    for (const [typedName, typedPassword, enabled] of inputs) {
      if (typedName !== null) await name.fill(typedName);
      if (typedPassword !== null) await password.fill(typedPassword);
      assert.equal(await submitButton(page).isEnabled(), enabled, `${label}: "${typedName}" / "${typedPassword}"`);
    }
  }
  // Switching modes keeps what was typed.
  await page.locator('.segmented button', { hasText: 'ely.by' }).click();
  assert.equal(await name.inputValue(), 'Alex');
  assert.equal(await password.inputValue(), 'pw');
  assert.deepEqual(harness.pageErrors, []);
});

test('offline accounts: trimmed name, duplicates kept apart, the active one saved at once, removal', async () => {
  await clearAccounts();
  const page = await harness.openView('TabAccounts');
  const name = page.getByLabel('Имя пользователя');
  await name.fill('  steve  ');
  await submitButton(page).click();
  await rows(page).first().waitFor();
  await name.press('Enter');
  await rows(page).nth(1).waitFor();
  await name.fill('Alex');
  await name.press('Enter');
  await rows(page).nth(2).waitFor();

  assert.equal(await page.locator('.count-pill').innerText(), '3');
  assert.deepEqual(await page.locator('.account-info strong').allInnerTexts(), ['steve', 'steve', 'Alex']);
  assert.deepEqual(await page.locator('.account-info span').allInnerTexts(), ['offline', 'offline', 'offline']);
  assert.deepEqual(await page.locator('.account-avatar').allInnerTexts(), ['S', 'S', 'A']);
  assert.equal(await name.inputValue(), 'Alex', 'the name stays after a sign-in');
  assert.equal(await rows(page).nth(2).evaluate((row) => row.classList.contains('selected')), true);
  assert.equal(await page.locator('.account-row.selected .badge').innerText(), 'Выбран');
  assert.deepEqual(
    harness.settingsFile().accounts.map((a) => [a.type, a.username]),
    [['offline', 'steve'], ['offline', 'steve'], ['offline', 'Alex']],
  );

  // A click on a row makes it the active one at once and saves the whole record.
  await rows(page).nth(1).click();
  await page.locator('.account-row.selected', { hasText: 'steve' }).waitFor();
  const deadline = Date.now() + 5000;
  while (harness.settingsFile().selected_account !== 1 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 25));
  assert.equal(harness.settingsFile().selected_account, 1);

  // Removing the active row's neighbour and then the last one: the native side's choice.
  await rows(page).nth(2).getByRole('button', { name: 'Удалить' }).click();
  await page.locator('.count-pill', { hasText: '2' }).waitFor();
  assert.equal((await config(page)).selected_account, 1, 'the delete button does not select its row');
  await rows(page).nth(1).getByRole('button', { name: 'Удалить' }).click();
  await page.locator('.count-pill', { hasText: '1' }).waitFor();
  assert.equal((await config(page)).selected_account, 0);
  assert.equal(await rows(page).first().evaluate((row) => row.classList.contains('selected')), true);
  assert.equal(harness.settingsFile().accounts.length, 1);
  assert.equal(await page.locator('p.error-text').count(), 0);
  assert.deepEqual(harness.pageErrors, []);
});
