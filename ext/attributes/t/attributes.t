# The built-in attributes on subs and variables, the package's own handlers beside them, and the native
# functions of the pragma.
use Testkit;

# Declarations.
sub both :lvalue :method { my $x }
is(join(",", attributes::get(\&both)), "lvalue,method", "a sub declared :lvalue :method");
sub plain { 1 }
is(join(",", attributes::get(\&plain)), "", "a sub without attributes");
{
    my $n = 0;
    sub counter :lvalue { $n }
    counter() = 7;
    is($n, 7, ":lvalue makes the sub assignable");
}
my $shared :shared = 5;
is($shared, 5, "a variable declared :shared keeps its value");

{
    package Handled;
    our (@code, @scalar);
    sub MODIFY_CODE_ATTRIBUTES { my ($pkg, $ref, @a) = @_; push @code, "$pkg:@a"; return grep { !/^Known/ } @a }
    sub MODIFY_SCALAR_ATTRIBUTES { my ($pkg, $ref, @a) = @_; push @scalar, "$pkg:@a"; return () }
    sub FETCH_CODE_ATTRIBUTES { "Known" }
    sub h :Known :lvalue { my $x }
    for my $i (1, 2) { my $v :Tagged = $i; }
}
is("@Handled::code", "Handled:Known", "the package's handler gets only the attributes not built in");
is(join(",", attributes::get(\&Handled::h)), "lvalue,Known", "get lists the built-in and the package's");
is(scalar(@Handled::scalar), 2, "a lexical's handler runs each time the declaration runs");
like($Handled::scalar[0], qr/^Handled:Tagged$/, "with the attribute");
ok(!eval 'package Handled; sub bad :Unknown { 1 } 1', "an attribute no one takes");
like($@, qr/^Invalid CODE attribute: Unknown at /, "is an error naming it");
ok(!eval 'sub bad2 :Foo :Bar { 1 } 1', "two such attributes");
like($@, qr/^Invalid CODE attributes: Foo : Bar at /, "are both named");
ok(!eval 'my $x :Nope; 1', "a variable attribute no one takes");
like($@, qr/^Invalid SCALAR attribute: Nope at /, "is an error too");

# _modify_attrs: recognised attributes take effect, the rest come back in order.
{
    sub target :method { 1 }
    my @rest = attributes::_modify_attrs(\&target, "lvalue", "Own", "-method");
    is("@rest", "Own", "only the package's own attribute comes back");
    is(join(",", attributes::_fetch_attrs(\&target)), "lvalue", "lvalue set, method cleared");
    my @cases = (
        [\&target, ["shared"], "shared", "shared is not a sub's attribute"],
        [\my $s, ["lvalue"], "lvalue", "lvalue is not a variable's attribute"],
        [\my @a, ["sharedx", "shared"], "sharedx", "a name that only begins with shared"],
        [\my %h, ["method", "-lvalue"], "method -lvalue", "sub attributes on a hash come back, '-' kept"],
        [\&target, ["lvalu", "methods", "LVALUE"], "lvalu methods LVALUE", "near misses"],
    );
    for my $c (@cases) {
        my ($ref, $attrs, $want, $what) = @$c;
        is(join(" ", attributes::_modify_attrs($ref, @$attrs)), $want, $what);
    }
    is(scalar(() = attributes::_modify_attrs(\&target)), 0, "no attributes, no results");
    dies_like(sub { attributes::_modify_attrs(\my $x, "-shared") }, qr/^A variable may not be unshared at /, "-shared croaks");
    dies_like(sub { attributes::_modify_attrs("notref", "lvalue") }, qr/^Usage: attributes::_modify_attrs\(\@attributes\)/,
        "the first argument must be a reference");
    dies_like(sub { attributes::_modify_attrs() }, qr/^Usage: attributes::_modify_attrs\(\@attributes\)/, "and must be there");
    is(join(",", attributes::_fetch_attrs([])), "", "an array has no built-in attributes");
}

# _guess_stash and reftype
{
    my $obj = bless {}, "Some::Class";
    my @got;
    for my $r ($obj, \my $plain, \&Handled::h, \*Handled::code, [], $obj) {
        my $s = attributes::_guess_stash($r);
        push @got, defined $s ? $s : "undef";
    }
    is("@got", "Some::Class undef Handled Handled undef Some::Class", "_guess_stash, one call site reused");
    my $anon = sub { 1 };
    is(attributes::_guess_stash($anon), "main", "an anonymous sub's package");
    is(attributes::reftype(bless [], "X"), "ARRAY", "reftype ignores the blessing");
    is(join(",", map { attributes::reftype($_) } \1, {}, sub {}, \*STDOUT, \\1), "SCALAR,HASH,CODE,GLOB,REF", "reftype kinds");
    dies_like(sub { attributes::reftype("x") }, qr/^Usage: attributes::reftype\(\$reference\)/, "reftype of a non-reference");
    dies_like(sub { attributes::_fetch_attrs("x") }, qr/^Usage: attributes::_fetch_attrs\(\$reference\)/, "_fetch_attrs too");
}

done();
