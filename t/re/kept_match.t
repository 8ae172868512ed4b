# A failing match leaves the match variables of the last successful one, also when the failing op had
# compiled a new pattern at run time (a new string or qr each time) in place of the one that matched: each
# step of fixtures/kept_match.tn reads $1, $2, $+, $^N, @-, @+, $#+, $#- and %+ after a match, a failing
# match or an empty pattern run by one op, and the same steps run by an op of their own each must read the
# same; once in a program without $&, once in one that names it (the matches then copy their subject).
use Testkit;

my %want = (
    "1 text scalar step 1" => "ab,12,12,12,0 0 3,5 2 5,2,2,u",
    "1 qr scalar step 2" => "ab,12,12,12,0 0 3,5 2 5,2,2,u",
    "2 text scalar step 2" => "c,d,d,d,6 6 7,8 7 8,2,2,u",
    "3 text scalar step 2" => "ab,12,12,12,0 0 3,5 2 5,2,2,u",
    "4 qr scalar step 1" => "ab,u,ab,ab,0 0,3 2,1,1,ab",
    "8 text listg step 1" => "aa,b,b,b,1 1 3,4 3 4,2,2,u",
    "9 qr subst step 1" => "aa,b,b,b,1 1 3,4 3 4,2,2,u",
    "10 text scalar step 1" => "\x{e9},n,n,n,3 3 5,6 4 6,2,2,u",
);
my %want_amp = (
    "1 text scalar step 2" => "|ab=12| cd=34",
    "10 qr scalar step 1" => "caf|\x{e9} n|a\x{ef}ve",
);

for my $mode ("", "amp") {
    my @lines = `$^X -I../lib fixtures/kept_match.tn $mode`;
    ok(@lines > 50, "the fixture ran" . ($mode ? " naming \$&" : ""));
    my (@differ, @wrong);
    for my $line (@lines) {
        chomp $line;
        utf8::decode($line);
        my ($step, $same, $apart) = $line =~ /^(.*?): (.*) \/ (.*)$/ or next;
        push @differ, $line if $same ne $apart;
        my $amp_part = $mode && $same =~ s/,([^,]*)$// ? $1 : undef;
        push @wrong, "$step: $same" if exists $want{$step} && $same ne $want{$step};
        push @wrong, "$step: $amp_part" if $mode && exists $want_amp{$step} && $amp_part ne $want_amp{$step};
    }
    ok(!@differ, "one op recompiling its pattern reads as separate ops" . ($mode ? ", naming \$&" : ""))
        or print map { "# $_\n" } @differ[0 .. ($#differ < 9 ? $#differ : 9)];
    ok(!@wrong, "the variables are the last successful match's" . ($mode ? ", naming \$&" : ""))
        or print map { "# $_\n" } @wrong;
}

done();
