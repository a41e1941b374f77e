// The page-native contract: every command call in the page's sources against the page's
// contract file (src/commands.json) and against the launcher's own table, as the test
// host lists it (kivo-launcher-testhost --list-commands); and the look ranges and the
// native palette of src/appearance/defaults.js against the native settings cleaning.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { COLOR_KEYS, LEGACY_PALETTE, LOOK_RANGES } from '../src/appearance/defaults.js';
import { pageCalls } from './support/page-calls.js';
import { testHostPath } from './support/testhost.js';

const ui = fileURLToPath(new URL('..', import.meta.url));
const contract = JSON.parse(readFileSync(join(ui, 'src', 'commands.json'), 'utf8'));

function testhost() {
  const path = testHostPath();
  assert.ok(existsSync(path), `no test host at ${path}: build it (tools/build.sh) or set KIVO_TESTHOST`);
  return path;
}

function run(args, input = '', env = {}) {
  const done = spawnSync(testhost(), args, { input, encoding: 'utf8', env: { ...process.env, ...env } });
  assert.equal(done.status, 0, `test host ${args.join(' ')} failed: ${done.stderr}`);
  return done.stdout;
}

// The launcher's table by name: { mode, args: { key: kind } } (only the keys read from the
// arguments; the settings state and the app are not the page's to send).
function nativeTable() {
  const listed = JSON.parse(run(['--list-commands']));
  const table = new Map();
  for (const command of listed) {
    const args = {};
    for (const arg of command.args) if (arg.key !== undefined) args[arg.key] = arg.kind;
    table.set(command.name, { mode: command.mode, args });
  }
  return table;
}

const required = (kind) => !kind.startsWith('optional_');
const calls = pageCalls(join(ui, 'src'));

test('every command call of the page is one the contract lists, with keys it lists', () => {
  assert.ok(calls.length > 0);
  for (const c of calls) {
    assert.equal(c.problem, undefined, `${c.where}: ${c.problem}`);
    const entry = contract[c.name];
    assert.ok(entry, `${c.where}: ${c.name} is not in src/commands.json`);
    for (const key of c.keys) assert.ok(key in entry.args, `${c.where}: ${c.name} has no argument "${key}"`);
    for (const [key, kind] of Object.entries(entry.args)) {
      if (required(kind)) assert.ok(c.keys.includes(key), `${c.where}: ${c.name} needs "${key}"`);
    }
  }
  const called = new Set(calls.map((c) => c.name));
  for (const name of Object.keys(contract)) assert.ok(called.has(name), `src/commands.json lists ${name}, no call uses it`);
});

test('the launcher answers every call the page makes and reads every key the page sends', () => {
  const table = nativeTable();
  for (const c of calls) {
    const native = table.get(c.name);
    if (contract[c.name]?.pending) {
      assert.equal(native, undefined, `${c.name} is in the launcher's table: drop "pending" in src/commands.json`);
      continue;
    }
    assert.ok(native, `${c.where}: the launcher has no command ${c.name}`);
    for (const key of c.keys) assert.ok(key in native.args, `${c.where}: ${c.name} does not read "${key}"`);
    for (const [key, kind] of Object.entries(native.args)) {
      if (required(kind)) assert.ok(c.keys.includes(key), `${c.where}: ${c.name} needs "${key}"`);
    }
  }
});

// Sends requests to the test host in a fresh home and gives the answers by id.
function session(requests) {
  const home = mkdtempSync(join(tmpdir(), 'kivo-contract-'));
  try {
    const input = requests.map((r, i) => JSON.stringify({ id: i, ...r })).join('\n') + '\n';
    const out = run(['--stdio'], input, { HOME: home, USERPROFILE: home, XDG_CONFIG_HOME: join(home, 'xdg') });
    const answers = [];
    for (const line of out.split('\n').filter(Boolean)) {
      const message = JSON.parse(line);
      if ('id' in message) answers[message.id] = message;
    }
    return answers;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

test('the look ranges are the native bounds, and the native palette is the legacy one', () => {
  const boot = session([{ cmd: 'get_bootstrap' }])[0];
  assert.equal(boot.ok, true, JSON.stringify(boot));
  const defaults = boot.value.config;
  assert.deepEqual(
    COLOR_KEYS.map((key) => defaults[key]),
    [...LEGACY_PALETTE],
    'the page recognises the native default colours as the legacy palette',
  );

  // Every integer setting, far below and far above any bound: the native cleaning pulls
  // exactly the ranged keys back from both sides, to the page's bounds.
  const numeric = Object.keys(defaults).filter((key) => Number.isInteger(defaults[key]));
  const far = 1e12;
  const extreme = (sign) => ({
    cmd: 'save_config',
    args: {
      config: {
        ...defaults,
        ...Object.fromEntries(numeric.map((key) => [key, sign * far])),
        ...Object.fromEntries(COLOR_KEYS.map((key) => [key, 'not a colour'])),
      },
    },
  });
  const [low, lowBoot, high, highBoot] = session([extreme(-1), { cmd: 'get_bootstrap' }, extreme(1), { cmd: 'get_bootstrap' }]);
  assert.equal(low.ok && high.ok, true, JSON.stringify([low, high]));
  const lows = lowBoot.value.config;
  const highs = highBoot.value.config;
  const ranged = numeric.filter((key) => lows[key] > -far && highs[key] < far);
  assert.deepEqual(
    Object.fromEntries(ranged.map((key) => [key, [lows[key], highs[key]]])),
    Object.fromEntries(LOOK_RANGES.map(([key, min, max]) => [key, [min, max]])),
  );
  assert.deepEqual(
    COLOR_KEYS.map((key) => highs[key]),
    [...LEGACY_PALETTE],
    'a bad colour falls back to the native palette',
  );
});
