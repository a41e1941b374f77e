// The rules of the accounts view and the catalogue: the sign-in modes, when a sign-in
// may start, the leading error-type word that failures lose, and the
// token of the maker's catalogue. The avatar letter is frame.js's accountInitial.

export const SIGN_IN_MODES = Object.freeze([
  { value: 'offline', label: 'Офлайн', hint: 'Быстрый вход только по нику, без пароля.' },
  { value: 'microsoft', label: 'Microsoft', hint: 'Откроется браузер для официального входа Microsoft.' },
  { value: 'elyby', label: 'ely.by', hint: 'Вход через аккаунт ely.by.' },
  { value: 'kivo-login', label: 'kivo вход', hint: 'Вход в существующий kivoaccount.' },
  { value: 'kivo-register', label: 'kivo регистрация', hint: 'Создание нового kivoaccount.' },
]);

export function signInModeOf(value) {
  return SIGN_IN_MODES.find((mode) => mode.value === value) ?? SIGN_IN_MODES[0];
}

// Microsoft needs nothing typed; the others a name that is not blank, and all but the
// offline mode a password (blanks count: it is sent as typed).
export function submitEnabled(mode, username, password, busy) {
  if (busy) return false;
  if (mode === 'microsoft') return true;
  if (String(username ?? '').trim() === '') return false;
  return mode === 'offline' || String(password ?? '') !== '';
}

const ERROR_PREFIX = /^.*Error\b[:\s]*/;

// "TypeError: failed" becomes "failed"; a text without the word on its first line stays.
export function stripErrorPrefix(text) {
  return String(text).replace(ERROR_PREFIX, '');
}

// The active account's token when it is an account of the maker's service, else null.
export function catalogueToken(config) {
  const accounts = Array.isArray(config?.accounts) ? config.accounts : [];
  const account = accounts[config?.selected_account];
  if (!account || account.type !== 'kivoaccount' || typeof account.token !== 'string' || account.token === '') {
    return null;
  }
  return account.token;
}
