# print of lists, with the output field and record separators
print "1..9\n";
print "ok 1\n";
print "ok", " ", "2", "\n";
print STDOUT "ok 3\n";
{
    # without the field separator the line would read "ok4"
    local $, = " ";
    print "ok", "4\n";
}
$, = "";
$\ = "";
print "ok 5\n" if !defined($x);
{
    # without the record separator this line and the next would run together
    local $\ = "\n";
    print "ok 6 # record separator added";
}
print "ok ", 3 + 4, "\n";
# without the record separator the next line would run into this one
$\ = "!\n";
print "ok 8 # ends with a bang";
$\ = "";
print "ok 9\n";
