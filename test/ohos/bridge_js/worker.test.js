'use strict';
// A worker thread's environment registers the listener and ends while its player's
// message thread still queues: nothing crashes, its player ends with it (what was queued
// for it is dropped), and a later registration on the main thread works as before. The main thread
// stays off the module while the worker uses it, but loads it first: the engine unloads an
// add-on with the last environment that loaded it, and the players' message threads run
// the module's code.
const test = require('node:test');
const assert = require('node:assert');
const { Worker } = require('node:worker_threads');
const { HOST_PATH, host, openPlayer, closeAll, until } = require('./helpers');

const WORKER = `
'use strict';
const { workerData, parentPort } = require('node:worker_threads');
const host = require(workerData.hostPath);
const xc = host.createXComponent({ id: 'worker-xc', width: 64, height: 48 });
const ctx = xc.load();
xc.surfaceCreated();
let got = 0;
ctx._setMessageListener(() => { got += 1; });
const before = new Set(host.core.players());
ctx._native_setup();
const player = host.core.players().find((p) => !before.has(p));
host.core.burst(player, workerData.burst);
const deadline = Date.now() + 20000;
const timer = setInterval(() => {
  if (got < workerData.exitAfter && Date.now() < deadline) return;
  clearInterval(timer);
  parentPort.postMessage({ player, got });
  process.exit(0);
}, 1);
`;

test.after(closeAll);

const BURST = 200000;

test('the registering worker ends while events flow', async () => {
  const calls = [];
  const main = openPlayer('before-worker');
  const frees = host().core.textFrees();
  const worker = new Worker(WORKER, { eval: true, workerData: { hostPath: HOST_PATH, burst: BURST, exitAfter: 500 } });
  let report = null;
  worker.on('message', (m) => {
    report = m;
  });
  const exitCode = await new Promise((resolve, reject) => {
    worker.on('exit', resolve);
    worker.on('error', reject);
  });
  assert.strictEqual(exitCode, 0);
  assert.ok(report !== null && report.got >= 500, `worker report ${JSON.stringify(report)}`);

  // Its player was shut down with the environment: every text of the burst (half of it
  // carries one) is freed, delivered or not, and the core frees the player once its
  // threads let go, so nothing more can be posted to it.
  host().core.burstJoin();
  await until(() => host().core.textFrees() >= frees + BURST / 2, "the worker's backlog to go");
  await until(() => !host().core.players().includes(report.player), "the worker's player to be freed");
  assert.notStrictEqual(host().core.post(report.player, 502, 1, 2), 0, 'the worker\'s player takes no events');

  // The module goes on: a main-thread listener gets the events of the player left.
  main.ctx._setMessageListener((...args) => calls.push(args));
  host().core.post(main.player, 300, 0, 0);
  await until(() => calls.length >= 1, 'the event after the new registration');
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepStrictEqual(calls, [[2, 0, 0]]);
});

// Here only the worker ever loads the module, so its environment is the last one that
// did: the engine lets go of the module with it while the player's message thread still
// runs the module's code. The process must carry on and end cleanly.
const WORKER_ONLY = `
'use strict';
const { Worker } = require('node:worker_threads');
const host = require(${JSON.stringify(HOST_PATH)});
const worker = new Worker(${JSON.stringify(WORKER)}, {
  eval: true,
  workerData: { hostPath: ${JSON.stringify(HOST_PATH)}, burst: ${BURST}, exitAfter: 500 },
});
worker.on('exit', (code) => {
  host.core.burstJoin();
  // The player ended with the worker's environment; its message thread lets go of it.
  const left = () => (host.core.players().length === 0 ? console.log('main done ' + code) : setTimeout(left, 5));
  left();
});
`;

test('a worker that alone loaded the module ends while events flow', () => {
  const { spawnSync } = require('node:child_process');
  const r = spawnSync(process.execPath, ['-e', WORKER_ONLY], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(r.signal, null, `child killed by ${r.signal}: ${r.stderr}`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.match(r.stdout, /main done 0/);
});

// Two workers replace the listener at the same time while their players' threads queue:
// each registration must pair its own environment with its own listener, or a delivery
// would reach a listener of another thread's engine. Both set up one after the other (the
// binding registry is the script threads' alone), then register together.
const REGISTERING_WORKER = `
'use strict';
const { workerData, parentPort } = require('node:worker_threads');
const host = require(workerData.hostPath);
const xc = host.createXComponent({ id: 'registering-' + workerData.k, width: 64, height: 48 });
const ctx = xc.load();
xc.surfaceCreated();
const before = new Set(host.core.players());
ctx._native_setup();
const player = host.core.players().find((p) => !before.has(p));
const flags = new Int32Array(workerData.sab);
parentPort.postMessage('ready');
Atomics.wait(flags, 0, 0, 20000);
host.core.burst(player, workerData.burst);
let got = 0;
let done = 0;
const listener = () => { got += 1; };
function round() {
  for (let i = 0; i < 100; i++) ctx._setMessageListener(i % 2 === 0 ? listener : () => { got += 1; });
  done += 100;
  if (done < workerData.registrations) return setImmediate(round);
  parentPort.postMessage({ got });
  process.exit(0);
}
round();
`;

const TWO_REGISTERING = `
'use strict';
const { Worker } = require('node:worker_threads');
const host = require(${JSON.stringify(HOST_PATH)});
host.log.setMode('drop');
const anchor = host.createXComponent({ id: 'anchor', width: 64, height: 48 });
anchor.load();
const sab = new SharedArrayBuffer(4);
const reports = [];
function start(k) {
  return new Promise((resolve, reject) => {
    const w = new Worker(${JSON.stringify(REGISTERING_WORKER)}, {
      eval: true,
      workerData: { hostPath: ${JSON.stringify(HOST_PATH)}, k, sab, burst: 50000, registrations: 20000 },
    });
    w.on('message', (m) => (m === 'ready' ? resolve(w) : reports.push(m)));
    w.on('error', reject);
  });
}
(async () => {
  const workers = [await start(0), await start(1)];
  const exits = workers.map((w) => new Promise((resolve) => w.on('exit', resolve)));
  Atomics.store(new Int32Array(sab), 0, 1);
  Atomics.notify(new Int32Array(sab), 0);
  const codes = await Promise.all(exits);
  host.core.burstJoin();
  console.log(JSON.stringify({ codes, reports: reports.length }));
  anchor.destroy();
})();
`;

test('two workers registering at once keep each pair their own', () => {
  const { spawnSync } = require('node:child_process');
  const r = spawnSync(process.execPath, ['-e', TWO_REGISTERING], { encoding: 'utf8', timeout: 120000 });
  assert.strictEqual(r.signal, null, `child killed by ${r.signal}: ${r.stderr}`);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual(JSON.parse(r.stdout), { codes: [0, 0], reports: 2 });
});
