// test_numeric.cpp: number parsing (decimal classification, binary/octal/hexadecimal digits, decimal to
// double, clamping casts), numeric conversions of values with their cached flags, truth, and increment and
// decrement including the magic string increment.
#include "testutil.h"

#include <math.h>

#include <string>

namespace {

// The public and private "holds a value" flags plus the unsigned mark. Masking with it leaves out
// the type and other bits, so a test can compare the exact set and also notice a flag that should
// be gone.
const U32 OKBITS = SVf_IOK | SVf_NOK | SVf_POK | SVp_IOK | SVp_NOK | SVp_POK | SVf_IVisUV;

/* Runs the test body as a statement at run time (not while compiling), with -w on or off. */
class Numeric : public ::testing::Test {
protected:
    COP stmt{};
    COP *saved_curcop = nullptr;
    U8 saved_dowarn = 0;

    void SetUp() override
    {
        saved_curcop = TL_curcop;
        saved_dowarn = TL_dowarn;
        TL_curcop = &stmt;
        TL_dowarn = 0;
    }
    void TearDown() override
    {
        /* The values the test made are mortal: release them, as a statement boundary would. */
        Tarn_free_tmps();
        TL_curcop = saved_curcop;
        TL_dowarn = saved_dowarn;
    }
    void warnings_on() { TL_dowarn |= 1; }
};

// The length comes from the string object, so text with a NUL inside arrives whole. The result is
// mortal: a test does not release it, and TearDown does.
SV *str(const std::string &s)
{
    return Tarn_sv_2mortal(Tarn_newSVpvn(s.data(), s.size()));
}

/* What the code wrote to standard error, which is where warnings go. */
template <class F> std::string stderr_of(F f)
{
    ::testing::internal::CaptureStderr();
    // f has to return. A jump out of it would skip the end of the capture, so calls that croak go
    // through TARN_CROAK_TEXT instead.
    f();
    return ::testing::internal::GetCapturedStderr();
}

const UV UV_2_63 = (UV)1 << 63;
// Above 2^53 a double no longer holds every integer: 2^53 + 1 rounds back to 2^53. Many cases
// below sit on this edge.
const double NV_2_53 = 9007199254740992.0;

} // namespace

/* ---- Classifying decimal text. ---- */

struct GrokCase {
    const char *text;
    // Zero means that the text is not a number as a whole. The sign is reported here and not in
    // the value, so "-7" gives NUMf_NEG with the value 7.
    int bits;
    UV value;       /* checked when NUMf_IN_UV is set */
};

TEST_F(Numeric, GrokNumberClassifiesTextAsUsersWriteIt)
{
    // NUMf_IN_UV promises that the value is the integer part: "1.5" has it with 1, while "1e3"
    // does not because of its exponent. Digits that do not fit give NUMf_OVER_UV instead, starting
    // at 2^64. Blanks are accepted on both sides, but "0 but true" is matched exactly and fails
    // with a blank added.
    const GrokCase cases[] = {
        {" 12 ", NUMf_IN_UV, 12},
        {"+5", NUMf_IN_UV, 5},
        {"-7", NUMf_IN_UV | NUMf_NEG, 7},
        {"12abc", 0, 0},
        {"  12abc", 0, 0},
        {"0x10", 0, 0},
        {"1_000", 0, 0},
        {"1e3", NUMf_NOT_INT, 0},
        {"1.5e-3", NUMf_NOT_INT, 0},
        {"1.5", NUMf_IN_UV | NUMf_NOT_INT, 1},
        {"5.", NUMf_IN_UV | NUMf_NOT_INT, 5},
        {".5", NUMf_IN_UV | NUMf_NOT_INT, 0},
        {".", 0, 0},
        {".e5", 0, 0},
        {"1e", 0, 0},
        {"1e+", 0, 0},
        {"Inf", NUMf_INF | NUMf_NOT_INT, 0},
        {"-inf", NUMf_NEG | NUMf_INF | NUMf_NOT_INT, 0},
        {"INFINITY", NUMf_INF | NUMf_NOT_INT, 0},
        {"infin", 0, 0},
        {"infx", 0, 0},
        {"nan", NUMf_NAN | NUMf_NOT_INT, 0},
        {"NaN ", NUMf_NAN | NUMf_NOT_INT, 0},
        {"nan1", 0, 0},
        {"inf1e5", 0, 0},
        {"0 but true", NUMf_IN_UV, 0},
        {"0 but true ", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"-", 0, 0},
        {"\v5", 0, 0},
        {"\t\n\r\f 5", NUMf_IN_UV, 5},
        {"18446744073709551615", NUMf_IN_UV, UV_MAX},
        {"18446744073709551616", NUMf_OVER_UV, 0},
        {"99999999999999999999.5", NUMf_OVER_UV | NUMf_NOT_INT, 0},
        {"-9223372036854775808", NUMf_IN_UV | NUMf_NEG, UV_2_63},
        {"000000000000000000000000012", NUMf_IN_UV, 12},
    };
    for (const GrokCase &c : cases) {
        UV value = 12345;
        const int bits = Tarn_grok_number(c.text, strlen(c.text), &value);
        EXPECT_EQ(bits, c.bits) << '"' << c.text << '"';
        // Without this bit the output may be untouched or hold a partial number, so it is not
        // compared.
        if (c.bits & NUMf_IN_UV) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST_F(Numeric, GrokNumberStoresIntegerPartBeforeAnExponentAndNothingOnOverflow)
{
    // 99 is a mark that shows whether the function stored anything. "1e5" stores the 1 in front of
    // the exponent even though NUMf_IN_UV is clear; the overflowing text leaves the mark in place.
    UV value = 99;
    EXPECT_EQ(Tarn_grok_number("1e5", 3, &value), NUMf_NOT_INT);
    EXPECT_EQ(value, 1u);
    value = 99;
    EXPECT_EQ(Tarn_grok_number("18446744073709551616", 20, &value), NUMf_OVER_UV);
    EXPECT_EQ(value, 99u);
    /* The length bounds the text: the NUL is never looked for. */
    EXPECT_EQ(Tarn_grok_number("123", 2, &value), NUMf_IN_UV);
    EXPECT_EQ(value, 12u);
}

/* ---- Decimal text to double. ---- */

struct AtofCase {
    const char *text;
    double expect;
    // Bytes consumed, blanks and sign included. A final point is not taken, so "5." uses 1, but a
    // point with an exponent behind it is. An "e" without digits is taken, so "1e" uses 2 and
    // still gives 1.
    size_t used;
};

TEST_F(Numeric, MyAtof2ReadsTheLeadingNumberAndStopsAtGarbage)
{
    const AtofCase cases[] = {
        {"42", 42.0, 2},
        {"  12abc", 12.0, 4},
        {"-1.5e2", -150.0, 6},
        {"+3", 3.0, 2},
        {".5", 0.5, 2},
        {"1e3", 1000.0, 3},
        {"1E-2x", 0.01, 4},
        {"0x10", 0.0, 1},
        {"1_000", 1.0, 1},
        {"5.", 5.0, 1},
        {"5.25", 5.25, 4},
        {"0.000123", 0.000123, 8},
        {"", 0.0, 0},
        {"abc", 0.0, 0},
        {"1e", 1.0, 2},
        {"12345678901234567890", 12345678901234567890.0, 20},
        {"0.1", 0.1, 3},
        {"1e-1", 0.1, 4},
        /* Digits past a double's precision are read to the end, and an exponent after them still counts. */
        {"123456789012345678.e5", 123456789012345678.e5, 21},
        {"123456789012345678.9e5", 123456789012345678.9e5, 22},
        {"123456789012345678.", 123456789012345678.0, 18},
        {"12345678901234567.89", 12345678901234567.89, 20},
    };
    for (const AtofCase &c : cases) {
        // The mark proves that the function writes a result even when it reads nothing: "" and
        // "abc" must give 0 with no byte used.
        NV got = -777;
        const char *end = Tarn_my_atof2(c.text, &got);
        EXPECT_DOUBLE_EQ(got, c.expect) << '"' << c.text << '"';
        EXPECT_EQ((size_t)(end - c.text), c.used) << '"' << c.text << '"';
    }
}

TEST_F(Numeric, MyAtof2ExactAnswersAndExtremes)
{
    NV a, b;
    Tarn_my_atof2("0.1", &a);
    Tarn_my_atof2("1e-1", &b);
    EXPECT_EQ(a, b) << "one number, two spellings, the same double";

    /* A twenty-digit integer becomes the double nearest to it. */
    Tarn_my_atof2("12345678901234567890", &a);
    // Between 2^63 and 2^64 doubles are 2048 apart. This one is 722 below the text's value, less
    // than half a step, so it is the nearest.
    EXPECT_EQ(a, 12345678901234567168.0);

    NV inf, ninf, nan_;
    Tarn_my_atof2("Inf", &inf);
    Tarn_my_atof2("-infinity", &ninf);
    Tarn_my_atof2("nan", &nan_);
    EXPECT_TRUE(isinf(inf) && inf > 0);
    EXPECT_TRUE(isinf(ninf) && ninf < 0);
    EXPECT_TRUE(isnan(nan_));

    /* Exponents far out of range give infinity or zero, never a wrapped exponent. */
    Tarn_my_atof2("1e99999999999999999999", &a);
    EXPECT_TRUE(isinf(a));
    Tarn_my_atof2("1e-99999999999999999999", &a);
    EXPECT_EQ(a, 0.0);
    Tarn_my_atof2("-0", &a);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(Tarn_signbit(a), 0) << "negative zero is not below zero";
    EXPECT_EQ(Tarn_my_atof("  -2.5"), -2.5);
}

TEST_F(Numeric, LocaleRadixCountsOnlyUnderTheLocalePragma)
{
    SV *radix = Tarn_newSVpvn(",", 1);
    // The interpreter borrows the pointer and the test keeps the count. It is therefore cleared at
    // the end before the value is released.
    TL_numeric_radix_sv = radix;
    UV value = 0;
    EXPECT_EQ(Tarn_grok_number("1,5", 3, &value), 0) << "outside the pragma a comma is garbage";
    stmt.cop_hints |= HINT_LOCALE;
    EXPECT_EQ(Tarn_grok_number("1,5", 3, &value), NUMf_IN_UV | NUMf_NOT_INT);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(Tarn_grok_number("1.5", 3, &value), NUMf_IN_UV | NUMf_NOT_INT) << "the point still counts";
    EXPECT_EQ(Tarn_grok_number("1,", 2, &value), NUMf_IN_UV | NUMf_NOT_INT);
    NV nv = 0;
    const char *end = Tarn_my_atof2("2,25x", &nv);
    EXPECT_EQ(nv, 2.25);
    EXPECT_EQ(*end, 'x');
    Tarn_my_atof2("2,2250738585072014e-308", &nv);
    // 2.2250738585072014e-308 is the smallest normal double, 2^-1022. A small error while scaling
    // the digits would miss it, hence the exact comparison.
    EXPECT_EQ(nv, ldexp(1.0, -1022)) << "a locale's radix gives the nearest double too";
    Tarn_my_atof2("0,30000000000000004", &nv);
    EXPECT_EQ(nv, 0.30000000000000004);
    end = Tarn_my_atof2("7,", &nv);
    EXPECT_EQ(nv, 7.0);
    EXPECT_EQ(*end, ',') << "a radix that is the last byte is not taken";
    TL_numeric_radix_sv = nullptr;
    SvREFCNT_dec(radix);
}

/* ---- Clamping casts. ---- */

TEST_F(Numeric, CastsClampAndWrapAsDocumented)
{
    const double nan_ = NAN;
    EXPECT_EQ(Tarn_cast_iv(nan_), 0);
    EXPECT_EQ(Tarn_cast_uv(nan_), 0u);
    EXPECT_EQ(Tarn_cast_i32(nan_), 0);
    EXPECT_EQ(Tarn_cast_ulong(nan_), 0u);

    EXPECT_EQ((UV)Tarn_cast_iv(NV_2_63), UV_2_63) << "2^63 gives the top bit alone";
    // Too large for the signed type: the value is clamped to UV_MAX first, and those bits read as
    // signed are -1. On the negative side the clamp is IV_MIN.
    EXPECT_EQ(Tarn_cast_iv(1e300), -1);
    EXPECT_EQ(Tarn_cast_iv(-1e300), IV_MIN);
    EXPECT_EQ(Tarn_cast_iv(-1.9), -1);
    EXPECT_EQ(Tarn_cast_uv(1e300), UV_MAX);
    EXPECT_EQ(Tarn_cast_uv(-1e300), (UV)IV_MIN);
    EXPECT_EQ(Tarn_cast_uv(-1.0), UV_MAX);
    // Doubles are 2048 apart here, so adding 4096 is exact and the cast must keep it.
    EXPECT_EQ(Tarn_cast_uv(NV_2_63 + 4096.0), UV_2_63 + 4096);
    // 3e9 is above I32_MAX but below 2^32, so it wraps to 3000000000 - 4294967296 = -1294967296.
    // 5e9 does not fit 32 bits at all and is clamped to U32_MAX, which reads as -1.
    EXPECT_EQ(Tarn_cast_i32(3e9), (I32)(U32)3000000000u);
    EXPECT_EQ(Tarn_cast_i32(5e9), -1);
    EXPECT_EQ(Tarn_cast_i32(-5e9), I32_MIN);
    EXPECT_EQ(Tarn_cast_ulong(3e9), 3000000000u);
    EXPECT_EQ(Tarn_cast_ulong(5e9), U32_MAX);
    EXPECT_EQ(Tarn_cast_ulong(-1.0), U32_MAX);
    // Negative input is clamped as a signed number and then reinterpreted: -5e9 becomes I32_MIN,
    // whose bits are 0x80000000.
    EXPECT_EQ(Tarn_cast_ulong(-5e9), 0x80000000u);
    EXPECT_EQ(Tarn_signbit(-0.5), 1);
    EXPECT_EQ(Tarn_signbit(nan_), 0);
}

/* ---- Binary, octal and hexadecimal. ---- */

struct RadixCase {
    // The length and the flags go both ways. They bring in the text size and the options, and hand
    // back the bytes used and the overflow flag.
    UV (*fn)(const char *, STRLEN *, I32 *, NV *);
    const char *text;
    I32 flags_in;
    UV value;
    STRLEN used;
    const char *warning;    /* "" for none */
};

TEST_F(Numeric, GrokRadixDigitsPrefixesUnderscoresAndWarnings)
{
    warnings_on();
    // An underscore counts only with its flag and only between digits, so a final one is reported
    // and not consumed. With SCANf_NO_PREFIX, "0x10" is the digit 0 followed by a stray x. Octal
    // reports 8 and 9 but stops silently at a letter. The two non-portable cases are both 2^32,
    // the first value past 32 bits.
    const RadixCase cases[] = {
        {Tarn_grok_hex, "0x1_F", SCANf_UNDERSCORES, 31, 5, ""},
        {Tarn_grok_hex, "0x1_F", 0, 1, 3, "Illegal hexadecimal digit '_' ignored"},
        {Tarn_grok_hex, "x10", 0, 16, 3, ""},
        {Tarn_grok_hex, "fF", 0, 255, 2, ""},
        {Tarn_grok_hex, "0x10", SCANf_NO_PREFIX, 0, 1, "Illegal hexadecimal digit 'x' ignored"},
        {Tarn_grok_hex, "1g", SCANf_QUIET_DIGITS, 1, 1, ""},
        {Tarn_grok_hex, "1_", SCANf_UNDERSCORES, 1, 1, "Illegal hexadecimal digit '_' ignored"},
        {Tarn_grok_hex, "100000000", 0, 0x100000000u, 9, "Hexadecimal number > 0xffffffff non-portable"},
        {Tarn_grok_oct, "1_7", SCANf_UNDERSCORES, 15, 3, ""},
        {Tarn_grok_oct, "19", 0, 1, 1, "Illegal octal digit '9' ignored"},
        {Tarn_grok_oct, "1a", 0, 1, 1, ""},
        {Tarn_grok_oct, "0755", 0, 0755, 4, ""},
        {Tarn_grok_oct, "40000000000", 0, 040000000000u, 11, "Octal number > 037777777777 non-portable"},
        {Tarn_grok_bin, "0b101", 0, 5, 5, ""},
        {Tarn_grok_bin, "b11", 0, 3, 3, ""},
        {Tarn_grok_bin, "1_0", SCANf_UNDERSCORES, 2, 3, ""},
        {Tarn_grok_bin, "102", 0, 2, 2, "Illegal binary digit '2' ignored"},
    };
    for (const RadixCase &c : cases) {
        // Fresh copies for each case, because the call overwrites both.
        STRLEN len = strlen(c.text);
        I32 flags = c.flags_in;
        UV got = 0;
        const std::string err = stderr_of([&] { got = c.fn(c.text, &len, &flags, nullptr); });
        EXPECT_EQ(got, c.value) << c.text;
        EXPECT_EQ(len, c.used) << c.text;
        // The options passed in must not remain in the output; a bit left there could be taken for
        // the overflow flag.
        EXPECT_EQ(flags, 0) << c.text;
        if (*c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << ": " << err;
        else
            EXPECT_EQ(err, "") << c.text;
    }
}

TEST_F(Numeric, GrokHexOverflowGoesOnInADouble)
{
    warnings_on();
    // The value is 2^65 - 1. It does not fit a UV, so the function returns UV_MAX, sets the flag
    // and gives the size through the last argument, where it rounds to 2^65.
    const char *text = "1ffffffffffffffff";     /* 17 digits */
    STRLEN len = strlen(text);
    I32 flags = 0;
    NV nv = 0;
    UV got = 0;
    const std::string err = stderr_of([&] { got = Tarn_grok_hex(text, &len, &flags, &nv); });
    EXPECT_EQ(got, UV_MAX);
    EXPECT_EQ(flags, SCANf_OVER_UV);
    EXPECT_EQ(len, 17u);
    EXPECT_DOUBLE_EQ(nv, 2.0 * NV_2_64);
    EXPECT_NE(err.find("Integer overflow in hexadecimal number"), std::string::npos) << err;

    /* The scan form hands back the double and accepts underscores on request. */
    STRLEN count = 1;
    NV scanned = 0;
    (void)stderr_of([&] { scanned = Tarn_scan_hex(text, strlen(text), &count); });
    EXPECT_DOUBLE_EQ(scanned, 2.0 * NV_2_64);
    count = 1;
    EXPECT_EQ(Tarn_scan_bin("1_1", 3, &count), 3.0);
    EXPECT_EQ(count, 3u);
    count = 0;
    EXPECT_EQ(Tarn_scan_oct("17", 2, &count), 15.0);
}

/* ---- Strings read as numbers. ---- */

struct ConvCase {
    const char *text;
    IV iv;              /* Tarn_sv_2iv_flags */
    double nv;          /* Tarn_sv_2nv on a fresh copy */
    bool warns;         /* "isn't numeric" */
    // A public flag says that the slot holds the exact value; a private one alone says that it is
    // cached but lost something. "1.5" gets a private integer 1 and a public float, "1e3" gets
    // both public, and "abc" gets both private.
    U32 flags_after_iv; /* OK bits left by the integer conversion */
};

TEST_F(Numeric, StringsConvertWithTheFlagsThatTellWhatIsExact)
{
    warnings_on();
    const U32 STR = SVf_POK | SVp_POK;
    const U32 INT = SVf_IOK | SVp_IOK;
    const U32 FLT = SVf_NOK | SVp_NOK;
    const ConvCase cases[] = {
        {"42", 42, 42.0, false, STR | INT},
        {"1.5", 1, 1.5, false, STR | SVp_IOK | FLT},
        {"abc", 0, 0.0, true, STR | SVp_IOK | SVp_NOK},
        {"  12abc", 12, 12.0, true, STR | SVp_IOK | SVp_NOK},
        {"12 ", 12, 12.0, false, STR | INT},
        {"0x10", 0, 0.0, true, STR | SVp_IOK | SVp_NOK},
        {"1_000", 1, 1.0, true, STR | SVp_IOK | SVp_NOK},
        {"1e3", 1000, 1000.0, false, STR | INT | FLT},
        {".5", 0, 0.5, false, STR | SVp_IOK | FLT},
        {"0 but true", 0, 0.0, false, STR | INT},
        {"9007199254740993", 9007199254740993LL, 9007199254740992.0, false, STR | INT},
        {"-9223372036854775808", IV_MIN, -NV_2_63, false, STR | INT},
        {"", 0, 0.0, true, STR | SVp_IOK | SVp_NOK},
    };
    for (const ConvCase &c : cases) {
        // The same value is read twice. The private flags left by the first read are enough to
        // answer the second, which is why it does not warn.
        SV *sv = str(c.text);
        IV iv = 0;
        std::string err = stderr_of([&] { iv = Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC); });
        EXPECT_EQ(iv, c.iv) << '"' << c.text << '"';
        EXPECT_EQ(SvFLAGS(sv) & OKBITS, c.flags_after_iv) << '"' << c.text << '"';
        EXPECT_EQ(err.find("isn't numeric") != std::string::npos, c.warns) << '"' << c.text << "\": " << err;
        /* A cached conversion warns once: the next read is silent. */
        err = stderr_of([&] { (void)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC); });
        EXPECT_EQ(err, "") << '"' << c.text << '"';

        // A new copy, so the float conversion starts from the text and not from the integer cached
        // above. For 9007199254740993 it must round to 2^53.
        SV *fresh = str(c.text);
        NV nv = 0;
        err = stderr_of([&] { nv = Tarn_sv_2nv(fresh); });
        EXPECT_DOUBLE_EQ(nv, c.nv) << '"' << c.text << '"';
        EXPECT_EQ(err.find("isn't numeric") != std::string::npos, c.warns) << '"' << c.text << '"';
    }
}

TEST_F(Numeric, InfinityAndNanStringsAreNumbersButNotIntegers)
{
    warnings_on();
    SV *inf = str("Inf");
    SV *ninf = str("-inf");
    SV *nan_ = str("nan");
    const std::string err = stderr_of([&] {
        EXPECT_TRUE(isinf(Tarn_sv_2nv(inf)));
        // The operands run from left to right, so the conversion has filled the float slot before
        // SvNVX reads it.
        EXPECT_TRUE(isinf(Tarn_sv_2nv(ninf)) && SvNVX(ninf) < 0);
        EXPECT_TRUE(isnan(Tarn_sv_2nv(nan_)));
    });
    EXPECT_EQ(err, "");
    EXPECT_FALSE(SvIOK(inf));
    SV *i2 = str("inf");
    // The result is UV_MAX read as signed. The string stays without a public integer flag, so
    // later code does not take -1 for its exact value.
    EXPECT_EQ(Tarn_sv_2iv_flags(i2, 0), -1) << "infinity clamps as a float above 2^64 does";
    EXPECT_FALSE(SvIOK(i2));
    SV *n2 = str("-inf");
    EXPECT_EQ(Tarn_sv_2iv_flags(n2, 0), IV_MIN);
    EXPECT_EQ(Tarn_sv_2uv_flags(str("nan"), 0), 0u);
}

TEST_F(Numeric, IntegersStayExactUntilTheyCannot)
{
    /* 2^64-1 is kept as an unsigned integer. */
    SV *umax = str("18446744073709551615");
    EXPECT_EQ(Tarn_sv_2uv_flags(umax, 0), UV_MAX);
    EXPECT_TRUE(SvIOK(umax) && SvIsUV(umax));

    /* One below the signed minimum is a float; the integer slot holds the minimum, privately. */
    SV *under = str("-9223372036854775809");
    EXPECT_EQ(Tarn_sv_2iv_flags(under, 0), IV_MIN);
    EXPECT_FALSE(SvIOK(under));
    EXPECT_TRUE(SvIOKp(under) && SvNOK(under));
    EXPECT_EQ(SvNVX(under), -NV_2_63);

    /* 1e20 is beyond every integer: the unsigned maximum, private only, as string and as float. */
    SV *big = str("1e20");
    EXPECT_EQ(Tarn_sv_2uv_flags(big, 0), UV_MAX);
    EXPECT_TRUE(SvIsUV(big) && SvIOKp(big) && !SvIOK(big));
    SV *bigf = Tarn_sv_2mortal(Tarn_newSVnv(1e20));
    EXPECT_EQ(Tarn_sv_2uv_flags(bigf, 0), UV_MAX);
    EXPECT_TRUE(SvIsUV(bigf) && SvIOKp(bigf) && !SvIOK(bigf));

    /* A float of 2^53 is only an approximation of an integer; the same digits as a string are exact. */
    SV *f53 = Tarn_sv_2mortal(Tarn_newSVnv(NV_2_53));
    // Both reads give 2^53. The float gets only the private flag, since a double of this size may
    // already be the rounded form of a neighbouring integer, while digits leave no doubt.
    EXPECT_EQ(Tarn_sv_2iv_flags(f53, 0), (IV)1 << 53);
    EXPECT_TRUE(SvIOKp(f53) && !SvIOK(f53));
    SV *s53 = str("9007199254740992");
    EXPECT_EQ(Tarn_sv_2iv_flags(s53, 0), (IV)1 << 53);
    EXPECT_TRUE(SvIOK(s53));

    /* 2^53+1 read as a float rounds: the float is private, the integer stays public and exact. */
    SV *s53p1 = str("9007199254740993");
    EXPECT_EQ(Tarn_sv_2nv(s53p1), NV_2_53);
    // The integer was parsed from the digits before the float was derived from it, so the exact
    // value survives a read that asked only for a float.
    EXPECT_TRUE(SvIOK(s53p1) && !SvNOK(s53p1) && SvNOKp(s53p1));
    EXPECT_EQ(SvIVX(s53p1), 9007199254740993LL);

    /* Integers read as floats: public when the float holds them. */
    SV *i42 = Tarn_sv_2mortal(Tarn_newSViv(42));
    EXPECT_EQ(Tarn_sv_2nv(i42), 42.0);
    EXPECT_TRUE(SvNOK(i42));
    SV *iodd = Tarn_sv_2mortal(Tarn_newSViv(9007199254740993LL));
    EXPECT_EQ(Tarn_sv_2nv(iodd), NV_2_53);
    EXPECT_TRUE(SvNOKp(iodd) && !SvNOK(iodd));
    SV *iumax = Tarn_sv_2mortal(Tarn_newSVuv(UV_MAX));
    // UV_MAX is 2^64 - 1 and rounds up to 2^64 as a double, so the float slot may not be public.
    EXPECT_EQ(Tarn_sv_2nv(iumax), NV_2_64);
    EXPECT_TRUE(SvNOKp(iumax) && !SvNOK(iumax));

    /* The string 42 becomes an exact integer, then an exact float. */
    SV *s42 = str("42");
    EXPECT_EQ(Tarn_sv_2iv_flags(s42, 0), 42);
    EXPECT_EQ(SvTYPE(s42), SVt_PVIV);
    EXPECT_EQ(Tarn_sv_2nv(s42), 42.0);
    EXPECT_TRUE(SvNOK(s42) && SvIOK(s42));

    /* Negative floats truncate toward zero and stay exact where they are integers. */
    SV *neg = Tarn_sv_2mortal(Tarn_newSVnv(-3.0));
    EXPECT_EQ(Tarn_sv_2iv_flags(neg, 0), -3);
    EXPECT_TRUE(SvIOK(neg));
    // The fraction is dropped first, giving -2, and the unsigned result is that number's bit
    // pattern, 2^64 - 2.
    EXPECT_EQ(Tarn_sv_2uv_flags(Tarn_sv_2mortal(Tarn_newSVnv(-2.5)), 0), (UV)-2);
}

TEST_F(Numeric, ReferencesConvertToTheirReferentsAddress)
{
    SV *target = Tarn_sv_2mortal(Tarn_newSViv(1));
    SV *ref = Tarn_sv_2mortal(Tarn_newRV(target));
    EXPECT_EQ(Tarn_sv_2iv_flags(ref, 0), (IV)(uintptr_t)target);
    EXPECT_EQ(Tarn_sv_2uv_flags(ref, 0), (UV)(uintptr_t)target);
    EXPECT_EQ(Tarn_sv_2nv(ref), (NV)(uintptr_t)target);
    // A reference gives a separate value holding the address as an unsigned number. The caller
    // must therefore use the result and not go on with its argument.
    SV *num = Tarn_sv_2num(ref);
    EXPECT_NE(num, ref);
    EXPECT_EQ(SvUVX(num), (UV)(uintptr_t)target);
    EXPECT_EQ(Tarn_sv_2num(target), target) << "a plain value is its own number";
    EXPECT_TRUE(SvROK(ref)) << "reading a reference as a number leaves it a reference";
}

/* ---- The "isn't numeric" excerpt. ---- */

TEST_F(Numeric, NotANumberWarningQuotesAReadableExcerpt)
{
    warnings_on();
    struct {
        // A string object, not a char pointer, because one case has a NUL inside and is built with
        // an explicit length of 3.
        std::string text;
        std::string shown;
    } cases[] = {
        {"abc", "abc"},
        {std::string(100, 'a'), std::string(56, 'a') + "..."},
        {std::string(56, 'a'), std::string(56, 'a')},
        {"a\nb", "a\\nb"},
        {"\r\f\\", "\\r\\f\\\\"},
        {std::string("x\0y", 3), "x\\0y"},
        {"\x01", "^A"},
        {"\x7f", "^?"},
        {"\xE9", "M-i"},
        {"\x81", "M-^A"},
    };
    for (const auto &c : cases) {
        SV *sv = str(c.text);
        const std::string err = stderr_of([&] { (void)Tarn_sv_2nv(sv); });
        // The excerpt is cut after 56 characters, and "..." appears only when something was left
        // out. Control bytes show as ^ and the byte with 0x40 flipped: 0x01 is ^A and 0x7f is ^?.
        // A high byte shows as M- and the rest: 0xE9 - 0x80 is 0x69, the letter i.
        EXPECT_EQ(err, "Argument \"" + c.shown + "\" isn't numeric.\n");
    }
    /* Nothing is said with warnings off. */
    TL_dowarn = 0;
    SV *quiet = str("abc");
    EXPECT_EQ(stderr_of([&] { (void)Tarn_sv_2iv_flags(quiet, 0); }), "");
}

TEST_F(Numeric, MessagesNameTheRunningOp)
{
    warnings_on();
    OP add{};
    add.op_type = OP_ADD;
    // The fixture does not save TL_op, and the op is a local object. It must be put back here, or
    // later tests would read a dead stack frame.
    OP *const saved_op = TL_op;
    TL_op = &add;
    SV *sv = str("abc");
    const std::string err = stderr_of([&] { (void)Tarn_sv_2iv_flags(sv, 0); });
    EXPECT_EQ(err, "Argument \"abc\" isn't numeric in addition (+).\n");

    std::string out;
    AV *av = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    TARN_CROAK_TEXT(out, Tarn_sv_setiv((SV *)av, 1));
    EXPECT_EQ(out, "Can't coerce ARRAY to integer in addition (+).\n") << "integers name the op's description";
    TARN_CROAK_TEXT(out, Tarn_sv_setnv((SV *)av, 1.0));
    EXPECT_EQ(out, "Can't coerce ARRAY to number in add.\n") << "floats name the op's name";
    TL_op = saved_op;
}

/* ---- Storing numbers. ---- */

TEST_F(Numeric, SettersLeaveOnlyTheirOwnFlags)
{
    SV *sv = str("hello");
    // The flag describes the old text. A number stored over it must clear it, and so the mask
    // below includes SVf_UTF8.
    SvUTF8_on(sv);
    Tarn_sv_setiv(sv, -5);
    EXPECT_EQ(SvFLAGS(sv) & (OKBITS | SVf_UTF8), (U32)(SVf_IOK | SVp_IOK));
    EXPECT_EQ(SvIVX(sv), -5);
    // Types are only raised, not lowered: the value was a string, so it keeps room for one beside
    // the integer. Storing a float later raises it once more, to SVt_PVNV.
    EXPECT_EQ(SvTYPE(sv), SVt_PVIV);

    Tarn_sv_setuv(sv, UV_MAX);
    EXPECT_EQ(SvFLAGS(sv) & OKBITS, (U32)(SVf_IOK | SVp_IOK | SVf_IVisUV));
    EXPECT_EQ(SvUVX(sv), UV_MAX);
    // 7 fits the signed type, so the unsigned mark set by UV_MAX has to go. A value with the mark
    // is therefore normally above IV_MAX.
    Tarn_sv_setuv(sv, 7);
    EXPECT_EQ(SvFLAGS(sv) & OKBITS, (U32)(SVf_IOK | SVp_IOK)) << "a small unsigned is stored signed";

    Tarn_sv_setnv(sv, 2.5);
    EXPECT_EQ(SvFLAGS(sv) & OKBITS, (U32)(SVf_NOK | SVp_NOK));
    EXPECT_EQ(SvTYPE(sv), SVt_PVNV);

    SV *iv = Tarn_sv_2mortal(Tarn_newSViv(3));
    Tarn_sv_setnv(iv, 0.25);
    EXPECT_EQ(SvTYPE(iv), SVt_PVNV) << "an integer asked to hold a float keeps room for both";
    SV *nv = Tarn_sv_2mortal(Tarn_newSVnv(1.0));
    Tarn_sv_setiv(nv, 9);
    EXPECT_EQ(SvTYPE(nv), SVt_PVNV);
    SV *undef = Tarn_sv_newmortal();
    Tarn_sv_setiv(undef, 1);
    EXPECT_EQ(SvTYPE(undef), SVt_IV);
}

TEST_F(Numeric, StoringIntoContainersOrReadOnlyValuesCroaks)
{
    std::string out;
    AV *av = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    TARN_CROAK_TEXT(out, Tarn_sv_setiv((SV *)av, 1));
    EXPECT_NE(out.find("Can't coerce ARRAY to integer"), std::string::npos) << out;
    HV *hv = (HV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
    TARN_CROAK_TEXT(out, Tarn_sv_setnv((SV *)hv, 1.0));
    EXPECT_NE(out.find("Can't coerce HASH to number"), std::string::npos) << out;

    SV *ro = Tarn_sv_2mortal(Tarn_newSViv(1));
    SvREADONLY_on(ro);
    TARN_CROAK_TEXT(out, Tarn_sv_setiv(ro, 2));
    EXPECT_NE(out.find("Modification of a read-only value attempted"), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_sv_inc(ro));
    EXPECT_NE(out.find("Modification of a read-only value attempted"), std::string::npos) << out;
    // The refusal comes before the store, so neither failed call has changed the number.
    EXPECT_EQ(SvIVX(ro), 1);
    SvREADONLY_off(ro);
}

/* ---- Truth. ---- */

TEST_F(Numeric, TruthOfStringsAndNumbers)
{
    // For strings the text decides, not its numeric value: of those listed only "" and "0" are
    // false, while "0.0" and "00" are true although they equal zero. Stored numbers are compared
    // with zero.
    struct {
        SV *sv;
        bool truth;
        const char *what;
    } cases[] = {
        {str("0.0"), true, "0.0"},
        {str("00"), true, "00"},
        {str("0"), false, "0"},
        {str(""), false, "empty"},
        {str(" "), true, "blank"},
        {str("a"), true, "a"},
        {Tarn_sv_newmortal(), false, "undef"},
        {Tarn_sv_2mortal(Tarn_newSViv(0)), false, "0 integer"},
        {Tarn_sv_2mortal(Tarn_newSViv(-1)), true, "-1"},
        {Tarn_sv_2mortal(Tarn_newSVnv(0.0)), false, "0.0 float"},
        {Tarn_sv_2mortal(Tarn_newSVnv(0.5)), true, "0.5"},
        {Tarn_sv_2mortal(Tarn_newRV(Tarn_sv_newmortal())), true, "reference"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Tarn_sv_true(c.sv), c.truth) << c.what;
        EXPECT_EQ(Tarn_sv_2bool(c.sv), c.truth) << c.what;
    }
    EXPECT_FALSE(Tarn_sv_true(nullptr));
}

TEST_F(Numeric, LooksLikeNumber)
{
    EXPECT_EQ(Tarn_looks_like_number(str("12")), NUMf_IN_UV);
    EXPECT_EQ(Tarn_looks_like_number(str(" -1.5 ")), NUMf_IN_UV | NUMf_NOT_INT | NUMf_NEG);
    EXPECT_EQ(Tarn_looks_like_number(str("12abc")), 0);
    // A value that is already a number answers with its own flag bits and not with NUMf_ bits. A
    // caller that does not know which kind it has can test the result only for being nonzero.
    EXPECT_EQ(Tarn_looks_like_number(Tarn_sv_2mortal(Tarn_newSViv(3))), (I32)(SVf_IOK | SVp_IOK));
    EXPECT_EQ(Tarn_looks_like_number(Tarn_sv_newmortal()), 0);
}

/* ---- Increment and decrement. ---- */

/* One step of a value, and what it must be afterwards: an integer alone or a float alone, silently. */
struct StepCase {
    SV *sv;
    // Selects which of the two expected numbers is compared; the other is a filler.
    bool is_int;
    IV iv;
    double nv;
    const char *what;
};

// Taking the array by reference lets N be deduced, so a table can grow without a separate count.
template <size_t N> static void check_steps(const StepCase (&cases)[N], void (*step)(SV *))
{
    for (const StepCase &c : cases) {
        const std::string err = stderr_of([&] { step(c.sv); });
        EXPECT_EQ(err, "") << c.what;
        if (c.is_int) {
            // The comparison is exact, so it also fails if the old string flags survive the step
            // or if both number kinds are left set.
            EXPECT_EQ(SvFLAGS(c.sv) & OKBITS, (U32)(SVf_IOK | SVp_IOK)) << c.what;
            EXPECT_EQ(SvIVX(c.sv), c.iv) << c.what;
        } else {
            EXPECT_EQ(SvFLAGS(c.sv) & OKBITS, (U32)(SVf_NOK | SVp_NOK)) << c.what;
            EXPECT_EQ(SvNVX(c.sv), c.nv) << c.what;
        }
    }
}

TEST_F(Numeric, MagicStringIncrement)
{
    // The step works from the right: 9 becomes 0, z becomes a, Z becomes A, and each of these
    // carries. A carry out of the first character adds one of the same kind: "zz99" gives "aaa00",
    // "Zz" gives "AAa", and "9" gives "10".
    const struct {
        const char *from;
        const char *to;
    } cases[] = {
        {"aa", "ab"}, {"Az", "Ba"}, {"zz", "aaa"}, {"a9", "b0"}, {"Zz", "AAa"}, {"zz99", "aaa00"},
        {"99", "100"}, {"a", "b"}, {"z", "aa"}, {"Z", "AA"}, {"9", "10"}, {"Aa0", "Aa1"}, {"zZ9", "aaA0"},
    };
    for (const auto &c : cases) {
        SV *sv = str(c.from);
        Tarn_sv_inc(sv);
        ASSERT_TRUE(SvPOK(sv)) << c.from;
        EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), c.to) << c.from;
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0') << c.from;
        EXPECT_FALSE(SvNIOKp(sv)) << c.from << ": it stays a string";
    }
    /* A long run of carries grows the buffer as often as needed. */
    SV *sv = str("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
    Tarn_sv_inc(sv);
    // Forty letters all carry, so the result is one longer than the text the buffer was made for.
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), std::string(41, 'a'));
}

TEST_F(Numeric, IncrementOfNumbersAndNumericStrings)
{
    warnings_on();
    // Letters followed by digits step as text, but "a0b" breaks that pattern, so it counts as 0
    // and becomes 1. Text with garbage behind the number gives a float, a clean integral one an
    // integer. No case may warn, although the same texts do when they are converted.
    const StepCase cases[] = {
        {str(""), true, 1, 0, "empty string"},
        {Tarn_sv_newmortal(), true, 1, 0, "undef"},
        {str("9.5"), false, 0, 10.5, "9.5"},
        {str("1e3"), true, 1001, 0, "1e3"},
        {str("  12abc"), false, 0, 13.0, "leading blanks and garbage"},
        {str("12abc"), false, 0, 13.0, "trailing garbage"},
        {str("a0b"), false, 0, 1.0, "letters after digits"},
        {str("-3"), true, -2, 0, "-3"},
        {Tarn_sv_2mortal(Tarn_newSViv(-1)), true, 0, 0, "-1"},
        {Tarn_sv_2mortal(Tarn_newSVnv(1.5)), false, 0, 2.5, "1.5"},
        {Tarn_sv_2mortal(Tarn_newSVnv(2.0)), true, 3, 0, "integral float"},
    };
    check_steps(cases, Tarn_sv_inc);
}

TEST_F(Numeric, IncrementCrossesIntegerLimitsWithoutWrapping)
{
    warnings_on();
    SV *imax = Tarn_sv_2mortal(Tarn_newSViv(IV_MAX));
    Tarn_sv_inc(imax);
    EXPECT_TRUE(SvIOK(imax) && SvIsUV(imax));
    // IV_MAX + 1 is 2^63, which still fits the unsigned type, so the value changes kind instead of
    // becoming a float. Only after UV_MAX does it have to.
    EXPECT_EQ(SvUVX(imax), UV_2_63);
    Tarn_sv_inc(imax);
    EXPECT_EQ(SvUVX(imax), UV_2_63 + 1);

    SV *umax = Tarn_sv_2mortal(Tarn_newSVuv(UV_MAX));
    Tarn_sv_inc(umax);
    EXPECT_TRUE(SvNOK(umax) && !SvIOKp(umax));
    EXPECT_EQ(SvNVX(umax), NV_2_64);

    SV *f53 = Tarn_sv_2mortal(Tarn_newSVnv(NV_2_53));
    const std::string err = stderr_of([&] { Tarn_sv_inc(f53); });
    EXPECT_EQ(err, "Lost precision when incrementing 9007199254740992.000000 by 1.\n");
    EXPECT_EQ(SvNVX(f53), NV_2_53) << "the addition is lost";

    /* Digits alone step as a string; once read as a number they step as one. */
    SV *smax = str("9223372036854775807");
    Tarn_sv_inc(smax);
    EXPECT_EQ(std::string(SvPVX(smax), SvCUR(smax)), "9223372036854775808");
    EXPECT_FALSE(SvNIOKp(smax));
    SV *nmax = str("9223372036854775807");
    // Reading the string caches an integer, and the increment then uses that instead of the text.
    // The result is an unsigned number, where the unread string became a longer-valued string of
    // digits.
    EXPECT_EQ(Tarn_sv_2iv_flags(nmax, 0), IV_MAX);
    Tarn_sv_inc(nmax);
    EXPECT_TRUE(SvIOK(nmax) && SvIsUV(nmax));
    EXPECT_EQ(SvUVX(nmax), UV_2_63);
}

TEST_F(Numeric, Decrement)
{
    warnings_on();
    // Unlike the increment there is no text form, so letters count as 0. The empty string also
    // differs: it gives the float -1 here, but the integer 1 when incremented.
    const StepCase cases[] = {
        {str("aa"), false, 0, -1.0, "letters: no magic decrement"},
        {Tarn_sv_newmortal(), true, -1, 0, "undef"},
        {str(""), false, 0, -1.0, "empty string"},
        {str("10"), true, 9, 0, "10"},
        {str("1.5"), false, 0, 0.5, "1.5"},
        {str("1e3"), true, 999, 0, "1e3"},
        {str("  7x"), false, 0, 6.0, "garbage"},
        {Tarn_sv_2mortal(Tarn_newSVuv(0)), true, -1, 0, "0"},
        {Tarn_sv_2mortal(Tarn_newSVnv(0.5)), false, 0, -0.5, "0.5"},
    };
    check_steps(cases, Tarn_sv_dec);

    /* Unsigned 0 (as the unsigned flag can leave it) steps to the signed -1. */
    SV *u0 = Tarn_sv_2mortal(Tarn_newSVuv(UV_2_63));
    SvUV_set(u0, 0);
    Tarn_sv_dec(u0);
    EXPECT_EQ(SvFLAGS(u0) & OKBITS, (U32)(SVf_IOK | SVp_IOK));
    EXPECT_EQ(SvIVX(u0), -1);

    SV *u63 = Tarn_sv_2mortal(Tarn_newSVuv(UV_2_63));
    Tarn_sv_dec(u63);
    EXPECT_EQ(SvIVX(u63), IV_MAX);

    SV *imin = Tarn_sv_2mortal(Tarn_newSViv(IV_MIN));
    const std::string err = stderr_of([&] { Tarn_sv_dec(imin); });
    EXPECT_EQ(err, "Lost precision when decrementing -9223372036854775808.000000 by 1.\n");
    // IV_MIN - 1 fits no integer type. The value becomes a float, and the old integer must not
    // stay behind even privately.
    EXPECT_TRUE(SvNOK(imin) && !SvIOKp(imin));
    EXPECT_EQ(SvNVX(imin), -NV_2_63);
}

TEST_F(Numeric, NullValuesAreIgnoredOrZero)
{
    Tarn_sv_inc(nullptr);
    Tarn_sv_dec(nullptr);
    EXPECT_EQ(Tarn_sv_2iv_flags(nullptr, 0), 0);
    EXPECT_EQ(Tarn_sv_2uv_flags(nullptr, 0), 0u);
    EXPECT_EQ(Tarn_sv_2nv(nullptr), 0.0);
}

TEST_F(Numeric, DecimalWriterHandlesTheExtremes)
{
    char buf[TARN_UIV_BUFSIZE];
    char *end;
    // The start is returned and the end comes back through the pointer, so the text is the range
    // between them and needs no terminator. IV_MIN is the hard case because its magnitude, 2^63,
    // does not fit the signed type. The fourth argument chooses the unsigned number over the
    // signed one.
    char *p = S_uiv_2buf(buf, IV_MIN, 0, 0, &end);
    EXPECT_EQ(std::string(p, end), "-9223372036854775808");
    p = S_uiv_2buf(buf, 0, UV_MAX, 1, &end);
    EXPECT_EQ(std::string(p, end), "18446744073709551615");
    p = S_uiv_2buf(buf, 0, 0, 0, &end);
    EXPECT_EQ(std::string(p, end), "0");
}

TEST_F(Numeric, MagicalValuesAreReadAfreshAndNothingIsCached)
{
    warnings_on();
    // Both conversions run on the same uncached value, so each must parse the text itself. UV_MAX
    // read as signed is -1, and "-1" read as unsigned is UV_MAX.
    struct {
        const char *text;
        IV iv;
        UV uv;
        bool warns;
    } cases[] = {
        {"9223372036854775807", IV_MAX, (UV)IV_MAX, false},
        {"-9223372036854775808", IV_MIN, (UV)IV_MIN, false},
        {"18446744073709551615", -1, UV_MAX, false},
        {"1.5", 1, 1, false},
        {"-1", -1, UV_MAX, false},
        {"abc", 0, 0, true},
    };
    for (const auto &c : cases) {
        SV *sv = str(c.text);
        /* Marked as having get-magic; the flag word alone decides the path, and no get is asked for. */
        SvFLAGS(sv) |= SVs_GMG;
        IV iv = 0;
        UV uv = 0;
        const std::string err = stderr_of([&] {
            iv = Tarn_sv_2iv_flags(sv, 0);
            uv = Tarn_sv_2uv_flags(sv, 0);
        });
        EXPECT_EQ(iv, c.iv) << c.text;
        EXPECT_EQ(uv, c.uv) << c.text;
        EXPECT_EQ(err.find("isn't numeric") != std::string::npos, c.warns) << c.text;
        EXPECT_FALSE(SvNIOKp(sv)) << c.text << ": a magical value caches nothing";
        // No magic record stands behind the flag, so it is taken off before the value is released
        // at the end of the test.
        SvFLAGS(sv) &= ~(U32)SVs_GMG;
    }
}
