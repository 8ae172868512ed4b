// doio.cpp: running a command in the current process (an argument list, or a command string split into
// words or handed to the shell), the report of a failed exec through a status pipe, the status rule that
// turns a wait status into $?, and the in-process expansion of the glob operator.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "tarn.h"
#include "pp.h"

extern "C" {
const char TL_cshname[] = "//bin/csh";
const char TL_sh_path[] = "/bin/sh";
}

/* The status words from a wait status: the exit code times 256 for a normal exit, the signal (plus 0x80
   for a core dump) for a killed child, 0 for a stopped one, -1 for no status at all. */
void Tarn_do_setstatus(int status)
{
    if (status == -1) {
        TL_statusvalue = -1;
        TL_statusvalue_posix = -1;
        return;
    }
    TL_statusvalue_posix = status;
    if ((status & 0xff) == 0)
        TL_statusvalue = status & 0xff00;
    else if ((status & 0xff00) == 0)
        TL_statusvalue = (status & 0x7f) | (status & 0x80);
    else
        TL_statusvalue = 0;
}

void Tarn_do_execfree(void)
{
    Safefree(TL_Argv);
    TL_Argv = nullptr;
    Safefree(TL_Cmd);
    TL_Cmd = nullptr;
}

/* The new program gets the SIGFPE disposition the interpreter found at start; the interpreter's own comes
   back when the exec fails. */
static void S_exec_sigfpe(struct sigaction *mine)
{
    (void)sigaction(SIGFPE, &TL_sigfpe_saved, mine);
}

/* A failed exec: the exec warning, and with do_report the error number sent to the parent through the
   status pipe fd (which is closed); errno is kept. */
void Tarn_exec_failed(const char *name, int fd, int do_report)
{
    const int e = errno;
    if (Tarn_ckwarn(packWARN(WARN_EXEC)))
        Tarn_warner(packWARN(WARN_EXEC), "Can't exec \"%s\": %s", name, strerror(e));
    if (do_report) {
        ssize_t n;
        do
            n = write(fd, &e, sizeof e);
        while (n < 0 && errno == EINTR);
        (void)close(fd);
    }
    errno = e;
}

bool Tarn_do_aexec5(SV *really, SV **mark, SV **sp, int fd, int do_report)
{
    if (sp > mark) {
        const SSize_t count = sp - mark;
        Newx(TL_Argv, count + 1, char *);
        char **a = TL_Argv;
        bool cut = false; /* an argument the new program would see only up to a NUL byte */
        while (++mark <= sp) {
            STRLEN len = 0;
            *a++ = *mark ? Tarn_sv_2pv_flags(*mark, &len, SVarg_GET_MAGIC) : (char *)"";
            cut = cut || Tarn_name_has_nul(a[-1], len);
        }
        *a = nullptr;
        const char *program = TL_Argv[0];
        if (really) {
            STRLEN len;
            const char *const given = Tarn_sv_2pv_flags(really, &len, SVarg_GET_MAGIC);
            cut = cut || Tarn_name_has_nul(given, len);
            if (*given)
                program = given;
        }
        if (cut)
            errno = ENOENT;
        else {
            if (TL_tainting && *program != '/')
                Tarn_taint_env(); /* the program is looked for along PATH */
            struct sigaction mine;
            S_exec_sigfpe(&mine);
            (void)execvp(program, TL_Argv);
            const int e = errno;
            (void)sigaction(SIGFPE, &mine, nullptr);
            errno = e;
        }
        Tarn_exec_failed(program, fd, do_report);
    }
    Tarn_do_execfree();
    return false;
}

/* A command string that the shell runs for us. */
static void S_exec_shell(const char *cmd, int fd, int do_report)
{
    struct sigaction mine;
    S_exec_sigfpe(&mine);
    (void)execl(TL_sh_path, "sh", "-c", cmd, (char *)nullptr);
    const int e = errno;
    (void)sigaction(SIGFPE, &mine, nullptr);
    errno = e;
    Tarn_exec_failed(TL_sh_path, fd, do_report);
}

/* Characters that only the shell understands; a command holding one goes to the shell. */
static bool S_is_shell_meta(char c)
{
    return c && strchr("$&*(){}[]'\";\\|?<>~`\n", c) != nullptr;
}

/* A command string in csh's own form: //bin/csh -c[f] 'script'. csh runs the script directly, with no
   shell parsing the command first; only where csh is installed. False when the command is not of that
   form (the caller goes on with the general rules), true after a failed exec of csh. */
static bool S_exec_csh(char *cmd, int fd, int do_report)
{
    const STRLEN namelen = sizeof TL_cshname - 1;
    if (strncmp(cmd, TL_cshname, namelen) != 0 || strncmp(cmd + namelen, " -c", 3) != 0)
        return false;
    if (access(TL_cshname + 1, X_OK) != 0)
        return false;
    char *s = cmd + namelen + 3;
    const char *flags = "-c";
    if (*s == 'f') {
        s++;
        flags = "-cf";
    }
    if (*s == ' ')
        s++;
    if (*s++ != '\'')
        return false;
    char *const script = s;
    s += strlen(s);
    if (s > script && s[-1] == '\n')
        *--s = '\0';
    if (s <= script || s[-1] != '\'')
        return false;
    *--s = '\0';
    struct sigaction mine;
    S_exec_sigfpe(&mine);
    (void)execl(TL_cshname, "csh", flags, script, (char *)nullptr);
    const int e = errno;
    (void)sigaction(SIGFPE, &mine, nullptr);
    *s = '\'';
    errno = e;
    Tarn_exec_failed(TL_cshname, fd, do_report);
    return true;
}

/* Whether the command needs the shell at once: ". file", "exec ...", or an environment assignment. */
static bool S_shell_form(const char *cmd)
{
    if (*cmd == '.' && isSPACE(cmd[1]))
        return true;
    if (strncmp(cmd, "exec", 4) == 0 && isSPACE(cmd[4]))
        return true;
    const char *s = cmd;
    while (isALNUM(*s))
        s++;
    return *s == '=';
}

/* Scans the command for shell metacharacters: true when the shell is needed. A final line feed is cut
   off, and a trailing " 2>&1" is done here with dup2 and cut off. */
static bool S_needs_shell(char *cmd)
{
    for (char *s = cmd; *s; s++) {
        if (*s == ' ' || isALPHA(*s) || !S_is_shell_meta(*s))
            continue;
        if (*s == '\n' && !s[1]) {
            *s = '\0';
            return false;
        }
        if (*s == '>' && s[1] == '&' && s[2] == '1' && s - cmd >= 2 && s[-1] == '2' && isSPACE(s[-2])) {
            const char *t = s + 3;
            while (isSPACE(*t))
                t++;
            if (!*t && dup2(1, 2) != -1) {
                s[-2] = '\0';
                return false;
            }
        }
        return true;
    }
    return false;
}

bool Tarn_do_exec3(const char *incmd, int fd, int do_report)
{
    const STRLEN len = strlen(incmd);
    char *buf;
    Newx(buf, len + 1, char);
    Copy(incmd, buf, len + 1, char);
    char *cmd = buf;
    while (isSPACE(*cmd))
        cmd++;

    if (S_exec_csh(cmd, fd, do_report)) {
        Safefree(buf);
        return false;
    }
    if (S_shell_form(cmd) || S_needs_shell(cmd)) {
        S_exec_shell(cmd, fd, do_report);
        Safefree(buf);
        return false;
    }

    const STRLEN cmdlen = strlen(cmd);
    Newx(TL_Argv, cmdlen / 2 + 2, char *);
    TL_Cmd = Tarn_savepvn(cmd, (I32)cmdlen);
    char **a = TL_Argv;
    for (char *s = TL_Cmd; *s;) {
        while (isSPACE(*s))
            s++;
        if (*s)
            *a++ = s;
        while (*s && !isSPACE(*s))
            s++;
        if (*s)
            *s++ = '\0';
    }
    *a = nullptr;
    if (TL_Argv[0]) {
        struct sigaction mine;
        S_exec_sigfpe(&mine);
        (void)execvp(TL_Argv[0], TL_Argv);
        const int e = errno;
        (void)sigaction(SIGFPE, &mine, nullptr);
        errno = e;
        if (e == ENOEXEC) {
            /* not a program the system can run: perhaps a script without a #! line */
            Tarn_do_execfree();
            S_exec_shell(cmd, fd, do_report);
            Safefree(buf);
            return false;
        }
        Tarn_exec_failed(TL_Argv[0], fd, do_report);
    }
    Tarn_do_execfree();
    Safefree(buf);
    return false;
}

/* The external glob, for a glob op that no glob sub overrides: csh prints the names the pattern stands for,
   NUL-terminated each, a pattern that matches nothing as itself; its errors are discarded. The handle of the
   op reads that output. The pattern sits inside the shell's single quotes, so each quote in it is written
   as '\'' and never ends the quoting. */
TarnIO Tarn_start_glob(SV *tmpglob, IO *io)
{
    ENTER;
    STRLEN len;
    const char *const pattern = SvPV(tmpglob, len);
    SV *const cmd = Tarn_sv_2mortal(Tarn_newSVpvn(TL_cshname, sizeof TL_cshname - 1));
    Tarn_sv_catpvn(cmd, STR_WITH_LEN(" -cf 'set nonomatch; glob "));
    for (const char *s = pattern, *const e = pattern + len; s < e;) {
        const char *q = (const char *)memchr(s, '\'', (size_t)(e - s));
        if (!q) {
            Tarn_sv_catpvn(cmd, s, (STRLEN)(e - s));
            break;
        }
        Tarn_sv_catpvn(cmd, s, (STRLEN)(q - s));
        Tarn_sv_catpvn(cmd, STR_WITH_LEN("'\\''"));
        s = q + 1;
    }
    Tarn_sv_catpvn(cmd, STR_WITH_LEN("' 2>/dev/null |"));
    TarnIO fp = nullptr;
    if (Tarn_do_openn(TL_last_in_gv, SvPVX(cmd), (I32)SvCUR(cmd), false, 0, 0, nullptr, nullptr, 0))
        fp = IoIFP(io);
    LEAVE;
    return fp;
}
