// regexec.cpp: the match driver (the exec slot of the built-in engine) and the start-position search: where a
// compiled pattern can start in a subject, from its anchoring, its check substrings and its start class, and
// one attempt per start position through the backtracking matcher.
#include <assert.h>

#include "regexec.h"

/* p moved by n characters in the subject's form, never beyond the limit (in a byte subject, plain
   arithmetic kept small enough to be inlined). */
static inline char *S_hop3(char *p, SSize_t n, const char *lim)
{
    if (REG_UTF8())
        return n ? Tarn_reghop3(p, n, lim) : p;
    // The limit counts when it lies in the direction of travel or at p itself: from offset 5 with
    // n = 4, a limit at 7 gives 7, while a limit at 3 is ignored and gives 9. Callers may
    // therefore pass either end of the subject without first comparing it with p.
    if (n >= 0)
        return lim >= p && p + n > lim ? (char *)lim : p + n;
    return lim <= p && p + n < lim ? (char *)lim : p + n;
}

/* One character forward in the subject's form. */
static char *S_next_char(char *s)
{
    return REG_UTF8() ? s + UTF8SKIP(s) : s + 1;
}

/* The length of a substring scalar in characters. */
static SSize_t S_chr_len(SV *sv)
{
    return SvUTF8(sv) ? (SSize_t)Tarn_utf8_length((const U8 *)SvPVX(sv), (const U8 *)SvPVX(sv) + SvCUR(sv))
                      : (SSize_t)SvCUR(sv);
}

/* The form of a check-substring entry that suits the subject, made on demand. */
static SV *S_substr_form(struct regexp *r, int which, bool utf8)
{
    // Reads one of the two cached forms and has the other made when it is absent. The result can
    // be null, when the pattern has no such substring, or &TL_sv_undef; callers test for both and
    // take the second to mean that this subject cannot hold the substring.
    struct reg_substr_datum *const d = &r->check_substrings->data[which];
    if (utf8) {
        if (!d->utf8_sv && d->bytes_sv)
            Tarn_to_utf8_substr(r);
        return d->utf8_sv;
    }
    if (!d->bytes_sv && d->utf8_sv)
        Tarn_to_byte_substr(r);
    return d->bytes_sv;
}

static bool S_has_substr(const struct regexp *r, int which)
{
    // One form is enough to say that the substring exists, since S_substr_form makes the other
    // when a subject needs it. The test also covers a null check_substrings, so subs->data may be
    // read after it has answered true.
    const struct reg_substr_data *const s = r->check_substrings;
    return s && (s->data[which].bytes_sv || s->data[which].utf8_sv);
}

/* ---- One attempt. ---- */

/* The subject may be changed again once the match is over. */
static void S_subject_writable(void *p)
{
    SV *const sv = (SV *)p;
    // The reference goes last: the decrement can free the scalar, after which its flags must not
    // be touched.
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);
}

/* What code blocks need while they run, set up once per exec call: their statements reset the argument stack
   to where the match stands and keep the temporaries made before it; the subject is $_ with its pos() at the
   point reached; the capture variables read the running pattern. All of it is undone at scope exit. */
static void S_set_up_code_scope(struct match_info *reginfo)
{
    struct match_state *const ms = &TL_reg_state;
    REGEXP *const rx = reginfo->prog;
    struct regexp *const prog = RX_BODY(rx);
    // Set before anything else so that later attempts of the same exec call skip this setup. The
    // exits of Tarn_regexec_flags read the same field to decide whether pos() has to be put back.
    ms->eval_scope_set = 1;
    /* a block that dies leaves its own pad current; the catch frame's owner runs on with this one */
    SAVECOMPPAD();
    SAVEBOOL(TL_top_env->je_mustcatch);
    TL_top_env->je_mustcatch = true;
    if (cxstack_ix >= 0) {
        SAVECXSTACKPOS(cxstack_ix);
        cxstack[cxstack_ix].cx_blk.saved_sp = (I32)(TL_stack_sp - TL_stack_base);
    }
    SAVEINT(TL_tmps_floor);
    TL_tmps_floor = TL_tmps_ix;
    if (SV *const sv = reginfo->subject) {
        /* the matcher reads the subject's buffer: a block must not change or free it under the match */
        if (!SvREADONLY(sv)) {
            // The extra reference keeps the subject alive while a block runs, and
            // S_subject_writable drops it again at scope exit. A subject that was already
            // read-only does not come here, so the exit does not make it writable.
            SvREFCNT_inc_simple_void_NN(sv);
            SvREADONLY_on(sv);
            SAVEDESTRUCTOR_X(S_subject_writable, sv);
        }
        GV *const gv = TL_defgv;
        // The slot of $_ can be empty; it is filled first so that there is a scalar for SAVESPTR
        // to remember and put back.
        if (!GvSV(gv))
            Tarn_gv_add_by_type(gv, SVt_NULL);
        if (GvSV(gv) != sv) {
            SAVESPTR(GvSV(gv));
            GvSV(gv) = sv;
        }
        MAGIC *mg = SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) ? Tarn_mg_find(sv, TARN_MAGIC_regex_global) : nullptr;
        if (!mg) {
            mg = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_regex_global, &TL_vtbl_mglob, nullptr, 0);
            // A length of -1 stands for "no position set", which is why the \G handling in
            // Tarn_regexec_flags takes the magic's position only when mg_len >= 0.
            mg->mg_len = -1;
        }
        ms->pos_magic = mg;
        // The old position is noted before the destructor is registered, because a block moves
        // mg_len while it runs and the restore at scope exit needs the value from before the
        // match.
        ms->saved_pos = mg->mg_len;
        SAVEDESTRUCTOR_X(Tarn_restore_pos, rx);
    } else {
        ms->pos_magic = nullptr;
    }
    if (!ms->engine_curpm)
        Newxz(ms->engine_curpm, 1, PMOP);
    ms->engine_curpm->op_pmregexp = rx;
    ms->saved_curpm = TL_curpm;
    TL_curpm = ms->engine_curpm;
    // The earlier match's copy is set aside and its flag cleared before subbeg is pointed at the
    // live subject. Were RXf_COPY_DONE still set, Tarn_pregfree2 or the success exit would free
    // the subject's own buffer as if it were that copy.
    if (prog->extflags & RXf_COPY_DONE) {
        ms->saved_subject_copy = prog->subbeg;
        ms->saved_subject_copy_len = (STRLEN)prog->sublen;
        prog->extflags &= ~(U32)RXf_COPY_DONE;
    } else {
        ms->saved_subject_copy = nullptr;
    }
    prog->subbeg = ms->subject_base;
    prog->sublen = (I32)(ms->subject_end - ms->subject_base);
    RXp_SUBJECT_WHOLE(prog);
}

I32 Tarn_regtry(struct match_info *reginfo, char **startpos)
{
    // Runs the matcher once from *startpos. On success offs[0] holds the whole match as offsets
    // from subject_base; on failure *startpos may have been moved to the cut point, so a caller
    // must pass its own scan variable and carry on from what it holds afterwards.
    struct match_state *const ms = &TL_reg_state;
    REGEXP *const rx = reginfo->prog;
    struct regexp *const prog = RX_BODY(rx);
    // Cleared for each attempt, since S_try_at reads it after a failure and must not see the cut
    // of an earlier start.
    reginfo->cut_point = nullptr;
    if ((prog->extflags & RXf_EVAL_SEEN) && !ms->eval_scope_set)
        S_set_up_code_scope(reginfo);
    ms->start_try = *startpos;
    prog->offs[0].start = (I32)(*startpos - ms->subject_base);
    ms->input_pos = *startpos;
    ms->last_paren_ptr = &prog->lastparen;
    ms->last_close_paren_ptr = &prog->lastcloseparen;
    prog->lastparen = 0;
    prog->lastcloseparen = 0;
    ms->paren_count = 0;
    ms->offsets = prog->offs;
    // The array is indexed by group number up to group_count, so it needs group_count + 1 entries.
    // It grows by half as much again plus three: 10 groups give 18 entries. The sum is done in 64
    // bits so that a huge group count reaches the check below instead of wrapping.
    if (ms->open_starts_size <= prog->group_count) {
        const U64 size = (3 * (U64)prog->group_count) / 2 + 3;
        if (size > (U64)I32_MAX)
            Tarn_croak("%s", TL_memory_wrap);
        ms->open_starts_size = (U32)size;
        Renew(ms->open_starts, (size_t)size, char *);
    }
    // Groups left from the previous attempt are wiped, as a group that takes no part in this one
    // must read as unset (-1). Entry 0 is left out: its start was set above and its end is written
    // on success.
    for (U32 i = 1; i <= prog->group_count; i++)
        prog->offs[i].start = prog->offs[i].end = -1;
    // A failed attempt unwinds to this mark, so that what it put on the save stack does not reach
    // the next start. A success returns without unwinding; for a pattern with code blocks the exec
    // call does that at its got_it exit.
    const I32 checkpoint = TL_savestack_ix;
    REG_TRACE(0x80000, TarnIO_printf(Tarn_TarnIO_stderr(), "  Setting an EVAL scope, savestack=%ld\n", (long)checkpoint));
    // Unit 0 of the program holds the magic that Tarn_regexec_flags checks, so matching begins at
    // unit 1.
    if (Tarn_regmatch(reginfo, prog->program->program + 1)) {
        prog->offs[0].end = (I32)(ms->input_pos - ms->subject_base);
        return 1;
    }
    if (reginfo->cut_point)
        *startpos = reginfo->cut_point;
    if (TL_savestack_ix > checkpoint)
        REG_TRACE(0x80000, TarnIO_printf(Tarn_TarnIO_stderr(), "  Clearing an EVAL scope, savestack=%ld..%ld\n", (long)checkpoint,
                                         (long)TL_savestack_ix));
    LEAVE_SCOPE(checkpoint);
    return 0;
}

/* An attempt at *sp: 1 on success, -1 when no later start may be tried (after a (*COMMIT)), else 0. */
static int S_try_at(struct match_info *reginfo, char **sp)
{
    if (Tarn_regtry(reginfo, sp))
        return 1;
    // Tarn_regtry has already moved *sp to the cut point. A cut at or beyond the subject's end
    // leaves no later start, which the scans must tell apart from a plain failure (0), after which
    // they step on.
    return reginfo->cut_point && *sp >= TL_reg_state.subject_end ? -1 : 0;
}

/* An attempt at s from exec: on to its success or failure exit, or on to the next start. */
#define REG_TRY(s)                                                                                             \
    do {                                                                                                       \
        const int tried_ = S_try_at(reginfo, &(s));                                                            \
        if (tried_ > 0)                                                                                        \
            goto got_it;                                                                                       \
        if (tried_ < 0)                                                                                        \
            goto phooey;                                                                                       \
    } while (0)

/* A candidate s of a start-class scan: without a match record it is the answer; with one, an attempt. */
#define FIND_TRY(s)                                                                                            \
    do {                                                                                                       \
        if (!reginfo)                                                                                          \
            return (s);                                                                                        \
        const int tried_ = S_try_at(reginfo, &(s));                                                            \
        if (tried_)                                                                                            \
            return tried_ > 0 ? (s) : nullptr;                                                                 \
    } while (0)

/* ---- The start-class scan. ---- */

/* Whether the start-class node can match at s, and the candidate's byte length. */
static bool S_class_candidate(const struct regexp *prog, REGEXP *rx, const regnode *c, const char *s,
                              const char *strend, STRLEN *lenp)
{
    // Answers for one position without moving it. *lenp is how far the scan in S_find_byclass then
    // steps, so it has to be set on a negative answer too; it is preset to one character and
    // changed in two cases below.
    struct match_state *const ms = &TL_reg_state;
    const bool utf8 = ms->subject_utf8;
    *lenp = utf8 ? UTF8SKIP(s) : 1;
    TARN_UNUSED(prog);
    switch (c->type) {
    case ANYOF:
        if (utf8) {
            // Above 0x7F a byte of a UTF-8 subject is part of a longer character, so the bitmap
            // cannot answer and the full class test decodes it. The number of bytes left is passed
            // along so that the test knows where the subject ends.
            if ((c->flags & CLSf_WIDE) || (U8)*s >= 0x80) {
                STRLEN avail = (STRLEN)(strend - s);
                return Tarn_reginclass(rx, c, (const U8 *)s, &avail, true, &ms->match_flags);
            }
            // An ASCII byte means the same in both forms. Without flags the bitmap is the whole
            // class and the call is saved.
            return c->flags ? Tarn_reginclass(rx, c, (const U8 *)s, nullptr, false, &ms->match_flags)
                            : ANYOF_BITMAP_TEST(c, (U8)*s);
        }
        if (c->flags ? Tarn_reginclass(rx, c, (const U8 *)s, nullptr, false, &ms->match_flags)
                     : ANYOF_BITMAP_TEST(c, (U8)*s))
            return true;
        // 0xDF is the sharp s, which folds to "ss". In a byte subject a folding class that holds
        // it can therefore match two letters, and the candidate is two bytes long. Or-ing 0x20
        // maps "S" (0x53) to "s" (0x73), so "SS", "Ss" and "ss" are all taken.
        if (ANYOF_BITMAP_TEST(c, 0xDF) && (c->flags & CLSf_WIDE) && (c->flags & CLSf_FOLD) && strend - s >= 2 &&
            (s[0] | 0x20) == 's' && (s[1] | 0x20) == 's') {
            *lenp = 2;
            return true;
        }
        return false;
    // This node works on bytes whatever the subject's form, so the step is one byte even inside a
    // UTF-8 character.
    case CANY:
        *lenp = 1;
        return true;
    case LNBREAK:
    case VERTWS:
    case NVERTWS:
    case HORIZWS:
    case NHORIZWS: {
        // The helper is asked about the set of white space; for the two negated types a length of
        // 0 is what makes the position a candidate.
        const bool in = Tarn_reg_ws_len(c->type, (const U8 *)s, (const U8 *)strend, utf8) != 0;
        return c->type == NVERTWS || c->type == NHORIZWS ? !in : in;
    }
    default: {
        bool is_class;
        const bool in = Tarn_reg_char_class(c->type, s, utf8, &is_class);
        if (!is_class)
            Tarn_croak("panic: unknown regstclass %d", (int)c->type);
        return in;
    }
    }
}

/* The first code point of cp's fold: from the direct table, or for a wider character from a small cache of the
   general fold's answers, so that a scan over text beyond the table folds each distinct character once. */
static struct {
    // Names the fold table the cached answers belong to; S_fold_first_cp empties the cache when it
    // is asked about another generation.
    U32 generation;
    // Direct-mapped by the low eight bits: code points 0x1E9E and 0x1F9E both go to slot 0x9E,
    // where the later one replaces the earlier. The full code point is kept so that such a clash
    // is noticed and not answered with the wrong fold.
    UV cp[256];
    UV first[256];
} S_wide_fold;

static UV S_fold_first_cp(const U32 *tab, U32 generation, UV cp)
{
    // The unknown mark has to be ruled out before the entry is read as a fold. In a fold of
    // several characters the first one is at index 1 of the list.
    if (cp < FOLD_TABLE_SIZE && tab[cp] != FOLD_TABLE_UNKNOWN)
        return (tab[cp] & FOLD_TABLE_MULTI) ? Tarn_fold_table_multi(tab[cp])[1] : tab[cp];
    if (S_wide_fold.generation != generation) {
        // All bits set marks an empty slot, so no slot answers until it has been filled for this
        // generation.
        memset(S_wide_fold.cp, 0xFF, sizeof S_wide_fold.cp);
        S_wide_fold.generation = generation;
    }
    const U32 slot = (U32)(cp & 255);
    if (S_wide_fold.cp[slot] == cp)
        return S_wide_fold.first[slot];
    U8 fb[UTF8_MAXBYTES_CASE + 1];
    STRLEN fl;
    Tarn_to_uni_fold(cp, fb, &fl);
    const UV first = Tarn_utf8n_to_uvuni(fb, fl, nullptr, UTF8_ALLOW_CLASS);
    S_wide_fold.cp[slot] = cp;
    S_wide_fold.first[slot] = first;
    return first;
}

/* What a byte of a UTF-8 subject says about a match of a folded literal starting there, for one first fold:
   FOLD_SCAN_NO (a continuation byte, or an ASCII character whose fold starts otherwise), FOLD_SCAN_YES (an
   ASCII character whose fold starts with it), FOLD_SCAN_TWO (the lead byte of a two-byte character: decode it
   in place and look its fold up), FOLD_SCAN_FOLD (any other: decode and fold). Kept for the last first fold
   asked for. */
enum { FOLD_SCAN_NO, FOLD_SCAN_YES, FOLD_SCAN_TWO, FOLD_SCAN_FOLD };
static struct {
    U32 generation;
    UV first;
    bool ascii_never; /* no ASCII byte is FOLD_SCAN_YES */
    U8 kind[256];
} S_fold_scan;

static const U8 *S_fold_scan_kinds(const U32 *tab, U32 generation, UV first, bool *ascii_never)
{
    // The scan of one pattern asks for the same first fold for each subject, so remembering one
    // answer spares the rebuild of 256 entries.
    if (S_fold_scan.generation == generation && S_fold_scan.first == first) {
        *ascii_never = S_fold_scan.ascii_never;
        return S_fold_scan.kind;
    }
    // Cleared before the table is rebuilt and set again as the last step, so a table that is only
    // half filled is not taken for a finished one.
    S_fold_scan.generation = 0;
    S_fold_scan.ascii_never = true;
    for (U32 b = 0; b < 0x80; b++) {
        const U32 f = tab[b];
        // A character whose fold the table does not hold is counted as a possible start. That
        // costs a comparison at worst, whereas counting it out could lose a match.
        const UV f0 = f == FOLD_TABLE_UNKNOWN ? first : (f & FOLD_TABLE_MULTI) ? Tarn_fold_table_multi(f)[1] : f;
        S_fold_scan.kind[b] = f0 == first ? FOLD_SCAN_YES : FOLD_SCAN_NO;
        if (f0 == first)
            S_fold_scan.ascii_never = false;
    }
    // 0x80 to 0xBF continue a character and cannot start one. 0xC2 to 0xDF lead two-byte
    // characters, which the scan decodes in place. 0xC0, 0xC1 and the bytes from 0xE0 up go
    // through the general decoder.
    for (U32 b = 0x80; b < 0x100; b++)
        S_fold_scan.kind[b] = b < 0xC0 ? FOLD_SCAN_NO : b >= 0xC2 && b <= 0xDF ? FOLD_SCAN_TWO : FOLD_SCAN_FOLD;
    S_fold_scan.first = first;
    S_fold_scan.generation = generation;
    *ascii_never = S_fold_scan.ascii_never;
    return S_fold_scan.kind;
}

/* The literal's folds as code points, when each of its characters folds to one character the direct table
   holds: their count, or -1. */
static I32 S_fold_literal(const U32 *tab, const char *m, STRLEN ln, bool pat_utf8, U32 *out)
{
    // Each character adds one entry, so out needs room for as many entries as the literal has
    // bytes. The caller's 256 suffice because a literal node holds at most 255 bytes.
    I32 n = 0;
    for (const U8 *p = (const U8 *)m, *const pe = p + ln; p < pe; n++) {
        UV cp = *p++;
        if (pat_utf8 && cp >= 0x80) {
            // Lead bytes 0xC2 to 0xC9 reach the code points 0x80 to 0x27F, around the end of the
            // direct table; the test against FOLD_TABLE_SIZE below draws the exact line. For
            // example, 0xC3 0xA9 gives (3 << 6) | 0x29 = 0xE9.
            if (cp < 0xC2 || cp > 0xC9 || p >= pe || (*p & 0xC0) != 0x80)
                return -1;
            cp = ((cp & 0x1F) << 6) | (*p++ & 0x3F);
            if (cp >= FOLD_TABLE_SIZE)
                return -1;
        }
        if (tab[cp] & FOLD_TABLE_MULTI) /* a fold of several, or one the table does not hold */
            return -1;
        out[n] = tab[cp];
    }
    return n;
}

/* A UTF-8 subject at s against the literal's folds (S_fold_literal): 1 when it matches, 0 when it does not,
   -1 when a character of the subject is not one whose single fold the table holds (the general comparison
   decides). As long as every subject character folds to one, the folds are compared one for one. */
static int S_folded_cmp(const U32 *tab, const U32 *lit, I32 n, const U8 *p, const U8 *strend)
{
    for (I32 i = 0; i < n; i++) {
        // The subject ran out before the literal did. As each subject character so far gave
        // exactly one fold, this is a certain mismatch and not a case for the general comparison.
        if (p >= strend)
            return 0;
        UV cp = *p++;
        if (cp >= 0x80) {
            if (cp < 0xC2 || cp > 0xC9 || p >= strend || (*p & 0xC0) != 0x80)
                return -1;
            cp = ((cp & 0x1F) << 6) | (*p++ & 0x3F);
            if (cp >= FOLD_TABLE_SIZE)
                return -1;
        }
        const U32 f = tab[cp];
        // Has to come before the comparison with lit[i]: an entry with this mark is not a code
        // point. With the literal "ss" and a sharp s in the subject, the one character stands for
        // two folds, and the caller's slower comparison has to settle it.
        if (f & FOLD_TABLE_MULTI)
            return -1;
        if (f != lit[i])
            return 0;
    }
    return 1;
}

/* The folded-literal scan of a UTF-8 subject. A match at s means the subject's folds from s spell the
   literal's folds, so the character at s folds to something starting with the literal's first fold: the
   bytes are scanned for such characters (by the table of byte kinds, then by the direct fold table), and each
   one is compared through the direct fold table before an attempt. A character can fold to up to three, so
   every character of the subject may start a match, whatever the literal's length. */
static char *S_find_exactf_utf8(const regnode *c, char *s, char *strend, struct match_info *reginfo, bool pat_utf8)
{
    const char *const m = STRING(c);
    const STRLEN ln = STR_LEN(c);
    U32 generation;
    const U32 *const tab = Tarn_fold_table(&generation);
    // Reduces the literal to the fold it begins with; the rest of the scan looks for subject
    // characters whose own fold begins with the same code point.
    const UV first = S_fold_first_cp(tab, generation,
                                     pat_utf8 ? Tarn_utf8n_to_uvuni((const U8 *)m, ln, nullptr, UTF8_ALLOW_CLASS)
                                              : (U8)*m);
    bool ascii_never;
    /* a copy: an attempt can run code that scans for another literal */
    U8 kind[256];
    memcpy(kind, S_fold_scan_kinds(tab, generation, first, &ascii_never), sizeof kind);
    U32 folded[256];
    const I32 nfolded = S_fold_literal(tab, m, ln, pat_utf8, folded);
    // The last start is one character before the end and not a literal's length before it, since a
    // short subject can fold to a longer text.
    char *e = S_hop3(strend, -1, s);
    // The start-position search passes an end close behind s. Even when no character lies between
    // them, s itself is still examined once.
    if (!reginfo && e < s)
        e = s;
    for (; s <= e; s++) {
        if (ascii_never) { /* no ASCII character can start a match: eight ASCII bytes at a time are passed */
            U64 word;
            // The mask picks the top bit of each of the eight bytes; a zero result means all are
            // ASCII, none of which can start a match here. The bound e - s >= 8 keeps the read
            // inside the subject, and memcpy allows s to have any alignment.
            while (e - s >= 8 && (memcpy(&word, s, 8), (word & 0x8080808080808080ULL) == 0))
                s += 8;
        }
        // The loop advances by bytes and not by characters. This works because continuation bytes
        // have the kind FOLD_SCAN_NO and are passed over here.
        const U8 k = kind[(U8)*s];
        if (k == FOLD_SCAN_NO)
            continue;
        if (k != FOLD_SCAN_YES) {
            UV cp;
            const U8 *const u = (const U8 *)s;
            if (k == FOLD_SCAN_TWO && s + 1 < strend && (u[1] & 0xC0) == 0x80)
                cp = ((UV)(u[0] & 0x1F) << 6) | (u[1] & 0x3F);
            else
                cp = Tarn_utf8n_to_uvuni(u, (STRLEN)(strend - s), nullptr, UTF8_ALLOW_CLASS);
            // An entry below FOLD_TABLE_MULTI is a single fold and is compared at once; the rest
            // go to S_fold_first_cp. Either way one code point is compared with first, which drops
            // most unrelated characters before the whole literal is looked at.
            if ((cp < FOLD_TABLE_SIZE && tab[cp] < FOLD_TABLE_MULTI ? tab[cp] : S_fold_first_cp(tab, generation, cp)) !=
                first)
                continue;
        }
        // Three comparisons follow in order of cost. This one answers from the table; when it
        // returns -1, Tarn_reg_fold_cmp is asked, and when that cannot decide either (below 0),
        // Tarn_ibcmp_utf8 has the last word.
        const int quick = nfolded >= 0 ? S_folded_cmp(tab, folded, nfolded, (const U8 *)s, (const U8 *)strend) : -1;
        if (quick == 0)
            continue;
        char *pe = strend;
        const int same = quick > 0 ? 1 : Tarn_reg_fold_cmp(m, ln, pat_utf8, s, strend, &pe);
        if (same == 0 || (same < 0 && Tarn_ibcmp_utf8(m, nullptr, (UV)ln, pat_utf8, s, &pe, 0, true) != 0))
            continue;
        FIND_TRY(s);
    }
    return nullptr;
}

/* The folded-literal scan: a candidate when the first character matches either case and the rest compares. */
static char *S_find_exactf(struct regexp *prog, const regnode *c, char *s, char *strend, struct match_info *reginfo)
{
    struct match_state *const ms = &TL_reg_state;
    const bool utf8 = ms->subject_utf8;
    const bool pat_utf8 = (ms->match_flags & MSf_UTF8_PATTERN) != 0;
    // What follows handles byte subjects and locale folding. The remaining case, a UTF-8 subject
    // without locale rules, has a scan of its own.
    if (utf8 && c->type == EXACTF)
        return S_find_exactf_utf8(c, s, strend, reginfo, pat_utf8);
    const char *const m = STRING(c);
    const I32 ln = STR_LEN(c);
    const SSize_t lnc = pat_utf8 ? (SSize_t)Tarn_utf8_length((const U8 *)m, (const U8 *)m + ln) : ln;
    UV c1, c2;
    if (c->type == EXACTFL)
        ms->match_flags |= MSf_TAINTED;
    if (pat_utf8) {
        U8 tmp[UTF8_MAXBYTES_CASE + 1];
        STRLEN l;
        Tarn_to_utf8_lower((const U8 *)m, tmp, &l);
        // Lower and upper case of the first character are the two code points a candidate may
        // begin with. They are decoded from the converted bytes in tmp, as a case change can alter
        // the encoded length.
        c1 = Tarn_utf8n_to_uvuni(tmp, UTF8_MAXBYTES, nullptr, UTF8_ALLOW_CLASS);
        Tarn_to_utf8_upper((const U8 *)m, tmp, &l);
        c2 = Tarn_utf8n_to_uvuni(tmp, UTF8_MAXBYTES, nullptr, UTF8_ALLOW_CLASS);
    } else {
        c1 = (U8)m[0];
        // In the byte form c1 is the literal's first byte as written and c2 its other case, from
        // the plain or the locale table. For a byte without case the two are equal.
        c2 = (c->type == EXACTF ? TL_fold : TL_fold_locale)[(U8)m[0]];
    }
    /* byte for byte each character folds to one; otherwise one character can fold to several */
    char *e = S_hop3(strend, utf8 || pat_utf8 ? -1 : -lnc, s);
    // From the start-position search the end can fall before s; s is then still examined once.
    if (!reginfo && e < s)
        e = s;
    TARN_UNUSED(prog);
    if (!utf8 && !pat_utf8) {
        for (; s <= e; s++) {
            const U8 b = (U8)*s;
            // With a one-byte literal the test of c1 and c2 has already compared all of it, so the
            // call is skipped.
            if ((b == c1 || b == c2) &&
                (ln == 1 || !(c->type == EXACTF ? Tarn_ibcmp(m, s, ln) : Tarn_ibcmp_locale(m, s, ln)))) {
                FIND_TRY(s);
            }
        }
        return nullptr;
    }
    while (s <= e) {
        STRLEN len = 1;
        UV ch = utf8 ? Tarn_utf8n_to_uvuni((const U8 *)s, UTF8_MAXBYTES, &len, UTF8_ALLOW_CLASS) : (U8)*s;
        // Sigma has three forms: capital 0x3A3, final 0x3C2 and small 0x3C3. c1 and c2 cover two
        // of them, so the subject's capital and final forms are first brought to the small one. A
        // first character without case (c1 == c2) needs no such step.
        if (c1 != c2 && (ch == 0x3A3 || ch == 0x3C2))
            ch = 0x3C3;
        bool tried = false;
        // The first pass tries the character as it stands, the second its fold. The second ends at
        // once when the fold is the same character, which would repeat the first.
        for (int pass = 0; pass < 2; pass++) {
            UV want = ch;
            if (pass) {
                U8 fb[UTF8_MAXBYTES_CASE + 1];
                STRLEN fl;
                want = Tarn_to_uni_fold(ch, fb, &fl);
                if (want == ch)
                    break;
            }
            if (want != c1 && want != c2)
                continue;
            char *pe = strend;
            if ((SSize_t)len == ln || Tarn_ibcmp_utf8(m, nullptr, (UV)ln, pat_utf8, s, &pe, 0, utf8) == 0) {
                tried = true;
                FIND_TRY(s);
            }
            // An attempt has been made at this start and has failed; the fold pass must not make
            // the same attempt again.
            if (tried)
                break;
        }
        s += len;
    }
    return nullptr;
}

/* The word-boundary scan. */
static char *S_find_bound(struct regexp *prog, const regnode *c, char *s, char *strend, struct match_info *reginfo)
{
    struct match_state *const ms = &TL_reg_state;
    const bool utf8 = ms->subject_utf8;
    const bool locale = c->type == BOUNDL || c->type == NBOUNDL;
    const bool positive = TL_regkind[c->type] == BOUND;
    bool tmp;
    if (locale)
        ms->match_flags |= MSf_TAINTED;
    // Nothing lies before the subject's first character, and that counts as a non-word character.
    // At a later start the character before s is looked at, since a search can begin in the middle
    // of a word.
    if (s == ms->subject_base) {
        tmp = false;
    } else if (utf8) {
        char *const prev = Tarn_reghop3(s, -1, ms->subject_base);
        const UV ch = Tarn_utf8n_to_uvuni((const U8 *)prev, UTF8_MAXBYTES, nullptr, UTF8_ALLOW_CLASS);
        tmp = locale ? (ch < 256 ? Tarn_reg_word_at(prev, false, true) : Tarn_is_uni_alnum_lc(ch))
                     : Tarn_is_uni_alnum(ch);
    } else {
        tmp = Tarn_reg_word_at(s - 1, false, locale);
    }
    while (s < strend) {
        const bool here = Tarn_reg_word_at(s, utf8, locale);
        // tmp says whether the previous character was a word character, and a boundary is a change
        // of that answer. In "ab cd" a positive class stops at offsets 0, 2 and 3 here, and at 5
        // through the test after the loop; a negated one stops at 1 and 4.
        if (here != tmp) {
            tmp = here;
            if (positive) {
                FIND_TRY(s);
            }
        } else if (!positive) {
            FIND_TRY(s);
        }
        s = utf8 ? s + UTF8SKIP(s) : s + 1;
    }
    // The end of the subject is a possible start for a pattern that can match the empty string.
    // With a larger minlen nothing would fit there.
    if (prog->minlen == 0 && (positive ? tmp : !tmp)) {
        FIND_TRY(s);
    }
    return nullptr;
}

/* The Aho-Corasick scan for the words of a trie. */
static char *S_find_ahocorasick(struct regexp *prog, const regnode *c, char *s, char *strend,
                                struct match_info *reginfo)
{
    // Walks the trie over the subject, following failure links where a character does not fit,
    // until the leftmost start of a word is known. The whole pattern is then tried there, and a
    // failure begins the walk again one character later.
    struct match_state *const ms = &TL_reg_state;
    const bool utf8 = ms->subject_utf8;
    struct reg_data *const data = prog->program->data_slots;
    struct ac_record *const ac = (struct ac_record *)data->data[ARG(c)];
    struct trie_record *const trie = (struct trie_record *)data->data[ac->trie_slot];
    // The trie builder keeps the map of wide characters in the data slot right after the trie's
    // own.
    HV *const widecharmap = (HV *)data->data[ac->trie_slot + 1];
    const enum trie_read_mode kind = Tarn_reg_trie_mode(c->flags, utf8);
    const U8 *bitmap = trie->first_bitmap;
    // The trie may have no start bitmap of its own; this node type carries one after its argument,
    // two units from its start.
    if (!bitmap && c->type == AHOCORASICKC)
        bitmap = (const U8 *)(c + 2);
    // The bitmap lists bytes that words start with. Under folding a subject byte can stand for
    // such a start without being in the list, so skipping by it could pass over a match.
    if (kind == TRIE_UTF8_FOLD)
        bitmap = nullptr;
    if ((U64)(strend - s) < trie->min_len)
        return nullptr;
    char *const last_start = strend - trie->min_len;
    char *result = nullptr;
    // The ring buffer below is a mortal and goes with this scope. The loop is therefore left by
    // break and never by return, so that FREETMPS and LEAVE run on the way out.
    ENTER;
    SAVETMPS;
    // Also the ring's size, which divides below; a trie whose longest word is empty still gets one
    // slot.
    const STRLEN maxlen = trie->max_len ? (STRLEN)trie->max_len : 1;
    SV *const buf = sv_2mortal(Tarn_newSV(maxlen * sizeof(char *)));
    // Holds the subject positions of the last maxlen characters read, so that the start of a word
    // can be found from its length once its end is reached, even when characters differ in byte
    // length.
    char **const points = (char **)(void *)SvPVX(buf);
    while (s <= last_start) {
        // State 1 is the root, and state 0 means that there is nowhere to go.
        U32 state = 1;
        char *leftmost = nullptr;
        STRLEN pointpos = 0; /* positions noted since s; the next one goes to points[pointslot] */
        STRLEN pointslot = 0;
        char *uc = s;
        struct trie_reader reader = {};
        reader.mode = kind;
        reader.decode_flags = UTF8_ALLOW_CLASS;
        bool word_seen = false;
        // The loop is entered with uc == strend as well, so that a word ending exactly at the
        // subject's end is still noticed before the test for the end of input breaks out.
        while (state && uc <= strend) {
            // At the root no word has been started, so bytes that cannot begin one are skipped
            // without a lookup. Past last_start not even the shortest word would fit.
            if (state == 1 && bitmap) {
                char *const from = uc;
                while (uc <= last_start && !TRIE_BITMAP_TEST(bitmap, (U8)*uc))
                    uc++;
                if (uc > from)
                    REG_TRACE(0x400, {
                        my_dump_exec_pos(from, c, strend, ms->subject_base, s, utf8);
                        TarnIO_printf(Tarn_TarnIO_stderr(), " Scanning for legal start char...\n");
                    });
                s = uc;
                if (uc > last_start)
                    break;
            }
            const U16 w = ac->states[state].word_number;
            if (w) {
                // The word's start is word_lengths entries back in the ring. With maxlen 3, five
                // characters read and a word of length 2, the slot is (5 - 2) % 3 = 0, which by
                // then holds the fourth position; the word covers the fourth and fifth characters.
                char *const lpos = points[(pointpos - trie->word_lengths[w - 1]) % maxlen];
                // A longer word that is still being followed may have begun earlier than one
                // accepted on the way, so the smallest start seen is kept.
                if (!leftmost || lpos < leftmost)
                    leftmost = lpos;
                word_seen = true;
                // A state without transitions cannot lead to a longer word, so reading on would
                // bring nothing.
                if (ac->states[state].trans.base == 0)
                    break;
            }
            points[pointslot] = uc;
            pointpos++;
            if (++pointslot == maxlen)
                pointslot = 0;
            // One subject character can fold to several. While the reader still holds some of
            // them, the walk goes on although uc has reached the end.
            if (uc >= strend && !reader.foldlen)
                break;
            STRLEN len = 1;
            /* a plain trie reads a byte, whose id is in the byte map */
            const UV uvc = kind == TRIE_PLAIN ? (UV)(U8)*uc : Tarn_reg_trie_read(&reader, (const U8 *)uc, &len);
            const U32 charid = kind == TRIE_PLAIN ? trie->char_map[(U8)*uc]
                                                  : Tarn_reg_trie_charid(trie, widecharmap, uvc);
            REG_TRACE(0x400, {
                my_dump_exec_pos(uc, c, strend, ms->subject_base, s, utf8);
                TarnIO_printf(Tarn_TarnIO_stderr(), " Charid:%3u CP:%4lx ", (unsigned)charid, (unsigned long)uvc);
            });
            bool failed = false;
            // Follows failure links for the same character until a state has a transition on it or
            // none is left. The character is consumed once, after this loop.
            for (;;) {
                const U32 base = ac->states[state].trans.base;
                REG_TRACE(0x400, {
                    if (failed)
                        my_dump_exec_pos(uc, c, strend, ms->subject_base, s, utf8);
                    TarnIO_printf(Tarn_TarnIO_stderr(), "%sState: %4lx, word=%lx", failed ? " Fail transition to " : "",
                                  (unsigned long)state, (unsigned long)ac->states[state].word_number);
                });
                if (!base) {
                    REG_TRACE(0x400, TarnIO_printf(Tarn_TarnIO_stderr(), " - accepting\n"));
                    failed = true;
                    state = 0;
                    break;
                }
                const U32 tmp = Tarn_reg_trie_step(trie, state, base, charid);
                if (tmp) {
                    REG_TRACE(0x400, TarnIO_printf(Tarn_TarnIO_stderr(), " - legal\n"));
                    state = tmp;
                    break;
                }
                REG_TRACE(0x400, TarnIO_printf(Tarn_TarnIO_stderr(), " - fail\n"));
                state = ac->fail[state];
                failed = true;
                if (!state)
                    break;
            }
            uc += len;
            if (failed) {
                // Leaving the path on which a word was seen means that the words found from now on
                // start later, so leftmost is final.
                if (word_seen)
                    break;
                // No prefix of a word ends here; the walk resumes at the root with the next
                // character.
                if (!state)
                    state = 1;
            }
        }
        // The last step may have reached an accepting state just before a break, without the top
        // of the loop having looked at it. When that state was looked at already, leftmost is no
        // later than what is worked out here and stays as it is.
        if (state && ac->states[state].word_number) {
            char *const lpos = points[(pointpos - trie->word_lengths[ac->states[state].word_number - 1]) % maxlen];
            if (!leftmost || lpos < leftmost)
                leftmost = lpos;
        }
        if (!leftmost) {
            REG_TRACE(0x400, TarnIO_printf(Tarn_TarnIO_stderr(), "No match.\n"));
            break;
        }
        s = leftmost;
        REG_TRACE(0x400, TarnIO_printf(Tarn_TarnIO_stderr(), "Matches word #%lx at position %ld. Trying full pattern...\n",
                                       (unsigned long)ac->states[state].word_number, (long)(s - ms->subject_base)));
        // Without a match record finding the place is the whole task and counts as success. With
        // one, -1 ends the scan with a null result and 0 leads to a new walk from the next
        // character.
        const int tried = reginfo ? S_try_at(reginfo, &s) : 1;
        if (tried > 0)
            result = s;
        if (tried)
            break;
        REG_TRACE(0x400, TarnIO_printf(Tarn_TarnIO_stderr(), "Pattern failed. Looking for new start point...\n"));
        s = S_next_char(s);
    }
    FREETMPS;
    LEAVE;
    return result;
}

/* Without reginfo (from intuit) it only finds the first place; the class tests still need rx. */
static char *S_find_byclass(REGEXP *rx, const regnode *c, char *s, char *strend, struct match_info *reginfo)
{
    struct regexp *const prog = RX_BODY(rx);
    struct match_state *const ms = &TL_reg_state;
    const bool utf8 = ms->subject_utf8;
    switch (c->type) {
    case EXACTF:
    case EXACTFL:
        return S_find_exactf(prog, c, s, strend, reginfo);
    case BOUND:
    case BOUNDL:
    case NBOUND:
    case NBOUNDL:
        return S_find_bound(prog, c, s, strend, reginfo);
    case AHOCORASICK:
    case AHOCORASICKC:
        return S_find_ahocorasick(prog, c, s, strend, reginfo);
    default:
        break;
    }
    // With INTF_SKIP set, just the first of a run of adjacent candidates is tried. tried remembers
    // that the run has had its attempt, and a position outside the class clears it again.
    const bool doevery = !(prog->internal_flags & INTF_SKIP);
    bool tried = false;
    /* In a byte subject a class without flags, and a character type without locale, is a map of bytes: the
       scan runs over the bytes outside it without a call. */
    const U8 *const map = utf8 ? nullptr : c->type == ANYOF ? (c->flags ? nullptr : ANYOF_BITMAP(c)) : Tarn_reg_byte_map(c->type);
    if (map) {
        while (s < strend) {
            if (!REG_BYTE_MAP_TEST(map, *s)) {
                tried = false;
                s++;
                continue;
            }
            if (doevery || !tried) {
                FIND_TRY(s);
                tried = true;
            }
            s++;
        }
        return nullptr;
    }
    // In a UTF-8 subject the whole character has to lie before strend, so that the class test does
    // not read beyond the limit the caller gave.
    while (utf8 ? s + UTF8SKIP(s) <= strend : s < strend) {
        STRLEN len;
        if (S_class_candidate(prog, rx, c, s, strend, &len)) {
            if (doevery || !tried) {
                FIND_TRY(s);
                tried = true;
            }
        } else {
            tried = false;
        }
        // The step comes from S_class_candidate and is not always one character: it is one byte
        // for CANY and two for a pair of letters matched by a sharp s.
        s += len;
    }
    return nullptr;
}

/* ---- The start-position search (the intuit_start slot). ---- */

/* A check substring as the traces show it: quoted, at most 30 characters, in the colours of shown text. */
static const char *S_trace_substr(SV *sub, bool utf8)
{
    return Tarn_pv_pretty(my_trace_pad(0), SvPVX(sub), SvCUR(sub), 30, TL_colors[0], TL_colors[1],
                          DISP_QUOTE | DISP_ELLIPSIS | (utf8 ? DISP_UTF8 : 0));
}

/* The search for the substring that is not the check, after the check was found. */
static void S_trace_other(const char *hit, const char *what, SV *sub, bool utf8)
{
    const bool known = sub && sub != &TL_sv_undef;
    TarnIO_printf(Tarn_TarnIO_stderr(), "%s %s substr %s%s", hit ? "Found" : "Contradicts", what,
                  known ? S_trace_substr(sub, utf8) : "\"\"", known && REG_SV_TAIL(sub) ? "$" : "");
}

char *Tarn_matchkit_intuit_start(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags, void *data)
{
    // Proposes the earliest start that the anchoring, the check substring, the other substring and
    // the start class do not contradict, or null when the subject cannot match. The answer is a
    // guess that the matcher still has to confirm. It overwrites fields of the shared match state,
    // which the exec call sets again after its first call.
    struct match_state *const ms = &TL_reg_state;
    struct regexp *const prog = RX_BODY(rx);
    struct reg_substr_data *const subs = prog->check_substrings;
    struct reg_substr_datum *const chk = &subs->data[RX_CHECK_SUBSTR];
    const bool multiline = (prog->extflags & RXf_PMf_MULTILINE) != 0;
    const bool do_utf8 = sv && SvUTF8(sv) && !(TL_curcop && (CopHINTS(TL_curcop) & HINT_BYTES));
    struct scream_data *const scream = (struct scream_data *)data;
    if (do_utf8) {
        prog->extflags |= RXf_MATCH_UTF8;
        ms->subject_utf8 = true;
    } else {
        prog->extflags &= ~(U32)RXf_MATCH_UTF8;
        ms->subject_utf8 = false;
    }
    if (SvUTF8(rx))
        ms->match_flags |= MSf_UTF8_PATTERN;
    REG_TRACE(0xFF00, my_debug_start_match(rx, do_utf8, strpos, strend,
                                           sv ? "Guessing start of match in sv for"
                                              : "Guessing start of match in string for"));
    // Compares bytes with characters. A character takes at least one byte, so too few bytes also
    // means too few characters; the reverse is left to later steps.
    if (strend - strpos < prog->minlen) {
        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "String too short... [matchkit_intuit_start]\n"));
        return nullptr;
    }
    char *const i_strpos = strpos;
    // strpos may lie in the middle of the subject. The real beginning is worked out from the
    // scalar's length, which requires strend to be the end of that scalar's text.
    char *const strbeg = sv && SvPOK(sv) ? strend - SvCUR(sv) : strpos;
    ms->subject_end = strend;
    ms->subject_base = strbeg;

    SV *check = S_has_substr(prog, RX_CHECK_SUBSTR) ? (do_utf8 ? chk->utf8_sv : chk->bytes_sv) : nullptr;
    if (!check) {
        if (do_utf8 && chk->bytes_sv)
            Tarn_to_utf8_substr(prog);
        else if (!do_utf8 && chk->utf8_sv)
            Tarn_to_byte_substr(prog);
        check = do_utf8 ? chk->utf8_sv : chk->bytes_sv;
    }
    if (!check || check == &TL_sv_undef) {
        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "Non-utf8 string cannot match utf8 check string\n"));
        return nullptr;
    }
    // The check slot shares its scalars with the anchored or the floating slot, and comparing the
    // pointers of both forms tells which. It is done after the conversion above, which can fill in
    // a form.
    const bool check_is_anchored = chk->bytes_sv == subs->data[RX_ANCHORED_SUBSTR].bytes_sv &&
                                   chk->utf8_sv == subs->data[RX_ANCHORED_SUBSTR].utf8_sv;
    SV *const anch_sv = S_substr_form(prog, RX_ANCHORED_SUBSTR, do_utf8);
    SV *const float_sv = S_substr_form(prog, RX_FLOAT_SUBSTR, do_utf8);
    const bool both = anch_sv && float_sv;
    const I32 check_min = chk->min_offset, check_max = chk->max_offset;
    bool ml_anch = false;
    char *s = strpos, *t;
    char *check_at = nullptr;
    char *other_last = nullptr;
    I32 start_shift = check_min, end_shift = chk->end_shift;
    SSize_t srch_start, srch_end;

    if (prog->extflags & RXf_ANCH) {
        // True when the pattern may start after a newline in the subject as well as at its
        // beginning. Anchors to the very start or to \G rule that out, and so does a plain ^
        // without the multiline modifier.
        ml_anch = !(prog->extflags & (RXf_ANCH_SBOL | RXf_ANCH_GPOS)) &&
                  !((prog->extflags & RXf_ANCH_BOL) && !multiline);
        if (!ml_anch) {
            if (!(prog->extflags & RXf_ANCH_GPOS) && !(prog->internal_flags & INTF_IMPLICIT) && sv && !SvROK(sv) &&
                strpos != strbeg) {
                REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "Not at start...\n"));
                goto fail;
            }
            // With one possible start and a fixed distance the substring has one possible place,
            // so a comparison replaces the search.
            if (check_min == check_max && !(prog->extflags & RXf_CANY_SEEN)) {
                s = S_hop3(strpos, check_min, strend);
                const SSize_t slen = (SSize_t)SvCUR(check);
                if (REG_SV_TAIL(check)) {
                    // A tail substring ends in a newline that the subject may lack. For "foo\n"
                    // (slen 4) the rest of the subject may be "foo" or "foo\n": 3 or 4 bytes, and
                    // with 4 the last one must be the newline. The comparison below then leaves
                    // the newline out.
                    if (strend - s > slen || strend - s < slen - 1 || (strend - s == slen && strend[-1] != '\n')) {
                        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "String too long...\n"));
                        goto fail_finish;
                    }
                    if (slen > 1 && memNE(SvPVX(check), s, slen - 1)) {
                        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "String not equal...\n"));
                        goto fail_finish;
                    }
                } else if (strend - s < slen || memNE(SvPVX(check), s, slen)) {
                    REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "String not equal...\n"));
                    goto fail_finish;
                }
                check_at = s;
                goto success_at_start;
            }
            const SSize_t chars = REG_UTF8() ? (SSize_t)Tarn_utf8_length((const U8 *)s, (const U8 *)strend)
                                             : strend - s;
            // The start is fixed, so the substring ends at most check_max plus its length from it,
            // and what follows can be cut off the search. With 20 characters, check_max 5 and a
            // length of 3, it ends by 8, so the search stops 12 characters before the end. For an
            // unbounded check_max the value is negative and end_shift stays.
            const SSize_t want = chars - (check_max + S_chr_len(check) - (REG_SV_TAIL(check) ? 1 : 0));
            if (end_shift < want)
                end_shift = (I32)want;
        }
    }

// Looks for the next occurrence of the check for starts from s on. The code below comes back here
// with a larger s whenever an occurrence turns out to be of no use.
restart:
    // A negative shift lets the substring begin before the match start, but not before the
    // subject. With s two bytes in and a shift of -5, the search begins at -2 and the end shift
    // shrinks by the 3 that were cut off.
    if (start_shift < 0 && strbeg - s > start_shift) {
        srch_start = strbeg - s;
        srch_end = end_shift - ((strbeg - s) - start_shift);
    } else {
        srch_start = start_shift;
        srch_end = end_shift;
    }
    if (flags & EXECf_STUDIED) {
        I32 local_pos = -1;
        I32 *const posp = scream && scream->scream_pos ? scream->scream_pos : &local_pos;
        // The studied subject has no occurrence of the check's rarest byte, so the check cannot
        // occur. The exception is a rarest byte that is the optional final newline of a tail
        // substring, which the subject may do without.
        if (TL_screamfirst[BmRARE(check)] < 0 &&
            !(BmRARE(check) == '\n' && BmPREVIOUS(check) == SvCUR(check) - 1 && REG_SV_TAIL(check)))
            goto fail_finish;
        s = Tarn_screaminstr(sv, check, (I32)(srch_start + (s - strbeg)), (I32)srch_end, posp, 0);
        // The studied search answers with a place in the scalar's buffer. When the pattern works
        // on a copy, the same offset is taken in the buffer being matched.
        if (s && (prog->extflags & RXf_COPY_DONE))
            s = strbeg + (s - SvPVX(sv));
        if (scream && scream->scream_olds)
            *scream->scream_olds = s;
    } else {
        char *const from = (prog->extflags & RXf_CANY_SEEN) ? s + srch_start
                           : S_hop3(s, srch_start, srch_start < 0 ? strbeg : strend);
        char *const to = (prog->extflags & RXf_CANY_SEEN) ? strend - srch_end : S_hop3(strend, -srch_end, strbeg);
        // The shifts can cross on a short subject; then there is no room for the substring and the
        // search is not run.
        s = from <= to ? Tarn_fbm_instr((unsigned char *)from, (unsigned char *)to, check, multiline ? 1 : 0)
                       : nullptr;
    }
    REG_TRACE(0xFF00, {
        TarnIO_printf(Tarn_TarnIO_stderr(), "%s %s substr %s%s%s", s ? "Found" : "Did not find",
                      check_is_anchored ? "anchored" : "floating", S_trace_substr(check, do_utf8),
                      REG_SV_TAIL(check) ? "$" : "", s ? " at offset " : "...\n");
        if (s)
            TarnIO_printf(Tarn_TarnIO_stderr(), "%ld...\n", (long)(s - i_strpos));
    });
    if (!s)
        goto fail_finish;
    check_at = s;

    if (both) {
        if (!check_is_anchored) {
            /* the check is the floating substring: look for the anchored one before it */
            const I32 aoff = subs->data[RX_ANCHORED_SUBSTR].min_offset;
            // The latest start this occurrence allows, as t below is the earliest. For a floating
            // check with offsets 2 to 6 found at 10, the match starts between 4 and 8, so an
            // anchored substring at offset 1 must begin between 5 and 9.
            char *const last = S_hop3(s, -start_shift, strbeg);
            if (REG_UTF8()) {
                char *const b = Tarn_reghopmaybe3(s, -(SSize_t)check_max, strbeg);
                t = b && b > strpos ? b : strpos;
            } else {
                t = s - check_max > strpos ? s - check_max : strpos;
            }
            t = S_hop3(t, aoff, strend);
            // Places up to other_last were searched in an earlier round without success and are
            // not searched again.
            if (other_last && t < other_last)
                t = other_last;
            char *last1, *last2;
            // Starts after last2 leave fewer than minlen characters. Comparing last1 with last2
            // further down tells whether the end of the subject or the check's place set the
            // limit.
            last1 = last2 = S_hop3(strend, -(SSize_t)prog->minlen, strbeg);
            if (last < last1)
                last1 = last;
            char *aend = anch_sv == &TL_sv_undef ? nullptr
                         : S_hop3(last1, aoff, strend) + SvCUR(anch_sv) - (REG_SV_TAIL(anch_sv) ? 1 : 0);
            if (aend && aend > strend)
                aend = strend;
            char *const hit = aend && t <= aend
                                  ? Tarn_fbm_instr((unsigned char *)t, (unsigned char *)aend, anch_sv, 0)
                                  : nullptr;
            REG_TRACE(0xFF00, S_trace_other(hit, "anchored", anch_sv, do_utf8));
            if (!hit) {
                // The search already reached as far as the subject's end permits, so a later
                // occurrence of the check could not add a place to look at.
                if (last1 >= last2) {
                    REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), ", giving up...\n"));
                    goto fail_finish;
                }
                REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), ", trying floating at offset %ld...\n",
                                                (long)(S_hop3(s, 1, strend) - i_strpos)));
                other_last = S_hop3(last1, aoff + 1, strend);
                // The restart adds start_shift to s, so the next search begins one character
                // beyond the rejected occurrence: with the check at 10 and a shift of 2, s becomes
                // 9 and the search begins at 11.
                s = S_hop3(last, 1, strend);
                goto restart;
            }
            REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), " at offset %ld...\n", (long)(hit - i_strpos)));
            // The anchored substring has a fixed offset, so its place gives the exact start of the
            // match.
            t = S_hop3(hit, -aoff, strbeg);
            other_last = S_hop3(hit, 1, strend);
            s = check_at;
            if (t == strpos)
                goto try_at_start;
            goto try_at_offset;
        }
        /* the check is the anchored substring: look for the floating one after it */
        {
            const struct reg_substr_datum *const f = &subs->data[RX_FLOAT_SUBSTR];
            t = S_hop3(s, -start_shift, strbeg);
            // The floating substring has to begin early enough for the remaining minlen -
            // min_offset characters to follow. Its maximum offset, where bounded, can bring the
            // limit nearer, and last1 keeps the value from before that.
            char *last = S_hop3(strend, -(SSize_t)(prog->minlen - f->min_offset), strbeg);
            char *const last1 = last;
            if (f->max_offset < I32_MAX && S_hop3(t, f->max_offset, strend) < last)
                last = S_hop3(t, f->max_offset, strend);
            s = S_hop3(t, f->min_offset, strend);
            if (other_last && s < other_last)
                s = other_last;
            char *fend = float_sv == &TL_sv_undef ? nullptr : last + SvCUR(float_sv) - (REG_SV_TAIL(float_sv) ? 1 : 0);
            if (fend && fend > strend)
                fend = strend;
            char *const hit = fend && s <= fend
                                  ? Tarn_fbm_instr((unsigned char *)s, (unsigned char *)fend, float_sv,
                                                   multiline ? 1 : 0)
                                  : nullptr;
            REG_TRACE(0xFF00, S_trace_other(hit, "floating", float_sv, do_utf8));
            if (!hit) {
                // The limit came from the subject's end and not from the maximum offset, so a
                // later start would search the same stretch in vain.
                if (last1 == last) {
                    REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), ", giving up...\n"));
                    goto fail_finish;
                }
                REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), ", trying anchored starting at offset %ld...\n",
                                                (long)(check_at + 1 - i_strpos)));
                other_last = last;
                s = S_hop3(t, 1, strend);
                goto restart;
            }
            REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), " at offset %ld...\n", (long)(hit - i_strpos)));
            // This is the first occurrence at or after the lower limit, and a later start raises
            // that limit, so a new round may begin at this place but need not look before it.
            other_last = hit;
            s = check_at;
            if (t == strpos)
                goto try_at_start;
            goto try_at_offset;
        }
    }

    // With one substring, the earliest start is check_max characters before it: found at 10 with
    // check_max 3, no match starts before 7. The byte distance is compared first; if it is no more
    // than check_max, the distance in characters is not either, and strpos itself remains
    // possible.
    t = S_hop3(s, -(SSize_t)check_max, check_max < 0 ? strend : strpos);
    if (s - strpos > check_max && (!REG_UTF8() || (t && t > strpos)))
        goto try_at_offset;
    goto try_at_start;

try_at_offset:
    // A line anchor needs a newline right before the start. When t does not follow one, the next
    // line start is looked for.
    if (ml_anch && t > strbeg && t[-1] != '\n') {
        /* look for a line start at or after t */
        for (t = t; t < strend - prog->minlen; t++) {
            if (*t != '\n')
                continue;
            // Decides whether the occurrence in hand still serves the new start. With the check at
            // 20 and check_min 5, a newline at 14 gives start 15, which fits; one at 15 gives 16,
            // which is too close, so the check is searched for again from there.
            if (t < check_at - check_min) {
                s = t + 1;
                goto set_useful;
            }
            other_last = strpos = s = t + 1;
            goto restart;
        }
        goto fail_finish;
    }
    s = t;
set_useful:
    // The check moved the start forward and so saved attempts. The counter goes up here and by 5
    // on a rejection, and down when the start did not move; below zero a floating check is
    // dropped.
    ++BmUSEFUL(check);
    goto find_class;

try_at_start:
    if (ml_anch && sv && !SvROK(sv) && strpos != strbeg && strpos[-1] != '\n' &&
        !(prog->internal_flags & INTF_IMPLICIT)) {
        t = strpos;
        goto try_at_offset;
    }
success_at_start:
    s = strpos;
    if (!(prog->internal_flags & INTF_NAUGHTY) && check && --BmUSEFUL(check) < 0 && !check_is_anchored) {
        /* a floating check that never moves the start is not worth its search */
        for (int i = RX_FLOAT_SUBSTR; i <= RX_FLOAT_SUBSTR; i++) {
            // The floating slot owns the references. The check slot holds the same pointers
            // without a count of its own, so it is just cleared, and both have to be cleared
            // together.
            SvREFCNT_dec(subs->data[i].bytes_sv);
            SvREFCNT_dec(subs->data[i].utf8_sv);
            subs->data[i].bytes_sv = subs->data[i].utf8_sv = nullptr;
        }
        chk->bytes_sv = chk->utf8_sv = nullptr;
        prog->extflags &= ~(U32)(RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML);
        // Null from here on means that there is nothing left to search for, and the class step
        // then returns its position instead of restarting. float_sv may now point to a freed
        // scalar and may be tested for null but not read.
        check = nullptr;
        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "... Disabling check substring...\n"));
    }

find_class:
    if (regnode *const stclass = prog->program->regstclass; stclass && TL_regkind[stclass->type] != TRIE) {
        // The number of characters the class needs from the start on: the literal's length for a
        // folded literal, otherwise one. It stretches endpos so that the scan can examine the last
        // allowed start.
        const SSize_t cl_l = TL_regkind[stclass->type] == EXACT
                                 ? ((ms->match_flags & MSf_UTF8_PATTERN)
                                        ? (SSize_t)Tarn_utf8_length((const U8 *)STRING(stclass),
                                                                    (const U8 *)STRING(stclass) + STR_LEN(stclass))
                                        : STR_LEN(stclass))
                                 : 1;
        char *endpos;
        // With an anchored substring or a line anchor, s is the one start in question and the scan
        // covers just that. With a floating check the starts run up to the latest one its place
        // allows: found at 12 with a shift of 2 and a one-character class, endpos is 11 and the
        // last start 10.
        if (anch_sv || ml_anch)
            endpos = S_hop3(s, prog->minlen ? cl_l : 0, strend);
        else if (float_sv && check_at)
            endpos = S_hop3(S_hop3(check_at, -start_shift, strbeg), cl_l, strend);
        else
            endpos = strend;
        t = s;
        s = S_find_byclass(rx, stclass, s, endpos, nullptr);
        if (s) {
            REG_TRACE(0xFF00, {
                if (s != t)
                    TarnIO_printf(Tarn_TarnIO_stderr(), "By STCLASS: moving %ld --> %ld\n", (long)(t - i_strpos),
                                  (long)(s - i_strpos));
                else
                    TarnIO_printf(Tarn_TarnIO_stderr(), "Does not contradict STCLASS...\n");
            });
        } else {
            // The scan covered the rest of the subject, so no later start can satisfy the class
            // either.
            if (endpos == strend) {
                REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "Could not match STCLASS...\n"));
                goto fail;
            }
            REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "This position contradicts STCLASS...\n"));
            if ((prog->extflags & RXf_ANCH) && !ml_anch)
                goto fail;
            if (anch_sv && check_is_anchored)
                goto hop_and_restart;
            if (ml_anch) {
                // The next line start after t is looked for, unless the check has just been
                // dropped; then the position after t is handed back and the matcher's loops go on
                // from there.
                s = t = t + 1;
                if (!check)
                    goto giveup;
                goto try_at_offset;
            }
            if (!float_sv)
                goto fail;
            // The scan has ruled out the starts up to the latest one this occurrence allows, so
            // the next round begins one character after that.
            t = check_at ? check_at - start_shift : t;
        hop_and_restart:
            s = S_hop3(t, 1, strend);
            // What is left is too short for the distance to the check plus what has to follow it.
            if (s + start_shift + end_shift > strend) {
                REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "Could not match STCLASS...\n"));
                goto fail;
            }
            if (!check)
                goto giveup;
            goto restart;
        }
    }
giveup:
    // Reached with a confirmed guess, and also with no check left to test against. In the second
    // case s is simply the next start not yet ruled out.
    REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "%s%s:%s match at offset %ld\n", TL_colors[4],
                                    check ? "Guessed" : "Giving up", TL_colors[5], (long)(s - i_strpos)));
    return s;

fail_finish:
    // A rejection here spares the matcher completely, so it weighs more than moving the start.
    // Failures that say nothing about the check's worth go to fail and leave the counter alone.
    if (check)
        BmUSEFUL(check) += 5;
fail:
    REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "%sMatch rejected by optimizer%s\n", TL_colors[4], TL_colors[5]));
    return nullptr;
}

SV *Tarn_matchkit_intuit_string(REGEXP *rx)
{
    const struct reg_substr_datum *const d = &RX_BODY(rx)->check_substrings->data[RX_CHECK_SUBSTR];
    // Either form serves for display, and the byte form is preferred.
    SV *const check = d->bytes_sv ? d->bytes_sv : d->utf8_sv;
    REG_TRACE(0xFF, {
        /* the text is cut at its own end: a substring is not bound to end in a NUL */
        const int shown = SvCUR(check) > 60 ? 60 : (int)SvCUR(check);
        TarnIO_printf(Tarn_TarnIO_stderr(), "%sUsing REx %ssubstr:%s \"%s%.*s%s%s\"\n", TL_colors[4],
                      d->bytes_sv ? "" : "utf8 ", TL_colors[5], TL_colors[0], shown, SvPVX(check), TL_colors[1],
                      SvCUR(check) > 60 ? "..." : "");
    });
    return check;
}

/* ---- The match driver (the exec slot). ---- */

/* Up to this many groups, the groups a failing match puts back are kept without an allocation. */
#define REG_KEPT_SMALL 16

I32 Tarn_regexec_flags(REGEXP *rx, char *stringarg, char *strend, char *strbeg, I32 minend, SV *sv, void *data,
                       U32 flags)
{
    struct match_state *const ms = &TL_reg_state;
    struct regexp *const prog = rx && SvANY(rx) ? RX_BODY(rx) : nullptr;
    if (!prog || !stringarg)
        Tarn_croak("NULL regexp parameter");
    const bool do_utf8 = sv && SvUTF8(sv) && !(TL_curcop && (CopHINTS(TL_curcop) & HINT_BYTES));
    const bool multiline = (prog->extflags & RXf_PMf_MULTILINE) != 0;
    if (do_utf8)
        prog->extflags |= RXf_MATCH_UTF8;
    else
        prog->extflags &= ~(U32)RXf_MATCH_UTF8;
    ms->subject_utf8 = do_utf8;
    REG_TRACE(0xFF00, my_debug_start_match(rx, do_utf8, stringarg, strend, "Matching"));
    // Can be null. The code below reads its entries after S_has_substr has answered true, or tests
    // it first as in the next line.
    const struct reg_substr_data *const subs = prog->check_substrings;
    const I32 check_min = subs ? subs->data[RX_CHECK_SUBSTR].min_offset : 0;
    // A negative check_min lowers the length asked for: with minlen 3 and check_min -2, one byte
    // is enough to go on.
    if (strend - stringarg < (SSize_t)prog->minlen + (check_min < 0 ? check_min : 0)) {
        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "String too short [regexec_flags]...\n"));
        return 0;
    }
    if (!prog->program || prog->program->program[0].flags != PROGRAM_MAGIC)
        Tarn_croak("corrupted regexp program");

    ms->match_flags = SvUTF8(rx) ? MSf_UTF8_PATTERN : 0;
    ms->eval_scope_set = 0;
    ms->cache_wait_max = 0;
    struct match_info info = {};
    struct match_info *const reginfo = &info;
    info.prog = rx;
    info.start_arg = stringarg;
    info.subject = sv;
    info.min_end = stringarg + minend;
    ms->subject_base = strbeg;
    ms->subject_end = strend;
    char *s = stringarg;
    char *startpos = stringarg;
    char *scream_olds = nullptr;
    I32 scream_pos = -1;
    struct scream_data scream = {&scream_olds, &scream_pos};
    /* The groups of the match that set them last, kept for a failure to put back (on the C stack when few). */
    struct regexp_paren_pair kept_small[REG_KEPT_SMALL];
    struct regexp_paren_pair *kept = nullptr;
    const size_t kept_size = ((size_t)prog->group_count + 1) * sizeof(struct regexp_paren_pair);

    // Settles where \G stands, in falling order of preference: the search start when the caller
    // asks to ignore pos(), the scalar's stored position, the offset passed through the data
    // pointer, and the subject's beginning.
    if (prog->extflags & RXf_GPOS_SEEN) {
        MAGIC *mg;
        if (flags & EXECf_IGNOREPOS) {
            info.ganch = stringarg + prog->gpos_offset;
            REG_TRACE(0x800000, TarnIO_printf(Tarn_TarnIO_stderr(), "GPOS IGNOREPOS: reginfo.ganch = startpos + %lx\n",
                                              (unsigned long)prog->gpos_offset));
        } else if (sv && SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) && (mg = Tarn_mg_find(sv, TARN_MAGIC_regex_global)) &&
                   mg->mg_len >= 0) {
            info.ganch = strbeg + mg->mg_len;
            REG_TRACE(0x800000, TarnIO_printf(Tarn_TarnIO_stderr(), "GPOS MAGIC: reginfo.ganch = strbeg + %ld\n", (long)mg->mg_len));
            if (prog->extflags & RXf_ANCH_GPOS) {
                // Nothing has been put on the save stack or set aside yet, so a plain return is
                // enough here; from the next block on, failures have to go through phooey.
                if (s > info.ganch)
                    return 0;
                if (info.ganch - strbeg < (SSize_t)prog->gpos_offset)
                    return 0;
                // gpos_offset is how far \G lies behind the pattern's start: with pos() at 5 and
                // an offset of 2 the match has to start at 3.
                s = info.ganch - prog->gpos_offset;
                REG_TRACE(0x800000, TarnIO_printf(Tarn_TarnIO_stderr(), "GPOS ANCH_GPOS: s = ganch - %lx\n",
                                                  (unsigned long)prog->gpos_offset));
            }
        } else if (data) {
            info.ganch = strbeg + (IV)(intptr_t)data;
            REG_TRACE(0x800000, TarnIO_printf(Tarn_TarnIO_stderr(), "GPOS DATA: reginfo.ganch= strbeg + %lx\n",
                                              (unsigned long)(uintptr_t)data));
        } else {
            info.ganch = strbeg;
            REG_TRACE(0x800000, TarnIO_printf(Tarn_TarnIO_stderr(), "GPOS: reginfo.ganch = strbeg\n"));
        }
    }

    /* Code blocks may die in the middle of the match: what they set up, and the offsets set aside, are
       then undone and freed by the save stack. */
    const bool has_code = (prog->extflags & RXf_EVAL_SEEN) != 0;
    const I32 exec_scope = TL_savestack_ix;
    // The capture variables in force read this very pattern's offsets, which the attempts
    // overwrite. They are set aside so that a failed match leaves $1 and its fellows as they were.
    if (TL_curpm && PM_MATCH_RX(TL_curpm) == rx) {
        // Entry 0 is the whole match, so group_count + 1 entries have to fit into the small array.
        if (prog->group_count < REG_KEPT_SMALL) {
            kept = kept_small;
        } else {
            Newx(kept, (size_t)prog->group_count + 1, struct regexp_paren_pair);
            // A dying block leaves this function without reaching its exits, so the save stack
            // owns the memory then. Without code the exits free it themselves, and they test
            // has_code so as not to free it twice.
            if (has_code)
                SAVEFREEPV(kept);
        }
        memcpy(kept, prog->offs, kept_size);
        memset(prog->offs, 0, kept_size);
    }

    if (!(flags & EXECf_SKIP_INTUIT) && S_has_substr(prog, RX_CHECK_SUBSTR)) {
        s = Tarn_matchkit_intuit_start(rx, sv, s, strend, flags, &scream);
        if (!s) {
            REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "Not present...\n"));
            goto phooey;
        }
        // The start-position search wrote its own view of the subject into these fields, with a
        // beginning worked out from the scalar. Offsets are counted from strbeg, so the caller's
        // values have to be back before the first attempt.
        ms->subject_utf8 = do_utf8;
        ms->subject_base = strbeg;
        ms->subject_end = strend;
        /* the studied search below starts again from s: the occurrence the start-position search found
           there must not be passed over */
        scream_pos = -1;
    }

    if (prog->extflags & (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL)) {
        // The beginning is tried only if the start-position search did not move s past it.
        if (s == startpos)
            REG_TRY(s);
        if (multiline || (prog->internal_flags & INTF_IMPLICIT) || (prog->extflags & RXf_ANCH_MBOL)) {
            // Sets the last line start worth trying. With 10 characters and minlen 3 the hop gives
            // 8 and the decrement 7; the plain loop below tests its last newline at 6 and so tries
            // 7 at the latest, with 3 characters left.
            char *end = prog->minlen ? S_hop3(strend, -(SSize_t)(prog->minlen - 1), strbeg) : strend;
            end--;
            if (S_has_substr(prog, RX_CHECK_SUBSTR)) {
                bool first = s == startpos;
                for (;;) {
                    // The first round may hold the start tried above; the flag keeps it from being
                    // tried twice.
                    if (!first)
                        REG_TRY(s);
                    first = false;
                    if (s > end)
                        goto phooey;
                    if (prog->extflags & (RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML)) {
                        s = Tarn_matchkit_intuit_start(rx, sv, S_next_char(s), strend, flags, nullptr);
                        if (!s)
                            goto phooey;
                    } else {
                        s = S_next_char(s);
                    }
                }
            }
            // One step back lets the loop see the newline right before s, so that s itself is
            // tried when it begins a line.
            if (s > startpos)
                s--;
            while (s < end) {
                if (*s++ == '\n')
                    REG_TRY(s);
            }
        }
        goto phooey;
    }
    if ((prog->extflags & RXf_GPOS_SEEN) && (prog->extflags & RXf_ANCH_GPOS)) {
        if (info.ganch - strbeg < (SSize_t)prog->gpos_offset)
            goto phooey;
        s = info.ganch - prog->gpos_offset;
        REG_TRY(s);
        goto phooey;
    }
    // Just the first position of each run of the character is tried. In "xaaya" with the character
    // "a", attempts are made at 1 and 4 and not at 2.
    if ((prog->internal_flags & INTF_SKIP) && S_has_substr(prog, RX_ANCHORED_SUBSTR)) {
        SV *const a = S_substr_form(prog, RX_ANCHORED_SUBSTR, do_utf8);
        if (!a || a == &TL_sv_undef)
            goto phooey;
        const char ch = SvPVX(a)[0];
        bool seen = false;
        while (s < strend) {
            if (*s == ch) {
                seen = true;
                REG_TRY(s);
                s = S_next_char(s);
                while (s < strend && *s == ch)
                    s = S_next_char(s);
            }
            s++;
        }
        if (!seen)
            REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "Did not find anchored character...\n"));
        goto phooey;
    }
    // A floating substring helps here when its largest offset is smaller than what is left of the
    // subject; otherwise an occurrence would not exclude a start at s, and a later branch uses its
    // last occurrence instead.
    if (S_has_substr(prog, RX_ANCHORED_SUBSTR) ||
        (S_has_substr(prog, RX_FLOAT_SUBSTR) && subs->data[RX_FLOAT_SUBSTR].max_offset < strend - s)) {
        const bool anchored = S_has_substr(prog, RX_ANCHORED_SUBSTR);
        SV *const must = S_substr_form(prog, anchored ? RX_ANCHORED_SUBSTR : RX_FLOAT_SUBSTR, do_utf8);
        const I32 back_max = anchored ? subs->data[RX_ANCHORED_SUBSTR].min_offset : subs->data[RX_FLOAT_SUBSTR].max_offset;
        const I32 back_min = anchored ? subs->data[RX_ANCHORED_SUBSTR].min_offset : subs->data[RX_FLOAT_SUBSTR].min_offset;
        if (!must || must == &TL_sv_undef)
            goto phooey;
        // The last start that leaves room for the substring at its smallest offset. The newline of
        // a tail substring is not counted, as the subject may lack it.
        char *const last = back_min < 0 ? strend
                           : S_hop3(strend, -(S_chr_len(must) - (REG_SV_TAIL(must) ? 1 : 0) + back_min), strbeg);
        // last1 is the last start already dealt with, so it begins one before s. At the subject's
        // beginning that lies before strbeg, a case the step further down handles without reading
        // a character there.
        char *last1 = s > strbeg ? S_hop3(s, -1, strbeg) : s - 1;
        bool found = false;
        while (s <= last) {
            char *const from = S_hop3(s, back_min, back_min < 0 ? strbeg : strend);
            char *h;
            if (flags & EXECf_STUDIED) {
                h = Tarn_screaminstr(sv, must, (I32)(from - strbeg), 0, &scream_pos, 0);
                if (h && (prog->extflags & RXf_COPY_DONE))
                    h = strbeg + (h - SvPVX(sv));
            } else {
                h = Tarn_fbm_instr((unsigned char *)from, (unsigned char *)strend, must, multiline ? 1 : 0);
            }
            if (!h)
                break;
            found = true;
            char *const hb = S_hop3(h, -back_max, strbeg);
            // An occurrence allows the starts from h - back_max to h - back_min, less those
            // already tried. With offsets 1 to 3, one at 7 gives starts 4 to 6; a next one at 9
            // would give 6 to 8, but 6 is done, so 7 and 8 are tried.
            if (hb > last1) {
                last1 = S_hop3(h, -back_min, strbeg);
                s = hb;
            } else {
                s = last1 < strbeg ? last1 + 1 : S_next_char(last1);
                last1 = S_hop3(h, -back_min, strbeg);
            }
            while (s <= last1) {
                REG_TRY(s);
                s = S_next_char(s);
            }
        }
        if (!found)
            REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "Did not find %s substr %s%s...\n", anchored ? "anchored" : "floating",
                                            S_trace_substr(must, do_utf8), REG_SV_TAIL(must) ? "$" : ""));
        goto phooey;
    }
    if (regnode *const c = prog->program->regstclass) {
        const U8 op = c->type;
        // With 10 characters and minlen 4 the end moves to 7, so the last start is 6 with 4
        // characters left. Folded literals and tries are left out because their scans work out
        // their last start from the real end.
        if (prog->minlen && TL_regkind[op] != EXACT && TL_regkind[op] != TRIE && op != CANY)
            strend = S_hop3(strend, -(SSize_t)(prog->minlen - 1), strbeg);
        REG_TRACE(0xFF00, {
            SV *const prop = TL_debug_pad[1];
            my_regprop(rx, prop, c);
            const char *const subject = Tarn_pv_pretty(my_trace_pad(0), s, (STRLEN)(strend - s), 60, TL_colors[0],
                                                       TL_colors[1], DISP_QUOTE | DISP_ELLIPSIS |
                                                       (do_utf8 ? DISP_UTF8 : 0));
            TarnIO_printf(Tarn_TarnIO_stderr(), "Matching stclass %.*s against %s (%d chars)\n", (int)SvCUR(prop),
                          SvPVX(prop), subject, (int)(strend - s));
        });
        if (S_find_byclass(rx, c, s, strend, reginfo))
            goto got_it;
        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "Contradicts stclass... [regexec_flags]\n"));
        goto phooey;
    }
    {
        SSize_t dontbother = 0;
        // The floating substring can be far from the start, so just its last occurrence counts:
        // starts too late to reach it are cut off.
        if (S_has_substr(prog, RX_FLOAT_SUBSTR)) {
            SV *const f = S_substr_form(prog, RX_FLOAT_SUBSTR, do_utf8);
            char *last = nullptr;
            if (!f || f == &TL_sv_undef)
                goto phooey;
            if (flags & EXECf_STUDIED) {
                I32 p = -1;
                last = Tarn_screaminstr(sv, f, (I32)(s - strbeg), 0, &p, 1);
                if (!last)
                    last = scream_olds;
                else if (prog->extflags & RXf_COPY_DONE)
                    last = strbeg + (last - SvPVX(sv));
            } else {
                const char *const little = SvPVX(f);
                const SSize_t len = (SSize_t)SvCUR(f);
                bool plain = true;
                if (REG_SV_TAIL(f)) {
                    plain = false;
                    // A tail substring can stand at the very end without its newline, which is
                    // tried first, or with it. In multiline mode it can also end a line further
                    // up, so the general backward search takes over.
                    if (strend - s >= len - 1 && memEQ(strend - len + 1, little, len - 1))
                        last = strend - len + 1;
                    else if (!multiline)
                        last = strend - s >= len && memEQ(strend - len, little, len) ? strend - len : nullptr;
                    else
                        plain = true;
                }
                if (plain)
                    last = len ? Tarn_rninstr(s, strend, little, little + len) : strend;
            }
            if (!last) {
                REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "%sCan't trim the tail, match fails (should not happen)%s\n",
                                                TL_colors[4], TL_colors[5]));
                goto phooey;
            }
            // With the end at 20, the last occurrence at 12 and a smallest offset of 3, this gives
            // 11 and moves the end to 9, the last start from which the substring can still be
            // reached.
            dontbother = strend - last + subs->data[RX_FLOAT_SUBSTR].min_offset;
        }
        if (prog->minlen && dontbother < prog->minlen)
            dontbother = prog->minlen - 1;
        // Both loops below also try the new end itself. A byte count is taken off, so in a UTF-8
        // subject the end can land inside a character, which is why that loop tests for s >=
        // strend and not for equality.
        strend -= dontbother;
        if (do_utf8) {
            for (;;) {
                REG_TRY(s);
                if (s >= strend)
                    break;
                s += UTF8SKIP(s);
            }
        } else {
            do {
                REG_TRY(s);
            } while (s++ < strend);
        }
        goto phooey;
    }

got_it:
    // The match succeeded, so the old groups are no longer wanted. With code blocks the unwinding
    // to exec_scope below frees them.
    if (kept != kept_small && !has_code)
        Safefree(kept);
    // Written both ways, so that a flag from an earlier match under locale rules does not outlive
    // it.
    if (ms->match_flags & MSf_TAINTED)
        prog->extflags |= RXf_TAINTED_SEEN;
    else
        prog->extflags &= ~(U32)RXf_TAINTED_SEEN;
    // Comes before subbeg is set anew below: S_set_up_code_scope pointed it at the live subject
    // and put the earlier copy aside.
    if (ms->eval_scope_set)
        Tarn_restore_pos(rx);
    if (has_code)
        LEAVE_SCOPE(exec_scope);
    if (HV *const names = RX_GROUP_NAMES(rx))
        Tarn_hv_iterinit(names);
    // The caller runs the same match repeatedly and its first round has dealt with the subject, so
    // subbeg stays untouched.
    if (flags & EXECf_NOT_FIRST)
        return 1;
    if (prog->extflags & RXf_COPY_DONE) {
        // With EXECf_KEEP_COPY the pointer is dropped without being freed, so the caller has to
        // have kept it.
        if (!(flags & EXECf_KEEP_COPY))
            Safefree(prog->subbeg);
        prog->subbeg = nullptr;
        prog->extflags &= ~(U32)RXf_COPY_DONE;
    }
    /* the copy holds the whole subject, whatever the start of the search */
    RXp_SUBJECT_WHOLE(prog);
    if (flags & EXECf_SAVE_SUBJECT) {
        // The length comes from the match state because strend may have been moved towards the
        // front by the branches above.
        const SSize_t n = ms->subject_end - strbeg;
        prog->subbeg = Tarn_savepvn(strbeg, (STRLEN)n);
        prog->sublen = (I32)n;
        prog->extflags |= RXf_COPY_DONE;
    } else {
        // The pattern merely borrows the caller's buffer here. RXf_COPY_DONE stays off, which
        // keeps Tarn_pregfree2 and the next match from freeing it.
        prog->subbeg = strbeg;
        prog->sublen = (I32)(ms->subject_end - strbeg);
    }
    return 1;

phooey:
    REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "%sMatch failed%s\n", TL_colors[4], TL_colors[5]));
    if (ms->eval_scope_set)
        Tarn_restore_pos(rx);
    if (kept) {
        // Has to come before the unwinding to exec_scope, which frees kept when the pattern has
        // code blocks.
        memcpy(prog->offs, kept, kept_size);
        if (kept != kept_small && !has_code)
            Safefree(kept);
    }
    if (has_code)
        LEAVE_SCOPE(exec_scope);
    return 0;
}
