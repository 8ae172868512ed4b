// regexec.h: the matcher's private header: the exec flags, the per-call match record, the backtracking stack
// and the functions the matcher's files share (the driver in regexec.cpp, the machine and its services in
// regexec_match.cpp, the capture accessors in regexec_buff.cpp).
#ifndef TARN_REGEXEC_H
#define TARN_REGEXEC_H

#include "regcomp_class.h"
#include "regcomp_trie.h"

/* ---- match_flags of the match state (MSf_TAINTED is the class code's). ---- */
#define MSf_WARNED 0x2
#define MSf_UTF8_PATTERN 0x8

/* The per-call record of one exec (reginfo). */
struct match_info {
    REGEXP *prog;
    char *start_arg;
    char *min_end;
    SV *subject;
    char *ganch;
    char *cut_point;
};

/* What exec passes to the start-position search for a studied subject. */
struct scream_data {
    char **scream_olds;
    I32 *scream_pos;
};

/* ---- The backtracking stack: fixed-size records in chained slabs. ---- */
struct backtrack_state;

/* The part every success target begins with. */
struct bt_yes {
    struct backtrack_state *prev_yes;
};

struct trie_accepted {
    char *endpos;
    U16 wordnum;
};

struct backtrack_state {
    I32 resume_kind;
    char *saved_position;
    union {
        struct bt_yes yes;
        struct {
            struct backtrack_state *prev_yes;
            U32 saved_lastparen;
            I32 scope_mark;
            regnode *next_branch;
        } branch;
        struct {
            struct backtrack_state *prev_yes;
            U32 saved_lastparen;
            I32 scope_mark;
            struct trie_accepted *accepted_words;
            U32 accepted_count;
            U16 *jump_table;
            regnode *after;
            regnode *node;
        } trie;
        struct {
            struct backtrack_state *prev_yes;
            struct backtrack_state *prev_eval;
            struct backtrack_state *prev_curlyx;
            REGEXP *prev_pattern;
            U32 toggled_flags;
            I32 capture_mark;
            I32 scope_mark;
            U32 close_group;
            regnode *after;
        } eval;
        struct {
            struct backtrack_state *prev_yes;
            struct backtrack_state *prev_curlyx;
            regnode *body;
            regnode *after;
            I32 scope_mark;
            bool minimal;
            I32 paren_floor;
            I32 min;
            I32 max;
            I32 iter_count;
            char *last_iter_pos;
        } curlyx;
        struct {
            struct backtrack_state *prev_yes;
            struct backtrack_state *saved_curlyx;
            I32 capture_mark;
            I32 scope_mark;
            char *saved_last_iter_pos;
            U64 cache_byte;
            U32 cache_bit;
        } whilem;
        struct {
            struct backtrack_state *prev_yes;
            I32 hint1;
            I32 hint2;
            I32 scope_mark;
            SSize_t body_len;
            I32 count;
            bool minimal;
            regnode *body;
            regnode *after;
            regnode *node;
        } curlym;
        struct {
            I32 group;
            I32 scope_mark;
            I32 hint1;
            I32 hint2;
            char *max_pos;
            char *last_pos;
            I32 count;
            I32 min;
            I32 max;
            regnode *body;
            regnode *after;
        } curly;
        struct {
            struct backtrack_state *prev_yes;
            I32 wanted;
            I32 as_condition;
            regnode *node;
        } ifmatch;
        struct {
            struct backtrack_state *prev_yes;
            struct backtrack_state *prev_mark;
            SV *mark_name;
            char *mark_pos;
        } mark;
        struct {
            I32 saved_start;
        } keeps;
    } u;
};

#define BACKTRACK_SLAB_RECORDS 50
struct backtrack_slab {
    struct backtrack_state states[BACKTRACK_SLAB_RECORDS];
    struct backtrack_slab *prev;
    struct backtrack_slab *next;
    U32 base; /* the depth of its first record in the stack of slabs */
};

/* The words a trie visit accepted, kept for the visit's record by the record's depth in the backtrack stack:
   a record that is dropped on a success path hands its list to the next record at its depth, so a loop
   over a trie costs no memory per visit. Kept for reuse until the interpreter ends. */
struct trie_list {
    struct trie_accepted *words;
    U32 room;
};

/* ---- Shared by the matcher's files; hidden from extensions. ---- */
/* regexec_match.cpp: the backtrack slabs and trie lists go (the interpreter's end) */
void Tarn_regmatch_forget(void);
/* regexec.cpp: one attempt at a start position */
I32 Tarn_regtry(struct match_info *reginfo, char **startpos);

/* regexec_match.cpp: the machine, the simple repeat count, the hops, the capture save and restore, the
   slab push, the code-block scope destructor and the check-substring conversions */
bool Tarn_regmatch(struct match_info *reginfo, regnode *prog);
I32 Tarn_regrepeat(const REGEXP *prog, const regnode *p, I32 max);
char *Tarn_reghop3(char *s, SSize_t off, const char *lim);
char *Tarn_reghopmaybe3(char *s, SSize_t off, const char *lim);
I32 Tarn_regcppush(I32 parenfloor);
char *Tarn_regcppop(struct regexp *r);
struct backtrack_slab *Tarn_push_slab(void);
void Tarn_restore_pos(void *rx);
void Tarn_to_utf8_substr(struct regexp *r);
void Tarn_to_byte_substr(struct regexp *r);
bool Tarn_reg_word_at(const char *s, bool utf8, bool locale);
/* The super-linear cache of a subject of len bytes with bits per position: the visits before it is
   switched on (capped at the largest I32) and its size in bytes; and the bit of a loop (its bit number,
   counted from 1) at a byte offset. All in 64 bits, for subjects beyond 2 GiB. */
I32 Tarn_reg_cache_wait(U64 len, U32 bits);
U64 Tarn_reg_cache_bytes(U64 len, U32 bits);
U64 Tarn_reg_cache_bit(U64 offset, U32 bits, U32 loop);
/* the length of the line break or white space of a LNBREAK, VERTWS or HORIZWS family node at s (0: none) */
STRLEN Tarn_reg_ws_len(U8 type, const U8 *s, const U8 *e, bool utf8);
/* whether the word, space or digit node of the given type matches at s; *is_class tells it is such a node */
bool Tarn_reg_char_class(U8 type, const char *s, bool utf8, bool *is_class);
/* the bytes a word, space or digit node of the given type matches in a byte subject, as a 256-bit map, when its
   test needs no locale; null otherwise */
const U8 *Tarn_reg_byte_map(U8 type);
#define REG_BYTE_MAP_TEST(map, c) (((map)[(U8)(c) >> 3] >> ((U8)(c) & 7)) & 1)

/* a trie's id for a character (0: none), and the state its transition leads to from state with base (0: none) */
U32 Tarn_reg_trie_charid(const struct trie_record *trie, HV *widecharmap, UV uvc);
inline U32 Tarn_reg_trie_step(const struct trie_record *trie, U32 state, U32 base, U32 charid)
{
    if (!charid || base + charid <= trie->unique_chars)
        return 0;
    const U32 i = base + charid - 1 - trie->unique_chars;
    if (i >= trie->last_trans || trie->trans[i].check != state)
        return 0;
    return trie->trans[i].next;
}

/* How a trie reads the subject: bytes, UTF-8 characters, or the folds of either. */
enum trie_read_mode { TRIE_PLAIN, TRIE_UTF8, TRIE_UTF8_FOLD, TRIE_LATIN_UTF8_FOLD };
struct trie_reader {
    enum trie_read_mode mode;
    U32 decode_flags;
    U8 foldbuf[UTF8_MAXBYTES_CASE + 1];
    STRLEN foldlen;     /* bytes of a fold still to feed */
    const U8 *uscan;
};
/* the reading mode of a trie node with the given flags byte; the next character at uc, from a fold still being
   fed (*lenp 0) or read there (*lenp its bytes) */
enum trie_read_mode Tarn_reg_trie_mode(U8 node_flags, bool utf8_target);
UV Tarn_reg_trie_read(struct trie_reader *r, const U8 *uc, STRLEN *lenp);

/* Caseless comparison of a literal (len bytes, UTF-8 or Latin-1) with a UTF-8 subject at s, by the direct fold
   table: 1 when they match (*endp: where the subject's side stopped), 0 when they do not, -1 when a character
   lies outside the table and the general comparison must decide. */
int Tarn_reg_fold_cmp(const char *lit, STRLEN len, bool lit_utf8, const char *s, const char *strend, char **endp);

/* A compiled search key that must also match before a final newline. */
#define REG_SV_TAIL(sv) ((SvFLAGS(sv) & (SVbm_TAIL | SVbm_VALID)) == (SVbm_TAIL | SVbm_VALID))

/* The subject is UTF-8 in this match. */
#define REG_UTF8() (TL_reg_state.subject_utf8)

#endif
