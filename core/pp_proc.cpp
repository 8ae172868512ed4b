// pp_proc.cpp: the process operators: fork, wait and waitpid, system and exec, backticks, the glob
// operator, the process-group and priority calls, and syscall.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tarn.h"
#include "pp.h"
#include "pp_num.h"

/* The op's target set to an integer, replacing everything above mark. */
static OP *S_result_iv(SV **mark, IV value)
{
    // The integer goes into the op's own pad target, so nothing is allocated per call; the next
    // run of the same op overwrites it.
    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, value);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    // The push starts again from mark, which drops the operands above it: waitpid passes sp - 2,
    // so its two operands give way to one result.
    SV **sp = mark;
    XPUSHs(targ);
    PUTBACK;
    return TL_op->op_next;
}

OP *Tarn_pp_fork(void)
{
    SV **sp = TL_stack_sp;
    // Output still buffered at the fork would be copied into the child and could be written twice,
    // so the flush comes first.
    Tarn_TarnIO_flush(nullptr);
    const pid_t childpid = fork();
    if (childpid < 0) {
        XPUSHs(&TL_sv_undef);
        PUTBACK;
        return TL_op->op_next;
    }
    if (childpid == 0)
        Tarn_set_child_pid();
    // Parent and child both get here, the child with 0 and the parent with the child's pid. A
    // failed fork has already returned undef, which a script can tell from the child's 0.
    return S_result_iv(sp, (IV)childpid);
}

/* One wait for pid; with safe signals an interrupted wait runs the handlers and waits again. */
static I32 S_wait(pid_t pid, int flags)
{
    int status = 0;
    I32 child;
    if (TL_signals & TARN_SIGNALS_UNSAFE_FLAG)
        child = Tarn_wait4pid(pid, &status, flags);
    else
        while ((child = Tarn_wait4pid(pid, &status, flags)) == -1 && errno == EINTR) {
            if (TL_sig_pending)
                Tarn_despatch_signals();
        }
    // A child of 0, which WNOHANG gives when no child has changed state yet, records -1 just as a
    // failed wait does; status holds something only for a positive pid.
    Tarn_do_setstatus(child > 0 ? status : -1);
    return child;
}

OP *Tarn_pp_wait(void)
{
    return S_result_iv(TL_stack_sp, S_wait(-1, 0));
}

OP *Tarn_pp_waitpid(void)
{
    SV **const sp = TL_stack_sp;
    // The flags were pushed last and are on top, with the pid below them.
    const int flags = (int)Tarn_sv_2iv_flags(sp[0], SVarg_GET_MAGIC);
    const pid_t pid = (pid_t)Tarn_sv_2iv_flags(sp[-1], SVarg_GET_MAGIC);
    return S_result_iv(sp - 2, S_wait(pid, flags));
}

/* Under taint checks a command may not be built from tainted data, nor run with a tainted environment. */
static void S_taint_command(SV **mark, SV **sp, const char *name)
{
    if (!TL_tainting)
        return;
    Tarn_taint_env();
    // One tainted operand is enough, so the scan stops at the first, and is skipped when
    // TL_tainted is already set.
    for (SV **m = mark + 1; m <= sp && !TL_tainted; m++)
        if (Tarn_sv_tainted(*m))
            TL_tainted = true;
    Tarn_taint_proper(nullptr, name);
}

/* Runs the operands above mark in this process, as system and exec take them: a program and its list
   (the indirect-object form), one command string, or an argument list. Returns only when the exec failed. */
static void S_exec_operands(SV **mark, SV **sp, int fd, int do_report)
{
    if (TL_op->op_flags & OPf_STACKED) {
        // Stepping mark past the program leaves only its argument list between mark and sp.
        SV *const really = *++mark;
        (void)Tarn_do_aexec5(really, mark, sp, fd, do_report);
    }
    else if (sp - mark != 1)
        (void)Tarn_do_aexec5(nullptr, mark, sp, fd, do_report);
    else {
        STRLEN len;
        // The string is taken from a mortal copy, so the conversion leaves the operand itself as
        // it was.
        const char *const cmd = Tarn_sv_2pv_flags(Tarn_sv_mortalcopy(*sp), &len, SVarg_GET_MAGIC);
        // An exec call takes NUL-terminated strings and would see a command with an embedded NUL
        // cut short, so it is reported as a failed exec instead.
        if (Tarn_name_has_nul(cmd, len))
            Tarn_exec_failed(cmd, fd, do_report);
        else
            (void)Tarn_do_exec3(cmd, fd, do_report);
    }
}

// Forks, runs the operands in the child and waits for it. A pipe carries the child's errno back
// when the exec fails, which the exit status alone could not tell from a program that ran and
// failed. Without a pipe the command still runs, but that distinction is lost.
OP *Tarn_pp_system(void)
{
    SV **const sp = TL_stack_sp;
    SV **const mark = TL_stack_base + POPMARK;
    S_taint_command(mark, sp, "system");
    Tarn_TarnIO_flush(nullptr);
    int pp[2];
    const bool did_pipes = pipe(pp) >= 0;
    const pid_t childpid = Tarn_my_fork_retrying(false);
    if (childpid < 0) {
        // close may change errno, and the script should see the reason the fork failed.
        const int e = errno;
        if (did_pipes) {
            (void)close(pp[0]);
            (void)close(pp[1]);
        }
        errno = e;
        return S_result_iv(mark, -1);
    }
    if (childpid == 0) {
        // Close-on-exec makes a successful exec close the write end, so the parent reads end of
        // file; only a failed exec leaves an errno in the pipe.
        if (did_pipes) {
            (void)close(pp[0]);
            (void)fcntl(pp[1], F_SETFD, FD_CLOEXEC);
        }
        S_exec_operands(mark, sp, did_pipes ? pp[1] : -1, did_pipes);
        // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers
        // inherited from the parent; the parent's wait sees exit code 255, a status of 255 << 8 =
        // 65280.
        _exit(-1);
    }

    // While the parent held its own write end open, the read below could never reach end of file.
    if (did_pipes)
        (void)close(pp[1]);
    int status = 0;
    const I32 result = Tarn_wait_shielded(childpid, &status, false);
    const int wait_errno = errno;
    Tarn_do_setstatus(result == -1 ? -1 : status);
    Tarn_do_execfree();
    errno = wait_errno;
    if (did_pipes) {
        int errkid = 0;
        const ssize_t got = Tarn_read_exec_errno(pp[0], &errkid);
        (void)close(pp[0]);
        // Zero bytes mean the exec succeeded, a whole int is the child's errno, and any other
        // result is a panic.
        if (got) {
            if (got != (ssize_t)sizeof errkid)
                Tarn_croak("panic: kid popen errno read");
            errno = errkid;
            // Replaces the status recorded from the child's exit, which here says only that the
            // exec failed.
            Tarn_do_setstatus(-1);
        }
    }
    return S_result_iv(mark, (IV)TL_statusvalue);
}

OP *Tarn_pp_exec(void)
{
    SV **const sp = TL_stack_sp;
    SV **const mark = TL_stack_base + POPMARK;
    S_taint_command(mark, sp, "exec");
    // A successful exec discards this process's memory, including output not yet written.
    Tarn_TarnIO_flush(nullptr);
    S_exec_operands(mark, sp, 0, 0);
    return S_result_iv(mark, 0);
}

/* A value read for a list of records keeps little spare room. */
static void S_shrink(SV *sv)
{
    // With SvLEN 80, a 10-byte line has 70 bytes spare and is cut to 11, the extra one for the
    // closing NUL; a 65-byte line has 15 spare and is left alone.
    if (SvLEN(sv) - SvCUR(sv) > 20) {
        SvPV_set(sv, (char *)Tarn_safesysrealloc(SvPVX(sv), SvCUR(sv) + 1));
        SvLEN_set(sv, SvCUR(sv) + 1);
    }
}

OP *Tarn_pp_backtick(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    const I32 gimme = TarnPP_gimme(op);
    S_taint_command(sp - 1, sp, "``");
    STRLEN len;
    const char *const cmd = Tarn_sv_2pv_flags(TOPs, &len, SVarg_GET_MAGIC);
    const char *const mode =
        (op->op_private & OPpOPEN_IN_RAW) ? "rb" : (op->op_private & OPpOPEN_IN_CRLF) ? "rt" : "r";
    const TarnIO fp = Tarn_name_has_nul(cmd, len) ? nullptr : Tarn_my_popen(cmd, mode);
    if (!fp) {
        Tarn_do_setstatus(-1);
        // Scalar context must still yield one value, so undef replaces the command; otherwise the
        // command is just popped, leaving an empty list.
        if (gimme == G_SCALAR)
            SETs(&TL_sv_undef);
        else
            sp--;
        PUTBACK;
        return op->op_next;
    }
    const char *const layers = Tarn_TarnIO_context_layers(mode);
    if (layers && *layers)
        (void)TarnIO_apply_layers(fp, mode, layers);

    if (gimme == G_VOID) {
        // The output is read and thrown away so that the command can run to its end without
        // blocking on a full pipe or writing to a closed one.
        char buf[256];
        while (Tarn_TarnIO_read(fp, buf, sizeof buf) > 0)
            ;
        sp--;
    }
    else if (gimme == G_SCALAR) {
        SV *const targ = PP_PADTARG(op);
        ENTER;
        // With an undefined separator reads are not split into lines. Each pass appends at SvCUR,
        // so the target is emptied first or output from an earlier run would stay in front.
        SAVESPTR(TL_rs);
        TL_rs = &TL_sv_undef;
        Tarn_sv_setpvn(targ, "", 0);
        while (Tarn_sv_gets(targ, fp, (I32)SvCUR(targ)))
            ;
        LEAVE;
        SETs(targ);
    }
    else {
        sp--;
        for (;;) {
            // The stack pointer is stored before each read and reloaded after it, in case reading
            // moves the stack. A value becomes mortal only once it holds a line, so the one left
            // over at end of file is freed by hand.
            SV *const sv = Tarn_newSV(80);
            PUTBACK;
            if (!Tarn_sv_gets(sv, fp, 0)) {
                SvREFCNT_dec(sv);
                break;
            }
            SPAGAIN;
            S_shrink(sv);
            XPUSHs(Tarn_sv_2mortal(sv));
        }
        SPAGAIN;
    }
    PUTBACK;
    Tarn_do_setstatus(Tarn_my_pclose(fp));
    if (TL_tainting)
        TL_tainted = true;
    return op->op_next;
}

OP *Tarn_pp_glob(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    if (SvAMAGIC(sp[-1])) {
        /* an object whose class overloads <> gives the result itself */
        TL_stack_sp = sp - 1;
        SV *const res = Tarn_amagic_call(sp[-1], &TL_sv_undef, TARN_AMG_iter, OVLcall_NORIGHT | OVLcall_UNARY);
        if (res) {
            sp = TL_stack_sp;
            SV *const targ = PP_PADTARG(op);
            Tarn_sv_setsv_flags(targ, res, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
            if (SvSMAGICAL(targ))
                Tarn_mg_set(targ);
            *sp = targ;
            TL_stack_sp = sp;
            return op->op_next;
        }
        sp = TL_stack_sp + 1;
        TL_stack_sp = sp;
    }
    ENTER;
    if (TL_tainting) {
        /* the names come from outside the program, whatever the pattern */
        TL_tainted = true;
        Tarn_taint_proper(TL_no_security, "glob");
    }
    SAVESPTR(TL_last_in_gv);
    // Tarn_do_readline takes its handle from here and pops the pattern still on the stack. Saving
    // the old value keeps a glob from changing which handle the script last read.
    TL_last_in_gv = (GV *)*sp--;
    SAVESPTR(TL_rs);
    TL_rs = Tarn_newSVpvn_flags("", 1, SVs_TEMP); /* names come NUL-terminated */
    // Nothing further on uses this mark, so it is popped to keep the mark stack balanced.
    if (cLISTOPx(op)->op_first && cLISTOPx(op)->op_first->op_type == OP_PUSHMARK)
        (void)POPMARK;
    PUTBACK;
    OP *const next = Tarn_do_readline();
    LEAVE;
    return next;
}

OP *Tarn_pp_getppid(void)
{
    return S_result_iv(TL_stack_sp, (IV)getppid());
}

OP *Tarn_pp_getpgrp(void)
{
    SV **sp = TL_stack_sp;
    pid_t pid = 0;
    // The low four bits of op_private hold the operand count; with no operand, pid 0 asks about
    // the calling process.
    if ((TL_op->op_private & 15) >= 1)
        pid = (pid_t)Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC);
    return S_result_iv(sp, (IV)getpgid(pid));
}

OP *Tarn_pp_setpgrp(void)
{
    SV **sp = TL_stack_sp;
    pid_t pid = 0, group = 0;
    const int count = TL_op->op_private & 15;
    // The group is on top of the pid. With fewer than two operands both stay 0, which puts the
    // calling process in a group of its own, and a lone operand is dropped unread.
    if (count >= 2) {
        group = (pid_t)Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC);
        pid = (pid_t)Tarn_sv_2iv_flags(*sp--, SVarg_GET_MAGIC);
    }
    else if (count == 1)
        sp--;
    return S_result_iv(sp, setpgid(pid, group) >= 0 ? 1 : 0);
}

OP *Tarn_pp_getpriority(void)
{
    SV **const sp = TL_stack_sp;
    const id_t who = (id_t)Tarn_sv_2iv_flags(sp[0], SVarg_GET_MAGIC);
    const int which = (int)Tarn_sv_2iv_flags(sp[-1], SVarg_GET_MAGIC);
    // -1 is a valid priority, so errno is cleared to let a script tell that value from a failure.
    errno = 0;
    const int prio = getpriority((__priority_which_t)which, who);
    return S_result_iv(sp - 2, (IV)prio);
}

OP *Tarn_pp_setpriority(void)
{
    SV **const sp = TL_stack_sp;
    const int prio = (int)Tarn_sv_2iv_flags(sp[0], SVarg_GET_MAGIC);
    const id_t who = (id_t)Tarn_sv_2iv_flags(sp[-1], SVarg_GET_MAGIC);
    const int which = (int)Tarn_sv_2iv_flags(sp[-2], SVarg_GET_MAGIC);
    return S_result_iv(sp - 3, setpriority((__priority_which_t)which, who, prio) >= 0 ? 1 : 0);
}

OP *Tarn_pp_syscall(void)
{
    SV **const sp = TL_stack_sp;
    SV **const mark = TL_stack_base + POPMARK;
    const SSize_t items = sp - mark;
    if (items < 1)
        Tarn_croak("Too few args to syscall");
    if (items > 8)
        Tarn_croak("Too many args to syscall");
    long a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Numbers go in as integers and other values as a pointer to their string buffer, which the
    // kernel may read or write. For syscall(SYS_write, 1, $buf, 5) the array is SYS_write, 1, the
    // address of $buf's string, 5, then four zeros.
    for (SSize_t i = 0; i < items; i++) {
        SV *const sv = mark[1 + i];
        if (i == 0 || (SvFLAGS(sv) & (SVf_IOK | SVf_NOK)))
            a[i] = (long)Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
        else if (sv == &TL_sv_undef)
            a[i] = 0;
        else
            a[i] = (long)Tarn_sv_pvn_force_flags(sv, nullptr, SVarg_GET_MAGIC);
    }
    const long rc = syscall(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    return S_result_iv(mark, (IV)(int)rc);
}
