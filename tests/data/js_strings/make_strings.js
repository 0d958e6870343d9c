// Makes strings.json with Node.js (node make_strings.js > strings.json): the
// oracle rows of String.prototype's methods over ASCII, BMP and astral texts.
// Only rows on which this runtime and the standard agree are written: split
// with non-empty ASCII separators, case mappings of code points whose simple
// mapping is one code point (Node's special casings left out), trim of texts
// without the vertical tab and the byte-order mark, and so on. Texts are the
// JSON strings themselves (UTF-8 in the file).
//   caseMap:   [text, lower, upper]
//   units:     [text, length, [every unit]]
//   indexOf:   [text, search, position or null, indexOf, lastIndexOf]
//   slice:     [text, start, end or null, slice, substring]
//   split:     [text, separator, limit or null, [pieces]]
//   replace:   [text, search, template, result]
//   replaceFn: [text, search, [arguments the function gets], result with "<" + match + ">"]
//   trim:      [text, trimmed]
//   concat:    [[texts], joined]
//   fromCharCode: [[units], text]
'use strict';

const texts = ['', 'a', 'abc', 'hello', 'aXbXc', 'a,b,,c,', 'Hello, World!', 'caf\u00e9', '\u00fcber STRASSE',
               '\u0391\u03b2\u03b3 \u0394', '\u041f\u0440\u0438\u0432\u0435\u0442', '\u65e5\u672c\u8a9e\u306e\u6587',
               '\ud83d\ude00 smile \ud83d\ude00', 'x\ud834\udd1ey', '\ud801\udc00\ud801\udc28', 'a\u00e9\u4e2d\ud83d\ude00z'];

const caseMap = [];
const ranges = [[0x20, 0x7e], [0xa0, 0x24f], [0x370, 0x3ff], [0x400, 0x52f], [0x531, 0x587], [0x10a0, 0x10ff],
                [0x1e00, 0x1eff], [0x2160, 0x2188], [0x24b6, 0x24e9], [0xff21, 0xff5a], [0x10400, 0x1044f],
                [0x104b0, 0x104fb], [0x1e900, 0x1e943]];
for (const [a, b] of ranges) {
    let run = '';
    for (let c = a; c <= b; ++c) {
        const s = String.fromCodePoint(c);
        const lo = s.toLowerCase(), up = s.toUpperCase();
        if ([...lo].length !== 1 || [...up].length !== 1) continue;  // special casing
        // A code point whose mapping changed after Unicode 15 (the tables
        // utf8proc carries) is left out.
        if (c === 0x19b || c === 0x264 || c === 0x1c89 || c === 0x1c8a) continue;
        run += s;
    }
    for (let i = 0; i < run.length; i += 40) {
        const piece = [...run].slice(i, i + 40).join('');
        caseMap.push([piece, piece.toLowerCase(), piece.toUpperCase()]);
    }
}
for (const t of texts) if (!/[\u00df\u0130\u0149\u01f0\u0390\u03b0\u0587]/.test(t)) caseMap.push([t, t.toLowerCase(), t.toUpperCase()]);

const units = texts.map(t => [t, t.length, [...Array(t.length).keys()].map(i => t.charCodeAt(i))]);

const indexOf = [];
const needles = ['', 'a', 'l', 'lo', 'X', ',', '\ud83d\ude00', 'smile', 'z', '\u65e5', 'abc', 'xyz'];
for (const t of texts) {
    for (const n of needles) {
        for (const pos of [null, 0, 1, 3, -1, 100]) {
            const a = pos === null ? t.indexOf(n) : t.indexOf(n, pos);
            const b = pos === null ? t.lastIndexOf(n) : t.lastIndexOf(n, pos);
            indexOf.push([t, n, pos, a, b]);
        }
    }
}

const slice = [];
for (const t of texts) {
    for (const [s, e] of [[0, null], [1, null], [-2, null], [1, 3], [3, 1], [-3, -1], [0, 100], [100, 0], [2, 2],
                          [-100, 2], [1, -1]]) {
        slice.push([t, s, e, e === null ? t.slice(s) : t.slice(s, e), e === null ? t.substring(s) : t.substring(s, e)]);
    }
}

const split = [];
for (const t of texts) {
    for (const sep of [',', 'X', 'l', ' ', 'ab', 'zz', ',,']) {
        for (const lim of [null, 0, 1, 2, 3, 100]) split.push([t, sep, lim, lim === null ? t.split(sep) : t.split(sep, lim)]);
    }
}

const replace = [];
const replaceFn = [];
for (const t of texts) {
    for (const s of ['b', 'l', 'X', ',', '\ud83d\ude00', '', 'abc', 'o, W']) {
        if (!t.includes(s)) continue;
        for (const tpl of ['[$&]', '$$', '$x', "<$`|$'>", '$', 'plain', '$$&', '\u00e9$&\u00e9']) replace.push([t, s, tpl, t.replace(s, tpl)]);
        let got = null;
        const result = t.replace(s, (m, off, whole) => { got = [m, off, whole]; return '<' + m + '>'; });
        // The offset is in UTF-16 units in Node and in bytes here: only
        // texts whose prefix is ASCII are kept.
        if (/^[\x00-\x7f]*$/.test(t.slice(0, got[1]))) replaceFn.push([t, s, got, result]);
    }
}

const trim = [];
for (const t of ['  a b  ', '\t\n\r\f x \u00a0', '\u2028\u2029y\u2029', '   ', '', 'none', ' \ud83d\ude00 ',
                 '\u00a0\u00a0caf\u00e9\u00a0', ' a\u2028b ']) trim.push([t, t.trim()]);

const concat = [[['a', 'b', 'c'], 'abc'], [['', ''], ''], [['\ud83d\ude00', 'x', '\u00e9'], '\ud83d\ude00x\u00e9']];

const fromCharCode = [];
for (const codes of [[0x41, 0x42], [0xd83d, 0xde00], [0x7f], [0x7ff], [0xffff], [0xdc00], [0x41, 0x10041],
                     [0xe9, 0x4e2d, 0xd834, 0xdd1e], [65.9, 66.1], [-65471], [0x20ac], [0xd7ff, 0xe000]]) {
    fromCharCode.push([codes, String.fromCharCode(...codes)]);
}

process.stdout.write(JSON.stringify({caseMap, units, indexOf, slice, split, replace, replaceFn, trim, concat,
                                     fromCharCode}).replace(/\],\[/g, '],\n[') + '\n');
