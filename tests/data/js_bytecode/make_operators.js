// Makes operators.txt: the results of the object runtime's binary and
// unary operators over reals, strings, null, undefined and bools, as
// Node.js computes them. Run once: node make_operators.js > operators.txt
// Line form: operator, then the operands and the result, tab-separated;
// values as n:<number> s:<text> b:<true|false> null undefined.
'use strict';
const operands = [0, -0, 1, -1, 2.5, -7, 3, 1e21, NaN, Infinity, -Infinity, 4294967296, 2147483648,
                  '', '0', '7', 'abc', ' 12 ', '1e3', '0x10', 'true', null, undefined, true, false];
function enc(v) {
  if (v === null) return 'null';
  if (v === undefined) return 'undefined';
  if (typeof v === 'boolean') return 'b:' + v;
  if (typeof v === 'string') return 's:' + v;
  if (Object.is(v, -0)) return 'n:-0';
  return 'n:' + String(v);
}
const binary = {
  '+': (a, b) => a + b, '-': (a, b) => a - b, '*': (a, b) => a * b, '/': (a, b) => a / b,
  '%': (a, b) => a % b, '&': (a, b) => a & b, '|': (a, b) => a | b, '^': (a, b) => a ^ b,
  '<<': (a, b) => a << b, '>>': (a, b) => a >> b, '>>>': (a, b) => a >>> b,
  '<': (a, b) => a < b, '>': (a, b) => a > b, '<=': (a, b) => a <= b, '>=': (a, b) => a >= b,
  '==': (a, b) => a == b, '!=': (a, b) => a != b, '===': (a, b) => a === b, '!==': (a, b) => a !== b,
};
const unary = { 'neg': a => -a, 'plus': a => +a, '!': a => !a, '~': a => ~a, 'typeof': a => typeof a };
const lines = [];
for (const op of Object.keys(binary))
  for (const a of operands)
    for (const b of operands) lines.push([op, enc(a), enc(b), enc(binary[op](a, b))].join('\t'));
for (const op of Object.keys(unary))
  for (const a of operands) lines.push([op, enc(a), '-', enc(unary[op](a))].join('\t'));
process.stdout.write(lines.join('\n') + '\n');
