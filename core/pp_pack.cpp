// pp_pack.cpp: pack and unpack: the template scanner, both engines, compressed integers, uuencoding and the
// character-mode helpers that move bytes in and out of UTF-8 data.
#include <math.h>
#include <string.h>

#include "tarn.h"
#include "pp.h"
#include "pp_num.h"

/* ---- Template state: one record per group level, copied on the native stack. ---- */

#define TPLc_NONE 0
// The kind keeps a written count apart from the default: 'a' and 'a1' both leave count at 1, yet
// '%' without a count means 16 bits, '%1' means one, and unpack refuses a written count on the
// item after '/'. A bracketed count, digits or template, ends up as a number too.
#define TPLc_NUMBER 1
#define TPLc_STAR 2

// The TPLf_ flags stay below 0x100 and the TPLm_ modifiers start there, so one `flags` word can
// hold the scan state together with the byte order that an enclosing group hands down to its
// letters.
#define TPLf_PACK 0x01
#define TPLf_COMMA_WARNED 0x02
#define TPLf_SLASH 0x04
#define TPLf_DATA_UTF8 0x08
#define TPLf_ONE_VALUE 0x10
#define TPLf_CHAR_MODE 0x20
// Set for input that arrived as UTF-8, as opposed to byte input that was upgraded because the
// template needs it. Unpacked strings keep their UTF-8 flag in the first case and are turned back
// into bytes in the second.
#define TPLf_WAS_UTF8 0x40

// Modifier bits sit just above the eight bits of the letter, so 's!' is 's' plus 0x100 and falls
// in the second half of the 512-entry property table, while the two byte-order bits lie outside
// that index.
#define TPLm_BANG 0x100
#define TPLm_BIG 0x200
#define TPLm_LITTLE 0x400
// Not a template modifier: pack adds it to the code it gives S_uni_to_bytes, where it selects the
// warning category and the word "pack" in the message.
#define TPLm_PACKING 0x800
#define TPLm_ENDIAN (TPLm_BIG | TPLm_LITTLE)
#define TPL_LETTER(code) ((code) & 0xff)
/* The code without its byte order: letter plus 256 for '!'; indexes `packprops`. */
#define TPL_PROPS_INDEX(code) ((code) & 0x1ff)

// The size is a minimum here: a character or a compressed integer takes at least one byte but may
// take more. Pack therefore reserves no room for such items in advance, and they get no compiled
// plan.
#define PROPf_VARIES 0x40
// In scalar context unpack cuts the count of a sized item to one value unless a checksum needs the
// whole run. Letters with this bit are cut to one even under a checksum.
#define PROPf_NO_SUM 0x80
#define PROP_SIZE(p) ((p) & 0x3f)

#define MAX_GROUP_LEVEL 100

struct template_cache;

// What a level of the template needs to go on scanning. It holds plain values and borrowed
// pointers, so copying it forks the scan: pack copies it to look one symbol ahead, and a [] count
// copies it to measure without moving the original.
struct template_state {
    const char *pat_cur;
    const char *pat_end;
    // The two ends of a group's body: just after its '(' and at the matching ')'. The scanner sets
    // them when it meets '(', and the engines then run that range as a level of its own.
    const char *group_begin;
    const char *group_close;
    I32 code;
    I32 count;
    U32 count_kind;
    I32 level;
    U32 flags;
    // A byte offset and not a pointer, because the pack target may move when it grows. It is the
    // origin for '@' and '.', so an upgrade or a truncation of the target has to adjust it in the
    // states that go on being used.
    STRLEN data_start;
    // The enclosing level, followed by '.' with a count above 1 and by the helpers that correct
    // group starts. In pack it points at the parent's lookahead state, in unpack at the parent's
    // saved state.
    template_state *outer;
    template_cache *cache;  /* the scanned symbols of this template text, or null */
    const char *cache_base; /* the template's first byte, which the cached offsets count from */
    U32 sym;                /* how many symbols have been taken */
};

static U8 S_packprops[512];

// Fills the table the first time it is called. Entries left at 0 have no fixed size: the engines
// either handle such a letter in a case of its own or refuse it as an invalid type.
static void S_init_packprops(void)
{
    static bool done;
    if (done)
        return;
    // Each value combines a size with the property bits: 0x88 is 8 bytes plus the no-sum bit, 0x41
    // is one byte at least, and 0xc1 is one byte at least plus the no-sum bit.
    static const struct {
        const char *letters;
        U8 prop;
    } plain[] = {{"cC", 1}, {"sSnv", 2}, {"iIlLNVf", 4}, {"qQjJdF", 8}, {"p", 0x88}, {"UW", 0x41}, {"w", 0xc1}};
    // The sizes with '!' go 256 entries higher. Of the listed letters 'l' and 'L' change size,
    // from 4 bytes to 8; the others keep theirs but need an entry, as a size of 0 would make them
    // invalid.
    static const struct {
        const char *letters;
        U8 prop;
    } bang[] = {{"sSnv", 2}, {"iINV", 4}, {"lL", 8}};
    for (const auto &e : plain)
        for (const char *p = e.letters; *p; p++)
            S_packprops[(U8)*p] = e.prop;
    for (const auto &e : bang)
        for (const char *p = e.letters; *p; p++)
            S_packprops[256 + (U8)*p] = e.prop;
    done = true;
}

static const char *S_action(const template_state *st)
{
    return (st->flags & TPLf_PACK) ? "pack" : "unpack";
}

static bool S_is_template_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Reads a decimal count whose first digit the caller has already seen, stores it in `out` and
// returns the position after the last digit.
static const char *S_get_num(const char *p, I32 *out)
{
    I32 value = *p++ - '0';
    while (isDIGIT(*p)) {
        // Tested before another digit is added, so the multiplication cannot overflow: the largest
        // value let through is 214748363, which with a 9 appended gives 2147483639, still below
        // the I32 limit of 2147483647.
        if (value >= 214748364)
            Tarn_croak("pack/unpack repeat count overflow");
        value = value * 10 + (*p++ - '0');
    }
    *out = value;
    return p;
}

/* Nesting deeper than this cannot belong to a template that scans: it has more open groups than the
   engines allow. The walk stops there instead of recursing without bound over outside input. */
#define MAX_BRACKET_DEPTH (2 * MAX_GROUP_LEVEL + 2)

static const char *S_group_end_at(const char *p, const char *end, char closing, int depth, const template_state *st);

static const char *S_group_end(const char *p, const char *end, char closing, const template_state *st)
{
    return S_group_end_at(p, end, closing, 0, st);
}

// Finds the matching closer by recursion: an inner '(' or '[' is skipped with its whole body, so
// in "(a[2])" the search for ')' steps over "[2]". Brackets inside a '#' comment do not count. A
// closer of the other kind is passed over as an ordinary character. The result points at the
// closer itself, and running out of text croaks.
static const char *S_group_end_at(const char *p, const char *end, char closing, int depth, const template_state *st)
{
    if (depth > MAX_BRACKET_DEPTH)
        Tarn_croak("Too deeply nested ()-groups in %s", S_action(st));
    while (p < end) {
        const char c = *p;
        if (S_is_template_space(c)) {
            p++;
            continue;
        }
        if (c == closing)
            return p;
        if (c == '#') {
            while (p < end && *p != '\n')
                p++;
            continue;
        }
        if (c == '(')
            p = S_group_end_at(p + 1, end, ')', depth + 1, st);
        else if (c == '[')
            p = S_group_end_at(p + 1, end, ']', depth + 1, st);
        p++;
    }
    Tarn_croak("No group ending character '%c' found in template", closing);
}

static bool S_next_symbol(template_state *st);

// Adds up the bytes that a template stands for, which is how x[template] gets its count. For "s
// x!4 l" the total runs 2, then 4 after two bytes of alignment, then 8. The scan uses up `st`, so
// callers pass a copy.
static I32 S_measure_struct(template_state *st)
{
    I32 total = 0;
    while (S_next_symbol(st)) {
        if (st->count_kind == TPLc_STAR)
            Tarn_croak("Within []-length '*' not allowed in %s", S_action(st));
        // Byte order is dropped because it does not affect size. The '!' stays, since 'l' is 4
        // bytes and 'l!' is 8.
        const I32 code = st->code & ~TPLm_ENDIAN;
        const U8 props = S_packprops[TPL_PROPS_INDEX(code)];
        I32 count = st->count;
        // Wide enough for the product of two 31-bit numbers, so the range check below the switch
        // sees the true size before it is narrowed to I32.
        I64 add;
        if (PROP_SIZE(props)) {
            add = (I64)count * PROP_SIZE(props);
        } else {
            switch (code) {
            case '%':
                add = 0;
                break;
            case '(': {
                // The body is measured from 0, so 'X' in it cannot back up past the start of the
                // group, and 'x!' and 'X!' align relative to that start. One pass is enough, as
                // the result is multiplied by the group's count.
                template_state inner = *st;
                inner.pat_cur = st->group_begin;
                inner.pat_end = st->group_close;
                inner.level = st->level + 1;
                add = (I64)count * S_measure_struct(&inner);
                break;
            }
            case 'x': case 'a': case 'A': case 'Z':
                add = count;
                break;
            // Bits and hex digits round up to whole bytes: 9 bits give (9 + 7) / 8 = 2, and 3 hex
            // digits give (3 + 1) / 2 = 2.
            case 'b': case 'B':
                add = ((I64)count + 7) / 8;
                break;
            case 'h': case 'H':
                add = ((I64)count + 1) / 2;
                break;
            // A count after 'P' is the length of the string pointed at, not a repetition, so the
            // item is one 8-byte pointer whatever the count.
            case 'P':
                add = 8;
                break;
            case 'X' | TPLm_BANG:
                if (count == 0)
                    count = 1;
                // Backing up to a multiple becomes a plain 'X' of the remainder: with a total of
                // 7, 'X!4' backs up 7 % 4 = 3 and leaves 4.
                count = total % count;
                /* FALLTHROUGH */
            case 'X':
                if (count > total)
                    Tarn_croak("'X' outside of string in %s", S_action(st));
                add = -(I64)count;
                break;
            case 'x' | TPLm_BANG: {
                if (count == 0)
                    count = 1;
                // The distance forward to the next multiple: a total of 6 with 'x!4' has remainder
                // 2 and adds 2, while a total of 8 adds nothing.
                const I32 r = total % count;
                add = r ? count - r : 0;
                break;
            }
            // The size of these depends on the data or on a position in it, so no fixed length can
            // be given for them.
            case '@': case '.': case '/': case 'u':
            case '@' | TPLm_BANG: case '.' | TPLm_BANG:
                Tarn_croak("Within []-length '%c' not allowed in %s", TPL_LETTER(code), S_action(st));
            default:
                Tarn_croak("Invalid type '%c' in %s", TPL_LETTER(code), S_action(st));
            }
        }
        /* A size that does not fit the count's type cannot be a length of anything. */
        if (add + total > I32_MAX)
            Tarn_croak("pack/unpack repeat count overflow");
        total += (I32)add;
    }
    return total;
}

/* Kept out of line: the kept-symbol path that calls it stays short. */
__attribute__((noinline)) static bool S_scan_symbol(template_state *st)
{
    // A symbol is read in a fixed order: letter, group body, modifiers, count, then a '/' that may
    // follow space and comments. "s!<3 /" gives the letter 's' with the '!' and '<' bits, a count
    // of 3 and the slash flag. False means that only space, comments or commas were left.
    const char *p = st->pat_cur;
    const char *const end = st->pat_end;
    // The slash mark belongs to the symbol about to be read, so the previous one must not leak
    // into it. The other flags live on from symbol to symbol.
    st->flags &= ~(U32)TPLf_SLASH;
    while (p < end) {
        const char c = *p++;
        if (S_is_template_space(c))
            continue;
        if (c == '#') {
            while (p < end && *p++ != '\n') {
            }
            continue;
        }
        if (c == ',') {
            if (!(st->flags & TPLf_COMMA_WARNED) && Tarn_ckwarn(packWARN(WARN_UNPACK))) {
                st->flags |= TPLf_COMMA_WARNED;
                Tarn_warner(packWARN(WARN_UNPACK), "Invalid type ',' in %s", S_action(st));
            }
            continue;
        }
        I32 code = (U8)c;
        if (c == '(') {
            if (p < end && (isDIGIT(*p) || *p == '*' || *p == '['))
                Tarn_croak("()-group starts with a count in %s", S_action(st));
            // The body is skipped as a whole before modifiers and counts are read, so in "(sl)>2"
            // both the '>' and the 2 belong to the group.
            st->group_begin = p;
            p = S_group_end(p, end, ')', st);
            st->group_close = p;
            if (st->level >= MAX_GROUP_LEVEL)
                Tarn_croak("Too deeply nested ()-groups in %s", S_action(st));
            p++;
        }
        static const char endian_letters[] = "sSiIlLqQjJfFdDpP(";
        static const char bang_letters[] = "sSiIlLxXnNvV@.";
        // Byte order set on an enclosing group applies to the letters that accept one and to
        // nested groups; 'n' or 'a' inside such a group stays as it is. The bits join the code
        // only after the letter's own modifiers are read, so the two kinds of conflict get
        // different messages.
        I32 inherited = 0;
        if ((st->flags & TPLm_ENDIAN) && strchr(endian_letters, c))
            inherited = (I32)(st->flags & TPLm_ENDIAN);
        while (p < end && (*p == '!' || *p == '<' || *p == '>')) {
            const char m = *p;
            const char *allowed = m == '!' ? bang_letters : endian_letters;
            const I32 bit = m == '!' ? TPLm_BANG : m == '>' ? TPLm_BIG : TPLm_LITTLE;
            if (!strchr(allowed, c))
                Tarn_croak("'%c' allowed only after types %s in %s", m, allowed, S_action(st));
            if (bit != TPLm_BANG) {
                if ((code | bit) & TPLm_BIG && (code | bit) & TPLm_LITTLE)
                    Tarn_croak("Can't use both '<' and '>' after type '%c' in %s", c, S_action(st));
                // Catches a letter that contradicts its group: in "(s<)>" the inherited bit is '>'
                // and the letter brings '<', so the two together make up both byte-order bits.
                if (((code | bit | inherited) & TPLm_ENDIAN) == TPLm_ENDIAN)
                    Tarn_croak("Can't use '%c' in a group with different byte-order in %s", m, S_action(st));
            }
            // A repeated modifier changes nothing and only draws a warning. This is why two
            // modifiers in a row keep a template out of the kept ones: the scan has to run again
            // for the warning to come on later calls.
            if (code & bit)
                Tarn_ck_warner(packWARN(WARN_UNPACK), "Duplicate modifier '%c' after '%c' in %s", m, c,
                               S_action(st));
            code |= bit;
            p++;
        }
        code |= inherited;
        st->count = 1;
        st->count_kind = TPLc_NONE;
        if (p < end) {
            if (isDIGIT(*p)) {
                p = S_get_num(p, &st->count);
                st->count_kind = TPLc_NUMBER;
            } else if (*p == '*') {
                st->count_kind = TPLc_STAR;
                p++;
            } else if (*p == '[') {
                // The first character inside decides between the two forms: a digit means a plain
                // number, which has to fill the brackets, and otherwise the content is a template
                // whose size becomes the count. "x[3]" skips 3 bytes and "x[sl]" skips 2 + 4 = 6.
                const char *const inside = p + 1;
                const char *const close = S_group_end(inside, end, ']', st);
                if (isDIGIT(*inside)) {
                    const char *after = S_get_num(inside, &st->count);
                    if (after != close)
                        Tarn_croak("Malformed integer in [] in %s", S_action(st));
                } else {
                    // Measuring on a copy leaves the position of the outer scan alone. The copy
                    // carries no kept symbols either, because a template with '[' is not kept, so
                    // its scan cannot be confused with a recorded one.
                    template_state measure = *st;
                    measure.pat_cur = inside;
                    measure.pat_end = close;
                    st->count = S_measure_struct(&measure);
                }
                st->count_kind = TPLc_NUMBER;
                p = close + 1;
            }
        }
        /* A length marker may stand after white space and comments. */
        while (p < end) {
            if (S_is_template_space(*p)) {
                p++;
            } else if (*p == '#') {
                while (p < end && *p++ != '\n') {
                }
            } else {
                break;
            }
        }
        if (p < end && *p == '/') {
            // The slash is noted on the length item before it, and the position is left at the
            // item it counts. In "n/a*" the 'n' carries the flag and the next call reads 'a*'.
            st->flags |= TPLf_SLASH;
            p++;
            if (p < end && (isDIGIT(*p) || *p == '*' || *p == '['))
                Tarn_croak("'/' does not take a repeat count in %s", S_action(st));
        }
        st->code = code;
        st->pat_cur = p;
        return true;
    }
    // Parking at the end makes further calls return false again instead of rescanning the trailing
    // space.
    st->pat_cur = end;
    return false;
}

/* ---- Scanned templates, kept by their text. ----

   A template is scanned symbol by symbol on every call. A plain one (letters with their modifiers and
   counts, no groups, [] counts, '/' items, comments or commas) scans the same way every time, whatever the
   data, so the symbols of one complete scan are kept and handed out in order on later calls. A call that
   leaves the recorded path (the position differs from the recorded one) scans for itself from there.
   A scan that warns or dies never completes, so its messages come on every call, where they always did. */

struct template_symbol {
    // Offsets from the template's first byte, since later calls may have the same text at another
    // address. The range starts where the previous symbol ended, so leading space is inside it and
    // consecutive symbols join without a gap.
    U32 start;
    U32 end;
    I32 code;
    I32 count;
    U32 count_kind;
};

/* One item of a compiled plan (see S_build_plan). */
#define PLANk_NUMBER 0 /* a number of 2, 4 or 8 bytes */
#define PLANk_CHAR 1   /* c or C: one byte a value */
#define PLANk_STRING 2 /* a, A or Z */
#define PLANk_NULS 3   /* x: null bytes, skipped bytes in unpack */

// One symbol with its decisions taken in advance: which step to run, the item size, the conversion
// for either direction and whether to swap bytes. What depends on the call, such as the count
// behind a '*', is still worked out at each run.
struct plan_item {
    U8 kind;
    U8 letter;
    U8 size;        /* a number's bytes */
    U8 pack_conv;   /* a number's NUMc_ conversion in pack */
    U8 unpack_conv; /* and in unpack */
    bool swap;      /* stored in the other byte order than the host's */
    bool star;
    I32 count;
    U32 sym; /* the symbol it was made from */
};

// A kept text does not change, so its plan is tried once: the state moves from unknown to either
// none or ready and stays there until the templates are forgotten.
#define PLAN_UNKNOWN 0
#define PLAN_NONE 1
#define PLAN_READY 2

struct template_cache {
    char *text; /* a plain template's text; null in a free slot */
    STRLEN len;
    // Set when a recording scan reaches the end of the text. Until then `n` is only the progress
    // of the current recording, and neither the symbols nor a plan may be used from it.
    bool complete;
    U8 plan_state;
    U32 n;
    template_symbol *syms; /* room for len symbols: each takes at least one byte */
    plan_item *plan;       /* n items once the plan is ready */
};

#define TEMPLATE_CACHE_SLOTS 256
#define TEMPLATE_CACHE_PROBES 4
#define TEMPLATE_CACHE_MAX_LEN 128

/* Slots are filled once and never given to another text: a kept entry may be in use by a pack running
   further out (a tied argument's FETCH may pack again), so none is freed before the interpreter ends. */
static template_cache S_template_cache[TEMPLATE_CACHE_SLOTS];

/* Whether a template's scan is the same on every call. */
static bool S_is_plain_template(const char *pat, const char *end)
{
    bool after_modifier = false;
    for (const char *p = pat; p < end; p++) {
        const char c = *p;
        if (c == '(' || c == '[' || c == '/' || c == '#' || c == ',')
            return false;
        const bool modifier = c == '!' || c == '<' || c == '>';
        if (modifier && after_modifier)
            return false; /* two modifiers may repeat one, which warns */
        after_modifier = modifier;
    }
    return true;
}

// Gives the slot of this exact text, claiming a free one when it is new, or null when the template
// is too long, is not plain, or finds its four slots taken by other texts. Callers then scan as
// usual, so null costs speed and changes no result.
static template_cache *S_find_template(const char *pat, const char *end)
{
    const STRLEN len = (STRLEN)(end - pat);
    if (len == 0 || len > TEMPLATE_CACHE_MAX_LEN)
        return nullptr;
    /* a few bytes pick the slot; the whole text must match */
    const U32 hash = (U32)len * 31u + (U8)pat[0] * 7u + (U8)pat[len - 1] * 13u + (U8)pat[len / 2];
    // Slots are not emptied while packing goes on, so a free slot on the way proves that the text
    // is not stored further along. "n4", for instance, sums to 62 + 770 + 676 + 52 = 1560 and
    // starts at slot 1560 % 256 = 24.
    for (U32 probe = 0; probe < TEMPLATE_CACHE_PROBES; probe++) {
        template_cache *const c = &S_template_cache[(hash + probe) % TEMPLATE_CACHE_SLOTS];
        if (!c->text) {
            /* Only a template that is kept takes a slot: one that is not costs its scan for plainness. */
            if (!S_is_plain_template(pat, end))
                return nullptr;
            // The text is stored by length, without a closing NUL. The plan fields need no
            // setting: a free slot is all zero, which reads as an unknown plan.
            c->text = (char *)Tarn_safesysmalloc(len);
            memcpy(c->text, pat, len);
            c->len = len;
            c->syms = (template_symbol *)Tarn_safesysmalloc(len * sizeof(template_symbol));
            c->n = 0;
            c->complete = false;
            return c;
        }
        if (c->len == len && memcmp(c->text, pat, len) == 0)
            return c;
    }
    return nullptr;
}

static void S_build_plan(template_cache *c);

/* Starts a top-level scan of the template with its kept symbols `c` (or none). */
static void S_use_template_cache(template_state *st, template_cache *c)
{
    st->cache = c;
    // The offsets of the kept symbols count from here, so this has to run before the first symbol
    // is taken, while pat_cur still stands at the start of the text.
    st->cache_base = st->pat_cur;
    st->sym = 0;
    if (c && !c->complete)
        c->n = 0; /* record afresh: an earlier recording may have died half way */
}

/* Whether a kept template has a plan to run: it is made after the first complete scan. */
static bool S_plan_ready(template_cache *c)
{
    if (!c)
        return false;
    // The plan comes one call later than the recording: the first call runs the general engine and
    // fills in the symbols, and the next call with the same text builds the plan from them. A scan
    // cut short, as when scalar unpack has its value, leaves the template without a plan until
    // some call reaches the end.
    if (c->complete && c->plan_state == PLAN_UNKNOWN)
        S_build_plan(c);
    return c->plan_state == PLAN_READY;
}

/* Frees the kept templates; the interpreter's end, when no pack or unpack is running. */
void Tarn_pack_forget_templates(void)
{
    for (template_cache &c : S_template_cache) {
        Safefree(c.text);
        Safefree(c.syms);
        Safefree(c.plan);
        // Zeroing the slot makes it free again, so a later call could record into the table as if
        // it were new.
        c = template_cache{};
    }
}

/* The next symbol: the kept one when the scan is where the recorded one was, else scanned (and recorded
   while the template's first complete scan is being made). */
static bool S_next_symbol(template_state *st)
{
    template_cache *const c = st->cache;
    if (!c)
        return S_scan_symbol(st);
    // Two ways lead through here. With a complete record, a symbol is copied out when both its
    // index and the position agree. Without one, the text is scanned and the result appended,
    // provided this scan is still the one the record follows.
    const char *const base = st->cache_base;
    const U32 at = st->sym;
    if (c->complete) {
        if (at < c->n && st->pat_cur == base + c->syms[at].start) {
            const template_symbol *const y = &c->syms[at];
            st->flags &= ~(U32)TPLf_SLASH;
            st->code = y->code;
            st->count = y->count;
            st->count_kind = y->count_kind;
            st->pat_cur = base + y->end;
            st->sym = at + 1;
            return true;
        }
        // The end is also taken from the record, when the position is right behind the last
        // symbol. Moving to pat_end does what the scanner does after trailing space.
        if (at == c->n && st->pat_cur == base + (at ? c->syms[at - 1].end : 0)) {
            st->flags &= ~(U32)TPLf_SLASH;
            st->pat_cur = st->pat_end;
            return false;
        }
        // Only this state gives up the record; the entry remains valid for others. From here on
        // the state scans the text itself.
        st->cache = nullptr;
        return S_scan_symbol(st);
    }
    const char *const from = st->pat_cur;
    const bool found = S_scan_symbol(st);
    // Guards against two scans writing one record. An argument's code may pack with the same
    // template in the middle of an outer pack and restart the recording; the outer scan's index
    // then no longer fits `n`, so it scans on without recording.
    if (at == c->n && from == base + (at ? c->syms[at - 1].end : 0)) {
        if (found) {
            template_symbol *const y = &c->syms[at];
            y->start = (U32)(from - base);
            y->end = (U32)(st->pat_cur - base);
            y->code = st->code;
            y->count = st->count;
            y->count_kind = st->count_kind;
            c->n = at + 1;
        } else {
            c->complete = true;
        }
    }
    st->sym = at + 1;
    return found;
}

// Tells whether byte input has to be upgraded before unpacking: when the text begins with 'U', not
// counting comments, or has "U0" somewhere. "U*" and "a U0 C" do, "C U" does not. It reads raw
// text without the scanner, so a leading space already counts as something before the 'U'.
static bool S_need_utf8(const char *pat, const char *end)
{
    bool first = true;
    while (pat < end) {
        if (*pat == '#') {
            pat++;
            pat = (const char *)memchr(pat, '\n', end - pat);
            if (!pat)
                return false;
        } else if (*pat == 'U') {
            if (first || (pat + 1 < end && pat[1] == '0'))
                return true;
        } else {
            first = false;
        }
        pat++;
    }
    return false;
}

// The first character outside a comment, or 0 when there is none. Unpack starts in character mode
// unless this is 'U', in which case the items read the bytes of the UTF-8 form.
static char S_first_symbol(const char *pat, const char *end)
{
    while (pat < end) {
        if (*pat != '#')
            return *pat;
        pat++;
        pat = (const char *)memchr(pat, '\n', end - pat);
        if (!pat)
            return 0;
        pat++;
    }
    return 0;
}

/* ---- Character-mode and buffer helpers. ---- */

static U8 S_uni_to_byte(const char **s, const char *end, I32 code)
{
    // Reads one character and keeps its low eight bits, so U+0141 becomes 0x41, with a warning.
    // The position moves only after a successful decode; a malformed sequence croaks.
    STRLEN retlen;
    const UV val = Tarn_utf8n_to_uvuni((const U8 *)*s, end - *s, &retlen,
                                       Tarn_ckwarn(packWARN(WARN_UTF8)) ? 0 : UTF8dec_OK_ANY);
    if (retlen == 0 || retlen == (STRLEN)-1)
        Tarn_croak("Malformed UTF-8 string in '%c' format in unpack", TPL_LETTER(code));
    if (val >= 0x100)
        Tarn_ck_warner(packWARN(WARN_UNPACK), "Character in '%c' format wrapped in unpack", TPL_LETTER(code));
    *s += retlen;
    return (U8)val;
}

// Turns n characters into n bytes in `buf`. When the input ends too soon it returns false with
// `*s` unmoved, so a caller can stop in front of the incomplete item, though `buf` may be partly
// written. Malformed input does not stop it: the sequence is skipped by its nominal length and
// reported afterwards.
static bool S_uni_to_bytes(const char **s, const char *end, char *buf, I32 n, I32 code)
{
    const bool warn_utf8 = Tarn_ckwarn(packWARN(WARN_UTF8));
    // The first pass decodes quietly, so an attempt that ends in false reports nothing. Problems
    // are noted in `bad` and `wrapped` and reported once all n characters are in.
    const U32 flags = warn_utf8 ? UTF8dec_QUIET : (UTF8dec_QUIET | UTF8dec_OK_ANY);
    const char *const from = *s;
    const char *p = from;
    bool bad = false, wrapped = false;
    for (I32 i = 0; i < n; i++) {
        if (p >= end)
            return false;
        STRLEN retlen;
        const UV val = Tarn_utf8n_to_uvuni((const U8 *)p, end - p, &retlen, flags);
        if (retlen == 0 || retlen == (STRLEN)-1) {
            bad = true;
            p += UTF8SKIP(p);
        } else {
            p += retlen;
        }
        if (val >= 0x100)
            wrapped = true;
        buf[i] = (char)(U8)val;
    }
    if (bad) {
        /* Decode again loudly so that the decoder reports what it found. */
        const char *q = from;
        while (q < p && q < end) {
            STRLEN retlen;
            (void)Tarn_utf8n_to_uvuni((const U8 *)q, end - q, &retlen, warn_utf8 ? 0 : UTF8dec_OK_ANY);
            q += UTF8SKIP(q);
        }
        // Skipping a malformed sequence goes by the length its first byte announces, which may lie
        // beyond the input, so the position is pulled back to the end.
        if (p > end)
            p = end;
    }
    if (wrapped) {
        if (code & TPLm_PACKING)
            Tarn_ck_warner(packWARN(WARN_PACK), "Character(s) in '%c' format wrapped in %s", TPL_LETTER(code), "pack");
        else
            Tarn_ck_warner(packWARN(WARN_UNPACK), "Character(s) in '%c' format wrapped in %s", TPL_LETTER(code),
                           "unpack");
    }
    *s = p;
    return true;
}

// Writes each byte as the character of the same number: 0x41 stays one byte, 0xE9 becomes the pair
// C3 A9. The output can be twice as long as the input, and the caller must have made that room.
// Returns the end of what was written.
static char *S_bytes_to_uni(const U8 *bytes, STRLEN n, char *out)
{
    for (STRLEN i = 0; i < n; i++) {
        const U8 b = bytes[i];
        if (b < 0x80) {
            *out++ = (char)b;
        } else {
            *out++ = (char)UTF8_EIGHT_BIT_HI(b);
            *out++ = (char)UTF8_EIGHT_BIT_LO(b);
        }
    }
    return out;
}

static char *S_sv_exp_grow(SV *sv, STRLEN needed)
{
    const STRLEN cur = SvCUR(sv), len = SvLEN(sv);
    // The comparison is strict so that one byte is left over for the closing NUL. A buffer of 16
    // with 10 used takes 5 more as it is; for 6 it grows to 16 + 16 + 1 = 33. Growing may move the
    // buffer, so pointers into it must be taken from the result.
    if (len - cur > needed)
        return SvPVX(sv);
    return Tarn_sv_grow(sv, len + (needed > len ? needed : len) + 1);
}

/* Makes the pack target UTF-8; every level's group start moves with the bytes before it. */
static void S_marked_upgrade(SV *sv, template_state *st)
{
    if (SvUTF8(sv))
        return;
    // The group starts are corrected while the old bytes are still there to be counted. A byte of
    // 0x80 or above becomes two, so a start moves by the number of such bytes before it: after one
    // 0xE9 and an 'a', a start of 2 becomes 3.
    const U8 *const s = (const U8 *)SvPVX(sv);
    const STRLEN len = SvCUR(sv);
    for (template_state *g = st; g; g = g->outer) {
        if (g->data_start > len)
            Tarn_croak("panic: marks beyond string end");
        STRLEN high = 0;
        for (STRLEN i = 0; i < g->data_start; i++)
            high += s[i] >= 0x80;
        g->data_start += high;
    }
    (void)Tarn_sv_utf8_upgrade_flags_grow(sv, 0, 1);
    SvUTF8_on(sv);
}

/* ---- The uuencode tables and the bit counts. ---- */

static char S_uuemap[65];
// The inverse of the encoding map. Entries that are not filled stay 0, so both the space and the
// '`' written for zero decode to 0.
static U8 S_uudmap[256];
static U8 S_bitcount[256];

static void S_init_tables(void)
{
    static bool done;
    if (done)
        return;
    S_init_packprops();
    S_uuemap[0] = '`';
    for (int i = 1; i < 64; i++)
        S_uuemap[i] = (char)(0x20 + i);
    S_uuemap[64] = 0;
    for (int i = 1; i < 64; i++)
        S_uudmap[0x20 + i] = (U8)i;
    // The number of set bits in each byte value, with which a checksum over 'b' or 'B' handles
    // eight bits at a time.
    for (int i = 0; i < 256; i++) {
        int n = 0;
        for (int b = i; b; b >>= 1)
            n += b & 1;
        S_bitcount[i] = (U8)n;
    }
    done = true;
}

/* ---- Byte order. ---- */

static void S_swab(char *p, int n)
{
    /* the item sizes, in one instruction each */
    if (n == 2 || n == 4 || n == 8) {
        if (n == 2) {
            U16 v;
            memcpy(&v, p, 2);
            v = __builtin_bswap16(v);
            memcpy(p, &v, 2);
        } else if (n == 4) {
            U32 v;
            memcpy(&v, p, 4);
            v = __builtin_bswap32(v);
            memcpy(p, &v, 4);
        } else {
            U64 v;
            memcpy(&v, p, 8);
            v = __builtin_bswap64(v);
            memcpy(p, &v, 8);
        }
        return;
    }
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        const char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

/* Whether an item of this code is stored big-endian: n and N always, v and V never, the rest in host
   order unless '<' or '>' says otherwise. */
static bool S_big_endian(I32 code)
{
    const int letter = TPL_LETTER(code);
    if (letter == 'n' || letter == 'N')
        return true;
    if (letter == 'v' || letter == 'V')
        return false;
    if (code & TPLm_BIG)
        return true;
    if (code & TPLm_LITTLE)
        return false;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return true;
#else
    return false;
#endif
}

// Compared with S_big_endian to decide on a swap: the bytes are turned round when the two differ.
// On a little-endian host that is so for 'n' and 's>', and not for 'v' or a bare 's'.
static bool S_host_is_big(void)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return true;
#else
    return false;
#endif
}

/* The count that pads a string of `have` units up to a multiple of `count` ('x!'). */
static I32 S_pad_to_multiple(STRLEN have, I32 count)
{
    if (count == 0)
        count = 1;
    // With 6 units and a count of 4 the remainder is 2 and 2 more are needed; with 8 units nothing
    // is. A count of 0 was turned into 1 above, which also keeps the division defined.
    const STRLEN r = have % (STRLEN)count;
    return r ? (I32)(count - r) : 0;
}

/* The last position at a whole multiple of `count` characters from `start` up to `end` ('X!' in
   character mode); null when the walk runs past `end` inside a character. */
static const char *S_last_char_multiple(const char *start, const char *end, I32 count)
{
    if (count == 0)
        count = 1;
    // Characters differ in length, so the position has to be found by walking from the start. With
    // 7 characters and a count of 3, `last` is set after the third and the sixth, and the sixth is
    // the answer.
    const char *p = start, *last = start;
    I64 n = 0;
    while (p < end) {
        p += UTF8SKIP(p);
        if (++n % count == 0)
            last = p;
    }
    return last > end ? nullptr : last;
}

/* ---- The pack engine. ---- */

struct pack_args {
    SV **cur;
    SV **end;
    SSize_t items;      /* items left; decremented on every request, also past zero */
    SV *length_value;   /* the pending value of a '/' length item */
};

// Supplies the next value to pack. A pending '/' length is handed out without using up an
// argument. Once the arguments are gone the false value stands in, so missing values pack as 0 or
// as an empty string instead of failing.
static SV *S_next_arg(pack_args *a)
{
    if (a->length_value)
        return a->length_value;
    if (a->items-- > 0)
        return *a->cur++;
    return &TL_sv_no;
}

static IV S_arg_iv(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
}

static UV S_arg_uv(SV *sv)
{
    return SvIOK(sv) ? SvUVX(sv) : Tarn_sv_2uv_flags(sv, SVarg_GET_MAGIC);
}

/* Appends n bytes, as characters in character mode. */
static void S_put_bytes_grown(SV *cat, bool char_mode, const char *bytes, STRLEN n)
{
    char *buf = S_sv_exp_grow(cat, char_mode ? 2 * n : n);
    char *p = buf + SvCUR(cat);
    if (char_mode) {
        p = S_bytes_to_uni((const U8 *)bytes, n, p);
    } else {
        memcpy(p, bytes, n);
        p += n;
    }
    SvCUR_set(cat, p - buf);
}

/* The same, straight where the buffer has the room that S_sv_exp_grow would find. */
static inline void S_put_bytes(SV *cat, bool char_mode, const char *bytes, STRLEN n)
{
    if (!char_mode && SvLEN(cat) - SvCUR(cat) > n) {
        memcpy(SvPVX(cat) + SvCUR(cat), bytes, n);
        SvCUR_set(cat, SvCUR(cat) + n);
    } else {
        S_put_bytes_grown(cat, char_mode, bytes, n);
    }
}

// The count is in bytes, yet it serves character mode too: the fills used here are NUL and space,
// which are one byte long in UTF-8 as well, so n bytes are also n characters.
static inline void S_put_fill(SV *cat, char byte, STRLEN n)
{
    char *buf = SvLEN(cat) - SvCUR(cat) > n ? SvPVX(cat) : S_sv_exp_grow(cat, n);
    memset(buf + SvCUR(cat), byte, n);
    SvCUR_set(cat, SvCUR(cat) + n);
}

static void S_put_char(SV *cat, UV uv, UV flags)
{
    char *buf = S_sv_exp_grow(cat, UTF8_MAXBYTES + 1);
    char *p = (char *)Tarn_uvuni_to_utf8_flags((U8 *)buf + SvCUR(cat), uv, flags);
    SvCUR_set(cat, p - buf);
}

/* Lowers the group starts that lie beyond a truncated end. */
static void S_lower_marks(template_state *st, template_state *lookahead, STRLEN len)
{
    for (template_state *g = st; g; g = g->outer)
        if (g->data_start > len)
            g->data_start = len;
    // The lookahead copy is not on the chain of outer levels, but it becomes the state of this
    // level after the current item. If it were left out, its start could point beyond the
    // shortened string.
    if (lookahead->data_start > len)
        lookahead->data_start = len;
}

/* Moves the end of the target to `to` characters (or bytes) after `from`. */
static void S_pack_goto(SV *cat, bool chars, STRLEN from, I64 to, int letter, template_state *st,
                        template_state *lookahead)
{
    const STRLEN cur = SvCUR(cat);
    if (!chars) {
        // Must come before the addition, where a negative distance wraps as an unsigned number.
        // After the test the wrapped sum is right: from 10 with -3 gives 7.
        if (to < 0 && (STRLEN)(-to) > from)
            Tarn_croak("'%c' outside of string in pack", letter);
        const STRLEN target = from + to;
        // In byte mode a target beyond the end is reached by adding NULs and one before it by
        // cutting. With 5 bytes packed, '@8' adds 3 and '@2' leaves 2.
        if (target > cur) {
            S_put_fill(cat, 0, target - cur);
        } else {
            SvCUR_set(cat, target);
            S_lower_marks(st, lookahead, target);
        }
        return;
    }
    const char *const s = SvPVX(cat);
    if (to < 0) {
        const char *p = s + from;
        for (I64 i = 0; i < -to; i++) {
            if (p <= s)
                Tarn_croak("'%c' outside of string in pack", letter);
            do
                p--;
            while (p > s && UTF8_IS_CONTINUATION(*p));
        }
        SvCUR_set(cat, p - s);
        S_lower_marks(st, lookahead, p - s);
        return;
    }
    const char *p = s + from;
    const char *const e = s + cur;
    I64 n = to;
    // Walks forward over the characters already there. If they run out first, the `n` steps still
    // missing become NULs; if the walk finishes, the string is cut where it stopped.
    while (n > 0 && p < e) {
        p += UTF8SKIP(p);
        n--;
    }
    if (p > e)
        Tarn_croak("Malformed UTF-8 string in pack");
    if (n > 0) {
        S_put_fill(cat, 0, (STRLEN)n);
    } else {
        SvCUR_set(cat, p - s);
        S_lower_marks(st, lookahead, p - s);
    }
}

static void S_pack_w(SV *cat, bool char_mode, SV *arg);
static void S_pack_u(SV *cat, bool char_mode, SV *arg, I32 count);

static SV **S_pack_rec(SV *cat, template_state *st, SV **beglist, SV **endlist);

// Packs a group's body up to `count` times, running S_pack_rec on a copy of the state that is
// limited to the text between the parentheses. `args` moves on with every pass, and `char_mode` is
// shared with the caller because a string in the body may turn the target into UTF-8.
static void S_pack_group(SV *cat, template_state *st, template_state *lookahead, pack_args *args, I32 count,
                         bool star, bool *char_mode)
{
    // Just the byte-order bits that the enclosing level does not have yet. They are switched on
    // for the body and have to come off again for what follows the group.
    const U32 group_modifiers = (U32)st->code & ~st->flags & TPLm_ENDIAN;
    template_state group = *st;
    group.flags |= group_modifiers;
    group.pat_end = st->group_close;
    group.level = st->level + 1;
    // Points at the caller's lookahead and not at its current state, since the lookahead is what
    // the caller goes on with. Upgrades and cuts made inside the body thus reach the start offset
    // that will be used after the group.
    group.outer = lookahead;
    while (count-- > 0) {
        // A starred group ends when the arguments do. The test comes before the pass, so '(a)*'
        // without arguments packs nothing.
        if (star && args->items <= 0)
            break;
        if (*char_mode)
            group.flags |= TPLf_CHAR_MODE;
        else
            group.flags &= ~(U32)TPLf_CHAR_MODE;
        group.pat_cur = st->group_begin;
        const bool was_utf8 = SvUTF8(cat);
        SV **const before = args->cur;
        const STRLEN len_before = SvCUR(cat);
        args->cur = S_pack_rec(cat, &group, args->cur, args->end);
        // The body kept its own count of the arguments left, so the count is taken afresh from the
        // position it returned. This also undoes a count that had gone below zero.
        args->items = args->end - args->cur;
        if (SvUTF8(cat) && !was_utf8)
            *char_mode = true;
        /* A repetition that took no value and left the string as it was would do the same every time. */
        else if (args->cur == before && SvCUR(cat) == len_before && SvUTF8(cat) == was_utf8)
            break;
    }
    lookahead->flags = (group.flags & ~group_modifiers & ~(U32)TPLf_CHAR_MODE) | (lookahead->flags & TPLf_CHAR_MODE);
}

// Four cases by encoding. Byte text is copied byte by byte; UTF-8 text turns a byte target into
// UTF-8 first; in character mode its characters go in unchanged; in byte mode over a UTF-8 target
// each character is squeezed into one byte. In each case the count is measured in characters of
// the source.
static void S_pack_string(SV *cat, template_state *st, template_state *lookahead, SV *arg, int letter, I32 count,
                          bool star, bool *char_mode)
{
    STRLEN len;
    const char *src = SvPV(arg, len);
    const bool src_utf8 = SvUTF8(arg) && !IN_BYTES;
    const char pad = letter == 'A' ? ' ' : '\0';
    if (!src_utf8) {
        STRLEN width = star ? len + (letter == 'Z') : (STRLEN)count;
        STRLEN copy = len < width ? len : width;
        // 'Z' reserves the last place for a NUL. "hello" with 'Z5' copies 4 characters and fills
        // 1; "hi" with 'Z*' has width 3, copies 2 and fills 1. 'A' and 'a' use the whole width:
        // "hi" with 'A5' gets three spaces.
        if (letter == 'Z' && width > 0 && copy > width - 1)
            copy = width - 1;
        S_put_bytes(cat, *char_mode, src, copy);
        S_put_fill(cat, pad, width - copy);
        return;
    }
    if (!*char_mode && !SvUTF8(cat)) {
        S_marked_upgrade(cat, st);
        // The lookahead was copied before the upgrade and is not on the chain that
        // S_marked_upgrade corrects, so it needs the new flag and the moved start by hand.
        lookahead->flags |= TPLf_DATA_UTF8;
        lookahead->data_start = st->data_start;
        *char_mode = true;
    }
    const char *const end = src + len;
    if (*char_mode) {
        if (star) {
            // Byte mode on purpose: the source is UTF-8 already, and sending it through the
            // character-mode path would encode it a second time.
            S_put_bytes(cat, false, src, len);
            if (letter == 'Z')
                S_put_fill(cat, 0, 1);
            return;
        }
        I32 want = count;
        if (letter == 'Z' && want > 0)
            want--;
        const char *p = src;
        I32 got = 0;
        while (got < want && p < end) {
            p += UTF8SKIP(p);
            got++;
        }
        if (p > end)
            Tarn_croak("Malformed UTF-8 string in pack");
        // Copies whole characters up to `want` and then pads by the number missing. For 'Z3' on
        // five characters that is 2 characters, no padding and the closing NUL.
        S_put_bytes(cat, false, src, p - src);
        S_put_fill(cat, pad, (STRLEN)(want - got));
        if (letter == 'Z' && count > 0)
            S_put_fill(cat, 0, 1);
        return;
    }
    /* Byte mode over a UTF-8 target: each source character becomes one byte. */
    const STRLEN chars = Tarn_utf8_length((const U8 *)src, (const U8 *)end);
    STRLEN width = star ? chars + (letter == 'Z') : (STRLEN)count;
    STRLEN copy = chars < width ? chars : width;
    if (letter == 'Z' && width > 0 && copy > width - 1)
        copy = width - 1;
    char *buf = S_sv_exp_grow(cat, width + 1);
    char *out = buf + SvCUR(cat);
    const char *p = src;
    if (!S_uni_to_bytes(&p, end, out, (I32)copy, letter | TPLm_PACKING))
        Tarn_croak("panic: predicted utf8 length not available");
    memset(out + copy, pad, width - copy);
    SvCUR_set(cat, SvCUR(cat) + width);
}

/* The source of a bit or hex string: one byte, or one character of a UTF-8 source, at a time. */
static UV S_bits_next(const char **p, const char *end, bool utf8)
{
    if (!utf8)
        return (U8) * (*p)++;
    STRLEN retlen;
    const UV uv = Tarn_utf8n_to_uvuni((const U8 *)*p, end - *p, &retlen,
                                      Tarn_ckwarn(packWARN(WARN_UTF8)) ? 0 : UTF8dec_OK_ANY);
    if (retlen == 0 || retlen == (STRLEN)-1)
        Tarn_croak("Malformed UTF-8 string in pack");
    *p += retlen;
    return uv;
}

// Each source character gives one bit ('b', 'B') or one hex digit ('h', 'H'), gathered in `acc`
// until a byte is full. "101" with 'B3' becomes 0xA0, and "1f2e" with 'H4' becomes the bytes 1F
// 2E.
static void S_pack_bits(SV *cat, bool char_mode, SV *arg, int letter, I32 count, bool star)
{
    STRLEN len;
    const char *src = SvPV(arg, len);
    const bool utf8 = SvUTF8(arg) && !IN_BYTES;
    const char *const end = src + len;
    I64 n = star ? (I64)len : count;
    const bool hex = letter == 'h' || letter == 'H';
    // Worked out from the requested count before that is cut to the source length, because a short
    // source still fills its field: 'B16' on "1" writes 0x80 and then one NUL.
    const STRLEN field = hex ? (STRLEN)((n + 1) / 2) : (STRLEN)((n + 7) / 8);
    if (n > (I64)len)
        n = (I64)len;
    char *buf = S_sv_exp_grow(cat, char_mode ? 2 * field : field);
    TARN_UNUSED(buf);
    const STRLEN before = SvCUR(cat);
    U8 acc = 0;
    int filled = 0;
    STRLEN written = 0;
    char byte;
    for (I64 i = 0; i < n && src < end; i++) {
        const UV c = S_bits_next(&src, end, utf8);
        if (hex) {
            U8 nyb;
            // For letters the low four bits plus 9 give the digit: 'a' is 0x61, and 0x61 + 9 =
            // 0x6A ends in 10; 'F' is 0x46 and gives 0x4F, which ends in 15. Digits have their
            // value in the low four bits as they are.
            if (c < 0x100 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                nyb = (U8)((c + 9) & 0xf);
            else
                nyb = (U8)(c & 0xf);
            // The capital letter puts the first digit in the high half, the small one in the low
            // half. 'B' and 'b' differ in the same way, starting at bit 7 or at bit 0.
            if (letter == 'H')
                acc |= filled ? nyb : (U8)(nyb << 4);
            else
                acc |= filled ? (U8)(nyb << 4) : nyb;
            if (++filled == 2) {
                byte = (char)acc;
                S_put_bytes(cat, char_mode, &byte, 1);
                written++;
                acc = 0;
                filled = 0;
            }
        } else {
            if (c & 1)
                acc |= letter == 'B' ? (U8)(0x80 >> filled) : (U8)(1 << filled);
            if (++filled == 8) {
                byte = (char)acc;
                S_put_bytes(cat, char_mode, &byte, 1);
                written++;
                acc = 0;
                filled = 0;
            }
        }
    }
    // A last byte that is only partly filled is still written; its missing bits or digit stay 0.
    if (filled) {
        byte = (char)acc;
        S_put_bytes(cat, char_mode, &byte, 1);
        written++;
    }
    // A '*' field is not padded, because its size was counted from the source's bytes, and a UTF-8
    // source may have fewer characters than bytes.
    if (!star && written < field) {
        if (char_mode)
            S_put_fill(cat, 0, field - written);
        else
            S_put_fill(cat, 0, field - written);
    }
    TARN_UNUSED(before);
}

/* ---- The packed pointers. An address is followed by unpack only when pack 'p' or 'P' wrote it and the value
   it came from still holds that buffer, so that data from elsewhere can neither crash the interpreter nor
   read its memory. Each address maps to the value it was taken from; the value is trusted while it is a
   live string whose buffer still starts there, and its string bounds the read. Value heads stay in their
   arenas for the interpreter's life, so looking at the head of a value that has since died is safe: a dead
   head is a free one, or one that holds another value. Entries that no longer hold are swept out when the
   table fills, and the table goes before the arenas do. ---- */

struct packed_ptr {
    const char *addr;
    SV *sv;
};

static packed_ptr *S_packed;
static size_t S_packed_max; /* slots: 0 or a power of two */
// Counts occupied slots, including entries whose value has since changed or died; those go at the
// next sweep.
static size_t S_packed_used;

// Linear probing: returns the slot that holds addr, or the free slot where it belongs. The table
// must exist, and it must have a free slot or the search would not end; S_packed_remember sees to
// that by keeping it at most half full.
static size_t S_packed_slot(const char *addr)
{
    const size_t mask = S_packed_max - 1;
    size_t i = (size_t)((((UV)addr >> 3) * (UV)0x9e3779b97f4a7c15ULL) >> 32) & mask;
    while (S_packed[i].addr && S_packed[i].addr != addr)
        i = (i + 1) & mask;
    return i;
}

/* The value's string, when the value is still alive and its buffer starts at addr. */
static bool S_packed_holds(const packed_ptr *e)
{
    SV *const sv = e->sv;
    const svtype t = SvTYPE(sv);
    // The type is checked before the string slot is read, since other kinds of body may have no
    // such slot. Only a live string value gets as far as the comparison with the address.
    if (t == SVTYPE_FREE || !(t == SVt_PV || t == SVt_PVIV || t == SVt_PVNV || t == SVt_PVMG || t == SVt_PVLV))
        return false;
    return SvPOKp(sv) && SvPVX(sv) == e->addr;
}

/* Rebuilds the table from the entries that still hold, with room for as many again. */
static void S_packed_sweep(void)
{
    // Builds a new table instead of deleting in place, as removing entries from a probe sequence
    // would cut off the ones stored behind them. With no old table both loops do nothing, so the
    // first address gets its 64 slots this way too.
    packed_ptr *const old = S_packed;
    const size_t oldmax = S_packed_max;
    size_t live = 0;
    for (size_t i = 0; i < oldmax; i++)
        live += old[i].addr && S_packed_holds(&old[i]);
    size_t max = 64;
    // After a sweep at most a quarter of the slots are in use: 20 live entries ask for 80 and get
    // 128.
    while (max < 4 * live)
        max *= 2;
    Newxz(S_packed, max, packed_ptr);
    S_packed_max = max;
    S_packed_used = 0;
    for (size_t i = 0; i < oldmax; i++)
        if (old[i].addr && S_packed_holds(&old[i])) {
            S_packed[S_packed_slot(old[i].addr)] = old[i];
            S_packed_used++;
        }
    Safefree(old);
}

static void S_packed_remember(const char *addr, SV *sv)
{
    // Checked before the slot is looked up, because a sweep replaces the table and changes the
    // mask. With 64 slots the table takes 32 addresses; a request to store another gives 2 * 33 =
    // 66 and sweeps.
    if (2 * (S_packed_used + 1) > S_packed_max)
        S_packed_sweep();
    packed_ptr *const e = &S_packed[S_packed_slot(addr)];
    if (!e->addr)
        S_packed_used++;
    // An address already present is given to the newest value. The old owner's buffer must be gone
    // or changed if another value now starts there.
    e->addr = addr;
    e->sv = sv;
}

/* The value whose buffer pack wrote as addr, or null when addr is no such address (any more). */
static SV *S_packed_lookup(const char *addr)
{
    // Without a table the slot search would work with a mask made from 0 and read through a null
    // pointer.
    if (!S_packed_max)
        return nullptr;
    const packed_ptr *const e = &S_packed[S_packed_slot(addr)];
    return e->addr && S_packed_holds(e) ? e->sv : nullptr;
}

/* The string at an address read by unpack 'p' (len < 0: up to its NUL) or 'P' (len bytes). Only an address
   that pack wrote for a value that still holds it is followed, and never past that value's string. */
static SV *S_unpack_pointer(const char *ptr, I32 len)
{
    // Null is what pack writes for an undefined value, so it comes back as undefined and without a
    // warning.
    if (!ptr)
        return &TL_sv_undef;
    const char letter = len < 0 ? 'p' : 'P';
    SV *const sv = S_packed_lookup(ptr);
    if (!sv) {
        Tarn_ck_warner(packWARN(WARN_UNPACK), "Address in '%c' format was not packed for a live value in unpack", letter);
        return &TL_sv_undef;
    }
    const STRLEN cur = SvCUR(sv);
    // 'p' reads up to the first NUL but no further than the current length of the value, which may
    // have become shorter since it was packed.
    if (len < 0)
        return Tarn_sv_2mortal(Tarn_newSVpvn(ptr, strnlen(ptr, cur)));
    if ((STRLEN)len > cur) {
        Tarn_ck_warner(packWARN(WARN_UNPACK), "Length in 'P' format is longer than the packed value in unpack");
        return &TL_sv_undef;
    }
    return Tarn_sv_2mortal(Tarn_newSVpvn(ptr, (STRLEN)len));
}

/* Forgets every packed address: the values they name go with the interpreter. */
void Tarn_unpack_forget_pointers(void)
{
    Safefree(S_packed);
    S_packed = nullptr;
    S_packed_max = S_packed_used = 0;
}

// Writes the address of the argument's string buffer, or a null pointer when it is undefined, and
// records whose buffer it is so that unpack will follow it. The string itself is not copied: the
// address is good while the value lives and keeps that buffer.
static void S_pack_pointer(SV *cat, bool char_mode, SV *arg, I32 code)
{
    // Get magic runs once here; the conversions below are given no flag to run it again, so what
    // was tested is also what is packed.
    if (SvGMAGICAL(arg))
        (void)Tarn_mg_get(arg);
    char *ptr = nullptr;
    if (SvOK(arg)) {
        // A temporary goes away soon after the statement, and its buffer with it, so the packed
        // address would be stale by the time it is read.
        if ((SvTEMP(arg) || SvPADTMP(arg)) && !SvREADONLY(arg))
            Tarn_ck_warner(packWARN(WARN_PACK), "Attempt to pack pointer to temporary value");
        if (SvPOK(arg) || SvPOKp(arg))
            ptr = SvPVX(arg);
        else if (SvIOK(arg) || SvNOKp(arg) || SvFLAGS(arg) & SVp_IOK)
            ptr = Tarn_sv_2pv_flags(arg, nullptr, 0);
        else
            ptr = Tarn_sv_pvn_force_flags(arg, nullptr, 0);
        if (ptr)
            S_packed_remember(ptr, arg);
    }
    char bytes[sizeof(char *)];
    memcpy(bytes, &ptr, sizeof ptr);
    if (S_big_endian(code) != S_host_is_big())
        S_swab(bytes, (int)sizeof bytes);
    S_put_bytes(cat, char_mode, bytes, sizeof bytes);
}

/* Packs one number of a fixed-size letter. */
/* How a number item's value is taken and stored: the integer conversions of pack and the signedness of
   unpack's results differ for some letters ('n' packs a signed value and unpacks an unsigned one). */
#define NUMc_SIGNED 0
#define NUMc_UNSIGNED 1
#define NUMc_FLOAT 2
#define NUMc_DOUBLE 3

// The key is a letter with its '!' bit but without byte order. Callers have to make sure that it
// names a fixed-size number, as a letter not listed would be taken for a double.
static U8 S_number_conv(I32 key, bool packing)
{
    switch (key) {
    case 'n': case 'v':
        return packing ? NUMc_SIGNED : NUMc_UNSIGNED;
    case 'N' | TPLm_BANG: case 'V' | TPLm_BANG:
        return packing ? NUMc_UNSIGNED : NUMc_SIGNED;
    case 's': case 's' | TPLm_BANG: case 'n' | TPLm_BANG: case 'v' | TPLm_BANG:
    case 'i': case 'i' | TPLm_BANG: case 'l': case 'l' | TPLm_BANG: case 'q': case 'j':
        return NUMc_SIGNED;
    case 'S': case 'S' | TPLm_BANG: case 'I': case 'I' | TPLm_BANG: case 'L': case 'N': case 'V':
    case 'L' | TPLm_BANG: case 'Q': case 'J':
        return NUMc_UNSIGNED;
    case 'f':
        return NUMc_FLOAT;
    default: /* d, F */
        return NUMc_DOUBLE;
    }
}

/* The host-order bytes of a number item's value, converted as `conv` says. */
static void S_number_bytes(SV *arg, U8 conv, int size, char *bytes)
{
    switch (conv) {
    case NUMc_SIGNED:
    case NUMc_UNSIGNED: {
        /* the low bytes of the value, as the cast to the item's width keeps them */
        const UV v = conv == NUMc_SIGNED ? (UV)S_arg_iv(arg) : S_arg_uv(arg);
        // Narrowing keeps the low bytes: 70000 in a 2-byte item becomes 70000 - 65536 = 4464.
        // Going through a variable of the item's width makes this independent of the host's byte
        // order.
        if (size == 2) {
            const U16 w = (U16)v;
            memcpy(bytes, &w, 2);
        } else if (size == 4) {
            const U32 w = (U32)v;
            memcpy(bytes, &w, 4);
        } else {
            memcpy(bytes, &v, 8);
        }
        break;
    }
    case NUMc_FLOAT: {
        const float v = (float)Tarn_sv_2nv(arg);
        memcpy(bytes, &v, 4);
        break;
    }
    default: {
        const NV v = SvNOK(arg) ? SvNVX(arg) : Tarn_sv_2nv(arg);
        memcpy(bytes, &v, 8);
        break;
    }
    }
}

static void S_pack_number(SV *cat, bool char_mode, SV *arg, I32 code)
{
    char bytes[8];
    const I32 key = TPL_PROPS_INDEX(code);
    const int size = PROP_SIZE(S_packprops[key]);
    S_number_bytes(arg, S_number_conv(key, true), size, bytes);
    if (S_big_endian(code) != S_host_is_big())
        S_swab(bytes, size);
    S_put_bytes(cat, char_mode, bytes, size);
}

static void S_pack_items(SV *cat, template_state *st, pack_args *argp, bool found, bool char_mode);

/* c and C: `count` values a byte each, warning of those that do not fit. */
static void S_pack_chars(SV *cat, bool char_mode, pack_args *args, int letter, I32 count)
{
    while (count-- > 0) {
        const IV v = S_arg_iv(S_next_arg(args));
        // Out-of-range values are packed all the same, by their low eight bits: 300 with 'C' warns
        // and gives 300 - 256 = 44.
        if (letter == 'c' ? (v < -128 || v > 127) : (v < 0 || v > 255))
            Tarn_ck_warner(packWARN(WARN_PACK), "Character in '%c' format wrapped in pack", letter);
        const char byte = (char)(v & 0xff);
        S_put_bytes(cat, char_mode, &byte, 1);
    }
}

// Packs one level of the template, the whole text or a group's body, and returns the first
// argument it has not used. The first symbol is taken here because a leading 'U' changes how the
// target is set up.
static SV **S_pack_rec(SV *cat, template_state *st, SV **beglist, SV **endlist)
{
    pack_args args = {beglist, endlist, endlist - beglist, nullptr};
    const bool found = S_next_symbol(st);
    bool char_mode = (st->flags & TPLf_CHAR_MODE) != 0;
    if (st->level == 0 && found && st->code == 'U') {
        // A template that starts with 'U' makes the target UTF-8 from the beginning but packs in
        // byte mode, so that the encoded bytes of a 'U' item go in unchanged and form one
        // character.
        S_marked_upgrade(cat, st);
        st->flags |= TPLf_DATA_UTF8;
        char_mode = false;
    }
    // Taken after the possible upgrade, which can lengthen what the target already held. '@'
    // counts from here.
    st->data_start = SvCUR(cat);
    S_pack_items(cat, st, &args, found, char_mode);
    return args.cur;
}

/* Packs from the symbol just taken (when `found`) to the end of the level. */
static void S_pack_items(SV *cat, template_state *st, pack_args *argp, bool found, bool char_mode)
{
    pack_args &args = *argp;
    const bool warn_utf8 = Tarn_ckwarn(packWARN(WARN_UTF8));
    // With the UTF-8 warnings off, the encoder is told to accept surrogates, non-characters and
    // values beyond the Unicode range without complaint.
    const UV enc_flags = warn_utf8 ? 0 : (UTF8enc_OK_SURROGATE | UTF8enc_OK_FDD0 | UTF8enc_OK_FFFF | UTF8enc_OK_SUPER);
    while (found) {
        const I32 code = st->code;
        const int letter = TPL_LETTER(code);
        const I32 props = S_packprops[TPL_PROPS_INDEX(code & ~TPLm_ENDIAN)];
        const bool star = st->count_kind == TPLc_STAR;
        I32 count;
        // '*' means as many values as there are arguments left. For the positions, 'x' and 'u' it
        // means a count of 0, since those do not repeat over arguments.
        if (star)
            count = strchr("@Xxu", letter) ? 0 : (I32)(args.items > I32_MAX ? I32_MAX : args.items);
        else
            count = st->count;
        // Room for a run of fixed-size values is made at once, doubled in character mode, where a
        // byte can become two. This spares growing the buffer in small steps.
        if (count > 0 && PROP_SIZE(props) && !(props & PROPf_VARIES)) {
            const STRLEN need = (STRLEN)count * PROP_SIZE(props);
            (void)S_sv_exp_grow(cat, char_mode ? 2 * need : need);
        }
        // The next symbol is read before this one is packed, because a length before '/' depends
        // on the item behind it. `lookahead` becomes the state afterwards, so whatever an item
        // changes for later ones must be written there and not in `st`.
        template_state lookahead = *st;
        found = S_next_symbol(&lookahead);
        args.length_value = nullptr;
        // The length is worked out from the item after the slash and packed by the current one.
        // "n/a*" with "hello" makes a length value of 5, which 'n' writes as 00 05, and sets the
        // count of 'a' to 5.
        if (st->flags & TPLf_SLASH) {
            if (!found)
                Tarn_croak("Code missing after '/' in pack");
            const int next = TPL_LETTER(lookahead.code);
            I32 number;
            if (next == 'a' || next == 'A' || next == 'Z') {
                if (lookahead.count_kind == TPLc_NUMBER) {
                    number = lookahead.count;
                } else {
                    number = 0;
                    if (args.items > 0) {
                        SV *src = *args.cur;
                        // Reading such an argument runs code that may answer differently each
                        // time. It is read once, and the copy takes its place among the arguments,
                        // so the packed length and the packed string agree.
                        if (SvGMAGICAL(src) || SvAMAGIC(src)) {
                            STRLEN l;
                            const char *s = SvPV(src, l);
                            SV *copy = Tarn_newSVpvn_flags(s, l, SVs_TEMP | (SvUTF8(src) ? SVf_UTF8 : 0));
                            *args.cur = src = copy;
                        }
                        const STRLEN l = SvUTF8(src) && !IN_BYTES ? Tarn_sv_len_utf8(src) : Tarn_sv_len(src);
                        // Capped one below the limit so that the increment for the NUL of 'Z'
                        // cannot overflow.
                        number = (I32)(l > I32_MAX - 1 ? I32_MAX - 1 : l);
                    }
                    if (next == 'Z')
                        number++;
                }
            } else {
                // For other items, groups included, the length is a number of repetitions: the
                // written count, but no more than the arguments left. With four arguments 'n/N*'
                // writes 4 and 'n/N2' writes 2.
                if (lookahead.count_kind == TPLc_NUMBER && lookahead.count < args.items)
                    number = lookahead.count;
                else
                    number = (I32)(args.items > I32_MAX ? I32_MAX : (args.items < 0 ? 0 : args.items));
            }
            // The item behind the slash is rewritten to the count just announced, so even a '*'
            // packs exactly what the length says.
            lookahead.count = number;
            lookahead.count_kind = TPLc_NUMBER;
            args.length_value = Tarn_sv_2mortal(Tarn_newSViv(number));
        }
        switch (TPL_PROPS_INDEX(code)) {
        case '%':
            Tarn_croak("'%%' may not be used in pack");
        case '.' | TPLm_BANG:
        case '.': {
            STRLEN from;
            // The origin for '.': the start of the string for '*', the current end for 0, this
            // level's start for 1, and for higher counts the start of a level further out. Counts
            // beyond the outermost level mean the start of the string.
            if (star) {
                from = 0;
            } else if (count == 0) {
                from = SvCUR(cat);
            } else {
                template_state *g = st;
                for (I32 i = 1; i < count && g; i++)
                    g = g->outer;
                from = g ? g->data_start : 0;
            }
            const IV value = S_arg_iv(S_next_arg(&args));
            S_pack_goto(cat, char_mode && !(code & TPLm_BANG), from, value, letter, st, &lookahead);
            break;
        }
        case '@' | TPLm_BANG:
        case '@':
            S_pack_goto(cat, char_mode && !(code & TPLm_BANG), st->data_start, count, letter, st, &lookahead);
            break;
        case '(':
            S_pack_group(cat, st, &lookahead, &args, count, star, &char_mode);
            break;
        case 'X' | TPLm_BANG:
        case 'X': {
            const STRLEN cur = SvCUR(cat);
            const char *const s = SvPVX(cat);
            // 'X!' in byte mode is turned into a plain 'X' of the remainder: at 7 bytes 'X!4' goes
            // back 3. In character mode the place is found by walking and the string is cut there
            // directly.
            if (code & TPLm_BANG) {
                if (count == 0)
                    count = 1;
                if (!char_mode) {
                    count = (I32)(cur % (STRLEN)count);
                } else {
                    const char *const last = S_last_char_multiple(s, s + cur, count);
                    if (!last)
                        Tarn_croak("Malformed UTF-8 string in pack");
                    SvCUR_set(cat, last - s);
                    S_lower_marks(st, &lookahead, last - s);
                    break;
                }
            }
            S_pack_goto(cat, char_mode, cur, -(I64)count, 'X', st, &lookahead);
            break;
        }
        case 'x' | TPLm_BANG:
        case 'x': {
            if (code & TPLm_BANG)
                count = S_pad_to_multiple(char_mode ? Tarn_utf8_length((const U8 *)SvPVX(cat),
                                                                       (const U8 *)SvPVX(cat) + SvCUR(cat))
                                                    : SvCUR(cat),
                                          count);
            S_put_fill(cat, 0, (STRLEN)count);
            break;
        }
        case 'a': case 'A': case 'Z':
            S_pack_string(cat, st, &lookahead, S_next_arg(&args), letter, count, star, &char_mode);
            if (TL_tainting && TL_tainted)
                Tarn_sv_magic(cat, nullptr, TARN_MAGIC_taint, nullptr, 0);
            break;
        case 'b': case 'B': case 'h': case 'H':
            S_pack_bits(cat, char_mode, S_next_arg(&args), letter, count, star);
            break;
        case 'c':
        case 'C': {
            // A 'C' with count 0 packs nothing; it ends byte mode by returning to character mode
            // when the target is UTF-8. A leading 'U' or 'U0' is what had switched byte mode on.
            if (letter == 'C' && count == 0) {
                char_mode = (st->flags & TPLf_DATA_UTF8) != 0;
                break;
            }
            S_pack_chars(cat, char_mode, &args, letter, count);
            break;
        }
        case 'W':
            while (count-- > 0) {
                UV v = S_arg_uv(S_next_arg(&args));
                if (IN_BYTES)
                    v &= 0xff;
                if (char_mode) {
                    S_put_char(cat, v, enc_flags);
                } else if (v < 256) {
                    const char byte = (char)v;
                    // Values below 256 keep the target in bytes. The first larger one turns it
                    // into UTF-8 and switches to character mode for the rest of the run.
                    S_put_bytes(cat, false, &byte, 1);
                } else if (!SvUTF8(cat)) {
                    S_sv_exp_grow(cat, 1)[SvCUR(cat)] = 0;
                    S_marked_upgrade(cat, st);
                    lookahead.flags |= TPLf_DATA_UTF8;
                    // As for strings, the lookahead copy predates the upgrade, and its start is
                    // not among those that S_marked_upgrade moves.
                    lookahead.data_start = st->data_start;
                    char_mode = true;
                    S_put_char(cat, v, enc_flags);
                } else {
                    Tarn_ck_warner(packWARN(WARN_PACK), "Character in 'W' format wrapped in pack");
                    const char byte = (char)(v & 0xff);
                    S_put_bytes(cat, false, &byte, 1);
                }
            }
            break;
        case 'U':
            if (count == 0) {
                if (!(st->flags & TPLf_DATA_UTF8)) {
                    S_marked_upgrade(cat, st);
                    lookahead.flags |= TPLf_DATA_UTF8;
                    lookahead.data_start = st->data_start;
                }
                char_mode = false;
                break;
            }
            while (count-- > 0) {
                const UV v = S_arg_uv(S_next_arg(&args));
                U8 enc[UTF8_MAXBYTES + 1];
                const U8 *e = Tarn_uvuni_to_utf8_flags(enc, v, enc_flags);
                // The encoded bytes follow the current mode. In byte mode U+00E9 adds C3 A9 as
                // they are, one character of a UTF-8 target; in character mode those two bytes
                // become two separate characters.
                S_put_bytes(cat, char_mode, (const char *)enc, e - enc);
            }
            break;
        case 'p':
            while (count-- > 0)
                S_pack_pointer(cat, char_mode, S_next_arg(&args), code);
            break;
        case 'P':
            (void)S_sv_exp_grow(cat, char_mode ? 16 : 8);
            S_pack_pointer(cat, char_mode, S_next_arg(&args), code);
            break;
        case 'w':
            while (count-- > 0)
                S_pack_w(cat, char_mode, S_next_arg(&args));
            break;
        case 'u':
            S_pack_u(cat, char_mode, S_next_arg(&args), count);
            break;
        default:
            if (!PROP_SIZE(props) || letter == 'D')
                Tarn_croak("Invalid type '%c' in pack", letter);
            while (count-- > 0)
                S_pack_number(cat, char_mode, S_next_arg(&args), code);
            break;
        }
        (void)S_sv_exp_grow(cat, 1);
        // The NUL is put back after every item, so the target is a terminated string whenever a
        // later argument runs code or croaks.
        SvPVX(cat)[SvCUR(cat)] = 0;
        if (lookahead.flags & TPLf_DATA_UTF8 || SvUTF8(cat))
            lookahead.flags |= TPLf_DATA_UTF8;
        *st = lookahead;
    }
}

/* ---- Compressed integers. ---- */

/* The decimal digits of an unsigned integer written as text, or null when it is not one. */
static SV *S_is_an_int(const char *s, STRLEN len)
{
    // Works on a copy and compacts it in place; the output position cannot overtake the input.
    // Spaces and leading plus signs vanish, and digits after a point are checked but dropped, so
    // "+12.75" becomes "12". The caller owns the result.
    SV *const result = Tarn_newSVpvn(s, len);
    char *out = SvPVX(result);
    const char *const end = s + len;
    bool digit_seen = false, point_seen = false;
    for (; s < end && *s; s++) {
        if (*s == ' ')
            continue;
        if (*s == '+') {
            if (digit_seen) {
                SvREFCNT_dec(result);
                return nullptr;
            }
            continue;
        }
        if (isDIGIT(*s)) {
            digit_seen = true;
            if (!point_seen)
                *out++ = *s;
            continue;
        }
        if (*s == '.') {
            point_seen = true;
            continue;
        }
        SvREFCNT_dec(result);
        return nullptr;
    }
    *out++ = 0;
    SvCUR_set(result, out - SvPVX(result));
    return result;
}

// One step of long division on decimal text: the string becomes its quotient by 128 and the
// remainder is returned. "300" leaves "002" and returns 44; the next step leaves "000", returns 2
// and sets `done`. The running remainder is at most 127, so i is at most 1279 and the quotient
// digit fits in one character.
static int S_div128(SV *pnum, bool *done)
{
    char *s = SvPVX(pnum);
    char *t = s;
    int m = 0;
    *done = true;
    while (*t) {
        const int i = m * 10 + (*t - '0');
        const int r = i >> 7;
        *t++ = (char)('0' + r);
        m = i & 0x7f;
        if (r)
            *done = false;
    }
    *t++ = 0;
    SvCUR_set(pnum, t - s);
    return m;
}

// Writes a number in base 128, highest group first, with the top bit set on every byte but the
// last: 300 is 2 * 128 + 44 and becomes 82 2C. Groups are produced lowest first, so each branch
// fills its buffer from the back. The branches differ in how they hold the number: integer,
// decimal text or float.
static void S_pack_w(SV *cat, bool char_mode, SV *arg)
{
    const NV anv = Tarn_sv_2nv(arg);
    if (anv < 0) {
        SvPVX(cat)[SvCUR(cat)] = 0;
        Tarn_croak("Cannot compress negative numbers in pack");
    }
    if (SvIOK(arg) || anv < 18446744073709551616.0) {
        UV v = S_arg_uv(arg);
        // Ten bytes are enough, since 64 bits make ten groups of seven.
        char buf[10];
        char *p = buf + sizeof buf;
        *--p = (char)(v & 0x7f);
        while (v >>= 7)
            *--p = (char)((v & 0x7f) | 0x80);
        S_put_bytes(cat, char_mode, p, buf + sizeof buf - p);
        return;
    }
    if (SvPOKp(arg)) {
        STRLEN len;
        const char *from = SvPV(arg, len);
        // A number too big for 64 bits but written as text is divided as text, which keeps digits
        // that a float would round away.
        SV *const digits = S_is_an_int(from, len);
        if (!digits)
            Tarn_croak("Can only compress unsigned integers in pack");
        // A decimal digit carries less than four bits, so it needs about half a byte here, and len
        // + 2 bytes are more than enough.
        SV *const scratch = Tarn_sv_2mortal(Tarn_newSV(len + 2));
        char *const buf = SvPVX(scratch);
        char *const bend = buf + len + 2;
        char *p = bend;
        bool done;
        Tarn_sv_2mortal(digits);
        do {
            *--p = (char)(S_div128(digits, &done) | 0x80);
        } while (!done && p > buf);
        // The lowest group was written first and sits at the very end; clearing its top bit marks
        // the end of the number.
        bend[-1] &= 0x7f;
        S_put_bytes(cat, char_mode, p, bend - p);
        return;
    }
    // A finite double stays below 2^1024, which takes at most 147 groups of seven bits.
    char buf[155];
    char *p = buf + sizeof buf;
    NV v = floor(anv);
    do {
        if (p <= buf)
            Tarn_croak("Cannot compress integer in pack");
        const NV next = floor(v / 128);
        *--p = (char)((U8)(v - next * 128) | 0x80);
        v = next;
    } while (v > 0);
    buf[sizeof buf - 1] &= 0x7f;
    S_put_bytes(cat, char_mode, p, buf + sizeof buf - p);
}

/* Multiplies a decimal string by 128 and adds m, growing it by ten digits when its head room is gone; the
   result is mortal like its argument. */
static SV *S_mul128(SV *sv, U8 m)
{
    STRLEN len;
    char *s = SvPV(sv, len);
    // Multiplying by 128 adds at most three digits. Four leading zeros leave room for them and for
    // the first character, which the loop does not touch.
    if (len < 4 || strncmp(s, "0000", 4) != 0) {
        /* The old string is mortal and goes with the statement's temporaries. */
        SV *const wider = Tarn_sv_2mortal(Tarn_newSVpvn("0000000000", 10));
        Tarn_sv_catpvn(wider, s, len);
        sv = wider;
        s = SvPV(sv, len);
    }
    char *t = s + len - 1;
    // School multiplication from the last digit. For "0000000003" and m = 5: 3 * 128 + 5 = 389
    // writes 9 and carries 38, which writes 8 and carries 3, giving 389. The largest step is 9 *
    // 128 + 127 = 1279, so the carry stays within 127.
    while (t > s) {
        const U32 i = (U32)(*t - '0') * 128 + m;
        *t-- = (char)('0' + i % 10);
        m = (U8)(i / 10);
    }
    return sv;
}

/* ---- uuencoding. ---- */

static char *S_doencodes(char *h, const U8 *s, I32 len)
{
    *h++ = S_uuemap[len];
    // Three bytes become four characters of six bits. "Cat" splits into 16, 54, 5 and 52 and,
    // after its length character, gives "#0V%T".
    while (len > 2) {
        *h++ = S_uuemap[(077 & (s[0] >> 2))];
        *h++ = S_uuemap[(077 & (((s[0] << 4) & 060) | ((s[1] >> 4) & 017)))];
        *h++ = S_uuemap[(077 & (((s[1] << 2) & 074) | ((s[2] >> 6) & 03)))];
        *h++ = S_uuemap[(077 & (s[2] & 077))];
        s += 3;
        len -= 3;
    }
    if (len > 0) {
        // A rest of one or two bytes still fills four characters, with zeros for what is missing.
        // The length character at the start of the line tells the reader how many bytes count.
        const U8 r = len > 1 ? s[1] : 0;
        *h++ = S_uuemap[(077 & (s[0] >> 2))];
        *h++ = S_uuemap[(077 & (((s[0] << 4) & 060) | ((r >> 4) & 017)))];
        *h++ = S_uuemap[(077 & ((r << 2) & 074))];
        *h++ = S_uuemap[0];
    }
    *h++ = '\n';
    return h;
}

// Encodes the argument line by line. A count sets the bytes per line, rounded down to a multiple
// of 3 so that only the last line can need padding: 'u20' takes 18. Counts up to 2, and so also
// '*', mean the usual 45.
static void S_pack_u(SV *cat, bool char_mode, SV *arg, I32 count)
{
    STRLEN len;
    const char *src = SvPV(arg, len);
    const bool utf8 = SvUTF8(arg) && !IN_BYTES;
    const char *const src_end = src + len;
    if (utf8)
        len = Tarn_sv_len_utf8(arg);
    I32 line;
    if (count <= 2) {
        line = 45;
    } else {
        line = count / 3 * 3;
        if (line >= 64) {
            Tarn_ck_warner(packWARN(WARN_PACK), "Field too wide in 'u' format in pack");
            line = 63;
        }
    }
    // Four characters for every three bytes, plus a length character and a newline for each line.
    // 100 bytes at 45 a line need 136 + 3 * 2 = 142.
    STRLEN need = (len + 2) / 3 * 4 + (len + line - 1) / line * 2;
    (void)S_sv_exp_grow(cat, char_mode ? 2 * need : need);
    while (len > 0) {
        // A line has at most 63 bytes, which encode to 63 / 3 * 4 + 2 = 86 characters, so both
        // buffers hold it.
        U8 bytes[64];
        char encoded[100];
        const I32 n = len < (STRLEN)line ? (I32)len : line;
        if (utf8) {
            if (!S_uni_to_bytes(&src, src_end, (char *)bytes, n, 'u' | TPLm_PACKING)) {
                SvPVX(cat)[SvCUR(cat)] = 0;
                Tarn_croak("panic: string is shorter than advertised");
            }
        } else {
            memcpy(bytes, src, n);
            src += n;
        }
        char *e = S_doencodes(encoded, bytes, n);
        S_put_bytes(cat, char_mode, encoded, e - encoded);
        len -= n;
    }
}

/* ---- Compiled plans. ----

   A kept template made only of numbers of 2, 4 and 8 bytes, c and C, a, A and Z, and x (each with its
   modifiers and count) is compiled into items once, and the byte-mode engines below run the items without
   the scanner and the per-symbol state. They do what the general engines do for these letters, item by
   item, in the same order: the same conversions (and so the same warnings), the same buffer growth and
   the same values. Anything else takes the general engines: a UTF-8 target or input, a template with
   other letters, and, in pack, a string argument that has get magic, is a reference or is UTF-8 text,
   where the general engine takes over from that item on. */

static void S_build_plan(template_cache *c)
{
    S_init_packprops();
    // Set before anything else, so an early return leaves the template marked as having no plan
    // and it is not tried again.
    c->plan_state = PLAN_NONE;
    if (c->n == 0)
        return;
    plan_item *const plan = (plan_item *)Tarn_safesysmalloc(c->n * sizeof(plan_item));
    for (U32 i = 0; i < c->n; i++) {
        const template_symbol *const y = &c->syms[i];
        const I32 key = TPL_PROPS_INDEX(y->code);
        const int letter = TPL_LETTER(y->code);
        const U8 props = S_packprops[key];
        plan_item *const it = &plan[i];
        *it = plan_item{};
        it->letter = (U8)letter;
        it->star = y->count_kind == TPLc_STAR;
        it->count = y->count;
        it->sym = i;
        // 'C0' can be planned too. It would switch to character mode only for UTF-8 data, and such
        // data does not run on a plan, so packing or reading zero values has the same effect.
        if (letter == 'c' || letter == 'C') {
            it->kind = PLANk_CHAR;
        } else if (letter == 'a' || letter == 'A' || letter == 'Z') {
            // The whole key is compared here, so 'x!' is not taken for 'x': its padding depends on
            // the position and is left to the general engine.
            it->kind = PLANk_STRING;
        } else if (key == 'x') {
            it->kind = PLANk_NULS;
        } else if (!(props & (PROPf_VARIES | PROPf_NO_SUM)) && (PROP_SIZE(props) == 2 || PROP_SIZE(props) == 4 ||
                                                              PROP_SIZE(props) == 8)) {
            it->kind = PLANk_NUMBER;
            it->size = PROP_SIZE(props);
            it->pack_conv = S_number_conv(key, true);
            it->unpack_conv = S_number_conv(key, false);
            it->swap = S_big_endian(y->code) != S_host_is_big();
        } else {
            // One symbol outside the supported set gives up the plan for the whole template; a
            // plan does not cover just part of one.
            Safefree(plan);
            return;
        }
    }
    c->plan = plan;
    c->plan_state = PLAN_READY;
}

/* Hands the rest of a plan's pack, from item `at` on, to the general engine, as if it had packed the
   items before: the state is the top level's, in byte mode, over the kept symbols. */
static void S_pack_plan_rest(SV *cat, template_cache *c, const char *pat, U32 at, STRLEN data_start,
                             pack_args *args)
{
    // The state is placed at the start of symbol `at` with the same index, so S_next_symbol finds
    // position and record in step and continues from the kept symbols. The original start offset
    // goes along, because an upgrade of the target has to move it.
    template_state st = {pat + c->syms[at].start, pat + c->len, nullptr, nullptr, 0, 0, 0, 0, TPLf_PACK, data_start,
                         nullptr, c, pat, at};
    const bool found = S_next_symbol(&st);
    S_pack_items(cat, &st, args, found, false);
}

/* Packs with a plan into a target that is not UTF-8. */
static void S_pack_plan(SV *cat, template_cache *c, const char *pat, SV **beglist, SV **endlist)
{
    pack_args args = {beglist, endlist, endlist - beglist, nullptr};
    const STRLEN data_start = SvCUR(cat);
    const plan_item *const end = c->plan + c->n;
    for (const plan_item *it = c->plan; it < end; it++) {
        I32 count;
        if (it->star)
            count = it->kind == PLANk_NULS ? 0 : (I32)(args.items > I32_MAX ? I32_MAX : args.items);
        else
            count = it->count;
        switch (it->kind) {
        case PLANk_NUMBER: {
            const int size = it->size;
            if (count > 0)
                (void)S_sv_exp_grow(cat, (STRLEN)count * size);
            while (count-- > 0) {
                char bytes[8];
                S_number_bytes(S_next_arg(&args), it->pack_conv, size, bytes);
                if (it->swap)
                    S_swab(bytes, size);
                S_put_bytes(cat, false, bytes, size);
            }
            break;
        }
        case PLANk_CHAR: {
            if (count > 0)
                (void)S_sv_exp_grow(cat, (STRLEN)count);
            S_pack_chars(cat, false, &args, it->letter, count);
            break;
        }
        case PLANk_STRING: {
            // Only looked at, not taken. If the general engine has to take over, it must find this
            // argument still waiting.
            SV *const arg = args.length_value ? args.length_value : args.items > 0 ? *args.cur : &TL_sv_no;
            /* Get magic or overloading could run code, and UTF-8 text upgrades the target: the
               general engine packs those, with the item's argument still to take. */
            if (SvGMAGICAL(arg) || SvROK(arg)) {
                S_pack_plan_rest(cat, c, pat, it->sym, data_start, &args);
                return;
            }
            STRLEN len;
            const char *const src = SvPV(arg, len);
            if (SvUTF8(arg) && !IN_BYTES) {
                S_pack_plan_rest(cat, c, pat, it->sym, data_start, &args);
                return;
            }
            (void)S_next_arg(&args);
            const int letter = it->letter;
            const STRLEN width = it->star ? len + (letter == 'Z') : (STRLEN)count;
            STRLEN copy = len < width ? len : width;
            if (letter == 'Z' && width > 0 && copy > width - 1)
                copy = width - 1;
            S_put_bytes(cat, false, src, copy);
            S_put_fill(cat, letter == 'A' ? ' ' : '\0', width - copy);
            if (TL_tainting && TL_tainted)
                Tarn_sv_magic(cat, nullptr, TARN_MAGIC_taint, nullptr, 0);
            break;
        }
        default: /* PLANk_NULS */
            S_put_fill(cat, 0, (STRLEN)count);
            break;
        }
        (void)S_sv_exp_grow(cat, 1);
        SvPVX(cat)[SvCUR(cat)] = 0;
    }
}

/* ---- The pack operator and its entry point. ---- */

extern "C" void Tarn_packlist(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist)
{
    S_init_tables();
    template_cache *const c = S_find_template(pat, patend);
    if (!SvPOK(cat) || SvREADONLY(cat))
        (void)Tarn_sv_pvn_force_flags(cat, nullptr, SVarg_GET_MAGIC);
    // A plan appends raw bytes, so a target that is UTF-8 already goes to the general engine, as
    // does a template without a finished plan.
    if (!SvUTF8(cat) && S_plan_ready(c)) {
        S_pack_plan(cat, c, pat, beglist, endlist);
        return;
    }
    template_state st = {pat, patend, nullptr, nullptr, 0, 0, 0, 0, TPLf_PACK, 0, nullptr, nullptr, nullptr, 0};
    S_use_template_cache(&st, c);
    // Appending to UTF-8 text starts in character mode, so packed bytes of 0x80 and above become
    // characters and the target stays well formed.
    if (SvUTF8(cat) && !IN_BYTES)
        st.flags |= TPLf_CHAR_MODE | TPLf_DATA_UTF8;
    (void)S_pack_rec(cat, &st, beglist, endlist);
}

OP *Tarn_pp_pack(void)
{
    dSP;
    dMARK;
    SV *const cat = PP_PADTARG(TL_op);
    STRLEN len;
    const char *pat = SvPV(mark[1], len);
    // The target belongs to the op and still holds the result of its previous run. It has to be
    // emptied, and its UTF-8 flag dropped, before the new result is appended.
    Tarn_sv_setpvn(cat, "", 0);
    SvUTF8_off(cat);
    // On the stack the template comes first after the mark and the values follow it; the end
    // passed on is one past the last value.
    Tarn_packlist(cat, pat, pat + len, mark + 2, sp + 1);
    if (SvSMAGICAL(cat))
        (void)Tarn_mg_set(cat);
    sp = mark;
    XPUSHs(cat);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- The unpack engine. ---- */

struct unpack_input {
    const char *strbeg; /* start of the whole range */
    const char *strend;
};

static bool S_is_uni_space(UV c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

static void S_checksum_add(UV *cuv, NV *cdouble, I32 width, IV value, bool is_signed)
{
    // Up to 64 bits the sum may wrap freely, because the result is reduced to its low bits anyway.
    // Wider checksums are collected in a float.
    if (width > 64)
        *cdouble += is_signed ? (NV)value : (NV)(UV)value;
    else
        *cuv += (UV)value;
}

static I32 S_unpack_rec(template_state *st, const char *s, const unpack_input *in, const char **new_s);

/* Reads n bytes of a binary item: straight in byte mode, a character a byte in character mode. */
static bool S_read_bytes(const char **s, const char *end, char *buf, I32 n, bool char_mode, I32 code)
{
    if (char_mode)
        return S_uni_to_bytes(s, end, buf, n, code);
    // Too little input gives false without moving, so the caller stops before a partial item.
    if (end - *s < n)
        return false;
    memcpy(buf, *s, n);
    *s += n;
    return true;
}

/* The value of a number item's host-order bytes, read as `conv` says: a float, or an integer and whether
   it is signed. */
static void S_number_value(const char *b, U8 conv, int size, NV *as_float, bool *is_float, IV *as_int,
                           bool *is_signed)
{
    *is_float = false;
    *is_signed = conv == NUMc_SIGNED;
    switch (conv) {
    case NUMc_SIGNED:
    case NUMc_UNSIGNED:
        // Signed items are widened through the signed type of their own width, which extends the
        // sign: the bytes of 0xFFFE read as -2 when signed and as 65534 when not.
        if (size == 2) {
            U16 v;
            memcpy(&v, b, 2);
            *as_int = *is_signed ? (IV)(I16)v : (IV)v;
        } else if (size == 4) {
            U32 v;
            memcpy(&v, b, 4);
            *as_int = *is_signed ? (IV)(I32)v : (IV)v;
        } else {
            memcpy(as_int, b, 8);
        }
        break;
    case NUMc_FLOAT: {
        float v;
        memcpy(&v, b, 4);
        *as_float = v;
        *is_float = true;
        break;
    }
    default:
        memcpy(as_float, b, 8);
        *is_float = true;
        break;
    }
}

static void S_unpack_number(const char *bytes, I32 code, NV *as_float, bool *is_float, IV *as_int, bool *is_signed)
{
    char b[8];
    const I32 key = TPL_PROPS_INDEX(code);
    const int size = PROP_SIZE(S_packprops[key]);
    // Swapped in a copy, since the bytes passed in belong to the caller.
    memcpy(b, bytes, size);
    if (S_big_endian(code) != S_host_is_big())
        S_swab(b, size);
    S_number_value(b, S_number_conv(key, false), size, as_float, is_float, as_int, is_signed);
}

static U32 S_dec_flags_char(void)
{
    return Tarn_ckwarn(packWARN(WARN_UTF8)) ? 0 : UTF8dec_OK_ANY;
}

static UV S_decode_char(const char **s, const char *end, U32 flags)
{
    STRLEN retlen;
    const UV uv = Tarn_utf8n_to_uvuni((const U8 *)*s, end - *s, &retlen, flags);
    if (retlen == 0 || retlen == (STRLEN)-1)
        Tarn_croak("Malformed UTF-8 string in unpack");
    *s += retlen;
    return uv;
}

static bool S_next_uni_uu(const char **s, const char *end, I32 *out)
{
    STRLEN retlen;
    const UV val = Tarn_utf8n_to_uvuni((const U8 *)*s, end - *s, &retlen, UTF8dec_QUIET);
    // The accepted range is space to '`'. Anything else reads as 0 and stays unread, so the caller
    // can see where the line broke off.
    if (retlen == 0 || retlen == (STRLEN)-1 || val >= 0x100 || val < 0x20 || val > 0x60) {
        *out = 0;
        return false;
    }
    *out = S_uudmap[val] & 0x3f;
    *s += retlen;
    return true;
}

/* One value of a uuencoded group: 0 where the line has ended. */
static I32 S_uu_value(const char **s, const char *strend, bool char_mode)
{
    // A position past the end of the line, or a character outside the alphabet, counts as 0 and is
    // not consumed. A truncated line thus still gives the number of bytes its length character
    // announced.
    I32 v = 0;
    if (char_mode) {
        if (*s < strend)
            (void)S_next_uni_uu(s, strend, &v);
    } else if (*s < strend && (U8) * *s >= ' ' && (U8) * *s < 'a') {
        v = S_uudmap[(U8) * (*s)++];
    }
    return v;
}

// Decodes uuencoded lines until something other than a length character appears and returns the
// position reached. Under a checksum the text is passed over in the same way but nothing is
// collected, and the caller gets a null value.
static const char *S_unpack_u(const char *s, const char *strend, bool char_mode, bool checksum, SV **sp_out)
{
    SV *sv = nullptr;
    if (!checksum) {
        const STRLEN l = (STRLEN)(strend - s) * 3 / 4;
        sv = Tarn_sv_2mortal(Tarn_newSV(l));
        if (l) {
            SvPOK_on(sv);
            SvCUR_set(sv, 0);
            *SvPVX(sv) = 0;
        }
    }
    for (;;) {
        I32 n;
        if (!char_mode) {
            /* A line starts with a length character; a space or anything outside the alphabet ends. */
            if (s >= strend || (U8)*s <= ' ' || (U8)*s >= 'a')
                break;
            n = S_uudmap[(U8)*s++] & 0x3f;
        } else if (s >= strend || !S_next_uni_uu(&s, strend, &n)) {
            break;
        }
        // The length character says how many bytes are real: for n = 4 two groups are read, giving
        // three bytes and then one, and the padding of the second group is dropped.
        while (n > 0) {
            I32 v[4];
            for (int i = 0; i < 4; i++)
                v[i] = S_uu_value(&s, strend, char_mode);
            const char hunk[3] = {(char)(v[0] << 2 | v[1] >> 4), (char)(v[1] << 4 | v[2] >> 2),
                                  (char)(v[2] << 6 | v[3])};
            if (sv)
                Tarn_sv_catpvn(sv, hunk, n > 3 ? 3 : n);
            n -= 3;
        }
        /* The newline, or one line checksum character and the newline. */
        if (s < strend) {
            const char *const next = s + (char_mode ? UTF8SKIP(s) : 1);
            if (*s == '\n')
                s++;
            else if (next < strend && *next == '\n')
                s = next + 1;
        }
    }
    *sp_out = sv;
    return s;
}

// Runs one level of the template over the input from `s`, pushing mortal values on the stack. It
// returns how many it pushed and, through `new_s`, where it stopped. Groups call it again on their
// body with the same input range.
static I32 S_unpack_rec(template_state *st, const char *s, const unpack_input *in, const char **new_s)
{
    const char *const strbeg = in->strbeg;
    const char *const strend = in->strend;
    // Kept as an offset because pushing may enlarge the stack and move it, which would leave a
    // saved pointer behind.
    const SSize_t start_off = TL_stack_sp - TL_stack_base;
    SV **sp = TL_stack_sp;
    bool char_mode = (st->flags & TPLf_CHAR_MODE) != 0;
    // The width in bits of a pending '%', or 0. It turns the next item's values into one sum,
    // which is pushed after that item, and is then cleared.
    I32 checksum = 0;
    UV cuv = 0;
    NV cdouble = 0.0;
    const bool one_value = (st->flags & TPLf_ONE_VALUE) != 0;
    st->data_start = s - strbeg;
#define PUSHED() ((I32)(sp - (TL_stack_base + start_off)))
    while (S_next_symbol(st)) {
        I32 code = st->code;
        // In scalar context the level ends once it has one value.
        if (one_value && PUSHED() == 1 && TPL_LETTER(code) != '/')
            break;
        I32 count;
        // False when the count came from a '/' length. A length of 0 before 'C' or 'U' must mean
        // no values, not the mode switches written as 'C0' and 'U0'.
        bool explicit_count = true;
        bool star = st->count_kind == TPLc_STAR;
        if (star) {
            // '*' starts as the size of the whole input, an upper limit that the item's own code
            // cuts down to what is left.
            const STRLEN all = strend - strbeg;
            count = all > I32_MAX ? I32_MAX : (I32)all;
        } else {
            count = st->count;
        }
    redo_with_length:
        const int letter = TPL_LETTER(code);
        const bool at_end_before = s >= strend;
        const I32 props = S_packprops[TPL_PROPS_INDEX(code & ~TPLm_ENDIAN)];
        if (PROP_SIZE(props)) {
            // Only whole items are read: 7 bytes left hold three of 's'. In character mode this is
            // an upper limit, since a character may take more than one byte, and the read itself
            // stops sooner.
            const I64 fit = (strend - s) / PROP_SIZE(props);
            if (count > fit)
                count = (I32)fit;
            if (one_value && count > 0 && !(checksum && !(props & PROPf_NO_SUM)))
                count = 1;
        }
        switch (TPL_PROPS_INDEX(code & ~TPLm_ENDIAN)) {
        case '%':
            checksum = st->count_kind == TPLc_NONE ? 16 : count;
            cuv = 0;
            cdouble = 0.0;
            break;
        case '(': {
            // The body runs on `st` itself, with the original put aside here. The saved copy also
            // serves as the outer level for '.', so it must live until the last pass is over.
            template_state saved = *st;
            const U32 group_modifiers = (U32)code & ~st->flags & TPLm_ENDIAN;
            st->flags |= group_modifiers;
            st->pat_end = saved.group_close;
            st->outer = &saved;
            st->level++;
            if (one_value && count > 0)
                count = 1;
            while (count-- > 0) {
                st->pat_cur = saved.group_begin;
                if (char_mode)
                    st->flags |= TPLf_CHAR_MODE;
                else
                    st->flags &= ~(U32)TPLf_CHAR_MODE;
                const char *const before = s;
                // The inner call pushes through the shared stack pointer, so the local copy is
                // written back before it and read again after it.
                PUTBACK;
                const I32 got = S_unpack_rec(st, s, in, &s);
                SPAGAIN;
                if (star && s == strend)
                    break;
                /* A repetition that neither moved nor yielded anything would do the same every time. */
                if (got == 0 && s == before)
                    break;
            }
            const U32 flags = st->flags & ~group_modifiers;
            *st = saved;
            st->flags = (flags & ~(U32)TPLf_CHAR_MODE) | (saved.flags & TPLf_CHAR_MODE);
            break;
        }
        case '.' | TPLm_BANG:
        case '.': {
            const char *from;
            if (star) {
                from = strbeg;
            } else if (count == 0) {
                from = s;
            } else {
                template_state *g = st;
                for (I32 i = 1; i < count && g; i++)
                    g = g->outer;
                from = g ? strbeg + g->data_start : strbeg;
            }
            const bool chars = char_mode && !(code & TPLm_BANG);
            SV *sv;
            // Gives the distance from the chosen origin to the current position, in characters or
            // bytes. It is negative when 'X' or '@' has moved to a place before that origin.
            if (from <= s) {
                const UV d = chars ? Tarn_utf8_length((const U8 *)from, (const U8 *)s) : (UV)(s - from);
                sv = Tarn_newSVuv(d);
            } else {
                const UV d = chars ? Tarn_utf8_length((const U8 *)s, (const U8 *)from) : (UV)(from - s);
                sv = Tarn_newSViv(-(IV)d);
            }
            XPUSHs(Tarn_sv_2mortal(sv));
            break;
        }
        case '@' | TPLm_BANG:
        case '@': {
            const char *base = strbeg + st->data_start;
            if (!char_mode || (code & TPLm_BANG)) {
                if (count > strend - base)
                    Tarn_croak("'@' outside of string in unpack");
                s = base + count;
            } else {
                s = base;
                // Characters have to be stepped over one at a time, each after checking that there
                // is input left. The test behind the loop catches a last character that runs past
                // the end.
                while (count > 0) {
                    if (s >= strend)
                        Tarn_croak("'@' outside of string in unpack");
                    s += UTF8SKIP(s);
                    count--;
                }
                if (s > strend)
                    Tarn_croak("'@' outside of string with malformed UTF-8 in unpack");
            }
            break;
        }
        case 'X' | TPLm_BANG:
            if (count == 0)
                count = 1;
            if (!char_mode) {
                s -= (s - strbeg) % count;
            } else {
                const char *const last = S_last_char_multiple(strbeg, s, count);
                if (!last)
                    Tarn_croak("Malformed UTF-8 string in unpack");
                s = last;
            }
            break;
        case 'X':
            if (!char_mode) {
                if (count > s - strbeg)
                    Tarn_croak("'X' outside of string in unpack");
                s -= count;
            } else {
                while (count-- > 0) {
                    if (s <= strbeg)
                        Tarn_croak("'X' outside of string in unpack");
                    do
                        s--;
                    while (s > strbeg && UTF8_IS_CONTINUATION(*s));
                }
            }
            break;
        case 'x' | TPLm_BANG:
        case 'x': {
            // Alignment is measured from the beginning of the whole input, also inside a group.
            if (code & TPLm_BANG)
                count = S_pad_to_multiple(
                    char_mode ? Tarn_utf8_length((const U8 *)strbeg, (const U8 *)s) : (STRLEN)(s - strbeg), count);
            if (!char_mode) {
                if (count > strend - s)
                    Tarn_croak("'x' outside of string in unpack");
                s += count;
            } else {
                while (count-- > 0) {
                    if (s >= strend)
                        Tarn_croak("'x' outside of string in unpack");
                    s += UTF8SKIP(s);
                }
                if (s > strend)
                    Tarn_croak("'x' outside of string in unpack");
            }
            break;
        }
        case '/':
            Tarn_croak("'/' must follow a numeric type in unpack");
        case 'a': case 'A': case 'Z': {
            // A string under a checksum yields no value: the numbers of its characters or bytes
            // are added up instead.
            if (checksum) {
                if (count > strend - s)
                    count = (I32)(strend - s);
                while (count-- > 0 && s < strend) {
                    UV v = char_mode ? S_decode_char(&s, strend, S_dec_flags_char()) : (U8)*s++;
                    S_checksum_add(&cuv, &cdouble, checksum, (IV)v, false);
                }
                break;
            }
            const char *field_end;
            if (!char_mode) {
                if (count > strend - s)
                    count = (I32)(strend - s);
                field_end = s + count;
            } else {
                field_end = s;
                while (count > 0 && field_end < strend) {
                    field_end += UTF8SKIP(field_end);
                    count--;
                }
                if (field_end > strend)
                    Tarn_croak("Malformed UTF-8 string in unpack");
            }
            const char *val_end = field_end;
            const char *next = field_end;
            if (letter == 'Z') {
                // The value ends at the first NUL in the field. On "ab", NUL, "cd" both 'Z5' and
                // 'Z*' give "ab", but 'Z5' moves past all five bytes while 'Z*' goes on at "cd".
                const char *nul = (const char *)memchr(s, 0, field_end - s);
                if (nul) {
                    val_end = nul;
                    if (star)
                        next = nul + 1;
                }
            } else if (letter == 'A') {
                // Text that came in as UTF-8 loses trailing NULs and Unicode spaces, found by
                // stepping back a character at a time. Other input is trimmed of NULs and isSPACE
                // bytes alone.
                if (char_mode && (st->flags & TPLf_WAS_UTF8)) {
                    const char *p = field_end;
                    while (p > s) {
                        const char *c = p - 1;
                        while (c > s && UTF8_IS_CONTINUATION(*c))
                            c--;
                        if (*c == 0) {
                            p = c;
                            continue;
                        }
                        if (c + UTF8SKIP(c) > field_end)
                            Tarn_croak("Malformed UTF-8 string in unpack");
                        STRLEN retlen;
                        const UV uv = Tarn_utf8n_to_uvuni((const U8 *)c, field_end - c, &retlen,
                                                          UTF8dec_OK_ANY | UTF8dec_QUIET);
                        if (!S_is_uni_space(uv))
                            break;
                        p = c;
                    }
                    val_end = p;
                } else {
                    while (val_end > s && (val_end[-1] == 0 || isSPACE(val_end[-1])))
                        val_end--;
                }
            }
            SV *sv = Tarn_newSVpvn(s, val_end - s);
            if (char_mode) {
                SvUTF8_on(sv);
                // The input was bytes that had been upgraded for this template, so the string is
                // turned back into bytes as the caller had them.
                if (!(st->flags & TPLf_WAS_UTF8))
                    (void)Tarn_sv_utf8_downgrade(sv, false);
            }
            XPUSHs(Tarn_sv_2mortal(sv));
            s = next;
            break;
        }
        case 'b': case 'B': {
            const I64 avail = (I64)(strend - s) * 8;
            if (star || count > avail)
                count = (I32)(avail > I32_MAX ? I32_MAX : avail);
            if (checksum) {
                // Only the number of set bits matters, so whole bytes go through the count table.
                // A remaining part of a byte is taken bit by bit, from the end that the letter
                // names.
                while (count >= 8 && s < strend) {
                    const U8 byte = char_mode ? S_uni_to_byte(&s, strend, letter) : (U8)*s++;
                    cuv += S_bitcount[byte];
                    count -= 8;
                }
                if (count > 0 && s < strend) {
                    U8 byte = char_mode ? S_uni_to_byte(&s, strend, letter) : (U8)*s++;
                    for (; count > 0; count--) {
                        if (letter == 'b') {
                            cuv += byte & 1;
                            byte >>= 1;
                        } else {
                            cuv += (byte & 0x80) != 0;
                            byte <<= 1;
                        }
                    }
                }
                break;
            }
            SV *sv = Tarn_sv_2mortal(Tarn_newSV(count + 1));
            SvPOK_on(sv);
            char *out = SvPVX(sv);
            U8 byte = 0;
            I32 i;
            for (i = 0; i < count; i++) {
                // A new input byte is fetched for every eighth digit; in between, the byte is
                // shifted so that the next bit is in the place being tested.
                if ((i & 7) == 0) {
                    if (s >= strend)
                        break;
                    byte = char_mode ? S_uni_to_byte(&s, strend, letter) : (U8)*s++;
                }
                if (letter == 'b') {
                    *out++ = (char)('0' + (byte & 1));
                    byte >>= 1;
                } else {
                    *out++ = (char)('0' + ((byte & 0x80) != 0));
                    byte <<= 1;
                }
            }
            *out = 0;
            SvCUR_set(sv, out - SvPVX(sv));
            XPUSHs(sv);
            break;
        }
        case 'h': case 'H': {
            const I64 avail = (I64)(strend - s) * 2;
            if (star || count > avail)
                count = (I32)(avail > I32_MAX ? I32_MAX : avail);
            SV *sv = checksum ? nullptr : Tarn_sv_2mortal(Tarn_newSV(count + 1));
            char *out = sv ? SvPVX(sv) : nullptr;
            U8 byte = 0;
            I32 i;
            for (i = 0; i < count; i++) {
                if ((i & 1) == 0) {
                    if (s >= strend)
                        break;
                    byte = char_mode ? S_uni_to_byte(&s, strend, letter) : (U8)*s++;
                }
                if (out) {
                    if (letter == 'h') {
                        *out++ = TL_hexdigit[byte & 15];
                        byte >>= 4;
                    } else {
                        *out++ = TL_hexdigit[(byte >> 4) & 15];
                        byte <<= 4;
                    }
                }
            }
            if (sv) {
                SvPOK_on(sv);
                *out = 0;
                SvCUR_set(sv, out - SvPVX(sv));
                XPUSHs(sv);
            }
            break;
        }
        case 'C':
            if (count == 0 && explicit_count) {
                char_mode = (st->flags & TPLf_DATA_UTF8) != 0;
                break;
            }
            /* FALLTHROUGH */
        case 'c':
        case 'W': {
            EXTEND(sp, count);
            while (count-- > 0 && s < strend) {
                IV v;
                if (char_mode) {
                    v = (IV)S_decode_char(&s, strend, S_dec_flags_char());
                } else {
                    v = (U8)*s++;
                }
                // Turns 128 to 255 into the negative numbers of a signed byte, 200 into -56. In
                // character mode larger numbers are real characters and stay as they are.
                if (letter == 'c' && v >= 128 && (!char_mode || v < 256))
                    v -= 256;
                if (checksum)
                    S_checksum_add(&cuv, &cdouble, checksum, v, letter == 'c');
                else if (letter == 'c')
                    PUSHs(Tarn_sv_2mortal(Tarn_newSViv(v)));
                else
                    PUSHs(Tarn_sv_2mortal(Tarn_newSVuv((UV)v)));
            }
            break;
        }
        case 'U': {
            if (count == 0 && explicit_count) {
                if (!(st->flags & TPLf_DATA_UTF8))
                    Tarn_croak("U0 mode on a byte string");
                char_mode = false;
                break;
            }
            if (count > strend - s)
                count = (I32)(strend - s);
            if (one_value && !checksum && count > 1)
                count = 1;
            const U32 flags = Tarn_ckwarn(packWARN(WARN_UTF8)) ? 0
                              : (UTF8dec_OK_EMPTY | UTF8dec_OK_FE_FF | UTF8dec_OK_SURROGATE | UTF8dec_OK_FFFF);
            EXTEND(sp, count);
            while (count-- > 0 && s < strend) {
                UV uv;
                if (!char_mode) {
                    uv = S_decode_char(&s, strend, flags);
                } else {
                    // In character mode the input characters stand for the bytes of an encoded
                    // character. The first one tells how many follow; they are collected in `seq`
                    // and decoded there. The input position moves only when the sequence was
                    // complete.
                    char seq[UTF8_MAXBYTES + 1];
                    const char *p = s;
                    if (!S_uni_to_bytes(&p, strend, seq, 1, 'U'))
                        break;
                    const I32 more = TL_utf8skip[(U8)seq[0]] - 1;
                    if (more > 0 && !S_uni_to_bytes(&p, strend, seq + 1, more, 'U'))
                        break;
                    const char *q = seq;
                    uv = S_decode_char(&q, seq + more + 1, flags);
                    s = p;
                }
                if (checksum)
                    S_checksum_add(&cuv, &cdouble, checksum, (IV)uv, false);
                else
                    PUSHs(Tarn_sv_2mortal(Tarn_newSVuv(uv)));
            }
            break;
        }
        case 'p':
            EXTEND(sp, count);
            while (count-- > 0) {
                char b[sizeof(char *)];
                if (!S_read_bytes(&s, strend, b, (I32)sizeof b, char_mode, code))
                    break;
                if (S_big_endian(code) != S_host_is_big())
                    S_swab(b, (int)sizeof b);
                const char *ptr;
                memcpy(&ptr, b, sizeof ptr);
                PUSHs(S_unpack_pointer(ptr, -1));
            }
            break;
        case 'P': {
            // The count of 'P' is the number of bytes to read at the address, so '*' would leave
            // that length open.
            if (star)
                Tarn_croak("'P' must have an explicit size in unpack");
            char b[sizeof(char *)];
            const char *p = s;
            if (!char_mode ? strend - s < (SSize_t)sizeof b : false)
                break;
            if (!S_read_bytes(&p, strend, b, (I32)sizeof b, char_mode, code))
                break;
            s = p;
            if (S_big_endian(code) != S_host_is_big())
                S_swab(b, (int)sizeof b);
            const char *ptr;
            memcpy(&ptr, b, sizeof ptr);
            XPUSHs(S_unpack_pointer(ptr, count));
            break;
        }
        case 'w': {
            UV value = 0;
            I32 bytes = 0;
            EXTEND(sp, count);
            while (count > 0 && s < strend) {
                const U8 ch = char_mode ? S_uni_to_byte(&s, strend, 'w') : (U8)*s++;
                // Appends seven bits per byte: 82 2C gives 2, then 2 * 128 + 44 = 300. A byte
                // below 0x80 ends the number.
                value = (value << 7) | (ch & 0x7f);
                if (ch < 0x80) {
                    PUSHs(Tarn_sv_2mortal(Tarn_newSVuv(value)));
                    value = 0;
                    bytes = 0;
                    count--;
                } else if (++bytes >= 8) {
                    /* Beyond 56 bits the number continues as decimal digits. */
                    SV *sv = Tarn_sv_2mortal(Tarn_newSVpvf("%.*lu", 20, (unsigned long)value));
                    bool ended = false;
                    while (s < strend) {
                        const U8 c2 = char_mode ? S_uni_to_byte(&s, strend, 'w') : (U8)*s++;
                        sv = S_mul128(sv, c2 & 0x7f);
                        if (c2 < 0x80) {
                            ended = true;
                            break;
                        }
                    }
                    // Leaving here keeps `bytes` above 0, which is how the test after the loop
                    // recognizes a number that broke off.
                    if (!ended)
                        break;
                    const char *t = SvPV_nolen(sv);
                    // Drops the zeros that served as head room but keeps the last digit, so a
                    // value of zero would still read "0".
                    while (*t == '0' && t[1])
                        t++;
                    Tarn_sv_chop(sv, t);
                    PUSHs(sv);
                    value = 0;
                    bytes = 0;
                    count--;
                }
            }
            if (bytes)
                Tarn_croak("Unterminated compressed integer in unpack");
            break;
        }
        case 'u': {
            SV *sv;
            s = S_unpack_u(s, strend, char_mode, checksum != 0, &sv);
            if (sv)
                XPUSHs(sv);
            break;
        }
        default: {
            if (!PROP_SIZE(props) || letter == 'D')
                Tarn_croak("Invalid type '%c' in unpack", letter);
            const int size = PROP_SIZE(props);
            EXTEND(sp, count);
            while (count-- > 0) {
                char b[8];
                if (!S_read_bytes(&s, strend, b, size, char_mode, code))
                    break;
                NV nv = 0;
                IV iv = 0;
                bool is_float, is_signed;
                S_unpack_number(b, code, &nv, &is_float, &iv, &is_signed);
                // Under a checksum the values are added and nothing is pushed. Floats go to the
                // float sum whatever the width.
                if (checksum) {
                    if (is_float)
                        cdouble += nv;
                    else
                        S_checksum_add(&cuv, &cdouble, checksum, iv, is_signed);
                } else if (is_float) {
                    PUSHs(Tarn_sv_2mortal(Tarn_newSVnv(nv)));
                } else if (is_signed) {
                    PUSHs(Tarn_sv_2mortal(Tarn_newSViv(iv)));
                } else {
                    PUSHs(Tarn_sv_2mortal(Tarn_newSVuv((UV)iv)));
                }
            }
            break;
        }
        }
        // The item after '%' has been read, so its sum is pushed as one value. The '%' itself is
        // left out, since it merely set the width.
        if (checksum && letter != '%') {
            SV *sv;
            if (strchr("fFdD", letter) || (checksum > 64 && strchr("cCsSiIlLnNUWvVqQjJaAZ", letter))) {
                I32 bits = checksum;
                // Builds 2 to the power of the width from factors of 2^16, as a shift could not go
                // beyond the integer's size. For 72 bits it starts with 2^8 = 256 and multiplies
                // by 65536 four times.
                NV trouble = (NV)(1 << (bits % 16));
                while (bits >= 16) {
                    bits -= 16;
                    trouble *= 65536.0;
                }
                /* One remainder instead of adding the modulus until the sum turns positive, which
                   never ends for a large negative sum. */
                if (cdouble < 0.0) {
                    cdouble = fmod(cdouble, trouble);
                    if (cdouble < 0.0)
                        cdouble += trouble;
                }
                NV ipart;
                // The fraction of the quotient times the modulus is the remainder, which reduces
                // the sum to the checksum's width.
                cdouble = modf(cdouble / trouble, &ipart) * trouble;
                sv = Tarn_newSVnv(cdouble);
            } else {
                // A width of 16 keeps the low 16 bits. At 64 the whole sum is the result, and a
                // shift by 64 would be undefined.
                if (checksum < 64)
                    cuv &= ((UV)1 << checksum) - 1;
                sv = Tarn_newSVuv(cuv);
            }
            XPUSHs(Tarn_sv_2mortal(sv));
            checksum = 0;
        }
        // The value just pushed was a length. It is popped, the next symbol is taken and its case
        // runs with that count: for "n/a*" on 00 05 "hello", 'n' pushes 5 and 'a' then reads five
        // bytes. A written count on the second item is refused, as it would compete with the
        // length.
        if (st->flags & TPLf_SLASH) {
            if (PUSHED() == 0)
                Tarn_croak("'/' must follow a numeric type in unpack");
            if (!S_next_symbol(st))
                Tarn_croak("Code missing after '/' in unpack");
            if (st->count_kind == TPLc_NUMBER)
                Tarn_croak("Count after length/code in unpack");
            if (at_end_before)
                Tarn_croak("length/code after end of string in unpack");
            SV *const len_sv = POPs;
            const IV n = SvIOK(len_sv) ? SvIVX(len_sv) : Tarn_sv_2iv_flags(len_sv, SVarg_GET_MAGIC);
            if (n < 0)
                Tarn_croak("Negative '/' count in unpack");
            count = n > I32_MAX ? I32_MAX : (I32)n;
            code = st->code;
            explicit_count = false;
            star = false;
            goto redo_with_length;
        }
    }
#undef PUSHED
    PUTBACK;
    if (new_s)
        *new_s = s;
    return (I32)(TL_stack_sp - (TL_stack_base + start_off));
}

/* A value of a plan's unpack kept for a direct store instead of pushed (see S_unpack_into_pad). */
#define KEPTk_IV 0
#define KEPTk_UV 1
#define KEPTk_NV 2
#define KEPTk_PV 3

// One value on its way to a lexical. A string is not copied but points into the input, so the
// input must stay untouched until the value is stored.
struct kept_value {
    U8 kind;
    IV iv;
    NV nv;
    const char *pv; /* into the input */
    STRLEN len;
};

/* Gives an integer value of a plan's unpack: kept as the `made`th value, or pushed as a new mortal. */
static inline SV **S_plan_integer(SV **sp, kept_value *keep, I32 made, I32 max, IV iv, bool is_signed)
{
    if (keep) {
        // Values beyond the targets are counted by the caller but not kept, so `made` can end up
        // larger than `max`.
        if (made < max) {
            keep[made].kind = is_signed ? KEPTk_IV : KEPTk_UV;
            keep[made].iv = iv;
        }
    } else {
        *++sp = Tarn_sv_2mortal(is_signed ? Tarn_newSViv(iv) : Tarn_newSVuv((UV)iv));
    }
    return sp;
}

/* Unpacks byte-mode input with a plan (see S_build_plan): the general engine's steps for these letters.
   Without `keep` it pushes the same mortal values; with it, it keeps the first `max` values there and
   pushes nothing. Returns the number of values. */
static I32 S_unpack_plan(const template_cache *c, const char *s, const char *strend, bool one_value,
                         kept_value *keep, I32 max)
{
    // As the run begins at the start of the input, this is also the base from which '*' takes its
    // upper limit.
    const char *const strbeg = s;
    const SSize_t start_off = TL_stack_sp - TL_stack_base;
    SV **sp = TL_stack_sp;
    I32 made = 0;
    const plan_item *const end = c->plan + c->n;
    for (const plan_item *it = c->plan; it < end; it++) {
        if (one_value && made == 1)
            break;
        I32 count;
        if (it->star) {
            const STRLEN all = strend - strbeg;
            count = all > I32_MAX ? I32_MAX : (I32)all;
        } else {
            count = it->count;
        }
        switch (it->kind) {
        case PLANk_NUMBER: {
            const int size = it->size;
            // The count is limited to whole items in advance, so the loop can read without testing
            // the end each time.
            const I64 fit = (strend - s) / size;
            if (count > fit)
                count = (I32)fit;
            if (one_value && count > 0)
                count = 1;
            if (!keep)
                EXTEND(sp, count);
            const U8 conv = it->unpack_conv;
            while (count-- > 0) {
                char b[8];
                memcpy(b, s, size);
                s += size;
                if (it->swap)
                    S_swab(b, size);
                NV nv = 0;
                IV iv = 0;
                bool is_float, is_signed;
                S_number_value(b, conv, size, &nv, &is_float, &iv, &is_signed);
                if (!is_float) {
                    sp = S_plan_integer(sp, keep, made++, max, iv, is_signed);
                } else if (keep) {
                    if (made < max) {
                        keep[made].kind = KEPTk_NV;
                        keep[made].nv = nv;
                    }
                    made++;
                } else {
                    PUSHs(Tarn_sv_2mortal(Tarn_newSVnv(nv)));
                    made++;
                }
            }
            break;
        }
        case PLANk_CHAR: {
            if (count > strend - s)
                count = (I32)(strend - s);
            if (one_value && count > 0)
                count = 1;
            if (!keep)
                EXTEND(sp, count);
            const bool is_signed = it->letter == 'c';
            while (count-- > 0) {
                IV v = (U8)*s++;
                if (is_signed && v >= 128)
                    v -= 256;
                sp = S_plan_integer(sp, keep, made++, max, v, is_signed);
            }
            break;
        }
        case PLANk_STRING: {
            if (count > strend - s)
                count = (I32)(strend - s);
            const char *const field_end = s + count;
            const char *val_end = field_end;
            // As in the general engine, a counted 'Z' consumes its whole field and 'Z*' goes on
            // right after the NUL.
            const char *next = field_end;
            if (it->letter == 'Z') {
                const char *const nul = (const char *)memchr(s, 0, field_end - s);
                if (nul) {
                    val_end = nul;
                    if (it->star)
                        next = nul + 1;
                }
            } else if (it->letter == 'A') {
                while (val_end > s && (val_end[-1] == 0 || isSPACE(val_end[-1])))
                    val_end--;
            }
            if (keep) {
                if (made < max) {
                    keep[made].kind = KEPTk_PV;
                    keep[made].pv = s;
                    keep[made].len = val_end - s;
                }
            } else {
                XPUSHs(Tarn_sv_2mortal(Tarn_newSVpvn(s, val_end - s)));
            }
            made++;
            s = next;
            break;
        }
        default: /* PLANk_NULS */
            if (count > strend - s)
                Tarn_croak("'x' outside of string in unpack");
            s += count;
            break;
        }
    }
    if (keep)
        return made;
    PUTBACK;
    return (I32)(TL_stack_sp - (TL_stack_base + start_off));
}

/* The most targets a direct store takes. */
#define DIRECT_TARGETS 16

/* Whether a target takes a copy of a new number or string the way S_store_kept writes it: nothing to
   think about first (read-only, a reference, a shared buffer), no magic, no offset buffer, and a type
   that holds at most a number and a string. */
static bool S_plain_target(const SV *sv)
{
    return !(SvFLAGS(sv) & (SVf_THINKFIRST | SVs_MAGICAL | SVf_OOK)) && SvTYPE(sv) <= SVt_PVNV &&
           SvTYPE(sv) != SVt_BIND;
}

/* Stores a kept value into a plain target as copying a new value of its kind would: the target takes
   the type that holds the value, loses what it held and keeps its string buffer. */
static void S_store_kept(SV *target, const kept_value *v)
{
    const svtype type = SvTYPE(target);
    switch (v->kind) {
    case KEPTk_IV:
    case KEPTk_UV: {
        // A type without an integer slot is raised to the smallest one that has it and still holds
        // what the target may have, such as a string buffer. Types with the slot stay as they are.
        if (type == SVt_NULL)
            Tarn_sv_upgrade(target, SVt_IV);
        else if (type == SVt_NV || type == SVt_PV)
            Tarn_sv_upgrade(target, SVt_PVIV);
        // Only values above the signed maximum are marked unsigned. Smaller ones look the same
        // either way and are stored as ordinary signed integers.
        const U32 uv_flag = v->kind == KEPTk_UV && (UV)v->iv > (UV)IV_MAX ? SVf_IVisUV : 0;
        SvOK_off(target);
        SvIV_set(target, v->iv);
        SvFLAGS(target) |= SVf_IOK | SVp_IOK | uv_flag;
        break;
    }
    case KEPTk_NV:
        if (type == SVt_NULL)
            Tarn_sv_upgrade(target, SVt_NV);
        else if (type != SVt_NV && type < SVt_PVNV)
            Tarn_sv_upgrade(target, SVt_PVNV);
        SvOK_off(target);
        SvNV_set(target, v->nv);
        SvNOK_on(target);
        break;
    default: {
        SvUPGRADE(target, SVt_PV);
        SvOK_off(target);
        SvFLAGS(target) |= SVf_POK | SVp_POK;
        // One byte more than the length, for the closing NUL written after the copy.
        char *const d = SvGROW(target, v->len + 1);
        Move(v->pv, d, v->len, char);
        SvCUR_set(target, v->len);
        d[v->len] = '\0';
        break;
    }
    }
}

/* `my ($a, $b, ...) = unpack(TEMPLATE, EXPR)` where the list assignment is the fused one of plain lexicals
   (Tarn_pp_aassign_pad runs next) and the template has a plan: the values go straight into the lexicals
   instead of through mortal copies, as that assignment would store them. All values are read before any
   is stored, so a template that dies stores nothing. Returns the op after the assignment, or null where
   the general ops must run: a target that is not plain (see S_plain_target) or is the input itself,
   too many targets, tainting. */
static OP *S_unpack_into_pad(SV *right, const char *pat, STRLEN patlen, const char *s, const char *strend)
{
    /* The values must be the whole right side: nothing stands between the assignment's mark and them. */
    if (TL_tainting || TL_stack_base + TOPMARK != TL_stack_sp)
        return nullptr;
    template_cache *const c = S_find_template(pat, pat + patlen);
    if (!S_plan_ready(c))
        return nullptr;
    // The ops that follow are a push of the mark, one op for each lexical and the assignment. They
    // are walked here to find the targets, and none of them will run if this path succeeds.
    OP *const mark_op = TL_op->op_next;
    OP *o = mark_op->op_next;
    I32 targets = 0;
    for (; o->op_type == OP_PADSV; o = o->op_next) {
        const SV *const target = TL_curpad[o->op_targ];
        // Nothing has been changed up to this point, so returning null is free of side effects.
        // The input itself is refused as a target because kept strings still point into it.
        if (++targets > DIRECT_TARGETS || target == right || !S_plain_target(target))
            return nullptr;
    }
    kept_value kept[DIRECT_TARGETS];
    // A croak, as from 'x' past the end, happens in this call, before the first lexical is
    // touched.
    const I32 made = S_unpack_plan(c, s, strend, false, kept, targets);
    OP *const first = mark_op->op_next;
    // Does for a freshly declared `my` variable what its skipped op would have done: registers it
    // to be cleared at the end of the scope.
    for (o = first; o->op_type == OP_PADSV; o = o->op_next)
        if ((o->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
            Tarn_save_clearsv(&TL_curpad[o->op_targ]);
    I32 i = 0;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next, i++) {
        TL_tainted = false;
        SV *const target = TL_curpad[o->op_targ];
        // Targets without a value become undefined, as in an ordinary list assignment; surplus
        // values are dropped.
        if (i < made)
            S_store_kept(target, &kept[i]);
        else
            Tarn_sv_setsv_flags(target, &TL_sv_undef, SVarg_GET_MAGIC | SVarg_SHARE_KEYS | SVarg_COPY_ONLY);
    }
    TL_delaymagic = 0;
    // Takes off the mark that belonged to the right side and drops the stack to it, as the skipped
    // assignment would have left it.
    TL_stack_sp = TL_stack_base + POPMARK;
    return o->op_next; /* o is the aassign */
}

extern "C" I32 Tarn_unpackstring(const char *pat, const char *patend, const char *s, const char *strend, U32 flags)
{
    S_init_tables();
    template_cache *const c = S_find_template(pat, patend);
    // Plans read bytes, so input flagged as UTF-8 in some way takes the general engine. The test
    // for templates that need an upgrade can be skipped, because a plan contains no 'U'.
    if (!(flags & (TPLf_DATA_UTF8 | TPLf_CHAR_MODE | TPLf_WAS_UTF8)) && S_plan_ready(c))
        return S_unpack_plan(c, s, strend, (flags & TPLf_ONE_VALUE) != 0, nullptr, 0);
    template_state st = {pat, patend, nullptr, nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0};
    S_use_template_cache(&st, c);
    if (flags & TPLf_DATA_UTF8) {
        flags |= TPLf_WAS_UTF8;
        if (S_first_symbol(pat, patend) != 'U')
            flags |= TPLf_CHAR_MODE;
    } else if (S_need_utf8(pat, patend)) {
        // Byte input for a template that works on UTF-8 is converted in a copy, which the save
        // stack frees when the scope is left. The engine then runs on the copy, and the original
        // is untouched.
        STRLEN len = strend - s;
        U8 *const copy = Tarn_bytes_to_utf8((const U8 *)s, &len);
        SAVEFREEPV(copy);
        s = (const char *)copy;
        strend = s + len;
        flags |= TPLf_DATA_UTF8;
        if (S_first_symbol(pat, patend) != 'U')
            flags |= TPLf_CHAR_MODE;
    }
    st.flags = flags & (TPLf_DATA_UTF8 | TPLf_ONE_VALUE | TPLf_CHAR_MODE | TPLf_WAS_UTF8);
    const unpack_input in = {s, strend};
    return S_unpack_rec(&st, s, &in, nullptr);
}

OP *Tarn_pp_unpack(void)
{
    dSP;
    // The data is on top of the stack and the template below it, so they come off in this order.
    SV *const right = POPs;
    SV *const left = POPs;
    const I32 gimme = OP_GIMME(TL_op);
    STRLEN llen, rlen;
    const char *pat = SvPV(left, llen);
    const char *str = SvPV(right, rlen);
    U32 flags = 0;
    if (gimme == G_SCALAR)
        flags |= TPLf_ONE_VALUE;
    if (SvUTF8(right) && !IN_BYTES)
        flags |= TPLf_DATA_UTF8;
    PUTBACK;
    if (gimme == G_ARRAY && !(flags & TPLf_DATA_UTF8) && TL_op->op_next->op_ppaddr == Tarn_pp_aassign_pad) {
        // Needed here because this path does not go through Tarn_unpackstring, which otherwise
        // sets up the tables.
        S_init_tables();
        OP *const next = S_unpack_into_pad(right, pat, llen, str, str + rlen);
        if (next)
            return next;
    }
    const I32 count = Tarn_unpackstring(pat, pat + llen, str, str + rlen, flags);
    SPAGAIN;
    // Scalar context has to leave exactly one value, so an unpack that found nothing gives
    // undefined.
    if (count == 0 && gimme == G_SCALAR)
        XPUSHs(&TL_sv_undef);
    PUTBACK;
    return TL_op->op_next;
}
