// mg_kinds.cpp: the magic methods of the remaining kinds: extension hooks, class and overload invalidation,
// the lvalues of keys, pos, substr, vec and deferred elements, the highest index of an array, taint marks,
// caches dropped on assignment, breakpoints, and the lexical hints hash.
#include "tarn.h"
#include "pp.h"

extern "C" {
// The argument here is the key SV itself, while the array message takes a plain int;
// Tarn_vivify_defelem, which raises both, casts the offset for that reason.
const char TL_no_helem_sv[] = "Modification of non-creatable hash value attempted, subscript \"%-p\"";
const char TL_no_aelem[] = "Modification of non-creatable array value attempted, subscript %d";
}

/* ---- Extension hooks. ---- */

int Tarn_magic_getuvar(SV *sv, MAGIC *mg)
{
    // mg_ptr holds a struct ufuncs, not a string. Either hook may be null and is then skipped, and
    // what a hook returns is ignored.
    struct ufuncs *const uf = (struct ufuncs *)mg->mg_ptr;
    if (uf && uf->uf_val)
        (void)uf->uf_val(uf->uf_index, sv);
    return 0;
}

int Tarn_magic_setuvar(SV *sv, MAGIC *mg)
{
    struct ufuncs *const uf = (struct ufuncs *)mg->mg_ptr;
    if (uf && uf->uf_set)
        (void)uf->uf_set(uf->uf_index, sv);
    return 0;
}

/* ---- Classes and overloading. ---- */

int Tarn_magic_setisa(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    // While TL_delaymagic carries DM_ARRAY_ISA, a store to one element invalidates nothing; a
    // store seen through the magic of the whole array still goes on.
    if (mg->mg_type == TARN_MAGIC_isaelem && (TL_delaymagic & DM_ARRAY_ISA))
        return 0;
    // The null variable tells Tarn_magic_clearisa to invalidate only: passing the array would
    // empty it.
    return Tarn_magic_clearisa(nullptr, mg);
}

int Tarn_magic_clearisa(SV *sv, MAGIC *mg)
{
    if (TL_dirty)
        return 0;
    if (sv)
        Tarn_av_clear((AV *)sv);
    GV *gv = nullptr;
    // The record's object is either the glob itself or the array, whose own isa magic then leads
    // to the glob. Without a glob that has a GP there is no stash, and nothing is invalidated.
    if (mg->mg_obj && SvTYPE(mg->mg_obj) == SVt_PVGV) {
        gv = (GV *)mg->mg_obj;
    } else if (mg->mg_obj) {
        MAGIC *const isa = Tarn_mg_find(mg->mg_obj, TARN_MAGIC_isa);
        gv = isa ? (GV *)isa->mg_obj : nullptr;
    }
    HV *const stash = gv && GvGP(gv) ? GvSTASH(gv) : nullptr;
    if (stash)
        Tarn_linorder_isa_changed_in(stash);
    return 0;
}

int Tarn_magic_setamagic(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    TARN_UNUSED(mg);
    // Nothing is rebuilt here: the counter moves on, so that whatever was stamped with an earlier
    // value can be recognised as stale.
    TL_amagic_generation++;
    return 0;
}

/* ---- keys() as an lvalue. ---- */

int Tarn_magic_getnkeys(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    HV *const hv = (HV *)LvTARG(sv);
    IV i = 0;
    if (hv) {
        (void)Tarn_hv_iterinit(hv);
        // A tied hash has no count of its own to read, so its keys are walked one by one. In both
        // branches the hash's iterator has already been reset.
        if (SvRMAGICAL(hv) && Tarn_mg_find((SV *)hv, TARN_MAGIC_tied)) {
            while (Tarn_hv_iternext_flags(hv, 0))
                i++;
        } else {
            // Placeholders are included in the total and must come off: 5 entries with 2
            // placeholders give 3 keys.
            i = (IV)HvTOTALKEYS(hv) - (SvMAGIC(hv) ? Tarn_hv_placeholders_get(hv) : 0);
        }
    }
    Tarn_sv_setiv(sv, i);
    return 0;
}

int Tarn_magic_setnkeys(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    // The assigned number only presizes the hash; no key is added or removed.
    if (LvTARG(sv))
        Tarn_hv_ksplit((HV *)LvTARG(sv), Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC));
    return 0;
}

/* ---- Breakpoints. ---- */

int Tarn_magic_setdbline(SV *sv, MAGIC *mg)
{
    const bool on = SvTRUE(sv);
    // The record's key is the line number as decimal text, so "12" selects slot 12 of the
    // debugger's line array.
    const I32 line = (I32)atoi(mg->mg_ptr);
    if (!TL_DBline || !GvAV(TL_DBline))
        return 0;
    SV **const svp = Tarn_av_fetch(GvAV(TL_DBline), line, false);
    // A slot that stands for a breakable line carries the address of its op as an integer. Slots
    // without an integer, or with zero, are passed over.
    if (svp && SvIOKp(*svp)) {
        OP *const o = (OP *)(UV)SvIVX(*svp);
        if (o) {
            if (on)
                o->op_flags |= OPf_SPECIAL;
            else
                o->op_flags &= ~OPf_SPECIAL;
        }
    }
    return 0;
}

/* ---- The highest index of an array. ---- */

int Tarn_magic_getarylen(SV *sv, MAGIC *mg)
{
    AV *const obj = (AV *)mg->mg_obj;
    // Three elements with an array base of 0 give 2, and an empty array gives -1. The array is
    // null once Tarn_magic_freearylen_p has cut the link, and the result is then undef.
    if (obj)
        Tarn_sv_setiv(sv, (SvRMAGICAL(obj) ? Tarn_mg_size((SV *)obj) : AvFILLp(obj)) + S_arybase_at(TL_curcop));
    else
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
    return 0;
}

// Inverse of Tarn_magic_getarylen: the array base is taken off again, so with base 1 a stored 3
// becomes index 2 and leaves three elements.
int Tarn_magic_setarylen(SV *sv, MAGIC *mg)
{
    AV *const obj = (AV *)mg->mg_obj;
    if (obj) {
        /* Any negative highest index empties the array; one beyond the index range cannot be reached. */
        const IV fill = Tarn_av_subscript(sv) - S_arybase_at(TL_curcop);
        I32 key = -1;
        if (fill >= 0)
            (void)Tarn_av_index(fill, true, &key);
        Tarn_av_fill(obj, key);
    } else if (Tarn_ckwarn(WARN_MISC)) {
        Tarn_warner(WARN_MISC, "Attempt to set length of freed array");
    }
    return 0;
}

int Tarn_magic_freearylen_p(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    // Here mg_obj is the scalar that stands for the highest index. Its pointer back to the array
    // is cleared, or a later read or store would reach a dead array. The final sweep skips this,
    // since that scalar may already be gone.
    if (!TL_in_clean_all) {
        MAGIC *const mg2 = Tarn_mg_find(mg->mg_obj, TARN_MAGIC_arylen);
        if (mg2)
            mg2->mg_obj = nullptr;
    }
    return 0;
}

/* ---- pos. ---- */

int Tarn_magic_getpos(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    SV *const lsv = LvTARG(sv);
    // The type is tested first because bodies below SVt_PVMG have no magic field to read.
    MAGIC *const found = (lsv && SvTYPE(lsv) >= SVt_PVMG && SvMAGIC(lsv)) ? Tarn_mg_find(lsv, TARN_MAGIC_regex_global)
                                                                          : nullptr;
    // The position is kept as a byte offset, with -1 for none. In a UTF-8 string whose first
    // character takes two bytes, offset 3 is reported as 2, unless HINT_BYTES asks for bytes.
    if (found && found->mg_len >= 0) {
        I32 i = found->mg_len;
        if (SvUTF8(lsv) && !(CopHINTS(TL_curcop) & HINT_BYTES))
            Tarn_sv_pos_b2u(lsv, &i);
        Tarn_sv_setiv(sv, (IV)i + S_arybase_at(TL_curcop));
        return 0;
    }
    Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
    return 0;
}

int Tarn_magic_setpos(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    SV *const lsv = LvTARG(sv);
    MAGIC *found = (SvTYPE(lsv) >= SVt_PVMG && SvMAGIC(lsv)) ? Tarn_mg_find(lsv, TARN_MAGIC_regex_global) : nullptr;
    if (!found) {
        // Undefining a position that was never set must not create a record for it.
        if (!SvOK(sv))
            return 0;
        found = Tarn_sv_magicext(lsv, nullptr, TARN_MAGIC_regex_global, &TL_vtbl_mglob, nullptr, 0);
    } else if (!SvOK(sv)) {
        // The record stays in place with -1, which Tarn_magic_getpos reports as undef.
        found->mg_len = -1;
        return 0;
    }
    STRLEN len = SvPOK(lsv) ? SvCUR(lsv) : Tarn_sv_len(lsv);
    IV pos = Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC) - S_arybase_at(TL_curcop);
    const bool chars = SvUTF8(lsv) && !(CopHINTS(TL_curcop) & HINT_BYTES);
    // The limit must be in the same unit as the assigned position, so characters replace bytes
    // here; a character length of zero leaves the byte length standing.
    if (chars) {
        const STRLEN ulen = Tarn_sv_len_utf8(lsv);
        if (ulen)
            len = ulen;
    }
    // Negative positions count from the end, and the result is clamped to the string. With length
    // 5, -2 becomes 3, -9 becomes 0 and 9 becomes 5.
    if (pos < 0) {
        pos += (IV)len;
        if (pos < 0)
            pos = 0;
    } else if (pos > (IV)len) {
        pos = (IV)len;
    }
    // Clamping was done in characters, but the record stores bytes, so the conversion has to come
    // last.
    if (chars) {
        I32 p = (I32)pos;
        Tarn_sv_pos_u2b(lsv, &p, nullptr);
        pos = p;
    }
    found->mg_len = (I32)pos;
    found->mg_flags &= ~MGf_MINMATCH;
    return 0;
}

int Tarn_magic_setmglob(SV *sv, MAGIC *mg)
{
    // A store to the string makes the old match position meaningless, so it returns to the "none"
    // value.
    mg->mg_len = -1;
    if (!isGV_with_GP(sv))
        SvFLAGS(sv) &= ~(U32)SVp_SCREAM;
    return 0;
}

/* ---- substr. ---- */

int Tarn_magic_getsubstr(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    SV *const lsv = LvTARG(sv);
    STRLEN len;
    const char *const tmps = Tarn_sv_2pv_flags(lsv, &len, SVarg_GET_MAGIC);
    STRLEN offs = LvTARGOFF(sv);
    STRLEN rem = LvTARGLEN(sv);
    // Offset and length count characters in a UTF-8 target; both are turned into bytes here, the
    // length through the pointer.
    if (SvUTF8(lsv))
        offs = Tarn_sv_pos_u2b_flags(lsv, offs, &rem, SVarg_GET_MAGIC | SVarg_CONST_RESULT);
    // The target may have shrunk since the lvalue was made. With 4 bytes left, offset 6 becomes 4
    // and the length 0, giving an empty string. The offset must be clamped first, or the unsigned
    // len - offs would wrap.
    if (offs > len)
        offs = len;
    if (rem > len - offs)
        rem = len - offs;
    Tarn_sv_setpvn(sv, tmps + offs, rem);
    if (SvUTF8(lsv))
        SvUTF8_on(sv);
    return 0;
}

int Tarn_magic_setsubstr(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    STRLEN len;
    const char *const tmps = Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC);
    SV *const lsv = LvTARG(sv);
    STRLEN lvoff = LvTARGOFF(sv);
    STRLEN lvlen = LvTARGLEN(sv);
    // A UTF-8 value needs a UTF-8 target, so the target is upgraded before the offsets are
    // converted: byte offsets taken earlier could be wrong afterwards. The new length is kept in
    // characters, so that a later read covers the inserted text.
    if (SvUTF8(sv) && !(CopHINTS(TL_curcop) & HINT_BYTES)) {
        (void)Tarn_sv_utf8_upgrade_flags_grow(lsv, SVarg_GET_MAGIC, 0);
        lvoff = Tarn_sv_pos_u2b_flags(lsv, lvoff, &lvlen, SVarg_CONST_RESULT);
        Tarn_sv_insert_flags(lsv, lvoff, lvlen, tmps, len, 0);
        LvTARGLEN(sv) = Tarn_sv_len_utf8(sv);
        SvUTF8_on(lsv);
    } else if (SvUTF8(lsv)) {
        lvoff = Tarn_sv_pos_u2b_flags(lsv, lvoff, &lvlen, SVarg_CONST_RESULT);
        // Each byte of the value becomes one character, so len is already the character count. The
        // conversion gets its own ulen because the byte count can grow: one byte 0xE9 becomes two
        // bytes while the length stays 1.
        LvTARGLEN(sv) = len;
        STRLEN ulen = len;
        U8 *const utf8 = Tarn_bytes_to_utf8((const U8 *)tmps, &ulen);
        Tarn_sv_insert_flags(lsv, lvoff, lvlen, (const char *)utf8, ulen, 0);
        Safefree(utf8);
    } else {
        Tarn_sv_insert_flags(lsv, lvoff, lvlen, tmps, len, 0);
        LvTARGLEN(sv) = len;
    }
    return 0;
}

/* ---- Taint. ---- */

int Tarn_magic_gettaint(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    // Bit 0 of mg_len is the taint mark. Reading a marked value taints the running expression,
    // except while TL_localizing is 1.
    if (TL_localizing != 1 && (mg->mg_len & 1))
        TL_tainted = true;
    return 0;
}

int Tarn_magic_settaint(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    // The store takes over the taint state of the expression, so an untainted store also removes
    // an old mark; the other bits of mg_len are kept.
    if (TL_tainted)
        mg->mg_len |= 1;
    else
        mg->mg_len &= ~1;
    return 0;
}

/* ---- vec. ---- */

int Tarn_magic_getvec(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    SV *const lsv = LvTARG(sv);
    if (!lsv) {
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
        return 0;
    }
    // For this lvalue the two target fields hold the element's offset and its width in bits.
    Tarn_sv_setuv(sv, Tarn_do_vecget(lsv, LvTARGOFF(sv), (int)LvTARGLEN(sv)));
    return 0;
}

int Tarn_magic_setvec(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    Tarn_do_vecset(sv);
    return 0;
}

/* ---- Deferred elements. ---- */

int Tarn_magic_getdefelem(SV *sv, MAGIC *mg)
{
    SV *targ = nullptr;
    // A nonzero LvTARGLEN means the element is still unresolved: LvTARG is then the container,
    // with the key in mg_obj for a hash or the index in LvTARGOFF for an array. Zero means LvTARG
    // is the element itself. A read never creates the element.
    if (LvTARGLEN(sv)) {
        if (mg->mg_obj) {
            SV *const ahv = LvTARG(sv);
            HE *const he = (HE *)Tarn_hv_common((HV *)ahv, mg->mg_obj, nullptr, 0, 0, 0, nullptr, 0);
            if (he)
                targ = HeVAL(he);
        } else {
            AV *const av = (AV *)LvTARG(sv);
            const SSize_t top = SvRMAGICAL(av) ? Tarn_mg_size((SV *)av) : AvFILLp(av);
            if ((SSize_t)LvTARGOFF(sv) <= top) {
                SV **const svp = Tarn_av_fetch(av, (SSize_t)LvTARGOFF(sv), false);
                targ = svp ? *svp : nullptr;
            }
        }
        if (targ && targ != &TL_sv_undef) {
            /* Somebody made the element meanwhile: the lvalue stands for it from now on. */
            SvREFCNT_dec(LvTARG(sv));
            LvTARG(sv) = SvREFCNT_inc(targ);
            LvTARGLEN(sv) = 0;
            SvREFCNT_dec(mg->mg_obj);
            // The key's reference was just given up, so the pointer and the refcount flag go too;
            // otherwise freeing the record would release the key twice.
            mg->mg_obj = nullptr;
            mg->mg_flags &= ~MGf_REFCOUNTED;
        }
    } else {
        targ = LvTARG(sv);
    }
    Tarn_sv_setsv_flags(sv, targ ? targ : &TL_sv_undef, 0);
    return 0;
}

int Tarn_magic_setdefelem(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(mg);
    // The element is created first, so that the value lands in the container.
    if (LvTARGLEN(sv))
        Tarn_vivify_defelem(sv);
    // Tarn_vivify_defelem can leave no target for an index past the end; the store is then dropped
    // silently.
    if (LvTARG(sv)) {
        Tarn_sv_setsv_flags(LvTARG(sv), sv, 0);
        if (SvSMAGICAL(LvTARG(sv)))
            Tarn_mg_set(LvTARG(sv));
    }
    return 0;
}

void Tarn_vivify_defelem(SV *sv)
{
    MAGIC *mg;
    SV *value = nullptr;
    if (!LvTARGLEN(sv) || !(mg = Tarn_mg_find(sv, TARN_MAGIC_defelem)))
        return;
    if (mg->mg_obj) {
        SV *const ahv = LvTARG(sv);
        HE *const he = (HE *)Tarn_hv_common((HV *)ahv, mg->mg_obj, nullptr, 0, 0, HVACT_LVALUE, nullptr, 0);
        if (he)
            value = HeVAL(he);
        // The shared undef is no element of the hash, and writing to it would change every other
        // user of it.
        if (!value || value == &TL_sv_undef)
            Tarn_croak(TL_no_helem_sv, mg->mg_obj);
    } else {
        AV *const av = (AV *)LvTARG(sv);
        // A negative LvTARGLEN, stored in an unsigned field and hence the cast, forbids extending
        // the array. With three elements, offset 5 drops the array and leaves no target, while
        // offset 2 goes on to the fetch.
        if ((I32)LvTARGLEN(sv) < 0 && (SSize_t)LvTARGOFF(sv) > AvFILLp(av)) {
            LvTARG(sv) = nullptr;
            SvREFCNT_dec(av);
            return;
        }
        SV **const svp = Tarn_av_fetch(av, (SSize_t)LvTARGOFF(sv), true);
        if (!svp || (value = *svp) == &TL_sv_undef)
            Tarn_croak(TL_no_aelem, (int)LvTARGOFF(sv));
    }
    // The element's reference is taken before the container's is released, because the container
    // may be its last holder.
    SvREFCNT_inc_simple_void_NN(value);
    SvREFCNT_dec(LvTARG(sv));
    LvTARG(sv) = value;
    LvTARGLEN(sv) = 0;
    SvREFCNT_dec(mg->mg_obj);
    mg->mg_obj = nullptr;
    mg->mg_flags &= ~MGf_REFCOUNTED;
}

/* ---- Weak referrers, compiled forms and caches. ---- */

int Tarn_magic_killbackrefs(SV *sv, MAGIC *mg)
{
    return Tarn_sv_kill_backrefs(sv, (AV *)mg->mg_obj);
}

int Tarn_magic_setregexp(SV *sv, MAGIC *mg)
{
    const char type = mg->mg_type;
    // Only these two kinds also keep validity flags in the variable, and they must fall with the
    // compiled form.
    if (type == TARN_MAGIC_bm)
        SvFLAGS(sv) &= ~(U32)(SVbm_TAIL | SVbm_VALID);
    else if (type == TARN_MAGIC_fm)
        SvFLAGS(sv) &= ~(U32)SVpfm_COMPILED;
    // This frees the record mg points to, so nothing may read it afterwards.
    return Tarn_sv_unmagic(sv, type);
}

int Tarn_magic_setcollxfrm(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    // Drops the collation key computed from the old value; it has to be computed again when next
    // needed.
    if (mg->mg_ptr) {
        Safefree(mg->mg_ptr);
        mg->mg_ptr = nullptr;
        mg->mg_len = -1;
    }
    return 0;
}

int Tarn_magic_setutf8(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    // The cached character length and offsets describe the old string; -1 marks the length as
    // unknown.
    Safefree(mg->mg_ptr);
    mg->mg_ptr = nullptr;
    mg->mg_len = -1;
    return 0;
}

/* ---- The lexical hints hash %^H. ---- */

static SV *S_hint_key(MAGIC *mg)
{
    // With HEf_SVKEY_LEN as length, mg_ptr is really an SV pointer. Other keys are copied into a
    // temporary that the caller need not free.
    return mg->mg_len == HEf_SVKEY_LEN ? (SV *)mg->mg_ptr
                                       : Tarn_newSVpvn_flags(mg->mg_ptr, (STRLEN)mg->mg_len, SVs_TEMP);
}

int Tarn_magic_sethint(SV *sv, MAGIC *mg)
{
    SV *const key = S_hint_key(mg);
    TL_hints |= HINT_LOCALIZE_HH;
    // The new entry goes in front of the old chain, which is left unchanged, so code already
    // compiled keeps the hints it saw.
    TL_compiling.cop_hints_hash = Tarn_refcounted_he_new(TL_compiling.cop_hints_hash, key, sv);
    return 0;
}

int Tarn_magic_clearhint(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    SV *const key = S_hint_key(mg);
    TL_hints |= HINT_LOCALIZE_HH;
    // An entry in a shared chain cannot be taken out, so a placeholder in front of it hides the
    // key from later lookups.
    TL_compiling.cop_hints_hash = Tarn_refcounted_he_new(TL_compiling.cop_hints_hash, key, &TL_sv_placeholder);
    return 0;
}

int Tarn_magic_clearhints(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    TARN_UNUSED(mg);
    // Gives up only this holder's reference; chains still held elsewhere live on.
    Tarn_refcounted_he_free(TL_compiling.cop_hints_hash);
    TL_compiling.cop_hints_hash = nullptr;
    return 0;
}

/* ---- The overload table of a class. ---- */

int Tarn_magic_freeovrld(SV *sv, MAGIC *mg)
{
    TARN_UNUSED(sv);
    OVERLOAD_TABLE *const amt = (OVERLOAD_TABLE *)(void *)mg->mg_ptr;
    // Slots are trusted only when the block is large enough and marked as filled.
    if (amt && mg->mg_len >= (I32)sizeof(OVERLOAD_TABLE) && (amt->flags & OVLf_FILLED)) {
        for (I32 i = 1; i < OVL_SLOTS; i++) {
            SV *const slot = (SV *)amt->table[i];
            // The slot is emptied before the release, since freeing a method can run code that
            // might look at the table. The loop starts at 1, leaving slot 0 alone.
            amt->table[i] = nullptr;
            SvREFCNT_dec(slot);
        }
    }
    return 0;
}
