// test_regcomp_findings.cpp: whole patterns through the compile entry: what the study finds for each
// (minimum length, check substrings with their offsets, start node and start class) and the messages of bad
// classes as the compiled pattern reports them.
#include "regcomp_testutil.h"

// Compiles whole patterns with Tarn_matchkit_compile and reads the results straight from the
// regexp body: lengths, check substrings, flags and program nodes. SetUp prepares the main stash
// and the trie buffer variable before a test compiles anything. Most tests open a scope around
// Compile and close it before looking at the result, while those expecting a fatal message catch
// the croak and search its text.
class RegFindings : public TarnTemporaries {
  protected:
    void SetUp() override
    {
        tarn_test_main_stash();
        // The name begins with a control character: octal 015 is 13, that is M (77) minus 64, the
        // stored form of ${^MATCHKIT_TRIE_MAXBUF}. The variable lives in main, so the stash call
        // has to come first.
        Tarn_sv_setiv(Tarn_get_sv("\015ATCHKIT_TRIE_MAXBUF", GVarg_ADD), TRIE_MAXBUF_DEFAULT);
    }
    void TearDown() override
    {
        TL_dowarn = saved_dowarn_;
        TarnTemporaries::TearDown();
    }
    // Initialised when the fixture is constructed, before a test body can change TL_dowarn, so
    // TearDown restores the value from before the test.
    U8 saved_dowarn_ = TL_dowarn;
    static REGEXP *Compile(const char *pattern, U32 flags = 0, bool utf8 = false)
    {
        SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn(pattern, strlen(pattern)));
        // The flag must be set before compiling, as it makes the pattern's bytes count as UTF-8
        // characters.
        if (utf8)
            SvUTF8_on(sv);
        REGEXP *rx = Tarn_matchkit_compile(sv, flags);
        return rx;
    }
    static std::string Substr(REGEXP *rx, int which)
    {
        const struct reg_substr_datum *const d = &RX_BODY(rx)->check_substrings->data[which];
        // A substring may exist in byte form or in UTF-8 form; the byte form is preferred, and a
        // dash stands for neither.
        SV *const sv = d->bytes_sv ? d->bytes_sv : d->utf8_sv;
        return sv ? std::string(SvPVX(sv), SvCUR(sv)) : "-";
    }
};

TEST_F(RegFindings, WhatTheStudyFindsForEachPattern)
{
    struct Row {
        const char *pattern;
        I32 minlen;
        const char *anchored;
        I32 anchored_offset;
        const char *floating;
        // I32_MAX means that the substring has no upper limit on where it starts. Offsets are not
        // compared when the substring is a dash.
        I32 float_min, float_max;
        U8 first;   /* the first node of the program */
        int stclass; /* the start class's type, or -1 for none */
    };
    // Take x(?:ab){2,5}: the minimum length is 1 + 2 * 2 = 5, and the two required copies give
    // xabab at 0. The floating abab can start at 1, or at 1 + 3 * 2 = 7 when all five copies
    // match. In a.*foo.*bar$ the last string starts at 1 + 3 = 4 at the earliest. A lookbehind
    // adds nothing to the length, so (?<=ab)x needs one character.
    const Row rows[] = {
        {"abc", 3, "abc", 0, "-", 0, 0, EXACT, -1},
        {"a+bc", 3, "a", 0, "abc", 0, I32_MAX, PLUS, -1},
        {"(?:ab){3}c", 7, "abababc", 0, "-", 0, 0, CURLYM, -1},
        {"x(?:ab){2,5}", 5, "xabab", 0, "abab", 1, 7, EXACT, -1},
        {"a.*foo.*bar", 7, "a", 0, "foo", 1, I32_MAX, EXACT, -1},
        {"a.*foo.*bar$", 7, "a", 0, "bar\n", 4, I32_MAX, EXACT, -1},
        {"\\bfoo", 3, "foo", 0, "-", 0, 0, BOUND, BOUND},
        {"(a)*c", 1, "-", 0, "c", 0, I32_MAX, CURLYN, ANYOF},
        {"[ab]c+d", 3, "c", 1, "cd", 1, I32_MAX, ANYOF, ANYOF},
        {"foo|jar|jaz", 3, "-", 0, "-", 0, 0, TRIE, AHOCORASICK},
        {"foo|jar|jaz|kit", 3, "-", 0, "-", 0, 0, TRIEC, AHOCORASICKC},
        {"x?[ab]", 1, "-", 0, "-", 0, 0, CURLY, ANYOF},
        {"foobar|foobaz", 6, "fooba", 0, "-", 0, 0, EXACT, -1},
        {"foo|foo", 3, "foo", 0, "-", 0, 0, EXACT, -1},
        {"(?<=ab)x", 1, "x", 0, "-", 0, 0, IFMATCH, -1},
        {"\\Gabc", 3, "abc", 0, "-", 0, 0, GPOS, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        /* the compile frees its scratch tables when the caller's scope ends */
        Tarn_push_scope();
        REGEXP *const rx = Compile(r.pattern);
        Tarn_pop_scope();
        ASSERT_NE(rx, nullptr);
        // Holds a reference while the body is inspected; the SvREFCNT_dec at the end of the row
        // gives it back.
        SvREFCNT_inc_simple_void_NN(rx);
        struct regexp *const body = RX_BODY(rx);
        EXPECT_EQ(body->minlen, r.minlen);
        EXPECT_EQ(Substr(rx, RX_ANCHORED_SUBSTR), r.anchored);
        if (*r.anchored != '-') {
            EXPECT_EQ(body->check_substrings->data[RX_ANCHORED_SUBSTR].min_offset, r.anchored_offset);
        }
        EXPECT_EQ(Substr(rx, RX_FLOAT_SUBSTR), r.floating);
        if (*r.floating != '-') {
            EXPECT_EQ(body->check_substrings->data[RX_FLOAT_SUBSTR].min_offset, r.float_min);
            EXPECT_EQ(body->check_substrings->data[RX_FLOAT_SUBSTR].max_offset, r.float_max);
        }
        // The first node is unit 1 of the program, not unit 0.
        EXPECT_EQ(body->program->program[1].type, r.first) << TL_reg_name[body->program->program[1].type];
        const regnode *const stclass = body->program->regstclass;
        EXPECT_EQ(stclass ? (int)stclass->type : -1, r.stclass);
        SvREFCNT_dec(rx);
    }
}

TEST_F(RegFindings, AnchorsAtGAndTheLengthOfALookbehind)
{
    Tarn_push_scope();
    REGEXP *const g = Compile("\\Gabc");
    REGEXP *const floating = Compile("a*\\Gb");
    REGEXP *const look = Compile("(?<=ab)x");
    Tarn_pop_scope();
    EXPECT_TRUE(RX_BODY(g)->extflags & RXf_ANCH_GPOS);
    EXPECT_EQ(RX_BODY(g)->gpos_offset, 0U);
    // a* can match any number of characters, so the distance from the match start to \G is not
    // fixed and no anchor can be set.
    EXPECT_TRUE(RX_BODY(floating)->extflags & RXf_GPOS_FLOAT);
    EXPECT_FALSE(RX_BODY(floating)->extflags & RXf_ANCH_GPOS);
    EXPECT_EQ(RX_BODY(look)->program->program[1].flags, 2) << "the lookbehind's length";
}

TEST_F(RegFindings, AZeroLengthBodyUnderAQuantifierWarns)
{
    TL_dowarn = 1;
    struct Row {
        const char *pattern;
        bool warns;
    };
    // Only the bare group repeated exactly twice warns. A capturing group, a very large upper
    // limit and an optional group all stay silent.
    const Row rows[] = {{"(?:^){2}a", true}, {"(^){2}a", false}, {"(?:^){1,20000}a", false}, {"(?:^)?a", false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        ::testing::internal::CaptureStderr();
        Tarn_push_scope();
        Compile(r.pattern);
        Tarn_pop_scope();
        const std::string warned = ::testing::internal::GetCapturedStderr();
        // The text stops at m/ because what follows differs from row to row.
        const bool said = warned.find("Quantifier unexpected on zero-length expression in regex; marked by <-- HERE "
                                      "in m/") != std::string::npos;
        EXPECT_EQ(said, r.warns) << warned;
    }
}

TEST_F(RegFindings, AWideAlternationKeepsItsCharactersInTheWideMap)
{
    Tarn_push_scope();
    REGEXP *const rx = Compile("\xc4\x80x|\xc4\x81y", 0, true);
    Tarn_pop_scope();
    const regnode *const first = &RX_BODY(rx)->program->program[1];
    // The kind is compared rather than the type, so that any node of the trie family passes.
    ASSERT_EQ(TL_regkind[first->type], TRIE);
    const struct reg_data *const d = RX_BODY(rx)->program->data_slots;
    // The node's argument is the data slot of the trie record, and the slot after it holds the map
    // of wide characters.
    ASSERT_EQ(d->what[ARG(first)], 't');
    ASSERT_EQ(d->what[ARG(first) + 1], 'u');
    HV *const wide = (HV *)d->data[ARG(first) + 1];
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(HvUSEDKEYS(wide), 2U) << "U+0100 and U+0101";
    const struct trie_record *const trie = (struct trie_record *)d->data[ARG(first)];
    // Counted in characters: each branch is two characters but three bytes of UTF-8.
    EXPECT_EQ(trie->min_len, 2U);
    EXPECT_EQ(trie->start_state, 1U) << "no prefix is split off when wide characters occur";
    EXPECT_EQ(RX_BODY(rx)->minlen, 2);
}

TEST_F(RegFindings, ALookbehindMustHaveOneShortLength)
{
    std::string longer = "(?<=";
    // One more than the 255 the message allows.
    longer += std::string(256, 'a');
    longer += ")x";
    struct Row {
        std::string pattern;
        std::string message;
    };
    // The message quotes only the first 117 characters of a long pattern: the four of the opening
    // and 113 of the 256 letters, then three dots.
    const Row rows[] = {
        {"(?<=a|bc)x", "Variable length lookbehind not implemented in regex m/(?<=a|bc)x/"},
        {longer, "Lookbehind longer than 255 not implemented in regex m/" + longer.substr(0, 117) + ".../"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern.substr(0, 20));
        std::string err;
        TARN_CROAK_TEXT(err, Compile(r.pattern.c_str()));
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
    }
}

TEST_F(RegFindings, BadClassesReportThroughTheCompiler)
{
    struct Row {
        const char *pattern;
        const char *message;
    };
    // The x before the first class and the b after the last show that the marker is placed within
    // the whole pattern, not within the class.
    const Row rows[] = {
        {"x[z-a]", "Invalid [] range \"z-a\" in regex; marked by <-- HERE in m/x[z-a <-- HERE ]/"},
        {"[[:foo:]]", "POSIX class [:foo:] unknown in regex; marked by <-- HERE in m/[[:foo:] <-- HERE ]/"},
        {"[[.a.]]b",
         "POSIX syntax [. .] is reserved for future extensions in regex; marked by <-- HERE in m/[[.a.] <-- HERE ]b/"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.pattern);
        std::string err;
        TARN_CROAK_TEXT(err, Compile(r.pattern));
        EXPECT_NE(err.find(r.message), std::string::npos) << err;
    }
}

TEST_F(RegFindings, OnlyTheFirstFifteenLoopsGetCacheMarks)
{
    /* (?:ab|c)* varies in length, so it stays a CURLYX; each of its WHILEM nodes takes a mark for the
       matcher's cache, the count of loops so far with the number of loops the parser saw above it */
    std::string pattern;
    // Seventeen loops put two past the limit, so the check covers more than the first unmarked
    // one.
    for (int i = 0; i < 17; i++)
        pattern += "(?:ab|c)*";
    pattern += "d";
    Tarn_push_scope();
    REGEXP *const rx = Compile(pattern.c_str());
    Tarn_pop_scope();
    regnode *node = &RX_BODY(rx)->program->program[1];
    int loops = 0;
    // Following the next links steps from a CURLYX past its body, so each loop is met once and its
    // inner nodes are not visited.
    for (; node && node->type != END; node = Tarn_regnext(node)) {
        if (node->type != CURLYX)
            continue;
        loops++;
        // WHILEM ends the loop body and takes one unit, so it sits just before the node that the
        // CURLYX links to.
        const regnode *const whilem = node + node->next_offset - 1;
        ASSERT_EQ(whilem->type, WHILEM);
        // The low four bits hold the loop's number and the high four hold 15, so loop 3 gives 3 +
        // 240 = 243 and loop 15 gives 255. Number 16 no longer fits in four bits, and the flags
        // stay 0.
        EXPECT_EQ(whilem->flags, loops < 16 ? (U8)(loops | (15 << 4)) : 0) << "loop " << loops;
    }
    // Without this count, a walk that met no loop would pass unnoticed.
    EXPECT_EQ(loops, 17);
}
