# input: data/matrix.txt
{ for (i = 1; i <= NF; i++) m[NR, i] = $i; if (NF > cols) cols = NF }
END {
    for (i = 1; i <= cols; i++) {
        row = ""
        for (j = 1; j <= NR; j++) row = row (j > 1 ? " " : "") m[j, i]
        print row
    }
}
