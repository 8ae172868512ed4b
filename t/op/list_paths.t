# Array ops on their quick paths beside the general ones: a lexical array as the operand of push, pop,
# shift, unshift and splice beside the same ops on a package array and through a reference; unshift into
# an array whose block has free slots at its end; list assignment of a range's or a map's temporaries
# into a plain array beside a tied one. Both sides must hold the same values, counts and errors.
do "./fixtures/cases.tn" or die "fixtures: $@ $!";
do "./fixtures/stdarray.tn" or die "fixtures: $@ $!";

sub show { join ",", map { defined $_ ? $_ : "u" } @_ }
sub died { my $code = shift; eval { $code->(); 1 } ? "lived" : ($@ =~ /^(.*?) at /)[0] }

# ---- The operand ops: a lexical, a package array and a reference run the same steps. ----
our @g;
my @steps = (
    ["push one", sub { my $n = push @{$_[0]}, 7; $n }],
    ["push several", sub { push @{$_[0]}, 1, "b", undef }],
    ["pop", sub { pop @{$_[0]} }],
    ["shift", sub { shift @{$_[0]} }],
    ["unshift", sub { unshift @{$_[0]}, "x", "y" }],
    ["splice out", sub { join "/", map { defined $_ ? $_ : "u" } splice @{$_[0]}, 1, 2 }],
    ["splice in, negative offset", sub { scalar splice @{$_[0]}, -2, 1, "p", "q" }],
    ["splice past the end", sub { scalar splice @{$_[0]}, 1, 9 }],
);
for my $s (@steps) {
    my ($what, $step) = @$s;
    my @lex = (1 .. 5);
    @g = (1 .. 5);
    my $r = [1 .. 5];
    my @got = ($step->(\@lex), $step->(\@g), $step->($r));
    my @kept = (show(@lex), show(@g), show(@$r));
    case("$what: results alike", "$got[0] $got[1]", "$got[2] $got[2]");
    case("$what: arrays alike", "$kept[0] $kept[1]", "$kept[2] $kept[2]");
}
{
    my @a = (1, 2);
    push @a, 3;
    my $p = pop @a;
    unshift @a, 0;
    my $s = shift @a;
    my $c = push @a, 4, 5;
    my @l = (push(@a, 6), unshift(@a, -1));
    case("lexical operands in each context", "$p $s $c @l " . show(@a), "3 0 4 5 6 -1,1,2,4,5,6");
    push my @new, 1, 2;
    case("an array introduced by its push", show(@new), "1,2");
    sub counter { use feature "state"; state @seen; push @seen, $_[0]; scalar @seen }
    counter($_) for 1 .. 3;
    case("a state array as an operand", counter("z"), 4);
    sub args_ops { push @_, "e"; my $f = shift @_; "$f " . show(@_) }
    case("the argument array as an operand", args_ops("a", "b"), "a b,e");
    my @ro = (1);
    Internals::SvREADONLY(@ro, 1);
    case("a read-only lexical refuses a push", died(sub { push @ro, 2 }) =~ /read-only/ ? "refused" : "taken", "refused");
    my @a2;
    push @a2, $_ for 1 .. 3000;
    my $sum = 0;
    $sum += pop @a2 while @a2;
    case("a long run of pushes and pops", $sum, 4501500);
}

# ---- One value pushed or unshifted in void context: plain integers at once, anything else the general way. ----
package Counted;
sub TIESCALAR { my ($c, $v) = @_; bless [$v, 0], $c }
sub FETCH { my $s = shift; $s->[1]++; my @junk = map { "t$_" } 1 .. 40; $s->[0] }
sub STORE { $_[0][0] = $_[1] }
package main;
{
    tie my $magic, 'Counted', 41;
    my @values = (0, 1, -1, 9223372036854775807, 18446744073709551615, 1.5, "7", "abc", undef, "r", $magic);
    for my $front (0, 1) {
        my $name = $front ? "unshift" : "push";
        my @plain;
        our @pkg = ();
        tie my @tied, 'StdArray';
        for my $round (1 .. 3) {
            for my $v (@values, $magic) {
                if ($front) { unshift @plain, $v; unshift @pkg, $v; unshift @tied, $v }
                else { push @plain, $v; push @pkg, $v; push @tied, $v }
            }
            shift @plain; shift @pkg; shift @tied;
        }
        case("$name one value at a time: lexical", show(@plain), show(@tied));
        case("$name one value at a time: package array", show(@pkg), show(@tied));
        $plain[0] = "changed" if @plain;
        case("$name: the array holds copies", $values[0] . " " . scalar(@plain), "0 " . scalar(@tied));
    }
    case("the magical value is read as often as before", tied($magic)->[1], 19);
    sub Base1::hello { "base1" }
    push @Kid::ISA, "Base1";
    case("push onto an array with set magic", Kid->hello, "base1");
    my @ro = (1);
    Internals::SvREADONLY(@ro, 1);
    case("unshift onto a read-only array refuses", died(sub { unshift @ro, 2 }) =~ /read-only/ ? "refused" : "taken", "refused");
    sub push_args { push @_, 5; unshift @_, 0; show(@_) }
    case("one value onto the argument array", push_args(1, 2), "0,1,2,5");
    for my $make (sub { $_[0][5] = "five" }, sub { $#{$_[0]} = 3 }, sub { push @{$_[0]}, 1, 2; delete $_[0][1] }) {
        my @holes;
        tie my @th, 'StdArray';
        $make->($_) for \@holes, \@th;
        for my $arr (\@holes, \@th) { push @$arr, 7; unshift @$arr, 8; push @$arr, 9 }
        case("one value onto an array with holes", show(@holes) . " " . scalar(@holes), show(@th) . " " . scalar(@th));
    }
    my @shifted = (1 .. 4);
    shift @shifted for 1 .. 2;
    unshift @shifted, 10;
    unshift @shifted, 20;
    unshift @shifted, 30;
    case("unshift into the slots shifts freed, then past them", show(@shifted), "30,20,10,3,4");
    my @m = map { ($magic, 5, $_) } 1 .. 300;
    case("map: magical values beside plain integers", scalar(@m) . " $m[0] $m[1] $m[2] $m[-3] $m[-1]", "900 41 5 1 41 300");
}

# ---- unshift into a block with room at its end (an array emptied by pops keeps its block). ----
for my $n (1, 2, 7, 64, 1000, 4099) {
    for my $m (1, 3, $n, 2 * $n + 1, 5 * $n) {
        my @q;
        push @q, $_ for 1 .. $n;
        pop @q while @q;
        unshift @q, $_ for 1 .. $m;
        tie my @t, 'StdArray';
        unshift @t, $_ for 1 .. $m;
        case("unshift after $n pushes and pops, $m values",
             scalar(@q) . " $q[0] $q[-1] " . ($q[$m >> 1] // "u"), scalar(@t) . " $t[0] $t[-1] " . ($t[$m >> 1] // "u"));
        case("unshift after $n pushes and pops, $m values, all of them", show(@q), join(",", reverse 1 .. $m));
    }
}
{
    my @q = (1 .. 10);
    pop @q for 1 .. 7;
    unshift @q, "a", "b", "c", "d", "e";
    push @q, "z";
    unshift @q, "0";
    my $f = shift @q;
    $q[-2] = "L";
    case("unshift into room left by pops, mixed", "$f " . show(@q), "0 a,b,c,d,e,1,2,L,z");
    my @h = (1 .. 6);
    pop @h for 1 .. 4;
    $#h = 1;
    unshift @h, "x";
    $h[5] = "far";
    case("unshift, then a store past the end", show(@h), "x,1,2,u,u,far");
}

# ---- List assignment of temporaries into a plain array beside a tied one. ----
my @sources = (
    ["a range", sub { (1 .. 9) }],
    ["a range of one", sub { (4 .. 4) }],
    ["an empty range", sub { (5 .. 1) }],
    ["negative numbers in a range", sub { (-3 .. 2) }],
    ["two ranges", sub { (1 .. 3, 7 .. 9) }],
    ["a range and constants", sub { (0, 1 .. 3, "x") }],
    ["a slice of a range repeating a value", sub { (1 .. 5)[0, 0, 3] }],
    ["a string range", sub { ("aa" .. "ad") }],
    ["map results", sub { map { $_ * 3 } 1 .. 6 }],
    ["map results, two per item", sub { map { ($_, "k$_") } 1 .. 4 }],
    ["grep results", sub { grep { $_ % 2 } 1 .. 9 }],
    ["a long range", sub { (1 .. 5000) }],
);
for my $s (@sources) {
    my ($what, $list) = @$s;
    my @plain = ("old", "values");
    tie my @tied, 'StdArray';
    @tied = ("old");
    @plain = $list->();
    @tied = $list->();
    case("assign $what", show(@plain), show(@tied));
    my $n = (@plain = $list->());
    case("assign $what, scalar context", $n, scalar(@tied));
    my @again = (my @fresh = $list->());
    case("assign $what, list context", show(@again) . "|" . show(@fresh), show(@tied) . "|" . show(@tied));
    if (@plain) {
        my $r = \$plain[0];
        $plain[0] .= "!";
        my @copy = @plain;
        $copy[0] = "c";
        @plain = ();
        case("assign $what, an element outlives its array", $$r, "$tied[0]!");
    }
}
{
    my @a = (1 .. 3);
    my @b = @a;
    $a[0] = 9;
    case("a copy of a range's array is its own", "@a|@b", "9 2 3|1 2 3");
    my @sizes = map { my @x = (1 .. $_); scalar(@x) . ":" . $x[-1] } 1 .. 4;
    case("ranges assigned inside a map block", "@sizes", "1:1 2:2 3:3 4:4");
    my @kept = (5, 6);
    my $e = died(sub { @kept = (1 .. 3, die("stop")) });
    case("a die while the range is listed", "$e @kept", "stop 5 6");
    my ($x, @rest) = (1 .. 4);
    case("a scalar before the array", "$x @rest", "1 2 3 4");
    my @self = (1 .. 3);
    @self = (@self, 4 .. 6);
    case("an array from itself and a range", "@self", "1 2 3 4 5 6");
    my $sum = 0;
    for my $i (1 .. 200) {
        my @r = (1 .. $i);
        $sum += $r[-1] + @r;
    }
    case("ranges assigned in a loop", $sum, 40200);
    my @al2 = (1 .. 3);
    $_ *= 10 for (@al2 = (1 .. 3));
    case("the assignment's result aliases the array", "@al2", "10 20 30");
}

# ---- map: one value an item at once, beside the same values taken with a second one the general way. ----
{
    tie my $m, 'Counted', "tv";
    my %h = (1 => "one", 2 => "two");
    my @src = (1, 2, 3, "x", -4, 2.5);
    my @blocks = (
        ["a product", sub { map { $_ * 3 } @_ }, sub { map { ($_ * 3, 0) } @_ }],
        ["a new string", sub { map { "k$_" } @_ }, sub { map { ("k$_", 0) } @_ }],
        ["the item itself", sub { map { $_ } @_ }, sub { map { ($_, 0) } @_ }],
        ["a hash element", sub { map { $h{$_} } @_ }, sub { map { ($h{$_}, 0) } @_ }],
        ["a tied value", sub { map { $m } @_ }, sub { map { ($m, 0) } @_ }],
        ["undef", sub { map { undef } @_ }, sub { map { (undef, 0) } @_ }],
        ["a lexical of the block", sub { map { my $x = "<$_>"; $x } @_ }, sub { map { my $x = "<$_>"; ($x, 0) } @_ }],
        ["a match variable", sub { map { /(\w)/ ? $1 : "-" } @_ }, sub { map { (/(\w)/ ? $1 : "-", 0) } @_ }],
        ["a reference", sub { map { ref \$_ } @_ }, sub { map { (ref \$_, 0) } @_ }],
    );
    for my $b (@blocks) {
        my ($what, $one, $two) = @$b;
        my @fast = $one->(@src);
        my @pairs = $two->(@src);
        my @general = @pairs[grep { !($_ % 2) } 0 .. $#pairs];
        case("map one value: $what", show(@fast), show(@general));
        my $n = () = $one->(@src);
        case("map one value: $what, counted", $n, scalar(@general));
    }
    my @orig = (1, 2, 3);
    my @copy = map { $_ } @orig;
    $copy[0] = "c";
    $_ .= "!" for map { $_ } @orig;
    case("map one value: results are copies", "@orig|@copy", "1 2 3|c 2 3");
    my @grown = (1, 2, 3);
    my @seen = map { push @grown, 9 if $_ == 1; $_ * 2 } @grown;
    case("map one value: the source array grown by the block", "@seen|" . scalar(@grown), "2 4 6|4");
    my @before = (7);
    eval { @before = map { die "stop" if $_ == 3; $_ } 1 .. 5 };
    case("map one value: a die leaves the target alone", "@before " . ($@ =~ /^stop/ ? "died" : "lived"), "7 died");
    my @many = map { $_ + 1 } 1 .. 5000;
    case("map one value: a long list", "$many[0] $many[-1] " . scalar(@many), "2 5001 5000");
}

# ---- splice with short and long replacement lists, beside the same change made of slices. ----
for my $nrepl (0, 1, 7, 8, 9, 20) {
    for my $pos ([0, 3], [5, 0], [11, 2], [-4, 4], [2, 30]) {
        my ($off, $len) = @$pos;
        my @a = map { "e$_" } 0 .. 11;
        my @repl = map { "r$_" } 1 .. $nrepl;
        my $o = $off < 0 ? $off + @a : $off;
        my $l = $o + $len > @a ? @a - $o : $len;
        my @want_out = @a[$o .. $o + $l - 1];
        my @want = (@a[0 .. $o - 1], @repl, @a[$o + $l .. $#a]);
        my @out = splice(@a, $off, $len, @repl);
        case("splice $nrepl values at ($off, $len)", show(@a) . "|" . show(@out), show(@want) . "|" . show(@want_out));
    }
    my @self = (1 .. 10);
    my $k = $nrepl > 10 ? 10 : $nrepl;
    my @expect = (1, 2, 1 .. $k, 5 .. 10);
    splice(@self, 2, 2, @self[0 .. $k - 1]);
    case("splice $nrepl of the array's own elements back in", show(@self), show(@expect));
}

# ---- join: byte strings into the sized result at once, beside the same text built with `.`. ----
package Stringy;
use overload '""' => sub { "S" . $_[0][0] }, fallback => 1;
package SepChanger;
# A scalar whose reading changes the separator named at tie time, to a wide one.
sub TIESCALAR { my ($c, $sep, $v) = @_; bless [$sep, $v], $c }
sub FETCH { my $s = shift; ${$s->[0]} = "\x{263a}"; $s->[1] }
package main;
sub by_dots { my $sep = shift; my $r = ""; for my $i (0 .. $#_) { $r .= $sep if $i; $r .= $_[$i] // "" } $r }
{
    no warnings;
    my $wide = "\x{100}b";
    my $obj = bless [3], 'Stringy';
    my @lists = (
        ["integers", ",", [1 .. 20]],
        ["an empty separator", "", [1, "a", 2.5]],
        ["a long separator", "-=" x 40, ["x", "y", "z"]],
        ["floats and negatives", ":", [1.5, -2, 1e20, -0.25]],
        ["UTF-8 items", ",", ["a", $wide, "c"]],
        ["a UTF-8 separator", "\x{263a}", ["a", "b", 3]],
        ["binary bytes", "\x00", ["\xff\x80", "\x00", ""]],
        ["undefined items", ",", [undef, 1, undef]],
        ["references and objects", ",", [$obj, "mid", $obj]],
        ["one item", ",", ["only"]],
        ["no items", ",", []],
        ["long items", ",", ["q" x 5000, "r" x 3000]],
    );
    for my $l (@lists) {
        my ($what, $sep, $items) = @$l;
        my $got = join($sep, @$items);
        my $want = by_dots($sep, @$items);
        case("join $what", $got eq $want ? "same" : "'$got' ne '$want'", "same");
        case("join $what: length and UTF-8 flag", length($got) . " " . (utf8::is_utf8($got) ? 1 : 0),
             length($want) . " " . (utf8::is_utf8($want) ? 1 : 0));
        my $lex = "old";
        $lex = join($sep, @$items);
        case("join $what into a lexical", $lex eq $want ? "same" : "differs", "same");
    }
    my $x = "ab";
    $x = join(",", $x, "c", $x);
    my $y = "ab";
    my $yy = join(",", $y, "c", $y);
    case("join: the target among its items", $x, $yy);
    my $sep = ",";
    tie my $t, 'SepChanger', \$sep, "T";
    my $j = join($sep, "a", $t, "b");
    $sep = ",";
    my $k = by_dots($sep, "a", $t, "b");
    case("join: an item's reading changes the separator", $j, "a,T\x{263a}b");
    my @n = (7, 8, 9);
    my $jn = join("+", @n);
    case("join: the integers keep their values", "$jn " . ($n[0] + $n[1] + $n[2]), "7+8+9 24");
    my @w;
    {
        local $SIG{__WARN__} = sub { push @w, $_[0] =~ /uninitialized/ ? "u" : $_[0] };
        use warnings;
        my $jw = join(",", 1, undef, 2);
    }
    case("join: an undefined item warns", "@w", "u");
}

run_cases();
