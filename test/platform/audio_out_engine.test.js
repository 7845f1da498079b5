'use strict';
// What the FFmpeg engine renders into the audio output, through the module, on the clips
// the build makes: the tone's frequency and the set volume's level, the pace at speed 2,
// pause, loops, and the flash frames reaching the window with their beeps, from the
// start, after a seek and across a loop.

const { until, sleep } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const host = require('../../platform/host');
const { channel, peakFrequency, rms, db, watchFlashes, beepTaken } = require('./audio_out_analysis');

host.log.setMode('drop');
const MEDIA = path.join(host.buildDir, 'media');
const TONE = path.join(MEDIA, 'tone_1k.m4a'); // 3 s, 1 kHz at 1/8 of full scale, mono 44.1 kHz
const SYNC = path.join(MEDIA, 'sync.mp4'); // flashes and beeps at 1.0 s and 2.2 s
const {
  PROP_SPEED, PROP_AUDIO_OUTPUT, PROP_PLAYS_COMPLETED, MEDIA_PREPARED, MEDIA_PLAYBACK_COMPLETE, MEDIA_ERROR,
} = require('../support/codes');
const RATE = 48000;

// One player on the FFmpeg engine, started once prepared. `completed` resolves with the
// monotonic time of completion.
function player(t, clip, { speed = '1', loop = '1', volume = null } = {}) {
  const xc = host.createXComponent({ id: `av${Math.random()}`, width: 320, height: 240 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const p = { xc, ctx, startedNs: 0, completedNs: 0, error: null };
  ctx._setMessageListener((what, arg1, arg2) => {
    if (what === MEDIA_PREPARED) {
      p.startedNs = host.av.nowNs();
      ctx._start();
    } else if (what === MEDIA_PLAYBACK_COMPLETE) {
      p.completedNs = host.av.nowNs();
    } else if (what === MEDIA_ERROR) {
      p.error = `${arg1} ${arg2}`;
    }
  });
  ctx._native_setup();
  ctx._setOption('4', 'engine', 'ffmpeg');
  ctx._setPropertyFloat(PROP_SPEED, speed);
  ctx._setLoopCount(loop);
  if (volume !== null) ctx._setVolume(String(volume[0]), String(volume[1]));
  ctx._setDataSource(clip);
  ctx._prepareAsync();
  p.stream = () => Number(ctx._getPropertyLong(PROP_AUDIO_OUTPUT, '0'));
  p.done = () => until(() => p.completedNs > 0 || p.error !== null, 'completion').then(() => assert.equal(p.error, null));
  // Everything the stream rendered, with its period records; read before the player goes.
  p.rendered = () => {
    const id = p.stream();
    assert.ok(id > 0, 'the player has an audio output stream');
    const info = host.av.audioInfo(id);
    const r = host.av.audioRead(id, 0, info.captured);
    assert.equal(r.first, 0, 'the whole capture is there');
    return { info, pcm: r.data, periods: host.av.audioPeriods(id, 0, 16384) };
  };
  t.after(() => {
    ctx._release();
    xc.destroy();
  });
  return p;
}

// Frames of the rendered PCM that carried data (silence padding left out), per period.
function dataFrames(periods) {
  return periods.reduce((n, p) => n + p.frames - p.silent, 0);
}

const VOLUMES = [
  { name: 'full', volume: [1, 1] },
  { name: 'half', volume: [0.5, 0.5] },
  { name: 'left quiet', volume: [0.25, 1] },
];

test('the tone comes out at 1 kHz, at the level the volume sets', async (t) => {
  const levels = [];
  for (const c of VOLUMES) {
    await t.test(c.name, async (t) => {
      const p = player(t, TONE, { speed: '0', volume: c.volume });
      await p.done();
      const { info, pcm } = p.rendered();
      assert.deepEqual([info.format, info.rate, info.channels], ['s16', RATE, 2]);
      const level = [0, 1].map((ch) => {
        const x = channel(pcm, 2, ch, RATE / 2, RATE * 2); // the steady middle
        assert.ok(Math.abs(peakFrequency(x, RATE) - 1000) < 2, `channel ${ch}: ${peakFrequency(x, RATE)} Hz`);
        return rms(x);
      });
      levels.push({ volume: c.volume, level });
    });
  }
  // Relative to full volume, each channel's level is its gain, to a tenth of a dB; full
  // volume is the clip's -18 dBFS peak spread over two channels (-3 dB each).
  const full = levels[0].level;
  for (const l of levels) {
    for (const ch of [0, 1]) {
      assert.ok(Math.abs(db(l.level[ch] / full[ch]) - db(l.volume[ch])) < 0.1, `${l.volume}: channel ${ch}`);
    }
  }
  const fullPeakDb = db(full[0] * Math.SQRT2);
  assert.ok(Math.abs(fullPeakDb - (db(1 / 8) - 3)) < 1, `full volume peak ${fullPeakDb.toFixed(2)} dBFS`);
});

// How long the rendering took on the wall is the machine's business: the output's own
// clock (when each period was due) must run twice as fast, and the tone may not rush.
test('at speed 2 the 3 s tone renders on a clock twice as fast, every sample of it', async (t) => {
  const p = player(t, TONE, { speed: '2' });
  await p.done();
  const wallS = (p.completedNs - p.startedNs) / 1e9;
  assert.ok(wallS > 1.2, `${wallS.toFixed(3)} s`);
  const { pcm, periods } = p.rendered();
  assert.ok(Math.abs(dataFrames(periods) - 3 * RATE) < RATE / 50, `${dataFrames(periods)} frames`);
  const steady = periods.slice(10, -10);
  // A consumer held up for many periods starts its clock again from now: the spacing of
  // the schedule is that of most neighbours, not of the whole span.
  const gaps = steady.slice(1).map((r, i) => (r.dueNs - steady[i].dueNs) / 1e6).sort((a, b) => a - b);
  const spacingMs = gaps[gaps.length >> 1];
  assert.ok(Math.abs(spacingMs - 5) < 0.01, `a 10 ms period every ${spacingMs} ms`);
  assert.ok(steady.every((r) => r.speed === 2));
  // The samples are the tone's; played twice as fast, it sounds an octave up.
  assert.ok(Math.abs(peakFrequency(channel(pcm, 2, 0, RATE / 2, RATE), RATE) - 1000) < 2);
});

test('pause stops the audio output and start goes on where it was, nothing lost', async (t) => {
  const p = player(t, TONE);
  await until(() => p.stream() > 0 && host.av.audioInfo(p.stream()).played > RATE / 2, 'half a second played');
  p.ctx._pause();
  await until(() => !host.av.audioInfo(p.stream()).started, 'the output to pause');
  const at = host.av.audioInfo(p.stream()).played;
  await sleep(200);
  assert.equal(host.av.audioInfo(p.stream()).played, at, 'no audio while paused');
  assert.equal(p.ctx._isPlaying(), false);
  // The position is what was heard, not what waits in the output's queue.
  const heardMs = (at * 1000) / RATE;
  assert.ok(Math.abs(p.ctx._getCurrentPosition() - heardMs) < 50, `position ${p.ctx._getCurrentPosition()} ms, heard ${heardMs}`);
  p.ctx._start();
  await p.done();
  const { pcm, periods } = p.rendered();
  assert.ok(Math.abs(dataFrames(periods) - 3 * RATE) < RATE / 50, `${dataFrames(periods)} frames`);
  assert.ok(Math.abs(peakFrequency(channel(pcm, 2, 0, at - 4096, 8192), RATE) - 1000) < 3, 'the tone goes on across it');
});

// The output holds up to half a second more than was heard: a seek drops it. The seek to
// 1.5 s comes at 0.6 s, with the beep of 1.0 s in the output already; the first beep heard
// after it is the one of 2.2 s, 0.7 s of sound after the landing.
test('after a seek no sound of the old position plays', async (t) => {
  const p = player(t, SYNC);
  await until(() => p.ctx._getCurrentPosition() >= 600, 'the position before the first beep');
  const from = host.av.audioInfo(p.stream()).captured;
  p.ctx._seekTo('1500');
  await p.done();
  const beep = beepTaken(p.rendered(), from, RATE);
  assert.ok(beep !== null, 'the beep after the landing');
  const afterS = (beep.frame - from) / RATE;
  assert.ok(afterS >= 0.65, `a beep ${afterS.toFixed(3)} s of sound after the seek: the one before the landing`);
});

// A stream joined from two clips: the resampler made for the first rate would stretch the
// second part by 48/44.1.
test('audio whose rate changes mid-stream is resampled anew', async (t) => {
  const p = player(t, path.join(MEDIA, 'rate_change.ts'), { speed: '0' });
  await p.done();
  const { periods } = p.rendered();
  const frames = dataFrames(periods);
  assert.ok(Math.abs(frames - 2 * RATE) < (2 * RATE) / 50, `${frames} frames for 1 s at 44.1 kHz and 1 s at 48 kHz`);
});

test('a loop count of 2 renders the tone twice', async (t) => {
  const p = player(t, TONE, { speed: '0', loop: '2' });
  await p.done();
  assert.equal(p.ctx._getPropertyLong(PROP_PLAYS_COMPLETED, '0'), '2');
  const { periods } = p.rendered();
  assert.ok(Math.abs(dataFrames(periods) - 6 * RATE) < RATE / 25, `${dataFrames(periods)} frames`);
});

// Two passes (a loop) with a seek in the first: four flashes, each with its beep.
test('each flash reaches the window with its own beep, after a seek and across a loop', async (t) => {
  const p = player(t, SYNC, { loop: '2' });
  const w = watchFlashes(p.xc);
  t.after(w.stop);
  await until(() => w.flashes.length === 1 && p.ctx._getCurrentPosition() > 1300, 'the first flash');
  p.ctx._seekTo('1700');
  await p.done();
  w.stop();
  assert.equal(w.flashes.length, 4, 'two flashes a pass');
  const r = p.rendered();
  const beeps = [];
  for (let from = 0; beeps.length < 4; ) {
    const b = beepTaken(r, from, RATE);
    assert.ok(b !== null, `beep ${beeps.length + 1}`);
    beeps.push(b);
    from = b.frame + RATE / 5; // past this beep's 100 ms
  }
  // Each flash comes with its own beep, nearer to it than to any other. How near (within
  // a frame on an idle machine) is the av_sync bench's figure: a busy machine may hold up
  // the engine's thread or the output's consumer, and with them the picture or the sound.
  const spacingMs = Math.min(...beeps.slice(1).map((b, i) => (b.ns - beeps[i].ns) / 1e6));
  const sync = w.flashes.map((f, i) => (f.postedNs - beeps[i].ns) / 1e6);
  sync.forEach((ms, i) => assert.ok(Math.abs(ms) < spacingMs / 2, `flash ${i + 1} ${ms.toFixed(1)} ms from its beep`));
});
