// Date.UTC and toISOString, JSON.parse and JSON.stringify (of values whose
// text both runtimes write alike), and a RangeError from toISOString of a
// time beyond the range of dates, caught.
var print = function (s) { console.log(s); };
var t = Date.UTC(2020, 1, 29, 13, 45, 30, 250);
print("UTC " + t);
print("ISO " + new Date(t).toISOString());
print("epoch " + new Date(0).toISOString());
print("before " + new Date(-1).toISOString());
print("year 0 " + new Date(Date.UTC(0, 0, 1)).toISOString());
print("parse " + Date.parse("2001-02-03T04:05:06.007Z"));
var o = JSON.parse("{\"name\": \"fox\", \"legs\": 4, \"inner\": {\"deep\": \"yes\"}}");
print("parsed " + o.name + " " + o.legs + " " + o.inner.deep);
print("stringify " + JSON.stringify("text"));
var flat = {};
flat.word = "plain";
var back = JSON.parse(JSON.stringify(flat));
print("round trip " + back.word);
try {
  new Date(9e15).toISOString();
  print("not reached");
} catch (e) {
  print(e.name + ": " + e.message + " " + (e instanceof RangeError));
}
