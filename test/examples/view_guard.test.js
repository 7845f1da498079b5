'use strict';
// Who the live view answers: only requests for the address it printed, carrying the run's
// token, and sockets from its own page. A real server on 127.0.0.1; the requests are made
// here with the headers a foreign page, a DNS-rebinding page or a guesser would send.

const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const net = require('node:net');
const { once } = require('node:events');
const WebSocket = require('ws');
const host = require('../../platform/host');
const { startView, sameSecret } = require('../../examples/view/server');

host.log.setMode('drop');

/** GET path with the given Host header; resolves with the status. */
function get(port, path, hostHeader) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path, headers: { host: hostHeader } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
  });
}

/** Opens a socket with the given Host and Origin: 'open', or the status it was refused with. */
function socket(port, path, hostHeader, origin) {
  return new Promise((resolve) => {
    const headers = { host: hostHeader };
    const ws = new WebSocket(`ws://127.0.0.1:${port}${path}`, { headers, ...(origin === undefined ? {} : { origin }) });
    ws.on('open', () => {
      ws.close();
      resolve('open');
    });
    ws.on('unexpected-response', (_req, res) => {
      resolve(res.statusCode);
      ws.terminate();
    });
    ws.on('error', (e) => resolve(`error ${e.message}`));
  });
}

test('the page and its files are served only for the printed address with the token', async (t) => {
  const view = await startView({ av: host.av, title: 'guard' });
  t.after(() => view.close());
  const { port } = new URL(view.url);
  const tok = view.token;
  const wrong = tok.slice(0, -1) + (tok.endsWith('A') ? 'B' : 'A');
  const cases = [
    ['the printed URL', `/${tok}/`, `127.0.0.1:${port}`, 200],
    ['localhost at the port', `/${tok}/`, `localhost:${port}`, 200],
    ['localhost in capitals', `/${tok}/view.js`, `LOCALHOST:${port}`, 200],
    ['the page script', `/${tok}/view.js`, `127.0.0.1:${port}`, 200],
    ['a file that is not the page', `/${tok}/server.js`, `127.0.0.1:${port}`, 404],
    ['a climb out of the page folder', `/${tok}/%2e%2e/server.js`, `127.0.0.1:${port}`, 403],
    ['a rebinding Host', `/${tok}/`, `attacker.example:${port}`, 403],
    ['a rebinding Host without port', `/${tok}/`, 'attacker.example', 403],
    ['the address at another port', `/${tok}/`, `127.0.0.1:${Number(port) + 1}`, 403],
    ['no token', '/', `127.0.0.1:${port}`, 403],
    ['no token, the script', '/view.js', `127.0.0.1:${port}`, 403],
    ['a wrong token of the same length', `/${wrong}/`, `127.0.0.1:${port}`, 403],
    ['a prefix of the token', `/${tok.slice(0, 8)}/`, `127.0.0.1:${port}`, 403],
    ['the token as a query', `/?token=${tok}`, `127.0.0.1:${port}`, 403],
  ];
  for (const [name, path, hostHeader, status] of cases) {
    assert.equal(await get(port, path, hostHeader), status, name);
  }
});

test('a socket is taken only from the page\'s own origin, at its address, with the token', async (t) => {
  const view = await startView({ av: host.av, title: 'guard' });
  t.after(() => view.close());
  const { port } = new URL(view.url);
  const at = `127.0.0.1:${port}`;
  const ws = `/${view.token}/ws`;
  const cases = [
    ['the page', ws, at, `http://${at}`, 'open'],
    ['the page at localhost', ws, `localhost:${port}`, `http://localhost:${port}`, 'open'],
    ['a foreign origin', ws, at, 'http://evil.example', 403],
    ['a foreign origin at the port', ws, at, `http://evil.example:${port}`, 403],
    ['an https origin', ws, at, `https://${at}`, 403],
    ['the other loopback name', ws, at, `http://localhost:${port}`, 403],
    ['no origin', ws, at, undefined, 403],
    ['a null origin', ws, at, 'null', 403],
    ['a rebinding page', ws, `attacker.example:${port}`, `http://attacker.example:${port}`, 403],
    ['no token', '/ws', at, `http://${at}`, 403],
    ['a wrong token', `/${view.token.slice(1)}x/ws`, at, `http://${at}`, 403],
  ];
  for (const [name, path, hostHeader, origin, want] of cases) {
    assert.equal(await socket(port, path, hostHeader, origin), want, name);
  }
  assert.equal(view.stats.pages, 2, 'only the two sockets of the page were taken');
});

// Sends `head` on a socket of its own and resolves with the status of the answer ('none' when
// the server closed without one).
function raw(port, head) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(head));
    let got = '';
    s.on('data', (d) => {
      got += d;
      const m = /^HTTP\/1\.1 (\d{3}) /.exec(got);
      if (m !== null) {
        s.destroy();
        resolve(Number(m[1]));
      }
    });
    s.on('close', () => resolve('none'));
    s.on('error', reject);
  });
}

test('a malformed request gets 400 and the view answers on', async (t) => {
  const view = await startView({ av: host.av, title: 'guard' });
  t.after(() => view.close());
  const port = Number(new URL(view.url).port);
  const at = `Host: 127.0.0.1:${port}\r\n`;
  const upgrade = `Origin: http://127.0.0.1:${port}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
    'Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n';
  const cases = [
    ['a host that is an open bracket', `GET http://[ HTTP/1.1\r\n${at}\r\n`],
    ['a scheme-relative open bracket', `GET //[ HTTP/1.1\r\n${at}\r\n`],
    ['an unclosed address', `GET http://[::1 HTTP/1.1\r\n${at}\r\n`],
    ['a port out of range', `GET http://:99999/ HTTP/1.1\r\n${at}\r\n`],
    ['credentials before a bracket', `GET https://x:y@[/ HTTP/1.1\r\n${at}\r\n`],
    ['a socket asked at an open bracket', `GET http://[ HTTP/1.1\r\n${at}${upgrade}\r\n`],
    ['a socket asked at a bad port', `GET http://:99999/ws HTTP/1.1\r\n${at}${upgrade}\r\n`],
    ['a method no one has', `BREW / HTTP/1.1\r\n${at}\r\n`],
    ['a control byte in the target', `GET /\x01 HTTP/1.1\r\n${at}\r\n`],
    ['an unknown version', `GET / HTTP/7.1\r\n${at}\r\n`],
  ];
  for (const [name, head] of cases) assert.equal(await raw(port, head), 400, name);
  assert.equal(await get(port, `/${view.token}/`, `127.0.0.1:${port}`), 200, 'the page after them all');
  assert.equal(await socket(port, `/${view.token}/ws`, `127.0.0.1:${port}`, `http://127.0.0.1:${port}`), 'open');
});

test('the token comparison', () => {
  for (const [given, secret, same] of [
    ['abc', 'abc', true],
    ['abd', 'abc', false],
    ['ab', 'abc', false],
    ['abcd', 'abc', false],
    ['', 'abc', false],
  ]) {
    assert.equal(sameSecret(given, secret), same, `${given} vs ${secret}`);
  }
});

test('close ends a socket that never speaks and a page that never closes', async () => {
  const view = await startView({ av: host.av, title: 'guard' });
  const { port } = new URL(view.url);
  const net = require('node:net');
  const idle = net.connect(Number(port), '127.0.0.1');
  await once(idle, 'connect');
  idle.on('error', () => {});
  const half = net.connect(Number(port), '127.0.0.1');
  await once(half, 'connect');
  half.on('error', () => {});
  half.write(`GET /${view.token}/ HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`); // never finished
  // A page's socket, opened by hand, that answers nothing: not even the close.
  const page = net.connect(Number(port), '127.0.0.1');
  await once(page, 'connect');
  page.on('error', () => {});
  page.write(
    `GET /${view.token}/ws HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\n` +
      'Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n' +
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n',
  );
  const [reply] = await once(page, 'data');
  assert.match(String(reply), /^HTTP\/1.1 101 /);
  page.pause();
  await view.close(); // resolves only once the server let go of every connection
  page.resume(); // to see the end the server gave it
  for (const s of [idle, half, page]) if (!s.destroyed) await once(s, 'close');
});
