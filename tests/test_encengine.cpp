// test_encengine.cpp: the table engine of Encode over the four built-in tables (and one made-up table with
// an approximate mapping): result codes, consumed counts and output lengths at every kind of stop, which no
// script sees directly (the driver turns them into behaviour).
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>

#include "../ext/Encode/encode.h"
#include "../ext/Encode/encengine.cpp"
#include "ext/Encode/Encode_tables.inc"

namespace {

struct EngineRun {
    int code;
    STRLEN consumed;
    STRLEN written;
    std::string out;
};

EngineRun run(const encoding_page_entry *page, const char *src, STRLEN len, STRLEN room = 64, bool count_only = false,
        const char *term = nullptr, bool approx = false, const encode_fast *fast = nullptr)
{
    U8 buf[64];
    STRLEN slen = len, dout = 0;
    const int code = do_encode(page, (const U8 *)src, &slen, count_only ? nullptr : buf, room, &dout, approx,
                               (const U8 *)term, term ? strlen(term) : 0, fast);
    return {code, slen, dout, count_only ? std::string() : std::string((const char *)buf, dout)};
}

TEST(EncEngine, EmptyInputIsConvertedWhole)
{
    const EngineRun r = run(ascii_encoding.to_utf8, "", 0);
    EXPECT_EQ(r.code, CONV_OK);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.written, 0u);
}

TEST(EncEngine, Latin1FromUtf8StopsAtEachKindOfFault)
{
    const encoding_page_entry *const from = iso_8859_1_encoding.from_utf8;
    EngineRun r = run(from, "\xC3\xA9", 2);
    EXPECT_EQ(r.code, CONV_OK);
    EXPECT_EQ(r.out, "\xE9");
    r = run(from, "\xC3", 1);
    EXPECT_EQ(r.code, CONV_PARTIAL);
    EXPECT_EQ(r.consumed, 0u);
    r = run(from, "\xC4\x80", 2);
    EXPECT_EQ(r.code, CONV_NO_MAPPING);
    EXPECT_EQ(r.consumed, 0u);
    r = run(from, "\x80", 1);
    EXPECT_EQ(r.code, CONV_NO_MAPPING);
    r = run(from, "ab\xC3\xA9\xC3", 5);
    EXPECT_EQ(r.code, CONV_PARTIAL);
    EXPECT_EQ(r.consumed, 4u);
    EXPECT_EQ(r.out, "ab\xE9");
}

TEST(EncEngine, AsciiStopsAtAHighByte)
{
    const EngineRun r = run(ascii_encoding.to_utf8, "ab\xFF" "c", 4);
    EXPECT_EQ(r.code, CONV_NO_MAPPING);
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.written, 2u);
}

TEST(EncEngine, NullMapsNothing)
{
    for (const char *s : {"\x00", "A", "\xFF"}) {
        const EngineRun r = run(null_encoding.to_utf8, s, 1);
        EXPECT_EQ(r.code, CONV_NO_MAPPING);
        EXPECT_EQ(r.consumed, 0u);
    }
}

TEST(EncEngine, StopsRightAfterTheTerminator)
{
    const EngineRun r = run(ascii_encoding.to_utf8, "ab\nc", 4, 64, false, "\n");
    EXPECT_EQ(r.code, CONV_FOUND_TERM);
    EXPECT_EQ(r.consumed, 3u);
    EXPECT_EQ(r.written, 3u);
}

TEST(EncEngine, AFullDestinationStopsBeforeTheCharacterThatDoesNotFit)
{
    /* 'a' takes one byte, U+00E9 two: a room of two holds 'a' alone */
    const EngineRun r = run(iso_8859_1_encoding.to_utf8, "a\xE9z", 3, 2);
    EXPECT_EQ(r.code, CONV_NO_SPACE);
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(r.written, 1u);
    /* and a run of ASCII stops at the room's end the same way */
    const EngineRun s = run(ascii_encoding.to_utf8, "abcdef", 6, 4);
    EXPECT_EQ(s.code, CONV_NO_SPACE);
    EXPECT_EQ(s.consumed, 4u);
    EXPECT_EQ(s.out, "abcd");
}

TEST(EncEngine, WithoutADestinationTheExactSizeIsCounted)
{
    const EngineRun r = run(iso_8859_1_encoding.to_utf8, "a\xE9\xFFz", 4, 0, true);
    EXPECT_EQ(r.code, CONV_OK);
    EXPECT_EQ(r.written, 6u);
    EXPECT_EQ(r.consumed, 4u);
}

/* One page: 'a' maps exactly, 'b' only approximately (to 'B'), everything else not at all. */
extern const encoding_page_entry S_approx_page[];
const U8 S_approx_seq[] = {'a', 'B'};
const encoding_page_entry S_approx_page[] = {
    {nullptr, S_approx_page, 0x00, 0x60, 0, 0, 3},
    {S_approx_seq, S_approx_page, 0x61, 0x61, 1, 1, 2},
    {S_approx_seq + 1, S_approx_page, 0x62, 0x62, 1, 1 | ENCODE_SLEN_APPROX, 1},
    {nullptr, S_approx_page, 0x63, 0xFF, 0, 0, 0},
};

TEST(EncEngine, ApproximateMappingsOnlyWhenAllowed)
{
    EngineRun r = run(S_approx_page, "ab", 2);
    EXPECT_EQ(r.code, CONV_NO_MAPPING);
    EXPECT_EQ(r.consumed, 1u);
    r = run(S_approx_page, "aba", 3, 64, false, nullptr, true);
    EXPECT_EQ(r.code, CONV_FALLBACK_USED);
    EXPECT_EQ(r.out, "aBa");
    r = run(S_approx_page, "abz", 3, 64, false, nullptr, true);
    EXPECT_EQ(r.code, CONV_NO_MAPPING);
    EXPECT_EQ(r.consumed, 2u);
}

}  // namespace

namespace {

/* A page of sixteen ranges of sixteen bytes, every other range unmapped, each mapped byte to itself: once
   saying how many entries follow each one (searched by halves) and once not (walked). */
U8 S_ident[256];
encoding_page_entry S_long_page[16], S_walked_page[16];

void build_long_pages()
{
    for (int b = 0; b < 256; b++)
        S_ident[b] = (U8)b;
    for (int i = 0; i < 16; i++) {
        const bool mapped = i % 2 == 1;
        S_long_page[i] = {mapped ? S_ident + 16 * i : nullptr, S_long_page, (U8)(16 * i), (U8)(16 * i + 15),
                          (U8)(mapped ? 1 : 0), (U8)(mapped ? 1 : 0), (U8)(15 - i)};
        S_walked_page[i] = S_long_page[i];
        S_walked_page[i].next = S_walked_page;
        S_walked_page[i].rest = 0;
    }
}

TEST(EncEngine, ALongPageIsSearchedAsItIsWalked)
{
    build_long_pages();
    for (int b = 0; b < 256; b++) {
        const char c = (char)b;
        const EngineRun searched = run(S_long_page, &c, 1);
        const EngineRun walked = run(S_walked_page, &c, 1);
        EXPECT_EQ(searched.code, walked.code) << "byte " << b;
        EXPECT_EQ(searched.out, walked.out) << "byte " << b;
        EXPECT_EQ(searched.code, (b / 16) % 2 ? CONV_OK : CONV_NO_MAPPING) << "byte " << b;
    }
}

/* The flat tables give the walk's own result: the same code, consumed count and output, for input of every
   kind (mapped and unmapped bytes, malformed and cut-off UTF-8, runs of ASCII) and every room left, in
   both directions of each built-in table and of the table with an approximate mapping. */
TEST(EncEngine, FlatTablesGiveTheWalksResult)
{
    const encoding_page_entry *const pages[] = {
        ascii_encoding.to_utf8, ascii_encoding.from_utf8, ascii_ctrl_encoding.to_utf8,
        ascii_ctrl_encoding.from_utf8, iso_8859_1_encoding.to_utf8, iso_8859_1_encoding.from_utf8,
        null_encoding.to_utf8, null_encoding.from_utf8, S_approx_page};
    const char *const pieces[] = {"abcdefgh", "a", "b", "\xC3\xA9", "\xC3", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                  "\xFF", "\x80", "\xC0\x80", "\xE0\x80\x80", "\x7F", "\xDF\xBF", "\xED\xA0\x80"};
    std::mt19937 rng(1228);
    for (const encoding_page_entry *page : pages) {
        for (bool encoding : {false, true}) {
            encode_fast *const fast = S_fast_build(page, encoding);
            ASSERT_NE(fast, nullptr);
            for (int round = 0; round < 300; round++) {
                std::string src;
                const int n = (int)(rng() % 40);
                for (int i = 0; i < n; i++)
                    src += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
                const STRLEN room = 8 + rng() % 57;
                for (bool approx : {false, true}) {
                    const EngineRun walk = run(page, src.data(), src.size(), room, false, nullptr, approx);
                    const EngineRun flat = run(page, src.data(), src.size(), room, false, nullptr, approx, fast);
                    ASSERT_EQ(flat.code, walk.code) << src;
                    ASSERT_EQ(flat.consumed, walk.consumed) << src;
                    ASSERT_EQ(flat.out, walk.out) << src;
                }
            }
            S_fast_free_one(fast);
        }
    }
}

}  // namespace
