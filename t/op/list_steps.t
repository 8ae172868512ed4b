# The steps of grep and map (an item's scope that holds nothing but the saved match is kept for the next
# item), an array assignment into a plain array and unshift into one: each case is run as it stands and in
# a form that takes the general path (a block that also makes a lexical, a tied target array), and both
# must give the same values, match variables, counts and errors.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";

# ---- grep and map: a bare block beside the same block with a lexical of its own. ----

my $outer = "OUT";
"<OUT>" =~ /<(\w+)>/;
my @words = ("a1", "b", "c3", "", "d45", "e");
my @map_cases = (
    ["a failing match sees the match from outside the map",
     sub { join ",", map { /(\d)/ ? "m$1" : "f$1" } @words },
     sub { join ",", map { my $g; /(\d)/ ? "m$1" : "f$1" } @words }],
    ["a failing match in the expression form",
     sub { join ",", map +(/(\d)/ ? "m$1" : "f$1"), @words },
     sub { join ",", map { my $g; /(\d)/ ? "m$1" : "f$1" } @words }],
    ["a failing match in grep's expression form",
     sub { my $s = ""; my $n = grep +(/(\d)/ ? ($s .= "m$1") : ($s .= "f$1")), @words; "$n $s" },
     sub { my $s = ""; my $n = grep { my $g; /(\d)/ ? ($s .= "m$1") : ($s .= "f$1") } @words; "$n $s" }],
    ["\$1 returned from each item",
     sub { join ",", map { /(\d+)/; $1 } @words },
     sub { join ",", map { my $g; /(\d+)/; $1 } @words }],
    ["several values and none",
     sub { join ",", map { length > 1 ? ($_, length) : () } @words },
     sub { join ",", map { my $g; length > 1 ? ($_, length) : () } @words }],
    ["map in scalar context",
     sub { scalar(map { ($_) x length } @words) },
     sub { scalar(map { my $g; ($_) x length } @words) }],
    ["map over an empty list",
     sub { scalar(my @x = map { $_ * 2 } ()) },
     sub { scalar(my @x = map { my $g; $_ * 2 } ()) }],
    ["map over temporaries, the items changed in place",
     sub { join ",", map { $_ .= "!"; $_ } map { "x$_" } 1 .. 4 },
     sub { join ",", map { my $g; $_ .= "!"; $_ } map { "x$_" } 1 .. 4 }],
    ["a nested map, the inner one bare",
     sub { join ",", map { my $o = $_; map { "$o$_" } 1 .. 2 } "p", "q" },
     sub { join ",", map { my $o = $_; map { my $g; "$o$_" } 1 .. 2 } "p", "q" }],
    ["local in some items only",
     sub { our $l = "g"; join ",", map { local $l = $_ if $_ % 2; "$l$_" } 1 .. 5 },
     sub { our $l = "g"; join ",", map { my $g; local $l = $_ if $_ % 2; "$l$_" } 1 .. 5 }],
    ["a die from the third item",
     sub { my @r = eval { map { /(\d)/; die "at $_ $1\n" if $_ == 3; $_ } 1 .. 5 }; chomp(my $e = $@); "@r|$e|$1" },
     sub { my @r = eval { map { my $g; /(\d)/; die "at $_ $1\n" if $_ == 3; $_ } 1 .. 5 }; chomp(my $e = $@); "@r|$e|$1" }],
    ["last out of a map inside a loop",
     sub { my @r; for my $k (1 .. 2) { @r = map { /(\d)/ ? $1 : "-" } @words; last } "@r|$1" },
     sub { my @r; for my $k (1 .. 2) { @r = map { my $g; /(\d)/ ? $1 : "-" } @words; last } "@r|$1" }],
    ["grep on match results, \$1 after it",
     sub { my @r = grep { /(\d)/ } @words; "@r|$1" },
     sub { my @r = grep { my $g; /(\d)/ } @words; "@r|$1" }],
    ["grep in scalar context",
     sub { scalar grep { !/\d/ } @words },
     sub { scalar grep { my $g; !/\d/ } @words }],
    ["grep over temporaries keeps them",
     sub { join ",", grep { $_ % 3 } map { $_ * 2 } 1 .. 10 },
     sub { join ",", grep { my $g; $_ % 3 } map { $_ * 2 } 1 .. 10 }],
    ["grep with local in the block",
     sub { our $m = 0; my $n = grep { local $m = $m + 1; $m == 1 } 1 .. 4; "$n $m" },
     sub { our $m = 0; my $n = grep { my $g; local $m = $m + 1; $m == 1 } 1 .. 4; "$n $m" }],
    ["grep aliasing array elements",
     sub { my @v = (1 .. 6); $_ *= 10 for grep { $_ & 1 } @v; "@v" },
     sub { my @v = (1 .. 6); $_ *= 10 for grep { my $g; $_ & 1 } @v; "@v" }],
);
for my $c (@map_cases) {
    my ($what, $fast, $general) = @$c;
    my $want = $general->();
    case("map and grep: $what (general: $want)", $fast->(), $want);
    case("map and grep: \$1 after $what", $1, $outer);
}

# ---- Array assignment and unshift: a plain array beside a tied one. ----

do "./fixtures/stdarray.tn" or die "fixtures: $@ $!";
package Fetcher;
# A scalar whose reading pushes onto the array named at tie time.
sub TIESCALAR { my ($class, $target, $v) = @_; bless [$target, $v], $class }
sub FETCH { my $s = shift; push @{$s->[0]}, "pushed"; $s->[1] }
sub STORE { $_[0][1] = $_[1] }
package main;

sub show { join ",", map { defined $_ ? $_ : "u" } @_ }
sub died { my $code = shift; eval { $code->(); 1 } ? "lived" : ($@ =~ /^(.*?) at /)[0] }
my $bin = "\x00\xff\x80";
my $wide = "\x{263a}\x{100}";
my ($aref, $href) = ([1, 2], {k => 1});
my @assign_cases = (
    ["numbers of a range", sub { (1 .. 7) }],
    ["an empty list", sub { () }],
    ["undefined values among others", sub { (undef, 2, undef) }],
    ["temporaries and constants", sub { ("a" . 1, "b", 3 * 4, -1) }],
    ["binary and UTF-8 strings", sub { ($bin, $wide, "$bin$wide") }],
    ["references", sub { ($aref, $href) }],
    ["a long list", sub { map { $_ * 3 } 1 .. 3000 }],
);
for my $c (@assign_cases) {
    my ($what, $list) = @$c;
    my @plain = (9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    tie my @tied, 'StdArray';
    @tied = (9, 9);
    @plain = $list->();
    @tied = $list->();
    my $want = show(@tied);
    case("assignment: $what", show(@plain), $want);
    case("assignment: $what, the count", scalar(@plain), scalar(@tied));
    my $n = (@plain = $list->());
    case("assignment: $what, its count in scalar context", $n, scalar(@tied));
}
{
    my @self = (1, 2, 3);
    @self = (@self, reverse @self);
    case("assignment: an array from itself", show(@self), "1,2,3,3,2,1");
    my @a;
    tie my $f, 'Fetcher', \@a, "five";
    @a = (1, $f, 3);
    case("assignment: a value whose reading grows the target", show(@a), "1,five,3");
    my @b = (0) x 5;
    tie my $g, 'Fetcher', \@b, "g";
    @b = ($g, $g);
    case("assignment: two such values", show(@b), "g,g");
}

my @unshift_cases = (
    ["one value", [1, 2], ["x"]],
    ["several values", [1], ["x", "y", "z"]],
    ["into an empty array", [], ["x", 2]],
    ["nothing", [1, 2], []],
    ["undefined values", [1], [undef, undef]],
    ["binary and UTF-8 strings", ["a"], [$bin, $wide]],
);
for my $c (@unshift_cases) {
    my ($what, $start, $values) = @$c;
    my @plain = @$start;
    tie my @tied, 'StdArray';
    @tied = @$start;
    my $np = unshift @plain, @$values;
    my $nt = unshift @tied, @$values;
    case("unshift: $what", show(@plain) . " $np", show(@tied) . " $nt");
    # into an array that was shifted first: the slots in front are used
    shift @plain;
    shift @tied;
    unshift @plain, @$values;
    unshift @tied, @$values;
    case("unshift: $what, after a shift", show(@plain), show(@tied));
}
{
    my @q;
    my $sum = 0;
    unshift @q, $_ for 1 .. 5000;
    $sum += shift @q while @q > 2500;
    unshift @q, -$_ for 1 .. 100;
    case("unshift: a run of single values after shifts", scalar(@q) . " $sum $q[0] $q[99] $q[100] $q[-1]",
         "2600 9376250 -100 -1 2500 1");
    my @r = (1, 2, 3);
    tie my $f, 'Fetcher', \@r, "f";
    unshift @r, $f, 0;
    case("unshift: a value whose reading grows the array", show(@r), "f,0,1,2,3,pushed");
    my @neg = (1, 2, 3);
    unshift @neg, "a";
    $neg[-1] = "last";
    case("unshift: negative indices afterwards", "$neg[-4] $neg[-1] " . scalar(@neg), "a last 4");
}

# ---- shift and pop: a plain array beside a tied one. ----

my @end_cases = (
    ["numbers", [1 .. 6]],
    ["an empty array", []],
    ["undefined elements", [undef, 1, undef]],
    ["strings, binary and UTF-8", ["a", $bin, $wide, ""]],
    ["references", [$aref, $href]],
);
for my $c (@end_cases) {
    my ($what, $start) = @$c;
    for my $op (["shift", sub { shift @{$_[0]} }], ["pop", sub { pop @{$_[0]} }]) {
        my ($name, $take) = @$op;
        my @plain = @$start;
        tie my @tied, 'StdArray';
        @tied = @$start;
        my (@gp, @gt);
        for (0 .. @$start) { push @gp, $take->(\@plain); push @gt, $take->(\@tied) }
        case("$name: $what", show(@gp) . " " . scalar(@plain), show(@gt) . " " . scalar(@tied));
    }
}
{
    my @a = (1 .. 5);
    my $r = \ shift @a;
    $$r .= "x";
    my $kept = \ pop @a;
    case("shift and pop: the values taken stay alive and changeable", "$$r $$kept @a", "1x 5 2 3 4");
    my @h;
    $h[4] = "four";
    delete $h[1];
    my @got = map { my $v = shift @h; defined $v ? $v : "u" } 1 .. 5;
    case("shift: holes and deleted elements", "@got " . scalar(@h), "u u u u four 0");
    my $x = "elem";
    my @al = ($x, "b");
    my $s = shift @al;
    $s .= "!";
    case("shift: a copy in the array, the original untouched", "$x $s", "elem elem!");
    sub args_shift { my @r; push @r, shift while @_; push @r, shift // "u"; "@r" }
    case("shift: the arguments array", args_shift(1, 2, 3), "1 2 3 u");
    my $count = 0;
    my @big = (1 .. 20000);
    my $sum = 0;
    while (@big) { $sum += shift @big; $sum += pop @big if @big; $count++ }
    case("shift and pop: a long run", "$sum $count", "200010000 10000");
    my @ro = (1, 2);
    Internals::SvREADONLY(@ro, 1);
    my $err = eval { shift @ro; 1 } ? "" : $@;
    case("shift: a read-only array refuses", $err =~ /read-only/ ? "refused" : "taken: $err", "refused");
}

# ---- The remainder of two plain integers, as grep blocks take it: beside the same operands as strings. ----
{
    my @v = (0, 1, 2, 3, 7, 10, 100, 12345, -1, -7, -12345, 9223372036854775807, -9223372036854775807 - 1,
             4294967296, 18446744073709551615, 1.5, -2.5);
    my @bad;
    for my $x (@v) {
        for my $y (@v) {
            next if $y > -1 && $y < 1;
            my $fast = $x % $y;
            my $general = "$x" % "$y";
            my $assign = $x;
            $assign %= $y;
            push @bad, "$x % $y: $fast $general $assign" if "$fast" ne "$general" || "$assign" ne "$general";
        }
    }
    case("remainder: integers beside strings", join("; ", @bad), "");
    my @e = (17, 5);
    my $t = $e[0] % $e[1];
    case("remainder: elements into a lexical", "$t " . (100 % 7) . " " . (7 % 100), "2 2 7");
    case("remainder: by zero", died(sub { my $z = 0; my $x = 5 % $z }), "Illegal modulus zero");
    my $w = grep { $_ % 7 == 0 } 1 .. 100;
    case("remainder: in a grep block", $w, 14);
}

run_cases();
