/*
 * Declarations of libdaxplayer_napi.so for application scripts.
 *
 * The module defines its methods on the object the engine hands the script for
 * an XComponent whose native library is this module (the XComponent's onLoad
 * context). Every argument is read as text: pass numbers and flags as strings.
 * A number passed where a string is declared reads as the empty text, i.e. 0,
 * which is why the parameters are typed `string`.
 */

/**
 * A media event, delivered on the script thread.
 * `what` is a `media_event_type`; `arg1` is a `media_info_type` for
 * `MEDIA_INFO` and a `media_error_type` for `MEDIA_ERROR`. `obj` is passed
 * only for events that carry text (timed text, image state); it may be empty.
 * Called with no `this`; the return value is ignored.
 */
export type DaxPlayerMessageListener = (
  what: number,
  arg1: number,
  arg2: number,
  obj?: string,
) => void;

/** The methods of an attached XComponent's context. One player per XComponent id. */
export interface DaxPlayerContext {
  /** Sets the media url. Texts are cut at 2047 bytes. */
  _setDataSource(url: string): void;
  /** Passes a player option to the core unchanged. `category` is a decimal integer. */
  _setOption(category: string, key: string, value: string): void;
  /** As `_setOption`, with `value` a decimal integer in the 32-bit range. */
  _setOptionLong(category: string, key: string, value: string): void;
  _prepareAsync(): void;
  _start(): void;
  _stop(): void;
  _pause(): void;
  _reset(): void;
  /** Shuts the player down; the message stream ends afterwards. */
  _release(): void;
  /** Seeks to `msec` milliseconds (decimal, 32-bit range). */
  _seekTo(msec: string): void;
  _isPlaying(): boolean;
  /**
   * Registers the one process-wide listener; it replaces any earlier one, on
   * this XComponent or another, and receives the events of every player.
   */
  _setMessageListener(listener: DaxPlayerMessageListener): void;
  /** Duration in milliseconds. */
  _getDuration(): number;
  /** Position in milliseconds. */
  _getCurrentPosition(): number;
  /** `id` is the property number; `value` a decimal float. */
  _setPropertyFloat(id: string, value: string): void;
  /**
   * `value` is the default the core answers with when it has no such property.
   * The result is the float as fixed-point text with six fraction digits ("1.500000").
   */
  _getPropertyFloat(id: string, value: string): string;
  /** `value` is a decimal 64-bit integer. */
  _setPropertyLong(id: string, value: string): void;
  /** `value` is the default; the result is the 64-bit integer as decimal text. */
  _getPropertyLong(id: string, value: string): string;
  _getAudioSessionId(): number;
  /** `leftVolume` and `rightVolume` are decimal floats. */
  _setVolume(leftVolume: string, rightVolume: string): void;
  _setLoopCount(loop_count: string): void;
  _getLoopCount(): number;
  /** undefined when the core has no codec text. */
  _getVideoCodecInfo(): string | undefined;
  /** undefined when the core has no codec text. */
  _getAudioCodecInfo(): string | undefined;
  /** `stream` is the stream index; `select` is "true" to select, anything else deselects. */
  _setStreamSelected(stream: string, select: string): void;
  /** The stream metadata as "key:K,value:V;" entries, '%' and ';' in V written "%25" and "%3B"; empty without a player. */
  _getMediaMeta(): string;
  /** Sends FFmpeg's log to the platform log from now on. */
  _nativeOpenlog(): void;
  /** Creates the player core on the XComponent's native window; call once the surface exists. */
  _native_setup(): void;
}

/** The `what` of a media event. */
export const enum media_event_type {
  MEDIA_NOP = 0,
  MEDIA_PREPARED = 1,
  MEDIA_PLAYBACK_COMPLETE = 2,
  MEDIA_BUFFERING_UPDATE = 3,
  MEDIA_SEEK_COMPLETE = 4,
  MEDIA_SET_VIDEO_SIZE = 5,
  MEDIA_GET_IMG_STATE = 6,
  MEDIA_TIMED_TEXT = 99,
  MEDIA_ERROR = 100,
  MEDIA_INFO = 200,
  MEDIA_SET_VIDEO_SAR = 10001,
}

/** The `arg1` of a `MEDIA_ERROR` event. */
export const enum media_error_type {
  MEDIA_ERROR_UNKNOWN = 1,
  MEDIA_ERROR_SERVER_DIED = 100,
  MEDIA_ERROR_NOT_VALID_FOR_PROGRESSIVE_PLAYBACK = 200,
  MEDIA_ERROR_IO = -1004,
  MEDIA_ERROR_MALFORMED = -1007,
  MEDIA_ERROR_UNSUPPORTED = -1010,
  MEDIA_ERROR_TIMED_OUT = -110,
  MEDIA_ERROR_TAV_PLAYER = -10000,
}

/** The `arg1` of a `MEDIA_INFO` event. */
export const enum media_info_type {
  MEDIA_INFO_UNKNOWN = 1,
  MEDIA_INFO_STARTED_AS_NEXT = 2,
  MEDIA_INFO_VIDEO_RENDERING_START = 3,
  MEDIA_INFO_VIDEO_TRACK_LAGGING = 700,
  MEDIA_INFO_BUFFERING_START = 701,
  MEDIA_INFO_BUFFERING_END = 702,
  MEDIA_INFO_NETWORK_BANDWIDTH = 703,
  MEDIA_INFO_BAD_INTERLEAVING = 800,
  MEDIA_INFO_NOT_SEEKABLE = 801,
  MEDIA_INFO_METADATA_UPDATE = 802,
  MEDIA_INFO_TIMED_TEXT_ERROR = 900,
  MEDIA_INFO_VIDEO_ROTATION_CHANGED = 10001,
  MEDIA_INFO_AUDIO_RENDERING_START = 10002,
  MEDIA_INFO_AUDIO_DECODED_START = 10003,
  MEDIA_INFO_VIDEO_DECODED_START = 10004,
  MEDIA_INFO_OPEN_INPUT = 10005,
  MEDIA_INFO_FIND_STREAM_INFO = 10006,
  MEDIA_INFO_COMPONENT_OPEN = 10007,
  MEDIA_INFO_VIDEO_SEEK_RENDERING_START = 10008,
  MEDIA_INFO_AUDIO_SEEK_RENDERING_START = 10009,
  MEDIA_INFO_MEDIA_ACCURATE_SEEK_COMPLETE = 10100,
}
