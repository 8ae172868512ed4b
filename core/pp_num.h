// pp_num.h: what the run-time ops of the number, string, hot-op and print files share: the op's context and
// target, the overloading hand-off, numeric operand preparation, integer preference, the integer view of an
// operand, the sign-and-magnitude sum and the result store. Every helper works on the running op (TL_op).
#ifndef TARN_PP_NUM_H
#define TARN_PP_NUM_H

#include "tarn.h"
#include "pp.h"

/* Overload method slots of the operators. The assignment variant of a slot is the slot plus one. */
#define TARN_AMG_not 11
#define TARN_AMG_abs 13
#define TARN_AMG_neg 14
#define TARN_AMG_iter 15
#define TARN_AMG_int 16
#define TARN_AMG_lt 17
#define TARN_AMG_le 18
#define TARN_AMG_gt 19
#define TARN_AMG_ge 20
#define TARN_AMG_eq 21
#define TARN_AMG_ne 22
#define TARN_AMG_slt 23
#define TARN_AMG_sle 24
#define TARN_AMG_sgt 25
#define TARN_AMG_sge 26
#define TARN_AMG_seq 27
#define TARN_AMG_sne 28
#define TARN_AMG_add 30
#define TARN_AMG_subtr 32
#define TARN_AMG_mult 34
#define TARN_AMG_div 36
#define TARN_AMG_modulo 38
#define TARN_AMG_pow 40
#define TARN_AMG_lshift 42
#define TARN_AMG_rshift 44
#define TARN_AMG_band 46
#define TARN_AMG_bor 48
#define TARN_AMG_bxor 50
#define TARN_AMG_ncmp 52
#define TARN_AMG_scmp 53
#define TARN_AMG_compl 54
#define TARN_AMG_atan2 55
#define TARN_AMG_cos 56
#define TARN_AMG_sin 57
#define TARN_AMG_exp 58
#define TARN_AMG_log 59
#define TARN_AMG_sqrt 60
#define TARN_AMG_repeat 61
#define TARN_AMG_concat 63
#define TARN_AMG_smart 65

/* The context an op runs in: its want bits, else that of the innermost sub, format or eval. */
static inline I32 TarnPP_gimme(const OP *o)
{
    const I32 want = o->op_flags & OPf_WANT;
    return want ? want : Tarn_block_gimme();
}

/* The op's own pad temporary (or, under OPpTARGET_MY, the lexical it writes into). */
#define PP_PADTARG(o) (TL_curpad[(o)->op_targ])

/* The result holder of a binary operator: the left operand for the assignment form (+= and the like),
   else the op's target. */
static inline SV *TarnPP_holder(const OP *o, SV **sp)
{
    return (o->op_flags & OPf_STACKED) ? sp[-1] : PP_PADTARG(o);
}

/* The bound value's flags for a binding, the value's own otherwise. */
static inline U32 TarnPP_okflags(const SV *sv)
{
    return (SvTYPE(sv) == SVt_BIND && SvRV(sv) ? SvFLAGS(SvRV(sv)) : SvFLAGS(sv)) & SVf_OK;
}

/* Whether the left operand of + and - is read: an undefined plain variable on the left of += or -= is
   taken as 0 without being converted, so it draws no uninitialized-value warning. */
static inline bool TarnPP_use_left(const OP *o, const SV *left)
{
    return TarnPP_okflags(left) || SvGMAGICAL(left) || !(o->op_flags & OPf_STACKED);
}

/* Numeric operand preparation: a reference becomes its numeric conversion (or its address). */
static inline SV *TarnPP_2num(SV *sv)
{
    return SvROK(sv) ? Tarn_sv_2num(sv) : sv;
}

/* The number of a magical operand, read once (Tarn_sv_2num_once), in a plain value on the C stack that lives
   as long as the operator's run: the operator only reads it. */
struct TarnPP_num {
    SV head;
    XPVNV body;
};

/* An operand of an arithmetic operator: a magical value's number in `num`, else as TarnPP_2num. */
static inline SV *TarnPP_num_init(TarnPP_num *num)
{
    num->head.sv_any = &num->body;
    num->head.sv_refcnt = 1;
    num->head.sv_flags = SVt_PVNV;
    num->head.sv_u.svu_pv = nullptr;
    num->body = {};
    return &num->head;
}
static inline SV *TarnPP_operand(SV *sv, TarnPP_num *num)
{
    if (LIKELY(!SvGMAGICAL(sv)))
        return TarnPP_2num(sv);
    return Tarn_sv_2num_once(sv, TarnPP_num_init(num));
}

/* Integer preference: an operand that shows a float or a string gets its integer computed and cached;
   the conversion marks the integer public only when it is exact. True when the operand is integer-ready. */
static inline bool TarnPP_iv_please(SV *sv)
{
    if (!SvIOKp(sv) && (SvFLAGS(sv) & (SVf_NOK | SVf_POK)))
        (void)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
    return SvIOK(sv) != 0;
}

/* The integer view of an integer-ready operand: its magnitude, and whether it is non-negative. */
static inline UV TarnPP_int_view(const SV *sv, bool *nonneg)
{
    if (SvIsUV(sv)) {
        *nonneg = true;
        return SvUVX(sv);
    }
    const IV iv = SvIVX(sv);
    *nonneg = iv >= 0;
    return iv >= 0 ? (UV)iv : (UV)0 - (UV)iv;
}

/* -1, 0 or 1 from two integer-ready operands, each read as signed, or as unsigned when it says so.
   A negative signed value is below every unsigned one. */
static inline int TarnPP_int_cmp(const SV *left, const SV *right)
{
    const bool luv = SvIsUV(left), ruv = SvIsUV(right);
    if (!luv && !ruv) {
        const IV l = SvIVX(left), r = SvIVX(right);
        return (l > r) - (l < r);
    }
    if (!luv && SvIVX(left) < 0)
        return -1;
    if (!ruv && SvIVX(right) < 0)
        return 1;
    const UV l = SvUVX(left), r = SvUVX(right);
    return (l > r) - (l < r);
}

/* The floating value of an operand: its float slot when that is public, else the conversion. */
static inline NV TarnPP_nv(SV *sv)
{
    return SvNOK(sv) ? SvNVX(sv) : Tarn_sv_2nv(sv);
}

/* The same for an operand whose get has run already: the conversion runs no second one. */
static inline NV TarnPP_nv_nomg(SV *sv)
{
    return SvNOK(sv) ? SvNVX(sv) : Tarn_sv_2nv_flags(sv, 0);
}

/* The sum of two signed magnitudes. False when the magnitudes' sum wraps (the result then needs a float). */
static inline bool TarnPP_add_views(UV lm, bool lnonneg, UV rm, bool rnonneg, UV *res, bool *resnonneg)
{
    if (lnonneg == rnonneg) {
        *res = lm + rm;
        *resnonneg = lnonneg;
        return *res >= lm;
    }
    if (lm >= rm) {
        *res = lm - rm;
        *resnonneg = lnonneg;
    }
    else {
        *res = rm - lm;
        *resnonneg = !lnonneg;
    }
    return true;
}

/* The result store of a negative magnitude m: the signed integer -m while it fits (2^63 gives the
   smallest one), the float -m beyond. */
static inline void TarnPP_set_neg(SV *targ, UV m)
{
    if (m <= (UV)1 << 63)
        Tarn_sv_setiv(targ, (IV)((UV)0 - m));
    else
        Tarn_sv_setnv(targ, -(NV)m);
}

/* The result store of a signed magnitude. */
static inline void TarnPP_set_view(SV *targ, UV m, bool nonneg)
{
    if (nonneg)
        Tarn_sv_setuv(targ, m);
    else
        TarnPP_set_neg(targ, m);
}

/* The last step of a binary operator: the holder takes the left operand's slot, then its set magic runs. */
static inline OP *TarnPP_bin_done(SV *targ)
{
    SV **sp = TL_stack_sp - 1;
    *sp = targ;
    TL_stack_sp = sp;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return TL_op->op_next;
}

/* An integer result in the op's target, in place of the operands above mark (the list ops of the system
   families). */
static inline OP *TarnPP_int_result(SV **mark, IV value)
{
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, value);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    mark[1] = targ;
    TL_stack_sp = mark + 1;
    return TL_op->op_next;
}

/* The same for a unary operator: the holder replaces the operand. */
static inline OP *TarnPP_un_done(SV *targ)
{
    *TL_stack_sp = targ;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return TL_op->op_next;
}

/* The outcomes of a comparison as bits, so that each relation is the set of outcomes it accepts.
   A comparison involving a NaN has no outcome, and so satisfies no relation. */
#define TARNPP_LT 1
#define TARNPP_EQ 2
#define TARNPP_GT 4
static inline int TarnPP_outcome(int c)
{
    return c < 0 ? TARNPP_LT : c > 0 ? TARNPP_GT : TARNPP_EQ;
}

/* The last step of a boolean operator: the immortal yes or no in place of the two operands. */
static inline OP *TarnPP_bool_done(bool yes)
{
    SV **const sp = TL_stack_sp - 1;
    *sp = yes ? &TL_sv_yes : &TL_sv_no;
    TL_stack_sp = sp;
    return TL_op->op_next;
}

/* The overloading hand-off of a binary op, tested inline: true when a method gave the result, which is
   then in place of the operands. `targeted` is false for the comparisons, which have no result holder. */
#define TARNPP_AMAGIC_BIN(method, targeted)                                                    \
    (UNLIKELY(SvAMAGIC(TL_stack_sp[-1]) || SvAMAGIC(TL_stack_sp[0])) && Tarn_try_amagic_bin(method, targeted))
#define TARNPP_AMAGIC_UN(method) (UNLIKELY(SvAMAGIC(TL_stack_sp[0])) && Tarn_try_amagic_un(method))

/* The start every binary arithmetic op shares: the overloading hand-off, then the result holder and both
   operands prepared (the right one first). False when an overload method gave the result. */
struct TarnPP_operands {
    SV *targ;
    SV *left;
    SV *right;
    TarnPP_num lnum;
    TarnPP_num rnum;
};
bool Tarn_try_amagic_bin_fetched(int method, TarnPP_operands *o);
static inline bool TarnPP_bin_start(int method, TarnPP_operands *o)
{
    /* magic or a reference: the overloading test (after the gets) out of line */
    if (UNLIKELY((SvFLAGS(TL_stack_sp[-1]) | SvFLAGS(TL_stack_sp[0])) & (SVs_GMG | SVf_ROK)))
        return Tarn_try_amagic_bin_fetched(method, o);
    o->targ = TarnPP_holder(TL_op, TL_stack_sp);
    o->right = TarnPP_operand(TL_stack_sp[0], &o->rnum);
    o->left = TarnPP_operand(TL_stack_sp[-1], &o->lnum);
    return true;
}

/* Integer preference on both operands, right first; when both are integer-ready, their integer views. */
static inline bool TarnPP_int_views(SV *left, SV *right, UV *lm, bool *lnonneg, UV *rm, bool *rnonneg)
{
    if (!TarnPP_iv_please(right) || !TarnPP_iv_please(left))
        return false;
    *lm = TarnPP_int_view(left, lnonneg);
    *rm = TarnPP_int_view(right, rnonneg);
    return true;
}

/* A value whose signed integer is public and is read without magic: the operand of the integer fast paths,
   which leave everything else (floats, strings, unsigned values, references, overloading) to the general
   code. */
static inline bool TarnPP_plain_iv(const SV *sv)
{
    return (SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV | SVf_ROK | SVs_GMG)) == SVf_IOK;
}

/* The integer store of the fast paths: in place into a holder whose body already has an integer slot and
   that needs nothing else done (no magic, not read-only, no reference, no shared or offset buffer), the
   other slots made private as the general store makes them. False when the value services must store
   (also whenever taint checks are on, since a store may then taint). */
static inline bool TarnPP_store_iv(SV *sv, IV i)
{
    const U32 f = SvFLAGS(sv);
    /* the types with an integer slot as a set of bits (a freed value's type selects none of them) */
    const U32 int_bodies = (1U << SVt_IV) | (1U << SVt_PVIV) | (1U << SVt_PVNV);
    if (!((int_bodies >> (f & 31)) & 1) || (f & (SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK)) || UNLIKELY(TL_tainting))
        return false;
    SvFLAGS(sv) = (f & ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVf_IOK | SVp_IOK;
    SvIV_set(sv, i);
    return true;
}

/* A float stored in place as the copy would store it, into a target whose body has a float slot and that
   needs nothing else done; false when the general copy must. */
static inline bool TarnPP_store_nv(SV *sv, NV n)
{
    const U32 f = SvFLAGS(sv);
    const U32 nv_bodies = (1U << SVt_NV) | (1U << SVt_PVNV);
    if (!((nv_bodies >> (f & 31)) & 1) || (f & (SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK)) || UNLIKELY(TL_tainting))
        return false;
    SvFLAGS(sv) = (f & ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVf_NOK | SVp_NOK;
    SvNV_set(sv, n);
    return true;
}

/* A plain reference (a bodiless value, so no magic), copied as the general copy puts it into a bodiless
   holder with nothing to let go of first (no reference, buffer, magic or read-only flag); false, with nothing
   done, where that copy must run. */
static inline bool TarnPP_store_plain_ref(SV *sv, SV *ref)
{
    const U32 f = SvFLAGS(sv);
    if ((SvFLAGS(ref) & (SVTYPEMASK | SVf_ROK | SVf_IOK | SVs_MAGICAL)) != (SVt_IV | SVf_ROK)
        || (f & (SVTYPEMASK | SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK)) != SVt_IV)
        return false;
    SvRV_set(sv, SvREFCNT_inc_NN(SvRV(ref)));
    SvFLAGS(sv) = (f & ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVf_ROK;
    return true;
}

/* A holder of a plain signed integer and nothing else: an integer body, the integer public and private and
   no other value, no magic, not read-only, no reference or offset buffer. The general store and the step
   leave such a holder's flags as they are, so a new integer goes into its slot alone. */
static inline bool TarnPP_holds_only_iv(U32 f)
{
    const U32 shape = SVTYPEMASK | SVf_OK | SVf_IVisUV | SVf_UTF8 | SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK;
    return (f & shape) == (SVt_IV | SVf_IOK | SVp_IOK);
}

/* The integer store of the fused operators: the integer alone into a holder of a plain integer, the full
   store of the fast paths for every other holder. */
static inline bool TarnPP_store_iv_shortcut(SV *sv, IV i)
{
    if (TarnPP_holds_only_iv(SvFLAGS(sv)) && LIKELY(!TL_tainting)) {
        SvIV_set(sv, i);
        return true;
    }
    return TarnPP_store_iv(sv, i);
}

/* A plain number, an integer or a float and nothing else in a value that is neither a temporary nor magical,
   copied into targ in place as the general copy would put it; false, with nothing done, where that copy must
   run. */
static inline bool TarnPP_store_plain_number(SV *sv, SV *targ)
{
    const U32 kind = SvFLAGS(sv) & (SVf_OK | SVf_IVisUV | SVs_TEMP | SVs_MAGICAL | SVs_OBJECT);
    if (kind == (SVf_IOK | SVp_IOK))
        return TarnPP_store_iv_shortcut(targ, SvIVX(sv));
    if (kind == (SVf_NOK | SVp_NOK))
        return TarnPP_store_nv(targ, SvNVX(sv));
    return false;
}

/* The fast path of a binary integer op whose exact result is `res`: the result into the holder, in place
   of the operands. False (nothing done) when the holder needs the general store. */
static inline bool TarnPP_bin_iv_done(IV res)
{
    SV **const sp = TL_stack_sp;
    SV *const targ = TarnPP_holder(TL_op, sp);
    if (!TarnPP_store_iv(targ, res))
        return false;
    sp[-1] = targ;
    TL_stack_sp = sp - 1;
    return true;
}

/* The fast path of + and - on two plain signed integers whose exact result fits: true when it is done. */
static inline bool TarnPP_add_fast(bool subtract)
{
    SV *const right = TL_stack_sp[0], *const left = TL_stack_sp[-1];
    IV res;
    return TarnPP_plain_iv(left) && TarnPP_plain_iv(right)
        && !(subtract ? __builtin_sub_overflow(SvIVX(left), SvIVX(right), &res)
                      : __builtin_add_overflow(SvIVX(left), SvIVX(right), &res))
        && TarnPP_bin_iv_done(res);
}

/* Addition and subtraction (the sum with the right operand's sign turned over): exact while the sum of the
   magnitudes fits 64 bits, in floating point otherwise. */
static inline OP *TarnPP_add_subtract(bool subtract)
{
    TarnPP_operands o;
    if (!TarnPP_bin_start(subtract ? TARN_AMG_subtr : TARN_AMG_add, &o))
        return TL_op->op_next;
    SV *const targ = o.targ, *const left = o.left, *const right = o.right;
    const bool useleft = TarnPP_use_left(TL_op, left);

    if (TarnPP_iv_please(right)) {
        bool lnonneg = true, lint = true;
        UV lm = 0;
        if (useleft) {
            lint = TarnPP_iv_please(left);
            if (lint)
                lm = TarnPP_int_view(left, &lnonneg);
        }
        if (lint) {
            bool rnonneg, resnonneg;
            const UV rm = TarnPP_int_view(right, &rnonneg);
            UV res;
            if (TarnPP_add_views(lm, lnonneg, rm, rnonneg != subtract, &res, &resnonneg)) {
                TarnPP_set_view(targ, res, resnonneg);
                return TarnPP_bin_done(targ);
            }
        }
    }
    NV v = TarnPP_nv(right);
    if (subtract)
        v = -v;
    Tarn_sv_setnv(targ, useleft ? TarnPP_nv(left) + v : v);
    return TarnPP_bin_done(targ);
}

#endif
