'use strict';
// Sources that fail, through the module and the FFmpeg engine, against real HTTP servers on
// 127.0.0.1 (test/support/media_server.js): a server that goes away, a segment that cannot
// be fetched, a clip cut short over the network, a live playlist and an endless stream, a
// seek against a server that fails it. Each ends in one error naming the failure, never in
// completion, with the position where playing stopped; a live source reports no duration
// and refuses seeks.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const host = require('../../platform/host');
const server = require('../support/media_server');
const netPlayer = require('../support/net_player');
const { eventually } = require('../support/until.js');
const { DAXP_ERROR_LIVE_LOST } = require('../support/codes');

host.log.setMode('drop');
const MEDIA = path.join(host.buildDir, 'media');
// FFmpeg's codes: -errno, and the tags of FFERRTAG.
const tag = (a, b, c, d) => -(a | (b.charCodeAt(0) << 8) | (c.charCodeAt(0) << 16) | (d.charCodeAt(0) << 24));
const AVERROR_EIO = -5;
const AVERROR_ECONNRESET = -104;
const AVERROR_ECONNREFUSED = -111;
const AVERROR_HTTP_NOT_FOUND = tag(0xf8, '4', '0', '4');
const AVERROR_HTTP_SERVER_ERROR = tag(0xf8, '5', 'X', 'X');
const AVERROR_ENOSYS = -38;
const SEGMENT_MS = 1000; // the HLS clip's segments (8 of them)

// A folder of its own with a copy of the HLS clip, its media playlist's lines passed
// through `line`, and a copy of the sample clip cut at half its bytes.
function folder(t, line = (l) => l) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-fail-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.cpSync(path.join(MEDIA, 'hls'), dir, { recursive: true });
  const playlist = path.join(dir, 'v0.m3u8');
  fs.writeFileSync(playlist, fs.readFileSync(playlist, 'utf8').split('\n').map(line).join('\n'));
  const sample = fs.readFileSync(path.join(MEDIA, 'sample.mp4'));
  fs.writeFileSync(path.join(dir, 'cut.mp4'), sample.subarray(0, sample.length >> 1));
  return dir;
}

// What a local play of the cut clip ends at: completion, where its media ends.
let cutEnd;
test.before(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-cut-'));
  const sample = fs.readFileSync(path.join(MEDIA, 'sample.mp4'));
  fs.writeFileSync(path.join(dir, 'cut.mp4'), sample.subarray(0, sample.length >> 1));
  const p = netPlayer.open(path.join(dir, 'cut.mp4'));
  assert.ok(await p.settled(), 'the local play ends');
  assert.ok(p.completed, `a local cut clip completes: error ${p.error}`);
  cutEnd = p.position();
  p.release();
  fs.rmSync(dir, { recursive: true, force: true });
});

const FAILING = [
  {
    name: 'an HLS server that goes away after three segments',
    file: 'v0.m3u8',
    defaults: { goneafter: 4 }, // the playlist and three segments
    error: AVERROR_ECONNREFUSED,
    played: 3 * SEGMENT_MS,
  },
  {
    name: 'an HLS segment that is not there',
    file: 'v0.m3u8',
    line: (l) => (l === 'v0_004.ts' ? 'v0_missing.ts' : l),
    error: AVERROR_HTTP_NOT_FOUND,
    played: 4 * SEGMENT_MS,
  },
  {
    name: 'an HLS segment the server fails with 503',
    file: 'v0.m3u8',
    line: (l) => (l === 'v0_002.ts' ? 'v0_002.ts?failafter=0' : l),
    error: AVERROR_HTTP_SERVER_ERROR,
    played: 2 * SEGMENT_MS,
  },
  // The last segment's connection dropped a third of the way in: no segment follows, so
  // only the reopen the demuxer tries, or the read error of the connection it keeps, tells.
  {
    name: 'an HLS segment whose connection drops and is not answered again',
    file: 'v0.m3u8',
    line: (l) => (l === 'v0_007.ts' ? 'v0_007.ts?cut=20000&refuse=1' : l),
    error: AVERROR_EIO,
    played: 7 * SEGMENT_MS,
  },
  {
    name: 'an HLS server that goes away amid the last segment',
    file: 'v0.m3u8',
    line: (l) => (l === 'v0_007.ts' ? 'v0_007.ts?cut=20000&gone=1' : l),
    defaults: { rate: 80000 }, // slower than it reads ahead, faster than it plays
    // The connection reset or cut short, or the reconnect refused: which one the protocol
    // reports depends on how the socket closed.
    error: [AVERROR_ECONNRESET, AVERROR_EIO, AVERROR_ECONNREFUSED],
    played: 7 * SEGMENT_MS,
  },
  { name: 'a clip cut short over the network', file: 'cut.mp4', error: AVERROR_EIO, played: 'cut' },
];

for (const c of FAILING) {
  test(`${c.name} ends in its error where playing stopped, never in completion`, async (t) => {
    const srv = await server.start(folder(t, c.line), c.defaults);
    t.after(() => srv.stop());
    const p = netPlayer.open(srv.url(c.file));
    t.after(() => p.release());
    assert.ok(await p.settled(), 'playing ends');
    const errors = [c.error].flat();
    assert.ok(errors.includes(p.error), `error ${p.error}: ${JSON.stringify(p.events.filter((e) => e.kind !== 'progress'))}`);
    assert.equal(p.completed, false, 'no completion');
    assert.equal(p.of('error').length, 1, 'one error');
    assert.equal(p.of('prepared').length, 1, 'the error came while playing');
    // What was fetched before the failure is played out, and no further: the segments'
    // media ends near their stated length (audio frames of its own length).
    const played = c.played === 'cut' ? cutEnd : c.played;
    if (c.played === 'cut') assert.equal(p.position(), cutEnd, 'where the local play of the cut clip ends');
    assert.ok(Math.abs(p.position() - played) < SEGMENT_MS / 2, `position ${p.position()}: the ${played} ms fetched`);
    assert.ok(Number(p.ctx._getDuration()) > played, 'the clip is longer than what played');
  });
}

// The window of three segments moves on at each reload of the playlist.
// The server goes away at some point of its sending: a connection refused, or one reset or
// cut short on its way, or, for the endless stream, an end, which a live stream never has
// of its own: it was lost.
const LOST = [AVERROR_ECONNREFUSED, AVERROR_ECONNRESET, AVERROR_EIO];
const LIVE = [
  { name: 'a live HLS playlist', file: 'v0.m3u8', defaults: { live: 3 }, error: LOST },
  {
    name: 'an endless stream',
    file: 'vbr.mp3',
    root: MEDIA,
    defaults: { endless: 1, rate: 48000 },
    error: [DAXP_ERROR_LIVE_LOST, ...LOST],
  },
];

for (const c of LIVE) {
  test(`${c.name} has no duration, refuses a seek, and ends in an error once the server goes away`, async (t) => {
    const srv = await server.start(c.root || folder(t), c.defaults);
    t.after(() => srv.stop());
    const p = netPlayer.open(srv.url(c.file));
    t.after(() => p.release());
    assert.ok(await eventually(() => p.of('prepared').length > 0 || p.error !== null), 'prepared');
    assert.equal(p.error, null);
    assert.equal(Number(p.ctx._getDuration()), -1, 'no duration');
    assert.ok(await eventually(() => p.position() >= 500 || p.error !== null), 'plays');
    const before = p.position();
    p.ctx._seekTo('5000');
    assert.ok(await eventually(() => p.position() >= before + 500 || p.error !== null), 'plays on');
    assert.equal(p.error, null);
    srv.goAway();
    assert.ok(await p.settled(), 'playing ends');
    assert.ok(c.error.includes(p.error), `error ${p.error}`);
    assert.equal(p.completed, false, 'no completion');
    assert.equal(p.of('error').length, 1, 'one error');
    // Refused: nothing claims the seek done, playing never moved to its target, and the
    // read-ahead was kept (no segment fetched again).
    assert.equal(p.of('seek').length, 0, 'no seek completion');
    const media = srv.requests.map((r) => r.file).filter((f) => !f.endsWith('.m3u8'));
    assert.equal(new Set(media).size, media.length, `nothing fetched twice: ${media}`);
  });
}

// The long clip is large enough that a seek far from the position is a new request (or,
// without Range, a seek back the input cannot make). Every seek on a server that fails it
// posts one error, and the playback then waits: a second seek gets its own error and no
// more came between (a loop that fetched again would post them on every turn).
const SEEK_FAILS = [
  {
    name: 'a server that answers 503 after the first request',
    defaults: { failafter: 1 },
    from: 0,
    targets: [8000, 9000],
    error: AVERROR_HTTP_SERVER_ERROR,
  },
  { name: 'a server that ignores Range', defaults: { norange: 1 }, from: 2000, targets: [0, 500], error: AVERROR_ENOSYS },
];

for (const c of SEEK_FAILS) {
  test(`a seek against ${c.name} posts one error and no seek completion`, async (t) => {
    const srv = await server.start(MEDIA, c.defaults);
    t.after(() => srv.stop());
    const p = netPlayer.open(srv.url('long.mp4'), { buffer_low_ms: 300, buffer_high_ms: 500 });
    t.after(() => p.release());
    assert.ok(await eventually(() => p.position() >= c.from || p.error !== null), 'playing');
    assert.equal(p.error, null);
    const before = p.position();
    p.ctx._seekTo(String(c.targets[0]));
    assert.ok(await p.settled(), 'the seek fails');
    assert.equal(p.error, c.error);
    assert.equal(p.of('seek').length, 0, 'no seek completion');
    assert.ok(p.position() >= before && p.position() !== c.targets[0], `position ${p.position()}: where the seek left`);
    p.ctx._seekTo(String(c.targets[1]));
    assert.ok(await eventually(() => p.of('error').length >= 2), 'the second seek fails too');
    assert.equal(p.of('error').length, 2, 'one error for each seek');
    assert.equal(p.of('seek').length, 0, 'no seek completion');
  });
}
