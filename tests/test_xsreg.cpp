// test_xsreg.cpp: native subs registered by name, their prototypes and file names, the special blocks
// they are queued as, and emptying a code value; the author kit: registration from a table with alias
// indexes, the calling op's target, the argument checks and the boot's interface check.
#include "testutil.h"


// Checks native sub registration on real globs and code values: a test registers a sub, fetches
// its glob or code value back by name, and reads the fields that registration filled in. The two
// empty subs serve only as distinct addresses to compare, while XS_XsKit_which is actually called,
// to show what a sub sees at run time. The later tests drive the argument and interface checks
// with tables of accepted and refused cases, catching each croak as text. Values made along the
// way are mortal and live between SAVETMPS and FREETMPS.
static void xs_one(CV *) {}
static void xs_two(CV *) {}

TEST(XsReg, RegistersUnderTheNameAndReplacesSilently)
{
    tarn_test_main_stash();
    CV *cv = Tarn_newXS("XsPkg::hello", xs_one, "xsfile.c");
    // The length is passed by hand and must count the whole qualified name: 5 + 2 + 5 = 12.
    // Without GVarg_ADD this is a lookup, so a glob found here was made by the registration.
    GV *gv = Tarn_gv_fetchpvn_flags("XsPkg::hello", 12, 0, SVt_PVCV);
    ASSERT_NE(gv, nullptr);
    EXPECT_EQ(GvCV(gv), cv);
    EXPECT_TRUE(CvFLAGS(cv) & CVf_ISXSUB);
    EXPECT_EQ(CvXSUB(cv), xs_one);
    EXPECT_STREQ(CvFILE(cv), "xsfile.c");
    EXPECT_EQ(CvGV(cv), gv);
    // From here on only the new sub is read, since the glob no longer holds the first one.
    CV *again = Tarn_newXS("XsPkg::hello", xs_two, "xsfile.c");
    EXPECT_EQ(GvCV(gv), again);
    EXPECT_EQ(CvXSUB(again), xs_two);
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_newXS("XsPkg::none", nullptr, "f.c"));
    EXPECT_EQ(out, "panic: no address for 'XsPkg::none' in 'f.c'.\n");
}

TEST(XsReg, PrototypesAndOwnedFileNames)
{
    tarn_test_main_stash();
    CV *plain = Tarn_newXS_flags("XsPkg::proto", xs_one, "a.c", "$$", 0);
    EXPECT_TRUE(SvPOK(plain));
    EXPECT_EQ(std::string(SvPVX(plain), SvCUR(plain)), "$$");
    CV *owned = Tarn_newXS_flags("XsPkg::owned", xs_one, "owned.c", "$;@", 1);
    EXPECT_EQ(SvCUR(owned), 3u) << "the prototype reads back with its own length";
    EXPECT_EQ(std::string(SvPVX(owned), 3), "$;@");
    EXPECT_STREQ(CvFILE(owned), "owned.c");
    CV *noproto = Tarn_newXS_flags("XsPkg::noproto", xs_one, "np.c", nullptr, 1);
    EXPECT_FALSE(SvPOK(noproto));
    EXPECT_STREQ(CvFILE(noproto), "np.c");
}

TEST(XsReg, SpecialBlocksAreQueued)
{
    tarn_test_main_stash();
    CV *e1 = Tarn_newXS("XsPkg::END", xs_one, "f.c");
    CV *e2 = Tarn_newXS("Other::END", xs_two, "f.c");
    // Stops the test here when no queue was made, before the lines below read through the pointer.
    ASSERT_NE(TL_endav, nullptr);
    EXPECT_EQ(AvARRAY(TL_endav)[0], (SV *)e2) << "END blocks run newest first";
    EXPECT_EQ(AvARRAY(TL_endav)[1], (SV *)e1);
    // Both subs have the same full name and both must stay queued, whereas a second registration
    // of an ordinary name replaces the first. The checks count back from AvFILLp, the last index,
    // so entries queued earlier by other tests don't disturb them.
    CV *i1 = Tarn_newXS("XsPkg::INIT", xs_one, "f.c");
    CV *i2 = Tarn_newXS("XsPkg::INIT", xs_two, "f.c");
    EXPECT_EQ(AvARRAY(TL_initav)[AvFILLp(TL_initav) - 1], (SV *)i1) << "INIT blocks run in order";
    EXPECT_EQ(AvARRAY(TL_initav)[AvFILLp(TL_initav)], (SV *)i2);
    GV *gv = Tarn_gv_fetchpvn_flags("XsPkg::END", 10, 0, SVt_PVCV);
    EXPECT_EQ(GvCV(gv), nullptr) << "a queued block is not reachable through its glob";
    // A name that merely starts with BEGIN is an ordinary sub: the whole last part has to match
    // for it to be queued.
    CV *notspecial = Tarn_newXS("XsPkg::BEGINNING", xs_one, "f.c");
    EXPECT_EQ(GvCV(Tarn_gv_fetchpvn_flags("XsPkg::BEGINNING", 16, 0, SVt_PVCV)), notspecial);
}

TEST(XsReg, EmptyingACodeValue)
{
    tarn_test_main_stash();
    CV *cv = Tarn_newXS_flags("XsPkg::gone", xs_one, "g.c", "$", 0);
    // The test's own reference keeps cv readable through the checks below, whatever emptying it
    // does to other references; the last line gives it back.
    SvREFCNT_inc(cv);
    Tarn_cv_undef(cv);
    EXPECT_EQ(CvXSUB(cv), nullptr);
    EXPECT_FALSE(SvPOK(cv)) << "the prototype is dropped";
    EXPECT_EQ(CvGV(cv), nullptr);
    // CVf_WEAKOUTSIDE is the one flag that may survive, so CVf_ISXSUB has to be gone along with
    // the sub's address.
    EXPECT_EQ(CvFLAGS(cv) & ~CVf_WEAKOUTSIDE, 0);
    SvREFCNT_dec(cv);
}

/* ---- The author kit. ---- */

/* Gives its alias index and its argument count. */
TARN_XS(XS_XsKit_which)
{
    dXSI32;
    // The results go into the slots where the arguments began, so a call with fewer than two
    // arguments needs the extra room. Overwriting the arguments does no harm to items, which is a
    // count taken beforehand.
    EXTEND(sp, 2);
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(ix));
    ST(1) = Tarn_sv_2mortal(Tarn_newSViv(items));
    XSRETURN(2);
}

/* What the code croaks with, or "" when it returns without a word. */
template <typename F> static std::string S_croak_text(F code)
{
    int level;
    ::testing::internal::CaptureStderr();
    TARN_CATCH(level, code());
    const std::string out = ::testing::internal::GetCapturedStderr();
    // Text written by code that then returned is marked, so a mere warning matches neither an
    // expected refusal nor the "" of an accepted case: "x" comes back as "x(returned)".
    return level || !out.empty() ? out + (level ? "" : "(returned)") : "";
}

TEST(XsKit, TableRegistersEveryNameWithItsAliasIndex)
{
    tarn_test_main_stash();
    // All three names share one native sub, so the alias index is all that can tell their calls
    // apart. A null prototype means none, while "" is a prototype that allows no arguments.
    static const struct tarn_xs_entry table[] = {
        {"XsKit::first", XS_XsKit_which, nullptr, 0},
        {"XsKit::second", XS_XsKit_which, "$$", 1},
        {"XsKit::third", XS_XsKit_which, "", 7},
    };
    TARN_XS_REGISTER(table, "XsKit");
    ENTER;
    SAVETMPS;
    const struct {
        const char *name;
        const char *proto; /* null: none */
        IV ix;
    } expect[] = {{"XsKit::first", nullptr, 0}, {"XsKit::second", "$$", 1}, {"XsKit::third", "", 7}};
    for (const auto &e : expect) {
        CV *const cv = Tarn_get_cv(e.name, 0);
        ASSERT_NE(cv, nullptr) << e.name;
        EXPECT_EQ(CvXSUB(cv), XS_XsKit_which) << e.name;
        EXPECT_STREQ(CvFILE(cv), "XsKit") << e.name;
        // This tests the pointer, not the text, so the "" of XsKit::third takes the comparison
        // branch and must read back with length 0.
        if (e.proto)
            EXPECT_EQ(std::string(SvPVX(cv), SvCUR(cv)), e.proto) << e.name;
        else
            EXPECT_FALSE(SvPOK(cv)) << e.name;
        // The results are mortals, which stay valid until FREETMPS after the loop. For
        // XsKit::third the call gives 7 and 3.
        const std::vector<SV *> got = tarn_test_call_native(cv, {&TL_sv_yes, &TL_sv_no, &TL_sv_undef});
        ASSERT_EQ(got.size(), 2u) << e.name;
        EXPECT_EQ(SvIV(got[0]), e.ix) << e.name << ": the sub reads the index it was registered with";
        EXPECT_EQ(SvIV(got[1]), 3) << e.name << ": and sees its arguments";
    }
    FREETMPS;
    LEAVE;
}

TEST(XsKit, TargetIsTheCallingOpsPadSlotOnlyWhenItHasOne)
{
    OP *const saved_op = TL_op;
    SV **const saved_curpad = TL_curpad;
    // Slots 0 and 1 are null, so only index 2, the op's op_targ, leads to the expected value.
    SV *pad[3] = {nullptr, nullptr, Tarn_newSV(0)};
    OP entersub;
    memset(&entersub, 0, sizeof entersub);
    entersub.op_targ = 2;
    TL_curpad = pad;
    ENTER;
    SAVETMPS;
    TL_op = &entersub;
    entersub.op_private = OPpENTERSUB_HASTARG;
    EXPECT_EQ(Tarn_xs_target(), pad[2]) << "the op has a target";
    // op_targ is still 2 here, so the flag alone decides whether the pad slot is used.
    entersub.op_private = 0;
    SV *const mortal = Tarn_xs_target();
    EXPECT_NE(mortal, pad[2]) << "the op has none: a new value";
    EXPECT_TRUE(SvTEMP(mortal)) << "which is mortal";
    TL_op = nullptr;
    EXPECT_TRUE(SvTEMP(Tarn_xs_target())) << "no op runs: a new mortal too";
    FREETMPS;
    LEAVE;
    TL_op = saved_op;
    TL_curpad = saved_curpad;
    // The pad value was never made mortal, so FREETMPS leaves it and it is released by hand.
    SvREFCNT_dec(pad[2]);
}

TEST(XsKit, ArgumentChecksShareOneMessageShape)
{
    tarn_test_main_stash();
    CV *const cv = Tarn_newXS("XsKit::check", xs_one, "XsKit");
    ENTER;
    SAVETMPS;
    SV *const hash = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV)));
    SV *const array = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVAV)));
    // Tarn_newRV takes a count of its own because the glob still holds cv; the _noinc calls hand
    // over the only reference to a value just made.
    SV *const code = Tarn_sv_2mortal(Tarn_newRV((SV *)cv));
    SV *const object = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV)));
    (void)Tarn_sv_bless(object, Tarn_gv_stashpvn("XsKit::Thing", 12, GVarg_ADD));
    SV *const plain = Tarn_sv_2mortal(newSVpvs("text"));
    SV *const number = Tarn_sv_2mortal(Tarn_newSViv(-12));
    SV *const numeric_text = Tarn_sv_2mortal(newSVpvs("42"));
    SV *const fraction = Tarn_sv_2mortal(newSVpvs("1.5"));
    // Reading it as an integer caches 1 beside the text "1.5". A check that trusted the integer
    // slot alone would accept it.
    SV *const used_fraction = Tarn_sv_2mortal(newSVpvs("1.5"));
    (void)SvIV(used_fraction); /* now with an integer slot too */
    SV *const whole_float = Tarn_sv_2mortal(Tarn_newSVnv(3.0));
    // A whole number, but far beyond the 8-byte IV, whose largest value is about 9.2e18.
    SV *const huge_float = Tarn_sv_2mortal(Tarn_newSVnv(1e30));
    SV *const undef = Tarn_sv_newmortal();
    enum Check { REF, HASH, ARRAY, CODE, OBJECT, INTEGER, STRING };
    const struct {
        Check check;
        SV *arg;
        const char *refusal; /* null: accepted */
    } cases[] = {
        {REF, plain, "XsKit::check: arg is not a reference.\n"},
        {REF, array, nullptr},
        {HASH, array, "XsKit::check: arg is not a hash reference.\n"},
        {HASH, plain, "XsKit::check: arg is not a hash reference.\n"},
        {HASH, hash, nullptr},
        {ARRAY, hash, "XsKit::check: arg is not an array reference.\n"},
        {ARRAY, array, nullptr},
        {CODE, hash, "XsKit::check: arg is not a code reference.\n"},
        {CODE, code, nullptr},
        {OBJECT, hash, "XsKit::check: arg is not of type XsKit::Thing.\n"},
        {OBJECT, plain, "XsKit::check: arg is not of type XsKit::Thing.\n"},
        {OBJECT, object, nullptr},
        {INTEGER, fraction, "XsKit::check: arg is not an integer.\n"},
        {INTEGER, used_fraction, "XsKit::check: arg is not an integer.\n"},
        {INTEGER, plain, "XsKit::check: arg is not an integer.\n"},
        {INTEGER, undef, "XsKit::check: arg is not an integer.\n"},
        {INTEGER, hash, "XsKit::check: arg is not an integer.\n"},
        {INTEGER, huge_float, "XsKit::check: arg is not an integer.\n"},
        {INTEGER, number, nullptr},
        {INTEGER, numeric_text, nullptr},
        {INTEGER, whole_float, nullptr},
        {STRING, undef, "XsKit::check: arg is not a string.\n"},
        {STRING, hash, "XsKit::check: arg is not a string.\n"},
        {STRING, plain, nullptr},
        {STRING, number, nullptr},
    };
    for (const auto &c : cases) {
        // When a check croaks, the jump leaves the lambda before the comparison is made, so the
        // returned value is compared only for accepted arguments.
        const std::string out = S_croak_text([&] {
            switch (c.check) {
            case REF: EXPECT_EQ(Tarn_xs_ref(cv, c.arg, "arg"), SvRV(c.arg)); break;
            case HASH: EXPECT_EQ((SV *)Tarn_xs_hashref(cv, c.arg, "arg"), SvRV(c.arg)); break;
            case ARRAY: EXPECT_EQ((SV *)Tarn_xs_arrayref(cv, c.arg, "arg"), SvRV(c.arg)); break;
            case CODE: EXPECT_EQ(Tarn_xs_coderef(cv, c.arg, "arg"), cv); break;
            case OBJECT: EXPECT_EQ(Tarn_xs_object(cv, c.arg, "arg", "XsKit::Thing"), SvRV(c.arg)); break;
            case INTEGER: {
                const IV got = Tarn_xs_iv(cv, c.arg, "arg");
                EXPECT_EQ(got, SvIV(c.arg));
                break;
            }
            case STRING: {
                STRLEN len = 0;
                EXPECT_EQ(std::string(Tarn_xs_pv(cv, c.arg, "arg", &len)), std::string(SvPV_nolen(c.arg)));
                // Converting the number -12 leaves its text in the value itself, so len and SvCUR
                // are both 3.
                EXPECT_EQ(len, SvCUR(c.arg));
                break;
            }
            }
        });
        // The loop variable is a reference into the array, so the subtraction gives the index of
        // the failing case.
        EXPECT_EQ(out, c.refusal ? c.refusal : "") << "case " << (&c - cases);
    }
    FREETMPS;
    LEAVE;
}

TEST(XsKit, BootRefusesAModuleBuiltForAnotherInterface)
{
    tarn_test_main_stash();
    CV *const boot = Tarn_newXS("XsKitMod::bootstrap", xs_one, "XsKitMod");
    ENTER;
    SAVETMPS;
    // The accepted case uses this build's own sizes, and each refused case changes just one
    // number. The expected texts spell out 24, 8, 8 and version 1, so they must be edited when a
    // size or TARN_API_VERSION changes.
    const U32 sv = (U32)sizeof(SV), iv = (U32)sizeof(IV), nv = (U32)sizeof(NV);
    const struct {
        U32 api, sv, iv, nv;
        bool with_package;
        const char *refusal; /* null: accepted */
    } cases[] = {
        {TARN_API_VERSION, sv, iv, nv, true, nullptr},
        {TARN_API_VERSION + 1, sv, iv, nv, true,
         "XsKitName object was built for interface version 2 (value head 24, IV 8, NV 8 bytes), but this program "
         "has interface version 1 (value head 24, IV 8, NV 8 bytes).\n"},
        {TARN_API_VERSION, sv + 8, iv, nv, true,
         "XsKitName object was built for interface version 1 (value head 32, IV 8, NV 8 bytes), but this program "
         "has interface version 1 (value head 24, IV 8, NV 8 bytes).\n"},
        {TARN_API_VERSION, sv, 4, nv, true,
         "XsKitName object was built for interface version 1 (value head 24, IV 4, NV 8 bytes), but this program "
         "has interface version 1 (value head 24, IV 8, NV 8 bytes).\n"},
        {TARN_API_VERSION, sv, iv, 16, false,
         "XsKitMod object was built for interface version 1 (value head 24, IV 8, NV 16 bytes), but this program "
         "has interface version 1 (value head 24, IV 8, NV 8 bytes).\n"},
    };
    for (const auto &c : cases) {
        SV **sp = TL_stack_sp;
        SV **const before = sp;
        // This mark is set outside the catch, which closes only marks opened inside it. It is
        // therefore still there after a refusal as after a normal return, and POPMARK removes it
        // in both cases.
        PUSHMARK(sp);
        if (c.with_package)
            XPUSHs(Tarn_sv_2mortal(newSVpvs("XsKitName")));
        PUTBACK;
        // With no package name on the stack, as in the last case, the message takes XsKitMod from
        // the boot sub's own package.
        const std::string out = S_croak_text([&] { Tarn_xs_apicheck(boot, c.api, c.sv, c.iv, c.nv); });
        (void)POPMARK;
        TL_stack_sp = before;
        EXPECT_EQ(out, c.refusal ? c.refusal : "") << "case " << (&c - cases);
    }
    FREETMPS;
    LEAVE;
}
