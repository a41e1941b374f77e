// The loader install benchmark: the fake vendor world (3,500 asset objects) over
// loopback. The plain game version is installed by the launcher's code with Windows
// facts; then Fabric (and, for comparison, OptiFine) on top of it, then Fabric once more
// with everything present. Each row gives requests, body bytes and wall time, the plain
// install's first. Prints figures, asserts nothing.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { installOurs, serveWorld } from './install_world.mjs';

const version = process.argv[2] ?? '1.20.1';
const world = await serveWorld();
const scratch = mkdtempSync(join(tmpdir(), 'kivo-loader-bench-'));

async function measured(label, options) {
  world.reset();
  const report = installOurs(world.base, home, { facts: 'windows', version, ...options });
  if (!report.ok) throw new Error(`${label}: ${report.error}`);
  const stats = await world.stats();
  return { label, id: report.id, seconds: report.seconds, requests: stats.requests, bytes: stats.bytes, peak: report.peak_rss_kib };
}

const home = join(scratch, 'ours');
try {
  const rows = [
    await measured(`plain ${version}`, {}),
    await measured(`Fabric on the installed ${version}`, { loader: 'fabric' }),
    await measured('Fabric again (installed)', { loader: 'fabric' }),
    await measured(`OptiFine on the installed ${version}`, { loader: 'optifine' }),
  ];
  const table = [['install', 'version id', 'requests', 'bytes', 'wall time', 'peak memory']].concat(
    rows.map((r) => [
      r.label,
      r.id,
      String(r.requests),
      r.bytes.toLocaleString('en-US'),
      `${r.seconds.toFixed(3)} s`,
      `${(r.peak / 1024).toFixed(1)} MiB`,
    ]),
  );
  const widths = table[0].map((_, i) => Math.max(...table.map((row) => row[i].length)));
  for (const row of table) console.log(row.map((cell, i) => (i >= 2 ? cell.padStart(widths[i]) : cell.padEnd(widths[i]))).join('  '));
  const [plain, fabric] = rows;
  console.log(`Fabric on top costs ${((fabric.seconds / plain.seconds) * 100).toFixed(1)}% of the plain install's time, ` +
    `${fabric.requests} of its ${plain.requests} requests`);
} finally {
  await world.stop();
  rmSync(scratch, { recursive: true, force: true });
}
