# input: data/nums.txt
function store(arr, key, val) { arr[key] = val }
function total(arr, n,   i, s) { for (i = 1; i <= n; i++) s += arr[i]; return s }
{ store(vals, NR, $1) }
END { print total(vals, NR) }
