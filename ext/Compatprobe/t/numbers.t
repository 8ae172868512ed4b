# Compatprobe's number and format tests: the number recognisers and parsers, the integer-type facts, the
# formatted-output engine from argument lists and from variable lists, bounded formatting and copying, and
# the display escaping of strings.
use Testkit;
use Compatprobe;

foreach my $case (["42", 42], ["abc", undef], ["  17  ", 17], ["-3", 3], ["1.5", 1], ["Inf", 0], ["-inf", 0],
                  ["NaN", 0], ["99999999999999999999999", 0], ["18446744073709551615", "18446744073709551615"]) {
    my ($text, $want) = @$case;
    foreach my $name (qw(grok_number Tarn_grok_number)) {
        is(&{"Compatprobe::$name"}($text), $want, "$name of '$text'");
    }
}
foreach my $case ([bin => "101", 5], [hex => "ff", 255], [oct => "777", 511], [hex => "0xff", 255], [bin => "0b11", 3],
                  [hex => "", 0]) {
    my ($radix, $text, $want) = @$case;
    foreach my $name ("grok_$radix", "Tarn_grok_$radix") {
        is(&{"Compatprobe::$name"}($text), $want, "$name of '$text'");
    }
}
{
    # No options are given: an underscore is a bad digit, warned about, that ends the number.
    use warnings;
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    is(Compatprobe::grok_hex("f_f"), 15, "grok_hex stops at an underscore");
    is(scalar(@warnings), 1, "and warns once");
}
is(join(",", map { &{"Compatprobe::$_"}() } qw(iv_size uv_size iv_type uv_type)), "1,1,1,1", "integer-type facts");
foreach my $case ([-5, 5], [5, 5], [4294967301, 5], [-2147483648, 2147483648], [2147483647, 2147483647],
                  [2147483648, 2147483648]) {
    is(Compatprobe::TARN_ABS($case->[0]), $case->[1], "TARN_ABS($case->[0])");
}
foreach my $case ([1.5, "1.5\n"], [0.1, "0.10000000000000000555\n"], [-2, "-2\n"]) {
    my $lived = eval { Compatprobe::croak_NVgf($case->[0]); 1 };
    ok(!$lived, "croak_NVgf($case->[0]) dies");
    is($@, $case->[1], "with the number and no location");
}
is(Compatprobe::SVf("abc"), "[abc]", "SVf");
is(join(",", Compatprobe::my_snprintf()), "8,foobar42", "my_snprintf");
is(join(",", Compatprobe::my_sprintf()), "8,foobar42", "my_sprintf");
is(join(",", Compatprobe::my_strlfunc()), "3,foo,6,foobar,9,foobarb,10,1234567,4,1234,16,1234567", "my_strlfunc");
is(Compatprobe::vnewSVpvf(), "Tarn-42", "vnewSVpvf");
{
    my $x = "x";
    is(Compatprobe::sv_vcatpvf($x), "xTarn-42", "sv_vcatpvf");
    is($x, "x", "leaves its argument");
    is(Compatprobe::sv_vsetpvf($x), "Tarn-42", "sv_vsetpvf");
    Compatprobe::sv_catpvf_mg($x);
    Compatprobe::Tarn_sv_catpvf_mg($x);
    Compatprobe::sv_catpvf_mg_nocontext($x);
    is($x, "xTarn-42-Tarn-43-Tarn-44", "the three catpvf_mg forms in turn");
    foreach my $case ([sv_setpvf_mg => "qob-42"], [Tarn_sv_setpvf_mg => "foo-43"], [sv_setpvf_mg_nocontext => "bar-44"]) {
        &{"Compatprobe::$case->[0]"}($x);
        is($x, $case->[1], $case->[0]);
    }
}
{
    package Counted;
    sub TIESCALAR { my $v = ""; return bless { v => \$v, sets => 0 }, $_[0] }
    sub FETCH { ${ $_[0]{v} } }
    sub STORE { $_[0]{sets}++; ${ $_[0]{v} } = $_[1] }
    package main;
    my $t;
    my $obj = tie $t, "Counted";
    Compatprobe::sv_catpvf_mg($t);
    Compatprobe::sv_setpvf_mg($t);
    is($obj->{sets}, 2, "the _mg forms run set-magic");
}
ok(Compatprobe::pv_escape_can_unicode(), "pv_escape_can_unicode");
{
    my @p = Compatprobe::pv_pretty();
    is(scalar(@p), 8, "pv_pretty gives eight values");
    my @want = ("foobarbaz", "<leftpv_p\\retty\\nright>", "H\\351llo W\\366rl", "\\351t\\351 in Londo...");
    foreach my $i (0 .. 3) {
        is($p[2 * $i], $want[$i], "pv_pretty form $i in the buffer");
        is($p[2 * $i + 1], $want[$i], "pv_pretty form $i returned");
    }
    is(length($p[2]), 23, "the start and end texts inside the angles");
    is(length($p[6]), 21, "a cut form with its ellipsis");
    my @d = Compatprobe::pv_display();
    is(scalar(@d), 4, "pv_display gives four values");
    is($d[0], "\"foob\\0rbaz\"\\0", "pv_display of a string with a NUL");
    is($d[1], $d[0], "its returned copy");
    is($d[2], "\"pv_di\"...\\0", "pv_display cut at its limit");
    is($d[3], $d[2], "its returned copy");
}
done();
