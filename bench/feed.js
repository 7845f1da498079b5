'use strict';
// A feed of pages, as a short-video app makes them: each round creates an XComponent
// under a new id (video_1, video_2, ...), plays the sample clip to its first picture,
// releases the player and destroys the page. Prints the threads, descriptors and RSS of
// the process at the start and every 25 rounds, and what the rounds left behind against
// the fair yardstick of the same run: the RSS one playing player adds. Run on its own:
//   DAX_BUILD_DIR=build/bench node --expose-gc bench/feed.js [ROUNDS]
// Main thread only.
const fs = require('node:fs');
const path = require('node:path');
const host = require('../platform/host');

host.log.setMode('drop');
const CLIP = path.join(host.buildDir, 'media', 'sample.mp4');
const ROUNDS = Number(process.argv[2] || 100);
const { MEDIA_PREPARED } = require('../test/support/codes');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stat() {
  if (global.gc) global.gc();
  const s = fs.readFileSync('/proc/self/status', 'utf8');
  return {
    threads: fs.readdirSync('/proc/self/task').length,
    fds: fs.readdirSync('/proc/self/fd').length,
    rssMiB: Number(/VmRSS:\s+(\d+)/.exec(s)[1]) / 1024,
  };
}

async function until(pred) {
  for (let i = 0; i < 5000 && !pred(); i++) await sleep(2);
}

// A page with a player that plays to its first picture; `keep` returns before the release.
async function page(n, keep = false) {
  const xc = host.createXComponent({ id: `video_${n}`, width: 320, height: 240 });
  const ctx = xc.load();
  xc.surfaceCreated();
  let prepared = false;
  ctx._setMessageListener((what) => {
    if (what === MEDIA_PREPARED) prepared = true;
  });
  ctx._native_setup();
  ctx._setDataSource(CLIP);
  ctx._prepareAsync();
  await until(() => prepared);
  ctx._start();
  await until(() => xc.frameCount() > 0);
  const done = async () => {
    ctx._release();
    xc.surfaceDestroyed();
    xc.destroy();
  };
  if (keep) return done;
  await sleep(50);
  await done();
  return null;
}

(async () => {
  await page(0); // warms up what every player shares (FFmpeg's tables, the audio output)
  await sleep(300);
  const idle = stat();
  const release = await page('live', true);
  await sleep(300);
  const onePlayer = stat().rssMiB - idle.rssMiB;
  await release();
  await sleep(300);
  const start = stat();
  const rows = [['start', start]];
  let at50 = start;
  for (let n = 1; n <= ROUNDS; n++) {
    await page(n);
    if (n % 25 === 0) {
      await sleep(300);
      const s = stat();
      rows.push([`after ${n}`, s]);
      if (n === 50) at50 = s;
    }
  }
  const end = rows[rows.length - 1][1];
  console.log('| rounds | threads | fds | RSS MiB |');
  console.log('|---|---|---|---|');
  for (const [name, s] of rows) console.log(`| ${name} | ${s.threads} | ${s.fds} | ${s.rssMiB.toFixed(1)} |`);
  const left = end.rssMiB - start.rssMiB;
  const tail = ROUNDS > 50 ? ((end.rssMiB - at50.rssMiB) * 1024) / (ROUNDS - 50) : NaN;
  console.log('');
  console.log(`one playing player adds ${onePlayer.toFixed(1)} MiB; ${ROUNDS} rounds left ${left.toFixed(1)} MiB ` +
    `(${(left / onePlayer).toFixed(2)}x one player), ${tail.toFixed(0)} KiB a round after round 50; ` +
    `threads ${start.threads} -> ${end.threads}, fds ${start.fds} -> ${end.fds}`);
  process.exit(0);
})();
