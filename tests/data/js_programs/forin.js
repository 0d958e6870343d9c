// for-in over an object whose prototype has names of its own: an own name
// shadows the prototype's (listed once, with the own value), a
// non-enumerable own name hides nothing it is not. The names are sorted
// before printing, since the walk's order is the runtime's own.
var print = function (s) { console.log(s); };
var proto = {};
proto.a = "proto a";
proto.b = "proto b";
var o = Object.create(proto);
o.a = "own a";
o.c = "own c";
var names = [];
for (var k in o) names.push(k + "=" + o[k]);
names.sort();
print(names.join(" "));
print("count " + names.length);
