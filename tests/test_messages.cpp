// test_messages.cpp: messages and their location suffix, die and croak, warnings by category through the
// statement's bitfield, fatal warnings, and the exit status after an uncaught die.
#include "testutil.h"

#include <errno.h>
#include <unistd.h>

#include <string>
#include <vector>

/* ---- Test furniture: globs, handles and statements made by hand, never released. ---- */

static HEK *make_hek(const char *name)
{
    // The copied bytes carry no terminator of their own. calloc zeroes the whole block and asks
    // for two bytes past the name, so the key ends in zero bytes and can also be read as a C
    // string.
    const size_t len = strlen(name);
    HEK *hek = (HEK *)calloc(1, sizeof(HEK) + len + 2);
    hek->hek_len = (I32)len;
    memcpy(hek->hek_key, name, len);
    return hek;
}

// Builds a handle whose read counter is already at `lines`, so a test needs no real input. The
// body has to be attached before IoLINES, which stores the counter in it.
static IO *make_io(IV lines)
{
    IO *io = (IO *)calloc(1, sizeof(SV));
    io->sv_any = (XPVIO *)calloc(1, sizeof(XPVIO));
    SvFLAGS(io) = SVt_PVIO;
    SvREFCNT(io) = 1;
    IoLINES(io) = lines;
    return io;
}

// The GP block is attached before GvSV and GvIOp because both of those slots live in it. `sv` and
// `io` are stored as passed, with no count taken, and either may be null: a glob for $@ has no
// handle, and a handle glob has no scalar.
static GV *make_glob(const char *name, SV *sv, IO *io)
{
    GV *gv = (GV *)Tarn_newSV_type(SVt_PVGV);
    SvFLAGS(gv) |= SVp_SCREAM;
    GvGP(gv) = (GP *)calloc(1, sizeof(GP));
    GvSV(gv) = sv;
    GvIOp(gv) = io;
    GvNAME_HEK(gv) = make_hek(name);
    return gv;
}

/* A statement of the script "t.tn" at the given line. */
static COP *make_cop(line_t line)
{
    // The static glob is made on the first call and shared by the statements of later calls. Its
    // scalar and its name after the two-byte prefix both read t.tn, the file name the expected
    // messages show.
    static GV *file = make_glob("_<t.tn", Tarn_newSVpvn("t.tn", 4), nullptr);
    COP *cop = (COP *)calloc(1, sizeof(COP));
    cop->op_type = OP_NEXTSTATE;
    cop->cop_line = line;
    cop->cop_filegv = file;
    return cop;
}

/* A bitfield block with the given categories enabled, and those in `fatal` fatal too. */
static WARNBITS *make_bits(std::vector<int> on, std::vector<int> fatal = {})
{
    // Each category has two bits: byte c / 4, shift 2 * (c % 4). The low bit means enabled, the
    // high bit fatal. Category 12 lands in byte 3 with shift 0, so it sets 1 when enabled and 3
    // when fatal. A category must be below 4 * WARNsize, or the store falls outside the array.
    char bytes[WARNsize] = {0};
    for (int c : on)
        bytes[c / 4] |= (char)(1 << (2 * (c % 4)));
    // Writes 3, not 2, so a fatal category is also enabled and need not be listed in `on`.
    for (int c : fatal)
        bytes[c / 4] |= (char)(3 << (2 * (c % 4)));
    // The standard marker stands where an old block would go, so there is nothing to resize and a
    // new block is made from `bytes`.
    return Tarn_new_warnings_bitfield(pWARN_STD, bytes, WARNsize);
}

/* Puts back every piece of interpreter state the tests change. */
class Messages : public ::testing::Test {
  protected:
    COP *saved_curcop;
    OP *saved_op;
    GV *saved_last_in_gv, *saved_argvgv, *saved_errgv;
    SV *saved_rs, *saved_warnhook, *saved_diehook;
    bool saved_dirty;
    U8 saved_dowarn, saved_in_eval;
    I32 saved_status;
    // The current statement of the running test. It is new for each test and TL_curcop points at
    // it, so a test changes the reported line or the warning set by writing to its fields.
    COP *cop;

    // The saving comes before the new statement is installed, otherwise TearDown would put the
    // test's own statement back.
    void SetUp() override
    {
        saved_curcop = TL_curcop;
        saved_op = TL_op;
        saved_last_in_gv = TL_last_in_gv;
        saved_argvgv = TL_argvgv;
        saved_errgv = TL_errgv;
        saved_rs = TL_rs;
        saved_warnhook = TL_warnhook;
        saved_diehook = TL_diehook;
        saved_dirty = TL_dirty;
        saved_dowarn = TL_dowarn;
        saved_in_eval = TL_in_eval;
        saved_status = TL_statusvalue;
        cop = make_cop(42);
        TL_curcop = cop;
    }
    // googletest calls this after a failed assertion too, so a test may leave TL_dirty, TL_in_eval
    // or the hooks changed without affecting the next one.
    void TearDown() override
    {
        TL_curcop = saved_curcop;
        TL_op = saved_op;
        TL_last_in_gv = saved_last_in_gv;
        TL_argvgv = saved_argvgv;
        TL_errgv = saved_errgv;
        TL_rs = saved_rs;
        TL_warnhook = saved_warnhook;
        TL_diehook = saved_diehook;
        TL_dirty = saved_dirty;
        TL_dowarn = saved_dowarn;
        TL_in_eval = saved_in_eval;
        TL_statusvalue = saved_status;
        // Text left in the error buffer would be put in front of the next croak's message. Setting
        // the length to zero drops it and keeps the buffer; the pointer can be null, hence the
        // test.
        if (TL_errors)
            SvCUR_set(TL_errors, 0);
    }

    // Uses the stored length, not a terminator, so a stray byte after the expected text or a NUL
    // inside it shows up in the comparison. The value must already hold a string.
    static std::string text(SV *sv) { return std::string(SvPVX(sv), SvCUR(sv)); }
};

/* What a warning writes to standard error, and whether it left by a jump (a die) instead of returning. */
static std::string warned(void (*fn)(void), int *level = nullptr)
{
    ::testing::internal::CaptureStderr();
    // TARN_CATCH stops a jump out of fn, so the capture is ended on both paths. The level is 0
    // when fn returned and 2 when a fatal warning died with no eval to go to.
    int lev;
    TARN_CATCH(lev, fn());
    if (level)
        *level = lev;
    return ::testing::internal::GetCapturedStderr();
}

/* ---- The location suffix. ---- */

TEST_F(Messages, SuffixFollowsLineHandleSeparatorAndDestruction)
{
    IO *fh_io = make_io(3);
    GV *fh = make_glob("FH", nullptr, fh_io);
    GV *argv = make_glob("ARGV", nullptr, make_io(7));
    GV *unread = make_glob("UNREAD", nullptr, make_io(0));
    // Only a separator of exactly one newline makes the suffix say "line". The empty, two-byte and
    // undefined ones used below each turn the word into "chunk" with the same count.
    SV *nl = Tarn_newSVpvn("\n", 1), *empty = Tarn_newSVpvn("", 0), *two = Tarn_newSVpvn("\n\n", 2);
    SV *undef_rs = Tarn_newSV(0);
    // ARGV is recognised as the glob in TL_argvgv. Its case expects "<>" with nothing between the
    // brackets, while FH shows its name.
    TL_argvgv = argv;
    struct {
        const char *what;
        const char *pat;
        line_t line;
        GV *last_in;
        SV *rs;
        bool dirty;
        const char *expect;
    } cases[] = {
        {"statement line", "boom", 42, nullptr, nl, false, "boom at t.tn line 42.\n"},
        {"no line", "boom", 0, nullptr, nl, false, "boom.\n"},
        {"empty text still gets it", "", 42, nullptr, nl, false, " at t.tn line 42.\n"},
        {"last-read handle", "boom", 42, fh, nl, false, "boom at t.tn line 42, <FH> line 3.\n"},
        {"empty separator reads chunks", "boom", 42, fh, empty, false, "boom at t.tn line 42, <FH> chunk 3.\n"},
        {"two-byte separator reads chunks", "boom", 42, fh, two, false, "boom at t.tn line 42, <FH> chunk 3.\n"},
        {"undefined separator reads chunks", "boom", 42, fh, undef_rs, false, "boom at t.tn line 42, <FH> chunk 3.\n"},
        {"ARGV shows no name", "boom", 42, argv, nl, false, "boom at t.tn line 42, <> line 7.\n"},
        {"a handle not read from is left out", "boom", 42, unread, nl, false, "boom at t.tn line 42.\n"},
        {"global destruction", "boom", 42, nullptr, nl, true, "boom at t.tn line 42 during global destruction.\n"},
        {"all of them", "boom", 42, fh, nl, true, "boom at t.tn line 42, <FH> line 3 during global destruction.\n"},
        {"a newline ends the message as it is", "boom\n", 42, fh, nl, true, "boom\n"},
    };
    // Each round sets all four inputs, so a case does not depend on the one before it and rows can
    // be added or moved freely.
    for (const auto &c : cases) {
        cop->cop_line = c.line;
        TL_last_in_gv = c.last_in;
        TL_rs = c.rs;
        TL_dirty = c.dirty;
        EXPECT_EQ(text(Tarn_mess(c.pat)), c.expect) << c.what;
    }
    // The last row leaves destruction on and FH as the last-read handle. Both would add to the
    // suffix of the format check that follows.
    TL_dirty = false;
    TL_last_in_gv = nullptr;
    EXPECT_EQ(text(Tarn_mess("%s has %d items", "list", 3)), "list has 3 items at t.tn line 42.\n");
}

TEST_F(Messages, MessagesAreMortalUntilGlobalDestructionThenShareOneValue)
{
    // Nothing frees temporaries between the two calls, so the first message is still alive when
    // the second is made. Different addresses therefore prove two values, not one reused slot.
    SV *m = Tarn_mess("a");
    EXPECT_TRUE(SvTEMP(m));
    EXPECT_NE(m, Tarn_mess("b"));
    TL_dirty = true;
    // During destruction both calls return TL_mess_sv. d1 is therefore read before the second
    // call; afterwards it would give the text of "second".
    SV *d1 = Tarn_mess("first");
    EXPECT_EQ(text(d1), "first at t.tn line 42 during global destruction.\n");
    SV *d2 = Tarn_mess("second");
    EXPECT_EQ(d1, d2) << "a caller that keeps a message across another must copy it";
    EXPECT_EQ(d2, TL_mess_sv);
    EXPECT_FALSE(SvTEMP(d2));
    // A count of at least 2^30 means that callers dropping references as they would for an
    // ordinary message do not free the shared value.
    EXPECT_GE(SvREFCNT(d2), 1u << 30);
    EXPECT_EQ(text(d2), "second at t.tn line 42 during global destruction.\n");
}

TEST_F(Messages, FormHasNoSuffix)
{
    EXPECT_STREQ(Tarn_form("%s::%s", "main", "foo"), "main::foo");
}

/* The statement reported is the nearest one before the running op: a statement optimised away into a null
   op still counts. */
TEST_F(Messages, LocationComesFromTheClosestStatementBeforeTheRunningOp)
{
    /* cop; then a list op whose kids are: a leaf, a nulled statement at line 50, and the running op. */
    COP *nulled = make_cop(50);
    // A nulled op keeps its former type in op_targ. That is how the search can still tell that
    // this one was a statement and take its line.
    nulled->op_type = OP_NULL;
    nulled->op_targ = OP_NEXTSTATE;
    OP *leaf = (OP *)calloc(1, sizeof(UNOP));
    OP *running = (OP *)calloc(1, sizeof(UNOP));
    OP *elsewhere = (OP *)calloc(1, sizeof(UNOP));
    LISTOP *list = (LISTOP *)calloc(1, sizeof(LISTOP));
    // Without OPf_KIDS the search has no reason to go down to op_first, and the running op would
    // not be found.
    list->op_flags = OPf_KIDS;
    list->op_first = leaf;
    leaf->op_sibling = (OP *)nulled;
    nulled->op_sibling = running;
    cop->op_sibling = (OP *)list;

    TL_op = running;
    EXPECT_EQ(text(Tarn_mess("x")), "x at t.tn line 50.\n");
    TL_op = leaf;
    EXPECT_EQ(text(Tarn_mess("x")), "x at t.tn line 42.\n") << "before the nulled statement";
    TL_op = elsewhere;
    EXPECT_EQ(text(Tarn_mess("x")), "x at t.tn line 42.\n") << "the running op is not below";
    cop->op_sibling = nullptr;
    TL_op = running;
    EXPECT_EQ(text(Tarn_mess("x")), "x at t.tn line 42.\n") << "no sibling";
}

/* ---- die and croak. ---- */

TEST_F(Messages, UncaughtCroakWritesTheMessageAndExits)
{
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_croak("Can't frob %s", "widgets"));
    EXPECT_EQ(out, "Can't frob widgets at t.tn line 42.\n");
    // The formatted text ends in a newline, so it goes out without a location. Tarn_die with no
    // eval around it leaves the same way as Tarn_croak.
    TARN_CROAK_TEXT(out, Tarn_die("said %d\n", 7));
    EXPECT_EQ(out, "said 7\n");
}

TEST_F(Messages, CroakDeliversPendingCompileErrorsFirstAndEmptiesThem)
{
    Tarn_sv_setpvn(TL_errors, "syntax error at t.tn line 3.\n", 29);
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_croak("Execution aborted"));
    EXPECT_EQ(out, "syntax error at t.tn line 3.\nExecution aborted at t.tn line 42.\n");
    EXPECT_EQ(SvCUR(TL_errors), 0u);
}

TEST_F(Messages, DieWithoutAFormatReportsTheCurrentError)
{
    // With a null pattern the text is taken from the scalar of TL_errgv. It ends in a newline, so
    // no second location is added to it.
    TL_errgv = make_glob("@", Tarn_newSVpvn("earlier failure\n", 16), nullptr);
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_croak(nullptr));
    EXPECT_EQ(out, "earlier failure\n");
}

/* Inside an eval the message goes to $@ first; a byte message after a UTF-8 one is not marked UTF-8, and in
   keep-error mode it is appended once behind "\t(in cleanup) ". */
TEST_F(Messages, DieInsideAnEvalSetsTheErrorValue)
{
    // The old value is flagged UTF-8, and the new one has the lone byte 0xE9, which is not valid
    // UTF-8. If the flag survived the assignment, the stored message would be malformed.
    SV *err = Tarn_newSVpvn("\xc3\xa9", 2);
    SvUTF8_on(err);
    TL_errgv = make_glob("@", err, nullptr);
    std::string out;
    // The eval state is set by hand and no eval record is pushed. The message reaches the error
    // value, but there is nothing to unwind to, so the croak still leaves through the macro's
    // catch.
    TL_in_eval = 1;
    TARN_CROAK_TEXT(out, Tarn_croak("caf\xe9\n"));
    EXPECT_EQ(text(err), "caf\xe9\n");
    EXPECT_FALSE(SvUTF8(err));

    Tarn_sv_setpvn(err, "first\n", 6);
    // The 4 is the keep-error bit: the old "first\n" stays and the new message is added behind it.
    // It is set again before the second croak so that both start from the same state.
    TL_in_eval = 1 | 4;
    TARN_CROAK_TEXT(out, Tarn_croak("second\n"));
    EXPECT_EQ(text(err), "first\n\t(in cleanup) second\n");
    TL_in_eval = 1 | 4;
    TARN_CROAK_TEXT(out, Tarn_croak("second\n"));
    EXPECT_EQ(text(err), "first\n\t(in cleanup) second\n") << "already at the end: not appended again";
}

/* ---- Categorised warnings. ---- */

TEST_F(Messages, EnabledTestFollowsTheStatementsBitfield)
{
    WARNBITS *numeric_only = make_bits({WARN_NUMERIC});
    // The two results differ in one row only: the standard set without -w. There Tarn_ckwarn says
    // no and Tarn_ckwarn_d says yes. With a block or another marker they agree, and -w does not
    // turn on a category that the block leaves off.
    struct {
        const char *what;
        WARNBITS *bits;
        U8 dowarn;
        U32 word;
        bool ckwarn, ckwarn_d;
    } cases[] = {
        {"standard without -w", pWARN_STD, 0, WARN_NUMERIC, false, true},
        {"standard with -w", pWARN_STD, 1, WARN_NUMERIC, true, true},
        {"all", pWARN_ALL, 0, WARN_VOID, true, true},
        {"none, even under -w", pWARN_NONE, 1, WARN_INTERNAL, false, false},
        {"block: enabled category", numeric_only, 0, WARN_NUMERIC, true, true},
        {"block: other category", numeric_only, 1, WARN_VOID, false, false},
        {"pair: second enabled", numeric_only, 0, packWARN2(WARN_VOID, WARN_NUMERIC), true, true},
        {"four: last enabled", numeric_only, 0, packWARN4(WARN_VOID, WARN_IO, WARN_MISC, WARN_NUMERIC), true, true},
        {"four: none enabled", numeric_only, 0, packWARN4(WARN_VOID, WARN_IO, WARN_MISC, WARN_ONCE), false, false},
    };
    for (const auto &c : cases) {
        cop->cop_warnings = c.bits;
        TL_dowarn = c.dowarn;
        EXPECT_EQ(Tarn_ckwarn(c.word), c.ckwarn) << c.what;
        EXPECT_EQ(Tarn_ckwarn_d(c.word), c.ckwarn_d) << c.what;
    }
    /* The pairs that occur: unopened with closed is on when either is. */
    cop->cop_warnings = make_bits({WARN_CLOSED});
    // The word holds category 11 in its low byte and 6 in the next. Enabling each alone shows that
    // both bytes are looked at.
    EXPECT_TRUE(Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)));
    cop->cop_warnings = make_bits({WARN_UNOPENED});
    EXPECT_TRUE(Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)));
    cop->cop_warnings = pWARN_STD;
}

TEST_F(Messages, CategoryWordPacksOneCategoryPerByte)
{
    EXPECT_EQ(packWARN(WARN_MISC), 12u);
    // The first argument takes the low byte and each further one the next byte up, so this pair is
    // 11 + 1536 = 1547. With four categories the last one is in the top byte, where unpackWARN4
    // finds it.
    EXPECT_EQ(packWARN2(WARN_UNOPENED, WARN_CLOSED), 11u + 6u * 256u);
    EXPECT_EQ(packWARN4(1, 2, 3, 47), 1u | 2u << 8 | 3u << 16 | 47u << 24);
    EXPECT_EQ(unpackWARN4(packWARN4(1, 2, 3, 47)), 47u);
    /* The highest category's bits are the last two of the 12 bytes. */
    WARNBITS *w = make_bits({}, {WARN_ILLEGAL_PROTOTYPE});
    // Category 47 is in byte 47 / 4 = 11 at shift 6, and 3 << 6 is 0xc0. The comparison also needs
    // the bytes to be read as unsigned.
    EXPECT_EQ(WARNBITS_BYTES(w)[WARNsize - 1], 0xc0);
}

// These wrappers take no arguments because warned() accepts a plain function pointer. Tarn_warner
// does not ask whether the category is enabled, since it prints even under the none marker; the
// ck_ forms make that check first.
static void warn_numeric(void) { Tarn_warner(packWARN(WARN_NUMERIC), "Argument \"%s\" isn't numeric in %s", "x", "addition (+)"); }
static void warn_pair(void) { Tarn_warner(packWARN2(WARN_UNOPENED, WARN_CLOSED), "print() on closed filehandle %s", "FH"); }
static void ck_warn_numeric(void) { Tarn_ck_warner(packWARN(WARN_NUMERIC), "numeric"); }
static void ck_warn_d_internal(void) { Tarn_ck_warner_d(packWARN(WARN_INTERNAL), "internal"); }
static void plain_warn(void) { Tarn_warn("plain"); }

TEST_F(Messages, WarningIsFatalByCategoryOrByAllButNeverThroughAMarker)
{
    const std::string numeric_msg = "Argument \"x\" isn't numeric in addition (+) at t.tn line 42.\n";
    // A block makes a warning fatal through the bit of any category in the word, or through the
    // fatal bit of WARN_ALL. The three markers have no bits to read, so they leave the warning an
    // ordinary one.
    struct {
        const char *what;
        WARNBITS *bits;
        void (*fn)(void);
        bool fatal;
    } cases[] = {
        {"enabled, not fatal", make_bits({WARN_NUMERIC}), warn_numeric, false},
        {"fatal category", make_bits({}, {WARN_NUMERIC}), warn_numeric, true},
        {"another category fatal", make_bits({WARN_NUMERIC}, {WARN_VOID}), warn_numeric, false},
        {"all made fatal", make_bits({WARN_NUMERIC}, {WARN_ALL}), warn_numeric, true},
        {"second of a pair fatal", make_bits({}, {WARN_CLOSED}), warn_pair, true},
        {"standard marker", pWARN_STD, warn_numeric, false},
        {"all marker", pWARN_ALL, warn_numeric, false},
        {"none marker", pWARN_NONE, warn_numeric, false},
    };
    for (const auto &c : cases) {
        cop->cop_warnings = c.bits;
        int level;
        std::string out = warned(c.fn, &level);
        EXPECT_EQ(level, c.fatal ? 2 : 0) << c.what;
        if (c.fn == warn_numeric)
            EXPECT_EQ(out, numeric_msg) << c.what;
        else
            EXPECT_EQ(out, "print() on closed filehandle FH at t.tn line 42.\n") << c.what;
    }
    cop->cop_warnings = pWARN_STD;
}

TEST_F(Messages, FatalMarkerInTheWarnHookMakesEveryCategorisedWarningFatal)
{
    cop->cop_warnings = pWARN_STD;
    // The placeholder's address is used as a mark, not as a handler to call. It overrides the
    // standard set, which by itself would let this warning return with level 0.
    TL_warnhook = &TL_sv_placeholder;
    int level;
    EXPECT_EQ(warned(warn_numeric, &level), "Argument \"x\" isn't numeric in addition (+) at t.tn line 42.\n");
    EXPECT_EQ(level, 2);
    /* A plain warning is not categorised: the marker is no handler, so it is printed. */
    EXPECT_EQ(warned(plain_warn, &level), "plain at t.tn line 42.\n");
    EXPECT_EQ(level, 0);
}

TEST_F(Messages, CheckedWarnersWarnOnlyWhenEnabled)
{
    int level;
    cop->cop_warnings = pWARN_STD;
    TL_dowarn = 0;
    EXPECT_EQ(warned(ck_warn_numeric), "");
    EXPECT_EQ(warned(ck_warn_d_internal), "internal at t.tn line 42.\n") << "default-on without lexical warnings";
    TL_dowarn = 1;
    EXPECT_EQ(warned(ck_warn_numeric), "numeric at t.tn line 42.\n");
    cop->cop_warnings = pWARN_NONE;
    EXPECT_EQ(warned(ck_warn_d_internal), "") << "default-on categories can still be switched off";
    // The fatal bit acts through the checked form as well: the category passes the test because
    // fatal includes enabled, and the warning then dies with level 2.
    cop->cop_warnings = make_bits({}, {WARN_INTERNAL});
    EXPECT_EQ(warned(ck_warn_d_internal, &level), "internal at t.tn line 42.\n");
    EXPECT_EQ(level, 2);
    cop->cop_warnings = pWARN_STD;
}

static void uninit_outside_any_op(void)
{
    // With no running op there is nothing to take a variable name or an op description from.
    // TearDown puts TL_op back.
    TL_op = nullptr;
    Tarn_report_uninit(&TL_sv_undef);
}

TEST_F(Messages, UninitializedValueOutsideAnyOpHasNoNameAndNoOp)
{
    cop->cop_warnings = pWARN_ALL;
    EXPECT_EQ(warned(uninit_outside_any_op), "Use of uninitialized value at t.tn line 42.\n");
    cop->cop_warnings = pWARN_STD;
}

TEST_F(Messages, NewBitfieldCopiesAndResizes)
{
    WARNBITS *w = Tarn_new_warnings_bitfield(pWARN_ALL, "UU", 2);
    ASSERT_FALSE(specialWARN(w));
    EXPECT_EQ(WARNBITS_LEN(w), 2u);
    EXPECT_EQ(memcmp(WARNBITS_BYTES(w), "UU", 2), 0);
    // The old block is handed over and may move, so `w` must take the result. Only the returned
    // pointer is freed at the end of the test.
    w = Tarn_new_warnings_bitfield(w, WARN_ALLstring, WARNsize);
    EXPECT_EQ(WARNBITS_LEN(w), (STRLEN)WARNsize);
    EXPECT_EQ(memcmp(WARNBITS_BYTES(w), WARN_ALLstring, WARNsize), 0);
    /* A short block reads as off beyond its end. */
    WARNBITS *shorter = Tarn_new_warnings_bitfield(pWARN_NONE, "\x55", 1);
    cop->cop_warnings = shorter;
    EXPECT_TRUE(Tarn_ckwarn(WARN_CLOSURE));
    EXPECT_FALSE(Tarn_ckwarn(WARN_ILLEGAL_PROTOTYPE));
    // The statement must stop pointing at the block before the block is freed.
    cop->cop_warnings = pWARN_STD;
    free(shorter);
    free(w);
}

/* ---- Exit status after an uncaught die. ---- */

static void die_with(int err, I32 status)
{
    // With the outermost environment on top there is no catch left, so the croak really ends the
    // process. TL_compiling gives no line here, hence the bare "fatal." in the output. errno is
    // set last so that nothing before the croak can change it.
    TL_top_env = &TL_start_env;
    TL_curcop = &TL_compiling;
    TL_statusvalue = status;
    errno = err;
    Tarn_croak("fatal");
}

TEST(MessagesDeathTest, UncaughtDieExitsWithErrnoElseChildStatusElse255)
{
    EXPECT_EXIT(die_with(2, 0), ::testing::ExitedWithCode(2), "^fatal\\.\n$");
    // The status has the layout of wait(): the exit code is in the high byte. 5 << 8 gives 5,
    // while the plain 3 below has a zero high byte and so falls through to 255.
    EXPECT_EXIT(die_with(0, 5 << 8), ::testing::ExitedWithCode(5), "fatal");
    EXPECT_EXIT(die_with(0, 0), ::testing::ExitedWithCode(255), "fatal");
    EXPECT_EXIT(die_with(0, 3), ::testing::ExitedWithCode(255), "fatal") << "only the child's exit code counts";
}

/* A message that cannot be written (standard error closed) must not turn errno into the write's error. */
TEST(MessagesDeathTest, FailedWriteOfTheMessageKeepsTheExitStatus)
{
    // The inner parentheses keep the comma expression a single macro argument. EXPECT_EXIT runs it
    // in a child process, so the test program keeps its own standard error; the empty pattern
    // matches whatever was captured.
    EXPECT_EXIT((close(2), die_with(2, 0)), ::testing::ExitedWithCode(2), "");
}

/* ---- Unwinding to an eval. ---- */

/* Pushes an eval-block record over a scope of its own, as entering an eval does. */
static CX_FRAME *push_eval(COP *at, OP *retop, U8 gimme)
{
    ENTER;
    CX_FRAME *cx;
    // PUSHBLOCK assigns cx and picks up the parameter `gimme` by its name, so that parameter must
    // not be renamed.
    PUSHBLOCK(cx, CXt_EVAL | CXp_TRYBLOCK, TL_stack_sp);
    // The low seven bits keep the eval state from before this eval, and the op type sits above
    // them. This must be stored before TL_in_eval becomes 1, or unwinding would restore the wrong
    // state.
    cx->cx_blk.private_ = (U16)(TL_in_eval | (OP_ENTERTRY << 7));
    cx->cx_blk.saved_cop = at;
    cx->cx_blk.u.cx_eval.return_op = retop;
    cx->cx_blk.u.cx_eval.saved_name = nullptr;
    cx->cx_blk.u.cx_eval.saved_eval_root = TL_eval_root;
    TL_in_eval = 1;
    return cx;
}

TEST_F(Messages, DieInsideAnEvalUnwindsToItAndRestartsAfterIt)
{
    SV *err = Tarn_newSVpvn("", 0);
    TL_errgv = make_glob("@", err, nullptr);
    OP *after = (OP *)calloc(1, sizeof(UNOP));
    // These are taken before push_eval opens its scope and record, so equal values afterwards mean
    // that both were removed.
    const I32 cx_before = cxstack_ix, scope_before = TL_scopestack_ix;
    SV **sp_before = TL_stack_sp;
    struct {
        const char *what;
        U8 gimme;
        bool nested_set;
    } cases[] = {
        {"scalar context", 2, false},
        {"list context", 3, false},
        {"through a stack set of a tie method", 2, true},
    };
    for (const auto &c : cases) {
        TL_in_eval = 0;
        push_eval(cop, after, c.gimme);
        // Switches to a separate argument stack above the one holding the eval record. The croak
        // has to leave that stack before it can find the eval, which the check for TARNSI_MAIN
        // confirms.
        if (c.nested_set)
            PUSHSTACKi(TARNSI_MAGIC);
        int level;
        TARN_CATCH(level, Tarn_croak("oops"));
        // Level 3 means an eval was found and execution resumes at TL_restartop. It differs from
        // level 2, where nothing catches the error.
        EXPECT_EQ(level, 3) << c.what;
        EXPECT_EQ(TL_restartop, after) << c.what;
        EXPECT_EQ(text(err), "oops at t.tn line 42.\n") << c.what;
        EXPECT_EQ(TL_in_eval, 0) << c.what;
        EXPECT_EQ(TL_curstackinfo->type, TARNSI_MAIN) << c.what;
        EXPECT_EQ(cxstack_ix, cx_before) << c.what;
        EXPECT_EQ(TL_scopestack_ix, scope_before) << c.what;
        EXPECT_EQ(TL_curcop, cop) << c.what;
        // A failed eval yields one undef in scalar context and nothing in list context, so the
        // stack is one slot higher in the first case and unchanged in the second.
        if (c.gimme == 2) {
            EXPECT_EQ(TL_stack_sp, sp_before + 1) << c.what;
            EXPECT_EQ(*TL_stack_sp, &TL_sv_undef) << c.what;
        } else {
            EXPECT_EQ(TL_stack_sp, sp_before) << c.what;
        }
        TL_stack_sp = sp_before;
        TL_restartop = nullptr;
    }
}
