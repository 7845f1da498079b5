'use strict';
// A page taken down (surface, then XComponent) while its player plays, before the app
// releases the player, as pages do in a later lifecycle callback: the context must still
// reach its player. A file of its own: it counts the process's threads, which other tests'
// players would change under it.
const { until } = require('../../support/until.js');
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { host, resetCore, buildPath, attachWithPlayer, playerCalls, takeDown, closeAll } = require('./fixture');

test.after(closeAll);


const { MEDIA_PREPARED, MEDIA_SEEK_COMPLETE, PROP_AUDIO_OUTPUT } = require('../../support/codes');
const threadCount = () => fs.readdirSync('/proc/self/task').length;

// An FFmpeg player that plays the sample clip in a loop at real-time pace, its audio heard.
async function heard(events) {
  const a = attachWithPlayer();
  a.ctx._setMessageListener((what) => events.push(what));
  a.ctx._setOption('4', 'engine', 'ffmpeg');
  a.ctx._setLoopCount('0');
  a.ctx._setDataSource(buildPath('media', 'sample.mp4'));
  a.ctx._prepareAsync();
  await until(() => events.includes(MEDIA_PREPARED), 'prepared');
  a.ctx._start();
  a.stream = Number(a.ctx._getPropertyLong(PROP_AUDIO_OUTPUT, '0'));
  assert.ok(a.stream > 0, 'the player has an audio output stream');
  await until(() => host().av.audioInfo(a.stream).played > 0, 'audio heard');
  return a;
}

// Releases a's player and waits for its message loop to return (it holds a reference of
// its own until then) and for its audio to end: a player that plays on (in a loop) never
// lets its stream stop or drain.
async function released(a) {
  const refs = host().core.refCount(a.player);
  resetCore();
  a.ctx._release();
  assert.ok(playerCalls(a.player).some(([n]) => n === 'tavmp_shutdown'), 'the core player is shut down');
  await until(() => host().core.refCount(a.player) === refs - 1, 'the message loop has returned');
  const silent = (info) => info === null || !info.started || info.queued === 0;
  await until(() => silent(host().av.audioInfo(a.stream)), 'the audio output stopped or drained');
}

test("a page taken down before its player's release: the context still reaches the player", async () => {
  // What a release leaves running while the XComponent lives is the measure.
  const before = threadCount();
  const kept = await heard([]);
  await released(kept);
  const leftByRelease = threadCount() - before;
  takeDown(kept.xc);

  const events = [];
  const start = threadCount();
  const a = await heard(events);
  // The clock has moved while the page lives, so a 0 after it is gone is the empty id's.
  await until(() => a.ctx._getCurrentPosition() > 0, 'the position moving');
  takeDown(a.xc);
  assert.ok(a.ctx._getCurrentPosition() > 0, "the position is the player's");
  a.ctx._seekTo('500');
  await until(() => events.includes(MEDIA_SEEK_COMPLETE), 'the seek settled');
  await released(a);
  // A playback thread caught inside a read is let go to end on its own.
  await until(() => threadCount() - start <= leftByRelease, 'the threads a release ends with the XComponent alive ended');
});
