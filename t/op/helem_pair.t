# `$ref->{KEY}` on a plain lexical holding a hash reference is fetched in one step, and two such operands of
# one op together (an integer sum or difference taken at once): `$r->{n} += $r->{step}`, `$p->{x} < $q->{y}`,
# as is such an element with a constant or a plain lexical after it (`$r->{n} += 1`, `$r->{n} -= $step`). Each
# form runs fused, over lexicals aliased to the containers (and to the right operand Z), and written so that
# nothing fuses (the same containers and operand read through globals); over a table of containers (plain,
# blessed, overloaded, tied, restricted, read-only values, missing keys, not a hash, undefined) and of element
# and operand values (integers at the ends of the range, floats, strings, undef, references, an overloaded
# object, a tied element), the two must agree in every value given, its text and flags, the containers
# afterwards, every warning and death.
use Testkit;
use Innards;
use Lockedhash;
use Scalar::Util ();

{
    package Ov;
    use overload '+' => sub { "add(${$_[0]})" }, '-' => sub { "sub(${$_[0]})" }, '*' => sub { "mul(${$_[0]})" },
        '<' => sub { ${$_[0]} < 3 }, '""' => sub { "Ov" . ${$_[0]} }, '0+' => sub { ${$_[0]} }, 'bool' => sub { 1 };
    sub new { my ($class, $v) = @_; bless \$v, $class }
}
{
    package OvHash; # an object whose class overloads the dereference: its elements are another hash's
    our $view;
    use overload '%{}' => sub { $view }, '""' => sub { "OvHash" }, 'fallback' => 1;
}
{
    package Counted;
    our ($fetches, $stores) = (0, 0);
    sub TIESCALAR { my ($class, $v) = @_; bless \$v, $class }
    sub FETCH { $fetches++; ${$_[0]} }
    sub STORE { $stores++; ${$_[0]} = $_[1] }
}
{
    package TiedHash;
    our ($fetches, $stores) = (0, 0);
    sub TIEHASH { my ($class, %h) = @_; bless {%h}, $class }
    sub FETCH { $fetches++; $_[0]{$_[1]} }
    sub STORE { $stores++; $_[0]{$_[1]} = $_[2] }
    sub EXISTS { exists $_[0]{$_[1]} }
    sub DELETE { delete $_[0]{$_[1]} }
    sub FIRSTKEY { my @k = sort keys %{ $_[0] }; $k[0] }
    sub NEXTKEY { my @k = sort keys %{ $_[0] }; for my $i (0 .. $#k) { return $k[$i + 1] if $k[$i] eq $_[1] } undef }
}

my @values = (
    ['0', 0], ['3', 3], ['-1', -1], ['the largest integer', 9223372036854775807],
    ['the smallest integer', -9223372036854775808], ['the largest unsigned integer', 18446744073709551615],
    ['1.5', 1.5], ['NaN', 9**9**9 - 9**9**9], ['"3abc"', "3abc"], ['"abc"', "abc"], ['""', ""], ['undef', undef],
    ['a reference', [2]], ['an overloaded object', 'ov'], ['a tied element', 'tied'],
    ['a UTF-8 string', "\x{263a}7"], ['a Latin-1 string', "caf\x{e9}"], ['a dualvar', Scalar::Util::dualvar(5, "five")],
);
my @containers = ('a plain hash', 'an object', 'an overloaded object', 'a tied hash', 'a restricted hash',
    'a deleted key of a restricted hash', 'read-only values', 'no first key', 'no second key', 'an array', 'undef');
our ($KA, $KB) = ('a', 'b'); # the keys, also UTF-8 and Latin-1 ones below

# A fresh container of a kind holding values i and j under the two keys.
sub element {
    my ($h, $k, $v) = @_;
    if (defined $v->[1] && !ref $v->[1] && $v->[1] eq 'ov' && $v->[0] =~ /overloaded/) { $h->{$k} = Ov->new(3) }
    elsif (defined $v->[1] && !ref $v->[1] && $v->[1] eq 'tied' && $v->[0] =~ /tied/) { tie $h->{$k}, 'Counted', 4 }
    else { $h->{$k} = $v->[1] } # a reference is the same one each run: its address is added
}
sub container {
    my ($kind, $i, $j) = @_;
    return undef if $kind eq 'undef';
    return [1, 2] if $kind eq 'an array';
    my %h;
    if ($kind eq 'a tied hash') {
        tie %h, 'TiedHash';
    }
    element(\%h, $KA, $values[$i]) unless $kind eq 'no first key';
    element(\%h, $KB, $values[$j]) unless $kind eq 'no second key';
    Lockedhash::lock_ref_keys(\%h) if $kind =~ /restricted/;
    if ($kind eq 'read-only values') { Internals::SvREADONLY($h{$_}, 1) for keys %h }
    return bless \%h, 'Plain' if $kind eq 'an object';
    if ($kind eq 'an overloaded object') {
        $OvHash::view = { $KA => 100, $KB => -7 };
        return bless \%h, 'OvHash';
    }
    delete $h{$KA} if $kind eq 'a deleted key of a restricted hash';
    return \%h;
}

# The OK flags of a value; the immortal values are told apart by their text. In one statement: a temporary's
# reference is to a copy that lives as long as the statement, and the object does not hold it.
sub flags_of {
    return ref(Innards::svref_2object(\$_[0])) eq 'Innards::SPECIAL' ? 'immortal'
        : Innards::svref_2object(\$_[0])->FLAGS & 0x0000ff00;
}
sub shape {
    return 'undef' unless defined $_[0];
    return join ' ', ref $_[0] ? ref $_[0] : "$_[0]", flags_of($_[0]);
}
sub dump_container {
    my ($c) = @_;
    return 'undef' unless defined $c;
    return 'ARRAY ' . join(',', @$c) if ref $c eq 'ARRAY';
    my $t = tied %$c;
    my $h = $t ? $t : $c;
    return ($t ? 'tied ' : '') . join ',', map { "$_=" . shape($h->{$_}) } sort keys %$h;
}

our ($P, $Q, $V, @out);
sub R { push @out, shape($_[0]) }

sub observe {
    my ($code, $pkind, $qkind, $i, $j) = @_;
    local ($Counted::fetches, $Counted::stores, $TiedHash::fetches, $TiedHash::stores) = (0, 0, 0, 0);
    $P = container($pkind, $i, $j);
    $Q = $qkind eq 'the same' ? $P : container($qkind, $j, $i);
    # the right operand Z: value j, fresh each run
    my $z = $values[$j];
    untie $V;
    undef $V; # nothing of the last run's value under a tie
    if (defined $z->[1] && !ref $z->[1] && $z->[1] eq 'ov' && $z->[0] =~ /overloaded/) { $V = Ov->new(3) }
    elsif (defined $z->[1] && !ref $z->[1] && $z->[1] eq 'tied' && $z->[0] =~ /tied/) { tie $V, 'Counted', 4 }
    else { $V = $z->[1] }
    local @out;
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    my $ok = eval { $code->(); 1 };
    my $died = $ok ? '' : $@;
    my $counts = "$Counted::fetches $Counted::stores $TiedHash::fetches $TiedHash::stores";
    my $seen = join("\n", "gave: @out", "warned: @warnings", "died: $died", "counts: $counts",
        "after: " . dump_container($P) . ' / ' . dump_container($Q) . ' / ' . shape($V));
    $seen =~ s/\(eval \d+\)/(eval)/g;
    $seen =~ s/\$[PQV]\b/\$lexical/g;
    $seen =~ s/\$[xyz]\b/\$lexical/g;
    return $seen;
}

# A form over X and Y and the keys A and B: fused, X and Y are lexicals aliased to the containers; unfused,
# the globals themselves.
sub compile_form {
    my ($form, $pragmas) = @_;
    (my $fused = $form) =~ s/X/\$x/g;
    $fused =~ s/Y/\$y/g;
    $fused =~ s/Z/\$z/g;
    (my $general = $form) =~ s/X/\$P/g;
    $general =~ s/Y/\$Q/g;
    $general =~ s/Z/\$V/g;
    for ($fused, $general) { s/\{A\}/{"$KA"}/g; s/\{B\}/{"$KB"}/g }
    my $f = eval "$pragmas; sub { for my \$x (\$P) { for my \$y (\$Q) { for my \$z (\$V) {\n$fused\n} } } }"
        or die "$form: $@";
    my $g = eval "$pragmas; sub {\n$general\n}" or die "$form: $@";
    return ($f, $g);
}

my @forms = (
    'X->{A} += Y->{B}; R(X->{A})', 'X->{A} -= Y->{B}; R(X->{A})', 'X->{A} *= Y->{B}; R(X->{A})',
    'X->{A} .= Y->{B}; R(X->{A})', 'R(X->{A} + Y->{B})', 'R(X->{A} - Y->{B})', 'my $r = X->{A} + Y->{B}; R($r)',
    'R(X->{A} < Y->{B} ? "T" : "F")', 'X->{A} = Y->{B}; R(X->{A})', 'X->{A} += X->{A}; R(X->{A})',
    'X->{A} -= X->{B}; R(X->{A})', 'R(X->{A} + X->{B} - Y->{A})', 'R(X->{B} + Y->{A}); R(X->{A} += 1)',
    'R(X->{A}); R(Y->{B})', 'X->{A} = 7; R(X->{A})', 'R(X->{A} . "")', 'X->{A}++; R(X->{A})',
    'R(defined X->{B} ? 1 : 0)', 'my $r = \X->{A}; R($$r)', 'R(X->{A}{inner})', 'X->{B}{inner} = 1; R(X->{B}{inner})',
    # an element with a constant or a lexical after it
    'X->{A} += 1; R(X->{A})', 'X->{A} -= 1; R(X->{A})', 'X->{A} += 9223372036854775807; R(X->{A})',
    'X->{A} -= -9223372036854775807; R(X->{A})', 'X->{A} += 1.5; R(X->{A})', 'X->{A} -= "3abc"; R(X->{A})',
    'X->{A} .= "s"; R(X->{A})', 'R(X->{A} + 2)', 'my $r = X->{A} - 3; R($r)', 'R(X->{A} * 2)',
    'R(X->{A} == 3 ? "T" : "F")', 'R(X->{A} eq "3" ? "T" : "F")', 'R(X->{A} += 1); R(X->{A})',
    'X->{A} += Z; R(X->{A})', 'X->{A} -= Z; R(X->{A})', 'R(X->{A} - Z)', 'R(X->{A} < Z ? "T" : "F")',
    'X->{A} .= Z; R(X->{A})', 'my $r = X->{A} + Z; R($r)', 'X->{B} += X->{A}; R(X->{B}); R(X->{A})',
    'X->{A} .= X->{A}; R(X->{A})', 'X->{B} .= X->{A}; R(X->{B})', 'R(X->{A} <=> Z)', 'R(X->{A} cmp "3")', 'R(X->{A} / Z)', 'R(X->{A} ne Z ? "T" : "F")', 'R(X->{A} * Z)',
);

# Every container with every value on the left (a plain value on the right), every value on the right in a
# plain hash, and both operands in one container.
my @runs;
for my $c (@containers) {
    push @runs, map { [$c, 'a plain hash', $_, 1] } 0 .. $#values;
    push @runs, [$c, 'the same', $_, 1] for 0 .. $#values;
}
push @runs, map { ['a plain hash', 'a plain hash', 1, $_] } 0 .. $#values;
push @runs, map { ['a plain hash', $_, 1, 1] } @containers;
push @runs, map { ['a plain hash', 'the same', $_, $_] } 0 .. $#values;

sub check_form {
    my ($form, $pragmas, $what) = @_;
    my ($f, $g) = compile_form($form, $pragmas);
    my @bad;
    my $gave = 0;
    for my $run (@runs) {
        my $want = observe($g, @$run);
        my $got = observe($f, @$run);
        push @bad, "@$run[0, 1] holding $values[$run->[2]][0] and $values[$run->[3]][0]:\n$got\nunfused:\n$want"
            if $got ne $want;
        last if @bad >= 3;
        $gave++ if $want =~ /^gave: \S/ && $want =~ /^died: $/m;
    }
    push @bad, 'no run gives a value without dying' unless $gave;
    is(join("\n---\n", @bad), '', "$form ($pragmas$what)");
}

my @pragmas = ('use warnings', 'no warnings', 'use warnings; use integer');
plan(@forms * @pragmas + 2 * 3 + 2);
for my $pragmas (@pragmas) {
    check_form($_, $pragmas, '') for @forms;
}
# UTF-8 and Latin-1 keys, and a key stored in one form and named in the other
for my $keys (["\x{e9}", "\x{100}"], ["\x{e9}", "b"], ["caf\x{e9}", "\x{263a}"]) {
    local ($KA, $KB) = @$keys;
    check_form($_, 'use warnings', ' keys ' . join ',', map { sprintf '%vx', $_ } @$keys)
        for 'X->{A} += Y->{B}; R(X->{A})', 'R(X->{A} - Y->{B})';
}

# The fused step runs the form's ops once each: the sum of a benchmark-like loop and a statement that names
# the element it writes in a die.
{
    my $c = { n => 0, step => 3 };
    $c->{n} += $c->{step} for 1 .. 1000;
    is($c->{n}, 3000, 'a counter stepped a thousand times');
    my $locked = { n => 1, step => 2 };
    Internals::SvREADONLY($locked->{n}, 1);
    dies_like(sub { $locked->{n} += $locked->{step} }, qr/^Modification of a read-only value attempted at /,
        'a read-only element is not written');
}
done();
