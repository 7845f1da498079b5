'use strict';
// The player against a real HTTPS server on 127.0.0.1 whose certificate is self-signed
// (made here): prepare() rejects with the I/O error, whose message names the certificate's
// problem and the url, and the 'error' event carries the same; an app that passes the CA
// file plays.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { SAMPLE, pkg, openPlayer, closeAll, reach } = require('./fixture');
const https = require('../support/https_server');
const { DAXP_ERROR_TLS_UNTRUSTED } = require('../support/codes');

const { DaxErrorCode } = pkg;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-library-tls-'));
const certs = https.makeCertificates(dir);
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));
test.afterEach(closeAll);

for (const c of [
  { name: 'a self-signed server is refused with the I/O error naming the certificate problem', cert: 'selfSigned' },
  { name: 'a server signed by the CA file the app passes plays', cert: 'trusted', caFile: true },
]) {
  test(c.name, async (t) => {
    const srv = await https.start(path.dirname(SAMPLE), certs[c.cert]);
    t.after(() => srv.stop());
    const { ctx, target, player } = openPlayer();
    const errors = [];
    player.on('error', (e) => errors.push(e));
    // Core options go to the fresh core player that prepare sets up.
    target._setDataSource = (url) => {
      ctx._setOption('4', 'reconnect', '0');
      if (c.caFile) ctx._setOption('4', 'ca_file', certs.ca);
      return ctx._setDataSource(url);
    };
    player.url = srv.url(path.basename(SAMPLE));
    if (c.caFile) {
      await player.prepare();
      await player.play();
      await reach(player, 'completed');
      return;
    }
    const refused = await player.prepare().then(
      () => null,
      (e) => e,
    );
    assert.ok(refused !== null, 'prepare() rejected');
    assert.equal(refused.code, DaxErrorCode.AVERR_IO);
    assert.equal(refused.ffmpegCode, DAXP_ERROR_TLS_UNTRUSTED);
    assert.equal(refused.message, "I/O error: the server's certificate is not trusted: its issuer is unknown, or it is " +
      `self-signed (player core error ${DAXP_ERROR_TLS_UNTRUSTED}), playing ${player.url}`);
    assert.equal(errors.length, 1);
    assert.equal(errors[0].message, refused.message);
  });
}
