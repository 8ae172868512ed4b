-- closure: ten closures over their own counters, called two million times in turn.
local n = tonumber(arg[1] or 2000000)
local fs = {}
for k = 1, 10 do
    local t = 0
    fs[k] = function(x) t = t + k + x; return t end
end
local s = 0
for i = 0, n - 1 do s = fs[i % 10 + 1](i & 3) end
local total = 0
for k = 1, 10 do total = total + fs[k](0) end
print(s .. " " .. total)
