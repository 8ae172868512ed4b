// gv.h: glob flags, lookup flags, and the names of a glob.
#ifndef TARN_GV_H
#define TARN_GV_H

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

#define TARN_LOADMOD_NOIMPORT 0x2

/* What a list assignment records while it delays the set magic of ids and @ISA. */
#define DM_RUID 0x01
#define DM_EUID 0x02
#define DM_ARRAY_ISA 0x04
#define DM_RGID 0x10
#define DM_EGID 0x20
#define DM_DELAY 0x100

/* A format whose picture has been compiled. */
#define SVpfm_COMPILED 0x80000000U

#ifndef TARNSI_MAGIC
#define TARNSI_MAGIC 2
#define TARNSI_SIGNAL 4
#endif

#define TARN_NSIG 65
#define TARN_SIGNALS_UNSAFE_FLAG 0x0001

#endif
