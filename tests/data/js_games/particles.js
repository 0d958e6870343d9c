// Particles: object literals in an array, moved by a closure over the
// emitter's settings, the dead ones replaced in place by new literals.
var print = function (s) { console.log(s); };
var gravity = 0.25;
var floor = 100;
var step = function (p) {
  p.vy = p.vy + gravity;
  p.x = p.x + p.vx;
  p.y = p.y + p.vy;
  if (p.y > floor) { p.y = floor; p.vy = 0 - p.vy * 0.5; }
  p.life = p.life - 1;
};
var ps = [];
for (var i = 0; i < 200; i = i + 1) ps.push({x: i, y: 0, vx: (i % 7) - 3, vy: 0, life: 20 + i % 40});
var born = 0;
var sum = 0;
for (var t = 0; t < SIZE; t = t + 1) {
  for (var i = 0; i < 200; i = i + 1) {
    var p = ps[i];
    step(p);
    if (p.life < 0) { ps[i] = {x: i, y: 0, vx: (t % 7) - 3, vy: 0, life: 30}; born = born + 1; }
  }
  sum = sum + ps[t % 200].y;
}
print("particles " + born + " " + sum);
