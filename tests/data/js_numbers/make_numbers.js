// Makes numbers.json with Node.js (node make_numbers.js > numbers.json): the
// oracle rows of Math.pow's special cases, abs, floor, ceil and sqrt (exact),
// sin, cos, tan, exp, log and atan2 (compared within 1 ulp), parseInt of
// values within 31 bits, parseFloat, and toString with a radix of integers
// and of fractions in power-of-two radixes. Numbers that JSON cannot hold
// are written as the strings "NaN", "Infinity", "-Infinity" and "-0".
'use strict';

function enc(x) {
    if (Number.isNaN(x)) return 'NaN';
    if (x === Infinity) return 'Infinity';
    if (x === -Infinity) return '-Infinity';
    if (x === 0 && 1 / x < 0) return '-0';
    return x;
}

let seed = 977;
function next() {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
}

const specials = [NaN, Infinity, -Infinity, 0, -0, 1, -1, 2, -2, 0.5, -0.5, 3, -3, 1 / 3, -8, 1.5, -1.5,
                  1e308, -1e308, 5e-324, 2 ** 53, 2 ** 53 + 2, -(2 ** 53), 0.9999999999999999, 1.0000000000000002];
const pow = [];
for (const x of specials) for (const y of specials) pow.push([enc(x), enc(y), enc(Math.pow(x, y))]);

const args = specials.slice();
for (let i = 0; i < 200; ++i) args.push((next() * 2 - 1) * Math.pow(10, Math.floor(next() * 12) - 4));
const unary = [];
for (const x of args) {
    unary.push([enc(x), enc(Math.abs(x)), enc(Math.floor(x)), enc(Math.ceil(x)), enc(Math.sqrt(x)),
                enc(Math.sin(x)), enc(Math.cos(x)), enc(Math.tan(x)), enc(Math.exp(x)), enc(Math.log(x))]);
}
const atan2 = [];
for (const y of specials) for (const x of specials) atan2.push([enc(y), enc(x), enc(Math.atan2(y, x))]);

// parseInt: texts whose value stays within 31 bits, in many radixes.
const parseInt_ = [];
const ptexts = ['0', '-0', '12px', 'px', '  -0x1F', '0x1F', '0X1f', '+42', '-42', '\t\n\r\f 7', '0x', '-', '',
                '  ', '1e3', '3.9', 'z', 'Z', '10', '2147483647', '-2147483647', '1111111111111111111111111111111',
                '0b101', '00017', '٣', 'ff', 'FF', '7fffffff'];
const radixes = [undefined, 0, 2, 8, 10, 16, 36, 1, 37, -1, 10.9, 16.5, 35, 4294967312];
for (const t of ptexts) {
    for (const r of radixes) {
        const v = parseInt(t, r);
        if (Number.isFinite(v) && Math.abs(v) >= 2 ** 31) continue;
        parseInt_.push([t, r === undefined ? null : r, enc(v)]);
    }
}
for (let i = 0; i < 150; ++i) {
    const radix = 2 + Math.floor(next() * 35);
    const value = Math.floor(next() * 2 ** 31);
    const text = (next() < 0.3 ? '-' : '') + value.toString(radix) + (next() < 0.5 ? 'xyz!' : '');
    const v = parseInt(text, radix);
    if (Number.isFinite(v) && Math.abs(v) >= 2 ** 31) continue;
    parseInt_.push([text, radix, enc(v)]);
}

const parseFloat_ = [];
const ftexts = ['3.5e2abc', '.5', '-.5', '+.5e1', '1.', '.', '-', 'e5', '1e', '1e+', '1e-2', '  12.25xyz',
                '0x10', '00.125', '1.7976931348623157e308', '5e-324', '1e-400', '123456789012345678901234567890',
                '\n\t 6', '-0', '0.1', '2.2250738585072014e-308', '9007199254740993', '1_000', '4e3.5'];
for (const t of ftexts) parseFloat_.push([t, enc(parseFloat(t))]);
for (let i = 0; i < 100; ++i) {
    const v = (next() * 2 - 1) * Math.pow(10, Math.floor(next() * 40) - 20);
    const t = String(v) + (next() < 0.5 ? 'q' : '');
    parseFloat_.push([t, enc(parseFloat(t))]);
}

const radixText = [];
const ints = [0, 1, 255, -255, -2, 36, 35, 1e15, 2 ** 53, 123456789, -987654321, 4294967296, 1e21, 1e300];
for (const v of ints) for (const r of [2, 3, 7, 8, 16, 20, 36]) radixText.push([enc(v), r, v.toString(r)]);
const fracs = [0.5, 0.25, 0.1, -0.1, 3.75, 1 / 3, 255.5, -2.125, 1e-10, 123.456, 2 ** -1074];
for (const v of fracs) for (const r of [2, 4, 8, 16, 32]) radixText.push([enc(v), r, v.toString(r)]);

process.stdout.write(JSON.stringify({pow, unary, atan2, parseInt: parseInt_, parseFloat: parseFloat_, radixText})
                         .replace(/\],\[/g, '],\n[') + '\n');
