// A closure counter: each counter made by the factory counts on in the
// scope of the call that made it, apart from the other counters.
var print = function (s) { console.log(s); };
function makeCounter(start) {
  var count = start;
  return function () { count = count + 1; return count; };
}
var a = makeCounter(0);
var b = makeCounter(10);
print("a " + a());
print("a " + a());
print("b " + b());
print("a " + a());
print("b " + b());
