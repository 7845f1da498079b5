'use strict';
// Network figures of the FFmpeg engine through the module, over the tests' HTTP server on
// 127.0.0.1 (test/support/media_server.js) and a 20 s clip the bench makes: how soon
// buffering start follows a server's stall (less the media that was read ahead and still
// had to play), how long a cut connection takes to be reopened and what pause it costs
// beside the same throttled play without the cut, and the sound's dry spells while a
// server slower than the clip is played, beside the same clip played from the file.
//
// And HLS start-up over a server that answers each request 100 ms late (a phone's round
// trip): the time to the first picture and the bytes and requests fetched before it, for
// a master playlist of three variants (2 s segments), beside mpv (`--vo=null --ao=null`, its cache
// defaults, `--frames=1`) and ffplay (SDL's dummy drivers, `-t 0.04 -autoexit`) on the
// same playlist, interleaved in the same run. The module's time runs from the data source
// set to the first picture posted to the window; the peers' from spawn to exit, which
// also counts their process start-up and exit. A peer that is not installed is skipped.
// DAX_BENCH_NET_ONLY=hls runs this figure alone.
//
// These are not costs against a baseline but times and counts of single runs; the report
// lists them on their own. Prints one JSON document on stdout:
// { results: [{ figure, case, metric, value, unit }] }.
const path = require('node:path');
const fs = require('node:fs');
const { execFileSync, spawn, spawnSync } = require('node:child_process');

const host = require(path.resolve(__dirname, '..', 'platform', 'host'));
const server = require(path.resolve(__dirname, '..', 'test', 'support', 'media_server'));
const netPlayer = require(path.resolve(__dirname, '..', 'test', 'support', 'net_player'));

const RUNS = Number(process.env.DAX_BENCH_NET_RUNS || 3);
const CLIP_SECONDS = 20;
const MARKS = { buffer_low_ms: 1000, buffer_high_ms: 2000 };
const note = (msg) => process.stderr.write(`net: ${msg}\n`);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (ns) => ns / 1e6;

// 320x240 bars and a 440 Hz tone, its index first, as a phone's progressive download is.
function makeClip(dir) {
  const file = path.join(dir, 'bench_net.mp4');
  if (fs.existsSync(file)) return file;
  const tmp = `${file}.tmp.mp4`;
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', `testsrc2=size=320x240:rate=25:duration=${CLIP_SECONDS}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=48000:duration=${CLIP_SECONDS}`,
    '-c:v', 'mpeg4', '-q:v', '6', '-g', '25', '-c:a', 'aac', '-b:a', '64k', '-shortest',
    '-movflags', '+faststart', tmp]);
  fs.renameSync(tmp, file);
  return file;
}

// Dry spells of the output (periods with silence for want of data) and their length.
function gaps(p) {
  const r = p.rendered();
  const dry = r.periods.filter((x) => x.silent > 0);
  return { spells: dry.length, silentMs: dry.reduce((n, x) => n + x.silent, 0) / 48, underruns: r.info.underruns };
}

// Wall time spent buffering (start to end), in ms.
function buffered(p) {
  let total = 0;
  let from = null;
  for (const e of p.events) {
    if (e.kind === 'start') from = e.ns;
    if (e.kind === 'end' && from !== null) {
      total += ms(e.ns - from);
      from = null;
    }
  }
  return total;
}

const ROUND_TRIP_MS = 100;
const HLS_VARIANTS = [
  { size: '640x360', rate: '1200k' },
  { size: '320x240', rate: '500k' },
  { size: '160x120', rate: '150k' },
];

// 10 s of moving pictures and a tone in three variants, 2 s MPEG-TS segments.
function makeHls(dir) {
  const out = path.join(dir, 'bench_hls');
  const master = path.join(out, 'master.m3u8');
  if (fs.existsSync(master)) return master;
  fs.mkdirSync(out, { recursive: true });
  const n = HLS_VARIANTS.length;
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25:duration=10',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=10',
    ...HLS_VARIANTS.flatMap(() => ['-map', '0:v', '-map', '1:a']),
    ...HLS_VARIANTS.flatMap((v, i) => [`-filter:v:${i}`, `scale=${v.size.replace('x', ':')}`, `-b:v:${i}`, v.rate]),
    '-c:v', 'libx264', '-preset', 'veryfast', '-g', '50', '-sc_threshold', '0', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-b:a', '64k', '-f', 'hls', '-hls_time', '2', '-hls_playlist_type', 'vod',
    '-master_pl_name', 'master.m3u8', '-var_stream_map', Array.from({ length: n }, (_, i) => `v:${i},a:${i}`).join(' '),
    '-hls_segment_filename', path.join(out, 'v%v_%03d.ts'), path.join(out, 'v%v.m3u8')]);
  return master;
}

const has = (exe) => spawnSync(exe, ['-version'], { stdio: 'ignore' }).status === 0;
const sentBytes = (srv) => srv.requests.reduce((n, r) => n + r.sent, 0);

// A peer from spawn to exit; the bytes the server had sent by then, and the requests.
function peerStart(exe, args, env, srv) {
  return new Promise((resolve, reject) => {
    const began = process.hrtime.bigint();
    const child = spawn(exe, args, { stdio: 'ignore', env: { ...process.env, ...env } });
    const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (code !== 0) reject(new Error(`${exe} exited with ${code}`));
      else resolve({ ms: ms(Number(process.hrtime.bigint() - began)), bytes: sentBytes(srv), requests: srv.requests.length });
    });
  });
}

const STARTERS = {
  module: async (url, srv) => {
    const began = host.av.nowNs();
    const p = netPlayer.open(url);
    try {
      const end = Date.now() + 60000;
      let f = p.frame();
      while (f.count === 0 && p.error === null && Date.now() < end) {
        await netPlayer.sleep(1);
        f = p.frame();
      }
      if (f.count === 0) throw new Error(`no picture: ${p.error}`);
      return { ms: ms(f.postedNs - began), bytes: sentBytes(srv), requests: srv.requests.length };
    } finally {
      p.release();
    }
  },
  mpv: (url, srv) => peerStart('mpv', ['--no-config', '--vo=null', '--ao=null', '--frames=1', '--really-quiet', url], {}, srv),
  ffplay: (url, srv) => peerStart('ffplay', ['-hide_banner', '-loglevel', 'error', '-autoexit', '-t', '0.04', url],
    { SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy' }, srv),
};

// Each run starts every player once, in turn, each on a server of its own.
async function hlsStartup(master) {
  const players = Object.keys(STARTERS).filter((k) => k === 'module' || has(k));
  for (const k of Object.keys(STARTERS)) if (!players.includes(k)) note(`hls start-up: ${k} is not installed, skipped`);
  const got = Object.fromEntries(players.map((k) => [k, []]));
  for (let i = 0; i < RUNS; i++) {
    for (const k of players) {
      const srv = await server.start(path.dirname(master), { delay: ROUND_TRIP_MS });
      try {
        got[k].push(await STARTERS[k](srv.url(path.basename(master)), srv));
      } finally {
        await srv.stop();
      }
    }
    note(`hls start-up run ${i + 1}: ${players.map((k) => `${k} ${got[k][i].ms.toFixed(0)} ms ${got[k][i].bytes} B ${got[k][i].requests} requests`).join(', ')}`);
  }
  return players.flatMap((k) => [
    { figure: 'net_hls_start', case: `${k}, 3 variants, ${ROUND_TRIP_MS} ms a request`, metric: 'time to the first picture (median)', value: median(got[k].map((r) => r.ms)), unit: 'ms' },
    { figure: 'net_hls_start', case: `${k}, 3 variants, ${ROUND_TRIP_MS} ms a request`, metric: 'bytes fetched before it (median)', value: median(got[k].map((r) => r.bytes)), unit: 'B' },
    { figure: 'net_hls_start', case: `${k}, 3 variants, ${ROUND_TRIP_MS} ms a request`, metric: 'requests before it (median)', value: median(got[k].map((r) => r.requests)), unit: 'requests' },
  ]);
}

async function play(url, options) {
  const p = netPlayer.open(url, options);
  if (!(await p.settled(120000))) throw new Error(`no end over ${url}`);
  return p;
}

async function run(clip, bytesPerSecond) {
  const dir = path.dirname(clip);
  const name = path.basename(clip);
  const size = fs.statSync(clip).size;
  const srv = await server.start(dir);
  try {
    // Sound from the file, and from a server at 0.7 of the clip's rate.
    const local = await play(clip, MARKS);
    const localGaps = gaps(local);
    local.release();
    const slow = await play(srv.url(name, { rate: Math.round(bytesPerSecond * 0.7) }), MARKS);
    if (slow.error !== null) throw new Error(`slow play failed: ${slow.error}`);
    const slowGaps = gaps(slow);
    const slowPauses = slow.of('start').length;
    slow.release();

    // A stall halfway: buffering start less the stall and the media still read ahead then.
    const rate = Math.round(bytesPerSecond * 1.5);
    const stall = await (async () => {
      const p = netPlayer.open(srv.url(name, { rate, stall: Math.round(size / 2) }), {
        ...MARKS, read_timeout: 3000, reconnect: 0,
      });
      const end = Date.now() + 120000;
      while (srv.happened.length === 0 && Date.now() < end) await netPlayer.sleep(2);
      const stalledNs = srv.happened[0].ns;
      const cachedAtStall = p.cachedMs();
      while (p.of('start').length === 0 && p.error === null && Date.now() < end) await netPlayer.sleep(2);
      const start = p.of('start')[0];
      await p.settled(120000);
      p.release();
      return { latency: ms(start.ns - stalledNs), cached: cachedAtStall };
    })();

    // A cut halfway, resumed; beside the same throttled play without it.
    const plain = await play(srv.url(name, { rate }), MARKS);
    const plainPause = buffered(plain);
    plain.release();
    const before = srv.requests.length;
    const cut = await play(srv.url(name, { rate, cut: Math.round(size / 2) }), { ...MARKS, reconnect: 2 });
    if (cut.error !== null) throw new Error(`cut play failed: ${cut.error}`);
    const cutNs = srv.happened.find((h) => h.kind === 'cut').ns;
    const again = srv.requests.slice(before).find((r) => r.ns > cutNs);
    const cutPause = buffered(cut);
    cut.release();
    return {
      localGaps, slowGaps, slowPauses,
      stallLatency: stall.latency - stall.cached, stallRaw: stall.latency, stallCached: stall.cached,
      reopenMs: again ? ms(again.ns - cutNs) : NaN, cutPause, plainPause,
    };
  } finally {
    await srv.stop();
  }
}

async function main() {
  host.log.setMode('drop');
  const clip = makeClip(path.join(host.buildDir, 'media'));
  const bytesPerSecond = fs.statSync(clip).size / CLIP_SECONDS;
  const runs = [];
  // DAX_BENCH_NET_ONLY=hls runs the HLS start-up alone.
  for (let i = 0; process.env.DAX_BENCH_NET_ONLY !== 'hls' && i < RUNS; i++) {
    const r = await run(clip, bytesPerSecond);
    note(`run ${i + 1}: stall to buffering ${r.stallRaw.toFixed(0)} ms (${r.stallCached} ms read ahead), ` +
      `reopen ${r.reopenMs.toFixed(0)} ms, pause ${r.cutPause.toFixed(0)} vs ${r.plainPause.toFixed(0)} ms, ` +
      `dry spells slow ${r.slowGaps.spells} (${r.slowPauses} pauses) vs file ${r.localGaps.spells}`);
    runs.push(r);
  }
  const med = (f) => median(runs.map(f));
  const results = runs.length === 0 ? [] : [
    { figure: 'net_stall', case: 'stall halfway, 1.5x rate', metric: 'buffering start after the stall, less the read-ahead then (median)', value: med((r) => r.stallLatency), unit: 'ms' },
    { figure: 'net_stall', case: 'stall halfway, 1.5x rate', metric: 'buffering start after the stall (median)', value: med((r) => r.stallRaw), unit: 'ms' },
    { figure: 'net_cut', case: 'cut halfway, 1.5x rate', metric: 'cut to the reopening request (median)', value: med((r) => r.reopenMs), unit: 'ms' },
    { figure: 'net_cut', case: 'cut halfway, 1.5x rate', metric: 'buffering, with the cut (median)', value: med((r) => r.cutPause), unit: 'ms' },
    { figure: 'net_cut', case: 'cut halfway, 1.5x rate', metric: 'buffering, same play without it (median)', value: med((r) => r.plainPause), unit: 'ms' },
    { figure: 'net_slow', case: '0.7x rate', metric: 'buffering pauses, per run (max)', value: Math.max(...runs.map((r) => r.slowPauses)), unit: '' },
    { figure: 'net_slow', case: '0.7x rate', metric: 'dry spells of the sound, per run (max)', value: Math.max(...runs.map((r) => r.slowGaps.spells)), unit: '' },
    { figure: 'net_slow', case: '0.7x rate', metric: 'silence rendered for want of data (max)', value: Math.max(...runs.map((r) => r.slowGaps.silentMs)), unit: 'ms' },
    { figure: 'net_slow', case: 'from the file', metric: 'dry spells of the sound, per run (max)', value: Math.max(...runs.map((r) => r.localGaps.spells)), unit: '' },
  ];
  results.push(...(await hlsStartup(makeHls(path.join(host.buildDir, 'media')))));
  process.stdout.write(`${JSON.stringify({ results }, null, 1)}\n`);
}

main().catch((err) => {
  process.stderr.write(`net: ${err.stack || err}\n`);
  process.exit(1);
});
