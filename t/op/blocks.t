# nested blocks, lexical scopes and package variables
print "1..8\n";
my $x = 1;
{
    my $x = 2;
    {
        my $x = 3;
        print "not " unless $x == 3; print "ok 1\n";
    }
    print "not " unless $x == 2; print "ok 2\n";
}
print "not " unless $x == 1; print "ok 3\n";
$g = "main";
{
    package Other;
    $g = "other";
    print "not " unless $Other::g eq "other"; print "ok 4\n";
}
print "not " unless $g eq "main" && $Other::g eq "other"; print "ok 5\n";
{
    local $g = "localised";
    print "not " unless $main::g eq "localised"; print "ok 6\n";
}
print "not " unless $g eq "main"; print "ok 7\n";
my $outer = "o";
{
    $outer .= "i";
}
print "not " unless $outer eq "oi"; print "ok 8\n";
