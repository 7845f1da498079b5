// A page's player code in AVPlayer's callback style, against the package's Index.ets
// alone: each call takes an AsyncCallback whose first argument is the error (a
// BusinessError, undefined on success). Answers what it heard, in order. Script thread.
import { BusinessError } from '@ohos.base';
import { DaxPlayer, DaxPlayerContext, MediaDescription } from '../../../library/Index';

export function playWithCallbacks(ctx: DaxPlayerContext, url: string): Promise<string[]> {
  const seen: string[] = [];
  const player = new DaxPlayer(ctx);
  const note = (call: string, err: BusinessError): void => {
    if (err) {
      seen.push(`${call} ${err.code}`);
    } else {
      seen.push(call);
    }
  };
  return new Promise<string[]>((resolve: (seen: string[]) => void) => {
    player.url = url;
    // Not allowed before prepare: the error comes with AVPlayer's code.
    player.play((err: BusinessError) => {
      note('play', err);
    });
    player.prepare((err: BusinessError) => {
      note('prepare', err);
      player.getTrackDescription((err: BusinessError, tracks: MediaDescription[]) => {
        note(err ? 'tracks' : `tracks ${tracks.length}`, err);
        player.play((err: BusinessError) => {
          note('play', err);
          player.pause((err: BusinessError) => {
            note('pause', err);
            player.stop((err: BusinessError) => {
              note('stop', err);
              player.reset((err: BusinessError) => {
                note('reset', err);
                player.release((err: BusinessError) => {
                  note('release', err);
                  resolve(seen);
                });
              });
            });
          });
        });
      });
    });
  });
}
