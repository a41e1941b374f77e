// Finds every native command call in the page's sources: each call of `invoke(...)` or
// `call(...)` (also as a member, `backendApi.invoke(...)`) whose first argument names a
// command, with the top-level keys of its arguments object. Shell operations
// ("plugin:...", also as a template text) are not commands and are left out.
//
// A call must be checkable: its name a string literal and its arguments absent or an
// object literal with plain keys. Only the two functions that pass calls through
// (`invoke` in api.js and `call` in bridge.js) may forward a name they were given; any
// other call that is not checkable comes back with a `problem`.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';

import { babelParse, parse as parseSfc } from 'vue/compiler-sfc';

const CALLERS = new Set(['invoke', 'call']);
const PASS_THROUGH = new Set(['api.js:invoke', 'bridge.js:call']);

function sourceFiles(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(js|mjs|vue)$/.test(entry.name)) out.push(path);
  }
  return out.sort();
}

// The script blocks of a file, each with the line its text starts on.
function scripts(path) {
  const text = readFileSync(path, 'utf8');
  if (!path.endsWith('.vue')) return [{ code: text, line: 1, template: '' }];
  const { descriptor } = parseSfc(text, { filename: path });
  const blocks = [descriptor.script, descriptor.scriptSetup].filter(Boolean);
  return blocks.map((b, i) => ({
    code: b.content,
    line: b.loc.start.line,
    template: i === 0 ? descriptor.template?.content ?? '' : '',
  }));
}

function calleeName(node) {
  if (node.type === 'Identifier') return node.name;
  if (node.type === 'MemberExpression' && !node.computed && node.property.type === 'Identifier') return node.property.name;
  return null;
}

function functionName(node, parent) {
  if (node.id?.name) return node.id.name;
  if (parent?.type === 'VariableDeclarator' && parent.id.type === 'Identifier') return parent.id.name;
  if ((parent?.type === 'ObjectProperty' || parent?.type === 'ObjectMethod') && parent.key.type === 'Identifier')
    return parent.key.name;
  return null;
}

function keysOf(node) {
  if (node === undefined) return { keys: [] };
  if (node.type !== 'ObjectExpression') return { problem: 'the arguments are not an object literal' };
  const keys = [];
  for (const p of node.properties) {
    if (p.type === 'SpreadElement' || p.computed) return { problem: 'an argument key is not written out' };
    if (p.key.type === 'Identifier') keys.push(p.key.name);
    else if (p.key.type === 'StringLiteral') keys.push(p.key.value);
    else return { problem: 'an argument key is not written out' };
  }
  return { keys };
}

function walk(node, parent, enclosing, visit) {
  if (!node || typeof node.type !== 'string') return;
  let inside = enclosing;
  if (/Function|ObjectMethod|ArrowFunction/.test(node.type)) inside = functionName(node, parent) ?? enclosing;
  visit(node, inside);
  for (const [field, value] of Object.entries(node)) {
    if (field === 'loc' || field === 'start' || field === 'end') continue;
    if (Array.isArray(value)) for (const child of value) walk(child, node, inside, visit);
    else if (value && typeof value === 'object') walk(value, node, inside, visit);
  }
}

export function pageCalls(srcDir) {
  const found = [];
  for (const path of sourceFiles(srcDir)) {
    const file = relative(srcDir, path);
    for (const block of scripts(path)) {
      if (/\b(invoke|call)\s*\(/.test(block.template)) {
        found.push({ where: file, name: '?', keys: [], problem: 'a template calls a command; call it from the script' });
      }
      const ast = babelParse(block.code, { sourceType: 'module', plugins: ['typescript'] });
      walk(ast.program, null, null, (node, inside) => {
        if (node.type !== 'CallExpression' || !CALLERS.has(calleeName(node.callee))) return;
        const where = `${file}:${block.line + node.loc.start.line - 1}`;
        const [first, second] = node.arguments;
        if (first?.type === 'TemplateLiteral' && first.quasis[0].value.cooked.startsWith('plugin:')) return;
        if (first?.type !== 'StringLiteral') {
          if (PASS_THROUGH.has(`${file}:${inside}`)) return;
          // fn.call(thisArg, ...) is not a command call.
          if (node.callee.type === 'MemberExpression' && calleeName(node.callee) === 'call') return;
          found.push({ where, name: '?', keys: [], problem: 'the command name is not a string literal' });
          return;
        }
        if (first.value.startsWith('plugin:')) return;
        found.push({ where, name: first.value, ...keysOf(second) });
      });
    }
  }
  return found;
}
