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
struct linorder_meta *Tarn_linorder_meta_init(HV *stash);
SV *Tarn_linorder_get_private_data(struct linorder_meta *smeta, const struct linorder_alg *which);
SV *Tarn_linorder_set_private_data(struct linorder_meta *smeta, const struct linorder_alg *which, SV *data);
void Tarn_linorder_register(const struct linorder_alg *alg);
const struct linorder_alg *Tarn_linorder_get_from_name(SV *name);
void Tarn_linorder_set_linorder(struct linorder_meta *meta, SV *name);
AV *Tarn_linorder_get_linear_isa(HV *stash);
void Tarn_linorder_isa_changed_in(HV *stash);
void Tarn_linorder_method_changed_in(HV *stash);
void Tarn_boot_core_linorder(void);

/* gv_meth.cpp: method lookup */
GV *Tarn_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level);
GV *Tarn_gv_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level);
GV *Tarn_gv_autoload4(HV *stash, SV *classname, const char *name, STRLEN len, I32 method);
GV *Tarn_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags);
GV *Tarn_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload);

/* gv.cpp: globs and stashes */
GP *Tarn_newGP(GV *gv);
GP *Tarn_gp_ref(GP *gp);
void Tarn_gp_free(GV *gv);
void Tarn_gv_name_set(GV *gv, const char *name, U32 len, U32 flags);
void Tarn_gv_fullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
void Tarn_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain);
void Tarn_gv_dump(const GV *gv);
void Tarn_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi);
GV *Tarn_gv_add_by_type(GV *gv, svtype type);
HV *Tarn_gv_stashpvn(const char *name, U32 namelen, I32 flags);
HV *Tarn_gv_stashpv(const char *name, I32 flags);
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
const char *Tarn_cop_file(const COP *c);
TARN_NORETURN void Tarn_croak_xs_usage(const CV *cv, const char *params);
void Tarn_setdefout(GV *gv);
TARN_API_END

#endif
