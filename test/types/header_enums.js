'use strict';
// Reads the enumerations of a C header: `enum NAME [: type] { NAME = VALUE, ... };`
// with plain decimal values, the form ohos/davarozod_ohos_def.h uses.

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

module.exports = { readHeaderEnums };
