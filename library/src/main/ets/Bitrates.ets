// The bitrates of the media's variants (an HLS master playlist's) as the core's variant
// properties tell them, read one variant at a time through the core's variant cursor, the
// one that plays, and asking for one. Script thread only (the player's).
//
// A core without the variant properties answers the default handed in: a variant count
// of -1, which the player turns into AVERR_UNSUPPORT_CAPABILITY. A source without
// variants has a count of 0.
import { DaxPlayerContext } from 'libdaxplayer_napi.so';
import { PROP_BITRATE, PROP_CURRENT_BITRATE, PROP_VARIANT_BITRATE, PROP_VARIANT_COUNT, PROP_VARIANT_CURSOR } from './CoreProps';

function readLong(ctx: DaxPlayerContext, id: string, fallback: number): number {
  return Number(ctx._getPropertyLong(id, String(fallback)));
}

/** The variants' bitrates in bits per second, rising; null where the core cannot tell. */
export function readBitrates(ctx: DaxPlayerContext): number[] | null {
  const count = readLong(ctx, PROP_VARIANT_COUNT, -1);
  if (count < 0) {
    return null;
  }
  const bitrates: number[] = [];
  for (let i = 0; i < count; i++) {
    ctx._setPropertyLong(PROP_VARIANT_CURSOR, String(i));
    bitrates.push(readLong(ctx, PROP_VARIANT_BITRATE, 0));
  }
  ctx._setPropertyLong(PROP_VARIANT_CURSOR, '0');
  return bitrates;
}

/** The bitrate of the variant that plays; 0 for none. */
export function currentBitrate(ctx: DaxPlayerContext): number {
  return readLong(ctx, PROP_CURRENT_BITRATE, 0);
}

/** Asks the core for the variant of `bitrate`, 0 for its own choice. */
export function askBitrate(ctx: DaxPlayerContext, bitrate: number): void {
  ctx._setPropertyLong(PROP_BITRATE, String(bitrate));
}

/**
 * The variant the core plays for `bitrate` (> 0): the one of that bitrate, else the
 * highest below it, else the lowest. `bitrates` rise.
 */
export function variantFor(bitrates: number[], bitrate: number): number {
  let pick = bitrates[0];
  for (let b of bitrates) {
    if (b <= bitrate) {
      pick = b;
    }
  }
  return pick;
}
