// sv.h: the value head, the flags word, the type ladder and the body layouts of every kind of value.
#ifndef TARN_SV_H
#define TARN_SV_H

#include <stdarg.h>
#include <stddef.h>
#include "tarnconf.h"

typedef struct sv SV;
typedef struct av AV;
typedef struct hv HV;
typedef struct cv CV;
typedef struct gv GV;
typedef struct io IO;
typedef struct regexp_sv REGEXP;
typedef struct gp GP;
typedef struct magic MAGIC;
typedef struct he HE;
typedef struct hek HEK;
typedef struct op OP;
typedef struct cop COP;
typedef struct padlist PADLIST;
typedef struct reg_engine regexp_engine;
typedef struct regexp_paren_pair regexp_paren_pair;
typedef struct _TarnIO TarnIOl;
typedef TarnIOl *TarnIO;

/* The payload word: what it holds depends on the type and the flags. */
union sv_payload {
    char *svu_pv;
    IV svu_iv;
    UV svu_uv;
    SV *svu_rv;
    SV **svu_array;
    HE **svu_hash;
    GP *svu_gp;
};

/* Every value starts with these four words: 24 bytes. */
#define _SV_HEAD(bodytype) \
    bodytype *sv_any;      \
    U32 sv_refcnt;         \
    U32 sv_flags;          \
    union sv_payload sv_u

struct sv { _SV_HEAD(void); };
struct av { _SV_HEAD(struct xpvav); };
struct hv { _SV_HEAD(struct xpvhv); };
struct cv { _SV_HEAD(struct xpvcv); };
struct gv { _SV_HEAD(struct xpvgv); };
struct io { _SV_HEAD(struct xpvio); };
struct regexp_sv { _SV_HEAD(struct regexp); };

static_assert(sizeof(struct sv) == 24, "a value head is 24 bytes");

/* The type ladder. A value only moves up. */
typedef enum {
    SVt_NULL = 0,
    SVt_BIND,
    SVt_IV,
    SVt_NV,
    SVt_PV,
    SVt_PVIV,
    SVt_PVNV,
    SVt_PVMG,
    SVt_REGEXP,
    SVt_PVGV,
    SVt_PVLV,
    SVt_PVAV,
    SVt_PVHV,
    SVt_PVCV,
    SVt_PVFM,
    SVt_PVIO,
    SVt_LAST
} svtype;

#define SVTYPEMASK 0xff
#define SVTYPE_FREE 0xff

/* The flags word above the type byte. */
#define SVf_IOK 0x00000100
#define SVf_NOK 0x00000200
#define SVf_POK 0x00000400
#define SVf_ROK 0x00000800
#define SVp_IOK 0x00001000
#define SVp_NOK 0x00002000
#define SVp_POK 0x00004000
#define SVp_SCREAM 0x00008000
#define SVs_PADSTALE 0x00010000
#define SVs_PADTMP 0x00020000
#define SVs_PADMY 0x00040000
#define SVs_TEMP 0x00080000
#define SVs_OBJECT 0x00100000
#define SVs_GMG 0x00200000
#define SVs_SMG 0x00400000
#define SVs_RMG 0x00800000
#define SVf_FAKE 0x01000000
#define SVf_OOK 0x02000000
#define SVf_BREAK 0x04000000
#define SVf_READONLY 0x08000000
#define SVf_OVERLOAD 0x10000000
#define SVf_UTF8 0x20000000
#define SVs_EVALED 0x40000000
#define SVf_IVisUV 0x80000000U

/* Bits that mean something else on particular types. */
#define SVrv_PCS_IMPORTED SVp_SCREAM
#define SVhv_CLONEABLE SVp_SCREAM
#define SVhv_REHASH SVf_FAKE
#define SVhv_SHAREKEYS SVf_UTF8
#define SVhv_LAZYDEL SVs_EVALED
#define SVhv_HASKFLAGS SVf_IVisUV
#define SVav_REAL SVs_EVALED
#define SVav_REIFY SVf_IVisUV
#define SVbm_VALID SVs_EVALED
#define SVbm_TAIL SVf_IVisUV
#define SVf_WEAKREF SVf_IVisUV
#define SVpad_NAME 0x40000000
#define SVpad_STATE (SVs_PADSTALE)
#define SVpad_TYPED (SVs_PADTMP)
#define SVpad_OUR (SVs_PADMY)

#define SVf_OK (SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK | SVp_SCREAM)
#define SVf_THINKFIRST (SVf_READONLY | SVf_ROK | SVf_FAKE)
#define SVs_MAGICAL (SVs_GMG | SVs_SMG | SVs_RMG)
#define SVf_AMAGIC SVf_OVERLOAD

/* Call-flag family of the value functions. */
#define SVarg_UNREF_NOW 0x0001         /* drop a reference's referent at once */
#define SVarg_GET_MAGIC 0x0002         /* run get-magic first */
#define SVarg_DROP_STRING 0x0004       /* making normal: the string need not be kept */
#define SVarg_COPY_ONLY 0x0010         /* never take over the source's buffer */
#define SVarg_SET_MAGIC 0x0080         /* run set-magic after */
#define SVarg_HAS_NUL 0x0100           /* the source has a trailing NUL */
#define SVarg_SHARE_KEYS 0x0200        /* a shared-key source stays shared */
#define SVarg_TAKE_TEMP 0x2000         /* a list assignment's temporary, there once: its buffer may be taken */
#define SVarg_CONST_RESULT 0x0020      /* the caller only reads the result */
#define SVarg_UNDEF_NULL 0x1000        /* an undefined value yields null and length 0, without warning */
#define SVarg_MUTABLE_RESULT 0x0040    /* forcing: a read-only value is not refused */
#define SVarg_NO_RECODE 0x4000         /* convert as Latin-1 even when an encoding object is set */
#define SVarg_FORCE_UPGRADE 0x8000     /* the caller knows a byte above 0x7f is present */

/* ---- Bodies. Every body follows one order of slots so that an upgrade copies a prefix. ---- */

union _xnvu {
    NV xnv_nv;
    HV *xgv_stash;              /* a glob's package stash (not counted) */
    struct {
        U32 xbm_previous;
        U8 xbm_flags;
        U8 xbm_rare;
    } xbm_s;
};

union _xcuru {
    STRLEN xpvcuru_cur;
    SSize_t xav_fill;
    STRLEN xhv_fill;
    U32 xgv_flags;
    struct { U32 xgv_flags_; U32 xgv_assign_gen; } xgv_s; /* the mark of the list-assignment scan */
};

union _xlenu {
    STRLEN xpvlenu_len;
    SSize_t xav_max;
    STRLEN xhv_max;
};

union _xivu {
    IV xivu_iv;
    UV xivu_uv;
    HEK *xivu_namehek;          /* a glob's name */
    SV **xav_alloc;             /* an array's allocation start */
    STRLEN xhv_keys;            /* a hash's entry count */
    I32 xcv_depth;
    HV *xrx_paren_names;        /* a pattern's named-group hash */
    I32 xbm_useful;
};

union _xmgu {
    MAGIC *xmg_magic;
    HV *xmg_ourstash;
};

#define _XPV_COMMON        \
    union _xnvu xnv_u;     \
    union _xcuru xpv_cur_u; \
    union _xlenu xpv_len_u

struct xpvnv_only { union _xnvu xnv_u; };
struct xpv { _XPV_COMMON; };
struct xpviv { _XPV_COMMON; union _xivu xiv_u; };
struct xpvnv { _XPV_COMMON; union _xivu xiv_u; };
struct xpvmg { _XPV_COMMON; union _xivu xiv_u; union _xmgu xmg_u; HV *xmg_stash; };

struct xpvlv {
    _XPV_COMMON;
    union _xivu xiv_u;
    union _xmgu xmg_u;
    HV *xmg_stash;
    STRLEN xlv_targoff;
    STRLEN xlv_targlen;
    SV *xlv_targ;
    char xlv_type;
};

struct xpvgv { _XPV_COMMON; union _xivu xiv_u; union _xmgu xmg_u; HV *xmg_stash; };
struct xpvav { _XPV_COMMON; union _xivu xiv_u; union _xmgu xmg_u; HV *xmg_stash; };
struct xpvhv { _XPV_COMMON; union _xivu xiv_u; union _xmgu xmg_u; HV *xmg_stash; };

typedef struct xs_any_u { void *any_ptr; IV any_iv; } ANY_XS;

/* The most lexicals a sub's leading statements bind to its arguments: as many as a call's record holds. */
#define CV_ARGS_SLOTS 9
typedef void (*XSUBADDR_t)(CV *);

struct xpvcv {
    _XPV_COMMON;
    union _xivu xiv_u;
    union _xmgu xmg_u;
    HV *xmg_stash;
    HV *xcv_stash;              /* package it was compiled in */
    union { OP *xcv_start; void *xcv_xsubany; IV xcv_xsubany_iv; SV *xcv_const_sv; } xcv_start_u;
    union { OP *xcv_root; XSUBADDR_t xcv_xsub; } xcv_root_u;
    GV *xcv_gv;
    char *xcv_file;
    PADLIST *xcv_padlist;
    CV *xcv_outside;
    U32 xcv_outside_seq;
    U16 xcv_flags;
    U8 xcv_args_count;          /* lexicals its leading statements bind to the arguments */
    U8 xcv_args_shifted;        /* how many of them are taken by shift */
    OP *xcv_args_start;         /* the op after those statements; null: the body binds nothing */
    U16 xcv_args_slots[CV_ARGS_SLOTS]; /* the pad slots of those lexicals, in the order they are bound */
    U8 xcv_args_hidden;         /* nothing after those statements can reach @_: a call need not make it */
};
typedef struct xpvcv XPVFM;

struct xpvio {
    _XPV_COMMON;
    union _xivu xiv_u;          /* LINES */
    union _xmgu xmg_u;
    HV *xmg_stash;
    TarnIO xio_ifp;
    TarnIO xio_ofp;
    void *xio_dirp;             /* DIR * */
    IV xio_page;
    IV xio_page_len;
    IV xio_lines_left;
    char *xio_top_name;
    GV *xio_top_gv;
    char *xio_fmt_name;
    GV *xio_fmt_gv;
    char *xio_bottom_name;
    GV *xio_bottom_gv;
    char xio_type;
    U8 xio_flags;
};

struct regexp {
    _XPV_COMMON;
    union _xivu xiv_u;          /* the group-name hash (RX_GROUP_NAMES), one reference */
    union _xmgu xmg_u;
    HV *xmg_stash;
    const struct reg_engine *engine_table;
    REGEXP *parent;             /* the pattern a lightweight copy shares its program with */
    U32 extflags;
    I32 minlen;
    I32 minlen_returned;
    U32 gpos_offset;
    struct reg_substr_data *check_substrings;
    U32 group_count;
    U32 internal_flags;
    struct pattern_program *program;
    U32 lastparen;
    U32 lastcloseparen;
    regexp_paren_pair *saved_offs;
    regexp_paren_pair *offs;
    char *subbeg;
    I32 sublen;
    /* Where subbeg's first byte lies in the subject, in bytes and (for a UTF-8 match) characters: 0 for a
       whole subject, else subbeg holds only the sublen bytes the groups span (subspan). */
    I32 suboffset;
    I32 subcoffset;
    /* The offset of the pattern text within the wrapped text (high 4 bits), and the number of code groups
       the sizing pass counted (low 28 bits). */
    unsigned eval_group_count : 28;
    unsigned prefix_len : 4;
    bool subspan;
};

typedef struct xpv XPV;
typedef struct xpviv XPVIV;
typedef struct xpvnv XPVNV;
typedef struct xpvmg XPVMG;
typedef struct xpvlv XPVLV;
typedef struct xpvgv XPVGV;
typedef struct xpvav XPVAV;
typedef struct xpvhv XPVHV;
typedef struct xpvcv XPVCV;
typedef struct xpvio XPVIO;

/* Body sizes as allocated, checked against the descriptor table. */
static_assert(sizeof(struct xpvmg) == 48, "PVMG body");
static_assert(sizeof(struct xpvlv) == 80, "PVLV body");
static_assert(sizeof(struct xpvcv) == 144, "PVCV body from its base");
static_assert(sizeof(struct xpvio) == 152, "PVIO body from its base");
static_assert(sizeof(struct regexp) == 160, "REGEXP body from its base");

/* ---- Access. ---- */

#define MUTABLE_SV(p) ((SV *)(p))
#define MUTABLE_AV(p) ((AV *)(p))
#define MUTABLE_HV(p) ((HV *)(p))
#define MUTABLE_CV(p) ((CV *)(p))
#define MUTABLE_GV(p) ((GV *)(p))
#define MUTABLE_IO(p) ((IO *)(p))

#define SvANY(sv) ((sv)->sv_any)
#define SvFLAGS(sv) ((sv)->sv_flags)
#define SvREFCNT(sv) ((sv)->sv_refcnt)
#define SvTYPE(sv) ((svtype)((sv)->sv_flags & SVTYPEMASK))
#define SvIS_FREED(sv) (((sv)->sv_flags & SVTYPEMASK) == SVTYPE_FREE)

#define SvBODY(sv, T) ((T *)SvANY(sv))

#define SvIOK(sv) (SvFLAGS(sv) & SVf_IOK)
/* An integer head holding a plain integer (a copy of it is one integer slot and its flags). */
#define SvPLAIN_IV(sv) ((SvFLAGS(sv) & (SVTYPEMASK | SVf_IOK)) == (SVt_IV | SVf_IOK))
#define SvNOK(sv) (SvFLAGS(sv) & SVf_NOK)
#define SvPOK(sv) (SvFLAGS(sv) & SVf_POK)
#define SvROK(sv) (SvFLAGS(sv) & SVf_ROK)
#define SvIOKp(sv) (SvFLAGS(sv) & SVp_IOK)
#define SvNOKp(sv) (SvFLAGS(sv) & SVp_NOK)
#define SvPOKp(sv) (SvFLAGS(sv) & SVp_POK)
#define SvOK(sv) (SvFLAGS(sv) & SVf_OK)
#define SvNIOK(sv) (SvFLAGS(sv) & (SVf_IOK | SVf_NOK))
#define SvNIOKp(sv) (SvFLAGS(sv) & (SVp_IOK | SVp_NOK))
#define SvIsUV(sv) (SvFLAGS(sv) & SVf_IVisUV)
#define SvUTF8(sv) (SvFLAGS(sv) & SVf_UTF8)
#define SvREADONLY(sv) (SvFLAGS(sv) & SVf_READONLY)
#define SvFAKE(sv) (SvFLAGS(sv) & SVf_FAKE)
#define SvOOK(sv) (SvFLAGS(sv) & SVf_OOK)
#define SvTEMP(sv) (SvFLAGS(sv) & SVs_TEMP)
#define SvOBJECT(sv) (SvFLAGS(sv) & SVs_OBJECT)
#define SvMAGICAL(sv) (SvFLAGS(sv) & SVs_MAGICAL)
#define SvGMAGICAL(sv) (SvFLAGS(sv) & SVs_GMG)
#define SvSMAGICAL(sv) (SvFLAGS(sv) & SVs_SMG)
#define SvRMAGICAL(sv) (SvFLAGS(sv) & SVs_RMG)
#define SvTHINKFIRST(sv) (SvFLAGS(sv) & SVf_THINKFIRST)
#define SvWEAKREF(sv) ((SvFLAGS(sv) & (SVf_ROK | SVf_WEAKREF)) == (SVf_ROK | SVf_WEAKREF))
#define SvAMAGIC(sv) (SvROK(sv) && SvOBJECT(SvRV(sv)) && (SvFLAGS(SvRV(sv)) & SVf_AMAGIC))
#define SvPADMY(sv) (SvFLAGS(sv) & SVs_PADMY)
#define SvPADTMP(sv) (SvFLAGS(sv) & SVs_PADTMP)
#define SvPADSTALE(sv) (SvFLAGS(sv) & SVs_PADSTALE)

/* A shared-key string: its buffer belongs to the shared string table. */
#define SvIsCOW_shared_hash(sv) ((SvFLAGS(sv) & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE) && SvTYPE(sv) < SVt_PVGV && SvTYPE(sv) != SVt_REGEXP)
/* A real glob: a symbol-table entry with a glob body. */
#define isGV_with_GP(sv) ((SvTYPE(sv) == SVt_PVGV || SvTYPE(sv) == SVt_PVLV) && (SvFLAGS(sv) & (SVp_SCREAM | SVp_POK)) == SVp_SCREAM)

#define SvFLAGS_on(sv, f) (SvFLAGS(sv) |= (f))
#define SvFLAGS_off(sv, f) (SvFLAGS(sv) &= ~(U32)(f))
#define SvIOK_on(sv) (SvFLAGS(sv) |= (SVf_IOK | SVp_IOK))
#define SvIOK_off(sv) (SvFLAGS(sv) &= ~(U32)(SVf_IOK | SVp_IOK | SVf_IVisUV))
#define SvIOKp_on(sv) (SvFLAGS(sv) |= SVp_IOK)
#define SvIsUV_on(sv) (SvFLAGS(sv) |= SVf_IVisUV)
#define SvIsUV_off(sv) (SvFLAGS(sv) &= ~(U32)SVf_IVisUV)
#define SvNOK_on(sv) (SvFLAGS(sv) |= (SVf_NOK | SVp_NOK))
#define SvNOK_off(sv) (SvFLAGS(sv) &= ~(U32)(SVf_NOK | SVp_NOK))
#define SvNOKp_on(sv) (SvFLAGS(sv) |= SVp_NOK)
#define SvPOK_on(sv) (SvFLAGS(sv) |= (SVf_POK | SVp_POK))
#define SvPOK_off(sv) (SvFLAGS(sv) &= ~(U32)(SVf_POK | SVp_POK))
#define SvPOKp_on(sv) (SvFLAGS(sv) |= SVp_POK)
#define SvROK_on(sv) (SvFLAGS(sv) |= SVf_ROK)
#define SvROK_off(sv) (SvFLAGS(sv) &= ~(U32)(SVf_ROK))
#define SvOK_off(sv) (SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8))
#define SvPOK_only(sv) (SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8), SvFLAGS(sv) |= (SVf_POK | SVp_POK))
#define SvOK_off_exc_UV(sv) (SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_UTF8))
#define SvUTF8_on(sv) (SvFLAGS(sv) |= SVf_UTF8)
#define SvUTF8_off(sv) (SvFLAGS(sv) &= ~(U32)SVf_UTF8)
#define SvREADONLY_on(sv) (SvFLAGS(sv) |= SVf_READONLY)
#define SvREADONLY_off(sv) (SvFLAGS(sv) &= ~(U32)SVf_READONLY)
#define SvRMAGICAL_on(sv) (SvFLAGS(sv) |= SVs_RMG)
#define SvTEMP_on(sv) (SvFLAGS(sv) |= SVs_TEMP)
#define SvTEMP_off(sv) (SvFLAGS(sv) &= ~(U32)SVs_TEMP)
#define SvOOK_on(sv) (SvFLAGS(sv) |= SVf_OOK)
#define SvOOK_off(sv) (SvFLAGS(sv) &= ~(U32)SVf_OOK)
#define SvFAKE_on(sv) (SvFLAGS(sv) |= SVf_FAKE)
#define SvFAKE_off(sv) (SvFLAGS(sv) &= ~(U32)SVf_FAKE)
#define SvOBJECT_on(sv) (SvFLAGS(sv) |= SVs_OBJECT)
#define SvOBJECT_off(sv) (SvFLAGS(sv) &= ~(U32)SVs_OBJECT)
#define SvWEAKREF_off(sv) (SvFLAGS(sv) &= ~(U32)SVf_WEAKREF)

/* Body slots. The body base is valid for every type at or above the one that owns the slot. */
#define SvNVX(sv) (((XPVNV *)SvANY(sv))->xnv_u.xnv_nv)
#define SvCUR(sv) (((XPV *)SvANY(sv))->xpv_cur_u.xpvcuru_cur)
#define SvLEN(sv) (((XPV *)SvANY(sv))->xpv_len_u.xpvlenu_len)
#define SvIVX(sv) (((XPVIV *)SvANY(sv))->xiv_u.xivu_iv)
#define SvUVX(sv) (((XPVIV *)SvANY(sv))->xiv_u.xivu_uv)
#define SvMAGIC(sv) (((XPVMG *)SvANY(sv))->xmg_u.xmg_magic)
#define SvOURSTASH(sv) (((XPVMG *)SvANY(sv))->xmg_u.xmg_ourstash)
#define SvSTASH(sv) (((XPVMG *)SvANY(sv))->xmg_stash)
#define SvPVX(sv) ((sv)->sv_u.svu_pv)
#define SvPVX_const(sv) ((const char *)(sv)->sv_u.svu_pv)
#define SvRV(sv) ((sv)->sv_u.svu_rv)
#define SvRV_set(sv, v) ((sv)->sv_u.svu_rv = (v))
#define SvPV_set(sv, v) ((sv)->sv_u.svu_pv = (v))
#define SvCUR_set(sv, v) (SvCUR(sv) = (v))
#define SvLEN_set(sv, v) (SvLEN(sv) = (v))
#define SvIV_set(sv, v) (SvIVX(sv) = (v))
#define SvUV_set(sv, v) (SvUVX(sv) = (v))
#define SvNV_set(sv, v) (SvNVX(sv) = (v))
#define SvEND(sv) (SvPVX(sv) + SvCUR(sv))

/* Arrays. */
#define AvARRAY(av) ((av)->sv_u.svu_array)
#define AvALLOC(av) (((XPVAV *)SvANY(av))->xiv_u.xav_alloc)
#define AvFILLp(av) (((XPVAV *)SvANY(av))->xpv_cur_u.xav_fill)
#define AvMAX(av) (((XPVAV *)SvANY(av))->xpv_len_u.xav_max)
#define AvREAL(av) (SvFLAGS(av) & SVav_REAL)
#define AvREIFY(av) (SvFLAGS(av) & SVav_REIFY)
#define AvREAL_on(av) (SvFLAGS(av) |= SVav_REAL)
#define AvREAL_off(av) (SvFLAGS(av) &= ~(U32)SVav_REAL)
#define AvREIFY_on(av) (SvFLAGS(av) |= SVav_REIFY)
#define AvREIFY_off(av) (SvFLAGS(av) &= ~(U32)SVav_REIFY)
#define AvREAL_only(av) (AvREIFY_off(av), AvREAL_on(av))
#define AvREIFY_only(av) (AvREAL_off(av), AvREIFY_on(av))

/* Hashes. */
#define HvARRAY(hv) ((hv)->sv_u.svu_hash)
#define HvFILL(hv) (((XPVHV *)SvANY(hv))->xpv_cur_u.xhv_fill)
#define HvMAX(hv) (((XPVHV *)SvANY(hv))->xpv_len_u.xhv_max)
#define HvTOTALKEYS(hv) (((XPVHV *)SvANY(hv))->xiv_u.xhv_keys)
#define HvSHAREKEYS(hv) (SvFLAGS(hv) & SVhv_SHAREKEYS)
#define HvSHAREKEYS_on(hv) (SvFLAGS(hv) |= SVhv_SHAREKEYS)
#define HvSHAREKEYS_off(hv) (SvFLAGS(hv) &= ~(U32)SVhv_SHAREKEYS)
#define HvHAS_AUX(hv) (SvFLAGS(hv) & SVf_OOK)

/* Globs. */
#define GvGP(gv) ((gv)->sv_u.svu_gp)
/* A compiled search key (a value raised to a glob's body, with SVbm_VALID): the place and value of its rarest
   byte, its compile flags, and how useful it has been to the pattern engine. */
#define BmPREVIOUS(sv) (((XPVGV *)SvANY(sv))->xnv_u.xbm_s.xbm_previous)
#define BmFLAGS(sv) (((XPVGV *)SvANY(sv))->xnv_u.xbm_s.xbm_flags)
#define BmRARE(sv) (((XPVGV *)SvANY(sv))->xnv_u.xbm_s.xbm_rare)
#define BmUSEFUL(sv) (((XPVGV *)SvANY(sv))->xiv_u.xbm_useful)
#define GvFLAGS(gv) (((XPVGV *)SvANY(gv))->xpv_cur_u.xgv_flags)
#define GvASSIGN_GENERATION(gv) (((XPVGV *)SvANY(gv))->xpv_cur_u.xgv_s.xgv_assign_gen)
#define GvSTASH(gv) (((XPVGV *)SvANY(gv))->xnv_u.xgv_stash)
#define GvNAME_HEK(gv) (((XPVGV *)SvANY(gv))->xiv_u.xivu_namehek)

/* Subs and formats. */
#define CvSTASH(cv) (((XPVCV *)SvANY(cv))->xcv_stash)
#define CvSTART(cv) (((XPVCV *)SvANY(cv))->xcv_start_u.xcv_start)
#define CvROOT(cv) (((XPVCV *)SvANY(cv))->xcv_root_u.xcv_root)
#define CvXSUB(cv) (((XPVCV *)SvANY(cv))->xcv_root_u.xcv_xsub)
#define CvXSUBANY(cv) (((XPVCV *)SvANY(cv))->xcv_start_u)
#define CvGV(cv) (((XPVCV *)SvANY(cv))->xcv_gv)
#define CvFILE(cv) (((XPVCV *)SvANY(cv))->xcv_file)
#define CvDEPTH(cv) (((XPVCV *)SvANY(cv))->xiv_u.xcv_depth)
#define CvPADLIST(cv) (((XPVCV *)SvANY(cv))->xcv_padlist)
#define CvOUTSIDE(cv) (((XPVCV *)SvANY(cv))->xcv_outside)
#define CvOUTSIDE_SEQ(cv) (((XPVCV *)SvANY(cv))->xcv_outside_seq)
#define CvFLAGS(cv) (((XPVCV *)SvANY(cv))->xcv_flags)
#define CvARGS_COUNT(cv) (((XPVCV *)SvANY(cv))->xcv_args_count)
#define CvARGS_SHIFTED(cv) (((XPVCV *)SvANY(cv))->xcv_args_shifted)
#define CvARGS_START(cv) (((XPVCV *)SvANY(cv))->xcv_args_start)
#define CvARGS_SLOTS(cv) (((XPVCV *)SvANY(cv))->xcv_args_slots)
#define CvARGS_HIDDEN(cv) (((XPVCV *)SvANY(cv))->xcv_args_hidden)

#define CVf_METHOD 0x0001
#define CVf_LOCKED 0x0002
#define CVf_LVALUE 0x0004
#define CVf_WEAKOUTSIDE 0x0010
#define CVf_CLONE 0x0020
#define CVf_CLONED 0x0040
#define CVf_ANON 0x0080
#define CVf_UNIQUE 0x0100
#define CVf_NODEBUG 0x0200
#define CVf_CONST 0x0400
#define CVf_ISXSUB 0x0800

/* Handles. */
#define IoIFP(io) (((XPVIO *)SvANY(io))->xio_ifp)
#define IoOFP(io) (((XPVIO *)SvANY(io))->xio_ofp)
#define IoDIRP(io) (((XPVIO *)SvANY(io))->xio_dirp)
#define IoANY(io) IoDIRP(io) /* the spare slot, where a source filter keeps its function */
#define IoLINES(io) (((XPVIO *)SvANY(io))->xiv_u.xivu_iv)
#define IoPAGE(io) (((XPVIO *)SvANY(io))->xio_page)
#define IoPAGE_LEN(io) (((XPVIO *)SvANY(io))->xio_page_len)
#define IoLINES_LEFT(io) (((XPVIO *)SvANY(io))->xio_lines_left)
#define IoTOP_NAME(io) (((XPVIO *)SvANY(io))->xio_top_name)
#define IoTOP_GV(io) (((XPVIO *)SvANY(io))->xio_top_gv)
#define IoFMT_NAME(io) (((XPVIO *)SvANY(io))->xio_fmt_name)
#define IoFMT_GV(io) (((XPVIO *)SvANY(io))->xio_fmt_gv)
#define IoBOTTOM_NAME(io) (((XPVIO *)SvANY(io))->xio_bottom_name)
#define IoBOTTOM_GV(io) (((XPVIO *)SvANY(io))->xio_bottom_gv)
#define IoTYPE(io) (((XPVIO *)SvANY(io))->xio_type)
#define IoFLAGS(io) (((XPVIO *)SvANY(io))->xio_flags)

#define IOf_ARGV 1
#define IOf_START 2
#define IOf_FLUSH 4
#define IOf_DIDTOP 8
#define IOf_UNTAINT 16
#define IOf_NOLINE 32
#define IOf_FAKE_DIRP 64

/* How a handle was opened (IoTYPE). */
#define IoTYPE_RDONLY '<'
#define IoTYPE_WRONLY '>'
#define IoTYPE_RDWR '+'
#define IoTYPE_APPEND 'a'
#define IoTYPE_PIPE '|'
#define IoTYPE_STD '-'
#define IoTYPE_SOCKET 's'
#define IoTYPE_CLOSED ' '
#define IoTYPE_IMPLICIT 'I'
#define IoTYPE_NUMERIC '#'

/* Lvalues. */
#define LvTARGOFF(sv) (((XPVLV *)SvANY(sv))->xlv_targoff)
#define LvTARGLEN(sv) (((XPVLV *)SvANY(sv))->xlv_targlen)
#define LvTARG(sv) (((XPVLV *)SvANY(sv))->xlv_targ)
#define LvTYPE(sv) (((XPVLV *)SvANY(sv))->xlv_type)


/* ---- Shared records that several areas read. ---- */

/* A hash key: hash, length, the bytes, a NUL, one flags byte. A length of HEf_SVKEY marks a key that is an SV. */
struct hek {
    U32 hek_hash;
    I32 hek_len;
    char hek_key[1];
};
#define HEf_SVKEY (-2)
#define HEK_HASH(hek) ((hek)->hek_hash)
#define HEK_LEN(hek) ((hek)->hek_len)
#define HEK_KEY(hek) ((hek)->hek_key)
#define HEK_FLAGS(hek) (*((unsigned char *)(HEK_KEY(hek)) + HEK_LEN(hek) + 1))
#define HEK_UTF8(hek) (HEK_FLAGS(hek) & HVhek_UTF8)
#define HEK_WASUTF8(hek) (HEK_FLAGS(hek) & HVhek_WASUTF8)
#define SvSHARED_HEK_FROM_PV(pv) ((HEK *)(void *)((pv) - offsetof(struct hek, hek_key)))
#define HEK_SVKEY(hek) (*(SV **)(void *)(hek)->hek_key)
#define HVhek_UTF8 0x01
#define HVhek_WASUTF8 0x02
#define HVhek_REHASH 0x04
#define HVhek_UNSHARED 0x08
#define HVhek_FREEKEY 0x100
#define HVhek_CANONICAL 0x400
#define HVhek_MASK 0xFF

/* A hash entry (the shared string table's entries are records of their own, struct shared_he). hent_hash is
   the key's hash as its HEK holds it, kept beside the link so that walking or splitting a chain reads no key. */
struct he {
    HE *hent_next;
    HEK *hent_hek;
    union {
        SV *hent_val;
    } he_valu;
    U32 hent_hash;
};
#define HeNEXT(he) ((he)->hent_next)
#define HeKEY_hek(he) ((he)->hent_hek)
#define HeVAL(he) ((he)->he_valu.hent_val)

/* A glob body, shared by every glob aliased to it. */
struct gp {
    SV *gp_sv;
    IO *gp_io;
    CV *gp_cv;
    U32 gp_cvgen;
    U32 gp_refcnt;
    HV *gp_hv;
    AV *gp_av;
    CV *gp_form;
    GV *gp_egv;
    U32 gp_line;
    HEK *gp_file_hek;
};
#define GvSV(gv) (GvGP(gv)->gp_sv)
#define GvIOp(gv) (GvGP(gv)->gp_io)
/* The handle of a glob, made when it has none. */
#define GvIOn(gv) (GvIOp(gv) ? GvIOp(gv) : GvIOp(Tarn_gv_add_by_type((gv), SVt_PVIO)))
#define GvCV(gv) (GvGP(gv)->gp_cv)
#define GvCVu(gv) (GvCVGEN(gv) ? nullptr : GvCV(gv)) /* the sub, unless it is only a cached method */
#define GvIMPORTED_CV(gv) (GvFLAGS(gv) & GVf_IMPORTED_CV)
#define GvCVGEN(gv) (GvGP(gv)->gp_cvgen)
#define GvHV(gv) (GvGP(gv)->gp_hv)
#define GvAV(gv) (GvGP(gv)->gp_av)
#define GvFORM(gv) (GvGP(gv)->gp_form)
#define GvEGV(gv) (GvGP(gv)->gp_egv)

/* A value with version-string magic. */
#define SvVOK(sv) (SvMAGICAL(sv) && Tarn_mg_find((const SV *)(sv), 'V'))

/* Compiled patterns. */
#define RX_BODY(rx) ((struct regexp *)SvANY(rx))

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* sv.cpp: heads, bodies, arenas, counts, mortals and constructors */
SV *Tarn_newSV(STRLEN len); /* new ref to a new undef value with room for len bytes */
SV *Tarn_newSV_type(svtype type); /* new ref to a new value of that type */
/* changes sv's body type in place, keeping the value; croaks on a downgrade */
void Tarn_sv_upgrade(SV *sv, svtype new_type);
/* room for newlen bytes; returns the buffer, borrowed; croaks on an absurd size */
char *Tarn_sv_grow(SV *sv, STRLEN newlen);
void Tarn_sv_backoff(SV *sv); /* folds the string's offset back into the buffer; never croaks */
/* Short string buffers (up to TARN_SHORTBUF_MAX bytes) come from blocks of fixed slots; Tarn_safesysfree and
   Tarn_safesysrealloc take them back like any other block. */
#define TARN_SHORTBUF_MAX 16
/* a slot of at least size bytes (size <= TARN_SHORTBUF_MAX), the caller's; null when no block can be had */
char *Tarn_sv_shortbuf_alloc(size_t size);
size_t Tarn_sv_shortbuf_room(const void *p); /* the size of the slot p is, or 0 for any other block; never croaks */
bool Tarn_sv_shortbuf_free(void *p); /* frees p when it is a slot: false (nothing done) for any other block */
void Tarn_sv_shortbuf_release(void); /* frees every block, slots in use or not: the interpreter's last step */
STRLEN Tarn_sv_ook_offset(const SV *sv);
void Tarn_offer_nice_chunk(void *chunk, U32 chunk_size);
void *Tarn_get_arena(size_t arena_size, U32 svtype);
void Tarn_sv_clean_objs(void);
I32 Tarn_sv_clean_all(void);
void Tarn_sv_free_arenas(void);
void Tarn_sv_report_used(void);
SV *Tarn_sv_newref(SV *sv);
void Tarn_sv_free(SV *sv); /* releases one ref; the last runs DESTROY (errors warn "(in cleanup)") and frees */
void Tarn_sv_free2(SV *sv);
/* Destructions nest natively this deep; values that die deeper wait on TL_sv_free_stack. */
#define TARN_FREE_DEPTH_MAX 64
void Tarn_sv_clear(SV *sv);
SV *Tarn_sv_2mortal(SV *sv); /* takes sv (released at the next FREETMPS); returns sv */
SV *Tarn_sv_newmortal(void); /* mortal new undef value */
SV *Tarn_sv_mortalcopy(SV *oldsv); /* mortal copy of oldsv; get magic on oldsv */
SV *Tarn_newSVpv(const char *s, STRLEN len); /* new ref to a copy of s (len 0: strlen) */
SV *Tarn_newSVpvn(const char *s, STRLEN len); /* new ref to a copy of len bytes (null s: undef) */
/* new ref to a copy; SVs_TEMP makes it mortal, SVf_UTF8 marks it UTF-8 */
SV *Tarn_newSVpvn_flags(const char *s, STRLEN len, U32 flags);
SV *Tarn_newSVhek(const HEK *hek); /* new ref to a value of a shared hash key (sharing its bytes) */
/* new ref to a value sharing a hash key's bytes (len < 0: UTF-8) */
SV *Tarn_newSVpvn_share(const char *s, I32 len, U32 hash);
/* new ref to the formatted text; may croak on a bad format */
SV *Tarn_newSVpvf(const char *pat, ...);
SV *Tarn_vnewSVpvf(const char *pat, va_list *args); /* new ref to the formatted text; as Tarn_newSVpvf */
SV *Tarn_newSVnv(NV n); /* new ref to a new float value */
SV *Tarn_newSViv(IV i); /* new ref to a new integer value */
SV *Tarn_newSVuv(UV u); /* new ref to a new unsigned value */
SV *Tarn_newRV_noinc(SV *sv); /* new ref to a new reference; takes the referent's ref */
SV *Tarn_newRV(SV *sv); /* new ref to a new reference; adds one ref to the referent */
SV *Tarn_newSVsv(SV *old); /* new ref to a copy (null for null); get magic on old */
void *Tarn_new_body(U32 sv_type);
void Tarn_del_body(U32 sv_type, void *body);
/* true when p starts a body slot (live or free) in an arena of sv_type's free list; never croaks */
bool Tarn_sv_body_in_arena(const void *p, U32 sv_type);
U32 Tarn_hash_oaat(const char *str, STRLEN len, U32 seed);
bool Tarn_sv_destroyable(SV *sv);
void Tarn_sv_nosharing(SV *sv); /* the default share hook: does nothing */

/* ptrtable.cpp: address-to-address table */
struct ptr_tbl *Tarn_ptr_table_new(void); /* caller owns the table (free with Tarn_ptr_table_free) */
void *Tarn_ptr_table_fetch(struct ptr_tbl *tbl, const void *sv); /* the stored pointer, or null; no refs */
/* maps oldsv to newsv, no refs change; never croaks */
void Tarn_ptr_table_store(struct ptr_tbl *tbl, const void *oldsv, void *newsv);
void Tarn_ptr_table_split(struct ptr_tbl *tbl);
void Tarn_ptr_table_clear(struct ptr_tbl *tbl);
void Tarn_ptr_table_free(struct ptr_tbl *tbl); /* frees the table, not what it points at */

/* sv_num.cpp: numeric conversions, increment and decrement */
void Tarn_sv_setiv(SV *sv, IV num); /* sets sv, no set magic; croaks on read-only */
void Tarn_sv_setuv(SV *sv, UV num); /* sets sv, no set magic; croaks on read-only */
void Tarn_sv_setnv(SV *sv, NV num); /* sets sv, no set magic; croaks on read-only */
void Tarn_sv_setiv_mg(SV *sv, IV num); /* sets sv, then set magic; croaks on read-only */
void Tarn_sv_setuv_mg(SV *sv, UV num); /* sets sv, then set magic; croaks on read-only */
void Tarn_sv_setnv_mg(SV *sv, NV num); /* sets sv, then set magic; croaks on read-only */
IV Tarn_sv_2iv_flags(SV *sv, I32 flags); /* the integer; SVarg_GET_MAGIC runs get magic; caches it in sv; may warn */
UV Tarn_sv_2uv_flags(SV *sv, I32 flags); /* the unsigned; SVarg_GET_MAGIC runs get magic; caches it in sv; may warn */
NV Tarn_sv_2nv(SV *sv); /* the float; runs get magic; caches it in sv; may warn */
NV Tarn_sv_2nv_flags(SV *sv, I32 flags);
SV *Tarn_sv_2num(SV *sv);
SV *Tarn_sv_2num_once(SV *sv, SV *num);
SV *Tarn_sv_2num_fetched(SV *sv, SV *num); /* as Tarn_sv_2num_once without running get magic */
bool Tarn_sv_2bool(SV *sv); /* truth by the language's test; runs get magic and overloading */
bool Tarn_sv_2bool_flags(SV *sv, I32 flags); /* the same; SVarg_GET_MAGIC runs get magic */
bool Tarn_sv_true(SV *sv);
I32 Tarn_looks_like_number(SV *sv); /* non-zero for numeric text or a number; no get magic; never croaks */
void Tarn_sv_inc(SV *sv);
void Tarn_sv_dec(SV *sv);

/* sv_str.cpp: string conversions, assignment, string buffers and editing */
/* string borrowed (sv owns it); SVarg_GET_MAGIC runs get magic; may warn or croak */
char *Tarn_sv_2pv_flags(SV *sv, STRLEN *lp, I32 flags);
/* string borrowed, downgraded in place; get magic; croaks "Wide character" */
char *Tarn_sv_2pvbyte(SV *sv, STRLEN *lp);
char *Tarn_sv_2pvutf8(SV *sv, STRLEN *lp); /* string borrowed, upgraded in place; get magic */
void Tarn_sv_copypv(SV *dsv, SV *ssv);
/* makes sv a plain string in place; borrowed; croaks on read-only */
char *Tarn_sv_pvn_force_flags(SV *sv, STRLEN *lp, I32 flags);
char *Tarn_sv_pvbyten_force(SV *sv, STRLEN *lp); /* as Tarn_sv_pvn_force_flags, downgraded; croaks "Wide character" */
char *Tarn_sv_pvutf8n_force(SV *sv, STRLEN *lp);
void Tarn_sv_force_normal_flags(SV *sv, U32 flags);
/* copies ssv into dsv; SVarg_GET_MAGIC: get on ssv; no set magic; may croak */
void Tarn_sv_setsv_flags(SV *dsv, SV *ssv, I32 flags);
void Tarn_sv_setsv_mg(SV *dsv, SV *ssv); /* copies ssv into dsv with get magic, then set magic on dsv; may croak */
/* copies len bytes into sv (null: undef); no set magic; croaks on read-only */
void Tarn_sv_setpvn(SV *sv, const char *ptr, STRLEN len);
void Tarn_sv_setpvn_mg(SV *sv, const char *ptr, STRLEN len); /* as Tarn_sv_setpvn, then set magic */
/* copies a NUL-terminated string (null: undef); no set magic; croaks on read-only */
void Tarn_sv_setpv(SV *sv, const char *ptr);
void Tarn_sv_setpv_mg(SV *sv, const char *ptr); /* as Tarn_sv_setpv, then set magic */
/* sv takes ownership of ptr (a Tarn_safesysmalloc block); set magic with SVarg_SET_MAGIC */
void Tarn_sv_usepvn_flags(SV *sv, char *ptr, STRLEN len, U32 flags);
/* appends bytes; SVarg_GET_MAGIC gets dsv first; no set magic; croaks on read-only */
void Tarn_sv_catpvn_flags(SV *dsv, const char *sstr, STRLEN len, I32 flags);
void Tarn_sv_catpvn(SV *dsv, const char *sstr, STRLEN len); /* appends len bytes; no magic; croaks on read-only */
/* appends ssv's string; SVarg_GET_MAGIC gets ssv; no set magic */
void Tarn_sv_catsv_flags(SV *dsv, SV *ssv, I32 flags);
void Tarn_sv_catpv(SV *dsv, const char *sstr); /* appends a NUL-terminated string; no magic; croaks on read-only */
void Tarn_sv_catpv_mg(SV *dsv, const char *sstr); /* as Tarn_sv_catpv, then set magic */
void Tarn_sv_chop(SV *sv, const char *ptr); /* drops the bytes before ptr in place (offset kept); no magic */
/* replaces len bytes at offset; SVarg_GET_MAGIC gets bigstr; no set magic */
void Tarn_sv_insert_flags(SV *bigstr, STRLEN offset, STRLEN len, const char *little, STRLEN littlelen, U32 flags);
void Tarn_sv_replace(SV *sv, SV *nsv);

/* sv_fmt.cpp: the formatted-output engine */
void Tarn_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax, bool *maybe_tainted);
void Tarn_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax, bool *maybe_tainted);
/* appends formatted text; no set magic; may croak on a bad format */
void Tarn_sv_catpvf(SV *sv, const char *pat, ...);
/* sets sv to formatted text; no set magic; may croak on a bad format */
void Tarn_sv_setpvf(SV *sv, const char *pat, ...);
void Tarn_sv_vcatpvf(SV *sv, const char *pat, va_list *args); /* as Tarn_sv_catpvf with a va_list */
void Tarn_sv_vsetpvf(SV *sv, const char *pat, va_list *args); /* as Tarn_sv_setpvf with a va_list */
void Tarn_sv_catpvf_mg(SV *sv, const char *pat, ...); /* as Tarn_sv_catpvf, then set magic */
void Tarn_sv_setpvf_mg(SV *sv, const char *pat, ...); /* as Tarn_sv_setpvf, then set magic */
void Tarn_sv_vcatpvf_mg(SV *sv, const char *pat, va_list *args);
void Tarn_sv_vsetpvf_mg(SV *sv, const char *pat, va_list *args);
SV *Tarn_sv_setpviv(SV *sv, IV num);
SV *Tarn_sv_setpviv_mg(SV *sv, IV num);

/* sv_utf8.cpp: UTF-8 upgrade and downgrade, lengths and the position cache, comparison, encoding hooks */
/* upgrades in place, extra bytes spare; SVarg_GET_MAGIC gets first */
STRLEN Tarn_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra);
/* downgrades in place; false (fail_ok) or croaks "Wide character" when it cannot */
bool Tarn_sv_utf8_downgrade(SV *sv, bool fail_ok);
void Tarn_sv_utf8_encode(SV *sv);
bool Tarn_sv_utf8_decode(SV *sv);
STRLEN Tarn_sv_len(SV *sv); /* the byte length; runs get magic */
STRLEN Tarn_sv_len_utf8(SV *sv); /* the character length; runs get magic */
STRLEN Tarn_sv_pos_u2b_flags(SV *sv, STRLEN uoffset, STRLEN *lenp, U32 flags);
void Tarn_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp);
void Tarn_sv_pos_b2u(SV *sv, I32 *offsetp);
I32 Tarn_sv_eq(SV *sv1, SV *sv2);
/* -1, 0 or 1 by bytes or characters; get magic on an operand that is not a string */
I32 Tarn_sv_cmp(SV *sv1, SV *sv2);
I32 Tarn_sv_cmp_locale(SV *sv1, SV *sv2); /* as Tarn_sv_cmp under the collation locale */
char *Tarn_sv_collxfrm(SV *sv, STRLEN *nxp);
char *Tarn_sv_recode_to_utf8(SV *sv, SV *encoding);
bool Tarn_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offset, char *tstr, int tlen);

/* sv_ref.cpp: references, blessing and objects */
const char *Tarn_sv_reftype(const SV *sv, int ob); /* a static type or class name, borrowed; no magic */
bool Tarn_sv_isobject(SV *sv); /* true for a reference to a blessed value; runs get magic */
/* true when sv is a reference to an object of exactly that class; get magic */
bool Tarn_sv_isa(SV *sv, const char *name);
/* makes rv a ref to a new value (blessed into classname if given); new value borrowed */
SV *Tarn_newSVrv(SV *rv, const char *classname);
/* rv becomes a ref to a new integer holding pv (null: undef); returns rv */
SV *Tarn_sv_setref_pv(SV *rv, const char *classname, void *pv);
/* rv becomes a ref to a new integer; blessed when classname; returns rv */
SV *Tarn_sv_setref_iv(SV *rv, const char *classname, IV iv);
SV *Tarn_sv_setref_uv(SV *rv, const char *classname, UV uv);
SV *Tarn_sv_setref_nv(SV *rv, const char *classname, NV nv);
SV *Tarn_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n);
SV *Tarn_sv_bless(SV *sv, HV *stash); /* blesses sv's referent into stash; returns sv; croaks on a non-reference */
void Tarn_sv_unref_flags(SV *ref, U32 flags);
void Tarn_sv_untaint(SV *sv);
bool Tarn_sv_tainted(SV *sv); /* true when sv carries taint magic; never croaks */
void Tarn_sv_reset(const char *s, HV *stash);
IO *Tarn_sv_2io(SV *sv); /* IO borrowed; get magic; croaks "Bad filehandle: %s" */
/* CV borrowed, or null; *st and *gvp set; get magic; lref creates a stub */
CV *Tarn_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref);

/* sv_gets.cpp: reading records */
char *Tarn_sv_gets(SV *sv, TarnIO fp, I32 append);
char *Tarn_sv_gets_buffered(SV *sv, TarnIO fp);

/* sv_compile.cpp: a pattern's code block compiled as an eval */
OP *Tarn_sv_compile_2op(SV *sv, OP **startop, const char *code, AV **padp);
OP *Tarn_sv_compile_2op_names(SV *sv, OP **startop, const char *code, AV **padp, AV **namesp);

/* universal.cpp: the core packages and the class tests behind UNIVERSAL */
void Tarn_boot_core_UNIVERSAL(void);
/* true for an object of name or a subclass, or a plain ref of that type */
bool Tarn_sv_derived_from(SV *sv, const char *name);
bool Tarn_sv_does(SV *sv, const char *name);
TARN_API_END

#endif
