// pp_elem.cpp: array and hash access: element fetch and store with the vivification of undefined references,
// deferred elements, and list assignment.
#include <unistd.h>

#include "tarn.h"

/* ---- Shared steps. ---- */

/* An op returned as lvalue: an operand of an lvalue sub's return while such a sub runs in lvalue context. */
static inline bool S_lvalue_return(const OP *o)
{
    return (o->op_private & OPpMAYBE_LVSUB) && Tarn_is_lvalue_sub();
}

/* The array base ($[) of the current statement: 0 unless its hints say one is set. */
static IV S_array_base(void)
{
    if (!(CopHINTS(TL_curcop) & HINT_ARYBASE))
        return 0;
    SV *const v = Tarn_refcounted_he_fetch(TL_curcop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
    if (v == &TL_sv_placeholder)
        return 0;
    return SvIOK(v) ? SvIVX(v) : Tarn_sv_2iv_flags(v, 0);
}

/* Whether localising an element of the aggregate can remember that the element did not exist, so that
   scope exit deletes it again rather than leaving an undef behind: plain aggregates, tied ones whose class
   can both EXISTS and DELETE, and (hashes) the environment. */
static bool S_can_tell_existence(SV *agg, bool is_hash)
{
    if (!SvRMAGICAL(agg))
        return true;
    if (is_hash && Tarn_mg_find(agg, TARN_MAGIC_env))
        return true;
    MAGIC *const tied = Tarn_mg_find(agg, TARN_MAGIC_tied);
    if (!tied || !tied->mg_obj || !SvROK(tied->mg_obj) || !SvOBJECT(SvRV(tied->mg_obj)))
        return false;
    HV *const stash = SvSTASH(SvRV(tied->mg_obj));
    return Tarn_gv_fetchmethod_autoload(stash, "EXISTS", true) && Tarn_gv_fetchmethod_autoload(stash, "DELETE", true);
}

/* A new deferred element for index `index` of an array or (keysv given) key `keysv` of a hash: assigning to
   it creates the element. `len` is 1 for element ops, all ones for a foreach alias. Not mortal. */
static SV *S_new_defelem(SV *agg, SV *keysv, I32 index, STRLEN len)
{
    SV *const lv = Tarn_newSV_type(SVt_PVLV);
    LvTYPE(lv) = 'y';
    if (keysv) {
        SV *const key = Tarn_newSVsv(keysv);
        Tarn_sv_magic(lv, key, TARN_MAGIC_defelem, nullptr, 0);
        SvREFCNT_dec(key); /* the magic holds the only reference */
    }
    else {
        Tarn_sv_magic(lv, nullptr, TARN_MAGIC_defelem, nullptr, 0);
    }
    LvTARG(lv) = SvREFCNT_inc(agg);
    LvTARGOFF(lv) = (STRLEN)(SSize_t)index;
    LvTARGLEN(lv) = len;
    return lv;
}

/* Set magic of a value a list assignment has just stored. Effects that special variables defer (user and
   group ids) keep being collected; a list assignment run by the magic (a tie's STORE) cannot end ours, since
   the bits held before are put back. */
static void S_aassign_setmagic(SV *sv)
{
    const U32 held = TL_delaymagic;
    Tarn_mg_set(sv);
    TL_delaymagic |= held;
}

/* ---- Vivification. ---- */

SV *Tarn_vivify_ref(SV *sv, U32 to_what)
{
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    const SV *const probe = (SvTYPE(sv) == SVt_BIND && SvRV(sv)) ? SvRV(sv) : sv;
    if (SvOK(probe))
        return sv;
    if (SvREADONLY(sv))
        Tarn_croak("%s", TL_no_modify);

    if (SvTYPE(sv) < SVt_PV) {
        if (SvTYPE(sv) != SVt_IV)
            Tarn_sv_upgrade(sv, SVt_IV);
    }
    else if (SvTYPE(sv) < SVt_PVAV) {
        char *pv = SvPVX(sv);
        if (pv && SvLEN(sv)) {
            if (SvOOK(sv))
                pv -= Tarn_sv_ook_offset(sv);
            Safefree(pv);
        }
        SvOOK_off(sv);
        SvPV_set(sv, nullptr);
        SvCUR_set(sv, 0);
        SvLEN_set(sv, 0);
    }
    /* The unsigned bit means a weak reference once the value is one: it must not be left over. */
    SvOK_off(sv);

    SV *referent;
    switch (to_what) {
    case OPpDEREF_AV:
        referent = Tarn_newSV_type(SVt_PVAV);
        break;
    case OPpDEREF_HV:
        referent = Tarn_newSV_type(SVt_PVHV);
        break;
    default:
        referent = Tarn_newSV(0);
        break;
    }
    SvRV_set(sv, referent);
    SvROK_on(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    return sv;
}

/* ---- Element access. ---- */

OP *Tarn_pp_aelemfast(void)
{
    OP *const op = TL_op;
    AV *av;
    if (op->op_flags & OPf_SPECIAL) {
        av = MUTABLE_AV(TL_curpad[op->op_targ]);
    }
    else {
        GV *const gv = MUTABLE_GV(cSVOPx(op)->op_sv);
        av = GvAV(Tarn_gv_add_by_type(gv, SVt_PVAV));
    }
    const bool lval = (op->op_flags & OPf_MOD) != 0;
    SV **const svp = Tarn_av_fetch(av, op->op_private, lval);
    SV *sv = svp ? *svp : &TL_sv_undef;
    if (!lval && SvGMAGICAL(sv))
        sv = Tarn_sv_mortalcopy(sv);
    dSP;
    XPUSHs(sv);
    PUTBACK;
    return op->op_next;
}

/* A subscript about to be used to extend an array: beyond 2^61 no block of element pointers can hold it. */
static void S_check_extend(SV *elemsv)
{
    NV ix;
    if (SvIOK(elemsv) && SvIsUV(elemsv))
        ix = (NV)(SvUVX(elemsv) > (UV)IV_MAX ? IV_MAX : (IV)SvUVX(elemsv));
    else if (SvNOK(elemsv))
        ix = SvNVX(elemsv);
    else
        return;
    if (ix > (NV)((UV)1 << 61))
        Tarn_croak("%s", "Out of memory during array extend");
}

OP *Tarn_pp_aelem(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV *const elemsv = sp[0];
    SV *const agg = sp[-1];
    TL_stack_sp = --sp;

    IV elem = SvIOK(elemsv) ? SvIVX(elemsv) : Tarn_sv_2iv_flags(elemsv, SVarg_GET_MAGIC);
    const bool lval = (op->op_flags & OPf_MOD) || S_lvalue_return(op);
    if (SvROK(elemsv) && !SvGMAGICAL(elemsv) && !SvAMAGIC(elemsv) && Tarn_ckwarn(packWARN(WARN_MISC)))
        Tarn_warner(packWARN(WARN_MISC), "Use of reference \"%-p\" as array index", elemsv);
    if (elem > 0)
        elem -= S_array_base();
    if (SvTYPE(agg) != SVt_PVAV) {
        *TL_stack_sp = &TL_sv_undef;
        return op->op_next;
    }
    AV *const av = MUTABLE_AV(agg);
    const I32 key = (I32)elem;
    const bool defer = (op->op_private & OPpLVAL_DEFER) && elem > Tarn_av_len(av);
    const bool localizing = (op->op_private & OPpLVAL_INTRO) != 0;
    bool existed = true;
    if (localizing && S_can_tell_existence(agg, false))
        existed = Tarn_av_exists(av, key);

    SV **const svp = Tarn_av_fetch(av, key, lval && !defer);
    SV *sv;
    if (lval) {
        S_check_extend(elemsv);
        if (!svp || *svp == &TL_sv_undef) {
            if (!defer)
                Tarn_die(TL_no_aelem, (int)key);
            *TL_stack_sp = Tarn_sv_2mortal(S_new_defelem(agg, nullptr, key, 1));
            return op->op_next;
        }
        if (localizing) {
            if (existed)
                Tarn_save_aelem_flags(av, key, svp, SAVEarg_SETMAGIC);
            else
                Tarn_save_adelete(av, key);
        }
        else if (op->op_private & OPpDEREF) {
            (void)Tarn_vivify_ref(*svp, op->op_private & OPpDEREF);
        }
        sv = *svp;
    }
    else {
        sv = svp ? *svp : &TL_sv_undef;
        if (SvGMAGICAL(sv))
            sv = Tarn_sv_mortalcopy(sv);
    }
    *TL_stack_sp = sv;
    return op->op_next;
}

OP *Tarn_pp_helem(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV *const keysv = sp[0];
    SV *const agg = sp[-1];
    TL_stack_sp = --sp;

    /* A shared key string carries its hash: the lookups need not compute it. */
    const U32 hash = (SvIsCOW_shared_hash(keysv) && !SvLEN(keysv)) ? SvSHARED_HASH(keysv) : 0;
    const bool lval = (op->op_flags & OPf_MOD) || S_lvalue_return(op);
    const bool defer = (op->op_private & OPpLVAL_DEFER) != 0;
    if (SvTYPE(agg) != SVt_PVHV) {
        *TL_stack_sp = &TL_sv_undef;
        return op->op_next;
    }
    HV *const hv = MUTABLE_HV(agg);
    const bool localizing = (op->op_private & OPpLVAL_INTRO) != 0;
    bool existed = true;
    if (localizing && S_can_tell_existence(agg, true))
        existed = Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_EXISTS, nullptr, hash) != nullptr;

    HE *const he = (HE *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, (lval && !defer) ? HVACT_LVALUE : 0, nullptr, hash);
    SV **const svp = he ? &HeVAL(he) : nullptr;
    SV *sv;
    if (lval) {
        if (!svp || *svp == &TL_sv_undef) {
            if (!defer)
                Tarn_die(TL_no_helem_sv, keysv);
            *TL_stack_sp = Tarn_sv_2mortal(S_new_defelem(agg, keysv, 0, 1));
            return op->op_next;
        }
        if (localizing) {
            if (HvNAME_get(hv) && isGV_with_GP(*svp))
                Tarn_save_gp(MUTABLE_GV(*svp), !(op->op_flags & OPf_SPECIAL)); /* local $Pkg::{name} */
            else if (existed)
                Tarn_save_helem_flags(hv, keysv, svp, (op->op_flags & OPf_SPECIAL) ? 0 : SAVEarg_SETMAGIC);
            else
                Tarn_save_hdelete(hv, keysv);
        }
        else if (op->op_private & OPpDEREF) {
            (void)Tarn_vivify_ref(*svp, op->op_private & OPpDEREF);
        }
        sv = *svp;
    }
    else {
        sv = svp ? *svp : &TL_sv_undef;
        if (SvGMAGICAL(sv))
            sv = Tarn_sv_mortalcopy(sv);
    }
    *TL_stack_sp = sv;
    return op->op_next;
}

/* ---- List assignment. ---- */

/* The odd element of a hash assignment becomes a key with an undefined value. */
static void S_do_oddball(HV *hash, SV **oddp, SV **firstp)
{
    SV *const key = *oddp;
    if (!key)
        return;
    if (Tarn_ckwarn(packWARN(WARN_MISC))) {
        const bool lone_ref = oddp == firstp && SvROK(key)
                              && (SvTYPE(SvRV(key)) == SVt_PVAV || SvTYPE(SvRV(key)) == SVt_PVHV);
        Tarn_warner(packWARN(WARN_MISC), "%s",
                    lone_ref ? "Reference found where even-sized list expected" : "Odd number of elements in hash assignment");
    }
    SV *const val = Tarn_newSV(0);
    HE *const stored = (HE *)Tarn_hv_common(hash, key, nullptr, 0, 0, HVACT_STORE, val, 0);
    if (SvMAGICAL(hash)) {
        if (SvSMAGICAL(val))
            S_aassign_setmagic(val);
        if (!stored)
            Tarn_sv_2mortal(val);
    }
    TL_tainted = false;
}

/* Stack positions are kept as offsets from TL_stack_base: magic and destructors run while they are held. */
#define AA(ix) (TL_stack_base[ix])

/* An array target takes every remaining value: copies stored in order, each put in its value's slot. */
static void S_assign_array(AV *ary, SSize_t relem, SSize_t lastrelem)
{
    const bool magic = SvMAGICAL(ary) != 0;
    Tarn_av_clear(ary);
    if (relem <= lastrelem)
        Tarn_av_extend(ary, lastrelem - relem);
    I32 i = 0;
    for (; relem <= lastrelem; relem++) {
        SV *copy = AA(relem) ? Tarn_newSVsv(AA(relem)) : nullptr;
        if (!copy)
            copy = Tarn_newSV(0);
        AA(relem) = copy;
        SV **const stored = Tarn_av_store(ary, i++, copy);
        if (magic) {
            if (SvSMAGICAL(copy))
                S_aassign_setmagic(copy);
            if (!stored)
                Tarn_sv_2mortal(copy);
        }
        TL_tainted = false;
    }
    if ((TL_delaymagic & DM_ARRAY_ISA) && SvSMAGICAL(ary))
        Tarn_mg_set(MUTABLE_SV(ary));
}

/* A hash target takes every remaining value as key/value pairs. Returns the number of values that
   repeated a key already assigned (two per repeated pair), counted outside void context. In list context
   the pairs are packed from relem up, each key once with the value the hash kept; *topp gets the offset
   past the last one. */
static I32 S_assign_hash(HV *hash, SSize_t relem, SSize_t lastrelem, SSize_t firstrelem, I32 gimme, SSize_t *topp)
{
    const bool magic = SvMAGICAL(hash) != 0;
    const SSize_t first_pair = relem;
    SSize_t top = relem;
    I32 duplicates = 0;
    bool repeated = false;
    Tarn_hv_clear(hash);
    while (relem < lastrelem) {
        SV *const key = AA(relem) ? AA(relem) : &TL_sv_no;
        relem++;
        SV *const val = Tarn_newSV(0);
        if (AA(relem))
            Tarn_sv_setsv_flags(val, AA(relem), SVarg_GET_MAGIC);
        AA(relem) = val;
        relem++;
        bool known = false;
        if (gimme != G_VOID && Tarn_hv_common(hash, key, nullptr, 0, 0, HVACT_EXISTS, nullptr, 0)) {
            known = repeated = true;
            duplicates += 2;
        }
        HE *const stored = (HE *)Tarn_hv_common(hash, key, nullptr, 0, 0, HVACT_STORE, val, 0);
        if (magic) {
            if (SvSMAGICAL(val))
                S_aassign_setmagic(val);
            if (!stored)
                Tarn_sv_2mortal(val);
        }
        if (gimme == G_ARRAY && !known) {
            AA(top++) = key;
            AA(top++) = val;
        }
        TL_tainted = false;
    }
    if (relem == lastrelem) {
        SV *const odd = AA(relem);
        const bool known = gimme == G_ARRAY && odd && Tarn_hv_common(hash, odd, nullptr, 0, 0, HVACT_EXISTS, nullptr, 0);
        S_do_oddball(hash, &AA(relem), &AA(firstrelem));
        if (known)
            repeated = true;
        else if (gimme == G_ARRAY)
            AA(top++) = odd;
    }
    if (gimme == G_ARRAY) {
        /* A repeated key released the value stored first: the pairs show what the hash holds now. */
        if (repeated) {
            for (SSize_t i = first_pair; i + 1 < top; i += 2) {
                HE *const he = (HE *)Tarn_hv_common(hash, AA(i), nullptr, 0, 0, 0, nullptr, 0);
                AA(i + 1) = he ? HeVAL(he) : &TL_sv_undef;
            }
        }
        *topp = top;
    }
    return duplicates;
}

/* The user and group ids that special variables recorded while the assignment ran are set together. */
static void S_apply_delayed_ids(void)
{
    if (TL_delaymagic & (DM_RUID | DM_EUID)) {
        (void)setreuid((TL_delaymagic & DM_RUID) ? TL_uid : (Uid_t)-1, (TL_delaymagic & DM_EUID) ? TL_euid : (Uid_t)-1);
        TL_uid = getuid();
        TL_euid = geteuid();
    }
    if (TL_delaymagic & (DM_RGID | DM_EGID)) {
        (void)setregid((TL_delaymagic & DM_RGID) ? TL_gid : (Gid_t)-1, (TL_delaymagic & DM_EGID) ? TL_egid : (Gid_t)-1);
        TL_gid = getgid();
        TL_egid = getegid();
    }
    if (TL_uid && (TL_euid != TL_uid || TL_egid != TL_gid))
        TL_tainting = true;
}

OP *Tarn_pp_aassign(void)
{
    OP *const op = TL_op;
    const SSize_t lastlelem = TL_stack_sp - TL_stack_base;
    const SSize_t lastrelem = POPMARK;
    const SSize_t firstrelem = POPMARK + 1;
    const SSize_t firstlelem = lastrelem + 1;
    const I32 gimme = OP_GIMME(op);
    TL_delaymagic = DM_DELAY;

    if (op->op_private & OPpASSIGN_COMMON) {
        /* The two sides may share values: the right side is copied before any target changes. */
        const SSize_t n = lastrelem - firstrelem + 1;
        if (n > 0 && TL_tmps_ix + n >= TL_tmps_max)
            Tarn_tmps_grow(n);
        for (SSize_t i = firstrelem; i <= lastrelem; i++) {
            if (AA(i)) {
                TL_tainted = false;
                SV *const copy = Tarn_sv_mortalcopy(AA(i));
                AA(i) = copy;
            }
        }
    }

    SSize_t relem = firstrelem;
    SSize_t lelem = firstlelem;
    bool array_assigned = false;
    bool hash_assigned = false;
    SSize_t hash_top = 0;
    I32 duplicates = 0;
    while (lelem <= lastlelem) {
        TL_tainted = false;
        SV *const target = AA(lelem);
        lelem++;
        switch (SvTYPE(target)) {
        case SVt_PVAV:
            array_assigned = true;
            S_assign_array(MUTABLE_AV(target), relem, lastrelem);
            relem = lastrelem + 1;
            break;
        case SVt_PVHV:
            hash_assigned = true;
            duplicates += S_assign_hash(MUTABLE_HV(target), relem, lastrelem, firstrelem, gimme, &hash_top);
            relem = lastrelem + 1;
            break;
        default:
            if (SvIMMORTAL(target)) {
                /* undef in a list of targets skips a value */
                if (relem <= lastrelem)
                    relem++;
                break;
            }
            if (relem <= lastrelem) {
                SV *const value = AA(relem);
                Tarn_sv_setsv_flags(target, value ? value : &TL_sv_undef, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
                AA(relem) = target;
                relem++;
            }
            else {
                Tarn_sv_setsv_flags(target, &TL_sv_undef, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
            }
            if (SvSMAGICAL(target))
                S_aassign_setmagic(target);
            break;
        }
    }

    if (TL_delaymagic & ~(U32)DM_DELAY)
        S_apply_delayed_ids();
    TL_delaymagic = 0;

    SV **sp;
    if (gimme == G_VOID) {
        sp = TL_stack_base + firstrelem - 1;
    }
    else if (gimme == G_SCALAR) {
        SV *const targ = TL_curpad[op->op_targ];
        Tarn_sv_setiv(targ, (IV)(lastrelem - firstrelem + 1 - duplicates));
        if (SvSMAGICAL(targ))
            Tarn_mg_set(targ);
        sp = TL_stack_base + firstrelem;
        if (sp > TL_stack_max) {
            sp = Tarn_stack_grow(TL_stack_sp, sp, 0);
            sp = TL_stack_base + firstrelem;
        }
        *sp = targ;
    }
    else if (hash_assigned) {
        sp = TL_stack_base + hash_top - 1;
    }
    else if (array_assigned) {
        sp = TL_stack_base + lastrelem;
    }
    else {
        /* One slot per target: those that took a value sit in its slot already; the rest follow. */
        const SSize_t last = firstrelem + (lastlelem - firstlelem);
        lelem = firstlelem + (relem - firstrelem);
        for (; relem <= last; relem++)
            AA(relem) = lelem <= lastlelem ? AA(lelem++) : &TL_sv_undef;
        sp = TL_stack_base + last;
    }
    TL_stack_sp = sp;
    return op->op_next;
}

#undef AA
