// DaxPlayer: the application's player over one XComponent's native methods, the one class
// an app sees. It owns the calls (their arguments checked, then the state's verdict, then
// the core), the media's source and size, and the order in which its units act on a call
// or on a core event:
//   StateMachine  the state and which call is allowed in which state
//   CoreSession   the native core's set-ups and tear-downs, the prepare that waits, the
//                 settings each core gets, the one-player place (ActivePlace)
//   Seeks         the seek sent and the one waiting, and seekDone
//   TrackSelector the track and variant switches until the core confirms them
//   Timeline      the duration, the passes played, the timeUpdate timer
//   CoreEvents    the module's event codes turned into the calls below
//   SubtitleFiles the external subtitle files, handed to every new core
//   VideoSize     the video's size and turn as the core reported them
//   Listeners     the app's callbacks, called after the call that caused them
//
// Script thread only: the module delivers every event there, and the timers run there.
import { AsyncCallback } from '@ohos.base';
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { adoptContext, releaseContext } from './ActivePlace';
import { answer } from './AsyncCallbacks';
import { readBitrates } from './Bitrates';
import { MAX_INT32, checkSpeed, checkVolume, describe, isCount, noSubtitles, rejected } from './Checks';
import { CoreEventSink } from './CoreEvents';
import { CoreSession } from './CoreSession';
import { DaxPlayerError, invalidParameter, notAllowed } from './DaxPlayerError';
import {
  AnyCallback, AvailableBitratesCallback, BitrateDoneCallback, BufferingUpdateCallback, DurationUpdateCallback,
  EndOfStreamCallback, ErrorCallback, EventArg, EventCallback, EventType, Listeners, MediaEventCallback,
  SeekDoneCallback, SpeedDoneCallback, StartRenderFrameCallback, StateChangeCallback, SubtitleUpdateCallback,
  TimeUpdateCallback, TrackChangeCallback, VideoSizeChangeCallback, VolumeChangeCallback,
} from './Listeners';
import { DaxMediaInfo, parseMediaMeta } from './MediaInfo';
import { MediaType, PlaybackSpeed, SeekMode, speedMultiplier } from './PlayerTypes';
import { Seeks, isSeekMode } from './Seeks';
import { DaxPlayerState, PlayerCall, StateMachine } from './StateMachine';
import {
  AVFileDescriptor, NO_FILE_DESCRIPTOR, checkFileDescriptor, checkUrl, fdSubtitleUrl, fileDescriptorUrl, isFilePart,
} from './Sources';
import { SubtitleFiles, showsSubtitles } from './Subtitles';
import { Timeline } from './Timeline';
import { TrackSelector } from './TrackSelector';
import { VideoSize } from './VideoSize';
import { MediaDescription, isTrackType } from './Tracks';

export class DaxPlayer {
  private readonly ctx: DaxPlayerContext;
  private readonly listeners: Listeners = new Listeners();
  private readonly states: StateMachine = new StateMachine(this.listeners);
  private readonly core: CoreSession;
  private readonly seeks: Seeks;
  private readonly selector: TrackSelector;
  private readonly timeline: Timeline;
  private readonly subtitleFiles: SubtitleFiles = new SubtitleFiles();
  private source: string = '';
  // fd -1 until a file descriptor is the source.
  private fileDescriptor: AVFileDescriptor = NO_FILE_DESCRIPTOR;
  private readonly video: VideoSize = new VideoSize(this.listeners);

  /**
   * A player on the XComponent whose onLoad handed over `ctx`. One DaxPlayer per
   * XComponent until it is released: a second one throws (AVERR_OPERATE_NOT_PERMIT).
   */
  constructor(ctx: DaxPlayerContext) {
    adoptContext(ctx);
    this.ctx = ctx;
    this.seeks = new Seeks(ctx, this.listeners);
    this.selector = new TrackSelector(ctx, this.listeners);
    this.timeline = new Timeline(ctx, this.listeners, () => this.currentTime);
    this.core = new CoreSession(ctx, {
      listeners: this.listeners, seeks: this.seeks, selector: this.selector, timeline: this.timeline,
      subtitles: this.subtitleFiles,
    }, () => this.states.current);
  }

  get state(): DaxPlayerState {
    return this.states.current;
  }

  /** The media url or path. Setting it is allowed in 'idle' only, and moves to 'initialized'. */
  get url(): string {
    return this.source;
  }

  set url(url: string) {
    checkUrl(url);
    this.states.check('setting url');
    this.source = url;
    this.states.change('initialized');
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
    checkFileDescriptor(src);
    this.states.check('setting fdSrc');
    this.fileDescriptor = { fd: src.fd, offset: src.offset, length: src.length };
    this.source = fileDescriptorUrl(this.fileDescriptor);
    this.states.change('initialized');
  }

  /** Plays again from the start at the end, for as long as it is set. */
  get loop(): boolean {
    return this.core.loop;
  }

  set loop(loop: boolean) {
    if (typeof loop !== 'boolean') {
      throw invalidParameter('loop', 'a boolean', typeof loop);
    }
    this.states.check('setting loop');
    this.core.setLoop(loop);
  }

  /**
   * The pace: 1 is real time, 2 twice as fast, any positive multiplier; 0 plays as fast as
   * the core can (the stand-in core off the device offers it). Fires nothing: setSpeed()
   * is the platform's call, with speedDone.
   */
  get speed(): number {
    return this.core.speed;
  }

  set speed(speed: number) {
    checkSpeed(speed);
    this.states.check('setting speed');
    this.core.setSpeed(speed);
  }

  /** The platform's speed call: fires speedDone(speed) once it is set, if it changed the pace. */
  setSpeed(speed: PlaybackSpeed): void {
    const multiplier = speedMultiplier(speed);
    if (multiplier < 0) {
      throw invalidParameter('setSpeed()', 'a PlaybackSpeed', describe(speed));
    }
    this.states.check('setSpeed()');
    if (multiplier === this.core.speed) {
      return;
    }
    this.core.setSpeed(multiplier);
    this.raise('speedDone', [speed]);
  }

  /** The volume of both channels, from 0 to 1; fires nothing (setVolume() does). */
  get volume(): number {
    return this.core.volume;
  }

  set volume(volume: number) {
    checkVolume('volume', volume);
    this.states.check('setting volume');
    this.core.setVolume(volume);
  }

  /** The platform's volume call: fires volumeChange(volume) once it is set. */
  setVolume(volume: number): void {
    checkVolume('setVolume()', volume);
    this.states.check('setVolume()');
    this.core.setVolume(volume);
    this.raise('volumeChange', [volume]);
  }

  /** The position in milliseconds; 0 when nothing is loaded. */
  get currentTime(): number {
    return this.states.hasMedia() ? this.ctx._getCurrentPosition() : 0;
  }

  /**
   * The duration in milliseconds from prepare on, kept through stop; -1 when unknown, as for
   * a live stream (a live HLS playlist, an endless stream), on which seek() is refused.
   * durationUpdate tells a duration learnt while playing (an estimate the media outlasted).
   */
  get duration(): number {
    return this.timeline.duration;
  }

  /** The video's size as the core last reported it; 0 before. */
  get width(): number {
    return this.video.width;
  }

  get height(): number {
    return this.video.height;
  }

  /**
   * Clockwise degrees the video is shown turned (0, 90, 180, 270), as its display matrix
   * says: the core draws it turned, and `width`, `height` and videoSizeChange give the
   * turned size. 0 until known (the core's rotation event, or prepared).
   */
  get rotation(): number {
    return this.video.rotation;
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
    return this.states.whenAllowed<number>('prepare()', () => this.core.open(this.source, this.sink()));
  }

  /** Starts or resumes: from 'prepared', 'paused' or 'completed' (which plays from the start). */
  play(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  play(callback: AsyncCallback<void>): void;
  play(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('play()', callback, () => this.playAsPromise());
  }

  private playAsPromise(): Promise<void> {
    return this.states.whenAllowed<void>('play()', () => {
      this.ctx._start();
      this.states.change('playing');
      this.timeline.start();
      return Promise.resolve();
    });
  }

  pause(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  pause(callback: AsyncCallback<void>): void;
  pause(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('pause()', callback, () => this.pauseAsPromise());
  }

  private pauseAsPromise(): Promise<void> {
    return this.states.whenAllowed<void>('pause()', () => {
      this.ctx._pause();
      this.timeline.stop();
      this.states.change('paused');
      this.timeline.tell(this.currentTime);
      return Promise.resolve();
    });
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
    if (!isCount(ms, MAX_INT32)) {
      return rejected<number>(invalidParameter('seek()', `milliseconds from 0 to ${MAX_INT32}`, describe(timeMs)));
    }
    const landing: SeekMode = mode === undefined ? SeekMode.SEEK_CLOSEST : mode;
    if (!isSeekMode(landing)) {
      return rejected<number>(invalidParameter('seek()', 'a SeekMode', describe(landing)));
    }
    return this.states.whenAllowed<number>('seek()', () => this.seeks.request(ms, landing, this.timeline.duration));
  }

  /** Stops and lets go of the media (a later prepare() opens it again); keeps the duration. */
  stop(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  stop(callback: AsyncCallback<void>): void;
  stop(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('stop()', callback, () => this.stopAsPromise());
  }

  private stopAsPromise(): Promise<void> {
    return this.states.whenAllowed<void>('stop()', () => {
      this.ctx._stop();
      this.core.tearDown('stop()');
      this.states.change('stopped');
      return Promise.resolve();
    });
  }

  /** Back to 'idle' from any state but 'released': the source, duration and size are forgotten. */
  reset(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  reset(callback: AsyncCallback<void>): void;
  reset(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('reset()', callback, () => this.resetAsPromise());
  }

  private resetAsPromise(): Promise<void> {
    return this.states.whenAllowed<void>('reset()', () => {
      this.core.tearDown('reset()');
      this.subtitleFiles.clear();
      this.source = '';
      this.fileDescriptor = NO_FILE_DESCRIPTOR;
      this.timeline.forget();
      this.video.forget();
      this.states.change('idle');
      return Promise.resolve();
    });
  }

  /** Ends the player for good; every later call rejects. */
  release(): Promise<void>;
  /** AVPlayer's callback form: `callback(error)` as the promise would settle. */
  release(callback: AsyncCallback<void>): void;
  release(callback?: AsyncCallback<void>): Promise<void> | undefined {
    return answer<void>('release()', callback, () => this.releaseAsPromise());
  }

  private releaseAsPromise(): Promise<void> {
    return this.states.whenAllowed<void>('release()', () => {
      this.core.close();
      releaseContext(this.ctx);
      this.states.change('released');
      this.listeners.close();
      return Promise.resolve();
    });
  }

  /** The metadata report and the codec texts, in 'prepared', 'playing', 'paused' or 'completed'. */
  getMediaInfo(): Promise<DaxMediaInfo> {
    return this.states.whenAllowed<DaxMediaInfo>('getMediaInfo()', () => {
      const info = parseMediaMeta(this.ctx._getMediaMeta(), this.ctx._getVideoCodecInfo() ?? '',
        this.ctx._getAudioCodecInfo() ?? '');
      return Promise.resolve(info);
    });
  }

  /** One description per audio, video and subtitle track, in stream order. */
  getTrackDescription(): Promise<MediaDescription[]>;
  /** AVPlayer's callback form: `callback(error, the descriptions)` as the promise would settle. */
  getTrackDescription(callback: AsyncCallback<MediaDescription[]>): void;
  getTrackDescription(callback?: AsyncCallback<MediaDescription[]>): Promise<MediaDescription[]> | undefined {
    return answer<MediaDescription[]>('getTrackDescription()', callback, () => this.getTrackDescriptionAsPromise());
  }

  private getTrackDescriptionAsPromise(): Promise<MediaDescription[]> {
    return this.states.whenAllowed<MediaDescription[]>('getTrackDescription()',
      () => this.selector.tracks('getTrackDescription()'));
  }

  /** The index of the track of `type` that plays; -1 for none. */
  getCurrentTrack(type: MediaType): Promise<number> {
    if (!isTrackType(type)) {
      return rejected<number>(invalidParameter('getCurrentTrack()', 'a MediaType', describe(type)));
    }
    return this.states.whenAllowed<number>('getCurrentTrack()',
      () => this.selector.currentTrack('getCurrentTrack()', type));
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
    this.states.check('setBitrate()');
    this.selector.setBitrate(bitrate);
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
    if (!isFilePart(fd, offset, length)) {
      return rejected<void>(invalidParameter('addSubtitleFromFd()', 'integers from 0 for fd, offset and length',
        `fd ${describe(fd)}, offset ${offset}, length ${length}`));
    }
    const url = fdSubtitleUrl(fd, offset, length);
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
    if (this.states.refusal('on()') !== null) {
      throw notAllowed(`on('${type}')`, this.states.current);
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

  private raise(type: EventType, args: EventArg[]): void {
    this.listeners.emit(type, args);
  }

  // What the core's events do to this player.
  private sink(): CoreEventSink {
    const sink: CoreEventSink = {
      prepared: () => this.onPrepared(),
      videoSize: (width: number, height: number) => this.video.resized(width, height),
      seekComplete: () => this.onSeekComplete(),
      completed: () => this.onComplete(),
      failed: (error: DaxPlayerError) => this.onError(error),
      rotated: (degrees: number) => this.video.turned(degrees),
      seekRendered: (audio: boolean) => this.onSeekRendered(audio),
      subtitleAnswer: (text: string) => this.onSubtitleAnswer(text),
    };
    return sink;
  }

  private onPrepared(): void {
    const resolve = this.core.takePrepare();
    if (resolve === null) {
      return;
    }
    const duration = this.timeline.readDuration();
    this.video.readTurn(this.ctx);
    this.states.change('prepared');
    this.raise('durationUpdate', [duration]);
    const bitrates = readBitrates(this.ctx);
    if (bitrates !== null && bitrates.length > 0) {
      this.raise('availableBitrates', [bitrates]);
    }
    resolve(duration);
  }

  private onComplete(): void {
    if (this.states.current !== 'playing') {
      return;
    }
    this.timeline.stop();
    this.timeline.completed();
    this.states.change('completed');
    this.timeline.tell(this.currentTime);
  }

  private onSeekComplete(): void {
    this.seeks.complete(this.timeline.duration, (time: number) => {
      if (this.states.current === 'completed') {
        this.states.change('paused');
      }
      this.timeline.tell(time);
    });
  }

  // A seek's sound stands for its picture only where there is no video.
  private onSeekRendered(audio: boolean): void {
    if (!audio || this.video.width === 0) {
      this.seeks.rendered();
    }
  }

  // Gives up the place and the core at a media error, so that the next player may prepare
  // and no late event of this core reaches it; the state stays 'error' until reset().
  private onError(error: DaxPlayerError): void {
    this.timeline.stop();
    this.core.rejectPending(error);
    this.states.change('error');
    this.raise('error', [error]);
    this.core.tearDown('a media error');
  }

  private switchTrack(call: PlayerCall, index: number, select: boolean): Promise<void> {
    if (!isCount(index, MAX_INT32)) {
      return rejected<void>(invalidParameter(call, 'a track index from 0', describe(index)));
    }
    return this.states.whenAllowed<void>(call, () => this.selector.switchTrack(call, index, select));
  }

  private addSubtitle(call: PlayerCall, url: string, source: string): Promise<void> {
    return this.states.whenAllowed<void>(call, () => {
      if (this.core.running && !showsSubtitles(this.ctx)) {
        return rejected<void>(noSubtitles(call));
      }
      return this.subtitleFiles.add(url, source);
    });
  }

  // A file refused that no add waits for: an 'error' that leaves the state as it is (the
  // media plays on).
  private onSubtitleAnswer(text: string): void {
    const refused = this.subtitleFiles.answer(text);
    if (refused !== null) {
      this.raise('error', [refused]);
    }
  }
}
