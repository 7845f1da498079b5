// The video's size and turn as the core last reported them: its size events (passed on as
// videoSizeChange) and its rotation, from the rotation event or the property read once
// prepared. The player hands it those events and forgets it all at reset().
//
// Script thread only (the player's): the core's events reach it there.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { PROP_ROTATION } from './CoreProps';
import { Listeners } from './Listeners';

/** The turns the core reports, in clockwise degrees. */
const ROTATIONS: number[] = [0, 90, 180, 270];

export class VideoSize {
  private readonly listeners: Listeners;
  private shownWidth: number = 0;
  private shownHeight: number = 0;
  private turn: number = 0;

  constructor(listeners: Listeners) {
    this.listeners = listeners;
  }

  /** The size as shown (turned), 0 before the core reported one. */
  get width(): number {
    return this.shownWidth;
  }

  get height(): number {
    return this.shownHeight;
  }

  /** Clockwise degrees: 0, 90, 180 or 270. */
  get rotation(): number {
    return this.turn;
  }

  /** The core's size event. */
  resized(width: number, height: number): void {
    this.shownWidth = width;
    this.shownHeight = height;
    this.listeners.emit('videoSizeChange', [width, height]);
  }

  /** A turn of `degrees` the core reported; any other number than a quarter turn is passed over. */
  turned(degrees: number): void {
    if (ROTATIONS.indexOf(degrees) >= 0) {
      this.turn = degrees;
    }
  }

  /** The turn the prepared core tells, where it has the property (else its event alone tells). */
  readTurn(ctx: DaxPlayerContext): void {
    const turned = Number(ctx._getPropertyLong(PROP_ROTATION, '-1'));
    if (turned >= 0) {
      this.turned(turned);
    }
  }

  forget(): void {
    this.shownWidth = 0;
    this.shownHeight = 0;
    this.turn = 0;
  }
}
