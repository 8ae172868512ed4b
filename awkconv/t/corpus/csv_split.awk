# input: data/csv.txt
NR > 1 {
    n = split($0, f, ",")
    printf "%s:%d:%s\n", f[2], n, f[n]
}
