// op_stmt.cpp: statement ops, and assignment: scalar, list (with the scan for variables shared by
// the two sides), the assignment forms of operators, and split into an array.
#include "op_build.h"

/* ---- Statements. ---- */

/* A statement's own copy of the warnings in force (the three markers are shared). */
static STRLEN *S_dup_warnings(STRLEN *w)
{
    if (specialWARN(w))
        return w;
    const size_t size = sizeof(*w) + *w;
    STRLEN *const copy = (STRLEN *)Tarn_safesysmalloc(size);
    memcpy(copy, w, size);
    return copy;
}

OP *Tarn_newSTATEOP(I32 flags, char *label, OP *o)
{
    const U32 seq = Tarn_intro_my();
    COP *const cop = (COP *)Tarn_op_alloc(sizeof(COP));

    if ((TL_tarndb & TARNDB_LINE) && CopLINE(TL_curcop) && TL_curstash != TL_debstash)
        Tarn_op_set_type((OP *)cop, OP_DBSTATE);
    else
        Tarn_op_set_type((OP *)cop, OP_NEXTSTATE);
    cop->op_flags = (U8)flags;
    cop->cop_hints = TL_hints;
    TL_compiling.cop_hints = TL_hints;
    cop->op_next = (OP *)cop;
    cop->cop_seq = seq;
    cop->cop_warnings = S_dup_warnings(TL_curcop->cop_warnings);
    cop->cop_hints_hash = TL_curcop->cop_hints_hash;
    if (cop->cop_hints_hash)
        cop->cop_hints_hash->refcounted_he_refcnt++;
    if (label) {
        cop->cop_hints_hash = Tarn_store_cop_label(cop->cop_hints_hash, label, 0);
        TL_hints |= HINT_BLOCK_SCOPE;
        SAVEFREEPV(label);
    }

    const U32 statement_line = Tarn_parser_statement_line();
    if (statement_line != (U32)-1) {
        CopLINE_set(cop, statement_line);
        Tarn_parser_set_statement_line((U32)-1);
    }
    else {
        CopLINE_set(cop, CopLINE(TL_curcop));
    }
    cop->cop_filegv = (GV *)SvREFCNT_inc(CopFILEGV(TL_curcop));
    cop->cop_stash = TL_curstash;

    /* The debugger's copy of the source marks the line breakable and finds its statement there. */
    if ((TL_tarndb & (TARNDB_LINE | TARNDB_SAVESRC)) && TL_curstash != TL_debstash) {
        GV *const filegv = CopFILEGV(TL_curcop);
        AV *const lines = filegv ? GvAV(filegv) : nullptr;
        SV **const svp = lines ? Tarn_av_fetch(lines, (I32)CopLINE(cop), 0) : nullptr;
        if (svp && *svp != &TL_sv_undef) {
            SvIOK_on(*svp);
            SvIV_set(*svp, (IV)(intptr_t)cop);
        }
    }

    if (flags & OPf_SPECIAL)
        Tarn_op_null((OP *)cop);
    return Tarn_prepend_elem(OP_LINESEQ, (OP *)cop, o);
}

/* ---- Assignment. ---- */

static bool S_is_list_assignment(const OP *o)
{
    if (!o)
        return true;
    if (o->op_type == OP_NULL && (o->op_flags & OPf_KIDS))
        o = cUNOPx(o)->op_first;

    if (o->op_type == OP_COND_EXPR) {
        const OP *const trueop = cLOGOPx(o)->op_first->op_sibling;
        const bool t = S_is_list_assignment(trueop);
        const bool f = S_is_list_assignment(trueop->op_sibling);
        if (t && f)
            return true;
        if (t || f)
            Tarn_yyerror("Assignment to both a list and a scalar");
        return false;
    }
    if (o->op_type == OP_LIST && (o->op_flags & OPf_WANT) == OPf_WANT_SCALAR && (o->op_private & OPpLVAL_INTRO))
        return false;
    switch (o->op_type) {
    case OP_LIST: case OP_RV2AV: case OP_RV2HV: case OP_PADAV: case OP_PADHV: case OP_ASLICE: case OP_HSLICE:
        return true;
    default:
        return (o->op_flags & OPf_PARENS) != 0;
    }
}

static bool S_is_pad_var(const OP *o)
{
    return o->op_type == OP_PADSV || o->op_type == OP_PADAV || o->op_type == OP_PADHV || o->op_type == OP_PADANY;
}

static void S_no_list_state(void)
{
    Tarn_yyerror("Initialization of state variables in list context currently forbidden");
}

/* Whether the left side of a list assignment may hold a variable that the right side also reads.
   Variables just declared cannot; everything else may. */
static bool S_maybe_common_vars(const OP *left)
{
    if (left->op_type == OP_LIST || (left->op_type == OP_NULL && left->op_targ == OP_LIST)) {
        bool maybe = false;
        for (const OP *lop = cLISTOPx(left)->op_first; lop; lop = lop->op_sibling) {
            if (S_is_pad_var(lop)) {
                if (!(lop->op_private & OPpLVAL_INTRO))
                    maybe = true;
                if (lop->op_private & OPpPAD_STATE)
                    S_no_list_state();
            }
            else if (lop->op_type != OP_UNDEF && lop->op_type != OP_PUSHMARK) {
                maybe = true;
            }
        }
        return maybe;
    }
    if ((left->op_private & OPpLVAL_INTRO) && S_is_pad_var(left)) {
        if (left->op_private & OPpPAD_STATE)
            S_no_list_state();
        return left->op_type != OP_PADSV;
    }
    return true;
}

/* The scan's mark on a pad name lives in the name's integer slot, which a name does not otherwise use. */
static U32 *S_padname_gen(PADOFFSET po)
{
    SV *const name = TL_comppad_name && po ? AvARRAY(TL_comppad_name)[po] : nullptr;
    if (!name || name == &TL_sv_undef || SvTYPE(name) < SVt_PVNV)
        return nullptr;
    return (U32 *)(void *)&((XPVNV *)SvANY(name))->xiv_u.xivu_uv;
}

/* A glob seen for the second time in one assignment, or $_'s glob, makes the sides common. */
static bool S_glob_seen(GV *gv)
{
    if (gv == TL_defgv || GvASSIGN_GENERATION(gv) == TL_generation)
        return true;
    GvASSIGN_GENERATION(gv) = TL_generation;
    return false;
}

/* Visits the assignment's ops in execution order and reports whether some variable may be reached
   twice: then the right-hand values must be copied before any is assigned. */
static bool S_assign_is_common(OP *o)
{
    TL_generation++;
    const OP *lastop = o;
    for (OP *curop = Tarn_op_linklist(o); curop != o; curop = Tarn_op_linklist(curop)) {
        if (TL_opargs[curop->op_type] & OA_DANGEROUS) {
            switch (curop->op_type) {
            case OP_GV:
                if (S_glob_seen((GV *)cSVOPx(curop)->op_sv))
                    return true;
                break;
            case OP_PADSV:
            case OP_PADAV:
            case OP_PADHV:
            case OP_PADANY: {
                U32 *const gen = S_padname_gen(curop->op_targ);
                if (gen) {
                    if (*gen == TL_generation)
                        return true;
                    *gen = TL_generation;
                }
                break;
            }
            case OP_RV2CV:
                return true;
            case OP_RV2SV:
            case OP_RV2AV:
            case OP_RV2HV:
            case OP_RV2GV:
                if (lastop->op_type != OP_GV) /* a symbolic or computed reference */
                    return true;
                break;
            case OP_PUSHRE: {
                GV *const gv = cPMOPx(curop)->op_pmreplrootu.op_pmtargetgv;
                if (gv && S_glob_seen(gv))
                    return true;
                break;
            }
            default:
                return true;
            }
        }
        lastop = curop;
    }
    return false;
}

/* The list assignment o of the split `right` to the array its pattern op pm now names: the split alone stays,
   storing into the array itself. */
static OP *S_split_in_place(OP *o, OP *right, PMOP *pm)
{
    pm->op_pmflags |= PMf_ONCE;
    OP *const pushmark = cUNOPx(cBINOPx(o)->op_first)->op_first;
    pushmark->op_sibling = nullptr; /* the split is not freed with the assignment */
    right->op_next = pushmark->op_next;
    Tarn_op_free(o);
    right->op_flags &= (U8)~OPf_WANT;
    return right;
}

static OP *S_new_list_assign(I32 flags, OP *left, OP *right)
{
    TL_modcount = 0;
    TL_eval_start = left->op_type == OP_CONST ? right : nullptr;
    left = Tarn_mod(left, OP_AASSIGN);
    if (TL_eval_start) {
        TL_eval_start = nullptr;
    }
    else if (left->op_type == OP_CONST) {
        /* ($[) = ...: done at compile time; the assignment's value is 1 */
        Tarn_op_free(left);
        Tarn_op_free(right);
        return Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(1));
    }

    OP *const rhs = Tarn_list(Tarn_op_force_list(right));
    OP *const lhs = Tarn_list(Tarn_op_force_list(left));
    OP *const o = Tarn_newBINOP(OP_AASSIGN, flags, rhs, lhs);
    o->op_private = (U8)(flags >> 8);

    if (S_maybe_common_vars(left) && S_assign_is_common(o))
        o->op_private |= OPpASSIGN_COMMON;

    if (right && right->op_type == OP_SPLIT) {
        OP *tmpop = cLISTOPx(right)->op_first;
        if (tmpop && tmpop->op_type == OP_PUSHRE) {
            PMOP *const pm = cPMOPx(tmpop);
            if (left->op_type == OP_RV2AV && !(left->op_private & OPpLVAL_INTRO)
                && !(o->op_private & OPpASSIGN_COMMON)) {
                tmpop = cUNOPx(left)->op_first;
                if (tmpop->op_type == OP_GV && !pm->op_pmreplrootu.op_pmtargetgv) {
                    /* @a = split ...: split stores into the array itself */
                    pm->op_pmreplrootu.op_pmtargetgv = (GV *)cSVOPx(tmpop)->op_sv;
                    cSVOPx(tmpop)->op_sv = nullptr;
                    return S_split_in_place(o, right, pm);
                }
            }
            else if (left->op_type == OP_PADAV && !(left->op_private & OPpPAD_STATE)
                     && ((left->op_private & OPpLVAL_INTRO) || !(o->op_private & OPpASSIGN_COMMON))
                     && !pm->op_pmreplrootu.op_pmtargetgv && !pm->op_targ) {
                /* [my] @lex = split ...: split stores into the lexical array itself, introducing it first (the
                   right side cannot reach an array that `my` makes new) */
                pm->op_targ = left->op_targ;
                left->op_targ = 0;
                right->op_private |= (U8)(OPpSPLIT_LEX | ((left->op_private & OPpLVAL_INTRO) ? OPpSPLIT_LEX_INTRO : 0));
                return S_split_in_place(o, right, pm);
            }
            else if (TL_modcount < RETURN_UNLIMITED_NUMBER && cLISTOPx(right)->op_last->op_type == OP_CONST) {
                /* splitting into n scalars needs no more than n + 1 fields */
                SV *const sv = cSVOPx(cLISTOPx(right)->op_last)->op_sv;
                if (sv && SvIOK(sv) && SvIVX(sv) == 0)
                    Tarn_sv_setiv(sv, TL_modcount + 1);
            }
        }
    }
    return o;
}

OP *Tarn_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right)
{
    if (optype) {
        if (optype == OP_ANDASSIGN || optype == OP_ORASSIGN || optype == OP_DORASSIGN) {
            OP *const lhs = Tarn_mod(Tarn_scalar(left), optype);
            return Tarn_newLOGOP(optype, 0, lhs, Tarn_newUNOP(OP_SASSIGN, 0, Tarn_scalar(right)));
        }
        OP *const lhs = Tarn_mod(Tarn_scalar(left), optype);
        return Tarn_newBINOP(optype, OPf_STACKED, lhs, Tarn_scalar(right));
    }

    if (S_is_list_assignment(left))
        return S_new_list_assign(flags, left, right);

    if (!right)
        right = Tarn_newOP(OP_UNDEF, 0);
    if (right->op_type == OP_READLINE) {
        /* the line is read straight into the variable */
        right->op_flags |= OPf_STACKED;
        OP *const lhs = Tarn_mod(Tarn_scalar(left), OP_SASSIGN);
        return Tarn_newBINOP(OP_NULL, flags, lhs, Tarn_scalar(right));
    }

    TL_eval_start = right;
    OP *const rhs = Tarn_scalar(right);
    OP *const lhs = Tarn_mod(Tarn_scalar(left), OP_SASSIGN);
    OP *o = Tarn_newBINOP(OP_SASSIGN, flags, rhs, lhs);
    if (TL_eval_start) {
        TL_eval_start = nullptr;
        return o;
    }
    /* $[ = n was done at compile time */
    Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of assignment to $[ is deprecated");
    Tarn_op_free(o);
    o = Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(S_arybase_now()));
    o->op_private |= OPpCONST_ARYBASE;
    return o;
}
