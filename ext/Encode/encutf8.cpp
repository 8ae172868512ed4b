// encutf8.cpp: the codec behind the UTF-8 encodings (Encode::utf8: lax, or strict for objects whose
// strict_utf8 entry is true) and the functions that look at or set a value's UTF-8 flag directly.
#include "encode_int.h"

#include <string.h>

/* Room for len more bytes and the NUL in dst, growing by half again so that appends stay linear. */
static U8 *S_room(SV *dst, STRLEN len)
{
    const STRLEN need = SvCUR(dst) + len + 1;
    if (SvLEN(dst) < need)
        Tarn_sv_grow(dst, need + need / 2);
    return (U8 *)SvPVX(dst) + SvCUR(dst);
}

static void S_append(SV *dst, const U8 *p, STRLEN len)
{
    U8 *const d = S_room(dst, len);
    memcpy(d, p, len);
    SvCUR_set(dst, SvCUR(dst) + len);
}

static bool S_strict_utf8(SV *obj)
{
    if (!SvROK(obj) || SvTYPE(SvRV(obj)) != SVt_PVHV)
        return false;
    HV *const hv = (HV *)SvRV(obj);
    if (!hv_exists(hv, "strict_utf8", 11))
        return false;
    SV **const svp = hv_fetch(hv, "strict_utf8", 11, 0);
    return svp && SvTRUE(*svp);
}

/* The lenient decoder's allowances: empty input, 0xfe/0xff first bytes, short sequences, surrogates and
   U+FFFF; quiet. */
#define S_LAX (UTF8dec_QUIET | UTF8dec_OK_EMPTY | UTF8dec_OK_FE_FF | UTF8dec_OK_SHORT | UTF8dec_OK_SURROGATE | UTF8dec_OK_FFFF)

/* The end of the well-formed character at s that the run takes without the decoder (ASCII and the common
   two-, three- and four-byte forms: no surrogate, not U+FFFE or U+FFFF, nothing above U+10FFFF), or s. */
static inline const U8 *S_char_ok(const U8 *s, const U8 *e)
{
    const U8 b = *s;
    if (b < 0x80)
        return s + 1;
    if (b >= 0xc2 && b <= 0xdf && e - s >= 2 && (s[1] & 0xc0) == 0x80)
        return s + 2;
    if (b >= 0xe0 && b <= 0xef && e - s >= 3 && (s[1] & 0xc0) == 0x80 && (s[2] & 0xc0) == 0x80) {
        const UV cp = ((UV)(b & 0x0f) << 12) | ((UV)(s[1] & 0x3f) << 6) | (s[2] & 0x3f);
        return cp >= 0x800 && (cp < 0xd800 || cp > 0xdfff) && cp < 0xfffe ? s + 3 : s;
    }
    if (b >= 0xf0 && b <= 0xf4 && e - s >= 4 && (s[1] & 0xc0) == 0x80 && (s[2] & 0xc0) == 0x80
        && (s[3] & 0xc0) == 0x80) {
        const UV cp = ((UV)(b & 0x07) << 18) | ((UV)(s[1] & 0x3f) << 12) | ((UV)(s[2] & 0x3f) << 6)
                      | (s[3] & 0x3f);
        return cp >= 0x10000 && cp <= 0x10ffff ? s + 4 : s;
    }
    return s;
}

/* Bit 7 of each byte of y that is zero (and perhaps of a byte above one that is: callers only lose speed). */
static inline U64 S_zero_bytes(U64 y)
{
    return (y - 0x0101010101010101ULL) & ~y & 0x8080808080808080ULL;
}

/* True when the eight bytes at s are characters S_char_ok takes, of one to four bytes, with the
   continuation bytes exactly where their start bytes say; *carry holds, as a word's top bits, the
   continuation bytes the previous word's last character still expects. Three-byte forms starting 0xe0,
   0xed or 0xef, which need their value checked, fail the word. */
static inline bool S_word_ok(const U8 *s, U64 *carry)
{
    const U64 high = 0x8080808080808080ULL;
    U64 x;
    memcpy(&x, s, 8);
    if (!(x & high) && !*carry)
        return true;
    const U64 b6 = (x << 1) & high, b5 = (x << 2) & high, b7 = x & high;
    /* 0xc0 and 0xc1 start only over-long forms: bits 1-4 of a two-byte start must not all be clear */
    const U64 t = x & 0x1e1e1e1e1e1e1e1eULL;
    const U64 long_enough = ((t + 0x7f7f7f7f7f7f7f7fULL) | t) & high;
    if (!(b7 & b6 & b5)) {
        /* only ASCII and two-byte forms: the short test */
        const U64 two = b7 & b6;
        if ((b7 & ~b6) != ((two << 8) | *carry) || (two & ~long_enough))
            return false;
        *carry = two >> 56;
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
    if (two & ~long_enough)
        return false;
    if (three) {
        const U64 lo = x & 0x0f0f0f0f0f0f0f0fULL;
        const U64 e0 = S_zero_bytes(lo), ed = S_zero_bytes(lo ^ 0x0d0d0d0d0d0d0d0dULL);
        if (three & (e0 | ed | S_zero_bytes(lo ^ 0x0f0f0f0f0f0f0f0fULL)))
            return false;
    }
    if (four) {
        /* 0xf1-0xf3 start only good forms; 0xf0 needs a second byte of 0x90 or more (else over-long), 0xf4
           one below 0x90 (else above U+10FFFF), 0xf5-0xf7 none; a 0xf0 or 0xf4 whose second byte lies in
           the next word fails */
        const U64 lo = x & 0x0707070707070707ULL;
        const U64 f0 = S_zero_bytes(lo), f4 = S_zero_bytes(lo ^ 0x0404040404040404ULL);
        const U64 over = ((lo + 0x0303030303030303ULL) & 0x0808080808080808ULL) << 4;
        const U64 nib = (x >> 8) & 0x3030303030303030ULL;
        const U64 big = ((nib + 0x7f7f7f7f7f7f7f7fULL) | nib) & high;
        if (four & (over | (f0 & ~big) | (f4 & big) | ((f0 | f4) & 0x8000000000000000ULL)))
            return false;
    }
    *carry = (two >> 56) | (three >> 56) | (three >> 48) | (four >> 56) | (four >> 48) | (four >> 40);
    return true;
}

static const U8 *process_utf8(SV *dst, const U8 *s, const U8 *e, int check, SV *fallback_cb, bool encode,
                              bool strict, bool stop_at_partial)
{
    SvPOK_only(dst);
    SvCUR_set(dst, 0);
    while (s < e) {
        /* A span of well-formed text (ASCII, eight bytes at a time where it can, and the common two-, three-
           and four-byte forms up to U+10FFFF, checked here without the decoder) goes across at once;
           anything else (surrogates, U+FFFE/U+FFFF, longer forms, faults) goes the decoder's way below. */
        const U8 *run = s;
        for (;;) {
            /* whole words while they pass; then back to the start of the character the last one began,
               and a few characters one at a time before the next word */
            U64 carry = 0;
            while (e - run >= 8 && S_word_ok(run, &carry))
                run += 8;
            if (carry)
                do
                    run--;
                while (UTF8_IS_CONTINUATION(*run));
            const U8 *const pause = e - run > 16 ? run + 16 : e;
            bool stuck = false;
            while (run < pause && !stuck) {
                const U8 *const next = S_char_ok(run, e);
                stuck = next == run;
                run = next;
            }
            if (stuck || run >= e)
                break;
        }
        if (run > s) {
            S_append(dst, s, (STRLEN)(run - s));
            s = run;
            continue;
        }
        const U8 c = *s;
        UV uv = c;
        STRLEN ulen = 1;
        bool whole = false;
        if (UTF8_IS_START(c)) {
            const STRLEN skip = UTF8SKIP(s);
            if (skip > (STRLEN)(e - s)) {
                if (stop_at_partial || (check & ENCODE_STOP_AT_PARTIAL))
                    break;
            } else {
                STRLEN len = 0;
                UV cp = Tarn_utf8n_to_uvuni(s, (STRLEN)(e - s), &len, strict ? UTF8dec_QUIET : S_LAX);
                bool ok = len != (STRLEN)-1 && len != 0 && !(strict && cp > 0x10ffff);
                if (ok) {
                    S_append(dst, s, len);
                    s += len;
                    continue;
                }
                if (strict) {
                    cp = Tarn_utf8n_to_uvuni(s, (STRLEN)(e - s), &len, S_LAX);
                    if (len != (STRLEN)-1 && len != 0) {
                        uv = cp;
                        ulen = len;
                        whole = true;
                    }
                }
            }
        }
        /* a malformed unit: the byte alone, or a whole character strict decoding refused */
        if (check & ENCODE_DIE_ON_ERR) {
            if (encode)
                Tarn_croak("\"\\x{%04lx}\" does not map to %s", (unsigned long)uv, "utf8");
            Tarn_croak("%s \"\\x%02lX\" does not map to Unicode", "utf8", (unsigned long)uv);
        }
        if (check & ENCODE_WARN_ON_ERR) {
            if (encode)
                Tarn_warner(packWARN(WARN_UTF8), "\"\\x{%04lx}\" does not map to %s", (unsigned long)uv, "utf8");
            else
                Tarn_warner(packWARN(WARN_UTF8), "%s \"\\x%02lX\" does not map to Unicode", "utf8",
                            (unsigned long)uv);
        }
        if (check & ENCODE_RETURN_ON_ERR)
            break;
        if (check & (ENCODE_TARNQQ | ENCODE_HTMLCREF | ENCODE_XMLCREF)) {
            SV *const sub = SvOK(fallback_cb) ? do_fallback_cb(uv, fallback_cb)
                            : (check & ENCODE_TARNQQ)
                                ? Tarn_sv_2mortal(whole ? Tarn_newSVpvf("\\x{%04lX}", (unsigned long)uv)
                                                        : Tarn_newSVpvf("\\x%02lX", (unsigned long)uv))
                            : (check & ENCODE_HTMLCREF) ? Tarn_sv_2mortal(Tarn_newSVpvf("&#%lu;", (unsigned long)uv))
                                                        : Tarn_sv_2mortal(Tarn_newSVpvf("&#x%lx;", (unsigned long)uv));
            STRLEN sublen;
            /* decoding builds UTF-8: a replacement goes in as its UTF-8 form; encoding takes its bytes */
            const char *const p = encode ? SvPV(sub, sublen) : Tarn_sv_2pvutf8(sub, &sublen);
            S_append(dst, (const U8 *)p, sublen);
        } else
            S_append(dst, (const U8 *)"\xef\xbf\xbd", 3);
        s += ulen;
    }
    *S_room(dst, 0) = 0;
    return s;
}

/* Keeps in src only its bytes from stop to end (which lie in a buffer src may own). */
static void S_trim(SV *src, const U8 *stop, const U8 *e)
{
    /* setpvn moves bytes of the value's own buffer safely, and keeps its UTF-8 flag */
    Tarn_sv_setpvn(src, (const char *)stop, (STRLEN)(e - stop));
}

/* The bytes of src to walk, and its end: a private copy when script code may run during the walk (a warning
   hook, a fallback sub), so that the walk never reads bytes a script has freed. */
static const U8 *S_walk_bytes(SV *src, int check, SV *fallback_cb, const U8 **end)
{
    STRLEN slen = 0;
    const U8 *s = SvOK(src) ? (const U8 *)SvPV(src, slen) : (const U8 *)"";
    if ((check & ENCODE_WARN_ON_ERR) || SvOK(fallback_cb))
        s = (const U8 *)SvPVX(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)s, slen)));
    *end = s + slen;
    return s;
}

TARN_XS(XS_Encode__utf8_decode_xs_impl)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "obj, src, check_sv = &TL_sv_no");
    SV *const obj = ST(0);
    SV *src = ST(1);
    SV *fallback_cb;
    const int check = Encode_check_of(items > 2 ? ST(2) : &TL_sv_no, &fallback_cb);
    bool stop_at_partial = false;
    {
        dSP;
        ENTER;
        SAVETMPS;
        PUSHMARK(sp);
        XPUSHs(obj);
        PUTBACK;
        const I32 n = Tarn_call_method("renewed", G_SCALAR);
        SPAGAIN;
        if (n == 1) {
            SV *const r = POPs;
            stop_at_partial = SvIV(r) != 0;
        }
        PUTBACK;
        FREETMPS;
        LEAVE;
    }
    if (SvOK(src) && SvUTF8(src)) {
        STRLEN len = 0;
        (void)SvPV(src, len);
        /* a constant is not changed in place: its bytes are downgraded in a copy */
        if (SvREADONLY(src))
            src = Tarn_sv_2mortal(Tarn_newSVsv(src));
        U8 *const p = (U8 *)Tarn_sv_pvn_force_flags(src, &len, 0);
        if (!Tarn_utf8_to_bytes(p, &len))
            Tarn_croak("Cannot decode string with wide characters");
        SvCUR_set(src, len);
        SvUTF8_off(src);
    }
    const U8 *e;
    const U8 *const s = S_walk_bytes(src, check, fallback_cb, &e);
    SV *const dst = Tarn_sv_2mortal(Tarn_newSV((STRLEN)(e - s) + 1));
    const U8 *const stop = process_utf8(dst, s, e, check, fallback_cb, false, S_strict_utf8(obj), stop_at_partial);
    if (check && !(check & ENCODE_LEAVE_SRC))
        S_trim(ST(1), stop, e);
    SvUTF8_on(dst);
    XSRETURN_SV(dst);
}

TARN_XS(XS_Encode__utf8_encode_xs_impl)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "obj, src, check_sv = &TL_sv_no");
    SV *const obj = ST(0);
    SV *const src = ST(1);
    SV *fallback_cb;
    const int check = Encode_check_of(items > 2 ? ST(2) : &TL_sv_no, &fallback_cb);
    const U8 *e;
    const U8 *const s = S_walk_bytes(src, check, fallback_cb, &e);
    const STRLEN slen = (STRLEN)(e - s);
    SV *const dst = Tarn_sv_2mortal(Tarn_newSV(slen + 1));
    SvPOK_only(dst);
    SvCUR_set(dst, 0);
    const U8 *stop = e;
    if (SvOK(src) && SvUTF8(src)) {
        if (S_strict_utf8(obj))
            stop = process_utf8(dst, s, e, check, fallback_cb, true, true, false);
        else
            S_append(dst, s, slen);
    } else {
        U8 *d = S_room(dst, slen * 2);
        for (const U8 *p = s; p < e; p++) {
            if (*p < 0x80)
                *d++ = *p;
            else {
                *d++ = UTF8_EIGHT_BIT_HI(*p);
                *d++ = UTF8_EIGHT_BIT_LO(*p);
            }
        }
        SvCUR_set(dst, (STRLEN)(d - (U8 *)SvPVX(dst)));
    }
    *S_room(dst, 0) = 0;
    if (check && !(check & ENCODE_LEAVE_SRC))
        S_trim(src, stop, e);
    SvPOK_only(dst);
    XSRETURN_SV(dst);
}

TARN_XS(XS_Encode__bytes_to_utf8_impl)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "sv, ...");
    if (items == 2)
        Tarn_croak("panic_unimplemented");
    SV *const sv = ST(0);
    STRLEN len = 0;
    const U8 *const s = (const U8 *)SvPV(sv, len);
    U8 *const converted = Tarn_bytes_to_utf8(s, &len);
    Tarn_sv_setpvn(sv, (const char *)converted, len);
    SvUTF8_on(sv);
    Tarn_safesysfree(converted);
    XSRETURN_IV((IV)len);
}

TARN_XS(XS_Encode__utf8_to_bytes_impl)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "sv, ...");
    if (items >= 2)
        Tarn_croak("panic_unimplemented");
    SV *const sv = ST(0);
    STRLEN len = 0;
    U8 *const s = (U8 *)Tarn_sv_pvn_force_flags(sv, &len, SVarg_GET_MAGIC);
    if (!Tarn_utf8_to_bytes(s, &len))
        XSRETURN_IV(0);
    SvCUR_set(sv, len);
    SvUTF8_off(sv);
    XSRETURN_IV((IV)len);
}

TARN_XS(XS_Encode_is_utf8_impl)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "sv, check = 0");
    SV *sv = ST(0);
    const bool check = items > 1 && SvTRUE(ST(1));
    bool copied = false;
    if (SvGMAGICAL(sv)) {
        sv = Tarn_newSVsv(sv);
        copied = true;
    }
    bool yes = SvUTF8(sv) != 0;
    if (yes && check)
        yes = SvPOK(sv) && (SvCUR(sv) == 0 || Tarn_is_utf8_string((const U8 *)SvPVX(sv), SvCUR(sv)));
    if (copied)
        SvREFCNT_dec(sv);
    XSRETURN_SV(yes ? &TL_sv_yes : &TL_sv_no);
}

/* _utf8_on and _utf8_off: the flag's previous state, then the flag set or cleared (ix 1 or 0). */
TARN_XS(XS_Encode__utf8_flag)
{
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    SV *const sv = ST(0);
    if (!SvPOK(sv))
        XSRETURN_UNDEF;
    const IV prev = SvUTF8(sv) ? (IV)SVf_UTF8 : 0;
    if (ix)
        SvUTF8_on(sv);
    else
        SvUTF8_off(sv);
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSViv(prev)));
}

const struct tarn_xs_entry Encode_codec_subs[2] = {
    {"Encode::utf8::decode_xs", XS_Encode__utf8_decode_xs_impl, nullptr, 0},
    {"Encode::utf8::encode_xs", XS_Encode__utf8_encode_xs_impl, nullptr, 0},
};

const struct tarn_xs_entry Encode_flag_subs[5] = {
    {"Encode::_bytes_to_utf8", XS_Encode__bytes_to_utf8_impl, "$;@", 0},
    {"Encode::_utf8_to_bytes", XS_Encode__utf8_to_bytes_impl, "$;@", 0},
    {"Encode::is_utf8", XS_Encode_is_utf8_impl, "$;$", 0},
    {"Encode::_utf8_on", XS_Encode__utf8_flag, "$", 1},
    {"Encode::_utf8_off", XS_Encode__utf8_flag, "$", 0},
};
