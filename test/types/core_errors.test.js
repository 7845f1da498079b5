'use strict';
// The core's own error codes (the causes FFmpeg has no code for) are declared by its
// header (daxplayer_msg.h) and, since ArkTS cannot include C, written once more for the
// package in CoreErrors.ets, which names the cause in an app's error. A code that one side
// changes or forgets would still compile, and the app's message would read "Error number
// ... occurred" under the platform code of a core failure, so the two are held equal here;
// and none may be one of FFmpeg's, which the package would read as FFmpeg's.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { readErrorCodes } = require('./header_enums');

const REPO = path.resolve(__dirname, '..', '..');
const HEADER = path.join(REPO, 'platform', 'daxplayer', 'include', 'daxplayer_msg.h');
const ETS = path.join(REPO, 'library', 'src', 'main', 'ets');

// [code, name] of each `{ code: N, name: 'NAME', text: '...' },` line of a package table.
function table(file) {
  const text = fs.readFileSync(path.join(ETS, file), 'utf8');
  const entries = [...text.matchAll(/^ {2}\{ code: (-?\d+), name: '(\w+)', text: '(?:[^'\\]|\\.)+' \},$/gm)];
  assert.equal(entries.length, text.split('\n').filter((l) => l.startsWith('  { code:')).length, `${file}: an entry of another shape`);
  return entries.map((m) => [m[2], Number(m[1])]);
}

test("the package's table of the core's error codes is the header's, name for name", () => {
  const header = readErrorCodes(HEADER);
  assert.ok(header.length > 0, 'the header declares error codes');
  assert.deepEqual(table('CoreErrors.ets'), header);
});

test("the core's error codes are negative and none is FFmpeg's or another's", () => {
  const ffmpeg = new Map(table('FfmpegErrors.ets').map(([name, code]) => [code, name]));
  assert.ok(ffmpeg.size > 0, "FFmpeg's table read");
  const codes = readErrorCodes(HEADER);
  assert.equal(new Set(codes.map(([, code]) => code)).size, codes.length, 'a code named twice');
  for (const [name, code] of codes) {
    assert.ok(Number.isInteger(code) && code < 0 && code >= -(2 ** 31), `${name}: ${code} is no negative int32`);
    assert.equal(ffmpeg.get(code), undefined, `${name} is FFmpeg's ${ffmpeg.get(code)}`);
  }
});
