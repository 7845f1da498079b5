'use strict';
// Shared set-up of the binding's engine-hosted tests: XComponents attached through the
// engine host, each with a fresh id, and their players in the scripted core.
const path = require('node:path');
const { useScriptedCore, resetScriptedCore } = require('../../support/scripted_host');

const REPO = path.resolve(__dirname, '..', '..', '..');
const BUILD = process.env.DAX_BUILD_DIR || path.join(REPO, 'build', 'default');

function buildPath(...parts) {
  return path.join(BUILD, ...parts);
}

let hostModule = null;
function host() {
  if (hostModule === null) hostModule = useScriptedCore(require(path.join(REPO, 'platform', 'host')));
  return hostModule;
}

// Forgets the core's record and settings; new players stay scripted.
function resetCore() {
  resetScriptedCore(host());
}

function hostLog() {
  return host().log;
}

// The script thread's lines only: a player's message thread logs on its own schedule.
const MESSAGE_THREAD_LINE = /^(napi_proxy-->message_loop|FFP_MSG_)/;
function logTexts() {
  return host()
    .log.texts()
    .filter((s) => !MESSAGE_THREAD_LINE.test(s));
}

const opened = [];
let seq = 0;

function freshId(prefix = 'xc') {
  seq += 1;
  return `${prefix}-${seq}`;
}

// An XComponent attached to the module: { xc, ctx, id }.
function attach(opts = {}) {
  const id = opts.id !== undefined ? opts.id : freshId();
  const xc = host().createXComponent({ id, width: opts.width || 64, height: opts.height || 48 });
  opened.push(xc);
  const ctx = xc.load();
  return { xc, ctx, id };
}

// Attached, surface created and player set up: adds { player }, the core's player id.
function attachWithPlayer(opts = {}) {
  const a = attach(opts);
  a.xc.surfaceCreated();
  const before = new Set(host().core.players());
  a.ctx._native_setup();
  const created = host().core.players().filter((p) => !before.has(p));
  if (created.length !== 1) throw new Error(`native setup created ${created.length} players`);
  a.player = created[0];
  return a;
}

// The core calls of one player, without the reference counting every forward makes.
function playerCalls(player) {
  return host()
    .core.calls()
    .filter((c) => c.player === player && c.name !== 'tavmp_inc_ref' && c.name !== 'tavmp_dec_ref_p')
    .map((c) => [c.name, c.args]);
}

// As the core's call record writes a pointer.
function pointerText(handle) {
  return handle === 0n ? 'null' : `0x${handle.toString(16)}`;
}

// Destroys one XComponent before the others, as the device takes a page down.
function takeDown(xc) {
  opened.splice(opened.indexOf(xc), 1);
  xc.destroy();
}

function closeAll() {
  while (opened.length > 0) opened.pop().destroy();
}

module.exports = { REPO, BUILD, buildPath, host, resetCore, hostLog, logTexts, freshId, attach, attachWithPlayer, playerCalls, pointerText, takeDown, closeAll };
