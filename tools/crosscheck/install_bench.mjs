// The install benchmark: the fake vendor world (3,500 asset objects) over loopback,
// installed by the launcher's code with Windows facts, then again with everything present,
// then by @xmcl/installer from the same server. Prints figures, asserts nothing.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installOurs, installXmcl, serveWorld } from './install_world.mjs';

const version = process.argv[2] ?? '1.20.1';
const world = await serveWorld();
const scratch = mkdtempSync(join(tmpdir(), 'kivo-install-bench-'));
try {
  const home = join(scratch, 'ours');
  const before = await world.stats();
  world.reset();
  const first = installOurs(world.base, home, { facts: 'windows', version });
  if (!first.ok) throw new Error(first.error);
  const afterFirst = await world.stats();
  world.reset();
  const second = installOurs(world.base, home, { facts: 'windows', version });
  const afterSecond = await world.stats();

  world.reset();
  const started = performance.now();
  const xmcl = await installXmcl(world.services, join(scratch, 'xmcl'), version);
  const xmclSeconds = (performance.now() - started) / 1000;
  const afterXmcl = await world.stats();

  const rows = [
    ['version', version],
    ['whole install, wall time', `${first.seconds.toFixed(3)} s`],
    ['asset phase', `${first.asset_objects} objects in ${first.asset_seconds.toFixed(3)} s = ${(first.asset_objects / first.asset_seconds).toFixed(0)} files/s`],
    ['requests of the install', afterFirst.requests],
    ['connections accepted', afterFirst.connections - before.connections],
    ['most requests in flight', afterFirst.max_in_flight],
    ['peak memory of the installing process', `${(first.peak_rss_kib / 1024).toFixed(1)} MiB`],
    ['second install (all present): requests', `${afterSecond.requests} (manifest, metadata and the client jar, which is always fetched)`],
    ['second install, wall time', `${second.seconds.toFixed(3)} s`],
    ['@xmcl/installer, wall time', `${xmclSeconds.toFixed(3)} s (asset phase ${xmcl.assetSeconds.toFixed(3)} s, ${afterXmcl.requests} requests, ${afterXmcl.connections - afterSecond.connections} connections)`],
    ['@xmcl/installer time / ours', `${(xmclSeconds / first.seconds).toFixed(2)}`],
  ];
  const width = Math.max(...rows.map(([k]) => k.length));
  for (const [k, v] of rows) console.log(`${k.padEnd(width)}  ${v}`);
} finally {
  await world.stop();
  rmSync(scratch, { recursive: true, force: true });
}
