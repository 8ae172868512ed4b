// tarnio_stdio.cpp: the stdio layer, a handle over a stream of the platform's stdio library, and the exchange
// of handles and FILE streams (import, export, find, release), with descriptors counted like the unix layer's.
#include "tarn.h"
#include "pp.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

/* A stdio frame with LF_OPEN holds a count of its own on the stream's descriptor (it opened, imported or
   exported the stream); one without it shares the count of the layer below it. */

static FILE *S_stream(TarnIO f)
{
    return TarnIOSelf(f, TarnIOStdio)->stdio;
}

// Handlers run from here may close f, so its frame is checked again afterwards. On false, errno is
// EBADF and the caller must return without touching the frame; on true, the caller may try its
// call again.
static bool S_after_interrupt(TarnIO f)
{
    if (TL_sig_pending)
        Tarn_despatch_signals();
    if (!TarnIOValid(f)) {
        errno = EBADF;
        return false;
    }
    return true;
}

/* Lets go of a stream whose descriptor others still hold: the standard streams stay open (output ones
   flushed); any other stream is closed over a duplicate moved back under the descriptor's number. */
static int S_release_stream(FILE *stdio)
{
    // Input needs no flush, so stdin is simply left as it is and success is reported.
    if (stdio == stdin)
        return 0;
    if (stdio == stdout || stdio == stderr)
        return fflush(stdio);
    const int fd = fileno(stdio);
    fflush(stdio);
    // fclose closes the descriptor along with the stream, so a duplicate keeps the open file alive
    // meanwhile. With fd 5 and a duplicate 7: fclose closes 5, dup2 puts the same open file back
    // at 5, and 7 is closed. The other holders of 5 go on using their number.
    const int dupfd = dup(fd);
    const int result = fclose(stdio);
    if (dupfd >= 0) {
        // The caller gets the result of fclose, so errno has to be the one fclose left, not one
        // from dup2 or close.
        const int saved_errno = errno;
        dup2(dupfd, fd);
        close(dupfd);
        errno = saved_errno;
    }
    return result;
}

// Turns a layer mode into one that fopen and fdopen accept, by dropping a leading 'I' or '#';
// "#r+" becomes "r+". At most 7 characters are copied, so tmode needs 8 bytes with the final NUL.
// A null mode gives an empty string. The return value is tmode itself, for use directly in a call.
const char *TarnIOStdio_mode(const char *mode, char *tmode)
{
    char *const ret = tmode;
    if (mode) {
        if (*mode == 'I' || *mode == '#')
            mode++;
        for (int i = 0; *mode && i < 7; i++)
            *tmode++ = *mode++;
    }
    *tmode = '\0';
    return ret;
}

// Over an existing layer, the frame gets a stream made from the descriptor of that layer and
// leaves LF_OPEN unset, since it shares the count below. On an empty slot no stream is set here:
// the code that pushed the frame stores one with S_hold_stream.
IV TarnIOStdio_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab)
{
    TarnIO n = TarnIONext(f);
    char tmode[8];
    char lower[8];
    if (TarnIOValid(n)) {
        // A stdio layer directly below already provides a stream, so the new frame is taken off
        // again and the push counts as a success.
        if (n->frame->tab == &TarnIO_stdio) {
            TarnIO_pop(f);
            return 0;
        }
        const int fd = Tarn_TarnIO_fileno(n);
        if (fd < 0)
            return -1;
        /* Pushed without a mode, the stream takes the access of the stack it goes on. */
        if (!mode)
            mode = TarnIO_modestr(n, lower);
        // fdopen does not duplicate the descriptor: the stream and the layer below now use the
        // same number. That is why letting go of this stream goes through S_release_stream and not
        // through a bare fclose.
        FILE *stdio = fdopen(fd, TarnIOStdio_mode(mode, tmode));
        if (!stdio)
            return -1;
        TarnIOSelf(f, TarnIOStdio)->stdio = stdio;
        // Output still buffered below has to go out ahead of what is written through the new
        // stream.
        Tarn_TarnIO_flush(n);
    }
    return TarnIOBase_pushed(f, mode, arg, tab);
}

/* Stores the stream of a new frame and takes the frame's own count on its descriptor. */
static void S_hold_stream(TarnIO f, FILE *stdio)
{
    TarnIOSelf(f, TarnIOStdio)->stdio = stdio;
    const int fd = fileno(stdio);
    // A stream without a descriptor takes no count and leaves LF_OPEN unset, so the close and pop
    // code has nothing to give back for it.
    if (fd >= 0) {
        TarnIOUnix_refcnt_inc(fd);
        f->frame->flags |= LF_OPEN;
    }
}

// There are three ways in. A valid handle is reopened on a new path with freopen; a path is opened
// with fopen, or with open(2) using imode and perm when the mode starts with '#'; otherwise the
// stream is made from the descriptor passed in. Each successful path ends in S_hold_stream, which
// takes the count on the resulting descriptor.
TarnIO TarnIOStdio_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                        TarnIO f, int narg, SV **args)
{
    char tmode[8];
    if (TarnIOValid(f)) {
        if (narg < 1)
            return nullptr;
        TarnIOStdio *s = TarnIOSelf(f, TarnIOStdio);
        const char *path = Tarn_name_pv(args[0]);
        if (!path)
            return nullptr;
        // freopen closes the old descriptor and may come back with another number, so the old
        // count is given back while fileno can still tell which one it was. S_hold_stream then
        // counts the new one.
        if (s->stdio) {
            const int oldfd = fileno(s->stdio);
            if (oldfd >= 0 && (f->frame->flags & LF_OPEN))
                TarnIOUnix_refcnt_dec(oldfd);
            f->frame->flags &= ~(U32)LF_OPEN;
        }
        FILE *stdio = freopen(path, TarnIOStdio_mode(mode, tmode), s->stdio);
        // freopen closes the old stream even when it fails, so the pointer is dropped before the
        // result is checked and the frame can't keep a dead stream.
        s->stdio = nullptr;
        if (!stdio)
            return nullptr;
        S_hold_stream(f, stdio);
        return f;
    }
    bool opened = false;
    if (narg > 0) {
        const char *path = Tarn_name_pv(args[0]);
        if (!path)
            return nullptr;
        if (*mode != '#') {
            FILE *stdio = fopen(path, mode);
            if (!stdio)
                return nullptr;
            if (!f)
                f = TarnIO_allocate();
            if (!(f = TarnIO_push(f, self, TarnIOStdio_mode(mode, tmode), TarnIO_arg_fetch(layers, n)))) {
                fclose(stdio);
                return nullptr;
            }
            S_hold_stream(f, stdio);
            return f;
        }
        mode++;
        fd = open(path, imode, perm);
        opened = true;
    }
    if (fd < 0)
        return nullptr;
    FILE *stdio;
    // With 'I', descriptors 0, 1 and 2 map to the process's own stdin, stdout and stderr, so no
    // second stream with a separate buffer arises on them. Any other descriptor is refused.
    if (*mode == 'I') {
        mode++;
        switch (fd) {
        case 0:
            stdio = stdin;
            break;
        case 1:
            stdio = stdout;
            break;
        case 2:
            stdio = stderr;
            break;
        default:
            return nullptr;
        }
    } else {
        stdio = fdopen(fd, TarnIOStdio_mode(mode, tmode));
        if (!stdio) {
            // Only a descriptor opened in this call is closed on failure; one passed in still
            // belongs to the caller.
            if (opened) {
                const int saved_errno = errno;
                close(fd);
                errno = saved_errno;
            }
            return nullptr;
        }
    }
    if (!f)
        f = TarnIO_allocate();
    if (!(f = TarnIO_push(f, self, mode, TarnIO_arg_fetch(layers, n))))
        return nullptr;
    S_hold_stream(f, stdio);
    return f;
}

IV TarnIOStdio_fileno(TarnIO f)
{
    if (TarnIOValid(f)) {
        FILE *s = S_stream(f);
        if (s)
            return fileno(s);
    }
    errno = EBADF;
    return -1;
}

// Returns the bytes read, 0 at the end of the file and -1 on an error. A read interrupted before
// any byte arrived is tried again once the signal handlers have run.
SSize_t TarnIOStdio_read(TarnIO f, void *vbuf, Size_t count)
{
    for (;;) {
        // Fetched again on each pass, because a handler run at the end of the previous one may
        // have changed the frame.
        FILE *s = S_stream(f);
        SSize_t got = 0;
        if (!s) {
            errno = EBADF;
            return -1;
        }
        if (count == 1) {
            const int ch = fgetc(s);
            if (ch != EOF) {
                *(STDCHAR *)vbuf = (STDCHAR)ch;
                got = 1;
            }
        } else {
            got = (SSize_t)fread(vbuf, 1, count, s);
        }
        // fread and fgetc report an end of file and an error alike, so ferror tells them apart. A
        // partial read wins over an error: 40 bytes out of 100 are returned as 40.
        if (got == 0 && ferror(s))
            got = -1;
        if (got >= 0 || errno != EINTR)
            return got;
        if (!S_after_interrupt(f))
            return -1;
        errno = 0;
        // The interrupted call left the stream's error flag set; if it stayed, an end of file on
        // the next pass would be taken for an error and give -1.
        clearerr(S_stream(f));
    }
}

SSize_t TarnIOStdio_write(TarnIO f, const void *vbuf, Size_t count)
{
    FILE *s = S_stream(f);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    // fwrite shows a failure as a short count, so once a stream is present the result lies between
    // 0 and count.
    return (SSize_t)fwrite(vbuf, 1, count, s);
}

SSize_t TarnIOStdio_unread(TarnIO f, const void *vbuf, Size_t count)
{
    if (count == 0)
        return 0;
    return TarnIOBase_unread(f, vbuf, count);
}

IV TarnIOStdio_seek(TarnIO f, Off_t offset, int whence)
{
    FILE *s = S_stream(f);
    return s ? fseeko(s, (off_t)offset, whence) : -1;
}

Off_t TarnIOStdio_tell(TarnIO f)
{
    FILE *s = S_stream(f);
    return s ? (Off_t)ftello(s) : -1;
}

IV TarnIOStdio_flush(TarnIO f)
{
    FILE *s = S_stream(f);
    // Flushing a stream that is open only for input is not defined by the C standard, so a frame
    // that can't write reports success without a call.
    if (s && (f->frame->flags & LF_CAN_WRITE))
        return fflush(s);
    return 0;
}

// Loads the stream's buffer by reading one character and pushing it back. Returns 0 when at least
// one byte is ready, -1 at the end of the file or on an error.
IV TarnIOStdio_fill(TarnIO f)
{
    FILE *s = S_stream(f);
    if (!s)
        return -1;
    // On a stream open for both, C requires a flush or a reposition between writing and reading.
    if ((f->frame->flags & LF_CAN_WRITE) && fflush(s) != 0)
        return -1;
    int c;
    for (;;) {
        s = S_stream(f);
        c = fgetc(s);
        if (c != EOF)
            break;
        if (!ferror(s) || errno != EINTR)
            return -1;
        if (!S_after_interrupt(f))
            return -1;
        errno = 0;
        clearerr(S_stream(f));
    }
    return ungetc(c, s) == c ? 0 : -1;
}

IV TarnIOStdio_eof(TarnIO f)
{
    FILE *s = S_stream(f);
    // A handle without a stream counts as being at its end, so loops that wait for the end stop.
    return s ? feof(s) : 1;
}

IV TarnIOStdio_error(TarnIO f)
{
    FILE *s = S_stream(f);
    return s ? ferror(s) : 1;
}

void TarnIOStdio_clearerr(TarnIO f)
{
    FILE *s = S_stream(f);
    if (s)
        clearerr(s);
}

void TarnIOStdio_setlinebuf(TarnIO f)
{
    FILE *s = S_stream(f);
    if (s)
        setlinebuf(s);
}

int TarnIOStdio_invalidate_fileno(FILE *stdio)
{
    TARN_UNUSED(stdio);
    return 0;
}

IV TarnIOStdio_close(TarnIO f)
{
    TarnIOStdio *s = TarnIOSelf(f, TarnIOStdio);
    FILE *stdio = s->stdio;
    if (!stdio) {
        errno = EBADF;
        return -1;
    }
    // Cleared before anything is released, so a second close gets EBADF and a later pop finds
    // nothing to let go of.
    s->stdio = nullptr;
    const int fd = fileno(stdio);
    if (fd == -1)
        return fclose(stdio);
    IV code;
    // With two holders on descriptor 5, the first close brings the count to 1 and keeps the
    // descriptor open; the second brings it to 0 and really closes it. Without LF_OPEN the count
    // belongs to the layer below, so the descriptor must survive until that layer is closed
    // further down.
    if (f->frame->flags & LF_OPEN) {
        f->frame->flags &= ~(U32)LF_OPEN;
        code = TarnIOUnix_refcnt_dec(fd) == 0 ? fclose(stdio) : S_release_stream(stdio);
    } else {
        code = S_release_stream(stdio);
    }
    /* A close closes what lies below too (an exported handle's own stack, which holds the descriptor). */
    if (TarnIOBase_close_below(f) != 0)
        code = -1;
    return code;
}

/* A frame popped without a close lets go of its stream and gives back its own count. */
static IV S_stdio_popped(TarnIO f)
{
    TarnIOStdio *s = TarnIOSelf(f, TarnIOStdio);
    FILE *stdio = s->stdio;
    // The stream is null after a close or a TarnIO_releaseFILE, so neither the stream nor the
    // count is released twice.
    if (stdio) {
        s->stdio = nullptr;
        const int fd = fileno(stdio);
        if (fd >= 0 && (f->frame->flags & LF_OPEN) && TarnIOUnix_refcnt_dec(fd) == 0)
            fclose(stdio);
        else
            S_release_stream(stdio);
        f->frame->flags &= ~(U32)LF_OPEN;
    }
    return 0;
}

TarnIO TarnIOStdio_dup(TarnIO f, TarnIO o, void *param, int flags)
{
    f = TarnIOBase_dup(f, o, param, flags);
    if (!f)
        return nullptr;
    TarnIOStdio *ns = TarnIOSelf(f, TarnIOStdio);
    FILE *stdio = S_stream(o);
    if (stdio && !ns->stdio) {
        int fd = fileno(stdio);
        bool duped = false;
        char mode[8];
        // Flag 2 asks for a descriptor of the copy's own. Without it both handles use the same
        // number, each with its own stream and its own count.
        if (flags & 2) {
            const int dfd = dup(fd);
            if (dfd >= 0) {
                fd = dfd;
                duped = true;
            }
        }
        stdio = fdopen(fd, TarnIO_modestr(o, mode));
        if (stdio)
            S_hold_stream(f, stdio);
        else if (duped)
            close(fd);
    }
    return f;
}

/* ---- Exchange with FILE streams. ---- */

TarnIO TarnIO_importFILE(FILE *stdio, const char *mode)
{
    if (!stdio)
        return nullptr;
    const int fd0 = fileno(stdio);
    if (fd0 < 0)
        return nullptr;
    if (!mode || !*mode) {
        /* The stream's access, found by probing a duplicate of its descriptor. */
        static const char *const probes[] = {"r+", "w", "r"};
        // Closing the probe stream closes its descriptor, so the probing works on a duplicate and
        // leaves the caller's stream alone.
        const int dfd = dup(fd0);
        if (dfd < 0)
            return nullptr;
        FILE *probe = nullptr;
        // The widest access is tried first, relying on fdopen refusing a mode the descriptor
        // doesn't allow: a read-only descriptor fails "r+" and "w" and ends up with "r". Unlike
        // fopen, fdopen with "w" doesn't truncate.
        for (const char *p : probes) {
            if ((probe = fdopen(dfd, p))) {
                mode = p;
                break;
            }
        }
        if (!probe) {
            close(dfd);
            return nullptr;
        }
        fclose(probe);
    }
    TarnIO f = TarnIO_push(TarnIO_allocate(), &TarnIO_stdio, mode, nullptr);
    if (f)
        S_hold_stream(f, stdio);
    return f;
}

// Puts a stdio frame with a count of its own on top of the handle. If the layer below holds the
// only count, the descriptor goes from 1 to 2; closing the handle then gives back one count here
// and the other through the layers below.
FILE *TarnIO_exportFILE(TarnIO f, const char *mode)
{
    if (!TarnIOValid(f))
        return nullptr;
    char buf[8];
    Tarn_TarnIO_flush(f);
    if (!mode || !*mode)
        mode = TarnIO_modestr(f, buf);
    FILE *stdio = fdopen(Tarn_TarnIO_fileno(f), mode);
    if (!stdio)
        return nullptr;
    /* The stdio frame goes on an emptied slot, so that it takes no descriptor from below; the handle's
       layers are then linked back under it. */
    TarnIO_frame *l = f->frame;
    f->frame = nullptr;
    if (!TarnIO_push(f, &TarnIO_stdio, mode, nullptr)) {
        f->frame = l;
        /* A stream the handle does not hold would close the handle's descriptor when closed: none is given. */
        const int saved_errno = errno;
        S_release_stream(stdio);
        errno = saved_errno;
        return nullptr;
    }
    S_hold_stream(f, stdio);
    f->frame->next.frame = l;
    return stdio;
}

// Returns the stream of the topmost stdio layer if there is one; only a handle without one gets a
// new stream through TarnIO_exportFILE.
FILE *TarnIO_findFILE(TarnIO f)
{
    for (TarnIO l = f; TarnIOValid(l); l = TarnIONext(l))
        if (l->frame->tab == &TarnIO_stdio)
            return S_stream(l);
    FILE *stdio = TarnIO_exportFILE(f, nullptr);
    if (stdio) {
        /* The stream shares the handle's own hold on the descriptor. */
        const int fd = fileno(stdio);
        // f->frame is now the exported frame. Giving its count back and clearing LF_OPEN, say from
        // 2 to 1, makes it share the count of the layers below.
        if (fd >= 0 && (f->frame->flags & LF_OPEN)) {
            TarnIOUnix_refcnt_dec(fd);
            f->frame->flags &= ~(U32)LF_OPEN;
        }
    }
    return stdio;
}

// Takes the layer that holds f out of the handle without closing the stream. Nothing happens when
// no layer holds it.
void TarnIO_releaseFILE(TarnIO p, FILE *f)
{
    for (TarnIO l = p; TarnIOValid(l); l = TarnIONext(l)) {
        if (l->frame->tab == &TarnIO_stdio && S_stream(l) == f) {
            const int fd = fileno(f);
            TarnIOSelf(l, TarnIOStdio)->stdio = nullptr; /* the caller keeps the stream */
            if (fd >= 0 && (l->frame->flags & LF_OPEN)) {
                TarnIOUnix_refcnt_dec(fd);
                l->frame->flags &= ~(U32)LF_OPEN;
            }
            TarnIO_pop(l);
            return;
        }
    }
}

// The buffer entries at the end are null because stdio keeps its buffer inside the FILE; the data
// is reached through read and fill instead.
TarnIO_tab TarnIO_stdio = {
    .table_size = sizeof(TarnIO_tab),
    .name = "stdio",
    .frame_size = sizeof(TarnIOStdio),
    .kind = LK_RAW | LK_BUFFERED,
    .pushed = TarnIOStdio_pushed,
    .popped = S_stdio_popped,
    .open = TarnIOStdio_open,
    .binmode = TarnIOBase_binmode,
    .getarg = nullptr,
    .fileno = TarnIOStdio_fileno,
    .dup = TarnIOStdio_dup,
    .read = TarnIOStdio_read,
    .unread = TarnIOStdio_unread,
    .write = TarnIOStdio_write,
    .seek = TarnIOStdio_seek,
    .tell = TarnIOStdio_tell,
    .close = TarnIOStdio_close,
    .flush = TarnIOStdio_flush,
    .fill = TarnIOStdio_fill,
    .eof = TarnIOStdio_eof,
    .error = TarnIOStdio_error,
    .clearerr = TarnIOStdio_clearerr,
    .setlinebuf = TarnIOStdio_setlinebuf,
    .get_base = nullptr,
    .bufsiz = nullptr,
    .get_ptr = nullptr,
    .get_cnt = nullptr,
    .set_ptrcnt = nullptr,
};
