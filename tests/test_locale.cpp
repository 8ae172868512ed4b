// test_locale.cpp: locale state: start-up from the environment and its warnings, the numeric locale, the
// collation locale with its transformed keys and their cache, and locale-aware comparison.
#include "testutil.h"

#include <locale.h>

#include <string>
#include <vector>

// Calls the engine's locale functions directly and checks the TL_ globals, warnings, keys and
// orderings they produce. Start-up goes through run_init, which runs the initialiser and hands
// back its standard error text. The collation tests that build keys or compare in a named locale
// set LC_COLLATE with setlocale first and then give Tarn_new_collate the same name, because their
// expected values come from strxfrm and strcoll, which follow the process locale. All tests share
// process-wide state, so each declares a LocaleEnv, whose destructor sets the locale and the
// engine's locale globals to C.
class Locale : public TarnTemporaries {};
class Collation : public TarnTemporaries {};

// Takes a callable so that several statements, such as a local declaration and the call that needs
// it, can run under one TARN_CROAK_TEXT.
template <typename F> static std::string croak_text_of(F fn)
{
    std::string out;
    TARN_CROAK_TEXT(out, fn());
    return out;
}

/* Sets environment variables for one test and puts everything back, the process locale included. */
class LocaleEnv {
    std::vector<std::pair<std::string, std::string>> saved_;
    std::vector<std::string> unset_;

  public:
    void set(const char *name, const char *value)
    {
        // The old value is copied into a std::string before the variable is changed, since the
        // pointer from getenv need not outlive a setenv or unsetenv.
        const char *old = getenv(name);
        if (old)
            saved_.emplace_back(name, old);
        else
            unset_.push_back(name);
        // A null value removes the variable, which is not the same as setting it to an empty
        // string: the warning test expects "(unset)" for LANG.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~LocaleEnv()
    {
        for (auto &kv : saved_)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        for (auto &n : unset_)
            unsetenv(n.c_str());
        // The locale is chosen by name, so the environment variables just put back have no say in
        // it. The engine keeps its own record of each category, hence the three calls that follow.
        setlocale(LC_ALL, "C");
        Tarn_new_collate(nullptr);
        Tarn_new_numeric(nullptr);
        Tarn_new_ctype("C");
        // Utf8LocaleStartsCleanly ends with this flag true, and a later test would otherwise start
        // with it.
        TL_utf8locale = false;
    }
};

// Each call replaces *err, so a check sees the text of that run alone. In the tests below the
// result is 1 when the environment's locale was taken and 0 after a fallback, whether or not a
// warning was printed.
static int run_init(int printwarn, std::string *err)
{
    ::testing::internal::CaptureStderr();
    const int r = Tarn_init_i18nl10n(printwarn);
    *err = ::testing::internal::GetCapturedStderr();
    return r;
}

TEST_F(Locale, MissingLocaleWarnsInSixPartsAndFallsBack)
{
    /* Construction already took the machine's locale; the fallback leaves the state as it finds it. */
    Tarn_new_collate(nullptr);
    Tarn_new_numeric(nullptr);
    LocaleEnv env;
    // LC_ALL overrides the other locale variables, so this unknown name alone makes the set-up
    // fail. LC_TIME is set so that the warning has a second variable to list, and LANG is removed
    // to get its "(unset)" form.
    env.set("LC_ALL", "xx_YY.NOWHERE");
    env.set("LANG", nullptr);
    env.set("LC_TIME", "xx_ZZ");
    env.set("TARN_BADLANG", nullptr);
    env.set("TARN_UNICODE", nullptr);
    std::string err;
    EXPECT_EQ(run_init(1, &err), 0);
    EXPECT_EQ(err.find("tarn: warning: Setting locale failed.\n"
                       "tarn: warning: Please check that your locale settings:\n"
                       "\tLC_ALL = \"xx_YY.NOWHERE\",\n"),
              0u)
        << err;
    EXPECT_NE(err.find("\tLC_TIME = \"xx_ZZ\",\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\tLANG = (unset)\n"
                       "    are supported and installed on your system.\n"
                       "tarn: warning: Falling back to the standard locale (\"C\").\n"),
              std::string::npos)
        << err;
    // Searching again from one character past the first hit finds a second listing if there is
    // one.
    const size_t first = err.find("LC_ALL");
    EXPECT_EQ(err.find("LC_ALL", first + 1), std::string::npos) << "LC_ALL is listed once";
    EXPECT_TRUE(TL_collation_standard);
    EXPECT_TRUE(TL_numeric_standard);

    /* Silenced by TARN_BADLANG=0 at level 1; level 2 always warns. */
    env.set("TARN_BADLANG", "0");
    EXPECT_EQ(run_init(1, &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(run_init(2, &err), 0);
    EXPECT_NE(err.find("Setting locale failed"), std::string::npos);
    EXPECT_EQ(run_init(0, &err), 0);
    EXPECT_EQ(err, "");
}

TEST_F(Locale, Utf8LocaleStartsCleanly)
{
    LocaleEnv env;
    env.set("LC_ALL", "C.UTF-8");
    env.set("TARN_UNICODE", nullptr);
    std::string err;
    // Cleared first, so that a true value afterwards can only come from this start-up.
    TL_utf8locale = false;
    EXPECT_EQ(run_init(1, &err), 1);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(TL_utf8locale);
    EXPECT_FALSE(TL_collation_standard) << "C.UTF-8 is not the standard name";
    EXPECT_EQ(TL_numeric_radix_sv, nullptr) << "its decimal point is \".\"";
}

TEST_F(Locale, NumericLocale)
{
    LocaleEnv env;
    Tarn_new_numeric("C");
    // The two flags are not opposites: in the C locale both hold. They part further down, where
    // switching a comma locale to standard leaves only the first one true.
    EXPECT_TRUE(TL_numeric_standard);
    EXPECT_TRUE(TL_numeric_local);
    Tarn_new_numeric(nullptr);
    EXPECT_EQ(TL_numeric_name, nullptr);

    /* A locale whose decimal point is a comma, when this machine has one. */
    const char *comma_locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    const char *found = nullptr;
    for (const char *l : comma_locales) {
        // A failed setlocale returns null and changes nothing, so the loop can go on to the next
        // name. The call that succeeds also leaves LC_NUMERIC in that locale for the rest of the
        // test.
        if (setlocale(LC_NUMERIC, l)) {
            found = l;
            break;
        }
    }
    // The skip returns from the test body, so env is still destroyed and its clean-up runs.
    if (!found)
        GTEST_SKIP() << "no locale with a comma decimal point here";
    Tarn_new_numeric(found);
    ASSERT_NE(TL_numeric_radix_sv, nullptr);
    EXPECT_STREQ(SvPVX(TL_numeric_radix_sv), ",");
    EXPECT_FALSE(TL_numeric_standard);
    // A null radix stands for the plain "." and is what standard mode leaves. Going back to local
    // mode must bring the comma back without the locale being named again.
    Tarn_set_numeric_standard();
    EXPECT_EQ(TL_numeric_radix_sv, nullptr);
    EXPECT_TRUE(TL_numeric_standard);
    EXPECT_FALSE(TL_numeric_local);
    Tarn_set_numeric_local();
    ASSERT_NE(TL_numeric_radix_sv, nullptr);
    EXPECT_STREQ(SvPVX(TL_numeric_radix_sv), ",");
}

TEST_F(Locale, NamesReportedWithTheirCategory)
{
    LocaleEnv env;
    setlocale(LC_COLLATE, "C.UTF-8");
    // Both the "LC_COLLATE=" in front and the newline at the end are dropped, leaving "C.UTF-8".
    // The numeric name below has the prefix but no newline, and is refused.
    Tarn_new_collate("LC_COLLATE=C.UTF-8\n");
    EXPECT_STREQ(TL_collation_name, "C.UTF-8");
    const std::string err = croak_text_of([] { Tarn_new_numeric("LC_NUMERIC=C"); });
    EXPECT_EQ(err.rfind("Can't fix broken locale name \"LC_NUMERIC=C\"", 0), 0u) << err;
}

TEST_F(Locale, CaseFoldTable)
{
    LocaleEnv env;
    Tarn_new_ctype("C");
    // The table maps a letter to its other case and any other byte to itself. Byte 0xe9 is a
    // letter in Latin-1 but not in the C locale, so it stays as it is.
    EXPECT_EQ(TL_fold_locale['A'], 'a');
    EXPECT_EQ(TL_fold_locale['z'], 'Z');
    EXPECT_EQ(TL_fold_locale['5'], '5');
    EXPECT_EQ(TL_fold_locale[0xe9], 0xe9);
}

/* ---- Collation ---- */

TEST_F(Collation, GenerationAndKeySizes)
{
    LocaleEnv env;
    Tarn_new_collate(nullptr);
    EXPECT_TRUE(TL_collation_standard);
    EXPECT_EQ(TL_collxfrm_mult, 2);
    EXPECT_EQ(TL_collxfrm_base, 0u);

    setlocale(LC_COLLATE, "C.UTF-8");
    // Read after the reset above, so the counting starts here: the first "C.UTF-8" adds one, its
    // repeat adds nothing, and the null name adds one more, giving ix + 2.
    const U32 ix = TL_collation_ix;
    Tarn_new_collate("C.UTF-8");
    Tarn_new_collate("C.UTF-8");
    EXPECT_EQ(TL_collation_ix, ix + 1) << "the same name twice is one change";
    EXPECT_FALSE(TL_collation_standard);
    EXPECT_GE(TL_collxfrm_mult, 1);
    Tarn_new_collate(nullptr);
    EXPECT_EQ(TL_collation_ix, ix + 2);
    Tarn_new_collate("POSIX");
    EXPECT_TRUE(TL_collation_standard);
}

TEST_F(Collation, KeysSkipEmbeddedNuls)
{
    LocaleEnv env;
    setlocale(LC_COLLATE, "C.UTF-8");
    Tarn_new_collate("C.UTF-8");
    char a[64], b[64];
    // Each piece is transformed on its own, because strxfrm stops at a NUL. The returned lengths
    // leave out the terminator.
    const size_t la = strxfrm(a, "ab", sizeof a);
    const size_t lb = strxfrm(b, "cd", sizeof b);
    STRLEN xlen;
    /* The source has no NUL after its last piece: nothing beyond its length is read. */
    const char src[] = {'a', 'b', '\0', 'c', 'd', 'X'};
    // Length 5 ends just before the 'X'. Reading on to it would make the second piece "cdX" and
    // the key would no longer match.
    char *key = Tarn_mem_collxfrm(src, 5, &xlen);
    ASSERT_NE(key, nullptr);
    U32 gen;
    // The key starts with the four-byte collation generation, followed by xlen bytes of
    // transformed text and a NUL. xlen counts neither the header nor the NUL.
    memcpy(&gen, key, sizeof gen);
    EXPECT_EQ(gen, TL_collation_ix);
    EXPECT_EQ(xlen, la + lb);
    EXPECT_EQ(std::string(key + 4, xlen), std::string(a, la) + std::string(b, lb));
    EXPECT_EQ(key[4 + xlen], '\0');
    // A key from Tarn_mem_collxfrm belongs to the caller, who frees it, even when its text is
    // empty as in the next case.
    Safefree(key);

    key = Tarn_mem_collxfrm("", 0, &xlen);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(xlen, 0u);
    Safefree(key);

    /* A key size that would wrap around is refused, not allocated short. */
    const std::string err = croak_text_of([] {
        // (STRLEN)-1 is the largest length there is, so adding just the header and the terminator
        // would already wrap.
        STRLEN n;
        Tarn_mem_collxfrm("a", (STRLEN)-1, &n);
    });
    EXPECT_EQ(err.rfind("panic: memory wrap", 0), 0u) << err;
}

TEST_F(Collation, KeyIsCachedUntilTheLocaleChanges)
{
    LocaleEnv env;
    setlocale(LC_COLLATE, "C.UTF-8");
    Tarn_new_collate("C.UTF-8");
    SV *sv = Tarn_newSVpvn("banana", 6);
    STRLEN n1, n2;
    char *k1 = Tarn_sv_collxfrm(sv, &n1);
    ASSERT_NE(k1, nullptr);
    MAGIC *mg = Tarn_mg_find(sv, TARN_MAGIC_collxfrm);
    ASSERT_NE(mg, nullptr);
    char *k2 = Tarn_sv_collxfrm(sv, &n2);
    EXPECT_EQ(k1, k2) << "answered from the record";
    EXPECT_EQ(n1, n2);
    // The bytes are copied because the key belongs to the scalar's magic and may be replaced when
    // it is rebuilt.
    const std::string key(k1, n1);

    /* A new collation generation: the key is rebuilt once, then cached again. */
    Tarn_new_collate(nullptr);
    // Passing through the null name is what makes this a change, since repeating the current name
    // would not raise the generation. The collation ends up the same, so the rebuilt key must
    // equal the old one byte for byte.
    Tarn_new_collate("C.UTF-8");
    char *k3 = Tarn_sv_collxfrm(sv, &n2);
    U32 gen;
    // mg was looked up before the rebuild, so this also shows that the same magic record is reused
    // with a new key in it.
    memcpy(&gen, mg->mg_ptr, sizeof gen);
    EXPECT_EQ(gen, TL_collation_ix);
    EXPECT_EQ(std::string(k3, n2), key);
    char *k4 = Tarn_sv_collxfrm(sv, &n2);
    EXPECT_EQ(k3, k4);

    /* A new string (set-magic drops the key) gets its own key. */
    Tarn_sv_setpvn_mg(sv, "apple", 5);
    char want[64];
    const size_t wlen = strxfrm(want, "apple", sizeof want);
    char *k5 = Tarn_sv_collxfrm(sv, &n2);
    ASSERT_NE(k5, nullptr);
    EXPECT_EQ(std::string(k5, n2), std::string(want, wlen));
    SvREFCNT_dec(sv);
}

TEST_F(Collation, LocaleComparisonOrdersByKeysThenBytes)
{
    LocaleEnv env;
    /* The standard collation compares bytes. */
    Tarn_new_collate(nullptr);
    SV *a = Tarn_newSVpvn("B", 1), *b = Tarn_newSVpvn("a", 1), *empty = Tarn_newSVpvn("", 0);
    // By bytes "B" (0x42) comes before "a" (0x61), whereas a dictionary order may put them the
    // other way round.
    EXPECT_EQ(Tarn_sv_cmp_locale(a, b), -1);

    const char *locales[] = {"C.UTF-8", "en_US.UTF-8"};
    for (const char *loc : locales) {
        if (!setlocale(LC_COLLATE, loc))
            continue;
        Tarn_new_collate(loc);
        const char *words[] = {"", "B", "a", "ab", "abc", "abd", "\xc3\xa9t\xc3\xa9", "zebra", "Zebra"};
        for (const char *x : words) {
            for (const char *y : words) {
                SV *sx = Tarn_newSVpvn(x, strlen(x));
                SV *sy = Tarn_newSVpvn(y, strlen(y));
                const int c = strcoll(x, y);
                // strcoll promises only a sign, so its result is cut to -1 or 1. When it finds two
                // strings equal, the byte comparison decides, and 0 is left for identical strings.
                const int want = c ? (c < 0 ? -1 : 1) : Tarn_sv_cmp(sx, sy);
                EXPECT_EQ(Tarn_sv_cmp_locale(sx, sy), want) << loc << ": " << x << " <=> " << y;
                SvREFCNT_dec(sx);
                SvREFCNT_dec(sy);
            }
        }
        EXPECT_EQ(Tarn_sv_cmp_locale(empty, b), -1);
        // A null operand counts as an empty string: it sorts before "a" and equals empty.
        EXPECT_EQ(Tarn_sv_cmp_locale(b, nullptr), 1);
        EXPECT_EQ(Tarn_sv_cmp_locale(nullptr, empty), 0);
    }
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
    SvREFCNT_dec(empty);
}
