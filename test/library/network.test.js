'use strict';
// The player over a real HTTP server on 127.0.0.1 (test/support/media_server.js): a server
// slower than the clip gives bufferingUpdate start, the percentage with the cached
// duration after it, and end, and the clip completes; a server that stops sending ends in
// the time-out error, and a cut that cannot be resumed in the I/O error.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { SAMPLE, pkg, openPlayer, closeAll, reach } = require('./fixture');
const server = require('../support/media_server');

const { BufferingInfoType, DaxErrorCode } = pkg;

test.afterEach(closeAll);

const CASES = [
  { name: 'a slow server buffers, then completes', query: { rate: 5000 }, options: {}, end: 'completed', buffers: true },
  {
    name: 'a server that stops sending times out',
    query: { rate: 8000, stall: 20000 },
    options: { read_timeout: 1000, reconnect: 1, buffer_high_ms: 300 },
    end: 'error',
    code: DaxErrorCode.AVERR_TIMEOUT,
    buffers: true,
  },
  {
    name: 'a cut that cannot be resumed is an I/O error',
    query: { rate: 8000, cut: 20000, refuse: 1 },
    options: { reconnect: 1 },
    end: 'error',
    code: DaxErrorCode.AVERR_IO,
  },
];

for (const c of CASES) {
  test(c.name, async (t) => {
    const srv = await server.start(path.dirname(SAMPLE));
    t.after(() => srv.stop());
    const { ctx, target, player, events } = openPlayer();
    // The core options go to the fresh core player that prepare sets up.
    target._setDataSource = (url) => {
      for (const [name, value] of Object.entries(c.options)) ctx._setOption('4', name, String(value));
      return ctx._setDataSource(url);
    };
    player.url = srv.url(path.basename(SAMPLE), c.query);
    await player.prepare();
    await player.play();
    await reach(player, c.end, 60000);
    if (c.code !== undefined) assert.ok(events.includes(`error ${c.code}`), events.join('\n'));
    if (!c.buffers) return;
    const buffering = events.filter((e) => e.startsWith('bufferingUpdate '));
    assert.equal(buffering[0], `bufferingUpdate ${BufferingInfoType.BUFFERING_START} 0`, events.join('\n'));
    if (c.end === 'completed') assert.equal(buffering.at(-1), `bufferingUpdate ${BufferingInfoType.BUFFERING_END} 0`);
    // Each percentage comes with the cached duration right after it.
    buffering.forEach((e, i) => {
      const [, type, value] = e.split(' ').map(Number);
      if (type === BufferingInfoType.BUFFERING_PERCENT) {
        assert.ok(value >= 0 && value <= 100, e);
        assert.match(buffering[i + 1], new RegExp(`^bufferingUpdate ${BufferingInfoType.CACHED_DURATION} \\d+$`));
      }
    });
    assert.ok(buffering.some((e) => e.startsWith(`bufferingUpdate ${BufferingInfoType.CACHED_DURATION} `)));
  });
}
