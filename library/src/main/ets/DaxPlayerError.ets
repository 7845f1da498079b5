// The errors a DaxPlayer rejects with and reports: the platform player's codes, a message,
// and the core's error code (FFmpeg's, or one of the core's own) with its text when the
// core gave one. Plain values made on the script thread.
import { CORE_ERRORS } from './CoreErrors';
import { FFMPEG_ERRORS, FfmpegErrorEntry } from './FfmpegErrors';
import { media_error_type } from './MediaEvents';

/** The codes of the platform's AVPlayer, for the cases where one fits. */
export enum DaxErrorCode {
  /** An argument of the wrong kind or out of range; nothing reached the player. */
  AVERR_INVALID_PARAMETER = 401,
  /** The core lacks what the call needs (for instance the stream properties of tracks). */
  AVERR_UNSUPPORT_CAPABILITY = 801,
  AVERR_NO_MEMORY = 5400101,
  /** The call is not allowed in the player's state, or another player holds the events. */
  AVERR_OPERATE_NOT_PERMIT = 5400102,
  AVERR_IO = 5400103,
  AVERR_TIMEOUT = 5400104,
  /** The core failed in a way none of the other codes describes. */
  AVERR_SERVICE_DIED = 5400105,
  AVERR_UNSUPPORT_FORMAT = 5400106,
}

export class DaxPlayerError extends Error {
  /** One of `DaxErrorCode`. */
  code: number;
  /**
   * The core's error code, when it reported one (a negative number): FFmpeg's, or one of the
   * core's own for a cause FFmpeg has no code for (a refused certificate by its problem, a
   * refused playlist, a live stream lost); else 0.
   */
  ffmpegCode: number;
  /** The text of `ffmpegCode`: FFmpeg's (av_strerror), or the core's for its own; '' without one. */
  ffmpegText: string;

  constructor(code: number, message: string, ffmpegCode: number = 0, ffmpegText: string = '') {
    super(message);
    this.name = 'DaxPlayerError';
    this.code = code;
    this.ffmpegCode = ffmpegCode;
    this.ffmpegText = ffmpegText;
  }
}

const BY_CODE: Map<number, FfmpegErrorEntry> = new Map<number, FfmpegErrorEntry>();
for (let entry of FFMPEG_ERRORS) {
  BY_CODE.set(entry.code, entry);
}
const CORE_CODES: Set<number> = new Set<number>();
for (let entry of CORE_ERRORS) {
  BY_CODE.set(entry.code, entry);
  CORE_CODES.add(entry.code);
}

// FFmpeg's names for what the platform calls an unsupported format.
const UNSUPPORTED: string[] = [
  'AVERROR_INVALIDDATA', 'AVERROR_DEMUXER_NOT_FOUND', 'AVERROR_DECODER_NOT_FOUND',
  'AVERROR_STREAM_NOT_FOUND', 'AVERROR_PROTOCOL_NOT_FOUND', 'AVERROR_PATCHWELCOME',
  'AVERROR_BSF_NOT_FOUND', 'AVERROR_FILTER_NOT_FOUND', 'AVERROR_OPTION_NOT_FOUND',
  'AVERROR_EXPERIMENTAL', 'ENOSYS', 'EOPNOTSUPP', 'EPROTONOSUPPORT', 'EAFNOSUPPORT',
  'DAXP_ERROR_PLAYLIST_NESTED', 'DAXP_ERROR_PLAYLIST_TOO_LONG',
];

/** The text of an error code the core reports: FFmpeg's, as av_strerror writes it, or the core's for its own. */
export function ffmpegErrorText(code: number): string {
  const entry: FfmpegErrorEntry | undefined = BY_CODE.get(code);
  if (entry !== undefined) {
    return entry.text;
  }
  return `Error number ${code} occurred`;
}

/** The platform code for an error code the core reports (FFmpeg's, or the core's own). */
export function codeForFfmpeg(code: number): number {
  const entry: FfmpegErrorEntry | undefined = BY_CODE.get(code);
  if (entry === undefined) {
    return DaxErrorCode.AVERR_SERVICE_DIED;
  }
  if (entry.name === 'ETIMEDOUT') {
    return DaxErrorCode.AVERR_TIMEOUT;
  }
  if (entry.name === 'ENOMEM') {
    return DaxErrorCode.AVERR_NO_MEMORY;
  }
  if (UNSUPPORTED.includes(entry.name)) {
    return DaxErrorCode.AVERR_UNSUPPORT_FORMAT;
  }
  if (entry.name === 'AVERROR_EXIT' || entry.name === 'AVERROR_BUG' || entry.name === 'AVERROR_BUG2' ||
    entry.name === 'AVERROR_UNKNOWN' || entry.name === 'AVERROR_EXTERNAL') {
    return DaxErrorCode.AVERR_SERVICE_DIED;
  }
  // The rest are the system's errors, end-of-file, HTTP failures, refused certificates and
  // lost live streams: all I/O.
  return DaxErrorCode.AVERR_IO;
}

function codeText(code: number): string {
  switch (code) {
    case DaxErrorCode.AVERR_NO_MEMORY:
      return 'out of memory';
    case DaxErrorCode.AVERR_IO:
      return 'I/O error';
    case DaxErrorCode.AVERR_TIMEOUT:
      return 'time out';
    case DaxErrorCode.AVERR_UNSUPPORT_FORMAT:
      return 'unsupported format';
    default:
      return 'player core failure';
  }
}

// `url` with the password of its user-info, and of every url nested in it, replaced by
// "***", as the module masks the urls its log lines carry (ohos/utils/text/secret_mask.c):
// "http://viewer:***@cdn.example/live.m3u8".
function maskedUrl(url: string): string {
  let out = '';
  let done = 0;
  for (let colon = url.indexOf('://'); colon >= 0; colon = url.indexOf('://', colon + 1)) {
    const start = colon + 3;
    let end = start;
    while (end < url.length && '/?#'.indexOf(url.charAt(end)) < 0) {
      end++;
    }
    const sign = end > start ? url.lastIndexOf('@', end - 1) : -1;
    const sep = sign >= start ? url.indexOf(':', start) : -1;
    if (sep >= 0 && sep < sign) {
      out += url.substring(done, sep + 1) + '***';
      done = sign;
      colon = sign;
    }
  }
  return out + url.substring(done);
}

/**
 * The error of a MEDIA_ERROR event (`arg1` a media_error_type, `arg2` the core's code when
 * `arg1` is MEDIA_ERROR_TAV_PLAYER: FFmpeg's, or one of its own), for the player of `source`,
 * the url the app set ('' for none). The event carries no text: the code names the cause
 * (an HTTP status, a refused connection, the certificate's problem, a refused playlist), and
 * the message names it with the url, its credentials masked. The part of the source that
 * failed (a segment of a playlist, say) only the core's log tells.
 */
export function mediaError(arg1: number, arg2: number, source: string): DaxPlayerError {
  if (arg1 === media_error_type.MEDIA_ERROR_TAV_PLAYER) {
    const code = codeForFfmpeg(arg2);
    const text = ffmpegErrorText(arg2);
    const origin = CORE_CODES.has(arg2) ? 'player core' : 'FFmpeg';
    const playing = source.length > 0 ? `, playing ${maskedUrl(source)}` : '';
    return new DaxPlayerError(code, `${codeText(code)}: ${text} (${origin} error ${arg2})${playing}`, arg2, text);
  }
  let code: number = DaxErrorCode.AVERR_SERVICE_DIED;
  if (arg1 === media_error_type.MEDIA_ERROR_IO) {
    code = DaxErrorCode.AVERR_IO;
  } else if (arg1 === media_error_type.MEDIA_ERROR_TIMED_OUT) {
    code = DaxErrorCode.AVERR_TIMEOUT;
  } else if (arg1 === media_error_type.MEDIA_ERROR_MALFORMED || arg1 === media_error_type.MEDIA_ERROR_UNSUPPORTED ||
    arg1 === media_error_type.MEDIA_ERROR_NOT_VALID_FOR_PROGRESSIVE_PLAYBACK) {
    code = DaxErrorCode.AVERR_UNSUPPORT_FORMAT;
  }
  return new DaxPlayerError(code, `${codeText(code)}: media error ${arg1}, ${arg2}`);
}

/** The rejection of a call the player's state does not allow. */
export function notAllowed(call: string, state: string): DaxPlayerError {
  return new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
    `operation not allowed: ${call} in state '${state}'`);
}

/** The rejection of an argument, before anything reaches the player. */
export function invalidParameter(call: string, expected: string, got: string): DaxPlayerError {
  return new DaxPlayerError(DaxErrorCode.AVERR_INVALID_PARAMETER,
    `invalid parameter: ${call} takes ${expected}, got ${got}`);
}
