'use strict';
// Calls out of order and on the wrong object: after the player is shut down, set-up over
// and over, listeners that are not functions, receivers that are not the context.
const test = require('node:test');
const assert = require('node:assert');
const { host, attachWithPlayer, takeDown, closeAll } = require('../binding/fixture');
const { METHODS, sampleArgs, idleResult, coreCalls, callsOf, refBalance, until, label } = require('./methods');

test.after(closeAll);

const core = () => host().core;
const WAIT_MS = 30000;

// The methods that reach a player once it exists.
const REACHING = METHODS.filter((m) => m.empty !== null && m.empty.length > 0);

const RESULT_TYPES = new Set(['undefined', 'boolean', 'number', 'string']);

// Receivers of all sorts that carry no XComponent of their own and were never attached.
function foreignReceivers() {
  // Not kept with the others: it is destroyed here already.
  const gone = host().createXComponent({ id: 'destroyed', width: 8, height: 8 });
  gone.destroy();
  // Objects another add-on wrapped (the engine host): what they unwrap to is no binding.
  const stranger = host().createXComponent({ id: 'stranger', width: 8, height: 8 });
  test.after(() => stranger.destroy());
  return [
    ['plain object', {}],
    ['null', null],
    ['undefined', undefined],
    ['number', 42],
    ['string', 'ctx'],
    ['boolean', true],
    ['symbol', Symbol('r')],
    ['BigInt', 7n],
    ['array', []],
    ['function', () => {}],
    ['property holding a plain object', { __NATIVE_XCOMPONENT_OBJ__: {} }],
    ['property holding a number', { __NATIVE_XCOMPONENT_OBJ__: 42 }],
    ['property holding null', { __NATIVE_XCOMPONENT_OBJ__: null }],
    ['an XComponent handle of the engine host', gone._h],
    ["an XComponent's own object, never attached", stranger.exports.__NATIVE_XCOMPONENT_OBJ__],
    ['an object inheriting from one the engine host wrapped', Object.create(gone._h)],
  ];
}

test('receivers that are not the context', async (t) => {
  const own = attachWithPlayer();
  const receivers = foreignReceivers();

  // The empty id's binding has no player yet: nothing reaches the core.
  for (const m of METHODS.filter((x) => x.name !== '_native_setup')) {
    await t.test(`before the empty id has a player: ${m.name}`, () => {
      for (const [what, r] of receivers) {
        core().reset();
        const args = sampleArgs(m);
        assert.strictEqual(own.ctx[m.name].call(r, ...args), idleResult(m), what);
        assert.deepStrictEqual(coreCalls(), [], what);
      }
    });
  }

  let empty = null;
  await t.test('_native_setup on a foreign receiver sets up the empty id with nulls', () => {
    const before = new Set(core().players());
    core().reset();
    own.ctx._native_setup.call({});
    const created = core().players().filter((p) => !before.has(p));
    assert.strictEqual(created.length, 1);
    empty = created[0];
    const calls = callsOf(empty);
    assert.deepStrictEqual(
      calls.filter(([n]) => n === 'tavmp_ohos_set_surface' || n === 'tavmp_set_weak_thiz'),
      [
        ['tavmp_ohos_set_surface', 'null'],
        ['tavmp_set_weak_thiz', 'null'],
      ],
    );
  });

  for (const [what, r] of receivers) {
    await t.test(`calls go to the empty id's player: ${what}`, () => {
      for (const m of REACHING) {
        core().reset();
        const result = own.ctx[m.name].call(r, ...sampleArgs(m));
        assert.ok(RESULT_TYPES.has(typeof result), m.name);
        const calls = coreCalls();
        assert.ok(calls.length > 0, m.name);
        assert.ok(
          calls.every((c) => c.player === empty),
          `${m.name}: ${JSON.stringify(calls)}`,
        );
        assert.strictEqual(calls.find((c) => !c.name.includes('ref')).name, m.empty[0][0], m.name);
      }
    });
  }

  await t.test('a receiver that inherits the context reaches its player', () => {
    core().reset();
    own.ctx._seekTo.call(Object.create(own.ctx), '9');
    assert.deepStrictEqual(callsOf(own.player), [['tavmp_seek_to', '9']]);
  });

  await t.test("another context's methods reach the other player", () => {
    const other = attachWithPlayer();
    core().reset();
    own.ctx._seekTo.call(other.ctx, '11');
    assert.deepStrictEqual(callsOf(other.player), [['tavmp_seek_to', '11']]);
    assert.deepStrictEqual(callsOf(own.player), []);
  });

  await t.test("an error thrown by the receiver's own getter reaches the script", () => {
    const hostile = {
      get __NATIVE_XCOMPONENT_OBJ__() {
        throw new Error('getter');
      },
    };
    core().reset();
    assert.throws(() => own.ctx._getDuration.call(hostile), /getter/);
    assert.ok(coreCalls().every((c) => c.player === empty));
    // The engine is left without a pending exception: the next call works.
    core().reset();
    own.ctx._start();
    assert.deepStrictEqual(callsOf(own.player), [['tavmp_start', '']]);
  });
});

test('the context of an XComponent taken down still reaches its player', async (t) => {
  const gone = attachWithPlayer();
  takeDown(gone.xc);
  for (const m of REACHING) {
    await t.test(m.name, () => {
      core().reset();
      gone.ctx[m.name](...sampleArgs(m));
      const calls = coreCalls();
      assert.ok(
        calls.length > 0 && calls.every((c) => c.player === gone.player),
        JSON.stringify(calls),
      );
    });
  }
});

test('after _release and after _reset every method reaches the shut-down player', async (t) => {
  for (const stop of ['_release', '_reset']) {
    for (const m of METHODS.filter((x) => x.name !== '_native_setup')) {
      await t.test(`${stop} then ${label(m.name, sampleArgs(m))}`, () => {
        const { ctx, player } = attachWithPlayer();
        ctx[stop]();
        core().reset();
        const result = ctx[m.name](...sampleArgs(m));
        assert.ok(RESULT_TYPES.has(typeof result));
        const calls = coreCalls();
        assert.ok(
          calls.every((c) => c.player === player),
          JSON.stringify(calls),
        );
        assert.deepStrictEqual(
          callsOf(player).map(([n]) => n),
          m.empty.map(([n]) => n),
        );
        // Each call gives back every reference it took.
        assert.ok([...refBalance(calls).values()].every((b) => b === 0));
        assert.ok(core().players().includes(player), 'the handle is kept');
      });
    }
  }
});

// Waits until at least n players have been freed since process start.
async function untilDestroyed(n) {
  await until(() => core().destroyedTotal() >= n, `${n} players destroyed`, WAIT_MS);
}

test('_native_setup over and over retires each previous player', async (t) => {
  const ROUNDS = 50;
  const { ctx, player: first } = attachWithPlayer();
  const created0 = core().createdTotal();
  const destroyed0 = core().destroyedTotal();
  core().reset();
  for (let i = 0; i < ROUNDS; i++) ctx._native_setup();

  await t.test('one player created per call, one shut down for each but the last', () => {
    assert.strictEqual(core().createdTotal() - created0, ROUNDS);
    const calls = coreCalls();
    assert.strictEqual(calls.filter((c) => c.name === 'tavmp_global_init').length, 0, 'global init once per binding');
    const shut = calls.filter((c) => c.name === 'tavmp_shutdown').map((c) => c.player);
    assert.strictEqual(shut.length, ROUNDS);
    assert.strictEqual(new Set(shut).size, ROUNDS, 'each retired player shut down once');
    assert.strictEqual(shut[0], first);
  });

  await t.test('the retired players are freed', async () => {
    await untilDestroyed(destroyed0 + ROUNDS);
    assert.ok(!core().players().includes(first));
  });

  await t.test('calls reach the last player only', () => {
    const last = core().players().at(-1);
    core().reset();
    ctx._seekTo('3');
    assert.deepStrictEqual(
      coreCalls()
        .filter((c) => !c.name.includes('ref'))
        .map((c) => [c.player, c.name, c.args]),
      [[last, 'tavmp_seek_to', '3']],
    );
  });

  await t.test('after _release and _reset a new set-up retires the shut-down player', async () => {
    for (const stop of ['_release', '_reset']) {
      const before = core().players().at(-1);
      const destroyed = core().destroyedTotal();
      ctx[stop]();
      ctx._native_setup();
      await untilDestroyed(destroyed + 1);
      assert.ok(!core().players().includes(before), stop);
    }
  });

  await t.test('a failed creation leaves no player; the methods fall back', async () => {
    const before = core().players().at(-1);
    const destroyed = core().destroyedTotal();
    core().failNextCreate(1);
    ctx._native_setup();
    await untilDestroyed(destroyed + 1);
    assert.ok(!core().players().includes(before));
    core().reset();
    for (const m of METHODS.filter((x) => x.name !== '_native_setup')) {
      assert.strictEqual(ctx[m.name](...sampleArgs(m)), idleResult(m), m.name);
    }
    assert.deepStrictEqual(coreCalls(), []);
    ctx._native_setup();
    core().reset();
    ctx._start();
    assert.strictEqual(callsOf(core().players().at(-1)).length, 1);
  });
});

test('_setMessageListener with values that are not functions', async (t) => {
  const { ctx, player } = attachWithPlayer();
  const cases = [
    ['symbol', [Symbol('l')], false],
    ['BigInt', [1n], false],
    ['undefined', [undefined], false],
    ['boxed string', [new String('f')], false],
    ['object with a call method', [{ call() {}, apply() {} }], false],
    ['callable proxy', [new Proxy(function () {}, {})], true],
    ['bound function', [function () {}.bind(null)], true],
  ];
  // Buffering progress, told apart by its first argument; it reaches the script as (3, n, 0).
  let n = 0;
  for (const [what, args, callable] of cases) {
    await t.test(what, async () => {
      const got = [];
      const record = (...a) => got.push(a);
      // A callable stand-in forwards to the recorder, so its own events can be seen.
      if (callable) {
        const target = args[0];
        args[0] = new Proxy(target, { apply: (_f, _this, a) => record(...a) });
      }
      assert.strictEqual(ctx._setMessageListener(...args, 'extra'), undefined);
      const first = ++n;
      // The core frees an event's text once the sink has queued it: from then on the
      // event belongs to this registration.
      const frees = core().textFrees();
      assert.strictEqual(core().post(player, 502, first, 0, 'queued'), 0);
      await until(() => core().textFrees() > frees, 'the first event queued', WAIT_MS);
      const after = [];
      ctx._setMessageListener((...a) => after.push(a));
      const second = ++n;
      assert.strictEqual(core().post(player, 502, second, 0), 0);
      await until(() => after.length > 0, 'the event after', WAIT_MS);
      assert.deepStrictEqual(after, [[3, second, 0]]);
      assert.deepStrictEqual(got, callable ? [[3, first, 0]] : []);
    });
  }
});

// In a child process: a wrong pointer may bring the whole engine down.
const FOREIGN_WRAP_SCRIPT = `
  const host = require(${JSON.stringify(require.resolve('../../../platform/host'))});
  const xc = host.createXComponent({ id: 'wrapped', width: 8, height: 8 });
  const ctx = xc.load();
  host.core.reset();
  host.core.setDefaultEngine('scripted');
  // The engine host's own handle: an object wrapped by another native add-on.
  const r = ctx._getDuration.call({ __NATIVE_XCOMPONENT_OBJ__: xc._h });
  process.stdout.write(JSON.stringify({ r, calls: host.core.calls().length }));
  xc.destroy();
`;

test(
  'a receiver whose property wraps an object of another add-on goes on with the empty id',
  () => {
    const { spawnSync } = require('node:child_process');
    const child = spawnSync(process.execPath, ['-e', FOREIGN_WRAP_SCRIPT], { encoding: 'utf8', timeout: WAIT_MS });
    assert.strictEqual(child.status, 0, child.stderr.split('\n').slice(0, 3).join('\n'));
    assert.deepStrictEqual(JSON.parse(child.stdout), { r: 0, calls: 0 });
  },
);
