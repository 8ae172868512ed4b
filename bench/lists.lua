-- lists: ranges, map and grep over a large array, push/pop, unshift/shift, splice and join.
-- The front of a table is not O(1) in Lua: unshift/shift move a head index down and up.
local n = 1000000
local a = {}
for i = 1, n do a[i] = i end
local b = {}
for i = 1, n do b[i] = a[i] * 3 end
local c, nc = {}, 0
for i = 1, n do
    local v = b[i]
    if v % 7 == 0 then nc = nc + 1; c[nc] = v end
end
local total = 0
local q, top = {}, 0
for i = 1, n do top = top + 1; q[top] = i end
while top > 0 do total = total + q[top]; q[top] = nil; top = top - 1 end
local head, tail = 1, 0
for i = 1, n do head = head - 1; q[head] = i end
while head <= tail do total = total + q[head]; q[head] = nil; head = head + 1 end
local d = {}
for i = 1, 10000 do d[i] = i - 1 end
local move = table.move
for k = 1, 20000 do
    local p = (k * 7919) % 9995 + 1
    local x = move(d, p, p + 4, 1, {})
    move(d, p + 5, #d, p)
    for i = #d - 4, #d do d[i] = nil end
    p = (k * 104729) % 9995 + 1
    move(d, p, #d, p + 5)
    move(x, 1, 5, p, d)
end
local j = table.concat(c, ",")
local dsum = 0
for i = 1, #d do dsum = (dsum * 31 + d[i]) % 1000000007 end
print(#b .. " " .. nc .. " " .. total .. " " .. dsum .. " " .. #j .. " " .. c[nc])
