# Compatprobe's value tests: construction, assignment with and without magic, hash and symbol-table
# entries by literal names, reference counts and memory.
use Testkit;
use Compatprobe;

my $show = sub { join ",", map { defined $_ ? "'$_'" : "undef" } @_ };
is($show->(Compatprobe::newSVpvn()), "'test','te','',undef,undef", "newSVpvn");
is($show->(Compatprobe::newSVpvn_flags()), "'test','te','',undef,undef", "newSVpvn_flags");
{
    my $u = Compatprobe::newSVpvn_utf8();
    is($u, "test", "newSVpvn_utf8");
    ok(utf8::is_utf8($u), "flagged UTF-8");
}
is(Compatprobe::newSVpvs(), "newSVpvs", "newSVpvs");
is(Compatprobe::newSVpvs_flags(), "newSVpvs_flags", "newSVpvs_flags");
is(ref(Compatprobe::gv_fetchpvn_flags()), "GLOB", "gv_fetchpvn_flags gives a glob reference");
is(${*{Compatprobe::gv_fetchpvs()}{SCALAR}}, "3.19", "gv_fetchpvs finds *Compatprobe::VERSION");
is(ref(Compatprobe::gv_stashpvs()), "HASH", "gv_stashpvs gives the stash");
ok(exists Compatprobe::gv_stashpvs()->{VERSION}, "the stash of Compatprobe");
foreach my $case ([newSV_type => 4], [checkmem => 4], [newSVpvn_share => 6], [newRV_inc_REFCNT => 1],
                  [newRV_noinc_REFCNT => 1]) {
    is(&{"Compatprobe::$case->[0]"}(), $case->[1], "$case->[0]");
}
is(join("", Compatprobe::SvREFCNT()), "1" x 14, "SvREFCNT: fourteen 1s");
ok(!defined Compatprobe::TL_sv_undef(), "TL_sv_undef");
is(Compatprobe::TL_sv_yes(), "1", "TL_sv_yes");
is(Compatprobe::TL_sv_no(), "", "TL_sv_no");
is(Compatprobe::boolSV(0), "", "boolSV(0)");
is(Compatprobe::boolSV(5), "1", "boolSV(5)");
is(Compatprobe::sv_setuv(-1), "18446744073709551615", "sv_setuv(-1) is the largest unsigned");
is(Compatprobe::newSVuv(42), 42, "newSVuv(42)");
is(Compatprobe::sv_2uv("17"), 17, "sv_2uv");
is(Compatprobe::SvUVx(18), 18, "SvUVx");

{
    my $s = "abc";
    Compatprobe::sv_catpvs($s);
    is($s, "abcsv_catpvs", "sv_catpvs");
    Compatprobe::sv_setpvs($s);
    is($s, "sv_setpvs", "sv_setpvs");
}
{
    my %h = (hv_fetchs => 43);
    is(Compatprobe::hv_fetchs(\%h), 43, "hv_fetchs");
    Compatprobe::hv_stores(\%h, 42);
    is($h{hv_stores}, 42, "hv_stores");
    # What the probes were given is checked: nothing is used as a hash that is not one.
    ok(!defined Compatprobe::hv_fetchs({}), "hv_fetchs of a missing key is undef");
    ok(!defined Compatprobe::hv_fetchs([1]), "hv_fetchs of an array reference is undef");
    ok(!defined Compatprobe::hv_fetchs(7), "hv_fetchs of a plain value is undef");
    my @a;
    Compatprobe::hv_stores(\@a, 1);
    is(scalar(@a), 0, "hv_stores into an array reference does nothing");
    Compatprobe::hv_stores("x", 1);
    ok(1, "hv_stores into a plain value does nothing");
}

# Assignments with magic run set-magic; sv_catpvs and sv_setpvs run none.
{
    package Counted;
    sub TIESCALAR { my $v = ""; return bless { v => \$v, sets => 0 }, $_[0] }
    sub FETCH { ${ $_[0]{v} } }
    sub STORE { $_[0]{sets}++; ${ $_[0]{v} } = $_[1] }
}
foreach my $case ([sv_catpv_mg => ["x"], "seedx"], [sv_catpvn_mg => ["x"], "seedx"], [sv_catsv_mg => ["x"], "seedx"],
                  [sv_setiv_mg => [-4], "-4"], [sv_setnv_mg => [2.5], "2.5"], [sv_setpv_mg => ["p"], "p"],
                  [sv_setpvn_mg => ["pn"], "pn"], [sv_setsv_mg => ["sv"], "sv"], [sv_setuv_mg => [7], "7"],
                  [sv_usepvn_mg => ["qob"], "qob"], [sv_catpvs => [], undef], [sv_setpvs => [], undef]) {
    my ($name, $args, $want) = @$case;
    my $t;
    my $obj = tie $t, "Counted";
    $t = "seed";
    $obj->{sets} = 0;
    &{"Compatprobe::$name"}($t, @$args);
    is($obj->{sets}, defined $want ? 1 : 0, "$name runs set-magic " . (defined $want ? "once" : "never"));
    is($t, $want, "$name stores") if defined $want;
}
{
    my $v = "plain";
    Compatprobe::sv_usepvn_mg($v, "qob");
    is($v, "qob", "sv_usepvn_mg hands the block over");
}
is(Compatprobe::SvVSTRING_mg(v1.2.3), 1, "SvVSTRING_mg of a version string");
is(Compatprobe::SvVSTRING_mg("1.2.3"), 0, "SvVSTRING_mg of a plain string");
{
    my $m = "x";
    is(Compatprobe::sv_magic_portable($m), 1, "sv_magic_portable keeps the name's own pointer");
}
{
    my $n = 5;
    is(Compatprobe::TestSvUV_set($n, 9), 42, "TestSvUV_set");
    is($n, 9, "writes the integer slot");
    my @a;
    dies_like(sub { Compatprobe::TestSvUV_set(\@a, 1) }, qr/^TestSvUV_set: sv has no integer slot/,
              "TestSvUV_set of a reference croaks");
}
{
    package First; package Second; package main;
    my $obj = bless [], "First";
    Compatprobe::TestSvSTASH_set($obj, "Second");
    is(ref($obj), "Second", "TestSvSTASH_set moves the referent to Second");
    Compatprobe::TestSvSTASH_set($obj, "First");
    is(ref($obj), "First", "and back");
    dies_like(sub { Compatprobe::TestSvSTASH_set(\1, "First") }, qr/^TestSvSTASH_set: sv does not refer/,
              "TestSvSTASH_set of a plain referent croaks");
    dies_like(sub { Compatprobe::TestSvSTASH_set("x", "First") }, qr/^TestSvSTASH_set: sv does not refer/,
              "TestSvSTASH_set of a non-reference croaks");
}
done();
