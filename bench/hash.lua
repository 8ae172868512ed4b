-- hash: a million string keys stored, then each looked up twice.
local n = tonumber(arg[1] or 1000000)
local h, count = {}, 0
for i = 1, n do h["key" .. i] = i; count = count + 1 end
local s = 0
for r = 1, 2 do
    for i = 1, n do s = s + h["key" .. i] end
end
print(count .. " " .. s)
