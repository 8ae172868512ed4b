// test_pp_math.cpp: the numeric built-ins run through the op loop: the library functions and their domain
// errors, rand and srand, int and abs on exact integers and floats, oct and hex.
#include <math.h>

#include "pp_testutil.h"

// Builds a chain with a single function op and returns its result. The type matters because one
// function serves several built-ins: Tarn_pp_sin also does cos, exp, log and sqrt, and Tarn_pp_oct
// also does hex.
struct MathOps : PPChain {
    /* A function op of the given type on one operand. */
    SV *fn(Tarn_ppaddr_t f, I32 type, SV *arg, U8 priv = 0)
    {
        // Restarts the chain, so one test can run many ops in turn. A null arg pushes nothing; for
        // rand and srand the callers pass 1 in priv when there is an argument and leave it 0 when
        // there is none.
        nops = 0;
        if (arg)
            push(arg);
        OP *const o = op(f, nullptr, 0, priv, 1);
        o->op_type = (decltype(o->op_type))type;
        return run1();
    }
};

// Each macro makes a function that creates the operand, so a table can hold it and the value comes
// into being just before its op runs. The lambdas capture nothing, as conversion to a plain
// function pointer requires, so x cannot be a local variable of the test.
#define I(x) [] { return iv(x); }
#define U(x) [] { return uv(x); }
#define N(x) [] { return nv(x); }
#define P(x) [] { return pv(x); }

TEST_F(MathOps, LibraryFunctions)
{
    const NV pi = 3.14159265358979323846;
    EXPECT_DOUBLE_EQ(SvNVX(binop(Tarn_pp_atan2, iv(1), iv(1))), pi / 4);
    // The first operand is y and the second x: y = 0 with x = -1 points along the negative axis,
    // which is pi. Swapped operands would give -pi/2.
    EXPECT_DOUBLE_EQ(SvNVX(binop(Tarn_pp_atan2, iv(0), iv(-1))), pi);
    EXPECT_EQ(show(binop(Tarn_pp_atan2, iv(0), iv(0))), "nv 0");
    EXPECT_DOUBLE_EQ(SvNVX(fn(Tarn_pp_sin, OP_SIN, nv(pi / 2))), 1.0);
    EXPECT_DOUBLE_EQ(SvNVX(fn(Tarn_pp_sin, OP_COS, iv(0))), 1.0);
    EXPECT_DOUBLE_EQ(SvNVX(fn(Tarn_pp_sin, OP_EXP, iv(1))), exp(1.0));
    EXPECT_DOUBLE_EQ(SvNVX(fn(Tarn_pp_sin, OP_LOG, pv("1"))), 0.0);
    // The root is a float even when it is exact, as the "nv" prefix shows.
    EXPECT_EQ(show(fn(Tarn_pp_sin, OP_SQRT, iv(16))), "nv 4");
    EXPECT_EQ(show(fn(Tarn_pp_sin, OP_SQRT, iv(0))), "nv 0");
    // NaN passes through where a negative number would die. It never equals itself, hence isnan.
    EXPECT_TRUE(isnan(SvNVX(fn(Tarn_pp_sin, OP_LOG, nv(NAN)))));
    EXPECT_TRUE(isnan(SvNVX(fn(Tarn_pp_sin, OP_SQRT, nv(NAN)))));
}

TEST_F(MathOps, LogAndSqrtRefuseTheirDomainErrors)
{
    // Zero is the edge between the two: log refuses it, while sqrt accepts it in the test above.
    struct {
        I32 type;
        SV *arg;
        const char *msg;
    } const cases[] = {
        {OP_LOG, iv(0), "Can't take log of 0"},
        {OP_LOG, iv(-1), "Can't take log of -1"},
        {OP_SQRT, iv(-1), "Can't take sqrt of -1"},
        {OP_SQRT, nv(-0.5), "Can't take sqrt of -0.5"},
    };
    for (const auto &c : cases) {
        // The chain is built by hand because fn() ends in run1(), which wants a result, while
        // these ops die.
        nops = 0;
        push(c.arg);
        OP *const o = op(Tarn_pp_sin, nullptr, 0, 0, 1);
        o->op_type = (decltype(o->op_type))c.type;
        const std::string out = run_dies();
        // Finding the text at position 0 checks the start of the message only, so whatever follows
        // it does not matter.
        EXPECT_EQ(out.rfind(c.msg, 0), 0u) << out;
    }
}

TEST_F(MathOps, RandAndSrand)
{
    /* srand returns true, never the seed; the same seed repeats the sequence */
    EXPECT_EQ(fn(Tarn_pp_srand, OP_SRAND, iv(42), 1), &TL_sv_yes);
    // These two values are the reference for seed 42; the reseeded runs below must reproduce them
    // in this order.
    const NV first = SvNVX(fn(Tarn_pp_rand, OP_RAND, nullptr));
    const NV second = SvNVX(fn(Tarn_pp_rand, OP_RAND, nullptr));
    EXPECT_TRUE(TL_srand_called);
    fn(Tarn_pp_srand, OP_SRAND, pv("42"), 1);
    EXPECT_EQ(SvNVX(fn(Tarn_pp_rand, OP_RAND, nullptr)), first);
    EXPECT_EQ(SvNVX(fn(Tarn_pp_rand, OP_RAND, nullptr)), second);
    /* only the low 32 bits of the seed count */
    fn(Tarn_pp_srand, OP_SRAND, uv(((UV)1 << 32) + 42), 1);
    // 2**32 + 42 has 42 in its low half, so the sequence starts over with the same value.
    EXPECT_EQ(SvNVX(fn(Tarn_pp_rand, OP_RAND, nullptr)), first);
    for (int i = 0; i < 200; i++) {
        const NV unit = SvNVX(fn(Tarn_pp_rand, OP_RAND, nullptr));
        EXPECT_TRUE(unit >= 0.0 && unit < 1.0) << unit;
        const NV zero = SvNVX(fn(Tarn_pp_rand, OP_RAND, iv(0), 1));
        EXPECT_TRUE(zero >= 0.0 && zero < 1.0) << "rand(0) is rand(1): " << zero;
        const NV neg = SvNVX(fn(Tarn_pp_rand, OP_RAND, iv(-2), 1));
        // A unit value from 0 up to but not including 1, times -2, lies above -2 and reaches 0 at
        // most, so the open and closed ends swap sides.
        EXPECT_TRUE(neg > -2.0 && neg <= 0.0) << neg;
    }
    /* with no argument srand seeds itself and still returns true */
    EXPECT_EQ(fn(Tarn_pp_srand, OP_SRAND, nullptr), &TL_sv_yes);
}

TEST_F(MathOps, IntAndAbsKeepIntegersExact)
{
    // The expected text names the representation as well as the value. 1.8e19 is above IV_MAX but
    // below 2**64, so it becomes unsigned, while 1e20 fits neither integer type and stays a float.
    // The absolute value of IV_MIN is 2**63, one more than IV_MAX, so it too must be unsigned.
    struct {
        const char *what;
        Tarn_ppaddr_t f;
        SV *(*arg)(void);
        const char *expect;
    } const cases[] = {
        {"int(7.9)", Tarn_pp_int, N(7.9), "iv 7"},
        {"int(-7.9)", Tarn_pp_int, N(-7.9), "iv -7"},
        {"int(1e20)", Tarn_pp_int, N(1e20), "nv 1e+20"},
        {"int(-1e20)", Tarn_pp_int, N(-1e20), "nv -1e+20"},
        {"int(UV_MAX)", Tarn_pp_int, U(UV_MAX), "uv 18446744073709551615"},
        {"int(1.8e19) stays unsigned", Tarn_pp_int, N(1.8e19), "uv 18000000000000000000"},
        {"int(IV_MIN)", Tarn_pp_int, I(IV_MIN), "iv -9223372036854775808"},
        {"int('12abc')", Tarn_pp_int, P("12abc"), "iv 12"},
        {"int('-3.5')", Tarn_pp_int, P("-3.5"), "iv -3"},
        {"int(undef)", Tarn_pp_int, [] { return Tarn_sv_newmortal(); }, "iv 0"},
        {"abs(-5)", Tarn_pp_abs, I(-5), "iv 5"},
        {"abs(5)", Tarn_pp_abs, I(5), "iv 5"},
        {"abs(IV_MIN)", Tarn_pp_abs, I(IV_MIN), "uv 9223372036854775808"},
        {"abs(UV_MAX)", Tarn_pp_abs, U(UV_MAX), "uv 18446744073709551615"},
        {"abs(-2.5)", Tarn_pp_abs, N(-2.5), "nv 2.5"},
        {"abs('-7')", Tarn_pp_abs, P("-7"), "iv 7"},
        {"abs(undef)", Tarn_pp_abs, [] { return Tarn_sv_newmortal(); }, "iv 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(unop(c.f, c.arg())), c.expect) << c.what;
    EXPECT_TRUE(isnan(SvNVX(unop(Tarn_pp_int, nv(NAN)))));
}

TEST_F(MathOps, OctAndHexParseTheirPrefixes)
{
    // The type sets the base when there is no prefix, and an x or b prefix overrides octal, with
    // or without its leading 0. "755" is 7*64 + 5*8 + 5 = 493. Underscores between digits are
    // skipped, and so is leading white space, except the vertical tab, which ends the number
    // before it starts.
    struct {
        I32 type;
        const char *arg;
        const char *expect;
    } const cases[] = {
        {OP_HEX, "ff", "iv 255"},          {OP_HEX, "0xff", "iv 255"},      {OP_HEX, "xff", "iv 255"},
        {OP_HEX, "f_f", "iv 255"},         {OP_OCT, "0x1F", "iv 31"},       {OP_OCT, "x1f", "iv 31"},
        {OP_OCT, "0b101", "iv 5"},         {OP_OCT, "b101", "iv 5"},        {OP_OCT, "755", "iv 493"},
        {OP_OCT, " 0755", "iv 493"},       {OP_OCT, "\t\n\r\f 17", "iv 15"}, {OP_OCT, "1_0", "iv 8"},
        {OP_OCT, "", "iv 0"},              {OP_OCT, "\v17", "iv 0"},        {OP_HEX, "ffffffffffffffff", "uv 18446744073709551615"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(fn(Tarn_pp_oct, c.type, pv(c.arg))), c.expect) << c.arg;
    /* beyond 64 bits: a float, with the overflow warning */
    ::testing::internal::CaptureStderr();
    SV *const big = fn(Tarn_pp_oct, OP_HEX, pv("ffffffffffffffffff"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Integer overflow in hexadecimal number", 0), 0u) << err;
    ASSERT_TRUE(SvNOK(big));
    // Eighteen f digits are 72 bits, 2**72 - 1, which a double rounds to 2**72.
    EXPECT_DOUBLE_EQ(SvNVX(big), 4722366482869645213696.0);
}

TEST_F(MathOps, OctOfUtf8Text)
{
    SV *const digits = pv("0x1f");
    SvUTF8_on(digits);
    EXPECT_EQ(show(fn(Tarn_pp_oct, OP_OCT, digits)), "iv 31");
    // The two bytes after the digit encode U+0100, the first character that does not fit in one
    // byte. The flagged text above holds ASCII only and parses as usual.
    SV *const wide = pv("1\xc4\x80");
    SvUTF8_on(wide);
    nops = 0;
    push(wide);
    OP *const o = op(Tarn_pp_oct, nullptr, 0, 0, 1);
    o->op_type = OP_HEX;
    const std::string out = run_dies();
    EXPECT_EQ(out.rfind("Wide character in hex", 0), 0u) << out;
}
