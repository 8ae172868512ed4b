// utf8.cpp: the UTF-8 codec: encoding and decoding one character, validity tests, counting and stepping,
// conversion between bytes and UTF-8, UTF-16 source text, and the printable display form.
#include "tarn.h"

#include <string.h>

extern "C" {
/* The sequence length announced by a first byte. Continuation bytes count 1 so that a walk over
   malformed text always moves forward. */
const U8 TL_utf8skip[256] = {
    /* 0x00 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 0x20 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 0x40 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 0x60 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 0x80 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 0xa0 */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 0xc0 */ 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    /* 0xe0 */ 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 13,
};

/* ---- Case of the Latin-1 bytes. ---- */

/* The lower case of each byte read as Latin-1. */
const U8 TL_latin1_lc[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
    0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x5b, 0x5c, 0x5d, 0x5e, 0x5f,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e, 0x7f,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f,
    0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf,
    0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf,
    0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xd7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xdf,
    0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,
};

/* The upper case of each byte read as Latin-1. The three whose upper case is not one Latin-1 byte (micro
   sign, sharp s, y with diaeresis) hold the marker 0xff, which stands for no byte: the caller treats them. */
const U8 TL_mod_latin1_uc[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x5b, 0x5c, 0x5d, 0x5e, 0x5f,
    0x60, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x7b, 0x7c, 0x7d, 0x7e, 0x7f,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f,
    0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf,
    0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xff, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf,
    0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf,
    0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xff,
    0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf,
    0xd0, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xf7, 0xd8, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0xde, 0xff,
};


}

/* ---- Encoding ---- */

/* Writes the bytes of a code point, without warnings. The start byte is the length marker ORed with the top
   payload bits; 0xfe carries no payload (six continuation bytes hold 36 bits), and 0xff is followed by 0x80
   and eleven groups of which the first holds only bits 60..63. */
static U8 *S_uv_to_utf8(U8 *d, UV uv)
{
    static const U8 marker[8] = {0, 0, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe};
    if (uv < 0x80) {
        *d++ = (U8)uv;
        return d;
    }
    const int len = UNISKIP(uv);
    int groups;
    if (len < 13) {
        groups = len - 1;
        *d++ = (U8)(marker[len] | (uv >> (6 * groups)));
    }
    else {
        *d++ = 0xff;
        *d++ = 0x80;
        groups = 11;
    }
    for (int g = groups - 1; g >= 0; g--)
        *d++ = (U8)(((uv >> (6 * g)) & 0x3f) | 0x80);
    return d;
}

U8 *Tarn_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags)
{
    if (Tarn_ckwarn(WARN_UTF8)) {
        if (uv >= 0xD800 && uv <= 0xDFFF) {
            if (!(flags & UTF8enc_OK_SURROGATE))
                Tarn_warner(WARN_UTF8, "UTF-16 surrogate 0x%04lx", (unsigned long)uv);
        }
        else if (((uv >= 0xFDD0 && uv <= 0xFDEF && !(flags & UTF8enc_OK_FDD0))
                  || ((uv & 0xFFFE) == 0xFFFE && !(flags & UTF8enc_OK_FFFF)))
                 && !(uv > 0x10FFFF && (flags & UTF8enc_OK_SUPER)))
            Tarn_warner(WARN_UTF8, "Unicode non-character 0x%04lx is illegal for interchange", (unsigned long)uv);
    }
    return S_uv_to_utf8(d, uv);
}

U8 *Tarn_uvchr_to_utf8(U8 *d, UV uv)
{
    return Tarn_uvuni_to_utf8_flags(d, uv, 0);
}

U8 *Tarn_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags)
{
    return Tarn_uvuni_to_utf8_flags(d, uv, flags);
}

/* ---- Decoding ---- */

enum {
    UTF8_BAD_NONE,
    UTF8_BAD_EMPTY,
    UTF8_BAD_CONTINUATION,
    UTF8_BAD_NONCONT,
    UTF8_BAD_FE_FF,
    UTF8_BAD_SHORT,
    UTF8_BAD_OVERFLOW,
    UTF8_BAD_SURROGATE,
    UTF8_BAD_OVERLONG,
    UTF8_BAD_NONCHAR
};

UV Tarn_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags)
{
    UV uv = 0, ouv = 0, startbyte = 0;
    STRLEN len = 1;
    STRLEN expectlen = 0;
    int reason = UTF8_BAD_NONE;
    STRLEN good = 0;            /* continuation bytes read before a non-continuation byte */
    U8 badbyte = 0;

    if (curlen == 0 && !(flags & UTF8dec_OK_EMPTY)) {
        reason = UTF8_BAD_EMPTY;
        goto malformed;
    }
    uv = startbyte = *s;
    if (UTF8_IS_INVARIANT(uv)) {
        if (retlen)
            *retlen = 1;
        return uv;
    }
    /* The common well-formed two-, three- and four-byte characters, which no flag can refuse, go straight
       through; everything else takes the checks below. */
    if (curlen >= 2 && UTF8_IS_CONTINUATION(s[1])) {
        if (uv >= 0xc2 && uv <= 0xdf) {
            if (retlen)
                *retlen = 2;
            return ((uv & 0x1f) << 6) | (UV)(s[1] & 0x3f);
        }
        if (curlen >= 3 && (uv & 0xf0) == 0xe0 && UTF8_IS_CONTINUATION(s[2])) {
            const UV r = ((uv & 0x0f) << 12) | ((UV)(s[1] & 0x3f) << 6) | (UV)(s[2] & 0x3f);
            if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF) && r != 0xFFFF) {
                if (retlen)
                    *retlen = 3;
                return r;
            }
        }
        else if (curlen >= 4 && (uv & 0xf8) == 0xf0 && UTF8_IS_CONTINUATION(s[2]) && UTF8_IS_CONTINUATION(s[3])) {
            const UV r = ((uv & 0x07) << 18) | ((UV)(s[1] & 0x3f) << 12) | ((UV)(s[2] & 0x3f) << 6) | (UV)(s[3] & 0x3f);
            if (r >= 0x10000) {
                if (retlen)
                    *retlen = 4;
                return r;
            }
        }
    }
    if (UTF8_IS_CONTINUATION(uv) && !(flags & UTF8dec_OK_CONTINUATION)) {
        reason = UTF8_BAD_CONTINUATION;
        goto malformed;
    }
    if (UTF8_IS_START(uv) && curlen > 1 && !UTF8_IS_CONTINUATION(s[1]) && !(flags & UTF8dec_OK_NONCONT)) {
        reason = UTF8_BAD_NONCONT;
        badbyte = s[1];
        goto malformed;
    }
    if ((uv == 0xfe || uv == 0xff) && !(flags & UTF8dec_OK_FE_FF)) {
        reason = UTF8_BAD_FE_FF;
        goto malformed;
    }

    if (!(uv & 0x20)) { len = 2; uv &= 0x1f; }
    else if (!(uv & 0x10)) { len = 3; uv &= 0x0f; }
    else if (!(uv & 0x08)) { len = 4; uv &= 0x07; }
    else if (!(uv & 0x04)) { len = 5; uv &= 0x03; }
    else if (!(uv & 0x02)) { len = 6; uv &= 0x01; }
    else if (!(uv & 0x01)) { len = 7; uv = 0; }
    else { len = 13; uv = 0; }
    expectlen = len;
    if (retlen)
        *retlen = len;

    if (curlen < expectlen && !(flags & UTF8dec_OK_SHORT)) {
        reason = UTF8_BAD_SHORT;
        goto malformed;
    }

    /* Bytes past the available length (accepted short input) count as continuation bytes with no
       payload: nothing beyond curlen is read. */
    for (STRLEN i = 1; i < expectlen; i++) {
        const U8 c = i < curlen ? s[i] : 0x80;
        if (!UTF8_IS_CONTINUATION(c) && !(flags & UTF8dec_OK_NONCONT)) {
            reason = UTF8_BAD_NONCONT;
            badbyte = c;
            good = i - 1;
            goto malformed;
        }
        ouv = uv;
        /* The top six bits must be clear before the shift, or the value would wrap around and the
           sequence would read as some smaller, wrong code point. */
        if (uv >> (sizeof(UV) * 8 - 6)) {
            reason = UTF8_BAD_OVERFLOW;
            badbyte = c;
            goto malformed;
        }
        uv = (uv << 6) | (UV)(c & 0x3f);
        if (uv == ouv && expectlen != 13 && !(flags & UTF8dec_OK_OVERLONG)) {
            reason = UTF8_BAD_OVERLONG;
            goto malformed;
        }
    }
    if (curlen < expectlen && retlen)
        *retlen = curlen;

    if (uv >= 0xD800 && uv <= 0xDFFF && !(flags & UTF8dec_OK_SURROGATE)) {
        reason = UTF8_BAD_SURROGATE;
        goto malformed;
    }
    if ((STRLEN)UNISKIP(uv) < expectlen && !(flags & UTF8dec_OK_OVERLONG)) {
        reason = UTF8_BAD_OVERLONG;
        goto malformed;
    }
    if (uv == 0xFFFF && !(flags & UTF8dec_OK_FFFF)) {
        reason = UTF8_BAD_NONCHAR;
        goto malformed;
    }
    return uv;

malformed:
    if (flags & UTF8dec_QUIET) {
        if (retlen)
            *retlen = (STRLEN)-1;
        return 0;
    }
    /* Only the malformation exit warns, so the enabled test is made here; nothing between the entry and
       this point can change its answer. */
    if (Tarn_ckwarn_d(WARN_UTF8)) {
        SV *sv = Tarn_newSVpvn_flags("", 0, SVs_TEMP);
        if (reason == UTF8_BAD_NONCHAR)
            Tarn_sv_catpvf(sv, "Unicode non-character 0x%04lx is illegal for interchange", (unsigned long)uv);
        else {
            Tarn_sv_catpvn(sv, "Malformed UTF-8 character ", 26);
            switch (reason) {
            case UTF8_BAD_EMPTY:
                Tarn_sv_catpvn(sv, "(empty string)", 14);
                break;
            case UTF8_BAD_CONTINUATION:
                Tarn_sv_catpvf(sv, "(unexpected continuation byte 0x%02lx, with no preceding start byte)",
                               (unsigned long)startbyte);
                break;
            case UTF8_BAD_NONCONT:
                if (expectlen == 0)
                    Tarn_sv_catpvf(sv, "(unexpected non-continuation byte 0x%02lx, immediately after start byte 0x%02lx)",
                                   (unsigned long)badbyte, (unsigned long)startbyte);
                else
                    Tarn_sv_catpvf(sv, "(unexpected non-continuation byte 0x%02lx, %d byte%s after start byte 0x%02lx, expected %d bytes)",
                                   (unsigned long)badbyte, (int)good, good > 1 ? "s" : "",
                                   (unsigned long)startbyte, (int)expectlen);
                break;
            case UTF8_BAD_FE_FF:
                Tarn_sv_catpvf(sv, "(byte 0x%02lx)", (unsigned long)startbyte);
                break;
            case UTF8_BAD_SHORT:
                Tarn_sv_catpvf(sv, "(%d byte%s, need %d, after start byte 0x%02lx)", (int)curlen,
                               curlen == 1 ? "" : "s", (int)expectlen, (unsigned long)startbyte);
                break;
            case UTF8_BAD_OVERFLOW:
                Tarn_sv_catpvf(sv, "(overflow at 0x%lx, byte 0x%02x, after start byte 0x%02lx)",
                               (unsigned long)ouv, (unsigned)badbyte, (unsigned long)startbyte);
                break;
            case UTF8_BAD_SURROGATE:
                Tarn_sv_catpvf(sv, "(UTF-16 surrogate 0x%04lx)", (unsigned long)uv);
                break;
            case UTF8_BAD_OVERLONG:
                Tarn_sv_catpvf(sv, "(%d byte%s, need %d, after start byte 0x%02lx)", (int)expectlen,
                               expectlen == 1 ? "" : "s", (int)UNISKIP(uv), (unsigned long)startbyte);
                break;
            }
        }
        const char *desc = UTF8_RUNNING_OP_DESC();
        if (desc)
            Tarn_warner(WARN_UTF8, "%s in %s", SvPVX(sv), desc);
        else
            Tarn_warner(WARN_UTF8, "%s", SvPVX(sv));
    }
    if (retlen) {
        switch (reason) {
        case UTF8_BAD_SHORT:
            *retlen = curlen;
            break;
        case UTF8_BAD_NONCONT:
            *retlen = expectlen ? expectlen : 1;
            break;
        case UTF8_BAD_OVERFLOW:
        case UTF8_BAD_SURROGATE:
        case UTF8_BAD_OVERLONG:
        case UTF8_BAD_NONCHAR:
            *retlen = expectlen;
            break;
        default:
            *retlen = 1;
            break;
        }
        /* An accepted short sequence never tells the caller to skip past what is there. */
        if (curlen && *retlen > curlen)
            *retlen = curlen;
    }
    return 0;
}

UV Tarn_utf8n_to_uvchr(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags)
{
    return Tarn_utf8n_to_uvuni(s, curlen, retlen, flags);
}

UV Tarn_utf8_to_uvchr(const U8 *s, STRLEN *retlen)
{
    return Tarn_utf8n_to_uvuni(s, UTF8_MAXBYTES, retlen, Tarn_ckwarn(WARN_UTF8) ? 0 : UTF8dec_OK_ANY);
}

UV Tarn_utf8_to_uvuni(const U8 *s, STRLEN *retlen)
{
    return Tarn_utf8_to_uvchr(s, retlen);
}

/* The same decode, but never reading past e: for walks over a range whose last character may be cut. */
static UV S_utf8_to_uvchr_within(const U8 *s, const U8 *e, STRLEN *retlen)
{
    const STRLEN avail = (STRLEN)(e - s) < UTF8_MAXBYTES ? (STRLEN)(e - s) : UTF8_MAXBYTES;
    return Tarn_utf8n_to_uvuni(s, avail, retlen, Tarn_ckwarn(WARN_UTF8) ? 0 : UTF8dec_OK_ANY);
}

/* ---- Validity ---- */

/* The rare forms (5, 6, 7 and 13 bytes, and anything odd): the character's length when it is well
   formed and not overlong, else 0. */
static STRLEN S_is_utf8_char_slow(const U8 *s, STRLEN len)
{
    U8 u = *s;
    if (UTF8_IS_INVARIANT(u))
        return 1;
    if (!UTF8_IS_START(u))
        return 0;
    if (len < 2 || !UTF8_IS_CONTINUATION(s[1]))
        return 0;
    STRLEN slen = len - 1;
    s++;
    UV uv = len < 7 ? (UV)(u & (0x1f >> (len - 2))) : 0;
    while (slen--) {
        if (!UTF8_IS_CONTINUATION(*s))
            return 0;
        const UV ouv = uv;
        if (uv >> (sizeof(UV) * 8 - 6))
            return 0;
        uv = (uv << 6) | (UV)(*s & 0x3f);
        if (uv < ouv)
            return 0;
        s++;
    }
    if ((STRLEN)UNISKIP(uv) < len)
        return 0;
    return len;
}

/* Lengths 1 to 4 by byte ranges; the caller knows that len bytes are there. */
static inline bool S_is_utf8_char_fast(const U8 *p, STRLEN len)
{
    switch (len) {
    case 1:
        return p[0] < 0x80;
    case 2:
        return p[0] >= 0xc2 && p[0] <= 0xdf && UTF8_IS_CONTINUATION(p[1]);
    case 3:
        if (p[0] == 0xe0)
            return p[1] >= 0xa0 && p[1] <= 0xbf && UTF8_IS_CONTINUATION(p[2]);
        return p[0] >= 0xe1 && p[0] <= 0xef && UTF8_IS_CONTINUATION(p[1]) && UTF8_IS_CONTINUATION(p[2]);
    case 4:
        if (p[0] == 0xf0)
            return p[1] >= 0x90 && p[1] <= 0xbf && UTF8_IS_CONTINUATION(p[2]) && UTF8_IS_CONTINUATION(p[3]);
        return p[0] >= 0xf1 && p[0] <= 0xf4 && UTF8_IS_CONTINUATION(p[1]) && UTF8_IS_CONTINUATION(p[2])
               && UTF8_IS_CONTINUATION(p[3]);
    }
    return false;
}

static inline STRLEN S_is_utf8_char_len(const U8 *s, STRLEN len)
{
    if (len <= 4)
        return S_is_utf8_char_fast(s, len) ? len : 0;
    return S_is_utf8_char_slow(s, len);
}

STRLEN Tarn_is_utf8_char(const U8 *s)
{
    return S_is_utf8_char_len(s, UTF8SKIP(s));
}

bool Tarn_is_utf8_string_loclen(const U8 *s, STRLEN len, const U8 **ep, STRLEN *el)
{
    const U8 *x = s;
    const U8 *const send = s + (len ? len : strlen((const char *)s));
    STRLEN count = 0;

    while (x < send) {
        STRLEN c;
        if (UTF8_IS_INVARIANT(*x))
            c = 1;
        else if (!UTF8_IS_START(*x))
            break;
        else {
            c = UTF8SKIP(x);
            if (c > (STRLEN)(send - x) || !S_is_utf8_char_len(x, c))
                break;
        }
        x += c;
        count++;
    }
    if (ep)
        *ep = x;
    if (el)
        *el = count;
    return x == send;
}

bool Tarn_is_utf8_string(const U8 *s, STRLEN len)
{
    return Tarn_is_utf8_string_loclen(s, len, nullptr, nullptr);
}

bool Tarn_is_ascii_string(const U8 *s, STRLEN len)
{
    const U8 *const send = s + (len ? len : strlen((const char *)s));
    for (; s < send; s++)
        if (!UTF8_IS_INVARIANT(*s))
            return false;
    return true;
}

/* ---- Counting and stepping ---- */

static void S_warn_unexpected_end(void)
{
    if (Tarn_ckwarn_d(WARN_UTF8)) {
        const char *desc = UTF8_RUNNING_OP_DESC();
        if (desc)
            Tarn_warner(WARN_UTF8, "%s in %s", "Malformed UTF-8 character (unexpected end of string)", desc);
        else
            Tarn_warner(WARN_UTF8, "%s", "Malformed UTF-8 character (unexpected end of string)");
    }
}

/* Counts the characters of eight bytes at once while they are one- to four-byte forms whose
   continuation bytes are exactly where their start bytes say: there stepping by start bytes visits every
   byte that is not a continuation byte, so the count is theirs. *carry holds, as a word's top bits, the
   continuation bytes the previous word's last start byte still expects. Returns false for a word that does
   not pass (nothing counted). */
static inline bool S_utf8_count8(const U8 *s, U64 *carry, STRLEN *len)
{
    const U64 high = 0x8080808080808080ULL;
    U64 x;
    memcpy(&x, s, 8);
    const U64 b7 = x & high, b6 = (x << 1) & high, b5 = (x << 2) & high;
    if (!(b7 & b6 & b5)) {
        /* only ASCII and two-byte forms: the short test */
        const U64 two = b7 & b6, cont = b7 & ~b6;
        if (cont != ((two << 8) | *carry))
            return false;
        *carry = two >> 56;
        *len += 8 - (STRLEN)(((cont >> 7) * 0x0101010101010101ULL) >> 56);
        return true;
    }
    const U64 b4 = (x << 3) & high, b3 = (x << 4) & high;
    const U64 cont = b7 & ~b6;
    const U64 two = b7 & b6 & ~b5;
    const U64 three = b7 & b6 & b5 & ~b4;
    const U64 four = b7 & b6 & b5 & b4 & ~b3;
    const U64 want = (two << 8) | (three << 8) | (three << 16) | (four << 8) | (four << 16) | (four << 24);
    if ((b7 & b6 & b5 & b4 & b3) || cont != (want | *carry))
        return false;
    *carry = (two >> 56) | (three >> 56) | (three >> 48) | (four >> 56) | (four >> 48) | (four >> 40);
    /* the continuation bits, one per byte, summed into the top byte */
    *len += 8 - (STRLEN)(((cont >> 7) * 0x0101010101010101ULL) >> 56);
    return true;
}

STRLEN Tarn_utf8_length(const U8 *s, const U8 *e)
{
    STRLEN len = 0;
    if (e < s) {
        S_warn_unexpected_end();
        return 0;
    }
    while (s < e) {
        /* whole words while they pass; then back to the start of the character the last word began */
        U64 carry = 0;
        while (e - s >= 8 && S_utf8_count8(s, &carry, &len))
            s += 8;
        if (carry) {
            do
                s--;
            while (UTF8_IS_CONTINUATION(*s));
            len--;
        }
        /* one character at a time for a few, or to the end */
        for (int k = 0; k < 8 && s < e; k++) {
            const U8 t = UTF8SKIP(s);
            if ((STRLEN)(e - s) < t) {
                S_warn_unexpected_end();
                return len;
            }
            s += t;
            len++;
        }
    }
    return len;
}

IV Tarn_utf8_distance(const U8 *a, const U8 *b)
{
    return a < b ? -(IV)Tarn_utf8_length(a, b) : (IV)Tarn_utf8_length(b, a);
}

U8 *Tarn_utf8_hop(const U8 *s, I32 off)
{
    if (off >= 0) {
        while (off--)
            s += UTF8SKIP(s);
    }
    else {
        while (off++) {
            s--;
            while (UTF8_IS_CONTINUATION(*s))
                s--;
        }
    }
    return (U8 *)s;
}

/* ---- Bytes and UTF-8 ---- */

/* True when every character of the range fits in a byte: each byte 0x80 or above is a downgradeable
   start byte followed, inside the range, by a continuation byte. Counts those pairs. */
static bool S_utf8_downgradeable(const U8 *s, const U8 *send, STRLEN *pairs)
{
    STRLEN n = 0;
    while (s < send) {
        if (!UTF8_IS_INVARIANT(*s)) {
            if (!UTF8_IS_DOWNGRADEABLE_START(*s) || s + 1 >= send || !UTF8_IS_CONTINUATION(s[1]))
                return false;
            s++;
            n++;
        }
        s++;
    }
    if (pairs)
        *pairs = n;
    return true;
}

U8 *Tarn_utf8_to_bytes(U8 *s, STRLEN *len)
{
    U8 *const send = s + *len;
    if (!S_utf8_downgradeable(s, send, nullptr)) {
        *len = (STRLEN)-1;
        return nullptr;
    }
    U8 *d = s;
    const U8 *p = s;
    while (p < send) {
        if (UTF8_IS_INVARIANT(*p))
            *d++ = *p++;
        else {
            STRLEN ulen;
            const UV c = Tarn_utf8_to_uvchr(p, &ulen);
            *d++ = (U8)c;
            p += ulen;
        }
    }
    *d = '\0';
    *len = (STRLEN)(d - s);
    return s;
}

U8 *Tarn_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8)
{
    if (!*is_utf8)
        return (U8 *)s;
    const U8 *const send = s + *len;
    STRLEN pairs;
    if (!S_utf8_downgradeable(s, send, &pairs))
        return (U8 *)s;
    *is_utf8 = false;
    U8 *d;
    Newx(d, *len - pairs + 1, U8);
    U8 *const start = d;
    while (s < send) {
        if (UTF8_IS_INVARIANT(*s))
            *d++ = *s++;
        else {
            *d++ = UTF8_ACCUMULATE_PAIR(s[0], s[1]);
            s += 2;
        }
    }
    *d = '\0';
    *len = (STRLEN)(d - start);
    return start;
}

U8 *Tarn_bytes_to_utf8(const U8 *s, STRLEN *len)
{
    const U8 *const send = s + *len;
    if (*len > (STRLEN)(SSize_t)(((STRLEN)-1 >> 1) - 1))
        Tarn_croak_memory_wrap();
    U8 *d;
    Newx(d, (*len) * 2 + 1, U8);
    U8 *const start = d;
    while (s < send) {
        const U8 c = *s++;
        if (UTF8_IS_INVARIANT(c))
            *d++ = c;
        else {
            *d++ = UTF8_EIGHT_BIT_HI(c);
            *d++ = UTF8_EIGHT_BIT_LO(c);
        }
    }
    *d = '\0';
    *len = (STRLEN)(d - start);
    return start;
}

/* ---- UTF-16 ---- */

U8 *Tarn_utf16_to_utf8(U8 *p, U8 *d, I32 bytelen, I32 *newlen)
{
    U8 *const pend = p + bytelen;
    U8 *const dstart = d;
    if (bytelen & 1)
        Tarn_croak("panic: utf16_to_utf8: odd bytelen %lu", (unsigned long)(U32)bytelen);
    while (p < pend) {
        UV uv = ((UV)p[0] << 8) + p[1];
        p += 2;
        if (uv >= 0xd800 && uv <= 0xdbff) {
            if (p >= pend)
                Tarn_croak("Malformed UTF-16 surrogate");
            const UV low = ((UV)p[0] << 8) + p[1];
            p += 2;
            if (low < 0xdc00 || low > 0xdfff)
                Tarn_croak("Malformed UTF-16 surrogate");
            uv = ((uv - 0xd800) << 10) + (low - 0xdc00) + 0x10000;
        }
        else if (uv >= 0xdc00 && uv <= 0xdfff)
            Tarn_croak("Malformed UTF-16 surrogate");
        d = S_uv_to_utf8(d, uv);
    }
    *newlen = (I32)(d - dstart);
    return d;
}

/* Little-endian input: the units are swapped in the source itself, then read as big-endian. */
U8 *Tarn_utf16_to_utf8_reversed(U8 *p, U8 *d, I32 bytelen, I32 *newlen)
{
    if (bytelen & 1)
        Tarn_croak("panic: utf16_to_utf8_reversed: odd bytelen %lu", (unsigned long)(U32)bytelen);
    for (U8 *s = p, *const send = p + bytelen; s < send; s += 2) {
        const U8 tmp = s[0];
        s[0] = s[1];
        s[1] = tmp;
    }
    return Tarn_utf16_to_utf8(p, d, bytelen, newlen);
}

/* ---- Display ---- */

char *Tarn_pv_uni_display(SV *dsv, const U8 *spv, STRLEN len, STRLEN pvlim, UV flags)
{
    static const char escapes[][3] = {{'\a', 'a'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'}, {'\r', 'r'}, {'\\', '\\'}};
    const U8 *const e = spv + len;
    Tarn_sv_setpvn(dsv, "", 0);
    SvUTF8_off(dsv);
    for (const U8 *s = spv; s < e; s += UTF8SKIP(s)) {
        if (pvlim && SvCUR(dsv) >= pvlim) {
            Tarn_sv_catpvn(dsv, "...", 3);
            break;
        }
        const UV u = S_utf8_to_uvchr_within(s, e, nullptr);
        if (u < 256) {
            bool done = false;
            if (flags & UNIdisp_BACKSLASH) {
                for (const auto &esc : escapes) {
                    if ((U8)esc[0] == u) {
                        const char pair[2] = {'\\', esc[1]};
                        Tarn_sv_catpvn(dsv, pair, 2);
                        done = true;
                        break;
                    }
                }
            }
            if (!done && (flags & UNIdisp_ISPRINT) && isPRINT(u)) {
                const char c = (char)u;
                Tarn_sv_catpvn(dsv, &c, 1);
                done = true;
            }
            if (done)
                continue;
        }
        Tarn_sv_catpvf(dsv, "\\x{%lx}", (unsigned long)u);
    }
    return SvPVX(dsv);
}

