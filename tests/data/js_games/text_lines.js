// Numbers joined into lines, split again, read back by charCodeAt, and a
// cipher made by String.fromCharCode.
var print = function (s) { console.log(s); };
var sum = 0;
var code = "";
for (var r = 0; r < SIZE; r = r + 1) {
  var parts = [];
  for (var i = 0; i < 20; i = i + 1) parts.push(r * 20 + i);
  var line = parts.join(",");
  var back = line.split(",");
  for (var i = 0; i < back.length; i = i + 1) {
    var s = back[i];
    sum = sum + s.charCodeAt(s.length - 1);
  }
  code = "";
  for (var i = 0; i < 8; i = i + 1) code = code + String.fromCharCode(65 + (line.charCodeAt(i) + r) % 26);
  sum = sum + code.charCodeAt(r % 8);
}
print("text_lines " + sum + " " + code);
