'use strict';
// Shared set-up of the package's tests: the compiled package (<build>/library) on the real
// module through the engine host, players on the FFmpeg engine with the build's clips,
// a spy on the native methods, and an event log per player.
const { until, sleep, WAIT_MS } = require('../support/until.js');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..');
const BUILD = process.env.DAX_BUILD_DIR || path.join(REPO, 'build', 'default');
const SAMPLE = path.join(BUILD, 'media', 'sample.mp4');
const host = require(path.join(REPO, 'platform', 'host'));
const pkg = require(path.join(BUILD, 'library'));
host.log.setMode('drop');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-library-'));
const MISSING = path.join(tmp, 'missing.mp4');
const NOT_MEDIA = path.join(tmp, 'notes.mp4');
fs.writeFileSync(NOT_MEDIA, 'plain text, not a clip\n');

// The native methods as the player sees them, each call's name recorded in `calls`.
function spyOn(ctx, calls) {
  const spy = {};
  for (const name of Object.getOwnPropertyNames(ctx)) {
    if (typeof ctx[name] === 'function') {
      spy[name] = (...args) => {
        calls.push(name);
        return ctx[name](...args);
      };
    }
  }
  return spy;
}

const EVENT_TYPES = ['stateChange', 'durationUpdate', 'seekDone', 'speedDone', 'videoSizeChange', 'bufferingUpdate', 'error'];

const opened = [];
let seq = 0;

// A DaxPlayer on a fresh XComponent: { xc, ctx, target, player, calls, events, times },
// `target` the spy the player was given. `events` holds the callbacks of EVENT_TYPES and
// `extraTypes` as "type arg arg"; `times` the timeUpdate values with their wall-clock time.
function openPlayer(extraTypes = []) {
  const xc = host.createXComponent({ id: `library-${++seq}`, width: 64, height: 48 });
  const ctx = xc.load();
  xc.surfaceCreated();
  const calls = [];
  const target = spyOn(ctx, calls);
  const player = new pkg.DaxPlayer(target);
  const events = [];
  const times = [];
  for (const type of [...EVENT_TYPES, ...extraTypes]) {
    player.on(type, (...args) => events.push([type, ...args.map((a) => (a instanceof Error ? a.code : a))].join(' ')));
  }
  player.on('timeUpdate', (t) => times.push({ t, at: Date.now() }));
  const entry = { xc, ctx, target, player, calls, events, times };
  opened.push(entry);
  return entry;
}

async function closeAll() {
  while (opened.length > 0) {
    const { xc, player } = opened.pop();
    if (player.state !== 'released') await player.release();
    xc.destroy();
  }
}

// Resolves when the player reaches `state`; fails after `ms`.
function reach(player, state, ms = WAIT_MS) {
  if (player.state === state) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`still '${player.state}' after ${ms} ms, not '${state}'`)), ms);
    const cb = (s) => {
      if (s !== state) return;
      clearTimeout(timer);
      player.off('stateChange', cb);
      resolve();
    };
    player.on('stateChange', cb);
  });
}

// Callbacks come after the call that caused them; by the next turn of the loop they are in.
const delivered = () => new Promise((resolve) => setImmediate(resolve));

module.exports = { REPO, BUILD, SAMPLE, MISSING, NOT_MEDIA, host, pkg, openPlayer, closeAll, reach, sleep, delivered, until, WAIT_MS };
