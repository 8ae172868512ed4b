# input: data/emp.txt
{ print $1 > "out_names.txt" }
END {
    close("out_names.txt")
    while ((getline n < "out_names.txt") > 0) c++
    print c, "names written"
}
