'use strict';
// The variants of an HLS master playlist through the package, over a real HTTP server on
// 127.0.0.1: availableBitrates once prepared, setBitrate() confirmed by bitrateDone once
// the core plays that variant (then the clip plays to its end), and
// AVERR_UNSUPPORT_CAPABILITY for a source without variants (a master playlist of one
// variant among them) and for a core without them.
const { eventually } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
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
  player.setBitrate(HIGH); // a listed one above the lowest: that one
  assert.ok(await eventually(() => events.includes(`bitrateDone ${HIGH}`)), events.join('\n'));
  player.setBitrate(0); // the core's choice again: whichever it plays is done
  assert.ok(await eventually(() => events.filter((e) => e.startsWith('bitrateDone ')).length === 3), events.join('\n'));
  await reach(player, 'completed', 60000);
  assert.ok(!events.some((e) => e.startsWith('error ')), events.join('\n'));
  assert.throws(() => player.setBitrate(-1), (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER);
});

// The build's master playlist cut down to its first variant, served from a copy.
async function oneVariantMaster(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-one-variant-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.cpSync(path.join(BUILD, 'media', 'hls'), dir, { recursive: true });
  const lines = fs.readFileSync(path.join(dir, 'master.m3u8'), 'utf8').split('\n');
  const first = lines.findIndex((line) => line.startsWith('#EXT-X-STREAM-INF'));
  fs.writeFileSync(path.join(dir, 'one.m3u8'), [...lines.slice(0, first + 2), ''].join('\n'));
  const srv = await server.start(dir);
  t.after(() => srv.stop());
  return srv.url('one.m3u8');
}

const UNSUPPORTED = [
  { name: 'a source without variants', source: () => SAMPLE },
  { name: 'a master playlist of one variant', source: oneVariantMaster },
  { name: 'a core without the variant properties', source: () => SAMPLE, fake: true },
];

for (const c of UNSUPPORTED) {
  test(`setBitrate() on ${c.name} throws 801 and availableBitrates never fires`, async (t) => {
    const { ctx, target, player, events } = openPlayer(TYPES);
    // A core that lacks a property answers the default handed in.
    if (c.fake) target._getPropertyLong = (id, fallback) => (id === PROP_VARIANT_COUNT ? fallback : ctx._getPropertyLong(id, fallback));
    player.url = await c.source(t);
    await player.prepare();
    await delivered();
    assert.throws(
      () => player.setBitrate(LOW),
      (e) => e.code === DaxErrorCode.AVERR_UNSUPPORT_CAPABILITY && e.message.includes('setBitrate()'),
    );
    assert.deepEqual(events.filter((e) => TYPES.includes(e.split(' ')[0])), []);
  });
}
