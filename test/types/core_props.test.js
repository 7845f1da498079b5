'use strict';
// The core's property numbers are declared by its header (daxplayer_props.h) and, since
// ArkTS cannot include C, written once more for the package in CoreProps.ets. A number
// that one side changes or forgets would still compile and read as the core's "missing"
// default at run time, so the two are held equal here, and the rest of the package is
// held to name its properties from CoreProps.ets rather than by number.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..');
const HEADER = path.join(REPO, 'platform', 'daxplayer', 'include', 'daxplayer_props.h');
const ETS = path.join(REPO, 'library', 'src', 'main', 'ets');
const PROPS = path.join(ETS, 'CoreProps.ets');

test("the package's property numbers are the core header's, name for name", () => {
  const header = [...fs.readFileSync(HEADER, 'utf8').matchAll(/^#define DAXP_PROP_(\w+)\s+(\d+)\b/gm)].map((m) => [m[1], m[2]]);
  const text = fs.readFileSync(PROPS, 'utf8');
  const pkg = [...text.matchAll(/^export const PROP_(\w+): string = '(\d+)';$/gm)].map((m) => [m[1], m[2]]);
  assert.ok(header.length > 0, 'the header declares properties');
  assert.deepEqual(pkg, header);
  const declarations = text.split('\n').filter((l) => l.startsWith('export'));
  assert.equal(declarations.length, pkg.length, `a declaration of another shape: ${declarations.join('\n')}`);
});

test('no other package source writes a property number of its own', () => {
  for (const file of fs.readdirSync(ETS, { recursive: true })) {
    const full = path.join(ETS, String(file));
    if (!full.endsWith('.ets') || full === PROPS) continue;
    const literals = [...fs.readFileSync(full, 'utf8').matchAll(/'[12]\d{4}'/g)].map((m) => m[0]);
    assert.deepEqual(literals, [], `${path.relative(REPO, full)} names a property by number`);
  }
});
