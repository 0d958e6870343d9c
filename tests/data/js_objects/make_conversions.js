// Writes conversions.txt: typeof, ToBoolean, ToNumber, ToString, ToInt32 and
// ToUint32 of values, and ===, == and < of pairs, as Node.js gives them, with
// the order in which objects' valueOf and toString were called.
// Run once by hand: node make_conversions.js > conversions.txt
//
// Value tokens: r:<bits as 16 hex digits>, s:<UTF-8 as hex, "-" when empty>,
// null, undef, true, false, and o:<kind> for objects without a prototype:
//   ov  valueOf gives 7              ot  toString gives "s"
//   ovt valueOf 7, toString "s"      oo  both give objects
//   ovo valueOf gives an object, toString "9"
// Rows:
//   C <value> <typeof> <ToBoolean 0/1> <ToNumber bits> <ToString hex> <ToInt32> <ToUint32>
//     <ToNumber calls> <ToString calls>
//   P <x> <y> <=== 0/1> <== 0/1/TypeError> <x<y 0/1/undefined/TypeError> <== calls> <x<y calls>
// Calls list the methods the objects had called, in order (v valueOf, t
// toString), "-" for none. A failed conversion is TypeError.
'use strict';

const buf = new DataView(new ArrayBuffer(8));
const bits = (x) => { buf.setFloat64(0, x); return buf.getBigUint64(0).toString(16).padStart(16, '0'); };
const hex = (s) => s === '' ? '-' : Buffer.from(s, 'utf8').toString('hex');

let calls = '';
function makeObject(kind) {
    const o = Object.create(null);
    if (kind === 'ov' || kind === 'ovt') o.valueOf = function () { calls += 'v'; return 7; };
    if (kind === 'ot' || kind === 'ovt') o.toString = function () { calls += 't'; return 's'; };
    if (kind === 'oo') {
        o.valueOf = function () { calls += 'v'; return Object.create(null); };
        o.toString = function () { calls += 't'; return Object.create(null); };
    }
    if (kind === 'ovo') {
        o.valueOf = function () { calls += 'v'; return Object.create(null); };
        o.toString = function () { calls += 't'; return '9'; };
    }
    return o;
}

const reals = [0, -0, 1, -1, 1.5, -1.5, 0.1, NaN, Infinity, -Infinity, 2 ** 31, 2 ** 31 - 1, -(2 ** 31), 2 ** 32,
    2 ** 32 + 5, 4294967295, -4294967297, 2 ** 53, 2 ** 63, -(2 ** 63), 1e300, -1e300, 123.456, 1e21, 5e-324, 3e9];
const strings = ['', '   ', '12', ' 12 ', '0x1A', '0X1a', '0x', '1X5', '1e3', 'abc', 'Infinity', '+Infinity',
    '-Infinity', 'infinity', '12abc', '\u00a05', '\u20285', '5\u2028', '.5', '5.', '-', '+', '.', '0', '00', '-0',
    '1e', '1e+', ' \t\n12\r ', '-12.5e-1', 'true', 'null', 'ab', 'abc', 'b', '\u00e9', '\u4e2d', '0x10', '10'];
const values = [];
for (const r of reals) values.push(['r:' + bits(r), r]);
for (const s of strings) values.push(['s:' + hex(s), s]);
values.push(['null', null], ['undef', undefined], ['true', true], ['false', false]);
for (const k of ['ov', 'ot', 'ovt', 'oo', 'ovo']) values.push(['o:' + k, () => makeObject(k)]);

const fresh = (v) => (typeof v === 'function' ? v() : v);
function attempt(f) { try { return f(); } catch (e) { return e instanceof TypeError ? 'TypeError' : 'Error'; } }

function logged(f) { calls = ''; const r = attempt(f); return [r, calls || '-']; }
for (const [token, v0] of values) {
    const t = typeof fresh(v0);
    const b = Boolean(fresh(v0)) ? 1 : 0;
    const [n, nc] = logged(() => bits(Number(fresh(v0))));
    const [s, sc] = logged(() => hex(String(fresh(v0))));
    const i = attempt(() => String(fresh(v0) | 0));
    const u = attempt(() => String(fresh(v0) >>> 0));
    console.log(`C ${token} ${t} ${b} ${n} ${s} ${i} ${u} ${nc} ${sc}`);
}

for (let a = 0; a < values.length; ++a) {
    for (let c = 0; c < values.length; ++c) {
        const [tx, x0] = values[a], [ty, y0] = values[c];
        if ((a * 7 + c * 3) % 5 !== 0 && !tx.startsWith('o:') && !ty.startsWith('o:')) continue;
        const strict = fresh(x0) === fresh(y0) ? 1 : 0;
        const [eq, eqc] = logged(() => (fresh(x0) == fresh(y0) ? 1 : 0));
        const [lt, ltc] = logged(() => (fresh(x0) < fresh(y0) ? 1 : 0));
        // x < y is undefined in the runtime where Node's false comes from a NaN.
        const undef = attempt(() => !(fresh(x0) < fresh(y0)) && !(fresh(x0) >= fresh(y0)));
        console.log(`P ${tx} ${ty} ${strict} ${eq} ${lt === 0 && undef === true ? 'undefined' : lt} ${eqc} ${ltc}`);
    }
}
