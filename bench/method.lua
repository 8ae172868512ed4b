-- method: an object's method called two million times, reading and writing a field.
local Counter = {}
Counter.__index = Counter
function Counter.new(step) return setmetatable({ n = 0, step = step }, Counter) end
function Counter:bump() self.n = self.n + self.step; return self end
function Counter:count() return self.n end
local n = tonumber(arg[1] or 2000000)
local c = Counter.new(3)
for i = 1, n do c:bump() end
print(c:count())
