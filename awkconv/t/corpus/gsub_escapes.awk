# input: data/names.txt
# A literal replacement read as awk reads it: \\& is a plain &, \\\\& a backslash and the match,
# and @ or / are plain characters.
{
    s = $1; gsub(/[aeiou]/, "\\&", s)
    t = $1; gsub(/[aeiou]/, "\\\\&", t)
    u = $1; sub(/^./, "@x/&", u)
    print s, t, u
}
