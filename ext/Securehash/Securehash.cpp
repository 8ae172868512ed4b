// Securehash.cpp: binds the SHA engine, the state text and HMAC to scripts: SHAPtr state values, one-shot
// digests and HMAC values of lists of strings, and the functions behind the digest objects.
#include "tarn/ext.h"
#include "sha.h"
#include "../Legacyhash/livereg.h"

#include <string.h>

#define TARN_XS_VERSION "5.47"

/* Every record a SHAPtr value of this interpreter holds, so that the check never takes an integer a script
   wrote for the address of one. */
static void S_free_sha(void *s) { shaclose((struct sha_state *)s); }
static struct livereg S_live = {nullptr, 0, 0, 0, S_free_sha};

static const int ix2alg[15] = {1, 1, 1, 224, 224, 224, 256, 256, 256, 384, 384, 384, 512, 512, 512};

static SV *S_new_shaptr(struct sha_state *s)
{
    if (!s)
        return &TL_sv_undef;
    S_livereg_add(&S_live, s);
    return Tarn_sv_setref_pv(Tarn_sv_newmortal(), "SHAPtr", s);
}

/* The sub's full name, for messages. */
static SV *S_subname(CV *cv)
{
    const GV *const gv = CvGV(cv);
    const HV *const stash = gv ? GvSTASH(gv) : nullptr;
    const char *const pkg = stash ? HvNAME_get(stash) : nullptr;
    return Tarn_sv_2mortal(gv ? Tarn_newSVpvf("%s%s%s", pkg ? pkg : "", pkg ? "::" : "", GvNAME(gv))
                              : Tarn_newSVpvn("__ANON__", 8));
}

/* The record of a SHAPtr value: a reference whose referent belongs to SHAPtr (or a subclass) and holds the
   address of a live record. A closed state holds 0 and croaks as such; shaclose clears it. */
static struct sha_state *S_shaptr(CV *cv, SV *arg, const char *argname)
{
    if (arg && SvGMAGICAL(arg))
        Tarn_mg_get(arg);
    if (!arg || !SvROK(arg) || !Tarn_sv_derived_from(arg, "SHAPtr"))
        Tarn_croak("%-p: %s is not of type %s", S_subname(cv), argname, "SHAPtr");
    SV *const inner = SvRV(arg);
    void *const p = SvIOK(inner) ? (void *)(intptr_t)SvIVX(inner) : nullptr;
    if (SvIOK(inner) && !p)
        Tarn_croak("%-p: %s is a closed %s state", S_subname(cv), argname, "SHAPtr");
    if (!S_livereg_has(&S_live, p))
        Tarn_croak("%-p: %s is not of type %s", S_subname(cv), argname, "SHAPtr");
    return (struct sha_state *)p;
}

/* The record of a Securehash object: a blessed reference (Securehash or a subclass) to a scalar holding a
   SHAPtr value. */
static struct sha_state *S_object(CV *cv, SV *self)
{
    if (self && SvGMAGICAL(self))
        Tarn_mg_get(self);
    if (!self || !SvROK(self) || !Tarn_sv_derived_from(self, "Securehash") || SvTYPE(SvRV(self)) > SVt_PVMG)
        Tarn_croak("%-p: %s is not of type %s", S_subname(cv), "self", "Securehash");
    return S_shaptr(cv, SvRV(self), "self");
}

/* The bytes of a data argument as stored: UTF-8 bytes for a UTF-8 string, nothing converted. */
static const unsigned char *S_data(SV *sv, STRLEN *len)
{
    return (const unsigned char *)Tarn_sv_2pv_flags(sv, len, SVarg_GET_MAGIC);
}

/* A finished record's digest as a new mortal string: raw bytes (form 0), hexadecimal (1) or base64 (2). */
static SV *S_form(int form, struct sha_state *s)
{
    switch (form) {
    case 0: return Tarn_sv_2mortal(Tarn_newSVpvn((const char *)shadigest(s), (STRLEN)shadsize(s)));
    case 1: return Tarn_sv_2mortal(Tarn_newSVpv(shahex(s), 0));
    default: return Tarn_sv_2mortal(Tarn_newSVpv(shabase64(s), 0));
    }
}

TARN_XS(XS_Securehash_shaopen)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "alg");
    ST(0) = S_new_shaptr(shaopen((int)SvIV(ST(0))));
    XSRETURN(1);
}

TARN_XS(XS_Securehash_shaclose)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    struct sha_state *const s = S_shaptr(cv, ST(0), "s");
    S_livereg_remove(&S_live, s);
    shaclose(s);
    SV *const inner = SvRV(ST(0));
    /* the value keeps no address: a later use croaks instead of freeing the record twice */
    const bool ro = SvREADONLY(inner);
    SvREADONLY_off(inner);
    Tarn_sv_setiv(inner, 0);
    if (ro)
        SvREADONLY_on(inner);
    XSRETURN_IV(0);
}

TARN_XS(XS_Securehash_shadump)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "file, s");
    const char *const file = SvPV_nolen(ST(0));
    struct sha_state *const s = S_shaptr(cv, ST(1), "s");
    XSRETURN_IV(shadump(file, s));
}

TARN_XS(XS_Securehash_shadup)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    ST(0) = S_new_shaptr(shadup(S_shaptr(cv, ST(0), "s")));
    XSRETURN(1);
}

TARN_XS(XS_Securehash_shaload)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "file");
    ST(0) = S_new_shaptr(shaload(SvPV_nolen(ST(0))));
    XSRETURN(1);
}

TARN_XS(XS_Securehash_sharewind)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "s");
    sharewind(S_shaptr(cv, ST(0), "s"));
    XSRETURN_EMPTY;
}

/* The count is cut to the bits the string holds: the engine reads ceil(bitcnt / 8) bytes of it. */
TARN_XS(XS_Securehash_shawrite)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "bitstr, bitcnt, s");
    STRLEN len;
    const unsigned char *const data = S_data(ST(0), &len);
    UV bitcnt = SvUV(ST(1));
    struct sha_state *const s = S_shaptr(cv, ST(2), "s");
    if (bitcnt / 8 > len || (bitcnt / 8 == len && bitcnt % 8))
        bitcnt = (UV)len * 8;
    XSRETURN_UV(shawrite(data, bitcnt, s));
}

TARN_XS(XS_Securehash_sha1)
{
    dXSI32;
    struct sha_state *const s = shaopen(ix2alg[ix]);
    if (!s)
        XSRETURN_UNDEF;
    /* the record is freed on leaving, also when a data argument's magic croaks */
    ENTER;
    SAVEDESTRUCTOR(S_free_sha, s);
    for (I32 i = 0; i < items; i++) {
        STRLEN len;
        const unsigned char *const data = S_data(ST(i), &len);
        shawrite(data, (uint64_t)len * 8, s);
    }
    shafinish(s);
    ST(0) = S_form(ix % 3, s);
    LEAVE;
    XSRETURN(1);
}

static void S_free_hmac(void *h) { hmacclose((struct hmac_state *)h); }

/* The last argument is the key; with no argument at all the key is empty and so is the message. */
TARN_XS(XS_Securehash_hmac_sha1)
{
    dXSI32;
    STRLEN keylen = 0;
    const unsigned char *key = (const unsigned char *)"";
    if (items > 0)
        key = S_data(ST(items - 1), &keylen);
    struct hmac_state *const h = hmacopen(ix2alg[ix], key, (unsigned int)keylen);
    if (!h)
        XSRETURN_UNDEF;
    ENTER;
    SAVEDESTRUCTOR(S_free_hmac, h);
    for (I32 i = 0; i < items - 1; i++) {
        STRLEN len;
        const unsigned char *const data = S_data(ST(i), &len);
        hmacwrite(data, (uint64_t)len * 8, h);
    }
    hmacfinish(h);
    ST(0) = S_form(ix % 3, h->osha); /* the HMAC value is the outer record's digest */
    LEAVE;
    XSRETURN(1);
}

TARN_XS(XS_Securehash_hashsize)
{
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "self");
    const int bits = shadsize(S_object(cv, ST(0))) * 8;
    XSRETURN_IV(ix && bits == 160 ? 1 : bits);
}

TARN_XS(XS_Securehash_add)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "self, ...");
    struct sha_state *const s = S_object(cv, ST(0));
    for (I32 i = 1; i < items; i++) {
        STRLEN len;
        const unsigned char *const data = S_data(ST(i), &len);
        shawrite(data, (uint64_t)len * 8, s);
    }
    XSRETURN(1);
}

TARN_XS(XS_Securehash_digest)
{
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "self");
    struct sha_state *const s = S_object(cv, ST(0));
    shafinish(s);
    ST(0) = S_form(ix, s);
    sharewind(s);
    XSRETURN(1);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Securehash::shaopen", XS_Securehash_shaopen, "$", 0},
    {"Securehash::shaclose", XS_Securehash_shaclose, "$", 0},
    {"Securehash::shadump", XS_Securehash_shadump, "$$", 0},
    {"Securehash::shadup", XS_Securehash_shadup, "$", 0},
    {"Securehash::shaload", XS_Securehash_shaload, "$", 0},
    {"Securehash::sharewind", XS_Securehash_sharewind, "$", 0},
    {"Securehash::shawrite", XS_Securehash_shawrite, "$$$", 0},
    {"Securehash::sha1", XS_Securehash_sha1, ";@", 0},
    {"Securehash::sha1_hex", XS_Securehash_sha1, ";@", 1},
    {"Securehash::sha1_base64", XS_Securehash_sha1, ";@", 2},
    {"Securehash::sha224", XS_Securehash_sha1, ";@", 3},
    {"Securehash::sha224_hex", XS_Securehash_sha1, ";@", 4},
    {"Securehash::sha224_base64", XS_Securehash_sha1, ";@", 5},
    {"Securehash::sha256", XS_Securehash_sha1, ";@", 6},
    {"Securehash::sha256_hex", XS_Securehash_sha1, ";@", 7},
    {"Securehash::sha256_base64", XS_Securehash_sha1, ";@", 8},
    {"Securehash::sha384", XS_Securehash_sha1, ";@", 9},
    {"Securehash::sha384_hex", XS_Securehash_sha1, ";@", 10},
    {"Securehash::sha384_base64", XS_Securehash_sha1, ";@", 11},
    {"Securehash::sha512", XS_Securehash_sha1, ";@", 12},
    {"Securehash::sha512_hex", XS_Securehash_sha1, ";@", 13},
    {"Securehash::sha512_base64", XS_Securehash_sha1, ";@", 14},
    {"Securehash::hmac_sha1", XS_Securehash_hmac_sha1, ";@", 0},
    {"Securehash::hmac_sha1_hex", XS_Securehash_hmac_sha1, ";@", 1},
    {"Securehash::hmac_sha1_base64", XS_Securehash_hmac_sha1, ";@", 2},
    {"Securehash::hmac_sha224", XS_Securehash_hmac_sha1, ";@", 3},
    {"Securehash::hmac_sha224_hex", XS_Securehash_hmac_sha1, ";@", 4},
    {"Securehash::hmac_sha224_base64", XS_Securehash_hmac_sha1, ";@", 5},
    {"Securehash::hmac_sha256", XS_Securehash_hmac_sha1, ";@", 6},
    {"Securehash::hmac_sha256_hex", XS_Securehash_hmac_sha1, ";@", 7},
    {"Securehash::hmac_sha256_base64", XS_Securehash_hmac_sha1, ";@", 8},
    {"Securehash::hmac_sha384", XS_Securehash_hmac_sha1, ";@", 9},
    {"Securehash::hmac_sha384_hex", XS_Securehash_hmac_sha1, ";@", 10},
    {"Securehash::hmac_sha384_base64", XS_Securehash_hmac_sha1, ";@", 11},
    {"Securehash::hmac_sha512", XS_Securehash_hmac_sha1, ";@", 12},
    {"Securehash::hmac_sha512_hex", XS_Securehash_hmac_sha1, ";@", 13},
    {"Securehash::hmac_sha512_base64", XS_Securehash_hmac_sha1, ";@", 14},
    {"Securehash::hashsize", XS_Securehash_hashsize, "$", 0},
    {"Securehash::algorithm", XS_Securehash_hashsize, "$", 1},
    {"Securehash::add", XS_Securehash_add, "$;@", 0},
    {"Securehash::digest", XS_Securehash_digest, "$", 0},
    {"Securehash::Hexdigest", XS_Securehash_digest, "$", 1},
    {"Securehash::B64digest", XS_Securehash_digest, "$", 2},
};

TARN_BOOT(Securehash)
{
    TARN_XS_REGISTER(S_subs, "Securehash");
    Tarn_call_atexit(S_livereg_end, &S_live);
    TARN_BOOT_DONE;
}
