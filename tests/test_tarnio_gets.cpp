// test_tarnio_gets.cpp: reading records from handles by the input record separator: slurp, paragraphs, lines,
// multi-byte separators and fixed sizes, over buffered, unbuffered and stdio stacks, in byte and UTF-8 mode.
#include "tarnio_testutil.h"

/* Runs with $/ set to a value and a statement that is not the compiling one; puts both back afterwards. */
class GetsTest : public TarnIOTest {
protected:
    // Holds the pointer without counting a reference: SetUp empties TL_rs without releasing it,
    // and TearDown puts the same pointer back.
    SV *saved_rs = nullptr;
    COP *saved_cop = nullptr;
    // Its address is what counts: it differs from &TL_compiling, under which records are read by
    // lines whatever the separator.
    COP cop{};

    void SetUp() override
    {
        TarnIOTest::SetUp();
        saved_rs = TL_rs;
        saved_cop = TL_curcop;
        TL_curcop = &cop;
        // Plain assignment, not set_rs, which would release the separator that saved_rs still
        // points to.
        TL_rs = nullptr;
        /* The reader saves what it changes, as under a statement of its own: the test's scope undoes it. */
        ENTER;
    }

    void TearDown() override
    {
        // The scope ends before the test's separator is released, so whatever the reader saved is
        // restored while that value still exists.
        LEAVE;
        set_rs(nullptr);
        TL_rs = saved_rs;
        TL_curcop = saved_cop;
        TarnIOTest::TearDown();
    }

    // Takes over the caller's reference to rs and releases the one held on the previous value, so
    // a test can set separators in a row without freeing them.
    void set_rs(SV *rs)
    {
        if (TL_rs)
            SvREFCNT_dec(TL_rs);
        TL_rs = rs;
    }

    // Made with an explicit length, so the separator may be empty or hold a zero byte.
    static SV *rs_string(const std::string &s) { return Tarn_newSVpvn(s.data(), s.size()); }
    // A reference to an integer asks for records of that many bytes. The new reference takes over
    // the integer's only count, so releasing it frees both.
    static SV *rs_size(IV n) { return Tarn_newRV_noinc(Tarn_newSViv(n)); }

    /* Every record of the file, read into one value, until the reader says nothing was read. */
    static std::vector<std::string> records(TarnIO f, SV *sv)
    {
        std::vector<std::string> out;
        // The limit makes a reader that keeps returning records fail the comparison instead of
        // hanging the test.
        for (int guard = 0; guard < 100000; guard++) {
            // Offset 0 overwrites the previous record, so each one is copied out before the next
            // call.
            char *p = Tarn_sv_gets(sv, f, 0);
            if (!p)
                break;
            out.emplace_back(SvPVX(sv), SvCUR(sv));
        }
        return out;
    }
};

struct GetsCase {
    const char *what;
    std::string data;
    // Kind 1 with an empty rs means paragraphs, which is not the same as kind 0.
    int rs_kind; /* 0 undef, 1 string, 2 record size */
    std::string rs;
    IV size;
    // Records keep their separators; a last record without one is given as it stands.
    std::vector<std::string> expect;
};

static std::vector<GetsCase> gets_cases()
{
    const std::string big = sample_text(20000, 21);
    std::vector<std::string> lines;
    // Each line keeps its newline. For "x\ny", i = 0 finds j = 1 and takes two bytes; i = 2 finds
    // none, so "y" is taken as the rest and the loop ends.
    for (size_t i = 0, j; i < big.size(); i = j + 1) {
        j = big.find('\n', i);
        if (j == std::string::npos) {
            lines.push_back(big.substr(i));
            break;
        }
        lines.push_back(big.substr(i, j - i + 1));
    }
    std::vector<std::string> chunks;
    // substr stops at the end of the text: 20000 bytes make four chunks of 4096 and one of 3616.
    for (size_t i = 0; i < big.size(); i += 4096)
        chunks.push_back(big.substr(i, 4096));
    const std::string longline = std::string(10000, 'q') + "\nshort\n";
    // The x is the last byte of the first 4096 and the y the first of the next, so a match has to
    // survive a refill.
    const std::string split = std::string(4095, 'a') + "xy" + "tail";
    // In the paragraph case the leading newlines are dropped and the run of three comes back as
    // two. In "aXbXXcXX" the single X must not end a record, nor may it be lost.
    return {
        {"lines", "x\ny", 1, "\n", 0, {"x\n", "y"}},
        {"lines over many buffers", big, 1, "\n", 0, lines},
        {"a line longer than the buffer", longline, 1, "\n", 0, {std::string(10000, 'q') + "\n", "short\n"}},
        {"slurp", big, 0, "", 0, {big}},
        {"slurp of nothing", "", 0, "", 0, {}},
        {"paragraphs", "\n\nx\ny\n\n\nz", 1, "", 0, {"x\ny\n\n", "z"}},
        {"two-byte separator", "wxy", 1, "xy", 0, {"wxy"}},
        {"separator split across refills", split, 1, "xy", 0, {std::string(4095, 'a') + "xy", "tail"}},
        {"separator with a repeated byte", "aXbXXcXX", 1, "XX", 0, {"aXbXX", "cXX"}},
        {"record size 3", "1234567", 2, "", 3, {"123", "456", "7"}},
        {"record size 4096", big, 2, "", 4096, chunks},
    };
}

TEST_F(GetsTest, RecordsBySeparatorOverEveryKindOfStack)
{
    for (const GetsCase &c : gets_cases()) {
        write_file(path("f"), c.data);
        // A null name stands for the default layers.
        for (const char *layers : {(const char *)nullptr, "raw", "stdio", "crlf", "mmap"}) {
            for (bool utf8 : {false, true}) {
                if (c.rs_kind == 0)
                    set_rs(Tarn_newSV(0));
                else if (c.rs_kind == 2)
                    set_rs(rs_size(c.size));
                else
                    set_rs(rs_string(c.rs));
                TarnIO f = open_layers(layers, "r", path("f"));
                ASSERT_NE(f, nullptr);
                if (utf8)
                    TarnIO_binmode(f, '<', 0, ":utf8");
                // Mortal, and so freed by Tarn_free_tmps at the end of the run; otherwise the
                // values of all 110 runs would pile up.
                SV *sv = sv_2mortal(Tarn_newSV(0));
                const std::vector<std::string> got = records(f, sv);
                const std::string where =
                    std::string(c.what) + " over " + (layers ? layers : "the default layers") + (utf8 ? " (utf8)" : "");
                EXPECT_EQ(got.size(), c.expect.size()) << where;
                // The same bytes are expected with and without :utf8; the mode shows in the
                // value's flag, checked below.
                EXPECT_TRUE(got == c.expect) << where;
                if (!got.empty()) {
                    EXPECT_EQ(SvUTF8(sv) != 0, utf8) << where;
                }
                // Holds even for the empty file, where no record was read: the value still becomes
                // a string.
                EXPECT_TRUE(SvPOK(sv)) << where;
                Tarn_TarnIO_close(f);
                Tarn_free_tmps();
            }
        }
    }
}

/* The string form of a reference; false when making it croaked. */
static bool ref_text(SV *ref, const char **p, STRLEN *len)
{
    int level;
    ::testing::internal::CaptureStderr();
    // A croak leaves a level other than 0, and then neither *p nor *len may be relied on.
    TARN_CATCH(level, *p = Tarn_sv_2pv_flags(ref, len, 0));
    ::testing::internal::GetCapturedStderr();
    return level == 0;
}

TEST_F(GetsTest, ARecordSizeAtThe32BitLimitDoesNotWrapTheBuffer)
{
    set_rs(rs_size(4294967295LL));
    write_file(path("f"), "small file");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    SV *sv = sv_2mortal(Tarn_newSVpvn("ab", 2));
    // The offset 2 plus 4294967295 is 1 when cut to 32 bits, which would leave far too little room
    // for the record.
    ASSERT_NE(Tarn_sv_gets(sv, f, 2), nullptr);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "absmall file");
    EXPECT_GT(SvLEN(sv), (STRLEN)4294967295LL) << "room for the whole record, counted without wrapping";
    Tarn_TarnIO_close(f);
}

TEST_F(GetsTest, ZeroOrNegativeRecordSizeIsAStringSeparator)
{
    for (IV n : {0, -5}) {
        SV *ref = rs_size(n);
        const char *p;
        STRLEN len;
        ASSERT_TRUE(ref_text(ref, &p, &len)) << "a reference has a string form";
        // Copied out before the reference is handed to set_rs, which owns it from then on; the
        // file has to contain the text of this very reference to be split by it.
        const std::string text(p, len);
        set_rs(ref);
        write_file(path("f"), "ab" + text + "cd");
        TarnIO f = TarnIO_open(path("f").c_str(), "r");
        ASSERT_NE(f, nullptr);
        SV *sv = sv_2mortal(Tarn_newSV(0));
        EXPECT_EQ(records(f, sv), (std::vector<std::string>{"ab" + text, "cd"})) << text;
        Tarn_TarnIO_close(f);
    }
}

TEST_F(GetsTest, AppendKeepsTheStartOfTheValue)
{
    set_rs(rs_string("\n"));
    write_file(path("f"), "one\ntwo\n");
    for (const char *layers : {(const char *)nullptr, "raw"}) {
        TarnIO f = open_layers(layers, "r", path("f"));
        ASSERT_NE(f, nullptr);
        SV *sv = sv_2mortal(Tarn_newSVpvn("head:", 5));
        EXPECT_NE(Tarn_sv_gets(sv, f, 5), nullptr);
        EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "head:one\n");
        // The offset is now 9, the length of "head:one\n", so the second line goes after the
        // first.
        EXPECT_NE(Tarn_sv_gets(sv, f, (I32)SvCUR(sv)), nullptr);
        EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "head:one\ntwo\n");
        const STRLEN len = SvCUR(sv);
        // At the end of the file an append returns null and must leave the 13 bytes already there
        // alone.
        EXPECT_EQ(Tarn_sv_gets(sv, f, (I32)len), nullptr) << "nothing more was read";
        EXPECT_EQ(SvCUR(sv), len);
        Tarn_TarnIO_close(f);
    }
}

TEST_F(GetsTest, SourceTextIsReadByLinesWhateverTheSeparator)
{
    // An undefined separator would give the whole file as one record, so getting two shows that it
    // is not consulted while compiling.
    set_rs(Tarn_newSV(0));
    write_file(path("f"), "a\nb\n");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    TL_curcop = &TL_compiling;
    SV *sv = sv_2mortal(Tarn_newSV(0));
    EXPECT_EQ(records(f, sv), (std::vector<std::string>{"a\n", "b\n"}));
    TL_curcop = &cop;
    Tarn_TarnIO_close(f);
}

TEST_F(GetsTest, ValueBecomesAPlainString)
{
    set_rs(rs_string("\n"));
    write_file(path("f"), "42\n");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // Starts as an integer, so a flag left set after the read would let the old 7 show through.
    SV *sv = sv_2mortal(Tarn_newSViv(7));
    ASSERT_NE(Tarn_sv_gets(sv, f, 0), nullptr);
    EXPECT_FALSE(SvIOK(sv));
    EXPECT_FALSE(SvIOKp(sv));
    EXPECT_TRUE(SvPOK(sv));
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "42\n");
    // SvCUR does not count the closing zero byte, which must still be there.
    EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0');
    Tarn_TarnIO_close(f);
}

TEST_F(GetsTest, ReadingAfterPushBackSeesThePushedBytesFirst)
{
    set_rs(rs_string("\n"));
    write_file(path("f"), "abc\ndef\n");
    for (const char *layers : {(const char *)nullptr, "raw", "crlf"}) {
        TarnIO f = open_layers(layers, "r", path("f"));
        ASSERT_NE(f, nullptr);
        const std::string big(5000, 'p');
        // 5002 bytes are more than one 4096-byte buffer holds. The pushed x has no newline after
        // it, so it must join the file's first line as "xabc\n".
        Tarn_TarnIO_unread(f, (big + "\nx").data(), big.size() + 2);
        SV *sv = sv_2mortal(Tarn_newSV(0));
        EXPECT_EQ(records(f, sv), (std::vector<std::string>{big + "\n", "xabc\n", "def\n"}))
            << (layers ? layers : "default");
        Tarn_TarnIO_close(f);
    }
}

TEST_F(GetsTest, BytesAppendedToCharactersAreUpgraded)
{
    set_rs(rs_string("\n"));
    write_file(path("f"), "\xe9x\n");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // One character in two bytes; the offset 2 passed below covers both of them.
    SV *sv = sv_2mortal(Tarn_newSVpvn("\xc3\xa9", 2));
    SvUTF8_on(sv);
    ASSERT_NE(Tarn_sv_gets(sv, f, 2), nullptr);
    EXPECT_TRUE(SvUTF8(sv));
    // The byte e9 read from the file becomes c3 a9, since the value can hold only one encoding.
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "\xc3\xa9\xc3\xa9x\n");
    Tarn_TarnIO_close(f);
}

TEST_F(GetsTest, AWideSeparatorOnAByteHandleCroaks)
{
    // The three bytes are one character, U+20AC, once the flag is set. It has no one-byte form, so
    // it could not match on a byte handle.
    SV *rs = rs_string("\xe2\x82\xac");
    SvUTF8_on(rs);
    set_rs(rs);
    write_file(path("f"), "abc");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    static SV *sv;
    sv = sv_2mortal(Tarn_newSV(0));
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_sv_gets(sv, f, 0));
    EXPECT_NE(out.find("Wide character in $/"), std::string::npos) << out;
    Tarn_TarnIO_close(f);
}

TEST_F(GetsTest, ASeparatorOfHighBytesMatchesItsCharactersOnAUtf8Handle)
{
    set_rs(rs_string("\xe9"));
    // The literals are split because b and c are hexadecimal digits and would otherwise be taken
    // into the \xa9 escape.
    write_file(path("f"), "a\xc3\xa9" "b\xc3\xa9" "c");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    TarnIO_binmode(f, '<', 0, ":utf8");
    SV *sv = sv_2mortal(Tarn_newSV(0));
    EXPECT_EQ(records(f, sv), (std::vector<std::string>{"a\xc3\xa9", "b\xc3\xa9", "c"}));
    Tarn_TarnIO_close(f);
}

TEST_F(GetsTest, CharactersAppendedToBytesUpgradeTheValue)
{
    set_rs(rs_string("\n"));
    write_file(path("f"), "\xc3\xa9z\n");
    TarnIO f = TarnIO_open(path("f").c_str(), "r");
    ASSERT_NE(f, nullptr);
    TarnIO_binmode(f, '<', 0, ":utf8");
    // Two one-byte characters. Upgrading makes them three bytes, so the offset 2 has to move to 3
    // or the "!" would be overwritten.
    SV *sv = sv_2mortal(Tarn_newSVpvn("\xe9!", 2));
    ASSERT_NE(Tarn_sv_gets(sv, f, 2), nullptr) << "the value's two characters are kept";
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "\xc3\xa9!\xc3\xa9z\n");
    Tarn_TarnIO_close(f);
}
