# A case-insensitive literal on a UTF-8 subject is looked for by its first byte's two cases when no wider
# character folds to that byte: every //g walk must find what matching anchored at each place finds, over
# the fold cases (wide characters folding to ASCII letters, multi-character folds, Latin-1 letters).
use Testkit;

# The leftmost, non-overlapping matches, tried anchored at each place in turn.
sub anchored_walk {
    my ($s, $lit) = @_;
    my (@out, $at);
    my $from = 0;
    while ($from <= length $s) {
        my $found;
        for my $i ($from .. length $s) {
            pos($s) = $i;
            if ($s =~ /\G\Q$lit\E/gci) { $found = "$-[0]-$+[0]"; $at = $+[0]; last }
        }
        last unless defined $found;
        push @out, $found;
        $from = $at > $from ? $at : $from + 1;
    }
    return "@out";
}

sub scan_walk {
    my ($s, $lit) = @_;
    my @out;
    push @out, "$-[0]-$+[0]" while $s =~ /\Q$lit\E/gi;
    return "@out";
}

my @literals = ('cab', 'CAB', 'b', 'B', 'e', 'ba', 'xyz', 'BX', '1a', '-b', 'ss', 'st', 'ff', 'k', 'kab', 'sa',
                'i', 'fi', 'a', 'ya', "\x{e9}", "b\x{e9}", 'ca', 'r', 'Q', 'dz', 'l');
my @subjects = ("cab CAB cAb xcabx", "\x{e9}cab\x{c9}CAB", "\x{df}ss\x{1e9e}SS", "\x{212a}ab kab Kab",
                "\x{17f}a sa Sa", "\x{fb00}\x{fb01}ff fi", "\x{130}i\x{131}I", "b\x{e9}B\x{c9}", "\x{3a3}\x{3c3}\x{3c2}",
                "x\x{1c4}\x{1c5}\x{1c6}dz DZ", "\x{2c65}a \x{23a}A", "1a 1A -b -B", "QqQ rRr lL", "\x{e9}", "");
my ($checked, @wrong) = (0);
for my $lit (@literals) {
    for my $s (@subjects) {
        my $u = $s . "\x{100}";
        chop $u;    # the same characters as a UTF-8 string
        for my $subject ($u, $s) {
            my ($got, $want) = (scan_walk($subject, $lit), anchored_walk($subject, $lit));
            $checked++;
            push @wrong, "/$lit/i on '$subject': $got, want $want" if $got ne $want;
        }
    }
}
ok($checked > 500, "the table was run ($checked cases)");
is(join("\n", @wrong), "", "each //gi walk finds what anchored matching finds");

my $t = "x\x{e9}CaB\x{100}cab";
is(scan_walk($t, "cab"), "2-5 6-9", "the offsets count characters");
ok(("\x{212a}AB\x{100}" =~ /kab/i) && $-[0] == 0, "the Kelvin sign still starts a match of k");
ok(("\x{df}\x{100}" =~ /ss/i) && ("\x{fb00}\x{100}" =~ /ff/i), "a sharp s matches ss, and the ff ligature ff");
done();
