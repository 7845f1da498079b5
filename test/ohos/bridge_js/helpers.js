'use strict';
// Shared set-up of the event bridge's engine-hosted tests: XComponents with a player each,
// and bounded waits, asynchronous or on the script thread itself.
const { until } = require('../../support/until.js');
const path = require('node:path');
const { useScriptedCore } = require('../../support/scripted_host');

const REPO = path.resolve(__dirname, '..', '..', '..');
const HOST_PATH = path.join(REPO, 'platform', 'host');

let hostModule = null;
function host() {
  if (hostModule === null) hostModule = useScriptedCore(require(HOST_PATH));
  return hostModule;
}

const opened = [];
let seq = 0;

// An attached XComponent whose surface exists and whose player is set up: { xc, ctx, player }.
// The listener, when given, is registered before the player is created.
function openPlayer(prefix = 'bridge', listener) {
  seq += 1;
  const xc = host().createXComponent({ id: `${prefix}-${seq}`, width: 64, height: 48 });
  opened.push(xc);
  const ctx = xc.load();
  xc.surfaceCreated();
  if (listener !== undefined) ctx._setMessageListener(listener);
  const before = new Set(host().core.players());
  ctx._native_setup();
  const created = host().core.players().filter((p) => !before.has(p));
  if (created.length !== 1) throw new Error(`native setup created ${created.length} players`);
  return { xc, ctx, player: created[0] };
}

function closeAll() {
  while (opened.length > 0) opened.pop().destroy();
}

// Yields to the event loop until pred() holds; throws after ms.
// Holds the script thread until pred() holds, so nothing can be delivered meanwhile.
function spinUntil(pred, what, ms = 30000) {
  const deadline = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
  }
}

module.exports = { REPO, HOST_PATH, host, openPlayer, closeAll, until, spinUntil };
