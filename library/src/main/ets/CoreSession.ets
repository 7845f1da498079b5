// The player's core sessions. Every prepare() sets a native core up (a session), which lasts
// until stop, reset, release or a media error tears it down; each session has a listener of
// its own, so that events still queued for an earlier session are dropped. It owns the
// session count, whether a core is set up, the prepare that waits for the core, the player's
// hold on the one-player place, and the settings every new core is given (loop, pace,
// volume), which reach a running core as they change. At each set-up and tear-down it
// attaches and detaches the units that live with a core (seeks, track switches, timeline,
// subtitle files).
//
// Invariants: a listener serves only the session it was made for; the place is held from a
// set-up's claim until that session ends; nothing waits for a core once its session ended.
//
// Script thread only (the player's).
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { ActivePlace } from './ActivePlace';
import { rejected } from './Checks';
import { CoreEventSink, sessionListener } from './CoreEvents';
import { PROP_SPEED } from './CoreProps';
import { DaxErrorCode, DaxPlayerError, notAllowed } from './DaxPlayerError';
import { Listeners } from './Listeners';
import { Seeks } from './Seeks';
import { DaxPlayerState } from './StateMachine';
import { SubtitleFiles } from './Subtitles';
import { Timeline } from './Timeline';
import { TrackSelector } from './TrackSelector';

interface Settle {
  resolve: (value: number) => void;
  reject: (error: DaxPlayerError) => void;
}

/** The units that live with a core: attached at its set-up, detached at its end. */
export interface SessionUnits {
  listeners: Listeners;
  seeks: Seeks;
  selector: TrackSelector;
  timeline: Timeline;
  subtitles: SubtitleFiles;
}

export class CoreSession {
  private readonly ctx: DaxPlayerContext;
  private readonly units: SessionUnits;
  private readonly state: () => DaxPlayerState;
  private readonly place: ActivePlace;
  // Counts native set-ups and tear-downs; a listener serves only the session it was made for.
  private session: number = 0;
  private setUp: boolean = false;
  private pendingPrepare: Settle | null = null;
  private looping: boolean = false;
  private pace: number = 1;
  private level: number = 1;

  constructor(ctx: DaxPlayerContext, units: SessionUnits, state: () => DaxPlayerState) {
    this.ctx = ctx;
    this.units = units;
    this.state = state;
    this.place = new ActivePlace(ctx, state);
  }

  /** Whether a core is set up (from prepare() until its session ends). */
  get running(): boolean {
    return this.setUp;
  }

  get loop(): boolean {
    return this.looping;
  }

  get speed(): number {
    return this.pace;
  }

  get volume(): number {
    return this.level;
  }

  setLoop(loop: boolean): void {
    this.looping = loop;
    if (this.setUp) {
      this.ctx._setLoopCount(loop ? '0' : '1');
    }
  }

  setSpeed(speed: number): void {
    this.pace = speed;
    if (this.setUp) {
      this.ctx._setPropertyFloat(PROP_SPEED, String(speed));
    }
  }

  setVolume(volume: number): void {
    this.level = volume;
    if (this.setUp) {
      this.ctx._setVolume(String(volume), String(volume));
    }
  }

  /**
   * Sets a core up for `source` (a prepare() the state allows) and resolves with the
   * duration once the player hands over the core's prepared event (takePrepare()).
   */
  open(source: string, sink: CoreEventSink): Promise<number> {
    if (this.pendingPrepare !== null) {
      return rejected<number>(notAllowed('prepare() while one is in progress', this.state()));
    }
    const held = this.place.heldByOther();
    if (held !== null) {
      return rejected<number>(held);
    }
    this.session++;
    this.ctx._native_setup();
    const claimRefused = this.place.claim();
    if (claimRefused !== null) {
      // Before the listener: the player that holds the place keeps its events. The core
      // just made for this player is shut down, as it will not be used.
      this.ctx._release();
      return rejected<number>(claimRefused);
    }
    return new Promise<number>((resolve: (value: number) => void, reject: (error: DaxPlayerError) => void) => {
      this.pendingPrepare = { resolve: resolve, reject: reject };
      this.listen(sink, source);
      this.ctx._setDataSource(source);
      this.ctx._prepareAsync();
    });
  }

  /** The resolution of the prepare that waits, which no longer waits; null for none. */
  takePrepare(): ((duration: number) => void) | null {
    const settle = this.pendingPrepare;
    this.pendingPrepare = null;
    return settle === null ? null : settle.resolve;
  }

  /** The prepare and the seeks that wait reject with `error`. */
  rejectPending(error: DaxPlayerError): void {
    const prepare = this.pendingPrepare;
    this.pendingPrepare = null;
    if (prepare !== null) {
      prepare.reject(error);
    }
    this.units.seeks.rejectAll(error);
  }

  /** Shuts the core down (`call` did) so that it sends nothing more; the next prepare makes a new one. */
  tearDown(call: string): void {
    const hadPlayer = this.setUp;
    this.units.timeline.stop();
    this.end(call);
    if (hadPlayer) {
      this.ctx._reset();
    }
  }

  /** The player's end: the core, if it ever had one, is released. */
  close(): void {
    const hadPlayer = this.session > 0;
    this.units.timeline.stop();
    this.end('release()');
    if (hadPlayer) {
      this.ctx._release();
    }
  }

  // The listener that serves only this session, and the settings the new core needs.
  private listen(sink: CoreEventSink, source: string): void {
    const session = this.session;
    this.ctx._setMessageListener(sessionListener(() => session === this.session, this.units.listeners, sink, source));
    this.setUp = true;
    this.units.subtitles.attach(this.ctx);
    this.units.seeks.attach();
    this.units.timeline.attach();
    this.ctx._setLoopCount(this.looping ? '0' : '1');
    this.ctx._setPropertyFloat(PROP_SPEED, String(this.pace));
    this.ctx._setVolume(String(this.level), String(this.level));
  }

  // Ends the session: events still queued for it are dropped, pending calls rejected, and
  // the one-player place given up.
  private end(call: string): void {
    this.session++;
    this.setUp = false;
    this.units.selector.detach();
    this.units.seeks.forget();
    const error = new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
      `operation not allowed: interrupted by ${call}`);
    this.rejectPending(error);
    this.units.subtitles.detach(error);
    this.place.giveUp();
  }
}
