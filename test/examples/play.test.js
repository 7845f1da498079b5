'use strict';
// examples/play.js run as a user runs it, on the sample clip and on inputs it cannot play.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { PNG } = require('pngjs');
const { REPO, BUILD, SAMPLE, probeStreams, expectedReport, runPlay } = require('./support');
const server = require('../support/media_server');
const { until } = require('../support/until');

const PLAY = path.join(REPO, 'examples', 'play.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-play-'));

function play(args) {
  const r = spawnSync(process.execPath, [PLAY, ...args], {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, DAX_BUILD_DIR: BUILD },
  });
  assert.equal(r.error, undefined, `play.js did not finish: ${r.error}`);
  return r;
}

// "[   12 ms] MEDIA_INFO MEDIA_INFO_OPEN_INPUT 0" -> "MEDIA_INFO MEDIA_INFO_OPEN_INPUT 0"
function events(stdout) {
  return [...stdout.matchAll(/^\[\s*\d+ ms\] (MEDIA_\w+ \S+ -?\d+)$/gm)].map((m) => m[1]);
}

function metaTable(stdout) {
  const rows = new Map();
  const lines = stdout.split('\n');
  let i = lines.indexOf('metadata report:');
  assert.notEqual(i, -1, stdout);
  for (i++; i < lines.length && lines[i].startsWith('  '); i++) {
    const m = /^ {2}(\S+) {2,}(.*)$/.exec(lines[i]);
    if (m) rows.set(m[1], m[2]);
  }
  return rows;
}

test('the sample clip plays to completion through the module', () => {
  const png = path.join(tmp, 'last.png');
  const r = play(['--speed', '0', '--png', png]);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const got = events(r.stdout);

  const prepare = [
    'MEDIA_INFO MEDIA_INFO_OPEN_INPUT 0',
    'MEDIA_INFO MEDIA_INFO_FIND_STREAM_INFO 0',
    'MEDIA_INFO MEDIA_INFO_COMPONENT_OPEN 0',
    'MEDIA_INFO MEDIA_INFO_COMPONENT_OPEN 0',
    'MEDIA_SET_VIDEO_SIZE 320 240',
    'MEDIA_SET_VIDEO_SAR 1 1',
    'MEDIA_PREPARED 0 0',
  ];
  assert.deepEqual(got.slice(0, prepare.length), prepare);
  const playing = got.slice(prepare.length);
  assert.equal(playing.at(-1), 'MEDIA_PLAYBACK_COMPLETE 0 0');
  for (const [decoded, rendering] of [
    ['MEDIA_INFO MEDIA_INFO_VIDEO_DECODED_START 0', 'MEDIA_INFO MEDIA_INFO_VIDEO_RENDERING_START 0'],
    ['MEDIA_INFO MEDIA_INFO_AUDIO_DECODED_START 0', 'MEDIA_INFO MEDIA_INFO_AUDIO_RENDERING_START 0'],
  ]) {
    assert.equal(playing.filter((e) => e === rendering).length, 1, rendering);
    assert.ok(playing.indexOf(decoded) !== -1 && playing.indexOf(decoded) < playing.indexOf(rendering), decoded);
  }
  assert.equal(playing.length, 5, `unexpected events: ${playing}`);
  assert.match(r.stdout, /progress 3\.00 s \/ 3\.00 s \(100%\), 75 frames shown/);
  assert.match(r.stdout, /video codec: h264, High, yuv420p/);
  assert.match(r.stdout, /audio codec: aac, LC, 44100 Hz, mono/);

  // Every row of the printed report is what ffprobe says of the stream it comes from.
  const want = expectedReport(probeStreams(SAMPLE));
  const table = metaTable(r.stdout);
  assert.deepEqual([...table.keys()].sort(), [...want.keys()].sort());
  for (const [key, { value, stream }] of want) assert.equal(table.get(key), value, `${key} (stream ${stream})`);
  assert.equal(table.get('codec_name'), 'aac');
  assert.equal(table.get('width'), '320');

  // The last frame: SMPTE bars, 75% grey at the top left, 75% blue at the top right.
  const img = PNG.sync.read(fs.readFileSync(png));
  assert.deepEqual([img.width, img.height], [320, 240]);
  const at = (x, y) => [...img.data.subarray((y * img.width + x) * 4, (y * img.width + x) * 4 + 4)];
  const near = (px, rgba) => px.every((v, i) => Math.abs(v - rgba[i]) <= 12);
  assert.ok(near(at(20, 20), [191, 191, 191, 255]), `grey bar: ${at(20, 20)}`);
  assert.ok(near(at(300, 20), [0, 0, 191, 255]), `blue bar: ${at(300, 20)}`);
});

const notMedia = path.join(tmp, 'notes.mp4');
fs.writeFileSync(notMedia, 'plain text, not a clip\n');

const silentPipe = path.join(tmp, 'silent.fifo');
execFileSync('mkfifo', [silentPipe]);

for (const c of [
  { name: 'a missing file', media: path.join(tmp, 'missing.mp4'), status: 1, reason: /I\/O error: No such file or directory/ },
  { name: 'a file that is not media', media: notMedia, status: 1, reason: /unsupported format: Invalid data found/ },
  // Nobody ever writes: the open never returns, and only the watchdog ends the run.
  { name: 'a pipe that stays silent', media: silentPipe, status: 3, reason: /no progress for 2 s/ },
]) {
  test(`${c.name} gives a clear message and a non-zero exit, never a hang`, () => {
    const png = path.join(tmp, `${c.name}.png`);
    const r = play([c.media, '--speed', '0', '--png', png, '--timeout', c.status === 3 ? '2' : '20']);
    assert.equal(r.status, c.status, r.stdout + r.stderr);
    assert.match(r.stderr, c.reason);
    const errors = events(r.stdout).filter((e) => e.startsWith('MEDIA_ERROR '));
    if (c.status === 1) {
      assert.equal(errors.length, 1, r.stdout);
      assert.match(errors[0], /^MEDIA_ERROR MEDIA_ERROR_TAV_PLAYER -\d+$/);
      assert.match(r.stderr, new RegExp(`cannot play ${c.media.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    }
    assert.ok(!events(r.stdout).includes('MEDIA_PREPARED 0 0'));
    assert.equal(fs.existsSync(png), false, 'no frame, no picture');
  });
}

test('bad arguments are refused with a clear message before anything plays', () => {
  for (const [args, reason] of [
    [['--speed'], /--speed needs a value/],
    [['--speed', 'fast'], /bad speed: fast/],
    [['--size', '100000x100000'], /size 100000x100000 out of range: each side 1 to 8192/],
    [['--size', '0x10'], /out of range/],
    [['--png', path.join(tmp, 'no-such-folder', 'last.png')], /no folder .*no-such-folder for --png/],
    [['--timeout', '0'], /bad timeout/],
    [['--volume', '1'], /unknown option --volume/],
    [['-x'], /unknown option -x/],
  ]) {
    const r = play(args);
    assert.equal(r.status, 2, `${args}: ${r.stderr}`);
    assert.match(r.stderr, reason);
    assert.deepEqual(events(r.stdout), [], `${args}: nothing plays`);
  }
});

test('--help and -h list every option and exit 0', () => {
  for (const flag of ['--help', '-h']) {
    const r = play([flag]);
    assert.equal(r.status, 0, `${flag}: ${r.stderr}`);
    for (const option of ['--speed X', '--png FILE', '--timeout S', '--size WxH', '--subs', '--log', '-h, --help']) {
      assert.ok(r.stdout.includes(option), `${flag} lacks ${option}`);
    }
  }
});

test("play.sh takes paths from the caller's folder", () => {
  const dir = fs.mkdtempSync(path.join(tmp, 'caller-'));
  fs.copyFileSync(SAMPLE, path.join(dir, 'clip.mp4'));
  const r = spawnSync('bash', [path.join(REPO, 'scripts', 'play.sh'), 'clip.mp4', '--speed', '0', '--png', 'out.png'], {
    cwd: dir,
    encoding: 'utf8',
    timeout: 240000,
    // Under the asan preset the sanitizer is preloaded into the shell and CMake too, whose
    // own leaks at exit are not the module's: only the leak report is left out.
    env: { ...process.env, DAX_PRESET: path.basename(BUILD), ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:detect_leaks=0` },
  });
  assert.equal(r.error, undefined, `play.sh did not finish: ${r.error}`);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.equal(events(r.stdout).at(-1), 'MEDIA_PLAYBACK_COMPLETE 0 0');
  assert.ok(fs.existsSync(path.join(dir, 'out.png')), 'the PNG lands in the caller\'s folder');
});

test('a live source is told as live, not as a length of -0.00 s', async (t) => {
  const srv = await server.start(path.join(BUILD, 'media', 'hls'), { live: 3 });
  t.after(() => srv.stop());
  const run = runPlay(t, [srv.url('v0.m3u8'), '--png', '-']);
  await until(() => /progress .* frames shown/.test(run.out) || run.child.exitCode !== null, 'a progress line');
  assert.match(run.out, /\] media .*, duration live$/m, run.out + run.err);
  assert.match(run.out, /\] progress \d+\.\d+ s \/ live, /, run.out);
  assert.doesNotMatch(run.out, /-0\.00/);
});

test('--timeout ends a stall only: a run longer than it that keeps moving completes', () => {
  const r = play(['--timeout', '1', '--png', '-']);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.equal(events(r.stdout).at(-1), 'MEDIA_PLAYBACK_COMPLETE 0 0');
});

test("--log shows the module's lines on stderr, and they are gone without it", () => {
  const withLog = play(['--speed', '0', '--png', '-', '--log']);
  assert.equal(withLog.status, 0, withLog.stderr);
  assert.match(withLog.stderr, /napi-->prepareAsync/);
  const without = play(['--speed', '0', '--png', '-']);
  assert.doesNotMatch(without.stderr, /napi-->/);
});

test("the README's first script is examples/minimal.js, line for line", () => {
  const readme = fs.readFileSync(path.join(REPO, 'README.md'), 'utf8');
  const m = /`examples\/minimal\.js` is the whole of it:\n+```js\n([\s\S]*?)```/.exec(readme);
  assert.ok(m, 'the README shows examples/minimal.js in a js block');
  const example = fs.readFileSync(path.join(REPO, 'examples', 'minimal.js'), 'utf8');
  assert.equal(m[1], example);
});

test('the minimal example plays the sample clip through every state and ends on its own', () => {
  const r = spawnSync(process.execPath, [path.join(REPO, 'examples', 'minimal.js')], {
    encoding: 'utf8',
    timeout: 30000,
    env: { ...process.env, DAX_BUILD_DIR: BUILD },
  });
  assert.equal(r.error, undefined, `minimal.js did not end: ${r.error}`);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(r.stdout.trim().split('\n'), ['initialized', 'prepared', 'playing', 'completed', 'released'].map((s) => `state: ${s}`));
});

test('--subs prints each subtitle as it shows, of the first subtitle track', () => {
  const srt = path.join(tmp, 'cues.srt');
  fs.writeFileSync(srt, '1\n00:00:00,400 --> 00:00:01,000\n<i>first</i> line\n\n2\n00:00:01,400 --> 00:00:02,000\ntwo\nlines\n');
  const clip = path.join(tmp, 'subtitled.mkv');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=25:duration=3', '-i', srt,
    '-map', '0', '-map', '1', '-c:v', 'libx264', '-c:s', 'srt', '-disposition:s:0', '0', clip]);
  const r = play([clip, '--subs', '--speed', '0', '--png', '-']);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const lines = [...r.stdout.matchAll(/^\[\s*\d+ ms\] (subtitle .*)$/gm)].map((m) => m[1]);
  assert.deepEqual(lines, [
    'subtitle at 0.40 s for 0.60 s: "first line"',
    'subtitle ends at 1.00 s',
    'subtitle at 1.40 s for 0.60 s: "two\\nlines"',
    'subtitle ends at 2.00 s',
  ]);
});
