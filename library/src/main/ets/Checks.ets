// The argument checks and refusals the player's calls share: what counts as a count, how a
// wrong argument is shown in the error, the promise that rejects at once, and the refusals
// of a core that lacks a capability. Plain functions, no state; the player and its units
// call them on the script thread.
import { DaxErrorCode, DaxPlayerError, invalidParameter } from './DaxPlayerError';

/** The largest number the module's methods take as a 32-bit integer (a seek's position, an fd). */
export const MAX_INT32 = 2147483647;

/** `value` in an error's "got" part: a text in quotes, anything else with its type. */
export function describe(value: number): string {
  return typeof value === 'string' ? `"${value}"` : `${typeof value} ${String(value)}`;
}

/** Whether `value` is an integer from 0 to `max`. */
export function isCount(value: number, max: number): boolean {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= max;
}

export function rejected<T>(error: DaxPlayerError): Promise<T> {
  return new Promise<T>((resolve: (value: T) => void, reject: (error: DaxPlayerError) => void) => {
    reject(error);
  });
}

/** The refusal of a call that needs a core that shows subtitle tracks. */
export function noSubtitles(call: string): DaxPlayerError {
  return new DaxPlayerError(DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY,
    `unsupported capability: ${call} needs a core that shows subtitle tracks, which this core does not`);
}

/** The refusal of a call that needs the core's stream properties. */
export function unsupported(call: string): DaxPlayerError {
  return new DaxPlayerError(DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY,
    `unsupported capability: ${call} needs the core's stream properties, which this core does not have`);
}

/** Throws where `speed` cannot be a pace: the core takes a 32-bit float from 0 up. */
export function checkSpeed(speed: number): void {
  // A speed beyond the float's range would arrive as infinity, and one too small for it as
  // 0, which means as fast as possible.
  if (typeof speed !== 'number' || !Number.isFinite(Math.fround(speed)) || speed < 0 ||
    (speed !== 0 && Math.fround(speed) === 0)) {
    throw invalidParameter('speed', 'a finite number from 0 up (a 32-bit float; 0 itself means unpaced)',
      describe(speed));
  }
}

/** Throws where `volume` (given to `call`) is no number from 0 to 1. */
export function checkVolume(call: string, volume: number): void {
  if (typeof volume !== 'number' || !Number.isFinite(volume) || volume < 0 || volume > 1) {
    throw invalidParameter(call, 'a number from 0 to 1', describe(volume));
  }
}
