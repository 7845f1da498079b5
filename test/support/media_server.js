'use strict';
// A real HTTP server on 127.0.0.1 for the tests and benches that play over a network: it
// serves files with Range, and each url's query picks how the network behaves:
//   rate=B       sends B bytes per second (in twentieths of a second)
//   stall=N      stops sending at byte N of the file and keeps the connection open and
//                silent; a request from byte N on gets its headers and then silence
//   cut=N        drops the connection at byte N of the file, once: the next request
//                (a reconnect from the byte reached) is served
//   refuse=1     with cut: every request after the cut is dropped at once, so the input
//                cannot be resumed
//   delay=MS     answers each request MS ms after it came (a phone's round trip)
// `start(root, defaults)` serves the files under `root` and resolves with the server; a
// query key missing from a url is taken from `defaults` (so that the files a playlist
// names by relative urls, which lose the playlist's query, are served alike); `url(file,
// query)` makes a url of one of them; `requests`
// records every request (its path, query, first byte, when it came and the bytes `sent`
// so far) and `happened`
// every stall and cut (its kind, byte and when); times are process.hrtime.bigint() ns,
// the monotonic clock host.av.nowNs() reads too; `stop()` ends every connection
// and the server. Everything runs on the test's own event loop.

const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const TICKS_PER_SECOND = 20;

function start(root, defaults = {}) {
  const top = path.resolve(root);
  const sockets = new Set();
  const timers = new Set();
  const cutDone = new Map(); // file -> whether its cut has happened
  const requests = [];
  const happened = [];
  const now = () => Number(process.hrtime.bigint());

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const delay = Number(new URLSearchParams({ ...defaults, ...Object.fromEntries(url.searchParams) }).get('delay') || 0);
    if (delay > 0) {
      const t = setTimeout(() => {
        timers.delete(t);
        answer(req, res, url);
      }, delay);
      timers.add(t);
      return;
    }
    answer(req, res, url);
  });
  const answer = (req, res, url) => {
    const file = path.join(top, path.normalize(decodeURIComponent(url.pathname)));
    const q = new URLSearchParams({ ...defaults, ...Object.fromEntries(url.searchParams) });
    const rate = Number(q.get('rate') || 0);
    const stall = q.has('stall') ? Number(q.get('stall')) : Infinity;
    const cut = q.has('cut') ? Number(q.get('cut')) : Infinity;
    const key = `${file}?${q}`;
    let data;
    try {
      if (path.relative(top, file).startsWith('..')) throw new Error('outside the root');
      data = fs.readFileSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    let first = 0;
    let last = data.length - 1;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
    if (range) {
      if (range[1] !== '') first = Number(range[1]);
      if (range[2] !== '') last = Math.min(last, Number(range[2]));
    }
    const request = { file, query: String(q), first, ns: now(), sent: 0 };
    requests.push(request);
    if (cutDone.get(key) && q.get('refuse') === '1') {
      req.socket.destroy();
      return;
    }
    if (first > last) {
      res.writeHead(416, { 'Content-Range': `bytes */${data.length}` }).end();
      return;
    }
    const headers = {
      'Content-Type': 'application/octet-stream',
      'Accept-Ranges': 'bytes',
      'Content-Length': String(last - first + 1),
    };
    if (range) headers['Content-Range'] = `bytes ${first}-${last}/${data.length}`;
    res.writeHead(range ? 206 : 200, headers);

    let pos = first;
    const perTick = rate > 0 ? Math.max(1, Math.floor(rate / TICKS_PER_SECOND)) : Infinity;
    const step = () => {
      if (res.destroyed) return;
      let end = Math.min(last + 1, pos + perTick);
      if (!cutDone.get(key) && cut > pos && cut < end) end = cut;
      if (stall >= pos && stall < end) end = stall;
      if (end > pos) {
        res.write(data.subarray(pos, end));
        request.sent += end - pos;
        pos = end;
      }
      if (pos > last) {
        res.end();
        return;
      }
      if (!cutDone.get(key) && pos === cut) {
        cutDone.set(key, true);
        happened.push({ kind: 'cut', at: pos, ns: now() });
        req.socket.destroy();
        return;
      }
      if (pos === stall) {
        happened.push({ kind: 'stall', at: pos, ns: now() });
        return; // silent for good, the connection open
      }
      schedule();
    };
    const schedule = () => {
      const t = setTimeout(
        () => {
          timers.delete(t);
          step();
        },
        rate > 0 ? 1000 / TICKS_PER_SECOND : 0,
      );
      timers.add(t);
    };
    if (rate > 0) schedule();
    else step();
  };
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });

  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        requests,
        happened,
        url(file, query = {}) {
          const qs = new URLSearchParams(query).toString();
          const rel = path.relative(top, path.resolve(top, file)).split(path.sep).map(encodeURIComponent).join('/');
          return `http://127.0.0.1:${port}/${rel}${qs ? `?${qs}` : ''}`;
        },
        stop() {
          for (const t of timers) clearTimeout(t);
          timers.clear();
          for (const s of sockets) s.destroy();
          return new Promise((r) => server.close(() => r()));
        },
      });
    });
  });
}

module.exports = { start };
