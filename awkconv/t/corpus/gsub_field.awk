# input: data/log.txt
{ gsub(/\//, "|", $7); print $7 }
