'use strict';
// Reads the native module's declarations (library/src/main/cpp/types/libdaxplayer_napi)
// through the TypeScript compiler API so tests compare the declarations, not a hand-kept
// copy of them.

const fs = require('node:fs');
const path = require('node:path');
const ts = require('typescript');

const REPO = path.resolve(__dirname, '..', '..');
const DTS = path.join(REPO, 'library', 'src', 'main', 'cpp', 'types', 'libdaxplayer_napi', 'index.d.ts');
const CONTEXT_INTERFACE = 'DaxPlayerContext';

function parse() {
  const text = fs.readFileSync(DTS, 'utf8');
  return ts.createSourceFile(DTS, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
}

function hasModifier(node, kind) {
  return (ts.getModifiers(node) || []).some((m) => m.kind === kind);
}

// Only literal initialisers are accepted: a computed or implicit value would
// hide the number an application actually compiles in.
function enumMemberValue(member, enumName) {
  const name = member.name.getText();
  let init = member.initializer;
  if (!init) throw new Error(`${enumName}.${name} has no explicit value`);
  let sign = 1;
  if (ts.isPrefixUnaryExpression(init) && init.operator === ts.SyntaxKind.MinusToken) {
    sign = -1;
    init = init.operand;
  }
  if (!ts.isNumericLiteral(init)) throw new Error(`${enumName}.${name} is not a numeric literal`);
  return sign * Number(init.text);
}

/** Enumerations: name -> { isConst, isExported, members: [[name, value], ...] } in source order. */
function readEnums() {
  const out = new Map();
  for (const stmt of parse().statements) {
    if (!ts.isEnumDeclaration(stmt)) continue;
    const name = stmt.name.text;
    out.set(name, {
      isConst: hasModifier(stmt, ts.SyntaxKind.ConstKeyword),
      isExported: hasModifier(stmt, ts.SyntaxKind.ExportKeyword),
      members: stmt.members.map((m) => [m.name.getText(), enumMemberValue(m, name)]),
    });
  }
  return out;
}

/**
 * Methods of the context interface: name -> { params: [{name, type, optional}], returns }.
 * Types are the source texts with blanks collapsed ("string | undefined").
 */
function readContextMethods() {
  const iface = parse().statements.find(
    (s) => ts.isInterfaceDeclaration(s) && s.name.text === CONTEXT_INTERFACE,
  );
  if (!iface) throw new Error(`interface ${CONTEXT_INTERFACE} not found in ${DTS}`);
  const norm = (node) => (node ? node.getText().replace(/\s+/g, ' ') : 'any');
  const out = new Map();
  for (const m of iface.members) {
    if (!ts.isMethodSignature(m)) throw new Error(`${CONTEXT_INTERFACE} member ${m.getText()} is not a method`);
    out.set(m.name.getText(), {
      params: m.parameters.map((p) => ({
        name: p.name.getText(),
        type: norm(p.type),
        optional: Boolean(p.questionToken),
      })),
      returns: norm(m.type),
    });
  }
  return { exported: hasModifier(iface, ts.SyntaxKind.ExportKeyword), methods: out };
}

module.exports = { REPO, DTS, CONTEXT_INTERFACE, readEnums, readContextMethods };
