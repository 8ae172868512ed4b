-- copy: a text file copied line by line (from the first argument to the second).
local n = 0
local out = assert(io.open(arg[2], "wb"))
for line in io.lines(arg[1], "L") do
    out:write(line)
    n = n + 1
end
out:close()
print("copied " .. n)
