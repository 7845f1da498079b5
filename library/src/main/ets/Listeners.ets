// A player's listeners: the callbacks' types, one registry keyed by event name, and the
// queue that calls them.
// Every call is queued and made after the call that caused it has returned (a microtask
// later), in the order the events were raised, to every listener of its type at that
// moment. A listener that throws is logged (the platform log at error level and the
// console) and never reaches the player or its caller; the other listeners still run.
//
// Script thread only: the player raises events there, and the queue drains there.
import hilog from '@ohos.hilog';
import { DaxPlayerError } from './DaxPlayerError';
import { BufferingInfoType, PlaybackSpeed, StateChangeReason } from './PlayerTypes';
import { DaxPlayerState } from './StateMachine';
import { SubtitleInfo } from './Subtitles';

export type StateChangeCallback = (state: DaxPlayerState, reason: StateChangeReason, previous: DaxPlayerState) => void;
export type TimeUpdateCallback = (time: number) => void;
export type DurationUpdateCallback = (duration: number) => void;
export type SeekDoneCallback = (time: number) => void;
export type SpeedDoneCallback = (speed: PlaybackSpeed) => void;
export type VolumeChangeCallback = (volume: number) => void;
export type VideoSizeChangeCallback = (width: number, height: number) => void;
export type BufferingUpdateCallback = (infoType: BufferingInfoType, value: number) => void;
export type StartRenderFrameCallback = () => void;
export type EndOfStreamCallback = () => void;
export type TrackChangeCallback = (index: number, isSelect: boolean) => void;
/** The variants' bitrates (bits per second, rising), once prepared, for a source that has several. */
export type AvailableBitratesCallback = (bitrates: number[]) => void;
/** The bitrate of the variant that plays, once a setBitrate() has landed. */
export type BitrateDoneCallback = (bitrate: number) => void;
export type ErrorCallback = (error: DaxPlayerError) => void;
/** What shows of the subtitle track, at each change: a cue's text, or '' where it ends. */
export type SubtitleUpdateCallback = (info: SubtitleInfo) => void;
/** Every media event of the player as the module delivered it, for logs and diagnostics. */
export type MediaEventCallback = (what: number, arg1: number, arg2: number, text?: string) => void;

/** Any of the typed callbacks, as on() and off() take them. */
export type AnyCallback = StateChangeCallback | TimeUpdateCallback | SpeedDoneCallback | VideoSizeChangeCallback |
  BufferingUpdateCallback | StartRenderFrameCallback | TrackChangeCallback | ErrorCallback | MediaEventCallback |
  AvailableBitratesCallback | BitrateDoneCallback | SubtitleUpdateCallback;

/** What the callbacks are called with. */
export type EventArg = number | string | boolean | number[] | DaxPlayerError | SubtitleInfo | undefined;
/** Any callback, as the registry keeps it; the typed overloads of on/off say which. */
export type EventCallback = (...args: EventArg[]) => void;

/** The event types a player reports, as the player raises them: a misspelt one does not compile. */
export type EventType = 'stateChange' | 'timeUpdate' | 'durationUpdate' | 'seekDone' | 'speedDone' | 'volumeChange' |
  'videoSizeChange' | 'bufferingUpdate' | 'startRenderFrame' | 'endOfStream' | 'trackChange' | 'error' | 'mediaEvent' |
  'availableBitrates' | 'bitrateDone' | 'subtitleUpdate';

/** The event types a player reports; any other name is refused. */
export const EVENT_TYPES: EventType[] = [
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
  emit(type: EventType, args: EventArg[]): void {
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
