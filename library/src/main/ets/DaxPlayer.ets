// DaxPlayer: the application's player over one XComponent's native methods. It owns the
// state machine (one table of which call is allowed in which state), converts numbers to
// and from the methods' texts, turns media events into promise settlements and typed
// callbacks (through its Listeners, which call them after the call that caused them), and
// drives the timeUpdate timer.
//
// Script thread only: the module delivers every event there, and the timers run there.
// The module has one event listener for the whole process and events do not say which
// player sent them, so one DaxPlayer at a time holds the events (the active player, from
// prepare() until stop, reset, release or a media error). The place is claimed through
// the core's process-wide claim property, so that players of other script threads (copies
// of this package of their own) are refused too; where the core lacks the property, a
// guard of this copy of the package alone keeps the rule. Each native set-up registers a
// fresh listener tagged with its session, so events still queued for an earlier session
// reach that session's listener and are dropped there.
import { AsyncCallback } from '@ohos.base';
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { answer } from './AsyncCallbacks';
import { DaxErrorCode, DaxPlayerError, invalidParameter, mediaError, notAllowed } from './DaxPlayerError';
import { EventArg, EventCallback, Listeners } from './Listeners';
import { media_event_type, media_info_type } from './MediaEvents';
import { DaxMediaInfo, parseMediaMeta } from './MediaInfo';
import {
  BufferingInfoType, MediaType, PlaybackSpeed, SeekMode, StateChangeReason, speedMultiplier,
} from './PlayerTypes';
import { MediaDescription, readTracks, selectedStream, streamCount, streamType } from './Tracks';
import { askBitrate, currentBitrate, readBitrates, variantFor } from './Bitrates';
import { SubtitleFiles, SubtitleInfo, cueOf, showsSubtitles } from './Subtitles';
import { PROP_ACTIVE_CLAIM, PROP_PLAYS_COMPLETED, PROP_ROTATION, PROP_SEEK_MODE, PROP_SPEED } from './CoreProps';

export type DaxPlayerState = 'idle' | 'initialized' | 'prepared' | 'playing' | 'paused' | 'completed' |
  'stopped' | 'released' | 'error';

/** How often timeUpdate fires while playing, in milliseconds (and once on every seek). */
export const TIME_UPDATE_INTERVAL_MS = 100;

/** A clip inside an open file: `length` bytes from byte `offset` of descriptor `fd`. */
export interface AVFileDescriptor {
  fd: number;
  /** From byte 0 when left out. */
  offset?: number;
  /** To the end of the file when left out (then `offset` must be left out too). */
  length?: number;
}

const NO_FILE_DESCRIPTOR: AVFileDescriptor = { fd: -1 };

/** The turns the core reports, in clockwise degrees. */
const ROTATIONS: number[] = [0, 90, 180, 270];
/** The largest position a seek can pass: the method reads its argument as 32-bit. */
const MAX_SEEK_MS = 2147483647;
/** How often and how long a track selection is watched for the core's confirmation. */
const TRACK_POLL_MS = 20;
const TRACK_POLL_LIMIT = 250;

export type StateChangeCallback = (state: DaxPlayerState, reason: StateChangeReason, previous: DaxPlayerState) => void;
export type TimeUpdateCallback = (time: number) => void;
export type DurationUpdateCallback = (duration: number) => void;
export type SeekDoneCallback = (time: number) => void;
export type SpeedDoneCallback = (speed: PlaybackSpeed) => void;
export type VolumeChangeCallback = (volume: number) => void;
export type VideoSizeChangeCallback = (width: number, height: number) => void;
export type BufferingUpdateCallback = (infoType: BufferingInfoType, value: number) => void;
export type StartRenderFrameCallback = () => void;
export type EndOfStreamCallback = () => void;
export type TrackChangeCallback = (index: number, isSelect: boolean) => void;
/** The variants' bitrates (bits per second, rising), once prepared, for a source that has several. */
export type AvailableBitratesCallback = (bitrates: number[]) => void;
/** The bitrate of the variant that plays, once a setBitrate() has landed. */
export type BitrateDoneCallback = (bitrate: number) => void;
export type ErrorCallback = (error: DaxPlayerError) => void;
/** What shows of the subtitle track, at each change: a cue's text, or '' where it ends. */
export type SubtitleUpdateCallback = (info: SubtitleInfo) => void;
/** Every media event of the player as the module delivered it, for logs and diagnostics. */
export type MediaEventCallback = (what: number, arg1: number, arg2: number, text?: string) => void;

type AnyCallback = StateChangeCallback | TimeUpdateCallback | SpeedDoneCallback | VideoSizeChangeCallback |
  BufferingUpdateCallback | StartRenderFrameCallback | TrackChangeCallback | ErrorCallback | MediaEventCallback |
  AvailableBitratesCallback | BitrateDoneCallback | SubtitleUpdateCallback;

const MEDIA_STATES: DaxPlayerState[] = ['prepared', 'playing', 'paused', 'completed'];
const ALIVE_STATES: DaxPlayerState[] = ['idle', 'initialized', 'prepared', 'playing', 'paused', 'completed',
  'stopped', 'error'];

interface StateRule {
  call: string;
  allowedIn: DaxPlayerState[];
}

// Which call is allowed in which state (the README's table). Any other call in any other
// state is refused with AVERR_OPERATE_NOT_PERMIT and changes nothing.
const STATE_RULES: StateRule[] = [
  { call: 'setting url', allowedIn: ['idle'] },
  { call: 'setting fdSrc', allowedIn: ['idle'] },
  { call: 'prepare()', allowedIn: ['initialized', 'stopped'] },
  { call: 'play()', allowedIn: ['prepared', 'paused', 'completed'] },
  { call: 'pause()', allowedIn: ['playing'] },
  { call: 'seek()', allowedIn: MEDIA_STATES },
  { call: 'stop()', allowedIn: MEDIA_STATES },
  { call: 'reset()', allowedIn: ALIVE_STATES },
  { call: 'release()', allowedIn: ALIVE_STATES },
  { call: 'setSpeed()', allowedIn: MEDIA_STATES },
  { call: 'setVolume()', allowedIn: MEDIA_STATES },
  { call: 'getMediaInfo()', allowedIn: MEDIA_STATES },
  { call: 'getTrackDescription()', allowedIn: MEDIA_STATES },
  { call: 'selectTrack()', allowedIn: MEDIA_STATES },
  { call: 'deselectTrack()', allowedIn: MEDIA_STATES },
  { call: 'getCurrentTrack()', allowedIn: MEDIA_STATES },
  { call: 'setBitrate()', allowedIn: MEDIA_STATES },
  { call: 'addSubtitleFromUrl()', allowedIn: ['initialized', 'prepared', 'playing', 'paused', 'completed', 'stopped'] },
  { call: 'addSubtitleFromFd()', allowedIn: ['initialized', 'prepared', 'playing', 'paused', 'completed', 'stopped'] },
  { call: 'setting loop', allowedIn: ALIVE_STATES },
  { call: 'setting speed', allowedIn: ALIVE_STATES },
  { call: 'setting volume', allowedIn: ALIVE_STATES },
  { call: 'on()', allowedIn: ALIVE_STATES },
];

/** The refusal of `call` in `state`, or null where the table allows it. */
function refusal(call: string, state: DaxPlayerState): DaxPlayerError | null {
  for (let rule of STATE_RULES) {
    if (rule.call === call) {
      return rule.allowedIn.includes(state) ? null : notAllowed(call, state);
    }
  }
  return notAllowed(call, state);
}

interface Settle {
  resolve: (value: number) => void;
  reject: (error: DaxPlayerError) => void;
}

// One seek sent or waiting; `settles` also holds those of the seeks it replaced.
interface SeekRequest {
  ms: number;
  mode: SeekMode;
  settles: Settle[];
}

// A track selection waiting for the core to confirm it.
interface TrackWatch {
  index: number;
  type: MediaType;
  select: boolean;
  polls: number;
}

/** What claiming the one-player place answered. */
enum Claim {
  CLAIMED,
  REFUSED,
  /** The core lacks the claim property: this copy of the package guards alone. */
  UNKNOWN,
}

// The player of this copy of the package that holds the module's events, and the
// contexts that have a player.
let activePlayer: DaxPlayer | null = null;
const drivenContexts: DaxPlayerContext[] = [];

const ONE_PLAYER_RULE = 'only one player at a time may be past \'initialized\', as the module has one event ' +
  'listener for all players (stop, reset or release the other first)';

function describe(value: number): string {
  return typeof value === 'string' ? `"${value}"` : `${typeof value} ${String(value)}`;
}

function rejected<T>(error: DaxPlayerError): Promise<T> {
  return new Promise<T>((resolve: (value: T) => void, reject: (error: DaxPlayerError) => void) => {
    reject(error);
  });
}

function isCount(value: number, max: number): boolean {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= max;
}

function noSubtitles(call: string): DaxPlayerError {
  return new DaxPlayerError(DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY,
    `unsupported capability: ${call} needs a core that shows subtitle tracks, which this core does not`);
}

function unsupported(call: string): DaxPlayerError {
  return new DaxPlayerError(DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY,
    `unsupported capability: ${call} needs the core's stream properties, which this core does not have`);
}

export class DaxPlayer {
  private readonly ctx: DaxPlayerContext;
  private readonly listeners: Listeners = new Listeners();
  private currentState: DaxPlayerState = 'idle';
  private source: string = '';
  // fd -1 until a file descriptor is the source.
  private fileDescriptor: AVFileDescriptor = NO_FILE_DESCRIPTOR;
  private looping: boolean = false;
  private pace: number = 1;
  private level: number = 1;
  private durationMs: number = -1;
  private videoWidth: number = 0;
  private videoHeight: number = 0;
  private videoRotation: number = 0;
  // Counts native set-ups and tear-downs; a listener serves only the session it was made for.
  private session: number = 0;
  private setUp: boolean = false;
  private claimed: boolean = false;
  private pendingPrepare: Settle | null = null;
  private seekInFlight: SeekRequest | null = null;
  private seekWaiting: SeekRequest | null = null;
  private seekModeInForce: SeekMode = SeekMode.SEEK_CLOSEST;
  // Where a finished seek landed, until its picture is in the window (seekDone); -1 for none.
  private seekDoneAt: number = -1;
  // The seek in flight has its picture in the window already: a core that reports a seek
  // done only once its picture shows sends the picture's event first.
  private seekPictureShown: boolean = false;
  private passesSeen: number = 0;
  private trackWatches: TrackWatch[] = [];
  private trackTimer: number = 0;
  private trackTimerRunning: boolean = false;
  // The bitrate a setBitrate() waits for the core to play (its variant), -1 for none, and
  // the looks at it so far.
  private bitrateWatch: number = -1;
  private bitratePolls: number = 0;
  private timer: number = 0;
  private timerRunning: boolean = false;
  private readonly subtitleFiles: SubtitleFiles = new SubtitleFiles();

  /**
   * A player on the XComponent whose onLoad handed over `ctx`. One DaxPlayer per
   * XComponent until it is released: a second one throws (AVERR_OPERATE_NOT_PERMIT).
   */
  constructor(ctx: DaxPlayerContext) {
    if (ctx === null || ctx === undefined || typeof ctx._native_setup !== 'function') {
      throw new DaxPlayerError(DaxErrorCode.AVERR_INVALID_PARAMETER,
        'invalid parameter: DaxPlayer takes the onLoad context of an XComponent whose library is daxplayer_napi');
    }
    if (drivenContexts.includes(ctx)) {
      throw new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
        'operation not allowed: this XComponent already has a DaxPlayer; release it first');
    }
    drivenContexts.push(ctx);
    this.ctx = ctx;
  }

  get state(): DaxPlayerState {
    return this.currentState;
  }

  /** The media url or path. Setting it is allowed in 'idle' only, and moves to 'initialized'. */
  get url(): string {
    return this.source;
  }

  set url(url: string) {
    if (typeof url !== 'string' || url.length === 0) {
      throw invalidParameter('url', 'a non-empty text', typeof url === 'string' ? 'an empty text' : typeof url);
    }
    // The module's conversion ends a text at its first NUL: "a.bin\0.mp4" would open a.bin.
    const nul = url.indexOf('\0');
    if (nul >= 0) {
      throw invalidParameter('url', 'a text without a NUL character', `a NUL at index ${nul}`);
    }
    this.check('setting url');
    this.source = url;
    this.changeState('initialized');
  }

  /**
   * A clip inside an open file (as a bundled resource gives it): `length` bytes from
   * `offset` of `fd`, which stays the app's to close after release. Setting it is
   * allowed in 'idle' only, and moves to 'initialized'. Reads { fd: -1 } until set.
   */
  get fdSrc(): AVFileDescriptor {
    return this.fileDescriptor;
  }

  set fdSrc(src: AVFileDescriptor) {
    if (src === null || typeof src !== 'object') {
      throw invalidParameter('fdSrc', 'an AVFileDescriptor { fd, offset?, length? }', typeof src);
    }
    const offset: number | undefined = src.offset;
    const length: number | undefined = src.length;
    if (!isCount(src.fd, MAX_SEEK_MS) || (offset !== undefined && !isCount(offset, Number.MAX_SAFE_INTEGER)) ||
      (length !== undefined && !isCount(length, Number.MAX_SAFE_INTEGER))) {
      throw invalidParameter('fdSrc', 'integers from 0 for fd, offset and length',
        `{ fd: ${src.fd}, offset: ${offset}, length: ${length} }`);
    }
    if (offset !== undefined && length === undefined) {
      throw invalidParameter('fdSrc', 'a length with an offset (the core reads a part of a file by both)',
        `offset ${offset} alone`);
    }
    this.check('setting fdSrc');
    const part = length === undefined ? '' : `?offset=${offset ?? 0}&length=${length}`;
    this.fileDescriptor = { fd: src.fd, offset: offset, length: length };
    this.source = `fd://${src.fd}${part}`;
    this.changeState('initialized');
  }

  /** Plays again from the start at the end, for as long as it is set. */
  get loop(): boolean {
    return this.looping;
  }

  set loop(loop: boolean) {
    if (typeof loop !== 'boolean') {
      throw invalidParameter('loop', 'a boolean', typeof loop);
    }
    this.check('setting loop');
    this.looping = loop;
    if (this.setUp) {
      this.ctx._setLoopCount(loop ? '0' : '1');
    }
  }

  /**
   * The pace: 1 is real time, 2 twice as fast, any positive multiplier; 0 plays as fast as
   * the core can (the stand-in core off the device offers it). Fires nothing: setSpeed()
   * is the platform's call, with speedDone.
   */
  get speed(): number {
    return this.pace;
  }

  set speed(speed: number) {
    // The core takes a 32-bit float: a speed beyond its range would arrive as infinity,
    // and one too small for it as 0, which means as fast as possible.
    if (typeof speed !== 'number' || !Number.isFinite(Math.fround(speed)) || speed < 0 ||
      (speed !== 0 && Math.fround(speed) === 0)) {
      throw invalidParameter('speed', 'a finite number from 0 up (a 32-bit float; 0 itself means unpaced)',
        describe(speed));
    }
    this.check('setting speed');
    this.applyPace(speed);
  }

  /** The platform's speed call: fires speedDone(speed) once it is set, if it changed the pace. */
  setSpeed(speed: PlaybackSpeed): void {
    const multiplier = speedMultiplier(speed);
    if (multiplier < 0) {
      throw invalidParameter('setSpeed()', 'a PlaybackSpeed', describe(speed));
    }
    this.check('setSpeed()');
    if (multiplier === this.pace) {
      return;
    }
    this.applyPace(multiplier);
    this.raise('speedDone', [speed]);
  }

  /** The volume of both channels, from 0 to 1; fires nothing (setVolume() does). */
  get volume(): number {
    return this.level;
  }

  set volume(volume: number) {
    this.checkVolume('volume', volume);
    this.check('setting volume');
    this.applyVolume(volume);
  }

  /** The platform's volume call: fires volumeChange(volume) once it is set. */
  setVolume(volume: number): void {
    this.checkVolume('setVolume()', volume);
    this.check('setVolume()');
    this.applyVolume(volume);
    this.raise('volumeChange', [volume]);
  }

  /** The position in milliseconds; 0 when nothing is loaded. */
  get currentTime(): number {
    return this.hasMedia() ? this.ctx._getCurrentPosition() : 0;
  }

  /**
   * The duration in milliseconds from prepare on, kept through stop; -1 when unknown, as for
   * a live stream (a live HLS playlist, an endless stream), on which seek() is refused.
   * durationUpdate tells a duration learnt while playing (an estimate the media outlasted).
   */
  get duration(): number {
    return this.durationMs;
  }

  /** The video's size as the core last reported it; 0 before. */
  get width(): number {
    return this.videoWidth;
  }

  get height(): number {
    return this.videoHeight;
  }

  /**
   * Clockwise degrees the video is shown turned (0, 90, 180, 270), as its display matrix
   * says: the core draws it turned, and `width`, `height` and videoSizeChange give the
   * turned size. 0 until known (the core's rotation event, or prepared).
   */
  get rotation(): number {
    return this.videoRotation;
  }

  /**
   * Opens the media: from 'initialized' or 'stopped', resolves with the duration once the
   * core reports it prepared. Only one DaxPlayer at a time may be prepared or beyond.
   */
  prepare(): Promise<number>;
  /** AVPlayer's callback form: `callback(error, the duration)` as the promise would settle. */
  prepare(callback: AsyncCallback<number>): void;
  prepare(callback?: AsyncCallback<number>): Promise<number> | undefined {
    return answer<number>('prepare()', callback, () => this.prepareAsPromise());
  }

  private prepareAsPromise(): Promise<number> {
    const refused = refusal('prepare()', this.currentState);
    if (refused !== null) {
      return rejected<number>(refused);
    }
    if (this.pendingPrepare !== null) {
      return rejected<number>(notAllowed('prepare() while one is in progress', this.currentState));
    }
    if (activePlayer !== null && activePlayer !== this) {
      return rejected<number>(new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
        `operation not allowed: prepare() while another DaxPlayer is '${activePlayer.state}'; ${ONE_PLAYER_RULE}`));
    }
    this.session++;
    this.ctx._native_setup();
    const claim = this.claimPlace();
    if (claim === Claim.REFUSED) {
      // Before the listener: the player that holds the place keeps its events. The core
      // just made for this player is shut down, as it will not be used.
      this.ctx._release();
      return rejected<number>(new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
        `operation not allowed: prepare() while a DaxPlayer of this process (of this or another thread) holds ` +
          `the events; ${ONE_PLAYER_RULE}`));
    }
    this.claimed = claim === Claim.CLAIMED;
    activePlayer = this;
    return new Promise<number>((resolve: (value: number) => void, reject: (error: DaxPlayerError) => void) => {
      this.pendingPrepare = { resolve: resolve, reject: reject };
      this.listen();
      this.ctx._setDataSource(this.source);
      this.ctx._prepareAsync();
    });
  }

  /** Starts or resumes: from 'prepared', 'paused' or 'completed' (which plays from the start). */
  play(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  play(callback: AsyncCallback<void>): void;
  play(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('play()', callback, () => this.playAsPromise());
  }

  private playAsPromise(): Promise<void> {
    const refused = refusal('play()', this.currentState);
    if (refused !== null) {
      return rejected<void>(refused);
    }
    this.ctx._start();
    this.changeState('playing');
    this.startTimer();
    return Promise.resolve();
  }

  pause(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  pause(callback: AsyncCallback<void>): void;
  pause(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('pause()', callback, () => this.pauseAsPromise());
  }

  private pauseAsPromise(): Promise<void> {
    const refused = refusal('pause()', this.currentState);
    if (refused !== null) {
      return rejected<void>(refused);
    }
    this.ctx._pause();
    this.stopTimer();
    this.changeState('paused');
    this.emitTime(this.currentTime);
    return Promise.resolve();
  }

  /**
   * Moves to `timeMs` (milliseconds from 0, rounded; past the end means the end) in
   * 'prepared', 'playing', 'paused' or 'completed' (which becomes 'paused'), landing as
   * `mode` says (exactly at the target without one). Resolves with the position reached
   * once the core reports the seek done; seekDone follows once that position's picture is
   * in the window (for a clip without video, once its sound resumes). One seek is sent at a time:
   * a seek called while one is under way waits, and replaces any seek already waiting,
   * whose promise then resolves with the position the replacing seek reached. On a live
   * source (duration -1) it is refused (AVERR_OPERATE_NOT_PERMIT) and playing goes on.
   */
  seek(timeMs: number, mode?: SeekMode): Promise<number> {
    const ms = typeof timeMs === 'number' ? Math.round(timeMs) : NaN;
    if (!isCount(ms, MAX_SEEK_MS)) {
      return rejected<number>(invalidParameter('seek()', `milliseconds from 0 to ${MAX_SEEK_MS}`, describe(timeMs)));
    }
    const landing: SeekMode = mode === undefined ? SeekMode.SEEK_CLOSEST : mode;
    if (landing !== SeekMode.SEEK_NEXT_SYNC && landing !== SeekMode.SEEK_PREV_SYNC &&
      landing !== SeekMode.SEEK_CLOSEST) {
      return rejected<number>(invalidParameter('seek()', 'a SeekMode', describe(landing)));
    }
    const refused = refusal('seek()', this.currentState);
    if (refused !== null) {
      return rejected<number>(refused);
    }
    if (this.durationMs < 0) {
      // A live source (duration -1) has no place to go to: the core is not asked, and
      // playing goes on untouched.
      return rejected<number>(new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
        'operation not allowed: seek() on a live source, which has no duration to seek in'));
    }
    return new Promise<number>((resolve: (value: number) => void, reject: (error: DaxPlayerError) => void) => {
      const request: SeekRequest = { ms: ms, mode: landing, settles: [{ resolve: resolve, reject: reject }] };
      if (this.seekInFlight === null) {
        this.sendSeek(request);
        return;
      }
      const replaced = this.seekWaiting;
      if (replaced !== null) {
        request.settles = replaced.settles.concat(request.settles);
      }
      this.seekWaiting = request;
    });
  }

  /** Stops and lets go of the media (a later prepare() opens it again); keeps the duration. */
  stop(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  stop(callback: AsyncCallback<void>): void;
  stop(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('stop()', callback, () => this.stopAsPromise());
  }

  private stopAsPromise(): Promise<void> {
    const refused = refusal('stop()', this.currentState);
    if (refused !== null) {
      return rejected<void>(refused);
    }
    this.ctx._stop();
    this.tearDown('stop()');
    this.changeState('stopped');
    return Promise.resolve();
  }

  /** Back to 'idle' from any state but 'released': the source, duration and size are forgotten. */
  reset(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  reset(callback: AsyncCallback<void>): void;
  reset(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('reset()', callback, () => this.resetAsPromise());
  }

  private resetAsPromise(): Promise<void> {
    const refused = refusal('reset()', this.currentState);
    if (refused !== null) {
      return rejected<void>(refused);
    }
    this.tearDown('reset()');
    this.subtitleFiles.clear();
    this.source = '';
    this.fileDescriptor = NO_FILE_DESCRIPTOR;
    this.durationMs = -1;
    this.videoWidth = 0;
    this.videoHeight = 0;
    this.videoRotation = 0;
    this.changeState('idle');
    return Promise.resolve();
  }

  /** Ends the player for good; every later call rejects. */
  release(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  release(callback: AsyncCallback<void>): void;
  release(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('release()', callback, () => this.releaseAsPromise());
  }

  private releaseAsPromise(): Promise<void> {
    const refused = refusal('release()', this.currentState);
    if (refused !== null) {
      return rejected<void>(refused);
    }
    const hadPlayer = this.session > 0;
    this.stopTimer();
    this.endSession('release()');
    if (hadPlayer) {
      this.ctx._release();
    }
    const index = drivenContexts.indexOf(this.ctx);
    if (index >= 0) {
      drivenContexts.splice(index, 1);
    }
    this.changeState('released');
    this.listeners.close();
    return Promise.resolve();
  }

  /** The metadata report and the codec texts, in 'prepared', 'playing', 'paused' or 'completed'. */
  getMediaInfo(): Promise<DaxMediaInfo> {
    const refused = refusal('getMediaInfo()', this.currentState);
    if (refused !== null) {
      return rejected<DaxMediaInfo>(refused);
    }
    const info = parseMediaMeta(this.ctx._getMediaMeta(), this.ctx._getVideoCodecInfo() ?? '',
      this.ctx._getAudioCodecInfo() ?? '');
    return Promise.resolve(info);
  }

  /** One description per audio, video and subtitle track, in stream order. */
  getTrackDescription(): Promise<MediaDescription[]>;
  /** AVPlayer's callback form: `callback(error, the descriptions)` as the promise would settle. */
  getTrackDescription(callback: AsyncCallback<MediaDescription[]>): void;
  getTrackDescription(callback?: AsyncCallback<MediaDescription[]>): Promise<MediaDescription[]> | undefined {
    return answer<MediaDescription[]>('getTrackDescription()', callback, () => this.getTrackDescriptionAsPromise());
  }

  private getTrackDescriptionAsPromise(): Promise<MediaDescription[]> {
    const refused = refusal('getTrackDescription()', this.currentState);
    if (refused !== null) {
      return rejected<MediaDescription[]>(refused);
    }
    const tracks = readTracks(this.ctx);
    return tracks === null ? rejected<MediaDescription[]>(unsupported('getTrackDescription()')) :
      Promise.resolve(tracks);
  }

  /** The index of the track of `type` that plays; -1 for none. */
  getCurrentTrack(type: MediaType): Promise<number> {
    if (type !== MediaType.MEDIA_TYPE_AUD && type !== MediaType.MEDIA_TYPE_VID &&
      type !== MediaType.MEDIA_TYPE_SUBTITLE) {
      return rejected<number>(invalidParameter('getCurrentTrack()', 'a MediaType', describe(type)));
    }
    const refused = refusal('getCurrentTrack()', this.currentState);
    if (refused !== null) {
      return rejected<number>(refused);
    }
    if (streamCount(this.ctx) < 0) {
      return rejected<number>(unsupported('getCurrentTrack()'));
    }
    return Promise.resolve(selectedStream(this.ctx, type));
  }

  /**
   * Plays track `index` instead of the other of its type; trackChange once the core has
   * switched. The last call for a type wins, also one made before the core switched.
   */
  selectTrack(index: number): Promise<void> {
    return this.switchTrack('selectTrack()', index, true);
  }

  /** Stops playing track `index`; trackChange once the core has let it go. */
  deselectTrack(index: number): Promise<void> {
    return this.switchTrack('deselectTrack()', index, false);
  }

  /**
   * Plays the variant of `bitrate` (bits per second, one of availableBitrates; another
   * plays the highest below it, or the lowest) from the next segment on, or lets the core
   * choose by the measured throughput for 0; bitrateDone(bitrate playing) once the core
   * has switched. AVERR_UNSUPPORT_CAPABILITY where the core or the source has no variants.
   */
  setBitrate(bitrate: number): void {
    if (!isCount(bitrate, Number.MAX_SAFE_INTEGER)) {
      throw invalidParameter('setBitrate()', 'bits per second, an integer from 0', describe(bitrate));
    }
    this.check('setBitrate()');
    const bitrates = readBitrates(this.ctx);
    if (bitrates === null || bitrates.length === 0) {
      throw new DaxPlayerError(DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY, bitrates === null ?
        'unsupported capability: setBitrate() needs the core\'s variant properties, which this core does not have' :
        'unsupported capability: setBitrate() needs a source of several bitrates (an HLS master playlist)');
    }
    askBitrate(this.ctx, bitrate);
    // The core's own choice is whichever it plays.
    this.bitrateWatch = bitrate === 0 ? currentBitrate(this.ctx) : variantFor(bitrates, bitrate);
    this.bitratePolls = 0;
    if (!this.bitrateLanded()) {
      this.startTrackTimer();
    }
  }

  /**
   * Adds an external subtitle file (SubRip, WebVTT) by path, file: or http(s) url, as the
   * next subtitle track, which then shows. Before prepare the file is kept for it (and a
   * file the core then refuses is reported by 'error', the state unchanged); later the
   * promise settles once the core has read the file, rejecting with the error that names it.
   */
  addSubtitleFromUrl(url: string): Promise<void> {
    if (typeof url !== 'string' || url.length === 0 || url.indexOf('\0') >= 0) {
      return rejected<void>(invalidParameter('addSubtitleFromUrl()', 'a non-empty text without a NUL character',
        typeof url === 'string' ? `"${url}"` : typeof url));
    }
    return this.addSubtitle('addSubtitleFromUrl()', url, url);
  }

  /** As addSubtitleFromUrl, from `length` bytes at `offset` of the open file `fd` (which stays the app's). */
  addSubtitleFromFd(fd: number, offset?: number, length?: number): Promise<void> {
    if (!isCount(fd, MAX_SEEK_MS) || (offset !== undefined && !isCount(offset, Number.MAX_SAFE_INTEGER)) ||
      (length !== undefined && !isCount(length, Number.MAX_SAFE_INTEGER))) {
      return rejected<void>(invalidParameter('addSubtitleFromFd()', 'integers from 0 for fd, offset and length',
        `fd ${describe(fd)}, offset ${offset}, length ${length}`));
    }
    const keys: string[] = [];
    if (offset !== undefined) {
      keys.push(`offset=${offset}`);
    }
    if (length !== undefined) {
      keys.push(`length=${length}`);
    }
    const url = `fd://${fd}${keys.length > 0 ? '?' + keys.join('&') : ''}`;
    return this.addSubtitle('addSubtitleFromFd()', url, url);
  }

  on(type: 'stateChange', callback: StateChangeCallback): void;
  on(type: 'timeUpdate', callback: TimeUpdateCallback): void;
  on(type: 'durationUpdate', callback: DurationUpdateCallback): void;
  on(type: 'seekDone', callback: SeekDoneCallback): void;
  on(type: 'speedDone', callback: SpeedDoneCallback): void;
  on(type: 'volumeChange', callback: VolumeChangeCallback): void;
  on(type: 'videoSizeChange', callback: VideoSizeChangeCallback): void;
  on(type: 'bufferingUpdate', callback: BufferingUpdateCallback): void;
  on(type: 'startRenderFrame', callback: StartRenderFrameCallback): void;
  on(type: 'endOfStream', callback: EndOfStreamCallback): void;
  on(type: 'trackChange', callback: TrackChangeCallback): void;
  on(type: 'availableBitrates', callback: AvailableBitratesCallback): void;
  on(type: 'bitrateDone', callback: BitrateDoneCallback): void;
  on(type: 'error', callback: ErrorCallback): void;
  on(type: 'mediaEvent', callback: MediaEventCallback): void;
  on(type: 'subtitleUpdate', callback: SubtitleUpdateCallback): void;
  on(type: string, callback: AnyCallback): void {
    if (typeof callback !== 'function') {
      throw invalidParameter(`on('${type}')`, 'a function', typeof callback);
    }
    if (!this.listeners.knows(type)) {
      throw invalidParameter('on()', 'an event type the player reports', `'${type}'`);
    }
    const refused = refusal('on()', this.currentState);
    if (refused !== null) {
      throw notAllowed(`on('${type}')`, this.currentState);
    }
    this.listeners.add(type, callback as EventCallback);
  }

  /** Removes `callback` from `type`, or every callback of `type` without one. */
  off(type: 'stateChange', callback?: StateChangeCallback): void;
  off(type: 'timeUpdate', callback?: TimeUpdateCallback): void;
  off(type: 'durationUpdate', callback?: DurationUpdateCallback): void;
  off(type: 'seekDone', callback?: SeekDoneCallback): void;
  off(type: 'speedDone', callback?: SpeedDoneCallback): void;
  off(type: 'volumeChange', callback?: VolumeChangeCallback): void;
  off(type: 'videoSizeChange', callback?: VideoSizeChangeCallback): void;
  off(type: 'bufferingUpdate', callback?: BufferingUpdateCallback): void;
  off(type: 'startRenderFrame', callback?: StartRenderFrameCallback): void;
  off(type: 'endOfStream', callback?: EndOfStreamCallback): void;
  off(type: 'trackChange', callback?: TrackChangeCallback): void;
  off(type: 'availableBitrates', callback?: AvailableBitratesCallback): void;
  off(type: 'bitrateDone', callback?: BitrateDoneCallback): void;
  off(type: 'error', callback?: ErrorCallback): void;
  off(type: 'mediaEvent', callback?: MediaEventCallback): void;
  off(type: 'subtitleUpdate', callback?: SubtitleUpdateCallback): void;
  off(type: string, callback?: AnyCallback): void {
    if (!this.listeners.knows(type)) {
      throw invalidParameter('off()', 'an event type the player reports', `'${type}'`);
    }
    this.listeners.remove(type, callback === undefined ? undefined : callback as EventCallback);
  }

  // --- internals ---

  private hasMedia(): boolean {
    return MEDIA_STATES.includes(this.currentState);
  }

  private check(call: string): void {
    const refused = refusal(call, this.currentState);
    if (refused !== null) {
      throw refused;
    }
  }

  private raise(type: string, args: EventArg[]): void {
    this.listeners.emit(type, args);
  }

  private checkVolume(call: string, volume: number): void {
    if (typeof volume !== 'number' || !Number.isFinite(volume) || volume < 0 || volume > 1) {
      throw invalidParameter(call, 'a number from 0 to 1', describe(volume));
    }
  }

  private applyPace(speed: number): void {
    this.pace = speed;
    if (this.setUp) {
      this.ctx._setPropertyFloat(PROP_SPEED, String(speed));
    }
  }

  private applyVolume(volume: number): void {
    this.level = volume;
    if (this.setUp) {
      this.ctx._setVolume(String(volume), String(volume));
    }
  }

  // Claims the process-wide place of the player whose events the listener carries.
  private claimPlace(): Claim {
    this.ctx._setPropertyLong(PROP_ACTIVE_CLAIM, '1');
    const answer = this.ctx._getPropertyLong(PROP_ACTIVE_CLAIM, '-1');
    return answer === '1' ? Claim.CLAIMED : answer === '0' ? Claim.REFUSED : Claim.UNKNOWN;
  }

  // The listener that serves only this session, and the settings the new core needs.
  private listen(): void {
    const session = this.session;
    this.ctx._setMessageListener((what: number, arg1: number, arg2: number, text?: string): void => {
      if (session !== this.session) {
        return;
      }
      this.raise('mediaEvent', [what, arg1, arg2, text]);
      if (what === media_event_type.MEDIA_TIMED_TEXT) {
        this.onTimedText(text ?? '');
      }
      this.onEvent(what, arg1, arg2, text);
    });
    this.setUp = true;
    this.subtitleFiles.attach(this.ctx);
    this.seekModeInForce = SeekMode.SEEK_CLOSEST;
    this.passesSeen = 0;
    this.ctx._setLoopCount(this.looping ? '0' : '1');
    this.ctx._setPropertyFloat(PROP_SPEED, String(this.pace));
    this.ctx._setVolume(String(this.level), String(this.level));
  }

  // Ends the session: events still queued for it are dropped, pending calls rejected, and
  // the one-player place given up.
  private endSession(call: string): void {
    this.session++;
    this.setUp = false;
    this.trackWatches = [];
    this.bitrateWatch = -1;
    this.seekDoneAt = -1;
    this.seekPictureShown = false;
    this.stopTrackTimer();
    const error = new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
      `operation not allowed: interrupted by ${call}`);
    this.rejectPending(error);
    this.subtitleFiles.detach(error);
    this.givePlaceUp();
  }

  private givePlaceUp(): void {
    if (this.claimed) {
      this.claimed = false;
      this.ctx._setPropertyLong(PROP_ACTIVE_CLAIM, '0');
    }
    if (activePlayer === this) {
      activePlayer = null;
    }
  }

  // Shuts the core player down so that it sends nothing more; the next prepare makes a new one.
  private tearDown(call: string): void {
    const hadPlayer = this.setUp;
    this.stopTimer();
    this.endSession(call);
    if (hadPlayer) {
      this.ctx._reset();
    }
  }

  private rejectPending(error: DaxPlayerError): void {
    const prepare = this.pendingPrepare;
    const seeks: SeekRequest[] = [];
    if (this.seekInFlight !== null) {
      seeks.push(this.seekInFlight);
    }
    if (this.seekWaiting !== null) {
      seeks.push(this.seekWaiting);
    }
    this.pendingPrepare = null;
    this.seekInFlight = null;
    this.seekWaiting = null;
    if (prepare !== null) {
      prepare.reject(error);
    }
    seeks.forEach((s: SeekRequest) => s.settles.forEach((settle: Settle) => settle.reject(error)));
  }

  private changeState(state: DaxPlayerState): void {
    const previous = this.currentState;
    if (previous === state) {
      return;
    }
    this.currentState = state;
    this.raise('stateChange', [state, StateChangeReason.USER, previous]);
  }

  private startTimer(): void {
    if (this.timerRunning) {
      return;
    }
    this.timerRunning = true;
    this.timer = setInterval(() => {
      this.countPasses();
      this.followDuration();
      this.emitTime(this.currentTime);
    }, TIME_UPDATE_INTERVAL_MS);
  }

  private stopTimer(): void {
    if (!this.timerRunning) {
      return;
    }
    this.timerRunning = false;
    clearInterval(this.timer);
  }

  // A duration the core learns while playing (an estimate that the media outlasted, known
  // at its end) is told once it changes.
  private followDuration(): void {
    const duration = this.ctx._getDuration();
    if (typeof duration !== 'number' || duration === this.durationMs || this.durationMs < 0) {
      return;
    }
    this.durationMs = duration;
    this.raise('durationUpdate', [duration]);
  }

  private emitTime(time: number): void {
    this.raise('timeUpdate', [time]);
  }

  // endOfStream for every pass the core counted since the last look (loops end passes
  // without an event); false where the core does not count them.
  private countPasses(): boolean {
    const passes = Number(this.ctx._getPropertyLong(PROP_PLAYS_COMPLETED, '-1'));
    if (passes < 0) {
      return false;
    }
    for (; this.passesSeen < passes; this.passesSeen++) {
      this.raise('endOfStream', []);
    }
    return true;
  }

  private sendSeek(request: SeekRequest): void {
    this.seekInFlight = request;
    this.seekPictureShown = false;
    if (request.mode !== this.seekModeInForce) {
      this.ctx._setPropertyLong(PROP_SEEK_MODE, String(request.mode));
      this.seekModeInForce = request.mode;
    }
    this.ctx._seekTo(String(request.ms));
  }

  private onEvent(what: number, arg1: number, arg2: number, text?: string): void {
    switch (what) {
      case media_event_type.MEDIA_PREPARED:
        this.onPrepared();
        break;
      case media_event_type.MEDIA_SET_VIDEO_SIZE:
        this.videoWidth = arg1;
        this.videoHeight = arg2;
        this.raise('videoSizeChange', [arg1, arg2]);
        break;
      case media_event_type.MEDIA_SEEK_COMPLETE:
        this.onSeekComplete();
        break;
      case media_event_type.MEDIA_PLAYBACK_COMPLETE:
        this.onComplete();
        break;
      case media_event_type.MEDIA_BUFFERING_UPDATE:
        // The core's buffering update: the percentage read ahead, and the milliseconds.
        this.raise('bufferingUpdate', [BufferingInfoType.BUFFERING_PERCENT, arg1]);
        this.raise('bufferingUpdate', [BufferingInfoType.CACHED_DURATION, arg2]);
        break;
      case media_event_type.MEDIA_INFO:
        this.onInfo(arg1, arg2);
        break;
      case media_event_type.MEDIA_ERROR:
        this.onError(mediaError(arg1, arg2, text));
        break;
      default:
        break;
    }
  }

  private onInfo(arg1: number, arg2: number): void {
    if (arg1 === media_info_type.MEDIA_INFO_VIDEO_ROTATION_CHANGED) {
      this.noteRotation(arg2);
    } else if (arg1 === media_info_type.MEDIA_INFO_VIDEO_RENDERING_START) {
      this.raise('startRenderFrame', []);
    } else if (arg1 === media_info_type.MEDIA_INFO_VIDEO_SEEK_RENDERING_START ||
      (arg1 === media_info_type.MEDIA_INFO_AUDIO_SEEK_RENDERING_START && this.videoWidth === 0)) {
      this.seekPictureShown = this.seekInFlight !== null;
      this.flushSeekDone();
    } else if (arg1 === media_info_type.MEDIA_INFO_BUFFERING_START) {
      this.raise('bufferingUpdate', [BufferingInfoType.BUFFERING_START, arg2]);
    } else if (arg1 === media_info_type.MEDIA_INFO_BUFFERING_END) {
      this.raise('bufferingUpdate', [BufferingInfoType.BUFFERING_END, arg2]);
    }
  }

  private onPrepared(): void {
    const settle = this.pendingPrepare;
    if (settle === null) {
      return;
    }
    this.pendingPrepare = null;
    this.durationMs = this.ctx._getDuration();
    // A core without the property answers the default: the event alone tells then.
    const turned = Number(this.ctx._getPropertyLong(PROP_ROTATION, '-1'));
    if (turned >= 0) {
      this.noteRotation(turned);
    }
    const duration = this.durationMs;
    this.changeState('prepared');
    this.raise('durationUpdate', [duration]);
    const bitrates = readBitrates(this.ctx);
    if (bitrates !== null && bitrates.length > 0) {
      this.raise('availableBitrates', [bitrates]);
    }
    settle.resolve(duration);
  }

  private onComplete(): void {
    if (this.currentState !== 'playing') {
      return;
    }
    this.stopTimer();
    this.followDuration();
    if (!this.countPasses()) {
      this.raise('endOfStream', []);
    }
    this.changeState('completed');
    this.emitTime(this.currentTime);
  }

  private noteRotation(degrees: number): void {
    if (ROTATIONS.indexOf(degrees) >= 0) {
      this.videoRotation = degrees;
    }
  }

  private onSeekComplete(): void {
    const done = this.seekInFlight;
    this.seekInFlight = null;
    // Where the seek put the clock: an exact seek lands on its target (the picture shown
    // there may be stamped up to a frame later); a key-frame seek where the core says.
    let time = done !== null && done.mode === SeekMode.SEEK_CLOSEST ? done.ms : this.ctx._getCurrentPosition();
    if (this.durationMs >= 0 && time > this.durationMs) {
      time = this.durationMs;
    }
    if (done !== null) {
      done.settles.forEach((settle: Settle) => settle.resolve(time));
    }
    if (this.currentState === 'completed') {
      this.changeState('paused');
    }
    this.emitTime(time);
    if (done !== null) {
      this.flushSeekDone();
      this.seekDoneAt = time;
      if (this.seekPictureShown) {
        // After the seek's promise has settled and its callbacks have run, as when the
        // picture comes later.
        this.seekPictureShown = false;
        setTimeout(() => this.flushSeekDone(), 0);
      }
    }
    const next = this.seekWaiting;
    if (next !== null) {
      this.seekWaiting = null;
      // The core drops the picture of a seek a newer one overtakes: that seek is done now.
      this.flushSeekDone();
      this.sendSeek(next);
    }
  }

  private flushSeekDone(): void {
    if (this.seekDoneAt >= 0) {
      const time = this.seekDoneAt;
      this.seekDoneAt = -1;
      this.raise('seekDone', [time]);
    }
  }

  // Gives up the place and the core at a media error, so that the next player may prepare
  // and no late event of this core reaches it; the state stays 'error' until reset().
  private onError(error: DaxPlayerError): void {
    this.stopTimer();
    this.rejectPending(error);
    this.changeState('error');
    this.raise('error', [error]);
    const hadPlayer = this.setUp;
    this.endSession('a media error');
    if (hadPlayer) {
      this.ctx._reset();
    }
  }

  private switchTrack(call: string, index: number, select: boolean): Promise<void> {
    if (!isCount(index, MAX_SEEK_MS)) {
      return rejected<void>(invalidParameter(call, 'a track index from 0', describe(index)));
    }
    const refused = refusal(call, this.currentState);
    if (refused !== null) {
      return rejected<void>(refused);
    }
    const count = streamCount(this.ctx);
    if (count < 0) {
      return rejected<void>(unsupported(call));
    }
    const type = index < count ? streamType(this.ctx, index) : -1;
    if (type !== MediaType.MEDIA_TYPE_AUD && type !== MediaType.MEDIA_TYPE_VID &&
      type !== MediaType.MEDIA_TYPE_SUBTITLE) {
      return rejected<void>(invalidParameter(call, 'the index of an audio, video or subtitle track',
        `${index} (${count} streams)`));
    }
    if (type === MediaType.MEDIA_TYPE_SUBTITLE && !showsSubtitles(this.ctx)) {
      return rejected<void>(noSubtitles(call));
    }
    const watch: TrackWatch = { index: index, type: type as MediaType, select: select, polls: 0 };
    if ((this.askedTrack(watch.type) === index) === select) {
      return Promise.resolve();
    }
    this.ctx._setStreamSelected(String(index), select ? 'true' : 'false');
    // The core plays the last one asked of a type, so only that one is watched, and only
    // after this turn, in which a later call may still replace it.
    this.trackWatches = this.trackWatches.filter((w: TrackWatch) => w.type !== watch.type);
    this.trackWatches.push(watch);
    this.startTrackTimer();
    return Promise.resolve();
  }

  private addSubtitle(call: string, url: string, source: string): Promise<void> {
    const refused = refusal(call, this.currentState);
    if (refused !== null) {
      return rejected<void>(refused);
    }
    if (this.setUp && !showsSubtitles(this.ctx)) {
      return rejected<void>(noSubtitles(call));
    }
    return this.subtitleFiles.add(url, source);
  }

  // A cue becomes subtitleUpdate; a file refused that no add waits for, an 'error' that
  // leaves the state as it is (the media plays on).
  private onTimedText(text: string): void {
    const cue = cueOf(text);
    if (cue !== null) {
      this.raise('subtitleUpdate', [cue]);
      return;
    }
    const refused = this.subtitleFiles.answer(text);
    if (refused !== null) {
      this.raise('error', [refused]);
    }
  }

  // The track of `type` last asked for, -1 for none: a selection still waiting for the core
  // holds it, as the core switches in its own time; without one, the track that plays.
  private askedTrack(type: MediaType): number {
    for (let watch of this.trackWatches) {
      if (watch.type === type) {
        return watch.select ? watch.index : -1;
      }
    }
    return selectedStream(this.ctx, type);
  }

  private confirmed(watch: TrackWatch): boolean {
    return (selectedStream(this.ctx, watch.type) === watch.index) === watch.select;
  }

  // bitrateDone once the variant asked for plays; false while it does not yet.
  private bitrateLanded(): boolean {
    if (this.bitrateWatch < 0 || currentBitrate(this.ctx) !== this.bitrateWatch) {
      return false;
    }
    const bitrate = this.bitrateWatch;
    this.bitrateWatch = -1;
    this.raise('bitrateDone', [bitrate]);
    return true;
  }

  // The core switches streams and variants on its own thread and posts nothing when done:
  // the selection and the variant are read back until they show, for a bounded time.
  private startTrackTimer(): void {
    if (this.trackTimerRunning) {
      return;
    }
    this.trackTimerRunning = true;
    this.trackTimer = setInterval(() => {
      if (this.bitrateWatch >= 0 && !this.bitrateLanded() && ++this.bitratePolls >= TRACK_POLL_LIMIT) {
        this.bitrateWatch = -1;
      }
      const waiting: TrackWatch[] = [];
      for (let watch of this.trackWatches) {
        if (this.confirmed(watch)) {
          this.raise('trackChange', [watch.index, watch.select]);
        } else if (++watch.polls < TRACK_POLL_LIMIT) {
          waiting.push(watch);
        }
      }
      this.trackWatches = waiting;
      if (waiting.length === 0 && this.bitrateWatch < 0) {
        this.stopTrackTimer();
      }
    }, TRACK_POLL_MS);
  }

  private stopTrackTimer(): void {
    if (!this.trackTimerRunning) {
      return;
    }
    this.trackTimerRunning = false;
    clearInterval(this.trackTimer);
  }
}
