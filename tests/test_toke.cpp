// test_toke.cpp: the lexer: keywords, the line buffer, token streams under each lexer state, syntax errors,
// the end of input, documentation and the #! line.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tarn.h"
#include "toke.h"
#include "testutil.h"

namespace {

/* What one run of the tokenizer left. Kept outside the frame that catches a croak, so that nothing the jump
   crosses needs a destructor. */
#define LEX_TOKENS_MAX 160
// The arrays run in parallel: index i in each describes the i-th token, and ntok counts the
// entries filled. Each run zeroes the struct first, so unused entries hold 0, the same value as
// the end-of-input token, and a check on them must look at ntok too. Tests that drive the lexer by
// hand reuse ntok for other counts, such as the bracket depth, and lex_file puts line numbers in
// expects.
struct lex_result {
    int ntok;
    I32 toks[LEX_TOKENS_MAX];
    I32 ivals[LEX_TOKENS_MAX];
    U8 expects[LEX_TOKENS_MAX];
    char texts[LEX_TOKENS_MAX][32]; /* the string of a constant op token, "(null)" for a null op */
    // What TARN_CATCH reports: 0 when the body ran to its end, nonzero when a croak cut it short.
    // The tokens read before the croak are still in the arrays.
    int level;
    // Filled only when the run ends without a croak. The copy stops one byte short of the array,
    // and the zeroing at the start of the run supplies the closing NUL.
    char text_after[256]; /* the buffer from bufptr after the last token */
    line_t line;
};

// One result shared by the tests, so a second lex_run in the same test overwrites the first.
// Whatever is to be checked about a run must be checked before the next one starts.
static lex_result g_res;
// Holds warnings as well as the message of a croak, because both are written to standard error
// while it is captured. A run that ends normally can therefore leave text here too.
static std::string g_stderr;
static std::string g_src; /* the text of the last run */

/* A sub being compiled, with its pad, as the compiler has one when it lexes; undone by the caller's scope. */
static void start_unit(void)
{
    // The old values are saved before they are overwritten, on the scope that the caller has
    // pushed. Called without a scope of its own, the new sub and pad would stay in force until
    // some outer scope ends.
    SAVECOMPPAD();
    SAVESPTR(TL_comppad_name);
    SAVESPTR(TL_compcv);
    TL_compcv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV)); /* kept: freeing a sub is not built yet */
    CvPADLIST(TL_compcv) = Tarn_pad_new(PADnew_SAVE | PADnew_SAVESUB);
}

/* Runs the tokenizer over src. With expect >= 0 the unit starts with that expect value; stops after max
   tokens or at the end of input. A croak is caught; its message is in g_stderr. in_eval makes the text a
   string eval (comments and newlines are skipped, not the end of the text); a croak must not happen then,
   since no eval frame is there to catch it. */
static void lex_run(const char *src, int expect = -1, int max = 64, U8 in_eval = 0)
{
    // Clears the last run's tokens, so that a croak before the first token leaves ntok at 0 and
    // not the results of another text.
    memset(&g_res, 0, sizeof g_res);
    // The loop writes at index ntok while ntok < max, so with the cap of 160 the last index
    // written is 159.
    if (max > LEX_TOKENS_MAX)
        max = LEX_TOKENS_MAX;
    g_src = src;
    tarn_test_main_stash();
    /* A module the lexer loads (the tie module of %+ or %!) runs its BEGIN block as a sub, inside an
       eval: $@ and the glob of @_ as start-up makes them. */
    if (!TL_errgv)
        TL_errgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("@", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV));
    if (!TL_defgv)
        TL_defgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("_", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV));
    // Saved outside the caught body, so the line that puts it back is reached after a croak as
    // well as after a normal end.
    const U8 old_in_eval = TL_in_eval;
    TL_in_eval = in_eval;
    TL_curcop = &TL_compiling;
    CopLINE_set(TL_curcop, 1);
    ::testing::internal::CaptureStderr();
    // The depth is noted before the push. A croak may have left the scope already, so the clean-up
    // below compares with this depth and does not simply pop once.
    const I32 scopes = TL_scopestack_ix;
    Tarn_push_scope();
    int level;
    // The pad must exist before the lexer starts, and the expect value can be set only after
    // Tarn_lex_start, since that call makes the parser that holds it. An expect of -1 keeps the
    // value the lexer chose for itself.
    TARN_CATCH(level, {
        start_unit();
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpv(src, 0)), nullptr, false);
        if (expect >= 0)
            TL_parser->expect = (U8)expect;
        while (g_res.ntok < max) {
            // The value and the expect state are copied straight after the call, because the next
            // call overwrites them. The expect stored for a token is the state after it, that is,
            // what the lexer looks for next: "++" read as a postfix operator leaves
            // EXPECT_OPERATOR, as a prefix it leaves EXPECT_TERM.
            const I32 t = Tarn_yylex();
            g_res.toks[g_res.ntok] = t;
            g_res.ivals[g_res.ntok] = TL_parser->token_value.ival;
            g_res.expects[g_res.ntok] = TL_parser->expect;
            // These token types have their value read as an op, the others as a number. An op that
            // is no constant, or whose constant is undefined, leaves the text empty, which differs
            // from the "(null)" of a missing op. At most 31 bytes are copied, so a longer word is
            // cut and still ends in NUL.
            if (t == TOK_BAREWORD || t == TOK_TERM || t == TOK_METHOD) {
                const OP *const o = TL_parser->token_value.opval;
                if (!o)
                    strcpy(g_res.texts[g_res.ntok], "(null)");
                else if (o->op_type == OP_CONST && cSVOPx(o)->op_sv && SvOK(cSVOPx(o)->op_sv))
                    strncpy(g_res.texts[g_res.ntok], SvPV_nolen(cSVOPx(o)->op_sv), 31);
            }
            // Counted before the test for the end, so a run that reaches the end of input has its
            // closing 0 as the last entry, toks[ntok - 1].
            g_res.ntok++;
            if (t <= 0)
                break;
        }
        strncpy(g_res.text_after, TL_parser->bufptr, sizeof g_res.text_after - 1);
        g_res.line = CopLINE(TL_curcop);
    });
    g_res.level = level;
    // After a normal run this pops the one scope pushed above and with it the parser, the pad and
    // the saved globals. After a croak that has left the scope the loop does nothing.
    while (TL_scopestack_ix > scopes)
        Tarn_pop_scope();
    g_stderr = ::testing::internal::GetCapturedStderr();
    TL_in_eval = old_in_eval;
}

static bool waits_for(const std::string &err)
{
    return tarn_test_waits_for(err);
}

/* Tests that need parts of the interpreter still standing in are skipped, naming what is missing. */
#define LEX_OR_SKIP(...)                                   \
    do {                                                   \
        lex_run(__VA_ARGS__);                              \
        if (g_res.level && waits_for(g_stderr))            \
            GTEST_SKIP() << g_src << ": " << g_stderr;     \
    } while (0)

/* Opens a unit on src for the line-buffer tests; skipped while its services stand in. */
#define OPEN_OR_SKIP(src)                                                          \
    do {                                                                           \
        int lvl_;                                                                  \
        ::testing::internal::CaptureStderr();                                      \
        TARN_CATCH(lvl_, Tarn_lex_start((src), nullptr, false));                   \
        std::string e_ = ::testing::internal::GetCapturedStderr();                 \
        if (lvl_) {                                                                \
            Tarn_pop_scope();                                                      \
            if (waits_for(e_))                                                     \
                GTEST_SKIP() << e_;                                                \
            FAIL() << e_;                                                          \
        }                                                                          \
    } while (0)

// Takes the length from the string value and not from a NUL, and starts at the beginning of the
// buffer, not at bufptr. A unit must be open, since the text is read through TL_parser.
static std::string linestr(void)
{
    return std::string(SvPVX(TL_parser->linestr), SvCUR(TL_parser->linestr));
}

// Gives each test a scope of its own in which it opens a unit with OPEN_OR_SKIP. The parser then
// stays open across the calls of the test body, unlike in lex_run, where it is gone when the run
// returns. Line counting starts at 1.
class LexBuf : public ::testing::Test {
protected:
    void SetUp() override
    {
        tarn_test_main_stash();
        TL_curcop = &TL_compiling;
        CopLINE_set(TL_curcop, 1);
        // Noted before the push, so TearDown brings the stack back to this depth whether the test
        // left its scope open, popped and pushed again, or lost it to a croak.
        scopes_ = TL_scopestack_ix;
        Tarn_push_scope();
    }
    /* Leaving the scope frees the lexer state that the test started in it. */
    void TearDown() override
    {
        while (TL_scopestack_ix > scopes_)
            Tarn_pop_scope();
    }
    I32 scopes_ = 0;
};

} // namespace

/* ---- keywords ---- */

static const char S_all_keywords[] =
    "__FILE__ __LINE__ __PACKAGE__ __DATA__ __END__ AUTOLOAD BEGIN UNITCHECK CORE DESTROY END INIT CHECK "
    "abs accept alarm and atan2 bind binmode bless break caller chdir chmod chomp chop chown chr chroot close "
    "closedir cmp connect continue cos crypt dbmclose dbmopen default defined delete die do dump each else elsif "
    "endgrent endhostent endnetent endprotoent endpwent endservent eof eq eval exec exists exit exp fcntl fileno "
    "flock for foreach fork format formline ge getc getgrent getgrgid getgrnam gethostbyaddr gethostbyname "
    "gethostent getlogin getnetbyaddr getnetbyname getnetent getpeername getpgrp getppid getpriority "
    "getprotobyname getprotobynumber getprotoent getpwent getpwnam getpwuid getservbyname getservbyport "
    "getservent getsockname getsockopt given glob gmtime goto grep gt hex if index int ioctl join keys kill last "
    "lc lcfirst le length link listen local localtime lock log lstat lt m map mkdir msgctl msgget msgrcv msgsnd "
    "my ne next no not oct open opendir or ord our pack package pipe pop pos print printf prototype push q qq qr "
    "quotemeta qw qx rand read readdir readline readlink readpipe recv redo ref rename require reset return "
    "reverse rewinddir rindex rmdir s say scalar seek seekdir select semctl semget semop send setgrent "
    "sethostent setnetent setpgrp setpriority setprotoent setpwent setservent setsockopt shift shmctl shmget "
    "shmread shmwrite shutdown sin sleep socket socketpair sort splice split sprintf sqrt srand stat state study "
    "sub substr symlink syscall sysopen sysread sysseek system syswrite tell telldir tie tied time times tr "
    "truncate uc ucfirst umask undef unless unlink unpack unshift untie until use utime values vec wait waitpid "
    "wantarray warn when while write x xor y";

// The word list is in code order: the n-th word must have code n, up to the sign. A negative code
// marks a word that can be overridden, a positive one a word that cannot. "__FILE__" is first and
// gives -1, "break" is the 22nd and gives -22, and "y" is last and gives 252. A word added to the
// list shifts every code after it.
TEST(Keywords, EveryWordHasItsPlaceAndOverridability)
{
    std::vector<std::string> words;
    const char *p = S_all_keywords;
    while (*p) {
        // Splits at single spaces. The last word has no space after it, so its end is the closing
        // NUL, and p then stays on that NUL and ends the loop. Two spaces in a row would give an
        // empty word and put the count out.
        const char *e = strchr(p, ' ');
        if (!e)
            e = p + strlen(p);
        words.emplace_back(p, (size_t)(e - p));
        p = *e ? e + 1 : e;
    }
    // A wrong count would shift the expected codes and make the loop below report many false
    // differences, so the test stops here.
    ASSERT_EQ(words.size(), 252u);
    int fixed = 0;
    for (size_t i = 0; i < words.size(); i++) {
        // The last argument true makes the feature words count as keywords with their features
        // off. With false, "say" and the like would give 0 here.
        const I32 code = Tarn_keyword(words[i].c_str(), (I32)words[i].size(), true);
        EXPECT_EQ(code < 0 ? -code : code, (I32)(i + 1)) << words[i];
        if (code > 0)
            fixed++;
    }
    // Pins the sign of the codes as a whole: 65 of the 252 words are positive, which leaves 187
    // that can be overridden.
    EXPECT_EQ(fixed, 65);
}

TEST(Keywords, CodesUsedByNumberAndOverrides)
{
    // Spot checks of number and sign together, which the long list checks apart. The last argument
    // is false here, so none of these words may need a feature.
    struct {
        const char *word;
        I32 code;
    } cases[] = {
        {"dump", -45}, {"do", 44},      {"lock", -120}, {"my", 131},  {"require", 167}, {"x", -250},
        {"CORE", -9},  {"__FILE__", -1}, {"__END__", 5}, {"print", 147}, {"open", -137},  {"getprotobynumber", -87},
        {"y", 252},    {"q", 151},       {"abs", -14},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tarn_keyword(c.word, (I32)strlen(c.word), false), c.code) << c.word;
}

TEST(Keywords, ExactCaseAndLength)
{
    const char *nots[] = {"Print", "PRINT", "prin", "printff", "getprotobynumberx", "", "foo", "_"};
    for (const char *w : nots)
        EXPECT_EQ(Tarn_keyword(w, (I32)strlen(w), false), 0) << w;
    // With length 5 only "print" is looked at, which gives its code 147, though the string goes on
    // with "f".
    EXPECT_EQ(Tarn_keyword("printf", 5, false), 147) << "the length decides, not the NUL";
}

TEST(Keywords, FeatureWordsNeedTheirFeature)
{
    // The hints are global, so they are saved and put back at the end. Clearing this bit leaves
    // the feature words without a feature that could turn them on, and the last argument of
    // Tarn_keyword then decides alone: false gives 0, true gives the code.
    const U32 old_hints = TL_hints;
    TL_hints &= ~(U32)HINT_LOCALIZE_HH;
    const char *features[] = {"say", "state", "given", "when", "default", "break"};
    for (const char *w : features) {
        EXPECT_EQ(Tarn_keyword(w, (I32)strlen(w), false), 0) << w;
        EXPECT_NE(Tarn_keyword(w, (I32)strlen(w), true), 0) << w;
    }
    EXPECT_EQ(Tarn_keyword("break", 5, true), -22) << "break is the one overridable feature word";
    EXPECT_EQ(Tarn_keyword("say", 3, true), 175);
    TL_hints = old_hints;
}

TEST(Keywords, ElseifWarnsAndIsNoKeyword)
{
    ::testing::internal::CaptureStderr();
    // The code is 0, so the lexer goes on to treat "elseif" as an ordinary word. The warning is
    // the only sign of the misspelling at this point.
    const I32 code = Tarn_keyword("elseif", 6, false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_NE(err.find("elseif should be elsif"), std::string::npos) << err;
}

/* ---- the line buffer ---- */

namespace {
/* Opens a unit on src, changes the buffer, and returns the buffer as first made and the caller's text after. */
static std::string open_copy(SV *const code, std::string *buffer, bool *shared, bool *invariant)
{
    Tarn_push_scope();
    int level;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, {
        Tarn_lex_start(code, nullptr, false);
        *buffer = linestr();
        *shared = TL_parser->linestr == code;
        *invariant = TL_parser->buf_end == SvPVX(TL_parser->linestr) + SvCUR(TL_parser->linestr) &&
                     *TL_parser->buf_end == '\0';
        Tarn_lex_stuff_pvn("zz", 2, 0);
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    Tarn_pop_scope();
    // The prefix keeps a failure from passing for the caller's text, and the message behind it
    // lets the test decide whether to skip.
    if (level)
        return "CROAK:" + err;
    return code ? std::string(SvPVX(code), SvCUR(code)) : std::string();
}
} // namespace

// A text that does not end in ";" gets "\n;" added, so "1" becomes "1\n;", while "1;" stays as it
// is. An empty text and a null one both become "\n;". The newline matters: without it, a comment
// on the last line would swallow the added semicolon.
TEST(LexOpen, OpeningAUnitCopiesTheText)
{
    struct {
        const char *src;
        const char *buffer;
    } cases[] = {{"1", "1\n;"}, {"1;", "1;"}, {"", "\n;"}, {"a\nb", "a\nb\n;"}, {nullptr, "\n;"}};
    for (const auto &c : cases) {
        std::string buffer;
        bool shared = true, invariant = false;
        SV *const code = c.src ? Tarn_sv_2mortal(Tarn_newSVpv(c.src, 0)) : nullptr;
        const std::string after = open_copy(code, &buffer, &shared, &invariant);
        if (waits_for(after))
            GTEST_SKIP() << after;
        EXPECT_EQ(buffer, c.buffer);
        /* the caller's value is never the lexer's buffer: changing the buffer leaves it alone */
        EXPECT_FALSE(shared);
        EXPECT_TRUE(invariant);
        if (c.src) {
            EXPECT_EQ(after, c.src);
        }
    }
}

TEST_F(LexBuf, StuffingConvertsBetweenBytesAndUtf8)
{
    OPEN_OR_SKIP(Tarn_sv_2mortal(Tarn_newSVpv("ab", 0)));
    // Moves between "a" and "b", where the stuffed text goes in. Stuffing leaves bufptr alone, so
    // each later piece lands in front of the one before it.
    TL_parser->bufptr++;
    Tarn_lex_stuff_pvn("\xE9", 1, 0); /* byte buffer, byte text: as it is */
    EXPECT_EQ(linestr(), "a\xE9" "b\n;");
    Tarn_lex_stuff_pvn("\xC3\xA9", 2, LEXF_UTF8_TEXT); /* UTF-8 text into a byte buffer */
    EXPECT_EQ(linestr(), "a\xE9\xE9" "b\n;");
    // Only the flag changes; the bytes already in the buffer are not converted. That is enough
    // here, since the test looks at how the newly stuffed byte is encoded: \xE9 goes in as the two
    // bytes \xC3\xA9, while the older \xE9 bytes stay single.
    SvUTF8_on(TL_parser->linestr);
    ASSERT_TRUE(Tarn_lex_bufutf8());
    Tarn_lex_stuff_pvn("\xE9", 1, 0); /* a byte into a UTF-8 buffer */
    EXPECT_EQ(linestr(), "a\xC3\xA9\xE9\xE9" "b\n;");
    EXPECT_EQ(TL_parser->bufptr, SvPVX(TL_parser->linestr) + 1) << "bufptr stays";
    // The croak below needs a byte buffer again. In a UTF-8 buffer the character would fit.
    SvUTF8_off(TL_parser->linestr);
    /* a croak leaves every scope, and with it the unit: this comes last */
    std::string err;
    // \xC4\x80 is U+0100, the first code point above Latin-1, so no single byte can stand for it
    // in a byte buffer.
    TARN_CROAK_TEXT(err, Tarn_lex_stuff_pvn("\xC4\x80", 2, LEXF_UTF8_TEXT));
    EXPECT_NE(err.find("Lexing code attempted to stuff non-Latin-1 character into Latin-1 input"), std::string::npos);
}

/* Opens a unit and calls one line-buffer function wrongly; the croak leaves the unit's scope. */
static std::string bad_flag_text(int which)
{
    std::string err;
    Tarn_push_scope();
    Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpv("abc", 0)), nullptr, false);
    // The buffer is "abc\n;" and bufptr is at its start. So end + 1 lies outside the text for
    // Tarn_lex_unstuff and Tarn_lex_read_to, while Tarn_lex_discard_to already refuses end itself,
    // because it may not drop text that has not been read yet.
    char *const end = TL_parser->buf_end;
    switch (which) {
    case 0: TARN_CROAK_TEXT(err, Tarn_lex_stuff_pvn("x", 1, 0x4)); break;
    case 1: TARN_CROAK_TEXT(err, Tarn_lex_stuff_sv(&TL_sv_no, LEXF_UTF8_TEXT)); break;
    case 2: TARN_CROAK_TEXT(err, Tarn_lex_unstuff(end + 1)); break;
    case 3: TARN_CROAK_TEXT(err, Tarn_lex_read_to(end + 1)); break;
    case 4: TARN_CROAK_TEXT(err, Tarn_lex_discard_to(end)); break;
    case 5: TARN_CROAK_TEXT(err, Tarn_lex_next_chunk(LEXF_UTF8_TEXT)); break;
    case 6: TARN_CROAK_TEXT(err, Tarn_lex_peek_unichar(LEXF_NO_READ)); break;
    case 7: TARN_CROAK_TEXT(err, Tarn_lex_read_unichar(LEXF_UTF8_TEXT)); break;
    default: TARN_CROAK_TEXT(err, Tarn_lex_read_space(LEXF_UTF8_TEXT)); break;
    }
    if (TL_scopestack_ix > 0 && TL_parser)
        Tarn_pop_scope();
    return err;
}

TEST_F(LexBuf, MalformedUtf8DiesWithTheCodecsMessage)
{
    OPEN_OR_SKIP(Tarn_sv_2mortal(Tarn_newSVpv("ab", 0)));
    std::string err;
    // \x80 is a continuation byte with no lead byte before it, so it cannot begin a character.
    TARN_CROAK_TEXT(err, Tarn_lex_stuff_pvn("\x80", 1, LEXF_UTF8_TEXT));
    EXPECT_NE(err.find("Malformed UTF-8 character"), std::string::npos) << err;
}

TEST_F(LexBuf, BadFlagsAndPositionsAreInternalErrors)
{
    // This first unit only finds out whether a unit can be opened at all. It is dropped at once by
    // the pop, and bad_flag_text opens its own unit for each case inside the new scope.
    OPEN_OR_SKIP(Tarn_sv_2mortal(Tarn_newSVpv("abc", 0)));
    Tarn_pop_scope();
    Tarn_push_scope();
    const char *const names[] = {"lex_stuff_pvn", "lex_stuff_sv", "lex_unstuff", "lex_read_to", "lex_discard_to",
                                 "lex_next_chunk", "lex_peek_unichar", "lex_read_unichar", "lex_read_space"};
    for (int i = 0; i < 9; i++) {
        const std::string err = bad_flag_text(i);
        EXPECT_NE(err.find(std::string("Lexing code internal error (") + names[i] + ")"), std::string::npos)
            << names[i] << ": " << err;
    }
}

TEST_F(LexBuf, ReadingCharactersAndSpace)
{
    OPEN_OR_SKIP(Tarn_sv_2mortal(Tarn_newSVpv("\xC3 \t# note\n\013x", 0)));
    // In UTF-8, \xC3 would be the lead byte of a two-byte character. The buffer is not marked as
    // UTF-8, so the byte counts as a character of its own and bufptr moves by one.
    EXPECT_EQ(Tarn_lex_read_unichar(0), 0xC3) << "a byte buffer gives bytes";
    EXPECT_EQ(TL_parser->bufptr, SvPVX(TL_parser->linestr) + 1);
    const line_t line = CopLINE(TL_curcop);
    // One call passes the space, the tab, the whole comment and its newline, then stops at the
    // vertical tab. The newline raises the line number and sets line_start to the byte after it,
    // which is where bufptr stands.
    Tarn_lex_read_space(0);
    EXPECT_EQ(*TL_parser->bufptr, '\013') << "vertical tab is no white space here";
    EXPECT_EQ(CopLINE(TL_curcop), line + 1) << "the newline counted the line";
    EXPECT_EQ(TL_parser->line_start, TL_parser->bufptr);
    // Jumps to the end by hand, so the next read has to ask for more input. A string has none, and
    // the answer is -1 with bufptr unmoved.
    TL_parser->bufptr = TL_parser->buf_end;
    EXPECT_EQ(Tarn_lex_read_unichar(0), -1) << "a string source has no more";
    EXPECT_EQ(TL_parser->bufptr, TL_parser->buf_end) << "still at the end of the text";
}

TEST_F(LexBuf, CommentToTheEndOfTheBuffer)
{
    // The text ends in ";", so opening the unit adds no newline and the comment has nothing to
    // stop it before the end of the buffer. With LEXF_NO_READ the call must stop there and not ask
    // for more input.
    OPEN_OR_SKIP(Tarn_sv_2mortal(Tarn_newSVpv("  # no newline;", 0)));
    Tarn_lex_read_space(LEXF_NO_READ);
    EXPECT_EQ(TL_parser->bufptr, TL_parser->buf_end);
}

TEST_F(LexBuf, UnstuffReadToAndDiscard)
{
    OPEN_OR_SKIP(Tarn_sv_2mortal(Tarn_newSVpv("ab\ncdef", 0)));
    char *buf = SvPVX(TL_parser->linestr);
    // The buffer is "ab\ncdef\n;". Reading to offset 4 passes the newline at offset 2, so
    // line_start becomes 3, the "c", and bufptr is left on the "d".
    Tarn_lex_read_to(buf + 4);
    EXPECT_EQ(TL_parser->line_start, buf + 3);
    // Removes the text from bufptr up to the pointer, here offsets 4 to 5, which is the "d". What
    // was read before bufptr stays in the buffer.
    Tarn_lex_unstuff(buf + 5);
    EXPECT_EQ(linestr(), "ab\ncef\n;");
    // One pointer of each kind for the cut at offset 4: prev_bufptr and last_unary lie before it,
    // last_listop behind it. The discard raises prev_bufptr to the cut, clears last_unary, and
    // moves last_listop from 5 to 5 - 4 = 1.
    TL_parser->prev_bufptr = buf + 1;
    TL_parser->last_unary = buf + 1;
    TL_parser->last_listop = buf + 5;
    // Drops the four bytes already read and moves the rest to the front, so offsets taken before
    // this call no longer fit. That is why the checks below start from SvPVX again and not from
    // buf.
    Tarn_lex_discard_to(TL_parser->bufptr);
    EXPECT_EQ(linestr(), "ef\n;");
    EXPECT_EQ(TL_parser->bufptr, SvPVX(TL_parser->linestr));
    EXPECT_EQ(TL_parser->prev_bufptr, TL_parser->bufptr) << "raised to the cut, then shifted";
    EXPECT_EQ(TL_parser->last_unary, nullptr);
    EXPECT_EQ(TL_parser->last_listop, SvPVX(TL_parser->linestr) + 1);
}

TEST_F(LexBuf, LineDirectives)
{
    OPEN_OR_SKIP(Tarn_sv_2mortal(Tarn_newSVpv("x", 0)));
    tarn_test_main_stash();
    struct {
        const char *line;
        // A 0 marks a line that is not accepted as a directive, so the count must go on from where
        // it was.
        line_t next_line; /* the number the following line gets */
        const char *file;  /* null: unchanged */
    } cases[] = {
        {"# line 20 \"lib/x.tl\"\n", 20, "lib/x.tl"},
        {"#line 7\n", 7, nullptr},
        {"# line 30 other.tl\n", 30, "other.tl"},
        {"# line20 \"y.tl\"\n", 0, nullptr},
        {"# line 20 foo bar\n", 0, nullptr},
        {"#  line 5 \t\r\n", 5, nullptr},
    };
    for (const auto &c : cases) {
        // Starts each case from the same line, so a refused directive shows as 101 for the next
        // line whatever the case before it set. The file name is not reset; it is compared with
        // the one in force just before the call.
        CopLINE_set(TL_curcop, 100);
        GV *const before = CopFILEGV(TL_curcop);
        Tarn_toke_incline(c.line);
        if (c.next_line) {
            EXPECT_EQ(CopLINE(TL_curcop) + 1, c.next_line) << c.line;
        } else {
            EXPECT_EQ(CopLINE(TL_curcop), 101u) << c.line;
        }
        GV *const after = CopFILEGV(TL_curcop);
        if (c.file) {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(SvPVX(GvSV(after)), c.file);
        } else {
            EXPECT_EQ(after, before) << c.line;
        }
    }
}

TEST_F(LexBuf, EndOfInputTerminators)
{
    OPEN_OR_SKIP(Tarn_sv_2mortal(Tarn_newSVpv("1", 0)));
    const U8 old_in_eval = TL_in_eval;
    // The closing text depends on TL_in_eval, TL_minus_p and TL_minus_n, so all three are set by
    // hand. LEXF_FORCE_EOF makes Tarn_lex_next_chunk act as if the input had ended.
    TL_in_eval = 0;
    TL_minus_p = true;
    TL_minus_n = true;
    // The old text has to count as read. Without LEXF_KEEP_PREVIOUS or the like in the flags, the
    // next chunk then takes its place, which is why linestr() shows the terminator alone.
    TL_parser->bufptr = TL_parser->buf_end;
    EXPECT_TRUE(Tarn_lex_next_chunk(LEXF_FORCE_EOF));
    // With both switches set, the longer ending with the "continue" block is used, and the call
    // clears both. That is why the second call finds neither set and gives a plain ";".
    EXPECT_EQ(linestr(), ";}continue{print or die qq(-p destination: $!\\n);}");
    EXPECT_EQ(SvCUR(TL_parser->linestr), 50u);
    EXPECT_FALSE(TL_minus_p);
    EXPECT_FALSE(TL_minus_n);
    TL_parser->bufptr = TL_parser->buf_end;
    EXPECT_TRUE(Tarn_lex_next_chunk(LEXF_FORCE_EOF));
    EXPECT_EQ(linestr(), ";") << "the terminator comes once";
    // With TL_in_eval set, the switch has no effect on the ending, because the loop belongs to the
    // main script and not to a text evaluated inside it. The flag is put back by hand afterwards,
    // so that later tests start without it.
    TL_minus_n = true;
    TL_in_eval = 1;
    TL_parser->bufptr = TL_parser->buf_end;
    EXPECT_TRUE(Tarn_lex_next_chunk(LEXF_FORCE_EOF));
    EXPECT_EQ(linestr(), ";") << "a required file or eval gets ';' only";
    TL_minus_n = false;
    TL_in_eval = 0;
    TL_parser->bufptr = TL_parser->buf_end;
    EXPECT_FALSE(Tarn_lex_next_chunk(0)) << "a string source has nothing more to read";
    TL_in_eval = old_in_eval;
}

/* ---- operators under each expect value ---- */

namespace {
// One row of the operator table. Only the first ntok entries of toks are compared, while ival and
// expect_after belong to the first token alone. Here -1 means "do not check", since 0 is a real
// value: ".." carries 0 and "..." carries 128.
struct tok_case {
    int expect;      /* expect value the unit starts with */
    const char *src; /* source text */
    int ntok;        /* how many tokens to check */
    I32 toks[4];     /* the tokens */
    I32 ival;        /* value of the first token, or -1 when it has none to check */
    int expect_after; /* expect after the first token, or -1 */
};
} // namespace

// The same characters give different tokens depending on the expect value at the start. "~~" is
// one smart match where an operator may come, but two "~" where a term must come; "++" is postfix
// in the first place and prefix in the second. The last row shows that \x04 ends the text: the
// tokens are ";" and 0, and the "((" behind it is not read.
TEST(LexTokens, OperatorsByWhatIsExpected)
{
    // An assignment token carries the op it combines with, so "*=" is TOK_ASSIGN with OP_MULTIPLY
    // and a plain "=" has 0. Families such as TOK_MULTIPLICATIVE work the same way: the token
    // gives the precedence, and the value tells "/", "%", "*" and "x" apart.
    const tok_case cases[] = {
        {EXPECT_OPERATOR, "&&=", 1, {TOK_ASSIGN}, OP_ANDASSIGN, EXPECT_TERM},
        {EXPECT_OPERATOR, "||=", 1, {TOK_ASSIGN}, OP_ORASSIGN, EXPECT_TERM},
        {EXPECT_OPERATOR, "//=", 1, {TOK_ASSIGN}, OP_DORASSIGN, EXPECT_TERM},
        {EXPECT_OPERATOR, "*=", 1, {TOK_ASSIGN}, OP_MULTIPLY, EXPECT_TERM},
        {EXPECT_OPERATOR, "**=", 1, {TOK_ASSIGN}, OP_POW, EXPECT_TERM},
        {EXPECT_OPERATOR, "**", 1, {TOK_POWER}, OP_POW, EXPECT_TERM},
        {EXPECT_OPERATOR, "<<=", 1, {TOK_ASSIGN}, OP_LEFT_SHIFT, EXPECT_TERM},
        {EXPECT_OPERATOR, ">>", 1, {TOK_SHIFT}, OP_RIGHT_SHIFT, EXPECT_TERM},
        {EXPECT_OPERATOR, ".=", 1, {TOK_ASSIGN}, OP_CONCAT, EXPECT_TERM},
        {EXPECT_TERM, "=", 1, {TOK_ASSIGN}, 0, EXPECT_TERM},
        {EXPECT_OPERATOR, "&&", 1, {TOK_AND}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "||", 1, {TOK_OR}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "//", 1, {TOK_DEFINED_OR}, -1, EXPECT_TERM},
        {EXPECT_TERM_OR_DOR, "//", 1, {TOK_DEFINED_OR}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "/", 1, {TOK_MULTIPLICATIVE}, OP_DIVIDE, EXPECT_TERM},
        {EXPECT_OPERATOR, "%", 1, {TOK_MULTIPLICATIVE}, OP_MODULO, EXPECT_TERM},
        {EXPECT_OPERATOR, "*", 1, {TOK_MULTIPLICATIVE}, OP_MULTIPLY, EXPECT_TERM},
        {EXPECT_OPERATOR, "x3", 1, {TOK_MULTIPLICATIVE}, OP_REPEAT, EXPECT_TERM},
        {EXPECT_OPERATOR, "?", 1, {'?'}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "...", 1, {TOK_RANGE}, 128, EXPECT_TERM},
        {EXPECT_OPERATOR, "..", 1, {TOK_RANGE}, 0, EXPECT_TERM},
        {EXPECT_STATEMENT, "...", 1, {TOK_ELLIPSIS}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, ".", 1, {TOK_ADDITIVE}, OP_CONCAT, EXPECT_TERM},
        {EXPECT_OPERATOR, "+", 1, {TOK_ADDITIVE}, OP_ADD, EXPECT_TERM},
        {EXPECT_OPERATOR, "-", 1, {TOK_ADDITIVE}, OP_SUBTRACT, EXPECT_TERM},
        {EXPECT_TERM, "- 1", 1, {'-'}, -1, EXPECT_TERM},
        {EXPECT_TERM, "+ 1", 1, {'+'}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "++", 1, {TOK_POST_INC}, -1, EXPECT_OPERATOR},
        {EXPECT_TERM, "++", 1, {TOK_PRE_INC}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "--", 1, {TOK_POST_DEC}, -1, EXPECT_OPERATOR},
        {EXPECT_TERM, "--", 1, {TOK_PRE_DEC}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "<=>", 1, {TOK_EQUALITY}, OP_NCMP, EXPECT_TERM},
        {EXPECT_OPERATOR, "<=", 1, {TOK_RELATIONAL}, OP_LE, EXPECT_TERM},
        {EXPECT_OPERATOR, "<", 1, {TOK_RELATIONAL}, OP_LT, EXPECT_TERM},
        {EXPECT_OPERATOR, ">=", 1, {TOK_RELATIONAL}, OP_GE, EXPECT_TERM},
        {EXPECT_OPERATOR, ">", 1, {TOK_RELATIONAL}, OP_GT, EXPECT_TERM},
        {EXPECT_OPERATOR, "==", 1, {TOK_EQUALITY}, OP_EQ, EXPECT_TERM},
        {EXPECT_OPERATOR, "!=", 1, {TOK_EQUALITY}, OP_NE, EXPECT_TERM},
        {EXPECT_OPERATOR, "=~", 1, {TOK_BIND}, OP_MATCH, EXPECT_TERM},
        {EXPECT_OPERATOR, "!~", 1, {TOK_BIND}, OP_NOT, EXPECT_TERM},
        {EXPECT_OPERATOR, "~~", 1, {TOK_EQUALITY}, OP_SMARTMATCH, EXPECT_TERM},
        {EXPECT_TERM_OR_DOR, "~~", 1, {TOK_EQUALITY}, OP_SMARTMATCH, EXPECT_TERM},
        {EXPECT_TERM, "~~", 2, {'~', '~'}, -1, EXPECT_TERM},
        {EXPECT_TERM, "!", 1, {'!'}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "=>", 1, {','}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, ",", 1, {','}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "|", 1, {TOK_BIT_OR}, OP_BIT_OR, EXPECT_TERM},
        {EXPECT_OPERATOR, "^", 1, {TOK_BIT_OR}, OP_BIT_XOR, EXPECT_TERM},
        {EXPECT_OPERATOR, "&", 1, {TOK_BIT_AND}, OP_BIT_AND, EXPECT_TERM},
        {EXPECT_OPERATOR, "&=", 1, {TOK_ASSIGN}, OP_BIT_AND, EXPECT_TERM},
        {EXPECT_TERM, "\\", 1, {TOK_BACKSLASH}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "->$", 1, {TOK_ARROW}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, "->[", 2, {TOK_ARROW, '['}, -1, EXPECT_OPERATOR},
        {EXPECT_OPERATOR, "->  (", 2, {TOK_ARROW, '('}, -1, EXPECT_OPERATOR},
        {EXPECT_TERM, "-e ", 1, {TOK_UNARY}, OP_FTIS, EXPECT_TERM_OR_DOR},
        {EXPECT_TERM, "-M(", 1, {TOK_UNARY}, OP_FTMTIME, EXPECT_TERM_OR_DOR},
        {EXPECT_TERM, "-j ", 1, {'-'}, -1, EXPECT_TERM},
        {EXPECT_TERM, "-e => 1", 4, {'-', TOK_BAREWORD, ',', TOK_TERM}, -1, EXPECT_TERM},
        {EXPECT_TERM, "-x=>2", 4, {'-', TOK_BAREWORD, ',', TOK_TERM}, -1, EXPECT_TERM},
        {EXPECT_OPERATOR, ";", 1, {';'}, -1, EXPECT_TERM},
        {EXPECT_TERM, "(", 1, {'('}, -1, EXPECT_TERM},
        {EXPECT_TERM, ")", 1, {')'}, -1, EXPECT_OPERATOR},
        {EXPECT_TERM, ") {", 1, {')'}, -1, EXPECT_BLOCK},
        {EXPECT_TERM, "[", 1, {'['}, -1, EXPECT_TERM},
        {EXPECT_TERM, "[]", 2, {'[', ']'}, -1, EXPECT_TERM},
        {EXPECT_TERM, "~", 1, {'~'}, -1, EXPECT_TERM},
        {EXPECT_TERM, "\x04((", 2, {';', 0}, -1, -1},
    };
    for (const auto &c : cases) {
        LEX_OR_SKIP(c.src, c.expect, c.ntok);
        ASSERT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        // Checked before the comparison, because an entry beyond ntok would read as 0 and look
        // like the end of input.
        ASSERT_GE(g_res.ntok, c.ntok) << c.src;
        for (int i = 0; i < c.ntok; i++)
            EXPECT_EQ(g_res.toks[i], c.toks[i]) << c.src << " token " << i;
        if (c.ival >= 0) {
            EXPECT_EQ(g_res.ivals[0], c.ival) << c.src;
        }
        if (c.expect_after >= 0) {
            EXPECT_EQ(g_res.expects[0], c.expect_after) << c.src;
        }
    }
}

TEST(LexTokens, BracesAndTheirClosingSeparator)
{
    /* A closing brace reaches the parser as ";" then "}"; the line rides on "{". */
    LEX_OR_SKIP("{ }", EXPECT_BLOCK);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    ASSERT_GE(g_res.ntok, 3);
    EXPECT_EQ(g_res.toks[0], '{');
    EXPECT_EQ(g_res.ivals[0], 1);
    EXPECT_EQ(g_res.expects[0], EXPECT_STATEMENT);
    EXPECT_EQ(g_res.toks[1], ';');
    EXPECT_EQ(g_res.toks[2], '}');
    EXPECT_EQ(g_res.expects[2], EXPECT_STATEMENT) << "the pushed expect comes back";

    // From here on each run stops after one token, since only the choice between a block and an
    // anonymous hash matters. At the start of a statement the lexer looks past the brace: a string
    // or a capitalised word followed by a comma, or any of the tested words followed by "=>",
    // means a hash. "foo," stays a block because a lower-case word there may be a function call.
    LEX_OR_SKIP("{}", EXPECT_TERM, 1);
    EXPECT_EQ(g_res.toks[0], TOK_ANON_HASH);
    LEX_OR_SKIP("{}", EXPECT_STATEMENT, 1);
    EXPECT_EQ(g_res.toks[0], TOK_ANON_HASH) << "an empty pair at the start of a statement is a hash";
    LEX_OR_SKIP("{ ; }", EXPECT_STATEMENT, 1);
    EXPECT_EQ(g_res.toks[0], '{');
    EXPECT_EQ(g_res.expects[0], EXPECT_STATEMENT);
    LEX_OR_SKIP("{ 'a', 1 }", EXPECT_STATEMENT, 1);
    EXPECT_EQ(g_res.toks[0], TOK_ANON_HASH) << "a quoted string and a comma make a hash";
    LEX_OR_SKIP("{ q(a) => 1 }", EXPECT_STATEMENT, 1);
    EXPECT_EQ(g_res.toks[0], TOK_ANON_HASH);
    LEX_OR_SKIP("{ \"a\\\"b\" , 1 }", EXPECT_STATEMENT, 1);
    EXPECT_EQ(g_res.toks[0], TOK_ANON_HASH) << "escaped quotes inside the string";
    LEX_OR_SKIP("{ foo, 1 }", EXPECT_STATEMENT, 1);
    EXPECT_EQ(g_res.toks[0], '{') << "a lower-case word and a comma open a block";
    LEX_OR_SKIP("{ Foo, 1 }", EXPECT_STATEMENT, 1);
    EXPECT_EQ(g_res.toks[0], TOK_ANON_HASH);
    LEX_OR_SKIP("{ x => 1 }", EXPECT_STATEMENT, 1);
    EXPECT_EQ(g_res.toks[0], TOK_ANON_HASH);
}

TEST(LexTokens, DeepNestingGrowsTheBracketStack)
{
    // Written out by hand and not through lex_run, because 300 pairs give more tokens than the
    // result arrays can hold. The tokens are counted as they come and are not stored.
    std::string src;
    for (int i = 0; i < 300; i++)
        src += "{";
    for (int i = 0; i < 300; i++)
        src += "}";
    memset(&g_res, 0, sizeof g_res);
    TL_curcop = &TL_compiling;
    const U8 old_in_eval = TL_in_eval;
    TL_in_eval = 0;
    Tarn_push_scope();
    int level;
    int opens = 0, closes = 0;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, {
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpvn(src.data(), src.size())), nullptr, false);
        TL_parser->expect = EXPECT_BLOCK;
        for (;;) {
            const I32 t = Tarn_yylex();
            if (t <= 0)
                break;
            // The 299 outer braces open blocks and only the innermost one opens a hash, so both
            // kinds must be counted to reach 300.
            if (t == '{' || t == TOK_ANON_HASH) /* the innermost pair is an empty hash */
                opens++;
            else if (t == '}')
                closes++;
        }
        g_res.ntok = TL_parser->bracket_depth;
    });
    g_stderr = ::testing::internal::GetCapturedStderr();
    Tarn_pop_scope();
    TL_in_eval = old_in_eval;
    if (level && waits_for(g_stderr))
        GTEST_SKIP() << g_stderr;
    ASSERT_EQ(level, 0) << g_stderr;
    EXPECT_EQ(opens, 300);
    EXPECT_EQ(closes, 300);
    // In this test ntok holds the bracket depth at the end of input, which is 0 when every opening
    // bracket has been popped again.
    EXPECT_EQ(g_res.ntok, 0);
}

TEST(LexTokens, AClosingBraceAfterSquareBracketsPopsWhatTheyPushed)
{
    /* The "{ }" leaves its pushed EXPECT_STATEMENT in the first slot; the "[" must overwrite it. */
    LEX_OR_SKIP("{ } [ }", EXPECT_BLOCK, 64, 1 | 2);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    // The tokens are "{", ";", "}", "[", ";", "}", because each closing brace arrives as two. The
    // last brace closes a square bracket; the eval flags turn that error into a warning, so the
    // run can go on and show which expect value was popped.
    ASSERT_GE(g_res.ntok, 6);
    EXPECT_EQ(g_res.toks[3], '[');
    EXPECT_EQ(g_res.toks[4], ';');
    EXPECT_EQ(g_res.expects[4], EXPECT_OPERATOR) << "the slot of the square bracket, not a stale one";
    EXPECT_EQ(g_res.toks[5], '}');

    /* Deeper than the stack's first size: every square bracket makes room for its slot. */
    std::string src(BRACKET_STACK_START + 1, '[');
    // The brackets take up tokens 0 to BRACKET_STACK_START, one more than the stack first has room
    // for. The ";" of the closing brace is therefore token BRACKET_STACK_START + 1 and its "}" the
    // one after.
    src += "}";
    LEX_OR_SKIP(src.c_str(), EXPECT_TERM, BRACKET_STACK_START + 4, 1 | 2);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    ASSERT_GE(g_res.ntok, BRACKET_STACK_START + 3);
    EXPECT_EQ(g_res.toks[BRACKET_STACK_START + 1], ';');
    EXPECT_EQ(g_res.expects[BRACKET_STACK_START + 1], EXPECT_OPERATOR);
    EXPECT_EQ(g_res.toks[BRACKET_STACK_START + 2], '}');
}

TEST(LexTokens, CaseModifiersOfAnInterpolatedString)
{
    /* "\Ux\E" seen from the case-modifier state: uc ( ... ) */
    memset(&g_res, 0, sizeof g_res);
    // Only the first two calls return tokens. The third entry of toks holds the letter on the case
    // stack and ntok holds the depth of that stack, both copied out here because the parser is
    // gone once the scope is popped.
    TL_curcop = &TL_compiling;
    Tarn_push_scope();
    int level;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, {
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpv("\\U", 0)), nullptr, false);
        yy_parser *const p = TL_parser;
        /* only the modifier itself: the buffer ends right after it */
        p->buf_end = p->bufptr + 2;
        p->lexer_state = LEXST_CASE_MOD;
        g_res.toks[0] = Tarn_yylex(); /* pushes "(" and the listop; the queue hands out the listop */
        g_res.ivals[0] = p->token_value.ival;
        g_res.toks[1] = Tarn_yylex();
        g_res.toks[2] = (I32)(p->case_stack[0]);
        g_res.ntok = p->case_depth;
    });
    g_stderr = ::testing::internal::GetCapturedStderr();
    Tarn_pop_scope();
    if (level && waits_for(g_stderr))
        GTEST_SKIP() << g_stderr;
    ASSERT_EQ(level, 0) << g_stderr;
    EXPECT_EQ(g_res.toks[0], TOK_LISTOP_PAREN);
    EXPECT_EQ(g_res.ivals[0], OP_UC);
    EXPECT_EQ(g_res.toks[1], '(');
    EXPECT_EQ(g_res.toks[2], 'U');
    EXPECT_EQ(g_res.ntok, 1);
}

TEST(LexTokens, ForcedTokensComeOutNewestFirst)
{
    Tarn_push_scope();
    int level;
    ::testing::internal::CaptureStderr();
    // The value goes into forced_vals at forced_count before Tarn_toke_force_next is called, since
    // that call moves the count on. The queue works as a stack: ")" with 11 goes in first and
    // comes out last, after TOK_TERM with 22. Only the first push saves the lexer's state, so
    // changing expect between the two pushes does not alter what is resumed when the queue is
    // empty.
    TARN_CATCH(level, {
        Tarn_lex_start(nullptr, nullptr, false);
        yy_parser *const p = TL_parser;
        p->expect = EXPECT_OPERATOR;
        p->forced_vals[p->forced_count].ival = 11;
        Tarn_toke_force_next(')');
        p->expect = EXPECT_TERM;
        p->forced_vals[p->forced_count].ival = 22;
        Tarn_toke_force_next(TOK_TERM);
        EXPECT_EQ(p->lexer_state, LEXST_QUEUED);
        EXPECT_EQ(p->deferred_expect, EXPECT_OPERATOR) << "the expect of the first push is resumed";
        EXPECT_EQ(Tarn_yylex(), TOK_TERM);
        EXPECT_EQ(p->token_value.ival, 22);
        EXPECT_EQ(Tarn_yylex(), ')');
        EXPECT_EQ(p->token_value.ival, 11);
        EXPECT_EQ(p->lexer_state, LEXST_NORMAL);
        EXPECT_EQ(p->expect, EXPECT_OPERATOR);
    });
    g_stderr = ::testing::internal::GetCapturedStderr();
    Tarn_pop_scope();
    if (level && waits_for(g_stderr))
        GTEST_SKIP() << g_stderr;
    EXPECT_EQ(level, 0) << g_stderr;
}

/* ---- syntax errors and diagnostics ---- */

TEST(LexErrors, UnrecognizedCharacterShowsColumnAndContext)
{
    LEX_OR_SKIP("((((((((((((\x80", EXPECT_TERM);
    ASSERT_NE(g_res.level, 0);
    // Twelve brackets come before the bad byte, so it is in column 13, but the message shows only
    // the last ten of them. In the second text there are just two, and both are shown.
    EXPECT_NE(g_stderr.find("Unrecognized character \\x80; marked by <-- HERE after ((((((((((<-- HERE near column 13"),
              std::string::npos)
        << g_stderr;
    LEX_OR_SKIP("((\x01", EXPECT_TERM);
    EXPECT_NE(g_stderr.find("Unrecognized character \\x01; marked by <-- HERE after ((<-- HERE near column 3"),
              std::string::npos)
        << g_stderr;
}

TEST(LexErrors, UnbalancedBracketsAtTheEnd)
{
    struct {
        const char *src;
        int expect;
        const char *message;
    } cases[] = {
        {"{ ;", EXPECT_BLOCK, "Missing right curly or square bracket"},
        {"[", EXPECT_TERM, "Missing right curly or square bracket"},
        {"]", EXPECT_OPERATOR, "Unmatched right square bracket"},
        {"}", EXPECT_OPERATOR, "Unmatched right curly bracket"},
    };
    for (const auto &c : cases) {
        // With these eval flags the error is written out and lexing goes on, so the level must
        // stay 0. The test can then also check that an unbalanced text still reaches its end.
        LEX_OR_SKIP(c.src, c.expect, 64, 1 | 2); /* syntax errors as warnings */
        EXPECT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        EXPECT_NE(g_stderr.find(c.message), std::string::npos) << c.src << ": " << g_stderr;
        EXPECT_EQ(g_res.toks[g_res.ntok - 1], 0) << "the end of input still comes";
    }
}

namespace {
/* Reports one syntax error in warn-only mode over a prepared state and returns what was written. */
static std::string yyerror_text(const char *src, void (*prepare)(yy_parser *), bool counted = false)
{
    std::string out;
    int level;
    TL_curcop = &TL_compiling;
    tarn_test_main_stash();
    CopFILEGV(TL_curcop) = Tarn_gv_fetchfile("t.tl");
    // The line that the expected messages name. No token is read between here and the report, so
    // it does not move.
    CopLINE_set(TL_curcop, 3);
    Tarn_push_scope();
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, {
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpv(src, 0)), nullptr, false);
        prepare(TL_parser);
        if (counted)
            Tarn_yyerror("syntax error");
        else
            Tarn_toke_yywarn("syntax error");
    });
    out = ::testing::internal::GetCapturedStderr();
    Tarn_pop_scope();
    if (level)
        out = "CROAK:" + out;
    return out;
}
} // namespace

// The look-ahead token chooses the wording. A 0 means end of input, and -2 means that no token is
// held, so the lexer state decides between end of line, string and pattern. For a real token the
// source text around it is quoted if the buffer pointers allow it; otherwise the token itself is
// shown as a character, as "^A" for 1 or in octal, where 0x81 is \201.
TEST(LexErrors, WhereTheErrorIs)
{
    struct {
        const char *name;
        void (*prepare)(yy_parser *);
        const char *expected;
    } cases[] = {
        {"end of input", [](yy_parser *p) { p->lookahead = 0; }, "syntax error at t.tl line 3, at EOF\n"},
        {"two tokens of context",
         [](yy_parser *p) {
             // In "foo bar baz" the offsets 0, 4 and 8 mark the start of "foo", the start of "bar"
             // and the end of the space behind it. The quote runs from the older pointer to
             // bufptr, eight bytes with that last space.
             char *b = SvPVX(p->linestr);
             p->prev2_bufptr = b;
             p->prev_bufptr = b + 4;
             p->bufptr = b + 8;
             p->lookahead = TOK_TERM;
         },
         "syntax error at t.tl line 3, near \"foo bar \"\n"},
        {"one token of context",
         [](yy_parser *p) {
             // The range from 3 to 7 is " bar" with a space in front, yet the message shows "bar":
             // white space before the token is skipped. With prev2_bufptr null, only one token can
             // be quoted.
             char *b = SvPVX(p->linestr);
             p->prev2_bufptr = nullptr;
             p->prev_bufptr = b + 3;
             p->bufptr = b + 7;
             p->lookahead = TOK_TERM;
         },
         "syntax error at t.tl line 3, near \"bar\"\n"},
        {"no context, end of line", [](yy_parser *p) { p->lookahead = -2; }, "at end of line\n"},
        {"within string",
         [](yy_parser *p) {
             p->lookahead = -2;
             p->lexer_state = LEXST_INTERP_TEXT;
         },
         "within string\n"},
        {"within pattern",
         [](yy_parser *p) {
             // While tokens are queued, lexer_state says only that, and the state to be resumed is
             // in deferred_state. The report has to look there to know that the lexer is inside a
             // text; pattern_op then turns "string" into "pattern".
             p->lookahead = -2;
             p->lexer_state = LEXST_QUEUED;
             p->deferred_state = LEXST_INTERP_TEXT;
             p->pattern_op = (OP *)p; /* any op will do: only its presence counts */
         },
         "within pattern\n"},
        {"control character", [](yy_parser *p) { p->lookahead = 1; }, "next char ^A\n"},
        {"printable", [](yy_parser *p) { p->lookahead = '}'; }, "next char }\n"},
        {"high byte", [](yy_parser *p) { p->lookahead = 0x81; }, "next char \\201\n"},
        {"named token", [](yy_parser *p) { p->lookahead = TOK_IF; }, "next token ???\n"},
    };
    for (const auto &c : cases) {
        const std::string out = yyerror_text("foo bar baz", c.prepare);
        if (waits_for(out))
            GTEST_SKIP() << out;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.name << ": " << out;
    }
}

TEST(LexErrors, RunawayStringHintOnce)
{
    std::string out = yyerror_text("x", [](yy_parser *p) {
        p->lookahead = 0;
        p->string_start_line = 1;
        p->string_end_line = 3;
        p->string_open = '"';
        p->string_close = '"';
    });
    if (waits_for(out))
        GTEST_SKIP() << out;
    EXPECT_NE(out.find("  (Might be a runaway multi-line \"\" string starting on line 1)\n"), std::string::npos)
        << out;
    out = yyerror_text("x", [](yy_parser *p) {
        p->lookahead = 0;
        p->string_start_line = 1;
        p->string_end_line = 3;
        p->string_open = '\xab';
        p->string_close = '\xbb';
    });
    EXPECT_NE(out.find("  (Might be a runaway multi-line \xab\xbb string starting on line 1)\n"), std::string::npos)
        << "delimiters above 0x7f are shown as the bytes they are: " << out;
    out = yyerror_text("x", [](yy_parser *p) {
        p->lookahead = 0;
        // Start and end on the same line: such a string has not run away, so no hint may appear.
        p->string_start_line = 1;
        p->string_end_line = 1;
    });
    EXPECT_EQ(out.find("runaway"), std::string::npos) << out;
}

TEST(LexErrors, TheTenthErrorStopsTheUnit)
{
    /* the error is recorded and counted, then the count is checked */
    std::string out = yyerror_text(
        "x",
        [](yy_parser *p) {
            // Starting from 8, this error is the ninth and is only reported. Starting from 9
            // below, it is the tenth, and the unit is given up with a croak. Both runs pass true
            // for counted, since the warning path is not the one with the limit.
            p->lookahead = 0;
            p->errors = 8;
        },
        true);
    if (waits_for(out))
        GTEST_SKIP() << out;
    EXPECT_EQ(out.find("CROAK:"), std::string::npos) << "the ninth: " << out;
    out = yyerror_text(
        "x",
        [](yy_parser *p) {
            p->lookahead = 0;
            p->errors = 9;
        },
        true);
    EXPECT_EQ(out.find("CROAK:"), 0u) << out;
    EXPECT_NE(out.find("t.tl has too many errors.\n"), std::string::npos) << out;
}

namespace {
// Passing null makes Tarn_toke_missingterm take the delimiter from string_close. The function is
// meant to croak, so a normal return gives the word "returned", which matches none of the expected
// messages.
static std::string missingterm_text(char close)
{
    Tarn_push_scope();
    int level;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, {
        Tarn_lex_start(nullptr, nullptr, false);
        TL_parser->string_close = close;
        Tarn_toke_missingterm(nullptr);
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    Tarn_pop_scope();
    return level ? err : "returned";
}

// The three numbers are offsets into src for the lexer's token pointers, and a negative prev2
// stands for a null pointer. The end of src is passed as the end of the unexpected token, so the
// text from bufptr to there is what a hint can quote.
static std::string no_op_text(const char *src, int prev2, int prev, int buf)
{
    Tarn_push_scope();
    int level;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, {
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpv(src, 0)), nullptr, false);
        yy_parser *const p = TL_parser;
        char *const b = SvPVX(p->linestr);
        p->prev2_bufptr = prev2 >= 0 ? b + prev2 : nullptr;
        p->prev_bufptr = b + prev;
        p->bufptr = b + buf;
        Tarn_toke_no_op("Number", b + strlen(src));
    });
    std::string err = ::testing::internal::GetCapturedStderr();
    Tarn_pop_scope();
    return level ? "CROAK:" + err : err;
}
} // namespace

TEST(LexErrors, MissingTerminator)
{
    // The delimiter is put in double quotes unless it is a double quote itself, when single quotes
    // are used. Control characters are shown with a caret: 1 as "^A" and 127 as "^?".
    struct {
        char close;
        const char *expected;
    } cases[] = {
        {'"', "Can't find string terminator '\"' anywhere before EOF"},
        {'/', "Can't find string terminator \"/\" anywhere before EOF"},
        {'\001', "Can't find string terminator \"^A\" anywhere before EOF"},
        {127, "Can't find string terminator \"^?\" anywhere before EOF"},
    };
    for (const auto &c : cases) {
        const std::string err = missingterm_text(c.close);
        if (waits_for(err))
            GTEST_SKIP() << err;
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    }
}

TEST(LexErrors, MissingOperatorHints)
{
    // The pointers choose the hint. With prev at 0 the last token began the line, so a semicolon
    // may be missing on the line before. With prev2 on a word that is followed by white space,
    // that word may need declaring, here "foo" at offset 2. Otherwise the text from buf to the end
    // is quoted, which for "x +1" is the "1" at offset 3.
    struct {
        const char *src;
        int prev2, prev, buf; /* offsets */
        const char *hint;
    } cases[] = {
        {"foo 1", -1, 0, 4, "\t(Missing semicolon on previous line?)\n"},
        {"x foo 1", 2, 6, 6, "\t(Do you need to predeclare foo?)\n"},
        {"x +1", -1, 2, 3, "\t(Missing operator before 1?)\n"},
    };
    for (const auto &c : cases) {
        const std::string err = no_op_text(c.src, c.prev2, c.prev, c.buf);
        if (waits_for(err))
            GTEST_SKIP() << err;
        EXPECT_NE(err.find("Number found where operator expected"), std::string::npos) << err;
        EXPECT_NE(err.find(c.hint), std::string::npos) << c.src << ": " << err;
    }
}

/* ---- documentation and the end of input in a string ---- */

TEST(LexInput, DocumentationInAStringEvalIsSkipped)
{
    LEX_OR_SKIP("\n=pod\n\nfoo\n=cut\n,", EXPECT_STATEMENT, 1, 1);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    ASSERT_GE(g_res.ntok, 1);
    EXPECT_EQ(g_res.toks[0], ',');
    EXPECT_EQ(g_res.line, 6u) << "each skipped line was counted";
    LEX_OR_SKIP("( =pod\n(", EXPECT_TERM, 2, 1);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    EXPECT_EQ(g_res.toks[1], TOK_ASSIGN) << "\"=\" in mid-line is an operator";
}

TEST(LexInput, CommentsAndNulBytes)
{
    LEX_OR_SKIP("( # comment )\n,", EXPECT_TERM, 2, 1);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    EXPECT_EQ(g_res.toks[0], '(');
    EXPECT_EQ(g_res.toks[1], ',');
    EXPECT_EQ(g_res.line, 2u);
}

/* ---- words, variables and numbers: these need the scanners and the op builders ---- */

TEST(LexWords, KeywordTokens)
{
    // The expect value after the token matters as much as the token. "shift;" leaves
    // EXPECT_TERM_OR_DOR, where a following "//" is read as defined-or, while "time;" takes no
    // argument and leaves EXPECT_OPERATOR. A "(" after a function name changes the token type, as
    // in TOK_UNARY_PAREN and TOK_LISTOP_PAREN, but the op in the value stays the same.
    struct {
        const char *src;
        int expect;
        I32 tok;
        I32 ival;
        int expect_after;
    } cases[] = {
        {"if (", EXPECT_STATEMENT, TOK_IF, 1, EXPECT_TERM},
        {"else {", EXPECT_OPERATOR, TOK_ELSE, -1, EXPECT_BLOCK},
        {"and", EXPECT_OPERATOR, TOK_LOW_AND, -1, EXPECT_TERM},
        {"or", EXPECT_OPERATOR, TOK_LOW_OR, OP_OR, EXPECT_TERM},
        {"xor", EXPECT_OPERATOR, TOK_LOW_OR, OP_XOR, EXPECT_TERM},
        {"eq", EXPECT_OPERATOR, TOK_EQUALITY, OP_SEQ, EXPECT_TERM},
        {"cmp", EXPECT_OPERATOR, TOK_EQUALITY, OP_SCMP, EXPECT_TERM},
        {"lt", EXPECT_OPERATOR, TOK_RELATIONAL, OP_SLT, EXPECT_TERM},
        {"x", EXPECT_OPERATOR, TOK_MULTIPLICATIVE, OP_REPEAT, EXPECT_TERM},
        {"x=", EXPECT_OPERATOR, TOK_ASSIGN, OP_REPEAT, EXPECT_TERM},
        {"time;", EXPECT_TERM, TOK_NULLARY, OP_TIME, EXPECT_OPERATOR},
        {"shift;", EXPECT_TERM, TOK_UNARY, OP_SHIFT, EXPECT_TERM_OR_DOR},
        {"shift(", EXPECT_TERM, TOK_UNARY_PAREN, OP_SHIFT, EXPECT_TERM_OR_DOR},
        {"lc $x", EXPECT_TERM, TOK_UNARY, OP_LC, EXPECT_TERM},
        {"join ','", EXPECT_TERM, TOK_LISTOP, OP_JOIN, EXPECT_TERM},
        {"join(", EXPECT_TERM, TOK_LISTOP_PAREN, OP_JOIN, EXPECT_TERM},
        {"print (", EXPECT_STATEMENT, TOK_LISTOP_PAREN, OP_PRINT, EXPECT_REF},
        {"return 1", EXPECT_STATEMENT, TOK_LISTOP, OP_RETURN, EXPECT_TERM},
        {"local $x", EXPECT_STATEMENT, TOK_LOCAL, 0, EXPECT_TERM},
        {"not 1", EXPECT_TERM, TOK_LOW_NOT, -1, EXPECT_TERM},
        {"not (1)", EXPECT_TERM, TOK_UNARY_PAREN, OP_NOT, EXPECT_OPERATOR},
        {"eval {", EXPECT_STATEMENT, TOK_UNARY, OP_ENTERTRY, EXPECT_TERM_BLOCK},
        {"do {", EXPECT_STATEMENT, TOK_DO, -1, EXPECT_TERM_BLOCK},
        {"wantarray", EXPECT_TERM, TOK_NULLARY, OP_WANTARRAY, EXPECT_OPERATOR},
        {"continue {", EXPECT_STATEMENT, TOK_CONTINUE, -1, EXPECT_BLOCK},
    };
    for (const auto &c : cases) {
        LEX_OR_SKIP(c.src, c.expect, 1);
        ASSERT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        EXPECT_EQ(g_res.toks[0], c.tok) << c.src;
        if (c.ival >= 0) {
            EXPECT_EQ(g_res.ivals[0], c.ival) << c.src;
        }
        EXPECT_EQ(g_res.expects[0], c.expect_after) << c.src;
    }
}

// What follows a word decides its token. "if" before ":" is a label, "foo" before "$x" is a method
// call, and "foo(" gets a "&" put in front of the name. "-ex" is a minus and a word, since a file
// test has a single letter. "qw(a b c)" gives one term between the parentheses for the whole list,
// and an empty list gives none.
TEST(LexWords, WordStreams)
{
    struct {
        const char *src;
        int expect;
        int ntok;
        I32 toks[8];
    } cases[] = {
        /* any word before "=>" is a string, even a keyword */
        {"print => 1", EXPECT_TERM, 2, {TOK_BAREWORD, ','}},
        {"-e => 1", EXPECT_TERM, 2, {'-', TOK_BAREWORD}},
        {"-ex", EXPECT_TERM, 2, {'-', TOK_BAREWORD}},
        {"FOO: 1", EXPECT_STATEMENT, 1, {TOK_LABEL}},
        {"if: 1", EXPECT_STATEMENT, 1, {TOK_LABEL}},
        {"sub foo {", EXPECT_STATEMENT, 3, {TOK_SUB, TOK_BAREWORD, '{'}},
        {"sub {", EXPECT_TERM, 2, {TOK_ANONSUB, '{'}},
        {"sub foo;", EXPECT_STATEMENT, 3, {TOK_SUB, TOK_BAREWORD, ';'}},
        {"package Foo;", EXPECT_STATEMENT, 4, {TOK_PACKAGE, TOK_BAREWORD, TOK_BAREWORD, ';'}},
        {"foo->bar", EXPECT_TERM, 3, {TOK_BAREWORD, TOK_ARROW, TOK_METHOD}},
        {"Foo::", EXPECT_TERM, 1, {TOK_BAREWORD}},
        {"last LOOP;", EXPECT_STATEMENT, 3, {TOK_LOOP_EXIT, TOK_BAREWORD, ';'}},
        {"qw(a b c)", EXPECT_TERM, 3, {'(', TOK_TERM, ')'}},
        {"qw()", EXPECT_TERM, 2, {'(', ')'}},
        {"foo $x", EXPECT_TERM, 1, {TOK_METHOD}},
        {"new Foo", EXPECT_TERM, 2, {TOK_METHOD, TOK_BAREWORD}},
        {"foo(", EXPECT_TERM, 3, {'&', TOK_BAREWORD, '('}},
        /* prototypes and attribute lists */
        {"sub foo ($$) {", EXPECT_STATEMENT, 4, {TOK_SUB, TOK_BAREWORD, TOK_TERM, '{'}},
        {"sub foo : lvalue(x) {", EXPECT_STATEMENT, 5, {TOK_SUB, TOK_BAREWORD, TOK_ATTR_COLON, TOK_TERM, '{'}},
        {"sub : Foo Bar {", EXPECT_TERM, 4, {TOK_ANONSUB, TOK_ATTR_COLON, TOK_TERM, '{'}},
        {"my $x : Shared;", EXPECT_STATEMENT, 6, {TOK_DECLARE, '$', TOK_PADVAR, TOK_ATTR_COLON, TOK_TERM, ';'}},
        {"my $x ? 1", EXPECT_STATEMENT, 4, {TOK_DECLARE, '$', TOK_PADVAR, '?'}},
    };
    for (const auto &c : cases) {
        LEX_OR_SKIP(c.src, c.expect, c.ntok);
        ASSERT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        for (int i = 0; i < c.ntok; i++)
            EXPECT_EQ(g_res.toks[i], c.toks[i]) << c.src << " token " << i;
    }
}

TEST(LexWords, CroakingDeclarations)
{
    struct {
        const char *src;
        const char *message;
    } cases[] = {
        {"sub foo bar", "Illegal declaration of subroutine main::foo"},
        {"sub 1", "Illegal declaration of anonymous subroutine"},
        {"sort;", "sort is now a reserved word"},
        {"CORE::nosuch", "CORE::nosuch is not a keyword"},
        {"for foo (", "Missing $ on loop variable"},
    };
    for (const auto &c : cases) {
        // The croak has to come within the first four tokens; a run that stops at that limit ends
        // with level 0 and fails the next check.
        LEX_OR_SKIP(c.src, EXPECT_STATEMENT, 4);
        ASSERT_NE(g_res.level, 0) << c.src;
        EXPECT_NE(g_stderr.find(c.message), std::string::npos) << c.src << ": " << g_stderr;
    }
}

TEST(LexVariables, SigilsAndSubscripts)
{
    // The sigil and the name are separate tokens. In "$x{a}" the key is a bareword, and the
    // closing brace begins with its ";", so five tokens stop just before the "}". The last three
    // rows show that "%", "/" and "x" after a variable are operators and do not start a hash, a
    // pattern or a word.
    struct {
        const char *src;
        int expect;
        int ntok;
        I32 toks[6];
    } cases[] = {
        {"$x", EXPECT_TERM, 2, {'$', TOK_BAREWORD}},
        {"@x", EXPECT_TERM, 2, {'@', TOK_BAREWORD}},
        {"%x", EXPECT_TERM, 2, {'%', TOK_BAREWORD}},
        {"$#x", EXPECT_TERM, 2, {TOK_LAST_INDEX, TOK_BAREWORD}},
        {"$x[1]", EXPECT_TERM, 3, {'$', TOK_BAREWORD, '['}},
        {"$x{a}", EXPECT_TERM, 5, {'$', TOK_BAREWORD, '{', TOK_BAREWORD, ';'}},
        {"&foo", EXPECT_TERM, 2, {'&', TOK_BAREWORD}},
        {"*foo", EXPECT_TERM, 2, {'*', TOK_BAREWORD}},
        {"$x % 2", EXPECT_TERM, 3, {'$', TOK_BAREWORD, TOK_MULTIPLICATIVE}},
        {"$x / 2", EXPECT_TERM, 3, {'$', TOK_BAREWORD, TOK_MULTIPLICATIVE}},
        {"$x x3", EXPECT_TERM, 3, {'$', TOK_BAREWORD, TOK_MULTIPLICATIVE}},
    };
    for (const auto &c : cases) {
        LEX_OR_SKIP(c.src, c.expect, c.ntok);
        ASSERT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        for (int i = 0; i < c.ntok; i++)
            EXPECT_EQ(g_res.toks[i], c.toks[i]) << c.src << " token " << i;
    }
}

TEST(LexVariables, PrintFileHandles)
{
    /* after print, a scalar, a space and a string make the scalar a handle: a term is expected next */
    LEX_OR_SKIP("print $fh \"x\"", EXPECT_STATEMENT, 2);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    EXPECT_EQ(g_res.toks[1], '$');
    EXPECT_EQ(g_res.expects[1], EXPECT_TERM);
    // With white space on both sides the "-" is a subtraction, so $x is a value to print and not a
    // handle. The state to check is the one recorded with the "$" token, at index 1.
    LEX_OR_SKIP("print $x - 1", EXPECT_STATEMENT, 2);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    EXPECT_EQ(g_res.expects[1], EXPECT_OPERATOR);
}

TEST(LexNumbers, NumbersAreTerms)
{
    // One form of each kind: plain, with underscore, hexadecimal, binary, octal, with exponent,
    // with a leading dot, and a version string. ".5" depends on the expect value, because the same
    // dot is a concatenation where an operator is expected.
    const char *srcs[] = {"1", "1_000", "0x1f", "0b101", "017", "1.5e3", ".5", "v1.2.3"};
    for (const char *src : srcs) {
        LEX_OR_SKIP(src, EXPECT_TERM, 1);
        ASSERT_EQ(g_res.level, 0) << src << ": " << g_stderr;
        EXPECT_EQ(g_res.toks[0], TOK_TERM) << src;
        EXPECT_EQ(g_res.expects[0], EXPECT_OPERATOR) << src;
    }
}

TEST(LexInput, EndAndDataStopTheText)
{
    LEX_OR_SKIP("( __END__\n)))", EXPECT_TERM);
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    // The ";" closes the last statement before the end of input. The three ")" on the next line
    // must not be lexed, so the end token comes right after it.
    EXPECT_EQ(g_res.toks[0], '(');
    EXPECT_EQ(g_res.toks[1], ';');
    EXPECT_EQ(g_res.toks[2], 0);
}

TEST(LexWords, UseQueuesTheVersionBeforeTheName)
{
    /* the grammar reads the version first, then the module name */
    struct {
        // The text of the first word after TOK_USE is the version and that of the second the name.
        // Without a version the first op is null, which lex_run records as "(null)". In "use
        // 5.006;" the number takes the place of the name.
        const char *src;
        const char *first;
        const char *second;
    } cases[] = {
        {"use Foo 1.2;", "1.2", "Foo"},
        {"use Foo;", "(null)", "Foo"},
        {"no Foo::Bar 3 ;", "3", "Foo::Bar"},
        {"use 5.006;", "(null)", "5.006"},
    };
    for (const auto &c : cases) {
        LEX_OR_SKIP(c.src, EXPECT_STATEMENT, 3);
        ASSERT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        EXPECT_EQ(g_res.toks[0], TOK_USE) << c.src;
        EXPECT_EQ(g_res.toks[1], TOK_BAREWORD) << c.src;
        EXPECT_EQ(g_res.toks[2], TOK_BAREWORD) << c.src;
        EXPECT_STREQ(g_res.texts[1], c.first) << c.src;
        EXPECT_STREQ(g_res.texts[2], c.second) << c.src;
    }
    /* the error is queued with the unit's collected errors */
    const STRLEN before = SvCUR(TL_errors);
    LEX_OR_SKIP("1 + use Foo;", EXPECT_TERM, 3);
    const std::string queued(SvPVX(TL_errors) + before, SvCUR(TL_errors) - before);
    SvCUR_set(TL_errors, before);
    SvPVX(TL_errors)[before] = '\0';
    EXPECT_NE(queued.find("\"use\" not allowed in expression"), std::string::npos) << queued << g_stderr;
}

TEST(LexWords, AmbiguousUnaryNeedsWhiteSpaceAfterOrNoneBefore)
{
    // A minus after a unary function can begin its argument or subtract from its result. The
    // warning is for spellings that leave this open. In "shift -1" the minus sits on the number
    // and is read as its sign, and parentheses settle the matter as well.
    struct {
        const char *src;
        bool warns;
    } cases[] = {
        {"shift - 1", true},
        {"shift-1", true}, /* the name runs over the "-": "shift-1" */
        {"shift -1", false},
        {"shift(-1)", false},
    };
    for (const auto &c : cases) {
        LEX_OR_SKIP(c.src, EXPECT_TERM, 3);
        ASSERT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        const bool warned = g_stderr.find("without parentheses is ambiguous") != std::string::npos;
        EXPECT_EQ(warned, c.warns) << c.src << ": " << g_stderr;
    }
}

// The names must be the cleaned ones and not the source text: a trailing "::" is dropped, and the
// old separator "'" becomes "::", so "Foo'Bar" gives "Foo::Bar". The index picks the token that
// carries the word, and the run stops right after it.
TEST(LexWords, BarewordStringsAndQualifiedNames)
{
    struct {
        const char *src;
        int expect;
        int index;
        const char *text;
    } cases[] = {
        {"print => 1", EXPECT_TERM, 0, "print"},
        {"Foo::", EXPECT_TERM, 0, "Foo"},
        {"Foo'Bar", EXPECT_TERM, 0, "Foo::Bar"},
        {"-e => 1", EXPECT_TERM, 1, "e"},
        {"$h{key}", EXPECT_TERM, 3, "key"},
    };
    for (const auto &c : cases) {
        LEX_OR_SKIP(c.src, c.expect, c.index + 1);
        ASSERT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        EXPECT_STREQ(g_res.texts[c.index], c.text) << c.src;
    }
}


/* ---- a script read from a file ---- */

namespace {
/* Lexes the file holding text as the main script (not an eval); returns what the tokens were. */
static void lex_file(const char *text, int max = 64)
{
    // An array and not a pointer, because mkstemp writes the real name over the X characters.
    char path[] = "/tmp/test_toke_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
    close(fd);
    memset(&g_res, 0, sizeof g_res);
    const U8 old_in_eval = TL_in_eval;
    TL_in_eval = 0;
    TL_curcop = &TL_compiling;
    // Reading the first line raises this to 1, so the numbers match those of an editor.
    CopLINE_set(TL_curcop, 0);
    tarn_test_main_stash();
    ::testing::internal::CaptureStderr();
    Tarn_push_scope();
    TarnIO const f = TarnIO_open(path, "r");
    int level;
    TARN_CATCH(level, {
        start_unit();
        Tarn_lex_start(nullptr, f, true);
        TL_parser->preamble_done = true; /* no switches to put in front */
        while (g_res.ntok < max) {
            const I32 t = Tarn_yylex();
            g_res.toks[g_res.ntok] = t;
            g_res.expects[g_res.ntok] = (U8)CopLINE(TL_curcop);
            g_res.ntok++;
            if (t <= 0)
                break;
        }
    });
    g_res.level = level;
    // A croak has already left the scope, so only a normal end has one to pop.
    if (!level)
        Tarn_pop_scope();
    g_stderr = ::testing::internal::GetCapturedStderr();
    TL_in_eval = old_in_eval;
    unlink(path);
}
} // namespace

TEST(LexFile, LinesCommentsAndTheEnd)
{
    /* documentation where a statement starts, comments, and nothing read after __END__ */
    lex_file("#!/usr/bin/tarn\n=head1 doc\n\n=cut\n,\n# a comment\n,\n=cutx is an operator\n__END__\n]]]\n");
    if (g_res.level && waits_for(g_stderr))
        GTEST_SKIP() << g_stderr;
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    const I32 toks[] = {',', ',', TOK_ASSIGN};
    const U8 lines[] = {5, 7, 8};
    ASSERT_GE(g_res.ntok, 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(g_res.toks[i], toks[i]) << "token " << i;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(g_res.expects[i], lines[i]) << "line of token " << i;
}

TEST(LexFile, NulBytesInTheTextAreIgnored)
{
    static const char text[] = "(,\0,\n";
    char path[] = "/tmp/test_toke_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The size comes from the array, less its closing NUL, so the NUL in the middle is written to
    // the file. With strlen the text would end after "(,". This is also why the test writes its
    // own file and does not call lex_file.
    ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
    close(fd);
    memset(&g_res, 0, sizeof g_res);
    TL_curcop = &TL_compiling;
    CopLINE_set(TL_curcop, 0);
    const U8 old_in_eval = TL_in_eval;
    TL_in_eval = 0;
    ::testing::internal::CaptureStderr();
    Tarn_push_scope();
    TarnIO const f = TarnIO_open(path, "r");
    int level;
    TARN_CATCH(level, {
        Tarn_lex_start(nullptr, f, true);
        TL_parser->preamble_done = true;
        for (int i = 0; i < 4; i++)
            g_res.toks[g_res.ntok++] = Tarn_yylex();
    });
    if (!level)
        Tarn_pop_scope();
    g_stderr = ::testing::internal::GetCapturedStderr();
    TL_in_eval = old_in_eval;
    unlink(path);
    if (level && waits_for(g_stderr))
        GTEST_SKIP() << g_stderr;
    ASSERT_EQ(level, 0) << g_stderr;
    EXPECT_EQ(g_res.toks[0], '(');
    EXPECT_EQ(g_res.toks[1], ',');
    // The second comma lies behind the NUL byte, so reading it shows that the rest of the line was
    // not lost.
    EXPECT_EQ(g_res.toks[2], ',');
}

TEST(LexFile, EndStopsReadingTheFile)
{
    lex_file("#!/usr/bin/tarn\n,\n__END__\n]]]\n");
    if (g_res.level && waits_for(g_stderr))
        GTEST_SKIP() << g_stderr;
    ASSERT_EQ(g_res.level, 0) << g_stderr;
    ASSERT_GE(g_res.ntok, 3);
    EXPECT_EQ(g_res.toks[0], ',');
    EXPECT_EQ(g_res.expects[0], 2) << "the #! line is line 1";
    // The ";" is supplied at __END__ to close the last statement, and the end token follows. If
    // the "]]]" were read, it would come out here as unmatched brackets.
    EXPECT_EQ(g_res.toks[1], ';');
    EXPECT_EQ(g_res.toks[2], 0);
}

/* ---- arbitrary text ---- */

TEST(LexInput, ArbitraryTextNeverRunsOffTheBuffer)
{
    /* Bounded: a fixed seed, a few thousand short texts over the characters that matter most to the
       dispatch. Every run ends with a token 0 or a croak; none may crash or read past the text. */
    static const char alphabet[] = "{}[]()<>=!~^&|*%$@#/?.,;:'\"`\\-+ \t\n\r\004\032\0010123456789xv_eEq\200\377";
    // A fixed start makes each run of the test lex the same texts, so a failure can be repeated
    // from the number n that is printed with it.
    unsigned seed = 12345;
    for (int n = 0; n < 3000; n++) {
        char text[48];
        seed = seed * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat in short cycles.
        // The length is 0 to 46, which leaves room for the NUL in the 48 bytes.
        const int len = (int)((seed >> 16) % (sizeof text - 1));
        for (int i = 0; i < len; i++) {
            seed = seed * 1103515245u + 12345u;
            // The closing NUL of the alphabet is left out of the choice, so the text is always as
            // long as len says.
            text[i] = alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        text[len] = '\0';
        // The starting expect value varies from 0 to 8, so the same characters are met in
        // different lexer states. At most 64 tokens are read per text.
        lex_run(text, (int)((seed >> 8) % 9), 64);
        // A croak is a valid outcome for random text. A run without one must have returned at
        // least one token, since even an empty text gives something before its end.
        if (!g_res.level) {
            ASSERT_GT(g_res.ntok, 0) << n;
        }
    }
}

TEST(LexWords, AnInvalidAttributeSeparatorIsQuoted)
{
    const struct {
        const char *src;
        const char *message;
    } cases[] = {
        {"sub foo :bar+ {", "Invalid separator character '+' in attribute list"},
        {"sub foo :bar' {", "Invalid separator character \"'\" in attribute list"},
        {"sub foo :bar\xe9 {", "Invalid separator character '\xe9' in attribute list"}, /* one byte, as written */
    };
    for (const auto &c : cases) {
        LEX_OR_SKIP(c.src, EXPECT_STATEMENT, 3, 1 | 2); /* syntax errors as warnings; up to the ":" */
        EXPECT_EQ(g_res.level, 0) << c.src << ": " << g_stderr;
        // A bad attribute list gives a plain ":" in place of TOK_ATTR_COLON, so this token also
        // shows that the list was refused. The separator is quoted with "'" except when it is that
        // character itself, when double quotes are used.
        EXPECT_EQ(g_res.toks[2], ':') << c.src;
        EXPECT_NE(g_stderr.find(c.message), std::string::npos) << c.src << ": " << g_stderr;
    }
}

TEST(LexWords, BuiltInAttributesActAtOnce)
{
    /* lvalue and method set the sub's flags and put nothing in the list */
    memset(&g_res, 0, sizeof g_res);
    // Static, so that what the caught body writes is still defined after a jump out of it. The
    // flags are copied while the scope is open, because TL_compcv goes back to its old value when
    // the scope is popped.
    static CV *cv;
    static U32 flags;
    cv = nullptr;
    flags = 0;
    Tarn_push_scope();
    int level;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, {
        start_unit();
        cv = TL_compcv;
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpv("sub foo : lvalue method {", 0)), nullptr, false);
        for (int i = 0; i < 4; i++)
            g_res.toks[g_res.ntok++] = Tarn_yylex();
        flags = (U32)CvFLAGS(cv);
    });
    g_stderr = ::testing::internal::GetCapturedStderr();
    if (!level)
        Tarn_pop_scope();
    if (level && waits_for(g_stderr))
        GTEST_SKIP() << g_stderr;
    ASSERT_EQ(level, 0) << g_stderr;
    // The "{" comes straight after the colon, with no TOK_TERM between, because neither word is
    // left over for the list. An attribute with an argument, such as "lvalue(x)" in WordStreams,
    // does give a term there.
    const I32 toks[] = {TOK_SUB, TOK_BAREWORD, TOK_ATTR_COLON, '{'};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(g_res.toks[i], toks[i]) << i;
    EXPECT_TRUE(flags & CVf_LVALUE);
    EXPECT_TRUE(flags & CVf_METHOD);
}


/* ---- an abandoned compile ---- */

TEST(LexInput, QueuedAndLookAheadTokensGoWithTheParser)
{
    /* A croak can leave tokens the lexer queued, and a look-ahead the parser had not shifted: when the
       parser is thrown away, so are the ops they carry. */
    SV *queued = Tarn_newSVpvn("queued", 6);
    SV *ahead = Tarn_newSVpvn("ahead", 5);
    Tarn_push_scope();
    Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpvn("1;", 2)), nullptr, false);
    // Each op gets a count of its own through SvREFCNT_inc, so the test can still look at the
    // strings after the ops are gone. This one goes into the queue of forced tokens; the next two
    // lines set up the other place, a look-ahead whose token type says that its value is an op.
    Tarn_toke_force_op(Tarn_newSVOP(OP_CONST, 0, SvREFCNT_inc(queued)), TOK_TERM);
    TL_parser->token_value.opval = Tarn_newSVOP(OP_CONST, 0, SvREFCNT_inc(ahead));
    TL_parser->lookahead = TOK_TERM;
    // One count belongs to the test and one to the op in the queue.
    EXPECT_EQ(SvREFCNT(queued), 2u);
    Tarn_pop_scope();
    // Back to the test's own count: popping the scope freed the parser and with it both ops. A
    // count of 2 would mean that an op had leaked, and 0 that it had been released twice.
    EXPECT_EQ(SvREFCNT(queued), 1u);
    EXPECT_EQ(SvREFCNT(ahead), 1u);
    SvREFCNT_dec(queued);
    SvREFCNT_dec(ahead);
}
