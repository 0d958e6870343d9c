// An array of 1,000 entities updated by their methods each tick.
var print = function (s) { console.log(s); };
function Entity(i) {
  this.x = i % 100;
  this.y = (i * 7) % 100;
  this.vx = (i % 5) - 2;
  this.vy = (i % 3) - 1;
}
Entity.prototype.update = function () {
  this.x = this.x + this.vx;
  this.y = this.y + this.vy;
  if (this.x < 0) this.vx = 0 - this.vx;
  if (this.x > 100) this.vx = 0 - this.vx;
  if (this.y < 0) this.vy = 0 - this.vy;
  if (this.y > 100) this.vy = 0 - this.vy;
};
Entity.prototype.score = function () { return this.x + this.y; };
var ents = [];
for (var i = 0; i < 1000; i = i + 1) ents.push(new Entity(i));
var sum = 0;
for (var t = 0; t < SIZE; t = t + 1) {
  for (var i = 0; i < 1000; i = i + 1) ents[i].update();
  sum = sum + ents[t % 1000].score();
}
print("entities " + sum);
