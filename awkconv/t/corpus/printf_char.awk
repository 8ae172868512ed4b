# input: data/emp.txt
# Initials of the names, a letter of a code, the first of a string and a digit field as a code.
{ printf "%c.%c%c%c\n", $1, 65 + NR % 26, "xyz", $4 + 48 }
$4 > 0 { w = 3; printf "<%*c|%-2c>", w, $2, $4 }
END { s = sprintf("[%c|%-3c|%c%%c]", "hello", "w" "v", 33); print s }
