// @ts-check
'use strict';
// play.js [MEDIA] [options]: plays a clip through the DaxPlayer package as a device app
// does: one XComponent, its player, every media event printed by name, a progress line,
// the metadata report as a table, and at the end a PNG of the window's last frame.
// Without MEDIA it plays the sample clip of the build (<build>/media/sample.mp4).
// `node examples/play.js --help` lists the options (the table OPTIONS below).
//
// Exit status: 0 played to the end, 1 the player reported an error, 2 bad arguments or
// no sample clip, 3 the watchdog fired (no progress for --timeout seconds).
const fs = require('node:fs');
const path = require('node:path');

// Largest XComponent side accepted: beyond it the window's pixels would not fit in memory.
const MAX_SIDE = 8192;

/**
 * @typedef {{ media: string, speed: number, png: string, timeoutS: number, width: number,
 *   height: number, log: boolean, help: boolean, view: boolean, wav: string, subs: boolean }} Options
 * @typedef {{ name: string, alias?: string, arg?: string, help: string, set: (o: Options, v: string) => string | undefined }} Option
 */

/** @param {string} file @param {string} option @returns {string | undefined} */
function folderError(file, option) {
  const dir = path.dirname(path.resolve(file));
  return fs.existsSync(dir) && fs.statSync(dir).isDirectory() ? undefined : `no folder ${dir} for ${option} ${file}`;
}

/** @type {Option[]} Each option's setter returns an error text, or undefined. */
const OPTIONS = [
  {
    name: '--speed',
    arg: 'X',
    help: 'playback pace: 1 real time (default), 2 twice as fast, 0 as fast as the machine goes',
    set: (o, v) => {
      o.speed = Number(v);
      return v.trim() !== '' && Number.isFinite(o.speed) && o.speed >= 0 ? undefined : `bad speed: ${v}`;
    },
  },
  {
    name: '--png',
    arg: 'FILE',
    help: 'where the last frame goes (default: <build>/last_frame.png); "-" writes none',
    set: (o, v) => {
      o.png = v;
      return v === '-' ? undefined : folderError(v, '--png');
    },
  },
  {
    name: '--view',
    help: 'show it in a browser: serves a page on 127.0.0.1 (the URL is printed), plays once one opens it',
    set: (o) => ((o.view = true), undefined),
  },
  { name: '--wav', arg: 'FILE', help: 'write what the audio output rendered to FILE', set: (o, v) => ((o.wav = v), folderError(v, '--wav')) },
  {
    name: '--timeout',
    arg: 'S',
    help: 'give up after S seconds without progress (default 60)',
    set: (o, v) => {
      o.timeoutS = Number(v);
      return o.timeoutS > 0 && Number.isFinite(o.timeoutS) ? undefined : `bad timeout: ${v}`;
    },
  },
  {
    name: '--size',
    arg: 'WxH',
    help: `the XComponent's size (default 320x240), each side 1 to ${MAX_SIDE}`,
    set: (o, v) => {
      const m = /^(\d+)x(\d+)$/.exec(v);
      if (m === null) return `bad size ${v}, expected WxH`;
      [o.width, o.height] = [Number(m[1]), Number(m[2])];
      const ok = (/** @type {number} */ n) => n >= 1 && n <= MAX_SIDE;
      return ok(o.width) && ok(o.height) ? undefined : `size ${v} out of range: each side 1 to ${MAX_SIDE}`;
    },
  },
  {
    name: '--subs',
    help: 'print the subtitles as they show (the first subtitle track, unless the clip shows one itself)',
    set: (o) => ((o.subs = true), undefined),
  },
  { name: '--log', help: "show the module's log lines on stderr", set: (o) => ((o.log = true), undefined) },
  { name: '--help', alias: '-h', help: 'this text', set: (o) => ((o.help = true), undefined) },
];

function usageText() {
  const lines = ['usage: node examples/play.js [MEDIA] [options]', '', 'options:'];
  for (const o of OPTIONS) {
    const names = o.alias ? `${o.alias}, ${o.name}` : o.name;
    lines.push(`  ${`${names}${o.arg ? ` ${o.arg}` : ''}`.padEnd(16)} ${o.help}`);
  }
  lines.push('', 'exit status: 0 played to the end, 1 player error, 2 bad arguments, 3 no progress');
  return lines.join('\n');
}

/** @param {string} msg */
function usage(msg) {
  console.error(`play.js: ${msg}`);
  console.error('usage: node examples/play.js [MEDIA] [options]; --help lists them');
  process.exit(2);
}

/** @param {string[]} argv @param {string} buildDir */
function parseArgs(argv, buildDir) {
  /** @type {Options} */
  const opts = {
    media: '',
    speed: 1,
    png: path.join(buildDir, 'last_frame.png'),
    timeoutS: 60,
    width: 320,
    height: 240,
    log: false,
    help: false,
    view: false,
    wav: '',
    subs: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const option = OPTIONS.find((o) => o.name === a || o.alias === a);
    if (option !== undefined) {
      let value = '';
      if (option.arg !== undefined) {
        if (i + 1 >= argv.length) usage(`${a} needs a value`);
        value = argv[++i];
      }
      const error = option.set(opts, value);
      if (error !== undefined) usage(error);
    } else if (a.startsWith('-') && a !== '-') {
      usage(`unknown option ${a}`);
    } else if (opts.media === '') {
      opts.media = a;
    } else {
      usage(`one media only (got ${opts.media} and ${a})`);
    }
  }
  return opts;
}

const REPO = path.resolve(__dirname, '..');
const BUILD = process.env.DAX_BUILD_DIR ? path.resolve(process.env.DAX_BUILD_DIR) : path.join(REPO, 'build', 'default');
const opts = parseArgs(process.argv.slice(2), BUILD);
if (opts.help) {
  console.log(usageText());
  process.exit(0);
}
// The platform log echoes to stderr when asked before its first line.
if (opts.log) process.env.OHOS_LOG_STDERR = '1';

const host = require('../platform/host');
const { writePng } = require('./png_out');
// The package, compiled by the build from library/ (ArkTS) to JavaScript.
const lib = require(path.join(host.buildDir, 'library'));
const { DaxPlayer, MediaType, media_event_type, media_info_type, media_error_type } = lib;
const { playerControls } = require('./view/controls');

if (opts.media === '') {
  opts.media = path.join(host.buildDir, 'media', 'sample.mp4');
  if (!fs.existsSync(opts.media)) usage(`no sample clip at ${opts.media}; build first (scripts/build.sh)`);
}
if (!opts.log) host.log.setMode('drop');

const t0 = Date.now();
/** @param {string} line */
const say = (line) => console.log(`[${String(Date.now() - t0).padStart(6)} ms] ${line}`);
/** @param {number} ms */
const seconds = (ms) => (ms / 1000).toFixed(2);
/** A duration as a person reads it: seconds, or "live" for a source without an end (-1). @param {number} ms */
const length = (ms) => (ms < 0 ? 'live' : `${seconds(ms)} s`);

/**
 * @param {Record<string, number | string>} table
 * @param {number} value
 */
function nameOf(table, value) {
  const name = table[value]; // a run-time enum maps values back to names
  return typeof name === 'string' ? name : `(${value})`;
}

/** @param {number} what @param {number} arg1 @param {number} arg2 @param {string} [text] */
function describeEvent(what, arg1, arg2, text) {
  let first = String(arg1);
  if (what === media_event_type.MEDIA_INFO) first = nameOf(media_info_type, arg1);
  if (what === media_event_type.MEDIA_ERROR) first = nameOf(media_error_type, arg1);
  const line = `${nameOf(media_event_type, what)} ${first} ${arg2}`;
  return text === undefined ? line : `${line} ${JSON.stringify(text)}`;
}

// The one place the page and its player are made: the XComponent, as the device's UI
// makes it for the page, and the player on its onLoad context.
function createPlayer() {
  const xc = host.createXComponent({ id: 'player', width: opts.width, height: opts.height });
  const ctx = xc.load();
  xc.surfaceCreated();
  return { xc, ctx, player: new DaxPlayer(ctx) };
}

const { xc, ctx, player } = createPlayer();
// The live view (--view) and the WAV writer (--wav) read the player's audio output stream.
// The page's controls make the calls an app makes on this player.
const controls = opts.view ? playerControls(player, lib) : null;
const av = require('./view/play_av').playAv(host, xc, () => Number(ctx._getPropertyLong('20004', '0')), opts, controls);
let finished = false;
/** @type {NodeJS.Timeout | undefined} */
let progress;
let lastPosition = -1;
let lastProgressAt = Date.now();

function printProgress() {
  const pos = player.currentTime;
  const dur = player.duration;
  const moved = pos !== lastPosition;
  if (moved) {
    lastPosition = pos;
    lastProgressAt = Date.now();
  }
  av.progress(pos, dur, xc.frameCount());
  // Held after the end or paused from a page: one line for where it stopped.
  if (!moved && player.state !== 'playing') return;
  const pct = dur > 0 ? ` (${Math.round((100 * pos) / dur)}%)` : '';
  say(`progress ${seconds(pos)} s / ${length(dur)}${pct}, ${xc.frameCount()} frames shown`);
}

async function printMedia() {
  const info = await player.getMediaInfo();
  say(`media ${opts.media}, duration ${length(player.duration)}`);
  console.log(`  video codec: ${info.videoCodec || '(none)'}`);
  console.log(`  audio codec: ${info.audioCodec || '(none)'}`);
  console.log('metadata report:');
  /** @type {Array<[string, string]>} */
  const rows = [...info.entries].sort((a, b) => a[0].localeCompare(b[0]));
  if (rows.length === 0) console.log('  (no metadata)');
  const width = Math.max(0, ...rows.map(([k]) => k.length));
  for (const [k, v] of rows) console.log(`  ${k.padEnd(width)}  ${v}`);
  av.meta(rows);
  const tracks = controls === null ? null : await controls.tracks().catch(() => null);
  if (tracks !== null) av.tracks(tracks);
}

// --subs: the clip's own subtitle track where it shows one, else its first.
async function showSubtitles() {
  if (!opts.subs) return;
  if ((await player.getCurrentTrack(MediaType.MEDIA_TYPE_SUBTITLE)) >= 0) return;
  const first = (await player.getTrackDescription()).find(
    (/** @type {{ track_type: number }} */ t) => t.track_type === MediaType.MEDIA_TYPE_SUBTITLE,
  );
  if (first === undefined) {
    say('subtitles: the clip has none');
    return;
  }
  await player.selectTrack(first.track_index);
}

/** @param {{ text?: string, startTime?: number, duration?: number }} info */
function describeCue(info) {
  const at = seconds(info.startTime ?? 0);
  if (!info.text) return `subtitle ends at ${at} s`;
  const lasting = info.duration === undefined ? '' : ` for ${seconds(info.duration)} s`;
  return `subtitle at ${at} s${lasting}: ${JSON.stringify(info.text)}`;
}

/**
 * Ends the run: the player goes, the XComponent goes, then the last frame is written.
 * @param {number} status
 * @param {string} [message]
 */
async function finish(status, message) {
  if (finished) return;
  finished = true;
  clearInterval(watchdog);
  if (progress !== undefined) clearInterval(progress);
  if (message !== undefined) (status === 0 ? console.log : console.error)(message);
  const frames = xc.frameCount();
  const pixels = xc.pixels();
  av.end(status, message ?? '');  // reads the last audio before the player takes its output away
  await player.release();
  xc.destroy();
  if (opts.png !== '-' && frames > 0) {
    writePng(opts.png, opts.width, opts.height, pixels);
    console.log(`last frame written to ${opts.png}`);
  }
  process.exitCode = status;
  await av.close();
}

// A stall, not the total time, ends a run: a long clip at a slow pace is still moving.
const watchdog = setInterval(() => {
  // Waiting for a page, paused from it, or held at the end for it, is no stall.
  if (av.waiting || player.state === 'paused' || player.state === 'completed') lastProgressAt = Date.now();
  if (Date.now() - lastProgressAt < opts.timeoutS * 1000) return;
  void finish(3, `play.js: no progress for ${opts.timeoutS} s, giving up`);
}, 100);

player.on('mediaEvent', (/** @type {number} */ what, /** @type {number} */ arg1, /** @type {number} */ arg2, /** @type {string=} */ text) => {
  if (finished) return;
  lastProgressAt = Date.now(); // the core is talking: not stalled
  say(describeEvent(what, arg1, arg2, text));
  av.event(describeEvent(what, arg1, arg2, text));
});
// The end of playback ends the run, unless a page is open to play it again: then the run
// ends when the last page goes at the end. A run that its last page leaves paused plays on
// to its end, as one does whose page closed while it played.
const completed = () => void finish(0, 'playback complete');
av.onLastPageGone(() => {
  if (player.state === 'completed') completed();
  else if (player.state === 'paused') player.play().catch(() => {}); // an error comes as the 'error' event
});
player.on('stateChange', (/** @type {string} */ state) => {
  av.player();
  if (state !== 'completed') return;
  printProgress();
  if (av.holding()) say('playback complete; held for the page, which may play it again');
  else completed();
});
player.on('trackChange', () => av.trackChange());
// The view draws the cues over its picture.
player.on('subtitleUpdate', (/** @type {{ text?: string, startTime?: number, duration?: number }} */ info) =>
  av.subtitle(info, player.currentTime, player.speed),
);
player.on('speedDone', () => av.player());
if (opts.subs) player.on('subtitleUpdate', (/** @type {{ text?: string }} */ info) => say(describeCue(info)));
player.on('error', (/** @type {Error} */ error) => {
  void finish(1, `play.js: cannot play ${opts.media}: ${error.message}`);
});

player.url = opts.media;
player.speed = opts.speed;
av.ready()
  .then(() => {
    lastProgressAt = Date.now();
    return player.prepare();
  })
  .then(() => printMedia())
  .then(() => showSubtitles())
  .then(() => player.play())
  .then(() => {
    progress = setInterval(printProgress, 500);
  })
  .catch(() => {}); // reported by the 'error' callback
