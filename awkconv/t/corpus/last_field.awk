# input: data/emp.txt
{ print $NF }
