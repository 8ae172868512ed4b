// test_toke_filter.cpp: source filters chained between the input and the line buffer, byte-order marks and
// UTF-16 scripts.
#include <vector>

#include "toke_fixture.h"

/* The oldest filter of these tests makes up the source: it hands out the lines of a list and reads nothing
   below it. */
static const char *const *base_lines;
static size_t base_next;

static I32 S_base_filter(int idx, SV *buf, int maxlen)
{
    TARN_UNUSED(idx);
    TARN_UNUSED(maxlen);
    if (!base_lines[base_next])
        return 0;
    Tarn_sv_catpvn(buf, base_lines[base_next], strlen(base_lines[base_next]));
    base_next++;
    return 1;
}

/* A newer filter: reads through the one below and upper-cases the text. */
static I32 S_upcase_filter(int idx, SV *buf, int maxlen)
{
    STRLEN old = SvCUR(buf);
    I32 n = Tarn_filter_read(idx + 1, buf, maxlen);
    for (STRLEN i = old; i < SvCUR(buf); i++)
        SvPVX(buf)[i] = toUPPER(SvPVX(buf)[i]);
    return n;
}

/* A filter that removes itself at its first call, after passing the call on. */
static I32 S_once_filter(int idx, SV *buf, int maxlen)
{
    I32 n = Tarn_filter_read(idx + 1, buf, maxlen);
    Tarn_sv_catpvn(buf, "!", 1);
    Tarn_filter_del(S_once_filter);
    return n;
}

class FilterTest : public TokeTest {
protected:
    void SetUp() override
    {
        TokeTest::SetUp();
        /* A filter's entry is an I/O value, blessed into a package of main's as it is made. */
        tarn_test_main_stash();
        Load("");
        base_next = 0;
    }
    void TearDown() override
    {
        if (ps->filters)
            SvREFCNT_dec(ps->filters);
        TokeTest::TearDown();
    }
    /* Lines through the whole chain, as the lexer reads them; "<eof>" ends the list. */
    static void Lines(SV *linestr, std::vector<std::string> *out, int max)
    {
        for (int i = 0; i < max; i++) {
            SvCUR_set(linestr, 0);
            char *got = Tarn_toke_filter_gets(linestr, 0);
            out->push_back(got ? std::string(SvPVX(linestr), SvCUR(linestr)) : std::string("<eof>"));
            if (!got)
                break;
        }
    }
    filter_fn FnAt(I32 idx)
    {
        SV *d = AvARRAY(ps->filters)[idx];
        return d == &TL_sv_undef ? nullptr : (filter_fn)IoANY(d);
    }
};

static const char *const two_lines[] = {"print 1;\n", "exit;\n", nullptr};

TEST_F(FilterTest, ChainedFiltersReadThroughEachOther)
{
    struct {
        const char *what;
        std::vector<filter_fn> added; /* oldest first */
        std::vector<std::string> lines;
        std::vector<filter_fn> after; /* the list afterwards, newest first; null: a placeholder */
    } cases[] = {
        {"two filters", {S_base_filter, S_upcase_filter}, {"PRINT 1;\n", "EXIT;\n", "<eof>"},
         {S_upcase_filter, S_base_filter}},
        /* a filter that removes itself while it runs leaves a placeholder, so the others keep their places */
        {"a newer filter removes itself", {S_base_filter, S_once_filter, S_upcase_filter},
         {"PRINT 1;\n!", "EXIT;\n", "<eof>"}, {S_upcase_filter, nullptr, S_base_filter}},
    };
    for (auto &c : cases) {
        base_lines = two_lines;
        base_next = 0;
        std::vector<std::string> got;
        ScanRun r = Scan([&]() {
            for (filter_fn f : c.added)
                Tarn_filter_add(f, nullptr);
            Lines(ps->linestr, &got, 5);
        });
        TOKE_OK(r, c.what);
        EXPECT_EQ(got, c.lines) << c.what;
        ASSERT_EQ(Tarn_av_len(ps->filters) + 1, (I32)c.after.size()) << c.what;
        for (size_t i = 0; i < c.after.size(); i++)
            EXPECT_EQ(FnAt((I32)i), c.after[i]) << c.what << " entry " << i;
        SvREFCNT_dec(ps->filters);
        ps->filters = nullptr;
    }
}

TEST_F(FilterTest, AddingNeedsAFunctionAndAParser)
{
    std::string err;
    bool croaked;
    SV *r1 = (SV *)1, *r2 = (SV *)1;
    TOKE_RUN(err, croaked, {
        r1 = Tarn_filter_add(nullptr, nullptr);
        TL_parser = nullptr;
        r2 = Tarn_filter_add(S_base_filter, nullptr);
        TL_parser = ps;
    });
    TL_parser = ps;
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(r1, nullptr);
    EXPECT_EQ(r2, nullptr);
    EXPECT_EQ(Tarn_filter_read(0, ps->linestr, 0), -1); /* no list yet */
}

TEST_F(FilterTest, TheOldestFilterIsRemovedByPopping)
{
    base_lines = two_lines;
    std::string err;
    bool croaked;
    I32 len = 0;
    TOKE_RUN(err, croaked, {
        Tarn_filter_add(S_base_filter, nullptr);
        Tarn_filter_add(S_upcase_filter, nullptr);
        Tarn_filter_del(S_base_filter);
        len = Tarn_av_len(ps->filters);
    });
    ASSERT_FALSE(croaked) << err;
    EXPECT_EQ(len, 0);
    EXPECT_EQ(FnAt(0), S_upcase_filter);
}

TEST_F(FilterTest, RemovingAFunctionThatIsNotInTheListDies)
{
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, {
        Tarn_filter_add(S_base_filter, nullptr);
        Tarn_filter_del(S_upcase_filter);
    });
    EXPECT_TRUE(croaked);
    EXPECT_NE(err.find("filter_del can only delete in reverse order (currently)"), std::string::npos) << err;
}

/* ---- Byte-order marks ---- */

TEST_F(FilterTest, ThirtyTwoBitScriptsAreRefused)
{
    struct {
        std::string src;
        const char *msg;
    } cases[] = {
        {std::string("\xff\xfe\0\0x\0\0\0", 8), "Unsupported script encoding UTF-32LE"},
        {std::string("\0\0\xfe\xffx", 5), "Unsupported script encoding UTF-32BE"},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, Tarn_toke_swallow_bom((U8 *)start));
        EXPECT_TRUE(croaked);
        EXPECT_NE(err.find(c.msg), std::string::npos) << err;
    }
}

TEST_F(FilterTest, MarksThatInstallNothing)
{
    struct {
        std::string src;
        size_t skip;
    } cases[] = {
        {"\xef\xbb\xbf# x\n", 3},
        {"\xfe\xff", 2},
        {"\xff" "a", 0},
        {"print 1;\n", 0},
    };
    for (auto &c : cases) {
        char *start = Load(c.src);
        char *s = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked, s = Tarn_toke_swallow_bom((U8 *)start));
        ASSERT_FALSE(croaked) << err;
        EXPECT_EQ((size_t)(s - start), c.skip);
        EXPECT_EQ(ps->filters, nullptr);
        EXPECT_FALSE(SvUTF8(ps->linestr));
    }
}

/* ---- UTF-16 scripts ---- */

/* Hands out UTF-16 bytes a few at a time, whatever the block size asked for. */
static std::string utf16_src;
static size_t utf16_pos;
static size_t utf16_step;

static I32 S_utf16_source(int idx, SV *buf, int maxlen)
{
    TARN_UNUSED(idx);
    if (utf16_pos >= utf16_src.size())
        return 0;
    size_t n = utf16_step < (size_t)maxlen ? utf16_step : (size_t)maxlen;
    if (n > utf16_src.size() - utf16_pos)
        n = utf16_src.size() - utf16_pos;
    Tarn_sv_catpvn(buf, utf16_src.data() + utf16_pos, n);
    utf16_pos += n;
    return (I32)SvCUR(buf);
}

static std::string Utf16(const std::u16string &text, bool little)
{
    std::string out;
    for (char16_t u : text) {
        char hi = (char)(u >> 8), lo = (char)(u & 0xff);
        if (little) {
            out += lo;
            out += hi;
        } else {
            out += hi;
            out += lo;
        }
    }
    return out;
}

TEST_F(FilterTest, Utf16ScriptsBecomeUtf8Lines)
{
    const std::u16string text = u"a=1;\n\U0001F600\u00e9\n";
    for (bool little : {true, false}) {
        for (size_t step : {1, 3, 160}) {
            std::string bytes = Utf16(text, little);
            /* the first line of the file, as the lexer read it: the mark and the first bytes */
            std::string first = std::string(little ? "\xff\xfe" : "\xfe\xff") + bytes.substr(0, 4);
            utf16_src = bytes.substr(4);
            utf16_pos = 0;
            utf16_step = step;
            char *start = Load(first);
            std::vector<std::string> got;
            char *s = nullptr;
            std::string err;
            bool croaked;
            TOKE_RUN(err, croaked, {
                Tarn_filter_add(S_utf16_source, nullptr);
                s = Tarn_toke_swallow_bom((U8 *)start);
                got.push_back(std::string(s, (size_t)(ps->buf_end - s)));
                Lines(ps->linestr, &got, 4);
            });
            ASSERT_FALSE(croaked) << err;
            EXPECT_TRUE(SvUTF8(ps->linestr));
            EXPECT_EQ(got, (std::vector<std::string>{"a=1;\n", "\xf0\x9f\x98\x80\xc3\xa9\n", "<eof>"}))
                << "little " << little << " step " << step;
            SvREFCNT_dec(ps->filters);
            ps->filters = nullptr;
        }
    }
}

TEST_F(FilterTest, TheUtf16FilterWorksLineByLineOnly)
{
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked, {
        SV *data = Tarn_filter_add(Tarn_toke_utf16_textfilter, nullptr);
        Tarn_sv_setpvn(data, "", 0);
        Tarn_toke_utf16_textfilter(0, ps->linestr, 10);
    });
    EXPECT_TRUE(croaked);
    EXPECT_NE(err.find("panic: utf16_textfilter called in block mode (for 10 characters)"), std::string::npos) << err;
}
