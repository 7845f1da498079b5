// A node:test reporter for people (scripts/test.sh): nothing for a passing test, every
// failure in full (the test's path, its error with every field and its stack), and for a
// test file that failed on its own (a crash, a sanitizer's report, an exit code) all that
// the file printed. On a terminal, one line counts as it goes. The sums come from the TAP
// reporter beside it, which keeps the whole record.
import { inspect } from 'node:util';

const tty = process.stdout.isTTY === true;

function indent(text, by = '    ') {
  return text.replace(/^/gm, by);
}

export default async function* report(source) {
  let passed = 0;
  let failed = 0;
  const output = new Map(); // file -> what its process printed
  const path = []; // names of the enclosing tests, by nesting
  for await (const event of source) {
    const { type, data } = event;
    if (type === 'test:start') {
      path[data.nesting] = data.name;
      path.length = data.nesting + 1;
    } else if (type === 'test:stdout' || type === 'test:stderr') {
      if (data.file !== undefined) output.set(data.file, (output.get(data.file) ?? '') + data.message);
    } else if (type === 'test:pass') {
      if (!data.skip && !data.todo) passed += 1;
    } else if (type === 'test:fail') {
      failed += 1;
      const error = data.details?.error;
      // A parent that failed only through its subtests adds nothing to theirs.
      if (error?.failureType === 'subtestsFailed') continue;
      const where = [...path.slice(0, data.nesting), data.name].join(' > ');
      let text = `\n${tty ? '\r\x1b[K' : ''}FAIL ${data.file ?? ''}\n  ${where}\n`;
      const shown = error?.failureType === 'testCodeFailure' && error.cause !== undefined ? error.cause : error;
      if (shown !== undefined) text += indent(inspect(shown, { depth: 8, breakLength: 100 })) + '\n';
      // The file's own failure: its process ended badly outside any test.
      const own = data.nesting === 0 && error?.failureType === 'testCodeFailure' && error.cause === 'test failed';
      if (own) {
        text += `  the file's process ended with exit code ${error.exitCode ?? 'none'}, signal ${error.signal ?? 'none'}\n`;
        if (output.has(data.file)) text += `  what the file printed:\n${indent(output.get(data.file))}\n`;
      }
      yield text;
    } else {
      continue;
    }
    if (tty) yield `\r\x1b[K  ${passed} passed, ${failed} failed`;
  }
  if (tty) yield '\r\x1b[K';
}
