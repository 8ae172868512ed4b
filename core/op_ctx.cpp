// op_ctx.cpp: context propagation (void, scalar and list walkers, statement sequences, conditions) and
// lvalue and reference context (modification, dereference, local, pattern binding).
#include <string.h>

#include "toke.h"
#include "op_build.h"
#include "pp.h"

// Walks op trees under construction and records in their flags how a result will be used: thrown
// away, as one scalar, as a list, modified or dereferenced. The context walkers write the two want
// bits and go on into the kids whose context follows from the parent's. Tarn_mod and Tarn_doref do
// the same for lvalues and dereferences, and Tarn_localize and Tarn_bind_match are built on them.
// The walkers share TL_curcop, which the void walker points at statements so that warnings carry
// their line, TL_modcount, which Tarn_mod raises, and TL_hints. Once the unit has compile errors,
// the walkers hand back their op unmarked.
static inline void S_set_want(OP *o, U8 want)
{
    // The old bits must be cleared first: or-ing void (1) onto scalar (2) would give 3, which is
    // list.
    o->op_flags = (U8)((o->op_flags & ~OPf_WANT) | want);
}

static inline OP *S_first(const OP *o)
{
    // op_first may be read only when OPf_KIDS is set, so a childless op yields null and the
    // callers' kid loops simply do not run.
    return (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
}

static bool S_is_statement_op(const OP *o)
{
    // A nulled op keeps its former type in op_targ, so a statement op that was nulled is still
    // recognized and can still supply a line for warnings.
    const unsigned type = o->op_type == OP_NULL ? (unsigned)o->op_targ : o->op_type;
    return type == OP_NEXTSTATE || type == OP_DBSTATE;
}

/* A statement sequence in scalar or list context: every statement but the last is run for its
   effect only. */
static void S_seq_kids(OP *kid, OP *(*last_walker)(OP *))
{
    // For "a; b; c" in list context, a and b are made void and c alone goes to last_walker. An
    // empty sequence does nothing but reset TL_curcop.
    for (; kid; kid = kid->op_sibling) {
        if (kid->op_sibling)
            Tarn_scalarvoid(kid);
        else
            last_walker(kid);
    }
    // Tarn_scalarvoid leaves TL_curcop on the last statement it met. Without this reset, later
    // compile-time messages would be reported against that statement.
    TL_curcop = &TL_compiling;
}

static OP *S_scalarkids(OP *o)
{
    for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
        Tarn_scalar(kid);
    return o;
}

OP *Tarn_op_listkids(OP *o)
{
    // Each kid is walked in list context while o's own want bits are left alone, which lets a
    // caller use this on an op whose context is decided elsewhere.
    for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
        Tarn_list(kid);
    return o;
}

/* ---- Scalar context. ---- */

OP *Tarn_scalar(OP *o)
{
    // The first context given wins: an op that already has want bits is not walked again, so
    // repeated calls are harmless. A return is left unmarked, as its context is not settled by
    // where it stands. Null passes through, so callers need not test optional operands.
    if (!o || S_compile_errors() || (o->op_flags & OPf_WANT) || o->op_type == OP_RETURN)
        return o;
    S_set_want(o, OPf_WANT_SCALAR);

    OP *const first = S_first(o);
    switch (o->op_type) {
    case OP_REPEAT:
        Tarn_scalar(first);
        break;
    case OP_OR:
    case OP_AND:
    case OP_COND_EXPR:
        // The first kid is the condition, which is evaluated for its own truth and not as the op's
        // result, so only the branches after it inherit the context.
        for (OP *kid = first ? first->op_sibling : nullptr; kid; kid = kid->op_sibling)
            Tarn_scalar(kid);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY:
        // The first kid is walked on its own, outside the statement sequence. If it were passed to
        // S_seq_kids, it would be made void like any statement that has another after it.
        if (first) {
            Tarn_scalar(first);
            S_seq_kids(first->op_sibling, Tarn_scalar);
        }
        break;
    case OP_LIST:
    case OP_LINESEQ:
    case OP_SCOPE:
        S_seq_kids(first, Tarn_scalar);
        break;
    case OP_SORT:
        // The operands are left without a context here; the op gets its scalar mark and a warning.
        Tarn_ck_warner(packWARN(WARN_VOID), "Useless use of sort in scalar context");
        break;
    default:
        S_scalarkids(o);
        break;
    }
    return o;
}

/* ---- Void context. ---- */

/* Ops with nothing to show for themselves but their value. */
static bool S_value_only_type(unsigned type)
{
    // These types have no effect worth keeping when the value is dropped. Tarn_scalarvoid still
    // stays quiet about one that carries an introducing flag, so adding a type here affects plain
    // uses only.
    switch (type) {
    case OP_WANTARRAY: case OP_GVSV: case OP_GV: case OP_PADSV: case OP_PADAV: case OP_PADHV:
    case OP_PADANY: case OP_AV2ARYLEN: case OP_PROTOTYPE: case OP_REFGEN: case OP_SREFGEN: case OP_REF:
    case OP_DEFINED: case OP_SMARTMATCH: case OP_HEX: case OP_OCT: case OP_LENGTH: case OP_VEC:
    case OP_INDEX: case OP_RINDEX: case OP_SPRINTF: case OP_AELEMFAST: case OP_AELEM: case OP_ASLICE:
    case OP_HELEM: case OP_HSLICE: case OP_UNPACK: case OP_PACK: case OP_JOIN: case OP_LSLICE:
    case OP_ANONLIST: case OP_ANONHASH: case OP_SORT: case OP_REVERSE: case OP_RANGE: case OP_FLIP:
    case OP_FLOP: case OP_CALLER: case OP_FILENO: case OP_EOF: case OP_TELL: case OP_GETSOCKNAME:
    case OP_GETPEERNAME: case OP_READLINK: case OP_TELLDIR: case OP_GETPPID: case OP_GETPGRP:
    case OP_GETPRIORITY: case OP_TIME: case OP_TMS: case OP_LOCALTIME: case OP_GMTIME: case OP_GHBYNAME:
    case OP_GHBYADDR: case OP_GHOSTENT: case OP_GNBYNAME: case OP_GNBYADDR: case OP_GNETENT:
    case OP_GPBYNAME: case OP_GPBYNUMBER: case OP_GPROTOENT: case OP_GSBYNAME: case OP_GSBYPORT:
    case OP_GSERVENT: case OP_GPWNAM: case OP_GPWUID: case OP_GGRNAM: case OP_GGRGID: case OP_GETLOGIN:
        return true;
    default:
        return false;
    }
}

static inline bool S_introduces(U8 priv)
{
    // A declaration such as "our $x;" or "local $x;" does its work without its value being used,
    // so either bit silences the void-context warning.
    return (priv & (OPpLVAL_INTRO | OPpOUR_INTRO)) != 0;
}

/* What "Useless use of %s" names for a constant thrown away, or null when it is not worth a word:
   0 and 1 (as in "1 while ...") and strings that read as pragma-like words. */
static const char *S_useless_const(const OP *o)
{
    if (!ckWARN(WARN_VOID))
        return nullptr;
    // Constants carrying either of these private flags are not reported, whatever their value. The
    // test comes before op_sv is looked at.
    if (o->op_private & (OPpCONST_SHORTCIRCUIT | OPpCONST_ARYBASE))
        return nullptr;
    SV *const sv = cSVOPx(o)->op_sv;
    if (!sv || !SvOK(sv))
        return "a constant (undef)";
    // The number test comes first, so a value that is both number and string is judged by its
    // number: 0 and 1 are silent, 2 is reported.
    if (SvNIOK(sv)) {
        const NV nv = SvNV(sv);
        if (nv == 0.0 || nv == 1.0)
            return nullptr;
    }
    else if (SvPOK(sv)) {
        const char *const pv = SvPVX(sv);
        // Only the first two bytes are compared, so any string that starts with "di", "ds" or "ig"
        // is exempt, "digit" as much as "di".
        if (strncmp(pv, "di", 2) == 0 || strncmp(pv, "ds", 2) == 0 || strncmp(pv, "ig", 2) == 0)
            return nullptr;
    }
    // The text lives in a mortal SV, so the returned pointer is good only until temporaries are
    // freed. The caller uses it at once and must not keep it.
    return SvPVX(Tarn_sv_2mortal(Tarn_newSVpvf("a constant (%-p)", sv)));
}

OP *Tarn_scalarvoid(OP *o)
{
    if (!o)
        return o;
    // This is done before the early returns, so that even a statement op that already has a
    // context sets the line for warnings about the ops that follow it.
    if (S_is_statement_op(o))
        TL_curcop = (COP *)o;

    // Unlike the other two walkers, this one overrides an earlier scalar mark: a value first
    // expected by an operator may turn out to be discarded. Void and list marks are final.
    const U8 want = o->op_flags & OPf_WANT;
    if (want == OPf_WANT_VOID || want == OPf_WANT_LIST || S_compile_errors() || o->op_type == OP_RETURN
        || o->op_type == OP_REQUIRE)
        return o;
    // Such an op stores its result straight into a lexical, so it has an effect even when its
    // value is dropped. It is treated like the right side of an assignment: scalar, with no
    // warning.
    if ((o->op_private & OPpTARGET_MY) && (TL_opargs[o->op_type] & OA_TARGLEX))
        return Tarn_scalar(o);

    const U8 flags = o->op_flags;
    const U8 priv = o->op_private;
    S_set_want(o, OPf_WANT_VOID);

    const char *useless = nullptr;
    OP *const first = S_first(o);
    switch (o->op_type) {
    case OP_NULL:
        // A stacked null op is what Tarn_bind_match builds around a transliteration. Walking its
        // kids would report the bound variable in "$x =~ tr/a/b/;" as useless although it is being
        // changed.
        if (flags & OPf_STACKED)
            break;
        [[fallthrough]];
    case OP_NEXTSTATE:
    case OP_DBSTATE:
    case OP_ENTER:
    case OP_ENTERTRY:
    case OP_LIST:
    case OP_LINESEQ:
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVEGIVEN:
    case OP_LEAVEWHEN:
    case OP_LEAVETRY:
        for (OP *kid = first; kid; kid = kid->op_sibling)
            Tarn_scalarvoid(kid);
        break;
    case OP_SCALAR:
        return Tarn_scalar(o);
    case OP_CONST:
        // A bareword forbidden by strictness gets its own error in place of the useless-constant
        // warning. The warning's text is made before the op is nulled, while it is still a
        // constant.
        if (priv & OPpCONST_STRICT)
            Tarn_ck_no_bareword_allowed(o);
        else
            useless = S_useless_const(o);
        Tarn_op_null(o);
        break;
    case OP_RV2GV:
    case OP_RV2SV:
    case OP_RV2AV:
    case OP_RV2HV:
        // Besides introducing forms, a variable whose next sibling is a readline op is exempt.
        if (!S_introduces(priv) && !(o->op_sibling && o->op_sibling->op_type == OP_READLINE))
            useless = "a variable";
        break;
    case OP_POSTINC:
        // With the old value discarded, the post form need not save a copy, so "$i++;" becomes
        // "++$i;". The same holds for the three cases below.
        Tarn_op_set_type(o, OP_PREINC);
        break;
    case OP_I_POSTINC:
        Tarn_op_set_type(o, OP_I_PREINC);
        break;
    case OP_POSTDEC:
        Tarn_op_set_type(o, OP_PREDEC);
        break;
    case OP_I_POSTDEC:
        Tarn_op_set_type(o, OP_I_PREDEC);
        break;
    case OP_NOT:
        // The kid is tested first so that "$x !~ /a/;" is described by the operator that was
        // written rather than by the not op that Tarn_bind_match wraps around the match.
        if (first && (first->op_type == OP_MATCH || first->op_type == OP_SUBST || first->op_type == OP_TRANS))
            useless = "negative pattern binding (!~)";
        else if (!S_introduces(priv))
            useless = S_op_desc(o);
        break;
    case OP_SUBSTR:
        if (priv != 4 && !S_introduces(priv))
            useless = S_op_desc(o);
        break;
    case OP_SPLIT:
        // A split is reported only if it has no target array, either as a glob in its pattern op
        // or as a lexical flagged in op_private. With a target it assigns, so dropping its value
        // is fine.
        if (first && first->op_type == OP_PUSHRE && !cPMOPx(first)->op_pmreplrootu.op_pmtargetgv
            && !(priv & OPpSPLIT_LEX))
            useless = S_op_desc(o);
        break;
    case OP_AND:
    case OP_OR:
        /* "!a and b" thrown away is "a or b" thrown away */
        if (first && first->op_type == OP_NOT && (first->op_flags & OPf_KIDS)) {
            // "!$x and f();" becomes "$x or f();". Both steps are needed: the type is switched and
            // the not op is nulled so that the condition arrives uninverted. Doing one without the
            // other would reverse the test.
            Tarn_op_set_type(o, o->op_type == OP_AND ? OP_OR : OP_AND);
            Tarn_op_null(first);
        }
        [[fallthrough]];
    case OP_DOR:
    case OP_COND_EXPR:
    case OP_ENTERGIVEN:
    case OP_ENTERWHEN:
        // The condition or topic in the first kid is still needed for its value, so only the kids
        // after it become void.
        for (OP *kid = first ? first->op_sibling : nullptr; kid; kid = kid->op_sibling)
            Tarn_scalarvoid(kid);
        break;
    case OP_ENTEREVAL:
        // The eval's result is dropped but its operand is the text to run, so the kids still need
        // scalar context.
        S_scalarkids(o);
        break;
    case OP_REPEAT:
        /* a pure operator unless it is the x= form, whatever its argument word says */
        if (!(flags & OPf_STACKED) && !S_introduces(priv))
            useless = S_op_desc(o);
        break;
    default:
        if (S_value_only_type(o->op_type)) {
            if (!S_introduces(priv))
                useless = S_op_desc(o);
        }
        else if ((TL_opargs[o->op_type] & OA_FOLDCONST) && !(flags & OPf_STACKED) && !S_introduces(priv)) {
            /* a pure operator */
            useless = S_op_desc(o);
        }
        break;
    }
    if (useless)
        Tarn_ck_warner(packWARN(WARN_VOID), "Useless use of %s in void context", useless);
    return o;
}

/* ---- List context. ---- */

/* The most values a constant range is folded into; a longer one is made each time it runs. */
static const UV S_fold_range_max = 1 << 16;

static bool S_range_small(OP *flop)
{
    // The path goes from the flop through the flip to the range op, whose first kid is the left
    // end and whose sibling is the right end.
    const OP *const range = cUNOPx(cUNOPx(flop)->op_first)->op_first;
    const OP *const left = cLOGOPx(range)->op_first, *const right = left->op_sibling;
    if (left->op_type != OP_CONST || !right || right->op_type != OP_CONST)
        return true;
    // The limit is inclusive: a bound of 65536 still folds, 65537 does not.
    return Tarn_range_size_bound(cSVOPx(left)->op_sv, cSVOPx(right)->op_sv) <= S_fold_range_max;
}

OP *Tarn_list(OP *o)
{
    // As in Tarn_scalar, an existing context stays. An op already marked scalar or void is
    // therefore not turned into a list here.
    if (!o || (o->op_flags & OPf_WANT) || S_compile_errors() || o->op_type == OP_RETURN)
        return o;
    // An op that stores into a lexical yields one scalar whatever surrounds it, so it gets no list
    // mark.
    if ((o->op_private & OPpTARGET_MY) && (TL_opargs[o->op_type] & OA_TARGLEX))
        return o;
    S_set_want(o, OPf_WANT_LIST);

    OP *const first = S_first(o);
    switch (o->op_type) {
    case OP_FLOP:
    case OP_REPEAT:
        Tarn_list(first);
        break;
    case OP_OR:
    case OP_AND:
    case OP_COND_EXPR:
        for (OP *kid = first ? first->op_sibling : nullptr; kid; kid = kid->op_sibling)
            Tarn_list(kid);
        break;
    case OP_LIST:
        Tarn_op_listkids(o);
        break;
    case OP_LEAVE:
    case OP_LEAVETRY:
        if (first) {
            Tarn_list(first);
            S_seq_kids(first->op_sibling, Tarn_list);
        }
        break;
    case OP_LINESEQ:
    case OP_SCOPE:
        S_seq_kids(first, Tarn_list);
        break;
    default:
        /* a constant range in list context is its list, made now, unless the list is too long to be
           worth making before the program runs (a string range of long ends grows as 62 ** length) */
        if (first && !o->op_next && first->op_type == OP_FLOP && S_range_small(first)) {
            Tarn_list(first);
            return Tarn_op_gen_constant_list(o);
        }
        Tarn_op_listkids(o);
        break;
    }
    return o;
}

/* ---- Statement sequences and conditions. ---- */

OP *Tarn_op_scalarseq(OP *o)
{
    // An empty block becomes a stub op, so callers always get an op to attach.
    if (!o)
        return Tarn_newOP(OP_STUB, 0);
    switch (o->op_type) {
    case OP_LINESEQ:
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVETRY:
        // The last statement is left unmarked, because its context depends on where the block is
        // used and is set later by one of the walkers.
        for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
            if (kid->op_sibling)
                Tarn_scalarvoid(kid);
        TL_curcop = &TL_compiling;
        break;
    default:
        break;
    }
    /* the block needs its own run-time scope when it declared something that must be undone */
    o->op_flags &= (U8)~OPf_PARENS;
    // OPf_PARENS is reused here as the block's "needs a scope" mark, which is why it is cleared
    // first: a leftover from parsing would ask for a scope that nothing in the block requires.
    // Tarn_mod is one place that raises the hint, for local.
    if (TL_hints & HINT_BLOCK_SCOPE)
        o->op_flags |= OPf_PARENS;
    return o;
}

OP *Tarn_op_scalarboolean(OP *o)
{
    // The first kid of a scalar assignment is its right side, so "if ($x = 5)" warns and "if ($x =
    // $y)" does not. The op must not be null, as its type is read without a test.
    if (o->op_type == OP_SASSIGN && cBINOPx(o)->op_first->op_type == OP_CONST && ckWARN(WARN_SYNTAX))
        WITH_STATEMENT_LINE(Tarn_warner(packWARN(WARN_SYNTAX), "Found = in conditional, should be =="));
    return Tarn_scalar(o);
}

/* ---- Lvalue context. ---- */

/* Modifying types that take exactly one scalar. */
static bool S_scalar_mod_type(const OP *o, I32 type)
{
    // The switch is on the modifying op, not on o. Tarn_mod uses a true answer to refuse whole
    // arrays and hashes, as in "@a++" or "@a .= 'x'".
    switch (type) {
    case OP_SASSIGN:
        return o->op_type != OP_RV2GV; /* a glob may be assigned a scalar */
    case OP_SUBST: case OP_TRANS: case OP_PREINC: case OP_I_PREINC: case OP_PREDEC: case OP_I_PREDEC:
    case OP_POSTINC: case OP_I_POSTINC: case OP_POSTDEC: case OP_I_POSTDEC: case OP_POW: case OP_MULTIPLY:
    case OP_I_MULTIPLY: case OP_DIVIDE: case OP_I_DIVIDE: case OP_MODULO: case OP_I_MODULO: case OP_REPEAT:
    case OP_ADD: case OP_I_ADD: case OP_SUBTRACT: case OP_I_SUBTRACT: case OP_CONCAT: case OP_LEFT_SHIFT:
    case OP_RIGHT_SHIFT: case OP_BIT_AND: case OP_BIT_XOR: case OP_BIT_OR: case OP_ANDASSIGN:
    case OP_ORASSIGN: case OP_DORASSIGN: case OP_READ: case OP_SYSREAD: case OP_RECV:
        return true;
    default:
        return false;
    }
}

static void S_modkids(OP *o, I32 type)
{
    for (OP *kid = S_first(o); kid; kid = kid->op_sibling)
        Tarn_mod(kid, type);
}

/* Sets $[ at compile time: in %^H, from where each later statement's hint chain carries it. */
static void S_set_arybase(IV base)
{
    // A base of 0 is already the default, so nothing is recorded unless a base was set earlier in
    // this scope; in that case the 0 must be stored to override it.
    if (!base && !(CopHINTS(&TL_compiling) & HINT_ARYBASE))
        return;
    TL_compiling.cop_hints |= HINT_ARYBASE;
    TL_hints |= HINT_ARYBASE;
    SV *const sv = Tarn_newSViv(base);
    (void)Tarn_hv_common_key_len(GvHV(TL_hintgv), "$[", 2, HVACT_STORE, sv, 0);
    // The value is newly made, so only the store can have given it set magic. That is why the test
    // comes after the store.
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

/* The name of the lexical variable in slot po of the compiling pad. */
static const char *S_padname_pv(PADOFFSET po)
{
    // Without a pad, or for a slot that has no string name, the result is an empty string, so it
    // can go straight into a message.
    SV *const name = TL_comppad_name ? AvARRAY(TL_comppad_name)[po] : nullptr;
    return name && SvPOK(name) ? SvPVX(name) : "";
}

/* A sub call being modified: accepted when the sub is (or may at run time turn out to be) an lvalue
   sub. Returns false when the call must be refused. */
static bool S_mod_entersub(OP *o)
{
    // The kids are a pushmark, the arguments and last the op that finds the sub, sometimes all
    // under a nulled list. The code steps into that list if it is there and then walks to the last
    // sibling.
    OP *kid = cUNOPx(o)->op_first;
    if (kid->op_type != OP_PUSHMARK) {
        if (kid->op_type != OP_NULL || kid->op_targ != OP_LIST)
            Tarn_croak("panic: unexpected lvalue entersub args: type/targ %ld:%lu", (long)kid->op_type,
                       (unsigned long)kid->op_targ);
        kid = cLISTOPx(kid)->op_first;
    }
    while (kid->op_sibling)
        kid = kid->op_sibling;

    if (kid->op_type == OP_NULL && kid->op_targ == OP_RV2CV) {
        OP *const okid = kid;
        kid = cUNOPx(kid)->op_first;
        if (kid->op_type == OP_NULL && kid->op_targ == OP_RV2SV)
            kid = cUNOPx(kid)->op_first;
        if (kid->op_type == OP_NULL)
            Tarn_croak("Unexpected constant lvalue entersub entry via type/targ %ld:%lu", (long)kid->op_type,
                       (unsigned long)kid->op_targ);
        if (kid->op_type == OP_GV) {
            CV *const cv = GvCV((GV *)cSVOPx(kid)->op_sv);
            // A sub that is already defined is judged now by its lvalue flag. If the glob has no
            // sub yet, control falls through to the run-time check below.
            if (cv)
                return (CvFLAGS(cv) & CVf_LVALUE) != 0;
        }
        /* Not known yet: the restored rv2cv checks at run time. */
        if (kid->op_next && kid->op_next != kid) {
            okid->op_next = kid->op_next;
            kid->op_next = okid;
        }
        else {
            okid->op_next = nullptr;
        }
        Tarn_op_set_type(okid, OP_RV2CV);
        okid->op_targ = 0;
        okid->op_private |= OPpLVAL_INTRO;
        okid->op_private &= (U8)~1;
        return true;
    }
    if (kid->op_type == OP_METHOD_NAMED || kid->op_type == OP_METHOD) {
        // A method is known only when the call runs, so an extra rv2cv op is put after it, where
        // the lookup's result can be checked for being an lvalue sub.
        UNOP *const newop = (UNOP *)Tarn_op_alloc(sizeof(UNOP));
        Tarn_op_set_type((OP *)newop, OP_RV2CV);
        newop->op_next = (OP *)newop;
        newop->op_private = OPpLVAL_INTRO;
        kid->op_sibling = (OP *)newop;
        return true;
    }
    if (kid->op_type != OP_RV2CV)
        Tarn_croak("panic: unexpected lvalue entersub entry via type/targ %ld:%lu", (long)kid->op_type,
                   (unsigned long)kid->op_targ);
    kid->op_private |= OPpLVAL_INTRO;
    return true;
}

/* Whether local of an op introduces a value, is meaningless, or deserves a warning. */
enum { LOCALIZE_NO = 0, LOCALIZE_YES = 1, LOCALIZE_WARN = -1 };

// Here type is the op that does the modifying, 0 for local. A case that breaks goes on to the flag
// setting at the end, while one that returns skips it. TL_modcount is raised or set to unlimited
// but never cleared here, so a caller that wants a count must zero it first: "($a, $b)" adds 2.
OP *Tarn_mod(OP *o, I32 type)
{
    if (!o || S_compile_errors())
        return o;
    if ((o->op_private & OPpTARGET_MY) && (TL_opargs[o->op_type] & OA_TARGLEX))
        return o;

    // Unless a case says otherwise, local on the op earns a warning rather than an error.
    int localize = LOCALIZE_WARN;
    switch (o->op_type) {
    case OP_UNDEF:
        TL_modcount++;
        return o;
    case OP_CONST:
        if (!(o->op_private & OPpCONST_ARYBASE))
            goto nomod;
        localize = LOCALIZE_NO;
        // For an assignment to $[ the constant right side waits in TL_eval_start. It is cleared
        // once used, so that a later $[ cannot pick up the same value.
        if (TL_eval_start && TL_eval_start->op_type == OP_CONST) {
            S_set_arybase(SvIV(cSVOPx(TL_eval_start)->op_sv));
            TL_eval_start = nullptr;
        }
        else if (!type) {
            /* local $[: the base is restored at scope end */
            SSCHECK(3);
            // The current base has to be pushed before S_set_arybase(0) changes it. The type tag
            // goes on last, so that it is the first entry met on unwinding.
            SSPUSHINT(S_arybase_now());
            SSPUSHPTR(&TL_compiling);
            SSPUSHINT(SAVEt_ARYBASE);
            S_set_arybase(0);
        }
        else if (type == OP_REFGEN) {
            goto nomod;
        }
        else {
            Tarn_croak("That use of $[ is unsupported");
        }
        break;
    case OP_STUB:
        if (o->op_flags & OPf_PARENS)
            break;
        goto nomod;
    case OP_ENTERSUB:
        // This covers "undef &f" and "\&f". Retyping the call and nulling its pushmark leaves a
        // plain sub lookup, so the sub is not run.
        if ((type == OP_UNDEF || type == OP_REFGEN) && !(o->op_flags & OPf_STACKED)) {
            /* the sub itself is what is undefined or referenced */
            Tarn_op_set_type(o, OP_RV2CV);
            o->op_private &= (U8)~1;
            Tarn_op_null(cLISTOPx(cUNOPx(o)->op_first)->op_first);
            break;
        }
        if (o->op_private & OPpENTERSUB_NOMOD)
            return o;
        o->op_private |= OPpLVAL_INTRO;
        TL_modcount = RETURN_UNLIMITED_NUMBER;
        // For arguments, grep and references the call is only marked, and no lvalue sub is
        // demanded. Other modifiers need S_mod_entersub's approval.
        if (type == OP_GREPSTART || type == OP_ENTERSUB || type == OP_REFGEN) {
            o->op_private |= OPpENTERSUB_INARGS;
            break;
        }
        if (!S_mod_entersub(o))
            goto nomod;
        break;
    case OP_PREINC: case OP_PREDEC: case OP_POW: case OP_MULTIPLY: case OP_I_MULTIPLY: case OP_DIVIDE:
    case OP_I_DIVIDE: case OP_MODULO: case OP_I_MODULO: case OP_REPEAT: case OP_ADD: case OP_I_ADD:
    case OP_SUBTRACT: case OP_I_SUBTRACT: case OP_CONCAT: case OP_LEFT_SHIFT: case OP_RIGHT_SHIFT:
    case OP_BIT_AND: case OP_BIT_XOR: case OP_BIT_OR:
        // Only the stacked, assigning form yields an lvalue: "($x += 1) = 5" is accepted, "($x +
        // 1) = 5" is refused.
        if (!(o->op_flags & OPf_STACKED))
            goto nomod;
        TL_modcount++;
        break;
    case OP_COND_EXPR:
        localize = LOCALIZE_YES;
        // Both branches must be modifiable, as either may be chosen at run time. The condition is
        // skipped.
        for (OP *kid = cUNOPx(o)->op_first->op_sibling; kid; kid = kid->op_sibling)
            Tarn_mod(kid, type);
        break;
    case OP_RV2AV:
    case OP_RV2HV:
        if (type == OP_REFGEN && (o->op_flags & OPf_PARENS)) {
            TL_modcount = RETURN_UNLIMITED_NUMBER;
            return o; /* \(@a): the elements are referenced, not the array */
        }
        [[fallthrough]];
    case OP_RV2GV:
        if (S_scalar_mod_type(o, type))
            goto nomod;
        Tarn_doref(cUNOPx(o)->op_first, o->op_type, true);
        [[fallthrough]];
    case OP_ASLICE:
    case OP_HSLICE:
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        localize = LOCALIZE_YES;
        [[fallthrough]];
    case OP_AASSIGN:
    case OP_NEXTSTATE:
    case OP_DBSTATE:
        TL_modcount = RETURN_UNLIMITED_NUMBER;
        break;
    case OP_AV2ARYLEN:
        // Assigning to an array's last index or to a global sets the block-scope hint, which
        // Tarn_op_scalarseq later reads.
        TL_hints |= HINT_BLOCK_SCOPE;
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        TL_modcount++;
        break;
    case OP_RV2SV:
        Tarn_doref(cUNOPx(o)->op_first, o->op_type, true);
        localize = LOCALIZE_YES;
        [[fallthrough]];
    case OP_GV:
        TL_hints |= HINT_BLOCK_SCOPE;
        [[fallthrough]];
    case OP_SASSIGN:
    case OP_ANDASSIGN:
    case OP_ORASSIGN:
    case OP_DORASSIGN:
    case OP_AELEMFAST:
        TL_modcount++;
        break;
    case OP_PADAV:
    case OP_PADHV:
        TL_modcount = RETURN_UNLIMITED_NUMBER;
        if (type == OP_REFGEN && (o->op_flags & OPf_PARENS))
            return o;
        if (S_scalar_mod_type(o, type))
            goto nomod;
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        [[fallthrough]];
    case OP_PADSV:
        // An array or hash falling through from above takes the count from 0x3fffffff to
        // 0x40000000. That still reads as unlimited because the limit is tested as "at or above".
        TL_modcount++;
        if (!type)
            Tarn_croak("Can't localize lexical variable %s", S_padname_pv(o->op_targ));
        break;
    case OP_PUSHMARK:
        localize = LOCALIZE_NO;
        break;
    case OP_KEYS:
        if (type != OP_SASSIGN)
            goto nomod;
        goto lvalue_func;
    case OP_SUBSTR:
        if (o->op_private == 4)
            goto nomod;
        [[fallthrough]];
    case OP_POS:
    case OP_VEC:
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
    lvalue_func:
        /* the lvalue the op returns lives in a slot of its own */
        Tarn_pad_free(o->op_targ);
        o->op_targ = Tarn_pad_alloc(o->op_type, SVs_PADMY);
        if (o->op_flags & OPf_KIDS)
            Tarn_mod(cBINOPx(o)->op_first->op_sibling, type);
        break;
    case OP_AELEM:
    case OP_HELEM:
        Tarn_doref(cBINOPx(o)->op_first, o->op_type, true);
        // An element passed to a sub, as in "f($h{k})", is flagged for deferral, so that the call
        // alone does not create it. Elements being localized or dereferenced are excluded because
        // they must exist at once.
        if (type == OP_ENTERSUB && !(o->op_private & (OPpLVAL_INTRO | OPpDEREF)))
            o->op_private |= OPpLVAL_DEFER;
        if (type == OP_LEAVESUBLV)
            o->op_private |= OPpMAYBE_LVSUB;
        localize = LOCALIZE_YES;
        TL_modcount++;
        break;
    case OP_SCOPE:
    case OP_LEAVE:
    case OP_ENTER:
    case OP_LINESEQ:
        localize = LOCALIZE_NO;
        // Only the last statement supplies the block's value, so only it is modified.
        if (o->op_flags & OPf_KIDS)
            Tarn_mod(cLISTOPx(o)->op_last, type);
        break;
    case OP_NULL:
        localize = LOCALIZE_NO;
        if (o->op_flags & OPf_SPECIAL) /* do BLOCK */
            goto nomod;
        if (!(o->op_flags & OPf_KIDS))
            break;
        if (o->op_targ != OP_LIST) {
            // A nulled op other than a list is transparent: the modification passes to its first
            // kid.
            Tarn_mod(cBINOPx(o)->op_first, type);
            break;
        }
        [[fallthrough]];
    case OP_LIST:
        localize = LOCALIZE_NO;
        S_modkids(o, type);
        break;
    case OP_RETURN:
        if (type != OP_LEAVESUBLV)
            goto nomod;
        break; /* the operands were marked by the return's check */
    default:
    nomod:
        /* Contexts that decide at run time take anything. */
        if (type == OP_GREPSTART || type == OP_ENTERSUB || type == OP_REFGEN)
            break;
        {
            const char *const what = (o->op_type == OP_NULL && (o->op_flags & OPf_SPECIAL)) ? "do block"
                                     : o->op_type == OP_ENTERSUB                            ? "non-lvalue subroutine call"
                                                                                            : S_op_desc(o);
            Tarn_yyerror(SvPVX(Tarn_sv_2mortal(
                Tarn_newSVpvf("Can't modify %s in %s", what, type ? TL_op_desc[type] : "local"))));
        }
        return o;
    }

    /* On a file test a reference flag would mean a handle operand. */
    if (type == OP_REFGEN && TL_check[o->op_type] == Tarn_ck_ftst)
        return o;
    // For an lvalue sub's result the cases above have already set what is needed, and the op is
    // not itself being modified, so OPf_MOD is withheld.
    if (type == OP_LEAVESUBLV)
        return o;
    o->op_flags |= OPf_MOD;

    if (type == OP_AASSIGN || type == OP_SASSIGN) {
        o->op_flags |= OPf_SPECIAL | OPf_REF;
    }
    else if (!type) {
        if (localize == LOCALIZE_YES) {
            o->op_private |= OPpLVAL_INTRO;
            // OPf_SPECIAL must go, since an assignment sets it too and here it would give the
            // localized op a second meaning. The scope hint makes the enclosing block restore the
            // old value.
            o->op_flags &= (U8)~OPf_SPECIAL;
            TL_hints |= HINT_BLOCK_SCOPE;
        }
        else if (localize == LOCALIZE_WARN) {
            Tarn_ck_warner(packWARN(WARN_SYNTAX), "Useless localization of %s", S_op_desc(o));
        }
    }
    else if (type != OP_GREPSTART && type != OP_ENTERSUB) {
        // Grep and call arguments are excluded: they may be modified, but they are not definitely
        // used as references.
        o->op_flags |= OPf_REF;
    }
    return o;
}

/* ---- Reference context. ---- */

static bool S_is_deref_type(I32 type)
{
    return type == OP_RV2SV || type == OP_RV2AV || type == OP_RV2HV;
}

static U8 S_deref_bits(I32 type)
{
    // Anything other than an array or hash dereference gets the scalar bits, so callers check
    // S_is_deref_type first or pass an op known to be one.
    return type == OP_RV2AV ? OPpDEREF_AV : type == OP_RV2HV ? OPpDEREF_HV : OPpDEREF_SV;
}

/* Whether the operand of an array or hash dereference went through Tarn_doref already, with the
   reference flag: the flag on o and the dereference bits on the element below it are left only by
   that walk (or by Tarn_mod's, which makes the same one), and the subtree under that element has been
   marked since. Walking it again would change nothing; in a chain $x->{a}{b}{c}... each link is
   built over the one before it, so walking it every time would make the chain cost its length
   squared. */
static bool S_deref_done(const OP *o)
{
    if (!(o->op_flags & OPf_REF) || !(o->op_flags & OPf_KIDS))
        return false;
    const OP *const kid = cUNOPx(o)->op_first;
    if (kid->op_type != OP_AELEM && kid->op_type != OP_HELEM)
        return false;
    return (kid->op_flags & OPf_MOD) && (kid->op_private & OPpDEREF) == S_deref_bits(o->op_type);
}

// Here type is the op that will use o as a reference, and set_op_ref says whether containers are
// flagged to yield themselves. For "$x->[0]{k}" the walk goes down the chain and marks each inner
// element with the kind of container it must hold, so that it can be created on demand.
OP *Tarn_doref(OP *o, I32 type, bool set_op_ref)
{
    if (!o || S_compile_errors())
        return o;

    switch (o->op_type) {
    case OP_ENTERSUB:
        if ((type == OP_EXISTS || type == OP_DEFINED || type == OP_LOCK) && !(o->op_flags & OPf_STACKED)) {
            /* look the sub up; do not call it */
            Tarn_op_set_type(o, OP_RV2CV);
            o->op_flags |= OPf_SPECIAL;
            o->op_private &= (U8)~1;
            Tarn_op_null(cLISTOPx(cUNOPx(o)->op_first)->op_first);
        }
        break;
    case OP_COND_EXPR:
        for (OP *kid = cUNOPx(o)->op_first->op_sibling; kid; kid = kid->op_sibling)
            Tarn_doref(kid, type, set_op_ref);
        break;
    case OP_RV2SV:
        if (type == OP_DEFINED)
            o->op_flags |= OPf_SPECIAL; /* do not create the glob */
        // The kid is walked with o's own type, not the caller's, because what lies below is
        // dereferenced by o.
        Tarn_doref(cUNOPx(o)->op_first, o->op_type, set_op_ref);
        [[fallthrough]];
    case OP_PADSV:
        if (S_is_deref_type(type)) {
            o->op_private |= S_deref_bits(type);
            o->op_flags |= OPf_MOD;
        }
        break;
    case OP_RV2AV:
    case OP_RV2HV: {
        // This has to be read before OPf_REF is set just below. Asked afterwards, it would see the
        // flag this call has just set and could skip a subtree that was never marked.
        const bool done = S_deref_done(o);
        if (set_op_ref)
            o->op_flags |= OPf_REF;
        if (type == OP_DEFINED)
            o->op_flags |= OPf_SPECIAL;
        if (!done)
            Tarn_doref(cUNOPx(o)->op_first, o->op_type, set_op_ref);
        break;
    }
    case OP_RV2GV:
        if (type == OP_DEFINED)
            o->op_flags |= OPf_SPECIAL;
        Tarn_doref(cUNOPx(o)->op_first, o->op_type, set_op_ref);
        break;
    case OP_PADAV:
    case OP_PADHV:
        if (set_op_ref)
            o->op_flags |= OPf_REF;
        break;
    case OP_SCALAR:
    case OP_NULL:
        if (o->op_flags & OPf_KIDS)
            Tarn_doref(cBINOPx(o)->op_first, type, set_op_ref);
        break;
    case OP_AELEM:
    case OP_HELEM:
        Tarn_doref(cBINOPx(o)->op_first, o->op_type, set_op_ref);
        if (S_is_deref_type(type)) {
            o->op_private |= S_deref_bits(type);
            o->op_flags |= OPf_MOD;
        }
        break;
    case OP_SCOPE:
    case OP_LEAVE:
        // A block hands on its value, so a container inside it must not be flagged to yield
        // itself.
        set_op_ref = false;
        [[fallthrough]];
    case OP_ENTER:
    case OP_LIST:
        if (o->op_flags & OPf_KIDS)
            Tarn_doref(cLISTOPx(o)->op_last, type, set_op_ref);
        break;
    default:
        break;
    }
    return Tarn_scalar(o);
}

/* ---- local, my, our, state. ---- */

static bool S_is_ident_byte(U8 c)
{
    // Bytes from 0x80 up are accepted so that names with multi-byte characters are skipped whole.
    return isALNUM(c) || c >= 0x80;
}

/* "local $a, $b;" declares only $a: warn when the source after the comma is more variables and then
   the end of the statement or an assignment. */
static void S_warn_missing_parens(void)
{
    const char *s = TL_parser->bufptr;
    if (!(TL_parser->prev_bufptr && s > TL_parser->prev_bufptr && s[-1] == ',') || !ckWARN(WARN_PARENTHESES))
        return;
    bool sigil = false;
    // The test of *s is needed because strchr also finds the terminating zero; without it the scan
    // would run past the end of the buffer.
    while (*s && strchr(", \t\n", *s))
        s++;
    for (;;) {
        if (*s && strchr("@$%*", *s) && S_is_ident_byte((U8)s[1])) {
            s++;
            sigil = true;
            while (*s && S_is_ident_byte((U8)*s))
                s++;
            while (*s && strchr(", \t\n", *s))
                s++;
        }
        else {
            break;
        }
    }
    // After "my $a," the rest " $b = 1;" stops at '=' and warns. In " f();" the scan stops at f
    // with no variable seen and stays silent.
    if (sigil && (*s == ';' || *s == '=')) {
        const U16 decl = TL_parser->in_declaration;
        Tarn_warner(packWARN(WARN_PARENTHESES), "Parentheses missing around \"%s\" list",
                    decl ? (decl == KW_our ? "our" : decl == KW_my ? "my" : "state") : "local");
    }
}

OP *Tarn_localize(OP *o, I32 lex)
{
    // The check must come before in_declaration is cleared below, because the warning takes its
    // keyword from there. The parser may be null, in which case there is no source text to look
    // at.
    if (!(o->op_flags & OPf_PARENS) && TL_parser)
        S_warn_missing_parens();
    if (lex) {
        o = Tarn_my_attrs(o, nullptr);
    } else {
        o = Tarn_mod(o, 0);
    }
    if (TL_parser) {
        TL_parser->in_declaration = 0;
        TL_parser->declaration_stash = nullptr;
    }
    return o;
}

/* ---- =~ and !~. ---- */

static bool S_is_match_op(unsigned type)
{
    return type == OP_MATCH || type == OP_SUBST || type == OP_TRANS;
}

OP *Tarn_bind_match(I32 type, OP *left, OP *right)
{
    const unsigned ltype = left->op_type;
    // This runs until the right side is a match, substitution or transliteration not yet bound to
    // anything. In "$x =~ $re" the right side is a variable, so it is wrapped in a new match op as
    // a run-time pattern and examined again.
    for (;;) {
        const unsigned rtype = right->op_type;
        if ((ltype == OP_RV2AV || ltype == OP_RV2HV || ltype == OP_PADAV || ltype == OP_PADHV)
            && ckWARN(WARN_MISC)) {
            const char *const desc = TL_op_desc[(rtype == OP_SUBST || rtype == OP_TRANS) ? rtype : (unsigned)OP_MATCH];
            const char *const sample = (ltype == OP_RV2AV || ltype == OP_PADAV) ? "@array" : "%hash";
            Tarn_warner(packWARN(WARN_MISC), "Applying %s to %s will act on scalar(%s)", desc, sample, sample);
        }
        if (rtype == OP_CONST && (right->op_private & OPpCONST_BARE) && (right->op_private & OPpCONST_STRICT))
            Tarn_ck_no_bareword_allowed(right);
        if (S_is_match_op(rtype) && (right->op_private & OPpTARGET_MY)) {
            /* it was aimed at a lexical $_; it is bound to the left side now */
            right->op_targ = 0;
            right->op_private &= (U8)~OPpTARGET_MY;
        }
        // A stacked right side already has its own target, as in "$x =~ ($y =~ /b/)", so its
        // result is used as a pattern instead of being bound twice.
        if (S_is_match_op(rtype) && !(right->op_flags & OPf_STACKED))
            break;
        right = Tarn_pmruntime(Tarn_newPMOP(OP_MATCH, 0), right, false);
    }

    const unsigned rtype = right->op_type;
    right->op_flags |= OPf_STACKED;
    // The left side must be modifiable only if the operator writes to it. A plain match, a
    // transliteration that changes nothing and a non-destructive substitution also accept a
    // constant or an expression.
    if (rtype != OP_MATCH && !(rtype == OP_TRANS && (right->op_private & OPpTRANS_IDENTICAL))
        && !(rtype == OP_SUBST && (cPMOPx(right)->op_pmflags & PMf_NONDESTRUCT)))
        left = Tarn_mod(left, (I32)rtype);

    OP *o;
    if (rtype == OP_TRANS)
        o = Tarn_newBINOP(OP_NULL, OPf_STACKED, Tarn_scalar(left), right);
    else
        o = Tarn_prepend_elem((I32)rtype, Tarn_scalar(left), right);
    if (type == OP_NOT)
        return Tarn_newUNOP(OP_NOT, 0, Tarn_scalar(o));
    return o;
}
