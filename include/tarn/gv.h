// gv.h: glob flags, lookup flags, and the names of a glob.
#ifndef TARN_GV_H
#define TARN_GV_H

#include "sv.h"
#define GVf_INTRO 0x01
#define GVf_MULTI 0x02
#define GVf_ASSUMECV 0x04
#define GVf_IN_PAD 0x08
#define GVf_IMPORTED_SV 0x10
#define GVf_IMPORTED_AV 0x20
#define GVf_IMPORTED_HV 0x40
#define GVf_IMPORTED_CV 0x80

#define GVarg_ADD 0x01
#define GVarg_ADDMULTI 0x02
#define GVarg_ADDWARN 0x04
#define GVarg_ADDINEVAL 0x08
#define GVarg_NOINIT 0x10
#define GVarg_NOADD_NOINIT 0x20
#define GVarg_NOEXPAND 0x40
#define GVarg_NOTQUAL 0x80
#define GVarg_AUTOLOAD 0x100
#define GVarg_CROAK 0x200

/* A registered linearisation algorithm. */
struct linorder_alg {
    AV *(*resolve)(HV *stash, U32 level);
    const char *name;
    U16 length;
    U16 kflags;
    U32 hash;
};

#define GvNAME(gv) HEK_KEY(GvNAME_HEK(gv))
#define GvNAMELEN(gv) HEK_LEN(GvNAME_HEK(gv))

/* Debugger flag bits that globs look at. */
#define TARNDB_LINE 0x02
#define TARNDB_SAVESRC 0x400


/* What a list assignment records while it delays the set magic of ids and @ISA. */
#define DM_RUID 0x01
#define DM_EUID 0x02
#define DM_ARRAY_ISA 0x04
#define DM_RGID 0x10
#define DM_EGID 0x20
#define DM_DELAY 0x100

/* A format whose picture has been compiled. */
#define SVpfm_COMPILED 0x80000000U


#define TARN_NSIG 65
#define TARN_SIGNALS_UNSAFE_FLAG 0x0001

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* linorder.cpp: class linearisation */
struct linorder_meta *Tarn_linorder_meta_init(HV *stash); /* the stash owns the new record; returned borrowed */
/* the cached linearisation borrowed, or null */
SV *Tarn_linorder_get_private_data(struct linorder_meta *smeta, const struct linorder_alg *which);
/* takes data; returns it borrowed (owned by the meta) */
SV *Tarn_linorder_set_private_data(struct linorder_meta *smeta, const struct linorder_alg *which, SV *data);
/* keeps the record (static, never freed) under its name */
void Tarn_linorder_register(const struct linorder_alg *alg);
/* record borrowed, null when the name is not registered; no magic */
const struct linorder_alg *Tarn_linorder_get_from_name(SV *name);
/* no refs change; croaks "Invalid linorder name: '%-p'" */
void Tarn_linorder_set_linorder(struct linorder_meta *meta, SV *name);
AV *Tarn_linorder_get_linear_isa(HV *stash); /* array borrowed (cached by the meta); croaks for an anonymous stash */
void Tarn_linorder_isa_changed_in(HV *stash);
void Tarn_linorder_method_changed_in(HV *stash);
void Tarn_boot_core_linorder(void);

/* gv_meth.cpp: method lookup */
/* glob borrowed (the stash or cache owns it), null when absent; no AUTOLOAD at level 0 */
GV *Tarn_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level);
GV *Tarn_gv_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level);
GV *Tarn_gv_autoload4(HV *stash, SV *classname, const char *name, STRLEN len, I32 method);
GV *Tarn_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags);
/* glob borrowed or null; autoload: falls back to AUTOLOAD; croaks on a bad name */
GV *Tarn_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload);

/* gv.cpp: globs and stashes */
GP *Tarn_newGP(GV *gv); /* the glob owns the new record (one count); never croaks */
GP *Tarn_gp_ref(GP *gp);
void Tarn_gp_free(GV *gv);
void Tarn_gv_name_set(GV *gv, const char *name, U32 len, U32 flags);
void Tarn_gv_fullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
/* sets sv (no set magic); undef for a glob without a stash */
void Tarn_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
void Tarn_gv_dump(const GV *gv);
/* turns gv into a glob in place; croaks "Cannot convert a reference to %s to typeglob" */
void Tarn_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi);
/* the glob owns the new slot; returns gv borrowed; croaks "Bad symbol for %s" */
GV *Tarn_gv_add_by_type(GV *gv, svtype type);
/* stash borrowed, null when absent without GVarg_ADD; never croaks */
HV *Tarn_gv_stashpvn(const char *name, U32 namelen, I32 flags);
HV *Tarn_gv_stashpv(const char *name, I32 flags); /* stash borrowed, null when absent without GVarg_ADD; never croaks */
HV *Tarn_gv_stashsv(SV *sv, I32 flags); /* stash borrowed, null when absent without GVarg_ADD; get magic on the name */
/* glob borrowed (the stash owns it), null when absent without GVarg_ADD */
GV *Tarn_gv_fetchpvn_flags(const char *name, STRLEN len, I32 flags, svtype sv_type);
/* glob borrowed (the stash owns it), null when absent without add */
GV *Tarn_gv_fetchpv(const char *nambeg, I32 add, svtype sv_type);
GV *Tarn_gv_fetchsv(SV *name, I32 flags, svtype sv_type);
GV *Tarn_gv_fetchfile_flags(const char *name, STRLEN namelen, U32 flags);
GV *Tarn_gv_fetchfile(const char *name); /* glob borrowed (main:: owns it); created on first use */
SV *Tarn_gv_const_sv(GV *gv);
GV *Tarn_newGVgen(const char *pack); /* glob borrowed (its stash owns it); a new name each call */
void Tarn_gv_check(const HV *stash);
bool Tarn_is_gv_magical_sv(SV *name_sv, U32 flags);
void Tarn_gv_try_downgrade(GV *gv);
const char *Tarn_cop_file(const COP *c);
/* croaks "Usage: Pkg::name(params)"; never returns */
TARN_NORETURN void Tarn_croak_xs_usage(const CV *cv, const char *params);
void Tarn_setdefout(GV *gv);
TARN_API_END

#endif
