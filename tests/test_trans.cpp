// test_trans.cpp: transliteration tables: the byte table with its complement tail, and the Unicode mapping list.
#include <vector>

#include "toke_fixture.h"
#include "pp.h"

/* A transliteration op as the scanner leaves it: a zeroed table of 256 or 258 entries and the modifier bits. */
class TransTest : public TokeTest {
protected:
    // The op lives inside the fixture. Its op_pv cell holds a byte table that Drop frees or, once
    // a UTF bit is set in op_private, an SV that DropSwash releases.
    PVOP op{};
    // Both lists stay owned here after a build, one reference each, until Drop gives them back.
    SV *tsv = nullptr, *rsv = nullptr;

    // Only prepares the input; Tarn_pmtrans_table fills the table later. op_pv, tsv and rsv are
    // overwritten without being released, so Drop has to run first.
    void Make(U8 mods, const std::string &t, const std::string &r)
    {
        op.op_type = OP_TRANS;
        op.op_private = mods;
        // A complement without /d keeps spare replacements behind the 256 byte entries: entry 256
        // is their number and the list starts at 257, hence two more entries.
        const size_t n = (mods & OPpTRANS_COMPLEMENT) && !(mods & OPpTRANS_DELETE) ? 258 : 256;
        // The element type is char, so the count given is in bytes and has to be scaled by the
        // size of a short.
        Newxz(op.op_pv, n * sizeof(short), char);
        tsv = Tarn_newSVpvn(t.data(), t.size());
        rsv = Tarn_newSVpvn(r.data(), r.size());
    }
    // Reads op_pv afresh on each call, because a build can leave the op with another block than
    // the one Make allocated.
    short *Tbl() { return (short *)op.op_pv; }
    /* Builds the table of tr/t/r/ with the modifier bits. */
    ScanRun Build(U8 mods, const std::string &t, const std::string &r)
    {
        // Releases the previous table and lists, so one test can build many tables in the same op.
        Drop();
        Make(mods, t, r);
        return Scan([&]() { Tarn_pmtrans_table((OP *)&op, tsv, rsv); });
    }
    void Drop()
    {
        // With a UTF bit set the cell refers to an SV, not to a Newxz block, and must not go to
        // Safefree. DropSwash has to release that SV beforehand, since here the pointer is just
        // cleared.
        if (!(op.op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)))
            Safefree(op.op_pv);
        // Cleared so that Drop can run again, as it does when a test has called it and TearDown
        // follows.
        op.op_pv = nullptr;
        if (tsv)
            SvREFCNT_dec(tsv);
        if (rsv)
            SvREFCNT_dec(rsv);
        tsv = rsv = nullptr;
    }
    void TearDown() override
    {
        Drop();
        TokeTest::TearDown();
    }
};

static std::string Range(char a, char z)
{
    std::string s;
    // Going through U8 keeps high bounds positive: Range(2, (char)0xff) yields 254 characters. The
    // counter is an int because a U8 would wrap from 255 to 0 and the loop would not end.
    for (int c = (U8)a; c <= (U8)z; c++)
        s += (char)c;
    return s;
}

// With no replacement and no /d, the search list serves as its own replacement: 'a' maps to 'a',
// while 'A', which is not searched for, holds TRANS_KEEP. The IDENTICAL bit then lets a run count
// without writing.
TEST_F(TransTest, AnEmptyReplacementOnlyCounts)
{
    ScanRun r = Build(0, Range('a', 'z'), "");
    TOKE_OK(r, "tr/a-z//");
    EXPECT_TRUE(op.op_private & OPpTRANS_IDENTICAL);
    EXPECT_EQ(Tbl()['a'], 'a');
    EXPECT_EQ(Tbl()['z'], 'z');
    EXPECT_EQ(Tbl()['A'], TRANS_KEEP);
    // Building also leaves this bit in TL_hints, even for a table that only counts.
    EXPECT_TRUE(TL_hints & HINT_BLOCK_SCOPE);
}

TEST_F(TransTest, ByteTables)
{
    struct {
        const char *what;
        U8 mods;
        std::string t, r;
        // Samples of the table as index and value; 256 and up reach the complement tail. In the
        // "complement" case x goes to byte 0 and y to byte 1 and the later unlisted bytes. Both
        // are used up, yet y stays as a tail of one, so entry 256 is 1 and entry 257 is 'y'.
        std::vector<std::pair<int, short>> want;
    } cases[] = {
        {"the last replacement repeats", 0, "abc", "xy", {{'a', 'x'}, {'b', 'y'}, {'c', 'y'}, {'d', TRANS_KEEP}}},
        {"delete without replacement", OPpTRANS_DELETE, "abc", "xy", {{'a', 'x'}, {'b', 'y'}, {'c', TRANS_DELETE}}},
        {"the first occurrence wins", 0, "aa", "xy", {{'a', 'x'}}},
        {"high bytes", 0, "\xe9", "e", {{0xe9, 'e'}}},
        {"complement", OPpTRANS_COMPLEMENT, Range('a', 'z'), "xy",
         {{0, 'x'}, {1, 'y'}, {'A', 'y'}, {'a', TRANS_KEEP}, {0xff, 'y'}, {256, 1}, {257, 'y'}}},
        {"complement and delete", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE, Range('a', 'z'), "x",
         {{0, 'x'}, {1, TRANS_DELETE}, {'a', TRANS_KEEP}}},
        {"complement without replacement", OPpTRANS_COMPLEMENT, "a", "", {{0, 0}, {'b', 'b'}, {'a', TRANS_KEEP}, {256, 0}}},
    };
    for (auto &c : cases) {
        ScanRun r = Build(c.mods, c.t, c.r);
        TOKE_OK(r, c.what);
        for (auto &w : c.want)
            EXPECT_EQ(Tbl()[w.first], w.second) << c.what << " entry " << w.first;
    }
}

TEST_F(TransTest, AComplementKeepsTheUnusedReplacementsAsItsTail)
{
    /* every byte but 0 and 1 is in the search list, so two of five replacements are used */
    ScanRun r = Build(OPpTRANS_COMPLEMENT, Range(2, (char)0xff), "vwxyz");
    TOKE_OK(r, "tail");
    EXPECT_EQ(Tbl()[0], 'v');
    EXPECT_EQ(Tbl()[1], 'w');
    // Five replacements less the two taken by bytes 0 and 1 leave three: x, y and z, in entries
    // 257 to 259.
    EXPECT_EQ(Tbl()[256], 3);
    EXPECT_EQ(Tbl()[257], 'x');
    // This entry and the next lie past the 258 that Make allocated, so the builder has to give the
    // op a longer table.
    EXPECT_EQ(Tbl()[258], 'y');
    EXPECT_EQ(Tbl()[259], 'z');
}

TEST_F(TransTest, FlagsOfByteTables)
{
    struct {
        const char *what;
        U8 mods;
        std::string t, r;
        // Bits that must be on and bits that must be off after the build; 0 asks nothing. Squash
        // with an empty replacement still shortens runs, so it may not be IDENTICAL. Replacing 'a'
        // by 0xe9 sets GROWS because 0xe9 takes two bytes in UTF-8 and 'a' takes one.
        U8 set, clear;
        const char *warning;
    } cases[] = {
        {"same lists count only", 0, "abc", "abc", OPpTRANS_IDENTICAL, 0, ""},
        {"squash never only counts", OPpTRANS_SQUASH, "abc", "", 0, OPpTRANS_IDENTICAL, ""},
        {"a high replacement for a low byte grows", 0, "a", "\xe9", OPpTRANS_GROWS, 0, ""},
        {"a longer replacement warns", 0, "ab", "xyz", 0, 0, "Replacement list is longer than search list"},
        {"a useless /d warns", OPpTRANS_DELETE, "ab", "xy", 0, 0,
         "Useless use of /d modifier in transliteration operator"},
    };
    for (auto &c : cases) {
        ScanRun r = Build(c.mods, c.t, c.r);
        TOKE_OK(r, c.what);
        EXPECT_EQ(op.op_private & c.set, c.set) << c.what;
        EXPECT_EQ(op.op_private & c.clear, 0) << c.what;
        EXPECT_WARNED(r, c.warning, c.what);
    }
}

/* ---- The Unicode mapping list ---- */

TEST_F(TokeTest, MappingListsOfUtf8Transliterations)
{
    struct {
        const char *what;
        U8 mods;
        // The byte 0xff between two characters makes a range, so the first case searches for a to
        // c. Its literal is split because the hex escape would otherwise take the c as one more
        // digit.
        std::string t, r;
        // A line gives first, last and target in hex, with last left empty for a single character.
        // The target is where a range starts: 0100 to 0101 with 0061 sends U+101 to 0x62. XXXX
        // marks characters that take the final replacement.
        const char *listing;
        UV max;
        bool final;
        // The last replacement character, compared only when final is set. The one to one case has
        // none, as no searched character is left over.
        UV final_cp;
    } cases[] = {
        {"a range against one character", 0, "a\xff" "c", "x", "# comment\n0061\t\t0078\n0062\t0063\tXXXX\n", 0x78,
         true, 0x78},
        {"overlapping ranges", 0, "\xc4\x80\xff\xc4\x82", "a\xff" "b", "# comment\n0100\t0101\t0061\n0102\t\tXXXX\n",
         0x62, true, 0x62},
        {"one to one", 0, "ab", "\xc4\x80\xc4\x81", "# comment\n0061\t\t0100\n0062\t\t0101\n", 0x101, false, 0},
        {"a complement", OPpTRANS_COMPLEMENT, "b", "x",
         "# comment\n0000\t\t0078\n0001\t0061\tXXXX\n0063\t7fffffff\tXXXX\n", 0x78, true, 0x78},
    };
    for (auto &c : cases) {
        // A copy, since the call writes flag bits back through the pointer.
        U8 priv = c.mods;
        UV max = 0, final = 0;
        bool have_final = false;
        SV *list = nullptr;
        std::string err;
        bool croaked;
        TOKE_RUN(err, croaked,
                 list = Tarn_trans_swash_listing((const U8 *)c.t.data(), c.t.size(), (const U8 *)c.r.data(), c.r.size(),
                                              &priv, &max, &final, &have_final));
        // Fatal, because after a croak list is still null and the checks below would use it.
        ASSERT_FALSE(croaked) << c.what << ": " << err;
        EXPECT_EQ(Str(list), c.listing) << c.what;
        EXPECT_EQ(max, c.max) << c.what;
        EXPECT_EQ(have_final, c.final) << c.what;
        if (c.final) {
            EXPECT_EQ(final, c.final_cp) << c.what;
        }
        SvREFCNT_dec(list);
    }
}

// U+263A takes three bytes where 'a' takes one, so GROWS must be set; the two lists differ, so
// IDENTICAL must stay off.
TEST_F(TokeTest, AUtf8MappingThatLengthensGrows)
{
    U8 priv = 0;
    UV max, final;
    bool have_final;
    SV *list = nullptr;
    std::string err;
    bool croaked;
    TOKE_RUN(err, croaked,
             list = Tarn_trans_swash_listing((const U8 *)"a", 1, (const U8 *)"\xe2\x98\xba", 3, &priv, &max, &final,
                                          &have_final));
    ASSERT_FALSE(croaked) << err;
    EXPECT_TRUE(priv & OPpTRANS_GROWS);
    EXPECT_FALSE(priv & OPpTRANS_IDENTICAL);
    SvREFCNT_dec(list);
}

TEST(TransCompare, RangesSortByFirstThenLast)
{
    // a and b tie on 1, so 5 against 7 decides. b sorts before c because 1 is below 2, although 7
    // is above 0.
    UV a[2] = {1, 5}, b[2] = {1, 7}, c[2] = {2, 0};
    EXPECT_EQ(Tarn_trans_uvcompare(a, b), -1);
    EXPECT_EQ(Tarn_trans_uvcompare(b, a), 1);
    EXPECT_EQ(Tarn_trans_uvcompare(b, c), -1);
    EXPECT_EQ(Tarn_trans_uvcompare(a, a), 0);
}

/* Running a byte table over a value: the op is the current one while the engine works. */
class TransRunTest : public TransTest {
protected:
    // The op that was current before the test. Tests swap their own op into TL_op for a run and
    // must put this one back.
    OP *saved_op = nullptr;
    void SetUp() override
    {
        TransTest::SetUp();
        saved_op = TL_op;
    }
    void TearDown() override
    {
        // Done here as well for a test that returned early: TL_op must not keep pointing at the
        // fixture's op when its table is freed.
        TL_op = saved_op;
        Tarn_free_tmps();
        TransTest::TearDown();
    }
    /* tr/t/r/ with the modifier bits over sv: the run's level and standard error, the count in *count. */
    ScanRun Apply(U8 mods, const std::string &t, const std::string &r, SV *sv, I32 *count)
    {
        ScanRun b = Build(mods, t, r);
        EXPECT_EQ(b.level, 0) << b.err;
        // Tarn_do_trans is given just the value and takes flags and table from TL_op, so the
        // finished op has to be current before the run.
        TL_op = (OP *)&op;
        // When the run croaks the assignment is skipped, and *count keeps what the caller put
        // there.
        ScanRun run = Scan([&]() { *count = Tarn_do_trans(sv); });
        TL_op = saved_op;
        return run;
    }
};

TEST_F(TransRunTest, ByteTablesOverByteAndUtf8Strings)
{
    const std::string smile = "\xe2\x98\xba"; /* U+263A */
    const std::string e_acute = "\xc3\xa9";   /* U+E9 as UTF-8 */
    struct {
        const char *what;
        U8 mods;
        // Raw bytes throughout; utf8 says how in and out are read. The lists hold single bytes, so
        // "\xe9" means U+E9 and matches the two bytes c3 a9 of a UTF-8 value.
        std::string t, r, in;
        bool utf8;
        std::string out;
        // Characters matched, not characters changed or kept: deleting from "abcabc" counts 6
        // though only "xx" remains. In "Hi  There!!" the complement matches H, two spaces, T and
        // two exclamation marks, which is 6, and the middle run of three is squashed to one
        // underscore.
        I32 count;
    } cases[] = {
        {"ranges replace", 0, Range('a', 'y'), Range('b', 'z'), "hello", false, "ifmmp", 5},
        {"an empty replacement counts", 0, Range('a', 'z'), "", "Hello World", false, "Hello World", 8},
        {"squash without replacement squeezes runs", OPpTRANS_SQUASH, Range('a', 'z') + Range('A', 'Z'), "",
         "aabbBBccdd", false, "abBcd", 10},
        {"delete", OPpTRANS_DELETE, Range('a', 'z'), "", "Hello World", false, "H W", 8},
        {"complement counts the others", OPpTRANS_COMPLEMENT, Range('a', 'z'), "", "Hello World", false,
         "Hello World", 3},
        {"complement replaces the others", OPpTRANS_COMPLEMENT, Range('a', 'z'), "_", "Hello World", false,
         "_ello__orld", 3},
        {"complement deletes the others", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE, Range('a', 'z'), "",
         "Hello World", false, "elloorld", 3},
        {"complement and squash", OPpTRANS_COMPLEMENT | OPpTRANS_SQUASH, Range('a', 'z'), "_", "Hi  There!!", false,
         "_i_here_", 6},
        {"delete what has no replacement", OPpTRANS_DELETE, "abc", "x", "abcabc", false, "xx", 6},
        {"the last replacement repeats", 0, "abc", "xy", "abcabc", false, "xyyxyy", 6},
        {"a deleted byte does not break a squashed run", OPpTRANS_SQUASH | OPpTRANS_DELETE, "ab", "x", "aba", false,
         "x", 3},
        {"a kept byte breaks a squashed run", OPpTRANS_SQUASH, "a", "x", "aaca", false, "xcx", 3},
        {"the empty string", 0, Range('a', 'z'), Range('A', 'Z'), "", false, "", 0},
        {"utf8: wide characters pass through", 0, Range('a', 'z'), Range('A', 'Z'), "caf" + e_acute + smile, true,
         "CAF" + e_acute + smile, 3},
        {"utf8: a character that shrinks, in place", 0, "\xe9", "e", e_acute + smile, true, "e" + smile, 1},
        {"utf8: a character that grows", 0, "e", "\xe9", "e" + smile + "e", true, e_acute + smile + e_acute, 2},
        {"utf8: complement counts wide characters", OPpTRANS_COMPLEMENT, Range('a', 'z'), "", "ab" + smile, true,
         "ab" + smile, 1},
        {"utf8: complement replaces wide characters", OPpTRANS_COMPLEMENT, Range('a', 'z'), "_", "a" + smile + "b",
         true, "a_b", 1},
        {"utf8: complement deletes wide characters", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE, Range('a', 'z'), "",
         "a" + smile + "b", true, "ab", 1},
        {"utf8: complement squash keeps one of a run", OPpTRANS_COMPLEMENT | OPpTRANS_SQUASH, Range('a', 'z'), "",
         "a" + smile + smile + "b", true, "a" + smile + "b", 2},
        {"utf8: delete around a wide character", OPpTRANS_DELETE, "a", "", "a" + smile + "a", true, smile, 2},
        {"utf8: squash compares characters", OPpTRANS_SQUASH, "ab", "\xe9", "ab" + smile + "ba", true,
         e_acute + smile + e_acute, 4},
    };
    for (auto &c : cases) {
        SV *const sv = Tarn_newSVpvn(c.in.data(), c.in.size());
        if (c.utf8)
            SvUTF8_on(sv);
        // No case expects -1, so a run that stores no count shows up.
        I32 count = -1;
        ScanRun run = Apply(c.mods, c.t, c.r, sv, &count);
        EXPECT_EQ(run.level, 0) << c.what << ": " << run.err;
        EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), c.out) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        // A byte table keeps the encoding of the value: bytes are not upgraded and UTF-8 is not
        // downgraded, even when the result is pure ASCII.
        EXPECT_EQ(SvUTF8(sv) != 0, c.utf8) << c.what;
        // Deleting, squashing and growing all move the end, so the NUL has to sit right after the
        // new length.
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0') << c.what;
        SvREFCNT_dec(sv);
    }
}

TEST_F(TransRunTest, ReadOnlyValuesCanOnlyBeCounted)
{
    SV *const sv = Tarn_newSVpvn("abc", 3);
    SvREADONLY_on(sv);
    I32 count = -1;
    // An IDENTICAL table only reads the value, so the read-only flag does not stop it and the
    // three letters are counted.
    ScanRun run = Apply(0, Range('a', 'z'), "", sv, &count);
    EXPECT_EQ(run.level, 0) << run.err;
    EXPECT_EQ(count, 3);
    std::string err;
    TL_op = (OP *)&op;
    // Puts a table that writes in place of the counting one, in the same op.
    Build(0, Range('a', 'z'), Range('A', 'Z'));
    TL_op = (OP *)&op;
    TARN_CROAK_TEXT(err, Tarn_do_trans(sv));
    TL_op = saved_op;
    EXPECT_NE(err.find("Modification of a read-only value attempted"), std::string::npos) << err;
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "abc");
    /* the empty read-only value is refused too, before its length is looked at */
    SV *const empty = Tarn_newSVpvn("", 0);
    SvREADONLY_on(empty);
    TL_op = (OP *)&op;
    TARN_CROAK_TEXT(err, Tarn_do_trans(empty));
    TL_op = saved_op;
    EXPECT_NE(err.find("Modification of a read-only value attempted"), std::string::npos) << err;
    SvREADONLY_off(sv);
    SvREADONLY_off(empty);
    SvREFCNT_dec(sv);
    SvREFCNT_dec(empty);
}

TEST_F(TransRunTest, AMissingTableIsAPanicOfItsWorker)
{
    struct {
        // These bits alone choose the worker here: none gives the simple one, IDENTICAL the
        // counting one and DELETE the complex one.
        U8 mods;
        const char *panic;
    } cases[] = {
        {0, "panic: do_trans_simple line 43"},
        {OPpTRANS_IDENTICAL, "panic: do_trans_count line 112"},
        {OPpTRANS_DELETE, "panic: do_trans_complex line 150"},
    };
    for (auto &c : cases) {
        SV *const sv = Tarn_newSVpvn("abc", 3);
        // The fields are then set by hand instead of through Make, which would allocate a table.
        Drop();
        op.op_type = OP_TRANS;
        op.op_private = c.mods;
        op.op_pv = nullptr;
        std::string err;
        TL_op = (OP *)&op;
        TARN_CROAK_TEXT(err, Tarn_do_trans(sv));
        TL_op = saved_op;
        EXPECT_NE(err.find(c.panic), std::string::npos) << err;
        /* the empty string returns before the table is looked at */
        Tarn_sv_setpvn(sv, "", 0);
        TL_op = (OP *)&op;
        I32 count = -1;
        ScanRun run = Scan([&]() { count = Tarn_do_trans(sv); });
        TL_op = saved_op;
        EXPECT_EQ(run.level, 0) << run.err;
        EXPECT_EQ(count, 0);
        SvREFCNT_dec(sv);
    }
}

/* ---- Running a Unicode mapping: a native loader makes the swash of the mapping list it is given. ---- */

static void xs_trans_swashnew(CV *cv)
{
    dXSARGS;
    TARN_UNUSED(cv);
    // The single reference of the new hash passes to the returned reference below, so nothing here
    // releases it.
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    // Arguments are copied, so the hash owns its values and does not depend on the stack slots
    // they came from.
    hv_store(hv, "TYPE", 4, Tarn_newSVsv(ST(1)), 0);
    hv_store(hv, "BITS", 4, Tarn_newSVsv(ST(3)), 0);
    hv_store(hv, "NONE", 4, Tarn_newSVsv(ST(4)), 0);
    hv_store(hv, "LIST", 4, Tarn_newSVsv(ST(2)), 0);
    hv_store(hv, "EXTRAS", 6, Tarn_newSVpvn("", 0), 0);
    // Reuses the first argument slot, which is not read above, for the result; being mortal, it is
    // freed with the temporaries.
    ST(0) = Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)hv));
    XSRETURN(1);
}

class TransSwashTest : public TransRunTest {
protected:
    // Passed by address to both the on and the off call, so it has to stay in place for the whole
    // test.
    NativeSwashLoader native_loader{};
    void SetUp() override
    {
        TransRunTest::SetUp();
        tarn_test_swash_loader_on(&native_loader, xs_trans_swashnew);
    }
    void TearDown() override
    {
        // Must come before the base teardown, whose Drop would clear op_pv of a UTF op without
        // releasing its SV.
        DropSwash();
        tarn_test_swash_loader_off(&native_loader);
        TransRunTest::TearDown();
    }
    void DropSwash()
    {
        // Leaves a byte op alone; its table belongs to Drop.
        if (op.op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) {
            SvREFCNT_dec(cSVOPx((OP *)&op)->op_sv);
            op.op_pv = nullptr;
            // With the UTF bits gone and the pointer null, a Drop that follows finds a byte op
            // with nothing in it to free.
            op.op_private = 0;
        }
    }
    /* tr/t/r/ over a new value holding in (UTF-8 when utf8); the value is left in *svp, its count in *count. */
    ScanRun Run(U8 mods, const std::string &t, const std::string &r, const std::string &in, bool utf8, SV **svp,
                I32 *count, U8 clear = 0)
    {
        DropSwash();
        Drop();
        Make(mods, t, r);
        // The flag on the lists asks for a Unicode mapping even when they hold only ASCII, so t
        // and r must be UTF-8 here, apart from the 0xff of a range.
        SvUTF8_on(tsv);
        SvUTF8_on(rsv);
        ScanRun b = Scan([&]() { Tarn_pmtrans_table((OP *)&op, tsv, rsv); });
        EXPECT_EQ(b.level, 0) << b.err;
        // Taken away after the build, so that a mapping can run under flags the builder did not
        // choose.
        op.op_private &= (U8)~clear;
        // Mortal: the value stays valid for the caller until TearDown frees the temporaries, and
        // the caller drops no reference.
        SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn(in.data(), in.size()));
        SvGROW(sv, in.size() + 64); /* room for a test of the in-place overrun */
        if (utf8)
            SvUTF8_on(sv);
        *svp = sv;
        TL_op = (OP *)&op;
        ScanRun run = Scan([&]() { *count = Tarn_do_trans(sv); });
        TL_op = saved_op;
        return run;
    }
};

TEST_F(TransSwashTest, MappingsOverByteAndUtf8Strings)
{
    const std::string smile = "\xe2\x98\xba"; /* U+263A */
    const std::string a_macron = "\xc4\x80";  /* U+100 */
    const std::string a_breve = "\xc4\x82";   /* U+102 */
    const std::string u101 = "\xc4\x81", u150 = "\xc5\x90", u1ff = "\xc7\xbf", u200 = "\xc8\x80";
    const std::string u10000 = "\xf0\x90\x80\x80";
    struct {
        const char *what;
        U8 mods;
        std::string t, r, in;
        bool in_utf8;
        // With U+100 to U+105 against "ab", U+100 gives a and U+103, past the second character,
        // takes the final b. In the buffer case eight characters of four bytes and a b make 33
        // bytes from 9, more than the 27 that three bytes for each would allow.
        std::string out;
        I32 count;
    } cases[] = {
        {"an ASCII byte string becomes UTF-8", 0, "abc", a_macron + "\xff" + a_breve, "abcd", false,
         a_macron + u101 + a_breve + "d", 3},
        {"the final replacement for the rest of the search list", 0, a_macron + "\xff" "\xc4\x85", "ab",
         a_macron + "\xc4\x83" + "z", true, "abz", 2},
        {"a byte string with a high byte is converted", 0, "\xc3\xa9", smile, "caf\xe9", false, "caf" + smile, 1},
        {"a count changes nothing", 0, a_macron + "\xff" + u1ff, "", "a" + a_macron + u150 + "b", true,
         "a" + a_macron + u150 + "b", 2},
        {"delete", OPpTRANS_DELETE, a_macron + "\xff" + u1ff, "", "a" + a_macron + "b" + u1ff + u200, true,
         "ab" + u200, 2},
        {"delete some, replace others", OPpTRANS_DELETE, a_macron + u101, "x", a_macron + u101 + "y", true, "xy",
         2},
        {"squash runs of one replacement", OPpTRANS_SQUASH, a_macron + u101, "x",
         a_macron + u101 + a_macron + "y" + a_macron, true, "xyx", 4},
        {"squash keeps different replacements", OPpTRANS_SQUASH, a_macron + u101, "xy", a_macron + u101 + u101,
         true, "xy", 3},
        {"complement replaces the others", OPpTRANS_COMPLEMENT, smile, "_", "a" + smile + "b", true,
         "_" + smile + "_", 2},
        {"complement squash", OPpTRANS_COMPLEMENT | OPpTRANS_SQUASH, smile, "_", "ab" + smile + "cd", true,
         "_" + smile + "_", 4},
        {"complement delete", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE, smile, "", "ab" + smile + "cd", true, smile,
         4},
        {"complement counts", OPpTRANS_COMPLEMENT, smile, "", "ab" + smile + a_macron, true,
         "ab" + smile + a_macron, 3},
        {"an output past three bytes a byte grows its buffer", 0, "a", u10000, "aaaaaaaab", false,
         u10000 + u10000 + u10000 + u10000 + u10000 + u10000 + u10000 + u10000 + "b", 8},
        {"the empty string", 0, "a", smile, "", false, "", 0},
    };
    for (auto &c : cases) {
        SV *sv = nullptr;
        I32 count = -1;
        ScanRun run = Run(c.mods, c.t, c.r, c.in, c.in_utf8, &sv, &count);
        ASSERT_EQ(run.level, 0) << c.what << ": " << run.err;
        EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), c.out) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        // A non-empty value ends up flagged UTF-8 even if it came in as bytes; the empty byte
        // string keeps its flag off.
        EXPECT_EQ(SvUTF8(sv) != 0, c.in_utf8 || !c.in.empty()) << c.what;
        EXPECT_EQ(SvPVX(sv)[SvCUR(sv)], '\0') << c.what;
    }
}

// Clearing GROWS makes the output go over the input. "ab" would become four bytes for U+10000 and
// one for b, 5 where the value holds 2, and the worker has to stop with a panic.
TEST_F(TransSwashTest, AnInPlaceOutputPastTheInputIsAPanic)
{
    struct {
        // No bits select the simple worker; squash and delete both select the complex one but end
        // in different checks, so their texts differ.
        U8 mods;
        const char *panic;
    } cases[] = {
        {0, "panic: do_trans_simple_utf8 line 384"},
        {OPpTRANS_SQUASH, "panic: do_trans_complex_utf8 line 526"},
        {OPpTRANS_DELETE, "panic: do_trans_complex_utf8 line 580"},
    };
    for (auto &c : cases) {
        SV *sv = nullptr;
        I32 count = -1;
        /* a mapping that grows, run as if the compiler had found that it does not */
        ScanRun run = Run(c.mods, "a", "\xf0\x90\x80\x80", "ab", false, &sv, &count, OPpTRANS_GROWS);
        EXPECT_NE(run.level, 0) << c.panic;
        EXPECT_NE(run.err.find(c.panic), std::string::npos) << run.err;
    }
}
