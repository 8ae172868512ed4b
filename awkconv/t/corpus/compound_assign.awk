# input: data/nums.txt
{ x = $1; x += 3; x -= 1; x *= 2; x /= 2; x %= 5; y = 2; y ^= 3; print $1, x, y }
