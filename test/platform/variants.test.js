'use strict';
// An HLS master playlist of two variants over a real HTTP server on 127.0.0.1, through the
// module and the FFmpeg engine: the variants and the one playing are told once prepared,
// the first one is what the server's throughput carries, and a switch asked for by
// bitrate lands, fetches the other variant's segments and plays on to the end.

const { eventually } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const host = require('../../platform/host');
const server = require('../support/media_server');
const netPlayer = require('../support/net_player');

host.log.setMode('drop');
const MEDIA = path.join(host.buildDir, 'media');
const MASTER = 'hls/master.m3u8';
const LOW = 145200; // the bitrates the master playlist states
const HIGH = 475200;
const {
  PROP_BITRATE, PROP_VARIANT_CURSOR, PROP_VIDEO_FRAMES_DRAWN, PROP_VARIANT_COUNT, PROP_VARIANT_BITRATE,
  PROP_CURRENT_BITRATE,
} = require('../support/codes');

const long = (p, id) => Number(p.ctx._getPropertyLong(id, '-1'));
const variants = (p) => {
  const out = [];
  for (let i = 0; i < long(p, PROP_VARIANT_COUNT); i++) {
    p.ctx._setPropertyLong(PROP_VARIANT_CURSOR, String(i));
    out.push(long(p, PROP_VARIANT_BITRATE));
  }
  return out;
};
// Resolves once `cond()` holds, or with false after `ms`.
// The variant (0 or 1) of each segment the server was asked for, in order.
const segments = (srv) =>
  srv.requests.map((r) => /\/v(\d)_\d+\.ts$/.exec(r.file)).filter(Boolean).map((m) => Number(m[1]));

const START = [
  { name: 'a server that sends fast starts with the higher variant', defaults: {}, first: HIGH },
  { name: 'a server slower than the higher variant starts with the lower one', defaults: { rate: 40000 }, first: LOW },
];

for (const c of START) {
  test(c.name, async (t) => {
    const { p, ready } = await netPlayer.served(t, MEDIA, MASTER, { defaults: c.defaults });
    assert.ok(ready, 'prepared');
    assert.equal(p.error, null);
    assert.deepEqual(variants(p), [LOW, HIGH], 'the variants by rising bitrate');
    assert.equal(long(p, PROP_BITRATE), 0, 'the automatic choice');
    assert.equal(long(p, PROP_CURRENT_BITRATE), c.first);
  });
}

// The segments come at a set rate (the playlists at once), and the higher variant is
// stated at 85 % of it: the throughput measured while opening is at most that rate, and
// with the fifth the choice keeps in hand it is too little for that variant. (Without the
// headroom, a measure within 15 % of the rate would take it.)
test('the first choice keeps a fifth of the measured throughput in hand', async (t) => {
  const RATE = 60000; // bytes a second
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-hls-headroom-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.cpSync(path.join(MEDIA, 'hls'), dir, { recursive: true });
  for (const v of [0, 1]) {
    const playlist = path.join(dir, `v${v}.m3u8`);
    const throttled = (line) => (/\.ts$/.test(line) ? `${line}?rate=${RATE}` : line);
    fs.writeFileSync(playlist, fs.readFileSync(playlist, 'utf8').split('\n').map(throttled).join('\n'));
  }
  const master = path.join(dir, 'master.m3u8');
  const stated = Math.round(RATE * 8 * 0.85);
  fs.writeFileSync(master, fs.readFileSync(master, 'utf8').replace(`BANDWIDTH=${HIGH}`, `BANDWIDTH=${stated}`));
  const { p, ready } = await netPlayer.served(t, dir, 'master.m3u8');
  assert.ok(ready, 'prepared');
  assert.equal(p.error, null);
  assert.deepEqual(variants(p), [LOW, stated]);
  assert.equal(long(p, PROP_CURRENT_BITRATE), LOW);
});

test('a switch asked for by bitrate lands, fetches that variant and plays to the end', async (t) => {
  const { srv, p, ready } = await netPlayer.served(t, MEDIA, MASTER, { options: { buffer_low_ms: 1000, buffer_high_ms: 2000 } });
  assert.ok(ready, 'prepared');
  assert.equal(long(p, PROP_CURRENT_BITRATE), HIGH);
  assert.ok(await eventually(() => long(p, PROP_VIDEO_FRAMES_DRAWN) > 10), 'the first variant plays');

  const asked = srv.requests.length;
  p.ctx._setPropertyLong(PROP_BITRATE, String(LOW));
  assert.equal(long(p, PROP_BITRATE), LOW, 'the bitrate asked for reads back');
  assert.ok(await eventually(() => long(p, PROP_CURRENT_BITRATE) === LOW), 'the switch lands');
  const drawn = long(p, PROP_VIDEO_FRAMES_DRAWN);
  assert.ok(await eventually(() => long(p, PROP_VIDEO_FRAMES_DRAWN) > drawn + 25 || p.error !== null), 'frames keep coming');
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null, 'no error');
  assert.ok(p.completed);
  const after = segments({ requests: srv.requests.slice(asked) });
  assert.ok(after.includes(1), 'the lower variant is fetched after the switch');
  const firstLow = after.indexOf(1);
  assert.deepEqual(after.slice(firstLow).filter((v) => v === 0), [], 'and the higher one no longer');
});

// A variant whose playlist is gone: the first one the engine opens (the higher, the first
// the automatic choice hands the demuxer) leaves the rest of the master to play, as the
// demuxer passes over a variant it cannot open; one switched to (from the higher, asked
// for) ends playing in an error, not in completion.
const GONE = [
  { name: 'a variant whose playlist is gone is passed over at the start', gone: 'v0.m3u8' },
  { name: 'a switch to a variant whose playlist is gone ends in an error', gone: 'v1.m3u8', first: HIGH, to: LOW },
];
for (const c of GONE) {
  test(c.name, async (t) => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-hls-gone-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    fs.cpSync(path.join(MEDIA, 'hls'), dir, { recursive: true });
    fs.rmSync(path.join(dir, c.gone));
    const props = c.first ? { [PROP_BITRATE]: c.first } : {};
    const { p, ready } = await netPlayer.served(t, dir, 'master.m3u8', { props });
    assert.ok(ready, 'prepared');
    assert.equal(p.error, null);
    if (c.first) assert.equal(long(p, PROP_CURRENT_BITRATE), c.first);
    if (c.to) p.ctx._setPropertyLong(PROP_BITRATE, String(c.to));
    assert.ok(await p.settled(), 'playing ends');
    assert.equal(p.completed, !c.to, c.to ? 'not in completion' : 'in completion');
    assert.equal(p.error !== null, !!c.to, `error ${p.error}`);
  });
}

// The higher variant's segments from the fourth on come slower than it plays: the first
// choice is the higher one (the first segments came fast), buffering repeats, and the
// automatic choice steps down to the lower one, which plays to the end.
test('buffering that repeats steps the automatic choice down', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-hls-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.cpSync(path.join(MEDIA, 'hls'), dir, { recursive: true });
  const v0 = path.join(dir, 'v0.m3u8');
  const slow = (line) => {
    const m = /^v0_(\d+)\.ts$/.exec(line);
    return m && Number(m[1]) >= 3 ? `${line}?rate=20000` : line;
  };
  fs.writeFileSync(v0, fs.readFileSync(v0, 'utf8').split('\n').map(slow).join('\n'));
  const { p, ready } = await netPlayer.served(t, dir, 'master.m3u8', { options: { buffer_low_ms: 500, buffer_high_ms: 1000 } });
  assert.ok(ready, 'prepared');
  assert.equal(long(p, PROP_CURRENT_BITRATE), HIGH, 'the first segments came fast');
  assert.ok(await eventually(() => long(p, PROP_CURRENT_BITRATE) === LOW, 60000), 'stepped down');
  // The buffering starts are posted before the step-down, whose bitrate the core tells at
  // once; the events reach the script a moment later.
  assert.ok(await eventually(() => p.of('start').length >= 2), 'after buffering repeated');
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null, 'no error');
  assert.equal(long(p, PROP_BITRATE), 0, 'still the automatic choice');
});

// Three variants, the upper two slow from their second segment on: the automatic choice
// steps down one variant at the second buffering pause on it, and counts again from the
// switch, so that the middle one too has its two pauses before the lowest. The variant
// that plays is read as each pause ends (a step-down is taken while its pause lasts).
test('the automatic choice steps down at the second pause on a variant, counting anew after it', async (t) => {
  const TOP = HIGH;
  const MID = LOW;
  const BOTTOM = 100000;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-hls3-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.cpSync(path.join(MEDIA, 'hls'), dir, { recursive: true });
  const playlist = (v) => path.join(dir, `v${v}.m3u8`);
  const slowFrom1 = (v, rate) => (line) => (/^v\d_(\d+)\.ts$/.test(line) && !line.endsWith('_000.ts') ? `${line}?rate=${rate}` : line);
  // The lowest: the middle one's segments under names of their own.
  for (const f of fs.readdirSync(dir).filter((n) => /^v1_\d+\.ts$/.test(n))) fs.copyFileSync(path.join(dir, f), path.join(dir, f.replace('v1_', 'v2_')));
  fs.writeFileSync(playlist(2), fs.readFileSync(playlist(1), 'utf8').replaceAll('v1_', 'v2_'));
  fs.writeFileSync(playlist(0), fs.readFileSync(playlist(0), 'utf8').split('\n').map(slowFrom1(0, 20000)).join('\n'));
  fs.writeFileSync(playlist(1), fs.readFileSync(playlist(1), 'utf8').split('\n').map(slowFrom1(1, 8000)).join('\n'));
  const master = fs.readFileSync(path.join(dir, 'master.m3u8'), 'utf8').trimEnd();
  fs.writeFileSync(path.join(dir, 'master.m3u8'), `${master}\n\n#EXT-X-STREAM-INF:BANDWIDTH=${BOTTOM},RESOLUTION=160x120\nv2.m3u8\n`);
  const srv = await server.start(dir);
  t.after(() => srv.stop());
  const p = netPlayer.open(srv.url('master.m3u8'), { buffer_low_ms: 500, buffer_high_ms: 1000 });
  t.after(() => p.release());
  const atEnds = [];
  const seen = new Set();
  const poll = setInterval(() => {
    for (const e of p.of('end')) {
      if (seen.has(e)) continue;
      seen.add(e);
      atEnds.push(long(p, PROP_CURRENT_BITRATE));
    }
  }, 1);
  t.after(() => clearInterval(poll));
  assert.ok(await eventually(() => p.of('prepared').length > 0 || p.error !== null), 'prepared');
  assert.deepEqual(variants(p), [BOTTOM, MID, TOP]);
  assert.equal(long(p, PROP_CURRENT_BITRATE), TOP, 'the first segments came fast');
  assert.ok(await eventually(() => atEnds.length >= 4 || p.completed || p.error !== null, 120000), 'four pauses');
  assert.equal(p.error, null);
  assert.deepEqual(atEnds.slice(0, 4), [TOP, MID, MID, BOTTOM], 'the variant at the end of each pause');
});
