// @ts-check
'use strict';
// The module's metadata report ("key:K,value:V;" entries) as rows, and as a table. In a
// value, '%' is written "%25" and ';' "%3B", so ';' only ever ends an entry.

/**
 * @param {string} report
 * @returns {Array<[string, string]>} the entries in the report's order
 */
function parseMediaMeta(report) {
  /** @type {Array<[string, string]>} */
  const rows = [];
  for (const entry of report.split(';')) {
    const at = entry.indexOf(',value:');
    if (!entry.startsWith('key:') || at < 0) continue;
    rows.push([entry.slice('key:'.length, at), decodeURIComponent(entry.slice(at + ',value:'.length))]);
  }
  return rows;
}

/**
 * @param {Array<[string, string]>} rows
 * @returns {string} one line per entry, keys sorted, values aligned
 */
function formatMetaTable(rows) {
  if (rows.length === 0) return '  (no metadata)';
  const sorted = [...rows].sort((a, b) => a[0].localeCompare(b[0]));
  const width = Math.max(...sorted.map(([k]) => k.length));
  return sorted.map(([k, v]) => `  ${k.padEnd(width)}  ${v}`).join('\n');
}

module.exports = { parseMediaMeta, formatMetaTable };
