// pp_testutil.h: small op chains built by hand for the run-time op tests: const, padsv, gv and pushmark ops
// on prepared values, a pad of targets and lexicals, run by the standard op loop.
#ifndef TARN_PP_TESTUTIL_H
#define TARN_PP_TESTUTIL_H

#include <string>

#include "testutil.h"
#include "pp.h"

/* A chain of at most eight ops in run order, with a pad of eight slots: slot 1 up are the op targets
   (pad temporaries), slots 5 up lexicals. */
struct PPChain : ::testing::Test {
    SVOP ops[8] = {};
    int nops = 0;
    SV *pad[8] = {};
    SV **old_pad = nullptr;
    COP cop = {};
    COP *old_cop = nullptr;

    void SetUp() override
    {
        old_pad = TL_curpad;
        for (int i = 1; i < 8; i++) {
            pad[i] = Tarn_newSV(0);
            SvFLAGS(pad[i]) |= i < 5 ? SVs_PADTMP : SVs_PADMY;
        }
        TL_curpad = pad;
        old_cop = TL_curcop;
        cop.cop_line = 1;
        TL_curcop = &cop;
        TL_stack_sp = TL_stack_base;
        ENTER;
        SAVETMPS;
    }
    void TearDown() override
    {
        TL_stack_sp = TL_stack_base;
        FREETMPS;
        LEAVE;
        TL_curpad = old_pad;
        TL_curcop = old_cop;
        for (int i = 1; i < 8; i++)
            SvREFCNT_dec(pad[i]);
    }

    /* Appends an op; the first op of the chain runs first. */
    OP *op(Tarn_ppaddr_t fn, SV *sv = nullptr, U8 flags = 0, U8 priv = 0, PADOFFSET targ = 0)
    {
        SVOP *o = &ops[nops];
        *o = SVOP{};
        o->op_ppaddr = fn;
        o->op_sv = sv;
        o->op_flags = flags;
        o->op_private = priv;
        o->op_targ = targ;
        if (nops)
            ops[nops - 1].op_next = (OP *)o;
        nops++;
        return (OP *)o;
    }
    /* An operand: a lexical of the pad through padsv, a glob through gv, any other value as a constant. */
    OP *push(SV *sv)
    {
        for (PADOFFSET i = 1; i < 8; i++)
            if (sv == pad[i])
                return op(Tarn_pp_padsv, nullptr, 0, 0, i);
        if (SvTYPE(sv) == SVt_PVGV)
            return op(Tarn_pp_gv, sv);
        return op(Tarn_pp_const, sv);
    }
    OP *pushmark() { return op(Tarn_pp_pushmark); }

    /* Runs the chain from its first op; returns the number of values it left on the stack. */
    SSize_t run(OP *start = nullptr)
    {
        TL_stack_sp = TL_stack_base;
        TL_op = start ? start : (OP *)&ops[0];
        (void)Tarn_runops_standard();
        return TL_stack_sp - TL_stack_base;
    }
    /* The same, expecting one value; returns it. */
    SV *run1(OP *start = nullptr)
    {
        EXPECT_EQ(run(start), 1);
        return *TL_stack_sp;
    }
    /* Runs a chain expected to die; returns the message. */
    std::string run_dies()
    {
        std::string out;
        TARN_CROAK_TEXT(out, run());
        return out;
    }

    /* Runs the chain under an exception frame; false, with what went to standard error, when it died. */
    bool run_caught(std::string *err)
    {
        int level;
        ::testing::internal::CaptureStderr();
        TARN_CATCH(level, run());
        *err = ::testing::internal::GetCapturedStderr();
        return level == 0;
    }

    /* Runs binary op fn on two operands: left, right, then the op with its target in slot 1. */
    SV *binop(Tarn_ppaddr_t fn, SV *left, SV *right, U8 flags = 0, U8 priv = 0)
    {
        nops = 0;
        push(left);
        push(right);
        op(fn, nullptr, flags, priv, 1);
        return run1();
    }
    /* The same with a lexical (pad slot `slot`) as the op's target, as $y = $a op $b compiles. */
    SV *binop_my(Tarn_ppaddr_t fn, SV *left, SV *right, PADOFFSET slot)
    {
        nops = 0;
        push(left);
        push(right);
        op(fn, nullptr, 0, OPpTARGET_MY, slot);
        return run1();
    }
    SV *unop(Tarn_ppaddr_t fn, SV *operand, U8 flags = 0, U8 priv = 0)
    {
        nops = 0;
        push(operand);
        op(fn, nullptr, flags, priv, 1);
        return run1();
    }
};


/* Mortal operands. */
inline SV *iv(IV i) { return Tarn_sv_2mortal(Tarn_newSViv(i)); }
inline SV *uv(UV u) { return Tarn_sv_2mortal(Tarn_newSVuv(u)); }
inline SV *nv(NV n) { return Tarn_sv_2mortal(Tarn_newSVnv(n)); }
inline SV *pv(const char *s) { return Tarn_sv_2mortal(Tarn_newSVpvn(s, strlen(s))); }

/* What a value holds, in one line: "iv -5", "uv 18446744073709551615", "nv 0.5", "pv 'abc'", "undef". */
inline std::string show(SV *sv)
{
    char buf[64];
    if (SvIOK(sv) && SvIsUV(sv))
        snprintf(buf, sizeof buf, "uv %llu", (unsigned long long)SvUVX(sv));
    else if (SvIOK(sv))
        snprintf(buf, sizeof buf, "iv %lld", (long long)SvIVX(sv));
    else if (SvNOK(sv))
        snprintf(buf, sizeof buf, "nv %.15g", SvNVX(sv));
    else if (SvPOK(sv))
        return std::string("pv '") + std::string(SvPVX(sv), SvCUR(sv)) + "'";
    else if (!SvOK(sv))
        return "undef";
    else
        return "other";
    return buf;
}

#endif
