'use strict';
// One player at a time across script threads: a worker thread loads a copy of the package
// of its own, whose guard knows nothing of the main thread's player; the core's
// process-wide claim refuses the worker's player before it registers its listener, and
// the main player plays to the end. Skipped where the core lacks the claim (it answers
// the default), as the README says players of other threads are then not seen.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { REPO, BUILD, SAMPLE, openPlayer, closeAll, reach } = require('./fixture');
const { PROP_ACTIVE_CLAIM } = require('../support/codes');

test.afterEach(closeAll);

const WORKER = `
  const { parentPort, workerData } = require('node:worker_threads');
  const host = require(workerData.host);
  const { DaxPlayer } = require(workerData.library);
  const xc = host.createXComponent({ id: 'worker-player', width: 32, height: 24 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const player = new DaxPlayer(ctx);
  player.url = workerData.sample;
  player.prepare().then(
    () => ({ prepared: true }),
    (e) => ({ code: e.code, message: e.message }),
  ).then(async (outcome) => {
    await player.release();
    xc.destroy();
    parentPort.postMessage(outcome);
  });
`;

test('a worker thread\'s player is refused while the main thread\'s plays', async (t) => {
  const main = openPlayer();
  main.player.url = SAMPLE;
  main.player.speed = 0.5;
  await main.player.prepare();
  if (main.ctx._getPropertyLong(PROP_ACTIVE_CLAIM, '-1') === '-1') {
    await closeAll(); // a skipped test runs no afterEach
    t.skip('the core has no process-wide claim');
    return;
  }
  await main.player.play();
  const worker = new Worker(WORKER, {
    eval: true,
    workerData: { host: path.join(REPO, 'platform', 'host'), library: path.join(BUILD, 'library'), sample: SAMPLE },
  });
  const outcome = await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await worker.terminate();
  assert.equal(outcome.code, 5400102, JSON.stringify(outcome));
  assert.match(outcome.message, /only one player at a time/);
  main.player.speed = 0;
  await reach(main.player, 'completed');
});
