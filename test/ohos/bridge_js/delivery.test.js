'use strict';
// Media events from the core's message threads reaching the script listener.
const test = require('node:test');
const assert = require('node:assert');
const { host, openPlayer, closeAll, until, spinUntil } = require('./helpers');

const BRIDGE_LINES = new Set(['napi-->messageCallBack', 'napi-->uv_queue_work', 'napi-->uv_queue_work end']);
const isBridgeLine = (t) => BRIDGE_LINES.has(t) || t.startsWith('napi-->post_event-->what:');
const deliveredCount = () => host().log.texts().filter((t) => t === 'napi-->uv_queue_work end').length;

// A listener that records each call's arguments and receiver.
function recorder(returns) {
  const calls = [];
  const fn = function (...args) {
    calls.push({ args, self: this });
    return returns;
  };
  return { fn, calls };
}

test.after(closeAll);

test('listener arguments', async (t) => {
  const rec = recorder({ ignored: true });
  const { player } = openPlayer('args', rec.fn);
  const cases = [
    { name: 'no text gives three numbers', post: [200, 0, 0], want: [1, 0, 0] },
    { name: 'error code arrives as the number -10000', post: [100, 7, 0], want: [100, -10000, 7] },
    { name: 'negative core argument', post: [100, -5, 0], want: [100, -10000, -5] },
    { name: 'both arguments kept', post: [502, 40, 60], want: [3, 40, 60] },
    { name: 'extreme values', post: [400, 2147483647, -2147483648], want: [5, 2147483647, -2147483648] },
    { name: 'text gives a fourth argument', post: [800, 0, 0, 'subtitle line'], want: [99, 0, 0, 'subtitle line'] },
    { name: 'empty text is still a string', post: [800, 0, 0, ''], want: [99, 0, 0, ''] },
    { name: 'timed text without text gives three', post: [800, 0, 0], want: [99, 0, 0] },
    { name: 'utf-8 text whole', post: [800, 0, 0, 'héllo ✓ 字幕'], want: [99, 0, 0, 'héllo ✓ 字幕'] },
    { name: 'image state with text', post: [1000, 3, 4, 'state'], want: [6, 3, 4, 'state'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      rec.calls.length = 0;
      host().core.post(player, ...c.post);
      await until(() => rec.calls.length >= 1, c.name);
      assert.strictEqual(rec.calls.length, 1);
      assert.deepStrictEqual(rec.calls[0].args, c.want);
      assert.strictEqual(rec.calls[0].self, undefined);
    });
  }
});

test('the text is the event record own copy, taken before the core frees it', async () => {
  const rec = recorder();
  const { player } = openPlayer('copy', rec.fn);
  const texts = Array.from({ length: 40 }, (_, i) => `text ${i} `.repeat(i * 25));
  const frees = host().core.textFrees();
  for (const text of texts) host().core.post(player, 800, 0, 0, text);
  // Nothing is delivered while the script thread is held: every text is freed first.
  spinUntil(() => host().core.textFrees() >= frees + texts.length, 'the core to free its texts');
  assert.strictEqual(rec.calls.length, 0);
  await until(() => rec.calls.length >= texts.length, 'the timed texts');
  assert.deepStrictEqual(
    rec.calls.map((c) => c.args),
    texts.map((text) => [99, 0, 0, text]),
  );
});

test('log lines of one event, in order', async () => {
  const rec = recorder();
  const { ctx, player } = openPlayer('log');
  host().log.clear();
  ctx._setMessageListener(rec.fn);
  // The new player's message thread writes its own lines whenever it gets to run.
  const scriptLines = host().log.texts().filter((t) => !t.startsWith('napi_proxy-->message_loop'));
  assert.strictEqual(scriptLines[0], 'napi-->msg----setMessageListener');
  host().log.clear();
  host().core.post(player, 200, 0, 0);
  await until(() => rec.calls.length === 1, 'the prepared event');
  await until(() => deliveredCount() === 1, 'the delivery end line');
  assert.deepStrictEqual(host().log.texts().filter(isBridgeLine), [
    'napi-->post_event-->what:1',
    'napi-->messageCallBack',
    'napi-->uv_queue_work',
    'napi-->uv_queue_work end',
  ]);
});

test('a new registration takes the events queued after it; earlier ones reach the earlier listener', async () => {
  const first = recorder();
  const second = recorder();
  const a = openPlayer('turn-a', first.fn);
  const b = openPlayer('turn-b');
  const post = (tag) => {
    for (let i = 0; i < 5; i++) {
      host().core.post(a.player, 800, 0, 0, `${tag} a ${i}`);
      host().core.post(b.player, 800, 0, 0, `${tag} b ${i}`);
    }
  };
  const frees = host().core.textFrees();
  post('before');
  // All ten are queued (their texts freed after the sink returned) before the second
  // registration, and none is delivered yet.
  spinUntil(() => host().core.textFrees() >= frees + 10, 'the first events to be queued');
  b.ctx._setMessageListener(second.fn);
  post('after');
  await until(() => first.calls.length + second.calls.length >= 20, 'all twenty events');

  const texts = (rec, tag, side) => rec.calls.map((c) => c.args[3]).filter((x) => x.startsWith(`${tag} ${side}`));
  const expected = (tag, side) => Array.from({ length: 5 }, (_, i) => `${tag} ${side} ${i}`);
  assert.strictEqual(first.calls.length, 10);
  assert.strictEqual(second.calls.length, 10);
  assert.deepStrictEqual(texts(first, 'before', 'a'), expected('before', 'a'));
  assert.deepStrictEqual(texts(first, 'before', 'b'), expected('before', 'b'));
  assert.deepStrictEqual(texts(second, 'after', 'a'), expected('after', 'a'));
  assert.deepStrictEqual(texts(second, 'after', 'b'), expected('after', 'b'));
});

test('a listener that is not a function: its events are dropped at delivery', async (t) => {
  const { ctx, player } = openPlayer('nonfn');
  const cases = [
    { name: 'number', args: [42] },
    { name: 'string', args: ['listener'] },
    { name: 'plain object', args: [{ call() {} }] },
    { name: 'null', args: [null] },
    { name: 'no argument', args: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const before = recorder();
      ctx._setMessageListener(before.fn);
      host().core.post(player, 200, 0, 0);
      await until(() => before.calls.length === 1, 'the event before');

      host().log.clear();
      ctx._setMessageListener(...c.args);
      for (let i = 0; i < 3; i++) host().core.post(player, 502, 1, i);
      await until(() => deliveredCount() === 3, 'three delivery steps');
      assert.strictEqual(before.calls.length, 1);

      const after = recorder();
      ctx._setMessageListener(after.fn);
      host().core.post(player, 300, 0, 0);
      await until(() => after.calls.length === 1, 'the event after');
      assert.deepStrictEqual(after.calls[0].args, [2, 0, 0]);
      assert.strictEqual(before.calls.length, 1);
    });
  }
});
