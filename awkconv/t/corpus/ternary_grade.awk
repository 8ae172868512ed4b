# input: data/emp.txt
{ print $1, (($4 >= 25) ? "high" : ($4 >= 10) ? "mid" : "low") }
