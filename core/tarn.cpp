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

static void S_init_ids(void)
{
    TL_uid = getuid();
    TL_euid = geteuid();
    TL_gid = getgid();
    TL_egid = getegid();
    if (TL_uid && (TL_euid != TL_uid || TL_egid != TL_gid))
        TL_tainting = true;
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

    TL_rs = Tarn_newSVpvn("\n", 1);
    Tarn_init_stacks();
    S_init_ids();

    TL_start_env.je_prev = nullptr;
    TL_start_env.je_ret = -1;
    TL_start_env.je_mustcatch = true;
    TL_top_env = &TL_start_env;

    TL_statusvalue = 0;
    TL_statusvalue_posix = 0;

    (void)Tarn_init_i18nl10n(1);
    Tarn_set_numeric_standard();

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
