# splice in every form: removing, replacing, inserting, negative offsets and lengths, both contexts.
my @cases = (
    # what, code, removed, left
    ["only the array empties it", sub { splice(@{$_[0]}) }, "1 2 3 4 5", ""],
    ["offset 1 removes from index 1 on", sub { splice(@{$_[0]}, 1) }, "2 3 4 5", "1"],
    ["offset -1 removes the last element", sub { splice(@{$_[0]}, -1) }, "5", "1 2 3 4"],
    ["offset 0, length -1 leaves the last", sub { splice(@{$_[0]}, 0, -1) }, "1 2 3 4", "5"],
    ["offset and length", sub { splice(@{$_[0]}, 1, 2) }, "2 3", "1 4 5"],
    ["length 0 removes nothing", sub { splice(@{$_[0]}, 2, 0) }, "", "1 2 3 4 5"],
    ["a length past the end stops there", sub { splice(@{$_[0]}, 3, 100) }, "4 5", "1 2 3"],
    ["a negative length beyond the rest removes nothing", sub { splice(@{$_[0]}, 1, -10) }, "", "1 2 3 4 5"],
    ["replacing by fewer near the front", sub { splice(@{$_[0]}, 1, 2, "x") }, "2 3", "1 x 4 5"],
    ["replacing by fewer near the end", sub { splice(@{$_[0]}, 3, 2, "x") }, "4 5", "1 2 3 x"],
    ["replacing by more near the front", sub { splice(@{$_[0]}, 1, 1, "x", "y", "z") }, "2", "1 x y z 3 4 5"],
    ["replacing by more near the end", sub { splice(@{$_[0]}, 4, 1, "x", "y", "z") }, "5", "1 2 3 4 x y z"],
    ["replacing as many", sub { splice(@{$_[0]}, 0, 2, "x", "y") }, "1 2", "x y 3 4 5"],
    ["inserting at the front", sub { splice(@{$_[0]}, 0, 0, "a", "b") }, "", "a b 1 2 3 4 5"],
    ["inserting at the end", sub { splice(@{$_[0]}, 5, 0, "a") }, "", "1 2 3 4 5 a"],
    ["inserting at a negative offset", sub { splice(@{$_[0]}, -2, 0, "a") }, "", "1 2 3 a 4 5"],
    ["an offset past the end removes nothing", sub { splice(@{$_[0]}, 10, 1, "z") }, "", "1 2 3 4 5 z"],
    ["the array's own elements go in as they were", sub { splice(@{$_[0]}, 1, 0, @{$_[0]}) }, "",
        "1 1 2 3 4 5 2 3 4 5"],
    ["the array's own elements replace others", sub { splice(@{$_[0]}, 0, 2, @{$_[0]}) }, "1 2",
        "1 2 3 4 5 3 4 5"],
);
my $n = 0;
print "1..", 2 * @cases + 15, "\n";
for my $c (@cases) {
    my ($what, $code, $removed, $left) = @$c;
    my @a = (1, 2, 3, 4, 5);
    my @r = $code->(\@a);
    $n++;
    print join(" ", @r) eq $removed ? "ok $n" : "not ok $n", " - $what: removed [@r]\n";
    $n++;
    print join(" ", @a) eq $left ? "ok $n" : "not ok $n", " - $what: left [@a]\n";
}

# Scalar context: the last removed element, or undef.
my @scalar = (
    ["the last removed element", sub { my @a = (1, 2, 3, 4); scalar(splice(@a, 1, 2)) }, 3],
    ["the last removed one also when replacing", sub { my @a = (1, 2, 3); scalar(splice(@a, 0, 2, "x", "y", "z")) },
        2],
    ["undef when nothing is removed", sub { my @a = (1, 2); scalar(splice(@a, 1, 0, "q")) }, undef],
    ["undef from an empty array", sub { my @a; scalar(splice(@a)) }, undef],
);
for my $c (@scalar) {
    my ($what, $code, $want) = @$c;
    my $got = $code->();
    $n++;
    my $same = defined($want) ? defined($got) && $got eq $want : !defined($got);
    print $same ? "ok $n" : "not ok $n", " - scalar splice: $what\n";
}

# The elements of @_ belong to the caller: splice in scalar context must not release them.
sub take_two { my $last = splice(@_, 0, 2); $last }
my ($p, $q, $r) = ("pp", "qq", "rr");
my $got = take_two($p, $q, $r);
$n++;
print $got eq "qq" ? "ok $n" : "not ok $n", " - scalar splice of \@_ returns the caller's value\n";
my $s = "$p$q$r";
$n++;
print $s eq "ppqqrr" ? "ok $n" : "not ok $n", " - the caller's variables survive a scalar splice of \@_\n";
sub take_all { scalar(splice(@_)) }
for (1, 2, 3) { take_all($p, $q) }
$n++;
print "$p$q" eq "ppqq" ? "ok $n" : "not ok $n", " - repeated scalar splices of \@_ leave the caller's values alone\n";

# A removed element that only the array held lives as long as the statement needs it.
my @objs = ([1], [2], [3]);
my $keep = splice(@objs, 0, 2);
$n++;
print ref($keep) eq "ARRAY" && $keep->[0] == 2 && @objs == 1 ? "ok $n" : "not ok $n",
    " - the returned element outlives its removal\n";

# Elements removed in list context are still valid values.
my @big = ("a", "b", "c", "d", "e", "f");
my @gone = splice(@big, 1, 4);
$n++;
print "@gone|@big" eq "b c d e|a f" ? "ok $n" : "not ok $n", " - list splice of the middle\n";

# Shrinking from the front then growing there again reuses the room in front.
my @q = (1, 2, 3, 4, 5, 6, 7, 8);
splice(@q, 1, 3);
splice(@q, 1, 0, "b", "c", "d");
$n++;
print "@q" eq "1 b c d 5 6 7 8" ? "ok $n" : "not ok $n", " - inserting near the front after removing there\n";
splice(@q, 0, 1);
splice(@q, 0, 0, "z", "y");
$n++;
print "@q" eq "z y b c d 5 6 7 8" ? "ok $n" : "not ok $n", " - inserting at the front after a removal there\n";

# Bad offsets and counts: huge and negative values never crash.
my @h = (1, 2, 3);
my @none = splice(@h, 1, 9223372036854775807);
$n++;
print "@none|@h" eq "2 3|1" ? "ok $n" : "not ok $n", " - a huge length removes the rest\n";
@h = (1, 2, 3);
@none = splice(@h, 1, -9223372036854775807);
$n++;
print "@none|@h" eq "|1 2 3" ? "ok $n" : "not ok $n", " - a hugely negative length removes nothing\n";
@h = (1, 2, 3);
@none = splice(@h, 9223372036854775807, 0, "x");
$n++;
print "@none|@h" eq "|1 2 3 x" ? "ok $n" : "not ok $n", " - a huge offset appends\n";
@h = (1, 2, 3);
@none = splice(@h, undef, 1);
$n++;
print "@none|@h" eq "1|2 3" ? "ok $n" : "not ok $n", " - an undefined offset is 0\n";
