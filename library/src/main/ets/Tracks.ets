// The tracks of the media as the core's stream properties describe them: one description
// per audio, video or subtitle stream, read one stream at a time through the core's stream
// cursor, and the stream that plays of each type. Script thread only (the player's).
//
// A core without the stream properties answers the default handed in: a stream count of
// -1, which the player turns into AVERR_UNSUPPORT_CAPABILITY.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import {
  PROP_SELECTED_AUDIO,
  PROP_SELECTED_SUBTITLE,
  PROP_SELECTED_VIDEO,
  PROP_STREAM_BITRATE,
  PROP_STREAM_CHANNELS,
  PROP_STREAM_CODEC,
  PROP_STREAM_COUNT,
  PROP_STREAM_CURSOR,
  PROP_STREAM_FRAME_RATE,
  PROP_STREAM_HEIGHT,
  PROP_STREAM_LANGUAGE,
  PROP_STREAM_SAMPLE_RATE,
  PROP_STREAM_TYPE,
  PROP_STREAM_WIDTH,
} from './CoreProps';
import { MediaType } from './PlayerTypes';

/** One track, with the platform's description keys, as far as the core knows them. */
export interface MediaDescription {
  /** The stream index: what selectTrack and deselectTrack take. */
  track_index: number;
  track_type: MediaType;
  /** 'video/avc', 'audio/mp4a-latm', ...; '' for a codec the table below does not name. */
  codec_mime: string;
  width?: number;
  height?: number;
  /** Frames per second. */
  frame_rate?: number;
  sample_rate?: number;
  channel_count?: number;
  language?: string;
  /** Bits per second. */
  bitrate?: number;
}

/** The stream that plays, by MediaType (audio, video, subtitle). */
const PROP_SELECTED: string[] = [PROP_SELECTED_AUDIO, PROP_SELECTED_VIDEO, PROP_SELECTED_SUBTITLE];
/** The cursor's own value: the selected streams, as the codec-info calls answer without it. */
const CURSOR_SELECTED = '-1';

interface MimeRow {
  codec: string;
  mime: string;
}

// FFmpeg's codec names (the codec text's first word) and the platform's MIME types.
const MIMES: MimeRow[] = [
  { codec: 'h264', mime: 'video/avc' },
  { codec: 'hevc', mime: 'video/hevc' },
  { codec: 'mpeg4', mime: 'video/mp4v-es' },
  { codec: 'mpeg2video', mime: 'video/mpeg2' },
  { codec: 'vp8', mime: 'video/x-vnd.on2.vp8' },
  { codec: 'vp9', mime: 'video/x-vnd.on2.vp9' },
  { codec: 'av1', mime: 'video/av01' },
  { codec: 'aac', mime: 'audio/mp4a-latm' },
  { codec: 'mp3', mime: 'audio/mpeg' },
  { codec: 'opus', mime: 'audio/opus' },
  { codec: 'vorbis', mime: 'audio/vorbis' },
  { codec: 'flac', mime: 'audio/flac' },
  { codec: 'pcm_s16le', mime: 'audio/raw' },
  { codec: 'mov_text', mime: 'text/x-subrip' },
  { codec: 'subrip', mime: 'text/x-subrip' },
  { codec: 'webvtt', mime: 'text/vtt' },
  { codec: 'ass', mime: 'text/x-ssa' },
  { codec: 'ssa', mime: 'text/x-ssa' },
];

function mimeOf(codecText: string): string {
  const name = codecText.split(',')[0].trim();
  for (let row of MIMES) {
    if (row.codec === name) {
      return row.mime;
    }
  }
  return '';
}

function readLong(ctx: DaxPlayerContext, id: string, fallback: number): number {
  return Number(ctx._getPropertyLong(id, String(fallback)));
}

// Up to 8 ASCII bytes, the first in the lowest byte of the value.
function languageOf(text: string): string {
  let value = BigInt(text);
  let out = '';
  while (value > BigInt(0)) {
    out += String.fromCharCode(Number(value % BigInt(256)));
    value = value / BigInt(256);
  }
  return out;
}

/** Whether `type` is the MediaType of a track (audio, video, subtitle). */
export function isTrackType(type: number): boolean {
  return type === MediaType.MEDIA_TYPE_AUD || type === MediaType.MEDIA_TYPE_VID || type === MediaType.MEDIA_TYPE_SUBTITLE;
}

/** The number of streams, or -1 where the core cannot tell. */
export function streamCount(ctx: DaxPlayerContext): number {
  return readLong(ctx, PROP_STREAM_COUNT, -1);
}

/** The MediaType of stream `index`, or -1 for a stream of another kind. */
export function streamType(ctx: DaxPlayerContext, index: number): number {
  ctx._setPropertyLong(PROP_STREAM_CURSOR, String(index));
  const type = readLong(ctx, PROP_STREAM_TYPE, -1);
  ctx._setPropertyLong(PROP_STREAM_CURSOR, CURSOR_SELECTED);
  return type;
}

/** The index of the stream of `type` that plays, -1 for none. */
export function selectedStream(ctx: DaxPlayerContext, type: MediaType): number {
  return readLong(ctx, PROP_SELECTED[type], -1);
}

function positive(ctx: DaxPlayerContext, id: string): number | undefined {
  const value = readLong(ctx, id, 0);
  return value > 0 ? value : undefined;
}

function describeStream(ctx: DaxPlayerContext, index: number, type: MediaType): MediaDescription {
  // A subtitle's codec comes as its name packed like the language.
  const codec = type === MediaType.MEDIA_TYPE_VID ? ctx._getVideoCodecInfo() :
    type === MediaType.MEDIA_TYPE_AUD ? ctx._getAudioCodecInfo() : languageOf(ctx._getPropertyLong(PROP_STREAM_CODEC, '0'));
  const frames = positive(ctx, PROP_STREAM_FRAME_RATE);
  const language = languageOf(ctx._getPropertyLong(PROP_STREAM_LANGUAGE, '0'));
  const description: MediaDescription = {
    track_index: index,
    track_type: type,
    codec_mime: codec === undefined ? '' : mimeOf(codec),
    width: positive(ctx, PROP_STREAM_WIDTH),
    height: positive(ctx, PROP_STREAM_HEIGHT),
    frame_rate: frames === undefined ? undefined : frames / 1000,
    sample_rate: positive(ctx, PROP_STREAM_SAMPLE_RATE),
    channel_count: positive(ctx, PROP_STREAM_CHANNELS),
    language: language === '' ? undefined : language,
    bitrate: positive(ctx, PROP_STREAM_BITRATE),
  };
  return description;
}

/**
 * One description per audio, video and subtitle stream, in stream order; null where the
 * core cannot tell its streams. The cursor is back at the selected streams afterwards.
 */
export function readTracks(ctx: DaxPlayerContext): MediaDescription[] | null {
  const count = streamCount(ctx);
  if (count < 0) {
    return null;
  }
  const tracks: MediaDescription[] = [];
  for (let index = 0; index < count; index++) {
    ctx._setPropertyLong(PROP_STREAM_CURSOR, String(index));
    const type = readLong(ctx, PROP_STREAM_TYPE, -1);
    if (isTrackType(type)) {
      tracks.push(describeStream(ctx, index, type as MediaType));
    }
  }
  ctx._setPropertyLong(PROP_STREAM_CURSOR, CURSOR_SELECTED);
  return tracks;
}
