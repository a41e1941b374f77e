// A refused event subscription: the page is ready but stays without events, and no
// later start-up run subscribes again. Its own file: the flag lives as long as the page.
import assert from 'node:assert/strict';
import test from 'node:test';

import { installNodeWindow, snapshot } from './support/node-page.js';

const shell = installNodeWindow();
const { appState } = await import('../src/state.js');
const { bootApp } = await import('../src/boot.js');

test('a refused subscription fails the run once and is not tried again', async () => {
  shell.auto.get_bootstrap = { value: snapshot() };
  shell.auto.get_release_versions = { value: [] };
  shell.auto['plugin:event|listen'] = { error: 'plugin:event|listen not allowed on window main' };

  await bootApp();
  assert.equal(appState.bootError, 'plugin:event|listen not allowed on window main');
  assert.notEqual(appState.config, null);
  assert.equal(shell.callCount('plugin:event|listen'), 1);
  // The run stopped before the release versions.
  assert.equal(shell.callCount('get_release_versions'), 0);

  delete shell.auto['plugin:event|listen'];
  await bootApp();
  assert.equal(appState.bootError, '');
  assert.equal(shell.callCount('plugin:event|listen'), 1);
  assert.equal(shell.callCount('get_release_versions'), 1);
  assert.equal(shell.emit('log', { line: 'x' }), false);
  assert.deepEqual(appState.logs, []);
});

test('without a shell every call fails with a clear text and window operations do nothing', async () => {
  const { call, windowControls, NO_BRIDGE_TEXT } = await import('../src/bridge.js');
  const saved = window.webkit;
  delete window.webkit;
  try {
    await assert.rejects(call('get_bootstrap'), new Error(NO_BRIDGE_TEXT));
    assert.equal(await windowControls.isMaximised(), false);
    await windowControls.close();
  } finally {
    window.webkit = saved;
  }
});
