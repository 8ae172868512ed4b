// test_utf8.cpp: the UTF-8 codec: every length class of the extended form, the decoder's malformations and
// what it returns for each, validity tests, counting and hopping, bytes <-> UTF-8, UTF-16 and display.
#include "testutil.h"

#include <random>
#include <string>
#include <vector>

// Adds nothing to its base; it gives the codec tests a group name of their own.
class Utf8Codec : public TarnTemporaries {};

typedef std::vector<U8> Bytes;

// Encodes with no flags, so it can warn about surrogates and non-characters when warnings are
// enabled; callers that capture standard error have to allow for that.
static Bytes encode(UV uv)
{
    U8 buf[UTF8_MAXBYTES + 1];
    // The encoder returns the position after the last byte written, which gives the length.
    U8 *e = Tarn_uvuni_to_utf8_flags(buf, uv, 0);
    return Bytes(buf, e);
}

/* Decodes with warnings captured: the result, the length told back, and what went to standard error. */
struct Decoded {
    UV uv;
    // Bytes to skip on success or on a reported malformation, and (STRLEN)-1 for a malformation
    // under UTF8dec_QUIET.
    STRLEN retlen;
    std::string warning;
};

// curlen is the length told to the decoder and need not equal b.size(): the "0xff" case gives 13
// with three bytes, and the decoder refuses it at the first one.
static Decoded decode(const Bytes &b, STRLEN curlen, U32 flags)
{
    Decoded d;
    ::testing::internal::CaptureStderr();
    // An empty vector may have a null data pointer, so a literal supplies a valid address for the
    // empty case.
    d.uv = Tarn_utf8n_to_uvuni(b.empty() ? (const U8 *)"" : b.data(), curlen, &d.retlen, flags);
    d.warning = ::testing::internal::GetCapturedStderr();
    return d;
}

// Takes a plain function pointer, so a lambda passed here cannot capture; its inputs have to be
// static.
static std::string croak_text_of(void (*fn)(void))
{
    std::string out;
    TARN_CROAK_TEXT(out, fn());
    return out;
}

/* ---- Encoding and the length classes ---- */

TEST_F(Utf8Codec, EveryLengthClassRoundTrips)
{
    // The first code point that needs 13 bytes: the 7-byte form has six continuation bytes of 6
    // bits, which hold 36 bits.
    const UV top36 = ((UV)1 << 36);
    // Lowest and highest code point of each length. 0xFFFD is used near the top of the three-byte
    // class because the decoder refuses 0xFFFF without its own flag.
    const struct {
        UV uv;
        STRLEN len;
    } cases[] = {
        {0x00, 1}, {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFD, 3}, {0x10000, 4}, {0x1FFFFF, 4},
        {0x200000, 5}, {0x3FFFFFF, 5}, {0x4000000, 6}, {0x7FFFFFFF, 6}, {0x80000000, 7}, {top36 - 1, 7},
        {top36, 13}, {UV_MAX, 13},
    };
    // The 7-byte and 13-byte forms start with 0xfe and 0xff, which are refused without this flag.
    const U32 accept = UTF8dec_OK_FE_FF;
    for (const auto &c : cases) {
        const Bytes b = encode(c.uv);
        ASSERT_EQ(b.size(), c.len) << std::hex << c.uv;
        // Three sources must agree on the length: the encoder, UNISKIP from the code point and
        // TL_utf8skip from the first byte.
        EXPECT_EQ((STRLEN)UNISKIP(c.uv), c.len);
        EXPECT_EQ((STRLEN)TL_utf8skip[b[0]], c.len);
        const Decoded d = decode(b, b.size(), accept);
        EXPECT_EQ(d.uv, c.uv) << std::hex << c.uv;
        EXPECT_EQ(d.retlen, c.len);
        EXPECT_EQ(d.warning, "");
    }

    /* Random code points inside each class. */
    std::mt19937_64 rng(7);
    // First and last code point of each length class; the generator has a fixed seed, so a failure
    // repeats.
    const UV bounds[][2] = {{0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x10000, 0x1FFFFF},
                            {0x200000, 0x3FFFFFF}, {0x4000000, 0x7FFFFFFF}, {0x80000000, top36 - 1},
                            {top36, UV_MAX}};
    for (const auto &range : bounds) {
        for (int i = 0; i < 2000; i++) {
            const UV span = range[1] - range[0];
            // For a span of UV_MAX, span + 1 would wrap to 0 and the remainder would divide by
            // zero. The bounds above stay below that, as the widest starts at 2 to the power 36.
            const UV uv = range[0] + (span == UV_MAX ? rng() : rng() % (span + 1));
            const Bytes b = encode(uv);
            // Random values can hit a surrogate or 0xFFFF, so these have to be accepted too.
            const Decoded d = decode(b, b.size(), UTF8dec_OK_FE_FF | UTF8dec_OK_SURROGATE | UTF8dec_OK_FFFF);
            ASSERT_EQ(d.uv, uv);
            ASSERT_EQ(d.retlen, b.size());
            ASSERT_EQ((STRLEN)TL_utf8skip[b[0]], b.size());
        }
    }
}

TEST_F(Utf8Codec, ExtendedFormsHaveTheirFixedShape)
{
    Bytes top = encode(UV_MAX);
    // After 0xff come twelve groups of 6 bits. The last ten carry 60 bits of the value, 0x8f
    // carries the top four and 0x80 before it is zero.
    Bytes want = {0xff, 0x80, 0x8f};
    want.insert(want.end(), 10, 0xbf);
    EXPECT_EQ(top, want);
    // Bit 36 is the lowest bit of the seventh group from the end, hence 0x81 followed by six empty
    // groups.
    EXPECT_EQ(encode((UV)1 << 36), (Bytes{0xff, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}));
    // The byte 0xfe carries no payload. Bit 31 is bit 1 of the sixth group from the end, hence
    // 0x82 and five empty groups.
    EXPECT_EQ(encode(0x80000000), (Bytes{0xfe, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(encode(0x263A), (Bytes{0xe2, 0x98, 0xba}));
}

TEST_F(Utf8Codec, EncoderWarningsLeaveTheBytesAlone)
{
    const U8 saved = TL_dowarn;
    TL_dowarn |= 1;
    const struct {
        UV uv;
        // Each flag silences one kind of code point. 0x11FFFF ends in FFFF but lies above
        // 0x10FFFF, and UTF8enc_OK_SUPER is enough to silence it.
        UV flags;
        const char *warning;
    } cases[] = {
        {0xD800, 0, "UTF-16 surrogate 0xd800"},
        {0xD800, UTF8enc_OK_SURROGATE, nullptr},
        {0xFDD0, 0, "Unicode non-character 0xfdd0 is illegal for interchange"},
        {0xFDD0, UTF8enc_OK_FDD0, nullptr},
        {0xFFFE, 0, "Unicode non-character 0xfffe is illegal for interchange"},
        {0x1FFFF, UTF8enc_OK_FFFF, nullptr},
        {0x11FFFF, 0, "Unicode non-character 0x11ffff is illegal for interchange"},
        {0x11FFFF, UTF8enc_OK_SUPER, nullptr},
        {0x263A, 0, nullptr},
    };
    for (const auto &c : cases) {
        U8 buf[UTF8_MAXBYTES];
        ::testing::internal::CaptureStderr();
        U8 *e = Tarn_uvuni_to_utf8_flags(buf, c.uv, c.flags);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        else
            EXPECT_EQ(err, "") << std::hex << c.uv;
        // encode passes no flags and would warn again outside the capture, so the old setting is
        // back while the bytes are compared and warnings go on again for the next case.
        TL_dowarn = saved;
        EXPECT_EQ(Bytes(buf, e), encode(c.uv));
        TL_dowarn |= 1;
    }
    TL_dowarn = saved;
    /* Without warnings enabled the encoder is silent. */
    ::testing::internal::CaptureStderr();
    U8 buf[UTF8_MAXBYTES];
    // The same surrogate that warned above must pass without a word now.
    Tarn_uvchr_to_utf8(buf, 0xD800);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

/* ---- Malformations ---- */

TEST_F(Utf8Codec, EachMalformationIsReportedWithItsSkipLength)
{
    Bytes overflowing = {0xff, 0x80, 0x9f};   /* payload above bit 63 in the third byte */
    overflowing.insert(overflowing.end(), 10, 0xbf);
    // The group 0x10 followed by ten more groups is 2 to the power 64, whose low 64 bits are all
    // zero. The overflow has to be seen before the last shift, at 0x400000000000000, because the
    // shifted result looks like a plain 0.
    Bytes wrapping_low = {0xff, 0x80, 0x90};
    wrapping_low.insert(wrapping_low.end(), 10, 0x80);
    const struct {
        const char *what;
        Bytes bytes;
        STRLEN curlen;
        U32 flags;
        // 0 for a refused sequence. With UTF8dec_OK_SHORT the missing byte counts as zero bits: e2
        // 82 gives 0x82, shifted by 6 to 0x2080. An accepted continuation start 82 81 gives (2 <<
        // 6) | 1 = 0x81.
        UV uv;
        // How far a caller moves on. A wrong byte right after the start byte gives 1, so decoding
        // resumes at that byte; a later one gives the full expected length, 3 for e2 82 41. A
        // short sequence gives the bytes present, and the empty string gives 1.
        STRLEN retlen;
        const char *warning;    /* null: none */
    } cases[] = {
        {"empty", {}, 0, 0, 0, 1, "Malformed UTF-8 character (empty string)"},
        {"stray continuation", {0x80, 0x41}, 2, 0, 0, 1,
         "Malformed UTF-8 character (unexpected continuation byte 0x80, with no preceding start byte)"},
        {"non-continuation at the start", {0xe2, 0x41, 0x41}, 3, 0, 0, 1,
         "Malformed UTF-8 character (unexpected non-continuation byte 0x41, immediately after start byte 0xe2)"},
        {"non-continuation later", {0xe2, 0x82, 0x41}, 3, 0, 0, 3,
         "Malformed UTF-8 character (unexpected non-continuation byte 0x41, 1 byte after start byte 0xe2, expected 3 bytes)"},
        {"non-continuation later, plural", {0xf0, 0x9f, 0x98, 0x41}, 4, 0, 0, 4,
         "Malformed UTF-8 character (unexpected non-continuation byte 0x41, 2 bytes after start byte 0xf0, expected 4 bytes)"},
        {"0xfe", {0xfe, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}, 7, 0, 0, 1, "Malformed UTF-8 character (byte 0xfe)"},
        {"0xff", {0xff, 0x80, 0x8f}, 13, 0, 0, 1, "Malformed UTF-8 character (byte 0xff)"},
        {"short", {0xe2, 0x82}, 2, 0, 0, 2, "Malformed UTF-8 character (2 bytes, need 3, after start byte 0xe2)"},
        {"short, one byte", {0xe2}, 1, 0, 0, 1, "Malformed UTF-8 character (1 byte, need 3, after start byte 0xe2)"},
        {"overflow past 64 bits", overflowing, 13, UTF8dec_OK_FE_FF, 0, 13,
         "Malformed UTF-8 character (overflow at 0x7ffffffffffffff, byte 0xbf, after start byte 0xff)"},
        {"overflow that wraps to zero", wrapping_low, 13, UTF8dec_OK_FE_FF, 0, 13,
         "Malformed UTF-8 character (overflow at 0x400000000000000, byte 0x80, after start byte 0xff)"},
        {"surrogate", {0xed, 0xa0, 0x80}, 3, 0, 0, 3, "Malformed UTF-8 character (UTF-16 surrogate 0xd800)"},
        {"surrogate allowed", {0xed, 0xa0, 0x80}, 3, UTF8dec_OK_SURROGATE, 0xD800, 3, nullptr},
        {"overlong zero", {0xc0, 0x80}, 2, 0, 0, 2, "Malformed UTF-8 character (2 bytes, need 1, after start byte 0xc0)"},
        {"overlong allowed", {0xc0, 0x80}, 2, UTF8dec_OK_OVERLONG, 0, 2, nullptr},
        {"overlong 0x7f", {0xc1, 0xbf}, 2, 0, 0, 2, "Malformed UTF-8 character (2 bytes, need 1, after start byte 0xc1)"},
        {"overlong three bytes", {0xe0, 0x9f, 0xbf}, 3, 0, 0, 3,
         "Malformed UTF-8 character (3 bytes, need 2, after start byte 0xe0)"},
        {"non-character", {0xef, 0xbf, 0xbf}, 3, 0, 0, 3, "Unicode non-character 0xffff is illegal for interchange"},
        {"non-character allowed", {0xef, 0xbf, 0xbf}, 3, UTF8dec_OK_FFFF, 0xFFFF, 3, nullptr},
        {"continuation accepted as a start", {0x82, 0x81}, 2, UTF8dec_OK_CONTINUATION | UTF8dec_OK_OVERLONG, 0x81, 2, nullptr},
        {"short accepted reads nothing past the end", {0xe2, 0x82}, 2, UTF8dec_OK_SHORT, 0x2080, 2, nullptr},
        {"13-byte leading zero groups accepted", {0xff, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, 13,
         UTF8dec_OK_FE_FF, (UV)1 << 36, 13, nullptr},
    };
    for (const auto &c : cases) {
        const Decoded d = decode(c.bytes, c.curlen, c.flags);
        EXPECT_EQ(d.uv, c.uv) << c.what;
        EXPECT_EQ(d.retlen, c.retlen) << c.what;
        if (c.warning)
            EXPECT_NE(d.warning.find(c.warning), std::string::npos) << c.what << ": " << d.warning;
        else
            EXPECT_EQ(d.warning, "") << c.what;

        /* Under QUIET every refused malformation is silent with length -1. */
        if (c.warning) {
            // The caller learns of the malformation only from the length, since 0 is also the
            // value of a good NUL.
            const Decoded q = decode(c.bytes, c.curlen, c.flags | UTF8dec_QUIET);
            EXPECT_EQ(q.uv, 0u) << c.what;
            EXPECT_EQ(q.retlen, (STRLEN)-1) << c.what;
            EXPECT_EQ(q.warning, "") << c.what;
        }
    }
}

TEST_F(Utf8Codec, WarningsOffStillReportByResult)
{
    /* A statement under "no warnings": even the default-on ones are off. */
    WARNBITS *const saved = TL_curcop->cop_warnings;
    // Set on the current statement and put back right after the decode, before any check, so that
    // a failing check leaves no changed setting behind.
    TL_curcop->cop_warnings = pWARN_NONE;
    const Decoded d = decode(Bytes{0xc0, 0x80}, 2, 0);
    TL_curcop->cop_warnings = saved;
    EXPECT_EQ(d.uv, 0u);
    // The result is still 0 with the full length of the refused pair; only the message is gone.
    EXPECT_EQ(d.retlen, 2u);
    EXPECT_EQ(d.warning, "");
}

TEST_F(Utf8Codec, PlainDecodeAcceptsAnyWithoutWarnings)
{
    /* Without the utf8 category enabled the simple decoder takes any form. */
    STRLEN len;
    // The 13-byte form, which Tarn_utf8n_to_uvuni refuses without UTF8dec_OK_FE_FF.
    const Bytes b = encode(UV_MAX);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Tarn_utf8_to_uvchr(b.data(), &len), UV_MAX);
    EXPECT_EQ(len, 13u);
    const U8 overlong[] = {0xc1, 0xbf};
    // c1 bf carries 1 and 0x3f, which make 0x7f, a value that fits in one byte.
    EXPECT_EQ(Tarn_utf8_to_uvuni(overlong, &len), 0x7fu);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    /* With it enabled, malformations are refused and reported. */
    const U8 saved = TL_dowarn;
    TL_dowarn |= 1;
    ::testing::internal::CaptureStderr();
    // The same two bytes now give 0, so the outcome depends on the warning setting.
    EXPECT_EQ(Tarn_utf8_to_uvchr(overlong, &len), 0u);
    TL_dowarn = saved;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("need 1, after start byte 0xc1"), std::string::npos);
}

/* ---- Validity ---- */

TEST_F(Utf8Codec, CharacterValidity)
{
    const struct {
        Bytes bytes;
        // Length of the character at the start, or 0 when it is not valid. The 0xfe and 0xff forms
        // give 0 although the encoder writes them.
        STRLEN len;
    } cases[] = {
        {{0x41}, 1},
        {{0x80}, 0},
        {{0xc2, 0x80}, 2},
        {{0xc0, 0x80}, 0},
        {{0xc1, 0xbf}, 0},
        {{0xc3, 0x41}, 0},
        {{0xe0, 0xa0, 0x80}, 3},
        {{0xe0, 0x9f, 0x80}, 0},
        {{0xed, 0xa0, 0x80}, 3},            /* surrogates pass this test */
        {{0xef, 0xbf, 0xbf}, 3},
        {{0xf0, 0x90, 0x80, 0x80}, 4},
        {{0xf0, 0x8f, 0xbf, 0xbf}, 0},
        {{0xf4, 0x90, 0x80, 0x80}, 4},      /* above U+10FFFF passes too */
        {{0xf8, 0x88, 0x80, 0x80, 0x80}, 5},
        {{0xf8, 0x80, 0x80, 0x80, 0x80}, 0},
        {{0xfc, 0x84, 0x80, 0x80, 0x80, 0x80}, 6},
        {{0xfc, 0x84, 0x80, 0x41, 0x80, 0x80}, 0},
        {{0xfe, 0x82, 0x80, 0x80, 0x80, 0x80, 0x80}, 0},
        {{0xff, 0x80, 0x8f, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf, 0xbf}, 0},
    };
    for (const auto &c : cases) {
        Bytes b = c.bytes;
        // The function gets no length and relies on the start byte, so a NUL, which is no
        // continuation byte, ends each sample. It also gives the failure text a second byte to
        // print for one-byte samples.
        b.push_back(0);
        EXPECT_EQ(Tarn_is_utf8_char(b.data()), c.len) << std::hex << (int)b[0] << " " << (int)b[1];
    }
}

TEST_F(Utf8Codec, StringValidityAndWhereItStops)
{
    const struct {
        const char *s;
        STRLEN len;
        bool ok;
        // Offset of the first byte that is not part of a valid character; count is the number of
        // characters before it. For ab, c3 a9, ff that is offset 4 after 3 characters.
        STRLEN stop;
        STRLEN count;
    } cases[] = {
        {"abc", 3, true, 3, 3},
        {"a\xc3\xa9z", 4, true, 4, 3},
        {"a\xc3", 2, false, 1, 1},                  /* a character running past the end */
        {"ab\xc3\xa9\xff", 5, false, 4, 3},
        {"\x80", 1, false, 0, 0},
        {"x\xe0\x80\x80y", 5, false, 1, 1},         /* overlong */
        {"\xe2\x98\xba\xf0\x9f\x98\x80", 7, true, 7, 2},
        {"a\0b", 3, true, 3, 3},                    /* an explicit length passes NULs */
        {"", 0, true, 0, 0},
    };
    for (const auto &c : cases) {
        const U8 *ep = nullptr;
        // A start value that no case expects, so a count that is not written back shows up.
        STRLEN el = 99;
        const U8 *s = (const U8 *)c.s;
        EXPECT_EQ(Tarn_is_utf8_string_loclen(s, c.len, &ep, &el), c.ok) << c.s;
        EXPECT_EQ(Tarn_is_utf8_string(s, c.len), c.ok) << c.s;
        // Length 0 asks for the text up to the NUL, so the stop place is compared only for
        // explicit lengths.
        if (c.len) {
            EXPECT_EQ((STRLEN)(ep - s), c.stop) << c.s;
            EXPECT_EQ(el, c.count) << c.s;
        }
    }
    /* Length 0 means up to the NUL. */
    EXPECT_TRUE(Tarn_is_utf8_string((const U8 *)"caf\xc3\xa9", 0));
    EXPECT_FALSE(Tarn_is_utf8_string((const U8 *)"caf\xe9", 0));
    EXPECT_TRUE(Tarn_is_ascii_string((const U8 *)"plain text", 0));
    EXPECT_FALSE(Tarn_is_ascii_string((const U8 *)"caf\xc3\xa9", 5));
    // The length of 2 ends the test before the high byte.
    EXPECT_TRUE(Tarn_is_ascii_string((const U8 *)"ab\xc3", 2));
}

/* ---- Counting and stepping ---- */

TEST_F(Utf8Codec, CountingHoppingAndDistance)
{
    Bytes s;
    // One character of each encoded length, 1 to 7 and 13 bytes, then a one-byte B, so that hops
    // cross every length in both directions.
    const UV cps[] = {0x41, 0xe9, 0x263a, 0x1f600, 0x200000, 0x4000000, 0x80000000, UV_MAX, 0x42};
    std::vector<size_t> starts;
    for (UV cp : cps) {
        starts.push_back(s.size());
        const Bytes b = encode(cp);
        s.insert(s.end(), b.begin(), b.end());
    }
    // The end is recorded as well, giving ten positions for nine characters, so hops and distances
    // are also tried at the end of the string.
    starts.push_back(s.size());
    const U8 *base = s.data();
    EXPECT_EQ(Tarn_utf8_length(base, base + s.size()), 9u);
    for (size_t i = 0; i < starts.size(); i++) {
        EXPECT_EQ(Tarn_utf8_hop(base, (I32)i), base + starts[i]);
        // Hops back from the end by the number of characters between: for position 0 that is 9,
        // for the last position 0.
        EXPECT_EQ(Tarn_utf8_hop(base + s.size(), -(I32)(starts.size() - 1 - i)), base + starts[i]);
        // The distance is signed, first argument minus second, so swapping the arguments negates
        // it.
        EXPECT_EQ(Tarn_utf8_distance(base + starts[i], base), (IV)i);
        EXPECT_EQ(Tarn_utf8_distance(base, base + starts[i]), -(IV)i);
    }

    ::testing::internal::CaptureStderr();
    const U8 cut[] = {0x41, 0xe2, 0x82};
    // The start byte e2 needs three bytes and has two, so the cut character is not counted and the
    // result is 1.
    EXPECT_EQ(Tarn_utf8_length(cut, cut + 3), 1u);
    EXPECT_EQ(Tarn_utf8_length(cut + 2, cut), 0u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string msg = "Malformed UTF-8 character (unexpected end of string)";
    const size_t first = err.find(msg);
    ASSERT_NE(first, std::string::npos) << err;
    // The search restarts after the first hit, so two separate messages are required, one for each
    // faulty call.
    EXPECT_NE(err.find(msg, first + 1), std::string::npos) << "an end before the start warns too";
}

/* Counting by words must give what stepping by start bytes gives, on well-formed text of every mix of
   lengths and on text with faults at every place (stray and missing continuation bytes, long forms, a
   character cut by the end), whatever the alignment of the start and the end. */
TEST_F(Utf8Codec, CountingByWordsMatchesStepping)
{
    std::mt19937 rng(20261228);
    // Bytes to drop in as faults: ASCII, stray continuations and start bytes of short and long
    // forms.
    const U8 pool[] = {0x41, 0x7f, 0x80, 0xbf, 0xc2, 0xdf, 0xe0, 0xe2, 0xef, 0xf0, 0xf4, 0xf8, 0xfc, 0xfe, 0xff};
    const UV cps[] = {0x41, 0xe9, 0x7ff, 0x800, 0x263a, 0xffff, 0x1f600};
    ::testing::internal::CaptureStderr();
    // Standard error is captured around all rounds, since text cut by its end makes the counter
    // warn; the captured text is thrown away.
    for (int round = 0; round < 4000; round++) {
        Bytes s;
        const int n = (int)(rng() % 80);
        for (int i = 0; i < n; i++) {
            // Two rounds in three are built only from whole characters. In the third kind about
            // one item in 16 is a lone byte from the pool.
            if (round % 3 != 2 || rng() % 16) {
                const Bytes b = encode(cps[rng() % (sizeof cps / sizeof cps[0])]);
                s.insert(s.end(), b.begin(), b.end());
            } else
                s.push_back(pool[rng() % sizeof pool]);
        }
        // Starting at offset 0, 1 and 2 shifts the alignment and can begin in the middle of a
        // character.
        for (size_t from = 0; from < 3 && from <= s.size(); from++) {
            // Odd rounds leave off the last byte, which can cut a character; an empty range is
            // left as it is so that the end does not fall before the start.
            const size_t to = s.size() - (round % 2 && s.size() > from ? 1 : 0);
            STRLEN stepped = 0;
            for (size_t p = from; p < to; stepped++) {
                const size_t t = UTF8SKIP(s.data() + p);
                // A character that runs past the end stops the walk before the loop counts it, the
                // same rule Tarn_utf8_length has to follow.
                if (to - p < t)
                    break;
                p += t;
            }
            ASSERT_EQ(Tarn_utf8_length(s.data() + from, s.data() + to), stepped) << "round " << round;
        }
    }
    (void)::testing::internal::GetCapturedStderr();
}

/* ---- Bytes and UTF-8 ---- */

TEST_F(Utf8Codec, DowngradeInPlace)
{
    U8 ok[] = {0xc3, 0xa9, 0x41, 0};
    STRLEN len = 3;
    EXPECT_EQ(Tarn_utf8_to_bytes(ok, &len), ok);
    EXPECT_EQ(len, 2u);
    // Two characters remain and a NUL is written after them, where the 0x41 stood before.
    EXPECT_EQ(Bytes(ok, ok + 3), (Bytes{0xe9, 0x41, 0}));

    U8 wide[] = {0xe2, 0x82, 0xac, 0};
    len = 3;
    EXPECT_EQ(Tarn_utf8_to_bytes(wide, &len), nullptr);
    EXPECT_EQ(len, (STRLEN)-1);
    // U+20AC does not fit in a byte. The refusal must come before anything is written, so the
    // buffer is unchanged and len is -1.
    EXPECT_EQ(Bytes(wide, wide + 4), (Bytes{0xe2, 0x82, 0xac, 0}));

    U8 cut[] = {0x41, 0xc3};     /* a start byte whose pair lies outside the buffer */
    len = 2;
    EXPECT_EQ(Tarn_utf8_to_bytes(cut, &len), nullptr);
}

TEST_F(Utf8Codec, EveryByteRoundTripsThroughUtf8)
{
    U8 all[256];
    for (int i = 0; i < 256; i++)
        all[i] = (U8)i;
    STRLEN len = 256;
    U8 *up = Tarn_bytes_to_utf8(all, &len);
    // The 128 ASCII bytes stay single and the 128 high ones take two bytes each, 384 in all.
    EXPECT_EQ(len, 128u + 2 * 128u);
    EXPECT_EQ(up[len], 0);
    EXPECT_TRUE(Tarn_is_utf8_string(up, len));
    EXPECT_EQ(Tarn_utf8_length(up, up + len), 256u);

    bool is_utf8 = true;
    U8 *down = Tarn_bytes_from_utf8(up, &len, &is_utf8);
    EXPECT_FALSE(is_utf8);
    // A converted string is a new block that the caller frees. When nothing is converted the input
    // pointer itself comes back, so comparing the two tells whether there is anything to free.
    EXPECT_NE(down, up);
    ASSERT_EQ(len, 256u);
    EXPECT_EQ(memcmp(down, all, 256), 0);
    EXPECT_EQ(down[256], 0);
    Safefree(down);
    Safefree(up);

    /* Not flagged UTF-8: the input comes back. Not downgradeable: the input, flag still set. */
    const U8 euro[] = {0x41, 0xe2, 0x82, 0xac};
    len = 4;
    is_utf8 = false;
    EXPECT_EQ(Tarn_bytes_from_utf8(euro, &len, &is_utf8), euro);
    is_utf8 = true;
    EXPECT_EQ(Tarn_bytes_from_utf8(euro, &len, &is_utf8), euro);
    EXPECT_TRUE(is_utf8);
    EXPECT_EQ(len, 4u);
}

/* ---- UTF-16 ---- */

TEST_F(Utf8Codec, Utf16SourceText)
{
    const struct {
        // Big-endian source. For d83d de00 the pair gives 0x10000 + (0x3d << 10) + 0x200 =
        // 0x1F600, which takes four bytes in UTF-8.
        Bytes be;
        Bytes utf8;
    } cases[] = {
        {{0x00, 0x41}, {0x41}},
        {{0x00, 0xe9}, {0xc3, 0xa9}},
        {{0x20, 0xac}, {0xe2, 0x82, 0xac}},
        {{0xd8, 0x3d, 0xde, 0x00}, {0xf0, 0x9f, 0x98, 0x80}},
        {{0x00, 0x61, 0xdb, 0xff, 0xdf, 0xff, 0x00, 0x62}, {0x61, 0xf4, 0x8f, 0xbf, 0xbf, 0x62}},
    };
    for (const auto &c : cases) {
        Bytes src = c.be;
        U8 out[64];
        I32 newlen = -1;
        U8 *end = Tarn_utf16_to_utf8(src.data(), out, (I32)src.size(), &newlen);
        EXPECT_EQ(Bytes(out, end), c.utf8);
        EXPECT_EQ(newlen, (I32)c.utf8.size());

        // The little-endian form is made by swapping each pair. The reversed converter swaps it
        // back in its own buffer, so the source must be writable and ends up big-endian.
        Bytes le = c.be;
        for (size_t i = 0; i < le.size(); i += 2)
            std::swap(le[i], le[i + 1]);
        end = Tarn_utf16_to_utf8_reversed(le.data(), out, (I32)le.size(), &newlen);
        EXPECT_EQ(Bytes(out, end), c.utf8);
        EXPECT_EQ(le, c.be) << "the source is left swapped";
    }

    const struct {
        Bytes src;
        bool reversed;
        const char *message;
    } bad[] = {
        {{0xdc, 0x00}, false, "Malformed UTF-16 surrogate"},
        {{0xd8, 0x3d}, false, "Malformed UTF-16 surrogate"},
        {{0xd8, 0x3d, 0x00, 0x41}, false, "Malformed UTF-16 surrogate"},
        {{0x00, 0x41, 0x00}, false, "panic: utf16_to_utf8: odd bytelen 3"},
        {{0x41, 0x00, 0x00}, true, "panic: utf16_to_utf8_reversed: odd bytelen 3"},
    };
    for (const auto &c : bad) {
        // Static because the lambda below has to convert to a plain function pointer and so cannot
        // capture locals.
        static Bytes src;
        static bool reversed;
        src = c.src;
        reversed = c.reversed;
        const std::string err = croak_text_of([] {
            U8 d[16];
            I32 n;
            (reversed ? Tarn_utf16_to_utf8_reversed : Tarn_utf16_to_utf8)(src.data(), d, (I32)src.size(), &n);
        });
        // rfind with position 0 matches only at the start, so the text must begin with the
        // message.
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    }
}

/* ---- Display ---- */

TEST_F(Utf8Codec, DisplayForm)
{
    const char src[] = "a\n\xe2\x98\xba\\";
    // Leaves out the closing NUL, which would otherwise be displayed too.
    const STRLEN len = sizeof src - 1;
    const struct {
        STRLEN limit;
        // UNIdisp_ISPRINT shows printable characters as they are, and UNIdisp_BACKSLASH writes a
        // newline as \n and doubles a backslash. What neither covers becomes \x{...}, so with no
        // flags even 'a' is \x{61}.
        UV flags;
        const char *want;
    } cases[] = {
        {0, UNIdisp_ISPRINT | UNIdisp_BACKSLASH, "a\\n\\x{263a}\\\\"},
        {1, UNIdisp_ISPRINT | UNIdisp_BACKSLASH, "a..."},
        {0, 0, "\\x{61}\\x{a}\\x{263a}\\x{5c}"},
        {0, UNIdisp_ISPRINT, "a\\x{a}\\x{263a}\\"},
        {0, UNIdisp_BACKSLASH, "\\x{61}\\n\\x{263a}\\\\"},
    };
    SV *dsv = Tarn_newSV(0);
    for (const auto &c : cases) {
        // Turned on before each call to show that the display clears it, as the output is plain
        // ASCII. The same dsv is used again, so each call must also replace the earlier text.
        SvUTF8_on(dsv);
        const char *r = Tarn_pv_uni_display(dsv, (const U8 *)src, len, c.limit, c.flags);
        EXPECT_EQ(std::string(r, SvCUR(dsv)), c.want);
        EXPECT_FALSE(SvUTF8(dsv));
    }
    SV *ssv = Tarn_newSVpvn("\xe2\x98\xba", 3);
    EXPECT_STREQ(Tarn_sv_uni_display(dsv, ssv, 0, UNIdisp_ISPRINT), "\\x{263a}");
    SvREFCNT_dec(ssv);
    SvREFCNT_dec(dsv);
}
