// sv_str.cpp: string conversions and forcing, assignment and string buffers, editing strings in place and
// replacing a value's whole body.
#include <errno.h>
#include <limits.h>
#include <stdio.h>

#include "tarn.h"
#include "op_build.h"

/* Overload dispatch and save-stack values used here. */
enum {
    S_AMG_STRING = 10,          /* the "\"\"" conversion slot */
    S_AMG_CALL_UNARY = 8,
    S_SAVEt_FREEPV = 17,        /* save-stack entry: free a block at scope end */
};

/* All four imported bits of a glob. */
#define S_GVf_IMPORTED (GVf_IMPORTED_SV | GVf_IMPORTED_AV | GVf_IMPORTED_HV | GVf_IMPORTED_CV)

/* ---- Small shared steps. ---- */

/* The name of the running op, or null when no op runs. */
static const char *S_running_op_name(void)
{
    if (!TL_op)
        return nullptr;
    if (TL_op->op_type == OP_CUSTOM)
        return Tarn_custom_op_name(TL_op);
    return TL_op_name[TL_op->op_type];
}

/* A value written while taint checks are on and the current expression is tainted becomes tainted. */
static inline void S_taint(SV *sv)
{
    if (TL_tainting && TL_tainted)
        Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
}

static inline bool S_source_tainted(SV *ssv)
{
    return TL_tainting && TL_tainted && SvMAGICAL(ssv) && Tarn_sv_tainted(ssv);
}

static inline void S_set_magic(SV *sv)
{
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}


/* Clears the OK bits, the unsigned bit and UTF-8, undoing a chopped start first (on containers the same bit
   means something else). */
static inline void S_ok_off(SV *sv)
{
    if (SvOOK(sv) && SvTYPE(sv) < SVt_PVAV)
        Tarn_sv_backoff(sv);
    SvOK_off(sv);
}

/* Releases a string buffer the value owns (from its real allocation start) and leaves it without one. */
static void S_drop_buffer(SV *sv)
{
    char *pv = SvPVX(sv);
    if (pv && SvLEN(sv)) {
        if (SvOOK(sv))
            pv -= Tarn_sv_ook_offset(sv);
        Safefree(pv);
    }
    SvOOK_off(sv);
    SvPV_set(sv, nullptr);
    SvLEN_set(sv, 0);
    SvCUR_set(sv, 0);
}

/* The printed form of a float: printf's g conversion with 15 significant digits, trailing zeros dropped. */
static STRLEN S_nv_to_text(NV nv, char *buf, size_t size)
{
    const int n = snprintf(buf, size, "%.15g", nv);
    return n > 0 ? (STRLEN)n : 0;
}

static inline bool S_in_bytes(void)
{
    return TL_curcop && (CopHINTS(TL_curcop) & HINT_BYTES);
}

/* The name of a blessed referent's class and whether it is UTF-8; null for a stash without a name. */
static const char *S_stash_name(HV *stash, STRLEN *lenp, bool *utf8)
{
    /* The name lives in the hash's tail record: a hash without one has none. */
    const char *name = stash && HvHAS_AUX(stash) ? Tarn_hv_name(stash) : nullptr;
    *lenp = name ? strlen(name) : 0;
    *utf8 = false;
    return name;
}

/* ---- String conversions. ---- */

/* The printed form of a reference: built in a block that is freed when the current scope ends, so that the
   reference's own buffer and flags stay as they were. */
static char *S_ref_to_pv(SV *sv, STRLEN *lp, I32 flags)
{
    SV *const referent = SvRV(sv);
    if (referent && (SvFLAGS(referent) & SVf_OVERLOAD)) {
        SV *const tmpstr = Tarn_amagic_call(sv, &TL_sv_undef, S_AMG_STRING, S_AMG_CALL_UNARY);
        if (tmpstr && (!SvROK(tmpstr) || SvRV(tmpstr) != referent)) {
            STRLEN len;
            char *pv;
            if (SvPOK(tmpstr)) {
                pv = SvPVX(tmpstr);
                len = SvCUR(tmpstr);
            } else {
                pv = Tarn_sv_2pv_flags(tmpstr, &len, flags);
            }
            if (SvUTF8(tmpstr))
                SvUTF8_on(sv);
            else
                SvUTF8_off(sv);
            if (lp)
                *lp = len;
            return pv;
        }
    }

    char *buffer;
    char *retval;
    STRLEN len;
    if (!referent) {
        len = 7;
        retval = buffer = Tarn_savepvn("NULLREF", (I32)len);
    } else if (SvTYPE(referent) == SVt_REGEXP) {
        /* A pattern prints as its own wrapped text, straight from its buffer. */
        if (SvUTF8(referent))
            SvUTF8_on(sv);
        else
            SvUTF8_off(sv);
        TL_reginterp_cnt = (I32)((U32)TL_reginterp_cnt + RX_BODY(referent)->eval_group_count);
        if (lp)
            *lp = SvCUR(referent);
        return SvPVX(referent);
    } else {
        const char *const typestr = Tarn_sv_reftype(referent, 0);
        const STRLEN typelen = strlen(typestr);
        UV addr = (UV)(uintptr_t)referent;
        const char *stashname = nullptr;
        STRLEN stashnamelen = 0;
        if (SvOBJECT(referent)) {
            bool name_utf8;
            stashname = S_stash_name(SvSTASH(referent), &stashnamelen, &name_utf8);
            if (stashname) {
                if (name_utf8)
                    SvUTF8_on(sv);
                else
                    SvUTF8_off(sv);
            } else {
                stashname = "__ANON__";
                stashnamelen = 8;
            }
        }
        const STRLEN buffer_size = stashname ? stashnamelen + 1 + typelen + 3 + 16 + 2 : typelen + 21;
        Newx(buffer, buffer_size, char);

        /* Filled from the end: NUL, ")", the hex digits from the lowest, "x0(", the type, "=" and the class. */
        char *ptr = buffer + buffer_size;
        *--ptr = '\0';
        *--ptr = ')';
        do {
            *--ptr = "0123456789abcdef"[addr & 15];
        } while (addr >>= 4);
        *--ptr = 'x';
        *--ptr = '0';
        *--ptr = '(';
        ptr -= typelen;
        memcpy(ptr, typestr, typelen);
        if (stashname) {
            *--ptr = '=';
            ptr -= stashnamelen;
            memcpy(ptr, stashname, stashnamelen);
        }
        retval = ptr;
        len = (STRLEN)(buffer + buffer_size - 1 - ptr);
    }
    if (lp)
        *lp = len;
    Tarn_save_pushptr(buffer, S_SAVEt_FREEPV);
    return retval;
}

/* The full name of a real glob with "*" in front, in a new mortal value; the glob itself is not changed. */
static char *S_glob_to_pv(GV *gv, STRLEN *lp)
{
    SV *const buffer = Tarn_sv_newmortal();
    const U32 wasfake = SvFLAGS(gv) & SVf_FAKE;
    SvFAKE_off(gv);
    Tarn_gv_efullname4(buffer, gv, "*", true);
    SvFLAGS(gv) |= wasfake;
    if (lp)
        *lp = SvCUR(buffer);
    return SvPVX(buffer);
}

char *Tarn_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags)
{
    if (!sv) {
        if (lp)
            *lp = 0;
        return (char *)"";
    }

    if (SvGMAGICAL(sv)) {
        if (flags & SVarg_GET_MAGIC)
            Tarn_mg_get(sv);
        if (SvPOKp(sv)) {
            if (lp)
                *lp = SvCUR(sv);
            return SvPVX(sv);
        }
        if (SvIOKp(sv) || SvNOKp(sv)) {
            /* Only the private flag is added: the public ones stay as get-magic left them. */
            char tbuf[64];
            STRLEN len;
            if (SvIOKp(sv))
                len = (STRLEN)(SvIsUV(sv) ? Tarn_my_snprintf(tbuf, sizeof tbuf, "%lu", (unsigned long)SvUVX(sv))
                                          : Tarn_my_snprintf(tbuf, sizeof tbuf, "%ld", (long)SvIVX(sv)));
            else
                len = S_nv_to_text(SvNVX(sv), tbuf, sizeof tbuf);
            SvUPGRADE(sv, SVt_PV);
            char *s = SvGROW(sv, len + 1);
            memcpy(s, tbuf, len + 1);
            SvCUR_set(sv, len);
            SvPOKp_on(sv);
            if (lp)
                *lp = len;
            return s;
        }
        if (SvROK(sv))
            return S_ref_to_pv(sv, lp, flags);
    } else if (SvPOK(sv)) {
        /* Callers read a public string themselves; one that asks anyway gets the buffer. */
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    } else if (SvROK(sv)) {
        return S_ref_to_pv(sv, lp, flags);
    } else if (SvREADONLY(sv) && !SvOK(sv)) {
        if (lp)
            *lp = 0;
        if (flags & SVarg_UNDEF_NULL)
            return nullptr;
        if (Tarn_ckwarn(WARN_UNINITIALIZED))
            Tarn_report_uninit(sv);
        return (char *)"";
    } else if (SvIOK(sv) || (SvIOKp(sv) && !SvNOKp(sv))) {
        char buf[TARN_UIV_BUFSIZE];
        char *ebuf;
        SvUPGRADE(sv, SVt_PVIV);
        const char *const ptr = S_uiv_2buf(buf, SvIVX(sv), SvUVX(sv), SvIsUV(sv), &ebuf);
        const STRLEN len = (STRLEN)(ebuf - ptr);
        char *s = SvGROW(sv, len + 1);
        memcpy(s, ptr, len);
        s[len] = '\0';
        SvCUR_set(sv, len);
        SvPOK_on(sv);
        if (lp)
            *lp = len;
        return s;
    } else if (SvNOKp(sv)) {
        const int olderrno = errno;
        SvUPGRADE(sv, SVt_PVNV);
        char *s = SvGROW(sv, 35);
        const STRLEN len = S_nv_to_text(SvNVX(sv), s, SvLEN(sv));
        errno = olderrno;
        SvCUR_set(sv, len);
        SvPOK_on(sv);
        if (lp)
            *lp = len;
        return s;
    }

    if (isGV_with_GP(sv))
        return S_glob_to_pv((GV *)sv, lp);

    if (lp)
        *lp = 0;
    if (flags & SVarg_UNDEF_NULL)
        return nullptr;
    if (!TL_localizing && !SvPADTMP(sv) && Tarn_ckwarn(WARN_UNINITIALIZED))
        Tarn_report_uninit(sv);
    if (SvTYPE(sv) < SVt_PV)
        Tarn_sv_upgrade(sv, SVt_PV);
    return (char *)"";
}

/* A value's string as readers take it: its buffer when public, else the conversion with get-magic. */
static inline char *S_pv_of(SV *sv, STRLEN *lp)
{
    if (SvPOK(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    return Tarn_sv_2pv_flags(sv, lp, SVarg_GET_MAGIC);
}

/* The string of a value being copied from, which the copy only reads. */
static inline const char *S_source_pv(SV *ssv, STRLEN *lp)
{
    if (SvPOK(ssv)) {
        *lp = SvCUR(ssv);
        return SvPVX_const(ssv);
    }
    return Tarn_sv_2pv_flags(ssv, lp, SVarg_GET_MAGIC | SVarg_CONST_RESULT);
}

char *Tarn_sv_2pvbyte(SV *sv, STRLEN *lp)
{
    Tarn_sv_utf8_downgrade(sv, false);
    return S_pv_of(sv, lp);
}

char *Tarn_sv_2pvutf8(SV *sv, STRLEN *lp)
{
    Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
    return S_pv_of(sv, lp);
}

void Tarn_sv_copypv(SV *dsv, SV *ssv)
{
    STRLEN len;
    const char *s = S_source_pv(ssv, &len);
    Tarn_sv_setpvn(dsv, s, len);
    if (SvUTF8(ssv))
        SvUTF8_on(dsv);
    else
        SvUTF8_off(dsv);
}

/* ---- Forcing a value into a plain, modifiable string. ---- */

TARN_NORETURN static void S_croak_coerce(const SV *sv, bool readonly)
{
    const char *const type = Tarn_sv_reftype(sv, 0);
    const char *const opname = S_running_op_name();
    if (readonly) {
        if (opname)
            Tarn_croak("Can't coerce readonly %s to string in %s", type, opname);
        Tarn_croak("Can't coerce readonly %s to string", type);
    }
    /* Native code may force a container with no op running: name no op rather than read a missing one. */
    if (opname)
        Tarn_croak("Can't coerce %s to string in %s", type, opname);
    Tarn_croak("Can't coerce %s to string", type);
}

char *Tarn_sv_pvn_force_flags(SV *sv, STRLEN *lp, I32 flags)
{
    if (SvTHINKFIRST(sv) && !SvROK(sv))
        Tarn_sv_force_normal_flags(sv, 0);

    if (SvPOK(sv)) {
        if (lp)
            *lp = SvCUR(sv);
        return SvPVX(sv);
    }
    if (SvREADONLY(sv) && !(flags & SVarg_MUTABLE_RESULT))
        S_croak_coerce(sv, true);
    if ((SvTYPE(sv) > SVt_PVLV && SvTYPE(sv) != SVt_PVFM) || isGV_with_GP(sv))
        S_croak_coerce(sv, false);

    STRLEN len;
    char *s = Tarn_sv_2pv_flags(sv, &len, flags);
    if (lp)
        *lp = len;
    if (s != SvPVX(sv)) {
        /* The text lives elsewhere (a number's conversion never does): move it into the value's own buffer.
           A reference's text stays valid until the scope ends, after the reference is dropped. */
        if (SvROK(sv))
            Tarn_sv_unref_flags(sv, 0);
        SvUPGRADE(sv, SVt_PV);
        char *d = SvGROW(sv, len + 1);
        Move(s, d, len, char);
        SvCUR_set(sv, len);
        d[len] = '\0';
    }
    if (!SvPOK(sv)) {
        SvPOK_on(sv);
        S_taint(sv);
    }
    return SvPVX(sv);
}

char *Tarn_sv_pvbyten_force(SV *sv, STRLEN *lp)
{
    Tarn_sv_pvn_force_flags(sv, lp, SVarg_GET_MAGIC);
    Tarn_sv_utf8_downgrade(sv, false);
    if (lp)
        *lp = SvCUR(sv);
    return SvPVX(sv);
}

char *Tarn_sv_pvutf8n_force(SV *sv, STRLEN *lp)
{
    Tarn_sv_pvn_force_flags(sv, lp, SVarg_GET_MAGIC);
    Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
    if (lp)
        *lp = SvCUR(sv);
    return SvPVX(sv);
}

/* ---- Making a value normal before it is written. ---- */

/* Turns a glob copy back into a plain value holding the glob's name. */
static void S_sv_unglob(SV *sv)
{
    GV *const gv = (GV *)sv;
    SV *const temp = Tarn_sv_newmortal();
    SvFAKE_off(sv);
    Tarn_gv_efullname4(temp, gv, "*", true);

    if (GvGP(gv)) {
        if (GvCV(gv) && !GvCVGEN(gv) && GvSTASH(gv) && Tarn_hv_name(GvSTASH(gv)))
            Tarn_linorder_method_changed_in(GvSTASH(gv));
        Tarn_gp_free(gv);
    }
    if (GvSTASH(gv)) {
        Tarn_sv_del_backref((SV *)GvSTASH(gv), sv);
        GvSTASH(gv) = nullptr;
    }
    GvFLAGS(gv) &= ~(U32)GVf_MULTI;
    if (GvNAME_HEK(gv))
        Tarn_unshare_hek(GvNAME_HEK(gv));
    SvFLAGS(sv) &= ~(U32)SVp_SCREAM;

    /* The first six words of the glob body are the fields it shares with a PVMG body. */
    void *const old_body = SvANY(sv);
    XPVMG *const new_body = (XPVMG *)Tarn_new_body(SVt_PVMG);
    memcpy(new_body, old_body, sizeof(XPVMG));
    Tarn_del_body(SVt_PVGV, old_body);
    SvANY(sv) = new_body;
    SvFLAGS(sv) = (SvFLAGS(sv) & ~(U32)SVTYPEMASK) | SVt_PVMG;
    GvGP(gv) = nullptr;
    SvCUR_set(sv, 0);
    SvLEN_set(sv, 0);
    SvIV_set(sv, 0);

    Tarn_sv_setsv_flags(sv, temp, 0);
}

/* A compiled pattern being modified becomes a plain string holding a copy of its text; the pattern data goes
   with the old body into a value that is dropped at once. */
static void S_unpattern(SV *sv)
{
    const bool carry_mg = SvMAGIC(sv) || SvSTASH(sv);
    SV *const temp = Tarn_newSV_type(carry_mg ? SVt_PVMG : SVt_PV);
    if (carry_mg) {
        SvMAGIC(temp) = SvMAGIC(sv);
        SvMAGIC(sv) = nullptr;
        SvSTASH(temp) = SvSTASH(sv);
        SvSTASH(sv) = nullptr;
    }
    const STRLEN cur = SvCUR(sv);
    char *copy;
    Newx(copy, cur + 1, char);
    memcpy(copy, SvPVX(sv), cur);
    copy[cur] = '\0';
    SvCUR_set(temp, cur);
    SvLEN_set(temp, cur + 1);

    void *const pattern_body = SvANY(sv);
    char *const pattern_pv = SvPVX(sv);
    SvANY(sv) = SvANY(temp);
    SvPV_set(sv, copy);
    SvFLAGS(sv) = (SvFLAGS(sv) & ~(U32)(SVTYPEMASK | SVf_FAKE)) | SvTYPE(temp);
    SvANY(temp) = pattern_body;
    SvPV_set(temp, pattern_pv);
    SvFLAGS(temp) = SVt_REGEXP | SVf_FAKE;
    SvREFCNT_dec(temp);
}

void Tarn_sv_force_normal_flags(SV *sv, U32 flags)
{
    if (SvREADONLY(sv)) {
        if (SvIsCOW_shared_hash(sv)) {
            /* A shared key gets its own copy, also when the caller is about to overwrite it. */
            const char *const pvx = SvPVX_const(sv);
            const STRLEN len = SvCUR(sv);
            HEK *const hek = SvSHARED_HEK_FROM_PV(SvPVX(sv));
            SvFLAGS(sv) &= ~(U32)(SVf_FAKE | SVf_READONLY);
            SvPV_set(sv, nullptr);
            SvLEN_set(sv, 0);
            char *d = Tarn_sv_grow(sv, len + 1);
            memcpy(d, pvx, len);
            d[len] = '\0';
            Tarn_unshare_hek(hek);
        } else if (TL_curcop != &TL_compiling) {
            Tarn_croak("%s", TL_no_modify);
        } else {
            if (SvROK(sv))
                Tarn_sv_unref_flags(sv, flags);
            return;
        }
    }
    if (SvROK(sv))
        Tarn_sv_unref_flags(sv, flags);
    else if (SvFAKE(sv) && SvTYPE(sv) == SVt_PVGV)
        S_sv_unglob(sv);
    else if (SvFAKE(sv) && SvTYPE(sv) == SVt_REGEXP)
        S_unpattern(sv);
}

/* ---- Assignment. ---- */

/* Assigning a glob aliases the whole symbol: the target shares the source's glob body. */
static void S_glob_assign_glob(SV *dsv, SV *ssv, svtype dtype)
{
    if (dtype != SVt_PVGV) {
        const char *const name = GvNAME(ssv);
        const STRLEN len = (STRLEN)GvNAMELEN(ssv);
        if (dtype >= SVt_PV)
            S_drop_buffer(dsv);
        Tarn_sv_upgrade(dsv, SVt_PVGV);
        SvOK_off(dsv);
        SvFLAGS(dsv) |= SVp_SCREAM;
        GvSTASH(dsv) = GvSTASH(ssv);
        if (GvSTASH(dsv))
            Tarn_sv_add_backref((SV *)GvSTASH(dsv), dsv);
        Tarn_gv_name_set((GV *)dsv, name, (U32)len, GVarg_ADD);
        SvFAKE_on(dsv);
    }

    /* 0: nothing, 1: a method changed, 2: the inheritance changed. */
    int mro_changes = 0;
    if (GvGP(ssv)) {
        if (GvCVGEN(ssv)) {
            SvREFCNT_dec(GvCV(ssv));
            GvCV(ssv) = nullptr;
            GvCVGEN(ssv) = 0;
        } else if (GvCV(ssv)) {
            mro_changes = 1;
        }
    }
    if (GvGP(dsv) && !GvCVGEN(dsv) && GvCV(dsv))
        mro_changes = 1;
    if (GvNAME_HEK(dsv) && GvNAMELEN(dsv) == 3 && memEQ(GvNAME(dsv), "ISA", 3))
        mro_changes = 2;

    Tarn_gp_free((GV *)dsv);
    SvFLAGS(dsv) &= ~(U32)SVf_OK;
    SvFLAGS(dsv) |= SVp_SCREAM;
    GvFLAGS(dsv) &= ~(U32)GVf_INTRO;
    GvGP(dsv) = Tarn_gp_ref(GvGP(ssv));
    if (S_source_tainted(ssv))
        S_taint(dsv);
    if ((GvFLAGS(dsv) & S_GVf_IMPORTED) != S_GVf_IMPORTED && GvSTASH(dsv) != CopSTASH(TL_curcop))
        GvFLAGS(dsv) |= S_GVf_IMPORTED;
    GvFLAGS(dsv) |= GVf_MULTI;

    if (mro_changes == 2)
        Tarn_linorder_isa_changed_in(GvSTASH(dsv));
    else if (mro_changes == 1)
        Tarn_linorder_method_changed_in(GvSTASH(dsv));
}

/* The constant value of a constant sub, or null. */
static SV *S_cv_const_sv(const CV *cv)
{
    if (!cv || SvTYPE(cv) != SVt_PVCV || !(CvFLAGS(cv) & CVf_CONST))
        return nullptr;
    return CvXSUBANY(cv).xcv_const_sv;
}

/* Assigning a reference to a glob fills the one slot that matches the referent's kind. */
static void S_glob_assign_ref(SV *dsv, SV *ssv)
{
    GV *const gv = (GV *)dsv;
    SV *const sref = SvREFCNT_inc(SvRV(ssv));
    const svtype stype = SvTYPE(sref);
    SV *dref = nullptr;
    const bool intro = GvFLAGS(gv) & GVf_INTRO;
    if (intro) {
        GvFLAGS(gv) &= ~(U32)GVf_INTRO;
        GvGP(gv)->gp_line = CopLINE(TL_curcop);
        GvEGV(gv) = gv;
    }
    GvFLAGS(gv) |= GVf_MULTI;

    SV **location;
    U32 import_flag = 0;
    switch (stype) {
    case SVt_PVCV:
        location = (SV **)&GvCV(gv);
        import_flag = GVf_IMPORTED_CV;
        break;
    case SVt_PVHV:
        location = (SV **)&GvHV(gv);
        import_flag = GVf_IMPORTED_HV;
        break;
    case SVt_PVAV:
        location = (SV **)&GvAV(gv);
        import_flag = GVf_IMPORTED_AV;
        break;
    case SVt_PVIO:
        location = (SV **)&GvIOp(gv);
        break;
    case SVt_PVFM:
        location = (SV **)&GvFORM(gv);
        break;
    default:
        location = &GvSV(gv);
        import_flag = GVf_IMPORTED_SV;
        break;
    }

    if (intro) {
        if (stype == SVt_PVCV && GvCVGEN(gv)) {
            SvREFCNT_dec(GvCV(gv));
            GvCV(gv) = nullptr;
            GvCVGEN(gv) = 0;
        }
        Tarn_save_generic_svref(location);
    } else {
        dref = *location;
    }

    if (stype == SVt_PVCV && (*location != sref || GvCVGEN(gv))) {
        CV *const cv = (CV *)*location;
        if (cv) {
            if (!GvCVGEN(gv) && (CvROOT(cv) || CvXSUB(cv))) {
                SV *const old_const = S_cv_const_sv(cv);
                SV *const new_const = S_cv_const_sv((CV *)sref);
                if (!(old_const && new_const && old_const == new_const)) {
                    const bool loud = Tarn_ckwarn(WARN_REDEFINE);
                    if (loud || (old_const && (!new_const || Tarn_sv_cmp(old_const, new_const)))) {
                        const char *const pkg = GvSTASH(gv) ? Tarn_hv_name(GvSTASH(gv)) : nullptr;
                        GV *const egv = GvEGV(gv) ? GvEGV(gv) : gv;
                        Tarn_warner(WARN_REDEFINE,
                                    old_const ? "Constant subroutine %s::%s redefined" : "Subroutine %s::%s redefined",
                                    pkg ? pkg : "__ANON__", GvNAME(egv));
                    }
                }
            }
            if (!intro)
                Tarn_cv_ckproto_len(cv, gv, SvPOK(sref) ? SvPVX_const(sref) : nullptr,
                                    SvPOK(sref) ? SvCUR(sref) : 0);
        }
        GvCVGEN(gv) = 0;
        GvFLAGS(gv) |= GVf_ASSUMECV;
        if (GvSTASH(gv))
            Tarn_linorder_method_changed_in(GvSTASH(gv));
    }

    *location = sref;
    if (import_flag && !(GvFLAGS(gv) & import_flag) && CopSTASH(TL_curcop) != GvSTASH(gv))
        GvFLAGS(gv) |= import_flag;
    if (stype == SVt_PVAV && GvNAMELEN(gv) == 3 && memEQ(GvNAME(gv), "ISA", 3)) {
        Tarn_sv_magic(sref, dsv, TARN_MAGIC_isa, nullptr, 0);
        Tarn_linorder_isa_changed_in(GvSTASH(gv));
    }
    SvREFCNT_dec(dref);
    if (S_source_tainted(ssv))
        S_taint(dsv);
}

/* Readies the target of a plain integer or float: a value without a body gets the number's own type, one
   that holds a string the type that holds both. False when the second pass decides instead: a glob names a
   glob, and a container's slots are not a number's (a sub takes a prototype, the rest refuse). */
static bool S_number_target(SV *dsv, svtype dtype, svtype alone, svtype with_string)
{
    if (dtype == SVt_PVGV || dtype >= SVt_PVAV)
        return false;
    if (dtype == SVt_NULL)
        Tarn_sv_upgrade(dsv, alone);
    else if (dtype < with_string && dtype != alone)
        Tarn_sv_upgrade(dsv, with_string);
    return true;
}

TARN_NORETURN static void S_croak_container(const char *with_op, const char *without_op, const SV *sv)
{
    const char *const type = Tarn_sv_reftype(sv, 0);
    const char *const opname = S_running_op_name();
    if (opname)
        Tarn_croak(with_op, type, opname);
    Tarn_croak(without_op, type);
}

TARN_NOINLINE static void S_setsv_general(SV *dsv, SV *ssv, I32 flags)
{
    if (dsv == ssv)
        return;
    if (SvIS_FREED(dsv))
        Tarn_croak("panic: attempt to copy value %-p to a freed scalar %p", ssv ? ssv : &TL_sv_undef, (void *)dsv);
    if (SvTHINKFIRST(dsv))
        Tarn_sv_force_normal_flags(dsv, SVarg_DROP_STRING);
    if (!ssv)
        ssv = &TL_sv_undef;
    else if (SvIS_FREED(ssv))
        Tarn_croak("panic: attempt to copy freed scalar %p to %p", (void *)ssv, (void *)dsv);
    if (SvMAGICAL(dsv) && Tarn_mg_find(dsv, TARN_MAGIC_vstring))
        Tarn_mg_free(dsv);

    svtype stype = SvTYPE(ssv);
    svtype dtype = SvTYPE(dsv);

    /* First pass, by the source's type: plain integers and floats are done here, the rest settles the
       target's type. */
    switch (stype) {
    case SVt_NULL:
    undef_source:
        if (dtype != SVt_PVGV) {
            S_ok_off(dsv);
            return;
        }
        break;
    case SVt_IV:
        if (SvIOK(ssv)) {
            if (!S_number_target(dsv, dtype, SVt_IV, SVt_PVIV))
                goto second_pass;
            S_ok_off(dsv);
            SvIV_set(dsv, SvIVX(ssv));
            SvFLAGS(dsv) |= SVf_IOK | SVp_IOK | (SvFLAGS(ssv) & SVf_IVisUV);
            return;
        }
        if (SvROK(ssv)) {
            if (dtype < SVt_PV && dtype != SVt_IV)
                Tarn_sv_upgrade(dsv, SVt_IV);
            break;
        }
        goto undef_source;
    case SVt_NV:
        if (SvNOK(ssv)) {
            if (!S_number_target(dsv, dtype, SVt_NV, SVt_PVNV))
                goto second_pass;
            S_ok_off(dsv);
            SvNV_set(dsv, SvNVX(ssv));
            SvNOK_on(dsv);
            return;
        }
        goto undef_source;
    case SVt_PV:
    case SVt_PVFM:
        SvUPGRADE(dsv, SVt_PV);
        break;
    case SVt_PVIV:
        SvUPGRADE(dsv, SVt_PVIV);
        break;
    case SVt_PVNV:
        SvUPGRADE(dsv, SVt_PVNV);
        break;
    case SVt_REGEXP:
        SvUPGRADE(dsv, SVt_REGEXP);
        break;
    case SVt_PVGV:
    case SVt_PVLV:
        if (isGV_with_GP(ssv) && dtype <= SVt_PVGV) {
            S_glob_assign_glob(dsv, ssv, dtype);
            return;
        }
        /* FALLTHROUGH */
    case SVt_PVMG:
        if ((flags & SVarg_GET_MAGIC) && SvGMAGICAL(ssv)) {
            Tarn_mg_get(ssv);
            if (SvTYPE(ssv) != stype) {
                stype = SvTYPE(ssv);
                if (stype == SVt_PVGV && isGV_with_GP(ssv) && dtype <= SVt_PVGV) {
                    S_glob_assign_glob(dsv, ssv, dtype);
                    return;
                }
            }
        }
        SvUPGRADE(dsv, stype == SVt_PVLV ? SVt_PVNV : stype);
        break;
    default:
        S_croak_container("Bizarre copy of %s in %s", "Bizarre copy of %s", ssv);
    }

second_pass:
    dtype = SvTYPE(dsv);
    const U32 sflags = SvFLAGS(ssv);

    if (dtype == SVt_PVCV || dtype == SVt_PVFM) {
        /* Assigning to a sub sets its prototype. */
        if (SvOK(ssv)) {
            STRLEN len;
            const char *s = S_source_pv(ssv, &len);
            char *d = SvGROW(dsv, len + 1);
            Move(s, d, len, char);
            d[len] = '\0';
            SvCUR_set(dsv, len);
            SvOK_off(dsv);
            SvPOK_on(dsv);
            SvFLAGS(dsv) |= SvFLAGS(ssv) & SVf_UTF8;
        } else {
            SvOK_off(dsv);
        }
    } else if (dtype == SVt_PVAV || dtype == SVt_PVHV) {
        S_croak_container("Cannot copy to %s in %s", "Cannot copy to %s", dsv);
    } else if (sflags & SVf_ROK) {
        SV *const referent = SvRV(ssv);
        if (dtype == SVt_PVGV && isGV_with_GP(dsv)) {
            if (SvTYPE(referent) == SVt_PVGV && isGV_with_GP(referent)) {
                if (referent == dsv) {
                    if ((GvFLAGS(dsv) & S_GVf_IMPORTED) != S_GVf_IMPORTED && GvSTASH(dsv) != CopSTASH(TL_curcop))
                        GvFLAGS(dsv) |= S_GVf_IMPORTED;
                    GvFLAGS(dsv) |= GVf_MULTI;
                    return;
                }
                S_glob_assign_glob(dsv, referent, dtype);
                return;
            }
            S_glob_assign_ref(dsv, ssv);
            return;
        }
        if (dtype >= SVt_PV)
            S_drop_buffer(dsv);
        SvOK_off(dsv);
        SvRV_set(dsv, SvREFCNT_inc(referent));
        SvROK_on(dsv);
    } else if (dtype == SVt_PVGV && isGV_with_GP(dsv)) {
        /* A string, number or other glob name names the glob to alias. */
        if (sflags & SVf_OK) {
            GV *const gv = Tarn_gv_fetchsv(ssv, GVarg_ADD, SVt_PVGV);
            if (dsv != (SV *)gv) {
                Tarn_gp_free((GV *)dsv);
                GvGP(dsv) = Tarn_gp_ref(GvGP(gv));
            }
        } else if (Tarn_ckwarn(WARN_MISC)) {
            Tarn_warner(WARN_MISC, "Undefined value assigned to typeglob");
        }
    } else if (dtype == SVt_REGEXP && stype == SVt_REGEXP) {
        Tarn_reg_temp_copy((REGEXP *)dsv, (REGEXP *)ssv);
    } else if (sflags & SVp_POK) {
        SvFLAGS(dsv) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8);
        SvFLAGS(dsv) |= SVf_POK | SVp_POK;
        if ((flags & SVarg_SHARE_KEYS) && SvIsCOW_shared_hash(ssv)
            && !(SvFLAGS(dsv) & (SVs_OBJECT | SVs_GMG | SVs_SMG | SVs_RMG | SVf_FAKE | SVf_OOK | SVf_BREAK
                                 | SVf_READONLY))) {
            /* Share: the target holds one more count on the same shared key. */
            S_drop_buffer(dsv);
            Tarn_share_hek_hek(SvSHARED_HEK_FROM_PV(SvPVX(ssv)));
            SvPV_set(dsv, SvPVX(ssv));
            SvCUR_set(dsv, SvCUR(ssv));
            SvLEN_set(dsv, 0);
            SvFLAGS(dsv) |= SVf_READONLY | SVf_FAKE;
        } else if ((sflags & SVs_TEMP) && !(sflags & SVf_OOK) && !(flags & SVarg_COPY_ONLY) && SvREFCNT(ssv) == 1
                   && SvLEN(ssv) && ((flags & SVarg_TAKE_TEMP) || !(TL_op && TL_op->op_type == OP_AASSIGN))) {
            /* Take over: a temporary that nobody else holds gives up its buffer instead of being copied. A
               list assignment's value may stand on its stack twice: it says when it does not. */
            S_drop_buffer(dsv);
            SvPV_set(dsv, SvPVX(ssv));
            SvLEN_set(dsv, SvLEN(ssv));
            SvCUR_set(dsv, SvCUR(ssv));
            SvTEMP_off(dsv);
            SvOK_off(ssv);
            SvPV_set(ssv, nullptr);
            SvLEN_set(ssv, 0);
            SvCUR_set(ssv, 0);
            SvTEMP_off(ssv);
        } else {
            const STRLEN len = SvCUR(ssv);
            char *d = SvGROW(dsv, len + 1);
            Move(SvPVX_const(ssv), d, len, char);
            SvCUR_set(dsv, len);
            d[len] = '\0';
        }
        if (sflags & SVp_NOK)
            SvNV_set(dsv, SvNVX(ssv));
        if (sflags & SVp_IOK) {
            SvIV_set(dsv, SvIVX(ssv));
            if (sflags & SVf_IVisUV)
                SvIsUV_on(dsv);
        }
        SvFLAGS(dsv) |= sflags & (SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_UTF8);
        if (SvMAGICAL(ssv)) {
            const MAGIC *const vstring = Tarn_mg_find(ssv, TARN_MAGIC_vstring);
            if (vstring) {
                Tarn_sv_magic(dsv, nullptr, TARN_MAGIC_vstring, vstring->mg_ptr, vstring->mg_len);
                SvFLAGS(dsv) |= SVs_RMG;
            }
        }
    } else if (sflags & (SVp_IOK | SVp_NOK)) {
        S_ok_off(dsv);
        SvFLAGS(dsv) |= sflags & (SVf_IVisUV | SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK);
        if (sflags & SVp_IOK)
            SvIV_set(dsv, SvIVX(ssv));
        if (sflags & SVp_NOK)
            SvNV_set(dsv, SvNVX(ssv));
    } else if (isGV_with_GP(ssv)) {
        const U32 wasfake = sflags & SVf_FAKE;
        SvFAKE_off(ssv);
        Tarn_gv_efullname4(dsv, (GV *)ssv, "*", true);
        SvFLAGS(ssv) |= wasfake;
    } else {
        S_ok_off(dsv);
    }

    if (S_source_tainted(ssv))
        S_taint(dsv);
}

void Tarn_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags)
{
    /* The commonest copy first: a plain integer into a plain number holder that needs nothing else done,
       as the integer case below does it. */
    if (ssv && (SvFLAGS(ssv) & (SVTYPEMASK | SVf_IOK)) == (SVt_IV | SVf_IOK)) {
        const U32 df = SvFLAGS(dsv);
        const U32 dt = df & SVTYPEMASK;
        if ((dt == SVt_IV || dt == SVt_PVIV || dt == SVt_PVNV) && !(df & (SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK))) {
            SvIV_set(dsv, SvIVX(ssv));
            SvFLAGS(dsv) = (df & ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVf_IOK | SVp_IOK
                | (SvFLAGS(ssv) & SVf_IVisUV);
            return;
        }
    }
    /* The next commonest: a plain reference (no body, so no magic and no taint) into a bodiless holder that
       holds nothing a copy must first let go of (no reference, no buffer, not read-only or magical). */
    if (ssv && (SvFLAGS(ssv) & (SVTYPEMASK | SVf_ROK | SVf_IOK | SVs_MAGICAL)) == (SVt_IV | SVf_ROK)) {
        const U32 df = SvFLAGS(dsv);
        if ((df & SVTYPEMASK) == SVt_IV && !(df & (SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK))) {
            SvRV_set(dsv, SvREFCNT_inc_NN(SvRV(ssv)));
            SvFLAGS(dsv) = (df & ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVf_ROK;
            return;
        }
    }
    /* Then a plain string (its own buffer, no number beside it, neither a temporary nor magical) into a
       string holder that already has room for it and holds nothing a copy must first let go of, as the
       string case below copies it. */
    const U32 string_bodies = (1U << SVt_PV) | (1U << SVt_PVIV) | (1U << SVt_PVNV);
    if (ssv && (SvFLAGS(ssv) & (SVf_OK | SVs_TEMP | SVs_MAGICAL | SVf_FAKE)) == (SVf_POK | SVp_POK)
        && ((string_bodies >> (SvFLAGS(ssv) & 31)) & 1) && dsv != ssv) {
        const U32 df = SvFLAGS(dsv);
        const STRLEN len = SvCUR(ssv);
        if (((string_bodies >> (df & 31)) & 1) && !(df & (SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK))
            && SvLEN(dsv) > len) {
            char *const d = SvPVX(dsv);
            Move(SvPVX_const(ssv), d, len, char);
            d[len] = '\0';
            SvCUR_set(dsv, len);
            SvFLAGS(dsv) = (df & ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVf_POK | SVp_POK
                | (SvFLAGS(ssv) & SVf_UTF8);
            return;
        }
    }
    S_setsv_general(dsv, ssv, flags);
}

void Tarn_sv_setsv_mg(SV *dsv, SV *ssv)
{
    Tarn_sv_setsv_flags(dsv, ssv, SVarg_GET_MAGIC | SVarg_SHARE_KEYS | 0x400 /* no effect */);
    S_set_magic(dsv);
}

/* ---- Setting and appending string buffers. ---- */

void Tarn_sv_setpvn(SV *sv, const char *ptr, STRLEN len)
{
    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, SVarg_DROP_STRING);
    if (!ptr) {
        S_ok_off(sv);
        return;
    }
    if (len > (STRLEN)SSIZE_MAX)
        Tarn_croak("panic: sv_setpvn called with negative strlen");
    SvUPGRADE(sv, SVt_PV);
    /* Bytes from the value's own buffer lie within cur, so the buffer is already large enough and stays put. */
    char *d = SvGROW(sv, len + 1);
    Move(ptr, d, len, char);
    d[len] = '\0';
    SvCUR_set(sv, len);
    SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV);
    SvPOK_on(sv);
    S_taint(sv);
}

void Tarn_sv_setpvn_mg(SV *sv, const char *ptr, STRLEN len)
{
    Tarn_sv_setpvn(sv, ptr, len);
    S_set_magic(sv);
}

void Tarn_sv_setpv(SV *sv, const char *ptr)
{
    Tarn_sv_setpvn(sv, ptr, ptr ? strlen(ptr) : 0);
}

void Tarn_sv_setpv_mg(SV *sv, const char *ptr)
{
    Tarn_sv_setpv(sv, ptr);
    S_set_magic(sv);
}

void Tarn_sv_usepvn_flags(SV *sv, char *ptr, STRLEN len, U32 flags)
{
    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, SVarg_DROP_STRING);
    SvUPGRADE(sv, SVt_PV);
    if (!ptr) {
        S_ok_off(sv);
        if (flags & SVarg_SET_MAGIC)
            S_set_magic(sv);
        return;
    }
    /* Refused before the old buffer goes, so that the value stays whole. */
    if (!(flags & SVarg_HAS_NUL) && len > UV_MAX - 17)
        Tarn_croak("%s", TL_memory_wrap);
    S_drop_buffer(sv);
    STRLEN allocate;
    if (flags & SVarg_HAS_NUL) {
        allocate = len + 1;
    } else {
        allocate = (len + 1 + 7) & ~(STRLEN)7;
        ptr = (char *)Tarn_safesysrealloc(ptr, allocate);
        ptr[len] = '\0';
    }
    SvPV_set(sv, ptr);
    SvCUR_set(sv, len);
    SvLEN_set(sv, allocate);
    SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV);
    SvPOK_on(sv);
    S_taint(sv);
    if (flags & SVarg_SET_MAGIC)
        S_set_magic(sv);
}

void Tarn_sv_catpvn_flags(SV *dsv, const char *sstr, STRLEN len, I32 flags)
{
    STRLEN dlen;
    if (SvPOK(dsv) && !SvTHINKFIRST(dsv))
        dlen = SvCUR(dsv);
    else
        Tarn_sv_pvn_force_flags(dsv, &dlen, flags);

    /* Appending the value's own text: the source is found again relative to the buffer after growth. */
    const char *const base = SvPVX(dsv);
    const bool own = base && (uintptr_t)sstr >= (uintptr_t)base && (uintptr_t)sstr <= (uintptr_t)base + dlen;
    const STRLEN offset = own ? (STRLEN)(sstr - base) : 0;
    if (len > UV_MAX - 1 - dlen)
        Tarn_croak("%s", TL_memory_wrap);
    char *d = SvGROW(dsv, dlen + len + 1);
    if (own)
        sstr = d + offset;
    Move(sstr, d + dlen, len, char);
    SvCUR_set(dsv, dlen + len);
    d[dlen + len] = '\0';
    SvFLAGS(dsv) &= ~(U32)(SVf_OK | SVf_IVisUV);
    SvPOK_on(dsv);
    S_taint(dsv);
    if (flags & SVarg_SET_MAGIC)
        S_set_magic(dsv);
}

void Tarn_sv_catpvn(SV *dsv, const char *sstr, STRLEN len)
{
    Tarn_sv_catpvn_flags(dsv, sstr, len, SVarg_GET_MAGIC);
}

void Tarn_sv_catsv_flags(SV *dsv, SV *ssv, I32 flags)
{
    if (ssv) {
        STRLEN slen;
        const char *spv = S_source_pv(ssv, &slen);
        const bool sutf8 = SvUTF8(ssv) && !S_in_bytes();
        if ((flags & SVarg_GET_MAGIC) && SvGMAGICAL(dsv))
            Tarn_mg_get(dsv);
        const bool dutf8 = SvUTF8(dsv) && !S_in_bytes();
        if (dutf8 != sutf8) {
            if (dutf8) {
                /* The target stays as it is; an upgraded copy of the source is appended instead. */
                SV *const csv = Tarn_sv_2mortal(Tarn_newSVpvn(spv, slen));
                Tarn_sv_utf8_upgrade_flags_grow(csv, 0, 0);
                spv = SvPVX_const(csv);
                slen = SvCUR(csv);
            } else {
                Tarn_sv_utf8_upgrade_flags_grow(dsv, 0, slen);
            }
        }
        Tarn_sv_catpvn_flags(dsv, spv, slen, 0);
    }
    if (flags & SVarg_SET_MAGIC)
        S_set_magic(dsv);
}

void Tarn_sv_catpv(SV *dsv, const char *sstr)
{
    if (sstr)
        Tarn_sv_catpvn_flags(dsv, sstr, strlen(sstr), SVarg_GET_MAGIC);
}

void Tarn_sv_catpv_mg(SV *dsv, const char *sstr)
{
    Tarn_sv_catpv(dsv, sstr);
    S_set_magic(dsv);
}

/* ---- Editing in place. ---- */

void Tarn_sv_chop(SV *sv, const char *ptr)
{
    if (!ptr || !SvPOKp(sv))
        return;
    const char *start = SvPVX_const(sv);
    if (ptr == start)
        return;
    const STRLEN max = SvLEN(sv) ? SvLEN(sv) : SvCUR(sv);
    if ((uintptr_t)ptr <= (uintptr_t)start)
        Tarn_croak("panic: sv_chop ptr=%p, start=%p, end=%p", (const void *)ptr, (const void *)start,
                   (const void *)(start + max));
    const STRLEN delta = (STRLEN)((uintptr_t)ptr - (uintptr_t)start);

    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, 0);
    start = SvPVX_const(sv);
    /* The new start must lie within the string, not merely within the allocation. */
    if (delta > SvCUR(sv))
        Tarn_croak("panic: sv_chop ptr=%p (was %p), start=%p, end=%p", (const void *)(start + delta),
                   (const void *)ptr, (const void *)start, (const void *)(start + SvCUR(sv)));

    STRLEN old_delta;
    if (!SvOOK(sv)) {
        if (!SvLEN(sv)) {
            const STRLEN cur = SvCUR(sv);
            char *own;
            Newx(own, cur + 1, char);
            memcpy(own, SvPVX_const(sv), cur);
            own[cur] = '\0';
            SvPV_set(sv, own);
            SvLEN_set(sv, cur + 1);
        }
        SvOOK_on(sv);
        old_delta = 0;
    } else {
        old_delta = Tarn_sv_ook_offset(sv);
    }

    SvLEN_set(sv, SvLEN(sv) - delta);
    SvCUR_set(sv, SvCUR(sv) - delta);
    SvPV_set(sv, SvPVX(sv) + delta);
    const STRLEN total = delta + old_delta;
    U8 *const pv = (U8 *)SvPVX(sv);
    if (total < 256) {
        pv[-1] = (U8)total;
    } else {
        const U64 big = total;
        pv[-1] = 0;
        memcpy(pv - 1 - sizeof(U64), &big, sizeof(U64));
    }
}

void Tarn_sv_insert_flags(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen, U32 flags)
{
    if (!bigstr)
        Tarn_croak("Can't modify non-existent substring");
    STRLEN curlen;
    if (SvPOK(bigstr) && !SvTHINKFIRST(bigstr))
        curlen = SvCUR(bigstr);
    else
        Tarn_sv_pvn_force_flags(bigstr, &curlen, (I32)flags);
    SvFLAGS(bigstr) &= ~(U32)(SVf_OK | SVf_IVisUV);
    SvPOK_on(bigstr);

    if (offset > UV_MAX - 1 || len > UV_MAX - 1 - offset)
        Tarn_croak("%s", TL_memory_wrap);
    if (offset + len > curlen) {
        char *big = SvGROW(bigstr, offset + len + 1);
        Zero(big + curlen, offset + len - curlen, char);
        big[offset + len] = '\0';
        SvCUR_set(bigstr, offset + len);
    }
    S_taint(bigstr);

    if (littlelen > len) {
        const STRLEN i = littlelen - len;
        if (i > UV_MAX - 1 - SvCUR(bigstr))
            Tarn_croak("%s", TL_memory_wrap);
        char *big = SvGROW(bigstr, SvCUR(bigstr) + i + 1);
        char *const mid = big + offset + len;
        char *const bigend = big + SvCUR(bigstr);
        bigend[i] = '\0';
        Move(mid, mid + i, bigend - mid, char);
        Move(little, big + offset, littlelen, char);
        SvCUR_set(bigstr, SvCUR(bigstr) + i);
    } else if (littlelen == len) {
        Move(little, SvPVX(bigstr) + offset, len, char);
    } else {
        /* Shrinking: the shorter side of the string moves. */
        char *const big = SvPVX(bigstr);
        char *mid = big + offset;
        char *midend = mid + len;
        char *const bigend = big + SvCUR(bigstr);
        if (midend > bigend)
            Tarn_croak("panic: sv_insert");
        if (mid - big > bigend - midend) {
            if (littlelen) {
                Move(little, mid, littlelen, char);
                mid += littlelen;
            }
            const STRLEN tail = (STRLEN)(bigend - midend);
            Move(midend, mid, tail, char);
            mid += tail;
            *mid = '\0';
            SvCUR_set(bigstr, (STRLEN)(mid - big));
        } else if (offset) {
            midend -= littlelen;
            mid = midend;
            Move(big, midend - offset, offset, char);
            Tarn_sv_chop(bigstr, midend - offset);
            Move(little, mid, littlelen, char);
        } else if (littlelen) {
            midend -= littlelen;
            Tarn_sv_chop(bigstr, midend);
            Move(little, midend, littlelen, char);
        } else {
            Tarn_sv_chop(bigstr, midend);
        }
    }
    S_set_magic(bigstr);
}

/* ---- Replacing a whole body. ---- */

void Tarn_sv_replace(SV *sv, SV *nsv)
{
    const U32 refcnt = SvREFCNT(sv);
    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, SVarg_DROP_STRING);
    if (SvREFCNT(nsv) != 1)
        Tarn_croak("panic: reference miscount on nsv in sv_replace() (%lu != 1)", (unsigned long)SvREFCNT(nsv));
    if (SvMAGICAL(sv)) {
        if (SvMAGICAL(nsv))
            Tarn_mg_free(nsv);
        else
            SvUPGRADE(nsv, SVt_PVMG);
        SvMAGIC(nsv) = SvMAGIC(sv);
        SvFLAGS(nsv) |= SvMAGICAL(sv);
        SvFLAGS(sv) &= ~(U32)SVs_MAGICAL;
        SvMAGIC(sv) = nullptr;
    }
    SvREFCNT(sv) = 0;
    Tarn_sv_clear(sv);

    StructCopy(nsv, sv, SV);
    if (SvTYPE(sv) == SVt_IV)
        SvANY(sv) = (void *)((char *)sv - 8);
    SvREFCNT(sv) = refcnt;

    /* The donor's head goes back to the free list, unless it was released during global destruction. */
    const U32 nflags = SvFLAGS(nsv);
    SvREFCNT(nsv) = 0;
    SvFLAGS(nsv) = SVTYPE_FREE;
    if (!(nflags & SVf_BREAK)) {
        SvANY(nsv) = TL_sv_root;
        TL_sv_root = nsv;
    }
    --TL_sv_count;
}
