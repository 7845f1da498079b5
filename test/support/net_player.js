'use strict';
// One player on the FFmpeg engine through the module, for the tests and benches that play
// over the network: it sets core options, starts once prepared, and records every event
// with the monotonic time it came at, the position then and any text it carries (an
// error carries none). Runs on the script's own thread; read what the audio output
// rendered (`rendered()`) before `release()`.

const host = require('../../platform/host');
const { sleep, eventually } = require('./until.js');
const server = require('./media_server');

const {
  MEDIA_PREPARED, MEDIA_PLAYBACK_COMPLETE, MEDIA_BUFFERING_UPDATE, MEDIA_SEEK_COMPLETE, MEDIA_ERROR,
  MEDIA_INFO, MEDIA_INFO_BUFFERING_START, MEDIA_INFO_BUFFERING_END, PROP_AUDIO_OUTPUT, PROP_CACHED_MS,
  MEDIA_SET_VIDEO_SIZE,
} = require('./codes');

// `options`: core options (category 4) by name; `format`: FFmpeg's input options (category
// 1); `props`: integer properties by id, set before prepare.
function open(url, options = {}, format = {}, props = {}) {
  const xc = host.createXComponent({ id: `net${Math.random()}`, width: 64, height: 48 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const p = { events: [], completed: false, error: null };
  const kind = (what, arg1) => {
    if (what === MEDIA_INFO && arg1 === MEDIA_INFO_BUFFERING_START) return 'start';
    if (what === MEDIA_INFO && arg1 === MEDIA_INFO_BUFFERING_END) return 'end';
    if (what === MEDIA_BUFFERING_UPDATE) return 'progress';
    if (what === MEDIA_PLAYBACK_COMPLETE) return 'completed';
    if (what === MEDIA_ERROR) return 'error';
    if (what === MEDIA_PREPARED) return 'prepared';
    if (what === MEDIA_SEEK_COMPLETE) return 'seek';
    if (what === MEDIA_SET_VIDEO_SIZE) return 'size';
    return null;
  };
  ctx._setMessageListener((what, arg1, arg2, text) => {
    const k = kind(what, arg1);
    if (k === null) return;
    p.events.push({ kind: k, arg1, arg2, text, ns: host.av.nowNs(), pos: Number(ctx._getCurrentPosition()) });
    if (k === 'prepared') ctx._start();
    if (k === 'completed') p.completed = true;
    if (k === 'error') {
      p.error = arg2;
      p.errorText = text;
    }
  });
  ctx._native_setup();
  ctx._setOption('4', 'engine', 'ffmpeg');
  for (const [name, value] of Object.entries(options)) ctx._setOption('4', name, String(value));
  for (const [name, value] of Object.entries(format)) ctx._setOption('1', name, String(value));
  for (const [id, value] of Object.entries(props)) ctx._setPropertyLong(id, String(value));
  ctx._setDataSource(url);
  ctx._prepareAsync();
  p.ctx = ctx;
  // The window's latest picture: its count, when it was posted (nowNs clock) and its size.
  p.frame = () => xc.readFrame();
  p.of = (k) => p.events.filter((e) => e.kind === k);
  p.cachedMs = () => Number(ctx._getPropertyLong(PROP_CACHED_MS, '-1'));
  p.position = () => Number(ctx._getCurrentPosition());
  // Resolves once playing completed or failed, or after `ms`.
  p.settled = async (ms = 60000) => {
    const end = Date.now() + ms;
    while (!p.completed && p.error === null && Date.now() < end) await sleep(5);
    return p.completed || p.error !== null;
  };
  // What the audio output was handed and rendered: its counters, and the frames that
  // carried data (the silence it rendered for want of data left out).
  p.rendered = () => {
    const id = Number(ctx._getPropertyLong(PROP_AUDIO_OUTPUT, '0'));
    if (id <= 0) return null;
    const info = host.av.audioInfo(id);
    const periods = host.av.audioPeriods(id, 0, 1 << 20);
    const pcm = host.av.audioRead(id, 0, info.captured);
    const frameBytes = pcm.frames > 0 ? pcm.data.length / pcm.frames : 0;
    const data = periods.map((period) => {
      const from = (period.frame - pcm.first) * frameBytes;
      return pcm.data.subarray(from, from + (period.frames - period.silent) * frameBytes);
    });
    return { info, periods, data: Buffer.concat(data) };
  };
  p.release = () => {
    ctx._release();
    xc.destroy();
  };
  return p;
}

// The engine's own account of the failures it posted (the url that failed, GnuTLS's words),
// which it writes into FFmpeg's log: from the first call on, FFmpeg's log goes to the
// platform log, captured (process-wide and for good, as _nativeOpenlog does); the engine's
// lines there so far.
let logging = false;
function engineLog() {
  if (!logging) {
    host.log.setMode('capture');
    const xc = host.createXComponent({ id: 'net-log', width: 8, height: 8 });
    xc.load()._nativeOpenlog();
    xc.destroy();
    logging = true;
  }
  return host.log.texts().filter((t) => t.startsWith('[FFmpeg] [daxplayer @ '));
}

// A server of the files under `root` (with its `defaults`) and a player of its `file` (with
// `options`, `format` and `props` as open takes them), both let go once test `t` ends;
// `ready` once prepared, or failed.
async function served(t, root, file, { options = {}, defaults = {}, format = {}, props = {} } = {}) {
  const srv = await server.start(root, defaults);
  t.after(() => srv.stop());
  const p = open(srv.url(file), options, format, props);
  t.after(() => p.release());
  const ready = await eventually(() => p.of('prepared').length > 0 || p.error !== null);
  return { srv, p, ready };
}

module.exports = { open, served, sleep, engineLog };
