-- The LÖVE 11 side of bench/draw3d.cpp: 100 ellipsoids of 24 steps (12
-- rings of 48 triangles, as the runner's model makes them) in one static
-- mesh, drawn 100 times a frame at the places the runner draws its model,
-- on a canvas with a depth buffer through a perspective shader; each frame
-- ends by reading one pixel. Runs two seconds and prints frames_per_second.
local W, H = 960, 540

local function ellipsoids()
  local v = {}
  local pi = 3.1415927410125732
  local steps, rings = 24, 12
  for e = 0, 99 do
    local cx, cy, cz = (e % 10) * 12 - 54, 0, math.floor(e / 10) * 12 - 54
    local r = 5
    for k = 0, rings - 1 do
      local p0, p1 = k * pi / rings, (k + 1) * pi / rings
      local strip = {}
      for i = 0, steps do
        local t = i * 2 * pi / steps
        local c, s = math.cos(t), math.sin(t)
        strip[#strip + 1] = {cx + c * math.sin(p0) * r, cy + s * math.sin(p0) * r, cz + math.cos(p0) * r}
        strip[#strip + 1] = {cx + c * math.sin(p1) * r, cy + s * math.sin(p1) * r, cz + math.cos(p1) * r}
      end
      for i = 1, #strip - 2 do
        local a, b, c = strip[i], strip[i + 1], strip[i + 2]
        if i % 2 == 0 then a, c = c, a end
        v[#v + 1] = {a[1], a[2], a[3]}; v[#v + 1] = {b[1], b[2], b[3]}; v[#v + 1] = {c[1], c[2], c[3]}
      end
    end
  end
  return v
end

local shader = love.graphics.newShader([[
uniform mat4 u_proj;
uniform vec3 u_offset;
vec4 position(mat4 transform_projection, vec4 vertex_position) {
  return u_proj * vec4(vertex_position.xyz + u_offset, 1.0);
}
]], [[
vec4 effect(vec4 colour, Image tex, vec2 uv, vec2 screen) { return colour; }
]])

function love.run()
  local mesh = love.graphics.newMesh({{"VertexPosition", "float", 3}}, ellipsoids(), "triangles", "static")
  local canvas = love.graphics.newCanvas(W, H)
  -- The runner's view: eye at (0, -300, 0) looking along +y, 60 degrees, near 1, far 2000.
  local f, aspect, n, fa = 1 / math.tan(math.rad(30)), W / H, 1, 2000
  local A, B = (fa + n) / (fa - n), -2 * fa * n / (fa - n)
  local proj = {f / aspect, 0, 0, 0,
                0, 0, f, 0,
                0, A, 0, 300 * A + B,
                0, 1, 0, 300}
  shader:send("u_proj", "row", proj)
  local frames, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.event.pump()
    love.graphics.setCanvas({canvas, depthstencil = true})
    love.graphics.clear(0.125, 0.125, 0.125, 1, false, 1)
    love.graphics.setDepthMode("lequal", true)
    love.graphics.setShader(shader)
    love.graphics.setColor(1, 0.5, 0.25, 1)
    for d = 0, 99 do
      shader:send("u_offset", {(d % 10) * 130 - 585, 200 + math.floor(d / 10) * 40, math.floor(d / 10) * 10 - 45})
      love.graphics.draw(mesh)
    end
    love.graphics.setShader()
    love.graphics.setDepthMode()
    love.graphics.setColor(1, 1, 1, 1)
    love.graphics.setCanvas()
    love.graphics.draw(canvas)
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    frames = frames + 1
  end
  print(string.format("frames_per_second %.1f", frames / (love.timer.getTime() - t0)))
  return function() return 0 end
end
