# input: data/log.txt
# sorted
{ status[$(NF - 1)]++ }
END { for (s in status) print s, status[s] }
