# input: data/emp.txt
# Names in upper case, departments in lower case, and a case-blind count of departments.
{ print toupper($1), tolower(toupper($2)) "/" length(tolower($0)); n[toupper(substr($2, 1, 1))]++ }
END { print "S", n["S"], "E", n["E"] }
