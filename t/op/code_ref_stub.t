# A reference to a sub not yet defined, taken while the script is still being compiled, names the sub
# that the later definition fills in; the compile goes on undisturbed
my ($early, $inner);
BEGIN { $early = \&later; }
sub take { $inner = \&never; 1 }
BEGIN { take() }
my $after = "compiled";
sub later { "later" }
print "1..4\n";
print $early->() eq "later" ? "ok 1 - a reference taken in BEGIN calls the later definition\n" : "not ok 1\n";
print $early == \&later ? "ok 2 - and is that sub\n" : "not ok 2\n";
print !defined(&$inner) ? "ok 3 - a reference to a sub never defined stays undefined\n" : "not ok 3\n";
print $after eq "compiled" ? "ok 4 - the statements after the BEGIN blocks run\n" : "not ok 4\n";
