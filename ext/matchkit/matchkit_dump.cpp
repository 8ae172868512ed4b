// matchkit_dump.cpp: the tracing build's shared trace machinery: the trace word, the description of one node,
// the listing of a compiled program with its summary, the match banner and the position dump that starts each
// line of a matcher trace. Every line goes to the interpreter's standard error handle.
#include "regcomp_class.h"
#include "regcomp_trie.h"

// Turns a compiling or running pattern into readable trace lines on standard error. my_regprop
// describes one node in a caller's scalar; S_dumpuntil walks the program, prints one such
// description per line and calls itself for nested bodies, and my_regdump runs that walk and adds
// a summary line. The match-time functions print the banner and the window of subject text around
// the current position. They share TL_colors, which my_trace_colors has to fill before text is
// coloured, and three scratch scalars whose contents last only until the same number is requested
// again.
#define MATCHKIT_DEFAULT_TRACE 0xFF08U

// Looks the trace variable up on each call, so a change made by a script shows from the next test
// on. The bits tested in these functions are 0x2, 0x4 and 0x10; all are clear in the default
// 0xFF08, so optimized runs, trie sizes and the extflags line appear only on request.
UV my_trace_word(void)
{
    // The octal escape ends after three digits, so the name is the control character 13 followed
    // by ATCHKIT_DEBUG_FLAGS. GVarg_ADD creates the variable if it does not exist, so there is a
    // scalar to store the default in.
    SV *const sv = Tarn_get_sv("\015ATCHKIT_DEBUG_FLAGS", GVarg_ADD);
    // Anything without an integer value, an undefined variable included, is overwritten with the
    // default, and later calls then read that same word back.
    if (!SvIOK(sv))
        Tarn_sv_setuv(sv, MATCHKIT_DEFAULT_TRACE);
    return SvUV(sv);
}

void my_trace_colors(void)
{
    // A zero TL_colorset means the colours must be read; matchkit::install clears it to force a
    // new read here.
    if (!TL_colorset)
        Tarn_reginitcolors();
}

/* One scratch scalar of the shared three, emptied. */
SV *my_trace_pad(int n)
{
    // n must be 0, 1 or 2. Texts that appear in the same output line need different numbers,
    // because a second request for one number wipes the first text.
    SV *const sv = TL_debug_pad[n];
    Tarn_sv_setpvn(sv, "", 0);
    return sv;
}

/* ---- The parse trace. ---- */

U32 my_trace_parse(RExC_state_t *state, U32 depth, const char *tag, const char *extra)
{
    /* the emitters have no depth of their own: they sit one below the parse function that called them */
    const bool own_depth = depth != 0;
    // Depth 0 is the mark of an emitter. With trace_depth at 3, each emitter prints at depth 4.
    if (!own_depth)
        depth = state->trace_depth + 1;
    TarnIO const err = Tarn_TarnIO_stderr();
    // The sizing pass has no program to measure in, so the node number comes from the size counted
    // so far; the emitting pass uses the distance from the program's start.
    const I32 node = SIZE_ONLY(state) ? state->size + 1 : (I32)(state->emit - state->emit_start);
    // An unchanged parse position leaves the column blank, at the same 16 characters the other
    // branch fills.
    if (state->parse == state->trace_parse) {
        TarnIO_printf(err, "%16s", "");
    } else {
        /* at most 10 characters of what is left, never past the end of the text */
        const STRLEN left = (STRLEN)(state->end - state->parse);
        // The column is 2 + shown + cut + filler = 16 wide. With 25 characters left that is 2 + 10
        // + 3 + 1; with 4 left it is 2 + 4 + 0 + 10.
        const int shown = left > 10 ? 10 : (int)left;
        const int cut = left > 10 ? 3 : 0;
        TarnIO_printf(err, " >%.*s%s%.*s", shown, state->parse, cut ? "..." : "", 14 - shown - cut,
                      "<<<<<<<<<<<<<<");
    }
    if (node == state->trace_node)
        TarnIO_printf(err, "|    ");
    else
        TarnIO_printf(err, "|%4d", (int)node);
    TarnIO_printf(err, "|%*s%s%s%s\n", (int)(2 * depth), "", tag, extra ? " - " : "", extra ? extra : "");
    // Remembered for the next line, which blanks whichever column has not changed.
    state->trace_parse = state->parse;
    state->trace_node = node;
    // An emitter's borrowed depth is not stored; otherwise each emitter line would push the
    // following one a level deeper.
    if (own_depth)
        state->trace_depth = depth;
    return depth;
}

/* ---- Node descriptions. ---- */

/* A byte as it is shown inside a bracket list. */
static void S_put_byte(SV *sv, int c)
{
    // Bytes outside printable ASCII are shown in octal, so a newline becomes \12. The four
    // characters with a meaning of their own inside brackets get a backslash, which keeps them
    // apart from the list's own punctuation.
    if (c < 32 || c > 126)
        Tarn_sv_catpvf(sv, "\\%o", c);
    else if (c == '-' || c == ']' || c == '\\' || c == '^')
        Tarn_sv_catpvf(sv, "\\%c", c);
    else
        Tarn_sv_catpvf(sv, "%c", c);
}

/* The members of a 256-bit map as runs: up to three members one by one, four or more as first-last.
   Returns whether anything was listed. */
static bool S_put_bitmap(SV *sv, const U8 *bitmap)
{
    bool listed = false;
    int rangestart = -1;
    // The loop goes one past the last byte value, so that a run reaching 255 is still closed and
    // printed.
    for (int i = 0; i <= 256; i++) {
        if (i < 256 && TRIE_BITMAP_TEST(bitmap, i)) {
            if (rangestart == -1)
                rangestart = i;
            continue;
        }
        if (rangestart == -1)
            continue;
        listed = true;
        // Here i is one past the run. For a to c, rangestart is 97 and i is 100, so the members
        // are printed singly; for a to d, i is 101 and the result is a-d.
        if (i <= rangestart + 3) {
            for (; rangestart < i; rangestart++)
                S_put_byte(sv, rangestart);
        } else {
            S_put_byte(sv, rangestart);
            Tarn_sv_catpvn(sv, "-", 1);
            S_put_byte(sv, i - 1);
        }
        rangestart = -1;
    }
    return listed;
}

// Indexed by class bit number, so the order must follow the numbers ANYOF_CLASS_TEST takes. Each
// even entry is followed by its complement.
static const char *const S_class_names[CC_MAX_BITS] = {
    "\\w",        "\\W",         "\\s",        "\\S",         "\\d",        "\\D",
    "[:alnum:]",  "[:^alnum:]",  "[:alpha:]",  "[:^alpha:]",  "[:ascii:]",  "[:^ascii:]",
    "[:cntrl:]",  "[:^cntrl:]",  "[:graph:]",  "[:^graph:]",  "[:lower:]",  "[:^lower:]",
    "[:print:]",  "[:^print:]",  "[:punct:]",  "[:^punct:]",  "[:upper:]",  "[:^upper:]",
    "[:xdigit:]", "[:^xdigit:]", "[:space:]",  "[:^space:]",  "[:blank:]",  "[:^blank:]",
};

// Ends one bracket part and opens the next, with the colour switched off around the brackets. The
// caret is repeated because each part is shown as inverted by itself.
static void S_class_separator(SV *sv, bool inverted)
{
    Tarn_sv_catpvf(sv, "%s][%s", TL_colors[1], TL_colors[0]);
    if (inverted)
        Tarn_sv_catpvn(sv, "^", 1);
}

// Appends the parts in a fixed order: flag marks, bitmap members, named classes, wide mark, wide
// list. An inverted class holding just the ten digits, without colours or a wide part, comes out
// as [^0-9][^], since the separator follows any listed bitmap.
static void S_describe_class(const REGEXP *prog, SV *sv, const regnode *o)
{
    const U8 flags = ANYOF_FLAGS(o);
    const bool inverted = (flags & CLSf_INVERT) != 0;
    if (flags & CLSf_LOCALE)
        Tarn_sv_catpvn(sv, "{loc}", 5);
    if (flags & CLSf_FOLD)
        Tarn_sv_catpvn(sv, "{i}", 3);
    Tarn_sv_catpvf(sv, "[%s", TL_colors[0]);
    if (inverted)
        Tarn_sv_catpvn(sv, "^", 1);
    bool listed = S_put_bitmap(sv, ANYOF_BITMAP(o));
    if (listed)
        S_class_separator(sv, inverted);
    if (flags & CLSf_NAMED) {
        listed = false;
        for (int i = 0; i < CC_MAX_BITS; i++)
            if (ANYOF_CLASS_TEST(o, i)) {
                Tarn_sv_catpvf(sv, "%s", S_class_names[i]);
                listed = true;
            }
        if (listed)
            S_class_separator(sv, inverted);
    }
    if (flags & CLSf_WIDE)
        Tarn_sv_catpvn(sv, "{unicode}", 9);
    else if (flags & CLSf_WIDE_ALL)
        Tarn_sv_catpvn(sv, "{unicode_all}", 13);
    SV *list = nullptr;
    Tarn_regclass_swash(prog, o, false, &list, nullptr);
    if (list && SvPOK(list)) {
        /* the list text after its first line, one line per range, shown on one line */
        const char *s = SvPVX(list);
        const char *const e = s + SvCUR(list);
        while (s < e && *s != '\n')
            s++;
        if (s < e) {
            s++;
            // Kept as an offset, not a pointer, because appending may move the scalar's buffer.
            const STRLEN from = SvCUR(sv);
            Tarn_sv_catpvn(sv, s, (STRLEN)(e - s));
            char *p = SvPVX(sv) + from;
            for (char *q = p; q < SvPVX(sv) + SvCUR(sv); q++)
                if (*q == '\n')
                    *q = ' ';
            // The list's last newline has become a space and is dropped. The comparison with from
            // keeps this from eating text that was there before the list.
            if (SvCUR(sv) > from && SvPVX(sv)[SvCUR(sv) - 1] == ' ')
                SvCUR_set(sv, SvCUR(sv) - 1);
        }
    }
    Tarn_sv_catpvf(sv, "%s]", TL_colors[1]);
}

/* The trie record behind a trie node, for the Aho-Corasick kinds through its failure record. */
static const struct trie_record *S_node_trie(const struct pattern_program *ri, const regnode *o)
{
    void *const d = ri->data_slots->data[ARG(o)];
    // The slot of an Aho-Corasick node holds an ac_record, which only names the slot of its trie;
    // casting it straight to a trie_record would misread it.
    if (o->type == AHOCORASICK || o->type == AHOCORASICKC)
        return (const struct trie_record *)ri->data_slots->data[((const struct ac_record *)d)->trie_slot];
    return (const struct trie_record *)d;
}

/* The trie's word list, the third of its data slots, or null. */
static AV *S_trie_words(const struct pattern_program *ri, const regnode *o)
{
    U32 slot = ARG(o);
    if (o->type == AHOCORASICK || o->type == AHOCORASICKC)
        slot = ((const struct ac_record *)ri->data_slots->data[slot])->trie_slot;
    if (slot + 2 >= ri->data_slots->count || ri->data_slots->what[slot + 2] != REG_DATA_TRIE_TRACE)
        return nullptr;
    return (AV *)ri->data_slots->data[slot + 2];
}

/* The name the program's group-name list gives a group, or null. */
static SV *S_group_name(const struct pattern_program *ri, I32 group)
{
    // Slot 0 stands for a pattern without named groups, so a name list can never be kept there.
    if (!ri->name_list_slot)
        return nullptr;
    AV *const list = (AV *)ri->data_slots->data[ri->name_list_slot];
    SV **const name = Tarn_av_fetch(list, group, 0);
    return name && SvOK(*name) ? *name : nullptr;
}

// Replaces whatever sv held. The caller must not pass scratch scalar 0, because the description of
// an EXACT node is built there while sv is already partly written.
void my_regprop(const REGEXP *prog, SV *sv, const regnode *o)
{
    Tarn_sv_setpvn(sv, "", 0);
    // Must come before the opcode is used as an index into the name and kind tables.
    if (o->type > REGNODE_MAX)
        Tarn_croak("Corrupted regexp opcode %d > %d", (int)o->type, REGNODE_MAX);
    Tarn_sv_catpv(sv, TL_reg_name[o->type]);
    const struct regexp *const r = RX_BODY(prog);
    const struct pattern_program *const ri = r->program;
    const U8 k = TL_regkind[o->type];
    if (k == EXACT) {
        SV *const dsv = my_trace_pad(0);
        Tarn_pv_pretty(dsv, STRING(o), STR_LEN(o), 60, TL_colors[0], TL_colors[1],
                       DISP_ELLIPSIS | DISP_ANGLES | DISP_DETECT_UTF8);
        Tarn_sv_catpvf(sv, " %s", SvPVX(dsv));
    } else if (k == TRIE) {
        const struct trie_record *const trie = S_node_trie(ri, o);
        Tarn_sv_catpvf(sv, "-%s", TL_reg_name[o->flags]);
        if (my_trace_word() & 0x4)
            Tarn_sv_catpvf(sv, "<S:%lu/%ld W:%lu L:%lu/%lu C:%lu/%lu>", (unsigned long)trie->start_state,
                           (long)trie->state_count - 1, (unsigned long)trie->word_count,
                           (unsigned long)trie->min_len, (unsigned long)trie->max_len,
                           (unsigned long)trie->char_count, (unsigned long)trie->unique_chars);
        // The two C kinds carry the bitmap inside the node, two regnodes in; the others take it
        // from the trie record, where it may be null.
        const U8 *const bitmap =
            (o->type == TRIEC || o->type == AHOCORASICKC) ? (const U8 *)(o + 2) : trie->first_bitmap;
        if (bitmap) {
            Tarn_sv_catpvn(sv, "[", 1);
            S_put_bitmap(sv, bitmap);
            Tarn_sv_catpvn(sv, "]", 1);
        }
    } else if (k == CURLY) {
        if (o->type == CURLYN || o->type == CURLYM || o->type == CURLYX)
            Tarn_sv_catpvf(sv, "[%d]", (int)o->flags);
        Tarn_sv_catpvf(sv, " {%d,%d}", (int)ARG1(o), (int)ARG2(o));
    } else if (k == WHILEM && o->flags) {
        // Two four-bit numbers share the flags byte, low half first: 0x21 prints as [1/2].
        Tarn_sv_catpvf(sv, "[%d/%d]", o->flags & 0xf, o->flags >> 4);
    } else if (k == REF || k == OPEN || k == CLOSE || k == GROUPP || o->type == ACCEPT) {
        Tarn_sv_catpvf(sv, "%d", (int)ARG(o));
        if (RX_GROUP_NAMES(prog)) {
            // For these nodes ARG is the group number itself. From NREF on it is a data slot, so
            // it must not be used to look up a name directly.
            if (k != REF || o->type < NREF) {
                if (SV *const name = S_group_name(ri, (I32)ARG(o)))
                    Tarn_sv_catpvf(sv, " '%-p'", name);
            } else {
                SV *const numbers = (SV *)ri->data_slots->data[ARG(o)];
                // The scalar does double duty: its string buffer is an array of I32 group numbers
                // and its integer value is their count. The first number is enough to find the
                // name.
                const I32 *const nums = (const I32 *)(void *)SvPVX(numbers);
                if (SV *const name = S_group_name(ri, nums[0])) {
                    for (IV n = 0; n < SvIVX(numbers); n++)
                        Tarn_sv_catpvf(sv, "%s%ld", n ? "," : "", (long)nums[n]);
                    Tarn_sv_catpvf(sv, " '%-p'", name);
                }
            }
        }
    } else if (k == GOSUB) {
        Tarn_sv_catpvf(sv, "%d[%+d]", (int)ARG(o), (int)ARG2L(o));
    } else if (k == VERB) {
        // ARG is a data slot only when flags is zero, so it is not followed otherwise.
        if (!o->flags)
            Tarn_sv_catpvf(sv, ":%-p", (SV *)ri->data_slots->data[ARG(o)]);
    } else if (k == LOGICAL) {
        Tarn_sv_catpvf(sv, "[%d]", (int)o->flags);
    } else if (k == FOLDCHAR) {
        Tarn_sv_catpvf(sv, "[0x%lX]", (unsigned long)ARG(o));
    } else if (k == ANYOF) {
        S_describe_class(prog, sv, o);
    } else if (k == BRANCHJ && (o->type == IFMATCH || o->type == UNLESSM)) {
        Tarn_sv_catpvf(sv, "[%d]", -(int)o->flags);
    }
}

/* ---- The program listing. ---- */

static void S_close_run(const regnode **optstart, const regnode *node)
{
    // An open run has left its output line unfinished, and this ends it. The node passed in is one
    // past the run: a run from 5 closed at 8 prints 3 nodes.
    if (!*optstart)
        return;
    if (my_trace_word() & 0x2)
        TarnIO_printf(Tarn_TarnIO_stderr(), " (%ld nodes)\n", (long)(node - *optstart));
    *optstart = nullptr;
}

// Lists nodes from node up to last, or through END, and returns where it stopped so that the
// caller can go on from there. Printed numbers are offsets from start at every level of nesting. A
// null last means no bound, and sv is overwritten for each node.
static const regnode *S_dumpuntil(const REGEXP *prog, const regnode *start, const regnode *node,
                                  const regnode *last, const regnode *plast, SV *sv, I32 indent)
{
    const struct pattern_program *const ri = RX_BODY(prog)->program;
    TarnIO const err = Tarn_TarnIO_stderr();
    U8 op = PSEUDO; /* any kind but END */
    const regnode *optstart = nullptr;
    if (plast && (!last || plast < last))
        last = plast;
    while (TL_regkind[op] != END && (!last || node < last)) {
        op = node->type;
        // Undoes the step made after OPEN or CURLYX, before printing, so that the closing node
        // lines up with its opener.
        if (op == CLOSE || op == WHILEM)
            indent--;
        const regnode *next = Tarn_regnext((regnode *)node);
        if (op == OPTIMIZED) {
            // Only the first node of an optimized run is described; the rest are stepped over one
            // regnode at a time until S_close_run prints their number.
            if (!optstart && (my_trace_word() & 0x2)) {
                my_regprop(prog, sv, node);
                TarnIO_printf(err, "%4ld:%*s%s", (long)(node - start), (int)(2 * indent + 1), "", SvPVX(sv));
                optstart = node;
            }
            node++;
            continue;
        }
        S_close_run(&optstart, node);
        my_regprop(prog, sv, node);
        TarnIO_printf(err, "%4ld:%*s%s", (long)(node - start), (int)(2 * indent + 1), "", SvPVX(sv));
        if (!next)
            TarnIO_printf(err, " (0)");
        else if (TL_regkind[op] == BRANCH && TL_regkind[next->type] != BRANCH)
            TarnIO_printf(err, " (FAIL)");
        else
            TarnIO_printf(err, " (%ld)", (long)(next - start));
        TarnIO_printf(err, "\n");

        const U8 k = TL_regkind[op];
        if (k == BRANCHJ) {
            // The successor may be a LONGJMP that carries a distant offset; following it gives the
            // real end of the body, which is then held within last.
            const regnode *const nnode = next && next->type == LONGJMP ? Tarn_regnext((regnode *)next) : next;
            const regnode *const upto = last && nnode > last ? last : nnode;
            node = S_dumpuntil(prog, start, REGNODE_AFTER(node), upto, plast, sv, indent + 1);
        } else if (k == BRANCH) {
            node = S_dumpuntil(prog, start, node + 1, next, plast, sv, indent + 1);
        } else if (k == TRIE) {
            const I32 word_indent = 2 * (indent + 3);
            const struct trie_record *const trie = S_node_trie(ri, node);
            AV *const words = S_trie_words(ri, node);
            const regnode *nextbranch = nullptr;
            Tarn_sv_setpvn(sv, "", 0);
            for (U32 w = 0; w < trie->word_count; w++) {
                SV **const word = words ? Tarn_av_fetch(words, (I32)w, 0) : nullptr;
                const char *shown = "???";
                if (word) {
                    SV *const dsv = my_trace_pad(0);
                    Tarn_pv_pretty(dsv, SvPVX(*word), SvCUR(*word), 60, TL_colors[0], TL_colors[1],
                                   DISP_ELLIPSIS | DISP_ANGLES | (SvUTF8(*word) ? DISP_UTF8 : 0));
                    shown = SvPVX(dsv);
                }
                TarnIO_printf(err, "%*s%s ", (int)word_indent, "", shown);
                // Entry w + 1 belongs to word w, counted from the trie node; zero means the word
                // continues at the trie's successor. At node 3 an entry of 12 leads to 15.
                if (trie->jump) {
                    const U16 entry = trie->jump[w + 1];
                    const regnode *const cont = entry ? node + entry : next;
                    TarnIO_printf(err, "(%lu)\n", (unsigned long)(cont - start));
                    if (entry) {
                        // Entry 0 leads to the node that bounds the first tail. After each tail
                        // the bound moves along the chain of branches, so one word's listing does
                        // not run into the next.
                        if (!nextbranch)
                            nextbranch = node + trie->jump[0];
                        S_dumpuntil(prog, start, node + entry, nextbranch, plast, sv, indent + 2);
                        if (nextbranch->type == BRANCH)
                            nextbranch = Tarn_regnext((regnode *)nextbranch);
                    }
                } else {
                    TarnIO_printf(err, "\n");
                }
            }
            // The tails are already listed, so the walk resumes at the successor, or at last if
            // that comes first.
            node = last && next > last ? last : next;
        } else if (op == CURLY) {
            // A bound one past the operand's start lists a single node. The bound is tested before
            // a node is printed, so a longer operand is still shown whole.
            node = S_dumpuntil(prog, start, REGNODE_AFTER(node), REGNODE_AFTER(node) + 1, plast, sv, indent + 1);
        } else if (k == CURLY && op != CURLYX) {
            // CURLYX is left out because its body is listed by this same loop, indented until
            // WHILEM.
            node = S_dumpuntil(prog, start, REGNODE_AFTER(node), next, plast, sv, indent + 1);
        } else if (k == STAR || k == PLUS) {
            node = S_dumpuntil(prog, start, node + 1, node + 2, plast, sv, indent + 1);
        } else if (op == ANYOF) {
            // The node's length depends on its flags; the wrong skip would land inside its data
            // and read that as an opcode.
            node += (ANYOF_FLAGS(node) & CLSf_BIG) ? ANYOF_CLASS_SKIP : ANYOF_SKIP;
        } else if (k == EXACT) {
            node += NODE_SZ_STR(node);
        } else {
            node = REGNODE_AFTER(node);
        }
        if (op == CURLYX || op == OPEN)
            indent++;
    }
    // A run that reaches the end of the range has no following node to close it.
    S_close_run(&optstart, node);
    return node;
}

/* The names of the extflags bits set in flags, after the lead text when one is given. */
static void S_regdump_extflags(const char *lead, U32 flags)
{
    TarnIO const err = Tarn_TarnIO_stderr();
    bool set = false;
    for (int bit = 0; bit < 32; bit++) {
        if (!(flags & (1U << bit)))
            continue;
        // The lead is held back until a set bit turns up, so it is printed once, and the empty
        // case can use its own wording.
        if (!set && lead)
            TarnIO_printf(err, "%s", lead);
        set = true;
        TarnIO_printf(err, "%s ", TL_reg_extflags_name[bit]);
    }
    if (!lead)
        return;
    if (set)
        TarnIO_printf(err, "\n");
    else
        TarnIO_printf(err, "%s[none-set]\n", lead);
}

/* One check substring as the summary shows it: quoted to 30 characters, "$" for a tail key. */
static void S_show_substring(const char *what, const struct reg_substr_datum *d, bool floating)
{
    TarnIO const err = Tarn_TarnIO_stderr();
    // The byte form wins when both exist. One of them must be present, which callers check with
    // S_has_substring.
    SV *const key = d->bytes_sv ? d->bytes_sv : d->utf8_sv;
    SV *const dsv = my_trace_pad(0);
    Tarn_pv_pretty(dsv, SvPVX(key), SvCUR(key), 30, TL_colors[0], TL_colors[1],
                   DISP_QUOTE | DISP_ELLIPSIS | (d->bytes_sv ? 0 : DISP_UTF8));
    // A floating abc with offsets 2 and 5 reads: floating "abc" at 2..5.
    TarnIO_printf(err, "%s%s %s%s at %ld", what, d->bytes_sv ? "" : " utf8", SvPVX(dsv),
                  (SvFLAGS(key) & SVbm_TAIL) ? "$" : "", (long)d->min_offset);
    if (floating)
        TarnIO_printf(err, "..%lu", (unsigned long)d->max_offset);
    TarnIO_printf(err, " ");
}

static bool S_has_substring(const struct reg_substr_datum *d)
{
    return d->bytes_sv || d->utf8_sv;
}

// Prints the listing first and then builds the summary from pieces that share one line, each
// ending in a space, so the newline comes only after the last. The scalar used by the listing is
// free for the start class afterwards.
void my_regdump(const REGEXP *prog)
{
    const struct regexp *const r = RX_BODY(prog);
    const struct pattern_program *const ri = r->program;
    TarnIO const err = Tarn_TarnIO_stderr();
    SV *const sv = Tarn_sv_newmortal();
    S_dumpuntil(prog, ri->program, ri->program + 1, nullptr, nullptr, sv, 0);

    const struct reg_substr_data *const s = r->check_substrings;
    const struct reg_substr_datum *const anchored = s ? &s->data[RX_ANCHORED_SUBSTR] : nullptr;
    const struct reg_substr_datum *const floating = s ? &s->data[RX_FLOAT_SUBSTR] : nullptr;
    const struct reg_substr_datum *const check = s ? &s->data[RX_CHECK_SUBSTR] : nullptr;
    if (anchored && S_has_substring(anchored))
        S_show_substring("anchored", anchored, false);
    if (floating && S_has_substring(floating))
        S_show_substring("floating", floating, true);
    if (check && S_has_substring(check)) {
        // Compares the scalars themselves, not their text, so equal anchored and floating strings
        // are still told apart. floating cannot be null here, as it comes from the same s as
        // check.
        const bool is_float = check->bytes_sv == floating->bytes_sv && check->utf8_sv == floating->utf8_sv;
        TarnIO_printf(err, is_float ? "(checking floating" : "(checking anchored");
        if (r->extflags & RXf_NOSCAN)
            TarnIO_printf(err, " noscan");
        if (r->extflags & RXf_CHECK_ALL)
            TarnIO_printf(err, " isall");
        TarnIO_printf(err, ") ");
    }
    if (ri->regstclass) {
        my_regprop(prog, sv, ri->regstclass);
        TarnIO_printf(err, "stclass %s ", SvPVX(sv));
    }
    if (r->extflags & RXf_ANCH) {
        TarnIO_printf(err, "anchored");
        if (r->extflags & RXf_ANCH_BOL)
            TarnIO_printf(err, "(BOL)");
        if (r->extflags & RXf_ANCH_MBOL)
            TarnIO_printf(err, "(MBOL)");
        if (r->extflags & RXf_ANCH_SBOL)
            TarnIO_printf(err, "(SBOL)");
        if (r->extflags & RXf_ANCH_GPOS)
            TarnIO_printf(err, "(GPOS)");
        TarnIO_printf(err, " ");
    }
    if (r->extflags & RXf_GPOS_SEEN)
        TarnIO_printf(err, "GPOS:%lu ", (unsigned long)r->gpos_offset);
    if (r->internal_flags & INTF_SKIP)
        TarnIO_printf(err, "plus ");
    if (r->internal_flags & INTF_IMPLICIT)
        TarnIO_printf(err, "implicit ");
    TarnIO_printf(err, "minlen %ld ", (long)r->minlen);
    if (r->extflags & RXf_EVAL_SEEN)
        TarnIO_printf(err, "with eval ");
    TarnIO_printf(err, "\n");
    if (my_trace_word() & 0x10)
        S_regdump_extflags("r->extflags: ", r->extflags);
}

/* ---- Match-time lines. ---- */

void my_debug_start_match(const REGEXP *prog, bool utf8_target, const char *start, const char *end,
                          const char *blurb)
{
    const bool utf8_pat = SvUTF8(prog) != 0;
    // Must precede the quoting below, which puts the colour strings into the text.
    my_trace_colors();
    SV *const dsv0 = my_trace_pad(0);
    SV *const dsv1 = my_trace_pad(1);
    Tarn_pv_pretty(dsv0, RX_PRECOMP(prog), RX_PRELEN(prog), 60, TL_colors[0], TL_colors[1],
                   DISP_QUOTE | DISP_ELLIPSIS | DISP_PERCENT_ESC | (utf8_pat ? DISP_UTF8 : 0));
    Tarn_pv_pretty(dsv1, start, (STRLEN)(end - start), 60, TL_colors[0], TL_colors[1],
                   DISP_QUOTE | DISP_ELLIPSIS | DISP_PERCENT_ESC | (utf8_target ? DISP_UTF8 : 0));
    TarnIO const err = Tarn_TarnIO_stderr();
    TarnIO_printf(err, "%s%s REx%s %s against %s\n", TL_colors[4], blurb, TL_colors[5], SvPVX(dsv0),
                  SvPVX(dsv1));
    // Pattern and subject are flagged separately, so the line names whichever is UTF-8: pattern,
    // string, or pattern and string.
    if (utf8_pat || utf8_target)
        TarnIO_printf(err, "UTF-8 %s%s%s...\n", utf8_pat ? "pattern" : "", utf8_pat && utf8_target ? " and " : "",
                      utf8_target ? "string" : "");
}

// Takes U8 because a plain char may be signed, and bytes from 0x80 up would then compare as
// negative.
static bool S_continuation(U8 c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Prints the offset, then the text before the position in two colours, split where the current try
// started, then the text after it. locinput must lie between loc_bostr and loc_regeol, and the
// colour strings must have been read already, since they are dereferenced at once.
void my_dump_exec_pos(const char *locinput, const regnode *scan, const char *loc_regeol, const char *loc_bostr,
                      const char *loc_reg_starttry, bool utf8_target)
{
    const bool docolor = *TL_colors[0] || *TL_colors[2] || *TL_colors[4];
    const I32 taill = docolor ? 10 : 7;
    const I32 after = (I32)(loc_regeol - locinput);
    const I32 before = (I32)(locinput - loc_bostr);
    I32 l = after < taill ? after : taill;
    // Near the subject's end the unused room goes to the text before. Without colours, at offset 8
    // of 20, l is 7 and pref_len 5; at offset 18, l is 2 and pref_len 10.
    I32 pref_len = 5 + taill - l < before ? 5 + taill - l : before;
    /* Widening to a character boundary stops at the subject's start and end: the bytes outside it are not
       the subject's. */
    if (utf8_target)
        while (pref_len < before && S_continuation((U8)locinput[-pref_len]))
            pref_len++;
    // The part of the prefix older than the try. With pref_len 5 and a try begun 3 bytes back it
    // is 2; a try begun 9 bytes back gives -4, which is raised to 0 below.
    I32 pref0_len = pref_len - (I32)(locinput - loc_reg_starttry);
    if (l + pref_len < 5 + taill && l < after)
        l = 5 + taill - pref_len < after ? 5 + taill - pref_len : after;
    if (utf8_target)
        while (l > 0 && l < after && S_continuation((U8)locinput[l]))
            l--;
    if (pref0_len < 0)
        pref0_len = 0;
    // A try start beyond the current position would make this part longer than the prefix and the
    // next length negative.
    if (pref0_len > pref_len)
        pref0_len = pref_len;

    // At a CANY node the text is shown byte by byte even when the subject is UTF-8.
    const U32 flags = DISP_PERCENT_ESC | (utf8_target && scan->type != CANY ? DISP_UTF8 : 0);
    SV *const d0 = my_trace_pad(0);
    SV *const d1 = my_trace_pad(1);
    SV *const d2 = my_trace_pad(2);
    Tarn_pv_pretty(d0, locinput - pref_len, (STRLEN)pref0_len, 60, TL_colors[4], TL_colors[5], flags);
    Tarn_pv_pretty(d1, locinput - pref_len + pref0_len, (STRLEN)(pref_len - pref0_len), 60, TL_colors[2],
                   TL_colors[3], flags);
    Tarn_pv_pretty(d2, locinput, (STRLEN)after, 10, TL_colors[0], TL_colors[1], flags);
    const I32 len0 = (I32)SvCUR(d0), len1 = (I32)SvCUR(d1), len2 = (I32)SvCUR(d2);
    // Pads the text to 19 characters so the closing bars line up; longer text gets no padding. The
    // lengths include any colour sequences.
    const I32 fill = len0 + len1 + len2 > 19 ? 0 : 19 - (len0 + len1 + len2);
    TarnIO_printf(Tarn_TarnIO_stderr(), "%4ld <%.*s%.*s%s%.*s>%*s|", (long)(locinput - loc_bostr), (int)len0,
                  SvPVX(d0), (int)len1, SvPVX(d1), docolor ? "" : "> <", (int)len2, SvPVX(d2), (int)fill, "");
}
