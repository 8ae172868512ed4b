# input: data/config.txt
/^\[server\]/ { getline; print "after server:", $0 }
