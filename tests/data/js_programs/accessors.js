// Getters and setters made by Object.defineProperty: reads and writes of
// the member run them with the object as this; a property without a
// setter keeps its value, and the descriptor is not enumerable by default.
var print = function (s) { console.log(s); };
function getDouble() { return this.raw * 2; }
function setDouble(v) { this.raw = v / 2; }
var o = {};
o.raw = 5;
var d = {};
d.get = getDouble;
d.set = setDouble;
Object.defineProperty(o, "twice", d);
print("twice " + o.twice);
o.twice = 40;
print("raw " + o.raw);
print("twice " + o.twice);
var ro = {};
ro.get = getDouble;
Object.defineProperty(o, "fixed", ro);
o.fixed = 1000;
print("fixed " + o.fixed);
print("keys " + Object.keys(o));
var desc = Object.getOwnPropertyDescriptor(o, "twice");
print("enumerable " + desc.enumerable + " configurable " + desc.configurable);
print("get " + (desc.get === getDouble));
