// pp_fs.cpp: the ops that change the file system: chdir, chroot, rename, link, symlink, readlink, mkdir,
// rmdir, and the list ops chmod, chown, utime, unlink and kill with their shared worker.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "pp_num.h"

// Runs file system calls on operands taken from the interpreter's stack and puts the outcome back
// in their place. The ops that change something read their operands first, then pass
// S_taint_check, then make the system call; a name that converts to null counts as a failure
// without a call. The list ops share Tarn_apply, which counts successes over a mark-to-top range.
// The directory ops share the DIR pointer kept in a handle's IO: pp_open_dir stores it, S_dirp
// reads it for the others, and pp_closedir clears it.
static void S_taint_check(const char *what)
{
    if (TL_tainting && TL_tainted)
        Tarn_taint_proper(nullptr, what);
}

/* The descriptor of a handle operand of chmod, chown or utime: -1 for an operand that names no handle,
   -2 for a handle without a stream. */
static int S_handle_fd(SV *sv)
{
    GV *gv = nullptr;
    if (isGV_with_GP(sv))
        gv = MUTABLE_GV(sv);
    else if (SvROK(sv) && isGV_with_GP(SvRV(sv)))
        gv = MUTABLE_GV(SvRV(sv));
    if (!gv)
        return -1;
    // The two negative values must stay distinct: on -1 the callers go on to read the operand as a
    // file name, while -2 makes them count a failure, so a closed handle is not mistaken for a
    // path.
    IO *const io = GvIOp(gv);
    return io && IoIFP(io) ? Tarn_TarnIO_fileno(IoIFP(io)) : -2;
}

/* chmod (mode a) or chown (uid a, gid b) on each name or handle from p to sp: how many were changed. */
static I32 S_change_files(I32 type, SV **p, SV **sp, IV a, IV b)
{
    const char *const what = TL_op_desc[type];
    S_taint_check(what);
    // Starts from full success and loses one per failure: three names with one refused give 2.
    // When the list is empty p is sp + 1, so the count is 0 and the loop does not run.
    I32 count = (I32)(sp - p + 1);
    for (; p <= sp; p++) {
        const int fd = S_handle_fd(*p);
        S_taint_check(what);
        const char *const name = fd == -1 ? Tarn_name_pv(*p) : nullptr;
        int r;
        if (fd == -2 || (fd == -1 && !name))
            r = -1;
        else if (type == OP_CHMOD)
            r = fd >= 0 ? fchmod(fd, (mode_t)a) : chmod(name, (mode_t)a);
        else
            r = fd >= 0 ? fchown(fd, (uid_t)a, (gid_t)b) : chown(name, (uid_t)a, (gid_t)b);
        if (r < 0)
            count--;
    }
    return count;
}

// The operands run from mark + 1 to sp, with the leading settings (mode, owner, times or signal)
// before the targets. The result is the number of targets that succeeded. The stack pointer is
// left alone, so the caller has to drop the operands.
int Tarn_apply(I32 type, SV **mark, SV **sp)
{
    const char *const what = TL_op_desc[type];
    // One tainted operand taints the whole call. The scan covers the full list before any target
    // is touched, so the flag is already up at the first S_taint_check rather than halfway through
    // the list.
    if (TL_tainting) {
        for (SV **p = mark + 1; p <= sp; p++)
            if (SvMAGICAL(*p) && Tarn_sv_tainted(*p)) {
                TL_tainted = true;
                break;
            }
    }
    SV **p = mark + 1;
    I32 count = 0;
    switch (type) {
    case OP_CHMOD:
        if (p > sp)
            return 0;
        count = S_change_files(type, p + 1, sp, SvIV(*p), 0);
        break;
    case OP_CHOWN:
        // Two settings and at least one target are needed. With just an owner and a group, sp - p
        // is 1 and the result is 0.
        if (sp - p < 2)
            return 0;
        count = S_change_files(type, p + 2, sp, SvIV(p[0]), SvIV(p[1]));
        break;
    case OP_UTIME: {
        if (sp - p < 2)
            return 0;
        struct utimbuf times;
        // This compares addresses, so it holds for the literal undef in both places and not for
        // variables that contain undef. When it holds, utime gets a null pointer and sets the
        // current time; otherwise the integer values of the two operands are used.
        const bool now = p[0] == &TL_sv_undef && p[1] == &TL_sv_undef;
        times.actime = (time_t)SvIV(p[0]);
        times.modtime = (time_t)SvIV(p[1]);
        p += 2;
        S_taint_check(what);
        count = (I32)(sp - p + 1);
        for (; p <= sp; p++) {
            const int fd = S_handle_fd(*p);
            S_taint_check(what);
            // An open handle ends the op with an error here, after any names before it in the list
            // have already had their times set. A handle without a stream (-2) gets a null name
            // below and counts as a failure.
            if (fd >= 0)
                Tarn_die("The %s function is unimplemented", "futimes");
            const char *const name = fd == -1 ? Tarn_name_pv(*p) : nullptr;
            if (!name || utime(name, now ? nullptr : &times) < 0)
                count--;
        }
        break;
    }
    case OP_UNLINK:
        count = (I32)(sp - p + 1);
        for (; p <= sp; p++) {
            const char *const path = Tarn_name_pv(*p);
            S_taint_check(what);
            // For the superuser, unless TL_unsafe is set, a directory is refused first, because on
            // some systems unlink by root can remove a directory entry and leave its contents
            // orphaned. The test uses lstat, not stat, so a symbolic link that points to a
            // directory can still be removed. It overwrites the shared TL_statbuf.
            if (!path)
                count--;
            else if (TL_euid || TL_unsafe) {
                if (unlink(path) < 0)
                    count--;
            }
            else if (lstat(path, &TL_statbuf) < 0 || S_ISDIR(TL_statbuf.st_mode) || unlink(path) < 0)
                count--;
        }
        break;
    case OP_KILL: {
        if (p > sp)
            return 0;
        const char *s = SvPV_nolen(*p);
        int sig;
        // A leading letter means a signal name, anything else a number. An upper-case SIG prefix
        // is dropped, so "SIGTERM" and "TERM" both look up "TERM"; the error message shows the
        // name without the prefix.
        if ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')) {
            if (s[0] == 'S' && s[1] == 'I' && s[2] == 'G')
                s += 3;
            sig = Tarn_whichsig(s);
            if (sig < 0)
                Tarn_croak("Unrecognized signal name \"%s\"", s);
        }
        else
            sig = (int)SvIV(*p);
        p++;
        S_taint_check(what);
        count = (I32)(sp - p + 1);
        for (; p <= sp; p++) {
            SV *const id = *p;
            // A word would convert to 0, and kill with process ID 0 signals the caller's whole
            // process group, so it is an error instead. Processes earlier in the list have been
            // signalled by then.
            if (!(SvIOK(id) || SvNOK(id) || Tarn_looks_like_number(id)))
                Tarn_croak("Can't kill a non-numeric process ID");
            const pid_t pid = (pid_t)SvIV(id);
            S_taint_check(what);
            // A negative signal addresses process groups: -15 with ID 1234 becomes killpg(1234,
            // 15). Signal 0 delivers nothing and counts the processes that could be signalled.
            if ((sig < 0 ? killpg(pid, -sig) : kill(pid, sig)) < 0)
                count--;
        }
        break;
    }
    default:
        break;
    }
    return count;
}

// Hands the op's own type to Tarn_apply, so this one body works for any list op that the worker's
// switch knows.
OP *Tarn_pp_chown(void)
{
    SV **sp = TL_stack_sp;
    SV **const mark = TL_stack_base + POPMARK;
    const IV count = Tarn_apply(TL_op->op_type, mark, sp);
    return TarnPP_int_result(TL_stack_base + (mark - TL_stack_base), count);
}

OP *Tarn_pp_chdir(void)
{
    SV **sp = TL_stack_sp;
    // With no operand the mark stays at the top, so the result is pushed and nothing below it is
    // lost; with one, the mark moves down and the result replaces it.
    SV **mark = sp;
    GV *gv = nullptr;
    const char *dir = nullptr;
    const bool given = (TL_op->op_private & 15) != 0;
    if (given) {
        SV *const sv = *sp;
        mark = sp - 1;
        if (TL_op->op_flags & OPf_SPECIAL)
            gv = Tarn_gv_fetchsv(sv, 0, SVt_PVIO);
        else if (isGV_with_GP(sv))
            gv = MUTABLE_GV(sv);
        else if (SvROK(sv) && isGV_with_GP(SvRV(sv)))
            gv = MUTABLE_GV(SvRV(sv));
        else if (SvOK(sv) || SvGMAGICAL(sv)) {
            dir = Tarn_name_pv(sv);
            if (!dir) {
                S_taint_check("chdir");
                return TarnPP_int_result(mark, 0);
            }
        }
        else
            dir = "";
    }
    // Reached without an operand, and with an empty or undefined one; the warning is for the
    // latter two. HOME is tried first, then LOGDIR, and with neither set the op returns 0.
    if (!gv && (!dir || !*dir)) {
        if (given && Tarn_ckwarn_d(packWARN(WARN_DEPRECATED)))
            Tarn_warner(packWARN(WARN_DEPRECATED), "Use of chdir('') or chdir(undef) as chdir() is deprecated");
        HV *const env = GvHV(TL_envgv) ? GvHV(TL_envgv) : GvHV(Tarn_gv_add_by_type(TL_envgv, SVt_PVHV));
        SV **svp = hv_fetch(env, "HOME", 4, false);
        if (!svp)
            svp = hv_fetch(env, "LOGDIR", 6, false);
        if (!svp) {
            OP *const next = TarnPP_int_result(mark, 0);
            S_taint_check("chdir");
            return next;
        }
        dir = SvPV_nolen(*svp);
    }
    S_taint_check("chdir");
    if (gv) {
        IO *const io = GvIOp(gv);
        int fd = -1;
        // A handle can hold both a directory and a file stream; the directory wins. IOf_FAKE_DIRP
        // says that the field does not hold a real DIR, so it must be tested before the cast.
        if (io && IoDIRP(io) && !(IoFLAGS(io) & IOf_FAKE_DIRP))
            fd = dirfd((DIR *)IoDIRP(io));
        else if (io && IoIFP(io))
            fd = Tarn_TarnIO_fileno(IoIFP(io));
        else {
            if (Tarn_ckwarn(packWARN2(WARN_UNOPENED, WARN_CLOSED)))
                Tarn_report_evil_fh(gv, io, TL_op->op_type);
            // Set after the warning, since reporting it may run code that changes errno.
            errno = EBADF;
            return TarnPP_int_result(mark, 0);
        }
        return TarnPP_int_result(mark, fchdir(fd) >= 0);
    }
    return TarnPP_int_result(mark, chdir(dir) >= 0);
}

OP *Tarn_pp_chroot(void)
{
    SV **const sp = TL_stack_sp;
    const char *const dir = Tarn_name_pv(*sp);
    S_taint_check("chroot");
    return TarnPP_int_result(sp - 1, dir && chroot(dir) >= 0);
}

OP *Tarn_pp_rename(void)
{
    SV **const sp = TL_stack_sp;
    const char *const to = Tarn_name_pv(sp[0]);
    // The new name is on top of the stack and the old one below it. A bad new name also leaves
    // this null, so the single test of from covers both operands.
    const char *const from = to ? Tarn_name_pv(sp[-1]) : nullptr;
    S_taint_check("rename");
    return TarnPP_int_result(sp - 2, from && rename(from, to) >= 0);
}

OP *Tarn_pp_link(void)
{
    SV **const sp = TL_stack_sp;
    const char *const to = Tarn_name_pv(sp[0]);
    const char *const from = to ? Tarn_name_pv(sp[-1]) : nullptr;
    S_taint_check(TL_op_desc[TL_op->op_type]);
    if (!from)
        return TarnPP_int_result(sp - 2, 0);
    // Both ops share this body, and the op type picks the call; the taint message is chosen by
    // that type too.
    const int r = TL_op->op_type == OP_LINK ? link(from, to) : symlink(from, to);
    return TarnPP_int_result(sp - 2, r >= 0);
}

OP *Tarn_pp_readlink(void)
{
    SV **const sp = TL_stack_sp;
    const char *const name = Tarn_name_pv(*sp);
    // The link's text comes from outside the program, so the flag goes up before targ takes the
    // value.
    TL_tainted = true;
    if (!name) {
        *sp = &TL_sv_undef;
        return TL_op->op_next;
    }
    /* The whole link text, whatever its length: the buffer grows until the text fits with room to spare. */
    SV *const targ = PP_PADTARG(TL_op);
    STRLEN size = 1024;
    for (;;) {
        char *const buf = Tarn_sv_grow(targ, size);
        const ssize_t n = readlink(name, buf, size);
        if (n < 0) {
            *sp = &TL_sv_undef;
            return TL_op->op_next;
        }
        // readlink cuts a long text silently, so a full buffer may mean a truncated one. A link of
        // exactly 1024 bytes fills the first buffer, and is accepted on the second pass, where
        // 1024 is less than 2048.
        if ((STRLEN)n < size) {
            Tarn_sv_setpvn(targ, buf, (STRLEN)n);
            break;
        }
        size *= 2;
    }
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    *sp = targ;
    return TL_op->op_next;
}

/* A copy of a directory name without its trailing slashes (a lone slash stays), freed at scope exit; null
   (errno ENOENT) for a name that holds a NUL byte. */
static const char *S_trim_slashes(SV *sv)
{
    STRLEN len;
    const char *const s = SvPV(sv, len);
    if (Tarn_name_has_nul(s, len))
        return nullptr;
    STRLEN n = len;
    // "a//" becomes "a" and "///" becomes "/"; the bound on n also keeps an empty name from
    // reading before the string.
    while (n > 1 && s[n - 1] == '/')
        n--;
    // Nothing to trim: the result is the scalar's own buffer, not a copy, so it must be used
    // before the scalar changes.
    if (n == len)
        return s;
    char *const copy = Tarn_savepvn(s, (I32)n);
    SAVEFREEPV(copy);
    return copy;
}

OP *Tarn_pp_mkdir(void)
{
    SV **sp = TL_stack_sp;
    mode_t m = 0777;
    // The low four bits hold the operand count. A given mode is popped here, so in both forms sp
    // then points at the name and sp - 1 is the mark. The default 0777 is still cut by the umask:
    // 022 leaves 0755.
    if ((TL_op->op_private & 15) > 1)
        m = (mode_t)SvIV(*sp--);
    const char *const name = S_trim_slashes(*sp);
    S_taint_check("mkdir");
    return TarnPP_int_result(sp - 1, name && mkdir(name, m) >= 0);
}

OP *Tarn_pp_rmdir(void)
{
    SV **const sp = TL_stack_sp;
    const char *const name = S_trim_slashes(*sp);
    S_taint_check("rmdir");
    return TarnPP_int_result(sp - 1, name && rmdir(name) >= 0);
}

/* ---- Directory handles. ---- */

/* The handle of a directory op's glob operand, created when the glob has none. */
static IO *S_dir_io(SV *sv, GV **gvp)
{
    GV *gv = nullptr;
    if (sv && isGV_with_GP(sv))
        gv = MUTABLE_GV(sv);
    else if (sv && SvROK(sv) && isGV_with_GP(SvRV(sv)))
        gv = MUTABLE_GV(SvRV(sv));
    // The croak does not return, so callers use the glob and its IO without testing them.
    if (!gv)
        Tarn_croak("Bad symbol for %s", "dirhandle");
    *gvp = gv;
    return GvIOn(gv);
}

static DIR *S_dirp(const IO *io)
{
    return IoDIRP(io) && !(IoFLAGS(io) & IOf_FAKE_DIRP) ? (DIR *)IoDIRP(io) : nullptr;
}

/* A directory op on a handle without a directory stream: the warning, EBADF when nothing set errno. */
static void S_invalid_dirhandle(GV *gv, const char *op)
{
    // This part just warns. errno is filled in by S_dir_failed, or by pp_readdir itself.
    if (Tarn_ckwarn(packWARN(WARN_IO))) {
        GV *const egv = GvEGV(gv) ? GvEGV(gv) : gv;
        Tarn_warner(packWARN(WARN_IO), "%s() attempted on invalid dirhandle %s", op, GvNAME(egv));
    }
}

static OP *S_dir_failed(SV **mark)
{
    // A code left by the failing call, such as ENOENT from opendir, is kept.
    if (!errno)
        errno = EBADF;
    return Tarn_handle_result(mark, &TL_sv_undef);
}

OP *Tarn_pp_open_dir(void)
{
    SV **const sp = TL_stack_sp;
    const char *const name = Tarn_name_pv(sp[0]);
    GV *gv;
    IO *const io = S_dir_io(sp[-1], &gv);
    SV **const mark = sp - 2;
    if ((IoIFP(io) || IoOFP(io)) && Tarn_ckwarn_d(packWARN2(WARN_IO, WARN_DEPRECATED)))
        Tarn_warner(packWARN2(WARN_IO, WARN_DEPRECATED), "Opening filehandle %s also as a directory", GvNAME(gv));
    // The old stream is closed before the new name is tried, so a failed open leaves the handle
    // with no directory at all.
    if (S_dirp(io))
        (void)closedir(S_dirp(io));
    // Must come after the S_dirp test, which relies on the flag to avoid closing something that is
    // not a DIR, and before the new stream is used, which S_dirp would otherwise hide.
    IoFLAGS(io) &= ~IOf_FAKE_DIRP;
    IoDIRP(io) = name ? opendir(name) : nullptr;
    if (!IoDIRP(io))
        return S_dir_failed(mark);
    return Tarn_handle_result(mark, &TL_sv_yes);
}

OP *Tarn_pp_readdir(void)
{
    SV **sp = TL_stack_sp;
    const I32 want = TL_op->op_flags & OPf_WANT;
    const I32 gimme = want ? want : Tarn_dowantarray();
    GV *gv;
    IO *const io = S_dir_io(*sp, &gv);
    SV **const mark = sp - 1;
    DIR *const dir = S_dirp(io);
    if (!dir) {
        S_invalid_dirhandle(gv, "readdir");
        if (!errno)
            errno = EBADF;
        TL_stack_sp = mark;
        // List context gets an empty list, scalar context undef.
        return gimme == G_ARRAY ? TL_op->op_next : Tarn_handle_result(mark, &TL_sv_undef);
    }
    TL_stack_sp = sp = mark;
    for (;;) {
        errno = 0; /* readdir tells the end from an error only through errno */
        const struct dirent *const entry = readdir(dir);
        if (!entry)
            break;
        // Each name is copied into a new temporary, because the next readdir may overwrite the
        // entry.
        SV *const name = Tarn_newSVpvn_flags(entry->d_name, strlen(entry->d_name), SVs_TEMP);
        if (TL_tainting && !(IoFLAGS(io) & IOf_UNTAINT))
            Tarn_sv_magic(name, nullptr, TARN_MAGIC_taint, nullptr, 0);
        // The push may move the stack, so TL_stack_sp is stored again after each one. In scalar
        // context the op returns after the first name; in list context it reads on to the end.
        XPUSHs(name);
        TL_stack_sp = sp;
        if (gimme != G_ARRAY)
            return TL_op->op_next;
    }
    if (gimme != G_ARRAY) {
        // errno was zeroed before the last readdir, so a plain end of the directory is reported as
        // EBADF, while a real error keeps its own code.
        if (!errno)
            errno = EBADF;
        return Tarn_handle_result(mark, &TL_sv_undef);
    }
    return TL_op->op_next;
}

OP *Tarn_pp_telldir(void)
{
    SV **const sp = TL_stack_sp;
    GV *gv;
    IO *const io = S_dir_io(*sp, &gv);
    DIR *const dir = S_dirp(io);
    if (!dir) {
        S_invalid_dirhandle(gv, "telldir");
        return S_dir_failed(sp - 1);
    }
    return TarnPP_int_result(sp - 1, (IV)telldir(dir));
}

OP *Tarn_pp_seekdir(void)
{
    SV **const sp = TL_stack_sp;
    const long pos = (long)SvIV(sp[0]);
    GV *gv;
    IO *const io = S_dir_io(sp[-1], &gv);
    DIR *const dir = S_dirp(io);
    if (!dir) {
        S_invalid_dirhandle(gv, "seekdir");
        return S_dir_failed(sp - 2);
    }
    // seekdir returns nothing, so the op reports success whatever the position. The position
    // should be one that telldir gave for this same stream.
    seekdir(dir, pos);
    return Tarn_handle_result(sp - 2, &TL_sv_yes);
}

OP *Tarn_pp_rewinddir(void)
{
    SV **const sp = TL_stack_sp;
    GV *gv;
    IO *const io = S_dir_io(*sp, &gv);
    DIR *const dir = S_dirp(io);
    if (!dir) {
        S_invalid_dirhandle(gv, "rewinddir");
        return S_dir_failed(sp - 1);
    }
    rewinddir(dir);
    return Tarn_handle_result(sp - 1, &TL_sv_yes);
}

OP *Tarn_pp_closedir(void)
{
    SV **const sp = TL_stack_sp;
    GV *gv;
    IO *const io = S_dir_io(*sp, &gv);
    DIR *const dir = S_dirp(io);
    if (!dir) {
        S_invalid_dirhandle(gv, "closedir");
        return S_dir_failed(sp - 1);
    }
    IoDIRP(io) = nullptr; /* never closed twice, whatever closedir says */
    // The handle is already detached, so even after a failure here a second closedir finds no
    // stream and takes the warning path above.
    if (closedir(dir) < 0)
        return S_dir_failed(sp - 1);
    return Tarn_handle_result(sp - 1, &TL_sv_yes);
}
