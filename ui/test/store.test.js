// The store, start-up runs, the event handlers and the launch, against a fake shell.
import assert from 'node:assert/strict';
import test from 'node:test';

import { flush, installNodeWindow, snapshot } from './support/node-page.js';

const shell = installNodeWindow();
const { appState, initialState } = await import('../src/state.js');
const { bootApp, loadBootstrap, onLog, onProgress, takeHandedSnapshot } = await import('../src/boot.js');
const { backendApi, EARLY_EXIT_TEXT, invoke, launchInstance } = await import('../src/api.js');
const { APPEARANCE_DEFAULTS } = await import('../src/appearance/defaults.js');

function resetStore() {
  Object.assign(appState, initialState());
}

function lastCall(cmd) {
  return shell.calls.filter((message) => message.cmd === cmd).at(-1);
}

test('the log keeps the last 500 lines', () => {
  const lines = (n, prefix = 'l') => Array.from({ length: n }, (_, i) => `${prefix}${i}`);
  const cases = [
    { before: 0, events: 1, length: 1, first: 'e0' },
    { before: 499, events: 1, length: 500, first: 'l0' },
    { before: 500, events: 1, length: 500, first: 'l1' },
    { before: 500, events: 30, length: 500, first: 'l30' },
    // Lines added by other views are trimmed only when the next event arrives.
    { before: 600, events: 1, length: 500, first: 'l101' },
  ];
  for (const c of cases) {
    resetStore();
    appState.logs.push(...lines(c.before));
    assert.equal(appState.logs.length, c.before);
    for (const line of lines(c.events, 'e')) onLog({ line });
    const label = JSON.stringify(c);
    assert.equal(appState.logs.length, c.length, label);
    assert.equal(appState.logs[0], c.first, label);
    assert.equal(appState.logs.at(-1), `e${c.events - 1}`, label);
  }
});

test('a progress payload replaces the whole progress record', () => {
  resetStore();
  onProgress({ value: 3, maximum: 4, status: 'библиотеки' });
  assert.deepEqual(appState.progress, { value: 3, maximum: 4, status: 'библиотеки' });
  onProgress({ value: -1, maximum: -1, status: 'игра завершилась (код 0)' });
  assert.deepEqual(appState.progress, { value: -1, maximum: -1, status: 'игра завершилась (код 0)' });
});

test('loadBootstrap fills the store from the snapshot and mends malformed parts', async () => {
  const cases = [
    {
      name: 'complete',
      reply: snapshot(),
      expect: {
        instances: snapshot().instances,
        installedVersions: ['1.20.1', '1.21.1'],
        ramMb: 16384,
        launcherVersion: '1.0.1',
      },
    },
    {
      name: 'malformed',
      reply: { config: { accent: 'orange' }, instances: { alpha: {} }, releaseVersions: ['1.21'] },
      expect: { instances: [], installedVersions: [], ramMb: 8192, launcherVersion: '' },
    },
  ];
  for (const c of cases) {
    resetStore();
    shell.auto.get_bootstrap = { value: c.reply };
    const reply = await loadBootstrap();
    assert.deepEqual(reply, c.reply, c.name);
    for (const [key, value] of Object.entries(c.expect)) assert.deepEqual(appState[key], value, `${c.name}: ${key}`);
    // The snapshot's release versions are never read.
    assert.deepEqual(appState.releaseVersions, [], c.name);
    assert.equal(appState.config.theme, 'davuv', c.name);
  }
  assert.equal(appState.config.accent, APPEARANCE_DEFAULTS.accent);
  delete shell.auto.get_bootstrap;
});

test('start-up: a failure shows its text, a retry succeeds, later runs never subscribe again', async () => {
  resetStore();
  shell.auto.get_release_versions = { value: ['1.21.4', '1.21.3'] };

  shell.auto.get_bootstrap = { error: 'не удалось прочитать папку данных' };
  await bootApp();
  assert.equal(appState.bootError, 'не удалось прочитать папку данных');
  assert.equal(appState.config, null);
  assert.equal(shell.callCount('plugin:event|listen'), 0);

  shell.auto.get_bootstrap = { value: snapshot() };
  await bootApp();
  await flush();
  assert.equal(appState.bootError, '');
  assert.equal(appState.config.selected_instance, 'alpha');
  assert.deepEqual(shell.listening, ['log', 'progress']);
  assert.deepEqual(appState.releaseVersions, ['1.21.4', '1.21.3']);

  // A reload refills the store and does not double the handlers.
  shell.auto.get_bootstrap = { value: snapshot({ launcherVersion: '1.0.2' }) };
  await bootApp();
  assert.equal(appState.launcherVersion, '1.0.2');
  assert.equal(shell.callCount('plugin:event|listen'), 2);
  appState.logs.splice(0);
  shell.emit('log', { line: 'одна строка' });
  assert.deepEqual(appState.logs, ['одна строка']);
  shell.emit('progress', { value: 1, maximum: 2, status: 'ассеты' });
  assert.deepEqual(appState.progress, { value: 1, maximum: 2, status: 'ассеты' });

  // A failed reload keeps what the store held; the release list fails quietly.
  shell.auto.get_bootstrap = { error: 'диск недоступен' };
  await bootApp();
  assert.equal(appState.bootError, 'диск недоступен');
  assert.equal(appState.launcherVersion, '1.0.2');

  shell.auto.get_bootstrap = { value: snapshot() };
  shell.auto.get_release_versions = { error: 'https://example.invalid: нет сети' };
  await bootApp();
  await flush();
  assert.equal(appState.bootError, '');
  assert.deepEqual(appState.releaseVersions, []);
  delete shell.auto.get_bootstrap;
  delete shell.auto.get_release_versions;
});

test('overlapping start-up runs: the reply that arrives last wins', async () => {
  resetStore();
  const first = bootApp();
  const second = bootApp();
  await flush();
  assert.equal(shell.pendingCount('get_bootstrap'), 2);
  shell.auto.get_release_versions = { value: [] };
  // The second call is answered first, then the first call.
  const [, secondEntry] = shell.pending.filter((entry) => entry.cmd === 'get_bootstrap');
  shell.pending.splice(shell.pending.indexOf(secondEntry), 1);
  secondEntry.resolve(JSON.stringify(snapshot({ launcherVersion: 'second' })));
  await flush();
  shell.settle('get_bootstrap', { value: snapshot({ launcherVersion: 'first' }) });
  await Promise.all([first, second]);
  assert.equal(appState.launcherVersion, 'first');
  delete shell.auto.get_release_versions;
});

test('launchInstance sends the request and reports the outcome in appState.error', async () => {
  const cases = [
    { reply: { value: 'running' }, error: '' },
    { reply: { value: 'exited:0' }, error: EARLY_EXIT_TEXT },
    { reply: { value: 'exited:-1073741819' }, error: EARLY_EXIT_TEXT },
    { reply: { error: 'сначала создай инстанс' }, error: 'сначала создай инстанс' },
  ];
  for (const c of cases) {
    resetStore();
    appState.error = 'прошлая ошибка';
    appState.config = { selected_instance: 'alpha' };
    const run = launchInstance('1.21.1', 'fabric');
    assert.equal(appState.busy, true);
    assert.equal(appState.error, '');
    await flush();
    assert.equal(shell.settle('launch_game', c.reply), true);
    await run;
    assert.equal(appState.busy, false);
    assert.equal(appState.error, c.error, JSON.stringify(c.reply));
  }
  assert.deepEqual(lastCall('launch_game').args, {
    request: { version: '1.21.1', loader: 'fabric', instance_id: 'alpha', quick_play_kind: null, quick_play_value: null },
  });

  shell.auto.launch_game = { value: 'running' };
  await launchInstance('1.20.1', 'vanilla', '', { kind: 'server', value: 'mc.example.org' });
  assert.deepEqual(lastCall('launch_game').args.request, {
    version: '1.20.1',
    loader: 'vanilla',
    instance_id: null,
    quick_play_kind: 'server',
    quick_play_value: 'mc.example.org',
  });
  appState.config = null;
  await launchInstance('1.20.1', 'vanilla', undefined, { kind: '', value: '' });
  assert.deepEqual(lastCall('launch_game').args.request.instance_id, null);
  assert.deepEqual(lastCall('launch_game').args.request.quick_play_kind, null);
  delete shell.auto.launch_game;
});

test('backendApi sends the argument objects the commands read', async () => {
  const cases = [
    [() => backendApi.listInstances(), 'list_instances', {}],
    [() => backendApi.openFolder(), 'open_folder', { path: null }],
    [() => backendApi.openFolder(''), 'open_folder', { path: '' }],
    [() => backendApi.kivoMods('sodium'), 'kivo_mods', { query: 'sodium', token: null }],
    [() => backendApi.kivoMods('sodium', ''), 'kivo_mods', { query: 'sodium', token: '' }],
    [
      () => backendApi.modrinthInstall('AANobbMI', '1.21.1', 'fabric', ''),
      'modrinth_install',
      { projectId: 'AANobbMI', version: '1.21.1', loader: 'fabric', instanceId: null },
    ],
    [() => backendApi.kivoDownloadMod(7, 'alpha'), 'kivo_download_mod', { id: 7, instanceId: 'alpha' }],
    [() => backendApi.kivoDownloadMod(7), 'kivo_download_mod', { id: 7, instanceId: null }],
    [
      () => backendApi.renameInstanceEntry('alpha', 'mods/a.jar', 'b.jar'),
      'rename_instance_entry',
      { id: 'alpha', path: 'mods/a.jar', newName: 'b.jar' },
    ],
    [() => backendApi.createInstanceEntry('alpha', 'config', true), 'create_instance_entry', { id: 'alpha', path: 'config', isDir: true }],
    [() => backendApi.removeAccount(0), 'remove_account', { index: 0 }],
    [() => backendApi.invoke('save_config', { config: { ram: 4096 } }), 'save_config', { config: { ram: 4096 } }],
  ];
  for (const [send, cmd, args] of cases) {
    shell.auto[cmd] = { value: null };
    await send();
    assert.deepEqual(lastCall(cmd).args, args, cmd);
    delete shell.auto[cmd];
  }
});

test('failed calls carry the error text', async () => {
  const cases = [
    // The native side rejects with a JSON string.
    [{ error: 'лог не найден' }, 'лог не найден'],
    [{ error: 'https://api.modrinth.com/v2/search: 503' }, 'https://api.modrinth.com/v2/search: 503'],
  ];
  for (const [outcome, text] of cases) {
    shell.auto.read_instance_log = outcome;
    await assert.rejects(backendApi.readInstanceLog('alpha', 'logs/latest.log'), new Error(text));
  }
  delete shell.auto.read_instance_log;

  // The shell's own refusal is plain text and is shown as it stands.
  const post = window.webkit.messageHandlers.kivo.postMessage;
  window.webkit.messageHandlers.kivo.postMessage = () => Promise.reject(new Error('unknown command: no_such'));
  await assert.rejects(invoke('no_such'), new Error('unknown command: no_such'));
  window.webkit.messageHandlers.kivo.postMessage = () => Promise.resolve('{not json');
  await assert.rejects(invoke('get_bootstrap'), /get_bootstrap: invalid reply/);
  window.webkit.messageHandlers.kivo.postMessage = post;
});

test('a snapshot handed by the window fills the store once; later start-up runs ask for it', async () => {
  resetStore();
  shell.auto.get_release_versions = { value: [] };
  assert.equal(takeHandedSnapshot({}), false);
  assert.equal(appState.config, null);

  const scope = { kivoBootstrap: snapshot({ launcherVersion: 'handed' }) };
  assert.equal(takeHandedSnapshot(scope), true);
  assert.equal(Object.hasOwn(scope, 'kivoBootstrap'), false);
  assert.equal(appState.launcherVersion, 'handed');
  assert.equal(appState.config.selected_instance, 'alpha');
  const asked = shell.callCount('get_bootstrap');
  await bootApp();
  await flush();
  assert.equal(shell.callCount('get_bootstrap'), asked, 'the first run takes the handed snapshot');
  assert.equal(appState.bootError, '');
  assert.equal(shell.callCount('get_release_versions') > 0, true);

  shell.auto.get_bootstrap = { value: snapshot({ launcherVersion: 'read anew' }) };
  await bootApp();
  assert.equal(shell.callCount('get_bootstrap'), asked + 1);
  assert.equal(appState.launcherVersion, 'read anew');

  // A malformed snapshot is mended as a reply of the command would be.
  resetStore();
  assert.equal(takeHandedSnapshot({ kivoBootstrap: { instances: 'none', ramMb: 'x' } }), true);
  assert.deepEqual(appState.instances, []);
  assert.equal(appState.ramMb, 8192);
  assert.equal(appState.config.theme, 'davuv');
  await bootApp();
  delete shell.auto.get_bootstrap;
  delete shell.auto.get_release_versions;
});
