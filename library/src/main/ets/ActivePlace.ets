// The one-player place. The module has one event listener for the whole process and events
// do not say which player sent them, so one player at a time holds the events (the active
// player, from prepare() until stop, reset, release or a media error). The place is claimed
// through the core's process-wide claim property, so that players of other script threads
// (copies of this package of their own) are refused too; where the core lacks the property,
// the holder of this copy of the package alone keeps the rule. It also keeps the contexts
// that have a player, one player per XComponent.
//
// Owns the holder and the contexts of this copy of the package, and each player's claim.
// Script thread only (this copy's players'); other threads are kept out by the claim.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { PROP_ACTIVE_CLAIM } from './CoreProps';
import { DaxErrorCode, DaxPlayerError } from './DaxPlayerError';

/** What claiming the place answered. */
enum Claim {
  CLAIMED,
  REFUSED,
  /** The core lacks the claim property: this copy of the package guards alone. */
  UNKNOWN,
}

// The place of the player that holds the events.
let holder: ActivePlace | null = null;
const drivenContexts: DaxPlayerContext[] = [];

const ONE_PLAYER_RULE = 'only one player at a time may be past \'initialized\', as the module has one event ' +
  'listener for all players (stop, reset or release the other first)';

/** Takes `ctx` for a new player; throws where it is no XComponent's context or has one already. */
export function adoptContext(ctx: DaxPlayerContext): void {
  if (ctx === null || ctx === undefined || typeof ctx._native_setup !== 'function') {
    throw new DaxPlayerError(DaxErrorCode.AVERR_INVALID_PARAMETER,
      'invalid parameter: DaxPlayer takes the onLoad context of an XComponent whose library is daxplayer_napi');
  }
  if (drivenContexts.includes(ctx)) {
    throw new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
      'operation not allowed: this XComponent already has a DaxPlayer; release it first');
  }
  drivenContexts.push(ctx);
}

/** `ctx` is free for a new player (its player is released). */
export function releaseContext(ctx: DaxPlayerContext): void {
  const index = drivenContexts.indexOf(ctx);
  if (index >= 0) {
    drivenContexts.splice(index, 1);
  }
}

/** One player's hold on the place. */
export class ActivePlace {
  private readonly ctx: DaxPlayerContext;
  // The player's state, for another player's refusal.
  private readonly state: () => string;
  private claimed: boolean = false;

  constructor(ctx: DaxPlayerContext, state: () => string) {
    this.ctx = ctx;
    this.state = state;
  }

  /** The refusal of prepare() while another player of this copy holds the place; else null. */
  heldByOther(): DaxPlayerError | null {
    if (holder === null || holder === this) {
      return null;
    }
    return new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
      `operation not allowed: prepare() while another DaxPlayer is '${holder.state()}'; ${ONE_PLAYER_RULE}`);
  }

  /**
   * Claims the place for the core just set up: null once held, else the refusal (a player
   * of another thread or copy holds it).
   */
  claim(): DaxPlayerError | null {
    const claim = this.claimProperty();
    if (claim === Claim.REFUSED) {
      return new DaxPlayerError(DaxErrorCode.AVERR_OPERATE_NOT_PERMIT,
        `operation not allowed: prepare() while a DaxPlayer of this process (of this or another thread) holds ` +
          `the events; ${ONE_PLAYER_RULE}`);
    }
    this.claimed = claim === Claim.CLAIMED;
    holder = this;
    return null;
  }

  giveUp(): void {
    if (this.claimed) {
      this.claimed = false;
      this.ctx._setPropertyLong(PROP_ACTIVE_CLAIM, '0');
    }
    if (holder === this) {
      holder = null;
    }
  }

  // Claims the process-wide place of the player whose events the listener carries.
  private claimProperty(): Claim {
    this.ctx._setPropertyLong(PROP_ACTIVE_CLAIM, '1');
    const answer = this.ctx._getPropertyLong(PROP_ACTIVE_CLAIM, '-1');
    return answer === '1' ? Claim.CLAIMED : answer === '0' ? Claim.REFUSED : Claim.UNKNOWN;
  }
}
