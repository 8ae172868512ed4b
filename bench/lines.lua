-- lines: a text file read line by line, counting its lines (the file is the first argument).
local n = 0
for _ in io.lines(arg[1]) do
    n = n + 1
end
print("lines " .. n)
