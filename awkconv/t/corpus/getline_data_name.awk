# input: data/names.txt
# A file name read from the data is only ever a name: one that looks like a command or a mode is a
# missing file, so nothing is read and nothing runs.
{ c++; n = 0; while ((getline line < $0) > 0) n++; print c, n }
END {
    if ((getline t < "PWNED_BY_NAME") > 0) print "a command ran"
    if ((getline t < "PWNED_TOO") > 0) print "a mode was taken from the name"
    print "done"
}
