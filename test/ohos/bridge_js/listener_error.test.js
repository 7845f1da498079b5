'use strict';
// An error thrown by the listener is the engine's uncaught exception, as one thrown by any
// event callback: a handler sees it and later events still arrive; without one the
// process dies of it. Each case runs in a process of its own.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { HOST_PATH } = require('./helpers');

const FIXTURE = path.join(__dirname, 'fixtures', 'throwing_listener.js');

function run(mode) {
  const r = spawnSync(process.execPath, [FIXTURE, HOST_PATH, mode], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(r.error, undefined, `child failed to run: ${r.error}`);
  return r;
}

test('listener errors', async (t) => {
  await t.test('with an uncaughtException handler every error is seen and later events arrive', () => {
    const r = run('handler');
    assert.strictEqual(r.status, 0, r.stderr);
    assert.deepStrictEqual(JSON.parse(r.stdout), {
      seen: [0, 1, 2, 3, 4, 5],
      caught: ['listener failed at 0', 'listener failed at 2', 'listener failed at 4'],
    });
    assert.doesNotMatch(r.stderr, /Uncaught N-API callback exception|DeprecationWarning/);
  });

  await t.test('without a handler the first error ends the process', () => {
    const r = run('none');
    assert.notStrictEqual(r.status, 0);
    assert.strictEqual(r.stdout, '');
    assert.match(r.stderr, /listener failed at 0/);
    assert.doesNotMatch(r.stderr, /listener failed at 2/);
  });
});
