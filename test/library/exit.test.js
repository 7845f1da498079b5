'use strict';
// A program ends on its own once its player is paused, stopped, released or has played to
// the end and its XComponent is gone: the timeUpdate timer runs only while playing.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { BUILD, SAMPLE, REPO } = require('./fixture');

// Plays for a moment, then `how` (or plays to the end, unpaced, for 'completed'); prints
// the timers left once the XComponent is gone.
const SCRIPT = `
  const host = require(${JSON.stringify(path.join(REPO, 'platform', 'host'))});
  const { DaxPlayer } = require(${JSON.stringify(path.join(BUILD, 'library'))});
  host.log.setMode('drop');
  const xc = host.createXComponent({ id: 'exit', width: 32, height: 24 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const player = new DaxPlayer(ctx);
  const how = process.argv[1];
  const completed = new Promise((resolve) => player.on('stateChange', (s) => s === 'completed' && resolve()));
  if (how === 'completed') player.speed = 0;
  player.url = ${JSON.stringify(SAMPLE)};
  player.prepare()
    .then(() => player.play())
    .then(() => how === 'completed' ? completed :
      new Promise((resolve) => player.on('timeUpdate', resolve)).then(() => player[how]()))
    .then(() => {
      xc.destroy();
      const timers = process.getActiveResourcesInfo().filter((r) => r === 'Timeout');
      console.log(JSON.stringify({ state: player.state, timers: timers.length }));
    });
`;

for (const [how, state] of [
  ['pause', 'paused'],
  ['stop', 'stopped'],
  ['release', 'released'],
  ['completed', 'completed'],
]) {
  test(`after ${how} the program ends with no timer left`, () => {
    const r = spawnSync(process.execPath, ['-e', SCRIPT, how], { encoding: 'utf8', timeout: 60000 });
    assert.equal(r.error, undefined, `the program did not end: ${r.error}`);
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), { state, timers: 0 });
  });
}
