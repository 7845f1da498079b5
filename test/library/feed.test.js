'use strict';
// A feed on the FFmpeg engine: one player that changes clips, as the README writes it, and
// the one-player place given up by every way a player ends its media, a media error among
// them, so that the next player prepares.
const test = require('node:test');
const assert = require('node:assert/strict');
const { SAMPLE, MISSING, pkg, openPlayer, closeAll } = require('./fixture');

test.afterEach(closeAll);

// Resolves at the player's next callback of `type`; fails after `ms`.
function next(player, type, ms = 15000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${type} in ${ms} ms`)), ms);
    const cb = (...args) => {
      clearTimeout(timer);
      player.off(type, cb);
      resolve(args);
    };
    player.on(type, cb);
  });
}

test('a feed: one player changes clips, and a broken clip between them blocks nothing', async () => {
  const { player } = openPlayer();
  player.loop = true;
  const show = async (url) => {
    await player.reset();
    player.url = url;
    await player.prepare();
    await player.play();
  };
  for (const url of [SAMPLE, MISSING, SAMPLE]) {
    if (url === MISSING) {
      const failed = next(player, 'error');
      await assert.rejects(show(url), (e) => e.code === pkg.DaxErrorCode.AVERR_IO);
      await failed;
      assert.equal(player.state, 'error');
      continue;
    }
    const picture = next(player, 'startRenderFrame');
    await show(url);
    await picture;
    assert.equal(player.state, 'playing');
  }
});

// How the first player lets its media go.
const ENDS = {
  stop: (p) => p.stop(),
  reset: (p) => p.reset(),
  release: (p) => p.release(),
  'a media error': async (p) => {
    await p.reset();
    p.url = MISSING;
    await p.prepare().catch(() => {});
  },
};

for (const [how, end] of Object.entries(ENDS)) {
  test(`after ${how}, the first player's place goes to the next one`, async () => {
    const first = openPlayer().player;
    const second = openPlayer().player;
    first.url = SAMPLE;
    second.url = SAMPLE;
    await first.prepare();
    await assert.rejects(second.prepare(), (e) => e.code === pkg.DaxErrorCode.AVERR_OPERATE_NOT_PERMIT);
    await end(first);
    assert.equal(await second.prepare(), 3000);
    if (how === 'a media error') assert.equal(first.state, 'error', 'the failed player keeps its state');
  });
}
