// mg.cpp: magic: the 33 function tables, finding records, and running get, set, length, clear, copy, localise
// and free under protection.
#include "tarn.h"

extern "C" {
const char TL_no_modify[] = "Modification of a read-only value attempted";
}

/* ---- The function tables. ---- */

#define VT(g, s, l, c, f) { g, s, l, c, f, nullptr, nullptr, nullptr }
extern "C" {
// VT takes the methods in the order get, set, length, clear, free and leaves copy, dup and local
// null. Tarn_mg_copy and Tarn_mg_localize therefore use their generic branches for records with
// these tables, whatever MGf_COPY or MGf_LOCAL say.
const MGVTBL TL_vtbl_sv = VT(Tarn_magic_get, Tarn_magic_set, Tarn_magic_len, nullptr, nullptr);
const MGVTBL TL_vtbl_env = VT(nullptr, Tarn_magic_set_all_env, nullptr, Tarn_magic_clear_all_env, nullptr);
const MGVTBL TL_vtbl_envelem = VT(nullptr, Tarn_magic_setenv, nullptr, Tarn_magic_clearenv, nullptr);
// With all methods null, a chain holding only this kind has neither get nor set, so
// Tarn_mg_magical gives the value SVs_RMG through its last test.
const MGVTBL TL_vtbl_sig = VT(nullptr, nullptr, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_sigelem = VT(Tarn_magic_getsig, Tarn_magic_setsig, nullptr, Tarn_magic_clearsig, nullptr);
const MGVTBL TL_vtbl_pack = VT(nullptr, nullptr, Tarn_magic_sizepack, Tarn_magic_wipepack, nullptr);
const MGVTBL TL_vtbl_packelem = VT(Tarn_magic_getpack, Tarn_magic_setpack, nullptr, Tarn_magic_clearpack, nullptr);
const MGVTBL TL_vtbl_dbline = VT(nullptr, Tarn_magic_setdbline, nullptr, nullptr, nullptr);
// The whole array and its elements share one set method, but only the array's table has a clear
// method.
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
// One function serves as both set and free here, so it runs on assignment and again when
// Tarn_mg_free takes the record down.
const MGVTBL TL_vtbl_amagic = VT(nullptr, Tarn_magic_setamagic, nullptr, nullptr, Tarn_magic_setamagic);
const MGVTBL TL_vtbl_amagicelem = VT(nullptr, Tarn_magic_setamagic, nullptr, nullptr, Tarn_magic_setamagic);
const MGVTBL TL_vtbl_backref = VT(nullptr, nullptr, nullptr, nullptr, Tarn_magic_killbackrefs);
const MGVTBL TL_vtbl_ovrld = VT(nullptr, nullptr, nullptr, nullptr, Tarn_magic_freeovrld);
const MGVTBL TL_vtbl_utf8 = VT(nullptr, Tarn_magic_setutf8, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_collxfrm = VT(nullptr, Tarn_magic_setcollxfrm, nullptr, nullptr, nullptr);
const MGVTBL TL_vtbl_hintselem = VT(nullptr, Tarn_magic_sethint, nullptr, Tarn_magic_clearhint, nullptr);
const MGVTBL TL_vtbl_hints = VT(nullptr, nullptr, nullptr, Tarn_magic_clearhints, nullptr);
}

/* The tables extensions reach by number, in the order of their ids; id 11 has none. */
static const MGVTBL *const S_vtbl_by_id[] = {
    &TL_vtbl_sv,      &TL_vtbl_env,      &TL_vtbl_envelem, &TL_vtbl_sig,      &TL_vtbl_sigelem,
    &TL_vtbl_pack,    &TL_vtbl_packelem, &TL_vtbl_dbline,  &TL_vtbl_isa,      &TL_vtbl_isaelem,
    &TL_vtbl_arylen,  nullptr,           &TL_vtbl_mglob,   &TL_vtbl_nkeys,    &TL_vtbl_taint,
    &TL_vtbl_substr,  &TL_vtbl_vec,      &TL_vtbl_pos,     &TL_vtbl_bm,       &TL_vtbl_fm,
    &TL_vtbl_uvar,    &TL_vtbl_defelem,  &TL_vtbl_regexp,  &TL_vtbl_collxfrm, &TL_vtbl_amagic,
    &TL_vtbl_amagicelem, &TL_vtbl_regdata, &TL_vtbl_regdatum, &TL_vtbl_backref, &TL_vtbl_utf8,
};

// Valid ids are 0 to 29. Id 8 gives the isa table and id 12 the mglob table, while 11, -1 and 30
// all give null, so a caller cannot tell the gap from an id out of range. Extensions hold these
// numbers, so the order of the array must not change.
const MGVTBL *Tarn_get_vtbl(I32 vtbl_id)
{
    if (vtbl_id < 0 || (size_t)vtbl_id >= sizeof S_vtbl_by_id / sizeof S_vtbl_by_id[0])
        return nullptr;
    return S_vtbl_by_id[vtbl_id];
}

/* ---- Finding and counting. ---- */

MAGIC *Tarn_mg_find(const SV *sv, int type)
{
    // The chain is read only from SVt_PVMG upwards, so a null or simpler value counts as having no
    // magic. If several records share a letter, the one nearest the front is found.
    if (!sv || SvTYPE(sv) < SVt_PVMG)
        return nullptr;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        if (mg->mg_type == type)
            return mg;
    return nullptr;
}

// Rebuilds the three magical bits from the chain alone. It must run after a change to the records
// or to MGf_GSKIP, or reads and writes would go by stale bits.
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
            // A record marked MGf_GSKIP does not ask for get calls, so a value whose only get
            // method is skipped can be read like a plain one.
            if (vtbl->svt_get && !(mg->mg_flags & MGf_GSKIP))
                SvFLAGS(sv) |= SVs_GMG;
            if (vtbl->svt_set)
                SvFLAGS(sv) |= SVs_SMG;
            if (vtbl->svt_clear)
                SvFLAGS(sv) |= SVs_RMG;
        }
    }
    // Magic with neither an active get nor a set must still be noticeable: SvTIED_mg, for one,
    // searches the chain only when SVs_RMG is on.
    if (!(SvFLAGS(sv) & (SVs_GMG | SVs_SMG)))
        SvFLAGS(sv) |= SVs_RMG;
}

/* ---- Protection around a method call: flags off for the call, back afterwards, also after a die. ---- */

struct magic_state {
    // Becomes null once the state has been restored, which turns a later run of the destructor
    // into a no-op.
    SV *mgs_sv;
    // The magical bits to put back. Zero tells S_restore_magic to work them out afresh from the
    // chain, and the walks store zero when a method may have made the saved bits wrong.
    U32 mgs_flags;
    // The save stack's height just after the destructor was pushed. If it is unchanged at restore
    // time, both entries can be popped by hand.
    I32 mgs_ss_ix;
    bool mgs_readonly;
};

static void S_restore_magic(void *p);

// Registers the restore first and then switches the value's magic off, so that the method's own
// reads and writes of the value do not call magic again. The state block is addressed by index
// because the save stack may move when it grows, so the pointer is taken after the push.
static void S_save_magic(I32 mgs_ix, SV *sv)
{
    // This runs before the flags are recorded, so the saved state describes the value as this call
    // leaves it.
    if (SvREADONLY(sv) && SvFAKE(sv) && SvTYPE(sv) < SVt_PVMG)
        Tarn_sv_force_normal_flags(sv, 0);
    Tarn_save_destructor_x(S_restore_magic, (void *)(IV)mgs_ix);
    struct magic_state *mgs = SSPTR(mgs_ix, struct magic_state *);
    mgs->mgs_sv = sv;
    mgs->mgs_flags = SvMAGICAL(sv);
    mgs->mgs_ss_ix = TL_savestack_ix;
    mgs->mgs_readonly = SvREADONLY(sv) != 0;
    // Read-only goes off too, since a get method has to store its result even in a value that the
    // program may not modify.
    SvFLAGS(sv) &= ~(U32)(SVs_MAGICAL | SVf_READONLY);
    // A magical value may carry only private OK bits. They are copied to the public ones four bits
    // lower, so the method sees an ordinary value: SVp_POK alone also turns on SVf_POK.
    // S_restore_magic does the reverse.
    if (!(SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK)))
        SvFLAGS(sv) |= (SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK)) >> 4;
}

// Called directly at the end of a walk, and by the save stack when a die skips that call. The
// argument is the index of the state block, passed as a pointer.
static void S_restore_magic(void *p)
{
    const I32 mgs_ix = (I32)(IV)p;
    struct magic_state *mgs = SSPTR(mgs_ix, struct magic_state *);
    SV *const sv = mgs->mgs_sv;
    if (!sv)
        return;
    // If the methods removed the whole chain, the value is now plain, so no magical bits return
    // and its public OK bits stay.
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        if (mgs->mgs_readonly)
            SvREADONLY_on(sv);
        if (mgs->mgs_flags)
            SvFLAGS(sv) |= mgs->mgs_flags;
        else
            Tarn_mg_magical(sv);
        // With get magic on, the public OK bits become private again. Otherwise a reader that
        // tests only the public bits would take the stored value and never call the get method.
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
        // Cells are 8 bytes wide. Suppose 3 state cells start at 10: the count is at 13, its kind
        // at 14, the destructor at 15 to 17 and the top is 18. Then ix is 15, the count is read
        // from 13, and 15 - 3 - 2 sets the top back to 10.
        const I32 cells = *(const I32 *)(const void *)((const char *)TL_savestack + 8 * (size_t)(ix - 2));
        TL_savestack_ix = ix - cells - 2;
    }
}

// Must come right before S_save_magic: the popping in S_restore_magic relies on the state block
// lying directly below the destructor entry.
static I32 S_magic_state_alloc(void)
{
    return Tarn_save_alloc(sizeof(struct magic_state), 0);
}

int Tarn_mg_get(SV *sv)
{
    // Shortcut for a value with a single sv record: when Tarn_magic_capture_get reports that it
    // handled the read, the save, the mortal reference and the walk are all skipped.
    MAGIC *const only = SvMAGIC(sv);
    if (only && !only->mg_moremagic && only->mg_virtual == &TL_vtbl_sv && !(only->mg_flags & MGf_GSKIP)
        && Tarn_magic_capture_get(sv, only))
        return 0;
    const I32 mgs_ix = S_magic_state_alloc();
    // The mortal entry only serves to give back the extra reference later, so a value that was not
    // a temporary before must not look like one afterwards.
    const bool was_temp = SvTEMP(sv) != 0;
    /* The method might drop the last other reference: keep the value alive for the walk. */
    SvREFCNT_inc_simple_void_NN(sv);
    Tarn_sv_2mortal(sv);
    if (!was_temp)
        SvTEMP_off(sv);
    S_save_magic(mgs_ix, sv);

    // The walk copes with records added at the front. Take A, B where A's get adds N, giving N, A,
    // B: resume becomes B and the walk jumps to N. On reaching A, the old head, it continues at B,
    // so A does not run twice.
    MAGIC *mg = SvMAGIC(sv);
    MAGIC *head = mg;
    MAGIC *resume = nullptr;
    bool new_mode = false;
    while (mg) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        MAGIC *const nextmg = mg->mg_moremagic;
        if (!(mg->mg_flags & MGf_GSKIP) && vtbl && vtbl->svt_get) {
            vtbl->svt_get(sv, mg);
            // The method took all magic away, so there is nothing left to walk.
            if (!SvMAGIC(sv)) {
                SSPTR(mgs_ix, struct magic_state *)->mgs_flags = 0;
                break;
            }
            // The method has marked its own record to be skipped from now on, so the saved bits
            // may wrongly include SVs_GMG and must be recomputed.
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
            // The added records may need bits that were not set when the walk began.
            SSPTR(mgs_ix, struct magic_state *)->mgs_flags = 0;
        }
    }
    S_restore_magic((void *)(IV)mgs_ix);

    // A count of 1 means that the other references went away during the walk and only the mortal
    // one is left, so the value is emptied.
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
    // Letters not listed count as belonging to the variable, including those of extensions. A new
    // kind tied to the current value has to be added above, or local would carry it over to the
    // new value.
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
        // Read before the call, because a set method may remove its own record.
        nextmg = mg->mg_moremagic;
        // Assigning ends the skipping: the get method is active again from the next read, and the
        // zeroed flags let the restore turn SVs_GMG back on. This comes before the localizing
        // test, so it also holds for records whose set is then passed over.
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

// The first record with a length method decides and later ones are not asked. Without one, the
// length is that of the string, in characters for UTF-8 text and in bytes otherwise.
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
    // Tested after the fetch, since get magic may change the UTF-8 flag. One character stored in
    // two bytes counts as 1, but as 2 under HINT_BYTES.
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
            // The method returns an unsigned number, and the cast turns 0xFFFFFFFF back into -1,
            // the highest index of an empty array.
            const I32 len = (I32)vtbl->svt_len(sv, mg);
            S_restore_magic((void *)(IV)mgs_ix);
            return len;
        }
    }
    // For a plain array this is the highest index, not the count: three elements give 2.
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

// Passes the magic of an aggregate on to one of its elements and returns how many records were
// added, including the counts reported by copy methods.
int Tarn_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen)
{
    int count = 0;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        if ((mg->mg_flags & MGf_COPY) && vtbl && vtbl->svt_copy) {
            count += vtbl->svt_copy(sv, mg, nsv, key, klen);
        } else {
            const char type = mg->mg_type;
            // An upper-case letter marks the aggregate and its lower-case form the element: an E
            // record on sv puts an e record on nsv. Records with other letters are passed over,
            // and so is U.
            if (isUPPER(type) && type != TARN_MAGIC_uvar) {
                // A tied record without an object gets a temporary reference to the aggregate
                // itself. A regdata record that has an object passes the aggregate in its place.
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
    // The shared undef stands for many values at once, so it must not be given magic.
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
    // If sv had only value magic, nothing was added and nsv may be too simple a type to have a
    // chain.
    if (SvTYPE(nsv) >= SVt_PVMG && SvMAGIC(nsv)) {
        SvFLAGS(nsv) |= SvMAGICAL(sv);
        if (setmagic) {
            // Set methods see 1 while the new value is being set up. The filter in Tarn_mg_set
            // acts only on 2, so all copied records take part.
            TL_localizing = 1;
            if (SvSMAGICAL(nsv))
                Tarn_mg_set(nsv);
            TL_localizing = 0;
        }
    }
}

/* Releases what one record holds: its data pointer and counted object; the record itself is the caller's. */
static void S_mg_release(MAGIC *mg)
{
    // The length tells who owns the pointer: 3 means a buffer to free, HEf_SVKEY_LEN a counted key
    // value to release, and 0 usually a pointer that is left alone.
    if (mg->mg_ptr && mg->mg_type != TARN_MAGIC_regex_global) {
        /* Position caches and collation keys own their buffers whatever their length says. */
        if (mg->mg_len > 0 || mg->mg_type == TARN_MAGIC_utf8 || mg->mg_type == TARN_MAGIC_collxfrm)
            Safefree(mg->mg_ptr);
        else if (mg->mg_len == HEf_SVKEY_LEN)
            SvREFCNT_dec((SV *)mg->mg_ptr);
    }
    // Without this flag the record holds no reference of its own, and lowering the count would
    // take away someone else's.
    if (mg->mg_flags & MGf_REFCOUNTED)
        SvREFCNT_dec(mg->mg_obj);
}

int Tarn_mg_free(SV *sv)
{
    MAGIC *moremagic;
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = moremagic) {
        const MGVTBL *const vtbl = mg->mg_virtual;
        moremagic = mg->mg_moremagic;
        // The free method runs before the release, while the record's pointer and object are still
        // there for it to use.
        if (vtbl && vtbl->svt_free)
            vtbl->svt_free(sv, mg);
        S_mg_release(mg);
        Safefree(mg);
        // The head moves on after each record, so the next free method does not find a released
        // record on the chain.
        SvMAGIC(sv) = moremagic;
    }
    SvMAGIC(sv) = nullptr;
    SvFLAGS(sv) &= ~(U32)SVs_MAGICAL;
    return 0;
}
