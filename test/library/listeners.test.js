'use strict';
// How callbacks reach the app, on the FFmpeg engine and the sample clip: after the call
// that caused them, in the order the states were taken, to every listener; a throwing
// callback is logged once (platform log, console) and breaks neither the caller nor the
// player's own work. The calls' AsyncCallback forms get their outcome the same way.
const { until } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const { SAMPLE, host, pkg, openPlayer, closeAll, reach, delivered } = require('./fixture');

test.afterEach(closeAll);

// Resolves once `check()` holds; fails after `ms`.
test('callbacks come after the call, in the order the states were taken, to every listener', async () => {
  const { player } = openPlayer();
  const first = [];
  const second = [];
  let played;
  // The usual handler: play once prepared.
  player.on('stateChange', (state) => {
    first.push(state);
    if (state === 'prepared') played = player.play();
  });
  player.on('stateChange', (state) => second.push(state));
  player.speed = 0.1;
  player.url = SAMPLE;
  assert.deepEqual(first, [], 'not inside the setter');
  await player.prepare();
  await reach(player, 'playing');
  await delivered();
  assert.ok(played instanceof Promise);
  for (const seen of [first, second]) assert.deepEqual(seen, ['initialized', 'prepared', 'playing']);
});

// For the rest of test t: the platform log captured, and what the console's error line gets.
function captureErrors(t) {
  host.log.setMode('capture');
  host.log.clear();
  const consoleError = console.error;
  const printed = [];
  console.error = (line) => printed.push(line);
  t.after(() => {
    console.error = consoleError;
    host.log.setMode('drop');
  });
  return printed;
}

test('a throwing callback is logged once and stops neither the caller, the other listeners nor the player', async (t) => {
  const { player } = openPlayer();
  const printed = captureErrors(t);

  let throws = 0;
  const thrower = (name, times = Infinity) => () => {
    if (times-- <= 0) return;
    throws++;
    throw new Error(`thrown by ${name}`);
  };
  const heard = { stateChange: [], durationUpdate: [], timeUpdate: [], seekDone: [] };
  for (const type of Object.keys(heard)) {
    player.on(type, thrower(type, type === 'timeUpdate' ? 1 : Infinity));
    player.on(type, (value) => heard[type].push(value));
  }
  player.on('mediaEvent', thrower('mediaEvent', 1));

  player.speed = 0.1; // the clip does not end during the test
  player.url = SAMPLE;
  const duration = await player.prepare();
  const playing = player.play();
  assert.ok(playing instanceof Promise, 'play() returns its promise');
  await playing;
  // The timer started: ticks arrive after the first one's listener threw.
  await until(() => heard.timeUpdate.length >= 3, 'timeUpdate');
  const at = await player.seek(1000);
  await until(() => heard.seekDone.length > 0, 'seekDone');
  await player.pause();
  await delivered();
  assert.deepEqual(heard.stateChange, ['initialized', 'prepared', 'playing', 'paused']);
  assert.deepEqual(heard.durationUpdate, [duration]);
  assert.deepEqual(heard.seekDone, [at]);

  const records = host.log.records().filter((r) => r.tag === 'DaxPlayer');
  assert.equal(records.length, throws, records.map((r) => r.text).join('\n'));
  assert.ok(records.every((r) => r.prio === 6), 'at error level');
  assert.equal(printed.length, throws);
  for (const name of ['stateChange', 'durationUpdate', 'timeUpdate', 'seekDone', 'mediaEvent']) {
    const text = `a '${name}' callback threw`;
    assert.ok(records.some((r) => r.text.includes(text) && r.text.includes(`thrown by ${name}`)), text);
    assert.ok(printed.some((line) => line.includes(text)), text);
  }
});

test('AsyncCallback forms: the outcome after the call, the error first; a throwing one is logged, no function refused', async (t) => {
  const { player } = openPlayer();
  const printed = captureErrors(t);

  // Refused in 'idle': each callback gets what its promise form rejects with, as a
  // DaxPlayerError, and no data.
  for (const call of ['prepare', 'play', 'pause', 'stop', 'getTrackDescription']) {
    const got = [];
    let returned = false;
    assert.equal(player[call]((...args) => got.push({ args, returned })), undefined, call);
    returned = true;
    await delivered();
    const expected = await player[call]().then(() => assert.fail(call), (e) => e);
    assert.equal(got.length, 1, call);
    const [err, data] = got[0].args;
    assert.ok(err instanceof pkg.DaxPlayerError, call);
    assert.deepEqual([err.code, err.message, data, got[0].returned], [expected.code, expected.message, undefined, true], call);
  }

  // Success: no error, and the promise form's value.
  player.speed = 0.1;
  player.url = SAMPLE;
  const prepared = await new Promise((resolve) => player.prepare((...args) => resolve(args)));
  assert.deepEqual(prepared, [undefined, player.duration]);
  assert.ok(player.duration > 0);

  // A callback that throws: logged once, the call still done.
  player.play(() => {
    throw new Error('thrown by the play callback');
  });
  await reach(player, 'playing');
  await delivered();
  const records = host.log.records().filter((r) => r.tag === 'DaxPlayer');
  assert.equal(records.length, 1, records.map((r) => r.text).join('\n'));
  assert.ok(records[0].text.includes('the play() callback threw') && records[0].text.includes('thrown by the play callback'));
  assert.equal(printed.length, 1);

  // Something that is no function: refused before anything is done.
  for (const bad of [42, 'cb', {}, null]) {
    assert.throws(() => player.pause(bad), (e) => e.code === pkg.DaxErrorCode.AVERR_INVALID_PARAMETER, String(bad));
  }
  assert.equal(player.state, 'playing');
});

test('off(type) without a callback removes them all; one added during a delivery hears only later events', async () => {
  const { player } = openPlayer();
  const removed = [];
  player.on('durationUpdate', () => removed.push('first'));
  player.on('durationUpdate', () => removed.push('second'));
  player.off('durationUpdate');
  const late = [];
  player.on('stateChange', (state) => {
    if (state === 'initialized') player.on('stateChange', (s) => late.push(s));
  });
  player.url = SAMPLE;
  await delivered();
  await player.prepare();
  await delivered();
  assert.deepEqual(removed, [], 'no listener of the type is left');
  assert.deepEqual(late, ['prepared'], 'the listener added while initialized was delivered');
});
