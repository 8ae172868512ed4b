# The sort algorithm chosen through the hints of the scope: the merge sort by default, the quicksort (which
# shuffles large inputs from the random stream), and the stable quicksort
# Values are a key plus a fraction that records the original place: the comparisons see the key only.
for ($i = 0; $i < 300; $i++) { $big[$i] = (($i * 7919) % 7) + $i / 1000 }
for ($i = 0; $i < 255; $i++) { $small[$i] = $big[$i] }

# 1 when the keys are in order (descending when asked), and equal keys in their original order when asked
sub ordered {
    my ($descending, $stable, @v) = @_;
    for (my $i = 1; $i < @v; $i++) {
        my ($p, $c) = (int($v[$i - 1]), int($v[$i]));
        return 0 if $descending ? $p < $c : $p > $c;
        return 0 if $stable && $p == $c && $v[$i - 1] > $v[$i];
    }
    return 1;
}

# whether sorting consumed numbers of the random stream
sub random_used {
    my ($sorter) = @_;
    srand(11);
    my $expected = rand();
    srand(11);
    $sorter->();
    return rand() == $expected ? "no" : "yes";
}

@merge = sort { int($a) <=> int($b) } @big;
@merge_desc = sort { int($b) <=> int($a) } @big;
$merge_random = random_used(sub { @x = sort { $a <=> $b } @big });
{
    BEGIN { $^H |= 0x20000; $^H{sort} = 1 }
    @quick = sort { int($a) <=> int($b) } @big;
    @quick_builtin = sort { $a <=> $b } @big;
    $quick_random = random_used(sub { @x = sort { $a <=> $b } @big });
    $quick_small_random = random_used(sub { @x = sort { $a <=> $b } @small });
}
{
    BEGIN { $^H |= 0x20000; $^H{sort} = 0x101 }
    @stable = sort { int($a) <=> int($b) } @big;
    @stable_desc = sort { int($b) <=> int($a) } @big;
    @stable_small = sort { int($a) <=> int($b) } @small;
}
{
    BEGIN { $^H |= 0x20000; $^H{sort} = 0x100 }
    @merge_stable = sort { int($a) <=> int($b) } @big;
}
$after_random = random_used(sub { @x = sort { $a <=> $b } @big });

@cases = (
    ["merge sort: ordered and stable", ordered(0, 1, @merge), 1],
    ["merge sort descending: stable", ordered(1, 1, @merge_desc), 1],
    ["merge sort: no random numbers", $merge_random, "no"],
    ["quicksort: ordered", ordered(0, 0, @quick), 1],
    ["quicksort, built-in order: ordered", ordered(0, 0, @quick_builtin), 1],
    ["quicksort of 300: random numbers", $quick_random, "yes"],
    ["quicksort of 255: no random numbers", $quick_small_random, "no"],
    ["stable quicksort: stable", ordered(0, 1, @stable), 1],
    ["stable quicksort descending: stable", ordered(1, 1, @stable_desc), 1],
    ["stable quicksort of 255: stable", ordered(0, 1, @stable_small), 1],
    ["stable alone: the merge sort", ordered(0, 1, @merge_stable), 1],
    ["after the scope: the merge sort again", $after_random, "no"],
    ["every value kept", scalar(@quick) . " " . scalar(@stable), "300 300"],
);

print "1..", $#cases + 1, "\n";
$n = 0;
for $case (@cases) {
    $n = $n + 1;
    my ($what, $got, $want) = @$case;
    print $got eq $want ? "" : "not ", "ok $n - $what\n";
    print "# got '$got', want '$want'\n" unless $got eq $want;
}
