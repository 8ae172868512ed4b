-- nextmethod: a diamond of four classes whose method calls the next one in C3 order (Bottom, Left, Right,
-- Base), looked up at every level in the order list, called 300 000 times (the argument is ignored).
local order = {}
local function nextmethod(self, class, name)
  local mro = order[getmetatable(self).__index]
  for i = 1, #mro do
    if mro[i] == class then
      for j = i + 1, #mro do
        local m = rawget(mro[j], name)
        if m then return m end
      end
    end
  end
end
local Base = {}
function Base.value(self) return self.n end
local Left = {}
function Left.value(self) return 1 + nextmethod(self, Left, "value")(self) end
local Right = {}
function Right.value(self) return 2 + nextmethod(self, Right, "value")(self) end
local Bottom = {}
function Bottom.value(self) return 3 + nextmethod(self, Bottom, "value")(self) end
order[Bottom] = {Bottom, Left, Right, Base}
local obj = setmetatable({n = 1}, {__index = Bottom})
local s = 0
for i = 1, 300000 do
  s = s + obj:value()
end
print(s)
