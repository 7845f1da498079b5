'use strict';
// The engine's side of an XComponent, for scripts that stand in for the device's UI: it
// creates XComponents, loads the module for them, fires their surface and touch
// callbacks, and reaches the platform log's capture and the player core's test controls.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { threadId } = require('node:worker_threads');

const REPO = path.resolve(__dirname, '..', '..');
const buildDir = process.env.DAX_BUILD_DIR ? path.resolve(process.env.DAX_BUILD_DIR) : path.join(REPO, 'build', 'default');
const native = require(path.join(buildDir, 'lib', 'xcomponent_host.node'));

function modulePath() {
  return path.join(buildDir, 'lib', 'libdaxplayer_napi.so');
}

// As the engine loads an XComponent's native library: the registered module's Init runs
// with this very exports object on every call. The engine keeps a module's registration
// for the process; Node lets go of it with the last environment that loaded the module,
// and then the module registers again through a small file of the host's loaded in its
// place (src/host_reregister.c), only then, so a registration Node holds is never replaced.
function load(exportsObject, file) {
  const mod = { exports: exportsObject };
  try {
    process.dlopen(mod, file);
  } catch (e) {
    if (e.code !== 'ERR_DLOPEN_FAILED' || !/did not self-register/.test(e.message)) throw e;
    if (!native.module.isRegistrable(file)) throw e;
    loadRegistering(mod);
  }
  return mod.exports;
}

// Each such load maps a copy of the helper of its own, so that the helper's constructor runs
// inside this very load. With one shared file, a load could map it while a worker that had
// loaded it was ending (still mapped, so no constructor runs) and then find Node's record of
// its registration dropped by that worker's teardown, which does not wait for loads. The
// copies live in a folder only this process's user can write (made once per thread, by mkdtemp), so no
// one else can put a file of theirs where a copy is loaded from; a copy's name is new for the
// process's life (thread, count), so the loader never takes it for a copy still mapped. The
// file goes once it is mapped (or failed to be), the folder when the process exits, and the
// mapping with the environment that loaded it.
let copies = 0;
let copyFolder = null;
function loadRegistering(mod) {
  const helper = path.join(buildDir, 'lib', 'xcomponent_host_reregister.node');
  if (copyFolder === null) {
    copyFolder = fs.mkdtempSync(path.join(os.tmpdir(), `xcomponent_host-${process.pid}-`));
    const folder = copyFolder;
    process.once('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
  }
  const copy = path.join(copyFolder, `xcomponent_host_reregister-${threadId}-${++copies}.node`);
  fs.copyFileSync(helper, copy, fs.constants.COPYFILE_EXCL);
  try {
    process.dlopen(mod, copy);
  } finally {
    fs.rmSync(copy, { force: true });
  }
}

class XComponent {
  constructor({ id, width, height }) {
    if (typeof id !== 'string') throw new TypeError('id must be a string');
    this._h = native.xcomponent.create(id, width, height);
    this.id = id;
    this.exports = { __NATIVE_XCOMPONENT_OBJ__: native.xcomponent.nativeObject(this._h) };
  }

  load(file = modulePath()) {
    return load(this.exports, file);
  }

  surfaceCreated() {
    return native.xcomponent.surfaceCreated(this._h);
  }
  surfaceChanged(width, height) {
    return native.xcomponent.surfaceChanged(this._h, width, height);
  }
  surfaceDestroyed() {
    return native.xcomponent.surfaceDestroyed(this._h);
  }
  touch(event) {
    return native.xcomponent.touch(this._h, event);
  }
  failId(on) {
    native.xcomponent.failId(this._h, on);
  }
  failSize(on) {
    native.xcomponent.failSize(this._h, on);
  }
  failTouch(on) {
    native.xcomponent.failTouch(this._h, on);
  }
  registerCount() {
    return native.xcomponent.registerCount(this._h);
  }
  windowSize() {
    return native.xcomponent.windowSize(this._h);
  }
  pixels() {
    return native.xcomponent.pixels(this._h);
  }
  frameCount() {
    return native.xcomponent.frameCount(this._h);
  }
  handle() {
    return native.xcomponent.handle(this._h);
  }
  windowHandle() {
    return native.xcomponent.windowHandle(this._h);
  }
  // The latest frame's number and post time; its pixels go into `buffer` when it is given
  // and big enough (see av.readFrame).
  /** @param {Buffer | null} [buffer] */
  readFrame(buffer = null) {
    return native.av.readFrame(this.windowHandle(), buffer);
  }
  // Releases the XComponent and its hold on the event loop; later calls throw.
  destroy() {
    native.xcomponent.destroy(this._h);
  }
}

module.exports = {
  buildDir,
  modulePath,
  load,
  createXComponent: (opts) => new XComponent(opts),
  log: native.log,
  core: native.core,
  av: native.av,
  // encode(rgba, width, height, quality) -> Promise<Buffer>: a JPEG of a frame, made off the script thread.
  jpeg: native.jpeg,
};
