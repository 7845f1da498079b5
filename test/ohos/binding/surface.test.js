'use strict';
// The XComponent callbacks: what the binding keeps of them, as _native_setup hands it on.
const { until, sleep } = require('../../support/until.js');
const test = require('node:test');
const assert = require('node:assert');
const { host, resetCore, logTexts, buildPath, attach, attachWithPlayer, playerCalls, pointerText, takeDown, closeAll } = require('./fixture');

test.after(closeAll);

// The surface and weak pointer that _native_setup handed to the new player.
function setupPair(ctx) {
  const before = new Set(host().core.players());
  resetCore();
  ctx._native_setup();
  const player = host().core.players().find((p) => !before.has(p));
  const calls = playerCalls(player);
  const surface = calls.find(([n]) => n === 'tavmp_ohos_set_surface');
  const weak = calls.find(([n]) => n === 'tavmp_set_weak_thiz');
  return { surface: surface && surface[1], weak: weak && weak[1] };
}

function createdLines(id, sizeOk) {
  return [
    'napi-->OnSurfaceCreatedCB',
    'napi-->OnSurfaceCreatedCB-->success',
    'napi-->DAVArozodNapi::getInstance',
    'napi-->DAVArozodNapi::getInstance return',
    'napi-->OnSurfaceCreated',
    ...(sizeOk ? ['napi-->OnSurfaceCreated-->success'] : []),
    'napi-->DAVArozodNapi::SetXComponentAndNativeWindow',
  ];
}

test('before the surface exists _native_setup passes nulls', () => {
  const { ctx } = attach();
  assert.deepStrictEqual(setupPair(ctx), { surface: 'null', weak: 'null' });
});

test('surface created stores XComponent and window; change keeps them, destroy forgets them', () => {
  const { xc, ctx, id } = attach();
  const want = { surface: pointerText(xc.windowHandle()), weak: pointerText(xc.handle()) };

  host().log.clear();
  xc.surfaceCreated();
  assert.deepStrictEqual(logTexts(), createdLines(id, true));
  assert.deepStrictEqual(setupPair(ctx), want);

  host().log.clear();
  xc.surfaceChanged(1920, 1080);
  assert.deepStrictEqual(logTexts(), [
    'napi-->OnSurfaceChangedCB',
    'napi-->DAVArozodNapi::getInstance',
    'napi-->DAVArozodNapi::getInstance return',
    'napi-->OnSurfaceChanged',
  ]);
  assert.deepStrictEqual(setupPair(ctx), want);

  host().log.clear();
  xc.surfaceDestroyed();
  assert.deepStrictEqual(logTexts(), [
    'napi-->OnSurfaceDestroyedCB',
    'napi-->DAVArozodNapi::getInstance',
    'napi-->DAVArozodNapi::getInstance return',
    'napi-->OnSurfaceDestroyed',
    // The player set up above lets go of the window.
    'napi_proxy-->get_media_player',
  ]);
  assert.deepStrictEqual(setupPair(ctx), { surface: 'null', weak: 'null' });
});

test('a failing size query still stores the pair', () => {
  const { xc, ctx, id } = attach();
  xc.failSize(true);
  host().log.clear();
  xc.surfaceCreated();
  assert.deepStrictEqual(logTexts(), createdLines(id, false));
  assert.deepStrictEqual(setupPair(ctx), { surface: pointerText(xc.windowHandle()), weak: pointerText(xc.handle()) });
});

test('a failing id query ends each callback after its entry line', async (t) => {
  const entries = [
    ['surfaceCreated', 'napi-->OnSurfaceCreatedCB'],
    ['surfaceChanged', 'napi-->OnSurfaceChangedCB'],
    ['surfaceDestroyed', 'napi-->OnSurfaceDestroyedCB'],
    ['touch', 'napi-->DispatchTouchEventCB'],
  ];
  const { xc, ctx } = attach();
  for (const [call, line] of entries) {
    await t.test(call, () => {
      xc.failId(true);
      host().log.clear();
      if (call === 'surfaceChanged') xc.surfaceChanged(10, 10);
      else if (call === 'touch') xc.touch({ x: 1, y: 2 });
      else xc[call]();
      assert.deepStrictEqual(logTexts(), [line]);
      xc.failId(false);
    });
  }
  // Nothing was stored by the failed creation.
  assert.deepStrictEqual(setupPair(ctx), { surface: 'null', weak: 'null' });
});

test('touch events are read, and a failing read only drops its line', async (t) => {
  const { xc } = attach();
  for (const fail of [false, true]) {
    await t.test(fail ? 'failing' : 'succeeding', () => {
      xc.failTouch(fail);
      host().log.clear();
      xc.touch({ x: 3, y: 4 });
      assert.deepStrictEqual(logTexts(), [
        'napi-->DispatchTouchEventCB',
        'napi-->DAVArozodNapi::getInstance',
        'napi-->DAVArozodNapi::getInstance return',
        'napi-->DispatchTouchEvent',
        ...(fail ? [] : ['napi-->DispatchTouchEvent-->success']),
      ]);
    });
  }
});

test('two XComponents keep their own windows', () => {
  const a = attach();
  const b = attach();
  a.xc.surfaceCreated();
  b.xc.surfaceCreated();
  assert.notStrictEqual(a.xc.windowHandle(), b.xc.windowHandle());
  assert.strictEqual(setupPair(a.ctx).surface, pointerText(a.xc.windowHandle()));
  assert.strictEqual(setupPair(b.ctx).surface, pointerText(b.xc.windowHandle()));
});

test('a later surface under the same id replaces the stored pair', () => {
  const first = attach();
  const second = attach({ id: first.id });
  first.xc.surfaceCreated();
  second.xc.surfaceCreated();
  assert.notStrictEqual(first.xc.windowHandle(), second.xc.windowHandle());
  const want = { surface: pointerText(second.xc.windowHandle()), weak: pointerText(second.xc.handle()) };
  // One binding: either object hands on the latest pair.
  assert.deepStrictEqual(setupPair(first.ctx), want);
  assert.deepStrictEqual(setupPair(second.ctx), want);
});

test('an id of 128 characters is read whole', () => {
  const id = 'i'.repeat(128);
  const { xc, ctx } = attach({ id });
  host().log.clear();
  xc.surfaceCreated();
  assert.deepStrictEqual(logTexts(), createdLines(id, true));
  host().log.clear();
  ctx._start();
  assert.ok(logTexts().includes(`napi-->DAVArozodNapi::getInstance_()->getXComponentId id:${id}`));
});

const { MEDIA_PREPARED, PROP_SPEED } = require('../../support/codes');

// An XComponent whose FFmpeg player plays the sample clip in a loop, as fast as it can, so
// frames reach its window all the time.
async function playing(events) {
  const a = attachWithPlayer();
  a.ctx._setMessageListener((what) => events.push(what));
  a.ctx._setOption('4', 'engine', 'ffmpeg');
  a.ctx._setPropertyFloat(PROP_SPEED, '0');
  a.ctx._setLoopCount('0');
  a.ctx._setDataSource(buildPath('media', 'sample.mp4'));
  a.ctx._prepareAsync();
  await until(() => events.includes(MEDIA_PREPARED), 'prepared');
  a.ctx._start();
  await until(() => a.xc.frameCount() > 0, 'the first frame');
  return a;
}

const surfaceCalls = (player) => playerCalls(player).filter(([n]) => n === 'tavmp_ohos_set_surface');

test('a surface destroyed while its player plays takes the window back from the player', async (t) => {
  await t.test('surface destroyed and created again', async () => {
    const a = await playing([]);
    resetCore();
    a.xc.surfaceDestroyed();
    assert.deepStrictEqual(surfaceCalls(a.player), [['tavmp_ohos_set_surface', 'null']]);
    const frames = a.xc.frameCount();
    await sleep(100);
    assert.strictEqual(a.xc.frameCount(), frames, 'no frame reaches the window after its surface is gone');
    assert.strictEqual(a.ctx._isPlaying(), true, 'the player keeps its state');
    resetCore();
    a.xc.surfaceCreated();
    assert.deepStrictEqual(surfaceCalls(a.player), [['tavmp_ohos_set_surface', pointerText(a.xc.windowHandle())]]);
    await until(() => a.xc.frameCount() > frames, 'frames on the new surface');
    a.ctx._release();
  });

  await t.test('XComponent taken down: its window is freed after the surface callback', async () => {
    const a = await playing([]);
    resetCore();
    takeDown(a.xc);
    // Long enough for many frames: under AddressSanitizer a write into the freed window
    // ends the process here.
    await sleep(150);
    assert.deepStrictEqual(surfaceCalls(a.player), [['tavmp_ohos_set_surface', 'null']]);
    // A new XComponent under the same id reaches the same player and can release it; its
    // own set-up before its surface exists gets no window, not the freed one.
    const again = attach({ id: a.id });
    resetCore();
    again.ctx._release();
    assert.ok(playerCalls(a.player).some(([n]) => n === 'tavmp_shutdown'));
    assert.deepStrictEqual(setupPair(again.ctx), { surface: 'null', weak: 'null' });
  });
});

test("the end of a replaced XComponent's surface leaves the player on the newer one", () => {
  const first = attach();
  const second = attach({ id: first.id });
  first.xc.surfaceCreated();
  second.xc.surfaceCreated();
  const player = attachPlayer(second.ctx);
  resetCore();
  first.xc.surfaceDestroyed();
  assert.deepStrictEqual(surfaceCalls(player), [], 'the player draws on the second window');
  assert.deepStrictEqual(setupPair(first.ctx), { surface: pointerText(second.xc.windowHandle()), weak: pointerText(second.xc.handle()) });
});

// The player _native_setup creates on ctx.
function attachPlayer(ctx) {
  const before = new Set(host().core.players());
  ctx._native_setup();
  return host().core.players().find((p) => !before.has(p));
}
