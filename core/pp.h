// pp.h: the run-time function of every op type, and the helpers that the op families share.
#ifndef TARN_PP_H
#define TARN_PP_H

#include "tarn.h"
/* The fast forms that the peephole optimizer chooses, declared from their list. */
#include "fastops.h"

/* ---- The functions of this area, by the file that defines them. ---- */
extern "C" {

/* pp_list.cpp: arrays, hashes and lists */
SV *Tarn_vivify_ref(SV *sv, U32 to_what);
OP *Tarn_pp_aassign(void);
OP *Tarn_pp_aelem(void);
OP *Tarn_pp_aelemfast(void);
OP *Tarn_pp_grepwhile(void);
OP *Tarn_pp_grepstart(void);
OP *Tarn_pp_mapwhile(void);
OP *Tarn_pp_range(void);
OP *Tarn_pp_flip(void);
OP *Tarn_pp_flop(void);
OP *Tarn_pp_helem(void);
OP *Tarn_pp_iter(void);
OP *Tarn_pp_join(void);
void Tarn_do_join(SV *sv, SV *delim, SV **first, SV **last);
/* A list assignment to one array of the values at stack offsets relem..lastrelem, each replaced there by
   the copy the array took. */
void Tarn_do_assign_array(AV *ary, SSize_t relem, SSize_t lastrelem);
OP *Tarn_pp_push(void);
OP *Tarn_pp_reverse(void);
OP *Tarn_pp_shift(void);
OP *Tarn_pp_splice(void);
OP *Tarn_pp_unshift(void);
OP *Tarn_pp_rv2av(void);
OP *Tarn_do_kv(void);
OP *Tarn_pp_aeach(void);
OP *Tarn_pp_akeys(void);
OP *Tarn_pp_anonhash(void);
OP *Tarn_pp_anonlist(void);
OP *Tarn_pp_aslice(void);
OP *Tarn_pp_boolkeys(void);
OP *Tarn_pp_delete(void);
OP *Tarn_pp_each(void);
OP *Tarn_pp_exists(void);
OP *Tarn_pp_hslice(void);
OP *Tarn_pp_list(void);
OP *Tarn_pp_lock(void);
OP *Tarn_pp_lslice(void);
OP *Tarn_pp_once(void);

/* pp_num.cpp: numbers and comparisons, and the overloading hand-off of the operator ops */
OP *Tarn_pp_abs(void);
OP *Tarn_pp_atan2(void);
OP *Tarn_pp_int(void);
OP *Tarn_pp_oct(void);
OP *Tarn_pp_rand(void);
OP *Tarn_pp_sin(void);
OP *Tarn_pp_srand(void);
OP *Tarn_pp_add(void);
OP *Tarn_pp_eq(void);
OP *Tarn_pp_preinc(void);
OP *Tarn_pp_bit_and(void);
OP *Tarn_pp_bit_or(void);
OP *Tarn_pp_complement(void);
OP *Tarn_pp_not(void);
void Tarn_do_vop(I32 type, SV *targ, SV *left, SV *right);
OP *Tarn_pp_postdec(void);
OP *Tarn_pp_postinc(void);
OP *Tarn_pp_predec(void);
OP *Tarn_pp_divide(void);
OP *Tarn_pp_left_shift(void);
OP *Tarn_pp_modulo(void);
OP *Tarn_pp_multiply(void);
OP *Tarn_pp_negate(void);
OP *Tarn_pp_pow(void);
OP *Tarn_pp_right_shift(void);
OP *Tarn_pp_subtract(void);
bool Tarn_try_amagic_bin(int method, bool targeted);
bool Tarn_try_amagic_un(int method);
OP *Tarn_pp_ge(void);
OP *Tarn_pp_gt(void);
OP *Tarn_pp_le(void);
OP *Tarn_pp_lt(void);
OP *Tarn_pp_ncmp(void);
OP *Tarn_pp_ne(void);
OP *Tarn_pp_scmp(void);
OP *Tarn_pp_seq(void);
OP *Tarn_pp_sle(void);
OP *Tarn_pp_sne(void);
OP *Tarn_pp_i_add(void);
OP *Tarn_pp_i_divide(void);
OP *Tarn_pp_i_eq(void);
OP *Tarn_pp_i_ge(void);
OP *Tarn_pp_i_gt(void);
OP *Tarn_pp_i_le(void);
OP *Tarn_pp_i_lt(void);
OP *Tarn_pp_i_modulo(void);
OP *Tarn_pp_i_multiply(void);
OP *Tarn_pp_i_ncmp(void);
OP *Tarn_pp_i_ne(void);
OP *Tarn_pp_i_negate(void);
OP *Tarn_pp_i_subtract(void);

/* pp_givwhen.cpp: given, when, break, continue and smart match */
OP *Tarn_pp_break(void);
OP *Tarn_pp_continue(void);
OP *Tarn_pp_entergiven(void);
OP *Tarn_pp_enterwhen(void);
OP *Tarn_pp_leavegiven(void);
OP *Tarn_pp_leavewhen(void);
OP *Tarn_pp_smartmatch(void);

/* standin.cpp: stand-ins for parts not yet built */
OP *Tarn_pp_binmode(void);
OP *Tarn_pp_caller(void);
OP *Tarn_pp_chdir(void);
OP *Tarn_pp_chown(void);
OP *Tarn_pp_chroot(void);
OP *Tarn_pp_close(void);
OP *Tarn_pp_closedir(void);
OP *Tarn_pp_dbstate(void);
OP *Tarn_pp_die(void);
OP *Tarn_pp_entereval(void);
OP *Tarn_pp_entertry(void);
OP *Tarn_pp_enterwrite(void);
OP *Tarn_pp_eof(void);
OP *Tarn_pp_fileno(void);
OP *Tarn_pp_flock(void);
OP *Tarn_pp_formline(void);
OP *Tarn_pp_ftis(void);
OP *Tarn_pp_ftlink(void);
OP *Tarn_pp_ftrowned(void);
OP *Tarn_pp_ftrread(void);
OP *Tarn_pp_fttext(void);
OP *Tarn_pp_fttty(void);
OP *Tarn_pp_getc(void);
OP *Tarn_pp_hintseval(void);
OP *Tarn_pp_ioctl(void);
OP *Tarn_pp_leaveeval(void);
OP *Tarn_pp_leavetry(void);
OP *Tarn_pp_leavewrite(void);
OP *Tarn_pp_link(void);
OP *Tarn_pp_match(void);
OP *Tarn_pp_mkdir(void);
OP *Tarn_pp_open(void);
OP *Tarn_pp_open_dir(void);
OP *Tarn_pp_pack(void);
void Tarn_packlist(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist);
I32 Tarn_unpackstring(const char *pat, const char *patend, const char *s, const char *strend, U32 flags);
void Tarn_unpack_forget_pointers(void);
void Tarn_pack_forget_templates(void);
void Tarn_formline_forget(void);
OP *Tarn_pp_pipe_op(void);
OP *Tarn_pp_pushre(void);
OP *Tarn_pp_qr(void);
OP *Tarn_pp_rcatline(void);
OP *Tarn_pp_readdir(void);
OP *Tarn_pp_readlink(void);
OP *Tarn_pp_regcomp(void);
void Tarn_pm_forget_kept(PMOP *pm);
/* pm's match with rx succeeded: it is the last successful match, and a pattern that a run-time compile
   kept for an earlier one goes once pm has matched with its own. */
static inline void Tarn_pm_matched(PMOP *pm, REGEXP *rx)
{
    TL_curpm = pm;
    if (UNLIKELY(pm->op_pmkeptrx != nullptr) && rx == pm->op_pmregexp)
        Tarn_pm_forget_kept(pm);
}
OP *Tarn_pp_regcreset(void);
OP *Tarn_pp_rename(void);
OP *Tarn_pp_reset(void);
OP *Tarn_pp_rewinddir(void);
OP *Tarn_pp_rmdir(void);
OP *Tarn_pp_seekdir(void);
OP *Tarn_pp_select(void);
OP *Tarn_pp_send(void);
OP *Tarn_pp_sort(void);
OP *Tarn_pp_split(void);
OP *Tarn_pp_study(void);
OP *Tarn_pp_subst(void);
OP *Tarn_pp_substcont(void);
OP *Tarn_pp_sysopen(void);
OP *Tarn_pp_sysread(void);
OP *Tarn_pp_sysseek(void);
OP *Tarn_pp_tell(void);
OP *Tarn_pp_telldir(void);
OP *Tarn_pp_tie(void);
OP *Tarn_pp_tied(void);
OP *Tarn_pp_truncate(void);
OP *Tarn_pp_umask(void);
OP *Tarn_pp_unpack(void);
OP *Tarn_pp_untie(void);
OP *Tarn_pp_warn(void);
OP *Tarn_pp_xor(void);
bool Tarn_io_close(IO *io, bool not_implicit);
void Tarn_report_evil_fh(const GV *gv, const IO *io, I32 op);
TarnIO Tarn_nextargv(GV *gv);
bool Tarn_do_close(GV *gv, bool not_implicit);
I32 Tarn_mode_from_discipline(const char *s, STRLEN len);
int Tarn_apply(I32 type, SV **mark, SV **sp);
bool Tarn_do_eof(GV *gv);
int Tarn_my_stat(void);
int Tarn_my_lstat(void);
bool Tarn_cando(mode_t mode, bool effective, const struct stat *st);
/* The handle ops' result in place of their operands above mark, and the call of a tied handle's method
   whose arguments are already above mark, its scalar result the op's. */
OP *Tarn_handle_result(SV **mark, SV *result);
OP *Tarn_handle_tied_call(SV **mark, const char *method);
Off_t Tarn_do_tell(GV *gv);
bool Tarn_do_seek(GV *gv, Off_t pos, int whence);
Off_t Tarn_do_sysseek(GV *gv, Off_t pos, int whence);

/* pp_hot.cpp: the run-time functions run most often */
SV **Tarn_block_results(I32 gimme, SV **newsp, SV **sp, U32 keep);
OP *Tarn_pp_and(void);
OP *Tarn_pp_cond_expr(void);
OP *Tarn_pp_defined(void);
OP *Tarn_pp_or(void);
OP *Tarn_pp_sassign(void);
OP *Tarn_pp_const(void);
OP *Tarn_pp_enter(void);
OP *Tarn_pp_gv(void);
OP *Tarn_pp_gvsv(void);
OP *Tarn_pp_leave(void);
OP *Tarn_pp_nextstate(void);
OP *Tarn_pp_null(void);
OP *Tarn_pp_padsv(void);
OP *Tarn_pp_pushmark(void);
OP *Tarn_pp_stringify(void);
OP *Tarn_pp_unstack(void);
OP *Tarn_pp_undef(void);

/* pp_match.cpp: the match and qr ops */
SV *Tarn_match_target(SV ***spp);
/* The character offset of a byte offset of a UTF-8 value, for a caller that walks it forwards: the position
   cache keeps the pair, so that the next call counts from there. */
STRLEN Tarn_sv_pos_b2u_forward(SV *sv, STRLEN byte);

/* pp_trans.cpp and trans.cpp: transliteration */
OP *Tarn_pp_trans(void);
I32 Tarn_do_trans(SV *sv);

/* pp_str.cpp: strings */
OP *Tarn_pp_chr(void);
OP *Tarn_pp_length(void);
OP *Tarn_pp_ord(void);
OP *Tarn_pp_quotemeta(void);
OP *Tarn_pp_ucfirst(void);
OP *Tarn_pp_concat(void);
OP *Tarn_pp_chomp(void);
OP *Tarn_pp_chop(void);
OP *Tarn_pp_schomp(void);
OP *Tarn_pp_schop(void);
void Tarn_do_chop(SV *targ, SV *sv);
I32 Tarn_do_chomp(SV *sv);
UV Tarn_do_vecget(SV *sv, STRLEN offset, int size);
void Tarn_do_vecset(SV *sv);
SV *Tarn_do_sprintf(SV *targ, I32 len, SV **sarg);
OP *Tarn_pp_substr(void);
OP *Tarn_pp_index(void);
OP *Tarn_pp_vec(void);
OP *Tarn_pp_sprintf(void);
OP *Tarn_pp_crypt(void);
OP *Tarn_pp_repeat(void);

/* pp_ref.cpp: reference and dereference ops */
OP *Tarn_pp_anoncode(void);
OP *Tarn_pp_av2arylen(void);
OP *Tarn_pp_bless(void);
OP *Tarn_pp_gelem(void);
OP *Tarn_pp_padav(void);
OP *Tarn_pp_padhv(void);
OP *Tarn_pp_pos(void);
OP *Tarn_pp_prototype(void);
OP *Tarn_pp_ref(void);
OP *Tarn_pp_refgen(void);
OP *Tarn_pp_rv2cv(void);
OP *Tarn_pp_rv2gv(void);
OP *Tarn_pp_rv2sv(void);
OP *Tarn_pp_srefgen(void);
OP *Tarn_pp_stub(void);
extern const char TL_no_usym[];
extern const char TL_no_localize_ref[];
SV *Tarn_amagic_deref_call(SV *ref, int method);
GV *Tarn_softref2xv(SV *sv, const char *what, svtype type, SV ***spp);

/* pp_ctl.cpp: control flow and loops */
bool Tarn_range_is_numeric(SV *left, SV *right);
void Tarn_range_check_bound(SV *sv);
UV Tarn_range_size_bound(SV *left, SV *right);
CX_FRAME *Tarn_resume_top_context(void);
OP *Tarn_pp_enteriter(void);
OP *Tarn_pp_enterloop(void);
OP *Tarn_pp_last(void);
OP *Tarn_pp_leaveloop(void);
OP *Tarn_pp_next(void);
OP *Tarn_pp_redo(void);

/* pp_eval.cpp: eval blocks and eval strings */
OP *Tarn_pp_entertry(void);
OP *Tarn_pp_leavetry(void);
OP *Tarn_pp_entereval(void);
OP *Tarn_pp_leaveeval(void);
OP *Tarn_pp_hintseval(void);
/* The compile of the text the lexer was started on, as the body of the eval record on top of the context
   stack, shared by eval STRING, require and do FILE: false (with undef pushed unless in list context,
   and the scope left) when it fails; a required file's failure dies instead. */
bool Tarn_doeval(I32 gimme, OP **startop, CV *outside, U32 seq);
/* The op loop from o under a catch frame of its own, for an eval entered beneath native code that must get
   control back; shared by eval BLOCK, eval STRING, require and do FILE. */
OP *Tarn_docatch(OP *o);

/* pp_sys.cpp: system operators */

/* pp_proc.cpp: processes, exec, backticks and glob */
OP *Tarn_pp_backtick(void);
OP *Tarn_pp_exec(void);
OP *Tarn_pp_fork(void);
OP *Tarn_pp_getpgrp(void);
OP *Tarn_pp_getppid(void);
OP *Tarn_pp_getpriority(void);
OP *Tarn_pp_glob(void);
OP *Tarn_pp_setpgrp(void);
OP *Tarn_pp_setpriority(void);
OP *Tarn_pp_syscall(void);
OP *Tarn_pp_system(void);
OP *Tarn_pp_wait(void);
OP *Tarn_pp_waitpid(void);

/* pp_time.cpp: time, times, localtime, gmtime, alarm and sleep */
OP *Tarn_pp_time(void);
OP *Tarn_pp_tms(void);
OP *Tarn_pp_gmtime(void);
OP *Tarn_pp_alarm(void);
OP *Tarn_pp_sleep(void);

/* pp_netdb.cpp: name-service lookups */
OP *Tarn_pp_ghostent(void);
OP *Tarn_pp_gnetent(void);
OP *Tarn_pp_gprotoent(void);
OP *Tarn_pp_gservent(void);
OP *Tarn_pp_gpwent(void);
OP *Tarn_pp_ggrent(void);
OP *Tarn_pp_shostent(void);
OP *Tarn_pp_snetent(void);
OP *Tarn_pp_sprotoent(void);
OP *Tarn_pp_sservent(void);
OP *Tarn_pp_ehostent(void);
OP *Tarn_pp_enetent(void);
OP *Tarn_pp_eprotoent(void);
OP *Tarn_pp_eservent(void);
OP *Tarn_pp_spwent(void);
OP *Tarn_pp_epwent(void);
OP *Tarn_pp_sgrent(void);
OP *Tarn_pp_egrent(void);
OP *Tarn_pp_getlogin(void);

/* pp_sock.cpp: sockets */
OP *Tarn_pp_socket(void);
OP *Tarn_pp_sockpair(void);
OP *Tarn_pp_bind(void);
OP *Tarn_pp_connect(void);
OP *Tarn_pp_listen(void);
OP *Tarn_pp_accept(void);
OP *Tarn_pp_shutdown(void);
OP *Tarn_pp_ssockopt(void);
OP *Tarn_pp_getpeername(void);

/* pp_ipc.cpp: System V IPC */
I32 Tarn_do_ipcget(I32 optype, SV **mark, SV **sp);
I32 Tarn_do_ipcctl(I32 optype, SV **mark, SV **sp);
I32 Tarn_do_msgsnd(SV **mark, SV **sp);
I32 Tarn_do_msgrcv(SV **mark, SV **sp);
I32 Tarn_do_semop(SV **mark, SV **sp);
I32 Tarn_do_shmio(I32 optype, SV **mark, SV **sp);
OP *Tarn_pp_semget(void);
OP *Tarn_pp_semctl(void);
OP *Tarn_pp_shmwrite(void);

/* pp_select.cpp: four-argument select */
OP *Tarn_pp_sselect(void);

/* pp_tie.cpp: dbmopen */
OP *Tarn_pp_dbmopen(void);

/* util.cpp: the check of file names */
bool Tarn_name_has_nul(const char *name, STRLEN len);
const char *Tarn_name_pv(SV *sv);

/* doio.cpp: the glob operator's names, the report of a failed exec */
TarnIO Tarn_start_glob(SV *tmpglob, IO *io);
void Tarn_exec_failed(const char *name, int fd, int do_report);
OP *Tarn_pp_warn(void);
OP *Tarn_pp_die(void);

/* pp_require.cpp: require and do FILE */
OP *Tarn_pp_require(void);

/* pp_sub.cpp: subs, methods and returns */
OP *Tarn_pp_leavesublv(void);
SV *Tarn_sub_scalar_value(SV *sv, CV *cv);
void Tarn_sub_crush_depth(CV *cv);
OP *Tarn_pp_exit(void);
OP *Tarn_pp_return(void);
OP *Tarn_pp_method(void);
OP *Tarn_pp_method_named(void);

/* pp_print.cpp: print, say and reading lines */
OP *Tarn_pp_print(void);
OP *Tarn_pp_readline(void);
OP *Tarn_do_readline(void);
bool Tarn_do_print(SV *sv, TarnIO fp);
OP *Tarn_pp_prtf(void);
}

#endif
