// Messages through array queues: each tick the producers push eight
// messages, the consumer takes them off the front with shift while the
// backlog is over four, and an undo stack grows by push and is cut back by
// pop.
var print = function (s) { console.log(s); };
var queue = [];
var undo = [];
var sum = 0;
for (var t = 0; t < SIZE; t = t + 1) {
  for (var i = 0; i < 8; i = i + 1) queue.push(t * 8 + i);
  while (queue.length > 4) {
    var m = queue.shift();
    sum = sum + m % 7;
    undo.push(m);
  }
  while (undo.length > 16) sum = sum + undo.pop() % 3;
}
print("queues " + sum + " " + queue.length + " " + undo.length);
