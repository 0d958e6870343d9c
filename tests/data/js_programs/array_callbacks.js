// Array methods that call script functions: sort with a comparator, map,
// filter, forEach (with a closure adding up), reduce and some.
var print = function (s) { console.log(s); };
function byValue(a, b) { return a - b; }
function byValueDown(a, b) { return b - a; }
function square(v) { return v * v; }
function isOdd(v) { return v % 2 == 1; }
function plus(acc, v) { return acc + v; }
function bigger(v) { return v > 20; }
var a = [5, 3, 11, 1, 8];
a.sort(byValue);
print("sorted " + a);
a.sort(byValueDown);
print("down " + a);
print("squares " + a.map(square));
print("odd " + a.filter(isOdd));
var total = 0;
a.forEach(function (v, i) { total = total + v * i; });
print("weighted " + total);
print("sum " + a.reduce(plus, 100));
print("some " + a.some(bigger) + " " + a.map(square).some(bigger));
