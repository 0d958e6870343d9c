// Writes arrays.txt: Array.prototype's methods over dense arrays of numbers
// and strings, as Node.js gives them. Run once by hand:
//   node make_arrays.js > arrays.txt
// One row per line, tab-separated:
//   <method> <array as JSON> <arguments as JSON> <result> <array after> <callback calls>
// Arguments that name callbacks are strings "fn:<name>" (below); results and
// arrays are written canonically: numbers by String(x), strings quoted,
// arrays in brackets, undefined, true, false. Calls list each callback's
// arguments but the array itself, "-" when there was none. Sort rows with a
// comparator use distinct keys (the order of equal keys is not kept).
'use strict';

const calls = [];
const canon = (v) => {
    if (Array.isArray(v)) return '[' + Array.from(v, canon).join(',') + ']';
    if (typeof v === 'string') return JSON.stringify(v);
    return String(v);
};
const fns = {
    double: (x, i) => { calls.push(canon([x, i])); return x * 2; },
    isEven: (x, i) => { calls.push(canon([x, i])); return x % 2 === 0; },
    gt2: (x, i) => { calls.push(canon([x, i])); return x > 2; },
    log: (x, i) => { calls.push(canon([x, i])); },
    sum: (a, x, i) => { calls.push(canon([a, x, i])); return a + x; },
    join: (a, x, i) => { calls.push(canon([a, x, i])); return a + '-' + x; },
    asc: (a, b) => a - b,
    desc: (a, b) => b - a,
    byText: (a, b) => (String(a) < String(b) ? -1 : String(a) > String(b) ? 1 : 0),
};
const arg = (a) => (typeof a === 'string' && a.startsWith('fn:') ? fns[a.slice(3)] : a);

const nums = [[], [1], [1, 2, 3], [5, 3, 8, 1, 9, 2], [10, 9, 1, 100, 25], [-1, 0, 1, 2.5, -7]];
const strs = [['b', 'a', 'c'], ['pear', 'apple', 'fig', 'banana'], ['10', '9', '1', 'x']];
const mixed = [[1, 'a', 2, 'b'], [3, '3', 30, '30']];
const rows = [];
const add = (m, arr, args) => rows.push([m, arr, args]);

for (const a of [...nums, ...strs, ...mixed]) {
    add('push', a, [7]); add('push', a, [7, 'x']); add('push', a, []);
    add('pop', a, []); add('shift', a, []); add('unshift', a, [0, 'z']); add('unshift', a, []);
    add('reverse', a, []);
    add('slice', a, []); add('slice', a, [1]); add('slice', a, [1, 3]); add('slice', a, [-2]); add('slice', a, [0, -1]);
    add('slice', a, [5, 1]);
    add('splice', a, [1, 1]); add('splice', a, [0, 2, 'p', 'q', 'r']); add('splice', a, [-1, 5]);
    add('splice', a, [1, 0, 'ins']); add('splice', a, [2, 3, 'x']);
    add('concat', a, [[4, 5], [6]]); add('concat', a, []); add('concat', a, [['s'], [[1, 2]]]);
    add('join', a, []); add('join', a, ['-']); add('join', a, ['']); add('join', a, [' and ']);
    add('indexOf', a, [1]); add('indexOf', a, ['a']); add('indexOf', a, [2, 2]); add('indexOf', a, [1, 10]);
    add('lastIndexOf', a, [1]); add('lastIndexOf', a, [2, 1]); add('lastIndexOf', a, [3, 100]);
    // Default sorts only where no two texts are equal: the order of equal
    // elements is not kept (a departure of its own, tested by hand).
    if (new Set(a.map(String)).size === a.length) add('sort', a, []);
}
for (const a of nums) {
    add('every', a, ['fn:gt2']); add('some', a, ['fn:gt2']); add('forEach', a, ['fn:log']);
    add('map', a, ['fn:double']); add('filter', a, ['fn:isEven']);
    if (a.length) { add('reduce', a, ['fn:sum']); add('reduceRight', a, ['fn:sum']); }
    add('reduce', a, ['fn:sum', 100]); add('reduceRight', a, ['fn:join', 's']);
    add('sort', a, ['fn:asc']); add('sort', a, ['fn:desc']);
}
for (const a of strs) { add('sort', a, ['fn:byText']); add('map', a, ['fn:log']); add('reduce', a, ['fn:join']); }

for (const [m, a, args] of rows) {
    const arr = a.slice();
    calls.length = 0;
    const result = arr[m](...args.map(arg));
    const out = result === arr ? '<this>' : canon(result);
    console.log([m, JSON.stringify(a), JSON.stringify(args), out, canon(arr), calls.join(' ') || '-'].join('\t'));
}
