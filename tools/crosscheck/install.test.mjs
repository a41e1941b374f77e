// The launcher's vanilla install (with Windows facts) checked by an independent
// implementation: @xmcl/core's diagnose functions find nothing missing or corrupt in
// the data folder we filled, and @xmcl/installer itself, installing the same versions from
// the same fake world for Windows, lays down the same libraries and asset objects.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MinecraftFolder, Version, diagnoseAssetIndex, diagnoseAssets, diagnoseJar, diagnoseLibraries } from '@xmcl/core';
import { WINDOWS, filesBelow, installOurs, installXmcl, serveWorld } from './install_world.mjs';

// Where our rules and @xmcl's differ on purpose, by library path. None for this world:
// every difference found here is a fault of one side until it is listed with its reason.
const KNOWN_LIBRARY_DIFFERENCES = {
  ours: [],
  xmcl: [],
};

let world;
let scratch;
before(async () => {
  world = await serveWorld();
  scratch = mkdtempSync(join(tmpdir(), 'kivo-install-xcheck-'));
});
after(async () => {
  await world?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

for (const version of ['1.20.1', '1.12.2']) {
  test(`${version}: our Windows install passes @xmcl's diagnosis and matches its file set`, async () => {
    const home = join(scratch, `ours-${version}`);
    const report = installOurs(world.base, home, { facts: 'windows', version });
    assert.equal(report.ok, true, report.error);
    const ours = MinecraftFolder.from(report.data);

    // @xmcl/core's diagnose() resolves for the host system; the same checks are run one
    // by one here on the version resolved for Windows.
    const resolved = await Version.parse(ours, version, WINDOWS);
    assert.equal(await diagnoseJar(resolved, ours), undefined, 'client jar');
    assert.equal(await diagnoseAssetIndex(resolved, ours), undefined, 'asset index');
    assert.deepEqual(await diagnoseLibraries(resolved, ours), [], 'libraries');
    const index = JSON.parse(readFileSync(ours.getAssetsIndex(resolved.assets), 'utf8'));
    assert.ok(Object.keys(index.objects).length > 0);
    const assetIssues = await diagnoseAssets(index.objects, ours);
    assert.deepEqual(assetIssues.slice(0, 5), [], `${assetIssues.length} asset objects missing or corrupt`);

    const theirsRoot = join(scratch, `xmcl-${version}`);
    await installXmcl(world.services, theirsRoot, version, WINDOWS);
    const ourLibraries = filesBelow(join(report.data, 'libraries'));
    const theirLibraries = filesBelow(join(theirsRoot, 'libraries'));
    const onlyOurs = ourLibraries.filter((p) => !theirLibraries.includes(p));
    const onlyTheirs = theirLibraries.filter((p) => !ourLibraries.includes(p));
    assert.deepEqual(onlyOurs, KNOWN_LIBRARY_DIFFERENCES.ours, 'libraries only we install');
    assert.deepEqual(onlyTheirs, KNOWN_LIBRARY_DIFFERENCES.xmcl, 'libraries only @xmcl installs');
    assert.ok(ourLibraries.length > 0);

    assert.deepEqual(filesBelow(join(report.data, 'assets', 'objects')), filesBelow(join(theirsRoot, 'assets', 'objects')));
    // @xmcl also keeps a copy of the index under its digest; the index by id must match.
    const indexFile = `${resolved.assets}.json`;
    assert.deepEqual(filesBelow(join(report.data, 'assets', 'indexes')), [indexFile]);
    assert.deepEqual(
      readFileSync(join(report.data, 'assets', 'indexes', indexFile)),
      readFileSync(join(theirsRoot, 'assets', 'indexes', indexFile)),
    );
  });
}
