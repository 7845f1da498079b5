// An application's code against the package's Index.ets alone: it drives one clip through
// every state of the player and answers the states it saw, in order. Script thread.
import { DaxPlayer, DaxPlayerContext, DaxPlayerError, DaxPlayerState } from '../../../library/Index';

export async function playThroughEveryState(ctx: DaxPlayerContext, url: string, missing: string): Promise<string[]> {
  const seen: string[] = [];
  const player = new DaxPlayer(ctx);
  player.on('stateChange', (state: DaxPlayerState) => {
    seen.push(state);
  });
  player.url = url;
  player.speed = 0;
  await player.prepare();
  await player.play();
  await player.pause();
  await player.seek(1000);
  await new Promise<void>((resolve: () => void) => {
    player.on('stateChange', (state: DaxPlayerState) => {
      if (state === 'completed') {
        resolve();
      }
    });
    player.play();
  });
  await player.stop();
  await player.reset();
  player.url = missing;
  try {
    await player.prepare();
  } catch (e) {
    seen.push(`rejected ${(e as DaxPlayerError).code}`);
  }
  await player.release();
  return seen;
}
