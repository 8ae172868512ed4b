// cv.h: sub definition and declarations at compile time: registration flags, module-loading flags, the
// debugger bits that sub definition reads.
#ifndef TARN_CV_H
#define TARN_CV_H

#include "op.h"
/* Tarn_newXS_flags: the sub keeps its own copy of the file name. */
#define XSREG_OWN_FILENAME 0x1

/* Tarn_load_module. */
#define TARN_LOADMOD_DENY 0x1       /* no instead of use */
#define TARN_LOADMOD_NOIMPORT 0x2   /* an explicit empty import list */
#define TARN_LOADMOD_IMPORT_OPS 0x4 /* the import list is one op list, not null-terminated values */

/* Debugger flags read by sub definition. */
#define TARNDB_SUBLINE 0x10   /* record each named sub's file and lines in %DB::sub */
#define TARNDB_NAMEANON 0x200 /* name anonymous subs after their file and line */

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* cv.cpp: code values and sub definition */
CV *Tarn_newCONSTSUB(HV *stash, const char *name, SV *sv);
SV *Tarn_cv_const_sv(const CV *cv);
void Tarn_cv_undef(CV *cv);
void Tarn_const_sv_xsub(CV *cv);

/* op.cpp: op records, construction, lifetime, custom ops */
SV *Tarn_op_const_sv(const OP *o, CV *cv);
TARN_API_END

#endif
