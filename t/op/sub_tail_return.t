# A `return LIST;` that is a sub's last statement hands its values back without a mark of its own. Each
# body below is compiled twice: as it stands, and with a statement after the return that it never reaches,
# which keeps the return an ordinary one; the two must agree in every context and way of calling.
use Testkit;

our @seen;
my @bodies = (
    ['a scalar', 'my $x = shift; return $x'],
    ['nothing', 'return'],
    ['an empty list', 'return ()'],
    ['a list', 'return (1, 2, 3)'],
    ['an array', 'my @a = (4, 5, 6); return @a'],
    ['the arguments', 'return @_'],
    ['a hash', 'my %h = (k => 1); return %h'],
    ['wantarray', 'return wantarray ? "list" : defined wantarray ? "scalar" : "void"'],
    ['a conditional', 'my $n = shift; return $n ? ($n, $n) : "none"'],
    ['a sub call', 'return inner(@_)'],
    ['a lexical after statements', 'my ($a, $b) = @_; my $c = ($a // 0) . ($b // 0); return $c'],
    ['a reference', 'my @a = @_; return \\@a'],
    ['an element of @_', 'return $_[1]'],
    ['a string eval', 'return eval q{ scalar(@_) . "e" }'],
    ['a loop before it', 'my $s = 0; $s += $_ for @_; return $s'],
    ['a local', 'local $main::G = "in"; return $main::G'],
);
sub inner { return scalar(@_) ? reverse @_ : "none" }
sub show { join ",", map { defined $_ ? (ref $_ ? ref $_ : $_) : 'u' } @_ }

plan(3 * scalar(@bodies) + 8);

for my $b (@bodies) {
    my ($what, $body) = @$b;
    my $tail = eval "sub { $body; }" or die $@;
    my $plain = eval "sub { $body; 0 }" or die $@;
    my ($list_same, $scalar_same, $void_same) = (1, 1, 1);
    for my $args ([], [0], [1, 2], [3, 4, 5]) {
        my @l1 = $tail->(@$args);
        my @l2 = $plain->(@$args);
        $list_same = 0 if show(@l1) ne show(@l2);
        my $s1 = $tail->(@$args);
        my $s2 = $plain->(@$args);
        $scalar_same = 0 if show($s1) ne show($s2);
        @seen = ();
        $tail->(@$args);
        push @seen, 'v';
        $plain->(@$args);
        $void_same = 0 if show(@seen) ne 'v';
    }
    ok($list_same, "$what: the same in list context");
    ok($scalar_same, "$what: the same in scalar context");
    ok($void_same, "$what: called in void context");
}

# Called by the sort, by a tie, by an overloaded operator and by goto &sub.
{
    sub by_num { return $a <=> $b }
    is(join(",", sort by_num 10, 2, 33, 4), "2,4,10,33", "a named sort sub ending in return");
    my $cmp = sub { return $b <=> $a };
    is(join(",", sort $cmp 10, 2, 33, 4), "33,10,4,2", "a sort sub by reference ending in return");
    package Tailtie;
    sub TIESCALAR { return bless {}, shift }
    sub FETCH { return "fetched" }
    package Tailover;
    use overload '""' => sub { return "over" }, '+' => sub { my ($x, $y) = @_; return 40 + $y };
    package main;
    tie my $t, 'Tailtie';
    is("$t", "fetched", "a tie's method ending in return");
    my $o = bless {}, 'Tailover';
    is("$o " . ($o + 2), "over 42", "overloading subs ending in return");
    sub goto_target { return "target @_" }
    sub goes { goto &goto_target }
    is(goes(1, 2), "target 1 2", "goto &sub into a sub ending in return");
    my @r = map { my $f = sub { return $_[0] * 2 }; $f->($_) } 1 .. 3;
    is("@r", "2 4 6", "a closure ending in return inside map");
    sub deep { my $n = shift; return $n <= 0 ? 0 : 1 + deep($n - 1) }
    is(deep(200), 200, "a recursion deeper than the warning's depth");
    is(scalar(sub { return (7, 8, 9) }->()), 9, "a list returned in scalar context gives its last value");
}
done();
