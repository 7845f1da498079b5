// The module's metadata report parsed into a typed record. Pure functions; script thread.
//
// The report is one text of entries "key:K,value:V;" with every value escaped ('%' as
// "%25", ';' as "%3B"). It is one flat map over all streams: every stream puts its values
// under the same keys, so for each key the report holds the value of the last stream that
// had one. A clip with a video and an audio stream reports the audio stream's "codec_name"
// and "type", and the video stream's "width". The record keeps that shape rather than
// inventing a per-stream split the report does not carry.

export interface DaxMediaInfo {
  /** Every entry of the report, decoded, in the report's order. */
  entries: Map<string, string>;
  /** The core's video codec text ("h264, High, yuv420p"), or '' without video. */
  videoCodec: string;
  /** The core's audio codec text ("aac, LC, 44100 Hz, mono"), or '' without audio. */
  audioCodec: string;
  /** The entries below are the report's keys; absent when the report lacks the key. */
  type?: string;
  language?: string;
  codecName?: string;
  codecProfile?: string;
  codecLevel?: number;
  codecLongName?: string;
  codecPixelFormat?: string;
  bitrate?: number;
  codecProfileId?: number;
  width?: number;
  height?: number;
  fpsNum?: number;
  tbrNum?: number;
  tbrDen?: number;
  sarNum?: number;
  sarDen?: number;
  sampleRate?: number;
  channelLayout?: string;
}

const KEY_PREFIX = 'key:';
const VALUE_MARK = ',value:';

function decode(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch (e) {
    // A report from a module that does not escape its values yet: take the text as it is.
    return value;
  }
}

/** The report's entries, decoded, in order; a later entry of a key replaces an earlier. */
export function parseMediaMetaEntries(report: string): Map<string, string> {
  const entries: Map<string, string> = new Map<string, string>();
  for (let part of report.split(';')) {
    if (!part.startsWith(KEY_PREFIX)) {
      continue;
    }
    const mark = part.indexOf(VALUE_MARK);
    if (mark < 0) {
      continue;
    }
    entries.set(part.substring(KEY_PREFIX.length, mark), decode(part.substring(mark + VALUE_MARK.length)));
  }
  return entries;
}

function integer(entries: Map<string, string>, key: string): number | undefined {
  const text: string | undefined = entries.get(key);
  if (text === undefined || !/^-?\d+$/.test(text)) {
    return undefined;
  }
  return Number(text);
}

/** The report and the codec texts as one record. */
export function parseMediaMeta(report: string, videoCodec: string, audioCodec: string): DaxMediaInfo {
  const entries = parseMediaMetaEntries(report);
  const info: DaxMediaInfo = {
    entries: entries,
    videoCodec: videoCodec,
    audioCodec: audioCodec,
    type: entries.get('type'),
    language: entries.get('language'),
    codecName: entries.get('codec_name'),
    codecProfile: entries.get('codec_profile'),
    codecLevel: integer(entries, 'codec_level'),
    codecLongName: entries.get('codec_long_name'),
    codecPixelFormat: entries.get('codec_pixel_format'),
    bitrate: integer(entries, 'bitrate'),
    codecProfileId: integer(entries, 'codec_profile_id'),
    width: integer(entries, 'width'),
    height: integer(entries, 'height'),
    fpsNum: integer(entries, 'fps_num'),
    tbrNum: integer(entries, 'tbr_num'),
    tbrDen: integer(entries, 'tbr_den'),
    sarNum: integer(entries, 'sar_num'),
    sarDen: integer(entries, 'sar_den'),
    sampleRate: integer(entries, 'sample_rate'),
    channelLayout: entries.get('channel_layout'),
  };
  return info;
}
