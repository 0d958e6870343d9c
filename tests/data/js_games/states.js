// A state machine: each actor's state a string, its next state and its
// score read from object maps by that string.
var print = function (s) { console.log(s); };
var next = {};
next["idle"] = "walk"; next["walk"] = "run"; next["run"] = "jump"; next["jump"] = "idle";
var score = {};
score["idle"] = 1; score["walk"] = 2; score["run"] = 3; score["jump"] = 5;
var states = [];
for (var i = 0; i < 100; i = i + 1) states.push("idle");
var sum = 0;
for (var t = 0; t < SIZE; t = t + 1) {
  for (var i = 0; i < 100; i = i + 1) {
    var s = states[i];
    sum = sum + score[s];
    if ((t + i) % 3 == 0) states[i] = next[s];
  }
}
print("states " + sum + " " + states[0] + " " + states[99]);
