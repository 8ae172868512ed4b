# input: data/text.txt
/fox/
