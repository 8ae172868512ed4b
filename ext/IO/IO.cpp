// IO.cpp: the operations on the interpreter's handles that its operators do not offer, for the script-level
// classes IO::Handle, IO::Seekable, IO::File, IO::Poll and IO::Socket. A function works on the handle's
// input stream or on its output stream; a handle without that stream gives the failure with EINVAL.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "1.25_02"

/* Where the headers have no POLLNORM, it is POLLRDNORM, as on the systems that define it. */
#ifndef POLLNORM
#define POLLNORM POLLRDNORM
#endif

/* A system call's result as the script sees it: undef for -1, "0 but true" for 0, else the number. */
static SV *S_syscall_result(int rc)
{
    if (rc == -1)
        return &TL_sv_undef;
    if (rc == 0)
        return Tarn_sv_2mortal(Tarn_newSVpvn("0 but true", 10));
    return Tarn_sv_2mortal(Tarn_newSViv(rc));
}

/* The handle's input or output stream; null with EINVAL when it has none. */
static TarnIO S_stream(SV *handle, bool output)
{
    IO *const io = Tarn_sv_2io(handle);
    const TarnIO fp = output ? IoOFP(io) : IoIFP(io);
    if (!fp)
        errno = EINVAL;
    return fp;
}

/* The mode before the call, 1 blocking or 0 not; block -1 only asks, 0 and 1 set it. -1 on failure. */
static int S_io_blocking(TarnIO f, int block)
{
    if (!f) {
        errno = EBADF;
        return -1;
    }
    const int fd = Tarn_TarnIO_fileno(f);
    const int mode = fcntl(fd, F_GETFL);
    if (mode < 0)
        return mode;
    int ret = (mode & (O_NONBLOCK | O_NDELAY)) ? 0 : 1;
    int newmode = mode;
    if (block == 0)
        newmode = (newmode & ~O_NDELAY) | O_NONBLOCK;
    else if (block > 0)
        newmode &= ~(O_NDELAY | O_NONBLOCK);
    if (newmode != mode && fcntl(fd, F_SETFL, newmode) < 0)
        ret = -1;
    return ret;
}

TARN_XS(XS_IO__Seekable_getpos)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "handle");
    const TarnIO fp = S_stream(ST(0), false);
    if (!fp)
        XSRETURN_UNDEF;
    SV *const pos = Tarn_sv_2mortal(Tarn_newSV(0));
    if (TarnIO_getpos(fp, pos) != 0)
        XSRETURN_UNDEF;
    XSRETURN_SV(pos);
}

TARN_XS(XS_IO__Seekable_setpos)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "handle, pos");
    const TarnIO fp = S_stream(ST(0), false);
    if (!fp)
        XSRETURN_UNDEF;
    XSRETURN_SV(S_syscall_result(TarnIO_setpos(fp, ST(1))));
}

/* A reference to a new anonymous handle on a new temporary file, blessed into the class; undef, with
   nothing opened, when the temporary file cannot be made. */
TARN_XS(XS_IO__File_new_tmpfile)
{
    if (items > 1)
        Tarn_croak_xs_usage(cv, "packname = \"IO::File\"");
    const char *const packname = items > 0 ? SvPV_nolen(ST(0)) : "IO::File";
    const TarnIO fp = TarnIO_tmpfile();
    if (!fp)
        XSRETURN_UNDEF;
    /* the generated glob's name goes at once: only the returned reference keeps it */
    GV *const gv = (GV *)SvREFCNT_inc(Tarn_newGVgen(packname));
    (void)Tarn_hv_delete(GvSTASH(gv), GvNAME(gv), (I32)GvNAMELEN(gv), G_DISCARD);
    SV *result = &TL_sv_undef;
    if (Tarn_do_openn(gv, "+>&", 3, false, 0, 0, fp, nullptr, 0))
        result = Tarn_sv_2mortal(Tarn_sv_bless(Tarn_newRV((SV *)gv), Tarn_gv_stashpv(packname, GVarg_ADD)));
    else if (!GvIOp(gv) || IoIFP(GvIOp(gv)) != fp)
        (void)Tarn_TarnIO_close(fp); /* the stream the open did not take */
    SvREFCNT_dec(gv);
    XSRETURN_SV(result);
}

/* timeout, then descriptor and event pairs; the returned events go back into the caller's variables. */
TARN_XS(XS_IO__Poll__poll)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "timeout, ...");
    const int timeout = (int)Tarn_sv_2iv_flags(ST(0), SVarg_GET_MAGIC);
    const int nfd = (items - 1) / 2;
    SV *const scratch = Tarn_sv_2mortal(Tarn_newSV((STRLEN)nfd * sizeof(struct pollfd) + 1));
    struct pollfd *const fds = (struct pollfd *)SvPVX(scratch);
    for (int i = 0; i < nfd; i++) {
        fds[i].fd = (int)Tarn_sv_2iv_flags(ST(1 + 2 * i), SVarg_GET_MAGIC);
        fds[i].events = (short)Tarn_sv_2iv_flags(ST(2 + 2 * i), SVarg_GET_MAGIC);
        fds[i].revents = 0;
    }
    const int ret = poll(fds, (nfds_t)nfd, timeout);
    if (ret >= 0) {
        for (int i = 0; i < nfd; i++) {
            Tarn_sv_setiv_mg(ST(1 + 2 * i), fds[i].fd);
            Tarn_sv_setiv_mg(ST(2 + 2 * i), fds[i].revents);
        }
    }
    XSRETURN_IV(ret);
}

TARN_XS(XS_IO__Handle_blocking)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "handle, blk=-1");
    IO *const io = Tarn_sv_2io(ST(0));
    const int block = items == 1 ? -1 : (SvTRUE(ST(1)) ? 1 : 0);
    const int ret = S_io_blocking(IoIFP(io), block);
    if (ret < 0)
        XSRETURN_UNDEF;
    XSRETURN_IV(ret);
}

TARN_XS(XS_IO__Handle_ungetc)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "handle, c");
    const TarnIO fp = S_stream(ST(0), false);
    const int c = (int)Tarn_sv_2iv_flags(ST(1), SVarg_GET_MAGIC);
    XSRETURN_IV(fp ? TarnIO_ungetc(fp, c) : -1);
}

TARN_XS(XS_IO__Handle_error)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "handle");
    const TarnIO fp = S_stream(ST(0), false);
    XSRETURN_IV(fp ? Tarn_TarnIO_error(fp) : -1);
}

TARN_XS(XS_IO__Handle_clearerr)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "handle");
    const TarnIO fp = S_stream(ST(0), false);
    if (fp)
        Tarn_TarnIO_clearerr(fp);
    XSRETURN_IV(fp ? 0 : -1);
}

TARN_XS(XS_IO__Handle_untaint)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "handle");
    IO *const io = Tarn_sv_2io(ST(0));
    IoFLAGS(io) |= IOf_UNTAINT;
    XSRETURN_IV(0);
}

TARN_XS(XS_IO__Handle_flush)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "handle");
    const TarnIO fp = S_stream(ST(0), true);
    if (!fp)
        XSRETURN_UNDEF;
    XSRETURN_SV(S_syscall_result(Tarn_TarnIO_flush(fp)));
}

TARN_XS(XS_IO__Handle_setbuf)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "handle, ...");
    IO *const io = Tarn_sv_2io(ST(0));
    if (IoOFP(io))
        Tarn_croak("%s not implemented on this architecture", "IO::Handle::setbuf");
    XSRETURN_EMPTY;
}

TARN_XS(XS_IO__Handle_setvbuf)
{
    if (items != 4)
        Tarn_croak("Usage: IO::Handle::setvbuf(handle, buf, type, size)");
    Tarn_croak("%s not implemented on this architecture", "IO::Handle::setvbuf");
}

TARN_XS(XS_IO__Handle_sync)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "handle");
    const TarnIO fp = S_stream(ST(0), true);
    if (!fp)
        XSRETURN_UNDEF;
    XSRETURN_SV(S_syscall_result(fsync(Tarn_TarnIO_fileno(fp))));
}

TARN_XS(XS_IO__Socket_sockatmark)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sock");
    const TarnIO fp = S_stream(ST(0), false);
    if (!fp)
        XSRETURN_UNDEF;
    int flag = 0;
    if (ioctl(Tarn_TarnIO_fileno(fp), SIOCATMARK, &flag) != 0)
        XSRETURN_UNDEF;
    XSRETURN_SV(S_syscall_result(flag));
}

static const struct tarn_xs_entry S_subs[] = {
    {"IO::Seekable::getpos", XS_IO__Seekable_getpos, nullptr, 0},
    {"IO::Seekable::setpos", XS_IO__Seekable_setpos, nullptr, 0},
    {"IO::File::new_tmpfile", XS_IO__File_new_tmpfile, nullptr, 0},
    {"IO::Poll::_poll", XS_IO__Poll__poll, nullptr, 0},
    {"IO::Handle::blocking", XS_IO__Handle_blocking, "$;$", 0},
    {"IO::Handle::ungetc", XS_IO__Handle_ungetc, nullptr, 0},
    {"IO::Handle::error", XS_IO__Handle_error, nullptr, 0},
    {"IO::Handle::clearerr", XS_IO__Handle_clearerr, nullptr, 0},
    {"IO::Handle::untaint", XS_IO__Handle_untaint, nullptr, 0},
    {"IO::Handle::flush", XS_IO__Handle_flush, nullptr, 0},
    {"IO::Handle::setbuf", XS_IO__Handle_setbuf, nullptr, 0},
    {"IO::Handle::setvbuf", XS_IO__Handle_setvbuf, nullptr, 0},
    {"IO::Handle::sync", XS_IO__Handle_sync, nullptr, 0},
    {"IO::Socket::sockatmark", XS_IO__Socket_sockatmark, "$", 0},
};

static const struct {
    const char *package;
    const char *name;
    IV value;
} S_constants[] = {
    {"IO::Poll", "POLLIN", POLLIN},         {"IO::Poll", "POLLPRI", POLLPRI},
    {"IO::Poll", "POLLOUT", POLLOUT},       {"IO::Poll", "POLLRDNORM", POLLRDNORM},
    {"IO::Poll", "POLLWRNORM", POLLWRNORM}, {"IO::Poll", "POLLRDBAND", POLLRDBAND},
    {"IO::Poll", "POLLWRBAND", POLLWRBAND}, {"IO::Poll", "POLLNORM", POLLNORM},
    {"IO::Poll", "POLLERR", POLLERR},       {"IO::Poll", "POLLHUP", POLLHUP},
    {"IO::Poll", "POLLNVAL", POLLNVAL},     {"IO::Handle", "_IOFBF", _IOFBF},
    {"IO::Handle", "_IOLBF", _IOLBF},       {"IO::Handle", "_IONBF", _IONBF},
    {"IO::Handle", "SEEK_SET", SEEK_SET},   {"IO::Handle", "SEEK_CUR", SEEK_CUR},
    {"IO::Handle", "SEEK_END", SEEK_END},
};

TARN_BOOT(IO)
{
    TARN_XS_REGISTER(S_subs, "IO");
    for (const auto &c : S_constants)
        Tarn_constant_add_symbol(Tarn_gv_stashpv(c.package, GVarg_ADD), c.package, c.name, (I32)strlen(c.name),
                                 Tarn_newSViv(c.value));
    TL_sub_generation++;
    TARN_BOOT_DONE;
}
