'use strict';
// The engine host: XComponents with exports objects of their own, the hold on the event
// loop until destroy, and loading from worker threads.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');

const REPO = path.resolve(__dirname, '..', '..', '..');
const HOST = path.join(REPO, 'platform', 'host');
const host = require(HOST);
const PROBE = path.join(host.buildDir, 'lib', 'xcomponent_probe.node');

test('each XComponent gets its own exports object and Init call', () => {
  const a = host.createXComponent({ id: 'first', width: 8, height: 4 });
  const b = host.createXComponent({ id: 'second', width: 8, height: 4 });
  try {
    assert.notStrictEqual(a.exports, b.exports);
    assert.strictEqual(a.load(PROBE), a.exports, 'load hands back the very exports object');
    assert.strictEqual(b.load(PROBE), b.exports);
    assert.strictEqual(a.exports.probeId, 'first');
    assert.strictEqual(b.exports.probeId, 'second');
    assert.strictEqual(b.exports.probeLoads, a.exports.probeLoads + 1, 'Init ran again for the second');
    assert.strictEqual(host.load({}, PROBE).probeError, 'unwrap', 'no XComponent on a bare object');
  } finally {
    a.destroy();
    b.destroy();
  }
});

test('an XComponent exposes its handle and window, and destroy ends it', () => {
  const xc = host.createXComponent({ id: 'w', width: 64, height: 48 });
  assert.deepStrictEqual(xc.windowSize(), { width: 64, height: 48 });
  assert.strictEqual(xc.pixels().length, 64 * 48 * 4);
  assert.strictEqual(xc.frameCount(), 0);
  assert.strictEqual(typeof xc.handle(), 'bigint');
  assert.notStrictEqual(xc.handle(), 0n);
  assert.notStrictEqual(xc.windowHandle(), xc.handle());
  assert.strictEqual(xc.registerCount(), 0);
  assert.strictEqual(xc.surfaceCreated(), -1, 'no callbacks registered');
  xc.surfaceChanged(16, 8);
  assert.deepStrictEqual(xc.windowSize(), { width: 16, height: 8 });

  xc.destroy();
  for (const call of [() => xc.pixels(), () => xc.surfaceCreated(), () => xc.handle(), () => xc.destroy()])
    assert.throws(call, /destroyed/);
  assert.strictEqual(host.load(xc.exports, PROBE).probeError, 'unwrap', 'a kept exports object no longer unwraps');
});

// A touch event the host cannot read is never dispatched half-read: the script gets the
// error that stopped the read, and the XComponent's callback does not run.
test('a touch event whose read throws is not dispatched', async (t) => {
  const xc = host.createXComponent({ id: 'touch-read', width: 8, height: 8 });
  xc.load();
  const boom = () => {
    throw new Error('boom');
  };
  const cases = [
    ['a field of the event', Object.defineProperty({}, 'x', { get: boom })],
    ['its points', Object.defineProperty({}, 'points', { get: boom })],
    ['a field of a point', { points: [Object.defineProperty({}, 'force', { get: boom })] }],
    ['the pressed flag of a point', { points: [Object.defineProperty({}, 'isPressed', { get: boom })] }],
  ];
  try {
    for (const [name, event] of cases) {
      await t.test(name, () => {
        host.log.clear();
        assert.throws(() => xc.touch(event), /^Error: boom$/);
        assert.deepStrictEqual(host.log.texts().filter((line) => line.includes('Touch')), []);
      });
    }
    xc.touch({ x: 1, points: [{ force: 1 }] });
    assert.ok(host.log.texts().includes('napi-->DispatchTouchEventCB'), 'a readable event still reaches the callback');
  } finally {
    xc.destroy();
  }
});

test('core controls refuse unknown players and engines', () => {
  assert.strictEqual(host.core.post(1e9, 200, 0, 0), -1);
  assert.strictEqual(host.core.post(1e9, 800, 0, 0, 'text'), -1);
  assert.strictEqual(host.core.refCount(1e9), 0);
  assert.throws(() => host.core.setDefaultEngine('vlc'), /unknown engine/);
});

// The child creates one XComponent; `after` is what it does next.
function childScript(after) {
  return `const host = require(${JSON.stringify(HOST)});
const xc = host.createXComponent({ id: 'child', width: 2, height: 2 });
${after}`;
}

test('a live XComponent keeps the event loop running until destroy', async (t) => {
  await t.test('destroyed after a timer, the process ends on its own', () => {
    const r = spawnSync(process.execPath, ['-e', childScript("setTimeout(() => { xc.destroy(); console.log('destroyed'); }, 50);")], {
      encoding: 'utf8',
      timeout: 60000,
    });
    assert.strictEqual(r.error, undefined, 'the child ended within the bound');
    assert.strictEqual(r.status, 0, r.stderr);
    assert.match(r.stdout, /destroyed/);
  });

  await t.test('never destroyed, a script without timers stays', async () => {
    const child = spawn(process.execPath, ['-e', childScript("console.log('ready');")], { stdio: ['ignore', 'pipe', 'inherit'] });
    let exited = false;
    child.on('exit', () => {
      exited = true;
    });
    await new Promise((resolve, reject) => {
      const bound = setTimeout(() => reject(new Error('child never got ready')), 60000);
      child.stdout.on('data', (d) => {
        if (String(d).includes('ready')) {
          clearTimeout(bound);
          resolve();
        }
      });
    });
    await new Promise((resolve) => setTimeout(resolve, 2000));
    assert.strictEqual(exited, false, 'the child left while its XComponent lived');
    child.kill('SIGKILL');
  });
});

test('the host and an add-on load in a worker thread', async () => {
  const worker = new Worker(
    `const { parentPort } = require('node:worker_threads');
const host = require(${JSON.stringify(HOST)});
const xc = host.createXComponent({ id: 'in-worker', width: 2, height: 2 });
parentPort.postMessage(xc.load(${JSON.stringify(PROBE)}).probeId);
xc.destroy();`,
    { eval: true },
  );
  const messages = [];
  worker.on('message', (m) => messages.push(m));
  const code = await new Promise((resolve, reject) => {
    const bound = setTimeout(() => reject(new Error('worker did not end')), 60000);
    worker.on('error', reject);
    worker.on('exit', (c) => {
      clearTimeout(bound);
      resolve(c);
    });
  });
  assert.strictEqual(code, 0);
  assert.deepStrictEqual(messages, ['in-worker']);
});

// Workers in a process whose main thread never loads the module: each round starts after
// the last environment holding the module has ended. A worker that plays sets up a player
// and waits for its event; the others only load (the listener is the process's one, so two
// at once would take each other's events).
const LOADING_WORKER = `
const { parentPort, workerData, threadId } = require('node:worker_threads');
const host = require(${JSON.stringify(HOST)});
const xc = host.createXComponent({ id: 'worker-' + threadId, width: 8, height: 8 });
const ctx = xc.load();
const methods = Object.getOwnPropertyNames(ctx).filter((name) => typeof ctx[name] === 'function').length;
if (!workerData.play) {
  // The probe, loaded after the module, is closed after it in this worker's teardown.
  if (workerData.marker) process.dlopen({ exports: {} }, ${JSON.stringify(PROBE)});
  parentPort.postMessage(methods);
  xc.destroy();
} else {
  xc.surfaceCreated();
  ctx._setMessageListener((what, arg1, arg2) => {
    parentPort.postMessage([methods, what, arg1, arg2]);
    xc.destroy();
  });
  const before = new Set(host.core.players());
  ctx._native_setup();
  host.core.post(host.core.players().find((p) => !before.has(p)), 200, 0, 0);
}
`;

// run(name, workerData, onMessage): a LOADING_WORKER, to the line that tells how it ended.
const RUN_WORKER = `
const { Worker } = require('node:worker_threads');
function run(name, data, onMessage = () => {}) {
  const w = new Worker(${JSON.stringify(LOADING_WORKER)}, { eval: true, workerData: data });
  const got = [];
  w.on('message', (m) => {
    got.push(m);
    onMessage(m);
  });
  w.on('error', (e) => console.log(name + ' error: ' + e.message));
  return new Promise((resolve) => w.on('exit', (code) => resolve(name + ' exit ' + code + ' ' + JSON.stringify(got))));
}
`;

const WORKER_ROUNDS = `${RUN_WORKER}
(async () => {
  for (const name of ['first', 'second']) console.log(await run(name, { play: true }));
  for (const line of await Promise.all([run('pair a', {}), run('pair b', {})])) console.log(line);
  console.log(await run('last', { play: true }));
  // Each load that registered the module again had a copy of the helper of its own: no
  // folder of copies is left, and no copy is mapped once the workers that loaded them ended.
  const fs = require('node:fs');
  const mine = 'xcomponent_host-' + process.pid + '-';
  const folders = fs.readdirSync(require('node:os').tmpdir()).filter((name) => name.startsWith(mine));
  const maps = fs.readFileSync('/proc/self/maps', 'utf8').split('\\n').filter((line) => line.includes('/' + mine));
  console.log('helper copies left: ' + folders.length + ' folders, ' + maps.length + ' mappings');
})();
`;

test('workers that load the module after the last one holding it ended each get a working module', () => {
  const r = spawnSync(process.execPath, ['-e', WORKER_ROUNDS], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(r.signal, null, `child killed by ${r.signal}: ${r.stdout} ${r.stderr}`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual(r.stdout.trim().split('\n'), [
    'first exit 0 [[28,1,0,0]]',
    'second exit 0 [[28,1,0,0]]',
    'pair a exit 0 [28]',
    'pair b exit 0 [28]',
    'last exit 0 [[28,1,0,0]]',
    'helper copies left: 0 folders, 0 mappings',
  ]);
});

// A worker that loads the module while another one's teardown lets go of it. Node lets go of
// an add-on with dlclose and then drops its record of the add-on's registration, outside the
// lock its loads take; a load that finds the file still mapped (so no constructor ran) and
// then no record gets "Module did not self-register". The shim makes the two cross there on
// every run: the ending worker's dlclose of the registration helper waits for the loading
// worker's dlopen of it, and that dlopen returns only once the ending worker has gone on to
// close the probe it loaded after the module.
const TEARDOWN_RACE = `${RUN_WORKER}
(async () => {
  console.log(await run('first', {}));
  let loading;
  const ending = run('ending', { marker: true }, () => {
    loading = run('loading', {});
  });
  console.log(await ending);
  console.log(await loading);
})();
`;

test('a worker that loads the module while the last one holding it ends gets a working module', () => {
  const shim = path.join(host.buildDir, 'lib', 'libhost_teardown_shim.so');
  const preload = [process.env.LD_PRELOAD, shim].filter(Boolean).join(':');
  const r = spawnSync(process.execPath, ['-e', TEARDOWN_RACE], {
    encoding: 'utf8',
    timeout: 120000,
    env: { ...process.env, LD_PRELOAD: preload },
  });
  assert.strictEqual(r.signal, null, `child killed by ${r.signal}: ${r.stdout} ${r.stderr}`);
  const shimLines = r.stderr.split('\n').filter((line) => line.startsWith('teardown shim: '));
  assert.deepStrictEqual(
    shimLines.slice(0, 5),
    [
      'teardown shim: helper opened by the ending worker',
      'teardown shim: helper opened by the loading worker',
      'teardown shim: helper closing',
      'teardown shim: marker closed',
      'teardown shim: helper handed to Node',
    ],
    'the two workers crossed where the shim holds them',
  );
  assert.deepStrictEqual(r.stdout.trim().split('\n'), ['first exit 0 [28]', 'ending exit 0 [28]', 'loading exit 0 [28]']);
  assert.strictEqual(r.status, 0, r.stderr);
});
