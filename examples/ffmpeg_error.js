// @ts-check
'use strict';
// A readable text for an FFmpeg error code: a negative errno, or a four-letter tag.
const util = require('node:util');

/** @type {Readonly<Record<string, string>>} */
const TAGS = Object.freeze({
  INDA: 'invalid data found when processing input',
  PRO: 'protocol not found',
  STR: 'stream not found',
  DEC: 'decoder not found',
  DEM: 'demuxer not found',
  'EOF ': 'end of file',
  EXIT: 'immediate exit requested',
});

/** @param {number} code */
function ffmpegErrorText(code) {
  if (code >= 0) return `code ${code}`;
  const sys = util.getSystemErrorMap().get(code);
  if (sys !== undefined) return `${sys[1]} (${sys[0]})`;
  const n = -code >>> 0;
  const tag = String.fromCharCode(n & 0xff, (n >>> 8) & 0xff, (n >>> 16) & 0xff, (n >>> 24) & 0xff);
  // The "not found" tags begin with the byte 0xF8.
  return TAGS[tag.replace(/^\xf8/, '')] ?? `FFmpeg error ${code}`;
}

module.exports = { ffmpegErrorText };
