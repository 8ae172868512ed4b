# A call's undefined scalar result used at once as an operand warns as the same value taken out of a list
# does (`(CALL)[0]`): "Use of uninitialized value in OP", whatever way the sub hands it back (a constant
# undef, an undefined lexical returned or left last, an empty shift, from a recursive call or a method), through the
# common exit or the general one (a sub that saved something on its way). Each case is compared with the
# list slice of the same call, which never takes the call's own target.
use strict;
use warnings;
use Testkit;

our $g;
sub u_const { return undef }
sub u_lex { my $n; return $n }
sub u_last { my $n; $n }
sub u_shift { my $n = shift; return $n }
sub u_bound { my ($a, $b) = @_; return $b }
sub u_deep { my $d = shift; return $d > 0 ? u_deep($d - 1) : undef }
sub u_deep_lex { my $d = shift; my $n; return $d > 0 ? u_deep_lex($d - 1) : $n }
sub u_local { local $g = 1; my $n; return $n }
sub u_meth { my ($self, $n) = @_; return $n }
sub u_str { my $n = "x"; undef $n; return $n }

my @subs = (
    [u_const => \&u_const], [u_lex => \&u_lex], [u_last => \&u_last], [u_shift => \&u_shift],
    [u_bound => sub { u_bound(1) }], [u_deep => sub { u_deep(3) }], [u_deep_lex => sub { u_deep_lex(2) }],
    [u_local => \&u_local], [u_meth => sub { main->u_meth }], [u_str => \&u_str],
);

my @warned;
local $SIG{__WARN__} = sub { my $m = shift; $m =~ s/ at .* line \d+\.\n//; push @warned, $m };
sub warnings_of { my $code = shift; @warned = (); my $r = $code->(); return join('|', @warned) . " => " . (defined $r ? $r : 'undef') }

my $one = 1;
for my $s (@subs) {
    my ($name, $f) = @$s;
    # the operators each read the call's value straight from the stack
    my @ops = (
        [addition => sub { $one + $f->() }, sub { $one + ($f->())[0] }],
        [subtraction => sub { $f->() - $one }, sub { ($f->())[0] - $one }],
        [multiplication => sub { 2 * $f->() }, sub { 2 * ($f->())[0] }],
        [concatenation => sub { "a" . $f->() }, sub { "a" . ($f->())[0] }],
        [numeric_eq => sub { $f->() == 0 ? 'eq' : 'ne' }, sub { ($f->())[0] == 0 ? 'eq' : 'ne' }],
        [abs => sub { abs $f->() }, sub { abs(($f->())[0]) }],
    );
    for my $op (@ops) {
        my ($what, $direct, $sliced) = @$op;
        my $want = warnings_of($sliced);
        like($want, qr/^Use of uninitialized value in /, "$name, $what: the slice warns");
        is(warnings_of($direct), $want, "$name, $what: the call's own result warns the same");
    }
}

# a named call, whose glob gives the sub at once, and a call assigned, which warns nowhere
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my $x = $one + u_lex();
    my $y = u_deep_lex(2) . "b";
    my $z = u_const();
    is(scalar(@w), 2, "named calls: the operators warn, the assignment does not");
    like($w[0] // '', qr/^Use of uninitialized value in addition \(\+\)/, "named call: addition");
    like($w[1] // '', qr/^Use of uninitialized value in concatenation/, "named recursive call: concatenation");
}

done();
