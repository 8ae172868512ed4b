// pp_incdec.cpp: the ops that modify a variable in place: pre-decrement, post-increment and post-decrement,
// undef, chop and chomp, with the chop and chomp engines.
//
// The increments step a plain signed integer in place and hand everything else (floats, strings with the
// text increment, overloaded objects, overflow) to the value services.
#include "av.h"
#include "gv.h"
#include "hv.h"
#include "pp_num.h"

/* ---- Increments and decrements. ---- */

/* Arrays, hashes, code, formats, handles and real globs cannot be stepped. */
static inline void S_check_modifiable(const SV *sv)
{
    if (SvTYPE(sv) >= SVt_PVAV || isGV_with_GP(sv))
        Tarn_die("%s", TL_no_modify);
}

/* One step up or down: in place for a plain writable signed integer away from the end of its range,
   through the value services for everything else. Set-magic follows either way. */
static inline void S_step(SV *sv, bool up)
{
    if ((SvFLAGS(sv) & (SVf_IVisUV | SVf_READONLY | SVf_POK | SVf_NOK | SVf_IOK)) == SVf_IOK
        && SvIVX(sv) != (up ? IV_MAX : IV_MIN)) {
        SvIV_set(sv, up ? SvIVX(sv) + 1 : SvIVX(sv) - 1);
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
    }
    else if (up)
        Tarn_sv_inc(sv);
    else
        Tarn_sv_dec(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

OP *Tarn_pp_predec(void)
{
    SV *const sv = *TL_stack_sp;
    S_check_modifiable(sv);
    S_step(sv, false);
    return TL_op->op_next;
}

/* x++ and x--: the target keeps the old value. */
static OP *S_post(bool up)
{
    SV *const sv = *TL_stack_sp;
    S_check_modifiable(sv);
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setsv_flags(targ, sv, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
    S_step(sv, up);
    /* an undefined variable's x++ yields 0, while its x-- yields the undefined value */
    if (up && !SvOK(targ))
        Tarn_sv_setiv(targ, 0);
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_postinc(void)
{
    return S_post(true);
}

OP *Tarn_pp_postdec(void)
{
    return S_post(false);
}

/* ---- undef ---- */

/* A glob's fresh body: one reference, an empty scalar, the current line, itself as effective glob. */
static void S_undef_glob(GV *gv)
{
    HV *const stash = GvHV(gv);
    if (stash && HvNAME(stash))
        Tarn_linorder_isa_changed_in(stash);
    else if (GvCV(gv) && !GvCVGEN(gv) && GvSTASH(gv) && HvNAME(GvSTASH(gv)))
        Tarn_linorder_method_changed_in(GvSTASH(gv));
    Tarn_gp_free(gv);
    GP *gp;
    Newxz(gp, 1, GP);
    GvGP(gv) = Tarn_gp_ref(gp);
    GvSV(gv) = Tarn_newSV(0);
    gp->gp_line = CopLINE(TL_curcop);
    GvEGV(gv) = gv;
    GvFLAGS(gv) |= GVf_MULTI;
}

/* A scalar loses its string buffer and every value it held. */
static void S_undef_scalar(SV *sv)
{
    if (SvTYPE(sv) >= SVt_PV && SvPVX(sv) && SvLEN(sv)) {
        if (SvOOK(sv)) {
            const STRLEN delta = Tarn_sv_ook_offset(sv);
            SvPV_set(sv, SvPVX(sv) - delta);
            SvOOK_off(sv);
        }
        Safefree(SvPVX(sv));
        SvPV_set(sv, nullptr);
        SvLEN_set(sv, 0);
    }
    SvOK_off(sv);
    if (SvOOK(sv))
        Tarn_sv_backoff(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

OP *Tarn_pp_undef(void)
{
    OP *const op = TL_op;
    if (!op->op_private) {
        dSP;
        XPUSHs(&TL_sv_undef);
        PUTBACK;
        return op->op_next;
    }
    SV *const sv = *TL_stack_sp;
    *TL_stack_sp = &TL_sv_undef;
    if (!sv)
        return op->op_next;
    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, SVarg_DROP_STRING);

    switch (SvTYPE(sv)) {
    case SVt_NULL:
        break;
    case SVt_PVAV:
        Tarn_av_undef((AV *)sv);
        break;
    case SVt_PVHV:
        Tarn_hv_undef((HV *)sv);
        break;
    case SVt_PVCV:
        if (Tarn_cv_const_sv((CV *)sv) && Tarn_ckwarn(WARN_MISC)) {
            GV *const gv = CvGV((CV *)sv);
            const char *name = "(anonymous)";
            if (!(CvFLAGS((CV *)sv) & CVf_ANON) && gv)
                name = GvNAME(GvGP(gv) && GvEGV(gv) ? GvEGV(gv) : gv);
            Tarn_warner(WARN_MISC, "Constant subroutine %s undefined", name);
        }
        /* fall through */
    case SVt_PVFM: {
        /* the emptied sub keeps its name */
        GV *const gv = CvGV((CV *)sv);
        Tarn_cv_undef((CV *)sv);
        CvGV((CV *)sv) = gv;
        break;
    }
    case SVt_PVGV:
        if (SvFAKE(sv)) {
            Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
            if (SvSMAGICAL(sv))
                Tarn_mg_set(sv);
            break;
        }
        if (isGV_with_GP(sv) && GvGP(sv)) {
            S_undef_glob((GV *)sv);
            break;
        }
        S_undef_scalar(sv);
        break;
    default:
        S_undef_scalar(sv);
        break;
    }
    return op->op_next;
}

/* ---- The chop and chomp engines. ---- */

/* Each element of an array (that exists) or each value of a hash, for chop and chomp alike. */
static I32 S_each_value(SV *agg, SV *targ, I32 (*fn)(SV *targ, SV *sv))
{
    I32 count = 0;
    if (SvTYPE(agg) == SVt_PVAV) {
        AV *const av = (AV *)agg;
        const I32 max = SvRMAGICAL(av) ? Tarn_mg_size((SV *)av) : (I32)AvFILLp(av);
        for (I32 i = 0; i <= max; i++) {
            SV **const svp = Tarn_av_fetch(av, i, 0);
            if (svp && *svp != &TL_sv_undef)
                count += fn(targ, *svp);
        }
    }
    else {
        HV *const hv = (HV *)agg;
        (void)Tarn_hv_iterinit(hv);
        for (HE *he; (he = Tarn_hv_iternext_flags(hv, 0));)
            count += fn(targ, Tarn_hv_iterval(hv, he));
    }
    return count;
}

/* What chop and chomp do before they read a value: a shared key gets its own copy, a read-only value is
   refused, and under a source encoding a byte string is decoded. */
static void S_prepare_edit(SV *sv)
{
    if (SvREADONLY(sv)) {
        if (SvIsCOW_shared_hash(sv))
            Tarn_sv_force_normal_flags(sv, 0);
        if (SvREADONLY(sv))
            Tarn_croak("%s", TL_no_modify);
    }
    if (TL_encoding && !SvUTF8(sv))
        (void)Tarn_sv_recode_to_utf8(sv, TL_encoding);
}

/* The value's string as a buffer of its own, which may be shortened in place. */
static char *S_own_string(SV *sv, STRLEN *len)
{
    char *s = SvPV(sv, *len);
    if (*len && (!SvPOK(sv) || !SvLEN(sv)))
        s = Tarn_sv_pvn_force_flags(sv, len, 0);
    return s;
}

/* The value is cut to its first len bytes and is a string only. */
static void S_cut(SV *sv, char *s, STRLEN len)
{
    s[len] = '\0';
    SvCUR_set(sv, len);
    SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_IVisUV);
}

static I32 S_chop_one(SV *targ, SV *sv)
{
    Tarn_do_chop(targ, sv);
    return 0;
}

void Tarn_do_chop(SV *targ, SV *sv)
{
    if (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV) {
        (void)S_each_value(sv, targ, S_chop_one);
        return;
    }
    S_prepare_edit(sv);
    STRLEN len;
    char *const s = S_own_string(sv, &len);
    if (!len)
        Tarn_sv_setpvn(targ, "", 0);
    else if (SvUTF8(sv) && !IN_BYTES) {
        char *start = s + len - 1;
        while (start > s && UTF8_IS_CONTINUATION(*start))
            start--;
        const STRLEN clen = (STRLEN)(s + len - start);
        /* malformed UTF-8 at the end: nothing is removed, and the target stays as it was */
        if (Tarn_is_utf8_string((const U8 *)start, clen)) {
            Tarn_sv_setpvn(targ, start, clen);
            SvUTF8_on(targ);
            S_cut(sv, s, len - clen);
        }
    }
    else {
        Tarn_sv_setpvn(targ, s + len - 1, 1);
        SvUTF8_off(targ);
        S_cut(sv, s, len - 1);
        SvUTF8_off(sv);
    }
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

static I32 S_chomp_one(SV *targ, SV *sv)
{
    TARN_UNUSED(targ);
    return Tarn_do_chomp(sv);
}

/* The number of trailing bytes of s (length len) that match the separator rs, and in *count the characters
   they make; 0 when they do not match. Conversions of the separator to the value's encoding are made in
   new memory and freed before returning. */
static STRLEN S_separator_match(SV *rs, const char *s, STRLEN len, bool sv_utf8, I32 *count)
{
    STRLEN n;
    const char *sep = SvPV_flags(rs, n, 0);
    const bool rs_utf8 = SvUTF8(rs) != 0;
    STRLEN chars = rs_utf8 ? Tarn_sv_len_utf8(rs) : n;
    char *temp = nullptr;
    if (rs_utf8 && !sv_utf8) {
        bool is_utf8 = true;
        const char *const bytes = (const char *)Tarn_bytes_from_utf8((const U8 *)sep, &n, &is_utf8);
        if (is_utf8)
            return 0; /* a character above 0xff cannot end a byte string */
        sep = temp = (char *)bytes;
    }
    else if (!rs_utf8 && sv_utf8) {
        if (TL_encoding) {
            SV *const copy = Tarn_newSVpvn_flags(sep, n, SVs_TEMP);
            (void)Tarn_sv_recode_to_utf8(copy, TL_encoding);
            sep = SvPV_flags(copy, n, 0);
            chars = Tarn_sv_len_utf8(copy);
        }
        else
            sep = temp = (char *)Tarn_bytes_to_utf8((const U8 *)sep, &n);
    }
    STRLEN matched = 0;
    if (n == 1) {
        if (s[len - 1] == *sep) {
            matched = 1;
            *count = 1;
        }
    }
    else if (len >= n && memcmp(s + len - n, sep, n) == 0) {
        matched = n;
        *count = (I32)chars;
    }
    Safefree(temp);
    return matched;
}

I32 Tarn_do_chomp(SV *sv)
{
    SV *const rs = TL_rs;
    /* whole-file mode and record mode have nothing to remove */
    if (!rs || !TarnPP_okflags(rs))
        return 0;
    if (SvROK(rs) && SvIV(SvRV(rs)) > 0)
        return 0;
    if (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV)
        return S_each_value(sv, nullptr, S_chomp_one);
    S_prepare_edit(sv);
    STRLEN len;
    const char *const s = SvPV(sv, len);
    if (!s || !len)
        return 0;

    I32 count = 0;
    STRLEN rslen;
    (void)SvPV_flags(rs, rslen, 0);
    STRLEN cut = 0;
    if (!rslen) {
        /* paragraph mode: every trailing newline */
        while (cut < len && s[len - 1 - cut] == '\n')
            cut++;
        count = (I32)cut;
    }
    else
        cut = S_separator_match(rs, s, len, SvUTF8(sv) != 0, &count);
    if (!cut)
        return 0;
    STRLEN flen;
    char *const own = S_own_string(sv, &flen);
    S_cut(sv, own, flen - cut);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    return count;
}

/* ---- The chop and chomp ops. ---- */

/* The target alone in place of the list above the mark. */
static OP *S_list_done(SV **mark, SV *targ)
{
    SV **sp = mark;
    XPUSHs(targ);
    PUTBACK;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return TL_op->op_next;
}

OP *Tarn_pp_schop(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_do_chop(targ, *TL_stack_sp);
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_chop(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV **const mark = TL_stack_base + POPMARK;
    for (SV **p = mark + 1; p <= TL_stack_sp; p++)
        Tarn_do_chop(targ, *p);
    return S_list_done(mark, targ);
}

OP *Tarn_pp_schomp(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, Tarn_do_chomp(*TL_stack_sp));
    return TarnPP_un_done(targ);
}

OP *Tarn_pp_chomp(void)
{
    SV *const targ = PP_PADTARG(TL_op);
    SV **const mark = TL_stack_base + POPMARK;
    IV count = 0;
    for (SV **p = TL_stack_sp; p > mark; p--)
        count += Tarn_do_chomp(*p);
    Tarn_sv_setiv(targ, count);
    return S_list_done(mark, targ);
}
