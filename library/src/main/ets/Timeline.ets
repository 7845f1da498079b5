// The media's timeline as the player tells it: the duration (from prepared on, followed
// while playing where the core learns the real length, kept through stop; -1 for a live
// source), the passes the core counted as played to the end (one endOfStream each, also for
// the passes a loop ends without an event), and the timeUpdate timer that runs while
// playing. The player starts and stops the timer with its state, and asks it for the
// duration and the passes at prepared and at completion.
//
// Script thread only: the timer runs there.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { PROP_PLAYS_COMPLETED } from './CoreProps';
import { Listeners } from './Listeners';
import { Ticker } from './Ticker';

/** How often timeUpdate fires while playing, in milliseconds (and once on every seek). */
export const TIME_UPDATE_INTERVAL_MS = 100;

export class Timeline {
  private readonly ctx: DaxPlayerContext;
  private readonly listeners: Listeners;
  // The player's position, which reads 0 where no media is loaded.
  private readonly position: () => number;
  private readonly ticker: Ticker = new Ticker(TIME_UPDATE_INTERVAL_MS);
  private durationMs: number = -1;
  private passesSeen: number = 0;

  constructor(ctx: DaxPlayerContext, listeners: Listeners, position: () => number) {
    this.ctx = ctx;
    this.listeners = listeners;
    this.position = position;
  }

  /** The duration in milliseconds; -1 when unknown. */
  get duration(): number {
    return this.durationMs;
  }

  /** A new core: it has counted no passes yet. */
  attach(): void {
    this.passesSeen = 0;
  }

  /** The core is prepared: its duration is the media's. */
  readDuration(): number {
    this.durationMs = this.ctx._getDuration();
    return this.durationMs;
  }

  /** The source is gone: the duration is unknown again. */
  forget(): void {
    this.durationMs = -1;
  }

  /** timeUpdate every interval from now on, with endOfStream for the passes loops end. */
  start(): void {
    this.ticker.start(() => {
      this.countPasses();
      this.followDuration();
      this.tell(this.position());
    });
  }

  stop(): void {
    this.ticker.stop();
  }

  /** timeUpdate with `time`. */
  tell(time: number): void {
    this.listeners.emit('timeUpdate', [time]);
  }

  /**
   * The core played to the end: the length it learnt, then its passes' endOfStream (one
   * where it does not count them).
   */
  completed(): void {
    this.followDuration();
    if (!this.countPasses()) {
      this.listeners.emit('endOfStream', []);
    }
  }

  // A duration the core learns while playing (an estimate that the media outlasted, known
  // at its end) is told once it changes.
  private followDuration(): void {
    const duration = this.ctx._getDuration();
    if (typeof duration !== 'number' || duration === this.durationMs || this.durationMs < 0) {
      return;
    }
    this.durationMs = duration;
    this.listeners.emit('durationUpdate', [duration]);
  }

  // endOfStream for every pass the core counted since the last look (loops end passes
  // without an event); false where the core does not count them.
  private countPasses(): boolean {
    const passes = Number(this.ctx._getPropertyLong(PROP_PLAYS_COMPLETED, '-1'));
    if (passes < 0) {
      return false;
    }
    for (; this.passesSeen < passes; this.passesSeen++) {
      this.listeners.emit('endOfStream', []);
    }
    return true;
  }
}
