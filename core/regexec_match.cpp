// regexec_match.cpp: the backtracking matcher: an explicit state machine over a stack of records kept in heap
// slabs, never calling itself, so that the depth of a pattern costs heap and not native stack. With it its
// services: the simple repeat count, the UTF-8 position hops, the capture save and restore on the save stack,
// the slab push, the code-block scope destructor and the check-substring conversions.
#include <assert.h>
#include <ctype.h>

#include "regexec.h"

// Stored in both hints when S_char_hints finds no literal that the continuation must begin with.
// The quantifiers test the first hint against it and then try the continuation at each count
// instead of looking for a character. It is negative so that it cannot equal a byte of the
// subject.
#define NO_CHAR_HINT -1000
/* as the second hint: the first is a fold, which the subject's character is folded to meet */
#define FOLD_CHAR_HINT -1002
// Used by CURLYM alone, as the first hint before S_char_hints has run. It has to differ from
// NO_CHAR_HINT, which says that the search was made and found nothing; with one value for both, a
// continuation without a literal would be searched again at each try.
#define CHAR_HINT_UNSET -1001
// The upper count in a quantifier node that means no limit, not a limit of 32767. Tarn_regrepeat
// widens it to I32_MAX, and WHILEM goes on looping past it, with a warning that names 32766 as the
// limit exceeded.
#define INFINITE_COUNT 32767

/* ---- Character tests shared by the nodes, the repeat count and the start-class scan. ---- */

static bool S_word_lc(UV c)
{
    // Below 256 the C library answers by the current locale, and the bound also keeps the argument
    // within the range that isalnum accepts. Larger code points go to the Unicode test.
    return c < 256 ? (isalnum((int)c) || c == '_') : Tarn_is_uni_alnum_lc(c);
}

/* A property table that is not loaded yet is loaded by asking it once, with the match state kept safe. */
static void S_load_table(SV **table, bool (*ask)(const U8 *), const char *sample)
{
    if (*table)
        return;
    // The ENTER and LEAVE pair bounds the saved context, so that it is put back right here and not
    // when the caller's scope ends, while the matcher is still using it.
    ENTER;
    Tarn_save_matchkit_context();
    ask((const U8 *)sample);
    LEAVE;
}

// Gives the table's answer for the UTF-8 character at p, which must be complete, since the fetch
// reads its later bytes too. The load has to come first because the fetch is handed the table
// pointer itself. The space and digit versions follow the same pattern.
static bool S_utf8_word(const U8 *p)
{
    S_load_table(&TL_utf8_alnum, Tarn_is_utf8_alnum, "a");
    return Tarn_swash_fetch(TL_utf8_alnum, p, true) != 0;
}
static bool S_utf8_space(const U8 *p)
{
    S_load_table(&TL_utf8_space, Tarn_is_utf8_space, " ");
    return Tarn_swash_fetch(TL_utf8_space, p, true) != 0;
}
static bool S_utf8_digit(const U8 *p)
{
    S_load_table(&TL_utf8_digit, Tarn_is_utf8_digit, "0");
    return Tarn_swash_fetch(TL_utf8_digit, p, true) != 0;
}

// Tells whether the character at s is a word character. The byte at s is read without a bounds
// check, so a caller at the subject's end must not ask; the word boundary nodes test for the end
// first. Bytes below 0x80 mean the same in both forms, so a UTF-8 subject pays for a table fetch
// only from 0x80 up.
bool Tarn_reg_word_at(const char *s, bool utf8, bool locale)
{
    const U8 c = (U8)*s;
    // The taint is recorded before the answer is known, since a negative answer depends on the
    // locale just as much as a positive one.
    if (locale) {
        TL_reg_state.match_flags |= MSf_TAINTED;
        return utf8 && c >= 0x80 ? S_word_lc(Tarn_utf8_to_uvchr((const U8 *)s, nullptr)) : S_word_lc(c);
    }
    if (utf8 && c >= 0x80)
        return S_utf8_word((const U8 *)s);
    return isALNUM(c);
}

/* The kinds of single-character test the nodes, the repeat count and the start-class scan share. */
enum reg_char_test { RCT_WORD, RCT_SPACE, RCT_DIGIT };

// Gives the plain answer for a class, without the negation: callers compare it with the neg value
// of the node, so that one function serves a type and its opposite. Like Tarn_reg_word_at it reads
// the byte at s unchecked.
static bool S_char_is(enum reg_char_test kind, const char *s, bool utf8, bool locale)
{
    const U8 c = (U8)*s;
    if (locale) {
        TL_reg_state.match_flags |= MSf_TAINTED;
        const UV u = utf8 && c >= 0x80 ? Tarn_utf8_to_uvchr((const U8 *)s, nullptr) : c;
        switch (kind) {
        case RCT_WORD: return S_word_lc(u);
        case RCT_SPACE: return u < 256 ? isspace((int)u) != 0 : Tarn_is_uni_space_lc(u);
        case RCT_DIGIT: return u < 256 ? isdigit((int)u) != 0 : Tarn_is_uni_digit_lc(u);
        }
    }
    // Characters of two or more bytes are settled by the property tables. ASCII in a UTF-8 subject
    // falls through to the byte tests below, which give the same answer without a fetch.
    if (utf8 && c >= 0x80) {
        switch (kind) {
        case RCT_WORD: return S_utf8_word((const U8 *)s);
        case RCT_SPACE: return S_utf8_space((const U8 *)s);
        case RCT_DIGIT: return S_utf8_digit((const U8 *)s);
        }
    }
    switch (kind) {
    case RCT_WORD: return isALNUM(c);
    case RCT_SPACE: return isSPACE(c);
    case RCT_DIGIT: return isDIGIT(c);
    }
    return false;
}

/* The node types of the three test kinds: kind, negated, locale. */
static constexpr struct {
    // The position of a row matters twice: S_char_node_at returns it for the type, and S_byte_maps
    // uses it as the index of the type's map. Move or insert a row and the switch must be
    // renumbered with it, which the static_assert below enforces.
    U8 type;
    enum reg_char_test kind;
    bool neg, locale;
} S_char_nodes[] = {
    {ALNUM, RCT_WORD, false, false},   {ALNUML, RCT_WORD, false, true},   {NALNUM, RCT_WORD, true, false},
    {NALNUML, RCT_WORD, true, true},   {SPACE, RCT_SPACE, false, false},  {SPACEL, RCT_SPACE, false, true},
    {NSPACE, RCT_SPACE, true, false},  {NSPACEL, RCT_SPACE, true, true},  {DIGIT, RCT_DIGIT, false, false},
    {DIGITL, RCT_DIGIT, false, true},  {NDIGIT, RCT_DIGIT, true, false},  {NDIGITL, RCT_DIGIT, true, true},
};

/* The entry of S_char_nodes for a node type, -1 for none: every character node, repeat and start-class scan
   asks, so the answer is a switch rather than a search. */
static constexpr int S_char_node_at(U8 type)
{
    switch (type) {
    case ALNUM: return 0;
    case ALNUML: return 1;
    case NALNUM: return 2;
    case NALNUML: return 3;
    case SPACE: return 4;
    case SPACEL: return 5;
    case NSPACE: return 6;
    case NSPACEL: return 7;
    case DIGIT: return 8;
    case DIGITL: return 9;
    case NDIGIT: return 10;
    case NDIGITL: return 11;
    default: return -1;
    }
}

// Runs at compile time and asks S_char_node_at for the type in each row, expecting the row's own
// index back: ALNUM must give 0, NDIGITL 11. A row without a case gives -1 and stops the build as
// well. A case that has no row is not noticed here.
static constexpr bool S_char_node_order_holds()
{
    for (size_t i = 0; i < sizeof S_char_nodes / sizeof S_char_nodes[0]; i++)
        if (S_char_node_at(S_char_nodes[i].type) != (int)i)
            return false;
    return true;
}
static_assert(S_char_node_order_holds(), "S_char_node_at follows the order of S_char_nodes");

// The three results are written only when the type is found. A caller must look at the return
// value before reading them, or set them beforehand as the matcher's character case does.
static inline bool S_char_node(U8 type, enum reg_char_test *kind, bool *neg, bool *locale)
{
    const int i = S_char_node_at(type);
    if (i < 0)
        return false;
    *kind = S_char_nodes[i].kind;
    *neg = S_char_nodes[i].neg;
    *locale = S_char_nodes[i].locale;
    return true;
}

/* The byte maps of the character types without locale, and each node type's map (null: none), made on
   first use. */
static U8 S_byte_maps[sizeof S_char_nodes / sizeof S_char_nodes[0]][32];
// Indexed by node type. Locale types stay null on purpose: their answer depends on the locale in
// force and has to set the taint flag, which a fixed bitmap could do neither for. A null entry
// sends the matcher to S_char_is.
static const U8 *S_byte_map_of[256];
static bool S_byte_maps_built;

// Fills one 256-bit map for each row without locale. The negation is worked in here, so whoever
// tests a bit gets the node's final answer and must not apply neg again.
static void S_build_byte_maps(void)
{
    for (size_t i = 0; i < sizeof S_char_nodes / sizeof S_char_nodes[0]; i++) {
        if (S_char_nodes[i].locale)
            continue;
        for (U32 c = 0; c < 256; c++) {
            const char byte = (char)c;
            // Byte c lives in byte c >> 3 of the map, at bit c & 7. For 'A', code 65, that is byte
            // 8 and bit 1, mask 2: set in the map of ALNUM and left clear in that of NALNUM.
            if (S_char_is(S_char_nodes[i].kind, &byte, false, false) != S_char_nodes[i].neg)
                S_byte_maps[i][c >> 3] |= (U8)(1U << (c & 7));
        }
        S_byte_map_of[S_char_nodes[i].type] = S_byte_maps[i];
    }
    S_byte_maps_built = true;
}

// Returns the map of a node type, or null for a type that has none. The table has 256 entries and
// the index is a U8, so no range check is needed.
const U8 *Tarn_reg_byte_map(U8 type)
{
    if (!S_byte_maps_built)
        S_build_byte_maps();
    return S_byte_map_of[type];
}

/* Vertical white space at s: its length, 0 when none. */
static STRLEN S_vertws(const U8 *s, const U8 *e, bool utf8)
{
    if (s >= e)
        return 0;
    // Covers 0x0A to 0x0D: newline, vertical tab, form feed and carriage return, which are one
    // byte in both forms of subject.
    if (*s >= '\n' && *s <= '\r')
        return 1;
    if (utf8) {
        // U+0085 is the bytes C2 85 in UTF-8 but the single byte 0x85 otherwise, which the last
        // line of the function handles. The tests against e keep a character cut off by the end
        // from being read past it.
        if (*s == 0xC2 && s + 1 < e && s[1] == 0x85)
            return 2;
        // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, the line and paragraph separators.
        if (*s == 0xE2 && s + 2 < e && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9))
            return 3;
        return 0;
    }
    return *s == 0x85 ? 1 : 0;
}

/* Line break at s (before e): vertical white space, with carriage return and newline as one break. */
static STRLEN S_lnbreak(const U8 *s, const U8 *e, bool utf8)
{
    // This pair must be looked for first, because S_vertws would take the carriage return alone.
    // "\r\n" gives 2, while "\r" or "\n" by itself gives 1.
    if (s + 1 < e && s[0] == '\r' && s[1] == '\n')
        return 2;
    return S_vertws(s, e, utf8);
}

/* Horizontal white space at s: its length, 0 when none. */
static STRLEN S_horizws(const U8 *s, const U8 *e, bool utf8)
{
    if (s >= e)
        return 0;
    if (*s == '\t' || *s == ' ')
        return 1;
    // In a byte subject the one further horizontal space is 0xA0, the no-break space. In UTF-8 the
    // same character is C2 A0, tested next.
    if (!utf8)
        return *s == 0xA0 ? 1 : 0;
    if (*s == 0xC2 && s + 1 < e && s[1] == 0xA0)
        return 2;
    // The remaining spaces take three bytes each, so a single length check covers the tests below.
    if (s + 2 >= e)
        return 0;
    // E1 9A 80 is U+1680 and E1 A0 8E is U+180E.
    if (*s == 0xE1 && ((s[1] == 0x9A && s[2] == 0x80) || (s[1] == 0xA0 && s[2] == 0x8E)))
        return 3;
    // The last byte 80 to 8A gives U+2000 to U+200A, and AF gives U+202F. The two tests after this
    // one are for U+205F and U+3000.
    if (*s == 0xE2 && s[1] == 0x80 && ((s[2] >= 0x80 && s[2] <= 0x8A) || s[2] == 0xAF))
        return 3;
    if (*s == 0xE2 && s[1] == 0x81 && s[2] == 0x9F)
        return 3;
    if (*s == 0xE3 && s[1] == 0x80 && s[2] == 0x80)
        return 3;
    return 0;
}

// A negated type gets the length of the white space it must not meet, so for NVERTWS and NHORIZWS
// a zero means that the node matches. Zero is also the answer at the end of the subject, which is
// why callers with a negated type have to test for the end themselves.
STRLEN Tarn_reg_ws_len(U8 type, const U8 *s, const U8 *e, bool utf8)
{
    switch (type) {
    case LNBREAK: return S_lnbreak(s, e, utf8);
    case VERTWS: case NVERTWS: return S_vertws(s, e, utf8);
    default: return S_horizws(s, e, utf8);
    }
}

// False has two meanings here, told apart by is_class: the type is not one of the character
// classes, or it is one and the character does not fit. The character at s must exist and, in
// UTF-8, be complete.
bool Tarn_reg_char_class(U8 type, const char *s, bool utf8, bool *is_class)
{
    enum reg_char_test kind;
    bool neg, locale;
    *is_class = S_char_node(type, &kind, &neg, &locale);
    if (!*is_class)
        return false;
    return S_char_is(kind, s, utf8, locale) != neg;
}

/* ---- Trie steps, shared with the Aho-Corasick scan. ---- */

U32 Tarn_reg_trie_charid(const struct trie_record *trie, HV *widecharmap, UV uvc)
{
    if (uvc < 256)
        return trie->char_map[uvc];
    // Characters from 256 up have ids only if the trie was given a map for them. The result 0
    // means that the character has no id in this trie.
    if (!widecharmap)
        return 0;
    // The key of the hash is the eight raw bytes of the code point held in 64 bits. The width is
    // part of the key, so a lookup with a narrower integer would find nothing.
    const U64 k = (U64)uvc;
    SV **const svp = hv_fetch(widecharmap, (const char *)&k, 8, 0);
    return svp ? (U32)SvIV(*svp) : 0;
}


// Chooses how the subject is read for a trie. The node's flags hold the kind of literal it was
// built from. Any kind but EXACT needs folded input when the subject or the pattern is UTF-8; with
// both in bytes the subject's bytes are passed on as they are, so nothing is folded while reading.
enum trie_read_mode Tarn_reg_trie_mode(U8 node_flags, bool utf8_target)
{
    if (node_flags == EXACT)
        return utf8_target ? TRIE_UTF8 : TRIE_PLAIN;
    if (utf8_target)
        return TRIE_UTF8_FOLD;
    return (TL_reg_state.match_flags & MSf_UTF8_PATTERN) ? TRIE_LATIN_UTF8_FOLD : TRIE_PLAIN;
}

// Gives the next code point to feed to the trie and, in lenp, how many bytes of the subject it
// used up. A character whose fold is two one-byte characters takes two calls: the first returns
// the first of them with the character's full length, the second returns the other with length 0.
// The caller can thus add the length to its pointer after each call.
UV Tarn_reg_trie_read(struct trie_reader *r, const U8 *uc, STRLEN *lenp)
{
    STRLEN l;
    *lenp = 0;
    if (r->foldlen) {
        const UV uvc = Tarn_utf8n_to_uvuni(r->uscan, UTF8_MAXBYTES, &l, UTF8_ALLOW_CLASS);
        r->uscan += l;
        r->foldlen -= l;
        return uvc;
    }
    UV c;
    switch (r->mode) {
    case TRIE_PLAIN:
        *lenp = 1;
        return *uc;
    case TRIE_UTF8:
        return Tarn_utf8n_to_uvuni(uc, UTF8_MAXBYTES, lenp, r->decode_flags);
    case TRIE_UTF8_FOLD:
        c = Tarn_utf8n_to_uvuni(uc, UTF8_MAXBYTES, lenp, r->decode_flags);
        break;
    default:
        // The remaining mode, TRIE_LATIN_UTF8_FOLD, takes the byte itself as a code point from 0
        // to 255 and goes on to fold it, so that it compares with the characters of a UTF-8
        // pattern.
        c = *uc;
        *lenp = 1;
        break;
    }
    /* a fold of several characters is fed one character at a time, reading nothing more meanwhile */
    Tarn_to_uni_fold(c, r->foldbuf, &r->foldlen);
    const UV uvc = Tarn_utf8n_to_uvuni(r->foldbuf, UTF8_MAXBYTES, &l, UTF8_ALLOW_CLASS);
    // uscan points into the reader's own foldbuf. A reader copied while a fold is pending would go
    // on reading from the buffer of the first one.
    r->uscan = r->foldbuf + l;
    r->foldlen -= l;
    return uvc;
}

/* ---- Hops. ---- */

/* The hop walk: s moved by off characters towards lim; *left the steps that the limit cut off. */
static char *S_hop_walk(char *s, SSize_t off, const char *lim, SSize_t *left)
{
    if (off >= 0) {
        // The limit is tested before each step. With off 3 and two characters before lim, s ends
        // at lim and the remaining count is 1.
        while (off && s < lim) {
            s += UTF8SKIP(s);
            off--;
        }
    } else {
        // Going back, one byte is dropped and then the continuation bytes, until the first byte of
        // the character. Before s the two bytes C3 A9 count as one step. The inner test against
        // lim keeps malformed bytes from carrying s below it.
        while (off && s > lim) {
            s--;
            while (s > lim && UTF8_IS_CONTINUATION(*s))
                s--;
            off++;
        }
    }
    *left = off;
    return s;
}

// Stops at lim without telling the caller that it fell short. Where the full distance matters, as
// for a lookbehind, Tarn_reghopmaybe3 is the one to use.
char *Tarn_reghop3(char *s, SSize_t off, const char *lim)
{
    SSize_t left;
    return S_hop_walk(s, off, lim, &left);
}

// The same walk, but null when the limit came before the whole distance was covered. Landing
// exactly on lim is a success.
char *Tarn_reghopmaybe3(char *s, SSize_t off, const char *lim)
{
    SSize_t left;
    s = S_hop_walk(s, off, lim, &left);
    return left ? nullptr : s;
}

/* One character back or forward in the subject's form. */
static char *S_hop(char *s, SSize_t off)
{
    // Bytes are moved by plain arithmetic with no limit, so the caller must know that there is
    // room; the repeat code does, having counted the characters it steps back over. The UTF-8 walk
    // stops at the ends of the subject.
    if (!REG_UTF8())
        return s + off;
    return Tarn_reghop3(s, off, off < 0 ? TL_reg_state.subject_base : TL_reg_state.subject_end);
}

/* ---- The simple repeat count. ---- */

static bool S_class_byte(const REGEXP *prog, const regnode *p, const char *s)
{
    // For a node whose byte members are not fully described by its bitmap, the full class test
    // decides, told that s is not UTF-8. It may also change match_flags.
    if (!CLASS_NODE_BYTES_BY_BITMAP(p))
        return Tarn_reginclass(prog, p, (const U8 *)s, nullptr, false, &TL_reg_state.match_flags);
    return ANYOF_BITMAP_TEST(p, (U8)*s);
}

// Counts how often the one-character node p matches in a row from ms->input_pos, at most max
// times, and leaves input_pos behind the last match. The caller sets input_pos first and reads it
// afterwards. With no match the count is 0 and input_pos has not moved. There is no backtracking
// inside: giving characters back is the quantifier's business.
I32 Tarn_regrepeat(const REGEXP *prog, const regnode *p, I32 max)
{
    struct match_state *const ms = &TL_reg_state;
    char *scan = ms->input_pos;
    char *const strend = ms->subject_end;
    const bool utf8 = ms->subject_utf8;
    // Without this widening a run longer than 32767 characters would be cut short.
    SSize_t limit = max == INFINITE_COUNT ? I32_MAX : max;
    char *loceol = strend;
    // loceol bounds the loops in which a repeat is one byte. The limit is compared with what is
    // left before it is added, so scan + limit is not formed when it would lie beyond the end.
    // Loops over characters of varying width count in hardcount instead.
    if (limit < strend - scan)
        loceol = scan + limit;
    SSize_t hardcount = 0;
    enum reg_char_test kind;
    bool neg, locale;
    switch (p->type) {
    case REG_ANY:
        if (utf8) {
            while (scan < strend && hardcount < limit && *scan != '\n') {
                scan += UTF8SKIP(scan);
                hardcount++;
            }
        } else {
            while (scan < loceol && *scan != '\n')
                scan++;
        }
        break;
    case SANY:
        if (utf8) {
            while (scan < strend && hardcount < limit) {
                scan += UTF8SKIP(scan);
                hardcount++;
            }
        } else {
            scan = loceol;
        }
        break;
    case CANY:
        scan = loceol;
        break;
    // Only the first byte of the literal is compared, so the node must be a literal of one byte.
    // That also makes the distance moved equal to the count, in a UTF-8 subject too.
    case EXACT: {
        const U8 c = (U8)*STRING(p);
        while (scan < loceol && (U8)*scan == c)
            scan++;
        break;
    }
    case EXACTF:
    case EXACTFL: {
        const U8 c = (U8)*STRING(p);
        const U8 *const fold = p->type == EXACTF ? TL_fold : TL_fold_locale;
        if (p->type == EXACTFL)
            ms->match_flags |= MSf_TAINTED;
        while (scan < loceol && ((U8)*scan == c || (U8)*scan == fold[c]))
            scan++;
        break;
    }
    case ANYOF:
        if (utf8) {
            while (hardcount < limit && scan < strend &&
                   Tarn_reginclass(prog, p, (const U8 *)scan, nullptr, true, &ms->match_flags)) {
                scan += UTF8SKIP(scan);
                hardcount++;
            }
        } else {
            while (scan < loceol && S_class_byte(prog, p, scan))
                scan++;
        }
        break;
    case LNBREAK: {
        STRLEN len;
        // Counted by hand even in a byte subject, because a repeat may take two bytes: "\r\n\r\n"
        // is 2 repeats over 4 bytes.
        while (hardcount < limit && (len = S_lnbreak((const U8 *)scan, (const U8 *)strend, utf8)) != 0) {
            scan += len;
            hardcount++;
        }
        break;
    }
    case VERTWS:
    case NVERTWS:
    case HORIZWS:
    case NHORIZWS: {
        const bool positive = p->type == VERTWS || p->type == HORIZWS;
        while (scan < strend && hardcount < limit) {
            const STRLEN len = Tarn_reg_ws_len(p->type, (const U8 *)scan, (const U8 *)strend, utf8);
            if ((len != 0) != positive)
                break;
            // A positive type moves over the white space that was found, whatever its length; a
            // negated one found none and moves over one character.
            scan += positive ? (SSize_t)len : utf8 ? UTF8SKIP(scan) : 1;
            hardcount++;
        }
        break;
    }
    default:
        if (!S_char_node(p->type, &kind, &neg, &locale) || p->type == DIGITL || p->type == NDIGITL)
            break;
        if (!utf8 && !locale) {
            // The node is not a locale one here, so the map exists, and the negation is already in
            // it.
            const U8 *const map = Tarn_reg_byte_map(p->type);
            while (scan < loceol && REG_BYTE_MAP_TEST(map, *scan))
                scan++;
        } else if (utf8) {
            while (hardcount < limit && scan < strend && S_char_is(kind, scan, true, locale) != neg) {
                scan += UTF8SKIP(scan);
                hardcount++;
            }
        } else {
            while (scan < loceol && S_char_is(kind, scan, false, locale) != neg)
                scan++;
        }
        break;
    }
    // Loops bounded by loceol leave hardcount at 0, and there the distance is the count. Three
    // two-byte characters in a UTF-8 subject give hardcount 3 where the distance would say 6. If a
    // counting loop matched nothing, both are 0.
    const SSize_t count = hardcount ? hardcount : scan - ms->input_pos;
    ms->input_pos = scan;
    return (I32)count;
}

/* ---- Capture save and restore on the save stack. ---- */

I32 Tarn_regcppush(I32 parenfloor)
{
    // Saves the captures above parenfloor together with the counts, the offsets array and
    // input_pos, and returns the save stack index from before the push. Callers keep that index to
    // drop the block unread, and take a second mark after the push to come back to when they want
    // to restore from it with Tarn_regcppop.
    struct match_state *const ms = &TL_reg_state;
    const I32 total = TL_savestack_ix;
    // Four cells for each group. With paren_count 3 and parenfloor 1 that is 8 cells for groups 3
    // and 2, followed by seven more, 15 together.
    const I32 n = ((I32)ms->paren_count - parenfloor) * 4;
    if (n < 0)
        Tarn_croak("panic: paren_elems_to_push < 0");
    /* Only when short of room, and by half as much again: growing to just what this push needs would
       shrink a larger stack, and would reallocate it on every level of a deep recursion. */
    if (TL_savestack_ix + n + 7 > TL_savestack_max)
        Tarn_savestack_grow_cnt(n + 7 + TL_savestack_max / 2);
    // Pushed from the highest group down, each ending with its number, so that popping meets the
    // number first and learns which group the next three cells belong to.
    for (I32 p = (I32)ms->paren_count; p > parenfloor; p--) {
        SSPUSHINT(ms->offsets[p].end);
        SSPUSHINT(ms->offsets[p].start);
        SSPUSHPTR(ms->open_starts[p]);
        SSPUSHINT(p);
        REG_TRACE(0x400000, TarnIO_printf(Tarn_TarnIO_stderr(), "     saving \\%lu %ld(%ld)..%ld\n", (unsigned long)p,
                                          (long)ms->offsets[p].start, (long)(ms->open_starts[p] - ms->subject_base),
                                          (long)ms->offsets[p].end));
    }
    // Tarn_regcppop reads these cells in exactly the opposite order; a cell added here has to be
    // added there and in both the 7 and the 5.
    SSPUSHPTR(ms->offsets);
    SSPUSHINT(ms->paren_count);
    SSPUSHINT(*ms->last_paren_ptr);
    SSPUSHINT(*ms->last_close_paren_ptr);
    SSPUSHPTR(ms->input_pos);
    // The length leaves out itself and the type cell: the group cells plus the five pushed just
    // above, 13 in the example of 8. It lets the block be skipped as a whole without looking into
    // it.
    SSPUSHINT(n + 5);
    SSPUSHINT(SAVEt_REGCONTEXT);
    return total;
}

// Puts back what Tarn_regcppush saved. The block must be on top of the save stack, so callers
// first unwind to the mark taken after the push. The counts are written through last_paren_ptr and
// last_close_paren_ptr, so these must already point at the pattern the block belongs to. The
// callers in the matcher take the position from their own record and ignore the returned one.
char *Tarn_regcppop(struct regexp *r)
{
    struct match_state *const ms = &TL_reg_state;
    const I32 kind = SSPOPINT;
    assert(kind == SAVEt_REGCONTEXT);
    TARN_UNUSED(kind);
    I32 c = SSPOPINT;
    char *const input = (char *)SSPOPPTR;
    *ms->last_close_paren_ptr = (U32)SSPOPINT;
    *ms->last_paren_ptr = (U32)SSPOPINT;
    ms->paren_count = (U32)SSPOPINT;
    ms->offsets = (struct regexp_paren_pair *)SSPOPPTR;
    // Taking off the five fixed cells leaves the group cells: 13 gives 8, two rounds of four.
    for (c -= 5; c > 0; c -= 4) {
        const I32 p = SSPOPINT;
        ms->open_starts[p] = (char *)SSPOPPTR;
        ms->offsets[p].start = SSPOPINT;
        const I32 end = SSPOPINT;
        // A group above the restored last_paren counts as not closed, so its old end is not
        // brought back; the loop further down sets it to -1.
        if ((U32)p <= *ms->last_paren_ptr)
            ms->offsets[p].end = end;
        REG_TRACE(0x400000, TarnIO_printf(Tarn_TarnIO_stderr(), "     restoring \\%lu to %ld(%ld)..%ld%s\n",
                                          (unsigned long)p, (long)ms->offsets[p].start,
                                          (long)(ms->open_starts[p] - ms->subject_base), (long)ms->offsets[p].end,
                                          (U32)p > *ms->last_paren_ptr ? "(no)" : ""));
    }
    if (*ms->last_paren_ptr + 1 <= r->group_count)
        REG_TRACE(0x400000, TarnIO_printf(Tarn_TarnIO_stderr(), "     restoring \\%ld..\\%ld to undef\n",
                                          (long)*ms->last_paren_ptr + 1, (long)r->group_count));
    // An end of -1 is what marks a group as unset. With last_paren 1, paren_count 2 and three
    // groups in the pattern, group 2 keeps the start just restored and loses its end, while group
    // 3, not opened at that time, loses both.
    for (U32 i = *ms->last_paren_ptr + 1; i <= r->group_count; i++) {
        if (i > ms->paren_count)
            ms->offsets[i].start = -1;
        ms->offsets[i].end = -1;
    }
    return input;
}

/* ---- The backtracking stack. ---- */

struct backtrack_slab *Tarn_push_slab(void)
{
    struct backtrack_slab *const cur = TL_regmatch_slab;
    // Stepping down leaves the emptied slab linked, so a match that moves back and forth over a
    // slab boundary uses the same memory again instead of allocating at each crossing.
    if (cur->next) {
        TL_regmatch_slab = cur->next;
        return cur->next;
    }
    struct backtrack_slab *s;
    Newx(s, 1, struct backtrack_slab);
    s->prev = cur;
    s->next = nullptr;
    // base is the number of records in the slabs below, which turns a record's place in its slab
    // into its depth in the whole stack, as S_trie_list needs. The records themselves start out
    // uninitialised; a node writes the fields it uses before it pushes.
    s->base = cur->base + BACKTRACK_SLAB_RECORDS;
    cur->next = s;
    TL_regmatch_slab = s;
    return s;
}

/* Scope-exit destructor: frees the slabs after the current one. */
static void S_clear_backtrack_stack(void *unused)
{
    TARN_UNUSED(unused);
    struct backtrack_slab *s = TL_regmatch_slab ? TL_regmatch_slab->next : nullptr;
    if (!s)
        return;
    // The link is cut before anything is freed, so the current slab does not point at released
    // memory.
    TL_regmatch_slab->next = nullptr;
    while (s) {
        struct backtrack_slab *const n = s->next;
        Safefree(s);
        s = n;
    }
}

static bool S_in_slab(const struct backtrack_slab *slab, const struct backtrack_state *st);

/* Scope-exit destructor of a match: the backtrack record it was entered at becomes the current one again,
   with its slab, and the slabs after that one are freed. */
static void S_restore_backtrack_stack(void *entry)
{
    struct backtrack_state *const st = (struct backtrack_state *)entry;
    struct backtrack_slab *slab = TL_regmatch_slab;
    // The entry record lies in the current slab or in one below it, since a match only pushes
    // above the record it began at. That is what guarantees that the walk ends before the first
    // slab's null link.
    while (!S_in_slab(slab, st))
        slab = slab->prev;
    TL_regmatch_slab = slab;
    TL_regmatch_state = st;
    S_clear_backtrack_stack(nullptr);
}

// Gives the record above st, which must lie in the current slab. After the last record of a slab
// it moves to the first of the next one and makes that slab current.
static struct backtrack_state *S_step_up(struct backtrack_state *st)
{
    if (st + 1 == TL_regmatch_slab->states + BACKTRACK_SLAB_RECORDS)
        return Tarn_push_slab()->states;
    return st + 1;
}

// The opposite of S_step_up. There is no check for the bottom of the stack: the matcher asks only
// while its stack_depth is above zero.
static struct backtrack_state *S_step_down(struct backtrack_state *st)
{
    if (st == TL_regmatch_slab->states) {
        TL_regmatch_slab = TL_regmatch_slab->prev;
        return TL_regmatch_slab->states + BACKTRACK_SLAB_RECORDS - 1;
    }
    return st - 1;
}

static bool S_in_slab(const struct backtrack_slab *slab, const struct backtrack_state *st)
{
    return st >= slab->states && st < slab->states + BACKTRACK_SLAB_RECORDS;
}

/* The word list of the trie visit whose record is st (in the current slab). */
static struct trie_list *S_trie_list(const struct backtrack_state *st)
{
    // Record 3 of a slab whose base is 50 uses list 53. A list belongs to a depth, not to a trie,
    // so its words hold good only as long as the visit at that depth is alive; a later visit there
    // writes over them but keeps the memory.
    const U32 depth = TL_regmatch_slab->base + (U32)(st - TL_regmatch_slab->states);
    if (depth >= TL_trie_lists_size) {
        // At least doubles, or goes straight to the depth when that is larger: from 8 lists, depth
        // 8 gives 16 and depth 20 gives 21.
        const U32 size = depth + 1 > 2 * TL_trie_lists_size ? depth + 1 : 2 * TL_trie_lists_size;
        Renew(TL_trie_lists, size, struct trie_list);
        // Renew leaves the added part undefined. Zeroed, a new list has a null array and no room,
        // which makes the first accepted word allocate it. Growing may move the list headers but
        // not their word arrays, so the matcher's records hold on to the array and not to the
        // header.
        Zero(TL_trie_lists + TL_trie_lists_size, size - TL_trie_lists_size, struct trie_list);
        TL_trie_lists_size = size;
    }
    return &TL_trie_lists[depth];
}

// Gives back the word lists and the whole backtracking stack. No match may be running, since its
// records would go too. The pointers are cleared, and the next Tarn_regmatch allocates a first
// slab again.
void Tarn_regmatch_forget(void)
{
    for (U32 i = 0; i < TL_trie_lists_size; i++)
        Safefree(TL_trie_lists[i].words);
    Safefree(TL_trie_lists);
    TL_trie_lists = nullptr;
    TL_trie_lists_size = 0;
    if (TL_regmatch_slab) {
        // S_clear_backtrack_stack frees what follows the current slab, so the first one is made
        // current before the call and then freed by itself.
        while (TL_regmatch_slab->prev)
            TL_regmatch_slab = TL_regmatch_slab->prev;
        S_clear_backtrack_stack(nullptr);
        Safefree(TL_regmatch_slab);
        TL_regmatch_slab = nullptr;
        TL_regmatch_state = nullptr;
    }
}

/* ---- Code-block scope and the check substrings. ---- */

void Tarn_restore_pos(void *arg)
{
    struct match_state *const ms = &TL_reg_state;
    struct regexp *const r = RX_BODY((REGEXP *)arg);
    if (!ms->eval_scope_set)
        return;
    // The subject copy that had been set aside for the match goes back to the pattern, and
    // RXf_COPY_DONE marks the buffer as the pattern's own again.
    if (ms->saved_subject_copy) {
        r->subbeg = ms->saved_subject_copy;
        r->sublen = (I32)ms->saved_subject_copy_len;
        RXp_SUBJECT_WHOLE(r);
        r->extflags |= RXf_COPY_DONE;
    }
    if (ms->pos_magic)
        ms->pos_magic->mg_len = ms->saved_pos;
    ms->eval_scope_set = 0;
    TL_curpm = ms->saved_curpm;
}

/* A copy of a compiled key in the other form, compiled again with the same flags. */
static void S_recompile_key(SV *from, SV *to)
{
    // A key that was not compiled for the fast search is left as plain text. The flags come from
    // the original so that both forms are searched by the same rules.
    if (!(SvFLAGS(from) & SVbm_VALID))
        return;
    const U32 flags = BmFLAGS(from);
    if (flags & 0xF)
        SvCUR_set(to, SvCUR(to) - 1);
    Tarn_fbm_compile(to, flags);
}

// Adds the UTF-8 form of the floating and anchored substrings where only the byte form exists. A
// byte form of TL_sv_undef is skipped: it says that the key has no byte form, and there is no text
// in it to convert.
void Tarn_to_utf8_substr(struct regexp *r)
{
    struct reg_substr_data *const s = r->check_substrings;
    for (int i = RX_FLOAT_SUBSTR; i >= RX_ANCHORED_SUBSTR; i--) {
        struct reg_substr_datum *const d = &s->data[i];
        if (!d->bytes_sv || d->utf8_sv || d->bytes_sv == &TL_sv_undef)
            continue;
        SV *const sv = Tarn_newSVpvn(SvPVX(d->bytes_sv), SvCUR(d->bytes_sv));
        Tarn_sv_utf8_upgrade_flags_grow(sv, SVarg_GET_MAGIC, 0);
        S_recompile_key(d->bytes_sv, sv);
        d->utf8_sv = sv;
        // The check slot names one of the other two, recognised by its pointer. It receives the
        // new form without a reference of its own, so the datum stays the owner.
        if (s->data[RX_CHECK_SUBSTR].bytes_sv == d->bytes_sv)
            s->data[RX_CHECK_SUBSTR].utf8_sv = sv;
    }
}

void Tarn_to_byte_substr(struct regexp *r)
{
    struct reg_substr_data *const s = r->check_substrings;
    for (int i = RX_FLOAT_SUBSTR; i >= RX_ANCHORED_SUBSTR; i--) {
        struct reg_substr_datum *const d = &s->data[i];
        if (!d->utf8_sv || d->bytes_sv)
            continue;
        SV *sv = Tarn_newSVpvn(SvPVX(d->utf8_sv), SvCUR(d->utf8_sv));
        SvUTF8_on(sv);
        // The conversion fails for a key with a character above 0xFF, for example U+0100.
        // TL_sv_undef then takes the place of the byte form, which records that there is none and
        // keeps the conversion from being tried again.
        if (Tarn_sv_utf8_downgrade(sv, true)) {
            S_recompile_key(d->utf8_sv, sv);
        } else {
            SvREFCNT_dec(sv);
            sv = &TL_sv_undef;
        }
        d->bytes_sv = sv;
        if (s->data[RX_CHECK_SUBSTR].utf8_sv == d->utf8_sv)
            s->data[RX_CHECK_SUBSTR].bytes_sv = sv;
    }
}

/* ---- The machine. ---- */

/* The group list of a named reference or condition: the first of its groups that is closed. */
static I32 S_reg_check_named_buff_matched(const struct regexp *r, const regnode *scan)
{
    // The data slot holds an SV whose string buffer is an array of group numbers and whose integer
    // value is their count. For a name given to groups 1 and 2 the array is 1, 2, and the lower
    // one wins if both are closed. Numbers above lastparen are passed over because their offsets
    // may be left from an abandoned path. Zero can mean none, since group 0 is the match itself.
    SV *const sv = (SV *)r->program->data_slots->data[ARG(scan)];
    const I32 *const nums = (const I32 *)(void *)SvPVX(sv);
    const I32 count = (I32)SvIVX(sv);
    for (I32 n = 0; n < count; n++)
        if ((U32)nums[n] <= r->lastparen && r->offs[nums[n]].end != -1)
            return nums[n];
    return 0;
}

/* The group of a CURLYN: the last repetition, or unset when there was none. */
static void S_set_repeat_group(I32 group, I32 count, char *position)
{
    struct match_state *const ms = &TL_reg_state;
    if (!group)
        return;
    if (count) {
        // The group of a CURLYN encloses a single character, so its last repetition starts one
        // character before position: with position at offset 5 of a byte subject the group is 4 to
        // 5.
        ms->offsets[group].start = (I32)(S_hop(position, -1) - ms->subject_base);
        ms->offsets[group].end = (I32)(position - ms->subject_base);
        *ms->last_close_paren_ptr = (U32)group;
    } else {
        ms->offsets[group].end = -1;
    }
}

/* The first-character hints of a continuation. A verb ends the search: a hint that skipped it would let a
   quantifier give up before the verb is reached, and a cut the verb makes would be lost. */
static void S_char_hints(regnode *text, const struct backtrack_state *active_eval, I32 *c1, I32 *c2)
{
    *c1 = *c2 = NO_CHAR_HINT;
    regnode *t = text;
    // Walks from the continuation to the literal that must come first in it, passing nodes that
    // take up no characters. Hints are a filter: they let the quantifiers skip hopeless positions,
    // and the continuation still makes the real decision. Stopping too early merely costs speed,
    // whereas passing a node that can consume something would lose matches.
    while (t) {
        const U8 ty = t->type;
        // A CLOSE that ends the group being called is not passed: the match goes on after the call
        // at that point, not with the nodes that follow in the program.
        if (ty == OPEN || (ty == CLOSE && !(active_eval && active_eval->u.eval.close_group == ARG(t))) ||
            ty == EVAL || ty == MINMOD || ty == KEEPS) {
            t = Tarn_regnext(t);
        } else if (ty == SUSPEND || (TL_regkind[ty] == CURLY && ARG1(t) > 0)) {
            t = REGNODE_AFTER(t);
        } else if (ty == PLUS) {
            t = t + 1;
        } else if (ty == IFMATCH) {
            // A lookahead, with flags 0, constrains the very next character, so its body is
            // entered. A lookbehind looks at earlier characters and is stepped over.
            t = t->flags == 0 ? REGNODE_AFTER(t) : Tarn_regnext(t);
        } else {
            break;
        }
    }
    if (!t || TL_regkind[t->type] != EXACT || STR_LEN(t) == 0)
        return;
    const U8 *const s = (const U8 *)STRING(t);
    const bool pat_utf8 = (TL_reg_state.match_flags & MSf_UTF8_PATTERN) != 0;
    // With a byte pattern the hints are the literal's first byte and its other case: for a
    // caseless "Abc", 'A' and 'a'. EXACTF over a UTF-8 subject is left to the folding branch
    // below.
    if (!pat_utf8 && (t->type != EXACTF || !REG_UTF8())) {
        *c1 = s[0];
        *c2 = t->type == EXACTF ? TL_fold[s[0]] : t->type == EXACTFL ? TL_fold_locale[s[0]] : s[0];
    } else if (t->type == EXACT) {
        *c1 = *c2 = (I32)Tarn_utf8n_to_uvuni(s, UTF8_MAXBYTES, nullptr, UTF8_ALLOW_CLASS);
    } else {
        /* a character can have more case forms than its lower and upper ones (a titlecase digraph, the final
           sigma, the Kelvin sign), so the hint is the first character of the fold, met by folding the subject */
        U8 tmp[UTF8_MAXBYTES_CASE + 1];
        STRLEN len;
        const UV first = pat_utf8 ? Tarn_utf8n_to_uvuni(s, UTF8_MAXBYTES, nullptr, UTF8_ALLOW_CLASS) : s[0];
        *c1 = (I32)Tarn_to_uni_fold(first, tmp, &len);
        *c2 = FOLD_CHAR_HINT;
    }
}

/* Whether the character at s is one of the hints. */
static bool S_hint_at(const char *s, I32 c1, I32 c2)
{
    // Reads the character in the subject's form. At the end of the subject it is taken as 0, so a
    // hint of 0 passes there; that does no harm, as the literal itself then fails.
    I32 c;
    if (REG_UTF8() && s < TL_reg_state.subject_end)
        c = (I32)Tarn_utf8n_to_uvuni((const U8 *)s, UTF8_MAXBYTES, nullptr, UTF8_ALLOW_CLASS);
    else
        c = s < TL_reg_state.subject_end ? (U8)*s : 0;
    // The hint is the start of a fold, so the subject's character is folded as well and the first
    // character of the result is compared.
    if (c2 == FOLD_CHAR_HINT && s < TL_reg_state.subject_end) {
        U8 tmp[UTF8_MAXBYTES_CASE + 1];
        STRLEN len;
        c = (I32)Tarn_to_uni_fold((UV)c, tmp, &len);
    }
    return c == c1 || c == c2;
}

/* ---- Code blocks. ---- */

/* The outer match's state while a code block runs: a match inside the block works with a state and buffers of
   its own. Should the block die, the save stack puts the outer state back here (its restore of pos() and the
   last match then reads it) and frees the inner buffers. */
struct outer_match {
    struct match_state state;
    // True while the block runs. It tells the destructor whether the state still has to be put
    // back or whether the normal return has done so already.
    bool live;
};

static void S_drop_outer_match(void *p)
{
    struct outer_match *const o = (struct outer_match *)p;
    // The buffers in TL_reg_state are the inner match's and must be freed before the outer state
    // is copied over them, which would lose their pointers. After a normal return just the holder
    // is left to free.
    if (o->live) {
        Safefree(TL_reg_state.open_starts);
        Safefree(TL_reg_state.pos_cache);
        TL_reg_state = o->state;
    }
    Safefree(o);
}

/* The pad of the running call of the unit that holds the code, with the unit's names; false when none runs. */
static bool S_running_unit(AV **names, AV **pad)
{
    CV *const cv = Tarn_find_runcv(nullptr);
    if (!cv || !CvPADLIST(cv))
        return false;
    // Entry 0 of a pad list holds the names, so the pad of call depth d is entry d. A unit whose
    // depth reads 0 uses the first pad.
    const I32 depth = CvDEPTH(cv) ? CvDEPTH(cv) : 1;
    if (depth > PadlistMAX(CvPADLIST(cv)))
        return false;
    *names = PadlistNAMES(CvPADLIST(cv));
    *pad = (AV *)PadlistARRAY(CvPADLIST(cv))[depth];
    return true;
}

/* The instance the running call holds for entry k of a code block's map of the enclosing unit's variables
   (triples of block slot, unit slot, the unit's name), or null when the call is not of that unit. */
static SV *S_unit_instance(AV *map, SSize_t k, AV *names, AV *unit_pad)
{
    SV **const m = AvARRAY(map);
    // The slot is accepted only if the running unit has the very same name object there. Another
    // unit can have a slot of that number too, and comparing the pointers tells them apart.
    const SSize_t j = (SSize_t)SvIVX(m[k + 1]);
    if (j > AvFILLp(names) || AvARRAY(names)[j] != m[k + 2] || j > AvFILLp(unit_pad))
        return nullptr;
    return AvARRAY(unit_pad)[j];
}

/* What a qr object's code blocks captured when it was made, for the block whose slots begin at n: the magic
   of the object or of the pattern it copies, which shares the program. */
static AV *S_captured_lexicals(REGEXP *rx, U32 n)
{
    // Follows the parent links from the pattern to the one it was copied from. The first pattern
    // with an array attached decides, even if that array has nothing for this block, in which case
    // the result is null and the caller turns to the running unit.
    for (REGEXP *r = rx; r; r = RX_BODY(r)->parent) {
        MAGIC *const mg = SvTYPE(r) >= SVt_PVMG && SvMAGIC(r) ? Tarn_mg_find((SV *)r, TARN_MAGIC_ext) : nullptr;
        if (!mg || !mg->mg_obj || SvTYPE(mg->mg_obj) != SVt_PVAV)
            continue;
        AV *const all = (AV *)mg->mg_obj;
        SV **const e = (SSize_t)n <= AvFILLp(all) ? &AvARRAY(all)[n] : nullptr;
        return e && *e && SvTYPE(*e) == SVt_PVAV ? (AV *)*e : nullptr;
    }
    return nullptr;
}

// Records, for a pattern object being made, which instances of the enclosing unit's variables its
// code blocks refer to, so that a later run sees those and not the ones of some other call.
// S_bind_lexicals reads the result. If no unit is running, nothing is attached.
void Tarn_reg_capture_lexicals(REGEXP *rx)
{
    struct pattern_program *const ri = RX_BODY(rx)->program;
    struct reg_data *const d = ri ? ri->data_slots : nullptr;
    AV *names, *unit_pad;
    if (!d || !S_running_unit(&names, &unit_pad))
        return;
    AV *const all = Tarn_newAV();
    // A code block takes four data slots in a row: the ops to run at n, its pad at n + 2 and the
    // map of variables at n + 3. The bound n + 3 keeps the test of the last one inside the array.
    for (U32 n = 0; n + 3 < d->count; n++) {
        if (d->what[n] != REG_DATA_CODE_START || d->what[n + 3] != REG_DATA_SV)
            continue;
        AV *const map = (AV *)d->data[n + 3];
        AV *const inst = Tarn_newAV();
        for (SSize_t k = 0; k + 2 <= AvFILLp(map); k += 3) {
            SV *const now = S_unit_instance(map, k, names, unit_pad);
            // A variable that cannot be found still gets a fresh scalar, because the reader finds
            // the instance for the triple at k as entry k / 3; leaving one out would shift those
            // behind it.
            Tarn_av_push(inst, now ? SvREFCNT_inc(now) : Tarn_newSV(0));
        }
        Tarn_av_store(all, (I32)n, (SV *)inst);
    }
    Tarn_sv_magicext((SV *)rx, (SV *)all, TARN_MAGIC_ext, nullptr, nullptr, 0);
    // The magic keeps a reference of its own, so the one from creating the array is given up here.
    SvREFCNT_dec(all);
}

/* The slots of a code block's pad that hold variables of its enclosing unit take the instances it should see:
   those its qr object captured, else those of the running call of the unit. */
static void S_bind_lexicals(REGEXP *rx, U32 n, AV *pad, AV *map)
{
    const SSize_t top = AvFILLp(map);
    // A map needs at least three entries, with top index 2, to hold one triple.
    if (top < 2)
        return;
    AV *const captured = S_captured_lexicals(rx, n);
    AV *names = nullptr, *unit_pad = nullptr;
    if (!captured && !S_running_unit(&names, &unit_pad))
        return;
    for (SSize_t k = 0; k + 2 <= top; k += 3) {
        const SSize_t i = (SSize_t)SvIVX(AvARRAY(map)[k]);
        SV *const now = captured ? (k / 3 <= AvFILLp(captured) ? AvARRAY(captured)[k / 3] : nullptr)
                                 : S_unit_instance(map, k, names, unit_pad);
        SV *const was = i <= AvFILLp(pad) ? AvARRAY(pad)[i] : nullptr;
        // A slot keeps what it has when there is no instance for it, when it already holds the
        // right one, or when the pad is too short.
        if (!now || now == was || i > AvFILLp(pad))
            continue;
        // The pad owns one reference for each slot. The new one is taken and stored before the old
        // one is released, because releasing may run a destructor, which then finds the pad in
        // order.
        AvARRAY(pad)[i] = SvREFCNT_inc(now);
        SvREFCNT_dec(was);
    }
}

/* Runs the code block whose ops are in the data slots from n, with the subject's pos() and the end of group 0
   at position, and gives its value (undef when it leaves none). The block has no scope of its own: what it
   localises stays until the matcher backtracks past it. */
static SV *S_run_code_block(REGEXP *rx, struct pattern_program *rexi, U32 n, char *position, SV *success_name)
{
    struct match_state *const ms = &TL_reg_state;
    /* as an offset: the block's code may grow (and move) the argument stack */
    const SSize_t before = TL_stack_sp - TL_stack_base;
    OP *const old_op = TL_op;
    COP *const old_cop = TL_curcop;
    PMOP *const old_curpm = TL_curpm;
    AV *const old_pad = TL_comppad;
    AV *const pad = (AV *)rexi->data_slots->data[n + 2];
    S_bind_lexicals(rx, n, pad, (AV *)rexi->data_slots->data[n + 3]);
    /* What the block leaves on the save stack (its my variables to clear) names slots of its own pad: when the
       matcher backtracks past it, its pad is current while those entries are undone, then this one again. */
    SAVECOMPPAD();
    TL_comppad = pad;
    TL_curpad = AvARRAY(pad);
    // The block sees the match so far: group 0 ends at the current position, and pos() is set to
    // the same offset just below.
    ms->offsets[0].end = (I32)(position - ms->subject_base);
    if (ms->pos_magic)
        ms->pos_magic->mg_len = (I32)(position - ms->subject_base);
    if (success_name)
        Tarn_sv_setsv_flags(Tarn_get_sv("REGMARK", 1), success_name, SVarg_GET_MAGIC);

    // From here to the copy back, TL_reg_state belongs to matches run by the block. The destructor
    // goes on the save stack before the ops run, so that a block that dies still brings the outer
    // state back.
    struct outer_match *outer;
    Newx(outer, 1, struct outer_match);
    outer->state = *ms;
    outer->live = true;
    SAVEDESTRUCTOR_X(S_drop_outer_match, outer);
    // The outer buffers are held by the copy alone now. Cleared pointers and sizes make an inner
    // match allocate its own; left in place, it could reallocate or overwrite what the outer match
    // still uses.
    ms->open_starts = nullptr;
    ms->open_starts_size = 0;
    ms->pos_cache = nullptr;
    ms->pos_cache_size = 0;
    ms->saved_subject_copy = nullptr;
    ms->saved_subject_copy_len = 0;

    TL_op = (OP *)rexi->data_slots->data[n];
    REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "  matchkit_eval 0x%lx\n", (unsigned long)(uintptr_t)TL_op));
    TL_runops();

    // On a normal return the inner buffers are freed here, before the outer state is copied over
    // their pointers.
    Safefree(ms->open_starts);
    Safefree(ms->pos_cache);
    *ms = outer->state;
    // The destructor entry stays on the save stack until the matcher leaves or backtracks past the
    // block. Were it still live then, it would put back a state that is long out of date.
    outer->live = false;
    SV *ret = &TL_sv_undef;
    // A block that pushed nothing leaves the stack pointer where it was, and its value is undef.
    // Otherwise the top value is taken off the stack.
    if (TL_stack_sp - TL_stack_base > before)
        ret = *TL_stack_sp--;
    TL_op = old_op;
    assert(!old_pad || !SvIS_FREED(old_pad));
    SAVECOMPPAD();
    TL_comppad = old_pad;
    TL_curpad = old_pad ? AvARRAY(old_pad) : nullptr;
    TL_curcop = old_cop;
    TL_curpm = old_curpm;
    return ret;
}

/* The value code blocks gave $^R, copied into its scalar from before the localisations that are undone. */
static void S_keep_result(SV *outer_result)
{
    // Code blocks localise the result variable, so unwinding the save stack would bring back its
    // old scalar with the old value. Copying the current value into that scalar beforehand makes
    // it survive. Nothing is done if no block has localised it, because then both are the same
    // scalar.
    SV *const now = TL_replgv ? GvSV(TL_replgv) : nullptr;
    if (outer_result && now && now != outer_result)
        Tarn_sv_setsv_flags(outer_result, now, 0);
}

/* The pattern a (??{...}) block's value stands for: a compiled pattern it holds or refers to, used through a
   lightweight copy, or its text compiled now (and kept on the value for the next run when the value is a
   variable's). One reference is the caller's. */
static REGEXP *S_code_block_pattern(SV *ret, const COP *cop)
{
    struct match_state *const ms = &TL_reg_state;
    REGEXP *re = nullptr;
    // Tries the value in turn as a reference to a pattern or to something that carries one as
    // magic, as a pattern itself, and as a string on which an earlier run left its compiled form.
    // Text that fits none of these is compiled further down.
    if (SvROK(ret)) {
        SV *const referent = SvRV(ret);
        if (SvTYPE(referent) == SVt_REGEXP) {
            re = (REGEXP *)referent;
        } else if (SvSMAGICAL(referent)) {
            if (MAGIC *const mg = Tarn_mg_find(referent, TARN_MAGIC_qr))
                re = (REGEXP *)mg->mg_obj;
        }
    } else if (SvTYPE(ret) == SVt_REGEXP) {
        re = (REGEXP *)ret;
    } else if (SvSMAGICAL(ret) && !SvGMAGICAL(ret)) {
        if (MAGIC *const mg = Tarn_mg_find(ret, TARN_MAGIC_qr))
            re = (REGEXP *)mg->mg_obj;
    }
    // The matcher sets the subject, the counts and the flags on the body it is given. The copy has
    // a body of its own, so the pattern that the value holds is not disturbed.
    if (re)
        return Tarn_reg_temp_copy(nullptr, re);

    SV *text = ret;
    if (SvUTF8(ret) && (CopHINTS(cop) & HINT_BYTES)) {
        STRLEN len;
        const char *const t = SvPV(ret, len);
        text = Tarn_sv_2mortal(Tarn_newSVpvn(t, len));
    }
    // The compile works with the same global match state, so the matcher's count of opened groups
    // is kept across it.
    const U32 paren_count = ms->paren_count;
    ENTER;
    /* under the pragma that allows code blocks in run-time patterns, the text may hold some */
    if (CopHINTS(cop) & HINT_RE_EVAL) {
        SAVEI32(TL_reginterp_cnt);
        TL_reginterp_cnt = I32_MAX;
    }
    re = Tarn_pregcomp(text, 0);
    LEAVE;
    ms->paren_count = paren_count;
    if (!(SvFLAGS(ret) & (SVs_TEMP | SVs_PADTMP | SVf_READONLY | SVs_GMG)))
        Tarn_sv_magic(ret, (SV *)re, TARN_MAGIC_qr, nullptr, 0);
    return re;
}

// How many visits to loops are let pass before the failure cache is used: one for each pair of
// position and loop, after which some pair must have come up twice. A subject of 9 bytes has 10
// positions, the end included, so two loops give 20. The result is held at I32_MAX because the
// countdown is an I32.
I32 Tarn_reg_cache_wait(U64 len, U32 bits)
{
    const U64 visits = (len + 1) * bits;
    return visits > (U64)I32_MAX ? I32_MAX : (I32)visits;
}

// One bit for each pair, rounded up to whole bytes: 9 bytes of subject and two loops need 20 bits,
// which is 3 bytes.
U64 Tarn_reg_cache_bytes(U64 len, U32 bits)
{
    return ((len + 1) * bits + 7) / 8;
}

// Loops are numbered from 1. With two loops, offset 4 and loop 2 give bit 9, which is bit 1 of
// byte 1. The last pair of a 9-byte subject, offset 9 and loop 2, gives bit 19, inside the 20 bits
// counted above.
U64 Tarn_reg_cache_bit(U64 offset, U32 bits, U32 loop)
{
    return offset * bits + loop - 1;
}

/* The scalars REGERROR and REGMARK of a pattern with verb names. */
static void S_set_verb_names(bool result, SV *fail_name, SV *success_name)
{
    SV *const err = Tarn_get_sv("REGERROR", 1);
    SV *const mark = Tarn_get_sv("REGMARK", 1);
    // One of the two scalars gets a name and the other the false value. Success puts the last
    // mark's name, or true for want of one, into REGMARK; failure does the same for REGERROR with
    // the name of the verb that caused it.
    if (result) {
        fail_name = &TL_sv_no;
        if (!success_name)
            success_name = &TL_sv_yes;
    } else {
        if (!fail_name)
            fail_name = &TL_sv_yes;
        success_name = &TL_sv_no;
    }
    Tarn_sv_setsv_flags(err, fail_name, SVarg_GET_MAGIC);
    Tarn_sv_setsv_flags(mark, success_name, SVarg_GET_MAGIC);
}

/* The literal comparison of a node of the EXACT kind at position; the end of the match, or null. */
static char *S_exact(const regnode *scan, char *position, U32 decode_flags)
{
    // Returns where the subject goes on after the literal. The caller must use that and not the
    // literal's length, since the two differ when only one side is UTF-8 or when a fold changes
    // the length.
    struct match_state *const ms = &TL_reg_state;
    char *const strend = ms->subject_end;
    const char *s = STRING(scan);
    const I32 ln = STR_LEN(scan);
    const bool pat_utf8 = (ms->match_flags & MSf_UTF8_PATTERN) != 0;
    const bool utf8 = ms->subject_utf8;
    if (scan->type == EXACT) {
        if (utf8 == pat_utf8) {
            if (ln == 0)
                return position;
            // The length is tested first, so that neither the first byte nor the block comparison
            // reads beyond the subject. The single byte test then saves a call for most
            // mismatches.
            if (strend - position < ln || *s != *position || (ln > 1 && memNE(s, position, ln)))
                return nullptr;
            return position + ln;
        }
        const char *const e = s + ln;
        char *l = position;
        if (utf8) {
            // A byte literal against a UTF-8 subject: a byte of the literal is the code point
            // itself. The literal byte E9 meets C3 A9, decoded as E9, and the subject moves on by
            // 2. The other branch does the same with the roles exchanged.
            for (; s < e; s++) {
                if (l >= strend)
                    return nullptr;
                STRLEN ulen;
                if (Tarn_utf8n_to_uvuni((const U8 *)l, UTF8_MAXBYTES, &ulen, decode_flags) != (U8)*s)
                    return nullptr;
                l += ulen;
            }
        } else {
            while (s < e) {
                if (l >= strend)
                    return nullptr;
                STRLEN ulen;
                if (Tarn_utf8n_to_uvuni((const U8 *)s, UTF8_MAXBYTES, &ulen, decode_flags) != (U8)*l)
                    return nullptr;
                s += ulen;
                l++;
            }
        }
        return l;
    }
    if (scan->type == EXACTFL)
        ms->match_flags |= MSf_TAINTED;
    if (utf8 || pat_utf8) {
        char *e = strend;
        // The table comparison gives 1 for a match, 0 for a difference and -1 when it cannot tell.
        // On -1, and for a byte subject, the general comparison decides. A 0 skips the general
        // comparison but still leaves the test for the sharp s below.
        const int same = utf8 ? Tarn_reg_fold_cmp(s, (STRLEN)ln, pat_utf8, position, strend, &e) : -1;
        if (same > 0 || (same < 0 && Tarn_ibcmp_utf8(s, nullptr, (UV)ln, pat_utf8, position, &e, 0, utf8) == 0))
            return e;
        /* A sharp s in the subject stands for the literal's leading "ss"; the rest of the literal follows. */
        if (utf8 && ln >= 2 && (s[0] | 0x20) == 's' && (s[1] | 0x20) == 's' && strend - position >= 2 &&
            (U8)position[0] == 0xC3 && (U8)position[1] == 0x9F) {
            // The literal is used up, and the sharp s took the two bytes C3 9F.
            if (ln == 2)
                return position + 2;
            char *rest_end = strend;
            if (Tarn_ibcmp_utf8(s + 2, nullptr, (UV)(ln - 2), pat_utf8, position + 2, &rest_end, 0, utf8) == 0)
                return rest_end;
        }
        return nullptr;
    }
    const U8 *const fold = scan->type == EXACTF ? TL_fold : TL_fold_locale;
    // At the end of the subject c is 0. A literal that starts with a zero byte gets past the next
    // test there and is stopped by the length test after it.
    const U8 c = position < strend ? (U8)*position : 0;
    if ((U8)*s != c && (U8)*s != fold[c])
        return nullptr;
    if (strend - position < ln)
        return nullptr;
    if (ln > 1 && (scan->type == EXACTF ? Tarn_ibcmp(s, position, ln) : Tarn_ibcmp_locale(s, position, ln)))
        return nullptr;
    return position + ln;
}

/* One side of a comparison by the direct fold table: where it is, its limit, its current character's byte
   length and the code points of that character's fold still to compare. */
struct S_table_fold_side {
    const U8 *p;
    const U8 *lim;
    bool utf8;
    // How far p moves on, once the whole fold of the current character has been compared.
    U8 clen;
    // Zero asks for the next character to be loaded. It stays above zero while the other side
    // still has to supply characters for a longer fold.
    U32 n;
    const U32 *q;
    // Storage for a fold of a single code point, with q pointing at it. A side that is loaded must
    // therefore not be copied, or its q would point into the original.
    U32 one;
};

/* Loads the fold of the side's next character: 1; 0 when the sides differ as in the general comparison (a
   continuation byte, a character running past the limit); -1 when the table does not hold the character. */
static int S_table_fold_load(struct S_table_fold_side *d, const U32 *tab)
{
    UV cp = *d->p;
    d->clen = 1;
    if (d->utf8 && cp >= 0x80) {
        if (cp < 0xC0)
            return 0;
        if ((STRLEN)(d->lim - d->p) < (STRLEN)UTF8SKIP(d->p))
            return 0;
        // The lead bytes C2 to C9 cover U+0080 to U+027F, two bytes each. Anything higher is left
        // to the general comparison, as is a broken second byte.
        if (cp < 0xC2 || cp > 0xC9 || (d->p[1] & 0xC0) != 0x80)
            return -1;
        // For C3 9F this is 3 << 6 | 0x1F, which is 0xDF.
        cp = ((cp & 0x1F) << 6) | (d->p[1] & 0x3F);
        if (cp >= FOLD_TABLE_SIZE)
            return -1;
        d->clen = 2;
    }
    const U32 f = tab[cp];
    if (f == FOLD_TABLE_UNKNOWN)
        return -1;
    if (f & FOLD_TABLE_MULTI) {
        // A fold of several code points is kept apart, as a count followed by the code points, and
        // the table entry leads to it.
        const U32 *const multi = Tarn_fold_table_multi(f);
        d->n = multi[0];
        d->q = multi + 1;
    } else {
        d->one = f;
        d->q = &d->one;
        d->n = 1;
    }
    return 1;
}

/* The general caseless comparison's steps, on code points from the table: both sides' folds are compared
   character by character, the literal must be used up exactly and neither side may stop inside a fold. */
int Tarn_reg_fold_cmp(const char *lit, STRLEN len, bool lit_utf8, const char *s, const char *strend, char **endp)
{
    const U32 *const tab = Tarn_fold_table(nullptr);
    struct S_table_fold_side a, b;
    a.p = (const U8 *)lit;
    a.lim = a.p + len;
    a.utf8 = lit_utf8;
    a.n = 0;
    b.p = (const U8 *)s;
    b.lim = (const U8 *)strend;
    b.utf8 = true;
    b.n = 0;
    // The sides are loaded independently, so one character can be compared with several. If one
    // side's fold is the pair s, s and the other is the text "ss", the first side is loaded once
    // and stays put while the other is loaded twice; then both move on.
    while (a.p < a.lim && b.p < b.lim) {
        int r;
        if (!a.n && (r = S_table_fold_load(&a, tab)) <= 0)
            return r;
        // A result of -1 drops the comparison halfway. It says nothing about a match, and the
        // caller has to start again with the general comparison.
        if (!b.n && (r = S_table_fold_load(&b, tab)) <= 0)
            return r;
        for (; a.n && b.n; a.n--, b.n--)
            if (*a.q++ != *b.q++)
                return 0;
        if (!a.n)
            a.p += a.clen;
        if (!b.n)
            b.p += b.clen;
    }
    // The loop also ends when the subject runs out. It is a match only if the literal is used up
    // and neither side stopped within a fold. An empty literal never enters the loop and matches
    // with its end at s.
    if (a.n || b.n || a.p != a.lim)
        return 0;
    *endp = (char *)b.p;
    return 1;
}

/* FOLDCHAR at position: the end of the match, or null. */
static char *S_foldchar(const regnode *scan, char *position)
{
    struct match_state *const ms = &TL_reg_state;
    char *const strend = ms->subject_end;
    const UV want = ARG(scan);
    UV got = 0;
    STRLEN len = 0;
    const U8 *const p = (const U8 *)position;
    // The node's own character is recognised straight from its bytes: C3 9F is U+00DF, CE 90 is
    // U+0390 and CE B0 is U+03B0. In a byte subject only 0xDF can occur.
    if (ms->subject_utf8) {
        if (strend - position >= 2) {
            if (p[0] == 0xC3 && p[1] == 0x9F)
                got = 0xDF;
            else if (p[0] == 0xCE && p[1] == 0x90)
                got = 0x390;
            else if (p[0] == 0xCE && p[1] == 0xB0)
                got = 0x3B0;
            len = 2;
        }
    } else if (position < strend && p[0] == 0xDF) {
        got = 0xDF;
        len = 1;
    }
    if (got && got == want)
        return position + len;
    // With pattern and subject both in bytes, 0xDF matches itself and not its spelled-out fold.
    if (want == 0xDF && !ms->subject_utf8 && !(ms->match_flags & MSf_UTF8_PATTERN))
        return nullptr;
    U8 folded[UTF8_MAXBYTES_CASE + 1];
    STRLEN flen;
    // Otherwise the fold of the wanted character is compared caselessly with the subject, so text
    // that writes the fold out is matched too. The end comes from the comparison, as its length
    // may differ.
    Tarn_to_uni_fold(want, folded, &flen);
    char *e = strend;
    if (Tarn_ibcmp_utf8((const char *)folded, nullptr, (UV)flen, true, position, &e, 0, ms->subject_utf8) == 0)
        return e;
    return nullptr;
}

/* A backreference to group n at position: the end of the match, or null. */
static char *S_backref(const regnode *scan, I32 n, char *position)
{
    struct match_state *const ms = &TL_reg_state;
    char *const strend = ms->subject_end;
    // The named types follow one another in the order of the numbered ones, so the distance from
    // NREF gives the plain type: NREF + 1 becomes REF + 1. From here on named and numbered
    // references are the same.
    const U8 type = scan->type >= NREF ? (U8)(scan->type - NREF + REF) : scan->type;
    // A reference to a group that has not taken part fails, unlike one to a group that matched the
    // empty string, which succeeds below without moving.
    if ((U32)n > *ms->last_paren_ptr || ms->offsets[n].start == -1 || ms->offsets[n].end == -1)
        return nullptr;
    const char *s = ms->subject_base + ms->offsets[n].start;
    const char *const e = ms->subject_base + ms->offsets[n].end;
    if (s == e)
        return position;
    if (ms->subject_utf8 && type != REF) {
        // Capture and subject are walked separately, character by character, and compared in lower
        // case. Two characters that are equal in lower case can take different numbers of bytes,
        // so the capture's length cannot be used for the subject.
        char *l = position;
        while (s < e) {
            if (l >= strend)
                return nullptr;
            U8 a[UTF8_MAXBYTES_CASE + 1], b[UTF8_MAXBYTES_CASE + 1];
            STRLEN la, lb;
            Tarn_to_utf8_lower((const U8 *)s, a, &la);
            Tarn_to_utf8_lower((const U8 *)l, b, &lb);
            if (la != lb || memNE(a, b, la))
                return nullptr;
            s += UTF8SKIP(s);
            l += UTF8SKIP(l);
        }
        return l;
    }
    const I32 ln = (I32)(e - s);
    // A first byte test before the length test and the full comparison. At the end of the subject
    // c is 0, and the length test settles that case.
    const U8 c = position < strend ? (U8)*position : 0;
    if ((U8)*s != c && (type == REF || ((U8)*s != (type == REFF ? TL_fold : TL_fold_locale)[c])))
        return nullptr;
    if (strend - position < ln)
        return nullptr;
    if (ln > 1 && (type == REF ? memNE(s, position, ln)
                   : type == REFF ? Tarn_ibcmp(s, position, ln) != 0 : Tarn_ibcmp_locale(s, position, ln) != 0))
        return nullptr;
    return position + ln;
}

/* An extended grapheme cluster at position: its end, or null. */
static char *S_clump(char *position)
{
    struct match_state *const ms = &TL_reg_state;
    char *const strend = ms->subject_end;
    if (position >= strend)
        return nullptr;
    // In a byte subject a cluster is one byte, apart from carriage return and newline, which stay
    // together.
    if (!ms->subject_utf8) {
        char *l = position + 1;
        if (*position == '\r' && l < strend && *l == '\n')
            l++;
        return l;
    }
    if (*position == '\r' && position + 1 < strend && position[1] == '\n')
        return position + 2;
    // The ten tables are loaded together, and the first stands for the whole set. Asking about a
    // sample character does the loading; the answers are not used.
    if (!TL_utf8_X_begin) {
        ENTER;
        Tarn_save_matchkit_context();
        Tarn_is_utf8_X_begin((const U8 *)" ");
        Tarn_is_utf8_X_non_hangul((const U8 *)"A");
        Tarn_is_utf8_X_extend((const U8 *)"\xcc\x80");
        Tarn_is_utf8_X_prepend((const U8 *)" ");
        Tarn_is_utf8_X_L((const U8 *)" ");
        Tarn_is_utf8_X_LV((const U8 *)" ");
        Tarn_is_utf8_X_LVT((const U8 *)" ");
        Tarn_is_utf8_X_LV_LVT_V((const U8 *)" ");
        Tarn_is_utf8_X_T((const U8 *)" ");
        Tarn_is_utf8_X_V((const U8 *)" ");
        LEAVE;
    }
// The bound comes first, so asking at the end of the subject gives false and reads nothing. That
// is why the loops below need no end test of their own.
#define X_IN(table, p) ((p) < strend && Tarn_swash_fetch(TL_utf8_X_##table, (const U8 *)(p), true))
    char *l = position;
    char *last_prepend = nullptr;
    // Leading prepend characters belong to the cluster that follows. The last one is remembered in
    // case nothing follows that can start a cluster.
    while (X_IN(prepend, l)) {
        last_prepend = l;
        l += UTF8SKIP(l);
    }
    // With no base after the prepend characters, the last of them is tried as the base itself.
    if (last_prepend && (l >= strend || !X_IN(begin, l)))
        l = last_prepend;
    // If even that cannot begin a cluster, the cluster is the single character at position.
    if (!X_IN(begin, l)) {
        l = position + UTF8SKIP(position);
    } else {
        // A Hangul syllable is either a run of T, or any number of L followed by an optional
        // middle part and then any number of T. An LVT syllable already has its vowel and final,
        // so no V is taken after it; an LV or a lone V may be followed by more V.
        if (!X_IN(non_hangul, l)) {
            if (X_IN(T, l)) {
                while (X_IN(T, l))
                    l += UTF8SKIP(l);
            } else {
                while (X_IN(L, l))
                    l += UTF8SKIP(l);
                if (X_IN(LV_LVT_V, l)) {
                    if (X_IN(LVT, l)) {
                        l += UTF8SKIP(l);
                    } else {
                        l += UTF8SKIP(l);
                        while (X_IN(V, l))
                            l += UTF8SKIP(l);
                    }
                    while (X_IN(T, l))
                        l += UTF8SKIP(l);
                }
            }
        } else {
            l += UTF8SKIP(l);
        }
        while (X_IN(extend, l))
            l += UTF8SKIP(l);
    }
#undef X_IN
    // A last character that is cut off by the end of the subject carries l past it, and the
    // cluster does not match.
    return l > strend ? nullptr : l;
}

/* A word of a trie as the matcher's trace shows it, from the word list of the tracing build. */
static const char *S_trie_word_text(const struct pattern_program *ri, const regnode *node, U32 wordnum)
{
    // The list of words, if there is one, follows the trie record and its map of wide characters
    // in the data slots. Word numbers begin at 1 and the list at 0.
    const U32 slot = ARG(node) + 2;
    if (slot >= ri->data_slots->count || ri->data_slots->what[slot] != REG_DATA_TRIE_TRACE)
        return "not compiled under -Dr";
    SV **const word = Tarn_av_fetch((AV *)ri->data_slots->data[slot], (I32)wordnum - 1, 0);
    if (!word)
        return "not compiled under -Dr";
    return Tarn_pv_pretty(my_trace_pad(0), SvPVX(*word), SvCUR(*word), 60, TL_colors[0], TL_colors[1],
                          SvUTF8(*word) ? DISP_UTF8 : 0);
}

/* The record below st, for the trace, leaving the slab register alone. */
static const struct backtrack_state *S_step_back_view(const struct backtrack_state *st)
{
    // Reads the link instead of using S_step_down, which would change TL_regmatch_slab in the
    // middle of a push.
    if (st == TL_regmatch_slab->states)
        return TL_regmatch_slab->prev->states + BACKTRACK_SLAB_RECORDS - 1;
    return st - 1;
}

/* The backtracking stack after a push: each record from the top down, with its depth number, its state and
   whether it waits on the success-target chain. The walk only reads the slab links. */
static void S_trace_stack(const struct backtrack_state *top, U32 depth, const struct backtrack_state *yes_state)
{
    const struct backtrack_slab *slab = TL_regmatch_slab;
    // The push being traced may have opened a new slab, while the record shown on top is still the
    // last one of the slab before.
    if (!S_in_slab(slab, top))
        slab = slab->prev;
    const struct backtrack_state *rec = top;
    for (U32 n = depth; n > 0; n--) {
        bool on_chain = false;
        for (const struct backtrack_state *y = yes_state; y && !on_chain; y = y->u.yes.prev_yes)
            on_chain = y == rec;
        TarnIO_printf(Tarn_TarnIO_stderr(), "%*s#%-3d %-10s %s\n", (int)(34 + 2 * depth), "", (int)n,
                      TL_reg_name[rec->resume_kind], on_chain ? "yes" : "");
        // The match's first record has been shown. Going lower would reach records of an outer
        // match, or step off the stack.
        if (n == 1)
            break;
        if (rec == slab->states) {
            slab = slab->prev;
            rec = slab->states + BACKTRACK_SLAB_RECORDS - 1;
        } else {
            rec--;
        }
    }
}

/* A narrative line of the matcher, indented past the position dump by the stack depth. */
static void S_trace_say(U32 depth, const char *what)
{
    TarnIO_printf(Tarn_TarnIO_stderr(), "%*s  %s%s%s\n", (int)(REG_TRACE_INDENT + 2 * depth), "", TL_colors[4], what,
                  TL_colors[5]);
}

/* The trace line of one node about to run: the position dump, then the node and its successor. */
static void S_trace_node(REGEXP *rx, const regnode *scan, const char *position, const char *start_try,
                         bool utf8_target, U32 depth)
{
    const struct match_state *const ms = &TL_reg_state;
    const regnode *const start = RX_BODY(rx)->program->program;
    my_dump_exec_pos(position, scan, ms->subject_end, ms->subject_base, start_try, utf8_target);
    SV *const prop = TL_debug_pad[1];
    my_regprop(rx, prop, scan);
    const regnode *const next = Tarn_regnext((regnode *)scan);
    TarnIO_printf(Tarn_TarnIO_stderr(), "%3ld:%*s%s(%ld)\n", (long)(scan - start), (int)(2 * depth), "",
                  SvPVX(prop), TL_regkind[scan->type] == END || !next ? 0L : (long)(next - start));
}

// Runs prog from ms->input_pos; on success input_pos is the end of the match. Nodes run in a loop
// over scan. A node with something left to decide keeps it in the current record with a resume
// kind and pushes. Failure pops one record and resumes it at that kind plus one; the success of a
// sub-match returns to the nearest record on the yes chain and resumes it at the kind itself. Each
// kind's _fail value must therefore follow it directly.
bool Tarn_regmatch(struct match_info *reginfo, regnode *prog)
{
    struct match_state *const ms = &TL_reg_state;
    REGEXP *rex_sv = reginfo->prog;
    struct regexp *rex = RX_BODY(rex_sv);
    struct pattern_program *rexi = rex->program;
    const bool utf8_target = ms->subject_utf8;
    const U32 decode_flags = Tarn_ckwarn(packWARN(WARN_UTF8)) ? 0 : 0x69;
    // At least 1000, and three times the number of groups if that is more: 400 groups give 1200.
    // Code blocks and calls that follow one another without moving are cut off at this count.
    const U32 no_progress_limit = 3 * rex->group_count > 1000 ? 3 * rex->group_count : 1000;
    const bool cutgroup_seen = (rex->internal_flags & INTF_CUTGROUP_SEEN) != 0;

    char *position;
    U8 cur_char;
    regnode *scan = prog;
    regnode *next = nullptr;
    struct backtrack_state *st;
    // The top of a chain, linked through prev_yes, of the records that want to hear of success. It
    // is separate from the stack order, so that success can pass over plain choice points.
    struct backtrack_state *yes_state = nullptr;
    // Counts the records pushed by this call. Zero means that there is nothing left to go back to,
    // even though records of an outer match may lie below.
    U32 stack_depth = 0;
    // The record of the innermost CURLYX whose loop is running. WHILEM keeps its iteration count
    // there, and it is switched to the enclosing loop while the part behind the loop runs.
    struct backtrack_state *cur_curlyx = nullptr;
    // The record of the innermost call or embedded pattern, null in the outermost pattern. END
    // looks at it to decide between returning from the call and finishing the match.
    struct backtrack_state *active_eval = nullptr;
    struct backtrack_state *last_mark = nullptr;
    // Set by the condition nodes and read by the IFTHEN that follows them.
    bool cond_result = false;
    // Set by MINMOD for the next quantifier, which copies and clears it on entry so that it does
    // not reach a quantifier inside the body.
    bool minimal_next = false;
    // Set by LOGICAL for the next code block or lookaround, and cleared by it. For a code block 0
    // keeps the value as the result, 1 makes it a condition, and other values make it a pattern to
    // run.
    I32 eval_mode = 0;
    // Set to 1 when a committing verb is backtracked into. Failure then goes along the yes chain
    // instead of popping record by record. It is added to the resume kind, so each record reached
    // sees its _fail state.
    I32 no_retry = 0;
    // Says that the failure in progress comes from a CUTGROUP and ends at the nearest alternation,
    // which clears it and no_retry and goes on with its next alternative.
    bool cutgroup_pending = false;
    SV *skip_to_mark = nullptr;
    SV *fail_name = nullptr;
    SV *success_name = nullptr;
    U32 no_progress_count = 0;
    // The group opened last. ACCEPT uses it to leave groups alone that the match has not come to.
    I32 last_open = 0;
    char *const attempt_start = ms->input_pos;
    /* $^R as it stands at entry: code blocks localise it, and its last value is copied back here */
    SV *const outer_result = TL_replgv ? GvSV(TL_replgv) : nullptr;
    bool result = false;
    I32 state_num;

    // The first slab is allocated once and kept for later matches; Tarn_regmatch_forget releases
    // it.
    if (!TL_regmatch_slab) {
        struct backtrack_slab *s;
        Newx(s, 1, struct backtrack_slab);
        s->prev = s->next = nullptr;
        s->base = 0;
        TL_regmatch_slab = s;
        TL_regmatch_state = s->states;
    }
    const I32 saved_scope = TL_savestack_ix;
    struct backtrack_state *const entry_state = TL_regmatch_state;
    // Registered before anything is pushed, so that an exception out of the match also brings the
    // stack back to the entry record and frees the slabs above.
    SAVEDESTRUCTOR_X(S_restore_backtrack_stack, entry_state);
    // The record at TL_regmatch_state may be in use by an outer match that is running a code
    // block, so this match starts one above it.
    st = S_step_up(TL_regmatch_state);
    TL_regmatch_state = st;
    position = ms->input_pos;

// cur_char mirrors the byte at position, and 0 stands for the end. It has to be refreshed after
// each change of position that goes on to another node, or the node tests the wrong byte.
#define NEXTCHR() (cur_char = position < ms->subject_end ? (U8)*position : 0)
// Tells the end of the subject from a zero byte inside it, as cur_char is 0 for both.
#define AT_END() (cur_char == 0 && position >= ms->subject_end)
#define LASTPAREN (*ms->last_paren_ptr)
#define LASTCLOSEPAREN (*ms->last_close_paren_ptr)
#define OFFS ms->offsets
// The private data of the current record. After a push st is the next record, so what a node wants
// to find again has to be written before the push.
#define RS st->u
#define CHAR_FWD(p) ((p) + (utf8_target ? UTF8SKIP(p) : 1))
// Stores how to resume and starts node on the next record. ms->input_pos must be set first:
// push_state saves position in the record and continues from input_pos, and the two may differ, as
// they do for a lookbehind.
#define PUSH_STATE_GOTO(kind, node)                                                                            \
    do {                                                                                                       \
        st->resume_kind = (kind);                                                                              \
        scan = (node);                                                                                         \
        goto push_state;                                                                                       \
    } while (0)
// The same for a record that success must come back to as well. A record whose node only has
// another choice to offer on failure uses the plain form.
#define PUSH_YES_STATE_GOTO(kind, node)                                                                        \
    do {                                                                                                       \
        st->resume_kind = (kind);                                                                              \
        scan = (node);                                                                                         \
        goto push_yes_state;                                                                                   \
    } while (0)
#define LEAVE_TO(mark) LEAVE_SCOPE(mark)
// Marks the groups closed since floor was taken as unset. The loop needs the old LASTPAREN, so it
// is lowered last.
#define SET_OFFS_UNSET_ABOVE(floor)                                                                            \
    do {                                                                                                       \
        for (U32 n_ = (floor) + 1; n_ <= LASTPAREN; n_++)                                                      \
            OFFS[n_].end = -1;                                                                                 \
        LASTPAREN = (floor);                                                                                   \
    } while (0)
/* The pattern that ran before an inner one (or before the return from it) runs again. No count changes: the
   outer pattern is the caller's, an inner one is held by the save stack. */
#define RETURN_TO_PREV_PATTERN()                                                                               \
    do {                                                                                                       \
        ms->match_flags ^= RS.eval.toggled_flags;                                                              \
        rex_sv = RS.eval.prev_pattern;                                                                         \
        rex = RX_BODY(rex_sv);                                                                                 \
        rexi = rex->program;                                                                                   \
        if (ms->eval_scope_set)                                                                                \
            ms->engine_curpm->op_pmregexp = rex_sv;                                                            \
    } while (0)
/* The capture counts written from here on are the running pattern's. */
#define POINT_AT_RUNNING_PATTERN()                                                                             \
    do {                                                                                                       \
        ms->last_paren_ptr = &rex->lastparen;                                                                  \
        ms->last_close_paren_ptr = &rex->lastcloseparen;                                                       \
    } while (0)
// Reads the current record, which must be the one of the call or return being left. Clearing
// cache_wait_max makes the next loop start its countdown anew, since the cached failures belong to
// the loops of the pattern left behind.
#define LEAVE_INNER_PATTERN()                                                                                  \
    do {                                                                                                       \
        active_eval = RS.eval.prev_eval;                                                                       \
        cur_curlyx = RS.eval.prev_curlyx;                                                                      \
        ms->cache_wait_max = 0;                                                                                \
        if (no_progress_count)                                                                                 \
            no_progress_count--;                                                                               \
    } while (0)
// True when closing group n ends the call in progress. A close_group of 0 stands for a whole
// pattern, which ends at END and not at a CLOSE.
#define CLOSES_EVAL_GROUP(n) (active_eval && active_eval->u.eval.close_group != 0 && active_eval->u.eval.close_group == (U32)(n))

    NEXTCHR();
    REG_TRACE(0xFF00, if (my_trace_word() & 0x2) TarnIO_printf(Tarn_TarnIO_stderr(), "regmatch start\n"));

    // A program leaves the loop through END or another terminal node. If scan becomes null, the
    // links of the program are broken, and the function croaks below the loop.
    while (scan) {
        next = scan->next_offset ? scan + scan->next_offset : nullptr;
        state_num = scan->type;
        REG_TRACE(0xFF00, S_trace_node(rex_sv, scan, position, attempt_start, utf8_target, stack_depth));

    // Resumed records enter here with a resume kind in place of a node type. scan then still names
    // whatever node ran last, so the resume cases work from RS and ms->input_pos, not from scan.
    reenter_switch:
        switch (state_num) {
        /* ---- Anchors and assertions. ---- */
        case BOL:
        case SBOL:
            if (position != ms->subject_base)
                goto no;
            break;
        case MBOL:
            // After a newline a line starts only if something follows: in "a\n" the match is
            // possible at offset 0 but not at 2.
            if (position != ms->subject_base &&
                !(position[-1] == '\n' && (cur_char || position < ms->subject_end)))
                goto no;
            break;
        case EOS:
            if (position != ms->subject_end)
                goto no;
            break;
        case EOL:
        case SEOL:
            // Accepts the end of the subject and the place before a final newline. In "ab\n" both
            // 2 and 3 match; an earlier newline passes this test and is refused by the next one,
            // since more than one byte is left.
            if (!AT_END() && cur_char != '\n')
                goto no;
            if (ms->subject_end - position > 1)
                goto no;
            break;
        case MEOL:
            if (!AT_END() && cur_char != '\n')
                goto no;
            break;
        case GPOS:
            if (position != reginfo->ganch)
                goto no;
            break;
        case KEEPS:
            RS.keeps.saved_start = OFFS[0].start;
            ms->input_pos = position;
            OFFS[0].start = (I32)(position - ms->subject_base);
            // Pushed only to be undone: if what follows fails, KEEPS_next_fail puts the old start
            // of the match back.
            PUSH_STATE_GOTO(KEEPS_next, next);
        case KEEPS_next_fail:
            OFFS[0].start = RS.keeps.saved_start;
            goto no_silent;
        case BOUND:
        case BOUNDL:
        case NBOUND:
        case NBOUNDL: {
            const bool locale = scan->type == BOUNDL || scan->type == NBOUNDL;
            if (locale)
                ms->match_flags |= MSf_TAINTED;
            // Beyond either end of the subject counts as no word character. In "foo" at offset 0,
            // before is false and here is true, so there is a boundary. The node's kind says
            // whether one is wanted.
            bool before, here;
            if (utf8_target) {
                if (position == ms->subject_base) {
                    before = false;
                } else {
                    char *const prev = Tarn_reghop3(position, -1, ms->subject_base);
                    const UV c = Tarn_utf8n_to_uvuni((const U8 *)prev, UTF8_MAXBYTES, nullptr, decode_flags);
                    before = locale ? S_word_lc(c) : Tarn_is_uni_alnum(c);
                }
                here = !AT_END() && Tarn_reg_word_at(position, true, locale);
            } else {
                before = position != ms->subject_base && Tarn_reg_word_at(position - 1, false, locale);
                here = !AT_END() && Tarn_reg_word_at(position, false, locale);
            }
            const bool bound = before != here;
            if (bound != (TL_regkind[scan->type] == BOUND))
                goto no;
            break;
        }

        /* ---- Single characters. ---- */
        case REG_ANY:
            if (AT_END() || cur_char == '\n')
                goto no;
            goto any_char;
        case SANY:
            if (AT_END())
                goto no;
        any_char:
            if (utf8_target && cur_char >= 0x80) {
                // A character whose first byte promises more bytes than the subject has left does
                // not match.
                if (position + UTF8SKIP(position) > ms->subject_end)
                    goto no;
                position += UTF8SKIP(position);
            } else {
                position++;
            }
            NEXTCHR();
            break;
        case CANY:
            if (AT_END())
                goto no;
            position++;
            NEXTCHR();
            break;
        case ALNUM: case ALNUML: case SPACE: case SPACEL: case DIGIT: case DIGITL:
        case NALNUM: case NALNUML: case NSPACE: case NSPACEL: case NDIGIT: case NDIGITL: {
            if (!utf8_target) {
                // The map settles these types for a byte subject in one lookup. Locale types have
                // none and go on to the general test below, as does a UTF-8 subject.
                if (const U8 *const map = Tarn_reg_byte_map(scan->type)) {
                    if (AT_END() || !REG_BYTE_MAP_TEST(map, cur_char))
                        goto no;
                    position++;
                    NEXTCHR();
                    break;
                }
            }
            enum reg_char_test kind = RCT_WORD;
            bool neg = false, locale = false;
            S_char_node(scan->type, &kind, &neg, &locale);
            if (locale)
                ms->match_flags |= MSf_TAINTED;
            // A zero byte is in none of the three classes, so a positive test can fail on 0
            // without asking whether it is the end. A negated test matches a zero byte and has to
            // know the difference.
            if (neg ? AT_END() : cur_char == 0)
                goto no;
            if (S_char_is(kind, position, utf8_target, locale) == neg)
                goto no;
            position = CHAR_FWD(position);
            NEXTCHR();
            break;
        }
        case LNBREAK:
        case VERTWS:
        case HORIZWS: {
            const STRLEN len = Tarn_reg_ws_len(scan->type, (const U8 *)position, (const U8 *)ms->subject_end,
                                               utf8_target);
            if (!len)
                goto no;
            position += len;
            NEXTCHR();
            break;
        }
        case NVERTWS:
        case NHORIZWS:
            // The end must be excluded here: Tarn_reg_ws_len gives 0 there too, which would
            // otherwise count as something that is not white space.
            if (AT_END() ||
                Tarn_reg_ws_len(scan->type, (const U8 *)position, (const U8 *)ms->subject_end, utf8_target))
                goto no;
            position = CHAR_FWD(position);
            NEXTCHR();
            break;
        case EXACT:
        case EXACTF:
        case EXACTFL: {
            char *const e = S_exact(scan, position, decode_flags);
            if (!e)
                goto no;
            position = e;
            NEXTCHR();
            break;
        }
        case FOLDCHAR: {
            char *const e = S_foldchar(scan, position);
            if (!e)
                goto no;
            position = e;
            NEXTCHR();
            break;
        }
        case ANYOF: {
            bool in;
            STRLEN inlen = 0;
            if (utf8_target) {
                // inlen goes in as the bytes available and comes back as the length matched, which
                // can cover more than one character. A 0 stands for a single character, as the
                // advance below shows.
                inlen = (STRLEN)(ms->subject_end - position);
                in = Tarn_reginclass(rex_sv, scan, (const U8 *)position, &inlen, true, &ms->match_flags);
                if (in && position >= ms->subject_end)
                    goto no;
            } else {
                in = !AT_END() && S_class_byte(rex_sv, scan, position);
                inlen = 1;
            }
            if (in) {
                position += inlen ? (SSize_t)inlen : (SSize_t)UTF8SKIP(position);
            } else if (ANYOF_BITMAP_TEST(scan, 0xDF) && (scan->flags & CLSf_FOLD) && (scan->flags & CLSf_WIDE) &&
                       ms->subject_end - position >= 2 && (position[0] | 0x20) == 's' && (position[1] | 0x20) == 's') {
                // A caseless class that holds U+00DF also takes its fold, two letters s in either
                // case. Setting bit 0x20 turns 'S' into 's' for the test.
                position += 2;
            } else {
                goto no;
            }
            NEXTCHR();
            break;
        }
        case CLUMP: {
            char *const e = S_clump(position);
            if (!e)
                goto no;
            position = e;
            NEXTCHR();
            break;
        }

        /* ---- Backreferences. ---- */
        case REF:
        case REFF:
        case REFFL:
        case NREF:
        case NREFF:
        case NREFFL: {
            if (scan->type == REFFL || scan->type == NREFFL)
                ms->match_flags |= MSf_TAINTED;
            I32 n;
            if (scan->type >= NREF) {
                n = S_reg_check_named_buff_matched(rex, scan);
                if (!n)
                    goto no;
            } else {
                n = (I32)ARG(scan);
            }
            // The failure cache relies on a loop failing again whenever it comes back to the same
            // position. Here the outcome also depends on what a group holds, so the countdown is
            // started over and the cache is not consulted until it has run out again.
            ms->cache_wait_left = ms->cache_wait_max;
            char *const e = S_backref(scan, n, position);
            if (!e)
                goto no;
            position = e;
            NEXTCHR();
            break;
        }

        /* ---- Groups and conditions. ---- */
        case OPEN: {
            const U32 n = ARG(scan);
            // The start is only noted; the group's offsets change at CLOSE. Inside a repeated
            // group a reference to it therefore still sees the previous repetition, and a group
            // entered but not finished leaves no half-set capture.
            ms->open_starts[n] = position;
            // paren_count is the highest group opened so far and decides how many groups
            // Tarn_regcppush saves.
            if (n > ms->paren_count)
                ms->paren_count = n;
            last_open = (I32)n;
            break;
        }
        case CLOSE: {
            const U32 n = ARG(scan);
            OFFS[n].start = (I32)(ms->open_starts[n] - ms->subject_base);
            OFFS[n].end = (I32)(position - ms->subject_base);
            if (n > LASTPAREN)
                LASTPAREN = n;
            LASTCLOSEPAREN = n;
            // A called group ends at its own closing, so the match continues after the call and
            // not with the next node.
            if (CLOSES_EVAL_GROUP(n))
                goto fake_end;
            break;
        }
        case GROUPP: {
            const U32 n = ARG(scan);
            cond_result = n <= LASTPAREN && OFFS[n].end != -1;
            break;
        }
        case NGROUPP:
            cond_result = S_reg_check_named_buff_matched(rex, scan) != 0;
            break;
        case INSUBP:
            // An argument of 0 asks whether a call is in progress at all, another number whether
            // it is the call of that group.
            cond_result = active_eval && (ARG(scan) == 0 || ARG(scan) == active_eval->u.eval.close_group);
            break;
        case DEFINEP:
            // The condition is false by definition, so the body is passed over in normal running
            // and can be reached by a call to a group inside it.
            cond_result = false;
            break;
        case IFTHEN:
            // Like a backreference, a condition makes the outcome depend on more than the
            // position, so the cache countdown starts over.
            ms->cache_wait_left = ms->cache_wait_max;
            if (cond_result) {
                next = REGNODE_AFTER(scan);
            } else {
                // The offset leads to the other part of the condition. If that is an IFTHEN node
                // too, its body is entered directly, without testing the condition again. A
                // missing offset gives null.
                next = ARG(scan) ? scan + ARG(scan) : nullptr;
                if (next && next->type == IFTHEN)
                    next = REGNODE_AFTER(next);
            }
            break;
        case LOGICAL:
            eval_mode = scan->flags;
            break;
        case MINMOD:
            minimal_next = true;
            break;
        case LONGJMP:
            next = ARG(scan) ? scan + ARG(scan) : nullptr;
            break;
        case NOTHING:
        case TAIL:
        case BACK:
            break;
        case OPFAIL:
            goto no;

        /* ---- Alternation. ---- */
        case BRANCHJ:
            next = ARG(scan) ? scan + ARG(scan) : nullptr;
            // Each alternative starts from the captures and the save stack as they were before the
            // first one. Both are noted here and put back before the next alternative is tried.
            RS.branch.saved_lastparen = LASTPAREN;
            RS.branch.next_branch = next;
            RS.branch.scope_mark = TL_savestack_ix;
            ms->input_pos = position;
            // After a CUTGROUP fails, the unwinding goes by the yes chain, so in a pattern that
            // has one the alternations must be on that chain to be found. In other patterns the
            // cheaper plain push is enough.
            if (cutgroup_seen)
                PUSH_YES_STATE_GOTO(BRANCH_next, REGNODE_AFTER(scan));
            PUSH_STATE_GOTO(BRANCH_next, REGNODE_AFTER(scan));
        case BRANCH:
            RS.branch.saved_lastparen = LASTPAREN;
            RS.branch.next_branch = next;
            RS.branch.scope_mark = TL_savestack_ix;
            ms->input_pos = position;
            if (cutgroup_seen)
                PUSH_YES_STATE_GOTO(BRANCH_next, scan + 1);
            PUSH_STATE_GOTO(BRANCH_next, scan + 1);
        case BRANCH_next:
            goto yes;
        case BRANCH_next_fail:
            // The cut ends at this alternation: its next alternative is tried as after an ordinary
            // failure. Without the pending cut, no_retry comes from a stronger verb and the
            // failure is passed on.
            if (cutgroup_pending) {
                cutgroup_pending = false;
                no_retry = 0;
            } else if (no_retry) {
                goto no_silent; /* a committing verb failed: no other alternative is tried */
            }
            LEAVE_TO(RS.branch.scope_mark);
            SET_OFFS_UNSET_ABOVE(RS.branch.saved_lastparen);
            scan = RS.branch.next_branch;
            // The last alternative links to whatever follows the alternation, so a node that is no
            // branch ends the list.
            if (!scan || (scan->type != BRANCH && scan->type != BRANCHJ)) {
                REG_TRACE(0xFF00, S_trace_say(stack_depth, "BRANCH failed..."));
                goto no_silent;
            }
            continue;

        /* ---- Tries. ---- */
        case TRIEC:
            // The bitmap of possible first bytes lies right behind the node's own two cells. It
            // cannot be used for a caseless trie on a UTF-8 subject, where the first byte of a
            // character need not be the first byte of its fold.
            if ((scan->flags == EXACT || !utf8_target) && !TRIE_BITMAP_TEST((const U8 *)(scan + 2), cur_char)) {
                REG_TRACE(0xFF00, S_trace_say(stack_depth, "failed to match trie start class..."));
                goto no_silent;
            }
            /* FALLTHROUGH */
        case TRIE: {
            struct trie_record *const trie = (struct trie_record *)rexi->data_slots->data[ARG(scan)];
            HV *const widecharmap = (HV *)rexi->data_slots->data[ARG(scan) + 1];
            struct trie_reader reader = {};
            reader.mode = Tarn_reg_trie_mode(scan->flags, utf8_target);
            reader.decode_flags = decode_flags;
            const enum trie_read_mode mode = reader.mode;
            if (trie->first_bitmap && mode != TRIE_UTF8_FOLD && !TRIE_BITMAP_TEST(trie->first_bitmap, cur_char)) {
                // If the start state already accepts, the empty string is one of the words and
                // matches here, although no longer word can.
                if (trie->states[trie->start_state].word_number) {
                    REG_TRACE(0xFF00, S_trace_say(stack_depth, "matched empty string..."));
                    break; /* the empty word: on after the node */
                }
                REG_TRACE(0xFF00, S_trace_say(stack_depth, "failed to match trie start class..."));
                goto no_silent;
            }
            ENTER;
            SAVETMPS;
            struct trie_list *const list = S_trie_list(st);
            U32 accepted = 0;
            U32 state = trie->start_state;
            const U8 *uc = (const U8 *)position;
            // Collects the words that begin at position, not just the longest, since the rest of
            // the pattern may need a shorter one. The bound includes the end itself, because a
            // word that finishes exactly there is noticed on the next round.
            while (state && uc <= (const U8 *)ms->subject_end) {
                if (trie->states[state].word_number) {
                    U16 w = trie->states[state].word_number;
                    while (w) {
                        if (accepted + 1 > list->room) {
                            list->room = list->room ? 2 * list->room : 4;
                            Renew(list->words, list->room, struct trie_accepted);
                        }
                        struct trie_accepted *const a = list->words;
                        a[accepted].endpos = (char *)uc;
                        a[accepted].wordnum = w;
                        accepted++;
                        // One state can stand for several words of the same text; next_word links
                        // their numbers, and 0 ends the list.
                        w = trie->next_word ? trie->next_word[w] : 0;
                    }
                }
                const U32 base = trie->states[state].trans.base;
                if (!base)
                    break;
                // The end of the subject stops the walk unless a fold is still being fed, whose
                // last characters may complete a word.
                if (!reader.foldlen && uc >= (const U8 *)ms->subject_end)
                    break;
                STRLEN len;
                const UV uvc = Tarn_reg_trie_read(&reader, uc, &len);
                state = Tarn_reg_trie_step(trie, state, base, Tarn_reg_trie_charid(trie, widecharmap, uvc));
                uc += len;
            }
            if (!accepted) {
                LEAVE;
                goto no;
            }
            REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "%*s  %sgot %ld possible matches%s\n", (int)(REG_TRACE_INDENT + 2 * stack_depth), "",
                                            TL_colors[4], (long)accepted, TL_colors[5]));
            // The array stays put while this record is alive, because tries met further on sit at
            // greater depths and use other lists.
            RS.trie.accepted_words = list->words;
            RS.trie.accepted_count = accepted;
            RS.trie.jump_table = trie->jump;
            RS.trie.after = next;
            RS.trie.node = scan;
            RS.trie.saved_lastparen = LASTPAREN;
            RS.trie.scope_mark = TL_savestack_ix;
            goto trie_first_try;
        }
        case TRIE_next_fail:
            if (RS.trie.jump_table) {
                // With a jump table, words lead to different parts of the program that may have
                // set captures. Those are undone before the next word is tried.
                LEAVE_TO(RS.trie.scope_mark);
                SET_OFFS_UNSET_ABOVE(RS.trie.saved_lastparen);
            }
        trie_first_try:
            if (cutgroup_pending) {
                cutgroup_pending = false;
                no_retry = 0;
            } else if (no_retry) {
                /* a committing verb failed: no other word is tried */
                FREETMPS;
                LEAVE;
                goto no_silent;
            }
            if (RS.trie.jump_table) {
                RS.trie.saved_lastparen = LASTPAREN;
                RS.trie.scope_mark = TL_savestack_ix;
            }
            if (RS.trie.accepted_count == 0) {
                FREETMPS;
                LEAVE;
                REG_TRACE(0xFF00, S_trace_say(stack_depth, "TRIE failed..."));
                goto no_silent;
            }
            {
                // Words are tried in the order the pattern lists them, so the lowest number goes
                // first. The chosen one is swapped to the end and the count shrinks over it: 3, 1,
                // 2 gives word 1 and leaves 3, 2; then come 2 and 3.
                struct trie_accepted *const words = RS.trie.accepted_words;
                U32 best = 0;
                if (RS.trie.accepted_count > 1) {
                    for (U32 i = 1; i < RS.trie.accepted_count; i++) {
                        REG_TRACE(0x400, TarnIO_printf(Tarn_TarnIO_stderr(),
                                                       "%*s  %sgot %ld (%d) as best, looking at %ld (%d)%s\n", (int)(REG_TRACE_INDENT + 2 * stack_depth), "",
                                                       TL_colors[4], (long)best, (int)words[best].wordnum, (long)i,
                                                       (int)words[i].wordnum, TL_colors[5]));
                        if (words[i].wordnum < words[best].wordnum)
                            best = i;
                    }
                    const struct trie_accepted tmp = words[best];
                    words[best] = words[RS.trie.accepted_count - 1];
                    words[RS.trie.accepted_count - 1] = tmp;
                    best = RS.trie.accepted_count - 1;
                }
                const U16 wordnum = words[best].wordnum;
                position = words[best].endpos;
                NEXTCHR();
                RS.trie.accepted_count--;
                // A word with an entry in the jump table continues at its own place, counted from
                // the trie node. The others go on with the node after the trie.
                regnode *const to = RS.trie.jump_table && RS.trie.jump_table[wordnum]
                                        ? RS.trie.node + RS.trie.jump_table[wordnum]
                                        : RS.trie.after;
                REG_TRACE(0xFF00, {
                    if (RS.trie.accepted_count == 0)
                        TarnIO_printf(Tarn_TarnIO_stderr(), "%*s  %sonly one match left: #%d <%s>%s\n", (int)(REG_TRACE_INDENT + 2 * stack_depth), "",
                                      TL_colors[4], (int)wordnum, S_trie_word_text(rexi, RS.trie.node, wordnum),
                                      TL_colors[5]);
                    else if (my_trace_word() & 0x400)
                        TarnIO_printf(Tarn_TarnIO_stderr(), "%*s  %strying alternation #%d <%s> at node #%d %s\n",
                                      (int)(REG_TRACE_INDENT + 2 * stack_depth), "", TL_colors[4], (int)wordnum,
                                      S_trie_word_text(rexi, RS.trie.node, wordnum), (int)(to - rexi->program),
                                      TL_colors[5]);
                });
                // The last word leaves nothing to come back for, so it runs in the present record
                // without a push. With a CUTGROUP in the pattern the record is still needed, as
                // the place where the cut ends.
                if (RS.trie.accepted_count == 0 && !cutgroup_seen) {
                    FREETMPS;
                    LEAVE;
                    scan = to;
                    continue;
                }
                ms->input_pos = position;
                PUSH_YES_STATE_GOTO(TRIE_next, to);
            }
        case TRIE_next:
            // The LEAVE below undoes what code blocks localised since the trie was entered, so
            // their last result is copied out first.
            S_keep_result(outer_result);
            FREETMPS;
            LEAVE;
            goto yes;

        /* ---- Lookaround and independent groups. ---- */
        case IFMATCH:
        case UNLESSM:
            RS.ifmatch.wanted = scan->type == IFMATCH;
            if (scan->flags) {
                // The flags hold how many characters a lookbehind goes back, 0 for a lookahead.
                // The result is null when there are fewer before position.
                char *const s = utf8_target ? Tarn_reghopmaybe3(position, -(SSize_t)scan->flags, ms->subject_base)
                                : position - ms->subject_base >= scan->flags ? position - scan->flags : nullptr;
                // The body cannot match with too little text before it. A positive lookbehind
                // fails, a negative one succeeds and goes on behind its body, and as a condition
                // it gives the matching truth value.
                if (!s) {
                    if (eval_mode) {
                        eval_mode = 0;
                        cond_result = !RS.ifmatch.wanted;
                        next = ARG(scan) ? scan + ARG(scan) : nullptr;
                        break;
                    }
                    if (RS.ifmatch.wanted)
                        goto no;
                    next = ARG(scan) ? scan + ARG(scan) : nullptr;
                    break;
                }
                ms->input_pos = s;
            } else {
                ms->input_pos = position;
            }
            goto do_ifmatch;
        case SUSPEND:
            RS.ifmatch.wanted = 1;
            ms->input_pos = position;
        do_ifmatch:
            RS.ifmatch.node = scan;
            RS.ifmatch.as_condition = eval_mode;
            eval_mode = 0;
            // On success the body comes back to this record past whatever it pushed, so its
            // remaining choices are forgotten. That makes a lookaround or an independent group
            // match in one way only.
            PUSH_YES_STATE_GOTO(IFMATCH_A, REGNODE_AFTER(scan));
        case IFMATCH_A_fail:
            // After this flip wanted means "the assertion holds" in both cases. A failed body
            // turns the 1 of IFMATCH into 0 and the 0 of UNLESSM into 1, and the code below need
            // not know which way it came.
            RS.ifmatch.wanted = !RS.ifmatch.wanted;
            /* FALLTHROUGH */
        case IFMATCH_A:
            if (RS.ifmatch.as_condition) {
                cond_result = RS.ifmatch.wanted != 0;
            } else if (!RS.ifmatch.wanted) {
                goto no;
            }
            // An independent group keeps the text it matched, while a lookaround goes back to
            // where it began.
            if (RS.ifmatch.node->type == SUSPEND)
                position = ms->input_pos;
            else
                position = ms->input_pos = st->saved_position;
            NEXTCHR();
            scan = RS.ifmatch.node;
            next = ARG(scan) ? scan + ARG(scan) : nullptr;
            scan = next;
            continue;

        /* ---- Code blocks. ---- */
        case EVAL: {
            // A block run at the position where the surrounding call began may be part of an
            // endless recursion, so such runs are counted and limited. Progress sets the count
            // back to 0.
            if (active_eval && active_eval->saved_position == position) {
                if (++no_progress_count > no_progress_limit)
                    Tarn_croak("EVAL without pos change exceeded limit in regex");
            } else {
                no_progress_count = 0;
            }
            COP *const cop = TL_curcop;
            SV *const ret = S_run_code_block(rex_sv, rexi, ARG(scan), position, success_name);
            // Matches made by the block can have changed which pattern the engine's last-match
            // record names.
            if (ms->eval_scope_set)
                ms->engine_curpm->op_pmregexp = rex_sv;
            if (eval_mode == 0) {
                // The result variable is localised before it is set, so backtracking past this
                // block brings back the value from the block before.
                Tarn_sv_setsv_flags(Tarn_save_scalar(TL_replgv), ret, SVarg_GET_MAGIC);
                break;
            }
            if (eval_mode == 1) {
                eval_mode = 0;
                cond_result = SvTRUE(ret);
                break;
            }
            eval_mode = 0;
            REGEXP *const re = S_code_block_pattern(ret, cop);
            /* the save stack owns the inner pattern, so that a croak while it runs cannot leak it */
            SAVEFREESV(re);
            struct regexp *const inner = RX_BODY(re);
            // The inner pattern looks at the same subject buffer without owning it; with
            // RXf_COPY_DONE cleared it is not taken for its own copy.
            inner->subbeg = rex->subbeg;
            inner->sublen = rex->sublen;
            RXp_SUBJECT_WHOLE(inner);
            inner->extflags &= ~(U32)RXf_COPY_DONE;
            REG_TRACE(0xFF00, my_debug_start_match(re, utf8_target, position, ms->subject_end, "Matching embedded"));
            // open_starts is indexed by group number, 0 included, so it has to be larger than the
            // group count. The new size leaves room to spare: 10 groups give 18 entries.
            if (inner->group_count >= ms->open_starts_size) {
                const U64 size = (3 * (U64)inner->group_count) / 2 + 3;
                if (size > (U64)I32_MAX)
                    Tarn_croak("%s", TL_memory_wrap);
                ms->open_starts_size = (U32)size;
                Renew(ms->open_starts, (size_t)size, char *);
            }
            RS.eval.close_group = 0;
            // Two marks surround the saved captures. Success unwinds to capture_mark, below the
            // block, and drops it; failure unwinds to scope_mark, above it, and then pops it to
            // get the outer captures back.
            RS.eval.capture_mark = Tarn_regcppush(0);
            RS.eval.scope_mark = TL_savestack_ix;
            // Switched after the push, which had to save the outer pattern's offsets and counts
            // through the old pointers.
            ms->offsets = inner->offs;
            ms->last_paren_ptr = &inner->lastparen;
            ms->last_close_paren_ptr = &inner->lastcloseparen;
            inner->lastparen = 0;
            inner->lastcloseparen = 0;
            ms->input_pos = position;
            ms->paren_count = 0;
            ms->cache_wait_max = 0;
            // The difference between the two patterns' UTF-8 flags. Applying it with exclusive or
            // once enters the inner pattern, and applying it again goes back, whichever of the two
            // is UTF-8.
            RS.eval.toggled_flags = (ms->match_flags & MSf_UTF8_PATTERN) ^ (SvUTF8(re) ? MSf_UTF8_PATTERN : 0);
            ms->match_flags ^= RS.eval.toggled_flags;
            RS.eval.prev_pattern = rex_sv;
            RS.eval.prev_curlyx = cur_curlyx;
            rex_sv = re;
            rex = inner;
            rexi = inner->program;
            if (ms->eval_scope_set)
                ms->engine_curpm->op_pmregexp = rex_sv;
            // The inner pattern must not see the loops of the outer one; the record keeps them for
            // the return.
            cur_curlyx = nullptr;
            RS.eval.after = next;
            RS.eval.prev_eval = active_eval;
            active_eval = st;
            PUSH_YES_STATE_GOTO(EVAL_AB, rexi->program + 1);
        }

        /* ---- Recursion. ---- */
        case GOSUB:
        case GOSTART: {
            const U32 group = scan->type == GOSUB ? ARG(scan) : 0;
            // Calling a group at the place where its own call began would go on for ever, so that
            // is an error at once. Calls of other groups without progress are allowed up to the
            // limit.
            if (active_eval && active_eval->saved_position == position) {
                if (active_eval->u.eval.close_group == group)
                    Tarn_croak("Infinite recursion in regex");
                if (++no_progress_count > no_progress_limit)
                    Tarn_croak("Pattern subroutine nesting without pos change exceeded limit in regex");
            } else {
                no_progress_count = 0;
            }
            /* the pattern that runs is the running one: it gains no reference a croak could leak */
            regnode *const start = scan->type == GOSUB ? scan + ARG2L(scan) : rexi->program + 1;
            RS.eval.close_group = group;
            /* entering the inner pattern, which is this one again */
            RS.eval.capture_mark = Tarn_regcppush(0);
            RS.eval.scope_mark = TL_savestack_ix;
            *ms->last_paren_ptr = 0;
            *ms->last_close_paren_ptr = 0;
            ms->input_pos = position;
            ms->paren_count = 0;
            ms->cache_wait_max = 0;
            RS.eval.toggled_flags = 0;
            RS.eval.prev_pattern = rex_sv;
            RS.eval.prev_curlyx = cur_curlyx;
            cur_curlyx = nullptr;
            RS.eval.after = next;
            RS.eval.prev_eval = active_eval;
            active_eval = st;
            PUSH_YES_STATE_GOTO(EVAL_AB, start);
        }
        // Reached on overall success, while the yes chain unwinds through both the records of
        // calls and those of returns from them. The running pattern, flags and offsets are set
        // back before the success is passed further down.
        case EVAL_AB:
            RETURN_TO_PREV_PATTERN();
            /* the capture block is dropped without restoring; entries above it are restored */
            LEAVE_TO(RS.eval.capture_mark);
            ms->offsets = rex->offs;
            POINT_AT_RUNNING_PATTERN();
            LEAVE_INNER_PATTERN();
            goto yes;
        case EVAL_AB_fail:
            RETURN_TO_PREV_PATTERN();
            // The failed pattern may have left input_pos anywhere; the position popped with this
            // record is the one the call began at.
            ms->input_pos = position;
            LEAVE_TO(RS.eval.scope_mark);
            /* the restored counts belong to the pattern running again, not to the one left (which the save
               stack may have freed by now) */
            POINT_AT_RUNNING_PATTERN();
            Tarn_regcppop(rex);
            LEAVE_INNER_PATTERN();
            goto no_silent;

        /* ---- Ends. ---- */
        case ACCEPT:
            if (ARG(scan)) {
                // ACCEPT jumps over the rest of the pattern, so the groups still open have to be
                // closed here at the present position. The walk follows the program, skips groups
                // numbered above the last one opened and stops at the outermost group to close or
                // at the end of the call.
                for (regnode *c = scan; c && c->type != END; c = Tarn_regnext(c)) {
                    if (c->type != CLOSE)
                        continue;
                    const U32 m = ARG(c);
                    if ((I32)m > last_open)
                        continue;
                    OFFS[m].start = (I32)(ms->open_starts[m] - ms->subject_base);
                    OFFS[m].end = (I32)(position - ms->subject_base);
                    if (m > LASTPAREN)
                        LASTPAREN = m;
                    LASTCLOSEPAREN = m;
                    if (m == ARG(scan) || CLOSES_EVAL_GROUP(m))
                        break;
                }
            }
            /* FALLTHROUGH */
        case END:
        fake_end:
            // Returning from a call pushes a record of its own, because the called part may still
            // hold choices. If what follows the call fails, EVAL_AB_fail on this record brings the
            // inner pattern and its captures back, and backtracking goes on inside it.
            if (active_eval) {
                /* the inner pattern matched: the outer one runs on after the call */
                struct backtrack_state *const ret = active_eval;
                RS.eval.toggled_flags = ret->u.eval.toggled_flags;
                ms->match_flags ^= RS.eval.toggled_flags;
                RS.eval.prev_pattern = rex_sv;
                rex_sv = ret->u.eval.prev_pattern;
                rex = RX_BODY(rex_sv);
                rexi = rex->program;
                if (ms->eval_scope_set)
                    (ms->engine_curpm->op_pmregexp = rex_sv);
                RS.eval.prev_curlyx = cur_curlyx;
                cur_curlyx = ret->u.eval.prev_curlyx;
                // These are the inner captures, saved so that backtracking into the call finds
                // them again.
                RS.eval.capture_mark = Tarn_regcppush(0);
                POINT_AT_RUNNING_PATTERN();
                RS.eval.scope_mark = TL_savestack_ix;
                ms->input_pos = position;
                {
                    const I32 here = TL_savestack_ix;
                    // The outer captures lie deeper in the save stack, below entries that are
                    // still needed. The index is lowered just for the pop, which only reads, and
                    // then set back, so those entries stay and the block can be read again after
                    // another way through the call.
                    TL_savestack_ix = ret->u.eval.scope_mark;
                    Tarn_regcppop(rex);
                    TL_savestack_ix = here;
                }
                RS.eval.prev_eval = ret;
                active_eval = ret->u.eval.prev_eval;
                RS.eval.close_group = 0;
                if (no_progress_count)
                    no_progress_count--;
                PUSH_YES_STATE_GOTO(EVAL_AB, ret->u.eval.after);
            }
            // The caller asks for a match that reaches at least min_end. A shorter one counts as a
            // failure, and backtracking looks for another.
            if (position < reginfo->min_end) {
                REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(),
                                                "%sMatch possible, but length=%ld is smaller than requested=%ld, "
                                                "failing!%s\n", TL_colors[4], (long)(position - attempt_start),
                                                (long)(reginfo->min_end - attempt_start), TL_colors[5]));
                goto no_silent;
            }
            ms->input_pos = position;
            goto yes;
        // Ends a sub-match, such as the body of a lookaround, and reports to the nearest record on
        // the yes chain.
        case SUCCEED:
            REG_TRACE(0xFF00, S_trace_say(stack_depth, "subpattern success..."));
            ms->input_pos = position;
            goto yes;

        /* ---- Verbs. ---- */
        case COMMIT:
            // Puts the cut at the end of the subject, which leaves no later starting point. The
            // rest is as for PRUNE.
            reginfo->cut_point = ms->subject_end;
            /* FALLTHROUGH */
        case PRUNE:
            ms->input_pos = position;
            if (!scan->flags)
                success_name = fail_name = (SV *)rexi->data_slots->data[ARG(scan)];
            // Passing the verb has no effect yet. Its record takes effect when the rest fails and
            // backtracking arrives at COMMIT_next_fail.
            PUSH_STATE_GOTO(COMMIT_next, next);
        case COMMIT_next_fail:
            no_retry = 1;
            goto no;
        case MARKPOINT:
            RS.mark.prev_mark = last_mark;
            RS.mark.mark_name = success_name = fail_name = (SV *)rexi->data_slots->data[ARG(scan)];
            // Marks form a chain through prev_mark, newest first, that SKIP searches by name.
            // Leaving the mark, by success or failure, takes it off again.
            last_mark = st;
            ms->input_pos = RS.mark.mark_pos = position;
            PUSH_YES_STATE_GOTO(MARKPOINT_next, next);
        case MARKPOINT_next:
            last_mark = RS.mark.prev_mark;
            goto yes;
        case MARKPOINT_next_fail:
            // A SKIP further on named this mark. The cut is set to the character before it, unless
            // the mark is where the attempt started and nothing would be skipped. Clearing
            // skip_to_mark keeps an outer mark of the same name from moving the cut again.
            if (skip_to_mark && Tarn_sv_eq(skip_to_mark, RS.mark.mark_name)) {
                if (RS.mark.mark_pos > attempt_start)
                    reginfo->cut_point = utf8_target ? Tarn_reghopmaybe3(RS.mark.mark_pos, -1, ms->subject_base)
                                                     : RS.mark.mark_pos - 1;
                skip_to_mark = nullptr;
                fail_name = RS.mark.mark_name;
            }
            last_mark = RS.mark.prev_mark;
            // The mark just left no longer counts, so the name reported on success falls back to
            // the one before it.
            success_name = last_mark ? last_mark->u.mark.mark_name : nullptr;
            goto no;
        case SKIP:
            ms->input_pos = position;
            if (scan->flags) {
                RS.mark.mark_name = nullptr;
                RS.mark.mark_pos = position;
                PUSH_STATE_GOTO(SKIP_next, next);
            } else {
                SV *const name = (SV *)rexi->data_slots->data[ARG(scan)];
                // A named SKIP works only if a mark of that name has been passed. Without one the
                // loop runs out and the node does nothing.
                for (struct backtrack_state *m = last_mark; m; m = m->u.mark.prev_mark) {
                    if (Tarn_sv_eq(m->u.mark.mark_name, name)) {
                        RS.mark.mark_name = name;
                        PUSH_STATE_GOTO(SKIP_next, next);
                    }
                }
            }
            break;
        case SKIP_next_fail:
            // With a name the cut is left to the MARKPOINT record, which is reached during the
            // unwinding. Without one it is set here from the position of the SKIP.
            if (RS.mark.mark_name) {
                skip_to_mark = RS.mark.mark_name;
            } else {
                if (RS.mark.mark_pos > attempt_start)
                    reginfo->cut_point = utf8_target ? Tarn_reghopmaybe3(RS.mark.mark_pos, -1, ms->subject_base)
                                                     : RS.mark.mark_pos - 1;
                if (last_mark)
                    fail_name = last_mark->u.mark.mark_name;
            }
            no_retry = 1;
            goto no;
        case CUTGROUP:
            ms->input_pos = position;
            RS.mark.mark_name = success_name = scan->flags ? nullptr : (SV *)rexi->data_slots->data[ARG(scan)];
            PUSH_STATE_GOTO(CUTGROUP_next, next);
        case CUTGROUP_next_fail:
            // The pair of flags abandons the rest of the current alternative but not the whole
            // attempt: records are failed along the yes chain until an alternation clears both.
            cutgroup_pending = true;
            no_retry = 1;
            if (RS.mark.mark_name)
                fail_name = RS.mark.mark_name;
            goto no;

        /* ---- Simple quantifiers. ---- */
        case CURLYN:
            RS.curly.group = scan->flags;
            // Both counts are raised at once, because this node has no OPEN and CLOSE for its
            // group. Later saves and clears then include it.
            if ((U32)RS.curly.group > ms->paren_count)
                ms->paren_count = (U32)RS.curly.group;
            if ((U32)RS.curly.group > LASTPAREN)
                LASTPAREN = (U32)RS.curly.group;
            RS.curly.min = ARG1(scan);
            RS.curly.max = ARG2(scan);
            RS.curly.body = Tarn_regnext(REGNODE_AFTER(scan)); /* past the group's opening */
            // When the group itself is being called, the call covers one repetition and returns
            // after it.
            if (active_eval && active_eval->u.eval.close_group == (U32)RS.curly.group && active_eval->u.eval.close_group)
                RS.curly.min = RS.curly.max = 1;
            goto repeat;
        case CURLY:
            RS.curly.group = 0;
            RS.curly.min = ARG1(scan);
            RS.curly.max = ARG2(scan);
            RS.curly.body = REGNODE_AFTER(scan);
            goto repeat;
        case STAR:
            RS.curly.min = 0;
            RS.curly.max = INFINITE_COUNT;
            RS.curly.group = 0;
            RS.curly.body = scan + 1;
            goto repeat;
        case PLUS:
            RS.curly.min = 1;
            RS.curly.max = INFINITE_COUNT;
            RS.curly.group = 0;
            RS.curly.body = scan + 1;
        // Shared by the four simple quantifiers, whose body is a single one-character node.
        // Repeats can therefore be counted by Tarn_regrepeat and given back by stepping over
        // characters, with one record for the whole run instead of one for each repeat.
        repeat:
            RS.curly.after = next;
            if (RS.curly.max < RS.curly.min)
                goto no;
            S_char_hints(next, active_eval, &RS.curly.hint1, &RS.curly.hint2);
            ms->input_pos = position;
            if (minimal_next) {
                minimal_next = false;
                // The required repeats are taken in one go. Fewer than that and no count can work.
                if (RS.curly.min > 0 && Tarn_regrepeat(rex_sv, RS.curly.body, RS.curly.min) < RS.curly.min)
                    goto no;
                RS.curly.count = RS.curly.min;
                position = ms->input_pos;
                NEXTCHR();
                RS.curly.scope_mark = TL_savestack_ix;
                // Without a known first character the continuation is tried after each further
                // repeat. With one, the code skips to the next place where that character stands.
                if (RS.curly.hint1 == NO_CHAR_HINT)
                    goto curly_try_b_min;
                RS.curly.last_pos = position;
                // max_pos is the last place where the continuation may start. Without an upper
                // count it is the start of the subject's last character.
                if (RS.curly.max == INFINITE_COUNT) {
                    char *m = ms->subject_end - 1;
                    if (utf8_target)
                        while (m > position && UTF8_IS_CONTINUATION(*m))
                            m--;
                    RS.curly.max_pos = m;
                } else if (utf8_target) {
                    char *m = position;
                    for (I32 n = RS.curly.max - RS.curly.min; n > 0 && m + UTF8SKIP(m) <= ms->subject_end; n--)
                        m += UTF8SKIP(m);
                    RS.curly.max_pos = m;
                } else {
                    // With position 10, a minimum of 2 and a maximum of 5, three more repeats are
                    // allowed and the limit is 13, or the last byte of the subject if that comes
                    // sooner.
                    char *m = position + (RS.curly.max - RS.curly.min);
                    if (m > ms->subject_end - 1)
                        m = ms->subject_end - 1;
                    RS.curly.max_pos = m;
                }
                goto curly_try_b_min_known;
            }
            RS.curly.count = Tarn_regrepeat(rex_sv, RS.curly.body, RS.curly.max);
            position = ms->input_pos;
            NEXTCHR();
            if (RS.curly.count < RS.curly.min)
                goto no;
            // Before an end-of-string anchor it is useless to give back more than one character.
            // The minimum is raised to the full count, or to one less if the run ends in a newline
            // that the anchor may stand before. EOS accepts nothing but the very end and gets no
            // such step.
            if (RS.curly.count > RS.curly.min && next && TL_regkind[next->type] == EOL && next->type != MEOL) {
                RS.curly.min = RS.curly.count;
                if (ms->input_pos > ms->subject_base && ms->input_pos[-1] == '\n' && next->type != EOS)
                    RS.curly.min--;
            }
            RS.curly.scope_mark = TL_savestack_ix;
            goto curly_try_b_max;

        // The continuation failed at this place. Its changes are undone, and the search for the
        // hint resumes one character further on, with last_pos marking up to where the body is
        // known to match.
        case CURLY_B_min_known_fail:
            if (RS.curly.group && RS.curly.count)
                OFFS[RS.curly.group].end = -1;
            ms->input_pos = position;
            LEAVE_TO(RS.curly.scope_mark);
            RS.curly.last_pos = position;
            position = CHAR_FWD(position);
            RS.curly.count++;
            /* FALLTHROUGH */
        curly_try_b_min_known: {
            I32 n;
            if (utf8_target) {
                // n is the number of characters between last_pos and the place found, which the
                // body still has to match. It begins at 1 when the failure case has already moved
                // on by one.
                n = position == RS.curly.last_pos ? 0 : 1;
                while (position <= RS.curly.max_pos && !S_hint_at(position, RS.curly.hint1, RS.curly.hint2)) {
                    position += UTF8SKIP(position);
                    n++;
                }
            } else {
                while (position <= RS.curly.max_pos && !S_hint_at(position, RS.curly.hint1, RS.curly.hint2))
                    position++;
                n = (I32)(position - RS.curly.last_pos);
            }
            if (position > RS.curly.max_pos)
                goto no;
            if (n) {
                RS.curly.count += n;
                // The search looked for the continuation's character alone. Now the body is run
                // over the characters skipped, and if it does not match them all, no later place
                // can be reached either.
                ms->input_pos = RS.curly.last_pos;
                if (Tarn_regrepeat(rex_sv, RS.curly.body, n) < n)
                    goto no;
            }
            ms->input_pos = position;
            NEXTCHR();
            goto curly_set_group_push_min_known;
        }
        curly_set_group_push_min_known:
            S_set_repeat_group(RS.curly.group, RS.curly.count, position);
            if (CLOSES_EVAL_GROUP(RS.curly.group))
                goto fake_end;
            PUSH_STATE_GOTO(CURLY_B_min_known, RS.curly.after);

        curly_try_b_min:
            S_set_repeat_group(RS.curly.group, RS.curly.count, position);
            if (CLOSES_EVAL_GROUP(RS.curly.group))
                goto fake_end;
            ms->input_pos = position;
            PUSH_STATE_GOTO(CURLY_B_min, RS.curly.after);
        case CURLY_B_min_fail:
            if (RS.curly.group && RS.curly.count)
                OFFS[RS.curly.group].end = -1;
            LEAVE_TO(RS.curly.scope_mark);
            ms->input_pos = position;
            // The continuation failed after count repeats, so one more is tried from the same
            // place. If the body cannot match there, the lazy quantifier has no further count to
            // offer.
            if (Tarn_regrepeat(rex_sv, RS.curly.body, 1) == 1) {
                RS.curly.count++;
                position = ms->input_pos;
                NEXTCHR();
                if (RS.curly.count <= RS.curly.max || (RS.curly.max == INFINITE_COUNT && RS.curly.count > 0))
                    goto curly_try_b_min;
            }
            goto no;

        curly_try_b_max:
            if (CLOSES_EVAL_GROUP(RS.curly.group))
                goto fake_end;
            // Checking the hint first saves a push for places where the continuation cannot begin.
            // For a*ab on "aaab" the run is 3 and stops before 'b', which is not the hint 'a'; one
            // step back, at offset 2, the continuation is tried and matches.
            if (RS.curly.hint1 != NO_CHAR_HINT && !S_hint_at(ms->input_pos, RS.curly.hint1, RS.curly.hint2))
                goto curly_b_max_fail;
            S_set_repeat_group(RS.curly.group, RS.curly.count, position);
            PUSH_STATE_GOTO(CURLY_B_max, RS.curly.after);
        case CURLY_B_max_fail:
            if (RS.curly.group && RS.curly.count)
                OFFS[RS.curly.group].end = -1;
            LEAVE_TO(RS.curly.scope_mark);
        curly_b_max_fail:
            RS.curly.count--;
            if (RS.curly.count < RS.curly.min)
                goto no;
            // Going back one character undoes one repeat, since the body is one character wide.
            position = ms->input_pos = S_hop(position, -1);
            NEXTCHR();
            goto curly_try_b_max;

        /* ---- CURLYM: a fixed-length body. ---- */
        case CURLYM:
            // Repeats a body whose matches have one fixed length. Each repeat returns to this same
            // record, so the stack does not grow with the count and the body is not backtracked
            // into; repeats are given back by stepping over body_len characters.
            RS.curlym.node = scan;
            RS.curlym.body = REGNODE_AFTER(scan);
            if (scan->flags) {
                if (scan->flags > ms->paren_count)
                    ms->paren_count = scan->flags;
                if (scan->flags > LASTPAREN)
                    LASTPAREN = scan->flags;
                RS.curlym.body = Tarn_regnext(RS.curlym.body);
            }
            RS.curlym.after = next;
            RS.curlym.body_len = 0;
            RS.curlym.count = 0;
            RS.curlym.minimal = minimal_next;
            minimal_next = false;
            RS.curlym.hint1 = CHAR_HINT_UNSET;
            RS.curlym.scope_mark = TL_savestack_ix;
            // A lazy loop first takes its minimum, a greedy one as many as it can up to the
            // maximum. If that number is 0, the body is not tried at all.
            if ((RS.curlym.minimal ? ARG1(scan) : ARG2(scan)) == 0)
                goto curlym_do_b;
        curlym_do_a:
            ms->input_pos = position;
            PUSH_YES_STATE_GOTO(CURLYM_A, RS.curlym.body);
        case CURLYM_A: {
            const I32 bound = RS.curlym.minimal ? ARG1(RS.curlym.node) : ARG2(RS.curlym.node);
            position = st->saved_position;
            RS.curlym.count++;
            if (RS.curlym.count == 1) {
                // Measured once, after the first repeat, and in characters, because the steps back
                // are made in characters too.
                RS.curlym.body_len = utf8_target ? (SSize_t)Tarn_utf8_length((const U8 *)position,
                                                                             (const U8 *)ms->input_pos)
                                                 : ms->input_pos - position;
                // An empty body would match for ever at the same place, so the count is set
                // straight to the number wanted.
                if (RS.curlym.body_len == 0)
                    RS.curlym.count = bound;
            }
            position = ms->input_pos;
            NEXTCHR();
            if (active_eval && active_eval->u.eval.close_group && RS.curlym.node->flags &&
                active_eval->u.eval.close_group == RS.curlym.node->flags)
                goto fake_end;
            if (bound == INFINITE_COUNT || RS.curlym.count < bound)
                goto curlym_do_a;
            goto curlym_do_b;
        }
        case CURLYM_A_fail:
            // A repeat that fails has consumed nothing: position is the end of the last good one.
            // A greedy loop with enough repeats goes on to the continuation from there.
            LEAVE_TO(RS.curlym.scope_mark);
            if (RS.curlym.minimal || RS.curlym.count < ARG1(RS.curlym.node) ||
                CLOSES_EVAL_GROUP(RS.curlym.node->flags))
                goto no;
        curlym_do_b:
            ms->input_pos = position;
            if (RS.curlym.hint1 == CHAR_HINT_UNSET)
                S_char_hints(RS.curlym.after, active_eval, &RS.curlym.hint1, &RS.curlym.hint2);
            if (RS.curlym.hint1 != NO_CHAR_HINT && !S_hint_at(ms->input_pos, RS.curlym.hint1, RS.curlym.hint2))
                goto curlym_b_fail;
            if (RS.curlym.node->flags) {
                const U32 paren = RS.curlym.node->flags;
                if (RS.curlym.count) {
                    // The group holds the last repeat, which lies body_len characters before the
                    // current end.
                    char *const s = utf8_target ? Tarn_reghop3(ms->input_pos, -RS.curlym.body_len, ms->subject_base)
                                                : ms->input_pos - RS.curlym.body_len;
                    OFFS[paren].start = (I32)(s - ms->subject_base);
                    OFFS[paren].end = (I32)(ms->input_pos - ms->subject_base);
                } else {
                    OFFS[paren].end = -1;
                }
                if (CLOSES_EVAL_GROUP(paren)) {
                    if (RS.curlym.count)
                        goto fake_end;
                    goto no;
                }
            }
            PUSH_STATE_GOTO(CURLYM_B, RS.curlym.after);
        case CURLYM_B_fail:
            LEAVE_TO(RS.curlym.scope_mark);
        curlym_b_fail:
            if (RS.curlym.minimal) {
                // A lazy loop takes one more repeat after a failed continuation, unless it has
                // reached its maximum.
                if (ARG2(RS.curlym.node) != INFINITE_COUNT && RS.curlym.count == ARG2(RS.curlym.node))
                    goto no;
                goto curlym_do_a;
            }
            if (RS.curlym.count == ARG1(RS.curlym.node))
                goto no;
            RS.curlym.count--;
            // With a body of two characters and three repeats ending at offset 6, this leaves two
            // repeats ending at 4, and the continuation is tried again.
            position = utf8_target ? Tarn_reghop3(position, -RS.curlym.body_len, ms->subject_base)
                                   : position - RS.curlym.body_len;
            NEXTCHR();
            goto curlym_do_b;

        /* ---- General loops. ---- */
        case CURLYX: {
            assert(next);
            // The loop's WHILEM stands right before next. If a NOTHING node stands there instead,
            // its offset leads on to the real successor.
            if ((next - 1)->type == NOTHING)
                next = next + ARG(next);
            // The captures above this floor are those made inside the loop, which each iteration
            // saves. It is capped at LASTPAREN, as groups above that are not set yet.
            I32 floor = scan->flags;
            if ((U32)floor > LASTPAREN)
                floor = (I32)LASTPAREN;
            RS.curlyx.prev_curlyx = cur_curlyx;
            RS.curlyx.scope_mark = TL_savestack_ix;
            RS.curlyx.paren_floor = floor;
            RS.curlyx.min = ARG1(scan);
            RS.curlyx.max = ARG2(scan);
            RS.curlyx.body = REGNODE_AFTER(scan);
            RS.curlyx.after = next;
            RS.curlyx.minimal = minimal_next;
            minimal_next = false;
            // The machine goes to WHILEM before the body has run at all. It adds one on arrival,
            // so the count starts at -1 and reads 0 there.
            RS.curlyx.iter_count = -1;
            RS.curlyx.last_iter_pos = nullptr;
            cur_curlyx = st;
            ms->input_pos = position;
            PUSH_YES_STATE_GOTO(CURLYX_end, next - 1);
        }
        case CURLYX_end:
            cur_curlyx = RS.curlyx.prev_curlyx;
            goto yes;
        case CURLYX_end_fail:
            LEAVE_TO(RS.curlyx.scope_mark);
            cur_curlyx = RS.curlyx.prev_curlyx;
            goto no;

        case WHILEM: {
            assert(cur_curlyx);
            struct backtrack_state *const cx = cur_curlyx;
            // n is the number of iterations finished. The increment belongs to this visit, and the
            // failure paths that leave it take it back.
            const I32 n = ++cx->u.curlyx.iter_count;
            RS.whilem.saved_last_iter_pos = cx->u.curlyx.last_iter_pos;
            RS.whilem.cache_byte = 0;
            RS.whilem.cache_bit = 0;
            ms->input_pos = position;
            // Below the minimum there is no choice to make: the body must run again.
            if (n < cx->u.curlyx.min) {
                cx->u.curlyx.last_iter_pos = position;
                PUSH_STATE_GOTO(WHILEM_A_pre, cx->u.curlyx.body);
            }
            // The last iteration matched nothing, so another would do the same without end. The
            // loop is taken as finished, and the match goes on behind it.
            if (position == cx->u.curlyx.last_iter_pos)
                goto whilem_continuation;
            if (scan->flags) {
                // For loops that use the cache, the upper four bits of the flags give the number
                // of such loops and the lower four this loop's own number, counted from 1.
                const U32 bits = scan->flags >> 4;
                const U64 len = (U64)(ms->subject_end - ms->subject_base);
                if (!ms->cache_wait_max) {
                    ms->cache_wait_max = Tarn_reg_cache_wait(len, bits);
                    ms->cache_wait_left = ms->cache_wait_max;
                }
                // The countdown reaches 0 once and goes below it afterwards. At that moment the
                // cache is cleared or allocated; before it, the loop runs without one and pays
                // nothing for it.
                if (ms->cache_wait_left-- == 0) {
                    /* sized for every (position, loop) bit of the subject */
                    const U64 size = Tarn_reg_cache_bytes(len, bits);
                    if (size > (U64)(~(size_t)0 >> 1))
                        Tarn_croak("%s", TL_memory_wrap);
                    if (ms->pos_cache && ms->pos_cache_size >= size) {
                        Zero(ms->pos_cache, size, char);
                    } else {
                        Safefree(ms->pos_cache);
                        Newxz(ms->pos_cache, size, char);
                        ms->pos_cache_size = (STRLEN)size;
                    }
                }
                if (ms->cache_wait_left < 0 && ms->pos_cache) {
                    const U64 bit = Tarn_reg_cache_bit((U64)(position - ms->subject_base), bits, scan->flags & 0xF);
                    const U64 byte = bit / 8;
                    if (byte < ms->pos_cache_size) {
                        /* a recorded failure: this visit pushed nothing that would take its count back */
                        if (ms->pos_cache[byte] & (1 << (bit % 8))) {
                            cx->u.curlyx.iter_count--;
                            goto no;
                        }
                        // Noted in the record, so that whilem_cache_fail can mark this pair of
                        // position and loop if the visit fails. A cache_bit of 0 means that the
                        // visit is not to be recorded.
                        RS.whilem.cache_byte = byte;
                        RS.whilem.cache_bit = 1U << (bit % 8);
                    }
                }
            }
            // A lazy loop tries what follows first. cur_curlyx has to name the enclosing loop
            // meanwhile, because the next WHILEM met there belongs to that one.
            if (cx->u.curlyx.minimal) {
                RS.whilem.saved_curlyx = cur_curlyx;
                cur_curlyx = cx->u.curlyx.prev_curlyx;
                RS.whilem.capture_mark = Tarn_regcppush(cx->u.curlyx.paren_floor);
                RS.whilem.scope_mark = TL_savestack_ix;
                PUSH_YES_STATE_GOTO(WHILEM_B_min, RS.whilem.saved_curlyx->u.curlyx.after);
            }
            /* a maximum of INFINITE_COUNT is no limit: the loop goes on past it (warned once below) */
            if (n < cx->u.curlyx.max || cx->u.curlyx.max == INFINITE_COUNT) {
                // A greedy loop saves the captures and runs the body again. last_iter_pos is set
                // to this place, so that the next visit can recognise an iteration that matched
                // nothing.
                RS.whilem.capture_mark = Tarn_regcppush(cx->u.curlyx.paren_floor);
                cx->u.curlyx.last_iter_pos = position;
                RS.whilem.scope_mark = TL_savestack_ix;
                PUSH_STATE_GOTO(WHILEM_A_max, cx->u.curlyx.body);
            }
            goto whilem_continuation;
        }
        whilem_continuation:
            if (cur_curlyx->u.curlyx.iter_count >= INFINITE_COUNT && !(ms->match_flags & MSf_WARNED) &&
                Tarn_ckwarn(packWARN(WARN_REGEXP))) {
                ms->match_flags |= MSf_WARNED;
                Tarn_warner(packWARN(WARN_REGEXP), "%s limit (%d) exceeded", "Complex regular subexpression recursion",
                            INFINITE_COUNT - 1);
            }
            // From here the part behind the loop runs, so the enclosing loop becomes the current
            // one. The record keeps this loop for both ways back.
            RS.whilem.saved_curlyx = cur_curlyx;
            cur_curlyx = cur_curlyx->u.curlyx.prev_curlyx;
            PUSH_YES_STATE_GOTO(WHILEM_B_max, RS.whilem.saved_curlyx->u.curlyx.after);
        case WHILEM_B_min:
        case WHILEM_B_max:
            cur_curlyx = RS.whilem.saved_curlyx;
            goto yes;
        case WHILEM_A_min_fail:
            LEAVE_TO(RS.whilem.scope_mark);
            Tarn_regcppop(rex);
            /* FALLTHROUGH */
        case WHILEM_A_pre_fail:
            // Takes back the two changes this visit made to the loop's record, so that earlier
            // iterations find it as they left it.
            cur_curlyx->u.curlyx.last_iter_pos = RS.whilem.saved_last_iter_pos;
            cur_curlyx->u.curlyx.iter_count--;
            goto whilem_cache_fail;
        case WHILEM_A_max_fail:
            LEAVE_TO(RS.whilem.scope_mark);
            Tarn_regcppop(rex);
            ms->input_pos = position;
            // The further iteration failed, but the ones before it stand: the captures are put
            // back and the part behind the loop is tried from this place.
            goto whilem_continuation;
        case WHILEM_B_max_fail:
            cur_curlyx = RS.whilem.saved_curlyx;
            cur_curlyx->u.curlyx.last_iter_pos = RS.whilem.saved_last_iter_pos;
            cur_curlyx->u.curlyx.iter_count--;
            goto whilem_cache_fail;
        case WHILEM_B_min_fail:
            cur_curlyx = RS.whilem.saved_curlyx;
            LEAVE_TO(RS.whilem.scope_mark);
            Tarn_regcppop(rex);
            // Leaving the loop here did not work out, so one more iteration is tried if the
            // maximum allows it.
            if (cur_curlyx->u.curlyx.iter_count < cur_curlyx->u.curlyx.max ||
                cur_curlyx->u.curlyx.max == INFINITE_COUNT) {
                ms->input_pos = cur_curlyx->u.curlyx.last_iter_pos = position;
                RS.whilem.capture_mark = Tarn_regcppush(cur_curlyx->u.curlyx.paren_floor);
                RS.whilem.scope_mark = TL_savestack_ix;
                PUSH_STATE_GOTO(WHILEM_A_min, cur_curlyx->u.curlyx.body);
            }
            if (cur_curlyx->u.curlyx.iter_count >= INFINITE_COUNT && !(ms->match_flags & MSf_WARNED) &&
                Tarn_ckwarn(packWARN(WARN_REGEXP))) {
                ms->match_flags |= MSf_WARNED;
                Tarn_warner(packWARN(WARN_REGEXP), "%s limit (%d) exceeded", "Complex regular subexpression recursion",
                            INFINITE_COUNT - 1);
            }
            cur_curlyx->u.curlyx.iter_count--;
        whilem_cache_fail:
            // Both ways on from this position have failed, so the pair is marked and a later visit
            // can fail at once. The size is checked again because a cache may have been set up
            // anew since the bit was noted.
            if (RS.whilem.cache_bit && RS.whilem.cache_byte < ms->pos_cache_size)
                ms->pos_cache[RS.whilem.cache_byte] |= (char)RS.whilem.cache_bit;
            goto no;

        default: {
            TarnIO err = Tarn_TarnIO_stderr();
            TarnIO_printf(err, "%lx %d\n", (unsigned long)(uintptr_t)scan, state_num);
            Tarn_croak("regexp memory corruption");
        }
        }

        scan = next;
        continue;

    push_yes_state:
        RS.yes.prev_yes = yes_state;
        yes_state = st;
        /* FALLTHROUGH */
    push_state:
        stack_depth++;
        // position is stored before it is replaced by input_pos, so popping the record gives back
        // the place at which its node stood.
        st->saved_position = position;
        st = S_step_up(st);
        TL_regmatch_state = st;
        REG_TRACE(0x80000 | 0x200000, S_trace_stack(S_step_back_view(st), stack_depth, yes_state));
        position = ms->input_pos;
        NEXTCHR();
        continue;

    yes:
        // Success of a sub-match, or of the whole match when the chain is empty. Records between
        // here and the one on the chain are dropped without being resumed, which is how choices
        // inside a finished sub-match are forgotten.
        if (yes_state) {
            assert(st != yes_state);
            while (!S_in_slab(TL_regmatch_slab, yes_state)) {
                stack_depth -= (U32)(st - TL_regmatch_slab->states);
                TL_regmatch_slab = TL_regmatch_slab->prev;
                // One past the last record of the slab below, so that the subtraction counts its
                // records too. With slabs of 50, going from index 3 of one slab to index 48 of the
                // one before takes off 3 and then 2.
                st = TL_regmatch_slab->states + BACKTRACK_SLAB_RECORDS;
            }
            stack_depth -= (U32)(st - yes_state);
            st = yes_state;
            yes_state = RS.yes.prev_yes;
            TL_regmatch_state = st;
            // With no_retry set this is a failure that uses the same path, and a _fail state
            // expects position to be its record's own, as after a pop.
            if (no_retry) {
                position = st->saved_position;
                NEXTCHR();
            }
            state_num = st->resume_kind + no_retry;
            goto reenter_switch;
        }
        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "%sMatch successful!%s\n", TL_colors[4],
                                        TL_colors[5]));
        if (ms->eval_scope_set)
            S_keep_result(outer_result);
        result = true;
        goto final_exit;

    no:
        REG_TRACE(0xFF00, TarnIO_printf(Tarn_TarnIO_stderr(), "%*s  %sfailed...%s\n",
                                        (int)(REG_TRACE_INDENT + 2 * stack_depth), "", TL_colors[4], TL_colors[5]));
    no_silent:
        // Plain choice points are passed over: only records on the yes chain are resumed, in their
        // _fail state, so that they can restore what they changed. With none left the attempt is
        // over.
        if (no_retry) {
            if (yes_state)
                goto yes;
            goto final_exit;
        }
        if (stack_depth == 0)
            goto final_exit;
        st = S_step_down(st);
        TL_regmatch_state = st;
        position = st->saved_position;
        NEXTCHR();
        REG_TRACE(0x80000, {
            my_dump_exec_pos(position, scan, ms->subject_end, ms->subject_base, attempt_start, utf8_target);
            const bool y = st == yes_state;
            const bool m = st == last_mark;
            TarnIO_printf(Tarn_TarnIO_stderr(), "    %*spop %s%s%s%s%s\n", (int)(2 * stack_depth), "",
                          TL_reg_name[st->resume_kind], y || m ? "[" : "", y ? "Y" : "", m ? "M" : "",
                          y || m ? "]" : "");
        });
        stack_depth--;
        // A popped record that was on the yes chain has to leave it, or a later success would
        // return to a record that has been given up.
        if (st == yes_state)
            yes_state = RS.yes.prev_yes;
        state_num = st->resume_kind + 1;
        goto reenter_switch;
    }
    Tarn_croak("corrupted regexp pointers");

// Both outcomes end here. The captures stay in the pattern's offsets for the caller, while
// whatever the match put on the save stack is undone below.
final_exit:
    if (rex->internal_flags & INTF_VERBARG_SEEN)
        S_set_verb_names(result, fail_name, success_name);
    /* With nothing saved above it, the match's own entry comes off at once (its three cells). */
    if (TL_savestack_ix == saved_scope + 3) {
        TL_savestack_ix = saved_scope;
        S_restore_backtrack_stack(entry_state);
    }
    else
        LEAVE_SCOPE(saved_scope);
    return result;
}
