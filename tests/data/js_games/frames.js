// The vector math and the scheduler spread over frames: one tick a Step
// event, the state kept in a global object between them.
var print = function (s) { console.log(s); };
function Vec(x, y) { this.x = x; this.y = y; }
Vec.prototype.add = function (o) { return new Vec(this.x + o.x, this.y + o.y); };
Vec.prototype.scale = function (k) { return new Vec(this.x * k, this.y * k); };
Vec.prototype.dot = function (o) { return this.x * o.x + this.y * o.y; };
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
var self = {};
self.p = new Vec(0, 0);
self.v = new Vec(1, 2);
self.sum = 0;
self.tasks = [];
for (var k = 0; k < 16; k = k + 1) self.tasks.push(new Worker(k, k + 1));
self.ssum = 0;
self.frame = 0;
function step() {
  for (var i = 0; i < 1000; i = i + 1) {
    self.p = self.p.add(self.v.scale(0.5));
    self.sum = self.sum + self.p.dot(self.v);
  }
  for (var k = 0; k < 16; k = k + 1) self.tasks[k].work(self.frame, self.tasks[(k + 1) % 16]);
  for (var k = 0; k < 16; k = k + 1) self.ssum = self.ssum + self.tasks[k].drain();
  self.frame = self.frame + 1;
  if (self.frame === SIZE) print("frames " + self.sum + " " + self.ssum + " " + self.p.y);
}
for (var f = 0; f < SIZE; f = f + 1) step();
