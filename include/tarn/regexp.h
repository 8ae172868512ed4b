// regexp.h: the pattern-engine interface: the engine table every compiled pattern points to, the flags and
// records of a compiled pattern (check substrings, capture offsets), and the engine-private program block with
// its data slots and node format. The node types themselves are generated into regnodes.h.
#ifndef TARN_REGEXP_H
#define TARN_REGEXP_H

#include "sv.h"

/* Start and end byte offsets of one group in the subject copy, -1 when the group did not take part. */
struct regexp_paren_pair {
    I32 start;
    I32 end;
};

/* The function table of a pattern engine, in its fixed slot order. Every REGEXP records the table that
   compiled it, and the core reaches the engine only through that table. For the group arguments of the
   numbered_buff slots, -2 is the text before the match, -1 the text after it, 0 the match, n group n. */
struct reg_engine {
    REGEXP *(*compile)(SV *pattern, U32 flags);
    I32 (*exec)(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *screamer, void *data,
                U32 flags);
    char *(*intuit_start)(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags, void *data);
    SV *(*intuit_string)(REGEXP *rx);
    void (*free)(REGEXP *rx);
    void (*numbered_buff_fetch)(REGEXP *rx, I32 paren, SV *sv);
    void (*numbered_buff_store)(REGEXP *rx, I32 paren, SV *value);
    I32 (*numbered_buff_length)(REGEXP *rx, const SV *sv, I32 paren);
    SV *(*named_buff)(REGEXP *rx, SV *key, SV *value, U32 flags);
    SV *(*named_buff_iter)(REGEXP *rx, SV *lastkey, U32 flags);
    SV *(*qr_package)(REGEXP *rx);
};

/* ---- extflags: the flag word shared by engine and core. The low six bits are the modifiers in force at
   the end of the pattern; the rest are set by the compiler, the match driver or the core. ---- */
#define RXf_PMf_STD_PMMOD_SHIFT 0
#define RXf_PMf_MULTILINE 0x1
#define RXf_PMf_SINGLELINE 0x2
#define RXf_PMf_FOLD 0x4
#define RXf_PMf_EXTENDED 0x8
#define RXf_PMf_KEEPCOPY 0x10
#define RXf_PMf_LOCALE 0x20
#define RXf_PMf_STD_PMMOD 0xF /* m, s, i, x */
#define RXf_PMf_COMPILETIME 0x3F
#define RXf_ANCH_BOL 0x100
#define RXf_ANCH_MBOL 0x200
#define RXf_ANCH_SBOL 0x400
#define RXf_ANCH_GPOS 0x800
#define RXf_ANCH (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS)
#define RXf_ANCH_SINGLE (RXf_ANCH_SBOL | RXf_ANCH_GPOS)
#define RXf_GPOS_SEEN 0x1000
#define RXf_GPOS_FLOAT 0x2000
#define RXf_LOOKBEHIND_SEEN 0x4000
#define RXf_EVAL_SEEN 0x8000
#define RXf_CANY_SEEN 0x10000
#define RXf_NOSCAN 0x20000
#define RXf_CHECK_ALL 0x40000
#define RXf_MATCH_UTF8 0x100000
#define RXf_USE_INTUIT_NOML 0x200000
#define RXf_USE_INTUIT_ML 0x400000
#define RXf_INTUIT_TAIL 0x800000
#define RXf_SPLIT 0x1000000
#define RXf_COPY_DONE 0x2000000
#define RXf_TAINTED_SEEN 0x4000000
#define RXf_TAINTED 0x8000000
#define RXf_START_ONLY 0x10000000
#define RXf_SKIPWHITE 0x20000000
#define RXf_WHITE 0x40000000
#define RXf_NULL 0x80000000U

/* ---- The flags of a call of exec or intuit_start. ---- */
#define EXECf_SAVE_SUBJECT 0x1  /* keep a copy of the subject in subbeg for the captures */
#define EXECf_SKIP_INTUIT 0x2   /* the caller has run (or decided against) the start-position search */
#define EXECf_STUDIED 0x4       /* the subject carries the study tables */
#define EXECf_IGNOREPOS 0x8     /* the given start is the \G position; pos magic is not read */
#define EXECf_NOT_FIRST 0x10    /* a further pass of a /g loop over the same subject */
#define EXECf_KEEP_COPY 0x20    /* a success lets the previous subject copy go without freeing it (the caller has it) */

/* ---- internal_flags. ---- */
#define INTF_SKIP 0x1           /* starts with x+: a start-class scan tries only the first of a run of x */
#define INTF_IMPLICIT 0x2       /* a leading .* became an anchor */
#define INTF_NAUGHTY 0x4        /* the pattern looks costly to the matcher */
#define INTF_VERBARG_SEEN 0x8
#define INTF_CUTGROUP_SEEN 0x10
#define INTF_PURE_LITERAL 0x20   /* the program is one EXACT node: a match is a substring search */
#define INTF_CLASS_REPEAT 0x40   /* the program is x* or x+ of one byte-map class: a match is a span of bytes */

/* ---- Check substrings: anchored, floating, then the chosen one (a copy of one of the first two, owning
   nothing). A present substring has exactly one of its two scalars set. ---- */
struct reg_substr_datum {
    I32 min_offset;
    I32 max_offset;
    SV *bytes_sv;
    SV *utf8_sv;
    I32 end_shift;
};
struct reg_substr_data {
    struct reg_substr_datum data[3];
};
#define RX_ANCHORED_SUBSTR 0
#define RX_FLOAT_SUBSTR 1
#define RX_CHECK_SUBSTR 2

/* ---- The engine-private block: one allocation, owned by the REGEXP through its program field. ---- */

/* A program is an array of 32-bit units. A node is a head unit and regarglen[type] argument units. */
struct program_node {
    U8 flags;
    U8 type;
    U16 next_offset;            /* units to the next node of the chain; 0: none */
};
typedef struct program_node regnode;

/* Data slots: one kind letter and one pointer per slot; nodes name slots by index. */
struct reg_data {
    U32 count;
    U8 *what;
    void **data;
};

struct pattern_program {
    I32 name_list_slot;         /* tracing build: data slot of the group-name list; else 0 */
    union {
        U32 *node_offsets;      /* tracing build: [0] length, [2n-1], [2n] place and length of node n */
        U32 program_length;     /* build without tracing: the program length in units */
    } u;
    regnode *regstclass;        /* start class for the start-position search, or null */
    struct reg_data *data_slots;
    regnode program[1];         /* unit 0 holds PROGRAM_MAGIC; the nodes start at unit 1 */
};
#define PROGRAM_MAGIC 0x9C

/* A REGEXP's program and fields. */
#define RX_PROGRAM(rx) (RX_BODY(rx)->program)
#define RX_GROUP_NAMES(rx) ((HV *)RX_BODY(rx)->xiv_u.xivu_iv)
#define RX_GROUP_NAMES_set(rx, hv) (RX_BODY(rx)->xiv_u.xivu_iv = (IV)(HV *)(hv))
#define RX_MATCH_UTF8(rx) (RX_BODY(rx)->extflags & RXf_MATCH_UTF8)
/* subbeg starts at the subject's start (it holds the whole subject, or points into it). */
#define RXp_SUBJECT_WHOLE(r) ((r)->suboffset = (r)->subcoffset = 0, (r)->subspan = false)
#define RX_PRECOMP(rx) (SvPVX(rx) + RX_BODY(rx)->prefix_len)
#define RX_PRELEN(rx) (SvCUR(rx) - RX_BODY(rx)->prefix_len - 1)

/* ---- The requests of the named_buff and named_buff_iter slots. ---- */
#define RXapif_FETCH 0x0001
#define RXapif_STORE 0x0002
#define RXapif_DELETE 0x0004
#define RXapif_CLEAR 0x0008
#define RXapif_EXISTS 0x0010
#define RXapif_SCALAR 0x0020
#define RXapif_FIRSTKEY 0x0040
#define RXapif_NEXTKEY 0x0080
#define RXapif_ONE 0x0100
#define RXapif_ALL 0x0200
#define RXapif_REGNAME 0x0400
#define RXapif_REGNAMES 0x0800
#define RXapif_REGNAMES_COUNT 0x1000

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* util.cpp: the pattern behind a value */
REGEXP *Tarn_get_matchkit_arg(SV *sv);

/* regcore.cpp: the engine glue: engine choice, freeing, lightweight copies, node walk, trace colours, the
   older exec entry */
REGEXP *Tarn_pregcomp(SV *pattern, U32 flags);
void Tarn_pregfree(REGEXP *rx);
void Tarn_pregfree2(REGEXP *rx);
REGEXP *Tarn_reg_temp_copy(REGEXP *ret_x, REGEXP *rx);
regnode *Tarn_regnext(regnode *p);
I32 Tarn_regcurly(const char *s);
void Tarn_reginitcolors(void);
I32 Tarn_pregexec(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *screamer, U32 nosave);
bool Tarn_reg_engine_known(const struct reg_engine *engine);
void Tarn_reg_engine_register(const struct reg_engine *engine);
extern const char *const TL_reg_name[];

extern const U8 TL_regkind[];
extern const U8 TL_simple[];
extern const U8 TL_varies[];
extern const char *const TL_reg_extflags_name[32];
extern const struct reg_engine TL_core_reg_engine;

/* regcomp.cpp: the built-in engine's compile entry and the release of its program */
REGEXP *Tarn_matchkit_compile(SV *pattern, U32 flags);
void Tarn_regfree(REGEXP *rx);

/* scope.cpp: the match state kept safe around callbacks into script code */
void Tarn_save_matchkit_context(void);

/* regexec.cpp: the match driver and the start-position search */
I32 Tarn_regexec_flags(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *screamer,
                       void *data, U32 flags);
char *Tarn_matchkit_intuit_start(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags, void *data);
SV *Tarn_matchkit_intuit_string(REGEXP *rx);

/* regexec_match.cpp: a new qr object keeps the instances of the variables its code blocks use, as the running
   call holds them */
void Tarn_reg_capture_lexicals(REGEXP *rx);

/* regexec_buff.cpp: the capture accessors */
void Tarn_reg_numbered_buff_fetch(REGEXP *rx, I32 paren, SV *sv);
void Tarn_reg_numbered_buff_store(REGEXP *rx, I32 paren, SV *value);
I32 Tarn_reg_numbered_buff_length(REGEXP *rx, const SV *sv, I32 paren);
SV *Tarn_reg_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags);
SV *Tarn_reg_named_buff_iter(REGEXP *rx, SV *lastkey, U32 flags);
SV *Tarn_reg_qr_package(REGEXP *rx);
TARN_API_END

#endif
