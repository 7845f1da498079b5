// A player's listeners: one registry keyed by event name, and the queue that calls them.
// Every call is queued and made after the call that caused it has returned (a microtask
// later), in the order the events were raised, to every listener of its type at that
// moment. A listener that throws is logged (the platform log at error level and the
// console) and never reaches the player or its caller; the other listeners still run.
//
// Script thread only: the player raises events there, and the queue drains there.
import hilog from '@ohos.hilog';
import { DaxPlayerError } from './DaxPlayerError';
import { SubtitleInfo } from './Subtitles';

/** What the callbacks are called with. */
export type EventArg = number | string | boolean | number[] | DaxPlayerError | SubtitleInfo | undefined;
/** Any callback, as the registry keeps it; the typed overloads of on/off say which. */
export type EventCallback = (...args: EventArg[]) => void;

/** The event types a player reports; any other name is refused. */
export const EVENT_TYPES: string[] = [
  'stateChange', 'timeUpdate', 'durationUpdate', 'seekDone', 'speedDone', 'volumeChange', 'videoSizeChange',
  'bufferingUpdate', 'startRenderFrame', 'endOfStream', 'trackChange', 'error', 'mediaEvent',
  'availableBitrates', 'bitrateDone', 'subtitleUpdate',
];

const LOG_DOMAIN = 0xda00;
const LOG_TAG = 'DaxPlayer';

interface Delivery {
  type: string;
  args: EventArg[];
}

function describeThrown(thrown: Object | null | undefined): string {
  if (thrown instanceof Error) {
    return thrown.stack ?? `${thrown.name}: ${thrown.message}`;
  }
  return String(thrown);
}

/** Logs what an app's callback (`which`, e.g. "a 'seekDone'") threw: it goes no further. */
export function logThrownCallback(which: string, thrown: Object | null | undefined): void {
  const text = `${which} callback threw; the player goes on: ${describeThrown(thrown)}`;
  hilog.error(LOG_DOMAIN, LOG_TAG, '%{public}s', text);
  console.error(`DaxPlayer: ${text}`);
}

export class Listeners {
  private readonly byType: Map<string, EventCallback[]> = new Map<string, EventCallback[]>();
  private queue: Delivery[] = [];
  private scheduled: boolean = false;
  private closing: boolean = false;

  constructor() {
    for (let type of EVENT_TYPES) {
      this.byType.set(type, []);
    }
  }

  /** Whether `type` is an event type a player reports. */
  knows(type: string): boolean {
    return this.byType.has(type);
  }

  add(type: string, callback: EventCallback): void {
    const list: EventCallback[] | undefined = this.byType.get(type);
    if (list !== undefined) {
      list.push(callback);
    }
  }

  /** Removes `callback` from `type`, or every callback of `type` without one. */
  remove(type: string, callback?: EventCallback): void {
    const list: EventCallback[] | undefined = this.byType.get(type);
    if (list !== undefined) {
      this.byType.set(type, list.filter((cb: EventCallback) => callback !== undefined && cb !== callback));
    }
  }

  /** Queues a call of every listener of `type` with `args`. */
  emit(type: string, args: EventArg[]): void {
    this.queue.push({ type: type, args: args });
    if (!this.scheduled) {
      this.scheduled = true;
      Promise.resolve().then(() => {
        this.drain();
      });
    }
  }

  /** Forgets every listener once the calls queued so far are made (the player's end). */
  close(): void {
    this.closing = true;
    if (!this.scheduled) {
      this.forget();
    }
  }

  // Calls queued while draining (a listener that calls the player) are made in the same
  // pass, after those queued before them.
  private drain(): void {
    this.scheduled = false;
    while (this.queue.length > 0) {
      const delivery: Delivery = this.queue.shift() as Delivery;
      const list: EventCallback[] = (this.byType.get(delivery.type) ?? []).slice();
      for (let callback of list) {
        try {
          callback(...delivery.args);
        } catch (thrown) {
          logThrownCallback(`a '${delivery.type}'`, thrown as Object);
        }
      }
    }
    if (this.closing) {
      this.forget();
    }
  }

  private forget(): void {
    for (let type of EVENT_TYPES) {
      this.byType.set(type, []);
    }
  }
}
