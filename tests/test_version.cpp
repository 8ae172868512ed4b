// test_version.cpp: version objects: the strict and lax pre-scan, the parse into components, conversion
// of values, the printed forms and the comparison.
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Shared set-up for the version tests. It keeps the warning switch so that a test may set
// TL_dowarn freely; TearDown also runs after a fatal assertion, so the old value comes back even
// when a test stops early.
class Version : public TarnTemporaries {
  protected:
    U8 saved_dowarn;
    void SetUp() override
    {
        tarn_test_main_stash();
        saved_dowarn = TL_dowarn;
    }
    void TearDown() override
    {
        TL_dowarn = saved_dowarn;
        TarnTemporaries::TearDown();
    }
};

// Copies by the stored length, not up to the first NUL, so stray bytes inside or after the text
// would make a comparison fail. The value must be a non-null string.
std::string str(SV *sv)
{
    return std::string(SvPVX(sv), SvCUR(sv));
}

// Follows the reference without a check, so the argument must already be a reference to a hash.
HV *hv_of(SV *rv)
{
    return (HV *)SvRV(rv);
}

// The last argument 0 makes this a plain lookup that does not create the key. A null result
// therefore means the entry is absent, which is how the tests read flags such as "qv" and "alpha".
SV *entry(SV *rv, const char *key)
{
    SV **svp = hv_fetch(hv_of(rv), key, (I32)strlen(key), 0);
    return svp ? *svp : nullptr;
}

std::vector<IV> components(SV *rv)
{
    std::vector<IV> out;
    AV *av = (AV *)SvRV(entry(rv, "version"));
    // Tarn_av_len gives the highest index, not the count, hence the <=; an empty array gives an
    // empty list. The fetched pointer is used unchecked, so the array may have no gaps.
    for (I32 i = 0; i <= Tarn_av_len(av); i++)
        out.push_back(SvIV(*Tarn_av_fetch(av, i, 0)));
    return out;
}

/* A version object parsed from text, mortal. */
SV *parse(const char *text, bool qv = false, const char **rest = nullptr)
{
    // Made mortal before the scan, because Tarn_scan_version can croak and leave this function
    // without returning; the value is then already due to be released.
    SV *rv = sv_2mortal(Tarn_newSV(0));
    const char *end = Tarn_scan_version(text, rv, qv);
    if (rest)
        *rest = end;
    return rv;
}

SV *upgraded_nv(NV nv)
{
    SV *sv = sv_2mortal(Tarn_newSVnv(nv));
    // The number is turned into a version object in place, and the returned pointer is used
    // directly by the callers.
    return Tarn_upg_version(sv, false);
}

SV *vstring(const char *literal, const char *value)
{
    // Length 0 has the length measured from the text, so the value cannot contain a zero byte. The
    // literal travels beside it as magic, and the two may differ.
    SV *sv = sv_2mortal(Tarn_newSVpv(value, 0));
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_vstring, literal, (I32)strlen(literal));
    return sv;
}

// Shared by strict rows with fewer than two dots after a v and by lax rows where no digit follows
// the v.
const char *const E_THREE = "Invalid version format (dotted-decimal versions require at least three parts)";

} // namespace

/* ---- Pre-scan: what each mode accepts, and every rejection. ---- */

TEST_F(Version, PrescanAcceptsByMode)
{
    // "end" is the offset where the scan stops. In "1.5 ;" it is 4, because the blank is passed
    // over and the semicolon ends the version. The dot count depends on the form: "1.2.3" gives 3,
    // but "v1.2.3" gives 2.
    struct {
        const char *text;
        bool strict;
        size_t end;
        bool qv, alpha;
        int decimals;
    } cases[] = {
        /* accepted in both modes */
        {"1.5", true, 3, false, false, 1},
        {"1.5 ;", true, 4, false, false, 1},
        {"1.5}", false, 3, false, false, 1},
        {"12", true, 2, false, false, 0},
        {"0.001", true, 5, false, false, 1},
        {"v1.2.3", true, 6, true, false, 2},
        {"v1.22.333", true, 9, true, false, 2},
        /* lax only */
        {"1.2.3", false, 5, true, false, 3},
        {"1.2_3", false, 5, false, true, 1},
        {".5", false, 2, false, false, 1},
        {"v1", false, 2, true, false, 0},
        {"v1.2", false, 4, true, false, 1},
        {"v1.2_3", false, 6, true, true, 1},
        {"1.", false, 2, false, false, 1},
        {"01.2", false, 4, false, false, 1},
        {"v1.2345.6", false, 9, true, false, 2},
    };
    for (const auto &c : cases) {
        const char *err = nullptr;
        bool qv = false, alpha = false;
        // Starting at -1, a value no row expects, shows that the scan really stored both numbers.
        int decimals = -1, width = -1;
        const char *end = Tarn_prescan_version(c.text, c.strict, &err, &qv, &decimals, &width, &alpha);
        const std::string what = std::string(c.strict ? "strict " : "lax ") + "'" + c.text + "'";
        EXPECT_EQ(err, nullptr) << what << ": " << err;
        EXPECT_EQ((size_t)(end - c.text), c.end) << what;
        EXPECT_EQ(qv, c.qv) << what;
        EXPECT_EQ(alpha, c.alpha) << what;
        EXPECT_EQ(decimals, c.decimals) << what;
        EXPECT_EQ(width, 3) << what;
    }
}

TEST_F(Version, PrescanRejectsWithItsMessage)
{
    // Several strict rows, such as "v1.2", ".5" and "1.", hold texts that the lax mode accepts in
    // the test above. "1_2" fails in both modes but with different messages: strict refuses any
    // underscore, lax refuses one without a decimal point.
    struct {
        const char *text;
        bool strict;
        const char *error;
    } cases[] = {
        /* strict only */
        {"1.2.3", true, "Invalid version format (dotted-decimal versions must begin with 'v')"},
        {"v1.2", true, E_THREE},
        {"v1", true, E_THREE},
        {"01.2", true, "Invalid version format (no leading zeros)"},
        {"v01.2.3", true, "Invalid version format (no leading zeros)"},
        {"1.2345_01", true, "Invalid version format (no underscores)"},
        {"1_2", true, "Invalid version format (no underscores)"},
        {"v1.2_3.4", true, "Invalid version format (no underscores)"},
        {".5", true, "Invalid version format (0 before decimal required)"},
        {"1.", true, "Invalid version format (fractional part required)"},
        {"v1.2345.6", true, "Invalid version format (maximum 3 digits between decimals)"},
        /* lax too */
        {"v", false, E_THREE},
        {"vx", false, E_THREE},
        {"1.2_3_4", false, "Invalid version format (multiple underscores)"},
        {"v1.2_3_4", false, "Invalid version format (multiple underscores)"},
        {"v1.2_3.4", false, "Invalid version format (underscores before decimal)"},
        {"1.2_3.4", false, "Invalid version format (underscores before decimal)"},
        {"1_2", false, "Invalid version format (alpha without decimal)"},
        {"1_", false, "Invalid version format (misplaced underscore)"},
        {"1.2_", false, "Invalid version format (misplaced underscore)"},
        {"1._2", false, "Invalid version format (fractional part required)"},
        {"1.5x", false, "Invalid version format (non-numeric data)"},
        {"1x", false, "Invalid version format (non-numeric data)"},
        {"x", false, "Invalid version format (non-numeric data)"},
        {"undef", false, "Invalid version format (non-numeric data)"},
        {"1.5 x", false, "Invalid version format (non-numeric data)"},
        {"", false, "Invalid version format (version required)"},
        {";", true, "Invalid version format (version required)"},
    };
    for (const auto &c : cases) {
        const char *err = nullptr;
        bool qv = false, alpha = false;
        // The -1 must survive the call: a rejected text may not leave half a result in the
        // outputs.
        int decimals = -1, width = -1;
        const char *end = Tarn_prescan_version(c.text, c.strict, &err, &qv, &decimals, &width, &alpha);
        const std::string what = std::string(c.strict ? "strict " : "lax ") + "'" + c.text + "'";
        EXPECT_STREQ(err, c.error) << what;
        EXPECT_EQ(end, c.text) << what << ": a rejection returns the start";
        EXPECT_EQ(decimals, -1) << what << ": a rejection stores nothing";
    }
}

TEST_F(Version, PrescanWithDottedFlagOnEntryReadsDigitsAsDotted)
{
    // The flag is read as well as written. Without it "1.2" is a decimal number; with it the same
    // text is a dotted version with one dot, and no v is needed.
    bool qv = true;
    int decimals = 0;
    const char *err = nullptr;
    const char *text = "1.2";
    EXPECT_EQ(Tarn_prescan_version(text, false, &err, &qv, &decimals, nullptr, nullptr), text + 3);
    EXPECT_EQ(err, nullptr);
    EXPECT_TRUE(qv);
    EXPECT_EQ(decimals, 1);
    /* without the outputs the scan still works: the lexer passes none */
    EXPECT_EQ(Tarn_prescan_version("v1.2.3;", true, &err, nullptr, nullptr, nullptr, nullptr), (const char *)"v1.2.3;" + 6);
}

/* ---- Parse: components, "original" and the flags. ---- */

TEST_F(Version, ParseGivesComponentsOriginalAndFlags)
{
    // A decimal fraction is cut into groups of three digits, the last filled with zeros on the
    // right: "1.02" gives 020, so 20, and "1.2_3" drops the underscore and gives 230. A dotted
    // version takes each part as a whole number and is filled up to three parts, so "v1" becomes
    // 1, 0, 0. With the flag passed in, "1.2" gains a v in "original", but "1.2.3" does not.
    struct {
        const char *text;
        bool qv_in;
        std::vector<IV> comps;
        const char *original;
        bool qv, alpha;
        size_t rest; /* offset of the returned position */
    } cases[] = {
        {"1.02", false, {1, 20}, "1.02", false, false, 4},
        {"1.002003", false, {1, 2, 3}, "1.002003", false, false, 8},
        {"1.234567", false, {1, 234, 567}, "1.234567", false, false, 8},
        {"1.5", false, {1, 500}, "1.5", false, false, 3},
        {".5", false, {0, 500}, ".5", false, false, 2},
        {"1.2_3", false, {1, 230}, "1.2_3", false, true, 5},
        {"1.20_1", false, {1, 201}, "1.20_1", false, true, 6},
        {"12", false, {12}, "12", false, false, 2},
        {"v1", false, {1, 0, 0}, "v1", true, false, 2},
        {"v1.2", false, {1, 2, 0}, "v1.2", true, false, 4},
        {"v1.2_3", false, {1, 2, 3}, "v1.2_3", true, true, 6},
        {"1.2.3", false, {1, 2, 3}, "1.2.3", true, false, 5},
        {"1.2", true, {1, 2, 0}, "v1.2", true, false, 3},
        {"1.2.3", true, {1, 2, 3}, "1.2.3", true, false, 5},
        {"  1.5;", false, {1, 500}, "1.5", false, false, 5},
        {"1.5 ", false, {1, 500}, "1.5", false, false, 3},
        {"undef", false, {0}, "0", false, false, 5},
    };
    for (const auto &c : cases) {
        const char *rest = nullptr;
        SV *rv = parse(c.text, c.qv_in, &rest);
        const std::string what = std::string("'") + c.text + "'";
        // Fatal, because the lines after it follow the reference into the hash and would read
        // through a bad pointer.
        ASSERT_TRUE(SvROK(rv) && SvOBJECT(hv_of(rv))) << what;
        EXPECT_STREQ(HvNAME_get(SvSTASH(hv_of(rv))), "version") << what;
        EXPECT_TRUE(HvSHAREKEYS(hv_of(rv))) << what;
        EXPECT_EQ(components(rv), c.comps) << what;
        EXPECT_EQ(str(entry(rv, "original")), c.original) << what;
        // The flags are tested by the presence of the key, not by its value.
        EXPECT_EQ(entry(rv, "qv") != nullptr, c.qv) << what;
        EXPECT_EQ(entry(rv, "alpha") != nullptr, c.alpha) << what;
        EXPECT_EQ(entry(rv, "width"), nullptr) << what << ": the parser never stores a width";
        EXPECT_EQ(entry(rv, "vinf"), nullptr) << what;
        EXPECT_EQ((size_t)(rest - c.text), c.rest) << what;
    }
}

static std::string parse_croak(const char *text)
{
    std::string out;
    TARN_CROAK_TEXT(out, parse(text));
    return out;
}

TEST_F(Version, ParseCroaksWithThePrescanMessage)
{
    // "undef" alone parses as version 0 in the test above, but with a semicolon after it the
    // special case no longer applies and the text is refused.
    struct {
        const char *text, *message;
    } cases[] = {
        {"1.5x", "Invalid version format (non-numeric data)"},
        {"1_2", "Invalid version format (alpha without decimal)"},
        {"1.2_3_4", "Invalid version format (multiple underscores)"},
        {"", "Invalid version format (version required)"},
        {"undef;", "Invalid version format (non-numeric data)"},
    };
    for (const auto &c : cases) {
        const std::string out = parse_croak(c.text);
        // Finding the message at position 0 is a prefix test, so the croak may carry more text
        // after it.
        EXPECT_EQ(out.rfind(c.message, 0), 0u) << c.text << ": " << out;
    }
}

TEST_F(Version, OverflowingComponentMakesTheVersionInfinite)
{
    // The limit is 0x7FFFFFFF, or 2147483647, so 2147483648 is the first value to overflow. An
    // overflowing part is held at the limit and later parts are dropped: in "v1.99999999999.3" the
    // 3 is lost and a 0 fills the third place.
    struct {
        const char *text;
        const char *warning;
        std::vector<IV> comps;
    } cases[] = {
        {"123456789012", "Integer overflow in version.", {0x7FFFFFFF}},
        {"v1.99999999999.3", "Integer overflow in version.", {1, 0x7FFFFFFF, 0}},
        {"2147483648", "Integer overflow in version.", {0x7FFFFFFF}},
    };
    // The warning is expected in each row, so the switch has to be on before the first parse.
    TL_dowarn = 1;
    for (const auto &c : cases) {
        ::testing::internal::CaptureStderr();
        const char *rest = nullptr;
        SV *rv = parse(c.text, false, &rest);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.warning, 0), 0u) << c.text << ": " << err;
        EXPECT_EQ(components(rv), c.comps) << c.text;
        EXPECT_EQ(str(entry(rv, "original")), "v.Inf") << c.text;
        EXPECT_NE(entry(rv, "vinf"), nullptr) << c.text;
        EXPECT_EQ(*rest, '\0') << c.text << ": reading goes on at the pre-scan's end";
    }
    /* the largest value is still a number */
    SV *rv = parse("2147483647");
    // One below the first overflowing value: the component is the same number as in the overflow
    // rows, so the missing "vinf" entry is what tells the two apart.
    EXPECT_EQ(components(rv), std::vector<IV>{0x7FFFFFFF});
    EXPECT_EQ(entry(rv, "vinf"), nullptr);
    /* without the category the value is the same, silently */
    TL_dowarn = 0;
    ::testing::internal::CaptureStderr();
    rv = parse("123456789012");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(str(entry(rv, "original")), "v.Inf");
}

/* ---- Conversion of values. ---- */

TEST_F(Version, UpgradeFormatsNumbersAndKeepsStrings)
{
    // A number does not remember how it was written, so 1.10 gives "1.1" and component 100. The
    // value 0.000001 must be printed without an exponent; its six decimals form the groups 000 and
    // 001, hence 0, 0, 1.
    struct {
        NV nv;
        const char *original;
        std::vector<IV> comps;
    } numbers[] = {
        {1.10, "1.1", {1, 100}},
        {1.5, "1.5", {1, 500}},
        {2.0, "2", {2}},
        {0.000001, "0.000001", {0, 0, 1}},
        {1e20, "v.Inf", {0x7FFFFFFF}},
        /* far too large for the integer range: it overflows instead of failing to format */
        {1e300, "v.Inf", {0x7FFFFFFF}},
    };
    // Keeps the overflow warnings of the last two rows out of the test output.
    TL_dowarn = 0;
    for (const auto &c : numbers) {
        SV *v = upgraded_nv(c.nv);
        EXPECT_EQ(str(entry(v, "original")), c.original) << c.nv;
        EXPECT_EQ(components(v), c.comps) << c.nv;
    }

    /* a number that is also a three-character string is read as the string */
    SV *sv = sv_2mortal(Tarn_newSVpv("1.10", 0));
    (void)SvNV(sv);
    // Asking for the number has stored it beside the string. Without both flags set, the value
    // would be a plain string and the choice between the two readings would not be tested.
    ASSERT_TRUE(SvNOK(sv) && SvPOK(sv));
    EXPECT_EQ(str(entry(Tarn_upg_version(sv, false), "original")), "1.1") << "four characters: the number";
    sv = sv_2mortal(Tarn_newSVpv("1.0", 0));
    (void)SvNV(sv);
    EXPECT_EQ(str(entry(Tarn_upg_version(sv, false), "original")), "1.0") << "three characters: the string";

    /* a plain string, and one with the dotted flag */
    sv = sv_2mortal(Tarn_newSVpv("1.2", 0));
    // The upgrade changes sv itself, which is why the next line can read "original" from sv rather
    // than from the returned value.
    EXPECT_EQ(components(Tarn_upg_version(sv, true)), (std::vector<IV>{1, 2, 0}));
    EXPECT_EQ(str(entry(sv, "original")), "v1.2");
}

TEST_F(Version, UpgradeReadsTheLiteralOfAVstring)
{
    // The bytes of the value are 1, 22 and 205, so a last component of 333 can come only from the
    // literal.
    SV *sv = vstring("1.22.333", "\x01\x16\xcd");
    Tarn_upg_version(sv, false);
    EXPECT_EQ(components(sv), (std::vector<IV>{1, 22, 333}));
    EXPECT_NE(entry(sv, "qv"), nullptr);
    EXPECT_EQ(str(entry(sv, "original")), "1.22.333");
}

TEST_F(Version, UpgradeWarnsAboutTextLeftOver)
{
    TL_dowarn = 1;
    // Parsing stops after "1.5" and the rest, with its blank, is reported. The leftover text costs
    // a warning, not the version: the components are still 1 and 500.
    SV *sv = sv_2mortal(Tarn_newSVpv("1.5 2", 0));
    ::testing::internal::CaptureStderr();
    Tarn_upg_version(sv, false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Version string '1.5 2' contains invalid data; ignoring: ' 2'"), std::string::npos) << err;
    EXPECT_EQ(components(sv), (std::vector<IV>{1, 500}));
}

TEST_F(Version, NewVersionFromPlainValues)
{
    struct {
        // A function rather than a ready value, because the loop frees the temporaries after each
        // row. Mortal values built along with the table would be gone by the second row.
        SV *(*make)();
        const char *original;
        std::vector<IV> comps;
        bool qv;
    } cases[] = {
        {[] { return sv_2mortal(Tarn_newSVpv("1.02", 0)); }, "1.02", {1, 20}, false},
        {[] { return sv_2mortal(Tarn_newSVnv(1.5)); }, "1.5", {1, 500}, false},
        {[] { return sv_2mortal(Tarn_newSViv(3)); }, "3", {3}, false},
        /* a v-string's literal gets its v back; one written with v keeps it */
        {[] { return vstring("1.2.3", "\x01\x02\x03"); }, "v1.2.3", {1, 2, 3}, true},
        {[] { return vstring("v5.6", "\x05\x06"); }, "v5.6", {5, 6, 0}, true},
    };
    for (const auto &c : cases) {
        SV *src = c.make();
        SV *v = Tarn_new_version(src);
        EXPECT_EQ(str(entry(v, "original")), c.original);
        EXPECT_EQ(components(v), c.comps) << c.original;
        EXPECT_EQ(entry(v, "qv") != nullptr, c.qv) << c.original;
        // Has to come before the temporaries are freed, since the source is mortal and may not be
        // touched afterwards.
        EXPECT_FALSE(SvROK(src)) << c.original << ": the source is not changed";
        // Freeing first gives the count below its meaning: a result that was itself mortal would
        // lose its reference here, while one that the caller owns still has exactly one.
        Tarn_free_tmps();
        EXPECT_EQ(SvREFCNT(v), 1u) << c.original << ": the caller owns the new value";
        // Drops the caller's own reference, as nothing else will release the object.
        SvREFCNT_dec(v);
    }
}

/* ---- Verification, printed forms, comparison. ---- */

TEST_F(Version, VerifyAcceptsOnlyAHashWithAComponentArray)
{
    // Kept for the end of the test, where it is the valid left side of a comparison, so that the
    // refusal must come from the right side.
    SV *good = parse("1.2");
    EXPECT_TRUE(Tarn_vverify(good));
    EXPECT_TRUE(Tarn_vverify(SvRV(good))) << "the object itself";
    EXPECT_FALSE(Tarn_vverify(sv_2mortal(Tarn_newSVpv("1.2", 0))));
    EXPECT_FALSE(Tarn_vverify(sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV)))));

    // One hash serves the three cases below, each store replacing the "version" entry before it.
    // The reference takes over the hash without raising its count, so releasing the mortal
    // reference releases the hash too.
    HV *hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    SV *rv = sv_2mortal(Tarn_newRV_noinc((SV *)hv));
    (void)hv_store(hv, "version", 7, Tarn_newSVpv("1.2", 0), 0);
    EXPECT_FALSE(Tarn_vverify(rv)) << "a version entry that is not a reference";
    (void)hv_store(hv, "version", 7, Tarn_newRV_noinc(Tarn_newSV(0)), 0);
    EXPECT_FALSE(Tarn_vverify(rv)) << "a reference to a scalar";
    (void)hv_store(hv, "version", 7, Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVAV)), 0);
    // The array is empty, so the check looks at the kind of the entry and not at its contents.
    EXPECT_TRUE(Tarn_vverify(rv));

    /* the formatters and the comparison refuse anything else */
    SV *bad = sv_2mortal(Tarn_newSVpv("1.2", 0));
    // The three formatters have the same signature, so one loop can pass the bad value to each of
    // them.
    SV *(*const forms[])(SV *) = {Tarn_vnumify, Tarn_vnormal, Tarn_vstringify};
    for (auto form : forms) {
        std::string out;
        TARN_CROAK_TEXT(out, form(bad));
        EXPECT_NE(out.find("Invalid version object"), std::string::npos) << out;
    }
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_vcmp(good, bad));
    EXPECT_NE(out.find("Invalid version object"), std::string::npos) << out;
}

TEST_F(Version, PrintedForms)
{
    // The numeric form writes the parts after the first with three digits: 1, 2, 0 gives
    // "1.002000", and a lone 12 gets ".000". The normal form fills up to three parts. In an alpha
    // version the underscore stands before the last stored component, ahead of any filling:
    // "1.2_3" holds 1 and 230, hence "1._230" and "v1_230.0". The string form gives back
    // "original".
    struct {
        const char *text;
        bool qv_in;
        const char *numify, *normal, *stringify;
    } cases[] = {
        {"1.02", false, "1.020", "v1.20.0", "1.02"},
        {"1.002003", false, "1.002003", "v1.2.3", "1.002003"},
        {"1.5", false, "1.500", "v1.500.0", "1.5"},
        {"12", false, "12.000", "v12.0.0", "12"},
        {"v1.2", false, "1.002000", "v1.2.0", "v1.2"},
        {"v1.2_3", false, "1.002_003", "v1.2_3", "v1.2_3"},
        {"1.2_3", false, "1._230", "v1_230.0", "1.2_3"},
        {"1.2.3", false, "1.002003", "v1.2.3", "1.2.3"},
        {"1.2", true, "1.002000", "v1.2.0", "v1.2"},
        {"undef", false, "0.000", "v0.0.0", "0"},
    };
    for (const auto &c : cases) {
        SV *v = parse(c.text, c.qv_in);
        // The formatters return a new value that the caller must release, so each result is made
        // mortal.
        EXPECT_EQ(str(sv_2mortal(Tarn_vnumify(v))), c.numify) << c.text;
        EXPECT_EQ(str(sv_2mortal(Tarn_vnormal(v))), c.normal) << c.text;
        EXPECT_EQ(str(sv_2mortal(Tarn_vstringify(v))), c.stringify) << c.text;
    }
}

TEST_F(Version, PrintedFormsOfHandMadeObjects)
{
    /* widths below 3 come only from copied objects; an empty array and a missing "original" too */
    SV *v = parse("1.2.3");
    // Points into the same object as v, so the deletions and stores below change what the
    // formatters see. The steps build on one another and cannot be reordered.
    HV *hv = hv_of(v);
    (void)hv_delete(hv, "original", 8, HVACT_DISCARD);
    // With "original" gone, the string form falls back on the normal form while "qv" is present,
    // and on the numeric form once that is deleted too.
    EXPECT_EQ(str(sv_2mortal(Tarn_vstringify(v))), "v1.2.3") << "dotted without an original";
    (void)hv_delete(hv, "qv", 2, HVACT_DISCARD);
    EXPECT_EQ(str(sv_2mortal(Tarn_vstringify(v))), "1.002003") << "decimal without an original";

    (void)hv_store(hv, "width", 5, Tarn_newSViv(2), 0);
    // At width 2 the middle component 2 is split by 10 into 0 and 2, written "00_2", and the last
    // component follows as "03".
    EXPECT_EQ(str(sv_2mortal(Tarn_vnumify(v))), "1.00_203");
    (void)hv_store(hv, "width", 5, Tarn_newSViv(1), 0);
    AV *av = (AV *)SvRV(entry(v, "version"));
    // Changes the middle component inside the object. At width 1, 234 is split by 100 into 2 and
    // 34, written "2_34", and the last component 3 follows.
    Tarn_sv_setiv(*Tarn_av_fetch(av, 1, 0), 234);
    EXPECT_EQ(str(sv_2mortal(Tarn_vnumify(v))), "1.2_343");

    (void)hv_store(hv, "original", 8, Tarn_newRV_noinc(Tarn_newSV(0)), 0);
    // Here the result is the shared undefined value itself, compared by address. It is not a new
    // value, so it is not made mortal like the others.
    EXPECT_EQ(Tarn_vstringify(v), &TL_sv_undef) << "an original that is not a string";

    // Empties the array but leaves it in place, so the object still passes verification and the
    // formatters have to cope with no components.
    Tarn_av_clear(av);
    EXPECT_EQ(str(sv_2mortal(Tarn_vnumify(v))), "0");
    EXPECT_EQ(str(sv_2mortal(Tarn_vnormal(v))), "");
}

TEST_F(Version, Comparison)
{
    // Components are compared from the left and missing ones count as 0, so trailing zeros make no
    // difference. Decimal and dotted texts mix by their components: "1.2" is 1, 200 and thus above
    // "1.2.1", which is 1, 2, 1. "1.20_1" and "1.201" both hold 1, 201; there the alpha flag
    // decides, and the alpha version is the lower one.
    struct {
        const char *left;
        bool lqv;
        const char *right;
        bool rqv;
        int result;
    } cases[] = {
        {"1.2", false, "v1.200.0", false, 0},
        {"v1.2.0", false, "v1.2", false, 0},
        {"v1.2.1", false, "v1.2", false, 1},
        {"1.2.1", false, "1.2", false, -1},
        {"1.20_1", false, "1.201", false, -1},
        {"1.201", false, "1.20_1", false, 1},
        {"1.20_1", false, "1.20_1", false, 0},
        {"v1.2.3.0.0", false, "v1.2.3", false, 0},
        {"v1.2.3", false, "v1.2.3.0.1", false, -1},
        {"v1.2.3.0.1", false, "v1.2.3", false, 1},
        {"2", false, "1.999", false, 1},
        {"1.2", true, "v1.2.0", false, 0},
        {"undef", false, "0", false, 0},
    };
    for (const auto &c : cases) {
        SV *l = parse(c.left, c.lqv);
        SV *r = parse(c.right, c.rqv);
        EXPECT_EQ(Tarn_vcmp(l, r), c.result) << c.left << " <=> " << c.right;
        // Repeats the comparison with the bare hash on the left, since a version may be passed as
        // the object as well as by reference.
        EXPECT_EQ(Tarn_vcmp(SvRV(l), r), c.result) << c.left << " <=> " << c.right << " (object itself)";
    }
}
