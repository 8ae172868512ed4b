// hv.cpp: hash tables: buckets, shared keys, iteration, restricted hashes, the switch to rehash mode;
// the shared string table; lexical hint chains and statement labels.
#include <unistd.h>

#include "tarn.h"

static const char S_strtab_error[] = "Cannot modify shared string table in hv_%s";

static void S_hsplit(HV *hv);
static void S_clear_placeholders(HV *hv, U32 items);
static void S_drop_unlinked(HV *hv, HE *entry);

/* Code run while a hash is worked on (a destructor, when a value is released) may drop the last
   reference to it; the hash is then kept until the next statement boundary, so that the work on it
   can end. A dying hash needs no keeping. */
static void S_keep_hash(HV *hv)
{
    if (SvREFCNT(hv))
        Tarn_sv_2mortal(SvREFCNT_inc((SV *)hv));
}

/* Only releasing a value that is a reference, or more than a plain scalar, can run code. */
static void S_keep_hash_for(HV *hv, const SV *val)
{
    if (val && SvREFCNT(val) == 1 && (SvROK(val) || SvTYPE(val) >= SVt_PVMG))
        S_keep_hash(hv);
}

/* ---- Entries and keys. ---- */

/* Entries have free list 0 of the body arenas (32-byte bodies, 127 to an arena). */
static inline HE *S_new_he(void)
{
    return (HE *)Tarn_new_body(SVt_NULL);
}

static inline void S_del_he(HE *he)
{
    Tarn_del_body(SVt_NULL, he);
}

static inline U32 S_hash(const char *key, STRLEN klen)
{
    return Tarn_hash_oaat(key, klen, (U32)TL_hash_seed);
}

static inline U32 S_rehash(const char *key, STRLEN klen)
{
    return Tarn_hash_oaat(key, klen, (U32)TL_rehash_seed);
}

/* A private key: hash, length, bytes, NUL and the flags byte marked unshared. */
static HEK *S_save_hek_flags(const char *str, I32 len, U32 hash, int flags)
{
    char *k;
    Newx(k, HEK_BASESIZE + (size_t)len + 2, char);
    HEK *hek = (HEK *)(void *)k;
    Copy(str, HEK_KEY(hek), len, char);
    HEK_KEY(hek)[len] = '\0';
    HEK_LEN(hek) = len;
    HEK_HASH(hek) = hash;
    HEK_FLAGS(hek) = (unsigned char)((flags & KEYF_MASK) | KEYF_UNSHARED);
    if (flags & KEYF_FREEKEY)
        Safefree(str);
    return hek;
}

static inline void S_free_key(const char *key, int flags)
{
    if (flags & KEYF_FREEKEY)
        Safefree(key);
}

/* A key must fit the entries' key-length field (signed 32 bits): a longer one is refused outright,
   never cut down to the bytes that the field would keep, nor sized as a negative length. */
static inline void S_check_key_length(const char *key, STRLEN klen, int flags)
{
    if (UNLIKELY(klen > (STRLEN)I32_MAX)) {
        S_free_key(key, flags);
        Tarn_croak("Hash key too long (%lu bytes)", (unsigned long)klen);
    }
}

static inline HE **S_new_buckets(STRLEN size)
{
    HE **array;
    Newxz(array, size, HE *);
    return array;
}

static void S_adjust_placeholders(HV *hv, I32 delta)
{
    *Tarn_hv_placeholders_p(hv) += delta;
}

/* Croaks with msg about the key, shown as a mortal string; takes over a key the caller handed over. */
TARN_NORETURN static void S_hv_notallowed(int flags, const char *key, I32 klen, const char *msg)
{
    SV *sv = Tarn_newSVpvn_flags(key, (STRLEN)klen, SVs_TEMP | ((flags & KEYF_UTF8) ? SVf_UTF8 : 0));
    S_free_key(key, flags);
    Tarn_croak(msg, sv);
}

/* Looks for magic that wants elements copied (an upper-case letter) and whether storing is needed
   (not for a tied hash: its stores go through the tie only). */
static void S_hv_magic_check(HV *hv, bool *needs_copy, bool *needs_store)
{
    *needs_copy = false;
    *needs_store = true;
    for (const MAGIC *mg = SvMAGIC(hv); mg; mg = mg->mg_moremagic) {
        if (isUPPER(mg->mg_type)) {
            *needs_copy = true;
            if (mg->mg_type == TARN_MAGIC_tied) {
                *needs_store = false;
                return;
            }
        }
    }
}

static inline bool S_tied_or_getmagic(HV *hv)
{
    return SvRMAGICAL(hv) && (Tarn_mg_find((const SV *)hv, TARN_MAGIC_tied) || SvGMAGICAL(hv));
}

/* ---- The shared string table. ---- */

/* The table's buckets hold struct shared_he chains, not HE ones. */
static inline struct shared_he **S_strtab_buckets(HV *tb)
{
    return (struct shared_he **)(void *)HvARRAY(tb);
}

/* Entries of keys up to 42 bytes come from slots of 24 to 64 bytes, 8 apart, cut from body arenas: the
   system allocator would give the entry of a short key (22 bytes and the key's) a 64-byte block. Longer keys
   take system blocks. A freed slot goes back to its size's list; under the address sanitizer it is poisoned
   there, so a key used after its release is still reported. */
#define STRTAB_SLOT_SIZES ((U32)(sizeof(TL_strtab_slots) / sizeof(TL_strtab_slots[0])))
#define STRTAB_SLOT_ARENA 4080
#define STRTAB_ARENA_TYPE SVt_LAST /* no body type: the body checks never take a table slot for a body */

/* The slot list of an entry of size bytes, or STRTAB_SLOT_SIZES for a system block. */
static inline U32 S_strtab_slot_list(size_t size)
{
    return size <= 8 * (STRTAB_SLOT_SIZES + 2) ? (U32)((size - 1) / 8 - 2) : STRTAB_SLOT_SIZES;
}

static inline size_t S_strtab_slot_size(U32 list) { return 8 * ((size_t)list + 3); }

static TARN_NOINLINE void S_strtab_more_slots(U32 list)
{
    const size_t slot = S_strtab_slot_size(list);
    char *const arena = (char *)Tarn_get_arena(STRTAB_SLOT_ARENA, STRTAB_ARENA_TYPE);
    void *next = nullptr;
    for (size_t off = (STRTAB_SLOT_ARENA / slot - 1) * slot;; off -= slot) {
        *(void **)(arena + off) = next;
        next = arena + off;
        S_slot_poison(next, slot);
        if (!off)
            break;
    }
    TL_strtab_slots[list] = next;
}

static struct shared_he *S_strtab_entry_new(I32 len)
{
    const size_t size = SHARED_HE_SIZE(len);
    const U32 list = S_strtab_slot_list(size);
    if (list == STRTAB_SLOT_SIZES) {
        char *block;
        Newx(block, size, char);
        return (struct shared_he *)(void *)block;
    }
    if (!TL_strtab_slots[list])
        S_strtab_more_slots(list);
    void *const slot = TL_strtab_slots[list];
    S_slot_unpoison(slot, S_strtab_slot_size(list));
    TL_strtab_slots[list] = *(void **)slot;
    return (struct shared_he *)slot;
}

static void S_strtab_entry_free(struct shared_he *entry)
{
    const U32 list = S_strtab_slot_list(SHARED_HE_SIZE(HEK_LEN(&entry->shared_he_hek)));
    if (list == STRTAB_SLOT_SIZES) {
        Safefree(entry);
        return;
    }
    *(void **)entry = TL_strtab_slots[list];
    S_slot_poison(entry, S_strtab_slot_size(list));
    TL_strtab_slots[list] = entry;
}

/* One more reference; a count at its limit stays there (the key then lives as long as the interpreter). */
static inline void S_strtab_count_up(U32 *count)
{
    if (LIKELY(*count != U32_MAX))
        ++*count;
}

/* A table entry is the key when hash, length, bytes (the same buffer needs no comparing) and the whole
   flags byte agree: the same bytes with other flags are another entry. */
static inline bool S_strtab_matches(const HEK *hek, U32 hash, const char *str, I32 len, unsigned char flags)
{
    return HEK_HASH(hek) == hash && HEK_LEN(hek) == len
        && (HEK_KEY(hek) == str || memEQ(HEK_KEY(hek), str, (size_t)len)) && HEK_FLAGS(hek) == flags;
}

/* Moves each entry of the first oldsize buckets to the bucket its hash picks under the grown MAX. */
static void S_strtab_relink(HV *tb, STRLEN oldsize)
{
    struct shared_he **const a = S_strtab_buckets(tb);
    for (STRLEN i = 0; i < oldsize; i++) {
        if (!a[i])
            continue;
        struct shared_he **link = &a[i];
        for (struct shared_he *entry = *link; entry; entry = *link) {
            const STRLEN j = HEK_HASH(&entry->shared_he_hek) & HvMAX(tb);
            if (j == i) {
                link = &entry->shared_he_next;
                continue;
            }
            *link = entry->shared_he_next;
            if (!(entry->shared_he_next = a[j]))
                ++HvFILL(tb);
            a[j] = entry;
        }
        if (!a[i])
            --HvFILL(tb);
    }
}

static HE **S_grow_buckets(HV *hv, STRLEN oldsize, STRLEN newsize);

/* The table doubles as a hash does, but never rehashes: its keys are shared, not chosen by one hash. */
static void S_strtab_split(HV *tb)
{
    const STRLEN oldsize = HvMAX(tb) + 1;
    HE **const a = S_grow_buckets(tb, oldsize, oldsize * 2);
    if (!a)
        return;
    HvMAX(tb) = oldsize * 2 - 1;
    HvARRAY(tb) = a;
    S_strtab_relink(tb, oldsize);
}

static HEK *S_share_hek_flags(const char *str, I32 len, U32 hash, int flags)
{
    HV *const tb = TL_strtab;
    const unsigned char flags_masked = (unsigned char)(flags & KEYF_MASK);
    if (UNLIKELY(!HvARRAY(tb)))
        HvARRAY(tb) = S_new_buckets(HvMAX(tb) + 1);
    struct shared_he **const oentry = &S_strtab_buckets(tb)[hash & HvMAX(tb)];
    for (struct shared_he *entry = *oentry; entry; entry = entry->shared_he_next) {
        HEK *hek = &entry->shared_he_hek;
        if (!S_strtab_matches(hek, hash, str, len, flags_masked))
            continue;
        S_strtab_count_up(&entry->shared_he_count);
        S_free_key(str, flags);
        return hek;
    }

    struct shared_he *const entry = S_strtab_entry_new(len);
    HEK *const hek = &entry->shared_he_hek;
    Copy(str, HEK_KEY(hek), len, char);
    HEK_KEY(hek)[len] = '\0';
    HEK_LEN(hek) = len;
    HEK_HASH(hek) = hash;
    HEK_FLAGS(hek) = flags_masked;
    entry->shared_he_count = 1;
    entry->shared_he_next = *oentry;
    *oentry = entry;
    ++HvTOTALKEYS(tb);
    if (!entry->shared_he_next)
        ++HvFILL(tb);
    else if (HvTOTALKEYS(tb) > HvMAX(tb))
        S_strtab_split(tb);
    S_free_key(str, flags);
    return hek;
}

/* Downgrades a UTF-8 key to bytes where every character fits in a byte, as keys are stored. KEYF_UTF8 in
   *flags follows the result; a byte copy adds KEYF_WASUTF8 and KEYF_FREEKEY (the old buffer is freed when
   the caller had handed it over) and drops a given hash, which was of the UTF-8 bytes. */
static const char *S_key_bytes(const char *key, STRLEN *klen, bool *is_utf8, int *flags, U32 *hash)
{
    const char *const keysave = key;
    key = (const char *)Tarn_bytes_from_utf8((const U8 *)key, klen, is_utf8);
    if (*is_utf8)
        *flags |= KEYF_UTF8;
    else
        *flags &= ~KEYF_UTF8;
    if (key != keysave) {
        S_free_key(keysave, *flags);
        *flags |= KEYF_WASUTF8 | KEYF_FREEKEY;
        if (hash)
            *hash = 0;
    }
    return key;
}

/* The same for a key given with a negative length, as the string-table entry points take it. */
static const char *S_negative_len_key(const char *str, I32 *len, int *flags)
{
    STRLEN tmplen = (STRLEN)(-(I64)*len);
    bool is_utf8 = true;
    *flags = KEYF_UTF8;
    str = S_key_bytes(str, &tmplen, &is_utf8, flags, nullptr);
    *len = (I32)tmplen;
    return str;
}

HEK *Tarn_share_hek(const char *str, I32 len, U32 hash)
{
    int flags = 0;
    if (len < 0)
        str = S_negative_len_key(str, &len, &flags);
    return S_share_hek_flags(str, len, hash, flags);
}

HEK *Tarn_share_hek_hek(HEK *hek)
{
    S_strtab_count_up(&SHARED_HEK_COUNT(hek));
    return hek;
}

/* Releases one reference, found by its record or by its bytes. A record whose count stays above 0
   is released without hashing or searching. */
static void S_unshare_hek_or_pvn(const HEK *hek, const char *str, I32 len, U32 hash)
{
    HV *const tb = TL_strtab;
    int k_flags = 0;
    const char *const save = str;

    if (hek) {
        U32 *const count = &SHARED_HEK_COUNT(hek);
        if (*count != 1) {
            if (*count != U32_MAX)
                --*count;
            return;
        }
        hash = HEK_HASH(hek);
    } else if (len < 0) {
        str = S_negative_len_key(str, &len, &k_flags);
    }

    struct shared_he **const first = HvARRAY(tb) ? &S_strtab_buckets(tb)[hash & HvMAX(tb)] : nullptr;
    struct shared_he **oentry = first;
    struct shared_he *entry = first ? *first : nullptr;
    const unsigned char flags_masked = (unsigned char)(k_flags & KEYF_MASK);
    for (; entry; oentry = &entry->shared_he_next, entry = *oentry) {
        const HEK *ehek = &entry->shared_he_hek;
        if (hek) {
            if (ehek == hek)
                break;
            continue;
        }
        if (S_strtab_matches(ehek, hash, str, len, flags_masked))
            break;
    }

    if (entry) {
        if (entry->shared_he_count != U32_MAX && --entry->shared_he_count == 0) {
            *oentry = entry->shared_he_next;
            if (!*first)
                --HvFILL(tb);
            S_strtab_entry_free(entry);
            --HvTOTALKEYS(tb);
        }
        if (str != save)
            Safefree(str);
        return;
    }
    /* The key text as a mortal string: bytes given by length need not end in a NUL, and a fatal
       warning must not leak the downgraded copy. */
    const bool utf8 = hek ? HEK_UTF8(hek) : (k_flags & KEYF_UTF8);
    SV *const text = hek ? nullptr : Tarn_newSVpvn_flags(str, (STRLEN)len, SVs_TEMP);
    if (str != save)
        Safefree(str);
    if (Tarn_ckwarn_d(WARN_INTERNAL))
        Tarn_warner(WARN_INTERNAL, "Attempt to free non-existent shared string '%s'%s",
                    hek ? HEK_KEY(hek) : SvPVX(text), utf8 ? " (utf8)" : "");
}

void Tarn_hv_free_strtab(void)
{
    HV *const tb = TL_strtab;
    if (!tb)
        return;
    if (HvARRAY(tb)) {
        struct shared_he **const a = S_strtab_buckets(tb);
        for (STRLEN i = 0; i <= HvMAX(tb); i++) {
            struct shared_he *entry = a[i];
            while (entry) {
                struct shared_he *const next = entry->shared_he_next;
                if (Tarn_ckwarn_d(WARN_INTERNAL))
                    Tarn_warner(WARN_INTERNAL, "Unbalanced string table refcount: (%ld) for \"%s\"",
                                (long)entry->shared_he_count, HEK_KEY(&entry->shared_he_hek));
                S_strtab_entry_free(entry);
                entry = next;
            }
            a[i] = nullptr;
        }
    }
    HvTOTALKEYS(tb) = 0;
    SvREFCNT_dec(tb);
    TL_strtab = nullptr;
}

void Tarn_unshare_hek(HEK *hek)
{
    S_unshare_hek_or_pvn(hek, nullptr, 0, 0);
}

void Tarn_unsharepvn(const char *str, I32 len, U32 hash)
{
    S_unshare_hek_or_pvn(nullptr, str, len, hash);
}

/* ---- The engine. ---- */

static void *S_hv_delete_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int k_flags, int d_flags,
                                U32 hash);

/* The fake entry behind a fetch from a tied hash: its key is an SV, its value the proxy element. */
static HE *S_fake_entry(void)
{
    HE *entry = TL_hv_fetch_ent_mh;
    if (entry) {
        TL_hv_fetch_ent_mh = HeNEXT(entry);
    } else {
        char *k;
        entry = S_new_he();
        Newx(k, HEK_BASESIZE + sizeof(SV *), char);
        HeKEY_hek(entry) = (HEK *)(void *)k;
    }
    HeNEXT(entry) = nullptr;
    entry->hent_hash = 0;
    return entry;
}

/* The key's hash: under the second seed in rehash mode; else the given one, or the one a shared key
   carries, or computed. */
static inline U32 S_key_hash(HV *hv, SV *keysv, const char *key, STRLEN klen, U32 hash)
{
    if (UNLIKELY(HvREHASH(hv)))
        return S_rehash(key, klen);
    if (hash)
        return hash;
    return (keysv && SvIsCOW_shared_hash(keysv)) ? SvSHARED_HASH(keysv) : S_hash(key, klen);
}

/* Same hash, length and bytes (the same buffer needs no comparing), and the same UTF-8-ness. */
static inline bool S_entry_matches(const HE *entry, U32 hash, const char *key, STRLEN klen, int masked_flags)
{
    return entry->hent_hash == hash && HeKLEN(entry) == (I32)klen
        && (HeKEY(entry) == key || memEQ(HeKEY(entry), key, klen))
        && !((HeKFLAGS(entry) ^ masked_flags) & KEYF_UTF8);
}

/* The hash engine on the string table itself: its entries hold counts, not values, so a store, an lvalue
   fetch or a delete of a key it has croaks, and a store or lvalue fetch of a new key too; exists answers;
   a plain fetch finds no value. The key matches as in any hash. */
static void *S_strtab_common(const char *key, STRLEN klen, int flags, int action, U32 hash)
{
    HV *const tb = TL_strtab;
    const struct shared_he *entry = HvARRAY(tb) ? S_strtab_buckets(tb)[hash & HvMAX(tb)] : nullptr;
    for (; entry; entry = entry->shared_he_next) {
        const HEK *const hek = &entry->shared_he_hek;
        if (HEK_HASH(hek) == hash && HEK_LEN(hek) == (I32)klen
            && (HEK_KEY(hek) == key || memEQ(HEK_KEY(hek), key, klen))
            && !((HEK_FLAGS(hek) ^ flags) & KEYF_UTF8))
            break;
    }
    S_free_key(key, flags);
    if (action & (HVACT_LVALUE | HVACT_STORE))
        Tarn_croak(S_strtab_error, (action & HVACT_LVALUE) ? "fetch" : "store");
    if (action & HVACT_DELETE) {
        if (entry)
            Tarn_croak(S_strtab_error, "delete");
        return nullptr;
    }
    return (entry && (action & HVACT_EXISTS)) ? (void *)tb : nullptr;
}

void *Tarn_hv_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, int action, SV *val, U32 hash)
{
    bool is_utf8;

    if (!hv || SvIS_FREED(hv)) {
        S_free_key(key, flags);
        return nullptr;
    }

    /* The uvar key hook may replace the key before anything looks at it. */
    if (UNLIKELY(SvSMAGICAL(hv) && SvGMAGICAL(hv) && !(action & HVACT_NO_UVAR))) {
        MAGIC *mg = Tarn_mg_find((const SV *)hv, TARN_MAGIC_uvar);
        struct ufuncs *uf = mg ? (struct ufuncs *)(void *)mg->mg_ptr : nullptr;
        if (uf && !uf->uf_set) {
            SV *obj = mg->mg_obj;
            if (!keysv)
                keysv = Tarn_newSVpvn_flags(key, klen, SVs_TEMP | ((flags & KEYF_UTF8) ? SVf_UTF8 : 0));
            mg->mg_obj = keysv;
            uf->uf_index = action;
            Tarn_magic_getuvar((SV *)hv, mg);
            keysv = mg->mg_obj;
            mg->mg_obj = obj;
            hash = 0;
        }
    }

    if (keysv) {
        S_free_key(key, flags);
        key = SvPV(keysv, klen);
        is_utf8 = SvUTF8(keysv) != 0;
        flags = SvIsCOW_shared_hash(keysv) ? (KEYF_CANONICAL | (is_utf8 ? KEYF_UTF8 : 0)) : 0;
    } else {
        is_utf8 = (flags & KEYF_UTF8) != 0;
    }
    S_check_key_length(key, klen, flags);

    if (action & HVACT_DELETE)
        return S_hv_delete_common(hv, keysv, key, klen, flags | (is_utf8 ? KEYF_UTF8 : 0), action, hash);

    if (UNLIKELY(SvMAGICAL(hv))) {
        if (!(action & (HVACT_STORE | HVACT_EXISTS))) {
            if (S_tied_or_getmagic(hv)) {
                /* A proxy element carries the hash's magic and the key; reading it asks the tie. */
                keysv = keysv ? Tarn_newSVsv(keysv) : Tarn_newSVpvn_flags(key, klen, is_utf8 ? SVf_UTF8 : 0);
                SV *sv = Tarn_sv_newmortal();
                Tarn_mg_copy((SV *)hv, sv, (const char *)keysv, KEYLEN_SV);
                HE *entry = S_fake_entry();
                HeSVKEY_set(entry, keysv);
                HeVAL(entry) = sv;
                Tarn_sv_upgrade(sv, SVt_PVLV);
                LvTYPE(sv) = 'T';
                LvTARG(sv) = (SV *)entry; /* freeing the proxy puts the entry back in the pool */
                S_free_key(key, flags);
                return (action & HVACT_SLOT) ? (void *)&HeVAL(entry) : (void *)entry;
            }
        } else if (action & HVACT_EXISTS) {
            if (S_tied_or_getmagic(hv)) {
                SV *const svret = Tarn_sv_newmortal();
                SV *const sv = Tarn_sv_newmortal();
                if (keysv || is_utf8) {
                    keysv = keysv ? Tarn_newSVsv(keysv) : Tarn_newSVpvn_flags(key, klen, SVf_UTF8);
                    Tarn_mg_copy((SV *)hv, sv, (const char *)Tarn_sv_2mortal(keysv), KEYLEN_SV);
                } else {
                    Tarn_mg_copy((SV *)hv, sv, key, (I32)klen);
                }
                S_free_key(key, flags);
                Tarn_magic_existspack(svret, Tarn_mg_find(sv, TARN_MAGIC_tiedelem));
                return Tarn_sv_true(svret) ? (void *)hv : nullptr;
            }
        } else {
            bool needs_copy, needs_store;
            S_hv_magic_check(hv, &needs_copy, &needs_store);
            if (needs_copy) {
                /* The element's magic takes a copy of the key, tainted as the key is. */
                const bool save_taint = TL_tainted;
                if (keysv || is_utf8) {
                    if (!keysv)
                        keysv = Tarn_sv_2mortal(Tarn_newSVpvn_flags(key, klen, SVf_UTF8));
                    if (TL_tainting)
                        TL_tainted = Tarn_sv_tainted(keysv);
                    keysv = Tarn_sv_2mortal(Tarn_newSVsv(keysv));
                    Tarn_mg_copy((SV *)hv, val, (const char *)keysv, KEYLEN_SV);
                } else {
                    Tarn_mg_copy((SV *)hv, val, key, (I32)klen);
                }
                if (save_taint)
                    TL_tainted = true;
                if (!needs_store) {
                    S_free_key(key, flags);
                    return nullptr;
                }
            }
        }
    }

    if (!HvARRAY(hv)) {
        if (!(action & (HVACT_LVALUE | HVACT_STORE))) {
            S_free_key(key, flags);
            return nullptr;
        }
        HvARRAY(hv) = S_new_buckets(HvMAX(hv) + 1);
    }

    if (is_utf8 && !(flags & KEYF_CANONICAL))
        key = S_key_bytes(key, &klen, &is_utf8, &flags, &hash);
    hash = S_key_hash(hv, keysv, key, klen, hash);
    if (UNLIKELY(HvREHASH(hv)))
        flags |= KEYF_REHASH;

    if (UNLIKELY(hv == TL_strtab))
        return S_strtab_common(key, klen, flags, action, hash);

    const int masked_flags = flags & KEYF_MASK;
    /* A key that is new to a hash sharing its keys is looked up in the string table next: its bucket is
       fetched while this table's chain is walked. */
    if ((action & (HVACT_LVALUE | HVACT_STORE)) && HvSHAREKEYS(hv) && HvARRAY(TL_strtab))
        __builtin_prefetch(&HvARRAY(TL_strtab)[hash & HvMAX(TL_strtab)]);
    HE *entry = HvARRAY(hv)[hash & HvMAX(hv)];
    for (; entry; entry = HeNEXT(entry)) {
        if (!S_entry_matches(entry, hash, key, klen, masked_flags))
            continue;

        if (action & (HVACT_LVALUE | HVACT_STORE)) {
            if (HeKFLAGS(entry) != masked_flags) {
                /* Assignment takes the key's new form (once-UTF-8 or not). */
                if (HvSHAREKEYS(hv)) {
                    HEK *const new_hek = S_share_hek_flags(key, (I32)klen, hash, masked_flags);
                    Tarn_unshare_hek(HeKEY_hek(entry));
                    HeKEY_hek(entry) = new_hek;
                } else {
                    HeKFLAGS(entry) = (unsigned char)masked_flags;
                }
                if (masked_flags & KEYF_ENABLEHVKFLAGS)
                    HvHASKFLAGS_on(hv);
            }
            if (HeVAL(entry) == &TL_sv_placeholder) {
                if (action & HVACT_LVALUE) {
                    if (SvMAGICAL(hv))
                        break; /* stored below by the repeated call, as a store */
                    val = Tarn_newSV(0);
                    S_adjust_placeholders(hv, -1);
                } else if (val != &TL_sv_placeholder) {
                    S_adjust_placeholders(hv, -1);
                }
                HeVAL(entry) = val;
            } else if (action & HVACT_STORE) {
                SvREFCNT_dec(HeVAL(entry));
                HeVAL(entry) = val;
            }
        } else if (HeVAL(entry) == &TL_sv_placeholder) {
            break; /* a deleted key of a restricted hash: absent, but allowed */
        }
        S_free_key(key, flags);
        return (action & HVACT_SLOT) ? (void *)&HeVAL(entry) : (void *)entry;
    }

    if (!entry && SvREADONLY(hv) && !(action & HVACT_EXISTS))
        S_hv_notallowed(flags, key, (I32)klen, "Attempt to access disallowed key '%-p' in a restricted hash");

    if (!(action & (HVACT_LVALUE | HVACT_STORE))) {
        S_free_key(key, flags);
        return nullptr;
    }

    if (action & HVACT_LVALUE) {
        val = Tarn_newSV(0);
        if (SvMAGICAL(hv)) {
            /* Magic decides the store; the key is already converted, so the repeat skips the hook. */
            return Tarn_hv_common(hv, keysv, key, klen, flags, HVACT_STORE | HVACT_NO_UVAR | (action & HVACT_SLOT),
                                  val, hash);
        }
    }

    HE **const oentry = &HvARRAY(hv)[hash & HvMAX(hv)];
    entry = S_new_he();
    HeKEY_hek(entry) = HvSHAREKEYS(hv) ? S_share_hek_flags(key, (I32)klen, hash, flags)
                                       : S_save_hek_flags(key, (I32)klen, hash, flags);
    entry->hent_hash = hash;
    HeVAL(entry) = val;
    HeNEXT(entry) = *oentry;
    *oentry = entry;

    if (UNLIKELY(val == &TL_sv_placeholder))
        S_adjust_placeholders(hv, 1);
    if (masked_flags & KEYF_ENABLEHVKFLAGS)
        HvHASKFLAGS_on(hv);

    ++HvTOTALKEYS(hv);
    const HE *counter = HeNEXT(entry);
    if (!counter) {
        ++HvFILL(hv);
    } else if (HvTOTALKEYS(hv) > HvMAX(hv)) {
        S_hsplit(hv);
    } else if (!HvREHASH(hv)) {
        /* A long chain while the table is not full means keys that collide: split, and maybe rehash.
           A rehashed table only splits when full, so chosen keys cannot make it double without end. */
        U32 n_links = 1;
        while ((counter = HeNEXT(counter)))
            ++n_links;
        if (n_links > HV_MAX_LENGTH_BEFORE_SPLIT)
            S_hsplit(hv);
    }

    return (action & HVACT_SLOT) ? (void *)&HeVAL(entry) : (void *)entry;
}

/* The entry of the key's bytes in one bucket chain: for a key held in another form than the one given, or
   a hash keeping keys of its own. */
static TARN_NOINLINE HE *S_entry_by_bytes(HE *entry, SV *keysv)
{
    const int masked_flags = SvUTF8(keysv) ? KEYF_UTF8 : 0;
    for (; entry; entry = HeNEXT(entry))
        if (S_entry_matches(entry, SvSHARED_HASH(keysv), SvPVX_const(keysv), SvCUR(keysv), masked_flags))
            return entry;
    return nullptr;
}

/* The entry of a shared key string (a constant subscript) in a plain hash, found with the hash the key
   carries. Null wherever the general lookup must decide: a hash with magic or rehashed, the key absent or
   deleted from a restricted hash, a value an lvalue cannot use, or for an lvalue a key kept in another form
   than the one given (the general lookup converts it). */
HE *Tarn_hv_fetch_shared(HV *hv, SV *keysv, bool lval)
{
    if (HE *const quick = S_hv_fetch_shared_quick(hv, keysv, lval))
        return quick;
    if (SvMAGICAL(hv) || HvREHASH(hv) || !HvARRAY(hv) || hv == TL_strtab)
        return nullptr;
    const HEK *const hek = SvSHARED_HEK_FROM_PV(SvPVX_const(keysv));
    HE *const first = HvARRAY(hv)[HEK_HASH(hek) & HvMAX(hv)];
    HE *entry = first;
    /* a hash sharing its keys holds this very key */
    while (entry && HeKEY_hek(entry) != hek)
        entry = HeNEXT(entry);
    if (!entry && !(entry = S_entry_by_bytes(first, keysv)))
        return nullptr;
    if (HeVAL(entry) == &TL_sv_placeholder)
        return nullptr;
    if (lval && (HeKFLAGS(entry) != (SvUTF8(keysv) ? KEYF_UTF8 : 0) || HeVAL(entry) == &TL_sv_undef))
        return nullptr;
    return entry;
}

/* The entry of a key given as a plain byte string (no UTF-8, no magic) in a plain hash, for a fetch that only
   reads: the general lookup's answer, without its checks for what neither can have. Null with *absent set
   when the key is not there; null with *absent clear wherever the general lookup must decide (magic, a
   rehashed or restricted hash, a deleted key kept as a placeholder, any other key). */
HE *Tarn_hv_fetch_plain(HV *hv, SV *keysv, bool *absent)
{
    *absent = false;
    if (SvMAGICAL(hv) || HvREHASH(hv) || SvREADONLY(hv) || hv == TL_strtab
        || (SvFLAGS(keysv) & (SVf_POK | SVf_UTF8 | SVs_GMG)) != SVf_POK)
        return nullptr;
    const char *const key = SvPVX_const(keysv);
    const STRLEN klen = SvCUR(keysv);
    if (UNLIKELY(klen > (STRLEN)I32_MAX))
        return nullptr;
    if (!HvARRAY(hv)) {
        *absent = true;
        return nullptr;
    }
    const U32 hash = S_hash(key, klen);
    for (HE *entry = HvARRAY(hv)[hash & HvMAX(hv)]; entry; entry = HeNEXT(entry)) {
        if (!S_entry_matches(entry, hash, key, klen, 0))
            continue;
        return HeVAL(entry) == &TL_sv_placeholder ? nullptr : entry;
    }
    *absent = true;
    return nullptr;
}

void *Tarn_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, int action, SV *val, U32 hash)
{
    STRLEN klen;
    int flags;
    if (klen_i32 < 0) {
        klen = (STRLEN)(-(I64)klen_i32);
        flags = KEYF_UTF8;
    } else {
        klen = (STRLEN)klen_i32;
        flags = 0;
    }
    return Tarn_hv_common(hv, nullptr, key, klen, flags, action, val, hash);
}

static void *S_hv_delete_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int k_flags, int d_flags,
                                U32 hash)
{
    bool is_utf8 = (k_flags & KEYF_UTF8) != 0;
    if (hv == TL_stashcache)
        TL_stashcache_gen++; /* a call site's class by name may be the one leaving */

    if (SvRMAGICAL(hv)) {
        bool needs_copy, needs_store;
        S_hv_magic_check(hv, &needs_copy, &needs_store);
        if (needs_copy) {
            HE *entry = (HE *)Tarn_hv_common(hv, keysv, key, klen, k_flags & ~KEYF_FREEKEY,
                                             HVACT_LVALUE | HVACT_NO_UVAR, nullptr, hash);
            SV *sv = entry ? HeVAL(entry) : nullptr;
            if (sv) {
                if (SvMAGICAL(sv))
                    Tarn_mg_clear(sv);
                if (!needs_store) {
                    S_free_key(key, k_flags);
                    if (Tarn_mg_find(sv, TARN_MAGIC_tiedelem)) {
                        /* no longer an element */
                        Tarn_sv_unmagic(sv, TARN_MAGIC_tiedelem);
                        return sv;
                    }
                    return nullptr; /* the element cannot be deleted */
                }
            }
        }
    }

    if (!HvARRAY(hv)) {
        S_free_key(key, k_flags);
        return nullptr;
    }

    if (is_utf8 && !(k_flags & KEYF_CANONICAL)) {
        key = S_key_bytes(key, &klen, &is_utf8, &k_flags, &hash);
        HvHASKFLAGS_on(hv);
    }
    hash = S_key_hash(hv, keysv, key, klen, hash);

    if (UNLIKELY(hv == TL_strtab))
        return S_strtab_common(key, klen, k_flags, HVACT_DELETE, hash);

    const int masked_flags = k_flags & KEYF_MASK;
    HE **const first_entry = &HvARRAY(hv)[hash & HvMAX(hv)];
    HE **oentry = first_entry;
    for (HE *entry = *oentry; entry; oentry = &HeNEXT(entry), entry = *oentry) {
        if (!S_entry_matches(entry, hash, key, klen, masked_flags))
            continue;

        if (HeVAL(entry) == &TL_sv_placeholder) {
            S_free_key(key, k_flags); /* already deleted */
            return nullptr;
        }
        if (SvREADONLY(hv) && HeVAL(entry) && SvREADONLY(HeVAL(entry)))
            S_hv_notallowed(k_flags, key, (I32)klen, "Attempt to delete readonly key '%-p' from a restricted hash");
        S_free_key(key, k_flags);

        /* A sub's glob leaving a class takes the method with it, even while something else keeps the glob:
           every call site that found the method looks again. */
        SV *const gone = HeVAL(entry);
        const bool method_gone = HvNAME_get(hv) && gone && isGV_with_GP(gone) && SvTYPE(gone) == SVt_PVGV
            && GvGP(gone) && GvCV((GV *)gone) && !GvCVGEN((GV *)gone);

        SV *sv = nullptr;
        if (!(d_flags & HVACT_DISCARD)) {
            sv = Tarn_sv_2mortal(HeVAL(entry));
            HeVAL(entry) = &TL_sv_placeholder;
        }

        if (SvREADONLY(hv)) {
            /* A restricted hash keeps the key, allowed but absent. */
            SvREFCNT_dec(HeVAL(entry));
            HeVAL(entry) = &TL_sv_placeholder;
            S_adjust_placeholders(hv, 1);
        } else {
            *oentry = HeNEXT(entry);
            if (!*first_entry)
                --HvFILL(hv);
            if (--HvTOTALKEYS(hv) == 0)
                HvHASKFLAGS_off(hv);
            S_keep_hash_for(hv, HeVAL(entry));
            if (method_gone)
                Tarn_linorder_method_changed_in(hv);
            S_drop_unlinked(hv, entry); /* last: the value's destructor may change the hash */
        }
        return sv;
    }

    if (SvREADONLY(hv))
        S_hv_notallowed(k_flags, key, (I32)klen, "Attempt to delete disallowed key '%-p' from a restricted hash");
    S_free_key(key, k_flags);
    return nullptr;
}

/* ---- Growth. ---- */

/* A bucket array of newsize buckets with the old buckets (and tail) copied over, or null when memory
   is short: growth is optional, so the hash then keeps its old array. The old block goes to the head
   arenas when it is big enough to be worth it. */
static HE **S_grow_buckets(HV *hv, STRLEN oldsize, STRLEN newsize)
{
    const size_t tail = SvOOK(hv) ? sizeof(HV_TAIL) : 0;
    char *a;
    TL_nomemok = true;
    Newx(a, HV_ARRAY_BYTES(newsize) + tail, char);
    if (!a) {
        TL_nomemok = false;
        return nullptr;
    }
    char *const old = (char *)HvARRAY(hv);
    if (tail)
        Copy(old + HV_ARRAY_BYTES(oldsize), a + HV_ARRAY_BYTES(newsize), 1, HV_TAIL);
    Copy(old, a, HV_ARRAY_BYTES(oldsize), char);
    if (oldsize >= 64)
        Tarn_offer_nice_chunk(old, (U32)(HV_ARRAY_BYTES(oldsize) + tail));
    else
        Safefree(old);
    TL_nomemok = false;
    Zero(a + HV_ARRAY_BYTES(oldsize), HV_ARRAY_BYTES(newsize - oldsize), char);
    return (HE **)(void *)a;
}

/* Hashes an entry's key with the second seed, making it private when it was shared; returns the hash. */
static U32 S_rehash_key(HE *entry, bool was_shared)
{
    const U32 hash = S_rehash(HeKEY(entry), (STRLEN)HeKLEN(entry));
    if (was_shared) {
        HEK *const new_hek = S_save_hek_flags(HeKEY(entry), HeKLEN(entry), hash, HeKFLAGS(entry));
        Tarn_unshare_hek(HeKEY_hek(entry));
        HeKEY_hek(entry) = new_hek;
    } else {
        HeHASH(entry) = hash;
    }
    entry->hent_hash = hash;
    HEK_REHASH_on(HeKEY_hek(entry));
    return hash;
}

/* Rebuilds a hash whose chains stay long after a split with the second seed: such keys were chosen to
   collide, and they will not collide again under a seed nobody can know. Keys become private. */
static void S_rehash_all(HV *hv)
{
    const STRLEN size = HvMAX(hv) + 1;
    char *a;
    Newxz(a, HV_ARRAY_BYTES(size) + (SvOOK(hv) ? sizeof(HV_TAIL) : 0), char);
    if (SvOOK(hv))
        Copy(HvAUX(hv), a + HV_ARRAY_BYTES(size), 1, HV_TAIL);

    const bool was_shared = HvSHAREKEYS(hv) != 0;
    HvFILL(hv) = 0;
    HvSHAREKEYS_off(hv);
    HvREHASH_on(hv);

    HE **const newarray = (HE **)(void *)a;
    /* The entry deleted under the iterator is out of the chains but is freed as this hash's keys are. */
    if (HvLAZYDEL(hv))
        S_rehash_key(HvAUX(hv)->xhv_eiter, was_shared);
    HE **aep = HvARRAY(hv);
    for (STRLEN i = 0; i < size; i++, aep++) {
        HE *entry = *aep;
        while (entry) {
            HE *const next = HeNEXT(entry);
            const U32 hash = S_rehash_key(entry, was_shared);
            HE **const bep = newarray + (hash & HvMAX(hv));
            if (!*bep)
                ++HvFILL(hv);
            HeNEXT(entry) = *bep;
            *bep = entry;
            entry = next;
        }
    }
    Safefree(HvARRAY(hv));
    HvARRAY(hv) = newarray;
}

static void S_hsplit(HV *hv)
{
    const STRLEN oldsize = HvMAX(hv) + 1;
    const STRLEN newsize = oldsize * 2;

    if (HvPLACEHOLDERS_get(hv) && !SvREADONLY(hv))
        Tarn_hv_clear_placeholders(hv);

    HE **const a = S_grow_buckets(hv, oldsize, newsize);
    if (!a)
        return;
    HvMAX(hv) = newsize - 1;
    HvARRAY(hv) = a;

    STRLEN longest_chain = 0;
    HE **aep = a;
    for (STRLEN i = 0; i < oldsize; i++, aep++) {
        if (!*aep)
            continue;
        STRLEN left_length = 0, right_length = 0;
        HE **const bep = aep + oldsize;
        HE **oentry = aep;
        for (HE *entry = *aep; entry; entry = *oentry) {
            if ((entry->hent_hash & HvMAX(hv)) != i) {
                *oentry = HeNEXT(entry);
                HeNEXT(entry) = *bep;
                if (!*bep)
                    ++HvFILL(hv);
                *bep = entry;
                ++right_length;
            } else {
                oentry = &HeNEXT(entry);
                ++left_length;
            }
        }
        if (!*aep)
            --HvFILL(hv);
        if (left_length > longest_chain)
            longest_chain = left_length;
        if (right_length > longest_chain)
            longest_chain = right_length;
    }

    if (longest_chain <= HV_MAX_LENGTH_BEFORE_SPLIT || HvREHASH(hv))
        return;
    S_rehash_all(hv);
}

void Tarn_hv_ksplit(HV *hv, IV newmax)
{
    const STRLEN oldsize = HvMAX(hv) + 1;
    if (newmax <= 0 || newmax > (IV)I32_MAX || (STRLEN)newmax <= oldsize)
        return;
    STRLEN newsize = (STRLEN)1 << (63 - __builtin_clzll((unsigned long long)newmax));
    if (newsize < (STRLEN)newmax) {
        if (newsize > (STRLEN)I32_MAX / 2)
            return; /* the size would not fit in 32 bits */
        newsize *= 2;
    }

    HE **a;
    if (HvARRAY(hv)) {
        a = S_grow_buckets(hv, oldsize, newsize);
        if (!a)
            return;
    } else {
        a = S_new_buckets(newsize);
    }
    HvMAX(hv) = newsize - 1;
    HvARRAY(hv) = a;
    if (!HvFILL(hv))
        return;
    if (UNLIKELY(hv == TL_strtab)) {
        S_strtab_relink(hv, oldsize);
        return;
    }

    HE **aep = a;
    for (STRLEN i = 0; i < oldsize; i++, aep++) {
        if (!*aep)
            continue;
        HE **oentry = aep;
        for (HE *entry = *aep; entry; entry = *oentry) {
            const STRLEN j = entry->hent_hash & HvMAX(hv);
            if (j != i) {
                *oentry = HeNEXT(entry);
                if (!(HeNEXT(entry) = a[j]))
                    ++HvFILL(hv);
                a[j] = entry;
            } else {
                oentry = &HeNEXT(entry);
            }
        }
        if (!*aep)
            --HvFILL(hv);
    }
}

/* ---- Copies. ---- */

static inline SV *S_copy_value(SV *val)
{
    return SvIMMORTAL(val) ? val : Tarn_newSVsv(val);
}

/* Copies a magical hash entry by entry through its iterator, leaving the iterator where it was.
   With hints set, each value carries hints-element magic naming its key. */
static void S_copy_by_iteration(HV *hv, HV *ohv, bool hints)
{
    STRLEN hv_max = HvMAX(ohv);
    const STRLEN hv_fill = HvFILL(ohv);
    const I32 riter = HvRITER_get(ohv);
    HE *const eiter = HvEITER_get(ohv);
    /* An entry deleted under the saved position outlives the walk: the position comes back after it. */
    const bool lazy = HvLAZYDEL(ohv) != 0;
    HvLAZYDEL_off(ohv);

    while (hv_max && hv_max + 1 >= hv_fill * 2)
        hv_max = hv_max / 2;
    HvMAX(hv) = hv_max;

    Tarn_hv_iterinit(ohv);
    HE *entry;
    while ((entry = Tarn_hv_iternext_flags(ohv, 0))) {
        /* A hints value gets magic of its own, so it is always a new value, never a shared immortal. */
        SV *const val = hints ? Tarn_newSVsv(Tarn_hv_iterval(ohv, entry)) : S_copy_value(Tarn_hv_iterval(ohv, entry));
        if (hints) {
            SV *heksv = Tarn_newSVhek(HeKEY_hek(entry));
            Tarn_sv_magic(val, nullptr, TARN_MAGIC_hintselem, (const char *)heksv, KEYLEN_SV);
            SvREFCNT_dec(heksv);
        }
        if (HeKLEN(entry) == KEYLEN_SV) {
            Tarn_hv_common(hv, HEK_SVKEY(HeKEY_hek(entry)), nullptr, 0, 0, HVACT_STORE, val, 0);
        } else {
            /* A key hashed with the second seed is hashed afresh: the copy starts in the normal mode. */
            const int kflags = HeKFLAGS(entry) & ~(KEYF_REHASH | KEYF_UNSHARED);
            const U32 hash = HeKREHASH(entry) ? 0 : HeHASH(entry);
            Tarn_hv_common(hv, nullptr, HeKEY(entry), (STRLEN)HeKLEN(entry), kflags, HVACT_STORE, val, hash);
        }
    }
    HvRITER_set(ohv, riter);
    HvEITER_set(ohv, eiter);
    if (lazy)
        HvLAZYDEL_on(ohv);
}

HV *Tarn_newHVhv(HV *ohv)
{
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    if (!ohv || HvFILL(ohv) == 0)
        return hv;

    if (SvMAGICAL(ohv)) {
        S_copy_by_iteration(hv, ohv, false);
        return hv;
    }

    /* A plain hash is copied bucket by bucket, each chain in its order. */
    const STRLEN hv_max = HvMAX(ohv);
    const bool shared = HvSHAREKEYS(ohv) != 0;
    HE **const ents = S_new_buckets(hv_max + 1);
    HE **const oents = HvARRAY(ohv);
    for (STRLEN i = 0; i <= hv_max; i++) {
        HE *prev = nullptr;
        for (HE *oent = oents[i]; oent; oent = HeNEXT(oent)) {
            HE *const ent = S_new_he();
            HeVAL(ent) = S_copy_value(HeVAL(oent));
            HeKEY_hek(ent) = shared ? Tarn_share_hek_hek(HeKEY_hek(oent))
                                    : S_save_hek_flags(HeKEY(oent), HeKLEN(oent), HeHASH(oent), HeKFLAGS(oent));
            ent->hent_hash = oent->hent_hash;
            HeNEXT(ent) = nullptr;
            if (prev)
                HeNEXT(prev) = ent;
            else
                ents[i] = ent;
            prev = ent;
        }
    }
    HvMAX(hv) = hv_max;
    HvFILL(hv) = HvFILL(ohv);
    HvTOTALKEYS(hv) = HvTOTALKEYS(ohv);
    HvARRAY(hv) = ents;
    /* Private keys carry the source's hashes: a source in rehash mode gives a copy in rehash mode. */
    if (!shared) {
        HvSHAREKEYS_off(hv);
        if (HvREHASH(ohv))
            HvREHASH_on(hv);
    }
    if (HvHASKFLAGS(ohv))
        HvHASKFLAGS_on(hv);
    return hv;
}

HV *Tarn_hv_copy_hints_hv(HV *ohv)
{
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    if (ohv && HvFILL(ohv))
        S_copy_by_iteration(hv, ohv, true);
    Tarn_sv_magic((SV *)hv, nullptr, TARN_MAGIC_hints, nullptr, 0);
    return hv;
}

/* ---- Freeing entries. ---- */

/* A sub whose glob leaves its stash is renamed to that package's __ANON__, so that it still has a
   name to report while something else keeps it alive. Returns whether a sub was renamed. */
static bool S_anonymise_cv(const HEK *stash, SV *val)
{
    if (!val || !isGV_with_GP(val) || SvTYPE(val) != SVt_PVGV || !GvGP(val))
        return false;
    CV *const cv = GvCV((GV *)val);
    /* The last sweep of global destruction may have freed the sub already. */
    if (!cv || SvTYPE(cv) != SVt_PVCV || (SV *)CvGV(cv) != val)
        return false;
    GV *anongv;
    if (stash) {
        SV *gvname = Tarn_sv_2mortal(Tarn_newSVhek(stash));
        Tarn_sv_catpvn(gvname, "::__ANON__", 10);
        STRLEN len;
        const char *name = SvPV(gvname, len);
        anongv = Tarn_gv_fetchpvn_flags(name, len, GVarg_ADDMULTI | (SvUTF8(gvname) ? SVf_UTF8 : 0), SVt_PVCV);
    } else {
        anongv = Tarn_gv_fetchpvn_flags("__ANON__::__ANON__", 18, GVarg_ADDMULTI, SVt_PVCV);
    }
    CvGV(cv) = anongv;
    CvFLAGS(cv) |= CVf_ANON;
    return true;
}

void Tarn_hv_free_ent(HV *hv, HE *entry)
{
    if (!entry)
        return;
    SV *const val = HeVAL(entry);
    const HEK *const name = HvNAME_HEK(hv);
    if (name && S_anonymise_cv(name, val) && GvCV((GV *)val) && !GvCVGEN((GV *)val))
        Tarn_linorder_method_changed_in(hv);
    if (HeKLEN(entry) == KEYLEN_SV) {
        SvREFCNT_dec(HEK_SVKEY(HeKEY_hek(entry)));
        Safefree(HeKEY_hek(entry));
    } else if (HvSHAREKEYS(hv)) {
        Tarn_unshare_hek(HeKEY_hek(entry));
    } else {
        Safefree(HeKEY_hek(entry));
    }
    S_del_he(entry);
    SvREFCNT_dec(val); /* last: its destructor may free the hash itself */
}


void Tarn_hv_delayfree_ent(HV *hv, HE *entry)
{
    if (!entry)
        return;
    /* The extra counts balance the drops in Tarn_hv_free_ent: both live to the next statement. */
    Tarn_sv_2mortal(SvREFCNT_inc(HeVAL(entry)));
    if (HeKLEN(entry) == KEYLEN_SV)
        Tarn_sv_2mortal(SvREFCNT_inc(HEK_SVKEY(HeKEY_hek(entry))));
    Tarn_hv_free_ent(hv, entry);
}

/* Disposes of an entry just taken out of its chain. The entry under the iterator stays allocated until
   the iterator leaves it (LAZYDEL), since the next step starts from its next link; that link must then
   never be left pointing at an entry freed here. */
static void S_drop_unlinked(HV *hv, HE *entry)
{
    if (SvOOK(hv)) {
        HE *const current = HvAUX(hv)->xhv_eiter;
        if (entry == current) {
            HvLAZYDEL_on(hv);
            return;
        }
        if (current && HvLAZYDEL(hv) && HeNEXT(current) == entry)
            HeNEXT(current) = HeNEXT(entry);
    }
    Tarn_hv_free_ent(hv, entry);
}

/* Unlinks items placeholder entries, from the highest bucket down, and lowers KEYS by as many;
   the recorded count becomes 0. */
static void S_clear_placeholders(HV *hv, U32 items)
{
    if (items == 0)
        return;
    U32 removed = 0;
    STRLEN i = HvMAX(hv) + 1;
    while (removed < items && i > 0) {
        --i;
        bool first = true;
        HE **oentry = &HvARRAY(hv)[i];
        HE *entry;
        while (removed < items && (entry = *oentry)) {
            if (HeVAL(entry) != &TL_sv_placeholder) {
                oentry = &HeNEXT(entry);
                first = false;
                continue;
            }
            *oentry = HeNEXT(entry);
            if (first && !*oentry)
                --HvFILL(hv);
            S_drop_unlinked(hv, entry); /* a placeholder: no destructor runs */
            ++removed;
        }
    }
    HvTOTALKEYS(hv) -= removed;
    if (HvTOTALKEYS(hv) == 0)
        HvHASKFLAGS_off(hv);
    HvPLACEHOLDERS_set(hv, 0);
}

void Tarn_hv_clear_placeholders(HV *hv)
{
    S_clear_placeholders(hv, (U32)HvPLACEHOLDERS_get(hv));
}

/* ---- Emptying and undefining. ---- */

static HV_TAIL *S_hv_auxinit(HV *hv)
{
    const size_t bytes = HV_ARRAY_BYTES(HvMAX(hv) + 1);
    char *array;
    if (!HvARRAY(hv)) {
        Newxz(array, bytes + sizeof(HV_TAIL), char);
    } else {
        array = (char *)HvARRAY(hv);
        Renew(array, bytes + sizeof(HV_TAIL), char);
    }
    HvARRAY(hv) = (HE **)(void *)array;
    SvOOK_on(hv);
    HV_TAIL *const iter = HvAUX(hv);
    iter->xhv_riter = -1;
    iter->xhv_eiter = nullptr;
    iter->xhv_name = nullptr;
    iter->xhv_backreferences = nullptr;
    iter->xhv_linorder_meta = nullptr;
    return iter;
}

/* Puts the iterator back to the start; returns the entry deleted while it stood on it, for the caller
   to free once the hash is consistent (its value's destructor may do anything to the hash). */
static HE *S_reset_iterator(HV *hv, HV_TAIL *iter)
{
    HE *const entry = HvLAZYDEL(hv) ? iter->xhv_eiter : nullptr;
    HvLAZYDEL_off(hv);
    iter->xhv_riter = -1;
    iter->xhv_eiter = nullptr;
    return entry;
}

/* A method cache that kept a class by its address takes the class for another once this has changed. */
static void S_free_linorder_meta(struct linorder_meta *meta)
{
    TL_method_generation++;
    if (meta->linear_all)
        SvREFCNT_dec(meta->linear_all); /* linear_current only points into it */
    else if (meta->linear_current)
        SvREFCNT_dec(meta->linear_current);
    if (meta->nextmethod)
        SvREFCNT_dec(meta->nextmethod);
    if (meta->isa)
        SvREFCNT_dec(meta->isa);
    Safefree(meta);
}

/* Frees every entry, leaving the bucket array and the name in place. Destructors run meanwhile see an
   empty hash; if they fill it again, the new entries are freed too, up to a limit. */
static void S_hfreeentries(HV *hv)
{
    HE **const orig_array = HvARRAY(hv);
    if (!orig_array)
        return;
    if (HvTOTALKEYS(hv))
        S_keep_hash(hv);

    /* Destructors run below may grow the hash; the original array goes back with its own size. */
    const STRLEN orig_max = HvMAX(hv);
    HEK *name = nullptr;
    if (SvOOK(hv) && HvAUX(hv)->xhv_name) {
        /* Subs whose globs die with this stash are renamed before they lose their home. */
        for (STRLEN i = 0; i <= HvMAX(hv); i++)
            for (HE *entry = orig_array[i]; entry; entry = HeNEXT(entry))
                S_anonymise_cv(nullptr, HeVAL(entry));
        name = HvAUX(hv)->xhv_name;
        HvAUX(hv)->xhv_name = nullptr;
    }

    int attempts = 100;
    for (;;) {
        HE *lazy = nullptr;
        if (SvOOK(hv)) {
            HV_TAIL *const iter = HvAUX(hv);
            if (iter->xhv_backreferences) {
                /* Weak referrers must stay listed while entries die (they may point back here): the
                   list moves to backref magic, which takes its own count. */
                AV *const backrefs = iter->xhv_backreferences;
                iter->xhv_backreferences = nullptr;
                SvREFCNT_dec(backrefs);
                if (AvFILLp(backrefs) == -1)
                    SvREFCNT_dec(backrefs);
                else
                    Tarn_sv_magic((SV *)hv, (SV *)backrefs, TARN_MAGIC_backref, nullptr, 0);
            }
            lazy = S_reset_iterator(hv, iter);
            if (iter->xhv_linorder_meta) {
                S_free_linorder_meta(iter->xhv_linorder_meta);
                iter->xhv_linorder_meta = nullptr;
            }
            SvOOK_off(hv);
        }

        HE **const array = HvARRAY(hv);
        STRLEN i = HvMAX(hv) + 1;
        HvARRAY(hv) = nullptr;
        HvTOTALKEYS(hv) = 0;
        HvFILL(hv) = 0;

        Tarn_hv_free_ent(hv, lazy);
        while (i-- > 0) {
            HE *entry = array[i];
            while (entry) {
                HE *const oentry = entry;
                entry = HeNEXT(entry);
                Tarn_hv_free_ent(hv, oentry);
            }
        }

        if (array != orig_array)
            Safefree(array);
        if (!HvARRAY(hv))
            break;
        if (SvOOK(hv) && HvAUX(hv)->xhv_name) {
            Tarn_unshare_hek(HvAUX(hv)->xhv_name);
            HvAUX(hv)->xhv_name = nullptr;
        }
        if (--attempts == 0)
            Tarn_croak("panic: hfreeentries failed to free hash - something is repeatedly re-creating entries");
    }

    HvARRAY(hv) = orig_array;
    HvMAX(hv) = orig_max;
    if (name) {
        /* The original array had a tail, so it still has room for one. */
        SvOOK_on(hv);
        HvAUX(hv)->xhv_name = name;
    }
}

void Tarn_hv_clear(HV *hv)
{
    if (!hv)
        return;
    if (hv == TL_stashcache)
        TL_stashcache_gen++;

    if (SvREADONLY(hv) && HvARRAY(hv)) {
        /* A restricted hash keeps its keys: every value becomes a placeholder. */
        for (STRLEN i = 0; i <= HvMAX(hv); i++) {
            for (HE *entry = HvARRAY(hv)[i]; entry; entry = HeNEXT(entry)) {
                if (HeVAL(entry) == &TL_sv_placeholder)
                    continue;
                if (HeVAL(entry) && SvREADONLY(HeVAL(entry)))
                    Tarn_croak("Attempt to delete readonly key '%-p' from a restricted hash",
                               Tarn_hv_iterkeysv(entry));
                SvREFCNT_dec(HeVAL(entry));
                HeVAL(entry) = &TL_sv_placeholder;
                S_adjust_placeholders(hv, 1);
            }
        }
    } else {
        S_hfreeentries(hv);
        HvPLACEHOLDERS_set(hv, 0);
        if (HvARRAY(hv))
            Zero(HvARRAY(hv), HvMAX(hv) + 1, HE *);
        if (SvRMAGICAL(hv))
            Tarn_mg_clear((SV *)hv);
        HvHASKFLAGS_off(hv);
        HvREHASH_off(hv);
    }

    if (SvOOK(hv)) {
        if (HvNAME_get(hv))
            Tarn_linorder_isa_changed_in(hv);
        HvAUX(hv)->xhv_eiter = nullptr;
    }
}

void Tarn_hv_undef(HV *hv)
{
    if (!hv)
        return;
    const HEK *const name = HvNAME_HEK(hv);
    if (name && !TL_dirty)
        Tarn_linorder_isa_changed_in(hv);
    S_hfreeentries(hv);
    if (name) {
        if (TL_stashcache)
            Tarn_hv_common(TL_stashcache, nullptr, HEK_KEY(name), (STRLEN)HEK_LEN(name),
                           HEK_UTF8(name) ? KEYF_UTF8 : 0, HVACT_DELETE | HVACT_DISCARD, nullptr, 0);
        Tarn_hv_name_set(hv, nullptr, 0, 0);
    }
    SvOOK_off(hv);
    Safefree(HvARRAY(hv));
    HvMAX(hv) = 7;
    HvARRAY(hv) = nullptr;
    HvPLACEHOLDERS_set(hv, 0);
    if (SvRMAGICAL(hv))
        Tarn_mg_clear((SV *)hv);
}

/* ---- Iteration. ---- */

I32 Tarn_hv_iterinit(HV *hv)
{
    if (!hv)
        Tarn_croak("Bad hash");
    if (!SvOOK(hv)) {
        S_hv_auxinit(hv);
        return (I32)HvTOTALKEYS(hv);
    }
    HE *const deleted = S_reset_iterator(hv, HvAUX(hv));
    if (!deleted)
        return (I32)HvTOTALKEYS(hv);
    /* Its value's destructor may have moved the iterator again. */
    S_keep_hash_for(hv, HeVAL(deleted));
    Tarn_hv_free_ent(hv, deleted);
    return Tarn_hv_iterinit(hv);
}

/* Moves the iterator of a plain hash on by one entry and returns it, null at the end. Runs no code. */
static HE *S_iter_step(HV *hv, HV_TAIL *iter, I32 flags)
{
    const bool want_placeholders = (flags & ITER_WANT_PLACEHOLDERS) != 0;
    HE *entry = iter->xhv_eiter;
    if (entry) {
        entry = HeNEXT(entry);
        if (!want_placeholders)
            while (entry && HeVAL(entry) == &TL_sv_placeholder)
                entry = HeNEXT(entry);
    }
    if (want_placeholders ? HvTOTALKEYS(hv) : HvUSEDKEYS(hv)) {
        while (!entry) {
            iter->xhv_riter++;
            if (iter->xhv_riter > (I32)HvMAX(hv)) {
                iter->xhv_riter = -1;
                break;
            }
            entry = HvARRAY(hv)[iter->xhv_riter];
            if (!want_placeholders)
                while (entry && HeVAL(entry) == &TL_sv_placeholder)
                    entry = HeNEXT(entry);
        }
    }
    iter->xhv_eiter = entry;
    return entry;
}

HE *Tarn_hv_iternext_flags(HV *hv, I32 flags)
{
    if (!hv)
        Tarn_croak("Bad hash");
    if (!SvOOK(hv))
        Tarn_hv_iterinit(hv);
    HV_TAIL *iter = HvAUX(hv);
    HE *entry = iter->xhv_eiter;

    if (SvRMAGICAL(hv)) {
        MAGIC *const mg = Tarn_mg_find((const SV *)hv, TARN_MAGIC_tied);
        if (mg) {
            /* One fake entry per tied hash carries the tie's current key. */
            SV *const key = Tarn_sv_newmortal();
            if (entry) {
                Tarn_sv_setsv_flags(key, HEK_SVKEY(HeKEY_hek(entry)), SVarg_GET_MAGIC);
                SvREFCNT_dec(HEK_SVKEY(HeKEY_hek(entry)));
                HEK_SVKEY(HeKEY_hek(entry)) = nullptr;
            } else {
                char *k;
                iter->xhv_eiter = entry = S_new_he();
                Zero(entry, 1, HE);
                Newxz(k, HEK_BASESIZE + sizeof(SV *), char);
                HeKEY_hek(entry) = (HEK *)(void *)k;
                HeKLEN(entry) = KEYLEN_SV;
            }
            Tarn_magic_nextpack((SV *)hv, mg, key);
            if (SvOK(key)) {
                HeSVKEY_set(entry, SvREFCNT_inc(key)); /* kept until the next step */
                return entry;                          /* no value: the caller asks the tie */
            }
            SvREFCNT_dec(HeVAL(entry));
            Safefree(HeKEY_hek(entry));
            S_del_he(entry);
            iter->xhv_eiter = nullptr;
            return nullptr;
        }
    }

    for (;;) {
        HE *const deleted = HvLAZYDEL(hv) ? iter->xhv_eiter : nullptr;
        entry = S_iter_step(hv, iter, flags);
        if (!deleted)
            return entry;
        /* The entry deleted under the iterator goes only now that the iterator has left it. Its
           value's destructor may do anything to the hash: delete the entry just reached, clear or
           undefine the hash, grow it, iterate it. The step stands only if the iterator is still where
           it was put; otherwise it is taken again from where the iterator now is. */
        HvLAZYDEL_off(hv);
        S_keep_hash_for(hv, HeVAL(deleted));
        Tarn_hv_free_ent(hv, deleted);
        if (!SvOOK(hv))
            Tarn_hv_iterinit(hv);
        iter = HvAUX(hv);
        if (iter->xhv_eiter == entry && !HvLAZYDEL(hv))
            return entry;
    }
}

char *Tarn_hv_iterkey(HE *entry, I32 *retlen)
{
    if (HeKLEN(entry) == KEYLEN_SV) {
        STRLEN len;
        char *const p = SvPV(HEK_SVKEY(HeKEY_hek(entry)), len);
        *retlen = (I32)len;
        return p;
    }
    *retlen = HeKLEN(entry);
    return HeKEY(entry);
}

SV *Tarn_hv_iterkeysv(HE *entry)
{
    return Tarn_sv_2mortal(Tarn_newSVhek(HeKEY_hek(entry)));
}

SV *Tarn_hv_iterval(HV *hv, HE *entry)
{
    if (SvRMAGICAL(hv) && Tarn_mg_find((const SV *)hv, TARN_MAGIC_tied)) {
        SV *const sv = Tarn_sv_newmortal();
        if (HeKLEN(entry) == KEYLEN_SV)
            Tarn_mg_copy((SV *)hv, sv, (const char *)HEK_SVKEY(HeKEY_hek(entry)), KEYLEN_SV);
        else
            Tarn_mg_copy((SV *)hv, sv, HeKEY(entry), HeKLEN(entry));
        return sv;
    }
    return HeVAL(entry);
}

SV *Tarn_hv_iternextsv(HV *hv, char **key, I32 *retlen)
{
    HE *const he = Tarn_hv_iternext_flags(hv, 0);
    if (!he)
        return nullptr;
    *key = Tarn_hv_iterkey(he, retlen);
    return Tarn_hv_iterval(hv, he);
}

static HV_TAIL *S_tail(HV *hv)
{
    if (!hv)
        Tarn_croak("Bad hash");
    return SvOOK(hv) ? HvAUX(hv) : S_hv_auxinit(hv);
}

I32 *Tarn_hv_riter_p(HV *hv)
{
    return &S_tail(hv)->xhv_riter;
}

HE **Tarn_hv_eiter_p(HV *hv)
{
    return &S_tail(hv)->xhv_eiter;
}

void Tarn_hv_riter_set(HV *hv, I32 riter)
{
    if (!hv)
        Tarn_croak("Bad hash");
    if (!SvOOK(hv) && riter == -1)
        return;
    S_tail(hv)->xhv_riter = riter;
}

void Tarn_hv_eiter_set(HV *hv, HE *eiter)
{
    if (!hv)
        Tarn_croak("Bad hash");
    if (!SvOOK(hv) && !eiter)
        return;
    S_tail(hv)->xhv_eiter = eiter;
}

/* ---- Names, weak referrers, placeholders, scalar value. ---- */

void Tarn_hv_name_set(HV *hv, const char *name, STRLEN len, U32 flags)
{
    TARN_UNUSED(flags);
    if (len > (STRLEN)I32_MAX)
        Tarn_croak("panic: hv name too long (%lu)", (unsigned long)len);
    HV_TAIL *iter;
    if (SvOOK(hv)) {
        iter = HvAUX(hv);
        if (iter->xhv_name)
            Tarn_unshare_hek(iter->xhv_name);
    } else {
        if (!name)
            return;
        iter = S_hv_auxinit(hv);
    }
    iter->xhv_name = name ? Tarn_share_hek(name, (I32)len, S_hash(name, len)) : nullptr;
}

const char *Tarn_hv_name(HV *stash)
{
    return stash ? HvNAME_get(stash) : nullptr;
}

AV **Tarn_hv_backreferences_p(HV *hv)
{
    return &(SvOOK(hv) ? HvAUX(hv) : S_hv_auxinit(hv))->xhv_backreferences;
}

void Tarn_hv_kill_backrefs(HV *hv)
{
    if (!SvOOK(hv))
        return;
    AV *const av = HvAUX(hv)->xhv_backreferences;
    if (av) {
        HvAUX(hv)->xhv_backreferences = nullptr;
        Tarn_sv_kill_backrefs((SV *)hv, av);
        SvREFCNT_dec(av);
    }
}

/* The placeholder count of a restricted hash lives in the length field of its rhash magic. */
I32 *Tarn_hv_placeholders_p(HV *hv)
{
    MAGIC *mg = Tarn_mg_find((const SV *)hv, TARN_MAGIC_rhash);
    if (!mg) {
        mg = Tarn_sv_magicext((SV *)hv, nullptr, TARN_MAGIC_rhash, nullptr, nullptr, 0);
        if (!mg)
            Tarn_croak("panic: hv_placeholders_p");
    }
    return &mg->mg_len;
}

I32 Tarn_hv_placeholders_get(HV *hv)
{
    MAGIC *const mg = Tarn_mg_find((const SV *)hv, TARN_MAGIC_rhash);
    return mg ? mg->mg_len : 0;
}

void Tarn_hv_placeholders_set(HV *hv, I32 ph)
{
    MAGIC *const mg = Tarn_mg_find((const SV *)hv, TARN_MAGIC_rhash);
    if (mg)
        mg->mg_len = ph;
    else if (ph && !Tarn_sv_magicext((SV *)hv, nullptr, TARN_MAGIC_rhash, nullptr, nullptr, ph))
        Tarn_croak("panic: hv_placeholders_set");
}

SV *Tarn_hv_scalar(HV *hv)
{
    if (SvRMAGICAL(hv)) {
        MAGIC *const mg = Tarn_mg_find((const SV *)hv, TARN_MAGIC_tied);
        if (mg)
            return Tarn_magic_scalarpack(hv, mg);
    }
    SV *const sv = Tarn_sv_newmortal();
    if (HvFILL(hv))
        Tarn_sv_setpvf(sv, "%ld/%ld", (long)HvFILL(hv), (long)HvMAX(hv) + 1);
    else
        Tarn_sv_setiv(sv, 0);
    return sv;
}

void Tarn_free_tied_hv_pool(void)
{
    HE *he = TL_hv_fetch_ent_mh;
    while (he) {
        HE *const ohe = he;
        Safefree(HeKEY_hek(he));
        he = HeNEXT(he);
        S_del_he(ohe);
    }
    TL_hv_fetch_ent_mh = nullptr;
}

/* ---- Lexical hint chains and statement labels. ---- */

/* Nodes come from the platform allocator: they are shared by compiled statements, which free them
   with the platform's free. Running out is reported as the guarded allocator reports it. */
static struct refcounted_he *S_refcounted_he_alloc(size_t size)
{
    struct refcounted_he *he = (struct refcounted_he *)malloc(size);
    if (UNLIKELY(!he)) {
        ssize_t rc = write(2, TL_no_mem, strlen(TL_no_mem));
        TARN_UNUSED(rc);
        Tarn_my_exit(1);
    }
    return he;
}

static struct refcounted_he *S_refcounted_he_new_common(struct refcounted_he *parent, const char *key_p,
                                                        STRLEN key_len, char flags, char value_type,
                                                        const void *value, STRLEN value_len)
{
    const bool is_pv = value_type == HVrhek_PV || value_type == HVrhek_PV_UTF8;
    const size_t key_offset = is_pv ? value_len + 2 : 1;
    struct refcounted_he *he =
        S_refcounted_he_alloc(offsetof(struct refcounted_he, refcounted_he_data) + key_offset);
    he->refcounted_he_next = parent;
    if (is_pv) {
        Copy((const char *)value, he->refcounted_he_data + 1, value_len, char);
        he->refcounted_he_data[1 + value_len] = '\0';
        he->refcounted_he_val.refcounted_he_u_len = value_len;
    } else if (value_type == HVrhek_IV) {
        he->refcounted_he_val.refcounted_he_u_iv = SvIVX((const SV *)value);
    } else if (value_type == HVrhek_UV) {
        he->refcounted_he_val.refcounted_he_u_uv = SvUVX((const SV *)value);
    } else {
        he->refcounted_he_val.refcounted_he_u_iv = 0;
    }
    /* The whole flags byte is the key's flags: hint keys are entries of their own in TL_strtab. */
    he->refcounted_he_hek = S_share_hek_flags(key_p, (I32)key_len, S_hash(key_p, key_len), (U8)flags);
    if (flags & KEYF_WASUTF8)
        Safefree(key_p);
    he->refcounted_he_refcnt = 1;
    he->refcounted_he_data[0] = flags;
    return he;
}

struct refcounted_he *Tarn_refcounted_he_new(struct refcounted_he *parent, SV *key, SV *value)
{
    STRLEN key_len;
    const char *key_p = SvPV(key, key_len);
    S_check_key_length(key_p, key_len, 0);
    const bool key_utf8 = SvUTF8(key) != 0;
    STRLEN value_len = 0;
    const char *value_p = nullptr;
    char value_type;

    if (SvPOK(value))
        value_type = HVrhek_PV;
    else if (SvIOK(value))
        value_type = SvIsUV(value) ? HVrhek_UV : HVrhek_IV;
    else if (value == &TL_sv_placeholder)
        value_type = HVrhek_delete;
    else if (!SvOK(value))
        value_type = HVrhek_undef;
    else
        value_type = HVrhek_PV;

    if (value_type == HVrhek_PV) {
        /* The string first: forming it may be what sets the UTF-8 flag. */
        value_p = SvPV(value, value_len);
        if (SvUTF8(value))
            value_type = HVrhek_PV_UTF8;
    }

    char flags = value_type;
    if (key_utf8) {
        /* Stored keys are bytes wherever they can be, as in every hash. */
        bool is_utf8 = true;
        int kflags = 0;
        key_p = S_key_bytes(key_p, &key_len, &is_utf8, &kflags, nullptr);
        flags |= is_utf8 ? KEYF_UTF8 : KEYF_WASUTF8;
    }
    const bool is_pv = value_type == HVrhek_PV || value_type == HVrhek_PV_UTF8;
    return S_refcounted_he_new_common(parent, key_p, key_len, flags, value_type,
                                      is_pv ? (const void *)value_p : (const void *)value, value_len);
}

static SV *S_refcounted_he_value(const struct refcounted_he *he)
{
    SV *value;
    switch (he->refcounted_he_data[0] & HVrhek_typemask) {
    case HVrhek_undef:
        return Tarn_newSV(0);
    case HVrhek_delete:
        return &TL_sv_placeholder;
    case HVrhek_IV:
        return Tarn_newSViv(he->refcounted_he_val.refcounted_he_u_iv);
    case HVrhek_UV:
        return Tarn_newSVuv(he->refcounted_he_val.refcounted_he_u_uv);
    case HVrhek_PV:
    case HVrhek_PV_UTF8:
        value = Tarn_newSVpvn(he->refcounted_he_data + 1, he->refcounted_he_val.refcounted_he_u_len);
        if ((he->refcounted_he_data[0] & HVrhek_typemask) == HVrhek_PV_UTF8)
            SvUTF8_on(value);
        SvREADONLY_on(value);
        return value;
    default:
        Tarn_croak("panic: refcounted_he_value bad flags %x", (unsigned)(U8)he->refcounted_he_data[0]);
    }
}

SV *Tarn_refcounted_he_fetch(const struct refcounted_he *chain, SV *keysv, const char *key, STRLEN klen,
                             int flags, U32 hash)
{
    SV *value = &TL_sv_placeholder;
    if (chain) {
        bool is_utf8;
        if (keysv) {
            S_free_key(key, flags);
            key = SvPV(keysv, klen);
            flags = 0;
            is_utf8 = SvUTF8(keysv) != 0;
        } else {
            is_utf8 = (flags & KEYF_UTF8) != 0;
        }
        if (is_utf8) {
            /* Keys were stored downgraded where they could be; look them up the same way. */
            const char *const keysave = key;
            key = S_key_bytes(key, &klen, &is_utf8, &flags, &hash);
            if (key != keysave)
                keysv = nullptr; /* its shared hash, if any, was of the UTF-8 bytes */
        }
        if (!hash)
            hash = (keysv && SvIsCOW_shared_hash(keysv)) ? SvSHARED_HASH(keysv) : S_hash(key, klen);

        for (; chain; chain = chain->refcounted_he_next) {
            const HEK *const hek = chain->refcounted_he_hek;
            if (HEK_HASH(hek) != hash || (STRLEN)HEK_LEN(hek) != klen)
                continue;
            if (memNE(HEK_KEY(hek), key, klen))
                continue;
            if (is_utf8 != (HEK_UTF8(hek) != 0))
                continue;
            value = Tarn_sv_2mortal(S_refcounted_he_value(chain));
            break;
        }
    }
    S_free_key(key, flags);
    return value;
}

HV *Tarn_refcounted_he_chain_2hv(const struct refcounted_he *chain)
{
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    U32 placeholders = 0;
    const STRLEN max = HvMAX(hv);
    HvARRAY(hv) = S_new_buckets(max + 1);

    for (; chain; chain = chain->refcounted_he_next) {
        HEK *const hek = chain->refcounted_he_hek;
        const U32 hash = HEK_HASH(hek);
        HE **const oentry = &HvARRAY(hv)[hash & max];
        bool seen = false;
        for (HE *entry = *oentry; entry; entry = HeNEXT(entry)) {
            /* An older node for a key already seen is skipped: the newest value wins. */
            if (HeHASH(entry) == hash
                && (HeKEY_hek(entry) == hek
                    || (HeKLEN(entry) == HEK_LEN(hek) && !HeKUTF8(entry) == !(chain->refcounted_he_data[0] & KEYF_UTF8)
                        && memEQ(HeKEY(entry), HEK_KEY(hek), (size_t)HEK_LEN(hek))))) {
                seen = true;
                break;
            }
        }
        if (seen)
            continue;
        HE *const entry = S_new_he();
        HeKEY_hek(entry) = Tarn_share_hek_hek(hek);
        entry->hent_hash = hash;
        HeVAL(entry) = S_refcounted_he_value(chain);
        if (HeVAL(entry) == &TL_sv_placeholder)
            ++placeholders;
        HeNEXT(entry) = *oentry;
        if (!HeNEXT(entry))
            ++HvFILL(hv);
        *oentry = entry;
        ++HvTOTALKEYS(hv);
    }

    S_clear_placeholders(hv, placeholders);
    HvHASKFLAGS_on(hv);
    return hv;
}

void Tarn_refcounted_he_free(struct refcounted_he *he)
{
    while (he) {
        if (--he->refcounted_he_refcnt)
            return;
        Tarn_unshare_hek(he->refcounted_he_hek);
        struct refcounted_he *const copy = he;
        he = he->refcounted_he_next;
        free(copy);
    }
}

const char *Tarn_fetch_cop_label(struct refcounted_he *chain, STRLEN *len, U32 *flags)
{
    if (!chain)
        return nullptr;
    const HEK *const hek = chain->refcounted_he_hek;
    if (HEK_LEN(hek) != 1 || HEK_KEY(hek)[0] != ':')
        return nullptr;
    const int type = chain->refcounted_he_data[0] & HVrhek_typemask;
    /* A ':' key put into the hints by a script is not a label unless it holds a string. */
    if (type != HVrhek_PV && type != HVrhek_PV_UTF8)
        return nullptr;
    if (len)
        *len = chain->refcounted_he_val.refcounted_he_u_len;
    if (flags)
        *flags = type == HVrhek_PV_UTF8 ? SVf_UTF8 : 0;
    return chain->refcounted_he_data + 1;
}

/* The label's UTF-8 flag (SVf_UTF8 in flags) is kept, so that the label reads back as it was written. */
struct refcounted_he *Tarn_store_cop_label(struct refcounted_he *chain, const char *label, U32 flags)
{
    const char type = (flags & SVf_UTF8) ? HVrhek_PV_UTF8 : HVrhek_PV;
    return S_refcounted_he_new_common(chain, ":", 1, type, type, label, strlen(label));
}

/* ---- The older hash calls, by key value and by key bytes. A negative byte length marks UTF-8 key bytes. ---- */

HE *Tarn_hv_iternext(HV *hv)
{
    return Tarn_hv_iternext_flags(hv, 0);
}

void Tarn_hv_magic(HV *hv, GV *gv, int how)
{
    Tarn_sv_magic((SV *)hv, (SV *)gv, how, nullptr, 0);
}

HE *Tarn_hv_store_ent(HV *hv, SV *keysv, SV *val, U32 hash)
{
    return (HE *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_STORE, val, hash);
}

bool Tarn_hv_exists_ent(HV *hv, SV *keysv, U32 hash)
{
    return Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_EXISTS, nullptr, hash) != nullptr;
}

HE *Tarn_hv_fetch_ent(HV *hv, SV *keysv, I32 lval, U32 hash)
{
    return (HE *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, lval ? HVACT_LVALUE : 0, nullptr, hash);
}

SV *Tarn_hv_delete_ent(HV *hv, SV *keysv, I32 flags, U32 hash)
{
    return (SV *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, flags | HVACT_DELETE, nullptr, hash);
}

SV **Tarn_hv_store_flags(HV *hv, const char *key, I32 klen, SV *val, U32 hash, int flags)
{
    return (SV **)Tarn_hv_common(hv, nullptr, key, (STRLEN)klen, flags, HVACT_STORE | HVACT_SLOT, val, hash);
}

SV **Tarn_hv_store(HV *hv, const char *key, I32 klen, SV *val, U32 hash)
{
    return (SV **)Tarn_hv_common_key_len(hv, key, klen, HVACT_STORE | HVACT_SLOT, val, hash);
}

bool Tarn_hv_exists(HV *hv, const char *key, I32 klen)
{
    return Tarn_hv_common_key_len(hv, key, klen, HVACT_EXISTS, nullptr, 0) != nullptr;
}

SV **Tarn_hv_fetch(HV *hv, const char *key, I32 klen, I32 lval)
{
    return (SV **)Tarn_hv_common_key_len(hv, key, klen, lval ? (HVACT_SLOT | HVACT_LVALUE) : HVACT_SLOT, nullptr, 0);
}

SV *Tarn_hv_delete(HV *hv, const char *key, I32 klen, I32 flags)
{
    return (SV *)Tarn_hv_common_key_len(hv, key, klen, flags | HVACT_DELETE, nullptr, 0);
}
