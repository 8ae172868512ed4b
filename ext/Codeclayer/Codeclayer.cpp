// Codeclayer.cpp: the layer "encoding": a buffering layer whose buffer holds UTF-8 characters, filled by
// decoding the bytes the layer below has buffered and emptied by encoding them on flush, both through the
// methods of an encoding object (renew, needs_lines, decode, encode, name).
#include "tarn/ext.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#define TARN_XS_VERSION "0.12"

/* Decode only whole lines. */
#define ENC_NEEDS_LINES 0x1

#define S_CHAR_BUFSIZ 1024

typedef struct {
    TarnIOBuf base;     /* buf points into char_buf's string once the buffer exists */
    SV *char_buf;       /* the characters (UTF-8) that the layers above read and write; owned */
    SV *pending;        /* bytes taken from below and not yet decoded; owned */
    SV *encoding_obj;   /* the encoding object; owned; null when the push failed */
    SV *check;          /* the CHECK given to decode and encode: a copy of $Codeclayer::fallback; owned */
    U32 enc_flags;
    I32 in_encode;      /* 1 while this layer's encode call runs: a nested flush leaves the buffer alone */
} TarnIOEncode;

/* Every call into script code runs on a stack set of its own, inside a scope whose temporaries are released
   when it is left. A die inside unwinds both. */
static void S_enter(void)
{
    PUSHSTACKi(TARNSI_MAGIC);
    ENTER;
    SAVETMPS;
}

static void S_leave(void)
{
    FREETMPS;
    LEAVE;
    POPSTACK;
}

/* Calls obj->meth(args...) in scalar context and gives the number of results; *resultp is the last one. */
static I32 S_call(SV *obj, const char *meth, SV *a1, SV *a2, I32 flags, SV **resultp)
{
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 3);
    PUSHs(obj);
    if (a1)
        PUSHs(a1);
    if (a2)
        PUSHs(a2);
    PUTBACK;
    const I32 count = Tarn_call_method(meth, G_SCALAR | flags);
    SPAGAIN;
    *resultp = count > 0 ? sp[0] : &TL_sv_undef;
    sp -= count;
    PUTBACK;
    return count;
}

/* A method that only says something of the object: renew and needs_lines. Null when it failed. */
static SV *S_ask(SV *obj, const char *meth)
{
    SV *r;
    const I32 count = S_call(obj, meth, nullptr, nullptr, G_EVAL, &r);
    return count != 1 || SvTRUE(ERRSV) ? nullptr : r;
}

extern "C" IV TarnIOEncode_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    TarnIOEncode *e = TarnIOSelf(f, TarnIOEncode);
    IV code = TarnIOBuf_pushed(f, mode, nullptr, tab);
    S_enter();
    SV *name = arg ? arg : &TL_sv_undef;
    {
        dSP;
        PUSHMARK(sp);
        XPUSHs(name);
        PUTBACK;
        const I32 count = Tarn_call_pv("Encode::find_encoding", G_SCALAR);
        SPAGAIN;
        if (count != 1)
            Tarn_croak("Encode::find_encoding did not return a value");
        SV *found = POPs;
        PUTBACK;
        if (!SvROK(found) || !SvOBJECT(SvRV(found))) {
            if (Tarn_ckwarn_d(WARN_IO))
                Tarn_warner(WARN_IO, "Cannot find encoding \"%-p\"", name);
            errno = EINVAL;
            code = -1;
        } else {
            SV *renewed = S_ask(found, "renew");
            if (!renewed) {
                if (Tarn_ckwarn_d(WARN_IO))
                    Tarn_warner(WARN_IO, "\"%-p\" does not support renew method", name);
                renewed = found;
            }
            e->encoding_obj = Tarn_newSVsv(renewed);
            SV *lines = S_ask(e->encoding_obj, "needs_lines");
            if (!lines) {
                if (Tarn_ckwarn_d(WARN_IO))
                    Tarn_warner(WARN_IO, "\"%-p\" does not support needs_lines", name);
            } else if (SvTRUE(lines)) {
                e->enc_flags |= ENC_NEEDS_LINES;
            }
            e->base.base.flags |= LF_UTF8;
        }
    }
    SV *fallback = Tarn_get_sv("Codeclayer::fallback", 0);
    e->check = fallback ? Tarn_newSVsv(fallback) : nullptr;
    e->in_encode = 0;
    S_leave();
    return code;
}

extern "C" IV TarnIOEncode_popped(TarnIO f)
{
    TarnIOEncode *e = TarnIOSelf(f, TarnIOEncode);
    SV **owned[] = {&e->encoding_obj, &e->char_buf, &e->pending, &e->check};
    for (SV **slot : owned) {
        if (*slot) {
            SvREFCNT_dec(*slot);
            *slot = nullptr;
        }
    }
    return 0;
}

extern "C" SV *TarnIOEncode_getarg(TarnIO f, void *param, int flags)
{
    TARN_UNUSED(param);
    TARN_UNUSED(flags);
    TarnIOEncode *e = TarnIOSelf(f, TarnIOEncode);
    if (!e->encoding_obj)
        return Tarn_newSV(0);
    S_enter();
    SV *r;
    const I32 count = S_call(e->encoding_obj, "name", nullptr, nullptr, 0, &r);
    SV *name = count > 0 ? Tarn_newSVsv(r) : Tarn_newSV(0);
    S_leave();
    return name;
}

extern "C" TarnIO TarnIOEncode_dup(TarnIO f, TarnIO o, void *param, int flags)
{
    f = TarnIOBase_dup(f, o, param, flags);
    if (f) {
        TarnIOEncode *fe = TarnIOSelf(f, TarnIOEncode);
        TarnIOEncode *oe = TarnIOSelf(o, TarnIOEncode);
        if (fe->encoding_obj)
            SvREFCNT_dec(fe->encoding_obj);
        fe->encoding_obj = TarnIO_sv_dup(oe->encoding_obj, param);
    }
    return f;
}

/* The buffer is char_buf's string, at least bufsiz bytes, ptr and end kept at their offsets when it grows. */
extern "C" STDCHAR *TarnIOEncode_get_base(TarnIO f)
{
    TarnIOEncode *e = TarnIOSelf(f, TarnIOEncode);
    TarnIOBuf *b = &e->base;
    if (!b->bufsiz)
        b->bufsiz = S_CHAR_BUFSIZ;
    if (!e->char_buf) {
        e->char_buf = Tarn_newSV(b->bufsiz);
        Tarn_sv_setpvn(e->char_buf, "", 0);
        b->buf = b->ptr = b->end = nullptr;
    }
    const Size_t poff = b->buf && b->ptr ? (Size_t)(b->ptr - b->buf) : 0;
    const Size_t eoff = b->buf && b->end ? (Size_t)(b->end - b->buf) : 0;
    if (SvLEN(e->char_buf) < b->bufsiz)
        SvGROW(e->char_buf, b->bufsiz);
    b->buf = (STDCHAR *)SvPVX(e->char_buf);
    b->ptr = b->buf + poff;
    b->end = b->buf + eoff;
    if (poff > SvLEN(e->char_buf) || eoff > SvLEN(e->char_buf)) {
        Tarn_warn(" ptr %p(%p)%p", (void *)b->buf, (void *)b->ptr, (void *)(b->buf + SvLEN(e->char_buf)));
        abort();
    }
    return b->buf;
}

/* Keeps only the last left bytes of pending. */
static void S_pending_keep_tail(SV *pending, STRLEN left)
{
    const STRLEN len = SvCUR(pending);
    if (left < len)
        Move(SvPVX(pending) + len - left, SvPVX(pending), left, char);
    SvCUR_set(pending, left < len ? left : len);
}

/* How many bytes a conversion left in its source: a source that is no longer a string was consumed. */
static STRLEN S_left(SV *src)
{
    return SvPOK(src) ? SvCUR(src) : 0;
}

/* Refills the character buffer by decoding what the layer below has buffered: 0, or -1 at the end. */
extern "C" IV TarnIOEncode_fill(TarnIO f)
{
    TarnIOEncode *e = TarnIOSelf(f, TarnIOEncode);
    TarnIOBuf *b = &e->base;
    if (Tarn_TarnIO_flush(f) != 0)
        return -1;
    TarnIO below = TarnIONext(f);
    if (!TarnIO_fast_gets(below)) {
        char mode[8];
        if (!TarnIO_push(below, &TarnIO_tarnio, TarnIO_modestr(f, mode), nullptr))
            Tarn_croak("panic: cannot push :tarnio for %p", (void *)f);
    }
    if (!e->encoding_obj) {
        b->base.flags |= LF_ERROR;
        return -1;
    }
    IV code = -1;
    SSize_t avail;
    S_enter();
    for (;;) {
        avail = Tarn_TarnIO_get_cnt(below);
        if (avail <= 0) {
            if (Tarn_TarnIO_fill(below) == 0)
                avail = Tarn_TarnIO_get_cnt(below);
            else if (!Tarn_TarnIO_error(below) && Tarn_TarnIO_eof(below))
                avail = 0;
            else
                avail = -1;
        }
        if (avail <= 0 && !(e->enc_flags & ENC_NEEDS_LINES))
            break;
        STDCHAR *lower = Tarn_TarnIO_get_ptr(below);
        SSize_t use = avail > 0 ? avail : 0;
        b->ptr = b->end = nullptr;
        Tarn_TarnIO_get_base(f);
        if (!e->pending)
            e->pending = Tarn_newSVpvn("", 0);
        else if (!SvPOK(e->pending))
            Tarn_sv_setpvn(e->pending, "", 0);
        if (e->enc_flags & ENC_NEEDS_LINES) {
            const STDCHAR *nl = use > 0 ? (const STDCHAR *)memrchr(lower, '\n', (size_t)use) : nullptr;
            if (nl) {
                use = nl - lower + 1;
            } else if (avail > 0) {
                Tarn_sv_catpvn(e->pending, (const char *)lower, (STRLEN)use);
                Tarn_TarnIO_set_ptrcnt(below, lower + use, 0);
                continue;
            } else if (SvCUR(e->pending) == 0) {
                break;
            }
        }
        /* The bytes to decode are copied into pending (owned), after what an earlier round left there. */
        const STRLEN held = SvCUR(e->pending);
        if (held + (Size_t)use > b->bufsiz) {
            if (e->enc_flags & ENC_NEEDS_LINES) {
                b->bufsiz = held + (Size_t)use;
                Tarn_TarnIO_get_base(f);
            } else {
                use = held < b->bufsiz ? (SSize_t)(b->bufsiz - held) : 0;
            }
        }
        Tarn_sv_catpvn(e->pending, (const char *)lower, (STRLEN)use);
        SvUTF8_off(e->pending);
        const STRLEN given = SvCUR(e->pending);
        SV *res;
        if (S_call(e->encoding_obj, "decode", e->pending, e->check ? e->check : &TL_sv_undef, 0, &res) != 1)
            Tarn_croak("panic: decode did not return a value");
        STRLEN rlen = 0;
        const char *rs = nullptr;
        if (SvOK(res)) {
            if (!SvUTF8(res)) {
                res = Tarn_sv_mortalcopy(res);
                Tarn_sv_utf8_upgrade_flags_grow(res, 0, 0);
            }
            rs = SvPV(res, rlen);
        }
        STRLEN left = S_left(e->pending);
        /* A CHECK that leaves its source alone (0, or one with LEAVE_SRC) converted all of it: taking the
           untouched source as unconverted would decode the same bytes again on every fill. */
        if (rlen > 0 && left == given)
            left = 0;
        if (!SvPOK(e->pending))
            Tarn_sv_setpvn(e->pending, "", 0);
        if (rlen > 0) {
            if (SvLEN(e->char_buf) < rlen + 1)
                SvGROW(e->char_buf, rlen + 1);
            Copy(rs, SvPVX(e->char_buf), rlen, char);
            SvCUR_set(e->char_buf, rlen);
            SvUTF8_on(e->char_buf);
            b->buf = b->ptr = (STDCHAR *)SvPVX(e->char_buf);
            b->end = b->buf + rlen;
            b->base.flags |= LF_READ_BUFFERED;
            /* What decode left (a partial character) stays in the layer below when it came from this round's
               bytes; more than those stays in pending, which the next fill's flush hands back below first. */
            if ((SSize_t)left <= use) {
                Tarn_TarnIO_set_ptrcnt(below, lower + use - left, avail - use + (SSize_t)left);
                SvCUR_set(e->pending, 0);
            } else {
                Tarn_TarnIO_set_ptrcnt(below, lower + use, avail - use);
                S_pending_keep_tail(e->pending, left);
            }
            code = 0;
            break;
        }
        S_pending_keep_tail(e->pending, left);
        Tarn_TarnIO_set_ptrcnt(below, lower + use, avail > use ? avail - use : 0);
        /* Nothing new was taken and nothing came out: another round would do the same. */
        if (use == 0)
            break;
    }
    if (code != 0)
        b->base.flags |= avail == 0 ? LF_EOF : LF_ERROR;
    S_leave();
    return code;
}

/* The length of the longest prefix of s .. s + n that ends at a character boundary. */
static STRLEN S_whole_chars(const STDCHAR *s, STRLEN n)
{
    for (STRLEN back = 1; back <= n && back <= UTF8_MAXBYTES; back++) {
        const U8 c = s[n - back];
        if (UTF8_IS_CONTINUATION(c))
            continue;
        return UTF8_IS_START(c) && (STRLEN)UTF8SKIP(s + n - back) > back ? n - back : n;
    }
    return n;
}

/* Encodes text (UTF-8) and gives the bytes; in_encode is set for the call and put back by a die. */
static SV *S_encode(TarnIOEncode *e, SV *text)
{
    Tarn_save_I32(&e->in_encode);
    e->in_encode = 1;
    SV *res;
    if (S_call(e->encoding_obj, "encode", text, e->check ? e->check : &TL_sv_undef, 0, &res) != 1)
        Tarn_croak("panic: encode did not return a value");
    e->in_encode = 0;
    return res;
}

extern "C" IV TarnIOEncode_flush(TarnIO f)
{
    TarnIOEncode *e = TarnIOSelf(f, TarnIOEncode);
    TarnIOBuf *b = &e->base;
    if (!e->char_buf)
        return 0;
    TarnIO below = TarnIONext(f);
    IV code = 0;
    if ((b->base.flags & LF_WRITE_BUFFERED) && b->ptr > b->buf) {
        if (e->in_encode)
            return 0;
        if (!e->encoding_obj)
            return -1;
        /* A full buffer may end inside a character: only whole characters are encoded, the bytes of the
           last one wait in the buffer for the rest of it. */
        const STRLEN have = (STRLEN)(b->ptr - b->buf);
        const STRLEN whole = S_whole_chars(b->buf, have);
        U8 tail[UTF8_MAXBYTES];
        const STRLEN ntail = have - whole;
        Copy(b->buf + whole, tail, ntail, U8);
        S_enter();
        SV *text = e->char_buf;
        SvCUR_set(text, whole);
        SvPOK_only(text);
        SvUTF8_on(text);
        SV *res = S_encode(e, text);
        STRLEN len;
        const char *bytes = SvPV(res, len);
        if (Tarn_TarnIO_write(below, bytes, len) != (SSize_t)len)
            code = -1;
        STRLEN left = S_left(text);
        /* A CHECK that leaves its source alone encoded all of it (see fill). */
        if (len > 0 && left == whole)
            left = 0;
        S_leave();
        if (Tarn_TarnIO_flush(below) != 0)
            code = -1;
        if (!SvPOK(e->char_buf))
            Tarn_sv_setpvn(e->char_buf, "", 0);
        if (left + ntail > 0) {
            /* The trimming CHECK left the unconverted characters (and a character waits for its end): they
               stay buffered. */
            b->buf = b->ptr = b->end = nullptr;
            Tarn_TarnIO_get_base(f);
            Copy(tail, b->buf + left, ntail, U8);
            b->ptr = b->end = b->buf + left + ntail;
            return code;
        }
    } else if (b->base.flags & LF_READ_BUFFERED) {
        if (e->pending && SvPOK(e->pending) && SvCUR(e->pending)) {
            const STRLEN n = SvCUR(e->pending);
            if (Tarn_TarnIO_unread(below, SvPVX(e->pending), n) != (SSize_t)n)
                code = -1;
            SvCUR_set(e->pending, 0);
        }
        if (b->ptr && b->ptr < b->end) {
            if (e->in_encode)
                return 0;
            S_enter();
            SV *text = Tarn_newSVpvn_flags((const char *)b->ptr, (STRLEN)(b->end - b->ptr), SVs_TEMP | SVf_UTF8);
            SV *res = S_encode(e, text);
            STRLEN len;
            const char *bytes = SvPV(res, len);
            if (Tarn_TarnIO_unread(below, bytes, len) != (SSize_t)len)
                code = -1;
            S_leave();
        }
    }
    b->ptr = b->end = b->buf;
    b->base.flags &= ~(U32)(LF_READ_BUFFERED | LF_WRITE_BUFFERED);
    return code;
}

/* With ENC_NEEDS_LINES each line goes through the buffer on its own and is flushed at its line feed. */
extern "C" SSize_t TarnIOEncode_write(TarnIO f, const void *vbuf, Size_t count)
{
    TarnIOEncode *e = TarnIOSelf(f, TarnIOEncode);
    if (!(e->enc_flags & ENC_NEEDS_LINES))
        return TarnIOBuf_write(f, vbuf, count);
    const char *p = (const char *)vbuf;
    const char *end = p + count;
    SSize_t done = 0;
    while (p < end) {
        const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
        const Size_t piece = nl ? (Size_t)(nl - p + 1) : (Size_t)(end - p);
        const SSize_t took = TarnIOBuf_write(f, p, piece);
        if (took > 0)
            done += took;
        if (took != (SSize_t)piece)
            break;
        p += piece;
        if (nl && Tarn_TarnIO_flush(f) != 0)
            break;
    }
    return done;
}

extern "C" Off_t TarnIOEncode_tell(TarnIO f)
{
    TarnIOBuf *b = &TarnIOSelf(f, TarnIOEncode)->base;
    Tarn_TarnIO_flush(f);
    if (b->buf && b->ptr > b->buf)
        Tarn_croak("Cannot tell at partial character");
    return Tarn_TarnIO_tell(TarnIONext(f));
}

extern "C" IV TarnIOEncode_close(TarnIO f)
{
    TarnIOEncode *e = TarnIOSelf(f, TarnIOEncode);
    TarnIOBuf *b = &e->base;
    if (b->base.flags & LF_READ_BUFFERED) {
        if (e->pending && SvPOK(e->pending))
            SvCUR_set(e->pending, 0);
        b->ptr = b->end = b->buf;
    }
    const IV code = TarnIOBase_close(f);
    /* The characters left over are dropped before saying so, so that the message comes once, not again
       from every later close of the handle. */
    const bool partial = e->char_buf && b->buf && b->ptr > b->buf;
    if (e->char_buf) {
        SvREFCNT_dec(e->char_buf);
        e->char_buf = nullptr;
    }
    b->buf = b->ptr = b->end = nullptr;
    b->base.flags &= ~(U32)(LF_READ_BUFFERED | LF_WRITE_BUFFERED);
    if (partial)
        Tarn_croak("Close with partial character");
    return code;
}

static TarnIO_tab TarnIO_encode = {
    sizeof(TarnIO_tab),
    "encoding",
    sizeof(TarnIOEncode),
    LK_BUFFERED | LK_DESTRUCT,
    TarnIOEncode_pushed,
    TarnIOEncode_popped,
    TarnIOBuf_open,
    nullptr,
    TarnIOEncode_getarg,
    TarnIOBase_fileno,
    TarnIOEncode_dup,
    TarnIOBuf_read,
    TarnIOBuf_unread,
    TarnIOEncode_write,
    TarnIOBuf_seek,
    TarnIOEncode_tell,
    TarnIOEncode_close,
    TarnIOEncode_flush,
    TarnIOEncode_fill,
    TarnIOBase_eof,
    TarnIOBase_error,
    TarnIOBase_clearerr,
    TarnIOBase_setlinebuf,
    TarnIOEncode_get_base,
    TarnIOBuf_bufsiz,
    TarnIOBuf_get_ptr,
    TarnIOBuf_get_cnt,
    TarnIOBuf_set_ptrcnt,
};

TARN_BOOT(Codeclayer)
{
    SV *fallback = Tarn_get_sv("Codeclayer::fallback", GVarg_ADD | GVarg_ADDMULTI);
    PUSHSTACKi(TARNSI_MAGIC);
    if (!Tarn_get_cvn_flags("Encode::TARNQQ", 14, 0)) {
        ENTER;
        Tarn_load_module(TARN_LOADMOD_NOIMPORT, Tarn_newSVpvn("Encode", 6), nullptr);
        LEAVE;
    }
    {
        dSP;
        PUSHMARK(sp);
        PUTBACK;
        const I32 count = Tarn_call_pv("Encode::TARNQQ", G_SCALAR);
        SPAGAIN;
        if (count != 1)
            Tarn_croak("%s did not return a value", "Encode::TARNQQ");
        Tarn_sv_setsv_flags(fallback, POPs, SVarg_GET_MAGIC);
        PUTBACK;
    }
    TarnIO_define_layer(&TarnIO_encode);
    POPSTACK;
    TARN_BOOT_DONE;
}
