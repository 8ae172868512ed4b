// inline.h: small inline helpers that several core files share and no extension needs.
#ifndef TARN_INLINE_H
#define TARN_INLINE_H

#include "tarn/ext.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

/* A free slot of the core's own slot allocators is poisoned under the address sanitizer, so that a use
   after free is still reported; a slot handed out is unpoisoned first. Nothing elsewhere. */
static inline void S_slot_poison(const void *p, size_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    TARN_UNUSED(p);
    TARN_UNUSED(n);
#endif
}

static inline void S_slot_unpoison(const void *p, size_t n)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    TARN_UNUSED(p);
    TARN_UNUSED(n);
#endif
}

/* The array base ($[) of a statement, from its hint chain: 0 unless its hints say one is set. */
static inline IV S_arybase_at(const COP *cop)
{
    if (!(CopHINTS(cop) & HINT_ARYBASE))
        return 0;
    SV *const sv = Tarn_refcounted_he_fetch(cop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
    if (!sv || sv == &TL_sv_placeholder) /* the hints hold no entry for it */
        return 0;
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, 0);
}

/* Makes sv, which holds no reference, a reference to referent, taking over one count of it. A string
   value, defined or not, may own a buffer: it is released first, since the reference takes the buffer
   pointer's place. */
static inline void S_sv_make_ref(SV *sv, SV *referent)
{
    if (SvTYPE(sv) < SVt_IV) {
        Tarn_sv_upgrade(sv, SVt_IV);
    } else if (SvTYPE(sv) >= SVt_PV && SvPVX(sv)) {
        if (SvOOK(sv))
            Tarn_sv_backoff(sv);
        if (SvLEN(sv))
            Safefree(SvPVX(sv));
        SvPV_set(sv, nullptr);
        SvCUR_set(sv, 0);
        SvLEN_set(sv, 0);
    }
    SvOK_off(sv);
    SvRV_set(sv, referent);
    SvROK_on(sv);
}

/* Bytes that the decimal writer needs: 20 digits of UV_MAX, a sign, and room for the end. */
#define TARN_UIV_BUFSIZE 22

/* Writes the decimal form of a number backwards so that its last digit ends at buf + TARN_UIV_BUFSIZE
   (returned through *peob); a negative signed value gets a leading '-'. Returns the start of the text.
   The negation is done in unsigned arithmetic, so IV_MIN needs no special case. */
static inline char *S_uiv_2buf(char *buf, IV iv, UV uv, int is_uv, char **peob)
{
    char *ptr = buf + TARN_UIV_BUFSIZE;
    char *const ebuf = ptr;
    int sign = 0;

    if (!is_uv) {
        if (iv >= 0) {
            uv = (UV)iv;
        } else {
            uv = (UV)0 - (UV)iv;
            sign = 1;
        }
    }
    /* two digits a step, from a table of the hundred pairs: half the divisions */
    static const char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                "8081828384858687888990919293949596979899";
    while (uv >= 100) {
        const unsigned pair = (unsigned)(uv % 100) * 2;
        uv /= 100;
        *--ptr = pairs[pair + 1];
        *--ptr = pairs[pair];
    }
    if (uv >= 10) {
        *--ptr = pairs[uv * 2 + 1];
        *--ptr = pairs[uv * 2];
    }
    else
        *--ptr = (char)('0' + uv);
    if (sign)
        *--ptr = '-';
    *peob = ebuf;
    return ptr;
}

/* A lexical at the end of its scope, cleared in place where that runs no code: a plain scalar nothing else
   holds (no object, magic, read-only flag or offset buffer) loses its value as the general clearing would
   take it; so does a strong reference in such a scalar whose referent something else holds too, the
   referent's count lowered in place. False, with nothing done, for any other; the general clearing takes
   it. */
static inline bool S_clear_plain_lexical(SV *sv)
{
    const U32 plain_bodies = (1U << SVt_NULL) | (1U << SVt_IV) | (1U << SVt_NV) | (1U << SVt_PV)
        | (1U << SVt_PVIV) | (1U << SVt_PVNV);
    const U32 f = SvFLAGS(sv);
    if (SvREFCNT(sv) > 1 || !((plain_bodies >> (f & 31)) & 1)
        || (f & (SVs_OBJECT | SVf_READONLY | SVf_FAKE | SVs_MAGICAL | SVf_OOK)))
        return false;
    if (f & SVf_ROK) {
        SV *const target = SvRV(sv);
        if ((f & SVf_WEAKREF) || SvREFCNT(target) <= 1)
            return false;
        SvRV_set(sv, nullptr);
        --SvREFCNT(target);
    }
    SvFLAGS(sv) = (f & ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8)) | SVs_PADSTALE;
    return true;
}

/* `my` of the lexical at svp: the save entry that clears it at its scope's end. Where that entry would
   be the lowest of a sub's own scope (the top record is a plain call of a sub, not a callback's, and
   nothing has been saved or scoped in it since the call), the record holds the lexical's slot in its
   place, while it has room: its end clears the ones it holds, the last first, once what was saved above
   them is undone, as the entries' undo would have cleared them (Tarn_clear_sub_lexicals). */
static inline void S_intro_lexical(SV **svp)
{
    const I32 ix = cxstack_ix;
    if (LIKELY(ix >= 0)) {
        CX_FRAME *const cx = &cxstack[ix];
        const PADOFFSET slot = (PADOFFSET)(svp - TL_curpad);
        const U16 n = cx->cx_blk.u.cx_sub.lex_count;
        if ((cx->cx_blk.type & (CXTYPEMASK | CXp_MULTICALL)) == CXt_SUB
            && TL_savestack_ix == cx->cx_blk.u.cx_sub.save_floor && TL_scopestack_ix == cx->cx_blk.saved_scopeix
            && n < CX_SUB_LEXICALS && slot <= 0xFFFF) {
            cx->cx_blk.u.cx_sub.lex_slots[n] = (U16)slot;
            cx->cx_blk.u.cx_sub.lex_count = (U16)(n + 1);
            SvFLAGS_off(*svp, SVs_PADSTALE);
            return;
        }
    }
    Tarn_save_clearsv(svp);
}

/* The commonest answer of Tarn_hv_fetch_shared, without the call: a plain hash (no magic, not rehashed, not
   the string table) whose chain holds the key string's very shared record, with a value the fetch can use.
   Null wherever that function must decide; where this finds an entry, it finds the same one. The two
   halves: the hash is plain, and the entry of such a hash. */
static inline bool S_hv_plain_for_shared(HV *hv)
{
    return !(SvFLAGS(hv) & (SVs_MAGICAL | SVhv_REHASH)) && HvARRAY(hv) && hv != TL_strtab;
}

/* The entry of such a hash whose key is the shared record hek itself (a deleted key of a restricted hash
   included), or null. */
static inline HE *S_hv_hek_entry(HV *hv, const HEK *hek)
{
    for (HE *entry = HvARRAY(hv)[HEK_HASH(hek) & HvMAX(hv)]; entry; entry = HeNEXT(entry))
        if (HeKEY_hek(entry) == hek)
            return entry;
    return nullptr;
}

static inline HE *S_hv_shared_entry(HV *hv, SV *keysv, bool lval)
{
    const HEK *const hek = SvSHARED_HEK_FROM_PV(SvPVX_const(keysv));
    HE *const entry = S_hv_hek_entry(hv, hek);
    if (!entry)
        return nullptr;
    SV *const val = HeVAL(entry);
    if (val == &TL_sv_placeholder
        || (lval && (HEK_FLAGS(hek) != (SvUTF8(keysv) ? KEYF_UTF8 : 0) || val == &TL_sv_undef)))
        return nullptr;
    return entry;
}

static inline HE *S_hv_fetch_shared_quick(HV *hv, SV *keysv, bool lval)
{
    return S_hv_plain_for_shared(hv) ? S_hv_shared_entry(hv, keysv, lval) : nullptr;
}

#endif
