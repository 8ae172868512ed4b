// regengine.h: the pattern engine's private header: node access, the compile state that every function of the
// compiler takes, the parser's result flags and seen bits, and the functions the compiler's files share.
//
// The compiler is split into files by concern (parser, atoms, classes, study, tries, driver). A function one
// file alone uses is a static S_ function; one that another file of the compiler calls carries the Tarn_
// prefix and its design name without the S_ (S_regclass is Tarn_regclass), and is declared here, outside the
// exported interface.
#ifndef TARN_REGENGINE_H
#define TARN_REGENGINE_H

#include "tarn.h"
/* The engine saves and restores its state on the save stack itself and frees ops of its code blocks; the
   tracing build (matchkit) is compiled from these files too. */
#include "tarn/internal/scope.h"
#include "tarn/internal/compile.h"
#include "regexp.h"
#include "regnodes.h"

/* ---- Node access. ---- */
#define ARG(p) (((U32 *)(void *)(p))[1])
#define ARG_SET(p, v) (ARG(p) = (U32)(v))
#define ARG1(p) (((U16 *)(void *)(p))[2])  /* repeat nodes: min */
#define ARG2(p) (((U16 *)(void *)(p))[3])  /* repeat nodes: max */
#define ARG2L(p) (((I32 *)(void *)(p))[2]) /* GOSUB: offset to the group's OPEN */
#define ARG2L_SET(p, v) (ARG2L(p) = (I32)(v))
#define STR_LEN(p) ((p)->flags)
#define STRING(p) ((char *)(void *)((p) + 1))
#define NODE_SZ_STR(p) (1 + (STR_LEN(p) + 3) / 4)
#define REGNODE_AFTER(p) ((p) + 1 + regarglen[(p)->type]) /* the unit after a node's argument */
#define REG_INFTY 32767                                    /* the max of an unbounded repeat */
#define PREGf_MAX_EXACT 255                                /* bytes a literal node can hold */

/* Argument units and next-in-argument marks per node type (generated from regnodes.tbl). */
extern const U8 regarglen[];
extern const U8 reg_off_by_arg[];

/* The unit every emitter writes to during the sizing pass: emit == &TL_regdummy tells the passes apart. */
extern regnode TL_regdummy;

/* ---- Result flags of the parse functions. ---- */
#define F_HASWIDTH 0x1  /* always consumes at least one character */
#define F_SIMPLE 0x2    /* matches exactly one character, or is zero-width: simple repeats apply */
#define F_SPSTART 0x4   /* starts with a * or + repeat */
#define F_TRYAGAIN 0x8  /* nothing was emitted (comment, flag group): parse on */
#define F_POSTPONED 0x10 /* holds a recursion or a (??{...}) group */
#define F_WORST 0

/* Adds to the compile state's naughtiness, how far the pattern is from a plain string. Only its crossing
   a small threshold is read, and each nested general repeat doubles it, so it stops at the largest I32
   rather than overflow. */
#define REG_ADD_NAUGHTY(st, n)                                                                                 \
    do {                                                                                                       \
        const I64 naughty_ = (I64)(st)->naughty + (I64)(n);                                                    \
        (st)->naughty = naughty_ > I32_MAX ? I32_MAX : (I32)naughty_;                                          \
    } while (0)

/* ---- seen bits. ---- */
#define SEEN_ZERO_LEN 0x1
#define SEEN_LOOKBEHIND 0x2
#define SEEN_GPOS 0x4
#define SEEN_EVAL 0x8
#define SEEN_CANY 0x10
#define SEEN_RECURSE 0x20
#define TOP_LEVEL_BRANCHES 0x40
#define SEEN_VERBARG 0x80
#define SEEN_CUTGROUP 0x100
#define SEEN_RUN_ON_COMMENT 0x200

/* ---- Data-slot kind letters. ---- */
#define REG_DATA_SV 'S'         /* a verb argument, or a group name's number list */
#define REG_DATA_CLASS 's'      /* a bracketed class's data */
#define REG_DATA_TRIE_TRACE 'u' /* a trie's tracing data */
#define REG_DATA_BLOCK 'f'      /* a plain memory block: a synthetic start class */
#define REG_DATA_CODE_START 'n' /* (?{...}): its start op */
#define REG_DATA_CODE_ROOT 'o'  /* its root op */
#define REG_DATA_CODE_PAD 'p'   /* its pad; an 'S' slot follows: the enclosing unit's variables it holds */
#define REG_DATA_TRIE 't'
#define REG_DATA_AHOCORASICK 'T'

/* ---- The compile state: one record for one call of the compile entry. ---- */
typedef struct RExC_state_t {
    U32 flags;                  /* the modifiers in force: RXf_PMf_ bits, changed by flag groups */
    char *precomp;              /* the text being compiled */
    REGEXP *rx_sv;              /* emit pass only: the pattern, its body, its program */
    struct regexp *rx;
    struct pattern_program *rxi;
    char *start;
    char *end;
    char *parse;
    I32 whilem_seen;
    regnode *emit_start;        /* unit 0 of the program */
    regnode *emit_bound;        /* the first unit past it */
    regnode *emit;              /* where the next node goes; &TL_regdummy in the sizing pass */
    I32 naughty;
    I32 sawback;
    U32 seen;
    I32 size;                   /* units counted by the sizing pass */
    I32 npar;                   /* the next capture group's number */
    I32 nestroot;               /* the group (*ACCEPT) records */
    I32 extralen;               /* units the long-jump forms would add */
    I32 seen_zerolen;
    I32 seen_evals;
    regnode **open_parens;      /* with recursion: each group's OPEN and CLOSE, by number - 1 */
    regnode **close_parens;
    regnode *opend;             /* the END node */
    I32 utf8;                   /* the pattern is (now) UTF-8 */
    I32 orig_utf8;              /* it was UTF-8 on entry, or has been converted */
    HV *paren_names;            /* name -> number-list scalar, built by the sizing pass */
    regnode **recurse;          /* the GOSUB nodes, by the number the parser gave each */
    I32 recurse_count;
    I32 recurse_seen;           /* GOSUB nodes counted by the sizing pass */
    I32 depth;                  /* nesting of the parse functions, bounded (see REG_MAX_DEPTH) */
    const char *trace_parse;    /* tracing build: where the last parse trace line was printed */
    I32 trace_node;             /* and the node number it showed */
    U32 trace_depth;            /* and the depth of the parse function that printed it */
} RExC_state_t;
#define pRExC_state RExC_state_t *pRExC_state

#define SIZE_ONLY(st) ((st)->emit == &TL_regdummy)
#define PASS2(st) (!SIZE_ONLY(st))
#define FOLD(st) ((st)->flags & RXf_PMf_FOLD)
#define LOC(st) ((st)->flags & RXf_PMf_LOCALE)
#define UTF(st) ((st)->utf8)

/* The parse functions descend four levels for each nested group; past this depth (some 1250 groups) a
   pattern is refused, so that no pattern can exhaust the native stack. */
#define REG_MAX_DEPTH 5000

/* ---- Shared by the compiler's files; hidden from extensions. ---- */
/* regcomp.cpp: data slots, emitters, skipping and the error forms */
U32 Tarn_add_data(RExC_state_t *state, U32 n, const char *letters);
regnode *Tarn_reg_node(RExC_state_t *state, U8 type);
regnode *Tarn_reganode(RExC_state_t *state, U8 type, U32 arg);
STRLEN Tarn_reguni(const RExC_state_t *state, UV uv, char *s);
void Tarn_reginsert(RExC_state_t *state, U8 type, regnode *opnd);
void Tarn_regtail(RExC_state_t *state, regnode *p, const regnode *val);
I32 Tarn_reg_decimal(const char *s, const char *e);
bool Tarn_reg_quantifier_at(const RExC_state_t *state, const char *p);
char *Tarn_nextchar(RExC_state_t *state);
char *Tarn_regwhite(RExC_state_t *state, char *p);
bool Tarn_reg_skipcomment(RExC_state_t *state);
[[noreturn]] void Tarn_reg_fail_short(RExC_state_t *state, const char *msg);
[[noreturn]] void Tarn_reg_fail_marked(RExC_state_t *state, const char *at, const char *msg);
[[noreturn]] void Tarn_reg_fail_markedf(RExC_state_t *state, const char *at, const char *fmt, ...);
void Tarn_reg_warn_marked(RExC_state_t *state, U32 category, const char *at, const char *fmt, ...);

/* regcomp_parse.cpp: groups, alternatives, quantifiers, names and named sequences */
regnode *Tarn_reg(RExC_state_t *state, I32 paren, I32 *flagp, U32 depth);
/* \N after the N; in a class (valuep given) the code point goes there, and an empty \N{} returns null with
   F_TRYAGAIN in *flagp */
regnode *Tarn_reg_namedseq(RExC_state_t *state, UV *valuep, I32 *flagp);
SV *Tarn_reg_scan_name(RExC_state_t *state, U32 mode);
UV Tarn_reg_recode(const char value, SV **encp);
#define REG_RSN_RETURN_NULL 0
#define REG_RSN_RETURN_NAME 1
#define REG_RSN_RETURN_DATA 2

/* regcomp_atom.cpp: one atom: anchors, escapes, back-references, literal runs */
regnode *Tarn_regatom(RExC_state_t *state, I32 *flagp, U32 depth);

/* regcomp_class.cpp: bracketed classes; the parse position is just after the "[" */
regnode *Tarn_regclass(RExC_state_t *state);

/* regcomp_study.cpp: the study of the emitted program: minimum lengths, check substrings, start class,
   anchoring; leaves the pattern's fields set as the compile driver's study steps describe */
void Tarn_regcomp_study(RExC_state_t *state);

/* ---- Tracing. Only the matchkit module's build of the engine (TARN_MATCHKIT_TRACING) traces: in the built-in
   engine every trace statement is discarded at compile time, and the functions below are never defined. ---- */
#ifdef TARN_MATCHKIT_TRACING
inline constexpr bool reg_tracing_build = true;
#else
inline constexpr bool reg_tracing_build = false;
#endif
/* matchkit_dump.cpp: the trace word, read afresh at each call (0xFF08 when the variable holds no integer);
   the colours, read once; one of the three scratch scalars, emptied; the description of a node; the program
   listing with its summary; the match banner; the position dump that starts a matcher trace line */
UV my_trace_word(void);
void my_trace_colors(void);
SV *my_trace_pad(int n);
void my_regprop(const REGEXP *prog, SV *sv, const regnode *o);
void my_regdump(const REGEXP *prog);
void my_debug_start_match(const REGEXP *prog, bool utf8_target, const char *start, const char *end,
                          const char *blurb);
void my_dump_exec_pos(const char *locinput, const regnode *scan, const char *loc_regeol, const char *loc_bostr,
                      const char *loc_reg_starttry, bool utf8_target);
/* the parse trace line of a parse function (a depth of 0: that of the last line, one deeper), with the text
   left to parse, the next node's number and the tag; extra, when given, follows the tag; gives the depth used */
U32 my_trace_parse(RExC_state_t *state, U32 depth, const char *tag, const char *extra);
/* Runs code when the trace word has one of the bits, with the colours read. */
#define REG_TRACE(bits, code)                         \
    do {                                              \
        if constexpr (reg_tracing_build) {            \
            if (my_trace_word() & (bits)) {           \
                my_trace_colors();                    \
                code;                                 \
            }                                         \
        }                                             \
    } while (0)
/* Trace lines that do not start with a position dump are indented past it. */
#define REG_TRACE_INDENT 32

#endif
