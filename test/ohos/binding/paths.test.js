'use strict';
// The log lines a call writes, in order; calls on objects without an XComponent; the
// url's password kept out of the log.
const test = require('node:test');
const assert = require('node:assert');
const { host, resetCore, logTexts, attach, attachWithPlayer, playerCalls, closeAll } = require('./fixture');

test.after(closeAll);

function idLines(id) {
  return [
    'napi-->DAVArozodNapi::getInstance_()->getXComponentId',
    `napi-->DAVArozodNapi::getInstance_()->getXComponentId id:${id}`,
    'napi-->DAVArozodNapi::getInstance',
    'napi-->DAVArozodNapi::getInstance return',
  ];
}

const FOUND = ['napi-->DAVArozodNapi::getInstance', 'napi-->DAVArozodNapi::getInstance return'];

test('log lines of a call, in order', async (t) => {
  const { ctx, id, player } = attachWithPlayer();
  const paths = [
    {
      call: () => ctx._setDataSource('http://h/v.mp4'),
      want: [
        'napi-->setDataSource',
        'napi-->setDataSource-->url:http://h/v.mp4',
        ...idLines(id),
        'napi_proxy-->get_media_player',
        `napi-->setDataSource end id->${id}`,
      ],
    },
    {
      call: () => ctx._setOption('007', 'user-agent', 'dax'),
      want: ['napi-->setOption', 'napi-->setOption-->category:7,key:user-agent,value:dax', ...idLines(id), 'napi_proxy-->get_media_player'],
    },
    {
      call: () => ctx._setOptionLong('x', 'k', '12'),
      want: ['napi-->setOptionLong', 'napi-->setOptionLong-->category:0,key:k,value:12', ...idLines(id), 'napi_proxy-->get_media_player'],
    },
    {
      call: () => ctx._seekTo(' 1500ms'),
      want: ['napi-->seekTo', 'napi-->seekTo-->msec:1500', ...idLines(id), 'napi_proxy-->get_media_player'],
    },
    {
      call: () => ctx._setVolume('0.50', '1'),
      want: ['napi-->setVolume', 'napi-->setVolume-->leftVolume:0.50,rightVolume:1', ...idLines(id), 'napi_proxy-->get_media_player'],
    },
    {
      prime: () => host().core.setCodecInfo(player, 'hevc', null),
      call: () => ctx._getVideoCodecInfo(),
      want: ['napi-->getVideoCodecInfo', ...idLines(id), 'napi_proxy-->get_media_player', 'napi-->getVideoCodecInfo result:hevc'],
    },
    {
      prime: () => host().core.setCodecInfo(player, null, null),
      call: () => ctx._getVideoCodecInfo(),
      want: ['napi-->getVideoCodecInfo', ...idLines(id), 'napi_proxy-->get_media_player', 'napi-->getVideoCodecInfo result:'],
    },
    {
      call: () => ctx._native_setup(),
      want: [
        'napi-->native_setup',
        'napi-->DAVArozodNapi::getInstance_()->getXComponentId',
        `napi-->DAVArozodNapi::getInstance_()->getXComponentId id:${id}`,
        `napi-->native_setup id->${id}`,
        ...FOUND,
        'napi-->DAVArozodNapi::getXComponent',
        ...FOUND,
        'napi-->DAVArozodNapi::getNativeWindow',
        ...FOUND,
        'napi_proxy-->TavMediaPlayer_native_setup',
        'napi_proxy-->set_media_player',
      ],
    },
  ];
  for (const p of paths) {
    await t.test(p.want[0] + (p.prime ? ' (primed)' : ''), () => {
      if (p.prime) p.prime();
      host().log.clear();
      p.call();
      assert.deepStrictEqual(logTexts(), p.want);
    });
  }
});

test('a call on an object without an XComponent uses the empty id', async (t) => {
  const { ctx } = attach();
  const bare = {};
  await t.test('first call creates the empty id binding', () => {
    host().log.clear();
    assert.doesNotThrow(() => ctx._start.call(bare));
    assert.deepStrictEqual(logTexts(), [
      'napi-->start',
      'napi-->DAVArozodNapi::getInstance_()->getXComponentId',
      'napi-->DAVArozodNapi::getInstance',
      'napi-->DAVArozodNapi::getInstance create object',
      'DAVArozodNapi::DAVArozodNapi',
      'DAVArozodNapi::getNXComponentCallback',
      'napi_proxy-->get_media_player',
    ]);
  });
  await t.test('later calls find it, whatever the receiver', () => {
    const receivers = [bare, { __NATIVE_XCOMPONENT_OBJ__: {} }, { __NATIVE_XCOMPONENT_OBJ__: 5 }, undefined, null, 7];
    for (const receiver of receivers) {
      host().log.clear();
      assert.doesNotThrow(() => ctx._getDuration.call(receiver));
      assert.deepStrictEqual(logTexts(), [
        'napi-->getDuration',
        'napi-->DAVArozodNapi::getInstance_()->getXComponentId',
        ...FOUND,
        'napi_proxy-->get_media_player',
      ]);
    }
  });
  await t.test('its player is set up on no window', () => {
    const before = new Set(host().core.players());
    resetCore();
    assert.doesNotThrow(() => ctx._native_setup.call(bare));
    const player = host().core.players().find((p) => !before.has(p));
    const calls = playerCalls(player);
    assert.deepStrictEqual(calls.find(([n]) => n === 'tavmp_ohos_set_surface'), ['tavmp_ohos_set_surface', 'null']);
    host().core.setDuration(player, 4321);
    assert.strictEqual(ctx._getDuration.call(bare), 4321);
  });
});

test('_setOption and _setOptionLong mask credentials in the log only', async (t) => {
  const { ctx, player } = attachWithPlayer();
  const options = [
    ['headers', 'authorization: Bearer t0ken\r\nX-Trace: 7\r\n', 'authorization: Bearer ***\r\nX-Trace: 7\r\n'],
    ['headers', 'X-A: 1\r\nCookie: sid=abc; theme=dark\r\n', 'X-A: 1\r\nCookie: ***\r\n'],
    ['headers', 'Proxy-Authorization: Basic dXM6cHc=', 'Proxy-Authorization: Basic ***'],
    ['cookies', 'sid=abc; path=/; domain=example.com', '***'],
    ['http_proxy', 'http://proxy-user:pr0xy@10.0.0.1:3128', 'http://proxy-user:***@10.0.0.1:3128'],
    ['user_agent', 'Lavf cookie: none', 'Lavf cookie: none'],
    ['timeout', '5000000', '5000000'],
  ];
  for (const method of ['_setOption', '_setOptionLong']) {
    for (const [key, value, logged] of options) {
      await t.test(`${method} ${key}: ${JSON.stringify(value)}`, () => {
        host().log.clear();
        resetCore();
        ctx[method]('1', key, value);
        const line = logTexts().find((s) => s.startsWith(`napi-->${method.slice(1)}-->`));
        assert.strictEqual(line, `napi-->${method.slice(1)}-->category:1,key:${key},value:${logged}`);
        if (method === '_setOption') assert.deepStrictEqual(playerCalls(player), [['tavmp_set_option', `1,${key},${value}`]]);
      });
    }
  }
});

test('_setDataSource masks a url password in the log only', async (t) => {
  const { ctx, player } = attachWithPlayer();
  const urls = [
    ['rtmp://user:s3cret@live.example:1935/app/stream', 'rtmp://user:***@live.example:1935/app/stream'],
    ['http://u:p@h', 'http://u:***@h'],
    ['https://a:b@c@host/x?y=1', 'https://a:***@host/x?y=1'],
    ['http://:pw@host/', 'http://:***@host/'],
    ['http://user@host/v.mp4', 'http://user@host/v.mp4'],
    ['http://host/v.mp4?auth=a:b@c', 'http://host/v.mp4?auth=a:b@c'],
    ['http://host/v.mp4?next=rtsp://bob:PW@cam/', 'http://host/v.mp4?next=rtsp://bob:***@cam/'],
    ['http://u:p@h/?next=rtsp://bob:PW@cam', 'http://u:***@h/?next=rtsp://bob:***@cam'],
    ['http://host:8080/v.mp4', 'http://host:8080/v.mp4'],
    ['file:///data/a:b@c.mp4', 'file:///data/a:b@c.mp4'],
    ['/sdcard/a:b@c.mp4', '/sdcard/a:b@c.mp4'],
    ['', ''],
  ];
  for (const [url, logged] of urls) {
    await t.test(url || '(empty)', () => {
      host().log.clear();
      resetCore();
      ctx._setDataSource(url);
      const line = logTexts().find((s) => s.startsWith('napi-->setDataSource-->url:'));
      assert.strictEqual(line, `napi-->setDataSource-->url:${logged}`);
      assert.deepStrictEqual(playerCalls(player), [['tavmp_set_data_source', url]]);
    });
  }
});
