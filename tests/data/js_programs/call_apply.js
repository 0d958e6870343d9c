// Function.prototype.call and apply: the this and the arguments they
// hand over, apply over an array and over an array-like object.
var print = function (s) { console.log(s); };
function show(a, b) { return this.tag + ":" + a + "," + b; }
var t = {};
t.tag = "T";
print(show.call(t, 1, 2));
print(show.apply(t, ["x", "y"]));
var like = {};
like.length = 2;
like[0] = "p";
like[1] = "q";
print(show.apply(t, like));
print(show.call(t, "x", "y", "extra"));
print("max " + Math.max.apply(Math, [4, 9, 2]));
