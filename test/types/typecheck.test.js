'use strict';
// The compiler, run as an application's build runs it: the examples must pass,
// and misuse the declarations exist to catch must fail for the right reason.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { REPO } = require('./declarations');

// typescript's own compiler by path: ohos-typescript installs a `tsc` of its own too.
const TSC = require.resolve('typescript/bin/tsc');
const EXAMPLES_CONFIG = path.join(REPO, 'examples', 'jsconfig.json');
const TYPES = path.join(REPO, 'library', 'src', 'main', 'cpp', 'types', 'libdaxplayer_napi');

function tsc(project) {
  const r = spawnSync(process.execPath, [TSC, '-p', project, '--pretty', 'false'], { encoding: 'utf8', timeout: 120000 });
  assert.equal(r.error, undefined, `tsc did not run: ${r.error}`);
  return { status: r.status, out: r.stdout + r.stderr };
}

// file basename -> list of TS error codes reported in it
function errorsByFile(out) {
  const map = new Map();
  for (const m of out.matchAll(/^(.+?)\(\d+,\d+\): error (TS\d+):/gm)) {
    const file = path.basename(m[1]);
    if (!map.has(file)) map.set(file, []);
    map.get(file).push(m[2]);
  }
  return map;
}

test('tsc accepts the examples, and every example asks to be checked', () => {
  const { status, out } = tsc(EXAMPLES_CONFIG);
  assert.equal(status, 0, out);
  // The examples' config checks only files that carry the pragma.
  const dir = path.dirname(EXAMPLES_CONFIG);
  const scripts = fs.readdirSync(dir).filter((f) => f.endsWith('.js'));
  assert.ok(scripts.length > 0, `no scripts in ${dir}`);
  for (const f of scripts) {
    const text = fs.readFileSync(path.join(dir, f), 'utf8');
    assert.match(text, /^(#!.*\n)?\/\/ @ts-check\s*\n/, `examples/${f} does not start with "// @ts-check", so it goes unchecked`);
  }
});

// The declarations as a script names them in JSDoc.
const DAX = `import(${JSON.stringify(TYPES)})`;

const PRELUDE = `// @ts-check
'use strict';
/** @typedef {${DAX}.DaxPlayerContext} Ctx */
/** @typedef {${DAX}.DaxPlayerMessageListener} Listener */
/** @type {Ctx} */
const ctx = /** @type {any} */ (globalThis).ctx;
exports.ctx = ctx;
`;

// Correct use; compiles clean, so the rejections below are the snippets' own.
const ACCEPTED = `
/** @type {Listener} */
const listener = (what, arg1, arg2, obj) => { console.log(what, arg1, arg2, obj ?? ''); };
ctx._setMessageListener(listener);
ctx._setMessageListener((what) => { console.log(what); });
ctx._seekTo('1500');
/** @type {${DAX}.media_event_type.MEDIA_INFO} */
const info = 200;
/** @type {${DAX}.media_error_type.MEDIA_ERROR_IO} */
const io = -1004;
exports.out = [info, io, ctx._isPlaying(), ctx._getDuration() + 1, ctx._getPropertyLong('1', '0').length,
  ctx._getVideoCodecInfo() ?? '', ctx._getAudioCodecInfo()?.length];
`;

const REJECTED = [
  { name: 'a number where the module reads text', body: `ctx._seekTo(1500);`, codes: ['TS2345'] },
  { name: 'a boolean flag instead of its text', body: `ctx._setStreamSelected('0', true);`, codes: ['TS2345'] },
  { name: 'a missing argument', body: `ctx._setOption('4', 'framedrop');`, codes: ['TS2554'] },
  { name: 'an argument to a method that takes none', body: `ctx._start('now');`, codes: ['TS2554'] },
  { name: 'a method the module does not define', body: `ctx._setSurface();`, codes: ['TS2339', 'TS2551'] },
  {
    name: 'codec text used without the undefined case',
    body: `exports.out = ctx._getVideoCodecInfo().length;`,
    codes: ['TS18048', 'TS2532'],
  },
  {
    name: 'a number result taken as text',
    body: `/** @type {string} */ const d = ctx._getDuration(); exports.out = d;`,
    codes: ['TS2322'],
  },
  {
    name: 'a text result taken as a number',
    body: `/** @type {number} */ const f = ctx._getPropertyFloat('1', '0'); exports.out = f;`,
    codes: ['TS2322'],
  },
  {
    name: 'a listener that expects a text code',
    body: `ctx._setMessageListener(/** @param {string} what */ (what) => { console.log(what); });`,
    codes: ['TS2345'],
  },
  {
    name: 'a wrong value for an event code',
    body: `/** @type {${DAX}.media_event_type.MEDIA_PREPARED} */ const p = 2; exports.out = p;`,
    codes: ['TS2322'],
  },
];

test('tsc holds scripts to the declarations', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-types-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const files = [{ file: 'accepted.js', body: ACCEPTED }];
  REJECTED.forEach((c, i) => files.push({ file: `rejected_${i}.js`, body: c.body }));
  for (const f of files) fs.writeFileSync(path.join(dir, f.file), PRELUDE + f.body + '\n');
  fs.writeFileSync(
    path.join(dir, 'jsconfig.json'),
    JSON.stringify({ extends: EXAMPLES_CONFIG, include: files.map((f) => f.file) }),
  );

  const { out } = tsc(path.join(dir, 'jsconfig.json'));
  const errors = errorsByFile(out);

  await t.test('correct use compiles clean', () => {
    assert.equal(errors.get('accepted.js'), undefined, out);
  });
  for (const [i, c] of REJECTED.entries()) {
    await t.test(`rejects ${c.name}`, () => {
      const got = errors.get(`rejected_${i}.js`) || [];
      assert.ok(got.length > 0, `accepted: ${c.body}`);
      assert.ok(got.every((code) => c.codes.includes(code)), `${c.body}: got ${got.join(', ')}, want ${c.codes.join(' or ')}\n${out}`);
    });
  }
});
