# input: data/config.txt
/^\[client\]/, /^\[end\]/ { print }
