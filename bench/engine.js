'use strict';
// The engine-hosted figures: the module's event path, script methods and metadata report,
// each against the bare add-on (bench/bare_bridge.cpp) measured in the same process and
// the same run, under the log capture and under the log stand-in's dropping mode; and the
// FFmpeg engine's figures against the ffmpeg CLI (bench/ffmpeg_engine.js).
//
// Prints one JSON document on stdout: { results: [{ figure, case, side, mode, ... }] }.
// Progress goes to stderr. Finds the build through DAX_BUILD_DIR, like the tests.
const path = require('node:path');

// The stand-in core records no calls here: the figures measure the module, not the test
// record (the core reads this once, at its first call).
process.env.DAX_CALL_RECORD = 'off';

const host = require(path.resolve(__dirname, '..', 'platform', 'host'));
const { ffmpegEngineFigures } = require('./ffmpeg_engine');
// The figures post events and set answers through the scripted engine's controls.
host.core.setDefaultEngine('scripted');
const bare = require(path.join(host.buildDir, 'lib', 'bare_bridge.node'));

const MODES = ['capture', 'drop'];
const PRODUCERS = [1, 4, 8];
const BURST_EVENTS = Number(process.env.DAX_BENCH_EVENTS || 200000);
const REPEATS = Number(process.env.DAX_BENCH_REPEATS || 3);
const LATENCY_RATE = 1000;
const LATENCY_SECONDS = Number(process.env.DAX_BENCH_LATENCY_SECONDS || 3);
const METHOD_CALLS = Number(process.env.DAX_BENCH_CALLS || 50000);
const META_CALLS = Number(process.env.DAX_BENCH_META_CALLS || 10000);
const WAIT_LIMIT_MS = 60000;
// A comma-separated subset of events,latency,method,meta,ffmpeg (all when unset).
const ONLY = process.env.DAX_BENCH_ONLY ? new Set(process.env.DAX_BENCH_ONLY.split(',')) : null;
const wanted = (figure) => ONLY === null || ONLY.has(figure);

// A video stream and an audio stream with a value for every key of their groups.
const META_TREE = [
  'type=video;language=und;codec_name=h264;codec_profile=High;codec_level=40;' +
    'codec_long_name=H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10;codec_pixel_format=yuv420p;' +
    'bitrate=4500000;codec_profile_id=100;width=1920;height=1080;fps_num=30;tbr_num=30;' +
    'tbr_den=1;sar_num=1;sar_den=1',
  'type=audio;language=eng;codec_name=aac;codec_profile=LC;codec_level=-99;' +
    'codec_long_name=AAC (Advanced Audio Coding);codec_pixel_format=fltp;bitrate=128000;' +
    'codec_profile_id=1;sample_rate=44100;channel_layout=stereo',
].join('|');

const results = [];
const note = (msg) => process.stderr.write(`engine: ${msg}\n`);
const now = () => process.hrtime.bigint();
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

// Both listeners call whatever the running measurement installs.
let onEvent = () => {};
const listener = (what, arg1, arg2, text) => onEvent(what, arg1, arg2, text);

function setMode(mode) {
  host.log.setMode(mode);
  host.log.clear();
}

// Resolves once `expected` events have reached the listener; rejects after the wait limit.
function countEvents(expected) {
  let seen = 0;
  let timer = null;
  const done = new Promise((resolve, reject) => {
    onEvent = () => {
      if (++seen === expected) {
        const end = now();
        clearTimeout(timer);
        resolve(end);
      }
    };
    timer = setTimeout(() => reject(new Error(`${seen} of ${expected} events arrived`)), WAIT_LIMIT_MS);
  });
  return done;
}

// Events per second from k producers, module side: a core burst on each of k players.
async function moduleBurst(players, k) {
  const perPlayer = Math.floor(BURST_EVENTS / k / 2) * 2;
  const arrived = countEvents(perPlayer * k);
  const start = now();
  for (let i = 0; i < k; i++) host.core.burst(players[i], perPlayer);
  const end = await arrived;
  host.core.burstJoin();
  return (perPlayer * k) / (Number(end - start) / 1e9);
}

// The bare add-on's side: k threads pushing straight into the hand-off, or (hop) each
// through a core-style queue and message thread of its own, as the module's events come.
async function bareBurst(k, hop) {
  const perThread = Math.floor(BURST_EVENTS / k / 2) * 2;
  const arrived = countEvents(perThread * k);
  const start = now();
  if (hop) bare.burstHop(k, perThread);
  else bare.burst(k, perThread);
  const end = await arrived;
  bare.burstJoin();
  return (perThread * k) / (Number(end - start) / 1e9);
}

async function eventThroughput(players) {
  for (const mode of MODES) {
    for (const k of PRODUCERS) {
      const rates = { module: [], baseline: [], hop: [] };
      for (let r = 0; r < REPEATS; r++) {
        setMode(mode);
        rates.module.push(await moduleBurst(players, k));
        setMode(mode);
        rates.baseline.push(await bareBurst(k, false));
        setMode(mode);
        rates.hop.push(await bareBurst(k, true));
      }
      const rate = (side) => median(rates[side]);
      results.push({ figure: 'events', case: `K=${k}`, side: 'module', mode, events_per_s: rate('module') });
      results.push({ figure: 'events', case: `K=${k}`, side: 'baseline', mode, events_per_s: rate('baseline') });
      results.push({ figure: 'events', case: `K=${k} vs hop`, side: 'module', mode, events_per_s: rate('module') });
      results.push({ figure: 'events', case: `K=${k} vs hop`, side: 'baseline', mode, events_per_s: rate('hop') });
      note(`events K=${k} ${mode}: module ${rate('module').toFixed(0)}/s, bare ${rate('baseline').toFixed(0)}/s, bare with hop ${rate('hop').toFixed(0)}/s`);
    }
  }
}

// Both sides at once, each at a steady rate and each text carrying its post time, so that
// a noisy moment of the machine falls on both alike; the side posted first alternates
// from tick to tick, so neither always waits behind the other's delivery.
function pacedPair(posts) {
  const total = LATENCY_RATE * LATENCY_SECONDS;
  const delays = posts.map(() => []);
  let complete = 0;
  return new Promise((resolve, reject) => {
    const limit = setTimeout(() => reject(new Error(`${delays.map((d) => d.length)} of ${total} timed events arrived`)), WAIT_LIMIT_MS);
    onEvent = (what, arg1, arg2, text) => {
      if (typeof text !== 'string') return;
      const side = Number(text[0]);
      delays[side].push(Number(now() - BigInt(text.slice(2))));
      if (delays[side].length === total && ++complete === posts.length) {
        clearTimeout(limit);
        resolve(delays.map((d) => d.sort((a, b) => a - b)));
      }
    };
    const start = now();
    let posted = 0;
    const tick = () => {
      const due = Math.min(total, Math.floor((Number(now() - start) / 1e9) * LATENCY_RATE) + 1);
      while (posted < due) {
        for (let j = 0; j < posts.length; j++) {
          const side = (posted + j) % posts.length;
          posts[side](`${side}:${now()}`);
        }
        posted++;
      }
      if (posted < total) setTimeout(tick, 1);
    };
    tick();
  });
}

async function eventLatency(players) {
  const timedText = 800; // the core's timed-text message, delivered with its text
  for (const mode of MODES) {
    setMode(mode);
    const [mod, base] = await pacedPair([
      (text) => host.core.post(players[0], timedText, 0, 0, text),
      (text) => bare.post(99, 0, 0, text),
    ]);
    for (const [side, d] of [['module', mod], ['baseline', base]]) {
      results.push({ figure: 'latency', case: `${LATENCY_RATE}/s`, side, mode, p50_ns: percentile(d, 50), p99_ns: percentile(d, 99) });
    }
    note(`latency ${mode}: module p50 ${(percentile(mod, 50) / 1e3).toFixed(1)}us p99 ${(percentile(mod, 99) / 1e3).toFixed(1)}us, bare p50 ${(percentile(base, 50) / 1e3).toFixed(1)}us p99 ${(percentile(base, 99) / 1e3).toFixed(1)}us`);
  }
}

// ns per call of fn over n calls.
function timeCalls(fn, n) {
  const start = now();
  for (let i = 0; i < n; i++) fn();
  return Number(now() - start) / n;
}

// The core's call record and the log capture grow with every call: both start empty for
// each sample, and the player's answers are set again after the record is reset.
function freshSample(mode, player) {
  host.core.reset();
  host.core.setPosition(player, 1500);
  host.core.setMeta(player, META_TREE);
  setMode(mode);
}

// Module against its baselines (`sides`: name -> fn, the module's among them), every
// side timed in turn within each repeat.
function compareCalls(figure, name, sides, n, player) {
  const names = Object.keys(sides);
  for (const mode of MODES) {
    const samples = Object.fromEntries(names.map((side) => [side, []]));
    freshSample(mode, player);
    for (const side of names) timeCalls(sides[side], Math.min(n, 2000));
    for (let r = 0; r < REPEATS + 2; r++) {
      for (const side of names) {
        freshSample(mode, player);
        samples[side].push(timeCalls(sides[side], n));
      }
    }
    for (const side of names) {
      results.push({ figure, case: name, side, mode, ns_per_call: median(samples[side]) });
    }
    note(`${figure} ${name} ${mode}: ` + names.map((side) => `${side} ${median(samples[side]).toFixed(0)}ns`).join(', '));
  }
}

// The floor methods run on a receiver with ctx's own properties, in ctx's order (its
// XComponent first), so that the engine looks the XComponent up on an object of the same
// make; the floor methods come after them.
function floorReceiver(ctx) {
  const floor = {};
  for (const name of Object.getOwnPropertyNames(ctx)) floor[name] = ctx[name];
  Object.assign(floor, {
    floor_isPlaying: bare.floorIsPlaying,
    floor_getCurrentPosition: bare.floorGetCurrentPosition,
    floor_seekTo: bare.floorSeekTo,
    floor_getMediaMeta: bare.floorGetMediaMeta,
    core_isPlaying: bare.floorCoreIsPlaying,
    core_getCurrentPosition: bare.floorCoreGetCurrentPosition,
    core_seekTo: bare.floorCoreSeekTo,
  });
  return floor;
}

// A floor is fair only while it writes the module's very lines: checked before timing.
function sameLines(what, moduleFn, floorFn, player) {
  const lines = (fn) => {
    freshSample('capture', player);
    fn();
    return host.log.texts().filter((t) => !/^(napi_proxy-->message_loop|FFP_MSG_)/.test(t));
  };
  const [mod, floor] = [lines(moduleFn), lines(floorFn)];
  if (JSON.stringify(mod) !== JSON.stringify(floor)) {
    throw new Error(`the floor of ${what} logs ${JSON.stringify(floor)}, the module ${JSON.stringify(mod)}`);
  }
}

function methodCalls(ctx, player) {
  const floor = floorReceiver(ctx);
  bare.setFloorPlayer(player);
  sameLines('_isPlaying', () => ctx._isPlaying(), () => floor.floor_isPlaying(), player);
  sameLines('_getCurrentPosition', () => ctx._getCurrentPosition(), () => floor.floor_getCurrentPosition(), player);
  sameLines('_seekTo', () => ctx._seekTo('1500'), () => floor.floor_seekTo('1500'), player);
  sameLines('_seekTo with its core calls', () => ctx._seekTo('1500'), () => floor.core_seekTo('1500'), player);
  compareCalls('method', '_isPlaying()', { module: () => ctx._isPlaying(), baseline: () => bare.isPlaying(), floor: () => floor.floor_isPlaying(), floor_core: () => floor.core_isPlaying() }, METHOD_CALLS, player);
  compareCalls(
    'method',
    '_getCurrentPosition()',
    { module: () => ctx._getCurrentPosition(), baseline: () => bare.getCurrentPosition(), floor: () => floor.floor_getCurrentPosition(), floor_core: () => floor.core_getCurrentPosition() },
    METHOD_CALLS,
    player,
  );
  compareCalls(
    'method',
    "_seekTo('1500')",
    { module: () => ctx._seekTo('1500'), baseline: () => bare.seekTo('1500'), floor: () => floor.floor_seekTo('1500'), floor_core: () => floor.core_seekTo('1500') },
    METHOD_CALLS,
    player,
  );
}

function mediaMeta(ctx, player) {
  freshSample('drop', player);
  const text = ctx._getMediaMeta();
  const entries = text.split(';').filter((e) => e.length > 0).length;
  if (entries !== 18) throw new Error(`the metadata report has ${entries} entries, not 18: ${text}`);
  bare.setMetaText(text);
  if (bare.getMediaMeta() !== text) throw new Error('the bare report differs');
  const floor = floorReceiver(ctx);
  bare.setFloorPlayer(player);
  if (floor.floor_getMediaMeta() !== text) throw new Error(`the floor's report differs: ${floor.floor_getMediaMeta()}`);
  sameLines('_getMediaMeta', () => ctx._getMediaMeta(), () => floor.floor_getMediaMeta(), player);
  compareCalls(
    'meta',
    '_getMediaMeta() 18 keys',
    { module: () => ctx._getMediaMeta(), baseline: () => bare.getMediaMeta(), floor: () => floor.floor_getMediaMeta() },
    META_CALLS,
    player,
  );
}

async function main() {
  const xcs = PRODUCERS.slice(-1).flatMap((k) => Array.from({ length: k }, (_, i) => host.createXComponent({ id: `bench${i}`, width: 16, height: 16 })));
  const ctxs = xcs.map((xc) => {
    const ctx = xc.load();
    xc.surfaceCreated();
    return ctx;
  });
  ctxs[0]._setMessageListener(listener);
  bare.setListener(listener);
  for (const ctx of ctxs) ctx._native_setup();
  const players = host.core.players();
  if (players.length < xcs.length) throw new Error(`${players.length} players for ${xcs.length} XComponents`);

  try {
    if (wanted('events')) await eventThroughput(players);
    if (wanted('latency')) await eventLatency(players);
    if (wanted('method')) methodCalls(ctxs[0], players[0]);
    if (wanted('meta')) mediaMeta(ctxs[0], players[0]);
    if (wanted('ffmpeg')) await ffmpegEngineFigures({ results, repeats: REPEATS, note, buildDir: host.buildDir });
  } finally {
    host.log.setMode('capture');
    onEvent = () => {};
    bare.close();
    for (const xc of xcs) xc.destroy();
  }
  process.stdout.write(JSON.stringify({ results }, null, 1) + '\n');
}

main().catch((err) => {
  process.stderr.write(`engine: ${err.stack || err}\n`);
  process.exitCode = 1;
});
