// test_xsreg.cpp: native subs registered by name, their prototypes and file names, the special blocks
// they are queued as, and emptying a code value.
#include "testutil.h"


static void xs_one(CV *) {}
static void xs_two(CV *) {}

TEST(XsReg, RegistersUnderTheNameAndReplacesSilently)
{
    tarn_test_main_stash();
    CV *cv = Tarn_newXS("XsPkg::hello", xs_one, "xsfile.c");
    GV *gv = Tarn_gv_fetchpvn_flags("XsPkg::hello", 12, 0, SVt_PVCV);
    ASSERT_NE(gv, nullptr);
    EXPECT_EQ(GvCV(gv), cv);
    EXPECT_TRUE(CvFLAGS(cv) & CVf_ISXSUB);
    EXPECT_EQ(CvXSUB(cv), xs_one);
    EXPECT_STREQ(CvFILE(cv), "xsfile.c");
    EXPECT_EQ(CvGV(cv), gv);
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
    ASSERT_NE(TL_endav, nullptr);
    EXPECT_EQ(AvARRAY(TL_endav)[0], (SV *)e2) << "END blocks run newest first";
    EXPECT_EQ(AvARRAY(TL_endav)[1], (SV *)e1);
    CV *i1 = Tarn_newXS("XsPkg::INIT", xs_one, "f.c");
    CV *i2 = Tarn_newXS("XsPkg::INIT", xs_two, "f.c");
    EXPECT_EQ(AvARRAY(TL_initav)[AvFILLp(TL_initav) - 1], (SV *)i1) << "INIT blocks run in order";
    EXPECT_EQ(AvARRAY(TL_initav)[AvFILLp(TL_initav)], (SV *)i2);
    GV *gv = Tarn_gv_fetchpvn_flags("XsPkg::END", 10, 0, SVt_PVCV);
    EXPECT_EQ(GvCV(gv), nullptr) << "a queued block is not reachable through its glob";
    CV *notspecial = Tarn_newXS("XsPkg::BEGINNING", xs_one, "f.c");
    EXPECT_EQ(GvCV(Tarn_gv_fetchpvn_flags("XsPkg::BEGINNING", 16, 0, SVt_PVCV)), notspecial);
}

TEST(XsReg, EmptyingACodeValue)
{
    tarn_test_main_stash();
    CV *cv = Tarn_newXS_flags("XsPkg::gone", xs_one, "g.c", "$", 0);
    SvREFCNT_inc(cv);
    Tarn_cv_undef(cv);
    EXPECT_EQ(CvXSUB(cv), nullptr);
    EXPECT_FALSE(SvPOK(cv)) << "the prototype is dropped";
    EXPECT_EQ(CvGV(cv), nullptr);
    EXPECT_EQ(CvFLAGS(cv) & ~CVf_WEAKOUTSIDE, 0);
    SvREFCNT_dec(cv);
}
