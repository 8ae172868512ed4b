// ck_list.cpp: the check routines of the list operators that take a block or a pattern: sort (and
// its standard comparison blocks), grep and map (rebuilt around the op that iterates), split, join
// and glob.
#include <string.h>

#include "op_build.h"

/* ---- sort. ---- */

static bool S_is_sort_var(const OP *o, char name)
{
    if (o->op_type != OP_RV2SV)
        return false;
    const OP *const kid = cUNOPx(o)->op_first;
    if (kid->op_type != OP_GV)
        return false;
    const GV *const gv = (const GV *)cSVOPx(kid)->op_sv;
    return GvSTASH(gv) == TL_curstash && GvNAMELEN(gv) == 1 && GvNAME(gv)[0] == name;
}

/* { $a <=> $b }, { $b <=> $a } and their string and integer forms become flags of the sort op: the
   sort then compares without running a block. */
static void S_simplify_sort(OP *o)
{
    if (!(o->op_flags & OPf_STACKED))
        return;
    GvFLAGS(Tarn_gv_fetchpvn_flags("a", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV)) |= GVf_MULTI;
    GvFLAGS(Tarn_gv_fetchpvn_flags("b", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV)) |= GVf_MULTI;

    OP *const block_arg = cLISTOPx(o)->op_first->op_sibling;
    const OP *const block = cUNOPx(block_arg)->op_first;
    if (block->op_type != OP_SCOPE)
        return;
    const OP *const cmp = cLISTOPx(block)->op_last;
    if (cmp->op_type != OP_NCMP && cmp->op_type != OP_I_NCMP && cmp->op_type != OP_SCMP)
        return;
    const OP *const left = cBINOPx(cmp)->op_first;
    const OP *const right = cBINOPx(cmp)->op_last;
    bool descending;
    if (S_is_sort_var(left, 'a') && S_is_sort_var(right, 'b'))
        descending = false;
    else if (S_is_sort_var(left, 'b') && S_is_sort_var(right, 'a'))
        descending = true;
    else
        return;

    o->op_flags &= (U8)~(OPf_STACKED | OPf_SPECIAL);
    if (descending)
        o->op_private |= OPpSORT_DESCEND;
    if (cmp->op_type == OP_NCMP)
        o->op_private |= OPpSORT_NUMERIC;
    else if (cmp->op_type == OP_I_NCMP)
        o->op_private |= OPpSORT_NUMERIC | OPpSORT_INTEGER;

    cLISTOPx(o)->op_first->op_sibling = block_arg->op_sibling;
    if (cLISTOPx(o)->op_last == block_arg)
        cLISTOPx(o)->op_last = cLISTOPx(o)->op_first;
    block_arg->op_sibling = nullptr;
    Tarn_op_free(block_arg);
}

/* The sort pragma's choice of algorithm, from %^H. */
static void S_sort_pragma(OP *o)
{
    if (!(TL_hints & HINT_LOCALIZE_HH) || !TL_hintgv || !GvHV(TL_hintgv))
        return;
    SV **const svp = hv_fetch(GvHV(TL_hintgv), "sort", 4, false);
    if (!svp)
        return;
    const IV hints = SvIV(*svp);
    if (hints & 0x1)
        o->op_private |= OPpSORT_QSORT;
    if (hints & 0x100)
        o->op_private |= OPpSORT_STABLE;
}

/* A sort block ends where it reaches its leave: the leave is gone, and the op that led to it ends the
   chain. The walk steps over loops, whose exits lead past their own ends. */
static void S_end_sort_block(OP *leave)
{
    for (OP *k = cLISTOPx(leave)->op_first->op_next; k; k = k->op_next) {
        if (k->op_next == leave)
            k->op_next = nullptr;
        else if (k->op_type == OP_ENTERLOOP || k->op_type == OP_ENTERITER)
            k = cLOOPx(k)->op_lastop;
    }
}

OP *Tarn_ck_sort(OP *o)
{
    const bool is_sort = o->op_type == OP_SORT;
    if (is_sort) {
        S_sort_pragma(o);
        if (o->op_flags & OPf_STACKED)
            S_simplify_sort(o);
    }
    OP *firstkid = cLISTOPx(o)->op_first->op_sibling;
    if (o->op_flags & OPf_STACKED) {
        OP *const kid = cUNOPx(firstkid)->op_first;
        if (kid->op_type == OP_SCOPE || kid->op_type == OP_LEAVE) {
            /* the block runs inline, called by the op for each element or comparison */
            Tarn_op_linklist(kid);
            OP *start;
            if (kid->op_type == OP_SCOPE) {
                start = kid->op_next;
                kid->op_next = nullptr;
            }
            else {
                if (is_sort) {
                    Tarn_op_null(kid);
                    kid->op_next = kid;
                    S_end_sort_block(kid);
                }
                else {
                    kid->op_next = nullptr;
                }
                start = cLISTOPx(kid)->op_first;
            }
            TL_peepp(start);
            if (is_sort) {
                Tarn_scalar(firstkid);
                firstkid->op_next = firstkid;
            }
            else {
                firstkid->op_next = start;
            }
            o->op_flags |= OPf_SPECIAL;
        }
        else if (kid->op_type == OP_RV2SV || kid->op_type == OP_PADSV) {
            /* sort $by LIST: the variable's value names the comparison sub */
            Tarn_op_null(firstkid);
        }
        firstkid = firstkid->op_sibling;
    }
    /* the values sorted: every operand after the comparison flattens into the one list */
    if (is_sort)
        for (OP *kid = firstkid; kid; kid = kid->op_sibling)
            Tarn_list(kid);
    return o;
}

/* ---- grep and map. ---- */

OP *Tarn_ck_grep(OP *o)
{
    const I32 type = o->op_type == OP_GREPSTART ? OP_GREPWHILE : OP_MAPWHILE;
    LOGOP *gwop = nullptr;

    o->op_ppaddr = TL_ppaddr[OP_GREPSTART];
    if (o->op_flags & OPf_STACKED) {
        o = Tarn_ck_sort(o);
        OP *const block = cUNOPx(cLISTOPx(o)->op_first->op_sibling)->op_first;
        if (block->op_type != OP_SCOPE && block->op_type != OP_LEAVE)
            return Tarn_ck_no_fh_allowed(o);
        /* the block's chain ends at the block op, whose next the sort check cleared */
        gwop = (LOGOP *)Tarn_op_alloc(sizeof(LOGOP));
        block->op_next = (OP *)gwop;
        o->op_flags &= (U8)~OPf_STACKED;
    }

    OP *kid = cLISTOPx(o)->op_first->op_sibling;
    if (kid) {
        if (type == OP_MAPWHILE)
            Tarn_list(kid);
        else
            Tarn_scalar(kid);
    }
    o = Tarn_ck_fun(o);
    if (S_compile_errors()) {
        if (gwop)
            Tarn_op_destroy((OP *)gwop);
        return o;
    }
    kid = cLISTOPx(o)->op_first->op_sibling;
    if (!kid || kid->op_type != OP_NULL)
        Tarn_croak("panic: ck_grep");
    kid = cUNOPx(kid)->op_first;

    if (!gwop)
        gwop = (LOGOP *)Tarn_op_alloc(sizeof(LOGOP));
    Tarn_op_set_type((OP *)gwop, type);
    gwop->op_first = Tarn_op_listkids(o);
    gwop->op_flags |= OPf_KIDS;
    gwop->op_other = Tarn_op_linklist(kid);
    kid->op_next = (OP *)gwop;

    const PADOFFSET offset = Tarn_ck_lexical_defsv();
    if (offset == NOT_IN_PAD) {
        o->op_private = gwop->op_private = 0;
        gwop->op_targ = Tarn_pad_alloc(type, SVs_PADTMP);
    }
    else {
        o->op_private = gwop->op_private = OPpGREP_LEX;
        gwop->op_targ = o->op_targ = offset;
    }

    kid = cLISTOPx(o)->op_first->op_sibling;
    if (!kid->op_sibling) {
        /* the iterating op owns nothing yet: only its record and its own target go */
        gwop->op_first = nullptr;
        gwop->op_flags &= (U8)~OPf_KIDS;
        if (gwop->op_private & OPpGREP_LEX)
            gwop->op_targ = 0;
        Tarn_op_free((OP *)gwop);
        return Tarn_ck_too_few_arguments(o, S_op_desc(o));
    }
    for (kid = kid->op_sibling; kid; kid = kid->op_sibling)
        Tarn_mod(kid, OP_GREPSTART);
    return (OP *)gwop;
}

/* ---- split and join. ---- */

OP *Tarn_ck_split(OP *o)
{
    if (o->op_flags & OPf_STACKED)
        return Tarn_ck_no_fh_allowed(o);

    OP *kid = cLISTOPx(o)->op_first;
    if (kid->op_type != OP_NULL)
        Tarn_croak("panic: ck_split");
    kid = kid->op_sibling;
    Tarn_op_free(cLISTOPx(o)->op_first);
    cLISTOPx(o)->op_first = kid;
    if (!kid) {
        /* split with no pattern splits on whitespace, awk-style */
        cLISTOPx(o)->op_first = cLISTOPx(o)->op_last = kid = Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn(" ", 1));
    }

    if (kid->op_type != OP_MATCH || (kid->op_flags & OPf_STACKED)) {
        /* a pattern given as an expression is compiled when the split runs */
        OP *const sibling = kid->op_sibling;
        kid->op_sibling = nullptr;
        kid = Tarn_pmruntime(Tarn_newPMOP(OP_MATCH, OPf_SPECIAL), kid, false);
        if (cLISTOPx(o)->op_first == cLISTOPx(o)->op_last)
            cLISTOPx(o)->op_last = kid;
        cLISTOPx(o)->op_first = kid;
        kid->op_sibling = sibling;
    }

    Tarn_op_set_type(kid, OP_PUSHRE);
    Tarn_scalar(kid);
    if (cPMOPx(kid)->op_pmflags & PMf_GLOBAL)
        Tarn_ck_warner(packWARN(WARN_REGEXP), "Use of /g modifier is meaningless in split");

    if (!kid->op_sibling)
        Tarn_append_elem(OP_SPLIT, o, Tarn_op_newDEFSVOP());
    kid = kid->op_sibling;
    Tarn_scalar(kid);

    if (!kid->op_sibling)
        Tarn_append_elem(OP_SPLIT, o, Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(0)));
    kid = kid->op_sibling;
    Tarn_scalar(kid);

    if (kid->op_sibling)
        return Tarn_ck_too_many_arguments(o, S_op_desc(o));
    return o;
}

OP *Tarn_ck_join(OP *o)
{
    const OP *const kid = cLISTOPx(o)->op_first->op_sibling;
    if (kid && kid->op_type == OP_MATCH && Tarn_ckwarn(packWARN(WARN_SYNTAX))) {
        /* the pattern's own text: the wrapped text less the prefix the engine adds and its closing ")" */
        const REGEXP *const rx = cPMOPx(kid)->op_pmregexp;
        const char *text = "STRING";
        int len = 6;
        if (rx) {
            const STRLEN prefix = RX_BODY(rx)->prefix_len;
            text = SvPVX_const(rx) + prefix;
            len = (int)(SvCUR(rx) - prefix - 1);
        }
        Tarn_warner(packWARN(WARN_SYNTAX), "/%.*s/ should probably be written as \"%.*s\"", len, text, len, text);
    }
    return Tarn_ck_fun(o);
}

/* ---- glob. ---- */

/* Without an override, the built-in globbing module's csh_glob becomes the global one. */
static GV *S_install_csh_glob(void)
{
    ENTER;
    Tarn_load_module(TARN_LOADMOD_NOIMPORT, Tarn_newSVpvn("Wildpath", 8), nullptr);
    GV *const csh = Tarn_gv_fetchpvn_flags("Wildpath::csh_glob", 18, 0, SVt_PVCV);
    if (csh) {
        GV *const global = Tarn_gv_fetchpvn_flags("CORE::GLOBAL::glob", 18, GVarg_ADD, SVt_PVCV);
        CV *const cv = GvCV(csh);
        if (cv)
            SvREFCNT_inc_simple_void_NN(cv);
        SvREFCNT_dec(GvCV(global));
        GvCV(global) = cv;
        GvFLAGS(global) |= GVf_IMPORTED_CV;
    }
    LEAVE;
    return Tarn_ck_builtin_override("glob", 4);
}

OP *Tarn_ck_glob(OP *o)
{
    o = Tarn_ck_fun(o);
    if ((o->op_flags & OPf_KIDS) && !cLISTOPx(o)->op_first->op_sibling)
        Tarn_append_elem(OP_GLOB, o, Tarn_op_newDEFSVOP());

    GV *gv = Tarn_ck_builtin_override("glob", 4);
    if (!gv)
        gv = S_install_csh_glob();

    if (gv) {
        /* the index tells the overriding sub which glob op is iterating */
        Tarn_append_elem(OP_GLOB, o, Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(TL_glob_index++)));
        Tarn_op_set_type(o, OP_LIST);
        OP *const mark = cLISTOPx(o)->op_first;
        Tarn_op_set_type(mark, OP_PUSHMARK);
        mark->op_targ = 0;
        OP *const call = Tarn_newUNOP(OP_NULL, 0, Tarn_ck_call_override(gv, o));
        call->op_targ = OP_GLOB;
        return call;
    }

    GV *const handle = Tarn_newGVgen("main");
    Tarn_gv_add_by_type(handle, SVt_PVIO);
    Tarn_append_elem(OP_GLOB, o, Tarn_newGVOP(OP_GV, 0, handle));
    for (OP *kid = cLISTOPx(o)->op_first; kid; kid = kid->op_sibling)
        Tarn_scalar(kid);
    return o;
}
