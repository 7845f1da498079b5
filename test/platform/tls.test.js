'use strict';
// HTTPS through the module and the FFmpeg engine, against real servers on 127.0.0.1 with
// certificates made here: certificates and host names are checked by default, against
// the system's CA store or the CA file the app passes; a refused server ends in the error
// whose code names the certificate's problem (the event carries no text; the engine's log
// tells it in GnuTLS's words); with the checks turned off any certificate is taken; and an
// HLS playlist's nested fetches (its variant playlists, its segments) are checked as its
// own is.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const host = require('../../platform/host');
const https = require('../support/https_server');
const netPlayer = require('../support/net_player');
const { eventually } = require('../support/until');
const { DAXP_ERROR_TLS_UNTRUSTED, DAXP_ERROR_TLS_EXPIRED, DAXP_ERROR_TLS_WRONG_HOST } = require('../support/codes');

host.log.setMode('drop');
const MEDIA = path.join(host.buildDir, 'media');

let dir;
let certs;
test.before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dax-tls-'));
  certs = https.makeCertificates(dir);
});
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// Prepares `url` with the core options; resolves with the player once prepared or failed.
async function prepare(t, url, options) {
  const p = netPlayer.open(url, options);
  t.after(() => p.release());
  assert.ok(await eventually(() => p.of('prepared').length > 0 || p.error !== null), 'prepared or failed');
  return p;
}

function assertRefused(p, code) {
  assert.equal(p.error, code, `the certificate's error ${code}, not ${p.error}`);
  assert.equal(p.of('prepared').length, 0);
  assert.equal(p.errorText, undefined, 'the error event carries no text');
}

const CA = () => ({ ca_file: certs.ca });
const CASES = [
  { name: 'a server the CA file signed plays', cert: 'trusted', options: CA, plays: true },
  { name: 'by the name localhost too', cert: 'trusted', options: CA, host: 'localhost', plays: true },
  { name: 'a self-signed server is refused by default', cert: 'selfSigned', options: () => ({}), error: DAXP_ERROR_TLS_UNTRUSTED },
  {
    name: 'an authority the system store does not hold is refused without its CA file',
    cert: 'trusted',
    options: () => ({}),
    error: DAXP_ERROR_TLS_UNTRUSTED,
  },
  { name: 'a certificate for another host is refused', cert: 'wrongHost', options: CA, error: DAXP_ERROR_TLS_WRONG_HOST },
  { name: 'an expired certificate is refused', cert: 'expired', options: CA, error: DAXP_ERROR_TLS_EXPIRED },
  { name: 'with the checks off a self-signed server plays', cert: 'selfSigned', options: () => ({ tls_verify: 0 }), plays: true },
];

for (const c of CASES) {
  test(c.name, async (t) => {
    const srv = await https.start(MEDIA, certs[c.cert]);
    t.after(() => srv.stop());
    const p = await prepare(t, srv.url('sample.mp4', c.host), { reconnect: 0, ...c.options() });
    if (c.plays) {
      assert.equal(p.error, null, p.errorText);
      assert.ok(await eventually(() => p.completed || p.error !== null), 'played');
      assert.ok(p.completed, `completed, not error ${p.error}`);
    } else {
      assertRefused(p, c.error);
    }
  });
}

// A media playlist on a server the CA file signed, whose segments another server serves:
// its certificate is checked as the playlist's was, though FFmpeg's HLS reader hands its
// segment fetches only the http options.
const NESTED = [
  { name: 'segments on another trusted server play', segments: 'trusted', plays: true },
  { name: 'segments on a self-signed server are refused', segments: 'selfSigned' },
  { name: 'a variant playlist on a self-signed server is refused', variant: 'selfSigned' },
];

for (const c of NESTED) {
  test(`HLS: ${c.name}`, async (t) => {
    const root = fs.mkdtempSync(path.join(dir, 'hls-'));
    const other = await https.start(root, certs[c.segments || c.variant]);
    const top = await https.start(root, certs.trusted);
    t.after(() => Promise.all([other.stop(), top.stop()]));
    const media = fs.readFileSync(path.join(MEDIA, 'hls', 'v1.m3u8'), 'utf8');
    const segmentsAt = c.segments ? other : top;
    fs.writeFileSync(path.join(root, 'v1.m3u8'), media.replace(/^(v1_\d+\.ts)$/gm, (s) => segmentsAt.url(s)));
    for (const f of fs.readdirSync(path.join(MEDIA, 'hls')).filter((n) => n.startsWith('v1_'))) {
      fs.copyFileSync(path.join(MEDIA, 'hls', f), path.join(root, f));
    }
    const variantAt = c.variant ? other : top;
    fs.writeFileSync(path.join(root, 'master.m3u8'), `#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=145200\n${variantAt.url('v1.m3u8')}\n`);
    const p = await prepare(t, top.url('master.m3u8'), { reconnect: 0, ...CA() });
    if (c.plays) {
      assert.equal(p.error, null, p.errorText);
      assert.ok(other.requests.get('/v1_000.ts') > 0, 'the segments came from the other server');
    } else {
      assertRefused(p, DAXP_ERROR_TLS_UNTRUSTED);
    }
  });
}

// Last in the file: from here on FFmpeg's log goes to the platform log.
test("the engine's log tells the refusal in GnuTLS's words, without the url's credentials", async (t) => {
  const srv = await https.start(MEDIA, certs.selfSigned);
  t.after(() => srv.stop());
  const before = netPlayer.engineLog().length;
  const p = await prepare(t, srv.url('sample.mp4').replace('://', '://viewer:s3cret@'), { reconnect: 0 });
  assertRefused(p, DAXP_ERROR_TLS_UNTRUSTED);
  const lines = netPlayer.engineLog().slice(before);
  assert.deepEqual(lines.map((l) => l.replace(/ @ 0x[0-9a-f]+\]/, ']')), [
    `[FFmpeg] [daxplayer] error ${DAXP_ERROR_TLS_UNTRUSTED}: https://127.0.0.1:${srv.port} refused: ` +
      'The certificate is NOT trusted. The certificate issuer is unknown.\n',
  ]);
});
