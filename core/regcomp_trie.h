// regcomp_trie.h: the trie of an alternation of literals and its Aho-Corasick start class, as the trie
// builder makes them and the study, the start-position search and the matcher read them.
#ifndef TARN_REGCOMP_TRIE_H
#define TARN_REGCOMP_TRIE_H

#include "regengine.h"

/* One state: the word it accepts (0: none), and while the list compiler runs its transition list, after it
   the base of its transitions in the packed table (0: no transitions). */
struct trie_list_entry {
    U16 forid;    /* character id - 1; entry 0 holds the used count + 1 */
    U32 newstate; /* target state; entry 0 holds the capacity */
};
struct trie_state {
    U16 word_number;
    union {
        struct trie_list_entry *list;
        U32 base;
    } trans;
};

/* A transition from state s on character id c (1-based): with r = s's base, r != 0, r + c - 1 >=
   unique_chars, i = r + c - 1 - unique_chars < last_trans, trans[i].check == s and trans[i].next != 0. */
struct trie_trans {
    U32 next;
    U32 check;
};

struct trie_record {
    U32 refcount;
    U32 last_trans;
    U16 *char_map;       /* 256 entries: the character id of each byte, 0 when absent */
    struct trie_state *states;
    struct trie_trans *trans;
    U8 *first_bitmap;    /* the bytes a word can start with, or null */
    U32 *word_lengths;
    U16 *jump;           /* per word + 1, or null: where each alternative continues after its literal */
    U16 *next_word;      /* per word + 1, or null: chains of words with the same text */
    U16 unique_chars;
    U32 start_state;
    U64 min_len;
    U64 max_len;
    U32 state_count;
    U32 word_count;
    U64 char_count;
};

/* The failure links of a trie for a one-pass scan for all its words. */
struct ac_record {
    U32 refcount;
    U32 trie_slot;
    U32 *fail;
    struct trie_state *states; /* the trie's, each state accepting what its failure target accepts */
};

#define TRIE_BITMAP_TEST(bm, c) (((bm)[(U8)(c) >> 3] & (1U << ((c) & 7))) != 0)
#define TRIE_BITMAP_SET(bm, c) ((bm)[(U8)(c) >> 3] |= (U8)(1U << ((c) & 7)))
#define TRIE_BITMAP_SIZE 32
#define TRIE_MAXBUF_DEFAULT 65536

/* Results of Tarn_trie_make. */
#define TRIE_MADE_PLAIN 1
#define TRIE_MADE_JUMP 2
#define TRIE_MADE_PREFIX 4

/* regcomp_trie.cpp; Tarn_trie_maxbuf reads ${^MATCHKIT_TRIE_MAXBUF}, set to its default when it holds no
   integer: the largest flat table, or with a negative value no tries at all */
IV Tarn_trie_maxbuf(void);
I32 Tarn_trie_make(RExC_state_t *st, regnode *startbranch, regnode *first, regnode *last, regnode *tail,
                   U32 word_count, U32 flags, U32 depth);
void Tarn_trie_make_failtable(RExC_state_t *st, regnode *source, regnode *stclass, U32 depth);
void Tarn_trie_free(struct trie_record *trie);
void Tarn_trie_free_ac(struct ac_record *ac, struct pattern_program *ri);

#endif
