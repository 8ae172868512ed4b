# The normalization conformance file of the Unicode Character Database (unicode-data), every line whose
# characters all belong to Unicode 5.2: the four forms with the invariants the file states, the quick checks
# against the forms, and the quick-check properties of DerivedNormalizationProps.txt for every 5.2 character.
use Testkit;
use Canonform qw(:all);

my $ucd = "/usr/share/unicode";

# The characters of Unicode 5.2, from DerivedAge.txt.
my %old;
open(my $age, "<", "$ucd/DerivedAge.txt") or die "DerivedAge.txt: $!";
while (my $l = <$age>) {
    next unless $l =~ /^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\d+)\.(\d+)/;
    next if $3 > 5 || ($3 == 5 && $4 > 2);
    $old{$_} = 1 for hex($1) .. hex(defined $2 ? $2 : $1);
}
close $age;
ok(scalar(keys %old) > 100000, "Unicode 5.2 has over 100000 characters") or print "# " . scalar(keys %old) . "\n";

sub str { join("", map { chr(hex($_)) } split(/ /, $_[0])) }
sub hexs { join(" ", map { sprintf("%04X", ord($_)) } split(//, $_[0])) }

my %form = (NFC => \&NFC, NFD => \&NFD, NFKC => \&NFKC, NFKD => \&NFKD);
# The file's invariants: for each form, which column it gives for each input column.
my %want = (
    NFC => [2, 2, 2, 4, 4],
    NFD => [3, 3, 3, 5, 5],
    NFKC => [4, 4, 4, 4, 4],
    NFKD => [5, 5, 5, 5, 5],
);
my %check = (NFC => \&checkNFC, NFD => \&checkNFD, NFKC => \&checkNFKC, NFKD => \&checkNFKD);

open(my $in, "-|", "bzip2 -dc $ucd/NormalizationTest.txt.bz2") or die "NormalizationTest: $!";
my ($lines, $skipped, $bad, $badcheck, $badfcc) = (0, 0, 0, 0, 0);
my %part1;
my $part = "";
while (my $l = <$in>) {
    if ($l =~ /^\@(Part\d)/) { $part = $1; next }
    next if $l =~ /^#/ || $l !~ /;/;
    my @c = (split(/;/, $l))[0 .. 4];
    if (grep { !$old{hex($_)} } map { split(/ /, $_) } @c) { $skipped++; next }
    $lines++;
    $part1{hex($c[0])} = 1 if $part eq "Part1";
    my @s = map { str($_) } @c;
    for my $f (sort keys %form) {
        for my $i (0 .. 4) {
            my $got = $form{$f}->($s[$i]);
            my $w = $s[$want{$f}[$i] - 1];
            if ($got ne $w) {
                print "# $f(c" . ($i + 1) . ") of $c[0]: got " . hexs($got) . ", want " . hexs($w) . "\n" if $bad++ < 10;
            }
            # A quick check never contradicts the form: yes means unchanged, no means changed.
            my $q = $check{$f}->($s[$i]);
            if (defined($q) && ($q ? $got ne $s[$i] : $got eq $s[$i])) {
                print "# check$f(c" . ($i + 1) . ") of $c[0] says " . ($q ? "yes" : "no") . "\n" if $badcheck++ < 10;
            }
        }
    }
    # A form's result passes its own check; FCC's result passes checkFCC and composes back to the same NFC.
    for my $i (0 .. 4) {
        my $fcc = FCC($s[$i]);
        $badfcc++ if defined(checkFCC($fcc)) && !checkFCC($fcc);
        $badfcc++ if NFC($fcc) ne NFC($s[$i]) || !checkFCD(NFD($s[$i]));
    }
}
close $in;
ok($lines > 15000, "the file's 5.2 lines were read");
print "# $lines lines of Unicode 5.2, $skipped with later characters\n";
ok($skipped > 0, "lines with later characters are left out");
is($bad, 0, "every 5.2 line: NFC, NFD, NFKC and NFKD give the file's columns");
is($badcheck, 0, "every quick check agrees with its form");
is($badfcc, 0, "FCC results are FCC and FCD, and compose to the same NFC");

# Every 5.2 character outside Part 1 is its own normal form in all four.
my $moved = 0;
for my $cp (sort { $a <=> $b } keys %old) {
    next if $part1{$cp} || ($cp >= 0xD800 && $cp <= 0xDFFF);
    my $c = chr($cp);
    for my $f (sort keys %form) {
        if ($form{$f}->($c) ne $c) {
            printf("# %s(U+%04X) is not itself\n", $f, $cp) if $moved++ < 10;
        }
    }
}
is($moved, 0, "characters without a decomposition are left alone");

# The quick-check properties: N and M for NFD, NFC, NFKD and NFKC.
my %qc;
open(my $props, "<", "$ucd/DerivedNormalizationProps.txt") or die "DerivedNormalizationProps.txt: $!";
while (my $l = <$props>) {
    next unless $l =~ /^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(NFK?[CD]_QC)\s*;\s*([NM])/;
    my ($lo, $hi, $prop, $v) = (hex($1), hex(defined $2 ? $2 : $1), $3, $4);
    for my $cp ($lo .. $hi) {
        $qc{$prop}{$cp} = $v if $old{$cp};
    }
}
close $props;
my %pred = (
    "NFD_QC N" => \&isNFD_NO, "NFKD_QC N" => \&isNFKD_NO, "NFC_QC N" => \&isNFC_NO, "NFKC_QC N" => \&isNFKC_NO,
    "NFC_QC M" => \&isNFC_MAYBE, "NFKC_QC M" => \&isNFKC_MAYBE,
);
for my $name (sort keys %pred) {
    my ($prop, $v) = split(/ /, $name);
    my $wrong = 0;
    for my $cp (sort { $a <=> $b } keys %old) {
        my $want = ($qc{$prop}{$cp} || "") eq $v;
        # NFKC_QC=M is the same set as NFC_QC=M except for characters that NFKC already changes.
        $want = ($qc{NFC_QC}{$cp} || "") eq "M" if $name eq "NFKC_QC M";
        my $got = $pred{$name}->($cp) ? 1 : 0;
        if ($got != ($want ? 1 : 0)) {
            printf("# %s of U+%04X: got %d\n", $name, $cp, $got) if $wrong++ < 5;
        }
    }
    is($wrong, 0, "$prop=$v holds for exactly the characters the predicate names");
}
done();
