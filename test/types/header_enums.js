'use strict';
// Reads the enumerations of a C header: `enum NAME [: type] { NAME = VALUE, ... };`
// with plain decimal values, the form ohos/davarozod_ohos_def.h uses; and the core's own
// error codes, which its header (daxplayer_msg.h) makes as FFmpeg's FFERRTAG makes a tag.

const fs = require('node:fs');

const ENUM_BLOCK = /\benum\s+(\w+)\s*(?::\s*[\w\s]+?)?\{([^}]*)\}/g;
const MEMBER = /^\s*(\w+)\s*=\s*(-?\d+)\s*,?\s*(?:\/\/.*|\/\*.*\*\/)?\s*$/;

/** name -> [[member, value], ...] in source order, of every enum or of those `only` names.
 * Throws on a member line it cannot read. */
function readHeaderEnums(file, only = null) {
  const text = fs.readFileSync(file, 'utf8');
  const out = new Map();
  for (const [, name, body] of text.matchAll(ENUM_BLOCK)) {
    if (only !== null && !only.includes(name)) continue;
    const members = [];
    for (const line of body.split('\n')) {
      if (line.trim() === '') continue;
      const m = MEMBER.exec(line);
      if (!m) throw new Error(`${file}: enum ${name}: cannot read "${line.trim()}"`);
      members.push([m[1], Number(m[2])]);
    }
    out.set(name, members);
  }
  return out;
}

// `NAME = DAXP_ERRTAG(0xDA, 'T', 'L', 'U'),` with its comment lines around it.
const ERROR_TAG = /^\s*(DAXP_ERROR_\w+)\s*=\s*DAXP_ERRTAG\((0x[0-9A-Fa-f]{2}),\s*'(.)',\s*'(.)',\s*'(.)'\),\s*$/;

/** [[name, value], ...] of the core's error codes (enum daxplayer_error), in source order,
 * each value computed as FFERRTAG does: -(a | b << 8 | c << 16 | d << 24). Throws on a
 * member it cannot read. */
function readErrorCodes(file) {
  const text = fs.readFileSync(file, 'utf8');
  const block = /\benum\s+daxplayer_error\s*\{([^}]*)\}/.exec(text);
  if (!block) throw new Error(`${file}: no enum daxplayer_error`);
  const body = block[1].replace(/\/\*[\s\S]*?\*\//g, '');
  const out = [];
  for (const line of body.split('\n')) {
    if (line.trim() === '') continue;
    const m = ERROR_TAG.exec(line);
    if (!m) throw new Error(`${file}: enum daxplayer_error: cannot read "${line.trim()}"`);
    const [a, b, c, d] = [Number(m[2]), m[3].charCodeAt(0), m[4].charCodeAt(0), m[5].charCodeAt(0)];
    out.push([m[1], -((a | (b << 8) | (c << 16) | (d << 24)) >>> 0)]);
  }
  return out;
}

module.exports = { readHeaderEnums, readErrorCodes };
