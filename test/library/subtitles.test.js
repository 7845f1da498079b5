'use strict';
// Subtitles through the package on the FFmpeg engine, against clips and files made here
// with Debian's ffmpeg: every embedded format (mov_text in MP4, SubRip and ASS in
// Matroska, WebVTT in WebM) and every external one (SubRip and WebVTT by path, file:,
// http and descriptor) gives its cues' texts and times as subtitleUpdate; a switch of
// language while playing, a deselect, seeks into a cue and into a gap; and the bad inputs:
// a file that is no subtitle file, one missing, 5,000 cues, a 100 kB cue.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pkg, openPlayer, closeAll, reach, delivered, until } = require('./fixture');
const server = require('../support/media_server');

const { DaxErrorCode, MediaType } = pkg;
const PROP_FRAMES_DRAWN = '20001';

test.afterEach(closeAll);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-subtitles-'));
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));
const at = (name) => path.join(dir, name);
const ffmpeg = (...args) => execFileSync('ffmpeg', ['-v', 'error', '-y', ...args]);

// The cues every clip and file carries, as the player must give them: the markup of each
// format (SubRip's <i>, WebVTT's <b>, ASS's override tags) is gone, line breaks stay.
const CUES = [
  { text: 'first line', startTime: 400, duration: 600 },
  { text: 'second\nline two', startTime: 1400, duration: 600 },
  { text: 'third', startTime: 2200, duration: 500 },
];
const SRT = `1
00:00:00,400 --> 00:00:01,000
<i>first</i> line

2
00:00:01,400 --> 00:00:02,000
second
line two

3
00:00:02,200 --> 00:00:02,700
third
`;
const VTT = `WEBVTT

00:00.400 --> 00:01.000
<b>first</b> line

00:01.400 --> 00:02.000
second
line two

00:02.200 --> 00:02.700
third
`;
const ASS = `[Script Info]
ScriptType: v4.00+

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.40,0:00:01.00,Default,,0,0,0,,{\\i1}first{\\i0} line
Dialogue: 0,0:00:01.40,0:00:02.00,Default,,0,0,0,,{\\pos(10,20)\\b1}second\\Nline two
Dialogue: 0,0:00:02.20,0:00:02.70,Default,,0,0,0,,third
`;
// For the seeks: a cue over a key frame (each second), so that the demuxer lands after its
// start, a gap, and a cue after it; as SubRip, WebVTT and ASS without markup.
const SEEK_CUES = [
  { text: 'over a key frame', startTime: 300, duration: 1300 },
  { text: 'after the gap', startTime: 2000, duration: 600 },
];
function cueFile(format, cues) {
  const t = (ms, sep) => new Date(ms).toISOString().slice(11, 23).replace('.', sep);
  const ass = (ms) => new Date(ms).toISOString().slice(12, 22);
  const lines = cues.map((c, i) => {
    const end = c.startTime + c.duration;
    if (format === 'srt') return `${i + 1}\n${t(c.startTime, ',')} --> ${t(end, ',')}\n${c.text}\n`;
    if (format === 'vtt') return `${t(c.startTime, '.')} --> ${t(end, '.')}\n${c.text}\n`;
    return `Dialogue: 0,${ass(c.startTime)},${ass(end)},Default,,0,0,0,,${c.text}`;
  });
  if (format === 'srt') return lines.join('\n');
  if (format === 'vtt') return `WEBVTT\n\n${lines.join('\n')}`;
  return ASS.slice(0, ASS.indexOf('Dialogue:')) + lines.join('\n') + '\n';
}

// For the timing: cues at times between the pictures' (every 40 ms), as most are.
const TIMING_CUES = [110, 530, 970, 1450, 1890, 2330].map((ms, i) => ({ text: `cue ${i}`, startTime: ms, duration: 310 }));

// The end of each cue: an empty text at its end.
const ENDS = CUES.map((c) => ({ text: '', startTime: c.startTime + c.duration, duration: 0 }));
const ALL = CUES.flatMap((c, i) => [c, ENDS[i]]);

// Three seconds of pictures (a key frame a second) and, but in WebM, sound (of codecs that
// start at 0, so that ffmpeg moves no stream's times: the cues stay where the files say).
const PICTURES = ['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=25:duration=3'];
const SOUND = ['-f', 'lavfi', '-i', 'sine=frequency=440:duration=3'];
function clip(name, subtitleFiles, codecs, sound = true) {
  const inputs = [...PICTURES, ...(sound ? SOUND : []), ...subtitleFiles.flatMap((f) => ['-i', at(f)])];
  const count = sound ? 2 : 1;
  const maps = [...Array(count + subtitleFiles.length).keys()].flatMap((i) => ['-map', String(i)]);
  ffmpeg(...inputs, ...maps, ...codecs, '-g', '25', at(name));
}

test.before(() => {
  fs.writeFileSync(at('cues.srt'), SRT);
  fs.writeFileSync(at('cues.vtt'), VTT);
  fs.writeFileSync(at('cues.ass'), ASS);
  for (const format of ['srt', 'vtt', 'ass']) fs.writeFileSync(at(`seek.${format}`), cueFile(format, SEEK_CUES));
  fs.writeFileSync(at('timing.srt'), cueFile('srt', TIMING_CUES));
  fs.writeFileSync(at('eng.srt'), '1\n00:00:00,200 --> 00:00:02,800\nin English\n');
  fs.writeFileSync(at('fra.srt'), '1\n00:00:00,200 --> 00:00:02,800\nen français\n');
  const h264 = ['-c:v', 'libx264', '-c:a', 'flac'];
  clip('plain.mp4', [], ['-c:v', 'libx264', '-c:a', 'aac']);
  // MP4 marks each track enabled, which reads as default.
  clip('mov_text.mp4', ['cues.srt'], ['-c:v', 'libx264', '-c:a', 'aac', '-c:s', 'mov_text']);
  clip('subrip.mkv', ['cues.srt'], [...h264, '-c:s', 'srt', '-disposition:s:0', '0']);
  clip('ass.mkv', ['cues.ass'], [...h264, '-c:s', 'ass', '-disposition:s:0', '0']);
  clip('webvtt.webm', ['cues.vtt'], ['-c:v', 'libvpx', '-b:v', '200k', '-c:s', 'webvtt', '-disposition:s:0', '0'],
    false);
  clip('seek.mp4', ['seek.srt'], ['-c:v', 'libx264', '-c:a', 'aac', '-c:s', 'mov_text']);
  clip('seek.mkv', ['seek.srt'], [...h264, '-c:s', 'srt']);
  clip('seek_ass.mkv', ['seek.ass'], [...h264, '-c:s', 'ass']);
  clip('seek.webm', ['seek.vtt'], ['-c:v', 'libvpx', '-b:v', '200k', '-c:s', 'webvtt'], false);
  clip('timing.mkv', ['timing.srt'], [...h264, '-c:s', 'srt']);
  clip('timing.mp4', ['timing.srt'], ['-c:v', 'libx264', '-c:a', 'aac', '-c:s', 'mov_text']);
  clip('default.mkv', ['cues.srt'], [...h264, '-c:s', 'srt', '-disposition:s:0', 'default']);
  clip('languages.mkv', ['eng.srt', 'fra.srt'], [...h264, '-c:s', 'srt', '-metadata:s:s:0', 'language=eng',
    '-metadata:s:s:1', 'language=fra', '-disposition:s:0', '0', '-disposition:s:1', '0']);
});

// A player with its subtitleUpdate log: each update with the position it came at.
function subtitled() {
  const entry = openPlayer(['trackChange']);
  entry.updates = [];
  entry.player.on('subtitleUpdate', (info) => entry.updates.push({ ...info, at: entry.player.currentTime }));
  entry.infos = () => entry.updates.map(({ at: _, ...info }) => info);
  return entry;
}

async function subtitleTrack(player) {
  const tracks = await player.getTrackDescription();
  return tracks.filter((t) => t.track_type === MediaType.MEDIA_TYPE_SUBTITLE);
}

async function playToEnd(player, speed = 0) {
  player.speed = speed;
  await player.play();
  await reach(player, 'completed');
  await delivered();
}

const EMBEDDED = [
  { file: 'mov_text.mp4', mime: 'text/x-subrip', marked: true },
  { file: 'subrip.mkv', mime: 'text/x-subrip' },
  { file: 'ass.mkv', mime: 'text/x-ssa' },
  { file: 'webvtt.webm', mime: 'text/vtt' },
];

test('each embedded format: the track is described, and its cues come with their texts and times', async () => {
  for (const c of EMBEDDED) {
    const { player, updates, infos, events } = subtitled();
    player.url = at(c.file);
    await player.prepare();
    const [track, more] = await subtitleTrack(player);
    assert.equal(more, undefined, c.file);
    assert.equal(track.codec_mime, c.mime, c.file);
    // Not marked default, nothing shows until the app selects it.
    assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_SUBTITLE), c.marked ? track.track_index : -1,
      c.file);
    if (c.marked) {
      await player.deselectTrack(track.track_index);
      await until(() => events.includes(`trackChange ${track.track_index} false`), `${c.file}: deselected`);
    }
    await player.selectTrack(track.track_index);
    await until(() => events.includes(`trackChange ${track.track_index} true`), `${c.file}: trackChange`);
    assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_SUBTITLE), track.track_index);
    await playToEnd(player);
    assert.deepEqual(infos(), ALL, c.file);
    // Never before its time on the media clock.
    for (const u of updates) assert.ok(u.at >= u.startTime, `${c.file}: ${JSON.stringify(u)}`);
    await player.release();
  }
});

test('a track marked default shows from prepare on, as the added file does', async () => {
  const { player, infos } = subtitled();
  player.url = at('default.mkv');
  await player.prepare();
  const [track] = await subtitleTrack(player);
  assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_SUBTITLE), track.track_index);
  await playToEnd(player);
  assert.deepEqual(infos(), ALL);
});

test('a switch of language mid-play shows the new one\'s cue at once; deselecting ends it', async () => {
  const { player, updates, events } = subtitled();
  player.url = at('languages.mkv');
  await player.prepare();
  const [eng, fra] = await subtitleTrack(player);
  assert.deepEqual([eng.language, fra.language], ['eng', 'fra']);
  await player.selectTrack(eng.track_index);
  await player.play();
  await until(() => updates.length === 1, 'the English cue');
  assert.deepEqual(updates.map((u) => u.text), ['in English']);
  // Held inside the cue however late this script runs, then switched there.
  await player.pause();
  await player.seek(1000);
  await player.selectTrack(fra.track_index);
  await until(() => updates.length === 2, 'the French cue');
  // The cue that covers the position, from its own start.
  assert.deepEqual(updates[1], { text: 'en français', startTime: 200, duration: 2600, at: updates[1].at });
  await until(() => events.includes(`trackChange ${fra.track_index} true`), 'trackChange');
  await player.play();
  await player.deselectTrack(fra.track_index);
  await until(() => updates.length === 3, 'the end');
  assert.equal(updates[2].text, '');
  assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_SUBTITLE), -1);
  await reach(player, 'completed');
  await delivered();
  assert.equal(updates.length, 3, 'nothing shows once deselected');
});

test('a seek into a cue shows it where the seek landed; a seek into a gap shows nothing', async () => {
  for (const file of ['seek.mp4', 'seek.mkv', 'seek_ass.mkv', 'seek.webm']) {
    const { player, updates, infos } = subtitled();
    player.url = at(file);
    await player.prepare();
    const [track] = await subtitleTrack(player);
    await player.selectTrack(track.track_index);
    // Paused: the media clock stands at the landing (and the picture after it), and the
    // cue, which started before the key frame there, must show while it does.
    assert.equal(await player.seek(1300), 1300);
    await until(() => updates.length === 1, `${file}: the cue of the seek`);
    assert.deepEqual(infos(), [SEEK_CUES[0]], file);
    assert.ok(updates[0].at < 1300 + 200, `${file}: shown at ${updates[0].at}`);
    // Past the cue's end: it ended there.
    await player.seek(1800);
    await until(() => updates.length === 2, `${file}: the end at the seek`);
    assert.deepEqual(infos()[1], { text: '', startTime: 1600, duration: 0 }, file);
    // Back into the cue, and back again into the gap before it: it ends where the seek landed.
    await player.seek(1300);
    await until(() => updates.length === 3, `${file}: the cue again`);
    await player.seek(150);
    await until(() => updates.length === 4, `${file}: the end at the seek back`);
    assert.deepEqual(infos().slice(2), [SEEK_CUES[0], { text: '', startTime: 150, duration: 0 }], file);
    // From the gap on, each cue at its time.
    await playToEnd(player);
    assert.deepEqual(infos().slice(4), SEEK_CUES.flatMap((c) => [c, { text: '', startTime: c.startTime + c.duration,
      duration: 0 }]), file);
    await player.release();
  }
});

// The fd case: the file inside a bigger one, as a bundled resource gives it.
function bundled(name) {
  const text = fs.readFileSync(at(name));
  const head = Buffer.alloc(1000, 0x41);
  fs.writeFileSync(at(`${name}.bundle`), Buffer.concat([head, text, Buffer.alloc(500, 0x42)]));
  return { fd: fs.openSync(at(`${name}.bundle`), 'r'), offset: head.length, length: text.length };
}

test('each external format by each kind of source becomes a track that shows, added before or after prepare',
  async (t) => {
    const srv = await server.start(dir);
    t.after(() => srv.stop());
    const CASES = [
      { name: 'SubRip by path', mime: 'text/x-subrip', add: (p) => p.addSubtitleFromUrl(at('cues.srt')) },
      { name: 'WebVTT by file: url', mime: 'text/vtt', add: (p) => p.addSubtitleFromUrl(`file:${at('cues.vtt')}`) },
      { name: 'SubRip over http', mime: 'text/x-subrip', add: (p) => p.addSubtitleFromUrl(srv.url('cues.srt')) },
      {
        name: 'WebVTT from a part of a descriptor',
        mime: 'text/vtt',
        add: (p) => {
          const b = bundled('cues.vtt');
          t.after(() => fs.closeSync(b.fd));
          return p.addSubtitleFromFd(b.fd, b.offset, b.length);
        },
      },
    ];
    for (const before of [false, true]) {
      for (const c of CASES) {
        const name = `${c.name}${before ? ', before prepare' : ''}`;
        const { player, infos } = subtitled();
        player.url = at('plain.mp4');
        if (before) await c.add(player);
        await player.prepare();
        if (!before) await c.add(player);
        // The track after the clip's two streams, and it shows.
        await until(async () => (await subtitleTrack(player)).length === 1, `${name}: the track`);
        const [track] = await subtitleTrack(player);
        assert.equal(track.track_index, 2, name);
        assert.equal(track.codec_mime, c.mime, name);
        assert.equal(await player.getCurrentTrack(MediaType.MEDIA_TYPE_SUBTITLE), 2, name);
        await playToEnd(player);
        assert.deepEqual(infos(), ALL, name);
        await player.release();
      }
    }
  });

test('a file that is no subtitle file, or none at all, is refused by name and the clip plays on', async () => {
  fs.writeFileSync(at('notes.srt'), 'these are notes\nnot subtitles at all\n');
  fs.writeFileSync(at('empty.vtt'), 'WEBVTT\n\nno cue here, no times\n');
  const CASES = [
    { file: at('notes.srt'), code: DaxErrorCode.AVERR_UNSUPPORT_FORMAT },
    { file: at('empty.vtt'), code: DaxErrorCode.AVERR_UNSUPPORT_FORMAT }, // WebVTT, but not one cue
    { file: at('missing.srt'), code: DaxErrorCode.AVERR_IO },
    { file: at('plain.mp4'), code: DaxErrorCode.AVERR_UNSUPPORT_FORMAT }, // a clip, not subtitles
  ];
  for (const c of CASES) {
    const { player, events } = subtitled();
    player.url = at('plain.mp4');
    await player.prepare();
    player.speed = 0;
    await player.play();
    await assert.rejects(player.addSubtitleFromUrl(c.file), (e) => e.code === c.code && e.message.includes(c.file),
      c.file);
    await reach(player, 'completed');
    assert.deepEqual(await subtitleTrack(player), [], c.file);
    assert.ok(!events.some((e) => e.startsWith('error')), events.join('\n'));
    await player.release();
  }
  // Added before prepare, the refusal comes as 'error', and the state stays.
  const { player, events } = subtitled();
  player.url = at('plain.mp4');
  await player.addSubtitleFromUrl(at('notes.srt'));
  await player.prepare();
  await until(() => events.some((e) => e.startsWith('error')), 'the refusal');
  assert.equal(player.state, 'prepared');
  await playToEnd(player);
  const errors = events.filter((e) => e.startsWith('error'));
  assert.deepEqual(errors, [`error ${DaxErrorCode.AVERR_UNSUPPORT_FORMAT}`]);
});

test('5,000 cues and a 100 kB cue do not hold playback up', async () => {
  const stamp = (ms) => new Date(ms).toISOString().slice(11, 23).replace('.', ',');
  // 5,000 cues of 0.5 ms over the first 2.5 s, each its own text.
  const many = Array.from({ length: 5000 }, (_, i) =>
    `${i + 1}\n${stamp(i / 2)} --> ${stamp(i / 2 + 0.4)}\ncue ${i}\n`).join('\n');
  fs.writeFileSync(at('many.srt'), many);
  clip('many.mkv', ['many.srt'], ['-c:v', 'libx264', '-c:a', 'aac', '-c:s', 'srt']);
  const long = Array.from({ length: 1000 }, (_, i) => `${String(i).padStart(4, '0')} ${'x'.repeat(94)}`).join('\n');
  fs.writeFileSync(at('long.srt'), `1\n00:00:00,500 --> 00:00:02,500\n${long}\n`);
  const CASES = [
    { name: '5,000 cues in the clip', url: at('many.mkv') },
    { name: '5,000 cues added', url: at('plain.mp4'), add: at('many.srt') },
    { name: 'a 100 kB cue', url: at('plain.mp4'), add: at('long.srt'), text: long },
  ];
  for (const c of CASES) {
    const { ctx, player, updates } = subtitled();
    player.url = c.url;
    await player.prepare();
    if (c.add) await player.addSubtitleFromUrl(c.add);
    const [track] = await subtitleTrack(player);
    await player.selectTrack(track.track_index);
    await playToEnd(player, 1);
    // Every picture shown, and only the file's texts.
    assert.equal(Number(ctx._getPropertyLong(PROP_FRAMES_DRAWN, '0')), 75, c.name);
    assert.ok(updates.length > 0, c.name);
    for (const u of updates) assert.match(u.text, /^(cue \d+(\ncue \d+)*|[0-9x \n]+|)$/, c.name);
    if (c.text !== undefined) {
      assert.equal(updates[0].text.length, c.text.length, c.name);
      assert.equal(updates[0].text, c.text, c.name);
    }
    await player.release();
  }
});

test('an index past the tracks is refused with 401', async () => {
  const { player } = subtitled();
  player.url = at('subrip.mkv');
  await player.prepare();
  for (const call of [() => player.selectTrack(7), () => player.deselectTrack(3)]) {
    await assert.rejects(call(), (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER);
  }
  await assert.rejects(player.addSubtitleFromFd(-1), (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER);
  await assert.rejects(player.addSubtitleFromUrl(''), (e) => e.code === DaxErrorCode.AVERR_INVALID_PARAMETER);
});

// The cue timing an app sees: the media clock at each cue's update against the cue's
// start, at real pace. Reported, and bounded only from below: a cue never comes early.
test('cue timing against the media clock', async (t) => {
  const errors = [];
  for (const file of ['timing.mkv', 'timing.mp4']) {
    const { player, updates } = subtitled();
    player.url = at(file);
    await player.prepare();
    const [track] = await subtitleTrack(player);
    await player.selectTrack(track.track_index);
    await playToEnd(player, 1);
    for (const u of updates) errors.push(u.at - u.startTime);
    await player.release();
  }
  errors.sort((a, b) => a - b);
  assert.ok(errors[0] >= 0, `early: ${errors}`);
  t.diagnostic(`cue timing error (ms): median ${errors[errors.length >> 1]}, worst ${errors.at(-1)}, ` +
    `of ${errors.length} updates`);
});

test('an https subtitle file is checked as the clip would be: refused self-signed, read with the CA file', async (t) => {
  const https = require('../support/https_server');
  const certs = https.makeCertificates(fs.mkdtempSync(path.join(dir, 'certs-')));
  for (const c of [{ cert: 'selfSigned' }, { cert: 'trusted', caFile: true }]) {
    const srv = await https.start(dir, certs[c.cert]);
    t.after(() => srv.stop());
    const { ctx, target, player } = subtitled();
    // Core options go to the fresh core player that prepare sets up.
    target._setDataSource = (url) => {
      ctx._setOption('4', 'reconnect', '0');
      if (c.caFile) ctx._setOption('4', 'ca_file', certs.ca);
      return ctx._setDataSource(url);
    };
    player.url = at('plain.mp4');
    await player.prepare();
    const added = player.addSubtitleFromUrl(srv.url('cues.srt'));
    if (c.caFile) {
      await added;
      assert.equal((await subtitleTrack(player)).length, 1);
    } else {
      await assert.rejects(added, (e) => e.code === DaxErrorCode.AVERR_IO && e.message.includes(srv.url('cues.srt')));
    }
    await player.release();
  }
});
