// Writes number_text.txt: String(x) of edge values and of random doubles, and
// radix texts (toString(r)) of integers and of dyadic fractions, as Node.js
// gives them. Run once by hand: node make_number_text.js > number_text.txt
//
// Number rows:  N <bits as 16 hex digits> <text> <rule>
//   rule "-" when the runtime writes Node's text; "plain21" when the decimal
//   exponent k lies from 22 to n + 20 (n significant digits): the runtime
//   keeps those numbers in plain form (digits, then k - n zeros) where Node
//   writes an exponent, and the text given is that plain form.
// Radix rows:   R <radix> <value as 16 hex digits> <text>
'use strict';

const buf = new DataView(new ArrayBuffer(8));
function bitsOf(x) { buf.setFloat64(0, x); return buf.getBigUint64(0).toString(16).padStart(16, '0'); }
function fromBits(b) { buf.setBigUint64(0, b); return buf.getFloat64(0); }

// A fixed xorshift so the table is the same on every run.
let s = 0x9E3779B97F4A7C15n;
function next64() {
    s ^= (s << 13n) & 0xFFFFFFFFFFFFFFFFn;
    s ^= s >> 7n;
    s ^= (s << 17n) & 0xFFFFFFFFFFFFFFFFn;
    return s;
}

function runtimeText(x) {
    const node = String(x);
    if (!isFinite(x) || x === 0) return [node, '-'];
    const e = Math.abs(x).toExponential();          // shortest digits, "d.ddde+X"
    const m = /^(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(e);
    const digits = m[1] + (m[2] || '');
    const k = parseInt(m[3], 10) + 1;
    const n = digits.length;
    if (k >= 22 && k <= n + 20) return [(x < 0 ? '-' : '') + digits + '0'.repeat(k - n), 'plain21'];
    return [node, '-'];
}

const values = [
    5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308,
    2 ** 53, 2 ** 53 - 1, 2 ** 53 + 2, 2 ** 53 - 2, 2 ** 52, 2 ** 63, 2 ** 64, 2 ** 31, 2 ** 32, -(2 ** 31),
    0.1 + 0.2, -2.5, 100, 0.5, 1, -1, 123.45, 1.2345678901234568e20, 1.5e21, 1e21, 1.23e22,
    0.000001, 0.0000001, 0.0000015, 1 / 3, 2 / 3, Math.PI, Math.E, 4.35, 0.3, 1.1, 9007199254740993,
    123456789012345680000, 1e100, 1.5e300, 1e-100, 4294967295, 4294967296, 0.1, 0.2,
];
for (let p = -7; p <= 22; ++p) values.push(Number('1e' + p));
for (let p = 15; p <= 40; ++p) { values.push(1.5 * Number('1e' + p)); values.push(Number('12345e' + p)); }
for (let i = 0; i < 3000; ++i) {
    let b = next64();
    if (i % 3 === 1) b = (b & 0x800FFFFFFFFFFFFFn) | (BigInt(1023 - 30 + Number(b >> 52n & 127n) % 110) << 52n);
    const x = fromBits(b);
    if (!isFinite(x) || x === 0) continue;
    values.push(x);
}
for (const x of values) {
    const [text, rule] = runtimeText(x);
    console.log(`N ${bitsOf(x)} ${text} ${rule}`);
}

// Integers in every radix, within 2^53.
const ints = [1, 2, 7, 35, 36, 255, 256, 1000, 65535, 2 ** 31 - 1, 2 ** 32, 2 ** 53 - 1, 123456789];
for (let i = 0; i < 40; ++i) ints.push(Number(next64() >> 11n));
for (let r = 2; r <= 36; ++r)
    for (const v of ints) console.log(`R ${r} ${bitsOf(v)} ${v.toString(r)}`);
// Dyadic fractions (at most 30 bits after the point) in the power-of-two
// radixes, where every digit is exact.
const fracs = [0.5, 0.25, 0.75, 0.125, 0.0625, 0.9375, 1 / 1024];
for (let i = 0; i < 40; ++i) { const m = 1 + Number(next64() % 30n); fracs.push(Number(next64() % (1n << BigInt(m))) / 2 ** m); }
for (const r of [2, 4, 8, 16, 32])
    for (const f of fracs) if (f > 0 && f < 1) console.log(`R ${r} ${bitsOf(f)} ${f.toString(r)}`);
