// The install benchmark (bench/install_bench.sh runs it, inside a network namespace with
// only loopback up where the machine allows one). One version of the fake vendor world,
// served by the lean server with idle connections kept 30 s, is installed by
//   ours             kivo-fakeworld install: the launcher's code, Windows facts;
//   @xmcl/installer  in a node process of its own, every download on one connection pool;
//   curl             --parallel --parallel-max 8 fetching the same files into a folder,
//                    nothing checked: the transfer floor;
// then SHA-1 of every fetched byte on all of this machine's processors: the floor of a
// checked install is the curl transfer plus that. Prints figures, asserts nothing.
//
//   node install_bench.mjs [--world toy|realistic] [version]
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { installOurs, serveWorld } from './install_world.mjs';

const args = process.argv.slice(2);
const worldAt = args.indexOf('--world');
const worldName = worldAt >= 0 ? args.splice(worldAt, 2)[1] : 'realistic';
const version = args[0] ?? '1.20.1';
const here = dirname(fileURLToPath(import.meta.url));

// Runs a command; its wall time and peak memory as the operating system counts them.
function measured(argv) {
  const probe = [
    'import json, resource, subprocess, sys, time',
    't = time.monotonic()',
    'r = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE)',
    'print(json.dumps({"status": r.returncode, "seconds": time.monotonic() - t,',
    '  "peak_rss_kib": resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, "stdout": r.stdout.decode()}))',
  ].join('\n');
  const r = spawnSync('python3', ['-c', probe, ...argv], { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`measuring ${argv[0]} failed: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// The files a Windows install of the version fetches, by URL: the manifest, the metadata,
// the client jar, the asset index and its objects (one per hash), the libraries.
async function installFiles(services) {
  const get = async (url) => (await fetch(url)).json();
  const manifestUrl = services.VERSION_MANIFEST_URL;
  const entry = (await get(manifestUrl)).versions.find((v) => v.id === version);
  const doc = await get(entry.url);
  const index = await get(doc.assetIndex.url);
  const urls = new Set([manifestUrl, entry.url, doc.downloads.client.url, doc.assetIndex.url]);
  for (const { hash } of Object.values(index.objects)) urls.add(`${services.VENDOR_ASSETS_URL}/${hash.slice(0, 2)}/${hash}`);
  const windows = (rules) =>
    !rules ||
    rules.reduce((allowed, r) => {
      const applies = (!r.os?.name || r.os.name === 'windows') && (!r.os?.arch || r.os.arch !== 'x86');
      return applies ? r.action === 'allow' : allowed;
    }, false);
  for (const lib of doc.libraries) {
    if (lib.downloads?.artifact?.url && windows(lib.rules)) urls.add(lib.downloads.artifact.url);
  }
  return [...urls];
}

const world = await serveWorld(['--world', worldName, '--keep-alive', '30']);
const scratch = mkdtempSync(join(tmpdir(), 'kivo-install-bench-'));
try {
  const rows = [];
  const row = async (label, seconds, peakKib, before) => {
    const after = await world.stats();
    rows.push({ label, seconds, peakKib, requests: after.requests, connections: after.connections - before.connections, bytes: after.bytes });
    world.reset();
    return after;
  };

  world.reset();
  let before = await world.stats();
  const home = join(scratch, 'ours');
  const ours = installOurs(world.base, home, { facts: 'windows', version });
  if (!ours.ok) throw new Error(ours.error);
  before = await row('ours', ours.seconds, ours.peak_rss_kib, before);
  const again = installOurs(world.base, home, { facts: 'windows', version });
  before = await row('ours, all present', again.seconds, again.peak_rss_kib, before);

  const xmcl = measured(['node', join(here, 'xmcl_install.mjs'), JSON.stringify(world.services), join(scratch, 'xmcl'), version]);
  if (xmcl.status !== 0) throw new Error('@xmcl/installer failed');
  const xmclReport = JSON.parse(xmcl.stdout.trim().split('\n').pop());
  before = await row('@xmcl/installer, one pool', xmclReport.seconds, xmcl.peak_rss_kib, before);

  const urls = await installFiles(world.services);
  world.reset();
  before = await world.stats();
  const floorDir = join(scratch, 'curl');
  mkdirSync(floorDir);
  const config = urls.map((u, i) => `url = "${u}"\noutput = "${join(floorDir, String(i))}"\n`).join('');
  writeFileSync(join(scratch, 'curl.cfg'), config);
  const curl = measured(['curl', '--parallel', '--parallel-max', '8', '--silent', '--fail', '--config', join(scratch, 'curl.cfg')]);
  if (curl.status !== 0) throw new Error(`curl failed with ${curl.status}`);
  before = await row('curl --parallel-max 8 (transfer only)', curl.seconds, curl.peak_rss_kib, before);
  const cores = availableParallelism();
  const sha = measured(['sh', '-c', `find '${floorDir}' -type f -print0 | xargs -0 -P ${cores} -n 64 sha1sum > /dev/null`]);
  const floor = curl.seconds + sha.seconds;

  console.log(`world: ${worldName}, version ${version}, ${urls.length} files`);
  const table = [['', 'time', 'requests', 'connections', 'body MB', 'peak MiB']];
  for (const r of rows) {
    table.push([r.label, `${r.seconds.toFixed(3)} s`, r.requests, r.connections, (r.bytes / 1e6).toFixed(1), (r.peakKib / 1024).toFixed(1)]);
  }
  table.push([`SHA-1 of the fetched bytes, ${cores} processors`, `${sha.seconds.toFixed(3)} s`, '', '', '', '']);
  table.push(['floor: curl transfer + SHA-1', `${floor.toFixed(3)} s`, '', '', '', '']);
  const widths = table[0].map((_, c) => Math.max(...table.map((r) => String(r[c]).length)));
  for (const r of table) console.log(r.map((v, c) => (c === 0 ? String(v).padEnd(widths[c]) : String(v).padStart(widths[c]))).join('  '));
  console.log(`@xmcl/installer time / ours: ${(xmclReport.seconds / ours.seconds).toFixed(2)} (goal at least 10)`);
  console.log(`ours / floor: ${(ours.seconds / floor).toFixed(2)} (goal at most 2); ours / curl transfer alone: ${(ours.seconds / curl.seconds).toFixed(2)}`);
} finally {
  await world.stop();
  rmSync(scratch, { recursive: true, force: true });
}
