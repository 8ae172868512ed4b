// test_pp_incdec.cpp: increments and decrements, undef, chop and chomp run through the op loop, with the
// chop and chomp engines on scalars, arrays and hashes under each record-separator mode.
#include "hv.h"
#include "pp_testutil.h"

// Builds short op chains, runs them, and checks both the value an op leaves on the stack and what
// happened to its operand. A chain starts by setting nops to 0, gains a mark, constants and the op
// under test in stack order, and is then run for a result or a death message. Operands live mostly
// in pad slots 5 to 7, while slot 1 is the ops' target. The record separator is shared global
// state, so it is swapped for a newline before each test and put back afterwards.
struct IncDec : PPChain {
    SV *saved_rs = nullptr;
    void SetUp() override
    {
        PPChain::SetUp();
        // Read after the base set-up and restored before the base tear-down, so the base class
        // meets only its own separator. The pointer is merely borrowed; no reference is taken.
        saved_rs = TL_rs;
        TL_rs = Tarn_sv_2mortal(Tarn_newSVpvn("\n", 1));
    }
    void TearDown() override
    {
        TL_rs = saved_rs;
        PPChain::TearDown();
    }
    /* The variable in pad slot 5 set to a string. */
    SV *var(const char *s, STRLEN len = (STRLEN)-1)
    {
        SV *const x = pad[5];
        // The largest STRLEN value means "measure s"; a string with an embedded NUL needs an
        // explicit length.
        Tarn_sv_setpvn(x, s, len == (STRLEN)-1 ? strlen(s) : len);
        // Slot 5 is reused within a test, so a UTF-8 mark left by an earlier case must not colour
        // the new bytes. Cases that want the mark set it after calling var().
        SvUTF8_off(x);
        return x;
    }
    /* What an op dies with on a read-only copy of the operand. */
    std::string dies_read_only(Tarn_ppaddr_t fn, SV *operand, U8 priv = 0)
    {
        // The flag goes on the operand itself and is not taken off here, so callers hand in a
        // fresh value rather than a pad variable.
        SvREADONLY_on(operand);
        nops = 0;
        push(operand);
        op(fn, nullptr, 0, priv, 1);
        return run_dies();
    }
    /* A list op (chop, chomp) over the given values. */
    SV *listop(Tarn_ppaddr_t fn, std::initializer_list<SV *> values)
    {
        nops = 0;
        // The mark goes below the values, because a list op takes what lies above it. With no
        // values the mark stands alone and the op sees an empty list.
        pushmark();
        for (SV *v : values)
            push(v);
        op(fn, nullptr, 0, 0, 1);
        return run1();
    }
};

static std::string bytes(SV *sv)
{
    // SvPVX converts nothing, so sv must already hold a string. The explicit length keeps NULs,
    // and the raw bytes can be compared whatever the UTF-8 mark says.
    return std::string(SvPVX(sv), SvCUR(sv));
}

TEST_F(IncDec, IncrementsAndDecrements)
{
    SV *const x = pad[5];
    Tarn_sv_setiv(x, 5);
    // A pointer comparison: the prefix form yields the variable itself, whereas the postfix forms
    // below yield the old value while x moves on.
    EXPECT_EQ(unop(Tarn_pp_predec, x), x);
    EXPECT_EQ(show(x), "iv 4");
    Tarn_sv_setiv(x, 5);
    EXPECT_EQ(show(unop(Tarn_pp_postinc, x)), "iv 5");
    EXPECT_EQ(show(x), "iv 6");
    Tarn_sv_setiv(x, 5);
    EXPECT_EQ(show(unop(Tarn_pp_postdec, x)), "iv 5");
    EXPECT_EQ(show(x), "iv 4");

    /* at the ends of the range the value services take over */
    Tarn_sv_setiv(x, IV_MAX);
    EXPECT_EQ(show(unop(Tarn_pp_postinc, x)), "iv 9223372036854775807");
    // IV_MAX + 1 is 2^63, which no longer fits an IV but does fit a UV, so the value stays exact.
    EXPECT_EQ(show(x), "uv 9223372036854775808");
    Tarn_sv_setiv(x, IV_MIN);
    unop(Tarn_pp_predec, x);
    // IV_MIN - 1 fits neither integer type and becomes a double, shown rounded to 15 significant
    // digits.
    EXPECT_EQ(show(x), "nv -9.22337203685478e+18");
    Tarn_sv_setnv(x, 1.5);
    unop(Tarn_pp_predec, x);
    EXPECT_EQ(show(x), "nv 0.5");
}

TEST_F(IncDec, UndefinedAndStringOperands)
{
    SV *const x = pad[5];
    EXPECT_EQ(show(unop(Tarn_pp_postinc, x)), "iv 0") << "x++ of undef yields 0";
    EXPECT_EQ(show(x), "iv 1");
    // A second slot is needed because the increment has already made x defined.
    SV *const y = pad[6];
    EXPECT_EQ(show(unop(Tarn_pp_postdec, y)), "undef") << "x-- of undef yields undef";
    EXPECT_EQ(show(y), "iv -1");

    var("az");
    EXPECT_EQ(show(unop(Tarn_pp_postinc, x)), "pv 'az'");
    // Text increment carries leftwards: z wraps to a and turns the a before it into b. In "Zz"
    // both letters wrap, and the carry out of the front adds another A; in "a9" the 9 wraps to 0.
    EXPECT_EQ(show(x), "pv 'ba'");
    var("Zz");
    unop(Tarn_pp_postinc, x);
    EXPECT_EQ(show(x), "pv 'AAa'");
    var("a9");
    unop(Tarn_pp_postinc, x);
    EXPECT_EQ(show(x), "pv 'b0'");
    var("az");
    unop(Tarn_pp_predec, x);
    // The decrement reads "az" as a number, which is 0, and subtracts 1.
    EXPECT_EQ(show(x), "nv -1") << "there is no text decrement";
}

TEST_F(IncDec, AggregatesCannotBeStepped)
{
    SV *const av = Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    SV *const hv = Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
    const Tarn_ppaddr_t fns[] = {Tarn_pp_predec, Tarn_pp_postinc, Tarn_pp_postdec};
    for (SV *agg : {av, hv})
        for (Tarn_ppaddr_t fn : fns) {
            nops = 0;
            // The const op puts the array or hash itself on the stack, not its elements, so the
            // step op meets the container.
            op(Tarn_pp_const, agg);
            op(fn, nullptr, 0, 0, 1);
            const std::string out = run_dies();
            // Searching from position 0 only makes this a starts-with test, so whatever follows
            // the fixed text does not matter.
            EXPECT_EQ(out.rfind("Modification of a read-only value attempted", 0), 0u) << out;
        }
    /* a read-only scalar: through the value services */
    EXPECT_EQ(dies_read_only(Tarn_pp_predec, iv(3)).rfind("Modification of a read-only value attempted", 0), 0u);
}

TEST_F(IncDec, UndefOfScalarsAndAggregates)
{
    /* undef with no operand */
    nops = 0;
    // Without the private value 1 used below, undef takes no operand and just yields the shared
    // undefined value.
    op(Tarn_pp_undef);
    EXPECT_EQ(run1(), &TL_sv_undef);

    SV *const x = var("some text");
    // The number is turned back into text by the next statement, so x has a string buffer for
    // undef to free; the assertion on SvLEN confirms it.
    Tarn_sv_setiv(x, 7);
    (void)SvPV_nolen(x);
    ASSERT_NE(SvLEN(x), 0u);
    EXPECT_EQ(unop(Tarn_pp_undef, x, 0, 1), &TL_sv_undef);
    EXPECT_FALSE(SvOK(x));
    EXPECT_EQ(SvPVX(x), nullptr) << "the buffer is freed";
    EXPECT_EQ(SvLEN(x), 0u);

    /* a string with a chopped-off start */
    SV *const y = pad[6];
    Tarn_sv_setpvn(y, "abcdef", 6);
    // Moves the start of the string past "abc" and leaves "def" with an offset into its buffer.
    // Undef has to drop that offset along with the value.
    Tarn_sv_chop(y, SvPVX(y) + 3);
    ASSERT_TRUE(SvOOK(y));
    unop(Tarn_pp_undef, y, 0, 1);
    EXPECT_FALSE(SvOK(y));
    EXPECT_FALSE(SvOOK(y));

    AV *const av = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_push(av, Tarn_newSViv(1));
    Tarn_av_push(av, Tarn_newSViv(2));
    nops = 0;
    op(Tarn_pp_const, (SV *)av);
    op(Tarn_pp_undef, nullptr, 0, 1);
    EXPECT_EQ(run1(), &TL_sv_undef);
    EXPECT_EQ(Tarn_av_len(av), -1);

    HV *const hv = (HV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
    (void)hv_store(hv, "k", 1, Tarn_newSViv(1), 0);
    nops = 0;
    op(Tarn_pp_const, (SV *)hv);
    op(Tarn_pp_undef, nullptr, 0, 1);
    run1();
    EXPECT_EQ(HvTOTALKEYS(hv), 0u);

    /* a read-only value croaks */
    EXPECT_EQ(dies_read_only(Tarn_pp_undef, pv("lit"), 1).rfind("Modification of a read-only value attempted", 0), 0u);
}

TEST_F(IncDec, UndefOfAGlobGivesAFreshBody)
{
    tarn_test_main_stash();
    GV *const gv = Tarn_gv_fetchpvn_flags("main::undef_me", 14, GVarg_ADD, SVt_PV);
    Tarn_sv_setiv(GvSV(gv), 42);
    nops = 0;
    op(Tarn_pp_gv, (SV *)gv);
    op(Tarn_pp_undef, nullptr, 0, 1);
    EXPECT_EQ(run1(), &TL_sv_undef);
    // These two are assertions because the checks below dereference both pointers.
    ASSERT_NE(GvGP(gv), nullptr);
    ASSERT_NE(GvSV(gv), nullptr);
    EXPECT_FALSE(SvOK(GvSV(gv)));
    EXPECT_EQ(GvEGV(gv), gv);
    // One reference shows the new body belongs to this glob alone; the scalar in it is undefined
    // instead of 42.
    EXPECT_EQ(GvGP(gv)->gp_refcnt, 1u);
    EXPECT_TRUE(GvFLAGS(gv) & GVf_MULTI);
}

TEST_F(IncDec, ChopRemovesTheLastCharacter)
{
    SV *const x = var("abc");
    EXPECT_EQ(show(unop(Tarn_pp_schop, x)), "pv 'c'");
    EXPECT_EQ(show(x), "pv 'ab'");
    var("");
    EXPECT_EQ(show(unop(Tarn_pp_schop, x)), "pv ''");
    Tarn_sv_setiv(x, 123);
    EXPECT_EQ(show(unop(Tarn_pp_schop, x)), "pv '3'");
    EXPECT_EQ(show(x), "pv '12'") << "a string now, its number gone";

    /* a whole UTF-8 character */
    var("a\xc4\x80");
    SvUTF8_on(x);
    SV *res = unop(Tarn_pp_schop, x);
    EXPECT_EQ(bytes(res), "\xc4\x80");
    EXPECT_TRUE(SvUTF8(res));
    EXPECT_EQ(bytes(x), "a");
    /* malformed UTF-8 at the end: nothing removed, the target untouched */
    Tarn_sv_setpvn(pad[1], "keep", 4);
    // The byte 0xc4 announces a two-byte character, but the string ends after it.
    var("a\xc4");
    SvUTF8_on(x);
    res = unop(Tarn_pp_schop, x);
    EXPECT_EQ(bytes(res), "keep");
    EXPECT_EQ(bytes(x), "a\xc4");
    /* under the bytes pragma one byte goes */
    var("a\xc4\x80");
    SvUTF8_on(x);
    cop.cop_hints |= HINT_BYTES;
    res = unop(Tarn_pp_schop, x);
    // Cleared straight after the run so that the later cases work by characters again.
    cop.cop_hints &= ~(U32)HINT_BYTES;
    EXPECT_EQ(bytes(res), "\x80");
    EXPECT_EQ(bytes(x), "a\xc4");
    // With 0x80 gone, the leftover 0xc4 is no complete character, so the UTF-8 mark has to go as
    // well.
    EXPECT_FALSE(SvUTF8(x));

    /* chop of a list returns the last item's character */
    SV *const a = pad[6], *const b = pad[7];
    Tarn_sv_setpvn(a, "xy", 2);
    Tarn_sv_setpvn(b, "pq", 2);
    EXPECT_EQ(show(listop(Tarn_pp_chop, {a, b})), "pv 'q'");
    EXPECT_EQ(show(a), "pv 'x'");
    EXPECT_EQ(show(b), "pv 'p'");

    /* read-only values croak */
    EXPECT_EQ(dies_read_only(Tarn_pp_schop, pv("lit")).rfind("Modification of a read-only value attempted", 0), 0u);
    EXPECT_EQ(dies_read_only(Tarn_pp_schomp, pv("lit\n")).rfind("Modification of a read-only value attempted", 0), 0u);
}

TEST_F(IncDec, ChopOfArraysAndHashes)
{
    AV *const av = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_push(av, Tarn_newSVpvn("ab", 2));
    Tarn_av_store(av, 2, Tarn_newSVpvn("cd", 2)); /* index 1 does not exist */
    nops = 0;
    // The list form of chop needs a mark even for one array; the scalar form of chomp used on the
    // hash below does not.
    pushmark();
    op(Tarn_pp_const, (SV *)av);
    op(Tarn_pp_chop, nullptr, 0, 0, 1);
    EXPECT_EQ(show(run1()), "pv 'd'");
    EXPECT_EQ(show(*Tarn_av_fetch(av, 0, 0)), "pv 'a'");
    EXPECT_EQ(show(*Tarn_av_fetch(av, 2, 0)), "pv 'c'");
    // The hole must survive: chop skips it rather than creating an element there.
    EXPECT_EQ(Tarn_av_fetch(av, 1, 0), nullptr);

    HV *const hv = (HV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
    (void)hv_store(hv, "k1", 2, Tarn_newSVpvn("one\n", 4), 0);
    (void)hv_store(hv, "k2", 2, Tarn_newSVpvn("two\n\n", 5), 0);
    nops = 0;
    op(Tarn_pp_const, (SV *)hv);
    op(Tarn_pp_schomp, nullptr, 0, 0, 1);
    // One newline comes off each of the two values, 1 + 1 = 2. The sum does not depend on the
    // order in which the hash is walked.
    EXPECT_EQ(show(run1()), "iv 2");
    EXPECT_EQ(show(*hv_fetch(hv, "k1", 2, 0)), "pv 'one'");
    EXPECT_EQ(show(*hv_fetch(hv, "k2", 2, 0)), "pv 'two\n'");
}

TEST_F(IncDec, ChompFollowsTheRecordSeparator)
{
    struct {
        const char *what;
        // A function rather than a value, so each separator is created only when its case runs.
        SV *(*rs)(void);
        const char *value;
        // Both are expected texts: count is the shown result of chomp, left is what remains in the
        // variable. In paragraph mode "a\n\n" gives 2 and "a", while "a\nb" gives 0 because its
        // newline is not at the end.
        const char *count, *left;
    } const cases[] = {
        {"newline", [] { return pv("\n"); }, "a\n", "iv 1", "a"},
        {"only one newline", [] { return pv("\n"); }, "a\n\n", "iv 1", "a\n"},
        {"no newline", [] { return pv("\n"); }, "a", "iv 0", "a"},
        {"empty value", [] { return pv("\n"); }, "", "iv 0", ""},
        {"paragraph mode", [] { return pv(""); }, "a\n\n", "iv 2", "a"},
        {"paragraph mode, all newlines", [] { return pv(""); }, "\n\n\n", "iv 3", ""},
        {"paragraph mode, no newline", [] { return pv(""); }, "a\nb", "iv 0", "a\nb"},
        {"whole-file mode", [] { return Tarn_sv_newmortal(); }, "a\n", "iv 0", "a\n"},
        {"record mode", [] { return Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSViv(4))); }, "a\n", "iv 0", "a\n"},
        {"separator --", [] { return pv("--"); }, "x--", "iv 2", "x"},
        {"separator -- unmatched", [] { return pv("--"); }, "x-", "iv 0", "x-"},
        {"separator longer than the value", [] { return pv("abc"); }, "bc", "iv 0", "bc"},
    };
    for (const auto &c : cases) {
        TL_rs = c.rs();
        SV *const x = var(c.value);
        EXPECT_EQ(show(unop(Tarn_pp_schomp, x)), c.count) << c.what;
        EXPECT_EQ(show(x), std::string("pv '") + c.left + "'") << c.what;
    }
}

TEST_F(IncDec, ChompAcrossEncodings)
{
    /* a UTF-8 separator of one two-byte character counts 1 */
    SV *const rs = pv("\xc3\xa9");
    SvUTF8_on(rs);
    TL_rs = rs;
    SV *const x = var("ab\xc3\xa9");
    SvUTF8_on(x);
    // Two bytes are removed, but the count is in characters.
    EXPECT_EQ(show(unop(Tarn_pp_schomp, x)), "iv 1");
    EXPECT_EQ(bytes(x), "ab");
    /* the same separator ends the byte string "ab\xe9" */
    var("ab\xe9");
    // var() cleared the mark, so x is plain bytes and the separator must be matched in its
    // one-byte form, 0xe9.
    EXPECT_EQ(show(unop(Tarn_pp_schomp, x)), "iv 1");
    EXPECT_EQ(bytes(x), "ab");
    /* a separator with a character above 0xff cannot end a byte string */
    SV *const wide = pv("\xc4\x80");
    SvUTF8_on(wide);
    TL_rs = wide;
    // The trailing bytes equal the separator's, yet unmarked they are two separate characters, so
    // a bare byte comparison would wrongly match.
    var("ab\xc4\x80");
    EXPECT_EQ(show(unop(Tarn_pp_schomp, x)), "iv 0");
    /* a byte separator 0xe9 ends a UTF-8 string in its encoded form */
    TL_rs = pv("\xe9");
    var("ab\xc3\xa9");
    SvUTF8_on(x);
    EXPECT_EQ(show(unop(Tarn_pp_schomp, x)), "iv 1");
    EXPECT_EQ(bytes(x), "ab");
}

TEST_F(IncDec, ChompOfAListAddsUp)
{
    SV *const a = pad[5], *const b = pad[6];
    Tarn_sv_setpvn(a, "x\n", 2);
    Tarn_sv_setpvn(b, "y\n", 2);
    EXPECT_EQ(show(listop(Tarn_pp_chomp, {a, b})), "iv 2");
    EXPECT_EQ(show(a), "pv 'x'");
    EXPECT_EQ(show(b), "pv 'y'");
    // An empty list still yields a number, 0, rather than undef.
    EXPECT_EQ(show(listop(Tarn_pp_chomp, {})), "iv 0");
}

TEST_F(IncDec, UndefOfASubKeepsItsName)
{
    tarn_test_main_stash();
    if (!TL_hintgv)
        TL_hintgv = Tarn_gv_fetchpvn_flags("\010", 1, GVarg_ADDMULTI, SVt_PVHV);
    /* the constant's op needs no check routine and nothing optimised */
    const Tarn_check_t saved_ck = TL_check[OP_CONST];
    const Tarn_peep_t saved_peep = TL_peepp;
    TL_check[OP_CONST] = Tarn_ck_null;
    TL_peepp = [](OP *) {};
    CV *const cv = Tarn_newCONSTSUB(Tarn_gv_stashpvn("UndefPkg", 8, GVarg_ADD), "konst", Tarn_newSViv(3));
    TL_check[OP_CONST] = saved_ck;
    TL_peepp = saved_peep;
    ASSERT_NE(cv, nullptr);
    // Taken before the undef, to compare with the sub's glob afterwards.
    GV *const gv = CvGV(cv);
    const U8 saved = TL_dowarn;
    TL_dowarn |= G_WARN_ON;
    std::string err;
    nops = 0;
    op(Tarn_pp_const, (SV *)cv);
    op(Tarn_pp_undef, nullptr, 0, 1);
    // The run is expected to finish, with err holding a warning and not a death message; that is
    // why warnings were switched on.
    const bool ok = run_caught(&err);
    // Restored before the assertion, which leaves the test early when it fails.
    TL_dowarn = saved;
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(err.rfind("Constant subroutine konst undefined", 0), 0u) << err;
    EXPECT_EQ(CvGV(cv), gv);
    // The sub survives under its name but no longer offers the constant 3.
    EXPECT_EQ(Tarn_cv_const_sv(cv), nullptr);
}
