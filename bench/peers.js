'use strict';
// The FFmpeg engine against the players people use, in one run, interleaved: each figure
// a ratio against its peer measured beside it (medians), with its goal and whether it is
// met, once on every core of the machine and once with every process pinned to two
// (`taskset -c 0,1`), as on a small device.
//
//   unpaced wall   the module at speed 0, prepare to completion, vs `ffmpeg -i clip -f null -`
//                  (default threads), per video clip
//   seek p50/p95   paused, from the seek to its completion (the landing's picture is in the
//                  window then) vs mpv's `seek T absolute+exact` / `absolute+keyframes` to
//                  its playback-restart event over its JSON IPC socket: SEEK_CLOSEST vs
//                  exact, SEEK_PREV_SYNC vs keyframes
//   RSS / player   peak RSS of a host playing N 1080p players less the idle host's, / N, vs
//                  the peak RSS an mpv process playing the clip has over an idle mpv's
//   8 players      a host playing 8 players of the 1080p clip at once in real time: start to
//                  the last one's end against the clip's length (goal 1.02x), and the share
//                  of pictures drawn more than a frame period after their time (goal 0)
//   first picture  whole process: spawn to the first picture in the window vs
//                  `mpv --frames=1` spawn to exit
//
// Clips are made by the bench with Debian's ffmpeg into the build's media folder. A peer
// that is not installed is skipped and the table says so.
//
// `node bench/peers.js` (DAX_BUILD_DIR picks the build); DAX_BENCH_PEER_RUNS (default 5)
// sizes the interleaved runs, DAX_BENCH_PEER_PIN=both|off|only picks the pinned pass,
// DAX_BENCH_PEER_ONLY=unpaced,seek,rss,realtime,first picks rows. Each measurement of the module
// runs in a child process of its own (this file with a role).
const path = require('node:path');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const { execFileSync, spawn, spawnSync } = require('node:child_process');

const WIDTH = 1920;
const HEIGHT = 1080;
const {
  PROP_SPEED, PROP_SEEK_MODE, PROP_VIDEO_FRAMES_DRAWN, PROP_VIDEO_FRAMES_LATE, SEEK_PREV_SYNC, SEEK_CLOSEST,
  MEDIA_PREPARED, MEDIA_PLAYBACK_COMPLETE, MEDIA_SEEK_COMPLETE, MEDIA_ERROR, MEDIA_INFO,
  MEDIA_INFO_VIDEO_RENDERING_START,
} = require('../test/support/codes');
const RSS_PLAYERS = [1, 4, 8];
const RSS_PLAY_MS = 4000;
const REALTIME_PLAYERS = 8;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const nowNs = () => Number(process.hrtime.bigint());
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const lavfiVideo = (size, secs) => ['-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=30:duration=${secs}`];
const lavfiTone = (secs) => ['-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=48000:duration=${secs}`];
// Seek targets inside groups of pictures (GOP 60 at 30 fps: a key frame every 2 s).
const targets = (secs) => Array.from({ length: 12 }, (_, i) => Math.round(((i * 7919) % 997) / 997 * (secs - 0.6) * 1000 + 300));

const CLIPS = [
  { key: 'h264', name: 'H.264 1080p30 + AAC', file: 'peer_h264_1080p.mp4', secs: 10, video: true,
    args: [...lavfiVideo('1920x1080', 10), ...lavfiTone(10), '-c:v', 'libx264', '-preset', 'veryfast', '-g', '60',
      '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest'] },
  { key: 'hevc', name: 'HEVC 2160p30', file: 'peer_hevc_2160p.mp4', secs: 5, video: true,
    args: [...lavfiVideo('3840x2160', 5), '-c:v', 'libx265', '-preset', 'ultrafast', '-x265-params', 'keyint=60:min-keyint=60:log-level=error',
      '-pix_fmt', 'yuv420p', '-tag:v', 'hvc1'] },
  { key: 'vp9', name: 'VP9 720p30 + Opus', file: 'peer_vp9_720p.webm', secs: 10, video: true,
    args: [...lavfiVideo('1280x720', 10), ...lavfiTone(10), '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8',
      '-b:v', '2M', '-g', '60', '-pix_fmt', 'yuv420p', '-c:a', 'libopus', '-shortest'] },
  { key: 'aac', name: 'AAC 30 s', file: 'peer_aac_30s.m4a', secs: 30, video: false,
    args: [...lavfiTone(30), '-c:a', 'aac'] },
];

function makeClip(dir, c) {
  const file = path.join(dir, c.file);
  if (fs.existsSync(file)) return file;
  const tmp = `${file}.tmp${path.extname(file)}`;
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...c.args, tmp]);
  fs.renameSync(tmp, file);
  return file;
}

// --- the child: the module in a process of its own ---

function vmKb(field) {
  const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync('/proc/self/status', 'utf8'));
  return m ? Number(m[1]) : NaN;
}

function childMain(role, clip, arg) {
  const host = require(path.resolve(__dirname, '..', 'platform', 'host'));
  host.log.setMode('drop');
  const out = (o) => process.stdout.write(JSON.stringify(o) + '\n');
  const fail = (msg) => {
    process.stderr.write(`peers child: ${msg}\n`);
    process.exit(1);
  };
  const count = role === 'rss' || role === 'realtime' ? Number(arg) : 1;
  global.gc && global.gc();
  const idleKb = vmKb('VmRSS');
  const players = [];
  for (let i = 0; i < count; i++) {
    const xc = host.createXComponent({ id: `peer${i}`, width: WIDTH, height: HEIGHT });
    const ctx = xc.load();
    xc.surfaceCreated();
    players.push({ xc, ctx });
  }
  const handlers = [];
  players[0].ctx._setMessageListener((what, a1, a2) => {
    for (const h of handlers) h(what, a1, a2);
  });
  const finish = (result) => {
    for (const p of players) p.ctx._release();
    for (const p of players) p.xc.destroy();
    out(result);
  };
  const setup = (ctx, speed) => {
    ctx._native_setup();
    ctx._setOption('4', 'engine', 'ffmpeg');
    ctx._setPropertyFloat(PROP_SPEED, String(speed));
    if (process.env.DAX_BENCH_PEER_THREADS) ctx._setOption('2', 'threads', process.env.DAX_BENCH_PEER_THREADS);
    ctx._setDataSource(clip);
  };
  const { ctx } = players[0];
  if (role === 'unpaced') {
    setup(ctx, 0);
    let t0 = 0;
    handlers.push((what, a1) => {
      if (what === MEDIA_PREPARED) ctx._start();
      else if (what === MEDIA_PLAYBACK_COMPLETE) finish({ ns: nowNs() - t0 });
      else if (what === MEDIA_ERROR) fail(`error ${a1}`);
    });
    t0 = nowNs();
    ctx._prepareAsync();
  } else if (role === 'seek') {
    const [mode, list] = arg.split(':');
    const ms = list.split(',').map(Number);
    setup(ctx, 1);
    const times = [];
    let t0 = 0;
    let i = -1; // the first seek warms up, as mpv's first is its opening
    const next = () => {
      if (i === ms.length) return finish({ ns: times });
      ctx._setPropertyLong(PROP_SEEK_MODE, mode);
      t0 = nowNs();
      ctx._seekTo(String(i < 0 ? ms[0] : ms[i]));
    };
    handlers.push((what, a1) => {
      if (what === MEDIA_PREPARED) next();
      else if (what === MEDIA_SEEK_COMPLETE) {
        if (i >= 0) times.push(nowNs() - t0);
        i++;
        next();
      } else if (what === MEDIA_ERROR) fail(`error ${a1}`);
    });
    ctx._prepareAsync();
  } else if (role === 'rss') {
    let prepared = 0;
    handlers.push((what, a1) => {
      if (what === MEDIA_ERROR) fail(`error ${a1}`);
      if (what !== MEDIA_PREPARED || ++prepared < count) return;
      for (const p of players) p.ctx._start();
      setTimeout(() => finish({ peak_kb: vmKb('VmHWM'), idle_kb: idleKb }), RSS_PLAY_MS);
    });
    for (const p of players) {
      setup(p.ctx, 1);
      p.ctx._prepareAsync();
    }
  } else if (role === 'realtime') {
    // Every player prepared, then all started at once and played to their ends.
    let prepared = 0;
    let completed = 0;
    let t0 = 0;
    handlers.push((what, a1) => {
      if (what === MEDIA_ERROR) fail(`error ${a1}`);
      if (what === MEDIA_PREPARED && ++prepared === count) {
        t0 = nowNs();
        for (const p of players) p.ctx._start();
      }
      if (what !== MEDIA_PLAYBACK_COMPLETE || ++completed < count) return;
      const ns = nowNs() - t0;
      const drawn = players.reduce((n, p) => n + Number(p.ctx._getPropertyLong(PROP_VIDEO_FRAMES_DRAWN, '0')), 0);
      const late = players.reduce((n, p) => n + Number(p.ctx._getPropertyLong(PROP_VIDEO_FRAMES_LATE, '0')), 0);
      finish({ ns, drawn, late });
    });
    for (const p of players) {
      setup(p.ctx, 1);
      p.ctx._prepareAsync();
    }
  } else if (role === 'first') {
    // Told at once; the parent times it from its spawn and ends this process.
    setup(ctx, 1);
    handlers.push((what, a1) => {
      if (what === MEDIA_PREPARED) ctx._start();
      else if (what === MEDIA_INFO && a1 === MEDIA_INFO_VIDEO_RENDERING_START) out({ shown: true });
      else if (what === MEDIA_ERROR) fail(`error ${a1}`);
    });
    ctx._prepareAsync();
  } else {
    fail(`unknown role ${role}`);
  }
}

// --- the bench's side ---

let PIN = [];
const cmd = (argv) => [...PIN, ...argv];

function runChild(role, clip, arg = '') {
  const [file, ...args] = cmd([process.execPath, __filename, role, clip, arg]);
  const r = spawnSync(file, args, { encoding: 'utf8', env: process.env, maxBuffer: 1 << 24 });
  if (r.status !== 0) throw new Error(`module ${role} on ${clip}: ${r.stderr || r.status}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

function wallOf(argv) {
  const [file, ...args] = cmd(argv);
  const t0 = nowNs();
  const r = spawnSync(file, args, { stdio: 'ignore' });
  const ns = nowNs() - t0;
  if (r.status !== 0) throw new Error(`${argv.join(' ')}: exit ${r.status}`);
  return ns;
}

// Spawn to the first line on stdout, then the process is ended.
function firstLine(argv) {
  return new Promise((resolve, reject) => {
    const [file, ...args] = cmd(argv);
    const t0 = nowNs();
    const p = spawn(file, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let done = false;
    p.stdout.on('data', () => {
      if (done) return;
      done = true;
      resolve(nowNs() - t0);
      p.kill('SIGKILL');
    });
    p.on('exit', (code) => done || reject(new Error(`${argv.join(' ')}: exit ${code} before its first line`)));
  });
}

function procKb(pid, field) {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : NaN;
  } catch {
    return NaN;
  }
}

// An mpv process's peak RSS: its high-water mark, read until it exits (or after `ms`).
function mpvPeakKb(argv, ms) {
  return new Promise((resolve, reject) => {
    const [file, ...args] = cmd(argv);
    const p = spawn(file, args, { stdio: 'ignore' });
    let peak = 0;
    const poll = setInterval(() => {
      const kb = procKb(p.pid, 'VmHWM');
      if (kb > peak) peak = kb;
    }, 20);
    const stop = ms ? setTimeout(() => p.kill('SIGKILL'), ms) : null;
    p.on('exit', (code, sig) => {
      clearInterval(poll);
      if (stop) clearTimeout(stop);
      if (code !== 0 && sig !== 'SIGKILL') reject(new Error(`${argv.join(' ')}: exit ${code}`));
      else resolve(peak);
    });
  });
}

const MPV = ['mpv', '--no-config', '--vo=null', '--ao=null', '--really-quiet'];

// mpv paused on the clip, seeking over its JSON IPC socket: each seek from the command to
// its playback-restart event.
async function mpvSeeks(clip, flags, ms) {
  const sock = path.join(os.tmpdir(), `dax-peer-mpv-${process.pid}-${Date.now()}.sock`);
  const [file, ...args] = cmd([...MPV, '--pause', '--keep-open=always', `--input-ipc-server=${sock}`, clip]);
  const p = spawn(file, args, { stdio: 'ignore' });
  try {
    for (let i = 0; !fs.existsSync(sock); i++) {
      if (i > 500) throw new Error('mpv made no IPC socket');
      await sleep(10);
    }
    const c = net.connect(sock);
    await new Promise((res, rej) => c.once('connect', res).once('error', rej));
    let buf = '';
    let waiter = null;
    c.on('data', (d) => {
      buf += d;
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        let ev = null;
        try { ev = JSON.parse(line); } catch { continue; }
        if (ev.event === 'playback-restart' && waiter) {
          const w = waiter;
          waiter = null;
          w();
        }
      }
    });
    const restart = () => new Promise((res, rej) => {
      const t = setTimeout(() => rej(new Error('mpv: no playback-restart')), 20000);
      waiter = () => { clearTimeout(t); res(); };
    });
    const seek = async (t) => {
      const r = restart();
      const t0 = nowNs();
      c.write(JSON.stringify({ command: ['seek', t / 1000, flags] }) + '\n');
      await r;
      return nowNs() - t0;
    };
    await seek(ms[0]); // the first seek waits for its opening too: left out, as the module's
    const times = [];
    for (const t of ms) times.push(await seek(t));
    c.end();
    return times;
  } finally {
    p.kill('SIGKILL');
    await new Promise((r) => (p.exitCode !== null || p.signalCode !== null ? r() : p.once('exit', r)));
    fs.rmSync(sock, { force: true });
  }
}

function has(bin, arg = '--version') {
  return spawnSync(bin, [arg], { stdio: 'ignore' }).status === 0;
}

const fmt = {
  s: (ns) => `${(ns / 1e9).toFixed(2)} s`,
  ms: (ns) => `${(ns / 1e6).toFixed(0)} ms`,
  mb: (kb) => `${(kb / 1024).toFixed(0)} MB`,
};

// One row: the figure, its absolute values (information), the ratio, and its goal.
function row(rows, figure, module, peer, ratio, goal) {
  const met = ratio <= goal.max;
  rows.push(`| ${figure} | ${module} | ${peer} | ${ratio.toFixed(2)}x | <= ${goal.max.toFixed(2)}x${goal.note ? ` (${goal.note})` : ''}: ${met ? 'met' : 'not met'} |`);
}

async function pass(dir, runs, only, mpv) {
  const rows = [];
  const clips = CLIPS.map((c) => ({ ...c, path: makeClip(dir, c) }));
  const video = clips.filter((c) => c.video);

  if (only.has('unpaced')) {
    for (const c of video) {
      const m = [];
      const p = [];
      for (let i = 0; i < runs; i++) {
        m.push(runChild('unpaced', c.path).ns);
        p.push(wallOf(['ffmpeg', '-hide_banner', '-loglevel', 'error', '-nostdin', '-i', c.path, '-f', 'null', '-']));
      }
      row(rows, `unpaced wall, ${c.name}`, fmt.s(median(m)), `ffmpeg -f null ${fmt.s(median(p))}`, median(m) / median(p), { max: 1.1 });
    }
  }

  if (only.has('seek')) {
    if (!mpv) rows.push('| seeks | — | mpv is not installed: skipped | — | — |');
    else {
      for (const c of video) {
        const ms = targets(c.secs);
        for (const [mode, flags, label] of [[SEEK_CLOSEST, 'absolute+exact', 'exact'], [SEEK_PREV_SYNC, 'absolute+keyframes', 'key frame']]) {
          const m = [];
          const p = [];
          for (let i = 0; i < runs; i++) {
            m.push(...runChild('seek', c.path, `${mode}:${ms.join(',')}`).ns);
            p.push(...(await mpvSeeks(c.path, flags, ms)));
          }
          row(rows, `seek p50, ${label}, ${c.name}`, fmt.ms(median(m)), `mpv ${flags} ${fmt.ms(median(p))}`, median(m) / median(p), { max: 1.0 });
          row(rows, `seek p95, ${label}, ${c.name}`, fmt.ms(pct(m, 95)), `mpv ${flags} ${fmt.ms(pct(p, 95))}`, pct(m, 95) / pct(p, 95), { max: 1.2 });
        }
      }
    }
  }

  if (only.has('rss')) {
    if (!mpv) rows.push('| RSS per player | — | mpv is not installed: skipped | — | — |');
    else {
      const c = clips.find((x) => x.key === 'h264');
      const mpvAdds = [];
      const perN = new Map(RSS_PLAYERS.map((n) => [n, []]));
      for (let i = 0; i < runs; i++) {
        for (const n of RSS_PLAYERS) {
          const r = runChild('rss', c.path, String(n));
          perN.get(n).push((r.peak_kb - r.idle_kb) / n);
        }
        const idle = await mpvPeakKb([...MPV, '--idle=yes'], 1500);
        const playing = await mpvPeakKb([...MPV, `--end=${RSS_PLAY_MS / 1000}`, c.path]);
        mpvAdds.push(playing - idle);
      }
      const peer = median(mpvAdds);
      for (const n of RSS_PLAYERS) {
        const m = median(perN.get(n));
        row(rows, `RSS added per playing 1080p player, ${n} player${n > 1 ? 's' : ''}`, fmt.mb(m), `mpv over idle mpv ${fmt.mb(peer)}`, m / peer, { max: 1.0 });
      }
    }
  }

  if (only.has('realtime')) {
    // No peer: the clip's own length is the bound, and a late picture is one too many.
    const c = clips.find((x) => x.key === 'h264');
    const walls = [];
    const late = [];
    let drawn = 0;
    for (let i = 0; i < runs; i++) {
      const r = runChild('realtime', c.path, String(REALTIME_PLAYERS));
      walls.push(r.ns);
      late.push(r.late / r.drawn);
      drawn = r.drawn;
    }
    const figure = `${REALTIME_PLAYERS} players at once, ${c.name}`;
    row(rows, `${figure}: start to the last end`, fmt.s(median(walls)), `the clip ${c.secs.toFixed(2)} s`, median(walls) / (c.secs * 1e9), { max: 1.02 });
    row(rows, `${figure}: pictures later than a frame`, `${(median(late) * drawn).toFixed(0)} of ${drawn}`, 'none', median(late), { max: 0 });
  }

  if (only.has('first')) {
    if (!mpv) rows.push('| first picture | — | mpv is not installed: skipped | — | — |');
    else {
      const c = clips.find((x) => x.key === 'h264');
      const m = [];
      const p = [];
      for (let i = 0; i < runs; i++) {
        m.push(await firstLine([process.execPath, __filename, 'first', c.path, '']));
        p.push(wallOf([...MPV, '--frames=1', c.path]));
      }
      row(rows, 'first picture, whole process, H.264 1080p', fmt.ms(median(m)), `mpv --frames=1 ${fmt.ms(median(p))}`, median(m) / median(p), { max: 1.0, note: 'ahead: keep it' });
    }
  }
  return rows;
}

async function main() {
  const host = require(path.resolve(__dirname, '..', 'platform', 'host'));
  const dir = path.join(host.buildDir, 'media');
  fs.mkdirSync(dir, { recursive: true });
  const runs = Number(process.env.DAX_BENCH_PEER_RUNS || 5);
  const only = new Set((process.env.DAX_BENCH_PEER_ONLY || 'unpaced,seek,rss,realtime,first').split(','));
  const pin = process.env.DAX_BENCH_PEER_PIN || 'both';
  const mpv = has('mpv');
  const passes = [];
  if (pin !== 'only') passes.push(['every core', []]);
  if (pin !== 'off') passes.push(['taskset -c 0,1', ['taskset', '-c', '0,1']]);
  console.log(`peers: ${os.cpus().length} cores, ${runs} runs interleaved, medians; window ${WIDTH}x${HEIGHT}; ` +
    `build ${host.buildDir}; mpv ${mpv ? 'found' : 'not installed (its rows are skipped)'}`);
  for (const [label, prefix] of passes) {
    PIN = prefix;
    console.log(`\n### ${label}\n`);
    console.log('| figure | module | peer | ratio | goal |');
    console.log('|---|---|---|---|---|');
    for (const r of await pass(dir, runs, only, mpv)) console.log(r);
  }
}

if (['unpaced', 'seek', 'rss', 'realtime', 'first'].includes(process.argv[2])) childMain(process.argv[2], process.argv[3], process.argv[4]);
else main().catch((e) => {
  console.error(e);
  process.exit(1);
});
