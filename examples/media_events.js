// @ts-check
'use strict';
// The media event codes of the module (ohos/davarozod_ohos_def.h) as tables, and the
// words a script prints for an event.

/** @type {Readonly<Record<string, number>>} */
const media_event_type = Object.freeze({
  MEDIA_NOP: 0,
  MEDIA_PREPARED: 1,
  MEDIA_PLAYBACK_COMPLETE: 2,
  MEDIA_BUFFERING_UPDATE: 3,
  MEDIA_SEEK_COMPLETE: 4,
  MEDIA_SET_VIDEO_SIZE: 5,
  MEDIA_GET_IMG_STATE: 6,
  MEDIA_TIMED_TEXT: 99,
  MEDIA_ERROR: 100,
  MEDIA_INFO: 200,
  MEDIA_SET_VIDEO_SAR: 10001,
});

/** @type {Readonly<Record<string, number>>} */
const media_error_type = Object.freeze({
  MEDIA_ERROR_UNKNOWN: 1,
  MEDIA_ERROR_SERVER_DIED: 100,
  MEDIA_ERROR_NOT_VALID_FOR_PROGRESSIVE_PLAYBACK: 200,
  MEDIA_ERROR_IO: -1004,
  MEDIA_ERROR_MALFORMED: -1007,
  MEDIA_ERROR_UNSUPPORTED: -1010,
  MEDIA_ERROR_TIMED_OUT: -110,
  MEDIA_ERROR_TAV_PLAYER: -10000,
});

/** @type {Readonly<Record<string, number>>} */
const media_info_type = Object.freeze({
  MEDIA_INFO_UNKNOWN: 1,
  MEDIA_INFO_STARTED_AS_NEXT: 2,
  MEDIA_INFO_VIDEO_RENDERING_START: 3,
  MEDIA_INFO_VIDEO_TRACK_LAGGING: 700,
  MEDIA_INFO_BUFFERING_START: 701,
  MEDIA_INFO_BUFFERING_END: 702,
  MEDIA_INFO_NETWORK_BANDWIDTH: 703,
  MEDIA_INFO_BAD_INTERLEAVING: 800,
  MEDIA_INFO_NOT_SEEKABLE: 801,
  MEDIA_INFO_METADATA_UPDATE: 802,
  MEDIA_INFO_TIMED_TEXT_ERROR: 900,
  MEDIA_INFO_VIDEO_ROTATION_CHANGED: 10001,
  MEDIA_INFO_AUDIO_RENDERING_START: 10002,
  MEDIA_INFO_AUDIO_DECODED_START: 10003,
  MEDIA_INFO_VIDEO_DECODED_START: 10004,
  MEDIA_INFO_OPEN_INPUT: 10005,
  MEDIA_INFO_FIND_STREAM_INFO: 10006,
  MEDIA_INFO_COMPONENT_OPEN: 10007,
  MEDIA_INFO_VIDEO_SEEK_RENDERING_START: 10008,
  MEDIA_INFO_AUDIO_SEEK_RENDERING_START: 10009,
  MEDIA_INFO_MEDIA_ACCURATE_SEEK_COMPLETE: 10100,
});

/**
 * @param {Readonly<Record<string, number>>} table
 * @param {number} value
 * @returns {string} the name of the value, or its number in brackets when unknown
 */
function nameOf(table, value) {
  for (const [name, v] of Object.entries(table)) if (v === value) return name;
  return `(${value})`;
}

/**
 * One event as a line: its name, then arg1 (by name for MEDIA_INFO and MEDIA_ERROR),
 * arg2 and the text when there is one.
 * @param {number} what
 * @param {number} arg1
 * @param {number} arg2
 * @param {string} [text]
 */
function describeEvent(what, arg1, arg2, text) {
  const name = nameOf(media_event_type, what);
  let first = String(arg1);
  if (what === media_event_type.MEDIA_INFO) first = nameOf(media_info_type, arg1);
  if (what === media_event_type.MEDIA_ERROR) first = nameOf(media_error_type, arg1);
  let line = `${name} ${first} ${arg2}`;
  if (text !== undefined) line += ` ${JSON.stringify(text)}`;
  return line;
}

module.exports = { media_event_type, media_error_type, media_info_type, nameOf, describeEvent };
