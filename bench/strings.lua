-- strings: a 50 MB string built by appending, then length, uc, lc, reverse, index, substr and join over it.
-- Lua strings are immutable: the appending goes through a buffer table, joined once at the end.
local n = 1000000
local buf = {}
for i = 1, n do
    buf[i] = "line " .. i .. ": the quick brown fox jumps over a dog\n"
end
local s = table.concat(buf)
buf = nil
local len = #s
local u = string.upper(s)
local l = string.lower(u)
local same = l == s and "same" or "differ"
local r = string.reverse(s)
local back = string.sub(r, 1, 40) == string.reverse(string.sub(s, -40)) and "reversed" or "not-reversed"
local find = string.find
local fox = 0
local p = find(s, "fox", 1, true)
while p do
    fox = fox + 1
    p = find(s, "fox", p + 3, true)
end
local parts = {}
local sub = string.sub
local x = 42
for k = 1, n do
    x = (x * 1103515245 + 12345) % 2147483648
    local q = x % (len - 12)
    parts[k] = sub(u, q + 1, q + 12)
end
local j = table.concat(parts, ",")
local dogs = 0
p = find(j, "DOG", 1, true)
while p do
    dogs = dogs + 1
    p = find(j, "DOG", p + 3, true)
end
print(len .. " " .. same .. " " .. back .. " " .. fox .. " " .. dogs .. " " .. #j .. " "
      .. ((find(j, "LINE 9", 1, true) or 0) - 1) .. " " .. (find(r, "enil", 1, true) - 1))
