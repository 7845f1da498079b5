'use strict';
// HLS playlists that would have FFmpeg's HLS reader fetch and keep without end, against
// real servers on 127.0.0.1, through the module and the FFmpeg engine: playlists nest one
// level (a master playlist's variants are media playlists), so a master that names
// itself, two that name each other, or one whose second variant (fetched again over the
// kept connection) is such a master fail prepare with the error of a nested playlist
// (the engine's log names the playlist), after a couple of requests rather than thousands;
// a playlist that keeps growing fails once longer than 4 MiB, whether it is the url itself
// or a variant, and a live one that does so at a reload ends playing in that error, not in
// completion.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const host = require('../../platform/host');
const server = require('../support/media_server');
const netPlayer = require('../support/net_player');
const { eventually } = require('../support/until');
const { DAXP_ERROR_PLAYLIST_NESTED, DAXP_ERROR_PLAYLIST_TOO_LONG } = require('../support/codes');

host.log.setMode('drop');
const MEDIA = path.join(host.buildDir, 'media');
const MAX_PLAYLIST = 4 << 20;
const master = (...variants) => `#EXTM3U\n${variants.map((v) => `#EXT-X-STREAM-INF:BANDWIDTH=145200\n${v}\n`).join('')}`;

// A server of two media playlists that grow. /grow.m3u8: endless, segment lines sent as
// fast as they are taken, up to `cap` bytes (the bound of this test's own traffic); `sent`
// counts the bytes written. /live.m3u8: a live playlist of the build's HLS segments
// (served here too) that grows past the bound from its first reload on, by lines a
// player skips; `loads` counts its fetches.
function growingServer(cap) {
  const s = { sent: 0, loads: 0 };
  const live = fs.readFileSync(path.join(MEDIA, 'hls', 'v1.m3u8'), 'utf8').replace('#EXT-X-ENDLIST\n', '');
  const srv = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://127.0.0.1');
    if (/^\/v1_\d+\.ts$/.test(pathname)) {
      res.writeHead(200, { 'Content-Type': 'video/mp2t' });
      res.end(fs.readFileSync(path.join(MEDIA, 'hls', pathname.slice(1))));
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/vnd.apple.mpegurl' });
    if (pathname === '/live.m3u8') {
      s.loads++;
      res.end(s.loads === 1 ? live : live + '#X-PADDING\n'.repeat((MAX_PLAYLIST + 4096) / 11));
      return;
    }
    const line = '#EXTINF:1,\nx.ts\n';
    const more = () => {
      while (s.sent < cap && !res.destroyed) {
        s.sent += line.length;
        if (!res.write(line)) return void res.once('drain', more);
      }
      res.end();
    };
    res.write('#EXTM3U\n#EXT-X-TARGETDURATION:1\n');
    more();
  });
  return new Promise((resolve) =>
    srv.listen(0, '127.0.0.1', () => {
      s.url = (name) => `http://127.0.0.1:${srv.address().port}/${name}`;
      s.stop = () => {
        srv.closeAllConnections();
        return new Promise((r) => srv.close(() => r()));
      };
      resolve(s);
    }),
  );
}

let root;
let srv;
let grow;
test.before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-playlists-'));
  fs.symlinkSync(path.join(MEDIA, 'hls'), path.join(root, 'hls'));
  grow = await growingServer(64 << 20);
  const files = {
    'self.m3u8': master('self.m3u8'),
    'a.m3u8': master('b.m3u8'),
    'b.m3u8': master('a.m3u8'),
    'second.m3u8': master('hls/v1.m3u8', 'self.m3u8'),
    'media.m3u8': master('hls/v1.m3u8', 'hls/v0.m3u8'),
    'to_growing.m3u8': master(grow.url('grow.m3u8')),
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(root, name), text);
  srv = await server.start(root);
});
test.after(async () => {
  await Promise.all([srv.stop(), grow.stop()]);
  fs.rmSync(root, { recursive: true, force: true });
});

const NESTED = DAXP_ERROR_PLAYLIST_NESTED;
const TOO_LONG = DAXP_ERROR_PLAYLIST_TOO_LONG;
const CASES = [
  { name: 'a master playlist that names itself', url: () => srv.url('self.m3u8'), error: NESTED },
  { name: 'two masters that name each other', url: () => srv.url('a.m3u8'), error: NESTED },
  {
    name: 'a master whose second variant names itself, fetched over the kept connection',
    url: () => srv.url('second.m3u8'),
    error: NESTED,
  },
  { name: 'a master of media playlists plays', url: () => srv.url('media.m3u8'), plays: true },
  { name: 'a playlist that keeps growing', url: () => grow.url('grow.m3u8'), error: TOO_LONG, grows: true },
  { name: 'a variant that keeps growing', url: () => srv.url('to_growing.m3u8'), error: TOO_LONG, grows: true },
];

for (const c of CASES) {
  test(c.name, async (t) => {
    const before = srv.requests.length;
    grow.sent = 0;
    const p = netPlayer.open(c.url());
    t.after(() => p.release());
    assert.ok(await eventually(() => p.of('prepared').length > 0 || p.error !== null), 'prepared or failed');
    if (c.plays) {
      assert.equal(p.error, null, p.errorText);
      return;
    }
    assert.equal(p.error, c.error);
    assert.ok(srv.requests.length - before <= 3, `${srv.requests.length - before} requests`);
    // What was sent past the bound is what the sockets' buffers held when the player let go.
    if (c.grows) assert.ok(grow.sent < 8 * MAX_PLAYLIST, `${grow.sent} bytes sent`);
  });
}

test('a live playlist that grows past the bound at a reload ends in the error', async (t) => {
  grow.loads = 0;
  const p = netPlayer.open(grow.url('live.m3u8'));
  t.after(() => p.release());
  assert.ok(await eventually(() => p.completed || p.error !== null), 'ended');
  assert.ok(p.of('prepared').length > 0 && grow.loads >= 2, `prepared and reloaded (${grow.loads} loads)`);
  assert.equal(p.completed, false, 'no completion');
  assert.equal(p.error, TOO_LONG);
});

// Last in the file: from here on FFmpeg's log goes to the platform log.
test("the engine's log names the playlist refused", async (t) => {
  const before = netPlayer.engineLog().length;
  const p = netPlayer.open(srv.url('a.m3u8'));
  t.after(() => p.release());
  assert.ok(await eventually(() => p.error !== null), 'failed');
  assert.equal(p.error, NESTED);
  const lines = netPlayer.engineLog().slice(before);
  assert.deepEqual(lines.map((l) => l.replace(/ @ 0x[0-9a-f]+\]/, ']')), [
    `[FFmpeg] [daxplayer] error ${NESTED}: the playlist ${srv.url('b.m3u8')} names playlists itself: ` +
      "a master playlist's variants are media playlists\n",
  ]);
});
