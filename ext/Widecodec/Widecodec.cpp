// Widecodec.cpp: conversion between character strings and fixed-width Unicode units: UTF-16 and UTF-32 in
// either byte order, with or without a byte order mark, and UCS-2; the encoding objects are hashes made by
// the script half (Name, size, endian, ucs2, renewed).
#include "tarn/ext.h"

#include <string.h>

#define TARN_XS_VERSION "2.07"

#define S_WARN_ON_ERR 0x2
#define S_LEAVE_SRC 0x8
#define S_BOM 0xFEFF
#define S_FFFD 0xFFFD
#define S_GROW_LIMIT (8 * 1024 * 1024)

/* A key of the object, read with exists-then-fetch; undef when missing. */
static SV *S_attr(HV *hv, const char *key)
{
    const I32 klen = (I32)strlen(key);
    if (!Tarn_hv_exists(hv, key, klen))
        return &TL_sv_undef;
    SV **const svp = Tarn_hv_fetch(hv, key, klen, 0);
    return svp ? *svp : &TL_sv_undef;
}

static void S_store_endian(HV *hv, U8 endian)
{
    const char e = (char)endian;
    (void)Tarn_hv_store(hv, "endian", 6, Tarn_newSVpvn(&e, 1), 0);
}

/* One unit of size bytes in the order the letter gives; croaks when fewer bytes remain. */
static UV enc_unpack(const U8 **sp, const U8 *e, STRLEN size, U8 endian)
{
    const U8 *s = *sp;
    if ((STRLEN)(e - s) < size)
        Tarn_croak("Partial character %c", (char)endian);
    UV v = 0;
    switch (endian) {
    case 'n':
    case 'N':
        for (STRLEN i = 0; i < size; i++)
            v = (v << 8) | s[i];
        break;
    case 'v':
    case 'V':
        for (STRLEN i = size; i-- > 0;)
            v = (v << 8) | s[i];
        break;
    default:
        Tarn_croak("Unknown endian %c", (char)endian);
    }
    *sp = s + size;
    return v;
}

static inline void enc_pack(SV *result, STRLEN size, U8 endian, UV value)
{
    U8 *d = (U8 *)(SvLEN(result) >= SvCUR(result) + size + 1 ? SvPVX(result) : Tarn_sv_grow(result, SvCUR(result) + size + 1))
            + SvCUR(result);
    switch (endian) {
    case 'v':
    case 'V':
        for (STRLEN i = 0; i < size; i++)
            d[i] = (U8)(value >> (8 * i));
        break;
    case 'n':
    case 'N':
        for (STRLEN i = 0; i < size; i++)
            d[size - 1 - i] = (U8)(value >> (8 * i));
        break;
    default:
        Tarn_croak("Unknown endian %c", (char)endian);
    }
    SvCUR_set(result, SvCUR(result) + size);
    SvPVX(result)[SvCUR(result)] = 0;
}

/* Keeps in the source only its bytes from 'from' to 'end' (which may lie in its own buffer). */
static void S_keep_rest(SV *src, const U8 *from, const U8 *end)
{
    /* setpvn moves bytes of the value's own buffer safely, and keeps its UTF-8 flag */
    Tarn_sv_setpvn(src, (const char *)from, (STRLEN)(end - from));
}

/* An ordinary result wasting more than 42 bytes is given an exact buffer (the allocator shrinks a large one
   in place, where a copy would touch every byte again). */
static SV *S_fit(SV *result)
{
    if (SvLEN(result) <= SvCUR(result) + 1 + 42)
        return result;
    SvPV_set(result, (char *)Tarn_safesysrealloc(SvPVX(result), SvCUR(result) + 1));
    SvLEN_set(result, SvCUR(result) + 1);
    return result;
}

/* One unit of 2 or 4 bytes in the byte order the letter gives (n, v: 2; N, V: 4). */
static inline UV S_unit(const U8 *s, STRLEN size, U8 endian)
{
    if (size == 2)
        return endian == 'v' ? (UV)s[0] | (UV)s[1] << 8 : (UV)s[0] << 8 | s[1];
    return endian == 'V' ? (UV)s[0] | (UV)s[1] << 8 | (UV)s[2] << 16 | (UV)s[3] << 24
                         : (UV)s[0] << 24 | (UV)s[1] << 16 | (UV)s[2] << 8 | s[3];
}

/* True for an endian letter that goes with the unit size (the fast loops below know nothing else). */
static inline bool S_plain(STRLEN size, U8 endian)
{
    return size == 2 ? endian == 'v' || endian == 'n' : size == 4 && (endian == 'V' || endian == 'N');
}

/* Decodes the units from *sp on that are characters needing no check (no lone surrogate, no non-character,
   nothing above U+10FFFF; surrogate pairs only when pairs is set), while the result has room for the
   longest character; stops at any other. */
static inline __attribute__((always_inline)) void S_decode_run_as(SV *result, const U8 **sp, const U8 *e,
                                                                    const STRLEN size, const U8 endian, bool pairs)
{
    const U8 *s = *sp;
    U8 *const start = (U8 *)SvPVX(result);
    U8 *d = start + SvCUR(result);
    while ((STRLEN)(e - s) >= size && SvLEN(result) - (STRLEN)(d - start) >= UTF8_MAXBYTES + 1) {
        const UV ord = S_unit(s, size, endian);
        if (ord < 0x80)
            *d++ = (U8)ord;
        else if (ord < 0x800) {
            d[0] = (U8)(0xC0 | (ord >> 6));
            d[1] = (U8)(0x80 | (ord & 0x3F));
            d += 2;
        } else if (ord < 0xD800 || (ord > 0xDFFF && ord < 0xFDD0) || (ord > 0xFDEF && ord < 0xFFFE)) {
            d[0] = (U8)(0xE0 | (ord >> 12));
            d[1] = (U8)(0x80 | ((ord >> 6) & 0x3F));
            d[2] = (U8)(0x80 | (ord & 0x3F));
            d += 3;
        } else {
            UV cp = ord;
            STRLEN n = size;
            if (size == 2 && pairs && ord <= 0xDBFF && ord >= 0xD800 && e - s >= 4) {
                const UV lo = S_unit(s + 2, 2, endian);
                if (lo < 0xDC00 || lo > 0xDFFF)
                    break;
                cp = 0x10000 + ((ord - 0xD800) << 10) + (lo - 0xDC00);
                n = 4;
            }
            if (cp < 0x10000 || cp > 0x10FFFF || (cp & 0xFFFE) == 0xFFFE)
                break;
            d[0] = (U8)(0xF0 | (cp >> 18));
            d[1] = (U8)(0x80 | ((cp >> 12) & 0x3F));
            d[2] = (U8)(0x80 | ((cp >> 6) & 0x3F));
            d[3] = (U8)(0x80 | (cp & 0x3F));
            d += 4;
            s += n;
            continue;
        }
        s += size;
    }
    SvCUR_set(result, (STRLEN)(d - start));
    *sp = s;
}

/* Encodes the characters from *sp on that are ASCII or well-formed forms (no surrogate, not U+FFFF, nothing
   above U+10FFFF; beyond U+FFFF in two-byte units only when pairs is set), while the result has room;
   stops at any other. */
static inline __attribute__((always_inline)) void S_encode_run_as(SV *result, const U8 **sp, const U8 *e,
                                                                    const STRLEN size, const U8 endian, bool pairs)
{
    const U8 *s = *sp;
    U8 *d = (U8 *)SvPVX(result) + SvCUR(result);
    U8 *const dend = (U8 *)SvPVX(result) + SvLEN(result) - 1;
    const bool little = endian == 'v' || endian == 'V';
    while (s < e && (STRLEN)(dend - d) >= 2 * size) {
        UV ord;
        if (*s < 0x80)
            ord = *s++;
        else if (*s >= 0xC2 && *s <= 0xDF && e - s >= 2 && (s[1] & 0xC0) == 0x80) {
            ord = ((UV)(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
            s += 2;
        } else if (*s >= 0xE0 && *s <= 0xEF && e - s >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80
                   && (ord = ((UV)(s[0] & 0x0F) << 12) | ((UV)(s[1] & 0x3F) << 6) | (s[2] & 0x3F)) >= 0x800
                   && (ord < 0xD800 || ord > 0xDFFF) && ord != 0xFFFF)
            s += 3;
        else if (*s >= 0xF0 && *s <= 0xF4 && e - s >= 4 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80
                 && (s[3] & 0xC0) == 0x80 && (size == 4 || pairs)
                 && (ord = ((UV)(s[0] & 0x07) << 18) | ((UV)(s[1] & 0x3F) << 12) | ((UV)(s[2] & 0x3F) << 6)
                           | (s[3] & 0x3F)) >= 0x10000
                 && ord <= 0x10FFFF) {
            s += 4;
            if (size == 2) {
                const UV hi = ((ord - 0x10000) >> 10) + 0xD800, lo = (ord & 0x3FF) + 0xDC00;
                for (STRLEN i = 0; i < 2; i++) {
                    d[little ? i : 1 - i] = (U8)(hi >> (8 * i));
                    d[2 + (little ? i : 1 - i)] = (U8)(lo >> (8 * i));
                }
                d += 4;
                continue;
            }
        } else
            break;
        for (STRLEN i = 0; i < size; i++)
            d[little ? i : size - 1 - i] = (U8)(ord >> (8 * i));
        d += size;
    }
    SvCUR_set(result, (STRLEN)(d - (U8 *)SvPVX(result)));
    *(U8 *)SvEND(result) = 0;
    *sp = s;
}

/* The runs made once for each unit size and byte order, so that neither is tested per character. */
static void S_decode_run(SV *result, const U8 **sp, const U8 *e, STRLEN size, U8 endian, bool pairs)
{
    switch (endian) {
    case 'v': S_decode_run_as(result, sp, e, 2, 'v', pairs); break;
    case 'n': S_decode_run_as(result, sp, e, 2, 'n', pairs); break;
    case 'V': S_decode_run_as(result, sp, e, 4, 'V', pairs); break;
    default: S_decode_run_as(result, sp, e, 4, 'N', pairs); break;
    }
    (void)size;
}

static void S_encode_run(SV *result, const U8 **sp, const U8 *e, STRLEN size, U8 endian, bool pairs)
{
    switch (endian) {
    case 'v': S_encode_run_as(result, sp, e, 2, 'v', pairs); break;
    case 'n': S_encode_run_as(result, sp, e, 2, 'n', pairs); break;
    case 'V': S_encode_run_as(result, sp, e, 4, 'V', pairs); break;
    default: S_encode_run_as(result, sp, e, 4, 'N', pairs); break;
    }
    (void)size;
}

TARN_XS(XS_Widecodec_decode_xs)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "obj, str, check = 0");
    HV *const obj = Tarn_xs_hashref(cv, ST(0), "obj");
    SV *const str = ST(1);
    const IV check = items > 2 ? SvIV(ST(2)) : 0;
    SV *const name = S_attr(obj, "Name");
    STRLEN elen = 0;
    SV *const endsv = S_attr(obj, "endian");
    const char *const ep = SvOK(endsv) ? SvPV(endsv, elen) : "";
    U8 endian = elen ? (U8)ep[0] : 0;
    const IV isize = SvIV(S_attr(obj, "size"));
    /* a unit is at least one byte, so that every step of the walk moves */
    const STRLEN size = isize < 1 ? 1 : (STRLEN)isize;
    int ucs2 = -1;
    SV *const result = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    SvUTF8_on(result);
    STRLEN ulen = 0;
    const U8 *s = (const U8 *)Tarn_sv_2pvbyte(str, &ulen);
    const U8 *const e = s + ulen;
    if (!endian && s + size <= e) {
        const UV bom = enc_unpack(&s, e, size, size == 4 ? 'N' : 'n');
        if (bom == S_BOM)
            endian = size == 4 ? 'N' : 'n';
        else if (bom == 0xFFFE)
            endian = 'v';
        else if (bom == 0xFFFE0000UL)
            endian = 'V';
        else
            Tarn_croak("%-p:Unrecognised BOM %lx", name, (unsigned long)bom);
        if (SvTRUE(S_attr(obj, "renewed")))
            S_store_endian(obj, endian);
    }
    /* One byte per unit and the longest character's room; the walk grows it in large steps. */
    SvGROW(result, ulen / size + 14);
    const bool plain = S_plain(size, endian);
    /* surrogate pairs go the fast way in UTF-16 (UCS-2 refuses them) */
    const bool pairs = plain && size == 2 && !SvTRUE(S_attr(obj, "ucs2"));
    while (s + size <= e) {
        if (plain) {
            S_decode_run(result, &s, e, size, endian, pairs);
            if (s + size > e)
                break;
        }
        UV ord = enc_unpack(&s, e, size, endian);
        if (ord >= 0xD800 && ord <= 0xDFFF) {
            if (ucs2 == -1)
                ucs2 = SvTRUE(S_attr(obj, "ucs2")) ? 1 : 0;
            if (ucs2 || size == 4) {
                if (check)
                    Tarn_croak("%-p:no surrogates allowed %lx", name, (unsigned long)ord);
                if (s + size <= e)
                    (void)enc_unpack(&s, e, size, endian);
                ord = S_FFFD;
            } else if (ord <= 0xDBFF) {
                if (s + size > e) {
                    /* a high surrogate at the end: left for the next call */
                    s -= size;
                    break;
                }
                const UV lo = enc_unpack(&s, e, size, endian);
                if (lo < 0xDC00 || lo > 0xDFFF) {
                    if (check)
                        Tarn_croak("%-p:Malformed LO surrogate %lx", name, (unsigned long)ord);
                    ord = S_FFFD;
                } else
                    ord = 0x10000 + ((ord - 0xD800) << 10) + (lo - 0xDC00);
            } else {
                if (check)
                    Tarn_croak("%-p:Malformed HI surrogate %lx", name, (unsigned long)ord);
                ord = S_FFFD;
            }
        }
        if ((ord & 0xFFFE) == 0xFFFE || (ord >= 0xFDD0 && ord <= 0xFDEF)) {
            if (check)
                Tarn_croak("%-p:Unicode character %lx is illegal", name, (unsigned long)ord);
            ord = S_FFFD;
        }
        if (SvLEN(result) - SvCUR(result) < UTF8_MAXBYTES + 1) {
            const STRLEN units = (STRLEN)(e - s) / size + 1;
            const STRLEN more = units * UTF8_MAXBYTES < units + S_GROW_LIMIT ? units * UTF8_MAXBYTES : units + S_GROW_LIMIT;
            Tarn_sv_grow(result, SvLEN(result) + more);
        }
        U8 *d = (U8 *)SvPVX(result) + SvCUR(result);
        /* the forms below U+10000 are written here (surrogates and non-characters are replaced above, so
           none of them would warn); the rest by the interpreter's encoder */
        if (ord < 0x80)
            *d++ = (U8)ord;
        else if (ord < 0x800) {
            *d++ = (U8)(0xC0 | (ord >> 6));
            *d++ = (U8)(0x80 | (ord & 0x3F));
        } else if (ord < 0x10000) {
            *d++ = (U8)(0xE0 | (ord >> 12));
            *d++ = (U8)(0x80 | ((ord >> 6) & 0x3F));
            *d++ = (U8)(0x80 | (ord & 0x3F));
        } else
            d = Tarn_uvuni_to_utf8_flags(d, ord, 0);
        SvCUR_set(result, (STRLEN)(d - (U8 *)SvPVX(result)));
    }
    *((U8 *)SvPVX(result) + SvCUR(result)) = 0;
    if (s < e && (check & S_WARN_ON_ERR))
        Tarn_warner(packWARN(WARN_UTF8), "%-p:Partial character", name);
    if (check && !(check & S_LEAVE_SRC))
        S_keep_rest(str, s, e);
    XSRETURN_SV(S_fit(result));
}

TARN_XS(XS_Widecodec_encode_xs)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "obj, utf8, check = 0");
    HV *const obj = Tarn_xs_hashref(cv, ST(0), "obj");
    SV *const utf8 = ST(1);
    const IV check = items > 2 ? SvIV(ST(2)) : 0;
    SV *const name = S_attr(obj, "Name");
    STRLEN elen = 0;
    SV *const endsv = S_attr(obj, "endian");
    const char *const ep = SvOK(endsv) ? SvPV(endsv, elen) : "";
    U8 endian = elen ? (U8)ep[0] : 0;
    const IV isize = SvIV(S_attr(obj, "size"));
    const STRLEN size = isize < 1 ? 1 : (STRLEN)isize;
    int ucs2 = -1;
    SV *const result = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    STRLEN ulen = 0;
    const U8 *s = (const U8 *)Tarn_sv_2pvutf8(utf8, &ulen);
    const U8 *const e = s + ulen;
    SvGROW(result, size * (ulen + 1) + 1);
    if (!endian) {
        endian = size == 4 ? 'N' : 'n';
        enc_pack(result, size, endian, S_BOM);
        if (SvTRUE(S_attr(obj, "renewed")))
            S_store_endian(obj, endian);
    }
    const bool plain = S_plain(size, endian);
    const bool pairs = plain && size == 2 && !SvTRUE(S_attr(obj, "ucs2"));
    while (s < e && (STRLEN)(e - s) >= UTF8SKIP(s)) {
        if (plain) {
            S_encode_run(result, &s, e, size, endian, pairs);
            if (s >= e || (STRLEN)(e - s) < UTF8SKIP(s))
                break;
        }
        UV ord;
        /* ASCII and the well-formed two- and three-byte forms (no surrogates, no U+FFFF) are read here;
           anything else by the interpreter's decoder, which warns about what it refuses */
        if (*s < 0x80)
            ord = *s++;
        else if (*s >= 0xC2 && *s <= 0xDF && e - s >= 2 && (s[1] & 0xC0) == 0x80) {
            ord = ((UV)(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
            s += 2;
        } else if (*s >= 0xE0 && *s <= 0xEF && e - s >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80
                   && (ord = ((UV)(s[0] & 0x0F) << 12) | ((UV)(s[1] & 0x3F) << 6) | (s[2] & 0x3F)) >= 0x800
                   && (ord < 0xD800 || ord > 0xDFFF) && ord != 0xFFFF)
            s += 3;
        else {
            STRLEN len = 0;
            ord = Tarn_utf8n_to_uvuni(s, (STRLEN)(e - s), &len, 0);
            s += len ? len : 1;
        }
        if (size != 4 && ord > 0xFFFF) {
            if (ucs2 == -1)
                ucs2 = SvTRUE(S_attr(obj, "ucs2")) ? 1 : 0;
            if (ucs2) {
                if (check)
                    Tarn_croak("%-p:code point \"\\x{%lx}\" too high", name, (unsigned long)ord);
                enc_pack(result, size, endian, S_FFFD);
            } else {
                enc_pack(result, size, endian, ((ord - 0x10000) >> 10) + 0xD800);
                enc_pack(result, size, endian, (ord & 0x3FF) + 0xDC00);
            }
        } else
            enc_pack(result, size, endian, ord);
    }
    if (s < e) {
        if (check & 0x9)
            Tarn_croak("%-p:partial character is not allowed when CHECK = 0x%lu", name, (unsigned long)check);
        if (check)
            S_keep_rest(utf8, s, e);
    } else if (check && !(check & S_LEAVE_SRC))
        S_keep_rest(utf8, e, e);
    SV *const fitted = S_fit(result);
    if (SvSMAGICAL(utf8))
        Tarn_mg_set(utf8);
    XSRETURN_SV(fitted);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Widecodec::decode_xs", XS_Widecodec_decode_xs, nullptr, 0},
    {"Widecodec::encode_xs", XS_Widecodec_encode_xs, nullptr, 0},
};

TARN_BOOT(Widecodec)
{
    TARN_XS_REGISTER(S_subs, "Widecodec");
    TARN_BOOT_DONE;
}
