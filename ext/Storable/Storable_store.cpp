// Storable_store.cpp: writing values into an image: the classification of a value, back-references to values
// already written, scalars with their choice of opcode, arrays, hashes in their own or in canonical order,
// references, tied values and elements, code through the deparser, blessed values and the class table, and
// what is done with values that cannot be stored.
#include "Storable.h"

// A failed write makes the enclosing function return -1 at once, so this macro and the two below
// fit only where nothing has to be released first. S_store_hash_canonical and store_code hold
// memory or an open scope while they write, so they call the storable_ functions directly and
// check the results themselves.
#define PUTC(c)                                   \
    do {                                          \
        if (storable_putc(cxt, (c)) < 0)          \
            return -1;                            \
    } while (0)
// The cast to I32 narrows without a check, so S_store_string and store_hash compare a length with
// STORABLE_MAX_LEN before they get here.
#define WRITE_I32(v)                              \
    do {                                          \
        if (storable_write_i32(cxt, (I32)(v)) < 0) \
            return -1;                            \
    } while (0)
#define WRITE(p, n)                               \
    do {                                          \
        if (storable_write(cxt, (p), (n)) < 0)    \
            return -1;                            \
    } while (0)

/* Lengths and counts are signed 32-bit numbers in an image. */
#define STORABLE_MAX_LEN ((STRLEN)0x7fffffff)

// Gives the KIND_ number that store and store_blessed use as an index into sv_store. Tie magic is
// looked for before the ordinary cases, so a tied container is written through its tie object and
// not by its visible contents.
static int S_sv_type(SV *sv)
{
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_NV:
        return KIND_SCALAR;
    case SVt_IV:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
        return SvROK(sv) ? KIND_REF : KIND_SCALAR;
    case SVt_PVMG:
    case SVt_PVLV:
        // Element magic is tested before tied-scalar magic, so a value that carries both is
        // written as a tied item. Without either, the value may still be a plain reference.
        if (SvRMAGICAL(sv)) {
            if (Tarn_mg_find(sv, TARN_MAGIC_tiedelem))
                return KIND_TIED_ITEM;
            if (Tarn_mg_find(sv, TARN_MAGIC_tiedscalar))
                return KIND_TIED;
        }
        return SvROK(sv) ? KIND_REF : KIND_SCALAR;
    case SVt_PVAV:
        return SvRMAGICAL(sv) && Tarn_mg_find(sv, TARN_MAGIC_tied) ? KIND_TIED : KIND_ARRAY;
    case SVt_PVHV:
        return SvRMAGICAL(sv) && Tarn_mg_find(sv, TARN_MAGIC_tied) ? KIND_TIED : KIND_HASH;
    case SVt_PVCV:
        return KIND_CODE;
    default:
        return KIND_OTHER;
    }
}

/* A string of the short or the long form; a length that does not fit an image croaks. */
static int S_store_string(struct storable_cxt *cxt, const char *pv, STRLEN len, bool utf8)
{
    if (len > STORABLE_MAX_LEN)
        storable_croak(cxt, "Can't store a string of %lu bytes: an image holds at most %lu", (unsigned long)len,
                       (unsigned long)STORABLE_MAX_LEN);
    // The short form has one byte for the length, so 255 is the last length that fits: 255 bytes
    // go out after an opcode and one length byte, 256 bytes after an opcode and a 32-bit length.
    if (len <= 255) {
        PUTC(utf8 ? STO_UTF8STR : STO_SCALAR);
        PUTC((int)len);
    } else {
        PUTC(utf8 ? STO_LUTF8STR : STO_LSCALAR);
        WRITE_I32(len);
    }
    WRITE(pv, len);
    return 0;
}

// Picks the smallest form that the image allows. In network order a larger number becomes decimal
// text, since the raw bytes of an IV depend on the machine: 1000 is written as a short string of
// length 4.
static int S_store_integer(struct storable_cxt *cxt, IV iv)
{
    // Adding 128 moves the range -128..127 onto 0..255, so the number fits one unsigned byte: -128
    // is written as 0, -1 as 127 and 5 as 133.
    if (iv >= -128 && iv <= 127) {
        PUTC(STO_BYTE);
        PUTC((int)(iv + 128));
        return 0;
    }
    if (!cxt->netorder) {
        PUTC(STO_INTEGER);
        WRITE(&iv, sizeof(iv));
        return 0;
    }
    char buf[32];
    const int n = Tarn_my_snprintf(buf, sizeof(buf), "%" IVdf, (long)iv);
    return S_store_string(cxt, buf, (STRLEN)n, false);
}

/* A number's text as the language writes it, made on a copy so that the stored value is not changed. The
   copy is released at once (nothing between can croak: a number's text is short), not left mortal for
   the rest of the store. */
static int S_store_number_text(struct storable_cxt *cxt, SV *sv)
{
    SV *const tmp = Tarn_newSV(0);
    // An unsigned integer is copied from its integer slot, so 18446744073709551615 keeps its
    // twenty digits and does not pass through the floating-point slot.
    if (SvIOK(sv) && SvIsUV(sv))
        Tarn_sv_setuv(tmp, SvUVX(sv));
    else
        Tarn_sv_setnv(tmp, SvNVX(sv));
    STRLEN len;
    const char *const pv = Tarn_sv_2pv_flags(tmp, &len, 0);
    const int ret = S_store_string(cxt, pv, len, false);
    SvREFCNT_dec(tmp);
    return ret;
}

// Chooses the opcode from the flags, in order: undefined, the shared true and false values, text,
// integer, floating point. A public string wins over a number held beside it, so a value that
// reads "007" is written as those three characters even after numeric use.
static int store_scalar(struct storable_cxt *cxt, SV *sv)
{
    U32 flags = SvFLAGS(sv);
    if (!(flags & SVf_OK)) {
        // The shared undef is told from an ordinary undefined scalar by its address and has an
        // opcode of its own.
        PUTC(sv == &TL_sv_undef ? STO_SV_UNDEF : STO_UNDEF);
        return 0;
    }
    // The flags only narrow the search. It is the address comparison that decides, so a read-only
    // copy holding the same text and number goes on to be written as a string.
    if ((flags & SVf_READONLY) && (flags & SVf_POK) && (flags & SVf_NOK)) {
        if (sv == &TL_sv_yes) {
            PUTC(STO_SV_YES);
            return 0;
        }
        if (sv == &TL_sv_no) {
            PUTC(STO_SV_NO);
            return 0;
        }
    }
    if (!(flags & SVf_POK)) {
        bool integer = false;
        if (flags & SVf_IOK) {
            // Above IV_MAX the number does not fit the signed IV that S_store_integer takes, so
            // 9223372036854775808 is written as text, in both byte orders.
            if ((flags & SVf_IVisUV) && SvUVX(sv) > (UV)IV_MAX)
                return S_store_number_text(cxt, sv);
            integer = true;
        } else if (flags & SVf_NOK) {
            // The conversion works on the value itself and may set its integer flags, hence the
            // second read of flags. The number then counts as an integer only if the public IOK
            // flag is set and it is not unsigned; otherwise it stays a double.
            if (!(flags & SVp_IOK)) {
                (void)Tarn_sv_2iv_flags(sv, 0);
                flags = SvFLAGS(sv);
            }
            integer = (flags & SVf_IOK) && !(flags & SVf_IVisUV);
            if (!integer) {
                // The raw bytes of an NV are tied to the machine, so an image in network order
                // carries the number's text instead.
                if (cxt->netorder)
                    return S_store_number_text(cxt, sv);
                const NV nv = SvNVX(sv);
                PUTC(STO_DOUBLE);
                WRITE(&nv, sizeof(nv));
                return 0;
            }
        } else if (!(flags & (SVp_POK | SVp_NOK | SVp_IOK))) {
            storable_croak(cxt, "Can't determine type of %s(0x%lx)", Tarn_sv_reftype(sv, 0),
                           (unsigned long)(uintptr_t)sv);
        }
        if (integer)
            return S_store_integer(cxt, SvIVX(sv));
    }
    STRLEN len;
    // A value gets here with a public string, whose buffer is used as it is, or with private flags
    // alone, in which case its text is asked for. SvUTF8 is read afterwards, so it describes the
    // text being written.
    const char *const pv = (flags & SVf_POK) ? (len = SvCUR(sv), SvPVX(sv)) : Tarn_sv_2pv_flags(sv, &len, 0);
    return S_store_string(cxt, pv, len, SvUTF8(sv) != 0);
}

// Writes one opcode for the kind of reference and then the referent through store, which may turn
// out to be just a back-reference. The weak flag belongs to the reference, so it is read before sv
// is replaced by what it points to.
static int store_ref(struct storable_cxt *cxt, SV *sv)
{
    const bool weak = SvWEAKREF(sv);
    sv = SvRV(sv);
    int op = weak ? STO_WEAKREF : STO_REF;
    // A referent whose class has overloading gets a separate opcode. The generation test comes
    // first and skips the table lookup when it is zero.
    if (SvOBJECT(sv)) {
        HV *const stash = SvSTASH(sv);
        if (stash && TL_amagic_generation && Tarn_Gv_AMupdate(stash, false) == 1)
            op = weak ? STO_WEAKOVERLOADED : STO_OVERLOADED;
    }
    PUTC(op);
    return store(cxt, sv);
}

static int store_array(struct storable_cxt *cxt, SV *sv)
{
    AV *const av = MUTABLE_AV(sv);
    // Tarn_av_len gives the highest index, so an empty array yields -1 + 1 = 0 and only the opcode
    // and the count are written.
    const I32 len = Tarn_av_len(av) + 1;
    PUTC(STO_ARRAY);
    WRITE_I32(len);
    for (I32 i = 0; i < len; i++) {
        SV **const svp = Tarn_av_fetch(av, i, 0);
        if (!svp) {
            // A hole does not go through store, so its tag is counted here. In an array with tag
            // 10 holding a new value, a hole and another new value, those take tags 11, 12 and 13;
            // without this step later back-references would be one too low.
            cxt->tag_count++;
            PUTC(STO_SV_UNDEF);
            continue;
        }
        const int ret = store(cxt, *svp);
        if (ret)
            return ret;
    }
    return 0;
}

/* The iteration state a script had on the hash, put back when the writer is done with it. */
struct hash_iter_state {
    // Tells whether the hash had iteration data before the writer began. If not, S_iter_restore
    // leaves the hash alone.
    bool had;
    I32 riter;
    HE *eiter;
};

static void S_iter_restore(HV *hv, const struct hash_iter_state *st)
{
    if (st->had) {
        Tarn_hv_riter_set(hv, st->riter);
        Tarn_hv_eiter_set(hv, st->eiter);
    }
}

/* One key's bytes and flags from a key value: a UTF-8 key whose characters all fit in a byte is written as
   those bytes with KEY_WAS_UTF8. A downgraded copy is handed back in *freeme. */
static const char *S_key_bytes(SV *key, STRLEN *lenp, U8 *flags, U8 **freeme)
{
    const char *pv = Tarn_sv_2pv_flags(key, lenp, 0);
    *freeme = nullptr;
    if (SvUTF8(key)) {
        bool is_utf8 = true;
        // On success lenp is changed to the shorter length. The two UTF-8 bytes C3 A9 become the
        // single byte E9 with KEY_WAS_UTF8, while a key with a character above 255 keeps its bytes
        // and gets KEY_UTF8.
        U8 *const bytes = Tarn_bytes_from_utf8((const U8 *)pv, lenp, &is_utf8);
        if (!is_utf8) {
            *freeme = bytes;
            *flags |= KEY_WAS_UTF8;
            return (const char *)bytes;
        }
        *flags |= KEY_UTF8;
    }
    return pv;
}

// Gathers the keys, sorts them and looks each one up again, so equal sets of keys come out in the
// same order. Each entry is written as value, flag byte if the hash is flagged, key length, key
// bytes, the same layout as S_store_hash_entries uses for plain keys.
static int S_store_hash_canonical(struct storable_cxt *cxt, HV *hv, I32 len, bool flagged)
{
    // The array is mortal because store may croak halfway, and it owns one count on each key,
    // taken when the key is put in.
    AV *const keys = MUTABLE_AV(Tarn_sv_2mortal(MUTABLE_SV(Tarn_newAV())));
    Tarn_av_extend(keys, len);
    for (I32 i = 0; i < len; i++) {
        HE *const he = Tarn_hv_iternext_flags(hv, ITER_WANT_PLACEHOLDERS);
        if (!he)
            storable_croak(cxt, "Hash %p inconsistent - expected %d keys, %dth is NULL", (void *)hv, (int)len, (int)i);
        Tarn_av_store(keys, i, SvREFCNT_inc(Tarn_hv_iterkeysv(he)));
    }
    Tarn_sortsv(AvARRAY(keys), (size_t)len, Tarn_sv_cmp);
    for (I32 i = 0; i < len; i++) {
        SV *const key = AvARRAY(keys)[i];
        U8 kflags = 0;
        // This lookup does not return placeholders, although the iteration above did list their
        // keys. A key that is not found is therefore written as a placeholder with an undef value.
        HE *const he = (HE *)Tarn_hv_common(hv, key, nullptr, 0, 0, 0, nullptr, 0);
        SV *val;
        if (he) {
            val = HeVAL(he);
            if (!val)
                return 1;
        } else {
            kflags |= KEY_PLACEHOLDER;
            val = &TL_sv_undef;
        }
        const int ret = store(cxt, val);
        if (ret)
            return ret;
        if (SvREADONLY(hv) && SvREADONLY(val))
            kflags |= KEY_LOCKED;
        STRLEN klen;
        U8 *freeme;
        const char *const kp = S_key_bytes(key, &klen, &kflags, &freeme);
        if (klen > STORABLE_MAX_LEN)
            storable_croak(cxt, "Can't store a key of %lu bytes", (unsigned long)klen);
        // The results are chained in wret and not returned early, so the downgraded key copy is
        // released on failure too.
        int wret = flagged ? storable_putc(cxt, kflags) : 0;
        if (!wret)
            wret = storable_write_i32(cxt, (I32)klen);
        if (!wret)
            wret = storable_write(cxt, kp, klen);
        Tarn_safesysfree(freeme);
        if (wret)
            return -1;
    }
    return 0;
}

// Writes the entries in the hash's own order. A missing entry or value gives 1, which callers pass
// up as a failure just as they do -1.
static int S_store_hash_entries(struct storable_cxt *cxt, HV *hv, I32 len, bool flagged)
{
    for (I32 i = 0; i < len; i++) {
        HE *const he = Tarn_hv_iternext_flags(hv, ITER_WANT_PLACEHOLDERS);
        if (!he)
            return 1;
        SV *val = HeVAL(he);
        if (!val)
            return 1;
        U8 kflags = 0;
        if (SvREADONLY(hv) && SvREADONLY(val))
            kflags |= KEY_LOCKED;
        // The lock test above looks at the value actually held by the hash. Only then is the
        // internal placeholder swapped for undef, so that store does not see the marker.
        if (val == &TL_sv_placeholder) {
            kflags |= KEY_PLACEHOLDER;
            val = &TL_sv_undef;
        }
        int ret = store(cxt, val);
        if (ret)
            return ret;
        // A key that is itself a value goes through store, so it takes a tag or becomes a
        // back-reference, and no length or bytes follow it.
        if (HeKLEN(he) == HEf_SVKEY) {
            kflags |= KEY_IS_VALUE;
            if (flagged)
                PUTC(kflags);
            ret = store(cxt, HeSVKEY(he));
            if (ret)
                return ret;
            continue;
        }
        // The bits are copied unchanged from the hash's key flags, so KEY_UTF8 and KEY_WAS_UTF8
        // must keep the same values as their HVhek_ counterparts.
        kflags |= (U8)(HeKFLAGS(he) & (HVhek_UTF8 | HVhek_WASUTF8));
        if (flagged)
            PUTC(kflags);
        WRITE_I32(HeKLEN(he));
        WRITE(HeKEY(he), (STRLEN)HeKLEN(he));
    }
    return 0;
}

// Writes the header and the count, then hands the entries to one of the two writers. The plain
// form has no room for flag bytes, so a restricted hash or one with key flags takes the flagged
// form.
static int store_hash(struct storable_cxt *cxt, SV *sv)
{
    HV *const hv = MUTABLE_HV(sv);
    const bool flagged = SvREADONLY(hv) || HvHASKFLAGS(hv);
    if (flagged) {
        PUTC(STO_FLAG_HASH);
        PUTC(SvREADONLY(hv) ? FLAG_HASH_RESTRICTED : 0);
    } else {
        PUTC(STO_HASH);
    }
    // The total includes placeholders and must match the iteration, which asks for them as well. A
    // count of visible keys alone would disagree with the number of entries written.
    const STRLEN total = HvTOTALKEYS(hv);
    if (total > STORABLE_MAX_LEN)
        storable_croak(cxt, "Can't store a hash of %lu keys: an image holds at most %lu", (unsigned long)total,
                       (unsigned long)STORABLE_MAX_LEN);
    const I32 len = (I32)total;
    WRITE_I32(len);

    struct hash_iter_state st;
    // The state has to be saved before Tarn_hv_iterinit, which resets it.
    st.had = HvHAS_AUX(hv) != 0;
    st.riter = HvRITER_get(hv);
    st.eiter = HvEITER_get(hv);
    Tarn_hv_iterinit(hv);

    // A negative cache means the setting has not been read yet. Cloning does not read it and uses
    // the hash's own order.
    if (!(cxt->operation & CXT_CLONING) && cxt->cached_canonical < 0)
        cxt->cached_canonical = storable_setting("Storable::canonical");
    const bool canonical = !(cxt->operation & CXT_CLONING) && cxt->cached_canonical == 1;
    const int ret = canonical ? S_store_hash_canonical(cxt, hv, len, flagged) : S_store_hash_entries(cxt, hv, len, flagged);
    S_iter_restore(hv, &st);
    return ret;
}

// Writes an opcode for the kind of container and then the object behind the tie, not the elements.
// A tie without an object is stored with a fresh undefined value in its place.
static int store_tied(struct storable_cxt *cxt, SV *sv)
{
    int letter;
    const char *what;
    if (SvTYPE(sv) == SVt_PVHV) {
        PUTC(STO_TIED_HASH);
        letter = TARN_MAGIC_tied;
        what = "hash";
    } else if (SvTYPE(sv) == SVt_PVAV) {
        PUTC(STO_TIED_ARRAY);
        letter = TARN_MAGIC_tied;
        what = "array";
    } else {
        PUTC(STO_TIED_SCALAR);
        letter = TARN_MAGIC_tiedscalar;
        what = "scalar";
    }
    MAGIC *const mg = Tarn_mg_find(sv, letter);
    if (!mg)
        storable_croak(cxt, "No magic '%c' found while storing tied %s", letter, what);
    SV *const obj = mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newSV(0));
    return store(cxt, obj);
}

static int store_tied_item(struct storable_cxt *cxt, SV *sv)
{
    MAGIC *const mg = Tarn_mg_find(sv, TARN_MAGIC_tiedelem);
    if (!mg)
        storable_croak(cxt, "No magic 'p' found while storing reference to tied item");
    SV *const obj = mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newSV(0));
    // A key pointer marks a hash element, and mg_len then says what it points to: HEf_SVKEY for a
    // value, otherwise a number of bytes. Without a pointer this is an array element and mg_len is
    // its index.
    if (mg->mg_ptr) {
        PUTC(STO_TIED_KEY);
        int ret = store(cxt, obj);
        if (ret)
            return ret;
        SV *const key = mg->mg_len == HEf_SVKEY ? (SV *)(void *)mg->mg_ptr
                                                : Tarn_sv_2mortal(Tarn_newSVpvn(mg->mg_ptr, (STRLEN)mg->mg_len));
        return store(cxt, key);
    }
    PUTC(STO_TIED_IDX);
    const int ret = store(cxt, obj);
    if (ret)
        return ret;
    WRITE_I32(mg->mg_len);
    return 0;
}

// Croaks unless Storable::forgive_me is set. When it is, a warning is given and a string naming
// the lost item is written in its place; store has already counted the tag, so later tags stay in
// step.
static int store_other(struct storable_cxt *cxt, SV *sv)
{
    if (cxt->cached_forgive_me < 0)
        cxt->cached_forgive_me = storable_setting("Storable::forgive_me");
    if (!cxt->cached_forgive_me)
        storable_croak(cxt, "Can't store %s items", Tarn_sv_reftype(sv, 0));
    Tarn_warn("Can't store item %s(0x%lx)", Tarn_sv_reftype(sv, 0), (unsigned long)(uintptr_t)sv);
    char buf[128];
    const int n = Tarn_my_snprintf(buf, sizeof(buf), "You lost %s(0x%lx)", Tarn_sv_reftype(sv, 0),
                                   (unsigned long)(uintptr_t)sv);
    return S_store_string(cxt, buf, (STRLEN)n, false);
}

/* One call of a method in scalar context that must give exactly one value. */
static SV *S_call_one(struct storable_cxt *cxt, const char *method, SV *invocant, SV *arg, const char *msg)
{
    dSP;
    PUSHMARK(sp);
    XPUSHs(invocant);
    if (arg)
        XPUSHs(arg);
    PUTBACK;
    // The called method may move the stack, so the local pointer is published before the call and
    // reloaded after it. The result is returned without a count of its own and must be used before
    // the caller frees its temporaries.
    const I32 count = Tarn_call_method(method, G_SCALAR);
    SPAGAIN;
    if (count != 1)
        storable_croak(cxt, "%s", msg);
    SV *const result = POPs;
    PUTBACK;
    return result;
}

// Stores code as source text made by the deparser, or treats it as an unstorable item when
// Storable::Deparse is off. The scope opened here holds the deparser and its text until the bytes
// have been written.
static int store_code(struct storable_cxt *cxt, SV *sv)
{
    if (cxt->cached_deparse < 0)
        cxt->cached_deparse = storable_setting("Storable::Deparse");
    if (!cxt->cached_deparse)
        return store_other(cxt, sv);

    Tarn_load_module(TARN_LOADMOD_NOIMPORT, newSVpvs("Innards::Deparse"), Tarn_newSVnv(0.61));
    ENTER;
    SAVETMPS;
    SV *const deparser = S_call_one(cxt, "new", Tarn_sv_2mortal(newSVpvs("Innards::Deparse")), nullptr,
                                    "Unexpected return value from Innards::Deparse::new\n");
    SV *const text = S_call_one(cxt, "coderef2text", deparser, Tarn_sv_2mortal(Tarn_newRV(sv)),
                                "Unexpected return value from Innards::Deparse::coderef2text\n");
    STRLEN len;
    const char *const pv = SvPV(text, len);
    const size_t upto_nul = strnlen(pv, len);
    // A body ends in a brace, whereas a bare declaration such as "($$);" ends in a semicolon and
    // has no body to store. Testing upto_nul for zero first keeps the index from going below the
    // start of the text.
    if (len == 0 || upto_nul == 0 || pv[upto_nul - 1] == ';')
        storable_croak(cxt, "The result of Innards::Deparse::coderef2text was empty - maybe you're trying to serialize "
                            "an XS function?\n");
    int ret = storable_putc(cxt, STO_CODE);
    if (!ret) {
        // The text is written by hand and not through store, so the tag it takes is counted here.
        cxt->tag_count++;
        if (len > STORABLE_MAX_LEN)
            storable_croak(cxt, "Can't store a string of %lu bytes: an image holds at most %lu",
                           (unsigned long)len, (unsigned long)STORABLE_MAX_LEN);
        if (len <= 255)
            ret = storable_putc(cxt, STO_SCALAR) || storable_putc(cxt, (int)len) ? -1 : 0;
        else
            ret = storable_putc(cxt, STO_LSCALAR) || storable_write_i32(cxt, (I32)len) ? -1 : 0;
        if (!ret)
            ret = storable_write(cxt, pv, len);
    }
    FREETMPS;
    LEAVE;
    return ret;
}

typedef int (*sv_store_t)(struct storable_cxt *cxt, SV *sv);
static const sv_store_t sv_store[8] = {
    store_ref, store_scalar, store_array, store_hash, store_tied, store_tied_item, store_code, store_other,
};

// True if the class already has a number. Otherwise it gets the next one, which is recorded at
// once and also handed back, so a class name is written in full only the first time.
bool known_class(struct storable_cxt *cxt, const char *name, STRLEN len, I32 *classnum)
{
    SV **const svp = (SV **)Tarn_hv_common_key_len(cxt->class_ids, name, (I32)len, HVACT_SLOT, nullptr, 0);
    if (svp) {
        *classnum = (I32)SvIVX(*svp);
        return true;
    }
    cxt->class_count++;
    if (!Tarn_hv_common_key_len(cxt->class_ids, name, (I32)len, HVACT_STORE | HVACT_SLOT,
                                Tarn_newSViv((IV)cxt->class_count), 0))
        storable_croak(cxt, "Unable to record new classname");
    *classnum = (I32)cxt->class_count;
    return false;
}

// A class with a STORABLE_freeze method is left wholly to store_hook. For others a class prefix is
// written, by name or by number, followed by the body as for an unblessed value.
int store_blessed(struct storable_cxt *cxt, SV *sv, int type, HV *pkg)
{
    SV *const hook = pkg_can(cxt->hook_cache, pkg, "STORABLE_freeze");
    if (hook)
        return store_hook(cxt, sv, type, pkg, hook);
    const char *const classname = HvNAME_get(pkg);
    const STRLEN len = strlen(classname);
    I32 classnum;
    if (known_class(cxt, classname, len, &classnum)) {
        PUTC(STO_IDX_BLESSED);
        // One byte holds numbers up to 127, and 0x80 announces a 32-bit number: 127 is the byte
        // 7F, 128 is 80 followed by the full number. The length of a class name follows the same
        // scheme.
        if (classnum <= 127) {
            PUTC(classnum);
        } else {
            PUTC(0x80);
            WRITE_I32(classnum);
        }
    } else {
        PUTC(STO_BLESSED);
        if (len <= 127) {
            PUTC((int)len);
        } else {
            PUTC(0x80);
            WRITE_I32(len);
        }
        WRITE(classname, len);
    }
    // The writer is called directly because store has already recorded this value; going through
    // store again would write only a back-reference to itself.
    return sv_store[type](cxt, sv);
}

// The entry for each value, nested ones included. It writes a back-reference if the address was
// met before; otherwise it gives the value the next tag, classifies it and passes it on. Returns 0
// on success and nonzero on failure.
int store(struct storable_cxt *cxt, SV *sv)
{
    int type;
    if (storable_too_deep())
        storable_croak(cxt, "Structure nested too deeply to store");
    const UV seen = storable_seen_fetch(cxt, sv);
    if (seen) {
        // The table holds tag + 1, so that 0 can mean not found: a value with tag 4 is held as 5
        // and written as STO_SEEN 4. The shared undef is exempt and is written out again each time
        // under a new tag.
        if (sv != &TL_sv_undef) {
            const IV tag = (IV)seen - 1;
            PUTC(STO_SEEN);
            WRITE_I32(tag);
            return 0;
        }
        cxt->tag_count++;
        type = KIND_SCALAR;
    } else {
        cxt->tag_count++;
        // The value is recorded before its contents are written, so a structure that contains
        // itself meets its own tag instead of recursing without end.
        storable_seen_store(cxt, sv, (UV)(cxt->tag_count + 1));
        type = S_sv_type(sv);
    }
    if (SvOBJECT(sv))
        return store_blessed(cxt, sv, type, SvSTASH(sv));
    return sv_store[type](cxt, sv);
}
