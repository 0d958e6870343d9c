// Makes dates.json, the oracle table of the time-value tests, with Node.js:
//   TZ=UTC node make_dates.js > dates.json
// Only UTC readings are used, so the zone matters to nothing, but it is set
// all the same. Rows:
//   fields: [t, year, month (0-11), date, isoText]
//   utc:    [[year, month, date?, hours?, minutes?, seconds?, ms?], time]
//   parse:  [text, time]
'use strict';

// A fixed linear congruential sequence, so the table is the same every run.
let seed = 20240601;
function next() {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
}

const times = [0, -1, 1, 1234, 951782400000, 951868799999, 951868800000, -86400000, -86400001,
               8.64e15, -8.64e15, -62135596800000, -62135596800001, -62198755200000, 253402300799999,
               253402300800000, -2208988800000, 1e13, -1e13];
// Month and leap-year edges: the first and last millisecond of every month
// of a spread of years, leap, common and the century rules.
for (const y of [1600, 1700, 1899, 1900, 1969, 1970, 1972, 1999, 2000, 2001, 2004, 2100, 2400, 0, 4, -1, -4, -100]) {
    for (let m = 0; m < 12; ++m) {
        const start = new Date(0).setUTCFullYear(y, m, 1);
        times.push(start, start - 1);
    }
}
for (let i = 0; i < 400; ++i) times.push(Math.floor((next() * 2 - 1) * 1e13));

const fields = times.map(t => {
    const d = new Date(t);
    return [t, d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.toISOString()];
});

const utc = [];
const utcArgs = [[99, 0], [0, 0], [1, 1, 1], [70, 0, 1], [100, 0], [2000, 1, 29], [2001, 1, 29], [2000, 12, 1],
                 [2001, -1, 1], [2015, 5, 1, 12, 30, 0, 250], [1969, 11, 31, 23, 59, 59, 999], [2000, 0, 1, 25],
                 [2000, 0, 1, 0, 61], [2000, 0, 1, 0, 0, 3600], [2000, 0, 0], [1970, 0, 1, -1], [275760, 8, 13],
                 [275760, 8, 13, 0, 0, 0, 1], [-271821, 3, 20], [-271821, 3, 19], [50, 6, 4], [1600, 1, 29, 12]];
for (let i = 0; i < 200; ++i) {
    const n = 2 + Math.floor(next() * 6);
    const a = [Math.floor(next() * 2200) + (i % 3 === 0 ? 0 : 0)];
    const ranges = [14, 33, 26, 62, 62, 1100];
    for (let k = 1; k < n; ++k) a.push(Math.floor(next() * ranges[k - 1]) - (k === 1 ? 1 : 0));
    utcArgs.push(a);
}
for (const a of utcArgs) utc.push([a, Date.UTC(...a)]);

const parse = [];
function pad(n, w) { return String(n).padStart(w, '0'); }
const parseTexts = ['2015-06-01T12:30:00.250+02:00', '2015-06-01T12:30:00.250Z', '1970-01-01T00:00:00.000Z',
                    '2000-02-29T23:59:59.999-05:30', '1969-12-31T23:59:59.999Z', '0000-01-01T00:00:00.000Z',
                    '9999-12-31T23:59:59.999+14:00', '2015-06-01T12:30:00.250-00:00'];
for (let i = 0; i < 150; ++i) {
    const y = Math.floor(next() * 10000), mo = 1 + Math.floor(next() * 12), d = 1 + Math.floor(next() * 28);
    const h = Math.floor(next() * 24), mi = Math.floor(next() * 60), s = Math.floor(next() * 60);
    const ms = Math.floor(next() * 1000);
    let text = `${pad(y, 4)}-${pad(mo, 2)}-${pad(d, 2)}T${pad(h, 2)}:${pad(mi, 2)}:${pad(s, 2)}.${pad(ms, 3)}`;
    const kind = i % 3;
    if (kind === 0) text += 'Z';
    else text += `${kind === 1 ? '+' : '-'}${pad(Math.floor(next() * 15), 2)}:${pad(Math.floor(next() * 60), 2)}`;
    parseTexts.push(text);
}
for (const t of parseTexts) parse.push([t, Date.parse(t)]);

process.stdout.write(JSON.stringify({fields, utc, parse}, null, 0).replace(/\],\[/g, '],\n[') + '\n');
