'use strict';
// The package's ArkTS sources (library/, every .ets file) through ohos-typescript, the
// platform compiler's TypeScript fork: lint() runs its ArkTS linter and the type checks;
// compile(outDir) writes CommonJS JavaScript for Node. Run as a script:
//   node scripts/ets/ets.js OUTDIR    checks, then compiles into OUTDIR (exit 1 on a problem)
const fs = require('node:fs');
const path = require('node:path');
const ts = require('ohos-typescript');

const REPO = path.resolve(__dirname, '..', '..');
const LIBRARY = path.join(REPO, 'library');
const NATIVE_TYPES = path.join(LIBRARY, 'src', 'main', 'cpp', 'types', 'libdaxplayer_napi', 'index.d.ts');
const GLOBALS = path.join(__dirname, 'device_globals.d.ts');
const HILOG_STAND_IN = path.join(__dirname, 'ohos_hilog.js');
// The linter lints every file of a program whose state was made by another version.
const ARKTS_VERSION = '1.1';

/** Every .ets file of the package, sorted. */
function sources() {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory() && e.name !== 'libs') walk(p);
      else if (e.isFile() && e.name.endsWith('.ets')) out.push(p);
    }
  };
  walk(LIBRARY);
  return out.sort();
}

function options(outDir, rootDir) {
  return {
    strict: true,
    target: ts.ScriptTarget.ES2021,
    module: ts.ModuleKind.CommonJS,
    lib: ['lib.es2021.d.ts'],
    // No @types of the workspace: the package sees what a device script sees.
    types: [],
    // As the device's build sets it: imports of a native module (.so) are checked against
    // its declarations instead of being waved through with a warning.
    needDoArkTsLinter: true,
    baseUrl: LIBRARY,
    // As the device's build resolves the native module's declarations from the package's
    // dependency on them.
    paths: { 'libdaxplayer_napi.so': [NATIVE_TYPES] },
    rootDir,
    outDir,
    incremental: true,
    tsBuildInfoFile: path.join(outDir, '.tsbuildinfo'),
    noEmitOnError: true,
    noUnusedLocals: true,
    noImplicitReturns: true,
  };
}

// Files beyond the package (an app's, a test's) widen the root to the repository.
function program(outDir, extra = []) {
  const opts = options(outDir, extra.length > 0 ? REPO : LIBRARY);
  const host = ts.createIncrementalCompilerHost(opts);
  return ts.createIncrementalProgram({ rootNames: [...sources(), ...extra, GLOBALS], options: opts, host });
}

function format(d) {
  const text = ts.flattenDiagnosticMessageText(d.messageText, '\n');
  if (d.file === undefined || d.start === undefined) return text;
  const { line, character } = d.file.getLineAndCharacterOfPosition(d.start);
  return `${path.relative(REPO, d.file.fileName)}:${line + 1}:${character + 1}: ${text}`;
}

// The type checker's and the ArkTS linter's diagnostics of program p, as "file:line:col:
// text" lines.
function diagnosticsOf(p) {
  const checks = ts.getPreEmitDiagnostics(p.getProgram());
  const arkts = ts.ArkTSLinter_1_1.runArkTSLinter(p, undefined, undefined, ARKTS_VERSION);
  return [...checks, ...arkts].map(format);
}

/** The diagnostics over the package and the `extra` files. */
function lint(outDir, extra = []) {
  return { files: sources(), diagnostics: diagnosticsOf(program(outDir, extra)) };
}

/**
 * Compiles the package and the `extra` files into outDir; returns the diagnostics (none
 * when it wrote the files). The checked program is the one emitted: parsing and checking
 * it again would cost as much as the checks themselves.
 */
function compile(outDir, extra = []) {
  // A build folder cleaned of its outputs keeps the incremental state, which then finds
  // nothing to emit: without the package's entry, start from scratch.
  if (extra.length === 0 && !fs.existsSync(path.join(outDir, 'Index.js'))) fs.rmSync(path.join(outDir, '.tsbuildinfo'), { force: true });
  const p = program(outDir, extra);
  const diagnostics = diagnosticsOf(p);
  if (diagnostics.length > 0) return diagnostics;
  const r = p.emit();
  // So that a script requires the compiled package by its folder, as it names the package.
  const main = JSON.stringify({ name: 'daxplayer', private: true, main: 'Index.js' }, null, 2);
  fs.writeFileSync(path.join(outDir, 'package.json'), `${main}\n`);
  // The device's log module, where the compiled files' require('@ohos.hilog') finds it.
  const hilog = path.join(outDir, 'node_modules', '@ohos.hilog');
  fs.mkdirSync(hilog, { recursive: true });
  fs.writeFileSync(path.join(hilog, 'index.js'), `module.exports = require(${JSON.stringify(HILOG_STAND_IN)});\n`);
  return r.diagnostics.map(format);
}

module.exports = { REPO, LIBRARY, sources, lint, compile };

if (require.main === module) {
  const outDir = process.argv[2];
  if (!outDir) {
    console.error('usage: node scripts/ets/ets.js OUTDIR');
    process.exit(2);
  }
  const problems = compile(path.resolve(outDir));
  for (const line of problems) console.error(line);
  // An incremental emit leaves unchanged files alone; the build's stamp is Index.js.
  const stamp = path.join(path.resolve(outDir), 'Index.js');
  if (problems.length === 0 && fs.existsSync(stamp)) fs.utimesSync(stamp, new Date(), new Date());
  process.exit(problems.length > 0 ? 1 : 0);
}
