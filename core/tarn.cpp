// tarn.cpp: the interpreter's life: allocation, construction, the compile and run hand-over, exits,
// destruction by level, exit callbacks, and the switches that answer before any script is read.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "tarn.h"

extern char **environ;

/* ---- Exception frames and exits. ---- */

void Tarn_jmpenv_jump(int level)
{
    if (TL_top_env->je_prev)
        siglongjmp(TL_top_env->je_buf, level);
    if (level == JE_LEVEL_EXIT)
        exit(TL_statusvalue & 0xff);
    static const char msg[] = "panic: top_env\n";
    ssize_t rc = write(2, msg, sizeof(msg) - 1);
    TARN_UNUSED(rc);
    exit(1);
}

TARN_NORETURN static void S_my_exit_jump(void)
{
    if (TL_savestack_ix)
        Tarn_leave_scope(0);
    JMPENV_JUMP(JE_LEVEL_EXIT);
}

void Tarn_my_exit(U32 status)
{
    switch (status) {
    case 0:
        TL_statusvalue = 0;
        TL_statusvalue_posix = 0;
        break;
    case 1:
        TL_statusvalue = 1;
        TL_statusvalue_posix = 1;
        break;
    case (U32)-1:
        TL_statusvalue = -1;
        break;
    default:
        TL_statusvalue = (I32)(status & 0xffff);
        break;
    }
    S_my_exit_jump();
}

static I32 S_status16(I32 v)
{
    return v == -1 ? -1 : (I32)((U32)v & 0xffff);
}

void Tarn_my_failure_exit(void)
{
    const int err = errno;
    if (err & 0xff) {
        TL_statusvalue = S_status16(err);
    } else {
        const I32 x = TL_statusvalue >> 8;
        TL_statusvalue = (x & 0xff) ? S_status16(x) : 255;
    }
    S_my_exit_jump();
}

/* ---- Hooks with their default behaviour. ---- */

int Tarn_nothreadhook(void)
{
    return 0;
}

bool Tarn_sv_destroyable(SV *sv)
{
    TARN_UNUSED(sv);
    return true;
}

/* ---- Start-up of the process. ---- */

void Tarn_sys_init3(int *argc, char ***argv, char ***env)
{
    TARN_UNUSED(argc);
    TARN_UNUSED(argv);
    TARN_UNUSED(env);
    struct sigaction act;
    memset(&act, 0, sizeof act);
    act.sa_handler = SIG_IGN;
    sigemptyset(&act.sa_mask);
    sigaction(SIGFPE, &act, &TL_sigfpe_saved);
}

void Tarn_sys_init(int *argc, char ***argv)
{
    Tarn_sys_init3(argc, argv, nullptr);
}

void Tarn_sys_term(void)
{
    if (TL_veto_cleanup)
        return;
    TarnIO_teardown();
}

U8 *tarn_alloc(void)
{
    U8 *my_tarn = (U8 *)malloc(1);
    if (!my_tarn)
        return nullptr;
    if (!TL_curinterp)
        TL_curinterp = my_tarn;
    *my_tarn = 0;
    return my_tarn;
}

void tarn_free(U8 *my_tarn)
{
    if (!TL_veto_cleanup)
        free(my_tarn);
}

/* The stacks, from the first value on: the main stack set, temporaries, marks, scopes and saves. */
void Tarn_init_stacks(void)
{
    TL_curstackinfo = Tarn_new_stackinfo(128, 101);
    TL_curstackinfo->type = TARNSI_MAIN;
    TL_curstack = TL_curstackinfo->args;
    TL_mainstack = TL_curstack;
    TL_stack_base = AvARRAY(TL_curstack);
    TL_stack_sp = TL_stack_base;
    TL_stack_max = TL_stack_base + AvMAX(TL_curstack);

    TL_tmps_ix = -1;
    TL_tmps_floor = -1;
    TL_tmps_max = 128;
    Newx(TL_tmps_stack, TL_tmps_max, SV *);
    Newx(TL_markstack, 32, I32);
    TL_markstack_ptr = TL_markstack;
    TL_markstack_max = TL_markstack + 32;
    TL_scopestack_ix = 0;
    TL_scopestack_max = 32;
    Newx(TL_scopestack, TL_scopestack_max, I32);
    TL_savestack_ix = 0;
    TL_savestack_max = 128;
    Newx(TL_savestack, TL_savestack_max, ANY);
}

/* Puts the variables whose start values are not zero back to them, for a second interpreter. */
static void S_init_interp(void)
{
    TL_threadhook = Tarn_nothreadhook;
    TL_destroyhook = Tarn_sv_destroyable;
    TL_maxo = 366;
    TL_generation = 100;
    TL_sub_generation = 1;
    TL_dumpindent = 4;
    TL_chopset = " \n-";
    TL_splitstr = " ";
    TL_maxsysfd = 2;
    TL_maxscream = -1;
    TL_laststatval = -1;
    TL_laststype = 250;
    TL_collxfrm_mult = 2;
    TL_collation_standard = true;
    TL_numeric_standard = true;
    TL_numeric_local = true;
    TL_utf8cache = 1;
    TL_tarn_destruct_level = 0;
    TL_tmps_ix = -1;
    TL_tmps_floor = -1;
    TL_exitlist = nullptr;
    TL_exitlistlen = 0;
    TL_hash_seed = 0;
    TL_rehash_seed = 0;
}

/* The two immortal strings carry their numeric values too, computed once. */
static void S_init_immortal_string(SV *sv, const char *pv, STRLEN len)
{
    Tarn_sv_setpvn(sv, pv, len);
    if (!SvNOKp(sv))
        (void)Tarn_sv_2nv(sv);
    if (!SvIOKp(sv))
        (void)Tarn_sv_2iv_flags(sv, 0);
    SvUPGRADE(sv, SVt_PVNV);
    SvNV_set(sv, (NV)(len ? 1 : 0));
    SvIV_set(sv, len ? 1 : 0);
    SvREFCNT(sv) = 0x7fffffff;
    SvFLAGS(sv) |= SVf_READONLY | SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK;
}

void tarn_construct(U8 *my_tarn)
{
    TARN_UNUSED(my_tarn);
    if (TL_tarn_destruct_level > 0)
        S_init_interp();

    SvREFCNT(&TL_sv_undef) = 0x7fffffff;
    SvFLAGS(&TL_sv_undef) = SVf_READONLY | SVt_NULL;
    TL_curcop = &TL_compiling;

    S_init_immortal_string(&TL_sv_no, "", 0);
    S_init_immortal_string(&TL_sv_yes, "1", 1);

    SvREFCNT(&TL_sv_placeholder) = 0x7fffffff;
    SvFLAGS(&TL_sv_placeholder) = SVf_READONLY | SVt_NULL;
    TL_sighandlerp = Tarn_sighandler;

    Tarn_init_stacks();
    TL_rs = Tarn_newSVpvn("\n", 1);

    TL_start_env.je_prev = nullptr;
    TL_start_env.je_ret = -1;
    TL_start_env.je_mustcatch = true;
    TL_top_env = &TL_start_env;

    TL_statusvalue = 0;
    TL_statusvalue_posix = 0;

    TL_fdpid = (AV *)Tarn_newSV_type(SVt_PVAV);
    TL_modglobal = (HV *)Tarn_newSV_type(SVt_PVHV);
    TL_errors = Tarn_newSVpvn("", 0);
    for (int i = 0; i < 3; i++)
        TL_debug_pad[i] = Tarn_newSVpvn("", 0);
    TL_strtab = (HV *)Tarn_newSV_type(SVt_PVHV);
    HvSHAREKEYS_off(TL_strtab);
    Tarn_hv_ksplit(TL_strtab, 512);
    TL_origenviron = environ;

    TL_clocktick = sysconf(_SC_CLK_TCK);
    if (TL_clocktick <= 0) {
        errno = 0;
        TL_clocktick = sysconf(_SC_CLK_TCK);
        if (TL_clocktick <= 0)
            Tarn_croak("panic: sysconf: %s", errno ? strerror(errno) : "clock ticks unknown");
    }

    TL_stashcache = (HV *)Tarn_newSV_type(SVt_PVHV);
    TL_patchlevel = Tarn_newSVpvn("v5.12.3", 7);

    TarnIO_init();
    if (!TL_mmap_page_size) {
        errno = 0;
        const long pagesize = sysconf(_SC_PAGESIZE);
        if (pagesize < 0) {
            if (!errno)
                Tarn_croak("panic: sysconf: pagesize unknown");
            /* The error value of scripts does not exist yet: report the system's text. */
            Tarn_croak("panic: sysconf: %s", strerror(errno));
        }
        if (pagesize < 1)
            Tarn_croak("panic: bad pagesize %ld", pagesize);
        TL_mmap_page_size = pagesize;
    }

    TL_osname = Tarn_savepv(OSNAME);
    TL_registered_linorders = (HV *)Tarn_newSV_type(SVt_PVHV);
    HvMAX(TL_registered_linorders) = 0;

    Tarn_push_scope();
}

/* ---- Switches that answer before any script is read. ---- */

static void S_print_stdout(const char *s, STRLEN len)
{
    while (len) {
        ssize_t n = write(1, s, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        s += n;
        len -= (STRLEN)n;
    }
}

static void S_usage(const char *name)
{
    static const char *const usage_msg[] = {
        "-0[octal]         specify record separator (\\0, if no argument)",
        "-a                autosplit mode with -n or -p (splits $_ into @F)",
        "-C[number/list]   enables the listed Unicode features",
        "-c                check syntax only (runs BEGIN and CHECK blocks)",
        "-d[:debugger]     run program under debugger",
        "-D[number/list]   set debugging flags (argument is a bit mask or alphabets)",
        "-e program        one line of program (several -e's allowed, omit programfile)",
        "-E program        like -e, but enables all optional features",
        "-f                don't do $sitelib/sitecustomize.tl at startup",
        "-F/pattern/       split() pattern for -a switch (//'s are optional)",
        "-i[extension]     edit <> files in place (makes backup if extension supplied)",
        "-Idirectory       specify @INC/#include directory (several -I's allowed)",
        "-l[octal]         enable line ending processing, specifies line terminator",
        "-[mM][-]module    execute \"use/no module...\" before executing program",
        "-n                assume \"while (<>) { ... }\" loop around program",
        "-p                assume loop like -n but print line also, like sed",
        "-s                enable rudimentary parsing for switches after programfile",
        "-S                look for programfile using PATH environment variable",
        "-t                enable tainting warnings",
        "-T                enable tainting checks",
        "-u                dump core after parsing program",
        "-U                allow unsafe operations",
        "-v                print version, subversion (includes VERY IMPORTANT tarn info)",
        "-V[:variable]     print configuration summary (or a single Config.tmd variable)",
        "-w                enable many useful warnings (RECOMMENDED)",
        "-W                enable all warnings",
        "-x[directory]     strip off text before #!tarn line and perhaps cd to directory",
        "-X                disable all warnings",
        "\n",
        nullptr,
    };
    SV *out = Tarn_sv_2mortal(Tarn_newSVpvf("\nUsage: %s [switches] [--] [programfile] [arguments]", name));
    for (const char *const *p = usage_msg; *p; p++)
        Tarn_sv_catpvf(out, "\n  %s", *p);
    S_print_stdout(SvPVX(out), SvCUR(out));
}

static void S_version_banner(void)
{
    SV *out = Tarn_sv_2mortal(Tarn_newSVpvf(
        "\nThis is tarn %d, version %d, subversion %d (%-p) built for %s", TARN_REVISION, TARN_VERSION,
        TARN_SUBVERSION, TL_patchlevel, ARCHNAME));
    Tarn_sv_catpvf(out, "\n\nCopyright the Tarn developers.\n"
                        "\nTarn may be copied only under the terms of the licence that comes with its sources."
                        "\n\nThe reference for the language and its modules comes with the distribution;"
                        "\nthe -h switch lists the command-line switches.\n\n");
    S_print_stdout(SvPVX(out), SvCUR(out));
}

char *Tarn_moreswitches(const char *s)
{
    switch (*s) {
    case 'v':
        S_version_banner();
        Tarn_my_exit(0);
    case 'h':
        S_usage(TL_origargv0 ? TL_origargv0 : "tarn");
        Tarn_my_exit(0);
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case '-':
        return nullptr;
    default:
        Tarn_not_yet("this command-line switch");
    }
}

/* ---- Compile and run hand-over. ---- */

int tarn_parse(U8 *my_tarn, void (*xsinit)(void), int argc, char **argv, char **env)
{
    TARN_UNUSED(my_tarn);
    TARN_UNUSED(xsinit);
    TARN_UNUSED(env);
    int ret;
    dJMPENV;
    const I32 oldscope = TL_scopestack_ix;
    TL_origargv0 = argc > 0 ? argv[0] : "tarn";
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0: {
        int i = 1;
        for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
            const char *s = argv[i] + 1;
            if (strEQ(s, "-"))
                break;
            if (strEQ(s, "-help"))
                s = "h";
            else if (strEQ(s, "-version"))
                s = "v";
            while (s && *s)
                s = Tarn_moreswitches(s);
        }
        Tarn_not_yet("the compiler");
    }
    case 2:
        while (TL_scopestack_ix > oldscope)
            Tarn_pop_scope();
        Tarn_free_tmps();
        ret = TL_statusvalue;
        break;
    default:
        Tarn_write_to_stderr("panic: top_env\n", 15);
        ret = 1;
        break;
    }
    JMPENV_POP;
    return ret;
}

TARN_NORETURN static void S_run_body(I32 oldscope)
{
    TARN_UNUSED(oldscope);
    if (TL_main_start)
        Tarn_not_yet("the op loop");
    Tarn_my_exit(0);
}

int tarn_run(U8 *my_tarn)
{
    TARN_UNUSED(my_tarn);
    const I32 oldscope = TL_scopestack_ix;
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    switch (ret) {
    case 0:
        S_run_body(oldscope);
    case 2:
        while (TL_scopestack_ix > oldscope)
            Tarn_pop_scope();
        Tarn_free_tmps();
        ret = TL_statusvalue;
        break;
    default:
        Tarn_write_to_stderr("panic: restartop\n", 17);
        Tarn_free_tmps();
        ret = 1;
        break;
    }
    JMPENV_POP;
    return ret;
}

/* ---- Exit callbacks and destruction. ---- */

void Tarn_call_atexit(void (*fn)(void *), void *ptr)
{
    if ((UV)TL_exitlistlen + 1 > (UV)IV_MAX / sizeof(struct exitlistentry))
        Tarn_croak("%s", TL_memory_wrap);
    Renew(TL_exitlist, TL_exitlistlen + 1, struct exitlistentry);
    TL_exitlist[TL_exitlistlen].fn = fn;
    TL_exitlist[TL_exitlistlen].ptr = ptr;
    ++TL_exitlistlen;
}

int tarn_destruct(U8 *my_tarn)
{
    TARN_UNUSED(my_tarn);
    const int destruct_level = TL_tarn_destruct_level;

    if (TL_scopestack_ix > 0)
        Tarn_pop_scope();
    Tarn_free_tmps();

    if (TL_threadhook && TL_threadhook()) {
        TL_veto_cleanup = true;
        return TL_statusvalue;
    }

    TL_curcop = &TL_compiling;
    TL_dirty = true;

    /* Output reaches its files before objects go, and no layer keeps a script object alive past this. */
    Tarn_TarnIO_flush(nullptr);
    TarnIO_destruct();

    if (TL_sv_objcount) {
        Tarn_sv_clean_objs();
        TL_sv_objcount = 0;
    }

    SvREFCNT_dec(TL_warnhook);
    TL_warnhook = nullptr;
    SvREFCNT_dec(TL_diehook);
    TL_diehook = nullptr;

    while (--TL_exitlistlen >= 0)
        TL_exitlist[TL_exitlistlen].fn(TL_exitlist[TL_exitlistlen].ptr);
    Safefree(TL_exitlist);
    TL_exitlist = nullptr;
    TL_exitlistlen = 0;

    SvREFCNT_dec(TL_registered_linorders);
    TL_registered_linorders = nullptr;

    if (environ != TL_origenviron && !TL_use_ruze_putenv)
        Tarn_env_release();

    TarnIO_cleanup();

    if (destruct_level == 0)
        return TL_statusvalue;

    SvREFCNT_dec(TL_stashcache);
    TL_stashcache = nullptr;
    SvREFCNT_dec(TL_patchlevel);
    TL_patchlevel = nullptr;
    SvREFCNT_dec(TL_rs);
    TL_rs = nullptr;
    Safefree(TL_osname);
    TL_osname = nullptr;
    SvREFCNT_dec(TL_modglobal);
    TL_modglobal = nullptr;
    SvREFCNT_dec(TL_errors);
    TL_errors = nullptr;
    Tarn_free_tmps();

    while (Tarn_sv_clean_all() > 2)
        ;

    /* The descriptor table holds no counts on its elements. */
    AvREAL_off(TL_fdpid);
    SvREFCNT_dec(TL_fdpid);
    TL_fdpid = nullptr;

    SvREFCNT_dec(TL_strtab);
    TL_strtab = nullptr;

    for (int i = 0; i < 3; i++) {
        SvREFCNT(TL_debug_pad[i]) = 0;
        TL_debug_pad[i] = nullptr;
    }
    SvREFCNT(&TL_sv_yes) = 0;
    SvREFCNT(&TL_sv_no) = 0;

    if (TL_sv_count != 0 && Tarn_ckwarn_d(WARN_INTERNAL))
        Tarn_warner(WARN_INTERNAL, "Scalars leaked: %ld\n", (long)TL_sv_count);
    TL_sv_count = 0;

    SvREFCNT(&TL_sv_undef) = 0;
    SvREADONLY_off(&TL_sv_undef);

    Safefree(TL_tmps_stack);
    TL_tmps_stack = nullptr;
    Safefree(TL_scopestack);
    TL_scopestack = nullptr;

    Tarn_sv_free_arenas();

    if (TL_mess_sv) {
        /* The message buffer lives outside the arenas by then freed: its head and body went with them. */
        TL_mess_sv = nullptr;
    }
    return TL_statusvalue;
}
