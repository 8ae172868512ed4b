// regcomp_study.cpp: the study of an emitted pattern program: minimum length, the anchored and floating check
// substrings, the start class, anchoring, and the rewrites into cheaper forms (merged literals, CURLYN and
// CURLYM, marked loops, fixed lookbehinds, tries) made on the way.
#include "regcomp_study.h"

/* The study record, and its all-zero template. */
struct scan_data {
    // The walk moves these two only while STUDYf_DO_SUBSTR is on. After a leading a{2,4} the
    // current point lies 2 to 4 characters in, so at_min is 2 and at_slack is 2.
    I32 at_min;        /* fewest characters before the current point */
    I32 at_slack;      /* how many more there may be; I32_MAX: unbounded */
    SV *last_found;    /* the current run of literal text */
    // A committed run sets this back to -1, and the next EXACT node then records where the new run
    // starts. A run that is still open grows across adjacent literals and keeps its first start.
    I32 run_end;       /* at_min at the end of the run; -1: no run open */
    I32 run_start_min;
    I32 run_start_max;
    // Points at fixed_str or float_str of this same record, so a record with a set best_slot must
    // not be copied by value. It starts at fixed_str and moves to float_str once a part of varying
    // length has been passed; nothing in the walk moves it back.
    SV **best_slot;    /* the kind of best string the next commit competes for */
    SV *fixed_str;
    I32 fixed_offset;
    // A pointer and not a number, because a string is committed before the walk is over and the
    // total minimum length is stored only when the outer walk returns. S_keep_substring reads it
    // after that.
    I32 *fixed_minlen;
    I32 fixed_lookbehind;
    SV *float_str;
    I32 float_min;
    I32 float_max;
    I32 *float_minlen;
    I32 float_lookbehind;
    I32 flags;
    I32 whilem_count;
    // Shared by a record and its scratch records, so that a CLOSE seen in a nested part is known
    // to a later CURLYX, which keeps the number in its flags. It must point somewhere valid
    // whenever a record is passed to the walk.
    I32 *last_close;
    // Owned by whoever set it up, normally an array on the caller's stack. The walk touches it
    // only while a STUDYf_CLASS bit is on, and a quantifier swaps it for a set of its own while
    // its body is studied.
    regnode *start_set;
};
static const struct scan_data zero_scan_data = {};

/* A pending return from the body of a recursion or an independent group. */
struct study_frame {
    // These three are the walk's own bounds and stop group at the time of the call, put back when
    // the body has been walked. The frames form a stack through prev and are released by the save
    // stack, so an error exit in the middle of a walk does not leak them.
    regnode *resume_last;
    regnode *resume_next;
    struct study_frame *prev;
    I32 resume_stop;
};

// The three pairs of end-of-line bits must keep their spacing: Tarn_study_scan_commit turns a
// run's bits into the fixed ones by a shift of 2 and into the floating ones by a shift of 4, so
// 0x2 becomes 0x8 or 0x20.
#define STUDYf_RUN_BEFORE_EOS 0x1
#define STUDYf_RUN_BEFORE_MEOL 0x2
#define STUDYf_RUN_BEFORE_EOL (STUDYf_RUN_BEFORE_EOS | STUDYf_RUN_BEFORE_MEOL)
#define STUDYf_FIXED_BEFORE_EOS 0x4
#define STUDYf_FIXED_BEFORE_MEOL 0x8
#define STUDYf_FIXED_BEFORE_EOL (STUDYf_FIXED_BEFORE_EOS | STUDYf_FIXED_BEFORE_MEOL)
#define STUDYf_FLOAT_BEFORE_EOS 0x10
#define STUDYf_FLOAT_BEFORE_MEOL 0x20
#define STUDYf_FLOAT_BEFORE_EOL (STUDYf_FLOAT_BEFORE_EOS | STUDYf_FLOAT_BEFORE_MEOL)
#define STUDYf_INFINITE 0x40
#define STUDYf_HAS_GROUP 0x80
#define STUDYf_IN_GROUP 0x100
#define STUDYf_HAS_CODE 0x200
#define STUDYf_DO_SUBSTR 0x400
// The class is built in one of two modes. AND narrows the set while nothing has been consumed for
// certain or perhaps; OR widens it once an optional part has gone by. With both bits off the first
// character is settled, or given up, and later nodes leave the set alone.
#define STUDYf_CLASS_AND 0x800
#define STUDYf_CLASS_OR 0x1000
#define STUDYf_CLASS (STUDYf_CLASS_AND | STUDYf_CLASS_OR)
#define STUDYf_WHILEM_POS 0x2000
#define STUDYf_RESTUDY 0x4000
#define STUDYf_SEEN_ACCEPT 0x8000

/* The fold-tail marks of Boyer-Moore keys that may sit before the end of the string. */
#define STUDY_FBM_TAIL 15
#define SvTAIL(sv) (SvFLAGS(sv) & SVbm_TAIL)

/* Sums of lengths stay within I32: a sum past I32_MAX counts as unbounded. */
static I32 S_clamp(I64 v)
{
    // Callers add in I64 and narrow here, so I32_MAX + 5 comes back as I32_MAX and not as a
    // negative length. The lower bound is -I32_MAX, which can still be negated in I32.
    return v > I32_MAX ? I32_MAX : v < -(I64)I32_MAX ? -I32_MAX : (I32)v;
}

static bool S_listed(const U8 *list, U8 type)
{
    // The lists are zero-terminated strings, and strchr asked for 0 finds the terminator. Without
    // the first test, type 0 would count as a member of every list.
    return type != 0 && strchr((const char *)list, type) != nullptr;
}

/* A string's length in characters in a UTF-8 pattern, else in bytes; no cache is kept on the value, so
   that appending to a run never leaves a stale one. */
static STRLEN S_chr_len(RExC_state_t *st, SV *sv)
{
    // A null string counts as empty. The character count is taken only when both the pattern and
    // the value are UTF-8; the three characters of a six-byte string then give 3, and the same
    // bytes in a byte pattern give 6.
    if (!sv)
        return 0;
    if (UTF(st) && SvUTF8(sv))
        return Tarn_utf8_length((const U8 *)SvPVX(sv), (const U8 *)SvPVX(sv) + SvCUR(sv));
    return SvCUR(sv);
}

/* ---- Start-class sets. ---- */

void Tarn_study_cl_anything(RExC_state_t *st, regnode *cl)
{
    // The plain assignment to flags below also drops a named, folding or inverted mark left from
    // earlier use. Were one kept, S_cl_and would refuse to narrow the bitmap, or the full bitmap
    // would be read the wrong way round.
    ANYOF_CLASS_ZERO(cl);
    memset(ANYOF_BITMAP(cl), 0xFF, ANYOF_BITMAP_SIZE);
    cl->flags = CLSf_EMPTY | CLSf_WIDE_ALL;
    if (LOC(st))
        cl->flags |= CLSf_LOCALE;
}

// A set that passes this test filters out nothing, so the callers do not keep it. CLSf_EMPTY is
// not looked at here; both callers test that flag separately.
bool Tarn_study_cl_is_anything(const regnode *cl)
{
    regnode *const c = (regnode *)cl;
    // Named classes 2k and 2k+1 are complements, so a set holding both admits every character
    // whatever its bitmap says. That is why this is tested ahead of the bitmap and the wide flag.
    for (int k = 0; k < 16; k++)
        if (ANYOF_CLASS_TEST(c, 2 * k) && ANYOF_CLASS_TEST(c, 2 * k + 1))
            return true;
    if (!(cl->flags & CLSf_WIDE_ALL))
        return false;
    for (int i = 0; i < ANYOF_BITMAP_SIZE; i++)
        if (ANYOF_BITMAP(c)[i] != 0xFF)
            return false;
    return true;
}

void Tarn_study_cl_init(RExC_state_t *st, regnode *cl)
{
    // The sets are mostly uninitialised stack arrays. The clearing covers the whole ANYOF_SKIP
    // units, the list argument and next_offset included, and the type is needed because a kept
    // copy is used as a regular ANYOF node.
    memset(cl, 0, ANYOF_SKIP * sizeof(regnode));
    cl->type = ANYOF;
    Tarn_study_cl_anything(st, cl);
}

static void S_cl_init_zero(RExC_state_t *st, regnode *cl)
{
    Tarn_study_cl_init(st, cl);
    if (LOC(st))
        cl->flags |= CLSf_LOCALE;
}

/* The set narrowed to what with admits; where that is hard to tell the set is left wider (false positives
   only cost a failed attempt). */
static void S_cl_and(regnode *cl, const regnode *with)
{
    // A null set means that no earlier set was put aside, so there is nothing to narrow by. The
    // walk passes its and_withp here without checking it.
    if (!with)
        return;
    regnode *const w = (regnode *)with;
    // Bitmaps can be intersected only when both mean exactly their bits. Named members live
    // outside the bitmap, and a folding set may hold just one case of a letter, so a plain AND
    // could drop characters that do match. In those cases the old bitmap stays, which is wider but
    // loses no match.
    if (!(w->flags & CLSf_NAMED) && !(cl->flags & CLSf_NAMED) &&
        (w->flags & CLSf_LOCALE) == (cl->flags & CLSf_LOCALE) && !(w->flags & CLSf_FOLD) &&
        !(cl->flags & CLSf_FOLD)) {
        for (int i = 0; i < ANYOF_BITMAP_SIZE; i++)
            ANYOF_BITMAP(cl)[i] &= (w->flags & CLSf_INVERT) ? (U8)~ANYOF_BITMAP(w)[i] : ANYOF_BITMAP(w)[i];
    }
    if (!(w->flags & CLSf_EMPTY))
        cl->flags &= ~CLSf_EMPTY;
    // A set that admits all wide characters takes over the other's list. If both have lists
    // already, the set keeps its own: the intersection of two lists has no form here, and either
    // one alone is wide enough.
    if ((cl->flags & CLSf_WIDE_ALL) && (w->flags & CLSf_WIDE) && !(w->flags & CLSf_INVERT)) {
        cl->flags &= ~CLSf_WIDE_ALL;
        cl->flags |= CLSf_WIDE;
        ARG_SET(cl, ARG(w));
    }
    if (!(w->flags & CLSf_WIDE_ALL) && !(w->flags & CLSf_INVERT))
        cl->flags &= ~CLSf_WIDE_ALL;
    // The other set admits no wide character at all, so a list held here goes too. Anything
    // combined with a plain [a-z] therefore ends as just the 26 bits, with no wide members and no
    // empty match.
    if (!(w->flags & (CLSf_WIDE | CLSf_WIDE_ALL | CLSf_INVERT)))
        cl->flags &= ~CLSf_WIDE;
}

/* The set widened by what with admits. */
static void S_cl_or(RExC_state_t *st, regnode *cl, const regnode *with)
{
    regnode *const w = (regnode *)with;
    if (w->flags & CLSf_INVERT) {
        // An inverted class adds the complement of its bits. That complement is exact only without
        // folding and under the same locale mark; otherwise the set becomes anything, since a
        // union must never leave out a character that could start a match.
        if ((w->flags & CLSf_LOCALE) == (cl->flags & CLSf_LOCALE) && !(w->flags & CLSf_FOLD) &&
            !(cl->flags & CLSf_FOLD)) {
            for (int i = 0; i < ANYOF_BITMAP_SIZE; i++)
                ANYOF_BITMAP(cl)[i] |= (U8)~ANYOF_BITMAP(w)[i];
        } else {
            Tarn_study_cl_anything(st, cl);
        }
    } else if ((w->flags & CLSf_LOCALE) == (cl->flags & CLSf_LOCALE) &&
               (!(w->flags & CLSf_FOLD) || (cl->flags & CLSf_FOLD))) {
        // A set that folds can take in one that does not, which at worst admits the other case
        // too. The reverse would lose that other case, so it goes to the fallback below.
        for (int i = 0; i < ANYOF_BITMAP_SIZE; i++)
            ANYOF_BITMAP(cl)[i] |= ANYOF_BITMAP(w)[i];
        if (w->flags & CLSf_NAMED) {
            for (int i = 0; i < ANYOF_CLASS_SIZE; i++)
                ANYOF_CLASSBYTES(cl)[i] |= ANYOF_CLASSBYTES(w)[i];
            cl->flags |= CLSf_NAMED;
        }
    } else {
        Tarn_study_cl_anything(st, cl);
    }
    if (w->flags & CLSf_EMPTY)
        cl->flags |= CLSf_EMPTY;
    /* an inverted class admits the wide characters its list leaves out: its list is no set of members */
    if (((cl->flags & CLSf_WIDE) && (w->flags & CLSf_WIDE) && ARG(cl) != ARG(w)) ||
        (w->flags & (CLSf_WIDE_ALL | CLSf_INVERT))) {
        // Two different lists have no common form, so the union widens to all wide characters. The
        // list flag is dropped along with it, since the argument would no longer describe the set.
        cl->flags |= CLSf_WIDE_ALL;
        cl->flags &= ~CLSf_WIDE;
    } else if ((w->flags & CLSf_WIDE) && !(cl->flags & (CLSf_WIDE | CLSf_WIDE_ALL))) {
        /* The set had no wide members: it takes with's, or a wide character that starts a match through
           with would be refused. */
        cl->flags |= CLSf_WIDE;
        ARG_SET(cl, ARG(w));
    }
}

/* The switch from intersection to union: the current set is kept as the one every later union is
   intersected with, and the set takes the new content that admits an empty match. At most one per call. */
static regnode *S_cl_switch_to_or(regnode *set, const regnode *content, regnode *and_withp, U32 *flagsp)
{
    // The buffer is made on the first switch and handed back, so the caller must store the result.
    // It belongs to the save stack and outlives this call, but it must not be freed by hand.
    if (!and_withp) {
        Newx(and_withp, ANYOF_SKIP, regnode);
        SAVEFREEPV(and_withp);
    }
    // The order of the copies matters: the old set has to be saved before it is overwritten. For
    // a*b the saved set is anything, the set becomes {a} with the empty mark, and the literal b
    // then adds itself, clears the mark and intersects with the saved set, which leaves {a,b}.
    memcpy(and_withp, set, ANYOF_SKIP * sizeof(regnode));
    memcpy(set, content, ANYOF_SKIP * sizeof(regnode));
    set->flags |= CLSf_EMPTY;
    *flagsp = (*flagsp & ~STUDYf_CLASS_AND) | STUDYf_CLASS_OR;
    return and_withp;
}

/* A one-character node of the given kind applied to the set. */
static void S_cl_simple(RExC_state_t *st, regnode *set, regnode *scan, U32 flags)
{
    const bool and_mode = (flags & STUDYf_CLASS_AND) != 0;
    I32 named = -1;
    switch (TL_regkind[scan->type]) {
    case REG_ANY:
        // SANY admits every character, so narrowing by it changes nothing and widening by it gives
        // anything.
        if (scan->type == SANY) {
            if (!and_mode)
                Tarn_study_cl_anything(st, set);
            return;
        }
        if (and_mode) {
            ANYOF_BITMAP_CLEAR(set, '\n');
        } else {
            // The union of a set with "any character but newline" lacks the newline only if the
            // set lacked it. With named classes the bitmap does not tell the whole story, so the
            // newline is then kept as a possible start.
            const bool had = ANYOF_BITMAP_TEST(set, '\n') || (set->flags & CLSf_NAMED);
            Tarn_study_cl_anything(st, set);
            if (!had)
                ANYOF_BITMAP_CLEAR(set, '\n');
        }
        return;
    case ANYOF:
        if (and_mode)
            S_cl_and(set, scan);
        else
            S_cl_or(st, set, scan);
        return;
    case ALNUM: named = CC_WORD; break;
    case NALNUM: named = CC_NWORD; break;
    case SPACE: named = CC_SPACE; break;
    case NSPACE: named = CC_NSPACE; break;
    case DIGIT: named = CC_DIGIT; break;
    case NDIGIT: named = CC_NDIGIT; break;
    case VERTWS: named = CC_VERTSPACE; break;
    case NVERTWS: named = CC_NVERTSPACE; break;
    case HORIZWS: named = CC_HORIZSPACE; break;
    case NHORIZWS: named = CC_NHORIZSPACE; break;
    default:
        // For a kind with no rule here, leaving the set as it is stays correct when narrowing, but
        // when widening only anything is sure to cover it.
        if (!and_mode)
            Tarn_study_cl_anything(st, set);
        return;
    }
    /* \w \s \d and their complements depend on the locale; \v \h do not. */
    const bool locale_class = named < CC_PROPERTY;
    const bool digit = named == CC_DIGIT || named == CC_NDIGIT;
    if (and_mode) {
        if (locale_class && (set->flags & CLSf_LOCALE) && !digit)
            return;
        // A class number with its lowest bit flipped is the complement class. Narrowing by \w
        // therefore removes a \W bit, while other class bits may stay and leave the set wider.
        if (locale_class)
            ANYOF_CLASS_CLEAR(set, named ^ 1);
        for (unsigned c = 0; c < 256; c++)
            if (!Tarn_regclass_named_member(named, (U8)c))
                ANYOF_BITMAP_CLEAR(set, c);
    } else if (locale_class && (set->flags & CLSf_LOCALE)) {
        /* The class bit alone would not admit the class's characters: the start-position scan tests class
           bits only under CLSf_NAMED. Without it a pattern under the locale pragma would skip valid start
           positions. */
        ANYOF_CLASS_SET(set, named);
        set->flags |= CLSf_NAMED;
    } else {
        for (unsigned c = 0; c < 256; c++)
            if (Tarn_regclass_named_member(named, (U8)c))
                ANYOF_BITMAP_SET(set, c);
    }
}

/* ---- Literal runs and the best strings. ---- */

void Tarn_study_scan_commit(RExC_state_t *st, struct scan_data *data, I32 *minlenp, int is_inf)
{
    // Ends the current run and lets it compete for the slot that best_slot points to. A longer run
    // wins; on a tie the older string stays, unless the new run stands before an end of line. Of
    // abc and then xyz, abc is kept, but for an xyz followed by $ the newer one replaces it.
    // Callers commit before moving at_min past a node that breaks the run, since an empty run
    // takes its offset from at_min.
    const STRLEN l = S_chr_len(st, data->last_found);
    const STRLEN old = S_chr_len(st, *data->best_slot);
    if (l >= old && (l > old || (data->flags & STUDYf_RUN_BEFORE_EOL))) {
        SV *const best = *data->best_slot;
        Tarn_sv_setsv_flags(best, data->last_found, SVarg_COPY_ONLY);
        if (SvSMAGICAL(best))
            Tarn_mg_set(best);
        // The run's bits move up to those of the slot that won: 0x1 becomes 0x4 for the fixed
        // string or 0x10 for the floating one. The old bits of that slot are cleared first,
        // because they described the string just replaced.
        const I32 eol = data->flags & STUDYf_RUN_BEFORE_EOL;
        if (data->best_slot == &data->fixed_str) {
            data->fixed_offset = l ? data->run_start_min : data->at_min;
            data->flags = (data->flags & ~STUDYf_FIXED_BEFORE_EOL) | (eol << 2);
            data->fixed_minlen = minlenp;
            data->fixed_lookbehind = 0;
        } else {
            // An empty run can still win through its end-of-line mark alone. It has no recorded
            // start, so its place is the current point and not run_start_min, which may hold the
            // start of an earlier run.
            data->float_min = l ? data->run_start_min : data->at_min;
            data->float_max = l ? data->run_start_max : S_clamp((I64)data->at_min + data->at_slack);
            if (is_inf || data->float_max < 0)
                data->float_max = I32_MAX;
            data->flags = (data->flags & ~STUDYf_FLOAT_BEFORE_EOL) | (eol << 4);
            data->float_minlen = minlenp;
            data->float_lookbehind = 0;
        }
    }
    // The reset happens whether or not the run won, so a lost run cannot be extended by later
    // text. Only the length is set to zero; the buffer stays for the next run.
    SvCUR_set(data->last_found, 0);
    data->run_end = -1;
    data->flags &= ~STUDYf_RUN_BEFORE_EOL;
}

/* The byte sequences of the folds of U+0390 and U+03B0, each of which a two-byte character can match. */
static const char S_fold_0390[] = "\xCE\xB9\xCC\x88\xCC\x81";
static const char S_fold_03B0[] = "\xCF\x85\xCC\x88\xCC\x81";

/* Merges the literal nodes that follow a literal node of the same type into it, and skips NOTHING nodes. */
static U32 S_join_exact(RExC_state_t *st, regnode *scan, I32 *min, U32 flags, regnode *val, U32 depth)
{
    TARN_UNUSED(flags);
    TARN_UNUSED(val);
    TARN_UNUSED(depth);
    regnode *n = Tarn_regnext(scan);
    // The first unit after this node's string. A following node found beyond it means that the
    // chain jumps over other nodes, and then its text may no longer be pulled in.
    regnode *next = scan + NODE_SZ_STR(scan);
    regnode *stop = nullptr; /* the last unit merged or skipped while merging was allowed */
    bool stringok = true;
    // A zero offset ends the chain, and the sum of the offsets is held below 32767 so that
    // next_offset can store it. Text is merged only between nodes of one type; the NOTHING kinds
    // are stepped over in either case.
    while (n && n->next_offset && scan->next_offset + n->next_offset < 32767 &&
           (TL_regkind[n->type] == NOTHING || (stringok && n->type == scan->type))) {
        // From here on, empty nodes may still be skipped by lengthening the offset, but no more
        // text is merged, as it would have to be written over nodes that lie in between.
        if (n->type == TAIL || n > next)
            stringok = false;
        if (TL_regkind[n->type] == NOTHING) {
            scan->next_offset += n->next_offset;
            next = n + 1;
            if (stringok)
                stop = n;
            n = Tarn_regnext(n);
        } else if (stringok) {
            const unsigned oldl = STR_LEN(scan);
            // The link is read before the text is moved. The moved text begins where this node's
            // own header stands, or just before it, so afterwards the header can no longer be
            // trusted to give the next node.
            regnode *const nnext = Tarn_regnext(n);
            // The length field is a single byte, so a merge that would pass the limit stops here
            // and the next node stays separate. The walk then joins the two again only as one run
            // in last_found.
            if (oldl + STR_LEN(n) > PREGf_MAX_EXACT)
                break;
            scan->next_offset += n->next_offset;
            STR_LEN(scan) = (U8)(oldl + STR_LEN(n));
            next = n + NODE_SZ_STR(n);
            stop = next - 1;
            // Source and target can overlap, since the text slides down only over the header and
            // any padding; memcpy would not do. Joining ab and cd leaves one node of length 4
            // whose offset reaches past both.
            memmove(STRING(scan) + oldl, STRING(n), STR_LEN(n));
            n = nnext;
        } else {
            break;
        }
    }
    if (UTF(st) && scan->type == EXACTF && STR_LEN(scan) >= 6) {
        const char *s = STRING(scan);
        // The end is set so that six bytes can still be compared at the last start: with a string
        // of length 6 it is s + 1, and only offset 0 is tried.
        const char *const e = s + STR_LEN(scan) - 5;
        while (s < e) {
            if (memcmp(s, S_fold_0390, 6) == 0 || memcmp(s, S_fold_03B0, 6) == 0) {
                *min -= 4;
                s += 6;
            } else {
                s++;
            }
        }
    }
    /* The merged and skipped nodes stay behind the grown string; the tracing build marks them (all but the
       kind-NOTHING nodes other than NOTHING, which something may still lead to) so that a program dump
       passes over them. */
    if constexpr (reg_tracing_build)
        for (regnode *opt = scan + NODE_SZ_STR(scan); stop && opt <= stop; opt++)
            if (opt->type != OPTIMIZED && (TL_regkind[opt->type] != NOTHING || opt->type == NOTHING)) {
                opt->type = OPTIMIZED;
                opt->next_offset = 0;
            }
    return 0;
}

/* A run of literal alternatives inside a BRANCH alternation becomes a trie. Gives whether the alternation
   calls for a second study. */
static bool S_study_trie_runs(RExC_state_t *st, regnode *startbranch, regnode *scan, regnode *first_non_open,
                              U32 depth)
{
    /* A recursion into the whole pattern inside the alternation studied it, and made its tries, while
       this walk was in it: its links now pass over this walk's end. Study again with the tries. */
    if (startbranch->type != BRANCH)
        return true;
    // Tries are given the node past any TAIL nodes as their common exit. It is kept apart from
    // scan, which marks the end of the alternation and ends the loop below.
    regnode *tail = scan;
    while (tail && tail->type == TAIL)
        tail = Tarn_regnext(tail);
    regnode *first = nullptr, *last = nullptr;
    U8 optype = 0;
    U32 count = 0;
    // Collects neighbouring branches that begin with the same type of literal, or with NOTHING.
    // For foo|bar|\d|baz|qux the first run is foo and bar; \d closes it, which makes a trie with
    // count 2, and baz and qux form a second run, made into a trie after the loop.
    for (regnode *cur = startbranch; cur && cur != scan; cur = Tarn_regnext(cur)) {
        regnode *const noper = cur + 1;
        const U8 kind = TL_regkind[noper->type];
        const bool is_nothing = noper->type == NOTHING;
        if (((first && optype != NOTHING) ? noper->type == optype : kind == EXACT) || is_nothing) {
            if (count < 65535) {
                count++;
                // A run that opened with an empty alternative has no literal type yet and takes it
                // from the next branch. Only a branch after that sets last, and without last no
                // trie is built: |a stays as it is, while |a|b qualifies.
                if (!first || optype == NOTHING) {
                    if (!first)
                        first = cur;
                    optype = noper->type;
                } else {
                    last = cur;
                }
                continue;
            }
        }
        // Folding literals go into a trie only in a UTF-8 pattern; exact ones do so in both kinds.
        if (last && (UTF(st) || optype == EXACT))
            Tarn_trie_make(st, startbranch, first, cur, tail, count, optype, depth + 1);
        // The branch that ended the run may itself open the next one. Had it been dropped here,
        // the first literal after a change of type would be missing from its trie.
        if (kind == EXACT) {
            count = 1;
            first = cur;
            optype = noper->type;
        } else {
            count = 0;
            first = nullptr;
            optype = 0;
        }
        last = nullptr;
    }
    if (!last || !(UTF(st) || optype == EXACT))
        return false;
    const I32 made = Tarn_trie_make(st, startbranch, first, scan, tail, count, optype, depth + 1);
    // A second study pays off only at the outermost level, where the new trie stands at the start
    // of the pattern and can serve as its start class.
    if (depth != 0 || !((made == TRIE_MADE_PREFIX && startbranch == first) || first_non_open == first))
        return false;
    // The trie took the place of the whole alternation, so the program no longer has several
    // alternatives at the top. The second study then goes through S_study_single and can find
    // strings too; Tarn_regcomp_study carries this bit over when it restores the state.
    if (startbranch == first && scan == tail)
        st->seen &= ~TOP_LEVEL_BRANCHES;
    return true;
}

/* A quantifier's body, the repeated-string rule and the loop rewrites (rules for STAR, PLUS and the CURLY
   family). The arguments mirror the walk's locals, which this updates. */
struct study_walk {
    // Minimum length so far and, in delta, how much longer the text may be. Both are relative to
    // this walk's start, while at_min and at_slack in the record count from the start of the
    // pattern.
    I32 min;
    I32 delta;
    // Two marks, because a walk can begin at a point that already floats without limit. is_inf
    // covers that inherited state as well and governs offsets; is_inf_internal tells only of the
    // nodes this walk passed and decides the delta that is given back.
    int is_inf;
    int is_inf_internal;
    I32 pars;
    // The smallest length at which an ACCEPT can end the match. It starts at I32_MAX, and the walk
    // returns the smaller of this and min.
    I32 stopmin;
    U32 flags;
    regnode *and_withp;
};

static I32 S_study_chunk(RExC_state_t *st, regnode **scanp, I32 *minlenp, I32 *deltap, regnode *last,
                         struct scan_data *data, I32 stop_group, U8 *visited, regnode *and_withp, U32 flags,
                         U32 depth);

/* An argument unit left behind by a rewrite, marked for the tracing build's program dumps. */
static void S_optimize_unit(regnode *unit)
{
    unit->type = OPTIMIZED;
    unit->flags = 0;
    unit->next_offset = 0;
}

/* Fails a compile with the short form, the pattern's release having been arranged by the error form. */
static void S_curly_rewrite(RExC_state_t *st, regnode *oscan, struct scan_data *data, I32 minnext, I32 deltanext,
                            I32 maxcount, U32 flags, I32 *minlenp, I32 stop_group, U8 *visited, U32 depth)
{
    // Without a record nothing is known about groups or code in the body, so the loop is left
    // alone. The caller has cleared those marks before studying the body, so what is read here
    // tells of the body only.
    if (oscan->type != CURLYX || !data)
        return;
    /* The one-group mark can outlive the stretch it was made for: an inner quantified group leaves it in the
       record, and an enclosing loop's body is then that inner loop, not a group. The rewrites below take the
       body for one group only when it starts at an OPEN and its last node before the WHILEM is the CLOSE of
       that group; any other body stays a CURLYX, which matches the same strings. */
    if (data->flags & STUDYf_IN_GROUP) {
        regnode *const open = oscan + 2;
        regnode *last_node = open, *after;
        while ((after = Tarn_regnext(last_node)) && after->type != WHILEM)
            last_node = after;
        if (open->type != OPEN || !after || last_node->type != CLOSE || ARG(last_node) != ARG(open))
            return;
    }
    // The cheapest form: a group around exactly one character, such as (\d)+. The length is fixed
    // at 1 and the group is the whole body, so the last repetition alone settles what the group
    // holds.
    if ((data->flags & STUDYf_IN_GROUP) && !(data->flags & STUDYf_HAS_CODE) && !deltanext && minnext == 1) {
        regnode *const open = oscan + 2;
        regnode *const body = Tarn_regnext(open);
        regnode *const close = body ? Tarn_regnext(body) : nullptr;
        if (body && close && (S_listed(TL_simple, body->type) || (TL_regkind[body->type] == EXACT && STR_LEN(body) == 1)) &&
            close->type == CLOSE) {
            // The group now begins at the loop node itself, and a recursion into it must enter
            // there. The walk knows such an entry by the group number in the node's flags and then
            // counts one repetition, not the whole loop.
            if (st->open_parens) {
                st->open_parens[ARG(open) - 1] = oscan;
                st->close_parens[ARG(open) - 1] = close + 2;
            }
            // The group number is stored in one byte. That is enough because the walk does not set
            // the one-group mark for a group above 255.
            oscan->flags = (U8)ARG(close);
            oscan->type = CURLYN;
            open->type = NOTHING;
            if constexpr (reg_tracing_build) {
                /* only program dumps see these: the matcher reaches the body through the NOTHING alone */
                close->type = OPTIMIZED;
                S_optimize_unit(open + 1);
                S_optimize_unit(close + 1);
                body->next_offset = 0;
            }
            return;
        }
    }
    // The second form needs a body of fixed, non-zero length with no group inside, save one that
    // is the whole body. With a known length the number of repetitions follows from the distance
    // covered, so a zero length has to stay out.
    if (!(data->flags & STUDYf_HAS_GROUP) && !(data->flags & STUDYf_HAS_CODE) && !deltanext && minnext != 0) {
        regnode *nxt = oscan + 2;
        regnode *nxt2;
        oscan->type = CURLYM;
        // Follows the chain to the WHILEM that closes the body, keeping the node before it. That
        // node must be the CLOSE if the body is a group, as its argument gives the group number.
        while ((nxt2 = Tarn_regnext(nxt)) && nxt2->type != WHILEM)
            nxt = nxt2;
        if (!nxt2)
            Tarn_reg_fail_short(st, "Panic opt close");
        nxt2->type = SUCCEED;
        if (data->flags & STUDYf_IN_GROUP) {
            regnode *open = oscan + 2;
            if (nxt->type != CLOSE)
                Tarn_reg_fail_short(st, "Panic opt close");
            oscan->flags = (U8)ARG(nxt);
            if (st->open_parens) {
                st->open_parens[ARG(open) - 1] = oscan;
                st->close_parens[ARG(open) - 1] = nxt2 + 1;
            }
            open->type = OPTIMIZED;
            nxt->type = OPTIMIZED;
            if constexpr (reg_tracing_build) {
                S_optimize_unit(open + 1);
                S_optimize_unit(nxt + 1);
            }
            I32 dn;
            // Walks the group's body once more without its OPEN and CLOSE in the way. With no
            // record and no flags the walk gathers nothing, and its length is not used; only
            // changes made in the nodes themselves, such as merged literals, remain.
            S_study_chunk(st, &open, minlenp, &dn, nxt, nullptr, stop_group, visited, nullptr, 0, depth + 1);
        } else {
            oscan->flags = 0;
        }
        return;
    }
    // Numbers the loops without an upper limit, up to 15, in the node just before the loop's exit:
    // the loop's own number in the low four bits and the total in the high four. The second of
    // three loops gets 2 | 3 << 4, which is 0x32.
    if ((flags & STUDYf_WHILEM_POS) && maxcount == REG_INFTY && ++data->whilem_count < 16) {
        regnode *nxt = oscan + oscan->next_offset;
        if ((nxt - 1)->type == NOTHING) /* a long-jump loop */
            nxt += ARG(nxt);
        (nxt - 1)->flags = (U8)(data->whilem_count | (st->whilem_seen << 4));
    }
}

/* The repeated-string rule: the runs and offsets after a quantifier on a body that may end a run. */
static void S_repeated_string(RExC_state_t *st, struct scan_data *data, I32 *minlenp, I32 pos_before, I32 minnext,
                              I32 deltanext, I32 mincount, I32 maxcount, int is_inf)
{
    SV *added = nullptr;
    // When at least one copy is required, the body was walked with strings on and the record has
    // already moved over one copy. The sums below therefore add one copy less and take that copy's
    // slack out again.
    const int counted = mincount != 0;
    if (data->run_end > 0 && mincount != 0) {
        // The part of the run that came from the body starts where the body did, or later if the
        // body broke the run. In ab(?:cd){3} the run is abcd with start 0 and the body began at 2,
        // so the last two characters are the body's.
        const I32 b = pos_before >= data->run_start_min ? pos_before : data->run_start_min;
        const char *const s = SvPVX(data->last_found);
        STRLEN l = SvCUR(data->last_found);
        // A distance in characters, which the hop below turns into bytes in a UTF-8 pattern.
        // Cutting by the character count alone could split a character.
        STRLEN old = (STRLEN)(b - data->run_start_min);
        if (UTF(st))
            old = (STRLEN)((char *)Tarn_utf8_hop((U8 *)s, (I32)old) - s);
        l -= old;
        added = Tarn_newSVpvn(s + old, l);
        if (UTF(st))
            SvUTF8_on(added);
        if (deltanext == 0 && pos_before == b) {
            if (mincount > 1) {
                /* the body is exactly a constant string: the added text is it repeated */
                for (I32 i = 1; i < mincount; i++)
                    Tarn_sv_catpvn_flags(added, SvPVX(data->last_found) + old, l, 0);
                // The one copy already in the run is cut off and the full repetition put in its
                // place. For ab(?:cd){3}, added is now cdcdcd, the run becomes abcdcdcd and its
                // end moves from 4 to 8.
                SvCUR_set(data->last_found, SvCUR(data->last_found) - l);
                Tarn_sv_catpvn_flags(data->last_found, SvPVX(added), SvCUR(added), 0);
                data->run_end = S_clamp((I64)data->run_end + (I64)l * (mincount - 1));
            }
        } else {
            /* the start offset must point into the last copy */
            data->run_start_min = S_clamp((I64)data->run_start_min + (I64)minnext * (mincount - 1));
            data->run_start_max = is_inf ? I32_MAX
                                         : S_clamp((I64)data->run_start_max +
                                                   (I64)(maxcount - 1) * ((I64)minnext + data->at_slack));
        }
    }
    // For (?:ab){2,4} one copy is already counted: at_min goes from 2 to 4, and at_slack becomes 2
    // * 4 - 2 * 2 = 4. These must be up to date before the commit and the new run below, which
    // both read them.
    data->at_min = S_clamp((I64)data->at_min + (I64)minnext * (mincount - counted));
    data->at_slack = S_clamp((I64)data->at_slack - (I64)counted * deltanext +
                             ((I64)minnext + deltanext) * maxcount - (I64)minnext * mincount);
    if (mincount != maxcount) {
        /* a fixed string inside the repeat cannot be extended past it */
        Tarn_study_scan_commit(st, data, minlenp, is_inf);
        // The required copies may also be the last ones matched, so they open a new, floating run
        // that later text can extend. After (?:ab){2,4} that run is abab with a start from 0 to 4,
        // and a following c makes it ababc.
        if (mincount && added) {
            const I32 alen = (I32)S_chr_len(st, added);
            Tarn_sv_setsv_flags(data->last_found, added, SVarg_COPY_ONLY);
            data->run_end = data->at_min;
            data->run_start_min = data->at_min - alen;
            data->run_start_max = is_inf ? I32_MAX : S_clamp((I64)data->at_min + data->at_slack - alen);
        }
        data->best_slot = &data->float_str;
    }
    if (added)
        SvREFCNT_dec(added);
}

/* The scratch record for a nested part: only its flags, loop count, close pointer, slack and set count. */
static void S_scratch(struct scan_data *fake, const struct scan_data *data, I32 *local_close, I32 delta)
{
    *fake = zero_scan_data;
    // The strings and best_slot stay null, so a walk that gets this record must not have
    // STUDYf_DO_SUBSTR on. The callers build their flags from nothing for that reason.
    if (data) {
        fake->whilem_count = data->whilem_count;
        fake->last_close = data->last_close;
    } else {
        fake->last_close = local_close;
    }
    // Carries the slack before the nested part inward, so that a \G inside it can see that its
    // distance from the start varies.
    fake->at_slack = delta;
}

/* What a nested part left in its scratch record, carried back. */
static void S_from_scratch(const struct scan_data *fake, struct scan_data *data, I32 *pars)
{
    // Adds at most one, however many groups the part held. That is enough: the walk's end asks
    // only for none, exactly one that leads the body, or more, and a leading OPEN has already been
    // counted itself.
    if (fake->flags & (STUDYf_HAS_GROUP | STUDYf_IN_GROUP))
        (*pars)++;
    if (data) {
        if (fake->flags & STUDYf_HAS_CODE)
            data->flags |= STUDYf_HAS_CODE;
        data->whilem_count = fake->whilem_count;
    }
}

/* After an alternation (or a trie): the record's offsets, the totals and the class modes. */
static void S_after_alternatives(RExC_state_t *st, struct scan_data *data, struct study_walk *w, regnode *accum,
                                 I32 min1, I32 max1)
{
    // After a(?:bc|def) the alternatives add 2 to the minimum and 1 to the slack. When their
    // lengths differ, a later string has no fixed offset and competes as a floating one.
    if (w->flags & STUDYf_DO_SUBSTR) {
        data->at_min = S_clamp((I64)data->at_min + min1);
        data->at_slack = S_clamp((I64)data->at_slack + max1 - min1);
        if (max1 != min1 || w->is_inf)
            data->best_slot = &data->float_str;
    }
    w->min = S_clamp((I64)w->min + min1);
    w->delta = S_clamp((I64)w->delta + max1 - min1);
    if (w->flags & STUDYf_CLASS_OR) {
        S_cl_or(st, data->start_set, accum);
        // When every path consumes something, the first character is settled within the
        // alternatives and the class phase ends. With a path of length 0 the next node can still
        // supply the first character, so the phase goes on in OR mode.
        if (min1) {
            S_cl_and(data->start_set, w->and_withp);
            w->flags &= ~STUDYf_CLASS;
        }
    } else if (w->flags & STUDYf_CLASS_AND) {
        if (min1) {
            S_cl_and(data->start_set, accum);
            w->flags &= ~STUDYf_CLASS;
        } else {
            w->and_withp = S_cl_switch_to_or(data->start_set, accum, w->and_withp, &w->flags);
        }
    }
}

/* The class after a nested part that admits no empty match (min) or may (no min). */
static void S_class_after_body(RExC_state_t *st, struct scan_data *data, struct study_walk *w, regnode *body,
                               bool can_be_empty)
{
    if (can_be_empty) {
        if (w->flags & STUDYf_CLASS_OR)
            S_cl_or(st, data->start_set, body);
        else if (w->flags & STUDYf_CLASS_AND)
            w->and_withp = S_cl_switch_to_or(data->start_set, body, w->and_withp, &w->flags);
    } else {
        if (w->flags & STUDYf_CLASS_OR) {
            S_cl_or(st, data->start_set, body);
            S_cl_and(data->start_set, w->and_withp);
        } else if (w->flags & STUDYf_CLASS_AND) {
            S_cl_and(data->start_set, body);
        }
        // The body took at least one character, so whatever follows cannot be the first one any
        // more.
        w->flags &= ~STUDYf_CLASS;
    }
}

/* Something of unknown length follows: the run ends, everything after floats, the set admits anything. */
static void S_unbounded(RExC_state_t *st, struct scan_data *data, I32 *minlenp, struct study_walk *w)
{
    if (w->flags & STUDYf_DO_SUBSTR) {
        // The commit comes before the infinite mark is set: the run ended ahead of the unknown
        // part, and its latest offset is still as bounded as it was.
        Tarn_study_scan_commit(st, data, minlenp, w->is_inf);
        data->best_slot = &data->float_str;
    }
    w->is_inf = w->is_inf_internal = 1;
    if (w->flags & STUDYf_CLASS_OR)
        Tarn_study_cl_anything(st, data->start_set);
    w->flags &= ~STUDYf_CLASS;
}

/* The first character of a literal node, and its length in characters. */
static UV S_exact_first(RExC_state_t *st, regnode *scan, I32 *lp)
{
    const U8 *const s = (const U8 *)STRING(scan);
    if (UTF(st)) {
        *lp = (I32)Tarn_utf8_length(s, s + STR_LEN(scan));
        // An empty literal has no first character to decode, so it gives 0 without reading the
        // string.
        return STR_LEN(scan) ? Tarn_utf8_to_uvchr(s, nullptr) : 0;
    }
    *lp = STR_LEN(scan);
    return STR_LEN(scan) ? *s : 0;
}

// Walks the nodes from *scanp up to, not including, last. It returns the minimum length, stores
// the extra length in *deltap, with I32_MAX for unbounded, and leaves in *scanp the node where it
// stopped. Nodes are rewritten in place on the way. data may be null, but not with a
// STUDYf_DO_SUBSTR or STUDYf_CLASS bit on. Alternatives, loop bodies and lookarounds are walked by
// a nested call; recursions and independent groups are walked in the same call by means of a
// frame.
static I32 S_study_chunk(RExC_state_t *st, regnode **scanp, I32 *minlenp, I32 *deltap, regnode *last,
                         struct scan_data *data, I32 stop_group, U8 *visited, regnode *and_withp, U32 flags,
                         U32 depth)
{
    struct study_walk w = {};
    w.flags = flags;
    w.and_withp = and_withp;
    w.is_inf = (flags & STUDYf_DO_SUBSTR) && (data->flags & STUDYf_INFINITE);
    w.stopmin = I32_MAX;
    regnode *scan = *scanp;
    // Assumes that a leading OPEN encloses the whole stretch. The CLOSE case below takes that back
    // if more nodes follow the group.
    I32 is_par = scan->type == OPEN ? (I32)ARG(scan) : 0;
    struct study_frame *frame = nullptr;
    IV trie_maxbuf = 0;
    bool trie_maxbuf_read = false;
    // Lets the trie code tell whether an alternation opens the pattern even when it sits in
    // groups. It matters only at depth 0, where that question decides on a second study.
    regnode *first_non_open = scan;
    if (depth == 0)
        while (first_non_open && first_non_open->type == OPEN)
            first_non_open = Tarn_regnext(first_non_open);

    for (;;) {
        while (scan && scan->type != END && scan < last) {
            if (TL_regkind[scan->type] == EXACT)
                S_join_exact(st, scan, &w.min, 0, nullptr, depth + 1);

            /* Follow the chain past empty nodes at once. */
            if (scan->type != CURLYX) {
                // Some node types keep their link in the argument and not in the 16-bit
                // next_offset, so the limit and the place to store the sum differ. A link of 3 to
                // an empty node whose own link is 1 becomes 4. CURLYX is left out, since
                // S_curly_rewrite looks for its WHILEM right before the link's target.
                const bool in_arg = reg_off_by_arg[scan->type] != 0;
                const I64 max = in_arg ? I32_MAX : 65535;
                I64 off = in_arg ? (I64)ARG(scan) : scan->next_offset;
                I64 noff = 0;
                regnode *n = scan;
                while ((n = Tarn_regnext(n)) &&
                       ((TL_regkind[n->type] == NOTHING && (noff = n->next_offset) != 0) ||
                        (n->type == LONGJMP && (noff = ARG(n)) != 0)) &&
                       off + noff < max)
                    off += noff;
                if (in_arg)
                    ARG_SET(scan, off);
                else
                    scan->next_offset = (U16)off;
            }

            const U8 op = scan->type;
            const U8 kind = TL_regkind[op];
            if (op == BRANCH || op == BRANCHJ || op == IFTHEN) {
                regnode *next = Tarn_regnext(scan);
                // A BRANCH whose successor is of another type is the only alternative: the walk
                // just steps into it below. An IFTHEN goes through the full study even when alone,
                // since the missing other half matters for the length.
                if ((next && next->type == op) || op == IFTHEN) {
                    regnode *const startbranch = scan;
                    I32 max1 = 0, min1 = I32_MAX, num = 0;
                    regnode accum[ANYOF_SKIP];
                    if (w.flags & STUDYf_DO_SUBSTR)
                        Tarn_study_scan_commit(st, data, minlenp, w.is_inf);
                    if (w.flags & STUDYf_CLASS)
                        S_cl_init_zero(st, accum);
                    while (scan && scan->type == op) {
                        I32 deltanext, minnext, fake_close = 0;
                        U32 f = 0;
                        regnode set[ANYOF_SKIP];
                        struct scan_data fake;
                        num++;
                        S_scratch(&fake, data, &fake_close, w.delta);
                        next = Tarn_regnext(scan);
                        // Steps over the node to the body; the types other than BRANCH have one
                        // argument unit more.
                        scan = scan + 1 + (op != BRANCH ? 1 : 0);
                        if (w.flags & STUDYf_CLASS) {
                            Tarn_study_cl_init(st, set);
                            fake.start_set = set;
                            f = STUDYf_CLASS_AND;
                        }
                        if (w.flags & STUDYf_WHILEM_POS)
                            f |= STUDYf_WHILEM_POS;
                        // The next alternative bounds the walk. No strings are gathered inside,
                        // since the text of one alternative need not appear in a match through
                        // another.
                        minnext = S_study_chunk(st, &scan, minlenp, &deltanext, next, &fake, stop_group, visited,
                                                nullptr, f, depth + 1);
                        if (min1 > minnext)
                            min1 = minnext;
                        if (max1 < S_clamp((I64)minnext + deltanext))
                            max1 = S_clamp((I64)minnext + deltanext);
                        if (deltanext == I32_MAX)
                            w.is_inf = w.is_inf_internal = 1;
                        scan = next;
                        if (fake.flags & STUDYf_SEEN_ACCEPT) {
                            if (w.stopmin > minnext)
                                w.stopmin = w.min + min1;
                            // After a possible ACCEPT the rest of the pattern may never be
                            // matched, so text found later cannot be required.
                            w.flags &= ~STUDYf_DO_SUBSTR;
                            if (data)
                                data->flags |= STUDYf_SEEN_ACCEPT;
                        }
                        S_from_scratch(&fake, data, &w.pars);
                        if (w.flags & STUDYf_CLASS)
                            S_cl_or(st, accum, set);
                    }
                    // A condition with no second alternative can match nothing when it does not
                    // hold, so the minimum drops to 0.
                    if (op == IFTHEN && num < 2)
                        min1 = 0;
                    S_after_alternatives(st, data, &w, accum, min1, max1);
                    if (op == BRANCH) {
                        if (!trie_maxbuf_read) {
                            trie_maxbuf = Tarn_trie_maxbuf();
                            trie_maxbuf_read = true;
                        }
                        // A negative setting turns tries off. It is read once per walk and only
                        // when an alternation turns up. The tries are built after the alternatives
                        // were studied, because building one replaces the branch nodes that the
                        // loop above follows.
                        if (trie_maxbuf >= 0 && S_study_trie_runs(st, startbranch, scan, first_non_open, depth))
                            w.flags |= STUDYf_RESTUDY;
                    }
                } else {
                    scan = scan + 1 + (op == BRANCHJ ? 1 : 0);
                }
                continue;
            }
            if (op == GOSUB || op == GOSTART || op == SUSPEND) {
                I32 paren;
                regnode *start, *end;
                bool push = true;
                if (op != SUSPEND) {
                    if (op == GOSUB) {
                        paren = (I32)ARG(scan);
                        if (st->recurse)
                            st->recurse[ARG2L(scan)] = scan;
                        start = st->open_parens ? st->open_parens[paren - 1] : nullptr;
                        end = st->close_parens ? st->close_parens[paren - 1] : nullptr;
                    } else {
                        paren = 0;
                        start = st->rxi->program + 1;
                        end = st->opend;
                    }
                    // One bit per group at number + 1, so a recursion into the whole pattern has
                    // bit 1. Group 7 with npar 8 uses bit 8, in the second of (8 >> 3) + 1 = 2
                    // bytes. Nested walks started later share the map through the argument.
                    if (!visited) {
                        Newxz(visited, (st->npar >> 3) + 1, U8);
                        SAVEFREEPV(visited);
                    }
                    // A group already walked is not entered again, which keeps a recursive pattern
                    // from being walked for ever. The bit is not cleared afterwards, so even a
                    // second, separate call of the same group counts as unbounded. So does a call
                    // whose target is not known.
                    if (!start || (visited[(paren + 1) >> 3] & (1U << ((paren + 1) & 7)))) {
                        push = false;
                        S_unbounded(st, data, minlenp, &w);
                    } else {
                        visited[(paren + 1) >> 3] |= (U8)(1U << ((paren + 1) & 7));
                    }
                } else {
                    paren = stop_group;
                    start = scan + 2;
                    end = Tarn_regnext(scan);
                }
                // The walk goes on inside the body, with the group's number as the one to stop at.
                // An independent group keeps the current stop number, as it is no capture group
                // itself. The loop continues at once, so the calling node is not passed until the
                // frame is taken off.
                if (push) {
                    struct study_frame *nf;
                    Newx(nf, 1, struct study_frame);
                    SAVEFREEPV(nf);
                    nf->resume_next = Tarn_regnext(scan);
                    nf->resume_last = last;
                    nf->resume_stop = stop_group;
                    nf->prev = frame;
                    frame = nf;
                    scan = start;
                    stop_group = paren;
                    last = end ? end : last;
                    continue;
                }
            } else if (op == EXACT) {
                I32 l;
                const UV uc = S_exact_first(st, scan, &l);
                w.min = S_clamp((I64)w.min + l);
                if (w.flags & STUDYf_DO_SUBSTR) {
                    // No run is open, so this literal starts one and the current range of offsets
                    // becomes the range of its start. A literal that continues a run must leave
                    // both as they are.
                    if (data->run_end == -1) {
                        data->run_start_min = data->at_min;
                        data->run_start_max = w.is_inf ? I32_MAX : S_clamp((I64)data->at_min + data->at_slack);
                    }
                    /* A long literal is many nodes: the run's buffer grows by doubling, not by each node's
                       length, so that collecting it stays linear with any allocator. */
                    SV *const run = data->last_found;
                    if (SvLEN(run) < SvCUR(run) + STR_LEN(scan) + 1)
                        SvGROW(run, 2 * (SvCUR(run) + STR_LEN(scan)) + 1);
                    Tarn_sv_catpvn_flags(run, STRING(scan), STR_LEN(scan), 0);
                    if (UTF(st))
                        SvUTF8_on(data->last_found);
                    data->run_end = S_clamp((I64)data->at_min + l);
                    data->at_min = S_clamp((I64)data->at_min + l);
                    // Text now follows the end-of-line assertion, so the run as a whole no longer
                    // stands before an end of line.
                    data->flags &= ~STUDYf_RUN_BEFORE_EOL;
                }
                regnode *const set = data ? data->start_set : nullptr;
                if (w.flags & STUDYf_CLASS_AND) {
                    // Whether the literal's first character is allowed by what is known so far.
                    // Named or locale members cannot be tested here and count as allowed. The test
                    // against 256 has to come first, as it guards the bitmap and the fold table
                    // from a wide value.
                    const bool compat = uc < 256 && ((set->flags & (CLSf_NAMED | CLSf_LOCALE)) ||
                                                     ANYOF_BITMAP_TEST(set, uc) ||
                                                     ((set->flags & CLSf_FOLD) && ANYOF_BITMAP_TEST(set, TL_fold[uc])));
                    ANYOF_CLASS_ZERO(set);
                    ANYOF_BITMAP_ZERO(set);
                    if (compat)
                        ANYOF_BITMAP_SET(set, uc);
                    // A literal leaves exactly one possible first character. Below 256 that is one
                    // bit and no wide members; for a wide one the bitmap is empty and the mark for
                    // all wide characters stays, so that the character is not refused.
                    set->flags &= ~CLSf_EMPTY;
                    if (uc < 256)
                        set->flags &= ~CLSf_WIDE_ALL;
                } else if (w.flags & STUDYf_CLASS_OR) {
                    if (uc < 256)
                        ANYOF_BITMAP_SET(set, uc);
                    else
                        set->flags |= CLSf_WIDE_ALL;
                    set->flags &= ~CLSf_EMPTY;
                    S_cl_and(set, w.and_withp);
                }
                w.flags &= ~STUDYf_CLASS;
            } else if (kind == EXACT) {
                I32 l;
                const UV uc = S_exact_first(st, scan, &l);
                // A folding literal has no single spelling to search for, so it ends the run and
                // only its length is added. The commit comes before at_min moves.
                if (w.flags & STUDYf_DO_SUBSTR)
                    Tarn_study_scan_commit(st, data, minlenp, w.is_inf);
                w.min = S_clamp((I64)w.min + l);
                if (w.flags & STUDYf_DO_SUBSTR)
                    data->at_min = S_clamp((I64)data->at_min + l);
                regnode *const set = data ? data->start_set : nullptr;
                if (w.flags & STUDYf_CLASS_AND) {
                    const bool compat = uc < 256 && ((set->flags & (CLSf_NAMED | CLSf_LOCALE)) ||
                                                     ANYOF_BITMAP_TEST(set, uc) ||
                                                     ANYOF_BITMAP_TEST(set, TL_fold[uc]));
                    ANYOF_CLASS_ZERO(set);
                    ANYOF_BITMAP_ZERO(set);
                    if (compat) {
                        ANYOF_BITMAP_SET(set, uc);
                        set->flags &= ~CLSf_EMPTY;
                        // With the fold mark the one bit stands for both cases of the letter, so
                        // the other case need not be set.
                        set->flags |= CLSf_FOLD;
                        if (op == EXACTFL)
                            set->flags |= CLSf_LOCALE;
                    }
                } else if (w.flags & STUDYf_CLASS_OR) {
                    // The character is added only if the set already folds; otherwise its other
                    // case could not be expressed, and the mark for an empty match is not cleared
                    // here.
                    if (set->flags & CLSf_FOLD) {
                        if (uc < 256)
                            ANYOF_BITMAP_SET(set, uc);
                        set->flags &= ~CLSf_EMPTY;
                    }
                    S_cl_and(set, w.and_withp);
                }
                w.flags &= ~STUDYf_CLASS;
            } else if (S_listed(TL_varies, op)) {
                I32 mincount = 0, maxcount = 0;
                regnode *const oscan = scan;
                regnode *next = nullptr;
                bool next_is_eval = false;
                bool quantifier = true;
                switch (kind) {
                // The end of a CURLYX body. Going to the end hands back the node after the WHILEM,
                // where the caller's walk resumes. The body of the other loop types simply runs
                // out of links and gives back null.
                case WHILEM:
                    scan = scan + 1;
                    goto finish;
                case PLUS:
                    // x+ is treated as x{1,} when that pays: for the text of a literal body, or
                    // while the first character is still open. Otherwise one character is counted
                    // and the rest is handled like x*.
                    if ((w.flags & (STUDYf_DO_SUBSTR | STUDYf_CLASS)) &&
                        ((scan + 1)->type == EXACT || (w.flags & STUDYf_CLASS))) {
                        mincount = 1;
                        maxcount = REG_INFTY;
                        next = Tarn_regnext(scan);
                        scan = scan + 1;
                        break;
                    }
                    if (w.flags & STUDYf_DO_SUBSTR)
                        data->at_min = S_clamp((I64)data->at_min + 1);
                    w.min = S_clamp((I64)w.min + 1);
                    [[fallthrough]];
                case STAR:
                    if (w.flags & STUDYf_CLASS) {
                        mincount = 0;
                        maxcount = REG_INFTY;
                        next = Tarn_regnext(scan);
                        scan = scan + 1;
                        break;
                    }
                    // Nothing more can be learned from the body here, so it is not walked: the run
                    // ends and later strings float without limit.
                    w.is_inf = w.is_inf_internal = 1;
                    scan = Tarn_regnext(scan);
                    if (w.flags & STUDYf_DO_SUBSTR) {
                        Tarn_study_scan_commit(st, data, minlenp, 1);
                        data->best_slot = &data->float_str;
                    }
                    quantifier = false;
                    break;
                case CURLY:
                    // Reached by recursion into a group that a loop rewrite folded into its loop
                    // node. A call of that group matches one copy, not the loop, so (?1) into
                    // (\d)+ adds exactly one character.
                    if (stop_group > 0 && (op == CURLYN || op == CURLYM) && scan->flags == stop_group) {
                        mincount = 1;
                        maxcount = 1;
                    } else {
                        mincount = ARG1(scan);
                        maxcount = ARG2(scan);
                    }
                    next = Tarn_regnext(scan);
                    if (op == CURLYX) {
                        // The highest group to have closed before the loop, held in one byte and
                        // cut off at 255.
                        const I32 lp = data ? *data->last_close : 0;
                        scan->flags = lp <= 255 ? (U8)lp : 255;
                    }
                    scan = scan + 2;
                    next_is_eval = scan->type == EVAL;
                    break;
                default:
                    S_unbounded(st, data, minlenp, &w);
                    quantifier = false;
                    // The null makes the step below continue from the original node.
                    scan = nullptr;
                    break;
                }
                if (quantifier) {
                    I32 pos_before = 0, fl = 0, minnext, deltanext;
                    U32 f = w.flags;
                    regnode this_class[ANYOF_SKIP];
                    regnode *oclass = nullptr;
                    if (w.flags & STUDYf_DO_SUBSTR) {
                        // The body of a loop with no required copy may be absent, so the run has
                        // to end ahead of it, and the body is walked with strings off.
                        if (mincount == 0)
                            Tarn_study_scan_commit(st, data, minlenp, w.is_inf);
                        pos_before = data->at_min;
                    }
                    if (data) {
                        // The group and code marks are cleared so that afterwards they tell of the
                        // body alone, which is what S_curly_rewrite needs. The saved copy puts the
                        // older findings back later.
                        fl = data->flags;
                        data->flags &= ~(STUDYf_HAS_GROUP | STUDYf_IN_GROUP | STUDYf_HAS_CODE);
                        if (w.is_inf)
                            data->flags |= STUDYf_INFINITE;
                    }
                    if (w.flags & STUDYf_CLASS) {
                        // The body starts from a fresh set in AND mode, whatever mode the outer
                        // walk is in, and the result is then merged into the outer set. The record
                        // must get its own set back before that merge.
                        Tarn_study_cl_init(st, this_class);
                        oclass = data->start_set;
                        data->start_set = this_class;
                        f = (f | STUDYf_CLASS_AND) & ~STUDYf_CLASS_OR;
                    }
                    /* A loop whose body fails at a position cannot succeed there after backtracking
                       outside only in these cases. */
                    if (mincount != maxcount - 1 && maxcount != REG_INFTY)
                        f &= ~STUDYf_WHILEM_POS;
                    minnext = S_study_chunk(st, &scan, minlenp, &deltanext, last, data, stop_group, visited,
                                            nullptr, mincount == 0 ? (f & ~STUDYf_DO_SUBSTR) : f, depth + 1);
                    if (w.flags & STUDYf_CLASS) {
                        data->start_set = oclass;
                        S_class_after_body(st, data, &w, this_class, mincount == 0 || minnext == 0);
                    }
                    if (!scan) /* a CURLY, not a CURLYX */
                        scan = next;
                    if ((mincount > 0 || next_is_eval || maxcount != 1) && minnext == 0 && deltanext == 0 && data &&
                        !(data->flags & (STUDYf_HAS_GROUP | STUDYf_IN_GROUP)) && maxcount <= REG_INFTY / 3)
                        Tarn_reg_warn_marked(st, packWARN(WARN_REGEXP), st->parse,
                                             "Quantifier unexpected on zero-length expression");
                    // For (?:ab|c){2,3} the body has minimum 1 and delta 1. The minimum grows by 1
                    // * 2 = 2 and the delta by 2 * 3 - 1 * 2 = 4, so the loop matches 2 to 6
                    // characters.
                    w.min = S_clamp((I64)w.min + (I64)minnext * mincount);
                    // An endless loop makes the length unbounded only if its body can consume
                    // something; repeating an empty match adds nothing.
                    w.is_inf_internal |= (maxcount == REG_INFTY && (minnext + (I64)deltanext) > 0) ||
                                         deltanext == I32_MAX;
                    w.is_inf |= w.is_inf_internal;
                    w.delta = S_clamp((I64)w.delta + ((I64)minnext + deltanext) * maxcount -
                                      (I64)minnext * mincount);
                    S_curly_rewrite(st, oscan, data, minnext, deltanext, maxcount, f, minlenp, stop_group, visited,
                                    depth);
                    if (data && (fl & (STUDYf_HAS_GROUP | STUDYf_IN_GROUP)))
                        w.pars++;
                    if (w.flags & STUDYf_DO_SUBSTR)
                        S_repeated_string(st, data, minlenp, pos_before, minnext, deltanext, mincount, maxcount,
                                          w.is_inf);
                    // Put back only now: earlier, code ahead of the loop would have looked like
                    // code in its body and kept S_curly_rewrite from changing it.
                    if (data && (fl & STUDYf_HAS_CODE))
                        data->flags |= STUDYf_HAS_CODE;
                } else if (!scan) {
                    scan = Tarn_regnext(oscan);
                }
                /* a simple quantifier's chain skips the empty nodes after it */
                if (oscan->type != CURLYX) {
                    regnode *n;
                    while ((n = Tarn_regnext(oscan)) && TL_regkind[n->type] == NOTHING && n->next_offset &&
                           oscan->next_offset + n->next_offset < 65535)
                        oscan->next_offset += n->next_offset;
                }
                continue;
            } else if (op == LNBREAK) {
                if (w.flags & STUDYf_CLASS) {
                    regnode *const set = data->start_set;
                    set->flags &= ~CLSf_EMPTY;
                    for (unsigned c = 0; c < 256; c++) {
                        const bool vert = Tarn_regclass_named_member(CC_VERTSPACE, (U8)c);
                        if ((w.flags & STUDYf_CLASS_AND) && !vert)
                            ANYOF_BITMAP_CLEAR(set, c);
                        else if ((w.flags & STUDYf_CLASS_OR) && vert)
                            ANYOF_BITMAP_SET(set, c);
                    }
                    if (w.flags & STUDYf_CLASS_OR)
                        S_cl_and(set, w.and_withp);
                    w.flags &= ~STUDYf_CLASS;
                }
                // Counted as one or two characters, so the offsets of all later text float.
                w.min = S_clamp((I64)w.min + 1);
                w.delta = S_clamp((I64)w.delta + 1);
                if (w.flags & STUDYf_DO_SUBSTR) {
                    Tarn_study_scan_commit(st, data, minlenp, w.is_inf);
                    data->at_min = S_clamp((I64)data->at_min + 1);
                    data->at_slack = S_clamp((I64)data->at_slack + 1);
                    data->best_slot = &data->float_str;
                }
            } else if (op == FOLDCHAR) {
                const I32 d = ARG(scan) == 0xDF ? 1 : 2;
                // The class phase ends without narrowing the set. The length is 1 to 2 or 1 to 3
                // characters, depending on the argument, so later strings float.
                w.flags &= ~STUDYf_CLASS;
                w.min = S_clamp((I64)w.min + 1);
                w.delta = S_clamp((I64)w.delta + d);
                if (w.flags & STUDYf_DO_SUBSTR) {
                    Tarn_study_scan_commit(st, data, minlenp, w.is_inf);
                    data->at_min = S_clamp((I64)data->at_min + 1);
                    data->at_slack = S_clamp((I64)data->at_slack + d);
                    data->best_slot = &data->float_str;
                }
            } else if (S_listed(TL_simple, op)) {
                if (w.flags & STUDYf_DO_SUBSTR) {
                    Tarn_study_scan_commit(st, data, minlenp, w.is_inf);
                    data->at_min = S_clamp((I64)data->at_min + 1);
                }
                w.min = S_clamp((I64)w.min + 1);
                if (w.flags & STUDYf_CLASS) {
                    // One character is consumed for certain here, so an empty match is ruled out
                    // before the node is applied, and the class phase ends after it.
                    data->start_set->flags &= ~CLSf_EMPTY;
                    S_cl_simple(st, data->start_set, scan, w.flags);
                    if (w.flags & STUDYf_CLASS_OR)
                        S_cl_and(data->start_set, w.and_withp);
                    w.flags &= ~STUDYf_CLASS;
                }
            } else if (kind == EOL && (w.flags & STUDYf_DO_SUBSTR)) {
                // Consumes nothing and only marks the open run. The next commit moves the mark to
                // the string it keeps, and a literal that comes first wipes it.
                data->flags |= op == MEOL ? STUDYf_RUN_BEFORE_MEOL : STUDYf_RUN_BEFORE_EOS;
            } else if ((op == IFMATCH || op == UNLESSM) && (scan->flags || data || (w.flags & STUDYf_CLASS))) {
                I32 deltanext, minnext, fake_close = 0;
                U32 f = 0;
                regnode intrnl[ANYOF_SKIP];
                struct scan_data fake;
                S_scratch(&fake, data, &fake_close, w.delta);
                if ((w.flags & STUDYf_CLASS) && !scan->flags && op == IFMATCH) {
                    Tarn_study_cl_init(st, intrnl);
                    fake.start_set = intrnl;
                    f |= STUDYf_CLASS_AND;
                }
                if (w.flags & STUDYf_WHILEM_POS)
                    f |= STUDYf_WHILEM_POS;
                // The body is walked with a cursor of its own, so that scan stays on the
                // assertion. Its length is not added to min, since a lookaround consumes nothing.
                regnode *nscan = scan + 2;
                minnext = S_study_chunk(st, &nscan, minlenp, &deltanext, last, &fake, stop_group, visited, nullptr,
                                        f, depth + 1);
                // Non-zero flags mean a lookbehind. The matcher must know how far to step back, so
                // the length has to be fixed and fit in the one-byte field, where it replaces the
                // mark: (?<=abc) ends up with 3.
                if (scan->flags) {
                    if (deltanext)
                        Tarn_reg_fail_short(st, "Variable length lookbehind not implemented");
                    if (minnext > 255)
                        Tarn_reg_fail_short(st, "Lookbehind longer than 255 not implemented");
                    scan->flags = (U8)minnext;
                }
                if (data)
                    S_from_scratch(&fake, data, &w.pars);
                if (f & STUDYf_CLASS_AND) {
                    if (w.flags & STUDYf_CLASS_OR) {
                        // The set is a union by now, and the lookahead applies only to some of its
                        // paths. Narrowing the whole would lose the others, so it opens up to
                        // anything.
                        Tarn_study_cl_init(st, data->start_set);
                    } else if (minnext > 0 && !(intrnl->flags & CLSf_EMPTY)) {
                        /* a lookahead that can hold without a character says nothing of the next one */
                        const U8 was = data->start_set->flags & CLSf_EMPTY;
                        S_cl_and(data->start_set, intrnl);
                        data->start_set->flags |= was;
                    }
                }
            } else if (op == OPEN) {
                // The group being recursed into is not counted as a group of this stretch.
                if (stop_group != (I32)ARG(scan))
                    w.pars++;
            } else if (op == CLOSE) {
                // The recursion has reached the end of its group. This leaves the inner loop, and
                // the frame below it says where to go on.
                if (stop_group == (I32)ARG(scan))
                    break;
                if ((I32)ARG(scan) == is_par) {
                    // The leading group is followed by something other than the loop's end, so it
                    // is not the whole body. In (?:(a)b)* the b after the CLOSE clears is_par and
                    // the rewrites into the one-group forms do not apply.
                    regnode *const next = Tarn_regnext(scan);
                    if (next && next->type != WHILEM && next < last)
                        is_par = 0;
                }
                if (data)
                    *data->last_close = (I32)ARG(scan);
            } else if (op == EVAL) {
                if (data)
                    data->flags |= STUDYf_HAS_CODE;
            } else if (kind == ENDLIKE) {
                // The match can end here, so the run is kept as it stands and no later text is
                // required. For a(*ACCEPT)b the minimum stays 1 through stopmin, although min
                // itself goes on to 2.
                if (w.flags & STUDYf_DO_SUBSTR) {
                    Tarn_study_scan_commit(st, data, minlenp, w.is_inf);
                    w.flags &= ~STUDYf_DO_SUBSTR;
                }
                if (data && op == ACCEPT) {
                    data->flags |= STUDYf_SEEN_ACCEPT;
                    if (w.stopmin > w.min)
                        w.stopmin = w.min;
                }
            } else if (op == LOGICAL && scan->flags == 2) {
                S_unbounded(st, data, minlenp, &w);
            } else if (op == GPOS) {
                struct regexp *const r = st->rx;
                // With a fixed distance before it, \G tells how far ahead of the last position the
                // match starts: for ab\G that is 2. Once the distance varies, even in one of
                // several places, the floating mark stays and the offset is 0.
                if (!(r->extflags & RXf_GPOS_FLOAT) && !(w.delta || w.is_inf || (data && data->at_slack))) {
                    // Only with strings on, which means on the path every match takes. A \G in one
                    // alternative does not anchor the pattern.
                    if (!(r->extflags & RXf_ANCH) && (w.flags & STUDYf_DO_SUBSTR))
                        r->extflags |= RXf_ANCH_GPOS;
                    if (r->gpos_offset < (U32)w.min)
                        r->gpos_offset = (U32)w.min;
                } else {
                    r->extflags |= RXf_GPOS_FLOAT;
                    r->gpos_offset = 0;
                }
            } else if (kind == TRIE) {
                const struct trie_record *const trie = (struct trie_record *)st->rxi->data_slots->data[ARG(scan)];
                I32 min1 = 0, max1 = 0;
                regnode accum[ANYOF_SKIP];
                if (w.flags & STUDYf_DO_SUBSTR)
                    Tarn_study_scan_commit(st, data, minlenp, w.is_inf);
                if (w.flags & STUDYf_CLASS)
                    S_cl_init_zero(st, accum);
                // A trie without jumps holds the alternatives in full, so its shortest and longest
                // words are the bounds. With jumps each word is followed by the rest of its
                // branch, which has to be walked.
                if (!trie->jump) {
                    min1 = (I32)trie->min_len;
                    max1 = (I32)trie->max_len;
                } else {
                    regnode *const trie_node = scan;
                    regnode *nextbranch = nullptr;
                    min1 = I32_MAX;
                    for (U32 word = 1; word <= trie->word_count; word++) {
                        I32 deltanext = 0, minnext = 0, fake_close = 0;
                        U32 f = 0;
                        regnode set[ANYOF_SKIP];
                        struct scan_data fake;
                        S_scratch(&fake, data, &fake_close, w.delta);
                        if (w.flags & STUDYf_CLASS) {
                            Tarn_study_cl_init(st, set);
                            fake.start_set = set;
                            f = STUDYf_CLASS_AND;
                        }
                        if (w.flags & STUDYf_WHILEM_POS)
                            f |= STUDYf_WHILEM_POS;
                        if (trie->jump[word]) {
                            if (!nextbranch)
                                nextbranch = trie_node + trie->jump[0];
                            regnode *body = trie_node + trie->jump[word];
                            minnext = S_study_chunk(st, &body, minlenp, &deltanext, nextbranch, &fake, stop_group,
                                                    visited, nullptr, f, depth + 1);
                        }
                        // Moves to the next branch still in the program, which bounds the walk of
                        // the next word's remainder.
                        if (nextbranch && TL_regkind[nextbranch->type] == BRANCH)
                            nextbranch = Tarn_regnext(nextbranch);
                        // Adds the shortest word of the whole trie, not the length of this word,
                        // so the result can be too low but never too high, as a minimum must be.
                        // The maximum uses the longest word in the same way.
                        if (min1 > S_clamp((I64)minnext + trie->min_len))
                            min1 = S_clamp((I64)minnext + trie->min_len);
                        if (max1 < S_clamp((I64)minnext + deltanext + trie->max_len))
                            max1 = S_clamp((I64)minnext + deltanext + trie->max_len);
                        if (deltanext == I32_MAX)
                            w.is_inf = w.is_inf_internal = 1;
                        if (fake.flags & STUDYf_SEEN_ACCEPT) {
                            if (w.stopmin > S_clamp((I64)w.min + min1))
                                w.stopmin = S_clamp((I64)w.min + min1);
                            w.flags &= ~STUDYf_DO_SUBSTR;
                            if (data)
                                data->flags |= STUDYf_SEEN_ACCEPT;
                        }
                        S_from_scratch(&fake, data, &w.pars);
                        if (w.flags & STUDYf_CLASS)
                            S_cl_or(st, accum, set);
                    }
                }
                S_after_alternatives(st, data, &w, accum, min1, max1);
            }
            scan = Tarn_regnext(scan);
        }
        // With no pending return this is the real end. Otherwise the inner loop ended a recursion
        // or independent group, and the saved bounds and stop group are put back before it starts
        // again.
        if (!frame)
            break;
        /* the end of a recursion body: resume after the call */
        last = frame->resume_last;
        scan = frame->resume_next;
        stop_group = frame->resume_stop;
        frame = frame->prev;
    }

finish:
    *scanp = scan;
    *deltap = w.is_inf_internal ? I32_MAX : w.delta;
    // Chosen so that at_min + at_slack gives exactly I32_MAX, the value for unbounded.
    if ((w.flags & STUDYf_DO_SUBSTR) && w.is_inf)
        data->at_slack = I32_MAX - data->at_min;
    // The loop rewrites store the group number in a byte, so a higher one must not be offered to
    // them.
    if (is_par > 255)
        is_par = 0;
    // Exactly one group, and it spans the stretch from its first node to its last: the only case
    // in which a loop may absorb the group. The two marks exclude each other, so each branch
    // clears the other one.
    if (is_par && w.pars == 1 && data) {
        data->flags |= STUDYf_IN_GROUP;
        data->flags &= ~STUDYf_HAS_GROUP;
    } else if (w.pars && data) {
        data->flags |= STUDYf_HAS_GROUP;
        data->flags &= ~STUDYf_IN_GROUP;
    }
    // The stretch ended while its first character could still come from what follows, so the union
    // is now limited by the set put aside at the switch.
    if (w.flags & STUDYf_CLASS_OR)
        S_cl_and(data->start_set, w.and_withp);
    if ((w.flags & STUDYf_RESTUDY) && data)
        data->flags |= STUDYf_RESTUDY;
    return w.min < w.stopmin ? w.min : w.stopmin;
}

/* ---- What the compile driver keeps of the study. ---- */

/* Whether a best string's end-of-line mark counts: before $ always, before a /m $ only under /m. */
static bool S_eol_counts(RExC_state_t *st, I32 flags, I32 eos, I32 meol)
{
    return (flags & (eos | meol)) && (!(flags & meol) || (st->flags & RXf_PMf_MULTILINE));
}

/* Keeps a best string as a check-substring entry, or drops it. */
static bool S_keep_substring(RExC_state_t *st, struct reg_substr_datum *d, SV *str, I32 offset, I32 *minlenp,
                             I32 lookbehind, bool tail)
{
    const I32 len = (I32)S_chr_len(st, str);
    // The strings arrive as mortals, so the entry takes a reference of its own.
    // S_forget_substrings gives it up again before a second study.
    SvREFCNT_inc_simple_void_NN(str);
    if (SvUTF8(str))
        d->utf8_sv = str;
    else
        d->bytes_sv = str;
    // This is read after the whole walk. For abc\d\d it is 5, and abc at offset 0 with length 3
    // gets an end_shift of 2. The length was taken before the key is compiled, so an appended
    // newline is not in it.
    const I32 ml = minlenp ? *minlenp : len;
    /* The room the rest of the pattern needs after the string. A tail key also matches without the
       newline that Tarn_fbm_compile appends, at the very end of the text: that newline takes no room. */
    d->end_shift = ml - offset - len + lookbehind;
    d->min_offset = offset - lookbehind;
    Tarn_fbm_compile(str, tail ? STUDY_FBM_TAIL : 0);
    return true;
}

/* A copy of a start-class set in an "f" data slot, as the pattern's start class. */
static void S_keep_start_class(RExC_state_t *st, const regnode *set)
{
    const U32 n = Tarn_add_data(st, 1, "f");
    regnode *copy;
    // The set lives on the caller's stack, so the pattern needs a heap copy. The data slot is what
    // holds on to it; regstclass only points at the same memory.
    Newx(copy, ANYOF_SKIP, regnode);
    memcpy(copy, set, ANYOF_SKIP * sizeof(regnode));
    st->rxi->data_slots->data[n] = copy;
    st->rxi->regstclass = copy;
    // The skip mark was worked out for the leading node. A synthetic class now decides where
    // matches may start, so the mark is withdrawn.
    st->rx->internal_flags &= ~INTF_SKIP;
    REG_TRACE(0xFF, {
        SV *const prop = TL_debug_pad[1];
        my_regprop(st->rx_sv, prop, copy);
        TarnIO_printf(Tarn_TarnIO_stderr(), "synthetic stclass \"%s\".\n", SvPVX(prop));
    });
}

/* The study of a program with one top-level alternative: anchoring and the start node, then the walk with
   best strings and start class. Gives the walk's record flags. */
static I32 S_study_single(RExC_state_t *st, I32 *minlenp, bool first_study)
{
    struct regexp *const r = st->rx;
    struct pattern_program *const ri = st->rxi;
    regnode *const scan = ri->program + 1;
    regnode *first = scan;
    regnode *first_next = Tarn_regnext(first);
    /* Inside a leading lookahead the first node still tells what the first character must be, and an anchor
       there still anchors; but a leading .* or x+ there consumes nothing, so it neither anchors the pattern at
       line starts nor lets a failed start skip the rest of a run. */
    bool sawplus = false, sawopen = false, sawlook = false;
    // Steps through nodes that do not decide the first character: groups, a lone branch, a plain
    // lookahead, and loops whose body is matched at least once. The node it stops at is the one
    // the first character has to satisfy.
    while (first &&
           ((first->type == OPEN && (sawopen = true)) || (first->type == BRANCH && first_next && first_next->type != BRANCH) ||
            (first->type == IFMATCH && !first->flags && (sawlook = true)) || first->type == PLUS ||
            first->type == MINMOD || (TL_regkind[first->type] == CURLY && ARG1(first) > 0) ||
            (first->type == NOTHING && first_next && TL_regkind[first_next->type] != END))) {
        if (first->type == PLUS && !sawlook)
            sawplus = true;
        first = REGNODE_AFTER(first);
        first_next = Tarn_regnext(first);
    }

    for (;;) {
        const U8 kind = TL_regkind[first->type];
        // An exact literal needs no start class, as it is found by searching for its text. A
        // folding one cannot be searched for that way and serves as the class itself.
        if (kind == EXACT) {
            if (first->type != EXACT)
                ri->regstclass = first;
        } else if (kind == TRIE && ((struct trie_record *)ri->data_slots->data[ARG(first)])->min_len > 0) {
            /* only on the second study: the trie as an Aho-Corasick start class */
            const int units = first->type == TRIE ? 2 : 2 + ANYOF_BITMAP_SIZE / 4;
            regnode *trie_op;
            Newxz(trie_op, units, regnode);
            memcpy(trie_op, first, units * sizeof(regnode));
            trie_op->type += 2;
            Tarn_trie_make_failtable(st, first, trie_op, 0);
            ri->regstclass = trie_op;
        } else if (S_listed(TL_simple, first->type) || kind == BOUND || kind == NBOUND) {
            ri->regstclass = first;
        } else if (kind == BOL) {
            // An anchor consumes nothing, so the loop goes on with the node after it and may still
            // find a start class there.
            r->extflags |= first->type == MBOL ? RXf_ANCH_MBOL : first->type == SBOL ? RXf_ANCH_SBOL : RXf_ANCH_BOL;
            first = first + 1;
            continue;
        } else if (first->type == GPOS) {
            r->extflags |= RXf_ANCH_GPOS;
            first = first + 1;
            continue;
        } else if ((!sawopen || !st->sawback) && !sawlook && first->type == STAR &&
                   TL_regkind[(first + 1)->type] == REG_ANY && !(r->extflags & RXf_ANCH) && !(st->seen & SEEN_EVAL)) {
            /* a leading .* is anchored where the line (or the string) starts */
            r->extflags |= (first + 1)->type == REG_ANY ? RXf_ANCH_MBOL : RXf_ANCH_SBOL;
            r->internal_flags |= INTF_IMPLICIT;
            first = first + 1;
            continue;
        }
        break;
    }
    if (sawplus && (!sawopen || !st->sawback) && !(st->seen & SEEN_EVAL)) {
        // For x+y a failure at the first x of a run means that every later x of the same run fails
        // too, so those starts can be skipped. The exceptions are those of the leading .* above.
        r->internal_flags |= INTF_SKIP;
        if (first_study)
            REG_TRACE(0x1, TarnIO_printf(Tarn_TarnIO_stderr(), "first at %ld\n", (long)(first - (ri->program + 1) + 1)));
    }

    struct scan_data data = zero_scan_data;
    I32 last_close = 0;
    regnode start_set[ANYOF_SKIP];
    data.fixed_str = sv_2mortal(Tarn_newSVpvn("", 0));
    data.float_str = sv_2mortal(Tarn_newSVpvn("", 0));
    data.last_found = sv_2mortal(Tarn_newSVpvn("", 0));
    data.best_slot = &data.fixed_str;
    data.last_close = &last_close;
    data.run_end = -1;
    U32 class_flag = 0;
    // A class taken from the first node is good enough, and the walk is then spared building one.
    if (!ri->regstclass) {
        Tarn_study_cl_init(st, start_set);
        data.start_set = start_set;
        class_flag = STUDYf_CLASS_AND;
    }
    regnode *walk = scan;
    I32 delta;
    *minlenp = S_study_chunk(st, &walk, minlenp, &delta, scan + st->size, &data, -1, nullptr, nullptr,
                             STUDYf_DO_SUBSTR | STUDYf_WHILEM_POS | class_flag, 0);

    // The pattern is one constant string: no group, no zero-length node, and one run from offset 0
    // that is still open at the end. Finding the check string is then the whole match. This has to
    // be tested before the commit below, which closes the run.
    if (st->npar == 1 && data.best_slot == &data.fixed_str && data.run_start_min == 0 && data.run_end > 0 &&
        !st->seen_zerolen && !(st->seen & SEEN_VERBARG) &&
        (!(st->seen & SEEN_GPOS) || (r->extflags & RXf_ANCH_GPOS)))
        r->extflags |= RXf_CHECK_ALL;
    Tarn_study_scan_commit(st, &data, minlenp, 0);

    struct reg_substr_data *const subs = r->check_substrings;
    struct reg_substr_datum *const anch = &subs->data[RX_ANCHORED_SUBSTR];
    struct reg_substr_datum *const flt = &subs->data[RX_FLOAT_SUBSTR];
    I32 float_len = (I32)S_chr_len(st, data.float_str);
    I32 fixed_len = (I32)S_chr_len(st, data.fixed_str);
    const bool float_tail = S_eol_counts(st, data.flags, STUDYf_FLOAT_BEFORE_EOS, STUDYf_FLOAT_BEFORE_MEOL);
    const bool fixed_tail = S_eol_counts(st, data.flags, STUDYf_FIXED_BEFORE_EOS, STUDYf_FIXED_BEFORE_MEOL);
    bool have_float = false, have_fixed = false;
    // The floating string is dropped when the fixed one begins at the same offset and is as long:
    // it would find nothing more. An empty string is kept if it stands before an end of line.
    if ((float_len || float_tail) &&
        !(SvCUR(data.fixed_str) && data.fixed_offset == data.float_min && SvCUR(data.fixed_str) == SvCUR(data.float_str))) {
        have_float = S_keep_substring(st, flt, data.float_str, data.float_min, data.float_minlen,
                                      data.float_lookbehind, float_tail);
        flt->max_offset = data.float_max;
        // An unbounded maximum has to stay exactly I32_MAX, so nothing is subtracted from it.
        if (data.float_max < I32_MAX)
            flt->max_offset -= data.float_lookbehind;
    } else {
        float_len = 0;
    }
    if (fixed_len || fixed_tail)
        have_fixed = S_keep_substring(st, anch, data.fixed_str, data.fixed_offset, data.fixed_minlen,
                                      data.fixed_lookbehind, fixed_tail);
    else
        fixed_len = 0;

    if (ri->regstclass && (ri->regstclass->type == REG_ANY || ri->regstclass->type == SANY))
        ri->regstclass = nullptr;
    // A fixed string at offset 0 already says what the first character is, so a class is kept only
    // without one. The class must also rule out an empty match and refuse at least some character.
    if ((!have_fixed || anch->min_offset) && class_flag && !(start_set[0].flags & CLSf_EMPTY) &&
        !Tarn_study_cl_is_anything(start_set))
        S_keep_start_class(st, start_set);

    // The check entry is a plain copy of the longer string's entry, the floating one on a tie. It
    // holds the same string pointers without a reference of its own.
    struct reg_substr_datum *const check = &subs->data[RX_CHECK_SUBSTR];
    if (fixed_len > float_len) {
        *check = *anch;
        // A fixed string has one possible offset, so its latest place is its earliest.
        check->max_offset = anch->min_offset;
        if (r->extflags & RXf_ANCH_SINGLE)
            r->extflags |= RXf_NOSCAN;
    } else {
        *check = *flt;
    }
    SV *const check_sv = check->bytes_sv ? check->bytes_sv : check->utf8_sv;
    if ((have_fixed || have_float) && check_sv && !(r->extflags & RXf_ANCH_GPOS)) {
        r->extflags |= RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML;
        if (SvTAIL(check_sv))
            r->extflags |= RXf_INTUIT_TAIL;
    }
    return data.flags;
}

/* The study of a program with several top-level alternatives: the start class only. */
static I32 S_study_multi(RExC_state_t *st, I32 *minlenp)
{
    // Strings are not gathered, as no text need be common to all the alternatives, so the record's
    // string fields stay null and STUDYf_DO_SUBSTR must not be passed. last_close must still point
    // somewhere, since the walk writes through it at each CLOSE.
    REG_TRACE(0x1, TarnIO_printf(Tarn_TarnIO_stderr(), "\nMulti Top Level\n"));
    struct scan_data data = zero_scan_data;
    I32 last_close = 0;
    regnode start_set[ANYOF_SKIP];
    data.last_close = &last_close;
    data.run_end = -1;
    Tarn_study_cl_init(st, start_set);
    data.start_set = start_set;
    regnode *const scan = st->rxi->program + 1;
    regnode *walk = scan;
    I32 delta;
    *minlenp = S_study_chunk(st, &walk, minlenp, &delta, scan + st->size, &data, -1, nullptr, nullptr,
                             STUDYf_CLASS_AND | STUDYf_WHILEM_POS, 0);
    if (!(start_set[0].flags & CLSf_EMPTY) && !Tarn_study_cl_is_anything(start_set))
        S_keep_start_class(st, start_set);
    return data.flags;
}

/* Releases what a study kept in the check substrings, for the second study. */
static void S_forget_substrings(struct regexp *r)
{
    // Only the anchored and the floating entry are released. The check entry shares their
    // pointers, and releasing it too would drop one reference twice; the clearing below wipes all
    // three.
    for (int i = RX_ANCHORED_SUBSTR; i <= RX_FLOAT_SUBSTR; i++) {
        if (r->check_substrings->data[i].bytes_sv)
            SvREFCNT_dec(r->check_substrings->data[i].bytes_sv);
        if (r->check_substrings->data[i].utf8_sv)
            SvREFCNT_dec(r->check_substrings->data[i].utf8_sv);
    }
    Zero(r->check_substrings, 1, struct reg_substr_data);
}

// Studies the emitted program and fills in the pattern's anchors, check strings, start class and
// minimum length. A second pass runs only if the first one asked for it, normally after building a
// trie at the start, and a request from the second pass is not followed.
void Tarn_regcomp_study(RExC_state_t *st)
{
    struct regexp *const r = st->rx;
    if (!r->check_substrings)
        Newxz(r->check_substrings, 1, struct reg_substr_data);
    // The state before the first pass. The program itself is not in this copy, only reached
    // through it, so the second pass starts from the old state but sees the rewritten nodes.
    const RExC_state_t copy = *st;
    I32 minlen = 0;
    for (int pass = 0; pass < 2; pass++) {
        r->minlen = 0;
        if (pass) {
            REG_TRACE(0x2, TarnIO_printf(Tarn_TarnIO_stderr(), "Restudying\n"));
            // This bit is the one finding of the first pass to survive: a trie may have replaced
            // all top-level alternatives, and the second pass must then take the single route.
            const U32 top = st->seen & TOP_LEVEL_BRANCHES;
            *st = copy;
            st->seen = (st->seen & ~TOP_LEVEL_BRANCHES) | top;
            S_forget_substrings(r);
        } else {
            Zero(r->check_substrings, 1, struct reg_substr_data);
        }
        // Starts again from the pattern's own flags, so that anchors and check marks set by a
        // first pass do not linger into the second.
        r->extflags = st->flags;
        if (st->utf8)
            SvUTF8_on(st->rx_sv);
        st->rxi->regstclass = nullptr;
        if (st->naughty >= 10)
            r->internal_flags |= INTF_NAUGHTY;
        minlen = 0;
        const I32 flags =
            (st->seen & TOP_LEVEL_BRANCHES) ? S_study_multi(st, &minlen) : S_study_single(st, &minlen, pass == 0);
        if (!(flags & STUDYf_RESTUDY))
            break;
    }
    REG_TRACE(0x2, TarnIO_printf(Tarn_TarnIO_stderr(), "minlen: %ld r->minlen:%ld\n", (long)minlen, (long)r->minlen));
    r->minlen_returned = minlen;
    if (r->minlen < minlen)
        r->minlen = minlen;
}
