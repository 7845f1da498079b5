'use strict';
// Positions and sizes that tell what plays, through the module and the FFmpeg engine on
// local clips made broken from the sample clip: one cut at half its bytes completes where
// its media ends (the position never past it), and one whose video track has an empty
// sample table plays its sound and reports no video size.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const host = require('../../platform/host');
const netPlayer = require('../support/net_player');

host.log.setMode('drop');
const SAMPLE = path.join(host.buildDir, 'media', 'sample.mp4'); // 3 s; its first track is the video
const FRAME_MS = 40;

function scratch(t, name, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-pos-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The sample clip with the entry counts of its first track's sample table set to 0: the
// track stays, with its codec and size, but has no sample.
function emptyVideoTable() {
  const b = Buffer.from(fs.readFileSync(SAMPLE));
  const trak = b.indexOf('trak');
  const next = b.indexOf('trak', trak + 4);
  for (const [box, count] of [['stts', 8], ['stss', 8], ['ctts', 8], ['stsc', 8], ['stsz', 12], ['stco', 8]]) {
    const at = b.indexOf(box, trak);
    if (at >= 0 && at < next) b.writeUInt32BE(0, at + count);
  }
  return b;
}

// Where the media of `file` ends as ffprobe reads it: the latest end of a packet, in ms.
function probedEnd(file) {
  const out = execFileSync('ffprobe', ['-v', 'quiet', '-show_entries', 'packet=pts_time,duration_time', '-of', 'csv=p=0', file], {
    encoding: 'utf8',
  });
  let end = 0;
  for (const line of out.trim().split('\n')) {
    const [pts, duration] = line.split(',').map(Number);
    if (Number.isFinite(pts) && Number.isFinite(duration)) end = Math.max(end, Math.round((pts + duration) * 1000));
  }
  return end;
}

// Plays `file` to its end, reading the position at every turn of the script's loop.
async function playSampling(t, file) {
  const p = netPlayer.open(file);
  t.after(() => p.release());
  const seen = [];
  while (!p.completed && p.error === null) {
    seen.push(p.position());
    await netPlayer.sleep(5);
  }
  return { p, seen };
}

test('a clip cut at half its bytes completes where its media ends, the position never past it', async (t) => {
  const sample = fs.readFileSync(SAMPLE);
  const file = scratch(t, 'cut.mp4', sample.subarray(0, sample.length >> 1));
  const { p, seen } = await playSampling(t, file);
  assert.equal(p.error, null);
  assert.ok(p.completed);
  const end = p.position();
  assert.equal(Number(p.ctx._getDuration()), 3000, 'the length its index states');
  assert.ok(Math.abs(end - probedEnd(file)) <= FRAME_MS, `ends at ${end}, its media at ${probedEnd(file)}`);
  assert.ok(Math.max(...seen) <= end, `positions seen ${Math.max(...seen)} past the end ${end}`);
});

test('a video track with an empty sample table reports no size, and its sound plays to the end', async (t) => {
  const file = scratch(t, 'empty_video.mp4', emptyVideoTable());
  const { p } = await playSampling(t, file);
  assert.equal(p.error, null);
  assert.ok(p.completed);
  assert.deepEqual(p.of('size'), [], 'no video size');
  const r = p.rendered();
  assert.ok(r !== null && r.data.length > 0, 'the sound was heard');
  assert.ok(Math.abs(p.position() - 3000) <= FRAME_MS, `ends at ${p.position()}`);
});
