'use strict';
// The 28 script methods as data, and the helpers that read what a call left in the core.
const { until } = require('../../support/until.js');
const { host } = require('../binding/fixture');

// Stands for the address of the codec text's out-pointer, which differs per call.
const PTR = '<pointer>';

// name: script name. arity: the arguments the method reads. sample: good arguments.
// empty: the player's core calls when every argument reads as empty text.
// emptyResult: the result of that call on a fresh player, where it is not idle.
// idle: the result without a player. type: the result's type with a player.
const METHODS = [
  { name: '_setDataSource', arity: 1, sample: ['http://h/a.mp4'], empty: [['tavmp_set_data_source', '']] },
  { name: '_setOption', arity: 3, sample: ['1', 'k', 'v'], empty: [['tavmp_set_option', '0,,']] },
  { name: '_setOptionLong', arity: 3, sample: ['1', 'k', '5'], empty: [['tavmp_set_option_int', '0,,0']] },
  { name: '_prepareAsync', arity: 0, empty: [['tavmp_prepare_async', '']] },
  { name: '_start', arity: 0, empty: [['tavmp_start', '']] },
  { name: '_stop', arity: 0, empty: [['tavmp_stop', '']] },
  { name: '_pause', arity: 0, empty: [['tavmp_pause', '']] },
  {
    name: '_reset',
    arity: 0,
    empty: [
      ['tavmp_ohos_set_surface', 'null'],
      ['tavmp_set_weak_thiz', 'null'],
      ['tavmp_shutdown', ''],
    ],
  },
  { name: '_release', arity: 0, empty: [['tavmp_shutdown', '']] },
  { name: '_seekTo', arity: 1, sample: ['100'], empty: [['tavmp_seek_to', '0']] },
  { name: '_isPlaying', arity: 0, empty: [['tavmp_is_playing', '']], idle: false, type: 'boolean' },
  { name: '_setMessageListener', arity: 1, sample: [() => {}], empty: [] },
  { name: '_getDuration', arity: 0, empty: [['tavmp_get_duration', '']], idle: 0, type: 'number' },
  { name: '_getCurrentPosition', arity: 0, empty: [['tavmp_get_current_position', '']], idle: 0, type: 'number' },
  { name: '_setPropertyFloat', arity: 2, sample: ['1', '0.5'], empty: [['tavmp_set_property_float', '0,0']] },
  {
    name: '_getPropertyFloat',
    arity: 2,
    sample: ['1', '0.5'],
    empty: [['tavmp_get_property_float', '0,0']],
    emptyResult: '0.000000',
    idle: '0.500000',
    type: 'string',
  },
  { name: '_setPropertyLong', arity: 2, sample: ['1', '7'], empty: [['tavmp_set_property_int64', '0,0']] },
  {
    name: '_getPropertyLong',
    arity: 2,
    sample: ['1', '7'],
    empty: [['tavmp_get_property_int64', '0,0']],
    emptyResult: '0',
    idle: '7',
    type: 'string',
  },
  {
    name: '_getAudioSessionId',
    arity: 0,
    empty: [['tavmp_ohos_get_audio_session_id', '']],
    idle: 0,
    type: 'number',
  },
  { name: '_setVolume', arity: 2, sample: ['0.5', '1'], empty: [['tavmp_ohos_set_volume', '0,0']] },
  { name: '_setLoopCount', arity: 1, sample: ['2'], empty: [['tavmp_set_loop', '0']] },
  // A fresh player of the core plays once.
  { name: '_getLoopCount', arity: 0, empty: [['tavmp_get_loop', '']], emptyResult: 1, idle: 0, type: 'number' },
  { name: '_getVideoCodecInfo', arity: 0, empty: [['tavmp_get_video_codec_info', PTR]] },
  { name: '_getAudioCodecInfo', arity: 0, empty: [['tavmp_get_audio_codec_info', PTR]] },
  { name: '_setStreamSelected', arity: 2, sample: ['1', 'true'], empty: [['tavmp_set_stream_selected', '0,false']] },
  { name: '_getMediaMeta', arity: 0, empty: [['tavmp_get_meta_l', '']], idle: '', type: 'string' },
  { name: '_nativeOpenlog', arity: 0, empty: [] },
  { name: '_native_setup', arity: 0, empty: null },
];

function method(name) {
  const m = METHODS.find((x) => x.name === name);
  if (m === undefined) throw new Error(`no method ${name}`);
  return m;
}

function sampleArgs(m) {
  return m.sample || [];
}

// What a method returns without a player, or with a fresh scripted one.
function idleResult(m) {
  return 'idle' in m ? m.idle : undefined;
}

const REF_CALLS = new Set(['tavmp_inc_ref', 'tavmp_dec_ref_p']);

function normalize(args) {
  return args.replace(/^0x[0-9a-f]+$/, PTR);
}

// Every core call since the last core reset: { player, name, args } with pointers
// normalized where the out-pointer of a query makes them vary.
function coreCalls() {
  return host()
    .core.calls()
    .map((c) => ({ player: c.player, name: c.name, args: normalize(c.args) }));
}

// One player's calls without the reference counting, as [name, args].
function callsOf(player) {
  return coreCalls()
    .filter((c) => c.player === player && !REF_CALLS.has(c.name))
    .map((c) => [c.name, c.args]);
}

// References taken minus references given back, by player.
function refBalance(calls) {
  const balance = new Map();
  for (const c of calls) {
    if (!REF_CALLS.has(c.name)) continue;
    balance.set(c.player, (balance.get(c.player) || 0) + (c.name === 'tavmp_inc_ref' ? 1 : -1));
  }
  return balance;
}

// Polls cond on the event loop until it holds or the bound passes.
// A label for an argument list that keeps megabyte strings short.
function label(name, args) {
  const show = (a) => {
    if (typeof a === 'string' && a.length > 24) return `<${a.length} units>`;
    if (typeof a === 'symbol') return a.toString();
    if (typeof a === 'bigint') return `${a}n`;
    if (typeof a === 'function') return 'function';
    try {
      return JSON.stringify(a) ?? String(a);
    } catch {
      return Object.prototype.toString.call(a);
    }
  };
  return `${name}(${args.map(show).join(', ')})`;
}

module.exports = { METHODS, PTR, method, sampleArgs, idleResult, coreCalls, callsOf, refBalance, until, label };
