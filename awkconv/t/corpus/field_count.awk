# input: data/text.txt
{ print NF }
