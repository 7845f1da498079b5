'use strict';
// Playing over a real HTTP server on 127.0.0.1 that throttles, stalls or cuts, through the
// module and the FFmpeg engine: a slow source buffers (start, progress, end, in pairs) and
// the audio output is handed every sample a local play hands it, a cut connection resumes
// from the byte reached or ends in an I/O error, a silent one ends in a time-out after its
// reconnects, and a seek during buffering plays on, to the end when it lands there.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const host = require('../../platform/host');
const server = require('../support/media_server');
const netPlayer = require('../support/net_player');
const { PROP_SEEK_MODE, SEEK_CLOSEST, SEEK_PREV_SYNC } = require('../support/codes');

host.log.setMode('drop');
const MEDIA = path.join(host.buildDir, 'media');
const CLIP = 'sample.mp4'; // 3 s, about 32 kB with its index first: some 11 kB a second
const AVERROR_EIO = -5;
const AVERROR_ETIMEDOUT = -110;
const AVERROR_INVALIDDATA = -1094995529;

const digest = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

// Buffering events come in pairs, start before end, with progress between them that
// rises to 100 (a seek starts it over) and tells the media read ahead in its second
// argument.
function checkBuffering(p) {
  let open = null;
  for (const e of p.events) {
    if (e.kind === 'start') {
      assert.equal(open, null, 'no buffering start inside another');
      open = [];
    } else if (e.kind === 'seek' && open !== null) {
      open = [];
    } else if (e.kind === 'progress') {
      assert.notEqual(open, null, 'progress only while buffering');
      assert.ok(e.arg1 >= 0 && e.arg1 <= 100, `percent ${e.arg1}`);
      assert.ok(e.arg2 >= 0, `cached ${e.arg2} ms`);
      open.push(e.arg1);
    } else if (e.kind === 'end') {
      assert.notEqual(open, null, 'an end has its start');
      assert.ok(open[open.length - 1] === 100, 'progress reached 100 before the end');
      for (let i = 1; i < open.length; i++) assert.ok(open[i] >= open[i - 1], 'the percentage only rises');
      open = null;
    }
  }
  assert.equal(open, null, 'every buffering start has its end');
}

let reference; // what a local play hands to the audio output

test.before(async () => {
  const p = netPlayer.open(path.join(MEDIA, CLIP));
  assert.ok(await p.settled(), 'the local play ends');
  assert.ok(p.completed, `local play: error ${p.error}`);
  const r = p.rendered();
  reference = { frames: r.data.length, digest: digest(r.data) };
  p.release();
});

const MARKS = { buffer_low_ms: 1000, buffer_high_ms: 1500 };
const CASES = [
  {
    name: 'a server slower than the clip buffers and hands the output every sample',
    query: { rate: 5000 },
    options: MARKS,
    completes: true,
    buffers: true,
  },
  {
    name: 'a connection cut once resumes from the byte reached with every sample',
    query: { rate: 8000, cut: 20000 },
    options: { ...MARKS, reconnect: 2 },
    completes: true,
    resumesNear: 20000,
  },
  {
    name: 'a cut connection that cannot be resumed ends in an I/O error',
    query: { rate: 8000, cut: 20000, refuse: 1 },
    options: { ...MARKS, reconnect: 1 },
    error: AVERROR_EIO,
  },
  {
    name: 'a cut connection without reconnects ends in an I/O error',
    query: { rate: 8000, cut: 20000 },
    options: { ...MARKS, reconnect: 0 },
    error: AVERROR_EIO,
  },
  {
    name: 'a server that stops sending buffers, reconnects, then times out',
    query: { rate: 8000, stall: 20000 },
    options: { buffer_low_ms: 1000, buffer_high_ms: 300, read_timeout: 1500, reconnect: 1 },
    error: AVERROR_ETIMEDOUT,
    buffers: true,
    resumesNear: 20000,
  },
];

for (const c of CASES) {
  test(c.name, async (t) => {
    const srv = await server.start(MEDIA);
    t.after(() => srv.stop());
    const p = netPlayer.open(srv.url(CLIP, c.query), c.options);
    t.after(() => p.release());
    assert.ok(await p.settled(), 'playing ends');
    if (c.completes) {
      assert.equal(p.error, null, 'no error');
      const r = p.rendered();
      assert.equal(r.data.length, reference.frames, 'as many samples as a local play');
      assert.equal(digest(r.data), reference.digest, 'the very samples of a local play');
    } else {
      assert.equal(p.error, c.error);
      assert.notEqual(p.error, AVERROR_INVALIDDATA);
      assert.equal(p.of('prepared').length, 1, 'the error came while playing');
    }
    if (c.buffers) {
      assert.ok(p.of('start').length >= 1, 'buffering started');
      if (c.error) {
        const at = (k) => p.events.findIndex((e) => e.kind === k);
        assert.ok(at('start') < at('error'), 'buffering started before the error');
      }
    }
    checkBuffering(p);
    if (c.resumesNear) {
      const again = srv.requests.slice(1).filter((r) => r.first > c.resumesNear / 2 && r.first <= c.resumesNear);
      assert.ok(again.length >= 1, `reopened at the byte reached: ${JSON.stringify(srv.requests)}`);
    }
  });
}

test('a seek while buffering empties the read-ahead and plays on from the target', async (t) => {
  const srv = await server.start(MEDIA);
  t.after(() => srv.stop());
  const p = netPlayer.open(srv.url(CLIP, { rate: 5000 }), MARKS);
  t.after(() => p.release());
  const end = Date.now() + 60000;
  while (p.of('start').length === 0 && !p.completed && p.error === null && Date.now() < end) await netPlayer.sleep(5);
  assert.equal(p.of('start').length, 1, 'buffering started');
  p.ctx._seekTo('2000');
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null);
  assert.equal(p.of('seek').length, 1, 'the seek completed');
  assert.ok(p.position() >= 2000, `position ${p.position()}`);
  checkBuffering(p);
});

// A seek asked during a buffering pause to the last half second, or past the end: the app
// gets the seek's completion, the pause's end and then the playback's completion, never
// silence for ever. The input that ended has nothing more to wait for, so the pause ends
// there and the outputs play out what the seek's first frames handed them. An exact seek
// past the last picture finds no picture to show, only the last sound: its first frames,
// shown unpaced, met the end while the output stood paused, and the drain waited for it.
// Over a server much slower than the clip the pause outlasts the media left after the
// target; where it still ended before the seek was taken (the seek completes after the
// pause's end), the case was not met, and a new player tries again.
const SEEK_TO_END_CASES = [
  { name: 'sound alone, to the last half second', file: 'tone_1k.m4a', rate: 10000, fromEnd: -500, mode: SEEK_CLOSEST },
  { name: 'sound alone, past the end', file: 'tone_1k.m4a', rate: 10000, fromEnd: 1000, mode: SEEK_CLOSEST },
  { name: 'pictures and sound, to the last half second', file: 'long.mp4', rate: 20000, fromEnd: -500, mode: SEEK_CLOSEST },
  { name: 'pictures and sound, exactly past the end', file: 'long.mp4', rate: 20000, fromEnd: 1000, mode: SEEK_CLOSEST },
  { name: 'pictures and sound, to a key frame past the end', file: 'long.mp4', rate: 20000, fromEnd: 1000, mode: SEEK_PREV_SYNC },
];

// One play of case `c` with its seek asked in the first pause; the player's events from
// the seek on (progress and sizes left out), once playing ended.
async function seekInPause(t, c) {
  const srv = await server.start(MEDIA);
  t.after(() => srv.stop());
  const p = netPlayer.open(srv.url(c.file, { rate: c.rate }), { buffer_low_ms: 200 }, {}, { [PROP_SEEK_MODE]: c.mode });
  t.after(() => p.release());
  const end = Date.now() + 60000;
  while (p.of('start').length === 0 && !p.completed && p.error === null && Date.now() < end) await netPlayer.sleep(5);
  assert.equal(p.of('start').length, 1, 'buffering started');
  const duration = Number(p.ctx._getDuration());
  const asked = p.events.length;
  p.ctx._seekTo(String(duration + c.fromEnd));
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null);
  checkBuffering(p);
  assert.equal(p.position(), duration, 'at the end');
  return p.events.slice(asked).filter((e) => e.kind !== 'progress' && e.kind !== 'size').map((e) => e.kind);
}

for (const c of SEEK_TO_END_CASES) {
  test(`a seek while buffering, ${c.name}, completes`, async (t) => {
    let after = [];
    for (let tries = 0; tries < 3 && after[0] !== 'seek'; tries++) after = await seekInPause(t, c);
    assert.deepEqual(after, ['seek', 'end', 'completed']);
  });
}
