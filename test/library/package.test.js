'use strict';
// The package as the platform's tools see it: every .ets file lints clean under
// ohos-typescript's ArkTS linter (which must still catch a violation), the HAR records
// point where they should, the run-time enums match the module's header, and the data
// the class reads (FFmpeg's errors, the metadata report) turns into the right values.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { REPO, pkg } = require('./fixture');
const ets = require(path.join(REPO, 'scripts', 'ets', 'ets.js'));
const { readHeaderEnums } = require(path.join(REPO, 'test', 'types', 'header_enums'));
const codes = require(path.join(REPO, 'test', 'support', 'codes'));

const LIBRARY = path.join(REPO, 'library');
const json5 = (file) => JSON.parse(fs.readFileSync(file, 'utf8').replace(/^\s*\/\/.*$/gm, ''));

test('every .ets file of the package lints clean, and the linter still reports a violation', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-lint-'));
  try {
    const { files, diagnostics } = ets.lint(out);
    assert.ok(files.includes(path.join(LIBRARY, 'Index.ets')) && files.length >= 5, files.join('\n'));
    assert.deepEqual(diagnostics, []);

    const bad = path.join(out, 'Bad.ets');
    fs.writeFileSync(bad, 'export let loose: any = 1;\n');
    const caught = ets.lint(out, [bad]).diagnostics;
    assert.ok(caught.some((d) => d.includes('arkts-no-any-unknown')), caught.join('\n'));
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});

// The state table is keyed by the calls' names as a closed type: a name misspelt where the
// player asks the table must stop the build, not refuse the call at run time.
test('a call name the state table does not list does not compile', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-calls-'));
  try {
    const typo = path.join(out, 'Typo.ets');
    const source = (name) => path.join(LIBRARY, 'src', 'main', 'ets', name);
    fs.writeFileSync(typo, [
      `import { Listeners } from '${source('Listeners')}';`,
      `import { StateMachine } from '${source('StateMachine')}';`,
      'export function ask(): void {',
      "  new StateMachine(new Listeners()).check('pasue()');",
      '}',
      '',
    ].join('\n'));
    const caught = ets.lint(out, [typo]).diagnostics.filter((d) => d.includes('Typo.ets'));
    assert.ok(caught.some((d) => /'"pasue\(\)"' is not assignable to parameter of type 'PlayerCall'/.test(d)),
      caught.join('\n'));
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});

// A build folder cleaned of its outputs (cmake --build --clean-first) keeps the compiler's
// incremental state: the package must still come out whole.
test('the package compiles again into a folder whose outputs were removed', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-compile-'));
  try {
    assert.deepEqual(ets.compile(out), []);
    fs.rmSync(path.join(out, 'Index.js'));
    assert.deepEqual(ets.compile(out), []);
    assert.ok(fs.existsSync(path.join(out, 'Index.js')), 'the package has its entry again');
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});

test('the HAR records: main Index.ets, and the dependency on the native declarations', () => {
  const record = json5(path.join(LIBRARY, 'oh-package.json5'));
  for (const key of ['name', 'version', 'description', 'main']) assert.equal(typeof record[key], 'string', key);
  assert.ok(fs.existsSync(path.join(LIBRARY, record.main)));
  const natives = json5(path.join(LIBRARY, 'src', 'main', 'cpp', 'types', 'libdaxplayer_napi', 'oh-package.json5'));
  const dep = record.dependencies[natives.name];
  assert.match(dep, /^file:/, `no dependency on ${natives.name}`);
  assert.ok(fs.existsSync(path.join(LIBRARY, dep.slice('file:'.length), natives.types)));
  assert.equal(json5(path.join(LIBRARY, 'src', 'main', 'module.json5')).module.type, 'har');
});

test('the run-time enums are the header\'s, member for member', () => {
  const header = readHeaderEnums(path.join(REPO, 'ohos', 'davarozod_ohos_def.h'));
  assert.ok(header.size > 0);
  for (const [name, members] of header) {
    const runtime = pkg[name];
    assert.ok(runtime, `${name} is not exported`);
    assert.deepEqual(members.map(([m]) => [m, runtime[m]]), members, name);
  }
});

// The platform AVPlayer's enumerations, as its apps compile them in.
const AVPLAYER_ENUMS = {
  PlaybackSpeed: { SPEED_FORWARD_0_75_X: 0, SPEED_FORWARD_1_00_X: 1, SPEED_FORWARD_1_25_X: 2, SPEED_FORWARD_1_75_X: 3,
    SPEED_FORWARD_2_00_X: 4, SPEED_FORWARD_0_50_X: 5, SPEED_FORWARD_1_50_X: 6, SPEED_FORWARD_3_00_X: 7,
    SPEED_FORWARD_0_25_X: 8, SPEED_FORWARD_0_125_X: 9 },
  SeekMode: { SEEK_NEXT_SYNC: 0, SEEK_PREV_SYNC: 1, SEEK_CLOSEST: 2 },
  BufferingInfoType: { BUFFERING_START: 1, BUFFERING_END: 2, BUFFERING_PERCENT: 3, CACHED_DURATION: 4 },
  StateChangeReason: { USER: 1, BACKGROUND: 2 },
  MediaType: { MEDIA_TYPE_AUD: 0, MEDIA_TYPE_VID: 1, MEDIA_TYPE_SUBTITLE: 2 },
};

test('AVPlayer\'s enumerations have AVPlayer\'s values', () => {
  for (const [name, members] of Object.entries(AVPLAYER_ENUMS)) {
    const runtime = pkg[name];
    assert.ok(runtime, `${name} is not exported`);
    const own = Object.fromEntries(Object.entries(runtime).filter(([k]) => Number.isNaN(Number(k))));
    assert.deepEqual(own, members, name);
  }
});

// A MEDIA_ERROR event's (arg1, arg2) -> the code, the core's code and its text (FFmpeg's,
// or the core's for its own).
const UNTRUSTED = codes.DAXP_ERROR_TLS_UNTRUSTED;
const NESTED = codes.DAXP_ERROR_PLAYLIST_NESTED;
const LIVE_LOST = codes.DAXP_ERROR_LIVE_LOST;
const MEDIA_ERRORS = [
  [[-10000, -2], 5400103, -2, 'No such file or directory'],
  [[-10000, -110], 5400104, -110, 'Connection timed out'],
  [[-10000, -12], 5400101, -12, 'Cannot allocate memory'],
  [[-10000, -1094995529], 5400106, -1094995529, 'Invalid data found when processing input'],
  [[-10000, -1330794744], 5400106, -1330794744, 'Protocol not found'],
  [[-10000, -541478725], 5400103, -541478725, 'End of file'],
  [[-10000, -875574520], 5400103, -875574520, 'Server returned 404 Not Found'],
  [[-10000, -1414092869], 5400105, -1414092869, 'Immediate exit requested'],
  [[-10000, -99999], 5400105, -99999, 'Error number -99999 occurred'],
  [[-10000, UNTRUSTED], 5400103, UNTRUSTED, "the server's certificate is not trusted: its issuer is unknown, or it is self-signed"],
  [[-10000, codes.DAXP_ERROR_TLS_EXPIRED], 5400103, codes.DAXP_ERROR_TLS_EXPIRED, "the server's certificate has expired or is not valid yet"],
  [[-10000, codes.DAXP_ERROR_TLS_WRONG_HOST], 5400103, codes.DAXP_ERROR_TLS_WRONG_HOST, "the server's certificate is for another host name"],
  [[-10000, codes.DAXP_ERROR_TLS_OTHER], 5400103, codes.DAXP_ERROR_TLS_OTHER, "the server's certificate or the TLS handshake was refused"],
  [[-10000, NESTED], 5400106, NESTED, "a playlist named by a playlist names playlists itself, where a master playlist's variants are media playlists"],
  [[-10000, codes.DAXP_ERROR_PLAYLIST_TOO_LONG], 5400106, codes.DAXP_ERROR_PLAYLIST_TOO_LONG, 'a playlist is longer than 4 MiB'],
  [[-10000, LIVE_LOST], 5400103, LIVE_LOST, 'the live stream stopped without an end of its own'],
  [[-1004, 0], 5400103, 0, ''],
  [[-110, 0], 5400104, 0, ''],
  [[-1010, 0], 5400106, 0, ''],
  [[100, 0], 5400105, 0, ''],
];

// The listener the player registers with its core, for a test to hand it events of its own
// as the core's would arrive; it still reaches the core.
function tapListener(target) {
  let registered = null;
  const setMessageListener = target._setMessageListener;
  target._setMessageListener = (fn) => {
    registered = fn;
    setMessageListener(fn);
  };
  return (...args) => registered(...args);
}

test('a media error becomes the platform code with FFmpeg\'s code and text', async () => {
  // Through the listener the player registers, as the core's events arrive.
  const { openPlayer, SAMPLE, closeAll } = require('./fixture');
  const { player, target } = openPlayer();
  const listener = tapListener(target);
  try {
    for (const [[arg1, arg2], code, ffmpegCode, ffmpegText] of MEDIA_ERRORS) {
      await player.reset();
      player.url = SAMPLE;
      const pending = player.prepare();
      listener(100, arg1, arg2);
      const e = await pending.then(() => assert.fail('prepared'), (err) => err);
      assert.deepEqual([e.code, e.ffmpegCode, e.ffmpegText], [code, ffmpegCode, ffmpegText], `(${arg1}, ${arg2})`);
      if (ffmpegText !== '') assert.ok(e.message.includes(ffmpegText), e.message);
    }
  } finally {
    await closeAll();
  }
});

// Urls on a port nothing listens on: the core's own failure comes, if at all, after the
// error the test hands the player.
const URLS = [
  'http://viewer:s3cret@127.0.0.1:9/live.m3u8',
  'http://viewer@127.0.0.1:9/clip.mp4',
  'rtsp://user:pw@127.0.0.1:9/cam?next=rtsp://bob:pw2@127.0.0.1:9/',
  'https://a:b:c@127.0.0.1:9/p@q?token=t',
  '/no/such/folder/clip.mp4',
];

test("the message names the url the app set, its passwords masked as the module's log masks them", async () => {
  const { openPlayer, closeAll, host } = require('./fixture');
  const { player, target } = openPlayer();
  const listener = tapListener(target);
  host.log.setMode('capture');
  try {
    for (const url of URLS) {
      await player.reset();
      host.log.clear();
      player.url = url;
      const pending = player.prepare();
      listener(100, -10000, -111);
      const e = await pending.then(() => assert.fail('prepared'), (err) => err);
      const logged = host.log.texts().find((t) => t.startsWith('napi-->setDataSource-->url:'));
      const masked = logged.slice('napi-->setDataSource-->url:'.length);
      assert.equal(e.message, `I/O error: Connection refused (FFmpeg error -111), playing ${masked}`, url);
      assert.doesNotMatch(e.message, /s3cret|pw2?@|b:c/, url);
    }
  } finally {
    host.log.setMode('drop');
    await closeAll();
  }
});

test('the metadata report: values decoded, a later key replaces an earlier, a raw % kept', () => {
  const info = pkg.parseMediaMeta(
    'key:type,value:video;key:title,value:a%3Bb%25c;key:width,value:320;key:type,value:audio;junk;key:odd,value:50%;',
    'h264, High, yuv420p',
    '',
  );
  assert.deepEqual([...info.entries], [
    ['type', 'audio'],
    ['title', 'a;b%c'],
    ['width', '320'],
    ['odd', '50%'],
  ]);
  assert.deepEqual([info.type, info.width, info.height, info.videoCodec, info.audioCodec], ['audio', 320, undefined, 'h264, High, yuv420p', '']);
});

// The core reports a level it does not know as a negative number (FFmpeg's -99); a text
// that is no integer leaves the field unset.
for (const [text, level] of [['-99', -99], ['41', 41], ['4.1', undefined]]) {
  test(`the metadata report's codec_level ${text} reads as ${level}`, () => {
    assert.equal(pkg.parseMediaMeta(`key:codec_level,value:${text};`, '', '').codecLevel, level);
  });
}

// An app of test/library/app compiled with the linter into a folder of its own (gone when
// the test ends), its module, and the page's context with no player left on it: the app
// makes its own.
function compiledApp(t, name) {
  const { openPlayer, closeAll } = require('./fixture');
  const out = fs.mkdtempSync(path.join(os.tmpdir(), `dax-${name}-`));
  t.after(async () => {
    await closeAll();
    fs.rmSync(out, { recursive: true, force: true });
  });
  assert.deepEqual(ets.compile(out, [path.join(__dirname, 'app', `${name}.ets`)]), []);
  const app = require(path.join(out, 'test', 'library', 'app', `${name}.js`));
  const { ctx, player } = openPlayer();
  return { out, app, ctx, ready: player.release() };
}

test('an ArkTS app written against Index.ets alone lints clean and drives a clip through every state', async (t) => {
  const { SAMPLE, MISSING } = require('./fixture');
  const { app, ctx, ready } = compiledApp(t, 'EveryState');
  await ready;
  const seen = await app.playThroughEveryState(ctx, SAMPLE, MISSING);
  assert.deepEqual(seen, ['initialized', 'prepared', 'playing', 'paused', 'playing', 'completed', 'stopped', 'idle',
    'initialized', 'error', 'rejected 5400103', 'released']);
});

test('AVPlayer code in the callback style lints clean and gets each outcome as the error argument', async (t) => {
  const { SAMPLE } = require('./fixture');
  const { app, ctx, ready } = compiledApp(t, 'AVPlayerCallbacks');
  await ready;
  const seen = await app.playWithCallbacks(ctx, SAMPLE);
  // Tracks: their number with a core that has the stream properties, 801 without.
  assert.ok(['tracks 2', 'tracks 801'].includes(seen[2]), seen[2]);
  assert.deepEqual([...seen.slice(0, 2), ...seen.slice(3)],
    ['play 5400102', 'prepare', 'play', 'pause', 'stop', 'reset', 'release']);
});

test('AVPlayer code lints clean and plays; an event name the player does not report does not compile', async (t) => {
  const { SAMPLE } = require('./fixture');
  const { out, app, ctx, ready } = compiledApp(t, 'AVPlayerPort');
  await ready;
  const seen = await app.playAsAVPlayerApp(ctx, SAMPLE);
  // Tracks: their number with a core that has the stream properties, 801 without.
  const tracks = seen.find((s) => s.startsWith('tracks '));
  assert.ok(['tracks 2', 'tracks 801'].includes(tracks), tracks);
  const seek = seen.find((s) => s.startsWith('at ')).slice(3);
  assert.ok(Number(seek) <= 1000, `a previous key frame: ${seek}`);
  assert.deepEqual(seen.filter((s) => s !== tracks), ['initialized 1', 'prepared 1', 'duration 3000', 'volume 0.5',
    `at ${seek}`, `speed ${pkg.PlaybackSpeed.SPEED_FORWARD_3_00_X}`, 'playing 1', `seekDone ${seek}`, 'endOfStream',
    'completed 1', 'released 1']);

  const bad = path.join(out, 'Unknown.ets');
  fs.writeFileSync(bad, [
    `import { DaxPlayer, DaxPlayerContext } from '${path.join(LIBRARY, 'Index')}';`,
    'export function listen(ctx: DaxPlayerContext): void {',
    "  new DaxPlayer(ctx).on('frameDrawn', () => {});",
    '}',
    '',
  ].join('\n'));
  const caught = ets.lint(out, [bad]).diagnostics;
  assert.ok(caught.some((d) => d.includes('Unknown.ets') && /No overload matches this call/.test(d)), caught.join('\n'));
});
