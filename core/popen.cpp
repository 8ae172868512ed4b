// popen.cpp: pipes to and from child processes (a command string, an argument list, or a bare fork),
// closing them with the child's status, waiting for children while deferred signals run, and the thin
// fork and socketpair wrappers.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tarn.h"

/* How often a fork that fails for want of resources is tried again, and the pause between tries. */
#define FORK_RETRIES 5
#define FORK_RETRY_PAUSE 1

/* fork, tried again a few times while the system is short of processes; -1 with errno when it gives up.
   The warning, under the pipe category, is given by callers that want it. */
pid_t Tarn_my_fork_retrying(bool warn)
{
    for (int tries = 0;; tries++) {
        const pid_t pid = fork();
        if (pid >= 0 || errno != EAGAIN || tries >= FORK_RETRIES)
            return pid;
        if (warn)
            Tarn_ck_warner(packWARN(WARN_PIPE), "Can't fork, trying again in %d second%s", FORK_RETRY_PAUSE,
                           FORK_RETRY_PAUSE == 1 ? "" : "s");
        (void)sleep(FORK_RETRY_PAUSE);
    }
}

/* $$ in a new child: its own process id. */
void Tarn_set_child_pid(void)
{
    GV *const pidgv = Tarn_gv_fetchpvn_flags("$", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
    SV *const pidsv = GvSV(pidgv);
    SvREADONLY_off(pidsv);
    Tarn_sv_setiv(pidsv, (IV)getpid());
    SvREADONLY_on(pidsv);
}

/* Reads the child's exec error number from the status pipe: the count of bytes read (0 when the exec
   succeeded and the pipe closed on it). */
ssize_t Tarn_read_exec_errno(int fd, int *errkid)
{
    ssize_t got = 0;
    while (got < (ssize_t)sizeof *errkid) {
        const ssize_t n = read(fd, (char *)errkid + got, sizeof *errkid - (size_t)got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

/* The process-id slot of a pipe handle's descriptor. */
static void S_set_fdpid(int fd, pid_t pid)
{
    SV **const svp = Tarn_av_fetch(TL_fdpid, fd, 1);
    if (pid)
        Tarn_sv_setiv(*svp, (IV)pid);
    else
        Tarn_sv_setsv_flags(*svp, &TL_sv_undef, 0);
}

/* The shared body of the pipe opens: args (n of them) for an argument list, else the command string;
   the command "-" forks without exec. */
static TarnIO S_popen(const char *cmd, const char *mode, int n, SV **args)
{
    const bool doexec = args || strNE(cmd, "-");
    Tarn_TarnIO_flush(nullptr);
    if (doexec && TL_tainting) {
        Tarn_taint_env();
        Tarn_taint_proper("Insecure %s%s", "EXEC");
    }
    int p[2];
    if (pipe(p) < 0)
        return nullptr;
    int pp[2] = {-1, -1};
    const bool did_pipes = doexec && pipe(pp) >= 0;
    const int mine = *mode == 'w'; /* the parent writes on p[1] for "w", reads p[0] for "r" */
    const int kids = !mine;        /* which is also the descriptor the child's end becomes */

    const pid_t pid = Tarn_my_fork_retrying(true);
    if (pid < 0) {
        const int e = errno;
        (void)close(p[0]);
        (void)close(p[1]);
        if (did_pipes) {
            (void)close(pp[0]);
            (void)close(pp[1]);
        }
        if (!doexec)
            Tarn_croak("Can't fork: %s", strerror(e));
        errno = e;
        return nullptr;
    }
    if (pid == 0) {
        if (did_pipes) {
            (void)close(pp[0]);
            if (pp[1] == kids) /* keep it clear of the descriptor the data pipe takes */
                pp[1] = fcntl(pp[1], F_DUPFD, 3);
            (void)fcntl(pp[1], F_SETFD, FD_CLOEXEC);
        }
        (void)close(p[mine]);
        if (p[kids] != kids) {
            (void)dup2(p[kids], kids);
            (void)close(p[kids]);
        }
        if (doexec) {
            if (args)
                (void)Tarn_do_aexec5(nullptr, args - 1, args + n - 1, pp[1], did_pipes);
            else
                (void)Tarn_do_exec3(cmd, pp[1], did_pipes);
            _exit(1);
        }
        Tarn_set_child_pid();
        TL_forkprocess = 0;
        return nullptr;
    }

    Tarn_do_execfree();
    if (did_pipes)
        (void)close(pp[1]);
    int fd = p[mine];
    if (p[kids] < p[mine]) {
        (void)dup2(p[mine], p[kids]);
        (void)close(p[mine]);
        fd = p[kids];
    }
    else
        (void)close(p[kids]);
    S_set_fdpid(fd, pid);
    TL_forkprocess = pid;

    if (did_pipes) {
        int errkid = 0;
        const ssize_t got = Tarn_read_exec_errno(pp[0], &errkid);
        (void)close(pp[0]);
        if (got) {
            (void)close(fd);
            if (got != (ssize_t)sizeof errkid)
                Tarn_croak("panic: kid popen errno read");
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
                ;
            S_set_fdpid(fd, 0);
            errno = errkid;
            return nullptr;
        }
    }
    return TarnIO_fdopen(fd, mode);
}

TarnIO Tarn_my_popen(const char *cmd, const char *mode)
{
    return S_popen(cmd, mode, 0, nullptr);
}

TarnIO Tarn_my_popen_list(const char *mode, int n, SV **args)
{
    return S_popen(nullptr, mode, n, args);
}

I32 Tarn_my_pclose(TarnIO ptr)
{
    const int fd = Tarn_TarnIO_fileno(ptr);
    pid_t pid = -1;
    SV **const svp = fd >= 0 ? Tarn_av_fetch(TL_fdpid, fd, 0) : nullptr;
    if (svp && SvTYPE(*svp) == SVt_IV && SvIOK(*svp))
        pid = (pid_t)SvIVX(*svp);
    if (svp)
        S_set_fdpid(fd, 0);

    const bool close_failed = Tarn_TarnIO_close(ptr) != 0;
    const int close_errno = errno;
    if (pid <= 0) {
        /* no child recorded for this handle: never wait for just any child */
        errno = close_failed ? close_errno : ECHILD;
        return -1;
    }

    int status = 0;
    const I32 pid2 = Tarn_wait_shielded(pid, &status, true);
    const int wait_errno = errno;

    if (close_failed) {
        errno = close_errno;
        return -1;
    }
    if (pid2 < 0) {
        errno = wait_errno;
        return pid2;
    }
    if (status)
        errno = 0;
    return status;
}

/* Waits for the child with the keyboard's signals (and, for a pipe, hangup) ignored meanwhile, so that
   they reach the child alone; an interrupted wait is taken up again. */
I32 Tarn_wait_shielded(pid_t pid, int *statusp, bool hup)
{
    struct sigaction hup_save, int_save, quit_save;
    if (hup)
        (void)Tarn_rsignal_save(SIGHUP, TARN_SIG_IGN, &hup_save);
    (void)Tarn_rsignal_save(SIGINT, TARN_SIG_IGN, &int_save);
    (void)Tarn_rsignal_save(SIGQUIT, TARN_SIG_IGN, &quit_save);
    I32 result;
    do
        result = Tarn_wait4pid(pid, statusp, 0);
    while (result == -1 && errno == EINTR);
    const int e = errno;
    if (hup)
        (void)Tarn_rsignal_restore(SIGHUP, &hup_save);
    (void)Tarn_rsignal_restore(SIGINT, &int_save);
    (void)Tarn_rsignal_restore(SIGQUIT, &quit_save);
    errno = e;
    return result;
}

I32 Tarn_wait4pid(pid_t pid, int *statusp, int flags)
{
    if (!pid)
        return -1;
    const I32 result = (I32)waitpid(pid, statusp, flags);
    if (result < 0 && errno == EINTR) {
        if (TL_sig_pending)
            Tarn_despatch_signals();
        errno = EINTR;
    }
    return result;
}

pid_t Tarn_my_fork(void)
{
    return fork();
}

void Tarn_atfork_lock(void) {}

void Tarn_atfork_unlock(void) {}

int Tarn_my_socketpair(int family, int type, int protocol, int fd[2])
{
    return socketpair(family, type, protocol, fd);
}
