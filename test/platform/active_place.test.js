'use strict';
// The core's process-wide active place through the module, as packages on different
// script threads see it: a player on a worker is refused while the main thread's player
// holds the place, and takes it once that player is released.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const host = require('../../platform/host');

host.log.setMode('drop');
const { PROP_ACTIVE_CLAIM } = require('../support/codes');

// A worker with a player of its own: on each message it claims and answers what it holds.
const WORKER = `
'use strict';
const { workerData, parentPort } = require('node:worker_threads');
const host = require(workerData.hostPath);
host.log.setMode('drop');
const xc = host.createXComponent({ id: 'place-worker', width: 8, height: 8 });
const ctx = xc.load();
xc.surfaceCreated();
ctx._native_setup();
parentPort.on('message', (m) => {
  if (m === 'claim') {
    ctx._setPropertyLong('${PROP_ACTIVE_CLAIM}', '1');
    parentPort.postMessage(String(ctx._getPropertyLong('${PROP_ACTIVE_CLAIM}', '-1')));
  } else {
    ctx._release();
    xc.destroy();
    parentPort.close();
  }
});
parentPort.postMessage('ready');
`;

function ask(worker, message) {
  return new Promise((resolve) => {
    worker.once('message', resolve);
    if (message) worker.postMessage(message);
  });
}

test('a worker player is refused the place the main player holds, and takes it after release', async () => {
  const xc = host.createXComponent({ id: 'place-main', width: 8, height: 8 });
  const ctx = xc.load();
  xc.surfaceCreated();
  ctx._native_setup();
  ctx._setPropertyLong(PROP_ACTIVE_CLAIM, '1');
  assert.equal(String(ctx._getPropertyLong(PROP_ACTIVE_CLAIM, '-1')), '1');

  const worker = new Worker(WORKER, { eval: true, workerData: { hostPath: path.join(__dirname, '../../platform/host') } });
  try {
    assert.equal(await ask(worker), 'ready');
    assert.equal(await ask(worker, 'claim'), '0');
    ctx._release();
    assert.equal(await ask(worker, 'claim'), '1');
  } finally {
    worker.postMessage('end');
    await new Promise((resolve) => worker.once('exit', resolve));
    xc.destroy();
  }
});
