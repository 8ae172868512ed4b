# input: data/csv.txt
# The parts of a line made by split, handed to a function that joins them back.
function rejoin(parts, n,   i, s) { s = parts[1]; for (i = 2; i <= n; i++) s = s "|" parts[i]; return s }
{ n = split($0, f, ","); print n, rejoin(f, n) }
