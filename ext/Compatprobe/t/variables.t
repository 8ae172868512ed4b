# Compatprobe's interpreter-state tests: pointer conversions, package variables, globs and stashes, $_ and
# $@, hash names, the scratch variables, the parser fields with and without a parser, the exported
# interpreter variables, and the current statement's package and file.
use Testkit;
use Compatprobe;

my ($parser_begin, @other_begin);
BEGIN {
    $parser_begin = Compatprobe::TL_parser();
    @other_begin = Compatprobe::other_variables();
}

is(Compatprobe::ptrtests(), 63, "ptrtests");
is(Compatprobe::gv_stashpvn("Compatprobe", 0), 1, "gv_stashpvn of Compatprobe");
is(Compatprobe::gv_stashpvn("Not::There::Yet", 0), 0, "gv_stashpvn of a missing package");
is(Compatprobe::gv_stashpvn("Not::There::Yet", 1), 1, "gv_stashpvn creating it");
ok(exists $Not::There::{"Yet::"}, "the package then exists");
foreach my $kind (qw(sv av hv cv)) {
    my $f = \&{"Compatprobe::get_$kind"};
    my $missing = "Compatprobe::missing_$kind";
    is($f->($missing, 0), 0, "get_$kind of a missing name");
    is($f->($missing, 1), 1, "get_$kind creating it") unless $kind eq "cv";
}
is(Compatprobe::get_sv("Compatprobe::VERSION", 0), 1, "get_sv of \$Compatprobe::VERSION");
is(Compatprobe::get_cv("Compatprobe::ptrtests", 0), 1, "get_cv of a registered sub");

{
    local $_ = "x";
    is(Compatprobe::DEFSV(), "x", "DEFSV");
    is(join(",", Compatprobe::DEFSV_modify()), "x,DEFSV,x", "DEFSV_modify");
    is($_, "x", "and \$_ is back");
    is(Compatprobe::UNDERBAR(), "x", "UNDERBAR without a lexical \$_");
    {
        my $_ = "y";
        is(Compatprobe::UNDERBAR(), "y", "UNDERBAR sees the lexical \$_");
        is(Compatprobe::DEFSV(), "x", "DEFSV still the global one");
    }
}
eval { 1 };
is(Compatprobe::ERRSV(), 0, "ERRSV after a successful eval");
eval { die "no\n" };
is(Compatprobe::ERRSV(), 1, "ERRSV after a failed eval");
foreach my $case (["0", 0], ["00", 1], [0, 0], [0.0, 0], [2.5, 1], ["", 0]) {
    $@ = $case->[0];
    is(Compatprobe::ERRSV(), $case->[1], "ERRSV of '$case->[0]'");
}
$@ = "";
is(Compatprobe::GvSVn(), 1, "GvSVn");
is(Compatprobe::isGV_with_GP(), 2, "isGV_with_GP");
is(Compatprobe::HvNAME_get(\%Compatprobe::), "Compatprobe", "HvNAME_get of a stash");
is(Compatprobe::HvNAMELEN_get(\%Compatprobe::), 11, "HvNAMELEN_get of a stash");
ok(!defined Compatprobe::HvNAME_get({}), "HvNAME_get of an anonymous hash");
is(Compatprobe::HvNAMELEN_get({}), 0, "HvNAMELEN_get of an anonymous hash");
foreach my $f (qw(HvNAME_get HvNAMELEN_get)) {
    dies_like(sub { &{"Compatprobe::$f"}([]) }, qr/^hv is not a hash reference/, "$f of an array reference");
}
is(Compatprobe::TL_na("abcde"), 5, "TL_na");
is(Compatprobe::TL_Sv(), "qob", "TL_Sv");
is(Compatprobe::TL_tokenbuf(), 0, "TL_tokenbuf at run time");
is(Compatprobe::TL_parser(), 0, "TL_parser at run time");
is($parser_begin, 1, "TL_parser inside BEGIN");
is(Compatprobe::TL_hexdigit(), "0123456789abcdef0123456789ABCDEF", "TL_hexdigit");
like(Compatprobe::TL_hints(), qr/^\d+$/, "TL_hints is an integer");
is(join("", Compatprobe::other_variables()), "1" x 36, "other_variables at run time");
is(join("", @other_begin), "1" x 36, "other_variables inside BEGIN");
is(Compatprobe::CopSTASHPV(), "main", "CopSTASHPV from main");
{
    package Elsewhere;
    Testkit::is(Compatprobe::CopSTASHPV(), "Elsewhere", "CopSTASHPV from another package");
}
is(Compatprobe::CopFILE(), __FILE__, "CopFILE");
done();
