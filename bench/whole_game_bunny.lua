-- The LÖVE 11 side of bench/whole_game.cpp's bunnymark. Arguments: the
-- number of bunnies, the sprite's size, 1 or 0 to move them in love.update,
-- 1 or 0 to draw them in love.draw, and 1 to draw them into a 960 x 540
-- canvas with a depth-stencil buffer (2: without one), cleared to the
-- room's colour each frame, which is then drawn to the window (the two
-- passes of a runner's application surface; 0 or none: straight into the
-- window); then the window's width and height (960 x 540) and the number of
-- frames timed (300). Each bunny is a table with its place and
-- speed; love.update adds the speeds and negates one at the window's edges.
-- Frames 30 and 30 + the frames timed are marked on standard output and the
-- frame rate between them printed, then the game quits.
local a = love.arg.parseGameArguments(arg)
local n, size = tonumber(a[1]) or 1000, tonumber(a[2]) or 32
local doStep, doDraw = a[3] ~= "0", a[4] ~= "0"
local throughCanvas, canvasDepth = a[5] == "1" or a[5] == "2", a[5] == "1"
local W, H = tonumber(a[6]) or 960, tonumber(a[7]) or 540
local timed = tonumber(a[8]) or 300
local maxX, maxY = W - size, H - size
local bunnies, img, canvas, frame, t0 = {}, nil, nil, 0, 0

function love.load()
  love.graphics.setDefaultFilter("nearest", "nearest")
  local data = love.image.newImageData(size, size)
  local span = math.max(1, size - 1)
  data:mapPixel(function(x, y) return x / span, y / span, 0.5, 0.5 end)
  img = love.graphics.newImage(data)
  if throughCanvas then canvas = love.graphics.newCanvas(W, H) end
  for i = 1, n do
    bunnies[i] = {x = love.math.random() * maxX, y = love.math.random() * maxY,
                  vx = love.math.random() * 8 - 4, vy = love.math.random() * 8 - 4}
  end
end

function love.update()
  frame = frame + 1
  if frame == 30 then
    t0 = love.timer.getTime()
    io.write("mark 30\n")
    io.flush()
  end
  if doStep then
    for i = 1, n do
      local b = bunnies[i]
      b.x = b.x + b.vx
      b.y = b.y + b.vy
      if b.x < 0 or b.x > maxX then b.vx = -b.vx end
      if b.y < 0 or b.y > maxY then b.vy = -b.vy end
    end
  end
  if frame == 30 + timed then
    io.write("mark " .. (30 + timed) .. "\n")
    io.write(string.format("fps %.2f\n", timed / (love.timer.getTime() - t0)))
    io.flush()
    love.event.quit()
  end
end

function love.draw()
  if canvas then
    love.graphics.setCanvas({canvas, depthstencil = canvasDepth})
    love.graphics.clear(0.25, 0.25, 0.25, 1)
  end
  if doDraw then
    for i = 1, n do
      local b = bunnies[i]
      love.graphics.draw(img, b.x, b.y)
    end
  end
  if canvas then
    love.graphics.setCanvas()
    love.graphics.draw(canvas, 0, 0)
  end
end
