// test_sprintf.cpp: the formatted-output engine, fed from C argument lists (the interpreter's own messages)
// and from arrays of values (the script-level sprintf), with its warnings and failures.
#include <math.h>
#include <stdarg.h>

#include <string>
#include <vector>

#include "testutil.h"
#include "op_build.h"

namespace {

/* What one formatting call left behind. */
struct Fmt {
    std::string text;    // the target's string
    std::string err;     // everything written to standard error: warnings, or the croak's message
    bool utf8 = false;   // the target came out UTF-8
    bool croaked = false;
    bool not_built = false; // it reached a part of the interpreter that is still a stand-in
};

/* The op the engine sees as running, for the sprintf/printf warnings and the op names in messages. */
OP fake_op;

struct Env {
    int optype = OP_SPRINTF; // -1: no current op
    bool warnings = true;
    bool bytes = false;
};

// A single slot, so S_enter and S_leave must come in pairs and cannot be nested.
OP *saved_op;

// Saves the three globals it changes: the warning switch and the hints go to the caller's
// variables, the current op to saved_op.
void S_enter(const Env &env, U8 &dowarn, U32 &hints)
{
    saved_op = TL_op;
    dowarn = TL_dowarn;
    hints = CopHINTS(TL_curcop);
    TL_dowarn = env.warnings ? 1 : 0;
    if (env.bytes)
        CopHINTS(TL_curcop) |= HINT_BYTES;
    if (env.optype >= 0) {
        fake_op.op_type = (unsigned)env.optype;
        TL_op = &fake_op;
    } else {
        TL_op = nullptr;
    }
}

// The hints are written back whole, which also removes a HINT_BYTES bit that S_enter added.
void S_leave(U8 dowarn, U32 hints)
{
    TL_dowarn = dowarn;
    CopHINTS(TL_curcop) = hints;
    TL_op = saved_op;
}

/* Runs the engine on target (a fresh empty string when null) and reports the result. */
Fmt S_run(const Env &env, SV *target, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax)
{
    // A target from the caller stays the caller's to release and keeps its contents; a fresh one
    // is dropped below once its text has been copied out.
    SV *sv = target ? target : Tarn_newSVpvn("", 0);
    U8 dowarn;
    U32 hints;
    S_enter(env, dowarn, hints);
    int level;
    /* The engine's scratch values are mortal: released below, when the call is done. */
    const SSize_t floor = TL_tmps_floor;
    // With the floor raised to the current index, Tarn_free_tmps below releases only what this
    // call made mortal and leaves earlier temporaries alone.
    TL_tmps_floor = TL_tmps_ix;
    ::testing::internal::CaptureStderr();
    // A croak is caught here and shows as a nonzero level, so the code below still ends the
    // capture and restores the globals.
    TARN_CATCH(level, Tarn_sv_vcatpvfn(sv, pat, patlen, args, svargs, svmax, nullptr));
    Fmt r;
    r.err = ::testing::internal::GetCapturedStderr();
    S_leave(dowarn, hints);
    r.croaked = level != 0;
    r.not_built = tarn_test_waits_for(r.err);
    // The text is read after a croak too, so a test can see what was appended before the failing
    // directive.
    if (SvPOK(sv))
        r.text.assign(SvPVX(sv), SvCUR(sv));
    r.utf8 = SvUTF8(sv) != 0;
    if (!target)
        SvREFCNT_dec(sv);
    Tarn_free_tmps();
    TL_tmps_floor = floor;
    return r;
}

// Null svargs and a count of 0 make the va_list the only source. The pattern's length comes from
// strlen, so patterns with an embedded NUL must go through S_array.
Fmt S_vrun(const Env &env, const char *pat, va_list *args)
{
    return S_run(env, nullptr, pat, strlen(pat), args, nullptr, 0);
}

/* From a C argument list. */
Fmt F(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    // Passed by address, so the engine takes its arguments from this very list; va_end must wait
    // until the call is over.
    Fmt r = S_vrun(Env{}, pat, &args);
    va_end(args);
    return r;
}

/* From a C argument list, with no current op and warnings off. */
Fmt Fq(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Env env;
    // Without a current op there is no name such as sprintf to report, and messages name the
    // engine's function instead.
    env.optype = -1;
    env.warnings = false;
    Fmt r = S_vrun(env, pat, &args);
    va_end(args);
    return r;
}

/* An argument of the script-level form: a value made from a C++ value. */
struct Arg {
    // Tells S_make which one of the fields below holds the value.
    enum Kind { IV_, UV_, NV_, PV_, UTF8_, SV_ } kind;
    IV iv = 0;
    UV uv = 0;
    NV nv = 0;
    std::string pv;
    SV *sv = nullptr;
    // The constructors are not explicit, so a test can write {5, "a", 1.5} as its argument list.
    // The integer types have an overload each, which keeps a literal of any of them from being
    // ambiguous.
    Arg(int i) : kind(IV_), iv(i) {}
    Arg(long i) : kind(IV_), iv(i) {}
    Arg(long long i) : kind(IV_), iv((IV)i) {}
    Arg(double n) : kind(NV_), nv(n) {}
    Arg(const char *s) : kind(PV_), pv(s) {}
    Arg(std::string s) : kind(PV_), pv(std::move(s)) {}
    Arg(SV *s) : kind(SV_), sv(s) {}
    // An unsigned value needs a named maker, as no constructor takes one. It starts from Arg(0),
    // an exact match for the int overload, and then changes the kind.
    static Arg U(UV u) { Arg a(0); a.kind = UV_; a.uv = u; return a; }
    static Arg Utf8(const char *s) { Arg a(s); a.kind = UTF8_; return a; }
};

// Returns one reference that the caller must release. A ready-made SV gets its count raised
// instead of being copied, so S_array can release every element alike and the engine can write
// into the test's own value.
SV *S_make(const Arg &a)
{
    switch (a.kind) {
    case Arg::IV_: return Tarn_newSViv(a.iv);
    case Arg::UV_: return Tarn_newSVuv(a.uv);
    case Arg::NV_: return Tarn_newSVnv(a.nv);
    // The explicit length lets a value contain NUL bytes, as the "%#vo" case does with the bytes 8
    // and 0.
    case Arg::PV_: return Tarn_newSVpvn(a.pv.data(), a.pv.size());
    case Arg::UTF8_: {
        SV *sv = Tarn_newSVpvn(a.pv.data(), a.pv.size());
        SvUTF8_on(sv);
        return sv;
    }
    case Arg::SV_: return SvREFCNT_inc(a.sv);
    }
    // Every Kind returns from the switch; this line only gives the function an end.
    return nullptr;
}

/* From an array of values, as the script-level sprintf passes them; pattern length given or by strlen. */
Fmt S_array(const Env &env, SV *target, const std::string &pat, const std::vector<Arg> &args)
{
    // These references are held across the whole call and dropped after it, since the engine is
    // handed bare pointers.
    std::vector<SV *> svs;
    for (const Arg &a : args)
        svs.push_back(S_make(a));
    Fmt r = S_run(env, target, pat.data(), pat.size(), nullptr, svs.data(), (I32)svs.size());
    for (SV *sv : svs)
        SvREFCNT_dec(sv);
    return r;
}

// The short form used in the tables: a fresh target under the default Env, which means sprintf
// with warnings on.
Fmt A(const std::string &pat, const std::vector<Arg> &args = {})
{
    return S_array(Env{}, nullptr, pat, args);
}

/* The platform's own formatting of one value, for directives the engine hands to it. */
std::string C(const char *pat, ...)
{
    // Formatting takes two passes, one to measure and one to write. The first uses up args, so the
    // second needs its own copy.
    va_list args, again;
    va_start(args, pat);
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, pat, args);
    // A negative result from vsnprintf means failure and gives an empty string here.
    std::string out((size_t)(n > 0 ? n : 0), '\0');
    // The extra byte is the string's own terminator position, where vsnprintf writes its NUL.
    vsnprintf(out.data(), out.size() + 1, pat, again);
    va_end(again);
    va_end(args);
    return out;
}

/* Checks one result against its expected text; a result that needed a part still standing in is
   counted and left out, so that the case starts counting as soon as that part exists. */
struct Case {
    Fmt got;
    std::string want;
};

// Compares the text and checks that nothing croaked; warnings and the UTF-8 flag are not looked
// at. The results were already computed while the table was being built, so a failure is
// identified by its index, counted from 0.
void Tarn_op_check(const std::vector<Case> &cases, const char *what)
{
    int not_built = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        if (c.got.not_built) {
            not_built++;
            continue;
        }
        EXPECT_FALSE(c.got.croaked) << what << " case " << i << ": " << c.got.err;
        EXPECT_EQ(c.got.text, c.want) << what << " case " << i;
    }
    if (not_built)
        std::printf("[  NOTE    ] %s: %d case(s) need a part not yet built\n", what, not_built);
}

std::string S_repeat(char c, size_t n)
{
    return std::string(n, c);
}

// Ends each warning and croak message these tests compare. It is a plain C string, so the other
// operand of + has to be a std::string.
const char *const WARN_SUFFIX = ".\n";

} // namespace

// Each directive must read exactly the C type its size letter names, or the arguments after it
// would be misread. Rows with several directives of mixed sizes would show such a slip.
TEST(Sprintf, IntegersFromArgumentList)
{
    // Plain %u reads an int, so -1 prints as 4294967295. The h size keeps sixteen bits: 65537
    // becomes 1 and 32768 becomes -32768. A precision turns off zero filling, so "%08.3d" of 7 is
    // five spaces and 007, and a precision of 0 prints no digits for the value 0, though a + sign
    // stays. A negative width from * means left alignment, a negative precision means none was
    // given. "%#.3o" of 8 is 010, as the precision has already supplied the leading zero.
    Tarn_op_check({
        {F("%d", 42), "42"},
        {F("%d", -42), "-42"},
        {F("%i", 7), "7"},
        {F("%5d", 42), "   42"},
        {F("%-5d|", 42), "42   |"},
        {F("%05d", -3), "-0003"},
        {F("%-05d|", -3), "-3   |"},
        {F("%+d %+d", 5, -5), "+5 -5"},
        {F("% d", 5), " 5"},
        {F("%+ d", 5), "+5"},
        {F("% +d", 5), "+5"},
        {F("%.3d", 7), "007"},
        {F("%.3d", -7), "-007"},
        {F("%.0d", 0), ""},
        {F("%5.0d|", 0), "     |"},
        {F("%+.0d", 0), "+"},
        {F("%08.3d", 7), "     007"},
        {F("%d", INT_MIN), "-2147483648"},
        {F("%u", -1), "4294967295"},
        {F("%x %X", 255, 255), "ff FF"},
        {F("%#x %#X", 255, 255), "0xff 0XFF"},
        {F("%#x", 0), "0"},
        {F("%#010x", 255), "0x000000ff"},
        {F("%-#6x|", 255), "0xff  |"},
        {F("%o %#o %#o", 8, 8, 0), "10 010 0"},
        {F("%.0o|%#.0o", 0, 0), "|0"},
        {F("%#.3o", 8), "010"},
        {F("%b %#b %#B %#b", 5, 5, 5, 0), "101 0b101 0B101 0"},
        {F("%.8b", 5), "00000101"},
        {F("%hd %hu", 65537, 65538), "1 2"},
        {F("%hd", 32768), "-32768"},
        {F("%ld %lu", LONG_MIN, ULONG_MAX), "-9223372036854775808 18446744073709551615"},
        {F("%lld %qd %Ld", (I64)-1, (I64)2, (I64)3), "-1 2 3"},
        {F("%llu %qx", (U64)UINT64_MAX, (U64)0xabcdef0123ULL), "18446744073709551615 abcdef0123"},
        {F("%Vd %Vu", (IV)IV_MIN, (UV)UV_MAX), "-9223372036854775808 18446744073709551615"},
        {F("%D %U %O", (I64)IV_MIN, (U64)UV_MAX, (U64)UV_MAX),
         "-9223372036854775808 18446744073709551615 1777777777777777777777"},
        {F("%*d|", 5, 42), "   42|"},
        {F("%*d|", -5, 42), "42   |"},
        {F("%-*d|", 5, 42), "42   |"},
        {F("%.*d", 3, 7), "007"},
        {F("%.*d", -1, 7), "7"},
        {F("%*.*d|", 6, 3, 7), "   007|"},
        {F("%p", (void *)0xdeadbeefUL), "deadbeef"},
        {F("%12p|", (void *)0xdeadbeefUL), "    deadbeef|"},
        {F("%1000d", 1), S_repeat(' ', 999) + "1"},
        {F("%.300d", 1), S_repeat('0', 299) + "1"},
    }, "integers from an argument list");
}

TEST(Sprintf, StringsCharactersAndPercent)
{
    // A null char pointer prints as "(null)", and the precision cuts that text as well, giving
    // "(nu" for 3. The 0 flag fills strings with zeros. A percent sign obeys width and precision
    // like a one-character string, so "%5%" is padded and "%.0%" prints nothing.
    Tarn_op_check({
        {F("%s", "abc"), "abc"},
        {F("%s", (char *)nullptr), "(null)"},
        {F("[%s]", (char *)nullptr), "[(null)]"},
        {F("%.3s", (char *)nullptr), "(nu"},
        {F("%5s|", "abc"), "  abc|"},
        {F("%-5s|", "abc"), "abc  |"},
        {F("%.2s", "abc"), "ab"},
        {F("%.5s", "abc"), "abc"},
        {F("%5.1s|", "abc"), "    a|"},
        {F("%05s", "ab"), "000ab"},
        {F("%*s|", -4, "ab"), "ab  |"},
        {F("%c%c", 'O', 'K'), "OK"},
        {F("%3c|%-3c|", 'A', 'B'), "  A|B  |"},
        {F("%c", 200), "\xc8"},
        {F("%%"), "%"},
        {F("%5%"), "    %"},
        {F("%-5%|"), "%    |"},
        {F("%.0%|"), "|"},
        {F("100%% of %s", "it"), "100% of it"},
        {F(""), ""},
    }, "strings");
}

TEST(Sprintf, FloatsFromArgumentList)
{
    // Where the digits are too many to write out, C gives the platform's own result as the
    // expected text. Fixed strings serve the rest, such as "%400.2f" of 1.5: 396 spaces and four
    // characters.
    const double third = 1.0 / 3;
    Tarn_op_check({
        {F("%f", 3.14159), "3.141590"},
        {F("%.2f", 3.14159), "3.14"},
        {F("%8.3f|", 3.14159), "   3.142|"},
        {F("%-8.3f|", 3.14159), "3.142   |"},
        {F("%+.1f % .1f", 3.14159, 3.14159), "+3.1  3.1"},
        {F("%08.2f", -3.14159), "-0003.14"},
        {F("%#.0f", 3.0), "3."},
        {F("%F", 1.5), "1.500000"},
        {F("%e", 12345.678), "1.234568e+04"},
        {F("%E", 12345.678), "1.234568E+04"},
        {F("%12.3e|", 12345.678), "   1.235e+04|"},
        {F("%.60e", 1.0), "1." + S_repeat('0', 60) + "e+00"},
        {F("%.60E", third), C("%.60E", third)},
        {F("%.300e", third), C("%.300e", third)},
        {F("%70.60e|", third), C("%70.60e|", third)},
        {F("%g %g", 0.0001, 1e-5), "0.0001 1e-05"},
        {F("%G", 1e-5), "1E-05"},
        {F("%#g", 1.0), "1.00000"},
        {F("%.3g", 3.14159), "3.14"},
        {F("%.10g", third), "0.3333333333"},
        {F("%.300g", third), C("%.300g", third)},
        {F("%.500f", 1e300), C("%.500f", 1e300)},
        {F("%f", 1e308), C("%f", 1e308)},
        {F("%400.2f", 1.5), S_repeat(' ', 396) + "1.50"},
        {F("%*.*f|", 8, 2, 2.5), "    2.50|"},
        {F("%.*f", -1, 2.5), "2.500000"},
        {F("%Lf %.3Lf", 1.5L, 2.0L / 3), "1.500000 0.667"},
        {F("%qf", 1.25L), "1.250000"},
        {F("%.0Lf", 1e30L), C("%.0Lf", 1e30L)},
        {F("%Lf", LDBL_MAX), C("%Lf", LDBL_MAX)},
        {F("%.3Lf", -LDBL_MAX), C("%.3Lf", -LDBL_MAX)},
        {F("%lf", 0.5), "0.500000"},
    }, "floats");
}

// The value 0.49999999999999994 is the largest double below one half; adding 0.5 to it rounds up
// to 1.0, so rounding by adding and truncating would print 1. 18446744073709549568 is the largest
// double below 2^64 and the next row is 2^64 itself, one on each side of the limit. With long
// double, 4611686018427387904.5 goes down to the even neighbour and 4611686018427387905.5 goes up
// to ...906.
TEST(Sprintf, FloatRoundingToIntegers)
{
    /* %.0f with nothing around it skips the platform formatter: ties go to even, a negative value keeps
       its sign even when it rounds to zero, and values past 2^64 take the general path. */
    Tarn_op_check({
        {F("%.0f", 0.5), "0"},
        {F("%.0f", 1.5), "2"},
        {F("%.0f", 2.5), "2"},
        {F("%.0f", 3.5), "4"},
        {F("%.0f", 0.49999999999999994), "0"},
        {F("%.0f", -0.3), "-0"},
        {F("%.0f", -0.5), "-0"},
        {F("%.0f", -1.5), "-2"},
        {F("%.0f", 4503599627370497.0), "4503599627370497"},
        {F("%.0f", 9007199254740993.0), C("%.0f", 9007199254740993.0)},
        {F("%.0f", 9223372036854775808.0), "9223372036854775808"},
        {F("%.0f", 18446744073709549568.0), "18446744073709549568"},
        {F("%.0f", 18446744073709551616.0), "18446744073709551616"},
        {F("%.0f", 1e30), "1000000000000000019884624838656"},
        {F("%.0Lf", 18446744073709551615.0L), "18446744073709551615"},
        {F("%.0Lf", 4611686018427387904.5L), "4611686018427387904"},
        {F("%.0Lf", 4611686018427387905.5L), "4611686018427387906"},
        {A("%.0f", {2.5}), "2"},
        {A("%.f", {-0.3}), "-0"},
        {A("%.00f", {7.5}), "8"},
        {A("%.0f", {1e30}), "1000000000000000019884624838656"},
        {A("%.0f", {}), ""},
    }, "rounding to integers");
}

TEST(Sprintf, FixedPointMatchesThePlatform)
{
    /* %f with up to 19 digits after the point is computed exactly without the platform formatter; across
       magnitudes, exact ties, subnormals and flags it must print what the platform prints. */
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1e-300, 5e-324, -5e-324,
                                  2.2250738585072014e-308, 0.1, 0.7, 1.0 / 3, 2.0 / 3, 123456.789, 1e15 + 0.5,
                                  4503599627370495.5, 9007199254740991.0, 1e19, 18446744073709549568.0,
                                  18446744073709551616.0, 1e22, 0.0005, 0.00049999999999999999, 999.9995,
                                  9.9999999999999995, 0.045, 1.0005, 2.675};
    // A fixed seed makes the sequence the same on every run, so a failing value can be reproduced.
    // The multiplication is meant to wrap at 64 bits.
    U64 state = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < 1500; i++) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        /* Random signs and mantissas over exponents from 2^-80 to 2^70. */
        const double mant = (double)(state >> 11) / 9007199254740992.0;
        // The shift by 11 above leaves 53 bits, as many as a double holds, so dividing by 2^53
        // gives an exact value from 0 up to but not including 1. Here the remainder runs from 0 to
        // 150, and taking 80 off gives exponents from -80 to 70. The lowest bit picks the sign.
        const int exp2 = (int)((state >> 3) % 151) - 80;
        values.push_back(ldexp((state & 1) ? -mant : mant, exp2));
    }
    static const char *const flags[] = {"", "+", " ", "-", "0", "#", "+0"};
    SV *sv = Tarn_newSVpvn("", 0);
    int checked = 0;
    for (double v : values) {
        // Running to 21 crosses the limit of 19 digits, so the exact computation, the general path
        // and the step between them are all compared.
        for (int prec = 0; prec <= 21; prec++) {
            for (const char *f : flags) {
                for (int width : {0, 30}) {
                    // The longest pattern is "%+030.21f", nine characters and a NUL.
                    char pat[32];
                    if (width)
                        snprintf(pat, sizeof pat, "%%%s%d.%df", f, width, prec);
                    else
                        snprintf(pat, sizeof pat, "%%%s.%df", f, prec);
                    // Formats straight into one reused target, without the stderr capture and
                    // state changes that F would repeat for every combination.
                    Tarn_sv_setpvf(sv, pat, v);
                    const std::string want = C(pat, v);
                    // An assertion that stops at the first mismatch; one mistake in the engine
                    // could otherwise be reported many thousands of times.
                    ASSERT_EQ(std::string(SvPVX(sv), SvCUR(sv)), want) << pat << " of " << v;
                    checked++;
                }
            }
        }
        // A bare %f has the default precision of six and is checked once per value, outside the
        // count.
        Tarn_sv_setpvf(sv, "%f", v);
        ASSERT_EQ(std::string(SvPVX(sv), SvCUR(sv)), C("%f", v));
    }
    // 31 listed and 1500 generated values, times 22 precisions, 7 flag sets and 2 widths, make
    // 471548 checks. The lower bound guards against a change that quietly empties one of the
    // loops.
    EXPECT_GT(checked, 100000);
    SvREFCNT_dec(sv);
}

TEST(Sprintf, NotANumberInfinityAndNegativeZero)
{
    // How a NaN is printed, its sign included, is left to the platform, so those rows compare with
    // C. Infinity has fixed texts: the capital conversions print INF, the precision has no effect
    // and the width still pads.
    const double inf = INFINITY, nan = NAN;
    Tarn_op_check({
        {F("%f %f", inf, -inf), "inf -inf"},
        {F("%e %g %E %G", inf, inf, inf, inf), "inf inf INF INF"},
        {F("%f", nan), C("%f", nan)},
        {F("%5.1f|%-5.1f|", inf, inf), "  inf|inf  |"},
        {F("%.60e", nan), C("%.60e", nan)},
        {F("%.0f", inf), "inf"},
        {F("%.0f", nan), C("%.0f", nan)},
        {F("%.0f %.1f %g %e", -0.0, -0.0, -0.0, -0.0), "-0 -0.0 -0 -0.000000e+00"},
        {F("%+.1f", 0.0), "+0.0"},
        {A("%.0f %.1f %.3g", {-0.0, -0.0, -0.0}), "-0 -0.0 -0"},
        {A("%.0f", {inf}), "inf"},
        {A("%.3g", {nan}), C("%.3g", nan)},
        {A("%.2f", {-inf}), "-inf"},
    }, "NaN, Inf and -0.0");
}

TEST(Sprintf, ArraySourceConversions)
{
    // Integers from values are 64 bits wide, unlike plain %d from a C list: UV_MAX under %d is -1,
    // and -1 under %u is 18446744073709551615. The h size still cuts, so -1 under %hu gives 65535.
    // Fractions are cut toward zero, 3.7 to 3 and -3.7 to -3, and strings such as "12" are
    // converted to numbers first, also when they supply a width.
    Tarn_op_check({
        {A("%d|%i", {42, -42}), "42|-42"},
        {A("%d", {3.7}), "3"},
        {A("%d", {-3.7}), "-3"},
        {A("%d", {"12"}), "12"},
        {A("%d", {Arg::U(UV_MAX)}), "-1"},
        {A("%u", {-1}), "18446744073709551615"},
        {A("%x %X %o %b", {255, 255, 8, 5}), "ff FF 10 101"},
        {A("%#x %#o %#b", {255, 8, 5}), "0xff 010 0b101"},
        {A("%hd %hu", {65537, -1}), "1 65535"},
        {A("%ld %lld %qd %Vd", {1, 2, 3, 4}), "1 2 3 4"},
        {A("%D %U %O", {-1, -1, 8}), "-1 18446744073709551615 10"},
        {A("%c", {65}), "A"},
        {A("%c", {200}), "\xc8"},
        {A("%s|", {"abc"}), "abc|"},
        {A("%5s|%-5s|%.2s|", {"abc", "abc", "abc"}), "  abc|abc  |ab|"},
        {A("%s", {12}), "12"},
        {A("%s", {"abc"}), "abc"},
        {A("%s", {}), ""},
        {A("%.3f|%e", {2.0 / 3, 12345.678}), "0.667|1.234568e+04"},
        {A("%.3g", {3.14159}), "3.14"},
        {A("%.15g", {0.1}), "0.1"},
        {A("%.2g", {"1234"}), "1.2e+03"},
        {A("%.3G", {1e-10}), "1E-10"},
        {A("%.0g", {2.5}), "2"},
        {A("%g", {1e100}), "1e+100"},
        {A("%f", {"1.5"}), "1.500000"},
        {A("%*d|", {5, 42}), "   42|"},
        {A("%*d|", {-5, 42}), "42   |"},
        {A("%-*d|", {-5, 42}), "42   |"},
        {A("%.*f", {2, 3.14159}), "3.14"},
        {A("%.*f", {-1, 3.14159}), "3.141590"},
        {A("%*.*f|", {8, 2, 3.14159}), "    3.14|"},
        {A("%*d|", {"3", 1}), "  1|"},
        {A("%%|%5%|%-3%|", {}), "%|    %|%  |"},
        {A("literal only", {1}), "literal only"},
    }, "array source");
}

// In "%1$s%1$s%s" the last directive still takes the first argument, hence aaa. Widths can be
// indexed too: "%2$*1$d" takes the width 5 from the first argument and the value 42 from the
// second, while "%*3$d" takes only its width from the third and prints the first. An index past
// the end prints as an empty string.
TEST(Sprintf, ExplicitIndexes)
{
    /* An explicit index picks an argument without moving the counter that plain directives follow. */
    Tarn_op_check({
        {A("%2$s %1$s", {"a", "b"}), "b a"},
        {A("%2$s %s", {"a", "b"}), "b a"},
        {A("%1$s%1$s%s", {"a", "b"}), "aaa"},
        {A("%s %1$s %s", {"a", "b"}), "a a b"},
        {A("%3$d-%1$d-%2$d", {1, 2, 3}), "3-1-2"},
        {A("%2$*1$d|", {5, 42}), "   42|"},
        {A("%*3$d|", {42, 0, 6}), "    42|"},
        {A("%1$vd %2$s", {"\x01\x02", "x"}), "1.2 x"},
        {A("%2$5s|", {"a", "b"}), "    b|"},
        {A("%10$s|", {"a"}), "|"},
    }, "explicit indexes");
}

TEST(Sprintf, Vectors)
{
    // From a C list, %vd takes an SV pointer and %*vd takes two, the joining string first. Both
    // values must therefore live until the whole table has been built.
    SV *ver = Tarn_newSVpvn("\x01\x16\x7f", 3);
    SV *colon = Tarn_newSVpvn(":", 1);
    // The v flag prints the code of each character, joined by dots: "1.2" holds the characters 49,
    // 46 and 50. Width, precision and # apply to each number, but + marks only the first. A *
    // before the v takes the joining string from the arguments, so "%0*v8b" reads a space as
    // joiner and then fills each number to eight digits. An empty string has no numbers and prints
    // nothing, not even the width.
    Tarn_op_check({
        {A("%vd", {"1.2"}), "49.46.50"},
        {A("%vd", {"\x01\x16\x7f"}), "1.22.127"},
        {A("%vd", {""}), ""},
        {A("[%vd]", {""}), "[]"},
        {A("[%v5d]", {""}), "[]"},
        {A("%vd", {}), ""},
        {A("%+vd", {"\x01\x02\x03"}), "+1.2.3"},
        {A("%vx %vX", {"\xab\x0c", "\xab\x0c"}), "ab.c AB.C"},
        {A("%#vx", {"\x01\x10"}), "0x1.0x10"},
        {A("%#vo", {std::string("\x08\x00", 2)}), "010.0"},
        {A("%vb", {"\x05\x02"}), "101.10"},
        {A("%vu", {"\xff"}), "255"},
        {A("%v02x", {"\x01\x02\xff"}), "01.02.ff"},
        {A("%v3d|", {"\x01\x02"}), "  1.  2|"},
        {A("%-v3d|", {"\x01\x02"}), "1  .2  |"},
        {A("%v.3d", {"\x01\x02"}), "001.002"},
        {A("%0*v8b", {" ", "\x05\x0a"}), "00000101 00001010"},
        {A("%*vX", {":", "\x0a\x0b\x0c"}), "A:B:C"},
        {A("%*vd", {"", "\x01\x02\x03"}), "123"},
        {A("%*vd", {" and ", "\x01\x02"}), "1 and 2"},
        {A("%-*v3d|", {":", "\x01\x02"}), "1  :2  |"},
        {A("%*v02x", {"-", "\x0a\x0b"}), "0a-0b"},
        {A("%*2$vd", {"\x01\x02", "::"}), "1::2"},
        {A("%vd %s", {"\x01\x02", "x"}), "1.2 x"},
        {F("%vd", ver), "1.22.127"},
        {F("%*vd", colon, ver), "1:22:127"},
        {F("<%*vd>", colon, ver), "<1:22:127>"},
        {F("%#*vx", colon, ver), "0x1:0x16:0x7f"},
    }, "vectors");
    SvREFCNT_dec(ver);
    SvREFCNT_dec(colon);
}

TEST(Sprintf, EmbeddedValues)
{
    // With the minus flag, %p prints the text of the value pointed to and not its address. The
    // number in "%-3p" is then a limit on the length, which cuts "abcdef" to "abc", and no field
    // width.
    SV *v = Tarn_newSVpvn("abcdef", 6);
    SV *n = Tarn_newSViv(12);
    Tarn_op_check({
        {F("%-p", v), "abcdef"},
        {F("[%-p]", v), "[abcdef]"},
        {F("[%-3p]", v), "[abc]"},
        {F("%-p and %s", v, "more"), "abcdef and more"},
        {F("<%-p>", n), "<12>"},
        {F("%-p", n), "12"},
    }, "%-p");
    SvREFCNT_dec(v);
    SvREFCNT_dec(n);
}

TEST(Sprintf, PointerWidthWarns)
{
    /* %<num>p is still a pointer with a width, but the number may mean something else some day. */
    const Fmt r = F("%5p", (void *)0xab);
    if (r.not_built)
        GTEST_SKIP() << r.err;
    EXPECT_EQ(r.text, "   ab");
    // The whole captured output is compared, so a second warning would fail the test as well.
    EXPECT_EQ(r.err, std::string("internal %5p might conflict with future printf extensions") + WARN_SUFFIX);
}

TEST(Sprintf, WrittenCount)
{
    // Each variable starts at -1, a count that cannot occur, so a directive that stored nothing
    // would be noticed.
    int i = -1;
    short h = -1;
    long l = -1;
    I64 q = -1;
    IV v = -1;
    const Fmt r = F("abc%n de%hn%ln%lln%Vn|", &i, &h, &l, &q, &v);
    // The %n directives add no text themselves: the first sees the three characters of "abc", and
    // the other four all see the six of "abc de".
    EXPECT_EQ(r.text, "abc de|");
    EXPECT_EQ(i, 3);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(l, 6);
    EXPECT_EQ(q, 6);
    EXPECT_EQ(v, 6);

    /* Only what this call appended counts, whatever the target held before. */
    SV *sv = Tarn_newSVpvn("before", 6);
    int n = -1;
    Tarn_sv_catpvf(sv, "ab%ncd", &n);
    // The target already held six characters, yet the count is 2.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "beforeabcd");

    /* From an array, into the argument value. */
    SV *target = Tarn_newSVpvn("xyz", 3);
    // Arg passes this very scalar on, so what the engine stores can be read here after the call.
    SV *count = Tarn_newSV(0);
    const Fmt a = S_array(Env{}, target, "12345%n!", {Arg(count)});
    if (!a.not_built) {
        EXPECT_EQ(a.text, "xyz12345!");
        EXPECT_TRUE(SvIOK(count));
        EXPECT_EQ(SvUVX(count), 5u);
    }
    SvREFCNT_dec(sv);
    SvREFCNT_dec(target);
    SvREFCNT_dec(count);
}

TEST(Sprintf, InvalidConversions)
{
    /* The directive goes out as written; under sprintf and printf with the category on it also warns, and
       the argument it would have taken is left for the next directive. */
    struct Row {
        // The text is what every run must print; the warning, without its ending, is expected only
        // when an op is current and the category is on.
        std::string pat;
        int optype;
        std::vector<Arg> args;
        std::string text;
        std::string warning;
    };
    // The warning quotes the directive only up to the character that made it invalid, which can be
    // less than what is printed: "%3vd" is printed whole but quoted as "%3v", and "%hhd" as "%hh".
    // Unprintable characters are quoted in octal, so the byte 1 shows as \001. In "%z%d" the 5 is
    // still unused when %d is reached, giving "%z5".
    const std::vector<Row> rows = {
        {"%z", OP_SPRINTF, {1}, "%z", "Invalid conversion in sprintf: \"%z\""},
        {"%z%d", OP_SPRINTF, {5}, "%z5", "Invalid conversion in sprintf: \"%z\""},
        {"%y", OP_PRTF, {1}, "%y", "Invalid conversion in printf: \"%y\""},
        {"abc%", OP_SPRINTF, {1}, "abc%", "Invalid conversion in sprintf: end of string"},
        {"%-08.3k|", OP_SPRINTF, {1}, "%-08.3k|", "Invalid conversion in sprintf: \"%-08.3k\""},
        {std::string("%\x01"), OP_SPRINTF, {1}, "%\x01", "Invalid conversion in sprintf: \"%\\001\""},
        {std::string("a%\0b", 4), OP_SPRINTF, {1}, std::string("a%\0b", 4), "Invalid conversion in sprintf: \"%\\000\""},
        {"%vs", OP_SPRINTF, {"ab"}, "%vs", "Invalid conversion in sprintf: \"%vs\""},
        {"%vc", OP_SPRINTF, {"ab"}, "%vc", "Invalid conversion in sprintf: \"%vc\""},
        {"%v%", OP_SPRINTF, {"ab"}, "%v%", "Invalid conversion in sprintf: \"%v%\""},
        {"%vf", OP_SPRINTF, {"ab"}, "%vf", "Invalid conversion in sprintf: \"%vf\""},
        {"%vn", OP_SPRINTF, {"ab"}, "%vn", "Invalid conversion in sprintf: \"%vn\""},
        {"%3vd", OP_SPRINTF, {"ab"}, "%3vd", "Invalid conversion in sprintf: \"%3v\""},
        {"%vvd", OP_SPRINTF, {"ab"}, "%vvd", "Invalid conversion in sprintf: \"%vv\""},
        {"%#p", OP_SPRINTF, {1}, "%#p", "Invalid conversion in sprintf: \"%#p\""},
        {"%vp", OP_SPRINTF, {"ab"}, "%vp", "Invalid conversion in sprintf: \"%vp\""},
        {"%hf", OP_SPRINTF, {1.5}, "%hf", "Invalid conversion in sprintf: \"%hf\""},
        {"%*3d|%d", OP_SPRINTF, {7}, "%*3d|7", "Invalid conversion in sprintf: \"%*3d\""},
        {"%.*3$d", OP_SPRINTF, {7}, "%.*3$d", "Invalid conversion in sprintf: \"%.*3$\""},
        {"%0$s", OP_SPRINTF, {"a"}, "%0$s", "Invalid conversion in sprintf: \"%0$\""},
        {"%hhd", OP_SPRINTF, {1}, "%hhd", "Invalid conversion in sprintf: \"%hh\""},
        {"%zu", OP_SPRINTF, {1}, "%zu", "Invalid conversion in sprintf: \"%z\""},
        {"%2$z %s", OP_SPRINTF, {"a", "b"}, "%2$z a", "Invalid conversion in sprintf: \"%2$z\""},
    };
    int not_built = 0;
    for (const Row &row : rows) {
        Env env;
        env.optype = row.optype;
        // Every row runs three times. The text must be the same each time and only this first run
        // may warn.
        const Fmt on = S_array(env, nullptr, row.pat, row.args);
        env.warnings = false;
        const Fmt off = S_array(env, nullptr, row.pat, row.args);
        // Warnings are switched on again for the third run, so its silence can come only from the
        // missing op.
        env.warnings = true;
        env.optype = -1;
        const Fmt noop = S_array(env, nullptr, row.pat, row.args);
        if (on.not_built || off.not_built || noop.not_built) {
            not_built++;
            continue;
        }
        EXPECT_EQ(on.text, row.text) << row.pat;
        EXPECT_EQ(on.err, row.warning + WARN_SUFFIX) << row.pat;
        EXPECT_EQ(off.text, row.text) << row.pat;
        EXPECT_EQ(off.err, "") << row.pat;
        EXPECT_EQ(noop.text, row.text) << row.pat;
        EXPECT_EQ(noop.err, "") << row.pat;
    }
    if (not_built)
        std::printf("[  NOTE    ] invalid conversions: %d case(s) need a part not yet built\n", not_built);

    /* Native callers get the text back without a warning. */
    const Fmt native = F("%z|%s", "x");
    // F runs with sprintf as the current op and warnings on, so the silence here is due to the C
    // argument list. The %s after the bad directive still gets "x".
    EXPECT_EQ(native.text, "%z|x");
    EXPECT_EQ(native.err, "");
}

TEST(Sprintf, MissingArguments)
{
    /* A missing argument is the false value, with a warning naming the op. */
    struct Row {
        std::string pat;
        std::vector<Arg> args;
        int optype;
        std::string text;
        // Left empty for the rows that must stay silent.
        std::string err;
    };
    // A pattern that is only "%s" or "%.2f" prints nothing and stays silent without an argument,
    // but any further text brings the usual handling back: "%.2f|" prints 0.00 and warns. With
    // "%*d|" and a single 5, the width is served first and the value is what is missing. With no
    // arguments at all both are missing, yet only one warning is expected.
    const std::vector<Row> rows = {
        {"%d", {}, OP_SPRINTF, "0", "Missing argument in sprintf"},
        {"%s", {}, OP_SPRINTF, "", ""},
        {"%s%s", {"a"}, OP_SPRINTF, "a", "Missing argument in sprintf"},
        {"%.2f", {}, OP_SPRINTF, "", ""},
        {"%.2f|", {}, OP_SPRINTF, "0.00|", "Missing argument in sprintf"},
        {"%d", {}, -1, "0", "Missing argument in sv_vcatpvfn()"},
        {"%3$s|", {"a"}, OP_SPRINTF, "|", "Missing argument in sprintf"},
        {"%*d|", {5}, OP_SPRINTF, "    0|", "Missing argument in sprintf"},
        {"%*vd|", {}, OP_SPRINTF, "|", "Missing argument in sprintf"},
        {"%*d|", {}, OP_SPRINTF, "0|", "Missing argument in sprintf"},
    };
    for (const Row &row : rows) {
        Env env;
        env.optype = row.optype;
        const Fmt r = S_array(env, nullptr, row.pat, row.args);
        if (r.not_built)
            continue;
        EXPECT_EQ(r.text, row.text) << row.pat;
        EXPECT_EQ(r.err, row.err.empty() ? "" : row.err + WARN_SUFFIX) << row.pat;
        // Turning warnings off must change the messages alone, not the text.
        env.warnings = false;
        const Fmt quiet = S_array(env, nullptr, row.pat, row.args);
        EXPECT_EQ(quiet.text, row.text) << row.pat;
        EXPECT_EQ(quiet.err, "") << row.pat;
    }
}

TEST(Sprintf, HugeWidthsAndPrecisions)
{
    struct Row {
        // Filled in while the table is being built, so each croak has already been caught and
        // stored when the loop starts.
        Fmt got;
        std::string croak;
    };
    // The limit is 2147483647, and 2147483648 is the first number past it. Values from arguments
    // are tested beyond 32 bits because cutting them would hide the overflow: 4294967301 is 2^32 +
    // 5 and would pass as a width of 5, and -2147483649 would turn into 2147483647. The last row
    // has a precision that is itself allowed, but the buffer it calls for is not, hence the
    // different message.
    const std::vector<Row> rows = {
        {A("%2147483648d", {1}), "Integer overflow in format string for sprintf"},
        {A("%.2147483648d", {1}), "Integer overflow in format string for sprintf"},
        {A("%99999999999999999999s", {1}), "Integer overflow in format string for sprintf"},
        {A("%2147483648$d", {1}), "Integer overflow in format string for sprintf"},
        {A("%*2147483648$d", {1}), "Integer overflow in format string for sprintf"},
        {Fq("%2147483648d", 1), "Integer overflow in format string for sv_vcatpvfn"},
        {A("%*d", {(long)IV_MAX, 1}), "Integer overflow in format string for sprintf"},
        {A("%*d", {(long)IV_MIN, 1}), "Integer overflow in format string for sprintf"},
        {A("%.*d", {(long)IV_MAX, 1}), "Integer overflow in format string for sprintf"},
        {A("%*s", {(long)IV_MAX, "a"}), "Integer overflow in format string for sprintf"},
        {A("%v*d", {"\x01", (long)IV_MAX}), "Integer overflow in format string for sprintf"},
        {A("%*f", {(long)IV_MAX, 1.0}), "Integer overflow in format string for sprintf"},
        {A("%.*f", {(long)IV_MAX, 1.0}), "Integer overflow in format string for sprintf"},
        {A("%.*e", {(long)IV_MAX, 1.0}), "Integer overflow in format string for sprintf"},
        {A("%*d", {4294967301L, 1}), "Integer overflow in format string for sprintf"},
        {A("%*d", {-2147483649L, 1}), "Integer overflow in format string for sprintf"},
        {A("%.*f", {2147483648L, 1.0}), "Integer overflow in format string for sprintf"},
        {F("%.2147483647f", 1.0), "panic: memory wrap"},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_TRUE(rows[i].got.croaked) << "case " << i;
        EXPECT_EQ(rows[i].got.err, rows[i].croak + WARN_SUFFIX) << "case " << i;
    }

    /* A target keeps what was appended before the directive that failed. */
    SV *target = Tarn_newSVpvn("", 0);
    // The text and the %s before the bad width are already in the target when the croak comes, and
    // S_run reads the target afterwards.
    const Fmt r = S_array(Env{}, target, "kept %s %*d", {"this", (long)IV_MAX, 1});
    EXPECT_TRUE(r.croaked);
    EXPECT_EQ(r.text, "kept this ");
    SvREFCNT_dec(target);

    /* Large but possible sizes simply work. */
    Tarn_op_check({
        {A("%*d", {100000, 1}), S_repeat(' ', 99999) + "1"},
        {A("%.*d", {100000, 1}), S_repeat('0', 99999) + "1"},
        {A("%.*f", {2000, 0.5}), "0.5" + S_repeat('0', 1999)},
        {A("%.*e", {2000, 0.5}), "5." + S_repeat('0', 2000) + "e-01"},
        {A("%*.3e|", {3000, 0.5}), S_repeat(' ', 2991) + "5.000e-01|"},
        {A("%.2147483647s", {"abc"}), "abc"},
    }, "large sizes");
}

TEST(Sprintf, Utf8)
{
    // Six bytes but three characters, so a width of 5 must add two spaces; counting bytes would
    // add none.
    const char *const e3 = "\xc3\xa9\xc3\xa9\xc3\xa9"; /* three two-byte characters */
    // Width and precision count characters, so "%.2s" keeps four bytes here. Once a UTF-8 value
    // joins in, the whole result is UTF-8, and the plain byte E9 becomes the pair C3 A9 whether it
    // stands before or after that value. In the vector row C5 8D is the single character 333.
    std::vector<Case> cases = {
        {A("%c", {256}), "\xc4\x80"},
        {A("%3c|", {256}), "  \xc4\x80|"},
        {A("%s", {Arg::Utf8(e3)}), e3},
        {A("%.2s|", {Arg::Utf8(e3)}), "\xc3\xa9\xc3\xa9|"},
        {A("%5s|", {Arg::Utf8(e3)}), std::string("  ") + e3 + "|"},
        {A("%-5.1s|", {Arg::Utf8(e3)}), "\xc3\xa9    |"},
        {A("%5.4s|", {Arg::Utf8(e3)}), std::string("  ") + e3 + "|"},
        {A("%5.3s|", {Arg::Utf8(e3)}), std::string("  ") + e3 + "|"},
        {A("\xe9%s", {Arg::Utf8("x")}), "\xc3\xa9x"},
        {A("%s\xe9", {Arg::Utf8("x")}), "x\xc3\xa9"},
        {A("%s-%s", {"\xe9", Arg::Utf8("\xc4\x80")}), "\xc3\xa9-\xc4\x80"},
        {A("%vd", {Arg::Utf8("\x01\x16\xc5\x8d")}), "1.22.333"},
        {A("%*vd", {Arg::Utf8("\xc4\x80"), "\x01\x02"}), "1\xc4\x80" "2"},
    };
    Tarn_op_check(cases, "UTF-8");
    const Fmt wide = A("%c", {256});
    if (!wide.not_built) {
        // Checked on its own because Tarn_op_check compares bytes and not the flag.
        EXPECT_TRUE(wide.utf8);
    }
    const Fmt narrow = A("%c", {200});
    // A code up to 255 fits in one byte, so %c gives no reason to turn the target into UTF-8.
    EXPECT_FALSE(narrow.utf8);

    /* Under the bytes pragma a code above 255 is cut to a byte and strings count bytes. */
    Env bytes;
    bytes.bytes = true;
    // 256 + 'A' is 321, and its low eight bits are 65, the letter A again.
    const Fmt cut = S_array(bytes, nullptr, "%c", {256 + 'A'});
    EXPECT_EQ(cut.text, "A");
    EXPECT_FALSE(cut.utf8);
    const Fmt raw = S_array(bytes, nullptr, "%.3s", {Arg::Utf8(e3)});
    // Three bytes are one whole character and the first half of the next; the result is plain
    // bytes, so that split is expected.
    EXPECT_EQ(raw.text, "\xc3\xa9\xc3");
    EXPECT_FALSE(raw.utf8);
}

TEST(Sprintf, Wrappers)
{
    // The set forms replace what the scalar held and the cat forms add to it, so the checks below
    // depend on their order.
    SV *sv = Tarn_newSVpvn("old", 3);
    Tarn_sv_setpvf(sv, "%d-%s", 1, "a");
    EXPECT_STREQ(SvPVX(sv), "1-a");
    Tarn_sv_catpvf(sv, "+%d", 2);
    EXPECT_STREQ(SvPVX(sv), "1-a+2");
    Tarn_sv_setpvf_mg(sv, "%s", "m");
    EXPECT_STREQ(SvPVX(sv), "m");
    Tarn_sv_catpvf_mg(sv, "%x", 255);
    EXPECT_STREQ(SvPVX(sv), "mff");
    EXPECT_EQ(SvCUR(sv), 3u);

    SV *args[2] = {Tarn_newSViv(7), Tarn_newSVpvn("x", 1)};
    // The third argument is the pattern's length, 5 here. The "x" is no number, so %d prints 0 for
    // it.
    Tarn_sv_vsetpvfn(sv, "%s=%d", 5, nullptr, args, 2, nullptr);
    EXPECT_STREQ(SvPVX(sv), "7=0");
    Tarn_sv_vsetpvfn(sv, "%2$s=%1$d", 9, nullptr, args, 2, nullptr);
    EXPECT_STREQ(SvPVX(sv), "x=7");
    /* The length bounds the pattern; what follows it is not read. */
    Tarn_sv_vsetpvfn(sv, "%d and more", 2, nullptr, args, 2, nullptr);
    EXPECT_STREQ(SvPVX(sv), "7");

    struct Row {
        IV iv;
        const char *text;
    };
    // IV_MIN is the awkward value: its magnitude, 9223372036854775808, does not fit in an IV, so
    // simply negating it would overflow.
    const Row rows[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {IV_MAX, "9223372036854775807"},
                        {IV_MIN, "-9223372036854775808"}};
    for (const Row &row : rows) {
        // The return value is the scalar passed in, and the _mg form below must return the same.
        EXPECT_EQ(Tarn_sv_setpviv(sv, row.iv), sv);
        EXPECT_STREQ(SvPVX(sv), row.text);
        EXPECT_TRUE(SvPOK(sv));
        EXPECT_EQ(Tarn_sv_setpviv_mg(sv, row.iv), sv);
        EXPECT_STREQ(SvPVX(sv), row.text);
    }
    SV *fresh = Tarn_newSVpvf("%s %d %.1f", "new", 3, 0.25);
    // 0.25 lies exactly between 0.2 and 0.3, and the tie goes to the even digit.
    EXPECT_STREQ(SvPVX(fresh), "new 3 0.2");
    SvREFCNT_dec(fresh);
    SvREFCNT_dec(args[0]);
    SvREFCNT_dec(args[1]);
    SvREFCNT_dec(sv);
}

TEST(Sprintf, TargetBecomesPlainString)
{
    /* A number formatted onto keeps only its string. */
    SV *sv = Tarn_newSVpvn("12", 2);
    (void)SvIV(sv);
    Tarn_sv_catpvf(sv, "%d", 3);
    EXPECT_STREQ(SvPVX(sv), "123");
    // Reading SvIV above gave the scalar a numeric value of 12. If that flag outlived the append,
    // a later numeric read could still give 12 for the string "123".
    EXPECT_FALSE(SvIOKp(sv));
    EXPECT_TRUE(SvPOK(sv));

    /* A value formatted into itself is read as it stands when its directive is reached. */
    Tarn_sv_setpvn(sv, "ab", 2);
    Tarn_sv_catpvf(sv, "%-p!", sv);
    // The "ab" already in the target is what %-p appends, followed by the mark.
    EXPECT_STREQ(SvPVX(sv), "abab!");
    Tarn_sv_catpvf(sv, "%-3p|%-p", sv, sv);
    // The first directive adds "aba", the first three characters of "abab!". The second is reached
    // after the bar has been added, so it repeats "abab!aba|" and not the shorter string the call
    // began with.
    EXPECT_STREQ(SvPVX(sv), "abab!aba|abab!aba|");
    SvREFCNT_dec(sv);
}

namespace {
// Shared between the callback and the test below, which must zero it before it starts counting.
int set_calls;
int S_count_set(SV *, MAGIC *)
{
    set_calls++;
    return 0;
}
// The callback sits in the second slot, the one for set magic; the empty slots leave the other
// operations without a hook.
const MGVTBL vtbl_count_set = {nullptr, S_count_set, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
} // namespace

TEST(Sprintf, SetMagicOnlyFromTheMgForms)
{
    SV *sv = Tarn_newSVpvn("", 0);
    Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_ext, &vtbl_count_set, nullptr, 0);
    // Without the set-magic flag the callback could not be reached and the zero count expected
    // below would prove nothing.
    ASSERT_TRUE(SvSMAGICAL(sv));
    set_calls = 0;
    int level;
    std::string err;
    ::testing::internal::CaptureStderr();
    // The three plain forms run first and the counter is checked between the groups, so a stray
    // call from one of them cannot be mistaken for one from an _mg form.
    TARN_CATCH(level, {
        Tarn_sv_setpvf(sv, "%d", 1);
        Tarn_sv_catpvf(sv, "%d", 2);
        Tarn_sv_setpviv(sv, 3);
        EXPECT_EQ(set_calls, 0);
        Tarn_sv_setpvf_mg(sv, "%d", 4);
        Tarn_sv_catpvf_mg(sv, "%d", 5);
        Tarn_sv_setpviv_mg(sv, 6);
    });
    err = ::testing::internal::GetCapturedStderr();
    // Only a croak caused by an unbuilt part skips the test; any other falls through to the check
    // of level and fails there.
    if (level != 0 && tarn_test_waits_for(err)) {
        SvREFCNT_dec(sv);
        GTEST_SKIP() << err;
    }
    EXPECT_EQ(level, 0) << err;
    // One call for each of the three _mg forms.
    EXPECT_EQ(set_calls, 3);
    EXPECT_STREQ(SvPVX(sv), "6");
    SvREFCNT_dec(sv);
}
