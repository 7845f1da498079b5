'use strict';
// The audio streams that the engine host opens for the viewer's tests, used from worker
// threads at once: every stream closes exactly once however many threads race to close
// it, and a write racing the close never touches a freed stream. The race runs in a child
// process, so a close that hangs fails on its timeout instead of holding the runner.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const HOST = path.resolve(__dirname, '..', '..', 'platform', 'host');

// Main opens a stream per round and publishes its id; each worker writes to it and then
// tries to close it, as does main. It prints how many closes succeeded against the rounds.
const RACE = `
const { Worker, isMainThread, workerData, parentPort } = require('node:worker_threads');
const host = require(${JSON.stringify(HOST)});
const ROUNDS = 300;
if (isMainThread) {
  const cell = new Int32Array(new SharedArrayBuffer(12)); // id, round, ready workers
  const workers = [];
  let closes = 0;
  let ended = 0;
  for (let k = 0; k < 3; k++) {
    const w = new Worker(__filename, { workerData: { sab: cell.buffer } });
    w.on('message', (n) => {
      closes += n;
      if (++ended === workers.length) console.log(JSON.stringify({ rounds: ROUNDS, closes }));
    });
    workers.push(w);
  }
  while (Atomics.load(cell, 2) < workers.length) Atomics.wait(cell, 2, Atomics.load(cell, 2), 10);
  for (let round = 1; round <= ROUNDS; round++) {
    const id = host.av.audioOpen({ format: 's16', rate: 48000, channels: 2 });
    Atomics.store(cell, 0, id);
    Atomics.store(cell, 1, round);
    Atomics.notify(cell, 1);
    for (let spin = 0; spin < 200; spin++) Atomics.load(cell, 0);
    try {
      host.av.audioClose(id);
      closes++;
    } catch {}
  }
  Atomics.store(cell, 1, -1);
  Atomics.notify(cell, 1);
} else {
  const cell = new Int32Array(workerData.sab);
  const pcm = Buffer.alloc(256 * 4);
  let closes = 0;
  let seen = 0;
  Atomics.add(cell, 2, 1);
  for (;;) {
    Atomics.wait(cell, 1, seen, 50);
    const round = Atomics.load(cell, 1);
    if (round < 0) break;
    if (round === seen) continue;
    seen = round;
    const id = Atomics.load(cell, 0);
    try {
      host.av.audioWrite(id, pcm);
      host.av.audioControl(id, 'flush');
    } catch {}
    try {
      host.av.audioClose(id);
      closes++;
    } catch {}
  }
  parentPort.postMessage(closes);
}
`;

test('streams opened here close once when threads race to close and write them', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-streams-'));
  const file = path.join(dir, 'race.js');
  fs.writeFileSync(file, RACE);
  const r = spawnSync(process.execPath, [file], { encoding: 'utf8', timeout: 60000, env: process.env });
  fs.rmSync(dir, { recursive: true, force: true });
  assert.equal(r.error, undefined, `the race did not end: ${r.error}\n${r.stderr}`);
  assert.equal(r.status, 0, r.stderr);
  const { rounds, closes } = JSON.parse(r.stdout.trim().split('\n').pop());
  assert.equal(closes, rounds, 'each stream closed exactly once');
});
