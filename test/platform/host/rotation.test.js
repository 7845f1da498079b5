'use strict';
// What a script reads of a turned clip through the module and the engine host: the
// rotation event, the turned video size, and the window's pixels as a compositor shows
// them (through both of the host's frame reads). The clips carry a red box in the stored
// top-left corner; FFmpeg shows a clip tagged rotate=N turned N degrees counterclockwise.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');

const host = require(path.resolve(__dirname, '..', '..', '..', 'platform', 'host'));
host.log.setMode('drop');

const {
  MEDIA_PREPARED, MEDIA_SET_VIDEO_SIZE, MEDIA_ERROR, MEDIA_INFO, MEDIA_INFO_VIDEO_ROTATION_CHANGED,
  MEDIA_INFO_VIDEO_SEEK_RENDERING_START,
} = require('../../support/codes');
const W = 320;
const H = 240;

// rect: the picture's place in the window; red: the corner (0 top left, clockwise) where
// the stored top-left corner shows.
const TURNS = [
  { clip: 'corner.mp4', degrees: 0, size: [320, 240], rect: [0, 0, 320, 240], red: 0 },
  { clip: 'corner_rot90.mp4', degrees: 270, size: [240, 320], rect: [70, 0, 180, 240], red: 3 },
  { clip: 'corner_rot180.mp4', degrees: 180, size: [320, 240], rect: [0, 0, 320, 240], red: 2 },
  { clip: 'corner_rot270.mp4', degrees: 90, size: [240, 320], rect: [70, 0, 180, 240], red: 1 },
];

for (const t of TURNS) {
  test(`${t.clip}: turned ${t.degrees}, reported and shown so`, async () => {
    const xc = host.createXComponent({ id: `turn-${t.degrees}`, width: W, height: H });
    const ctx = xc.load();
    xc.surfaceCreated();
    const events = [];
    try {
      await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no seek rendering: ${JSON.stringify(events)}`)), 20000);
        ctx._setMessageListener((what, a1, a2) => {
          events.push([what, a1, a2]);
          if (what === MEDIA_PREPARED) ctx._seekTo('100');
          else if (what === MEDIA_INFO && a1 === MEDIA_INFO_VIDEO_SEEK_RENDERING_START) {
            clearTimeout(timer);
            resolve();
          } else if (what === MEDIA_ERROR) {
            clearTimeout(timer);
            reject(new Error(`error ${a1} ${a2}`));
          }
        });
        ctx._native_setup();
        ctx._setOption('4', 'engine', 'ffmpeg');
        ctx._setDataSource(path.join(host.buildDir, 'media', t.clip));
        ctx._prepareAsync();
      });
      const turns = events.filter(([w, a1]) => w === MEDIA_INFO && a1 === MEDIA_INFO_VIDEO_ROTATION_CHANGED);
      assert.deepStrictEqual(turns.map((e) => e[2]), t.degrees === 0 ? [] : [t.degrees], 'one rotation event, with its degrees');
      const sizes = events.filter(([w]) => w === MEDIA_SET_VIDEO_SIZE).map(([, a1, a2]) => [a1, a2]);
      assert.deepStrictEqual(sizes, [t.size], 'the turned size, once');

      const viaPixels = xc.pixels();
      const buf = Buffer.alloc(W * H * 4);
      const frame = xc.readFrame(buf);
      assert.strictEqual(frame.copied, true);
      assert.deepStrictEqual([frame.width, frame.height], [W, H]);
      assert.ok(buf.equals(viaPixels), 'both reads show the same picture');
      const [x, y, w, h] = t.rect;
      const px = (u, v) => [...buf.subarray((v * W + u) * 4, (v * W + u) * 4 + 4)];
      const corners = [[x + 10, y + 10], [x + w - 11, y + 10], [x + w - 11, y + h - 11], [x + 10, y + h - 11]];
      corners.forEach(([u, v], c) => {
        const [r, g] = px(u, v);
        if (c === t.red) assert.ok(r > 200 && g < 60, `red at corner ${c}: ${px(u, v)}`);
        else assert.ok(Math.abs(r - 128) < 24 && Math.abs(g - 128) < 24, `grey at corner ${c}: ${px(u, v)}`);
      });
      if (x > 0) {
        for (const u of [x / 2, x + w + x / 2]) assert.deepStrictEqual(px(u, 120), [0, 0, 0, 255], `bar at ${u}`);
      }
    } finally {
      ctx._release();
      xc.destroy();
    }
  });
}
