-- blocks: a file copied in 64 KiB blocks (from the first argument to the second).
local n = 0
local f = assert(io.open(arg[1], "rb"))
local out = assert(io.open(arg[2], "wb"))
while true do
    local buf = f:read(65536)
    if not buf then break end
    out:write(buf)
    n = n + #buf
end
out:close()
f:close()
print("bytes " .. n)
