'use strict';
// A real HTTP server on 127.0.0.1 for the tests and benches that play over a network: it
// serves files with Range, and each url's query picks how the network behaves:
//   rate=B       sends B bytes per second (in twentieths of a second)
//   stall=N      stops sending at byte N of the file and keeps the connection open and
//                silent; a request from byte N itself gets its headers and then silence,
//                one from past N is served (a reader that skips the stalled byte goes on)
//   cut=N        drops the connection at byte N of the file, once: the next request
//                (a reconnect from the byte reached) is served
//   refuse=1     with cut: every request after the cut is dropped at once, so the input
//                cannot be resumed
//   gone=1       with cut: the server goes away at the cut (see goneafter)
//   norange=1    ignores Range: every answer is the whole file, 200, without Accept-Ranges
//   failafter=N  the file's first N requests are served, every later one gets 503
//   goneafter=N  the server serves N requests in all, then goes away at the next one: it
//                stops listening and drops every connection, so later connects are refused
//                (`goAway()` does the same at once)
//   endless=1    with rate: the file's bytes over and over without end, 200 without a
//                length, Range ignored (a radio stream)
//   live=W       on a media playlist: a live window of W of its segments, without its end
//                or type, that moves one segment on at each request and stays at the last
//                window once the segments run out
//   delay=MS     answers each request MS ms after it came (a phone's round trip)
// `start(root, defaults)` serves the files under `root` and resolves with the server; a
// query key missing from a url is taken from `defaults` (so that the files a playlist
// names by relative urls, which lose the playlist's query, are served alike); `url(file,
// query)` makes a url of one of them; `requests`
// records every request (its path, query, first byte, when it came, the bytes `sent`
// so far and its `headers`) and `happened`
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
  const served = new Map(); // file -> requests of it so far
  const live = new Map(); // live playlist -> requests of it so far
  let listening = true;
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
    const data = readUnder(top, file);
    if (data === null) {
      res.writeHead(404).end();
      return;
    }
    let first = 0;
    let last = data.length - 1;
    let range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range || '');
    if (range) {
      if (range[1] !== '') first = Number(range[1]);
      if (range[2] !== '') last = Math.min(last, Number(range[2]));
    }
    const request = { file, query: String(q), first, ns: now(), sent: 0, headers: req.headers };
    requests.push(request);
    if (q.has('goneafter') && requests.length > Number(q.get('goneafter'))) {
      goAway();
      return;
    }
    if (cutDone.get(key) && q.get('refuse') === '1') {
      req.socket.destroy();
      return;
    }
    served.set(file, (served.get(file) || 0) + 1);
    if (q.has('failafter') && served.get(file) > Number(q.get('failafter'))) {
      res.writeHead(503, { 'Content-Length': '0' }).end();
      return;
    }
    if (q.has('live') && file.endsWith('.m3u8')) {
      const n = live.get(file) || 0;
      live.set(file, n + 1);
      res.writeHead(200, { 'Content-Type': 'application/vnd.apple.mpegurl' });
      res.end(liveWindow(data.toString('utf8'), Number(q.get('live')), n));
      return;
    }
    if (q.get('endless') === '1') {
      endless(res, data, Math.max(1, Math.floor(Number(q.get('rate') || 16000) / TICKS_PER_SECOND)));
      return;
    }
    if (q.get('norange') === '1') {
      first = 0;
      last = data.length - 1;
      range = null;
    }
    if (first > last) {
      res.writeHead(416, { 'Content-Range': `bytes */${data.length}` }).end();
      return;
    }
    const headers = {
      'Content-Type': 'application/octet-stream',
      'Content-Length': String(last - first + 1),
    };
    if (q.get('norange') !== '1') headers['Accept-Ranges'] = 'bytes';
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
        if (q.get('gone') === '1') goAway();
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
  // The file's bytes from `at` on, `perTick` a tick, wrapping round at its end.
  const endless = (res, data, perTick) => {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', Connection: 'close' });
    let at = 0;
    const tick = () => {
      const t = setTimeout(() => {
        timers.delete(t);
        if (res.destroyed) return;
        const chunk = Buffer.alloc(perTick);
        for (let i = 0; i < perTick; i++, at = (at + 1) % data.length) chunk[i] = data[at];
        res.write(chunk);
        tick();
      }, 1000 / TICKS_PER_SECOND);
      timers.add(t);
    };
    tick();
  };
  const goAway = () => {
    if (listening) {
      listening = false;
      happened.push({ kind: 'gone', at: requests.length, ns: now() });
      server.close();
    }
    for (const s of sockets) s.destroy();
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
        goAway,
        url(file, query = {}) {
          const qs = new URLSearchParams(query).toString();
          const rel = path.relative(top, path.resolve(top, file)).split(path.sep).map(encodeURIComponent).join('/');
          return `http://127.0.0.1:${port}/${rel}${qs ? `?${qs}` : ''}`;
        },
        stop() {
          for (const t of timers) clearTimeout(t);
          timers.clear();
          for (const s of sockets) s.destroy();
          if (!listening) return Promise.resolve();
          listening = false;
          return new Promise((r) => server.close(() => r()));
        },
      });
    });
  });
}

// A live window of `size` segments of the media playlist `text`, moved on `moves` segments
// (no further than its last window), its media sequence counting with it.
function liveWindow(text, size, moves) {
  const lines = text.split('\n');
  const head = [];
  const segments = [];
  let pending = [];
  for (const line of lines) {
    if (line === '' || line.startsWith('#EXT-X-ENDLIST') || line.startsWith('#EXT-X-PLAYLIST-TYPE')) continue;
    if (line.startsWith('#EXT-X-MEDIA-SEQUENCE')) continue;
    if (line.startsWith('#EXTINF') || (segments.length > 0 && line.startsWith('#'))) {
      pending.push(line);
    } else if (line.startsWith('#')) {
      head.push(line);
    } else {
      segments.push([...pending, line]);
      pending = [];
    }
  }
  const from = Math.max(0, Math.min(moves, segments.length - size));
  const window = segments.slice(from, from + size);
  return [...head, `#EXT-X-MEDIA-SEQUENCE:${from}`, ...window.flat(), ''].join('\n');
}

// The bytes of `file` if it lies under the folder `top`, else null (missing, or a path
// that climbs out of the folder).
function readUnder(top, file) {
  if (path.relative(top, file).startsWith('..')) return null;
  try {
    return fs.readFileSync(file);
  } catch {
    return null;
  }
}

module.exports = { start, readUnder };
