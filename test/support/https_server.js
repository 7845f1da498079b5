'use strict';
// Real HTTPS servers on 127.0.0.1 for the tests of certificate checks, with certificates
// made for the test by the openssl command line: `makeCertificates(dir)` writes a CA and
// server certificates into `dir` and returns their paths (`ca`, and per kind a `{ key,
// cert }`: `trusted`, signed by the CA for 127.0.0.1 and localhost; `selfSigned`, for the
// same names; `wrongHost`, signed by the CA for example.com only; `expired`, signed by the
// CA, its validity ended). `start(root, pair)` serves the files under `root` with that
// certificate and resolves with `{ port, url(file), requests, stop() }`; `requests` counts
// the requests by path. Everything runs on the test's own event loop.

const https = require('node:https');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { readUnder } = require('./media_server');

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

function makeCertificates(dir) {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=dax test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
  const signed = (name, san, days) => {
    openssl(['req', ...ec, '-keyout', `${name}.key`, '-out', `${name}.csr`, '-subj', `/CN=${name}`], dir);
    fs.writeFileSync(path.join(dir, `${name}.ext`), `subjectAltName=${san}\nextendedKeyUsage=serverAuth\n`);
    openssl(['x509', '-req', '-in', `${name}.csr`, '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
      '-out', `${name}.pem`, '-days', String(days), '-extfile', `${name}.ext`], dir);
  };
  signed('trusted', 'IP:127.0.0.1,DNS:localhost', 2);
  signed('wronghost', 'DNS:example.com', 2);
  signed('expired', 'IP:127.0.0.1,DNS:localhost', -1); // its end lies before its start: past
  openssl(['req', '-x509', ...ec, '-keyout', 'self.key', '-out', 'self.pem', '-days', '2', '-subj', '/CN=localhost',
    '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'], dir);
  const pair = (name) => ({ key: path.join(dir, `${name}.key`), cert: path.join(dir, `${name}.pem`) });
  return {
    ca: path.join(dir, 'ca.pem'),
    trusted: pair('trusted'),
    selfSigned: pair('self'),
    wrongHost: pair('wronghost'),
    expired: pair('expired'),
  };
}

function start(root, pair) {
  const top = path.resolve(root);
  const sockets = new Set();
  const requests = new Map();
  const server = https.createServer({ key: fs.readFileSync(pair.key), cert: fs.readFileSync(pair.cert) }, (req, res) => {
    const { pathname } = new URL(req.url, 'https://127.0.0.1');
    requests.set(pathname, (requests.get(pathname) || 0) + 1);
    const file = path.join(top, path.normalize(decodeURIComponent(pathname)));
    const data = readUnder(top, file);
    if (data === null) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(data.length) });
    res.end(data);
  });
  server.on('secureConnection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  // Handshakes the client gives up (a refused certificate) are no failure of the server.
  server.on('tlsClientError', () => {});
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        port,
        requests,
        url: (file, host = '127.0.0.1') => `https://${host}:${port}/${file}`,
        stop() {
          for (const s of sockets) s.destroy();
          return new Promise((r) => server.close(() => r()));
        },
      });
    });
  });
}

module.exports = { makeCertificates, start };
