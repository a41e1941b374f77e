// Start-up: fills the store from the native start-up snapshot and follows the two
// native events for the rest of the page's life.
import { normaliseConfig } from './appearance/defaults.js';
import { invoke } from './api.js';
import { errorText, listen } from './bridge.js';
import { appState, DEFAULT_RAM_MB, LOG_LIMIT } from './state.js';

const UNKNOWN_ERROR_TEXT = 'неизвестная ошибка';

// Set before the subscriptions are made and never reset: a later run never subscribes
// again, even when an earlier one failed half-way.
let eventsSubscribed = false;

export function onLog(payload) {
  appState.logs.push(String(payload?.line ?? ''));
  if (appState.logs.length > LOG_LIMIT) appState.logs.splice(0, appState.logs.length - LOG_LIMIT);
}

export function onProgress(payload) {
  appState.progress = { value: payload?.value, maximum: payload?.maximum, status: payload?.status };
}

// The window hands the page the reply of `get_bootstrap` before the page's scripts run
// (`window.kivoBootstrap`), so that the first frame is the whole window in the settings'
// look; a browser or the test host leaves it out and the page asks for it.
let handedSnapshotInStore = false;

// Fills the store from the handed snapshot, once, before the page is mounted. True when
// there was one: the next start-up run then takes it instead of asking again.
export function takeHandedSnapshot(scope = globalThis) {
  if (!Object.hasOwn(scope, 'kivoBootstrap')) return false;
  const reply = scope.kivoBootstrap;
  delete scope.kivoBootstrap;
  try {
    fillStore(reply);
  } catch {
    return false;  // the start-up run asks for the snapshot itself and fills the store anew
  }
  handedSnapshotInStore = true;
  return true;
}

function fillStore(reply) {
  const snapshot = reply !== null && typeof reply === 'object' ? reply : {};
  Object.assign(appState, {
    config: normaliseConfig(snapshot.config),
    instances: Array.isArray(snapshot.instances) ? snapshot.instances : [],
    installedVersions: Array.isArray(snapshot.installedVersions) ? snapshot.installedVersions : [],
    ramMb: typeof snapshot.ramMb === 'number' && Number.isFinite(snapshot.ramMb) ? snapshot.ramMb : DEFAULT_RAM_MB,
    launcherVersion: typeof snapshot.launcherVersion === 'string' ? snapshot.launcherVersion : '',
  });
}

export async function loadBootstrap() {
  const reply = await invoke('get_bootstrap');
  fillStore(reply);
  return reply;
}

export async function loadReleaseVersions() {
  try {
    const versions = await invoke('get_release_versions');
    appState.releaseVersions = Array.isArray(versions) ? versions : [];
  } catch {
    appState.releaseVersions = [];
  }
}

export async function bootApp() {
  try {
    // The first run after a handed snapshot has its store filled already; every later run
    // (a retry, the developer view's re-read) reads the snapshot anew.
    if (handedSnapshotInStore) handedSnapshotInStore = false;
    else await loadBootstrap();
    if (!eventsSubscribed) {
      eventsSubscribed = true;
      await listen('log', onLog);
      await listen('progress', onProgress);
    }
    loadReleaseVersions();
    appState.bootError = '';
  } catch (error) {
    appState.bootError = errorText(error) || UNKNOWN_ERROR_TEXT;
  }
}
