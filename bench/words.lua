-- words: a text file read line by line, counting its lines and its words (runs of non-blanks).
local n, w = 0, 0
for line in io.lines(arg[1]) do
    n = n + 1
    for _ in line:gmatch("%S+") do
        w = w + 1
    end
end
print("lines " .. n .. " words " .. w)
