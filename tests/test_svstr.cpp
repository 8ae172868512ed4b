// test_svstr.cpp: string forms of values, assignment between every kind of scalar, string buffers, editing in
// place and body replacement.
#include "testutil.h"

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

/* ---- Helpers. ---- */

static std::string str_of(SV *sv)
{
    STRLEN len;
    // A publicly valid string is read straight from the buffer, and the comma operator fills len
    // before the pointer is taken. Other values go through the conversion, which runs get magic
    // and may upgrade the value and cache the text, so calling this can change the type and flags
    // a test checks afterwards.
    const char *s = SvPOK(sv) ? (len = SvCUR(sv), SvPVX_const(sv)) : Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC);
    return std::string(s, len);
}

// Reads the raw buffer without looking at a flag and without converting anything, so it shows just
// what the call under test left behind. The value must already have a string body with a buffer; a
// bare integer or float has none to read.
static std::string buf_of(SV *sv)
{
    return std::string(SvPVX_const(sv), SvCUR(sv));
}

/* Runs fn(arg) under a frame; returns true when it returned, else puts what it wrote in err. */
static bool run_caught(void (*fn)(void *), void *arg, std::string &err)
{
    int level;
    ::testing::internal::CaptureStderr();
    // level becomes 0 when fn comes back normally and something else when it leaves by a croak.
    // Control arrives here either way, so the capture started above is ended on both paths; a
    // capture left open would break the next one.
    TARN_CATCH(level, fn(arg));
    err = ::testing::internal::GetCapturedStderr();
    return level == 0;
}

/* Behaviour that needs an area built later: skipped, naming what is missing, until that area lands. */
#define RUN_OR_SKIP(fn, arg)                                                 \
    do {                                                                     \
        std::string err_;                                                    \
        if (!run_caught((fn), (arg), err_)) {                                \
            if (tarn_test_waits_for(err_))          \
                GTEST_SKIP() << err_;                                        \
            FAIL() << err_;                                                  \
        }                                                                    \
    } while (0)

// The reverse of RUN_OR_SKIP: here a normal return is the failure. The expectation does not stop
// the test, so the captured text is still handed back and the caller's own search for the message
// then fails as well.
static std::string croak_of(void (*fn)(void *), void *arg)
{
    std::string err;
    EXPECT_FALSE(run_caught(fn, arg, err)) << "expected a croak";
    return err;
}

/* Reads (or forces) pair[0]'s string inside a scope and keeps a copy in pair[1]: the text of a reference
   lives only until the scope ends. */
static void string_in_scope(SV **pair, bool force)
{
    Tarn_push_scope();
    STRLEN len;
    const char *s = force ? Tarn_sv_pvn_force_flags(pair[0], &len, SVarg_GET_MAGIC)
                          : Tarn_sv_2pv_flags(pair[0], &len, SVarg_GET_MAGIC);
    // The copy belongs to the caller, who must release it. If the conversion croaks, this line is
    // not reached and pair[1] keeps the null the tests put there.
    pair[1] = Tarn_newSVpvn(s, len);
    Tarn_pop_scope();
}

// Adapts string_in_scope to the void pointer signature that run_caught needs; arg must point to an
// array of two values, the second of which is overwritten.
static void stringify_in_scope(void *arg) { string_in_scope((SV **)arg, false); }

/* Write checks apply at run time; while compiling, read-only values may be written. */
class RunTime : public ::testing::Test {
protected:
    COP runtime_cop{};
    COP *saved = nullptr;
    void SetUp() override
    {
        saved = TL_curcop;
        // Any op other than TL_compiling stands for run time, so the address of an empty one is
        // enough. Tests written with plain TEST stay in the compiling state, where the read-only
        // croaks checked by this fixture's tests do not happen.
        TL_curcop = &runtime_cop;
    }
    // The pointer is global and would otherwise dangle once the fixture object is gone, and later
    // tests would run in the wrong state.
    void TearDown() override { TL_curcop = saved; }
};

// Holds the public and the private bit of each value form, so a comparison against this mask also
// catches a stale flag that should have been cleared. SVf_IVisUV and SVf_UTF8 are left out, and
// tests that care about them add them.
static const U32 OKBITS = SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK;

/* ---- Numbers to strings. ---- */

TEST(SvStr, FloatsPrintWith15SignificantDigits)
{
    // The plain form is kept while the decimal exponent is at least -4 and below 15.
    // 123456789012345.0 has exponent 14 and prints in full, while 1e15 reaches 15 and prints as
    // 1e+15. 0.1 + 0.2 is slightly more than 0.3, but the difference lies beyond the fifteenth
    // digit and disappears.
    struct Case {
        NV nv;
        const char *text;
    } cases[] = {
        {0.1 + 0.2, "0.3"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {1e-5, "1e-05"},
        {-0.0, "-0"},
        {1.0 / 3, "0.333333333333333"},
        {-2.0 / 3, "-0.666666666666667"},
        {3.0, "3"},
        {1e15, "1e+15"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346e+15"},
        {9007199254740993.0, "9.00719925474099e+15"},
        {18446744073709551616.0, "1.84467440737096e+19"},
        {1e100, "1e+100"},
        {5e-324, "4.94065645841247e-324"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const Case &c : cases) {
        SV *sv = Tarn_newSVnv(c.nv);
        // An arbitrary marker. It has to be set after the value is made and read back after the
        // conversion, so that only the conversion can have disturbed it.
        errno = 1234;
        STRLEN len;
        const char *s = Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC);
        EXPECT_EQ(std::string(s, len), c.text) << c.text;
        EXPECT_EQ(errno, 1234) << "the conversion keeps the error number";
        EXPECT_EQ(SvTYPE(sv), SVt_PVNV);
        // The float stays valid next to its cached text, and no integer flag may appear, not even
        // for a whole number such as 3.0.
        EXPECT_EQ(SvFLAGS(sv) & OKBITS, (U32)(SVf_NOK | SVp_NOK | SVf_POK | SVp_POK));
        // The bound does not depend on the result: even the one-character text "3" must sit in a
        // buffer of at least 35 bytes.
        EXPECT_GE(SvLEN(sv), 35u);
        EXPECT_EQ(s, SvPVX(sv)) << "cached in the value's own buffer";
        EXPECT_EQ(s[len], '\0');
        SvREFCNT_dec(sv);
    }
}

TEST(SvStr, IntegersPrintInFull)
{
    // The interesting cases are at the ends of the ranges. IV_MIN has no positive counterpart in
    // IV, so printing it by plain negation would overflow. IV_MAX + 1 exists only as an unsigned
    // value, which is why the cast comes before the addition.
    struct Case {
        SV *(*make)(void);
        const char *text;
    } cases[] = {
        {[] { return Tarn_newSViv(0); }, "0"},
        {[] { return Tarn_newSViv(42); }, "42"},
        {[] { return Tarn_newSViv(-7); }, "-7"},
        {[] { return Tarn_newSViv(IV_MAX); }, "9223372036854775807"},
        {[] { return Tarn_newSViv(IV_MIN); }, "-9223372036854775808"},
        {[] { return Tarn_newSVuv(UV_MAX); }, "18446744073709551615"},
        {[] { return Tarn_newSVuv((UV)IV_MAX + 1); }, "9223372036854775808"},
    };
    for (const Case &c : cases) {
        SV *sv = c.make();
        EXPECT_EQ(str_of(sv), c.text);
        EXPECT_EQ(SvTYPE(sv), SVt_PVIV);
        EXPECT_TRUE(SvPOK(sv) && SvPOKp(sv) && SvIOK(sv));
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0');
        SvREFCNT_dec(sv);
    }
}

TEST(SvStr, PrivateIntegerWithoutFloatPrintsTheInteger)
{
    /* A value whose string is only privately valid is converted from its number, not read from the buffer. */
    SV *sv = Tarn_newSVpvn("stale", 5);
    // A plain string body has no place for an integer, so the upgrade must come before SvIV_set.
    // It keeps the text already in the buffer.
    Tarn_sv_upgrade(sv, SVt_PVIV);
    // Only the public bit goes; SVp_POK stays set and the buffer still says "stale". With SvPOK
    // false, str_of takes the conversion path, which must then choose the integer 99 over the old
    // bytes.
    SvFLAGS(sv) &= ~(U32)(SVf_POK);
    SvIV_set(sv, 99);
    SvFLAGS(sv) |= SVp_IOK;
    EXPECT_EQ(str_of(sv), "99");
    EXPECT_TRUE(SvPOK(sv));
    SvREFCNT_dec(sv);
}

TEST(SvStr, UndefinedValues)
{
    // The 99 is a marker, set again before later calls: reading 0 afterwards proves that the call
    // wrote the length rather than leaving it untouched.
    STRLEN len = 99;
    EXPECT_STREQ(Tarn_sv_2pv_flags(nullptr, &len, 0), "");
    EXPECT_EQ(len, 0u);

    SV *sv = Tarn_newSV(0);
    len = 99;
    EXPECT_EQ(Tarn_sv_2pv_flags(sv, &len, SVarg_UNDEF_NULL), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(SvTYPE(sv), SVt_NULL) << "the null result leaves the value alone";

    len = 99;
    EXPECT_STREQ(Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC), "");
    EXPECT_EQ(len, 0u);
    // Without SVarg_UNDEF_NULL the value is given a string body, yet it stays undefined: asking
    // for the text of undef must not turn it into a defined empty string.
    EXPECT_EQ(SvTYPE(sv), SVt_PV);
    EXPECT_FALSE(SvOK(sv));
    SvREFCNT_dec(sv);

    /* The immortal undefined value is read-only: it is never upgraded. */
    len = 99;
    EXPECT_EQ(Tarn_sv_2pv_flags(&TL_sv_undef, &len, SVarg_UNDEF_NULL), nullptr);
    EXPECT_STREQ(Tarn_sv_2pv_flags(&TL_sv_undef, &len, 0), "");
    EXPECT_EQ(SvTYPE(&TL_sv_undef), SVt_NULL);
}

TEST(SvStr, ReferencePrintsTypeAndAddressWithoutChangingTheReference)
{
    // The noinc form hands the array's only count to the reference, so releasing out[0] at the end
    // releases the array too. Slot 1 receives the copy of the text.
    SV *out[2] = {Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVAV)), nullptr};
    RUN_OR_SKIP(stringify_in_scope, out);
    char expect[64];
    snprintf(expect, sizeof expect, "ARRAY(0x%lx)", (unsigned long)(uintptr_t)SvRV(out[0]));
    EXPECT_EQ(buf_of(out[1]), expect);
    EXPECT_TRUE(SvROK(out[0]));
    // Neither string flag may be set, because the text is not cached in the reference. A cached
    // address would still be printed after the reference was pointed elsewhere.
    EXPECT_FALSE(SvPOK(out[0]) || SvPOKp(out[0]));
    SvREFCNT_dec(out[0]);
    SvREFCNT_dec(out[1]);
}

/* ---- Forcing. ---- */

TEST(SvStr, ForcingANumberGivesAModifiableString)
{
    SV *sv = Tarn_newSViv(12);
    STRLEN len;
    char *s = Tarn_sv_pvn_force_flags(sv, &len, SVarg_GET_MAGIC);
    EXPECT_EQ(std::string(s, len), "12");
    EXPECT_TRUE(SvPOK(sv));
    // Writing through the returned pointer has to change the value itself: "12" becomes "72" in
    // the buffer read on the next line. A pointer to a temporary copy would leave "12" there.
    s[0] = '7';
    EXPECT_EQ(buf_of(sv), "72");
    SvREFCNT_dec(sv);

    SV *u = Tarn_newSV(0);
    s = Tarn_sv_pvn_force_flags(u, &len, 0);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(s, SvPVX(u)) << "an undefined value gets a buffer of its own, not the constant empty string";
    EXPECT_TRUE(SvPOK(u));
    SvREFCNT_dec(u);
}

static void force_array(void *arg)
{
    STRLEN len;
    Tarn_sv_pvn_force_flags((SV *)arg, &len, 0);
}

// Makes the same call as force_array. Which refusal comes out depends only on the value passed in:
// a container, or a reference marked read-only.
static void force_readonly_ref(void *arg)
{
    STRLEN len;
    Tarn_sv_pvn_force_flags((SV *)arg, &len, 0);
}

TEST_F(RunTime, ForcingContainersAndReadOnlyReferencesCroaks)
{
    SV *av = Tarn_newSV_type(SVt_PVAV);
    EXPECT_NE(croak_of(force_array, av).find("Can't coerce ARRAY to string"), std::string::npos);

    /* With an op running, the message names it. */
    OP op{};
    op.op_type = OP_CONCAT;
    TL_op = &op;
    const std::string with_op = std::string("Can't coerce ARRAY to string in ") + TL_op_name[OP_CONCAT];
    EXPECT_NE(croak_of(force_array, av).find(with_op), std::string::npos);
    // op is a local of this test, so the global pointer is cleared before it can outlive the
    // object. It also keeps the op's name out of the messages that follow.
    TL_op = nullptr;
    SvREFCNT_dec(av);

    SV *target = Tarn_newSViv(1);
    SV *ref = Tarn_newRV_noinc(target);
    SvREADONLY_on(ref);
    EXPECT_NE(croak_of(force_readonly_ref, ref).find("Can't coerce readonly REF to string"), std::string::npos);
    SvREADONLY_off(ref);
    SvREFCNT_dec(ref);
}

TEST(SvStr, CopypvCopiesTheStringAndItsUtf8Flag)
{
    SV *src = Tarn_newSVpvn("\xc3\xa9", 2);
    SvUTF8_on(src);
    // The target starts as an integer so that the copy has something to discard; its integer flag
    // must be gone afterwards, or the value would still count as 5.
    SV *dst = Tarn_newSViv(5);
    Tarn_sv_copypv(dst, src);
    EXPECT_EQ(buf_of(dst), "\xc3\xa9");
    EXPECT_TRUE(SvUTF8(dst));
    EXPECT_FALSE(SvIOK(dst));
    // The second source has no UTF-8 flag, and the target still carries the one from the first
    // copy. The copy must therefore clear the flag as well as set it.
    SV *num = Tarn_newSVnv(2.5);
    Tarn_sv_copypv(dst, num);
    EXPECT_EQ(buf_of(dst), "2.5");
    EXPECT_FALSE(SvUTF8(dst));
    SvREFCNT_dec(src);
    SvREFCNT_dec(dst);
    SvREFCNT_dec(num);
}

/* ---- Assignment between every kind of scalar. ---- */

struct Kind {
    const char *name;
    // Builds a fresh value with one count, which the caller releases. The assignment test calls it
    // anew for each pair, so one pair cannot affect the next.
    SV *(*make)(void);
};

static SV *make_pviv_of(const char *text)
{
    SV *sv = Tarn_newSVpvn(text, strlen(text));
    Tarn_sv_upgrade(sv, SVt_PVIV);
    // The integer is 17 whatever the text says. With "017" the two forms agree in value but not in
    // spelling, so an assignment that rebuilt the text from the integer would give "17" and be
    // noticed.
    SvIV_set(sv, 17);
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    return sv;
}

static SV *make_pviv(void) { return make_pviv_of("17"); }

/* An integer whose text is not its own decimal text: a copy keeps the text. */
static SV *make_pviv_text(void) { return make_pviv_of("017"); }

static SV *make_pvnv(void)
{
    SV *sv = Tarn_newSVpvn("2.5", 3);
    Tarn_sv_upgrade(sv, SVt_PVNV);
    SvNV_set(sv, 2.5);
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
    return sv;
}

static SV *make_pvmg(void)
{
    // This has the body type that can carry magic but no magic attached. Assignment must treat it
    // as an ordinary string.
    SV *sv = Tarn_newSVpvn("magic-less", 10);
    Tarn_sv_upgrade(sv, SVt_PVMG);
    return sv;
}

static SV *make_utf8(void)
{
    SV *sv = Tarn_newSVpvn("\xc3\xa9t\xc3\xa9", 5);
    SvUTF8_on(sv);
    return sv;
}

static SV *make_chopped(void)
{
    SV *sv = Tarn_newSVpvn("xxxxchopped", 11);
    // After this the visible text is "chopped" and SvPVX points 4 bytes into the allocation. As a
    // source it checks that copying begins at the visible start; as a target, that the old offset
    // does not disturb the new contents.
    Tarn_sv_chop(sv, SvPVX(sv) + 4);
    return sv;
}

// Each of these 13 sources is assigned into each of the 9 targets below, 117 pairs in all. A kind
// added to either table is covered without further code, provided the general checks in the loop
// hold for it.
static const Kind sources[] = {
    {"undef", [] { return Tarn_newSV(0); }},
    {"iv", [] { return Tarn_newSViv(-3); }},
    {"uv", [] { return Tarn_newSVuv(UV_MAX); }},
    {"nv", [] { return Tarn_newSVnv(0.5); }},
    {"pv", [] { return Tarn_newSVpvn("text", 4); }},
    {"empty", [] { return Tarn_newSVpvn("", 0); }},
    {"pviv", make_pviv},
    {"pviv-text", make_pviv_text},
    {"pvnv", make_pvnv},
    {"pvmg", make_pvmg},
    {"utf8", make_utf8},
    {"chopped", make_chopped},
    {"ref", [] { return Tarn_newRV_noinc(Tarn_newSViv(8)); }},
};

static const Kind targets[] = {
    {"null", [] { return Tarn_newSV(0); }},
    {"iv", [] { return Tarn_newSViv(1); }},
    {"nv", [] { return Tarn_newSVnv(1.5); }},
    {"pv", [] { return Tarn_newSVpvn("old string", 10); }},
    {"pviv", make_pviv},
    {"pvnv", make_pvnv},
    {"pvmg", make_pvmg},
    {"utf8", make_utf8},
    {"chopped", make_chopped},
};

TEST(SvStr, AssignmentBetweenEveryKindOfScalar)
{
    // These are the flags that must travel with the contents: the validity bits plus signedness
    // and encoding. UV_MAX without SVf_IVisUV would read as -1, and the utf8 text without its flag
    // would count as 5 characters instead of 3.
    const U32 carried = OKBITS | SVf_IVisUV | SVf_UTF8;
    for (const Kind &s : sources) {
        for (const Kind &t : targets) {
            SCOPED_TRACE(std::string(s.name) + " into " + t.name);
            SV *src = s.make();
            SV *dst = t.make();
            // Taken before the call, since it serves both as the expected flags of the target and
            // as proof that the source was not altered.
            const U32 sflags = SvFLAGS(src);
            Tarn_sv_setsv_flags(dst, src, SVarg_GET_MAGIC);
            EXPECT_EQ(SvFLAGS(dst) & carried, sflags & carried);
            // The target must end with a body at least as capable as the source's. A float needs a
            // float slot, so the target either is a bare SVt_NV or has to reach SVt_PVNV; a string
            // body that gained no such slot does not pass.
            EXPECT_GE(SvTYPE(dst), SvTYPE(src) == SVt_NV && SvTYPE(dst) != SVt_NV ? SVt_PVNV : SvTYPE(src));
            EXPECT_EQ(SvFLAGS(src), sflags) << "a value that is not a temporary keeps its own contents";
            if (sflags & SVf_ROK) {
                EXPECT_EQ(SvRV(dst), SvRV(src));
                // The source reference held the only count on its referent. The copy must add its
                // own, or releasing both references would drop the referent once too often.
                EXPECT_EQ(SvREFCNT(SvRV(src)), 2u);
            }
            if (sflags & SVp_POK) {
                EXPECT_EQ(buf_of(dst), buf_of(src));
                // Sharing one buffer would make the two releases at the end of the loop free it
                // twice, and a write to one value would show up in the other.
                EXPECT_NE(SvPVX(dst), SvPVX(src));
                EXPECT_EQ(SvPVX(dst)[SvCUR(dst)], '\0');
            }
            if (sflags & SVp_IOK) {
                EXPECT_EQ(SvIVX(dst), SvIVX(src));
            }
            if (sflags & SVp_NOK) {
                EXPECT_EQ(SvNVX(dst), SvNVX(src));
            }
            if (!(sflags & OKBITS)) {
                EXPECT_FALSE(SvOK(dst));
            }
            SvREFCNT_dec(dst);
            SvREFCNT_dec(src);
        }
    }
}

TEST(SvStr, AssignmentUpgradesTheTargetAsLittleAsPossible)
{
    // A target gains just the slots it lacks. An integer put into a string needs SVt_PVIV, while a
    // reference put into a string stays SVt_PV, because it takes the place of the buffer pointer.
    // The ok column is the complete set of flags allowed afterwards, so leftovers from the old
    // contents fail the test.
    struct Case {
        const char *what;
        SV *(*target)(void);
        SV *(*source)(void);
        svtype type;
        U32 ok;
    } cases[] = {
        {"integer into string", [] { return Tarn_newSVpvn("old", 3); }, [] { return Tarn_newSViv(5); }, SVt_PVIV,
         SVf_IOK | SVp_IOK},
        {"integer into float", [] { return Tarn_newSVnv(1.5); }, [] { return Tarn_newSViv(5); }, SVt_PVNV,
         SVf_IOK | SVp_IOK},
        {"integer into nothing", [] { return Tarn_newSV(0); }, [] { return Tarn_newSViv(5); }, SVt_IV,
         SVf_IOK | SVp_IOK},
        {"float into integer", [] { return Tarn_newSViv(1); }, [] { return Tarn_newSVnv(0.25); }, SVt_PVNV,
         SVf_NOK | SVp_NOK},
        {"float into nothing", [] { return Tarn_newSV(0); }, [] { return Tarn_newSVnv(0.25); }, SVt_NV,
         SVf_NOK | SVp_NOK},
        {"float into string", [] { return Tarn_newSVpvn("x", 1); }, [] { return Tarn_newSVnv(0.25); }, SVt_PVNV,
         SVf_NOK | SVp_NOK},
        {"string into integer", [] { return Tarn_newSViv(1); }, [] { return Tarn_newSVpvn("s", 1); }, SVt_PVIV,
         SVf_POK | SVp_POK},
        {"reference into nothing", [] { return Tarn_newSV(0); },
         [] { return Tarn_newRV_noinc(Tarn_newSV(0)); }, SVt_IV, SVf_ROK},
        {"reference into float", [] { return Tarn_newSVnv(2.0); },
         [] { return Tarn_newRV_noinc(Tarn_newSV(0)); }, SVt_PVNV, SVf_ROK},
        {"reference into string", [] { return Tarn_newSVpvn("old", 3); },
         [] { return Tarn_newRV_noinc(Tarn_newSV(0)); }, SVt_PV, SVf_ROK},
        {"undef into string", [] { return Tarn_newSVpvn("old", 3); }, [] { return Tarn_newSV(0); }, SVt_PV, 0},
        {"undef into chopped", make_chopped, [] { return Tarn_newSV(0); }, SVt_PV, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SV *dst = c.target();
        SV *src = c.source();
        Tarn_sv_setsv_flags(dst, src, SVarg_GET_MAGIC);
        EXPECT_EQ(SvTYPE(dst), c.type);
        EXPECT_EQ(SvFLAGS(dst) & (OKBITS | SVf_IVisUV | SVf_UTF8), c.ok);
        EXPECT_FALSE(SvOOK(dst));
        // SvLEN lives in the string body, so it may only be read from SVt_PV upward. A reference
        // assigned into nothing gives a bare SVt_IV, which has no such field.
        if ((c.ok & SVf_ROK) && SvTYPE(dst) >= SVt_PV) {
            EXPECT_EQ(SvLEN(dst), 0u) << "the old string buffer is released";
        }
        SvREFCNT_dec(dst);
        SvREFCNT_dec(src);
    }
}

TEST(SvStr, TemporaryBuffersAreTakenOverOrCopied)
{
    // The buffer changes hands only when nobody can miss it: the source is a temporary with a
    // single count, the caller did not ask for a copy, its start has not been moved and no list
    // assignment is running. Each row after the first breaks exactly one of these conditions.
    struct Case {
        const char *what;
        int refcnt;
        bool chop;
        I32 flags;
        bool list_assign;
        bool taken;
    } cases[] = {
        {"mortal with count 1", 1, false, SVarg_GET_MAGIC, false, true},
        {"asked to copy", 1, false, SVarg_GET_MAGIC | SVarg_COPY_ONLY, false, false},
        {"count 2", 2, false, SVarg_GET_MAGIC, false, false},
        {"chopped start", 1, true, SVarg_GET_MAGIC, false, false},
        {"inside a list assignment", 1, false, SVarg_GET_MAGIC, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tarn_push_scope();
        const SSize_t floor = TL_tmps_floor;
        // Raising the floor to the current top limits the Tarn_free_tmps call below to the
        // temporaries made in this round. The old floor is put back before the scope is closed.
        TL_tmps_floor = TL_tmps_ix;
        SV *src = Tarn_sv_2mortal(Tarn_newSVpvn("0123456789", 10));
        if (c.chop)
            Tarn_sv_chop(src, SvPVX(src) + 2);
        // This stands for a second holder of the temporary. The count is given back by hand
        // further down, before Tarn_free_tmps drops the one that belongs to the temporaries stack.
        if (c.refcnt == 2)
            SvREFCNT_inc(src);
        SV *dst = Tarn_newSVpvn("old", 3);
        const char *srcbuf = SvPVX(src);
        // Recorded before the assignment because a source whose buffer is taken has no text left
        // to compare with. In the chopped row this is "23456789".
        const std::string text = buf_of(src);
        OP op{};
        op.op_type = OP_AASSIGN;
        if (c.list_assign)
            TL_op = &op;
        Tarn_sv_setsv_flags(dst, src, c.flags);
        // Cleared in every round, whether it was set or not: op is local to the loop body and must
        // not be reachable through the global once the round ends.
        TL_op = nullptr;
        EXPECT_EQ(buf_of(dst), text);
        if (c.taken) {
            EXPECT_EQ(SvPVX(dst), srcbuf);
            // The source has to forget the buffer completely. It is released below by
            // Tarn_free_tmps, and a pointer left here would free memory that dst now owns.
            EXPECT_EQ(SvPVX(src), nullptr);
            EXPECT_EQ(SvLEN(src), 0u);
            EXPECT_FALSE(SvOK(src));
            EXPECT_FALSE(SvTEMP(src));
            EXPECT_FALSE(SvTEMP(dst));
        } else {
            EXPECT_NE(SvPVX(dst), srcbuf);
            EXPECT_EQ(buf_of(src), text);
        }
        if (c.refcnt == 2)
            SvREFCNT_dec(src);
        Tarn_free_tmps();
        TL_tmps_floor = floor;
        Tarn_pop_scope();
        SvREFCNT_dec(dst);
    }
}

TEST(SvStr, AssigningToASubSetsItsPrototype)
{
    SV *cv = Tarn_newSV_type(SVt_PVCV);
    SV *proto = Tarn_newSVpvn("$$", 2);
    Tarn_sv_setsv_flags(cv, proto, SVarg_GET_MAGIC);
    EXPECT_EQ(buf_of(cv), "$$");
    EXPECT_TRUE(SvPOK(cv));
    SV *empty = Tarn_newSVpvn("", 0);
    // An empty prototype differs from none at all: the string stays valid with length 0, whereas
    // assigning the null pointer below clears SvPOK.
    Tarn_sv_setsv_flags(cv, empty, SVarg_GET_MAGIC);
    EXPECT_TRUE(SvPOK(cv));
    EXPECT_EQ(SvCUR(cv), 0u);
    Tarn_sv_setsv_flags(cv, nullptr, SVarg_GET_MAGIC);
    EXPECT_FALSE(SvPOK(cv)) << "undef removes the prototype";
    SvREFCNT_dec(proto);
    SvREFCNT_dec(empty);
    SvFLAGS(cv) &= ~(U32)SVf_OK;
    /* Freeing a sub needs the compiler; drop the head's string and leak the body in this test. */
}

static void copy_array(void *arg)
{
    SV *dst = Tarn_newSV(0);
    Tarn_sv_setsv_flags(dst, (SV *)arg, 0);
}

static void copy_into_hash(void *arg)
{
    SV *src = Tarn_sv_2mortal(Tarn_newSViv(3));
    // Made mortal because the assignment croaks and control does not come back here, so a release
    // written after it would not run.
    SV *pv = Tarn_sv_2mortal(Tarn_newSVpvn("x", 1));
    TARN_UNUSED(src);
    Tarn_sv_setsv_flags((SV *)arg, pv, 0);
}

// The callbacks receive a single pointer, which carries the live value; the freed head reaches
// them through this variable.
static SV *freed_head;
static void copy_to_freed(void *arg)
{
    Tarn_sv_setsv_flags(freed_head, (SV *)arg, 0);
}
static void copy_from_freed(void *arg)
{
    Tarn_sv_setsv_flags((SV *)arg, freed_head, 0);
}

TEST(SvStr, AssignmentRefusals)
{
    SV *av = Tarn_newSV_type(SVt_PVAV);
    EXPECT_NE(croak_of(copy_array, av).find("Bizarre copy of ARRAY"), std::string::npos);
    SvREFCNT_dec(av);

    SV *hv = Tarn_newSV_type(SVt_PVHV);
    EXPECT_NE(croak_of(copy_into_hash, hv).find("Cannot copy to HASH"), std::string::npos);
    SvREFCNT_dec(hv);

    SV *src = Tarn_newSVpvn("abc", 3);
    freed_head = Tarn_newSV(0);
    // Between this release and the croak no new value may be made. The head is first on the free
    // list, so the next allocation would take it and the call would see a live scalar instead of a
    // freed one.
    SvREFCNT_dec(freed_head);
    EXPECT_NE(croak_of(copy_to_freed, src).find("panic: attempt to copy value abc to a freed scalar "),
              std::string::npos);
    /* That croak's message took a new head: the freed one, first on the free list. Free one again. */
    freed_head = Tarn_newSV(0);
    SvREFCNT_dec(freed_head);
    EXPECT_NE(croak_of(copy_from_freed, src).find("panic: attempt to copy freed scalar "), std::string::npos);
    SvREFCNT_dec(src);
}

/* ---- Read-only values and shared keys. ---- */

static void ro_setpvn(void *arg) { Tarn_sv_setpvn((SV *)arg, "x", 1); }
static void ro_setsv(void *arg) { Tarn_sv_setsv_flags((SV *)arg, &TL_sv_yes, 0); }
static void ro_catpvn(void *arg) { Tarn_sv_catpvn_flags((SV *)arg, "x", 1, 0); }
// Forcing counts as a write even though "constant" is already a string, because the caller
// receives a pointer through which the bytes may be changed.
static void ro_force(void *arg)
{
    STRLEN len;
    Tarn_sv_pvn_force_flags((SV *)arg, &len, 0);
}
// Chops a single byte, so the value passed in must hold at least one character; otherwise the
// pointer check could refuse it for a different reason.
static void ro_chop(void *arg) { Tarn_sv_chop((SV *)arg, SvPVX((SV *)arg) + 1); }
static void ro_insert(void *arg) { Tarn_sv_insert_flags((SV *)arg, 0, 1, "y", 1, 0); }
static void ro_usepvn(void *arg)
{
    char *block = (char *)Tarn_safesysmalloc(4);
    Tarn_sv_usepvn_flags((SV *)arg, block, 0, 0);
}
static void ro_setiv(void *arg) { Tarn_sv_setiv((SV *)arg, 3); }

TEST_F(RunTime, ModifyingAReadOnlyValueCroaks)
{
    struct Case {
        const char *what;
        void (*fn)(void *);
    } cases[] = {
        {"setpvn", ro_setpvn}, {"setsv", ro_setsv}, {"catpvn", ro_catpvn}, {"force", ro_force},
        {"chop", ro_chop},     {"insert", ro_insert}, {"usepvn", ro_usepvn}, {"setiv", ro_setiv},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SV *sv = Tarn_newSVpvn("constant", 8);
        SvREADONLY_on(sv);
        const std::string err = croak_of(c.fn, sv);
        EXPECT_NE(err.find("Modification of a read-only value attempted"), std::string::npos) << err;
        // The refusal has to come before the first change. A setter that wrote and then croaked
        // would give the right message and still spoil the constant.
        EXPECT_EQ(buf_of(sv), "constant");
        SvREADONLY_off(sv);
        SvREFCNT_dec(sv);
    }
}

TEST(SvStr, ReadOnlyValuesMayBeWrittenWhileCompiling)
{
    // This test relies on the default state, since it does not use the RunTime fixture. Should an
    // earlier test leave another op in place, the write below would croak, so the precondition is
    // checked first.
    ASSERT_EQ(TL_curcop, &TL_compiling);
    SV *sv = Tarn_newSVpvn("constant", 8);
    SvREADONLY_on(sv);
    Tarn_sv_setpvn(sv, "folded", 6);
    EXPECT_EQ(buf_of(sv), "folded");
    // Permission to write while compiling is no reason to drop the flag: the value must be
    // protected again once run time begins.
    EXPECT_TRUE(SvREADONLY(sv));
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);
}

/* A shared key: an entry of the shared string table with its count in front of the key. */
struct FakeSharedKey {
    // The bytes are accessed as a struct shared_he, hence the alignment. The 64 bytes must hold
    // that structure together with the key and its terminating NUL, so only short keys fit.
    alignas(struct shared_he) char block[64];
    // Returns the key record inside the entry, not the start of the entry: SHARED_HEK_COUNT
    // expects this address and finds the count from it.
    HEK *hek() { return &((struct shared_he *)(void *)block)->shared_he_hek; }
    U32 count() { return SHARED_HEK_COUNT(hek()); }
};

static SV *shared_key_value(FakeSharedKey *k, const char *key)
{
    HEK *hek = k->hek();
    // Starts at 2, one for the value built here and one spare. The spare keeps the count from
    // reaching zero when the value is released; the block is static storage and must not be freed
    // as a table entry.
    SHARED_HEK_COUNT(hek) = 2;
    HEK_HASH(hek) = 0;
    HEK_LEN(hek) = (I32)strlen(key);
    memcpy(HEK_KEY(hek), key, strlen(key) + 1);
    HEK_FLAGS(hek) = 0;
    SV *sv = Tarn_newSV(0);
    Tarn_sv_upgrade(sv, SVt_PV);
    SvPV_set(sv, HEK_KEY(hek));
    SvCUR_set(sv, (STRLEN)HEK_LEN(hek));
    // A length of 0 says that the value does not own the bytes it points to. With any other
    // length, releasing the value would try to free memory inside the key's block.
    SvLEN_set(sv, 0);
    // The pair of SVf_READONLY and SVf_FAKE is what marks a shared key. SVf_READONLY alone is a
    // true constant, whose modification croaks at run time, while a shared key is copied first and
    // then written.
    SvFLAGS(sv) |= SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK;
    return sv;
}

static FakeSharedKey shared_key;
static void write_shared_key(void *arg)
{
    SV *sv = (SV *)arg;
    Tarn_sv_catpvn_flags(sv, "!", 1, 0);
}

TEST_F(RunTime, SharedKeyStringsGetTheirOwnCopyBeforeWriting)
{
    SV *sv = shared_key_value(&shared_key, "colour");
    // The write runs under the RunTime fixture, where a plain read-only value would croak. Success
    // therefore shows that the shared key was recognised and copied, not that the check was
    // switched off.
    RUN_OR_SKIP(write_shared_key, sv);
    EXPECT_EQ(buf_of(sv), "colour!");
    EXPECT_FALSE(SvREADONLY(sv) || SvFAKE(sv));
    EXPECT_NE(SvLEN(sv), 0u);
    EXPECT_NE(SvPVX(sv), HEK_KEY(shared_key.hek()));
    SvREFCNT_dec(sv);
}

static void share_into_plain(void *arg)
{
    SV **pair = (SV **)arg;
    Tarn_sv_setsv_flags(pair[1], pair[0], SVarg_SHARE_KEYS);
}

TEST_F(RunTime, SharingAKeyMakesTheTargetAReadOnlyShare)
{
    // Has its own key, separate from the one used by the previous test, so that the exact counts
    // expected below start from 2.
    static FakeSharedKey key;
    SV *pair[2] = {shared_key_value(&key, "k"), Tarn_newSVpvn("plain", 5)};
    RUN_OR_SKIP(share_into_plain, pair);
    EXPECT_EQ(SvPVX(pair[1]), SvPVX(pair[0]));
    EXPECT_EQ(SvLEN(pair[1]), 0u);
    EXPECT_TRUE(SvREADONLY(pair[1]) && SvFAKE(pair[1]));
    EXPECT_EQ(key.count(), 3u) << "the target holds one more count on the key";
    SvREFCNT_dec(pair[1]);
    SvREFCNT_dec(pair[0]);
    // Each release gives back the count its value held: 2 at the start, 3 after sharing, then 2
    // and finally 1, the spare that shared_key_value put in.
    EXPECT_EQ(key.count(), 1u);
}

/* ---- Glob copies become plain values when written. ---- */

/* A glob of a named package, marked as a copy of a glob rather than a symbol-table entry. */
static void init_glob_copy(void *arg)
{
    // Built on the first call and kept for the rest of the run, as both glob tests go through this
    // function and their globs refer to it.
    static HV *stash;
    if (!stash) {
        stash = (HV *)Tarn_newSV_type(SVt_PVHV);
        // The package needs its name because the printed form of the glob includes it; the append
        // test expects "*main::copyme" in front of the added text.
        Tarn_hv_name_set(stash, "main", 4, 0);
    }
    Tarn_gv_init((GV *)arg, stash, "copyme", 6, 0);
    SvFLAGS((SV *)arg) |= SVf_FAKE;
}

static void assign_string_to_glob_copy(void *arg)
{
    SV *pv = Tarn_sv_2mortal(Tarn_newSVpvn("plain", 5));
    Tarn_sv_setsv_flags((SV *)arg, pv, 0);
}

static void append_to_glob_copy(void *arg)
{
    Tarn_sv_catpvn_flags((SV *)arg, "+x", 2, 0);
}

TEST(SvStr, AGlobCopyAssignedAStringStoresTheString)
{
    SV *gv = Tarn_newSV(0);
    RUN_OR_SKIP(init_glob_copy, gv);
    RUN_OR_SKIP(assign_string_to_glob_copy, gv);
    // The value gives up its glob body and becomes an ordinary scalar. SvFAKE must go with it,
    // since on a string that flag takes part in marking a shared key.
    EXPECT_EQ(SvTYPE(gv), SVt_PVMG);
    EXPECT_EQ(buf_of(gv), "plain");
    EXPECT_FALSE(SvFAKE(gv));
    SvREFCNT_dec(gv);
}

TEST(SvStr, AppendingToAGlobCopyAppends)
{
    SV *gv = Tarn_newSV(0);
    RUN_OR_SKIP(init_glob_copy, gv);
    RUN_OR_SKIP(append_to_glob_copy, gv);
    EXPECT_EQ(SvTYPE(gv), SVt_PVMG);
    const std::string text = buf_of(gv);
    // This has to stop the test on failure: the sizes are unsigned, so for a text shorter than 2
    // bytes size() - 2 would wrap and substr would throw.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "+x");
    EXPECT_EQ(text, "*main::copyme+x") << "the glob's full name, main kept, comes first";
    SvREFCNT_dec(gv);
}

/* ---- Setting, handing over and appending buffers. ---- */

TEST(SvStr, SetpvnCopiesBytesAndKeepsTheUtf8Flag)
{
    SV *sv = Tarn_newSViv(4);
    // The explicit length of 3 carries the NUL in the middle. The expected string is built with a
    // length as well, since the constructor without one would stop after "a".
    Tarn_sv_setpvn(sv, "a\0b", 3);
    EXPECT_EQ(buf_of(sv), std::string("a\0b", 3));
    EXPECT_EQ(SvFLAGS(sv) & OKBITS, (U32)(SVf_POK | SVp_POK));
    SvUTF8_on(sv);
    Tarn_sv_setpvn(sv, "xy", 2);
    EXPECT_TRUE(SvUTF8(sv)) << "the caller decides about UTF-8";
    /* The source may be the value's own bytes. */
    Tarn_sv_setpvn(sv, "0123456789", 10);
    // Source and destination overlap: bytes 3 to 6 move to positions 0 to 3, and byte 3 belongs to
    // both ranges. The copy must tolerate overlap and must not clear or release the buffer before
    // reading from it.
    Tarn_sv_setpvn(sv, SvPVX(sv) + 3, 4);
    EXPECT_EQ(buf_of(sv), "3456");
    Tarn_sv_setpv(sv, nullptr);
    EXPECT_FALSE(SvOK(sv));
    Tarn_sv_setpv(sv, "again");
    EXPECT_EQ(buf_of(sv), "again");
    SvREFCNT_dec(sv);
}

TEST(SvStr, UsepvnTakesOwnershipOfTheBlock)
{
    SV *sv = Tarn_newSVpvn("old", 3);
    // The block has no room for a terminator, and without SVarg_HAS_NUL the call must provide it.
    // 5 + 1 = 6 is raised to 8, so the block may move; the old pointer must not be used
    // afterwards.
    char *block = (char *)Tarn_safesysmalloc(5);
    memcpy(block, "hello", 5);
    Tarn_sv_usepvn_flags(sv, block, 5, 0);
    EXPECT_EQ(buf_of(sv), "hello");
    EXPECT_EQ(SvLEN(sv), 8u) << "length + 1 raised to a multiple of 8";
    EXPECT_EQ(SvPVX(sv)[5], '\0');

    char *with_nul = (char *)Tarn_safesysmalloc(4);
    // Copies 4 bytes, the last being the NUL. With SVarg_HAS_NUL the caller vouches for that byte,
    // so the block is adopted as it is: same address, and a capacity of 3 + 1 = 4.
    memcpy(with_nul, "abc", 4);
    Tarn_sv_usepvn_flags(sv, with_nul, 3, SVarg_HAS_NUL);
    EXPECT_EQ(SvPVX(sv), with_nul);
    EXPECT_EQ(SvLEN(sv), 4u);
    EXPECT_EQ(buf_of(sv), "abc");

    Tarn_sv_usepvn_flags(sv, nullptr, 0, 0);
    EXPECT_FALSE(SvOK(sv));
    SvREFCNT_dec(sv);
}

TEST(SvStr, AppendingGrowsAndCanAppendItsOwnText)
{
    SV *sv = Tarn_newSVpvn("abc", 3);
    // The source pointer lies in the buffer that may have to grow. If growing moves the buffer,
    // the pointer must be carried over to the new place, or the append would read released memory.
    Tarn_sv_catpvn_flags(sv, SvPVX(sv), SvCUR(sv), 0);
    EXPECT_EQ(buf_of(sv), "abcabc");
    Tarn_sv_catpvn_flags(sv, SvPVX(sv) + 1, 2, 0);
    EXPECT_EQ(buf_of(sv), "abcabcbc");

    // A std::string receives the same pieces as a reference. The loop adds 6890 digits and 2000
    // commas, which brings the text from 8 to 8898 bytes, so the buffer has to grow along the way
    // without losing or repeating anything.
    std::string expect = buf_of(sv);
    for (int i = 0; i < 2000; i++) {
        char piece[16];
        const int n = snprintf(piece, sizeof piece, "%d,", i);
        Tarn_sv_catpvn_flags(sv, piece, (STRLEN)n, 0);
        expect.append(piece, (size_t)n);
    }
    EXPECT_EQ(buf_of(sv), expect);
    EXPECT_GT(SvLEN(sv), SvCUR(sv));
    EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0');
    SvREFCNT_dec(sv);

    /* Appending to a number appends to its string form and leaves only the string valid. */
    SV *num = Tarn_newSViv(10);
    Tarn_sv_catpv(num, "px");
    EXPECT_EQ(buf_of(num), "10px");
    EXPECT_EQ(SvFLAGS(num) & OKBITS, (U32)(SVf_POK | SVp_POK));
    Tarn_sv_catpv(num, nullptr);
    EXPECT_EQ(buf_of(num), "10px");
    SvREFCNT_dec(num);

    /* Appending to an undefined value starts from the empty string. */
    SV *u = Tarn_newSV(0);
    Tarn_sv_catpvn_flags(u, "z", 1, 0);
    EXPECT_EQ(buf_of(u), "z");
    SvREFCNT_dec(u);
}

TEST(SvStr, CatsvAppendsAnotherValuesString)
{
    SV *dst = Tarn_newSVpvn("n=", 2);
    SV *num = Tarn_newSVnv(0.5);
    Tarn_sv_catsv_flags(dst, num, SVarg_GET_MAGIC);
    EXPECT_EQ(buf_of(dst), "n=0.5");
    Tarn_sv_catsv_flags(dst, nullptr, SVarg_GET_MAGIC);
    EXPECT_EQ(buf_of(dst), "n=0.5");
    // Source and target are the same value, so the length to append must be fixed before the text
    // begins to grow: 5 bytes become exactly 10.
    Tarn_sv_catsv_flags(dst, dst, SVarg_GET_MAGIC);
    EXPECT_EQ(buf_of(dst), "n=0.5n=0.5");

    SV *u1 = make_utf8();
    SV *u2 = make_utf8();
    // Both strings carry the UTF-8 flag, so their bytes are simply joined, 5 + 5, and the flag
    // stays. Neither side has to be re-encoded.
    Tarn_sv_catsv_flags(u1, u2, 0);
    EXPECT_EQ(buf_of(u1), "\xc3\xa9t\xc3\xa9\xc3\xa9t\xc3\xa9");
    EXPECT_TRUE(SvUTF8(u1));
    SvREFCNT_dec(dst);
    SvREFCNT_dec(num);
    SvREFCNT_dec(u1);
    SvREFCNT_dec(u2);
}

/* ---- Chopping off the front. ---- */

static STRLEN stored_offset(SV *sv)
{
    const U8 *pv = (const U8 *)SvPVX(sv);
    // The byte in front of the visible start holds the offset when it fits in 1 to 255; after
    // chopping 3 bytes it is 3. A zero there sends the reader to the long form. Call this only on
    // a value with SvOOK set, since otherwise that byte lies outside the buffer.
    if (pv[-1])
        return pv[-1];
    U64 big;
    // The long form is the 8 bytes from pv - 9 to pv - 2, just before the zero marker. It is
    // copied out with memcpy because that address need not be aligned for a 64-bit read.
    memcpy(&big, pv - 9, 8);
    return (STRLEN)big;
}

TEST(SvStr, ChopMovesTheStartAndRecordsTheTotalOffset)
{
    SV *sv = Tarn_newSVpvn("abcdef", 6);
    // Kept to check the capacity, which is counted from the visible start: dropping 3 bytes from
    // the front also lowers SvLEN by 3.
    const STRLEN len = SvLEN(sv);
    Tarn_sv_chop(sv, SvPVX(sv) + 3);
    EXPECT_EQ(buf_of(sv), "def");
    EXPECT_EQ(SvCUR(sv), 3u);
    EXPECT_EQ(SvLEN(sv), len - 3);
    EXPECT_TRUE(SvOOK(sv));
    EXPECT_EQ(stored_offset(sv), 3u);
    // Offsets add up, because the record must lead back to the start of the allocation: 3 from the
    // first chop and 2 from this one give 5. Storing only the latest 2 would make a later release
    // use a wrong address.
    Tarn_sv_chop(sv, SvPVX(sv) + 2);
    EXPECT_EQ(buf_of(sv), "f");
    EXPECT_EQ(stored_offset(sv), 5u);
    /* Growing later restores the prefix first and keeps the text. */
    Tarn_sv_catpvn_flags(sv, "ghijklmnopqrstuvwxyz", 20, 0);
    EXPECT_EQ(buf_of(sv), "fghijklmnopqrstuvwxyz");
    SvREFCNT_dec(sv);

    SV *big = Tarn_newSV(400);
    Tarn_sv_setpvn(big, std::string(350, 'q').append("tail").c_str(), 354);
    // 300 does not fit in one byte, so this chop has to use the long form with a zero marker byte.
    // The next chop adds 50 and must read that form back to arrive at 350.
    Tarn_sv_chop(big, SvPVX(big) + 300);
    EXPECT_EQ(((U8 *)SvPVX(big))[-1], 0);
    EXPECT_EQ(stored_offset(big), 300u);
    EXPECT_EQ(buf_of(big), std::string(50, 'q') + "tail");
    Tarn_sv_chop(big, SvPVX(big) + 50);
    EXPECT_EQ(stored_offset(big), 350u);
    EXPECT_EQ(buf_of(big), "tail");
    SvREFCNT_dec(big);

    /* Chopping everything leaves the empty string; null and the start itself change nothing. */
    SV *all = Tarn_newSVpvn("xyz", 3);
    Tarn_sv_chop(all, nullptr);
    Tarn_sv_chop(all, SvPVX(all));
    EXPECT_FALSE(SvOOK(all));
    // The position of the terminating NUL, SvPVX + SvCUR, is the last one accepted. One byte
    // further is refused, as chop_past_end shows.
    Tarn_sv_chop(all, SvPVX(all) + 3);
    EXPECT_EQ(SvCUR(all), 0u);
    EXPECT_EQ(SvPVX(all)[0], '\0');
    SvREFCNT_dec(all);
}

static void chop_past_end(void *arg)
{
    SV *sv = (SV *)arg;
    Tarn_sv_chop(sv, SvPVX(sv) + SvCUR(sv) + 1);
}

static void chop_before_start(void *arg)
{
    SV *sv = (SV *)arg;
    Tarn_sv_chop(sv, SvPVX(sv) - 1);
}

TEST(SvStr, ChopRefusesPointersOutsideTheString)
{
    /* The buffer has room beyond the text: a pointer there is still past the string. */
    SV *sv = Tarn_newSV(64);
    Tarn_sv_setpvn(sv, "abc", 3);
    // With more than 5 bytes of capacity the pointer used by chop_past_end, 4 bytes from the
    // start, is still inside the allocation. The refusal must therefore come from comparing with
    // SvCUR, not SvLEN.
    ASSERT_GT(SvLEN(sv), 5u);
    EXPECT_NE(croak_of(chop_past_end, sv).find("panic: sv_chop ptr="), std::string::npos);
    EXPECT_NE(croak_of(chop_past_end, sv).find("(was "), std::string::npos);
    EXPECT_NE(croak_of(chop_before_start, sv).find("panic: sv_chop ptr="), std::string::npos);
    // The same value is used for all three croaks, which works only because a refused chop changes
    // neither the text nor the start.
    EXPECT_EQ(buf_of(sv), "abc");
    EXPECT_FALSE(SvOOK(sv));
    SvREFCNT_dec(sv);
}

/* ---- Replacing inside a string. ---- */

TEST(SvStr, InsertReplacesARangeMovingTheShorterSide)
{
    // chopped tells which side moved. Replacing 2 bytes at 3 in "abcdef" by "X" leaves 3 bytes
    // before and 1 after, so the tail moves. At offset 1 there is 1 before and 3 after, so the
    // front moves right and the start is chopped by one. An offset past the end pads with NULs, 4
    // up to 10 here, and a length running past the end is cut: 5 at offset 1 of "ab" removes only
    // "b".
    struct Case {
        const char *start;
        STRLEN offset, len;
        const char *little;
        std::string result;
        bool chopped;
    } cases[] = {
        {"abcd", 10, 0, "XXXXX", std::string("abcd\0\0\0\0\0\0XXXXX", 15), false},
        {"abcdef", 3, 2, "X", "abcXf", false},
        {"abcdef", 1, 2, "X", "aXdef", true},
        {"abcdef", 0, 2, "X", "Xcdef", true},
        {"abcdef", 0, 2, "", "cdef", true},
        {"abcdef", 4, 2, "", "abcd", false},
        {"abcdef", 2, 2, "XYZW", "abXYZWef", false},
        {"abcdef", 2, 2, "XY", "abXYef", false},
        {"abcdef", 6, 0, "gh", "abcdefgh", false},
        {"abcdef", 0, 0, ">", ">abcdef", false},
        {"abcdef", 0, 6, "", "", true},
        {"ab", 1, 5, "Z", "aZ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " @" + std::to_string(c.offset) + "+" + std::to_string(c.len));
        // A length of 0 asks for the C string to be measured. The expected results are std::string
        // instead, because the padded one contains NUL bytes.
        SV *sv = Tarn_newSVpv(c.start, 0);
        Tarn_sv_insert_flags(sv, c.offset, c.len, c.little, strlen(c.little), SVarg_GET_MAGIC);
        EXPECT_EQ(buf_of(sv), c.result);
        EXPECT_EQ(SvCUR(sv), c.result.size());
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0');
        EXPECT_EQ(SvOOK(sv) != 0, c.chopped);
        EXPECT_EQ(SvFLAGS(sv) & OKBITS, (U32)(SVf_POK | SVp_POK));
        SvREFCNT_dec(sv);
    }

    /* A number is turned into its string first. */
    SV *num = Tarn_newSViv(12345);
    // "12345" loses the 3 bytes from offset 1, "234", and gains "-". The integer flag must fall,
    // or the value would still count as 12345.
    Tarn_sv_insert_flags(num, 1, 3, "-", 1, SVarg_GET_MAGIC);
    EXPECT_EQ(buf_of(num), "1-5");
    EXPECT_FALSE(SvIOK(num));
    SvREFCNT_dec(num);
}

static void insert_into_null(void *) { Tarn_sv_insert_flags(nullptr, 0, 0, "x", 1, 0); }

TEST(SvStr, InsertIntoNothingCroaks)
{
    EXPECT_NE(croak_of(insert_into_null, nullptr).find("Can't modify non-existent substring"), std::string::npos);
}

/* ---- Replacing a whole body. ---- */

TEST(SvStr, ReplaceKeepsTheCountAndTakesTheDonorsBody)
{
    SV *sv = Tarn_newSVpvn("old", 3);
    // A second holder is simulated, so the head has a count of 2 that must survive the
    // replacement. The two releases at the end match it.
    SvREFCNT_inc(sv);
    SV *donor = Tarn_newSVpvn("new contents", 12);
    // Read after both values exist. The replacement uses up the donor's head, so the total must
    // drop by exactly one, and the test must not release the donor itself.
    const IV count = TL_sv_count;
    Tarn_sv_replace(sv, donor);
    EXPECT_EQ(buf_of(sv), "new contents");
    EXPECT_EQ(SvREFCNT(sv), 2u);
    EXPECT_EQ(TL_sv_count, count - 1);
    EXPECT_EQ(TL_sv_root, donor) << "the donor's head is back on the free list";
    EXPECT_EQ(SvFLAGS(donor), (U32)SVTYPE_FREE);
    EXPECT_EQ(SvREFCNT(donor), 0u);

    SV *ivdonor = Tarn_newSViv(77);
    // The replaced value goes from a string body to a bare integer. An upgrade cannot do that, but
    // replacing the body can, and the old buffer must not be left behind.
    Tarn_sv_replace(sv, ivdonor);
    EXPECT_EQ(SvTYPE(sv), SVt_IV);
    EXPECT_EQ(SvIVX(sv), 77) << "an integer body is the head's own payload word";
    SvREFCNT_dec(sv);
    SvREFCNT_dec(sv);
}

static void replace_with_shared_donor(void *arg)
{
    SV **pair = (SV **)arg;
    Tarn_sv_replace(pair[0], pair[1]);
}

TEST(SvStr, ReplaceRefusesADonorWithOtherHolders)
{
    SV *pair[2] = {Tarn_newSVpvn("a", 1), Tarn_newSVpvn("b", 1)};
    SvREFCNT_inc(pair[1]);
    EXPECT_NE(croak_of(replace_with_shared_donor, pair).find(
                  "panic: reference miscount on nsv in sv_replace() (2 != 1)"),
              std::string::npos);
    SvREFCNT_dec(pair[1]);
    // Both counts are still the test's to release, since the croak came before the donor was used
    // up.
    SvREFCNT_dec(pair[1]);
    SvREFCNT_dec(pair[0]);
}

/* ---- Magic carried by assignment and setters. ---- */

TEST(SvStr, AssignmentCarriesAVersionStringRecord)
{
    // The bytes 1, 2 and 3 are the value's actual string, while the magic attached next keeps the
    // literal "v1.2.3". Both have to reach the copy, and each is checked on its own.
    SV *src = Tarn_newSVpvn("\x01\x02\x03", 3);
    Tarn_sv_magic(src, nullptr, TARN_MAGIC_vstring, "v1.2.3", 6);
    SV *dst = Tarn_newSVpvn("plain", 5);
    Tarn_sv_setsv_flags(dst, src, SVarg_GET_MAGIC);
    const MAGIC *mg = Tarn_mg_find(dst, TARN_MAGIC_vstring);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(std::string(mg->mg_ptr, (size_t)mg->mg_len), "v1.2.3");
    EXPECT_NE(mg->mg_ptr, Tarn_mg_find(src, TARN_MAGIC_vstring)->mg_ptr) << "the record has its own copy";
    EXPECT_TRUE(SvRMAGICAL(dst));
    EXPECT_EQ(buf_of(dst), "\x01\x02\x03");

    /* A later plain assignment drops the record: the value is no longer a version string. */
    SV *plain = Tarn_newSVpvn("x", 1);
    Tarn_sv_setsv_flags(dst, plain, SVarg_GET_MAGIC);
    EXPECT_EQ(Tarn_mg_find(dst, TARN_MAGIC_vstring), nullptr);
    EXPECT_EQ(buf_of(dst), "x");
    SvREFCNT_dec(src);
    SvREFCNT_dec(dst);
    SvREFCNT_dec(plain);
}

static void set_by_setpvn(SV *sv) { Tarn_sv_setpvn(sv, "t", 1); }
static void set_by_catpvn(SV *sv) { Tarn_sv_catpvn_flags(sv, "t", 1, 0); }
static void set_by_usepvn(SV *sv) { Tarn_sv_usepvn_flags(sv, (char *)Tarn_safesysmalloc(1), 0, 0); }
static void set_by_force(SV *sv)
{
    STRLEN len;
    Tarn_sv_pvn_force_flags(sv, &len, 0);
}

TEST(SvStr, ValuesWrittenWhileTaintedGetTaintMagic)
{
    struct Case {
        const char *what;
        void (*write)(SV *);
        SV *(*make)(void);
    } cases[] = {
        {"setpvn", set_by_setpvn, [] { return Tarn_newSV(0); }},
        {"catpvn", set_by_catpvn, [] { return Tarn_newSVpvn("s", 1); }},
        {"usepvn", set_by_usepvn, [] { return Tarn_newSV(0); }},
        {"force", set_by_force, [] { return Tarn_newSV(0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The control case: the same write with both switches off must add no magic, which shows
        // that the magic found later comes from the taint state and not from the setter alone.
        SV *clean = c.make();
        c.write(clean);
        EXPECT_FALSE(SvMAGICAL(clean)) << "no taint checks, no magic";
        SV *sv = c.make();
        // Set only after the value is made and cleared before the first expectation, so that just
        // the write under test runs tainted and later tests do not inherit the state.
        TL_tainting = true;
        TL_tainted = true;
        c.write(sv);
        TL_tainted = false;
        TL_tainting = false;
        EXPECT_NE(Tarn_mg_find(sv, TARN_MAGIC_taint), nullptr);
        SvREFCNT_dec(sv);
        SvREFCNT_dec(clean);
    }
}

/* A get method that leaves a number behind, as special variables do. */
static int get_float(SV *sv, MAGIC *)
{
    SvUPGRADE(sv, SVt_PVNV);
    SvNV_set(sv, 2.5);
    // Only the private flag is set. The number is good for the access that ran the method, but a
    // public flag would let readers use it next time without calling the method again.
    SvFLAGS(sv) |= SVp_NOK;
    return 0;
}
static const MGVTBL float_vtbl = {get_float, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

static void stringify_magical(void *arg)
{
    SV **pair = (SV **)arg;
    STRLEN len;
    const char *s = Tarn_sv_2pv_flags(pair[0], &len, SVarg_GET_MAGIC);
    pair[1] = Tarn_newSVpvn(s, len);
}

TEST(SvStr, MagicalValuesGetOnlyThePrivateStringFlag)
{
    SV *pair[2] = {Tarn_newSV(0), nullptr};
    Tarn_sv_magicext(pair[0], nullptr, TARN_MAGIC_ext, &float_vtbl, nullptr, 0);
    RUN_OR_SKIP(stringify_magical, pair);
    EXPECT_EQ(buf_of(pair[1]), "2.5");
    EXPECT_TRUE(SvPOKp(pair[0]));
    // str_of shows why this matters: it skips the conversion when SvPOK is set. A public flag here
    // would let "2.5" be reused without running get_float, however the number had changed since.
    EXPECT_FALSE(SvPOK(pair[0]));
    SvREFCNT_dec(pair[0]);
    SvREFCNT_dec(pair[1]);
}

TEST(SvStr, AMagicalTargetCopiesASharedKeyInsteadOfSharingIt)
{
    static FakeSharedKey key;
    SV *src = shared_key_value(&key, "shared");
    SV *dst = Tarn_newSVpvn("old", 3);
    // The magic has no method table; its presence alone must rule out sharing. SvMAGICAL is
    // asserted next, since without it the assignment would be allowed to share and the test would
    // prove nothing.
    Tarn_sv_magicext(dst, nullptr, TARN_MAGIC_ext, nullptr, nullptr, 0);
    ASSERT_TRUE(SvMAGICAL(dst));
    Tarn_sv_setsv_flags(dst, src, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
    EXPECT_EQ(buf_of(dst), "shared");
    EXPECT_NE(SvPVX(dst), SvPVX(src));
    EXPECT_NE(SvLEN(dst), 0u);
    EXPECT_FALSE(SvREADONLY(dst) || SvFAKE(dst));
    EXPECT_EQ(key.count(), 2u) << "no count was taken on the key";
    SvREFCNT_dec(dst);
    // Detaches the source from the key by hand. With the marking flags gone and the pointer null,
    // releasing it has no shared string to give back, and the static block is left alone.
    SvFLAGS(src) &= ~(U32)(SVf_READONLY | SVf_FAKE);
    SvPV_set(src, nullptr);
    SvREFCNT_dec(src);
}

// Converted to the unsigned STRLEN, -1 becomes the largest possible length; the setter must
// recognise it as negative before it tries to reserve memory.
static void setpvn_negative(void *arg) { Tarn_sv_setpvn((SV *)arg, "x", (STRLEN)-1); }
static void usepvn_too_long(void *arg)
{
    Tarn_sv_usepvn_flags((SV *)arg, (char *)Tarn_safesysmalloc(8), UV_MAX - 16, 0);
}
// The text has 3 bytes, and 3 + (UV_MAX - 1) wraps around to 1. Without a check the sum would look
// as if it fitted into the existing buffer, and the copy would run far past it.
static void catpvn_wraps(void *arg) { Tarn_sv_catpvn_flags((SV *)arg, "x", UV_MAX - 1, 0); }
// Here the end of the range wraps: UV_MAX + 2 gives 1, which would pass for a position inside
// "abc". The sum has to be checked before it is compared with the length.
static void insert_wraps(void *arg) { Tarn_sv_insert_flags((SV *)arg, UV_MAX, 2, "x", 1, 0); }

TEST(SvStr, LengthsThatCannotBeRepresentedCroak)
{
    struct Case {
        void (*fn)(void *);
        const char *text;
    } cases[] = {
        {setpvn_negative, "panic: sv_setpvn called with negative strlen"},
        {usepvn_too_long, "panic: memory wrap"},
        {catpvn_wraps, "panic: memory wrap"},
        {insert_wraps, "panic: memory wrap"},
    };
    for (const Case &c : cases) {
        SV *sv = Tarn_newSVpvn("abc", 3);
        const std::string err = croak_of(c.fn, sv);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_EQ(buf_of(sv), "abc");
        SvREFCNT_dec(sv);
    }
}

/* ---- More reference forms. ---- */

TEST(SvStr, APatternReferencePrintsThePatternsOwnText)
{
    /* Writing a pattern through the setters would first turn it into a plain string: fill it directly. */
    SV *re = Tarn_newSV_type(SVt_REGEXP);
    char *text = (char *)Tarn_safesysmalloc(16);
    // Nine characters plus the NUL make the 10 bytes copied, in line with the SvCUR of 9 and the
    // SvLEN of 16 set below.
    memcpy(text, "(?^i:ab+)", 10);
    SvPV_set(re, text);
    SvCUR_set(re, 9);
    SvLEN_set(re, 16);
    SvPOK_on(re);
    RX_BODY(re)->prefix_len = 4;
    RX_BODY(re)->eval_group_count = 3;
    SvUTF8_on(re);
    // This form takes a count of its own, so the pattern stays alive for the test while the
    // reference exists.
    SV *ref = Tarn_newRV(re);
    const I32 before = TL_reginterp_cnt;
    STRLEN len;
    const char *s = Tarn_sv_2pv_flags(ref, &len, SVarg_GET_MAGIC);
    EXPECT_EQ(s, SvPVX(re)) << "no block is made: the text is the pattern's own buffer";
    EXPECT_EQ(std::string(s, len), "(?^i:ab+)");
    EXPECT_EQ(TL_reginterp_cnt, before + 3) << "the pattern's code blocks are counted";
    // The caller gets only a pointer and a length, so the encoding of the pattern's text has to be
    // shown on the reference that was converted.
    EXPECT_TRUE(SvUTF8(ref));
    EXPECT_TRUE(SvROK(ref));
    TL_reginterp_cnt = before;
    /* Releasing a pattern needs the pattern engine: the reference lets go of it without freeing it. */
    SvROK_off(ref);
    SvRV_set(ref, nullptr);
    SvREFCNT_dec(ref);
}

static void force_a_reference(void *arg) { string_in_scope((SV **)arg, true); }

TEST(SvStr, ForcingAReferenceLeavesItsPrintedForm)
{
    // The test keeps its own count besides the one the reference takes. Forcing drops the
    // reference's count, and without the other the referent would be freed while its address is
    // still being compared.
    SV *referent = Tarn_newSViv(4);
    SV *pair[2] = {Tarn_newRV(referent), nullptr};
    RUN_OR_SKIP(force_a_reference, pair);
    char expect[64];
    snprintf(expect, sizeof expect, "SCALAR(0x%lx)", (unsigned long)(uintptr_t)referent);
    EXPECT_EQ(buf_of(pair[1]), expect);
    EXPECT_FALSE(SvROK(pair[0]));
    EXPECT_TRUE(SvPOK(pair[0]));
    // Read after the scope has ended. Unlike the text from a plain conversion, this one must have
    // been copied into the value's own buffer.
    EXPECT_EQ(buf_of(pair[0]), expect);
    SvREFCNT_dec(pair[0]);
    SvREFCNT_dec(pair[1]);
    SvREFCNT_dec(referent);
}


TEST(SvStr, AnObjectReferenceNamesItsClass)
{
    /* A class without a name: the stash has no name record. */
    SV *stash = Tarn_newSV_type(SVt_PVHV);
    SV *obj = Tarn_newSV_type(SVt_PVHV);
    SvOBJECT_on(obj);
    // Assigned without taking a count on the stash. The link is therefore cleared by hand before
    // obj is released, so that nothing gives back a count that was never taken.
    SvSTASH(obj) = (HV *)stash;
    SV *out[2] = {Tarn_newRV(obj), nullptr};
    RUN_OR_SKIP(stringify_in_scope, out);
    char expect[64];
    snprintf(expect, sizeof expect, "__ANON__=HASH(0x%lx)", (unsigned long)(uintptr_t)obj);
    EXPECT_EQ(buf_of(out[1]), expect);
    SvOBJECT_off(obj);
    SvSTASH(obj) = nullptr;
    SvREFCNT_dec(out[0]);
    SvREFCNT_dec(out[1]);
    SvREFCNT_dec(obj);
    SvREFCNT_dec(stash);
}
