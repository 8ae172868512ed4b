// test_sv_utf8.cpp: UTF-8 on values: upgrade and downgrade, character lengths and the position cache, and
// string comparison of byte and UTF-8 strings.
#include "testutil.h"

#include <random>
#include <string>
#include <vector>

class Utf8Values : public TarnTemporaries {};
class Utf8Cache : public TarnTemporaries {};
class Utf8Compare : public TarnTemporaries {};
class Utf8Encoding : public TarnTemporaries {};

static std::string bytes_of(SV *sv)
{
    return std::string(SvPVX(sv), SvCUR(sv));
}

static std::string utf8_of(const std::vector<UV> &cps)
{
    std::string out;
    for (UV cp : cps) {
        U8 buf[UTF8_MAXBYTES];
        U8 *e = Tarn_uvchr_to_utf8(buf, cp);
        out.append((const char *)buf, (size_t)(e - buf));
    }
    return out;
}

static SV *new_utf8(const std::string &s)
{
    SV *sv = Tarn_newSVpvn(s.data(), s.size());
    SvUTF8_on(sv);
    return sv;
}

template <typename F> static std::string croak_text_of(F fn)
{
    std::string out;
    TARN_CROAK_TEXT(out, fn());
    return out;
}

/* ---- Upgrade and downgrade ---- */

TEST_F(Utf8Values, UpgradeOfAsciiOnlySetsTheFlag)
{
    SV *sv = Tarn_newSVpvn("plain", 5);
    const char *before = SvPVX(sv);
    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0), 5u);
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_EQ(SvPVX(sv), before);
    EXPECT_EQ(bytes_of(sv), "plain");
    SvREFCNT_dec(sv);

    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(&TL_sv_undef, 0, 0), 0u);
    EXPECT_FALSE(SvUTF8(&TL_sv_undef));
}

TEST_F(Utf8Values, UpgradeThenDowngradeOfEveryHighByte)
{
    std::string high;
    for (int c = 0x80; c <= 0xff; c++)
        high += (char)c;
    const std::string mixed = "ab" + high + "yz";
    std::vector<UV> cps;
    for (unsigned char c : mixed)
        cps.push_back(c);
    const std::string want = utf8_of(cps);

    /* Both conversions: into a new block when the buffer is tight, in place when it has room. */
    for (bool room : {false, true}) {
        SV *sv = Tarn_newSVpvn(mixed.data(), mixed.size());
        if (room)
            SvGROW(sv, 3 * mixed.size());
        const char *before = SvPVX(sv);
        EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0), want.size());
        EXPECT_EQ(bytes_of(sv), want);
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0');
        EXPECT_TRUE(SvUTF8(sv));
        EXPECT_EQ(SvPVX(sv) == before, room);
        EXPECT_EQ(Tarn_sv_len_utf8(sv), mixed.size());

        EXPECT_TRUE(Tarn_sv_utf8_downgrade(sv, false));
        EXPECT_FALSE(SvUTF8(sv));
        EXPECT_EQ(bytes_of(sv), mixed);
        SvREFCNT_dec(sv);
    }

    /* Already UTF-8: nothing changes, but the spare room asked for is made. */
    SV *sv = new_utf8("\xc3\xa9");
    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(sv, 0, 100), 2u);
    EXPECT_GE(SvLEN(sv) - SvCUR(sv), 100u);
    SvREFCNT_dec(sv);

    /* The spare room asked for on a conversion. */
    sv = Tarn_newSVpvn("\xe9", 1);
    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(sv, 0, 50), 2u);
    EXPECT_EQ(bytes_of(sv), "\xc3\xa9");
    EXPECT_GE(SvLEN(sv) - SvCUR(sv), 50u);
    SvREFCNT_dec(sv);

    /* Forced: no scan, the conversion starts at the first byte. */
    sv = Tarn_newSVpvn("a\xe9", 2);
    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_FORCE_UPGRADE, 0), 3u);
    EXPECT_EQ(bytes_of(sv), "a\xc3\xa9");
    SvREFCNT_dec(sv);

    /* An empty string just becomes UTF-8. */
    sv = Tarn_newSVpvn("", 0);
    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(sv, 0, 0), 0u);
    EXPECT_TRUE(SvUTF8(sv));
    SvREFCNT_dec(sv);
}

TEST_F(Utf8Values, UpgradeOfAReadOnlyNumberFlagsItsStringForm)
{
    SV *sv = Tarn_newSViv(42);
    SvREADONLY_on(sv);
    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0), 2u);
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_EQ(bytes_of(sv), "42");
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);
}

TEST_F(Utf8Values, UpgradeOfAnUndefinedValueMakesAnEmptyUtf8String)
{
    SV *sv = Tarn_newSV(0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0), 0u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(SvPOK(sv));
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_EQ(SvCUR(sv), 0u);
    SvREFCNT_dec(sv);

    SV *num = Tarn_newSViv(-5);
    EXPECT_EQ(Tarn_sv_utf8_upgrade_flags_grow(num, SVarg_GET_MAGIC, 0), 2u);
    EXPECT_EQ(bytes_of(num), "-5");
    EXPECT_TRUE(SvUTF8(num));
    SvREFCNT_dec(num);
}

TEST_F(Utf8Values, DowngradeOfAWideCharacter)
{
    SV *sv = new_utf8("a\xc4\x80");     /* U+0100 */
    EXPECT_FALSE(Tarn_sv_utf8_downgrade(sv, true));
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_EQ(bytes_of(sv), "a\xc4\x80");

    std::string err = croak_text_of([&] { Tarn_sv_utf8_downgrade(sv, false); });
    EXPECT_EQ(err.rfind("Wide character", 0), 0u) << err;
    EXPECT_EQ(err.find("Wide character in"), std::string::npos) << "no op runs: " << err;

    /* Inside an op the message names it. */
    OP op = {};
    op.op_type = OP_PRINT;
    TL_op = &op;
    err = croak_text_of([&] { Tarn_sv_utf8_downgrade(sv, false); });
    TL_op = nullptr;
    EXPECT_EQ(err.rfind("Wide character in print", 0), 0u) << err;
    EXPECT_TRUE(SvUTF8(sv));
    SvREFCNT_dec(sv);

    /* A byte string or an empty one only loses the flag. */
    sv = Tarn_newSVpvn("", 0);
    SvUTF8_on(sv);
    EXPECT_TRUE(Tarn_sv_utf8_downgrade(sv, false));
    EXPECT_FALSE(SvUTF8(sv));
    SvREFCNT_dec(sv);
}

TEST_F(Utf8Values, EncodeAndDecode)
{
    SV *sv = new_utf8("\xc3\xa9");
    Tarn_sv_utf8_encode(sv);
    EXPECT_FALSE(SvUTF8(sv));
    EXPECT_EQ(bytes_of(sv), "\xc3\xa9");

    EXPECT_TRUE(Tarn_sv_utf8_decode(sv));
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_EQ(Tarn_sv_len_utf8(sv), 1u);

    /* Not valid UTF-8: false, the value left as bytes. */
    Tarn_sv_setpvn(sv, "\xe9", 1);
    SvUTF8_off(sv);
    EXPECT_FALSE(Tarn_sv_utf8_decode(sv));
    EXPECT_FALSE(SvUTF8(sv));
    /* A character above 0xff cannot be bytes first. */
    Tarn_sv_setpvn(sv, "\xc4\x80", 2);
    SvUTF8_on(sv);
    EXPECT_FALSE(Tarn_sv_utf8_decode(sv));
    /* Plain ASCII decodes and stays a byte string. */
    Tarn_sv_setpvn(sv, "abc", 3);
    SvUTF8_off(sv);
    EXPECT_TRUE(Tarn_sv_utf8_decode(sv));
    EXPECT_FALSE(SvUTF8(sv));

    SvREADONLY_on(sv);
    const std::string err = croak_text_of([&] { Tarn_sv_utf8_encode(sv); });
    EXPECT_EQ(err.rfind("Modification of a read-only value attempted", 0), 0u) << err;
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);
}

/* ---- Lengths and the position cache ---- */

static const STRLEN *cache_pairs(SV *sv)
{
    MAGIC *mg = Tarn_mg_find(sv, TARN_MAGIC_utf8);
    return mg ? (const STRLEN *)mg->mg_ptr : nullptr;
}

TEST_F(Utf8Cache, LengthIsCountedOnceAndCached)
{
    SV *sv = new_utf8("\xc3\xa9\xc3\xa8\xc3\xaa");
    EXPECT_EQ(Tarn_sv_len(sv), 6u);
    EXPECT_EQ(Tarn_sv_len_utf8(sv), 3u);
    MAGIC *mg = Tarn_mg_find(sv, TARN_MAGIC_utf8);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(mg->mg_len, 3);
    /* The answer now comes from the record. */
    mg->mg_len = 7;
    EXPECT_EQ(Tarn_sv_len_utf8(sv), 7u);
    mg->mg_len = 3;
    SvREFCNT_dec(sv);

    SV *ro = new_utf8("\xc3\xa9\xc3\xa8\xc3\xaa");
    SvREADONLY_on(ro);
    EXPECT_EQ(Tarn_sv_len_utf8(ro), 3u);
    EXPECT_EQ(Tarn_mg_find(ro, TARN_MAGIC_utf8), nullptr);
    SvREADONLY_off(ro);
    SvREFCNT_dec(ro);

    EXPECT_EQ(Tarn_sv_len(nullptr), 0u);
    EXPECT_EQ(Tarn_sv_len_utf8(nullptr), 0u);
    SV *num = Tarn_newSViv(-1234);
    EXPECT_EQ(Tarn_sv_len(num), 5u);
    SvREFCNT_dec(num);
}

TEST_F(Utf8Cache, OffsetsFromThePairs)
{
    SV *sv = new_utf8("\xc3\xa9\xc3\xa8\xc3\xaa");
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 2, nullptr, SVarg_GET_MAGIC), 4u);
    const STRLEN *pairs = cache_pairs(sv);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs[0], 2u);
    EXPECT_EQ(pairs[1], 4u);
    /* A second conversion of the same offset is answered from the pair: make the pair lie to see it. */
    ((STRLEN *)pairs)[1] = 5;
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 2, nullptr, SVarg_GET_MAGIC), 5u);
    ((STRLEN *)pairs)[1] = 4;
    /* Offset 1 walks from the start towards pair H and becomes pair L. */
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 1, nullptr, SVarg_GET_MAGIC), 2u);
    EXPECT_EQ(pairs[2], 1u);
    EXPECT_EQ(pairs[3], 2u);

    /* Offset and length together. */
    STRLEN len = 1;
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 1, &len, SVarg_GET_MAGIC), 2u);
    EXPECT_EQ(len, 2u);
    I32 off = 0, len32 = 3;
    Tarn_sv_pos_u2b(sv, &off, &len32);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(len32, 6);

    /* Byte offsets back to characters; the byte length gives the character length. */
    for (I32 b : {0, 2, 4, 6}) {
        I32 o = b;
        Tarn_sv_pos_b2u(sv, &o);
        EXPECT_EQ(o, b / 2);
    }
    SvREFCNT_dec(sv);
}

TEST_F(Utf8Cache, OffsetsPastTheEnd)
{
    SV *sv = new_utf8("\xc3\xa9\xc3\xa8\xc3\xaa");
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 10, nullptr, SVarg_GET_MAGIC), 6u);
    STRLEN len = 5;
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 2, &len, SVarg_GET_MAGIC), 4u);
    EXPECT_EQ(len, 2u);
    I32 neg = -1;
    Tarn_sv_pos_u2b(sv, &neg, nullptr);
    EXPECT_EQ(neg, 6);
    /* What the conversion past the end left in the cache must still be true. */
    I32 b = 6;
    Tarn_sv_pos_b2u(sv, &b);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(Tarn_sv_len_utf8(sv), 3u);

    b = 7;
    std::string err = croak_text_of([&] { Tarn_sv_pos_b2u(sv, &b); });
    EXPECT_EQ(err.rfind("panic: sv_pos_b2u: bad byte offset", 0), 0u) << err;
    b = -1;
    err = croak_text_of([&] { Tarn_sv_pos_b2u(sv, &b); });
    EXPECT_EQ(err.rfind("panic: sv_pos_b2u: bad byte offset", 0), 0u) << err;
    SvREFCNT_dec(sv);

    /* An empty string converts everything to 0. */
    sv = new_utf8("");
    len = 4;
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 3, &len, 0), 0u);
    EXPECT_EQ(len, 0u);
    SvREFCNT_dec(sv);
}

TEST_F(Utf8Cache, KeepsThePairsThatSplitTheStringMostEvenly)
{
    std::string s;
    for (int i = 0; i < 100; i++)
        s += "\xc3\xa9";      /* 100 characters, 200 bytes */
    SV *sv = new_utf8(s);
    const struct {
        STRLEN u;
        STRLEN h, l;        /* character offsets of pairs H and L afterwards */
    } steps[] = {
        {50, 50, 0},        /* the first pair is H */
        {10, 50, 10},       /* an earlier second one is L */
        {90, 50, 10},       /* keeping H with it splits no better than now: a tie changes nothing */
        {75, 75, 50},       /* H moves down to L */
        {25, 75, 50},       /* a tie again */
        {40, 75, 40},       /* replaces L */
    };
    for (const auto &st : steps) {
        EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, st.u, nullptr, 0), 2 * st.u);
        const STRLEN *pairs = cache_pairs(sv);
        ASSERT_NE(pairs, nullptr);
        EXPECT_EQ(pairs[0], st.h) << "after " << st.u;
        EXPECT_EQ(pairs[1], 2 * st.h);
        EXPECT_EQ(pairs[2], st.l) << "after " << st.u;
        EXPECT_EQ(pairs[3], 2 * st.l);
    }
    SvREFCNT_dec(sv);
}

TEST_F(Utf8Cache, SwitchedOffMakesNoRecordAndStartStaysEmpty)
{
    const signed char saved = TL_utf8cache;
    TL_utf8cache = 0;
    SV *sv = new_utf8("\xe2\x98\xba\xe2\x98\xba");
    EXPECT_EQ(Tarn_sv_len_utf8(sv), 2u);
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 1, nullptr, 0), 3u);
    I32 b = 3;
    Tarn_sv_pos_b2u(sv, &b);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(Tarn_mg_find(sv, TARN_MAGIC_utf8), nullptr);
    TL_utf8cache = saved;

    /* A pair at the very start stays empty. */
    EXPECT_EQ(Tarn_sv_pos_u2b_flags(sv, 0, nullptr, 0), 0u);
    const STRLEN *pairs = cache_pairs(sv);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs[1], 0u);
    EXPECT_EQ(pairs[3], 0u);
    SvREFCNT_dec(sv);
}

/* A long string of characters of every length; the answers of a plain walk, kept beside it. */
struct LongString {
    std::string bytes;
    std::vector<STRLEN> start;  /* byte offset of each character, then the byte length */
};

static LongString make_long_string(size_t nchars, unsigned seed)
{
    std::mt19937 rng(seed);
    const UV samples[] = {0x41, 0x7a, 0xe9, 0x3b1, 0x263a, 0x4e2d, 0x1f600, 0x10fffd};
    std::vector<UV> cps;
    for (size_t i = 0; i < nchars; i++)
        cps.push_back(samples[rng() % 8]);
    LongString ls;
    for (UV cp : cps) {
        ls.start.push_back(ls.bytes.size());
        ls.bytes += utf8_of({cp});
    }
    ls.start.push_back(ls.bytes.size());
    return ls;
}

static void check_against_plain_walk(SV *sv, const LongString &ls, std::mt19937 &rng, int rounds)
{
    const STRLEN nchars = ls.start.size() - 1;
    for (int i = 0; i < rounds; i++) {
        const STRLEN u = rng() % (nchars + 1);
        STRLEN len = rng() % 50;
        const STRLEN want_end = ls.start[std::min(u + len, nchars)];
        ASSERT_EQ(Tarn_sv_pos_u2b_flags(sv, u, &len, SVarg_GET_MAGIC), ls.start[u]) << "u " << u;
        ASSERT_EQ(len, want_end - ls.start[u]);
        const STRLEN v = rng() % (nchars + 1);
        I32 b = (I32)ls.start[v];
        Tarn_sv_pos_b2u(sv, &b);
        ASSERT_EQ((STRLEN)b, v);
        if (i % 16 == 0) {
            ASSERT_EQ(Tarn_sv_len_utf8(sv), nchars);
        }
    }
}

TEST_F(Utf8Cache, RandomOffsetsAgreeWithAPlainWalk)
{
    const signed char saved = TL_utf8cache;
    for (signed char mode : {1, -1}) {     /* cached, and cached with every answer verified */
        TL_utf8cache = mode;
        LongString ls = make_long_string(20000, 11);
        SV *sv = new_utf8(ls.bytes);
        std::mt19937 rng(5);
        check_against_plain_walk(sv, ls, rng, 3000);

        /* Walks forwards and backwards through the string. */
        for (STRLEN u = 0; u < ls.start.size(); u += 97)
            ASSERT_EQ(Tarn_sv_pos_u2b_flags(sv, u, nullptr, 0), ls.start[u]);
        for (STRLEN u = ls.start.size() - 1; u > 0; u -= std::min<STRLEN>(u, 89))
            ASSERT_EQ(Tarn_sv_pos_u2b_flags(sv, u, nullptr, 0), ls.start[u]);
        for (STRLEN v = ls.start.size() - 1; v > 0; v -= std::min<STRLEN>(v, 101)) {
            I32 b = (I32)ls.start[v];
            Tarn_sv_pos_b2u(sv, &b);
            ASSERT_EQ((STRLEN)b, v);
        }

        /* After edits (set-magic drops the cache) the answers follow the new string. */
        for (unsigned edit = 0; edit < 4; edit++) {
            ls = make_long_string(5000 + 3000 * edit, 100 + edit);
            Tarn_sv_setpvn_mg(sv, ls.bytes.data(), ls.bytes.size());
            ASSERT_TRUE(SvUTF8(sv));
            check_against_plain_walk(sv, ls, rng, 1000);
        }
        SvREFCNT_dec(sv);
    }
    TL_utf8cache = saved;
}

TEST_F(Utf8Cache, VerifyModeCatchesAStaleCache)
{
    const signed char saved = TL_utf8cache;
    SV *sv = new_utf8("\xc3\xa9\xc3\xa8\xc3\xaa");
    EXPECT_EQ(Tarn_sv_len_utf8(sv), 3u);
    Tarn_mg_find(sv, TARN_MAGIC_utf8)->mg_len = 5;  /* the string changed behind the cache's back */
    TL_utf8cache = -1;
    const I32 base = TL_savestack_ix;
    const std::string err = croak_text_of([&] { Tarn_sv_len_utf8(sv); });
    LEAVE_SCOPE(base);
    EXPECT_EQ(TL_utf8cache, -1) << "the switch turned off for the message comes back with the scope";
    TL_utf8cache = saved;
    EXPECT_EQ(err.rfind("panic: sv_len_utf8 cache 5 real 3 for ", 0), 0u) << err;
    SvREFCNT_dec(sv);
}

/* ---- Comparison ---- */

/* Compares code point sequences the way string comparison must: by code point, shorter first. */
static int cp_cmp(const std::vector<UV> &a, const std::vector<UV> &b)
{
    return a < b ? -1 : a == b ? 0 : 1;
}

TEST_F(Utf8Compare, ByteAndUtf8FormsOfTheSameCharacters)
{
    const std::vector<std::vector<UV>> strings = {
        {}, {0x61}, {0x61, 0x62}, {0x61, 0x62, 0x63}, {0x61, 0x62, 0x64}, {0xe9}, {0xe9, 0x61}, {0xff},
        {0x7f}, {0x80}, {0x101}, {0x61, 0x263a}, {0xe9, 0x101}, {0x1f600},
    };
    for (const auto &a : strings) {
        for (const auto &b : strings) {
            const bool a_bytes = std::all_of(a.begin(), a.end(), [](UV c) { return c < 0x100; });
            const bool b_bytes = std::all_of(b.begin(), b.end(), [](UV c) { return c < 0x100; });
            std::vector<SV *> forms_a, forms_b;
            forms_a.push_back(new_utf8(utf8_of(a)));
            forms_b.push_back(new_utf8(utf8_of(b)));
            if (a_bytes)
                forms_a.push_back(Tarn_newSVpvn(std::string(a.begin(), a.end()).data(), a.size()));
            if (b_bytes)
                forms_b.push_back(Tarn_newSVpvn(std::string(b.begin(), b.end()).data(), b.size()));
            for (SV *x : forms_a) {
                for (SV *y : forms_b) {
                    EXPECT_EQ(Tarn_sv_cmp(x, y), cp_cmp(a, b)) << a.size() << " " << b.size();
                    EXPECT_EQ(Tarn_sv_eq(x, y), a == b ? 1 : 0);
                }
            }
            for (SV *x : forms_a)
                SvREFCNT_dec(x);
            for (SV *y : forms_b)
                SvREFCNT_dec(y);
        }
    }
}

TEST_F(Utf8Compare, BytesPragmaNullsAndSelf)
{
    SV *bytes = Tarn_newSVpvn("\xe9", 1);
    SV *chars = new_utf8("\xc3\xa9");
    EXPECT_EQ(Tarn_sv_eq(bytes, chars), 1);
    EXPECT_EQ(Tarn_sv_cmp(bytes, chars), 0);
    EXPECT_FALSE(SvUTF8(bytes)) << "comparison changes neither side";
    EXPECT_EQ(bytes_of(chars), "\xc3\xa9");

    const U32 hints = TL_curcop->cop_hints;
    TL_curcop->cop_hints |= HINT_BYTES;
    EXPECT_EQ(Tarn_sv_eq(bytes, chars), 0);
    EXPECT_EQ(Tarn_sv_cmp(bytes, chars), 1);   /* 0xe9 against 0xc3 */
    TL_curcop->cop_hints = hints;

    SV *empty = Tarn_newSVpvn("", 0);
    EXPECT_EQ(Tarn_sv_cmp(nullptr, empty), 0);
    EXPECT_EQ(Tarn_sv_eq(nullptr, empty), 1);
    EXPECT_EQ(Tarn_sv_cmp(nullptr, bytes), -1);
    EXPECT_EQ(Tarn_sv_cmp(chars, nullptr), 1);
    EXPECT_EQ(Tarn_sv_eq(nullptr, nullptr), 1);

    SvREADONLY_on(chars);
    EXPECT_EQ(Tarn_sv_eq(chars, chars), 1);
    SvREADONLY_off(chars);
    SvREFCNT_dec(empty);
    SvREFCNT_dec(bytes);
    SvREFCNT_dec(chars);
}

/* ---- Encoding-object hooks ---- */

TEST_F(Utf8Encoding, OnlyByteStringsMeetTheEncodingObject)
{
    SV *obj = Tarn_newSViv(0);
    SV *enc = Tarn_newRV_noinc(obj);
    SV *notref = Tarn_newSVpvn("latin1", 6);
    SV *chars = new_utf8("\xc3\xa9");
    SV *bytes = Tarn_newSVpvn("\xe9", 1);
    SV *num = Tarn_newSViv(7);

    /* Already UTF-8, not a string, or no object to ask: nothing changes; the buffer or null comes back. */
    EXPECT_EQ(Tarn_sv_recode_to_utf8(chars, enc), SvPVX(chars));
    EXPECT_EQ(bytes_of(chars), "\xc3\xa9");
    EXPECT_EQ(Tarn_sv_recode_to_utf8(num, enc), nullptr);
    EXPECT_EQ(Tarn_sv_recode_to_utf8(bytes, notref), SvPVX(bytes));
    EXPECT_FALSE(SvUTF8(bytes));
    const U32 hints = TL_curcop->cop_hints;
    TL_curcop->cop_hints |= HINT_BYTES;
    EXPECT_EQ(Tarn_sv_recode_to_utf8(bytes, enc), SvPVX(bytes));
    TL_curcop->cop_hints = hints;
    EXPECT_FALSE(SvUTF8(bytes));

    int offset = 0;
    char term[] = "'";
    const struct {
        SV *dsv, *enc, *ssv;
        int *offset;
    } bad[] = {
        {num, enc, bytes, &offset},
        {bytes, enc, num, &offset},
        {bytes, notref, bytes, &offset},
        {bytes, enc, bytes, nullptr},
    };
    for (const auto &c : bad) {
        const std::string err = croak_text_of([&] { Tarn_sv_cat_decode(c.dsv, c.enc, c.ssv, c.offset, term, 1); });
        EXPECT_EQ(err.rfind("Invalid argument to sv_cat_decode", 0), 0u) << err;
    }
    for (SV *sv : {enc, notref, chars, bytes, num})
        SvREFCNT_dec(sv);
}
