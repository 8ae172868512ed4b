// tarnio_crlf.cpp: the crlf layer, a buffering layer that shows each CR LF of the input as LF and writes each
// LF as CR LF, translating in place inside the buffer so that line reading keeps scanning it directly.
#include "tarn.h"

#include <errno.h>

#define CrlfFlags(c) ((c)->base.base.flags)

/* Puts back a CR that is being shown as LF. */
static void S_restore_cr(TarnIOCrlf *c)
{
    if (c->cr_pos) {
        *c->cr_pos = '\r';
        c->cr_pos = nullptr;
    }
}

IV TarnIOCrlf_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    f->frame->flags |= LF_CRLF;
    const IV code = TarnIOBuf_pushed(f, mode, arg, tab);
    if (code != 0)
        return code;
    /* A stack holds one crlf layer: a lower one translates again and the new one goes. */
    for (TarnIO g = TarnIONext(f); g->frame; g = TarnIONext(g)) {
        if (g->frame->tab == &TarnIO_crlf) {
            TarnIO_frame *below = g->frame->next.frame;
            g->frame->flags |= LF_CRLF;
            if (below && (below->flags & LF_UTF8))
                g->frame->flags |= LF_UTF8;
            TarnIO_pop(f);
            return 0;
        }
    }
    TarnIO_frame *below = f->frame->next.frame;
    if (below && (below->flags & LF_UTF8))
        f->frame->flags |= LF_UTF8;
    return 0;
}

IV TarnIOCrlf_binmode(TarnIO f)
{
    if (f->frame->flags & LF_CRLF) {
        f->frame->flags &= ~(U32)LF_CRLF;
        TarnIO_pop(f);
    }
    return 0;
}

SSize_t TarnIOCrlf_get_cnt(TarnIO f)
{
    TarnIOCrlf *c = TarnIOSelf(f, TarnIOCrlf);
    TarnIOBuf *b = &c->base;
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    if (!(CrlfFlags(c) & LF_READ_BUFFERED))
        return 0;
    if (!(CrlfFlags(c) & LF_CRLF))
        return b->end - b->ptr;
    if (c->cr_pos && *c->cr_pos != '\r') /* a folded pair is being shown */
        return c->cr_pos + 1 - b->ptr;
    STDCHAR *nl = c->cr_pos ? c->cr_pos : b->ptr;
    c->cr_pos = nullptr;
    for (;;) {
        while (nl < b->end && *nl != '\r')
            nl++;
        if (nl >= b->end)
            break;
        if (nl < b->end - 1) {
            if (nl[1] == '\n') {
                *nl = '\n';
                c->cr_pos = nl;
                return nl + 1 - b->ptr;
            }
            nl++; /* a lone CR stays in the data */
            continue;
        }
        /* A CR at the very end of the data. */
        if (nl > b->ptr) {
            /* Held back until the byte after it is known. */
            c->cr_pos = nl;
            return nl - b->ptr;
        }
        /* The CR is all that is left: read more behind it. With the buffer start moved one byte up, the
           flush inside the fill counts the CR as not yet consumed. */
        b->ptr++;
        b->buf++;
        b->bufsiz--;
        const int code = Tarn_TarnIO_fill(f);
        b->bufsiz++;
        b->buf--;
        b->ptr = nl = b->buf;
        *nl = '\r';
        CrlfFlags(c) |= LF_READ_BUFFERED;
        if (code != 0) {
            if (b->end < b->buf + 1)
                b->end = b->buf + 1;
            break; /* a CR at the end of the file is data */
        }
    }
    return (c->cr_pos ? c->cr_pos + 1 : b->end) - b->ptr;
}

void TarnIOCrlf_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt)
{
    TarnIOCrlf *c = TarnIOSelf(f, TarnIOCrlf);
    TarnIOBuf *b = &c->base;
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    if (!ptr) {
        if (c->cr_pos) {
            ptr = c->cr_pos + 1 - cnt;
            if (c->cr_pos + 1 >= b->end)
                ptr = c->cr_pos + (*c->cr_pos != '\r' ? 1 : 0) - cnt;
        } else {
            ptr = b->end - cnt;
        }
    }
    if (c->cr_pos && ptr > c->cr_pos) {
        /* The LF shown for a pair has been consumed: the real bytes come back, and the LF of the pair is
           passed over. A held-back CR consumed as itself has no pair to pass over. */
        const bool folded = *c->cr_pos != '\r';
        *c->cr_pos = '\r';
        c->cr_pos = nullptr;
        if (folded)
            ptr++;
    }
    b->ptr = ptr;
    CrlfFlags(c) |= LF_READ_BUFFERED;
}

/* Writes LF as CR LF straight to the layer below, past read-ahead that the buffer must keep. */
static SSize_t S_write_translated_below(TarnIO f, const STDCHAR *buf, Size_t count)
{
    STDCHAR out[512];
    const STDCHAR *const ebuf = buf + count;
    const STDCHAR *p = buf;
    while (p < ebuf) {
        Size_t o = 0;
        const STDCHAR *start = p;
        while (p < ebuf && o < sizeof(out) - 1) {
            if (*p == '\n')
                out[o++] = '\r';
            out[o++] = *p++;
        }
        Size_t done;
        if (TarnIOBuf_write_below(f, out, o, &done) != 0)
            return start == buf && done == 0 ? -1 : (SSize_t)(start - buf);
    }
    return (SSize_t)count;
}

SSize_t TarnIOCrlf_write(TarnIO f, const void *vbuf, Size_t count)
{
    TarnIOCrlf *c = TarnIOSelf(f, TarnIOCrlf);
    TarnIOBuf *b = &c->base;
    if (!(CrlfFlags(c) & LF_CRLF))
        return TarnIOBuf_write(f, vbuf, count);
    const STDCHAR *buf = (const STDCHAR *)vbuf;
    const STDCHAR *const ebuf = buf + count;
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    if (!(CrlfFlags(c) & LF_CAN_WRITE))
        return 0;
    if (CrlfFlags(c) & LF_READ_BUFFERED) {
        if (Tarn_TarnIO_flush(f) != 0)
            return 0;
        if (CrlfFlags(c) & LF_READ_BUFFERED) /* the layer below could not take the read-ahead back */
            return S_write_translated_below(f, buf, count);
    }
    while (buf < ebuf) {
        STDCHAR *const eptr = b->buf + b->bufsiz;
        CrlfFlags(c) |= LF_WRITE_BUFFERED;
        while (buf < ebuf && b->ptr < eptr) {
            if (*buf == '\n') {
                if (b->ptr + 2 > eptr) {
                    Tarn_TarnIO_flush(f);
                    break;
                }
                *b->ptr++ = '\r';
                *b->ptr++ = '\n';
                buf++;
                if (CrlfFlags(c) & LF_LINE_BUFFERED) {
                    Tarn_TarnIO_flush(f);
                    break;
                }
            } else {
                *b->ptr++ = *buf++;
            }
            if (b->ptr >= eptr) {
                Tarn_TarnIO_flush(f);
                break;
            }
        }
    }
    if (CrlfFlags(c) & LF_UNBUFFERED)
        Tarn_TarnIO_flush(f);
    return buf - (const STDCHAR *)vbuf;
}

SSize_t TarnIOCrlf_unread(TarnIO f, const void *vbuf, Size_t count)
{
    TarnIOCrlf *c = TarnIOSelf(f, TarnIOCrlf);
    TarnIOBuf *b = &c->base;
    S_restore_cr(c);
    if (!(CrlfFlags(c) & LF_CRLF))
        return TarnIOBuf_unread(f, vbuf, count);
    const STDCHAR *buf = (const STDCHAR *)vbuf + count;
    SSize_t unread = 0;
    if (CrlfFlags(c) & LF_WRITE_BUFFERED)
        Tarn_TarnIO_flush(f);
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    if (b->buf) {
        if (!(CrlfFlags(c) & LF_READ_BUFFERED)) {
            b->end = b->ptr = b->buf + b->bufsiz;
            CrlfFlags(c) |= LF_READ_BUFFERED;
            b->file_pos -= (Off_t)b->bufsiz;
        }
        while (count > 0 && b->ptr > b->buf) {
            const STDCHAR ch = *--buf;
            if (ch == '\n' && b->ptr - 2 >= b->buf) {
                *--b->ptr = '\n';
                *--b->ptr = '\r';
            } else {
                *--b->ptr = ch;
            }
            unread++;
            count--;
        }
        if (unread)
            CrlfFlags(c) &= ~(U32)LF_EOF;
    }
    /* What does not fit goes to a pending layer, as the buffering layer does, not away. */
    if (count > 0)
        unread += TarnIOBase_unread(f, vbuf, count);
    return unread;
}

IV TarnIOCrlf_flush(TarnIO f)
{
    S_restore_cr(TarnIOSelf(f, TarnIOCrlf));
    return TarnIOBuf_flush(f);
}

TarnIO_tab TarnIO_crlf = {
    .table_size = sizeof(TarnIO_tab),
    .name = "crlf",
    .frame_size = sizeof(TarnIOCrlf),
    .kind = LK_RAW | LK_BUFFERED | LK_CAN_CRLF,
    .pushed = TarnIOCrlf_pushed,
    .popped = TarnIOBuf_popped,
    .open = TarnIOBuf_open,
    .binmode = TarnIOCrlf_binmode,
    .getarg = nullptr,
    .fileno = TarnIOBase_fileno,
    .dup = TarnIOBuf_dup,
    .read = TarnIOBuf_read,
    .unread = TarnIOCrlf_unread,
    .write = TarnIOCrlf_write,
    .seek = TarnIOBuf_seek,
    .tell = TarnIOBuf_tell,
    .close = TarnIOBuf_close,
    .flush = TarnIOCrlf_flush,
    .fill = TarnIOBuf_fill,
    .eof = TarnIOBase_eof,
    .error = TarnIOBase_error,
    .clearerr = TarnIOBase_clearerr,
    .setlinebuf = TarnIOBase_setlinebuf,
    .get_base = TarnIOBuf_get_base,
    .bufsiz = TarnIOBuf_bufsiz,
    .get_ptr = TarnIOBuf_get_ptr,
    .get_cnt = TarnIOCrlf_get_cnt,
    .set_ptrcnt = TarnIOCrlf_set_ptrcnt,
};
