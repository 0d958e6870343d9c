// A scheduler: workers inherit from a base task through Object.create and
// Task.call(this), and pass messages to each other through array queues.
var print = function (s) { console.log(s); };
function Task(id) { this.id = id; this.inbox = []; this.total = 0; }
Task.prototype.post = function (msg) { this.inbox.push(msg); };
Task.prototype.drain = function () {
  var box = this.inbox;
  var n = box.length;
  var s = 0;
  for (var i = 0; i < n; i = i + 1) s = s + box[i].value;
  this.inbox = [];
  this.total = this.total + s;
  return s;
};
function Worker(id, factor) { Task.call(this, id); this.factor = factor; }
Worker.prototype = Object.create(Task.prototype);
Worker.prototype.work = function (tick, to) {
  to.post({ from: this.id, value: (tick * this.factor) % 11 });
  to.post({ from: this.id, value: this.factor });
};
var tasks = [];
for (var k = 0; k < 16; k = k + 1) tasks.push(new Worker(k, k + 1));
var sum = 0;
for (var t = 0; t < SIZE; t = t + 1) {
  for (var k = 0; k < 16; k = k + 1) tasks[k].work(t, tasks[(k + 1) % 16]);
  for (var k = 0; k < 16; k = k + 1) sum = sum + tasks[k].drain();
}
print("scheduler " + sum + " " + tasks[3].total);
