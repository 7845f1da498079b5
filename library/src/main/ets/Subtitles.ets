// Subtitles in the package: the platform's SubtitleInfo, the core's timed-text messages
// read into it (their text is stated in the core's daxplayer_msg.h), and the external
// subtitle files an app adds, kept so that each new core of the player (every prepare
// makes one) is handed them again.
//
// Script thread only (the player's): the core's messages reach it there.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { PROP_TIMED_TEXT } from './CoreProps';
import { DaxPlayerError, codeForFfmpeg, ffmpegErrorText } from './DaxPlayerError';

/** What shows, as the platform's subtitleUpdate gives it. Times in milliseconds. */
export interface SubtitleInfo {
  /** The text; '' ends what showed. */
  text?: string;
  /** Where in the media the text starts showing. */
  startTime?: number;
  /** How long it shows; left out where the cue did not say (it shows until the next update). */
  duration?: number;
}

/** The core option that adds an external subtitle file. */
const OPTION_CATEGORY_PLAYER = '4';
const OPTION_SUBTITLE_URL = 'subtitle_url';

/** Whether the core behind `ctx` shows subtitle tracks. */
export function showsSubtitles(ctx: DaxPlayerContext): boolean {
  return ctx._getPropertyLong(PROP_TIMED_TEXT, '0') === '1';
}

/** One timed-text message of the core: its first word, its numbers and its text. */
interface TimedText {
  kind: string;
  numbers: number[];
  text: string;
}

function readTimedText(message: string): TimedText {
  const lineEnd = message.indexOf('\n');
  const head = lineEnd < 0 ? message : message.substring(0, lineEnd);
  const words = head.split(' ');
  const numbers: number[] = [];
  for (let i = 1; i < words.length; i++) {
    numbers.push(Number(words[i]));
  }
  return { kind: words[0], numbers: numbers, text: lineEnd < 0 ? '' : message.substring(lineEnd + 1) };
}

/** The SubtitleInfo of a cue message, or null for a message that is no cue. */
export function cueOf(message: string): SubtitleInfo | null {
  const read = readTimedText(message);
  if (read.kind !== 'cue' || read.numbers.length < 3) {
    return null;
  }
  const duration = read.numbers[2];
  const info: SubtitleInfo = { text: read.text, startTime: read.numbers[1] };
  if (duration >= 0) {
    info.duration = duration;
  }
  return info;
}

interface Waiting {
  serial: number;
  source: string;
  resolve: () => void;
  reject: (error: DaxPlayerError) => void;
}

/** The error of a subtitle file the core could not take, naming the file. */
function fileError(source: string, code: number): DaxPlayerError {
  const text = ffmpegErrorText(code);
  return new DaxPlayerError(codeForFfmpeg(code), `subtitle file ${source} not taken: ${text} (FFmpeg error ${code})`,
    code, text);
}

/**
 * The external files of one player: each is handed to every core the player makes, in
 * the order added; the promise of one added to a running core settles with the core's
 * answer, and a file the core refused is not handed on again.
 */
export class SubtitleFiles {
  // The core's url of each file, and the name the app gave it, in the order added.
  private urls: string[] = [];
  private sources: string[] = [];
  // The files handed to the current core, whose answers count from 1; the adds waiting.
  private sent: number = 0;
  private sentIndex: number[] = [];
  private waiting: Waiting[] = [];
  private ctx: DaxPlayerContext | null = null;

  /**
   * Adds a file: handed to the current core and settled by its answer, or, without one
   * yet, kept for the next and settled at once.
   */
  add(url: string, source: string): Promise<void> {
    this.urls.push(url);
    this.sources.push(source);
    const ctx = this.ctx;
    if (ctx === null) {
      return Promise.resolve();
    }
    return new Promise<void>((resolve: () => void, reject: (error: DaxPlayerError) => void) => {
      const serial = this.send(ctx, this.urls.length - 1);
      this.waiting.push({ serial: serial, source: source, resolve: resolve, reject: reject });
    });
  }

  /** A new core: every file kept goes to it. */
  attach(ctx: DaxPlayerContext): void {
    this.ctx = ctx;
    this.sent = 0;
    this.sentIndex = [];
    for (let i = 0; i < this.urls.length; i++) {
      this.send(ctx, i);
    }
  }

  /** The core is gone: the adds waiting for it reject with `error`. */
  detach(error: DaxPlayerError): void {
    this.ctx = null;
    const waiting = this.waiting;
    this.waiting = [];
    waiting.forEach((w: Waiting) => w.reject(error));
  }

  /** Forgets every file (the player's source is gone). */
  clear(): void {
    this.urls = [];
    this.sources = [];
  }

  /**
   * Takes the core's answer in a timed-text message; the error of a refused file that no
   * add waits for (one added before prepare), for the player to report; else null.
   */
  answer(message: string): DaxPlayerError | null {
    const read = readTimedText(message);
    if ((read.kind !== 'added' && read.kind !== 'failed') || read.numbers.length < 2) {
      return null;
    }
    const serial = read.numbers[0];
    const index = serial >= 1 && serial <= this.sentIndex.length ? this.sentIndex[serial - 1] : -1;
    const source = index >= 0 ? this.sources[index] : 'unknown';
    const error = read.kind === 'failed' ? fileError(source, read.numbers[1]) : null;
    if (error !== null && index >= 0) {
      this.urls[index] = '';  // not handed on to a later core
    }
    const at = this.waiting.findIndex((w: Waiting) => w.serial === serial);
    if (at < 0) {
      return error;
    }
    const w = this.waiting[at];
    this.waiting.splice(at, 1);
    if (error === null) {
      w.resolve();
    } else {
      w.reject(error);
    }
    return null;
  }

  private send(ctx: DaxPlayerContext, index: number): number {
    if (this.urls[index] === '') {
      return -1;
    }
    this.sent++;
    this.sentIndex.push(index);
    ctx._setOption(OPTION_CATEGORY_PLAYER, OPTION_SUBTITLE_URL, this.urls[index]);
    return this.sent;
  }
}
