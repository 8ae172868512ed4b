// mg.cpp: magic: attaching and removing records, weak references and their referrer lists, the 33
// function tables, and running get, set, length, clear, copy, localise and free under protection.
#include "tarn.h"

extern "C" {
const char TL_no_modify[] = "Modification of a read-only value attempted";
}

/* ---- The function tables. ---- */

#define VT(g, s, l, c, f) { g, s, l, c, f, nullptr, nullptr, nullptr }
extern "C" {
const MGVTBL TL_vtbl_sv = VT(Tarn_magic_get, Tarn_magic_set, Tarn_magic_len, nullptr, nullptr);
const MGVTBL TL_vtbl_env = VT(nullptr, Tarn_magic_set_all_env, nullptr, Tarn_magic_clear_all_env, nullptr);
const MGVTBL TL_vtbl_envelem = VT(nullptr, Tarn_magic_setenv, nullptr, Tarn_magic_clearenv, nullptr);
const MGVTBL TL_vtbl_sig = VT(nullptr, nullptr, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_sigelem = VT(Tarn_magic_getsig, Tarn_magic_setsig, nullptr, Tarn_magic_clearsig, nullptr);
const MGVTBL TL_vtbl_pack = VT(nullptr, nullptr, Tarn_magic_sizepack, Tarn_magic_wipepack, nullptr);
const MGVTBL TL_vtbl_packelem = VT(Tarn_magic_getpack, Tarn_magic_setpack, nullptr, Tarn_magic_clearpack, nullptr);
const MGVTBL TL_vtbl_dbline = VT(nullptr, Tarn_magic_setdbline, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_isa = VT(nullptr, Tarn_magic_setisa, nullptr, Tarn_magic_clearisa, nullptr);
const MGVTBL TL_vtbl_isaelem = VT(nullptr, Tarn_magic_setisa, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_arylen = VT(Tarn_magic_getarylen, Tarn_magic_setarylen, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_arylen_p = VT(nullptr, nullptr, nullptr, nullptr, Tarn_magic_freearylen_p);
const MGVTBL TL_vtbl_mglob = VT(nullptr, Tarn_magic_setmglob, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_nkeys = VT(Tarn_magic_getnkeys, Tarn_magic_setnkeys, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_taint = VT(Tarn_magic_gettaint, Tarn_magic_settaint, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_substr = VT(Tarn_magic_getsubstr, Tarn_magic_setsubstr, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_vec = VT(Tarn_magic_getvec, Tarn_magic_setvec, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_pos = VT(Tarn_magic_getpos, Tarn_magic_setpos, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_bm = VT(nullptr, Tarn_magic_setregexp, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_fm = VT(nullptr, Tarn_magic_setregexp, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_uvar = VT(Tarn_magic_getuvar, Tarn_magic_setuvar, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_defelem = VT(Tarn_magic_getdefelem, Tarn_magic_setdefelem, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_regexp = VT(nullptr, Tarn_magic_setregexp, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_regdata = VT(nullptr, nullptr, Tarn_magic_regdata_cnt, nullptr, nullptr);
const MGVTBL TL_vtbl_regdatum = VT(Tarn_magic_regdatum_get, Tarn_magic_regdatum_set, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_amagic = VT(nullptr, Tarn_magic_setamagic, nullptr, nullptr, Tarn_magic_setamagic);
const MGVTBL TL_vtbl_amagicelem = VT(nullptr, Tarn_magic_setamagic, nullptr, nullptr, Tarn_magic_setamagic);
const MGVTBL TL_vtbl_backref = VT(nullptr, nullptr, nullptr, nullptr, Tarn_magic_killbackrefs);
const MGVTBL TL_vtbl_ovrld = VT(nullptr, nullptr, nullptr, nullptr, Tarn_magic_freeovrld);
const MGVTBL TL_vtbl_utf8 = VT(nullptr, Tarn_magic_setutf8, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_collxfrm = VT(nullptr, Tarn_magic_setcollxfrm, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_hintselem = VT(nullptr, Tarn_magic_sethint, nullptr, Tarn_magic_clearhint, nullptr);
const MGVTBL TL_vtbl_hints = VT(nullptr, nullptr, nullptr, Tarn_magic_clearhints, nullptr);
}

/* ---- Attaching and removing records. ---- */

MAGIC *Tarn_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name, I32 namlen)
{
    SvUPGRADE(sv, SVt_PVMG);
    MAGIC *mg;
    Newxz(mg, 1, MAGIC);
    mg->mg_moremagic = SvMAGIC(sv);
    SvMAGIC(sv) = mg;

    /* An object that is the value itself, or a glob holding the value, would make a loop of counts. */
    if (!obj || obj == sv || how == TARN_MAGIC_arylen || how == TARN_MAGIC_symtab
        || (SvTYPE(obj) == SVt_PVGV && isGV_with_GP(obj)
            && (GvSV(obj) == sv || (SV *)GvIOp(obj) == sv || (SV *)GvCV(obj) == sv || (SV *)GvHV(obj) == sv
                || (SV *)GvAV(obj) == sv || (SV *)GvFORM(obj) == sv))) {
        mg->mg_obj = obj;
    } else {
        mg->mg_obj = SvREFCNT_inc(obj);
        mg->mg_flags |= MGf_REFCOUNTED;
    }

    /* A handle tied to a reference to its own glob: the reference must not keep the glob alive. */
    if (how == TARN_MAGIC_tiedscalar && SvTYPE(sv) == SVt_PVIO && obj && SvROK(obj)
        && SvTYPE(SvRV(obj)) == SVt_PVGV && isGV_with_GP(SvRV(obj)) && (SV *)GvIOp(SvRV(obj)) == sv)
        Tarn_sv_rvweaken(obj);

    mg->mg_type = (char)how;
    mg->mg_len = namlen;
    if (name) {
        if (namlen > 0)
            mg->mg_ptr = Tarn_savepvn(name, namlen);
        else if (namlen == HEf_SVKEY_LEN)
            mg->mg_ptr = (char *)SvREFCNT_inc((SV *)name);
        else
            mg->mg_ptr = (char *)name;
    }
    mg->mg_virtual = vtable;

    Tarn_mg_magical(sv);
    if (SvGMAGICAL(sv))
        SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_POK);
    return mg;
}

/* The table each letter gets when attached by letter; null for letters that take none. */
static bool S_vtbl_for(int how, const MGVTBL **vtable)
{
    switch (how) {
    case TARN_MAGIC_sv: *vtable = &TL_vtbl_sv; return true;
    case TARN_MAGIC_arylen: *vtable = &TL_vtbl_arylen; return true;
    case TARN_MAGIC_rhash: *vtable = nullptr; return true;
    case TARN_MAGIC_pos: *vtable = &TL_vtbl_pos; return true;
    case TARN_MAGIC_symtab: *vtable = nullptr; return true;
    case TARN_MAGIC_backref: *vtable = &TL_vtbl_backref; return true;
    case TARN_MAGIC_arylen_p: *vtable = nullptr; return true;
    case TARN_MAGIC_overload: *vtable = &TL_vtbl_amagic; return true;
    case TARN_MAGIC_bm: *vtable = &TL_vtbl_bm; return true;
    case TARN_MAGIC_regdata: *vtable = &TL_vtbl_regdata; return true;
    case TARN_MAGIC_env: *vtable = &TL_vtbl_env; return true;
    case TARN_MAGIC_hints: *vtable = &TL_vtbl_hints; return true;
    case TARN_MAGIC_isa: *vtable = &TL_vtbl_isa; return true;
    case TARN_MAGIC_dbfile: *vtable = nullptr; return true;
    case TARN_MAGIC_tied: *vtable = &TL_vtbl_pack; return true;
    case TARN_MAGIC_sig: *vtable = &TL_vtbl_sig; return true;
    case TARN_MAGIC_uvar: *vtable = &TL_vtbl_uvar; return true;
    case TARN_MAGIC_overload_elem: *vtable = &TL_vtbl_amagicelem; return true;
    case TARN_MAGIC_overload_table: *vtable = &TL_vtbl_ovrld; return true;
    case TARN_MAGIC_regdatum: *vtable = &TL_vtbl_regdatum; return true;
    case TARN_MAGIC_envelem: *vtable = &TL_vtbl_envelem; return true;
    case TARN_MAGIC_fm: *vtable = &TL_vtbl_fm; return true;
    case TARN_MAGIC_regex_global: *vtable = &TL_vtbl_mglob; return true;
    case TARN_MAGIC_hintselem: *vtable = &TL_vtbl_hintselem; return true;
    case TARN_MAGIC_isaelem: *vtable = &TL_vtbl_isaelem; return true;
    case TARN_MAGIC_nkeys: *vtable = &TL_vtbl_nkeys; return true;
    case TARN_MAGIC_dbline: *vtable = &TL_vtbl_dbline; return true;
    case TARN_MAGIC_collxfrm: *vtable = &TL_vtbl_collxfrm; return true;
    case TARN_MAGIC_tiedelem:
    case TARN_MAGIC_tiedscalar: *vtable = &TL_vtbl_packelem; return true;
    case TARN_MAGIC_qr: *vtable = &TL_vtbl_regexp; return true;
    case TARN_MAGIC_sigelem: *vtable = &TL_vtbl_sigelem; return true;
    case TARN_MAGIC_taint: *vtable = &TL_vtbl_taint; return true;
    case TARN_MAGIC_vec: *vtable = &TL_vtbl_vec; return true;
    case TARN_MAGIC_vstring: *vtable = nullptr; return true;
    case TARN_MAGIC_utf8: *vtable = &TL_vtbl_utf8; return true;
    case TARN_MAGIC_substr: *vtable = &TL_vtbl_substr; return true;
    case TARN_MAGIC_defelem: *vtable = &TL_vtbl_defelem; return true;
    case TARN_MAGIC_ext: *vtable = nullptr; return true;
    default: return false;
    }
}

void Tarn_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen)
{
    if (SvREADONLY(sv) && !(SvFAKE(sv) && SvTYPE(sv) < SVt_PVMG) && TL_curcop != &TL_compiling
        && how != TARN_MAGIC_sv && how != TARN_MAGIC_backref && how != TARN_MAGIC_bm && how != TARN_MAGIC_fm
        && how != TARN_MAGIC_regex_global)
        Tarn_croak("%s", TL_no_modify);

    if (SvMAGICAL(sv) || (how == TARN_MAGIC_taint && SvTYPE(sv) >= SVt_PVMG)) {
        MAGIC *mg = Tarn_mg_find(sv, how);
        if (mg) {
            if (how == TARN_MAGIC_taint) {
                mg->mg_len |= 1;
                SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_POK);
            }
            return;
        }
    }

    const MGVTBL *vtable;
    if (!S_vtbl_for(how, &vtable))
        Tarn_croak("Don't know how to handle magic of type \\%o", how);

    MAGIC *mg = Tarn_sv_magicext(sv, obj, how, vtable, name, namlen);
    switch (how) {
    case TARN_MAGIC_taint:
        mg->mg_len = 1;
        break;
    case TARN_MAGIC_dbfile:
    case TARN_MAGIC_ext:
        SvRMAGICAL_on(sv);
        break;
    default:
        break;
    }
}

/* Releases what one record holds: its data pointer and counted object; the record itself is the caller's. */
static void S_mg_release(MAGIC *mg)
{
    if (mg->mg_ptr && mg->mg_type != TARN_MAGIC_regex_global) {
        /* Position caches and collation keys own their buffers whatever their length says. */
        if (mg->mg_len > 0 || mg->mg_type == TARN_MAGIC_utf8 || mg->mg_type == TARN_MAGIC_collxfrm)
            Safefree(mg->mg_ptr);
        else if (mg->mg_len == HEf_SVKEY_LEN)
            SvREFCNT_dec((SV *)mg->mg_ptr);
    }
    if (mg->mg_flags & MGf_REFCOUNTED)
        SvREFCNT_dec(mg->mg_obj);
}

int Tarn_sv_unmagic(SV *sv, int type)
{
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv))
        return 0;
    MAGIC **mgp = &SvMAGIC(sv);
    for (MAGIC *mg = *mgp; mg; mg = *mgp) {
        if (mg->mg_type == type) {
            const MGVTBL *const vtbl = mg->mg_virtual;
            *mgp = mg->mg_moremagic;
            if (vtbl && vtbl->svt_free)
                vtbl->svt_free(sv, mg);
            if (mg->mg_ptr && mg->mg_type != TARN_MAGIC_regex_global) {
                if (mg->mg_len > 0)
                    Safefree(mg->mg_ptr);
                else if (mg->mg_len == HEf_SVKEY_LEN)
                    SvREFCNT_dec((SV *)mg->mg_ptr);
                else if (mg->mg_type == TARN_MAGIC_utf8 || mg->mg_type == TARN_MAGIC_collxfrm)
                    Safefree(mg->mg_ptr);
            }
            if (mg->mg_flags & MGf_REFCOUNTED)
                SvREFCNT_dec(mg->mg_obj);
            Safefree(mg);
        } else {
            mgp = &mg->mg_moremagic;
        }
    }
    if (!SvMAGIC(sv)) {
        SvFLAGS(sv) &= ~(U32)SVs_MAGICAL;
        /* The public flags come back from their private twins. */
        SvFLAGS(sv) |= (SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK)) >> 4;
    } else if (SvMAGICAL(sv)) {
        Tarn_mg_magical(sv);
    }
    return 0;
}

/* ---- Weak references. ---- */

SV *Tarn_sv_rvweaken(SV *sv)
{
    const SV *test = sv;
    if (SvTYPE(sv) == SVt_BIND && SvRV(sv))
        test = SvRV(sv);
    if (!(SvFLAGS(test) & 0xff00))
        return sv;
    if (!SvROK(sv))
        Tarn_croak("Can't weaken a nonreference");
    if (SvWEAKREF(sv)) {
        if (Tarn_ckwarn(WARN_MISC))
            Tarn_warner(WARN_MISC, "Reference is already weak");
        return sv;
    }
    SV *tsv = SvRV(sv);
    Tarn_sv_add_backref(tsv, sv);
    SvFLAGS(sv) |= SVf_WEAKREF;
    SvREFCNT_dec(tsv);
    return sv;
}

static AV *S_new_backref_av(void)
{
    AV *av = (AV *)Tarn_newSV_type(SVt_PVAV);
    AvREAL_off(av);
    return av;
}

void Tarn_sv_add_backref(SV *tsv, SV *sv)
{
    AV *av;
    if (SvTYPE(tsv) == SVt_PVHV) {
        AV **const avp = Tarn_hv_backreferences_p((HV *)tsv);
        av = *avp;
        if (!av) {
            MAGIC *const mg = SvRMAGICAL(tsv) ? Tarn_mg_find(tsv, TARN_MAGIC_backref) : nullptr;
            if (mg) {
                av = (AV *)mg->mg_obj;
                /* The array moves to the hash's own record: the magic must neither free it nor count it. */
                mg->mg_obj = nullptr;
                mg->mg_virtual = nullptr;
                mg->mg_flags &= ~MGf_REFCOUNTED;
                Tarn_sv_unmagic(tsv, TARN_MAGIC_backref);
            } else {
                av = S_new_backref_av();
                SvREFCNT_inc_simple_void_NN(av);
            }
            *avp = av;
        }
    } else {
        MAGIC *const mg = SvMAGICAL(tsv) ? Tarn_mg_find(tsv, TARN_MAGIC_backref) : nullptr;
        if (mg) {
            av = (AV *)mg->mg_obj;
        } else {
            av = S_new_backref_av();
            Tarn_sv_magic(tsv, (SV *)av, TARN_MAGIC_backref, nullptr, 0);
        }
    }
    if (AvFILLp(av) >= AvMAX(av))
        Tarn_av_extend(av, AvFILLp(av) + 1);
    AvARRAY(av)[++AvFILLp(av)] = sv;
}

void Tarn_sv_del_backref(SV *tsv, SV *sv)
{
    AV *av = nullptr;
    if (SvTYPE(tsv) == SVt_PVHV && HvHAS_AUX(tsv)) {
        AV **const avp = Tarn_hv_backreferences_p((HV *)tsv);
        av = *avp;
    }
    if (!av) {
        const MAGIC *const mg = SvMAGICAL(tsv) ? Tarn_mg_find(tsv, TARN_MAGIC_backref) : nullptr;
        if (!mg)
            Tarn_croak("panic: del_backref");
        av = (AV *)mg->mg_obj;
    }
    SV **svp = AvARRAY(av);
    for (SSize_t i = AvFILLp(av); i >= 0; i--) {
        if (svp[i] == sv) {
            const SSize_t fill = AvFILLp(av);
            if (i != fill)
                svp[i] = svp[fill];
            svp[fill] = nullptr;
            AvFILLp(av) = fill - 1;
        }
    }
}

int Tarn_sv_kill_backrefs(SV *sv, AV *av)
{
    TARN_UNUSED(sv);
    SV **svp = AvARRAY(av);
    if (svp) {
        for (SSize_t i = 0; i <= AvFILLp(av); i++) {
            SV *referrer = svp[i];
            if (!referrer)
                continue;
            if (SvWEAKREF(referrer)) {
                SvRV_set(referrer, nullptr);
                SvFLAGS(referrer) &= ~(U32)(0xff00 | SVf_IVisUV | SVf_UTF8);
                if (SvOOK(referrer))
                    Tarn_sv_backoff(referrer);
                SvFLAGS(referrer) &= ~(U32)(SVf_ROK | SVf_WEAKREF);
                if (SvSMAGICAL(referrer))
                    Tarn_mg_set(referrer);
            } else if (SvTYPE(referrer) == SVt_PVGV || SvTYPE(referrer) == SVt_PVLV) {
                GvSTASH(referrer) = nullptr;
            } else {
                Tarn_croak("panic: magic_killbackrefs (flags=%lx)", (unsigned long)SvFLAGS(referrer));
            }
            svp[i] = nullptr;
        }
    }
    SvREFCNT_dec(av);
    return 0;
}

/* ---- Finding and counting. ---- */

MAGIC *Tarn_mg_find(const SV *sv, int type)
{
    if (!sv || SvTYPE(sv) < SVt_PVMG)
        return nullptr;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == type)
            return mg;
    return nullptr;
}

void Tarn_mg_magical(SV *sv)
{
    SvFLAGS(sv) &= ~(U32)SVs_MAGICAL;
    if (SvTYPE(sv) < SVt_PVMG)
        return;
    MAGIC *mg = SvMAGIC(sv);
    if (!mg)
        return;
    for (; mg; mg = mg->mg_moremagic) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        if (vtbl) {
            if (vtbl->svt_get && !(mg->mg_flags & MGf_GSKIP))
                SvFLAGS(sv) |= SVs_GMG;
            if (vtbl->svt_set)
                SvFLAGS(sv) |= SVs_SMG;
            if (vtbl->svt_clear)
                SvFLAGS(sv) |= SVs_RMG;
        }
    }
    if (!(SvFLAGS(sv) & (SVs_GMG | SVs_SMG)))
        SvFLAGS(sv) |= SVs_RMG;
}

/* ---- Protection around a method call: flags off for the call, back afterwards, also after a die. ---- */

struct magic_state {
    SV *mgs_sv;
    U32 mgs_flags;
    I32 mgs_ss_ix;
    bool mgs_readonly;
};

static void S_restore_magic(void *p);

static void S_save_magic(I32 mgs_ix, SV *sv)
{
    if (SvREADONLY(sv) && SvFAKE(sv) && SvTYPE(sv) < SVt_PVMG)
        Tarn_sv_force_normal_flags(sv, 0);
    Tarn_save_destructor_x(S_restore_magic, (void *)(IV)mgs_ix);
    struct magic_state *mgs = SSPTR(mgs_ix, struct magic_state *);
    mgs->mgs_sv = sv;
    mgs->mgs_flags = SvMAGICAL(sv);
    mgs->mgs_ss_ix = TL_savestack_ix;
    mgs->mgs_readonly = SvREADONLY(sv) != 0;
    SvFLAGS(sv) &= ~(U32)(SVs_MAGICAL | SVf_READONLY);
    if (!(SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK)))
        SvFLAGS(sv) |= (SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK)) >> 4;
}

static void S_restore_magic(void *p)
{
    const I32 mgs_ix = (I32)(IV)p;
    struct magic_state *mgs = SSPTR(mgs_ix, struct magic_state *);
    SV *const sv = mgs->mgs_sv;
    if (!sv)
        return;
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        if (mgs->mgs_readonly)
            SvREADONLY_on(sv);
        if (mgs->mgs_flags)
            SvFLAGS(sv) |= mgs->mgs_flags;
        else
            Tarn_mg_magical(sv);
        if (SvGMAGICAL(sv) && (SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK))) {
            SvFLAGS(sv) &= ~(U32)(SVp_IOK | SVp_NOK | SVp_POK);
            SvFLAGS(sv) |= (SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK)) << 4;
            SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVf_NOK | SVf_POK);
        }
    }
    mgs->mgs_sv = nullptr;
    /* When nothing was saved since, the destructor entry and the state block come off at once. */
    if (TL_savestack_ix == mgs->mgs_ss_ix) {
        /* Above the state block: its cell count and kind, then the destructor's function, argument, kind. */
        const I32 ix = TL_savestack_ix - 3;
        const I32 cells = *(const I32 *)(const void *)((const char *)TL_savestack + 8 * (size_t)(ix - 2));
        TL_savestack_ix = ix - cells - 2;
    }
}

static I32 S_magic_state_alloc(void)
{
    return Tarn_save_alloc(sizeof(struct magic_state), 0);
}

int Tarn_mg_get(SV *sv)
{
    const I32 mgs_ix = S_magic_state_alloc();
    const bool was_temp = SvTEMP(sv) != 0;
    /* The method might drop the last other reference: keep the value alive for the walk. */
    SvREFCNT_inc_simple_void_NN(sv);
    Tarn_sv_2mortal(sv);
    if (!was_temp)
        SvTEMP_off(sv);
    S_save_magic(mgs_ix, sv);

    MAGIC *mg = SvMAGIC(sv);
    MAGIC *head = mg;
    MAGIC *resume = nullptr;
    bool new_mode = false;
    while (mg) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        MAGIC *const nextmg = mg->mg_moremagic;
        if (!(mg->mg_flags & MGf_GSKIP) && vtbl && vtbl->svt_get) {
            vtbl->svt_get(sv, mg);
            if (!SvMAGIC(sv)) {
                SSPTR(mgs_ix, struct magic_state *)->mgs_flags = 0;
                break;
            }
            if (mg->mg_flags & MGf_GSKIP)
                SSPTR(mgs_ix, struct magic_state *)->mgs_flags = 0;
        }
        mg = nextmg;
        if (new_mode) {
            if (mg == head) {
                new_mode = false;
                mg = resume;
                head = SvMAGIC(sv);
            }
        } else if (SvMAGIC(sv) != head) {
            /* A method added records at the front: run them before the rest. */
            new_mode = true;
            resume = mg;
            mg = SvMAGIC(sv);
            SSPTR(mgs_ix, struct magic_state *)->mgs_flags = 0;
        }
    }
    S_restore_magic((void *)(IV)mgs_ix);

    if (SvREFCNT(sv) == 1) {
        SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_UTF8 | SVf_IVisUV);
        if (SvOOK(sv))
            Tarn_sv_backoff(sv);
    }
    return 0;
}

/* Everything but the kinds whose effect belongs to the current value rather than to the variable. */
static bool S_is_container_magic(const MAGIC *mg)
{
    switch (mg->mg_type) {
    case TARN_MAGIC_arylen:
    case TARN_MAGIC_rhash:
    case TARN_MAGIC_pos:
    case TARN_MAGIC_symtab:
    case TARN_MAGIC_backref:
    case TARN_MAGIC_arylen_p:
    case TARN_MAGIC_bm:
    case TARN_MAGIC_vstring:
    case TARN_MAGIC_fm:
    case TARN_MAGIC_regex_global:
    case TARN_MAGIC_nkeys:
    case TARN_MAGIC_collxfrm:
    case TARN_MAGIC_qr:
    case TARN_MAGIC_taint:
    case TARN_MAGIC_vec:
    case TARN_MAGIC_utf8:
    case TARN_MAGIC_substr:
    case TARN_MAGIC_defelem:
        return false;
    default:
        return true;
    }
}

int Tarn_mg_set(SV *sv)
{
    const I32 mgs_ix = S_magic_state_alloc();
    S_save_magic(mgs_ix, sv);
    MAGIC *nextmg;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = nextmg) {
        const MGVTBL *vtbl = mg->mg_virtual;
        nextmg = mg->mg_moremagic;
        if (mg->mg_flags & MGf_GSKIP) {
            mg->mg_flags &= ~MGf_GSKIP;
            SSPTR(mgs_ix, struct magic_state *)->mgs_flags = 0;
        }
        if (TL_localizing == 2 && !S_is_container_magic(mg))
            continue;
        if (vtbl && vtbl->svt_set)
            vtbl->svt_set(sv, mg);
    }
    S_restore_magic((void *)(IV)mgs_ix);
    return 0;
}

U32 Tarn_mg_length(SV *sv)
{
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        if (vtbl && vtbl->svt_len) {
            const I32 mgs_ix = S_magic_state_alloc();
            S_save_magic(mgs_ix, sv);
            const U32 len = vtbl->svt_len(sv, mg);
            S_restore_magic((void *)(IV)mgs_ix);
            return len;
        }
    }
    STRLEN len;
    const U8 *s = (const U8 *)Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC | SVarg_CONST_RESULT);
    if (SvUTF8(sv) && !(CopHINTS(TL_curcop) & HINT_BYTES))
        return (U32)Tarn_utf8_length(s, s + len);
    return (U32)len;
}

I32 Tarn_mg_size(SV *sv)
{
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        if (vtbl && vtbl->svt_len) {
            const I32 mgs_ix = S_magic_state_alloc();
            S_save_magic(mgs_ix, sv);
            const I32 len = (I32)vtbl->svt_len(sv, mg);
            S_restore_magic((void *)(IV)mgs_ix);
            return len;
        }
    }
    if (SvTYPE(sv) == SVt_PVAV)
        return (I32)AvFILLp((AV *)sv);
    Tarn_croak("Size magic not implemented");
}

int Tarn_mg_clear(SV *sv)
{
    const I32 mgs_ix = S_magic_state_alloc();
    S_save_magic(mgs_ix, sv);
    MAGIC *nextmg;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = nextmg) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        nextmg = mg->mg_moremagic;
        if (vtbl && vtbl->svt_clear)
            vtbl->svt_clear(sv, mg);
    }
    S_restore_magic((void *)(IV)mgs_ix);
    return 0;
}

int Tarn_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen)
{
    int count = 0;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        if ((mg->mg_flags & MGf_COPY) && vtbl && vtbl->svt_copy) {
            count += vtbl->svt_copy(sv, mg, nsv, key, klen);
        } else {
            const char type = mg->mg_type;
            if (isUPPER(type) && type != TARN_MAGIC_uvar) {
                SV *obj = (type == TARN_MAGIC_tied)
                              ? (mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newRV(sv)))
                              : (type == TARN_MAGIC_regdata && mg->mg_obj) ? sv : mg->mg_obj;
                Tarn_sv_magic(nsv, obj, toLOWER(type), key, klen);
                count++;
            }
        }
    }
    return count;
}

void Tarn_mg_localize(SV *sv, SV *nsv, bool setmagic)
{
    if (nsv == &TL_sv_undef)
        return;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        if (!S_is_container_magic(mg))
            continue;
        if ((mg->mg_flags & MGf_LOCAL) && vtbl && vtbl->svt_local)
            (void)vtbl->svt_local(nsv, mg);
        else
            Tarn_sv_magicext(nsv, mg->mg_obj, mg->mg_type, vtbl, mg->mg_ptr, mg->mg_len);
        SvFLAGS(nsv) |= SvREADONLY(sv);
    }
    if (SvTYPE(nsv) >= SVt_PVMG && SvMAGIC(nsv)) {
        SvFLAGS(nsv) |= SvMAGICAL(sv);
        if (setmagic) {
            TL_localizing = 1;
            if (SvSMAGICAL(nsv))
                Tarn_mg_set(nsv);
            TL_localizing = 0;
        }
    }
}

int Tarn_mg_free(SV *sv)
{
    MAGIC *moremagic;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = moremagic) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        moremagic = mg->mg_moremagic;
        if (vtbl && vtbl->svt_free)
            vtbl->svt_free(sv, mg);
        S_mg_release(mg);
        Safefree(mg);
        SvMAGIC(sv) = moremagic;
    }
    SvMAGIC(sv) = nullptr;
    SvFLAGS(sv) &= ~(U32)SVs_MAGICAL;
    return 0;
}
