# index and rindex with a constant needle, which is prepared as a search key when the program compiles:
# numbers of every kind are searched for as their string, and the constant itself keeps its value.
my @cases = (
    # code, result
    ['index("a42b", 42)',                 1],
    ['rindex("4242", 42)',                2],
    ['index("x42y42", 42, 2)',            4],
    ['rindex("x42y42", 42, 3)',           1],
    ['index("a-1b", -1)',                 1],
    ['index("a-1.5b", -1.5)',             1],
    ['index("a1.5b", 1.5e0)',             1],
    ['index("ab1000", 1e3)',              2],
    ['index("0x10 16", 0x10)',            5],
    ['index("abc", 7)',                  -1],
    ['rindex("a7b7c", 7, -1)',           -1],
    ['index("a7", 7, 5)',                -1],
    ['index("123", 1_2)',                 0],
    ['use constant N => 42; index("a42", N) . "/" . N',      '1/42'],
    ['use constant N => 42; rindex("4242", N) . "/" . (N + 1)', '2/43'],
    ['use constant S => "bc"; index("abc", S) . "/" . S',    '1/bc'],
    ['use constant D => do { my $x = "12"; my $n = $x + 0; $x }; index("a12", D) . "/" . (D + 1)', '1/13'],
    ['index("a42b", "42")',               1],
    ['index("a\x{263a}42", 42)',          2],
);
print "1.." . scalar(@cases) . "\n";
my $t = 0;
for my $c (@cases) {
    my ($code, $want) = @$c;
    my $got = eval $code;
    $got = "died: $@" unless defined $got;
    $t++;
    print "not " unless $got eq $want;
    print "ok $t - $code\n";
    print "# got $got\n" unless $got eq $want;
}
