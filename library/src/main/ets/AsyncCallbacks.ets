// AVPlayer's AsyncCallback forms of the calls that have a promise form: the call runs as
// its promise form does, and the callback gets what the promise settles with, as the
// platform calls it: (undefined, value) once it resolves, (error) with the DaxPlayerError,
// which has a BusinessError's code, once it rejects; after the call, never inside it. A
// callback that throws is logged like an event callback and goes no further.
//
// Script thread only, as the player.
import { AsyncCallback, BusinessError } from '@ohos.base';
import { DaxPlayerError, invalidParameter } from './DaxPlayerError';
import { logThrownCallback } from './Listeners';

// The platform passes no error as undefined, which its BusinessError type does not admit.
const NO_ERROR: BusinessError | undefined = undefined;

function callBack<T>(call: string, callback: AsyncCallback<T>, error: BusinessError, value: T): void {
  try {
    callback(error, value);
  } catch (thrown) {
    logThrownCallback(`the ${call}`, thrown as Object);
  }
}

/**
 * The promise `run` makes when there is no callback; with one, nothing, and the callback
 * gets the outcome. A callback that is no function throws AVERR_INVALID_PARAMETER before
 * `run` is called.
 */
export function answer<T>(call: string, callback: AsyncCallback<T> | undefined, run: () => Promise<T>): Promise<T> | undefined {
  if (callback === undefined) {
    return run();
  }
  if (typeof callback !== 'function') {
    throw invalidParameter(call, 'an AsyncCallback function or none', typeof callback);
  }
  const nothing: T | undefined = undefined;
  run().then((value: T) => {
    callBack<T>(call, callback, NO_ERROR!, value);
  }, (error: DaxPlayerError) => {
    callBack<T>(call, callback, error, nothing!);
  });
  return undefined;
}
