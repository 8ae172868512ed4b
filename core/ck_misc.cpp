// ck_misc.cpp: the special-purpose check routines: each takes a new op and returns the op to use in
// its place, most of them after the generic operand check with a rewrite before or after it.
#include <string.h>

#include "op_build.h"

static inline OP *S_first_kid(const OP *o)
{
    return (o->op_flags & OPf_KIDS) ? cUNOPx(o)->op_first : nullptr;
}

/* A glob's sub, unless the slot holds a cached method. */
static inline CV *S_gv_sub(const GV *gv)
{
    return GvCVGEN(gv) ? nullptr : GvCV(gv);
}

/* The slot of a lexical $_ in scope, or NOT_IN_PAD when there is none or it is an our variable
   (which stands for the global). */
PADOFFSET Tarn_ck_lexical_defsv(void)
{
    const PADOFFSET offset = Tarn_pad_findmy("$_", 2, 0);
    if (offset == NOT_IN_PAD || SvPAD_OUR(AvARRAY(TL_comppad_name)[offset]))
        return NOT_IN_PAD;
    return offset;
}

/* ---- Operands modified or taken as containers. ---- */

OP *Tarn_ck_lfun(OP *o)
{
    const I32 type = o->op_type;
    o = Tarn_ck_fun(o);
    for (OP *kid = S_first_kid(o); kid; kid = kid->op_sibling)
        Tarn_mod(kid, type);
    return o;
}

OP *Tarn_ck_rfun(OP *o)
{
    const I32 type = o->op_type;
    o = Tarn_ck_fun(o);
    for (OP *kid = S_first_kid(o); kid; kid = kid->op_sibling)
        Tarn_doref(kid, type, true);
    return o;
}

OP *Tarn_ck_defined(OP *o)
{
    if (OP *const kid = S_first_kid(o)) {
        const char *what = nullptr;
        switch (kid->op_type) {
        case OP_PADAV:
        case OP_AASSIGN:
            what = "defined(@array) is deprecated";
            break;
        case OP_RV2HV:
        case OP_PADHV:
            what = "defined(%%hash) is deprecated";
            break;
        default:
            break;
        }
        if (what) {
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), what);
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "\t(Maybe you should just omit the defined()?)\n");
        }
    }
    return Tarn_ck_rfun(o);
}

OP *Tarn_ck_die(OP *o)
{
    return Tarn_ck_fun(o);
}

OP *Tarn_ck_exit(OP *o)
{
    return Tarn_ck_fun(o);
}

/* ---- Operators. ---- */

OP *Tarn_ck_concat(OP *o)
{
    const OP *const kid = cUNOPx(o)->op_first;
    /* (a . b) . c appends c to the inner result, unless that result is a lexical the inner concat
       writes into, or its left operand is itself being modified */
    if (kid->op_type == OP_CONCAT && !(kid->op_private & OPpTARGET_MY)
        && !(cUNOPx(kid)->op_first->op_flags & OPf_MOD))
        o->op_flags |= OPf_STACKED;
    return o;
}

static bool S_is_numeric_comparison(const OP *o)
{
    return o->op_type >= OP_LT && o->op_type <= OP_I_NCMP && !(o->op_flags & OPf_PARENS);
}

OP *Tarn_ck_bitop(OP *o)
{
    o->op_private = (U8)(TL_hints & HINT_INTEGER);
    const unsigned type = o->op_type;
    if (!(o->op_flags & OPf_STACKED) && (type == OP_BIT_AND || type == OP_BIT_XOR || type == OP_BIT_OR)) {
        /* the binop's last is not set until its check has run: the right operand is the left's sibling */
        const OP *const left = cBINOPx(o)->op_first;
        const OP *const right = left->op_sibling;
        if (S_is_numeric_comparison(left) || (right && S_is_numeric_comparison(right)))
            Tarn_ck_warner(packWARN(WARN_PRECEDENCE), "Possible precedence problem on bitwise %c operator",
                           type == OP_BIT_AND ? '&' : type == OP_BIT_XOR ? '^' : '|');
    }
    return o;
}

OP *Tarn_ck_repeat(OP *o)
{
    OP *const left = cBINOPx(o)->op_first;
    if (left->op_flags & OPf_PARENS) {
        /* a list repeated: the left operand becomes a list of its own, still followed by the count */
        o->op_private |= OPpREPEAT_DOLIST;
        OP *const count = left->op_sibling;
        left->op_sibling = nullptr;
        OP *const list = Tarn_op_force_list(left);
        list->op_sibling = count;
        cBINOPx(o)->op_first = list;
    }
    else {
        Tarn_scalar(o);
    }
    return o;
}

/* ---- Assignment. ---- */

/* A state variable's initialising assignment runs once: a once op tests whether the variable is still
   stale, runs the assignment the first time and yields the variable afterwards. */
static OP *S_once_only_assignment(OP *o, OP *target)
{
    const PADOFFSET slot = target->op_targ;
    OP *const other = Tarn_newOP(OP_PADSV, target->op_flags | ((target->op_private & ~OPpLVAL_INTRO) << 8));
    OP *const first = Tarn_newOP(OP_NULL, 0);
    OP *const cond = Tarn_newCONDOP(0, first, o, other);
    OP *const once = first->op_next;
    SvFLAGS(PAD_SVl(slot)) |= SVs_PADSTALE;
    Tarn_op_set_type(once, OP_ONCE);
    once->op_targ = slot;
    other->op_targ = slot;
    /* the constructor does not set the last kid of an op whose check changed it into another */
    cBINOPx(o)->op_last = cBINOPx(o)->op_first->op_sibling;
    return cond;
}

OP *Tarn_ck_sassign(OP *o)
{
    OP *const kid = cBINOPx(o)->op_first;
    OP *const kkid = kid->op_sibling;
    if ((TL_opargs[kid->op_type] & OA_TARGLEX) && !(kid->op_flags & OPf_STACKED)
        && !(kid->op_private & OPpTARGET_MY) && kkid && kkid->op_type == OP_PADSV
        && !(kkid->op_private & OPpLVAL_INTRO)) {
        /* the operator writes its result straight into the lexical: no padsv, no assignment */
        kid->op_targ = kkid->op_targ;
        kkid->op_targ = 0;
        kid->op_sibling = o->op_sibling;
        cBINOPx(o)->op_first = nullptr;
        o->op_flags &= (U8)~OPf_KIDS;
        Tarn_op_free(o);
        Tarn_op_free(kkid);
        kid->op_private |= OPpTARGET_MY;
        return kid;
    }
    if (kkid && kkid->op_type == OP_PADSV && (kkid->op_private & OPpLVAL_INTRO)
        && SvPAD_STATE(AvARRAY(TL_comppad_name)[kkid->op_targ]))
        return S_once_only_assignment(o, kkid);
    return o;
}

/* ---- Print and the other list operators with a handle. ---- */

OP *Tarn_ck_listiob(OP *o)
{
    if (!(o->op_flags & OPf_KIDS)) {
        OP *const mark = Tarn_newOP(OP_PUSHMARK, 0);
        cLISTOPx(o)->op_first = cLISTOPx(o)->op_last = mark;
        o->op_flags |= OPf_KIDS;
    }
    OP *const first = cLISTOPx(o)->op_first;
    OP *kid = first->op_type == OP_PUSHMARK ? first->op_sibling : first;
    if (kid && (o->op_flags & OPf_STACKED)) {
        kid = kid->op_sibling;
    }
    else if (kid && !kid->op_sibling && kid->op_type == OP_CONST && (kid->op_private & OPpCONST_BARE)) {
        /* print HANDLE; */
        o->op_flags |= OPf_STACKED;
        OP *const handle = Tarn_newUNOP(OP_RV2GV, OPf_REF, Tarn_scalar(kid));
        first->op_sibling = handle;
        cLISTOPx(o)->op_last = handle;
        kid = nullptr;
    }
    if (!kid)
        Tarn_append_elem(o->op_type, o, Tarn_op_newDEFSVOP());
    Tarn_op_listkids(o);
    return o;
}

/* ---- Subroutine exits. ---- */

static bool S_is_do_block(const OP *o)
{
    if (o->op_type != OP_NULL || (o->op_flags & (OPf_KIDS | OPf_SPECIAL)) != (OPf_KIDS | OPf_SPECIAL))
        return false;
    const OP *const leave = cUNOPx(o)->op_first;
    return leave->op_type == OP_LEAVE && (leave->op_flags & OPf_KIDS);
}

OP *Tarn_ck_return(OP *o)
{
    OP *const first = S_first_kid(o);
    if (!first)
        return o;
    if (TL_compcv && (CvFLAGS(TL_compcv) & CVf_LVALUE)) {
        for (OP *kid = first->op_sibling; kid; kid = kid->op_sibling)
            Tarn_mod(kid, OP_LEAVESUBLV);
    }
    else {
        /* a do block returned from keeps its scope until the return has copied its values */
        for (OP *kid = first->op_sibling; kid; kid = kid->op_sibling)
            if (S_is_do_block(kid))
                cLISTOPx(cUNOPx(kid)->op_first)->op_first->op_flags |= OPf_SPECIAL;
    }
    return o;
}

/* ---- Subs and methods. ---- */

OP *Tarn_ck_anoncode(OP *o)
{
    /* the prototype sub lives in the pad, where each run finds it to clone */
    o->op_targ = Tarn_pad_add_anon(cSVOPx(o)->op_sv, o->op_type);
    cSVOPx(o)->op_sv = nullptr;
    return o;
}

OP *Tarn_ck_method(OP *o)
{
    OP *const kid = cUNOPx(o)->op_first;
    if (kid->op_type != OP_CONST)
        return o;
    SV *sv = cSVOPx(kid)->op_sv;
    const char *const name = SvPVX_const(sv);
    const STRLEN len = SvCUR(sv);
    if (memchr(name, ':', len) || memchr(name, '\'', len))
        return o;
    /* a plain name is looked up by its shared key at run time */
    if (SvIsCOW_shared_hash(sv))
        cSVOPx(kid)->op_sv = nullptr;
    else
        sv = Tarn_newSVpvn_share(name, SvUTF8(sv) ? -(I32)len : (I32)len, 0);
    OP *const named = Tarn_newSVOP(OP_METHOD_NAMED, 0, sv);
    Tarn_op_free(o);
    return named;
}

/* ---- Patterns and smart matching. ---- */

OP *Tarn_ck_match(OP *o)
{
    if (o->op_type != OP_QR && TL_compcv) {
        const PADOFFSET offset = Tarn_ck_lexical_defsv();
        if (offset != NOT_IN_PAD) {
            o->op_targ = offset;
            o->op_private |= OPpTARGET_MY;
        }
    }
    if (o->op_type == OP_MATCH || o->op_type == OP_QR)
        o->op_private |= OPpRUNTIME;
    return o;
}

static OP *S_match_as_qr(OP *o)
{
    if (o->op_type == OP_MATCH)
        Tarn_op_set_type(o, OP_QR);
    return o;
}

OP *Tarn_ck_smartmatch(OP *o)
{
    if (o->op_flags & OPf_SPECIAL)
        return o;
    OP *first = cBINOPx(o)->op_first;
    OP *second = first->op_sibling;
    /* an array or hash operand is matched through a reference to it, a match op as a pattern */
    first->op_sibling = nullptr;
    first = cBINOPx(o)->op_first = S_match_as_qr(Tarn_op_ref_array_or_hash(first));
    second = first->op_sibling = S_match_as_qr(Tarn_op_ref_array_or_hash(second));
    TARN_UNUSED(second);
    return o;
}

/* ---- Hashes and arrays. ---- */

OP *Tarn_ck_each(OP *o)
{
    OP *const kid = S_first_kid(o);
    if (kid) {
        switch (kid->op_type) {
        case OP_PADHV:
        case OP_RV2HV:
            break;
        case OP_PADAV:
        case OP_RV2AV: {
            const I32 array_type = o->op_type == OP_EACH   ? OP_AEACH
                                   : o->op_type == OP_KEYS ? OP_AKEYS
                                   : o->op_type == OP_VALUES ? OP_AVALUES
                                                             : (I32)o->op_type;
            Tarn_op_set_type(o, array_type);
            break;
        }
        case OP_CONST:
            if (kid->op_private & OPpCONST_BARE)
                break;
            [[fallthrough]];
        default:
            Tarn_ck_bad_type(1, "hash or array", TL_op_desc[o->op_type], kid);
            return o;
        }
    }
    return Tarn_ck_fun(o);
}

OP *Tarn_ck_delete(OP *o)
{
    o = Tarn_ck_fun(o);
    o->op_private = 0;
    OP *const kid = S_first_kid(o);
    if (!kid)
        return o;
    switch (kid->op_type) {
    case OP_ASLICE:
        o->op_flags |= OPf_SPECIAL;
        [[fallthrough]];
    case OP_HSLICE:
        o->op_private |= OPpSLICE;
        break;
    case OP_AELEM:
        o->op_flags |= OPf_SPECIAL;
        break;
    case OP_HELEM:
        break;
    default:
        Tarn_croak("%s argument is not a HASH or ARRAY element or slice", S_op_desc(o));
    }
    if (kid->op_private & OPpLVAL_INTRO)
        o->op_private |= OPpLVAL_INTRO;
    Tarn_op_null(kid);
    return o;
}

OP *Tarn_ck_exists(OP *o)
{
    o = Tarn_ck_fun(o);
    OP *const kid = S_first_kid(o);
    if (!kid)
        return o;
    if (kid->op_type == OP_ENTERSUB) {
        /* exists &name: the call becomes a look-up of the sub */
        Tarn_doref(kid, o->op_type, true);
        if (kid->op_type != OP_RV2CV && !S_compile_errors())
            Tarn_croak("%s argument is not a subroutine name", S_op_desc(o));
        o->op_private |= OPpEXISTS_SUB;
    }
    else if (kid->op_type == OP_AELEM) {
        o->op_flags |= OPf_SPECIAL;
    }
    else if (kid->op_type != OP_HELEM) {
        Tarn_croak("%s argument is not a HASH or ARRAY element or a subroutine", S_op_desc(o));
    }
    Tarn_op_null(kid);
    return o;
}

OP *Tarn_ck_shift(OP *o)
{
    const I32 type = o->op_type;
    if (!(o->op_flags & OPf_KIDS)) {
        /* shift in a sub takes from @_, in the main program or a once-only block from @ARGV */
        Tarn_op_free(o);
        GV *const gv = (TL_compcv && (CvFLAGS(TL_compcv) & CVf_UNIQUE)) ? TL_argvgv : TL_defgv;
        OP *const array = Tarn_newUNOP(OP_RV2AV, 0, Tarn_scalar(Tarn_newGVOP(OP_GV, 0, gv)));
        return Tarn_newUNOP(type, 0, Tarn_scalar(array));
    }
    o = Tarn_ck_fun(o);
    for (OP *kid = S_first_kid(o); kid; kid = kid->op_sibling)
        Tarn_mod(kid, type);
    return Tarn_scalar(o);
}

/* chop, chomp and refgen of one scalar operand become their single-operand forms. */
OP *Tarn_ck_spair(OP *o)
{
    if (o->op_flags & OPf_KIDS) {
        const I32 type = o->op_type;
        o = Tarn_ck_fun(o);
        for (OP *kid = S_first_kid(o); kid; kid = kid->op_sibling)
            Tarn_mod(kid, type);
        OP *const list = cUNOPx(o)->op_first;
        OP *const mark = cUNOPx(list)->op_first;
        OP *const operand = mark->op_sibling;
        if (operand) {
            const unsigned otype = operand->op_type;
            if (operand->op_sibling || !(TL_opargs[otype] & OA_RETSCALAR) || otype == OP_PADAV
                || otype == OP_PADHV || otype == OP_RV2AV || otype == OP_RV2HV)
                return o;
        }
        Tarn_op_free(mark);
        cUNOPx(list)->op_first = operand;
        if (!operand)
            list->op_flags &= (U8)~OPf_KIDS;
        else if (cLISTOPx(list)->op_last == mark)
            cLISTOPx(list)->op_last = operand;
    }
    Tarn_op_set_type(o, o->op_type + 1);
    return Tarn_ck_fun(o);
}

/* ---- Strings. ---- */

/* The value of a constant op, as a plain string this op alone holds: compiling a search key converts the
   value in place, which a number, a value with a numeric side, or a value shared with a constant
   subroutine must not undergo; such a constant's op gets a copy of its string. */
static SV *S_private_string_const(OP *kid)
{
    SV *const sv = cSVOPx(kid)->op_sv;
    if (SvPOK(sv) && !(SvFLAGS(sv) & (SVp_IOK | SVp_NOK)) && !SvMAGICAL(sv) && SvREFCNT(sv) == 1)
        return sv;
    STRLEN len;
    const char *const s = SvPV(sv, len);
    SV *const copy = Tarn_newSVpvn_flags(s, len, SvUTF8(sv));
    if (SvREADONLY(sv))
        SvREADONLY_on(copy);
    SvREFCNT_dec(sv);
    cSVOPx(kid)->op_sv = copy;
    return copy;
}

OP *Tarn_ck_index(OP *o)
{
    if (o->op_flags & OPf_KIDS) {
        OP *kid = cLISTOPx(o)->op_first->op_sibling; /* the string searched */
        if (kid)
            kid = kid->op_sibling; /* what is searched for */
        if (kid && kid->op_type == OP_CONST)
            Tarn_fbm_compile(S_private_string_const(kid), 0);
    }
    return Tarn_ck_fun(o);
}

OP *Tarn_ck_unpack(OP *o)
{
    OP *const first = S_first_kid(o);
    if (first && first->op_sibling && !first->op_sibling->op_sibling) {
        /* unpack TEMPLATE unpacks $_ */
        OP *const defsv = Tarn_op_newDEFSVOP();
        first->op_sibling->op_sibling = defsv;
        cLISTOPx(o)->op_last = defsv;
    }
    return Tarn_ck_fun(o);
}

OP *Tarn_ck_substr(OP *o)
{
    o = Tarn_ck_fun(o);
    if ((o->op_flags & OPf_KIDS) && o->op_private == 4) {
        /* the four-argument form replaces in its first argument */
        OP *kid = cLISTOPx(o)->op_first;
        if (kid->op_type == OP_NULL)
            kid = kid->op_sibling;
        if (kid)
            kid->op_flags |= OPf_MOD;
    }
    return o;
}

/* ---- Handles and files. ---- */

/* A bareword operand names a handle, not a string: it is exempt from strict subs. */
static void S_bareword_handle(OP *o, OP *kid)
{
    if (kid && kid->op_type == OP_CONST && (kid->op_private & OPpCONST_BARE)) {
        o->op_flags |= OPf_SPECIAL;
        kid->op_private &= (U8)~OPpCONST_STRICT;
    }
}

OP *Tarn_ck_chdir(OP *o)
{
    S_bareword_handle(o, S_first_kid(o));
    return Tarn_ck_fun(o);
}

OP *Tarn_ck_trunc(OP *o)
{
    OP *kid = S_first_kid(o);
    if (kid && kid->op_type == OP_NULL)
        kid = kid->op_sibling;
    S_bareword_handle(o, kid);
    return Tarn_ck_fun(o);
}

OP *Tarn_ck_readline(OP *o)
{
    if (o->op_flags & OPf_KIDS)
        return o;
    /* <> reads the files named in @ARGV */
    OP *const newop = Tarn_newUNOP(OP_READLINE, 0, Tarn_newGVOP(OP_GV, 0, TL_argvgv));
    Tarn_op_free(o);
    return newop;
}

OP *Tarn_ck_eof(OP *o)
{
    const I32 type = o->op_type;
    if (!(o->op_flags & OPf_KIDS))
        return o;
    if (cUNOPx(o)->op_first->op_type == OP_STUB) {
        /* eof() is the end of the last file of @ARGV */
        OP *const newop = Tarn_newUNOP(type, OPf_SPECIAL, Tarn_newGVOP(OP_GV, 0, TL_argvgv));
        Tarn_op_free(o);
        o = newop;
    }
    return Tarn_ck_fun(o);
}

OP *Tarn_ck_exec(OP *o)
{
    if (o->op_flags & OPf_STACKED) {
        /* system { PROGRAM } LIST: the program is a value, not a handle */
        o = Tarn_ck_fun(o);
        OP *const kid = cUNOPx(o)->op_first->op_sibling;
        if (kid && kid->op_type == OP_RV2GV)
            Tarn_op_null(kid);
        return o;
    }
    return Tarn_op_listkids(o);
}

OP *Tarn_ck_select(OP *o)
{
    if (o->op_flags & OPf_KIDS) {
        const OP *const kid = cLISTOPx(o)->op_first->op_sibling;
        if (kid && kid->op_sibling) {
            /* select with several arguments waits on descriptors */
            Tarn_op_set_type(o, OP_SSELECT);
            o = Tarn_ck_fun(o);
            return Tarn_op_fold_constants(o);
        }
    }
    o = Tarn_ck_fun(o);
    if (o->op_flags & OPf_KIDS) {
        OP *const kid = cLISTOPx(o)->op_first->op_sibling;
        if (kid && kid->op_type == OP_RV2GV)
            kid->op_private &= (U8)~HINT_STRICT_REFS;
    }
    return o;
}

OP *Tarn_ck_open(OP *o)
{
    /* The open pragma's layers ("open_IN", "open_OUT" in %^H) select an open mode only where binary
       and text modes differ; on this platform both are 0, so no OPpOPEN_ bit is ever set here. */
    if (o->op_type == OP_BACKTICK) {
        if (o->op_flags & OPf_KIDS)
            return o;
        OP *const newop = Tarn_newUNOP(OP_BACKTICK, 0, Tarn_op_newDEFSVOP());
        Tarn_op_free(o);
        return newop;
    }
    if (o->op_flags & OPf_KIDS) {
        /* open(FH, ">&", BAREWORD) duplicates a handle named by the bareword */
        OP *const last = cLISTOPx(o)->op_last;
        const OP *const fh = cLISTOPx(o)->op_first->op_sibling;
        const OP *const mode = fh ? fh->op_sibling : nullptr;
        if (last->op_type == OP_CONST
            && (last->op_private & (OPpCONST_BARE | OPpCONST_STRICT)) == (OPpCONST_BARE | OPpCONST_STRICT)
            && mode && mode->op_type == OP_CONST && SvPOK(cSVOPx(mode)->op_sv) && SvCUR(cSVOPx(mode)->op_sv) >= 2
            && SvPVX_const(cSVOPx(mode)->op_sv)[0] == '>' && SvPVX_const(cSVOPx(mode)->op_sv)[1] == '&'
            && mode->op_sibling == last)
            last->op_private &= (U8)~OPpCONST_STRICT;
    }
    return Tarn_ck_fun(o);
}

/* File tests: a bareword names a handle, no operand means $_ (standard input for -t), and a test of
   another test's result is stacked on it. */
OP *Tarn_ck_ftst(OP *o)
{
    const I32 type = o->op_type;
    if (o->op_flags & OPf_REF)
        return o;
    OP *const kid = S_first_kid(o);
    if (kid && kid->op_type != OP_STUB) {
        if (kid->op_type == OP_CONST && (kid->op_private & OPpCONST_BARE)) {
            OP *const newop = Tarn_newGVOP(type, OPf_REF, Tarn_gv_fetchsv(cSVOPx(kid)->op_sv, GVarg_ADD, SVt_PVIO));
            Tarn_op_free(o);
            return newop;
        }
        if ((TL_hints & HINT_FILETEST_ACCESS) && type >= OP_FTRREAD && type <= OP_FTEEXEC)
            o->op_private |= OPpFT_ACCESS;
        if (TL_check[kid->op_type] == Tarn_ck_ftst && kid->op_type != OP_STAT && kid->op_type != OP_LSTAT)
            o->op_private |= OPpFT_STACKED;
        return o;
    }
    Tarn_op_free(o);
    if (type == OP_FTTTY)
        return Tarn_newGVOP(type, OPf_REF, TL_stdingv);
    return Tarn_newUNOP(type, 0, Tarn_op_newDEFSVOP());
}

/* ---- eval and require. ---- */

OP *Tarn_ck_eval(OP *o)
{
    TL_hints |= HINT_BLOCK_SCOPE;
    if (!(o->op_flags & OPf_KIDS)) {
        /* eval with no operand evaluates $_; the new op has been through this check already */
        Tarn_op_free(o);
        return Tarn_newUNOP(OP_ENTEREVAL, 0, Tarn_op_newDEFSVOP());
    }
    OP *const kid = cUNOPx(o)->op_first;
    if (kid->op_type == OP_LINESEQ || kid->op_type == OP_STUB) {
        /* eval BLOCK: an entertry in front of the block's statements, a leavetry around them */
        cUNOPx(o)->op_first = nullptr;
        o->op_flags &= (U8)~OPf_KIDS;
        Tarn_op_free(o);
        LOGOP *const enter = (LOGOP *)Tarn_op_alloc(sizeof(LOGOP));
        Tarn_op_set_type((OP *)enter, OP_ENTERTRY);
        enter->op_next = (OP *)enter;
        OP *const block = Tarn_prepend_elem(OP_LINESEQ, (OP *)enter, kid);
        Tarn_op_set_type(block, OP_LEAVETRY);
        enter->op_other = block;
        return block;
    }
    Tarn_scalar(kid);
    TL_cv_has_eval = true;
    o->op_targ = (PADOFFSET)TL_hints;
    HV *const hh = TL_hintgv ? GvHV(TL_hintgv) : nullptr;
    if ((TL_hints & HINT_LOCALIZE_HH) && hh) {
        /* the string is compiled under the %^H in force here */
        OP *const hhop = Tarn_newSVOP(OP_HINTSEVAL, 0, MUTABLE_SV(Tarn_hv_copy_hints_hv(hh)));
        kid->op_sibling = hhop;
        o->op_private |= OPpEVAL_HAS_HH;
    }
    return o;
}

/* An imported sub of a built-in's name overrides the built-in: from the current package, else from
   CORE::GLOBAL::. */
static bool S_is_override(const GV *gv)
{
    return gv && isGV_with_GP(gv) && S_gv_sub(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV);
}

GV *Tarn_ck_builtin_override(const char *name, STRLEN len)
{
    GV *const gv = Tarn_gv_fetchpvn_flags(name, len, GVarg_NOTQUAL, SVt_PVCV);
    if (S_is_override(gv))
        return gv;
    SV **const gvp = TL_globalstash ? hv_fetch(TL_globalstash, name, (I32)len, false) : nullptr;
    GV *const global = gvp ? (GV *)*gvp : nullptr;
    return S_is_override(global) ? global : nullptr;
}

/* The call of an override in place of the built-in, with the built-in's operands (one operand, or a
   list op of them) as its arguments. */
OP *Tarn_ck_call_override(GV *gv, OP *args)
{
    OP *const cv = Tarn_scalar(Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, gv)));
    return Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_append_elem(OP_LIST, args, cv));
}

/* require Foo::Bar loads the file Foo/Bar.tmd */
static void S_module_to_file(SV *sv)
{
    bool was_readonly = SvREADONLY(sv);
    if (was_readonly) {
        if (SvIsCOW_shared_hash(sv))
            Tarn_sv_force_normal_flags(sv, 0);
        SvREADONLY_off(sv);
    }
    char *const start = SvPVX(sv);
    char *end = start + SvCUR(sv);
    for (char *s = start; s < end; s++) {
        if (s[0] == ':' && s + 1 < end && s[1] == ':') {
            *s = '/';
            memmove(s + 1, s + 2, (size_t)(end - s - 2));
            end--;
        }
    }
    SvCUR_set(sv, (STRLEN)(end - start));
    Tarn_sv_catpvn(sv, ".tmd", 4);
    if (was_readonly)
        SvREADONLY_on(sv);
}

OP *Tarn_ck_require(OP *o)
{
    OP *const kid = S_first_kid(o);
    if (kid && kid->op_type == OP_CONST && (kid->op_private & OPpCONST_BARE))
        S_module_to_file(cSVOPx(kid)->op_sv);
    /* CORE::require ignores overrides */
    GV *const gv = (o->op_flags & OPf_SPECIAL) ? nullptr : Tarn_ck_builtin_override("require", 7);
    if (gv) {
        cUNOPx(o)->op_first = nullptr;
        o->op_flags &= (U8)~OPf_KIDS;
        Tarn_op_free(o);
        return Tarn_ck_call_override(gv, kid);
    }
    return Tarn_scalar(Tarn_ck_fun(o));
}
