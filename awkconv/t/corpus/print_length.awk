# input: data/text.txt
{ print length }
