// test_constant.cpp: the constant machinery's internals no script sees: the generated name switch against
// every near miss of every name, what a slot holds after an install, and the shared missing-names hash.
#include <errno.h>
#include <unistd.h>

#include "testutil.h"

// Must stand before the generated include, whose lookup reads it to answer TC_VARIABLE.
static IV S_variable;
#include "TarnConstSwitch_switch.inc"

/* The switch's names and what it answers for each (with its value when it is defined). */
struct SwitchCase {
    const char *name;
    int type;
    // Compared only for integer results. The 0 given for TC_PAGESIZE and TC_VARIABLE is replaced
    // at run time, and the one for the undefined name is never used.
    IV value;
};
static const SwitchCase S_switch_cases[] = {
    {"EINTR", LOOKUP_INTEGER, EINTR},       {"ENOENT", LOOKUP_INTEGER, ENOENT},
    {"EAGAIN", LOOKUP_INTEGER, EAGAIN},     {"EACCES", LOOKUP_INTEGER, EACCES},
    {"ENOMEM", LOOKUP_INTEGER, ENOMEM},     {"ENOSPC", LOOKUP_INTEGER, ENOSPC},
    {"EEXIST", LOOKUP_INTEGER, EEXIST},     {"SEEK_SET", LOOKUP_INTEGER, SEEK_SET},
    {"SEEK_CUR", LOOKUP_INTEGER, SEEK_CUR}, {"SEEK_END", LOOKUP_INTEGER, SEEK_END},
    {"TC_A", LOOKUP_INTEGER, 10},           {"TC_B", LOOKUP_INTEGER, 11},
    {"TC_AB", LOOKUP_INTEGER, 12},          {"TC_BA", LOOKUP_INTEGER, 13},
    {"TC_AA", LOOKUP_INTEGER, 14},          {"TC_NEVER_DEFINED_NAME", LOOKUP_NOT_DEFINED, 0},
    {"TC_NEGATIVE", LOOKUP_INTEGER, -2},    {"TC_FALLBACK", LOOKUP_INTEGER, 99},
    {"TC_PAGESIZE", LOOKUP_INTEGER, 0},     {"TC_VARIABLE", LOOKUP_INTEGER, 0},
};

static bool S_is_switch_name(const std::string &s)
{
    // Compares whole strings with their lengths, so a name followed by a NUL does not count as the
    // name.
    for (const SwitchCase &c : S_switch_cases)
        if (s == c.name)
            return true;
    return false;
}

TEST(ConstantSwitch, AnswersEveryName)
{
    S_variable = 31;
    for (const SwitchCase &c : S_switch_cases) {
        // A value no case expects, so an answer that was never written shows up, and so does a
        // write for the undefined name.
        IV iv = -12345;
        EXPECT_EQ(S_tc_lookup(c.name, strlen(c.name), &iv), c.type) << c.name;
        IV want = c.value;
        if (!strcmp(c.name, "TC_PAGESIZE"))
            want = sysconf(_SC_PAGESIZE);
        else if (!strcmp(c.name, "TC_VARIABLE"))
            want = 31;
        if (c.type == LOOKUP_INTEGER)
            EXPECT_EQ(iv, want) << c.name;
        else
            EXPECT_EQ(iv, -12345) << c.name << ": the out-value is left alone";
    }
}

TEST(ConstantSwitch, NoNearMissIsFound)
{
    for (const SwitchCase &c : S_switch_cases) {
        const std::string name = c.name;
        std::vector<std::string> misses;
        // Each position yields six replacements and the prefix that ends there, from the empty
        // string up. For "TC_A" that is 24 replacements, 4 prefixes and the 2 extensions below: 30
        // candidates.
        for (size_t at = 0; at < name.size(); at++) {
            // The NUL and the byte e9 cover characters that string functions stop at, or that are
            // negative where char is signed.
            for (const char other : {'A', 'Z', '_', 'e', '\0', '\xe9'}) {
                std::string miss = name;
                miss[at] = other;
                misses.push_back(miss);
            }
            misses.push_back(name.substr(0, at));
        }
        misses.push_back(name + "X");
        // A lookup that ignored the length passed and stopped at the NUL would take this for the
        // real name.
        misses.push_back(name + '\0');
        for (const std::string &miss : misses) {
            // Some candidates are names after all: replacing the last letter of TC_AB by "A" gives
            // TC_AA, its prefix is TC_A, and putting the letter already there changes nothing.
            if (S_is_switch_name(miss))
                continue;
            IV iv = 0;
            EXPECT_EQ(S_tc_lookup(miss.data(), miss.size(), &iv), LOOKUP_NOT_FOUND) << c.name << " -> " << miss;
        }
    }
}

/* ---- installing */

static SV *S_slot(HV *stash, const char *name)
{
    // Yields the address of the slot, or null when the key is absent. The value returned is
    // borrowed: the stash still owns it, so callers must not release it.
    SV **slot = (SV **)Tarn_hv_common_key_len(stash, name, (I32)strlen(name), HVACT_SLOT, nullptr, 0);
    return slot ? *slot : nullptr;
}

/* Removes a test's package again. */
static void S_drop_package(const char *stashname)
{
    (void)Tarn_hv_common_key_len(TL_defstash, stashname, (I32)strlen(stashname), HVACT_DELETE | HVACT_DISCARD,
                                 nullptr, 0);
}

TEST(ConstantInstall, AFreeSlotHoldsAReferenceToAReadOnlyValue)
{
    tarn_test_main_stash();
    HV *stash = Tarn_gv_stashpv("TestConstFree", GVarg_ADD);
    SV *value = Tarn_newSViv(42);
    Tarn_constant_add_symbol(stash, "TestConstFree", "FORTY_TWO", 9, value);
    SV *slot = S_slot(stash, "FORTY_TWO");
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(SvROK(slot));
    // The very value passed in is referred to, not a copy. Its count of 1 below means that the
    // call took over the caller's reference, so the test must not release it.
    EXPECT_EQ(SvRV(slot), value);
    EXPECT_TRUE(SvREADONLY(value));
    EXPECT_EQ(SvREFCNT(value), 1u) << "the stash owns the one reference";
    // Packages are kept in the main stash under their name with "::" at the end. This comes last
    // because it may free the stash, slot and value used above.
    S_drop_package("TestConstFree::");
}

TEST(ConstantInstall, AnUndefinedStringSlotGivesUpItsBuffer)
{
    tarn_test_main_stash();
    HV *stash = Tarn_gv_stashpv("TestConstBuffer", GVarg_ADD);
    SV *old = Tarn_newSVpvn("a string with a buffer", 22);
    // Clears the flags that make the string valid but keeps its buffer, which gives an undefined
    // value that still owns memory. The assertion on SvLEN below makes sure of that starting
    // state.
    SvOK_off(old);
    (void)Tarn_hv_common_key_len(stash, "NAME", 4, HVACT_STORE, old, 0);
    ASSERT_GT(SvLEN(old), 0u);
    SV *value = Tarn_newSViv(7);
    Tarn_constant_add_symbol(stash, "TestConstBuffer", "NAME", 4, value);
    SV *slot = S_slot(stash, "NAME");
    // The existing value is turned into the reference in place, so anyone who holds a pointer to
    // the slot's value sees the constant.
    ASSERT_EQ(slot, old);
    EXPECT_TRUE(SvROK(slot));
    EXPECT_EQ(SvRV(slot), value);
    EXPECT_EQ(SvLEN(slot), 0u) << "the buffer is released, not overwritten by the reference";
    EXPECT_FALSE(SvPOK(slot) || SvIOK(slot));
    S_drop_package("TestConstBuffer::");
}

TEST(ConstantInstall, TheMissingHashIsSharedAndMadeOnce)
{
    tarn_test_main_stash();
    HV *first = Tarn_constant_missing_hash("TestConstShared");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SvTYPE(first), SVt_PVHV);
    EXPECT_EQ(Tarn_constant_missing_hash("TestConstShared"), first);
    HV *other = Tarn_constant_missing_hash("TestConstOther");
    EXPECT_NE(other, first);
    // Asks without creating: the hash of all packages must already be there from the calls above.
    // Its keys are bare package names, without the trailing "::".
    HV *all = Tarn_get_hv("ExtUtils::Constant::ProxySubs::Missing", 0);
    ASSERT_NE(all, nullptr);
    SV *entry = S_slot(all, "TestConstShared");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(SvROK(entry));
    EXPECT_EQ(SvRV(entry), (SV *)first);
    // The flags are 0, so this too only finds the glob; 38 is the length of the full name.
    GV *gv = Tarn_gv_fetchpvn_flags("ExtUtils::Constant::ProxySubs::Missing", 38, 0, SVt_PVHV);
    ASSERT_NE(gv, nullptr);
    EXPECT_TRUE(GvFLAGS(gv) & GVf_MULTI) << "made as used more than once: no single-use warning";

    /* An entry that refers to something other than a hash is never used as one. */
    SV *scalar = Tarn_newSViv(1);
    (void)Tarn_hv_common_key_len(all, "TestConstForged", 15, HVACT_STORE, Tarn_newRV_noinc(scalar), 0);
    EXPECT_EQ(Tarn_constant_missing_hash("TestConstForged"), nullptr);
    // This hash is global and outlives the test, so the entries are removed to keep the forged one
    // from reaching later callers. The pointers first and other must not be used after this.
    for (const char *package : {"TestConstShared", "TestConstOther", "TestConstForged"})
        (void)Tarn_hv_common_key_len(all, package, (I32)strlen(package), HVACT_DELETE | HVACT_DISCARD, nullptr, 0);
}
