// The platform AVPlayer's enumerations, with its values, so that code written for it
// compiles and means the same here; and what each PlaybackSpeed is as a pace multiplier.
// Values only; no state, no threads.

/** The speeds `setSpeed` takes (AVPlayer's values; the name says the multiplier). */
export enum PlaybackSpeed {
  SPEED_FORWARD_0_75_X = 0,
  SPEED_FORWARD_1_00_X = 1,
  SPEED_FORWARD_1_25_X = 2,
  SPEED_FORWARD_1_75_X = 3,
  SPEED_FORWARD_2_00_X = 4,
  SPEED_FORWARD_0_50_X = 5,
  SPEED_FORWARD_1_50_X = 6,
  SPEED_FORWARD_3_00_X = 7,
  SPEED_FORWARD_0_25_X = 8,
  SPEED_FORWARD_0_125_X = 9,
}

/** Where a seek lands. */
export enum SeekMode {
  /** The key frame at or after the target. */
  SEEK_NEXT_SYNC = 0,
  /** The key frame at or before the target (AVPlayer's default). */
  SEEK_PREV_SYNC = 1,
  /** Exactly at the target (DaxPlayer's default). */
  SEEK_CLOSEST = 2,
}

/** What a bufferingUpdate callback reports. */
export enum BufferingInfoType {
  BUFFERING_START = 1,
  BUFFERING_END = 2,
  BUFFERING_PERCENT = 3,
  /** Milliseconds of media read ahead of the position. */
  CACHED_DURATION = 4,
}

/** Why the state changed: stateChange's second argument. */
export enum StateChangeReason {
  USER = 1,
  BACKGROUND = 2,
}

/** The type of a track. */
export enum MediaType {
  MEDIA_TYPE_AUD = 0,
  MEDIA_TYPE_VID = 1,
  MEDIA_TYPE_SUBTITLE = 2,
}

interface SpeedRow {
  speed: PlaybackSpeed;
  multiplier: number;
}

const SPEEDS: SpeedRow[] = [
  { speed: PlaybackSpeed.SPEED_FORWARD_0_75_X, multiplier: 0.75 },
  { speed: PlaybackSpeed.SPEED_FORWARD_1_00_X, multiplier: 1 },
  { speed: PlaybackSpeed.SPEED_FORWARD_1_25_X, multiplier: 1.25 },
  { speed: PlaybackSpeed.SPEED_FORWARD_1_75_X, multiplier: 1.75 },
  { speed: PlaybackSpeed.SPEED_FORWARD_2_00_X, multiplier: 2 },
  { speed: PlaybackSpeed.SPEED_FORWARD_0_50_X, multiplier: 0.5 },
  { speed: PlaybackSpeed.SPEED_FORWARD_1_50_X, multiplier: 1.5 },
  { speed: PlaybackSpeed.SPEED_FORWARD_3_00_X, multiplier: 3 },
  { speed: PlaybackSpeed.SPEED_FORWARD_0_25_X, multiplier: 0.25 },
  { speed: PlaybackSpeed.SPEED_FORWARD_0_125_X, multiplier: 0.125 },
];

/** The pace multiplier of a PlaybackSpeed; -1 for a number that is none. */
export function speedMultiplier(speed: number): number {
  for (let row of SPEEDS) {
    if (row.speed === speed) {
      return row.multiplier;
    }
  }
  return -1;
}
