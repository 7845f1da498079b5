// @ts-check
'use strict';
// The live view's server: an HTTP server on the loopback address for the page, and a
// WebSocket (the `ws` package) that streams the window's frames, the audio output's
// PCM, the event log, the progress and the metadata table to every page open on it.
//
// Frames go out at the window's rate, one in flight per page: a page acknowledges each
// frame it drew, and a page that has not, or whose socket still holds unsent data, gets
// no frame until it catches up; it then gets the newest, so a slow page drops frames
// instead of queueing them. Audio is sent to every page in order; a page whose socket
// backs up past a second of PCM misses chunks, counted.
//
// Only the one who started the run may look: the server answers only requests whose Host
// is the address it printed (127.0.0.1 or localhost with its port, so a DNS-rebinding page
// gets nothing), whose path starts with the run's secret token (a random path segment of
// the printed URL, compared in constant time), and takes a WebSocket only from the page's
// own origin. The token is in the printed URL and nowhere else that is written.
//
// Everything here runs on the script thread; the pumps' timers do not keep the process
// alive (the listening server does, until close).
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
// ws ships no type declarations; its server and sockets are typed loosely here.
/** @type {any} */
const wsPackage = require('ws');
const { WebSocketServer } = wsPackage;
const { AudioTap } = require('./audio_tap');

const PAGE_DIR = path.join(__dirname, 'page');
// Paths below the token's segment.
const PAGE_FILES = new Map([
  ['', ['index.html', 'text/html; charset=utf-8']],
  ['index.html', ['index.html', 'text/html; charset=utf-8']],
  ['view.js', ['view.js', 'text/javascript; charset=utf-8']],
  ['view.css', ['view.css', 'text/css; charset=utf-8']],
]);
const SOCKET_PATH = 'ws';
// Sent with every answer: the page loads nothing from elsewhere, and tells no one its URL.
const PAGE_HEADERS = {
  'cache-control': 'no-store',
  'referrer-policy': 'no-referrer',
  'x-content-type-options': 'nosniff',
  'content-security-policy': "default-src 'self'; connect-src 'self'; img-src 'self' blob: data:; frame-ancestors 'none'",
};
// How long pages get to take the last messages once the run ends, before their sockets are cut.
const CLOSE_GRACE_MS = 2000;

const FRAME_HEADER = 24; // type, 3 spare, width, height, frame number, posted ms (f64)
const AUDIO_HEADER = 24; // type, channels, format, spare, rate, first frame (f64), speed (f32), frames
const MSG_FRAME = 1;
const MSG_AUDIO = 2;
const AUDIO_BACKLOG_BYTES = 48000 * 4; // about a second of 48 kHz stereo 16-bit

/**
 * @typedef {{ count: number, postedNs: number, width: number, height: number, copied: boolean }} FrameInfo
 * @typedef {{
 *   ws: any, awaiting: boolean, lastSent: number,
 *   framesSent: number, framesDropped: number, audioDropped: number,
 * }} Client
 */

class View {
  /**
   * @param {object} opts
   * @param {any} opts.av the engine host's av group
   * @param {(buffer: Buffer | null) => FrameInfo} [opts.readFrame] the window's latest frame
   * @param {() => number} [opts.audioStream] the audio output stream to play (0: none)
   * @param {string} [opts.title]
   * @param {number} [opts.port] 0: any free port
   * @param {number} [opts.frameIntervalMs] how often the window is looked at
   */
  constructor(opts) {
    this.av = opts.av;
    this.readFrame = opts.readFrame ?? null;
    this.title = opts.title ?? 'daxplayer';
    this.port = opts.port ?? 0;
    this.frameIntervalMs = opts.frameIntervalMs ?? 4;
    /** @type {Set<Client>} */
    this.clients = new Set();
    /** @type {Array<{ seq: number, text: string, what?: number, arg1?: number, arg2?: number }>} */
    this.events = [];
    /** @type {Array<[string, string]>} */
    this.metaRows = [];
    /** @type {{ position: number, duration: number, frames: number } | null} */
    this.progressState = null;
    /** @type {{ status: number, text: string } | null} */
    this.ended = null;
    this.stats = { pages: 0, framesSeen: 0, framesSent: 0, framesDropped: 0, audioChunks: 0, audioDropped: 0 };
    this.lastCount = 0;
    /** @type {NodeJS.Timeout | undefined} */
    this.frameTimer = undefined;
    this.tap = opts.audioStream ? new AudioTap(this.av, opts.audioStream) : null;
    /** @type {Array<(client: Client) => void>} */
    this.connectWaiters = [];
    this.url = '';
    // 24 random bytes: a path segment no page elsewhere can guess.
    this.token = crypto.randomBytes(24).toString('base64url');
    /** @type {Set<string>} the Host values of the printed address, set once listening */
    this.hosts = new Set();
    this.server = http.createServer((req, res) => this.serve(req, res));
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 16 });
    this.wss.on('connection', (/** @type {any} */ ws) => this.connect(ws));
    this.server.on('upgrade', (req, socket, head) => this.upgrade(req, socket, head));
  }

  /** @returns {Promise<string>} the page's URL */
  listen() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.port, '127.0.0.1', () => {
        const addr = /** @type {import('node:net').AddressInfo} */ (this.server.address());
        this.hosts = new Set([`127.0.0.1:${addr.port}`, `localhost:${addr.port}`]);
        this.url = `http://127.0.0.1:${addr.port}/${this.token}/`;
        if (this.readFrame !== null) {
          this.frameTimer = setInterval(() => this.pumpFrames(), this.frameIntervalMs);
          this.frameTimer.unref();
        }
        if (this.tap !== null) this.tap.onChunk((c) => this.sendAudio(c)).start();
        resolve(this.url);
      });
    });
  }

  /** Resolves when a page is connected (at once if one is). */
  waitForPage() {
    return new Promise((resolve) => {
      if (this.clients.size > 0) resolve(undefined);
      else this.connectWaiters.push(() => resolve(undefined));
    });
  }

  /** @param {string} text @param {{ what?: number, arg1?: number, arg2?: number }} [fields] */
  event(text, fields = {}) {
    const e = { seq: this.events.length, text, ...fields };
    this.events.push(e);
    this.broadcast({ type: 'event', ...e });
  }

  /** @param {number} position ms @param {number} duration ms @param {number} frames */
  progress(position, duration, frames) {
    this.progressState = { position, duration, frames };
    this.broadcast({ type: 'progress', ...this.progressState });
  }

  /** @param {Array<[string, string]>} rows */
  meta(rows) {
    this.metaRows = rows;
    this.broadcast({ type: 'meta', rows });
  }

  /** @param {number} status @param {string} text */
  end(status, text) {
    this.ended = { status, text };
    this.broadcast({ type: 'end', ...this.ended });
  }

  /**
   * Stops the pumps and the server. Every socket, a page's or any other, gets the close
   * after what was queued for it, and is cut after a short grace: nothing another party
   * holds open keeps the run going.
   */
  close() {
    if (this.frameTimer !== undefined) clearInterval(this.frameTimer);
    this.frameTimer = undefined;
    if (this.tap !== null) this.tap.stop();
    for (const ws of this.wss.clients) ws.close(1001, 'server closing');
    return new Promise((resolve) => {
      const cut = setTimeout(() => {
        for (const ws of this.wss.clients) ws.terminate();
        this.server.closeAllConnections?.();
      }, CLOSE_GRACE_MS);
      this.server.close(() => {
        clearTimeout(cut);
        resolve(undefined);
      });
      this.server.closeIdleConnections?.();
    });
  }

  // --- who may ask ---

  /**
   * The path below the token's segment, or null when the request is not for this run:
   * another Host than the printed address, or a missing or wrong token.
   * @param {http.IncomingMessage} req
   */
  admit(req) {
    const host = String(req.headers.host ?? '').toLowerCase();
    if (!this.hosts.has(host)) return null;
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const m = /^\/([^/]*)\/(.*)$/.exec(url.pathname);
    if (m === null || !sameSecret(m[1], this.token)) return null;
    return m[2];
  }

  /** @param {http.IncomingMessage} req @param {import('node:stream').Duplex} socket @param {Buffer} head */
  upgrade(req, socket, head) {
    socket.on('error', () => socket.destroy());
    const rest = this.admit(req);
    // A browser always says where the page that opens a socket comes from: it must be ours,
    // at the very address the page was loaded from.
    const ours = rest === SOCKET_PATH && req.headers.origin === `http://${String(req.headers.host).toLowerCase()}`;
    if (!ours) {
      socket.end('HTTP/1.1 403 Forbidden\r\nconnection: close\r\ncontent-length: 0\r\n\r\n');
      return;
    }
    this.wss.handleUpgrade(req, socket, head, (/** @type {any} */ ws) => this.wss.emit('connection', ws, req));
  }

  // --- pages ---

  /** @param {http.IncomingMessage} req @param {http.ServerResponse} res */
  serve(req, res) {
    const rest = this.admit(req);
    const entry = rest === null ? undefined : PAGE_FILES.get(rest);
    if (req.method !== 'GET' || entry === undefined) {
      res.writeHead(rest === null ? 403 : 404, { 'content-type': 'text/plain', ...PAGE_HEADERS });
      res.end(rest === null ? 'forbidden\n' : 'not found\n');
      return;
    }
    fs.readFile(path.join(PAGE_DIR, entry[0]), (err, body) => {
      if (err) res.writeHead(500, { 'content-type': 'text/plain', ...PAGE_HEADERS }).end('cannot read the page\n');
      else res.writeHead(200, { 'content-type': entry[1], ...PAGE_HEADERS }).end(body);
    });
  }

  /** @param {any} ws */
  connect(ws) {
    /** @type {Client} */
    const client = { ws, awaiting: false, lastSent: 0, framesSent: 0, framesDropped: 0, audioDropped: 0 };
    this.clients.add(client);
    this.stats.pages++;
    // A page that goes away, however it goes, is just forgotten.
    ws.on('error', () => this.clients.delete(client));
    ws.on('close', () => this.clients.delete(client));
    ws.on('message', (/** @type {Buffer} */ data, /** @type {boolean} */ isBinary) => {
      if (isBinary) return;
      let msg;
      try {
        msg = JSON.parse(String(data));
      } catch {
        return;
      }
      if (msg && msg.type === 'ack') {
        client.awaiting = false;
        this.pumpFrames();
      }
    });
    this.sendJson(client, {
      type: 'hello',
      title: this.title,
      events: this.events,
      meta: this.metaRows,
      progress: this.progressState,
      end: this.ended,
    });
    const waiters = this.connectWaiters.splice(0);
    for (const w of waiters) w(client);
    this.pumpFrames();
  }

  /** @param {Client} client @param {object} msg */
  sendJson(client, msg) {
    if (client.ws.readyState === client.ws.OPEN) client.ws.send(JSON.stringify(msg));
  }

  /** @param {object} msg */
  broadcast(msg) {
    const text = JSON.stringify(msg);
    for (const c of this.clients) if (c.ws.readyState === c.ws.OPEN) c.ws.send(text);
  }

  // --- frames ---

  pumpFrames() {
    if (this.readFrame === null) return;
    let info;
    try {
      info = this.readFrame(null);
    } catch {
      return; // the window went with its XComponent
    }
    if (info.count !== this.lastCount) {
      this.stats.framesSeen += Math.max(0, info.count - this.lastCount);
      this.lastCount = info.count;
    }
    if (info.count === 0) return;
    /** @type {Buffer | null} */
    let msg = null;
    for (const c of this.clients) {
      if (c.lastSent >= info.count || c.ws.readyState !== c.ws.OPEN) continue;
      if (c.awaiting || c.ws.bufferedAmount > 0) continue;
      if (msg === null) msg = this.frameMessage(info.width, info.height);
      if (msg === null) return;
      if (c.lastSent > 0) c.framesDropped += Math.max(0, msg.readUInt32LE(12) - c.lastSent - 1);
      c.lastSent = msg.readUInt32LE(12);
      c.awaiting = true;
      c.framesSent++;
      this.stats.framesSent++;
      c.ws.send(msg);
    }
    this.stats.framesDropped = [...this.clients].reduce((n, c) => n + c.framesDropped, 0);
  }

  /**
   * A frame message of the window's current frame, or null when it cannot be read.
   * @param {number} width @param {number} height
   */
  frameMessage(width, height) {
    // A fresh buffer each time: the socket may hold on to it until it is written out.
    const msg = Buffer.allocUnsafe(FRAME_HEADER + width * height * 4);
    let info;
    try {
      info = this.readFrame?.(msg.subarray(FRAME_HEADER));
    } catch {
      return null;
    }
    if (!info || !info.copied) return null;
    msg.writeUInt32LE(MSG_FRAME, 0);
    msg.writeUInt32LE(info.width, 4);
    msg.writeUInt32LE(info.height, 8);
    msg.writeUInt32LE(info.count >>> 0, 12);
    msg.writeDoubleLE(info.postedNs / 1e6, 16);
    return msg;
  }

  // --- audio ---

  /** @param {import('./audio_tap').Chunk} chunk */
  sendAudio(chunk) {
    const msg = Buffer.allocUnsafe(AUDIO_HEADER + chunk.data.length);
    msg.writeUInt8(MSG_AUDIO, 0);
    msg.writeUInt8(chunk.info.channels, 1);
    msg.writeUInt8(chunk.info.format === 'f32' ? 2 : 1, 2);
    msg.writeUInt8(0, 3);
    msg.writeUInt32LE(chunk.info.rate, 4);
    msg.writeDoubleLE(chunk.first, 8);
    msg.writeFloatLE(chunk.info.speed, 16);
    msg.writeUInt32LE(chunk.frames, 20);
    chunk.data.copy(msg, AUDIO_HEADER);
    this.stats.audioChunks++;
    for (const c of this.clients) {
      if (c.ws.readyState !== c.ws.OPEN) continue;
      if (c.ws.bufferedAmount > AUDIO_BACKLOG_BYTES) {
        c.audioDropped++;
        this.stats.audioDropped++;
        continue;
      }
      c.ws.send(msg);
    }
  }
}

/**
 * Whether `given` is the secret, in a time that says nothing of how much of it matched:
 * both go through a hash first, so their lengths do not show either.
 * @param {string} given @param {string} secret
 */
function sameSecret(given, secret) {
  const digest = (/** @type {string} */ s) => crypto.createHash('sha256').update(s).digest();
  return crypto.timingSafeEqual(digest(given), digest(secret));
}

/**
 * Starts a view and resolves with it once it listens; `view.url` is the page's address.
 * @param {ConstructorParameters<typeof View>[0]} opts
 */
async function startView(opts) {
  const view = new View(opts);
  await view.listen();
  return view;
}

module.exports = { View, startView, sameSecret, MSG_FRAME, MSG_AUDIO, FRAME_HEADER, AUDIO_HEADER };
