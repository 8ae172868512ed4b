# Compatprobe's string-access tests: every way native code reads or forces the string of a value answers
# its own number for "qob", the length for other strings, and the core's conversions run where the string
# is not yet valid.
use Testkit;
use Compatprobe;

my @variants = ([SvPVbyte => 3, 5, 1], [SvPV_nolen => 42, 0, 0], [SvPV_const => 43, 5, 1],
    [SvPV_mutable => 44, 5, 1], [SvPV_flags => 45, 5, 1], [SvPV_flags_const => 46, 5, 1],
    [SvPV_flags_const_nolen => 47, 0, 0], [SvPV_flags_mutable => 48, 5, 1], [SvPV_force => 49, 5, 1],
    [SvPV_force_nolen => 50, 0, 0], [SvPV_force_mutable => 51, 5, 1], [SvPV_force_nomg => 52, 5, 1],
    [SvPV_force_nomg_nolen => 53, 0, 0], [SvPV_force_flags => 54, 5, 1], [SvPV_force_flags_nolen => 55, 0, 0],
    [SvPV_force_flags_mutable => 56, 5, 1], [SvPV_nolen_const => 57, 0, 0], [SvPV_nomg => 58, 5, 1],
    [SvPV_nomg_const => 59, 5, 1], [SvPV_nomg_const_nolen => 60, 0, 0]);
foreach my $case (@variants) {
    my ($name, $qob, $hello, $haslen) = @$case;
    my $f = \&{"Compatprobe::$name"};
    my ($q, $h) = ("qob", "hello");
    is($f->($q), $qob, "$name of \"qob\"");
    is($f->($h), $name eq "SvPVbyte" ? -1 : $hello, "$name of \"hello\"");
    my $n = 123;
    is($f->($n), $name eq "SvPVbyte" ? -1 : $haslen ? 3 : 0, "$name of the integer 123 goes through the conversion");
    is($n, "123", "$name leaves 123 reading as \"123\"");
}

# UTF-8 text is downgraded to bytes.
{
    my $u = "qob";
    utf8::upgrade($u);
    ok(utf8::is_utf8($u), "the argument is flagged UTF-8");
    is(Compatprobe::SvPVbyte($u), 3, "SvPVbyte downgrades it and finds \"qob\"");
    ok(!utf8::is_utf8($u), "and leaves it bytes");
}

# A read-only value at run time cannot be forced into a string: the core refuses any change to it.
foreach my $name (qw(SvPV_force SvPV_force_nolen SvPV_force_nomg SvPV_force_flags SvPV_force_mutable
                     SvPV_force_flags_mutable)) {
    dies_like(sub { &{"Compatprobe::$name"}(42) }, qr/^Modification of a read-only value attempted/,
              "$name of a read-only integer");
}

# The buffer read directly.
foreach my $case (["qob", 43, 44], ["bob", -1, -1], ["qobs", -1, -1]) {
    my ($text, $c, $m) = @$case;
    is(Compatprobe::TestSvPVX_const($text), $c, "TestSvPVX_const of \"$text\"");
    is(Compatprobe::TestSvPVX_mutable($text), $m, "TestSvPVX_mutable of \"$text\"");
}
is(Compatprobe::TestSvPVX_const(undef), -1, "TestSvPVX_const of a value without a buffer");
is(Compatprobe::TestSvPVX_mutable(17), -1, "TestSvPVX_mutable of an integer");

# Resizing the buffer.
{
    my $s = "abcdefgh";
    my @got = Compatprobe::SvPV_renew($s, 64, "qob");
    is(scalar(@got), 3, "SvPV_renew returns three values");
    ok(\$got[0] != \$s || $got[0] eq "qob", "the value itself");
    ok($got[1] >= 9, "the old buffer size");
    is($got[2], 64, "the new buffer size");
    is($s, "qob", "the value reads as the new text");
    my $long = "x" x 1000;
    @got = Compatprobe::SvPV_renew($s, 2000, $long);
    is($s, $long, "a grown buffer holds a longer text");
    dies_like(sub { Compatprobe::SvPV_renew($s, 3, "qob") }, qr/^SvPV_renew: a buffer of 3 bytes cannot hold 3/,
              "a buffer too small for the text and its NUL croaks");
    is($s, $long, "and leaves the value alone");
    my $i = 5;
    dies_like(sub { Compatprobe::SvPV_renew($i, 16, "qob") }, qr/^SvPV_renew: sv holds no string buffer/,
              "a value without a buffer croaks");
}
done();
