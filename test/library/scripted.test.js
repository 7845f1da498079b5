'use strict';
// The player against the scripted core, whose events the test posts and whose answers it
// sets: the seek queue (what reaches the core, what each promise resolves with), the seek
// modes, sessions that ended, the one-player place, tracks, the buffering, rendering and
// end-of-stream events, speed and volume calls, and the sources the player hands over.
const test = require('node:test');
const assert = require('node:assert/strict');
const { host, pkg, openPlayer, closeAll, delivered } = require('./fixture');
const { useScriptedCore } = require('../support/scripted_host');
const {
  PROP_SPEED, PROP_SEEK_MODE, PROP_ACTIVE_CLAIM, PROP_STREAM_CURSOR, PROP_PLAYS_COMPLETED, PROP_STREAM_COUNT, PROP_STREAM_TYPE,
  PROP_SELECTED_VIDEO, PROP_SELECTED_AUDIO, PROP_SELECTED_SUBTITLE, PROP_STREAM_WIDTH, PROP_STREAM_HEIGHT, PROP_STREAM_SAMPLE_RATE,
  PROP_STREAM_CHANNELS, PROP_STREAM_BITRATE, PROP_STREAM_FRAME_RATE, PROP_STREAM_LANGUAGE,
} = require('../support/codes');

useScriptedCore(host);
const { DaxErrorCode, SeekMode, PlaybackSpeed, BufferingInfoType, MediaType } = pkg;

// The core's message codes the tests post.
const CORE = { ERROR: 100, PREPARED: 200, COMPLETED: 300, VIDEO_SIZE: 400, RENDERING_START: 402, BUFFERING_START: 500,
  BUFFERING_END: 501, BUFFERING_UPDATE: 502, SEEK_COMPLETE: 600, VIDEO_SEEK_RENDERING_START: 410 };

test.afterEach(closeAll);

// The events the fixture leaves out as they come at times of the engine's own elsewhere.
const MORE_EVENTS = ['volumeChange', 'startRenderFrame', 'endOfStream', 'trackChange'];
const open = () => openPlayer(MORE_EVENTS);

// A player prepared on a scripted core of `duration` ms: the fixture's entry with `id`,
// the core player's id, and `post(code, arg1, arg2)`.
async function preparedPlayer(duration = 10000, setUp = () => {}) {
  const entry = open();
  setUp(entry);
  entry.player.url = '/clip.mp4';
  const before = new Set(host.core.players());
  const pending = entry.player.prepare();
  entry.id = host.core.players().find((p) => !before.has(p));
  entry.post = (code, arg1 = 0, arg2 = 0) => host.core.post(entry.id, code, arg1, arg2);
  host.core.setDuration(entry.id, duration);
  entry.post(CORE.VIDEO_SIZE, 640, 360);
  entry.post(CORE.PREPARED);
  assert.equal(await pending, duration);
  await delivered();
  entry.events.length = 0;
  return entry;
}

// The core's record of the player's calls of `name`, as their argument texts.
const coreCalls = (id, name) => host.core.calls().filter((c) => c.player === id && c.name === name).map((c) => c.args);
// Resolves once the player has heard `count` events of `type`.
function heard(entry, type, count = 1) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${type}: heard ${entry.events.join(', ')}`)), 10000);
    const poll = () => {
      if (entry.events.filter((e) => e.split(' ')[0] === type).length >= count) {
        clearTimeout(timer);
        resolve();
      } else {
        setTimeout(poll, 5);
      }
    };
    poll();
  });
}

test('overlapping seeks: one at a time reaches the core, the latest replaces the waiting one', async () => {
  const entry = await preparedPlayer();
  const { player, id, post, events } = entry;
  // Two: both reach the core, one after the other, each with its seekDone: the first's when
  // the second is sent (the core drops its picture), the second's at its picture.
  const first = player.seek(500);
  const second = player.seek(1500.4);
  assert.deepEqual(coreCalls(id, 'tavmp_seek_to'), ['500'], 'the second waits for the first');
  host.core.setPosition(id, 500);
  post(CORE.SEEK_COMPLETE);
  assert.equal(await first, 500);
  assert.deepEqual(coreCalls(id, 'tavmp_seek_to'), ['500', '1500']);
  await delivered();
  assert.deepEqual(events, ['seekDone 500'], 'the overtaken one is done as the next is sent, not when that ends');
  host.core.setPosition(id, 1500);
  post(CORE.SEEK_COMPLETE);
  assert.equal(await second, 1500);
  await delivered();
  assert.deepEqual(events, ['seekDone 500'], 'the second one\'s picture is not in yet');
  post(CORE.VIDEO_SEEK_RENDERING_START, 1);
  await heard(entry, 'seekDone', 2);
  assert.deepEqual(events, ['seekDone 500', 'seekDone 1500']);

  // A drag: of the seeks that waited, only the latest is sent; the replaced ones resolve
  // with the position it reached.
  events.length = 0;
  const drag = [2000, 2100, 2200, 2300].map((ms) => player.seek(ms));
  host.core.setPosition(id, 2000);
  post(CORE.SEEK_COMPLETE);
  await drag[0];
  host.core.setPosition(id, 2300);
  post(CORE.SEEK_COMPLETE);
  assert.deepEqual(await Promise.all(drag), [2000, 2300, 2300, 2300]);
  post(CORE.VIDEO_SEEK_RENDERING_START, 1);
  await heard(entry, 'seekDone', 2);
  assert.deepEqual(coreCalls(id, 'tavmp_seek_to'), ['500', '1500', '2000', '2300']);
  assert.deepEqual(events, ['seekDone 2000', 'seekDone 2300']);

  // The one under way and the one waiting both reject when the session ends.
  const cut = [player.seek(100), player.seek(200)];
  await player.reset();
  for (const pending of cut) {
    await assert.rejects(pending, (e) => e.code === DaxErrorCode.AVERR_OPERATE_NOT_PERMIT && /reset/.test(e.message));
  }
});

test('a seek resolves with where the core landed, after the mode reached the core; no mode lands exactly', async () => {
  const { player, id, post } = await preparedPlayer();
  const land = async (ms, mode, at) => {
    const pending = mode === undefined ? player.seek(ms) : player.seek(ms, mode);
    host.core.setPosition(id, at);
    post(CORE.SEEK_COMPLETE);
    return pending;
  };
  assert.equal(await land(4321, SeekMode.SEEK_PREV_SYNC, 4000), 4000);
  assert.equal(await land(4321, SeekMode.SEEK_NEXT_SYNC, 6000), 6000);
  assert.equal(await land(4321, undefined, 4321), 4321);
  assert.equal(await land(4321, SeekMode.SEEK_CLOSEST, 4321), 4321);
  const order = host.core.calls().filter((c) => c.player === id && new RegExp(`seek_to|int64\\(${PROP_SEEK_MODE}`).test(`${c.name}(${c.args}`));
  assert.deepEqual(order.map((c) => `${c.name} ${c.args}`), [
    `tavmp_set_property_int64 ${PROP_SEEK_MODE},1`, 'tavmp_seek_to 4321',
    `tavmp_set_property_int64 ${PROP_SEEK_MODE},0`, 'tavmp_seek_to 4321',
    `tavmp_set_property_int64 ${PROP_SEEK_MODE},2`, 'tavmp_seek_to 4321',
    'tavmp_seek_to 4321',
  ]);
});

// Spins, giving the event loop no turn, until the core's message thread has handed `count`
// events to the module since the log was cleared: they wait in the script thread's queue.
function handedOver(count) {
  const end = Date.now() + 60000;
  const handed = () => host.log.records().filter((r) => r.text === 'napi-->messageCallBack').length;
  while (handed() < count) assert.ok(Date.now() < end, 'the core handed the events over');
}

test('events still queued for a session that ended never reach the next one', async (t) => {
  const entry = await preparedPlayer();
  const { player, id, post, events } = entry;
  host.log.setMode('capture');
  t.after(() => host.log.setMode('drop'));
  host.log.clear();
  // Posted to the old core and queued for the script, then the session ends and a new one
  // starts before they arrive.
  post(CORE.VIDEO_SIZE, 640, 360);
  post(CORE.ERROR, -5);
  handedOver(2);
  await player.reset();
  player.url = '/next.mp4';
  const before = new Set(host.core.players());
  const pending = player.prepare();
  const next = host.core.players().find((p) => !before.has(p)) ?? id;
  host.core.setDuration(next, 7000);
  host.core.post(next, CORE.PREPARED, 0, 0);
  assert.equal(await pending, 7000);
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(player.state, 'prepared');
  assert.deepEqual([player.width, player.height], [0, 0]);
  assert.ok(!events.some((e) => /^(videoSizeChange|error)/.test(e)), events.join(', '));
});

// The new core after a reset seeks exactly by default: the mode asked for reaches it
// before the seek, though the old core had it already.
test('a key-frame seek after reset() reaches the new core with its mode', async () => {
  const { player, id, post } = await preparedPlayer();
  const before = player.seek(4321, SeekMode.SEEK_PREV_SYNC);
  host.core.setPosition(id, 4000);
  post(CORE.SEEK_COMPLETE);
  assert.equal(await before, 4000);
  await player.reset();
  const callsBefore = host.core.calls().length;
  player.url = '/next.mp4';
  const players = new Set(host.core.players());
  const prepared = player.prepare();
  const next = host.core.players().find((p) => !players.has(p)) ?? id;
  host.core.setDuration(next, 7000);
  host.core.post(next, CORE.PREPARED, 0, 0);
  await prepared;
  const after = player.seek(4321, SeekMode.SEEK_PREV_SYNC);
  host.core.setPosition(next, 4000);
  host.core.post(next, CORE.SEEK_COMPLETE, 0, 0);
  assert.equal(await after, 4000);
  const order = host.core.calls().slice(callsBefore)
    .filter((c) => c.player === next && new RegExp(`seek_to|int64\\(${PROP_SEEK_MODE}`).test(`${c.name}(${c.args}`));
  assert.deepEqual(order.map((c) => `${c.name} ${c.args}`), [`tavmp_set_property_int64 ${PROP_SEEK_MODE},1`, 'tavmp_seek_to 4321']);
});

test('the one-player place: claimed at prepare, refused before the listener, given up at an error', async () => {
  // A core whose place another thread's player holds answers the claim with 0.
  const refused = openPlayer();
  refused.target._getPropertyLong = (prop, fallback) => (prop === PROP_ACTIVE_CLAIM ? '0' : refused.ctx._getPropertyLong(prop, fallback));
  refused.player.url = '/clip.mp4';
  await assert.rejects(refused.player.prepare(), (e) => {
    assert.equal(e.code, DaxErrorCode.AVERR_OPERATE_NOT_PERMIT);
    assert.match(e.message, /only one player at a time/);
    return true;
  });
  assert.ok(!refused.calls.includes('_setMessageListener'), refused.calls.join(', '));
  assert.equal(refused.player.state, 'initialized');

  // A media error gives the place up: the claim is returned and the core reset, while the
  // state stays 'error'; the next player prepares.
  const failing = await preparedPlayer();
  assert.deepEqual(coreCalls(failing.id, 'tavmp_set_property_int64'), [`${PROP_ACTIVE_CLAIM},1`]);
  failing.post(CORE.ERROR, -5);
  await heard(failing, 'error');
  assert.equal(failing.player.state, 'error');
  assert.deepEqual(coreCalls(failing.id, 'tavmp_set_property_int64'), [`${PROP_ACTIVE_CLAIM},1`, `${PROP_ACTIVE_CLAIM},0`]);
  assert.equal(coreCalls(failing.id, 'tavmp_shutdown').length, 1, 'the core was reset');
  const next = await preparedPlayer();
  assert.equal(next.player.state, 'prepared');
  assert.equal(failing.player.state, 'error');
});

// The streams of a fake core: the player reads them through the stream cursor.
const STREAMS = [
  { type: 1, props: { [PROP_STREAM_WIDTH]: 1280, [PROP_STREAM_HEIGHT]: 720, [PROP_STREAM_FRAME_RATE]: 29970, [PROP_STREAM_BITRATE]: 2000000 }, codec: 'h264, High, yuv420p' },
  { type: 0, props: { [PROP_STREAM_SAMPLE_RATE]: 48000, [PROP_STREAM_CHANNELS]: 2, [PROP_STREAM_LANGUAGE]: 0x676e65 }, codec: 'aac, LC, 48000 Hz, stereo' },
  { type: 0, props: { [PROP_STREAM_SAMPLE_RATE]: 44100, [PROP_STREAM_CHANNELS]: 1, [PROP_STREAM_LANGUAGE]: 0x617266 }, codec: 'mp3, 44100 Hz, mono' },
  { type: -1, props: {}, codec: '' },
  { type: 0, props: { [PROP_STREAM_SAMPLE_RATE]: 48000, [PROP_STREAM_CHANNELS]: 6 }, codec: 'ac3, 48000 Hz, 5.1(side)' },
];

// Stream properties answered by the test. As the engine does on its own thread, the
// selection switches after the script's turn, to the stream of each type asked for last
// (a deselection of another than that one leaves it); `entry.asked` lists the requests.
function fakeStreams(entry) {
  const { target, ctx } = entry;
  let cursor = -1;
  const selected = { [PROP_SELECTED_VIDEO]: 0, [PROP_SELECTED_AUDIO]: 1, [PROP_SELECTED_SUBTITLE]: -1 };
  const requested = {};
  entry.asked = [];
  target._setPropertyLong = (prop, value) => {
    if (prop === PROP_STREAM_CURSOR) cursor = Number(value);
    else ctx._setPropertyLong(prop, value);
  };
  target._getPropertyLong = (prop, fallback) => {
    const s = STREAMS[cursor];
    if (prop === PROP_STREAM_COUNT) return String(STREAMS.length);
    if (prop === PROP_STREAM_TYPE) return String(s ? s.type : -1);
    if (prop in selected) return String(selected[prop]);
    if (s && prop in s.props) return String(s.props[prop]);
    return ctx._getPropertyLong(prop, fallback);
  };
  target._getVideoCodecInfo = () => (STREAMS[cursor] ? STREAMS[cursor].codec : 'h264, High, yuv420p');
  target._getAudioCodecInfo = () => (STREAMS[cursor] ? STREAMS[cursor].codec : 'aac, LC, 48000 Hz, stereo');
  target._setStreamSelected = (index, select) => {
    const stream = Number(index);
    const prop = [PROP_SELECTED_AUDIO, PROP_SELECTED_VIDEO, PROP_SELECTED_SUBTITLE][STREAMS[stream].type];
    entry.asked.push(`${select === 'true' ? '+' : '-'}${stream}`);
    const last = prop in requested ? requested[prop] : selected[prop];
    if (select === 'true') requested[prop] = stream;
    else if (last === stream) requested[prop] = -1;
    setImmediate(() => Object.assign(selected, requested));
  };
}

test('tracks: one description per track, the current track of each type, a switch confirmed by the core', async () => {
  const entry = await preparedPlayer(10000, fakeStreams);
  const { player, events } = entry;
  assert.deepEqual(await player.getTrackDescription(), [
    { track_index: 0, track_type: MediaType.MEDIA_TYPE_VID, codec_mime: 'video/avc', width: 1280, height: 720,
      frame_rate: 29.97, sample_rate: undefined, channel_count: undefined, language: undefined, bitrate: 2000000 },
    { track_index: 1, track_type: MediaType.MEDIA_TYPE_AUD, codec_mime: 'audio/mp4a-latm', width: undefined,
      height: undefined, frame_rate: undefined, sample_rate: 48000, channel_count: 2, language: 'eng', bitrate: undefined },
    { track_index: 2, track_type: MediaType.MEDIA_TYPE_AUD, codec_mime: 'audio/mpeg', width: undefined,
      height: undefined, frame_rate: undefined, sample_rate: 44100, channel_count: 1, language: 'fra', bitrate: undefined },
    // A codec the package's table does not name.
    { track_index: 4, track_type: MediaType.MEDIA_TYPE_AUD, codec_mime: '', width: undefined, height: undefined,
      frame_rate: undefined, sample_rate: 48000, channel_count: 6, language: undefined, bitrate: undefined },
  ]);
  assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_AUD), 1);
  assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_SUBTITLE), -1);
  // The codec-info calls describe the selected streams again afterwards.
  assert.equal((await player.getMediaInfo()).audioCodec, 'aac, LC, 48000 Hz, stereo');

  await player.selectTrack(2);
  await heard(entry, 'trackChange');
  assert.deepEqual(events, ['trackChange 2 true']);
  assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_AUD), 2);
  await player.selectTrack(2); // already playing: nothing to switch
  await player.deselectTrack(2);
  await heard(entry, 'trackChange', 2);
  assert.deepEqual(events, ['trackChange 2 true', 'trackChange 2 false']);
  for (const bad of [3, 5, -1, 1.5]) {
    await assert.rejects(player.selectTrack(bad), (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER, String(bad));
  }
});

test('switches asked in one turn: the last one asked plays, and trackChange reports only it', async (t) => {
  // Track 1 plays at the start; `calls` run in one turn, before the core switches.
  for (const c of [
    { calls: ['+2', '+1'], asked: ['+2', '+1'], plays: 1, heard: ['trackChange 1 true'] },
    { calls: ['+2', '+1', '+2'], asked: ['+2', '+1', '+2'], plays: 2, heard: ['trackChange 2 true'] },
    { calls: ['+2', '+4'], asked: ['+2', '+4'], plays: 4, heard: ['trackChange 4 true'] },
    { calls: ['+2', '-2'], asked: ['+2', '-2'], plays: -1, heard: ['trackChange 2 false'] },
    { calls: ['+2', '+2'], asked: ['+2'], plays: 2, heard: ['trackChange 2 true'] },
    { calls: ['+2', '-1'], asked: ['+2'], plays: 2, heard: ['trackChange 2 true'] },
  ]) {
    await t.test(c.calls.join(' '), async () => {
      const entry = await preparedPlayer(10000, fakeStreams);
      const { player, events } = entry;
      await Promise.all(c.calls.map((call) => (call[0] === '+' ? player.selectTrack(Number(call.slice(1))) :
        player.deselectTrack(Number(call.slice(1))))));
      await heard(entry, 'trackChange');
      assert.deepEqual(entry.asked, c.asked, 'what reached the core');
      assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_AUD), c.plays);
      // Past the player's next looks at the core: nothing more is reported.
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.deepEqual(events, c.heard);
      await closeAll();
    });
  }
});

test('tracks on a core without stream properties reject with 801', async () => {
  const { player } = await preparedPlayer();
  for (const [name, call] of [
    ['getTrackDescription', () => player.getTrackDescription()],
    ['getCurrentTrack', () => player.getCurrentTrack(MediaType.MEDIA_TYPE_AUD)],
    ['selectTrack', () => player.selectTrack(1)],
    ['deselectTrack', () => player.deselectTrack(1)],
  ]) {
    await assert.rejects(call(), (e) => e.code === DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY && e.message.includes(name), name);
  }
});

test('the core\'s buffering, first picture and ends become bufferingUpdate, startRenderFrame and endOfStream', async () => {
  const entry = await preparedPlayer();
  const { player, id, post, events } = entry;
  post(CORE.BUFFERING_START, 7);
  post(CORE.BUFFERING_UPDATE, 40, 1200);
  post(CORE.BUFFERING_END, 9);
  post(CORE.RENDERING_START);
  await heard(entry, 'startRenderFrame');
  const B = BufferingInfoType;
  assert.deepEqual(events, [`bufferingUpdate ${B.BUFFERING_START} 7`, `bufferingUpdate ${B.BUFFERING_PERCENT} 40`,
    `bufferingUpdate ${B.CACHED_DURATION} 1200`, `bufferingUpdate ${B.BUFFERING_END} 9`, 'startRenderFrame']);

  // Looping: the core counts passes without an event; the player reports each.
  events.length = 0;
  player.loop = true;
  await player.play();
  host.core.setPropertyInt64(id, Number(PROP_PLAYS_COMPLETED), 2);
  await heard(entry, 'endOfStream', 2);
  assert.equal(player.state, 'playing');
  // The last pass ends with the core's completion: one more, then 'completed'.
  host.core.setPropertyInt64(id, Number(PROP_PLAYS_COMPLETED), 3);
  post(CORE.COMPLETED);
  await heard(entry, 'stateChange', 2);
  await delivered();
  assert.deepEqual(events, ['stateChange playing 1 prepared', 'endOfStream', 'endOfStream', 'endOfStream',
    'stateChange completed 1 playing']);
});

test('setSpeed: speedDone with the PlaybackSpeed only when the pace changed; setVolume: volumeChange', async () => {
  const entry = open();
  entry.player.url = '/clip.mp4';
  assert.throws(() => entry.player.setSpeed(PlaybackSpeed.SPEED_FORWARD_2_00_X),
    (e) => e.code === DaxErrorCode.AVERR_OPERATE_NOT_PERMIT && /setSpeed\(\) in state 'initialized'/.test(e.message));
  assert.throws(() => entry.player.setVolume(0.5), (e) => e.code === DaxErrorCode.AVERR_OPERATE_NOT_PERMIT);
  await entry.player.release();

  const { player, id, events } = await preparedPlayer();
  player.setSpeed(PlaybackSpeed.SPEED_FORWARD_1_25_X);
  player.setSpeed(PlaybackSpeed.SPEED_FORWARD_1_25_X);
  player.setSpeed(PlaybackSpeed.SPEED_FORWARD_1_00_X);
  player.speed = 0; // the package's own multiplier: unpaced, and silent
  player.setSpeed(PlaybackSpeed.SPEED_FORWARD_0_125_X);
  player.setVolume(0.25);
  player.volume = 0.5;
  assert.deepEqual(events, [], 'nothing inside the calls');
  await delivered();
  assert.deepEqual(events, [`speedDone ${PlaybackSpeed.SPEED_FORWARD_1_25_X}`, `speedDone ${PlaybackSpeed.SPEED_FORWARD_1_00_X}`,
    `speedDone ${PlaybackSpeed.SPEED_FORWARD_0_125_X}`, 'volumeChange 0.25']);
  assert.equal(player.speed, 0.125);
  // The prepare's own, then 1.25, 1, 0 and 0.125.
  assert.deepEqual(coreCalls(id, 'tavmp_set_property_float'), ['1', '1.25', '1', '0', '0.125'].map((v) => `${PROP_SPEED},${v}`));
  assert.deepEqual(coreCalls(id, 'tavmp_ohos_set_volume').slice(1), ['0.25,0.25', '0.5,0.5']);
});

test('fdSrc becomes the core\'s fd:// url; a url holding a NUL is refused', async () => {
  for (const [src, url] of [
    [{ fd: 7, offset: 100, length: 2000 }, 'fd://7?offset=100&length=2000'],
    [{ fd: 7, length: 2000 }, 'fd://7?offset=0&length=2000'],
    [{ fd: 7 }, 'fd://7'],
  ]) {
    const { player, calls, target } = openPlayer();
    const urls = [];
    target._setDataSource = (u) => urls.push(u);
    player.fdSrc = src;
    assert.equal(player.state, 'initialized');
    assert.equal(player.url, url);
    const pending = player.prepare();
    assert.deepEqual(urls, [url]);
    assert.ok(calls.includes('_prepareAsync'));
    await player.reset();
    await pending.catch(() => {});
    await closeAll();
  }
  const { player, calls } = openPlayer();
  for (const bad of [{ fd: -1 }, { fd: 1.5 }, { fd: 3, offset: 10 }, { fd: 3, offset: -1, length: 5 }, null]) {
    assert.throws(() => {
      player.fdSrc = bad;
    }, (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER, JSON.stringify(bad));
  }
  assert.throws(() => {
    player.url = '/media/private.bin\0.mp4';
  }, (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER && /NUL at index 18/.test(e.message));
  assert.equal(player.state, 'idle');
  assert.deepEqual(calls, []);
});

test('a subtitle track on a core that shows none: selectTrack, deselectTrack and adding a file reject with 801',
  async () => {
    // One subtitle stream, described by the stream properties; the core lacks the subtitle one.
    const entry = await preparedPlayer(10000, ({ target, ctx }) => {
      target._getPropertyLong = (prop, fallback) =>
        prop === PROP_STREAM_COUNT ? '1' : prop === PROP_STREAM_TYPE ? '2' : ctx._getPropertyLong(prop, fallback);
    });
    const { player, id } = entry;
    for (const [name, call] of [
      ['selectTrack', () => player.selectTrack(0)],
      ['deselectTrack', () => player.deselectTrack(0)],
      ['addSubtitleFromUrl', () => player.addSubtitleFromUrl('/clip.srt')],
    ]) {
      await assert.rejects(call(), (e) => e.code === DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY && e.message.includes(name),
        name);
    }
    assert.deepEqual(coreCalls(id, 'tavmp_set_stream_selected'), [], 'nothing reached the core');
  });
