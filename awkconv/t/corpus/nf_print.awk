# input: data/matrix.txt
{ print $1, $NF, NF }
