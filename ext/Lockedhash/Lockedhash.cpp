// Lockedhash.cpp: binds the listing of a restricted hash's keys with its placeholders (the allowed keys that
// hold no value) and the store of a value itself, not a copy, into a hash.
#include "tarn/ext.h"
// Walks a hash with its placeholder entries included and tells the two kinds of key apart by
// comparing each value's address with the placeholder marker. all_keys sorts the keys into two
// arrays of the caller, while hidden_ref_keys and legal_ref_keys share one function that returns
// them as a list. hv_store goes the other way and puts the caller's own scalar into the hash,
// which makes its reference count the code's concern.
#define TARN_XS_VERSION "0.07"

/* The hash a reference argument names, or null. */
static HV *S_hash_of(SV *sv)
{
    return SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVHV ? (HV *)SvRV(sv) : nullptr;
}

static AV *S_array_of(SV *sv)
{
    return SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVAV ? (AV *)SvRV(sv) : nullptr;
}

TARN_XS(XS_Lockedhash_all_keys)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "hash, keys, placeholder");
    HV *const hash = S_hash_of(ST(0));
    if (!hash)
        Tarn_croak("First argument to all_keys() must be an HASH reference");
    AV *const keys = S_array_of(ST(1));
    if (!keys)
        Tarn_croak("Second argument to all_keys() must be an ARRAY reference");
    AV *const placeholder = S_array_of(ST(2));
    if (!placeholder)
        Tarn_croak("Third argument to all_keys() must be an ARRAY reference");
    // Emptied only after all three arguments have passed their checks, so a wrong argument leaves
    // both arrays as they were.
    Tarn_av_clear(keys);
    Tarn_av_clear(placeholder);
    (void)Tarn_hv_iterinit(hash);
    HE *he;
    while ((he = Tarn_hv_iternext_flags(hash, ITER_WANT_PLACEHOLDERS))) {
        // The array takes over a reference to what is pushed, so the key needs one more of its
        // own.
        SV *const key = SvREFCNT_inc(Tarn_hv_iterkeysv(he));
        Tarn_av_push(HeVAL(he) == &TL_sv_placeholder ? placeholder : keys, key);
    }
    // The first argument is still in its stack slot, so the hash reference is the result.
    XSRETURN(1);
}

/* hidden_ref_keys (0) and legal_ref_keys (1): the keys with placeholders, or every key. */
TARN_XS(XS_Lockedhash_hidden_ref_keys)
{
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "hash");
    HV *const hash = S_hash_of(ST(0));
    if (!hash)
        Tarn_croak(ix ? "First argument to legal_keys() must be an HASH reference"
                      : "First argument to hidden_keys() must be an HASH reference");
    // Drops the argument from the stack so that the keys take its place; hash was fetched
    // beforehand.
    SP -= items;
    (void)Tarn_hv_iterinit(hash);
    HE *he;
    while ((he = Tarn_hv_iternext_flags(hash, ITER_WANT_PLACEHOLDERS))) {
        if (ix || HeVAL(he) == &TL_sv_placeholder)
            XPUSHs(Tarn_hv_iterkeysv(he));
    }
    // Publishes the moved stack pointer, which tells the caller how many keys were returned.
    PUTBACK;
}

TARN_XS(XS_Lockedhash_hv_store)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "hvref, key, val");
    HV *const hv = S_hash_of(ST(0));
    if (!hv)
        Tarn_croak("First argument to hv_store() must be a hash reference");
    SV *const val = ST(2);
    // A successful store takes over this reference; when the store returns null, it is given back
    // below.
    SvREFCNT_inc_simple_void_NN(val);
    if (!hv_store_ent(hv, ST(1), val, 0)) {
        SvREFCNT_dec(val);
        XSRETURN_SV(&TL_sv_no);
    }
    XSRETURN_SV(&TL_sv_yes);
}

// The prototypes with a backslash pass a plain hash or array as a reference, while the entries
// with a null prototype need the caller to pass the reference.
static const struct tarn_xs_entry S_subs[] = {
    {"Lockedhash::all_keys", XS_Lockedhash_all_keys, "\\%\\@\\@", 0},
    {"Lockedhash::hidden_ref_keys", XS_Lockedhash_hidden_ref_keys, nullptr, 0},
    {"Lockedhash::legal_ref_keys", XS_Lockedhash_hidden_ref_keys, nullptr, 1},
    {"Lockedhash::hv_store", XS_Lockedhash_hv_store, "\\%$$", 0},
};

TARN_BOOT(Lockedhash)
{
    TARN_XS_REGISTER(S_subs, "Lockedhash");
    TARN_BOOT_DONE;
}
