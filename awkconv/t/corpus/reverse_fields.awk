# input: data/matrix.txt
{
    s = ""
    for (i = NF; i > 0; i--) s = s $i (i > 1 ? " " : "")
    print s
}
