// @ts-check
'use strict';
// Typed use of the module from a plain script: every method once, with the
// declarations in library/src/main/cpp/types/libdaxplayer_napi checking arguments and results.
// Run: node examples/typed_usage.js (after a build; DAX_BUILD_DIR picks it).

const host = require('../platform/host');

/** @typedef {import('../library/src/main/cpp/types/libdaxplayer_napi').DaxPlayerContext} DaxPlayerContext */
/** @typedef {import('../library/src/main/cpp/types/libdaxplayer_napi').DaxPlayerMessageListener} DaxPlayerMessageListener */

// Const enums have no runtime object in a script; local copies typed as the
// enum members keep their values tied to the declarations.
/** @type {import('../library/src/main/cpp/types/libdaxplayer_napi').media_event_type.MEDIA_PREPARED} */
const MEDIA_PREPARED = 1;
/** @type {import('../library/src/main/cpp/types/libdaxplayer_napi').media_event_type.MEDIA_ERROR} */
const MEDIA_ERROR = 100;
/** @type {import('../library/src/main/cpp/types/libdaxplayer_napi').media_event_type.MEDIA_INFO} */
const MEDIA_INFO = 200;
/** @type {import('../library/src/main/cpp/types/libdaxplayer_napi').media_info_type.MEDIA_INFO_VIDEO_RENDERING_START} */
const MEDIA_INFO_VIDEO_RENDERING_START = 3;
/** @type {import('../library/src/main/cpp/types/libdaxplayer_napi').media_error_type.MEDIA_ERROR_TAV_PLAYER} */
const MEDIA_ERROR_TAV_PLAYER = -10000;

const xc = host.createXComponent({ id: 'typed_usage', width: 16, height: 16 });
/** @type {DaxPlayerContext} */
const ctx = xc.load();
// On the device the UI creates the surface; _native_setup hands its window to the core.
xc.surfaceCreated();

/** @type {DaxPlayerMessageListener} */
const onEvent = (what, arg1, arg2, obj) => {
  switch (what) {
    case MEDIA_PREPARED:
      console.log('prepared');
      break;
    case MEDIA_INFO:
      if (arg1 === MEDIA_INFO_VIDEO_RENDERING_START) console.log('first frame');
      break;
    case MEDIA_ERROR:
      console.log(arg1 === MEDIA_ERROR_TAV_PLAYER ? `core error ${arg2}` : `error ${arg1}`);
      break;
    default:
      if (obj !== undefined) console.log(`event ${what} text ${obj.length} bytes`);
  }
};

ctx._setMessageListener(onEvent);
ctx._nativeOpenlog();
ctx._native_setup();
ctx._setOption('4', 'framedrop', '1');
ctx._setOptionLong('4', 'max-fps', '30');
ctx._setDataSource('file:///nonexistent.mp4');
ctx._setLoopCount('1');
ctx._setVolume('0.5', '1');
ctx._setPropertyFloat('10003', '1.0');
ctx._setPropertyLong('20005', '0');
ctx._setStreamSelected('0', 'true');
ctx._prepareAsync();
ctx._start();
ctx._pause();
ctx._seekTo('1500');
ctx._stop();

/** @type {boolean} */
const playing = ctx._isPlaying();
/** @type {number[]} */
const numbers = [ctx._getDuration(), ctx._getCurrentPosition(), ctx._getAudioSessionId(), ctx._getLoopCount()];
/** @type {string[]} */
const texts = [ctx._getPropertyFloat('10003', '0'), ctx._getPropertyLong('20005', '0'), ctx._getMediaMeta()];
const video = ctx._getVideoCodecInfo() ?? '(none)';
const audio = ctx._getAudioCodecInfo() ?? '(none)';
console.log({ playing, numbers, texts, video, audio });

ctx._reset();
ctx._release();
xc.destroy();
