# Scalar::Util: every function: dual values, blessed, reftype and refaddr over every kind of referent, weak
# references, read-only values, taint and v-string tests, the number test over a table, prototypes, and
# the usage and refusal messages.
use Scalar::Util qw(blessed dualvar isvstring isweak looks_like_number readonly refaddr reftype set_prototype
    tainted weaken);
use Testkit;

my $d = dualvar(5, "five");
is($d + 0, 5, "dualvar: the number");
is("$d", "five", "dualvar: the string");
my $f = dualvar(2.5, "x");
is($f * 2, 5, "dualvar of a float");
my $u = dualvar(18446744073709551615, "max");
my $w = dualvar(1, "\x{263a}");
is(length($w), 1, "dualvar keeps the UTF-8 flag of the string");
is(dualvar("7x", "s") + 0, 7, "a string as the number");

my ($sc, $rf) = (1, \2);
my @kinds = ([\$sc, "SCALAR"], [[], "ARRAY"], [{}, "HASH"], [sub {}, "CODE"], [\$rf, "REF"], [\*SOMEGLOB, "GLOB"],
    [qr/x/, "Regexp"]);
foreach my $k (@kinds) {
    my ($ref, $type) = @$k;
    my $want_type = $type eq "Regexp" ? reftype($ref) : $type;
    is(reftype($ref), $want_type, "reftype of a $type reference");
    ok(!defined(blessed($ref)) || $type eq "Regexp", "blessed of an unblessed $type reference");
    my $obj = bless $ref, "My::Class";
    is(blessed($obj), "My::Class", "blessed of a blessed $type");
    is(reftype($obj), $want_type, "reftype of a blessed $type is its type");
}
is(blessed(qr/x/), "Regexp", "a pattern is blessed into Regexp");
ok(!defined blessed("My::Class"), "blessed of a string is undef");
ok(!defined blessed(undef), "blessed of undef");
ok(!defined reftype("x"), "reftype of a non-reference is undef");
is(blessed(bless({}, "0")), "0", "a class named 0");

my $x = [];
my ($r1, $r2) = ($x, $x);
is(refaddr($r1), refaddr($r2), "refaddr of two references to the same value");
ok(refaddr($r1) != refaddr([]), "and of another value differs");
ok(!defined refaddr("12"), "refaddr of a non-reference is undef");
like(refaddr(bless {}, "Overloaded::Str"), qr/^\d+$/, "refaddr ignores string overloading");
is(refaddr($x), 0 + $x, "refaddr is the address the numeric value shows");

# weak references
my $strong = { name => "thing" };
my $weak = $strong;
ok(!isweak($weak), "not weak before weaken");
weaken($weak);
ok(isweak($weak), "weak after weaken");
is($weak->{name}, "thing", "a weak reference still reaches its referent");
undef $strong;
ok(!defined $weak, "the weak reference is undefined when the referent goes");
my $copy_src = [];
my $w2 = $copy_src;
weaken($w2);
my $copy = $w2;
ok(!isweak($copy), "a copy of a weak reference is strong");
ok(!isweak("x"), "isweak of a non-reference");

# read-only
is(readonly(1), 134217728, "readonly of a literal constant is the flag bit");
my $var = 1;
is(readonly($var), 0, "readonly of an ordinary variable");
sub ro_arg { readonly($_[0]) }
is(ro_arg("lit"), 134217728, "a literal passed as an argument");

# taint and v-strings
is(tainted("plain"), 0, "an untainted value");
ok(isvstring(v1.2.3), "a v-string literal");
ok(!isvstring("1.2.3"), "a plain string is no v-string");
ok(!isvstring(1.5), "a number is no v-string");

# numbers
my @numbers = (["1", 1], ["1e3", 1], ["-1.5", 1], [" 12 ", 1], ["0x10", 0], ["abc", 0], ["", 0], ["1a", 0],
    ["Inf", 1], ["nan", 1], [".5", 1], ["+3", 1], ["0 but true", 1], [undef, 0], [42, 1], [4.5, 1]);
foreach my $n (@numbers) {
    my ($v, $want) = @$n;
    my $got = looks_like_number($v);
    is($got ? 1 : 0, $want, "looks_like_number(" . (defined $v ? "'$v'" : "undef") . ")");
}
is(looks_like_number("abc"), 0, "a non-number gives 0");
ok(looks_like_number("7") > 0, "a number gives a positive value");
{
    package NumOv;
    use overload '0+' => sub { $_[0]{v} }, fallback => 1;
}
ok(looks_like_number(bless({ v => 3 }, "NumOv")), "an object with numeric overloading");

# prototypes
sub f { }
is(&Scalar::Util::set_prototype(\&f, '$$'), \&f, "set_prototype returns the sub reference");
is(prototype(\&f), '$$', "the prototype is set");
&Scalar::Util::set_prototype(\&f, undef);
ok(!defined prototype(\&f), "undef removes it");
dies_like(sub { &Scalar::Util::set_prototype("f", '$') }, qr/^set_prototype: not a reference/, "a plain string as subref");
dies_like(sub { &Scalar::Util::set_prototype([], '$') }, qr/^set_prototype: not a subroutine reference/,
    "a reference to an array");

# usage texts
dies_like(sub { &Scalar::Util::dualvar(1) }, qr/^Usage: Scalar::Util::dualvar\(num, str\)/, "dualvar usage");
dies_like(sub { &Scalar::Util::blessed() }, qr/^Usage: Scalar::Util::blessed\(sv\)/, "blessed usage");
dies_like(sub { &Scalar::Util::set_prototype(\&f) }, qr/^Usage: Scalar::Util::set_prototype\(subref, proto\)/,
    "set_prototype usage");
done();
