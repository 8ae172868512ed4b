// sv_magic.cpp: magic on values: attaching and removing magic records, weak references and the referrer
// lists of their referents.
#include "tarn.h"

/* ---- Attaching and removing records. ---- */

MAGIC *Tarn_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name, I32 namlen)
{
    // The record list lives in the larger body, so the upgrade has to come before SvMAGIC is read.
    SvUPGRADE(sv, SVt_PVMG);
    MAGIC *mg;
    Newxz(mg, 1, MAGIC);
    // New records go in at the head of the list, ahead of those already there.
    mg->mg_moremagic = SvMAGIC(sv);
    SvMAGIC(sv) = mg;

    /* An object that is the value itself, or a glob holding the value, would make a loop of counts. */
    if (!obj || obj == sv || how == TARN_MAGIC_arylen || how == TARN_MAGIC_symtab
        || (SvTYPE(obj) == SVt_PVGV && isGV_with_GP(obj)
            && (GvSV(obj) == sv || (SV *)GvIOp(obj) == sv || (SV *)GvCV(obj) == sv || (SV *)GvHV(obj) == sv
                || (SV *)GvAV(obj) == sv || (SV *)GvFORM(obj) == sv))) {
        // The object is stored uncounted and MGf_REFCOUNTED stays clear, which tells
        // Tarn_sv_unmagic to drop no count for it.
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
        // The sign and value of namlen choose who owns mg_ptr. A positive length copies that many
        // bytes, HEf_SVKEY_LEN means name is really an SV and takes a count on it, and any other
        // length stores the caller's pointer as it is. Tarn_sv_unmagic reads mg_len back to undo
        // the same choice.
        if (namlen > 0)
            mg->mg_ptr = Tarn_savepvn(name, namlen);
        else if (namlen == HEf_SVKEY_LEN)
            mg->mg_ptr = (char *)SvREFCNT_inc((SV *)name);
        else
            mg->mg_ptr = (char *)name;
    }
    mg->mg_virtual = vtable;

    Tarn_mg_magical(sv);
    // With the public flags gone, quick tests such as those in Tarn_sv_true fail and fall through
    // to the path that runs the get. The private flags stay, so the fetched value can still be
    // read.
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
    // *vtable is left unset here, so the caller must test the result before using it. A null table
    // with true is different: the letter is known but has no callbacks.
    default: return false;
    }
}

// Attaches by letter, finding the table itself. If the value is already magical and has a record
// of this letter, that record is kept and the new obj and name are ignored.
void Tarn_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen)
{
    // A read-only value still accepts the five letters listed here, and any letter while code is
    // being compiled.
    if (SvREADONLY(sv) && !(SvFAKE(sv) && SvTYPE(sv) < SVt_PVMG) && TL_curcop != &TL_compiling
        && how != TARN_MAGIC_sv && how != TARN_MAGIC_backref && how != TARN_MAGIC_bm && how != TARN_MAGIC_fm
        && how != TARN_MAGIC_regex_global)
        Tarn_croak("%s", TL_no_modify);

    // Taint is looked up even when no magical flag is set, because an existing record may have to
    // be switched on again.
    if (SvMAGICAL(sv) || (how == TARN_MAGIC_taint && SvTYPE(sv) >= SVt_PVMG)) {
        MAGIC *mg = Tarn_mg_find(sv, how);
        if (mg) {
            if (how == TARN_MAGIC_taint) {
                // For taint, mg_len holds state, not a name length: its low bit is set here, and a
                // new record starts at 1.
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
        // These two letters have a null table, so there are no callbacks to derive a flag from and
        // it is set by hand.
        SvRMAGICAL_on(sv);
        break;
    default:
        break;
    }
}

// Removes every record of the given type, not just the first, and returns 0 whether or not one was
// found.
int Tarn_sv_unmagic(SV *sv, int type)
{
    if (SvTYPE(sv) < SVt_PVMG || !SvMAGIC(sv))
        return 0;
    // mgp points at the link that leads to the current record, either the list head or the
    // previous record's mg_moremagic. Unlinking is then the same for both, and after a removal mgp
    // stays put while the loop rereads it.
    MAGIC **mgp = &SvMAGIC(sv);
    for (MAGIC *mg = *mgp; mg; mg = *mgp) {
        if (mg->mg_type == type) {
            const MGVTBL *const vtbl = mg->mg_virtual;
            *mgp = mg->mg_moremagic;
            // The hook runs with the record already off the list but with mg_ptr and mg_obj still
            // intact, so it must come before the releases below.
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
    // A value with none of these bits set is returned untouched instead of raising the
    // nonreference error. Tarn_sv_kill_backrefs clears the same mask in a referrer whose referent
    // has gone.
    if (!(SvFLAGS(test) & 0xff00))
        return sv;
    if (!SvROK(sv))
        Tarn_croak("Can't weaken a nonreference");
    // Going on would list the referrer twice and drop a count it no longer holds.
    if (SvWEAKREF(sv)) {
        if (Tarn_ckwarn(WARN_MISC))
            Tarn_warner(WARN_MISC, "Reference is already weak");
        return sv;
    }
    SV *tsv = SvRV(sv);
    // The order matters. If this was the last counted reference, the decrement destroys the
    // referent, and by then the referrer must be both listed and flagged weak for
    // Tarn_sv_kill_backrefs to clear it.
    Tarn_sv_add_backref(tsv, sv);
    SvFLAGS(sv) |= SVf_WEAKREF;
    SvREFCNT_dec(tsv);
    return sv;
}

static AV *S_new_backref_av(void)
{
    AV *av = (AV *)Tarn_newSV_type(SVt_PVAV);
    // Entries are not counted: the list neither keeps referrers alive nor drops counts on them
    // when it is freed.
    AvREAL_off(av);
    return av;
}

// Records sv as a referrer of tsv. A hash keeps its list behind Tarn_hv_backreferences_p, other
// values in the object of a backref record.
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
                // Creation gave one count and this adds a second. The other path also ends with
                // two, since attaching the record counts the array.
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
    // AvFILLp is the last used index, not a length: with fill and max both 3, the array is
    // extended to 4 and sv goes in at index 4.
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
    // A hash without a list of its own may still have one in magic, so the lookup falls through to
    // it. Finding neither is a panic.
    if (!av) {
        const MAGIC *const mg = SvMAGICAL(tsv) ? Tarn_mg_find(tsv, TARN_MAGIC_backref) : nullptr;
        if (!mg)
            Tarn_croak("panic: del_backref");
        av = (AV *)mg->mg_obj;
    }
    SV **svp = AvARRAY(av);
    // The last entry fills the hole, so order is not kept: removing a from a, b, c leaves c, b.
    // Scanning downwards means the entry moved in has already been checked, so duplicates of sv
    // are all removed in one pass.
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

// Clears every referrer in the list, then gives up one count on the array.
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
                // The pointer is dropped without a decrement, because a weak reference holds no
                // count.
                SvRV_set(referrer, nullptr);
                SvFLAGS(referrer) &= ~(U32)(0xff00 | SVf_IVisUV | SVf_UTF8);
                if (SvOOK(referrer))
                    Tarn_sv_backoff(referrer);
                SvFLAGS(referrer) &= ~(U32)(SVf_ROK | SVf_WEAKREF);
                // Set magic runs last, so its hook sees the referrer already undefined.
                if (SvSMAGICAL(referrer))
                    Tarn_mg_set(referrer);
            } else if (SvTYPE(referrer) == SVt_PVGV || SvTYPE(referrer) == SVt_PVLV) {
                // A glob or PVLV is listed on account of its stash pointer, so that is what gets
                // cleared.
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
