// sv_utf8.cpp: UTF-8 on values: upgrade and downgrade, character lengths and the position cache,
// string comparison and locale collation, and the calls into a source-encoding object.
#include "tarn.h"
#include "pp.h"

/* ---- Upgrade and downgrade ---- */

STRLEN Tarn_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra)
{
    if (sv == &TL_sv_undef)
        return 0;
    if (!SvPOK(sv)) {
        STRLEN len = 0;
        if (SvREADONLY(sv) && (SvPOKp(sv) || SvIOKp(sv) || SvNOKp(sv))) {
            (void)Tarn_sv_2pv_flags(sv, &len, flags);
            if (SvUTF8(sv)) {
                if (extra)
                    SvGROW(sv, SvCUR(sv) + extra);
                return len;
            }
        }
        else
            (void)Tarn_sv_pvn_force_flags(sv, &len, SVarg_GET_MAGIC);
    }
    if (SvUTF8(sv)) {
        if (extra)
            SvGROW(sv, SvCUR(sv) + extra);
        return SvCUR(sv);
    }
    if (SvIsCOW_shared_hash(sv))
        Tarn_sv_force_normal_flags(sv, 0);

    if (TL_encoding && !(flags & SVarg_NO_RECODE)) {
        Tarn_sv_recode_to_utf8(sv, TL_encoding);
        if (extra)
            SvGROW(sv, SvCUR(sv) + extra);
        return SvCUR(sv);
    }
    if (SvCUR(sv) == 0) {
        if (extra)
            SvGROW(sv, extra);
        SvUTF8_on(sv);
        return 0;
    }

    U8 *const s = (U8 *)SvPVX(sv);
    U8 *const e = s + SvCUR(sv);
    U8 *t = s;
    if (!(flags & SVarg_FORCE_UPGRADE)) {
        while (t < e && UTF8_IS_INVARIANT(*t))
            t++;
        if (t == e) {
            SvUTF8_on(sv);
            return SvCUR(sv);
        }
    }
    /* Every byte from t on may double. */
    const STRLEN invariant_head = (STRLEN)(t - s);
    const STRLEN size = extra + 2 * SvCUR(sv) - invariant_head + 1;
    if (SvLEN(sv) < size) {
        U8 *dst;
        Newx(dst, size, U8);
        memcpy(dst, s, invariant_head);
        U8 *d = dst + invariant_head;
        for (const U8 *p = t; p < e; p++) {
            if (UTF8_IS_INVARIANT(*p))
                *d++ = *p;
            else {
                *d++ = UTF8_EIGHT_BIT_HI(*p);
                *d++ = UTF8_EIGHT_BIT_LO(*p);
            }
        }
        *d = '\0';
        if (SvOOK(sv))
            Tarn_sv_backoff(sv);
        if (SvLEN(sv))
            Safefree(SvPVX(sv));
        SvPV_set(sv, (char *)dst);
        SvLEN_set(sv, size);
        SvCUR_set(sv, (STRLEN)(d - dst));
    }
    else {
        /* Room enough: count the bytes that grow, then convert in place from the end backwards. */
        STRLEN grow = 0;
        for (const U8 *p = t; p < e; p++)
            if (!UTF8_IS_INVARIANT(*p))
                grow++;
        const STRLEN newcur = SvCUR(sv) + grow;
        U8 *d = s + newcur;
        *d = '\0';
        for (const U8 *p = e; p > t;) {
            const U8 c = *--p;
            if (UTF8_IS_INVARIANT(c))
                *--d = c;
            else {
                *--d = UTF8_EIGHT_BIT_LO(c);
                *--d = UTF8_EIGHT_BIT_HI(c);
            }
        }
        SvCUR_set(sv, newcur);
    }
    SvUTF8_on(sv);
    return SvCUR(sv);
}

bool Tarn_sv_utf8_downgrade(SV *sv, bool fail_ok)
{
    if (SvPOKp(sv) && SvUTF8(sv)) {
        if (SvCUR(sv)) {
            if (SvIsCOW_shared_hash(sv))
                Tarn_sv_force_normal_flags(sv, 0);
            STRLEN len;
            U8 *s = SvPOK(sv) ? (len = SvCUR(sv), (U8 *)SvPVX(sv)) : (U8 *)Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC);
            if (!Tarn_utf8_to_bytes(s, &len)) {
                if (fail_ok)
                    return false;
                const char *desc = UTF8_RUNNING_OP_DESC();
                if (desc)
                    Tarn_croak("Wide character in %s", desc);
                Tarn_croak("Wide character");
            }
            SvCUR_set(sv, len);
        }
    }
    SvUTF8_off(sv);
    return true;
}

void Tarn_sv_utf8_encode(SV *sv)
{
    if (SvIsCOW_shared_hash(sv))
        Tarn_sv_force_normal_flags(sv, 0);
    if (SvREADONLY(sv))
        Tarn_croak("%s", TL_no_modify);
    (void)Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
    SvUTF8_off(sv);
}

bool Tarn_sv_utf8_decode(SV *sv)
{
    if (!SvPOKp(sv))
        return true;
    if (!Tarn_sv_utf8_downgrade(sv, true))
        return false;
    const U8 *const c = (const U8 *)SvPVX_const(sv);
    if (!Tarn_is_utf8_string(c, SvCUR(sv) + 1))
        return false;
    for (const U8 *p = c, *const e = c + SvCUR(sv); p < e; p++) {
        if (!UTF8_IS_INVARIANT(*p)) {
            SvUTF8_on(sv);
            break;
        }
    }
    return true;
}

/* ---- Character lengths and the position cache ---- */

/* The cache is the value's utf8 ('w') magic record: len holds the character length (-1 unknown) and ptr,
   when set, four words: the later pair H (characters, bytes), then the earlier pair L. A pair whose byte
   offset is 0 is empty. */
static MAGIC *S_utf8_cache_find(SV *sv)
{
    return Tarn_mg_find(sv, TARN_MAGIC_utf8);
}

/* A verify-mode failure: the message is built with the cache off, so that formatting the value cannot
   consult the cache that is being reported. */
static void S_utf8cache_off(void)
{
    Tarn_save_I8(&TL_utf8cache);
    TL_utf8cache = 0;
}

STRLEN Tarn_sv_len(SV *sv)
{
    if (!sv)
        return 0;
    if (SvGMAGICAL(sv))
        return Tarn_mg_length(sv);
    if (SvPOK(sv))
        return SvCUR(sv);
    STRLEN len;
    (void)Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC);
    return len;
}

STRLEN Tarn_sv_len_utf8(SV *sv)
{
    if (!sv)
        return 0;
    if (SvGMAGICAL(sv))
        return Tarn_mg_length(sv);
    STRLEN len;
    const U8 *const s = SvPOK(sv) ? (len = SvCUR(sv), (const U8 *)SvPVX_const(sv))
                                  : (const U8 *)Tarn_sv_2pv_flags(sv, &len, SVarg_GET_MAGIC | SVarg_CONST_RESULT);
    if (!TL_utf8cache)
        return Tarn_utf8_length(s, s + len);
    MAGIC *mg = SvMAGICAL(sv) ? S_utf8_cache_find(sv) : nullptr;
    if (mg && mg->mg_len != -1) {
        const STRLEN ulen = (STRLEN)mg->mg_len;
        if (TL_utf8cache < 0) {
            const STRLEN real = Tarn_utf8_length(s, s + len);
            if (real != ulen) {
                S_utf8cache_off();
                Tarn_croak("panic: sv_len_utf8 cache %lu real %lu for %-p", (unsigned long)ulen,
                           (unsigned long)real, sv);
            }
        }
        return ulen;
    }
    const STRLEN ulen = Tarn_utf8_length(s, s + len);
    if (!SvREADONLY(sv)) {
        if (!mg)
            mg = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_utf8, &TL_vtbl_utf8, nullptr, 0);
        mg->mg_len = ulen <= (STRLEN)I32_MAX ? (I32)ulen : -1;
    }
    return ulen;
}

/* Steps up to *n characters forward from start, never past send (a last character that overshoots is
   cut at send); *n becomes the number of characters passed. Returns the byte distance. */
static STRLEN S_sv_pos_u2b_forwards(const U8 *const start, const U8 *const send, STRLEN *n)
{
    const U8 *s = start;
    STRLEN left = *n;
    while (s < send && left) {
        s += UTF8SKIP(s);
        left--;
    }
    if (s > send)
        s = send;
    *n -= left;
    return (STRLEN)(s - start);
}

/* m characters lie between start and send. Walking backwards costs about twice as much per character,
   so it is chosen only when the distance from the end is less than half the distance from the start. */
static STRLEN S_sv_pos_u2b_midway(const U8 *const start, const U8 *send, STRLEN *n, const STRLEN m)
{
    if (*n >= m) {
        *n = m;
        return (STRLEN)(send - start);
    }
    STRLEN backw = m - *n;
    if (*n < 2 * backw)
        return S_sv_pos_u2b_forwards(start, send, n);
    while (backw--) {
        send--;
        while (send > start && UTF8_IS_CONTINUATION(*send))
            send--;
    }
    return (STRLEN)(send - start);
}

/* The character count from s to target, where m characters lie between s and end. */
static STRLEN S_sv_pos_b2u_midway(const U8 *const s, const U8 *const target, const U8 *end, STRLEN m)
{
    const STRLEN forw = (STRLEN)(target - s);
    const STRLEN backw = (STRLEN)(end - target);
    if (forw < 2 * backw)
        return Tarn_utf8_length(s, target);
    while (end > target) {
        end--;
        while (end > s && UTF8_IS_CONTINUATION(*end))
            end--;
        m--;
    }
    return m;
}

/* The sum of the squared gaps between four ordered points: how unevenly two cached positions split the
   string. Single precision is plenty for choosing. */
static inline float S_threeway_square(STRLEN a, STRLEN b, STRLEN c, STRLEN d)
{
    const float x = (float)(d - c), y = (float)(c - b), z = (float)(b - a);
    return x * x + y * y + z * z;
}

/* Keeps pair H and the new pair, in order: the later of the two is H. */
static inline void S_cache_drop_l(STRLEN *cache, STRLEN utf8, STRLEN byte)
{
    if (byte > cache[1]) {
        cache[2] = cache[0];
        cache[3] = cache[1];
        cache[0] = utf8;
        cache[1] = byte;
    }
    else {
        cache[2] = utf8;
        cache[3] = byte;
    }
}

static void S_utf8_mg_pos_cache_update(SV *sv, MAGIC **mgp, STRLEN byte, STRLEN utf8, STRLEN blen)
{
    if (SvREADONLY(sv))
        return;
    if (!*mgp && !(*mgp = S_utf8_cache_find(sv))) {
        *mgp = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_utf8, &TL_vtbl_utf8, nullptr, 0);
        (*mgp)->mg_len = -1;
    }
    MAGIC *const mg = *mgp;
    STRLEN *cache = (STRLEN *)mg->mg_ptr;
    if (!cache) {
        Newxz(cache, 4, STRLEN);
        mg->mg_ptr = (char *)cache;
    }
    if (TL_utf8cache < 0 && SvPOKp(sv)) {
        const U8 *const start = (const U8 *)SvPVX_const(sv);
        const STRLEN real = Tarn_utf8_length(start, start + byte);
        if (real != utf8) {
            S_utf8cache_off();
            Tarn_croak("panic: utf8_mg_pos_cache_update cache %lu real %lu for %-p", (unsigned long)utf8,
                       (unsigned long)real, sv);
        }
    }

    if (!cache[1]) {
        cache[0] = utf8;
        cache[1] = byte;
        return;
    }
    if (!cache[3]) {
        S_cache_drop_l(cache, utf8, byte);
        return;
    }
    /* Two pairs and a third candidate: keep the two that split the string most evenly. "Later" keeps
       pair H beside the new one, "earlier" keeps pair L. */
    const float existing = S_threeway_square(0, cache[3], cache[1], blen);
    float keep_earlier, keep_later;
    if (byte > cache[1]) {
        keep_earlier = S_threeway_square(0, cache[3], byte, blen);
        keep_later = S_threeway_square(0, cache[1], byte, blen);
    }
    else if (byte > cache[3]) {
        keep_earlier = S_threeway_square(0, cache[3], byte, blen);
        keep_later = S_threeway_square(0, byte, cache[1], blen);
    }
    else {
        keep_earlier = S_threeway_square(0, byte, cache[3], blen);
        keep_later = S_threeway_square(0, byte, cache[1], blen);
    }
    if (keep_later < keep_earlier) {
        if (keep_later < existing)
            S_cache_drop_l(cache, utf8, byte);
    }
    else if (keep_earlier < existing) {
        /* Pair H goes. */
        if (byte > cache[3]) {
            cache[0] = utf8;
            cache[1] = byte;
        }
        else {
            cache[0] = cache[2];
            cache[1] = cache[3];
            cache[2] = utf8;
            cache[3] = byte;
        }
    }
}

/* The byte offset of character *uoffset_p, walking from the nearest known point: the caller's pair
   (uoffset0, boffset0) at or before it, a cached pair, or the end when the length is known. An offset past
   the end gives the byte length, and *uoffset_p becomes the character offset actually reached, so that
   the pair offered to the cache is a true one. mgp caches the record between the two calls for an
   offset and a length. */
static STRLEN S_sv_pos_u2b_cached(SV *sv, MAGIC **mgp, const U8 *const start, const U8 *const send,
                                  STRLEN *uoffset_p, const STRLEN uoffset0, const STRLEN boffset0)
{
    const STRLEN uoffset = *uoffset_p;
    STRLEN boffset = 0;
    STRLEN reached = uoffset;
    bool found = false;

    if (!SvREADONLY(sv) && TL_utf8cache && (*mgp || (*mgp = S_utf8_cache_find(sv)))) {
        MAGIC *const mg = *mgp;
        if (mg->mg_ptr) {
            const STRLEN *const cache = (const STRLEN *)mg->mg_ptr;
            if (cache[0] == uoffset)
                return cache[1];
            if (cache[2] == uoffset)
                return cache[3];
            STRLEN ustart = uoffset0, bstart = boffset0, n;
            if (cache[0] < uoffset) {
                if (cache[0] > ustart) {
                    ustart = cache[0];
                    bstart = cache[1];
                }
                n = uoffset - ustart;
                if (mg->mg_len != -1) {
                    const STRLEN ulen = (STRLEN)mg->mg_len;
                    boffset = bstart + S_sv_pos_u2b_midway(start + bstart, send, &n, ulen > ustart ? ulen - ustart : 0);
                }
                else
                    boffset = bstart + S_sv_pos_u2b_forwards(start + bstart, send, &n);
            }
            else if (cache[2] < uoffset) {
                if (cache[2] > ustart) {
                    ustart = cache[2];
                    bstart = cache[3];
                }
                n = uoffset - ustart;
                boffset = bstart + S_sv_pos_u2b_midway(start + bstart, start + cache[1], &n, cache[0] - ustart);
            }
            else {
                n = uoffset - ustart;
                boffset = bstart + S_sv_pos_u2b_midway(start + bstart, start + cache[3], &n, cache[2] - ustart);
            }
            reached = ustart + n;
            found = true;
        }
        else if (mg->mg_len != -1) {
            const STRLEN ulen = (STRLEN)mg->mg_len;
            STRLEN n = uoffset - uoffset0;
            boffset = boffset0 + S_sv_pos_u2b_midway(start + boffset0, send, &n, ulen > uoffset0 ? ulen - uoffset0 : 0);
            reached = uoffset0 + n;
            found = true;
        }
    }

    if (!found || TL_utf8cache < 0) {
        STRLEN n = uoffset - uoffset0;
        const STRLEN real = boffset0 + S_sv_pos_u2b_forwards(start + boffset0, send, &n);
        if (found && real != boffset) {
            S_utf8cache_off();
            Tarn_croak("panic: sv_pos_u2b_cache cache %lu real %lu for %-p", (unsigned long)boffset,
                       (unsigned long)real, sv);
        }
        boffset = real;
        reached = uoffset0 + n;
    }
    if (TL_utf8cache)
        S_utf8_mg_pos_cache_update(sv, mgp, boffset, reached, (STRLEN)(send - start));
    *uoffset_p = reached;
    return boffset;
}

STRLEN Tarn_sv_pos_u2b_flags(SV *sv, STRLEN uoffset, STRLEN *lenp, U32 flags)
{
    STRLEN len;
    const U8 *const start = SvPOK(sv) ? (len = SvCUR(sv), (const U8 *)SvPVX_const(sv))
                                      : (const U8 *)Tarn_sv_2pv_flags(sv, &len, (I32)flags);
    if (!len) {
        if (lenp)
            *lenp = 0;
        return 0;
    }
    const U8 *const send = start + len;
    MAGIC *mg = nullptr;
    STRLEN ustart = uoffset;
    const STRLEN boffset = S_sv_pos_u2b_cached(sv, &mg, start, send, &ustart, 0, 0);
    if (lenp) {
        STRLEN uend = uoffset + *lenp;
        if (uend < uoffset)
            uend = (STRLEN)-1;
        const STRLEN bend = S_sv_pos_u2b_cached(sv, &mg, start, send, &uend, ustart, boffset);
        *lenp = bend - boffset;
    }
    return boffset;
}

void Tarn_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp)
{
    const STRLEN uoffset = (STRLEN)(IV)*offsetp;
    if (lenp) {
        STRLEN len = (STRLEN)(IV)*lenp;
        *offsetp = (I32)Tarn_sv_pos_u2b_flags(sv, uoffset, &len, SVarg_GET_MAGIC | SVarg_CONST_RESULT);
        *lenp = (I32)len;
    }
    else
        *offsetp = (I32)Tarn_sv_pos_u2b_flags(sv, uoffset, nullptr, SVarg_GET_MAGIC | SVarg_CONST_RESULT);
}

void Tarn_sv_pos_b2u(SV *sv, I32 *offsetp)
{
    if (!sv)
        return;
    STRLEN blen;
    const U8 *const s = (const U8 *)SvPV(sv, blen);
    if ((STRLEN)(IV)*offsetp > blen)
        Tarn_croak("panic: sv_pos_b2u: bad byte offset");
    const STRLEN byte = (STRLEN)*offsetp;
    const U8 *const send = s + byte;
    MAGIC *mg = nullptr;
    STRLEN len = 0;
    bool found = false;

    if (!SvREADONLY(sv) && TL_utf8cache && (mg = S_utf8_cache_find(sv))) {
        if (mg->mg_ptr) {
            const STRLEN *const cache = (const STRLEN *)mg->mg_ptr;
            if (cache[1] == byte) {
                *offsetp = (I32)cache[0];
                return;
            }
            if (cache[3] == byte) {
                *offsetp = (I32)cache[2];
                return;
            }
            if (cache[1] < byte) {
                if (mg->mg_len != -1) {
                    const STRLEN ulen = (STRLEN)mg->mg_len;
                    len = cache[0] + S_sv_pos_b2u_midway(s + cache[1], send, s + blen, ulen > cache[0] ? ulen - cache[0] : 0);
                }
                else
                    len = cache[0] + Tarn_utf8_length(s + cache[1], send);
            }
            else if (cache[3] < byte)
                len = cache[2] + S_sv_pos_b2u_midway(s + cache[3], send, s + cache[1], cache[0] - cache[2]);
            else
                len = S_sv_pos_b2u_midway(s, send, s + cache[3], cache[2]);
            found = true;
        }
        else if (mg->mg_len != -1) {
            len = S_sv_pos_b2u_midway(s, send, s + blen, (STRLEN)mg->mg_len);
            found = true;
        }
    }
    if (!found || TL_utf8cache < 0) {
        const STRLEN real = Tarn_utf8_length(s, send);
        if (found && real != len) {
            S_utf8cache_off();
            Tarn_croak("panic: sv_pos_b2u cache %lu real %lu for %-p", (unsigned long)len, (unsigned long)real, sv);
        }
        len = real;
    }
    *offsetp = (I32)len;
    if (TL_utf8cache)
        S_utf8_mg_pos_cache_update(sv, &mg, byte, len, blen);
}

STRLEN Tarn_sv_pos_b2u_forward(SV *sv, STRLEN byte)
{
    I32 off = (I32)byte;
    if (SvREADONLY(sv) || !TL_utf8cache || TL_utf8cache < 0 || SvGMAGICAL(sv) || !SvPOK(sv)) {
        Tarn_sv_pos_b2u(sv, &off);
        return (STRLEN)off;
    }
    const U8 *const s = (const U8 *)SvPVX_const(sv);
    MAGIC *mg = SvMAGICAL(sv) ? S_utf8_cache_find(sv) : nullptr;
    STRLEN *cache = mg ? (STRLEN *)mg->mg_ptr : nullptr;
    STRLEN chars;
    if (cache && cache[1] && cache[1] <= byte)
        chars = cache[0] + Tarn_utf8_length(s + cache[1], s + byte);
    else if (cache && cache[3] && cache[3] <= byte)
        chars = cache[2] + Tarn_utf8_length(s + cache[3], s + byte);
    else
        chars = Tarn_utf8_length(s, s + byte);
    if (!byte)
        return 0;
    if (!mg) {
        mg = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_utf8, &TL_vtbl_utf8, nullptr, 0);
        mg->mg_len = -1;
    }
    if (!cache) {
        Newxz(cache, 4, STRLEN);
        mg->mg_ptr = (char *)cache;
    }
    /* the even split the general update aims at would soon stop following a walk from the front to the
       end, and each step would count from further back: the pair just found becomes the later one */
    if (byte > cache[1]) {
        cache[2] = cache[0];
        cache[3] = cache[1];
        cache[0] = chars;
        cache[1] = byte;
    }
    return chars;
}

/* ---- Comparison and collation ---- */

/* The string form of a comparison operand: a null value is the empty string. */
static const char *S_cmp_operand(SV *sv, STRLEN *len)
{
    if (!sv) {
        *len = 0;
        return "";
    }
    return SvPOK(sv) ? (*len = SvCUR(sv), SvPVX_const(sv)) : Tarn_sv_2pv_flags(sv, len, SVarg_GET_MAGIC);
}

/* The byte side of a mixed comparison decoded through the source encoding, as a temporary value: mortal,
   so that a decode method that dies leaves nothing behind. */
static const char *S_recoded_operand(const char *pv, STRLEN *len)
{
    SV *const svrecode = Tarn_sv_2mortal(Tarn_newSVpvn(pv, *len));
    Tarn_sv_recode_to_utf8(svrecode, TL_encoding);
    return SvPOK(svrecode) ? (*len = SvCUR(svrecode), SvPVX_const(svrecode))
                           : Tarn_sv_2pv_flags(svrecode, len, SVarg_GET_MAGIC);
}

/* Exactly one side UTF-8, both non-empty, and not under the bytes pragma: the two must be brought to
   one form before their bytes mean the same thing. */
#define MIXED_OPERANDS(sv1, cur1, sv2, cur2) \
    ((cur1) && (cur2) && !SvUTF8(sv1) != !SvUTF8(sv2) && !IN_BYTES)

I32 Tarn_sv_eq(SV *sv1, SV *sv2)
{
    const char *pv1, *pv2;
    STRLEN cur1, cur2;
    char *tpv = nullptr;

    if (sv1 && sv1 == sv2 && (SvREADONLY(sv1) || SvFAKE(sv1) || SvROK(sv1) || SvGMAGICAL(sv1))) {
        /* Fetching the second operand may run get-magic or overloading again: keep the first result. */
        pv1 = S_cmp_operand(sv1, &cur1);
        sv1 = Tarn_newSVpvn_flags(pv1, cur1, SVs_TEMP | SvUTF8(sv2));
    }
    pv1 = S_cmp_operand(sv1, &cur1);
    pv2 = S_cmp_operand(sv2, &cur2);

    if (MIXED_OPERANDS(sv1, cur1, sv2, cur2)) {
        if (TL_encoding) {
            if (SvUTF8(sv1))
                pv2 = S_recoded_operand(pv2, &cur2);
            else
                pv1 = S_recoded_operand(pv1, &cur1);
            if (cur1 != cur2)
                return 0;
        }
        else {
            bool is_utf8 = true;
            if (SvUTF8(sv1)) {
                char *const pv = (char *)Tarn_bytes_from_utf8((const U8 *)pv1, &cur1, &is_utf8);
                if (is_utf8)
                    return 0;   /* a character above 0xff: no byte string equals it */
                if (pv != pv1)
                    pv1 = tpv = pv;
            }
            else {
                char *const pv = (char *)Tarn_bytes_from_utf8((const U8 *)pv2, &cur2, &is_utf8);
                if (is_utf8)
                    return 0;
                if (pv != pv2)
                    pv2 = tpv = pv;
            }
        }
    }
    const I32 eq = cur1 == cur2 && (pv1 == pv2 || memEQ(pv1, pv2, cur1));
    if (tpv)
        Safefree(tpv);
    return eq;
}

I32 Tarn_sv_cmp(SV *sv1, SV *sv2)
{
    STRLEN cur1, cur2;
    const char *pv1 = S_cmp_operand(sv1, &cur1);
    const char *pv2 = S_cmp_operand(sv2, &cur2);
    char *tpv = nullptr;

    if (MIXED_OPERANDS(sv1, cur1, sv2, cur2)) {
        if (SvUTF8(sv1)) {
            if (TL_encoding)
                pv2 = S_recoded_operand(pv2, &cur2);
            else
                pv2 = tpv = (char *)Tarn_bytes_to_utf8((const U8 *)pv2, &cur2);
        }
        else {
            if (TL_encoding)
                pv1 = S_recoded_operand(pv1, &cur1);
            else
                pv1 = tpv = (char *)Tarn_bytes_to_utf8((const U8 *)pv1, &cur1);
        }
    }

    I32 cmp;
    if (!cur1)
        cmp = cur2 ? -1 : 0;
    else if (!cur2)
        cmp = 1;
    else {
        const int retval = memcmp(pv1, pv2, cur1 < cur2 ? cur1 : cur2);
        if (retval)
            cmp = retval < 0 ? -1 : 1;
        else if (cur1 == cur2)
            cmp = 0;
        else
            cmp = cur1 < cur2 ? -1 : 1;
    }
    if (tpv)
        Safefree(tpv);
    return cmp;
}

I32 Tarn_sv_cmp_locale(SV *sv1, SV *sv2)
{
    if (TL_collation_standard)
        return Tarn_sv_cmp(sv1, sv2);

    STRLEN len1 = 0, len2 = 0;
    const char *const pv1 = sv1 ? Tarn_sv_collxfrm(sv1, &len1) : nullptr;
    const char *const pv2 = sv2 ? Tarn_sv_collxfrm(sv2, &len2) : nullptr;
    if (!pv1 || !len1) {
        if (pv2 && len2)
            return -1;
        return Tarn_sv_cmp(sv1, sv2);
    }
    if (!pv2 || !len2)
        return 1;
    const int retval = memcmp(pv1, pv2, len1 < len2 ? len1 : len2);
    if (retval)
        return retval < 0 ? -1 : 1;
    /* A locale may ignore some characters entirely: equal keys do not make equal strings. */
    return Tarn_sv_cmp(sv1, sv2);
}

static MAGIC *S_collxfrm_find(SV *sv)
{
    return Tarn_mg_find(sv, TARN_MAGIC_collxfrm);
}

/* The record's data is the whole key buffer: the 4-byte collation generation it was made under, then the
   key. A key of an older generation is stale and rebuilt. */
char *Tarn_sv_collxfrm(SV *sv, STRLEN *nxp)
{
    MAGIC *mg = SvMAGICAL(sv) ? S_collxfrm_find(sv) : nullptr;
    U32 gen;
    if (!mg || !mg->mg_ptr || (memcpy(&gen, mg->mg_ptr, sizeof gen), gen != TL_collation_ix)) {
        if (mg) {
            Safefree(mg->mg_ptr);
            mg->mg_ptr = nullptr;
        }
        STRLEN len;
        const char *const s = SvPV(sv, len);
        STRLEN xlen;
        char *const xf = Tarn_mem_collxfrm(s, len, &xlen);
        /* The fetch may have run get-magic, which can change the chain. */
        mg = S_collxfrm_find(sv);
        if (xf) {
            if (!mg)
                mg = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_collxfrm, &TL_vtbl_collxfrm, nullptr, 0);
            else
                Safefree(mg->mg_ptr);
            mg->mg_ptr = xf;
            mg->mg_len = (I32)xlen;
        }
        else if (mg) {
            Safefree(mg->mg_ptr);
            mg->mg_ptr = nullptr;
            mg->mg_len = -1;
        }
    }
    if (mg && mg->mg_ptr) {
        *nxp = (STRLEN)mg->mg_len;
        return mg->mg_ptr + sizeof(TL_collation_ix);
    }
    *nxp = 0;
    return nullptr;
}

/* ---- Encoding-object hooks ---- */

/* The encoding object's methods run in a frame of their own: their mortals are freed on return, and a method
   that matches patterns leaves the caller's captures alone. The scope puts both back when a method dies. */
static void S_encoding_frame_enter(void)
{
    ENTER;
    SAVETMPS;
    Tarn_save_matchkit_context();
}

static void S_encoding_frame_leave(void)
{
    FREETMPS;
    LEAVE;
}

char *Tarn_sv_recode_to_utf8(SV *sv, SV *encoding)
{
    if (!(SvPOK(sv) && !SvUTF8(sv) && !IN_BYTES && SvROK(encoding)))
        return SvPOKp(sv) ? SvPVX(sv) : nullptr;

    S_encoding_frame_enter();
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 2);
    PUSHs(encoding);
    PUSHs(sv);
    PUTBACK;
    Tarn_call_method("decode", G_SCALAR);
    SPAGAIN;
    SV *const uni = POPs;
    PUTBACK;
    STRLEN len;
    const char *const s = SvPV(uni, len);
    if (s != SvPVX_const(sv)) {
        SvGROW(sv, len + 1);
        Move(s, SvPVX(sv), len + 1, char);
        SvCUR_set(sv, len);
    }
    S_encoding_frame_leave();
    SvUTF8_on(sv);
    return SvPVX(sv);
}

bool Tarn_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offset, char *tstr, int tlen)
{
    if (!(SvPOK(ssv) && SvPOK(dsv) && SvROK(encoding) && offset))
        Tarn_croak("Invalid argument to sv_cat_decode");

    S_encoding_frame_enter();
    SV *const offsv = Tarn_sv_2mortal(Tarn_newSViv(*offset));
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 5);
    PUSHs(encoding);
    PUSHs(dsv);
    PUSHs(ssv);
    PUSHs(offsv);
    PUSHs(Tarn_newSVpvn_flags(tstr, (STRLEN)tlen, SVs_TEMP));
    PUTBACK;
    Tarn_call_method("cat_decode", G_SCALAR);
    SPAGAIN;
    SV *const result = POPs;
    const bool ret = SvTRUE(result);
    PUTBACK;
    *offset = SvIOK(offsv) ? (int)SvIVX(offsv) : (int)Tarn_sv_2iv_flags(offsv, SVarg_GET_MAGIC);
    S_encoding_frame_leave();
    return ret;
}

char *Tarn_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags)
{
    return Tarn_pv_uni_display(dsv, (const U8 *)SvPVX_const(ssv), SvCUR(ssv), pvlim, flags);
}
