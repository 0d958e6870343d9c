// Members and methods of string primitives: what scripts add to
// String.prototype and Object.prototype is found, a getter and a script
// method get the String object as this, and the text methods read the
// string itself (a toString of String.prototype's own does not change it).
var print = function (s) { console.log(s); };
function shout() { return typeof this + " " + this.toUpperCase(); }
function first() { return this.charAt(0); }
function fake() { return "fake"; }
function caller() { return typeof this; }
var s = "abc";
var stringProto = Object.getPrototypeOf(new String(""));
var objectProto = Object.getPrototypeOf({});
stringProto.shout = shout;
print("shout " + s.shout());
objectProto.tag = 7;
print("tag " + s.tag + " length " + s.length + " missing " + s.nothing);
var d = {};
d.get = first;
Object.defineProperty(stringProto, "first", d);
print("first " + s.first);
print("replace " + s.replace("b", caller));
stringProto.toString = fake;
print("charAt " + s.charAt(1) + " slice " + s.slice(1) + " upper " + s.toUpperCase() + " codes " + s.charCodeAt(2));
