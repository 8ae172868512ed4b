// proto.h: the exported functions of the interpreter, by the source file that defines them.
// Everything here is extern "C": extensions resolve these names against the running program.
#ifndef TARN_PROTO_H
#define TARN_PROTO_H

#define TARN_NORETURN __attribute__((noreturn))

extern "C" {

/* ---- tarn.cpp: lifecycle ---- */
U8 *tarn_alloc(void);
void tarn_construct(U8 *my_tarn);
int tarn_parse(U8 *my_tarn, void (*xsinit)(void), int argc, char **argv, char **env);
int tarn_run(U8 *my_tarn);
int tarn_destruct(U8 *my_tarn);
void tarn_free(U8 *my_tarn);
void Tarn_sys_init3(int *argc, char ***argv, char ***env);
void Tarn_sys_init(int *argc, char ***argv);
void Tarn_sys_term(void);
void Tarn_call_atexit(void (*fn)(void *), void *ptr);
int Tarn_nothreadhook(void);
bool Tarn_sv_destroyable(SV *sv);
void Tarn_init_stacks(void);
TARN_NORETURN void Tarn_jmpenv_jump(int level);
TARN_NORETURN void Tarn_my_exit(U32 status);
TARN_NORETURN void Tarn_my_failure_exit(void);
char *Tarn_moreswitches(const char *s);

/* ---- util.cpp: guarded memory and saved strings ---- */
extern const char TL_no_mem[];
extern const char TL_memory_wrap[];
void *Tarn_safesysmalloc(size_t size);
void *Tarn_safesysrealloc(void *where, size_t size);
void Tarn_safesysfree(void *where);
void *Tarn_safesyscalloc(size_t count, size_t size);
void *Tarn_malloc(size_t size);
void *Tarn_calloc(size_t count, size_t size);
void *Tarn_realloc(void *where, size_t size);
void Tarn_mfree(void *where);
char *Tarn_savepv(const char *pv);
char *Tarn_savepvn(const char *pv, I32 len);
char *Tarn_savesharedpv(const char *pv);
char *Tarn_savesharedpvn(const char *pv, STRLEN len);
char *Tarn_savesvpv(SV *sv);
TARN_NORETURN void Tarn_croak_memory_wrap(void);

/* ---- messages: die, croak and warnings ---- */
TARN_NORETURN void Tarn_croak(const char *pat, ...);
TARN_NORETURN void Tarn_die(const char *pat, ...);
TARN_NORETURN void Tarn_vcroak(const char *pat, va_list *args);
TARN_NORETURN void Tarn_die_where(SV *msv);
void Tarn_warn(const char *pat, ...);
void Tarn_vwarn(const char *pat, va_list *args);
void Tarn_warner(U32 err, const char *pat, ...);
bool Tarn_ckwarn(U32 w);
bool Tarn_ckwarn_d(U32 w);
SV *Tarn_mess(const char *pat, ...);
SV *Tarn_vmess(const char *pat, va_list *args);
void Tarn_write_to_stderr(const char *message, STRLEN msglen);

/* ---- sv.cpp: heads, bodies, arenas, counts, mortals and constructors ---- */
SV *Tarn_newSV(STRLEN len);
SV *Tarn_newSV_type(svtype type);
void Tarn_sv_upgrade(SV *sv, svtype new_type);
char *Tarn_sv_grow(SV *sv, STRLEN newlen);
void Tarn_sv_backoff(SV *sv);
void Tarn_offer_nice_chunk(void *chunk, U32 chunk_size);
void *Tarn_get_arena(size_t arena_size, U32 svtype);
void Tarn_sv_clean_objs(void);
I32 Tarn_sv_clean_all(void);
void Tarn_sv_free_arenas(void);
void Tarn_sv_report_used(void);
SV *Tarn_sv_newref(SV *sv);
void Tarn_sv_free(SV *sv);
void Tarn_sv_free2(SV *sv);
void Tarn_sv_clear(SV *sv);
SV *Tarn_sv_2mortal(SV *sv);
SV *Tarn_sv_newmortal(void);
SV *Tarn_sv_mortalcopy(SV *oldsv);
SV *Tarn_newSVpv(const char *s, STRLEN len);
SV *Tarn_newSVpvn(const char *s, STRLEN len);
SV *Tarn_newSVpvn_flags(const char *s, STRLEN len, U32 flags);
SV *Tarn_newSVhek(const HEK *hek);
SV *Tarn_newSVpvn_share(const char *s, I32 len, U32 hash);
SV *Tarn_newSVpvf(const char *pat, ...);
SV *Tarn_vnewSVpvf(const char *pat, va_list *args);
SV *Tarn_newSVnv(NV n);
SV *Tarn_newSViv(IV i);
SV *Tarn_newSVuv(UV u);
SV *Tarn_newRV_noinc(SV *sv);
SV *Tarn_newRV(SV *sv);
SV *Tarn_newSVsv(SV *old);
const char *Tarn_sv_reftype(const SV *sv, int ob);
void *Tarn_new_body(U32 sv_type);
void Tarn_del_body(U32 sv_type, void *body);
U32 Tarn_hash_oaat(const char *str, STRLEN len, U32 seed);

/* ---- ptrtable.cpp: address-to-address table ---- */
struct ptr_tbl *Tarn_ptr_table_new(void);
void *Tarn_ptr_table_fetch(struct ptr_tbl *tbl, const void *sv);
void Tarn_ptr_table_store(struct ptr_tbl *tbl, const void *oldsv, void *newsv);
void Tarn_ptr_table_split(struct ptr_tbl *tbl);
void Tarn_ptr_table_clear(struct ptr_tbl *tbl);
void Tarn_ptr_table_free(struct ptr_tbl *tbl);

/* ---- sv_num.cpp: numeric conversions, increment and decrement ---- */
void Tarn_sv_setiv(SV *sv, IV num);
void Tarn_sv_setuv(SV *sv, UV num);
void Tarn_sv_setnv(SV *sv, NV num);
IV Tarn_sv_2iv_flags(SV *sv, I32 flags);
UV Tarn_sv_2uv_flags(SV *sv, I32 flags);
NV Tarn_sv_2nv(SV *sv);

/* ---- sv_str.cpp: string conversions, assignment, string buffers and editing ---- */
void Tarn_sv_setpvn(SV *sv, const char *ptr, STRLEN len);
void Tarn_sv_setpv(SV *sv, const char *ptr);
void Tarn_sv_catpvn_flags(SV *dsv, const char *sstr, STRLEN len, I32 flags);
void Tarn_sv_catpvn(SV *dsv, const char *sstr, STRLEN len);
void Tarn_sv_catpv(SV *dsv, const char *sstr);
void Tarn_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags);
char *Tarn_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags);
void Tarn_sv_force_normal_flags(SV *sv, U32 flags);

/* ---- sv_fmt.cpp: the formatted-output engine ---- */
void Tarn_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax, bool *maybe_tainted);
void Tarn_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax, bool *maybe_tainted);
void Tarn_sv_catpvf(SV *sv, const char *pat, ...);
void Tarn_sv_setpvf(SV *sv, const char *pat, ...);
void Tarn_sv_vcatpvf(SV *sv, const char *pat, va_list *args);
void Tarn_sv_vsetpvf(SV *sv, const char *pat, va_list *args);

/* ---- numeric.cpp: number parsing ---- */

/* ---- utf8.cpp: the UTF-8 codec ---- */

/* ---- locale.cpp: locale state ---- */

/* ---- hv.cpp: hash tables and the shared string table ---- */

/* ---- av.cpp: arrays ---- */

/* ---- scope.cpp: interpreter stacks, the save stack and scope exit ---- */
void Tarn_tmps_grow(SSize_t n);
void Tarn_free_tmps(void);
void Tarn_push_scope(void);
void Tarn_pop_scope(void);

/* ---- gv.cpp: globs and stashes ---- */

/* ---- mg.cpp: magic ---- */

/* ---- tarnio.cpp: the layered I/O library ---- */

/* ---- op.cpp: op records, construction, lifetime, custom ops ---- */
const char *Tarn_custom_op_name(const OP *o);
const char *Tarn_custom_op_desc(const OP *o);
OP *Tarn_unimplemented_op(void);

/* ---- opcode.cpp: the op tables; op check routines and run-time functions by op type ---- */
extern const char *const TL_op_name[];
extern const char *const TL_op_desc[];
extern Tarn_check_t TL_check[];
extern Tarn_ppaddr_t TL_ppaddr[];
extern const U32 TL_opargs[];
OP *Tarn_ck_anoncode(OP *o);
OP *Tarn_ck_bitop(OP *o);
OP *Tarn_ck_chdir(OP *o);
OP *Tarn_ck_concat(OP *o);
OP *Tarn_ck_defined(OP *o);
OP *Tarn_ck_delete(OP *o);
OP *Tarn_ck_die(OP *o);
OP *Tarn_ck_each(OP *o);
OP *Tarn_ck_eof(OP *o);
OP *Tarn_ck_eval(OP *o);
OP *Tarn_ck_exec(OP *o);
OP *Tarn_ck_exists(OP *o);
OP *Tarn_ck_exit(OP *o);
OP *Tarn_ck_ftst(OP *o);
OP *Tarn_ck_fun(OP *o);
OP *Tarn_ck_glob(OP *o);
OP *Tarn_ck_grep(OP *o);
OP *Tarn_ck_index(OP *o);
OP *Tarn_ck_join(OP *o);
OP *Tarn_ck_lfun(OP *o);
OP *Tarn_ck_listiob(OP *o);
OP *Tarn_ck_match(OP *o);
OP *Tarn_ck_method(OP *o);
OP *Tarn_ck_null(OP *o);
OP *Tarn_ck_open(OP *o);
OP *Tarn_ck_readline(OP *o);
OP *Tarn_ck_repeat(OP *o);
OP *Tarn_ck_require(OP *o);
OP *Tarn_ck_return(OP *o);
OP *Tarn_ck_rfun(OP *o);
OP *Tarn_ck_rvconst(OP *o);
OP *Tarn_ck_sassign(OP *o);
OP *Tarn_ck_select(OP *o);
OP *Tarn_ck_shift(OP *o);
OP *Tarn_ck_smartmatch(OP *o);
OP *Tarn_ck_sort(OP *o);
OP *Tarn_ck_spair(OP *o);
OP *Tarn_ck_split(OP *o);
OP *Tarn_ck_subr(OP *o);
OP *Tarn_ck_substr(OP *o);
OP *Tarn_ck_svconst(OP *o);
OP *Tarn_ck_trunc(OP *o);
OP *Tarn_ck_unpack(OP *o);
OP *Tarn_do_kv(void);
OP *Tarn_pp_aassign(void);
OP *Tarn_pp_abs(void);
OP *Tarn_pp_accept(void);
OP *Tarn_pp_add(void);
OP *Tarn_pp_aeach(void);
OP *Tarn_pp_aelem(void);
OP *Tarn_pp_aelemfast(void);
OP *Tarn_pp_akeys(void);
OP *Tarn_pp_alarm(void);
OP *Tarn_pp_and(void);
OP *Tarn_pp_anoncode(void);
OP *Tarn_pp_anonhash(void);
OP *Tarn_pp_anonlist(void);
OP *Tarn_pp_aslice(void);
OP *Tarn_pp_atan2(void);
OP *Tarn_pp_av2arylen(void);
OP *Tarn_pp_backtick(void);
OP *Tarn_pp_bind(void);
OP *Tarn_pp_binmode(void);
OP *Tarn_pp_bit_and(void);
OP *Tarn_pp_bit_or(void);
OP *Tarn_pp_bless(void);
OP *Tarn_pp_boolkeys(void);
OP *Tarn_pp_break(void);
OP *Tarn_pp_caller(void);
OP *Tarn_pp_chdir(void);
OP *Tarn_pp_chomp(void);
OP *Tarn_pp_chop(void);
OP *Tarn_pp_chown(void);
OP *Tarn_pp_chr(void);
OP *Tarn_pp_chroot(void);
OP *Tarn_pp_close(void);
OP *Tarn_pp_closedir(void);
OP *Tarn_pp_complement(void);
OP *Tarn_pp_concat(void);
OP *Tarn_pp_cond_expr(void);
OP *Tarn_pp_connect(void);
OP *Tarn_pp_const(void);
OP *Tarn_pp_continue(void);
OP *Tarn_pp_crypt(void);
OP *Tarn_pp_dbmopen(void);
OP *Tarn_pp_dbstate(void);
OP *Tarn_pp_defined(void);
OP *Tarn_pp_delete(void);
OP *Tarn_pp_die(void);
OP *Tarn_pp_divide(void);
OP *Tarn_pp_each(void);
OP *Tarn_pp_egrent(void);
OP *Tarn_pp_ehostent(void);
OP *Tarn_pp_enetent(void);
OP *Tarn_pp_enter(void);
OP *Tarn_pp_entereval(void);
OP *Tarn_pp_entergiven(void);
OP *Tarn_pp_enteriter(void);
OP *Tarn_pp_enterloop(void);
OP *Tarn_pp_entersub(void);
OP *Tarn_pp_entertry(void);
OP *Tarn_pp_enterwhen(void);
OP *Tarn_pp_enterwrite(void);
OP *Tarn_pp_eof(void);
OP *Tarn_pp_eprotoent(void);
OP *Tarn_pp_epwent(void);
OP *Tarn_pp_eq(void);
OP *Tarn_pp_eservent(void);
OP *Tarn_pp_exec(void);
OP *Tarn_pp_exists(void);
OP *Tarn_pp_exit(void);
OP *Tarn_pp_fileno(void);
OP *Tarn_pp_flip(void);
OP *Tarn_pp_flock(void);
OP *Tarn_pp_flop(void);
OP *Tarn_pp_fork(void);
OP *Tarn_pp_formline(void);
OP *Tarn_pp_ftis(void);
OP *Tarn_pp_ftlink(void);
OP *Tarn_pp_ftrowned(void);
OP *Tarn_pp_ftrread(void);
OP *Tarn_pp_fttext(void);
OP *Tarn_pp_fttty(void);
OP *Tarn_pp_ge(void);
OP *Tarn_pp_gelem(void);
OP *Tarn_pp_getc(void);
OP *Tarn_pp_getlogin(void);
OP *Tarn_pp_getpeername(void);
OP *Tarn_pp_getpgrp(void);
OP *Tarn_pp_getppid(void);
OP *Tarn_pp_getpriority(void);
OP *Tarn_pp_ggrent(void);
OP *Tarn_pp_ghostent(void);
OP *Tarn_pp_glob(void);
OP *Tarn_pp_gmtime(void);
OP *Tarn_pp_gnetent(void);
OP *Tarn_pp_goto(void);
OP *Tarn_pp_gprotoent(void);
OP *Tarn_pp_gpwent(void);
OP *Tarn_pp_grepstart(void);
OP *Tarn_pp_grepwhile(void);
OP *Tarn_pp_gservent(void);
OP *Tarn_pp_gt(void);
OP *Tarn_pp_gv(void);
OP *Tarn_pp_gvsv(void);
OP *Tarn_pp_helem(void);
OP *Tarn_pp_hintseval(void);
OP *Tarn_pp_hslice(void);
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
OP *Tarn_pp_index(void);
OP *Tarn_pp_int(void);
OP *Tarn_pp_ioctl(void);
OP *Tarn_pp_iter(void);
OP *Tarn_pp_join(void);
OP *Tarn_pp_last(void);
OP *Tarn_pp_lc(void);
OP *Tarn_pp_le(void);
OP *Tarn_pp_leave(void);
OP *Tarn_pp_leaveeval(void);
OP *Tarn_pp_leavegiven(void);
OP *Tarn_pp_leaveloop(void);
OP *Tarn_pp_leavesub(void);
OP *Tarn_pp_leavesublv(void);
OP *Tarn_pp_leavetry(void);
OP *Tarn_pp_leavewhen(void);
OP *Tarn_pp_leavewrite(void);
OP *Tarn_pp_left_shift(void);
OP *Tarn_pp_length(void);
OP *Tarn_pp_link(void);
OP *Tarn_pp_list(void);
OP *Tarn_pp_listen(void);
OP *Tarn_pp_lock(void);
OP *Tarn_pp_lslice(void);
OP *Tarn_pp_lt(void);
OP *Tarn_pp_mapwhile(void);
OP *Tarn_pp_match(void);
OP *Tarn_pp_method(void);
OP *Tarn_pp_method_named(void);
OP *Tarn_pp_mkdir(void);
OP *Tarn_pp_modulo(void);
OP *Tarn_pp_multiply(void);
OP *Tarn_pp_ncmp(void);
OP *Tarn_pp_ne(void);
OP *Tarn_pp_negate(void);
OP *Tarn_pp_next(void);
OP *Tarn_pp_nextstate(void);
OP *Tarn_pp_not(void);
OP *Tarn_pp_null(void);
OP *Tarn_pp_oct(void);
OP *Tarn_pp_once(void);
OP *Tarn_pp_open(void);
OP *Tarn_pp_open_dir(void);
OP *Tarn_pp_or(void);
OP *Tarn_pp_ord(void);
OP *Tarn_pp_pack(void);
OP *Tarn_pp_padav(void);
OP *Tarn_pp_padhv(void);
OP *Tarn_pp_padsv(void);
OP *Tarn_pp_pipe_op(void);
OP *Tarn_pp_pos(void);
OP *Tarn_pp_postdec(void);
OP *Tarn_pp_postinc(void);
OP *Tarn_pp_pow(void);
OP *Tarn_pp_predec(void);
OP *Tarn_pp_preinc(void);
OP *Tarn_pp_print(void);
OP *Tarn_pp_prototype(void);
OP *Tarn_pp_prtf(void);
OP *Tarn_pp_push(void);
OP *Tarn_pp_pushmark(void);
OP *Tarn_pp_pushre(void);
OP *Tarn_pp_qr(void);
OP *Tarn_pp_quotemeta(void);
OP *Tarn_pp_rand(void);
OP *Tarn_pp_range(void);
OP *Tarn_pp_rcatline(void);
OP *Tarn_pp_readdir(void);
OP *Tarn_pp_readline(void);
OP *Tarn_pp_readlink(void);
OP *Tarn_pp_redo(void);
OP *Tarn_pp_ref(void);
OP *Tarn_pp_refgen(void);
OP *Tarn_pp_regcomp(void);
OP *Tarn_pp_regcreset(void);
OP *Tarn_pp_rename(void);
OP *Tarn_pp_repeat(void);
OP *Tarn_pp_require(void);
OP *Tarn_pp_reset(void);
OP *Tarn_pp_return(void);
OP *Tarn_pp_reverse(void);
OP *Tarn_pp_rewinddir(void);
OP *Tarn_pp_right_shift(void);
OP *Tarn_pp_rmdir(void);
OP *Tarn_pp_rv2av(void);
OP *Tarn_pp_rv2cv(void);
OP *Tarn_pp_rv2gv(void);
OP *Tarn_pp_rv2sv(void);
OP *Tarn_pp_sassign(void);
OP *Tarn_pp_schomp(void);
OP *Tarn_pp_schop(void);
OP *Tarn_pp_scmp(void);
OP *Tarn_pp_seekdir(void);
OP *Tarn_pp_select(void);
OP *Tarn_pp_semctl(void);
OP *Tarn_pp_semget(void);
OP *Tarn_pp_send(void);
OP *Tarn_pp_seq(void);
OP *Tarn_pp_setpgrp(void);
OP *Tarn_pp_setpriority(void);
OP *Tarn_pp_sgrent(void);
OP *Tarn_pp_shift(void);
OP *Tarn_pp_shmwrite(void);
OP *Tarn_pp_shostent(void);
OP *Tarn_pp_shutdown(void);
OP *Tarn_pp_sin(void);
OP *Tarn_pp_sle(void);
OP *Tarn_pp_sleep(void);
OP *Tarn_pp_smartmatch(void);
OP *Tarn_pp_sne(void);
OP *Tarn_pp_snetent(void);
OP *Tarn_pp_socket(void);
OP *Tarn_pp_sockpair(void);
OP *Tarn_pp_sort(void);
OP *Tarn_pp_splice(void);
OP *Tarn_pp_split(void);
OP *Tarn_pp_sprintf(void);
OP *Tarn_pp_sprotoent(void);
OP *Tarn_pp_spwent(void);
OP *Tarn_pp_srand(void);
OP *Tarn_pp_srefgen(void);
OP *Tarn_pp_sselect(void);
OP *Tarn_pp_sservent(void);
OP *Tarn_pp_ssockopt(void);
OP *Tarn_pp_stat(void);
OP *Tarn_pp_stringify(void);
OP *Tarn_pp_stub(void);
OP *Tarn_pp_study(void);
OP *Tarn_pp_subst(void);
OP *Tarn_pp_substcont(void);
OP *Tarn_pp_substr(void);
OP *Tarn_pp_subtract(void);
OP *Tarn_pp_syscall(void);
OP *Tarn_pp_sysopen(void);
OP *Tarn_pp_sysread(void);
OP *Tarn_pp_sysseek(void);
OP *Tarn_pp_system(void);
OP *Tarn_pp_tell(void);
OP *Tarn_pp_telldir(void);
OP *Tarn_pp_tie(void);
OP *Tarn_pp_tied(void);
OP *Tarn_pp_time(void);
OP *Tarn_pp_tms(void);
OP *Tarn_pp_trans(void);
OP *Tarn_pp_truncate(void);
OP *Tarn_pp_uc(void);
OP *Tarn_pp_ucfirst(void);
OP *Tarn_pp_umask(void);
OP *Tarn_pp_undef(void);
OP *Tarn_pp_unpack(void);
OP *Tarn_pp_unshift(void);
OP *Tarn_pp_unstack(void);
OP *Tarn_pp_untie(void);
OP *Tarn_pp_vec(void);
OP *Tarn_pp_wait(void);
OP *Tarn_pp_waitpid(void);
OP *Tarn_pp_wantarray(void);
OP *Tarn_pp_warn(void);
OP *Tarn_pp_xor(void);
OP *Tarn_unimplemented_op(void);

/* ---- stand-ins for parts not yet built (standin.cpp) ---- */
TARN_NORETURN void Tarn_not_yet(const char *what);
const char *Tarn_hv_name(HV *stash);
HEK *Tarn_share_hek_hek(HEK *hek);
MAGIC *Tarn_mg_find(const SV *sv, int type);
TarnIO Tarn_TarnIO_stdin(void);
TarnIO Tarn_TarnIO_stdout(void);
TarnIO Tarn_TarnIO_stderr(void);
int Tarn_TarnIO_fileno(TarnIO f);
void Tarn_hv_undef(HV *hv);
void Tarn_hv_clear(HV *hv);
void Tarn_hv_kill_backrefs(HV *hv);
void Tarn_av_undef(AV *av);
void Tarn_mg_free(SV *sv);
void Tarn_gp_free(GV *gv);
void Tarn_unshare_hek(HEK *hek);
HEK *Tarn_share_hek(const char *str, I32 len, U32 hash);
void Tarn_sv_unref_flags(SV *ref, U32 flags);
void Tarn_sv_del_backref(SV *tsv, SV *sv);
void Tarn_cv_undef(CV *cv);
void Tarn_pregfree2(REGEXP *rx);
bool Tarn_io_close(IO *io, bool not_implicit);
void Tarn_linorder_method_changed_in(HV *stash);
GV *Tarn_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type);
CV *Tarn_gv_handler(HV *stash, I32 id);
I32 Tarn_call_sv(SV *sv, I32 flags);
void Tarn_leave_scope(I32 base);
U8 *Tarn_bytes_to_utf8(const U8 *s, STRLEN *len);
U8 *Tarn_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8);

}

#endif
