// Binary trees made by a constructor and walked recursively: one tree that
// lives through the run and many short-lived ones, all inside one event.
var print = function (s) { console.log(s); };
function Node(left, right) { this.left = left; this.right = right; }
function make(d) {
  if (d === 0) return new Node(0, 0);
  return new Node(make(d - 1), make(d - 1));
}
function check(n, d) {
  if (d === 0) return 1;
  return 1 + check(n.left, d - 1) + check(n.right, d - 1);
}
var keep = make(DEPTH + 2);
var total = 0;
for (var i = 0; i < SIZE; i = i + 1) total = total + check(make(DEPTH), DEPTH);
print("trees " + total + " " + check(keep, DEPTH + 2));
