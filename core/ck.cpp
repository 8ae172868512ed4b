// ck.cpp: the generic operand check of the built-in functions, the diagnostics every check routine
// shares, and the checks of constants and of globals named by a constant.
#include <string.h>

#include "op_build.h"

/* ---- Diagnostics shared by the check routines. ---- */

OP *Tarn_ck_no_fh_allowed(OP *o)
{
    Tarn_yyerror(Tarn_form("Missing comma after first argument to %s function", S_op_desc(o)));
    return o;
}

OP *Tarn_ck_too_few_arguments(OP *o, const char *name)
{
    Tarn_yyerror(Tarn_form("Not enough arguments for %s", name));
    return o;
}

OP *Tarn_ck_too_many_arguments(OP *o, const char *name)
{
    Tarn_yyerror(Tarn_form("Too many arguments for %s", name));
    return o;
}

void Tarn_ck_bad_type(I32 n, const char *t, const char *name, const OP *kid)
{
    Tarn_yyerror(Tarn_form("Type of arg %d to %s must be %s (not %s)", (int)n, name, t, S_op_desc(kid)));
}

void Tarn_ck_no_bareword_allowed(const OP *o)
{
    Tarn_qerror(Tarn_mess("Bareword \"%-p\" not allowed while \"strict subs\" in use", cSVOPx(o)->op_sv));
}

/* The glob's name with its package, main included; the text lives as long as the statement's
   temporaries. */
const char *Tarn_ck_gv_ename(const GV *gv)
{
    SV *const sv = Tarn_sv_newmortal();
    Tarn_gv_efullname4(sv, gv, nullptr, true);
    return SvPV_nolen(sv);
}

bool Tarn_ck_is_handle_constructor(const OP *o, I32 numargs)
{
    switch (o->op_type) {
    case OP_PIPE_OP:
    case OP_SOCKPAIR:
        return numargs == 1 || numargs == 2;
    case OP_OPEN:
    case OP_SYSOPEN:
    case OP_SELECT:
    case OP_SOCKET:
    case OP_ACCEPT:
    case OP_OPEN_DIR:
        return numargs == 1;
    default:
        return false;
    }
}

/* ---- The generic operand check. ---- */

/* Puts newop where *link pointed at kid, ahead of sibling, and makes it o's last when kid was that
   (a unary op, private bit 0x01, has no last). kid itself is left to the caller. */
static void S_replace_kid(OP *o, OP **link, const OP *kid, OP *newop, OP *sibling)
{
    newop->op_sibling = sibling;
    *link = newop;
    if (!(o->op_private & 1) && cLISTOPx(o)->op_last == kid)
        cLISTOPx(o)->op_last = newop;
}

/* An array or hash operand written as a bareword: the package variable of that name, with the
   deprecation warning. Other operands must already be the aggregate. */
static OP *S_aggregate_operand(OP *o, OP **link, OP *kid, I32 numargs, bool hash)
{
    const I32 type = o->op_type;
    if (kid->op_type == OP_CONST && (kid->op_private & OPpCONST_BARE)) {
        SV *const name = cSVOPx(kid)->op_sv;
        GV *const gv = Tarn_gv_fetchsv(name, GVarg_ADD, hash ? SVt_PVHV : SVt_PVAV);
        OP *const gvop = Tarn_newGVOP(OP_GV, 0, gv);
        OP *const newop = hash ? Tarn_newHVREF(gvop) : Tarn_newAVREF(gvop);
        if (hash)
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Hash %%%-p missing the %% in argument %ld of %s()", name,
                             (long)numargs, TL_op_desc[type]);
        else
            Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Array @%-p missing the @ in argument %ld of %s()", name,
                             (long)numargs, TL_op_desc[type]);
        S_replace_kid(o, link, kid, newop, kid->op_sibling);
        Tarn_op_free(kid);
        kid = newop;
    }
    else if (hash ? (kid->op_type != OP_RV2HV && kid->op_type != OP_PADHV)
                  : (kid->op_type != OP_RV2AV && kid->op_type != OP_PADAV)) {
        Tarn_ck_bad_type(numargs, hash ? "hash" : "array", TL_op_desc[type], kid);
    }
    Tarn_mod(kid, type);
    return kid;
}

/* The name that a handle created through this operand is given, into buf; false when the operand
   gives none. Elements are modified here as well: the handle is stored into them. */
static bool S_handle_name(OP *o, OP *kid, SV *buf)
{
    switch (kid->op_type) {
    case OP_PADSV: {
        SV *const name = AvARRAY(TL_comppad_name)[kid->op_targ];
        if (!name || !SvPOK(name))
            return false;
        Tarn_sv_setpvn(buf, SvPVX(name), SvCUR(name));
        return true;
    }
    case OP_RV2SV: {
        OP *const gvop = cUNOPx(kid)->op_first;
        if (gvop->op_type != OP_GV)
            return false;
        const GV *const gv = (GV *)cSVOPx(gvop)->op_sv;
        Tarn_sv_setpvn(buf, GvNAME(gv), (STRLEN)GvNAMELEN(gv));
        return true;
    }
    case OP_AELEM:
    case OP_HELEM: {
        const char *const brackets = kid->op_type == OP_AELEM ? "[]" : "{}";
        OP *const agg = cBINOPx(kid)->op_first;
        OP *const first = agg && (agg->op_flags & OPf_KIDS) ? cUNOPx(agg)->op_first : nullptr;
        Tarn_sv_setpvn(buf, "__ANONIO__", 10);
        if (agg && (agg->op_type == OP_RV2AV || agg->op_type == OP_RV2HV) && first && first->op_type == OP_GV) {
            const GV *const gv = (GV *)cSVOPx(first)->op_sv;
            Tarn_sv_setpvf(buf, "%s%c...%c", GvNAME(gv), brackets[0], brackets[1]);
        }
        else if (agg && (agg->op_type == OP_PADAV || agg->op_type == OP_PADHV)) {
            SV *const name = AvARRAY(TL_comppad_name)[agg->op_targ];
            if (name && SvPOK(name) && SvCUR(name))
                Tarn_sv_setpvf(buf, "%s%c...%c", SvPVX(name) + 1, brackets[0], brackets[1]);
        }
        Tarn_mod(kid, o->op_type);
        return true;
    }
    default:
        return false;
    }
}

/* A handle operand: a glob op, a handle named by a bareword, or an expression dereferenced as a
   glob at run time (vivifying a named handle where the operator creates one). */
static OP *S_handle_operand(OP *o, OP **link, OP *kid, I32 numargs)
{
    if (kid->op_type == OP_GV || kid->op_type == OP_RV2GV)
        return Tarn_scalar(kid);
    if (kid->op_type == OP_CONST && (kid->op_private & OPpCONST_BARE)) {
        OP *const newop = Tarn_newGVOP(OP_GV, 0, Tarn_gv_fetchsv(cSVOPx(kid)->op_sv, GVarg_ADD, SVt_PVIO));
        S_replace_kid(o, link, kid, newop, kid->op_sibling);
        Tarn_op_free(kid);
        return Tarn_scalar(newop);
    }
    if (kid->op_type == OP_READLINE) {
        /* close(<FH>) and the like: the line read is not a handle */
        Tarn_ck_bad_type(numargs, "HANDLE", S_op_desc(o), kid);
        return Tarn_scalar(kid);
    }

    I32 flags = OPf_SPECIAL;
    U8 priv = 0;
    PADOFFSET targ = 0;
    if (Tarn_ck_is_handle_constructor(o, numargs)) {
        flags = 0;
        priv = OPpDEREF;
        SV *const name = Tarn_sv_newmortal();
        if (S_handle_name(o, kid, name)) {
            targ = Tarn_pad_alloc(OP_RV2GV, SVs_PADTMP);
            SV *const namesv = PAD_SVl(targ);
            SvUPGRADE(namesv, SVt_PV);
            Tarn_sv_setpvn(namesv, "", 0);
            if (SvPVX(name)[0] != '$')
                Tarn_sv_catpvn(namesv, "$", 1);
            Tarn_sv_catpvn(namesv, SvPVX(name), SvCUR(name));
        }
    }
    OP *const sibling = kid->op_sibling;
    kid->op_sibling = nullptr;
    OP *const newop = Tarn_newUNOP(OP_RV2GV, flags, Tarn_scalar(kid));
    newop->op_targ = targ;
    newop->op_private |= priv;
    S_replace_kid(o, link, kid, newop, sibling);
    return Tarn_scalar(newop);
}

/* A block operand (the first of sort, grep, map): kept from running where it stands; its own
   chain is threaded for the op that runs it. */
static OP *S_block_operand(OP *o, OP **link, OP *kid)
{
    OP *const sibling = kid->op_sibling;
    kid->op_sibling = nullptr;
    OP *const newop = Tarn_newUNOP(OP_NULL, 0, kid);
    Tarn_op_linklist(kid);
    newop->op_next = newop;
    S_replace_kid(o, link, kid, newop, sibling);
    return newop;
}

OP *Tarn_ck_fun(OP *o)
{
    const I32 type = o->op_type;
    U32 oa = TL_opargs[type] >> OASHIFT;

    if (o->op_flags & OPf_STACKED) {
        /* a block or handle before the operands stands for an optional first operand */
        if ((oa & OA_OPTIONAL) && (oa >> 4) && !((oa >> 4) & OA_OPTIONAL))
            oa &= ~(U32)OA_OPTIONAL;
        else
            return Tarn_ck_no_fh_allowed(o);
    }

    if (o->op_flags & OPf_KIDS) {
        OP **link = &cLISTOPx(o)->op_first;
        OP *kid = cLISTOPx(o)->op_first;
        I32 numargs = 0;

        if (kid->op_type == OP_PUSHMARK || (kid->op_type == OP_NULL && kid->op_targ == OP_PUSHMARK)) {
            link = &kid->op_sibling;
            kid = kid->op_sibling;
        }
        if (!kid && (TL_opargs[type] & OA_DEFGV)) {
            kid = Tarn_op_newDEFSVOP();
            *link = kid;
            if (!(o->op_private & 1))
                cLISTOPx(o)->op_last = kid;
        }

        while (oa && kid) {
            numargs++;
            switch (oa & 7) {
            case OA_SCALAR:
                /* a parenthesised list where one value is wanted */
                if (numargs == 1 && !(oa >> 4) && kid->op_type == OP_LIST && type != OP_SCALAR)
                    return Tarn_ck_too_many_arguments(o, TL_op_desc[type]);
                Tarn_scalar(kid);
                break;
            case OA_LIST:
                if (oa < 16) {
                    /* the last operand kind: the rest of the operands are the list */
                    kid = nullptr;
                    continue;
                }
                Tarn_list(kid);
                break;
            case OA_AVREF:
                if ((type == OP_PUSH || type == OP_UNSHIFT) && !kid->op_sibling)
                    Tarn_ck_warner(packWARN(WARN_SYNTAX), "Useless use of %s with no values", TL_op_desc[type]);
                kid = S_aggregate_operand(o, link, kid, numargs, false);
                break;
            case OA_HVREF:
                kid = S_aggregate_operand(o, link, kid, numargs, true);
                break;
            case OA_CVREF:
                kid = S_block_operand(o, link, kid);
                break;
            case OA_FILEREF:
                kid = S_handle_operand(o, link, kid, numargs);
                break;
            default: /* OA_SCALARREF */
                Tarn_mod(Tarn_scalar(kid), type);
                break;
            }
            oa >>= 4;
            link = &kid->op_sibling;
            kid = kid->op_sibling;
        }
        o->op_private |= (U8)numargs;
        if (kid)
            return Tarn_ck_too_many_arguments(o, S_op_desc(o));
        Tarn_op_listkids(o);
    }
    else if (TL_opargs[type] & OA_DEFGV) {
        Tarn_op_free(o);
        return Tarn_newUNOP(type, 0, Tarn_op_newDEFSVOP());
    }

    if (oa) {
        while (oa & OA_OPTIONAL)
            oa >>= 4;
        if (oa && oa != OA_LIST)
            return Tarn_ck_too_few_arguments(o, S_op_desc(o));
    }
    return o;
}

/* ---- Constants and globals named by a constant. ---- */

OP *Tarn_ck_svconst(OP *o)
{
    SvREADONLY_on(cSVOPx(o)->op_sv);
    return o;
}

/* What a dereference of the given type calls its referent in messages. */
static const char *S_deref_kind(I32 type)
{
    switch (type) {
    case OP_RV2SV:
        return "a SCALAR";
    case OP_RV2AV:
        return "an ARRAY";
    case OP_RV2HV:
        return "a HASH";
    case OP_RV2CV:
        return "a CODE";
    default:
        return nullptr;
    }
}

OP *Tarn_ck_rvconst(OP *o)
{
    const I32 type = o->op_type;
    SVOP *const kid = (SVOP *)cUNOPx(o)->op_first;

    o->op_private |= (U8)(TL_hints & HINT_STRICT_REFS);
    if (type == OP_RV2CV)
        o->op_private &= (U8)~1;
    if (kid->op_type != OP_CONST)
        return o;

    SV *const kidsv = kid->op_sv;
    if (SvROK(kidsv) && SvREADONLY(kidsv)) {
        /* the value of a constant sub: its referent must be of the kind dereferenced */
        const svtype rtype = SvTYPE(SvRV(kidsv));
        bool ok = true;
        switch (type) {
        case OP_RV2SV:
            ok = rtype <= SVt_PVMG;
            break;
        case OP_RV2AV:
            ok = rtype == SVt_PVAV;
            break;
        case OP_RV2HV:
            ok = rtype == SVt_PVHV;
            break;
        case OP_RV2CV:
            ok = rtype == SVt_PVCV;
            break;
        default:
            break;
        }
        if (!ok)
            Tarn_croak("Constant is not %s reference", S_deref_kind(type));
        return o;
    }
    if ((type == OP_RV2HV || type == OP_RV2SV) && (o->op_private & HINT_STRICT_REFS) && SvPOK(kidsv)) {
        /* a package's symbol table is not made at compile time: its run-time lookup is not a
           symbolic reference */
        const char *const s = SvPVX(kidsv);
        const STRLEN l = SvCUR(kidsv);
        if (l > 1 && s[l - 1] == ':' && s[l - 2] == ':')
            o->op_private &= (U8)~HINT_STRICT_REFS;
    }
    if ((o->op_private & HINT_STRICT_REFS) && (kid->op_private & OPpCONST_BARE) && type != OP_RV2CV
        && S_deref_kind(type))
        Tarn_croak("Can't use bareword (\"%-p\") as %s ref while \"strict refs\" in use", kidsv, S_deref_kind(type));

    /* The lexer has already entered a name it marked; entering it again would repeat its
       warnings, but one it did not enter must count as used. */
    const bool entered = (kid->op_private & OPpCONST_ENTERED) != 0;
    I32 iscv = type == OP_RV2CV ? GVarg_ADDMULTI : 0;
    GV *gv;
    for (;;) {
        const svtype want = iscv                 ? SVt_PVCV
                            : type == OP_RV2SV   ? SVt_PV
                            : type == OP_RV2AV   ? SVt_PVAV
                            : type == OP_RV2HV   ? SVt_PVHV
                                                 : SVt_PVGV;
        gv = Tarn_gv_fetchsv(kidsv, iscv | (entered ? 0 : GVarg_ADD), want);
        if (gv || entered || iscv)
            break;
        iscv = 1; /* once more, as a sub: the add flag is all that is asked */
    }
    if (gv) {
        SvREFCNT_dec(kid->op_sv);
        kid->op_sv = SvREFCNT_inc(gv);
        kid->op_private = 0;
        Tarn_op_set_type((OP *)kid, OP_GV);
    }
    return o;
}

OP *Tarn_ck_null(OP *o)
{
    return o;
}
