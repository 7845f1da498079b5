'use strict';
// The picture path at real time: CPU seconds the player's process spends per second of
// clip, playing a 10 s 1080p30 H.264 clip and a 10 s 720p30 VP9 clip (no audio: the
// figure is the picture path) at speed 1 into a 1920x1080 window, against a player doing
// the same work in the same run: mpv (`--vo=null --ao=null`) when installed, else the
// ffmpeg CLI at real-time pace (`-re -i clip -f null -`). Runs interleaved, module then
// peer, DAX_BENCH_PICTURE_RUNS times (default 3); medians are printed.
//
// No reader composes the window during the run, as on a device, where the compositor's
// work is the GPU's: a third figure has a reader composing every new picture at window
// size, as the live view does, for what the reading side costs here.
//
// A second table is what a reader pays to compose one picture (bin/dax_compose_bench,
// pinned to two cores): a 1080p BT.709 picture into a 1920x1080 window, and HDR10
// pictures tone-mapped into windows of their size and of others (bench/compose_bench.cpp
// lists them), against libswscale doing the same conversion from the same planes in the
// same run (for HDR the plain one: it has no tone mapping), with the copy of the frame a
// window read hands its caller, and for HDR against bare zimg on one thread (one graph over
// the whole picture to linear light at the window's size). Goals: 1080p at or below
// libswscale's cost; HDR within a frame period at 30 fps (33 ms).
//
// `node bench/picture_path.js` (DAX_BUILD_DIR picks the build, as for the engine host);
// each measurement of the module runs in a child process of its own.
const path = require('node:path');
const fs = require('node:fs');
const { execFileSync, spawnSync } = require('node:child_process');

const WIDTH = 1920;
const HEIGHT = 1080;
const CLIP_SECONDS = 10;
const { MEDIA_PREPARED, MEDIA_PLAYBACK_COMPLETE, MEDIA_ERROR } = require('../test/support/codes');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cpuNs = () => {
  const u = process.cpuUsage();
  return (u.user + u.system) * 1e3;
};

// The clips, made once per folder.
const CLIPS = [
  { name: 'H.264 1080p30', file: 'bench_1080p.mp4', size: '1920x1080',
    codec: ['-c:v', 'libx264', '-preset', 'veryfast', '-g', '60'] },
  { name: 'VP9 720p30', file: 'bench_720p_vp9.webm', size: '1280x720',
    codec: ['-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '2M', '-g', '60'] },
];

function makeClip(dir, c) {
  const file = path.join(dir, c.file);
  if (fs.existsSync(file)) return file;
  const tmp = `${file}.tmp${path.extname(file)}`;
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i',
    `testsrc2=size=${c.size}:rate=30:duration=${CLIP_SECONDS}`, ...c.codec, '-pix_fmt', 'yuv420p', tmp]);
  fs.renameSync(tmp, file);
  return file;
}

// --- the child: one player at speed 1, its CPU from prepare to completion ---

function childMain(clip, reader) {
  const host = require(path.resolve(__dirname, '..', 'platform', 'host'));
  const xc = host.createXComponent({ id: 'picture', width: WIDTH, height: HEIGHT });
  const ctx = xc.load();
  xc.surfaceCreated();
  host.log.setMode('drop');
  let timer = null;
  if (reader === 'reader') {
    // Composes each new picture, as a viewer polling the window does.
    const buf = Buffer.alloc(WIDTH * HEIGHT * 4);
    let last = 0;
    timer = setInterval(() => {
      const f = xc.readFrame(null);
      if (f.count !== last) {
        last = f.count;
        xc.readFrame(buf);
      }
    }, 5);
  }
  let cpu0 = 0;
  ctx._setMessageListener((what, a1) => {
    if (what === MEDIA_PREPARED) ctx._start();
    else if (what === MEDIA_PLAYBACK_COMPLETE) {
      const cpu = cpuNs() - cpu0;
      if (timer) clearInterval(timer);
      ctx._release();
      xc.destroy();
      process.stdout.write(JSON.stringify({ cpu_ns: cpu }) + '\n');
    } else if (what === MEDIA_ERROR) {
      process.stderr.write(`picture_path child: error ${a1}\n`);
      process.exit(1);
    }
  });
  ctx._native_setup();
  ctx._setOption('4', 'engine', 'ffmpeg');
  ctx._setDataSource(clip);
  cpu0 = cpuNs();
  ctx._prepareAsync();
}

// --- the bench's side ---

function runModule(clip, reader) {
  const r = spawnSync(process.execPath, [__filename, 'child', clip, reader], { encoding: 'utf8', env: process.env });
  if (r.status !== 0) throw new Error(`module on ${clip}: ${r.stderr || r.status}`);
  return JSON.parse(r.stdout.trim().split('\n').pop()).cpu_ns;
}

// A peer's CPU (its own and its children's) from the shell's `times`.
function runPeer(argv) {
  const quoted = argv.map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
  const r = spawnSync('bash', ['-c', `${quoted} >/dev/null 2>&1; s=$?; times; exit $s`], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${argv[0]}: exit ${r.status}`);
  const lines = r.stdout.trim().split('\n');
  const secs = (t) => { const m = /(\d+)m([\d.]+)s/.exec(t); return Number(m[1]) * 60 + Number(m[2]); };
  const [u, s] = lines[lines.length - 1].trim().split(/\s+/);
  return (secs(u) + secs(s)) * 1e9;
}

function hasMpv() {
  return spawnSync('mpv', ['--version'], { stdio: 'ignore' }).status === 0;
}

function main() {
  const host = require(path.resolve(__dirname, '..', 'platform', 'host'));
  const dir = path.join(host.buildDir, 'media');
  fs.mkdirSync(dir, { recursive: true });
  const runs = Number(process.env.DAX_BENCH_PICTURE_RUNS || 3);
  const mpv = hasMpv();
  const peerName = mpv ? 'mpv --vo=null --ao=null' : 'ffmpeg -re -f null (mpv is not installed)';
  const peer = (clip) => (mpv ? ['mpv', '--no-config', '--vo=null', '--ao=null', '--really-quiet', clip]
    : ['ffmpeg', '-hide_banner', '-nostdin', '-re', '-i', clip, '-f', 'null', '-']);
  console.log(`picture path, ${WIDTH}x${HEIGHT} window, ${runs} runs, build ${host.buildDir}; peer: ${peerName}`);
  console.log('| clip | module CPU s per clip s | with a reader composing | peer | ratio | ratio with reader |');
  console.log('|---|---|---|---|---|---|');
  for (const c of CLIPS) {
    const clip = makeClip(dir, c);
    const m = [];
    const mr = [];
    const p = [];
    for (let i = 0; i < runs; i++) {
      m.push(runModule(clip, 'none') / 1e9 / CLIP_SECONDS);
      p.push(runPeer(peer(clip)) / 1e9 / CLIP_SECONDS);
      mr.push(runModule(clip, 'reader') / 1e9 / CLIP_SECONDS);
    }
    const [a, b, q] = [median(m), median(mr), median(p)];
    console.log(`| ${c.name} | ${a.toFixed(3)} | ${b.toFixed(3)} | ${q.toFixed(3)} | ${(a / q).toFixed(2)}x | ${(b / q).toFixed(2)}x |`);
  }
}

// The reader's composition, from the native bench beside the build's other programs.
function composition(host) {
  const bin = path.join(host.buildDir, 'bin', 'dax_compose_bench');
  if (!fs.existsSync(bin)) {
    console.log(`\ncomposition: ${bin} is not built (the bench preset builds it)`);
    return;
  }
  const pinned = spawnSync('taskset', ['--version'], { stdio: 'ignore' }).status === 0;
  const argv = pinned ? ['taskset', ['-c', '0,1', bin, '15']] : [bin, ['15']];
  const r = spawnSync(argv[0], argv[1], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`dax_compose_bench: ${r.stderr || r.status}`);
  // Every HDR picture within a frame period at 30 fps.
  const goal = (c) => (c.case === '1080p_bt709' ? `<= ${c.swscale_ms.toFixed(2)} ms (libswscale)` : '<= 33 ms');
  console.log(`\ncomposing one picture${pinned ? ', two cores (taskset -c 0,1)' : ''}: medians of 15`);
  console.log('| picture into window | module ms | libswscale ms | ratio | libswscale + the read\'s copy ms | ratio | ' +
    'bare zimg, one thread, ms | ratio | goal |');
  console.log('|---|---|---|---|---|---|---|---|---|');
  for (const line of r.stdout.trim().split('\n')) {
    const c = JSON.parse(line);
    const zimg = c.zimg_ms === undefined ? '- | -' : `${c.zimg_ms.toFixed(2)} | ${(c.module_ms / c.zimg_ms).toFixed(2)}x`;
    console.log(`| ${c.case} | ${c.module_ms.toFixed(2)} | ${c.swscale_ms.toFixed(2)} | ` +
      `${(c.module_ms / c.swscale_ms).toFixed(2)}x | ${c.swscale_copy_ms.toFixed(2)} | ` +
      `${(c.module_ms / c.swscale_copy_ms).toFixed(2)}x | ${zimg} | ${goal(c)} |`);
  }
}

if (process.argv[2] === 'child') childMain(process.argv[3], process.argv[4]);
else {
  main();
  composition(require(path.resolve(__dirname, '..', 'platform', 'host')));
}
