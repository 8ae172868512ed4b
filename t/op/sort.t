# sort: blocks, named and referenced subs, ($$) subs, the built-in orders, reverse, in place, stability,
# and the merge sort's own order under comparisons that contradict themselves
sub str { my $s = ""; for my $x (@_) { $s = $s . (defined $x ? $x : "undef") . "," } return $s }

sub by_num { $a <=> $b }
sub by_num_desc { return $b <=> $a }
sub by_args($$) { my ($x, $y) = @_; return $x <=> $y }
sub a_seen_by_args($$) { $a_seen = $a; return $_[0] <=> $_[1] }
sub as_list { return ($a <=> $b, 0) }
sub by_main_vars { $main::a <=> $main::b }
$by_ref = \&by_num;
$by_name = "by_num";

package Other;
sub by_own_vars { $Other::a <=> $Other::b }
sub sorted_here { return main::str(sort { $a <=> $b } @_) }
package main;

# in place, the block alias and the variables it leaves as they were
@in_place = (3, 1, 2);
@in_place = sort { $a <=> $b } @in_place;
@in_place_str = ("b", "c", "a");
@in_place_str = sort @in_place_str;
@aliased = (3, 1);
@dummy = sort { $a = $a * 10; $b = $b * 1; $a <=> $b } @aliased;
$a = "outer a";
$b = "outer b";
@dummy = sort { $a <=> $b } 2, 1;
@dummy = sort a_seen_by_args 2, 1;
$calls = 0;
@dummy = sort { $calls = $calls + 1; $a <=> $b } 5;
$scalar = sort 3, 2, 1;

# a comparison that answers from a counter: contradictory, but the same every time
sub counter_order { my $n = 0; return str(sort { $n = $n + 1; ($n % 3) - 1 } 5, 3, 8, 1, 9, 2, 7, 4, 6, 0) }

@cases = (
    ["string order by default", str(sort 10, 9, 2, "b", "a"), "10,2,9,a,b,"],
    ["numeric block", str(sort { $a <=> $b } 10, 9, 2, 33), "2,9,10,33,"],
    ["numeric descending block", str(sort { $b <=> $a } 10, 9, 2, 33), "33,10,9,2,"],
    ["string descending block", str(sort { $b cmp $a } "b", "c", "a"), "c,b,a,"],
    ["general block", str(sort { ($a % 3) <=> ($b % 3) or $a <=> $b } 1, 2, 3, 4, 5, 6), "3,6,1,4,2,5,"],
    ["named sub", str(sort by_num 3, 11, 2), "2,3,11,"],
    ["named sub with return", str(sort by_num_desc 3, 11, 2), "11,3,2,"],
    ["sub in a variable", str(sort $by_ref 3, 11, 2), "2,3,11,"],
    ["sub named by a string", str(sort $by_name 3, 11, 2), "2,3,11,"],
    ["(\$\$) sub gets \@_", str(sort by_args 3, 11, 2), "2,3,11,"],
    ["(\$\$) sub leaves \$a alone", $a_seen, "outer a"],
    ["list from the sub: its last value counts", str(sort as_list 3, 1, 2), "3,1,2,"],
    ["stable numeric block", str(sort { int($a) <=> int($b) } 1.1, 0.2, 1.2, 0.1, 1.3), "0.2,0.1,1.1,1.2,1.3,"],
    ["stable built-in descending", str(sort { $b <=> $a } "1.0", 2, "1", "01"), "2,1.0,1,01,"],
    ["stable string block", str(sort { int($a) cmp int($b) } "2.5", "1.5", "2.1", "1.2"), "1.5,1.2,2.5,2.1,"],
    ["reverse sort", str(reverse sort { $a <=> $b } 3, 1, 2), "3,2,1,"],
    ["reverse sort reverses equals", str(reverse sort { $a <=> $b } "1.0", 2, "1", "01"), "2,01,1,1.0,"],
    ["mixed integers and floats", str(sort { $a <=> $b } 3, 1.5, -2, "1e1", 10, 2.25, 0, "-0.5"),
        "-2,-0.5,0,1.5,2.25,3,1e1,10,"],
    ["integers beyond a double's precision", str(sort { $a <=> $b } 9007199254740993, 9007199254740992, -1),
        "-1,9007199254740992,9007199254740993,"],
    ["numeric strings", str(sort { $a <=> $b } "10", "9", "1e1"), "9,10,1e1,"],
    # with an unsigned integer among them the values compare as exactly as <=> compares them
    ["unsigned integers near 2**64", str(sort { $a <=> $b } 18446744073709551615, 18446744073709551613, 18446744073709551614, 1),
        "1,18446744073709551613,18446744073709551614,18446744073709551615,"],
    ["the signed minimum beside unsigned", str(sort { $b <=> $a } -9223372036854775807, 9223372036854775808, -9223372036854775806, -9223372036854775807 - 1),
        "9223372036854775808,-9223372036854775806,-9223372036854775807,-9223372036854775808,"],
    ["integer strings near 2**64", str(sort { $a <=> $b } "18446744073709551615", "18446744073709551612", "-9223372036854775805", "-9223372036854775807"),
        "-9223372036854775807,-9223372036854775805,18446744073709551612,18446744073709551615,"],
    ["unsigned integers and floats", str(sort { $a <=> $b } 18446744073709551615, 1.5, 9223372036854775809, 1e300, -0.5),
        "-0.5,1.5,9223372036854775809,18446744073709551615,1e+300,"],
    ["undef sorts as the empty string", str(sort "b", undef, "", "a"), "undef,,a,b,"],
    ["undef sorts as 0", str(sort { $a <=> $b } 1, undef, -1, 0), "-1,undef,0,1,"],
    ["in place, numeric", str(@in_place), "1,2,3,"],
    ["in place, string", str(@in_place_str), "a,b,c,"],
    ["\$a aliases the element", str(@aliased), "30,1,"],
    ["\$a comes back", $a, "outer a"],
    ["\$b comes back", $b, "outer b"],
    ["one element: no comparison", $calls, 0],
    ["scalar context: undef", defined $scalar ? "defined" : "undef", "undef"],
    ["empty list", str(sort { $a <=> $b } ()), ""],
    ["\$a and \$b of the calling package", Other::sorted_here(3, 1, 2), "1,2,3,"],
    ["a sub of another package sees the caller's \$a", str(sort Other::by_own_vars 3, 1, 2), "3,1,2,"],
    ["... and sorts by the caller's variables", str(sort by_main_vars 3, 1, 2), "1,2,3,"],
    ["result low 32 bits: 2**32 is equal", str(sort { 4294967296 } 3, 1, 2), "3,1,2,"],
    ["always greater: one descending run", str(sort { 1 } 1, 2, 3, 4), "4,3,2,1,"],
    ["always greater, odd count", str(sort { 1 } 1, 2, 3, 4, 5), "5,4,3,2,1,"],
    ["always less: left as it is", str(sort { -1 } 3, 1, 4, 2), "3,1,4,2,"],
    ["contradictory comparison is deterministic", counter_order(), counter_order()],
    ["sort inside a comparison", str(sort { str(sort { $b <=> $a } 1, 2); $a <=> $b } 3, 1, 2), "1,2,3,"],
);

print "1..", $#cases + 1, "\n";
$n = 0;
for $case (@cases) {
    $n = $n + 1;
    my ($what, $got, $want) = @$case;
    print $got eq $want ? "" : "not ", "ok $n - $what\n";
    print "# got '$got', want '$want'\n" unless $got eq $want;
}
