-- nested: a counting loop of a hundred steps inside a counting loop, three hundred thousand times.
local n = tonumber(arg[1] or 300000)
local s = 0
for i = 1, n do
  for j = 1, 100 do s = s + j end
end
print(s)
