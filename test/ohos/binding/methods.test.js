'use strict';
// Each script method: script call -> the core call with converted arguments -> the result.
const test = require('node:test');
const assert = require('node:assert');
const { host, resetCore, logTexts, attach, attachWithPlayer, playerCalls, closeAll } = require('./fixture');
const { PROP_SPEED, PROP_VIDEO_FRAMES_DRAWN, PROP_AUDIO_FRAMES_RENDERED } = require('../../support/codes');

test.after(closeAll);

const TWO_POW_33 = '8589934592';
const INT32_MAX = '2147483647';

// core: the player's calls in order, [name, args]; null when not looked at.
// prime(core, player, ctx): scripted answers, made before the call under test.
// INT32_MAX: the 32-bit reading saturates, so 2^33 cannot pass through it.
const cases = [
  { m: '_setDataSource', args: ['http://h/a.mp4'], core: [['tavmp_set_data_source', 'http://h/a.mp4']] },
  { m: '_setDataSource', args: ['u'.repeat(3000)], core: [['tavmp_set_data_source', 'u'.repeat(2047)]] },
  { m: '_setDataSource', args: [], core: [['tavmp_set_data_source', '']] },
  { m: '_setOption', args: ['1', 'probesize', '4096'], core: [['tavmp_set_option', '1,probesize,4096']] },
  { m: '_setOption', args: [], core: [['tavmp_set_option', '0,,']] },
  { m: '_setOption', args: ['4', 'k', 'v', 'extra'], core: [['tavmp_set_option', '4,k,v']] },
  { m: '_setOptionLong', args: ['4', 'start-on-prepared', '-25'], core: [['tavmp_set_option_int', '4,start-on-prepared,-25']] },
  { m: '_setOptionLong', args: ['1', 'k', TWO_POW_33], core: [['tavmp_set_option_int', `1,k,${INT32_MAX}`]] },
  { m: '_prepareAsync', args: [], core: [['tavmp_prepare_async', '']] },
  { m: '_start', args: ['ignored', '1'], core: [['tavmp_start', '']] },
  { m: '_stop', args: [], core: [['tavmp_stop', '']] },
  { m: '_pause', args: [], core: [['tavmp_pause', '']] },
  {
    m: '_reset',
    args: [],
    core: [
      ['tavmp_ohos_set_surface', 'null'],
      ['tavmp_set_weak_thiz', 'null'],
      ['tavmp_shutdown', ''],
    ],
  },
  { m: '_release', args: [], core: [['tavmp_shutdown', '']] },
  { m: '_seekTo', args: ['1500'], core: [['tavmp_seek_to', '1500']] },
  { m: '_seekTo', args: [1500], core: [['tavmp_seek_to', '0']] },
  { m: '_seekTo', args: [' -20ms'], core: [['tavmp_seek_to', '-20']] },
  { m: '_seekTo', args: [TWO_POW_33], core: [['tavmp_seek_to', INT32_MAX]] },
  { m: '_isPlaying', args: [], prime: (c, p) => c.setPlaying(p, true), core: [['tavmp_is_playing', '']], result: true },
  { m: '_isPlaying', args: [], prime: (c, p) => c.setPlaying(p, false), result: false },
  { m: '_getDuration', args: [], prime: (c, p) => c.setDuration(p, 90000), core: [['tavmp_get_duration', '']], result: 90000 },
  { m: '_getCurrentPosition', args: [], prime: (c, p) => c.setPosition(p, 1234), result: 1234 },
  { m: '_setPropertyFloat', args: ['3', '0.5'], core: [['tavmp_set_property_float', '3,0.5']] },
  { m: '_setPropertyFloat', args: ['3', 'abc'], core: [['tavmp_set_property_float', '3,0']] },
  {
    m: '_getPropertyFloat',
    args: [PROP_SPEED, '0'],
    prime: (c, p) => c.setPropertyFloat(p, Number(PROP_SPEED), 1.5),
    core: [['tavmp_get_property_float', `${PROP_SPEED},0`]],
    result: '1.500000',
  },
  { m: '_getPropertyFloat', args: ['9', '-2.25'], result: '-2.250000' },
  { m: '_getPropertyFloat', args: [], result: '0.000000' },
  { m: '_setPropertyLong', args: [PROP_VIDEO_FRAMES_DRAWN, TWO_POW_33], core: [['tavmp_set_property_int64', `${PROP_VIDEO_FRAMES_DRAWN},${TWO_POW_33}`]] },
  {
    m: '_getPropertyLong',
    args: [PROP_AUDIO_FRAMES_RENDERED, '0'],
    prime: (c, p) => c.setPropertyInt64(p, Number(PROP_AUDIO_FRAMES_RENDERED), -12),
    core: [['tavmp_get_property_int64', `${PROP_AUDIO_FRAMES_RENDERED},0`]],
    result: '-12',
  },
  { m: '_getPropertyLong', args: ['8', '-' + TWO_POW_33], result: '-' + TWO_POW_33 },
  { m: '_getAudioSessionId', args: [], prime: (c, p) => c.setAudioSessionId(p, 77), result: 77 },
  { m: '_setVolume', args: ['0.5', '1'], core: [['tavmp_ohos_set_volume', '0.5,1']] },
  { m: '_setLoopCount', args: ['3', '9'], core: [['tavmp_set_loop', '3']] },
  {
    m: '_getLoopCount',
    args: [],
    prime: (c, p, ctx) => ctx._setLoopCount('5'),
    core: [['tavmp_set_loop', '5'], ['tavmp_get_loop', '']],
    result: 5,
  },
  {
    m: '_getVideoCodecInfo',
    args: [],
    prime: (c, p) => c.setCodecInfo(p, 'h264, main', 'aac, lc'),
    result: 'h264, main',
  },
  { m: '_getVideoCodecInfo', args: [], prime: (c, p) => c.setCodecInfo(p, null, null), result: undefined },
  { m: '_getAudioCodecInfo', args: [], prime: (c, p) => c.setCodecInfo(p, 'h264', 'aac, lc'), result: 'aac, lc' },
  { m: '_getAudioCodecInfo', args: [], prime: (c, p) => c.setCodecInfo(p, null, null), result: undefined },
  { m: '_setStreamSelected', args: ['2', 'True'], core: [['tavmp_set_stream_selected', '2,false']] },
  { m: '_setStreamSelected', args: ['2', 'true'], core: [['tavmp_set_stream_selected', '2,true']] },
  {
    m: '_getMediaMeta',
    args: [],
    prime: (c, p) =>
      c.setMeta(p, 'type=video;codec_name=h264;width=1920;height=1080|type=audio;codec_name=aac;sample_rate=44100'),
    result:
      'key:codec_name,value:aac;key:type,value:audio;key:width,value:1920;key:height,value:1080;' +
      'key:sample_rate,value:44100;',
  },
  { m: '_getMediaMeta', args: [], prime: (c, p) => c.setMeta(p, ''), result: '' },
];

test('script methods reach the core', async (t) => {
  for (const c of cases) {
    const label = `${c.m}(${c.args.map((a) => (typeof a === 'string' && a.length > 40 ? `<${a.length} bytes>` : JSON.stringify(a))).join(', ')})`;
    await t.test(label, () => {
      const { ctx, player } = attachWithPlayer();
      resetCore();
      if (c.prime) c.prime(host().core, player, ctx);
      const result = ctx[c.m](...c.args);
      assert.strictEqual(result, c.result);
      const calls = playerCalls(player);
      if (c.core) assert.deepStrictEqual(calls, c.core);
    });
  }
});

test('methods before _native_setup make no core call', async (t) => {
  const answers = [
    ['_getDuration', [], 0],
    ['_isPlaying', [], false],
    ['_getPropertyLong', ['1', '7'], '7'],
    ['_getPropertyFloat', ['1', '0.5'], '0.500000'],
    ['_getVideoCodecInfo', [], undefined],
    ['_getMediaMeta', [], ''],
    ['_start', [], undefined],
  ];
  const { ctx } = attach();
  for (const [m, args, want] of answers) {
    await t.test(m, () => {
      resetCore();
      assert.strictEqual(ctx[m](...args), want);
      assert.deepStrictEqual(host().core.calls(), []);
    });
  }
});

test('_getMediaMeta logs one line per entry with its bucket', () => {
  const { ctx, player } = attachWithPlayer();
  host().core.setMeta(player, 'type=video;codec_name=h264;width=1920;height=1080|type=audio;codec_name=aac;sample_rate=r');
  host().log.clear();
  ctx._getMediaMeta();
  const lines = logTexts().filter((s) => s.startsWith('napi-->getMediaMeta {'));
  assert.deepStrictEqual(lines, [
    'napi-->getMediaMeta { key: codec_name, value: aac, hashcode: 0 }\n',
    'napi-->getMediaMeta { key: type, value: audio, hashcode: 2 }\n',
    'napi-->getMediaMeta { key: width, value: 1920, hashcode: 2 }\n',
    'napi-->getMediaMeta { key: height, value: 1080, hashcode: 3 }\n',
    'napi-->getMediaMeta { key: sample_rate, value: r, hashcode: 5 }\n',
  ]);
});

test('_nativeOpenlog logs and returns undefined without a player', () => {
  const { ctx } = attach();
  host().log.clear();
  assert.strictEqual(ctx._nativeOpenlog(), undefined);
  assert.strictEqual(logTexts()[0], 'napi-->nativeOpenlog');
});
