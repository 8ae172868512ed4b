// regcomp_trie.cpp: runs of literal alternatives turned into one trie node over a packed transition table
// (built by a flat table, or by per-state lists when the table would be too large), the common prefix split
// off as a literal, and the failure links of the Aho-Corasick start class.
#include "regcomp_trie.h"

/* Reads the characters of one word: bytes, decoded code points in a UTF-8 pattern, and in a folding UTF-8
   pattern each fold's code points one at a time. */
struct trie_reader {
    // Next unread byte of the word and its end; both stay null for the empty word, which therefore
    // yields no characters.
    const U8 *s;
    const U8 *e;
    // Holds the complete fold of one character, whose remaining code points are handed out from
    // fold_pos before the next source character is read.
    U8 fold[UTF8_MAXBYTES * 3 + 1];
    STRLEN fold_len;
    STRLEN fold_pos;
};

// Returns false at the end of the word. One source character can yield several results when its
// fold expands, so a caller's word length counts folded code points, not source characters. Both
// passes over the words must read through here so that they see the same sequence.
static bool S_trie_next_char(RExC_state_t *st, struct trie_reader *rd, bool folding, UV *uvcp)
{
    if (rd->fold_pos < rd->fold_len) {
        STRLEN len = 0;
        *uvcp = Tarn_utf8n_to_uvuni(rd->fold + rd->fold_pos, rd->fold_len - rd->fold_pos, &len, UTF8dec_OK_ANY);
        // A decode that reports length 0 still moves on one byte; otherwise the caller's loop
        // would not end.
        rd->fold_pos += len ? len : 1;
        return true;
    }
    if (rd->s >= rd->e)
        return false;
    // Bytes are returned unfolded even under folding, because there char_map gives both cases of a
    // letter the same id.
    if (!UTF(st)) {
        *uvcp = *rd->s++;
        return true;
    }
    STRLEN len = 0;
    const UV uv = Tarn_utf8n_to_uvuni(rd->s, (STRLEN)(rd->e - rd->s), &len, ckWARN(WARN_UTF8) ? 0 : 0x69);
    rd->s += len ? len : 1;
    if (!folding) {
        *uvcp = uv;
        return true;
    }
    rd->fold_len = 0;
    (void)Tarn_to_uni_fold(uv, rd->fold, &rd->fold_len);
    rd->fold_pos = 0;
    // The first code point of the new fold is returned now; fold_pos then marks where the next
    // call resumes.
    STRLEN flen = 0;
    *uvcp = Tarn_utf8n_to_uvuni(rd->fold, rd->fold_len, &flen, UTF8dec_OK_ANY);
    rd->fold_pos = flen ? flen : 1;
    return true;
}

IV Tarn_trie_maxbuf(void)
{
    SV *const sv = Tarn_get_sv("\015ATCHKIT_TRIE_MAXBUF", GVarg_ADD);
    // A variable without an integer value, such as one just created, receives the default; the
    // limit is read anew on each call.
    if (!SvIOK(sv))
        Tarn_sv_setiv(sv, TRIE_MAXBUF_DEFAULT);
    return SvIV(sv);
}

/* The literal of one alternative: the node after its BRANCH; a NOTHING is the empty word. */
static void S_trie_word(regnode *cur, struct trie_reader *rd)
{
    regnode *const noper = cur + 1;
    // With everything zeroed, s equals e and no fold is pending, so a NOTHING alternative ends at
    // its root state with length 0.
    memset(rd, 0, sizeof *rd);
    if (noper->type != NOTHING) {
        rd->s = (const U8 *)STRING(noper);
        rd->e = rd->s + STR_LEN(noper);
    }
}

/* The id of a character above 255 in the wide-character map, created with the next id when new. */
static U16 S_wide_id(HV *widecharmap, UV uvc, struct trie_record *trie, bool create)
{
    // The key is the code point widened to 64 bits, so its length is 8 bytes whatever the width of
    // UV.
    char key[8];
    const U64 k = (U64)uvc;
    memcpy(key, &k, sizeof key);
    SV **const svp = hv_fetch(widecharmap, key, 8, create);
    if (!svp) {
        if (create)
            Tarn_croak("error creating/fetching widecharmap entry for 0x%lX", (unsigned long)uvc);
        return 0;
    }
    // A freshly created entry is false, and ids start at 1, so a false value means that no id has
    // been given yet.
    if (!SvTRUE(*svp)) {
        if (!create)
            return 0;
        // Wide characters draw from the same counter as the byte characters in char_map, which
        // keeps ids unique across both maps.
        Tarn_sv_setiv(*svp, ++trie->unique_chars);
    }
    return (U16)SvIV(*svp);
}

// Lookup for the second pass: the first pass must already have given every character an id, so a
// missing one is fatal. The lookup passes create as false, which leaves the record unchanged in
// spite of the cast.
static U16 S_char_id(const struct trie_record *trie, HV *widecharmap, UV uvc)
{
    U16 id = 0;
    if (uvc < 256)
        id = trie->char_map[uvc];
    else if (widecharmap)
        id = S_wide_id(widecharmap, uvc, (struct trie_record *)trie, false);
    if (!id)
        Tarn_croak("panic! In trie construction, no char mapping for %ld", (long)uvc);
    return id;
}

/* What recording a word needs beyond the trie: the converted node, the tail, and where the first
   alternative that continues after its literal was met. */
struct trie_build {
    // The node that the trie will overwrite; jump offsets are measured from it.
    regnode *convert;
    regnode *tail;
    regnode *jumper;
    regnode *nextbranch;
    // Number of the last word recorded. Words count from 1 in the order of the alternatives,
    // leaving 0 to mean no word.
    U32 curword;
};

/* A word ends in state: its length, its jump entry when its alternative continues, its number. */
static void S_trie_record_word(struct trie_record *trie, struct trie_build *b, regnode *cur, U32 state,
                               U32 wordlen)
{
    const U32 word = ++b->curword;
    trie->word_lengths[word - 1] = wordlen;
    regnode *const noper = cur + 1;
    regnode *const noper_next = Tarn_regnext(noper);
    // The literal is followed by further nodes of its own alternative, so after this word the
    // match has to continue there instead of at the tail.
    if (noper_next && noper_next < b->tail) {
        if (!trie->jump)
            Newxz(trie->jump, trie->word_count + 1, U16);
        trie->jump[word] = (U16)(noper_next - b->convert);
        if (!b->jumper)
            b->jumper = noper_next;
        if (!b->nextbranch)
            b->nextbranch = Tarn_regnext(cur);
    }
    if (trie->states[state].word_number) {
        /* the same text again: chain the new word after the last one that ends here */
        if (!trie->next_word)
            Newxz(trie->next_word, trie->word_count + 1, U16);
        // The state keeps its lowest word number, so earlier alternatives come first. For ab|ab|ab
        // the state holds 1, next_word[1] is 2 and next_word[2] is 3; a 0 ends the chain.
        U32 w = trie->states[state].word_number;
        while (trie->next_word[w])
            w = trie->next_word[w];
        trie->next_word[w] = (U16)word;
    } else {
        trie->states[state].word_number = (U16)word;
    }
}

/* Whether state s has a transition on character id c (1-based), and its target. */
static U32 S_trie_target(const struct trie_record *trie, U32 s, U32 c)
{
    // Rows overlap in the packed table. The slot for id c is base + c - 1 - unique_chars, and it
    // belongs to s only if its check field says so. Base 0 marks a state without transitions;
    // packed bases are at least 1, because unique_chars is added and the 0-based id subtracted is
    // smaller than that.
    const U32 r = trie->states[s].trans.base;
    // The second test keeps the unsigned subtraction below from wrapping when the slot would lie
    // before the table.
    if (!r || r + c - 1 < trie->unique_chars)
        return 0;
    const U32 i = r + c - 1 - trie->unique_chars;
    if (i >= trie->last_trans || trie->trans[i].check != s)
        return 0;
    return trie->trans[i].next;
}

/* The list compiler: per-state transition lists, packed into one table afterwards. */
static void S_trie_compile_list(RExC_state_t *st, struct trie_record *trie, HV *widecharmap, regnode *first,
                                regnode *last, bool folding, struct trie_build *b)
{
    // Each character adds at most one state; the two extra entries are the unused state 0 and the
    // root, state 1.
    Newxz(trie->states, trie->char_count + 2, struct trie_state);
    U32 next_alloc = 2;
    U32 transcount = 1;
    for (regnode *cur = first; cur < last; cur = Tarn_regnext(cur)) {
        struct trie_reader rd;
        S_trie_word(cur, &rd);
        U32 state = 1, wordlen = 0;
        UV uvc;
        while (S_trie_next_char(st, &rd, folding, &uvc)) {
            const U16 id = S_char_id(trie, widecharmap, uvc);
            wordlen++;
            struct trie_list_entry *list = trie->states[state].trans.list;
            if (!list) {
                Newxz(list, 4 + 1, struct trie_list_entry);
                // Entry 0 is the list's header: forid is the next free index and newstate the
                // capacity. Transitions start at index 1.
                list[0].forid = 1;
                list[0].newstate = 4;
                trie->states[state].trans.list = list;
            }
            U32 newstate = 0;
            for (U32 i = 1; i < list[0].forid; i++)
                if (list[i].forid == id - 1) {
                    newstate = list[i].newstate;
                    break;
                }
            if (!newstate) {
                // The fifth transition finds the free index 5 above capacity 4, so the capacity
                // becomes 8 and nine entries are allocated, header included. The list may move,
                // hence the new pointer is stored back in the state.
                if (list[0].forid > list[0].newstate) {
                    list[0].newstate *= 2;
                    Renew(list, list[0].newstate + 1, struct trie_list_entry);
                    trie->states[state].trans.list = list;
                }
                newstate = next_alloc++;
                // Lists hold ids from 0, one less than S_char_id returns; the packing below relies
                // on this.
                list[list[0].forid].forid = (U16)(id - 1);
                list[list[0].forid].newstate = newstate;
                list[0].forid++;
                transcount++;
            }
            state = newstate;
        }
        S_trie_record_word(trie, b, cur, state, wordlen);
    }
    // The count includes the unused state 0, so valid states run from 1 to state_count - 1. The
    // words ab and ac make states 1 to 4 and a count of 5.
    trie->state_count = next_alloc;
    Renew(trie->states, next_alloc, struct trie_state);

    U32 size = transcount;
    Newxz(trie->trans, size, struct trie_trans);
    U32 tp = 0, zp = 0;
    for (U32 state = 1; state < trie->state_count; state++) {
        struct trie_list_entry *const list = trie->states[state].trans.list;
        if (!list) {
            trie->states[state].trans.base = 0;
            continue;
        }
        const U32 used = list[0].forid - 1u;
        U32 minid = list[1].forid, maxid = list[1].forid;
        for (U32 i = 2; i <= used; i++) {
            if (list[i].forid < minid)
                minid = list[i].forid;
            if (list[i].forid > maxid)
                maxid = list[i].forid;
        }
        // Room is made for the full span from minid to maxid, holes included. The added half is
        // zeroed because a zero next is what marks a slot as free.
        while (tp + maxid - minid + 1 > size) {
            Renew(trie->trans, (size_t)size * 2, struct trie_trans);
            Zero(trie->trans + size, size, struct trie_trans);
            size *= 2;
        }
        // Chosen so that minid lands on slot tp. With 5 characters, tp 4 and ids 1 and 3, base is
        // 5 + 4 - 1 = 8; the ids go to slots 4 and 6, tp becomes 7 and slot 5 stays a hole.
        U32 base = trie->unique_chars + tp - minid;
        // A lone transition fits any free slot, so it fills a hole left by a wider row. Continuing
        // the numbers above, id 2 goes to slot 5 with base 5 + 5 - 2 = 8: two states may share a
        // base, and only check tells them apart.
        if (used == 1) {
            bool set = false;
            for (; zp < tp; zp++)
                if (!trie->trans[zp].next) {
                    base = trie->unique_chars + zp - minid;
                    trie->trans[zp].next = list[1].newstate;
                    trie->trans[zp].check = state;
                    set = true;
                    break;
                }
            if (!set) {
                trie->trans[tp].next = list[1].newstate;
                trie->trans[tp].check = state;
                tp++;
                // No hole is left below tp at this point, so the next search can start here.
                zp = tp;
            }
        } else {
            for (U32 i = 1; i <= used; i++) {
                const U32 tid = base - trie->unique_chars + list[i].forid;
                trie->trans[tid].next = list[i].newstate;
                trie->trans[tid].check = state;
            }
            tp += maxid - minid + 1;
        }
        Safefree(list);
        trie->states[state].trans.base = base;
    }
    trie->last_trans = tp + 1;
}

/* The table compiler: one row of unique_chars entries per state, packed in place afterwards. */
static void S_trie_compile_table(RExC_state_t *st, struct trie_record *trie, HV *widecharmap, regnode *first,
                                 regnode *last, bool folding, struct trie_build *b)
{
    const U32 u = trie->unique_chars;
    // One row for the root and at most one more for each character, plus entry 0, which is left
    // unused so that a next of 0 can mean no transition.
    const size_t entries = (size_t)(trie->char_count + 1) * u + 1;
    Newxz(trie->trans, entries, struct trie_trans);
    Newxz(trie->states, trie->char_count + 2, struct trie_state);
    // While building, a state is named by the index of its row's first entry, (state - 1) * u + 1.
    // With u = 3 the rows start at 1, 4 and 7, and (7 - 1) / 3 + 1 gives back state 3.
    U32 next_alloc = u + 1;
    for (regnode *cur = first; cur < last; cur = Tarn_regnext(cur)) {
        struct trie_reader rd;
        S_trie_word(cur, &rd);
        U32 k = 1, wordlen = 0;
        UV uvc;
        while (S_trie_next_char(st, &rd, folding, &uvc)) {
            const U16 id = S_char_id(trie, widecharmap, uvc);
            wordlen++;
            if (!trie->trans[k + id - 1].next) {
                trie->trans[k + id - 1].next = next_alloc;
                next_alloc += u;
                // Until packing, the check field of a row's first entry counts the transitions in
                // that row.
                trie->trans[k].check++;
            }
            k = trie->trans[k + id - 1].next;
        }
        S_trie_record_word(trie, b, cur, (k - 1) / u + 1, wordlen);
    }
    trie->state_count = (next_alloc - 1) / u + 1;
    // Packing in place works because states are taken in order and each adds at most u slots: pos
    // stays below the entry being read, so no unread transition is overwritten.
    U32 pos = 0, zp = 0;
    for (U32 state = 1; state < trie->state_count; state++) {
        const U32 k = (state - 1) * u + 1;
        U32 used = trie->trans[k].check;
        // The count must be cleared before the slot is reused, as check will from now on name the
        // owning state.
        trie->trans[k].check = 0;
        trie->states[state].trans.base = 0;
        if (!used)
            continue;
        U32 charid = 0;
        while (!trie->trans[k + charid].next)
            charid++;
        if (used == 1) {
            const U32 target = (trie->trans[k + charid].next - 1) / u + 1;
            for (; zp < pos; zp++)
                if (!trie->trans[zp].next)
                    break;
            trie->trans[k + charid].next = 0;
            trie->trans[zp].next = target;
            trie->trans[zp].check = state;
            // With u = 4, column 2 and slot 5, base is 5 + 4 - 2 = 7. S_trie_target is asked for
            // id 3, the 1-based form of column 2, and finds 7 + 3 - 1 - 4 = 5.
            trie->states[state].trans.base = zp + u - charid;
            zp++;
            if (pos < zp)
                pos = zp;
            continue;
        }
        trie->states[state].trans.base = pos + u - charid;
        // Copying starts at the first used column and stops once the last transition is placed, so
        // unused columns at either end take no space; those in between become holes for lone
        // transitions.
        for (; used && charid < u; charid++) {
            const U32 next = trie->trans[k + charid].next;
            trie->trans[k + charid].next = 0;
            if (next) {
                used--;
                trie->trans[pos].next = (next - 1) / u + 1;
                trie->trans[pos].check = state;
            } else {
                trie->trans[pos].next = 0;
                trie->trans[pos].check = 0;
            }
            pos++;
        }
    }
    trie->last_trans = pos + 1;
    Renew(trie->states, trie->state_count, struct trie_state);
}

I32 Tarn_trie_make(RExC_state_t *st, regnode *startbranch, regnode *first, regnode *last, regnode *tail,
                   U32 word_count, U32 flags, U32 depth)
{
    TARN_UNUSED(depth);
    // The low byte of flags is the type of the literal nodes, which selects the fold table and is
    // kept in the finished node.
    const U8 nodetype = (U8)(flags & 0xFF);
    struct trie_record *trie;
    Newxz(trie, 1, struct trie_record);
    trie->refcount = 1;
    trie->start_state = 1;
    trie->word_count = word_count;
    /* the tracing build's third slot: the words in order, for the program dump and the matcher's trace */
    const U32 slot = reg_tracing_build ? Tarn_add_data(st, 3, "tuu") : Tarn_add_data(st, 2, "tu");
    AV *const words = reg_tracing_build ? (AV *)Tarn_newSV_type(SVt_PVAV) : nullptr;
    if (words)
        st->rxi->data_slots->data[slot + 2] = words;
    st->rxi->data_slots->data[slot] = trie;
    const U8 *const folder = nodetype == EXACTF ? TL_fold : nodetype == EXACTFL ? TL_fold_locale : nullptr;
    const bool folding = folder != nullptr;
    Newxz(trie->char_map, 256, U16);
    // A folding UTF-8 pattern gets no start bitmap, and so neither a split-off prefix nor a TRIEC
    // node, since both depend on it.
    if (!(UTF(st) && folding))
        Newxz(trie->first_bitmap, TRIE_BITMAP_SIZE, U8);
    HV *widecharmap = nullptr;
    /* the byte of each id below 256 as first met, for the common prefix */
    U8 id_byte[257] = {};

    struct trie_build b = {};
    // When the run covers the whole alternation, its first BRANCH is itself replaced. Otherwise
    // that BRANCH stays, the node after it is converted, and the remaining alternatives follow at
    // last.
    const bool whole = first == startbranch && last->type != BRANCH;
    b.convert = whole ? first : first + 1;
    b.tail = tail;

    /* First pass: the alphabet and the word lengths. */
    bool first_word = true;
    for (regnode *cur = first; cur < last; cur = Tarn_regnext(cur)) {
        struct trie_reader rd;
        S_trie_word(cur, &rd);
        if (words) {
            /* the empty word (a NOTHING alternative) has no text to point at */
            SV *const word = rd.s ? Tarn_newSVpvn((const char *)rd.s, (STRLEN)(rd.e - rd.s)) : Tarn_newSVpvn("", 0);
            if (UTF(st))
                SvUTF8_on(word);
            Tarn_av_push(words, word);
        }
        U32 wordlen = 0;
        if (rd.s == rd.e) {
            trie->min_len = 0;
        } else if (trie->first_bitmap) {
            // This is the first byte as stored, which for a multibyte character is its lead byte;
            // the loop below adds code points under 256.
            TRIE_BITMAP_SET(trie->first_bitmap, *rd.s);
        }
        bool set_bit = true;
        UV uvc;
        while (S_trie_next_char(st, &rd, folding, &uvc)) {
            trie->char_count++;
            wordlen++;
            if (uvc < 256) {
                if (!trie->char_map[uvc]) {
                    trie->char_map[uvc] = ++trie->unique_chars;
                    if (trie->unique_chars <= 256)
                        id_byte[trie->unique_chars] = (U8)uvc;
                    // Both cases share one id: once a has been met, A is already mapped and adds
                    // no character to the alphabet.
                    if (folding)
                        trie->char_map[folder[uvc]] = trie->char_map[uvc];
                }
                if (set_bit && trie->first_bitmap) {
                    TRIE_BITMAP_SET(trie->first_bitmap, uvc);
                    if (folding)
                        TRIE_BITMAP_SET(trie->first_bitmap, folder[uvc]);
                    // For example, 0xBF is encoded as C2 BF and 0xE9 as C3 A9.
                    if (!UTF(st)) {
                        /* a byte pattern may meet a UTF-8 subject: the lead bytes of 128-255 */
                        if (uvc >= 128 && uvc <= 191)
                            TRIE_BITMAP_SET(trie->first_bitmap, 0xC2);
                        else if (uvc >= 192)
                            TRIE_BITMAP_SET(trie->first_bitmap, 0xC3);
                    }
                    set_bit = false;
                }
            } else {
                if (!widecharmap) {
                    /* kept by the second slot at once, so that a croak below leaks nothing */
                    widecharmap = (HV *)Tarn_newSV_type(SVt_PVHV);
                    st->rxi->data_slots->data[slot + 1] = widecharmap;
                }
                (void)S_wide_id(widecharmap, uvc, trie, true);
            }
        }
        if (first_word) {
            trie->min_len = trie->max_len = wordlen;
            first_word = false;
        } else if (wordlen < trie->min_len) {
            trie->min_len = wordlen;
        } else if (wordlen > trie->max_len) {
            trie->max_len = wordlen;
        }
    }
    Newxz(trie->word_lengths, word_count ? word_count : 1, U32);

    const IV maxbuf = Tarn_trie_maxbuf();
    // The left side is the entry count the table compiler would allocate: 40 characters over an
    // alphabet of 12 need 41 * 12 + 1 = 493. Both compilers number states in order of creation and
    // use the same base formula, so the code below need not know which one ran.
    if ((IV)((trie->char_count + 1) * trie->unique_chars + 1) > maxbuf)
        S_trie_compile_list(st, trie, widecharmap, first, last, folding, &b);
    else
        S_trie_compile_table(st, trie, widecharmap, first, last, folding, &b);
    Renew(trie->trans, trie->last_trans ? trie->last_trans : 1, struct trie_trans);

    /* A common prefix of every word becomes a literal in front of the trie. */
    regnode *convert = b.convert;
    bool made_prefix = false;
    // Wide characters have no entry in id_byte, and jump offsets already recorded from convert
    // would be wrong if the trie moved behind a prefix.
    if (trie->first_bitmap && !widecharmap && !trie->jump) {
        U32 state;
        // The first word creates states 2, 3, 4 and so on, so adding 1 follows its path while
        // nothing branches. For abc|abd, states 1 and 2 give the prefix ab; state 3 has two
        // transitions and becomes the start state, with both lengths reduced from 3 to 1.
        for (state = 1; state < trie->state_count - 1; state++) {
            // A word ending here counts like a transition, so the prefix stops where one word is
            // the beginning of another, as after ab in ab|abc.
            U32 count = trie->states[state].word_number ? 1 : 0;
            I32 idx = -1;
            for (U32 c = 1; c <= trie->unique_chars; c++) {
                if (!S_trie_target(trie, state, c))
                    continue;
                if (++count > 1) {
                    if (state == 1)
                        break;
                    // The bitmap so far describes the first characters of the words. Behind a
                    // prefix it must describe this state instead, so it is cleared and given the
                    // transition already seen, if there was one, and then each further one.
                    if (count == 2) {
                        Zero(trie->first_bitmap, TRIE_BITMAP_SIZE, U8);
                        if (idx > 0) {
                            TRIE_BITMAP_SET(trie->first_bitmap, id_byte[idx]);
                            if (folding)
                                TRIE_BITMAP_SET(trie->first_bitmap, folder[id_byte[idx]]);
                        }
                    }
                    TRIE_BITMAP_SET(trie->first_bitmap, id_byte[c]);
                    if (folding)
                        TRIE_BITMAP_SET(trie->first_bitmap, folder[id_byte[c]]);
                }
                idx = (I32)c;
            }
            if (count != 1 || idx < 0)
                break;
            if (!made_prefix) {
                convert->type = nodetype;
                convert->next_offset = 0;
                STR_LEN(convert) = 0;
                made_prefix = true;
            }
            const U8 ch = id_byte[idx];
            // The prefix must be in the pattern's own encoding, where characters from 128 to 255
            // take two bytes.
            if (UTF(st) && ch >= 128) {
                STRING(convert)[STR_LEN(convert)++] = (char)UTF8_EIGHT_BIT_HI(ch);
                STRING(convert)[STR_LEN(convert)++] = (char)UTF8_EIGHT_BIT_LO(ch);
            } else {
                STRING(convert)[STR_LEN(convert)++] = (char)ch;
            }
        }
        if (made_prefix) {
            regnode *const n = convert + NODE_SZ_STR(convert);
            convert->next_offset = (U16)NODE_SZ_STR(convert);
            trie->start_state = state;
            trie->min_len -= state - 1;
            trie->max_len -= state - 1;
            // If nothing remains after the prefix, as in abc|abc, the literal alone does the
            // matching: it leads straight to the tail and no trie node is written.
            if (trie->max_len)
                convert = n;
            else
                convert->next_offset = (U16)(tail - convert);
        }
    }

    /* The trie node. */
    if (!b.jumper)
        b.jumper = last;
    if (trie->max_len) {
        convert->next_offset = (U16)(tail - convert);
        ARG_SET(convert, slot);
        // Words start at 1, so entry 0 is free to hold the distance to the branch that follows the
        // first continuing alternative.
        if (trie->jump)
            trie->jump[0] = (U16)(b.nextbranch - convert);
        // The bitmap moves into the node only if there is room before the nodes still in use. A
        // start state that ends a word matches without reading a character, so a first-byte test
        // would reject valid matches there.
        if (!trie->states[trie->start_state].word_number && trie->first_bitmap && b.jumper - convert >= 10) {
            convert->type = TRIEC;
            memcpy(convert + 2, trie->first_bitmap, TRIE_BITMAP_SIZE);
            Safefree(trie->first_bitmap);
            // Cleared so that Tarn_trie_free does not free the bitmap a second time.
            trie->first_bitmap = nullptr;
        } else {
            convert->type = TRIE;
        }
        convert->flags = nodetype;
        /* The literals the trie absorbed stay behind it; the tracing build marks them so that a program
           dump passes over them instead of showing them as live nodes. */
        if constexpr (reg_tracing_build)
            for (regnode *opt = REGNODE_AFTER(convert); opt < b.jumper; opt++) {
                opt->type = OPTIMIZED;
                opt->flags = 0;
                opt->next_offset = 0;
            }
    }
    // The BRANCH that was kept now leads past all the absorbed alternatives to last.
    if (!whole)
        first->next_offset = (U16)(last - first);

    // A trie with jumps is not given a prefix, so the order of these tests hides no case.
    if (trie->jump)
        return TRIE_MADE_JUMP;
    return trie->start_state > 1 ? TRIE_MADE_PREFIX : TRIE_MADE_PLAIN;
}

/* T(s, c, e) of the failure-link construction: the target on character id c + 1, else e at the root. */
static U32 S_ac_target(const struct trie_record *trie, const struct trie_state *states, U32 s, U32 c, U32 e)
{
    // Here c counts from 0, unlike in S_trie_target. A state with base 0 fails the first bound, as
    // c is below u. Passing 0 for e reveals the root's real transitions; passing 1 makes the root
    // loop to itself.
    const U32 u = trie->unique_chars;
    const U32 r = states[s].trans.base;
    const U32 bound = trie->last_trans + u;
    if (r + c >= u && r + c < bound && trie->trans[r - u + c].check == s && trie->trans[r - u + c].next)
        return trie->trans[r - u + c].next;
    return s == 1 ? e : 0;
}

void Tarn_trie_make_failtable(RExC_state_t *st, regnode *source, regnode *stclass, U32 depth)
{
    TARN_UNUSED(depth);
    const struct trie_record *const trie = (struct trie_record *)st->rxi->data_slots->data[ARG(source)];
    const U32 u = trie->unique_chars;
    const U32 n = trie->state_count;
    struct ac_record *ac;
    Newxz(ac, 1, struct ac_record);
    ac->refcount = 1;
    ac->trie_slot = ARG(source);
    Newx(ac->states, n, struct trie_state);
    // The states are copied because word numbers are added to them below, while the trie keeps its
    // own. The transitions are not copied and are still read from the trie.
    Copy(trie->states, ac->states, n, struct trie_state);
    Newxz(ac->fail, n, U32);
    const U32 slot = Tarn_add_data(st, 1, "T");
    st->rxi->data_slots->data[slot] = ac;
    ARG_SET(stclass, slot);

    U32 *q;
    // Each state has one parent and is queued at most once, so n entries are enough.
    Newxz(q, n, U32);
    SAVEFREEPV(q);
    U32 q_read = 0, q_write = 0;
    U32 *const fail = ac->fail;
    // While links are built the root fails to itself, where a lookup with e as 1 succeeds, so the
    // search below comes to an end.
    fail[0] = fail[1] = 1;
    for (U32 c = 0; c < u; c++) {
        const U32 t = S_ac_target(trie, ac->states, 1, c, 0);
        if (t) {
            q[q_write++ % n] = t;
            fail[t] = 1;
        }
    }
    // States are taken in order of depth, so the links of shallower states, which the search
    // follows, are already set.
    while (q_read < q_write) {
        const U32 s = q[q_read++ % n];
        for (U32 c = 0; c < u; c++) {
            const U32 t = S_ac_target(trie, ac->states, s, c, 1);
            if (!t)
                continue;
            U32 f = s;
            do
                f = fail[f];
            while (!S_ac_target(trie, ac->states, f, c, 1));
            // For she and he, the state after sh links to the one after h, and so the state after
            // she links to the one after he.
            fail[t] = S_ac_target(trie, ac->states, f, c, 1);
            // A state that ends no word takes the word of its failure state: with shed and he, the
            // state after she reports he.
            if (!ac->states[t].word_number && ac->states[fail[t]].word_number)
                ac->states[t].word_number = ac->states[fail[t]].word_number;
            q[q_write++ % n] = t;
        }
    }
    /* a failure at the root ends the automaton walk; the scan then looks for the next start byte */
    fail[0] = fail[1] = 0;
}

void Tarn_trie_free(struct trie_record *trie)
{
    // Accepts null, and frees only when the last reference goes. The wide-character map and the
    // word list have data slots of their own and are not released here.
    if (!trie || --trie->refcount)
        return;
    Safefree(trie->char_map);
    Safefree(trie->states);
    Safefree(trie->trans);
    Safefree(trie->first_bitmap);
    Safefree(trie->word_lengths);
    Safefree(trie->jump);
    Safefree(trie->next_word);
    Safefree(trie);
}

void Tarn_trie_free_ac(struct ac_record *ac, struct pattern_program *ri)
{
    // The trie that the automaton refers to is left alone, since it has its own slot and count;
    // the start-class node goes with the last reference.
    if (!ac || --ac->refcount)
        return;
    Safefree(ac->fail);
    Safefree(ac->states);
    Safefree(ac);
    Safefree(ri->regstclass);
    ri->regstclass = nullptr;
}
