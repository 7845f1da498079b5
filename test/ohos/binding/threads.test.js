'use strict';
// Script threads at once: worker threads attach XComponents (each its own id, and one id
// they all share) and call methods on them at the same time. Each run is a child process,
// so a crash shows as its signal; each worker checks that its calls reached its own player.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const { REPO } = require('./fixture');

const HOST_PATH = require('node:path').join(REPO, 'platform', 'host');

const WORKER = `
'use strict';
const { workerData, parentPort } = require('node:worker_threads');
const host = require(workerData.hostPath);
const { k, rounds, sab } = workerData;
Atomics.wait(new Int32Array(sab), 0, 0, 20000);
let mismatches = 0;
for (let i = 0; i < rounds; i++) {
  const id = i % 4 === 0 ? 'shared' : 'w' + k + '-' + i;
  const xc = host.createXComponent({ id, width: 8, height: 8 });
  const ctx = xc.load();
  xc.surfaceCreated();
  if (id !== 'shared') {
    ctx._native_setup();
    const value = String(k * 1000000 + i);
    ctx._setPropertyLong('7', value);
    ctx._seekTo('15');
    ctx._isPlaying();
    if (String(ctx._getPropertyLong('7', '0')) !== value) mismatches += 1;
    ctx._release();
  } else {
    ctx._getDuration();
    ctx._isPlaying();
  }
  xc.surfaceDestroyed();
  xc.destroy();
}
parentPort.postMessage({ k, mismatches });
`;

const MAIN = `
'use strict';
const { Worker } = require('node:worker_threads');
const host = require(${JSON.stringify(HOST_PATH)});
host.log.setMode('drop');
host.core.setDefaultEngine('scripted');
// Loaded here first and kept: the engine lets go of an add-on with the last environment
// that loaded it.
const anchor = host.createXComponent({ id: 'anchor', width: 8, height: 8 });
anchor.load();
const sab = new SharedArrayBuffer(4);
const [workers, rounds] = process.argv.slice(1).map(Number);
const reports = [];
const exits = [];
for (let k = 0; k < workers; k++) {
  const w = new Worker(${JSON.stringify(WORKER)}, { eval: true, workerData: { hostPath: ${JSON.stringify(HOST_PATH)}, k, rounds, sab } });
  w.on('message', (m) => reports.push(m));
  exits.push(new Promise((resolve, reject) => { w.on('exit', resolve); w.on('error', reject); }));
}
// Every worker is up and waiting before any starts.
setTimeout(() => {
  Atomics.store(new Int32Array(sab), 0, 1);
  Atomics.notify(new Int32Array(sab), 0);
}, 300);
Promise.all(exits).then((codes) => {
  reports.sort((a, b) => a.k - b.k);
  console.log(JSON.stringify({ codes, mismatches: reports.map((r) => r.mismatches) }));
  anchor.destroy();
});
`;

test('eight workers attaching and calling at once, three runs', async (t) => {
  const workers = 8;
  for (let run = 1; run <= 3; run++) {
    await t.test(`run ${run}`, () => {
      const r = spawnSync(process.execPath, ['-e', MAIN, String(workers), '150'], { encoding: 'utf8', timeout: 240000 });
      assert.strictEqual(r.signal, null, `child killed by ${r.signal}: ${r.stderr.slice(-4000)}`);
      assert.strictEqual(r.status, 0, r.stderr.slice(-4000));
      assert.deepStrictEqual(JSON.parse(r.stdout), { codes: Array(workers).fill(0), mismatches: Array(workers).fill(0) });
    });
  }
});
