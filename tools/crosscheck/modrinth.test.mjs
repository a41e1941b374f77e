// The fake Modrinth of the service tests checked by an independent client: @xmcl/modrinth
// talks to kivo-fakemodrinth as it talks to the real service (search with facets, project,
// version lists with their filters, game-version tags, the files themselves), the
// launcher's commands get from it what that client gets, and the fixtures and the replies
// type-check against the package's own type definitions (tsc --strict).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ModerinthApiError, ModrinthV2Client } from '@xmcl/modrinth';

import { startLineFake, requiredEnv } from './line_fake.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

let fake;
let client;
let scratch;
before(async () => {
  const started = await startLineFake(requiredEnv('KIVO_FAKEMODRINTH'));
  fake = {
    api: started.hello.api,
    // Resolves once the fake serves the other bytes.
    tamper: (file) => started.ask(`tamper ${file}`),
    stop: started.stop,
  };
  client = new ModrinthV2Client({ baseUrl: fake.api, headers: { 'user-agent': 'kivo-crosscheck' } });
  scratch = mkdtempSync(join(tmpdir(), 'kivo-modrinth-xcheck-'));
});
after(async () => {
  await fake?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The launcher's commands through the test host, in a home of their own.
function host(calls) {
  const home = mkdtempSync(join(scratch, 'home-'));
  const services = join(home, 'services.json');
  writeFileSync(services, JSON.stringify({ MODRINTH_API: fake.api }));
  const input = calls.map((c, i) => JSON.stringify({ id: i, cmd: c.cmd, args: c.args ?? {} })).join('\n') + '\n';
  const r = spawnSync(requiredEnv('KIVO_TESTHOST'), ['--stdio', '--services', services], {
    input,
    encoding: 'utf8',
    env: { ...process.env, HOME: home, USERPROFILE: home },
  });
  assert.equal(r.status, 0, r.stderr);
  const replies = [];
  for (const line of r.stdout.trim().split('\n')) {
    const reply = JSON.parse(line);
    if (typeof reply.id === 'number') replies[reply.id] = reply;
  }
  return { home, replies };
}

const sha1 = (bytes) => createHash('sha1').update(bytes).digest('hex');
const facets = (...groups) => JSON.stringify(groups.map((g) => [g]));

test('search: the facets, the query, the order and the paging work as the client uses them', async () => {
  const mods = await client.searchProjects({
    query: '',
    facets: facets('project_type:mod', 'versions:1.20.1', 'categories:fabric'),
    limit: 25,
  });
  assert.deepEqual(
    mods.hits.map((h) => h.slug),
    ['sodium', 'lithium'],
  );
  assert.equal(mods.total_hits, 2);
  assert.equal(mods.limit, 25);
  assert.equal(mods.offset, 0);

  const either = await client.searchProjects({ facets: JSON.stringify([['project_type:shader', 'project_type:resourcepack']]) });
  assert.deepEqual(either.hits.map((h) => h.slug).sort(), ['complementary-reimagined', 'faithful-32x']);

  // Without a query the client sorts by downloads.
  const all = await client.searchProjects({});
  const downloads = all.hits.map((h) => h.downloads);
  assert.deepEqual(downloads, [...downloads].sort((a, b) => b - a));
  const second = await client.searchProjects({ offset: 1, limit: 2, index: 'downloads' });
  assert.deepEqual(
    second.hits.map((h) => h.slug),
    all.hits.slice(1, 3).map((h) => h.slug),
  );

  const text = await client.searchProjects({ query: 'Rendering Engine' });
  assert.deepEqual(
    text.hits.map((h) => h.project_id),
    ['AANobbMI'],
  );

  await assert.rejects(
    client.searchProjects({ facets: '["project_type:mod"]' }),
    (e) => e instanceof ModerinthApiError && e.status === 400 && JSON.parse(e.body).error === 'invalid_input',
  );
});

test('projects and their versions: by id or slug, filtered by loader and game version, with files to fetch', async () => {
  const byId = await client.getProject('LNytGWDc');
  const bySlug = await client.getProject('create');
  assert.deepEqual(byId, bySlug);
  assert.equal(byId.project_type, 'mod');
  assert.deepEqual(byId.loaders, ['forge', 'neoforge']);

  const all = await client.getProjectVersions('create');
  assert.deepEqual(byId.versions, all.map((v) => v.id));
  const forge = await client.getProjectVersions('create', { loaders: ['forge'], gameVersions: ['1.20.1'] });
  assert.deepEqual(
    forge.map((v) => v.version_number),
    ['0.5.1.f'],
  );
  assert.deepEqual(await client.getProjectVersions('create', { gameVersions: ['1.12.2'] }), []);
  const featured = await client.getProjectVersions('sodium', { featured: true });
  assert.equal(featured.length, 2);

  for (const version of await client.getProjectVersions('sodium')) {
    for (const file of version.files) {
      const reply = await fetch(file.url);
      assert.equal(reply.status, 200, file.url);
      const bytes = Buffer.from(await reply.arrayBuffer());
      assert.equal(bytes.length, file.size, file.filename);
      assert.equal(sha1(bytes), file.hashes.sha1, file.filename);
      assert.equal(createHash('sha512').update(bytes).digest('hex'), file.hashes.sha512, file.filename);
    }
  }

  await assert.rejects(client.getProject('nothere'), (e) => e instanceof ModerinthApiError && e.status === 404);
  await assert.rejects(
    client.getProjectVersions('nothere'),
    (e) => e instanceof ModerinthApiError && e.status === 404,
  );
});

test('the launcher finds, picks and verifies what the client finds and picks', async () => {
  const searched = await client.searchProjects({
    query: '',
    facets: facets('project_type:mod', 'versions:1.20.1', 'categories:fabric'),
    index: 'relevance',
    limit: 25,
  });
  const tags = await client.getGameVersionTags();
  const cases = [
    { project: 'create', type: 'mod', version: '1.20.1', loader: 'forge', folder: 'mods' },
    { project: 'sodium', type: 'mod', version: '1.20.4', loader: 'fabric', folder: 'mods' },
    { project: 'faithful-32x', type: 'resourcepack', version: '1.20.1', loader: '', folder: 'resourcepacks' },
    { project: 'complementary-reimagined', type: 'shader', version: '1.20.1', loader: '', folder: 'shaderpacks' },
  ];
  const { home, replies } = host([
    { cmd: 'modrinth_search', args: { query: '', projectType: 'mod', version: '1.20.1', loader: 'fabric' } },
    { cmd: 'get_modrinth_versions' },
    ...cases.map((c) => ({
      cmd: 'modrinth_install',
      args: { projectId: c.project, version: c.version, loader: c.loader, instanceId: 'xcheck' },
    })),
  ]);

  assert.equal(replies[0].ok, true, replies[0].error);
  assert.deepEqual(
    replies[0].value.map((h) => h.projectId),
    searched.hits.map((h) => h.project_id),
  );
  assert.deepEqual(
    replies[0].value.map((h) => h.title),
    searched.hits.map((h) => h.title),
  );
  assert.equal(replies[1].ok, true, replies[1].error);
  assert.deepEqual([...replies[1].value].sort(), tags.map((t) => t.version).sort());

  for (const [i, c] of cases.entries()) {
    const reply = replies[2 + i];
    assert.equal(reply.ok, true, `${c.project}: ${reply.error}`);
    const versions = await client.getProjectVersions(c.project, {
      gameVersions: [c.version],
      ...(c.type === 'mod' ? { loaders: [c.loader] } : {}),
    });
    const file = versions[0].files.find((f) => f.primary) ?? versions[0].files[0];
    assert.equal(reply.value, file.filename, c.project);
    const saved = readFileSync(join(home, '.rezedarozada', 'instances', 'xcheck', '.minecraft', c.folder, file.filename));
    assert.equal(sha1(saved), file.hashes.sha1, c.project);
  }
});

test('a file served against its published digest is refused by the launcher', async () => {
  const [version] = await client.getProjectVersions('lithium');
  const first = version.files[0];
  assert.deepEqual(await fake.tamper(first.filename), { tampered: first.filename });
  const reply = await fetch(first.url);
  assert.notEqual(sha1(Buffer.from(await reply.arrayBuffer())), first.hashes.sha1);
  const { home, replies } = host([
    { cmd: 'modrinth_install', args: { projectId: 'lithium', version: '1.20.1', loader: 'fabric', instanceId: 'x' } },
  ]);
  assert.equal(replies[0].ok, false);
  assert.match(replies[0].error, new RegExp(first.filename.replace(/[.]/g, '\\.')));
  assert.deepEqual(spawnSync('find', [join(home, '.rezedarozada', 'instances'), '-type', 'f']).stdout.toString(), '');
});

// Types as the package declares them, with the members the real service sends beyond them
// allowed (Open), and the search hit as the service sends it: Modrinth's API reference has
// no page_url, author_url or host in a hit, and its featured_gallery may be null.
const TYPE_PRELUDE = `
import type { GameVersion, Project, ProjectVersion, SearchResult, SearchResultHit } from '@xmcl/modrinth';
type Open<T> = T extends (infer E)[]
  ? Open<E>[]
  : T extends object
    ? { [K in keyof T]: Open<T[K]> } & { [key: string]: unknown }
    : T;
type ServedHit = Omit<SearchResultHit, 'page_url' | 'author_url' | 'host' | 'featured_gallery'> & {
  featured_gallery: string | null;
};
type ServedSearch = Omit<SearchResult, 'hits'> & { hits: ServedHit[] };
`;

function typeCheck(name, declarations) {
  const dir = mkdtempSync(join(scratch, `${name}-`));
  const checks = declarations.map(([value, type], i) => `export const v${i}: unknown = (${JSON.stringify(value)}) satisfies ${type};`);
  writeFileSync(join(dir, 'check.ts'), TYPE_PRELUDE + checks.join('\n') + '\n');
  writeFileSync(
    join(dir, 'tsconfig.json'),
    JSON.stringify({
      compilerOptions: {
        strict: true,
        noEmit: true,
        target: 'es2022',
        module: 'nodenext',
        moduleResolution: 'nodenext',
        skipLibCheck: true,
        types: [],
        baseUrl: here,
        paths: { '@xmcl/modrinth': ['node_modules/@xmcl/modrinth'] },
      },
      files: ['check.ts'],
    }),
  );
  const tsc = require.resolve('typescript/bin/tsc');
  const r = spawnSync(process.execPath, [tsc, '-p', join(dir, 'tsconfig.json')], { encoding: 'utf8' });
  assert.equal(r.status, 0, `${name} does not type-check against @xmcl/modrinth:\n${r.stdout}${r.stderr}`);
}

const fixture = (name) => JSON.parse(readFileSync(join(requiredEnv('KIVO_MODRINTH_FIXTURES'), name), 'utf8'));

test("the fixtures type-check against @xmcl/modrinth's definitions", () => {
  typeCheck('fixtures', [
    [fixture('projects.json'), 'Open<Project>[]'],
    [fixture('versions.json'), 'Open<ProjectVersion>[]'],
    [fixture('search_index.json'), 'Open<ServedHit>[]'],
    [fixture('game_versions.json'), 'Open<GameVersion>[]'],
  ]);
});

test("the fake's replies type-check against @xmcl/modrinth's definitions", async () => {
  typeCheck('replies', [
    [await client.searchProjects({ query: '', limit: 100 }), 'Open<ServedSearch>'],
    [await client.getProject('sodium'), 'Open<Project>'],
    [await client.getProjectVersions('create'), 'Open<ProjectVersion>[]'],
    [await client.getGameVersionTags(), 'Open<GameVersion>[]'],
  ]);
  // A check that would pass anything is no check: a fixture without a required member fails.
  const broken = fixture('projects.json').map(({ title, ...rest }) => rest);
  assert.throws(() => typeCheck('broken', [[broken, 'Open<Project>[]']]), /title/);
});
