// test_swash.cpp: property tables asked of the loader, swatches built from their range lists, the class tests,
// case mappings with their special cases, and caseless comparison. A native loader stands in for the script
// library's, answering from the few tables below.
#include "testutil.h"

#include <string>

/* ---- The loader. ---- */

struct FakeTable {
    const char *name, *type;
    UV bits, none;
    // Each list row is a hexadecimal start, end and value separated by tabs. An empty end means a
    // single code point, as in "00b5\t\t03bc", and the value column appears in the To tables only.
    const char *list, *extras;
};

// The gaps in the ranges matter to the tests. IsWord leaves out 00d7, so the multiplication sign
// is no word character, and ToUpper leaves out 03c2, so final sigma has no upper case here. A
// value belongs to the start of its row and rises along it: 0436 is 6 past 0430 and maps to 0410 +
// 6 = 0416.
static const FakeTable fake_tables[] = {
    {"IsWord", "IsWord", 1, 0, "0030\t0039\n0041\t005a\n005f\n0061\t007a\n00aa\n00c0\t00d6\n00d8\t00f6\n0100\t02c1\n0391\t03a9\n"
                               "03b1\t03c9\n0410\t044f\n05d0\t05ea\n4e00\t9fa5\n", ""},
    {"IdStart", "IdStart", 1, 0, "0041\t005a\n0061\t007a\n00c0\t00d6\n0391\t03a9\n03b1\t03c9\n0410\t044f\n4e00\t9fa5\n", ""},
    {"IdContinue", "IdContinue", 1, 0, "0030\t0039\n0041\t005a\n0061\t007a\n00c0\t00d6\n0300\t036f\n0391\t03a9\n"
                                       "03b1\t03c9\n0410\t044f\n0660\t0669\n4e00\t9fa5\n", ""},
    {"IsDigit", "IsDigit", 1, 0, "0030\t0039\n0660\t0669\n", ""},
    {"IsM", "IsM", 1, 0, "0300\t036f\n", ""},
    {"ToUpper", "ToUpper", 32, 0, "0061\t007a\t0041\n00e0\t00f6\t00c0\n03b1\t03c1\t0391\n03c3\t03c9\t03a3\n0430\t044f\t0410\n", ""},
    {"ToLower", "ToLower", 32, 0, "0041\t005a\t0061\n00c0\t00d6\t00e0\n0391\t03a1\t03b1\n03a3\t03a9\t03c3\n0410\t042f\t0430\n", ""},
    {"ToTitle", "ToTitle", 32, 0, "0061\t007a\t0041\n0430\t044f\t0410\n", ""},
    {"ToFold", "ToFold", 32, 0, "0041\t005a\t0061\n00b5\t\t03bc\n00c0\t00d6\t00e0\n0391\t03a1\t03b1\n03a3\t03a9\t03c3\n03c2\t\t03c3\n"
                                "0410\t042f\t0430\n", ""},
};

/* A swash with the keys as given, as the loader returns it. */
static SV *make_swash(const char *type, UV bits, UV none, const char *list, const char *extras)
{
    // The hash's only reference passes to the new RV, which is mortal, so the swash goes away with
    // the temporaries. A caller that stores the result in another hash must take a reference of
    // its own first.
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    hv_store(hv, "TYPE", 4, Tarn_newSVpv(type, 0), 0);
    hv_store(hv, "BITS", 4, Tarn_newSVuv(bits), 0);
    hv_store(hv, "NONE", 4, Tarn_newSVuv(none), 0);
    hv_store(hv, "LIST", 4, Tarn_newSVpv(list, 0), 0);
    hv_store(hv, "EXTRAS", 6, Tarn_newSVpv(extras, 0), 0);
    return Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)hv));
}

// What the last loader call received. Each call overwrites the text and number fields while calls
// adds up, so a test can check both the arguments and how often the loader was asked.
static struct {
    int calls;
    std::string pkg, name, list;
    IV minbits, none;
    bool list_undef;
    std::string errsv_at_call;
} loader;

static void xs_swashnew(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    ASSERT_EQ(items, 5) << "package, property, list, bits, none";
    loader.calls++;
    loader.pkg = SvPV_nolen(ST(0));
    loader.name = SvPV_nolen(ST(1));
    loader.list_undef = !SvOK(ST(2));
    loader.list = SvOK(ST(2)) ? SvPV_nolen(ST(2)) : "";
    loader.minbits = SvIV(ST(3));
    loader.none = SvIV(ST(4));
    // Read before the next line empties $@; the other way round the record would be empty whatever
    // the caller had set.
    loader.errsv_at_call = SvPV_nolen(ERRSV);
    Tarn_sv_setpvn(ERRSV, "", 0); /* as a loader that ran an eval leaves it */
    // A plain integer is neither a hash reference nor a string, which leads the caller to its
    // "didn't return an HV ref" message.
    if (loader.name == "NotAHash") {
        ST(0) = Tarn_sv_2mortal(Tarn_newSViv(5));
        XSRETURN(1);
    }
    for (const FakeTable &t : fake_tables) {
        if (loader.name != t.name)
            continue;
        // The swash carries the table's own width and none value. The bits and none that were
        // asked for are recorded above but do not alter the answer.
        ST(0) = make_swash(t.type, t.bits, t.none, t.list, t.extras);
        XSRETURN(1);
    }
    // An unknown property is answered with its own name as a plain string. The caller takes a
    // string for "not found" and quotes it in the message, so the name has to come back unchanged.
    ST(0) = Tarn_sv_2mortal(Tarn_newSVpv(SvPV_nolen(ST(1)), 0));
    XSRETURN(1);
}

/* The special-case hashes as the loader fills them. */
static void set_special(const char *hash, const char *key, const char *value)
{
    // Creates the hash if it does not exist yet. The key is the UTF-8 bytes of the character, not
    // its number, so U+00DF is stored under the two bytes C3 9F.
    HV *const hv = Tarn_get_hv(hash, GVarg_ADD);
    hv_store(hv, key, (I32)strlen(key), Tarn_newSVpv(value, 0), 0);
}

// Runs each test with the native loader in place and the special-case hashes filled. The library
// keeps loaded swashes in TL_ variables that outlive a test, so TearDown has to empty them;
// otherwise loader call counts and mappings would depend on which tests ran before.
class Swash : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        tarn_test_swash_loader_on(&native_loader, xs_swashnew);
        // Starts the call count at zero, which the tests that check loader.calls rely on.
        loader = {};
        set_special("utf8::ToSpecUpper", "\xef\xac\x81", "FI");   /* U+FB01, the fi ligature */
        set_special("utf8::ToSpecTitle", "\xef\xac\x81", "Fi");
        set_special("utf8::ToSpecFold", "\xc3\x9f", "ss");        /* sharp s */
        set_special("utf8::ToSpecFold", "\xef\xac\x81", "fi");
    }
    void TearDown() override
    {
        SV **const caches[] = {&TL_utf8_alnum, &TL_utf8_idstart, &TL_utf8_idcont, &TL_utf8_alpha, &TL_utf8_ascii,
                               &TL_utf8_space, &TL_utf8_tarn_space, &TL_utf8_tarn_word, &TL_utf8_digit,
                               &TL_utf8_posix_digit, &TL_utf8_upper, &TL_utf8_lower, &TL_utf8_cntrl,
                               &TL_utf8_graph, &TL_utf8_print, &TL_utf8_punct, &TL_utf8_xdigit, &TL_utf8_mark,
                               &TL_utf8_X_begin, &TL_utf8_X_extend, &TL_utf8_X_prepend, &TL_utf8_X_non_hangul,
                               &TL_utf8_X_L, &TL_utf8_X_LV, &TL_utf8_X_LVT, &TL_utf8_X_T, &TL_utf8_X_V,
                               &TL_utf8_X_LV_LVT_V, &TL_utf8_toupper, &TL_utf8_totitle, &TL_utf8_tolower,
                               &TL_utf8_tofold};
        for (SV **p : caches)
            S_free(p);
        // These slots hold globs rather than swashes, but they are counted references too, so the
        // cast lets S_free release both kinds.
        GV **const globs[] = {&TL_utf8_spec_upper, &TL_utf8_spec_title, &TL_utf8_spec_lower, &TL_utf8_spec_fold};
        for (GV **p : globs)
            S_free((SV **)p);
        // The hashes are emptied, not deleted, so entries a single test added, such as the upper
        // case for alpha, do not reach the next one. SetUp has already created all three, so the
        // lookup without the add flag finds them.
        const char *const specials[] = {"utf8::ToSpecUpper", "utf8::ToSpecTitle", "utf8::ToSpecFold"};
        for (const char *name : specials)
            Tarn_hv_clear(Tarn_get_hv(name, 0));
        Tarn_sv_setpvn(ERRSV, "", 0);
        tarn_test_swash_loader_off(&native_loader);
        TarnTemporaries::TearDown();
    }
    static void S_free(SV **p)
    {
        // Dropping the reference is not enough: the slot must also become null, or the next test
        // would use a freed swash instead of loading a new one.
        SvREFCNT_dec(*p);
        *p = nullptr;
    }
    // Handed by address to both the on and the off call, so it has to live as long as the fixture
    // and cannot be a local of SetUp.
    NativeSwashLoader native_loader{};
};

// Looks a code point up through its UTF-8 form, so values below 0x100 take the same path as the
// rest. The Latin-1 byte path needs a direct call with false.
static UV fetch_cp(SV *swash, UV cp)
{
    U8 buf[UTF8_MAXBYTES + 1];
    (void)Tarn_uvuni_to_utf8_flags(buf, cp, 0);
    return Tarn_swash_fetch(swash, buf, true);
}

static std::string utf8_of(UV cp)
{
    U8 buf[UTF8_MAXBYTES + 1];
    U8 *const e = Tarn_uvuni_to_utf8_flags(buf, cp, 0);
    // The length comes from the encoder's end pointer, not from a search for a NUL, which the
    // encoder is not asked to write.
    return std::string((const char *)buf, (size_t)(e - buf));
}

/* ---- Asking the loader. ---- */

TEST_F(Swash, InitPassesTheFiveArgumentsAndKeepsTheErrorValue)
{
    Tarn_sv_setpvn(ERRSV, "earlier", 7);
    SV *const list = Tarn_sv_2mortal(Tarn_newSVpv("0041\n", 0));
    SV *const swash = Tarn_sv_2mortal(Tarn_swash_init("utf8", "IsWord", list, 1, 0));
    ASSERT_TRUE(SvROK(swash) && SvTYPE(SvRV(swash)) == SVt_PVHV);
    EXPECT_EQ(loader.calls, 1);
    EXPECT_EQ(loader.pkg, "utf8");
    EXPECT_EQ(loader.name, "IsWord");
    EXPECT_EQ(loader.list, "0041\n");
    EXPECT_EQ(loader.minbits, 1);
    EXPECT_EQ(loader.none, 0);
    EXPECT_EQ(loader.errsv_at_call, "earlier");
    EXPECT_STREQ(SvPV_nolen(ERRSV), "earlier") << "a false $@ after the call is put back";
}

// The two failures differ in what the loader returns: a string gives the message naming the
// property, anything else that is no hash reference gives the general one.
TEST_F(Swash, AnUnknownPropertyOrAResultThatIsNoHashCroaks)
{
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_swash_init("utf8", "IsNoSuchThing", &TL_sv_undef, 1, 0));
    EXPECT_NE(out.find("Can't find Unicode property definition \"IsNoSuchThing\""), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_swash_init("utf8", "NotAHash", &TL_sv_undef, 1, 0));
    EXPECT_NE(out.find("SWASHNEW didn't return an HV ref"), std::string::npos) << out;
}

/* ---- Swatches. ---- */

TEST_F(Swash, ALatin1ByteIsLookedUpAsItsCharacterInTheTwoByteBlock)
{
    SV *const swash = make_swash("IsLetters", 1, 0, "00e9\n", "");
    // E9 is encoded as C3 A9. The leading C3 becomes the key and the low six bits of A9, 0x29,
    // choose entry 41 of the 64. E8 is C3 A8, entry 40 of the same swatch, whose bit is not set.
    const U8 byte = 0xe9;
    EXPECT_EQ(Tarn_swash_fetch(swash, &byte, false), 1u);
    SV **const svp = hv_fetch((HV *)SvRV(swash), "\xc3", 1, 0);
    ASSERT_NE(svp, nullptr) << "the block's swatch is stored under the first byte";
    EXPECT_EQ(SvCUR(*svp), 8u) << "64 entries of one bit";
    const U8 other = 0xe8;
    EXPECT_EQ(Tarn_swash_fetch(swash, &other, false), 0u);
}

TEST_F(Swash, MappedValuesRiseWithTheCodePointUnlessTheyReachedNone)
{
    // 'q' is 0x10 past the start of the range, so its value is 0x41 + 0x10 = 0x51, 'Q'. '{' is one
    // past the end and gets the none value, 0.
    SV *const rising = make_swash("ToUpper", 32, 0, "0061\t007a\t0041\n", "");
    EXPECT_EQ(fetch_cp(rising, 'a'), (UV)'A');
    EXPECT_EQ(fetch_cp(rising, 'q'), (UV)'Q');
    EXPECT_EQ(fetch_cp(rising, 'z'), (UV)'Z');
    EXPECT_EQ(fetch_cp(rising, '{'), 0u);
    // Here none equals the first value of the range, so counting stops at once and 'z' gets 0x41
    // just as 'a' does.
    SV *const flat = make_swash("ToUpper", 32, 0x41, "0061\t007a\t0041\n", "");
    EXPECT_EQ(fetch_cp(flat, 'a'), 0x41u);
    EXPECT_EQ(fetch_cp(flat, 'z'), 0x41u);
    EXPECT_EQ(fetch_cp(flat, '0'), 0x41u) << "unlisted code points hold the none value";
}

TEST_F(Swash, ARangeStartingBeforeTheBlockKeepsCounting)
{
    /* U+00F0 is the first code point of the block C3 B0..C3 BF; the range started at U+00E0 */
    SV *const swash = make_swash("ToUpper", 16, 0, "00e0\t00fe\t00c0\n", "");
    // F5 is 0x15 past E0, so the value is C0 + 0x15 = D5; E1 is one past and gives C1.
    EXPECT_EQ(fetch_cp(swash, 0xf5), 0xd5u);
    EXPECT_EQ(fetch_cp(swash, 0xe1), 0xc1u);
    // U+01C1 lies in the block that starts at U+01C0, while the range starts at U+0100. The value
    // must include the part of the range before the block: 0x10 + 0xC1 = 0xD1, which still fits in
    // eight bits.
    SV *const wide = make_swash("ToUpper", 8, 0, "0100\t0200\t0010\n", "");
    EXPECT_EQ(fetch_cp(wide, 0x1c1), 0xd1u) << "a range over many blocks, looked up far from its start";
}

TEST_F(Swash, ExtrasCombineWithOtherSwashesInTheSameHash)
{
    // Extras apply in order to the bits from the list. The ! row adds whatever is not a digit,
    // which sets 'x', 'B' and U+0000 and leaves '5' clear; the - row then removes 'B'. The blank
    // line and the row with the unknown sign ? change nothing.
    SV *const swash = make_swash("IsMix", 1, 0, "0041\n", "!utf8::Digits\n-utf8::Bee\n\n?ignored\n");
    HV *const hv = (HV *)SvRV(swash);
    // The key is the extras row without its sign. hv_store takes over one reference and make_swash
    // returns a mortal, so without the increment the inner swash would be freed while the hash
    // still points to it.
    hv_store(hv, "utf8::Digits", 12, SvREFCNT_inc(make_swash("IsDigits", 1, 0, "0030\t0039\n", "")), 0);
    hv_store(hv, "utf8::Bee", 9, SvREFCNT_inc(make_swash("IsB", 1, 0, "0042\n", "")), 0);
    static const struct {
        UV cp, want;
    } cases[] = {{'A', 1}, {'5', 0}, {'x', 1}, {'B', 0}, {0, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(fetch_cp(swash, c.cp), c.want) << "U+" << std::hex << c.cp;
}

TEST_F(Swash, ExtrasOfValueTablesSetEntryByEntry)
{
    // The list gives A, B and C the values 61, 62 and 63, and the + row adds D as 64. The one-bit
    // mask covers B to D, so & clears A and keeps the others whole, although the two tables differ
    // in width.
    SV *const swash = make_swash("ToMix", 8, 0, "0041\t0043\t0061\n", "+utf8::More\n&utf8::Mask\n");
    HV *const hv = (HV *)SvRV(swash);
    hv_store(hv, "utf8::More", 10, SvREFCNT_inc(make_swash("ToMore", 8, 0, "0044\t\t0064\n", "")), 0);
    hv_store(hv, "utf8::Mask", 10, SvREFCNT_inc(make_swash("IsMask", 1, 0, "0042\t0044\n", "")), 0);
    EXPECT_EQ(fetch_cp(swash, 'A'), 0u) << "& cleared what the mask lacks";
    EXPECT_EQ(fetch_cp(swash, 'B'), (UV)'b');
    EXPECT_EQ(fetch_cp(swash, 'D'), (UV)'d') << "+ stored the other table's value";
}

TEST_F(Swash, InconsistentTablesCroak)
{
    static const struct {
        const char *type;
        UV bits;
        const char *list, *extras, *other_type;
        UV other_bits;
        const char *message;
    } cases[] = {
        {"ToUpper", 32, "0061\t007a\n", "", nullptr, 0, "ToUpper: illegal mapping '"},
        {"IsOdd", 4, "0061\n", "", nullptr, 0, "panic: swash_get doesn't expect bits 4"},
        {"IsSet", 1, "0061\n", "+utf8::Other\n", "ToWide", 8, "panic: swash_get found swatch size mismatch"},
        {"IsSet", 1, "0061\n", "+utf8::Missing\n", nullptr, 0, "panic: swash_get got improper swatch"},
    };
    // A null other_type leaves the hash without the swash that the extras name, which is what the
    // "improper swatch" row needs.
    for (const auto &c : cases) {
        SV *const swash = make_swash(c.type, c.bits, 0, c.list, c.extras);
        if (c.other_type)
            hv_store((HV *)SvRV(swash), "utf8::Other", 11,
                     SvREFCNT_inc(make_swash(c.other_type, c.other_bits, 0, "", "")), 0);
        std::string out;
        // Nothing is checked when the swash is made. The list and extras are read when the first
        // lookup builds a swatch, so the croak comes from the fetch.
        TARN_CROAK_TEXT(out, (void)fetch_cp(swash, 'a'));
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST_F(Swash, AStoredSwatchIsAnsweredWithoutRebuilding)
{
    SV *const swash = make_swash("IsA", 1, 0, "0391\n", "");
    EXPECT_EQ(fetch_cp(swash, 0x391), 1u);
    /* a list changed afterwards is not read again for the same block, whether or not the cache is in front */
    hv_store((HV *)SvRV(swash), "LIST", 4, Tarn_newSVpv("0392\n", 0), 0);
    // U+0391 and U+0392 are CE 91 and CE 92, so they share the swatch under CE, built from the old
    // list; the new list would have given 1.
    EXPECT_EQ(fetch_cp(swash, 0x392), 0u);
    // Forgets the most recently used swash, so the next fetch has to find the stored swatch in the
    // hash itself.
    TL_last_swash_hv = nullptr;
    EXPECT_EQ(fetch_cp(swash, 0x391), 1u);
    EXPECT_EQ(fetch_cp(swash, 0x440), 0u) << "another block reads the new list";
    EXPECT_EQ(fetch_cp(swash, 0x392), 0u);
}

TEST_F(Swash, TheLargestCharactersHaveKeysOfTheirOwn)
{
    const UV big = (UV)1 << 40;
    char list[64];
    snprintf(list, sizeof list, "%lx\n", (unsigned long)big);
    SV *const swash = make_swash("IsBig", 1, 0, list, "");
    // The neighbour big + 1 differs in the last byte only and shares this swatch, while big + 64
    // carries into the byte before it and so changes the key.
    EXPECT_EQ(fetch_cp(swash, big), 1u);
    EXPECT_EQ(fetch_cp(swash, big + 1), 0u);
    EXPECT_EQ(fetch_cp(swash, big + 64), 0u) << "the next block has a different 12-byte key";
}

/* ---- Class tests. ---- */

TEST_F(Swash, ClassTestsAskTheLoaderOnceAndAnswerForEveryScript)
{
    static const struct {
        bool (*test)(const U8 *);
        UV cp;
        bool want;
    } cases[] = {
        {Tarn_is_utf8_alnum, 0xe9, true},  {Tarn_is_utf8_alnum, 0x416, true}, {Tarn_is_utf8_alnum, 0x5d0, true},
        {Tarn_is_utf8_alnum, 0x4e2d, true}, {Tarn_is_utf8_alnum, 0xd7, false}, {Tarn_is_utf8_alnum, 0x2013, false},
        {Tarn_is_utf8_digit, 0x663, true}, {Tarn_is_utf8_digit, 0x416, false},
        {Tarn_is_utf8_idfirst, 0x3b2, true}, {Tarn_is_utf8_idfirst, 0x663, false},
        {Tarn_is_utf8_idcont, 0x663, true}, {Tarn_is_utf8_idcont, 0x301, true}, {Tarn_is_utf8_idcont, 0x2013, false},
        {Tarn_is_utf8_mark, 0x301, true}, {Tarn_is_utf8_mark, 0x416, false},
    };
    for (const auto &c : cases) {
        const std::string s = utf8_of(c.cp);
        EXPECT_EQ(c.test((const U8 *)s.c_str()), c.want) << "U+" << std::hex << c.cp;
    }
    // The cases use five different functions, alnum, digit, idfirst, idcont and mark. Each loads
    // its swash on first use and keeps it, so fifteen lookups make five calls.
    EXPECT_EQ(loader.calls, 5) << "one swash per test";
    // The IdStart table has no 005f, so the underscore is accepted apart from the swash.
    EXPECT_TRUE(Tarn_is_utf8_idfirst((const U8 *)"_"));
    EXPECT_TRUE(Tarn_is_uni_alnum(0x3c9));
    EXPECT_FALSE(Tarn_is_uni_digit_lc(0x3c9));
    EXPECT_EQ(loader.calls, 5);
    // D0 announces a two-byte character, but 41 is no continuation byte.
    EXPECT_FALSE(Tarn_is_utf8_alnum((const U8 *)"\xd0\x41")) << "a malformed character is in no class";
}

/* ---- Case mapping. ---- */

struct Mapped {
    // The first code point of the mapping, as the function returns it; bytes holds the whole
    // result, which may be longer. For the upper case of U+FB01 they are 'F' and "FI".
    UV first;
    std::string bytes;
};

static Mapped map_with(UV (*fn)(const U8 *, U8 *, STRLEN *), UV cp)
{
    const std::string s = utf8_of(cp);
    U8 out[UTF8_MAXBYTES_CASE + 1];
    STRLEN len = 0;
    const UV first = fn((const U8 *)s.c_str(), out, &len);
    return Mapped{first, std::string((const char *)out, len)};
}

TEST_F(Swash, MappingsCoverSeveralScriptsAndTheirSpecialCases)
{
    static const struct {
        const char *what;
        UV (*fn)(const U8 *, U8 *, STRLEN *);
        UV cp;
        UV first;
        const char *bytes;
    } cases[] = {
        {"Greek upper", Tarn_to_utf8_upper, 0x3b1, 0x391, "\xce\x91"},
        {"Cyrillic upper", Tarn_to_utf8_upper, 0x436, 0x416, "\xd0\x96"},
        {"Cyrillic lower", Tarn_to_utf8_lower, 0x416, 0x436, "\xd0\xb6"},
        {"Greek final sigma folds to sigma", Tarn_to_utf8_fold, 0x3c2, 0x3c3, "\xcf\x83"},
        {"capital sigma lowers to sigma", Tarn_to_utf8_lower, 0x3a3, 0x3c3, "\xcf\x83"},
        {"Hebrew maps to itself", Tarn_to_utf8_upper, 0x5d0, 0x5d0, "\xd7\x90"},
        {"fi ligature upper", Tarn_to_utf8_upper, 0xfb01, 'F', "FI"},
        {"fi ligature title", Tarn_to_utf8_title, 0xfb01, 'F', "Fi"},
        {"fi ligature lower is itself", Tarn_to_utf8_lower, 0xfb01, 0xfb01, "\xef\xac\x81"},
        {"sharp s folds to two letters", Tarn_to_utf8_fold, 0xdf, 's', "ss"},
        {"micro sign folds to mu", Tarn_to_utf8_fold, 0xb5, 0x3bc, "\xce\xbc"},
        {"sharp s upper", Tarn_to_utf8_upper, 0xdf, 'S', "SS"},
    };
    // The special hashes come before the swash, and a character found in neither maps to itself,
    // like the Hebrew letter. Sharp s still becomes "SS" although neither ToUpper nor the special
    // hash set up here lists it, so Tarn_to_utf8_upper supplies that one itself.
    for (const auto &c : cases) {
        const Mapped m = map_with(c.fn, c.cp);
        EXPECT_EQ(m.first, c.first) << c.what;
        EXPECT_EQ(m.bytes, c.bytes) << c.what;
    }
}

TEST_F(Swash, SharpSIsTheOneLatin1CharacterWithASpecialCase)
{
    U8 out[UTF8_MAXBYTES_CASE + 1];
    STRLEN len = 0;
    EXPECT_EQ(Tarn_to_utf8_case((const U8 *)"\xc3\x9f", out, &len, &TL_utf8_toupper, "ToUpper", "utf8::ToSpecUpper"),
              0xdfu);
    EXPECT_EQ(std::string((const char *)out, len), "\xc3\x9f") << "no special case: the swash lists no upper case";
    // The swash is cached by now, yet the new entry counts on the next call, so the special hash
    // is consulted each time. The entry for C3 A0 is there to be passed over: U+00E0 must still
    // get C0 from the swash.
    set_special("utf8::ToSpecUpper", "\xc3\x9f", "SS");
    set_special("utf8::ToSpecUpper", "\xc3\xa0", "XX");
    EXPECT_EQ(Tarn_to_utf8_case((const U8 *)"\xc3\x9f", out, &len, &TL_utf8_toupper, "ToUpper", "utf8::ToSpecUpper"),
              (UV)'S');
    EXPECT_EQ(std::string((const char *)out, len), "SS");
    EXPECT_EQ(Tarn_to_utf8_case((const U8 *)"\xc3\xa0", out, &len, &TL_utf8_toupper, "ToUpper", "utf8::ToSpecUpper"),
              0xc0u);
    EXPECT_EQ(std::string((const char *)out, len), "\xc3\x80") << "other Latin-1 characters have no special case";
}

TEST_F(Swash, ASpecialValueOfOneByteIsALatin1Character)
{
    // A lone E9 is not valid UTF-8, so it is read as U+00E9 and written out as C3 A9. The special
    // value also wins over the swash, which would give U+0391.
    set_special("utf8::ToSpecUpper", "\xce\xb1", "\xe9");
    const Mapped m = map_with(Tarn_to_utf8_upper, 0x3b1);
    EXPECT_EQ(m.first, 0xe9u);
    EXPECT_EQ(m.bytes, "\xc3\xa9");
}

TEST_F(Swash, AnOverlongSpecialValueIsCutAtAWholeCharacter)
{
    std::string value;
    // Thirty two-byte characters make 60 bytes, more than the output buffer holds. Nineteen take
    // 38, and a twentieth would need 40, so the cut must fall between characters.
    for (int i = 0; i < 30; i++)
        value += "\xce\x91";
    set_special("utf8::ToSpecUpper", "\xce\xb1", value.c_str());
    const Mapped m = map_with(Tarn_to_utf8_upper, 0x3b1);
    EXPECT_EQ(m.bytes.size(), (size_t)UTF8_MAXBYTES_CASE - 1) << "19 whole characters of two bytes";
    EXPECT_EQ(m.first, 0x391u);
}

TEST_F(Swash, CodePointFormsMapInPlace)
{
    U8 buf[UTF8_MAXBYTES_CASE + 1];
    STRLEN len;
    // The source is a plain code point, and buf receives the UTF-8 of the result. The _lc forms
    // below take no buffer and return only the code point.
    EXPECT_EQ(Tarn_to_uni_upper(0x3c9, buf, &len), 0x3a9u);
    EXPECT_EQ(std::string((const char *)buf, len), "\xce\xa9");
    EXPECT_EQ(Tarn_to_uni_fold(0xfb01, buf, &len), (UV)'f');
    EXPECT_EQ(std::string((const char *)buf, len), "fi");
    EXPECT_EQ(Tarn_to_uni_lower_lc(0x42f), 0x44fu);
    EXPECT_EQ(Tarn_to_uni_title_lc(0x44f), 0x42fu);
}

/* ---- Caseless comparison. ---- */

TEST_F(Swash, CaselessComparisonAcrossUtf8AndLatin1)
{
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the \x89 escape; the same goes for the c after \xe9.
    const char *const wide = "\xc3\x89" "COLE";  /* U+00C9 then ASCII */
    const char *const bytes = "\xe9" "cole";    /* the same letters as Latin-1 bytes */
    char *e1 = (char *)wide + strlen(wide);
    char *e2 = nullptr;
    // A result of 0 means equal. The first side is bounded by its end pointer and has length 0,
    // the second by its length with a null end pointer; on success both pointers are set to where
    // the match ended, 6 bytes into one string and 5 into the other.
    EXPECT_EQ(Tarn_ibcmp_utf8(wide, &e1, 0, true, bytes, &e2, strlen(bytes), false), 0);
    EXPECT_EQ(e1, wide + strlen(wide));
    EXPECT_EQ(e2, bytes + strlen(bytes));
    static const struct {
        const char *a;
        bool au;
        const char *b;
        bool bu;
        I32 want;
    } cases[] = {
        {"\xce\xa3\xce\xa9", true, "\xcf\x82\xcf\x89", true, 0},  /* capital and final sigma, omega */
        {"stra\xc3\x9f" "e", true, "STRASSE", false, 0},          /* one character folds to two */
        {"\xef\xac\x81", true, "FI", false, 0},
        {"\xef\xac\x81", true, "F", false, 1},
        {"\xd0\x96", true, "\xd0\xb7", true, 1},
    };
    // Both sides are compared by their folded forms, so lengths in characters need not agree.
    // U+FB01 folds to "fi": it equals "FI", but against "F" the i is left over and the result is
    // 1.
    for (const auto &c : cases)
        EXPECT_EQ(Tarn_ibcmp_utf8(c.a, nullptr, strlen(c.a), c.au, c.b, nullptr, strlen(c.b), c.bu), c.want)
            << c.a << " / " << c.b;
}

TEST_F(Swash, ComparisonStopsAtTheEndPointersAndReportsWhere)
{
    const char *const a = "ab\xce\xa3xyz";
    const char *const b = "AB\xcf\x83";
    // Four bytes cover a, b and the two-byte sigma, so xyz lies beyond the end and does not count
    // against the match.
    char *e1 = (char *)a + 4;
    char *e2 = nullptr;
    EXPECT_EQ(Tarn_ibcmp_utf8(a, &e1, 0, true, b, &e2, strlen(b), true), 0) << "the first side ends at its pointer";
    EXPECT_EQ(e1, a + 4);
    EXPECT_EQ(e2, b + strlen(b));
    // The successful call moved both pointers, so they are set again, this time to the full ends.
    // With both lengths 0 there is no goal to reach, and the comparison reports a difference.
    e1 = (char *)a + strlen(a);
    e2 = (char *)b + strlen(b);
    EXPECT_EQ(Tarn_ibcmp_utf8(a, &e1, 0, true, b, &e2, 0, true), 1) << "neither side has a length to reach";
    EXPECT_EQ(e1, a + strlen(a)) << "a failed comparison leaves the end pointers";
}
