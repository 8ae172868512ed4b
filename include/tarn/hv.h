// hv.h: hash tables: the auxiliary record behind the buckets, key flags, engine actions, the shared
// string table's entry layout, hint-chain nodes, and the access macros built on the records of sv.h.
#ifndef TARN_HV_H
#define TARN_HV_H

#include "sv.h"

/* Key flags. The low byte is what a HEK stores; the higher bits only pass between functions. */
#define KEYF_UTF8 HVhek_UTF8             /* the key bytes are UTF-8 */
#define KEYF_WASUTF8 HVhek_WASUTF8       /* given as UTF-8, stored downgraded to bytes */
#define KEYF_REHASH HVhek_REHASH         /* hashed with TL_rehash_seed */
#define KEYF_UNSHARED HVhek_UNSHARED     /* a private copy, not from TL_strtab */
#define KEYF_FREEKEY HVhek_FREEKEY       /* the callee owns the key buffer and frees it */
#define KEYF_CANONICAL HVhek_CANONICAL   /* already in stored form: do not try to downgrade */
#define KEYF_MASK HVhek_MASK
#define KEYF_ENABLEHVKFLAGS (KEYF_MASK & ~(KEYF_UNSHARED | KEYF_REHASH)) /* flags that turn HASKFLAGS on */
#define KEYLEN_SV HEf_SVKEY              /* the key is an SV whose address follows the length */

/* Actions of Tarn_hv_common; no action bit is a plain fetch. */
#define HVACT_NO_UVAR 0x01
#define HVACT_STORE 0x04
#define HVACT_DISCARD 0x04 /* with HVACT_DELETE: no value wanted */
#define HVACT_EXISTS 0x08
#define HVACT_LVALUE 0x10
#define HVACT_SLOT 0x20
#define HVACT_DELETE 0x40

/* Flag of Tarn_hv_iternext_flags. */
#define ITER_WANT_PLACEHOLDERS 1

/* A chain that grows past this many entries behind a new one splits the buckets. */
#define HV_MAX_LENGTH_BEFORE_SPLIT 14

/* The method-resolution record of a stash; it lives in the stash's HV_TAIL and dies with it. */
struct linorder_alg;
struct linorder_meta {
    HV *linear_all;           /* algorithm name -> linearisation, once a second algorithm stored data */
    SV *linear_current;       /* owned when linear_all is null, else a shortcut into it */
    HV *nextmethod;
    U32 cache_gen;
    U32 pkg_gen;
    const struct linorder_alg *which;
    HV *isa;
};

/* The auxiliary record, in the same allocation right after the last bucket; SVf_OOK tells it exists. */
struct hv_tail {
    HEK *xhv_name;            /* shared name: a named hash is a stash */
    AV *xhv_backreferences;   /* weak referrers, holding no counts on them */
    HE *xhv_eiter;            /* current iteration entry */
    I32 xhv_riter;            /* current iteration bucket, -1 when not iterating */
    struct linorder_meta *xhv_linorder_meta;
};
typedef struct hv_tail HV_TAIL;

/* A stash's method-resolution record, made on first use. */
#define HvLINORDERMETA(stash)                                                   \
    (HvHAS_AUX(stash) && HvAUX(stash)->xhv_linorder_meta ? HvAUX(stash)->xhv_linorder_meta \
                                                          : Tarn_linorder_meta_init(stash))

#define HV_ARRAY_BYTES(size) ((size_t)(size) * sizeof(HE *))
#define HvAUX(hv) ((HV_TAIL *)(void *)&HvARRAY(hv)[HvMAX(hv) + 1])

#define HvRITER_get(hv) (SvOOK(hv) ? HvAUX(hv)->xhv_riter : -1)
#define HvEITER_get(hv) (SvOOK(hv) ? HvAUX(hv)->xhv_eiter : (HE *)nullptr)
#define HvRITER_set(hv, r) Tarn_hv_riter_set(hv, r)
#define HvEITER_set(hv, e) Tarn_hv_eiter_set(hv, e)
#define HvNAME_HEK(hv) (SvOOK(hv) ? HvAUX(hv)->xhv_name : (HEK *)nullptr)
#define HvNAME_get(hv) (HvNAME_HEK(hv) ? HEK_KEY(HvNAME_HEK(hv)) : (char *)nullptr)
#define HvNAMELEN_get(hv) (HvNAME_HEK(hv) ? HEK_LEN(HvNAME_HEK(hv)) : 0)
#define HvNAME(hv) HvNAME_get(hv)

#define HvPLACEHOLDERS_get(hv) (SvMAGIC(hv) ? Tarn_hv_placeholders_get(hv) : 0)
#define HvPLACEHOLDERS_set(hv, p) Tarn_hv_placeholders_set(hv, p)
#define HvUSEDKEYS(hv) (HvTOTALKEYS(hv) - (STRLEN)HvPLACEHOLDERS_get(hv))
#define HvKEYS(hv) HvUSEDKEYS(hv)

#define HvREHASH(hv) (SvFLAGS(hv) & SVhv_REHASH)
#define HvREHASH_on(hv) (SvFLAGS(hv) |= SVhv_REHASH)
#define HvREHASH_off(hv) (SvFLAGS(hv) &= ~(U32)SVhv_REHASH)
#define HvLAZYDEL(hv) (SvFLAGS(hv) & SVhv_LAZYDEL)
#define HvLAZYDEL_on(hv) (SvFLAGS(hv) |= SVhv_LAZYDEL)
#define HvLAZYDEL_off(hv) (SvFLAGS(hv) &= ~(U32)SVhv_LAZYDEL)
#define HvHASKFLAGS(hv) (SvFLAGS(hv) & SVhv_HASKFLAGS)
#define HvHASKFLAGS_on(hv) (SvFLAGS(hv) |= SVhv_HASKFLAGS)
#define HvHASKFLAGS_off(hv) (SvFLAGS(hv) &= ~(U32)SVhv_HASKFLAGS)

/* Keys. */
#define HEK_BASESIZE offsetof(struct hek, hek_key)
#define HEK_REHASH(hek) (HEK_FLAGS(hek) & KEYF_REHASH)
#define HEK_REHASH_on(hek) (HEK_FLAGS(hek) |= KEYF_REHASH)
#define HeKEY(he) HEK_KEY(HeKEY_hek(he))
#define HeKLEN(he) HEK_LEN(HeKEY_hek(he))
#define HeHASH(he) HEK_HASH(HeKEY_hek(he))
#define HeKFLAGS(he) HEK_FLAGS(HeKEY_hek(he))
#define HeKUTF8(he) HEK_UTF8(HeKEY_hek(he))
#define HeKWASUTF8(he) HEK_WASUTF8(HeKEY_hek(he))
#define HeKREHASH(he) HEK_REHASH(HeKEY_hek(he))
#define HeSVKEY(he) (HeKLEN(he) == KEYLEN_SV ? HEK_SVKEY(HeKEY_hek(he)) : (SV *)nullptr)
#define HeSVKEY_set(he, sv) (HeKLEN(he) = KEYLEN_SV, HEK_SVKEY(HeKEY_hek(he)) = (sv))

/* The hash a shared-key string carries: its buffer is the key bytes of a HEK in TL_strtab. */
#define SvSHARED_HASH(sv) HEK_HASH(SvSHARED_HEK_FROM_PV(SvPVX_const(sv)))

/* An entry of TL_strtab: the chain link, the key's count and the key in one block, the count right before
   the key. The key's own record holds its hash, so the entry needs no copy of it, nor a pointer to the key
   that follows: a short key's entry fits a 32-byte slot. A count that reaches U32_MAX stays there and the
   key is kept until the interpreter ends. */
struct shared_he {
    struct shared_he *shared_he_next;
    U32 shared_he_count;
    struct hek shared_he_hek;
};
#define SHARED_HE_FROM_HEK(hek) \
    ((struct shared_he *)(void *)((char *)(hek) - offsetof(struct shared_he, shared_he_hek)))
#define SHARED_HEK_COUNT(hek) (SHARED_HE_FROM_HEK(hek)->shared_he_count)
/* The bytes a table entry for a key of len bytes takes: the head, the key's record, its bytes, NUL, flags. */
#define SHARED_HE_SIZE(len) (offsetof(struct shared_he, shared_he_hek) + HEK_BASESIZE + (size_t)(len) + 2)

/* The uvar record behind uvar magic: a get and a set hook and the index passed to both. */
struct ufuncs {
    I32 (*uf_val)(IV index, SV *sv);
    I32 (*uf_set)(IV index, SV *sv);
    IV uf_index;
};

/* A node of a lexical hint chain: immutable, counted, sharing its parent. The flags byte holds the
   value type in bits 0x70 and the key flags below; a string value follows the flags byte. */
struct refcounted_he {
    struct refcounted_he *refcounted_he_next;
    HEK *refcounted_he_hek;
    union {
        IV refcounted_he_u_iv;
        UV refcounted_he_u_uv;
        STRLEN refcounted_he_u_len;
    } refcounted_he_val;
    U32 refcounted_he_refcnt;
    char refcounted_he_data[1];
};

#define HVrhek_undef 0x00
#define HVrhek_delete 0x10
#define HVrhek_IV 0x20
#define HVrhek_UV 0x30
#define HVrhek_PV 0x40
#define HVrhek_PV_UTF8 0x50
#define HVrhek_typemask 0x70

/* Short forms of the engine calls. */
#define hv_fetch(hv, key, klen, lval) \
    ((SV **)Tarn_hv_common_key_len((hv), (key), (klen), (lval) ? (HVACT_SLOT | HVACT_LVALUE) : HVACT_SLOT, nullptr, 0))
#define hv_store(hv, key, klen, val, hash) \
    ((SV **)Tarn_hv_common_key_len((hv), (key), (klen), HVACT_STORE | HVACT_SLOT, (val), (hash)))
#define hv_exists(hv, key, klen) (Tarn_hv_common_key_len((hv), (key), (klen), HVACT_EXISTS, nullptr, 0) != nullptr)
#define hv_delete(hv, key, klen, flags) \
    ((SV *)Tarn_hv_common_key_len((hv), (key), (klen), ((flags) & HVACT_DISCARD) | HVACT_DELETE, nullptr, 0))
#define hv_fetch_ent(hv, keysv, lval, hash) \
    ((HE *)Tarn_hv_common((hv), (keysv), nullptr, 0, 0, (lval) ? HVACT_LVALUE : 0, nullptr, (hash)))
#define hv_store_ent(hv, keysv, val, hash) \
    ((HE *)Tarn_hv_common((hv), (keysv), nullptr, 0, 0, HVACT_STORE, (val), (hash)))
#define hv_exists_ent(hv, keysv, hash) \
    (Tarn_hv_common((hv), (keysv), nullptr, 0, 0, HVACT_EXISTS, nullptr, (hash)) != nullptr)
#define hv_delete_ent(hv, keysv, flags, hash) \
    ((SV *)Tarn_hv_common((hv), (keysv), nullptr, 0, 0, ((flags) & HVACT_DISCARD) | HVACT_DELETE, nullptr, (hash)))
#define hv_iternext(hv) Tarn_hv_iternext_flags((hv), 0)

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* hv.cpp: hash tables and the shared string table */
/* store takes val; fetch: HE or slot borrowed; delete: mortal; tie and uvar magic run */
void *Tarn_hv_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, int action, SV *val, U32 hash);
/* as Tarn_hv_common by key bytes (klen < 0: UTF-8 key of -klen bytes) */
void *Tarn_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, int action, SV *val, U32 hash);
HE *Tarn_hv_fetch_shared(HV *hv, SV *keysv, bool lval);
/* a read of a plain byte key in a plain hash: the entry; null with *absent set when the key is not there */
HE *Tarn_hv_fetch_plain(HV *hv, SV *keysv, bool *absent);
SV *Tarn_hv_scalar(HV *hv);
void Tarn_hv_ksplit(HV *hv, IV newmax); /* grows the buckets to hold newmax keys; no magic; never croaks */
HV *Tarn_newHVhv(HV *ohv);
HV *Tarn_hv_copy_hints_hv(HV *ohv);
void Tarn_hv_free_ent(HV *hv, HE *entry);
void Tarn_hv_delayfree_ent(HV *hv, HE *entry);
void Tarn_hv_clear(HV *hv);
void Tarn_hv_clear_placeholders(HV *hv);
void Tarn_hv_undef(HV *hv); /* releases every value and the name of a stash; no tie methods run */
/* restarts the iteration, returns the key count; tie's FIRSTKEY later; croaks "Bad hash" */
I32 Tarn_hv_iterinit(HV *hv);
HE *Tarn_hv_iternext_flags(HV *hv, I32 flags); /* entry borrowed, null at the end; tied: NEXTKEY runs and may croak */
char *Tarn_hv_iterkey(HE *entry, I32 *retlen);
SV *Tarn_hv_iterkeysv(HE *entry); /* mortal key value; never croaks */
/* value borrowed (tied: a mortal copy that FETCH filled); may croak via a tie */
SV *Tarn_hv_iterval(HV *hv, HE *entry);
/* value borrowed (tied: mortal); key text borrowed; null at the end */
SV *Tarn_hv_iternextsv(HV *hv, char **key, I32 *retlen);
I32 *Tarn_hv_riter_p(HV *hv); /* address of the bucket index, made on demand; croaks "Bad hash" for null */
HE **Tarn_hv_eiter_p(HV *hv);
void Tarn_hv_riter_set(HV *hv, I32 riter); /* sets the bucket index, making the record on demand; croaks "Bad hash" */
void Tarn_hv_eiter_set(HV *hv, HE *eiter); /* sets the current entry (borrowed); croaks "Bad hash" for null */
/* copies the name into the stash (the old one released); never croaks */
void Tarn_hv_name_set(HV *hv, const char *name, STRLEN len, U32 flags);
const char *Tarn_hv_name(HV *stash);
AV **Tarn_hv_backreferences_p(HV *hv);
void Tarn_hv_kill_backrefs(HV *hv);
I32 *Tarn_hv_placeholders_p(HV *hv);
I32 Tarn_hv_placeholders_get(HV *hv); /* count of placeholders; no magic; never croaks */
void Tarn_hv_placeholders_set(HV *hv, I32 ph);
void Tarn_free_tied_hv_pool(void);
HEK *Tarn_share_hek(const char *str, I32 len, U32 hash);
HEK *Tarn_share_hek_hek(HEK *hek);
void Tarn_unshare_hek(HEK *hek);
/* reports each key still in the string table (a warning of the internal category), frees them and the table */
void Tarn_hv_free_strtab(void);
void Tarn_unsharepvn(const char *str, I32 len, U32 hash);
struct refcounted_he *Tarn_refcounted_he_new(struct refcounted_he *parent, SV *key, SV *value);
/* mortal value (undef when absent); no magic; never croaks */
SV *Tarn_refcounted_he_fetch(const struct refcounted_he *chain, SV *keysv, const char *key, STRLEN klen, int flags, U32 hash);
/* new ref to a new hash; string values share the chain's bytes */
HV *Tarn_refcounted_he_chain_2hv(const struct refcounted_he *chain);
void Tarn_refcounted_he_free(struct refcounted_he *he);
/* label text borrowed from the chain, or null; never croaks */
const char *Tarn_fetch_cop_label(struct refcounted_he *chain, STRLEN *len, U32 *flags);
struct refcounted_he *Tarn_store_cop_label(struct refcounted_he *chain, const char *label, U32 flags);
TARN_API_END

#endif
