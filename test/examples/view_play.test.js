'use strict';
// examples/play.js with --view (its page in headless chromium) and --wav, run as a user
// runs them.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { REPO, BUILD } = require('./support');
const { chromiumPath, launch } = require('./view_browser');
const { channel, peakFrequency } = require('../platform/audio_out_analysis');
const { sleep } = require('../support/until.js');

const PLAY = path.join(REPO, 'examples', 'play.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-view-play-'));

// "[   12 ms] MEDIA_INFO MEDIA_INFO_OPEN_INPUT 0" -> "MEDIA_INFO MEDIA_INFO_OPEN_INPUT 0"
const events = (stdout) => [...stdout.matchAll(/^\[\s*\d+ ms\] (MEDIA_\w+ \S+ -?\d+)$/gm)].map((m) => m[1]);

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
  const child = spawn(process.execPath, [PLAY, '--view', '--png', '-'], { env: { ...process.env, DAX_BUILD_DIR: BUILD } });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  t.after(() => child.kill());
  const browser = await launch();
  t.after(() => browser.close());

  const end = Date.now() + 60000;
  while (!/view: open (\S+)/.test(out)) {
    assert.ok(Date.now() < end, `no URL printed: ${out}${err}`);
    await sleep(20);
  }
  const url = /view: open (http:\/\/127\.0\.0\.1:\d+\/[\w-]+\/) /.exec(out)[1];
  assert.deepEqual(events(out), [], 'nothing plays before a page is open');
  const page = await browser.context.newPage();
  await page.goto(url);
  await page.waitForFunction(
    () => window.daxView.framesDrawn >= 10 && window.daxView.audioFrames >= 4800 && window.daxView.progress !== null,
    null,
    { timeout: 60000 },
  );
  const seen = await page.evaluate(() => ({ ...window.daxView }));
  assert.equal(seen.title, 'sample.mp4');
  assert.deepEqual(seen.events, events(out).slice(0, seen.events.length), 'the page lists the events as play.js prints them');
  assert.ok(seen.events.includes('MEDIA_PREPARED 0 0'));
  assert.ok(seen.meta.some(([k, v]) => k === 'sample_rate' && v === '44100'), 'the metadata table');
  assert.ok(seen.progress.position > 0 && seen.progress.duration === 3000, JSON.stringify(seen.progress));
  // The page's pause and play are the run's player's.
  await page.click('#playpause');
  await page.waitForFunction(() => window.daxView.player.state === 'paused', null, { timeout: 20000 });
  await page.click('#playpause');
  await page.waitForFunction(() => window.daxView.player.state === 'playing', null, { timeout: 20000 });
  await page.close();

  assert.equal(await exited, 0, out + err);
  assert.equal(events(out).at(-1), 'MEDIA_PLAYBACK_COMPLETE 0 0', 'played on to the end without the page');
  assert.equal(err, '', 'nothing on stderr');
});

test('--view: a socket left open, the page\'s or a stranger\'s, does not keep the run going after the end', async (t) => {
  const net = require('node:net');
  const WebSocket = require('ws');
  const child = spawn(process.execPath, [PLAY, '--view', '--png', '-', '--speed', '4'], {
    env: { ...process.env, DAX_BUILD_DIR: BUILD },
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  t.after(() => child.kill());
  const end = Date.now() + 20000;
  while (!/view: open (\S+)/.test(out)) {
    assert.ok(Date.now() < end, `no URL printed: ${out}${err}`);
    await sleep(20);
  }
  const url = new URL(/view: open (\S+)/.exec(out)[1]);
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
  assert.deepEqual(events(out), [], 'a refused socket starts nothing');
  // The page's socket, kept open to the end and after it, reading all that comes.
  const page = new WebSocket(`ws://${url.host}${url.pathname}ws`, { origin: url.origin });
  const texts = [];
  page.on('message', (d, binary) => binary || texts.push(JSON.parse(String(d)).type));
  page.on('error', () => {});
  assert.equal(await exited, 0, out + err);
  assert.equal(events(out).at(-1), 'MEDIA_PLAYBACK_COMPLETE 0 0');
  assert.ok(texts.includes('end'), 'the page was told of the end before its socket went');
  assert.equal((out.match(new RegExp(url.pathname.slice(1, -1), 'g')) ?? []).length, 1, 'the token is printed once');
  idle.destroy();
});
