# version objects: made, stringified in their three forms, compared, and tested for truth
package My::Version;
@My::Version::ISA = ("version");
package main;

my @forms = (
    # text given, stringified, numified, normal
    ["1.5", "1.5", "1.500", "v1.500.0"],
    ["1.2.3", "1.2.3", "1.002003", "v1.2.3"],
    ["v1.2", "v1.2", "1.002000", "v1.2.0"],
    ["1.002003", "1.002003", "1.002003", "v1.2.3"],
    ["0", "0", "0.000", "v0.0.0"],
);
my @cmp = (
    # left, right, <=> result
    ["1.5", "1.5", 0],
    ["1.5", "1.50", 0],
    ["1.2.3", "1.2.4", -1],
    ["v1.10", "v1.9", 1],
    ["1.10", "1.9", -1],
    ["v1.2", "v1.2.0", 0],
    ["1.2_3", "1.2", 1],
);
my @checks = (
    [sub { version->new() eq "0" }, "new without a value is 0"],
    [sub { version->new(undef) eq "0" }, "new of undef is 0"],
    [sub { version->parse("1.5") eq "1.5" }, "parse is new"],
    [sub { version->new(1.5) == 1.5 }, "a version against a plain number"],
    [sub { 1.4 < version->new("1.5") }, "a plain number on the left"],
    [sub { version->new("1.5") > "1.4.9" }, "a string on the right is parsed as a version"],
    [sub { !version->new("0.0.0") }, "an all-zero version is false"],
    [sub { version->new("0.0.1") }, "any other version is true"],
    [sub { version->new("1.2_3")->is_alpha }, "an underscore makes an alpha version"],
    [sub { !version->new("1.2")->is_alpha }, "a release is not alpha"],
    [sub { version->new("v1.2")->is_qv }, "a leading v makes a dotted version"],
    [sub { !version->new("1.2")->is_qv }, "a decimal version is not dotted"],
    [sub { version::qv(1.2) eq "v1.2" }, "qv of a number keeps its text with a v"],
    [sub { version::qv(1.2)->normal eq "v1.2.0" }, "qv of 1.2 has the components 1, 2, 0"],
    [sub { version->declare("1.2")->is_qv }, "declare makes a dotted version"],
    [sub { version->new(v1.2.3) eq "v1.2.3" }, "new of a v-string literal"],
    [sub { version->new("1", 2) eq "v2" }, "a third argument is read as a dotted version"],
    [sub { ref(My::Version->new("1.0")) eq "My::Version" }, "new in a subclass blesses into it"],
    [sub { ref(My::Version->declare("1.0")) eq "My::Version" }, "declare in a subclass blesses into it"],
    [sub { My::Version->new("1.0")->stringify eq "1.0" }, "a subclass object uses the methods"],
    [sub { ref(version->new(version->new("1.3"))) eq "version" }, "new of a version object copies it"],
    [sub { version->new(version->new("1.3")) == version->new("1.3") }, "the copy compares equal"],
    [sub { version->new("1.5")->vcmp("1.6") == -1 }, "vcmp called as a method"],
    [sub { version->new("1.5")->vcmp("1.6", 1) == 1 }, "vcmp with the swap flag"],
    [sub { version->new("1.5")->boolean == 1 }, "boolean compares with version 0"],
    [sub { join(",", sort { $a <=> $b } map { version->new($_) } "v1.10", "v1.2", "v1.9") eq "v1.2,v1.9,v1.10" }, "versions sort through the overloaded comparison"],
);
my @failures = (
    ['version::stringify("1.2")', "lobj is not of type version", "a method on a plain string"],
    ['my $x = version->new("1.2") + 1', "operation not supported with version object", "arithmetic on a version"],
    ['version->new("1.2.3_4_5")', "Invalid version format (multiple underscores)", "a malformed version"],
    ['version->new("1.2")->is_qv(1)', "Usage: version::is_qv(lobj)", "is_qv with an argument"],
);
print "1..", @forms * 3 + @cmp * 2 + @checks + @failures, "\n";
my $n = 0;
sub check { my ($ok, $what) = @_; $n++; print $ok ? "" : "not ", "ok $n - $what\n" }
for my $f (@forms) {
    my ($text, $str, $num, $normal) = @$f;
    my $v = version->new($text);
    check("$v" eq $str, "$text stringifies as $str (got $v)");
    check($v->numify eq $num, "$text numifies as $num (got " . $v->numify . ")");
    check($v->normal eq $normal, "$text in dotted form is $normal (got " . $v->normal . ")");
}
for my $c (@cmp) {
    my ($l, $r, $want) = @$c;
    my ($lv, $rv) = (version->new($l), version->new($r));
    check(($lv <=> $rv) == $want, "$l <=> $r is $want");
    check(($rv cmp $lv) == -$want, "$r cmp $l is " . -$want);
}
for my $c (@checks) {
    my ($code, $what) = @$c;
    check($code->(), $what);
}
for my $c (@failures) {
    my ($code, $want, $what) = @$c;
    my $got = eval "$code; 1" ? "" : substr($@, 0, index($@, " at "));
    check($got eq $want, "$what (got $got)");
}
