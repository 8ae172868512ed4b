# sort without code of strings and of integers: the built-in orders against the same comparison made by
# a block, over values that share long beginnings, differ past eight bytes, hold NULs and high bytes,
# are prefixes of one another, are UTF-8, or mix UTF-8 with bytes
my $x = 7;
sub next_rand { $x = ($x * 1103515245 + 12345) % 2147483648; return $x }
sub random_string {
    my @alphabet = @_;
    my $len = next_rand() % 21;
    my $s = "";
    $s .= $alphabet[next_rand() % @alphabet] for 1 .. $len;
    return $s;
}
sub by_block_cmp { my $r = $a cmp $b; $r }
sub by_block_num { my $r = $a <=> $b; $r }
sub by_block_num_desc { my $r = $b <=> $a; $r }

my @bytes = map { random_string("a", "b", "\0", "\xff") } 1 .. 400;
push @bytes, "", "ab", "ab\0", "ab\0\0", "abcdefgh", "abcdefgh\0", "abcdefghi", "abcdefgi", "\x80", "\xff" x 9;
my @wide = map { random_string("a", "\x{e9}", "\x{100}", "\x{263A}", "\0") } 1 .. 400;
my @mixed = (@bytes[0 .. 99], @wide[0 .. 99], "\xe9", "\x{e9}\x{100}");
my @ints = map { next_rand() - 1073741824 } 1 .. 400;
push @ints, 0, -1, 1, 4611686018427387904, -4611686018427387904, 9223372036854775807, -9223372036854775807 - 1;
# equal numbers written differently: their order shows whether the sort kept equal ones in place
my @spellings = map { my $v = next_rand() % 20; ("0" x (next_rand() % 3)) . $v } 1 .. 300;
my @numbers = (@ints[0 .. 99], 0.5, -0.5, 2**62, 1e300, -1e300);

my @in_place = @bytes;
@in_place = sort @in_place;
my @ints_in_place = @ints;
@ints_in_place = sort { $a <=> $b } @ints_in_place;
my @cases = (
    ["byte strings", [sort @bytes], [sort by_block_cmp @bytes]],
    ["byte strings, descending", [sort { $b cmp $a } @bytes], [reverse sort by_block_cmp @bytes]],
    ["byte strings, reversed", [reverse sort @bytes], [reverse sort by_block_cmp @bytes]],
    ["byte strings in place", \@in_place, [sort by_block_cmp @bytes]],
    ["UTF-8 strings", [sort @wide], [sort by_block_cmp @wide]],
    ["UTF-8 strings and bytes", [sort @mixed], [sort by_block_cmp @mixed]],
    ["integers", [sort { $a <=> $b } @ints], [sort by_block_num @ints]],
    ["integers, descending", [sort { $b <=> $a } @ints], [reverse sort by_block_num @ints]],
    ["integers in place", \@ints_in_place, [sort by_block_num @ints]],
    ["equal integers keep their order", [sort { $a <=> $b } @spellings], [sort by_block_num @spellings]],
    ["equal integers keep their order, descending", [sort { $b <=> $a } @spellings],
     [sort by_block_num_desc @spellings]],
    ["integers and floats", [sort { $a <=> $b } @numbers], [sort by_block_num @numbers]],
    ["integers as strings", [sort @ints], [sort by_block_cmp @ints]],
);
print "1..", scalar(@cases), "\n";
my $n = 0;
for my $c (@cases) {
    my ($what, $got, $want) = @$c;
    $n++;
    my $same = @$got == @$want;
    for my $i (0 .. $#$want) {
        $same = 0 unless $got->[$i] eq $want->[$i];
    }
    print $same ? "ok $n - $what\n" : "not ok $n - $what\n";
}
