// pp_sort.cpp: the sort op: gathering and preparing the values, choosing the comparison, running sort
// code as a light-weight call on a stack set of its own, and the built-in comparisons.
#include "tarn.h"
#include "pp_num.h"

/* ---- The built-in comparisons. The values were converted before the sort began. ---- */

/* Two exact integers compare as integers, as <=> compares them: as doubles, the unsigned values near 2**64
   and the signed ones near -2**63 would tie. */
static I32 S_sv_ncmp(SV *a, SV *b)
{
    if (SvIOK(a) && SvIOK(b))
        return TarnPP_int_cmp(a, b);
    const NV nv1 = SvNV(a);
    const NV nv2 = SvNV(b);
    return nv1 < nv2 ? -1 : nv1 > nv2 ? 1 : 0;
}

static I32 S_sv_i_ncmp(SV *a, SV *b)
{
    const IV iv1 = SvIV(a);
    const IV iv2 = SvIV(b);
    return iv1 < iv2 ? -1 : iv1 > iv2 ? 1 : 0;
}

/* The overloaded method's answer when either value is an object of a class with overloading, as its sign;
   else null. An integer answer counts by its low 32 bits. */
static bool S_amagic_sort(SV *a, SV *b, int method, I32 *result)
{
    if (!TL_amagic_generation || !(SvAMAGIC(a) || SvAMAGIC(b)))
        return false;
    SV *const res = Tarn_amagic_call(a, b, method, 0);
    if (!res)
        return false;
    if (SvIOK(res)) {
        const I32 i = (I32)SvIVX(res);
        *result = i > 0 ? 1 : i < 0 ? -1 : 0;
    }
    else {
        const NV d = SvNV(res);
        *result = d > 0 ? 1 : d < 0 ? -1 : 0;
    }
    return true;
}

/* The overloaded comparison, else the plain one. */
#define S_AMAGIC_CMP(name, method, plain)                              \
    static I32 name(SV *a, SV *b)                                      \
    {                                                                  \
        I32 r;                                                         \
        return S_amagic_sort(a, b, method, &r) ? r : plain(a, b);      \
    }
S_AMAGIC_CMP(S_amagic_ncmp, TARN_AMG_ncmp, S_sv_ncmp)
S_AMAGIC_CMP(S_amagic_i_ncmp, TARN_AMG_ncmp, S_sv_i_ncmp)
S_AMAGIC_CMP(S_amagic_cmp, TARN_AMG_scmp, Tarn_sv_cmp)
S_AMAGIC_CMP(S_amagic_cmp_locale, TARN_AMG_scmp, Tarn_sv_cmp_locale)

/* ---- Sort code. These run only inside the environment that Tarn_pp_sort sets up: the sort's own stack
   set, its record at the bottom, the temporaries floor raised. ---- */

/* The one value the code left is the comparison's answer (its low 32 bits); the scopes and save entries
   the code opened are closed again. */
static I32 S_sort_result(I32 oldsaveix, I32 oldscopeix)
{
    if (TL_stack_sp != TL_stack_base + 1)
        Tarn_croak("Sort subroutine didn't return single value");
    const I32 result = (I32)SvIV(*TL_stack_sp);
    while (TL_scopestack_ix > oldscopeix)
        LEAVE;
    Tarn_leave_scope(oldsaveix);
    return result;
}

/* Runs the code from its first op; its chain ends with no next op. */
static void S_run_sort_code(void)
{
    TL_stack_sp = TL_stack_base;
    TL_op = TL_sortcop;
    TL_runops();
}

/* A block, or a sub without the ($$) prototype: $a and $b are the two values themselves (aliases that
   hold no counts). */
static I32 S_sortcv(SV *a, SV *b)
{
    const I32 oldsaveix = TL_savestack_ix;
    const I32 oldscopeix = TL_scopestack_ix;
    GvSV(TL_firstgv) = a;
    GvSV(TL_secondgv) = b;
    S_run_sort_code();
    return S_sort_result(oldsaveix, oldscopeix);
}

/* A sub with the ($$) prototype: the two values are its @_, which aliases them. */
static I32 S_sortcv_stacked(SV *a, SV *b)
{
    const I32 oldsaveix = TL_savestack_ix;
    const I32 oldscopeix = TL_scopestack_ix;
    AV *const av = GvAV(TL_defgv);
    if (AvMAX(av) < 1) {
        SV **ary = AvALLOC(av);
        if (AvARRAY(av) != ary) {
            /* the room shifted off the front is taken back first */
            AvMAX(av) += AvARRAY(av) - ary;
            AvARRAY(av) = ary;
        }
        if (AvMAX(av) < 1) {
            AvMAX(av) = 1;
            Renew(ary, 2, SV *);
            AvALLOC(av) = ary;
            AvARRAY(av) = ary;
        }
    }
    AvFILLp(av) = 1;
    AvARRAY(av)[0] = a;
    AvARRAY(av)[1] = b;
    S_run_sort_code();
    return S_sort_result(oldsaveix, oldscopeix);
}

/* A native sub, called with the two values as its arguments. */
static I32 S_sortcv_xsub(SV *a, SV *b)
{
    const I32 oldsaveix = TL_savestack_ix;
    const I32 oldscopeix = TL_scopestack_ix;
    CV *const cv = (CV *)TL_sortcop;
    SV **sp = TL_stack_base;
    PUSHMARK(sp);
    EXTEND(sp, 2);
    *++sp = a;
    *++sp = b;
    PUTBACK;
    CvXSUB(cv)(cv);
    return S_sort_result(oldsaveix, oldscopeix);
}

/* ---- The op. ---- */

/* The sub named by the first operand; dies before anything is sorted when it has no body. */
static CV *S_sort_sub(SV *sv, HV **stash, bool *is_xsub, bool *hasargs)
{
    GV *gv = nullptr;
    CV *const cv = Tarn_sv_2cv(sv, stash, &gv, 0);
    if (cv && SvPOK(cv) && SvCUR(cv) == 2 && SvPVX_const(cv)[0] == '$' && SvPVX_const(cv)[1] == '$')
        *hasargs = true;
    if (cv && (CvFLAGS(cv) & CVf_ISXSUB) && CvXSUB(cv)) {
        *is_xsub = true;
        return cv;
    }
    if (cv && CvROOT(cv))
        return cv;
    if (!gv && cv)
        gv = CvGV(cv);
    if (gv) {
        SV *const name = Tarn_sv_newmortal();
        Tarn_gv_efullname4(name, gv, nullptr, true);
        Tarn_die("Undefined sort subroutine \"%-p\" called", name);
    }
    Tarn_die("Undefined subroutine in sort");
}

/* The temporaries among a sort's values: $a and $b alias each value without a count of their own, so a
   temporary loses its mark for the sort; once the sort is done nothing aliases it and the mark goes back,
   so that the sorted list's temporaries can serve where copies of them are asked for, as they could
   before the sort. The list is made on the first temporary met, and freed with the sort's scope. */
struct S_sort_temps {
    SV **svs;
    SSize_t count;
};

static void S_note_temp(struct S_sort_temps *temps, SV *sv, SSize_t max)
{
    if (!temps->svs) {
        Newx(temps->svs, (size_t)max, SV *);
        SAVEFREEPV(temps->svs);
    }
    temps->svs[temps->count++] = sv;
}

static void S_restore_temps(const struct S_sort_temps *temps)
{
    for (SSize_t i = 0; i < temps->count; i++)
        SvTEMP_on(temps->svs[i]);
}

/* Converts each value ahead of a sort without code, so that the comparisons only read; closes up the
   nulls. Returns the count kept; *all_sivs says whether every value is a signed integer, *overloading
   whether one is an overloaded object. The temporaries are noted in *temps. */
static SSize_t S_prepare(SV **dst, SV **src, SSize_t max, bool has_code, U8 priv, bool *all_sivs, bool *overloading,
                         struct S_sort_temps *temps)
{
    SSize_t kept = 0;
    for (SSize_t i = 0; i < max; i++) {
        SV *const sv = src[i];
        if (!sv)
            continue;
        dst[kept++] = sv;
        if (SvTEMP(sv)) {
            S_note_temp(temps, sv, max);
            SvTEMP_off(sv);
        }
        if (has_code)
            continue;
        if (SvAMAGIC(sv))
            *overloading = true;
        else if (!(priv & OPpSORT_NUMERIC)) {
            if (!SvPOK(sv))
                (void)Tarn_sv_2pv_flags(sv, nullptr, SVarg_GET_MAGIC);
        }
        else if (priv & OPpSORT_INTEGER) {
            if (!SvIOK(sv))
                (void)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
        }
        else if (!SvNOK(sv) && !(SvIOK(sv) && !SvIsUV(sv))) {
            (void)Tarn_sv_2nv(sv);
        }
        if ((priv & OPpSORT_NUMERIC) && *all_sivs && !(SvIOK(sv) && !SvIsUV(sv)))
            *all_sivs = false;
    }
    return kept;
}

static sortsv_cmp S_builtin_cmp(U8 priv, bool all_sivs, bool overloading)
{
    if (priv & OPpSORT_NUMERIC) {
        if ((priv & OPpSORT_INTEGER) || all_sivs)
            return overloading ? S_amagic_i_ncmp : S_sv_i_ncmp;
        return overloading ? S_amagic_ncmp : S_sv_ncmp;
    }
    if (CopHINTS(TL_curcop) & HINT_LOCALE)
        return overloading ? S_amagic_cmp_locale : Tarn_sv_cmp_locale;
    return overloading ? S_amagic_cmp : Tarn_sv_cmp;
}

/* ---- Sorting by keys. A sort without code of plain strings, or of signed integers, gathers each value's
   key into a record beside the value's address and merge sorts the records themselves: the comparisons
   read records that lie in order in memory instead of a value's head, body and buffer each. Merging keeps
   equal keys in their order, as the merge sort of values does, so the result is the one it would give. */

struct S_sort_key {
    U64 prefix;         /* the integer, or the string's first eight bytes as a big-endian number, zero-padded */
    SV *sv;
};

typedef I32 (*S_key_cmp)(const struct S_sort_key *x, const struct S_sort_key *y);

static I32 S_key_cmp_bytes(const struct S_sort_key *x, const struct S_sort_key *y)
{
    if (x->prefix != y->prefix)
        return x->prefix < y->prefix ? -1 : 1;
    /* The first eight bytes agree, and a shorter string's padding agrees with the other's bytes. */
    const STRLEN xlen = SvCUR(x->sv), ylen = SvCUR(y->sv);
    const STRLEN shorter = xlen < ylen ? xlen : ylen;
    if (shorter > 8) {
        const int r = memcmp(SvPVX_const(x->sv) + 8, SvPVX_const(y->sv) + 8, shorter - 8);
        if (r)
            return r < 0 ? -1 : 1;
    }
    return xlen < ylen ? -1 : xlen > ylen ? 1 : 0;
}

static I32 S_key_cmp_iv(const struct S_sort_key *x, const struct S_sort_key *y)
{
    return (IV)x->prefix < (IV)y->prefix ? -1 : (IV)x->prefix > (IV)y->prefix ? 1 : 0;
}

static U64 S_prefix_of(const char *pv, STRLEN len)
{
    U64 w = 0;
    for (STRLEN i = 0; i < 8; i++)
        w = (w << 8) | (i < len ? (U8)pv[i] : 0);
    return w;
}

/* Up to this many records are put in order by insertion before the merging starts. */
#define S_KEY_RUN 16

/* Sorts the n records at a, with b as room for as many; returns the one of the two that holds them in
   order. sign is 1 for ascending order and -1 for descending. A record from the right run goes first only
   when it is strictly before the left run's. */
static struct S_sort_key *S_merge_sort_keys(struct S_sort_key *a, struct S_sort_key *b, size_t n, S_key_cmp cmp, I32 sign)
{
    for (size_t lo = 0; lo < n; lo += S_KEY_RUN) {
        const size_t hi = lo + S_KEY_RUN < n ? lo + S_KEY_RUN : n;
        for (size_t i = lo + 1; i < hi; i++) {
            const struct S_sort_key k = a[i];
            size_t j = i;
            for (; j > lo && sign * cmp(&a[j - 1], &k) > 0; j--)
                a[j] = a[j - 1];
            a[j] = k;
        }
    }
    for (size_t width = S_KEY_RUN; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            if (mid < hi && sign * cmp(&a[mid - 1], &a[mid]) > 0) {
                while (i < mid && j < hi)
                    b[k++] = sign * cmp(&a[j], &a[i]) < 0 ? a[j++] : a[i++];
            }
            while (i < mid)
                b[k++] = a[i++];
            while (j < hi)
                b[k++] = a[j++];
        }
        struct S_sort_key *const t = a;
        a = b;
        b = t;
    }
    return a;
}

/* Sorts the values by their keys when the comparison is the plain one of strings (all of them strings
   with their string flag, all or none in UTF-8: their bytes then compare as the strings do) or of signed
   integers, and the merge sort is asked for; returns false, having done nothing, for any other sort.
   Nothing here can die but the allocation, and the values stay where they were until all are sorted. */
static bool S_sort_by_keys(SV **base, SSize_t max, U8 priv, bool all_sivs, bool overloading, U32 sort_flags)
{
    if (overloading || (sort_flags & SORTSV_QSORT))
        return false;
    S_key_cmp cmp;
    if (priv & OPpSORT_NUMERIC) {
        if (!all_sivs)
            return false;
        cmp = S_key_cmp_iv;
    }
    else {
        if (CopHINTS(TL_curcop) & HINT_LOCALE)
            return false;
        const U32 utf8 = SvUTF8(base[0]);
        for (SSize_t i = 0; i < max; i++)
            if (!SvPOK(base[i]) || SvUTF8(base[i]) != utf8)
                return false;
        cmp = S_key_cmp_bytes;
    }
    struct S_sort_key *keys;
    Newx(keys, 2 * (size_t)max, struct S_sort_key);
    SAVEFREEPV(keys);
    for (SSize_t i = 0; i < max; i++) {
        SV *const sv = base[i];
        keys[i].sv = sv;
        keys[i].prefix = cmp == S_key_cmp_iv ? (U64)SvIVX(sv) : S_prefix_of(SvPVX_const(sv), SvCUR(sv));
    }
    const struct S_sort_key *const sorted
        = S_merge_sort_keys(keys, keys + max, (size_t)max, cmp, (sort_flags & SORTSV_DESC) ? -1 : 1);
    for (SSize_t i = 0; i < max; i++)
        base[i] = sorted[i].sv;
    return true;
}

/* Runs the sort with code: on the sort's own stack set, under a record at its bottom that a return or a
   sub's end stops at; a sub gets its pad of a new depth. */
static void S_sort_with_code(SV **base, SSize_t max, CV *cv, HV *stash, bool is_xsub, bool hasargs, U32 sort_flags)
{
    /* a sub without the ($$) prototype sees the current @_ */
    if (cv && !hasargs)
        Tarn_sub_argv_demand();
    SAVETMPS;
    Tarn_save_pushptr(TL_op, SAVEt_OP);
    SAVEBOOL(TL_top_env->je_mustcatch);
    TL_top_env->je_mustcatch = true;
    PUSHSTACKi(TARNSI_SORT);
    if (!hasargs && !is_xsub) {
        SAVESPTR(TL_firstgv);
        SAVESPTR(TL_secondgv);
        SAVEHPTR(TL_sortstash);
        TL_firstgv = Tarn_gv_fetchpvn_flags("a", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
        TL_secondgv = Tarn_gv_fetchpvn_flags("b", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
        TL_sortstash = stash;
        SAVESPTR(GvSV(TL_firstgv));
        SAVESPTR(GvSV(TL_secondgv));
    }

    I32 gimme = G_ARRAY;
    CX_FRAME *cx;
    /* A compiled comparator's pad of the new depth exists before its record does (as for any call). */
    PADLIST *const padlist = cv && !is_xsub ? CvPADLIST(cv) : nullptr;
    const I32 depth = padlist ? CvDEPTH(cv) + 1 : 0;
    if (depth >= 2)
        Tarn_pad_push(padlist, depth);
    PUSHBLOCK(cx, CXt_NULL, TL_stack_base);
    if (cv) {
        cx->cx_blk.type = (U8)(CXt_SUB | (hasargs ? CXp_HASARGS : 0));
        cx->cx_blk.gimme = G_SCALAR;
        open_context_sub(cx, cv, nullptr, 0);
        if (!is_xsub) {
            CvDEPTH(cv) = depth;
            set_context_sub_pad(padlist, depth);
            if (hasargs)
                open_context_args(cx);
        }
    }
    cx->cx_blk.type |= CXp_MULTICALL;

    Tarn_sortsv_flags(base, (size_t)max, is_xsub ? S_sortcv_xsub : hasargs ? S_sortcv_stacked : S_sortcv,
                      sort_flags);

    /* The comparisons may have grown the record stack: the record is found again. */
    cx = &cxstack[cxstack_ix];
    if (cv) {
        /* The sub's part first; the head is then read from the record just popped. */
        pop_context_sub();
        cxstack_ix++;
    }
    SV **newsp;
    POPBLOCK(cx, TL_curpm);
    TARN_UNUSED(newsp);
    POPSTACK;
}

static void S_reverse_values(SV **base, SSize_t max)
{
    SV **from = base;
    SV **to = base + max;
    while (from < --to) {
        SV *const t = *from;
        *from++ = *to;
        *to = t;
    }
}

/* The sorted values of a magical array are stored back as copies, through its magic. */
static void S_store_back(AV *av, SV **values, SSize_t max)
{
    for (SSize_t i = 0; i < max; i++)
        values[i] = Tarn_newSVsv(values[i]);
    Tarn_av_clear(av);
    if (max > 0)
        Tarn_av_extend(av, max - 1);
    for (SSize_t i = 0; i < max; i++) {
        SV *const sv = values[i];
        SV **const stored = Tarn_av_store(av, (I32)i, sv);
        if (SvSMAGICAL(sv))
            Tarn_mg_set(sv);
        if (!stored)
            Tarn_sv_2mortal(sv);
    }
}

OP *Tarn_pp_sort(void)
{
    dSP;
    dMARK;
    dORIGMARK;
    const U8 priv = TL_op->op_private;
    const U8 flags = TL_op->op_flags;
    OP *const nextop = TL_op->op_next;

    const I32 gimme = (flags & OPf_WANT) ? (I32)(flags & OPf_WANT) : Tarn_dowantarray();
    if (gimme != G_ARRAY) {
        sp = mark;
        EXTEND(sp, 1);
        *++sp = &TL_sv_undef;
        PUTBACK;
        return nextop;
    }
    /* Room for signal handlers, so that none has to move the stack under the sort. */
    MEXTEND(sp, 20);

    U32 sort_flags = 0;
    if (priv & OPpSORT_DESCEND)
        sort_flags |= SORTSV_DESC;
    if (priv & OPpSORT_QSORT)
        sort_flags |= SORTSV_QSORT;
    if (priv & OPpSORT_STABLE)
        sort_flags |= SORTSV_STABLE;

    ENTER;
    SAVEVPTR(TL_sortcop);

    CV *cv = nullptr;
    HV *stash = CopSTASH(TL_curcop);
    bool is_xsub = false, hasargs = false;
    if (flags & OPf_STACKED) {
        if (flags & OPf_SPECIAL) {
            /* the block: its first op, past the enter of a block with its own scope */
            OP *kid = cUNOPx(cLISTOPx(TL_op)->op_first->op_sibling)->op_first;
            if (kid->op_type == OP_NULL && kid->op_targ == OP_LEAVE)
                TL_sortcop = cLISTOPx(kid)->op_first->op_next;
            else {
                while (kid->op_flags & OPf_KIDS)
                    kid = cUNOPx(kid)->op_first;
                TL_sortcop = kid;
            }
        }
        else {
            cv = S_sort_sub(*++mark, &stash, &is_xsub, &hasargs);
            TL_sortcop = is_xsub ? (OP *)cv : CvSTART(cv);
        }
    }
    else {
        TL_sortcop = nullptr;
    }

    AV *av = nullptr;
    bool magical = false;
    SV **src = mark + 1;
    SSize_t max = sp - mark;
    SV **base = ORIGMARK + 1;
    if (priv & OPpSORT_INPLACE) {
        (void)POPMARK; /* the assignment's */
        av = MUTABLE_AV(*sp);
        if (SvMAGICAL(av)) {
            magical = true;
            max = AvFILL(av) + 1;
            sp = ORIGMARK;
            MEXTEND(sp, max);
            for (SSize_t i = 0; i < max; i++) {
                SV **const svp = Tarn_av_fetch(av, (I32)i, 0);
                *++sp = svp ? *svp : nullptr;
            }
            PUTBACK;
            src = base = ORIGMARK + 1;
        }
        else {
            if (SvREADONLY(av))
                Tarn_croak("%s", TL_no_modify);
            /* kept from being changed by the comparisons; the mark goes when the sort's scope does */
            SvREADONLY_on(av);
            SAVESETSVFLAGS(MUTABLE_SV(av), SVf_READONLY, 0);
            max = AvFILLp(av) + 1;
            src = base = AvARRAY(av);
        }
    }

    bool all_sivs = true, overloading = false;
    struct S_sort_temps temps = {nullptr, 0};
    const SSize_t kept
        = S_prepare(base, src, max, TL_sortcop != nullptr, priv, &all_sivs, &overloading, &temps);
    if (av && !magical) {
        /* the slots of dropped nulls above the new end are cleared */
        for (SSize_t i = kept; i < max; i++)
            base[i] = nullptr;
        AvFILLp(av) = kept - 1;
    }
    max = kept;
    if (!av) {
        sp = base + max - 1;
        PUTBACK;
    }

    if (max > 1) {
        if (TL_sortcop)
            S_sort_with_code(base, max, cv, stash, is_xsub, hasargs, sort_flags);
        else if (!S_sort_by_keys(base, max, priv, all_sivs, overloading, sort_flags))
            Tarn_sortsv_flags(base, (size_t)max, S_builtin_cmp(priv, all_sivs, overloading), sort_flags);
        if (priv & OPpSORT_REVERSE)
            S_reverse_values(base, max);
    }
    S_restore_temps(&temps);
    if (magical)
        S_store_back(av, base, max);
    LEAVE;
    TL_stack_sp = av ? TL_stack_base + origmark : TL_stack_base + origmark + max;
    return nextop;
}
