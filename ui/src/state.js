// The page's one store. Every view reads and writes its fields directly; nothing of it
// outlives the page.
import { reactive } from 'vue';

export const DEFAULT_RAM_MB = 8192;
export const LOG_LIMIT = 500;

export function initialState() {
  return {
    config: null,
    instances: [],
    installedVersions: [],
    releaseVersions: [],
    ramMb: DEFAULT_RAM_MB,
    launcherVersion: '',
    logs: [],
    progress: { value: -1, maximum: -1, status: '' },
    busy: false,
    error: '',
    bootError: '',
    showCreateInstance: false,
    requestedTab: '',
    instancePageOpen: false,
  };
}

export const appState = reactive(initialState());
