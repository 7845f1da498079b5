'use strict';
// The live view as a player: its page's controls reach the DaxPlayer through the very calls
// an app makes, over the page's socket, checked strictly on the way; the streams shown
// apart where the package describes them. A player of the package on the sample clip
// (looping), its view on 127.0.0.1, the page in headless chromium or a socket of the test's.

const { until } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const { once } = require('node:events');
const WebSocket = require('ws');
const host = require('../../platform/host');
const { playerControls, parseControl } = require('../../examples/view/controls');
const { chromiumPath, openPage } = require('./view_browser');
const { playingWithView } = require('./view_player');

host.log.setMode('drop');

const playing = (t) => playingWithView(t, 'controls');

test('in chromium: pause, seek, speed and volume on the page are the player\'s calls', {
  skip: chromiumPath() === null ? 'no chromium on this machine (scripts/setup.sh installs it)' : false,
}, async (t) => {
  const { ctx, player, view, stream } = await playing(t);
  const { page, complaints } = await openPage(t, view.url);
  await page.waitForFunction(() => window.daxView.framesDrawn >= 3, null, { timeout: 20000 });
  await page.waitForSelector('#playpause:not([disabled])');
  assert.equal(await page.textContent('#playpause'), 'Pause');

  await page.click('#playpause');
  await until(() => player.state === 'paused', 'the player to pause');
  assert.equal(ctx._isPlaying(), false, 'the core paused');
  await page.waitForFunction(() => document.getElementById('playpause').textContent === 'Play');

  // The seek bar let go at 2 s: an exact seek there, the player still paused.
  const seekDone = new Promise((resolve) => player.on('seekDone', resolve));
  await page.$eval('#seek', (el) => {
    el.value = '2000';
    el.dispatchEvent(new Event('input'));
    el.dispatchEvent(new Event('change'));
  });
  assert.equal(await seekDone, 2000);
  const pos = player.currentTime;
  assert.ok(pos >= 2000 && pos < 2100, `position ${pos} after the seek to 2000`);
  assert.equal(player.state, 'paused');

  await page.selectOption('#speed', '2');
  await until(() => player.speed === 2, 'speed 2');
  await page.$eval('#volume', (el) => {
    el.value = '0.5';
    el.dispatchEvent(new Event('change'));
  });
  await until(() => player.volume === 0.5, 'volume 0.5');

  await page.click('#playpause');
  await until(() => player.state === 'playing' && ctx._isPlaying(), 'the player to play again');
  // The engine hands its pace and gains to the output as it plays on.
  await until(() => {
    const out = host.av.audioInfo(stream());
    return out !== null && out.volumeLeft === 0.5 && out.speed === 2;
  }, 'the output playing at twice the pace, at half volume');
  await page.waitForFunction(() => window.daxView.answers.length >= 5);
  const answers = await page.evaluate(() => window.daxView.answers);
  assert.deepEqual(answers.map((a) => [a.type, a.op, a.error]), [
    ['done', 'pause', ''],
    ['done', 'seek', ''],
    ['done', 'speed', ''],
    ['done', 'volume', ''],
    ['done', 'play', ''],
  ]);

  // Streams apart, where they are described: a column each, blank where a stream has no
  // value; the merged table hidden.
  view.tracks([
    { kind: 'video', index: 0, rows: [['codec_name', 'h264'], ['width', '320']] },
    { kind: 'audio', index: 1, rows: [['codec_name', 'aac'], ['sample_rate', '44100']] },
  ]);
  await page.waitForSelector('#streams th[data-kind="audio"]');
  const shown = await page.$$eval('#streams tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  assert.deepEqual(shown, [
    ['', 'video', 'audio'],
    ['codec_name', 'h264', 'aac'],
    ['width', '320', ''],
    ['sample_rate', '', '44100'],
  ]);
  assert.equal(await page.$eval('#meta', (el) => el.hidden), true);
  assert.deepEqual(complaints, []);
});

test('a control is made only when it is exactly one the page may ask for', async (t) => {
  const { player, view } = await playing(t);
  const url = new URL(view.url);
  const ws = new WebSocket(`ws://${url.host}${url.pathname}ws`, { origin: url.origin });
  const answers = [];
  ws.on('message', (d, binary) => {
    if (binary) return;
    const m = JSON.parse(String(d));
    if (m.type === 'done' || m.type === 'refused') answers.push(m);
  });
  await once(ws, 'open');
  const ask = async (msg) => {
    const n = answers.length;
    ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg));
    await until(() => answers.length > n, `an answer to ${JSON.stringify(msg)}`);
    return answers[n];
  };
  const refused = [
    { type: 'control', op: 'eject' },
    { type: 'control', op: 'toString' },
    { type: 'control', op: '__proto__' },
    { type: 'control' },
    { type: 'control', op: ['pause'] },
    { type: 'control', op: 'pause', value: 1 },
    { type: 'control', op: 'pause', extra: true },
    { type: 'control', op: 'seek' },
    { type: 'control', op: 'seek', value: -1 },
    { type: 'control', op: 'seek', value: 1.5 },
    { type: 'control', op: 'seek', value: '1000' },
    { type: 'control', op: 'seek', value: null },
    { type: 'control', op: 'seek', value: 2 ** 31 },
    { type: 'control', op: 'speed', value: 0 },
    { type: 'control', op: 'speed', value: 3 },
    { type: 'control', op: 'speed', value: '2' },
    { type: 'control', op: 'volume', value: 1.01 },
    { type: 'control', op: 'volume', value: -0.1 },
    { type: 'control', op: 'volume', value: true },
    '{"type":"control","op":"seek","value":1e400}',
    { type: 'control', op: 'selectTrack' },
    { type: 'control', op: 'selectTrack', value: -1 },
    { type: 'control', op: 'selectTrack', value: 1.5 },
    { type: 'control', op: 'selectTrack', value: '1' },
    { type: 'control', op: 'deselectTrack', value: 65536 },
  ];
  for (const msg of refused) {
    const a = await ask(msg);
    assert.equal(a.type, 'refused', JSON.stringify(msg));
  }
  assert.equal(player.state, 'playing');
  assert.equal(player.speed, 1);
  assert.equal(player.volume, 1);
  // A control the player itself refuses in its state comes back with the player's error.
  assert.deepEqual(await ask({ type: 'control', op: 'play' }), { type: 'done', op: 'play', error: (await player.play().catch((e) => e)).message });
  assert.deepEqual(await ask({ type: 'control', op: 'pause' }), { type: 'done', op: 'pause', error: '' });
  assert.equal(player.state, 'paused');
  ws.close();
});

test('the streams of a track description, each with its kind', async () => {
  const cases = [
    ['AVPlayer-style numbers', [{ track_index: 0, track_type: 1, codec_mime: 'video/avc' }, { track_index: 1, track_type: 0 }], ['video', 'audio'], [0, 1]],
    ['a Map with a text type', [new Map([['type', 'audio'], ['sample_rate', 44100]])], ['audio'], [0]],
    ['no type', [{ codec_mime: 'text/vtt' }], ['stream 0'], [0]],
    ['keys without a value', [{ track_index: 3, track_type: 2, codec_mime: '', width: undefined, language: 'eng' }], ['subtitle'], [3]],
  ];
  for (const [name, list, kinds, indexes] of cases) {
    const c = playerControls({ getTrackDescription: async () => list }, {});
    const tracks = await c.tracks();
    assert.deepEqual(tracks.map((x) => x.kind), kinds, name);
    assert.deepEqual(tracks.map((x) => x.index), indexes, name);
    assert.ok(tracks.every((x) => x.rows.every(([k, v]) => typeof k === 'string' && typeof v === 'string' && v !== '' && v !== 'undefined')), name);
  }
  assert.equal(await playerControls({}, {}).tracks(), null, 'a package without it: the merged map, as before');
  assert.deepEqual(parseControl({ type: 'control', op: 'seek', value: 0 }), { op: 'seek', value: 0 });
});
