# input: data/log.txt
{ n = split($4, t, /[\[\/:]/); print t[2], t[4], n }
