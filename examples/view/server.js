// @ts-check
'use strict';
// The live view's server: an HTTP server on the loopback address for the page, and a
// WebSocket (the `ws` package) that streams the window's frames, the audio output's
// PCM, the event log, the progress and the metadata table to every page open on it.
//
// Frames go out as JPEG pictures (compressed off the script thread by the engine host's
// encoder; raw RGBA when none is given), read at the window's rate. A page may have a few
// frames in flight: it acknowledges each once it has it decoded and queued. A page at its
// limit, or whose socket still holds unsent data, gets no frame until it catches up and
// then the newest: a slow page drops frames instead of queueing them. The quality follows
// a byte budget. Audio is sent to every page in order; a page whose socket backs up past
// a second of PCM misses chunks, counted.
//
// Every binary message says when it was sent and every picture and chunk when it is seen
// and heard, on the host's clock, so the page can draw each picture when its sound plays.
// A subtitle cue is stamped on that clock too: when the picture of its start is shown,
// from where the player is when the cue comes, so a cue that comes late or early is
// still drawn with its picture.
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
const { parseControl, SPEEDS } = require('./controls');

const PAGE_DIR = path.join(__dirname, 'page');
// Paths below the token's segment.
const PAGE_FILES = new Map([
  ['', ['index.html', 'text/html; charset=utf-8']],
  ['index.html', ['index.html', 'text/html; charset=utf-8']],
  ['view.js', ['view.js', 'text/javascript; charset=utf-8']],
  ['view.css', ['view.css', 'text/css; charset=utf-8']],
]);
const SOCKET_PATH = 'ws';
// What admit answers for a request whose target does not parse as a URL.
const BAD_TARGET = Symbol('bad target');
// Sent with every answer: the page loads nothing from elsewhere, and tells no one its URL.
const PAGE_HEADERS = {
  'cache-control': 'no-store',
  'referrer-policy': 'no-referrer',
  'x-content-type-options': 'nosniff',
  'content-security-policy': "default-src 'self'; connect-src 'self'; img-src 'self' blob: data:; frame-ancestors 'none'",
};
// How long pages get to take the last messages once the run ends, before their sockets are cut.
const CLOSE_GRACE_MS = 2000;

// type, encoding, 2 spare, width, height, frame number, posted ms (f64), sent ms (f64)
const FRAME_HEADER = 32;
// type, channels, format, spare, rate, first frame (f64), speed (f32), frames, heard ms (f64), sent ms (f64)
const AUDIO_HEADER = 40;
const MSG_FRAME = 1;
const MSG_AUDIO = 2;
const ENCODING_RGBA = 0;
const ENCODING_JPEG = 1;
const AUDIO_BACKLOG_BYTES = 48000 * 4; // about a second of 48 kHz stereo 16-bit
const FRAMES_IN_FLIGHT = 3; // per page: sent and not yet acknowledged
const ENCODES_AT_ONCE = 2; // pictures being compressed at once
// JPEG quality: where it starts, and the range the byte budget moves it in.
const QUALITY = { start: 80, min: 40, max: 85, step: 5 };
const BYTES_PER_SECOND = 12e6; // the frames' budget per page, under the 15 MB/s a page may take
const CONTROLS_PENDING = 8; // per page: controls asked for and not yet done
// How far from its picture a cue's stamp may be moved: beyond, the player's position is
// taken to be stale (a seek or a pause between) and the cue is shown as it comes.
const CUE_SHIFT_MS = 2000;

/**
 * @typedef {{ count: number, postedNs: number, width: number, height: number, copied: boolean }} FrameInfo
 * @typedef {{
 *   ws: any, inFlight: number, taken: number, lastFrame: number,
 *   framesSent: number, framesDropped: number, audioDropped: number, bytesSent: number,
 *   controlsPending: number,
 * }} Client
 * @typedef {(op: string, value: any) => Promise<string>} ControlFn makes a control's call; resolves with an error text or ''
 * @typedef {{ encode: (rgba: Buffer, width: number, height: number, quality: number) => Promise<Buffer> }} Encoder
 */

class View {
  /**
   * @param {object} opts
   * @param {any} opts.av the engine host's av group
   * @param {(buffer: Buffer | null) => FrameInfo} [opts.readFrame] the window's latest frame
   * @param {Encoder | null} [opts.jpeg] the engine host's JPEG encoder (null: raw RGBA frames)
   * @param {() => number} [opts.audioStream] the audio output stream to play (0: none)
   * @param {ControlFn | null} [opts.onControl] the player's calls for the page's controls (null: none)
   * @param {string} [opts.title]
   * @param {number} [opts.port] 0: any free port
   * @param {number} [opts.frameIntervalMs] how often the window is looked at
   * @param {() => void} [opts.onLeave] called when a page goes and no other is open
   */
  constructor(opts) {
    this.av = opts.av;
    this.readFrame = opts.readFrame ?? null;
    this.title = opts.title ?? 'daxplayer';
    this.port = opts.port ?? 0;
    this.frameIntervalMs = opts.frameIntervalMs ?? 4;
    this.jpeg = opts.jpeg ?? null;
    this.onControl = opts.onControl ?? null;
    this.onLeave = opts.onLeave ?? null;
    /** @type {{ audio: number, subtitle: number } | null} the tracks that play, by kind */
    this.selected = null;
    /** @type {{ text: string, at: number, until: number | null } | null} the newest cue, or its end */
    this.cue = null;
    /** @type {object | null} what the player's controls show */
    this.playerState = null;
    /** @type {Array<{ kind: string, rows: Array<[string, string]> }> | null} the streams apart */
    this.trackList = null;
    this.quality = QUALITY.start;
    this.encoding = 0; // pictures being compressed now
    this.budget = { since: 0, bytes: 0 };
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
    this.stats = {
      pages: 0,
      framesSeen: 0,
      framesRead: 0,
      framesSent: 0,
      framesDropped: 0,
      frameBytes: 0,
      audioChunks: 0,
      audioDropped: 0,
      encodeFailures: 0,
      controls: 0,
      controlsRefused: 0,
    };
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

  /** @param {object} state what the page's controls show: state, speed, volume, position, duration */
  player(state) {
    this.playerState = state;
    this.broadcast({ type: 'player', ...state });
  }

  /** @param {Array<{ kind: string, rows: Array<[string, string]> }>} list each stream's rows */
  tracks(list) {
    this.trackList = list;
    this.broadcast({ type: 'tracks', tracks: list });
  }

  /** @param {{ audio: number, subtitle: number }} which the tracks that play (-1: none) */
  selection(which) {
    this.selected = which;
    this.broadcast({ type: 'selection', ...which });
  }

  /**
   * A subtitle update as the package gives it (an empty one ends the cue shown), stamped
   * with when its picture is shown: `position` and `speed` are the player's as it comes.
   * @param {{ text?: string, startTime?: number, duration?: number }} info milliseconds
   * @param {number} position ms @param {number} speed
   */
  subtitle(info, position, speed) {
    const now = this.av.nowNs() / 1e6;
    const pace = speed > 0 ? speed : 1;
    const text = typeof info.text === 'string' ? info.text : '';
    let at = now;
    if (typeof info.startTime === 'number' && Number.isFinite(info.startTime) && Number.isFinite(position)) {
      const shift = (info.startTime - position) / pace;
      if (Math.abs(shift) <= CUE_SHIFT_MS) at = now + shift;
    }
    const lasts = typeof info.duration === 'number' && info.duration > 0 && text !== '';
    this.cue = { text, at, until: lasts ? at + /** @type {number} */ (info.duration) / pace : null };
    this.broadcast({ type: 'subtitle', ...this.cue });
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
   * The path below the token's segment; null when the request is not for this run
   * (another Host than the printed address, or a missing or wrong token); BAD_TARGET when
   * its target is no URL at all (`http://[`), which a stranger can send as well as anyone.
   * @param {http.IncomingMessage} req
   * @returns {string | null | typeof BAD_TARGET}
   */
  admit(req) {
    const host = String(req.headers.host ?? '').toLowerCase();
    if (!this.hosts.has(host)) return null;
    let url;
    try {
      url = new URL(req.url ?? '/', 'http://127.0.0.1');
    } catch {
      return BAD_TARGET;
    }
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
      const status = rest === BAD_TARGET ? '400 Bad Request' : '403 Forbidden';
      socket.end(`HTTP/1.1 ${status}\r\nconnection: close\r\ncontent-length: 0\r\n\r\n`);
      return;
    }
    this.wss.handleUpgrade(req, socket, head, (/** @type {any} */ ws) => this.wss.emit('connection', ws, req));
  }

  // --- pages ---

  /** @param {http.IncomingMessage} req @param {http.ServerResponse} res */
  serve(req, res) {
    const rest = this.admit(req);
    if (rest === BAD_TARGET) {
      res.writeHead(400, { 'content-type': 'text/plain', connection: 'close', ...PAGE_HEADERS }).end('bad request\n');
      return;
    }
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
    const client = {
      ws,
      inFlight: 0,
      taken: 0, // the newest frame read for it
      lastFrame: 0, // the newest frame sent to it
      framesSent: 0,
      framesDropped: 0,
      audioDropped: 0,
      bytesSent: 0,
      controlsPending: 0,
    };
    this.clients.add(client);
    this.stats.pages++;
    // A page that goes away, however it goes, is just forgotten.
    const leave = () => {
      if (!this.clients.delete(client)) return;
      if (this.clients.size === 0 && this.onLeave !== null) this.onLeave();
    };
    ws.on('error', leave);
    ws.on('close', leave);
    ws.on('message', (/** @type {Buffer} */ data, /** @type {boolean} */ isBinary) => {
      if (isBinary) return;
      let msg;
      try {
        msg = JSON.parse(String(data));
      } catch {
        return;
      }
      if (msg && msg.type === 'ack') {
        client.inFlight = Math.max(0, client.inFlight - 1);
        this.pumpFrames();
      } else if (msg && msg.type === 'control') {
        this.control(client, msg);
      }
    });
    this.sendJson(client, {
      type: 'hello',
      title: this.title,
      events: this.events,
      meta: this.metaRows,
      tracks: this.trackList,
      selection: this.selected,
      subtitle: this.cue,
      player: this.playerState,
      controls: this.onControl === null ? null : { speeds: SPEEDS },
      progress: this.progressState,
      end: this.ended,
    });
    const waiters = this.connectWaiters.splice(0);
    for (const w of waiters) w(client);
    this.pumpFrames();
  }

  /**
   * A page's control: checked, made, answered ('done' with the error text, or '', or
   * 'refused' with why), and the player's new state sent to every page.
   * @param {Client} client @param {unknown} msg
   */
  control(client, msg) {
    const c = parseControl(msg);
    const refuse = (/** @type {string} */ reason) => {
      this.stats.controlsRefused++;
      this.sendJson(client, { type: 'refused', reason });
    };
    if ('refused' in c) return refuse(c.refused);
    if (this.onControl === null || this.ended !== null) return refuse('no player to control');
    if (client.controlsPending >= CONTROLS_PENDING) return refuse('too many controls at once');
    client.controlsPending++;
    this.stats.controls++;
    const run = this.onControl;
    run(c.op, c.value).then((error) => {
      client.controlsPending--;
      this.sendJson(client, { type: 'done', op: c.op, error });
    });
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

  /** @param {Client} c whether a page can take another frame now */
  ready(c) {
    return c.ws.readyState === c.ws.OPEN && c.inFlight < FRAMES_IN_FLIGHT && c.ws.bufferedAmount === 0;
  }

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
    if (info.count === 0 || this.encoding >= ENCODES_AT_ONCE) return;
    const wanting = [...this.clients].filter((c) => c.taken < info.count && this.ready(c));
    if (wanting.length === 0) return;
    // A fresh buffer each time: the encoder or the socket holds on to it until done.
    const rgba = Buffer.allocUnsafe(info.width * info.height * 4);
    let got;
    try {
      got = this.readFrame(rgba);
    } catch {
      return;
    }
    if (!got || !got.copied) return;
    this.stats.framesRead++;
    for (const c of wanting) c.taken = got.count; // not read again for it
    if (this.jpeg === null) {
      this.sendFrame(got, ENCODING_RGBA, rgba);
      return;
    }
    this.encoding++;
    this.jpeg.encode(rgba, got.width, got.height, this.quality).then(
      (jpeg) => {
        this.encoding--;
        this.sendFrame(got, ENCODING_JPEG, jpeg);
        this.pumpFrames();
      },
      () => {
        this.encoding--;
        this.stats.encodeFailures++;
        for (const c of wanting) if (c.taken === got.count) c.taken = c.lastFrame; // offered again
      },
    );
  }

  /**
   * Sends a picture to every page that can take it; the others miss it.
   * @param {FrameInfo} info @param {number} encoding @param {Buffer} body
   */
  sendFrame(info, encoding, body) {
    const head = Buffer.alloc(FRAME_HEADER);
    head.writeUInt8(MSG_FRAME, 0);
    head.writeUInt8(encoding, 1);
    head.writeUInt32LE(info.width, 4);
    head.writeUInt32LE(info.height, 8);
    head.writeUInt32LE(info.count >>> 0, 12);
    head.writeDoubleLE(info.postedNs / 1e6, 16);
    head.writeDoubleLE(this.av.nowNs() / 1e6, 24);
    const msg = Buffer.concat([head, body]);
    let sent = 0;
    for (const c of this.clients) {
      if (!this.ready(c)) {
        c.taken = c.lastFrame; // offered again, the newest then, once it can take one
        continue;
      }
      if (c.lastFrame >= info.count) continue;
      if (c.framesSent > 0) c.framesDropped += Math.max(0, info.count - c.lastFrame - 1);
      c.lastFrame = info.count;
      c.inFlight++;
      c.framesSent++;
      c.bytesSent += msg.length;
      this.stats.framesSent++;
      c.ws.send(msg);
      sent++;
    }
    this.stats.frameBytes += sent > 0 ? msg.length : 0;
    this.stats.framesDropped = [...this.clients].reduce((n, c) => n + c.framesDropped, 0);
    if (encoding === ENCODING_JPEG && sent > 0) this.followBudget(msg.length);
  }

  /**
   * Moves the quality a step each second toward the byte budget: down when a second's
   * frames took more, up when they took less than half.
   * @param {number} bytes
   */
  followBudget(bytes) {
    const now = Date.now();
    if (this.budget.since === 0) this.budget.since = now;
    this.budget.bytes += bytes;
    const elapsed = now - this.budget.since;
    if (elapsed < 1000) return;
    const rate = (this.budget.bytes * 1000) / elapsed;
    if (rate > BYTES_PER_SECOND) this.quality = Math.max(QUALITY.min, this.quality - QUALITY.step);
    else if (rate < BYTES_PER_SECOND / 2) this.quality = Math.min(QUALITY.max, this.quality + QUALITY.step);
    this.budget = { since: now, bytes: 0 };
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
    msg.writeDoubleLE(chunk.heardNs / 1e6, 24);
    msg.writeDoubleLE(this.av.nowNs() / 1e6, 32);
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

module.exports = {
  View,
  startView,
  sameSecret,
  MSG_FRAME,
  MSG_AUDIO,
  FRAME_HEADER,
  AUDIO_HEADER,
  ENCODING_RGBA,
  ENCODING_JPEG,
  FRAMES_IN_FLIGHT,
};
