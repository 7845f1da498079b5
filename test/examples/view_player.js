'use strict';
// The live view's tests' player: the package's DaxPlayer on the sample clip, looping and
// playing, with its view on 127.0.0.1 whose page controls make the player's calls, all
// closed when the test ends. Script thread only.

const path = require('node:path');
const { until } = require('../support/until.js');
const host = require('../../platform/host');
const { SAMPLE } = require('./support');
const { PROP_AUDIO_OUTPUT } = require('../support/codes');
const { startView } = require('../../examples/view/server');
const { playerControls } = require('../../examples/view/controls');

const lib = require(path.join(host.buildDir, 'library'));

async function playingWithView(t, title) {
  const xc = host.createXComponent({ id: `${title}${Math.random()}`, width: 320, height: 240 });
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
    title,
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

module.exports = { lib, playingWithView };
