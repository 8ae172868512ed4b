// interp.h: the interpreter's life: exception frames, the interpreter variables, start-up and exit,
// guarded memory, messages and warnings, signals, locale and the process environment.
#ifndef TARN_INTERP_H
#define TARN_INTERP_H

#include <dirent.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>

/* ---- The exception frame. croak, die, exit and eval leave native code by a jump to the innermost frame.
   A function that pushes a frame pops it on every path out, also before croaking onward, and holds no
   local whose destructor matters across the jump. ---- */
/* A frame also remembers how deep the op loops were nested and how deep destructions were nested when it
   was pushed: a jump to it abandons the native frames in between, and with them their loops and their
   destruction. */
struct jmpenv {
    struct jmpenv *je_prev;
    sigjmp_buf je_buf;
    int je_ret;
    bool je_mustcatch;
    I32 je_sv_free_depth;
    I32 je_runops_depth;
};
typedef struct jmpenv JMPENV;

#define dJMPENV JMPENV cur_env

#define JMPENV_PUSH(v)                                 \
    do {                                               \
        cur_env.je_prev = TL_top_env;                  \
        cur_env.je_sv_free_depth = TL_sv_free_depth;   \
        cur_env.je_runops_depth = TL_runops_depth;     \
        cur_env.je_ret = sigsetjmp(cur_env.je_buf, 0); \
        TL_top_env = &cur_env;                         \
        cur_env.je_mustcatch = false;                  \
        (v) = cur_env.je_ret;                          \
    } while (0)

#define JMPENV_POP (TL_top_env = cur_env.je_prev)

#define JMPENV_JUMP(v) Tarn_jmpenv_jump(v)

#define JE_LEVEL_EXIT 2
#define JE_LEVEL_DIE 3

struct exitlistentry {
    void (*fn)(void *);
    void *ptr;
};

typedef int (*Tarn_threadhook_t)(void);
typedef int (*Tarn_runops_t)(void);
typedef void (*Sighandler_t)(int, siginfo_t *, void *);
#define TARN_SIG_DFL ((Sighandler_t)(void *)SIG_DFL)
#define TARN_SIG_IGN ((Sighandler_t)(void *)SIG_IGN)
#define TARN_SIG_ERR ((Sighandler_t)(void *)SIG_ERR)
typedef bool (*Tarn_destroyhook_t)(SV *);
typedef void (*Tarn_sharehook_t)(SV *);

TARN_API_BEGIN
#define TLVAR(type, name, init) extern type name;
#include "intrpvar.h"
#undef TLVAR
TARN_API_END


/* Call flags of native calls into script code. */
#define G_VOID 1
#define G_SCALAR 2
#define G_ARRAY 3
#define G_WANT 3
#define G_DISCARD 4
#define G_EVAL 8
#define G_NOARGS 16
#define G_KEEPERR 32
#define G_NODEBUG 64
#define G_METHOD 128
#define G_FAKINGEVAL 256

/* Display flags of Tarn_pv_escape and Tarn_pv_pretty. */
#define DISP_QUOTE 0x1          /* in double quotes, the double quote escaped */
#define DISP_ELLIPSIS 0x2       /* "..." after a string that was cut */
#define DISP_ANGLES 0x4         /* in < and > (without DISP_QUOTE) */
#define DISP_FIRST_ONLY 0x8     /* the first character only; one shown in hex is bare */
#define DISP_UTF8 0x100         /* the input is UTF-8 */
#define DISP_DETECT_UTF8 0x200  /* the input is UTF-8 when it is well-formed UTF-8 */
#define DISP_HEX_ALL 0x1000     /* every character in hex */
#define DISP_RAW 0x2000         /* no backslash escapes for characters up to 0xff */
#define DISP_APPEND 0x4000      /* append to the target */
#define DISP_PERCENT_ESC 0x8000 /* "%" is the escape character */

/* -w, -W and -X, and whether some statement may warn about names used once. */
#define G_WARN_OFF 0
#define G_WARN_ON 1
#define G_WARN_ALL_ON 2
#define G_WARN_ALL_OFF 4
#define G_WARN_ONCE 8

/* The -C feature bits. */
#define TARN_UNICODE_STDIN 0x0001
#define TARN_UNICODE_STDOUT 0x0002
#define TARN_UNICODE_STDERR 0x0004
#define TARN_UNICODE_IN 0x0008
#define TARN_UNICODE_OUT 0x0010
#define TARN_UNICODE_ARGV 0x0020
#define TARN_UNICODE_LOCALE 0x0040
#define TARN_UNICODE_UTF8DECODE 0x0080
#define TARN_UNICODE_UTF8CACHEASSERT 0x0100

/* The debugger's flags. */
#define TARNDB_SUB 0x01
#define TARNDB_SINGLE 0x20
#define TARNDB_NONAME 0x40
#define TARNDB_GOTO 0x80
#define TARNDB_ALL 0x73f

/* What kind of eval is being compiled or run. */
#define EVAL_NULL 0
#define EVAL_INEVAL 1
#define EVAL_WARNONLY 2
#define EVAL_KEEPERR 4
#define EVAL_INREQUIRE 8

/* The error value of scripts, $@. */
#define ERRSV GvSV(TL_errgv)

/* Truth by the language's test: strings, integers and plain references inline, the rest (a magical value,
   whose get runs first) through the full test. */
#define SvTRUE(sv)                                                                                    \
    (!(sv) ? false                                                                                    \
           : SvPOK(sv) ? (SvCUR(sv) > 1 || (SvCUR(sv) == 1 && *SvPVX_const(sv) != '0'))             \
           : SvIOK(sv) ? SvIVX(sv) != 0                                                               \
           : ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) == SVf_ROK && !SvAMAGIC(sv)) ? true                 \
                                          : Tarn_sv_2bool(sv))

/* Counting. */
#define SvREFCNT_inc(sv) Tarn_sv_newref(MUTABLE_SV(sv))
#define SvREFCNT_inc_simple_void_NN(sv) ((void)(++SvREFCNT(MUTABLE_SV(sv))))
#define SvREFCNT_inc_NN(sv) (++SvREFCNT(MUTABLE_SV(sv)), MUTABLE_SV(sv))
#define SvREFCNT_dec(sv) Tarn_sv_free(MUTABLE_SV(sv))
#define SvIMMORTAL(sv) (SvREADONLY(sv) && ((sv) == &TL_sv_undef || (sv) == &TL_sv_yes || (sv) == &TL_sv_no || (sv) == &TL_sv_placeholder))
#define sv_2mortal(sv) Tarn_sv_2mortal(sv)

#define SvUPGRADE(sv, t) ((void)(SvTYPE(sv) >= (t) || (Tarn_sv_upgrade(sv, t), 1)))
#define SvGROW(sv, len) (SvLEN(sv) < (len) ? Tarn_sv_grow(sv, len) : SvPVX(sv))

#define SvPV_flags(sv, lp, fl) \
    ((SvFLAGS(sv) & (SVf_POK)) == SVf_POK ? ((lp) = SvCUR(sv), SvPVX(sv)) : Tarn_sv_2pv_flags(sv, &(lp), fl))
#define SvPV(sv, lp) SvPV_flags(sv, lp, SVarg_GET_MAGIC)
#define SvPV_nolen(sv) ((SvFLAGS(sv) & (SVf_POK)) == SVf_POK ? SvPVX(sv) : Tarn_sv_2pv_flags(sv, nullptr, SVarg_GET_MAGIC))
#define SvPV_nolen_const(sv) ((const char *)SvPV_nolen(sv))
#define SvIV(sv) (SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC))
#define SvUV(sv) (SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, SVarg_GET_MAGIC))
#define SvNV(sv) (SvNOK(sv) ? SvNVX(sv) : Tarn_sv_2nv(sv))

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* tarn.cpp: exit hooks, the thread hook, jumping to the innermost exception frame */
void Tarn_call_atexit(void (*fn)(void *), void *ptr);
int Tarn_nothreadhook(void);
TARN_NORETURN void Tarn_jmpenv_jump(int level);

/* run.cpp: the run phase */
TARN_NORETURN void Tarn_my_exit(U32 status); /* sets the exit status and jumps to the outermost frame; never returns */
TARN_NORETURN void Tarn_my_failure_exit(void); /* exits with $! (or $? >> 8, or 255); never returns */
int Tarn_runops_standard(void); /* runs ops from TL_op until one returns null; the ops may croak */
/* shifts and runs each sub of the queue, releasing it; croaks "%s failed--call queue aborted" */
void Tarn_call_list(I32 oldscope, AV *paramList);

/* util.cpp: guarded memory and saved strings */
extern const char TL_no_mem[];
extern const char TL_memory_wrap[];
void *Tarn_safesysmalloc(size_t size); /* caller owns the block (free with Tarn_safesysfree); exits on exhaustion */
/* caller owns the block; size 0 frees it and gives null; exits on exhaustion */
void *Tarn_safesysrealloc(void *where, size_t size);
void Tarn_safesysfree(void *where); /* frees a block of these allocators; null ignored; never croaks */
/* caller owns the zeroed block; croaks "panic: memory wrap"; exits on exhaustion */
void *Tarn_safesyscalloc(size_t count, size_t size);
void *Tarn_malloc(size_t size);
void *Tarn_calloc(size_t count, size_t size);
void *Tarn_realloc(void *where, size_t size);
void Tarn_mfree(void *where);
char *Tarn_savepv(const char *pv); /* caller owns the copy (free with Tarn_safesysfree); null for null */
char *Tarn_savepvn(const char *pv, I32 len);
char *Tarn_savesharedpv(const char *pv);
char *Tarn_savesharedpvn(const char *pv, STRLEN len);
char *Tarn_savesvpv(SV *sv);
TARN_NORETURN void Tarn_croak_memory_wrap(void);
U32 Tarn_seed(void); /* a fresh random seed; no refs; never croaks */
UV Tarn_get_hash_seed(void);
char *Tarn_delimcpy(char *to, const char *toend, const char *from, const char *fromend, int delim, I32 *retlen);
int Tarn_my_vsnprintf(char *buffer, size_t len, const char *format, va_list ap);
/* formats into buffer; croaks "panic: my_snprintf buffer overflow" when it does not fit */
int Tarn_my_snprintf(char *buffer, size_t len, const char *format, ...);
/* Copies src into dst of size bytes, cut to size - 1 and NUL-ended when size is not 0; the length of src. */
size_t Tarn_my_strlcpy(char *dst, const char *src, size_t size);
/* Appends src to the NUL-ended dst in size bytes, cut and NUL-ended; the length it tried to make. */
size_t Tarn_my_strlcat(char *dst, const char *src, size_t size);
U32 Tarn_parse_unicode_opts(const char **popt);

/* mess.cpp: messages, die, croak and warnings */
extern const char *const TL_warn_category_names[WARN_CATEGORIES];
/* text in the interpreter's buffer, overwritten by the next call; may croak on a bad format */
char *Tarn_form(const char *pat, ...);
char *Tarn_vform(const char *pat, va_list *args);
SV *Tarn_mess(const char *pat, ...);
SV *Tarn_vmess(const char *pat, va_list *args);
/* the die path: the __DIE__ hook, then the innermost eval; never returns */
TARN_NORETURN OP *Tarn_die(const char *pat, ...);
/* as Tarn_die; the message gets " at FILE line N." unless it ends in "\n"; never returns */
TARN_NORETURN void Tarn_croak(const char *pat, ...);
TARN_NORETURN void Tarn_vcroak(const char *pat, va_list *args);
void Tarn_warn(const char *pat, ...); /* to the __WARN__ hook or standard error; returns; the hook may croak */
void Tarn_vwarn(const char *pat, va_list *args);
/* warns in category err without testing it; croaks where the category is fatal */
void Tarn_warner(U32 err, const char *pat, ...);
void Tarn_vwarner(U32 err, const char *pat, va_list *args);
void Tarn_ck_warner(U32 err, const char *pat, ...); /* warns only when category err is enabled, else as Tarn_warner */
void Tarn_ck_warner_d(U32 err, const char *pat, ...);
bool Tarn_ckwarn(U32 w); /* true when one of the packed categories is enabled at TL_curcop; never croaks */
bool Tarn_ckwarn_d(U32 w); /* as Tarn_ckwarn for a default-on category; never croaks */
WARNBITS *Tarn_new_warnings_bitfield(WARNBITS *buffer, const char *bits, STRLEN size);
void Tarn_write_to_stderr(const char *message, STRLEN msglen);
/* sets $@ to msv's text, unwinds to the innermost eval and jumps there, else exits; never returns */
TARN_NORETURN void Tarn_die_where(SV *msv);

/* fbm.cpp: substring search */
extern const U8 TL_freq[256];
char *Tarn_instr(const char *big, const char *little); /* the first match inside big, or null; no refs; never croaks */
char *Tarn_ninstr(const char *big, const char *bigend, const char *little, const char *lend);
char *Tarn_rninstr(const char *big, const char *bigend, const char *little, const char *lend);
/* prepares sv in place as a search key (upgrades it, adds 'B' magic); no get magic */
void Tarn_fbm_compile(SV *sv, U32 flags);
char *Tarn_fbm_instr(unsigned char *big, unsigned char *bigend, SV *littlestr, U32 flags);
char *Tarn_screaminstr(SV *bigstr, SV *littlestr, I32 start_shift, I32 end_shift, I32 *old_posp, I32 last);
I32 Tarn_ibcmp(const char *s1, const char *s2, I32 len);
I32 Tarn_ibcmp_locale(const char *s1, const char *s2, I32 len);

/* locale.cpp: locale state */
extern const U8 TL_fold[256];
extern U8 TL_fold_locale[256];
int Tarn_init_i18nl10n(int printwarn);
/* keeps a copy of the locale name; null resets to the standard; never croaks */
void Tarn_new_numeric(const char *newnum);
void Tarn_set_numeric_standard(void);
void Tarn_set_numeric_local(void); /* switches LC_NUMERIC to the user's locale; never croaks */
void Tarn_set_numeric_radix(void);
void Tarn_new_collate(const char *newcoll); /* keeps a copy of the locale name; croaks "strxfrm() gets absurd" */
void Tarn_new_ctype(const char *newctype); /* rebuilds the locale fold table; never croaks */
char *Tarn_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen);

/* sig.cpp: signals */
void Tarn_despatch_signals(void);
extern const char *const TL_sig_name[];
extern const int TL_sig_num[];
void Tarn_sig_tables_init(void);
int Tarn_whichsig(const char *sig); /* the signal number of a name, -1 when unknown; never croaks */
Sighandler_t Tarn_rsignal(int sig, Sighandler_t handler);
Sighandler_t Tarn_rsignal_state(int sig);
int Tarn_rsignal_save(int sig, Sighandler_t handler, struct sigaction *save);
int Tarn_rsignal_restore(int sig, struct sigaction *save);
void Tarn_csighandler(int sig, siginfo_t *info, void *context);
void Tarn_sighandler(int sig, siginfo_t *info, void *context);

/* standin.cpp: stand-ins for parts not yet built */
TARN_NORETURN void Tarn_not_yet(const char *what);

/* dump.cpp: dump lines and the display form of strings */
void Tarn_dump_indent(I32 level, TarnIO file, const char *pat, ...);
void Tarn_dump_vindent(I32 level, TarnIO file, const char *pat, va_list *args);
char *Tarn_pv_escape(SV *dsv, const char *str, STRLEN count, STRLEN max, STRLEN *escaped, U32 flags);
/* writes into dsv (no magic); returns dsv's string, borrowed */
char *Tarn_pv_pretty(SV *dsv, const char *str, STRLEN count, STRLEN max, const char *start_color,
                     const char *end_color, U32 flags);
/* writes into dsv (no magic); returns dsv's string, borrowed */
char *Tarn_pv_display(SV *dsv, const char *pv, STRLEN cur, STRLEN len, STRLEN pvlim);

/* sv_peek.cpp: the one-line description of a value */
char *Tarn_sv_peek(SV *sv);

/* op_dump.cpp: the op-tree dumper */
void Tarn_do_op_dump(I32 level, TarnIO file, const OP *o);
void Tarn_op_dump(const OP *o); /* writes to standard error; no refs change */
void Tarn_do_pmop_dump(I32 level, TarnIO file, const PMOP *pm);
void Tarn_pmop_dump(const PMOP *pm);
void Tarn_dump_all(void);
void Tarn_dump_all_tarn(bool justtarn);
void Tarn_dump_packsubs(const HV *stash);
void Tarn_dump_packsubs_tarn(const HV *stash, bool justtarn);
void Tarn_dump_sub(const GV *gv);
void Tarn_dump_sub_tarn(const GV *gv, bool justtarn);
void Tarn_dump_form(const GV *gv);
void Tarn_dump_eval(void);

/* sv_dump.cpp: the value dumper */
/* writes to file; no refs change; no magic runs */
void Tarn_do_sv_dump(I32 level, TarnIO file, SV *sv, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim);
void Tarn_sv_dump(SV *sv);
void Tarn_do_hv_dump(I32 level, TarnIO file, const char *name, HV *sv);
void Tarn_do_gv_dump(I32 level, TarnIO file, const char *name, GV *sv);
void Tarn_do_gvgv_dump(I32 level, TarnIO file, const char *name, GV *sv); /* writes one line to file; no refs change */

/* mg_dump.cpp: the magic dumper */
void Tarn_do_magic_dump(I32 level, TarnIO file, const MAGIC *mg, I32 nest, I32 maxnest, bool dumpops, STRLEN pvlim);
void Tarn_magic_dump(const MAGIC *mg);

/* deb.cpp: the debugging op loop and its helpers */
int Tarn_runops_debug(void); /* the debugging loop over TL_op; the ops may croak */
I32 Tarn_debop(const OP *o);
void Tarn_watch(char **addr);
void Tarn_debprofdump(void);
I32 Tarn_debstack(void);
I32 Tarn_debstackptrs(void);
I32 Tarn_deb_stack_all(void);
I32 Tarn_deb(const char *pat, ...);
I32 Tarn_vdeb(const char *pat, va_list *args);

/* sv_uninit.cpp: the uninitialized-value warning */
extern const char TL_warn_uninit[];
void Tarn_report_uninit(const SV *uninit_sv);

/* pp_caller.cpp: the debugger's record of the sub called through its wrapper */
/* localises $DB::sub (restored at scope exit) to the sub's name, address or a ref */
void Tarn_get_db_sub(SV **svp, CV *cv);

/* env.cpp: the process environment */
void Tarn_my_setenv(const char *nam, const char *val);
void Tarn_my_clearenv(void);
void Tarn_env_release(void);
char *Tarn_find_script(const char *scriptname, bool dosearch, const char *const *search_ext, I32 flags);

/* taint.cpp: taint checks */
extern const char TL_no_security[];
/* croaks "Insecure dependency in %s%s" when tainted (warns under -t); else nothing */
void Tarn_taint_proper(const char *f, const char *s);
void Tarn_taint_env(void);

/* util.cpp: broken-down times, strftime and small services for the extensions */
void Tarn_init_tm(struct tm *ptm); /* prepares ptm; no refs; never croaks */
void Tarn_mini_mktime(struct tm *ptm); /* normalises the fields of ptm in place, no time zones; never croaks */
/* caller owns the result (free with Tarn_safesysfree), null when too long */
char *Tarn_my_strftime(const char *fmt, int sec, int min, int hour, int mday, int mon, int year, int wday,
                       int yday, int isdst);
char *Tarn_getenv_len(const char *env_elem, unsigned long *len);
void Tarn_repeatcpy(char *to, const char *from, I32 len, I32 count);
void Tarn_my_swabn(void *ptr, int n); /* reverses n bytes in place; never croaks */
I32 Tarn_my_fflush_all(void);
bool Tarn_getcwd_sv(SV *sv); /* sets sv (no set magic) to the directory, or undef and false on failure */
int Tarn_my_dirfd(DIR *dir);
void *Tarn_get_context(void);
void Tarn_set_context(void *t);
const char *const *Tarn_get_op_names(void); /* the op-name table, borrowed */
const char *const *Tarn_get_op_descs(void); /* the op-description table, borrowed */
const U32 *Tarn_get_opargs(void);
Tarn_ppaddr_t *Tarn_get_ppaddr(void);
const char *Tarn_get_no_modify(void);

/* popen.cpp: pipes to and from child processes, and waiting for them */
TarnIO Tarn_my_popen(const char *cmd, const char *mode);
TarnIO Tarn_my_popen_list(const char *mode, int n, SV **args);
I32 Tarn_my_pclose(TarnIO ptr);
I32 Tarn_wait4pid(pid_t pid, int *statusp, int flags);
I32 Tarn_wait_shielded(pid_t pid, int *statusp, bool hup);
pid_t Tarn_my_fork(void);
void Tarn_atfork_lock(void);
void Tarn_atfork_unlock(void);
int Tarn_my_socketpair(int family, int type, int protocol, int fd[2]);
pid_t Tarn_my_fork_retrying(bool warn);
void Tarn_set_child_pid(void);
ssize_t Tarn_read_exec_errno(int fd, int *errkid);

/* doio_open.cpp: the core of open */
/* the glob's IO owns the handle; false with errno on failure; croaks on a bad mode */
bool Tarn_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode, int rawperm, TarnIO supplied_fp,
                   SV **svp, I32 num_svs);

/* doio.cpp: running a command in this process, and the status of a child */
extern const char TL_cshname[];
extern const char TL_sh_path[];
bool Tarn_do_aexec5(SV *really, SV **mark, SV **sp, int fd, int do_report);
bool Tarn_do_exec3(const char *incmd, int fd, int do_report);
void Tarn_do_execfree(void);
void Tarn_do_setstatus(int status);
TARN_API_END

#endif
