'use strict';
// _nativeOpenlog switches the core's own logging on and sends FFmpeg's log into the
// platform log, process-wide, even when called on a binding that has no player yet. The
// callback stays installed for the life of the process, so each case runs in a child.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const HOST = path.resolve(__dirname, '..', '..', '..', 'platform', 'host');
const NOT_MEDIA = path.resolve(__dirname, '..', '..', '..', 'README.md');

// Prepares the FFmpeg engine on a file that is not media, so that libavutil logs, and
// reports what reached the platform log. With `open`, a binding without a player asks
// for the log first.
const script = (open) => `
  const host = require(${JSON.stringify(HOST)});
  const quiet = host.createXComponent({ id: 'openlog-quiet', width: 8, height: 8 });
  const idle = quiet.load();
  const xc = host.createXComponent({ id: 'openlog-player', width: 8, height: 8 });
  const ctx = xc.load();
  xc.surfaceCreated();
  ctx._native_setup();
  let errors = 0;
  ctx._setMessageListener((what) => { if (what === 100) errors += 1; });
  if (${open}) idle._nativeOpenlog();
  ctx._setOption('4', 'engine', 'ffmpeg');
  ctx._setDataSource(${JSON.stringify(NOT_MEDIA)});
  ctx._prepareAsync();
  const deadline = Date.now() + 20000;
  const timer = setInterval(() => {
    if (errors === 0 && Date.now() < deadline) return;
    clearInterval(timer);
    const ffmpeg = host.log.records().filter((r) => r.text.startsWith('[FFmpeg] '));
    process.stdout.write(JSON.stringify({ errors, ffmpeg }));
    ctx._release();
    xc.destroy();
    quiet.destroy();
  }, 5);
`;

function run(open) {
  const r = spawnSync(process.execPath, ['-e', script(open)], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(r.status, 0, r.stderr);
  return { ...JSON.parse(r.stdout), stderr: r.stderr };
}

test('before _nativeOpenlog neither FFmpeg nor the core writes a line', () => {
  const r = run(false);
  assert.strictEqual(r.errors, 1);
  assert.deepStrictEqual(r.ffmpeg, []);
  assert.doesNotMatch(r.stderr, /daxplayer: /);
});

test('_nativeOpenlog on a binding without a player turns both on', () => {
  const r = run(true);
  assert.strictEqual(r.errors, 1);
  assert.ok(r.ffmpeg.length > 0, 'FFmpeg wrote no line through the platform log');
  for (const rec of r.ffmpeg) {
    assert.strictEqual(rec.prio, 4);
    assert.strictEqual(rec.tag, 'davarozod');
  }
  assert.ok(
    r.ffmpeg.some((rec) => /^\[FFmpeg\] \[\w+ @ 0x[0-9a-f]+\] /.test(rec.text)),
    'no line carries its context prefix',
  );
  assert.match(r.stderr, /daxplayer: tavmp_set_data_source/);
});

// A player with credentials in its url and options, against a server of the child's own
// that answers 404: what the module logs, what it forwards of FFmpeg's lines and what the
// core echoes on stderr, against what the server was sent.
const credentialsScript = `
  const http = require('node:http');
  const host = require(${JSON.stringify(HOST)});
  const sent = [];
  const server = http.createServer((req, res) => {
    sent.push(req.headers);
    res.writeHead(404);
    res.end();
  });
  server.listen(0, '127.0.0.1', () => {
    const port = server.address().port;
    const xc = host.createXComponent({ id: 'openlog-credentials', width: 8, height: 8 });
    const ctx = xc.load();
    ctx._nativeOpenlog();
    ctx._native_setup();
    let errors = 0;
    ctx._setMessageListener((what) => { if (what === 100) errors += 1; });
    ctx._setOption('4', 'engine', 'ffmpeg');
    ctx._setOption('1', 'headers', 'authorization: Bearer S3CRET-AUTH\\r\\nCookie: sid=S3CRET-COOKIE\\r\\n');
    ctx._setOption('1', 'cookies', 'jar=S3CRET-JAR; path=/');
    ctx._setOptionLong('1', 'cookies', 'S3CRET-LONG');
    ctx._setDataSource('http://user:S3CRET-PW@127.0.0.1:' + port + '/a.mp4?next=rtsp://bob:S3CRET-NEST@cam/');
    ctx._prepareAsync();
    const deadline = Date.now() + 20000;
    const timer = setInterval(() => {
      if (errors === 0 && Date.now() < deadline) return;
      clearInterval(timer);
      process.stdout.write(JSON.stringify({ port, errors, sent, lines: host.log.texts() }));
      ctx._release();
      xc.destroy();
      server.close();
    }, 5);
  });
`;

test('credentials never reach a log line, the forwarded FFmpeg lines or the core echo', () => {
  const r = spawnSync(process.execPath, ['-e', credentialsScript], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(r.status, 0, r.stderr);
  const { port, errors, sent, lines } = JSON.parse(r.stdout);
  assert.strictEqual(errors, 1);
  assert.ok(sent.length > 0 && sent[0].cookie === 'sid=S3CRET-COOKIE', 'the core got the options as they are');
  const leaks = [...lines, ...r.stderr.split('\n')].filter((s) => s.includes('S3CRET'));
  assert.deepStrictEqual(leaks, []);
  const shown = `http://user:***@127.0.0.1:${port}/a.mp4?next=rtsp://bob:***@cam/`;
  for (const line of [
    `napi-->setDataSource-->url:${shown}`,
    'napi-->setOption-->category:1,key:headers,value:authorization: Bearer ***\r\nCookie: ***\r\n',
    'napi-->setOption-->category:1,key:cookies,value:***',
    'napi-->setOptionLong-->category:1,key:cookies,value:***',
  ])
    assert.ok(lines.includes(line), line);
  assert.ok(
    lines.some((s) => /^\[FFmpeg\] .*request: GET .*\r\nCookie: \*\*\*\r\n/s.test(s) && s.includes('authorization: Bearer ***')),
    "FFmpeg's request line, masked",
  );
  assert.ok(r.stderr.includes(`daxplayer: tavmp_set_data_source(${shown})\n`), r.stderr);
  assert.ok(r.stderr.includes('daxplayer: tavmp_set_option(1,cookies,***)\n'), r.stderr);
  assert.ok(r.stderr.includes('daxplayer: tavmp_set_option(1,headers,authorization: Bearer ***\r\nCookie: ***\r\n)\n'), r.stderr);
});
