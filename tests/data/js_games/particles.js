// Particles: object literals made by a spawner, kept in an array, moved by a
// closure over the emitter's settings, the dead ones replaced in place.
var print = function (s) { console.log(s); };
var gravity = 0.25;
var floor = 100;
var spawn = function (x, vx, life) { return {x: x, y: 0, vx: vx, vy: 0, life: life}; };
var step = function (p) {
  p.vy = p.vy + gravity;
  p.x = p.x + p.vx;
  p.y = p.y + p.vy;
  if (p.y > floor) { p.y = floor; p.vy = 0 - p.vy * 0.5; }
  p.life = p.life - 1;
};
var ps = [];
for (var i = 0; i < 200; i = i + 1) ps.push(spawn(i, (i % 7) - 3, 20 + i % 40));
var born = 0;
var sum = 0;
for (var t = 0; t < SIZE; t = t + 1) {
  for (var i = 0; i < 200; i = i + 1) {
    var p = ps[i];
    step(p);
    if (p.life < 0) { ps[i] = spawn(i, (t % 7) - 3, 30); born = born + 1; }
  }
  sum = sum + ps[t % 200].y;
}
print("particles " + born + " " + sum);
