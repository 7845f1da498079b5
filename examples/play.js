// @ts-check
'use strict';
// play.js [MEDIA] [--speed X] [--png FILE] [--timeout SECONDS] [--size WxH] [--log]
//
// An application script as a device app writes it: one XComponent, its player, every
// event printed by name, a progress line, the metadata report as a table, and at the end
// a PNG of the window's last frame. Without MEDIA it plays the sample clip of the build
// (<build>/media/sample.mp4).
//
//   --speed X        playback pace (player property 10003); 1 is real time, 0 as fast as
//                    the machine goes
//   --png FILE       where the last frame goes (default: <build>/last_frame.png); "-"
//                    writes none
//   --timeout S      give up after S seconds without completion (default 60)
//   --size WxH       the XComponent's size (default 320x240)
//   --log            keep the module's log lines
//
// Exit status: 0 played to the end, 1 the player reported an error, 2 bad arguments or
// no sample clip, 3 the watchdog fired.
const fs = require('node:fs');
const path = require('node:path');
const host = require('../platform/host');
const { media_event_type, describeEvent } = require('./media_events');
const { parseMediaMeta, formatMetaTable } = require('./media_meta');
const { ffmpegErrorText } = require('./ffmpeg_error');
const { writePng } = require('./png_out');

const PROP_SPEED = '10003';

/** @param {string} msg */
function usage(msg) {
  console.error(`play.js: ${msg}`);
  console.error('usage: node examples/play.js [MEDIA] [--speed X] [--png FILE] [--timeout S] [--size WxH] [--log]');
  process.exit(2);
}

/** @param {string[]} argv */
function parseArgs(argv) {
  const opts = {
    media: '',
    speed: '1',
    png: path.join(host.buildDir, 'last_frame.png'),
    timeoutS: 60,
    width: 320,
    height: 240,
    log: false,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--speed') {
      opts.speed = value();
      if (!Number.isFinite(Number(opts.speed))) usage(`bad speed: ${opts.speed}`);
    } else if (a === '--png') {
      opts.png = value();
    } else if (a === '--timeout') {
      opts.timeoutS = Number(value());
      if (!(opts.timeoutS > 0)) usage('bad timeout');
    } else if (a === '--size') {
      const m = /^(\d+)x(\d+)$/.exec(value());
      if (m === null) usage('bad size, expected WxH');
      else [opts.width, opts.height] = [Number(m[1]), Number(m[2])];
    } else if (a === '--log') {
      opts.log = true;
    } else if (a.startsWith('--')) {
      usage(`unknown option ${a}`);
    } else if (opts.media === '') {
      opts.media = a;
    } else {
      usage(`one media only (got ${opts.media} and ${a})`);
    }
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
if (opts.media === '') {
  opts.media = path.join(host.buildDir, 'media', 'sample.mp4');
  if (!fs.existsSync(opts.media)) usage(`no sample clip at ${opts.media}; build first (scripts/build.sh)`);
}
if (!opts.log) host.log.setMode('drop');

const t0 = Date.now();
/** @param {string} line */
const say = (line) => console.log(`[${String(Date.now() - t0).padStart(6)} ms] ${line}`);

const xc = host.createXComponent({ id: 'player', width: opts.width, height: opts.height });
/** @type {import('../library/src/main/cpp/types/libdaxplayer_napi').DaxPlayerContext} */
const ctx = xc.load();
xc.surfaceCreated();

let finished = false;
/** @type {NodeJS.Timeout | undefined} */
let progress;

/** @param {number} ms */
const seconds = (ms) => (ms / 1000).toFixed(2);

function printProgress() {
  const pos = ctx._getCurrentPosition();
  const dur = ctx._getDuration();
  const pct = dur > 0 ? ` (${Math.round((100 * pos) / dur)}%)` : '';
  say(`progress ${seconds(pos)} s / ${seconds(dur)} s${pct}, ${xc.frameCount()} frames shown`);
}

function printMedia() {
  say(`media ${opts.media}, duration ${seconds(ctx._getDuration())} s`);
  console.log(`  video codec: ${ctx._getVideoCodecInfo() ?? '(none)'}`);
  console.log(`  audio codec: ${ctx._getAudioCodecInfo() ?? '(none)'}`);
  console.log('metadata report:');
  console.log(formatMetaTable(parseMediaMeta(ctx._getMediaMeta())));
}

/**
 * Ends the run: the player goes, the XComponent goes, then the last frame is written.
 * @param {number} status
 * @param {string} [message]
 */
function finish(status, message) {
  if (finished) return;
  finished = true;
  clearTimeout(watchdog);
  if (progress !== undefined) clearInterval(progress);
  if (message !== undefined) (status === 0 ? console.log : console.error)(message);
  const frames = xc.frameCount();
  const pixels = xc.pixels();
  ctx._release();
  xc.destroy();
  if (opts.png !== '-' && frames > 0) {
    writePng(opts.png, opts.width, opts.height, pixels);
    console.log(`last frame written to ${opts.png}`);
  }
  process.exitCode = status;
  // Nothing of the player should keep the process; if something does, leave anyway.
  setTimeout(() => process.exit(status), 2000).unref();
}

const watchdog = setTimeout(() => {
  finish(3, `play.js: no completion after ${opts.timeoutS} s, giving up`);
}, opts.timeoutS * 1000);

ctx._setMessageListener((what, arg1, arg2, text) => {
  if (finished) return;
  say(describeEvent(what, arg1, arg2, text));
  switch (what) {
    case media_event_type.MEDIA_PREPARED:
      printMedia();
      ctx._start();
      progress = setInterval(printProgress, 500);
      break;
    case media_event_type.MEDIA_PLAYBACK_COMPLETE:
      printProgress();
      finish(0, 'playback complete');
      break;
    case media_event_type.MEDIA_ERROR:
      finish(1, `play.js: cannot play ${opts.media}: ${ffmpegErrorText(arg2)} (core code ${arg2})`);
      break;
    default:
      break;
  }
});
ctx._native_setup();
ctx._setOption('4', 'engine', 'ffmpeg');
ctx._setPropertyFloat(PROP_SPEED, opts.speed);
ctx._setDataSource(opts.media);
ctx._prepareAsync();
