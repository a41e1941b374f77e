// The game's argument vector that our launch builds, checked against an independent
// builder: @xmcl/core's generateArguments, for the vendor's real version documents and a
// Fabric-like and an OptiFine-like loader version, resolved for Windows and for Linux in
// the same data folder. Both vectors are cut into segments (program, JVM options, class
// path, main class, game arguments) and compared segment by segment. Every place where
// the two differ on purpose is one entry of KNOWN_DIFFERENCES, applied by name; each
// entry must change something in at least one case, so none outlives its reason.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { LibraryInfo, Version, generateArguments } from '@xmcl/core';
import { LINUX, WINDOWS } from './install_world.mjs';

const TOOL = process.env.KIVO_LAUNCH_ARGS;
const TESTDATA = process.env.KIVO_TESTDATA;
const PLAYER = { name: 'Steve', uuid: '0123456789abcdef0123456789abcdef', token: 'access-token-1' };
const RESOLUTION = { width: '925', height: '350' };

// id -> [its own document, the ids of the documents it needs laid down with it]
const FABRIC = 'fabric-loader-0.15.0-1.20.1';
const OPTIFINE = '1.20.1-OptiFine_HD_U_I6';
const vendor = (id) => JSON.parse(readFileSync(join(TESTDATA, 'mojang', `${id}.json`), 'utf8'));
const LOADERS = {
  [FABRIC]: {
    id: FABRIC,
    inheritsFrom: '1.20.1',
    type: 'release',
    mainClass: 'net.fabricmc.loader.impl.launch.knot.KnotClient',
    arguments: { game: [], jvm: ['-DFabricMcEmu= net.minecraft.client.main.Main '] },
    libraries: [
      { name: 'net.fabricmc:tiny-mappings-parser:0.3.0+build.17', url: 'https://maven.fabricmc.net/' },
      { name: 'org.ow2.asm:asm:9.6', url: 'https://maven.fabricmc.net/' },
      // Replaces the parent's gson in the parent's place.
      { name: 'com.google.code.gson:gson:2.10.1', url: 'https://maven.fabricmc.net/' },
      { name: 'net.fabricmc:fabric-loader:0.15.0', url: 'https://maven.fabricmc.net/' },
    ],
  },
  [OPTIFINE]: {
    id: OPTIFINE,
    inheritsFrom: '1.20.1',
    type: 'release',
    mainClass: 'net.minecraft.launchwrapper.Launch',
    arguments: { game: ['--tweakClass', 'optifine.OptiFineTweaker'] },
    libraries: [{ name: 'optifine:OptiFine:1.20.1_HD_U_I6' }, { name: 'optifine:launchwrapper-of:2.3' }],
  },
};
const chainOf = (id) => (LOADERS[id] ? [LOADERS[id], vendor(LOADERS[id].inheritsFrom)] : [vendor(id)]);
const isLegacy = (id) => chainOf(id).every((d) => d.arguments === undefined);

// Where our vector and @xmcl's differ on purpose. Each entry: why, and what it does to
// the two segment sets ({ jvm, classpath, game } of ours and of theirs) for one case.
const KNOWN_DIFFERENCES = {
  'xmcl-host-classpath-separator': {
    why: '@xmcl joins the class path with the separator of the system it runs on (":" here) whatever platform it resolves for; ours joins it with the platform\'s (";" for Windows)',
    apply: (ours, theirs, c) => {
      if (c.facts !== 'windows' || theirs.classpath.length !== 1) return false;
      theirs.classpath.splice(0, 1, ...theirs.classpath[0].split(':'));
      return theirs.classpath.length > 1;
    },
  },
  'xmcl-library-directory': {
    why: '@xmcl adds -DlibraryDirectory=<libraries> to every vector that lacks it; the version documents do not ask for it',
    apply: (ours, theirs) => drop(theirs.jvm, (a) => a.startsWith('-DlibraryDirectory=')),
  },
  'xmcl-legacy-jvm-defaults': {
    why: 'for a legacy document (minecraftArguments) @xmcl adds the modern documents\' Windows heap-dump and os.name options and the launcher brand; we add only the natives folder and the class path',
    apply: (ours, theirs, c) =>
      c.legacy &&
      drop(theirs.jvm, (a) => /^-XX:HeapDumpPath=|^-Dos\.(name|version)=|^-Dminecraft\.launcher\.(brand|version)=/.test(a)),
  },
  'arch-rule-without-os-name': {
    why: 'a rule {"os":{"arch":"x86"}} without an OS name applies for us (the arch is read only next to an OS name), so -Xss1M is used; @xmcl drops it',
    apply: (ours) => drop(ours.jvm, (a) => a === '-Xss1M'),
  },
  'natives-by-classifier-name': {
    why: 'libraries named ...:natives-<os> are native jars for us, unpacked into the natives folder and kept off the class path; @xmcl puts them on the class path',
    apply: (ours, theirs) => drop(theirs.classpath, (p) => /natives-(windows|linux|macos|osx)/.test(p)),
  },
  'optifine-own-jar': {
    why: 'an OptiFine version runs on its own jar followed by its parent\'s; @xmcl puts only the root version\'s jar on the class path',
    apply: (ours, theirs, c) => c.id === OPTIFINE && drop(ours.classpath, (p) => p.endsWith(`${OPTIFINE}.jar`)),
  },
  'unknown-placeholders': {
    why: 'a placeholder we do not fill (${clientid}, ${auth_xuid}) becomes empty in modern arguments; @xmcl leaves it as written',
    apply: (ours, theirs) => {
      let changed = false;
      theirs.game.forEach((a, i) => {
        const blank = a.replace(/\$\{[^}]+\}/g, '');
        if (blank !== a) changed = true;
        theirs.game[i] = blank;
      });
      return changed;
    },
  },
};

// Removes the items matching `test`; true when something was removed.
function drop(list, test) {
  const before = list.length;
  const kept = list.filter((x) => !test(x));
  list.splice(0, list.length, ...kept);
  return kept.length !== before;
}

function mavenPath(name) {
  return LibraryInfo.resolve(name).path;
}

// Every library file any document of the chain names, for any system, laid down empty,
// plus the client jars the chain has.
function layDown(data, id) {
  const chain = chainOf(id);
  for (const doc of chain) {
    const file = join(data, 'versions', doc.id, `${doc.id}.json`);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, JSON.stringify(doc, null, 2));
    if (doc.id !== FABRIC) writeFileSync(join(data, 'versions', doc.id, `${doc.id}.jar`), 'jar');
    for (const lib of doc.libraries) {
      const paths = [];
      if (lib.downloads?.artifact?.path) paths.push(lib.downloads.artifact.path);
      for (const c of Object.values(lib.downloads?.classifiers ?? {})) paths.push(c.path);
      if (!lib.downloads) paths.push(mavenPath(lib.name));
      for (const p of paths) {
        mkdirSync(dirname(join(data, 'libraries', p)), { recursive: true });
        writeFileSync(join(data, 'libraries', p), 'lib');
      }
    }
  }
}

function ours(home, id, facts, quickPlay) {
  const args = ['--version', id, '--facts', facts, '--game-dir', join(home, 'game'), '--name', PLAYER.name];
  args.push('--uuid', PLAYER.uuid, '--token', PLAYER.token, '--width', RESOLUTION.width, '--height', RESOLUTION.height);
  if (quickPlay?.server) args.push('--server', quickPlay.server);
  if (quickPlay?.world) args.push('--world', quickPlay.world);
  const r = spawnSync(TOOL, args, { encoding: 'utf8', env: { ...process.env, HOME: home, USERPROFILE: home } });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout).argv;
}

async function theirs(home, id, platform, quickPlay) {
  const data = join(home, '.rezedarozada');
  const version = await Version.parse(data, id, platform);
  const [host, port] = quickPlay?.server ? quickPlay.server.split(':') : [];
  return generateArguments({
    version,
    platform,
    gamePath: join(home, 'game'),
    resourcePath: data,
    javaPath: 'java',
    nativeRoot: join(data, 'versions', id, 'natives'),
    gameProfile: { id: PLAYER.uuid, name: PLAYER.name },
    accessToken: PLAYER.token,
    userType: 'legacy',
    properties: {},
    launcherName: 'kivo launcher',
    launcherBrand: '1.0.1',
    features: { has_custom_resolution: { resolution_width: RESOLUTION.width, resolution_height: RESOLUTION.height } },
    extraJVMArgs: [],
    gameIcon: 'none',
    server: host ? { ip: host, port: port ? Number(port) : undefined } : undefined,
    extraMCArgs: quickPlay?.world ? ['--quickPlaySingleplayer', quickPlay.world] : undefined,
  });
}

// { program, jvm, classpath, main, game } of one vector; the class path is cut at `sep`.
function segments(argv, mainClass, sep) {
  const main = argv.indexOf(mainClass, 1);
  assert.ok(main > 0, `no main class ${mainClass} in ${argv.join(' ')}`);
  const jvm = argv.slice(1, main);
  const cp = jvm.indexOf('-cp');
  const classpath = cp >= 0 ? jvm.splice(cp + 1, 1)[0].split(sep) : [];
  return { program: argv[0], jvm, classpath, main: argv[main], game: argv.slice(main + 1) };
}

const used = new Set();
const scratch = mkdtempSync(join(tmpdir(), 'kivo-launch-xcheck-'));
after(() => {
  rmSync(scratch, { recursive: true, force: true });
});

const CASES = [
  ...['1.7.10', '1.12.2', '1.16.5', '1.20.1', '1.21.4'].map((id) => ({ id })),
  { id: FABRIC },
  { id: OPTIFINE },
  { id: '1.20.1', quickPlay: { server: 'play.example.org:25570' }, label: 'quick play to a server' },
  { id: '1.21.4', quickPlay: { world: 'My World' }, label: 'quick play to a world' },
];

for (const c of CASES) {
  for (const [facts, platform, sep] of [
    ['windows', WINDOWS, ';'],
    ['linux', LINUX, ':'],
  ]) {
    test(`${c.id}${c.label ? ` (${c.label})` : ''} for ${facts}: our vector equals @xmcl's`, async () => {
      const home = mkdtempSync(join(scratch, 'home-'));
      layDown(join(home, '.rezedarozada'), c.id);
      const mainClass = chainOf(c.id)[0].mainClass ?? chainOf(c.id)[1].mainClass;
      const a = segments(ours(home, c.id, facts, c.quickPlay), mainClass, sep);
      const b = segments(await theirs(home, c.id, platform, c.quickPlay), mainClass, sep);
      const context = { id: c.id, facts, legacy: isLegacy(c.id) };
      for (const [name, difference] of Object.entries(KNOWN_DIFFERENCES)) {
        if (difference.apply(a, b, context)) used.add(name);
      }
      assert.equal(a.program, b.program, 'program');
      assert.equal(a.main, b.main, 'main class');
      assert.deepEqual(a.classpath, b.classpath, 'class path');
      assert.ok(a.classpath.length > 0 || c.id === FABRIC, 'class path is not empty');
      assert.deepEqual(a.jvm, b.jvm, 'JVM options');
      assert.deepEqual(a.game, b.game, 'game arguments');
    });
  }
}

test('every known difference still shows somewhere', () => {
  assert.deepEqual(Object.keys(KNOWN_DIFFERENCES).filter((n) => !used.has(n)), []);
});
