// pp_regcomp.cpp: patterns compiled while the program runs: the reset before the interpolated parts are
// evaluated, and the compile op that joins them, keeps the compiled pattern while its text stays the same,
// takes qr objects whole, and makes /o patterns compile once.
#include "pp.h"
#include "pp_num.h"
#include "regengine.h"

/* The overload slot of the "qr" conversion. */
#define S_AMG_regexp 67

OP *Tarn_pp_regcreset(void)
{
    /* Code blocks in the text about to be joined are refused unless a qr object brings them in. */
    TL_reginterp_cnt = 0;
    TL_tainted = false;
    return TL_op->op_next;
}

/* A value whose class overloads the "qr" conversion stands for the pattern the method returns. */
static SV *S_qr_conversion(SV *sv)
{
    if (!TL_amagic_generation || !SvAMAGIC(sv))
        return sv;
    SV *result = Tarn_amagic_call(sv, &TL_sv_undef, S_AMG_regexp, OVLcall_NORIGHT | OVLcall_UNARY);
    if (!result)
        return sv;
    if (SvROK(result))
        result = SvRV(result);
    if (SvTYPE(result) != SVt_REGEXP)
        Tarn_croak("Overloaded qr did not return a REGEXP");
    return result;
}

/* The values above the mark joined into the op's target, each one first given its "qr" conversion. */
static SV *S_join_parts(SV **mark, SV **sp)
{
    SV *const joined = TL_curpad[TL_op->op_targ];
    Tarn_sv_setpvn(joined, "", 0);
    while (++mark <= sp) {
        SV *const part = S_qr_conversion(*mark);
        if (TL_amagic_generation && (SvAMAGIC(joined) || SvAMAGIC(part))) {
            SV *const res = Tarn_amagic_call(joined, part, TARN_AMG_concat, OVLcall_ASSIGN);
            if (res) {
                Tarn_sv_setsv_flags(joined, res, SVarg_GET_MAGIC);
                continue;
            }
        }
        Tarn_sv_catsv_flags(joined, part, SVarg_GET_MAGIC);
    }
    if (SvSMAGICAL(joined))
        Tarn_mg_set(joined);
    return joined;
}

/* The engine a new compile of pm goes through: that of the pattern it replaces, else the one the
   statement's lexical hints name; null for the default choice. */
static const struct reg_engine *S_engine_for(const REGEXP *old)
{
    if (old)
        return RX_BODY(old)->engine_table;
    SV *const ptr = Tarn_refcounted_he_fetch(TL_curcop->cop_hints_hash, nullptr, "regcomp", 7, 0, 0);
    if (ptr == &TL_sv_placeholder || !SvIOK(ptr) || !SvIVX(ptr))
        return nullptr;
    const struct reg_engine *const engine = (const struct reg_engine *)(uintptr_t)SvIVX(ptr);
    /* Any other integer is no engine: calling through it would jump to an arbitrary address. */
    return Tarn_reg_engine_known(engine) ? engine : nullptr;
}

/* The operand of the match op that pm is: its get-magic may read this op's current pattern (a match of $'
   against the pattern being replaced), so it runs before the pattern changes. */
static void S_match_target_magic(PMOP *pm, SV **sp)
{
    SV *lhs;
    if (pm->op_flags & OPf_STACKED)
        lhs = *sp;
    else if (pm->op_private & OPpTARGET_MY)
        lhs = TL_curpad[pm->op_targ];
    else
        lhs = GvSV(TL_defgv);
    if (lhs && SvGMAGICAL(lhs)) {
        const bool was_tainted = TL_tainted;
        Tarn_mg_get(lhs);
        TL_tainted = was_tainted;
    }
}

/* Whether old, the op's current pattern, is the one text compiles to. A copy of a qr object was compiled with
   the object's modifiers, not the op's; the same bytes read as UTF-8 and as single bytes are different
   patterns unless they are all ASCII. */
static bool S_same_pattern(const REGEXP *old, const char *text, STRLEN len, bool utf8)
{
    if (!old || !SvPOK(old) || RX_BODY(old)->parent)
        return false;
    if ((STRLEN)RX_PRELEN(old) != len || memNE(RX_PRECOMP(old), text, len))
        return false;
    return (SvUTF8(old) != 0) == utf8 || Tarn_is_ascii_string((const U8 *)text, len);
}

/* The pattern old that a compile takes out of pm: kept while it may hold the op's last successful match,
   so that a failing match with the new pattern leaves the match variables as they were. Without a kept one
   it is kept (an op that never matched has none for the variables to read); a kept one already holds the
   last successful match, and old, which has not matched since, goes. */
static void S_retire(PMOP *pm, REGEXP *old)
{
    if (!old)
        return;
    if (!pm->op_pmkeptrx)
        pm->op_pmkeptrx = old;
    else
        Tarn_pregfree(old);
}

void Tarn_pm_forget_kept(PMOP *pm)
{
    REGEXP *const kept = pm->op_pmkeptrx;
    pm->op_pmkeptrx = nullptr;
    Tarn_pregfree(kept);
}

OP *Tarn_pp_regcomp(void)
{
    SV **sp = TL_stack_sp;
    OP *const op = TL_op;
    PMOP *pm = cPMOPx(cLOGOPx(op)->op_other);
    SV *pattern;
    if (op->op_flags & OPf_STACKED) {
        SV **const mark = TL_stack_base + POPMARK;
        pattern = S_join_parts(mark, sp);
        sp = mark;
    }
    else {
        pattern = S_qr_conversion(*sp--);
    }
    TL_stack_sp = sp;

    REGEXP *re = nullptr;
    if (SvROK(pattern) && SvTYPE(SvRV(pattern)) == SVt_REGEXP)
        re = (REGEXP *)SvRV(pattern);
    else if (SvTYPE(pattern) == SVt_REGEXP)
        re = (REGEXP *)pattern;

    if (re) {
        /* A compiled pattern is taken as it is: the op gets a copy sharing its program. */
        if (pm->op_type == OP_MATCH)
            S_match_target_magic(pm, sp);
        re = Tarn_reg_temp_copy(nullptr, re);
        S_retire(pm, pm->op_pmregexp);
        pm->op_pmregexp = re;
    }
    else {
        STRLEN len = 0;
        const char *const text = SvOK(pattern) ? SvPV(pattern, len) : "";
        REGEXP *const old = pm->op_pmregexp;
        if (!S_same_pattern(old, text, len, SvUTF8(pattern) && !IN_BYTES)) {
            const struct reg_engine *const engine = S_engine_for(old);
            if (old) {
                /* a failing compile leaves the op without a pattern, and the next run compiles again */
                pm->op_pmregexp = nullptr;
                S_retire(pm, old);
            }
            if (op->op_flags & OPf_SPECIAL)
                TL_reginterp_cnt = I32_MAX; /* code blocks allowed here */
            if (SvUTF8(pattern) && IN_BYTES)
                pattern = Tarn_newSVpvn_flags(text, len, SVs_TEMP);
            const U32 flags = pm->op_pmflags & RXf_PMf_COMPILETIME;
            pm->op_pmregexp = engine ? engine->compile(pattern, flags) : Tarn_pregcomp(pattern, flags);
            TL_reginterp_cnt = 0;
        }
    }

    re = pm->op_pmregexp;
    if (TL_tainting) {
        if (TL_tainted)
            RX_BODY(re)->extflags |= RXf_TAINTED;
        else
            RX_BODY(re)->extflags &= ~(U32)RXf_TAINTED;
    }
    /* An empty pattern stands for the last successful one, whose op decides the compile-once step. */
    if (!RX_PRELEN(re) && TL_curpm)
        pm = TL_curpm;
    if (pm->op_pmflags & PMf_KEEP) {
        /* Compiled once: later runs skip the interpolation and this op. */
        pm->op_private &= (U8)~OPpRUNTIME;
        cLOGOPx(op)->op_first->op_next = op->op_next;
    }
    return op->op_next;
}
