'use strict';
// Waiting for a condition in the engine-hosted tests: a poll on the script thread with a
// bound generous enough for a busy machine, so that no test depends on its speed; the
// bound only decides how long a broken case takes to fail. Script thread only.

const WAIT_MS = 60000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves once `pred()` (which may return a promise) holds; rejects naming `what` after `ms`.
async function until(pred, what = 'the condition', ms = WAIT_MS) {
  const end = Date.now() + ms;
  while (!(await pred())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}

// The same, answering whether it held, for a caller that asserts with a message of its own.
async function eventually(pred, ms = WAIT_MS) {
  const end = Date.now() + ms;
  while (!(await pred())) {
    if (Date.now() > end) return false;
    await sleep(5);
  }
  return true;
}

module.exports = { until, eventually, sleep, WAIT_MS };
