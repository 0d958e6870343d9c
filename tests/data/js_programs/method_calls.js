// Method calls on string primitives: text methods read from String.prototype
// and called on the string itself in a loop, a position converted through
// valueOf or from text, a replaced and restored method, the units of a text
// beyond ASCII (inside it, between two positions, just before its start),
// a replacement function that calls another method, a throw from inside a
// text method caught by the caller (and method calls after it), a member
// that is not a function, a getter that gives a function, and a method of a
// number.
var print = function (s) { console.log(s); };
function code() { return "script " + typeof this; }
function posValue() { return 1; }
function nested(m) { return "<" + m.charCodeAt(0) + ">"; }
function thrower() { throw 42; }
function giver() { return code; }
var s = "hello";
var total = 0;
var i = 0;
while (i < 5) { total = total + s.charCodeAt(i); i = i + 1; }
print("total " + total);
var pos = {};
pos.valueOf = posValue;
print("valueOf " + s.charCodeAt(pos) + " text " + s.charCodeAt("4") + " none " + s.charCodeAt());
var stringProto = Object.getPrototypeOf(new String(""));
var saved = stringProto.charCodeAt;
stringProto.charCodeAt = code;
print("replaced " + s.charCodeAt(0));
stringProto.charCodeAt = saved;
print("restored " + s.charCodeAt(0));
var u = "hé😀!";
print("units " + u.charCodeAt(1) + " " + u.charCodeAt(2) + " " + u.charCodeAt(3) + " " + u.charCodeAt(4) + " " + u.charCodeAt(1.75) + " " + u.charCodeAt(-0.5));
print("nested " + s.replace("l", nested));
try {
  s.replace("e", thrower);
  print("not reached");
} catch (e) {
  print("caught " + e);
}
print("after " + s.charCodeAt(1) + " " + s.indexOf("l"));
stringProto.notFunction = 5;
try {
  s.notFunction();
} catch (e) {
  print("type error " + (e instanceof TypeError));
}
var d = {};
d.get = giver;
Object.defineProperty(stringProto, "viaGetter", d);
print("getter " + s.viaGetter());
print("number " + (255).toString(16));
