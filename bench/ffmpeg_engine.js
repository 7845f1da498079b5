'use strict';
// The FFmpeg engine's figures, for bench/engine.js: a 1080p clip that the bench makes,
// played through the module at speed 0 into a 1280x720 window, against the ffmpeg CLI
// decoding and scaling the same clip to RGBA at that size (wall and CPU); a seek's first
// frame against the CLI's accurate seek to the same time; the RSS of 1 and 16 players.
//
// Each measurement of the module runs in a child process of its own (this file, run with
// a role), so that its CPU time and RSS are the player's alone.
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { execFileSync, spawnSync } = require('node:child_process');

const WIDTH = 1280;
const HEIGHT = 720;
const CLIP_SECONDS = 10;
const SEEK_TARGETS_MS = [7300, 1900, 5500, 3100, 8800, 600, 4400, 9600, 2500, 6700];
const RSS_PLAYERS = [1, 16];
const RSS_SETTLE_MS = 3000;
const {
  PROP_SPEED, MEDIA_PREPARED, MEDIA_PLAYBACK_COMPLETE, MEDIA_ERROR, MEDIA_INFO,
  MEDIA_INFO_VIDEO_SEEK_RENDERING_START,
} = require('../test/support/codes');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const nowNs = () => Number(process.hrtime.bigint());
const cpuNs = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) * 1e3;
};

// 1080p at 30 fps, H.264 with a keyframe every 2 s (MPEG-4 part 2 without libx264), no
// audio: the figure is the picture path. Made once per build folder.
function makeClip(dir) {
  const file = path.join(dir, 'bench_1080p.mp4');
  if (fs.existsSync(file)) return file;
  const encoders = execFileSync('ffmpeg', ['-hide_banner', '-encoders'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const codec = encoders.includes('libx264') ? ['-c:v', 'libx264', '-preset', 'veryfast'] : ['-c:v', 'mpeg4', '-q:v', '4'];
  const tmp = `${file}.tmp.mp4`;
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i',
    `testsrc2=size=1920x1080:rate=30:duration=${CLIP_SECONDS}`, ...codec, '-pix_fmt', 'yuv420p', '-g', '60', tmp]);
  fs.renameSync(tmp, file);
  return file;
}

// --- the child's side: one player (or several) through the module ---

function childMain(role, clip, arg) {
  const host = require(path.resolve(__dirname, '..', 'platform', 'host'));
  const players = [];
  const count = role === 'rss' ? Number(arg) : 1;
  for (let i = 0; i < count; i++) {
    const xc = host.createXComponent({ id: `ff${i}`, width: WIDTH, height: HEIGHT });
    const ctx = xc.load();
    xc.surfaceCreated();
    players.push({ xc, ctx });
  }
  host.log.setMode('drop');
  global.gc && global.gc();
  const rssBefore = process.memoryUsage().rss;
  const handlers = new Map(); // ctx -> fn(what, arg1, arg2)
  players[0].ctx._setMessageListener((what, a1, a2) => {
    for (const h of handlers.values()) h(what, a1, a2);
  });
  const finish = (result) => {
    for (const p of players) p.ctx._release();
    for (const p of players) p.xc.destroy();
    process.stdout.write(JSON.stringify(result) + '\n');
  };
  const fail = (msg) => {
    process.stderr.write(`ffmpeg_engine child: ${msg}\n`);
    process.exit(1);
  };
  // One listener serves all players; a role that needs more than one looks at none.
  const setup = (ctx, speed) => {
    ctx._native_setup();
    ctx._setOption('4', 'engine', 'ffmpeg');
    ctx._setPropertyFloat(PROP_SPEED, String(speed));
    ctx._setDataSource(clip);
  };

  if (role === 'play') {
    const { ctx } = players[0];
    setup(ctx, 0);
    let wall0 = 0;
    let cpu0 = 0;
    handlers.set(ctx, (what, a1) => {
      if (what === MEDIA_PREPARED) ctx._start();
      else if (what === MEDIA_PLAYBACK_COMPLETE) finish({ wall_ns: nowNs() - wall0, cpu_ns: cpuNs() - cpu0 });
      else if (what === MEDIA_ERROR) fail(`error ${a1}`);
    });
    wall0 = nowNs();
    cpu0 = cpuNs();
    ctx._prepareAsync();
  } else if (role === 'seek') {
    const { ctx } = players[0];
    setup(ctx, 0);
    const times = [];
    let t0 = 0;
    let i = 0;
    const next = () => {
      if (i === SEEK_TARGETS_MS.length) return finish({ seek_ns: times });
      t0 = nowNs();
      ctx._seekTo(String(SEEK_TARGETS_MS[i++]));
    };
    handlers.set(ctx, (what, a1) => {
      if (what === MEDIA_PREPARED) next();
      else if (what === MEDIA_INFO && a1 === MEDIA_INFO_VIDEO_SEEK_RENDERING_START) {
        times.push(nowNs() - t0);
        next();
      } else if (what === MEDIA_ERROR) fail(`error ${a1}`);
    });
    ctx._prepareAsync();
  } else if (role === 'rss') {
    for (const { ctx } of players) {
      setup(ctx, 1);
      ctx._setLoopCount('0');
      ctx._prepareAsync();
    }
    let prepared = 0;
    handlers.set(players[0].ctx, (what, a1) => {
      if (what === MEDIA_ERROR) fail(`error ${a1}`);
      if (what !== MEDIA_PREPARED || ++prepared < count) return;
      for (const { ctx } of players) ctx._start();
      setTimeout(() => finish({ rss_bytes: process.memoryUsage().rss - rssBefore }), RSS_SETTLE_MS);
    });
  } else {
    fail(`unknown role ${role}`);
  }
}

// --- the bench's side ---

function runChild(role, clip, arg = '') {
  const r = spawnSync(process.execPath, [__filename, role, clip, arg], { encoding: 'utf8', env: process.env, maxBuffer: 1 << 24 });
  if (r.status !== 0) throw new Error(`ffmpeg engine ${role}: ${r.stderr || r.status}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

// The CLI's own CPU time from -benchmark ("bench: utime=1.2s stime=0.1s rtime=...").
function runCli(args) {
  const t0 = nowNs();
  const r = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-benchmark', ...args], { encoding: 'utf8' });
  const wall = nowNs() - t0;
  if (r.status !== 0) throw new Error(`ffmpeg ${args.join(' ')}: ${r.stderr}`);
  const m = /utime=([\d.]+)s stime=([\d.]+)s/.exec(r.stderr);
  return { wall_ns: wall, cpu_ns: m ? (Number(m[1]) + Number(m[2])) * 1e9 : NaN };
}

const SCALE = ['-vf', `scale=${WIDTH}:${HEIGHT}:flags=bilinear,format=rgba`, '-f', 'null', '-'];

// Rows in engine.js's style: figure, case, side, mode (the log, dropped here), and the
// figure in ns_per_call, so that the report pairs and prints them like the others.
async function ffmpegEngineFigures({ results, repeats, note, buildDir }) {
  const clip = makeClip(path.join(buildDir, 'media'));
  const play = { module: { wall: [], cpu: [] }, baseline: { wall: [], cpu: [] } };
  for (let r = 0; r < repeats; r++) {
    const m = runChild('play', clip);
    play.module.wall.push(m.wall_ns);
    play.module.cpu.push(m.cpu_ns);
    const c = runCli(['-threads', '0', '-i', clip, ...SCALE]);
    play.baseline.wall.push(c.wall_ns);
    play.baseline.cpu.push(c.cpu_ns);
  }
  for (const side of ['module', 'baseline']) {
    results.push({ figure: 'ffmpeg_engine', case: '1080p at speed 0, wall', side, mode: 'drop', ns_per_call: median(play[side].wall) });
    results.push({ figure: 'ffmpeg_engine', case: '1080p at speed 0, CPU', side, mode: 'drop', ns_per_call: median(play[side].cpu) });
  }
  note(`ffmpeg engine play: module ${(median(play.module.wall) / 1e9).toFixed(2)}s wall ${(median(play.module.cpu) / 1e9).toFixed(2)}s CPU, ` +
    `CLI ${(median(play.baseline.wall) / 1e9).toFixed(2)}s wall ${(median(play.baseline.cpu) / 1e9).toFixed(2)}s CPU`);

  const seekModule = [];
  const seekCli = [];
  for (let r = 0; r < repeats; r++) {
    seekModule.push(...runChild('seek', clip).seek_ns);
    for (const ms of SEEK_TARGETS_MS) {
      seekCli.push(runCli(['-threads', '0', '-ss', String(ms / 1000), '-i', clip, '-frames:v', '1', ...SCALE]).wall_ns);
    }
  }
  // What of the CLI's figure is its own start-up and opening: the same command at 0 s.
  const cliStart = median(Array.from({ length: repeats }, () => runCli(['-threads', '0', '-ss', '0', '-i', clip, '-frames:v', '1', ...SCALE]).wall_ns));
  const max = (xs) => Math.max(...xs);
  for (const [side, xs] of [['module', seekModule], ['baseline', seekCli]]) {
    results.push({ figure: 'ffmpeg_engine', case: 'seek to first frame, p50', side, mode: 'drop', ns_per_call: median(xs) });
    results.push({ figure: 'ffmpeg_engine', case: 'seek to first frame, max', side, mode: 'drop', ns_per_call: max(xs) });
  }
  // The CLI's seek without its start-up and opening, which the player did at prepare: a
  // floor for the seek's own work (its first frame, decoded from the key frame before it).
  const seekCliNet = seekCli.map((ns) => Math.max(0, ns - cliStart));
  results.push({ figure: 'ffmpeg_engine', case: 'seek to first frame, p50, CLI start-up left out', side: 'module', mode: 'drop', ns_per_call: median(seekModule) });
  results.push({ figure: 'ffmpeg_engine', case: 'seek to first frame, p50, CLI start-up left out', side: 'baseline', mode: 'drop', ns_per_call: median(seekCliNet) });
  note(`ffmpeg engine seek: module p50 ${(median(seekModule) / 1e6).toFixed(0)}ms max ${(max(seekModule) / 1e6).toFixed(0)}ms, ` +
    `CLI p50 ${(median(seekCli) / 1e6).toFixed(0)}ms max ${(max(seekCli) / 1e6).toFixed(0)}ms ` +
    `(of which start-up and opening ${(cliStart / 1e6).toFixed(0)}ms)`);

  for (const n of RSS_PLAYERS) {
    const { rss_bytes: rss } = runChild('rss', clip, String(n));
    results.push({ figure: 'ffmpeg_engine_rss', case: `${n} playing`, side: 'module', mode: 'drop', rss_bytes: rss, rss_bytes_per_player: rss / n });
    note(`ffmpeg engine RSS: ${n} players ${(rss / 2 ** 20).toFixed(1)} MB, ${(rss / n / 2 ** 20).toFixed(1)} MB each`);
  }
}

module.exports = { ffmpegEngineFigures };

if (require.main === module) childMain(process.argv[2], process.argv[3], process.argv[4]);
