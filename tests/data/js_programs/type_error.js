// Native errors caught by scripts: reading a member of undefined throws a
// TypeError, and so does Object.defineProperty on a number; the caught
// errors' names and kinds are printed (their messages are each runtime's
// own).
var print = function (s) { console.log(s); };
var u = undefined;
try {
  var x = u.member;
  print("not reached");
} catch (e) {
  print("name " + e.name);
  print("TypeError " + (e instanceof TypeError) + " Error " + (e instanceof Error) + " RangeError " + (e instanceof RangeError));
}
try {
  Object.defineProperty(1, "x", {});
  print("not reached");
} catch (e) {
  print("name " + e.name);
}
print("end");
