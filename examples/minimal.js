// @ts-check
'use strict';
// minimal.js [MEDIA]: the least a script needs to play a clip off the device. The engine
// host stands in for the device's UI: it makes the XComponent, loads the module for it
// (the context the page's onLoad would get) and creates its surface; DaxPlayer does the
// rest. Without MEDIA it plays the build's sample clip.
const path = require('node:path');
const host = require('../platform/host');
const { DaxPlayer } = require(path.join(host.buildDir, 'library'));

const xc = host.createXComponent({ id: 'minimal', width: 320, height: 240 });
const ctx = xc.load();
xc.surfaceCreated();

const player = new DaxPlayer(ctx);
player.on('stateChange', async (/** @type {string} */ state) => {
  console.log(`state: ${state}`);
  if (state === 'completed') {
    await player.release();
    xc.destroy(); // the XComponent held the event loop; now the program can end
  }
});
player.on('error', (/** @type {{ code: number, message: string }} */ e) => {
  console.error(`error ${e.code}: ${e.message}`);
  process.exitCode = 1;
  void player.release().then(() => xc.destroy());
});
player.url = process.argv[2] ?? path.join(host.buildDir, 'media', 'sample.mp4');
player.prepare().then(() => player.play(), () => {});
