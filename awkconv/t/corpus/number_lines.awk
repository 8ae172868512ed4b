# input: data/text.txt
{ print NR ": " $0 }
