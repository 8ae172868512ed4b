# Match offsets in a UTF-8 subject count characters, whichever way the match was found: a pattern that is
# one fixed string is proven by its search alone, without the matcher, and that path must count the same.
# The script never names the whole-match variable, so that the search alone may prove such a match.
my @cases;
sub case { push @cases, [@_] }

sub wide { my $s = shift; utf8::upgrade($s); $s }
# Every start and end offset of the last match.
sub spans { join " ", map { defined $-[$_] ? "$-[$_]-$+[$_]" : "u" } 0 .. $#- }

my $t = "caf\x{e9} \x{263a} \x{263a}x";    # c a f e-acute space smiley space smiley x
my $latin = wide("\x{e9}\x{e9}ab");

case(sub { $t =~ /\x{263a}/ && spans() }, "5-6", "a wide literal after a two-byte character");
case(sub { $t =~ /\x{263a}x/ && spans() }, "7-9", "a literal of a wide character and an ASCII one");
case(sub { $t =~ /x/ && spans() }, "8-9", "an ASCII literal after wide characters");
case(sub { $latin =~ /ab/ && spans() }, "2-4", "an ASCII literal in an upgraded Latin-1 subject");
case(sub { $t =~ /\x{e9} \x{263a}/ && spans() }, "3-6", "a literal that starts with a two-byte character");
case(sub { "\x{10348}z\x{10348}" =~ /\x{10348}/ && spans() }, "0-1", "a four-byte literal at the start");
case(sub { "z\x{10348}\x{10348}" =~ /\x{10348}\x{10348}/ && spans() }, "1-3", "two four-byte characters");
case(sub { $t =~ /(\x{263a})x/ && spans() }, "7-9 7-8", "a group around the wide literal");
case(sub { $t =~ /f(\x{e9})( )/ && spans() }, "2-5 3-4 4-5", "groups after a two-byte character");
case(sub { "abc \x{263a}" =~ /\x{263a}/ && spans() }, "4-5", "a wide literal after ASCII only");
case(sub { "ab \x{e9}x" =~ /x/ && spans() }, "4-5", "a byte subject counts bytes, which are its characters");
case(sub { my @l = ($t =~ /\x{263a}/); "@l " . spans() }, "1 5-6", "list context");
case(sub { $t =~ /\x{263a}/ && substr($t, $-[0], $+[0] - $-[0]) eq "\x{263a}" ? "same" : "differs" }, "same",
     "substr at the offsets gives the matched text");

# /g: pos and the offsets, in scalar and list context.
case(sub { pos($t) = 0; $t =~ /\x{263a}/g; pos($t) . " " . spans() }, "6 5-6", "scalar /g, first match");
case(sub { pos($t) = 0; $t =~ /\x{263a}/g; $t =~ /\x{263a}/g; pos($t) . " " . spans() }, "8 7-8",
     "scalar /g, second match");
case(sub { pos($t) = 0; my @p; push @p, pos($t) . ":$-[0]" while $t =~ /\x{263a}/g; "@p" }, "6:5 8:7",
     "a /g loop");
case(sub { my @l = ($t =~ /\x{263a}/g); scalar(@l) . " " . spans() }, "2 7-8", "list /g");

# split by a fixed string.
case(sub { join "|", map { length } split /\x{263a}/, $t }, "5|1|1", "split by a wide literal");
case(sub { join "|", split /\x{263a} /, $t }, "caf\x{e9} |\x{263a}x", "split by a wide literal and a space");
case(sub { join "|", split /x/, wide("\x{e9}x\x{263a}xb") }, "\x{e9}|\x{263a}|b", "split by an ASCII literal");

# After s///: the offsets of its last match, in the subject as it was.
case(sub { my $s = $t; $s =~ s/\x{263a}/X/; "$s " . spans() }, "caf\x{e9} X \x{263a}x 5-6",
     "s/// with a shorter replacement, made in place");
case(sub { my $s = $t; $s =~ s/\x{263a}/XYZW/; "$s " . spans() }, "caf\x{e9} XYZW \x{263a}x 5-6",
     "s/// with a longer replacement, made into a new string");
case(sub { my $s = $t; $s =~ s/\x{263a}/\x{263b}/g; "$s " . spans() }, "caf\x{e9} \x{263b} \x{263b}x 7-8",
     "s///g with a replacement of the same length");
case(sub { my $s = $t; $s =~ s/\x{263a}/-/g; "$s " . spans() }, "caf\x{e9} - -x 7-8", "s///g, shorter");
case(sub { my $s = $t; $s =~ s/ /--/g; "$s " . spans() }, "caf\x{e9}--\x{263a}--\x{263a}x 6-7", "s///g, longer");
case(sub { my $s = $t; $s =~ s/\x{263a}/uc "a"/e; "$s " . spans() }, "caf\x{e9} A \x{263a}x 5-6",
     "s///e");

print "1.." . @cases . "\n";
my $n = 0;
for my $c (@cases) {
    my ($code, $want, $what) = @$c;
    $n++;
    my $got = eval { $code->() };
    $got = "died: $@" unless defined $got;
    print $got eq $want ? "ok $n - $what\n" : "not ok $n - $what: got '$got', want '$want'\n";
}
