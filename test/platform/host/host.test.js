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
      timeout: 20000,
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
      const bound = setTimeout(() => reject(new Error('child never got ready')), 20000);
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
    const bound = setTimeout(() => reject(new Error('worker did not end')), 20000);
    worker.on('error', reject);
    worker.on('exit', (c) => {
      clearTimeout(bound);
      resolve(c);
    });
  });
  assert.strictEqual(code, 0);
  assert.deepStrictEqual(messages, ['in-worker']);
});
