'use strict'
// Cross-check of our NBT code (through kivo-nbt-tool, named by KIVO_NBT_TOOL) against
// two independent implementations: prismarine-nbt from npm (reads and writes) and the
// JDK's DataInputStream.readUTF, which is how the game reads servers.dat.
const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const { execFileSync } = require('node:child_process')
const nbt = require('prismarine-nbt')

const tool = process.env.KIVO_NBT_TOOL
let work
let javaClasses

before(() => {
  assert.ok(tool && fs.existsSync(tool), 'KIVO_NBT_TOOL must name the built kivo-nbt-tool')
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-nbt-cross-'))
  javaClasses = path.join(work, 'classes')
  execFileSync('javac', ['-d', javaClasses, path.join(__dirname, 'NbtDump.java')])
})

after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true })
})

const runTool = (...args) => execFileSync(tool, args, { encoding: 'utf8' }).trim()
const ourDump = (file) => JSON.parse(runTool('dump', file))
const javaDump = (file) =>
  JSON.parse(execFileSync('java', ['-cp', javaClasses, 'NbtDump', file], { encoding: 'utf8' }))

function gameDir (name) {
  const dir = path.join(work, name)
  fs.mkdirSync(dir)
  return dir
}

// Our dump without the stored bytes: what a reader that decodes strings sees.
function decoded (d) {
  const out = { t: d.t, v: d.v }
  if (d.t === 9) {
    out.et = d.et
    out.v = d.v.map(decoded)
  } else if (d.t === 10) {
    out.v = d.v.map((e) => ({ n: e.n, v: decoded(e.v) }))
  }
  return out
}

// Our dump as prismarine-nbt sees the same bytes: it decodes strings as plain UTF-8, so
// every string must match Node's own decoding of the bytes we say are stored.
function asPlainUtf8 (d) {
  const lossy = (hex) => Buffer.from(hex, 'hex').toString('utf8')
  if (d.t === 8) return { t: 8, v: lossy(d.raw) }
  if (d.t === 9) return { t: 9, et: d.et, v: d.v.map(asPlainUtf8) }
  if (d.t === 10) return { t: 10, v: d.v.map((e) => ({ n: lossy(e.nraw), v: asPlainUtf8(e.v) })) }
  return { t: d.t, v: d.v }
}

const TAGS = {
  end: 0, byte: 1, short: 2, int: 3, long: 4, float: 5, double: 6, byteArray: 7,
  string: 8, list: 9, compound: 10, intArray: 11, longArray: 12
}
const longText = ([hi, lo]) => BigInt.asIntN(64, (BigInt(hi) << 32n) | BigInt(lo >>> 0)).toString()
const bitsHex = (x, size) => {
  const b = Buffer.alloc(size)
  if (size === 4) b.writeFloatBE(x)
  else b.writeDoubleBE(x)
  return b.toString('hex')
}

// A prismarine-nbt value in our dump's form.
function fromPrismarine (type, value) {
  const t = TAGS[type]
  switch (type) {
    case 'long': return { t, v: longText(value) }
    case 'float': return { t, v: bitsHex(value, 4) }
    case 'double': return { t, v: bitsHex(value, 8) }
    case 'longArray': return { t, v: value.map(longText) }
    case 'list': return { t, et: TAGS[value.type], v: value.value.map((x) => fromPrismarine(value.type, x)) }
    case 'compound':
      return { t, v: Object.entries(value).map(([n, x]) => ({ n, v: fromPrismarine(x.type, x.value) })) }
    default: return { t, v: value }
  }
}

const prismarineDump = (file) => {
  const parsed = nbt.parseUncompressed(fs.readFileSync(file), 'big')
  return fromPrismarine('compound', parsed.value)
}

const entry = (compound, name) => compound.v.find((e) => e.n === name).v
const serverNames = (dump) => entry(dump, 'servers').v.map((s) => [entry(s, 'name').v, entry(s, 'ip').v])

test('a server list edited by our commands reads the same in the JDK, prismarine-nbt and us', () => {
  const dir = gameDir('edited')
  const save = (index, name, address) =>
    JSON.parse(runTool('save', dir, index, JSON.stringify(name), JSON.stringify(address)))
  save('-', 'Обычный сервер', 'mc.example.org')
  save('-', '😀 Emoji \u0000 NUL', '🎮.example:25565')
  save('-', 'Third', '3.example')
  save('0', 'Edited 🚀', 'edited.example')
  const reply = JSON.parse(runTool('delete', dir, '2'))
  const expected = [['Edited 🚀', 'edited.example'], ['😀 Emoji \u0000 NUL', '🎮.example:25565']]
  assert.deepEqual(reply.map((s) => [s.name, s.address]), expected)

  const file = path.join(dir, 'servers.dat')
  const java = javaDump(file)
  assert.deepEqual(serverNames(java), expected)
  const ours = ourDump(file)
  assert.deepEqual(decoded(ours), java)
  assert.deepEqual(asPlainUtf8(ours), prismarineDump(file))
})

test('every tag kind we write reads the same in the JDK, prismarine-nbt and us', () => {
  const file = path.join(work, 'all-kinds.dat')
  runTool('all-kinds', file)
  const java = javaDump(file)
  const ours = ourDump(file)
  assert.deepEqual(decoded(ours), java)
  assert.deepEqual(asPlainUtf8(ours), prismarineDump(file))
  // Spot checks against values stated here, not taken from either reader.
  assert.equal(entry(java, 'text').v, 'Привет 😀 \u0000 конец')
  assert.deepEqual(entry(java, 'strings').v.map((s) => s.v), ['a', '😀', 'ж'])
  assert.ok(java.v.some((e) => e.n === '😀 key'))
  assert.equal(entry(java, 'long').v, '-9007199254740993')
  assert.deepEqual(entry(java, 'longs').v, ['-9223372036854775808', '-1', '9223372036854775807'])
  assert.equal(entry(java, 'float').v, bitsHex(-1.25, 4))
  assert.equal(entry(java, 'empty').et, 0)
})

// Every tag kind as prismarine-nbt writes it, strings in plain UTF-8 (emoji in four bytes).
const prismarineValue = {
  type: 'compound',
  name: '',
  value: {
    byte: { type: 'byte', value: -5 },
    short: { type: 'short', value: -300 },
    int: { type: 'int', value: -70000 },
    long: { type: 'long', value: [-2, 5] },
    float: { type: 'float', value: 0.5 },
    double: { type: 'double', value: -1e300 },
    bytes: { type: 'byteArray', value: [1, -1, 0, 127, -128] },
    text: { type: 'string', value: 'Привет 😀 мир' },
    '🎮': { type: 'string', value: '' },
    list: { type: 'list', value: { type: 'int', value: [1, 2, 3] } },
    empty: { type: 'list', value: { type: 'end', value: [] } },
    nested: { type: 'list', value: { type: 'list', value: [{ type: 'string', value: ['x', '😀'] }] } },
    servers: {
      type: 'list',
      value: {
        type: 'compound',
        value: [{
          name: { type: 'string', value: 'A 😀' },
          ip: { type: 'string', value: 'a.example' },
          icon: { type: 'string', value: 'iVBORw0KGgo=' },
          acceptTextures: { type: 'byte', value: 1 }
        }]
      }
    },
    comp: { type: 'compound', value: { a: { type: 'int', value: 1 }, b: { type: 'compound', value: {} } } },
    ints: { type: 'intArray', value: [-1, 2147483647, -2147483648] },
    longs: { type: 'longArray', value: [[-1, -1], [0, 1], [-2147483648, 0]] }
  }
}

test('files prismarine-nbt writes are read by us and written back byte for byte', () => {
  const file = path.join(work, 'prismarine.dat')
  const bytes = nbt.writeUncompressed(prismarineValue, 'big')
  fs.writeFileSync(file, bytes)
  assert.deepEqual(decoded(ourDump(file)), fromPrismarine('compound', prismarineValue.value))

  const again = path.join(work, 'prismarine-again.dat')
  runTool('roundtrip', file, again)
  assert.ok(fs.readFileSync(again).equals(bytes))

  const dir = gameDir('prismarine-list')
  fs.copyFileSync(file, path.join(dir, 'servers.dat'))
  assert.deepEqual(JSON.parse(runTool('list', dir)), [{ name: 'A 😀', address: 'a.example', icon: 'iVBORw0KGgo=' }])
})

test('a server list prismarine-nbt wrote keeps its other fields when we edit it', () => {
  const dir = gameDir('prismarine-edit')
  const server = (name, ip) => ({
    name: { type: 'string', value: name },
    ip: { type: 'string', value: ip },
    icon: { type: 'string', value: 'iVBORw0KGgo=' },
    acceptTextures: { type: 'byte', value: 1 },
    hidden: { type: 'byte', value: 0 }
  })
  fs.writeFileSync(path.join(dir, 'servers.dat'), nbt.writeUncompressed({
    type: 'compound',
    name: '',
    value: {
      servers: { type: 'list', value: { type: 'compound', value: [server('Первый', 'one.example'), server('Второй', 'two.example')] } },
      version: { type: 'int', value: 3 }
    }
  }, 'big'))

  const reply = JSON.parse(runTool('save', dir, '1', JSON.stringify('  Новый 😀  '), JSON.stringify('new.example')))
  assert.deepEqual(reply, [
    { name: 'Первый', address: 'one.example', icon: 'iVBORw0KGgo=' },
    { name: 'Новый 😀', address: 'new.example', icon: 'iVBORw0KGgo=' }
  ])

  const file = path.join(dir, 'servers.dat')
  const java = javaDump(file)
  assert.deepEqual(serverNames(java), [['Первый', 'one.example'], ['Новый 😀', 'new.example']])
  const edited = entry(java, 'servers').v[1]
  assert.deepEqual(edited.v.map((e) => e.n), ['name', 'ip', 'icon', 'acceptTextures', 'hidden'])
  assert.equal(entry(java, 'version').v, 3)
  assert.deepEqual(asPlainUtf8(ourDump(file)), prismarineDump(file))
})
