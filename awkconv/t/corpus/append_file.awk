# input: data/nums.txt
{ print $1 >> "app.txt" }
END { close("app.txt"); while ((getline v < "app.txt") > 0) t += v; print t }
