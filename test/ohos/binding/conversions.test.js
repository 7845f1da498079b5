'use strict';
// The value conversions, through a probe add-on built from the same source as the module.
const test = require('node:test');
const assert = require('node:assert');
const { buildPath, hostLog } = require('./fixture');

const probe = require(buildPath('lib', 'napi_utils_probe.node'));
const log = hostLog();

const TOO_LONG = 'JsValueToString string too long malloc failed';

test('JsValueToString', async (t) => {
  const cases = [
    { name: 'short string whole', value: 'abc', len: 2048, want: 'abc' },
    { name: '2047 bytes arrive whole', value: 'a'.repeat(2047), len: 2048, want: 'a'.repeat(2047) },
    { name: '2048 bytes lose the last', value: 'b'.repeat(2047) + 'c', len: 2048, want: 'b'.repeat(2047) },
    { name: '3000 bytes give 2047', value: 'x'.repeat(3000), len: 2048, want: 'x'.repeat(2047) },
    { name: 'small buffer cuts', value: 'abcdef', len: 4, want: 'abc' },
    { name: 'buffer of one gives empty', value: 'abc', len: 1, want: '' },
    { name: 'utf-8 counted in bytes', value: 'é'.repeat(3), len: 5, want: 'éé' },
    { name: 'NUL cuts the text', value: 'ab\0cd', len: 2048, want: 'ab' },
    { name: 'number reads empty', value: 42, len: 2048, want: '' },
    { name: 'boolean reads empty', value: true, len: 2048, want: '' },
    { name: 'null reads empty', value: null, len: 2048, want: '' },
    { name: 'undefined reads empty', value: undefined, len: 2048, want: '' },
    { name: 'object reads empty', value: { toString: () => 'no' }, len: 2048, want: '' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      log.clear();
      assert.strictEqual(probe.jsValueToString(c.value, c.len, 'previous'), c.want);
      assert.ok(!log.texts().includes(TOO_LONG));
    });
  }
  for (const len of [0, -1, 2049, 1 << 30]) {
    await t.test(`buffer length ${len} refused, target kept`, () => {
      log.clear();
      assert.strictEqual(probe.jsValueToString('new text', len, 'previous'), 'previous');
      assert.deepStrictEqual(log.texts(), [TOO_LONG]);
    });
  }
});

test('text conversions', async (t) => {
  const cases = [
    // [conversion, text, expected]
    ['stringToInt', '1500', 1500],
    ['stringToInt', ' -17xyz', -17],
    ['stringToInt', '  +25 apples', 25],
    ['stringToInt', '-0', 0],
    ['stringToInt', '0x10', 0],
    ['stringToInt', '', 0],
    ['stringToInt', 'abc', 0],
    ['stringToInt', '3.9', 3],
    ['stringToInt', '\t\n7', 7],
    ['stringToInt', '2147483647', 2147483647],
    ['stringToInt', '-2147483648', -2147483648],
    // Digits beyond the range saturate, so -2^33 cannot pass through the 32-bit reading.
    ['stringToInt', '-8589934592', -2147483648],
    ['stringToInt', '99999999999', 2147483647],
    ['stringToLong', '8589934592', 8589934592n],
    ['stringToLong', '-8589934592', -8589934592n],
    ['stringToLong', '9223372036854775807', 9223372036854775807n],
    ['stringToLong', '99999999999999999999', 9223372036854775807n],
    ['stringToLong', '-99999999999999999999', -9223372036854775808n],
    ['stringToLong', ' 12ms', 12n],
    ['stringToLong', 'x1', 0n],
    ['stringToFloat', '0.25', 0.25],
    ['stringToFloat', '2.5dB', 2.5],
    ['stringToFloat', 'abc', 0],
    ['stringToFloat', '', 0],
    ['stringToFloat', '1e40', Infinity],
    ['stringToFloat', '-1e40', -Infinity],
    ['stringToFloat', ' -1.5e2', -150],
    ['stringToFloat', '0x1p-2', 0.25],
    ['stringToFloat', 'inf', Infinity],
    ['stringToFloat', '0.1', Math.fround(0.1)],
    ['stringToFloat', '1e-50', 0],
    ['stringToBool', 'true', true],
    ['stringToBool', 'True', false],
    ['stringToBool', 'TRUE', false],
    ['stringToBool', 'true ', false],
    ['stringToBool', ' true', false],
    ['stringToBool', '1', false],
    ['stringToBool', 'false', false],
    ['stringToBool', '', false],
  ];
  for (const [fn, text, want] of cases) {
    await t.test(`${fn}(${JSON.stringify(text)})`, () => {
      assert.strictEqual(probe[fn](text), want);
    });
  }
  await t.test('stringToFloat NaN form', () => {
    assert.ok(Number.isNaN(probe.stringToFloat('nan')));
  });
});

test('results made for the script', async (t) => {
  await t.test('SetNapiCallBool gives booleans, not numbers', () => {
    assert.strictEqual(probe.setNapiCallBool(true), true);
    assert.strictEqual(probe.setNapiCallBool(false), false);
  });
  await t.test('SetNapiCallInt32 gives numbers', () => {
    assert.strictEqual(probe.setNapiCallInt32(-12), -12);
    assert.strictEqual(probe.setNapiCallInt32(2147483647), 2147483647);
  });
});
