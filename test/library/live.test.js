'use strict';
// Live sources, failing sources and lengths learnt while playing, through the package over
// real HTTP servers on 127.0.0.1 (test/support/media_server.js): a live playlist prepares
// with duration -1 and refuses a seek while it plays on; a server that goes away is the I/O
// error naming the cause and the url played (its password masked), never completion; a VBR MP3
// whose length was estimated short plays on past it and tells its real length.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { BUILD, pkg, openPlayer, closeAll, reach, until } = require('./fixture');
const server = require('../support/media_server');

const { DaxErrorCode } = pkg;
const HLS = path.join(BUILD, 'media', 'hls');

test.afterEach(closeAll);

// The first error the player reported.
function firstError(player) {
  const seen = [];
  player.on('error', (e) => seen.push(e));
  return seen;
}

test('a live playlist prepares with duration -1, refuses a seek and plays on, and ends in an I/O error', async (t) => {
  const srv = await server.start(HLS, { live: 3 });
  t.after(() => srv.stop());
  const { player, events } = openPlayer();
  const errors = firstError(player);
  player.url = srv.url('v0.m3u8');
  assert.equal(await player.prepare(), -1);
  assert.equal(player.duration, -1);
  assert.ok(events.includes('durationUpdate -1'), events.join('\n'));
  await player.play();
  await until(() => player.currentTime >= 500, 'playing');
  const before = player.currentTime;
  await assert.rejects(player.seek(5000), (e) => {
    assert.equal(e.code, DaxErrorCode.AVERR_OPERATE_NOT_PERMIT);
    assert.match(e.message, /live/);
    return true;
  });
  assert.equal(player.state, 'playing');
  await until(() => player.currentTime >= before + 500, 'playing on');
  srv.goAway();
  await reach(player, 'error', 60000);
  assert.equal(errors[0].code, DaxErrorCode.AVERR_IO);
  // Refused, or reset when a segment was on its way as the server went.
  assert.match(errors[0].message, /(refused|reset by peer) \(FFmpeg error -\d+\), playing http:\/\/127\.0\.0\.1:\d+\/v0\.m3u8$/);
  assert.ok(!events.some((e) => e.startsWith('seekDone')), 'no seekDone');
  assert.ok(!events.includes('stateChange completed'), 'never completed');
});

test('an HLS server that goes away mid-clip is an I/O error naming the cause and the url, its password masked', async (t) => {
  const srv = await server.start(HLS, { goneafter: 4 }); // the playlist and three segments
  t.after(() => srv.stop());
  const { player, events } = openPlayer();
  const errors = firstError(player);
  player.url = srv.url('v0.m3u8').replace('://', '://viewer:s3cret@');
  assert.equal(await player.prepare(), 8000);
  await player.play();
  await reach(player, 'error', 60000);
  assert.equal(errors[0].code, DaxErrorCode.AVERR_IO);
  const masked = srv.url('v0.m3u8').replace('://', '://viewer:***@');
  assert.equal(errors[0].message, `I/O error: Connection refused (FFmpeg error -111), playing ${masked}`);
  assert.doesNotMatch(errors[0].message, /s3cret/);
  assert.ok(!events.includes('stateChange completed'), 'never completed');
});

test('a VBR MP3 whose length was estimated short plays on past it and tells its real length', async () => {
  const { player, events, times } = openPlayer();
  player.url = path.join(BUILD, 'media', 'vbr.mp3');
  const estimate = await player.prepare();
  assert.ok(estimate > 0 && estimate < 5000, `estimated ${estimate} ms of 8000`);
  await player.play();
  await reach(player, 'completed', 60000);
  const updates = events.filter((e) => e.startsWith('durationUpdate ')).map((e) => Number(e.split(' ')[1]));
  assert.equal(updates[0], estimate);
  const real = updates.at(-1);
  assert.ok(real >= 7900 && real <= 8100, `the real length ${real} ms`);
  assert.equal(player.duration, real);
  // The position went on with the sound past the estimate, and ends at the real length.
  assert.ok(times.some(({ t }) => t > estimate + 2000), `positions ${times.map(({ t }) => t)}`);
  assert.equal(times.at(-1).t, real);
});
