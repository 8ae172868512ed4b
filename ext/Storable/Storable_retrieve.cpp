// Storable_retrieve.cpp: reading values from an image: back-references, strings and numbers, arrays and
// hashes (restricted ones with their locked values and placeholders), references with their weakness and
// overloading, tied values and elements, blessing and the class table, code compiled back under
// $Storable::Eval, and the readers of old images. Every count and length read is checked against what the
// image can still hold before anything is sized by it.
#include "Storable.h"

// Leaves the enclosing function with null when the input ends, so it fits only functions that
// return a pointer and have cxt in scope. x must be an int: a byte is 0 to 255, and a negative
// result has to stay distinguishable from it.
#define GETC(x)                               \
    do {                                      \
        if (((x) = storable_getc(cxt)) < 0)   \
            return nullptr;                   \
    } while (0)
// Takes the address of x, which therefore has to be an I32 variable; like GETC it returns null
// from the enclosing function on a short read.
#define READ_I32(x)                           \
    do {                                      \
        if (storable_read_i32(cxt, &(x)) < 0) \
            return nullptr;                   \
    } while (0)

/* A file image's size is not known ahead: what a count asks to be made ready is capped, and the rest grows
   as the data arrives (an image that claims more than it holds ends at its end). */
#define PRESIZE_CAP 65536

// n must have passed storable_count_ok first, because a negative count would turn into a huge
// STRLEN in the cast. A count of 1000000 is readied as 65536 when read from a file and in full
// when read from a string.
static STRLEN S_presize(const struct storable_cxt *cxt, I32 n)
{
    return cxt->handle && n > PRESIZE_CAP ? PRESIZE_CAP : (STRLEN)n;
}

// Accepts identifiers joined by "::", each starting with a letter or underscore. "Foo::Bar"
// passes; "", "Foo:Bar" and "Foo::" fail, the last because the text after the separator is empty.
bool storable_valid_package(const char *name)
{
    const char *p = name;
    for (;;) {
        if (!(isALPHA(*p) || *p == '_'))
            return false;
        while (isALNUM(*p))
            p++;
        if (!*p)
            return true;
        // p[1] is looked at only when p[0] is a colon, so the test does not read past the
        // terminator.
        if (p[0] != ':' || p[1] != ':')
            return false;
        p += 2;
    }
}

// Cuts the links between the values retrieved so far: references are dropped and plain arrays and
// hashes emptied. Values that point at one another in a cycle would otherwise hold each other's
// counts up and outlive the table. The table itself is left for the caller to release.
void storable_discard_seen(struct storable_cxt *cxt)
{
    AV *const seen = cxt->seen_values;
    if (!seen)
        return;
    for (SSize_t i = 0; i <= AvFILLp(seen); i++) {
        SV *const sv = AvARRAY(seen)[i];
        // Slots may be empty, immortal values are shared by the whole interpreter, and a code
        // value has no links set up here, so these are passed over.
        if (!sv || SvIMMORTAL(sv) || SvTYPE(sv) == SVt_PVCV)
            continue;
        // retrieve_flag_hash marks locked values and restricted hashes read-only; the flag has to
        // go before the changes below.
        SvREADONLY_off(sv);
        // The tie is removed before any clearing, since clearing a tied container would call into
        // the tie object. A container that still has such magic afterwards is not cleared below.
        if (SvTYPE(sv) >= SVt_PVMG && SvRMAGICAL(sv)) {
            Tarn_sv_unmagic(sv, TARN_MAGIC_tied);
            Tarn_sv_unmagic(sv, TARN_MAGIC_tiedscalar);
            Tarn_sv_unmagic(sv, TARN_MAGIC_tiedelem);
        }
        if (SvROK(sv))
            Tarn_sv_unref_flags(sv, 0);
        else if (SvTYPE(sv) == SVt_PVAV && !SvRMAGICAL(sv))
            Tarn_av_clear(MUTABLE_AV(sv));
        else if (SvTYPE(sv) == SVt_PVHV && !SvRMAGICAL(sv))
            Tarn_hv_clear(MUTABLE_HV(sv));
    }
}

// Gives sv the next tag and files it under that number, blessing it when cname is given. It takes
// over the caller's count on sv in both outcomes: the table holds it on success, and it is dropped
// on failure. Readers therefore return pointers borrowed from seen_values. Call it before reading
// nested values, so that tags follow the image's order and inner back-references to sv resolve.
bool storable_seen(struct storable_cxt *cxt, SV *sv, const char *cname)
{
    const I64 tag = cxt->tag_count++;
    // The table is indexed by I32, so a larger tag would be changed by the cast below.
    if (tag > (I64)I32_MAX) {
        SvREFCNT_dec(sv);
        return false;
    }
    if (!Tarn_av_store(cxt->seen_values, (I32)tag, sv)) {
        SvREFCNT_dec(sv);
        return false;
    }
    /* The immortal values stay unblessed whatever an image says. */
    if (cname && !SvIMMORTAL(sv)) {
        HV *const stash = Tarn_gv_stashpv(cname, GVarg_ADD);
        // Blessing needs a reference, so a temporary one is made without raising sv's count. It is
        // detached by hand before its release, or that release would take a count away from sv.
        SV *const rv = Tarn_newRV_noinc(sv);
        Tarn_sv_bless(rv, stash);
        SvRV_set(rv, nullptr);
        SvROK_off(rv);
        SvREFCNT_dec(rv);
    }
    return true;
}

/* Reads len bytes into the string buffer of sv, growing it as bytes arrive from a file. */
static int S_read_into(struct storable_cxt *cxt, SV *sv, STRLEN len)
{
    STRLEN done = 0;
    SvUPGRADE(sv, SVt_PV);
    // In memory the checked length can be made ready in one step. From a file the buffer grows in
    // the loop.
    if (!cxt->handle)
        (void)SvGROW(sv, len + 1);
    while (done < len) {
        STRLEN chunk = len - done;
        // A file read at most doubles what has already arrived, once past the cap. For len 300000
        // the chunks are 65536, 65536, 131072 and 37856, so a false length costs little memory
        // before the input runs out.
        if (cxt->handle && chunk > PRESIZE_CAP && chunk > done)
            chunk = done > PRESIZE_CAP ? done : PRESIZE_CAP;
        // The buffer may move when it grows, so its address is fetched again in each round.
        char *const p = SvGROW(sv, done + chunk + 1);
        if (storable_read(cxt, p + done, chunk) < 0)
            return -1;
        done += chunk;
    }
    (void)SvGROW(sv, len + 1);
    // For len 0 the loop body does not run, and the grow just before this line is what provides
    // the byte for the terminator. Marking sv as a string is left to the caller, so a failed read
    // leaves it undefined.
    SvCUR_set(sv, len);
    SvPVX(sv)[len] = '\0';
    return 0;
}

// The name takes no tag and does not enter seen_values, so the caller owns the returned value and
// a failed read has to release it here.
SV *storable_read_name(struct storable_cxt *cxt, I32 len)
{
    if (!storable_count_ok(cxt, len, 1, "class name length"))
        return nullptr;
    SV *const sv = Tarn_newSV(0);
    if (S_read_into(cxt, sv, (STRLEN)len) < 0) {
        SvREFCNT_dec(sv);
        return nullptr;
    }
    SvPOK_only(sv);
    return sv;
}

/* The key buffer holds one key, NUL-terminated. */
static const char *S_read_key(struct storable_cxt *cxt, I32 len)
{
    if (!storable_count_ok(cxt, len, 1, "key length"))
        return nullptr;
    // The buffer is shared by the whole context: the returned pointer holds until the next key is
    // read. Hash readers therefore read the value first, as it may contain hashes of its own, then
    // the key, and store the pair at once.
    struct storable_buf *const kb = &cxt->key_buffer;
    STRLEN done = 0;
    while (done < (STRLEN)len) {
        STRLEN chunk = (STRLEN)len - done;
        if (cxt->handle && chunk > PRESIZE_CAP && chunk > done)
            chunk = done > PRESIZE_CAP ? done : PRESIZE_CAP;
        // The buffer grows by the same chunk rule as S_read_into and is not shrunk, so later short
        // keys reuse it. The extra byte is for the terminator.
        if (done + chunk + 1 > kb->size) {
            kb->base = (char *)Tarn_safesysrealloc(kb->base, done + chunk + 1);
            kb->size = done + chunk + 1;
        }
        if (storable_read(cxt, kb->base + done, chunk) < 0)
            return nullptr;
        done += chunk;
    }
    kb->base[len] = '\0';
    return kb->base;
}

/* UTF-8 from an image is checked: malformed bytes would send later character walks past a string's end. */
static bool S_utf8_ok(const char *s, STRLEN len)
{
    if (Tarn_is_utf8_string((const U8 *)s, len))
        return true;
    Tarn_ck_warner_d(packWARN(WARN_MISC), "Storable image corrupt: malformed UTF-8 in a string or key");
    return false;
}

/* An element, a hash value or a key is a scalar: an image that puts a container there (a back-reference
   to one) is corrupt. */
static SV *S_scalar_only(SV *sv)
{
    // Null passes through, which lets callers wrap retrieve directly and test once for both kinds
    // of failure. Nothing is released on rejection because sv is borrowed from seen_values.
    if (sv && SvTYPE(sv) >= SVt_PVAV) {
        Tarn_ck_warner_d(packWARN(WARN_MISC), "Storable image corrupt: a container where a scalar belongs");
        return nullptr;
    }
    return sv;
}

// Unlike S_retrieve_string, this neither checks len nor assigns a tag. The caller must have
// checked the length, since a negative one becomes huge in the cast, and it owns the result.
SV *storable_read_string(struct storable_cxt *cxt, I32 len)
{
    SV *const sv = Tarn_newSV(0);
    if (S_read_into(cxt, sv, (STRLEN)len) < 0) {
        SvREFCNT_dec(sv);
        return nullptr;
    }
    SvPOK_only(sv);
    if (cxt->tainted_input && TL_tainting && TL_tainted)
        Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    return sv;
}

/* ---- Strings and numbers ---- */

static SV *S_retrieve_string(struct storable_cxt *cxt, const char *cname, I32 len, bool utf8)
{
    if (!storable_count_ok(cxt, len, 1, "string length"))
        return nullptr;
    SV *const sv = Tarn_newSV(0);
    // Registered while still empty: from here on the table owns sv, so the failure returns below
    // have nothing to release.
    if (!storable_seen(cxt, sv, cname))
        return nullptr;
    if (S_read_into(cxt, sv, (STRLEN)len) < 0)
        return nullptr;
    // SvPOK_only also clears the UTF-8 flag, so that flag is set after it, and not before the
    // bytes have passed the check.
    SvPOK_only(sv);
    if (utf8) {
        if (!S_utf8_ok(SvPVX(sv), (STRLEN)len))
            return nullptr;
        SvUTF8_on(sv);
    }
    if (cxt->tainted_input && TL_tainting && TL_tainted)
        Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    return sv;
}

// The length is a single byte, so this form covers strings of 0 to 255 bytes; retrieve_lscalar
// reads an I32 length for longer ones.
static SV *retrieve_scalar(struct storable_cxt *cxt, const char *cname)
{
    int len;
    GETC(len);
    return S_retrieve_string(cxt, cname, len, false);
}

static SV *retrieve_lscalar(struct storable_cxt *cxt, const char *cname)
{
    I32 len;
    READ_I32(len);
    return S_retrieve_string(cxt, cname, len, false);
}

static SV *retrieve_utf8str(struct storable_cxt *cxt, const char *cname)
{
    int len;
    GETC(len);
    return S_retrieve_string(cxt, cname, len, true);
}

static SV *retrieve_lutf8str(struct storable_cxt *cxt, const char *cname)
{
    I32 len;
    READ_I32(len);
    return S_retrieve_string(cxt, cname, len, true);
}

// No release is needed on failure, as storable_seen has already dropped the new value.
static SV *S_number(struct storable_cxt *cxt, SV *sv, const char *cname)
{
    return storable_seen(cxt, sv, cname) ? sv : nullptr;
}

static SV *retrieve_integer(struct storable_cxt *cxt, const char *cname)
{
    IV iv;
    // The bytes are taken as they lie, without swapping, so the value comes out right only if the
    // writer used the same IV size and byte order. retrieve_double relies on the same for NV.
    if (storable_read(cxt, &iv, sizeof(iv)) < 0)
        return nullptr;
    return S_number(cxt, Tarn_newSViv(iv), cname);
}

static SV *retrieve_netint(struct storable_cxt *cxt, const char *cname)
{
    unsigned char b[4];
    if (storable_read(cxt, b, 4) < 0)
        return nullptr;
    // Most significant byte first, whatever the host's order. The shifts are done unsigned so that
    // a high first byte does not overflow a signed type; the cast then restores the sign: FF FF FF
    // FE gives -2.
    const I32 v = (I32)(((U32)b[0] << 24) | ((U32)b[1] << 16) | ((U32)b[2] << 8) | (U32)b[3]);
    return S_number(cxt, Tarn_newSViv(v), cname);
}

static SV *retrieve_double(struct storable_cxt *cxt, const char *cname)
{
    NV nv;
    if (storable_read(cxt, &nv, sizeof(nv)) < 0)
        return nullptr;
    return S_number(cxt, Tarn_newSVnv(nv), cname);
}

static SV *retrieve_byte(struct storable_cxt *cxt, const char *cname)
{
    int c;
    GETC(c);
    // The byte is stored with 128 added, covering -128 to 127: a stored 133 is 5 and a stored 0 is
    // -128.
    return S_number(cxt, Tarn_newSViv((IV)c - 128), cname);
}

// Makes a fresh, modifiable undefined value, where retrieve_sv_undef hands out the interpreter's
// shared one.
static SV *retrieve_undef(struct storable_cxt *cxt, const char *cname)
{
    return S_number(cxt, Tarn_newSV(0), cname);
}

static SV *S_immortal(struct storable_cxt *cxt, SV *sv, const char *cname)
{
    // storable_seen takes over one count, so one is added for the table to own.
    if (!storable_seen(cxt, SvREFCNT_inc(sv), cname))
        return nullptr;
    return sv;
}

static SV *retrieve_sv_undef(struct storable_cxt *cxt, const char *cname)
{
    // Remembers the tag of the first shared undefined value in the image. It has to be noted
    // before S_immortal, which advances tag_count.
    if (cxt->undef_tag < 0)
        cxt->undef_tag = cxt->tag_count;
    return S_immortal(cxt, &TL_sv_undef, cname);
}

static SV *retrieve_sv_yes(struct storable_cxt *cxt, const char *cname)
{
    return S_immortal(cxt, &TL_sv_yes, cname);
}

static SV *retrieve_sv_no(struct storable_cxt *cxt, const char *cname)
{
    return S_immortal(cxt, &TL_sv_no, cname);
}

/* ---- Containers ---- */

static SV *retrieve_array(struct storable_cxt *cxt, const char *cname)
{
    I32 len;
    READ_I32(len);
    // An element takes at least one byte, its type, so a count above the bytes left cannot be
    // honest.
    if (!storable_count_ok(cxt, len, 1, "array count"))
        return nullptr;
    AV *const av = Tarn_newAV();
    // Filed before its elements are read, so an element can refer back to the array that holds it.
    // On a later failure the part-filled array stays with seen_values.
    if (!storable_seen(cxt, MUTABLE_SV(av), cname))
        return nullptr;
    if (!len)
        return MUTABLE_SV(av);
    // The extend call takes the highest index, not a count. The return for an empty array above
    // keeps this from going below zero.
    Tarn_av_extend(av, (SSize_t)S_presize(cxt, len) - 1);
    for (I32 i = 0; i < len; i++) {
        // No class is passed down: cname belongs to the array, and elements bring their own. The
        // element is borrowed from seen_values, so the store below adds a count for the array.
        SV *const sv = S_scalar_only(retrieve(cxt, nullptr));
        if (!sv)
            return nullptr;
        /* STO_SV_UNDEF stores the immortal undefined value, which the array takes for an empty slot. */
        if (!Tarn_av_store(av, i, SvREFCNT_inc(sv))) {
            SvREFCNT_dec(sv);
            return nullptr;
        }
    }
    return MUTABLE_SV(av);
}

// Takes over the caller's count on val only when the store succeeds; on false the caller still has
// to drop it.
static bool S_hash_store(HV *hv, const char *key, I32 klen, int kflags, SV *val)
{
    return Tarn_hv_common(hv, nullptr, key, (STRLEN)klen, kflags, HVACT_STORE, val, 0) != nullptr;
}

static SV *retrieve_hash(struct storable_cxt *cxt, const char *cname)
{
    I32 len;
    READ_I32(len);
    // The smallest pair is 5 bytes: one for the value's type and four for the length of an empty
    // key.
    if (!storable_count_ok(cxt, len, 5, "hash count"))
        return nullptr;
    HV *const hv = Tarn_newHV();
    if (!storable_seen(cxt, MUTABLE_SV(hv), cname))
        return nullptr;
    if (!len)
        return MUTABLE_SV(hv);
    Tarn_hv_ksplit(hv, (IV)S_presize(cxt, len) + 1);
    for (I32 i = 0; i < len; i++) {
        SV *const sv = S_scalar_only(retrieve(cxt, nullptr));
        if (!sv)
            return nullptr;
        I32 klen;
        const char *key = nullptr;
        if (storable_read_i32(cxt, &klen) == 0)
            key = S_read_key(cxt, klen);
        // The count on sv is raised only if a key was read, because the || stops at the first true
        // test. That is why the release below depends on key.
        if (!key || !S_hash_store(hv, key, klen, 0, SvREFCNT_inc(sv))) {
            if (key)
                SvREFCNT_dec(sv);
            return nullptr;
        }
    }
    return MUTABLE_SV(hv);
}

static SV *retrieve_flag_hash(struct storable_cxt *cxt, const char *cname)
{
    int hash_flags;
    GETC(hash_flags);
    I32 len;
    READ_I32(len);
    // The smallest entry is 3 bytes: a value's type, the flag byte, and a one-byte value standing
    // as the key. With a plain key it is at least 6.
    if (!storable_count_ok(cxt, len, 3, "hash count"))
        return nullptr;
    HV *const hv = Tarn_newHV();
    if (!storable_seen(cxt, MUTABLE_SV(hv), cname))
        return nullptr;
    if (!len)
        return MUTABLE_SV(hv);
    const bool restricted = (hash_flags & FLAG_HASH_RESTRICTED) != 0;
    Tarn_hv_ksplit(hv, (IV)S_presize(cxt, len) + 1);
    for (I32 i = 0; i < len; i++) {
        SV *sv = S_scalar_only(retrieve(cxt, nullptr));
        if (!sv)
            return nullptr;
        const int kflags = storable_getc(cxt);
        if (kflags < 0)
            return nullptr;
        // A lock is carried by the value itself as its read-only flag.
        if (restricted && (kflags & KEY_LOCKED))
            SvREADONLY_on(sv);
        // Here the key is a stored value of its own, with its own tag. Its string form becomes the
        // hash key, and whether that is UTF-8 is decided by the value, not by the flag byte.
        if (kflags & KEY_IS_VALUE) {
            SV *const keysv = S_scalar_only(retrieve(cxt, nullptr));
            if (!keysv)
                return nullptr;
            /* The key's text first: its magic may run code that dies, and no reference is held yet. */
            STRLEN klen;
            const char *const key = SvPV(keysv, klen);
            if (klen > (STRLEN)I32_MAX)
                return nullptr;
            if (!S_hash_store(hv, key, (I32)klen, SvUTF8(keysv) ? KEYF_UTF8 : 0, SvREFCNT_inc(sv))) {
                SvREFCNT_dec(sv);
                return nullptr;
            }
            continue;
        }
        int store_flags = 0;
        // The value in front of a placeholder key still had to be read, to keep the position in
        // the image and the tag numbering right. It stays in seen_values and only its place in the
        // hash is taken by the marker.
        if (kflags & KEY_PLACEHOLDER)
            sv = &TL_sv_placeholder;
        if (kflags & KEY_UTF8)
            store_flags |= KEYF_UTF8;
        else if (kflags & KEY_WAS_UTF8)
            store_flags |= KEYF_WASUTF8;
        I32 klen;
        const char *key = nullptr;
        if (storable_read_i32(cxt, &klen) == 0)
            key = S_read_key(cxt, klen);
        // key is tested first because klen is not set when its read failed. Only keys flagged as
        // UTF-8 are checked; one flagged KEY_WAS_UTF8 is not stored as UTF-8.
        if (!key || ((store_flags & KEYF_UTF8) && !S_utf8_ok(key, (STRLEN)klen)))
            return nullptr;
        /* A placeholder means something only in a restricted hash: elsewhere the key is left out. */
        if (!(sv == &TL_sv_placeholder && !restricted)) {
            // The placeholder marker is stored without counting, so the failure path must not
            // release it either.
            SV *const held = sv == &TL_sv_placeholder ? sv : SvREFCNT_inc(sv);
            if (!S_hash_store(hv, key, klen, store_flags, held)) {
                if (held != &TL_sv_placeholder)
                    SvREFCNT_dec(held);
                return nullptr;
            }
        }
    }
    // Done after the loop, because a read-only hash refuses new keys.
    if (restricted)
        SvREADONLY_on(hv);
    return MUTABLE_SV(hv);
}

/* ---- References ---- */

static SV *S_retrieve_ref(struct storable_cxt *cxt, const char *cname)
{
    // The reference is filed before its target is read, so it has the lower tag and a target that
    // leads back to it, as in a cycle, finds it.
    SV *const rv = Tarn_newSV(0);
    if (!storable_seen(cxt, rv, cname))
        return nullptr;
    SV *const sv = retrieve(cxt, nullptr);
    if (!sv)
        return nullptr;
    // Blessing in storable_seen may already have given rv a larger body, which can hold a
    // reference as it is.
    if (SvTYPE(rv) < SVt_IV)
        Tarn_sv_upgrade(rv, SVt_IV);
    /* A value that a nested reader made read-only or gave a body of another kind can no longer be made
       into this reference. */
    if (SvREADONLY(rv) || SvTYPE(rv) >= SVt_PVAV || SvOK(rv))
        return nullptr;
    // The target gets a second count for this reference, besides the one seen_values holds.
    SvRV_set(rv, SvREFCNT_inc(sv));
    SvROK_on(rv);
    return rv;
}

static SV *retrieve_ref(struct storable_cxt *cxt, const char *cname)
{
    return S_retrieve_ref(cxt, cname);
}

// Passes a failed read through as null. Shared immortal targets keep a strong reference, and an
// already weak one is left alone. A target filed in seen_values is still counted there, so
// weakening does not free it at this point.
static SV *S_weaken(SV *rv)
{
    if (rv && !SvIMMORTAL(SvRV(rv)) && !SvWEAKREF(rv))
        Tarn_sv_rvweaken(rv);
    return rv;
}

static SV *retrieve_weakref(struct storable_cxt *cxt, const char *cname)
{
    return S_weaken(S_retrieve_ref(cxt, cname));
}

// Restores the reference, then makes sure the target's class has its overloading in place: if the
// class has none yet, its module is loaded and the class is asked again. A target without a class,
// or a class still without overloading after that, ends in a croak.
static SV *retrieve_overloaded(struct storable_cxt *cxt, const char *cname)
{
    SV *const rv = S_retrieve_ref(cxt, cname);
    if (!rv)
        return nullptr;
    SV *const sv = SvRV(rv);
    HV *const stash = SvTYPE(sv) >= SVt_PVMG && SvOBJECT(sv) ? SvSTASH(sv) : nullptr;
    if (!stash) {
        storable_croak(cxt, "Cannot restore overloading on %s(0x%lx) (package <unknown>)", Tarn_sv_reftype(sv, 0),
                       (unsigned long)(uintptr_t)sv);
    }
    if (!TL_amagic_generation || Tarn_Gv_AMupdate(stash, false) != 1) {
        const char *const package = HvNAME_get(stash);
        // The package name came from the image and is about to be turned into a module to load, so
        // anything but identifiers joined by "::" is refused first.
        if (!storable_valid_package(package)) {
            storable_croak(cxt, "Cannot restore overloading on %s(0x%lx) (package %s) (not a package name to require)",
                           Tarn_sv_reftype(sv, 0), (unsigned long)(uintptr_t)sv, package);
        }
        Tarn_load_module(TARN_LOADMOD_NOIMPORT, Tarn_newSVpv(package, 0), nullptr);
        if (!TL_amagic_generation || Tarn_Gv_AMupdate(stash, false) != 1) {
            storable_croak(cxt,
                           "Cannot restore overloading on %s(0x%lx) (package %s) (even after a \"require %s;\")",
                           Tarn_sv_reftype(sv, 0), (unsigned long)(uintptr_t)sv, package, package);
        }
    }
    // The flag goes on the referenced value, not on the reference.
    SvFLAGS(sv) |= SVf_AMAGIC;
    return rv;
}

static SV *retrieve_weakoverloaded(struct storable_cxt *cxt, const char *cname)
{
    return S_weaken(retrieve_overloaded(cxt, cname));
}

/* ---- Blessing ---- */

static SV *S_retrieve_in_class(struct storable_cxt *cxt, SV *name)
{
    // The class gets its index before the object is read, so objects nested inside it can already
    // name the class by that index. class_names takes over the count on name, which keeps the
    // string passed to retrieve alive.
    const I64 idx = cxt->class_count++;
    if (idx > (I64)I32_MAX || !Tarn_av_store(cxt->class_names, (I32)idx, name)) {
        SvREFCNT_dec(name);
        return nullptr;
    }
    return retrieve(cxt, SvPVX(name));
}

// The length byte is the length itself up to 127; with the high bit set, its other bits are
// ignored and an I32 length follows. So 0x0B means 11 characters. The record takes no tag, as the
// value after it gets one, and an outer class is dropped in favour of this one.
static SV *retrieve_blessed(struct storable_cxt *cxt, const char *)
{
    int c;
    GETC(c);
    I32 len = c;
    if (c & 0x80)
        READ_I32(len);
    SV *const name = storable_read_name(cxt, len);
    if (!name)
        return nullptr;
    return S_retrieve_in_class(cxt, name);
}

static SV *retrieve_idx_blessed(struct storable_cxt *cxt, const char *)
{
    int c;
    GETC(c);
    I32 idx = c;
    if (c & 0x80)
        READ_I32(idx);
    // A negative index is caught here because the fetch would count it from the end of the array.
    SV **const svp = idx >= 0 ? Tarn_av_fetch(cxt->class_names, idx, 0) : nullptr;
    if (!svp)
        storable_croak(cxt, "Class name #%ld should have been seen already", (long)idx);
    return retrieve(cxt, SvPVX(*svp));
}

/* ---- Tied values ---- */

static SV *S_tied_start(struct storable_cxt *cxt, const char *cname, SV **objp)
{
    // The tied value takes its tag before the object behind it is read, matching the other readers
    // that hold nested values.
    SV *const tv = Tarn_newSV(0);
    if (!storable_seen(cxt, tv, cname))
        return nullptr;
    SV *const obj = retrieve(cxt, nullptr);
    if (!obj)
        return nullptr;
    /* Only a plain new value can take the tie. */
    if (SvREADONLY(tv) || SvOK(tv) || SvTYPE(tv) > SVt_PVMG)
        return nullptr;
    *objp = obj;
    return tv;
}

static SV *retrieve_tied_array(struct storable_cxt *cxt, const char *cname)
{
    SV *obj;
    SV *const tv = S_tied_start(cxt, cname, &obj);
    if (!tv)
        return nullptr;
    Tarn_sv_upgrade(tv, SVt_PVAV);
    // The array body holds no counted elements of its own; access goes through the tie.
    AvREAL_off(MUTABLE_AV(tv));
    Tarn_sv_magic(tv, obj, TARN_MAGIC_tied, nullptr, 0);
    return tv;
}

static SV *retrieve_tied_hash(struct storable_cxt *cxt, const char *cname)
{
    SV *obj;
    SV *const tv = S_tied_start(cxt, cname, &obj);
    if (!tv)
        return nullptr;
    Tarn_sv_upgrade(tv, SVt_PVHV);
    Tarn_sv_magic(tv, obj, TARN_MAGIC_tied, nullptr, 0);
    return tv;
}

static SV *retrieve_tied_scalar(struct storable_cxt *cxt, const char *cname)
{
    SV *obj;
    SV *const tv = S_tied_start(cxt, cname, &obj);
    if (!tv)
        return nullptr;
    SvUPGRADE(tv, SVt_PVMG);
    // A bare undefined object means a tie without an object, and is passed as null.
    if (SvTYPE(obj) != SVt_NULL)
        Tarn_sv_magic(tv, obj, TARN_MAGIC_tiedscalar, nullptr, 0);
    else
        Tarn_sv_magic(tv, nullptr, TARN_MAGIC_tiedscalar, nullptr, 0);
    return tv;
}

static SV *retrieve_tied_key(struct storable_cxt *cxt, const char *cname)
{
    SV *obj;
    SV *const tv = S_tied_start(cxt, cname, &obj);
    if (!tv)
        return nullptr;
    SV *const key = S_scalar_only(retrieve(cxt, nullptr));
    if (!key)
        return nullptr;
    SvUPGRADE(tv, SVt_PVMG);
    // The key goes in as a value, not as bytes: HEf_SVKEY in the length argument says that the
    // name pointer is really an SV.
    Tarn_sv_magic(tv, obj, TARN_MAGIC_tiedelem, (const char *)key, HEf_SVKEY);
    return tv;
}

static SV *retrieve_tied_idx(struct storable_cxt *cxt, const char *cname)
{
    SV *obj;
    SV *const tv = S_tied_start(cxt, cname, &obj);
    if (!tv)
        return nullptr;
    I32 idx;
    if (storable_read_i32(cxt, &idx) < 0)
        return nullptr;
    SvUPGRADE(tv, SVt_PVMG);
    // With no name given, the length argument carries the element's index.
    Tarn_sv_magic(tv, obj, TARN_MAGIC_tiedelem, nullptr, idx);
    return tv;
}

/* ---- Code ---- */

static SV *retrieve_code(struct storable_cxt *cxt, const char *cname)
{
    // The code's tag is kept and held by a placeholder, because reading the source text takes the
    // next tag. The finished code replaces the placeholder at the end.
    const I64 tag = cxt->tag_count;
    SV *const placeholder = Tarn_newSViv(0);
    if (!storable_seen(cxt, placeholder, cname))
        return nullptr;
    int type;
    GETC(type);
    SV *text;
    // The type byte is read here and the string reader called directly, so just these two forms
    // are accepted as source text.
    if (type == STO_SCALAR)
        text = retrieve_scalar(cxt, cname);
    else if (type == STO_LSCALAR)
        text = retrieve_lscalar(cxt, cname);
    else
        storable_croak(cxt, "Unexpected type %d in retrieve_code\n", type);
    if (!text)
        return nullptr;
    SV *const source = Tarn_sv_2mortal(newSVpvs("sub "));
    Tarn_sv_catpv(source, SvPV_nolen(text));

    // Looked up once per context, with a count held on the variable itself, so its current value
    // is what later code entries test.
    if (!cxt->eval_setting)
        cxt->eval_setting = SvREFCNT_inc(Tarn_get_sv("Storable::Eval", GVarg_ADD));
    SV *result;
    // With evaluation off, a true $Storable::forgive_me makes the result the source text as a
    // plain string; otherwise retrieval stops. The setting is cached, a negative value meaning not
    // yet looked up.
    if (!SvTRUE(cxt->eval_setting)) {
        if (cxt->cached_forgive_me < 0)
            cxt->cached_forgive_me = storable_setting("Storable::forgive_me");
        if (!cxt->cached_forgive_me)
            storable_croak(cxt, "Can't eval, please set $Storable::Eval to a true value");
        result = Tarn_newSVsv(source);
    } else {
        ENTER;
        SAVETMPS;
        SV *cv;
        // A code reference in $Storable::Eval is called with the source text and must return the
        // subroutine reference. Any other true value has the text evaluated directly.
        if (SvROK(cxt->eval_setting) && SvTYPE(SvRV(cxt->eval_setting)) == SVt_PVCV) {
            dSP;
            // Cleared first, so that an error found after the call comes from the callback and not
            // from earlier code.
            Tarn_sv_setpvn(ERRSV, "", 0);
            PUSHMARK(sp);
            XPUSHs(Tarn_sv_2mortal(Tarn_newSVsv(source)));
            PUTBACK;
            const I32 count = Tarn_call_sv(cxt->eval_setting, G_SCALAR);
            // The callback may have moved the argument stack, so the local pointer is reloaded
            // before the result is popped.
            SPAGAIN;
            if (count != 1)
                storable_croak(cxt, "Unexpected return value from $Storable::Eval callback\n");
            cv = POPs;
            PUTBACK;
            if (SvTRUE(ERRSV))
                storable_croak(cxt, "code %s caused an error: %s", SvPV_nolen(source), SvPV_nolen(ERRSV));
        } else {
            cv = Tarn_eval_pv(SvPV_nolen(source), 1);
        }
        if (!cv || !SvROK(cv) || SvTYPE(SvRV(cv)) != SVt_PVCV)
            storable_croak(cxt, "code %s did not evaluate to a subroutine reference\n", SvPV_nolen(source));
        // The result is the code itself, not the reference to it. Its count is raised before
        // FREETMPS, which may free the temporary reference that keeps it alive.
        result = SvREFCNT_inc(SvRV(cv));
        FREETMPS;
        LEAVE;
    }
    // Overwrites the placeholder under the same tag, so later back-references reach the code. The
    // table takes over the count on result.
    if (tag > (I64)I32_MAX || !Tarn_av_store(cxt->seen_values, (I32)tag, result)) {
        SvREFCNT_dec(result);
        return nullptr;
    }
    return result;
}

/* ---- Old images ---- */

static SV *retrieve_other(struct storable_cxt *cxt, const char *)
{
    // Both paths end in a croak, so callers need not handle a return.
    const char *const where = cxt->handle ? "file" : "string";
    if (cxt->image_major != STORABLE_BIN_MAJOR && cxt->image_minor != STORABLE_BIN_MINOR)
        storable_croak(cxt, "Corrupted storable %s (binary v%d.%d), current is v%d.%d", where, (int)cxt->image_major,
                       (int)cxt->image_minor, STORABLE_BIN_MAJOR, STORABLE_BIN_MINOR);
    storable_croak(cxt, "Corrupted storable %s (binary v%d.%d)", where, (int)cxt->image_major, (int)cxt->image_minor);
}

// No class is applied here, as in these images it follows the value and is handled by
// S_old_classes.
static SV *old_retrieve_array(struct storable_cxt *cxt, const char *)
{
    I32 len;
    READ_I32(len);
    if (!storable_count_ok(cxt, len, 1, "array count"))
        return nullptr;
    AV *const av = Tarn_newAV();
    if (!storable_seen(cxt, MUTABLE_SV(av), nullptr))
        return nullptr;
    if (len)
        Tarn_av_extend(av, (SSize_t)S_presize(cxt, len) - 1);
    for (I32 i = 0; i < len; i++) {
        const int c = storable_getc(cxt);
        if (c < 0)
            return nullptr;
        // The slot is skipped, not filled, so the element does not exist while later ones keep
        // their index.
        if (c == OLD_ITEM_UNDEF)
            continue;
        if (c != OLD_ITEM)
            (void)retrieve_other(cxt, nullptr);
        SV *const sv = S_scalar_only(retrieve(cxt, nullptr));
        if (!sv)
            return nullptr;
        if (!Tarn_av_store(av, i, SvREFCNT_inc(sv))) {
            SvREFCNT_dec(sv);
            return nullptr;
        }
    }
    return MUTABLE_SV(av);
}

static SV *old_retrieve_hash(struct storable_cxt *cxt, const char *)
{
    I32 len;
    READ_I32(len);
    // The smallest pair is 6 bytes: a value marker, a key marker and a four-byte key length.
    if (!storable_count_ok(cxt, len, 6, "hash count"))
        return nullptr;
    HV *const hv = Tarn_newHV();
    if (!storable_seen(cxt, MUTABLE_SV(hv), nullptr))
        return nullptr;
    if (!len)
        return MUTABLE_SV(hv);
    Tarn_hv_ksplit(hv, (IV)S_presize(cxt, len) + 1);
    /* The hash's one shared undefined value, mortal: a croak below releases it. */
    SV *sv_h_undef = nullptr;
    for (I32 i = 0; i < len; i++) {
        const int c = storable_getc(cxt);
        SV *sv;
        if (c == OLD_VALUE_UNDEF) {
            if (!sv_h_undef)
                sv_h_undef = Tarn_sv_2mortal(Tarn_newSVsv(&TL_sv_undef));
            sv = sv_h_undef;
        } else if (c == OLD_VALUE) {
            sv = S_scalar_only(retrieve(cxt, nullptr));
            if (!sv)
                return nullptr;
        } else if (c < 0) {
            return nullptr;
        } else {
            return retrieve_other(cxt, nullptr);
        }
        const int k = storable_getc(cxt);
        if (k < 0)
            return nullptr;
        if (k != OLD_KEY)
            return retrieve_other(cxt, nullptr);
        I32 klen;
        if (storable_read_i32(cxt, &klen) < 0)
            return nullptr;
        const char *const key = S_read_key(cxt, klen);
        if (!key)
            return nullptr;
        // The added count is the hash's own: the shared undefined value is otherwise held by the
        // temporaries, and a retrieved one by seen_values.
        if (!S_hash_store(hv, key, klen, 0, SvREFCNT_inc(sv))) {
            SvREFCNT_dec(sv);
            return nullptr;
        }
    }
    return MUTABLE_SV(hv);
}

/* ---- Dispatch ---- */

const sv_reader_t sv_retrieve[30] = {
    nullptr, retrieve_lscalar, retrieve_array, retrieve_hash, retrieve_ref, retrieve_undef, retrieve_integer,
    retrieve_double, retrieve_byte, retrieve_netint, retrieve_scalar, retrieve_tied_array, retrieve_tied_hash,
    retrieve_tied_scalar, retrieve_sv_undef, retrieve_sv_yes, retrieve_sv_no, retrieve_blessed,
    retrieve_idx_blessed, retrieve_hook, retrieve_overloaded, retrieve_tied_key, retrieve_tied_idx,
    retrieve_utf8str, retrieve_lutf8str, retrieve_flag_hash, retrieve_code, retrieve_weakref,
    retrieve_weakoverloaded, retrieve_other,
};

// Indexed by the type byte, like sv_retrieve, so the order of entries must not change. Slots 1 to
// 13 differ from that table only in the array and hash readers; from 14 on the types are refused.
// Slot 0 has no reader, as retrieve answers back-references before it dispatches.
const sv_reader_t sv_old_retrieve[30] = {
    nullptr, retrieve_lscalar, old_retrieve_array, old_retrieve_hash, retrieve_ref, retrieve_undef,
    retrieve_integer, retrieve_double, retrieve_byte, retrieve_netint, retrieve_scalar, retrieve_tied_array,
    retrieve_tied_hash, retrieve_tied_scalar, retrieve_other, retrieve_other, retrieve_other, retrieve_other,
    retrieve_other, retrieve_other, retrieve_other, retrieve_other, retrieve_other, retrieve_other,
    retrieve_other, retrieve_other, retrieve_other, retrieve_other, retrieve_other, retrieve_other,
};

static SV *S_seen_at(struct storable_cxt *cxt, I64 tag)
{
    // The range test keeps the cast from changing the tag and a negative tag from counting back
    // from the table's end. The returned value is borrowed from the table.
    SV **const svp = tag >= 0 && tag <= (I64)I32_MAX ? Tarn_av_fetch(cxt->seen_values, (I32)tag, 0) : nullptr;
    if (!svp)
        storable_croak(cxt, "Object #%ld should have been retrieved already", (long)tag);
    return *svp;
}

/* Class markers after a value of a major-0 or major-1 image, up to OLD_STORED. */
static SV *S_old_classes(struct storable_cxt *cxt, SV *sv)
{
    // Several class markers may follow one value; each blesses it again, so the last one stands.
    // End of input or an unknown marker gives null.
    for (;;) {
        const int c = storable_getc(cxt);
        if (c == OLD_STORED)
            return sv;
        I32 len;
        if (c == OLD_CLASS) {
            // This byte is the whole length, 0 to 255, with no high-bit form as in
            // retrieve_blessed, since long names have a marker of their own.
            const int b = storable_getc(cxt);
            len = b;
            if (b < 0)
                break;
        } else if (c == OLD_LONG_CLASS) {
            if (storable_read_i32(cxt, &len) < 0)
                break;
        } else {
            break;
        }
        const char *const name = S_read_key(cxt, len);
        if (!name)
            break;
        if (!SvIMMORTAL(sv)) {
            SV *const rv = Tarn_newRV_noinc(sv);
            Tarn_sv_bless(rv, Tarn_gv_stashpv(name, GVarg_ADD));
            SvRV_set(rv, nullptr);
            SvROK_off(rv);
            SvREFCNT_dec(rv);
        }
    }
    return nullptr;
}

// Reads one value with everything nested in it; the readers call back into this function for their
// parts. The result is borrowed, so whoever stores it must add a count. Null means the input
// failed, while an image that contradicts itself may croak instead.
SV *retrieve(struct storable_cxt *cxt, const char *cname)
{
    int type;
    // Nested values recurse on the C stack, so depth is checked before anything is read.
    if (storable_too_deep())
        storable_croak(cxt, "Image nested too deeply to retrieve");
    // In this form a tag of 4 or 8 raw bytes precedes each type. old_tags maps those bytes, used
    // unconverted as the key, to the number the value has in seen_values.
    if (cxt->old_tags) {
        unsigned char tagbuf[8];
        const STRLEN taglen = cxt->netorder ? 4 : 8;
        if (storable_read(cxt, tagbuf, taglen) < 0)
            return nullptr;
        GETC(type);
        if (type == STO_SEEN) {
            SV **const svp = (SV **)Tarn_hv_common_key_len(cxt->old_tags, (const char *)tagbuf, (I32)taglen,
                                                           HVACT_SLOT, nullptr, 0);
            if (!svp) {
                long old;
                if (taglen == 4)
                    old = (long)(I32)(((U32)tagbuf[0] << 24) | ((U32)tagbuf[1] << 16) | ((U32)tagbuf[2] << 8) |
                                      (U32)tagbuf[3]);
                else
                    memcpy(&old, tagbuf, 8);
                storable_croak(cxt, "Old tag 0x%lx should have been mapped already", (unsigned long)old);
            }
            return S_seen_at(cxt, SvIV(*svp));
        }
        // The mapping is made before the reader runs, while tag_count is still the number the
        // reader's first storable_seen call will assign. Nested values can then refer back to this
        // one by its old tag.
        if (!Tarn_hv_common_key_len(cxt->old_tags, (const char *)tagbuf, (I32)taglen, HVACT_STORE,
                                    Tarn_newSViv((IV)cxt->tag_count), 0))
            return nullptr;
    } else {
        GETC(type);
        // Here values are numbered by their order in the image, so a back-reference carries the
        // index into seen_values directly.
        if (type == STO_SEEN) {
            I32 tag;
            READ_I32(tag);
            return S_seen_at(cxt, tag);
        }
    }
    // A type unknown here in an image of a newer minor version gets its own message when the
    // setting is 1. Otherwise it goes on to the table's last entry, which croaks as corrupted.
    if (type >= STO_ERROR && cxt->image_minor > STORABLE_BIN_MINOR) {
        if (cxt->cached_future_minor < 0)
            cxt->cached_future_minor = storable_setting("Storable::accept_future_minor");
        if (cxt->cached_future_minor == 1)
            storable_croak(cxt,
                           "Storable binary image v%d.%d contains data of type %d. This Storable is v%d.%d and can "
                           "only handle data types up to %d",
                           (int)cxt->image_major, (int)cxt->image_minor, type, STORABLE_BIN_MAJOR,
                           STORABLE_BIN_MINOR, STO_ERROR - 1);
    }
    // Types above STO_ERROR share its slot, so a byte such as 200 does not index past the end of
    // the table.
    SV *const sv = cxt->reader_table[type > STO_ERROR ? STO_ERROR : type](cxt, cname);
    if (!sv)
        return nullptr;
    // Images of major 0 and 1 put class markers after the value; later ones name the class in
    // front, and it arrives as cname.
    if (cxt->image_major < 2)
        return S_old_classes(cxt, sv);
    return sv;
}
