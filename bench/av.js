'use strict';
// A/V figures of the FFmpeg engine through the module, on the build's sync clip (white
// frames at 1.0 s and 2.2 s, each with a 1 kHz beep starting with it): how far each
// flash's arrival in the window is from its beep's first sample reaching the audio
// output, from the start and after a seek, and how the output kept time: periods taken
// more than a period late, dry spells, and the periods' lateness.
//
// These are not costs against a baseline: sync is an offset (0 is perfect, one frame is
// 40 ms) and the counts are events of one run, so the report lists them on their own.
// Prints one JSON document on stdout: { results: [{ figure, case, metric, value, unit }] }.
const path = require('node:path');

const host = require(path.resolve(__dirname, '..', 'platform', 'host'));
const { watchFlashes, beepTaken } = require(path.resolve(__dirname, '..', 'test', 'platform', 'audio_out_analysis'));

const RUNS = Number(process.env.DAX_BENCH_AV_RUNS || 3);
const SYNC = path.join(host.buildDir, 'media', 'sync.mp4');
const RATE = 48000;
const note = (msg) => process.stderr.write(`av: ${msg}\n`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function until(pred, what, ms = 20000) {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(2);
  }
}

// One play of the clip with a seek from past the first flash to 1.7 s.
async function run() {
  const xc = host.createXComponent({ id: `bench-av-${Math.random()}`, width: 320, height: 240 });
  const ctx = xc.load();
  xc.surfaceCreated();
  let done = false;
  ctx._setMessageListener((what) => {
    if (what === 1) ctx._start();
    if (what === 2 || what === 100) done = true;
  });
  ctx._native_setup();
  ctx._setOption('4', 'engine', 'ffmpeg');
  ctx._setDataSource(SYNC);
  const w = watchFlashes(xc);
  ctx._prepareAsync();
  try {
    await until(() => w.flashes.length >= 1 && ctx._getCurrentPosition() > 1300, 'the first flash');
    ctx._seekTo('1700');
    await until(() => done, 'completion');
    w.stop();
    const id = Number(ctx._getPropertyLong('20004', '0'));
    const info = host.av.audioInfo(id);
    const rendered = { pcm: host.av.audioRead(id, 0, info.captured).data, periods: host.av.audioPeriods(id, 0, 16384) };
    const first = beepTaken(rendered, 0, RATE);
    const second = first && beepTaken(rendered, first.frame + RATE / 5, RATE);
    if (w.flashes.length !== 2 || first === null || second === null) {
      throw new Error(`${w.flashes.length} flashes, beeps ${first !== null} ${second !== null}`);
    }
    const late = rendered.periods.map((p) => (p.takenNs - p.dueNs) / 1e6).sort((a, b) => a - b);
    return {
      start: (w.flashes[0].postedNs - first.ns) / 1e6,
      seek: (w.flashes[1].postedNs - second.ns) / 1e6,
      late: info.late,
      underruns: info.underruns,
      p99LateMs: late[Math.min(late.length - 1, Math.floor(0.99 * late.length))],
      periods: info.periods,
    };
  } finally {
    w.stop();
    ctx._release();
    xc.destroy();
  }
}

async function main() {
  host.log.setMode('drop');
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await run();
    note(`run ${i + 1}: sync ${r.start.toFixed(1)} ms, after seek ${r.seek.toFixed(1)} ms, ` +
      `${r.late} late of ${r.periods} periods, ${r.underruns} underruns`);
    runs.push(r);
  }
  const worst = (key) => runs.reduce((m, r) => (Math.abs(r[key]) > Math.abs(m) ? r[key] : m), 0);
  const results = [
    { figure: 'av_sync', case: 'from the start', metric: 'flash - beep, median', value: median(runs.map((r) => r.start)), unit: 'ms' },
    { figure: 'av_sync', case: 'from the start', metric: 'flash - beep, worst', value: worst('start'), unit: 'ms' },
    { figure: 'av_sync', case: 'after a seek', metric: 'flash - beep, median', value: median(runs.map((r) => r.seek)), unit: 'ms' },
    { figure: 'av_sync', case: 'after a seek', metric: 'flash - beep, worst', value: worst('seek'), unit: 'ms' },
    { figure: 'audio_out', case: 'sync clip', metric: 'late periods, per run (max)', value: Math.max(...runs.map((r) => r.late)), unit: '' },
    { figure: 'audio_out', case: 'sync clip', metric: 'underruns, per run (max)', value: Math.max(...runs.map((r) => r.underruns)), unit: '' },
    { figure: 'audio_out', case: 'sync clip', metric: 'period lateness p99 (median run)', value: median(runs.map((r) => r.p99LateMs)), unit: 'ms' },
  ];
  process.stdout.write(`${JSON.stringify({ results }, null, 1)}\n`);
}

main().catch((err) => {
  process.stderr.write(`av: ${err.stack || err}\n`);
  process.exit(1);
});
