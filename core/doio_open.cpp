// doio_open.cpp: attaching streams to handles and taking them away: the one open routine behind open,
// sysopen and the ARGV walk, the close of a handle, and the warning about I/O on an unsuitable handle.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pp.h"

/* The effective name of a glob, as a mortal string. */
static SV *S_gv_name(const GV *gv)
{
    SV *const name = Tarn_sv_newmortal();
    Tarn_gv_efullname4(name, gv, nullptr, false);
    return name;
}

/* ---- Opening. ---- */

/* What an open sets aside of a standard handle's streams, to give them back on failure or to reuse them. */
struct open_saved {
    // A null ifp means that nothing was set aside; S_attach_stream tests it to decide whether the
    // old descriptor number must be kept.
    TarnIO ifp, ofp;
    char type;
    int fd;
};

// A NUL is not a blank, so the loops that skip blanks stop at the end of the string.
static bool S_is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Tells text after a mode that could begin a name from stray punctuation, which makes the mode
// unknown.
static bool S_is_idfirst(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static const char *S_skip_blanks(const char *s)
{
    while (S_is_blank(*s))
        s++;
    return s;
}

/* Sets the close-on-exec flag of a descriptor above the system ones, clears it on those, keeping errno. */
static void S_set_cloexec(int fd)
{
    if (fd < 0)
        return;
    // With TL_maxsysfd at 2, descriptors 0 to 2 stay open across an exec and 3 upward are closed
    // by it.
    const int saved = errno;
    (void)fcntl(fd, F_SETFD, fd > TL_maxsysfd ? FD_CLOEXEC : 0);
    errno = saved;
}

/* The pid recorded for a descriptor's pipe child, and setting it. */
static SV *S_fdpid_slot(int fd)
{
    // The fetch creates a missing slot, so the result can be dereferenced; null is returned just
    // when there is no table.
    return TL_fdpid ? *Tarn_av_fetch(TL_fdpid, fd, true) : nullptr;
}

/* Step 2 of an open: the old streams of the handle are retired: a standard handle's are set aside. */
static void S_retire_streams(GV *gv, IO *io, struct open_saved *saved)
{
    // These defaults describe a closed handle, which is what a failed open leaves behind unless a
    // standard handle's streams are recorded below.
    saved->ifp = saved->ofp = nullptr;
    saved->type = IoTYPE_CLOSED;
    saved->fd = -1;
    if (!IoIFP(io))
        return;
    const int fd = Tarn_TarnIO_fileno(IoIFP(io));
    if (IoTYPE(io) == IoTYPE_STD) {
        /* shared standard streams: dropped, never closed */
    }
    else if (fd >= 0 && fd <= TL_maxsysfd) {
        // The streams stay open so that a failed open can give them back, and a successful one can
        // put the new file under the same descriptor number.
        saved->ifp = IoIFP(io);
        saved->ofp = IoOFP(io);
        saved->type = IoTYPE(io);
        saved->fd = fd;
    }
    else {
        int result;
        if (IoTYPE(io) == IoTYPE_PIPE)
            result = Tarn_my_pclose(IoIFP(io));
        else if (IoOFP(io) && IoOFP(io) != IoIFP(io)) {
            // A separate output stream is closed first, and a failure of either close shows in the
            // combined result.
            result = Tarn_TarnIO_close(IoOFP(io));
            result |= Tarn_TarnIO_close(IoIFP(io));
        }
        else
            result = Tarn_TarnIO_close(IoIFP(io));
        // A stream with no descriptor has a negative number here and gives no warning.
        if (result == -1 && fd > TL_maxsysfd) {
            IO *const errio = TL_stderrgv && isGV_with_GP(TL_stderrgv) ? GvIOp(TL_stderrgv) : nullptr;
            const TarnIO err = errio && IoOFP(errio) ? IoOFP(errio) : Tarn_TarnIO_stderr();
            TarnIO_printf(err, "Warning: unable to close filehandle %s properly.\n",
                          SvPV_nolen(S_gv_name(gv)));
        }
    }
    IoOFP(io) = IoIFP(io) = nullptr;
}

/* The descriptor or handle of a dup open ('&' or '&='): the stream made, or null with errno set. */
static TarnIO S_open_dup(IO *io, const char *type, STRLEN tlen, SV **svp, I32 num_svs,
                         char *mode, TarnIO supplied_fp, bool *dupped)
{
    // Plain '&' duplicates the descriptor; '&=' uses the given one as it is.
    bool dodup = true;
    if (tlen && *type == '=') {
        type++;
        tlen--;
        dodup = false;
    }
    // With no text and no argument after the mode, the stream passed in by the caller is used
    // directly.
    if (!num_svs && !*type && supplied_fp)
        return supplied_fp;
    if (num_svs > 1)
        Tarn_croak("More than one argument to '%c&' open", IoTYPE(io));
    type = S_skip_blanks(type);
    int fd = -1;
    IO *that = nullptr;
    // A numeric argument, or digits in the mode string, name a descriptor: ">&2" gives 2. Anything
    // else is looked up as a handle.
    if (num_svs && (SvIOK(*svp) || (SvPOK(*svp) && Tarn_looks_like_number(*svp))))
        fd = (int)SvUV(*svp);
    else if (!num_svs && *type >= '0' && *type <= '9')
        fd = atoi(type);
    else {
        if (num_svs)
            that = Tarn_sv_2io(*svp);
        else {
            // The lookup passes no add flag, so a misspelt handle name leads to EINVAL below
            // instead of a new glob.
            GV *const thatgv = Tarn_gv_fetchpvn_flags(type, strlen(type), 0, SVt_PVIO);
            that = thatgv && isGV_with_GP(thatgv) ? GvIOp(thatgv) : nullptr;
        }
        if (!that) {
            errno = EINVAL;
            return nullptr;
        }
        const TarnIO thatfp = IoIFP(that);
        if (!thatfp) {
            errno = EBADF;
            return nullptr;
        }
        /* Flush the other handle's output so both see the same position. */
        if (IoOFP(that))
            (void)Tarn_TarnIO_flush(IoOFP(that));
        (void)Tarn_TarnIO_flush(thatfp);
        // The direction follows the stream being duplicated, whatever mode character was written,
        // so that later checks of the type match what the stream can do.
        if (thatfp == Tarn_TarnIO_stdout() || thatfp == Tarn_TarnIO_stderr())
            IoTYPE(io) = IoTYPE_WRONLY;
        else if (thatfp == Tarn_TarnIO_stdin())
            IoTYPE(io) = IoTYPE_RDONLY;
        else if (IoTYPE(that) == IoTYPE_SOCKET)
            IoTYPE(io) = IoTYPE_SOCKET;
        return TarnIO_fdupopen(thatfp, nullptr, dodup ? 2 : 0);
    }
    // A failed dup gives -1, which the next test turns into a null result with errno from dup.
    if (dodup)
        fd = dup(fd);
    if (fd < 0)
        return nullptr;
    const TarnIO fp = TarnIO_openn(nullptr, mode, fd, 0, 0, nullptr, 0, nullptr);
    // A copy made here has no other owner and must be closed on failure; an adopted descriptor
    // belongs to the caller and is left open.
    if (!fp && dodup) {
        const int saved = errno;
        (void)close(fd);
        errno = saved;
    }
    *dupped = dodup;
    return fp;
}

/* The rest of a '<', '>' or '>>' mode: a dup ('&' or '&='), the standard stream ('-'), or a file, whose
   opening is left to the caller (*file_open set, *rest the text after the mode). */
static TarnIO S_open_file_mode(IO *io, char *type, SV **svp, I32 num_svs, char *mode, TarnIO supplied_fp,
                               char dir, const char **rest, bool *file_open, bool *dupped_eq)
{
    type = (char *)S_skip_blanks(type);
    if (*type == '&') {
        type++;
        bool dupped = false;
        *dupped_eq = *type == '=';
        *rest = "";
        return S_open_dup(io, type, strlen(type), svp, num_svs, mode, supplied_fp, &dupped);
    }
    // The dash must stand alone or be followed by a blank or a colon: ">-" is the standard output,
    // while ">-x" names a file "-x".
    if (*type == IoTYPE_STD && (!type[1] || S_is_blank(type[1]) || type[1] == ':')) {
        if (num_svs > 1)
            Tarn_croak("More than one argument to '%c%c' open", dir, IoTYPE_STD);
        IoTYPE(io) = IoTYPE_STD;
        return dir == IoTYPE_RDONLY ? Tarn_TarnIO_stdin() : Tarn_TarnIO_stdout();
    }
    *rest = type;
    *file_open = true;
    return nullptr;
}

/* Croaks about an unknown mode: the whole string as given to open. */
static void S_unknown_mode(const char *oname, I32 len)
{
    Tarn_croak("Unknown open() mode '%.*s'", (int)len, oname);
}

/* Appends the open pragma's 'b' or 't' to a mode string. */
static void S_add_pragma_letter(char *mode, U8 bits, bool input)
{
    // Raw is tested before crlf, so 'b' wins when both bits are set. The letter goes after what is
    // there, turning "r+" into "r+b"; the buffer needs room for it and the NUL.
    const U8 raw = input ? OPpOPEN_IN_RAW : OPpOPEN_OUT_RAW;
    const U8 crlf = input ? OPpOPEN_IN_CRLF : OPpOPEN_OUT_CRLF;
    const char letter = (bits & raw) ? 'b' : (bits & crlf) ? 't' : 0;
    if (letter) {
        const size_t n = strlen(mode);
        mode[n] = letter;
        mode[n + 1] = '\0';
    }
}

/* A pipe open ('w' to the command, 'r' from it): the stream on the child, or null. A missing command warns
   and fails with EPIPE. */
static TarnIO S_open_pipe(IO *io, const char *cmd, char *mode, char dir, U8 pragma, bool fork_only, I32 num_svs,
                          SV **svp)
{
    if (!*cmd && num_svs <= 1) {
        if (Tarn_ckwarn(packWARN(WARN_PIPE)))
            Tarn_warner(packWARN(WARN_PIPE), "Missing command in piped open");
        errno = EPIPE;
        return nullptr;
    }
    mode[0] = dir;
    S_add_pragma_letter(mode, pragma, dir == 'r');
    // The type is what makes a later close go through Tarn_my_pclose and collect the child's
    // status.
    IoTYPE(io) = IoTYPE_PIPE;
    // The fork-only form "-" runs no command, so it passes without this check.
    if (TL_tainting && !fork_only)
        Tarn_taint_proper(nullptr, "piped open");
    if (num_svs > 1)
        return Tarn_my_popen_list(mode, (int)num_svs, svp);
    return Tarn_my_popen(cmd, mode);
}

/* Step 7: the stream obtained becomes the handle's; false when it cannot. */
static bool S_attach_stream(GV *gv, IO *io, TarnIO fp, const char *mode, const char *layers, bool writing,
                            bool dupped_eq, struct open_saved *saved)
{
    int fd = Tarn_TarnIO_fileno(fp);
    if (Tarn_ckwarn(packWARN(WARN_IO))) {
        if (IoTYPE(io) == IoTYPE_RDONLY && (fp == Tarn_TarnIO_stdout() || fp == Tarn_TarnIO_stderr()))
            Tarn_warner(packWARN(WARN_IO), "Filehandle STD%s reopened as %-p only for input",
                        fp == Tarn_TarnIO_stdout() ? "OUT" : "ERR", (void *)S_gv_name(gv));
        else if (IoTYPE(io) == IoTYPE_WRONLY && fp == Tarn_TarnIO_stdin())
            Tarn_warner(packWARN(WARN_IO), "Filehandle STDIN reopened as %-p only for output",
                        (void *)S_gv_name(gv));
    }
    bool chardev = false;
    // Pipes, shared standard streams and streams without a descriptor skip the fstat. For the
    // others TL_statbuf stays filled after the open, and the in-place edit reads it.
    if (IoTYPE(io) && IoTYPE(io) != IoTYPE_PIPE && IoTYPE(io) != IoTYPE_STD && fd >= 0) {
        if (fstat(fd, &TL_statbuf) < 0) {
            (void)Tarn_TarnIO_close(fp);
            return false;
        }
        if (S_ISSOCK(TL_statbuf.st_mode))
            IoTYPE(io) = IoTYPE_SOCKET;
        else if (!(TL_statbuf.st_mode & S_IFMT) && IoTYPE(io) != IoTYPE_RDONLY && IoTYPE(io) != IoTYPE_WRONLY) {
            char buf[256];
            socklen_t buflen = sizeof buf;
            // Reached when the mode carries no file type bits. ENOTSOCK is the one error that
            // rules a socket out, so any other outcome counts as a socket.
            if (getsockname(fd, (struct sockaddr *)buf, &buflen) >= 0 || errno != ENOTSOCK)
                IoTYPE(io) = IoTYPE_SOCKET;
        }
        chardev = S_ISCHR(TL_statbuf.st_mode);
    }
    // Pending output is flushed before the descriptor is redirected, otherwise it would end up in
    // the new file.
    if (saved->ifp) {
        /* A standard handle keeps its descriptor number and its stream object. */
        if (saved->ofp) {
            (void)Tarn_TarnIO_flush(saved->ofp);
            // When both pointers name one stream it has to stay open, since it becomes the
            // handle's stream again below.
            if (saved->ofp != saved->ifp)
                (void)Tarn_TarnIO_close(saved->ofp);
        }
        if (fd != saved->fd) {
            // If standard output is on 1 and the new file came up on 5, dup2(5, 1) puts the file
            // on 1, and the stream on 5 is then closed.
            if (dup2(fd, saved->fd) < 0) {
                (void)Tarn_TarnIO_close(fp);
                return false;
            }
            // A pipe child's pid is filed under its descriptor, so it moves with the stream;
            // otherwise a later close would look under the new number and not find the child.
            SV *const from = S_fdpid_slot(fd);
            if (from) {
                Tarn_sv_setiv(S_fdpid_slot(saved->fd), SvIV(from));
                Tarn_sv_setiv(from, 0);
            }
            if (dupped_eq) {
                /* the descriptor was adopted, not copied: closing the stream must not lose it */
                const int copy = dup(fd);
                // Closing fp also closes fd, so the copy is used to bring the number back. dup2
                // does not carry the close-on-exec flag over, hence the saved flags.
                const int flags = fcntl(fd, F_GETFD);
                (void)Tarn_TarnIO_close(fp);
                if (copy >= 0) {
                    (void)dup2(copy, fd);
                    if (flags >= 0)
                        (void)fcntl(fd, F_SETFD, flags);
                    (void)close(copy);
                }
            }
            else
                (void)Tarn_TarnIO_close(fp);
        }
        fp = saved->ifp;
        // The reused stream may still hold an end-of-file or error mark from what it was attached
        // to before.
        Tarn_TarnIO_clearerr(fp);
        fd = Tarn_TarnIO_fileno(fp);
    }
    S_set_cloexec(fd);
    IoIFP(io) = fp;
    IoFLAGS(io) &= ~IOf_NOLINE;
    if (writing) {
        // Sockets and newly opened character devices, such as terminals, get a second stream on
        // the same descriptor, so that reading and writing do not share a buffer. Elsewhere one
        // stream serves both directions.
        if (IoTYPE(io) == IoTYPE_SOCKET || (IoTYPE(io) == IoTYPE_WRONLY && chardev && !saved->ifp)) {
            char wmode[8];
            const char *m = mode;
            char *w = wmode;
            // A leading marker character is kept, the access letter becomes 'w' and the rest is
            // copied: "r+b" turns into "w+b".
            if (*m == IoTYPE_IMPLICIT || *m == IoTYPE_NUMERIC)
                *w++ = *m++;
            *w++ = 'w';
            if (*m)
                m++;
            strcpy(w, m);
            const TarnIO ofp = TarnIO_openn(layers, wmode, fd, 0, 0, nullptr, 0, nullptr);
            if (!ofp) {
                (void)Tarn_TarnIO_close(fp);
                IoIFP(io) = nullptr;
                return false;
            }
            IoOFP(io) = ofp;
        }
        else
            IoOFP(io) = fp;
    }
    return true;
}

// Retires the handle's old streams, works out the mode, opens, then attaches the result. The old
// stream goes first, so after a failed open an ordinary handle is left closed; a standard handle
// gets its former streams back. With as_raw the name is taken literally and rawmode holds the open
// flags; otherwise the mode is parsed from oname, and svp holds the name or command when num_svs
// is not zero.
bool Tarn_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode, int rawperm, TarnIO supplied_fp,
                   SV **svp, I32 num_svs)
{
    IO *const io = GvIOn(gv);
    TL_forkprocess = 1;
    const U8 pragma = TL_op && TL_op->op_type == OP_OPEN ? TL_op->op_private : 0;
    struct open_saved saved;
    S_retire_streams(gv, io, &saved);

    char mode[16];
    // The zero fill keeps the mode terminated while its characters are set one at a time.
    memset(mode, 0, sizeof mode);
    int writing = 0;
    TarnIO fp = nullptr;
    bool dupped_eq = false;
    const char *layers = nullptr;

    if (as_raw) {
        if (num_svs)
            Tarn_croak("panic: sysopen with multiple args");
        // O_RDONLY is not among the tested flags, so a plain read of a tainted name is allowed.
        if (TL_tainting && (rawmode & (O_WRONLY | O_RDWR | O_APPEND | O_CREAT | O_TRUNC)))
            Tarn_taint_proper(nullptr, "sysopen");
        mode[0] = IoTYPE_NUMERIC;
        IoTYPE(io) = TarnIO_intmode2str(rawmode | O_LARGEFILE, mode + 1, &writing);
        SV *const namesv = Tarn_newSVpvn_flags(oname, len, SVs_TEMP);
        SV *args[1] = {namesv};
        fp = TarnIO_openn(nullptr, mode, -1, rawmode | O_LARGEFILE, rawperm, nullptr, 1, args);
    }
    else {
        /* A working copy of the string, blanks trimmed at both ends. */
        char *const copy = Tarn_savepvn(oname, len);
        // The copy is freed when the enclosing scope is left, which also covers the croaks and the
        // jumps to failed. The original oname stays untouched for the messages.
        SAVEFREEPV(copy);
        char *type = copy;
        while (S_is_blank(*type))
            type++;
        STRLEN tlen = strlen(type);
        while (tlen && S_is_blank(type[tlen - 1]))
            type[--tlen] = '\0';
        const bool three_arg = num_svs != 0;
        const char *name = type;
        SV *namesv = nullptr;
        /* A file name or command that holds a NUL byte names none: the system would stop at the NUL. A
           reference is not a name here; its layer opens it. */
        if (three_arg) {
            namesv = *svp;
            if (SvOK(namesv) || SvGMAGICAL(namesv)) {
                STRLEN namelen;
                name = SvPV(namesv, namelen);
                // Just the single-argument form is checked here, since with more values the first
                // is part of a command list.
                if (num_svs == 1 && !SvROK(namesv) && Tarn_name_has_nul(name, namelen))
                    goto failed;
            }
            else
                name = "";
        }
        else if (Tarn_name_has_nul(oname, (STRLEN)len))
            goto failed;
        // This is provisional: for a bare file name it is merely the first letter, and the
        // branches below put the real type in place.
        IoTYPE(io) = *type;
        bool plus = false;
        if (*type == IoTYPE_RDWR && tlen > 1 && (type[1] == '<' || type[1] == '>')
            && (!three_arg || type[tlen - 1] != IoTYPE_PIPE)) {
            if (TL_tainting)
                Tarn_taint_proper(nullptr, "open");
            // The plus goes in before the access letter; once mode[0] is set, the string reads
            // "r+", "w+" or "a+" as a whole. For "+<" and "+>" the type stays read-write.
            mode[1] = '+';
            writing = 1;
            plus = true;
            type++;
            tlen--;
        }
        bool is_pipe = false;
        bool file_open = false;
        const char *rest = nullptr;
        if (*type == IoTYPE_PIPE) {
            /* output pipe */
            type++;
            if (three_arg) {
                // After the bar, the list form accepts a dash, a blank, a colon or the end, so
                // "|-:utf8" passes and "|x" croaks.
                if (*type != IoTYPE_STD && *type && !S_is_blank(*type) && *type != ':')
                    S_unknown_mode(oname, len);
                if (*type == IoTYPE_STD)
                    type++;
                layers = S_skip_blanks(type);
            }
            else {
                type = (char *)S_skip_blanks(type);
                tlen = strlen(type);
                // A command with a bar at both ends, such as "|sort|", loses the last one and is
                // opened for output alone, with a warning.
                if (tlen && type[tlen - 1] == IoTYPE_PIPE) {
                    type[--tlen] = '\0';
                    while (tlen && S_is_blank(type[tlen - 1]))
                        type[--tlen] = '\0';
                    if (Tarn_ckwarn(packWARN(WARN_PIPE)))
                        Tarn_warner(packWARN(WARN_PIPE), "Can't open bidirectional pipe");
                }
            }
            const char *const cmd = three_arg ? name : type;
            writing = 1;
            is_pipe = true;
            fp = S_open_pipe(io, cmd, mode, 'w', pragma, !three_arg && strEQ(cmd, "-"), num_svs, svp);
        }
        else if (*type == IoTYPE_WRONLY) {
            /* tainted data must not choose a file that is written, in any write mode */
            if (TL_tainting && !plus)
                Tarn_taint_proper(nullptr, "open");
            type++;
            if (*type == IoTYPE_WRONLY) {
                mode[0] = 'a';
                IoTYPE(io) = IoTYPE_APPEND;
                type++;
            }
            else {
                mode[0] = 'w';
                if (!plus)
                    IoTYPE(io) = IoTYPE_WRONLY;
            }
            // With "+>>" the append type replaces the read-write one set from the leading plus.
            if (plus && mode[0] == 'a')
                IoTYPE(io) = IoTYPE_APPEND;
            writing = 1;
            S_add_pragma_letter(mode, pragma, false);
            fp = S_open_file_mode(io, type, svp, num_svs, mode, supplied_fp, IoTYPE_WRONLY, &rest, &file_open,
                                  &dupped_eq);
        }
        else if (*type == IoTYPE_RDONLY) {
            type++;
            mode[0] = 'r';
            S_add_pragma_letter(mode, pragma, true);
            fp = S_open_file_mode(io, type, svp, num_svs, mode, supplied_fp, IoTYPE_RDONLY, &rest, &file_open,
                                  &dupped_eq);
        }
        else if (three_arg && tlen > 1 && type[0] == IoTYPE_STD && type[1] == IoTYPE_PIPE) {
            /* input pipe from the argument list */
            layers = S_skip_blanks(type + 2);
            is_pipe = true;
            fp = S_open_pipe(io, name, mode, 'r', pragma, false, num_svs, svp);
        }
        else if (!three_arg && tlen >= 2 && type[tlen - 1] == IoTYPE_PIPE) {
            // The closing bar and the blanks before it are cut off: "ls -l |" runs "ls -l" and
            // reads its output.
            type[--tlen] = '\0';
            while (tlen && S_is_blank(type[tlen - 1]))
                type[--tlen] = '\0';
            type = (char *)S_skip_blanks(type);
            is_pipe = true;
            fp = S_open_pipe(io, type, mode, 'r', pragma, strEQ(type, "-"), 1, nullptr);
        }
        else if (three_arg)
            S_unknown_mode(oname, len);
        else {
            /* the whole text names a file to read; "-" alone is the standard input */
            mode[0] = 'r';
            mode[1] = '\0';
            writing = 0;
            S_add_pragma_letter(mode, pragma, true);
            if (type[0] == IoTYPE_STD && !type[1]) {
                fp = Tarn_TarnIO_stdin();
                IoTYPE(io) = IoTYPE_STD;
            }
            else {
                SV *const namev = Tarn_newSVpvn_flags(type, strlen(type), SVs_TEMP);
                SV *args[1] = {namev};
                fp = TarnIO_openn(nullptr, mode, -1, 0, 0, nullptr, 1, args);
                // Set after the open to replace the first letter of the name stored above; the
                // newline warning below depends on this type.
                IoTYPE(io) = IoTYPE_RDONLY;
            }
        }
        if (file_open) {
            // The text after the mode means different things: in "<:utf8" with a separate name it
            // is the layers, in "< data.txt" it is the file name.
            if (three_arg) {
                layers = rest;
                fp = TarnIO_openn(layers, mode, -1, 0, 0, nullptr, num_svs, svp);
            }
            else {
                SV *const namev = Tarn_newSVpvn_flags(rest, strlen(rest), SVs_TEMP);
                SV *args[1] = {namev};
                fp = TarnIO_openn(nullptr, mode, -1, 0, 0, nullptr, 1, args);
            }
        }
        // Stray text is judged after the open has failed: "<:utf8" and "<utf8" are left as
        // ordinary failures, while "<%" croaks as an unknown mode.
        if (!fp && three_arg && rest && *rest && *rest != ':' && !S_is_idfirst(*rest))
            S_unknown_mode(oname, len);
        // A pipe is opened without layers, so they are applied afterwards. If that fails, the
        // child must be closed through Tarn_my_pclose, not as a plain stream.
        if (is_pipe && fp && three_arg && layers && *layers && TarnIO_apply_layers(fp, mode, layers) != 0) {
            (void)Tarn_my_pclose(fp);
            fp = nullptr;
        }
        if (!fp) {
            if (IoTYPE(io) == IoTYPE_RDONLY && !is_pipe && Tarn_ckwarn(packWARN(WARN_NEWLINE))
                && memchr(oname, '\n', len))
                Tarn_warner(packWARN(WARN_NEWLINE), "Unsuccessful %s on filename containing newline", "open");
            goto failed;
        }
        if (is_pipe)
            layers = nullptr;
    }
    if (!fp)
        goto failed;
    if (S_attach_stream(gv, io, fp, mode, layers, writing, dupped_eq, &saved))
        return true;

failed:
    // For a handle that was not standard these values are null, null and the closed type, so no
    // pointer to a closed stream remains.
    IoIFP(io) = saved.ifp;
    IoOFP(io) = saved.ofp;
    IoTYPE(io) = saved.type;
    return false;
}

/* ---- Closing. ---- */

bool Tarn_io_close(IO *io, bool not_implicit)
{
    if (!IoIFP(io)) {
        if (not_implicit)
            errno = EBADF;
        return false;
    }
    bool ok;
    if (IoTYPE(io) == IoTYPE_PIPE) {
        const I32 status = Tarn_my_pclose(IoIFP(io));
        // An explicit close publishes the child's status; an implicit one leaves $? as it was.
        if (not_implicit) {
            TL_statusvalue_posix = status;
            if (status == -1)
                TL_statusvalue = -1;
            else if (WIFEXITED(status))
                TL_statusvalue = WEXITSTATUS(status) << 8;
            else if (WIFSIGNALED(status))
                TL_statusvalue = (WTERMSIG(status) & 0x7f) | (WCOREDUMP(status) ? 0x80 : 0);
            else
                TL_statusvalue = 0;
            // Any nonzero status makes the close false: exit code 3 gives 768, and death by signal
            // 9 with a core dump gives 9 + 128 = 137.
            ok = TL_statusvalue == 0;
        }
        else
            ok = status != -1;
    }
    else if (IoTYPE(io) == IoTYPE_STD)
        ok = true;
    else if (IoOFP(io) && IoOFP(io) != IoIFP(io)) {
        // The error mark is read before the close destroys the stream, so an earlier failed write
        // makes the result false even when the close itself succeeds.
        const bool prev_err = Tarn_TarnIO_error(IoOFP(io)) != 0;
        const bool out_ok = Tarn_TarnIO_close(IoOFP(io)) == 0;
        (void)Tarn_TarnIO_close(IoIFP(io));
        ok = out_ok && !prev_err;
    }
    else {
        const bool prev_err = Tarn_TarnIO_error(IoIFP(io)) != 0;
        ok = Tarn_TarnIO_close(IoIFP(io)) == 0 && !prev_err;
    }
    IoOFP(io) = IoIFP(io) = nullptr;
    return ok;
}

bool Tarn_do_close(GV *gv, bool not_implicit)
{
    if (!gv)
        gv = TL_argvgv;
    if (!gv || !isGV_with_GP(gv)) {
        if (not_implicit)
            errno = EBADF;
        return false;
    }
    IO *const io = GvIOp(gv);
    if (!io) {
        if (not_implicit) {
            if (Tarn_ckwarn(packWARN(WARN_UNOPENED)))
                Tarn_report_evil_fh(gv, io, TL_op->op_type);
            errno = EBADF;
        }
        return false;
    }
    const bool ok = Tarn_io_close(io, not_implicit);
    // An implicit close keeps the line counter, so numbering can run on over several files; an
    // explicit close starts it again from zero.
    if (not_implicit) {
        IoLINES(io) = 0;
        IoPAGE(io) = 0;
        IoLINES_LEFT(io) = IoPAGE_LEN(io);
    }
    IoTYPE(io) = IoTYPE_CLOSED;
    return ok;
}
