// tarnio_buf.cpp: the buffering layer "tarnio" (one buffer per handle, for read-ahead or for output, with the
// direct-buffer slots that line reading scans) and the short-lived "pending" layer that holds pushed-back bytes.
#include "tarn.h"

#include <errno.h>
#include <unistd.h>

#define BufFlags(b) ((b)->base.flags)

static bool S_is_fallback(TarnIOBuf *b)
{
    return b->buf == (STDCHAR *)&b->fallback_word;
}

static void S_free_buffer(TarnIOBuf *b)
{
    if (b->buf && !S_is_fallback(b))
        Safefree(b->buf);
    b->buf = b->end = b->ptr = nullptr;
    b->base.flags &= ~(U32)(LF_READ_BUFFERED | LF_WRITE_BUFFERED);
}

int TarnIOBuf_write_below(TarnIO f, const void *vbuf, Size_t count, Size_t *done)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    TarnIO n = TarnIONext(f);
    const STDCHAR *p = (const STDCHAR *)vbuf;
    const STDCHAR *const e = p + count;
    int code = 0;
    while (p < e) {
        const SSize_t got = Tarn_TarnIO_write(n, p, (Size_t)(e - p));
        if (got > 0) {
            p += got;
            continue;
        }
        /* Nothing written: an error below, or a layer below that cannot be written at all (it would
           never take anything, and trying again would not end). A write of nothing without either is
           tried again. */
        if (got == 0 && TarnIOValid(n) && !(n->frame->flags & LF_CAN_WRITE))
            errno = EBADF;
        else if (got == 0 && !Tarn_TarnIO_error(n))
            continue;
        BufFlags(b) |= LF_ERROR;
        code = -1;
        break;
    }
    *done = (Size_t)(p - (const STDCHAR *)vbuf);
    return code;
}

/* The read-ahead could not be given back to the layer below (a pipe, a terminal, a socket): it stays in the
   buffer for later reads, and the output goes straight down instead of through the buffer that holds it. */
static SSize_t S_write_past_readahead(TarnIO f, const void *vbuf, Size_t count)
{
    Size_t done;
    if (TarnIOBuf_write_below(f, vbuf, count, &done) != 0 && done == 0)
        return -1;
    return (SSize_t)done;
}

IV TarnIOBuf_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    const int fd = Tarn_TarnIO_fileno(f);
    if (fd >= 0 && isatty(fd))
        BufFlags(b) |= LF_LINE_BUFFERED | LF_TTY;
    if (b->base.next.frame) {
        const Off_t posn = Tarn_TarnIO_tell(TarnIONext(f));
        if (posn != -1)
            b->file_pos = posn;
    }
    return TarnIOBase_pushed(f, mode, arg, tab);
}

TarnIO TarnIOBuf_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                      TarnIO f, int narg, SV **args)
{
    if (TarnIOValid(f)) {
        /* A reopen: what lies below is reopened first, then this layer starts afresh over it. */
        TarnIO next = TarnIONext(f);
        TarnIO_tab *tab = TarnIO_layer_fetch(layers, n - 1, next->frame ? next->frame->tab : &TarnIO_unix);
        TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
        Tarn_TarnIO_flush(f);
        b->ptr = b->end = b->buf;
        BufFlags(b) &= ~(U32)(LF_READ_BUFFERED | LF_WRITE_BUFFERED | LF_EOF | LF_ERROR);
        if (tab && tab->open && !tab->open(tab, layers, n - 1, mode, fd, imode, perm, next, narg, args))
            return nullptr;
        if (f->frame->tab->pushed(f, mode, TarnIO_arg_fetch(layers, n), f->frame->tab) != 0)
            return nullptr;
        return f;
    }
    TarnIO_tab *tab = TarnIO_layer_fetch(layers, n - 1, TarnIO_default_layer(0));
    if (tab && tab->open)
        f = tab->open(tab, layers, n - 1, mode, fd, imode, perm, f, narg, args);
    else
        errno = EINVAL;
    if (!f)
        return nullptr;
    if (!TarnIO_push(f, self, mode, TarnIO_arg_fetch(layers, n))) {
        const int saved_errno = errno;
        Tarn_TarnIO_close(f);
        errno = saved_errno;
        return nullptr;
    }
    /* Standard error opened by the library itself writes through. */
    if (*mode == 'I' && Tarn_TarnIO_fileno(f) == 2)
        f->frame->flags |= LF_UNBUFFERED;
    return f;
}

STDCHAR *TarnIOBuf_get_base(TarnIO f)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    if (!b->buf) {
        if (!b->bufsiz)
            b->bufsiz = TARNIOBUF_DEFAULT_SIZE;
        b->buf = (STDCHAR *)Tarn_safesyscalloc(b->bufsiz, 1);
        if (!b->buf) {
            b->buf = (STDCHAR *)&b->fallback_word;
            b->bufsiz = sizeof(b->fallback_word);
        }
        b->ptr = b->end = b->buf;
    }
    return b->buf;
}

Size_t TarnIOBuf_bufsiz(TarnIO f)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    return (Size_t)(b->end - b->buf);
}

STDCHAR *TarnIOBuf_get_ptr(TarnIO f)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    return b->ptr;
}

SSize_t TarnIOBuf_get_cnt(TarnIO f)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    return (BufFlags(b) & LF_READ_BUFFERED) ? (SSize_t)(b->end - b->ptr) : 0;
}

void TarnIOBuf_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    b->ptr = ptr ? ptr : b->end - cnt;
    BufFlags(b) |= LF_READ_BUFFERED;
}

/* Whether a read may bypass the buffer: a plain buffering layer (not one that translates or maps what it
   holds) open for reading over a layer that is read through its read call. */
static bool S_reads_direct(TarnIO f)
{
    const TarnIO_frame *const l = f->frame;
    if (l->tab->get_cnt != TarnIOBuf_get_cnt || l->tab->fill != TarnIOBuf_fill || !(l->flags & LF_CAN_READ))
        return false;
    const TarnIO n = TarnIONext(f);
    return TarnIOValid(n) && !TarnIO_fast_gets(n);
}

/* A read of at least a buffer's worth: what is buffered first, then whole buffers' worth straight from the
   layer below into the caller's memory, then the rest through the buffer. The layer below is left where
   filling buffer by buffer would have left it, so the bytes a later read or sysread sees are the same. */
static SSize_t S_read_direct(TarnIO f, STDCHAR *dst, Size_t count)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    SSize_t got = 0;
    if ((BufFlags(b) & LF_READ_BUFFERED) && b->ptr < b->end) {
        Size_t take = (Size_t)(b->end - b->ptr);
        if (take > count)
            take = count;
        Copy(b->ptr, dst, take, STDCHAR);
        b->ptr += take;
        dst += take;
        count -= take;
        got += (SSize_t)take;
    }
    if (count >= b->bufsiz) {
        /* What a fill does before it reads. */
        if (Tarn_TarnIO_flush(f) != 0)
            return got;
        if (BufFlags(b) & LF_TTY)
            TarnIOBase_flush_linebuf();
        b->ptr = b->end = b->buf;
        const TarnIO n = TarnIONext(f);
        const Size_t whole = count - count % b->bufsiz;
        Size_t left = whole;
        while (left > 0) {
            const SSize_t len = TarnIOValid(n) ? Tarn_TarnIO_read(n, dst, left) : 0;
            if (len <= 0) {
                BufFlags(b) |= len == 0 ? LF_EOF : LF_ERROR;
                return got;
            }
            b->file_pos += (Off_t)len;
            dst += len;
            left -= (Size_t)len;
            got += len;
        }
        count -= whole;
    }
    if (count > 0)
        got += TarnIOBase_read(f, dst, count);
    return got;
}

SSize_t TarnIOBuf_read(TarnIO f, void *vbuf, Size_t count)
{
    if (!TarnIOValid(f))
        return 0;
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    if (!b->ptr)
        Tarn_TarnIO_get_base(f);
    if (count >= b->bufsiz && S_reads_direct(f))
        return S_read_direct(f, (STDCHAR *)vbuf, count);
    return TarnIOBase_read(f, vbuf, count);
}

/* How much of a write, starting with the buffer empty, goes straight down: everything up to a flush point
   that lies a buffer's worth or more ahead, else the whole buffers' worth of it; 0 when it is less. What
   the buffer holds afterwards is what copying buffer by buffer would have left in it. */
static Size_t S_direct_span(const TarnIOBuf *b, const STDCHAR *buf, Size_t count, const STDCHAR *flushptr)
{
    if (flushptr > buf)
        return (Size_t)(flushptr - buf) >= b->bufsiz ? (Size_t)(flushptr - buf) : 0;
    return count - count % b->bufsiz;
}

/* Whether this layer's flush hands its buffer down as it is (the buffering layer's own, or crlf's with the
   translation off, which is the only way its write reaches here), so that whole buffers may go straight
   below: a layer whose flush converts its buffer (an encoding) must see every byte. */
static bool S_flush_hands_down(TarnIO f)
{
    IV (*const flush)(TarnIO) = f->frame->tab->flush;
    return flush == TarnIOBuf_flush || flush == TarnIOCrlf_flush;
}

/* Hands bytes down as a flush of a buffer holding them would. */
static void S_write_direct(TarnIO f, const STDCHAR *buf, Size_t count)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    Size_t done;
    (void)TarnIOBuf_write_below(f, buf, count, &done);
    b->file_pos += (Off_t)done;
    BufFlags(b) &= ~(U32)LF_WRITE_BUFFERED;
    TarnIO n = TarnIONext(f);
    if (TarnIOValid(n))
        Tarn_TarnIO_flush(n);
}

SSize_t TarnIOBuf_write(TarnIO f, const void *vbuf, Size_t count)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    const STDCHAR *buf = (const STDCHAR *)vbuf;
    /* Most writes fit in what the buffer has free, with nothing to flush on the way. */
    if ((BufFlags(b) & (LF_CAN_WRITE | LF_READ_BUFFERED | LF_LINE_BUFFERED | LF_UNBUFFERED)) == LF_CAN_WRITE
        && b->buf && count > 0 && count < (Size_t)(b->buf + b->bufsiz - b->ptr)) {
        BufFlags(b) |= LF_WRITE_BUFFERED;
        Copy(buf, b->ptr, count, STDCHAR);
        b->ptr += count;
        return (SSize_t)count;
    }
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    if (!(BufFlags(b) & LF_CAN_WRITE))
        return 0;
    if (BufFlags(b) & LF_READ_BUFFERED) {
        TarnIO_frame *self = f->frame;
        if (Tarn_TarnIO_flush(f) != 0)
            return 0;
        if (f->frame != self) /* a pending layer removed itself: the write is the layer below's */
            return Tarn_TarnIO_write(f, vbuf, count);
        if (BufFlags(b) & LF_READ_BUFFERED)
            return S_write_past_readahead(f, vbuf, count);
    }
    const STDCHAR *flushptr = buf;
    if (BufFlags(b) & LF_LINE_BUFFERED) {
        flushptr = buf + count;
        while (flushptr > buf && flushptr[-1] != '\n')
            --flushptr;
    }
    SSize_t written = 0;
    while (count > 0) {
        if (b->ptr == b->buf && count >= b->bufsiz && S_flush_hands_down(f)) {
            const Size_t direct = S_direct_span(b, buf, count, flushptr);
            if (direct) {
                S_write_direct(f, buf, direct);
                count -= direct;
                buf += direct;
                written += (SSize_t)direct;
                continue;
            }
        }
        Size_t avail = b->bufsiz - (Size_t)(b->ptr - b->buf);
        if (count < avail)
            avail = count;
        if (flushptr > buf && flushptr <= buf + avail)
            avail = (Size_t)(flushptr - buf);
        BufFlags(b) |= LF_WRITE_BUFFERED;
        if (avail == 0) { /* the buffer is full */
            Tarn_TarnIO_flush(f);
            continue;
        }
        Copy(buf, b->ptr, avail, STDCHAR);
        count -= avail;
        buf += avail;
        written += (SSize_t)avail;
        b->ptr += avail;
        if (buf == flushptr)
            Tarn_TarnIO_flush(f);
        if (b->ptr >= b->buf + b->bufsiz)
            Tarn_TarnIO_flush(f);
    }
    if (BufFlags(b) & LF_UNBUFFERED)
        Tarn_TarnIO_flush(f);
    return written;
}

IV TarnIOBuf_flush(TarnIO f)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    TarnIO n = TarnIONext(f);
    IV code = 0;
    if (BufFlags(b) & LF_WRITE_BUFFERED) {
        /* What could not be written is dropped with the buffer; the error stays on the handle. */
        Size_t done;
        code = TarnIOBuf_write_below(f, b->buf, (Size_t)(b->ptr - b->buf), &done);
        b->file_pos += (Off_t)done;
    } else if (BufFlags(b) & LF_READ_BUFFERED) {
        const Off_t consumed = (Off_t)(b->ptr - b->buf);
        b->file_pos += consumed;
        if (b->ptr < b->end) {
            if (TarnIOValid(n) && Tarn_TarnIO_seek(n, b->file_pos, SEEK_SET) == 0) {
                b->file_pos = Tarn_TarnIO_tell(n);
            } else {
                /* The layer below cannot go back: the read-ahead stays. */
                b->file_pos -= consumed;
                return code;
            }
        }
    }
    b->ptr = b->end = b->buf;
    BufFlags(b) &= ~(U32)(LF_READ_BUFFERED | LF_WRITE_BUFFERED);
    if (TarnIOValid(n) && Tarn_TarnIO_flush(n) != 0)
        code = -1;
    return code;
}

IV TarnIOBuf_fill(TarnIO f)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    TarnIO n = TarnIONext(f);
    SSize_t avail;
    if (Tarn_TarnIO_flush(f) != 0)
        return -1;
    if (BufFlags(b) & LF_TTY)
        TarnIOBase_flush_linebuf();
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    b->ptr = b->end = b->buf;
    if (!TarnIOValid(n)) {
        BufFlags(b) |= LF_EOF;
        return -1;
    }
    if (TarnIO_fast_gets(n)) {
        /* The layer below is itself a buffer: copy from it instead of reading through it. */
        avail = Tarn_TarnIO_get_cnt(n);
        if (avail <= 0) {
            if (Tarn_TarnIO_fill(n) != 0) {
                if (Tarn_TarnIO_eof(n) && !Tarn_TarnIO_error(n))
                    BufFlags(b) |= LF_EOF;
                else
                    BufFlags(b) |= LF_ERROR;
                return -1;
            }
            avail = Tarn_TarnIO_get_cnt(n);
        }
        if (avail > 0) {
            STDCHAR *ptr = Tarn_TarnIO_get_ptr(n);
            const SSize_t cnt = avail;
            if ((Size_t)avail > b->bufsiz)
                avail = (SSize_t)b->bufsiz;
            Copy(ptr, b->buf, avail, STDCHAR);
            Tarn_TarnIO_set_ptrcnt(n, ptr + avail, cnt - avail);
        }
    } else {
        avail = Tarn_TarnIO_read(n, b->ptr, b->bufsiz);
    }
    if (avail <= 0) {
        BufFlags(b) |= avail == 0 ? LF_EOF : LF_ERROR;
        return -1;
    }
    b->end = b->buf + avail;
    BufFlags(b) |= LF_READ_BUFFERED;
    return 0;
}

SSize_t TarnIOBuf_unread(TarnIO f, const void *vbuf, Size_t count)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    const STDCHAR *buf = (const STDCHAR *)vbuf + count;
    SSize_t unread = 0;
    if (BufFlags(b) & LF_WRITE_BUFFERED)
        Tarn_TarnIO_flush(f);
    if (!b->buf)
        Tarn_TarnIO_get_base(f);
    if (b->buf) {
        Size_t avail;
        if (BufFlags(b) & LF_READ_BUFFERED) {
            avail = (Size_t)(b->ptr - b->buf);
        } else {
            /* The whole buffer becomes read-ahead that ends at the current position. */
            avail = b->bufsiz;
            b->file_pos -= (Off_t)avail;
            b->end = b->ptr = b->buf + avail;
            BufFlags(b) |= LF_READ_BUFFERED;
        }
        if (count < avail)
            avail = count;
        if (avail > 0) {
            b->ptr -= avail;
            buf -= avail;
            if (buf != b->ptr)
                Move(buf, b->ptr, avail, STDCHAR);
            count -= avail;
            unread += (SSize_t)avail;
            BufFlags(b) &= ~(U32)LF_EOF;
        }
    }
    if (count > 0)
        unread += TarnIOBase_unread(f, vbuf, count);
    return unread;
}

IV TarnIOBuf_seek(TarnIO f, Off_t offset, int whence)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    IV code = Tarn_TarnIO_flush(f);
    if (code == 0) {
        TarnIO n = TarnIONext(f);
        BufFlags(b) &= ~(U32)LF_EOF;
        code = Tarn_TarnIO_seek(n, offset, whence);
        if (code == 0)
            b->file_pos = Tarn_TarnIO_tell(n);
    }
    return code;
}

Off_t TarnIOBuf_tell(TarnIO f)
{
    TarnIOBuf *b = TarnIOSelf(f, TarnIOBuf);
    Off_t posn = b->file_pos;
    if ((BufFlags(b) & LF_APPEND) && (BufFlags(b) & LF_WRITE_BUFFERED)) {
        /* Appending writes land at the end, wherever the handle was. */
        Tarn_TarnIO_flush(f);
        posn = b->file_pos = Tarn_TarnIO_tell(TarnIONext(f));
    }
    if (b->buf)
        posn += (Off_t)(b->ptr - b->buf);
    return posn;
}

IV TarnIOBuf_popped(TarnIO f)
{
    S_free_buffer(TarnIOSelf(f, TarnIOBuf));
    return 0;
}

IV TarnIOBuf_close(TarnIO f)
{
    const IV code = TarnIOBase_close(f);
    S_free_buffer(TarnIOSelf(f, TarnIOBuf));
    return code;
}

TarnIO TarnIOBuf_dup(TarnIO f, TarnIO o, void *param, int flags)
{
    return TarnIOBase_dup(f, o, param, flags);
}

/* ---- The pending layer. ---- */

IV TarnIOPending_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    const IV code = TarnIOBase_pushed(f, mode, arg, tab);
    TarnIO_frame *l = f->frame;
    if (l->next.frame) {
        const U32 inherit = LF_UTF8 | LF_FAST_GETS;
        l->flags = (l->flags & ~inherit) | (l->next.frame->flags & inherit);
    }
    return code;
}

SSize_t TarnIOPending_read(TarnIO f, void *vbuf, Size_t count)
{
    SSize_t avail = Tarn_TarnIO_get_cnt(f);
    if (avail <= 0) {
        /* Nothing held: the pending layer goes, and the read is the layer below's. */
        Tarn_TarnIO_flush(f);
        return count > 0 ? Tarn_TarnIO_read(f, vbuf, count) : 0;
    }
    if (count < (Size_t)avail)
        avail = (SSize_t)count;
    SSize_t got = TarnIOBuf_read(f, vbuf, (Size_t)avail);
    if (got >= 0 && (Size_t)got < count) {
        /* The pending layer has removed itself: the rest comes from below. */
        const SSize_t more = Tarn_TarnIO_read(f, (STDCHAR *)vbuf + got, count - (Size_t)got);
        if (more >= 0)
            got += more;
        else if (got == 0)
            got = more;
    }
    return got;
}

void TarnIOPending_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt)
{
    if (cnt <= 0)
        Tarn_TarnIO_flush(f);
    else
        TarnIOBuf_set_ptrcnt(f, ptr, cnt);
}

IV TarnIOPending_flush(TarnIO f)
{
    S_free_buffer(TarnIOSelf(f, TarnIOBuf));
    TarnIO_pop(f);
    return 0;
}

IV TarnIOPending_fill(TarnIO f)
{
    Tarn_TarnIO_flush(f);
    return 0;
}

IV TarnIOPending_seek(TarnIO f, Off_t offset, int whence)
{
    Tarn_TarnIO_flush(f);
    return Tarn_TarnIO_seek(f, offset, whence);
}

IV TarnIOPending_close(TarnIO f)
{
    Tarn_TarnIO_flush(f);
    return Tarn_TarnIO_close(f);
}

TarnIO_tab TarnIO_tarnio = {
    .table_size = sizeof(TarnIO_tab),
    .name = "tarnio",
    .frame_size = sizeof(TarnIOBuf),
    .kind = LK_RAW | LK_BUFFERED,
    .pushed = TarnIOBuf_pushed,
    .popped = TarnIOBuf_popped,
    .open = TarnIOBuf_open,
    .binmode = TarnIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarnIOBase_fileno,
    .dup = TarnIOBuf_dup,
    .read = TarnIOBuf_read,
    .unread = TarnIOBuf_unread,
    .write = TarnIOBuf_write,
    .seek = TarnIOBuf_seek,
    .tell = TarnIOBuf_tell,
    .close = TarnIOBuf_close,
    .flush = TarnIOBuf_flush,
    .fill = TarnIOBuf_fill,
    .eof = TarnIOBase_eof,
    .error = TarnIOBase_error,
    .clearerr = TarnIOBase_clearerr,
    .setlinebuf = TarnIOBase_setlinebuf,
    .get_base = TarnIOBuf_get_base,
    .bufsiz = TarnIOBuf_bufsiz,
    .get_ptr = TarnIOBuf_get_ptr,
    .get_cnt = TarnIOBuf_get_cnt,
    .set_ptrcnt = TarnIOBuf_set_ptrcnt,
};

TarnIO_tab TarnIO_pending = {
    .table_size = sizeof(TarnIO_tab),
    .name = "pending",
    .frame_size = sizeof(TarnIOBuf),
    .kind = LK_RAW | LK_BUFFERED,
    .pushed = TarnIOPending_pushed,
    .popped = TarnIOBuf_popped,
    .open = nullptr,
    .binmode = TarnIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarnIOBase_fileno,
    .dup = TarnIOBuf_dup,
    .read = TarnIOPending_read,
    .unread = TarnIOBuf_unread,
    .write = TarnIOBuf_write,
    .seek = TarnIOPending_seek,
    .tell = TarnIOBuf_tell,
    .close = TarnIOPending_close,
    .flush = TarnIOPending_flush,
    .fill = TarnIOPending_fill,
    .eof = TarnIOBase_eof,
    .error = TarnIOBase_error,
    .clearerr = TarnIOBase_clearerr,
    .setlinebuf = TarnIOBase_setlinebuf,
    .get_base = TarnIOBuf_get_base,
    .bufsiz = TarnIOBuf_bufsiz,
    .get_ptr = TarnIOBuf_get_ptr,
    .get_cnt = TarnIOBuf_get_cnt,
    .set_ptrcnt = TarnIOPending_set_ptrcnt,
};
