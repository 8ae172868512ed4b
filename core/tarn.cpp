// tarn.cpp: the interpreter's life: allocation, construction, the compile and run hand-over, exits,
// destruction by level, exit callbacks, and the switches that answer before any script is read.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "tarn.h"
#include "pp.h"
#include "regexec.h"

extern char **environ;

/* ---- Exception frames and exits. ---- */

void Tarn_jmpenv_jump(int level)
{
    if (TL_top_env->je_prev) {
        TL_sv_free_depth = TL_top_env->je_sv_free_depth;
        TL_runops_depth = TL_top_env->je_runops_depth;
        siglongjmp(TL_top_env->je_buf, level);
    }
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
    TL_sharehook = Tarn_sv_nosharing;
    TL_lockhook = Tarn_sv_nosharing;
    TL_maxo = MAXO;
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
    /* An interpreter made after another was destroyed finds the heads pointing into freed arenas. */
    SvANY(sv) = nullptr;
    SvFLAGS(sv) = SVt_NULL;
    sv->sv_u.svu_pv = nullptr;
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

/* Clears an immortal string in place; its buffer goes, as the next interpreter makes its own. */
static void S_free_immortal_string(SV *sv)
{
    SvREFCNT(sv) = 0;
    if (SvLEN(sv))
        Safefree(SvPVX(sv));
    sv->sv_u.svu_pv = nullptr;
    SvLEN_set(sv, 0);
}

void tarn_construct(U8 *my_tarn)
{
    TARN_UNUSED(my_tarn);
    if (TL_tarn_destruct_level > 0)
        S_init_interp();
#ifdef TARN_DEBUGGING
    /* A build with -D tracing runs every program in the loop that traces, so that -D and $^D take effect. */
    TL_runops = Tarn_runops_debug;
#endif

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

/* Every stack set of the chain with its context records, then the other stacks. The argument arrays are
   values, released with all the others before this runs. */
static void S_nuke_stacks(void)
{
    STACK_SET *si = TL_curstackinfo;
    while (si && si->prev)
        si = si->prev;
    while (si) {
        STACK_SET *const next = si->next;
        Safefree(si->contexts);
        Safefree(si);
        si = next;
    }
    TL_curstackinfo = nullptr;
    Safefree(TL_tmps_stack);
    TL_tmps_stack = nullptr;
    Safefree(TL_markstack);
    TL_markstack = TL_markstack_ptr = TL_markstack_max = nullptr;
    Safefree(TL_scopestack);
    TL_scopestack = nullptr;
    Safefree(TL_savestack);
    TL_savestack = nullptr;
}

static void S_release(SV **svp)
{
    SvREFCNT_dec(*svp);
    *svp = nullptr;
}
#define RELEASE(var) S_release((SV **)&(var))

/* Output lost on standard output (a full disk, a closed descriptor) must not end as a success: the failure is
   reported and a status of 0 becomes the one an uncaught die would give. A handle the program closed itself is
   left alone, since its close already told the program. */
static void S_flush_stdout(void)
{
    TarnIO out = Tarn_TarnIO_stdout();
    if (!TarnIOValid(out))
        return;
    errno = 0;
    if (Tarn_TarnIO_flush(out) == 0 && !Tarn_TarnIO_error(out))
        return;
    const int err = errno;
    char msg[256];
    const int len = snprintf(msg, sizeof msg, "Unable to flush stdout: %s\n", strerror(err ? err : EIO));
    Tarn_write_to_stderr(msg, (STRLEN)(len < (int)sizeof msg ? len : (int)sizeof msg - 1));
    if (TL_statusvalue == 0)
        TL_statusvalue = (err & 0xff) ? err & 0xffff : 255;
}

int tarn_destruct(U8 *my_tarn)
{
    TARN_UNUSED(my_tarn);
    const int destruct_level = TL_tarn_destruct_level;

    if (TL_exit_flags & TARN_EXIT_DESTRUCT_END) {
        /* An exit inside an END block lands here again: the blocks not yet run still run. */
        int x;
        dJMPENV;
        JMPENV_PUSH(x);
        TARN_UNUSED(x);
        if (TL_endav && !TL_minus_c)
            Tarn_call_list(TL_scopestack_ix, TL_endav);
        JMPENV_POP;
    }

    if (TL_scopestack_ix > 0)
        Tarn_pop_scope();
    Tarn_free_tmps();
    Tarn_formline_forget();
#ifdef TARN_DEBUGGING
    if (TL_debug & 0x40)
        Tarn_debprofdump();
#endif

    /* Output reaches its files before objects go. */
    S_flush_stdout();
    Tarn_TarnIO_flush(nullptr);

    if (TL_threadhook && TL_threadhook()) {
        TL_veto_cleanup = true;
        return TL_statusvalue;
    }

    TL_curcop = &TL_compiling;
    if (TL_main_root) {
        /* The tree's targets live in the main program's first pad. */
        if (TL_main_cv && CvPADLIST(TL_main_cv)) {
            TL_comppad = (AV *)PadlistARRAY(CvPADLIST(TL_main_cv))[1];
            TL_curpad = AvARRAY(TL_comppad);
        }
        Tarn_op_free(TL_main_root);
        TL_main_root = nullptr;
    }
    TL_main_start = nullptr;
    RELEASE(TL_main_cv);
    TL_dirty = true;

    /* No layer keeps a script object alive past this. */
    TarnIO_destruct();

    if (TL_sv_objcount) {
        Tarn_sv_clean_objs();
        TL_sv_objcount = 0;
        if (TL_defoutgv && !SvREFCNT(TL_defoutgv))
            TL_defoutgv = nullptr;
    }

    RELEASE(TL_warnhook);
    RELEASE(TL_diehook);

    while (--TL_exitlistlen >= 0)
        TL_exitlist[TL_exitlistlen].fn(TL_exitlist[TL_exitlistlen].ptr);
    Safefree(TL_exitlist);
    TL_exitlist = nullptr;
    TL_exitlistlen = 0;

    RELEASE(TL_registered_linorders);

    if (environ != TL_origenviron && !TL_use_ruze_putenv)
        Tarn_env_release();

    if (destruct_level == 0) {
        TarnIO_cleanup();
        RELEASE(CopFILEGV(&TL_compiling));
        return TL_statusvalue;
    }

    /* Level 1 and up: everything is freed. */
    RELEASE(TL_exit_kept);
    Tarn_setdefout(nullptr);
    RELEASE(TL_stashcache);
    RELEASE(TL_lastscream);
    Safefree(TL_screamfirst);
    Safefree(TL_screamnext);
    TL_screamfirst = TL_screamnext = nullptr;

    Safefree(TL_inplace);
    TL_inplace = nullptr;
    TL_minus_n = TL_minus_p = TL_minus_l = TL_minus_a = TL_minus_F = TL_doswitches = TL_doextract = false;
    TL_sawampersand = false;
    TL_dowarn = G_WARN_OFF;
    TL_unsafe = false;
    RELEASE(TL_patchlevel);
    RELEASE(TL_e_script);
    TL_tarndb = 0;

    RELEASE(TL_ors_sv);
    RELEASE(TL_rs);
    Safefree(TL_osname);
    TL_osname = nullptr;
    RELEASE(TL_statname);

    RELEASE(TL_beginav);
    RELEASE(TL_beginav_save);
    RELEASE(TL_endav);
    RELEASE(TL_checkav);
    RELEASE(TL_checkav_save);
    RELEASE(TL_unitcheckav);
    RELEASE(TL_unitcheckav_save);
    RELEASE(TL_initav);

    TL_envgv = nullptr;
    TL_incgv = nullptr;
    TL_hintgv = nullptr;
    TL_errgv = nullptr;
    TL_argvgv = nullptr;
    TL_stdingv = nullptr;
    TL_stderrgv = nullptr;
    TL_last_in_gv = nullptr;
    TL_replgv = nullptr;
    TL_DBgv = TL_DBline = TL_DBsub = nullptr;
    TL_DBsingle = TL_DBtrace = TL_DBsignal = nullptr;
    TL_dbargs = nullptr;
    TL_debstash = nullptr;
    RELEASE(TL_modglobal);
    RELEASE(TL_preambleav);
    RELEASE(TL_subname);
    RELEASE(TL_toptarget);
    RELEASE(TL_bodytarget);
    TL_formtarget = nullptr;
    Safefree(TL_collation_name);
    TL_collation_name = nullptr;
    Safefree(TL_numeric_name);
    TL_numeric_name = nullptr;

    if (!specialWARN(TL_compiling.cop_warnings))
        free(TL_compiling.cop_warnings);
    TL_compiling.cop_warnings = pWARN_STD;
    Tarn_refcounted_he_free(TL_compiling.cop_hints_hash);
    TL_compiling.cop_hints_hash = nullptr;
    RELEASE(CopFILEGV(&TL_compiling));
    HV *const defstash = TL_defstash;
    TL_defstash = nullptr;
    SvREFCNT_dec(defstash);
    RELEASE(TL_curstname);
    RELEASE(TL_errors);
    RELEASE(TL_isarev);
    Tarn_free_tmps();

    if (destruct_level >= 2 && Tarn_ckwarn_d(WARN_INTERNAL)) {
        if (TL_scopestack_ix != 0)
            Tarn_warner(WARN_INTERNAL, "Unbalanced scopes: %ld more ENTERs than LEAVEs\n", (long)TL_scopestack_ix);
        if (TL_savestack_ix != 0)
            Tarn_warner(WARN_INTERNAL, "Unbalanced saves: %ld more saves than restores\n", (long)TL_savestack_ix);
        if (TL_tmps_floor != -1)
            Tarn_warner(WARN_INTERNAL, "Unbalanced tmps: %ld more allocs than frees\n", (long)TL_tmps_floor + 1);
        if (cxstack_ix != -1)
            Tarn_warner(WARN_INTERNAL, "Unbalanced context: %ld more PUSHes than POPs\n", (long)cxstack_ix + 1);
    }

    while (Tarn_sv_clean_all() > 2)
        ;

    /* The descriptor table holds no counts on its elements. */
    AvREAL_off(TL_fdpid);
    SvREFCNT_dec(TL_fdpid);
    TL_fdpid = nullptr;
    /* the ARGV walk's handles went with the rest of the values */
    TL_argvoutgv = nullptr;
    TL_argvout_stack = nullptr;
    TL_lastfd = -1;
    TL_filemode = 0;

    Tarn_hv_free_strtab();

    for (int i = 0; i < 3; i++) {
        if (TL_debug_pad[i])
            SvREFCNT(TL_debug_pad[i]) = 0;
        TL_debug_pad[i] = nullptr;
    }
    S_free_immortal_string(&TL_sv_yes);
    S_free_immortal_string(&TL_sv_no);

    if (TL_sv_count != 0 && Tarn_ckwarn_d(WARN_INTERNAL))
        Tarn_warner(WARN_INTERNAL, "Scalars leaked: %ld\n", (long)TL_sv_count);
    TL_sv_count = 0;

    TarnIO_cleanup();

    SvREFCNT(&TL_sv_undef) = 0;
    SvREADONLY_off(&TL_sv_undef);
    Safefree(TL_origfilename);
    TL_origfilename = nullptr;
    Tarn_free_tied_hv_pool();
    Safefree(TL_psig_name);
    Safefree(TL_psig_pend);
    TL_psig_name = TL_psig_ptr = nullptr;
    TL_psig_pend = nullptr;
    TL_formfeed = nullptr;

    S_nuke_stacks();

    TL_taint_warn = false;
    TL_tainting = false;
    TL_hints = 0;
    TL_debug = 0;
    Tarn_unpack_forget_pointers();
    Tarn_pack_forget_templates();
    Tarn_regmatch_forget();
    Tarn_fold_table_forget();
    Tarn_sv_free_arenas();

    /* The message buffer lives outside the arenas. */
    if (TL_mess_sv) {
        SV *const msv = TL_mess_sv;
        TL_mess_sv = nullptr;
        if (SvTYPE(msv) >= SVt_PVMG && SvMAGIC(msv))
            Tarn_mg_free(msv);
        if (SvTYPE(msv) >= SVt_PV && SvLEN(msv))
            Safefree(SvPVX(msv));
        Safefree(SvANY(msv));
        Safefree(msv);
    }
    /* Last: every string buffer that a slot holds has been freed or leaked by now. */
    Tarn_sv_shortbuf_release();
    return TL_statusvalue;
}
