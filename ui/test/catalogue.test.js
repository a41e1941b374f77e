// The catalogue view's rules: the target instance with its version and loader, the token
// it sends the maker's catalogue, and the key, letter and line of a result.
import assert from 'node:assert/strict';
import test from 'node:test';

import { catalogueToken } from '../src/accounts.js';
import {
  PROJECT_TYPES,
  catalogueTarget,
  resultInitial,
  resultKey,
  resultLine,
} from '../src/catalogue.js';

const alpha = { id: 'alpha', name: 'Alpha', mc_version: '1.21.1', loader: 'fabric' };
const beta = { id: 'beta', name: 'Beta', mc_version: '1.20.1', loader: 'forge' };
const bare = { id: 'bare', name: 'Bare', mc_version: '', loader: '' };

test('the target: the selected instance, else the first, else none; its version and loader, else the last ones', () => {
  const remembered = { last_version: '1.19.4', last_loader: 'quilt' };
  const cases = [
    ['selected', { selected_instance: 'beta' }, [alpha, beta], ['beta', '1.20.1', 'forge']],
    ['stale selection', { selected_instance: 'gone' }, [alpha, beta], ['alpha', '1.21.1', 'fabric']],
    ['empty selection', { selected_instance: '' }, [beta, alpha], ['beta', '1.20.1', 'forge']],
    ['no instances', { selected_instance: 'beta' }, [], [null, '', 'vanilla']],
    ['no instances, remembered', { ...remembered }, [], [null, '1.19.4', 'quilt']],
    ['instance without version', { selected_instance: 'bare', ...remembered }, [bare], ['bare', '1.19.4', 'quilt']],
    ['instance without version, nothing remembered', { selected_instance: 'bare' }, [bare], ['bare', '', 'vanilla']],
    ['instance wins over remembered', { selected_instance: 'alpha', ...remembered }, [alpha], ['alpha', '1.21.1', 'fabric']],
    ['no settings', null, undefined, [null, '', 'vanilla']],
  ];
  for (const [name, config, instances, [id, version, loader]] of cases) {
    const target = catalogueTarget(config, instances);
    assert.deepEqual([target.instance?.id ?? null, target.version, target.loader], [id, version, loader], name);
  }
});

test('the catalogue token: only the active account, only a maker account with a token', () => {
  const kivo = { type: 'kivoaccount', username: 'steve', token: 'kivo-token-1' };
  const other = { type: 'kivoaccount', username: 'alex', token: 'kivo-token-2' };
  const cases = [
    ['active maker account', [kivo], 0, 'kivo-token-1'],
    ['the second maker account', [kivo, other], 1, 'kivo-token-2'],
    ['active offline account', [{ type: 'offline', username: 'p', token: '0' }, kivo], 0, null],
    ['active Microsoft account', [{ type: 'microsoft', username: 'm', token: 'ms-game-token' }, kivo], 0, null],
    ['active ely.by account', [{ type: 'elyby', username: 'e', token: 'ely-token' }], 0, null],
    ['maker account without token', [{ type: 'kivoaccount', username: 's', token: '' }], 0, null],
    ['maker account with no token key', [{ type: 'kivoaccount', username: 's' }], 0, null],
    ['no accounts', [], 0, null],
    ['index past the list', [kivo], 1, null],
    ['negative index', [kivo], -1, null],
    ['no index', [kivo], undefined, null],
  ];
  for (const [name, accounts, selected, token] of cases) {
    assert.equal(catalogueToken({ accounts, selected_account: selected }), token, name);
  }
  assert.equal(catalogueToken(null), null);
  assert.equal(catalogueToken({}), null);
});

test('a result: its key, its tile letter and its line', () => {
  const target = { version: '1.21.1', loader: 'fabric' };
  const cases = [
    // [result, key, letter, line]
    [{ projectId: 'AANobbMI', title: 'sodium', description: 'Быстрый рендер' }, 'AANobbMI', 'S', 'Быстрый рендер'],
    [{ projectId: '', title: 'Iris', description: '' }, 'Iris', 'I', 'kivoaccount · 1.21.1 · fabric'],
    [{ id: 42, name: 'ёлка', owner: 'steve', mcVersion: '1.20.1', loader: 'forge' }, '42', 'Ё', 'steve · 1.20.1 · forge'],
    [{ id: 0, name: 'Zero', owner: '', loader: 'fabric' }, '0', 'Z', 'kivoaccount · 1.21.1 · fabric'],
    [{ id: 7, name: '?', owner: '?', mcVersion: '', loader: '' }, '7', '?', '? · 1.21.1 · fabric'],
    [{ name: '🧱 Blocks' }, '🧱 Blocks', '🧱', 'kivoaccount · 1.21.1 · fabric'],
    [{}, '', '?', 'kivoaccount · 1.21.1 · fabric'],
  ];
  for (const [result, key, letter, line] of cases) {
    const name = JSON.stringify(result);
    assert.equal(resultKey(result), key, name);
    assert.equal(resultInitial(result), letter, name);
    assert.equal(resultLine(result, target), line, name);
  }
  assert.equal(resultLine({ owner: 'x' }, { version: '', loader: 'vanilla' }), 'x ·  · vanilla');
});

test('the Modrinth project types in order', () => {
  assert.deepEqual(
    PROJECT_TYPES.map((t) => [t.value, t.label]),
    [
      ['mod', 'Моды'],
      ['resourcepack', 'Ресурспаки'],
      ['shader', 'Шейдеры'],
    ],
  );
});
