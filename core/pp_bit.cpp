// pp_bit.cpp: the bitwise operators & | ^ ~ on numbers and on strings, the string bit engine, and logical !.
#include "pp_num.h"

/* ---- Logical not. ---- */

OP *Tarn_pp_not(void)
{
    if (TARNPP_AMAGIC_UN(TARN_AMG_not))
        return TL_op->op_next;
    SV *const sv = *TL_stack_sp;
    *TL_stack_sp = SvTRUE(sv) ? &TL_sv_no : &TL_sv_yes;
    return TL_op->op_next;
}

/* ---- & | ^ ---- */

/* The three combinations, of bytes or of code points alike. */
static inline UV S_combine(I32 type, UV l, UV r)
{
    return type == OP_BIT_AND ? (l & r) : type == OP_BIT_OR ? (l | r) : (l ^ r);
}

/* The signed value of an operand without get-magic (the op ran it already). */
static inline IV S_iv_nomg(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, 0);
}

static inline UV S_uv_nomg(SV *sv)
{
    return SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, 0);
}

static OP *S_bitop(int method)
{
    OP *const op = TL_op;
    if (TARNPP_AMAGIC_BIN(method, true))
        return op->op_next;
    SV *const targ = TarnPP_holder(op, TL_stack_sp);
    SV *const left = TL_stack_sp[-1];
    SV *const right = TL_stack_sp[0];
    if (SvGMAGICAL(left))
        Tarn_mg_get(left);
    if (SvGMAGICAL(right))
        Tarn_mg_get(right);
    const I32 type = op->op_type;

    if (SvNIOKp(left) || SvNIOKp(right)) {
        /* |= and ^= on an undefined plain variable count it as 0 without a conversion (and so without a
           warning); &= reads it like any other operand */
        const bool useleft = type == OP_BIT_AND || TarnPP_use_left(op, left);
        if (op->op_private & HINT_INTEGER) {
            const IV r = S_iv_nomg(right);
            const IV l = useleft ? S_iv_nomg(left) : 0;
            Tarn_sv_setiv(targ, (IV)S_combine(type, (UV)l, (UV)r));
        }
        else {
            const UV r = S_uv_nomg(right);
            const UV l = useleft ? S_uv_nomg(left) : 0;
            Tarn_sv_setuv(targ, S_combine(type, l, r));
        }
    }
    else
        Tarn_do_vop(type, targ, left, right);
    return TarnPP_bin_done(targ);
}

OP *Tarn_pp_bit_and(void)
{
    return S_bitop(TARN_AMG_band);
}

/* | and ^ */
OP *Tarn_pp_bit_or(void)
{
    return S_bitop(TL_op->op_type == OP_BIT_XOR ? TARN_AMG_bxor : TARN_AMG_bor);
}

/* ---- The string bit engine. ---- */

/* The next character of a UTF-8 string, decoded permissively (empty input, the 0xfe and 0xff forms,
   surrogates and U+FFFF accepted); the pointer always moves on, and never past the end. */
static inline UV S_next_char(const U8 **p, const U8 *end)
{
    const STRLEN avail = (STRLEN)(end - *p);
    STRLEN l;
    const UV c = Tarn_utf8n_to_uvuni(*p, avail, &l, 0x69);
    *p += l && l <= avail ? l : avail;
    return c;
}

/* Character by character over two UTF-8 strings into a new buffer, which the target takes over; for | and ^
   the undecoded rest of the longer string follows unchanged. The output can outgrow its estimate only
   through malformed input (a decoded character longer than the bytes it came from), so it is grown when
   an append might not fit. */
static void S_vop_utf8(I32 type, SV *targ, const U8 *lc, STRLEN llen, const U8 *rc, STRLEN rlen)
{
    STRLEN size = (type == OP_BIT_AND ? (llen < rlen ? llen : rlen) : llen + rlen) + 1;
    char *buf;
    Newxz(buf, size, char);
    STRLEN out = 0;
    const U8 *const lend = lc + llen, *const rend = rc + rlen;
    while (lc < lend && rc < rend) {
        const UV l = S_next_char(&lc, lend);
        const UV r = S_next_char(&rc, rend);
        if (size - out < UTF8_MAXBYTES + 1) {
            size += UTF8_MAXBYTES + 1 + size / 2;
            Renew(buf, size, char);
        }
        const UV c = S_combine(type, l, r);
        out = (STRLEN)((char *)Tarn_uvuni_to_utf8_flags((U8 *)buf + out, c, 0) - buf);
    }
    buf[out] = '\0';
    const U8 *rest = nullptr;
    STRLEN restlen = 0;
    if (type != OP_BIT_AND) {
        rest = rc < rend ? rc : lc;
        restlen = (STRLEN)(rc < rend ? rend - rc : lend - lc);
    }
    char *restcopy = nullptr;
    if (restlen) {
        /* the rest may lie in the target's own buffer, which the new one replaces */
        Newx(restcopy, restlen, char);
        memcpy(restcopy, rest, restlen);
    }
    Tarn_sv_usepvn_flags(targ, buf, out, SVarg_HAS_NUL);
    if (restcopy) {
        Tarn_sv_catpvn_flags(targ, restcopy, restlen, 0);
        Safefree(restcopy);
    }
    SvUTF8_on(targ);
}

void Tarn_do_vop(I32 type, SV *targ, SV *left, SV *right)
{
    if (type != OP_BIT_AND && type != OP_BIT_OR && type != OP_BIT_XOR)
        Tarn_croak("panic: do_vop called for op %u (%s)", (unsigned)type, TL_op_name[type]);

    /* |= and ^= read an undefined variable as the empty string, without a warning */
    if (targ != left || (type != OP_BIT_AND && !TarnPP_okflags(left) && !SvGMAGICAL(left)))
        Tarn_sv_setpvn(targ, "", 0);

    STRLEN llen, rlen;
    const char *lc = targ == left ? Tarn_sv_pvn_force_flags(left, &llen, 0) : SvPV_flags(left, llen, 0);
    if (targ != left)
        (void)Tarn_sv_pvn_force_flags(targ, nullptr, 0);
    const char *rc = SvPV_flags(right, rlen, 0);

    bool lutf8 = SvUTF8(left) && !IN_BYTES;
    bool rutf8 = SvUTF8(right) && !IN_BYTES;
    if (lutf8 != rutf8) {
        /* the byte operand takes part through an upgraded copy */
        SV *const copy = Tarn_newSVpvn_flags(lutf8 ? rc : lc, lutf8 ? rlen : llen, SVs_TEMP);
        (void)Tarn_sv_utf8_upgrade_flags_grow(copy, 0, 0);
        if (lutf8)
            rc = SvPV_flags(copy, rlen, 0);
        else
            lc = SvPV_flags(copy, llen, 0);
        lutf8 = rutf8 = true;
    }

    const STRLEN len = llen < rlen ? llen : rlen;
    if (lutf8) {
        SvPOK_only(targ);
        S_vop_utf8(type, targ, (const U8 *)lc, llen, (const U8 *)rc, rlen);
    }
    else {
        const STRLEN outlen = type == OP_BIT_AND ? len : (llen > rlen ? llen : rlen);
        char *const dc = SvGROW(targ, outlen + 1);
        /* growing may have moved the target's buffer, which is the left operand's in x op= y (and the
           right one's too in x op= x) */
        if (targ == left) {
            if (rc == lc)
                rc = dc;
            lc = dc;
        }
        STRLEN i = 0;
        if (type == OP_BIT_AND)
            for (; i < len; i++)
                dc[i] = (char)(lc[i] & rc[i]);
        else if (type == OP_BIT_OR)
            for (; i < len; i++)
                dc[i] = (char)(lc[i] | rc[i]);
        else
            for (; i < len; i++)
                dc[i] = (char)(lc[i] ^ rc[i]);
        if (outlen > len) {
            const char *const tail = (rlen > llen ? rc : lc) + len;
            if (tail != dc + len)
                memmove(dc + len, tail, outlen - len);
        }
        dc[outlen] = '\0';
        SvCUR_set(targ, outlen);
        SvPOK_only(targ);
    }
    if (TL_tainting && TL_tainted)
        Tarn_sv_magic(targ, nullptr, 't', nullptr, 0);
}

/* ---- ~ ---- */

/* ~ of a UTF-8 string. Characters up to 0xff complement to a byte string of their low eight bits; with
   any character above 0xff every character becomes its 64-bit complement, encoded (13 bytes each for
   characters below 2^36). The size is counted exactly in a first pass. */
static void S_complement_utf8(SV *targ, const U8 *s, STRLEN len)
{
    const U8 *const end = s + len;
    STRLEN chars = 0, wide = 0, need = 0;
    for (const U8 *p = s; p < end;) {
        const UV c = S_next_char(&p, end);
        chars++;
        if (c > 0xff)
            wide++;
        need += UNISKIP(~c);
    }
    char *buf;
    STRLEN out = 0;
    if (wide) {
        Newx(buf, need + 1, char);
        for (const U8 *p = s; p < end;) {
            const UV c = S_next_char(&p, end);
            out = (STRLEN)((char *)Tarn_uvchr_to_utf8_flags((U8 *)buf + out, ~c, 0xf) - buf);
        }
    }
    else {
        Newx(buf, chars + 1, char);
        for (const U8 *p = s; p < end;) {
            const UV c = S_next_char(&p, end);
            buf[out++] = (char)(U8)~c;
        }
    }
    buf[out] = '\0';
    Tarn_sv_usepvn_flags(targ, buf, out, SVarg_HAS_NUL);
    if (wide)
        SvUTF8_on(targ);
    else
        SvUTF8_off(targ);
}

OP *Tarn_pp_complement(void)
{
    OP *const op = TL_op;
    if (TARNPP_AMAGIC_UN(TARN_AMG_compl))
        return op->op_next;
    SV *const targ = PP_PADTARG(op);
    SV *const sv = *TL_stack_sp;
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);

    if (SvNIOKp(sv)) {
        if (op->op_private & HINT_INTEGER)
            Tarn_sv_setiv(targ, ~S_iv_nomg(sv));
        else
            Tarn_sv_setuv(targ, ~S_uv_nomg(sv));
        return TarnPP_un_done(targ);
    }

    /* the operand's string once (an undefined one warns here), then the target as its modifiable copy */
    STRLEN len;
    (void)SvPV_flags(sv, len, 0);
    Tarn_sv_setsv_flags(targ, sv, 0);
    if (!SvOK(targ))
        Tarn_sv_setpvn(targ, "", 0); /* an undefined operand has had its warning */
    char *const s = Tarn_sv_pvn_force_flags(targ, &len, 0);
    if (SvUTF8(targ))
        S_complement_utf8(targ, (const U8 *)s, len);
    else {
        for (STRLEN i = 0; i < len; i++)
            s[i] = (char)~s[i];
    }
    return TarnPP_un_done(targ);
}
