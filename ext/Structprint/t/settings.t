# Structprint: the published cases of the printer and every setting: names and their forms, numbers and
# strings, keys, self references with and without Purity, objects with Bless, Freezer and Toaster, patterns,
# Maxdepth, Deepcopy, globs and their slots, code references, Sortkeys subs, Seen, Terse, Pad, Pair,
# Varname, the configuration object read by Dumpxs directly (also without a seen table), list and scalar
# context, and the refusals.
use Structprint;
use Testkit;
no strict;

sub dump_with {
    my ($values, $names, %set) = @_;
    my $d = Structprint->new($values, $names);
    $d->$_($set{$_}) foreach sort keys %set;
    return scalar $d->Dump;
}

is(dump_with([1, "two", undef], undef, Varname => "VAR"), "\$VAR1 = 1;\n\$VAR2 = 'two';\n\$VAR3 = undef;\n",
    "1, two and undef");
is(dump_with([3.5, -5]), "\$VAR1 = '3.5';\n\$VAR2 = -5;\n", "a float is quoted, a negative integer bare");
my $s = "007";
{ no warnings; my $n = $s + 0; }
is(dump_with([$s]), "\$VAR1 = '007';\n", "an integer whose string differs is written as the string");
is(dump_with([12345678901, 1234567890]), "\$VAR1 = '12345678901';\n\$VAR2 = 1234567890;\n",
    "eleven digits quoted, ten bare");
is(dump_with(["x'y\\z"]), "\$VAR1 = 'x\\'y\\\\z';\n", "quotes and backslashes escaped");
is(dump_with(["\x{263a}"]), "\$VAR1 = \"\\x{263a}\";\n", "a wide character in a double-quoted literal");
is(dump_with(["say \"\$x\@y\" \x{263a}"]), "\$VAR1 = \"say \\\"\\\$x\\\@y\\\" \\x{263a}\";\n",
    "double quotes, \$ and \@ escaped in a double-quoted literal");
my $ascii_utf8 = "abc\x{100}";
chop $ascii_utf8;
is(dump_with([$ascii_utf8]), "\$VAR1 = 'abc';\n", "a UTF-8 string of ASCII in single quotes");

my %keys = (foo_1 => 1, "1abc" => 2, "a b" => 3, "A::B" => 4, "::x" => 5, "a::" => 6, ":" => 7, "" => 8);
my $unquoted = dump_with([\%keys], undef, Quotekeys => 0, Sortkeys => 1, Indent => 0);
like($unquoted, qr/[{,]foo_1 => 1/, "Quotekeys 0: foo_1 bare");
like($unquoted, qr/'1abc' => 2/, "Quotekeys 0: 1abc quoted");
like($unquoted, qr/'a b' => 3/, "Quotekeys 0: a key with a space quoted");
like($unquoted, qr/[{,]A::B => 4/, "Quotekeys 0: A::B bare");
like($unquoted, qr/[{,]::x => 5/, "Quotekeys 0: ::x bare");
like($unquoted, qr/'a::' => 6/, "Quotekeys 0: a trailing :: quoted");
like($unquoted, qr/':' => 7/, "Quotekeys 0: a single colon quoted");
like($unquoted, qr/'' => 8/, "Quotekeys 0: the empty key quoted");
my $quoted = dump_with([\%keys], undef, Sortkeys => 1, Indent => 0);
like($quoted, qr/'foo_1' => 1/, "Quotekeys 1: every key quoted");
is(dump_with([{ "\x{263a}" => 1 }], undef, Indent => 0, Quotekeys => 0), "\$VAR1 = {\"\\x{263a}\" => 1};",
    "a UTF-8 key");

# self references
my $a = {};
$a->{self} = $a;
is(dump_with([$a], undef, Indent => 0), "\$VAR1 = {'self' => \$VAR1};", "a self reference without Purity");
is(dump_with([$a], undef, Indent => 0, Purity => 1), "\$VAR1 = {'self' => {}};\$VAR1->{'self'} = \$VAR1;",
    "with Purity: a placeholder and a fix-up statement");
my $r = [];
push @$r, $r, [$r];
my $text = dump_with([$r], undef, Purity => 1);
my $VAR1;
eval $text;
ok(ref $VAR1 eq 'ARRAY' && $VAR1->[0] == $VAR1 && $VAR1->[1][0] == $VAR1, "Purity: evaluating rebuilds the cycles");
my $sr;
$sr = \$sr;
$text = dump_with([$sr], undef, Purity => 1, Indent => 0);
is($text, "\$VAR1 = \\do{my \$o};\${\$VAR1} = \$VAR1;", "a scalar that refers to itself");

# names
is(dump_with([[1, 2]], ["*foo"], Indent => 1), "\@foo = (\n  1,\n  2\n);\n", "a *name for an array: \@foo");
is(dump_with([{ k => [5] }], ["*h"], Indent => 0), "%h = ('k' => [5]);", "a *name for a hash: %h");
is(dump_with([7], ["*foo"]), "\$foo = 7;\n", "a *name for a plain scalar: \$foo");
is(dump_with([\7], ["*ref"], Indent => 0), "\$ref = \\7;", "a *name for a scalar reference: \$ref");
is(dump_with([sub { 1 }], ["*code"], Indent => 0), "*code = sub { \"DUMMY\" };", "a *name for code: *code");
is(dump_with([1], ["x"]), "\$x = 1;\n", "a name without a sigil gets \$");
is(dump_with([1, 2], ["a"]), "\$a = 1;\n\$VAR2 = 2;\n", "a missing name is generated");
my $shared = [1];
is(dump_with([[$shared, $shared]], ["*list"], Indent => 0), "\@list = ([1],\$list[0]);",
    "element names of a list: \$list[0]");
my $ha = { x => [9] };
is(dump_with([$ha, $ha->{x}], undef, Indent => 0), "\$VAR1 = {'x' => [9]};\$VAR2 = \$VAR1->{'x'};",
    "a later value met inside an earlier one");

# objects
is(dump_with([bless([1, 2], "My::Class")], undef, Indent => 0), "\$VAR1 = bless( [1,2], 'My::Class' );",
    "a blessed array");
is(dump_with([bless({}, "My::Class")], undef, Indent => 0, Toaster => "thaw"),
    "\$VAR1 = bless( {}, 'My::Class' )->thaw();", "Toaster");
is(dump_with([bless([], "It's")], undef, Indent => 0), "\$VAR1 = bless( [], 'It\\'s' );", "a class name with a quote");
is(dump_with([bless(\(my $o = 5), "Num")], undef, Indent => 0), "\$VAR1 = bless( do{\\(my \$o = 5)}, 'Num' );",
    "a blessed scalar");
is(dump_with([bless([], "X")], undef, Indent => 0, Bless => "Some::bless"), "\$VAR1 = Some::bless( [], 'X' );",
    "Bless names the blessing function");
is(dump_with([bless([1], "Obj")], undef, Indent => 2), "\$VAR1 = bless( [\n                 1\n               ], 'Obj' );\n",
    "Indent 2 aligns nested lines under the bless");
{
    package Frozen;
    sub new { bless { state => "warm" }, shift }
    sub freeze { $_[0]{state} = "frozen"; $Frozen::called++ }
    sub broken { die "no freezing\n" }
}
my $fz = Frozen->new;
is(dump_with([$fz], undef, Indent => 0, Freezer => "freeze"), "\$VAR1 = bless( {'state' => 'frozen'}, 'Frozen' );",
    "Freezer is called before the object is written");
is($Frozen::called, 1, "once");
is(dump_with([[1]], undef, Indent => 0, Freezer => "freeze"), "\$VAR1 = [1];", "and not for plain values");
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    is(dump_with([Frozen->new], undef, Indent => 0, Freezer => "broken"),
        "\$VAR1 = bless( {'state' => 'warm'}, 'Frozen' );", "a Freezer that dies: the object is still written");
}
like($warned[0], qr/^WARNING\(Freezer method call failed\): no freezing/, "with a warning");
is(dump_with([Frozen->new], undef, Indent => 0, Freezer => "nosuch"), "\$VAR1 = bless( {'state' => 'warm'}, 'Frozen' );",
    "a Freezer the class lacks is not called");

# patterns
is(dump_with([qr{a/b}], undef, Indent => 0), "\$VAR1 = qr/" . (qr{a/b} =~ s{/}{\\/}gr) . "/;",
    "a pattern with every / escaped");
is(dump_with([bless(qr/x/, "Pat")], undef, Indent => 0), "\$VAR1 = bless( qr/" . qr/x/ . "/, 'Pat' );",
    "a pattern blessed into another class");
my $re = eval dump_with([qr/a\d+b/i], undef, Terse => 1);
ok("xA12B" =~ $re && "ab" !~ $re, "a pattern evaluates back to a working pattern");

# Maxdepth, Deepcopy
my $deep = { a => { b => { c => 1 } }, l => [[2]] };
my $md = dump_with([$deep], undef, Indent => 0, Maxdepth => 1, Sortkeys => 1);
like($md, qr/^\$VAR1 = \{'a' => 'HASH\(0x[0-9a-f]+\)','l' => 'ARRAY\(0x[0-9a-f]+\)'\};\z/, "Maxdepth 1 writes nested references as strings");
is(dump_with([$deep], undef, Indent => 0, Maxdepth => 1, Sortkeys => 1, Purity => 1),
    "\$VAR1 = {'a' => {'b' => {'c' => 1}},'l' => [[2]]};", "Purity ignores Maxdepth");
my $twice = [1];
is(dump_with([[$twice, $twice]], undef, Indent => 0), "\$VAR1 = [[1],\$VAR1->[0]];", "a shared array: a back reference");
is(dump_with([[$twice, $twice]], undef, Indent => 0, Deepcopy => 1), "\$VAR1 = [[1],[1]];", "Deepcopy writes it twice");
my $cyc = [];
push @$cyc, $cyc;
is(dump_with([$cyc], undef, Indent => 0, Deepcopy => 1), "\$VAR1 = [\$VAR1];", "Deepcopy keeps a cycle a back reference");

# globs
is(dump_with([\*main::x], undef, Indent => 0), "\$VAR1 = \\*::x;", "a glob of main is written *::x");
is(dump_with([\*{"main::odd name"}], undef, Indent => 0), "\$VAR1 = \\*{'::odd name'};", "a glob whose name needs quotes");
is(dump_with([\*Other::pkg], undef, Indent => 0), "\$VAR1 = \\*Other::pkg;", "a glob of another package");
our ($gs, @gs, %gs) = ("scalar value", 1, 2);
@gs = (1, [2]);
%gs = (k => "v");
$text = dump_with([\*gs], undef, Purity => 1, Indent => 0);
is($text, "\$VAR1 = \\*::gs;*::gs = \\'scalar value';*::gs = [1,[2]];*::gs = {'k' => 'v'};",
    "Purity writes a glob's scalar, array and hash as statements");
($gs, @gs, %gs) = ();
eval $text;
ok($gs eq "scalar value" && "@gs[0]" eq "1" && $gs[1][0] == 2 && $gs{k} eq "v", "which restore them when evaluated");

# code
is(dump_with([sub { 42 }], undef, Indent => 0), "\$VAR1 = sub { \"DUMMY\" };", "a code reference");
@warned = ();
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    dump_with([sub { 42 }], undef, Purity => 1);
}
like($warned[0], qr/^Encountered CODE ref, using dummy placeholder/, "with Purity a code reference warns");
my $code = eval dump_with([{ run => sub { 1 } }], undef, Terse => 1);
is(ref $code->{run}, "CODE", "the dummy evaluates to code");

# Sortkeys
my %hk = (b => 1, a => 2, c => 3);
is(dump_with([\%hk], undef, Indent => 0, Sortkeys => 1), "\$VAR1 = {'a' => 2,'b' => 1,'c' => 3};", "Sortkeys 1");
is(dump_with([\%hk], undef, Indent => 0, Sortkeys => sub { [reverse sort keys %{$_[0]}] }),
    "\$VAR1 = {'c' => 3,'b' => 1,'a' => 2};", "a Sortkeys sub orders the keys");
is(dump_with([\%hk], undef, Indent => 0, Sortkeys => sub { ['a', 'zz'] }), "\$VAR1 = {'a' => 2,'zz' => undef};",
    "a Sortkeys sub chooses the keys");
@warned = ();
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    is(dump_with([\%hk], undef, Indent => 0, Sortkeys => sub { "not an array" }), "\$VAR1 = {};",
        "a Sortkeys sub that returns no array: no keys");
    is(dump_with([\%hk], undef, Indent => 0, Sortkeys => sub { die "oops\n" }), "\$VAR1 = {};",
        "a Sortkeys sub that dies is caught");
}
is($warned[0], "Sortkeys subroutine did not return ARRAYREF\n", "with the warning");

# Terse, Pad, Pair, Varname, Indent 3, Seen
is(dump_with([[1]], undef, Terse => 1, Indent => 0), "[1]", "Terse writes the value only");
is(dump_with([$a], undef, Terse => 1, Indent => 0, Purity => 1), "\$VAR1 = {'self' => {}};\$VAR1->{'self'} = \$VAR1;",
    "Terse with fix-up statements keeps the assignment");
is(dump_with([[1, 2]], undef, Pad => "# ", Indent => 1), "# \$VAR1 = [\n#   1,\n#   2\n# ];\n", "Pad starts every line");
is(dump_with([{ k => 1 }], undef, Pair => ": ", Indent => 0), "\$VAR1 = {'k': 1};", "Pair");
is(dump_with([1], undef, Varname => "thing"), "\$thing1 = 1;\n", "Varname");
is(dump_with([["a", "b"]], undef, Indent => 3), "\$VAR1 = [\n          #0\n          'a',\n          #1\n          'b'\n        ];\n",
    "Indent 3 numbers array elements");
is(dump_with([[1, [2]]], undef, Indent => 1), "\$VAR1 = [\n  1,\n  [\n    2\n  ]\n];\n", "Indent 1");
my $known = [5];
my $sd = Structprint->new([[$known]]);
$sd = Structprint->new([[$known]]);
$sd->Seen({ 'kn' => $known });
is($sd->Indent(0)->Dump, "\$VAR1 = [\$kn];", "Seen: a value named in advance is written by that name");

# Dumpxs directly: list and scalar context, a class name, a configuration without a seen table
my @two = Structprint->new([1, 2])->Dump;
is(scalar(@two), 2, "list context: one string per value");
is($two[1], "\$VAR2 = 2;\n", "the second string");
is(scalar(Structprint->new([1, 2])->Dump), "\$VAR1 = 1;\n\$VAR2 = 2;\n", "scalar context: one string");
is(scalar(Structprint::Dumpxs("Structprint", [3])), "\$VAR1 = 3;\n", "a class name: new is called");
my %bare = (todump => [$a], names => [], indent => 0, varname => "V", pad => "", xpad => "", apad => "",
    sep => "", pair => " => ", quotekeys => 1, purity => 0, terse => 0, deepcopy => 0, maxdepth => 0, sortkeys => 0);
is(scalar(Structprint::Dumpxs(\%bare)), "\$V1 = {'self' => \$V1};",
    "a configuration without a seen table: a self reference is written once, with a back reference");
my %defaults = (todump => [[1, { a => 2 }]]);
is(scalar(Structprint::Dumpxs(\%defaults)), "\$1 = [     1,     {     'a'2     }     ];",
    "a configuration of defaults only: Indent 2, nothing else");
ok(exists $bare{names} && @{$bare{names}} == 1, "the names array grows to the number of values");
dies_like(sub { &Structprint::Dumpxs() }, qr/^Usage: Structprint::Dumpxs\(href, \.\.\.\)/, "no arguments");
dies_like(sub { &Structprint::Dumpxs("Structprint") }, qr/^Usage: Structprint::Dumpxs\(PACKAGE, VAL_ARY_REF, \[NAME_ARY_REF\]\)/,
    "a class name alone");
dies_like(sub { &Structprint::Dumpxs([]) }, qr/^Call to new\(\) method failed to return HASH ref/, "not a hash");
{
    package BadNew;
    sub new { return "nothing" }
}
dies_like(sub { &Structprint::Dumpxs("BadNew", [1]) }, qr/^Call to new\(\) method failed to return HASH ref/,
    "a new() that returns no hash");
is(Dumper(1), "\$VAR1 = 1;\n", "Dumper");
done();
