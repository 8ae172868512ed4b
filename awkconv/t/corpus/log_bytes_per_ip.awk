# input: data/log.txt
# sorted
{ bytes[$1] += $NF; hits[$1]++ }
END { for (ip in bytes) printf "%s %d %d\n", ip, hits[ip], bytes[ip] }
