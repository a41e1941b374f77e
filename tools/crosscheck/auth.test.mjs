// The sign-in fakes checked by independent clients, and our requests compared with theirs.
// msmc (the Microsoft chain: code exchange, Xbox Live, XSTS, login_with_xbox, profile, and
// the refresh) and @xmcl/user (Yggdrasil, which ely.by speaks) complete against
// kivo-fakeaccounts, the fakes of the account tests; then our own sign-ins run against the
// same fakes, and every request body is compared member by member with theirs. Where we
// send something else on purpose, the difference is named below with its reason, checked
// to be exactly that, and printed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { YggdrasilClient } from '@xmcl/user';

import { startLineFake, requiredEnv } from './line_fake.mjs';

const require = createRequire(import.meta.url);

let fake;
before(async () => {
  const started = await startLineFake(requiredEnv('KIVO_FAKEACCOUNTS'));
  fake = { ...started.hello, ask: started.ask, stop: started.stop };
});
after(async () => {
  await fake?.stop();
});

// msmc's CommonJS build fetches through require('node-fetch') with the real services'
// addresses written in: it gets a node-fetch that sends those addresses to the fake (the
// paths are the real ones) and refuses any other, so nothing leaves the machine.
const REAL_ORIGINS = [
  'https://login.live.com',
  'https://user.auth.xboxlive.com',
  'https://xsts.auth.xboxlive.com',
  'https://api.minecraftservices.com',
];
function onFake(url) {
  const origin = REAL_ORIGINS.find((o) => url.startsWith(`${o}/`));
  if (!origin) throw new Error(`msmc asked for ${url}, which the fakes do not serve`);
  return fake.base + url.slice(origin.length);
}
const nodeFetchPath = require.resolve('node-fetch');
const nodeFetch = require('node-fetch');
const redirected = (url, init) => nodeFetch(onFake(String(url)), init);
redirected.default = redirected;
Object.defineProperty(redirected, '__esModule', { value: true });
require.cache[nodeFetchPath].exports = redirected;
const { Auth } = require('msmc');

// The requests of one client: path -> list of bodies, JSON parsed or form fields.
function byPath(requests) {
  const out = {};
  for (const r of requests) {
    let body = r.body;
    if (r.path === '/oauth20_token.srf') body = [...new URLSearchParams(r.body)];
    else if (r.body) body = JSON.parse(r.body);
    (out[r.path] ??= []).push({ method: r.method, body });
  }
  return out;
}
const fieldNames = (fields) => fields.map(([k]) => k);
const field = (fields, name) => fields.find(([k]) => k === name)?.[1];
// A copy of `value` with every text in `secrets` replaced by its name.
function masked(value, secrets) {
  let text = JSON.stringify(value);
  for (const [name, secret] of Object.entries(secrets)) text = text.split(JSON.stringify(secret).slice(1, -1)).join(`<${name}>`);
  return JSON.parse(text);
}

// Where we send something else than the independent clients, on purpose.
const DIFFERENCES = {
  'rps-ticket-prefix':
    'Xbox Live user authentication: msmc sends RpsTicket "d=" followed by the access token; we send the token as it is (the service takes both, the fake too)',
  'code-exchange-pkce-scope':
    'the code exchange: we add code_verifier (the browser step uses PKCE with S256; msmc sends no challenge) and the scope; msmc sends client_id, code, grant_type and redirect_uri only, and so do we',
  'refresh-scope': 'the refresh grant: we add the scope to grant_type, client_id and refresh_token',
  'user-type':
    'the user type the game is started with: msmc names a Microsoft account "msa"; our launch passes "legacy" for every account',
  'ely-client-token':
    'ely.by authenticate: @xmcl/user sends its clientToken and requestUser false by default; we send no clientToken and ask for the user (requestUser true)',
};
const seen = new Set();
function differs(name, t) {
  assert.ok(DIFFERENCES[name], name);
  seen.add(name);
  t.diagnostic(`differs on purpose: ${DIFFERENCES[name]}`);
}

let theirs;
let ours;
let msmcAccount;
let oursAccount;

test('msmc signs in through our fakes: the browser page, the code, Xbox Live, XSTS, the game services, the refresh', async () => {
  const auth = new Auth({ client_id: fake.client_id, redirect: fake.redirect_uri, prompt: 'select_account' });
  // The user's browser: the authorisation page redirects to the registered address.
  const page = await fetch(onFake(auth.createLink()), { redirect: 'manual' });
  assert.equal(page.status, 302, await page.text());
  const back = new URL(page.headers.get('location'));
  assert.equal(back.origin, fake.redirect_uri);
  const code = back.searchParams.get('code');
  assert.ok(code);

  const xbox = await auth.login(code);
  const mc = await xbox.getMinecraft();
  assert.equal(mc.profile.name, 'Steve');
  assert.equal(mc.profile.id, '0123456789abcdef0123456789abcdef');
  assert.equal(mc.xuid, '2535428510983743'); // read from the game token, a JWT as the real one
  assert.equal(mc.isDemo(), undefined);
  const refreshed = await xbox.refresh(true);
  const again = await refreshed.getMinecraft();
  assert.equal(again.profile.name, 'Steve');
  msmcAccount = { name: mc.profile.name, id: mc.profile.id, type: mc.mclc().meta.type };
  theirs = byPath((await fake.ask('requests')).requests);
  assert.equal(theirs['/oauth20_token.srf'].length, 2);
});

test('our Microsoft sign-in and refresh complete against the same fakes', async () => {
  const answer = await fake.ask('ours microsoft');
  assert.equal(answer.ok, true, answer.error);
  oursAccount = answer.account;
  assert.equal(oursAccount.type, 'microsoft');
  ours = byPath((await fake.ask('requests')).requests);
  assert.equal(ours['/oauth20_token.srf'].length, 2);
  assert.equal(ours['/oauth20_authorize.srf'].length, 1); // the browser's visit
});

test('the Microsoft requests: what we send equals what msmc sends, but for the named differences', (t) => {
  assert.ok(theirs && ours, 'both sign-ins ran');
  assert.equal(oursAccount.username, msmcAccount.name);
  assert.equal(oursAccount.uuid, msmcAccount.id);

  // The code exchange and the refresh grant.
  const [theirCode, theirRefresh] = theirs['/oauth20_token.srf'].map((r) => r.body);
  const [ourCode, ourRefresh] = ours['/oauth20_token.srf'].map((r) => r.body);
  assert.deepEqual(fieldNames(theirCode).sort(), ['client_id', 'code', 'grant_type', 'redirect_uri']);
  assert.deepEqual(fieldNames(ourCode).sort(), ['client_id', 'code', 'code_verifier', 'grant_type', 'redirect_uri', 'scope']);
  for (const name of ['client_id', 'grant_type', 'redirect_uri']) assert.equal(field(ourCode, name), field(theirCode, name), name);
  assert.match(field(ourCode, 'code_verifier'), /^[A-Za-z0-9_-]{43}$/);
  assert.equal(field(ourCode, 'scope'), 'XboxLive.signin offline_access');
  differs('code-exchange-pkce-scope', t);

  assert.deepEqual(fieldNames(theirRefresh).sort(), ['client_id', 'grant_type', 'refresh_token']);
  assert.deepEqual(fieldNames(ourRefresh).sort(), ['client_id', 'grant_type', 'refresh_token', 'scope']);
  for (const name of ['client_id', 'grant_type']) assert.equal(field(ourRefresh, name), field(theirRefresh, name), name);
  assert.equal(field(ourRefresh, 'scope'), 'XboxLive.signin offline_access');
  differs('refresh-scope', t);

  // Xbox Live user authentication: equal but for the ticket's prefix. Both clients ran it
  // once after the code and once after the refresh.
  const theirXbl = theirs['/user/authenticate'].map((r) => r.body);
  const ourXbl = ours['/user/authenticate'].map((r) => r.body);
  assert.equal(ourXbl.length, 2);
  for (const [i, body] of ourXbl.entries()) {
    const ticket = body.Properties.RpsTicket;
    assert.equal(theirXbl[i].Properties.RpsTicket.slice(0, 2), 'd=');
    assert.doesNotMatch(ticket, /^[dt]=/);
    const bare = (b) => ({ ...b, Properties: { ...b.Properties, RpsTicket: '<ticket>' } });
    assert.deepEqual(bare(body), bare(theirXbl[i]));
  }
  differs('rps-ticket-prefix', t);

  // XSTS and login_with_xbox: equal once the tokens (each client's own) are masked.
  for (const [path, mask] of [
    ['/xsts/authorize', (b) => ({ ...b, Properties: { ...b.Properties, UserTokens: b.Properties.UserTokens.map(() => '<user token>') } })],
    ['/authentication/login_with_xbox', (b) => ({ identityToken: b.identityToken.replace(/;.*$/, ';<xsts token>') })],
  ]) {
    const mine = ours[path].map((r) => mask(r.body));
    const theirsMasked = theirs[path].map((r) => mask(r.body));
    assert.deepEqual(mine, theirsMasked, path);
  }
  assert.match(ours['/authentication/login_with_xbox'][0].body.identityToken, /^XBL3\.0 x=1583764231927341;/);
  assert.deepEqual(ours['/minecraft/profile'].map((r) => r.method), theirs['/minecraft/profile'].map((r) => r.method));

  assert.equal(msmcAccount.type, 'msa');
  differs('user-type', t);
});

test('@xmcl/user signs in to our ely.by fake as to a Yggdrasil server; our request equals its, but for the named difference', async (t) => {
  const client = new YggdrasilClient(`${fake.base}/auth`);
  const clientToken = 'b7a6e5d4c3b24a198f7e6d5c4b3a2910';
  const auth = await client.login({ username: fake.ely.username, password: fake.ely.password, clientToken });
  assert.equal(auth.selectedProfile.name, fake.ely.username);
  assert.equal(auth.clientToken, clientToken);
  await assert.rejects(client.login({ username: fake.ely.username, password: 'not-the-password' }), (e) => {
    assert.equal(e.statusCode, 401);
    assert.equal(e.error, 'ForbiddenOperationException');
    return true;
  });
  const [theirLogin, theirRefusal] = byPath((await fake.ask('requests')).requests)['/auth/authenticate'].map((r) => r.body);
  assert.equal(theirRefusal.password, 'not-the-password');

  const answer = await fake.ask('ours elyby');
  assert.equal(answer.ok, true, answer.error);
  assert.equal(answer.account.username, auth.selectedProfile.name);
  assert.equal(answer.account.uuid, auth.selectedProfile.id);
  const [ourLogin] = byPath((await fake.ask('requests')).requests)['/auth/authenticate'].map((r) => r.body);

  const secrets = { password: fake.ely.password };
  const { clientToken: theirToken, requestUser: theirUser, ...theirRest } = masked(theirLogin, secrets);
  const { requestUser: ourUser, ...ourRest } = masked(ourLogin, secrets);
  assert.deepEqual(ourRest, theirRest);
  assert.equal(theirToken, clientToken);
  assert.equal(theirUser, false);
  assert.equal(ourUser, true);
  assert.equal('clientToken' in ourLogin, false);
  differs('ely-client-token', t);
});

test('every named difference was met', () => {
  assert.deepEqual([...seen].sort(), Object.keys(DIFFERENCES).sort());
});
