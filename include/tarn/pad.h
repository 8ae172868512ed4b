// pad.h: lexical pads: the padlist of a compiled unit, pad names and their visibility ranges, the pad flags.
#ifndef TARN_PAD_H
#define TARN_PAD_H

#include "sv.h"
#include "op.h"

/* A padlist is an array that does not count its elements: slot 0 the name array, slot n the pad of
   recursion depth n. Its record is an ordinary array value. */
#define PADLIST_AV(pl) ((AV *)(pl))
#define PadlistARRAY(pl) AvARRAY(PADLIST_AV(pl))
#define PadlistMAX(pl) AvFILLp(PADLIST_AV(pl))
#define PadlistNAMES(pl) ((AV *)PadlistARRAY(pl)[0])

/* Flags of Tarn_pad_new. */
#define PADnew_CLONE 1   /* for cloning: slot 0 gets @_, the compile-time counters are kept */
#define PADnew_SAVE 2    /* save the current pad state first */
#define PADnew_SAVESUB 4 /* also save TL_pad_reset_pending */

/* Flags of Tarn_pad_add_name. */
#define PADadd_OUR 1
#define PADadd_STATE 2
#define PADadd_NO_DUP_CHECK 4

/* Kinds of Tarn_pad_tidy. */
#define PADtidy_SUB 0
#define PADtidy_SUBCLONE 1
#define PADtidy_FORMAT 2

/* Capture flags of a captured name. */
#define PAD_FAKELEX_ANON 1  /* found in an anonymous sub */
#define PAD_FAKELEX_MULTI 2 /* found in a unit that can have several instances */

/* A pad name keeps two 32-bit words in its float slot: the visibility range of an own name, or the
   parent's pad index and the capture flags of a captured one. The slot is never read as a float. */
struct pad_seq_range {
    U32 low;
    U32 high;
};
#define PAD_SEQ_RANGE(sv) ((struct pad_seq_range *)(void *)&((XPVNV *)SvANY(sv))->xnv_u)
#define COP_SEQ_RANGE_LOW(sv) (PAD_SEQ_RANGE(sv)->low)
#define COP_SEQ_RANGE_HIGH(sv) (PAD_SEQ_RANGE(sv)->high)
#define PARENT_PAD_INDEX(sv) (PAD_SEQ_RANGE(sv)->low)
#define PARENT_FAKELEX_FLAGS(sv) (PAD_SEQ_RANGE(sv)->high)

/* What a lookup returns when no slot holds the name. */
#define NOT_IN_PAD ((PADOFFSET)-1)

/* A pending name: declared, not yet visible. */
#define PAD_MAX ((U32)I32_MAX)

#define SvPAD_TYPED(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_TYPED)) == (SVpad_NAME | SVpad_TYPED))
#define SvPAD_OUR(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_OUR)) == (SVpad_NAME | SVpad_OUR))
#define SvPAD_STATE(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_STATE)) == (SVpad_NAME | SVpad_STATE))

/* The slot of the current pad. */
#define PAD_SVl(po) (TL_curpad[po])

/* The pad of a sub's depth becomes current until the enclosing scope ends. */
#define PAD_SET_CUR(padlist, depth)                                    \
    do {                                                               \
        SAVECOMPPAD();                                                 \
        TL_comppad = MUTABLE_AV(PadlistARRAY(padlist)[depth]);         \
        TL_curpad = AvARRAY(TL_comppad);                               \
    } while (0)

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* pad.cpp: lexical pads and closures */
PADLIST *Tarn_pad_new(int flags);
void Tarn_pad_undef(CV *cv);
PADOFFSET Tarn_pad_add_name(const char *name, STRLEN len, U32 flags, HV *typestash, HV *ourstash);
PADOFFSET Tarn_pad_alloc(I32 optype, U32 tmptype);
PADOFFSET Tarn_pad_add_anon(SV *sv, I32 op_type);
PADOFFSET Tarn_pad_findmy(const char *name, STRLEN len, U32 flags);
PADOFFSET Tarn_find_rundefsvoffset(void); /* the pad offset of a visible lexical $_, or NOT_IN_PAD; never croaks */
void Tarn_pad_block_start(int full);
U32 Tarn_intro_my(void);
void Tarn_pad_leavemy(void);
void Tarn_pad_swipe(PADOFFSET po, bool refadjust);
void Tarn_pad_free(PADOFFSET po);
void Tarn_pad_tidy(int type);
/* makes the pad for depth (new lexicals, new @_); the padlist owns it */
void Tarn_pad_push(PADLIST *padlist, int depth);
CV *Tarn_cv_clone(CV *proto);
void Tarn_pad_fixup_inner_anons(PADLIST *padlist, CV *old_cv, CV *new_cv);
HV *Tarn_pad_compname_type(PADOFFSET po);
void Tarn_do_dump_pad(I32 level, TarnIO file, PADLIST *padlist, int full);
TARN_API_END

#endif
