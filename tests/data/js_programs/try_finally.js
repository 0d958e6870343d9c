// try, catch and finally across calls: an error thrown two calls down runs
// the finally block of the call between on its way to the caller's catch;
// a finally block without a throw runs once; a thrown number is caught as
// it was thrown.
var print = function (s) { console.log(s); };
function thrower(m) { throw new Error(m); }
function middle() {
  try {
    thrower("deep");
    print("not reached");
  } finally {
    print("middle finally");
  }
}
function throwNumber() { throw 42; }
try {
  middle();
  print("not reached");
} catch (e) {
  print("caught " + e.message + " " + (e instanceof Error));
} finally {
  print("outer finally");
}
try {
  print("no throw");
} finally {
  print("finally anyway");
}
try {
  throwNumber();
} catch (e) {
  print("number " + (e + 1));
}
print("end");
