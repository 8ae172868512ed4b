// compat.h: the older entry points of the extension interface, kept under their old names and argument
// lists for extensions built against them; each forwards to the function that replaced it.
#ifndef TARN_COMPAT_H
#define TARN_COMPAT_H

#include "sv.h"
#include "op.h"

// The names and parameter lists below are a binary contract: an extension compiled earlier goes on
// passing arguments in the order and types it was built with, so an edit to a signature here gives
// no compile error there.
TARN_API_BEGIN

/* sv_compat.cpp: value conversions, string access and the accessors with a fast path */
IV Tarn_sv_2iv(SV *sv);
UV Tarn_sv_2uv(SV *sv);
char *Tarn_sv_2pv(SV *sv, STRLEN *lp);
// With no length result, the caller has only the terminating NUL to go by: for the three bytes
// "a\0b" strlen gives 1. Data that may hold NUL bytes needs a form with lp.
char *Tarn_sv_2pv_nolen(SV *sv);
char *Tarn_sv_2pvbyte_nolen(SV *sv);
char *Tarn_sv_2pvutf8_nolen(SV *sv);
char *Tarn_sv_pvn_force(SV *sv, STRLEN *lp);
STRLEN Tarn_sv_utf8_upgrade(SV *sv);
void Tarn_sv_force_normal(SV *sv);
// The destination comes first, here and in the catenation calls; both are SV *, so the compiler
// does not notice swapped arguments.
void Tarn_sv_setsv(SV *dsv, SV *ssv);
void Tarn_sv_catsv(SV *dsv, SV *ssv);
void Tarn_sv_catpvn_mg(SV *dsv, const char *sstr, STRLEN len);
void Tarn_sv_catsv_mg(SV *dsv, SV *ssv);
void Tarn_sv_insert(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen);
// ptr is not const, unlike the source bytes of Tarn_sv_catpvn_mg, so a string literal cannot be
// passed without a cast.
void Tarn_sv_usepvn(SV *sv, char *ptr, STRLEN len);
void Tarn_sv_usepvn_mg(SV *sv, char *ptr, STRLEN len);
void Tarn_sv_unref(SV *sv);
void Tarn_sv_taint(SV *sv);
IV Tarn_sv_iv(SV *sv);
UV Tarn_sv_uv(SV *sv);
NV Tarn_sv_nv(SV *sv);
char *Tarn_sv_pv(SV *sv);
char *Tarn_sv_pvn(SV *sv, STRLEN *lp);
char *Tarn_sv_pvn_nomg(SV *sv, STRLEN *lp);
char *Tarn_sv_pvbyte(SV *sv);
char *Tarn_sv_pvbyten(SV *sv, STRLEN *lp);
char *Tarn_sv_pvutf8(SV *sv);
char *Tarn_sv_pvutf8n(SV *sv, STRLEN *lp);
void Tarn_sv_nolocking(SV *sv);
void Tarn_sv_nounlocking(SV *sv);

/* gv_compat.cpp: glob names, method lookup and glob slots */
void Tarn_gv_fullname(SV *sv, const GV *gv);
void Tarn_gv_efullname(SV *sv, const GV *gv);
void Tarn_gv_fullname3(SV *sv, const GV *gv, const char *prefix);
void Tarn_gv_efullname3(SV *sv, const GV *gv, const char *prefix);
// name comes without a length, so it must be NUL-terminated and cannot carry a NUL of its own.
GV *Tarn_gv_fetchmethod(HV *stash, const char *name);
// These four return the glob, not the value in its slot, so a caller has one more step to reach
// the value.
GV *Tarn_gv_SVadd(GV *gv);
GV *Tarn_gv_AVadd(GV *gv);
GV *Tarn_gv_HVadd(GV *gv);
GV *Tarn_gv_IOadd(GV *gv);

/* hv.cpp: the hash calls by key value and by key bytes */
HE *Tarn_hv_iternext(HV *hv);
void Tarn_hv_magic(HV *hv, GV *gv, int how);
// The _ent calls take the key as a value; this one and the fetch return the entry, whose value is
// read with HeVAL, while the key-byte forms below return SV **.
HE *Tarn_hv_store_ent(HV *hv, SV *keysv, SV *val, U32 hash);
bool Tarn_hv_exists_ent(HV *hv, SV *keysv, U32 hash);
HE *Tarn_hv_fetch_ent(HV *hv, SV *keysv, I32 lval, U32 hash);
SV *Tarn_hv_delete_ent(HV *hv, SV *keysv, I32 flags, U32 hash);
// klen is a signed I32, narrower than a 64-bit STRLEN. Check a length before narrowing it:
// 4294967299 cut to 32 bits is 3, which would name a different key.
SV **Tarn_hv_store_flags(HV *hv, const char *key, I32 klen, SV *val, U32 hash, int flags);
SV **Tarn_hv_store(HV *hv, const char *key, I32 klen, SV *val, U32 hash);
bool Tarn_hv_exists(HV *hv, const char *key, I32 klen);
SV **Tarn_hv_fetch(HV *hv, const char *key, I32 klen, I32 lval);
SV *Tarn_hv_delete(HV *hv, const char *key, I32 klen, I32 flags);

/* scope.cpp: the older save-stack pushes */
void Tarn_save_freesv(SV *sv);
void Tarn_save_mortalizesv(SV *sv);
void Tarn_save_freeop(OP *o);
void Tarn_save_freepv(char *pv);
void Tarn_save_op(void);
// long and IV need not have the same size (long is 32 bits on 64-bit Windows), so pick the call by
// the variable's type and do not cast the pointer.
void Tarn_save_long(long *longp);
void Tarn_save_iv(IV *ivp);
void Tarn_save_nogv(GV *gv);
void Tarn_save_list(SV **sarg, I32 maxsarg);

/* compat.cpp: containers, references, UTF-8, input and output, processes, locale, pack */
HV *Tarn_newHV(void);
IO *Tarn_newIO(void);
OP *Tarn_ref(OP *o, I32 type);
// d comes without a size, so the caller must guarantee the room. U+20AC takes three bytes (E2 82
// AC), and a UV can exceed the Unicode range.
U8 *Tarn_uvuni_to_utf8(U8 *d, UV uv);
bool Tarn_is_utf8_string_loc(const U8 *s, STRLEN len, const U8 **ep);
bool Tarn_do_open(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm, TarnIO supplied_fp);
bool Tarn_do_open9(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm, TarnIO supplied_fp,
                   SV *svs, I32 num);
int Tarn_do_binmode(TarnIO fp, int iotype, int mode);
bool Tarn_do_aexec(SV *really, SV **mark, SV **sp);
bool Tarn_do_exec(const char *cmd);
int Tarn_init_i18nl14n(int printwarn);
// No format attribute is declared, so mismatched arguments may pass without a warning; cast an IV
// to the type the format names, as with (long) for %ld.
int Tarn_fprintf_nocontext(TarnIO stream, const char *format, ...);
int Tarn_printf_nocontext(const char *format, ...);
NV Tarn_huge(void);
// Compared with Tarn_unpackstring, this list adds strbeg, new_s and ocnt; the other five
// parameters keep their order.
I32 Tarn_unpack_str(const char *pat, const char *patend, const char *s, const char *strbeg, const char *strend,
                    char **new_s, I32 ocnt, U32 flags);
void Tarn_pack_cat(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist, SV ***next_in_list,
                   U32 flags);

/* pp_compat.cpp: run-time functions under the names of the ops that share them */
OP *Tarn_pp_values(void);
// The empty parameter list means operands can come only from interpreter state, which must be set
// up before one of these is called directly.
OP *Tarn_pp_keys(void);
OP *Tarn_pp_dump(void);
OP *Tarn_pp_dofile(void);
OP *Tarn_pp_dbmclose(void);
OP *Tarn_pp_read(void);
OP *Tarn_pp_recv(void);
OP *Tarn_pp_syswrite(void);
OP *Tarn_pp_seek(void);
OP *Tarn_pp_fcntl(void);
OP *Tarn_pp_gsockopt(void);
OP *Tarn_pp_getsockname(void);
OP *Tarn_pp_lstat(void);
OP *Tarn_pp_ftsize(void);
OP *Tarn_pp_ftmtime(void);
OP *Tarn_pp_ftatime(void);
OP *Tarn_pp_ftctime(void);
OP *Tarn_pp_ftrwrite(void);
OP *Tarn_pp_ftrexec(void);
OP *Tarn_pp_fteread(void);
OP *Tarn_pp_ftewrite(void);
OP *Tarn_pp_fteexec(void);
OP *Tarn_pp_fteowned(void);
OP *Tarn_pp_ftzero(void);
OP *Tarn_pp_ftsock(void);
OP *Tarn_pp_ftchr(void);
OP *Tarn_pp_ftblk(void);
OP *Tarn_pp_ftfile(void);
OP *Tarn_pp_ftdir(void);
OP *Tarn_pp_ftpipe(void);
OP *Tarn_pp_ftsuid(void);
OP *Tarn_pp_ftsgid(void);
OP *Tarn_pp_ftsvtx(void);
OP *Tarn_pp_ftbinary(void);
OP *Tarn_pp_unlink(void);
OP *Tarn_pp_chmod(void);
OP *Tarn_pp_utime(void);
OP *Tarn_pp_kill(void);
OP *Tarn_pp_symlink(void);
OP *Tarn_pp_localtime(void);
OP *Tarn_pp_shmget(void);
OP *Tarn_pp_msgget(void);
OP *Tarn_pp_shmctl(void);
OP *Tarn_pp_msgctl(void);
OP *Tarn_pp_shmread(void);
OP *Tarn_pp_msgsnd(void);
OP *Tarn_pp_msgrcv(void);
OP *Tarn_pp_semop(void);
OP *Tarn_pp_ghbyname(void);
OP *Tarn_pp_ghbyaddr(void);
OP *Tarn_pp_gnbyname(void);
OP *Tarn_pp_gnbyaddr(void);
OP *Tarn_pp_gpbyname(void);
OP *Tarn_pp_gpbynumber(void);
OP *Tarn_pp_gsbyname(void);
OP *Tarn_pp_gsbyport(void);
OP *Tarn_pp_gpwnam(void);
OP *Tarn_pp_gpwuid(void);
OP *Tarn_pp_ggrnam(void);
OP *Tarn_pp_ggrgid(void);
OP *Tarn_pp_dor(void);
OP *Tarn_pp_dorassign(void);
OP *Tarn_pp_andassign(void);
OP *Tarn_pp_orassign(void);
OP *Tarn_pp_lcfirst(void);
OP *Tarn_pp_slt(void);
OP *Tarn_pp_sgt(void);
OP *Tarn_pp_sge(void);
OP *Tarn_pp_rindex(void);
OP *Tarn_pp_hex(void);
OP *Tarn_pp_pop(void);
OP *Tarn_pp_cos(void);
OP *Tarn_pp_exp(void);
OP *Tarn_pp_log(void);
OP *Tarn_pp_sqrt(void);
OP *Tarn_pp_bit_xor(void);
OP *Tarn_pp_rv2hv(void);
OP *Tarn_pp_scalar(void);
OP *Tarn_pp_regcmaybe(void);
OP *Tarn_pp_lineseq(void);
OP *Tarn_pp_scope(void);
OP *Tarn_pp_padany(void);
OP *Tarn_pp_mapstart(void);

// Must stay inside the include guard together with TARN_API_BEGIN, so that a repeated inclusion
// skips both.
TARN_API_END

#endif
