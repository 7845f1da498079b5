'use strict';
// The first context a process hands a DaxPlayer gets a new DaxPlayer once the first is
// released, and that one plays: in a process of its own, so that the context is truly
// the process's first.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { BUILD, SAMPLE, REPO } = require('./fixture');

const SCRIPT = `
  const host = require(${JSON.stringify(path.join(REPO, 'platform', 'host'))});
  const { DaxPlayer } = require(${JSON.stringify(path.join(BUILD, 'library'))});
  host.log.setMode('drop');
  const xc = host.createXComponent({ id: 'first', width: 32, height: 24 });
  const ctx = xc.load();
  xc.surfaceCreated();
  (async () => {
    const first = new DaxPlayer(ctx);
    await first.release();
    const again = new DaxPlayer(ctx);
    again.url = ${JSON.stringify(SAMPLE)};
    const duration = await again.prepare();
    await again.release();
    xc.destroy();
    console.log(JSON.stringify({ duration, state: again.state }));
  })().catch((e) => {
    console.log(JSON.stringify({ error: e.message }));
    process.exit(1);
  });
`;

test("the process's first context gets a new DaxPlayer after release(), and it plays", () => {
  const r = spawnSync(process.execPath, ['-e', SCRIPT], { encoding: 'utf8', timeout: 20000 });
  assert.equal(r.error, undefined, `the program did not end: ${r.error}`);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), { duration: 3000, state: 'released' });
});
