// ck_subr.cpp: the check of a sub call: the call's flags, and the arguments of a sub known at
// compile time checked and converted by its prototype.
#include <string.h>

#include "op_build.h"

/* The sub of a glob, unless the glob only caches a method found by inheritance. */
static CV *S_glob_sub(const GV *gv)
{
    return GvGP(gv) && !GvCVGEN(gv) ? GvCV(gv) : nullptr;
}

/* The name of the called sub in messages. */
static const char *S_sub_name(const GV *namegv)
{
    return namegv ? Tarn_ck_gv_ename(namegv) : "__ANON__";
}

/* Whether an argument op is of the kind that a backslashed prototype character asks for. */
static bool S_ref_kind_fits(char c, const OP *arg)
{
    switch (c) {
    case '$':
        return arg->op_type == OP_RV2SV || arg->op_type == OP_PADSV || arg->op_type == OP_AELEM
               || arg->op_type == OP_HELEM;
    case '@':
        return arg->op_type == OP_RV2AV || arg->op_type == OP_PADAV;
    case '%':
        return arg->op_type == OP_RV2HV || arg->op_type == OP_PADHV;
    case '&':
        return arg->op_type == OP_ENTERSUB;
    case '*':
        return arg->op_type == OP_RV2GV;
    default:
        return false;
    }
}

/* What the type error calls a backslashed prototype character; null for a character that is not one. */
static const char *S_ref_kind_name(char c)
{
    switch (c) {
    case '$':
        return "scalar";
    case '@':
        return "array";
    case '%':
        return "hash";
    case '&':
        return "subroutine entry";
    case '*':
        return "symbol";
    default:
        return nullptr;
    }
}

/* Replaces the argument after prev by a reference to it. */
static OP *S_wrap_ref(OP *prev, OP *arg)
{
    OP *const sibling = arg->op_sibling;
    arg->op_sibling = nullptr;
    OP *const ref = Tarn_newUNOP(OP_REFGEN, 0, arg);
    ref->op_sibling = sibling;
    prev->op_sibling = ref;
    return ref;
}

/* A call of a sub written without parentheses, as a bareword handle argument was taken to be:
   the glob that names the sub, or null when arg is not such a call. */
static GV *S_accidental_sub(const OP *arg)
{
    if (arg->op_type != OP_ENTERSUB)
        return nullptr;
    const OP *kid = cUNOPx(arg)->op_first;
    if (!kid || kid->op_type != OP_NULL || !(kid->op_flags & OPf_KIDS))
        return nullptr;
    kid = cUNOPx(kid)->op_first;
    if (!kid)
        return nullptr;
    while (kid->op_sibling)
        kid = kid->op_sibling;
    if (!(kid->op_private & OPpENTERSUB_NOPAREN) || !(kid->op_flags & OPf_KIDS))
        return nullptr;
    const OP *const gvop = cUNOPx(kid)->op_first;
    return gvop && gvop->op_type == OP_GV ? (GV *)cSVOPx(gvop)->op_sv : nullptr;
}

TARN_NORETURN static void S_malformed_prototype(const GV *namegv, CV *cv)
{
    Tarn_croak("Malformed prototype for %s: %-p", S_sub_name(namegv), (SV *)cv);
}

OP *Tarn_ck_subr(OP *o)
{
    OP *const first = cUNOPx(o)->op_first;
    OP *prev = first->op_sibling ? first : (first->op_flags & OPf_KIDS) ? cUNOPx(first)->op_first : nullptr;
    if (!prev)
        return o;
    OP *o2 = prev->op_sibling;
    OP *cvop = o2;
    while (cvop && cvop->op_sibling)
        cvop = cvop->op_sibling;

    const char *proto = nullptr;
    const char *proto_end = nullptr;
    CV *cv = nullptr;
    const GV *namegv = nullptr;
    bool optional = false;
    I32 arg = 0;

    o->op_private |= OPpENTERSUB_HASTARG;
    if (cvop && cvop->op_type == OP_RV2CV) {
        o->op_private |= (U8)(cvop->op_private & OPpENTERSUB_AMPER);
        Tarn_op_null(cvop); /* the call finds the sub itself */
        OP *const name = (cvop->op_flags & OPf_KIDS) ? cUNOPx(cvop)->op_first : nullptr;
        GV *gv = nullptr;
        if (name && !(o->op_private & OPpENTERSUB_AMPER)) {
            if (name->op_type == OP_GV) {
                gv = (GV *)cSVOPx(name)->op_sv;
                cv = S_glob_sub(gv);
                if (!cv)
                    name->op_private |= OPpEARLY_CV;
            }
            else if (name->op_type == OP_CONST && SvROK(cSVOPx(name)->op_sv)
                     && SvTYPE(SvRV(cSVOPx(name)->op_sv)) == SVt_PVCV) {
                cv = (CV *)SvRV(cSVOPx(name)->op_sv);
            }
        }
        if (cv && SvPOK(cv)) {
            namegv = (CvFLAGS(cv) & CVf_ANON) && gv ? gv : CvGV(cv);
            proto = SvPVX(cv);
            proto_end = proto + SvCUR(cv);
        }
    }
    else if (cvop && (cvop->op_type == OP_METHOD || cvop->op_type == OP_METHOD_NAMED) && o2 != cvop) {
        /* the invocant may be a class name written as a bareword */
        if (o2->op_type == OP_CONST)
            o2->op_private &= (U8)~OPpCONST_STRICT;
        else if (o2->op_type == OP_LIST) {
            OP *const sib = cUNOPx(o2)->op_first->op_sibling;
            if (sib && sib->op_type == OP_CONST)
                sib->op_private &= (U8)~OPpCONST_STRICT;
        }
    }
    o->op_private |= (U8)(TL_hints & HINT_STRICT_REFS);
    if ((TL_tarndb & TARNDB_SUB) && TL_curstash != TL_debstash)
        o->op_private |= OPpENTERSUB_DB;

    while (o2 != cvop) {
        if (proto) {
            if (proto >= proto_end)
                return Tarn_ck_too_many_arguments(o, S_sub_name(namegv));
            switch (*proto) {
            case ';':
                optional = true;
                [[fallthrough]];
            case ' ':
                proto++;
                continue;
            case '_':
                if (proto + 1 < proto_end && proto[1] != ';')
                    S_malformed_prototype(namegv, cv);
                [[fallthrough]];
            case '$':
                proto++;
                arg++;
                Tarn_scalar(o2);
                break;
            case '@':
            case '%':
                arg++;
                Tarn_list(o2);
                break;
            case '&':
                proto++;
                arg++;
                if (o2->op_type != OP_REFGEN && o2->op_type != OP_UNDEF)
                    Tarn_ck_bad_type(arg, arg == 1 ? "block or sub {}" : "sub {}", S_sub_name(namegv), o2);
                break;
            case '*': {
                proto++;
                arg++;
                if (o2->op_type == OP_RV2GV) {
                    o2 = S_wrap_ref(prev, o2);
                    break;
                }
                if (o2->op_type == OP_CONST)
                    o2->op_private &= (U8)~OPpCONST_STRICT;
                else if (GV *const gv = S_accidental_sub(o2)) {
                    /* the bareword was taken for a call of a sub without arguments: it names a
                       handle after all */
                    SV *const n = Tarn_newSVpvn("", 0);
                    Tarn_gv_fullname4(n, gv, "", false);
                    OP *const sibling = o2->op_sibling;
                    Tarn_op_free(o2);
                    o2 = Tarn_newSVOP(OP_CONST, 0, n);
                    o2->op_sibling = sibling;
                    prev->op_sibling = o2;
                }
                Tarn_scalar(o2);
                break;
            }
            case '\\': {
                proto++;
                arg++;
                if (proto >= proto_end)
                    S_malformed_prototype(namegv, cv);
                if (*proto == '[') {
                    /* a group of kinds: the first that fits */
                    const char *const group = proto;
                    const char *const close = (const char *)memchr(group, ']', (size_t)(proto_end - group));
                    if (!close || close == group + 1 || memchr(group + 1, '[', (size_t)(close - group - 1)))
                        S_malformed_prototype(namegv, cv);
                    for (const char *p = group + 1; p < close; p++)
                        if (!S_ref_kind_name(*p))
                            S_malformed_prototype(namegv, cv);
                    const char *p = group + 1;
                    while (p < close && !S_ref_kind_fits(*p, o2))
                        p++;
                    if (p < close)
                        o2 = S_wrap_ref(prev, o2);
                    else
                        Tarn_ck_bad_type(arg, Tarn_form("one of %.*s", (int)(close + 1 - group), group),
                                   S_sub_name(namegv), o2);
                    proto = close + 1;
                }
                else {
                    const char *const kind = S_ref_kind_name(*proto);
                    if (!kind)
                        S_malformed_prototype(namegv, cv);
                    if (S_ref_kind_fits(*proto, o2))
                        o2 = S_wrap_ref(prev, o2);
                    else
                        Tarn_ck_bad_type(arg, kind, S_sub_name(namegv), o2);
                    proto++;
                }
                break;
            }
            default:
                S_malformed_prototype(namegv, cv);
            }
        }
        else {
            Tarn_list(o2);
        }
        Tarn_mod(o2, OP_ENTERSUB);
        prev = o2;
        o2 = o2->op_sibling;
    }

    if (proto) {
        /* spaces are ignored and a semicolon only marks what follows optional, also where the
           arguments have run out */
        while (proto < proto_end && (*proto == ' ' || *proto == ';')) {
            if (*proto == ';')
                optional = true;
            proto++;
        }
        if (proto < proto_end && *proto == '_') {
            /* the argument left out is $_ */
            OP *const defsv = Tarn_op_newDEFSVOP();
            defsv->op_sibling = prev->op_sibling;
            prev->op_sibling = defsv;
        }
        else if (!optional && proto < proto_end && *proto != '@' && *proto != '%')
            return Tarn_ck_too_few_arguments(o, S_sub_name(namegv));
    }
    return o;
}
