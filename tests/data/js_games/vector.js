// Vector math: every method on the prototype makes a new {x, y} object
// through the constructor.
var print = function (s) { console.log(s); };
function Vec(x, y) { this.x = x; this.y = y; }
Vec.prototype.add = function (o) { return new Vec(this.x + o.x, this.y + o.y); };
Vec.prototype.scale = function (k) { return new Vec(this.x * k, this.y * k); };
Vec.prototype.dot = function (o) { return this.x * o.x + this.y * o.y; };
var p = new Vec(0, 0);
var v = new Vec(1, 2);
var sum = 0;
for (var i = 0; i < SIZE; i = i + 1) {
  p = p.add(v.scale(0.5));
  sum = sum + p.dot(v);
}
print("vector " + sum + " " + p.x + " " + p.y);
