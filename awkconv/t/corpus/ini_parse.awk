# input: data/config.txt
/^[#;]/ { next }
/^\[/ { section = substr($0, 2, length($0) - 2); next }
NF >= 3 && $2 == "=" { print section "." $1 "=" $3 }
