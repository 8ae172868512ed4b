# A property table loaded in the middle of a match, after the matcher saved captures: the match state
# the load sets aside must fit on the save stack whatever the captures left there. Each property below
# is used for the first time in its match, at the top level where the save stack is shallow.
use Testkit;
plan(4);

my $r = "abab" =~ /(a)(?:(b)|c)(?:(d)|e)*\p{Lu}/ ? "matched" : "no";
ok($r eq "no", "\\p{Lu} loaded after three groups were saved");
$r = "abX" =~ /(a)(?:(b)|c)(?:(d)|e)*\p{Lu}/ ? $& : "no";
ok($r eq "abX", "and matched once loaded");
$r = "ab\x{3b1}" =~ /(a)(?:(b)|c)(?:(d)|e)*?(?:(f)|g)*\p{Greek}/ ? $& : "no";
ok($r eq "ab\x{3b1}", "\\p{Greek} loaded after four groups were saved");
$r = "xyz1" =~ /((((x))))(?:(y)|q)*(?:(z)|w)+\p{Nd}/ ? "$&$2$6" : "no";
ok($r eq "xyz1xz", "\\p{Nd} loaded after six groups were saved");
done();
