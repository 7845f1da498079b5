// The media's tracks as the player's calls see them (their descriptions, the one that plays
// of each type), and the switches asked of the core and not yet confirmed: the last track
// selection asked of each type, and the variant a setBitrate() asked for. The core switches streams and
// variants on its own thread and posts nothing when done, so the selector reads them back
// on a poll timer until they show (trackChange, bitrateDone) or a bounded time has passed.
// The player hands it the calls its state allows, and the end of every core session.
//
// Invariants: at most one selection waits per track type (the core plays the last one
// asked); the poll timer runs exactly while a selection or a variant waits.
//
// Script thread only (the player's): the poll timer runs there.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { askBitrate, currentBitrate, readBitrates, variantFor } from './Bitrates';
import { noSubtitles, rejected, unsupported } from './Checks';
import { DaxErrorCode, DaxPlayerError, invalidParameter } from './DaxPlayerError';
import { Listeners } from './Listeners';
import { MediaType } from './PlayerTypes';
import { showsSubtitles } from './Subtitles';
import { Ticker } from './Ticker';
import { MediaDescription, isTrackType, readTracks, selectedStream, streamCount, streamType } from './Tracks';

/** How often and how long a switch is watched for the core's confirmation. */
const POLL_MS = 20;
const POLL_LIMIT = 250;

// A track selection waiting for the core to confirm it.
interface TrackWatch {
  index: number;
  type: MediaType;
  select: boolean;
  polls: number;
}

export class TrackSelector {
  private readonly ctx: DaxPlayerContext;
  private readonly listeners: Listeners;
  private readonly ticker: Ticker = new Ticker(POLL_MS);
  private watches: TrackWatch[] = [];
  // The bitrate a setBitrate() waits for the core to play (its variant), -1 for none, and
  // the looks at it so far.
  private bitrateWatch: number = -1;
  private bitratePolls: number = 0;

  constructor(ctx: DaxPlayerContext, listeners: Listeners) {
    this.ctx = ctx;
    this.listeners = listeners;
  }

  /** The tracks' descriptions, for `call` (one the player's state allows). */
  tracks(call: string): Promise<MediaDescription[]> {
    const tracks = readTracks(this.ctx);
    return tracks === null ? rejected<MediaDescription[]>(unsupported(call)) : Promise.resolve(tracks);
  }

  /** The index of the track of `type` that plays, -1 for none, for `call` (one the state allows). */
  currentTrack(call: string, type: MediaType): Promise<number> {
    if (streamCount(this.ctx) < 0) {
      return rejected<number>(unsupported(call));
    }
    return Promise.resolve(selectedStream(this.ctx, type));
  }

  /** Selects (or deselects) track `index`, a count the player's state allows `call` for. */
  switchTrack(call: string, index: number, select: boolean): Promise<void> {
    const count = streamCount(this.ctx);
    if (count < 0) {
      return rejected<void>(unsupported(call));
    }
    const type = index < count ? streamType(this.ctx, index) : -1;
    if (!isTrackType(type)) {
      return rejected<void>(invalidParameter(call, 'the index of an audio, video or subtitle track',
        `${index} (${count} streams)`));
    }
    if (type === MediaType.MEDIA_TYPE_SUBTITLE && !showsSubtitles(this.ctx)) {
      return rejected<void>(noSubtitles(call));
    }
    const watch: TrackWatch = { index: index, type: type as MediaType, select: select, polls: 0 };
    if ((this.askedTrack(watch.type) === index) === select) {
      return Promise.resolve();
    }
    this.ctx._setStreamSelected(String(index), select ? 'true' : 'false');
    // The core plays the last one asked of a type, so only that one is watched, and only
    // after this turn, in which a later call may still replace it.
    this.watches = this.watches.filter((w: TrackWatch) => w.type !== watch.type);
    this.watches.push(watch);
    this.startPolls();
    return Promise.resolve();
  }

  /** Asks for the variant of `bitrate` (0: the core's choice), a count the state allows. */
  setBitrate(bitrate: number): void {
    const bitrates = readBitrates(this.ctx);
    if (bitrates === null || bitrates.length === 0) {
      throw new DaxPlayerError(DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY, bitrates === null ?
        'unsupported capability: setBitrate() needs the core\'s variant properties, which this core does not have' :
        'unsupported capability: setBitrate() needs a source of several bitrates (an HLS master playlist)');
    }
    askBitrate(this.ctx, bitrate);
    // The core's own choice is whichever it plays.
    this.bitrateWatch = bitrate === 0 ? currentBitrate(this.ctx) : variantFor(bitrates, bitrate);
    this.bitratePolls = 0;
    if (!this.bitrateLanded()) {
      this.startPolls();
    }
  }

  /** The core is gone: nothing waits any more. */
  detach(): void {
    this.watches = [];
    this.bitrateWatch = -1;
    this.ticker.stop();
  }

  // The track of `type` last asked for, -1 for none: a selection still waiting for the core
  // holds it, as the core switches in its own time; without one, the track that plays.
  private askedTrack(type: MediaType): number {
    for (let watch of this.watches) {
      if (watch.type === type) {
        return watch.select ? watch.index : -1;
      }
    }
    return selectedStream(this.ctx, type);
  }

  private confirmed(watch: TrackWatch): boolean {
    return (selectedStream(this.ctx, watch.type) === watch.index) === watch.select;
  }

  // bitrateDone once the variant asked for plays; false while it does not yet.
  private bitrateLanded(): boolean {
    if (this.bitrateWatch < 0 || currentBitrate(this.ctx) !== this.bitrateWatch) {
      return false;
    }
    const bitrate = this.bitrateWatch;
    this.bitrateWatch = -1;
    this.listeners.emit('bitrateDone', [bitrate]);
    return true;
  }

  private startPolls(): void {
    this.ticker.start(() => this.poll());
  }

  private poll(): void {
    if (this.bitrateWatch >= 0 && !this.bitrateLanded() && ++this.bitratePolls >= POLL_LIMIT) {
      this.bitrateWatch = -1;
    }
    const waiting: TrackWatch[] = [];
    for (let watch of this.watches) {
      if (this.confirmed(watch)) {
        this.listeners.emit('trackChange', [watch.index, watch.select]);
      } else if (++watch.polls < POLL_LIMIT) {
        waiting.push(watch);
      }
    }
    this.watches = waiting;
    if (waiting.length === 0 && this.bitrateWatch < 0) {
      this.ticker.stop();
    }
  }
}
