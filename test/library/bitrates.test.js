'use strict';
// The variants of an HLS master playlist through the package, over a real HTTP server on
// 127.0.0.1: availableBitrates once prepared, setBitrate() confirmed by bitrateDone once
// the core plays that variant (then the clip plays to its end), and
// AVERR_UNSUPPORT_CAPABILITY for a source without variants and for a core without them.
const { eventually } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { BUILD, SAMPLE, pkg, openPlayer, closeAll, reach, delivered } = require('./fixture');
const server = require('../support/media_server');
const { PROP_VARIANT_COUNT } = require('../support/codes');

const { DaxErrorCode } = pkg;
const LOW = 145200; // the bitrates the build's master playlist states
const HIGH = 475200;
const TYPES = ['availableBitrates', 'bitrateDone'];

test.afterEach(closeAll);

test('availableBitrates once prepared, and setBitrate() lands with bitrateDone', async (t) => {
  const srv = await server.start(path.join(BUILD, 'media'));
  t.after(() => srv.stop());
  const { player, events } = openPlayer(TYPES);
  player.url = srv.url('hls/master.m3u8');
  await player.prepare();
  await delivered();
  assert.ok(events.includes(`availableBitrates ${LOW},${HIGH}`), events.join('\n'));
  await player.play();
  player.setBitrate(LOW + 1000); // between the two: the lower one plays
  assert.ok(await eventually(() => events.includes(`bitrateDone ${LOW}`)), events.join('\n'));
  player.setBitrate(0); // the core's choice again: whichever it plays is done
  assert.ok(await eventually(() => events.filter((e) => e.startsWith('bitrateDone ')).length === 2), events.join('\n'));
  await reach(player, 'completed', 60000);
  assert.ok(!events.some((e) => e.startsWith('error ')), events.join('\n'));
  assert.throws(() => player.setBitrate(-1), (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER);
});

const UNSUPPORTED = [
  { name: 'a source without variants', fake: false },
  { name: 'a core without the variant properties', fake: true },
];

for (const c of UNSUPPORTED) {
  test(`setBitrate() on ${c.name} throws 801 and availableBitrates never fires`, async () => {
    const { ctx, target, player, events } = openPlayer(TYPES);
    // A core that lacks a property answers the default handed in.
    if (c.fake) target._getPropertyLong = (id, fallback) => (id === PROP_VARIANT_COUNT ? fallback : ctx._getPropertyLong(id, fallback));
    player.url = SAMPLE;
    await player.prepare();
    await delivered();
    assert.throws(
      () => player.setBitrate(LOW),
      (e) => e.code === DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY && e.message.includes('setBitrate()'),
    );
    assert.deepEqual(events.filter((e) => TYPES.includes(e.split(' ')[0])), []);
  });
}
