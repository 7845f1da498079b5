'use strict';
// The reporter test.sh prints with: nothing of passing cases, every failure in full with
// its path, and all that a file printed when its process ended badly outside any test.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const REPO = path.resolve(__dirname, '..', '..');
const REPORTER = path.join(REPO, 'scripts', 'test_reporter.mjs');

function report(fixture) {
  const r = spawnSync(
    process.execPath,
    ['--test', `--test-reporter=${REPORTER}`, '--test-reporter-destination=stdout', path.join(__dirname, 'fixtures', fixture)],
    // A run of its own, not a child of this one's runner.
    { encoding: 'utf8', timeout: 60000, env: { ...process.env, NODE_TEST_CONTEXT: undefined } },
  );
  assert.strictEqual(r.status, 1, `the run fails: ${r.stderr}`);
  return r.stdout;
}

const cases = [
  {
    fixture: 'mixed.js',
    shows: [
      /FAIL .*mixed\.js\n  a failing case\n/,
      /width: 320/,
      /width: 640/,
      /a group > its failing member/,
      /RangeError\b.*: out of range: x{300}/,
      /at TestContext/,
    ],
    hides: [/a passing case/, /its passing member/, /chatter/, /^FAIL[^\n]*\n  a group\n/m],
  },
  {
    fixture: 'crashing.js',
    shows: [/signal SIGSEGV/, /the last words before the signal/],
    hides: [/passes before the crash/],
  },
];

for (const { fixture, shows, hides } of cases) {
  test(`the report of ${fixture}`, () => {
    const out = report(fixture);
    for (const re of shows) assert.match(out, re);
    for (const re of hides) assert.doesNotMatch(out, re);
  });
}
