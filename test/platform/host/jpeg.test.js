'use strict';
// The engine host's JPEG encoder for the live view: a picture comes back as the same
// picture (ffmpeg decodes it), pictures compressed at once do not mix, and arguments it
// cannot take are refused before anything is queued.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const host = require(path.resolve(__dirname, '..', '..', '..', 'platform', 'host'));

// Four quadrants of flat colours: red, green, blue, white; `shift` moves the colours round.
function picture(w, h, shift = 0) {
  const colours = [[230, 20, 20], [20, 230, 20], [20, 20, 230], [240, 240, 240]];
  const b = Buffer.alloc(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const c = colours[((y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1) + shift) % 4];
      b.set([...c, 255], (y * w + x) * 4);
    }
  }
  return b;
}

function decode(jpeg) {
  return execFileSync('ffmpeg', ['-v', 'error', '-f', 'image2pipe', '-c:v', 'mjpeg', '-i', '-', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], {
    input: jpeg,
    maxBuffer: 1 << 26,
  });
}

test('a picture comes back as itself, and pictures compressed at once stay apart', async () => {
  const [w, h] = [64, 48];
  const jpegs = await Promise.all([0, 1, 2, 3, 0, 1, 2, 3].map((shift) => host.jpeg.encode(picture(w, h, shift), w, h, 90)));
  jpegs.forEach((jpeg, i) => {
    const want = picture(w, h, i % 4);
    const got = decode(jpeg);
    assert.equal(got.length, want.length, `picture ${i}: ${w}x${h}`);
    // Away from the edges, where 4:2:0 blurs the colours, each pixel within a few steps.
    for (const [x, y] of [[8, 8], [56, 8], [8, 40], [56, 40]]) {
      const at = (y * w + x) * 4;
      for (let ch = 0; ch < 3; ch++) assert.ok(Math.abs(got[at + ch] - want[at + ch]) <= 8, `picture ${i} at ${x},${y}: ${got.subarray(at, at + 4).join()}`);
    }
  });
  assert.deepEqual(jpegs[4], jpegs[0], 'the same picture gives the same bytes');
});

test('arguments the encoder cannot take are refused', () => {
  const cases = [
    ['no buffer', ['pixels', 2, 2, 80], /rgba must be a Buffer/],
    ['a buffer too small', [Buffer.alloc(15), 2, 2, 80], /smaller than width x height x 4/],
    ['width 0', [Buffer.alloc(16), 0, 2, 80], /size out of range/],
    ['a side past 16384', [Buffer.alloc(16), 16385, 1, 80], /size out of range/],
    ['quality 0', [Buffer.alloc(16), 2, 2, 0], /quality must be 1 to 100/],
    ['quality 101', [Buffer.alloc(16), 2, 2, 101], /quality must be 1 to 100/],
  ];
  for (const [name, args, error] of cases) assert.throws(() => host.jpeg.encode(...args), error, name);
});
