'use strict';
// Arguments a script should not pass: what the core receives and what the script gets
// back. Every argument crosses as UTF-8 text of at most 2047 bytes; anything that is not
// a string reads as empty text and is never coerced.
const test = require('node:test');
const assert = require('node:assert');
const { host, resetCore, attachWithPlayer, closeAll } = require('../binding/fixture');
const { METHODS, method, callsOf, label } = require('./methods');

test.after(closeAll);

const MAX_TEXT = 2047;
const MB = 1 << 20;

function thrower() {
  throw new Error('must not be coerced');
}

// Values that are not strings. None may be converted to text, so none of their hooks run.
const NOT_STRINGS = [
  ['42', 42],
  ['0', 0],
  ['-1.5', -1.5],
  ['NaN', NaN],
  ['Infinity', Infinity],
  ['true', true],
  ['false', false],
  ['null', null],
  ['undefined', undefined],
  ['BigInt', 10n],
  ['symbol', Symbol('s')],
  ['plain object', {}],
  ['empty array', []],
  ['array of a string', ['7']],
  ['boxed string', new String('7')],
  ['object with throwing toString', { toString: thrower, valueOf: thrower }],
  ['object with throwing toPrimitive', { [Symbol.toPrimitive]: thrower }],
  [
    'proxy whose every trap throws',
    new Proxy({}, { get: thrower, getPrototypeOf: thrower, has: thrower, ownKeys: thrower }),
  ],
  ['function', () => '7'],
  ['date', new Date(0)],
  ['regexp', /true/],
];

// The methods that take part in the argument tables: set-up and the listener have
// tables of their own.
const FORWARDING = METHODS.filter((m) => m.empty !== null && m.name !== '_setMessageListener');

// One player per method keeps a setter's effect away from the other methods' results.
const players = new Map();
function playerFor(name) {
  if (!players.has(name)) players.set(name, attachWithPlayer());
  return players.get(name);
}

// Runs one call; returns { result, calls } of the method's player.
function run(name, args) {
  const { ctx, player } = playerFor(name);
  resetCore();
  const result = ctx[name](...args);
  return { result, calls: callsOf(player) };
}

test('values that are not strings read as empty text, extra arguments are ignored', async (t) => {
  for (const m of FORWARDING) {
    for (const [what, v] of NOT_STRINGS) {
      // Two more than the method reads, so the rest are dropped whatever they are.
      const args = new Array(m.arity + 2).fill(v);
      await t.test(`${m.name}: ${m.arity + 2} x ${what}`, () => {
        const { result, calls } = run(m.name, args);
        assert.deepStrictEqual(calls, m.empty);
        assert.strictEqual(result, 'emptyResult' in m ? m.emptyResult : m.idle);
      });
    }
  }
});

test('too few arguments read as empty text', async (t) => {
  for (const m of FORWARDING.filter((x) => x.arity > 0)) {
    for (let given = 0; given < m.arity; given++) {
      const args = m.sample.slice(0, given);
      await t.test(label(m.name, args), () => {
        const expected = run(m.name, [...args, ...new Array(m.arity - given).fill('')]);
        assert.deepStrictEqual(run(m.name, args), expected);
      });
    }
  }
});

// The longest prefix of s whose UTF-8 form fits in max bytes, read as the engine does:
// a lone surrogate becomes U+FFFD, and a character that does not fit whole is left out.
function utf8Prefix(s, max) {
  let out = '';
  let bytes = 0;
  for (const cp of s) {
    const c = cp.length === 1 && cp >= '\ud800' && cp <= '\udfff' ? '\ufffd' : cp;
    const n = Buffer.byteLength(c, 'utf8');
    if (bytes + n > max) break;
    out += c;
    bytes += n;
  }
  return out;
}

// Strings of a megabyte and more, and strings whose 2047th byte falls inside a character.
const LONG = [
  ['ASCII', 'x'.repeat(MB)],
  ['two-byte', '\u00e9'.repeat(MB / 2)],
  ['three-byte', '\u20ac'.repeat(MB / 3)],
  ['four-byte', '\u{1f600}'.repeat(MB / 4)],
  ['three-byte exactly at the end', 'a' + '\u20ac'.repeat(MB / 3)],
  ['four-byte across the end', 'x'.repeat(2045) + '\u{1f600}'.repeat(MB / 4)],
  ['lone surrogate across the end', 'x'.repeat(2045) + '\ud800' + 'y'.repeat(MB)],
  ['lone surrogate exactly at the end', 'x'.repeat(2044) + '\udc00' + 'y'.repeat(MB)],
  ['surrogates everywhere', '\ud800'.repeat(MB)],
];

test('long texts are cut to 2047 bytes, never inside a character', async (t) => {
  // The cut itself, written out once for the cases that matter most.
  const pinned = [
    ['two-byte', '\u00e9'.repeat(1023)],
    ['three-byte', '\u20ac'.repeat(682)],
    ['three-byte exactly at the end', 'a' + '\u20ac'.repeat(682)],
    ['lone surrogate across the end', 'x'.repeat(2045)],
    ['lone surrogate exactly at the end', 'x'.repeat(2044) + '\ufffd'],
  ];
  for (const [name, want] of pinned) {
    assert.strictEqual(utf8Prefix(LONG.find((l) => l[0] === name)[1], MAX_TEXT), want, name);
  }
  for (const [name, s] of LONG) {
    const want = utf8Prefix(s, MAX_TEXT);
    await t.test(`${name}: url`, () => {
      const { calls } = run('_setDataSource', [s]);
      assert.deepStrictEqual(calls, [['tavmp_set_data_source', want]]);
      assert.ok(Buffer.byteLength(calls[0][1]) <= MAX_TEXT);
    });
    await t.test(`${name}: option key and value, each cut on its own`, () => {
      assert.deepStrictEqual(run('_setOption', ['4', s, s]).calls, [['tavmp_set_option', `4,${want},${want}`]]);
    });
  }
  await t.test('a number beyond the cut is not read', () => {
    assert.deepStrictEqual(run('_seekTo', [' '.repeat(MAX_TEXT - 1) + '5']).calls, [['tavmp_seek_to', '5']]);
    assert.deepStrictEqual(run('_seekTo', [' '.repeat(MAX_TEXT) + '5']).calls, [['tavmp_seek_to', '0']]);
  });
  await t.test('true followed by a megabyte is still not true', () => {
    const pad = 'x'.repeat(MB);
    assert.deepStrictEqual(run('_setStreamSelected', ['1', 'true' + pad]).calls, [
      ['tavmp_set_stream_selected', '1,false'],
    ]);
  });
});

// Texts with lone surrogates and NULs; core: the player's calls; result: what the script gets.
const TEXTS = [
  { m: '_setDataSource', args: ['a\ud800b'], core: [['tavmp_set_data_source', 'a\ufffdb']] },
  { m: '_setDataSource', args: ['\udc00x'], core: [['tavmp_set_data_source', '\ufffdx']] },
  { m: '_setDataSource', args: ['\udc00\ud800'], core: [['tavmp_set_data_source', '\ufffd\ufffd']] },
  { m: '_setDataSource', args: ['ok\u{1f600}'], core: [['tavmp_set_data_source', 'ok\u{1f600}']] },
  { m: '_setOption', args: ['1', 'k\ud800', '\udfffv'], core: [['tavmp_set_option', '1,k\ufffd,\ufffdv']] },
  { m: '_seekTo', args: ['15\ud800'], core: [['tavmp_seek_to', '15']] },
  { m: '_seekTo', args: ['\ud80015'], core: [['tavmp_seek_to', '0']] },
  { m: '_setStreamSelected', args: ['2', 'true\ud800'], core: [['tavmp_set_stream_selected', '2,false']] },
  { m: '_setDataSource', args: ['ab\0cd'], core: [['tavmp_set_data_source', 'ab']] },
  { m: '_setDataSource', args: ['\0http://h/a.mp4'], core: [['tavmp_set_data_source', '']] },
  { m: '_setOption', args: ['3\x009', 'k\0ey', 'v\0alue'], core: [['tavmp_set_option', '3,k,v']] },
  // Cut at the NUL, the text is exactly "true".
  { m: '_setStreamSelected', args: ['2', 'true\0no'], core: [['tavmp_set_stream_selected', '2,true']] },
  { m: '_setStreamSelected', args: ['2', '\0true'], core: [['tavmp_set_stream_selected', '2,false']] },
  {
    m: '_getPropertyLong',
    args: ['5', '12\x003'],
    core: [['tavmp_get_property_int64', '5,12']],
    result: '12',
  },
  {
    m: '_getPropertyFloat',
    args: ['5\0', '\x001.5'],
    core: [['tavmp_get_property_float', '5,0']],
    result: '0.000000',
  },
  { m: '_setVolume', args: ['0.25\0', '\ud8000.5'], core: [['tavmp_ohos_set_volume', '0.25,0']] },
];

test('lone surrogates become U+FFFD and a NUL ends the text', async (t) => {
  for (const c of TEXTS) {
    await t.test(label(c.m, c.args), () => {
      const { result, calls } = run(c.m, c.args);
      assert.deepStrictEqual(calls, c.core);
      assert.strictEqual(result, 'result' in c ? c.result : method(c.m).idle);
    });
  }
});
