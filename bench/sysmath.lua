-- sysmath: 10^6 rounds of floor, ceil and fmod, then 10^5 date formattings, through math and os.date.
local n = tonumber(arg[1]) or 1000000
local total = 0.0
for i = 1, n do
    local x = i * 0.37 - 1000
    total = total + math.floor(x) + math.ceil(x) + math.fmod(x, 7.5)
end
local len, days = 0, 0
for i = 0, n // 10 - 1 do
    local t = os.time{year = 2000 + i % 50, month = 1 + i % 12, day = 1 + i % 28, hour = (i // 3600) % 24,
                      min = (i // 60) % 60, sec = i % 60, isdst = false}
    local s = os.date("%Y-%m-%d %H:%M:%S", t)
    len = len + #s
    days = days + tonumber(s:sub(9, 10))
end
print(string.format("%.3f %d %d", total, len, days))
