'use strict';
// examples/play.js with --view (its page in headless chromium) and --wav, run as a user
// runs them.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { BUILD, PLAY, events, runPlay } = require('./support');
const { chromiumPath, launch } = require('./view_browser');
const { channel, peakFrequency } = require('../platform/audio_out_analysis');
const { until, sleep } = require('../support/until.js');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-view-play-'));


test('--wav writes the sample clip\'s 440 Hz tone, all three seconds of it', () => {
  const wav = path.join(tmp, 'sample.wav');
  const r = spawnSync(process.execPath, [PLAY, '--speed', '0', '--png', '-', '--wav', wav], {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, DAX_BUILD_DIR: BUILD },
  });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.match(r.stdout, new RegExp(`audio written to ${wav.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} \\(3\\.\\d\\d s\\)`));
  const b = fs.readFileSync(wav);
  assert.deepEqual([b.toString('ascii', 8, 12), b.readUInt16LE(22), b.readUInt32LE(24)], ['WAVE', 2, 48000]);
  const pcm = b.subarray(44);
  assert.ok(Math.abs(pcm.length / 4 / 48000 - 3) < 0.05, `${pcm.length / 4 / 48000} s`);
  assert.ok(Math.abs(peakFrequency(channel(pcm, 2, 0, 24000, 65536), 48000) - 440) < 2);
});

test('--wav into a folder that is not there is refused before anything plays', () => {
  const r = spawnSync(process.execPath, [PLAY, '--wav', path.join(tmp, 'no', 'such', 'a.wav')], {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, DAX_BUILD_DIR: BUILD },
  });
  assert.equal(r.status, 2);
  assert.match(r.stderr, /no folder .* for --wav/);
  assert.deepEqual(events(r.stdout), []);
});

test('--view: the page follows the run, and closing it mid-play lets the run play on to its end', {
  skip: chromiumPath() === null ? 'no chromium on this machine (scripts/setup.sh installs it)' : false,
}, async (t) => {
  const run = runPlay(t, ['--view', '--png', '-']);
  const browser = await launch();
  t.after(() => browser.close());
  const url = await run.url();
  assert.deepEqual(events(run.out), [], 'nothing plays before a page is open');
  const page = await browser.context.newPage();
  await page.goto(url);
  await page.waitForFunction(
    () => window.daxView.framesDrawn >= 10 && window.daxView.audioFrames >= 4800 && window.daxView.progress !== null,
    null,
    { timeout: 60000 },
  );
  const seen = await page.evaluate(() => ({ ...window.daxView }));
  assert.equal(seen.title, 'sample.mp4');
  assert.deepEqual(seen.events, events(run.out).slice(0, seen.events.length), 'the page lists the events as play.js prints them');
  assert.ok(seen.events.includes('MEDIA_PREPARED 0 0'));
  assert.ok(seen.meta.some(([k, v]) => k === 'sample_rate' && v === '44100'), 'the metadata table');
  assert.ok(seen.progress.position > 0 && seen.progress.duration === 3000, JSON.stringify(seen.progress));
  // The page's pause and play are the run's player's.
  await page.click('#playpause');
  await page.waitForFunction(() => window.daxView.player.state === 'paused', null, { timeout: 20000 });
  await page.click('#playpause');
  await page.waitForFunction(() => window.daxView.player.state === 'playing', null, { timeout: 20000 });
  await page.close();

  assert.equal(await run.exited, 0, run.out + run.err);
  assert.equal(events(run.out).at(-1), 'MEDIA_PLAYBACK_COMPLETE 0 0', 'played on to the end without the page');
  assert.equal(run.err, '', 'nothing on stderr');
});

test('--view: a page open at the end holds the run to play again, a stranger\'s socket does not; the run ends when it goes', async (t) => {
  const net = require('node:net');
  const WebSocket = require('ws');
  const run = runPlay(t, ['--view', '--png', '-', '--speed', '4']);
  const url = new URL(await run.url());
  // A stranger's socket that never says a thing, and one refused for its origin.
  const idle = net.connect(Number(url.port), '127.0.0.1');
  idle.on('error', () => {});
  const foreign = new WebSocket(`ws://${url.host}${url.pathname}ws`, { origin: 'http://evil.example' });
  const refused = await new Promise((resolve) => {
    foreign.on('unexpected-response', (_q, res) => resolve(res.statusCode));
    foreign.on('open', () => resolve('open'));
    foreign.on('error', (e) => resolve(e.message));
  });
  assert.equal(refused, 403);
  await sleep(200);
  assert.deepEqual(events(run.out), [], 'a refused socket starts nothing');
  // The page's socket, kept open past the end: the run waits for it, and plays again for it.
  const page = new WebSocket(`ws://${url.host}${url.pathname}ws`, { origin: url.origin });
  const texts = [];
  page.on('message', (d, binary) => binary || texts.push(JSON.parse(String(d))));
  page.on('error', () => {});
  const states = () => texts.filter((m) => m.type === 'player').map((m) => m.state);
  const completions = () => events(run.out).filter((e) => e === 'MEDIA_PLAYBACK_COMPLETE 0 0').length;
  await until(() => states().includes('completed'), 'the end of the first pass');
  assert.equal(completions(), 1);
  page.send(JSON.stringify({ type: 'control', op: 'play' }));
  await until(() => texts.some((m) => m.type === 'done' && m.op === 'play'), 'the answer to play');
  assert.deepEqual(texts.find((m) => m.type === 'done'), { type: 'done', op: 'play', error: '' });
  assert.equal(states().at(-1), 'playing');
  await until(() => completions() === 2, 'the end of the second pass');
  assert.ok(!texts.some((m) => m.type === 'end'), 'the run holds while the page is open');
  page.close();
  assert.equal(await run.exited, 0, run.out + run.err);
  assert.equal(events(run.out).at(-1), 'MEDIA_PLAYBACK_COMPLETE 0 0');
  assert.equal((run.out.match(new RegExp(url.pathname.slice(1, -1), 'g')) ?? []).length, 1, 'the token is printed once');
  idle.destroy();
});
