// Writes object_statics.json: Object's statics over plain objects, as Node.js
// answers them. Run once: node make_object_statics.js > object_statics.json
// Properties are [name, value, flags] with flags 1 enumerable, 2 configurable,
// 4 writable; "x" is an instance-variable name in the test's name table.
'use strict';

const sets = {
    mixed: [['a', 1, 7], ['b', 'two', 5], ['c', 3, 0], ['d', 4, 3]],
    slot: [['x', 5, 7], ['e', 6, 2], ['f', 'f', 1]],
    empty: [],
};

function attrs(flags, value) {
    return {value, enumerable: !!(flags & 1), configurable: !!(flags & 2), writable: !!(flags & 4)};
}
function make(props) {
    const o = {};
    for (const [n, v, f] of props) Object.defineProperty(o, n, attrs(f, v));
    return o;
}
function flagsOf(d) {
    return (d.enumerable ? 1 : 0) | (d.configurable ? 2 : 0) | (d.writable ? 4 : 0);
}
function descs(o) {
    return Object.getOwnPropertyNames(o).sort().map((n) => {
        const d = Object.getOwnPropertyDescriptor(o, n);
        return [n, d.value, flagsOf(d)];
    });
}
function state(o) {
    return {sealed: Object.isSealed(o), frozen: Object.isFrozen(o), extensible: Object.isExtensible(o), descs: descs(o)};
}

const cases = [];
for (const [setName, props] of Object.entries(sets)) {
    for (const name of props.map((p) => p[0]).concat(['missing'])) {
        const d = Object.getOwnPropertyDescriptor(make(props), name);
        cases.push({op: 'gopd', set: setName, arg: name, expect: d ? [d.value, flagsOf(d)] : null});
    }
    cases.push({op: 'keys', set: setName, expect: Object.keys(make(props)).sort()});
    cases.push({op: 'names', set: setName, expect: Object.getOwnPropertyNames(make(props)).sort()});
    for (const op of ['freeze', 'seal', 'prevent', 'none']) {
        const o = make(props);
        if (op === 'freeze') Object.freeze(o);
        if (op === 'seal') Object.seal(o);
        if (op === 'prevent') Object.preventExtensions(o);
        cases.push({op, set: setName, expect: state(o)});
    }
    const definitions = [['n', 9, 7], ['a', 10, 7], ['b', 'two', 5], ['b', 11, 5], ['c', 3, 0], ['c', 3, 1],
        ['d', 12, 0], ['x', 13, 6], ['e', 14, 3], ['f', 'g', 1]];
    for (const def of definitions) {
        const o = make(props);
        let threw = false;
        try {
            Object.defineProperty(o, def[0], attrs(def[2], def[1]));
        } catch (e) {
            threw = e instanceof TypeError;
        }
        cases.push({op: 'define', set: setName, arg: [def], expect: {threw, descs: descs(o)}});
    }
    const lists = [[['p', 1, 7], ['q', 2, 0]], [['p', 1, 7], ['c', 99, 7], ['q', 2, 7]], [['a', 'A', 1]]];
    for (const list of lists) {
        const o = make(props);
        let threw = false;
        const spec = {};
        for (const [n, v, f] of list) spec[n] = attrs(f, v);
        try {
            Object.defineProperties(o, spec);
        } catch (e) {
            threw = e instanceof TypeError;
        }
        cases.push({op: 'defines', set: setName, arg: list, expect: {threw, descs: descs(o)}});
        const proto = make(props);
        const created = Object.create(proto, spec);
        cases.push({op: 'create', set: setName, arg: list,
            expect: {threw: false, descs: descs(created), proto: Object.getPrototypeOf(created) === proto,
                protoDescs: descs(proto)}});
    }
}
process.stdout.write(JSON.stringify({sets, cases}, null, 0).replace(/\},\{/g, '},\n{') + '\n');
