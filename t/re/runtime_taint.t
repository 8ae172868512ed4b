# Patterns compiled at run time from tainted text, in a child run under taint checks: the compiled pattern
# is tainted while its text is, and a code block is refused in it; split at white space under the locale
# taints its fields
BEGIN { unshift @INC, "../lib/fixtures" }
my $child = <<'CHILD';
sub tainted { my $v = shift; !eval { eval("#" . substr($v, 0, 0)); 1 } }
my $dirty = substr($ENV{PATH}, 0, 0);
my $pat = $dirty . "(o)";
my $clean = "(o)";
print "dirty text: ", ("foo" =~ /$pat/ && tainted($1)) ? 1 : 0, "\n";
print "clean text: ", ("foo" =~ /$clean/ && tainted($1)) ? 1 : 0, "\n";
my @seen;
for my $p ($pat, $clean, $pat) { push @seen, ("foo" =~ /$p/ && tainted($1)) ? 1 : 0 }
print "same text kept: @seen\n";
print "qr object: ", tainted(qr/$pat/) ? 1 : 0, "\n";
print "qr object of clean text: ", tainted(qr/$clean/) ? 1 : 0, "\n";
my $code = qr/(?{ 1 })/;
eval { "ox" =~ /$pat$code/ };
print "code block: ", $@ =~ /^(.*) at -e line \d+\.$/ ? $1 : $@, "\n";
print "code block, clean text: ", (eval { "ox" =~ /$clean$code/ } ? 1 : 0), "\n";
my @locale_white;
{ use locale; @locale_white = split " ", "a b"; }
my @plain_white = split " ", "a b";
my @locale_comma;
{ use locale; @locale_comma = split /,/, "a,b"; }
print "split under the locale: ", join(" ", map { tainted($_->[0]) ? 1 : 0 } \@locale_white, \@plain_white,
    \@locale_comma), "\n";
CHILD
my @want = (
    "dirty text: 1", "clean text: 0", "same text kept: 1 0 1", "qr object: 1", "qr object of clean text: 0",
    "code block: Eval-group in insecure regular expression in regex m/(o)(?-xism:(?{ 1 }))/",
    "code block, clean text: 1",
    "split under the locale: 1 0 0",
);
open(my $fh, "-|", $^X, "-T", "-e", $child) or die "can't run $^X: $!";
my @got = <$fh>;
close $fh;
chomp @got;
my @cases = (["the child runs under taint checks", $?, 0]);
for my $i (0 .. $#want) {
    my ($what) = split /:/, $want[$i];
    push @cases, [$what, defined $got[$i] ? $got[$i] : "(nothing)", $want[$i]];
}
require CaseTable;
CaseTable::run(@cases);
