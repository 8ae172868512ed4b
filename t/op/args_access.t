# shift, pop and constant subscripts of @_ and of package arrays: the arguments as the call passed them,
# aliases of the caller's values, and arrays with magic, holes or replaced by the sub itself.
use Testkit;

package Tied;
sub TIEARRAY { bless { a => [10, 20, 30], log => [] }, shift }
sub FETCH { push @{ $_[0]{log} }, "FETCH $_[1]"; $_[0]{a}[$_[1]] }
sub FETCHSIZE { scalar @{ $_[0]{a} } }
sub SHIFT { push @{ $_[0]{log} }, "SHIFT"; shift @{ $_[0]{a} } }
sub POP { push @{ $_[0]{log} }, "POP"; pop @{ $_[0]{a} } }
package main;

sub shift_all { my @got; while (@_) { my $v = shift; push @got, defined $v ? $v : "u" } "@got" }
sub pop_all { my @got; while (@_) { push @got, pop } "@got" }
sub shift_empty { my $v = shift; defined $v ? "defined" : "undef" }
sub first_two { my $a = $_[0]; my $b = $_[1]; (defined $a ? $a : "u") . "," . (defined $b ? $b : "u") }
sub set_first { $_[0] = "changed" }
sub shift_then_first { shift; $_[0] }
sub replaced { @_ = ("new", "list"); shift }
sub other_glob { local *_ = ["from", "glob"]; shift }
sub shared { &shift_empty }
sub shift_shared { my $x = shift; &shift_all }
sub capture { "x" =~ /(x)/; first_two($1, "y") }
sub later { my $first = $_[0]; "abc" =~ /(b)/; "$first $_[0]" }

my $var = "orig";
my @cases = (
    ["shift takes every argument in order", sub { shift_all(1, 2, 3) }, "1 2 3"],
    ["pop takes them from the end", sub { pop_all(1, 2, 3) }, "3 2 1"],
    ["shift of no arguments", sub { shift_empty() }, "undef"],
    ["an undefined argument", sub { shift_all(undef, 5) }, "u 5"],
    ["\$_[0] and \$_[1]", sub { first_two("a", "b") }, "a,b"],
    ["\$_[1] beyond the arguments", sub { first_two("a") }, "a,u"],
    ["\$_[0] of undef", sub { first_two(undef, "b") }, "u,b"],
    ["\$_[0] is the caller's value", sub { set_first($var); $var }, "changed"],
    ["\$_[0] after a shift", sub { shift_then_first("a", "b") }, "b"],
    ["shift after \@_ is assigned", sub { replaced("old") }, "new"],
    ["shift after *_ is localised", sub { other_glob("arg") }, "from"],
    ["&name shares the caller's \@_", sub { shared() }, "undef"],
    ["&name after a shift", sub { shift_shared(1, 2, 3) }, "2 3"],
    ["a match variable as the argument", sub { capture() }, "x,y"],
    ["\$_[0] aliases a match variable", sub { "q" =~ /(q)/; later($1) }, "q b"],
);
plan(@cases + 8);
for my $c (@cases) {
    my ($what, $code, $want) = @$c;
    my $got = $code->();
    ok($got eq $want, "$what ($got)");
}

# Package arrays: plain, missing, and tied.
our @plain = (1, 2, 3);
ok(shift(@plain) == 1 && pop(@plain) == 3 && "@plain" eq "2", "shift and pop of a package array");
ok(!defined shift(@never_seen) && !defined $never_seen[0], "shift of an array not made yet");
tie our @tied, "Tied";
my $obj = tied @tied;
ok(shift(@tied) == 10 && pop(@tied) == 30, "shift and pop of a tied array");
ok($tied[0] == 20, "a constant subscript of a tied array");
ok("@{ $obj->{log} }" eq "SHIFT POP FETCH 0", "the tie's calls (@{ $obj->{log} })");
@ARGV = ("one", "two");
ok(shift eq "one" && "@ARGV" eq "two", "shift outside a sub takes from \@ARGV");
our @holes;
$holes[2] = "c";
ok(!defined $holes[0] && $holes[2] eq "c" && !defined $holes[5], "constant subscripts of holes and beyond the end");
sub ro { eval { $_[0] = 1 }; $@ =~ /read-only/ ? "refused" : "allowed" }
ok(ro(1) eq "refused", "a constant argument stays read-only");
done();
