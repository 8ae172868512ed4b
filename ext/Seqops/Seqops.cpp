// Seqops.cpp: list utilities (min, max, sum, minstr, maxstr, reduce, first, shuffle) and scalar utilities
// (dual values, class, type and address of a referent, weak references, read-only, taint, v-string and
// number tests, prototypes). reduce and first run their block through the multicall: the block is entered
// as a sub once and its op chain run per element.
#include "tarn/ext.h"
// The multicall fills and empties a sub's context record as the core's own calls do.
#include "tarn/internal/cx.h"
#include "tarn/internal/scope.h"

#include <stdlib.h>
#include <string.h>

#define TARN_XS_VERSION "1.22"

/* The overload table's slots this module calls, found by name at boot. */
static int S_amg_numer = -1, S_amg_gt = -1, S_amg_add = -1;

static int S_amg_slot(const char *name)
{
    for (int i = 0; i < OVL_SLOTS; i++)
        if (strEQ(TL_AMG_names[i], name))
            return i;
    Tarn_croak("panic: Seqops: no overload slot %s", name);
}

/* An argument is overloaded when it is a reference to a referent with an overload table. */
#define S_OVERLOADED(sv) (SvAMAGIC(sv))

/* The numeric value of an argument for min, max and sum: the integer slot when it is valid (unsigned when
   so marked), else the floating value. */
static NV S_numval(SV *sv)
{
    if (SvIOK(sv))
        return SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
    return SvNV(sv);
}

/* ---- min, max (ix 0 min, 1 max) ---- */

/* The numeric value min and max compare: an exact integer keeps its 64 bits, for two integers beyond a
   double's precision would tie as doubles. */
struct S_num {
    bool is_int, is_uv;
    UV bits;
    NV nv;
};

static S_num S_minmax_val(SV *sv)
{
    S_num n;
    n.is_int = SvIOK(sv) != 0;
    n.is_uv = n.is_int && SvIsUV(sv);
    n.bits = n.is_int ? SvUVX(sv) : 0;
    n.nv = n.is_int ? S_numval(sv) : SvNV(sv);
    return n;
}

/* a < b: exactly for two integers (a negative signed value below every unsigned one), else as doubles. */
static bool S_num_lt(const S_num *a, const S_num *b)
{
    if (!a->is_int || !b->is_int)
        return a->nv < b->nv;
    if (!a->is_uv && !b->is_uv)
        return (IV)a->bits < (IV)b->bits;
    if (!a->is_uv && (IV)a->bits < 0)
        return true;
    if (!b->is_uv && (IV)b->bits < 0)
        return false;
    return a->bits < b->bits;
}

TARN_XS(XS_Seqops_min)
{
    dXSI32;
    if (!items)
        XSRETURN_UNDEF;
    SV *retsv = ST(0);
    bool retover = S_OVERLOADED(retsv);
    S_num retval = {};
    if (!retover)
        retval = S_minmax_val(retsv);
    for (I32 index = 1; index < items; index++) {
        SV *const stacksv = ST(index);
        const bool over = S_OVERLOADED(stacksv);
        if (retover || over) {
            SV *const tmp = Tarn_amagic_call(retsv, stacksv, S_amg_gt, 0);
            if (tmp) {
                if (SvTRUE(tmp) ? !ix : ix) {
                    retsv = stacksv;
                    retover = over;
                    if (!retover)
                        retval = S_minmax_val(retsv);
                }
                continue;
            }
        }
        const S_num val = S_minmax_val(stacksv);
        if (retover) {
            retval = S_minmax_val(retsv);
            retover = false;
        }
        if (S_num_lt(&val, &retval) ? !ix : ix) {
            retsv = stacksv;
            retval = val;
        }
    }
    ST(0) = retsv;
    XSRETURN(1);
}

TARN_XS(XS_Seqops_sum)
{
    if (!items)
        XSRETURN_UNDEF;
    SV *sv = ST(0);
    SV *retsv = nullptr;
    NV retnv = 0;
    if (S_OVERLOADED(sv))
        retsv = Tarn_sv_2mortal(Tarn_newSVsv(sv));
    else
        retnv = S_numval(sv);
    for (I32 index = 1; index < items; index++) {
        sv = ST(index);
        if (!retsv && !S_OVERLOADED(sv)) {
            retnv += S_numval(sv);
            continue;
        }
        if (!retsv)
            retsv = Tarn_sv_2mortal(Tarn_newSVnv(retnv));
        SV *const result = Tarn_amagic_call(retsv, sv, S_amg_add, OVLcall_ASSIGN);
        if (result)
            retsv = result;
        else
            Tarn_sv_setnv(retsv, SvNV(retsv) + SvNV(sv));
    }
    if (retsv) {
        ST(0) = retsv;
        XSRETURN(1);
    }
    XSRETURN_NV(retnv);
}

/* minstr (ix 2) and maxstr (ix 0): ties keep the earlier element. */
TARN_XS(XS_Seqops_minstr)
{
    dXSI32;
    if (!items)
        XSRETURN_UNDEF;
    SV *left = ST(0);
    for (I32 index = 1; index < items; index++) {
        SV *const right = ST(index);
        if (Tarn_sv_cmp(left, right) == ix - 1)
            left = right;
    }
    ST(0) = left;
    XSRETURN(1);
}

/* ---- The multicall. ---- */

struct S_multicall {
    CV *cv;
    bool called; /* a native sub or one without a body: called the ordinary way for each element */
    I32 saveix;  /* the save-stack level at which the block's per-run entries begin */
    I32 scopeix; /* the scope depth of the multicall */
};

/* Enters the block once: a scope, the temporaries floor raised, the op saved, an argument stack of the
   sort kind with a sub record flagged as a multicall at its bottom, and the block's pad of a new depth. */
static void S_multicall_enter(struct S_multicall *mc, CV *cv)
{
    const U8 priv = TL_op ? (U8)(TL_op->op_private & 0x84) : 0;
    mc->cv = cv;
    mc->called = (CvFLAGS(cv) & CVf_ISXSUB) || !CvROOT(cv);
    ENTER;
    SAVETMPS;
    if (mc->called) {
        mc->saveix = TL_savestack_ix;
        mc->scopeix = TL_scopestack_ix;
        return;
    }
    /* the block runs without arguments of its own: it sees the current @_ */
    Tarn_sub_argv_demand();
    Tarn_save_pushptr(TL_op, SAVEt_OP);
    SAVEBOOL(TL_top_env->je_mustcatch);
    TL_top_env->je_mustcatch = true;
    PUSHSTACKi(TARNSI_SORT);
    PADLIST *const padlist = CvPADLIST(cv);
    const I32 depth = CvDEPTH(cv) + 1;
    if (depth >= 2)
        Tarn_pad_push(padlist, depth);
    I32 gimme = G_SCALAR;
    CX_FRAME *cx;
    PUSHBLOCK(cx, CXt_SUB, TL_stack_sp);
    open_context_sub(cx, cv, nullptr, priv);
    CvDEPTH(cv) = depth;
    set_context_sub_pad(padlist, depth);
    cx->cx_blk.type |= CXp_MULTICALL;
    mc->saveix = TL_savestack_ix;
    mc->scopeix = TL_scopestack_ix;
}

/* Runs the block's op chain once; its value is left on top of the block's stack (undef when it left none).
   The scopes and save entries the run opened are closed before the next one. */
static SV *S_multicall_run(struct S_multicall *mc)
{
    if (mc->called) {
        /* no op chain to run: an ordinary call, which also reports a sub without a body */
        dSP;
        PUSHMARK(sp);
        PUTBACK;
        const I32 n = Tarn_call_sv((SV *)mc->cv, G_SCALAR);
        SPAGAIN;
        SV *const result = n ? POPs : &TL_sv_undef;
        PUTBACK;
        return result;
    }
    TL_stack_sp = TL_stack_base;
    TL_op = CvSTART(mc->cv);
    TL_runops();
    return TL_stack_sp > TL_stack_base ? *TL_stack_sp : &TL_sv_undef;
}

static void S_multicall_next(struct S_multicall *mc)
{
    while (TL_scopestack_ix > mc->scopeix)
        LEAVE;
    if (TL_savestack_ix > mc->saveix)
        Tarn_leave_scope(mc->saveix);
}

static void S_multicall_leave(struct S_multicall *mc)
{
    S_multicall_next(mc);
    if (mc->called) {
        LEAVE;
        return;
    }
    CX_FRAME *cx = &cxstack[cxstack_ix];
    pop_context_sub();
    cxstack_ix++;
    SV **newsp;
    I32 gimme;
    POPBLOCK(cx, TL_curpm);
    TARN_UNUSED(newsp);
    TARN_UNUSED(gimme);
    if (!TL_curstackinfo->prev) {
        TarnIO_printf(Tarn_TarnIO_stderr(), "panic: POPSTACK\n");
        Tarn_my_exit(1);
    }
    POPSTACK;
    LEAVE;
}

static CV *S_block(SV *block)
{
    HV *stash;
    GV *gv;
    CV *const cv = Tarn_sv_2cv(block, &stash, &gv, 0);
    if (!cv)
        Tarn_croak("Not a subroutine reference");
    return cv;
}

TARN_XS(XS_Seqops_reduce)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "block, ...");
    if (items <= 1)
        XSRETURN_UNDEF;
    CV *const code = S_block(ST(0));
    SV **const args = &ST(1);
    const I32 count = items - 1;
    SV *const ret = Tarn_sv_newmortal();
    if (count == 1) {
        Tarn_sv_setsv(ret, args[0]);
        ST(0) = ret;
        XSRETURN(1);
    }
    struct S_multicall mc;
    S_multicall_enter(&mc, code);
    GV *const agv = Tarn_gv_fetchpvn_flags("a", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    GV *const bgv = Tarn_gv_fetchpvn_flags("b", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    SAVESPTR(GvSV(agv));
    SAVESPTR(GvSV(bgv));
    mc.saveix = TL_savestack_ix;
    GvSV(agv) = ret;
    Tarn_sv_setsv(ret, args[0]);
    for (I32 index = 1; index < count; index++) {
        GvSV(bgv) = args[index];
        SV *const result = S_multicall_run(&mc);
        if (result != ret)
            Tarn_sv_setsv(ret, result);
        S_multicall_next(&mc);
    }
    S_multicall_leave(&mc);
    ST(0) = ret;
    XSRETURN(1);
}

TARN_XS(XS_Seqops_first)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "block, ...");
    if (items <= 1)
        XSRETURN_UNDEF;
    CV *const code = S_block(ST(0));
    SV **const args = &ST(1);
    const I32 count = items - 1;
    struct S_multicall mc;
    S_multicall_enter(&mc, code);
    SAVESPTR(GvSV(TL_defgv));
    mc.saveix = TL_savestack_ix;
    for (I32 index = 0; index < count; index++) {
        GvSV(TL_defgv) = args[index];
        SV *const result = S_multicall_run(&mc); /* SvTRUE reads its argument more than once */
        const bool found = SvTRUE(result);
        S_multicall_next(&mc);
        if (found) {
            S_multicall_leave(&mc);
            ST(0) = args[index];
            XSRETURN(1);
        }
    }
    S_multicall_leave(&mc);
    XSRETURN_UNDEF;
}

TARN_XS(XS_Seqops_shuffle)
{
    if (!TL_srand_called) {
        srand48((long)Tarn_seed());
        TL_srand_called = true;
    }
    for (I32 index = items; index > 1;) {
        const I32 swap = (I32)(drand48() * (double)(index--));
        SV *const tmp = ST(swap);
        ST(swap) = ST(index);
        ST(index) = tmp;
    }
    XSRETURN(items);
}

/* ---- Scalar utilities. ---- */

TARN_XS(XS_Scalar__Util_dualvar)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "num, str");
    SV *const num = ST(0);
    SV *const str = ST(1);
    SV *const sv = Tarn_sv_newmortal();
    SvUPGRADE(sv, SVt_PVNV);
    STRLEN len;
    const char *const ptr = SvPV(str, len);
    Tarn_sv_setpvn(sv, ptr, len);
    if (SvUTF8(str))
        SvUTF8_on(sv);
    else
        SvUTF8_off(sv);
    if (SvNOK(num) || SvPOK(num) || SvMAGICAL(num)) {
        SvNV_set(sv, SvNOK(num) ? SvNVX(num) : Tarn_sv_2nv(num));
        SvFLAGS(sv) |= SVf_NOK | SVp_NOK;
    } else if (SvIOK(num) && SvIsUV(num)) {
        SvIV_set(sv, SvIVX(num));
        SvFLAGS(sv) |= SVf_IOK | SVp_IOK | SVf_IVisUV;
    } else {
        SvIV_set(sv, SvIOK(num) ? SvIVX(num) : Tarn_sv_2iv_flags(num, 0));
        SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
    }
    if (TL_tainting && ((SvMAGICAL(num) && Tarn_sv_tainted(num)) || (SvMAGICAL(str) && Tarn_sv_tainted(str))))
        Tarn_sv_magic(sv, nullptr, 't', nullptr, 0);
    ST(0) = sv;
    XSRETURN(1);
}

static SV *S_arg(SV *sv)
{
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    return sv;
}

TARN_XS(XS_Scalar__Util_blessed)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = S_arg(ST(0));
    if (!SvROK(sv) || !SvOBJECT(SvRV(sv)))
        XSRETURN_UNDEF;
    XSRETURN_PV(Tarn_sv_reftype(SvRV(sv), 1));
}

TARN_XS(XS_Scalar__Util_reftype)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = S_arg(ST(0));
    if (!SvROK(sv))
        XSRETURN_UNDEF;
    XSRETURN_PV(Tarn_sv_reftype(SvRV(sv), 0));
}

TARN_XS(XS_Scalar__Util_refaddr)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = S_arg(ST(0));
    if (!SvROK(sv))
        XSRETURN_UNDEF;
    XSRETURN_UV((UV)(uintptr_t)SvRV(sv));
}

TARN_XS(XS_Scalar__Util_weaken)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    Tarn_sv_rvweaken(ST(0));
    XSRETURN_EMPTY;
}

TARN_XS(XS_Scalar__Util_isweak)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    ST(0) = SvWEAKREF(ST(0)) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_Scalar__Util_readonly)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    XSRETURN_IV(SvFLAGS(ST(0)) & SVf_READONLY);
}

TARN_XS(XS_Scalar__Util_tainted)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = ST(0);
    XSRETURN_IV(SvMAGICAL(sv) && Tarn_sv_tainted(sv) ? 1 : 0);
}

TARN_XS(XS_Scalar__Util_isvstring)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = ST(0);
    ST(0) = SvMAGICAL(sv) && Tarn_mg_find(sv, 'V') ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

TARN_XS(XS_Scalar__Util_looks_like_number)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *sv = ST(0);
    if (SvAMAGIC(sv)) {
        SV *const tmp = Tarn_amagic_call(sv, &TL_sv_undef, S_amg_numer, OVLcall_NORIGHT | OVLcall_UNARY);
        if (tmp)
            sv = tmp;
    } else if (SvGMAGICAL(sv)) {
        Tarn_mg_get(sv);
    }
    XSRETURN_IV(Tarn_looks_like_number(sv));
}

TARN_XS(XS_Scalar__Util_set_prototype)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "subref, proto");
    SV *const subref = ST(0);
    SV *const proto = ST(1);
    if (!SvROK(subref))
        Tarn_croak("set_prototype: not a reference");
    SV *const sv = SvRV(subref);
    if (SvTYPE(sv) != SVt_PVCV)
        Tarn_croak("set_prototype: not a subroutine reference");
    if (SvPOK(proto)) {
        Tarn_sv_setpvn(sv, SvPVX(proto), SvCUR(proto));
    } else {
        SvFLAGS(sv) &= ~(U32)(SVf_POK | SVp_POK);
    }
    XSRETURN(1);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Seqops::max", XS_Seqops_min, "@", 1},
    {"Seqops::min", XS_Seqops_min, "@", 0},
    {"Seqops::sum", XS_Seqops_sum, "@", 0},
    {"Seqops::minstr", XS_Seqops_minstr, "@", 2},
    {"Seqops::maxstr", XS_Seqops_minstr, "@", 0},
    {"Seqops::reduce", XS_Seqops_reduce, "&@", 0},
    {"Seqops::first", XS_Seqops_first, "&@", 0},
    {"Seqops::shuffle", XS_Seqops_shuffle, "@", 0},
    {"Scalar::Util::dualvar", XS_Scalar__Util_dualvar, "$$", 0},
    {"Scalar::Util::blessed", XS_Scalar__Util_blessed, "$", 0},
    {"Scalar::Util::reftype", XS_Scalar__Util_reftype, "$", 0},
    {"Scalar::Util::refaddr", XS_Scalar__Util_refaddr, "$", 0},
    {"Scalar::Util::weaken", XS_Scalar__Util_weaken, "$", 0},
    {"Scalar::Util::isweak", XS_Scalar__Util_isweak, "$", 0},
    {"Scalar::Util::readonly", XS_Scalar__Util_readonly, "$", 0},
    {"Scalar::Util::tainted", XS_Scalar__Util_tainted, "$", 0},
    {"Scalar::Util::isvstring", XS_Scalar__Util_isvstring, "$", 0},
    {"Scalar::Util::looks_like_number", XS_Scalar__Util_looks_like_number, "$", 0},
    {"Scalar::Util::set_prototype", XS_Scalar__Util_set_prototype, "&$", 0},
};

TARN_BOOT(Seqops)
{
    if (S_amg_numer < 0) {
        S_amg_numer = S_amg_slot("(0+");
        S_amg_gt = S_amg_slot("(>");
        S_amg_add = S_amg_slot("(+");
    }
    TARN_XS_REGISTER(S_subs, "Seqops");
    HV *const stash = Tarn_gv_stashpvn("Seqops", 6, GVarg_ADD);
    SV **const slot = Tarn_hv_fetch(stash, "REAL_MULTICALL", 14, 1);
    GV *const gv = (GV *)*slot;
    if (SvTYPE(gv) != SVt_PVGV)
        Tarn_gv_init(gv, stash, "REAL_MULTICALL", 14, 1);
    if (!GvSV(gv))
        Tarn_gv_add_by_type(gv, SVt_NULL);
    Tarn_sv_setsv(GvSV(gv), &TL_sv_yes);
    TARN_BOOT_DONE;
}
