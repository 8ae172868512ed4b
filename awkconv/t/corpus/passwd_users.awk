# input: data/passwd.txt
# switches: -F:
$3 >= 1000 { print $1, $6 }
