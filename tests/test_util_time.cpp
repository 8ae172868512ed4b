// test_util_time.cpp: normalising broken-down times, strftime into a new string, the working directory at
// any length, byte copies, the bounded string copy and append, and the bad-handle warning.
#include "testutil.h"
#include "pp.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

// Fills the fields in the order second up to day of the year, then returns the struct by value.
// Months count from 0 and years from 1900, so mon 1 with year 100 means February 2000.
static struct tm S_tm(int sec, int min, int hour, int mday, int mon, int year, int wday, int yday)
{
    struct tm t;
    // Clears the fields that have no parameter, such as tm_isdst, so a row holds no indeterminate
    // value.
    memset(&t, 0, sizeof t);
    t.tm_sec = sec;
    t.tm_min = min;
    t.tm_hour = hour;
    t.tm_mday = mday;
    t.tm_mon = mon;
    t.tm_year = year;
    t.tm_wday = wday;
    t.tm_yday = yday;
    return t;
}

TEST(MiniMktime, NormalisesDatesAndCarries)
{
    // In the input, -1 for the weekday or day of the year leaves it to be worked out. The day of
    // the year counts from 0: 40 is the 41st day, and 41 less January's 31 gives 10 February. In
    // the last row weekday 3 survives although 1 January 2000 was a Saturday (6).
    const struct {
        struct tm in;
        int sec, min, hour, mday, mon, year, wday, yday;
        const char *what;
    } cases[] = {
        {S_tm(0, 0, 0, 29, 1, 100, -1, -1), 0, 0, 0, 29, 1, 100, 2, 59, "29 February 2000 stays"},
        {S_tm(0, 0, 0, 0, 2, 100, -1, -1), 0, 0, 0, 29, 1, 100, 2, 59, "day 0 of March 2000 is 29 February"},
        {S_tm(0, 0, 0, 0, 2, 101, -1, -1), 0, 0, 0, 28, 1, 101, 3, 58, "day 0 of March 2001 is 28 February"},
        {S_tm(0, 0, 0, 5, 12, 100, -1, -1), 0, 0, 0, 5, 0, 101, 5, 4, "month 12 is January of the next year"},
        {S_tm(0, 0, 0, 0, 0, 100, -1, 40), 0, 0, 0, 10, 1, 100, 4, 40, "the day of the year decides"},
        {S_tm(61, 0, 0, 1, 0, 100, -1, -1), 1, 1, 0, 1, 0, 100, 6, 0, "second 61 carries"},
        {S_tm(60, 0, 0, 1, 0, 100, -1, -1), 60, 0, 0, 1, 0, 100, 6, 0, "a leap second stays"},
        {S_tm(0, 0, -1, 1, 0, 100, -1, -1), 0, 0, 23, 31, 11, 99, 5, 364, "hour -1 is the day before"},
        {S_tm(0, 0, 0, 1, 0, 100, 3, -1), 0, 0, 0, 1, 0, 100, 3, 0, "a weekday in range is kept"},
    };
    for (const auto &c : cases) {
        // The table is const and the call normalises in place, so it works on a copy.
        struct tm t = c.in;
        Tarn_mini_mktime(&t);
        EXPECT_EQ(t.tm_sec, c.sec) << c.what;
        EXPECT_EQ(t.tm_min, c.min) << c.what;
        EXPECT_EQ(t.tm_hour, c.hour) << c.what;
        EXPECT_EQ(t.tm_mday, c.mday) << c.what;
        EXPECT_EQ(t.tm_mon, c.mon) << c.what;
        EXPECT_EQ(t.tm_year, c.year) << c.what;
        EXPECT_EQ(t.tm_wday, c.wday) << c.what;
        EXPECT_EQ(t.tm_yday, c.yday) << c.what;
    }
}

TEST(MyStrftime, FormatsIntoANewStringOfAnyLength)
{
    // Day 0 of month 2 in year 100 becomes 29 February 2000. The weekday goes in as -1, so "Tue"
    // shows that it was worked out from the normalised date.
    char *s = Tarn_my_strftime("%Y-%m-%d %H:%M:%S %a", 5, 4, 3, 0, 2, 100, -1, -1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "2000-02-29 03:04:05 Tue") << "the date is normalised first";
    Tarn_safesysfree(s);

    // strftime returns 0 both for an empty result and for a buffer that is too small, so an empty
    // format must not be taken for a reason to keep growing the buffer.
    s = Tarn_my_strftime("", 0, 0, 0, 1, 0, 100, -1, -1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "") << "an empty format gives an empty string";
    Tarn_safesysfree(s);

    std::string fmt, want;
    for (int i = 0; i < 50; i++) {
        fmt += "%Y";
        want += "2000";
    }
    s = Tarn_my_strftime(fmt.c_str(), 0, 0, 0, 1, 0, 100, -1, -1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), want) << "a 200-byte result is retried with larger buffers";
    Tarn_safesysfree(s);
}

TEST(GetcwdSv, GivesTheWholeWorkingDirectoryBeyond1023Bytes)
{
    // A writable array, because mkdtemp replaces the X characters in place; the expected path is
    // then built from the finished name.
    char tmpl[] = "/tmp/tarn_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char *const start = getcwd(nullptr, 0);
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    std::string want = tmpl;
    const std::string part(100, 'd');
    // Each level adds 101 bytes, a slash and 100 letters, so 15 levels add 1515 to the 20-byte
    // base. Making and entering one level at a time keeps the path arguments short.
    for (int i = 0; i < 15; i++) {
        ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
        ASSERT_EQ(chdir(part.c_str()), 0);
        want += "/" + part;
    }
    SV *const sv = Tarn_newSV(0);
    // The result is kept and checked after the return to the start directory, so the process has
    // left the deep tree before the values are compared and the tree is removed.
    const bool ok = Tarn_getcwd_sv(sv);
    ASSERT_EQ(chdir(start), 0);
    free(start);
    EXPECT_TRUE(ok);
    EXPECT_GT(want.size(), 1500u);
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), want);
    SvREFCNT_dec(sv);
    ASSERT_EQ(system((std::string("rm -rf ") + tmpl).c_str()), 0);
}

TEST(ByteCopies, RepeatAndReverse)
{
    char buf[32];
    // The zero fill ends the string whatever the copy does, and a byte written past the count
    // would show up in the comparison.
    memset(buf, 0, sizeof buf);
    Tarn_repeatcpy(buf, "abc", 3, 5);
    EXPECT_STREQ(buf, "abcabcabcabcabc");
    memset(buf, 0, sizeof buf);
    Tarn_repeatcpy(buf, "x", 1, 7);
    EXPECT_STREQ(buf, "xxxxxxx");
    memset(buf, 0, sizeof buf);
    Tarn_repeatcpy(buf, "ab", 2, 0);
    EXPECT_STREQ(buf, "");
    char odd[] = "12345";
    // The length leaves out the closing NUL. With 5 bytes the middle one stays where it is; with 4
    // there is no middle.
    Tarn_my_swabn(odd, 5);
    EXPECT_STREQ(odd, "54321");
    char even[] = "1234";
    Tarn_my_swabn(even, 4);
    EXPECT_STREQ(even, "4321");
}

TEST(ReportEvilFh, NamesTheOperationAndTheHandle)
{
    tarn_test_main_stash();
    if (!TL_curcop)
        TL_curcop = &TL_compiling;
    const U8 dowarn = TL_dowarn;
    TL_dowarn = 1;
    GV *const gv = Tarn_gv_fetchpvn_flags("EVILFH", 6, GVarg_ADD, SVt_PVIO);
    // The glob can come back without an IO part, and the type set below needs one.
    if (!GvIOp(gv))
        Tarn_gv_add_by_type(gv, SVt_PVIO);
    IO *const io = GvIOp(gv);
    IoTYPE(io) = ' ';
    ::testing::internal::CaptureStderr();
    Tarn_report_evil_fh(gv, io, OP_PRINT);
    // Operation -1 selects the other message, which gives the handle but no operation.
    Tarn_report_evil_fh(gv, io, -1);
    // With neither glob nor IO the text says "unopened" and has no name, whereas the IO of type '
    // ' above is reported as "closed".
    Tarn_report_evil_fh(nullptr, nullptr, OP_FTIS);
    const std::string err = ::testing::internal::GetCapturedStderr();
    TL_dowarn = dowarn;
    EXPECT_NE(err.find("print() on closed filehandle EVILFH"), std::string::npos) << err;
    EXPECT_NE(err.find("Filehandle EVILFH opened only for input"), std::string::npos) << err;
    EXPECT_NE(err.find("-e on unopened filehandle"), std::string::npos) << err;
}

// The bounded copy and append: cut to the buffer, always NUL-ended when there is room, the length they tried
// to make; a buffer of size 0 is never written, and an append to a buffer with no NUL in it writes nothing.
TEST(BoundedCopy, CutsToTheBufferAndReportsTheWholeLength)
{
    // The rows share this buffer and depend on their order: an append starts from what the row
    // before left. "foobar" plus "baz" wants 9 bytes but keeps 7 and the NUL. The first row is a
    // copy, so the unset buffer is not read.
    char buf[8];
    const struct { bool cat; const char *src; size_t size; size_t ret; const char *after; } cases[] = {
        {false, "foo", 8, 3, "foo"},           {true, "bar", 8, 6, "foobar"},
        {true, "baz", 8, 9, "foobarb"},        {false, "1234567890", 8, 10, "1234567"},
        {false, "1234", 8, 4, "1234"},         {true, "567890123456", 8, 16, "1234567"},
        {false, "", 8, 0, ""},                 {false, "xy", 1, 2, ""},
        {true, "ab", 3, 2, "ab"},              {true, "cd", 3, 4, "ab"},
    };
    for (const auto &c : cases) {
        const size_t ret = c.cat ? Tarn_my_strlcat(buf, c.src, c.size) : Tarn_my_strlcpy(buf, c.src, c.size);
        EXPECT_EQ(ret, c.ret) << (c.cat ? "cat " : "cpy ") << c.src;
        EXPECT_STREQ(buf, c.after) << (c.cat ? "cat " : "cpy ") << c.src;
    }
    // With no NUL in its 8 bytes, the buffer counts as a full string: the append reports 8 + 3 =
    // 11. The check uses memcmp because there is no end for a string comparison to find.
    memset(buf, 'z', sizeof buf);
    EXPECT_EQ(Tarn_my_strlcpy(buf, "abc", 0), 3u);
    EXPECT_EQ(buf[0], 'z');
    EXPECT_EQ(Tarn_my_strlcat(buf, "abc", sizeof buf), sizeof buf + 3);
    EXPECT_EQ(memcmp(buf, "zzzzzzzz", 8), 0);
}
