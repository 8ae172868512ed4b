-- interp: a string interpolating two integers built three million times.
local n = tonumber(arg[1] or 3000000)
local len = 0
for i = 1, n do local s = "item " .. i .. " of " .. n; len = len + #s end
print(len)
