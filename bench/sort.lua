-- sort: 1 000 000 integers from a linear congruential generator, sorted in place by numeric comparison
-- (argument "num") or, as strings, by string comparison (argument "str"); then a checksum of the order.
local strings = (arg[1] or "num") == "str"
local n = 1000000
local a = {}
local x = 42
for i = 1, n do
    x = (x * 1103515245 + 12345) % 2147483648
    a[i] = strings and tostring(x) or x
end
table.sort(a)
local h = 0
for i = 1, n do
    h = (h * 31 + math.tointeger(a[i])) % 1000000007
end
print(a[1] .. " " .. a[n // 2 + 1] .. " " .. a[n] .. " " .. h)
