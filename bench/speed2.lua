-- speed2.lua: the lua5.4 side of the bench/speed2.tn jobs that Lua's own patterns can do, over the same text,
-- each printing "job checksum cpu-seconds peak-kB" (altclass as the class [abc]+, gliteral as a plain find).
local function text(n)
  local x, w = 12345, {}
  local letters = {'a', 'b', 'c', 'a', 'b', 'x', 'y', 'e'}
  for k = 1, n do
    x = (x * 1103515245 + 12345) % 2147483648
    local len = 1 + (x >> 16) % 7
    local t = {}
    for i = 1, len do t[i] = letters[((x >> (3 * i)) & 7) + 1] end
    w[k] = table.concat(t)
  end
  return table.concat(w, ' ')
end

local function peak_kb()
  local f = io.open('/proc/self/status')
  if not f then return 0 end
  for line in f:lines() do
    local kb = line:match('^VmHWM:%s+(%d+)')
    if kb then f:close() return tonumber(kb) end
  end
  f:close()
  return 0
end

local jobs = {}

function jobs.altclass()
  local s = text(200000)
  local t0 = os.clock()
  local n, len = 0, 0
  for _ = 1, 5 do
    for m in s:gmatch('[abc]+') do n = n + 1; len = len + #m end
  end
  return n .. ':' .. len, os.clock() - t0
end

function jobs.gliteral()
  local s = text(200000)
  local t0 = os.clock()
  local n = 0
  for _ = 1, 20 do
    local at = 1
    while true do
      local b, e = s:find('ab', at, true)
      if not b then break end
      n = n + 1
      at = e + 1
    end
  end
  return n, os.clock() - t0
end

function jobs.inthash()
  local t0 = os.clock()
  local h = {}
  for i = 1, 1000000 do h['k' .. i] = i end
  local sum = 0
  for i = 1, 1000000 do sum = sum + #tostring(h['k' .. i]) end
  return sum, os.clock() - t0
end

for _, job in ipairs(arg) do
  local sum, secs = jobs[job]()
  print(string.format('%s %s %.3f %d', job, sum, secs, peak_kb()))
end
