'use strict';
// The FFmpeg engine driven through the module from a script: pause, seek, resume, loops
// and the metadata report, with the events and the position they must give.

const test = require('node:test');
const assert = require('node:assert/strict');
const { REPO, SAMPLE, probeStreams, expectedReport, parseReport } = require('./support');
const { sleep } = require('../support/until.js');

const host = require(`${REPO}/platform/host`);
host.log.setMode('drop');

const {
  MEDIA_PREPARED, MEDIA_PLAYBACK_COMPLETE, MEDIA_SEEK_COMPLETE, MEDIA_ERROR, MEDIA_INFO, PROP_SPEED,
} = require('../support/codes');
const INFO = { VIDEO_RENDERING_START: 3, VIDEO_SEEK_RENDERING_START: 10008, AUDIO_SEEK_RENDERING_START: 10009 };
const WAIT_MS = 60000;

let players = 0;

// One XComponent with its player on the sample clip; `events` collects what the listener gets.
function openPlayer({ speed = '1', loops = '1' } = {}) {
  const xc = host.createXComponent({ id: `controls-${++players}`, width: 64, height: 48 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const events = [];
  ctx._setMessageListener((what, arg1, arg2) => events.push([what, arg1, arg2]));
  ctx._native_setup();
  ctx._setOption('4', 'engine', 'ffmpeg');
  ctx._setPropertyFloat(PROP_SPEED, speed);
  ctx._setLoopCount(loops);
  ctx._setDataSource(SAMPLE);
  ctx._prepareAsync();
  const close = () => {
    ctx._release();
    xc.destroy();
  };
  return { xc, ctx, events, close };
}

// Resolves once `count` events match; fails after `ms`.
async function waitEvent(events, match, { count = 1, ms = WAIT_MS } = {}) {
  const found = () => events.filter(([w, a1]) => w === match[0] && (match[1] === undefined || a1 === match[1]));
  for (const end = Date.now() + ms; Date.now() < end; await sleep(5)) {
    if (found().length >= count) return;
    const err = events.find(([w]) => w === MEDIA_ERROR);
    if (err) assert.fail(`MEDIA_ERROR ${err}`);
  }
  assert.fail(`no event ${match} (x${count}) within ${ms} ms; got ${JSON.stringify(events)}`);
}

test('pause holds, seek moves, resume plays on to the end', async () => {
  const p = openPlayer();
  try {
    await waitEvent(p.events, [MEDIA_PREPARED]);
    p.ctx._start();
    await waitEvent(p.events, [MEDIA_INFO, INFO.VIDEO_RENDERING_START]);
    assert.equal(p.ctx._isPlaying(), true);

    p.ctx._pause();
    assert.equal(p.ctx._isPlaying(), false);
    const held = p.ctx._getCurrentPosition();
    const frames = p.xc.frameCount();
    await sleep(200);
    // A frame already due when the pause came may still land, however late; none after it.
    assert.ok(p.xc.frameCount() - frames <= 1, `${p.xc.frameCount() - frames} frames after the pause`);
    assert.ok(p.ctx._getCurrentPosition() - held <= 40, `moved from ${held} to ${p.ctx._getCurrentPosition()} ms`);

    const before = p.events.length;
    p.ctx._seekTo('2000');
    await waitEvent(p.events, [MEDIA_INFO, INFO.VIDEO_SEEK_RENDERING_START]);
    await waitEvent(p.events, [MEDIA_INFO, INFO.AUDIO_SEEK_RENDERING_START]);
    await waitEvent(p.events, [MEDIA_SEEK_COMPLETE]);
    // The seek completes once the picture at the target is shown.
    const after = p.events.slice(before);
    const shown = after.findIndex(([w, a]) => w === MEDIA_INFO && a === INFO.VIDEO_SEEK_RENDERING_START);
    assert.ok(shown >= 0 && shown < after.findIndex(([w]) => w === MEDIA_SEEK_COMPLETE), JSON.stringify(after));
    const seekFrames = p.xc.frameCount(); // the seek's picture, and any frame in flight before it
    const pos = p.ctx._getCurrentPosition();
    assert.ok(pos >= 2000 && pos < 2100, `position ${pos} after seeking to 2000`);
    assert.equal(p.ctx._isPlaying(), false);

    p.ctx._setPropertyFloat(PROP_SPEED, '0');
    assert.equal(p.ctx._getPropertyFloat(PROP_SPEED, '9'), '0.000000');
    p.ctx._start();
    await waitEvent(p.events, [MEDIA_PLAYBACK_COMPLETE]);
    assert.equal(p.ctx._getCurrentPosition(), 3000);
    assert.equal(p.ctx._getDuration(), 3000);
    assert.equal(p.ctx._isPlaying(), false);
    // From 2000 ms on: 25 frames to the end, the first of which the seek showed.
    assert.equal(p.xc.frameCount() - seekFrames, 24);
  } finally {
    p.close();
  }
});

for (const loops of [1, 2]) {
  test(`a loop count of ${loops} shows the clip ${loops} time(s) and completes once`, async () => {
    const p = openPlayer({ speed: '0', loops: String(loops) });
    try {
      await waitEvent(p.events, [MEDIA_PREPARED]);
      assert.equal(p.ctx._getLoopCount(), loops);
      p.ctx._start();
      await waitEvent(p.events, [MEDIA_PLAYBACK_COMPLETE]);
      await sleep(50);
      assert.equal(p.events.filter(([w]) => w === MEDIA_PLAYBACK_COMPLETE).length, 1);
      assert.equal(p.xc.frameCount(), 75 * loops);
    } finally {
      p.close();
    }
  });
}

test('the metadata report agrees with ffprobe, key by key', async () => {
  const p = openPlayer({ speed: '0' });
  try {
    assert.equal(p.ctx._getMediaMeta(), '', 'nothing before prepared');
    await waitEvent(p.events, [MEDIA_PREPARED]);
    const got = parseReport(p.ctx._getMediaMeta());
    const want = expectedReport(probeStreams(SAMPLE));
    assert.deepEqual([...got.keys()].sort(), [...want.keys()].sort());
    for (const [key, { value, stream }] of want) assert.equal(got.get(key), value, `${key} from stream ${stream}`);
    assert.equal(p.ctx._getVideoCodecInfo(), 'h264, High, yuv420p');
    assert.equal(p.ctx._getAudioCodecInfo(), 'aac, LC, 44100 Hz, mono');
  } finally {
    p.close();
  }
});
