// test_sv_dump.cpp: the value and magic dumper: the block of each kind of value, the nesting limit, hash
// histograms and iteration, and the magic records.
#include "testutil.h"

#include <regex>
#include <string>

namespace {

/* Every address but a null one reads 0x@: the dump is compared as text. */
std::string masked(const std::string &s)
{
    // The digit class after the zeros needs at least one nonzero digit, so 0x0 survives as text
    // and the tests can tell a null pointer from a real one: 0x00ab becomes 0x@, 0x0 stays.
    // Nonzero hex numbers that are not addresses, such as hash values and magic flags, are masked
    // too.
    static const std::regex addr("0x0*[1-9a-f][0-9a-f]*");
    return std::regex_replace(s, addr, "0x@");
}

// Captures what the dumper writes to stderr and hands it back masked, so that expected blocks can
// be written as plain literals. The indent width is a global the dumper reads, so it is saved
// before each test and put back afterwards, even when an assertion ends the test early.
class ValueDump : public TarnTemporaries {
  protected:
    I32 saved_indent = 0;
    void SetUp() override { saved_indent = TL_dumpindent; }
    void TearDown() override
    {
        // Restored before the base class cleans up, so the width of 2 set by one test does not
        // reach the next.
        TL_dumpindent = saved_indent;
        TarnTemporaries::TearDown();
    }
    // With the defaults the block starts at the left margin, nested values are not followed and
    // strings are shown whole. The limit on nesting counts from 0, which is passed as the current
    // depth.
    static std::string dump(SV *sv, I32 maxnest = 0, STRLEN limit = 0, I32 level = 0)
    {
        ::testing::internal::CaptureStderr();
        Tarn_do_sv_dump(level, Tarn_TarnIO_stderr(), sv, 0, maxnest, false, limit);
        return masked(::testing::internal::GetCapturedStderr());
    }
    // Dumps a record on its own, without a value that carries it, so tests can build a MAGIC on
    // the stack and set just the fields they want to see.
    static std::string magic(const MAGIC *mg)
    {
        ::testing::internal::CaptureStderr();
        Tarn_magic_dump(mg);
        return masked(::testing::internal::GetCapturedStderr());
    }
};

TEST_F(ValueDump, NullValue)
{
    EXPECT_EQ(dump(nullptr), "SV = 0\n");
    // Two levels at the default width of 4 give the 8 leading spaces.
    EXPECT_EQ(dump(nullptr, 0, 0, 2), "        SV = 0\n");
}

TEST_F(ValueDump, IntegersFloatsAndUnsigned)
{
    SV *const iv = Tarn_newSViv(42);
    EXPECT_EQ(dump(iv), "SV = IV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (IOK,pIOK)\n  IV = 42\n");
    // All bits set is 2^64 - 1, too large for a signed integer. The value therefore carries IsUV
    // and its line is headed UV instead of IV. The literal below assumes a 64-bit UV.
    SV *const uv = Tarn_newSVuv(~(UV)0);
    EXPECT_EQ(dump(uv),
              "SV = IV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (IOK,pIOK,IsUV)\n  UV = 18446744073709551615\n");
    SV *const nv = Tarn_newSVnv(0.1);
    EXPECT_EQ(dump(nv), "SV = NV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (NOK,pNOK)\n  NV = 0.1\n");
    SvREFCNT_dec(iv);
    SvREFCNT_dec(uv);
    SvREFCNT_dec(nv);
}

TEST_F(ValueDump, UndefinedAndTemporary)
{
    SV *const undef = Tarn_newSV(0);
    // An undefined value has a head but no body, so the body address is a true 0x0 and escapes the
    // masking while the head address does not.
    EXPECT_EQ(dump(undef), "SV = NULL(0x0) at 0x@\n  REFCNT = 1\n  FLAGS = ()\n");
    SvREFCNT_dec(undef);
    // The mortal value belongs to the temporaries stack, so this test must not release it as it
    // does undef.
    SV *const temp = Tarn_sv_2mortal(Tarn_newSViv(-3));
    EXPECT_EQ(dump(temp), "SV = IV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (TEMP,IOK,pIOK)\n  IV = -3\n");
}

TEST_F(ValueDump, StringWithLengthsAndUtf8)
{
    SV *const pv = Tarn_newSVpvn("ab\n", 3);
    // The allocated size is the allocator's choice, so it is read from the value and not written
    // into the expected text.
    const std::string len = std::to_string(SvLEN(pv));
    EXPECT_EQ(dump(pv), "SV = PV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (POK,pPOK)\n  PV = 0x@ \"ab\\n\"\\0\n"
                        "  CUR = 3\n  LEN = " + len + "\n");
    SvREFCNT_dec(pv);
    SV *const wide = Tarn_newSVpvn("a\xe2\x98\xba", 4);
    SvUTF8_on(wide);
    const std::string wlen = std::to_string(SvLEN(wide));
    // The string is shown twice: first its bytes, with e2 98 ba as octal 342 230 272, then its
    // characters, with the same three bytes as \x{263a}. CUR counts bytes, 1 + 3 = 4, although
    // there are two characters.
    EXPECT_EQ(dump(wide), "SV = PV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (POK,pPOK,UTF8)\n"
                          "  PV = 0x@ \"a\\342\\230\\272\"\\0 [UTF8 \"a\\x{263a}\"]\n  CUR = 4\n  LEN = " + wlen + "\n");
    SvREFCNT_dec(wide);
}

TEST_F(ValueDump, StringLimitCutsTheDisplay)
{
    SV *const pv = Tarn_newSVpvn("abcdefgh", 8);
    // Three of the eight bytes are shown. The dots stand outside the closing quote, so they cannot
    // be taken for string content, and the mark for the trailing NUL still follows.
    EXPECT_NE(dump(pv, 0, 3).find("  PV = 0x@ \"abc\"...\\0\n"), std::string::npos) << dump(pv, 0, 3);
    SvREFCNT_dec(pv);
}

TEST_F(ValueDump, ChoppedStringShowsItsOffsetAndCutBytes)
{
    SV *const pv = Tarn_newSVpvn("abcdef", 6);
    // Chopping advances the start of the string by 2 and leaves the block where it is: CUR drops
    // from 6 to 4, and OOK records that the start no longer matches the block.
    Tarn_sv_chop(pv, SvPVX(pv) + 2);
    const std::string out = dump(pv);
    EXPECT_NE(out.find("FLAGS = (POK,OOK,pPOK)\n"), std::string::npos) << out;
    // This check stops at the opening quote and the next one resumes after the closing quote, so
    // the text displayed for the two cut bytes is not compared.
    EXPECT_NE(out.find("  OFFSET = 2\n  PV = 0x@ ( \""), std::string::npos) << out;
    EXPECT_NE(out.find("\" . ) \"cdef\"\\0\n  CUR = 4\n"), std::string::npos) << out;
    SvREFCNT_dec(pv);
}

TEST_F(ValueDump, ReferenceShowsItsReferentOnlyWithinTheNestingLimit)
{
    SV *const target = Tarn_newSVpvn("ab", 2);
    // The reference takes over the test's count on target, which is why target still shows REFCNT
    // = 1 and why releasing rv at the end is enough for both.
    SV *const rv = Tarn_newRV_noinc(target);
    const std::string len = std::to_string(SvLEN(target));
    const std::string head = "SV = IV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (ROK)\n  RV = 0x@\n";
    // The referent's block is the usual one moved one level, 4 spaces, to the right. With limit 0
    // the RV line remains but nothing is printed below it.
    EXPECT_EQ(dump(rv, 4), head + "    SV = PV(0x@) at 0x@\n      REFCNT = 1\n      FLAGS = (POK,pPOK)\n"
                                  "      PV = 0x@ \"ab\"\\0\n      CUR = 2\n      LEN = " + len + "\n");
    EXPECT_EQ(dump(rv, 0), head);
    /* The default entry point looks four levels into a reference and none into anything else. */
    const std::string deep = dump(rv, 4);
    ::testing::internal::CaptureStderr();
    Tarn_sv_dump(rv);
    EXPECT_EQ(masked(::testing::internal::GetCapturedStderr()), deep);
    SvREFCNT_dec(rv);
}

TEST_F(ValueDump, WeakReferenceAndReferenceInAStringValue)
{
    SV *const target = Tarn_newSViv(1);
    // Unlike the _noinc form, this adds a count on target. Weakening gives that count back, so
    // target lives on with the test's own count after rv is released and can be used again below.
    SV *const rv = Tarn_newRV(target);
    Tarn_sv_rvweaken(rv);
    EXPECT_NE(dump(rv).find("FLAGS = (ROK,WEAKREF)\n"), std::string::npos) << dump(rv);
    SvREFCNT_dec(rv);
    /* A string value that became a reference has no buffer to show: its payload is the referent. */
    SV *const pvref = Tarn_newSVpvn("xyz", 3);
    Tarn_sv_setsv_flags(pvref, Tarn_sv_2mortal(Tarn_newRV(target)), 0);
    const std::string out = dump(pvref);
    // The string buffer's slot now holds the referent, so printing it as a string would read a
    // value head as text; PV = 0 is expected instead.
    EXPECT_NE(out.find("  RV = 0x@\n  PV = 0\n"), std::string::npos) << out;
    SvREFCNT_dec(pvref);
    SvREFCNT_dec(target);
}

TEST_F(ValueDump, IndentFollowsTheIndentWidth)
{
    SV *const iv = Tarn_newSViv(7);
    TL_dumpindent = 2;
    // The value starts at level times width, 1 * 2 = 2 spaces, and its fields are a fixed 2
    // further in, at 4. The fixed step does not depend on TL_dumpindent.
    EXPECT_EQ(dump(iv, 0, 0, 1), "  SV = IV(0x@) at 0x@\n    REFCNT = 1\n    FLAGS = (IOK,pIOK)\n    IV = 7\n");
    SvREFCNT_dec(iv);
}

TEST_F(ValueDump, ArrayWithElementsUpToTheLimitAndShiftedStart)
{
    AV *const av = Tarn_newAV();
    for (int i = 0; i < 3; i++)
        Tarn_av_push(av, Tarn_newSViv(10 + i));
    (void)Tarn_sv_2mortal(Tarn_av_shift(av));
    const std::string out = dump((SV *)av, 1);
    // Of 10, 11 and 12 the shift removed the first, and the array start moved up one slot, hence
    // offset=1 and an ALLOC line for the start of the block. FILL is the last index, so two
    // remaining elements give 1.
    EXPECT_NE(out.find("SV = PVAV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = ()\n  ARRAY = 0x@ (offset=1)\n  ALLOC = 0x@\n"
                       "  FILL = 1\n"),
              std::string::npos)
        << out;
    // Index 0 is now the element 11. The limit of 1 bounds the number of elements shown as well as
    // the depth, so the element 12 at index 1 is left out.
    EXPECT_NE(out.find("  ARYLEN = 0x0\n  FLAGS = (REAL)\n    Elt No. 0\n    SV = IV(0x@) at 0x@\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    IV = 11\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Elt No. 1"), std::string::npos) << "the index stays below the nesting limit";
    EXPECT_EQ(dump((SV *)av, 0).find("Elt No."), std::string::npos);
    SvREFCNT_dec(av);
}

TEST_F(ValueDump, EmptyHashHasNoHistogram)
{
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    // No bucket array exists yet, so ARRAY is 0x0 and neither histogram nor quality follows, yet
    // MAX already gives the highest bucket index, 7 for eight buckets.
    EXPECT_EQ(dump((SV *)hv, 4), "SV = PVHV(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (SHAREKEYS)\n  ARRAY = 0x0\n"
                                 "  KEYS = 0\n  FILL = 0\n  MAX = 7\n  RITER = -1\n  EITER = 0x0\n");
    SvREFCNT_dec(hv);
}

TEST_F(ValueDump, HashShowsHistogramQualityAndEntries)
{
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    hv_store(hv, "k", 1, Tarn_newSViv(5), 0);
    const std::string out = dump((SV *)hv, 1);
    // Each pair reads chain length, colon, number of buckets: seven empty buckets and one holding
    // one key, together MAX + 1 = 8. A single key cannot collide, so the quality is exactly 100.
    EXPECT_NE(out.find("  ARRAY = 0x@  (0:7, 1:1)\n  hash quality = 100.0%\n  KEYS = 1\n  FILL = 1\n  MAX = 7\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    Elt \"k\" HASH = 0x@\n    SV = IV(0x@) at 0x@\n"), std::string::npos) << out;
    EXPECT_NE(out.find("      IV = 5\n"), std::string::npos) << out;
    EXPECT_EQ(dump((SV *)hv, 0).find("Elt"), std::string::npos);
    SvREFCNT_dec(hv);
}

TEST_F(ValueDump, HashQualityFallsWithCollisions)
{
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    for (int i = 0; i < 6; i++) {
        char key[8];
        const int len = snprintf(key, sizeof key, "k%d", i);
        hv_store(hv, key, len, Tarn_newSViv(i), 0);
    }
    const std::string out = dump((SV *)hv);
    const std::smatch none;
    std::smatch m;
    // The pattern runs on masked text, so the array address is the literal 0x@. Group 1 is the
    // histogram and group 2 the percentage. A failed match must end the test, since both groups
    // are read below.
    ASSERT_TRUE(std::regex_search(out, m, std::regex("  ARRAY = 0x@  \\(([0-9:, ]+)\\)\n  hash quality = ([0-9.]+)%\n")))
        << out;
    /* The histogram's counts cover every bucket and its weighted sum every key. */
    int buckets = 0, keys = 0;
    double sum = 0;
    // A named copy is needed because the regex iterators point into the string for the whole loop;
    // iterating over a temporary would leave them dangling.
    const std::string hist = m[1];
    std::regex pair("([0-9]+):([0-9]+)");
    for (auto it = std::sregex_iterator(hist.begin(), hist.end(), pair); it != std::sregex_iterator(); ++it) {
        const int len = std::stoi((*it)[1]), freq = std::stoi((*it)[2]);
        buckets += freq;
        keys += len * freq;
        // Squaring the length makes long chains costly: two keys in one bucket add 4, in separate
        // buckets 2. Empty buckets add to the bucket count alone.
        sum += (double)freq * len * len;
    }
    EXPECT_EQ(buckets, (int)HvMAX(hv) + 1);
    EXPECT_EQ(keys, 6);
    char want[32];
    // Random placement of n keys in m buckets gives an expected sum of squares of n + n(n-1)/m,
    // here 6 + 30/8 = 9.75. Chains of 2, 2, 1 and 1 would sum to 10 and score 97.5. The 8 is
    // fixed, so the hash must not grow past eight buckets with these six keys.
    snprintf(want, sizeof want, "%.1f", (6 + 6.0 * 5 / 8) / sum * 100);
    EXPECT_EQ(std::string(m[2]), want);
    SvREFCNT_dec(hv);
}

TEST_F(ValueDump, HashBeingIteratedIsNotListedAndKeepsItsPlace)
{
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    hv_store(hv, "a", 1, Tarn_newSViv(1), 0);
    hv_store(hv, "b", 1, Tarn_newSViv(2), 0);
    Tarn_hv_iterinit(hv);
    HE *const current = Tarn_hv_iternext_flags(hv, 0);
    ASSERT_NE(current, nullptr);
    // The place is noted before the dump because a hash has one iterator, which listing the
    // entries would move.
    const I32 riter = HvRITER_get(hv);
    const std::string out = dump((SV *)hv, 4);
    // A limit of 4 would allow entries to be listed, so their absence is due to the iteration
    // under way.
    EXPECT_EQ(out.find("Elt"), std::string::npos) << out;
    EXPECT_EQ(HvEITER_get(hv), current);
    EXPECT_EQ(HvRITER_get(hv), riter);
    SvREFCNT_dec(hv);
}

TEST_F(ValueDump, BlessedValueNamesItsClass)
{
    tarn_test_main_stash();
    HV *const stash = Tarn_gv_stashpvn("DumpClass", 9, GVarg_ADD);
    SV *const rv = Tarn_newRV_noinc(Tarn_newSViv(3));
    Tarn_sv_bless(rv, stash);
    // Blessing marks the referent, not the reference, so the value behind rv is dumped.
    const std::string out = dump(SvRV(rv));
    // The value was created as a plain integer, but a class needs the larger PVMG body. That body
    // also has float and string slots, which appear as NV = 0 and PV = 0 although neither was set.
    EXPECT_NE(out.find("SV = PVMG(0x@) at 0x@\n  REFCNT = 1\n  FLAGS = (OBJECT,IOK,pIOK)\n  IV = 3\n  NV = 0\n"
                       "  PV = 0\n  STASH = 0x@\t\"DumpClass\"\n"),
              std::string::npos)
        << out;
    SvREFCNT_dec(rv);
}

TEST_F(ValueDump, GlobShowsItsBody)
{
    tarn_test_main_stash();
    GV *const gv = Tarn_gv_fetchpvn_flags("main::dumped_glob", 17, GVarg_ADD, SVt_PV);
    const std::string out = dump((SV *)gv);
    EXPECT_NE(out.find("SV = PVGV(0x@) at 0x@\n"), std::string::npos) << out;
    // The name is stored without its package: 17 bytes were looked up, 6 of them main::, leaving
    // NAMELEN 11. The lines under GP are indented further because they belong to the glob's body,
    // including its own REFCNT.
    EXPECT_NE(out.find("  NAME = \"dumped_glob\"\n  NAMELEN = 11\n  GvSTASH = 0x@\t\"main\"\n  GP = 0x@\n"
                       "    SV = 0x@\n    REFCNT = 1\n    IO = 0x0\n    FORM = 0x0  \n    AV = 0x0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    EGV = 0x@\t\"dumped_glob\"\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("  PV ="), std::string::npos) << "a real glob has no string lines";

    ::testing::internal::CaptureStderr();
    // Of these helpers the gvgv form puts the package before the glob's name, while the other two
    // print one name each. A null pointer prints as 0x0 with no name after it.
    Tarn_do_gvgv_dump(1, Tarn_TarnIO_stderr(), "LABEL", gv);
    Tarn_do_gvgv_dump(0, Tarn_TarnIO_stderr(), "NONE", nullptr);
    Tarn_do_gv_dump(0, Tarn_TarnIO_stderr(), "GV", gv);
    Tarn_do_hv_dump(0, Tarn_TarnIO_stderr(), "HV", TL_defstash);
    EXPECT_EQ(masked(::testing::internal::GetCapturedStderr()),
              "    LABEL = 0x@\t\"main\" :: \"dumped_glob\"\nNONE = 0x0\nGV = 0x@\t\"dumped_glob\"\n"
              "HV = 0x@\t\"main\"\n");
}

// The body is empty because the dump needs just the function's address; the sub is not called.
static void S_dump_test_xsub(CV *cv)
{
    TARN_UNUSED(cv);
}

TEST_F(ValueDump, NativeAndConstantSubs)
{
    tarn_test_main_stash();
    CV *const xs = Tarn_newXS("main::dump_test_xsub", S_dump_test_xsub, "dumpfile.c");
    const std::string out = dump((SV *)xs);
    EXPECT_NE(out.find("SV = PVCV(0x@) at 0x@\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  XSUB = 0x@\n  XSUBANY = 0\n  GVGV::GV = 0x@\t\"main\" :: \"dump_test_xsub\"\n"
                       "  FILE = \"dumpfile.c\"\n  DEPTH = 0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  OUTSIDE = 0x0 (null)\n"), std::string::npos) << out;
    /* A constant sub as sub definition makes one: a native sub whose argument is the value. */
    CV *const constant = Tarn_newXS("main::dump_test_const", Tarn_const_sv_xsub, "dumpfile.c");
    CvXSUBANY(constant).xcv_const_sv = Tarn_newSViv(99);
    // The flag marks the XSUBANY slot as holding a value. The ordinary native sub above, without
    // it, shows its slot as the plain number 0.
    CvFLAGS(constant) |= CVf_CONST;
    // A limit of 1 lets the dump step into the constant, whose block then appears one level in.
    const std::string cout_ = dump((SV *)constant, 1);
    EXPECT_NE(cout_.find("CONST"), std::string::npos) << cout_;
    EXPECT_NE(cout_.find("  XSUBANY = 0x@ (CONST SV)\n    SV = IV(0x@) at 0x@\n"), std::string::npos) << cout_;
    EXPECT_NE(cout_.find("      IV = 99\n"), std::string::npos) << cout_;
}

TEST_F(ValueDump, HandleShowsItsFieldsAndType)
{
    tarn_test_main_stash();
    IO *const io = (IO *)Tarn_newSV_type(SVt_PVIO);
    IoTYPE(io) = '<';
    std::string out = dump((SV *)io);
    // The test sets no class on the handle; a new one already belongs to IO::File, and its page
    // length already starts at 60.
    EXPECT_NE(out.find("  STASH = 0x@\t\"IO::File\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  IFP = 0x0\n  OFP = 0x0\n  DIRP = 0x0\n  LINES = 0\n  PAGE = 0\n  PAGE_LEN = 60\n"
                       "  LINES_LEFT = 0\n  TOP_GV = 0x0\n  FMT_GV = 0x0\n  BOTTOM_GV = 0x0\n  TYPE = '<'\n"
                       "  FLAGS = 0x0\n"),
              std::string::npos)
        << out;
    // Byte 1 has no printable form, so the type is expected as an octal escape where '<' was shown
    // as itself.
    IoTYPE(io) = '\001';
    out = dump((SV *)io);
    EXPECT_NE(out.find("  TYPE = '\\1'\n"), std::string::npos) << out;
    SvREFCNT_dec(io);
}

TEST_F(ValueDump, TypeAboveTheLadderIsUnknown)
{
    SV *const sv = Tarn_newSViv(1);
    const U32 flags = SvFLAGS(sv);
    // Only the type bits are replaced, by a number above the known types; the other flags are kept
    // so that nothing else about the value changes.
    SvFLAGS(sv) = (flags & ~(U32)SVTYPEMASK) | 0x20;
    ::testing::internal::CaptureStderr();
    Tarn_do_sv_dump(0, Tarn_TarnIO_stderr(), sv, 0, 4, false, 0);
    // Kept unmasked, because masking would also turn the type number 0x20 into 0x@.
    const std::string out = ::testing::internal::GetCapturedStderr();
    // The true type must be back before the value is released, since freeing depends on it.
    SvFLAGS(sv) = flags;
    EXPECT_EQ(out.substr(0, 22), "SV = UNKNOWN(0x20) (0x");
    // With an unknown type the layout of the body is unknown too, so the dump must stop before any
    // payload line.
    EXPECT_EQ(out.find("IV ="), std::string::npos) << out;
    SvREFCNT_dec(sv);
}

TEST_F(ValueDump, PadNamesShowTheirScopeRangeAndKind)
{
    SV *const name = Tarn_newSV_type(SVt_PVNV);
    Tarn_sv_setpvn(name, "$x", 2);
    SvFLAGS(name) |= SVpad_NAME | SVpad_STATE | SVs_PADTMP;
    // The two bounds share storage with the float, so the body must be of a type that has a float
    // slot, and printing NV would show the range's bits as a number.
    COP_SEQ_RANGE_LOW(name) = 3;
    COP_SEQ_RANGE_HIGH(name) = 9;
    std::string out = dump(name);
    /* On a pad name 0x10000 means a state variable, not a stale one; the float slot holds the range. */
    EXPECT_NE(out.find("  FLAGS = (PADTMP,POK,pPOK,STATE,EVALED)\n  IV = 0\n  COP_LOW = 3\n  COP_HIGH = 9\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("NV ="), std::string::npos) << out;
    SvREFCNT_dec(name);

    tarn_test_main_stash();
    SV *const our = Tarn_newSV_type(SVt_PVMG);
    Tarn_sv_setpvn(our, "$o", 2);
    SvFLAGS(our) |= SVpad_NAME | SVpad_OUR | SVpad_TYPED;
    SvOURSTASH(our) = TL_defstash;
    out = dump(our);
    EXPECT_NE(out.find("  FLAGS = (POK,pPOK,TYPED,OUR,EVALED)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  OURSTASH = 0x@\t\"main\"\n"), std::string::npos) << out;
    // The stash was stored above without taking a count on it. Clearing the slot and the pad bits
    // before the release keeps the freeing of this name from giving up a count on the main stash.
    SvOURSTASH(our) = nullptr;
    SvFLAGS(our) &= ~(U32)(SVpad_NAME | SVpad_OUR | SVpad_TYPED);
    SvREFCNT_dec(our);
}

TEST_F(ValueDump, SearchTableShowsItsRareByteAndUse)
{
    SV *const key = Tarn_newSVpvn("needle", 6);
    Tarn_fbm_compile(key, 0);
    ASSERT_TRUE(SvFLAGS(key) & SVbm_VALID);
    const std::string out = dump(key);
    // A compiled search string uses the same body type as a glob. Here the string line does
    // appear, unlike for a real glob, so the dumper must tell the two apart by more than the type.
    EXPECT_NE(out.find("SV = PVGV(0x@) at 0x@\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VALID"), std::string::npos) << out;
    EXPECT_NE(out.find("  PV = 0x@ \"needle\""), std::string::npos) << out;
    // The expected numbers are read back through the accessors, so the test checks that the right
    // fields are printed and does not fix what the table computes.
    char want[96];
    snprintf(want, sizeof want, "  FLAGS = %u\n  RARE = %u\n  PREVIOUS = %lu\n  USEFUL = %ld\n", (unsigned)BmFLAGS(key),
             (unsigned)BmRARE(key), (unsigned long)BmPREVIOUS(key), (long)BmUSEFUL(key));
    EXPECT_NE(out.find(want), std::string::npos) << out;
    EXPECT_EQ(out.find("NV ="), std::string::npos) << "the float slot holds the table's fields";
    SvREFCNT_dec(key);
}

/* ---- Magic. ---- */

TEST_F(ValueDump, MagicRecordWithTableTypeAndPointer)
{
    SV *const sv = Tarn_newSViv(1);
    Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_ext, &TL_vtbl_sv, "ptr\n", 4);
    const std::string out = dump(sv);
    // A table the interpreter knows is printed by name, not by address. MG_LEN counts the newline
    // as one byte although the display shows it as two characters.
    EXPECT_NE(out.find("  MAGIC = 0x@\n    MG_VIRTUAL = &TL_vtbl_sv\n    MG_TYPE = TARN_MAGIC_ext(~)\n"
                       "    MG_LEN = 4\n    MG_PTR = 0x@ \"ptr\\n\"\n"),
              std::string::npos)
        << out;
    // A fresh integer has IOK and pIOK. Once get magic is attached only the private flag remains,
    // so readers have to go through the magic first.
    EXPECT_NE(out.find("FLAGS = (GMG,SMG,pIOK)"), std::string::npos) << out;
    SvREFCNT_dec(sv);
}

TEST_F(ValueDump, MagicOfAnUnknownLetterShowsItInOctal)
{
    // Everything starts at zero, and zero fields such as flags, object, length and pointer produce
    // no line of their own.
    MAGIC mg{};
    mg.mg_type = 'Z';
    mg.mg_private = 3;
    // 'Z' is 90, which is 1*64 + 3*8 + 2, octal 132. The private number has a line here and none
    // below, where it is set to 0.
    EXPECT_EQ(magic(&mg), "  MAGIC = 0x@\n    MG_VIRTUAL = 0\n    MG_PRIVATE = 3\n    MG_TYPE = UNKNOWN(\\132)\n");
    static const MGVTBL own = {};
    // This table is not one of the interpreter's own, so its address is expected where a known
    // table would give a name.
    mg.mg_virtual = &own;
    mg.mg_private = 0;
    mg.mg_type = TARN_MAGIC_sv;
    EXPECT_EQ(magic(&mg), "  MAGIC = 0x@\n    MG_VIRTUAL = 0x@\n    MG_TYPE = TARN_MAGIC_sv(\\0)\n");
}

TEST_F(ValueDump, MagicFlagsObjectAndKeyValue)
{
    SV *const obj = Tarn_newSViv(8);
    SV *const key = Tarn_newSVpvn("key", 3);
    MAGIC mg{};
    mg.mg_type = TARN_MAGIC_envelem;
    mg.mg_flags = MGf_TAINTEDDIR | MGf_REFCOUNTED | MGf_GSKIP;
    mg.mg_obj = obj;
    mg.mg_ptr = (char *)key;
    // This special length says that mg_ptr is a value and not a run of bytes. The dump must
    // therefore print the key as a nested block; it still shows the raw length, -2.
    mg.mg_len = HEf_SVKEY;
    const std::string out = magic(&mg);
    EXPECT_NE(out.find("    MG_TYPE = TARN_MAGIC_envelem(e)\n    MG_FLAGS = 0x@\n      TAINTEDDIR\n"
                       "      REFCOUNTED\n      GSKIP\n    MG_OBJ = 0x@\n        SV = IV(0x@) at 0x@\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    MG_LEN = -2\n    MG_PTR = 0x@ => HEf_SVKEY\n        SV = PV(0x@) at 0x@\n"),
              std::string::npos)
        << out;
    mg.mg_type = TARN_MAGIC_regex_global;
    mg.mg_flags = MGf_MINMATCH;
    mg.mg_obj = nullptr;
    mg.mg_ptr = nullptr;
    mg.mg_len = 0;
    ::testing::internal::CaptureStderr();
    // Called directly and not through the helper, whose masking would hide the flag value 0x01
    // checked below.
    Tarn_magic_dump(&mg);
    const std::string raw = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(raw.find("    MG_TYPE = TARN_MAGIC_regex_global(g)\n    MG_FLAGS = 0x01\n      MINMATCH\n"),
              std::string::npos)
        << raw;
    // The record on the stack owns neither value, so the test releases each of them itself.
    SvREFCNT_dec(obj);
    SvREFCNT_dec(key);
}

TEST_F(ValueDump, CompiledPatternObjectShowsItsTextAndCount)
{
    /* The object's wrapped text: quoted with % as the escape, cut at 60 with an ellipsis. */
    SV *const rx = Tarn_newSVpvn("(?^:a%b\tc)", 10);
    MAGIC mg{};
    mg.mg_type = TARN_MAGIC_qr;
    mg.mg_obj = rx;
    // The percent sign is doubled and the tab becomes %t, so an escape in the output cannot be
    // confused with a percent sign in the pattern.
    EXPECT_EQ(magic(&mg), "  MAGIC = 0x@\n    MG_VIRTUAL = 0\n    MG_TYPE = TARN_MAGIC_qr(r)\n    MG_OBJ = 0x@\n"
                          "        PAT = \"(?^:a%%b%tc)\"\n        REFCNT = 1\n");
    Tarn_sv_setpvn(rx, "(?^:", 4);
    for (int i = 0; i < 70; i++)
        Tarn_sv_catpvn(rx, "x", 1);
    const std::string out = magic(&mg);
    // The text is 4 + 70 = 74 characters long; the cut at 60 leaves the 4 of the prefix and 56
    // x's.
    EXPECT_NE(out.find("        PAT = \"(?^:" + std::string(56, 'x') + "\"...\n"), std::string::npos) << out;
    SvREFCNT_dec(rx);
}

TEST_F(ValueDump, PositionCacheShowsItsPairsAndAnUnknownLength)
{
    STRLEN cache[4] = {2, 5, 7, 12};
    MAGIC mg{};
    mg.mg_type = TARN_MAGIC_utf8;
    mg.mg_virtual = &TL_vtbl_utf8;
    mg.mg_ptr = (char *)cache;
    mg.mg_len = 0;
    // The block is read as pairs of character offset and byte offset, so four numbers give two
    // lines. It is not text, so no quoted string follows the address.
    EXPECT_EQ(magic(&mg), "  MAGIC = 0x@\n    MG_VIRTUAL = &TL_vtbl_utf8\n    MG_TYPE = TARN_MAGIC_utf8(w)\n"
                          "    MG_PTR = 0x@\n       0: 2 -> 5\n       1: 7 -> 12\n");
    // A length of -1 means not known. The dump must not treat it as a byte count, but the pairs
    // are still valid and are still listed.
    mg.mg_len = -1;
    const std::string out = magic(&mg);
    EXPECT_NE(out.find("    MG_LEN = -1\n    MG_PTR = 0x@ ????"), std::string::npos) << out;
    EXPECT_NE(out.find("\n       0: 2 -> 5\n"), std::string::npos) << out;
}

TEST_F(ValueDump, EveryRecordOfTheChainIsShown)
{
    SV *const sv = Tarn_newSViv(1);
    Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_ext, nullptr, nullptr, 0);
    Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_taint, &TL_vtbl_taint, nullptr, 0);
    const std::string out = dump(sv);
    const size_t first = out.find("  MAGIC = ");
    ASSERT_NE(first, std::string::npos) << out;
    // The search resumes one past the first match, so it can succeed only on a second record. The
    // two type checks below accept the records in either order.
    EXPECT_NE(out.find("  MAGIC = ", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("TARN_MAGIC_taint(t)"), std::string::npos) << out;
    EXPECT_NE(out.find("TARN_MAGIC_ext(~)"), std::string::npos) << out;
    SvREFCNT_dec(sv);
}

} // namespace
