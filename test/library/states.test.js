'use strict';
// The state diagram: every call in every state, on the FFmpeg engine and the sample clip.
// A legal call reaches its state with its events in order; an illegal one rejects with
// "operation not allowed" naming the call and the state, and changes nothing.
const { until } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const { SAMPLE, MISSING, pkg, openPlayer, closeAll, reach, delivered } = require('./fixture');

const NOT_PERMIT = pkg.DaxErrorCode.AVERR_OPERATE_NOT_PERMIT;

// Resolves once `check()` holds; fails after `ms`.
// How a fresh player gets to each state.
const REACH = {
  idle: async () => {},
  initialized: async (p) => {
    p.url = SAMPLE;
  },
  prepared: async (p) => {
    p.url = SAMPLE;
    await p.prepare();
  },
  playing: async (p) => {
    await REACH.prepared(p);
    await p.play();
  },
  paused: async (p) => {
    await REACH.playing(p);
    await p.pause();
  },
  completed: async (p) => {
    p.speed = 0; // as fast as the engine goes
    await REACH.playing(p);
    await reach(p, 'completed');
  },
  stopped: async (p) => {
    await REACH.prepared(p);
    await p.stop();
  },
  released: async (p) => {
    await p.release();
  },
  error: async (p) => {
    p.url = MISSING;
    await p.prepare().catch(() => {});
  },
};

const CALLS = {
  prepare: (p) => p.prepare(),
  play: (p) => p.play(),
  pause: (p) => p.pause(),
  seek: (p) => p.seek(1000),
  stop: (p) => p.stop(),
  reset: (p) => p.reset(),
  release: (p) => p.release(),
  getMediaInfo: (p) => p.getMediaInfo(),
  // The one setter with a state rule; it throws where the methods reject.
  url: async (p) => {
    p.url = SAMPLE;
  },
};

const MEDIA = ['prepared', 'playing', 'paused', 'completed'];
const ALIVE = Object.keys(REACH).filter((s) => s !== 'released');
const each = (states, to) => Object.fromEntries(states.map((s) => [s, to === undefined ? s : to]));

// call -> state -> the state it reaches; a state missing from a row is illegal there.
const LEGAL = {
  prepare: { initialized: 'prepared', stopped: 'prepared' },
  play: { prepared: 'playing', paused: 'playing', completed: 'playing' },
  pause: { playing: 'paused' },
  seek: { ...each(MEDIA), completed: 'paused' },
  stop: each(MEDIA, 'stopped'),
  reset: each(ALIVE, 'idle'),
  release: each(ALIVE, 'released'),
  getMediaInfo: each(MEDIA),
  url: { idle: 'initialized' },
};

// The events a legal call gives, timeUpdate aside, in order; `value` what it resolved with.
function expectedEvents(call, from, to, value) {
  const change = from === to ? [] : [`stateChange ${to} ${pkg.StateChangeReason.USER} ${from}`];
  if (call === 'prepare') return ['videoSizeChange 320 240', ...change, 'durationUpdate 3000'];
  if (call === 'seek') return [...change, `seekDone ${value}`];
  return change;
}


test.afterEach(closeAll);

for (const state of Object.keys(REACH)) {
  for (const call of Object.keys(CALLS)) {
    const to = LEGAL[call][state];
    test(`${call} in ${state}: ${to === undefined ? 'not allowed' : `reaches ${to}`}`, async () => {
      const { player, calls, events } = openPlayer();
      await REACH[state](player);
      await delivered();
      assert.equal(player.state, state);
      events.length = 0;
      calls.length = 0;
      let outcome;
      try {
        outcome = { value: await CALLS[call](player) };
      } catch (error) {
        outcome = { error };
      }
      // seekDone comes once the position's picture is in the window.
      if (call === 'seek' && to !== undefined) await until(() => events.some((e) => e.startsWith('seekDone')));
      await delivered();
      if (to !== undefined) {
        assert.equal(outcome.error, undefined, `${call} in ${state} failed: ${outcome.error}`);
        assert.equal(player.state, to);
        // A busy machine may leave the read-ahead behind the clip, and the player then
        // rightly says it buffers: that is no event of the call's.
        const own = events.filter((e) => !e.startsWith('bufferingUpdate'));
        assert.deepEqual(own, expectedEvents(call, state, to, outcome.value));
        // The position reached: the target, or on from it while playing.
        if (call === 'seek' && state !== 'playing') assert.equal(outcome.value, 1000, 'the position reached');
        if (call === 'seek') assert.ok(outcome.value >= 1000 && outcome.value <= 3000, `reached ${outcome.value}`);
        if (call === 'getMediaInfo') assert.equal(outcome.value.videoCodec, 'h264, High, yuv420p');
      } else {
        assert.ok(outcome.error instanceof pkg.DaxPlayerError, `${call} in ${state} did not fail`);
        assert.equal(outcome.error.code, NOT_PERMIT);
        assert.match(outcome.error.message, /operation not allowed/);
        assert.ok(outcome.error.message.includes(call), outcome.error.message);
        assert.ok(outcome.error.message.includes(`'${state}'`), outcome.error.message);
        assert.equal(player.state, state, 'state unchanged');
        assert.deepEqual(events, [], 'no event');
        assert.deepEqual(calls, [], 'no native call');
      }
    });
  }
}
