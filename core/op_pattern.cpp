// op_pattern.cpp: the pattern ops at compile time: the pattern op of match, qr, substitution, split and
// transliteration, and the choice between a pattern compiled now and one compiled at run time, with the
// analysis of a substitution's replacement.
#include "tarn.h"
#include "op_build.h"

#include "toke_scan.h"

OP *Tarn_newPMOP(I32 type, I32 flags)
{
    PMOP *const pm = (PMOP *)Tarn_op_alloc(sizeof(PMOP));
    Tarn_op_init_type((OP *)pm, type);
    pm->op_flags = (U8)flags;
    pm->op_private = (U8)(flags >> 8);
    if (TL_hints & HINT_RE_TAINT)
        pm->op_pmflags |= PMf_RETAINT;
    if (TL_hints & HINT_LOCALE)
        pm->op_pmflags |= PMf_LOCALE;
    return Tarn_op_check(type, (OP *)pm);
}

/* Whether the glob's effective name is one of the match variables: $&, $`, $', $1.., $+, $-, ^N, ^R. */
static bool S_is_match_var(GV *gv)
{
    GV *const egv = GvEGV(gv) ? GvEGV(gv) : gv;
    const char c = GvNAME(egv)[0];
    return strchr("&`'+-\016\022", c) != nullptr || (c >= '1' && c <= '9');
}

/* Walks the replacement's ops in execution order up to its root. Returns true when it reaches the root (the
   replacement is constant with respect to the match); *uses_vars tells whether it reads variables. */
static bool S_repl_is_constant(OP *repl, bool *uses_vars)
{
    OP *lastop = nullptr;
    for (OP *curop = Tarn_op_linklist(repl); curop != repl; lastop = curop, curop = curop->op_next) {
        if (!curop)
            return false;
        if (curop->op_type != OP_SCOPE && curop->op_type != OP_LEAVE && !(TL_opargs[curop->op_type] & OA_DANGEROUS))
            continue;
        switch (curop->op_type) {
        case OP_GV:
            *uses_vars = true;
            if (S_is_match_var((GV *)cSVOPx(curop)->op_sv))
                return false;
            break;
        case OP_RV2SV:
        case OP_RV2AV:
        case OP_RV2HV:
        case OP_RV2GV:
            if (lastop && lastop->op_type != OP_GV)
                return false;
            break;
        case OP_PADSV:
        case OP_PADAV:
        case OP_PADHV:
        case OP_PADANY:
            *uses_vars = true;
            break;
        case OP_PUSHRE:
            break;
        default: /* rv2cv, and every other op that may reach the match's state */
            return false;
        }
    }
    return true;
}

/* A new LOGOP of type over first, whose other branch is the pattern op. */
static LOGOP *S_new_pattern_logop(I32 type, U8 flags, OP *first, OP *pm)
{
    LOGOP *const logop = (LOGOP *)Tarn_op_alloc(sizeof(LOGOP));
    Tarn_op_set_type((OP *)logop, type);
    logop->op_first = first;
    logop->op_flags = (U8)(flags | OPf_KIDS);
    logop->op_private = 1;
    logop->op_other = pm;
    return logop;
}

OP *Tarn_pmruntime(OP *o, OP *expr, bool isreg)
{
    PMOP *const pm = (PMOP *)o;
    OP *repl = nullptr;
    if (o->op_type == OP_SUBST || o->op_type == OP_TRANS) {
        /* The replacement is the last element of the list. */
        LISTOP *const list = (LISTOP *)expr;
        OP *prev = list->op_first;
        while (prev->op_sibling != list->op_last)
            prev = prev->op_sibling;
        repl = list->op_last;
        prev->op_sibling = nullptr;
        list->op_last = prev;
    }
    if (isreg && expr->op_type == OP_LIST && cLISTOPx(expr)->op_first->op_type == OP_PUSHMARK
        && cLISTOPx(expr)->op_first->op_sibling && cLISTOPx(expr)->op_first->op_sibling == cLISTOPx(expr)->op_last) {
        OP *const only = cLISTOPx(expr)->op_last;
        cLISTOPx(expr)->op_first->op_sibling = nullptr;
        cLISTOPx(expr)->op_last = cLISTOPx(expr)->op_first;
        Tarn_op_free(expr);
        expr = only;
    }
    if (o->op_type == OP_TRANS)
        return Tarn_pmtrans(o, expr, repl);

    const bool reglist = isreg && expr->op_type == OP_LIST;
    if (reglist)
        Tarn_op_null(expr);
    TL_hints |= HINT_BLOCK_SCOPE;

    if (expr->op_type == OP_CONST) {
        SV *pat = cSVOPx(expr)->op_sv;
        U32 flags = pm->op_pmflags & RXf_PMf_COMPILETIME;
        if (o->op_flags & OPf_SPECIAL)
            flags |= RXf_SPLIT;
        if (SvUTF8(pat) && IN_BYTES) {
            STRLEN len;
            const char *const p = Tarn_sv_2pv_flags(pat, &len, 0);
            pat = Tarn_sv_2mortal(Tarn_newSVpvn(p, len));
        }
        pm->op_pmregexp = Tarn_pregcomp(pat, flags);
        Tarn_op_free(expr);
    } else {
        const bool wrapped = (pm->op_pmflags & PMf_KEEP) || !(TL_hints & HINT_RE_EVAL);
        if (wrapped)
            expr = Tarn_newUNOP((TL_hints & HINT_RE_EVAL) ? OP_REGCMAYBE : OP_REGCRESET, 0, expr);
        U8 flags = 0;
        if (TL_hints & HINT_RE_EVAL)
            flags |= OPf_SPECIAL;
        if (reglist)
            flags |= OPf_STACKED;
        LOGOP *const rcop = S_new_pattern_logop(OP_REGCOMP, flags, Tarn_scalar(expr), o);
        if (reglist)
            rcop->op_targ = Tarn_pad_alloc(rcop->op_type, SVs_PADTMP);
        TL_cv_has_eval = true;
        if (wrapped) {
            Tarn_op_linklist(expr);
            rcop->op_next = expr;
            cUNOPx(expr)->op_first->op_next = (OP *)rcop;
        } else {
            rcop->op_next = Tarn_op_linklist(expr);
            expr->op_next = (OP *)rcop;
        }
        Tarn_prepend_elem(o->op_type, Tarn_scalar((OP *)rcop), o);
    }
    if (!repl)
        return o;

    bool konst = false, uses_vars = false;
    if (pm->op_pmflags & PMf_EVAL) {
        if (TL_parser && CopLINE(TL_curcop) < (line_t)TL_parser->string_end_line)
            CopLINE_set(TL_curcop, (line_t)TL_parser->string_end_line);
    } else if (repl->op_type == OP_CONST) {
        konst = true;
    } else {
        konst = S_repl_is_constant(repl, &uses_vars);
    }
    if (konst && (!uses_vars || (pm->op_pmregexp && !(RX_BODY(pm->op_pmregexp)->extflags & RXf_EVAL_SEEN)))) {
        pm->op_pmflags |= PMf_CONST;
        Tarn_prepend_elem(o->op_type, Tarn_scalar(repl), o);
        return o;
    }
    if (konst && uses_vars && !pm->op_pmregexp)
        pm->op_pmflags |= PMf_MAYBE_CONST;
    LOGOP *const rcop = S_new_pattern_logop(OP_SUBSTCONT, 0, Tarn_scalar(repl), o);
    rcop->op_next = Tarn_op_linklist(repl);
    repl->op_next = (OP *)rcop;
    pm->op_pmreplrootu.op_pmreplroot = Tarn_scalar((OP *)rcop);
    pm->op_pmstashstartu.op_pmreplstart = Tarn_op_linklist((OP *)rcop);
    rcop->op_next = nullptr;
    return o;
}
