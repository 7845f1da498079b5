'use strict';
// The package's figures (node bench/package.js; DAX_BUILD_DIR picks the build, and
// DAX_BENCH_PACKAGE_RUNS the runs, median reported): on a 20 s 720p clip the bench makes
// (key frame every 10 s, with audio),
// - drag: 60 seeks at 60 Hz through DaxPlayer.seek() while paused, as a seek bar sends
//   them; the time from the last call to the last target's picture in the window (the
//   seek rendering start after the seek that landed there). Baseline: one seek from rest
//   to the same target, call to picture: no drag can land sooner. The same drag on the raw
//   _seekTo, against the same baseline.
// - swipe: reset(), url, prepare(), play() to the next clip's first picture
//   (startRenderFrame). Baseline: the raw methods doing the same on the same XComponent
//   (_reset, _native_setup, listener, _setDataSource, _prepareAsync, _start on prepared,
//   to the rendering start).
// One process, the script thread; prints one JSON line and a table.
const path = require('node:path');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');

const REPO = path.resolve(__dirname, '..');
const BUILD = process.env.DAX_BUILD_DIR ? path.resolve(process.env.DAX_BUILD_DIR) : path.join(REPO, 'build', 'bench');
process.env.DAX_BUILD_DIR = BUILD;
const host = require(path.join(REPO, 'platform', 'host'));
const { DaxPlayer } = require(path.join(BUILD, 'library'));

const RUNS = Number(process.env.DAX_BENCH_PACKAGE_RUNS || 5);
const DRAG_SEEKS = 60;
const DRAG_HZ = 60;
const DRAG_FROM_MS = 2000;
const DRAG_TO_MS = 17345; // 7.3 s past the last key frame: an exact seek decodes up to it
const {
  MEDIA_PREPARED, MEDIA_INFO, MEDIA_INFO_VIDEO_RENDERING_START, MEDIA_INFO_VIDEO_SEEK_RENDERING_START,
} = require('../test/support/codes');

const nowMs = () => Number(process.hrtime.bigint()) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function makeClip() {
  const file = path.join(BUILD, 'media', 'bench_720p_gop10s.mp4');
  if (fs.existsSync(file)) return file;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const encoders = execFileSync('ffmpeg', ['-hide_banner', '-encoders'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const video = encoders.includes('libx264') ? ['-c:v', 'libx264', '-preset', 'veryfast'] : ['-c:v', 'mpeg4', '-q:v', '4'];
  const tmp = `${file}.tmp.mp4`;
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:duration=20',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=20',
    ...video, '-pix_fmt', 'yuv420p', '-g', '300', '-keyint_min', '300', '-sc_threshold', '0',
    '-c:a', 'aac', '-shortest', tmp]);
  fs.renameSync(tmp, file);
  return file;
}

// Resolves with the time of the next media event that `match` accepts.
function nextEvent(player, match) {
  return new Promise((resolve) => {
    const cb = (what, arg1) => {
      if (!match(what, arg1)) return;
      player.off('mediaEvent', cb);
      resolve(nowMs());
    };
    player.on('mediaEvent', cb);
  });
}
const seekPicture = (what, arg1) => what === MEDIA_INFO && arg1 === MEDIA_INFO_VIDEO_SEEK_RENDERING_START;

async function preparedPlayer(clip, id) {
  const xc = host.createXComponent({ id, width: 1280, height: 720 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const player = new DaxPlayer(ctx);
  player.url = clip;
  await player.prepare();
  return { xc, ctx, player };
}

// The times of the seek pictures from now on; stop() ends the watch.
function watchPictures(player) {
  const times = [];
  const cb = (what, arg1) => {
    if (seekPicture(what, arg1)) times.push(nowMs());
  };
  player.on('mediaEvent', cb);
  return { times, stop: () => player.off('mediaEvent', cb) };
}

async function dragOnce(player) {
  await player.seek(0);
  await sleep(100);
  const pending = [];
  const pictures = watchPictures(player);
  const start = nowMs();
  for (let i = 0; i < DRAG_SEEKS; i++) {
    const at = start + (i * 1000) / DRAG_HZ;
    while (nowMs() < at) await sleep(Math.max(0, at - nowMs() - 1));
    const target = i === DRAG_SEEKS - 1 ? DRAG_TO_MS : DRAG_FROM_MS + Math.round(((DRAG_TO_MS - DRAG_FROM_MS) * i) / DRAG_SEEKS);
    pending.push(player.seek(target));
  }
  const lifted = nowMs();
  const reached = await pending[pending.length - 1];
  const resolved = nowMs();
  // The core shows the landing's picture before it reports the seek done, but the two may
  // reach the script in either order: the last picture after the last call, by the time
  // the promise settled, or else the next one.
  await sleep(0);
  const before = pictures.times.filter((t) => t >= lifted);
  const picture = before.length > 0 ? before[before.length - 1] : await nextEvent(player, seekPicture);
  pictures.stop();
  return { landed: picture - lifted, resolved: resolved - lifted, reached };
}

// The same drag on the raw method, which hands every seek to the core at once: the core
// keeps the latest and lets it take over from the one it is decoding towards. From the
// last call to the picture at the last target.
async function rawDragOnce(player, ctx) {
  await player.seek(0);
  await sleep(100);
  let lifted = Infinity;
  const landed = new Promise((resolve) => {
    const cb = (what, arg1) => {
      if (!seekPicture(what, arg1) || nowMs() < lifted) return;
      const at = ctx._getCurrentPosition();
      if (at < DRAG_TO_MS || at > DRAG_TO_MS + 40) return;
      player.off('mediaEvent', cb);
      resolve(nowMs());
    };
    player.on('mediaEvent', cb);
  });
  const start = nowMs();
  for (let i = 0; i < DRAG_SEEKS; i++) {
    const at = start + (i * 1000) / DRAG_HZ;
    while (nowMs() < at) await sleep(Math.max(0, at - nowMs() - 1));
    const target = i === DRAG_SEEKS - 1 ? DRAG_TO_MS : DRAG_FROM_MS + Math.round(((DRAG_TO_MS - DRAG_FROM_MS) * i) / DRAG_SEEKS);
    if (i === DRAG_SEEKS - 1) lifted = nowMs();
    ctx._seekTo(String(target));
  }
  return (await landed) - lifted;
}

async function singleSeekOnce(player) {
  await player.seek(0);
  await sleep(100);
  const picture = nextEvent(player, seekPicture);
  const start = nowMs();
  await player.seek(DRAG_TO_MS);
  return (await picture) - start;
}

async function swipeOnce(player, clip) {
  const start = nowMs();
  const first = new Promise((resolve) => {
    const cb = () => {
      player.off('startRenderFrame', cb);
      resolve(nowMs());
    };
    player.on('startRenderFrame', cb);
  });
  await player.reset();
  player.url = clip;
  await player.prepare();
  await player.play();
  const at = await first;
  await player.pause();
  return at - start;
}

function rawSwipeOnce(ctx, clip) {
  return new Promise((resolve) => {
    const start = nowMs();
    ctx._reset();
    ctx._native_setup();
    ctx._setMessageListener((what, arg1) => {
      if (what === MEDIA_PREPARED) ctx._start();
      if (what === MEDIA_INFO && arg1 === MEDIA_INFO_VIDEO_RENDERING_START) {
        const at = nowMs();
        ctx._pause();
        resolve(at - start);
      }
    });
    ctx._setDataSource(clip);
    ctx._prepareAsync();
  });
}

async function main() {
  host.log.setMode('drop');
  const clip = makeClip();
  const drags = [];
  const singles = [];
  const swipes = [];
  const raws = [];
  const { xc, ctx, player } = await preparedPlayer(clip, 'bench-package');
  for (let run = 0; run < RUNS; run++) {
    // Alternately first, so that a noisy moment hits both sides.
    if (run % 2 === 0) {
      drags.push(await dragOnce(player));
      singles.push(await singleSeekOnce(player));
    } else {
      singles.push(await singleSeekOnce(player));
      drags.push(await dragOnce(player));
    }
  }
  const rawDrags = [];
  for (let run = 0; run < RUNS; run++) rawDrags.push(await rawDragOnce(player, ctx));
  for (let run = 0; run < RUNS; run++) swipes.push(await swipeOnce(player, clip));
  await player.release();
  xc.destroy();
  const raw = host.createXComponent({ id: 'bench-raw', width: 1280, height: 720 });
  const rawCtx = raw.load();
  raw.surfaceCreated();
  for (let run = 0; run < RUNS; run++) raws.push(await rawSwipeOnce(rawCtx, clip));
  rawCtx._release();
  raw.destroy();

  const result = {
    runs: RUNS,
    drag_landed_ms: median(drags.map((d) => d.landed)),
    drag_resolved_ms: median(drags.map((d) => d.resolved)),
    drag_reached_ms: drags[0].reached,
    raw_drag_landed_ms: median(rawDrags),
    single_seek_ms: median(singles),
    swipe_ms: median(swipes),
    raw_swipe_ms: median(raws),
  };
  console.log(JSON.stringify(result));
  const row = (name, ms, base) => console.log(`${name.padEnd(40)} ${ms.toFixed(1).padStart(8)} ms  ${(ms / base).toFixed(2)}x`);
  row('drag: last call to picture', result.drag_landed_ms, result.single_seek_ms);
  row('drag, raw _seekTo: last call to picture', result.raw_drag_landed_ms, result.single_seek_ms);
  row('drag baseline: one seek to picture', result.single_seek_ms, result.single_seek_ms);
  row('swipe: reset..play to first picture', result.swipe_ms, result.raw_swipe_ms);
  row('swipe baseline: raw methods', result.raw_swipe_ms, result.raw_swipe_ms);
  process.exit(0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
