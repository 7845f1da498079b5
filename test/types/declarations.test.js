'use strict';
// The script declarations against the module and the C header: a declaration
// that drifts from either compiles fine in an application and fails on device.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { REPO, DTS, CONTEXT_INTERFACE, readEnums, readContextMethods } = require('./declarations');
const { readHeaderEnums } = require('./header_enums');

const HEADER = path.join(REPO, 'ohos', 'davarozod_ohos_def.h');
const PACKAGE = path.join(path.dirname(DTS), 'oh-package.json5');
const BUILD = process.env.DAX_BUILD_DIR || path.join(REPO, 'build', 'default');

// The script types a declared result may be at run time.
const RESULT_KINDS = {
  void: ['undefined'],
  boolean: ['boolean'],
  number: ['number'],
  string: ['string'],
  'string | undefined': ['string', 'undefined'],
};

test('every enumeration of the header is declared as an exported const enum with the same members', () => {
  const header = readHeaderEnums(HEADER);
  const declared = readEnums();
  assert.deepEqual([...declared.keys()].sort(), [...header.keys()].sort());
  assert.ok(header.size > 0, `no enumerations read from ${HEADER}`);
  for (const [name, members] of header) {
    const d = declared.get(name);
    assert.ok(d.isConst, `${name} is not a const enum`);
    assert.ok(d.isExported, `${name} is not exported`);
    // Order is compared too: it is how both files are read side by side.
    assert.deepEqual(d.members, members, `${name} differs from the header`);
  }
});

test('the context interface declares exactly the methods an attached XComponent carries, with their result types', (t) => {
  const { exported, methods } = readContextMethods();
  assert.ok(exported, `${CONTEXT_INTERFACE} is not exported`);

  const host = require(path.join(REPO, 'platform', 'host'));
  const xc = host.createXComponent({ id: 'types', width: 16, height: 16 });
  t.after(() => xc.destroy());
  const ctx = xc.load();

  // Methods are non-enumerable; the engine's own XComponent property is no method.
  const actual = Object.getOwnPropertyNames(ctx).filter((n) => typeof ctx[n] === 'function');
  assert.deepEqual([...methods.keys()].sort(), actual.sort());

  // No core is created (no _native_setup), so every call below answers from the
  // proxy alone and starts no thread; the result kinds are the module's all the same.
  for (const [name, { params, returns }] of methods) {
    const kinds = RESULT_KINDS[returns];
    assert.ok(kinds, `${name}: result type ${returns} is not one the module gives`);
    if (name === '_setMessageListener') {
      assert.equal(params.length, 1, `${name} takes the listener`);
    } else {
      for (const p of params) {
        assert.equal(p.type, 'string', `${name}(${p.name}): the module reads every argument as text`);
        assert.ok(!p.optional, `${name}(${p.name}): a missing argument reads as empty text, declare it required`);
      }
    }
    if (name === '_native_setup') continue;
    const args = name === '_setMessageListener' ? [() => {}] : params.map(() => '0');
    const result = ctx[name](...args);
    assert.ok(kinds.includes(typeof result), `${name} gave ${typeof result}, declared ${returns}`);
  }
});

// An application's build finds the declarations by the library's file name.
test('the package record names the built library and points at the declarations', () => {
  const record = JSON.parse(fs.readFileSync(PACKAGE, 'utf8').replace(/^\s*\/\/.*$/gm, ''));
  for (const key of ['name', 'version', 'description', 'types']) {
    assert.equal(typeof record[key], 'string', `oh-package.json5 lacks "${key}"`);
  }
  assert.equal(path.resolve(path.dirname(PACKAGE), record.types), DTS);
  assert.ok(
    fs.existsSync(path.join(BUILD, 'lib', record.name)),
    `${record.name} is not what the build produces in ${path.join(BUILD, 'lib')}`,
  );
});
