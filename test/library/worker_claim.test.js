'use strict';
// One player at a time across script threads: a worker thread loads a copy of the package
// of its own, whose guard knows nothing of the main thread's player; the core's
// process-wide claim refuses the worker's player before it registers its listener, and
// the main player plays to the end. Skipped where the core lacks the claim (it answers
// the default), as the README says players of other threads are then not seen. A worker
// that ends while its player plays takes the player with it: the sound stops and the
// place is free for the main thread's next player.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { REPO, BUILD, SAMPLE, host, openPlayer, closeAll, reach, until } = require('./fixture');
const { PROP_ACTIVE_CLAIM, PROP_AUDIO_OUTPUT } = require('../support/codes');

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

// Plays on a loop, then says which audio stream it plays into, and ends as `how` says:
// left to the main thread to terminate, or by its own process.exit().
const PLAYING_WORKER = `
  const { parentPort, workerData } = require('node:worker_threads');
  const host = require(workerData.host);
  const { DaxPlayer } = require(workerData.library);
  host.log.setMode('drop');
  const xc = host.createXComponent({ id: 'worker-ends-' + workerData.how, width: 32, height: 24 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const player = new DaxPlayer(ctx);
  player.url = workerData.sample;
  player.loop = true;
  player.prepare().then(() => player.play()).then(() => {
    parentPort.postMessage({ stream: Number(ctx._getPropertyLong(workerData.audioOutput, '0')) });
    if (workerData.how === 'exits') parentPort.once('message', () => process.exit(0));
  });
`;

for (const how of ['terminated', 'exits']) {
  test(`a worker whose player plays when it ${how === 'exits' ? 'exits' : 'is terminated'}: sound and place are given back`, async () => {
    const worker = new Worker(PLAYING_WORKER, {
      eval: true,
      workerData: {
        host: path.join(REPO, 'platform', 'host'), library: path.join(BUILD, 'library'), sample: SAMPLE, how,
        audioOutput: PROP_AUDIO_OUTPUT,
      },
    });
    const exited = new Promise((resolve, reject) => {
      worker.once('exit', resolve);
      worker.once('error', reject);
    });
    const { stream } = await new Promise((resolve) => worker.once('message', resolve));
    assert.ok(stream > 0, 'the worker\'s player plays into an audio stream');
    const heard = host.av.audioInfo(stream).played;
    await until(() => host.av.audioInfo(stream).played > heard, 'the worker\'s sound');
    if (how === 'exits') worker.postMessage('exit');
    else void worker.terminate();
    await exited;
    // Ended with its environment: the stream is closed, and the place is free at once.
    const after = host.av.audioInfo(stream);
    assert.equal(after, null, `the worker's sound goes on: ${JSON.stringify(after)}`);
    const main = openPlayer();
    main.player.url = SAMPLE;
    main.player.speed = 0;
    await main.player.prepare();
    await main.player.play();
    await reach(main.player, 'completed');
  });
}
