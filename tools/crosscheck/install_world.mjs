// Shared pieces of the install cross-check and the install benchmark: the fake vendor
// world served by kivo-fakeworld, our install through the same program, and the same
// install done by @xmcl/installer.
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { MinecraftFolder, Version } from '@xmcl/core';
import {
  InstallAssetIndexTask,
  getVersionList,
  installResolvedAssetsTask,
  installResolvedLibraries,
  installVersion,
} from '@xmcl/installer';

import { startLineFake } from './line_fake.mjs';

export const WINDOWS = { name: 'windows', version: '10.0.19045', arch: 'x64' };
export const LINUX = { name: 'linux', version: '6.1.0', arch: 'x64' };

export function fakeworldProgram() {
  const program = process.env.KIVO_FAKEWORLD;
  if (!program) throw new Error('KIVO_FAKEWORLD is not set (the path of kivo-fakeworld)');
  return program;
}

// Starts the world's server; resolves to { base, services, stats(), reset(), stop() }.
export async function serveWorld(extraArgs = []) {
  const fake = await startLineFake(fakeworldProgram(), ['serve', ...extraArgs]);
  return {
    ...fake.hello,
    stats: () => fake.ask('stats'),
    reset: () => fake.send('reset'),
    stop: fake.stop,
  };
}

// Our install in a child process; resolves to its JSON report.
// With `loader`, the install dispatcher installs that loader for the version.
export function installOurs(base, home, { facts = 'windows', version = '1.20.1', loader } = {}) {
  const args = ['install', '--base', base, '--home', home, '--facts', facts, '--version', version];
  if (loader) args.push('--loader', loader);
  const r = spawnSync(fakeworldProgram(), args, { encoding: 'utf8' });
  if (r.status !== 0 && !r.stdout) throw new Error(`kivo-fakeworld install failed: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

// The first of each group of items that share key(item).
function firstOfEach(items, key) {
  const seen = new Set();
  return items.filter((item) => !seen.has(key(item)) && seen.add(key(item)));
}

// The same version installed by @xmcl/installer into `root` (a game folder), for the
// given platform, 8 downloads at a time like ours. `extra` goes into every call (a
// shared `dispatcher`, say: by default each download makes a connection pool of its
// own). Resolves to the resolved version and the duration of the asset phase.
//
// @xmcl starts one download per asset name and per library entry, all at once, each
// writing its target from the start: two names of one object (or a library listed
// twice, as this world has) write one file together, and one of them may check the
// file while the other has just cut it short. It then tries its next address, the
// vendor's real host. So it is given each file once, as our install fetches it.
export async function installXmcl(services, root, version, platform = WINDOWS, extra = {}) {
  const list = await getVersionList({ remote: services.VERSION_MANIFEST_URL });
  const entry = list.versions.find((v) => v.id === version);
  if (!entry) throw new Error(`${version} is not in the manifest`);
  await installVersion(entry, root, extra);
  const resolved = await Version.parse(root, version, platform);
  const folder = MinecraftFolder.from(root);
  const started = performance.now();
  await new InstallAssetIndexTask(resolved, extra).startAndWait();
  const { objects } = JSON.parse(readFileSync(folder.getAssetsIndex(resolved.assets), 'utf8'));
  const assets = Object.entries(objects).map(([name, object]) => ({ name, ...object }));
  await installResolvedAssetsTask(
    firstOfEach(assets, (a) => a.hash),
    folder,
    { ...extra, assetsHost: services.VENDOR_ASSETS_URL, assetsDownloadConcurrency: 8 },
  ).startAndWait();
  const assetSeconds = (performance.now() - started) / 1000;
  await installResolvedLibraries(
    firstOfEach(resolved.libraries, (l) => l.download.path),
    folder,
    { ...extra, mavenHost: [services.MAVEN_CENTRAL_URL], librariesDownloadConcurrency: 8 },
  );
  return { resolved, assetSeconds };
}

// Relative paths (with "/") of every file below `root`.
export function filesBelow(root) {
  const out = [];
  const walk = (dir) => {
    let entries;
    try {
      entries = readdirSync(dir);
    } catch {
      return;
    }
    for (const name of entries) {
      const p = join(dir, name);
      if (statSync(p).isDirectory()) walk(p);
      else out.push(relative(root, p).split(sep).join('/'));
    }
  };
  walk(root);
  return out.sort();
}
