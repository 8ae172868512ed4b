# Identifiers in UTF-8 source under the utf8 pragma: letters of several scripts, combining marks and digits
# of other scripts after the first character, and package names
use utf8;
my $жук = 1;
my $λόγος = 2;
my $中文 = 3;
my $שלום = 4;
my $x٣ = 5;
my $é̂ = 6;
our $Ωmega = 7;
sub naïve { return 8 }
package Ελλάδα;
sub όνομα { return 9 }
package main;
my @cases = (
    [$жук, 1, "a Cyrillic name"],
    [$λόγος, 2, "a Greek name with an accent"],
    [$中文, 3, "a CJK name"],
    [$שלום, 4, "a Hebrew name"],
    [$x٣, 5, "an Arabic-Indic digit after the first character"],
    [$é̂, 6, "a combining mark after a letter"],
    [$main::Ωmega, 7, "a package variable"],
    [naïve(), 8, "a sub name"],
    [Ελλάδα::όνομα(), 9, "a package name and a sub in it"],
);
print "1..", scalar(@cases), "\n";
my $n = 0;
for my $c (@cases) {
    $n++;
    my ($got, $want, $what) = @$c;
    print $got == $want ? "ok $n - $what\n" : "not ok $n - $what\n";
}
