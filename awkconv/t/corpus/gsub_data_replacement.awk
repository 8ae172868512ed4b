# input: data/repl.txt
# A replacement that comes from the data is text, never code: & is the match, \& a plain &.
{ r = "<" $2 ">"; s = $1; n = gsub(/a/, r, s); print n + 0, s; sub(/^./, $2); print }
