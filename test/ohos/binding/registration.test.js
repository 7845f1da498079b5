'use strict';
// Loading the module onto exports objects: attachment, the method table, binding reuse.
const test = require('node:test');
const assert = require('node:assert');
const { host, resetCore, logTexts, attach, attachWithPlayer, playerCalls, freshId, takeDown, closeAll } = require('./fixture');

test.after(closeAll);

const XC_PROPERTY = '__NATIVE_XCOMPONENT_OBJ__';
const methodNames = (obj) => Object.getOwnPropertyNames(obj).filter((n) => n !== XC_PROPERTY);

const METHOD_NAMES = [
  '_setDataSource', '_setOption', '_setOptionLong', '_prepareAsync', '_start', '_stop', '_pause', '_reset',
  '_release', '_seekTo', '_isPlaying', '_setMessageListener', '_getDuration', '_getCurrentPosition',
  '_setPropertyFloat', '_getPropertyFloat', '_setPropertyLong', '_getPropertyLong', '_getAudioSessionId',
  '_setVolume', '_setLoopCount', '_getLoopCount', '_getVideoCodecInfo', '_getAudioCodecInfo',
  '_setStreamSelected', '_getMediaMeta', '_nativeOpenlog', '_native_setup',
];

test('an exports object without an XComponent gets no methods', () => {
  const exportsObject = { keep: 1 };
  host().log.clear();
  const got = host().load(exportsObject, host().modulePath());
  assert.strictEqual(got, exportsObject);
  assert.deepStrictEqual(Object.getOwnPropertyNames(exportsObject), ['keep']);
  assert.deepStrictEqual(logTexts(), ['napi-->initXComponent', 'napi-->initXComponent napi_get_named_property']);
});

test('a failing id query leaves the object without methods', () => {
  const xc = host().createXComponent({ id: freshId(), width: 8, height: 8 });
  try {
    xc.failId(true);
    host().log.clear();
    const ctx = xc.load();
    assert.deepStrictEqual(methodNames(ctx), []);
    assert.deepStrictEqual(logTexts(), [
      'napi-->initXComponent',
      'napi-->initXComponent napi_get_named_property',
      'napi-->initXComponent napi_unwrap',
      'napi-->initXComponent OH_NativeXComponent_GetXComponentId failed:-1, no methods defined',
    ]);
    assert.strictEqual(xc.registerCount(), 0);
  } finally {
    xc.destroy();
  }
});

// In a child process: a wrong pointer read as an XComponent may bring the engine down.
const FOREIGN_ATTACH_SCRIPT = `
  const host = require(${JSON.stringify(require.resolve('../../../platform/host'))});
  const live = host.createXComponent({ id: 'live', width: 8, height: 8 });
  const gone = host.createXComponent({ id: 'gone', width: 8, height: 8 });
  gone.destroy();
  const seen = [];
  // Handles of the engine host: objects that another native add-on wrapped.
  for (const [what, wrapped] of [["a live XComponent's handle", live._h], ["a destroyed one's handle", gone._h]]) {
    host.log.clear();
    const exportsObject = { __NATIVE_XCOMPONENT_OBJ__: wrapped };
    host.load(exportsObject, host.modulePath());
    seen.push({ what, names: Object.getOwnPropertyNames(exportsObject), log: host.log.texts() });
  }
  process.stdout.write(JSON.stringify({ seen, liveRegistered: live.registerCount() }));
  live.destroy();
`;

test('an exports object whose XComponent property wraps another add-on\'s object gets no methods', () => {
  const { spawnSync } = require('node:child_process');
  const child = spawnSync(process.execPath, ['-e', FOREIGN_ATTACH_SCRIPT], {
    encoding: 'utf8',
    env: { ...process.env, DAX_BUILD_DIR: host().buildDir },
  });
  assert.strictEqual(child.status, 0, child.stderr.split('\n').slice(0, 12).join('\n'));
  const { seen, liveRegistered } = JSON.parse(child.stdout);
  for (const { what, names, log } of seen) {
    assert.deepStrictEqual(names, [XC_PROPERTY], what);
    assert.deepStrictEqual(log, [
      'napi-->initXComponent',
      'napi-->initXComponent napi_get_named_property',
      'napi-->initXComponent napi_unwrap',
      'napi-->initXComponent OH_NativeXComponent_GetXComponentId failed:-2 (not an XComponent), no methods defined',
    ], what);
  }
  assert.strictEqual(liveRegistered, 0, 'nothing registered with the XComponent whose handle it was');
});

test('the method table: names in order, attributes napi_default', () => {
  const { ctx } = attach();
  assert.deepStrictEqual(methodNames(ctx), METHOD_NAMES);
  for (const name of METHOD_NAMES) {
    const d = Object.getOwnPropertyDescriptor(ctx, name);
    assert.strictEqual(typeof d.value, 'function', name);
    assert.strictEqual(d.writable, false, name);
    assert.strictEqual(d.enumerable, false, name);
    assert.strictEqual(d.configurable, false, name);
  }
  assert.deepStrictEqual(Object.keys(ctx).filter((n) => n !== XC_PROPERTY), []);
});

test('the first attachment logs the registry creating the binding', () => {
  const id = freshId();
  const xc = host().createXComponent({ id, width: 8, height: 8 });
  try {
    host().log.clear();
    xc.load();
    assert.deepStrictEqual(logTexts(), [
      'napi-->initXComponent',
      'napi-->initXComponent napi_get_named_property',
      'napi-->initXComponent napi_unwrap',
      `napi-->initXComponent OH_NativeXComponent_GetXComponentId:${id}`,
      'napi-->DAVArozodNapi::getInstance',
      'napi-->DAVArozodNapi::getInstance create object',
      'DAVArozodNapi::DAVArozodNapi',
      'DAVArozodNapi::getNXComponentCallback',
      'DAVArozodNapi::setNativeXComponent',
      'DAVArozodNapi::getNXComponentCallback',
      'DAVArozodNapi::Export',
      'napi-->initXComponent-->end',
    ]);
    assert.strictEqual(xc.registerCount(), 1);
  } finally {
    xc.destroy();
  }
});

test('two XComponents: each object reaches its own player', () => {
  const a = attachWithPlayer();
  const b = attachWithPlayer();
  assert.notStrictEqual(a.player, b.player);
  resetCore();
  a.ctx._seekTo('111');
  b.ctx._seekTo('222');
  a.ctx._start();
  assert.deepStrictEqual(playerCalls(a.player), [['tavmp_seek_to', '111'], ['tavmp_start', '']]);
  assert.deepStrictEqual(playerCalls(b.player), [['tavmp_seek_to', '222']]);
});

test('an id attached again reuses its binding and registers the same record', () => {
  const first = attachWithPlayer();
  const again = host().createXComponent({ id: first.id, width: 32, height: 32 });
  try {
    host().log.clear();
    const ctx = again.load();
    const texts = logTexts();
    assert.ok(!texts.some((s) => s.startsWith('napi-->DAVArozodNapi::getInstance')), texts.join('|'));
    assert.ok(!texts.includes('DAVArozodNapi::DAVArozodNapi'));
    assert.ok(texts.includes('DAVArozodNapi::setNativeXComponent'));
    assert.strictEqual(again.registerCount(), 1);
    assert.notStrictEqual(ctx, first.ctx);
    assert.deepStrictEqual(methodNames(ctx), METHOD_NAMES);

    // The same binding: the new object drives the first player, and the new XComponent's
    // callbacks reach that binding.
    resetCore();
    ctx._seekTo('5');
    assert.deepStrictEqual(playerCalls(first.player), [['tavmp_seek_to', '5']]);
    host().log.clear();
    again.surfaceCreated();
    assert.ok(logTexts().includes('napi-->DAVArozodNapi::SetXComponentAndNativeWindow'));
  } finally {
    again.destroy();
  }
});

test('a failed method definition throws the engine error once attached', () => {
  const { xc, id } = attach();
  const frozen = Object.freeze({ [XC_PROPERTY]: xc.exports[XC_PROPERTY] });
  host().log.clear();
  assert.throws(
    () => host().load(frozen, host().modulePath()),
    (e) => e instanceof Error && typeof e.message === 'string' && e.message.length > 0,
  );
  const texts = logTexts();
  assert.strictEqual(texts[3], `napi-->initXComponent OH_NativeXComponent_GetXComponentId:${id}`);
  assert.deepStrictEqual(texts.slice(-3), ['DAVArozodNapi::getNXComponentCallback', 'DAVArozodNapi::Export', 'napi-->initXComponent-->end']);
  assert.deepStrictEqual(methodNames(frozen), []);
  // Registered all the same.
  assert.strictEqual(xc.registerCount(), 2);
});

test("a receiver wrapping a freed XComponent's address never reaches the platform", (t) => {
  const gone = attach();
  gone.xc.surfaceCreated();
  const address = gone.xc.handle();
  takeDown(gone.xc);
  // XComponents the module never attached, made until one lands where the freed one was;
  // a receiver forges that one's wrapper. Only an allocator that hands the address back
  // can show this (AddressSanitizer holds freed memory back).
  const strangers = [];
  try {
    let stranger = null;
    while (stranger === null && strangers.length < 64) {
      const xc = host().createXComponent({ id: freshId('stranger'), width: 8, height: 8 });
      strangers.push(xc);
      if (xc.handle() === address) stranger = xc;
    }
    if (stranger === null) {
      t.skip('the allocator did not reuse the address');
      return;
    }
    const forged = { [XC_PROPERTY]: stranger.exports[XC_PROPERTY] };
    host().log.clear();
    assert.doesNotThrow(() => gone.ctx._getDuration.call(forged));
    const ids = logTexts().filter((s) => s.startsWith('napi-->DAVArozodNapi::getInstance_()->getXComponentId id:'));
    assert.ok(!ids.includes(`napi-->DAVArozodNapi::getInstance_()->getXComponentId id:${stranger.id}`), ids.join('|'));
  } finally {
    for (const xc of strangers) xc.destroy();
  }
});
