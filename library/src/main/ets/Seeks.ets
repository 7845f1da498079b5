// The seeks of one player: the one sent to the core, the one waiting behind it (a newer seek
// replaces the waiting one, whose promises then settle with the replacing seek's landing),
// the landing mode the core has in force, and the seekDone owed once the landing's picture
// is in the window. The player hands it its seeks (checked and allowed), the core's seek and
// picture events, and the ends of the core's sessions.
//
// Invariants: at most one seek is sent at a time (a waiting seek has one in flight ahead of
// it); a seek's promises settle once, when it lands or the session ends; seekDone follows
// its seek's settlement and is owed for the last landing only.
//
// Script thread only (the player's): the core's events reach it there.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { PROP_SEEK_MODE } from './CoreProps';
import { rejected } from './Checks';
import { DaxErrorCode, DaxPlayerError } from './DaxPlayerError';
import { Listeners } from './Listeners';
import { SeekMode } from './PlayerTypes';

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

/** Whether `mode` is a SeekMode. */
export function isSeekMode(mode: SeekMode): boolean {
  return mode === SeekMode.SEEK_NEXT_SYNC || mode === SeekMode.SEEK_PREV_SYNC || mode === SeekMode.SEEK_CLOSEST;
}

export class Seeks {
  private readonly ctx: DaxPlayerContext;
  private readonly listeners: Listeners;
  private inFlight: SeekRequest | null = null;
  private waiting: SeekRequest | null = null;
  private modeInForce: SeekMode = SeekMode.SEEK_CLOSEST;
  // Where a finished seek landed, until its picture is in the window (seekDone); -1 for none.
  private doneAt: number = -1;
  // The seek in flight has its picture in the window already: a core that reports a seek
  // done only once its picture shows sends the picture's event first.
  private pictureShown: boolean = false;

  constructor(ctx: DaxPlayerContext, listeners: Listeners) {
    this.ctx = ctx;
    this.listeners = listeners;
  }

  /**
   * A seek to `ms` landing as `mode`: sent now, or waiting for the one under way; refused
   * on a live source (`durationMs` -1).
   */
  request(ms: number, mode: SeekMode, durationMs: number): Promise<number> {
    if (durationMs < 0) {
      // A live source (duration -1) has no place to go to: the core is not asked, and
      // playing goes on untouched.
      return rejected<number>(new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
        'operation not allowed: seek() on a live source, which has no duration to seek in'));
    }
    return new Promise<number>((resolve: (value: number) => void, reject: (error: DaxPlayerError) => void) => {
      const request: SeekRequest = { ms: ms, mode: mode, settles: [{ resolve: resolve, reject: reject }] };
      if (this.inFlight === null) {
        this.send(request);
        return;
      }
      const replaced = this.waiting;
      if (replaced !== null) {
        request.settles = replaced.settles.concat(request.settles);
      }
      this.waiting = request;
    });
  }

  /**
   * The core finished the seek in flight: its promises resolve with the landing (clamped to
   * `durationMs` where known), `landed` runs (the player's state and timeUpdate), then the
   * seekDone bookkeeping and the waiting seek, if any, goes out.
   */
  complete(durationMs: number, landed: (time: number) => void): void {
    const done = this.inFlight;
    this.inFlight = null;
    // Where the seek put the clock: an exact seek lands on its target (the picture shown
    // there may be stamped up to a frame later); a key-frame seek where the core says.
    let time = done !== null && done.mode === SeekMode.SEEK_CLOSEST ? done.ms : this.ctx._getCurrentPosition();
    if (durationMs >= 0 && time > durationMs) {
      time = durationMs;
    }
    if (done !== null) {
      done.settles.forEach((settle: Settle) => settle.resolve(time));
    }
    landed(time);
    if (done !== null) {
      this.flushDone();
      this.doneAt = time;
      if (this.pictureShown) {
        // After the seek's promise has settled and its callbacks have run, as when the
        // picture comes later.
        this.pictureShown = false;
        setTimeout(() => this.flushDone(), 0);
      }
    }
    const next = this.waiting;
    if (next !== null) {
      this.waiting = null;
      // The core drops the picture of a seek a newer one overtakes: that seek is done now.
      this.flushDone();
      this.send(next);
    }
  }

  /** The picture (or, without video, the sound) at a seek's landing is out. */
  rendered(): void {
    this.pictureShown = this.inFlight !== null;
    this.flushDone();
  }

  /** A new core: it lands exactly until told otherwise. */
  attach(): void {
    this.modeInForce = SeekMode.SEEK_CLOSEST;
  }

  /** The core is gone: no seekDone is owed (its seeks are rejected by rejectAll). */
  forget(): void {
    this.doneAt = -1;
    this.pictureShown = false;
  }

  /** The seeks sent and waiting reject with `error`. */
  rejectAll(error: DaxPlayerError): void {
    const seeks: SeekRequest[] = [];
    if (this.inFlight !== null) {
      seeks.push(this.inFlight);
    }
    if (this.waiting !== null) {
      seeks.push(this.waiting);
    }
    this.inFlight = null;
    this.waiting = null;
    seeks.forEach((s: SeekRequest) => s.settles.forEach((settle: Settle) => settle.reject(error)));
  }

  private send(request: SeekRequest): void {
    this.inFlight = request;
    this.pictureShown = false;
    if (request.mode !== this.modeInForce) {
      this.ctx._setPropertyLong(PROP_SEEK_MODE, String(request.mode));
      this.modeInForce = request.mode;
    }
    this.ctx._seekTo(String(request.ms));
  }

  private flushDone(): void {
    if (this.doneAt >= 0) {
      const time = this.doneAt;
      this.doneAt = -1;
      this.listeners.emit('seekDone', [time]);
    }
  }
}
