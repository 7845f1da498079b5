'use strict';
// The live view as a player: its page's controls reach the DaxPlayer through the very calls
// an app makes, over the page's socket, checked strictly on the way; the streams shown
// apart where the package describes them. A player of the package on the sample clip
// (looping), its view on 127.0.0.1, the page in headless chromium or a socket of the test's.

const { until } = require('../support/until.js');
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { once } = require('node:events');
const WebSocket = require('ws');
const host = require('../../platform/host');
const { SAMPLE } = require('./support');
const { PROP_AUDIO_OUTPUT } = require('../support/codes');
const { startView } = require('../../examples/view/server');
const { playerControls, parseControl } = require('../../examples/view/controls');
const { chromiumPath, openPage } = require('./view_browser');

const lib = require(path.join(host.buildDir, 'library'));
host.log.setMode('drop');

// The package's player on the sample clip, looping, playing; its view with the page's controls.
async function playing(t) {
  const xc = host.createXComponent({ id: `controls${Math.random()}`, width: 320, height: 240 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const player = new lib.DaxPlayer(ctx);
  const controls = playerControls(player, lib);
  const stream = () => Number(ctx._getPropertyLong(PROP_AUDIO_OUTPUT, '0'));
  const view = await startView({
    av: host.av,
    readFrame: (b) => xc.readFrame(b),
    jpeg: host.jpeg,
    audioStream: stream,
    title: 'controls',
    onControl: (op, value) =>
      controls.run(op, value).then((error) => {
        view.player(controls.state());
        return error;
      }),
  });
  player.on('stateChange', () => view.player(controls.state()));
  player.url = SAMPLE;
  player.loop = true;
  await player.prepare();
  await player.play();
  t.after(async () => {
    await view.close();
    await player.release();
    xc.destroy();
  });
  await until(() => xc.frameCount() > 0, 'the first frame');
  return { xc, ctx, player, view, stream };
}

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

  // Streams apart, where they are described: a table each, the merged one hidden.
  view.tracks([
    { kind: 'video', rows: [['codec_name', 'h264'], ['width', '320']] },
    { kind: 'audio', rows: [['codec_name', 'aac'], ['sample_rate', '44100']] },
  ]);
  await page.waitForSelector('#tracks table[data-kind="audio"]');
  const shown = await page.$$eval('#tracks table', (ts) => ts.map((x) => [x.dataset.kind, x.rows[0].cells[1].textContent]));
  assert.deepEqual(shown, [['video', 'h264'], ['audio', 'aac']]);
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
    ['AVPlayer-style numbers', [{ track_index: 0, track_type: 1, codec_mime: 'video/avc' }, { track_index: 1, track_type: 0 }], ['video', 'audio']],
    ['a Map with a text type', [new Map([['type', 'audio'], ['sample_rate', 44100]])], ['audio']],
    ['no type', [{ codec_mime: 'text/vtt' }], ['stream 0']],
  ];
  for (const [name, list, kinds] of cases) {
    const c = playerControls({ getTrackDescription: async () => list }, {});
    const tracks = await c.tracks();
    assert.deepEqual(tracks.map((x) => x.kind), kinds, name);
    assert.ok(tracks.every((x) => x.rows.every(([k, v]) => typeof k === 'string' && typeof v === 'string')), name);
  }
  assert.equal(await playerControls({}, {}).tracks(), null, 'a package without it: the merged map, as before');
  assert.deepEqual(parseControl({ type: 'control', op: 'seek', value: 0 }), { op: 'seek', value: 0 });
});
