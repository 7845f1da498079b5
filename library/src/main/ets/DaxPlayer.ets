// DaxPlayer: the application's player over one XComponent's native methods. It owns the
// state machine, converts numbers to and from the methods' texts, turns media events into
// promise settlements and typed callbacks, and drives the timeUpdate timer.
//
// Script thread only: the module delivers every event there, and the timer runs there.
// The module has one event listener for the whole process and events do not say which
// player sent them, so one DaxPlayer at a time holds the events (the active player, from
// prepare() until stop, reset or release); every other player stays at 'initialized' or
// before. Each native set-up registers a fresh listener tagged with its session, so events
// still queued for an earlier session reach that session's listener and are dropped there.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { DaxErrorCode, DaxPlayerError, invalidParameter, mediaError, notAllowed } from './DaxPlayerError';
import { media_event_type, media_info_type } from './MediaEvents';
import { DaxMediaInfo, parseMediaMeta } from './MediaInfo';

export type DaxPlayerState = 'idle' | 'initialized' | 'prepared' | 'playing' | 'paused' | 'completed' |
  'stopped' | 'released' | 'error';

/** What a bufferingUpdate callback reports, as the platform's AVPlayer names it. */
export enum BufferingInfoType {
  BUFFERING_START = 1,
  BUFFERING_END = 2,
  BUFFERING_PERCENT = 3,
  CACHED_DURATION = 4,
}

/** How often timeUpdate fires while playing, in milliseconds (and once on every seek). */
export const TIME_UPDATE_INTERVAL_MS = 100;

/** The core property of the playback speed. */
const PROP_SPEED = '10003';
/** The largest position a seek can pass: the method reads its argument as 32-bit. */
const MAX_SEEK_MS = 2147483647;

export type StateChangeCallback = (state: DaxPlayerState, previous: DaxPlayerState) => void;
export type TimeUpdateCallback = (time: number) => void;
export type DurationUpdateCallback = (duration: number) => void;
export type SeekDoneCallback = (time: number) => void;
export type SpeedDoneCallback = (speed: number) => void;
export type VideoSizeChangeCallback = (width: number, height: number) => void;
export type BufferingUpdateCallback = (infoType: BufferingInfoType, value: number) => void;
export type ErrorCallback = (error: DaxPlayerError) => void;
/** Every media event of the player as the module delivered it, for logs and diagnostics. */
export type MediaEventCallback = (what: number, arg1: number, arg2: number, text?: string) => void;

type AnyCallback = StateChangeCallback | TimeUpdateCallback | VideoSizeChangeCallback |
  BufferingUpdateCallback | ErrorCallback | MediaEventCallback;

interface Settle {
  resolve: (value: number) => void;
  reject: (error: DaxPlayerError) => void;
}

interface SeekRequest {
  ms: number;
  settle: Settle;
}

// The player that holds the module's events, and the contexts that have a player.
let activePlayer: DaxPlayer | null = null;
const drivenContexts: DaxPlayerContext[] = [];

const MEDIA_STATES: DaxPlayerState[] = ['prepared', 'playing', 'paused', 'completed'];

function describe(value: number): string {
  return typeof value === 'string' ? `"${value}"` : `${typeof value} ${String(value)}`;
}

function rejected<T>(error: DaxPlayerError): Promise<T> {
  return new Promise<T>((resolve: (value: T) => void, reject: (error: DaxPlayerError) => void) => {
    reject(error);
  });
}

export class DaxPlayer {
  private readonly ctx: DaxPlayerContext;
  private currentState: DaxPlayerState = 'idle';
  private source: string = '';
  private looping: boolean = false;
  private pace: number = 1;
  private level: number = 1;
  private durationMs: number = -1;
  private videoWidth: number = 0;
  private videoHeight: number = 0;
  // Counts native set-ups and tear-downs; a listener serves only the session it was made for.
  private session: number = 0;
  private setUp: boolean = false;
  private pendingPrepare: Settle | null = null;
  private seeks: SeekRequest[] = [];
  private timer: number = 0;
  private timerRunning: boolean = false;

  private stateChange: StateChangeCallback[] = [];
  private timeUpdate: TimeUpdateCallback[] = [];
  private durationUpdate: DurationUpdateCallback[] = [];
  private seekDone: SeekDoneCallback[] = [];
  private speedDone: SpeedDoneCallback[] = [];
  private videoSizeChange: VideoSizeChangeCallback[] = [];
  private bufferingUpdate: BufferingUpdateCallback[] = [];
  private errorCallbacks: ErrorCallback[] = [];
  private mediaEvent: MediaEventCallback[] = [];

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
    if (this.currentState !== 'idle') {
      throw notAllowed('setting url', this.currentState);
    }
    this.source = url;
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
    this.checkAlive('setting loop');
    this.looping = loop;
    if (this.setUp) {
      this.ctx._setLoopCount(loop ? '0' : '1');
    }
  }

  /**
   * The playback speed: 1 is real time, 2 twice as fast. 0 plays as fast as the core can
   * (the stand-in core off the device offers it). Fires speedDone once it is set.
   */
  get speed(): number {
    return this.pace;
  }

  set speed(speed: number) {
    // The core takes a 32-bit float: a speed beyond its range would arrive as infinity.
    if (typeof speed !== 'number' || !Number.isFinite(Math.fround(speed)) || speed < 0) {
      throw invalidParameter('speed', 'a finite number from 0 up', describe(speed));
    }
    this.checkAlive('setting speed');
    this.pace = speed;
    if (this.setUp) {
      this.ctx._setPropertyFloat(PROP_SPEED, String(speed));
    }
    const callbacks = this.speedDone.slice();
    Promise.resolve().then(() => {
      callbacks.forEach((cb: SpeedDoneCallback) => cb(speed));
    });
  }

  /** The volume of both channels, from 0 to 1. */
  get volume(): number {
    return this.level;
  }

  set volume(volume: number) {
    if (typeof volume !== 'number' || !Number.isFinite(volume) || volume < 0 || volume > 1) {
      throw invalidParameter('volume', 'a number from 0 to 1', describe(volume));
    }
    this.checkAlive('setting volume');
    this.level = volume;
    if (this.setUp) {
      this.ctx._setVolume(String(volume), String(volume));
    }
  }

  /** The position in milliseconds; 0 when nothing is loaded. */
  get currentTime(): number {
    return this.hasMedia() ? this.ctx._getCurrentPosition() : 0;
  }

  /** The duration in milliseconds from prepare on, kept through stop; -1 when unknown. */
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
   * Opens the media: from 'initialized' or 'stopped', resolves with the duration once the
   * core reports it prepared. Only one DaxPlayer at a time may be prepared or beyond.
   */
  prepare(): Promise<number> {
    if (this.currentState !== 'initialized' && this.currentState !== 'stopped') {
      return rejected<number>(notAllowed('prepare()', this.currentState));
    }
    if (this.pendingPrepare !== null) {
      return rejected<number>(notAllowed('prepare() while one is in progress', this.currentState));
    }
    if (activePlayer !== null && activePlayer !== this) {
      return rejected<number>(new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
        `operation not allowed: prepare() while another DaxPlayer is '${activePlayer.state}'; ` +
          'only one player at a time may be past \'initialized\', as the module has one event listener ' +
          'for all players (stop, reset or release the other first)'));
    }
    activePlayer = this;
    return new Promise<number>((resolve: (value: number) => void, reject: (error: DaxPlayerError) => void) => {
      const settle: Settle = { resolve: resolve, reject: reject };
      this.pendingPrepare = settle;
      this.setUpSession();
      this.ctx._setDataSource(this.source);
      this.ctx._prepareAsync();
    });
  }

  /** Starts or resumes: from 'prepared', 'paused' or 'completed' (which plays from the start). */
  play(): Promise<void> {
    if (this.currentState !== 'prepared' && this.currentState !== 'paused' && this.currentState !== 'completed') {
      return rejected<void>(notAllowed('play()', this.currentState));
    }
    this.ctx._start();
    this.changeState('playing');
    this.startTimer();
    return Promise.resolve();
  }

  pause(): Promise<void> {
    if (this.currentState !== 'playing') {
      return rejected<void>(notAllowed('pause()', this.currentState));
    }
    this.ctx._pause();
    this.stopTimer();
    this.changeState('paused');
    this.emitTime(this.currentTime);
    return Promise.resolve();
  }

  /**
   * Moves to `ms` (an integer from 0; past the end means the end) in 'prepared', 'playing',
   * 'paused' or 'completed' (which becomes 'paused'); resolves with the position reached
   * (the target, or the end) once the core reports the seek done. Seeks run one after
   * another, in call order.
   */
  seek(ms: number): Promise<number> {
    if (typeof ms !== 'number' || !Number.isInteger(ms) || ms < 0 || ms > MAX_SEEK_MS) {
      return rejected<number>(invalidParameter('seek()', `an integer of milliseconds from 0 to ${MAX_SEEK_MS}`,
        describe(ms)));
    }
    if (!this.hasMedia()) {
      return rejected<number>(notAllowed('seek()', this.currentState));
    }
    return new Promise<number>((resolve: (value: number) => void, reject: (error: DaxPlayerError) => void) => {
      const request: SeekRequest = { ms: ms, settle: { resolve: resolve, reject: reject } };
      this.seeks.push(request);
      if (this.seeks.length === 1) {
        this.ctx._seekTo(String(ms));
      }
    });
  }

  /** Stops and lets go of the media (a later prepare() opens it again); keeps the duration. */
  stop(): Promise<void> {
    if (!this.hasMedia()) {
      return rejected<void>(notAllowed('stop()', this.currentState));
    }
    this.ctx._stop();
    this.tearDown('stop()');
    this.changeState('stopped');
    return Promise.resolve();
  }

  /** Back to 'idle' from any state but 'released': the url, duration and size are forgotten. */
  reset(): Promise<void> {
    if (this.currentState === 'released') {
      return rejected<void>(notAllowed('reset()', this.currentState));
    }
    this.tearDown('reset()');
    this.source = '';
    this.durationMs = -1;
    this.videoWidth = 0;
    this.videoHeight = 0;
    this.changeState('idle');
    return Promise.resolve();
  }

  /** Ends the player for good; every later call rejects. */
  release(): Promise<void> {
    if (this.currentState === 'released') {
      return rejected<void>(notAllowed('release()', this.currentState));
    }
    const hadPlayer = this.setUp || this.session > 0;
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
    this.stateChange = [];
    this.timeUpdate = [];
    this.durationUpdate = [];
    this.seekDone = [];
    this.speedDone = [];
    this.videoSizeChange = [];
    this.bufferingUpdate = [];
    this.errorCallbacks = [];
    this.mediaEvent = [];
    return Promise.resolve();
  }

  /** The metadata report and the codec texts, in 'prepared', 'playing', 'paused' or 'completed'. */
  getMediaInfo(): Promise<DaxMediaInfo> {
    if (!this.hasMedia()) {
      return rejected<DaxMediaInfo>(notAllowed('getMediaInfo()', this.currentState));
    }
    const info = parseMediaMeta(this.ctx._getMediaMeta(), this.ctx._getVideoCodecInfo() ?? '',
      this.ctx._getAudioCodecInfo() ?? '');
    return new Promise<DaxMediaInfo>((resolve: (value: DaxMediaInfo) => void) => {
      resolve(info);
    });
  }

  on(type: 'stateChange', callback: StateChangeCallback): void;
  on(type: 'timeUpdate', callback: TimeUpdateCallback): void;
  on(type: 'durationUpdate', callback: DurationUpdateCallback): void;
  on(type: 'seekDone', callback: SeekDoneCallback): void;
  on(type: 'speedDone', callback: SpeedDoneCallback): void;
  on(type: 'videoSizeChange', callback: VideoSizeChangeCallback): void;
  on(type: 'bufferingUpdate', callback: BufferingUpdateCallback): void;
  on(type: 'error', callback: ErrorCallback): void;
  on(type: 'mediaEvent', callback: MediaEventCallback): void;
  on(type: string, callback: AnyCallback): void {
    if (typeof callback !== 'function') {
      throw invalidParameter(`on('${type}')`, 'a function', typeof callback);
    }
    if (this.currentState === 'released') {
      throw notAllowed(`on('${type}')`, this.currentState);
    }
    switch (type) {
      case 'stateChange':
        this.stateChange.push(callback as StateChangeCallback);
        break;
      case 'timeUpdate':
        this.timeUpdate.push(callback as TimeUpdateCallback);
        break;
      case 'durationUpdate':
        this.durationUpdate.push(callback as DurationUpdateCallback);
        break;
      case 'seekDone':
        this.seekDone.push(callback as SeekDoneCallback);
        break;
      case 'speedDone':
        this.speedDone.push(callback as SpeedDoneCallback);
        break;
      case 'videoSizeChange':
        this.videoSizeChange.push(callback as VideoSizeChangeCallback);
        break;
      case 'bufferingUpdate':
        this.bufferingUpdate.push(callback as BufferingUpdateCallback);
        break;
      case 'error':
        this.errorCallbacks.push(callback as ErrorCallback);
        break;
      case 'mediaEvent':
        this.mediaEvent.push(callback as MediaEventCallback);
        break;
      default:
        throw invalidParameter('on()', 'an event type the player reports', `'${type}'`);
    }
  }

  /** Removes `callback` from `type`, or every callback of `type` without one. */
  off(type: 'stateChange', callback?: StateChangeCallback): void;
  off(type: 'timeUpdate', callback?: TimeUpdateCallback): void;
  off(type: 'durationUpdate', callback?: DurationUpdateCallback): void;
  off(type: 'seekDone', callback?: SeekDoneCallback): void;
  off(type: 'speedDone', callback?: SpeedDoneCallback): void;
  off(type: 'videoSizeChange', callback?: VideoSizeChangeCallback): void;
  off(type: 'bufferingUpdate', callback?: BufferingUpdateCallback): void;
  off(type: 'error', callback?: ErrorCallback): void;
  off(type: 'mediaEvent', callback?: MediaEventCallback): void;
  off(type: string, callback?: AnyCallback): void {
    switch (type) {
      case 'stateChange':
        this.stateChange = this.stateChange.filter((cb: StateChangeCallback) => callback !== undefined && cb !== callback);
        break;
      case 'timeUpdate':
        this.timeUpdate = this.timeUpdate.filter((cb: TimeUpdateCallback) => callback !== undefined && cb !== callback);
        break;
      case 'durationUpdate':
        this.durationUpdate =
          this.durationUpdate.filter((cb: DurationUpdateCallback) => callback !== undefined && cb !== callback);
        break;
      case 'seekDone':
        this.seekDone = this.seekDone.filter((cb: SeekDoneCallback) => callback !== undefined && cb !== callback);
        break;
      case 'speedDone':
        this.speedDone = this.speedDone.filter((cb: SpeedDoneCallback) => callback !== undefined && cb !== callback);
        break;
      case 'videoSizeChange':
        this.videoSizeChange =
          this.videoSizeChange.filter((cb: VideoSizeChangeCallback) => callback !== undefined && cb !== callback);
        break;
      case 'bufferingUpdate':
        this.bufferingUpdate =
          this.bufferingUpdate.filter((cb: BufferingUpdateCallback) => callback !== undefined && cb !== callback);
        break;
      case 'error':
        this.errorCallbacks = this.errorCallbacks.filter((cb: ErrorCallback) => callback !== undefined && cb !== callback);
        break;
      case 'mediaEvent':
        this.mediaEvent = this.mediaEvent.filter((cb: MediaEventCallback) => callback !== undefined && cb !== callback);
        break;
      default:
        throw invalidParameter('off()', 'an event type the player reports', `'${type}'`);
    }
  }

  // --- internals ---

  private hasMedia(): boolean {
    return MEDIA_STATES.includes(this.currentState);
  }

  private checkAlive(call: string): void {
    if (this.currentState === 'released') {
      throw notAllowed(call, this.currentState);
    }
  }

  // A fresh core player for this session, with the listener that serves only it.
  private setUpSession(): void {
    this.session++;
    const session = this.session;
    this.ctx._native_setup();
    this.ctx._setMessageListener((what: number, arg1: number, arg2: number, text?: string): void => {
      if (session !== this.session) {
        return;
      }
      try {
        this.mediaEvent.slice().forEach((cb: MediaEventCallback) => cb(what, arg1, arg2, text));
      } finally {
        this.onEvent(what, arg1, arg2);
      }
    });
    this.setUp = true;
    this.ctx._setLoopCount(this.looping ? '0' : '1');
    this.ctx._setPropertyFloat(PROP_SPEED, String(this.pace));
    this.ctx._setVolume(String(this.level), String(this.level));
  }

  // Ends the session: events still queued for it are dropped, pending calls rejected.
  private endSession(call: string): void {
    this.session++;
    this.setUp = false;
    const error = new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
      `operation not allowed: interrupted by ${call}`);
    this.rejectPending(error);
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
    const seeks = this.seeks;
    this.pendingPrepare = null;
    this.seeks = [];
    if (prepare !== null) {
      prepare.reject(error);
    }
    seeks.forEach((s: SeekRequest) => s.settle.reject(error));
  }

  private changeState(state: DaxPlayerState): void {
    const previous = this.currentState;
    if (previous === state) {
      return;
    }
    this.currentState = state;
    this.stateChange.slice().forEach((cb: StateChangeCallback) => cb(state, previous));
  }

  private startTimer(): void {
    if (this.timerRunning) {
      return;
    }
    this.timerRunning = true;
    this.timer = setInterval(() => {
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

  private emitTime(time: number): void {
    this.timeUpdate.slice().forEach((cb: TimeUpdateCallback) => cb(time));
  }

  private onEvent(what: number, arg1: number, arg2: number): void {
    switch (what) {
      case media_event_type.MEDIA_PREPARED:
        this.onPrepared();
        break;
      case media_event_type.MEDIA_SET_VIDEO_SIZE:
        this.videoWidth = arg1;
        this.videoHeight = arg2;
        this.videoSizeChange.slice().forEach((cb: VideoSizeChangeCallback) => cb(arg1, arg2));
        break;
      case media_event_type.MEDIA_SEEK_COMPLETE:
        this.onSeekComplete();
        break;
      case media_event_type.MEDIA_PLAYBACK_COMPLETE:
        if (this.currentState === 'playing') {
          this.stopTimer();
          this.changeState('completed');
          this.emitTime(this.currentTime);
        }
        break;
      case media_event_type.MEDIA_BUFFERING_UPDATE:
        this.emitBuffering(BufferingInfoType.BUFFERING_PERCENT, arg1);
        // The milliseconds read ahead of the position travel in the second argument.
        this.emitBuffering(BufferingInfoType.CACHED_DURATION, arg2);
        break;
      case media_event_type.MEDIA_INFO:
        if (arg1 === media_info_type.MEDIA_INFO_BUFFERING_START) {
          this.emitBuffering(BufferingInfoType.BUFFERING_START, arg2);
        } else if (arg1 === media_info_type.MEDIA_INFO_BUFFERING_END) {
          this.emitBuffering(BufferingInfoType.BUFFERING_END, arg2);
        }
        break;
      case media_event_type.MEDIA_ERROR:
        this.onError(mediaError(arg1, arg2));
        break;
      default:
        break;
    }
  }

  private onPrepared(): void {
    const settle = this.pendingPrepare;
    if (settle === null) {
      return;
    }
    this.pendingPrepare = null;
    this.durationMs = this.ctx._getDuration();
    const duration = this.durationMs;
    settle.resolve(duration);
    this.changeState('prepared');
    this.durationUpdate.slice().forEach((cb: DurationUpdateCallback) => cb(duration));
  }

  private onSeekComplete(): void {
    const done = this.seeks.shift();
    // Where the seek put the clock: its target, or the end for a target past it. The core's
    // position may already be a frame further, as it shows the frame at the target.
    let time = done !== undefined ? done.ms : this.currentTime;
    if (this.durationMs >= 0 && time > this.durationMs) {
      time = this.durationMs;
    }
    if (done !== undefined) {
      done.settle.resolve(time);
    }
    if (this.seeks.length > 0) {
      this.ctx._seekTo(String(this.seeks[0].ms));
    }
    if (this.currentState === 'completed') {
      this.changeState('paused');
    }
    this.seekDone.slice().forEach((cb: SeekDoneCallback) => cb(time));
    this.emitTime(time);
  }

  private emitBuffering(type: BufferingInfoType, value: number): void {
    this.bufferingUpdate.slice().forEach((cb: BufferingUpdateCallback) => cb(type, value));
  }

  private onError(error: DaxPlayerError): void {
    this.stopTimer();
    this.rejectPending(error);
    this.changeState('error');
    this.errorCallbacks.slice().forEach((cb: ErrorCallback) => cb(error));
  }
}
