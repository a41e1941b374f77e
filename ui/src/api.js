// How the views call native commands: `invoke` and the table `backendApi`, plus the
// launch. Argument keys are spelled exactly as the commands read them.
import { call, errorText } from './bridge.js';
import { appState } from './state.js';

export const EARLY_EXIT_TEXT = 'Игра завершилась вскоре после запуска — смотрите лог.';

export function invoke(command, args = {}) {
  return call(command, args);
}

// Only a value that was not passed becomes null.
export function nullWhenMissing(value) {
  return value === undefined ? null : value;
}

// A value that was not passed, an empty text, 0 or false becomes null.
export function nullWhenEmpty(value) {
  return value === undefined || value === null || value === '' || value === 0 || value === false ? null : value;
}

export const backendApi = {
  invoke,
  listInstances: () => invoke('list_instances'),
  createInstance: (request) => invoke('create_instance', { request }),
  updateInstance: (instance) => invoke('update_instance', { instance }),
  duplicateInstance: (id, name) => invoke('duplicate_instance', { id, name }),
  deleteInstance: (id) => invoke('delete_instance', { id }),
  selectInstance: (id) => invoke('select_instance', { id }),
  instanceContent: (id) => invoke('get_instance_content', { id }),
  toggleInstanceContent: (id, kind, filename, enabled) =>
    invoke('toggle_instance_content', { id, kind, filename, enabled }),
  deleteInstanceContent: (id, kind, filename) => invoke('delete_instance_content', { id, kind, filename }),
  openInstanceFolder: (id, kind) => invoke('open_instance_folder', { id, kind }),
  exportInstance: (id) => invoke('export_instance', { id }),
  importInstance: (path) => invoke('import_instance', { path }),
  listInstanceFiles: (id, path) => invoke('list_instance_files', { id, path }),
  readInstanceFile: (id, path) => invoke('read_instance_file', { id, path }),
  writeInstanceFile: (id, path, content) => invoke('write_instance_file', { id, path, content }),
  createInstanceEntry: (id, path, isDir) => invoke('create_instance_entry', { id, path, isDir }),
  renameInstanceEntry: (id, path, newName) => invoke('rename_instance_entry', { id, path, newName }),
  deleteInstanceEntry: (id, path) => invoke('delete_instance_entry', { id, path }),
  duplicateInstanceEntry: (id, path) => invoke('duplicate_instance_entry', { id, path }),
  uploadInstanceFile: (id, path, filename, dataBase64) =>
    invoke('upload_instance_file', { id, path, filename, dataBase64 }),
  openInstanceEntry: (id, path) => invoke('open_instance_entry', { id, path }),
  listInstanceLogs: (id) => invoke('list_instance_logs', { id }),
  readInstanceLog: (id, path) => invoke('read_instance_log', { id, path }),
  deleteInstanceLog: (id, path) => invoke('delete_instance_log', { id, path }),
  listInstanceServers: (id) => invoke('list_instance_servers', { id }),
  saveInstanceServer: (id, index, name, address) => invoke('save_instance_server', { id, index, name, address }),
  deleteInstanceServer: (id, index) => invoke('delete_instance_server', { id, index }),
  addOffline: (username) => invoke('add_offline_account', { username }),
  loginElyby: (username, password) => invoke('login_elyby', { username, password }),
  loginKivo: (username, password) => invoke('login_kivoaccount', { username, password }),
  registerKivo: (username, password) => invoke('register_kivoaccount', { username, password }),
  loginMicrosoft: () => invoke('login_microsoft'),
  removeAccount: (index) => invoke('remove_account', { index }),
  modrinthSearch: (query, projectType, version, loader) =>
    invoke('modrinth_search', { query, projectType, version, loader }),
  modrinthInstall: (projectId, version, loader, instanceId) =>
    invoke('modrinth_install', { projectId, version, loader, instanceId: nullWhenEmpty(instanceId) }),
  kivoMods: (query, token) => invoke('kivo_mods', { query, token: nullWhenMissing(token) }),
  kivoDownloadMod: (id, instanceId) => invoke('kivo_download_mod', { id, instanceId: nullWhenEmpty(instanceId) }),
  checkUpdate: () => invoke('check_update'),
  openFolder: (path) => invoke('open_folder', { path: nullWhenMissing(path) }),
};

// Starts the game through the native launch; the outcome lands in appState.error.
// Never fails. Callers keep a second launch out while appState.busy is set.
export async function launchInstance(version, loader, instanceId = appState.config?.selected_instance ?? '', target = null) {
  appState.busy = true;
  appState.error = '';
  try {
    const reply = await invoke('launch_game', {
      request: {
        version,
        loader,
        instance_id: nullWhenEmpty(instanceId),
        quick_play_kind: nullWhenEmpty(target?.kind),
        quick_play_value: nullWhenEmpty(target?.value),
      },
    });
    if (String(reply).startsWith('exited:')) appState.error = EARLY_EXIT_TEXT;
  } catch (error) {
    appState.error = errorText(error);
  } finally {
    appState.busy = false;
  }
}
