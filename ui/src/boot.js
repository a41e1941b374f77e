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

export async function loadBootstrap() {
  const reply = await invoke('get_bootstrap');
  const snapshot = reply !== null && typeof reply === 'object' ? reply : {};
  Object.assign(appState, {
    config: normaliseConfig(snapshot.config),
    instances: Array.isArray(snapshot.instances) ? snapshot.instances : [],
    installedVersions: Array.isArray(snapshot.installedVersions) ? snapshot.installedVersions : [],
    ramMb: typeof snapshot.ramMb === 'number' && Number.isFinite(snapshot.ramMb) ? snapshot.ramMb : DEFAULT_RAM_MB,
    launcherVersion: typeof snapshot.launcherVersion === 'string' ? snapshot.launcherVersion : '',
  });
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
    await loadBootstrap();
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
