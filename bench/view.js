'use strict';
// The live view keeping up: examples/play.js --view on a 10 s 1080p30 and a 720p30 clip
// (H.264 + AAC, made here once per build folder), its page in headless chromium, each
// clip in a window of its own size. Over the middle of the run it reads what the page
// counted: pictures drawn per second against the clip's 30, bytes received per second
// against the 15 MB/s a view may take, and how far each drawn picture and each played
// chunk of sound was from its moment on the page's timeline (their difference is the
// picture's offset from its sound). Baseline in the same run: the same view sending raw
// RGBA frames (DAX_VIEW_FRAMES=rgba), as it did before it compressed them.
//
// DAX_BUILD_DIR=build/bench node bench/view.js  -> JSON on stdout, a table on stderr.
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');

const REPO = path.resolve(__dirname, '..');
const BUILD = process.env.DAX_BUILD_DIR ? path.resolve(process.env.DAX_BUILD_DIR) : path.join(REPO, 'build', 'bench');
const { chromiumPath, launch } = require('../test/examples/view_browser');

const CLIP_SECONDS = 10;
const GOALS = { fps: 29, mbps: 15, syncMs: 1000 / 30 };
const CLIPS = [
  { name: '1080p30', width: 1920, height: 1080 },
  { name: '720p30', width: 1280, height: 720 },
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// testsrc2 with a light grain, as camera pictures have: plain test patterns compress far
// better than anything people watch.
function makeClip({ name, width, height }) {
  const file = path.join(BUILD, 'media', `bench_view_${name}.mp4`);
  if (fs.existsSync(file)) return file;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const encoders = execFileSync('ffmpeg', ['-hide_banner', '-encoders'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const codec = encoders.includes('libx264') ? ['-c:v', 'libx264', '-preset', 'veryfast'] : ['-c:v', 'mpeg4', '-q:v', '4'];
  const tmp = `${file}.tmp.mp4`;
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=${width}x${height}:rate=30:duration=${CLIP_SECONDS}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=48000:duration=${CLIP_SECONDS}`,
    '-vf', 'noise=alls=8:allf=t', ...codec, '-pix_fmt', 'yuv420p', '-g', '60', '-c:a', 'aac', '-shortest', tmp]);
  fs.renameSync(tmp, file);
  return file;
}

const quantile = (xs, q) => {
  if (xs.length === 0) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

/** One run: play.js --view on the clip, the page open in `browser`; the page's figures. */
async function run(browser, clip, file, frames) {
  const env = { ...process.env, DAX_BUILD_DIR: BUILD, DAX_VIEW_FRAMES: frames };
  const child = spawn(process.execPath, [path.join(REPO, 'examples', 'play.js'), file, '--view', '--png', '-',
    '--size', `${clip.width}x${clip.height}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (out += d));
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    for (const end = Date.now() + 30000; !/view: open (\S+)/.test(out); await sleep(20)) {
      if (Date.now() > end) throw new Error(`no URL: ${out}`);
    }
    const page = await browser.context.newPage();
    await page.goto(/view: open (\S+)/.exec(out)[1]);
    await page.waitForFunction(() => window.daxView.framesDrawn > 0, null, { timeout: 30000 });
    await sleep(1500); // past the start
    const read = () => page.evaluate(() => {
      const v = window.daxView;
      return { t: performance.now(), drawn: v.framesDrawn, bytes: v.bytesReceived, picture: [...v.pictureErrorMs], audio: [...v.audioErrorMs] };
    });
    const a = await read();
    await sleep(6000);
    const b = await read();
    await page.close();
    const s = (b.t - a.t) / 1000;
    const picture = b.picture.slice(-Math.max(1, b.drawn - a.drawn));
    const audio = b.audio.slice(-60);
    return {
      fps: (b.drawn - a.drawn) / s,
      mbps: (b.bytes - a.bytes) / s / 1e6,
      picture_p50_ms: quantile(picture, 0.5),
      picture_p95_ms: quantile(picture.map(Math.abs), 0.95),
      audio_p50_ms: quantile(audio, 0.5),
      audio_p95_ms: quantile(audio.map(Math.abs), 0.95),
      // how far a picture is from its sound: both are measured from the same timeline
      offset_p95_ms: quantile(picture.map(Math.abs), 0.95) + quantile(audio.map(Math.abs), 0.95),
    };
  } finally {
    child.kill();
    await exited;
  }
}

async function main() {
  if (chromiumPath() === null) {
    console.error('view bench: no chromium, skipped');
    console.log(JSON.stringify({ skipped: 'no chromium' }));
    return;
  }
  const browser = await launch();
  const results = [];
  try {
    for (const clip of CLIPS) {
      const file = makeClip(clip);
      // Interleaved, the baseline first, so a busy moment does not fall on one side only.
      for (const frames of ['rgba', 'jpeg']) results.push({ clip: clip.name, frames, ...(await run(browser, clip, file, frames)) });
    }
  } finally {
    await browser.close();
  }
  const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '-');
  const lines = ['| clip | frames | fps drawn | vs 30 | MB/s | picture p50 / p95 ms | sound p50 / p95 ms | picture-sound p95 ms | goal met |', '|---|---|---|---|---|---|---|---|---|'];
  for (const r of results) {
    const met = r.fps >= GOALS.fps && r.mbps <= GOALS.mbps && r.offset_p95_ms <= GOALS.syncMs;
    lines.push(`| ${r.clip} | ${r.frames} | ${f(r.fps)} | ${f(r.fps / 30, 2)}x | ${f(r.mbps)} | ${f(r.picture_p50_ms)} / ${f(r.picture_p95_ms)} | ${f(r.audio_p50_ms)} / ${f(r.audio_p95_ms)} | ${f(r.offset_p95_ms)} | ${r.frames === 'jpeg' ? (met ? 'yes' : 'no') : '(baseline)'} |`);
  }
  console.error(`live view (goal: >= ${GOALS.fps} fps, <= ${GOALS.mbps} MB/s, picture within ${f(GOALS.syncMs)} ms of its sound)\n${lines.join('\n')}`);
  console.log(JSON.stringify({ goals: GOALS, results }, null, 1));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
