// The accounts view's rules: the mode table, when a sign-in may start, and the cleaning
// of failure texts.
import assert from 'node:assert/strict';
import test from 'node:test';

import { SIGN_IN_MODES, signInModeOf, stripErrorPrefix, submitEnabled } from '../src/accounts.js';

test('the modes in order, with their labels and hints; an unknown mode is the first', () => {
  assert.deepEqual(
    SIGN_IN_MODES.map((m) => [m.value, m.label, m.hint]),
    [
      ['offline', 'Офлайн', 'Быстрый вход только по нику, без пароля.'],
      ['microsoft', 'Microsoft', 'Откроется браузер для официального входа Microsoft.'],
      ['elyby', 'ely.by', 'Вход через аккаунт ely.by.'],
      ['kivo-login', 'kivo вход', 'Вход в существующий kivoaccount.'],
      ['kivo-register', 'kivo регистрация', 'Создание нового kivoaccount.'],
    ],
  );
  assert.equal(signInModeOf('kivo-login').label, 'kivo вход');
  for (const odd of ['', 'Offline', 'kivoaccount', undefined]) assert.equal(signInModeOf(odd).value, 'offline');
});

test('a sign-in may start: a name of blanks never, Microsoft always, a password where one is asked', () => {
  const modes = ['offline', 'microsoft', 'elyby', 'kivo-login', 'kivo-register'];
  // [username, password, busy] -> the flag in each mode, in the order above
  const cases = [
    ['', '', false, [false, true, false, false, false]],
    ['   ', 'secret', false, [false, true, false, false, false]],
    ['\t\n', '', false, [false, true, false, false, false]],
    ['Steve', '', false, [true, true, false, false, false]],
    ['  Steve ', '   ', false, [true, true, true, true, true]],
    ['Steve', 'secret', false, [true, true, true, true, true]],
    ['Steve', 'secret', true, [false, false, false, false, false]],
    ['', '', true, [false, false, false, false, false]],
  ];
  for (const [username, password, busy, expected] of cases) {
    const got = modes.map((mode) => submitEnabled(mode, username, password, busy));
    assert.deepEqual(got, expected, JSON.stringify({ username, password, busy }));
  }
});

test('a failure text loses its leading error-type word, on the first line only', () => {
  const cases = [
    ['Error: нет сети', 'нет сети'],
    ['TypeError: Failed to fetch', 'Failed to fetch'],
    ['Error:\n  \tвход отменён', 'вход отменён'],
    ['Error', ''],
    // the last occurrence on the first line that ends a word
    ['Error: RuntimeError: диск полон', 'диск полон'],
    ['ErrorCode 5: нет', 'ErrorCode 5: нет'],
    ['Error_x: нет', 'Error_x: нет'],
    ['IOError2 тоже', 'IOError2 тоже'],
    ['сначала: Error - потом', '- потом'],
    // a line break ends the search: an Error on a later line stays
    ['не удалось войти\nError: подробности', 'не удалось войти\nError: подробности'],
    ['сервер ely.by не вернул профиль', 'сервер ely.by не вернул профиль'],
    ['ошибка проверки state — вход отменён', 'ошибка проверки state — вход отменён'],
    ['error: маленькими буквами', 'error: маленькими буквами'],
  ];
  for (const [text, shown] of cases) assert.equal(stripErrorPrefix(text), shown, JSON.stringify(text));
});
