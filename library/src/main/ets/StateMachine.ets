// The player's state and the one table of which call is allowed in which state. It owns the
// current state; the player asks it before every call and tells it every change, which it
// reports as stateChange. The calls are a closed set of names: a call the table does not
// list, or a name misspelt at a call site, does not compile.
//
// Script thread only (the player's).
import { rejected } from './Checks';
import { DaxPlayerError, notAllowed } from './DaxPlayerError';
import { Listeners } from './Listeners';
import { StateChangeReason } from './PlayerTypes';

export type DaxPlayerState = 'idle' | 'initialized' | 'prepared' | 'playing' | 'paused' | 'completed' |
  'stopped' | 'released' | 'error';

/** The calls the table rules on, by the name a refusal gives them. */
export type PlayerCall = 'setting url' | 'setting fdSrc' | 'prepare()' | 'play()' | 'pause()' | 'seek()' |
  'stop()' | 'reset()' | 'release()' | 'setSpeed()' | 'setVolume()' | 'getMediaInfo()' |
  'getTrackDescription()' | 'selectTrack()' | 'deselectTrack()' | 'getCurrentTrack()' | 'setBitrate()' |
  'addSubtitleFromUrl()' | 'addSubtitleFromFd()' | 'setting loop' | 'setting speed' | 'setting volume' | 'on()';

/** The states in which media is loaded: the position and the media calls mean something. */
const MEDIA_STATES: DaxPlayerState[] = ['prepared', 'playing', 'paused', 'completed'];
const ALIVE_STATES: DaxPlayerState[] = ['idle', 'initialized', 'prepared', 'playing', 'paused', 'completed',
  'stopped', 'error'];
const SOURCE_STATES: DaxPlayerState[] = ['initialized', 'prepared', 'playing', 'paused', 'completed', 'stopped'];

// Which call is allowed in which state (the README's table). Any other call in any other
// state is refused with AVERR_OPERATE_NOT_PERMIT and changes nothing. Every call has its row:
// one left out does not compile either.
const ALLOWED_IN: Record<PlayerCall, DaxPlayerState[]> = {
  'setting url': ['idle'],
  'setting fdSrc': ['idle'],
  'prepare()': ['initialized', 'stopped'],
  'play()': ['prepared', 'paused', 'completed'],
  'pause()': ['playing'],
  'seek()': MEDIA_STATES,
  'stop()': MEDIA_STATES,
  'reset()': ALIVE_STATES,
  'release()': ALIVE_STATES,
  'setSpeed()': MEDIA_STATES,
  'setVolume()': MEDIA_STATES,
  'getMediaInfo()': MEDIA_STATES,
  'getTrackDescription()': MEDIA_STATES,
  'selectTrack()': MEDIA_STATES,
  'deselectTrack()': MEDIA_STATES,
  'getCurrentTrack()': MEDIA_STATES,
  'setBitrate()': MEDIA_STATES,
  'addSubtitleFromUrl()': SOURCE_STATES,
  'addSubtitleFromFd()': SOURCE_STATES,
  'setting loop': ALIVE_STATES,
  'setting speed': ALIVE_STATES,
  'setting volume': ALIVE_STATES,
  'on()': ALIVE_STATES,
};

export class StateMachine {
  private readonly listeners: Listeners;
  private state: DaxPlayerState = 'idle';

  constructor(listeners: Listeners) {
    this.listeners = listeners;
  }

  get current(): DaxPlayerState {
    return this.state;
  }

  /** Whether media is loaded (prepared, playing, paused or completed). */
  hasMedia(): boolean {
    return MEDIA_STATES.includes(this.state);
  }

  /** The refusal of `call` in the current state, or null where the table allows it. */
  refusal(call: PlayerCall): DaxPlayerError | null {
    return ALLOWED_IN[call].includes(this.state) ? null : notAllowed(call, this.state);
  }

  /** What `run` promises where the table allows `call`; else its refusal, rejected. */
  whenAllowed<T>(call: PlayerCall, run: () => Promise<T>): Promise<T> {
    const refused = this.refusal(call);
    return refused === null ? run() : rejected<T>(refused);
  }

  /** Throws the refusal of `call`, if the table refuses it. */
  check(call: PlayerCall): void {
    const refused = this.refusal(call);
    if (refused !== null) {
      throw refused;
    }
  }

  /** Moves to `state`; stateChange where it is another. */
  change(state: DaxPlayerState): void {
    const previous = this.state;
    if (previous === state) {
      return;
    }
    this.state = state;
    this.listeners.emit('stateChange', [state, StateChangeReason.USER, previous]);
  }
}
