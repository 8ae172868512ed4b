// test_specials.cpp: special variables, the environment hash and the signal hash, through their magic.
#include "testutil.h"
#include "stackutil.h"

#include <signal.h>
#include <string>

/* A scalar carrying the special-variable magic of a name, as its glob would give it. */
static SV *special(const char *name, STRLEN len = 0)
{
    // The test that calls this owns the one reference and must drop it with SvREFCNT_dec. A len of
    // 0 means the name's length is taken with strlen.
    SV *sv = Tarn_newSV(0);
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_sv, name, (I32)(len ? len : strlen(name)));
    return sv;
}

// Copies by the returned length, not up to a NUL, so the result stays usable after the scalar is
// changed or released.
static std::string str_of(SV *sv)
{
    STRLEN len;
    const char *p = Tarn_sv_2pv_flags(sv, &len, 0);
    return std::string(p, len);
}

TEST(Special, ErrnoIsANumberAndAMessage)
{
    SV *sv = special("!");
    // errno is set directly before the read and checked directly after it, because other library
    // calls in between may change it.
    errno = ENOENT;
    Tarn_mg_get(sv);
    EXPECT_EQ(errno, ENOENT) << "reading $! keeps errno";
    EXPECT_EQ(SvIVX(sv), ENOENT);
    EXPECT_EQ(str_of(sv), strerror(ENOENT));
    EXPECT_TRUE(SvNOK(sv) || SvNOKp(sv));
    // Storing the number changes only the scalar; errno follows when Tarn_mg_set runs the set
    // magic, so the two calls belong together.
    Tarn_sv_setiv(sv, EACCES);
    Tarn_mg_set(sv);
    EXPECT_EQ(errno, EACCES);
    // Zero is a special case: the text must be empty, not whatever strerror(0) says on this
    // platform.
    errno = 0;
    Tarn_mg_get(sv);
    EXPECT_EQ(str_of(sv), "");
    SvREFCNT_dec(sv);
}

TEST(Special, ChildStatusKeepsSixteenBits)
{
    SV *sv = special("?");
    // 65537 is 0x10001, so keeping the low sixteen bits leaves 1. The value -1 must come back as
    // -1 and not as 65535, while 256 already fits and passes unchanged.
    const struct { IV in; I32 out; } cases[] = {{65537, 1}, {-1, -1}, {256, 256}, {0, 0}};
    for (const auto &c : cases) {
        Tarn_sv_setiv(sv, c.in);
        Tarn_mg_set(sv);
        EXPECT_EQ(TL_statusvalue, c.out) << c.in;
        Tarn_mg_get(sv);
        EXPECT_EQ(SvIVX(sv), c.out);
    }
    // The status is a global shared with the other tests, so it goes back to 0.
    TL_statusvalue = 0;
    SvREFCNT_dec(sv);
}

// Joins the store and its set magic in one call, so that the same pair can run inside
// TARN_CROAK_TEXT and, later, without it.
static void set_capture_without_match(void *arg)
{
    Tarn_sv_setiv((SV *)arg, 5);
    Tarn_mg_set((SV *)arg);
}

TEST(Special, CaptureVariablesWithoutAMatch)
{
    SV *one = special("1");
    Tarn_mg_get(one);
    EXPECT_FALSE(SvOK(one)) << "no match: undefined";
    std::string out;
    TARN_CROAK_TEXT(out, set_capture_without_match(one));
    EXPECT_EQ(out, "Modification of a read-only value attempted.\n");
    // While TL_localizing is set the same store must return normally. No catcher surrounds this
    // call, so a croak here would not be turned into text.
    TL_localizing = 1;
    set_capture_without_match(one);
    TL_localizing = 0;
    SvREFCNT_dec(one);
}

TEST(Special, ProgramNameOverwritesTheArgumentArea)
{
    char area[16];
    // Fourteen bytes are the thirteen characters of the name and its NUL, which is the length
    // given to TL_origalen below.
    memcpy(area, "original-name", 14);
    char *argv[] = {area, nullptr};
    char **const saved_argv = TL_origargv;
    const I32 saved_alen = TL_origalen;
    TL_origargv = argv;
    TL_origalen = 14;
    SV *zero = special("0");
    Tarn_sv_setpv(zero, "short");
    Tarn_mg_set(zero);
    EXPECT_STREQ(area, "short");
    // "short" fills offsets 0 to 4 and its NUL offset 5, so offsets 6 to 12 are the seven bytes
    // where the old name could still show.
    EXPECT_EQ(std::string(area + 6, 7), "       ") << "no old bytes left visible";
    Tarn_sv_setpv(zero, "a much longer program name");
    Tarn_mg_set(zero);
    // With a length of 14, thirteen characters and a NUL fit, and "a much longer" is exactly
    // thirteen.
    EXPECT_EQ(std::string(area), "a much longer") << "cut to the area's length minus one";
    // area and argv are locals, so the globals must stop pointing at them before the test returns.
    TL_origargv = saved_argv;
    TL_origalen = saved_alen;
    SvREFCNT_dec(zero);
}

TEST(Special, WarningSwitchFrozenByDashWAndDashX)
{
    SV *w = special("\027", 1);
    const U8 saved = TL_dowarn;
    TL_dowarn = 0;
    Tarn_sv_setiv(w, 1);
    Tarn_mg_set(w);
    EXPECT_EQ(TL_dowarn & G_WARN_ON, G_WARN_ON);
    // From this state the same store of 1 that worked above must leave the G_WARN_ON bit clear.
    TL_dowarn = G_WARN_ALL_OFF;
    Tarn_sv_setiv(w, 1);
    Tarn_mg_set(w);
    EXPECT_EQ(TL_dowarn & G_WARN_ON, 0) << "-X holds";
    TL_dowarn = saved;
    SvREFCNT_dec(w);
}

/* ---- %ENV. ---- */

TEST(Env, ElementStoresAndDeletesReachTheProcessEnvironment)
{
    SV *elem = Tarn_newSVpvn("hello", 5);
    Tarn_sv_magic(elem, nullptr, TARN_MAGIC_envelem, "TARN_TEST_VAR", 13);
    // The value was given before the magic was attached, so this call is what first carries
    // "hello" into the environment.
    Tarn_mg_set(elem);
    ASSERT_NE(getenv("TARN_TEST_VAR"), nullptr);
    EXPECT_STREQ(getenv("TARN_TEST_VAR"), "hello");
    Tarn_sv_setsv_flags(elem, &TL_sv_undef, 0);
    Tarn_mg_set(elem);
    EXPECT_STREQ(getenv("TARN_TEST_VAR"), "") << "undef is stored as the empty string";
    // Deleting goes through the clear magic, a different path from storing undef: one removes the
    // name, the other keeps it with an empty value.
    Tarn_mg_clear(elem);
    EXPECT_EQ(getenv("TARN_TEST_VAR"), nullptr) << "a deleted element leaves the environment";
    SvREFCNT_dec(elem);
}

/* Something outside the interpreter (the C library's setenv, through an extension) can move environ to an
   array of its own; the interpreter's next change must keep every variable and free nothing it does not own. */
TEST(Env, ChangesAfterTheCLibraryMovedTheArrayKeepEveryVariable)
{
    // Copied into a string because the pointer from getenv may not outlive later changes to the
    // environment; the fallback avoids building a string from a null pointer.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    Tarn_my_setenv("TARN_TEST_OURS", "1");
    ASSERT_EQ(setenv("TARN_TEST_LIBC", "2", 1), 0);
    // One store replaces a variable the interpreter set before setenv ran and the next adds a new
    // name, so both kinds of change run after the C library's own.
    Tarn_my_setenv("TARN_TEST_OURS", "3");
    Tarn_my_setenv("TARN_TEST_NEW", "4");
    EXPECT_STREQ(getenv("TARN_TEST_OURS"), "3");
    EXPECT_STREQ(getenv("TARN_TEST_LIBC"), "2");
    EXPECT_STREQ(getenv("TARN_TEST_NEW"), "4");
    EXPECT_EQ(std::string(getenv("PATH") ? getenv("PATH") : ""), path) << "inherited variables stay";
    for (const char *name : {"TARN_TEST_OURS", "TARN_TEST_LIBC", "TARN_TEST_NEW"}) {
        // A null value removes the variable.
        Tarn_my_setenv(name, nullptr);
        EXPECT_EQ(getenv(name), nullptr) << name;
    }
    EXPECT_EQ(std::string(getenv("PATH") ? getenv("PATH") : ""), path);
}

TEST(Env, PathTaintCheckUnderTaintMode)
{
    const bool saved = TL_tainting;
    TL_tainting = true;
    // An empty entry between two colons and the relative "bin" both depend on the current
    // directory. "/tmp" is absolute and must be flagged as well; it is customarily writable by
    // everyone.
    const struct { const char *path; bool tainted; } cases[] = {
        {"/usr/bin:/bin", false}, {"/usr/bin::/bin", true}, {"bin:/usr/bin", true}, {"/tmp", true}, {"", true},
    };
    for (const auto &c : cases) {
        SV *elem = Tarn_newSVpv(c.path, 0);
        if (!*c.path)
            Tarn_sv_setpvn(elem, "", 0);
        // The MAGIC pointer is kept because the verdict is read from its mg_flags, not from the
        // scalar.
        MAGIC *mg = Tarn_sv_magicext(elem, nullptr, TARN_MAGIC_envelem, &TL_vtbl_envelem, "PATH", 4);
        // Tarn_mg_set also writes the case's path into the real PATH, so the old one is copied
        // first and put back before the next case.
        const std::string old = getenv("PATH") ? getenv("PATH") : "";
        Tarn_mg_set(elem);
        EXPECT_EQ((mg->mg_flags & MGf_TAINTEDDIR) != 0, c.tainted) << "'" << c.path << "'";
        Tarn_my_setenv("PATH", old.c_str());
        Tarn_sv_unmagic(elem, TARN_MAGIC_envelem);
        SvREFCNT_dec(elem);
    }
    TL_tainting = saved;
}

/* ---- %SIG. ---- */

TEST(Sig, NamesAndNumbersFollowThisPlatform)
{
    // Expected numbers come from signal.h, as they differ between platforms. CLD and IOT are
    // second names for CHLD and ABRT; ZERO gives 0 and an unknown name -1.
    const struct { const char *name; int num; } sigs[] = {
        {"HUP", SIGHUP}, {"INT", SIGINT}, {"KILL", SIGKILL}, {"SEGV", SIGSEGV}, {"CHLD", SIGCHLD},
        {"CLD", SIGCHLD}, {"IOT", SIGABRT}, {"POLL", SIGPOLL}, {"ZERO", 0}, {"NOSUCH", -1},
    };
    for (const auto &s : sigs)
        EXPECT_EQ(Tarn_whichsig(s.name), s.num) << s.name;
}

TEST(Sig, ArrivalsAreCountedAndTheLimitCroaks)
{
    Tarn_sig_tables_init();
    const I32 saved = TL_sig_pending;
    // The handler is called directly, with no signal raised, so the counts do not depend on
    // delivery.
    for (int i = 0; i < 3; i++)
        Tarn_csighandler(SIGUSR1, nullptr, nullptr);
    EXPECT_EQ(TL_psig_pend[SIGUSR1], 3);
    EXPECT_EQ(TL_sig_pending, saved + 3);
    TL_psig_pend[SIGUSR1] = 0;
    // Starting at 118, the next arrival makes 119 and is accepted; the one after it would reach
    // 120 and must croak.
    TL_sig_pending = 118;
    Tarn_csighandler(SIGUSR2, nullptr, nullptr); /* the 119th */
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_csighandler(SIGUSR2, nullptr, nullptr));
    EXPECT_EQ(out, "Maximal count of pending signals (120) exceeded.\n");
    // The count per signal and the total are both cleared, so that no pending arrival is left for
    // a later test.
    TL_psig_pend[SIGUSR2] = 0;
    TL_sig_pending = 0;
}

TEST(Sig, ElementStoresSetDispositionsAndHooks)
{
    Tarn_sig_tables_init();
    SV *elem = Tarn_newSVpvn("IGNORE", 6);
    MAGIC *mg = Tarn_sv_magicext(elem, nullptr, TARN_MAGIC_sigelem, &TL_vtbl_sigelem, "USR1", 4);
    Tarn_magic_setsig(elem, mg);
    EXPECT_EQ(Tarn_rsignal_state(SIGUSR1), TARN_SIG_IGN);
    Tarn_sv_setpvn(elem, "DEFAULT", 7);
    Tarn_magic_setsig(elem, mg);
    EXPECT_EQ(Tarn_rsignal_state(SIGUSR1), TARN_SIG_DFL);
    Tarn_sv_setpvn(elem, "handler", 7);
    Tarn_magic_setsig(elem, mg);
    EXPECT_EQ(str_of(elem), "main::handler") << "an unqualified name is put in main";
    EXPECT_EQ(Tarn_rsignal_state(SIGUSR1), TL_csighandlerp);
    // A null scalar asks for the handler to be cleared, using only the signal name held in the
    // magic.
    Tarn_magic_setsig(nullptr, mg);
    EXPECT_EQ(Tarn_rsignal_state(SIGUSR1), TARN_SIG_DFL) << "clearing restores the default";
    EXPECT_EQ(TL_psig_ptr[SIGUSR1], nullptr);

    /* An unknown name warns and changes nothing. */
    SV *bogus = Tarn_newSVpvn("IGNORE", 6);
    MAGIC *bmg = Tarn_sv_magicext(bogus, nullptr, TARN_MAGIC_sigelem, &TL_vtbl_sigelem, "NOSUCH", 6);
    const U8 saved = TL_dowarn;
    TL_dowarn = G_WARN_ON;
    ::testing::internal::CaptureStderr();
    Tarn_magic_setsig(bogus, bmg);
    std::string err = ::testing::internal::GetCapturedStderr();
    TL_dowarn = saved;
    EXPECT_NE(err.find("No such signal: SIGNOSUCH"), std::string::npos) << err;

    /* The die hook is not a signal. */
    SV *die = Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVCV));
    MAGIC *dmg = Tarn_sv_magicext(die, nullptr, TARN_MAGIC_sigelem, &TL_vtbl_sigelem, "__DIE__", 7);
    Tarn_magic_setsig(die, dmg);
    // Compared by address: the hook is the very reference that was passed in.
    EXPECT_EQ(TL_diehook, die);
    Tarn_magic_setsig(nullptr, dmg);
    EXPECT_EQ(TL_diehook, nullptr);
}

/* A handler run between ops may be native code that uses the access forms' scratch value and body; the
   code the signal interrupted finds them as it left them. */
TEST(Sig, AHandlerKeepsTheScratchValueAndBody)
{
    Tarn_sig_tables_init();
    GV *const saved_errgv = TL_errgv;
    if (!TL_errgv) { /* the handler runs under an eval, which clears $@ */
        TL_errgv = fake_glob();
        GvSV(TL_errgv) = Tarn_newSVpvn("", 0);
    }
    CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    // This native body overwrites both scratch globals on purpose, with values that differ from
    // the ones set up below.
    CvXSUB(cv) = [](CV *) {
        dXSARGS;
        TARN_UNUSED(items);
        TL_Sv = &TL_sv_yes;
        TL_Xpv = nullptr;
        XSRETURN_EMPTY;
    };
    CvFLAGS(cv) |= CVf_ISXSUB;
    SV *elem = Tarn_newRV_noinc(MUTABLE_SV(cv));
    MAGIC *mg = Tarn_sv_magicext(elem, nullptr, TARN_MAGIC_sigelem, &TL_vtbl_sigelem, "USR1", 4);
    Tarn_magic_setsig(elem, mg);

    SV *const scratch = Tarn_newSVpvn("abc", 3);
    TL_Sv = scratch;
    TL_Xpv = (XPV *)SvANY(scratch);
    // Runs the handler at once, unlike Tarn_csighandler above, which only counts the arrival.
    Tarn_sighandler(SIGUSR1, nullptr, nullptr);
    EXPECT_EQ(TL_Sv, scratch);
    EXPECT_EQ(TL_Xpv, (XPV *)SvANY(scratch));

    TL_Sv = nullptr;
    TL_Xpv = nullptr;
    // Must come before elem is released, because mg belongs to elem and the signal would otherwise
    // keep its handler.
    Tarn_magic_setsig(nullptr, mg);
    SvREFCNT_dec(elem);
    SvREFCNT_dec(scratch);
    TL_errgv = saved_errgv;
}
