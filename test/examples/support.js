'use strict';
// Shared by the tests of the examples: where the build is, what ffprobe says of a clip,
// the metadata report that the module should give for it, and play.js run as a user runs it.

const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { until } = require('../support/until.js');

const REPO = path.resolve(__dirname, '..', '..');
const BUILD = process.env.DAX_BUILD_DIR || path.join(REPO, 'build', 'default');
const SAMPLE = path.join(BUILD, 'media', 'sample.mp4');

/** ffprobe's streams of a file, in index order. */
function probeStreams(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', file], {
    encoding: 'utf8',
    timeout: 60000,
  });
  return JSON.parse(out).streams;
}

// ffprobe's words for "no value".
const ABSENT = new Set([undefined, '', 'N/A', 'unknown', '0/0', '0:1', -99, '-99']);

function part(value, which) {
  if (ABSENT.has(value)) return undefined;
  const text = String(value);
  if (which === 0) return text;
  const [num, den] = text.split(/[/:]/);
  return which === 1 ? num : den;
}

// Profile numbers as FFmpeg numbers them, for the profiles of the clips.
const PROFILE_IDS = { h264: { High: '100', Main: '77', Baseline: '66' }, aac: { LC: '1' }, mpeg4: { 'Simple Profile': '0' } };

// Report key -> [the stream types that carry it (null: every typed stream), its value from ffprobe]
const REPORT_KEYS = [
  ['type', null, (s) => part(s.codec_type, 0)],
  ['language', null, (s) => part(s.tags && s.tags.language, 0)],
  ['codec_name', null, (s) => part(s.codec_name, 0)],
  ['codec_profile', null, (s) => part(s.profile, 0)],
  ['codec_level', null, (s) => part(s.level, 0)],
  ['codec_long_name', null, (s) => part(s.codec_long_name, 0)],
  ['codec_pixel_format', 'video', (s) => part(s.pix_fmt, 0)],
  ['bitrate', null, (s) => part(s.bit_rate, 0)],
  ['codec_profile_id', null, (s) => (PROFILE_IDS[s.codec_name] || {})[s.profile]],
  ['width', 'video', (s) => part(s.width, 0)],
  ['height', 'video', (s) => part(s.height, 0)],
  ['fps_num', 'video', (s) => part(s.avg_frame_rate, 1)],
  ['tbr_num', 'video', (s) => part(s.r_frame_rate, 1)],
  ['tbr_den', 'video', (s) => part(s.r_frame_rate, 2)],
  ['sar_num', 'video', (s) => part(s.sample_aspect_ratio, 1)],
  ['sar_den', 'video', (s) => part(s.sample_aspect_ratio, 2)],
  ['sample_rate', 'audio', (s) => part(s.sample_rate, 0)],
  ['channel_layout', 'audio', (s) => part(s.channel_layout, 0)],
];

/**
 * The report the module should give: for each key, the value of the last stream that
 * has one, among the streams that carry the key.
 * @returns {Map<string, {value: string, stream: number}>}
 */
function expectedReport(streams) {
  const want = new Map();
  streams.forEach((s, index) => {
    for (const [key, only, get] of REPORT_KEYS) {
      if (only !== null && s.codec_type !== only) continue;
      const value = get(s);
      if (value !== undefined) want.set(key, { value, stream: index });
    }
  });
  return want;
}

/** "key:K,value:V;" entries as a Map, in order. */
// As an application reads the report: entries split at ';', the key up to the first
// ",value:", the value percent-decoded ('%' and ';' come escaped).
function parseReport(text) {
  const rows = new Map();
  for (const entry of text.split(';')) {
    const at = entry.indexOf(',value:');
    if (entry.startsWith('key:') && at >= 0) rows.set(entry.slice(4, at), decodeURIComponent(entry.slice(at + 7)));
  }
  return rows;
}

const PLAY = path.join(REPO, 'examples', 'play.js');

// "[   12 ms] MEDIA_INFO MEDIA_INFO_OPEN_INPUT 0" -> "MEDIA_INFO MEDIA_INFO_OPEN_INPUT 0"
const events = (stdout) => [...stdout.matchAll(/^\[\s*\d+ ms\] (MEDIA_\w+ \S+ -?\d+)$/gm)].map((m) => m[1]);

/**
 * play.js with `args`, killed when the test ends: what it printed so far (`out`, `err`),
 * its exit code (`exited`), and with --view the page's URL once printed (`url()`).
 */
function runPlay(t, args) {
  const child = spawn(process.execPath, [PLAY, ...args], { env: { ...process.env, DAX_BUILD_DIR: BUILD } });
  const run = { child, out: '', err: '' };
  child.stdout.on('data', (d) => (run.out += d));
  child.stderr.on('data', (d) => (run.err += d));
  run.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  t.after(() => child.kill());
  run.url = async () => {
    const printed = /view: open (http:\/\/127\.0\.0\.1:\d+\/[\w-]+\/) /;
    await until(() => printed.test(run.out) || child.exitCode !== null, 'the view\'s URL');
    assert.ok(printed.test(run.out), `no URL printed: ${run.out}${run.err}`);
    return printed.exec(run.out)[1];
  };
  return run;
}

module.exports = { REPO, BUILD, SAMPLE, PLAY, probeStreams, expectedReport, parseReport, events, runPlay };
