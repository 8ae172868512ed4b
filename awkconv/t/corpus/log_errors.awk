# input: data/log.txt
$(NF - 1) >= 400 { print NR, $7, $(NF - 1) }
