# What a value is in scalar, list and boolean context: subs by their caller's context, the comma, lists
# assigned in scalar context, arrays and hashes as counts and truth values, and the logical operators.
use Testkit;
plan(9);
# The values joined by commas, undef shown as "u": a list's shape in one string.
sub shape { my $s = ""; my $first = 1; for my $v (@_) { $s .= "," unless $first; $first = 0; $s .= defined($v) ? $v : "u" } $s }
# Runs a table of [name, got, want] and reports the rows that differ in one test.
sub table {
    my ($what, @rows) = @_;
    my $bad = "";
    for my $r (@rows) { $bad .= " [$r->[0]: got '$r->[1]', want '$r->[2]']" unless $r->[1] eq $r->[2] }
    ok($bad eq "", $what . $bad);
}

my @x = (7, 8);
my %h = (a => 1, b => 2);

# ---- a sub's last statement or return is evaluated in its caller's context
sub lst { (4, 5, 6) }
sub arr { my @a = (1, 2, 3); @a }
sub ret_arr { my @a = (1, 2, 3); return @a }
sub ret_mixed { my @a = (3, 4); return (1, @a) }
sub branch { if ($_[0]) { (1, 2, 3) } else { @x } }
sub unless_arr { unless ($_[0]) { @x } }
sub assigned { my @a = (4, 5, 6) }
sub pair { my ($p, $q) = @_ }
sub hslice { @h{'a', 'b'} }
sub lslice { (4, 5, 6)[1, 2] }
sub ret_lslice { return (5, 6, 7)[0, 1] }
sub andlist { $_[0] && (1, 2, 3) }
sub choose { @_ ? @_ : () }
sub ret_choose { return $_[0] ? @x : (9, 9, 9) }
sub deref { my $r = [1, 2, 3]; @$r }
sub block { { @x } }
sub none { () }
sub count { my $n = () = @x }
sub hash { %h }
table("a sub's result follows the caller's context",
    [ "list: last value",            scalar(lst()) . "|" . shape(lst()),                    "6|4,5,6" ],
    [ "array: count",                scalar(arr()) . "|" . shape(arr()),                    "3|1,2,3" ],
    [ "returned array: count",       scalar(ret_arr()) . "|" . shape(ret_arr()),            "3|1,2,3" ],
    [ "returned list ending in an array: its count",
                                     scalar(ret_mixed()) . "|" . shape(ret_mixed()),        "2|1,3,4" ],
    [ "into an if",                  scalar(branch(0)) . "|" . shape(branch(1)),            "2|1,2,3" ],
    [ "into an unless",              scalar(unless_arr(0)) . "|" . shape(unless_arr(0)),    "2|7,8" ],
    [ "list assignment: right side's count",
                                     scalar(assigned()) . "|" . shape(assigned()),          "3|4,5,6" ],
    [ "assignment to fewer targets", scalar(pair(1, 2, 3)) . "|" . shape(pair(1, 2, 3)),    "3|1,2" ],
    [ "hash slice: last value",      scalar(hslice()) . "|" . shape(hslice()),              "2|1,2" ],
    [ "list slice: last value",      scalar(lslice()) . "|" . shape(lslice()),              "6|5,6" ],
    [ "returned list slice",         scalar(ret_lslice()) . "|" . shape(ret_lslice()),      "6|5,6" ],
    [ "right side of &&",            scalar(andlist(1)) . "|" . shape(andlist(1)),          "3|1,2,3" ],
    [ "false left side of &&",       shape(andlist(0)),                                     "0" ],
    [ "branches of ?:",              scalar(choose(5, 6)) . "|" . shape(choose()),          "2|" ],
    [ "returned branches of ?:",     scalar(ret_choose(0)) . "|" . shape(ret_choose(1)),    "9|7,8" ],
    [ "dereferenced array",          scalar(deref()) . "|" . shape(deref()),                "3|1,2,3" ],
    [ "bare block",                  scalar(block()) . "|" . shape(block()),                "2|7,8" ],
    [ "empty list",                  shape(scalar(none())) . "|" . shape(none()),           "u|" ],
    [ "count through an empty list", scalar(count()) . "|" . shape(count()),                "2|2" ],
    [ "hash: true, then its pairs",  (scalar(hash()) ? "t" : "f") . "|" . scalar(my @p = hash()), "t|4" ],
);

sub want { wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
my $seen;
sub note_want { $seen = want(); 1 }
sub tail_want { want() }
sub ret_want { return want() }
sub void_want { $seen = wantarray ? "list" : defined(wantarray) ? "scalar" : "void"; }
my @l = want(); my $s = want();
my @tl = tail_want(); my $ts = tail_want();
my @rl = ret_want(); my $rs = ret_want();
note_want(); my $inner = $seen;
void_want(); my $void = $seen;
for (1) { void_want() } my $loop_void = $seen;
my @in_list = (void_want()); my $paren = $seen;
my @sliced = (tail_want())[0];
table("wantarray tells the context of the call",
    [ "list and scalar",                  "$l[0] $s",   "list scalar" ],
    [ "a tail call passes it on",         "$tl[0] $ts", "list scalar" ],
    [ "a returned call passes it on",     "$rl[0] $rs", "list scalar" ],
    [ "the right side of an assignment",  $inner,       "scalar" ],
    [ "a statement of its own",           $void,        "void" ],
    [ "the last statement of a loop",     $loop_void,   "void" ],
    [ "inside parentheses assigned to an array", $paren, "list" ],
    [ "under a list slice",               $sliced[0],   "list" ],
);

# Each operand position gives a call the context the operator asks for.
sub w { wantarray ? "L" : "S" }
my @pos = (1, 2, 3);
my %by = (L => "l", S => "s");
my @rep_w = (w()) x 2;
my @two = (w(), w());
my %pair = (k => w());
my $anon_a = [w()];
my $anon_h = { k => w() };
my $tern = w() ? w() : 0;
my @tern_l = (1 ? w() : 0);
my $or_s = (0 || w());
my @or_l = (0 || w());
my ($first_of) = w();
my @loop_seen;
for my $v (w()) { push1(\@loop_seen, $v) }
sub push1 { my ($ar, $v) = @_; $ar->[scalar(@$ar)] = $v }
table("operands get the context of their position",
    [ "joined to a string",               "x" . w(),              "xS" ],
    [ "repeated in parentheses",          $rep_w[1],              "L" ],
    [ "items of a list",                  "$two[0]$two[1]",       "LL" ],
    [ "a hash built from a list",         $pair{k},               "L" ],
    [ "an anonymous array",               $anon_a->[0],           "L" ],
    [ "an anonymous hash",                $anon_h->{k},           "L" ],
    [ "a hash key",                       $by{w()},               "s" ],
    [ "hash slice keys",                  (@by{w()})[0],          "l" ],
    [ "an array index",                   $pos[w() eq "S" ? 2 : 0], "3" ],
    [ "a list slice of a call",           $pos[(w())[0] eq "L" ? 1 : 0], "2" ],
    [ "?: in scalar context",             $tern,                  "S" ],
    [ "?: in list context",               $tern_l[0],             "L" ],
    [ "|| in scalar and list context",    "$or_s $or_l[0]",       "S L" ],
    [ "one target in parentheses",        $first_of,              "L" ],
    [ "the list of a loop",               $loop_seen[0],          "L" ],
    [ "the value of a reference to a list", ${\ w()},            "L" ],
);

# ---- the comma and lists in scalar context
my @a = (1, 2, 3);
my $comma = (4, 5, 6);
my $comma_arr = (0, @a);
my $slice = (4, 5, 6)[1];
my $aslice = @a[0, 2];
my $empty_slice = @a[()];
my $rep = (1, 2) x 2;
my @rep = (1, 2) x 2;
my $do = do { 1; 2 };
my $do_arr = do { my @q = (4, 5, 6); @q };
table("a list in scalar context",
    [ "the comma gives its last value",   $comma,                "6" ],
    [ "an array last gives its count",    $comma_arr,            "3" ],
    [ "a list slice of one subscript",    $slice,                "5" ],
    [ "an array slice: its last element", $aslice,               "3" ],
    [ "an empty slice: undef",            shape($empty_slice),   "u" ],
    [ "x repeats the count of a list",    $rep,                  "22" ],
    [ "x repeats a list in list context", shape(@rep),           "1,2,1,2" ],
    [ "a do block: its last statement",   $do,                   "2" ],
    [ "a do block ending in an array",    $do_arr,               "3" ],
    [ "scalar() of a list",               scalar((1, 2, 3)),     "3" ],
    [ "nested lists flatten",             scalar(my @n = ((1, 2), (3, (4, 5)))), "5" ],
);

# ---- list assignment in scalar context counts the right side
my ($p, $q, $r);
my @arr;
my %hh;
my $n0 = (my ($e1, $e2) = ());
my $n1 = (($p) = (undef));
my $n3 = (($p, $q) = (5, 6, 7));
my $nf = () = (5, 6, 7, 8);
my $nsub = () = lst();
my $narr = (@arr = (1, 2, 3));
my $nhash = (%hh = (a => 1, a => 2));
my $cond = (my @none = ()) ? "t" : "f";
table("a list assignment in scalar context",
    [ "nothing assigned",                 $n0,    "0" ],
    [ "one undef value still counts",     $n1,    "1" ],
    [ "values past the targets count",    $n3,    "3" ],
    [ "assigned to the empty list",       $nf,    "4" ],
    [ "a sub's list to the empty list",   $nsub,  "3" ],
    [ "to an array",                      $narr,  "3" ],
    [ "to a hash, less the duplicate keys", "$nhash $hh{a}", "2 2" ],
    [ "an empty assignment is false",     $cond,  "f" ],
);

# ---- list assignment in list context gives its targets
my @three = (($p, $q, $r) = (1));
my @hashed = (%hh = (a => 1, a => 2));
my @arrd = (@arr = (4, 5, 6));
$arrd[0] = 99;
my ($first) = lst();
my ($head, @rest) = (1, 2, 3);
my (@all, $after) = (1, 2, 3);
table("a list assignment in list context",
    [ "every scalar target, the unfilled ones undef", shape(@three),         "1,u,u" ],
    [ "a hash's pairs once each",          scalar(@hashed) . " $hashed[0] $hashed[1]", "2 a 2" ],
    [ "an array's values, as copies",      scalar(@arrd) . " $arr[0]",       "3 4" ],
    [ "one target takes the first value",  $first,                           "4" ],
    [ "an array takes the rest",           "$head|" . shape(@rest),          "1|2,3" ],
    [ "an array first leaves nothing",     scalar(@all) . shape($after),     "3u" ],
    [ "chained: each side gets the pairs", do { my ($a1, $b1) = my ($c1, $d1) = (1, 2); "$a1$b1$c1$d1" }, "1212" ],
    [ "chained: the inner targets are the outer values", do { my ($x1, $y1); ($x1) = ($y1) = (3, 4); "$x1 $y1" }, "3 3" ],
    [ "chained: the outer count is the inner targets",
      scalar(my ($ch1) = my ($ch2, $ch3) = (1, 2, 3)), "2" ],
);

# ---- arrays and hashes as counts and truth values
my @e;
my %he;
my $neg = -@a;
my $str = "n=" . @a;
my $plus = @a + 0;
table("arrays and hashes in numeric, string and boolean context",
    [ "scalar() is the count",            scalar(@a),                 "3" ],
    [ "negated count",                    $neg,                       "-3" ],
    [ "count in a string",                $str,                       "n=3" ],
    [ "count in arithmetic",              $plus,                      "3" ],
    [ "a comparison",                     (@a > 2 ? "t" : "f"),       "t" ],
    [ "a full array is true",             (@a ? "t" : "f"),           "t" ],
    [ "an empty array is false",          (@e ? "t" : "f"),           "f" ],
    [ "not of an empty array",            (!@e ? "t" : "f"),          "t" ],
    [ "a full hash is true",              (%h ? "t" : "f"),           "t" ],
    [ "an empty hash is false",           (%he ? "t" : "f"),          "f" ],
    [ "last index",                       $#a,                        "2" ],
    [ "count and last index by reference", do { my $ar = [1, 2, 3]; scalar(@$ar) . " $#$ar $#{$ar}" }, "3 2 2" ],
);

# ---- the logical operators give the operand that decided
my @or_arr = (@a || 5);
my @or_list = (0 || (1, 2, 3));
my @and_list = (1 && (4, 5));
my @and_empty = (@e && 5);
my $zero_or = 0 || '';
my $and_zero = 5 && 0;
my $dor = undef // 7;
my $dor_zero = 0 // 7;
my $not = !1;
my @cl = 1 ? (1, 2) : (3, 4, 5);
table("&&, || and // yield the deciding operand",
    [ "|| with a true array: its count",  shape(@or_arr),     "3" ],
    [ "|| gives its right side the list", shape(@or_list),    "1,2,3" ],
    [ "&& gives its right side the list", shape(@and_list),   "4,5" ],
    [ "&& with an empty array: the count", shape(@and_empty), "0" ],
    [ "|| falls through to the last false value", "[$zero_or]", "[]" ],
    [ "&& stops at the false value",      $and_zero,          "0" ],
    [ "// takes the right side for undef", $dor,              "7" ],
    [ "// keeps a defined false value",   $dor_zero,          "0" ],
    [ "! of true is the empty string",    "[$not]",           "[]" ],
    [ "?: in list context",               shape(@cl),         "1,2" ],
);

# ---- a sub's arguments are its caller's variables
sub inc { $_[0]++ }
sub set1 { $_[1] = "z" }
sub noop { }
my $i = 1;
inc($i);
my %hv;
noop($hv{absent});
set1(0, $hv{made});
my @av;
noop($av[3]);
my $len_untouched = scalar(@av);
set1(0, $av[3]);
table("arguments are aliases, and elements come to life only when assigned",
    [ "a scalar argument changed",        $i,                                 "2" ],
    [ "a hash element passed untouched is not made", (exists $hv{absent} ? "y" : "n"), "n" ],
    [ "a hash element assigned through the arguments", $hv{made},                        "z" ],
    [ "an array element passed untouched", $len_untouched,                    "0" ],
    [ "an array element assigned through the arguments", scalar(@av) . " $av[3]",        "4 z" ],
);
done();
