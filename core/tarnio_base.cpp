// tarnio_base.cpp: the operations on a handle, each dispatched to the top layer's method or its default; the
// generic methods layers share (mode parsing, closing down a stack, buffered reading, push-back, duplication);
// and the pseudo-layers raw, utf8, bytes and pop, which have no frame and act on the stack they are pushed onto.
#include "tarn.h"

#include <errno.h>


/* ---- Dispatch. A handle is invalid when it is null or its slot is free: EBADF and the failure result.
   Otherwise the top layer's method runs; an empty slot runs the generic method where there is one, or
   fails with EINVAL. ---- */

#define DISPATCH_OR_BASE(f, slot, base, failure, args)        \
    do {                                                      \
        if (TarnIOValid(f)) {                                 \
            TarnIO_tab *tab_ = (f)->frame->tab;               \
            return tab_->slot ? tab_->slot args : base args;  \
        }                                                     \
        errno = EBADF;                                        \
        return failure;                                       \
    } while (0)

// For operations with no generic method to fall back on. `args` comes with its own parentheses, so
// it serves directly as the call's argument list, and `f` is evaluated more than once and must
// have no side effects.
#define DISPATCH_OR_FAIL(f, slot, failure, args) \
    do {                                         \
        if (TarnIOValid(f)) {                    \
            TarnIO_tab *tab_ = (f)->frame->tab;  \
            if (tab_->slot)                      \
                return tab_->slot args;          \
            errno = EINVAL;                      \
            return failure;                      \
        }                                        \
        errno = EBADF;                           \
        return failure;                          \
    } while (0)

// `otherwise` is pasted in as a statement, so it can be a call to a generic method or just an
// assignment to errno. With no result to return, errno is the sole sign of an invalid handle.
#define DISPATCH_VOID(f, slot, otherwise, args) \
    do {                                        \
        if (TarnIOValid(f)) {                   \
            TarnIO_tab *tab_ = (f)->frame->tab; \
            if (tab_->slot)                     \
                tab_->slot args;                \
            else                                \
                otherwise;                      \
            return;                             \
        }                                       \
        errno = EBADF;                          \
    } while (0)

// A layer without its own read is served by TarnIOBase_read, which works through the layer's
// buffer slots.
SSize_t Tarn_TarnIO_read(TarnIO f, void *vbuf, Size_t count)
{
    DISPATCH_OR_BASE(f, read, TarnIOBase_read, -1, (f, vbuf, count));
}

SSize_t Tarn_TarnIO_unread(TarnIO f, const void *vbuf, Size_t count)
{
    DISPATCH_OR_BASE(f, unread, TarnIOBase_unread, -1, (f, vbuf, count));
}

SSize_t Tarn_TarnIO_write(TarnIO f, const void *vbuf, Size_t count)
{
    DISPATCH_OR_FAIL(f, write, -1, (f, vbuf, count));
}

int Tarn_TarnIO_seek(TarnIO f, Off_t offset, int whence)
{
    DISPATCH_OR_FAIL(f, seek, -1, (f, offset, whence));
}

Off_t Tarn_TarnIO_tell(TarnIO f)
{
    DISPATCH_OR_FAIL(f, tell, -1, (f));
}

// A null handle asks for every handle to be flushed. A layer without a flush method holds nothing
// back, so that counts as success here, not as EINVAL.
int Tarn_TarnIO_flush(TarnIO f)
{
    if (!f)
        return TarnIO_flush_all();
    if (f->frame) {
        TarnIO_tab *tab = f->frame->tab;
        return tab->flush ? (int)tab->flush(f) : 0;
    }
    if (TARNIO_TRACING)
        TarnIO_debug("Cannot flush f=%p\n", (void *)f);
    errno = EBADF;
    return -1;
}

int Tarn_TarnIO_fill(TarnIO f)
{
    DISPATCH_OR_FAIL(f, fill, -1, (f));
}

int Tarn_TarnIO_eof(TarnIO f)
{
    DISPATCH_OR_BASE(f, eof, TarnIOBase_eof, -1, (f));
}

int Tarn_TarnIO_error(TarnIO f)
{
    DISPATCH_OR_BASE(f, error, TarnIOBase_error, -1, (f));
}

void Tarn_TarnIO_clearerr(TarnIO f)
{
    DISPATCH_VOID(f, clearerr, TarnIOBase_clearerr(f), (f));
}

void Tarn_TarnIO_setlinebuf(TarnIO f)
{
    DISPATCH_VOID(f, setlinebuf, TarnIOBase_setlinebuf(f), (f));
}

int Tarn_TarnIO_fileno(TarnIO f)
{
    DISPATCH_OR_BASE(f, fileno, TarnIOBase_fileno, -1, (f));
}

// Runs the close method alone and leaves the frames on the stack; Tarn_TarnIO_close pops them
// afterwards.
int TarnIO__close(TarnIO f)
{
    DISPATCH_OR_BASE(f, close, TarnIOBase_close, -1, (f));
}

int Tarn_TarnIO_close(TarnIO f)
{
    if (!f) {
        errno = EBADF;
        return -1;
    }
    // The result is fixed here, and the pops below do not change it. A pending layer's close
    // removes itself and closes the rest of the stack through a nested call, so the slot may
    // already be empty when the loop starts.
    const int code = TarnIO__close(f);
    while (f->frame) {
        TarnIO_frame *before = f->frame;
        TarnIO_pop(f);
        if (f->frame == before) /* a layer that keeps itself: leave the rest to it */
            break;
    }
    return code;
}

STDCHAR *Tarn_TarnIO_get_base(TarnIO f)
{
    DISPATCH_OR_FAIL(f, get_base, nullptr, (f));
}

SSize_t Tarn_TarnIO_get_bufsiz(TarnIO f)
{
    DISPATCH_OR_FAIL(f, bufsiz, -1, (f));
}

STDCHAR *Tarn_TarnIO_get_ptr(TarnIO f)
{
    DISPATCH_OR_FAIL(f, get_ptr, nullptr, (f));
}

// The -1 of a layer without a count reads as "nothing buffered" in TarnIOBase_read, which tests
// for more than 0 and otherwise tries a fill.
SSize_t Tarn_TarnIO_get_cnt(TarnIO f)
{
    DISPATCH_OR_FAIL(f, get_cnt, -1, (f));
}

void Tarn_TarnIO_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt)
{
    DISPATCH_VOID(f, set_ptrcnt, errno = EINVAL, (f, ptr, cnt));
}

// The null pointer has the buffering layer work out the position from the end of its data: with
// the end at offset 100 and a count of 30, reading goes on at offset 70.
void Tarn_TarnIO_set_cnt(TarnIO f, SSize_t cnt)
{
    Tarn_TarnIO_set_ptrcnt(f, nullptr, cnt);
}

// Returns 1 or 0 for a valid handle and -1 for an invalid one, so a bare truth test would take an
// invalid handle for a UTF-8 one.
int TarnIO_isutf8(TarnIO f)
{
    if (TarnIOValid(f))
        return (f->frame->flags & LF_UTF8) != 0;
    errno = EBADF;
    return -1;
}

int TarnIO_has_base(TarnIO f)
{
    return TarnIOValid(f) && f->frame->tab->get_base != nullptr;
}

int TarnIO_has_cntptr(TarnIO f)
{
    return TarnIOValid(f) && f->frame->tab->get_ptr != nullptr && f->frame->tab->get_cnt != nullptr;
}

int TarnIO_canset_cnt(TarnIO f)
{
    return TarnIOValid(f) && f->frame->tab->set_ptrcnt != nullptr;
}

// The flag is tested as well as the slot because a pending layer takes its flag from the layer
// below, and so may have the slot without the flag. TarnIOBuf_fill relies on this answer to copy
// straight out of a lower layer's buffer.
int TarnIO_fast_gets(TarnIO f)
{
    return TarnIOValid(f) && (f->frame->flags & LF_FAST_GETS) && f->frame->tab->set_ptrcnt != nullptr;
}

TarnIO TarnIO_fdupopen(TarnIO f, void *param, int flags)
{
    if (!TarnIOValid(f)) {
        errno = EBADF;
        return nullptr;
    }
    TarnIO_tab *tab = f->frame->tab;
    TarnIO n = TarnIO_allocate();
    if (!n)
        return nullptr;
    if (TARNIO_TRACING)
        TarnIO_debug("fdupopen f=%p param=%p\n", (void *)f, param);
    TarnIO result = tab->dup ? tab->dup(n, f, param, flags) : TarnIOBase_dup(n, f, param, flags);
    /* A copy that failed half-way gives back the slot and what its lower layers hold. */
    if (!result && n->frame) {
        // Closing the partial copy may change errno, and the caller needs the reason the
        // duplication failed.
        const int saved_errno = errno;
        Tarn_TarnIO_close(n);
        errno = saved_errno;
    }
    return result;
}

SV *TarnIO_sv_dup(SV *arg, void *param)
{
    TARN_UNUSED(param);
    return arg ? Tarn_newSVsv(arg) : nullptr;
}

/* ---- Generic methods. ---- */

IV TarnIOBase_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    TARN_UNUSED(arg);
    TARN_UNUSED(tab);
    TarnIO_frame *l = f->frame;
    // Access bits are rebuilt from nothing, while other flags already on the frame, such as the
    // LF_LINE_BUFFERED and LF_TTY that TarnIOBuf_pushed sets beforehand, survive.
    l->flags &= ~(U32)(LF_CAN_READ | LF_CAN_WRITE | LF_APPEND | LF_TRUNCATE);
    if (l->tab->set_ptrcnt)
        l->flags |= LF_FAST_GETS;
    if (mode) {
        // One leading '#' or 'I' is skipped, as it says nothing about access; TarnIOBuf_open looks
        // at the 'I' itself.
        if (*mode == '#' || *mode == 'I')
            mode++;
        // Exactly one of r, a or w must come first, so an empty mode fails with EINVAL. "w+b"
        // gives LF_TRUNCATE and LF_CAN_WRITE, then adds LF_CAN_READ and clears LF_CRLF.
        switch (*mode++) {
        case 'r':
            l->flags |= LF_CAN_READ;
            break;
        case 'a':
            l->flags |= LF_APPEND | LF_CAN_WRITE;
            break;
        case 'w':
            l->flags |= LF_TRUNCATE | LF_CAN_WRITE;
            break;
        default:
            errno = EINVAL;
            return -1;
        }
        while (*mode) {
            switch (*mode++) {
            case '+':
                l->flags |= LF_CAN_READ | LF_CAN_WRITE;
                break;
            case 'b':
                l->flags &= ~(U32)LF_CRLF;
                break;
            case 't':
                l->flags |= LF_CRLF;
                break;
            default:
                errno = EINVAL;
                return -1;
            }
        }
    } else if (l->next.frame) {
        // Without a mode the layer takes its access from the frame beneath; a bottom layer pushed
        // without a mode can neither read nor write.
        l->flags |= l->next.frame->flags & (LF_CAN_READ | LF_CAN_WRITE | LF_TRUNCATE | LF_APPEND);
    }
    return 0;
}

IV TarnIOBase_popped(TarnIO f)
{
    TARN_UNUSED(f);
    return 0;
}

IV TarnIOBase_noop_ok(TarnIO f)
{
    TARN_UNUSED(f);
    return 0;
}

IV TarnIOBase_noop_fail(TarnIO f)
{
    TARN_UNUSED(f);
    // Fails without setting errno, which keeps whatever value it had.
    return -1;
}

SSize_t TarnIOBase_read(TarnIO f, void *vbuf, Size_t count)
{
    if (!TarnIOValid(f))
        return 0;
    if (!(f->frame->flags & LF_CAN_READ)) {
        /* An error, not an end of file: the handle was never open for reading. */
        f->frame->flags |= LF_ERROR;
        errno = EBADF;
        return -1;
    }
    STDCHAR *buf = (STDCHAR *)vbuf;
    SSize_t got = 0;
    while (count > 0) {
        // The handle is asked afresh in each round and no frame pointer is kept, because
        // set_ptrcnt or fill may pop a pending layer, after which the next round reads from the
        // layer uncovered. A read of 10 with 4 bytes buffered copies 4, fills, then copies up to 6
        // more.
        const SSize_t avail = Tarn_TarnIO_get_cnt(f);
        if (avail > 0) {
            const Size_t take = (Size_t)avail < count ? (Size_t)avail : count;
            STDCHAR *ptr = Tarn_TarnIO_get_ptr(f);
            Copy(ptr, buf, take, STDCHAR);
            Tarn_TarnIO_set_ptrcnt(f, ptr + take, avail - (SSize_t)take);
            count -= take;
            buf += take;
            got += (SSize_t)take;
        } else if (Tarn_TarnIO_fill(f) != 0) {
            // The caller gets what was copied so far, possibly 0. That count does not tell end of
            // file from an error; the handle's flags have to be asked.
            break;
        }
    }
    return got;
}

SSize_t TarnIOBase_unread(TarnIO f, const void *vbuf, Size_t count)
{
    // The position must be taken before the push, since afterwards the handle's top layer is the
    // new, empty pending one.
    const Off_t old = Tarn_TarnIO_tell(f);
    if (!TarnIO_push(f, &TarnIO_pending, "r", nullptr))
        return 0;
    // TarnIOBuf_unread moves file_pos back by a whole buffer and fills that buffer from its end,
    // so tell stays right. Pushing back 3 bytes at position 100 with a 4096-byte buffer gives
    // file_pos -3996 and an offset of 4093, which is 97.
    TarnIOSelf(f, TarnIOBuf)->file_pos = old;
    // Bytes that do not fit come back to TarnIOBase_unread, which stacks another pending layer on
    // top. The tail of the data is stored first, so the earlier bytes end up uppermost and are
    // read first.
    return TarnIOBuf_unread(f, vbuf, count);
}

IV TarnIOBase_close_below(TarnIO f)
{
    const U32 clear = LF_OPEN | LF_CAN_READ | LF_CAN_WRITE;
    // Stops at the first lower layer with a close method, which is then responsible for everything
    // beneath it. Layers passed on the way have no method to call and just lose their open and
    // access bits.
    for (TarnIO n = TarnIONext(f); n->frame; n = TarnIONext(n)) {
        TarnIO_tab *tab = n->frame->tab;
        if (tab->close)
            return tab->close(n) != 0 ? -1 : 0;
        n->frame->flags &= ~clear;
    }
    return 0;
}

IV TarnIOBase_close(TarnIO f)
{
    if (!TarnIOValid(f)) {
        errno = EBADF;
        return -1;
    }
    // Buffered output has to go down while the layers below are still open. If the flush fails the
    // close carries on regardless, so the lower layers are not left open, and the result is -1.
    IV code = Tarn_TarnIO_flush(f);
    f->frame->flags &= ~(U32)(LF_OPEN | LF_CAN_READ | LF_CAN_WRITE);
    if (TarnIOBase_close_below(f) != 0)
        code = -1;
    return code;
}

IV TarnIOBase_fileno(TarnIO f)
{
    // The question travels down until a layer answers it. Below the bottom frame the slot is
    // empty, and the dispatcher ends the descent with EBADF and -1.
    return TarnIOValid(f) ? Tarn_TarnIO_fileno(TarnIONext(f)) : -1;
}

IV TarnIOBase_eof(TarnIO f)
{
    // Looks at the top frame's own flag, not those below. An invalid handle counts as being at the
    // end, so a loop that reads until then stops.
    return TarnIOValid(f) ? (f->frame->flags & LF_EOF) != 0 : 1;
}

IV TarnIOBase_error(TarnIO f)
{
    return TarnIOValid(f) ? (f->frame->flags & LF_ERROR) != 0 : 1;
}

void TarnIOBase_clearerr(TarnIO f)
{
    if (!TarnIOValid(f))
        return;
    f->frame->flags &= ~(U32)(LF_ERROR | LF_EOF);
    // Every frame has its own error and end-of-file bits, so the clearing goes on down the stack.
    TarnIO n = TarnIONext(f);
    if (TarnIOValid(n))
        Tarn_TarnIO_clearerr(n);
}

void TarnIOBase_setlinebuf(TarnIO f)
{
    if (TarnIOValid(f))
        f->frame->flags |= LF_LINE_BUFFERED;
}

IV TarnIOBase_binmode(TarnIO f)
{
    if (!TarnIOValid(f))
        return -1;
    // A layer that can carry raw bytes stays and loses just its UTF-8 mark; any other is removed.
    // TarnIORaw_pushed finds out which happened by comparing the slot's frame, as both cases
    // return 0.
    if (f->frame->tab->kind & LK_RAW)
        f->frame->flags &= ~(U32)LF_UTF8;
    else
        TarnIO_pop(f);
    return 0;
}

TarnIO TarnIOBase_dup(TarnIO f, TarnIO o, void *param, int flags)
{
    TarnIO nexto = TarnIONext(o);
    // Recurses to the bottom before pushing anything, so the copy is built from the lowest layer
    // up and each push finds its lower layers in place.
    if (TarnIOValid(nexto)) {
        TarnIO_tab *tab = nexto->frame->tab;
        f = tab->dup ? tab->dup(f, nexto, param, flags) : TarnIOBase_dup(f, nexto, param, flags);
        if (!f)
            return nullptr;
    }
    TarnIO_frame *l = o->frame;
    if (TARNIO_TRACING)
        TarnIO_debug("TarnIOBase_dup %s f=%p o=%p param=%p\n", l->tab->name ? l->tab->name : "(Null)", (void *)f,
                     (void *)o, param);
    // The argument is held until the push is over and then released here, whether or not the push
    // succeeded.
    SV *arg = l->tab->getarg ? l->tab->getarg(o, param, flags) : nullptr;
    char buf[8];
    f = TarnIO_push(f, l->tab, TarnIO_modestr(o, buf), arg);
    // TarnIOBase_pushed knows no mode letter for UTF-8, so the mark would be lost if it were not
    // copied separately.
    if (f && (l->flags & LF_UTF8))
        f->frame->flags |= LF_UTF8;
    if (arg)
        SvREFCNT_dec(arg);
    return f;
}

/* ---- Pseudo-layers. ---- */

IV TarnIOUtf8_pushed(TarnIO f, const char *, SV *, TarnIO_tab *tab)
{
    if (!TarnIOValid(f))
        return -1;
    // Serves both "utf8" and "bytes": the kind bit in the pushed table decides whether the mark is
    // set or cleared on the existing top frame.
    if (tab->kind & LK_UTF8)
        f->frame->flags |= LF_UTF8;
    else
        f->frame->flags &= ~(U32)LF_UTF8;
    return 0;
}

IV TarnIOPop_pushed(TarnIO f, const char *, SV *, TarnIO_tab *)
{
    if (!TarnIOValid(f))
        return -1;
    // TarnIOBuf_popped frees the buffer without writing it out, so pending output has to go down
    // first.
    Tarn_TarnIO_flush(f);
    TarnIO_pop(f);
    return 0;
}

IV TarnIORaw_pushed(TarnIO f, const char *, SV *, TarnIO_tab *)
{
    if (!TarnIOValid(f))
        return -1;
    Tarn_TarnIO_flush(f);
    TarnIO t = f;
    // Walks from the top to the bottom. `t` is a slot, so after a pop it already holds the next
    // frame down and must not be advanced; doing so would skip a layer.
    while (t->frame) {
        TarnIO_frame *l = t->frame;
        if (l->tab->binmode) {
            if (l->tab->binmode(t) != 0)
                return -1;
        } else {
            TarnIO_pop(t);
        }
        if (t->frame == l) /* the layer stayed: go on below it */
            t = TarnIONext(t);
    }
    // Succeeds only if a layer is left, since a stack stripped to nothing is no longer a usable
    // handle.
    if (f->frame) {
        if (TARNIO_TRACING)
            TarnIO_debug(":raw f=%p :%s\n", (void *)f, f->frame->tab->name);
        return 0;
    }
    return -1;
}

TarnIO TarnIORaw_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                      TarnIO old, int narg, SV **args)
{
    TARN_UNUSED(self);
    /* The bottom of the list opens: the unix layer for a file, but the in-memory layer for a reference, which
       must never become a file named after the reference's string form. */
    TarnIO_tab *tab = TarnIO_layer_fetch(layers, 0, nullptr);
    // A bottom layer that cannot open anything gives way to the default stack's lowest layer, and
    // EINVAL follows only if that cannot open either.
    if (!tab || !tab->open)
        tab = TarnIO_default_layer(0);
    if (tab && tab->open)
        return tab->open(tab, layers, n - 1, mode, fd, imode, perm, old, narg, args);
    errno = EINVAL;
    return nullptr;
}

/* Pseudo-layers get no frame: only their methods below act, on the stack they are pushed onto. */
static constexpr TarnIO_tab S_pseudo_layer(const char *name, U32 kind,
                                           IV (*pushed)(TarnIO, const char *, SV *, TarnIO_tab *),
                                           IV (*popped)(TarnIO), decltype(TarnIO_tab::open) open)
{
    // Value-initialisation leaves the slots not assigned below null and frame_size 0, in keeping
    // with a layer that has no frame.
    TarnIO_tab tab{};
    tab.table_size = sizeof(TarnIO_tab);
    tab.name = name;
    tab.kind = LK_DUMMY | kind;
    tab.pushed = pushed;
    tab.popped = popped;
    tab.open = open;
    return tab;
}

// The tables are built by a constexpr function from constant arguments, so they are ready before
// any dynamic initialiser runs.
TarnIO_tab TarnIO_raw = S_pseudo_layer("raw", 0, TarnIORaw_pushed, TarnIOBase_popped, TarnIORaw_open);
TarnIO_tab TarnIO_utf8 = S_pseudo_layer("utf8", LK_UTF8, TarnIOUtf8_pushed, nullptr, nullptr);
TarnIO_tab TarnIO_byte = S_pseudo_layer("bytes", 0, TarnIOUtf8_pushed, nullptr, nullptr);
// The LK_UTF8 bit has no effect in TarnIOPop_pushed, which ignores its table.
TarnIO_tab TarnIO_remove = S_pseudo_layer("pop", LK_UTF8, TarnIOPop_pushed, nullptr, nullptr);
