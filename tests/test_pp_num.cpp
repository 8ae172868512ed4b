// test_pp_num.cpp: the arithmetic operator ops run through the op loop: exact integer paths, the points where
// they give way to floats, zero divisors, the modulus sign rules, shifts and unary minus.
#include <math.h>

#include "pp_testutil.h"

// Feeds operand pairs and single operands through the arithmetic, shift and negate ops and
// compares each result with the text show() gives for it. That text names the form as well as the
// value, so 6 / 3 must come out as "nv 2" and not "iv 2". Simple cases go through binop and unop.
// The tests that look at the stack or expect a die reset nops, push the operands and append the op
// with pad slot 1 as its target before running the chain.
#define TWO_53 ((UV)1 << 53)
// One more than the largest IV, so it needs an unsigned operand; its negation is exactly IV_MIN
// and fits an IV again.
#define TWO_63 ((UV)1 << 63)

// Adds nothing to the fixture it inherits; it gives these tests a suite name of their own.
struct NumOps : PPChain {};

// One row of the table. The operands are functions and not values, so a row's SVs are made when
// the loop reaches it, and a captureless lambda converts to this pointer type.
struct BinCase {
    const char *what;
    Tarn_ppaddr_t fn;
    SV *(*left)(void);
    SV *(*right)(void);
    const char *expect;
};

/* Operands are made inside the test, as mortals of its scope. */
#define I(x) [] { return iv(x); }
// The lambda captures nothing, so x has to be a literal, macro or other constant. Values above
// IV_MAX, such as UV_MAX, have to come through here and not through I().
#define U(x) [] { return uv(x); }
#define N(x) [] { return nv(x); }
#define P(x) [] { return pv(x); }

// Floats show 15 significant digits, so 2^64 reads 1.84467440737096e+19. Such a row fixes the form
// and the leading digits, not the last bits.
TEST_F(NumOps, BinaryOperatorsKeepIntegersExactAndOverflowToFloats)
{
    // The integer power rows agree with a width estimate of base bits times exponent. 15 takes 4
    // bits, 4 * 16 = 64, and the result is exact; 7 takes 3 bits, 3 * 22 = 66, and the result is a
    // float although 7 ** 22 would fit. Division stays integral only for an exact quotient of a
    // dividend above 2^53, beyond which a double misses some integers. A modulus takes the sign of
    // the right operand: 7 % 3 is 1, so -7 % 3 is 3 - 1 = 2. Shift counts wrap at 64, so -1 means
    // 63.
    const BinCase cases[] = {
        /* ** */
        {"2 ** 10 is a float", Tarn_pp_pow, I(2), I(10), "nv 1024"},
        {"(-2) ** 3", Tarn_pp_pow, I(-2), I(3), "nv -8"},
        {"3 ** 32 exact", Tarn_pp_pow, I(3), I(32), "iv 1853020188851841"},
        {"3 ** 40 through pow", Tarn_pp_pow, I(3), I(40), "nv 1.21576654590569e+19"},
        {"(-3) ** 3", Tarn_pp_pow, I(-3), I(3), "iv -27"},
        {"2 ** -1", Tarn_pp_pow, I(2), I(-1), "nv 0.5"},
        {"0 ** 0", Tarn_pp_pow, I(0), I(0), "nv 1"},
        {"3 ** 2 exact", Tarn_pp_pow, I(3), I(2), "iv 9"},
        {"15 ** 16 fills 64 bits", Tarn_pp_pow, I(15), I(16), "iv 6568408355712890625"},
        {"255 ** 8 unsigned", Tarn_pp_pow, I(255), I(8), "uv 17878103347812890625"},
        {"(-7) ** 21 odd power", Tarn_pp_pow, I(-7), I(21), "iv -558545864083284007"},
        {"(-5) ** 20 even power", Tarn_pp_pow, I(-5), I(20), "iv 95367431640625"},
        {"(-7) ** 22 needs 66 bits", Tarn_pp_pow, I(-7), I(22), "nv 3.90982104858299e+18"},
        {"'3' ** '4'", Tarn_pp_pow, P("3"), P("4"), "iv 81"},
        {"1.5 ** 2", Tarn_pp_pow, N(1.5), I(2), "nv 2.25"},
        /* * */
        {"2^32 * 2^32 is a float", Tarn_pp_multiply, I(4294967296), I(4294967296), "nv 1.84467440737096e+19"},
        {"(2^32-1) * (2^32+1)", Tarn_pp_multiply, I(4294967295), I(4294967297), "uv 18446744073709551615"},
        {"-(2^62) * 2", Tarn_pp_multiply, I(-4611686018427387904), I(2), "iv -9223372036854775808"},
        {"-(2^62) * 3 overflows", Tarn_pp_multiply, I(-4611686018427387904), I(3), "nv -1.38350580552822e+19"},
        {"-3 * -4", Tarn_pp_multiply, I(-3), I(-4), "iv 12"},
        {"2^33 * 2^31 carries into the float", Tarn_pp_multiply, I(8589934592), I(2147483648), "nv 1.84467440737096e+19"},
        {"2^40 * 3", Tarn_pp_multiply, I(1099511627776), I(3), "iv 3298534883328"},
        {"2^40 * -2^23", Tarn_pp_multiply, I(1099511627776), I(-8388608), "iv -9223372036854775808"},
        {"2.5 * 2", Tarn_pp_multiply, N(2.5), I(2), "nv 5"},
        /* / */
        {"6 / 3 is a float", Tarn_pp_divide, I(6), I(3), "nv 2"},
        {"7 / 2", Tarn_pp_divide, I(7), I(2), "nv 3.5"},
        {"(2^53 + 1) / 3 exact", Tarn_pp_divide, U(TWO_53 + 1), I(3), "iv 3002399751580331"},
        {"2^53 / 2 not above 2^53", Tarn_pp_divide, U(TWO_53), I(2), "nv 4.5035996273705e+15"},
        {"-(2^60) / 4 exact", Tarn_pp_divide, I(-1152921504606846976), I(4), "iv -288230376151711744"},
        {"UV_MAX / 5 exact", Tarn_pp_divide, U(UV_MAX), I(5), "iv 3689348814741910323"},
        {"(2^53 + 1) / 2 inexact", Tarn_pp_divide, U(TWO_53 + 1), I(2), "nv 4.5035996273705e+15"},
        /* % */
        {"-7 % 3", Tarn_pp_modulo, I(-7), I(3), "iv 2"},
        {"7 % -3", Tarn_pp_modulo, I(7), I(-3), "iv -2"},
        {"-7 % -3", Tarn_pp_modulo, I(-7), I(-3), "iv -1"},
        {"7 % 3", Tarn_pp_modulo, I(7), I(3), "iv 1"},
        {"-6 % 3", Tarn_pp_modulo, I(-6), I(3), "iv 0"},
        {"7.9 % 3 truncates", Tarn_pp_modulo, N(7.9), I(3), "iv 1"},
        {"UV_MAX % 10", Tarn_pp_modulo, U(UV_MAX), I(10), "iv 5"},
        {"2047 % -(2^63 + 2048)", Tarn_pp_modulo, I(2047), N(-9223372036854777856.0), "nv -9.22337203685478e+18"},
        {"2^64 % 10 with fmod", Tarn_pp_modulo, N(18446744073709551616.0), I(10), "nv 6"},
        {"-2^64 % 10 with fmod", Tarn_pp_modulo, N(-18446744073709551616.0), I(10), "nv 4"},
        {"5 % 2^64 right beyond range", Tarn_pp_modulo, I(5), N(18446744073709551616.0), "nv 5"},
        /* - */
        {"IV_MIN - 1 is a float", Tarn_pp_subtract, I(IV_MIN), I(1), "nv -9.22337203685478e+18"},
        {"0 - IV_MIN", Tarn_pp_subtract, I(0), I(IV_MIN), "uv 9223372036854775808"},
        {"3 - 5", Tarn_pp_subtract, I(3), I(5), "iv -2"},
        {"UV_MAX - -1 wraps to a float", Tarn_pp_subtract, U(UV_MAX), I(-1), "nv 1.84467440737096e+19"},
        {"UV_MAX - UV_MAX", Tarn_pp_subtract, U(UV_MAX), U(UV_MAX), "iv 0"},
        {"-5 - -7", Tarn_pp_subtract, I(-5), I(-7), "iv 2"},
        {"1.5 - 1", Tarn_pp_subtract, N(1.5), I(1), "nv 0.5"},
        {"'10' - '4'", Tarn_pp_subtract, P("10"), P("4"), "iv 6"},
        /* << >> */
        {"1 << 64 shifts by 0", Tarn_pp_left_shift, I(1), I(64), "iv 1"},
        {"1 << -1 shifts by 63", Tarn_pp_left_shift, I(1), I(-1), "uv 9223372036854775808"},
        {"-8 >> 1 unsigned", Tarn_pp_right_shift, I(-8), I(1), "iv 9223372036854775804"},
        {"5 << 2", Tarn_pp_left_shift, I(5), I(2), "iv 20"},
        {"'16' >> '2'", Tarn_pp_right_shift, P("16"), P("2"), "iv 4"},
    };
    // A mismatch does not end the loop, so one run reports each failing row by its label.
    for (const BinCase &c : cases)
        EXPECT_EQ(show(binop(c.fn, c.left(), c.right())), c.expect) << c.what;
}

// The hint is the last argument of binop. The same -8 >> 1 gives 9223372036854775804 in the table
// above, where the bits are taken as unsigned.
TEST_F(NumOps, ShiftsUnderTheIntegerPragmaAreSigned)
{
    EXPECT_EQ(show(binop(Tarn_pp_right_shift, iv(-8), iv(1), 0, HINT_INTEGER)), "iv -4");
    EXPECT_EQ(show(binop(Tarn_pp_left_shift, iv(-1), iv(63), 0, HINT_INTEGER)), "iv -9223372036854775808");
    // 3 << 62 sets bits 62 and 63; read as signed that is -2^63 + 2^62 = -4611686018427387904.
    EXPECT_EQ(show(binop(Tarn_pp_left_shift, iv(3), iv(62), 0, HINT_INTEGER)), "iv -4611686018427387904");
}

TEST_F(NumOps, ZeroDivisorsDie)
{
    // The modulus row with 0.5 dies because the operand is truncated to 0 first; as a divisor 0.5
    // would be legal.
    struct {
        Tarn_ppaddr_t fn;
        SV *right;
        const char *msg;
    } const cases[] = {
        {Tarn_pp_divide, iv(0), "Illegal division by zero"},
        {Tarn_pp_divide, nv(0.0), "Illegal division by zero"},
        {Tarn_pp_divide, pv("0"), "Illegal division by zero"},
        {Tarn_pp_divide, nv(-0.0), "Illegal division by zero"},
        {Tarn_pp_modulo, iv(0), "Illegal modulus zero"},
        {Tarn_pp_modulo, nv(0.5), "Illegal modulus zero"},
        {Tarn_pp_modulo, pv("0"), "Illegal modulus zero"},
    };
    for (const auto &c : cases) {
        SV *const left = iv(1);
        // Rewinds the chain, so that the next push starts a new one instead of extending the last
        // row's.
        nops = 0;
        push(left);
        push(c.right);
        op(c.fn, nullptr, 0, 0, 1);
        const std::string out = run_dies();
        // rfind from position 0 is a prefix test; whatever follows the message text is ignored.
        EXPECT_EQ(out.rfind(c.msg, 0), 0u) << out;
        EXPECT_FALSE(SvOK(pad[1])) << "the target is not written before the test";
    }
    /* a big dividend on the double path: 0.0 still dies, a NaN divisor does not */
    SV *const left = nv(1e30);
    nops = 0;
    push(left);
    push(nv(0.0));
    op(Tarn_pp_modulo, nullptr, 0, 0, 1);
    EXPECT_EQ(run_dies().rfind("Illegal modulus zero", 0), 0u);
    // NaN compares unequal to zero, so the zero check lets it through and the quotient is NaN.
    EXPECT_TRUE(isnan(SvNVX(binop(Tarn_pp_divide, iv(1), nv(NAN)))));
}

TEST_F(NumOps, NanPropagatesThroughTheFloatPaths)
{
    const Tarn_ppaddr_t fns[] = {Tarn_pp_multiply, Tarn_pp_subtract, Tarn_pp_pow, Tarn_pp_divide};
    for (Tarn_ppaddr_t fn : fns) {
        SV *const res = binop(fn, nv(NAN), iv(3));
        // The float slot means something only while the NOK flag is set, so a result of another
        // form has to stop the test before the slot is read.
        ASSERT_TRUE(SvNOK(res));
        // NaN is not equal even to itself, so isnan is needed here in place of an equality check.
        EXPECT_TRUE(isnan(SvNVX(res)));
    }
}

TEST_F(NumOps, AssignmentFormWritesTheLeftOperand)
{
    SV *const x = pad[5];
    Tarn_sv_setiv(x, 7);
    // OPf_STACKED selects the assignment form: the result has to be x itself, not a copy in the
    // target.
    SV *const res = binop(Tarn_pp_multiply, x, iv(6), OPf_STACKED);
    EXPECT_EQ(res, x);
    EXPECT_EQ(show(x), "iv 42");
    EXPECT_FALSE(SvOK(pad[1])) << "the pad target stays untouched";

    /* an undefined variable with -= counts as 0 and is never converted (so never warned about) */
    SV *const u = pad[6];
    EXPECT_EQ(binop(Tarn_pp_subtract, u, iv(5), OPf_STACKED), u);
    EXPECT_EQ(show(u), "iv -5");
    SV *const f = pad[7];
    EXPECT_EQ(binop(Tarn_pp_subtract, f, nv(0.25), OPf_STACKED), f);
    EXPECT_EQ(show(f), "nv -0.25");

    /* without the assignment form the undefined left operand is read (as 0) into the target */
    SV *const w = Tarn_sv_newmortal();
    // The form differs from -= above: there undef minus 5 was "iv -5", here the same operands give
    // a float.
    EXPECT_EQ(show(binop(Tarn_pp_subtract, w, iv(5))), "nv -5");
    EXPECT_EQ(binop(Tarn_pp_subtract, w, iv(5)), pad[1]);
}

TEST_F(NumOps, ResultGoesToALexicalTarget)
{
    // The last argument is the pad index of the variable, so the value must land in pad[5] with no
    // separate assignment.
    EXPECT_EQ(binop_my(Tarn_pp_pow, iv(2), iv(5), 5), pad[5]);
    EXPECT_EQ(show(pad[5]), "nv 32");
}

TEST_F(NumOps, NegateFollowsTheOperandsForm)
{
    // A string that looks like a number is negated as one, while other strings have their sign
    // changed as text. '+3' also stays a string. At the integer limits the form changes with the
    // value: -IV_MIN is 2^63, which only a UV can hold, and -UV_MAX is left to a float.
    struct {
        const char *what;
        SV *(*operand)(void);
        const char *expect;
    } const cases[] = {
        {"'foo'", P("foo"), "pv '-foo'"},
        {"'-foo'", P("-foo"), "pv '+foo'"},
        {"'+3'", P("+3"), "pv '-3'"},
        {"'12'", P("12"), "iv -12"},
        {"'_x'", P("_x"), "pv '-_x'"},
        {"'1.5'", P("1.5"), "nv -1.5"},
        {"''", P(""), "nv -0"},
        {"IV_MIN", I(IV_MIN), "uv 9223372036854775808"},
        {"2^63 unsigned", U(TWO_63), "iv -9223372036854775808"},
        {"UV_MAX", U(UV_MAX), "nv -1.84467440737096e+19"},
        {"5", I(5), "iv -5"},
        {"0.5", N(0.5), "nv -0.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(unop(Tarn_pp_negate, c.operand())), c.expect) << c.what;
    // -0.0 equals 0.0 in a comparison, so only the sign bit proves that the zero was negated.
    EXPECT_TRUE(signbit(SvNVX(unop(Tarn_pp_negate, pv("")))));
}

TEST_F(NumOps, NegateOfAUtf8String)
{
    SV *const s = pv("\xc3\xa9t\xc3\xa9");
    // Marks the five bytes as three characters. The result has to carry the flag too, or its bytes
    // would be read as Latin-1.
    SvUTF8_on(s);
    SV *const res = unop(Tarn_pp_negate, s);
    EXPECT_EQ(show(res), "pv '-\xc3\xa9t\xc3\xa9'");
    EXPECT_TRUE(SvUTF8(res));
}

TEST_F(NumOps, OperandsStayOnlyTheOneResult)
{
    /* three values below the operands survive; the result replaces exactly the two operands */
    nops = 0;
    push(iv(1));
    push(iv(2));
    push(iv(10));
    push(iv(4));
    op(Tarn_pp_subtract, nullptr, 0, 0, 1);
    // Four values go in, the op takes 10 and 4 and leaves 6, so 1, 2 and 6 remain.
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(show(TL_stack_sp[0]), "iv 6");
    EXPECT_EQ(show(TL_stack_sp[-1]), "iv 2");
}
