// The loader versions our installers write, checked by an independent reader:
// @xmcl/core resolves the Fabric, legacy Forge and OptiFine versions we install from the
// fake world (with Windows facts) through their inheritance, and its diagnose functions
// find nothing missing or corrupt in what the version needs. Where @xmcl reads a version
// differently from our launch on purpose, the reason is written next to the check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MinecraftFolder, Version, diagnoseJar, diagnoseLibraries } from '@xmcl/core';
import { WINDOWS, installOurs, serveWorld } from './install_world.mjs';

// What each loader install must resolve to. `ownLibraries` are the Maven names the
// loader's own document adds on top of its parent's.
const CASES = [
  {
    loader: 'fabric',
    version: '1.20.1',
    id: 'fabric-loader-0.15.0-1.20.1',
    inheritances: ['fabric-loader-0.15.0-1.20.1', '1.20.1'],
    mainClass: 'net.fabricmc.loader.impl.launch.knot.KnotClient',
    ownLibraries: [
      'net.fabricmc:sponge-mixin:0.12.5+mixin.0.8.5',
      'net.fabricmc:intermediary:1.20.1',
      'net.fabricmc:fabric-loader:0.15.0',
    ],
  },
  {
    // The installer's document keeps its own "id" while its folder is named after the
    // Maven version: @xmcl walks the chain by folder names and reports the document's
    // id as the resolved id, so its inheritances start with that id, not the folder's.
    // The plain game is not installed by Forge; the launch installs it (as here, first).
    loader: 'forge',
    version: '1.7.10',
    id: 'forge-1.7.10-10.13.4.1614-1.7.10',
    documentId: '1.7.10-Forge10.13.4.1614-1.7.10',
    inheritances: ['1.7.10-Forge10.13.4.1614-1.7.10', '1.7.10'],
    mainClass: 'net.minecraft.launchwrapper.Launch',
    installGameFirst: true,
    ownLibraries: [
      'net.minecraftforge:forge:1.7.10-10.13.4.1614-1.7.10',
      'net.minecraft:launchwrapper:1.12',
      'org.scala-lang:scala-library:2.11.1',
      'com.google.guava:guava:17.0',
    ],
  },
  {
    // @xmcl checks the client jar of the chain's root (the game's); the OptiFine jar
    // is the OptiFine version's own <id>.jar, which our launch puts on the class path
    // for an id holding "-OptiFine_". Its presence is checked here directly.
    loader: 'optifine',
    version: '1.20.1',
    id: '1.20.1-OptiFine_HD_U_I6',
    inheritances: ['1.20.1-OptiFine_HD_U_I6', '1.20.1'],
    mainClass: 'net.minecraft.launchwrapper.Launch',
    ownJar: true,
    ownLibraries: ['net.minecraft:launchwrapper:1.12'],
  },
  {
    loader: 'optifine',
    version: '1.12.2',
    id: '1.12.2-OptiFine_HD_U_G5',
    inheritances: ['1.12.2-OptiFine_HD_U_G5', '1.12.2'],
    mainClass: 'net.minecraft.launchwrapper.Launch',
    ownJar: true,
    ownLibraries: ['net.minecraft:launchwrapper:1.12'],
    tweakInArgumentText: true,
  },
];

// @xmcl/core compares a library file's SHA-1 with the record's even when the record
// carries none (the launch wrapper of an OptiFine version, written without a digest as
// the install specifies), and then calls the file corrupted. Such a file is checked for
// presence instead: diagnose found it, so it is there; every other issue stands.
function libraryIssues(issues) {
  return issues.filter((i) => !(i.type === 'corrupted' && i.library?.download?.sha1 === undefined));
}

let world;
let scratch;
before(async () => {
  world = await serveWorld(['--objects', '200']);
  scratch = mkdtempSync(join(tmpdir(), 'kivo-loaders-xcheck-'));
});
after(async () => {
  await world?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

for (const c of CASES) {
  test(`${c.loader} for ${c.version}: @xmcl resolves ${c.id} and finds nothing missing`, async () => {
    const home = join(scratch, `${c.loader}-${c.version}`);
    if (c.installGameFirst) {
      const game = installOurs(world.base, home, { version: c.version });
      assert.equal(game.ok, true, game.error);
    }
    const report = installOurs(world.base, home, { version: c.version, loader: c.loader });
    assert.equal(report.ok, true, report.error);
    assert.equal(report.id, c.id);
    const folder = MinecraftFolder.from(report.data);

    const ours = JSON.parse(readFileSync(folder.getVersionJson(c.id), 'utf8'));
    assert.equal(ours.id, c.documentId ?? c.id);
    const resolved = await Version.parse(folder, c.id, WINDOWS);
    assert.equal(resolved.id, c.documentId ?? c.id);
    assert.deepEqual(resolved.inheritances, c.inheritances);
    assert.equal(resolved.minecraftVersion, c.version);
    assert.equal(resolved.mainClass, c.mainClass);
    const names = resolved.libraries.map((l) => l.name);
    for (const name of c.ownLibraries) assert.ok(names.includes(name), `${name} resolved`);
    const parent = await Version.parse(folder, c.version, WINDOWS);
    assert.ok(resolved.libraries.length >= parent.libraries.length, 'the parent\'s libraries are inherited');

    assert.equal(await diagnoseJar(resolved, folder), undefined, 'the game\'s client jar');
    assert.deepEqual(libraryIssues(await diagnoseLibraries(resolved, folder)), [], 'libraries of the whole chain');
    if (c.ownJar) {
      assert.ok(readFileSync(folder.getVersionJar(c.id)).length > 0, 'the OptiFine jar');
      const tweak = resolved.arguments.game.join(' ');
      assert.match(tweak, /--tweakClass optifine\.OptiFineTweaker/);
      assert.equal(typeof ours.minecraftArguments === 'string', !!c.tweakInArgumentText);
    }
  });
}
