'use strict';
// The live view: its server with a page that is slow or gone, and the page itself in
// headless chromium, showing a player that plays the sample clip through the module and
// a stream of the audio output that the test feeds with a tone.

const { until, sleep } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { once } = require('node:events');
const { PNG } = require('pngjs');
const WebSocket = require('ws');
const host = require('../../platform/host');
const { SAMPLE } = require('./support');
const {
  startView,
  MSG_FRAME,
  MSG_AUDIO,
  FRAME_HEADER,
  AUDIO_HEADER,
  ENCODING_JPEG,
  FRAMES_IN_FLIGHT,
} = require('../../examples/view/server');
const { AudioTap } = require('../../examples/view/audio_tap');
const { WavWriter } = require('../../examples/view/wav');
const { media_event_type } = require(path.join(host.buildDir, 'library'));
const { chromiumPath, openPage } = require('./view_browser');

host.log.setMode('drop');

// The sample clip looping through the module on the FFmpeg engine, every event kept
// and shown, and a host stream of the audio output playing a 1 kHz tone that the test
// writes as the stream takes it.
async function playing(t) {
  const xc = host.createXComponent({ id: `view${Math.random()}`, width: 320, height: 240 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const stream = host.av.audioOpen({ format: 's16', rate: 48000, channels: 2 });
  host.av.audioControl(stream, 'start');
  let written = 0;
  const tone = (i) => Math.round(8000 * Math.sin((2 * Math.PI * 1000 * i) / 48000)) | 0;
  const feed = setInterval(() => {
    const room = host.av.audioInfo(stream).room;
    const pcm = Buffer.alloc(room * 4);
    for (let i = 0; i < room; i++) {
      pcm.writeInt16LE(tone(written + i), 4 * i);
      pcm.writeInt16LE(-tone(written + i), 4 * i + 2);
    }
    written += host.av.audioWrite(stream, pcm);
  }, 10);
  const view = await startView({
    av: host.av,
    readFrame: (b) => xc.readFrame(b),
    jpeg: host.jpeg,
    audioStream: () => stream,
    title: 'test',
  });
  const events = [];
  ctx._setMessageListener((what, arg1, arg2, text) => {
    const line = `${media_event_type[what] ?? what} ${arg1} ${arg2}${text === undefined ? '' : ` ${text}`}`;
    events.push(line);
    view.event(line, { what, arg1, arg2 });
    if (what === media_event_type.MEDIA_PREPARED) ctx._start();
  });
  ctx._native_setup();
  ctx._setOption('4', 'engine', 'ffmpeg');
  ctx._setLoopCount('0');
  ctx._setDataSource(SAMPLE);
  ctx._prepareAsync();
  t.after(async () => {
    clearInterval(feed);
    await view.close();
    ctx._release();
    host.av.audioClose(stream);
    xc.destroy();
  });
  await until(() => xc.frameCount() > 0, 'the first frame');
  return { xc, ctx, view, stream, events, tone };
}

// A page of our own on the socket: it keeps what comes and acknowledges frames only when told.
async function rawPage(url) {
  const ws = new WebSocket(`${url.replace('http', 'ws')}ws`, { origin: new URL(url).origin });
  const page = { ws, frames: [], audio: [], text: [] };
  ws.on('message', (data, isBinary) => {
    if (!isBinary) return page.text.push(JSON.parse(String(data)));
    const type = data.readUInt8(0);
    if (type === MSG_FRAME) {
      page.frames.push({ encoding: data.readUInt8(1), count: data.readUInt32LE(12), body: data.subarray(FRAME_HEADER) });
    }
    if (type === MSG_AUDIO) {
      page.audio.push({ first: data.readDoubleLE(8), frames: data.readUInt32LE(20), pcm: data.subarray(AUDIO_HEADER) });
    }
  });
  await once(ws, 'open');
  page.ack = () => ws.send(JSON.stringify({ type: 'ack' }));
  return page;
}

test('a page with its frames in flight gets no other, then the newest, as a JPEG', async (t) => {
  const { xc, view } = await playing(t);
  const page = await rawPage(view.url);
  await until(() => page.frames.length === FRAMES_IN_FLIGHT, 'the frames a page may have in flight');
  const before = xc.frameCount();
  await until(() => xc.frameCount() >= before + 5, 'five more frames in the window');
  assert.equal(page.frames.length, FRAMES_IN_FLIGHT, 'nothing queued behind the unacknowledged frames');
  for (const f of page.frames) {
    assert.equal(f.encoding, ENCODING_JPEG);
    assert.deepEqual([...f.body.subarray(0, 3)], [0xff, 0xd8, 0xff], 'a JPEG picture');
    assert.ok(f.body.length < 320 * 240, `${f.body.length} bytes: compressed`);
  }
  page.ack();
  await until(() => page.frames.length === FRAMES_IN_FLIGHT + 1, 'the frame after the acknowledgement');
  const last = page.frames.at(-1).count;
  assert.ok(last >= before + 5, `frame ${last} is the newest, not the next`);
  assert.ok(view.stats.framesDropped >= 4);
  page.ws.close();
});

test('audio reaches a page in order, whole, as the output rendered it', async (t) => {
  const { view, stream, tone } = await playing(t);
  const page = await rawPage(view.url);
  await until(() => page.audio.reduce((n, c) => n + c.frames, 0) >= 24000, 'half a second of audio');
  page.ws.close();
  for (let i = 1; i < page.audio.length; i++) {
    assert.equal(page.audio[i].first, page.audio[i - 1].first + page.audio[i - 1].frames, `chunk ${i} follows on`);
  }
  // The capture index of a frame is its index in what was written: the feed never ran dry
  // (underruns would have put silence in between).
  assert.equal(host.av.audioInfo(stream).underruns, 0);
  const first = page.audio[0].first;
  const pcm = Buffer.concat(page.audio.map((c) => c.pcm));
  for (let i = 0; i < pcm.length / 4; i += 97) {
    assert.equal(pcm.readInt16LE(4 * i), tone(first + i), `left sample ${first + i}`);
    assert.equal(pcm.readInt16LE(4 * i + 2), -tone(first + i) | 0, `right sample ${first + i}`);
  }
});

test('the WAV writer keeps what the tap hands on, with a header that says what it is', async (t) => {
  const { stream, tone } = await playing(t);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'dax-wav-')), 'out.wav');
  const wav = new WavWriter(file);
  const tap = new AudioTap(host.av, () => stream).onChunk((c) => wav.add(c)).start();
  await until(() => (tap.cursor ?? 0) >= 9600, 'a fifth of a second of audio');
  tap.stop();
  const { seconds } = wav.close();
  const b = fs.readFileSync(file);
  assert.equal(b.toString('ascii', 0, 4), 'RIFF');
  assert.equal(b.readUInt32LE(4), b.length - 8);
  assert.deepEqual([b.readUInt16LE(20), b.readUInt16LE(22), b.readUInt32LE(24), b.readUInt16LE(34)], [1, 2, 48000, 16]);
  assert.equal(b.readUInt32LE(40), b.length - 44);
  assert.ok(Math.abs(seconds - (b.length - 44) / 4 / 48000) < 1e-9);
  for (let i = 0; i < (b.length - 44) / 4; i += 101) assert.equal(b.readInt16LE(44 + 4 * i), tone(i), `sample ${i}`);
});

// SMPTE bars across the top two thirds: which of R, G, B each bar has on.
const BARS = [
  ['gray', [1, 1, 1]],
  ['yellow', [1, 1, 0]],
  ['cyan', [0, 1, 1]],
  ['green', [0, 1, 0]],
  ['magenta', [1, 0, 1]],
  ['red', [1, 0, 0]],
  ['blue', [0, 0, 1]],
];

test('in chromium: the page shows the bars, receives the audio, lists the events; closing it leaves the player playing', {
  skip: chromiumPath() === null ? 'no chromium on this machine (scripts/setup.sh installs it)' : false,
}, async (t) => {
  const { xc, ctx, view, events } = await playing(t);
  const { page, complaints } = await openPage(t, view.url);
  await page.waitForFunction(() => window.daxView.framesDrawn >= 10 && window.daxView.audioFrames >= 9600, null, {
    timeout: 60000,
  });

  // The 320x240 window as wide as the picture's column of the 1000-pixel page, its shape kept.
  const box = await page.evaluate(() => {
    const at = (id) => document.getElementById(id).getBoundingClientRect();
    return { width: at('screen').width, height: at('screen').height, column: at('picture').width };
  });
  assert.ok(box.width > 320 * 1.5 && Math.abs(box.width - box.column) <= 1, JSON.stringify(box));
  assert.ok(Math.abs(box.height - (box.width * 240) / 320) <= 1, `shape kept: ${JSON.stringify(box)}`);
  const png = PNG.sync.read(await page.locator('#screen').screenshot());
  BARS.forEach(([name, on], i) => {
    const x = Math.round((png.width / 7) * (i + 0.5));
    const at = (png.width * Math.round(png.height / 4) + x) * 4;
    const rgb = [...png.data.subarray(at, at + 3)];
    rgb.forEach((v, ch) => assert.ok(on[ch] ? v > 150 : v < 60, `${name} bar at x=${x}: ${rgb}`));
  });

  // Read in one turn of the page: it draws on between two reads.
  const seen = await page.evaluate(() => ({ ...window.daxView, stats: document.getElementById('stats').textContent }));
  const said = Number(/^(\d+) frames drawn/.exec(seen.stats)?.[1]);
  assert.ok(said > 0 && said <= seen.framesDrawn, `the page says it drew ${said} of ${seen.framesDrawn}`);
  assert.equal(seen.audioRate, 48000);
  assert.equal(seen.audioChannels, 2);
  assert.ok(Math.abs(seen.audioPeak - 8000 / 32768) < 0.01, `peak ${seen.audioPeak}`);
  assert.equal(seen.audioState, 'running');
  assert.ok(seen.audioScheduled > 0, 'the audio was played, not only received');
  assert.deepEqual(seen.events, events.slice(0, seen.events.length), 'events in the order they came');
  assert.ok(seen.events.includes('MEDIA_PREPARED 0 0'));
  assert.deepEqual(complaints, []);

  const errors = [];
  const origError = console.error;
  const origWarn = console.warn;
  console.error = (...a) => errors.push(a.join(' '));
  console.warn = (...a) => errors.push(a.join(' '));
  const onUncaught = (e) => errors.push(String(e));
  process.on('uncaughtException', onUncaught);
  t.after(() => {
    console.error = origError;
    console.warn = origWarn;
    process.off('uncaughtException', onUncaught);
  });
  const shown = xc.frameCount();
  await page.close();
  await until(() => view.clients.size === 0, 'the server to let the page go');
  const sent = view.stats.framesSent;
  const frames = xc.frameCount();
  await until(() => xc.frameCount() >= frames + 10, 'the player to go on drawing');
  assert.ok(frames >= shown);
  assert.equal(ctx._isPlaying(), true);
  assert.equal(view.stats.framesSent, sent, 'nothing sent to a page that is gone');
  view.event('after the page closed');
  view.progress(1, 2, 3);
  await sleep(100);
  assert.deepEqual(errors, []);
});
