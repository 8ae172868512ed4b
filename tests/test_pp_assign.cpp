// test_pp_assign.cpp: scalar assignment, the logic ops and their assignment forms, defined, concatenation,
// numeric equality, pre-increment and addition, run through op chains.
#include <math.h>

#include "pp_testutil.h"

/* A chain around one logical op: value, then the op, whose `next` pushes "next" and whose `other` pushes
   "other"; neither continues. */
struct LogicOps : PPChain {
    LOGOP lop = {};
    SV *next_mark = nullptr;
    SV *other_mark = nullptr;

    void SetUp() override
    {
        PPChain::SetUp();
        next_mark = pv("next");
        other_mark = pv("other");
    }

    /* Runs op type `type` (its function `fn`) on `value`; returns what the stack holds, bottom first. */
    std::string logic(Tarn_ppaddr_t fn, I32 type, SV *value)
    {
        nops = 0;
        OP *const start = push(value);
        OP *const after = push(next_mark);
        OP *const branch = push(other_mark);
        after->op_next = nullptr;
        lop = LOGOP{};
        lop.op_ppaddr = fn;
        lop.op_type = type;
        lop.op_next = after;
        lop.op_other = branch;
        start->op_next = (OP *)&lop;
        const SSize_t n = run(start);
        std::string out;
        for (SSize_t i = 1; i <= n; i++) {
            SV *const sv = TL_stack_base[i];
            out += (i > 1 ? " " : "") + (sv == next_mark ? "next" : sv == other_mark ? "other" : sv == value ? "value" : show(sv));
        }
        return out;
    }
};

/* A string "0" whose integer slot says 5: the string decides. */
static SV *zero_string_with_integer(void)
{
    SV *const sv = pv("0");
    SvUPGRADE(sv, SVt_PVIV);
    SvIV_set(sv, 5);
    SvIOK_on(sv);
    return sv;
}

TEST_F(LogicOps, TruthOfStringsIntegersAndFloats)
{
    struct {
        const char *what;
        SV *sv;
        bool truth;
    } const cases[] = {
        {"'0.0'", pv("0.0"), true},
        {"'00'", pv("00"), true},
        {"'0'", pv("0"), false},
        {"''", pv(""), false},
        {"'0' with integer 5", zero_string_with_integer(), false},
        {"' '", pv(" "), true},
        {"0", iv(0), false},
        {"-1", iv(-1), true},
        {"0.0", nv(0.0), false},
        {"-0.0", nv(-0.0), false},
        {"0.25", nv(0.25), true},
        {"NaN", nv(NAN), true},
        {"undef", Tarn_sv_newmortal(), false},
        {"an immortal no", &TL_sv_no, false},
    };
    for (const auto &c : cases) {
        /* and keeps a false value and goes on; a true one is dropped for the right side */
        EXPECT_EQ(logic(Tarn_pp_and, OP_AND, c.sv), c.truth ? "other" : "value next") << c.what;
        EXPECT_EQ(logic(Tarn_pp_or, OP_OR, c.sv), c.truth ? "value next" : "other") << c.what;
        EXPECT_EQ(logic(Tarn_pp_cond_expr, OP_COND_EXPR, c.sv), c.truth ? "other" : "next") << c.what;
    }
}

TEST_F(LogicOps, AssignmentFormsKeepTheLeftSideForTheRightOne)
{
    EXPECT_EQ(logic(Tarn_pp_and, OP_ANDASSIGN, iv(3)), "value other");
    EXPECT_EQ(logic(Tarn_pp_and, OP_ANDASSIGN, iv(0)), "value next");
    EXPECT_EQ(logic(Tarn_pp_or, OP_ORASSIGN, iv(0)), "value other") << "||= replaces a 0";
    EXPECT_EQ(logic(Tarn_pp_or, OP_ORASSIGN, iv(3)), "value next");
    EXPECT_EQ(logic(Tarn_pp_defined, OP_DORASSIGN, iv(0)), "value next") << "//= keeps a 0";
    EXPECT_EQ(logic(Tarn_pp_defined, OP_DORASSIGN, Tarn_sv_newmortal()), "value other");
    EXPECT_EQ(logic(Tarn_pp_defined, OP_DOR, pv("")), "value next");
    EXPECT_EQ(logic(Tarn_pp_defined, OP_DOR, Tarn_sv_newmortal()), "other");
    EXPECT_EQ(logic(Tarn_pp_defined, OP_DOR, &TL_sv_undef), "other");
}

struct AssignOps : PPChain {};

TEST_F(AssignOps, DefinedLooksAtStorageBodiesAndFlags)
{
    AV *const fresh = MUTABLE_AV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)));
    AV *const emptied = MUTABLE_AV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)));
    Tarn_av_extend(emptied, 3); /* storage kept, no elements */
    SV *const string_upgraded = Tarn_sv_newmortal();
    SvUPGRADE(string_upgraded, SVt_PV);
    struct {
        const char *what;
        SV *sv;
        SV *expect;
    } const cases[] = {
        {"a new scalar", Tarn_sv_newmortal(), &TL_sv_no},
        {"undef itself", &TL_sv_undef, &TL_sv_no},
        {"a string body without a string", string_upgraded, &TL_sv_no},
        {"0", iv(0), &TL_sv_yes},
        {"''", pv(""), &TL_sv_yes},
        {"an array never given storage", MUTABLE_SV(fresh), &TL_sv_no},
        {"an emptied array that kept its storage", MUTABLE_SV(emptied), &TL_sv_yes},
    };
    for (const auto &c : cases) {
        nops = 0;
        push(c.sv);
        op(Tarn_pp_defined)->op_type = OP_DEFINED;
        EXPECT_EQ(run1(), c.expect) << c.what;
    }
}

TEST_F(AssignOps, SassignCopiesIntoTheTargetEitherWayRound)
{
    SV *const x = pad[5];
    nops = 0;
    push(pv("hello"));
    push(x);
    op(Tarn_pp_sassign);
    EXPECT_EQ(run1(), x);
    EXPECT_EQ(show(x), "pv 'hello'");

    /* the right side of ||= and friends: the target is below the value */
    nops = 0;
    push(x);
    push(iv(42));
    op(Tarn_pp_sassign, nullptr, 0, OPpASSIGN_BACKWARDS);
    EXPECT_EQ(run1(), x);
    EXPECT_EQ(show(x), "iv 42");

    /* $x = $x leaves the value alone */
    nops = 0;
    push(x);
    push(x);
    op(Tarn_pp_sassign);
    EXPECT_EQ(run1(), x);
    EXPECT_EQ(show(x), "iv 42");

    /* assignment to a read-only value is refused by the copy */
    SV *const ro = iv(1);
    SvREADONLY_on(ro);
    nops = 0;
    push(iv(2));
    push(ro);
    op(Tarn_pp_sassign);
    EXPECT_NE(run_dies().find("Modification of a read-only value attempted"), std::string::npos);
    EXPECT_EQ(show(ro), "iv 1");
}

TEST_F(AssignOps, ConcatReadsTheRightSideBeforeOverwritingTheTarget)
{
    SV *const x = pad[5];
    /* $x = "X" . $x, the lexical being the op's target */
    Tarn_sv_setpvn(x, "abc", 3);
    EXPECT_EQ(binop_my(Tarn_pp_concat, pv("X"), x, 5), x);
    EXPECT_EQ(show(x), "pv 'Xabc'");

    /* $x .= $x doubles the string */
    EXPECT_EQ(binop(Tarn_pp_concat, x, x, OPf_STACKED), x);
    EXPECT_EQ(show(x), "pv 'XabcXabc'");

    /* $x = $x . "!" through the pad target, then a plain append */
    EXPECT_EQ(show(binop(Tarn_pp_concat, x, pv("!"))), "pv 'XabcXabc!'");
    EXPECT_EQ(show(x), "pv 'XabcXabc'");

    /* appending to an undefined variable starts from the empty string */
    SV *const u = pad[6];
    EXPECT_EQ(show(binop(Tarn_pp_concat, u, pv("tail"), OPf_STACKED)), "pv 'tail'");
    SV *const w = pad[7];
    EXPECT_EQ(show(binop(Tarn_pp_concat, w, w, OPf_STACKED)), "pv ''");

    /* numbers concatenate as their strings; a number appended to keeps only the string */
    EXPECT_EQ(show(binop(Tarn_pp_concat, iv(-12), nv(0.5))), "pv '-120.5'");
    SV *const n = iv(12);
    EXPECT_EQ(show(binop(Tarn_pp_concat, n, pv("a"), OPf_STACKED)), "pv '12a'");
    EXPECT_FALSE(SvIOKp(n));
}

TEST_F(AssignOps, ConcatKeepsUtf8WhenBothSidesAreUtf8)
{
    SV *const l = pv("\xc3\xa9");
    SV *const r = pv("\xe2\x82\xac");
    SvUTF8_on(l);
    SvUTF8_on(r);
    SV *const res = binop(Tarn_pp_concat, l, r);
    EXPECT_EQ(show(res), "pv '\xc3\xa9\xe2\x82\xac'");
    EXPECT_TRUE(SvUTF8(res));
    /* under the bytes pragma the result is bytes */
    cop.cop_hints = HINT_BYTES;
    EXPECT_FALSE(SvUTF8(binop(Tarn_pp_concat, l, r)));
    cop.cop_hints = 0;
}

TEST_F(AssignOps, ConcatUpgradesTheByteSideWhenTheOtherIsUtf8)
{
    SV *const bytes = pv("caf");
    SV *const wide = pv("\xc3\xa9");
    SvUTF8_on(wide);
    SV *res = binop(Tarn_pp_concat, bytes, wide);
    EXPECT_EQ(show(res), "pv 'caf\xc3\xa9'");
    EXPECT_TRUE(SvUTF8(res));

    /* a Latin-1 byte on the right is upgraded in a copy; the operand keeps its bytes */
    SV *const latin1 = pv("\xe9");
    res = binop(Tarn_pp_concat, wide, latin1);
    EXPECT_EQ(show(res), "pv '\xc3\xa9\xc3\xa9'");
    EXPECT_TRUE(SvUTF8(res));
    EXPECT_EQ(show(latin1), "pv '\xe9'");
    EXPECT_FALSE(SvUTF8(latin1));
}

TEST_F(AssignOps, EqComparesIntegersExactlyAndFloatsOtherwise)
{
    AV *const av = MUTABLE_AV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)));
    SV *const ref1 = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(av)));
    SV *const ref2 = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(av)));
    SV *const other = Tarn_sv_2mortal(Tarn_newRV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV))));
    struct {
        const char *what;
        SV *l, *r;
        bool equal;
    } const cases[] = {
        {"UV_MAX == -1", uv(UV_MAX), iv(-1), false},
        {"-1 == UV_MAX", iv(-1), uv(UV_MAX), false},
        {"2^63 == IV_MIN", uv((UV)1 << 63), iv(IV_MIN), false},
        {"2^63 == '9223372036854775808'", uv((UV)1 << 63), pv("9223372036854775808"), true},
        {"2^53 + 1 == 2^53", iv(9007199254740993), iv(9007199254740992), false},
        {"1 == 1.0", iv(1), nv(1.0), true},
        {"'10' == 10.0", pv("10"), nv(10.0), true},
        {"'1e3' == 1000", pv("1e3"), iv(1000), true},
        {"0.5 == 0.5", nv(0.5), nv(0.5), true},
        {"NaN == NaN", nv(NAN), nv(NAN), false},
        {"two references to one array", ref1, ref2, true},
        {"references to two arrays", ref1, other, false},
        {"undef == 0", Tarn_sv_newmortal(), iv(0), true},
    };
    for (const auto &c : cases) {
        nops = 0;
        push(c.l);
        push(c.r);
        op(Tarn_pp_eq);
        EXPECT_EQ(run1(), c.equal ? &TL_sv_yes : &TL_sv_no) << c.what;
    }
}

TEST_F(AssignOps, PreincStepsPlainIntegersInPlace)
{
    SV *const x = pad[5];
    Tarn_sv_setiv(x, 41);
    (void)Tarn_sv_2pv_flags(x, nullptr, 0); /* a cached string goes stale with the step */
    SvPOK_off(x);
    SvPOKp_on(x);
    EXPECT_EQ(unop(Tarn_pp_preinc, x), x);
    EXPECT_EQ(show(x), "iv 42");
    EXPECT_FALSE(SvPOKp(x));

    Tarn_sv_setiv(x, IV_MAX);
    unop(Tarn_pp_preinc, x);
    EXPECT_EQ(show(x), "uv 9223372036854775808");

    Tarn_sv_setpvn(x, "Az9", 3);
    unop(Tarn_pp_preinc, x);
    EXPECT_EQ(show(x), "pv 'Ba0'");

    Tarn_sv_setnv(x, 1.5);
    unop(Tarn_pp_preinc, x);
    EXPECT_EQ(show(x), "nv 2.5");

    AV *const av = MUTABLE_AV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)));
    nops = 0;
    push(MUTABLE_SV(av));
    op(Tarn_pp_preinc);
    EXPECT_EQ(run_dies().rfind("Modification of a read-only value attempted", 0), 0u);

    SV *const ro = iv(7);
    SvREADONLY_on(ro);
    nops = 0;
    push(ro);
    op(Tarn_pp_preinc);
    EXPECT_NE(run_dies().find("Modification of a read-only value attempted"), std::string::npos);
    EXPECT_EQ(show(ro), "iv 7");
}

TEST_F(AssignOps, AddKeepsIntegersExactAndOverflowsToFloats)
{
    struct {
        const char *what;
        SV *l, *r;
        const char *expect;
    } const cases[] = {
        {"IV_MAX + 1", iv(IV_MAX), iv(1), "uv 9223372036854775808"},
        {"UV_MAX + 1", uv(UV_MAX), iv(1), "nv 1.84467440737096e+19"},
        {"IV_MIN + -1", iv(IV_MIN), iv(-1), "nv -9.22337203685478e+18"},
        {"IV_MIN + IV_MAX", iv(IV_MIN), iv(IV_MAX), "iv -1"},
        {"UV_MAX + -1", uv(UV_MAX), iv(-1), "uv 18446744073709551614"},
        {"-5 + 5", iv(-5), iv(5), "iv 0"},
        {"2^63 + IV_MIN", uv((UV)1 << 63), iv(IV_MIN), "iv 0"},
        {"-3 + 1", iv(-3), iv(1), "iv -2"},
        {"2.5 + 1", nv(2.5), iv(1), "nv 3.5"},
        {"'3' + '4'", pv("3"), pv("4"), "iv 7"},
        {"'1.5' + 1", pv("1.5"), iv(1), "nv 2.5"},
        {"undef + 5 written out", Tarn_sv_newmortal(), iv(5), "nv 5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(binop(Tarn_pp_add, c.l, c.r)), c.expect) << c.what;
}

TEST_F(AssignOps, AddAssignmentAndLexicalTargets)
{
    /* an undefined variable += 5 is 5, read as 0 without a conversion */
    SV *const u = pad[5];
    EXPECT_EQ(binop(Tarn_pp_add, u, iv(5), OPf_STACKED), u);
    EXPECT_EQ(show(u), "iv 5");
    EXPECT_EQ(binop(Tarn_pp_add, u, uv(UV_MAX), OPf_STACKED), u);
    EXPECT_EQ(show(u), "nv 1.84467440737096e+19");
    EXPECT_FALSE(SvOK(pad[1]));

    /* $main::n += 2 on a package variable that does not exist yet: gvsv makes it, += counts it as 0 */
    tarn_test_main_stash();
    GV *const n = Tarn_gv_fetchpv("main::PPN", GVarg_ADD, SVt_PV);
    nops = 0;
    op(Tarn_pp_gvsv, MUTABLE_SV(n));
    push(iv(2));
    op(Tarn_pp_add, nullptr, OPf_STACKED, 0, 1);
    EXPECT_EQ(run1(), GvSV(n));
    EXPECT_EQ(show(GvSV(n)), "iv 2");

    /* $y = $a + $b straight into the lexical */
    EXPECT_EQ(binop_my(Tarn_pp_add, iv(40), iv(2), 6), pad[6]);
    EXPECT_EQ(show(pad[6]), "iv 42");
}

TEST_F(AssignOps, CodeReferenceAssignedToAGlobName)
{
    tarn_test_main_stash();
    /* *PPSUB = \&code: the name becomes its glob, which takes the sub */
    CV *const cv = MUTABLE_CV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVCV)));
    nops = 0;
    push(Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(cv))));
    push(pv("main::PPSUB"));
    op(Tarn_pp_sassign, nullptr, OPf_WANT_VOID, 0x80 /* a code reference to a glob */);
    SV *const res = run1();
    ASSERT_EQ(SvTYPE(res), SVt_PVGV);
    EXPECT_EQ(res, MUTABLE_SV(Tarn_gv_fetchpv("main::PPSUB", 0, SVt_PVCV)));
    EXPECT_EQ(GvCV(MUTABLE_GV(res)), cv);

    /* a reference to a constant's value, in void context, on a name not yet in the table: the entry
       itself becomes a reference to the value, standing for a constant sub */
    SV *const constant = iv(42);
    SV *const to_const = Tarn_sv_2mortal(Tarn_newRV(Tarn_sv_2mortal(Tarn_newRV(constant))));
    SV *const name = pv("main::PPCONST");
    nops = 0;
    push(to_const);
    push(name);
    op(Tarn_pp_sassign, nullptr, OPf_WANT_VOID, 0x80);
    EXPECT_EQ(run1(), name);
    SV **const entry = hv_fetch(TL_defstash, "PPCONST", 7, 0);
    ASSERT_TRUE(entry && *entry);
    EXPECT_NE(SvTYPE(*entry), SVt_PVGV);
    ASSERT_TRUE(SvROK(*entry));
    EXPECT_EQ(SvRV(*entry), constant);
}
