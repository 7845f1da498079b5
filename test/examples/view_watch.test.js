'use strict';
// The live view as a person watches in it, in headless chromium: play.js --view on a clip
// of two audio and two subtitle tracks made here with FFmpeg (the menus, the streams'
// table, the time, playing again after the end), on a file that is no media (the error's
// alert), and a player of the package whose subtitle updates go through the view's path
// (a cue drawn over the picture, with its picture, and taken away).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const host = require('../../platform/host');
const { events, runPlay } = require('./support');
const { chromiumPath, openPage } = require('./view_browser');
const { playingWithView } = require('./view_player');

host.log.setMode('drop');
const skip = chromiumPath() === null ? 'no chromium on this machine (scripts/setup.sh installs it)' : false;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-view-watch-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

// Three seconds of test pattern, a 440 Hz track in English and an 880 Hz one in French,
// and a SubRip track of each language as mov_text.
function multiTrackClip() {
  const file = path.join(tmp, 'multi.mp4');
  const srt = (name, text) => {
    const p = path.join(tmp, name);
    fs.writeFileSync(p, `1\n00:00:00,500 --> 00:00:01,500\n${text}\n`);
    return p;
  };
  // prettier-ignore
  execFileSync('ffmpeg', [
    '-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=3',
    '-f', 'lavfi', '-i', 'sine=f=440:d=3', '-f', 'lavfi', '-i', 'sine=f=880:d=3',
    '-i', srt('en.srt', 'Hello'), '-i', srt('fr.srt', 'Bonjour'),
    '-map', '0', '-map', '1', '-map', '2', '-map', '3', '-map', '4',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-c:s', 'mov_text',
    '-metadata:s:a:0', 'language=eng', '-metadata:s:a:1', 'language=fra',
    '-metadata:s:s:0', 'language=eng', '-metadata:s:s:1', 'language=fra', file,
  ], { timeout: 60000 });
  return file;
}

const daxView = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.daxView)));
const options = (page, id) => page.$$eval(`#${id} option`, (os) => os.map((o) => [o.value, o.textContent]));

test('in chromium: track menus, the streams side by side, the time, one frame counter, and playing again after the end', { skip }, async (t) => {
  const run = runPlay(t, [multiTrackClip(), '--view', '--png', '-', '--speed', '2']);
  const { page, complaints } = await openPage(t, await run.url());
  await page.waitForFunction(() => window.daxView.tracks !== null && window.daxView.selection !== null && window.daxView.framesDrawn > 0, null, {
    timeout: 60000,
  });

  // A menu for the two audio tracks, one for the subtitles with Off; the one that plays chosen.
  assert.equal(await page.isVisible('#audio-menu'), true);
  assert.equal(await page.isVisible('#subtitle-menu'), true);
  assert.deepEqual(await options(page, 'audio-track'), [['1', '#1 eng (audio/mp4a-latm)'], ['2', '#2 fra (audio/mp4a-latm)']]);
  assert.deepEqual(await options(page, 'subtitle-track'), [['off', 'Off'], ['3', '#3 eng (text/x-subrip)'], ['4', '#4 fra (text/x-subrip)']]);
  assert.equal(await page.inputValue('#audio-track'), '1');
  await page.selectOption('#audio-track', '2');
  await page.waitForFunction(() => window.daxView.selection.audio === 2, null, { timeout: 20000 });
  assert.equal(await page.inputValue('#audio-track'), '2');
  assert.deepEqual((await daxView(page)).answers, [{ type: 'done', op: 'selectTrack', error: '' }]);

  // A column per stream, blank where a stream has no value; no "undefined" anywhere.
  const table = await page.$$eval('#streams tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  assert.deepEqual(table[0], ['', 'video', 'audio', 'audio', 'subtitle', 'subtitle']);
  assert.deepEqual(table.find((r) => r[0] === 'sample_rate'), ['sample_rate', '', '44100', '44100', '', '']);
  assert.deepEqual(table.find((r) => r[0] === 'width'), ['width', '320', '', '', '', '']);
  const text = await page.innerText('body');
  assert.doesNotMatch(text, /undefined|NaN|null/);

  // The end: the bar at its end, the time m:ss / m:ss, Play there to play it again.
  await page.waitForFunction(() => window.daxView.player.state === 'completed', null, { timeout: 60000 });
  await page.waitForFunction(() => document.getElementById('seek').value === '3000', null, { timeout: 20000 });
  const atEnd = await page.innerText('body');
  assert.equal((atEnd.match(/\bframes\b/g) ?? []).length, 1, `one frame counter: ${atEnd}`);
  assert.equal(await page.getAttribute('#seek', 'max'), '3000');
  assert.equal(await page.textContent('#time'), '0:03 / 0:03');
  assert.equal(await page.isEnabled('#playpause'), true);
  assert.equal(await page.textContent('#playpause'), 'Play');
  // Space plays it again from the start, wherever the focus was left but in a control.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.daxView.player.state === 'playing', null, { timeout: 20000 });
  await page.waitForFunction(() => window.daxView.progress.position < 2500, null, { timeout: 20000 });
  await page.waitForFunction(() => window.daxView.player.state === 'completed', null, { timeout: 60000 });
  assert.equal(events(run.out).filter((e) => e === 'MEDIA_PLAYBACK_COMPLETE 0 0').length, 2);
  // And the seek bar, after the end, seeks.
  await page.$eval('#seek', (el) => {
    el.value = '1000';
    el.dispatchEvent(new Event('input'));
    el.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => window.daxView.player.state === 'paused', null, { timeout: 20000 });
  await page.waitForFunction(() => document.getElementById('time').textContent === '0:01 / 0:03', null, { timeout: 20000 });
  assert.equal(await page.inputValue('#seek'), '1000');
  assert.equal(await page.isHidden('#error'), true);
  assert.deepEqual(complaints, []);
  await page.close();
  assert.equal(await run.exited, 0, run.out + run.err);
});

test('in chromium: the subtitle menu\'s track drawn over the picture, another language, then Off', { skip }, async (t) => {
  const run = runPlay(t, [multiTrackClip(), '--view', '--png', '-']);
  const { page, complaints } = await openPage(t, await run.url());
  await page.waitForFunction(() => window.daxView.selection !== null && window.daxView.framesDrawn > 0, null, { timeout: 60000 });
  const seek = (ms) =>
    page.$eval('#seek', (el, to) => {
      el.value = String(to);
      el.dispatchEvent(new Event('input'));
      el.dispatchEvent(new Event('change'));
    }, ms);
  // Each language's cue of 0.5 s to 1.5 s, from the start.
  for (const [index, text] of [[3, 'Hello'], [4, 'Bonjour']]) {
    await page.selectOption('#subtitle-track', String(index));
    await page.waitForFunction((i) => window.daxView.selection.subtitle === i, index, { timeout: 20000 });
    await seek(0);
    await page.waitForFunction((want) => window.daxView.subtitle === want, text, { timeout: 20000 });
    assert.equal(await page.textContent('#subtitle'), text);
    await page.waitForFunction(() => window.daxView.subtitle === '', null, { timeout: 20000 });
  }
  const drawn = (await daxView(page)).cues.map((c) => c.text);
  assert.deepEqual(drawn, ['Hello', 'Bonjour']);
  // Off: the track let go; from the start again past where the cue was, none drawn.
  await page.selectOption('#subtitle-track', 'off');
  await page.waitForFunction(() => window.daxView.selection.subtitle === -1, null, { timeout: 20000 });
  const asked = (await daxView(page)).answers.length;
  await seek(0);
  // The progress after the seek's answer is the seek's: past the cue's end, and before the end.
  await page.waitForFunction((n) => window.daxView.answers.length > n, asked, { timeout: 20000 });
  await page.evaluate(() => (window.beforeSeek = window.daxView.progress));
  await page.waitForFunction(() => {
    const p = window.daxView.progress;
    return p !== window.beforeSeek && p.position >= 1600 && p.position < 3000;
  }, null, { timeout: 20000 });
  assert.deepEqual((await daxView(page)).cues.map((c) => c.text), drawn);
  assert.deepEqual((await daxView(page)).answers.filter((a) => a.error !== '' || a.type !== 'done'), []);
  assert.deepEqual(complaints, []);
});

test('in chromium: an error is shown in its own alert, apart from the state', { skip }, async (t) => {
  const junk = path.join(tmp, 'junk.mp4');
  fs.writeFileSync(junk, Buffer.alloc(4096, 0x5a));
  const run = runPlay(t, [junk, '--view', '--png', '-']);
  const { page, complaints } = await openPage(t, await run.url());
  const alert = page.getByRole('alert');
  await alert.waitFor({ state: 'visible', timeout: 60000 });
  assert.equal(await run.exited, 1);
  const said = await alert.textContent();
  assert.match(said, /cannot play .*junk\.mp4/);
  assert.ok(run.err.includes(said), `the alert says what play.js said: ${said}`);
  const status = await page.textContent('#status');
  assert.ok(!status.includes(said) && /error/.test(status), `the state line: ${status}`);
  assert.deepEqual(complaints, []);
});

// The package's player on the sample clip, playing, with its view and the page's controls.
async function playing(t) {
  const { player, view } = await playingWithView(t, 'watch');
  // A subtitle update as play.js hands it on from the package's subtitleUpdate; resolves
  // to when, on the host's clock, the player is at its start.
  const cue = (info) => {
    const now = host.av.nowNs() / 1e6;
    const position = player.currentTime;
    view.subtitle(info, position, player.speed);
    return now + ((info.startTime ?? position) - position) / player.speed;
  };
  return { player, view, cue };
}

test('in chromium: a cue is drawn over the picture with its picture, as text, and taken away at its end', { skip }, async (t) => {
  const { player, view, cue } = await playing(t);
  const { page, complaints } = await openPage(t, view.url);
  await page.waitForFunction(() => window.daxView.framesDrawn >= 5, null, { timeout: 60000 });

  const text = 'Two <i>lines</i>\nof a cue';
  const starts = [cue({ text, startTime: player.currentTime, duration: 800 })];
  await page.waitForFunction((want) => window.daxView.subtitle === want, text, { timeout: 20000 });
  const drawn = await page.evaluate(() => {
    const el = document.getElementById('subtitle');
    const box = (e) => e.getBoundingClientRect().toJSON();
    return { text: el.innerText, children: el.children.length, cue: box(el), screen: box(document.getElementById('screen')) };
  });
  assert.equal(drawn.text, text, 'the text as it came, its lines kept');
  assert.equal(drawn.children, 0, 'markup in a cue is text, not elements');
  const { cue: c, screen: s } = drawn;
  assert.ok(c.left >= s.left && c.right <= s.right && c.top >= s.top + s.height / 2 && c.bottom <= s.bottom, JSON.stringify(drawn));
  await page.waitForFunction(() => window.daxView.subtitle === '', null, { timeout: 20000 });
  assert.equal(await page.isHidden('#subtitle'), true, 'gone at the end of its duration');
  // One that comes ahead of its start, as a core may send it, waits for its picture.
  starts.push(cue({ text: 'ahead', startTime: player.currentTime + 400, duration: 300 }));
  await page.waitForFunction(() => window.daxView.cues.length === 2 && window.daxView.subtitle === '', null, { timeout: 20000 });
  // Drawn with the picture of its moment: the picture on screen as each appeared was
  // shown within 200 ms of when the player was at the cue's start, on the host's clock.
  const drawnAt = (await daxView(page)).cues.map((c, i) => Math.round(c.pictureMs - starts[i]));
  t.diagnostic(`cues drawn ${drawnAt} ms from their moments`);
  assert.ok(drawnAt.every((ms) => Math.abs(ms) <= 200), `cues drawn ${drawnAt} ms from their moments`);

  // A cue without a duration stays until an empty update; while paused, a cue's end waits.
  cue({ text: 'until told', startTime: player.currentTime });
  await page.waitForFunction(() => window.daxView.subtitle === 'until told', null, { timeout: 20000 });
  cue({});
  await page.waitForFunction(() => window.daxView.subtitle === '', null, { timeout: 20000 });
  await page.click('#playpause');
  await page.waitForFunction(() => window.daxView.player.state === 'paused', null, { timeout: 20000 });
  cue({ text: 'held', startTime: player.currentTime, duration: 40 });
  await page.waitForFunction(() => window.daxView.subtitle === 'held', null, { timeout: 20000 });
  // Animation frames well past its end, on the page's own clock, and still drawn.
  await page.evaluate(async () => {
    const end = performance.now() + 300;
    while (performance.now() < end) await new Promise((r) => requestAnimationFrame(r));
  });
  assert.equal(await page.textContent('#subtitle'), 'held');
  await page.click('#playpause');
  await page.waitForFunction(() => window.daxView.subtitle === '', null, { timeout: 20000 });
  assert.deepEqual(complaints, []);
});

test('in chromium: a control the player refuses shows its error in the alert, until one works', { skip }, async (t) => {
  const { player, view } = await playingWithView(t, 'refused');
  const { page, complaints } = await openPage(t, view.url);
  await page.waitForSelector('#playpause:not([disabled])');
  // A track the clip does not have, as a menu of a page gone stale would ask for it.
  await page.evaluate(() => {
    const menu = document.getElementById('audio-track');
    menu.append(new Option('gone', '99'));
    menu.value = '99';
    menu.dispatchEvent(new Event('change'));
  });
  const alert = page.getByRole('alert');
  await alert.waitFor({ state: 'visible', timeout: 20000 });
  const refusal = await player.selectTrack(99).catch((e) => e.message);
  assert.equal(await alert.textContent(), `selectTrack: ${refusal}`);
  assert.equal(await page.textContent('#status'), 'playing', 'the state line keeps the state');
  await page.click('#playpause');
  await page.waitForFunction(() => window.daxView.player.state === 'paused', null, { timeout: 20000 });
  await alert.waitFor({ state: 'hidden', timeout: 20000 });
  assert.deepEqual(complaints, []);
});
