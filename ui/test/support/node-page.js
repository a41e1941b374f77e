// Runs page modules under Node with a fake shell on a stand-in window.
import { installFakeShell } from './fake-shell.js';

export function installNodeWindow() {
  const win = new EventTarget();
  globalThis.window = win;
  return installFakeShell(win);
}

// Lets pending promise callbacks and queued tasks run.
export function flush() {
  return new Promise((resolve) => setImmediate(resolve));
}

// A start-up snapshot as the native side sends it.
export function snapshot(overrides = {}) {
  return {
    config: { theme: 'davuv', accounts: [], selected_instance: 'alpha', custom_name: 'kivo launcher' },
    instances: [{ id: 'alpha', name: 'Alpha', mc_version: '1.21.1', loader: 'fabric' }],
    installedVersions: ['1.20.1', '1.21.1'],
    releaseVersions: ['ignored'],
    ramMb: 16384,
    launcherVersion: '1.0.1',
    ...overrides,
  };
}
