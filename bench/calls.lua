-- calls: a two-argument function called three million times.
local function add(x, y) return x + y end
local n = tonumber(arg[1] or 3000000)
local s = 0
for i = 1, n do s = add(s, i & 7) end
print(s)
