'use strict';
// A pause and a resume through the module on the FFmpeg engine, with the build's clips: the
// time paused is not played over. The position goes on from what was heard, and pictures
// keep their pace after it, on the pace clock (no audio) and on the free clock (the audio
// ended before the pictures), rather than rushing through the pictures the pause held up.

const { until, sleep } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const host = require('../../platform/host');
const netPlayer = require('../support/net_player');
const { PROP_AUDIO_OUTPUT, PROP_VIDEO_FRAMES_DRAWN, PROP_VIDEO_FRAMES_LATE } = require('../support/codes');

host.log.setMode('drop');
const MEDIA = path.join(host.buildDir, 'media');
const RATE = 48000;
// Longer than the half second of sound the output holds ahead, which a clock run on
// through the pause would skip, and than a few frame periods.
const PAUSE_MS = 700;

function open(t, clip) {
  const p = netPlayer.open(path.join(MEDIA, clip));
  t.after(() => p.release());
  p.long = (id) => Number(p.ctx._getPropertyLong(id, '-1'));
  return p;
}

test('after a resume the position goes on from where the pause held it', async (t) => {
  const p = open(t, 'tone_1k.m4a');
  const out = () => host.av.audioInfo(p.long(PROP_AUDIO_OUTPUT));
  await until(() => p.position() >= 500, 'half a second played');
  p.ctx._pause();
  await until(() => !out().started, 'the output to pause');
  const held = p.position();
  const played = out().played;
  await sleep(PAUSE_MS);
  p.ctx._start();
  await until(() => out().played >= played + RATE / 10, 'a tenth of a second played again');
  // Read before what was heard since, so that the margin only ever favours the position.
  const moved = p.position() - held;
  const heardMs = ((out().played - played) * 1000) / RATE;
  // A clock run on through the pause is ahead by the half second the output held.
  assert.ok(moved < heardMs + 250, `the position moved ${moved} ms for ${heardMs.toFixed(0)} ms heard`);
  assert.ok(await p.settled(), 'playing ends');
  assert.ok(p.completed);
});

const PICTURES = [
  { name: 'on the pace clock', clip: 'video_only.mkv', pauseAt: 300 }, // 1 s at 10 fps
  { name: 'on the free clock, past the end of the audio', clip: 'audio_short.mp4', pauseAt: 2300 }, // audio to 2 s
];

for (const c of PICTURES) {
  test(`after a resume pictures keep their pace ${c.name}`, async (t) => {
    const p = open(t, c.clip);
    await until(() => p.position() >= c.pauseAt || p.completed, `${c.pauseAt} ms played`);
    assert.ok(!p.completed);
    p.ctx._pause();
    await sleep(PAUSE_MS);
    const drawn = p.long(PROP_VIDEO_FRAMES_DRAWN);
    const late = p.long(PROP_VIDEO_FRAMES_LATE);
    p.ctx._start();
    assert.ok(await p.settled(), 'playing ends');
    assert.ok(p.completed);
    const drawnSince = p.long(PROP_VIDEO_FRAMES_DRAWN) - drawn;
    const lateSince = p.long(PROP_VIDEO_FRAMES_LATE) - late;
    assert.ok(drawnSince >= 5, `${drawnSince} pictures after the resume`);
    assert.ok(lateSince * 2 < drawnSince, `${lateSince} of the ${drawnSince} pictures after the resume late`);
  });
}
