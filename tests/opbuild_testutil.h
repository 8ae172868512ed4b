// opbuild_testutil.h: a fixture for the op builders' tests: a compiling pad of its own, every check
// routine replaced by the trivial one (most are not built yet), all warnings on at the compiling
// statement, and helpers to make ops and to capture what the builders warn.
#ifndef TARN_OPBUILD_TESTUTIL_H
#define TARN_OPBUILD_TESTUTIL_H

#include <string.h>

#include <string>
#include <vector>

#include "op_build.h"
#include "testutil.h"

class OpBuildTest : public ::testing::Test {
  public:
    void SetUp() override
    {
        tarn_test_main_stash();
        memcpy(saved_check, TL_check, sizeof saved_check);
        for (int i = 0; i < MAXO; i++)
            TL_check[i] = Tarn_ck_null;
        saved_hints = TL_hints;
        saved_warnings = TL_compiling.cop_warnings;
        saved_curcop = TL_curcop;
        saved_line = CopLINE(&TL_compiling);
        TL_compiling.cop_warnings = pWARN_ALL;
        TL_curcop = &TL_compiling;
        CopLINE_set(&TL_compiling, 7);
        TL_hints = 0;
        TL_modcount = 0;
        ENTER;
        SAVECOMPPAD();
        SAVESPTR(TL_comppad_name);
        SAVESPTR(TL_compcv);
        padlist = Tarn_pad_new(0);
        compcv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
        CvPADLIST(compcv) = padlist;
        TL_compcv = compcv;
        comppad = TL_comppad;
        comppad_name = TL_comppad_name;
    }

    /* An uncaught croak unwinds the whole save stack, and with it the switch to the test's pad:
       switch again, saving the outer pad anew for the scope that TearDown leaves. */
    void BackToTheTestPad()
    {
        SAVECOMPPAD();
        SAVESPTR(TL_comppad_name);
        SAVESPTR(TL_compcv);
        TL_compcv = compcv;
        TL_comppad = comppad;
        TL_comppad_name = comppad_name;
        TL_curpad = AvARRAY(comppad);
    }
    void TearDown() override
    {
        LEAVE;
        AV *const pl = PADLIST_AV(padlist);
        for (SSize_t i = AvFILLp(pl); i >= 0; i--)
            SvREFCNT_dec(AvARRAY(pl)[i]);
        SvREFCNT_dec(pl);
        CvPADLIST(compcv) = nullptr;
        SvREFCNT_dec(compcv);
        memcpy(TL_check, saved_check, sizeof saved_check);
        TL_hints = saved_hints;
        TL_compiling.cop_warnings = saved_warnings;
        TL_compiling.cop_hints = saved_hints;
        CopLINE_set(&TL_compiling, saved_line);
        TL_curcop = saved_curcop;
        TL_op_mask = nullptr;
        Tarn_free_tmps();
    }

    static OP *Const(IV iv) { return Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(iv)); }
    static OP *ConstPV(const char *pv) { return Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpv(pv, 0)); }
    static OP *ConstSV(SV *sv) { return Tarn_newSVOP(OP_CONST, 0, sv); }

    /* A lexical variable: declared and visible, and an op on its slot. */
    static PADOFFSET Lexical(const char *name)
    {
        const PADOFFSET ix = Tarn_pad_add_name(name, strlen(name), PADadd_NO_DUP_CHECK, nullptr, nullptr);
        Tarn_intro_my();
        return ix;
    }
    static OP *Pad(I32 type, PADOFFSET ix, U8 priv = 0)
    {
        OP *const o = Tarn_newOP(type, priv << 8);
        o->op_targ = ix;
        return o;
    }
    /* A package variable as the parser makes it: a dereference of a glob op. */
    static OP *Package(I32 type, const char *name)
    {
        GV *const gv = Tarn_gv_fetchpvn_flags(name, strlen(name), GVarg_ADD, SVt_PV);
        return Tarn_newUNOP(type, 0, Tarn_newGVOP(OP_GV, 0, gv));
    }
    static OP *Op(I32 type, I32 flags = 0) { return Tarn_newOP(type, flags); }

    static std::vector<OP *> Kids(const OP *o)
    {
        std::vector<OP *> kids;
        if (o->op_flags & OPf_KIDS)
            for (OP *k = cLISTOPx(o)->op_first; k; k = k->op_sibling)
                kids.push_back(k);
        return kids;
    }
    static U8 Want(const OP *o) { return o->op_flags & OPf_WANT; }

    /* The execution chain from start, for at most limit ops, stopping at a null link. */
    static std::vector<OP *> Chain(OP *start, OP *stop, size_t limit = 64)
    {
        std::vector<OP *> ops;
        for (OP *o = start; o && ops.size() < limit; o = o->op_next) {
            ops.push_back(o);
            if (o == stop)
                break;
        }
        return ops;
    }

    Tarn_check_t saved_check[MAXO];
    U32 saved_hints;
    STRLEN *saved_warnings;
    COP *saved_curcop;
    line_t saved_line;
    PADLIST *padlist;
    CV *compcv;
    AV *comppad;
    AV *comppad_name;
};

/* A croak from code under test: its text, with the test's pad in place again afterwards. */
#define OPBUILD_CROAK_TEXT(out, code)   \
    do {                                \
        TARN_CROAK_TEXT(out, code);     \
        BackToTheTestPad();             \
    } while (0)

/* The syntax errors that code reports, read as warnings: in warn-only mode the error reporter
   writes them out instead of queueing them. */
#define OPBUILD_SYNTAX_ERRORS(out, code)              \
    do {                                              \
        const U8 ose_in_eval_ = TL_in_eval;           \
        TL_in_eval |= EVAL_WARNONLY;                  \
        TARN_WARNINGS(out, code);                     \
        TL_in_eval = ose_in_eval_;                    \
    } while (0)

/* What the code writes to standard error (the warnings it gives). */
#define TARN_WARNINGS(out, code)                             \
    do {                                                     \
        int tarn_wlevel_;                                    \
        ::testing::internal::CaptureStderr();                \
        TARN_CATCH(tarn_wlevel_, code);                      \
        (out) = ::testing::internal::GetCapturedStderr();    \
        EXPECT_EQ(tarn_wlevel_, 0) << "unexpected croak";    \
    } while (0)

#endif
