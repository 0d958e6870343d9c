-- The LÖVE 11 side of bench/room_draw.cpp. Arguments: mode ("sprites" or
-- "canvas"), the number of sprites, the sprite's size.
-- sprites: n sprites move by their speeds and bounce at the edges of a
-- 960 x 540 area, drawn each frame into a canvas that is then drawn to the
-- screen. canvas: a 256 x 256 canvas set, cleared, drawn into with 64
-- sprites, unset and drawn, each frame. Each frame ends by reading one pixel
-- of the canvas. Runs two seconds and prints frames_per_second.
function love.run()
  local a = love.arg.parseGameArguments(arg)
  local mode, n, size = a[1] or "sprites", tonumber(a[2]) or 1000, tonumber(a[3]) or 32
  local W, H = 960, 540
  love.graphics.setDefaultFilter("nearest", "nearest")
  local data = love.image.newImageData(size, size)
  local span = math.max(1, size - 1)
  data:mapPixel(function(x, y) return x / span, y / span, 0.5, 0.5 end)
  local img = love.graphics.newImage(data)
  local canvas = mode == "canvas" and love.graphics.newCanvas(256, 256) or love.graphics.newCanvas(W, H)
  local xs, ys, hs, vs, seed = {}, {}, {}, {}, 12345
  local function nxt(m)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % m
  end
  for i = 1, n do
    xs[i] = nxt(W - size); ys[i] = nxt(H - size)
    hs[i] = nxt(9) - 4 + 0.5; vs[i] = nxt(9) - 4 + 0.5
  end
  love.graphics.setBlendMode("alpha")
  local frames, t0 = 0, love.timer.getTime()
  while love.timer.getTime() - t0 < 2 do
    love.event.pump()
    if mode == "canvas" then
      love.graphics.setCanvas(canvas)
      love.graphics.clear(0.125, 0.125, 0.125, 1)
      for i = 0, 63 do love.graphics.draw(img, (i % 8) * 32, math.floor(i / 8) * 32) end
      love.graphics.setCanvas()
      love.graphics.draw(canvas, 100, 100)
    else
      for i = 1, n do
        local x, y, h, v = xs[i] + hs[i], ys[i] + vs[i], hs[i], vs[i]
        if (x < 0 and h < 0) or (x > W - size and h > 0) then hs[i] = -h end
        if (y < 0 and v < 0) or (y > H - size and v > 0) then vs[i] = -v end
        xs[i], ys[i] = x, y
      end
      love.graphics.setCanvas(canvas)
      love.graphics.clear(0.75, 0.75, 0.75, 1)
      for i = 1, n do love.graphics.draw(img, xs[i], ys[i]) end
      love.graphics.setCanvas()
      love.graphics.draw(canvas)
    end
    canvas:newImageData(1, 1, 0, 0, 1, 1)
    frames = frames + 1
  end
  print(string.format("frames_per_second %.1f", frames / (love.timer.getTime() - t0)))
  return function() return 0 end
end
