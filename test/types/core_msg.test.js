'use strict';
// The core's message codes are named twice: by the module (ohos/davarozod_core_msg.h),
// which translates them, and by the stand-in core (platform/daxplayer/include/
// daxplayer_msg.h), which posts them. A code that one side renumbers or forgets would
// still compile on both and be dropped as unknown at run time.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { readHeaderEnums } = require('./header_enums');

const REPO = path.resolve(__dirname, '..', '..');
const MODULE = path.join(REPO, 'ohos', 'davarozod_core_msg.h');
const CORE = path.join(REPO, 'platform', 'daxplayer', 'include', 'daxplayer_msg.h');

// [name without its prefix, value] in source order.
function codes(file, enumName, prefix) {
  const members = readHeaderEnums(file, [enumName]).get(enumName);
  assert.ok(members && members.length > 0, `no enum ${enumName} in ${file}`);
  return members.map(([name, value]) => {
    assert.ok(name.startsWith(prefix), `${name} lacks the prefix ${prefix}`);
    return [name.slice(prefix.length), value];
  });
}

test("the module's names of the core's message codes and the stand-in core's agree", () => {
  const module = codes(MODULE, 'davarozod_core_msg', 'DAVAROZOD_CORE_MSG_');
  const core = codes(CORE, 'daxplayer_msg', 'DAXP_MSG_');
  assert.deepEqual(core, module);
  assert.equal(new Set(module.map(([, v]) => v)).size, module.length, 'a code is named twice');
});
