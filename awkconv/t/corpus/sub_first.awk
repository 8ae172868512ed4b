# input: data/text.txt
{ sub(/the/, "THE"); print }
