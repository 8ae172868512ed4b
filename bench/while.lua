-- while: a loop testing and stepping its own counter, adding it, thirty million times.
local n = tonumber(arg[1] or 30000000)
local s, i = 0, 0
while i < n do s = s + i; i = i + 1 end
print(s)
