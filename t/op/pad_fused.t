# Operators whose operands are plain lexicals, or a lexical and a constant, run fused with the fetches: the
# operands read where they are, a comparison taking the branch of the `?:`, `and`, `or`, `if`, `unless`,
# `while` or `until` it feeds, a result written straight into the lexical assigned (`my $r = $x + $y`),
# `++$x` stepping in place. Each form is run fused and written so that nothing can be fused (the same
# operands read as the globals that the lexicals alias), over a table of operand values; the two must agree
# in every result's value, text and flags, in the operands afterwards, in every warning and in every death,
# with warnings on and off and under `use integer`.
use Testkit;
use Valueshape;
use Scalar::Util ();

{
    package Ov;
    sub tag { my ($how) = @_; sub { my ($a, $b, $swap) = @_; "$how(" . ($swap ? "$b,$$a" : "$$a,$b") . ")" } }
    use overload
        '+' => tag('add'), '-' => tag('sub'), '*' => tag('mul'), '%' => tag('mod'), '&' => tag('and'),
        '|' => tag('or'), '^' => tag('xor'), '<<' => tag('shl'), '>>' => tag('shr'),
        '<' => sub { ${$_[0]} < 3 }, '>' => sub { ${$_[0]} > 3 }, '<=' => sub { 1 }, '>=' => sub { "" },
        '==' => sub { ${$_[0]} == 3 }, '!=' => sub { "ne" }, '""' => sub { "Ov" . ${$_[0]} },
        '0+' => sub { ${$_[0]} }, 'bool' => sub { 1 };
    sub new { my ($class, $v) = @_; bless \$v, $class }
}
{
    package Counted;
    our ($fetches, $stores) = (0, 0);
    sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
    sub FETCH { $fetches++; ${$_[0]} }
    sub STORE { $stores++; ${$_[0]} = $_[1] }
}

my @values = (
    ['0', 0], ['1', 1], ['-1', -1], ['2', 2], ['7', 7], ['the largest integer', 9223372036854775807],
    ['the largest integer less one', 9223372036854775806], ['the smallest integer', -9223372036854775808],
    ['2**62', 4611686018427387904], ['the largest unsigned integer', 18446744073709551615], ['1.5', 1.5],
    ['-0.5', -0.5], ['1e300', 1e300], ['Inf', 9**9**9], ['-Inf', -9**9**9], ['NaN', 9**9**9 - 9**9**9],
    ['"3abc"', "3abc"], ['"abc"', "abc"], ['""', ""], ['" 12 "', " 12 "], ['"1e3"', "1e3"],
    ['"0 but true"', "0 but true"], ['undef', undef], ['a reference', \1], ['another reference', [2]],
    ['an overloaded object', Ov->new(3)], ['a tied global', 'tied'], ['63', 63], ['64', 64], ['-64', -64],
    ['2**32 + 5', 4294967301],
);
my @consts = ('2', '-3', '0', '2.5', '9223372036854775807', '"4x"');

our ($A, $B, @out);
sub R { push @out, shape($_[0]) }

# The operands, fresh for each run: copies of the table's values, or the global tied afresh.
sub set_operand {
    my ($glob, $v) = @_;
    untie ${*$glob};
    # a new scalar each run, so that no run sees the body an earlier run's reading of its text gave it
    *$glob = \my $fresh;
    if (defined $v->[1] && !ref $v->[1] && $v->[1] eq 'tied' && $v->[0] eq 'a tied global') {
        ${*$glob} = undef;
        tie ${*$glob}, 'Counted', 4;
    } else {
        ${*$glob} = $v->[1];
    }
}

# Runs a compiled form over operands i and j: everything it gave, warned and died with, and the operands after.
sub observe {
    my ($code, $i, $j) = @_;
    set_operand(\*A, $values[$i]);
    set_operand(\*B, $values[$j]);
    local @out;
    my @warnings;
    local ($Counted::fetches, $Counted::stores) = (0, 0);
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    my $ok = eval { $code->($A, $B); 1 };
    my $died = $ok ? '' : $@;
    my @after = (shape($A), shape($B));
    untie $A;
    untie $B;
    my $seen = join("\n", "gave: @out", "warned: @warnings", "died: $died", "after: @after",
                    "tie: $Counted::fetches $Counted::stores");
    $seen =~ s/\(eval \d+\)/(eval)/g;
    $seen =~ s/\$A\b/\$x/g;
    $seen =~ s/\$B\b/\$y/g;
    return $seen;
}

# A form is a statement over X and Y: fused, X and Y are lexicals aliased to the operands; unfused they are
# the operands themselves, globals, which no fused form reads (and which, as a lexical, are fetched without
# their magic: the operator runs it).
sub compile_form {
    my ($form, $pragmas) = @_;
    (my $fused = $form) =~ s/X/\$x/g;
    $fused =~ s/Y/\$y/g;
    (my $general = $form) =~ s/X/\$A/g;
    $general =~ s/Y/\$B/g;
    my $f = eval "$pragmas; sub { for my \$x (\$_[0]) { for my \$y (\$_[1]) {\n$fused\n} } }" or die "$form: $@";
    my $g = eval "$pragmas; sub {\n$general\n}" or die "$form: $@";
    return ($f, $g);
}

sub check_form {
    my ($form, $pragmas, $pairs) = @_;
    my ($f, $g) = compile_form($form, $pragmas);
    my @bad;
    my $gave = 0;
    for my $p (@$pairs) {
        my ($i, $j) = @$p;
        my $want = observe($g, $i, $j);
        my $got = observe($f, $i, $j);
        push @bad, "$values[$i][0] and $values[$j][0]:\n$got\nunfused:\n$want" if $got ne $want;
        last if @bad >= 3;
        $gave++ if $want =~ /^gave: \S/ && $want =~ /^died: $/m;
    }
    push @bad, 'no operands for which the form gives a value without dying' unless $gave;
    is(join("\n---\n", @bad), '', "$form ($pragmas)");
}

# Every value on the left against one of each kind on the right (and every value against itself).
my %right = map { $_ => 1 } ('1', '-1', 'the largest integer', 'the smallest integer', '1.5', 'NaN', '"3abc"',
    'undef', 'an overloaded object', 'a tied global');
my @all_pairs;
for my $i (0 .. $#values) {
    push @all_pairs, map { [$i, $_] } grep { $right{$values[$_][0]} || $_ == $i } 0 .. $#values;
}
# The integer operators also take the shift counts and small divisors on the right.
my %right_int = (%right, map { $_ => 1 } '0', '2', '7', '63', '64', '-64', '2**32 + 5');
my @int_pairs;
for my $i (0 .. $#values) {
    push @int_pairs, map { [$i, $_] } grep { $right_int{$values[$_][0]} || $_ == $i } 0 .. $#values;
}
# The constant forms take the table's value on the left only.
my @left_only = map { [$_, 0] } 0 .. $#values;

my @arith = ('+', '-', '*');
my @relops = ('<', '>', '<=', '>=', '==', '!=');
my @forms;
for my $op (@arith) {
    push @forms, [$_, \@all_pairs] for "my \$r = X $op Y; R(\$r)", "my \$r; \$r = X $op Y; R(\$r)", "R(X $op Y)",
        "my \$r = X; \$r $op= Y; R(\$r); R(X)";
    push @forms, ["my \$r = X $op $_; R(\$r); R(X $op $_)", \@left_only] for @consts;
    # an element on the right: of @_ (aliasing the operand), of a lexical array, past the end of either
    push @forms, [$_, \@all_pairs] for "my \$r = X $op \$_[1]; R(\$r)", "my \$t = 5; \$t += X $op \$_[1]; R(\$t)",
        "my \@e = (Y); R(X $op \$e[0]); my \$r = X $op \$e[0]; R(\$r)", "my \@e = (Y); R(X $op \$e[1]); R(X $op \$_[2])";
}
my @intops = ('%', '&', '|', '^', '<<', '>>');
# a result consumed in place: an array's index, the right operand of `+=` and `-=` (the sum past the signed
# range too), the lexical updated also the left operand
for my $op (@arith, @intops) {
    my $pairs = grep({ $_ eq $op } @arith) ? \@all_pairs : \@int_pairs;
    push @forms, [$_, $pairs] for "my \@e = (10 .. 20); my \$r = \$e[X $op Y]; R(\$r); \$r = \$e[X $op 1]; R(\$r); \$r = \$e[Y $op 2]; R(\$r)",
        "my \$t = 5; \$t -= X $op Y; R(\$t); \$t += X $op 3; R(\$t)",
        "my \$t = 9223372036854775800; \$t += X $op Y; R(\$t); my \$u = -9223372036854775800; \$u -= X $op 7; R(\$u)",
        "my \$t = X; \$t += \$t $op Y; R(\$t); R(X)";
}
# `$x += $y` and `$x -= ...` on a lexical holding a plain integer and nothing else: a new scalar each run
# (one kept by a reference is not reused, which a lexical that once held a float or a text would be, its
# body kept), given the integer alone; the operand itself updated too
our @kept;
push @forms, [$_, \@all_pairs] for 'my $r = X + 0; push @kept, \$r; $r += Y; R($r); $r -= 3; R($r)',
    'my $r = X - 0; push @kept, \$r; $r -= Y; R($r); R($r += 1)', 'X += Y; R(X); X -= 3; R(X)', 'R(X -= Y); R(X += 2)';

for my $op (@intops) {
    push @forms, [$_, \@int_pairs] for "my \$r = X $op Y; R(\$r)", "my \$r; \$r = X $op Y; R(\$r)", "R(X $op Y)",
        "my \$r = X; \$r $op= Y; R(\$r); R(X)", "my \$n = 0; \$n += X $op Y for 1 .. 2; R(\$n)";
    push @forms, ["my \$r = X $op $_; R(\$r); R(X $op $_); my \$s = X; \$s $op= $_; R(\$s)", \@left_only]
        for @consts, '63', '64', '-1';
}
for my $op (@relops) {
    push @forms, [$_, \@all_pairs]
        for "R(X $op Y ? 'T' : 'F')", "if (X $op Y) { R('T') } else { R('F') }", "R('T') if X $op Y; R('F')",
        "R((X $op Y) && 'T')", "R((X $op Y) || 'F')", "R('F') unless X $op Y; R('T')",
        "my \$n = 0; while (X $op Y) { \$n++; last } R(\$n)", "my \$r = X $op Y; R(\$r)",
        "R('T') if X $op Y && Y $op X; R('F')", "R(X $op Y ? X $op Y ? 1 : 2 : 3)",
        "my \$n = 0; until (X $op Y) { \$n++; last } R(\$n)", "R('T') if !(X $op Y); R('F')",
        "R(!(X $op Y) ? 1 : 2)", "R(X $op Y and Y)", "R(X $op Y or Y)";
    push @forms, ["R(X $op $_ ? 'T' : 'F'); R('T') if X $op $_; R((X $op $_) || 'F')", \@left_only] for @consts;
}
push @forms, [$_, \@left_only] for '++X; R(X)', '--X; R(X)', 'R(++X)', 'R(--X)', 'my $r = ++X; R($r)',
    'X++; R(X)', 'X--; R(X)';
# The lexical that takes an integer result already holding a value of another kind, or an integer with
# more than its integer (its text, a float, an unsigned value, a text of its own), tied or read-only: each
# must take the result as the general store gives it. The same for a step of a value that holds more.
{
    my @holders = ('my $r = 1.5', 'my $r = "abc"', 'my $r = "12"', 'my $r = 5; my $t = "$r"',
        'my $r = 18446744073709551615', 'my $r = -9223372036854775808', 'my $r = [1]', 'my $r = \&R',
        'my $r', 'my $r = 5; undef $r', 'my $r = Scalar::Util::dualvar(5, "five")', 'my $r = 4.0; my $t = $r | 0',
        'my $r = "7"; my $t = $r + 0', 'my $r = Ov->new(1)', "tie my \$r, 'Counted', 4", 'my $r = 7');
    my %holder_right = map { $_ => 1 } ('0', '1', '-1', '2', 'the largest integer', '63');
    my @holder_pairs;
    for my $i (0 .. $#values) {
        push @holder_pairs, map { [$i, $_] } grep { $holder_right{$values[$_][0]} } 0 .. $#values;
    }
    for my $h (@holders) {
        # (read through a copy, so that the holder keeps the body it has into the next run)
        push @forms, ["$h; \$r = X $_ Y; R(my \$c = \$r); \$r = X $_ 3; R(my \$d = \$r)", \@holder_pairs]
            for '+', '-', '*', '&', '<<';
        # (a fresh array's address, as a number, differs between the two runs)
        push @forms, ["$h; \$r += X; R(my \$c = \$r)", \@holder_pairs] unless $h =~ /\[1\]/;
        # the lexical updated by a fused result holding a value of another kind
        push @forms, ["$h; \$r += X $_ Y; R(my \$c = \$r); \$r -= X $_ 3; R(my \$d = \$r)", \@holder_pairs]
            for grep { $h !~ /\[1\]/ } '+', '*', '&';
    }
    push @forms, ["for my \$r (5) { \$r = X + Y; R(\$r) }", \@holder_pairs];
    # a read-only lexical updated by a fused result, as a statement and as a value
    push @forms, ["for my \$r (5) { eval { \$r += X & Y; 1 } or R(\$@ =~ /read-only/ ? 'ro' : \$@); R(\$r) }",
        \@holder_pairs], ["for my \$r (5) { eval { R(\$r -= X * Y) } or R(\$@ =~ /read-only/ ? 'ro' : \$@) }",
        \@holder_pairs];
    push @forms, [$_, \@left_only] for 'my $t = "" . X; ++X; R(X)', 'my $t = "" . X; X++; R(X)',
        'my $t = "" . X; --X; my $u = "" . X; X--; R(X)', 'my $t = X | 0; ++X; R(X)', 'my $t = X + 0; X--; R(X)',
        'X = Scalar::Util::dualvar(X, "dv"); ++X; R(X); X++; R(X)', 'X = "5"; my $t = X + 0; ++X; R(X)',
        'X = 18446744073709551614; X++; X++; R(X)', 'X = 7; ++X; --X; ++X; R(X)', 'X = -9223372036854775807; --X; R(X); X--; R(X)';
}

my @pragmas = ('use warnings', 'no warnings');
my $integer_forms = qr/^my \$r = X (?:[-+*%&|^]|<<|>>|[<>]=?|[=!]=) |^R\(X \S+ Y \? 'T'|^R\('T'\) if X \S+ Y;/;
plan(scalar(@forms) * @pragmas + scalar(grep { $_->[0] =~ $integer_forms } @forms) + 5);
for my $pragmas (@pragmas) {
    for my $f (@forms) {
        my $pairs = $f->[1];
        # without warnings, what can differ is where a warning would be: strings, undef, magic on the right
        $pairs = [grep { $_->[1] == 0 || $values[$_->[1]][0] =~ /abc|undef|tied/ } @$pairs]
            if $pragmas eq 'no warnings';
        check_form($f->[0], $pragmas, $pairs);
    }
}
# the integer operators' result written into the lexical assigned
check_form($_->[0], 'use warnings; use integer', $_->[1]) for grep { $_->[0] =~ $integer_forms } @forms;

# A few exact texts, as the fused forms' fallback must keep naming the variable and the operator.
{
    use warnings;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my ($u, $n) = (undef, 5);
    my $line = __LINE__ + 1;
    my $r = $u + $n; my $s = $n - $u; R($u < 3 ? 1 : 2); ++$u;
    is(join('', @w), join('', map { "Use of uninitialized value $_ at $0 line $line.\n" }
            '$u in addition (+)', '$u in subtraction (-)', '$u in numeric lt (<)'), 'uninitialized operands named');
    @w = ();
    my $t = "3abc";
    $line = __LINE__ + 1;
    my $q = $t * 2; R($t == 3 ? 'T' : 'F');
    is(join('', @w), qq{Argument "3abc" isn't numeric in multiplication (*) at $0 line $line.\n},
        'a non-numeric string');
    my $max = 9223372036854775807;
    my $one = 1;
    my $sum = $max + $one;
    my $neg = -$max - 2 * $one;
    is("$sum $neg", '9223372036854775808 -9.22337203685478e+18', 'past the signed range: unsigned, then floating');
}
# The lexical an operator's result is written into is still introduced afresh by each run of its `my`.
{
    my (@subs, @refs);
    for my $i (1 .. 3) {
        my $z = $i * 10;
        push @subs, sub { $z };
        my $w = $i + $i;
        push @refs, \$w;
    }
    is(join(',', map({ $_->() } @subs), map { $$_ } @refs), '10,20,30,2,4,6', 'a new lexical for each iteration');
    sub down { my ($n) = @_; my $m = $n - 1; return $n ? down($m) . ",$m" : '' }
    is(down(3), ',0,1,2', 'a new lexical at each depth of a recursion');
}
done();
