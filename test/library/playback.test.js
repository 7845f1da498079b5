'use strict';
// The player's promises, events and rules against the FFmpeg engine: what prepare and
// seek resolve with, media failures as errors with FFmpeg's code and text, loop and speed,
// timeUpdate against the audio heard, the one-active-player rule and arguments refused before
// any native call.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { SAMPLE, MISSING, NOT_MEDIA, host, pkg, openPlayer, closeAll, reach, sleep, delivered, until } = require('./fixture');
const { PROP_PLAYS_COMPLETED, PROP_SPEED, PROP_AUDIO_OUTPUT } = require('../support/codes');

const { DaxErrorCode } = pkg;

test.afterEach(closeAll);

const probedDuration = Math.round(
  1000 * Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', SAMPLE], { encoding: 'utf8' })),
);

test('prepare resolves with the real duration; seek with the position reached, also past the end', async () => {
  const { player } = openPlayer();
  player.url = SAMPLE;
  const duration = await player.prepare();
  assert.equal(duration, probedDuration);
  assert.equal(player.duration, probedDuration);
  assert.deepEqual([player.width, player.height], [320, 240]);
  assert.equal(await player.seek(1500), 1500);
  // The core shows the frame at the target, which may move its clock on by a frame.
  assert.ok(player.currentTime >= 1500 && player.currentTime <= 1540, `at ${player.currentTime}`);
  // Seeks run one after another, each resolving with its own position.
  assert.deepEqual(await Promise.all([player.seek(500), player.seek(2500)]), [500, 2500]);
  assert.equal(await player.seek(60000), probedDuration);
});

for (const c of [
  { name: 'a missing file', url: MISSING, code: DaxErrorCode.AVERR_IO, ffmpeg: -2, text: 'No such file or directory' },
  {
    name: 'a file that is not media',
    url: NOT_MEDIA,
    code: DaxErrorCode.AVERR_UNSUPPORT_FORMAT,
    ffmpeg: -1094995529,
    text: 'Invalid data found when processing input',
  },
]) {
  test(`${c.name} rejects prepare with FFmpeg's code and text, and reset recovers`, async () => {
    const { player, events } = openPlayer();
    player.url = c.url;
    await delivered();
    events.length = 0;
    const error = await player.prepare().then(
      () => assert.fail('prepared'),
      (e) => e,
    );
    assert.ok(error instanceof pkg.DaxPlayerError);
    assert.deepEqual([error.code, error.ffmpegCode, error.ffmpegText], [c.code, c.ffmpeg, c.text]);
    assert.ok(error.message.includes(c.text), error.message);
    assert.equal(player.state, 'error');
    assert.deepEqual(events, ['stateChange error 1 initialized', `error ${c.code}`]);

    await player.reset();
    player.url = SAMPLE;
    assert.equal(await player.prepare(), probedDuration);
  });
}

test('a reset while preparing rejects the prepare, and the old session says nothing more', async () => {
  const { player, events } = openPlayer();
  player.url = SAMPLE;
  await delivered();
  events.length = 0;
  const pending = player.prepare();
  await assert.rejects(player.prepare(), (e) => e.code === DaxErrorCode.AVERR_OPERATE_NOT_PERMIT && /in progress/.test(e.message));
  await player.reset();
  await assert.rejects(pending, (e) => e.code === DaxErrorCode.AVERR_OPERATE_NOT_PERMIT && /reset/.test(e.message));
  await sleep(300);
  assert.equal(player.state, 'idle');
  assert.deepEqual(events, ['stateChange idle 1 initialized']);
});

test('loop plays on past the end until it is cleared; then the clip completes', async () => {
  const { ctx, player } = openPlayer();
  player.url = SAMPLE;
  player.loop = true;
  player.speed = 0;
  await player.prepare();
  await player.play();
  const passes = () => Number(ctx._getPropertyLong(PROP_PLAYS_COMPLETED, '0'));
  await until(() => passes() >= 3, 'three passes');
  assert.equal(player.state, 'playing');
  player.loop = false;
  await reach(player, 'completed');
});

// The engine writes at most its output's queue (half a second of media) ahead of what is
// heard and shows the picture due by what is heard, so however late its thread runs the
// position stays within that queue and a frame (40 ms at 25 fps) of the audio played.
const OUTPUT_QUEUE_MS = 500;
const FRAME_MS = 40;

test('speed reaches the core and its audio output; timeUpdate follows the audio heard and stops when paused', async () => {
  const { ctx, player, events, times } = openPlayer();
  player.url = SAMPLE;
  await player.prepare();
  player.setSpeed(pkg.PlaybackSpeed.SPEED_FORWARD_2_00_X);
  assert.equal(ctx._getPropertyFloat(PROP_SPEED, '0'), '2.000000');
  // Each timeUpdate beside the output's own clock, both read in the same callback.
  const output = () => Number(ctx._getPropertyLong(PROP_AUDIO_OUTPUT, '0'));
  const heard = [];
  player.on('timeUpdate', (t) => {
    const s = host.av.audioInfo(output());
    heard.push({ t, ms: (s.played * 1000) / s.rate, speed: s.speed, started: s.started });
  });
  await player.play();
  // Half a second of ticks in a clip that plays for one and a half.
  await until(() => heard.length >= 5 || player.state !== 'playing', 'five timeUpdates');
  assert.equal(player.state, 'playing', `the clip ended after ${heard.length} timeUpdates`);
  await player.pause();
  assert.ok(events.includes(`speedDone ${pkg.PlaybackSpeed.SPEED_FORWARD_2_00_X}`), events.join(', '));
  assert.ok(heard.length >= 5, `${heard.length} timeUpdates`);
  for (const h of heard.filter((x) => x.started)) {
    assert.equal(h.speed, 2, 'the output renders at the speed asked');
    assert.ok(Math.abs(h.t - h.ms) <= OUTPUT_QUEUE_MS + FRAME_MS, `at ${h.t} ms with ${h.ms} ms heard`);
  }
  assert.ok(heard.at(-1).t > heard[0].t, 'the position moved');

  const paused = times.length;
  const at = player.currentTime;
  await sleep(350);
  assert.equal(times.length, paused, 'no timeUpdate while paused');
  // A frame already due when the pause came may still land, however late; none after it.
  assert.ok(player.currentTime - at <= FRAME_MS, `moved from ${at} to ${player.currentTime} ms`);
});

test('a second player cannot prepare while the first plays; after the first is released it plays', async () => {
  const first = openPlayer().player;
  const second = openPlayer();
  first.url = SAMPLE;
  await first.prepare();
  await first.play();
  second.player.url = SAMPLE;
  second.calls.length = 0;
  await assert.rejects(second.player.prepare(), (e) => {
    assert.equal(e.code, DaxErrorCode.AVERR_OPERATE_NOT_PERMIT);
    assert.match(e.message, /only one player at a time may be past 'initialized'/);
    return true;
  });
  assert.equal(second.player.state, 'initialized');
  assert.deepEqual(second.calls, []);

  await first.release();
  assert.equal(await second.player.prepare(), probedDuration);
  await second.player.play();
  await until(() => second.times.some(({ t }) => t > 0), 'the second player to hear it move');
  assert.equal(first.state, 'released');
  assert.ok(second.player.currentTime > 0);
});

// Each case: what to do with a prepared player, and what it must be told.
const BAD_ARGUMENTS = [
  ['seek(NaN)', (p) => p.seek(NaN)],
  ['seek(-1)', (p) => p.seek(-1)],
  ['seek(1000, 3)', (p) => p.seek(1000, 3)],
  ['seek("1500")', (p) => p.seek('1500')],
  ['seek(2^31)', (p) => p.seek(2 ** 31)],
  ['speed = NaN', async (p) => { p.speed = NaN; }],
  ['speed = -1', async (p) => { p.speed = -1; }],
  ['speed = Infinity', async (p) => { p.speed = Infinity; }],
  ['speed = 1e39', async (p) => { p.speed = 1e39; }],
  // Non-zero, but 0 as the core's 32-bit float: it would play unpaced.
  ['speed = 1e-46', async (p) => { p.speed = 1e-46; }],
  ['setSpeed(10)', async (p) => { p.setSpeed(10); }],
  ['setVolume(-0.5)', async (p) => { p.setVolume(-0.5); }],
  ['volume = 2', async (p) => { p.volume = 2; }],
  ['loop = "yes"', async (p) => { p.loop = 'yes'; }],
  ['url = 42', async (p) => { p.url = 42; }],
  ['on with no function', async (p) => { p.on('timeUpdate', 'not a function'); }],
  ['on an unknown event', async (p) => { p.on('frameDrawn', () => {}); }],
];

test('bad arguments reject before any native call', async () => {
  const { player, calls, events } = openPlayer();
  player.url = SAMPLE;
  await player.prepare();
  for (const [name, run] of BAD_ARGUMENTS) {
    calls.length = 0;
    events.length = 0;
    const error = await run(player).then(() => undefined, (e) => e);
    assert.ok(error instanceof pkg.DaxPlayerError, `${name}: ${error}`);
    assert.equal(error.code, DaxErrorCode.AVERR_INVALID_PARAMETER, `${name}: ${error.message}`);
    assert.deepEqual(calls, [], name);
    assert.deepEqual(events, [], name);
    assert.equal(player.state, 'prepared', name);
  }
});

test('one player per XComponent until it is released', () => {
  const { target, player } = openPlayer();
  assert.throws(() => new pkg.DaxPlayer(target), (e) => e.code === DaxErrorCode.AVERR_OPERATE_NOT_PERMIT);
  assert.throws(() => new pkg.DaxPlayer({}), (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER);
  return player.release().then(() => {
    const again = new pkg.DaxPlayer(target);
    return again.release();
  });
});

// A clip's display matrix turns it: the player tells the turn, and the size it reports
// (width, height, videoSizeChange) is the turned one, which the app lays out. FFmpeg shows
// a clip tagged rotate=N turned N degrees counterclockwise: 360 - N clockwise.
for (const c of [
  { clip: 'corner.mp4', rotation: 0, size: [320, 240] },
  { clip: 'corner_rot90.mp4', rotation: 270, size: [240, 320] },
  { clip: 'corner_rot180.mp4', rotation: 180, size: [320, 240] },
  { clip: 'corner_rot270.mp4', rotation: 90, size: [240, 320] },
]) {
  test(`${c.clip}: rotation ${c.rotation} and the turned size, 0 again after reset`, async () => {
    const { player, events } = openPlayer();
    player.url = SAMPLE.replace('sample.mp4', c.clip);
    assert.equal(player.rotation, 0, 'unknown before prepare');
    await player.prepare();
    assert.equal(player.rotation, c.rotation);
    await player.seek(0);
    await delivered();
    assert.ok(events.includes(`videoSizeChange ${c.size.join(' ')}`), events.join(', '));
    assert.deepEqual([player.width, player.height], c.size);
    await player.reset();
    assert.equal(player.rotation, 0);
  });
}
