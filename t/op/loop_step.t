# The loop machinery's short cuts: a statement's start and a while body's end that run the op after them at
# once, a foreach body's end that steps an integer range in place and starts the body again, and a loop in
# void context whose last value is not copied. Each is checked against what the general code does: loops of
# every shape run many steps (so that a start running a start, or an end running an end, would show as a
# native stack growing with the steps), warnings, deaths and caller report each statement's own line,
# temporaries go at each statement's start, signals reach the body, and the values and destruction order
# the general code gives a loop's last value stay.
use Testkit;
use Scalar::Util ();
use warnings;

my $steps = 100_000;

# ---- Loops of every shape: the result, and a native stack that stays flat however many steps.
{
    my @shapes = (
        ['while with a body', sub { my ($i, $s) = (0, 0); while ($i < $steps) { $s += $i; $i++ } $s * 2 / ($steps - 1) }],
        ['while with an empty body', sub { my $i = 0; while ($i++ < $steps) { } $i - 1 }],
        ['while with an empty statement', sub { my $i = 0; while ($i < $steps) { ; $i++ } $i }],
        ['until', sub { my $i = 0; until ($i >= $steps) { $i++ } $i }],
        ['a statement modifier', sub { my $i = 0; $i++ while $i < $steps; $i }],
        ['a three-part for', sub { my $s = 0; for (my $i = 0; $i < $steps; $i++) { $s += 2 } $s / 2 }],
        ['an endless for left by last', sub { my $i = 0; for (;;) { last if ++$i >= $steps } $i }],
        ['while (1) left by last', sub { my $i = 0; while (1) { $i++; last if $i >= $steps } $i }],
        ['a bare block redone', sub { my $i = 0; { $i++; redo if $i < $steps } $i }],
        ['do-until', sub { my $i = 0; do { $i++ } until $i >= $steps; $i }],
        ['a range foreach', sub { my $s = 0; for my $i (1 .. $steps) { $s++ } $s }],
        ['a range foreach with an empty body', sub { my $n = 0; for my $i (1 .. $steps) { } $n + $steps }],
        ['a range foreach with an empty statement', sub { my $n = 0; for my $i (1 .. $steps) { ; $n++ } $n }],
        ['a range foreach with a body lexical', sub { my $s = 0; for my $i (1 .. $steps) { my $x = 1; $s += $x } $s }],
        ['a list foreach', sub { my $s = 0; for my $i (1, 2, 3) { $s++ for 1 .. $steps / 3 } $s + 1 }],
        ['nested range loops', sub { my $s = 0; for my $i (1 .. 100) { for my $j (1 .. $steps / 100) { $s++ } } $s }],
        ['next in a while', sub { my ($i, $s) = (0, 0); while ($i < $steps) { $i++; next if $i % 2; $s++ } $s * 2 }],
        ['next in a foreach', sub { my $s = 0; for my $i (1 .. $steps) { next if $i % 2; $s++ } $s * 2 }],
        ['a continue block', sub { my ($i, $s) = (0, 0); while ($i < $steps) { $s++ } continue { $i++ } $s }],
        ['a foreach body updating a sum by an operator', sub { my $s = 0; for my $i (1 .. $steps) { $s += $i & 1 } $s * 2 }],
        ['a while body updating by an operator', sub { my ($i, $s) = (0, $steps); while ($i < $steps) { $s -= $i % 2; $i++ } $s * 2 }],
        ['a foreach body reading an indexed element',
            sub { my @a = (1, 0, 1, 0); my $s = 0; for my $i (1 .. $steps) { my $x = $a[$i % 4]; $s += $x } $s * 2 }],
        ['a foreach body updating by an element', sub { my $s = 0; my @k = (2); for my $i (1 .. $steps) { $s += $i * $k[0] } $s / ($steps + 1) }],
    );
    for my $c (@shapes) {
        is($c->[1]->(), $steps, $c->[0]);
    }
}

# ---- A counting foreach steps its variable in place; a foreach over the same values as a list takes each
# from the list. The two must see the same values, texts and kinds of value in every iteration, whatever the
# body does to the variable.
{
    package Stored;
    sub TIESCALAR { my $v; bless \$v, $_[0] }
    sub FETCH { ${$_[0]} }
    sub STORE { ${$_[0]} = $_[1] }
    package main;
    sub kind { my $v = shift; (my $k = ref(\$v) . (defined $v ? "($v)" : "(u)")) =~ s/\(0x[0-9a-f]+\)//g; $k }
    my @bodies = (
        ['reads it', sub { kind($_[0]) }],
        ['reads its text', sub { my $t = "$_[0]"; kind($_[0]) . $t }],
        ['appends to it', sub { $_[0] .= "x"; kind($_[0]) }],
        ['gives it a float', sub { $_[0] = $_[0] + 0.5; kind($_[0]) }],
        ['steps it', sub { $_[0]++; kind($_[0]) }],
        ['undefines it', sub { undef $_[0]; kind($_[0]) }],
        ['gives it a reference', sub { $_[0] = [1]; ref $_[0] }],
        ['reads it as a number after its text', sub { my $t = "$_[0]"; $_[0] + 0 }],
        ['upgrades its text', sub { my $t = "$_[0]"; utf8::upgrade($_[0]); kind($_[0]) }],
        ['gives it a text of its own', sub { $_[0] = Scalar::Util::dualvar($_[0], "d"); kind($_[0]) . ($_[0] + 0) }],
        ['gives it an unsigned value', sub { $_[0] = 18446744073709551615; kind($_[0]) }],
        ['gives it an integer that was a float', sub { $_[0] = 4.0; my $t = $_[0] | 0; kind($_[0]) }],
    );
    my @ranges = ([1, 5], [-3, 2], [9223372036854775805, 9223372036854775807], [-9223372036854775807, -9223372036854775805],
        [5, 1], [0, 0]);
    my @bad;
    for my $b (@bodies) {
        for my $r (@ranges) {
            my ($lo, $hi) = @$r;
            my (@fast, @list);
            {
                local $SIG{__WARN__} = sub { push @fast, "warned: $_[0]" };
                for my $i ($lo .. $hi) { push @fast, $b->[1]->($i) . "/" . kind($i) }
            }
            {
                local $SIG{__WARN__} = sub { push @list, "warned: $_[0]" };
                for my $i (map { $_ } $lo .. $hi) { push @list, $b->[1]->($i) . "/" . kind($i) }
            }
            s/ line \d+\.$// for @fast, @list;
            push @bad, "$b->[0] over $lo .. $hi: @fast | @list" if "@fast" ne "@list";
        }
        # the variable held past its step, by reference and by a closure
        my (@held, @subs);
        for my $i (1 .. 3) { $b->[1]->($i); push @held, \$i; push @subs, sub { $i } }
        my (@held_list, @subs_list);
        for my $i (map { $_ } 1 .. 3) { $b->[1]->($i); push @held_list, \$i; push @subs_list, sub { $i } }
        my $got = join ",", map({ kind($$_) } @held), map { kind($_->()) } @subs;
        my $want = join ",", map({ kind($$_) } @held_list), map { kind($_->()) } @subs_list;
        push @bad, "$b->[0], the variable held: $got | $want" if $got ne $want;
    }
    # a variable tied in the body
    my (@tied_fast, @tied_list);
    for my $i (1 .. 3) { tie $i, 'Stored' if $i == 2; $i = "tied" if tied $i; push @tied_fast, $i }
    for my $i (map { $_ } 1 .. 3) { tie $i, 'Stored' if $i == 2; $i = "tied" if tied $i; push @tied_list, $i }
    push @bad, "tied: @tied_fast | @tied_list" if "@tied_fast" ne "@tied_list";
    is(join("\n", @bad), "", "a counting foreach's variable as a foreach over a list gives it");
}

# ---- Each statement is the current one for warnings, deaths and caller, in the first statement of a body
# and the ones after it, on the first iteration and on those after one that left nothing to undo.
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] =~ /line (\d+)\.$/ ? $1 : "?$_[0]" };
    sub where_called { (caller)[2] }
    my (@want, @called, @called_want);
    my $u;
    for my $i (1 .. 3) {
        my $x = $u + 1; push @want, __LINE__;
        $x = $u . "a"; push @want, __LINE__;
        push @called, where_called(); push @called_want, __LINE__;
    }
    my $k = 0;
    while ($k < 3) {
        $k += $u; push @want, __LINE__;
        push @called, where_called(); push @called_want, __LINE__;
        $k++;
    }
    $k = 0;
    while ($k++ < 2) { my $y = $u + 0; push @want, __LINE__ }
    for my $i (1 .. 2) { my $y = $u + 0; push @want, __LINE__ }
    is("@warned", "@want", "warnings name each statement's line in loop bodies");
    is("@called", "@called_want", "caller names each statement's line in loop bodies");
    my @died;
    for my $i (1 .. 3) {
        eval { die "x" if $i == 2; 1 } or push @died, $@ =~ /line (\d+)\.$/ ? $1 : "?", __LINE__;
        eval { my $n = 1 / ($i - 3) } or push @died, $@ =~ /line (\d+)\.$/ ? $1 : "?", __LINE__;
    }
    is("@died[0, 1]", "$died[1] $died[1]", "a die names its statement's line in a foreach body");
    is("@died[2, 3]", "$died[3] $died[3]", "a division by zero names its statement's line");
}

# ---- A statement's temporaries go when the next statement starts, in each kind of loop body.
{
    package Noted;
    our @log;
    sub new { bless { n => $_[1] }, $_[0] }
    sub DESTROY { push @log, "d$_[0]{n}" }
    package main;
    sub tell_of { "t" . $_[0]{n} }
    @Noted::log = ();
    my $i = 0;
    while ($i < 2) {
        push @Noted::log, tell_of(Noted->new($i));
        push @Noted::log, "s$i";
        $i++;
    }
    is("@Noted::log", "t0 d0 s0 t1 d1 s1", "while: a temporary goes at the next statement's start");
    @Noted::log = ();
    for my $j (1 .. 2) {
        push @Noted::log, tell_of(Noted->new($j));
        push @Noted::log, "s$j";
    }
    is("@Noted::log", "t1 d1 s1 t2 d2 s2", "foreach: a temporary goes at the next statement's start");
    @Noted::log = ();
    for my $j (1 .. 2) { push @Noted::log, tell_of(Noted->new($j)) }
    push @Noted::log, "after";
    is("@Noted::log", "t1 d1 t2 d2 after", "foreach: a temporary of the only statement goes at the body's end");
}

# ---- A signal raised in a loop body is handled before the next statement runs.
{
    my $got = 0;
    local $SIG{USR1} = sub { $got++ };
    my @seen;
    my $i = 0;
    while ($i < 3) { kill 'USR1', $$; push @seen, $got; $i++ }
    for my $j (1 .. 3) { kill 'USR1', $$; push @seen, $got }
    is("@seen", "1 2 3 4 5 6", "signals reach the statement after the one that raised them");
}

# ---- A loop's last value: copied where it is used, and where copying it could be seen; not otherwise.
{
    package Order;
    our @log;
    sub new { bless [$_[1]], $_[0] }
    sub DESTROY { push @log, $_[0][0] }
    package Falsy;
    our @ISA = ('Order');
    use overload 'bool' => sub { 0 };
    package Counted;
    our $fetches = 0;
    sub TIESCALAR { my $v = $_[1]; bless \$v, $_[0] }
    sub FETCH { $fetches++; ${$_[0]} }
    sub STORE { ${$_[0]} = $_[1] }
    package main;
    # a false object that a while loop's condition leaves goes with the loop's lexicals, in their order
    @Order::log = ();
    while ((my $b = Order->new("b")) && (my $o = Falsy->new("o"))) { }
    push @Order::log, "next";
    is("@Order::log", "o b next", "a reference a loop leaves goes with the loop's lexicals");
    # a tied condition left by a loop is read as before
    our $tied;
    tie $tied, 'Counted', 2;
    $Counted::fetches = 0;
    while ($tied) { $tied = 0 }
    my $void_fetches = $Counted::fetches;
    $tied = 2;
    $Counted::fetches = 0;
    my @got = do { { $tied } };  # a block's value in list context
    is("$void_fetches $Counted::fetches @got", "2 1 2", "a tied value a loop leaves is read as before");
    untie $tied;
    # a loop's values where a caller takes them
    sub last_of_while { my $i = 0; while ($i < 3) { $i++ } }
    sub last_of_block { { 7 } }
    sub last_of_foreach { for my $i (1 .. 3) { no warnings "void"; $i } }
    my @w = last_of_while();
    my $b = last_of_block();
    my @b = last_of_block();
    my @f = last_of_foreach();
    is(join(",", map { defined $_ ? "<$_>" : "u" } scalar(@w), @w, $b, @b, scalar(@f), @f),
       join(",", map { defined $_ ? "<$_>" : "u" } 1, "", 7, 7, 1, ""), "a loop's values taken by a caller");
    # foreach loops in void context, inside one another and ended by last
    my $s = 0;
    for my $i (1 .. 3) { for my $j (1 .. $i) { $s += $j } for my $k (1 .. 5) { last if $k > 1; $s++ } }
    { $s++ }
    is($s, 14, "foreach loops in void context");
}

done();
