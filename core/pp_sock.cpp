// pp_sock.cpp: the socket operators, thin wrappers over the system's socket calls that keep their
// descriptors in ordinary handles: a socket handle has an input and an output stream on one descriptor.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tarn.h"
#include "pp.h"
#include "pp_num.h"

/* The glob an operand names: the glob itself or a reference to one; null otherwise. */
static GV *S_operand_gv(SV *sv)
{
    if (sv && SvROK(sv))
        sv = SvRV(sv);
    return sv && isGV_with_GP(sv) ? MUTABLE_GV(sv) : nullptr;
}

/* The glob's handle value, made when it has none. */
static IO *S_gv_io(GV *gv)
{
    if (!GvIOp(gv))
        Tarn_gv_add_by_type(gv, SVt_PVIO);
    return GvIOp(gv);
}

/* Puts the socket descriptor into the handle as its two streams; false (with the descriptor closed and the
   handle left without streams) when a stream cannot be made. */
static bool S_make_socket_handle(IO *io, int fd)
{
    IoIFP(io) = TarnIO_fdopen(fd, "r");
    IoOFP(io) = IoIFP(io) ? TarnIO_fdopen(fd, "w") : nullptr;
    IoTYPE(io) = 's';
    if (!IoIFP(io) || !IoOFP(io)) {
        if (IoIFP(io))
            (void)Tarn_TarnIO_close(IoIFP(io));
        else
            (void)close(fd);
        IoIFP(io) = IoOFP(io) = nullptr;
        return false;
    }
    if (fd > TL_maxsysfd)
        (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    return true;
}

/* An open handle is closed before it takes a new socket. */
static void S_close_open(GV *gv)
{
    IO *const io = GvIOp(gv);
    if (io && (IoIFP(io) || IoOFP(io)))
        (void)Tarn_do_close(gv, false);
}

/* The result replacing the operands above mark; the operands are the op's fixed number of values on top of
   the stack. */
static OP *S_result(SV **mark, SV *result)
{
    SV **sp = mark;
    XPUSHs(result);
    PUTBACK;
    return TL_op->op_next;
}

/* The input stream's descriptor of the socket handle an operand names. Without one: the closed-handle
   warning, EBADF, undef in place of the operands above mark, and -1. */
static int S_socket_fd(SV **mark, SV *handle)
{
    GV *const gv = S_operand_gv(handle);
    IO *const io = gv ? GvIOp(gv) : nullptr;
    if (io && IoIFP(io))
        return Tarn_TarnIO_fileno(IoIFP(io));
    if (Tarn_ckwarn(packWARN(WARN_CLOSED)))
        Tarn_report_evil_fh(gv, io, TL_op->op_type);
    errno = EBADF;
    (void)S_result(mark, &TL_sv_undef);
    return -1;
}

static int S_int(SV *sv)
{
    return (int)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
}

OP *Tarn_pp_socket(void)
{
    SV **const mark = TL_stack_sp - 4;
    GV *const gv = S_operand_gv(mark[1]);
    const int domain = S_int(mark[2]), type = S_int(mark[3]), protocol = S_int(mark[4]);
    if (!gv) {
        if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
            Tarn_report_evil_fh(nullptr, nullptr, TL_op->op_type);
        errno = EBADF;
        return S_result(mark, &TL_sv_undef);
    }
    S_close_open(gv);
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "socket");
    const int fd = socket(domain, type, protocol);
    if (fd < 0)
        return S_result(mark, &TL_sv_undef);
    return S_result(mark, S_make_socket_handle(S_gv_io(gv), fd) ? &TL_sv_yes : &TL_sv_undef);
}

OP *Tarn_pp_sockpair(void)
{
    SV **const mark = TL_stack_sp - 5;
    GV *const gv1 = S_operand_gv(mark[1]);
    GV *const gv2 = S_operand_gv(mark[2]);
    const int domain = S_int(mark[3]), type = S_int(mark[4]), protocol = S_int(mark[5]);
    if (!gv1 || !gv2) {
        if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
            Tarn_report_evil_fh(gv1 ? gv1 : gv2, nullptr, TL_op->op_type);
        if (gv1)
            S_close_open(gv1);
        if (gv2)
            S_close_open(gv2);
        return S_result(mark, &TL_sv_undef);
    }
    S_close_open(gv1);
    S_close_open(gv2);
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "socketpair");
    int fd[2];
    if (Tarn_my_socketpair(domain, type, protocol, fd) < 0)
        return S_result(mark, &TL_sv_undef);
    IO *const io1 = S_gv_io(gv1);
    IO *const io2 = S_gv_io(gv2);
    const bool ok1 = S_make_socket_handle(io1, fd[0]);
    const bool ok2 = ok1 ? S_make_socket_handle(io2, fd[1]) : (close(fd[1]), false);
    if (!ok2) {
        if (ok1) {
            (void)Tarn_TarnIO_close(IoOFP(io1));
            (void)Tarn_TarnIO_close(IoIFP(io1));
            IoIFP(io1) = IoOFP(io1) = nullptr;
        }
        return S_result(mark, &TL_sv_undef);
    }
    return S_result(mark, &TL_sv_yes);
}

/* bind and connect. */
static OP *S_address_call(int (*call)(int, const struct sockaddr *, socklen_t), const char *name)
{
    SV **const mark = TL_stack_sp - 2;
    const int fd = S_socket_fd(mark, mark[1]);
    if (fd < 0)
        return TL_op->op_next;
    STRLEN len;
    const char *const addr = Tarn_sv_2pvbyte(mark[2], &len);
    if (TL_tainting)
        Tarn_taint_proper(nullptr, name);
    return S_result(mark, call(fd, (const struct sockaddr *)addr, (socklen_t)len) >= 0 ? &TL_sv_yes : &TL_sv_undef);
}

OP *Tarn_pp_bind(void)
{
    return S_address_call(bind, "bind");
}

OP *Tarn_pp_connect(void)
{
    return S_address_call(connect, "connect");
}

OP *Tarn_pp_listen(void)
{
    SV **const mark = TL_stack_sp - 2;
    const int fd = S_socket_fd(mark, mark[1]);
    if (fd < 0)
        return TL_op->op_next;
    return S_result(mark, listen(fd, S_int(mark[2])) >= 0 ? &TL_sv_yes : &TL_sv_undef);
}

OP *Tarn_pp_accept(void)
{
    SV **const mark = TL_stack_sp - 2;
    GV *const ngv = S_operand_gv(mark[1]);
    if (!ngv)
        return S_result(mark, &TL_sv_undef);
    const int fd = S_socket_fd(mark, mark[2]);
    if (fd < 0)
        return TL_op->op_next;
    char addr[1024];
    socklen_t len = sizeof addr;
    const int nfd = accept(fd, (struct sockaddr *)addr, &len);
    if (nfd < 0)
        return S_result(mark, &TL_sv_undef);
    S_close_open(ngv);
    if (!S_make_socket_handle(S_gv_io(ngv), nfd))
        return S_result(mark, &TL_sv_undef);
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setpvn(targ, addr, len > sizeof addr ? sizeof addr : len);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return S_result(mark, targ);
}

OP *Tarn_pp_shutdown(void)
{
    SV **const mark = TL_stack_sp - 2;
    const int fd = S_socket_fd(mark, mark[1]);
    if (fd < 0)
        return TL_op->op_next;
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, shutdown(fd, S_int(mark[2])) >= 0 ? 1 : 0);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return S_result(mark, targ);
}

/* A new mortal string with room for 256 bytes, for an address or an option value. */
static SV *S_buffer256(void)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSV(257));
    Tarn_sv_setpvn(sv, "", 0);
    SvCUR_set(sv, 256);
    *SvEND(sv) = '\0';
    return sv;
}

OP *Tarn_pp_ssockopt(void)
{
    const bool get = TL_op->op_type == OP_GSOCKOPT;
    SV **const mark = TL_stack_sp - (get ? 3 : 4);
    const int fd = S_socket_fd(mark, mark[1]);
    if (fd < 0)
        return TL_op->op_next;
    const int level = S_int(mark[2]), optname = S_int(mark[3]);
    if (get) {
        SV *const sv = S_buffer256();
        socklen_t len = (socklen_t)SvCUR(sv);
        if (getsockopt(fd, level, optname, SvPVX(sv), &len) < 0)
            return S_result(mark, &TL_sv_undef);
        SvCUR_set(sv, len);
        *SvEND(sv) = '\0';
        return S_result(mark, sv);
    }
    SV *const value = mark[4];
    int aint;
    const char *buf;
    STRLEN len;
    if (SvPOKp(value)) {
        buf = SvPVX_const(value);
        len = SvCUR(value);
    }
    else {
        aint = S_int(value);
        buf = (const char *)&aint;
        len = sizeof aint;
    }
    return S_result(mark, setsockopt(fd, level, optname, buf, (socklen_t)len) >= 0 ? &TL_sv_yes : &TL_sv_undef);
}

OP *Tarn_pp_getpeername(void)
{
    const bool peer = TL_op->op_type == OP_GETPEERNAME;
    SV **const sp = TL_stack_sp;
    SV **const mark = sp - 1;
    const int fd = S_socket_fd(mark, *sp);
    if (fd < 0)
        return TL_op->op_next;
    SV *const sv = S_buffer256();
    socklen_t len = (socklen_t)SvCUR(sv);
    const int rc = peer ? getpeername(fd, (struct sockaddr *)SvPVX(sv), &len)
                        : getsockname(fd, (struct sockaddr *)SvPVX(sv), &len);
    if (rc < 0)
        return S_result(mark, &TL_sv_undef);
    SvCUR_set(sv, len > 256 ? 256 : len);
    *SvEND(sv) = '\0';
    return S_result(mark, sv);
}
