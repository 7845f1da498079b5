'use strict';
// Folds the native benchmarks' JSON (Google Benchmark, medians of the repetitions) and
// the engine harness's JSON into one table. Every row pairs a module path with its
// baseline from the same run; the ratio is the module's cost in units of the baseline's
// (per-event time for throughput), so 1.00 means as fast as the baseline. Absolute
// figures are printed beside it for information only.
//
// Usage: node bench/report.js NATIVE_JSON ENGINE_JSON [AV_JSON...]
// Each AV_JSON (bench/av.js, bench/net.js) holds figures with no baseline (a sync offset,
// times and counts of single runs); together they get a table of their own.
const fs = require('node:fs');

const [nativeFile, engineFile, ...avFiles] = process.argv.slice(2);
if (!nativeFile || !engineFile) {
  process.stderr.write('usage: node bench/report.js NATIVE_JSON ENGINE_JSON\n');
  process.exit(2);
}

const FIGURE_TITLES = {
  events: 'Event path, events/s from K producers',
  latency: 'Event latency at a steady rate',
  method: 'Script method call',
  meta: 'Metadata report',
  ffmpeg_log: 'FFmpeg log callback vs av_log_format_line2',
  hashmap: 'Hash map, metadata workload vs std::unordered_map',
};
const FIGURE_ORDER = Object.keys(FIGURE_TITLES);

// rows: { figure, case, mode, metric, module, baseline, lowerIsBetter, unit, heap? }
const rows = [];

// Each figure's goal, for the log-dropping runs (the capturing runs are shown beside them
// for information): the highest cost ratio met, and for the FFmpeg log callback also no
// heap call for ordinary lines. A row without a goal here shows none.
const GOALS = [
  { figure: 'method', metric: 'vs floor', max: 1.1 },
  { figure: 'meta', metric: 'vs floor', max: 1.1 },
  { figure: 'ffmpeg_log', case: /^(?!long_|secret_)/, max: 1.0, heapFree: true },
  { figure: 'ffmpeg_log', case: /^long_/, max: 1.0 },
  { figure: 'latency', metric: 'p99', max: 1.2, absNs: 200e3 },
  // Against the bare add-on with a core-style hop (rows whose case names the hop).
  { figure: 'events', case: /hop/, max: 1.2 },
];

function goalOf(r) {
  if (r.mode !== 'drop') return null;
  return (
    GOALS.find(
      (g) =>
        g.figure === r.figure &&
        (g.metric === undefined || g.metric === r.metric) &&
        (g.case === undefined || g.case.test(r.case)),
    ) || null
  );
}

// "<= 1.10x met", "<= 1.00x, 0 heap: not met", or '' without a goal.
function goalText(r, ratio) {
  const g = goalOf(r);
  if (g === null) return '';
  let met = ratio <= g.max;
  let text = `<= ${g.max.toFixed(2)}x`;
  if (g.absNs !== undefined) {
    text += `, < ${nsText(g.absNs)}`;
    met = met && r.module < g.absNs;
  }
  if (g.heapFree) {
    text += ', 0 heap';
    met = met && r.moduleHeapCalls === 0;
  }
  return `${text}: ${met ? 'met' : 'not met'}`;
}

function nsText(ns) {
  if (ns >= 1e6) return `${(ns / 1e6).toFixed(2)} ms`;
  if (ns >= 1e3) return `${(ns / 1e3).toFixed(2)} us`;
  return `${ns.toFixed(0)} ns`;
}
const rateText = (r) => (r >= 1e6 ? `${(r / 1e6).toFixed(2)}M/s` : `${(r / 1e3).toFixed(1)}k/s`);

function readNative(file) {
  // Aggregates of a constant counter come out as NaN, which JSON has no word for.
  const text = fs.readFileSync(file, 'utf8').replace(/:\s*-?(NaN|nan|inf|Infinity)\b/g, ': null');
  const doc = JSON.parse(text);
  const toNs = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };
  const byName = new Map();
  for (const b of doc.benchmarks) {
    // Medians when repeated; a single run otherwise.
    if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
    const name = b.run_name || b.name;
    if (b.run_type !== 'aggregate' && byName.has(name)) continue;
    byName.set(name, b);
  }
  const pairs = new Map();
  for (const [name, b] of byName) {
    const [figure, what, side, mode] = name.split('/');
    const key = `${figure}/${what}/${mode}`;
    if (!pairs.has(key)) pairs.set(key, { figure, case: what, mode });
    pairs.get(key)[side] = {
      ns: b.cpu_time * (toNs[b.time_unit] || 1),
      heapCalls: b.allocs_per_op + b.reallocs_per_op,
      heap: `${fmtCount(b.allocs_per_op + b.reallocs_per_op)}/${fmtCount(b.frees_per_op)}`,
    };
  }
  for (const p of pairs.values()) {
    if (!p.module || !p.baseline) continue;
    rows.push({
      figure: p.figure,
      case: p.case,
      mode: p.mode,
      metric: 'time/op',
      module: p.module.ns,
      baseline: p.baseline.ns,
      lowerIsBetter: true,
      text: nsText,
      heap: `${p.module.heap} vs ${p.baseline.heap}`,
      moduleHeapCalls: p.module.heapCalls,
    });
  }
}

function fmtCount(x) {
  if (x === undefined || Number.isNaN(x)) return '?';
  return Number.isInteger(x) ? String(x) : x.toFixed(2);
}

function readEngine(file) {
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  const pairs = new Map();
  for (const r of doc.results) {
    const key = `${r.figure}/${r.case}/${r.mode}`;
    if (!pairs.has(key)) pairs.set(key, { figure: r.figure, case: r.case, mode: r.mode });
    pairs.get(key)[r.side] = r;
  }
  for (const p of pairs.values()) {
    const { module: m, baseline: b } = p;
    if (!m || !b) continue;
    const base = { figure: p.figure, case: p.case, mode: p.mode };
    if (p.figure === 'events') {
      rows.push({ ...base, metric: 'rate', module: m.events_per_s, baseline: b.events_per_s, lowerIsBetter: false, text: rateText });
    } else if (p.figure === 'latency') {
      rows.push({ ...base, metric: 'p50', module: m.p50_ns, baseline: b.p50_ns, lowerIsBetter: true, text: nsText });
      rows.push({ ...base, metric: 'p99', module: m.p99_ns, baseline: b.p99_ns, lowerIsBetter: true, text: nsText });
    } else if (p.floor) {
      // Beside the bare method, the floor: what the module's contract makes it do.
      rows.push({ ...base, metric: 'vs bare', module: m.ns_per_call, baseline: b.ns_per_call, lowerIsBetter: true, text: nsText });
      rows.push({ ...base, metric: 'vs floor', module: m.ns_per_call, baseline: p.floor.ns_per_call, lowerIsBetter: true, text: nsText });
      if (p.floor_core) {
        // The floor plus the core calls the proxy makes: what is left is the module's own.
        rows.push({ ...base, metric: 'vs floor+core', module: m.ns_per_call, baseline: p.floor_core.ns_per_call, lowerIsBetter: true, text: nsText });
      }
    } else {
      rows.push({ ...base, metric: 'time/call', module: m.ns_per_call, baseline: b.ns_per_call, lowerIsBetter: true, text: nsText });
    }
  }
}

readNative(nativeFile);
readEngine(engineFile);

rows.sort(
  (a, b) =>
    FIGURE_ORDER.indexOf(a.figure) - FIGURE_ORDER.indexOf(b.figure) ||
    a.case.localeCompare(b.case, 'en', { numeric: true }) ||
    a.mode.localeCompare(b.mode),
);

const header = ['Figure', 'Case', 'Log', 'Metric', 'Cost ratio', 'Goal', 'Module', 'Baseline', 'Heap calls/op alloc/free'];
const NUMERIC = new Set([4, 6, 7]);
const table = rows.map((r) => {
  const ratio = r.lowerIsBetter ? r.module / r.baseline : r.baseline / r.module;
  return [r.figure, r.case, r.mode, r.metric, `${ratio.toFixed(2)}x`, goalText(r, ratio), r.text(r.module), r.text(r.baseline), r.heap || ''];
});
const widths = header.map((h, i) => Math.max(h.length, ...table.map((cells) => cells[i].length)));
const line = (cells) => '| ' + cells.map((c, i) => (NUMERIC.has(i) ? c.padStart(widths[i]) : c.padEnd(widths[i]))).join(' | ') + ' |';
const rule = '|' + widths.map((w, i) => (NUMERIC.has(i) ? '-'.repeat(w + 1) + ':' : '-'.repeat(w + 2))).join('|') + '|';
const out = [line(header), rule, ...table.map(line), ''];
for (const f of FIGURE_ORDER) if (rows.some((r) => r.figure === f)) out.push(`${f}: ${FIGURE_TITLES[f]}`);
process.stdout.write(
  out.join('\n') +
    '\n\nCost ratio: the module path\'s cost in units of its baseline measured in the same run ' +
    '(time per operation; for throughput, time per event). 1.00x = as fast as the baseline.\n' +
    'Module and Baseline columns are absolute figures of this run on this machine, for information only.\n' +
    'Goal: the highest ratio the log-dropping run should show (capturing runs are for information), met or not.\n',
);

if (avFiles.length > 0) {
  const av = avFiles.flatMap((f) => JSON.parse(fs.readFileSync(f, 'utf8')).results);
  const cells = av.map((r) => [r.figure, r.case, r.metric, `${Number.isInteger(r.value) ? r.value : r.value.toFixed(2)}${r.unit ? ` ${r.unit}` : ''}`]);
  const head = ['Figure', 'Case', 'Metric', 'Value'];
  const w = head.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
  const row = (c) => '| ' + c.map((x, i) => (i === 3 ? x.padStart(w[i]) : x.padEnd(w[i]))).join(' | ') + ' |';
  const sep = '|' + w.map((n, i) => (i === 3 ? '-'.repeat(n + 1) + ':' : '-'.repeat(n + 2))).join('|') + '|';
  process.stdout.write(
    ['', row(head), sep, ...cells.map(row), ''].join('\n') +
      '\nav_sync: when a flash reached the window less when its beep\'s first sample reached the audio output ' +
      '(0 is perfect, one frame is 40 ms). audio_out: periods the output took over a period late, and its dry spells.\n' +
      'net_*: playing over the tests\' HTTP server (bench/net.js); times from the server\'s stall or cut to what the player did.\n',
  );
}
