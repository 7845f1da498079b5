// A video page's player code as written for the platform's AVPlayer, against the package's
// Index.ets alone: play once prepared, a volume, a seek bar's seek with AVPlayer's mode, a
// speed, the tracks, and the end of the clip. Answers what it heard, in order. Script thread.
import {
  DaxPlayer, DaxPlayerContext, DaxPlayerError, DaxPlayerState, MediaDescription, PlaybackSpeed, SeekMode,
  StateChangeReason,
} from '../../../library/Index';

export function playAsAVPlayerApp(ctx: DaxPlayerContext, url: string): Promise<string[]> {
  const seen: string[] = [];
  const player = new DaxPlayer(ctx);
  return new Promise<string[]>((resolve: (seen: string[]) => void) => {
    player.on('stateChange', (state: DaxPlayerState, reason: StateChangeReason) => {
      seen.push(`${state} ${reason}`);
      if (state === 'prepared') {
        player.setVolume(0.5);
        player.seek(1000, SeekMode.SEEK_PREV_SYNC).then((at: number) => {
          seen.push(`at ${at}`);
          player.setSpeed(PlaybackSpeed.SPEED_FORWARD_3_00_X);
          player.play();
        });
      } else if (state === 'completed') {
        player.release().then(() => resolve(seen));
      }
    });
    player.on('volumeChange', (volume: number) => {
      seen.push(`volume ${volume}`);
    });
    player.on('seekDone', (at: number) => {
      seen.push(`seekDone ${at}`);
    });
    player.on('speedDone', (speed: PlaybackSpeed) => {
      seen.push(`speed ${speed}`);
    });
    player.on('endOfStream', () => {
      seen.push('endOfStream');
    });
    player.on('durationUpdate', (duration: number) => {
      player.getTrackDescription().then((tracks: MediaDescription[]) => {
        seen.push(`tracks ${tracks.length}`);
      }, (e: DaxPlayerError) => {
        seen.push(`tracks ${e.code}`);
      });
      seen.push(`duration ${duration}`);
    });
    player.url = url;
    player.prepare().catch(() => {
      resolve(seen);
    });
  });
}
