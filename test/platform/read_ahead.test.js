'use strict';
// The read-ahead over a real HTTP server on 127.0.0.1 that throttles, through the module
// and the FFmpeg engine: a buffering pause lasts until the high mark is read ahead (or the
// input ended), pictures without audio keep their pace after each pause, and a source
// slower than its packets but never silent does not time out however short the read
// time-out. The clips beyond the build's are made here with Debian's ffmpeg.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const host = require('../../platform/host');
const server = require('../support/media_server');
const netPlayer = require('../support/net_player');
const { PROP_VIDEO_FRAMES_DRAWN, PROP_VIDEO_FRAMES_LATE } = require('../support/codes');

host.log.setMode('drop');
const MEDIA = path.join(host.buildDir, 'media');

let dir;
test.before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-read-ahead-'));
  const make = (name, ...args) =>
    execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args, path.join(dir, name)]);
  // 3 s of pictures alone, some 18 kB a second.
  make('pictures.mkv', '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=3', '-c:v', 'libx264', '-g', '25');
  // Four pictures of some 13 kB each, their index first, so that prepare reads little.
  make('big_pictures.mp4', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=2:duration=2', '-c:v', 'mjpeg', '-q:v', '1',
    '-movflags', '+faststart');
  fs.copyFileSync(path.join(MEDIA, 'sample.mp4'), path.join(dir, 'sample.mp4'));
});
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

async function play(t, file, query, options) {
  const srv = await server.start(dir);
  t.after(() => srv.stop());
  const p = netPlayer.open(srv.url(file, query), options);
  t.after(() => p.release());
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null, 'no error');
  return p;
}

// Each pause ends with its last progress, which tells the media read ahead of the
// position: the high mark, or all that is left once the input ended (the position then
// plus what is read reaches the end of the 3 s clip).
test('a buffering pause ends once the high mark is read ahead', async (t) => {
  const HIGH = 1000;
  const p = await play(t, 'sample.mp4', { rate: 5000 }, { buffer_low_ms: 500, buffer_high_ms: HIGH });
  const ends = p.events.filter((e, i) => e.kind === 'end').map((e) => p.events[p.events.indexOf(e) - 1]);
  assert.ok(ends.length >= 1, 'it buffered');
  for (const last of ends) {
    assert.equal(last.kind, 'progress');
    assert.equal(last.arg1, 100);
    assert.ok(last.arg2 >= HIGH || last.pos + last.arg2 >= 2900, `ended with ${last.arg2} ms read ahead at ${last.pos} ms`);
  }
});

// Pictures that waited out a pause are not due all at once: the pace starts again from
// the first of them, and the pictures after a pause are as timely as before it.
test('pictures without audio keep their pace after a buffering pause', async (t) => {
  const p = await play(t, 'pictures.mkv', { rate: 9000 }, { buffer_low_ms: 300, buffer_high_ms: 600 });
  assert.ok(p.of('start').length >= 1, 'it buffered');
  const drawn = Number(p.ctx._getPropertyLong(PROP_VIDEO_FRAMES_DRAWN, '-1'));
  const late = Number(p.ctx._getPropertyLong(PROP_VIDEO_FRAMES_LATE, '-1'));
  assert.ok(drawn >= 70, `${drawn} pictures drawn`);
  assert.ok(late * 2 < drawn, `${late} of ${drawn} pictures late`);
});

// The server sends every 50 ms, and each picture's bytes take it more than a second: a
// read of one picture lasts longer than the 400 ms read time-out, but the input is never
// silent for it.
test('a source slower than its packets but never silent plays to the end', async (t) => {
  const p = await play(t, 'big_pictures.mp4', { rate: 10000 }, {
    read_timeout: 400, reconnect: 0, buffer_low_ms: 250, buffer_high_ms: 250,
  });
  assert.ok(p.completed);
  assert.equal(Number(p.ctx._getPropertyLong(PROP_VIDEO_FRAMES_DRAWN, '-1')), 4, 'every picture');
});
