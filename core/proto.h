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
