// sv_uninit.cpp: the uninitialized-value warning, and the search of the running op's tree for the name of
// the variable or element that held the undefined value.
#include "tarn.h"

const char TL_warn_uninit[] = "Use of uninitialized value%s%s%s";

/* Kinds of name S_varname builds. */
#define FUV_SUBSCRIPT_NONE 1   /* a plain variable */
#define FUV_SUBSCRIPT_ARRAY 2  /* an array element */
#define FUV_SUBSCRIPT_HASH 3   /* a hash element */
#define FUV_SUBSCRIPT_WITHIN 4 /* somewhere inside the aggregate */

/* Aggregates larger than this are never searched: the warning must stay cheap. */
#define FUV_MAX_SEARCH_SIZE 1000

static SV *S_find_uninit_var(const OP *obase, const SV *uninit_sv, bool match);

/* The name of a glob's variable (with the sigil) or of a pad entry of the running sub, shaped by the kind:
   an element gets "$" and its subscript, "within " goes in front of an aggregate. */
static SV *S_varname(const GV *gv, char gvtype, PADOFFSET targ, SV *keyname, I32 aindex, int subscript_type)
{
    SV *const name = Tarn_sv_newmortal();
    if (gv) {
        const char prefix[2] = {gvtype, '\0'};
        Tarn_gv_fullname4(name, gv, prefix, false);
        /* A name that starts with a control character shows it as ^ and its capital letter. */
        if (SvCUR(name) > 1 && (U8)SvPVX(name)[1] <= 26) {
            const char letter = (char)(SvPVX(name)[1] + 64);
            SvPVX(name)[1] = '^';
            Tarn_sv_insert_flags(name, 2, 0, &letter, 1, 0);
        }
    }
    else {
        CV *const cv = Tarn_find_runcv(nullptr);
        if (!cv || !CvPADLIST(cv))
            return nullptr;
        AV *const names = PadlistNAMES(CvPADLIST(cv));
        if ((SSize_t)targ > AvFILLp(names))
            return nullptr;
        SV *const namesv = AvARRAY(names)[targ];
        if (!namesv || namesv == &TL_sv_undef || !SvPOK(namesv))
            return nullptr;
        Tarn_sv_setpvn(name, SvPVX_const(namesv), SvCUR(namesv));
    }

    if (subscript_type == FUV_SUBSCRIPT_HASH) {
        SV *const display = Tarn_sv_newmortal();
        STRLEN keylen = 0;
        const char *const key = SvPV(keyname, keylen);
        SvPVX(name)[0] = '$';
        Tarn_sv_catpvf(name, "{%s}", Tarn_pv_display(display, key, keylen, 0, 32));
    }
    else if (subscript_type == FUV_SUBSCRIPT_ARRAY) {
        SvPVX(name)[0] = '$';
        Tarn_sv_catpvf(name, "[%ld]", (long)aindex);
    }
    else if (subscript_type == FUV_SUBSCRIPT_WITHIN) {
        Tarn_sv_insert_flags(name, 0, 0, "within ", 7, 0);
    }
    return name;
}

/* The key of the hash entry whose value is val, as a new mortal value; null when there is none or the
   hash cannot be searched cheaply. */
static SV *S_find_hash_subscript(const HV *hv, const SV *val)
{
    if (!hv || SvMAGICAL(hv) || !HvARRAY(hv) || HvUSEDKEYS((HV *)hv) > FUV_MAX_SEARCH_SIZE)
        return nullptr;
    if (val == &TL_sv_undef || val == &TL_sv_placeholder)
        return nullptr;
    HE *const *const array = HvARRAY(hv);
    for (I32 i = (I32)HvMAX(hv); i >= 0; i--) {
        for (const HE *entry = array[i]; entry; entry = HeNEXT(entry)) {
            if (HeVAL(entry) != val)
                continue;
            if (!HeKEY_hek(entry))
                return nullptr;
            if (HeKLEN(entry) == KEYLEN_SV)
                return Tarn_sv_2mortal(Tarn_newSVsv(HeSVKEY(entry)));
            return Tarn_sv_2mortal(Tarn_newSVhek(HeKEY_hek(entry)));
        }
    }
    return nullptr;
}

/* The highest index of the array whose element is val; -1 when there is none or the array cannot be
   searched cheaply. */
static I32 S_find_array_subscript(const AV *av, const SV *val)
{
    if (!av || SvMAGICAL(av) || !AvARRAY(av) || AvFILLp(av) > FUV_MAX_SEARCH_SIZE)
        return -1;
    if (val == &TL_sv_undef)
        return -1;
    SV *const *const array = AvARRAY(av);
    for (I32 i = (I32)AvFILLp(av); i >= 0; i--)
        if (array[i] == val)
            return i;
    return -1;
}

/* The array of a glob as the running code sees it: `@_` of a call that kept its arguments without making it is
   those arguments; where its binding shifted some off their front, the @_ it would have made is made now, so
   that the indexes found are that @_'s. */
static AV *S_glob_array(const GV *gv)
{
    SSize_t base = 0;
    AV *const kept = gv == TL_defgv ? kept_context_args_at(&base) : nullptr;
    if (kept && base) {
        Tarn_sub_argv_demand();
        return GvAV(gv);
    }
    return kept ? kept : GvAV(gv);
}

/* The aggregate an element op reads: a lexical one from the pad, a package one from the glob of an
   rv2av/rv2hv over a gv op. *gvp gets that glob, or null for a lexical. Null for anything else. */
static SV *S_element_aggregate(const OP *kid, const GV **gvp)
{
    *gvp = nullptr;
    if (kid->op_type == OP_PADAV || kid->op_type == OP_PADHV)
        return PAD_SVl(kid->op_targ);
    if ((kid->op_type == OP_RV2AV || kid->op_type == OP_RV2HV) && (kid->op_flags & OPf_KIDS)
        && cUNOPx(kid)->op_first->op_type == OP_GV) {
        const GV *const gv = (const GV *)cSVOPx(cUNOPx(kid)->op_first)->op_sv;
        if (!gv)
            return nullptr;
        *gvp = gv;
        return kid->op_type == OP_RV2AV ? (SV *)S_glob_array(gv) : (SV *)GvHV(gv);
    }
    return nullptr;
}

/* Finds the element of an aggregate that is the undefined value and names it; not found gives the
   aggregate with "within " in front, or null under match. */
static SV *S_name_in_aggregate(SV *agg, bool is_hv, const GV *gv, PADOFFSET targ, char sigil, const SV *uninit_sv,
                               bool match)
{
    if (is_hv) {
        SV *const keysv = S_find_hash_subscript((const HV *)agg, uninit_sv);
        if (keysv)
            return S_varname(gv, sigil, targ, keysv, 0, FUV_SUBSCRIPT_HASH);
    }
    else {
        const I32 index = S_find_array_subscript((const AV *)agg, uninit_sv);
        if (index >= 0)
            return S_varname(gv, sigil, targ, nullptr, index, FUV_SUBSCRIPT_ARRAY);
    }
    if (match)
        return nullptr;
    return S_varname(gv, sigil, targ, nullptr, 0, FUV_SUBSCRIPT_WITHIN);
}

static bool S_is_element_op(U32 type)
{
    return type == OP_AELEM || type == OP_HELEM;
}

/* Ops that can return an undefined value from defined arguments: a name is given only for an argument that
   is the undefined value itself. */
static bool S_may_make_undef(U32 type)
{
    switch (type) {
    case OP_ENTEREVAL: case OP_RV2SV: case OP_CUSTOM: case OP_BACKTICK: case OP_PIPE_OP: case OP_FILENO:
    case OP_BINMODE: case OP_TIED: case OP_GETC: case OP_SYSREAD: case OP_SEND: case OP_IOCTL: case OP_SOCKET:
    case OP_SOCKPAIR: case OP_BIND: case OP_CONNECT: case OP_LISTEN: case OP_ACCEPT: case OP_SHUTDOWN:
    case OP_SSOCKOPT: case OP_GETPEERNAME: case OP_READLINK: case OP_OPEN_DIR: case OP_READDIR:
    case OP_TELLDIR: case OP_SEEKDIR: case OP_REWINDDIR: case OP_CLOSEDIR: case OP_GMTIME: case OP_ALARM:
    case OP_SEMGET: case OP_GETLOGIN: case OP_UNDEF: case OP_SUBSTR: case OP_AEACH: case OP_EACH: case OP_SORT:
    case OP_CALLER: case OP_DOFILE: case OP_PROTOTYPE: case OP_NCMP: case OP_I_NCMP: case OP_SMARTMATCH:
    case OP_UNPACK: case OP_SYSOPEN: case OP_SYSSEEK:
        return true;
    default:
        return type >= OP_FTRREAD && type <= OP_FTBINARY;
    }
}

/* A kid that cannot have produced the value: a defined constant, an empty null op or a pushmark. */
static bool S_is_ignorable_kid(const OP *kid)
{
    if (kid->op_type == OP_CONST)
        return cSVOPx(kid)->op_sv && SvOK(cSVOPx(kid)->op_sv);
    if (kid->op_type == OP_NULL)
        return !(kid->op_flags & OPf_KIDS);
    return kid->op_type == OP_PUSHMARK;
}

/* The general rule: one kid that can have produced the value is searched under the same match; among
   several, the first that is the value itself gives the name. */
static SV *S_find_in_kids(const OP *o, const SV *uninit_sv, bool match)
{
    if (!(o->op_flags & OPf_KIDS))
        return nullptr;
    const OP *candidate = nullptr;
    int candidates = 0;
    for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
        if (S_is_ignorable_kid(kid))
            continue;
        candidate = kid;
        if (++candidates > 1)
            break;
    }
    if (candidates == 1)
        return S_find_uninit_var(candidate, uninit_sv, match);
    for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling) {
        SV *const name = S_find_uninit_var(kid, uninit_sv, true);
        if (name)
            return name;
    }
    return nullptr;
}

static SV *S_find_element(const OP *obase, const SV *uninit_sv, bool match)
{
    /* The op being run is the element op itself: its subscript was undefined. */
    if (obase == TL_op)
        return S_find_uninit_var(cBINOPx(obase)->op_last, uninit_sv, match);
    const OP *const aggop = cBINOPx(obase)->op_first;
    const OP *const kid = cBINOPx(obase)->op_last;
    const GV *gv = nullptr;
    SV *const agg = S_element_aggregate(aggop, &gv);
    if (!agg)
        return nullptr;
    const bool is_hv = obase->op_type == OP_HELEM;
    const PADOFFSET targ = gv ? 0 : aggop->op_targ;
    if (kid->op_type == OP_CONST && cSVOPx(kid)->op_sv && SvOK(cSVOPx(kid)->op_sv)) {
        SV *const keysv = cSVOPx(kid)->op_sv;
        if (is_hv) {
            if (match) {
                if (SvMAGICAL(agg))
                    return nullptr;
                const HE *const he = hv_fetch_ent((HV *)agg, keysv, 0, 0);
                if (!he || HeVAL(he) != uninit_sv)
                    return nullptr;
            }
            return S_varname(gv, '%', targ, keysv, 0, FUV_SUBSCRIPT_HASH);
        }
        const I32 index = (I32)SvIV(keysv);
        if (match) {
            if (SvMAGICAL(agg))
                return nullptr;
            SV *const *const svp = Tarn_av_fetch((AV *)agg, index, 0);
            if (!svp || *svp != uninit_sv)
                return nullptr;
        }
        return S_varname(gv, '@', targ, nullptr, index, FUV_SUBSCRIPT_ARRAY);
    }
    /* An expression subscript: look for the element that holds the value. */
    const char sigil = (aggop->op_type == OP_PADAV || aggop->op_type == OP_RV2AV) ? '@' : '%';
    return S_name_in_aggregate(agg, is_hv, gv, targ, sigil, uninit_sv, match);
}

static SV *S_find_uninit_var(const OP *obase, const SV *uninit_sv, bool match)
{
    if (!obase || (match && (!uninit_sv || uninit_sv == &TL_sv_undef || uninit_sv == &TL_sv_placeholder)))
        return nullptr;

    const OP *o = obase;
    switch (obase->op_type) {
    case OP_RV2AV:
    case OP_RV2HV:
    case OP_PADAV:
    case OP_PADHV: {
        const bool pad = obase->op_type == OP_PADAV || obase->op_type == OP_PADHV;
        const bool is_hv = obase->op_type == OP_RV2HV || obase->op_type == OP_PADHV;
        const GV *gv = nullptr;
        SV *agg;
        if (pad) {
            agg = PAD_SVl(obase->op_targ);
        }
        else {
            if (!(obase->op_flags & OPf_KIDS))
                return nullptr;
            const OP *const first = cUNOPx(obase)->op_first;
            if (first->op_type != OP_GV)
                return S_find_uninit_var(first, uninit_sv, match);
            gv = (const GV *)cSVOPx(first)->op_sv;
            if (!gv)
                return nullptr;
            agg = is_hv ? (SV *)GvHV(gv) : (SV *)S_glob_array(gv);
        }
        return S_name_in_aggregate(agg, is_hv, gv, pad ? obase->op_targ : 0, is_hv ? '%' : '@', uninit_sv, match);
    }

    case OP_PADSV:
        if (match && PAD_SVl(obase->op_targ) != uninit_sv)
            return nullptr;
        return S_varname(nullptr, '$', obase->op_targ, nullptr, 0, FUV_SUBSCRIPT_NONE);

    case OP_GVSV: {
        const GV *const gv = (const GV *)cSVOPx(obase)->op_sv;
        if (!gv || (match && GvSV(gv) != uninit_sv))
            return nullptr;
        return S_varname(gv, '$', 0, nullptr, 0, FUV_SUBSCRIPT_NONE);
    }

    case OP_AELEMFAST: {
        const I32 index = (I32)(U8)obase->op_private;
        if (obase->op_flags & OPf_SPECIAL) {
            if (match) {
                AV *const av = (AV *)PAD_SVl(obase->op_targ);
                if (!av || SvRMAGICAL(av))
                    return nullptr;
                SV *const *const svp = Tarn_av_fetch(av, index, 0);
                if (!svp || *svp != uninit_sv)
                    return nullptr;
            }
            return S_varname(nullptr, '$', obase->op_targ, nullptr, index, FUV_SUBSCRIPT_ARRAY);
        }
        const GV *const gv = (const GV *)cSVOPx(obase)->op_sv;
        if (!gv)
            return nullptr;
        if (match) {
            AV *const av = S_glob_array(gv);
            if (!av || SvRMAGICAL(av))
                return nullptr;
            SV *const *const svp = Tarn_av_fetch(av, index, 0);
            if (!svp || *svp != uninit_sv)
                return nullptr;
        }
        return S_varname(gv, '$', 0, nullptr, index, FUV_SUBSCRIPT_ARRAY);
    }

    case OP_EXISTS: {
        if (!(obase->op_flags & OPf_KIDS))
            return nullptr;
        const OP *const kid = cUNOPx(obase)->op_first;
        if (kid->op_type == OP_NULL && S_is_element_op((U32)kid->op_targ) && (kid->op_flags & OPf_KIDS))
            return S_find_uninit_var(cBINOPx(kid)->op_last, uninit_sv, match);
        return nullptr;
    }

    case OP_AELEM:
    case OP_HELEM:
        return S_find_element(obase, uninit_sv, match);

    case OP_AASSIGN:
        return (obase->op_flags & OPf_KIDS) ? S_find_uninit_var(cBINOPx(obase)->op_first, uninit_sv, match)
                                            : nullptr;

    case OP_OPEN: {
        if (!(obase->op_flags & OPf_KIDS))
            return nullptr;
        const OP *kid = cUNOPx(obase)->op_first;
        if (kid->op_type == OP_PUSHMARK)
            kid = kid->op_sibling;
        if (kid && !kid->op_sibling) {
            if (kid->op_type != OP_GV)
                return nullptr;
            const GV *const gv = (const GV *)cSVOPx(kid)->op_sv;
            if (!gv || (match && GvSV(gv) != uninit_sv))
                return nullptr;
            return S_varname(gv, '$', 0, nullptr, 0, FUV_SUBSCRIPT_NONE);
        }
        break;
    }

    case OP_MATCH:
    case OP_SUBST:
    case OP_TRANS:
        if (!(obase->op_flags & OPf_STACKED)) {
            const SV *const target = (obase->op_private & OPpTARGET_MY) ? PAD_SVl(obase->op_targ)
                                                                        : GvSV(TL_defgv);
            if (uninit_sv == target)
                return Tarn_newSVpvn_flags("$_", 2, SVs_TEMP);
        }
        break;

    case OP_PRTF:
    case OP_PRINT:
    case OP_SAY:
        match = true;
        if ((obase->op_flags & OPf_STACKED) && (obase->op_flags & OPf_KIDS)
            && cUNOPx(obase)->op_first->op_type == OP_PUSHMARK) {
            /* The handle: skip it and the mark, and search the rest as a list. */
            const OP *kid = cUNOPx(obase)->op_first->op_sibling;
            kid = kid ? kid->op_sibling : nullptr;
            for (; kid; kid = kid->op_sibling) {
                if (S_is_ignorable_kid(kid))
                    continue;
                SV *const name = S_find_uninit_var(kid, uninit_sv, true);
                if (name)
                    return name;
            }
            return nullptr;
        }
        break;

    case OP_ENTERSUB:
    case OP_GOTO:
        return nullptr;

    case OP_FLIP:
    case OP_FLOP: {
        const GV *const gv = Tarn_gv_fetchpvn_flags(".", 1, GVarg_NOTQUAL, SVt_PV);
        if (gv && GvSV(gv) == uninit_sv)
            return Tarn_newSVpvn_flags("$.", 2, SVs_TEMP);
        break;
    }

    case OP_POS:
        if (!(obase->op_flags & OPf_MOD))
            return nullptr;
        [[fallthrough]]; /* as an lvalue it is like chomp */
    case OP_CHOMP:
    case OP_SCHOMP:
        if (SvROK(TL_rs) && uninit_sv == SvRV(TL_rs))
            return Tarn_newSVpvn_flags("${$/}", 5, SVs_TEMP);
        break;

    default:
        if (S_may_make_undef(obase->op_type))
            match = true;
        break;
    }
    return S_find_in_kids(o, uninit_sv, match);
}

void Tarn_report_uninit(const SV *uninit_sv)
{
    if (!TL_op) {
        Tarn_warner(packWARN(WARN_UNINITIALIZED), TL_warn_uninit, "", "", "");
        return;
    }
    const char *const desc = TL_op->op_type == OP_CUSTOM ? Tarn_custom_op_desc(TL_op) : TL_op_desc[TL_op->op_type];
    SV *const varname = uninit_sv ? S_find_uninit_var(TL_op, uninit_sv, false) : nullptr;
    if (varname)
        Tarn_sv_insert_flags(varname, 0, 0, " ", 1, 0);
    Tarn_warner(packWARN(WARN_UNINITIALIZED), TL_warn_uninit, varname ? SvPVX_const(varname) : "", " in ", desc);
}
