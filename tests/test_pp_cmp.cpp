// test_pp_cmp.cpp: the comparison operators, their integer-pragma twins and the integer-pragma arithmetic,
// and logical not, run through the op loop.
#include <math.h>

#include "pp_testutil.h"

// 2^63 is one above IV_MAX, so it exists only as an unsigned value. Its bit pattern is the same as
// IV_MIN's, which is why the two are compared below: a test of raw bits would call them equal.
#define TWO_63 ((UV)1 << 63)

struct CmpOps : PPChain {};

/* Operands are made inside the test, as mortals of its scope. */
#define I(x) [] { return iv(x); }
#define U(x) [] { return uv(x); }
#define N(x) [] { return nv(x); }
#define P(x) [] { return pv(x); }

// The operands are makers, not values: a lambda without captures converts to a plain function
// pointer, so the table can be const while each case still gets fresh operands when it runs.
struct CmpCase {
    const char *what;
    Tarn_ppaddr_t fn;
    SV *(*left)(void);
    SV *(*right)(void);
    const char *expect; /* "yes", "no", or what show() prints of the target */
};

// The shared yes, no and undef values are recognised by address before show() is tried. An op that
// wrote a truth value into its target instead of pushing the shared one would therefore print as
// something else and fail.
static std::string result(SV *sv)
{
    if (sv == &TL_sv_yes)
        return "yes";
    if (sv == &TL_sv_no)
        return "no";
    if (sv == &TL_sv_undef)
        return "undef";
    return show(sv);
}

TEST_F(CmpOps, NumericComparisonsOrderTheFull64BitRanges)
{
    // The first rows mix signs on purpose. -1 and UV_MAX have the same 64 bits, and UV_MAX and
    // UV_MAX-1 round to the same double, so neither a signed, an unsigned nor a floating
    // comparison alone gets all these rows right.
    const CmpCase cases[] = {
        {"-1 < UV_MAX", Tarn_pp_lt, I(-1), U(UV_MAX), "yes"},
        {"UV_MAX > -1", Tarn_pp_gt, U(UV_MAX), I(-1), "yes"},
        {"UV_MAX < -1", Tarn_pp_lt, U(UV_MAX), I(-1), "no"},
        {"2^63 != IV_MIN", Tarn_pp_ne, U(TWO_63), I(IV_MIN), "yes"},
        {"-1 != UV_MAX (same bits)", Tarn_pp_ne, I(-1), U(UV_MAX), "yes"},
        {"UV_MAX <=> UV_MAX-1 is exact", Tarn_pp_ncmp, U(UV_MAX), U(UV_MAX - 1), "iv 1"},
        {"IV_MAX+1 <=> IV_MAX", Tarn_pp_ncmp, U(TWO_63), I(IV_MAX), "iv 1"},
        {"-5 <=> 3", Tarn_pp_ncmp, I(-5), I(3), "iv -1"},
        {"7 <=> 7", Tarn_pp_ncmp, I(7), U(7), "iv 0"},
        {"'10' < 9 both integers", Tarn_pp_lt, P("10"), I(9), "no"},
        {"'1.5' < 2 as floats", Tarn_pp_lt, P("1.5"), I(2), "yes"},
        {"2 < '1.5' as floats", Tarn_pp_lt, I(2), P("1.5"), "no"},
        {"3 <= 3", Tarn_pp_le, I(3), I(3), "yes"},
        {"3 >= 4", Tarn_pp_ge, I(3), I(4), "no"},
        {"4 >= 4.0", Tarn_pp_ge, I(4), N(4.0), "yes"},
        {"0.5 <= 0.25", Tarn_pp_le, N(0.5), N(0.25), "no"},
        {"1.5 != 1.5", Tarn_pp_ne, N(1.5), N(1.5), "no"},
        {"2.5 <=> 1", Tarn_pp_ncmp, N(2.5), I(1), "iv 1"},
        {"10 <=> 9", Tarn_pp_ncmp, I(10), I(9), "iv 1"},
        /* NaN satisfies no relation and is unequal to everything */
        {"NaN < 1", Tarn_pp_lt, N(NAN), I(1), "no"},
        {"NaN > 1", Tarn_pp_gt, N(NAN), I(1), "no"},
        {"NaN <= NaN", Tarn_pp_le, N(NAN), N(NAN), "no"},
        {"NaN >= NaN", Tarn_pp_ge, N(NAN), N(NAN), "no"},
        {"NaN != NaN", Tarn_pp_ne, N(NAN), N(NAN), "yes"},
        {"NaN <=> 1", Tarn_pp_ncmp, N(NAN), I(1), "undef"},
        {"1 <=> NaN", Tarn_pp_ncmp, I(1), N(NAN), "undef"},
    };
    // C++ does not fix whether left() or right() runs first. That is harmless here, as each only
    // makes its own operand.
    for (const CmpCase &c : cases)
        EXPECT_EQ(result(binop(c.fn, c.left(), c.right())), c.expect) << c.what;
}

TEST_F(CmpOps, NonNumericStringWarnsAndComparesAsZero)
{
    // The global warning flags are put back before the ASSERT below, because a failing ASSERT
    // returns from the test at once and would leave warnings on for later tests.
    const U8 saved = TL_dowarn;
    TL_dowarn |= G_WARN_ON;
    std::string err;
    nops = 0;
    push(pv("abc"));
    push(iv(1));
    op(Tarn_pp_lt, nullptr, 0, 0, 1);
    const bool ok = run_caught(&err);
    TL_dowarn = saved;
    ASSERT_TRUE(ok) << err;
    // "abc" counts as 0, and 0 < 1 holds, so the op still gives its answer after warning.
    EXPECT_EQ(*TL_stack_sp, &TL_sv_yes);
    EXPECT_NE(err.find("isn't numeric"), std::string::npos) << err;
}

TEST_F(CmpOps, ReferencesCompareByIdentity)
{
    // Both referents hold 1, so only their addresses can tell the references apart. ra1 and ra2
    // are separate reference values to the same referent and must compare equal.
    SV *const a = Tarn_sv_2mortal(Tarn_newSViv(1));
    SV *const b = Tarn_sv_2mortal(Tarn_newSViv(1));
    SV *const ra1 = Tarn_sv_2mortal(Tarn_newRV(a));
    SV *const ra2 = Tarn_sv_2mortal(Tarn_newRV(a));
    SV *const rb = Tarn_sv_2mortal(Tarn_newRV(b));
    EXPECT_EQ(result(binop(Tarn_pp_ne, ra1, ra2)), "no");
    EXPECT_EQ(result(binop(Tarn_pp_ncmp, ra1, ra2)), "iv 0");
    EXPECT_EQ(result(binop(Tarn_pp_ne, ra1, rb)), "yes");
    // Which of the two allocations has the lower address is not predictable, so the references are
    // sorted by referent first. Then lt, gt and <=> have one expected answer each.
    SV *const lo = (uintptr_t)a < (uintptr_t)b ? ra1 : rb;
    SV *const hi = lo == ra1 ? rb : ra1;
    EXPECT_EQ(result(binop(Tarn_pp_lt, lo, hi)), "yes");
    EXPECT_EQ(result(binop(Tarn_pp_gt, lo, hi)), "no");
    EXPECT_EQ(result(binop(Tarn_pp_ncmp, lo, hi)), "iv -1");
    EXPECT_EQ(result(binop(Tarn_pp_ncmp, hi, lo)), "iv 1");
}

/* A string-comparison op of the given type, run on two operands. */
static SV *strop(CmpOps *t, Tarn_ppaddr_t fn, I32 type, SV *left, SV *right)
{
    // Resetting nops starts a new chain, so one test can call this many times. op_type has to be
    // set before the run because Tarn_pp_sle serves lt, gt, le and ge: for "a" and "a" it must say
    // no as OP_SLT but yes as OP_SLE.
    t->nops = 0;
    t->push(left);
    t->push(right);
    OP *const o = t->op(fn, nullptr, 0, 0, 1);
    o->op_type = (decltype(o->op_type))type;
    return t->run1();
}

TEST_F(CmpOps, StringComparisons)
{
    // Order goes by byte value, then by length: "Z" (0x5a) sorts before "a" (0x61), "ab" before
    // "abc", and "10" before "9" because '1' is below '9'.
    struct {
        const char *what;
        Tarn_ppaddr_t fn;
        I32 type;
        const char *left, *right;
        const char *expect;
    } const cases[] = {
        {"abc lt abd", Tarn_pp_sle, OP_SLT, "abc", "abd", "yes"},
        {"ab lt abc", Tarn_pp_sle, OP_SLT, "ab", "abc", "yes"},
        {"Z lt a", Tarn_pp_sle, OP_SLT, "Z", "a", "yes"},
        {"a lt a", Tarn_pp_sle, OP_SLT, "a", "a", "no"},
        {"b gt a", Tarn_pp_sle, OP_SGT, "b", "a", "yes"},
        {"a gt a", Tarn_pp_sle, OP_SGT, "a", "a", "no"},
        {"a le a", Tarn_pp_sle, OP_SLE, "a", "a", "yes"},
        {"b le a", Tarn_pp_sle, OP_SLE, "b", "a", "no"},
        {"a ge a", Tarn_pp_sle, OP_SGE, "a", "a", "yes"},
        {"a ge b", Tarn_pp_sle, OP_SGE, "a", "b", "no"},
        {"'' lt 'a'", Tarn_pp_sle, OP_SLT, "", "a", "yes"},
        {"x eq x", Tarn_pp_seq, OP_SEQ, "x", "x", "yes"},
        {"x eq xx", Tarn_pp_seq, OP_SEQ, "x", "xx", "no"},
        {"x ne y", Tarn_pp_sne, OP_SNE, "x", "y", "yes"},
        {"x ne x", Tarn_pp_sne, OP_SNE, "x", "x", "no"},
        {"x cmp x", Tarn_pp_scmp, OP_SCMP, "x", "x", "iv 0"},
        {"x cmp y", Tarn_pp_scmp, OP_SCMP, "x", "y", "iv -1"},
        {"y cmp x", Tarn_pp_scmp, OP_SCMP, "y", "x", "iv 1"},
        {"10 cmp 9", Tarn_pp_scmp, OP_SCMP, "10", "9", "iv -1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(result(strop(this, c.fn, c.type, pv(c.left), pv(c.right))), c.expect) << c.what;
}

TEST_F(CmpOps, Utf8AndByteStringsCompareByCharacter)
{
    // U+00E9 is the two bytes c3 a9 in UTF-8 and the single byte e9 otherwise. The strings are
    // equal as characters but differ in both length and content as bytes.
    SV *const e_utf8 = pv("\xc3\xa9");
    SvUTF8_on(e_utf8);
    EXPECT_EQ(result(strop(this, Tarn_pp_seq, OP_SEQ, e_utf8, pv("\xe9"))), "yes");
    EXPECT_EQ(result(strop(this, Tarn_pp_scmp, OP_SCMP, e_utf8, pv("\xe9"))), "iv 0");
    /* under the bytes pragma the encoded bytes are compared */
    cop.cop_hints |= HINT_BYTES;
    EXPECT_EQ(result(strop(this, Tarn_pp_seq, OP_SEQ, e_utf8, pv("\xe9"))), "no");
    cop.cop_hints &= ~(U32)HINT_BYTES;
}

TEST_F(CmpOps, ComparisonResultTakesTheOperandsPlace)
{
    // The 1 at the bottom belongs to nobody in this op. Only 2 and 3 may be consumed, so two
    // values remain: the untouched 1 and the answer to 2 < 3.
    nops = 0;
    push(iv(1));
    push(iv(2));
    push(iv(3));
    op(Tarn_pp_lt, nullptr, 0, 0, 1);
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(TL_stack_sp[0], &TL_sv_yes);
    EXPECT_EQ(show(TL_stack_sp[-1]), "iv 1");
    /* <=> writes a lexical target directly */
    EXPECT_EQ(binop_my(Tarn_pp_ncmp, iv(1), iv(2), 5), pad[5]);
    EXPECT_EQ(show(pad[5]), "iv -1");
}

TEST_F(CmpOps, LogicalNot)
{
    // Only "" and "0" are false among strings, so '0.0' and '00' are true although their numeric
    // value is 0. NaN is true because it is not equal to zero.
    struct {
        const char *what;
        SV *(*operand)(void);
        bool yes;
    } const cases[] = {
        {"!1", I(1), false},        {"!0", I(0), true},       {"!'0.0'", P("0.0"), false},
        {"!'00'", P("00"), false},  {"!''", P(""), true},     {"!'0'", P("0"), true},
        {"!0.0", N(0.0), true},     {"!NaN", N(NAN), false},  {"!0.5", N(0.5), false},
        {"!undef", [] { return Tarn_sv_newmortal(); }, true},
    };
    for (const auto &c : cases) {
        nops = 0;
        push(c.operand());
        op(Tarn_pp_not);
        EXPECT_EQ(run1(), c.yes ? &TL_sv_yes : &TL_sv_no) << c.what;
    }
    EXPECT_EQ(SvCUR(&TL_sv_no), 0u) << "false is the empty string";
}

/* ---- The integer-pragma twins. ---- */

TEST_F(CmpOps, IntegerTwinsWrapInSigned64BitArithmetic)
{
    // Results keep the low 64 bits, read as signed. 2^32 * 2^32 is 2^64, whose low bits are all 0.
    // IV_MIN / -1 would be 2^63, which does not fit and comes back as IV_MIN; a bare C++ division
    // there is undefined, so -1 as divisor has its own rows. Division truncates towards zero, so
    // -7 / 2 is -3, and -7 % 3 is -1 as -7 = -2 * 3 - 1.
    const CmpCase cases[] = {
        {"7 / 2", Tarn_pp_i_divide, I(7), I(2), "iv 3"},
        {"-7 / 2 truncates", Tarn_pp_i_divide, I(-7), I(2), "iv -3"},
        {"IV_MIN / -1", Tarn_pp_i_divide, I(IV_MIN), I(-1), "iv -9223372036854775808"},
        {"5 / -1", Tarn_pp_i_divide, I(5), I(-1), "iv -5"},
        {"-7 % 3 follows the left", Tarn_pp_i_modulo, I(-7), I(3), "iv -1"},
        {"7 % -3", Tarn_pp_i_modulo, I(7), I(-3), "iv 1"},
        {"10 % -1", Tarn_pp_i_modulo, I(10), I(-1), "iv 0"},
        {"IV_MIN % -1", Tarn_pp_i_modulo, I(IV_MIN), I(-1), "iv 0"},
        {"1.9 + 1.9 truncates first", Tarn_pp_i_add, N(1.9), N(1.9), "iv 2"},
        {"IV_MAX + 1 wraps", Tarn_pp_i_add, I(IV_MAX), I(1), "iv -9223372036854775808"},
        {"IV_MIN - 1 wraps", Tarn_pp_i_subtract, I(IV_MIN), I(1), "iv 9223372036854775807"},
        {"3 - 5", Tarn_pp_i_subtract, I(3), I(5), "iv -2"},
        {"2^32 * 2^32 is 0", Tarn_pp_i_multiply, I(4294967296), I(4294967296), "iv 0"},
        {"-3 * 4", Tarn_pp_i_multiply, I(-3), I(4), "iv -12"},
        {"'12abc' * 2", Tarn_pp_i_multiply, P("12"), I(2), "iv 24"},
        {"UV_MAX < 0 (it is -1)", Tarn_pp_i_lt, U(UV_MAX), I(0), "yes"},
        {"3 > 2", Tarn_pp_i_gt, I(3), I(2), "yes"},
        {"2 <= 2.9", Tarn_pp_i_le, I(2), N(2.9), "yes"},
        {"2 >= 3", Tarn_pp_i_ge, I(2), I(3), "no"},
        {"1.5 == 1", Tarn_pp_i_eq, N(1.5), I(1), "yes"},
        {"UV_MAX == -1", Tarn_pp_i_eq, U(UV_MAX), I(-1), "yes"},
        {"1 != 2", Tarn_pp_i_ne, I(1), I(2), "yes"},
        {"4 <=> 3", Tarn_pp_i_ncmp, I(4), I(3), "iv 1"},
        {"-4 <=> 3", Tarn_pp_i_ncmp, I(-4), I(3), "iv -1"},
        {"3 <=> 3.5", Tarn_pp_i_ncmp, I(3), N(3.5), "iv 0"},
    };
    for (const CmpCase &c : cases)
        EXPECT_EQ(result(binop(c.fn, c.left(), c.right())), c.expect) << c.what;
}

TEST_F(CmpOps, IntegerNegate)
{
    EXPECT_EQ(show(unop(Tarn_pp_i_negate, iv(5))), "iv -5");
    // 2^63 has no signed 64-bit form, so negating IV_MIN wraps back to IV_MIN.
    EXPECT_EQ(show(unop(Tarn_pp_i_negate, iv(IV_MIN))), "iv -9223372036854775808");
    EXPECT_EQ(show(unop(Tarn_pp_i_negate, nv(2.7))), "iv -2");
    EXPECT_EQ(show(unop(Tarn_pp_i_negate, pv("foo"))), "iv 0") << "strings are not special";
}

TEST_F(CmpOps, IntegerZeroDivisorsDieBeforeWriting)
{
    // 0.5 is a zero divisor here because operands are truncated to integers before the check.
    struct {
        Tarn_ppaddr_t fn;
        SV *right;
        const char *msg;
    } const cases[] = {
        {Tarn_pp_i_divide, iv(0), "Illegal division by zero"},
        {Tarn_pp_i_divide, nv(0.5), "Illegal division by zero"},
        {Tarn_pp_i_modulo, iv(0), "Illegal modulus zero"},
        {Tarn_pp_i_modulo, pv("0"), "Illegal modulus zero"},
    };
    for (const auto &c : cases) {
        nops = 0;
        push(iv(5));
        push(c.right);
        op(c.fn, nullptr, 0, 0, 1);
        const std::string out = run_dies();
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the expected text, whatever follows it.
        EXPECT_EQ(out.rfind(c.msg, 0), 0u) << out;
        // Slot 1 is the op's target; still undefined, it shows that the op died before storing a
        // result.
        EXPECT_FALSE(SvOK(pad[1]));
    }
}

TEST_F(CmpOps, IntegerAssignmentFormsUseTheLeftRule)
{
    /* an undefined variable += 3 counts as 0 without a conversion */
    SV *const v = pad[5];
    // With OPf_STACKED the result is the left variable itself, not a target, so identity is
    // checked as well as the value.
    EXPECT_EQ(binop(Tarn_pp_i_add, v, iv(3), OPf_STACKED), v);
    EXPECT_EQ(show(v), "iv 3");
    SV *const w = pad[6];
    EXPECT_EQ(binop(Tarn_pp_i_subtract, w, nv(3.5), OPf_STACKED), w);
    // The undefined left side counts as 0 and 3.5 is truncated to 3, giving -3 and not -3.5.
    EXPECT_EQ(show(w), "iv -3");
    Tarn_sv_setiv(w, 6);
    EXPECT_EQ(binop(Tarn_pp_i_multiply, w, iv(7), OPf_STACKED), w);
    EXPECT_EQ(show(w), "iv 42");
    EXPECT_FALSE(SvOK(pad[1]));
}
