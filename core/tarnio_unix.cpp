// tarnio_unix.cpp: the unix layer, one descriptor under open(2), read(2), write(2), lseek(2) and close(2)
// with interrupted calls retried, and the per-descriptor reference counts shared by every layer holding one.
#include "tarn.h"
#include "pp.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>


/* After a call interrupted by a signal: the script's handlers run before the call is tried again.
   Returns false when a handler closed the handle meanwhile. */
static bool S_after_interrupt(TarnIO f)
{
    if (TL_sig_pending)
        Tarn_despatch_signals();
    // f may be null when the caller has no handle to check, as in TarnIOUnix_close; then only the
    // handlers run.
    if (f && !TarnIOValid(f)) {
        errno = EBADF;
        return false;
    }
    return true;
}

/* ---- Descriptor reference counts. ---- */

static void S_more_refcounted_fds(int new_fd)
{
    const int old_max = TL_tarnio_fd_refcnt_size;
    // Rounds up to the next multiple of 16 above new_fd, so the new size always covers it: 15
    // gives 16, 16 gives 32 and 20 gives 32.
    const int new_max = 16 + (new_fd & ~15);
    if (TARNIO_TRACING)
        TarnIO_debug("More fds - old=%d, need %d, new=%d\n", old_max, new_fd, new_max);
    if ((size_t)new_max > (size_t)-1 / sizeof(I32))
        Tarn_croak_memory_wrap();
    I32 *counts = (I32 *)realloc(TL_tarnio_fd_refcnt, (size_t)new_max * sizeof(I32));
    if (!counts) {
        static const char oom[] = "Out of memory!\n";
        // The message goes straight through write(2), without a buffer that might need memory, to
        // the program's current error handle if there is one and otherwise to descriptor 2.
        int efd = 2;
        if (TL_stderrgv && GvGP(TL_stderrgv) && GvIOp(TL_stderrgv) && IoOFP(GvIOp(TL_stderrgv)))
            efd = Tarn_TarnIO_fileno(IoOFP(GvIOp(TL_stderrgv)));
        else if (TL_tarnio)
            efd = Tarn_TarnIO_fileno(Tarn_TarnIO_stderr());
        if (write(efd, oom, sizeof(oom) - 1) < 0) {
            /* Nothing more can be said. */
        }
        Tarn_my_exit(1);
    }
    TL_tarnio_fd_refcnt = counts;
    TL_tarnio_fd_refcnt_size = new_max;
    if (TARNIO_TRACING)
        TarnIO_debug("Zeroing %p, %d\n", (void *)(counts + old_max), new_max - old_max);
    // realloc leaves the added part undefined, and a descriptor nobody holds must have count 0.
    memset(counts + old_max, 0, (size_t)(new_max - old_max) * sizeof(I32));
}

// Called once for each frame that takes hold of a descriptor. The table grows as needed, so any
// descriptor from 0 up is accepted; a negative one is a fatal error.
void TarnIOUnix_refcnt_inc(int fd)
{
    if (fd < 0)
        Tarn_croak("refcnt_inc: fd %d < 0\n", fd);
    if (fd >= TL_tarnio_fd_refcnt_size)
        S_more_refcounted_fds(fd);
    /* Counted in unsigned arithmetic: a wrap shows as a count that is not positive. */
    const I32 cnt = (I32)((U32)TL_tarnio_fd_refcnt[fd] + 1U);
    TL_tarnio_fd_refcnt[fd] = cnt;
    // 2147483647 plus 1 becomes negative as an I32 and stops the program here.
    if (cnt <= 0)
        Tarn_croak("refcnt_inc: fd %d: %d <= 0\n", fd, (int)cnt);
    if (TARNIO_TRACING)
        TarnIO_debug("refcnt_inc: fd %d refcnt=%d\n", fd, (int)cnt);
}

// Returns how many holders remain. It doesn't close anything: a result of 0 tells the caller that
// it was the last holder and has to close the descriptor itself. A decrement without a matching
// increment is a fatal error, so an imbalance can't pass unnoticed.
int TarnIOUnix_refcnt_dec(int fd)
{
    if (fd < 0)
        Tarn_croak("refcnt_dec: fd %d < 0\n", fd);
    if (fd >= TL_tarnio_fd_refcnt_size)
        Tarn_croak("refcnt_dec: fd %d >= refcnt_size %d\n", fd, (int)TL_tarnio_fd_refcnt_size);
    if (TL_tarnio_fd_refcnt[fd] <= 0)
        Tarn_croak("refcnt_dec: fd %d: %d <= 0\n", fd, (int)TL_tarnio_fd_refcnt[fd]);
    const int cnt = --TL_tarnio_fd_refcnt[fd];
    if (TARNIO_TRACING)
        TarnIO_debug("refcnt_dec: fd %d refcnt=%d\n", fd, cnt);
    return cnt;
}

/* ---- The layer. ---- */

int TarnIOUnix_oflags(const char *mode)
{
    int oflags = -1;
    if (*mode == 'I' || *mode == '#')
        mode++;
    switch (*mode) {
    case 'r':
        oflags = O_RDONLY;
        if (*++mode == '+') {
            oflags = O_RDWR;
            mode++;
        }
        break;
    case 'w':
    case 'a':
        // The letter is tested before the pointer moves on: 'w' empties an existing file and 'a'
        // makes each write go to the end. "w" gives O_CREAT, O_TRUNC and O_WRONLY; "a+" gives
        // O_CREAT, O_APPEND and O_RDWR.
        oflags = O_CREAT | (*mode == 'w' ? O_TRUNC : O_APPEND);
        if (*++mode == '+') {
            oflags |= O_RDWR;
            mode++;
        } else {
            oflags |= O_WRONLY;
        }
        break;
    default:
        break;
    }
    // 'b' and 't' are accepted but change no flag.
    if (oflags != -1 && (*mode == 'b' || *mode == 't'))
        mode++;
    // Whatever is left over makes the mode invalid: "rw" stops at the 'w' and gives EINVAL.
    if (oflags == -1 || *mode) {
        errno = EINVAL;
        return -1;
    }
    return oflags;
}

// Takes a count for the new descriptor but gives none back for the previous one, so a frame that
// still holds a descriptor must be closed first, as TarnIOUnix_open does.
void TarnIOUnix_setfd(TarnIO f, int fd, int imode)
{
    TarnIOUnix *s = TarnIOSelf(f, TarnIOUnix);
    s->fd = fd;
    s->oflags = imode;
    TarnIOUnix_refcnt_inc(fd);
}

IV TarnIOUnix_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    const IV code = TarnIOBase_pushed(f, mode, arg, tab);
    if (code != 0) /* the push is undone: take no count that nothing would give back */
        return code;
    // Over another layer the frame uses the same descriptor number but takes a count of its own;
    // TarnIOUnix_close gives it back before closing what lies below.
    if (f->frame->next.frame) {
        TarnIO n = TarnIONext(f);
        Tarn_TarnIO_flush(n);
        const int fd = Tarn_TarnIO_fileno(n);
        if (fd < 0) {
            errno = EBADF;
            return -1;
        }
        TarnIOUnix *s = TarnIOSelf(f, TarnIOUnix);
        s->fd = fd;
        s->oflags = mode ? TarnIOUnix_oflags(mode) : -1;
        TarnIOUnix_refcnt_inc(fd);
    }
    // Also set on an empty slot, where no descriptor is known yet; TarnIOUnix_open and
    // TarnIOUnix_dup supply it afterwards through TarnIOUnix_setfd.
    f->frame->flags |= LF_OPEN;
    return 0;
}

TarnIO TarnIOUnix_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                       TarnIO f, int narg, SV **args)
{
    // The old descriptor and its count are given up first, since TarnIOUnix_setfd overwrites the
    // number. The closed frame stays on the handle and is reused below.
    if (TarnIOValid(f) && (f->frame->flags & LF_OPEN))
        f->frame->tab->close(f);
    bool opened = false;
    if (narg > 0) {
        // After '#' the caller's imode and perm are used as they stand; otherwise the flags come
        // from the mode string and the permissions are 0666, which the umask then narrows.
        if (*mode == '#') {
            mode++;
        } else {
            imode = TarnIOUnix_oflags(mode);
            perm = 0666;
        }
        if (imode == -1)
            return nullptr;
        const char *const path = Tarn_name_pv(args[0]);
        if (!path)
            return nullptr;
        fd = open(path, imode, perm);
        opened = true;
    }
    if (fd < 0)
        return nullptr;
    if (*mode == 'I')
        mode++;
    if (!f)
        f = TarnIO_allocate();
    if (!TarnIOValid(f)) {
        if (!(f = TarnIO_push(f, self, mode, TarnIO_arg_fetch(layers, n)))) {
            // Only a descriptor opened in this call is closed; one that was passed in stays with
            // the caller.
            if (opened) {
                const int saved_errno = errno;
                close(fd);
                errno = saved_errno;
            }
            return nullptr;
        }
    }
    TarnIOUnix_setfd(f, fd, imode);
    f->frame->flags |= LF_OPEN;
    // Moves to the end at once, so that TarnIOUnix_tell reports the end even before the first
    // write. A failure, as on a pipe, is ignored.
    if (*mode == 'a')
        TarnIOUnix_seek(f, 0, SEEK_END);
    return f;
}

IV TarnIOUnix_fileno(TarnIO f)
{
    return TarnIOSelf(f, TarnIOUnix)->fd;
}

SSize_t TarnIOUnix_read(TarnIO f, void *vbuf, Size_t count)
{
    TarnIO_frame *l = f->frame;
    if (!(l->flags & LF_CAN_READ)) {
        /* An error, not an end of file: the handle was never open for reading. */
        l->flags |= LF_ERROR;
        errno = EBADF;
        return -1;
    }
    // Both flags are sticky: until they are cleared, reads return 0 without a system call.
    // TarnIOUnix_seek clears the end-of-file flag.
    if (l->flags & (LF_EOF | LF_ERROR))
        return 0;
    for (;;) {
        // The descriptor is taken from f on each pass and not from l, because a signal handler may
        // have changed the frame in between.
        const SSize_t len = read(TarnIOSelf(f, TarnIOUnix)->fd, vbuf, count);
        if (len >= 0 || errno != EINTR) {
            if (len < 0) {
                // EAGAIN only means that a non-blocking descriptor has nothing yet; marking it as
                // an error would make all later reads return 0.
                if (errno != EAGAIN)
                    f->frame->flags |= LF_ERROR;
            } else if (len == 0 && count != 0) {
                // A result of 0 means the end of the file only when bytes were asked for. errno is
                // cleared so that an old error isn't taken for the reason.
                f->frame->flags |= LF_EOF;
                errno = 0;
            }
            return len;
        }
        if (!S_after_interrupt(f))
            return -1;
    }
}

// Retries only interrupted calls and doesn't loop over a partial write: if 60 of 100 bytes go out,
// it returns 60 and the caller must send the rest.
SSize_t TarnIOUnix_write(TarnIO f, const void *vbuf, Size_t count)
{
    for (;;) {
        const SSize_t len = write(TarnIOSelf(f, TarnIOUnix)->fd, vbuf, count);
        if (len >= 0 || errno != EINTR) {
            if (len < 0 && errno != EAGAIN)
                f->frame->flags |= LF_ERROR;
            return len;
        }
        if (!S_after_interrupt(f))
            return -1;
    }
}

IV TarnIOUnix_seek(TarnIO f, Off_t offset, int whence)
{
    if (lseek(TarnIOSelf(f, TarnIOUnix)->fd, (off_t)offset, whence) == (off_t)-1)
        return -1;
    // The new position may have data after it, so TarnIOUnix_read has to call read(2) again.
    f->frame->flags &= ~(U32)LF_EOF;
    return 0;
}

Off_t TarnIOUnix_tell(TarnIO f)
{
    return (Off_t)lseek(TarnIOSelf(f, TarnIOUnix)->fd, 0, SEEK_CUR);
}

IV TarnIOUnix_close(TarnIO f)
{
    TarnIO_frame *l = f->frame;
    const int fd = TarnIOSelf(f, TarnIOUnix)->fd;
    if (!(l->flags & LF_OPEN)) {
        errno = EBADF;
        return -1;
    }
    IV code = 0;
    if (l->next.frame) {
        /* Pushed over a stack whose descriptor it shares: a close closes what lies below too. */
        l->flags &= ~(U32)LF_OPEN;
        TarnIOUnix_refcnt_dec(fd);
        return TarnIOBase_close_below(f);
    }
    // Others still hold the descriptor, so this frame only drops its claim: a count going from 2
    // to 1 returns success without close(2).
    if (TarnIOUnix_refcnt_dec(fd) > 0) {
        l->flags &= ~(U32)LF_OPEN;
        return 0;
    }
    if (close(fd) != 0) {
        /* The descriptor is released whatever close(2) reports, interrupted or not: trying again could
           only close a descriptor that a signal handler has opened meanwhile under the same number. */
        if (errno == EINTR)
            S_after_interrupt(nullptr);
        else
            code = -1;
    }
    // Cleared even when close(2) failed, because the count is already gone; a further close then
    // gets EBADF and doesn't decrement again.
    l->flags &= ~(U32)LF_OPEN;
    return code;
}

TarnIO TarnIOUnix_dup(TarnIO f, TarnIO o, void *param, int flags)
{
    TarnIOUnix *os = TarnIOSelf(o, TarnIOUnix);
    int fd = os->fd;
    // The descriptor is duplicated before the frame is copied, so a failing dup leaves no frame to
    // undo. If the frame copy fails instead, the duplicate is closed again.
    if (flags & 2)
        fd = dup(fd);
    if (fd < 0)
        return nullptr;
    TarnIO n = TarnIOBase_dup(f, o, param, flags);
    if (!n) {
        if (flags & 2)
            close(fd);
        return nullptr;
    }
    if (n->frame->next.frame) {
        /* Pushed over a copied stack, the new frame already shares the descriptor below it. */
        if (flags & 2)
            close(fd);
    } else {
        // The copy takes its own count, either on the duplicate or, without flag 2, as one more
        // holder of the original number.
        TarnIOUnix_setfd(n, fd, os->oflags);
    }
    return n;
}

// This layer keeps no buffer, so flush has nothing to write, fill can't load anything and the
// buffer entries are null.
TarnIO_tab TarnIO_unix = {
    .table_size = sizeof(TarnIO_tab),
    .name = "unix",
    .frame_size = sizeof(TarnIOUnix),
    .kind = LK_RAW,
    .pushed = TarnIOUnix_pushed,
    .popped = TarnIOBase_popped,
    .open = TarnIOUnix_open,
    .binmode = TarnIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarnIOUnix_fileno,
    .dup = TarnIOUnix_dup,
    .read = TarnIOUnix_read,
    .unread = TarnIOBase_unread,
    .write = TarnIOUnix_write,
    .seek = TarnIOUnix_seek,
    .tell = TarnIOUnix_tell,
    .close = TarnIOUnix_close,
    .flush = TarnIOBase_noop_ok,
    .fill = TarnIOBase_noop_fail,
    .eof = TarnIOBase_eof,
    .error = TarnIOBase_error,
    .clearerr = TarnIOBase_clearerr,
    .setlinebuf = TarnIOBase_setlinebuf,
    .get_base = nullptr,
    .bufsiz = nullptr,
    .get_ptr = nullptr,
    .get_cnt = nullptr,
    .set_ptrcnt = nullptr,
};
