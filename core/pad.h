// pad.h: lexical pads: the padlist of a compiled unit, pad names and their visibility ranges, the pad flags.
#ifndef TARN_PAD_H
#define TARN_PAD_H

#include "sv.h"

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

/* The parser's keyword code of my, as it reports the declarator being parsed. */
#define KW_my 131

/* A pending name: declared, not yet visible. */
#define PAD_MAX ((U32)I32_MAX)

#define SvPAD_TYPED(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_TYPED)) == (SVpad_NAME | SVpad_TYPED))
#define SvPAD_OUR(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_OUR)) == (SVpad_NAME | SVpad_OUR))
#define SvPAD_STATE(sv) ((SvFLAGS(sv) & (SVpad_NAME | SVpad_STATE)) == (SVpad_NAME | SVpad_STATE))

/* The slot of the current pad. */
#define PAD_SVl(po) (TL_curpad[po])

#endif
