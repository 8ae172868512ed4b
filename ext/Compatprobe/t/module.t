# Compatprobe's boot and the tests whose work lies in more than one of its units: the per-interpreter
# counter, constant subs defined from each unit, the signal flags as each unit sees them, the parser fields
# with and without an active parser, and an exception frame that records a croak and passes it on.
use Testkit;
use Compatprobe;

my ($parser_vars_begin, $parser_vars_check_begin, $warning_begin, @warnings_begin);
BEGIN {
    local $SIG{__WARN__} = sub { push @warnings_begin, $_[0] };
    $parser_vars_begin = Compatprobe::no_dummy_parser_vars(0);
    $parser_vars_check_begin = Compatprobe::no_dummy_parser_vars(1);
    $warning_begin = Compatprobe::dummy_parser_warning();
}

is($Compatprobe::VERSION, "3.19", "the script half's version");

# The counter: 42 after the boot, one more after each MY_CXT_1.
foreach my $case ([MY_CXT_CLONE => 42], [MY_CXT_1 => 1], [MY_CXT_2 => 1], [MY_CXT_CLONE => 42],
                  [MY_CXT_2 => 1], [MY_CXT_1 => 0], [MY_CXT_2 => 0]) {
    my ($name, $want) = @$case;
    is(&{"Compatprobe::$name"}(), $want, "$name in turn");
}

# Constant subs defined from each unit.
foreach my $n (1 .. 3) {
    my @got = &{"Compatprobe::call_newCONSTSUB_$n"}();
    is(scalar(@got), 0, "call_newCONSTSUB_$n returns an empty list");
    is(&{"Compatprobe::test_value_$n"}(), $n, "test_value_$n is $n");
}
is(Compatprobe::compare_TL_signals(), 1, "every unit sees the same signal flags");

# Parser fields: through a BEGIN block a parser is active, at run time none is.
is($parser_vars_begin, 1, "no_dummy_parser_vars(0) inside BEGIN");
is($parser_vars_check_begin, 1, "no_dummy_parser_vars(1) inside BEGIN");
is($warning_begin, 1, "dummy_parser_warning inside BEGIN");
is(scalar(@warnings_begin), 0, "no dummy-parser warning inside BEGIN");
is(Compatprobe::no_dummy_parser_vars(1), 0, "no_dummy_parser_vars(1) at run time");
dies_like(sub { Compatprobe::no_dummy_parser_vars(0) }, qr/^panic: TL_parser == NULL in \S+:\d+/,
          "no_dummy_parser_vars(0) at run time");
{
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    is(Compatprobe::dummy_parser_warning(), 1, "dummy_parser_warning at run time");
    is(scalar(@warnings), 5, "five warnings, one per access");
    is(scalar(grep { /^warning: dummy TL_bufptr used in \S+:\d+/ } @warnings), 5, "each names the access");
}

# The exception frame.
$Compatprobe::exception_caught = "unset";
is(Compatprobe::exception(0), 42, "exception(0) returns 42");
is($Compatprobe::exception_caught, 0, "and records nothing caught");
my $lived = eval { Compatprobe::exception(1); 1 };
ok(!$lived, "exception(1) passes the croak on");
is($@, "boo\n", "with its message");
is($Compatprobe::exception_caught, 1, "and records it");
{
    # The variable is made when the caller has not made it.
    undef *Compatprobe::exception_caught;
    delete $Compatprobe::{exception_caught};
    is(Compatprobe::exception(0), 42, "exception(0) without the variable");
    is(${"Compatprobe::exception_caught"}, 0, "makes the variable");
    delete $Compatprobe::{exception_caught};
    eval { Compatprobe::exception(1) };
    is($@, "boo\n", "exception(1) without the variable still passes the croak on");
    is(${"Compatprobe::exception_caught"}, 1, "and records it");
}

# Argument counts croak with the sub's parameter list.
foreach my $case (["MY_CXT_1", [1], ""], ["exception", [], "throw_e"], ["no_dummy_parser_vars", [1, 2], "check"],
                  ["SvPV_renew", [1], "sv, nlen, insv"], ["xsreturn", [], "two"]) {
    my ($name, $args, $list) = @$case;
    dies_like(sub { &{"Compatprobe::$name"}(@$args) }, qr/^Usage: Compatprobe::\Q$name($list)\E/,
              "$name with a wrong count");
}

# Every one of the 162 subs is registered, a native sub each.
{
    my @names = qw(
    ptrtests gv_stashpvn get_sv get_av get_hv get_cv xsreturn boolSV DEFSV DEFSV_modify ERRSV UNDERBAR prepush
    TARN_ABS SVf Tarn_ppaddr_t G_SCALAR G_ARRAY G_DISCARD eval_sv eval_pv call_sv call_pv call_argv call_method
    call_sv_G_METHOD load_module my_snprintf vnewSVpvf sv_vcatpvf sv_vsetpvf sv_catpvf_mg Tarn_sv_catpvf_mg
    sv_catpvf_mg_nocontext sv_setpvf_mg Tarn_sv_setpvf_mg sv_setpvf_mg_nocontext MY_CXT_1 MY_CXT_2 MY_CXT_CLONE
    GvSVn isGV_with_GP grok_number grok_bin grok_hex grok_oct Tarn_grok_number Tarn_grok_bin Tarn_grok_hex
    Tarn_grok_oct HvNAME_get HvNAMELEN_get croak_NVgf checkmem SvREFCNT mPUSHs mPUSHp mPUSHn mPUSHi mPUSHu
    mXPUSHs mXPUSHp mXPUSHn mXPUSHi mXPUSHu newSVpvn newSVpvn_flags newSVpvn_utf8 iv_size uv_size iv_type
    uv_type newSVpvs newSVpvs_flags sv_catpvs sv_setpvs hv_fetchs hv_stores gv_fetchpvn_flags gv_fetchpvs
    gv_stashpvs sv_catpv_mg sv_catpvn_mg sv_catsv_mg sv_setiv_mg sv_setnv_mg sv_setpv_mg sv_setpvn_mg
    sv_setsv_mg sv_setuv_mg sv_usepvn_mg SvVSTRING_mg sv_magic_portable warner Tarn_warner
    Tarn_warner_nocontext ckWARN my_strlfunc call_newCONSTSUB_1 call_newCONSTSUB_2 call_newCONSTSUB_3
    no_THX_arg with_THX_arg compare_TL_signals TL_sv_undef TL_sv_yes TL_sv_no TL_na TL_Sv TL_tokenbuf TL_parser
    TL_hexdigit TL_hints TL_ppaddr other_variables no_dummy_parser_vars dummy_parser_warning exception
    newSV_type SvPVbyte SvPV_nolen SvPV_const SvPV_mutable SvPV_flags SvPV_flags_const SvPV_flags_const_nolen
    SvPV_flags_mutable SvPV_force SvPV_force_nolen SvPV_force_mutable SvPV_force_nomg SvPV_force_nomg_nolen
    SvPV_force_flags SvPV_force_flags_nolen SvPV_force_flags_mutable SvPV_nolen_const SvPV_nomg SvPV_nomg_const
    SvPV_nomg_const_nolen SvPV_renew newRV_inc_REFCNT newRV_noinc_REFCNT sv_setuv newSVuv sv_2uv SvUVx
    XSRETURN_UV PUSHu XPUSHu TestSvUV_set TestSvPVX_const TestSvPVX_mutable TestSvSTASH_set CopSTASHPV CopFILE
    my_sprintf newSVpvn_share pv_escape_can_unicode pv_pretty pv_display dXSTARG dAXMARK
    );
    is(scalar(@names), 162, "162 names");
    is(scalar(grep { defined &{"Compatprobe::$_"} } @names), 162, "each is defined");
}

# The boot refuses another version and registers nothing.
{
    my $lived = eval { ZuveDuzeva::load("Compatprobe", "2.00"); 1 };
    ok(!$lived, "a boot asking for version 2.00 croaks");
    like($@, qr/^Compatprobe object version 3\.19 does not match .*2\.00/, "with the version-mismatch message");
}
done();
