// op_decl.cpp: my, our and state declarations at compile time, and attributes: the pad slot of a declared
// lexical, marking declared ops as introductions, and handing attributes to the attributes module (at once
// for package variables and subs, by a queued call for lexicals).
#include "tarn.h"
#include "toke.h"
#include "op_build.h"

static const char S_attrs_module[] = "attributes";

/* The declarator being compiled (KW_my, KW_our, KW_state) or 0. */
static I32 S_declarator(void)
{
    return TL_parser ? TL_parser->in_declaration : 0;
}

static const char *S_declarator_name(I32 decl)
{
    return decl == KW_our ? "our" : decl == KW_state ? "state" : "my";
}

static void S_end_declaration(void)
{
    if (TL_parser) {
        TL_parser->in_declaration = 0;
        TL_parser->declaration_stash = nullptr;
    }
}

static bool S_parser_has_errors(void)
{
    return TL_parser && TL_parser->errors != 0;
}

/* ---- The pad slot of a declared name. ---- */

PADOFFSET Tarn_allocmy(const char *name, STRLEN len, U32 flags)
{
    if (flags)
        Tarn_croak("panic: allocmy illegal flag bits 0x%lx", (unsigned long)flags);
    const I32 decl = S_declarator();
    HV *const typestash = TL_parser ? TL_parser->declaration_stash : nullptr;

    if (decl == KW_our) {
        /* our $_ always means the main package's variable. */
        const bool underscore = len == 2 && memEQ(name, "$_", 2);
        HV *const ourstash = (!TL_curstash || underscore) ? TL_defstash : TL_curstash;
        return Tarn_pad_add_name(name, len, PADadd_OUR, typestash, ourstash);
    }

    if (len > 1) {
        const U8 c = (U8)name[1];
        const bool ok = isALPHA(c) || ((TL_hints & HINT_UTF8) && c >= 0xc0 && c <= 0xfd)
                        || (c == '_' && (name[0] == '$' || len > 2));
        if (!ok) {
            /* reported, but the slot is still allocated so that compilation can go on */
            if (c >= 32 && c <= 126)
                Tarn_yyerror(Tarn_form("Can't use global %.*s in \"%s\"", (int)len, name, S_declarator_name(decl)));
            else
                Tarn_yyerror(Tarn_form("Can't use global %c^%c%.*s in \"%s\"", name[0], c ^ 64, (int)(len - 2),
                                       name + 2, S_declarator_name(decl)));
        }
    }

    const PADOFFSET off = Tarn_pad_add_name(name, len, decl == KW_state ? PADadd_STATE : 0, typestash, nullptr);
    /* every closure of an anonymous sub gets its own state variables */
    if (decl == KW_state && TL_compcv && (CvFLAGS(TL_compcv) & CVf_ANON))
        CvFLAGS(TL_compcv) |= CVf_CLONE;
    return off;
}

/* ---- Attributes. ---- */

/* A fresh copy of an attribute list: a const op, or a list of them (other kids are skipped). */
static OP *S_dup_attrlist(OP *o)
{
    if (o->op_type == OP_CONST)
        return Tarn_newSVOP(OP_CONST, o->op_flags, SvREFCNT_inc(cSVOPx(o)->op_sv));
    OP *rop = nullptr;
    if (o->op_flags & OPf_KIDS) {
        for (OP *kid = cLISTOPx(o)->op_first; kid; kid = kid->op_sibling) {
            if (kid->op_type == OP_CONST)
                rop = Tarn_append_elem(OP_LIST, rop,
                                       Tarn_newSVOP(OP_CONST, kid->op_flags, SvREFCNT_inc(cSVOPx(kid)->op_sv)));
        }
    }
    return rop;
}

static SV *S_stash_name_sv(HV *stash)
{
    return (stash && HvNAME_HEK(stash)) ? Tarn_newSVhek(HvNAME_HEK(stash)) : &TL_sv_no;
}

void Tarn_op_apply_attrs(HV *stash, SV *target, OP *attrs, bool for_my)
{
    /* the module's loading must not leak into the code being compiled */
    Tarn_push_scope();
    if (for_my) {
        /* The import runs later, from the call queued with the declaration: only load the module. */
        HV *const inc = TL_incgv ? GvHV(TL_incgv) : nullptr;
        SV **const svp = inc ? hv_fetch(inc, "attributes.tmd", 14, 0) : nullptr;
        if (!svp || *svp == &TL_sv_undef)
            Tarn_load_module(TARN_LOADMOD_NOIMPORT, Tarn_newSVpvn(S_attrs_module, sizeof S_attrs_module - 1),
                             nullptr, nullptr);
    } else {
        OP *const args = Tarn_prepend_elem(
            OP_LIST, Tarn_newSVOP(OP_CONST, 0, S_stash_name_sv(stash)),
            Tarn_prepend_elem(OP_LIST, Tarn_newSVOP(OP_CONST, 0, Tarn_newRV(target)), S_dup_attrlist(attrs)));
        Tarn_load_module(TARN_LOADMOD_IMPORT_OPS, Tarn_newSVpvn(S_attrs_module, sizeof S_attrs_module - 1), nullptr,
                         args);
    }
    Tarn_pop_scope();
}

/* For a lexical: the module is loaded now, its import is called each time the declaration runs. */
static void S_apply_attrs_my(HV *stash, OP *target, OP *attrs, OP **imopsp)
{
    if (!attrs)
        return;
    Tarn_op_apply_attrs(stash, PAD_SVl(target->op_targ), attrs, true);

    OP *const pad = Tarn_newOP(OP_PADSV, 0);
    pad->op_targ = target->op_targ;
    OP *const arg = Tarn_prepend_elem(
        OP_LIST, Tarn_newSVOP(OP_CONST, 0, S_stash_name_sv(stash)),
        Tarn_prepend_elem(OP_LIST, Tarn_newUNOP(OP_REFGEN, 0, Tarn_mod(pad, OP_REFGEN)), S_dup_attrlist(attrs)));
    OP *const pack = Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn(S_attrs_module, sizeof S_attrs_module - 1));
    OP *const imop = Tarn_convert(
        OP_ENTERSUB, OPf_STACKED | OPf_SPECIAL | OPf_WANT_VOID,
        Tarn_append_elem(OP_LIST, Tarn_prepend_elem(OP_LIST, pack, Tarn_list(arg)),
                         Tarn_newSVOP(OP_METHOD_NAMED, 0, Tarn_newSVpvn_share("import", 6, 0))));
    imop->op_private |= OPpENTERSUB_NOMOD;
    *imopsp = Tarn_append_elem(OP_LIST, *imopsp, imop);
}

void Tarn_apply_attrs_string(const char *stashpv, CV *cv, const char *attrstr, STRLEN len)
{
    OP *attrs = nullptr;
    if (!len)
        len = strlen(attrstr);
    const char *const end = attrstr + len;
    while (attrstr < end) {
        while (attrstr < end && isSPACE(*attrstr))
            ++attrstr;
        if (attrstr == end)
            break;
        const char *const start = attrstr;
        while (attrstr < end && !isSPACE(*attrstr))
            ++attrstr;
        attrs = Tarn_append_elem(OP_LIST, attrs, Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn(start, (STRLEN)(attrstr - start))));
    }
    Tarn_load_module(TARN_LOADMOD_IMPORT_OPS, Tarn_newSVpvn(S_attrs_module, sizeof S_attrs_module - 1), nullptr,
                     Tarn_prepend_elem(OP_LIST, Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpv(stashpv, 0)),
                                       Tarn_prepend_elem(OP_LIST, Tarn_newSVOP(OP_CONST, 0, Tarn_newRV(MUTABLE_SV(cv))),
                                                         attrs)));
}

/* ---- Declared ops. ---- */

static OP *S_my_kid(OP *o, OP *attrs, OP **imopsp)
{
    if (!o || S_parser_has_errors())
        return o;
    const I32 decl = S_declarator();

    switch (o->op_type) {
    case OP_LIST:
        for (OP *kid = cLISTOPx(o)->op_first; kid; kid = kid->op_sibling)
            (void)S_my_kid(kid, attrs, imopsp);
        break;
    case OP_UNDEF:
        return o;
    case OP_RV2SV:
    case OP_RV2AV:
    case OP_RV2HV: {
        OP *const first = cUNOPx(o)->op_first;
        if (!first || first->op_type != OP_GV) {
            Tarn_yyerror(Tarn_form("Can't declare %s in \"%s\"", S_op_desc(o), S_declarator_name(decl)));
        } else if (attrs) {
            GV *const gv = (GV *)cSVOPx(first)->op_sv;
            S_end_declaration();
            SV *const target = o->op_type == OP_RV2SV ? GvSV(gv)
                               : o->op_type == OP_RV2AV ? MUTABLE_SV(GvAV(gv))
                                                        : MUTABLE_SV(GvHV(gv));
            Tarn_op_apply_attrs(GvSTASH(gv), target, attrs, false);
        }
        o->op_private |= OPpOUR_INTRO;
        return o;
    }
    case OP_PADSV:
    case OP_PADAV:
    case OP_PADHV:
        if (attrs) {
            HV *stash = Tarn_pad_compname_type(o->op_targ);
            if (!stash)
                stash = TL_curstash;
            S_end_declaration();
            S_apply_attrs_my(stash, o, attrs, imopsp);
        }
        break;
    case OP_PUSHMARK:
        break;
    default:
        Tarn_yyerror(Tarn_form("Can't declare %s in \"%s\"", S_op_desc(o), S_declarator_name(decl)));
        return o;
    }
    o->op_flags |= OPf_MOD;
    o->op_private |= OPpLVAL_INTRO;
    if (decl == KW_state)
        o->op_private |= OPpPAD_STATE;
    return o;
}

OP *Tarn_my_attrs(OP *o, OP *attrs)
{
    OP *rops = nullptr;
    if (attrs)
        SAVEFREEOP(attrs);
    o = S_my_kid(o, attrs, &rops);
    if (rops) {
        if (o->op_type == OP_PADSV) {
            o = Tarn_scalar(Tarn_append_list(OP_LIST, (LISTOP *)rops, (LISTOP *)o));
            o->op_private |= OPpLVAL_INTRO;
        } else {
            o = Tarn_append_list(OP_LIST, (LISTOP *)o, (LISTOP *)rops);
        }
    }
    S_end_declaration();
    return o;
}
