// "@@new@@" on a script constructor: the new object gets the members the
// body sets and the constructor's prototype record as its prototype, whose
// methods every object the constructor made reaches (a method added to it
// after the objects were made too); instanceof follows the chain; a
// constructor's "prototype" read and replaced.
var print = function (s) { console.log(s); };
function Point(x, y) { this.x = x; this.y = y; }
function sum() { return this.x + this.y; }
var p = new Point(2, 3);
var q = new Point("a", "b");
Object.getPrototypeOf(p).sum = sum;
print("sum " + p.sum());
print("sum " + q.sum());
print("x " + p.x);
print("p instanceof Point " + (p instanceof Point));
print("p instanceof Object " + (p instanceof Object));
print("p instanceof Array " + (p instanceof Array));
print("shared " + (Object.getPrototypeOf(p) === Object.getPrototypeOf(q)));
print("constructor " + (p.constructor === Point));
print("own sum " + p.hasOwnProperty("sum"));
print("prototype " + (Point.prototype === Object.getPrototypeOf(p)));
function Box() {}
var proto = {};
proto.tag = "boxed";
Box.prototype = proto;
var b = new Box();
print("tag " + b.tag);
print("box prototype " + (Object.getPrototypeOf(b) === proto));
