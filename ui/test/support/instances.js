// Instances on disk for view tests: made through the real commands, with the times a
// test needs written into their instance.json afterwards (no command sets them).
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export const dataDir = (home) => join(home, '.rezedarozada');
export const instanceFile = (home, id) => join(dataDir(home), 'instances', id, 'instance.json');

export function readInstance(home, id) {
  return JSON.parse(readFileSync(instanceFile(home, id), 'utf8'));
}

export function readSettings(home) {
  return JSON.parse(readFileSync(join(dataDir(home), 'rezedarozada_config.json'), 'utf8'));
}

// The ids of the instance folders that hold an instance.json.
export function instanceIds(home) {
  const root = join(dataDir(home), 'instances');
  if (!existsSync(root)) return [];
  return readdirSync(root)
    .filter((name) => existsSync(join(root, name, 'instance.json')))
    .sort();
}

// create_instance with the request's defaults filled in, then the given times
// (created_at, last_played_at, playtime_seconds) written to its file.
export async function makeInstance(harness, { times = {}, ...request }) {
  const created = await harness.call('create_instance', {
    request: { name: '', mc_version: '', loader: 'vanilla', group: '', icon: 'grass', notes: '', ...request },
  });
  if (Object.keys(times).length === 0) return created;
  const record = { ...readInstance(harness.home, created.id), ...times };
  writeFileSync(instanceFile(harness.home, created.id), `${JSON.stringify(record, null, 2)}\n`);
  return record;
}

// Deletes every instance (a fresh home holds the one the first start makes).
export async function clearInstances(harness) {
  for (const instance of await harness.call('list_instances')) await harness.call('delete_instance', { id: instance.id });
}
