// Sysapi_calls.cpp: Sysapi's one-call wrappers on descriptors, processes and sessions, terminals, users and
// files; each turns the call's outcome into a value, with the error number left in $!.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include "Sysapi.h"

/* The argument conversions: descriptors and selectors as 32-bit integers, ids and modes through the float. */
#define SYSAPI_INT(sv) ((int)(I32)SvIV(sv))
// The float is cut to a 64-bit integer and then to 32 bits, so 4294967295 and -1 both arrive as
// -1, which as a uid_t is 4294967295 again. Ids above the signed 32-bit range thus survive the
// trip.
#define SYSAPI_ID(sv) ((I32)(IV)SvNV(sv))
// Modes are taken as unsigned bits; a script's 0644 arrives as 420.
#define SYSAPI_MODE(sv) ((U32)(UV)SvNV(sv))

// Ends the process at once, without running atexit handlers or flushing stdio buffers, which is
// why no return follows. The parent sees only the low 8 bits of the status: 256 reads as 0.
TARN_XS(XS_Sysapi__exit)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "status");
    _exit(SYSAPI_INT(ST(0)));
}

// Raises SIGABRT and does not return to the script.
TARN_XS(XS_Sysapi_abort)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    abort();
}

/* The calls of one or two 32-bit integers that give a system result. */
#define SYSAPI_INT1(name, usage)                                     \
    TARN_XS(XS_Sysapi_##name)                                        \
    {                                                                \
        if (items != 1)                                              \
            Tarn_croak_xs_usage(cv, usage);                          \
        XSRETURN_SV(Sysapi_sysret(name(SYSAPI_INT(ST(0)))));         \
    }
// The first argument is converted into a local before the second, because the order of evaluation
// inside a call's argument list is not fixed.
#define SYSAPI_INT2(name, usage)                                     \
    TARN_XS(XS_Sysapi_##name)                                        \
    {                                                                \
        if (items != 2)                                              \
            Tarn_croak_xs_usage(cv, usage);                          \
        const int a = SYSAPI_INT(ST(0));                             \
        XSRETURN_SV(Sysapi_sysret(name(a, SYSAPI_INT(ST(1)))));      \
    }
// For these wrappers undef always means failure. Calls that answer 0 on success, such as close,
// give "0 but true", while dup and dup2 give the new descriptor, with descriptor 0 also as "0 but
// true".
SYSAPI_INT1(close, "fd")
SYSAPI_INT1(dup, "fd")
SYSAPI_INT2(dup2, "fd1, fd2")
SYSAPI_INT1(tcdrain, "fd")
SYSAPI_INT2(tcflow, "fd, action")
SYSAPI_INT2(tcflush, "fd, queue_selector")
SYSAPI_INT2(tcsendbreak, "fd, duration")

TARN_XS(XS_Sysapi_lseek)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "fd, offset, whence");
    const int fd = SYSAPI_INT(ST(0));
    // The offset passes through a double, which holds every integer exactly up to 2^53; a fraction
    // is cut off.
    const off_t offset = (off_t)(int64_t)SvNV(ST(1));
    // The position goes back as a plain integer, not through Sysapi_sysret: the start of the file
    // is 0, which a script sees as false, and a failure is -1 rather than undef.
    XSRETURN_IV((IV)lseek(fd, offset, SYSAPI_INT(ST(2))));
}

TARN_XS(XS_Sysapi_nice)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "incr");
    const int incr = SYSAPI_INT(ST(0));
    // A priority of -1 is a valid answer from nice, so the return value alone cannot show an
    // error. Clearing errno first makes a nonzero value afterwards the sign of failure.
    errno = 0;
    const int outcome = nice(incr);
    if (outcome == -1) {
        // Failure gives an empty list, a real -1 gives -1, and the remaining values go through
        // Sysapi_sysret, so a new priority of 0 is "0 but true".
        if (errno != 0)
            XSRETURN_EMPTY;
        XSRETURN_IV(-1);
    }
    XSRETURN_SV(Sysapi_sysret(outcome));
}

TARN_XS(XS_Sysapi_pipe)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    int fds[2];
    // On failure no descriptor was opened, and the caller gets an empty list.
    if (pipe(fds) < 0)
        XSRETURN_EMPTY;
    // With no arguments ST(0) is the first free slot; sp is set just below it so that the pushes
    // start there, and EXTEND makes room before anything is written. The read end comes first,
    // then the write end.
    sp = TL_stack_base + ax - 1;
    EXTEND(sp, 2);
    PUSHs(Tarn_sv_2mortal(Tarn_newSViv(fds[0])));
    PUSHs(Tarn_sv_2mortal(Tarn_newSViv(fds[1])));
    XSRETURN(2);
}

TARN_XS(XS_Sysapi_read)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "fd, buffer, nbytes");
    const int fd = SYSAPI_INT(ST(0));
    // The buffer may be given directly or as a reference to it; one level of reference is
    // followed.
    SV *const buffer = SvROK(ST(1)) ? SvRV(ST(1)) : ST(1);
    const size_t nbytes = (size_t)SvUV(ST(2));
    // The extra byte is for the NUL stored after the data: a request for 10 bytes needs room for
    // 11.
    char *const bytes = Tarn_sv_grow(buffer, nbytes + 1);
    const ssize_t outcome = read(fd, bytes, nbytes);
    // On failure the length and flags are left as they were. At end of file the outcome is 0, so
    // the buffer becomes an empty string and the sub returns "0 but true".
    if (outcome >= 0) {
        SvCUR_set(buffer, (STRLEN)outcome);
        // The buffer now holds raw bytes, so any number it held before must no longer count as its
        // value.
        SvPOK_only(buffer);
        SvPVX(buffer)[outcome] = '\0';
        // Data from outside the program is marked as tainted when taint checks are on.
        if (TL_tainting)
            Tarn_sv_magic(buffer, nullptr, 't', nullptr, 0);
    }
    XSRETURN_SV(Sysapi_sysret((IV)(I32)outcome));
}

TARN_XS(XS_Sysapi_write)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "fd, buffer, nbytes");
    const int fd = SYSAPI_INT(ST(0));
    STRLEN len;
    const char *const bytes = SvPV(ST(1), len);
    /* A count beyond the buffer would read past its end: only the buffer's own bytes are written. */
    size_t nbytes = (size_t)SvUV(ST(2));
    // With a 3-byte buffer and a count of 10, three bytes are written. The result is the number
    // the system accepted, which can be smaller still, so callers have to be ready to write the
    // rest.
    if (nbytes > len)
        nbytes = len;
    XSRETURN_SV(Sysapi_sysret((IV)(I32)write(fd, bytes, nbytes)));
}

TARN_XS(XS_Sysapi_setpgid)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "pid, pgid");
    // A pid of 0 means the calling process, and a pgid of 0 means a group named after that pid.
    const pid_t pid = SYSAPI_ID(ST(0));
    XSRETURN_SV(Sysapi_sysret(setpgid(pid, SYSAPI_ID(ST(1)))));
}

TARN_XS(XS_Sysapi_setsid)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    // The session id is returned as a plain number, so failure is -1 here, not undef.
    XSRETURN_NV((NV)setsid());
}

TARN_XS(XS_Sysapi_tcgetpgrp)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "fd");
    // Failure is the number -1 here too, as in setsid, so callers must compare rather than test
    // for undef.
    XSRETURN_NV((NV)tcgetpgrp(SYSAPI_INT(ST(0))));
}

TARN_XS(XS_Sysapi_tcsetpgrp)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "fd, pgrp_id");
    const int fd = SYSAPI_INT(ST(0));
    // The outcome is 0 or -1, so the script sees "0 but true" or undef.
    XSRETURN_SV(Sysapi_sysret(tcsetpgrp(fd, SYSAPI_ID(ST(1)))));
}

TARN_XS(XS_Sysapi_uname)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    struct utsname names;
    if (uname(&names) < 0)
        XSRETURN_EMPTY;
    // Five values go back in a fixed order: system name, node name, release, version and machine.
    // Scripts pick them by position.
    sp = TL_stack_base + ax - 1;
    EXTEND(sp, 5);
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(names.sysname, 0)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(names.nodename, 0)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(names.release, 0)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(names.version, 0)));
    PUSHs(Tarn_sv_2mortal(Tarn_newSVpv(names.machine, 0)));
    XSRETURN(5);
}

TARN_XS(XS_Sysapi_tmpnam)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    SV *const name = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    char *const buf = Tarn_sv_grow(name, L_tmpnam > 25 ? L_tmpnam : 25);
    if (!tmpnam(buf))
        XSRETURN_UNDEF;
    SvCUR_set(name, strlen(buf));
    XSRETURN_SV(name);
}

TARN_XS(XS_Sysapi_mkfifo)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "filename, mode");
    const char *const filename = SvPV_nolen(ST(0));
    // The taint check runs before the call, because mkfifo creates an entry in the file system.
    if (TL_tainting)
        Tarn_taint_proper(nullptr, "mkfifo");
    XSRETURN_SV(Sysapi_sysret(mkfifo(filename, (mode_t)SYSAPI_MODE(ST(1)))));
}

TARN_XS(XS_Sysapi_access)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "filename, mode");
    const char *const filename = SvPV_nolen(ST(0));
    // The mode is a mask of R_OK, W_OK and X_OK, or F_OK to test existence only. Access granted
    // gives "0 but true", anything else undef. The system judges by the real user and group ids,
    // not the effective ones.
    XSRETURN_SV(Sysapi_sysret(access(filename, (int)SYSAPI_MODE(ST(1)))));
}

TARN_XS(XS_Sysapi_ctermid)
{
    // One argument is accepted but never read. Passing null makes the library use its own storage,
    // whose text is then placed in the target.
    if (items > 1)
        Tarn_croak_xs_usage(cv, "s = 0");
    XSRETURN_SV(Sysapi_targ_pv(ctermid(nullptr)));
}

TARN_XS(XS_Sysapi_cuserid)
{
    // Handled like ctermid: an argument is allowed and ignored, and the library's own storage is
    // used.
    if (items > 1)
        Tarn_croak_xs_usage(cv, "s = 0");
    XSRETURN_SV(Sysapi_targ_pv(cuserid(nullptr)));
}

TARN_XS(XS_Sysapi_ttyname)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "fd");
    // A descriptor that is not a terminal gives a null name, which becomes undef.
    XSRETURN_SV(Sysapi_targ_pv(ttyname(SYSAPI_INT(ST(0)))));
}

TARN_XS(XS_Sysapi_fpathconf)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "fd, name");
    const int fd = SYSAPI_INT(ST(0));
    // The library answers -1 both for an error and for a limit that does not exist, so undef
    // covers both. The same holds for pathconf and sysconf.
    XSRETURN_SV(Sysapi_sysret((IV)fpathconf(fd, SYSAPI_INT(ST(1)))));
}

TARN_XS(XS_Sysapi_pathconf)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "filename, name");
    const char *const filename = SvPV_nolen(ST(0));
    XSRETURN_SV(Sysapi_sysret((IV)pathconf(filename, SYSAPI_INT(ST(1)))));
}

TARN_XS(XS_Sysapi_sysconf)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "name");
    XSRETURN_SV(Sysapi_sysret((IV)sysconf(SYSAPI_INT(ST(0)))));
}

TARN_XS(XS_Sysapi_pause)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    // Returns only after a signal handler has run, and then with -1, so the script gets undef with
    // EINTR in the error number.
    XSRETURN_SV(Sysapi_sysret(pause()));
}

TARN_XS(XS_Sysapi_setuid)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "uid");
    const int outcome = setuid((uid_t)SYSAPI_ID(ST(0)));
    // The interpreter keeps its own copies of the ids, which must follow a successful change. Both
    // are read back from the system, since setuid may change the effective id alone or the real
    // one as well, depending on privilege.
    if (outcome >= 0) {
        TL_uid = getuid();
        TL_euid = geteuid();
    }
    XSRETURN_SV(Sysapi_sysret(outcome));
}

TARN_XS(XS_Sysapi_setgid)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "gid");
    const int outcome = setgid((gid_t)SYSAPI_ID(ST(0)));
    // The group ids are refreshed for the same reason as the user ids in setuid.
    if (outcome >= 0) {
        TL_gid = getgid();
        TL_egid = getegid();
    }
    XSRETURN_SV(Sysapi_sysret(outcome));
}

TARN_XS(XS_Sysapi_getcwd)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    SV *const targ = Tarn_xs_target();
    (void)Tarn_getcwd_sv(targ);
    // The target was filled directly rather than through Sysapi_targ_pv, so its set magic has to
    // be run here.
    SYSAPI_SETMAGIC(targ);
    XSRETURN_SV(targ);
}

TARN_XS(XS_Sysapi_lchown)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "uid, gid, path");
    // The script passes the path last, the library takes it first. An id of -1 leaves that owner
    // or group unchanged, and a symbolic link is itself changed, not the file it points to.
    const uid_t uid = (uid_t)SYSAPI_ID(ST(0));
    const gid_t gid = (gid_t)SYSAPI_ID(ST(1));
    XSRETURN_SV(Sysapi_sysret(lchown(SvPV_nolen(ST(2)), uid, gid)));
}

// Rows are grouped by when they are registered, not by subject; the boot in Sysapi.cpp takes each
// group at its own place in the order.
static const struct tarn_xs_entry S_fd_subs[] = {
    {"Sysapi::_exit", XS_Sysapi__exit, nullptr, 0},
    {"Sysapi::close", XS_Sysapi_close, nullptr, 0},
    {"Sysapi::dup", XS_Sysapi_dup, nullptr, 0},
    {"Sysapi::dup2", XS_Sysapi_dup2, nullptr, 0},
    {"Sysapi::lseek", XS_Sysapi_lseek, nullptr, 0},
    {"Sysapi::nice", XS_Sysapi_nice, nullptr, 0},
    {"Sysapi::pipe", XS_Sysapi_pipe, nullptr, 0},
    {"Sysapi::read", XS_Sysapi_read, nullptr, 0},
    {"Sysapi::setpgid", XS_Sysapi_setpgid, nullptr, 0},
    {"Sysapi::setsid", XS_Sysapi_setsid, nullptr, 0},
    {"Sysapi::tcgetpgrp", XS_Sysapi_tcgetpgrp, nullptr, 0},
    {"Sysapi::tcsetpgrp", XS_Sysapi_tcsetpgrp, nullptr, 0},
    {"Sysapi::uname", XS_Sysapi_uname, nullptr, 0},
    {"Sysapi::write", XS_Sysapi_write, nullptr, 0},
    {"Sysapi::tmpnam", XS_Sysapi_tmpnam, nullptr, 0},
    {"Sysapi::abort", XS_Sysapi_abort, nullptr, 0},
};
// Namespace-level constants are private to a file in C++ by default; the extern declaration in
// Sysapi.h is what makes this one visible to the boot. SYSAPI_SUBS needs the array itself, not a
// pointer, to count the rows.
const struct sysapi_subs Sysapi_fd_subs = SYSAPI_SUBS(S_fd_subs);

static const struct tarn_xs_entry S_tc_subs[] = {
    {"Sysapi::mkfifo", XS_Sysapi_mkfifo, nullptr, 0},
    {"Sysapi::tcdrain", XS_Sysapi_tcdrain, nullptr, 0},
    {"Sysapi::tcflow", XS_Sysapi_tcflow, nullptr, 0},
    {"Sysapi::tcflush", XS_Sysapi_tcflush, nullptr, 0},
    {"Sysapi::tcsendbreak", XS_Sysapi_tcsendbreak, nullptr, 0},
};
const struct sysapi_subs Sysapi_tc_subs = SYSAPI_SUBS(S_tc_subs);

static const struct tarn_xs_entry S_fs_subs[] = {
    {"Sysapi::access", XS_Sysapi_access, nullptr, 0},
    {"Sysapi::ctermid", XS_Sysapi_ctermid, nullptr, 0},
    {"Sysapi::cuserid", XS_Sysapi_cuserid, nullptr, 0},
    {"Sysapi::fpathconf", XS_Sysapi_fpathconf, nullptr, 0},
    {"Sysapi::pathconf", XS_Sysapi_pathconf, nullptr, 0},
    {"Sysapi::pause", XS_Sysapi_pause, nullptr, 0},
    {"Sysapi::setgid", XS_Sysapi_setgid, nullptr, 0},
    {"Sysapi::setuid", XS_Sysapi_setuid, nullptr, 0},
    {"Sysapi::sysconf", XS_Sysapi_sysconf, nullptr, 0},
    {"Sysapi::ttyname", XS_Sysapi_ttyname, nullptr, 0},
    {"Sysapi::getcwd", XS_Sysapi_getcwd, nullptr, 0},
    {"Sysapi::lchown", XS_Sysapi_lchown, nullptr, 0},
};
const struct sysapi_subs Sysapi_fs_subs = SYSAPI_SUBS(S_fs_subs);
