'use strict';
// HLS as streaming apps play it, made here with the system's ffmpeg and served from
// 127.0.0.1, through the module and the FFmpeg engine: after a seek, a replay, a loop pass
// or a variant switch every picture and all the sound from the target on play; an ad
// break (a discontinuity to another size, its stamps restarting back) keeps the pictures
// in step with the sound, tells the new size with its first picture and leaves no hole in
// the sound; and a master playlist fetches nothing of the variants that do not play.
// Counts come from the engine's counters, the window and the audio output's capture.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const host = require('../../platform/host');
const server = require('../support/media_server');
const netPlayer = require('../support/net_player');
const { eventually } = require('../support/until.js');
const {
  PROP_AUDIO_OUTPUT, PROP_BITRATE, PROP_CURRENT_BITRATE, PROP_SEEK_MODE, PROP_VARIANT_BITRATE, PROP_VARIANT_CURSOR,
  PROP_VIDEO_FRAMES_DRAWN, SEEK_CLOSEST, SEEK_NEXT_SYNC, SEEK_PREV_SYNC,
} = require('../support/codes');

host.log.setMode('drop');

const FPS = 25;
const PICTURE_MS = 1000 / FPS;
const CLIP_MS = 8000;
const PICTURES = (CLIP_MS / 1000) * FPS;

const ffmpeg = (cwd, args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args], { cwd });
// Moving pictures with a tone, without B-frames (so that no stream starts before the first
// picture's decode stamp but the audio's priming), a key frame each second, in 1 s MPEG-TS
// segments: `variants` renditions under one master playlist, or one media playlist.
function encode(cwd, { size, seconds, tone, bitrates, name, toneSeconds = seconds }) {
  const maps = bitrates.flatMap(() => ['-map', '0:v', '-map', '1:a']);
  const rates = bitrates.flatMap((b, i) => [`-b:v:${i}`, b]);
  const several = bitrates.length > 1;
  ffmpeg(cwd, [
    '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=${FPS}:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=${tone}:sample_rate=48000:duration=${toneSeconds}`,
    ...maps, '-c:v', 'libx264', '-preset', 'veryfast', '-bf', '0', '-g', String(FPS), '-sc_threshold', '0',
    '-pix_fmt', 'yuv420p', ...rates, '-c:a', 'aac', '-b:a', '32k',
    '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod',
    ...(several ? ['-master_pl_name', 'master.m3u8', '-var_stream_map', bitrates.map((_, i) => `v:${i},a:${i}`).join(' ')] : []),
    '-hls_segment_filename', several ? `${name}%v_%03d.ts` : `${name}_%03d.ts`, several ? `${name}%v.m3u8` : `${name}.m3u8`,
  ]);
}

let dir;
test.before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-hls28-'));
  encode(dir, { size: '160x120', seconds: 4, tone: 440, bitrates: ['400k', '200k', '100k'], name: 'three' });
  fs.renameSync(path.join(dir, 'master.m3u8'), path.join(dir, 'three.m3u8'));
  encode(dir, { size: '160x120', seconds: CLIP_MS / 1000, tone: 440, bitrates: ['400k', '100k'], name: 'v' });
  // Two video variants, each naming a group of audio renditions: the higher one "aud", the
  // lower one "low"; each group's rendition a playlist of its own.
  ffmpeg(dir, [
    '-f', 'lavfi', '-i', `testsrc2=size=160x120:rate=${FPS}:duration=2`,
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=2',
    '-map', '1:a', '-map', '0:v', '-map', '0:v', '-c:v', 'libx264', '-preset', 'veryfast', '-bf', '0', '-g', String(FPS),
    '-sc_threshold', '0', '-pix_fmt', 'yuv420p', '-b:v:0', '400k', '-b:v:1', '100k', '-c:a', 'aac', '-b:a', '32k',
    '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod', '-var_stream_map', 'a:0,name:audio v:0,name:hi v:1,name:lo',
    '-hls_segment_filename', 'alt_%v_%03d.ts', 'alt_%v.m3u8',
  ]);
  fs.copyFileSync(path.join(dir, 'alt_audio.m3u8'), path.join(dir, 'alt_other.m3u8'));
  fs.writeFileSync(
    path.join(dir, 'alt.m3u8'),
    '#EXTM3U\n#EXT-X-VERSION:3\n' +
      '#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="main",DEFAULT=YES,URI="alt_audio.m3u8"\n' +
      '#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="low",NAME="other",DEFAULT=YES,URI="alt_other.m3u8"\n' +
      '#EXT-X-STREAM-INF:BANDWIDTH=475200,RESOLUTION=160x120,CODECS="avc1.64000d,mp4a.40.2",AUDIO="aud"\nalt_hi.m3u8\n' +
      '#EXT-X-STREAM-INF:BANDWIDTH=145200,RESOLUTION=160x120,CODECS="avc1.64000b,mp4a.40.2",AUDIO="low"\nalt_lo.m3u8\n',
  );
  // An ad break: 2 s of the programme, 2 s of an ad of another size whose stamps start
  // where the programme's did (2 s back), and the programme's next 2 s, its stamps going
  // on from its first part (2 s ahead again). The ad's tone lasts a whole number of AAC
  // frames, so that its last frame carries no padding: the sound has no hole of its own.
  encode(dir, { size: '320x240', seconds: 4, tone: 440, bitrates: ['300k'], name: 'prog' });
  encode(dir, { size: '640x360', seconds: 2, toneSeconds: 2.048, tone: 880, bitrates: ['600k'], name: 'ad' });
  const seg = (f) => `#EXTINF:1.000000,\n${f}\n`;
  fs.writeFileSync(
    path.join(dir, 'break.m3u8'),
    '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n' +
      seg('prog_000.ts') + seg('prog_001.ts') + '#EXT-X-DISCONTINUITY\n' + seg('ad_000.ts') + seg('ad_001.ts') +
      '#EXT-X-DISCONTINUITY\n' + seg('prog_002.ts') + seg('prog_003.ts') + '#EXT-X-ENDLIST\n',
  );
});
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

const long = (p, id) => Number(p.ctx._getPropertyLong(id, '-1'));
const drawn = (p) => long(p, PROP_VIDEO_FRAMES_DRAWN);
// Milliseconds of sound the audio output rendered with data.
const heardMs = (p) => {
  const r = p.rendered();
  return r === null ? 0 : (r.data.length / r.info.channels / 2 / r.info.rate) * 1000;
};
// The lowest variant's bitrate: the first of those told, by rising bitrate.
const lowest = (p) => {
  p.ctx._setPropertyLong(PROP_VARIANT_CURSOR, '0');
  return long(p, PROP_VARIANT_BITRATE);
};

// Each case plays the two-variant clip, does what it says once playing is under way, and
// counts the pictures drawn and the sound heard from then on: those from `from` ms to the
// end, `passes` times. A picture being drawn as the command comes may be drawn once more.
const AGAIN = [
  { name: 'seek(0) mid-play', from: 0, act: (p) => p.ctx._seekTo('0') },
  { name: 'a seek into a second, exactly', from: 2500, act: (p) => p.ctx._seekTo('2500') },
  { name: 'a seek to the key frame before', from: 2000, mode: SEEK_PREV_SYNC, act: (p) => p.ctx._seekTo('2500') },
  { name: 'a seek to the key frame after', from: 3000, mode: SEEK_NEXT_SYNC, act: (p) => p.ctx._seekTo('2500') },
  { name: 'start after completed', from: 0, atEnd: true, act: (p) => p.ctx._start() },
  { name: 'a second loop pass', from: 0, passes: 2, atStart: true, act: (p) => p.ctx._setLoopCount('2') },
  {
    name: 'a switch to the lowest variant as playing starts',
    from: 0,
    atStart: true,
    switches: true,
    act: (p) => p.ctx._setPropertyLong(PROP_BITRATE, String(lowest(p))),
  },
];

for (const c of AGAIN) {
  test(`HLS plays every picture and all the sound again: ${c.name}`, async (t) => {
    const { p, ready } = await netPlayer.served(t, dir, 'master.m3u8');
    assert.ok(ready, 'prepared');
    assert.equal(p.error, null);
    p.ctx._setPropertyLong(PROP_SEEK_MODE, String(c.mode ?? SEEK_CLOSEST));
    if (c.atEnd) {
      assert.ok(await p.settled(), 'the first pass ends');
      p.completed = false;
    } else if (!c.atStart) {
      assert.ok(await eventually(() => drawn(p) > 60), 'under way');
      // Paused for the count, so that what is heard before the command takes effect (more
      // the busier the machine) is not counted; the output still holds the sound queued of
      // the old position, which the seek must drop.
      p.ctx._pause();
      const output = Number(p.ctx._getPropertyLong(PROP_AUDIO_OUTPUT, '0'));
      assert.ok(await eventually(() => !host.av.audioInfo(output).started), 'the output paused');
    }
    const pictures0 = drawn(p);
    const heard0 = heardMs(p);
    c.act(p);
    if (!c.atEnd && !c.atStart) p.ctx._start();
    assert.ok(await p.settled(), 'playing ends');
    assert.equal(p.error, null, 'no error');
    const passes = c.passes ?? 1;
    const pictures = drawn(p) - pictures0;
    const want = passes * (PICTURES - Math.ceil(c.from / PICTURE_MS));
    assert.ok(pictures >= want && pictures <= want + 1, `${pictures} pictures, ${want} from ${c.from} ms on`);
    // The sound from the target to the end, the encoder's priming frame (21 ms) at most
    // more or less, and what the output had not played yet of a frame being heard.
    const heard = heardMs(p) - heard0;
    const wantMs = passes * (CLIP_MS - c.from);
    assert.ok(heard >= wantMs - 25 && heard <= wantMs + 50, `${heard.toFixed(1)} ms heard, ${wantMs} ms from ${c.from} ms on`);
    if (c.switches) assert.equal(long(p, PROP_CURRENT_BITRATE), lowest(p), 'on the lowest variant');
  });
}

// A live master playlist of the two variants: their playlists list 5 segments without an
// end, so that the demuxer starts 3 from their end, cannot seek and reloads them; once the
// switch is asked for they grow by the last 3 and end. Every picture and all the sound of
// segments 2 to 7 play, the new variant's segments are fetched from the switch on, and no
// segment of the old one after the first of the new. The demuxer keeps the last picture
// of a variant it stops fetching, which one picture of slack allows for.
// Early, the new variant starts after what was read of the old one; later, with more read
// ahead, it starts further back and takes over where the old one was read to.
for (const at of [12, 40])
test(`a variant switch on a live playlist after ${at} pictures plays on through what was read, then the new variant`, async (t) => {
  const head = '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n';
  const segs = (v, from, to) =>
    Array.from({ length: to - from }, (_, i) => `#EXTINF:1.000000,\nv${v}_${String(from + i).padStart(3, '0')}.ts\n`).join('');
  const list = (v) => path.join(dir, `live${v}.m3u8`);
  for (const v of [0, 1]) fs.writeFileSync(list(v), head + segs(v, 0, 5));
  fs.writeFileSync(
    path.join(dir, 'live.m3u8'),
    fs.readFileSync(path.join(dir, 'master.m3u8'), 'utf8').replace(/^v(\d)\.m3u8$/gm, 'live$1.m3u8'),
  );
  const { srv, p, ready } = await netPlayer.served(t, dir, 'live.m3u8', { options: { buffer_low_ms: 1000, buffer_high_ms: 2000 } });
  assert.ok(ready, 'prepared');
  assert.equal(p.error, null);
  assert.notEqual(long(p, PROP_CURRENT_BITRATE), lowest(p), 'the higher variant first');
  assert.ok(await eventually(() => drawn(p) >= at), 'under way');
  const asked = srv.requests.length;
  p.ctx._setPropertyLong(PROP_BITRATE, String(lowest(p)));
  for (const v of [0, 1]) fs.appendFileSync(list(v), segs(v, 5, 8) + '#EXT-X-ENDLIST\n');
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null, 'no error');
  assert.equal(long(p, PROP_CURRENT_BITRATE), lowest(p), 'on the lowest variant');
  const want = 6 * FPS;
  assert.ok(drawn(p) >= want - 1 && drawn(p) <= want, `${drawn(p)} pictures of segments 2 to 7, ${want}`);
  const heard = heardMs(p);
  assert.ok(heard >= 6000 - 25 && heard <= 6000 + 50, `${heard.toFixed(1)} ms heard of 6000`);
  const after = srv.requests.slice(asked).map((r) => /\/v(\d)_\d+\.ts$/.exec(r.file)).filter(Boolean).map((m) => Number(m[1]));
  assert.ok(after.includes(1), 'the new variant is fetched');
  assert.deepEqual(after.slice(after.indexOf(1)).filter((v) => v === 0), [], 'and the old one no longer');
});

// Three variants of 4 segments, as a phone on mobile data would have them: of the variants
// that never play, neither the playlist nor a segment is fetched; of the one that plays, its
// playlist and its four segments, each once, after the master. Each variant is asked for
// by its bitrate before prepare, so that no measure of the machine's throughput makes the
// choice (the automatic one hands the demuxer the highest variant first, as the first of
// these).
const THREE = [
  { name: 'the highest', bitrate: 475200, v: 0 },
  { name: 'the middle one', bitrate: 255200, v: 1 },
  { name: 'the lowest', bitrate: 145200, v: 2 },
];
for (const c of THREE)
test(`a master playlist of three variants fetches nothing of those that do not play: ${c.name}`, async (t) => {
  const { srv, p, ready } = await netPlayer.served(t, dir, 'three.m3u8', { props: { [PROP_BITRATE]: c.bitrate } });
  assert.ok(ready, 'prepared');
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null, 'no error');
  assert.equal(drawn(p), 4 * FPS, 'every picture');
  assert.equal(long(p, PROP_CURRENT_BITRATE), c.bitrate, 'the variant asked for');
  const fetched = srv.requests.map((r) => path.basename(r.file));
  const want = ['three.m3u8', `three${c.v}.m3u8`, ...[0, 1, 2, 3].map((n) => `three${c.v}_00${n}.ts`)];
  assert.deepEqual(fetched, want, 'the master, the playing variant and its segments');
});

// The same three variants live: their playlists list the 4 segments without an end. Up to
// the first picture the engine fetches what the demuxer reading the whole master would: the
// master and each variant's playlist once, and no segment twice. The last segment is said
// to last an hour: the demuxer reloads a live playlist only once that long has passed
// since it loaded it, so that no reload comes before the first picture however slow the
// machine.
for (const c of THREE)
test(`a live master playlist fetches every playlist once and no segment twice before the first picture: ${c.name}`, async (t) => {
  for (const v of [0, 1, 2]) {
    const text = fs.readFileSync(path.join(dir, `three${v}.m3u8`), 'utf8');
    const live = text.replace(/^#EXT-X-(ENDLIST|PLAYLIST-TYPE:VOD)\n/gm, '').replace(/^#EXTINF:[\d.]+,(\n[^\n]*\n)$/m, '#EXTINF:3600.0,$1');
    fs.writeFileSync(path.join(dir, `lthree${v}.m3u8`), live);
  }
  fs.writeFileSync(
    path.join(dir, 'lthree.m3u8'),
    fs.readFileSync(path.join(dir, 'three.m3u8'), 'utf8').replace(/^three(\d)\.m3u8$/gm, 'lthree$1.m3u8'),
  );
  const { srv, p, ready } = await netPlayer.served(t, dir, 'lthree.m3u8', { props: { [PROP_BITRATE]: c.bitrate } });
  assert.ok(ready, 'prepared');
  assert.equal(p.error, null, 'no error');
  assert.ok(await eventually(() => drawn(p) >= 1), 'a picture');
  const fetched = srv.requests.map((r) => path.basename(r.file));
  assert.equal(long(p, PROP_CURRENT_BITRATE), c.bitrate, 'the variant asked for');
  const lists = fetched.filter((f) => f.endsWith('.m3u8')).sort();
  assert.deepEqual(lists, ['lthree.m3u8', 'lthree0.m3u8', 'lthree1.m3u8', 'lthree2.m3u8'], fetched.join(' '));
  const segments = fetched.filter((f) => f.endsWith('.ts'));
  assert.deepEqual(segments, [...new Set(segments)], `no segment twice: ${fetched.join(' ')}`);
  assert.ok(segments.includes(`three${c.v}_001.ts`), `the variant's live start fetched: ${fetched.join(' ')}`);
});

// Handed the master from memory, the demuxer knows nothing of the connection it came over:
// every request it makes still carries the user agent, headers and cookies the app set.
test('every request of a master playlist carries the user agent, headers and cookies set', async (t) => {
  const format = { user_agent: 'dax-test/1', headers: 'X-Dax: one\r\n', cookies: 'sid=abc; path=/' };
  const { srv, p, ready } = await netPlayer.served(t, dir, 'three.m3u8', { format });
  assert.ok(ready, 'prepared');
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null, 'no error');
  assert.ok(srv.requests.length >= 6, `${srv.requests.length} requests`);
  for (const r of srv.requests) {
    const what = `${path.basename(r.file)}: ${JSON.stringify(r.headers)}`;
    assert.equal(r.headers['user-agent'], 'dax-test/1', what);
    assert.equal(r.headers['x-dax'], 'one', what);
    assert.match(r.headers.cookie ?? '', /\bsid=abc\b/, what);
  }
});

// Video variants with their sound in renditions of their own: the variant that plays (asked
// for) brings the rendition of the group it names, heard whole, and nothing of the other
// variant's group is fetched.
test('a master playlist of variants with audio renditions fetches the playing variant\'s rendition alone', async (t) => {
  const { srv, p, ready } = await netPlayer.served(t, dir, 'alt.m3u8', { props: { [PROP_BITRATE]: 475200 } });
  assert.ok(ready, 'prepared');
  assert.ok(await p.settled(), 'playing ends');
  assert.equal(p.error, null, 'no error');
  assert.equal(long(p, PROP_CURRENT_BITRATE), 475200, 'the variant asked for');
  assert.equal(drawn(p), 2 * FPS, 'every picture');
  const heard = heardMs(p);
  assert.ok(heard >= 2000 - 25 && heard <= 2000 + 50, `${heard.toFixed(1)} ms heard of 2000`);
  const fetched = srv.requests.map((r) => path.basename(r.file));
  const lists = fetched.filter((f) => f.endsWith('.m3u8')).sort();
  assert.deepEqual(lists, ['alt.m3u8', 'alt_audio.m3u8', 'alt_hi.m3u8'], fetched.join(' '));
  assert.deepEqual(fetched.filter((f) => f.startsWith('alt_lo_')), [], 'no segment of the other variant');
});

// The audio output's clock as a function of the nowNs clock: the ms of sound played by
// `ns`, from the periods the output took (when each was taken, and what was played
// before it).
function soundClock(p) {
  const r = p.rendered();
  return (ns) => {
    let played = 0;
    for (const q of r.periods) if (q.takenNs <= ns) played = q.played;
    return (played / r.info.rate) * 1000;
  };
}

// The longest stretch without sound between the first sound and the last, in ms: frames
// rendered as silence for want of data, or data quieter than 1/50 of the tones' level.
function longestHoleMs(p) {
  const { info, periods } = p.rendered();
  const pcm = host.av.audioRead(long(p, PROP_AUDIO_OUTPUT), 0, info.captured);
  const loud = [];
  for (const q of periods) {
    for (let i = 0; i < q.frames; i++) {
      const at = (q.frame + i - pcm.first) * info.channels * 2;
      loud.push(i < q.frames - q.silent && Math.abs(pcm.data.readInt16LE(at)) >= 80);
    }
  }
  let longest = 0;
  for (let i = loud.indexOf(true), hole = 0; i >= 0 && i <= loud.lastIndexOf(true); i++) {
    hole = loud[i] ? 0 : hole + 1;
    longest = Math.max(longest, hole);
  }
  return (longest / info.rate) * 1000;
}

test('an ad break keeps the pictures in step with the sound, tells its size with its first picture and leaves no hole', async (t) => {
  const srv = await server.start(dir);
  t.after(() => srv.stop());
  const p = netPlayer.open(srv.url('break.m3u8'));
  t.after(() => p.release());
  const seen = new Map(); // picture count -> the window's record of it, as first seen
  while (!(await p.settled(1))) {
    const f = p.frame();
    if (f.count > 0 && !seen.has(f.count)) seen.set(f.count, f);
  }
  assert.equal(p.error, null, 'no error');
  assert.equal(drawn(p), 150, 'every picture of the programme and the ad');
  const clock = soundClock(p);
  // Picture n is due when the sound reaches n frame periods: a freeze, or a rush after
  // one, puts the pictures that far from the sound. The bound is many frame periods, far
  // below the 2 s the stamps step back by.
  let worst = { off: 0, n: 0 };
  for (const [count, f] of seen) {
    const off = clock(f.postedNs) - (count - 1) * PICTURE_MS;
    if (Math.abs(off) > Math.abs(worst.off)) worst = { off, n: count - 1 };
  }
assert.ok(Math.abs(worst.off) < 400, `picture ${worst.n} shown ${worst.off.toFixed(0)} ms off the sound`);
  const sizes = p.of('size').map((e) => ({ w: e.arg1, h: e.arg2, ms: clock(e.ns) }));
  assert.deepEqual(sizes.map((e) => [e.w, e.h]), [[320, 240], [640, 360], [320, 240]], 'the sizes in turn');
  // Told as the ad's first picture (at 2 s) is shown; the event reaches the script a moment later.
  assert.ok(sizes[1].ms >= 2000 - 2 * PICTURE_MS && sizes[1].ms < 2400, `the ad's size told at ${sizes[1].ms.toFixed(0)} ms`);
  const hole = longestHoleMs(p);
  assert.ok(hole <= 10, `a hole of ${hole.toFixed(1)} ms in the sound`);
});
