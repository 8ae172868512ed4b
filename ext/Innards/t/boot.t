# The Innards boot: the constants in their order with their values, and every native function installed
# under its full name with the module's name as its file, and nothing else in the module's packages.
use Innards;
use Testkit;

my @constants = (
    ['CVf_ANON', 128], ['CVf_CLONE', 32], ['CVf_CLONED', 64], ['CVf_CONST', 1024], ['CVf_LVALUE', 4],
    ['CVf_METHOD', 1], ['CVf_NODEBUG', 512], ['CVf_UNIQUE', 256], ['CVf_WEAKOUTSIDE', 16],
    ['GVf_IMPORTED_AV', 32], ['GVf_IMPORTED_CV', 128], ['GVf_IMPORTED_HV', 64], ['GVf_IMPORTED_SV', 16],
    ['HEf_SVKEY', -2], ['SVTYPEMASK', 255], ['SVf_FAKE', 16777216], ['SVf_IOK', 256],
    ['SVf_IVisUV', 2147483648], ['SVf_NOK', 512], ['SVf_POK', 1024], ['SVf_READONLY', 134217728],
    ['SVf_ROK', 2048], ['SVp_IOK', 4096], ['SVp_NOK', 8192], ['SVp_POK', 16384], ['SVpad_OUR', 262144],
    ['SVs_RMG', 8388608], ['SVs_SMG', 4194304], ['SVt_PVGV', 9], ['SVt_PVHV', 12], ['PAD_FAKELEX_ANON', 1],
    ['PAD_FAKELEX_MULTI', 2], ['CVf_ISXSUB', 2048], ['OPf_WANT', 3], ['OPf_WANT_VOID', 1],
    ['OPf_WANT_SCALAR', 2], ['OPf_WANT_LIST', 3], ['OPf_KIDS', 4], ['OPf_PARENS', 8], ['OPf_REF', 16],
    ['OPf_MOD', 32], ['OPf_STACKED', 64], ['OPf_SPECIAL', 128], ['OPpLVAL_INTRO', 128], ['OPpREFCOUNTED', 64],
    ['OPpASSIGN_COMMON', 64], ['OPpASSIGN_BACKWARDS', 64], ['OPpASSIGN_CV_TO_GV', 128], ['OPpRUNTIME', 64],
    ['OPpTRANS_FROM_UTF', 1], ['OPpTRANS_TO_UTF', 2], ['OPpTRANS_IDENTICAL', 4], ['OPpTRANS_SQUASH', 8],
    ['OPpTRANS_COMPLEMENT', 32], ['OPpTRANS_GROWS', 64], ['OPpTRANS_DELETE', 128], ['OPpREPEAT_DOLIST', 64],
    ['OPpDEREF', 96], ['OPpDEREF_AV', 32], ['OPpDEREF_HV', 64], ['OPpDEREF_SV', 96], ['OPpENTERSUB_DB', 16],
    ['OPpENTERSUB_HASTARG', 32], ['OPpENTERSUB_NOMOD', 64], ['OPpENTERSUB_AMPER', 8],
    ['OPpENTERSUB_NOPAREN', 128], ['OPpENTERSUB_INARGS', 4], ['OPpEARLY_CV', 32], ['OPpLVAL_DEFER', 16],
    ['OPpOUR_INTRO', 16], ['OPpMAYBE_LVSUB', 8], ['OPpPAD_STATE', 16], ['OPpDONT_INIT_GV', 4],
    ['OPpMAY_RETURN_CONSTANT', 1], ['OPpTARGET_MY', 16], ['OPpITER_REVERSED', 4], ['OPpITER_DEF', 8],
    ['OPpCONST_NOVER', 2], ['OPpCONST_SHORTCIRCUIT', 4], ['OPpCONST_STRICT', 8], ['OPpCONST_ENTERED', 16],
    ['OPpCONST_ARYBASE', 32], ['OPpCONST_BARE', 64], ['OPpCONST_WARNING', 128], ['OPpFLIP_LINENUM', 64],
    ['OPpLIST_GUESSED', 64], ['OPpSLICE', 64], ['OPpEXISTS_SUB', 64], ['OPpSORT_NUMERIC', 1],
    ['OPpSORT_INTEGER', 2], ['OPpSORT_REVERSE', 4], ['OPpSORT_INPLACE', 8], ['OPpSORT_DESCEND', 16],
    ['OPpSORT_QSORT', 32], ['OPpSORT_STABLE', 64], ['OPpREVERSE_INPLACE', 8], ['OPpOPEN_IN_RAW', 16],
    ['OPpOPEN_IN_CRLF', 32], ['OPpOPEN_OUT_RAW', 64], ['OPpOPEN_OUT_CRLF', 128], ['OPpHUSH_VMSISH', 64],
    ['OPpEXIT_VMSISH', 128], ['OPpFT_ACCESS', 2], ['OPpFT_STACKED', 4], ['OPpGREP_LEX', 2],
    ['OPpEVAL_HAS_HH', 2], ['PMf_RETAINT', 64], ['PMf_ONCE', 128], ['PMf_UNUSED', 256],
    ['PMf_MAYBE_CONST', 512], ['PMf_USED', 1024], ['PMf_CONST', 2048], ['PMf_KEEP', 4096],
    ['PMf_GLOBAL', 8192], ['PMf_CONTINUE', 16384], ['PMf_EVAL', 32768], ['PMf_MULTILINE', 1],
    ['PMf_SINGLELINE', 2], ['PMf_FOLD', 4], ['PMf_EXTENDED', 8], ['PMf_KEEPCOPY', 16], ['PMf_LOCALE', 32],
    ['OA_MARK', 1], ['OA_FOLDCONST', 2], ['OA_RETSCALAR', 4], ['OA_TARGET', 8], ['OA_RETINTEGER', 16],
    ['OA_OTHERINT', 32], ['OA_DANGEROUS', 64], ['OA_DEFGV', 128], ['OA_TARGLEX', 256], ['OCSHIFT', 9],
    ['OASHIFT', 13], ['OA_SCALAR', 1], ['OA_LIST', 2], ['OA_AVREF', 3], ['OA_HVREF', 4], ['OA_CVREF', 5],
    ['OA_FILEREF', 6], ['OA_SCALARREF', 7], ['OA_OPTIONAL', 8], ['TARN_LOADMOD_DENY', 1],
    ['TARN_LOADMOD_NOIMPORT', 2], ['TARN_LOADMOD_IMPORT_OPS', 4], ['CXt_NULL', 0], ['CXt_WHEN', 1],
    ['CXt_BLOCK', 2], ['CXt_GIVEN', 3], ['CXt_LOOP_FOR', 4], ['CXt_LOOP_PLAIN', 5], ['CXt_LOOP_LAZYSV', 6],
    ['CXt_LOOP_LAZYIV', 7], ['CXt_SUB', 8], ['CXt_FORMAT', 9], ['CXt_EVAL', 10], ['CXt_SUBST', 11],
    ['CXp_MULTICALL', 16], ['CXp_HASARGS', 32], ['CXp_REAL', 32], ['CXp_TRYBLOCK', 64], ['CXp_FOR_DEF', 16],
    ['CXp_ONCE', 16], ['G_SCALAR', 2], ['G_ARRAY', 3], ['G_VOID', 1], ['G_WANT', 3], ['G_DISCARD', 4],
    ['G_EVAL', 8], ['G_NOARGS', 16], ['G_KEEPERR', 32], ['G_NODEBUG', 64], ['G_METHOD', 128],
    ['G_FAKINGEVAL', 256], ['EVAL_NULL', 0], ['EVAL_INEVAL', 1], ['EVAL_WARNONLY', 2], ['EVAL_KEEPERR', 4],
    ['EVAL_INREQUIRE', 8], ['TARNSI_UNDEF', 0], ['TARNSI_MAIN', 1], ['TARNSI_MAGIC', 2], ['TARNSI_SORT', 3],
    ['TARNSI_SIGNAL', 4], ['TARNSI_OVERLOAD', 5], ['TARNSI_DESTROY', 6], ['TARNSI_WARNHOOK', 7],
    ['TARNSI_DIEHOOK', 8], ['TARNSI_REQUIRE', 9], ['RXf_PMf_MULTILINE', 1], ['RXf_PMf_SINGLELINE', 2],
    ['RXf_PMf_FOLD', 4], ['RXf_PMf_EXTENDED', 8], ['RXf_PMf_KEEPCOPY', 16], ['RXf_PMf_LOCALE', 32],
    ['RXf_PMf_STD_PMMOD_SHIFT', 0], ['RXf_ANCH_BOL', 256], ['RXf_ANCH_MBOL', 512], ['RXf_ANCH_SBOL', 1024],
    ['RXf_ANCH_GPOS', 2048], ['RXf_GPOS_SEEN', 4096], ['RXf_GPOS_FLOAT', 8192], ['RXf_LOOKBEHIND_SEEN', 16384],
    ['RXf_EVAL_SEEN', 32768], ['RXf_CANY_SEEN', 65536], ['RXf_NOSCAN', 131072], ['RXf_CHECK_ALL', 262144],
    ['RXf_MATCH_UTF8', 1048576], ['RXf_USE_INTUIT_NOML', 2097152], ['RXf_USE_INTUIT_ML', 4194304],
    ['RXf_INTUIT_TAIL', 8388608], ['RXf_SPLIT', 16777216], ['RXf_COPY_DONE', 33554432],
    ['RXf_TAINTED_SEEN', 67108864], ['RXf_TAINTED', 134217728], ['RXf_START_ONLY', 268435456],
    ['RXf_SKIPWHITE', 536870912], ['RXf_WHITE', 1073741824], ['RXf_NULL', 2147483648],
);
is(scalar(@Innards::EXPORT_OK), 218, "218 names to export");
is(join(",", @Innards::EXPORT_OK), join(",", map { $_->[0] } @constants), "the names in their order");
my @wrong = grep { !defined(&{"Innards::$_->[0]"}) || &{"Innards::$_->[0]"}() != $_->[1] } @constants;
is(join(",", map { $_->[0] } @wrong), "", "every constant has its value");
is(Innards::SVf_IVisUV(), 2147483648, "SVf_IVisUV is positive");
is(Innards::HEf_SVKEY(), -2, "HEf_SVKEY is negative");
is(prototype("Innards::OPf_KIDS"), "", "a constant takes no arguments");
is(Innards::OPpASSIGN_COMMON() . "," . Innards::OPpASSIGN_BACKWARDS(), "64,64", "shared values stay two constants");

my @registered = (
    'Innards::init_av', 'Innards::check_av', 'Innards::unitcheck_av', 'Innards::begin_av', 'Innards::end_av',
    'Innards::inc_gv', 'Innards::main_cv', 'Innards::main_root', 'Innards::main_start',
    'Innards::amagic_generation', 'Innards::sub_generation', 'Innards::comppadlist', 'Innards::sv_undef',
    'Innards::sv_yes', 'Innards::sv_no', 'Innards::curstash', 'Innards::defstash', 'Innards::dowarn',
    'Innards::formfeed', 'Innards::warnhook', 'Innards::diehook', 'Innards::walkoptree',
    'Innards::walkoptree_debug', 'Innards::address', 'Innards::svref_2object', 'Innards::opnumber',
    'Innards::ppname', 'Innards::hash', 'Innards::cast_I32', 'Innards::minus_c', 'Innards::save_BEGINs',
    'Innards::cstring', 'Innards::tarnstring', 'Innards::cchar', 'Innards::threadsv_names',
    'Innards::OP::size', 'Innards::OP::next', 'Innards::OP::sibling', 'Innards::OP::name',
    'Innards::OP::ppaddr', 'Innards::OP::desc', 'Innards::OP::targ', 'Innards::OP::type', 'Innards::OP::opt',
    'Innards::OP::flags', 'Innards::OP::private', 'Innards::OP::spare', 'Innards::OP::oplist',
    'Innards::UNOP::first', 'Innards::BINOP::last', 'Innards::LOGOP::other', 'Innards::LISTOP::children',
    'Innards::PMOP::pmreplroot', 'Innards::PMOP::pmreplstart', 'Innards::PMOP::pmstash',
    'Innards::PMOP::pmflags', 'Innards::PMOP::precomp', 'Innards::PMOP::reflags', 'Innards::SVOP::sv',
    'Innards::SVOP::gv', 'Innards::PADOP::padix', 'Innards::PADOP::sv', 'Innards::PADOP::gv',
    'Innards::PVOP::pv', 'Innards::LOOP::redoop', 'Innards::LOOP::nextop', 'Innards::LOOP::lastop',
    'Innards::COP::label', 'Innards::COP::stashpv', 'Innards::COP::stash', 'Innards::COP::file',
    'Innards::COP::filegv', 'Innards::COP::cop_seq', 'Innards::COP::arybase', 'Innards::COP::line',
    'Innards::COP::warnings', 'Innards::COP::io', 'Innards::COP::hints_hash', 'Innards::COP::hints',
    'Innards::SV::SvTYPE', 'Innards::SV::REFCNT', 'Innards::SV::FLAGS', 'Innards::SV::POK', 'Innards::SV::ROK',
    'Innards::SV::MAGICAL', 'Innards::SV::object_2svref', 'Innards::IV::IV', 'Innards::IV::IVX',
    'Innards::IV::UVX', 'Innards::IV::needs64bits', 'Innards::IV::packiv', 'Innards::IV::RV',
    'Innards::NV::NV', 'Innards::NV::NVX', 'Innards::NV::COP_SEQ_RANGE_LOW', 'Innards::NV::COP_SEQ_RANGE_HIGH',
    'Innards::NV::PARENT_PAD_INDEX', 'Innards::NV::PARENT_FAKELEX_FLAGS', 'Innards::PV::PVX',
    'Innards::PV::PV', 'Innards::PV::PVBM', 'Innards::PV::CUR', 'Innards::PV::LEN', 'Innards::PV::RV',
    'Innards::PVMG::MAGIC', 'Innards::PVMG::SvSTASH', 'Innards::REGEXP::REGEX', 'Innards::REGEXP::precomp',
    'Innards::MAGIC::MOREMAGIC', 'Innards::MAGIC::PRIVATE', 'Innards::MAGIC::TYPE', 'Innards::MAGIC::FLAGS',
    'Innards::MAGIC::OBJ', 'Innards::MAGIC::REGEX', 'Innards::MAGIC::precomp', 'Innards::MAGIC::LENGTH',
    'Innards::MAGIC::PTR', 'Innards::PVLV::TARGOFF', 'Innards::PVLV::TARGLEN', 'Innards::PVLV::TYPE',
    'Innards::PVLV::TARG', 'Innards::BM::USEFUL', 'Innards::BM::PREVIOUS', 'Innards::BM::RARE',
    'Innards::BM::TABLE', 'Innards::GV::NAME', 'Innards::GV::is_empty', 'Innards::GV::isGV_with_GP',
    'Innards::GV::GP', 'Innards::GV::STASH', 'Innards::GV::SV', 'Innards::GV::IO', 'Innards::GV::FORM',
    'Innards::GV::AV', 'Innards::GV::HV', 'Innards::GV::EGV', 'Innards::GV::CV', 'Innards::GV::CVGEN',
    'Innards::GV::LINE', 'Innards::GV::FILE', 'Innards::GV::FILEGV', 'Innards::GV::GvREFCNT',
    'Innards::GV::GvFLAGS', 'Innards::IO::LINES', 'Innards::IO::PAGE', 'Innards::IO::PAGE_LEN',
    'Innards::IO::LINES_LEFT', 'Innards::IO::TOP_NAME', 'Innards::IO::TOP_GV', 'Innards::IO::FMT_NAME',
    'Innards::IO::FMT_GV', 'Innards::IO::BOTTOM_NAME', 'Innards::IO::BOTTOM_GV', 'Innards::IO::IsSTD',
    'Innards::IO::IoTYPE', 'Innards::IO::IoFLAGS', 'Innards::AV::FILL', 'Innards::AV::MAX',
    'Innards::AV::ARRAY', 'Innards::AV::ARRAYelt', 'Innards::FM::LINES', 'Innards::CV::CONST',
    'Innards::CV::STASH', 'Innards::CV::START', 'Innards::CV::ROOT', 'Innards::CV::GV', 'Innards::CV::FILE',
    'Innards::CV::DEPTH', 'Innards::CV::PADLIST', 'Innards::CV::OUTSIDE', 'Innards::CV::OUTSIDE_SEQ',
    'Innards::CV::XSUB', 'Innards::CV::XSUBANY', 'Innards::CV::CvFLAGS', 'Innards::CV::const_sv',
    'Innards::HV::FILL', 'Innards::HV::MAX', 'Innards::HV::KEYS', 'Innards::HV::RITER', 'Innards::HV::NAME',
    'Innards::HV::ARRAY', 'Innards::HE::VAL', 'Innards::HE::HASH', 'Innards::HE::SVKEY_force',
    'Innards::RHE::HASH',
);
is(scalar(@registered), 185, "185 functions");
my @bad;
for my $name (@registered) {
    no strict 'refs';
    my $code = defined(&$name) ? \&$name : undef;
    if (!$code) { push @bad, "$name missing"; next }
    my $cv = Innards::svref_2object($code);
    push @bad, "$name: file " . $cv->FILE unless $cv->FILE eq "Innards";
    push @bad, "$name: not native" unless $cv->CvFLAGS & Innards::CVf_ISXSUB();
    push @bad, "$name: a prototype" if defined prototype($code);
}
is(join("; ", @bad), "", "each is native, from the file Innards, without a prototype");

# No package of the module holds a native sub the list does not name (but the boot itself, which the loader
# installs as Innards::bootstrap).
my %listed = map { $_ => 1 } @registered;
my @extra;
for my $pkg ('Innards', map { "Innards::$_" } qw(OP UNOP BINOP LOGOP LISTOP PMOP SVOP PADOP PVOP LOOP COP SV IV NV PV
                                                 PVMG REGEXP MAGIC PVLV BM GV IO AV FM CV HV HE RHE)) {
    no strict 'refs';
    for my $name (sort keys %{"${pkg}::"}) {
        my $full = "${pkg}::$name";
        next unless defined &$full;
        next if $full eq 'Innards::bootstrap';
        my $cv = Innards::svref_2object(\&$full);
        next unless $cv->CvFLAGS & Innards::CVf_ISXSUB();
        push @extra, $full unless $listed{$full} || $cv->CvFLAGS & Innards::CVf_CONST();
    }
}
is(join(",", @extra), "", "no other native sub");
done();
