// mg.h: magic records, their function tables, and the magic letters.
#ifndef TARN_MG_H
#define TARN_MG_H

#include "sv.h"

/* The function table of a magic kind. */
typedef struct mgvtbl {
    int (*svt_get)(SV *sv, MAGIC *mg);
    int (*svt_set)(SV *sv, MAGIC *mg);
    U32 (*svt_len)(SV *sv, MAGIC *mg);
    int (*svt_clear)(SV *sv, MAGIC *mg);
    int (*svt_free)(SV *sv, MAGIC *mg);
    int (*svt_copy)(SV *sv, MAGIC *mg, SV *nsv, const char *name, I32 namlen);
    int (*svt_dup)(MAGIC *mg, void *param);
    int (*svt_local)(SV *nsv, MAGIC *mg);
} MGVTBL;
typedef MGVTBL MAGIC_VTBL;

/* One record of a value's magic chain. */
struct magic {
    MAGIC *mg_moremagic;
    const MGVTBL *mg_virtual;
    U16 mg_private;
    char mg_type;
    U8 mg_flags;
    I32 mg_len;
    SV *mg_obj;
    char *mg_ptr;
};

#define MGf_TAINTEDDIR 1
#define MGf_MINMATCH 1
#define MGf_REFCOUNTED 2
#define MGf_GSKIP 4
#define MGf_COPY 8
#define MGf_DUP 0x10
#define MGf_LOCAL 0x20

#define HEf_SVKEY_LEN (-2)

/* The magic letters. */
#define TARN_MAGIC_sv '\0'
#define TARN_MAGIC_arylen '#'
#define TARN_MAGIC_rhash '%'
#define TARN_MAGIC_pos '.'
#define TARN_MAGIC_symtab ':'
#define TARN_MAGIC_backref '<'
#define TARN_MAGIC_arylen_p '@'
#define TARN_MAGIC_overload 'A'
#define TARN_MAGIC_bm 'B'
#define TARN_MAGIC_regdata 'D'
#define TARN_MAGIC_env 'E'
#define TARN_MAGIC_hints 'H'
#define TARN_MAGIC_isa 'I'
#define TARN_MAGIC_dbfile 'L'
#define TARN_MAGIC_shared 'N'
#define TARN_MAGIC_tied 'P'
#define TARN_MAGIC_sig 'S'
#define TARN_MAGIC_uvar 'U'
#define TARN_MAGIC_overload_elem 'a'
#define TARN_MAGIC_overload_table 'c'
#define TARN_MAGIC_regdatum 'd'
#define TARN_MAGIC_envelem 'e'
#define TARN_MAGIC_fm 'f'
#define TARN_MAGIC_regex_global 'g'
#define TARN_MAGIC_hintselem 'h'
#define TARN_MAGIC_isaelem 'i'
#define TARN_MAGIC_nkeys 'k'
#define TARN_MAGIC_dbline 'l'
#define TARN_MAGIC_shared_scalar 'n'
#define TARN_MAGIC_collxfrm 'o'
#define TARN_MAGIC_tiedelem 'p'
#define TARN_MAGIC_tiedscalar 'q'
#define TARN_MAGIC_qr 'r'
#define TARN_MAGIC_sigelem 's'
#define TARN_MAGIC_taint 't'
#define TARN_MAGIC_uvar_elem 'u'
#define TARN_MAGIC_vec 'v'
#define TARN_MAGIC_vstring 'V'
#define TARN_MAGIC_utf8 'w'
#define TARN_MAGIC_substr 'x'
#define TARN_MAGIC_defelem 'y'
#define TARN_MAGIC_ext '~'

#define SvTIED_mg(sv, how) (SvRMAGICAL(sv) ? Tarn_mg_find((const SV *)(sv), (how)) : (MAGIC *)nullptr)

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* sv_magic.cpp: attaching and removing magic, weak references and referrer lists */
/* record borrowed (sv owns it); takes a ref of obj unless obj is sv; copies name */
MAGIC *Tarn_sv_magicext(SV *sv, SV *obj, int how, const MGVTBL *vtable, const char *name, I32 namlen);
/* as Tarn_sv_magicext with the type's table; croaks on read-only sv or a clash */
void Tarn_sv_magic(SV *sv, SV *obj, int how, const char *name, I32 namlen);
int Tarn_sv_unmagic(SV *sv, int type); /* removes and frees the records of that type, running their free callbacks */
SV *Tarn_sv_rvweaken(SV *sv); /* makes sv's reference weak (the referent's count drops); croaks on a non-reference */
void Tarn_sv_add_backref(SV *tsv, SV *sv);
int Tarn_sv_kill_backrefs(SV *sv, AV *av); /* makes every weak reference to sv undef; never croaks */
void Tarn_sv_del_backref(SV *tsv, SV *sv);

/* mg.cpp: magic */
int Tarn_mg_get(SV *sv); /* runs the get magic of sv's chain; the callbacks may croak */
int Tarn_mg_free(SV *sv);
MAGIC *Tarn_mg_find(const SV *sv, int type); /* record borrowed, null when none of that type; never croaks */
int Tarn_mg_set(SV *sv); /* runs the set magic of sv's chain; the callbacks may croak */
U32 Tarn_mg_length(SV *sv);
I32 Tarn_mg_size(SV *sv); /* the last index as size magic reports it; croaks "Size magic not implemented" */
int Tarn_mg_clear(SV *sv);
int Tarn_mg_copy(SV *sv, SV *nsv, const char *key, I32 klen);
void Tarn_mg_localize(SV *sv, SV *nsv, bool setmagic);
void Tarn_mg_magical(SV *sv);
extern const char TL_no_modify[];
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
const MGVTBL *Tarn_get_vtbl(I32 vtbl_id);

/* mg_kinds.cpp: the magic methods of the remaining kinds */
extern const char TL_no_helem_sv[];
extern const char TL_no_aelem[];
void Tarn_vivify_defelem(SV *sv);
int Tarn_magic_clearhint(SV *sv, MAGIC *mg);
int Tarn_magic_clearhints(SV *sv, MAGIC *mg);
int Tarn_magic_clearisa(SV *sv, MAGIC *mg);
int Tarn_magic_freearylen_p(SV *sv, MAGIC *mg);
int Tarn_magic_getarylen(SV *sv, MAGIC *mg);
int Tarn_magic_getdefelem(SV *sv, MAGIC *mg);
int Tarn_magic_getnkeys(SV *sv, MAGIC *mg);
int Tarn_magic_getpos(SV *sv, MAGIC *mg);
int Tarn_magic_getsubstr(SV *sv, MAGIC *mg);
int Tarn_magic_gettaint(SV *sv, MAGIC *mg);
int Tarn_magic_getuvar(SV *sv, MAGIC *mg);
int Tarn_magic_getvec(SV *sv, MAGIC *mg);
int Tarn_magic_killbackrefs(SV *sv, MAGIC *mg);
int Tarn_magic_setamagic(SV *sv, MAGIC *mg);
int Tarn_magic_setarylen(SV *sv, MAGIC *mg);
int Tarn_magic_setcollxfrm(SV *sv, MAGIC *mg);
int Tarn_magic_setdbline(SV *sv, MAGIC *mg);
int Tarn_magic_setdefelem(SV *sv, MAGIC *mg);
int Tarn_magic_sethint(SV *sv, MAGIC *mg);
int Tarn_magic_setisa(SV *sv, MAGIC *mg);
int Tarn_magic_setmglob(SV *sv, MAGIC *mg);
int Tarn_magic_setnkeys(SV *sv, MAGIC *mg);
int Tarn_magic_setpos(SV *sv, MAGIC *mg);
int Tarn_magic_setregexp(SV *sv, MAGIC *mg);
int Tarn_magic_setsubstr(SV *sv, MAGIC *mg);
int Tarn_magic_settaint(SV *sv, MAGIC *mg);
int Tarn_magic_setutf8(SV *sv, MAGIC *mg);
int Tarn_magic_setuvar(SV *sv, MAGIC *mg);
int Tarn_magic_setvec(SV *sv, MAGIC *mg);

/* mg_vars.cpp: the special variables */
void Tarn_emulate_cop_io(const COP *c, SV *sv); /* sets sv (no set magic) from the statement's I/O-layer hints */
int Tarn_magic_get(SV *sv, MAGIC *mg);
bool Tarn_magic_capture_get(SV *sv, MAGIC *mg);
U32 Tarn_magic_len(SV *sv, MAGIC *mg);
U32 Tarn_magic_regdata_cnt(SV *sv, MAGIC *mg);
int Tarn_magic_regdatum_get(SV *sv, MAGIC *mg);
int Tarn_magic_regdatum_set(SV *sv, MAGIC *mg);
int Tarn_magic_set(SV *sv, MAGIC *mg);

/* mg_env.cpp: the environment hash */
int Tarn_magic_clear_all_env(SV *sv, MAGIC *mg);
int Tarn_magic_clearenv(SV *sv, MAGIC *mg);
int Tarn_magic_set_all_env(SV *sv, MAGIC *mg);
int Tarn_magic_setenv(SV *sv, MAGIC *mg);

/* mg_tie.cpp: tied variables */
int Tarn_magic_clearpack(SV *sv, MAGIC *mg);
int Tarn_magic_getpack(SV *sv, MAGIC *mg);
int Tarn_magic_setpack(SV *sv, MAGIC *mg);
U32 Tarn_magic_sizepack(SV *sv, MAGIC *mg);
int Tarn_magic_wipepack(SV *sv, MAGIC *mg);
int Tarn_magic_existspack(SV *sv, const MAGIC *mg);
int Tarn_magic_nextpack(SV *sv, MAGIC *mg, SV *key);
SV *Tarn_magic_scalarpack(HV *hv, MAGIC *mg);

/* mg_sig.cpp: the %SIG element methods */
int Tarn_magic_clearsig(SV *sv, MAGIC *mg);
int Tarn_magic_getsig(SV *sv, MAGIC *mg);
int Tarn_magic_setsig(SV *sv, MAGIC *mg); /* installs sv's value as a handler (ref taken); croaks "No such hook: %s" */
void Tarn_restore_sigmask(SV *save_sv);
TARN_API_END

#endif
