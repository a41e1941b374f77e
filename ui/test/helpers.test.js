// The views' shared helpers: the action runner, copying, Base64 of picked files and the
// formats of sizes, times and durations.
import assert from 'node:assert/strict';
import test from 'node:test';

import {
  cloneInstance,
  createActionRunner,
  currentInstance,
  fileToBase64,
  formatDateTime,
  formatDuration,
  formatSize,
  loaderLabel,
  LOADER_OPTIONS,
  selectedAccount,
} from '../src/helpers.js';

// A promise the test settles by hand.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

test('runAction: the outcome lands in the lines, the name is cleared at the end', async () => {
  const fails = (message) => () => Promise.reject(new Error(message));
  const cases = [
    { name: 'success with a text', work: async () => ({ id: 'b' }), text: 'Готово.', result: { id: 'b' }, ok: 'Готово.' },
    { name: 'success without a text', work: async () => null, result: null, ok: '' },
    // A command's error arrives as the JSON string the native side rejected with.
    { name: 'command error', work: fails('"сначала создай инстанс"'), text: 'Готово.', error: 'сначала создай инстанс' },
    { name: 'own validation', work: fails('Укажи путь к ZIP-файлу инстанса.'), error: 'Укажи путь к ZIP-файлу инстанса.' },
    {
      name: 'throws before awaiting',
      work: () => {
        throw new Error('сразу');
      },
      error: 'сразу',
    },
  ];
  for (const c of cases) {
    const { lines, runAction } = createActionRunner();
    // Starting clears what the previous action left.
    lines.successText = 'старый успех';
    lines.errorText = 'старая ошибка';
    let seenDuringWork;
    const result = await runAction('act', () => {
      seenDuringWork = { ...lines };
      return c.work();
    }, c.text);
    assert.deepEqual(seenDuringWork, { action: 'act', successText: '', errorText: '' }, c.name);
    assert.deepEqual(result, c.result, c.name);
    assert.deepEqual({ ...lines }, { action: '', successText: c.ok ?? '', errorText: c.error ?? '' }, c.name);
  }
});

test('runAction: a second action while one runs is dropped without a word', async () => {
  const { lines, runAction } = createActionRunner();
  const first = deferred();
  const running = runAction('delete', () => first.promise, 'Удалено.');
  let secondRan = false;
  const dropped = await runAction('rename', async () => {
    secondRan = true;
  });
  assert.equal(dropped, undefined);
  assert.equal(secondRan, false);
  assert.deepEqual({ ...lines }, { action: 'delete', successText: '', errorText: '' });

  first.reject(new Error('"нет такого файла"'));
  assert.equal(await running, undefined);
  assert.deepEqual({ ...lines }, { action: '', successText: '', errorText: 'нет такого файла' });
  // Once the name is cleared, the next action runs.
  assert.equal(await runAction('rename', async () => 'ok'), 'ok');
});

test('copyText shows its message while an action runs, whatever the clipboard did', async (t) => {
  const written = [];
  const clipboards = [
    { name: 'clipboard accepts', writeText: async (text) => written.push(text) },
    // No document in Node: the fallback has nothing to copy with.
    { name: 'clipboard refuses', writeText: () => Promise.reject(new Error('Document is not focused')) },
  ];
  const saved = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
  t.after(() => (saved ? Object.defineProperty(globalThis, 'navigator', saved) : delete globalThis.navigator));
  for (const c of clipboards) {
    Object.defineProperty(globalThis, 'navigator', { value: { clipboard: c }, configurable: true, writable: true });
    const { lines, runAction, copyText } = createActionRunner();
    const action = deferred();
    const running = runAction('export', () => action.promise);
    await copyText('C:\\exports\\Alpha.zip', 'Путь экспорта скопирован.');
    assert.equal(lines.successText, 'Путь экспорта скопирован.', c.name);
    assert.equal(lines.action, 'export', c.name);
    action.resolve();
    await running;
  }
  assert.deepEqual(written, ['C:\\exports\\Alpha.zip']);
});

test('fileToBase64 gives standard Base64 with padding, across slice boundaries', async () => {
  const bytes = (n, seed = 7) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed) % 256);
  const cases = [
    { name: 'empty', data: new Uint8Array(0) },
    { name: 'one byte (two pads)', data: Uint8Array.of(0xfb) },
    { name: 'two bytes (one pad)', data: Uint8Array.of(0xfb, 0xff) },
    { name: 'three bytes', data: Uint8Array.of(0, 0x10, 0x83) },
    { name: 'all byte values', data: Uint8Array.from({ length: 256 }, (_, i) => i) },
    { name: 'one byte short of a slice', data: bytes(32767) },
    { name: 'one slice exactly', data: bytes(32768) },
    { name: 'one byte past a slice', data: bytes(32769) },
    { name: 'two bytes past a slice', data: bytes(32770, 3) },
    { name: 'two slices exactly', data: bytes(65536, 5) },
    { name: 'one byte past two slices', data: bytes(65537, 9) },
    { name: 'several slices', data: bytes(3 * 32768 + 5, 11) },
  ];
  for (const c of cases) {
    const expected = Buffer.from(c.data).toString('base64');
    assert.equal(await fileToBase64(new Blob([c.data])), expected, c.name);
  }
  assert.equal(await fileToBase64(new Blob(['привет'])), '0L/RgNC40LLQtdGC');
});

test('formatSize', () => {
  const cases = [
    [0, '0 Б'],
    [undefined, '0 Б'],
    [null, '0 Б'],
    [5, '5.0 Б'],
    [10, '10 Б'],
    [1023, '1023 Б'],
    [1024, '1.0 КБ'],
    [1536, '1.5 КБ'],
    // Just under 10 keeps its decimal, even when it rounds up to 10.
    [10239, '10.0 КБ'],
    [10240, '10 КБ'],
    [10752, '11 КБ'],
    [1048576, '1.0 МБ'],
    [5.5 * 1048576, '5.5 МБ'],
    [134217728, '128 МБ'],
    [1073741824, '1.0 ГБ'],
    // No unit beyond ГБ.
    [4 * 1024 ** 4, '4096 ГБ'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatSize(bytes), text, String(bytes));
});

test('formatDateTime: local time in the short Russian form', (t) => {
  const savedTz = process.env.TZ;
  t.after(() => {
    if (savedTz === undefined) delete process.env.TZ;
    else process.env.TZ = savedTz;
  });
  const cases = [
    { tz: 'UTC', seconds: 0, text: 'ещё не запускался' },
    { tz: 'UTC', seconds: undefined, text: 'ещё не запускался' },
    { tz: 'UTC', seconds: 1709647620, text: '05.03.2024, 14:07' },
    // The same moment in Moscow (UTC+3) and just after midnight there.
    { tz: 'Europe/Moscow', seconds: 1709647620, text: '05.03.2024, 17:07' },
    { tz: 'Europe/Moscow', seconds: 1704056460, text: '01.01.2024, 00:01' },
    { tz: 'UTC', seconds: 1704056460, text: '31.12.2023, 21:01' },
  ];
  for (const c of cases) {
    process.env.TZ = c.tz;
    assert.equal(formatDateTime(c.seconds), c.text, JSON.stringify(c));
  }
});

test('formatDuration', () => {
  const cases = [
    [0, '0 мин'],
    [undefined, '0 мин'],
    [59, '0 мин'],
    [60, '1 мин'],
    [3599, '59 мин'],
    [3600, '1 ч 0 мин'],
    [3700, '1 ч 1 мин'],
    [90061, '25 ч 1 мин'],
  ];
  for (const [seconds, text] of cases) assert.equal(formatDuration(seconds), text, String(seconds));
});

test('loaderLabel and the loader list', () => {
  assert.deepEqual(
    LOADER_OPTIONS.map((o) => `${o.value}:${o.label}`),
    ['vanilla:Vanilla', 'fabric:Fabric', 'forge:Forge', 'neoforge:NeoForge', 'optifine:OptiFine'],
  );
  const cases = [
    ['neoforge', 'NeoForge'],
    ['vanilla', 'Vanilla'],
    ['quilt', 'quilt'],
    ['', 'Vanilla'],
    [undefined, 'Vanilla'],
  ];
  for (const [value, label] of cases) assert.equal(loaderLabel(value), label, String(value));
});

test('the current instance and the active account', () => {
  const a = { id: 'a' };
  const b = { id: 'b' };
  const instanceCases = [
    { config: { selected_instance: 'b' }, instances: [a, b], expect: b },
    { config: { selected_instance: 'gone' }, instances: [a, b], expect: a },
    { config: null, instances: [a, b], expect: a },
    { config: { selected_instance: 'a' }, instances: [], expect: null },
  ];
  for (const c of instanceCases) assert.equal(currentInstance(c.config, c.instances), c.expect, JSON.stringify(c));

  const x = { username: 'x' };
  const y = { username: 'y' };
  const accountCases = [
    { config: { accounts: [x, y], selected_account: 1 }, expect: y },
    { config: { accounts: [x, y], selected_account: 7 }, expect: y },
    { config: { accounts: [x, y], selected_account: -3 }, expect: x },
    { config: { accounts: [], selected_account: 0 }, expect: null },
    { config: null, expect: null },
  ];
  for (const c of accountCases) assert.equal(selectedAccount(c.config), c.expect, JSON.stringify(c));
});

test('cloneInstance copies deeply', () => {
  const record = { id: 'a', name: 'Alpha', notes: '', tags: ['x'], java: { args: '-Xmx2G' } };
  const copy = cloneInstance(record);
  assert.deepEqual(copy, record);
  copy.java.args = '';
  copy.tags.push('y');
  assert.equal(record.java.args, '-Xmx2G');
  assert.deepEqual(record.tags, ['x']);
});
