// Member access and the operators over mixed kinds: numbers and numeric
// strings, bools, undefined members, string comparison, the bitwise and
// shift operators, typeof, and objects whose valueOf and toString are
// script functions.
var print = function (s) { console.log(s); };
var o = {};
o.n = 6;
o.s = "4";
o.b = true;
print("n+s " + (o.n + o.s));
print("n-s " + (o.n - o.s));
print("n*s " + (o.n * o.s));
print("n/s " + (o.n / o.s));
print("n%s " + (o.n % o.s));
print("b+n " + (o.b + o.n));
print("missing " + o.missing + " " + (o.missing + 1));
print("s<n " + (o.s < o.n) + " strings " + ("10" < "9"));
print("s==4 " + (o.s == 4) + " s===4 " + (o.s === 4));
print("bits " + (o.n & 3) + " " + (o.n | 9) + " " + (o.n ^ 5) + " " + (o.n << 4) + " " + (-o.n >> 1) + " " + (-o.n >>> 28));
print("typeof " + typeof o.s + " " + typeof o.n + " " + typeof o.missing + " " + typeof o);
print("neg " + (-o.s) + " not " + (!o.s));
function forty() { return 40; }
function vee() { return "vee"; }
var v = {};
v.valueOf = forty;
print("v+2 " + (v + 2) + " v*2 " + (v * 2) + " v<41 " + (v < 41));
var w = {};
w.toString = vee;
print("w " + w + " " + (w + 1));
o["k" + 1] = "element";
print("k1 " + o.k1 + " " + o["k1"]);
print("in " + ("k1" in o) + " " + ("k2" in o));
