-- pack: one million records of a 32-bit and a 16-bit big-endian integer, a byte, a 16-byte name and a double,
-- each packed, then unpacked again; prints the total length and a sum of the values read back.
local n = 1000000
local len, sum = 0, 0
local fmt = ">I4I2Bc16d"
for i = 1, n do
    local rec = string.pack(fmt, i, i % 65536, i % 256, "record", i * 2.0)
    len = len + #rec
    local a, b, c, name, d = string.unpack(fmt, rec)
    sum = sum + a + b + c + math.tointeger(d) + #name
end
print(len .. " " .. sum)
