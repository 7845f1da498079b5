'use strict';
// The numbers a script sees, for the tests and benches that drive the module's raw
// methods, read from where they are declared so that none is written twice: the event
// codes (MEDIA_* for `what`, MEDIA_INFO_* for a MEDIA_INFO's `arg1`) from the package's
// native declarations, the stand-in core's properties (PROP_*, as the strings the
// methods take) and seek modes (SEEK_*) from its header, and the core's own error codes
// (DAXP_ERROR_*, an error's arg2 beside FFmpeg's codes) from its message header. Read once, at the first require;
// no state after. A name that is not declared throws, rather than reading as undefined.
const fs = require('node:fs');
const path = require('node:path');
const { readHeaderEnums, readErrorCodes } = require('../types/header_enums');

const REPO = path.resolve(__dirname, '..', '..');
const DECLARATIONS = path.join(REPO, 'library', 'src', 'main', 'cpp', 'types', 'libdaxplayer_napi', 'index.d.ts');
const PROPS = path.join(REPO, 'platform', 'daxplayer', 'include', 'daxplayer_props.h');
const MSG = path.join(REPO, 'platform', 'daxplayer', 'include', 'daxplayer_msg.h');

const codes = {};
for (const members of readHeaderEnums(DECLARATIONS, ['media_event_type', 'media_info_type']).values())
  for (const [name, value] of members) codes[name] = value;
for (const [, kind, name, value] of fs.readFileSync(PROPS, 'utf8').matchAll(/^#define DAXP_(PROP|SEEK)_(\w+)\s+(\d+)/gm))
  codes[`${kind}_${name}`] = kind === 'PROP' ? value : Number(value);
for (const [name, value] of readErrorCodes(MSG)) codes[name] = value;
Object.freeze(codes);

module.exports = new Proxy(codes, {
  get(target, name) {
    if (typeof name === 'string' && !(name in target)) throw new Error(`no code named ${name}`);
    return target[name];
  },
});
