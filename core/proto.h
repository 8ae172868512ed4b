// proto.h: the exported functions of the interpreter, by the source file that defines them.
// Everything here is extern "C": extensions resolve these names against the running program.
#ifndef TARN_PROTO_H
#define TARN_PROTO_H

// Tells the compiler that control does not come back: Tarn_pp_die ends in Tarn_die with no return
// statement after it. A function declared so must leave by a jump, an exception or process exit;
// returning from it is undefined behaviour.
#define TARN_NORETURN __attribute__((noreturn))

extern "C" {

/* ---- tarn.cpp: lifecycle ---- */
U8 *tarn_alloc(void);
// The U8 pointer from tarn_alloc is the handle that this call and the others down to tarn_free
// take. Its type says nothing about what it points to, so the compiler accepts any other byte
// pointer as well.
void tarn_construct(U8 *my_tarn);
// argc, argv and env have the form main receives. xsinit is a callback without parameters, so
// whatever it needs has to be reachable by other means.
int tarn_parse(U8 *my_tarn, void (*xsinit)(void), int argc, char **argv, char **env);
int tarn_run(U8 *my_tarn);
int tarn_destruct(U8 *my_tarn);
void tarn_free(U8 *my_tarn);
// Takes the addresses of main's own variables, so that the call can replace argc, argv and env in
// the caller and not merely read them.
void Tarn_sys_init3(int *argc, char ***argv, char ***env);
void Tarn_sys_init(int *argc, char ***argv);
void Tarn_sys_term(void);
// fn takes a void pointer, the type of ptr, so one function can serve several registrations that
// differ in their data. What ptr points to has to live until fn runs.
void Tarn_call_atexit(void (*fn)(void *), void *ptr);
int Tarn_nothreadhook(void);
bool Tarn_sv_destroyable(SV *sv);
void Tarn_sv_nosharing(SV *sv);
void Tarn_init_stacks(void);
void Tarn_init_debugger(void);
// Statements after a call are not reached, so anything the caller itself must put back has to be
// put back before it.
TARN_NORETURN void Tarn_jmpenv_jump(int level);
TARN_NORETURN void Tarn_my_exit(U32 status);
TARN_NORETURN void Tarn_my_failure_exit(void);
char *Tarn_moreswitches(const char *s);
void Tarn_my_unexec(void);

/* ---- tarn_parse.cpp: start-up and the compile phase ---- */
void Tarn_incpush_front(const char *dir, STRLEN len);
void Tarn_forbid_setid(char flag, bool suidscript);
bool Tarn_doing_taint(int argc, char **argv, char **env);
void Tarn_init_argv_symbols(int argc, char **argv);
void Tarn_init_dbargs(void);

/* ---- xsreg.cpp: native sub registration and special blocks ---- */
CV *Tarn_newXS(const char *name, XSUBADDR_t subaddr, const char *filename);
// C linkage allows one function per name, so the form with a prototype and flags cannot be an
// overload of Tarn_newXS and has a name of its own.
CV *Tarn_newXS_flags(const char *name, XSUBADDR_t subaddr, const char *filename, const char *proto, U32 flags);
void Tarn_process_special_blocks(const char *fullname, GV *gv, CV *cv);

/* ---- run.cpp: the run phase ---- */
int Tarn_runops_standard(void);
void Tarn_call_list(I32 oldscope, AV *paramList);

/* ---- util.cpp: guarded memory and saved strings ---- */
extern const char TL_no_mem[];
// No bound is given, so sizeof cannot be applied to the array in files that see just this
// declaration.
extern const char TL_memory_wrap[];
void *Tarn_safesysmalloc(size_t size);
// Go on with the returned address: as with realloc the block may have moved, and pointers into the
// old one are then dangling.
void *Tarn_safesysrealloc(void *where, size_t size);
void Tarn_safesysfree(void *where);
// count and size come apart, so the caller need not form their product, where it could overflow:
// 2^33 items of 2^31 bytes make 2^64, which wraps to 0 in a 64-bit size_t.
void *Tarn_safesyscalloc(size_t count, size_t size);
void *Tarn_malloc(size_t size);
void *Tarn_calloc(size_t count, size_t size);
void *Tarn_realloc(void *where, size_t size);
void Tarn_mfree(void *where);
char *Tarn_savepv(const char *pv);
// len is an I32 here but a STRLEN in Tarn_savesharedpvn. A length above 2147483647 does not fit
// and is narrowed without an error.
char *Tarn_savepvn(const char *pv, I32 len);
char *Tarn_savesharedpv(const char *pv);
char *Tarn_savesharedpvn(const char *pv, STRLEN len);
char *Tarn_savesvpv(SV *sv);
TARN_NORETURN void Tarn_croak_memory_wrap(void);
U32 Tarn_seed(void);
// The seed is a UV here, while Tarn_hash_oaat takes a U32; where a UV has 64 bits, passing it on
// keeps just the low 32.
UV Tarn_get_hash_seed(void);
char *Tarn_delimcpy(char *to, const char *toend, const char *from, const char *fromend, int delim, I32 *retlen);
// ap is passed by value: after the call the caller's list is indeterminate, so a second pass over
// the same arguments, say to retry with a larger buffer, needs a va_copy made beforehand.
int Tarn_my_vsnprintf(char *buffer, size_t len, const char *format, va_list ap);
int Tarn_my_snprintf(char *buffer, size_t len, const char *format, ...);
// popt is the address of the caller's text pointer, which lets the call move it past the options
// it has read.
U32 Tarn_parse_unicode_opts(const char **popt);

/* ---- mess.cpp: messages, die, croak and warnings ---- */
extern const char *const TL_warn_category_names[WARN_CATEGORIES];
char *Tarn_form(const char *pat, ...);
// Unlike Tarn_my_vsnprintf this takes a pointer to the va_list, so arguments used up by the call
// are used up for the caller too, who can go on with the next one.
char *Tarn_vform(const char *pat, va_list *args);
SV *Tarn_mess(const char *pat, ...);
SV *Tarn_vmess(const char *pat, va_list *args);
// The pattern may be nullptr: Tarn_pp_die first sees to it that the error is in $@ and then passes
// none. The declared result lets an op function write return Tarn_die(...), though nothing is ever
// returned.
TARN_NORETURN OP *Tarn_die(const char *pat, ...);
TARN_NORETURN void Tarn_croak(const char *pat, ...);
TARN_NORETURN void Tarn_vcroak(const char *pat, va_list *args);
// The patterns go beyond printf: Tarn_pp_warn passes "%-p" with an SV pointer to have the value's
// text inserted, where plain printf would print an address.
void Tarn_warn(const char *pat, ...);
void Tarn_vwarn(const char *pat, va_list *args);
// err is built with packWARN. Tarn_pp_untie calls this after testing Tarn_ckwarn itself;
// Tarn_ck_warner below is the form that Tarn_pp_gmtime calls with no such test before it.
void Tarn_warner(U32 err, const char *pat, ...);
void Tarn_vwarner(U32 err, const char *pat, va_list *args);
void Tarn_ck_warner(U32 err, const char *pat, ...);
void Tarn_ck_warner_d(U32 err, const char *pat, ...);
// Asking first saves the work of preparing a message that is switched off, and lets Tarn_pp_untie
// join the question with its own condition, the count of inner references.
bool Tarn_ckwarn(U32 w);
bool Tarn_ckwarn_d(U32 w);
WARNBITS *Tarn_new_warnings_bitfield(WARNBITS *buffer, const char *bits, STRLEN size);
void Tarn_write_to_stderr(const char *message, STRLEN msglen);
TARN_NORETURN void Tarn_die_where(SV *msv);

/* ---- sv.cpp: heads, bodies, arenas, counts, mortals and constructors ---- */
SV *Tarn_newSV(STRLEN len);
// S_tie_target makes the IO of a glob this way, with SVt_PVIO, and casts the result; the cast is
// right only while the type asked for and the pointer type match.
SV *Tarn_newSV_type(svtype type);
void Tarn_sv_upgrade(SV *sv, svtype new_type);
// Write through the returned pointer. A buffer address taken before the call may no longer be
// valid once the string has been given more room.
char *Tarn_sv_grow(SV *sv, STRLEN newlen);
void Tarn_sv_backoff(SV *sv);
STRLEN Tarn_sv_ook_offset(const SV *sv);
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
// Hands its argument back, so it can wrap a constructor inside a push, as in Tarn_pp_tms: the new
// value is pushed and its release is left to the temporaries.
SV *Tarn_sv_2mortal(SV *sv);
SV *Tarn_sv_newmortal(void);
// Tarn_pp_tied pushes such a copy, so assigning to the result does not change the tie's own
// mg_obj. Tarn_pp_dbmopen copies its result before it leaves the inner stack.
SV *Tarn_sv_mortalcopy(SV *oldsv);
SV *Tarn_newSVpv(const char *s, STRLEN len);
SV *Tarn_newSVpvn(const char *s, STRLEN len);
// With SVs_TEMP in flags the value is a temporary from the start, so callers such as
// Tarn_pp_dbmopen do not pass it through Tarn_sv_2mortal as well; doing both would release it
// twice.
SV *Tarn_newSVpvn_flags(const char *s, STRLEN len, U32 flags);
SV *Tarn_newSVhek(const HEK *hek);
SV *Tarn_newSVpvn_share(const char *s, I32 len, U32 hash);
SV *Tarn_newSVpvf(const char *pat, ...);
SV *Tarn_vnewSVpvf(const char *pat, va_list *args);
SV *Tarn_newSVnv(NV n);
SV *Tarn_newSViv(IV i);
SV *Tarn_newSVuv(UV u);
SV *Tarn_newRV_noinc(SV *sv);
// Tarn_pp_tied uses it for a variable tied to itself: the magic then holds no object to copy, so a
// reference to the variable is made anew.
SV *Tarn_newRV(SV *sv);
SV *Tarn_newSVsv(SV *old);
void *Tarn_new_body(U32 sv_type);
// body is an untyped pointer, so sv_type is what says which kind it is, and it must be the type
// given to Tarn_new_body for it.
void Tarn_del_body(U32 sv_type, void *body);
// Hashes can be compared only when made with the same seed; a hash kept alongside a key is useless
// once the seed changes.
U32 Tarn_hash_oaat(const char *str, STRLEN len, U32 seed);

/* ---- ptrtable.cpp: address-to-address table ---- */
struct ptr_tbl *Tarn_ptr_table_new(void);
void *Tarn_ptr_table_fetch(struct ptr_tbl *tbl, const void *sv);
// Both sides are plain addresses: equal values at different addresses are different keys, and a
// fetched void pointer has to be cast back to the type that was stored.
void Tarn_ptr_table_store(struct ptr_tbl *tbl, const void *oldsv, void *newsv);
void Tarn_ptr_table_split(struct ptr_tbl *tbl);
void Tarn_ptr_table_clear(struct ptr_tbl *tbl);
void Tarn_ptr_table_free(struct ptr_tbl *tbl);

/* ---- sv_num.cpp: numeric conversions, increment and decrement ---- */
void Tarn_sv_setiv(SV *sv, IV num);
void Tarn_sv_setuv(SV *sv, UV num);
void Tarn_sv_setnv(SV *sv, NV num);
// The plain setters leave set magic to the caller: S_push_targ_iv calls Tarn_sv_setiv, tests
// SvSMAGICAL and then calls Tarn_mg_set itself.
void Tarn_sv_setiv_mg(SV *sv, IV num);
void Tarn_sv_setuv_mg(SV *sv, UV num);
void Tarn_sv_setnv_mg(SV *sv, NV num);
// Tarn_pp_alarm and Tarn_pp_sleep pass SVarg_GET_MAGIC, so an operand such as a tied variable is
// read through its magic before it is made an integer.
IV Tarn_sv_2iv_flags(SV *sv, I32 flags);
UV Tarn_sv_2uv_flags(SV *sv, I32 flags);
// Has no flags argument. Tarn_pp_gmtime calls it only when SvNOK says that no floating value is
// stored yet, and reads SvNVX directly otherwise.
NV Tarn_sv_2nv(SV *sv);
SV *Tarn_sv_2num(SV *sv);
bool Tarn_sv_2bool(SV *sv);
bool Tarn_sv_true(SV *sv);
I32 Tarn_looks_like_number(SV *sv);
void Tarn_sv_inc(SV *sv);
void Tarn_sv_dec(SV *sv);

/* ---- sv_str.cpp: string conversions, assignment, string buffers and editing ---- */
char *Tarn_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags);
char *Tarn_sv_2pvbyte(SV *sv, STRLEN *lp);
char *Tarn_sv_2pvutf8(SV *sv, STRLEN *lp);
void Tarn_sv_copypv(SV *dsv, SV *ssv);
char *Tarn_sv_pvn_force_flags(SV *sv, STRLEN *lp, I32 flags);
char *Tarn_sv_pvbyten_force(SV *sv, STRLEN *lp);
char *Tarn_sv_pvutf8n_force(SV *sv, STRLEN *lp);
void Tarn_sv_force_normal_flags(SV *sv, U32 flags);
// The destination comes first. S_propagate passes $@ and then the method's result; swapped, the
// two would compile just as well and overwrite the wrong value.
void Tarn_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags);
void Tarn_sv_setsv_mg(SV *dsv, SV *ssv);
void Tarn_sv_setpvn(SV *sv, const char *ptr, STRLEN len);
void Tarn_sv_setpvn_mg(SV *sv, const char *ptr, STRLEN len);
// Without a length the text ends at its first NUL byte, so data that may hold NUL bytes needs
// Tarn_sv_setpvn with its explicit length.
void Tarn_sv_setpv(SV *sv, const char *ptr);
void Tarn_sv_setpv_mg(SV *sv, const char *ptr);
// ptr is not const, unlike in Tarn_sv_setpvn, so a string literal cannot be passed.
void Tarn_sv_usepvn_flags(SV *sv, char *ptr, STRLEN len, U32 flags);
void Tarn_sv_catpvn_flags(SV *dsv, const char *sstr, STRLEN len, I32 flags);
// Appends in place, which changes the value for everyone who holds it: Tarn_pp_warn adds
// "\t...caught" to $@ itself, not to a copy.
void Tarn_sv_catpvn(SV *dsv, const char *sstr, STRLEN len);
void Tarn_sv_catsv_flags(SV *dsv, SV *ssv, I32 flags);
void Tarn_sv_catpv(SV *dsv, const char *sstr);
void Tarn_sv_catpv_mg(SV *dsv, const char *sstr);
void Tarn_sv_chop(SV *sv, const char *ptr);
void Tarn_sv_insert_flags(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen, U32 flags);
void Tarn_sv_replace(SV *sv, SV *nsv);

/* ---- sv_fmt.cpp: the formatted-output engine ---- */
void Tarn_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax, bool *maybe_tainted);
// Arguments can come from a C va_list or from svargs, an array of svmax values, so one engine can
// serve variadic native callers and lists of script values.
void Tarn_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax, bool *maybe_tainted);
void Tarn_sv_catpvf(SV *sv, const char *pat, ...);
void Tarn_sv_setpvf(SV *sv, const char *pat, ...);
void Tarn_sv_vcatpvf(SV *sv, const char *pat, va_list *args);
void Tarn_sv_vsetpvf(SV *sv, const char *pat, va_list *args);
void Tarn_sv_catpvf_mg(SV *sv, const char *pat, ...);
void Tarn_sv_setpvf_mg(SV *sv, const char *pat, ...);
void Tarn_sv_vcatpvf_mg(SV *sv, const char *pat, va_list *args);
void Tarn_sv_vsetpvf_mg(SV *sv, const char *pat, va_list *args);
SV *Tarn_sv_setpviv(SV *sv, IV num);
SV *Tarn_sv_setpviv_mg(SV *sv, IV num);

/* ---- numeric.cpp: number parsing ---- */
U32 Tarn_cast_ulong(NV f);
// A plain C++ cast of a floating value outside the range of the integer type is undefined
// behaviour, which matters when choosing between a cast and one of these calls.
I32 Tarn_cast_i32(NV f);
IV Tarn_cast_iv(NV f);
UV Tarn_cast_uv(NV f);
int Tarn_signbit(NV f);
// len_p and flags are pointers, so set both before the call and expect them changed after it. The
// NV behind result can carry a magnitude above the largest UV, though not each integer up there
// exactly.
UV Tarn_grok_bin(const char *start, STRLEN *len_p, I32 *flags, NV *result);
UV Tarn_grok_oct(const char *start, STRLEN *len_p, I32 *flags, NV *result);
UV Tarn_grok_hex(const char *start, STRLEN *len_p, I32 *flags, NV *result);
NV Tarn_scan_bin(const char *start, STRLEN len, STRLEN *retlen);
NV Tarn_scan_oct(const char *start, STRLEN len, STRLEN *retlen);
NV Tarn_scan_hex(const char *start, STRLEN len, STRLEN *retlen);
// sp is the address of the caller's own position, so a match can move it on; send bounds the look
// ahead, which matters for text without a terminator.
bool Tarn_grok_numeric_radix(const char **sp, const char *send);
int Tarn_grok_number(const char *pv, STRLEN len, UV *valuep);
NV Tarn_my_atof(const char *s);
// The number goes to value, not to the return value as in Tarn_my_atof, which leaves the returned
// pointer free to say where in orig the parse stopped.
char *Tarn_my_atof2(const char *orig, NV *value);

/* ---- utf8.cpp: the UTF-8 codec ---- */
extern const U8 TL_utf8skip[256];
// d carries no size, so the caller provides the room. U+20AC takes three bytes, E2 82 AC, and code
// points up to U+10FFFF take at most four; a UV can hold larger ones.
U8 *Tarn_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags);
U8 *Tarn_uvchr_to_utf8(U8 *d, UV uv);
U8 *Tarn_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags);
// curlen bounds the read in bytes: E2 82 with curlen 2 is a sequence cut short, since E2 announces
// three bytes.
UV Tarn_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
UV Tarn_utf8n_to_uvchr(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
// With no length given, the caller must know that the character is complete, or bytes beyond the
// end of the text may be read.
UV Tarn_utf8_to_uvchr(const U8 *s, STRLEN *retlen);
UV Tarn_utf8_to_uvuni(const U8 *s, STRLEN *retlen);
STRLEN Tarn_is_utf8_char(const U8 *s);
bool Tarn_is_utf8_string(const U8 *s, STRLEN len);
bool Tarn_is_utf8_string_loclen(const U8 *s, STRLEN len, const U8 **ep, STRLEN *el);
// Bytes below 80 hex mean the same in ASCII and UTF-8, so such a string needs no conversion in
// either direction.
bool Tarn_is_ascii_string(const U8 *s, STRLEN len);
// Counts characters from s up to e, not bytes: E2 82 AC 41 is four bytes but two characters.
STRLEN Tarn_utf8_length(const U8 *s, const U8 *e);
IV Tarn_utf8_distance(const U8 *a, const U8 *b);
// off counts characters and is signed, so it can go backwards. No limits are passed, so the caller
// must know that so many characters exist on that side.
U8 *Tarn_utf8_hop(const U8 *s, I32 off);
// len is input and output at once, as the text can shrink: C3 A9 becomes the one byte E9.
// Characters above U+00FF have no single-byte form.
U8 *Tarn_utf8_to_bytes(U8 *s, STRLEN *len);
U8 *Tarn_bytes_from_utf8(const U8 *s, STRLEN *len, bool *is_utf8);
// The result can be up to twice as long, since a byte from 80 hex on becomes two: E9 turns into C3
// A9. That is why len is passed by address.
U8 *Tarn_bytes_to_utf8(const U8 *s, STRLEN *len);
// bytelen counts bytes, not 16-bit units. One unit of two bytes can become three, as 20 AC does,
// so d needs room for one and a half times bytelen.
U8 *Tarn_utf16_to_utf8(U8 *p, U8 *d, I32 bytelen, I32 *newlen);
U8 *Tarn_utf16_to_utf8_reversed(U8 *p, U8 *d, I32 bytelen, I32 *newlen);
char *Tarn_pv_uni_display(SV *dsv, const U8 *spv, STRLEN len, STRLEN pvlim, UV flags);
char *Tarn_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags);
bool Tarn_is_utf8_alnum(const U8 *p);
bool Tarn_is_utf8_mark(const U8 *p);
SV *Tarn_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none);

/* ---- sv_utf8.cpp: UTF-8 upgrade and downgrade, lengths and the position cache, comparison, encoding hooks ---- */
STRLEN Tarn_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra);
// A string with a character above U+00FF cannot be written in single bytes, so this can fail; when
// fail_ok allows that, the returned bool has to be checked.
bool Tarn_sv_utf8_downgrade(SV *sv, bool fail_ok);
void Tarn_sv_utf8_encode(SV *sv);
bool Tarn_sv_utf8_decode(SV *sv);
STRLEN Tarn_sv_len(SV *sv);
STRLEN Tarn_sv_len_utf8(SV *sv);
STRLEN Tarn_sv_pos_u2b_flags(SV *sv, STRLEN uoffset, STRLEN *lenp, U32 flags);
// Turns character positions into byte positions in place: in E2 82 AC 41, character 1 starts at
// byte 3. Positions beyond 2147483647 do not fit an I32.
void Tarn_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp);
// The way back from Tarn_sv_pos_u2b: byte 3 of E2 82 AC 41 is character 1.
void Tarn_sv_pos_b2u(SV *sv, I32 *offsetp);
I32 Tarn_sv_eq(SV *sv1, SV *sv2);
I32 Tarn_sv_cmp(SV *sv1, SV *sv2);
I32 Tarn_sv_cmp_locale(SV *sv1, SV *sv2);
char *Tarn_sv_collxfrm(SV *sv, STRLEN *nxp);
char *Tarn_sv_recode_to_utf8(SV *sv, SV *encoding);
bool Tarn_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offset, char *tstr, int tlen);

/* ---- locale.cpp: locale state ---- */
extern U8 TL_fold_locale[256];
int Tarn_init_i18nl10n(int printwarn);
void Tarn_new_numeric(const char *newnum);
// LC_NUMERIC decides whether C library functions write 1.5 or 1,5, so text meant for another
// program can depend on which of this and Tarn_set_numeric_local ran last.
void Tarn_set_numeric_standard(void);
void Tarn_set_numeric_local(void);
void Tarn_set_numeric_radix(void);
void Tarn_new_collate(const char *newcoll);
void Tarn_new_ctype(const char *newctype);
char *Tarn_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen);

/* ---- hv.cpp: hash tables and the shared string table ---- */
void *Tarn_hv_common(HV *hv, SV *keysv, const char *key, STRLEN klen, int flags, int action, SV *val, U32 hash);
// klen_i32 is a signed 32-bit length, where Tarn_hv_common takes a STRLEN. The result is untyped
// because its meaning goes with action, so the caller casts it to suit.
void *Tarn_hv_common_key_len(HV *hv, const char *key, I32 klen_i32, int action, SV *val, U32 hash);
SV *Tarn_hv_scalar(HV *hv);
void Tarn_hv_ksplit(HV *hv, IV newmax);
HV *Tarn_newHVhv(HV *ohv);
HV *Tarn_hv_copy_hints_hv(HV *ohv);
void Tarn_hv_free_ent(HV *hv, HE *entry);
void Tarn_hv_delayfree_ent(HV *hv, HE *entry);
void Tarn_hv_clear(HV *hv);
void Tarn_hv_clear_placeholders(HV *hv);
void Tarn_hv_undef(HV *hv);
// The position is kept with the hash, not by the caller, so two walks over one hash disturb each
// other. Tarn_pp_tie calls this before it ties a hash.
I32 Tarn_hv_iterinit(HV *hv);
HE *Tarn_hv_iternext_flags(HV *hv, I32 flags);
char *Tarn_hv_iterkey(HE *entry, I32 *retlen);
SV *Tarn_hv_iterkeysv(HE *entry);
SV *Tarn_hv_iterval(HV *hv, HE *entry);
SV *Tarn_hv_iternextsv(HV *hv, char **key, I32 *retlen);
I32 *Tarn_hv_riter_p(HV *hv);
HE **Tarn_hv_eiter_p(HV *hv);
void Tarn_hv_riter_set(HV *hv, I32 riter);
void Tarn_hv_eiter_set(HV *hv, HE *eiter);
void Tarn_hv_name_set(HV *hv, const char *name, STRLEN len, U32 flags);
const char *Tarn_hv_name(HV *stash);
AV **Tarn_hv_backreferences_p(HV *hv);
void Tarn_hv_kill_backrefs(HV *hv);
I32 *Tarn_hv_placeholders_p(HV *hv);
I32 Tarn_hv_placeholders_get(HV *hv);
void Tarn_hv_placeholders_set(HV *hv, I32 ph);
void Tarn_free_tied_hv_pool(void);
HEK *Tarn_share_hek(const char *str, I32 len, U32 hash);
HEK *Tarn_share_hek_hek(HEK *hek);
void Tarn_unshare_hek(HEK *hek);
// Names the string by the same text, length and hash as Tarn_share_hek takes, so the hash must
// have been computed with the same seed.
void Tarn_unsharepvn(const char *str, I32 len, U32 hash);
// Grows the chain at its head: the old chain goes in as parent and the new head comes out, so
// several chains can have a common tail.
struct refcounted_he *Tarn_refcounted_he_new(struct refcounted_he *parent, SV *key, SV *value);
SV *Tarn_refcounted_he_fetch(const struct refcounted_he *chain, SV *keysv, const char *key, STRLEN klen, int flags, U32 hash);
HV *Tarn_refcounted_he_chain_2hv(const struct refcounted_he *chain);
void Tarn_refcounted_he_free(struct refcounted_he *he);
const char *Tarn_fetch_cop_label(struct refcounted_he *chain, STRLEN *len, U32 *flags);
// Labels live in the same kind of chain as the entries of Tarn_refcounted_he_new, so here too the
// returned head takes the place of the one passed in.
struct refcounted_he *Tarn_store_cop_label(struct refcounted_he *chain, const char *label, U32 flags);

/* ---- av.cpp: arrays ---- */
void Tarn_av_extend(AV *av, SSize_t key);
AV *Tarn_newAV(void);
IV Tarn_av_subscript(SV *sv);
bool Tarn_av_index(IV subscript, bool lval, I32 *keyp);
// Gives the address of the slot, so the caller can replace the element itself. Do not keep it
// across calls that may grow the array, for the slots can move.
SV **Tarn_av_fetch(AV *av, I32 key, I32 lval);
SV **Tarn_av_store(AV *av, I32 key, SV *val);
AV *Tarn_av_make(I32 size, SV **strp);
void Tarn_av_clear(AV *av);
void Tarn_av_undef(AV *av);
void Tarn_av_push(AV *av, SV *val);
SV *Tarn_av_pop(AV *av);
SV *Tarn_av_shift(AV *av);
void Tarn_av_unshift(AV *av, I32 num);
I32 Tarn_av_len(AV *av);
void Tarn_av_fill(AV *av, I32 fill);
SV *Tarn_av_delete(AV *av, I32 key, I32 flags);
bool Tarn_av_exists(AV *av, I32 key);
void Tarn_av_reify(AV *av);
// avp is the address of the caller's array pointer, so an array made on first use can be stored
// there.
void Tarn_av_create_and_push(AV **avp, SV *val);
SV **Tarn_av_create_and_unshift_one(AV **avp, SV *val);
SV **Tarn_av_arylen_p(AV *av);
IV *Tarn_av_iter_p(AV *av);

/* ---- scope.cpp: interpreter stacks, the save stack and scope exit ---- */
extern const char *const context_name[]; /* printable context types, for "Exiting %s via %s" */
// The stack may move, so go on with the returned pointer. Tarn_pp_tie calls it when fewer than
// items slots are free, and keeps its mark as an offset from TL_stack_base, which stays right
// after a move.
SV **Tarn_stack_grow(SV **sp, SV **p, SSize_t n);
STACK_SET *Tarn_new_stackinfo(I32 stitems, I32 cxitems);
// Switches to another argument stack: Tarn_pp_tie reads TL_stack_sp after this call to find where
// the constructor's arguments go, while its old pointers still reach the outer values.
void Tarn_push_stackinfo(I32 type);
// Undoes the last Tarn_push_stackinfo. Values left on the inner stack must be fetched first, as
// Tarn_pp_tie does with the constructor's result.
void Tarn_pop_stackinfo(void);
I32 Tarn_cxinc(void);
void Tarn_cx_dump(CX_FRAME *cx);
I32 *Tarn_markstack_grow(void);
void Tarn_push_scope(void);
void Tarn_pop_scope(void);
void Tarn_savestack_grow(void);
void Tarn_savestack_grow_cnt(I32 need);
void Tarn_tmps_grow(SSize_t n);
void Tarn_free_tmps(void);
// ptr has lost its type, so the type code is what tells the restoring side how to treat it; a
// wrong code compiles without a diagnostic.
void Tarn_save_pushptr(void *ptr, int type);
void Tarn_save_pushptrptr(void *ptr1, void *ptr2, int type);
void Tarn_save_pushi32ptr(I32 i, void *ptr, int type);
SV *Tarn_save_scalar(GV *gv);
SV *Tarn_save_svref(SV **sptr);
void Tarn_save_generic_svref(SV **sptr);
void Tarn_save_generic_pvref(char **str);
void Tarn_save_shared_pvref(char **str);
void Tarn_save_set_svflags(SV *sv, U32 mask, U32 val);
void Tarn_save_gp(GV *gv, I32 empty);
AV *Tarn_save_ary(GV *gv);
HV *Tarn_save_hash(GV *gv);
void Tarn_save_item(SV *item);
// The variable is written again when the scope is left, so the address has to be valid until then;
// a local of a function that returns earlier will not do.
void Tarn_save_bool(bool *boolp);
void Tarn_save_int(int *intp);
void Tarn_save_I8(I8 *bytep);
// Restoring writes the variable's full width, hence one function per integer size: an I32 saved
// through an I16 pointer would get just half its bytes back.
void Tarn_save_I16(I16 *intp);
void Tarn_save_I32(I32 *intp);
void Tarn_save_pptr(char **pptr);
void Tarn_save_vptr(void *ptr);
void Tarn_save_sptr(SV **sptr);
void Tarn_save_hptr(HV **hptr);
void Tarn_save_aptr(AV **aptr);
void Tarn_save_padsv_and_mortalize(PADOFFSET off);
void Tarn_save_clearsv(SV **svp);
void Tarn_save_delete(HV *hv, char *key, I32 klen);
void Tarn_save_hdelete(HV *hv, SV *keysv);
void Tarn_save_adelete(AV *av, I32 key);
void Tarn_save_destructor(DESTRUCTORFUNC_NOCONTEXT_t f, void *p);
void Tarn_save_destructor_x(DESTRUCTORFUNC_t f, void *p);
void Tarn_save_hints(void);
void Tarn_save_aelem_flags(AV *av, I32 idx, SV **sptr, U32 flags);
void Tarn_save_helem_flags(HV *hv, SV *key, SV **sptr, U32 flags);
I32 Tarn_save_alloc(I32 size, I32 pad);
// base is a height of the save stack: the entries above it are undone, the newest first, so a
// variable saved twice ends with its oldest value.
void Tarn_leave_scope(I32 base);

/* ---- sv_ref.cpp: references, blessing and objects ---- */
const char *Tarn_sv_reftype(const SV *sv, int ob);
// Tarn_pp_tie asks twice: an object as class operand has its constructor called as a method, and
// the constructor's result ties the variable only if it is an object.
bool Tarn_sv_isobject(SV *sv);
bool Tarn_sv_isa(SV *sv, const char *name);
SV *Tarn_newSVrv(SV *rv, const char *classname);
SV *Tarn_sv_setref_pv(SV *rv, const char *classname, void *pv);
SV *Tarn_sv_setref_iv(SV *rv, const char *classname, IV iv);
SV *Tarn_sv_setref_uv(SV *rv, const char *classname, UV uv);
SV *Tarn_sv_setref_nv(SV *rv, const char *classname, NV nv);
SV *Tarn_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n);
SV *Tarn_sv_bless(SV *sv, HV *stash);
void Tarn_sv_unref_flags(SV *ref, U32 flags);
void Tarn_sv_untaint(SV *sv);
bool Tarn_sv_tainted(SV *sv);
void Tarn_sv_reset(const char *s, HV *stash);
IO *Tarn_sv_2io(SV *sv);
// st and gvp are outputs beside the returned CV, through which the stash and the glob found on the
// way can be handed back.
CV *Tarn_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref);

/* ---- linorder.cpp: method lookup and class linearisation ---- */
struct linorder_meta *Tarn_linorder_meta_init(HV *stash);
SV *Tarn_linorder_get_private_data(struct linorder_meta *smeta, const struct linorder_alg *which);
SV *Tarn_linorder_set_private_data(struct linorder_meta *smeta, const struct linorder_alg *which, SV *data);
void Tarn_linorder_register(const struct linorder_alg *alg);
const struct linorder_alg *Tarn_linorder_get_from_name(SV *name);
void Tarn_linorder_set_linorder(struct linorder_meta *meta, SV *name);
// Multiple parents are flattened into one list, which fixes the order in which classes are
// searched for a method.
AV *Tarn_linorder_get_linear_isa(HV *stash);
void Tarn_linorder_isa_changed_in(HV *stash);
void Tarn_linorder_method_changed_in(HV *stash);
GV *Tarn_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level);
GV *Tarn_gv_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level);
GV *Tarn_gv_autoload4(HV *stash, SV *classname, const char *name, STRLEN len, I32 method);
GV *Tarn_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags);
// May return null, and a glob that is found need not hold code, so Tarn_pp_tie tests both gv and
// GvCV(gv). It passes autoload 1 for a constructor, while Tarn_pp_untie passes 0 for UNTIE, which
// a class may lack.
GV *Tarn_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload);
void Tarn_boot_core_linorder(void);

/* ---- gv.cpp: globs and stashes ---- */
GP *Tarn_newGP(GV *gv);
GP *Tarn_gp_ref(GP *gp);
void Tarn_gp_free(GV *gv);
void Tarn_gv_name_set(GV *gv, const char *name, U32 len, U32 flags);
void Tarn_gv_fullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
void Tarn_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
void Tarn_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi);
// S_errsv_pv uses it with SVt_PV to give the glob of $@ a scalar when GvSV finds none.
GV *Tarn_gv_add_by_type(GV *gv, svtype type);
HV *Tarn_gv_stashpvn(const char *name, U32 namelen, I32 flags);
HV *Tarn_gv_stashpv(const char *name, I32 flags);
// Tarn_pp_tie passes flags of 0 and takes a null result as a class that does not exist, dying with
// "Can't locate object method".
HV *Tarn_gv_stashsv(SV *sv, I32 flags);
GV *Tarn_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type);
GV *Tarn_gv_fetchpv(const char *nambeg, I32 add, svtype sv_type);
GV *Tarn_gv_fetchsv(SV *name, I32 flags, svtype sv_type);
GV *Tarn_gv_fetchfile_flags(const char *name, STRLEN namelen, U32 flags);
GV *Tarn_gv_fetchfile(const char *name);
SV *Tarn_gv_const_sv(GV *gv);
GV *Tarn_newGVgen(const char *pack);
void Tarn_gv_check(const HV *stash);
bool Tarn_is_gv_magical_sv(SV *name_sv, U32 flags);
void Tarn_gv_try_downgrade(GV *gv);
// S_propagate passes the result straight to strlen, so it must be a terminated string and not
// null.
const char *Tarn_cop_file(const COP *c);
TARN_NORETURN void Tarn_croak_xs_usage(const CV *cv, const char *params);

/* ---- mg.cpp: magic ---- */
void Tarn_despatch_signals(void);
MAGIC *Tarn_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name, I32 namlen);
// For a variable tied to itself Tarn_pp_tie passes obj as nullptr: if the variable held a counted
// reference to itself, its count could not fall to zero.
void Tarn_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen);
// Tarn_pp_tie and Tarn_pp_untie call it without a test, so it has to accept a value that has no
// such magic. In Tarn_pp_tie it removes an earlier tie before the new one is attached.
int Tarn_sv_unmagic(SV *sv, int type);
SV *Tarn_sv_rvweaken(SV *sv);
void Tarn_sv_add_backref(SV *tsv, SV *sv);
int Tarn_sv_kill_backrefs(SV *sv, AV *av);
int Tarn_mg_get(SV *sv);
int Tarn_mg_free(SV *sv);
// Null when there is no magic of that type. The tie ops test SvRMAGICAL first and skip the search
// for plain variables.
MAGIC *Tarn_mg_find(const SV *sv, int type);
// Takes its arguments in the order of Tarn_sv_add_backref, tsv first; both are SV pointers, so the
// compiler does not notice a swap.
void Tarn_sv_del_backref(SV *tsv, SV *sv);
int Tarn_mg_set(SV *sv);
U32 Tarn_mg_length(SV *sv);
I32 Tarn_mg_size(SV *sv);
int Tarn_mg_clear(SV *sv);
int Tarn_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen);
void Tarn_mg_localize(SV *sv, SV *nsv, bool setmagic);
void Tarn_mg_magical(SV *sv);
extern const char TL_no_modify[];
extern const char TL_no_helem_sv[];
extern const char TL_no_aelem[];
void Tarn_vivify_defelem(SV *sv);
void Tarn_emulate_cop_io(const COP *c, SV *sv);
// A const object has internal linkage in C++ unless it is declared extern, so the defining file
// has to see this declaration, or its table stays invisible to the linker.
extern const MGVTBL TL_vtbl_sv;
extern const MGVTBL TL_vtbl_env;
extern const MGVTBL TL_vtbl_envelem;
extern const MGVTBL TL_vtbl_sig;
extern const MGVTBL TL_vtbl_sigelem;
extern const MGVTBL TL_vtbl_pack;
extern const MGVTBL TL_vtbl_packelem;
extern const MGVTBL TL_vtbl_dbline;
extern const MGVTBL TL_vtbl_isa;
extern const MGVTBL TL_vtbl_isaelem;
extern const MGVTBL TL_vtbl_arylen;
extern const MGVTBL TL_vtbl_arylen_p;
extern const MGVTBL TL_vtbl_mglob;
extern const MGVTBL TL_vtbl_nkeys;
extern const MGVTBL TL_vtbl_taint;
extern const MGVTBL TL_vtbl_substr;
extern const MGVTBL TL_vtbl_vec;
extern const MGVTBL TL_vtbl_pos;
extern const MGVTBL TL_vtbl_bm;
extern const MGVTBL TL_vtbl_fm;
extern const MGVTBL TL_vtbl_uvar;
extern const MGVTBL TL_vtbl_defelem;
extern const MGVTBL TL_vtbl_regexp;
extern const MGVTBL TL_vtbl_regdata;
extern const MGVTBL TL_vtbl_regdatum;
extern const MGVTBL TL_vtbl_amagic;
extern const MGVTBL TL_vtbl_amagicelem;
extern const MGVTBL TL_vtbl_backref;
extern const MGVTBL TL_vtbl_ovrld;
extern const MGVTBL TL_vtbl_utf8;
extern const MGVTBL TL_vtbl_collxfrm;
extern const MGVTBL TL_vtbl_hintselem;
extern const MGVTBL TL_vtbl_hints;
/* the per-kind magic methods */
int Tarn_magic_clear_all_env(SV *sv, MAGIC *mg);
// The methods of the form int (SV *, MAGIC *) fit function pointers of one type. One whose
// parameters or result are changed alone no longer fits.
int Tarn_magic_clearenv(SV *sv, MAGIC *mg);
int Tarn_magic_clearhint(SV *sv, MAGIC *mg);
int Tarn_magic_clearhints(SV *sv, MAGIC *mg);
int Tarn_magic_clearisa(SV *sv, MAGIC *mg);
int Tarn_magic_clearpack(SV *sv, MAGIC *mg);
int Tarn_magic_clearsig(SV *sv, MAGIC *mg);
int Tarn_magic_freearylen_p(SV *sv, MAGIC *mg);
int Tarn_magic_get(SV *sv, MAGIC *mg);
int Tarn_magic_getarylen(SV *sv, MAGIC *mg);
int Tarn_magic_getdefelem(SV *sv, MAGIC *mg);
int Tarn_magic_getnkeys(SV *sv, MAGIC *mg);
int Tarn_magic_getpack(SV *sv, MAGIC *mg);
int Tarn_magic_getpos(SV *sv, MAGIC *mg);
int Tarn_magic_getsig(SV *sv, MAGIC *mg);
int Tarn_magic_getsubstr(SV *sv, MAGIC *mg);
int Tarn_magic_gettaint(SV *sv, MAGIC *mg);
int Tarn_magic_getuvar(SV *sv, MAGIC *mg);
int Tarn_magic_getvec(SV *sv, MAGIC *mg);
int Tarn_magic_killbackrefs(SV *sv, MAGIC *mg);
// Returns a U32 length and not an int status, so it cannot stand in a slot typed for the methods
// above.
U32 Tarn_magic_len(SV *sv, MAGIC *mg);
U32 Tarn_magic_regdata_cnt(SV *sv, MAGIC *mg);
int Tarn_magic_regdatum_get(SV *sv, MAGIC *mg);
int Tarn_magic_regdatum_set(SV *sv, MAGIC *mg);
int Tarn_magic_set(SV *sv, MAGIC *mg);
int Tarn_magic_set_all_env(SV *sv, MAGIC *mg);
int Tarn_magic_setamagic(SV *sv, MAGIC *mg);
int Tarn_magic_setarylen(SV *sv, MAGIC *mg);
int Tarn_magic_setcollxfrm(SV *sv, MAGIC *mg);
int Tarn_magic_setdbline(SV *sv, MAGIC *mg);
int Tarn_magic_setdefelem(SV *sv, MAGIC *mg);
int Tarn_magic_setenv(SV *sv, MAGIC *mg);
int Tarn_magic_sethint(SV *sv, MAGIC *mg);
int Tarn_magic_setisa(SV *sv, MAGIC *mg);
int Tarn_magic_setmglob(SV *sv, MAGIC *mg);
int Tarn_magic_setnkeys(SV *sv, MAGIC *mg);
int Tarn_magic_setpack(SV *sv, MAGIC *mg);
int Tarn_magic_setpos(SV *sv, MAGIC *mg);
int Tarn_magic_setregexp(SV *sv, MAGIC *mg);
int Tarn_magic_setsig(SV *sv, MAGIC *mg);
int Tarn_magic_setsubstr(SV *sv, MAGIC *mg);
int Tarn_magic_settaint(SV *sv, MAGIC *mg);
int Tarn_magic_setutf8(SV *sv, MAGIC *mg);
int Tarn_magic_setuvar(SV *sv, MAGIC *mg);
int Tarn_magic_setvec(SV *sv, MAGIC *mg);
U32 Tarn_magic_sizepack(SV *sv, MAGIC *mg);
int Tarn_magic_wipepack(SV *sv, MAGIC *mg);
int Tarn_magic_existspack(SV *sv, const MAGIC *mg);
int Tarn_magic_nextpack(SV *sv, MAGIC *mg, SV *key);
SV *Tarn_magic_scalarpack(HV *hv, MAGIC *mg);

/* ---- tarnio.cpp: the layered I/O library ---- */
/* tarnio.cpp: handles, layer lists, the registry, stacks, trace, layer strings, opening, the library's life */
void TarnIO_debug(const char *fmt, ...);
TarnIO TarnIO_allocate(void);
SV *TarnIO_clone(SV *proto);
int TarnIO_flush_all(void);
void TarnIOBase_flush_linebuf(void);
TarnIO_list *TarnIO_list_alloc(void);
void TarnIO_list_free(TarnIO_list *list);
void TarnIO_list_push(TarnIO_list *list, TarnIO_tab *tab, SV *arg);
TarnIO_list *TarnIO_clone_list(TarnIO_list *proto);
TarnIO_tab *TarnIO_layer_fetch(TarnIO_list *list, IV n, TarnIO_tab *def);
// n is the same index as in TarnIO_layer_fetch: a layer's table and its argument go into the list
// as a pair, through TarnIO_list_push.
SV *TarnIO_arg_fetch(TarnIO_list *list, IV n);
void TarnIO_define_layer(TarnIO_tab *tab);
TarnIO_tab *TarnIO_find_layer(const char *name, STRLEN len, int load);
SV *TarnIO_tab_sv(TarnIO_tab *tab);
TarnIO TarnIO_push(TarnIO f, TarnIO_tab *tab, const char *mode, SV *arg);
void TarnIO_pop(TarnIO f);
AV *TarnIO_get_layers(TarnIO f);
int TarnIO_parse_layers(TarnIO_list *list, const char *names);
void TarnIO_default_buffer(TarnIO_list *list);
TarnIO_list *TarnIO_default_layers(void);
TarnIO_tab *TarnIO_default_layer(IV n);
TarnIO_tab *TarnIO_layer_from_ref(SV *sv);
TarnIO_list *TarnIO_resolve_layers(const char *layers, const char *mode, int narg, SV **args);
int TarnIO_apply_layera(TarnIO f, const char *mode, TarnIO_list *layers, IV n, IV max);
int TarnIO_apply_layers(TarnIO f, const char *mode, const char *names);
int TarnIO_binmode(TarnIO f, int iotype, int mode, const char *names);
TarnIO TarnIO_openn(const char *layers, const char *mode, int fd, int imode, int perm, TarnIO f, int narg,
                    SV **args);
// mode is a buffer of the caller's, passed without a size, so it must have room for the longest
// mode string and its terminator.
char TarnIO_intmode2str(int rawmode, char *mode, int *writing);
char *TarnIO_modestr(TarnIO f, char *buf);
void TarnIO_stdstreams(void);
void TarnIO_init(void);
void TarnIO_destruct(void);
void TarnIO_cleantable(TarnIOl **tablep);
void TarnIO_cleanup(void);
void TarnIO_teardown(void);
TarnIO Tarn_TarnIO_stdin(void);
TarnIO Tarn_TarnIO_stdout(void);
TarnIO Tarn_TarnIO_stderr(void);
TarnIO TarnIO_fdopen(int fd, const char *mode);
TarnIO TarnIO_open(const char *path, const char *mode);
// The handle comes last, as in C's freopen, whereas TarnIO_putc and TarnIO_puts below take it
// first, the other way round from C's putc and fputs.
TarnIO TarnIO_reopen(const char *path, const char *mode, TarnIO f);
TarnIO TarnIO_tmpfile(void);
TARN_NORETURN void TarnIO_getname(TarnIO f, char *buf);
// An int and not a char, so that an end-of-file value can be told from the byte FF; storing the
// result in a char first loses the difference.
int TarnIO_getc(TarnIO f);
int TarnIO_ungetc(TarnIO f, int ch);
int TarnIO_putc(TarnIO f, int ch);
int TarnIO_puts(TarnIO f, const char *s);
void TarnIO_rewind(TarnIO f);
int TarnIO_vprintf(TarnIO f, const char *fmt, va_list ap);
int TarnIO_printf(TarnIO f, const char *fmt, ...);
int TarnIO_stdoutf(const char *fmt, ...);
// n is the size of s, which C's vsprintf does not take. It is an int, so the size must not go
// above 2147483647.
int TarnIO_vsprintf(char *s, int n, const char *fmt, va_list ap);
int TarnIO_sprintf(char *s, int n, const char *fmt, ...);
int TarnIO_getpos(TarnIO f, SV *pos);
int TarnIO_setpos(TarnIO f, SV *pos);
const char *Tarn_TarnIO_context_layers(const char *mode);
int tarnsio_binmode(FILE *fp, int iotype, int mode);

/* tarnio_base.cpp: dispatch, the generic methods and the pseudo-layers */
SSize_t Tarn_TarnIO_read(TarnIO f, void *vbuf, Size_t count);
SSize_t Tarn_TarnIO_unread(TarnIO f, const void *vbuf, Size_t count);
SSize_t Tarn_TarnIO_write(TarnIO f, const void *vbuf, Size_t count);
// Returns an int status and not the new position, as lseek would; the position comes from
// Tarn_TarnIO_tell.
int Tarn_TarnIO_seek(TarnIO f, Off_t offset, int whence);
Off_t Tarn_TarnIO_tell(TarnIO f);
int Tarn_TarnIO_flush(TarnIO f);
int Tarn_TarnIO_fill(TarnIO f);
int Tarn_TarnIO_eof(TarnIO f);
int Tarn_TarnIO_error(TarnIO f);
void Tarn_TarnIO_clearerr(TarnIO f);
void Tarn_TarnIO_setlinebuf(TarnIO f);
int Tarn_TarnIO_fileno(TarnIO f);
int TarnIO__close(TarnIO f);
int Tarn_TarnIO_close(TarnIO f);
STDCHAR *Tarn_TarnIO_get_base(TarnIO f);
SSize_t Tarn_TarnIO_get_bufsiz(TarnIO f);
STDCHAR *Tarn_TarnIO_get_ptr(TarnIO f);
SSize_t Tarn_TarnIO_get_cnt(TarnIO f);
// ptr and cnt describe one state: after taking 5 bytes, ptr goes up by 5 and cnt down by 5. Moving
// one without the other would repeat or skip bytes.
void Tarn_TarnIO_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt);
void Tarn_TarnIO_set_cnt(TarnIO f, SSize_t cnt);
int TarnIO_isutf8(TarnIO f);
int TarnIO_has_base(TarnIO f);
int TarnIO_has_cntptr(TarnIO f);
int TarnIO_canset_cnt(TarnIO f);
int TarnIO_fast_gets(TarnIO f);
TarnIO TarnIO_fdupopen(TarnIO f, void *param, int flags);
SV *TarnIO_sv_dup(SV *arg, void *param);
// The _pushed methods of the other layers have this same signature, so that they can fill the same
// slot of a TarnIO_tab; a change here has to be made in each of them.
IV TarnIOBase_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
IV TarnIOBase_popped(TarnIO f);
// Takes a handle and returns an IV, as the layers' flush and close methods do, so it can take the
// place of one that has nothing to do.
IV TarnIOBase_noop_ok(TarnIO f);
IV TarnIOBase_noop_fail(TarnIO f);
SSize_t TarnIOBase_read(TarnIO f, void *vbuf, Size_t count);
SSize_t TarnIOBase_unread(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOBase_close(TarnIO f);
IV TarnIOBase_close_below(TarnIO f);
IV TarnIOBase_fileno(TarnIO f);
IV TarnIOBase_eof(TarnIO f);
IV TarnIOBase_error(TarnIO f);
void TarnIOBase_clearerr(TarnIO f);
void TarnIOBase_setlinebuf(TarnIO f);
IV TarnIOBase_binmode(TarnIO f);
TarnIO TarnIOBase_dup(TarnIO f, TarnIO o, void *param, int flags);
IV TarnIOUtf8_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
IV TarnIOPop_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
IV TarnIORaw_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
TarnIO TarnIORaw_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                      TarnIO old, int narg, SV **args);
// Without extern this line would define a table in each file that includes the header. Not being
// const, the table can be changed at run time.
extern TarnIO_tab TarnIO_raw;
extern TarnIO_tab TarnIO_utf8;
extern TarnIO_tab TarnIO_byte;
extern TarnIO_tab TarnIO_remove;

/* tarnio_unix.cpp: the unix layer and the descriptor counts */
void TarnIOUnix_refcnt_inc(int fd);
// Counts go by descriptor number and not by handle, so handles that share a descriptor share its
// count; each TarnIOUnix_refcnt_inc needs its own decrement.
int TarnIOUnix_refcnt_dec(int fd);
int TarnIOUnix_oflags(const char *mode);
void TarnIOUnix_setfd(TarnIO f, int fd, int imode);
IV TarnIOUnix_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
// Has the same parameters as TarnIORaw_open, TarnIOBuf_open and TarnIOStdio_open, so the four can
// be called through one pointer type. args holds narg values, and n is an index into layers.
TarnIO TarnIOUnix_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                       TarnIO f, int narg, SV **args);
IV TarnIOUnix_fileno(TarnIO f);
SSize_t TarnIOUnix_read(TarnIO f, void *vbuf, Size_t count);
SSize_t TarnIOUnix_write(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOUnix_seek(TarnIO f, Off_t offset, int whence);
Off_t TarnIOUnix_tell(TarnIO f);
IV TarnIOUnix_close(TarnIO f);
TarnIO TarnIOUnix_dup(TarnIO f, TarnIO o, void *param, int flags);
extern TarnIO_tab TarnIO_unix;

/* tarnio_buf.cpp: the buffering and pending layers */
int TarnIOBuf_write_below(TarnIO f, const void *vbuf, Size_t count, Size_t *done);
IV TarnIOBuf_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
TarnIO TarnIOBuf_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                      TarnIO f, int narg, SV **args);
STDCHAR *TarnIOBuf_get_base(TarnIO f);
// Unsigned here, while Tarn_TarnIO_get_bufsiz gives an SSize_t, so a negative result can come from
// the general function alone.
Size_t TarnIOBuf_bufsiz(TarnIO f);
STDCHAR *TarnIOBuf_get_ptr(TarnIO f);
SSize_t TarnIOBuf_get_cnt(TarnIO f);
void TarnIOBuf_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt);
SSize_t TarnIOBuf_read(TarnIO f, void *vbuf, Size_t count);
SSize_t TarnIOBuf_write(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOBuf_flush(TarnIO f);
IV TarnIOBuf_fill(TarnIO f);
SSize_t TarnIOBuf_unread(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOBuf_seek(TarnIO f, Off_t offset, int whence);
Off_t TarnIOBuf_tell(TarnIO f);
IV TarnIOBuf_popped(TarnIO f);
IV TarnIOBuf_close(TarnIO f);
TarnIO TarnIOBuf_dup(TarnIO f, TarnIO o, void *param, int flags);
IV TarnIOPending_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
SSize_t TarnIOPending_read(TarnIO f, void *vbuf, Size_t count);
void TarnIOPending_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt);
IV TarnIOPending_flush(TarnIO f);
IV TarnIOPending_fill(TarnIO f);
IV TarnIOPending_seek(TarnIO f, Off_t offset, int whence);
IV TarnIOPending_close(TarnIO f);
extern TarnIO_tab TarnIO_tarnio;
extern TarnIO_tab TarnIO_pending;

/* tarnio_crlf.cpp and tarnio_mmap.cpp: the crlf and mmap layers */
IV TarnIOCrlf_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
IV TarnIOCrlf_binmode(TarnIO f);
// A CR LF pair takes two bytes in the buffer but is one newline to the reader, so the count cannot
// simply be the number of buffered bytes.
SSize_t TarnIOCrlf_get_cnt(TarnIO f);
void TarnIOCrlf_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt);
// A newline grows to two bytes on its way down: "a\n" with a count of 2 becomes three bytes, so
// positions below differ from what the caller has written.
SSize_t TarnIOCrlf_write(TarnIO f, const void *vbuf, Size_t count);
SSize_t TarnIOCrlf_unread(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOCrlf_flush(TarnIO f);
extern TarnIO_tab TarnIO_crlf;
IV TarnIOMmap_map(TarnIO f);
// Addresses inside a mapping end with it, so a pointer from TarnIOMmap_get_base must not be used
// after this call.
IV TarnIOMmap_unmap(TarnIO f);
STDCHAR *TarnIOMmap_get_base(TarnIO f);
IV TarnIOMmap_fill(TarnIO f);
IV TarnIOMmap_flush(TarnIO f);
SSize_t TarnIOMmap_unread(TarnIO f, const void *vbuf, Size_t count);
SSize_t TarnIOMmap_write(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOMmap_close(TarnIO f);
TarnIO TarnIOMmap_dup(TarnIO f, TarnIO o, void *param, int flags);
extern TarnIO_tab TarnIO_mmap;

/* tarnio_stdio.cpp: the stdio layer and FILE exchange */
const char *TarnIOStdio_mode(const char *mode, char *tmode);
IV TarnIOStdio_pushed(TarnIO f, const char *mode, SV *arg, TarnIO_tab *tab);
TarnIO TarnIOStdio_open(TarnIO_tab *self, TarnIO_list *layers, IV n, const char *mode, int fd, int imode, int perm,
                        TarnIO f, int narg, SV **args);
IV TarnIOStdio_fileno(TarnIO f);
SSize_t TarnIOStdio_read(TarnIO f, void *vbuf, Size_t count);
SSize_t TarnIOStdio_write(TarnIO f, const void *vbuf, Size_t count);
SSize_t TarnIOStdio_unread(TarnIO f, const void *vbuf, Size_t count);
IV TarnIOStdio_seek(TarnIO f, Off_t offset, int whence);
Off_t TarnIOStdio_tell(TarnIO f);
IV TarnIOStdio_flush(TarnIO f);
IV TarnIOStdio_fill(TarnIO f);
IV TarnIOStdio_eof(TarnIO f);
IV TarnIOStdio_error(TarnIO f);
void TarnIOStdio_clearerr(TarnIO f);
void TarnIOStdio_setlinebuf(TarnIO f);
int TarnIOStdio_invalidate_fileno(FILE *stdio);
IV TarnIOStdio_close(TarnIO f);
TarnIO TarnIOStdio_dup(TarnIO f, TarnIO o, void *param, int flags);
TarnIO TarnIO_importFILE(FILE *stdio, const char *mode);
// A FILE has a buffer of its own beside the handle's, so output written through one has to be
// flushed before the other is used, or the bytes can arrive out of order.
FILE *TarnIO_exportFILE(TarnIO f, const char *mode);
FILE *TarnIO_findFILE(TarnIO f);
void TarnIO_releaseFILE(TarnIO p, FILE *f);
extern TarnIO_tab TarnIO_stdio;

/* sv_gets.cpp: reading records */
char *Tarn_sv_gets(SV *sv, TarnIO fp, I32 append);

/* ---- op.cpp: op records, construction, lifetime, custom ops ---- */
OP **S_hold_op(OP *o);
// Takes the OP ** that S_hold_op returns and not the op itself, so that address has to be kept for
// as long as the op is held.
void S_let_go_op(OP **held);
const char *Tarn_custom_op_name(const OP *o);
const char *Tarn_custom_op_desc(const OP *o);
OP *Tarn_unimplemented_op(void);
OP *Tarn_newOP(I32 type, I32 flags);
OP *Tarn_newUNOP(I32 type, I32 flags, OP *first);
OP *Tarn_newBINOP(I32 type, I32 flags, OP *first, OP *last);
OP *Tarn_newLISTOP(I32 type, I32 flags, OP *first, OP *last);
OP *Tarn_newSVOP(I32 type, I32 flags, SV *sv);
OP *Tarn_newGVOP(I32 type, I32 flags, GV *gv);
OP *Tarn_newPVOP(I32 type, I32 flags, char *pv);
OP *Tarn_convert(I32 type, I32 flags, OP *o);
OP *Tarn_newNULLLIST(void);
OP *Tarn_newSLICEOP(I32 flags, OP *subscript, OP *listval);
// The builders return the root of the resulting tree, which need not be either argument, so go on
// with the result and not with the pointers passed in.
OP *Tarn_append_elem(I32 type, OP *first, OP *last);
OP *Tarn_prepend_elem(I32 type, OP *first, OP *last);
OP *Tarn_append_list(I32 type, LISTOP *first, LISTOP *last);
OP *Tarn_sawparens(OP *o);
OP *Tarn_invert(OP *o);
OP *Tarn_jmaybe(OP *o);
void Tarn_op_free(OP *o);
void Tarn_op_clear(OP *o);
void Tarn_op_null(OP *o);
void Tarn_op_refcnt_lock(void);
// Belongs after Tarn_op_refcnt_lock on each way out, early returns included, for the pair are
// plain calls and no destructor does the unlocking.
void Tarn_op_refcnt_unlock(void);
int Tarn_block_start(int full);
// floor is the number that Tarn_block_start returned for the same block; nested blocks end in
// reverse order, each with its own value.
OP *Tarn_block_end(I32 floor, OP *seq);
OP *Tarn_scope(OP *o);
void Tarn_newPROG(OP *o);
/* shared by the op builders of op*.cpp */
void S_op_set_type(OP *o, I32 type);
OP *S_check(I32 type, OP *o);
void S_op_destroy(OP *o);
OP *S_force_list(OP *o);
OP *S_newDEFSVOP(void);
OP *S_linklist(OP *o);
/* builders of later areas: not yet built */
OP *Tarn_pmruntime(OP *o, OP *expr, bool isreg);
OP *Tarn_newPMOP(I32 type, I32 flags);
I32 Tarn_regcurly(const char *s);

/* ---- op_ctx.cpp: context propagation; lvalue and reference context ---- */
OP *Tarn_scalar(OP *o);
OP *Tarn_scalarvoid(OP *o);
// Context given at compile time decides results at run time: Tarn_pp_gmtime pushes nine values
// when TarnPP_gimme reports G_ARRAY and one string otherwise.
OP *Tarn_list(OP *o);
OP *S_scalarseq(OP *o);
OP *S_scalarboolean(OP *o);
OP *S_listkids(OP *o);
OP *Tarn_mod(OP *o, I32 type);
OP *Tarn_doref(OP *o, I32 type, bool set_op_ref);
OP *Tarn_localize(OP *o, I32 lex);
OP *Tarn_bind_match(I32 type, OP *left, OP *right);

/* ---- op_logic.cpp: logical, conditional and range ops; loops, loop exits, given and when ---- */
OP *Tarn_newLOGOP(I32 type, I32 flags, OP *first, OP *other);
// Takes the addresses of both operands, so it can replace them in the caller, which Tarn_newLOGOP
// with its plain pointers cannot.
OP *S_new_logop(I32 type, I32 flags, OP **firstp, OP **otherp);
OP *Tarn_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop);
OP *S_ref_array_or_hash(OP *cond);
OP *Tarn_newRANGE(I32 flags, OP *left, OP *right);
OP *Tarn_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block);
OP *Tarn_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block, OP *cont,
                    I32 has_my);
OP *Tarn_newFOROP(I32 flags, char *label, line_t forline, OP *sv, OP *expr, OP *block, OP *cont);
OP *Tarn_newLOOPEX(I32 type, OP *label);
OP *Tarn_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off);
OP *Tarn_newWHENOP(OP *cond, OP *block);

/* ---- op_stmt.cpp: statements and assignment ---- */
OP *Tarn_newSTATEOP(I32 flags, char *label, OP *o);
OP *Tarn_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right);

/* ---- pad.cpp: lexical pads and closures ---- */
PADLIST *Tarn_pad_new(int flags);
void Tarn_pad_undef(CV *cv);
PADOFFSET Tarn_pad_add_name(const char *name, STRLEN len, U32 flags, HV *typestash, HV *ourstash);
// An op's target is a pad slot: S_joined_message finds it as TL_curpad[TL_op->op_targ] and writes
// over it on each run, so a result that must last has to be copied.
PADOFFSET Tarn_pad_alloc(I32 optype, U32 tmptype);
PADOFFSET Tarn_pad_add_anon(SV *sv, I32 op_type);
PADOFFSET Tarn_pad_findmy(const char *name, STRLEN len, U32 flags);
PADOFFSET Tarn_find_rundefsvoffset(void);
void Tarn_pad_block_start(int full);
U32 Tarn_intro_my(void);
void Tarn_pad_leavemy(void);
void Tarn_pad_swipe(PADOFFSET po, bool refadjust);
void Tarn_pad_free(PADOFFSET po);
void Tarn_pad_tidy(int type);
// depth tells levels of recursion apart: a sub that calls itself needs separate variables at each
// level.
void Tarn_pad_push(PADLIST *padlist, int depth);
CV *Tarn_cv_clone(CV *proto);
void Tarn_pad_fixup_inner_anons(PADLIST *padlist, CV *old_cv, CV *new_cv);
HV *Tarn_pad_compname_type(PADOFFSET po);
void Tarn_do_dump_pad(I32 level, TarnIO file, PADLIST *padlist, int full);

/* ---- cv.cpp: code values and sub definition ---- */
I32 Tarn_start_subparse(I32 is_format, U32 flags);
// floor is the value from Tarn_start_subparse, which has to be called before the body is compiled.
// Tarn_newSUB is the form without attributes.
CV *Tarn_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
CV *Tarn_newSUB(I32 floor, OP *o, OP *proto, OP *block);
CV *Tarn_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
void Tarn_newFORM(I32 floor, OP *o, OP *block);
CV *Tarn_newCONSTSUB(HV *stash, const char *name, SV *sv);
void Tarn_cv_ckproto_len(const CV *cv, const GV *gv, const char *p, STRLEN len);
SV *Tarn_op_const_sv(const OP *o, CV *cv);
SV *Tarn_cv_const_sv(const CV *cv);
void Tarn_cv_undef(CV *cv);
void const_sv_xsub(CV *cv);

/* ---- op_decl.cpp: declarations and attributes ---- */
PADOFFSET Tarn_allocmy(const char *name, STRLEN len, U32 flags);
OP *Tarn_my_attrs(OP *o, OP *attrs);
void S_apply_attrs(HV *stash, SV *target, OP *attrs, bool for_my); /* shared with sub definition */
void Tarn_apply_attrs_string(const char *stashpv, CV *cv, const char *attrstr, STRLEN len);

/* ---- op_use.cpp: compile-time package, use and require ---- */
void Tarn_package(OP *o);
void Tarn_package_version(OP *v);
void Tarn_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg);
// The variable tail has no count and no type checking: a plain 0 is passed as an int and not as a
// null pointer, so cast whatever is meant as an SV pointer.
void Tarn_load_module(U32 flags, SV *name, SV *ver, ...);
void Tarn_vload_module(U32 flags, SV *name, SV *ver, va_list *args);
OP *Tarn_dofile(OP *term, I32 force_builtin);

/* ---- pp_ctl.cpp: control flow: context queries, unwinding, eval scopes of native callers ---- */
void Tarn_qerror(SV *err);
CV *Tarn_find_runcv(U32 *db_seqp);
I32 Tarn_block_gimme(void);
I32 Tarn_dowantarray(void);
I32 Tarn_is_lvalue_sub(void);
void Tarn_dounwind(I32 cxix);
I32 Tarn_dopoptosub_at(const CX_FRAME *cxstk, I32 startingblock);
// Gives an index into the context stack, the kind of number Tarn_dounwind takes; being signed, it
// has room to say that no loop was found.
I32 Tarn_dopoptoloop(I32 startingblock);
I32 Tarn_dopoptolabel(const char *label);
CX_FRAME *Tarn_create_eval_scope(U32 flags);
// Belongs to one earlier Tarn_create_eval_scope; a way out that leaves it out would leave that
// scope open.
void Tarn_delete_eval_scope(void);

/* ---- call.cpp: calls from native code into scripts ---- */
SV *Tarn_get_sv(const char *name, I32 flags);
AV *Tarn_get_av(const char *name, I32 flags);
HV *Tarn_get_hv(const char *name, I32 flags);
CV *Tarn_get_cvn_flags(const char *name, STRLEN len, I32 flags);
CV *Tarn_get_cv(const char *name, I32 flags);
// Push a mark and the arguments and set TL_stack_sp before the call. With G_SCALAR one result is
// on top afterwards. S_propagate adds G_EVAL | G_KEEPERR, so that an error inside the method does
// not replace $@.
I32 Tarn_call_sv(SV *sv, I32 flags);
I32 Tarn_call_pv(const char *sub_name, I32 flags);
// The object is the first argument above the mark. Tarn_pp_tie uses this form when its class
// operand is an object, so it looks up no glob beforehand.
I32 Tarn_call_method(const char *methname, I32 flags);
// No count is passed for argv, so the array has to end with a null pointer.
I32 Tarn_call_argv(const char *sub_name, I32 flags, char **argv);
I32 Tarn_eval_sv(SV *sv, I32 flags);
SV *Tarn_eval_pv(const char *p, I32 croak_on_error);
// Takes a file name, not a class name. S_dbm_constructor loads "AnyDBM_File.tmd" and then looks
// for TIEHASH again, since loading can create what the first lookup missed.
void Tarn_require_pv(const char *pv);

/* ---- pp_elem.cpp: array and hash access, list assignment and iteration ---- */
SV *Tarn_vivify_ref(SV *sv, U32 to_what);

/* ---- dump.cpp: dumpers (not yet built) ---- */
void Tarn_dump_indent(I32 level, TarnIO file, const char *pat, ...);

/* ---- opcode.cpp: the op tables; op check routines and run-time functions by op type ---- */
extern const char *const TL_op_name[];
// The tables of this group are indexed by op type, so a new type needs an entry at the same place
// in each of them; one left out shifts the entries after it.
extern const char *const TL_op_desc[];
extern Tarn_check_t TL_check[];
// An entry is a function without parameters that returns the op to run next; the Tarn_pp_
// functions of the time and tie ops return op_next.
extern Tarn_ppaddr_t TL_ppaddr[];
extern const U32 TL_opargs[];
// A check routine can return another op than the one it was given, so the caller goes on with the
// result.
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
// Op functions have no parameters: the operands lie on the stack up to TL_stack_sp, the op is
// TL_op, and a changed stack pointer has to be stored before returning.
OP *Tarn_pp_aassign(void);
OP *Tarn_pp_abs(void);
OP *Tarn_pp_accept(void);
OP *Tarn_pp_add(void);
OP *Tarn_pp_aeach(void);
OP *Tarn_pp_aelem(void);
OP *Tarn_pp_aelemfast(void);
OP *Tarn_pp_akeys(void);
// Takes the seconds and leaves what remained of an earlier alarm, 0 when none was set.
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
// Takes three operands, the hash, the file and the mode, and leaves one. Opening is tried for read
// and write first and, when that gives no object, read-only.
OP *Tarn_pp_dbmopen(void);
OP *Tarn_pp_dbstate(void);
OP *Tarn_pp_defined(void);
OP *Tarn_pp_delete(void);
// Leaves through Tarn_die on each path, so the op after it is not reached from here. A message
// without text falls back on $@ and then on "Died".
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
// Also runs localtime, for which no function is declared: op_type, compared with OP_LOCALTIME,
// chooses the conversion and the name in the warnings.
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
// Leaves the whole seconds that passed. Without an operand it waits in pause, which ends only when
// a signal arrives.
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
// Calls TIEHASH, TIEARRAY, TIEHANDLE or TIESCALAR by the type of the variable. The result is
// pushed even when it is no object; an earlier tie then stays in place.
OP *Tarn_pp_tie(void);
// Replaces its operand with a copy of the tie's object, or with undef, and leaves the variable as
// it was: a glob without an IO is not given one.
OP *Tarn_pp_tied(void);
OP *Tarn_pp_time(void);
// Leaves four times in list context, otherwise the process's own user time alone.
OP *Tarn_pp_tms(void);
// Stores TL_stack_sp before Tarn_do_trans and reads it again after, so the count is pushed in the
// right place even if that call has moved the stack.
OP *Tarn_pp_trans(void);
OP *Tarn_pp_truncate(void);
OP *Tarn_pp_uc(void);
OP *Tarn_pp_ucfirst(void);
OP *Tarn_pp_umask(void);
OP *Tarn_pp_undef(void);
OP *Tarn_pp_unpack(void);
OP *Tarn_pp_unshift(void);
OP *Tarn_pp_unstack(void);
// Leaves a true value whether or not the variable was tied. A UNTIE method gets the object and the
// number of references beyond the tie's own: with 3 in all it gets 2.
OP *Tarn_pp_untie(void);
OP *Tarn_pp_vec(void);
OP *Tarn_pp_wait(void);
OP *Tarn_pp_waitpid(void);
OP *Tarn_pp_wantarray(void);
// Takes its own text first, then $@ with "\t...caught" added, then "Warning: something's wrong",
// and leaves a true value.
OP *Tarn_pp_warn(void);
OP *Tarn_pp_xor(void);
// Declared above as well, under op.cpp. C++ allows this as long as both declarations agree, so
// change them together.
OP *Tarn_unimplemented_op(void);

/* ---- env.cpp: the process environment ---- */
void Tarn_my_setenv(const char *nam, const char *val);
void Tarn_my_clearenv(void);
void Tarn_env_release(void);
char *Tarn_find_script(const char *scriptname, bool dosearch, const char *const *search_ext, I32 flags);

/* ---- pp_num.cpp: numeric operators and the overloading hand-off of the operator ops ---- */
bool Tarn_try_amagic_bin(int method, bool targeted);
bool Tarn_try_amagic_un(int method);

/* ---- pp_print.cpp: print, say and reading lines ---- */
OP *Tarn_do_readline(void);
bool Tarn_do_print(SV *sv, TarnIO fp);

/* ---- sig.cpp: signals ---- */
extern const char *const TL_sig_name[];
extern const int TL_sig_num[];
void Tarn_sig_tables_init(void);
int Tarn_whichsig(const char *sig);
Sighandler_t Tarn_rsignal(int sig, Sighandler_t handler);
Sighandler_t Tarn_rsignal_state(int sig);
int Tarn_rsignal_save(int sig, Sighandler_t handler, struct sigaction *save);
// save must be the structure that Tarn_rsignal_save filled for the same signal, so keep it alive
// between the two calls.
int Tarn_rsignal_restore(int sig, struct sigaction *save);
// This is the three-argument form that POSIX defines for handlers installed with SA_SIGINFO. Such
// a handler can interrupt any instruction, so it is limited to async-signal-safe work.
void Tarn_csighandler(int sig, siginfo_t *info, void *context);
void Tarn_sighandler(int sig, siginfo_t *info, void *context);
// Runs handlers at a point the interpreter chooses: Tarn_pp_sleep calls it when TL_sig_pending is
// set, and reloads its stack pointer afterwards.
void Tarn_despatch_signals(void);
void Tarn_restore_sigmask(SV *save_sv);

/* ---- toke_num.cpp: numbers, version literals, words and identifiers ---- */
union tarn_yystype;
// The union is declared by name alone in this header, which is enough to pass pointers to it; code
// that reads the token's value needs the full definition.
char *Tarn_scan_num(const char *start, union tarn_yystype *lvalp);
char *Tarn_scan_vstring(const char *s, const char *e, SV *sv);
int Tarn_keyword_plugin_standard(char *keyword_ptr, STRLEN keyword_len, OP **op_ptr);

/* ---- toke_quote.cpp: delimited strings, escapes, interpolation levels, here-documents ---- */
void Tarn_pmflag(U32 *pmfl, int ch);

/* ---- toke_filter.cpp: source filters and script encodings ---- */
SV *Tarn_filter_add(I32 (*funcp)(int, SV *, int), SV *datasv);
void Tarn_filter_del(I32 (*funcp)(int, SV *, int));
I32 Tarn_filter_read(int idx, SV *buf_sv, int maxlen);

/* ---- toke*.cpp, keywords.cpp: the lexer ---- */
struct parser_state;
void Tarn_lex_start(SV *line, TarnIO rsfp, bool new_filters);
void Tarn_parser_free(const struct parser_state *parser);
void Tarn_lex_end(void);
bool Tarn_lex_bufutf8(void);
// Pointers into the line buffer, such as those given to Tarn_lex_read_to, may be stale once the
// buffer has grown; go on from the returned one.
char *Tarn_lex_grow_linestr(STRLEN len);
void Tarn_lex_stuff_pvn(const char *pv, STRLEN len, U32 flags);
void Tarn_lex_stuff_sv(SV *sv, U32 flags);
void Tarn_lex_unstuff(char *ptr);
void Tarn_lex_read_to(char *ptr);
void Tarn_lex_discard_to(char *ptr);
bool Tarn_lex_next_chunk(U32 flags);
I32 Tarn_lex_peek_unichar(U32 flags);
// Consumes the character that Tarn_lex_peek_unichar leaves in place. An I32 holds code points up
// to 10FFFF hex and has negative numbers to spare for other outcomes.
I32 Tarn_lex_read_unichar(U32 flags);
void Tarn_lex_read_space(U32 flags);
I32 Tarn_yylex(void);
I32 Tarn_yyerror(const char *s);
int Tarn_parser_error_count(void);
I32 Tarn_parser_in_my(void);
I32 Tarn_keyword(const char *name, I32 len, bool all_keywords);
NV Tarn_str_to_version(SV *sv);

/* ---- overload.cpp: operator overloading ---- */
extern const char *const TL_AMG_names[69];
// Runs in step with TL_AMG_names: entry i is the length of name i. Both have 69 entries, so a new
// operator changes both arrays and both bounds, and a name can have at most 255 bytes.
extern const U8 TL_AMG_namelens[69];
int Tarn_Gv_AMupdate(HV *stash, bool destructing);
CV *Tarn_gv_handler(HV *stash, I32 id);
SV *Tarn_amagic_call(SV *left, SV *right, int method, int flags);
int Tarn_magic_freeovrld(SV *sv, MAGIC *mg);

/* ---- ck.cpp: the generic operand check; the diagnostics shared by the check routines ---- */
OP *S_no_fh_allowed(OP *o);
OP *S_too_few_arguments(OP *o, const char *name);
OP *S_too_many_arguments(OP *o, const char *name);
void S_bad_type(I32 n, const char *t, const char *name, const OP *kid);
void S_no_bareword_allowed(const OP *o);
const char *S_gv_ename(const GV *gv);
bool S_is_handle_constructor(const OP *o, I32 numargs);

/* ---- pp_ref.cpp: reference and dereference ops ---- */
extern const char TL_no_usym[];
extern const char TL_no_localize_ref[];
SV *Tarn_amagic_deref_call(SV *ref, int method);
// spp is the address of the caller's stack pointer, so a changed stack position gets back to the
// op function, as with &sp in Tarn_pp_trans.
GV *Tarn_softref2xv(SV *sv, const char *what, svtype type, SV ***spp);

/* ---- pp_bit.cpp: bitwise operators and the string bit engine ---- */
void Tarn_do_vop(I32 type, SV *targ, SV *left, SV *right);

/* ---- pp_incdec.cpp: increments, undef, and the chop and chomp engines ---- */
void Tarn_do_chop(SV *targ, SV *sv);
I32 Tarn_do_chomp(SV *sv);

/* ---- op_fold.cpp: constant folding ---- */
OP *S_fold_constants(OP *o);
OP *S_gen_constant_list(OP *o);

/* ---- op_ref.cpp: reference builders and anonymous constructors ---- */
OP *Tarn_newSVREF(OP *o);
/* ---- ck_misc.cpp: the special-purpose check routines ---- */
PADOFFSET S_lexical_defsv(void);
GV *S_builtin_override(const char *name, STRLEN len);
// gv is what S_builtin_override returned for the name, so this call comes after a lookup that
// found something.
OP *S_call_override(GV *gv, OP *args);
OP *Tarn_newAVREF(OP *o);
OP *Tarn_newHVREF(OP *o);
OP *Tarn_newGVREF(I32 type, OP *o);
OP *Tarn_newCVREF(I32 flags, OP *o);
OP *Tarn_newANONLIST(OP *o);
OP *Tarn_newANONHASH(OP *o);
OP *Tarn_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block);
OP *Tarn_newANONSUB(I32 floor, OP *proto, OP *block);
OP *Tarn_oopsAV(OP *o);
OP *Tarn_oopsHV(OP *o);

/* ---- peep.cpp: the peephole optimizer ---- */
void Tarn_peep(OP *o);

/* ---- pp_sub.cpp: sub calls ---- */
SV *S_sub_scalar_value(SV *sv, CV *cv);
void Tarn_sub_crush_depth(CV *cv);

/* ---- vutil.cpp: version objects ---- */
const char *Tarn_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv, int *ssaw_decimal,
                                 int *swidth, bool *salpha);
// The version goes into rv, which leaves the returned pointer free to show where in s the scan
// ended.
const char *Tarn_scan_version(const char *s, SV *rv, bool qv);
SV *Tarn_new_version(SV *ver);
SV *Tarn_upg_version(SV *ver, bool qv);
bool Tarn_vverify(SV *vs);
SV *Tarn_vnumify(SV *vs);
SV *Tarn_vnormal(SV *vs);
SV *Tarn_vstringify(SV *vs);
int Tarn_vcmp(SV *lhv, SV *rhv);

/* ---- stand-ins for parts not yet built (standin.cpp) ---- */
void Tarn_boot_core_TarnIO(void);
void Tarn_boot_core_UNIVERSAL(void);
int Tarn_yyparse(void);
bool Tarn_parser_active(const struct parser_state *parser);
void Tarn_parser_free_pending(struct parser_state *parser);
void Tarn_setdefout(GV *gv);
void Tarn_taint_proper(const char *f, const char *s);
UV Tarn_do_vecget(SV *sv, STRLEN offset, int size);
void Tarn_do_vecset(SV *sv);
bool Tarn_is_utf8_idcont(const U8 *p);
bool Tarn_is_utf8_digit(const U8 *p);
bool Tarn_sv_derived_from(SV *sv, const char *name);
// Control does not come back, so a function whose body is just this call needs no return
// statement.
TARN_NORETURN void Tarn_not_yet(const char *what);
void Tarn_save_matchkit_context(void);
void Tarn_pregfree2(REGEXP *rx);
bool Tarn_io_close(IO *io, bool not_implicit);
void Tarn_report_uninit(const SV *uninit_sv);
REGEXP *Tarn_reg_temp_copy(REGEXP *ret_x, REGEXP *rx);
void Tarn_report_evil_fh(const GV *gv, const IO *io, I32 op);
bool Tarn_do_openn(GV *gv, const char *oname, I32 len, int as_raw, int rawmode, int rawperm, TarnIO supplied_fp,
                   SV **svp, I32 num_svs);
TarnIO Tarn_nextargv(GV *gv);
bool Tarn_do_close(GV *gv, bool not_implicit);
TarnIO Tarn_start_glob(SV *tmpglob, IO *io);
// first and last are both included. S_joined_message passes mark + 1 and sp, so for an empty list
// first lies one above last and nothing is joined.
void Tarn_do_join(SV *sv, SV *delim, SV **first, SV **last);
void Tarn_fbm_compile(SV *sv, U32 flags);
/* runtime utilities */
void Tarn_get_db_sub(SV **svp, CV *cv);

}

#endif
