// regcomp.cpp: the pattern compiler's driver (the sizing pass, the emit pass, the compiled pattern's fields)
// and the services its files share: data slots, emitters, the skipping of white space and comments, the error
// forms; and the release of the engine-private block of a pattern the built-in engine compiled.
#include "regcomp_trie.h"
#include "regexec.h"

/* One node of the chain a tail link walks: the node, its number, and on the last one the target's type. */
static void S_trace_tail_node(RExC_state_t *state, const regnode *node, U32 depth, const regnode *target)
{
    SV *const prop = TL_debug_pad[1];
    my_regprop(state->rx_sv, prop, node);
    TarnIO_printf(Tarn_TarnIO_stderr(), "%*s~ %s (%d) %s %s\n", (int)(22 + 2 * depth), "", SvPVX(prop),
                  (int)(node - state->emit_start), target ? "->" : "", target ? TL_reg_name[target->type] : "");
}

/* The pattern text as the compile and free traces show it. */
static const char *S_trace_pattern(const char *text, STRLEN len, bool utf8)
{
    SV *const dsv = my_trace_pad(0);
    return Tarn_pv_pretty(dsv, text, len, 60, TL_colors[0], TL_colors[1],
                          DISP_QUOTE | DISP_ELLIPSIS | DISP_PERCENT_ESC | (utf8 ? DISP_UTF8 : 0));
}

static void S_trace_compiling(const char *text, STRLEN len, bool utf8)
{
    const char *const shown = S_trace_pattern(text, len, utf8);
    TarnIO_printf(Tarn_TarnIO_stderr(), "%sCompiling REx%s %s\n", TL_colors[4], TL_colors[5], shown);
}

/* The group name list that the node descriptions read: group number -> name, in a "p" slot of its own. */
static void S_add_name_list(RExC_state_t *state)
{
    AV *const list = (AV *)Tarn_newSV_type(SVt_PVAV);
    HV *const names = state->paren_names;
    Tarn_hv_iterinit(names);
    while (HE *const he = hv_iternext(names)) {
        SV *const numbers = HeVAL(he);
        const I32 *const nums = (const I32 *)(void *)SvPVX(numbers);
        // One name may stand for several groups: its value keeps their count as the integer and
        // their numbers packed as I32 in the string buffer. A name for groups 2 and 5 is stored at
        // both list[2] and list[5].
        for (IV n = 0; n < SvIVX(numbers); n++)
            Tarn_av_store(list, nums[n], Tarn_newSVhek(HeKEY_hek(he)));
    }
    const U32 slot = Tarn_add_data(state, 1, "p");
    // The slot takes over the list's one reference, so no count is raised here.
    state->rxi->data_slots->data[slot] = list;
    state->rxi->name_list_slot = (I32)slot;
}

// Adds n slots to the two parallel arrays and returns the index of the first: with 2 slots present
// and n = 3, the result is 2 and the new slots are 2 to 4. Callers should keep the index, not an
// address inside data, since a later call may move the array. letters must hold at least n
// characters.
U32 Tarn_add_data(RExC_state_t *state, U32 n, const char *letters)
{
    struct pattern_program *const ri = state->rxi;
    struct reg_data *d = ri->data_slots;
    const U32 count = d ? d->count : 0;
    if (!d) {
        Newxz(d, 1, struct reg_data);
        ri->data_slots = d;
    }
    Renew(d->data, (size_t)count + n, void *);
    Renew(d->what, (size_t)count + n, U8);
    Copy(letters, d->what + count, n, U8);
    // Until the caller fills them the new slots read as null, so a pattern released in between by
    // a croak doesn't follow a stray pointer.
    Zero(d->data + count, n, void *);
    d->count = count + n;
    return count;
}

// Releases the program block and all that its data slots own, each slot according to its letter.
// The other fields of the body, such as offs and check_substrings, are not touched here. A null
// program returns at once, and the last step sets it to null, so a second call does nothing.
void Tarn_regfree(REGEXP *rx)
{
    struct regexp *const r = RX_BODY(rx);
    struct pattern_program *const ri = r->program;
    if (!ri)
        return;
    REG_TRACE(0xFF, TarnIO_printf(Tarn_TarnIO_stderr(), "%sFreeing REx:%s %s\n", TL_colors[4], TL_colors[5],
                                  S_trace_pattern(RX_PRECOMP(rx), RX_PRELEN(rx), SvUTF8(rx) != 0)));
    if (struct reg_data *const d = ri->data_slots) {
        /* A code group's pad is current while its op tree is freed, and is released after it. */
        AV *const saved_pad = TL_comppad;
        SV **const saved_curpad = TL_curpad;
        for (U32 n = 0; n < d->count; n++) {
            switch (d->what[n]) {
            case REG_DATA_SV:
            case REG_DATA_CLASS:
            case REG_DATA_TRIE_TRACE:
                SvREFCNT_dec((SV *)d->data[n]);
                break;
            case REG_DATA_BLOCK:
                Safefree(d->data[n]);
                break;
            case REG_DATA_TRIE:
                Tarn_trie_free((struct trie_record *)d->data[n]);
                break;
            case REG_DATA_AHOCORASICK:
                Tarn_trie_free_ac((struct ac_record *)d->data[n], ri);
                break;
            case REG_DATA_CODE_START:
                break;
            case REG_DATA_CODE_ROOT: {
                OP *const root = (OP *)d->data[n];
                // The pad of a code group is looked for in the slot right after its root. Slots
                // are handled in rising order, so the pad is still alive while the op tree is
                // freed and loses its reference on the next turn of the loop.
                AV *const pad = n + 1 < d->count && d->what[n + 1] == REG_DATA_CODE_PAD ? (AV *)d->data[n + 1]
                                                                                      : nullptr;
                // An op tree can have other holders; it is freed here only when this was the last
                // reference.
                if (root && OpREFCNT_dec(root) == 0) {
                    if (pad) {
                        TL_comppad = pad;
                        TL_curpad = AvARRAY(pad);
                    }
                    Tarn_op_free(root);
                    TL_comppad = saved_pad;
                    TL_curpad = saved_curpad;
                }
                break;
            }
            case REG_DATA_CODE_PAD:
                SvREFCNT_dec((SV *)d->data[n]);
                break;
            // A new slot letter needs a case of its own above, or freeing any pattern that uses it
            // croaks.
            default:
                Tarn_croak("panic: regfree data code '%c'", d->what[n]);
            }
        }
        Safefree(d->what);
        Safefree(d->data);
        Safefree(d);
    }
    // The nodes lie in the same allocation as the block's fixed part, so this frees the whole
    // program too.
    Safefree(ri);
    r->program = nullptr;
}

/* ---- The error forms. ---- */

void Tarn_reg_fail_short(RExC_state_t *state, const char *msg)
{
    const STRLEN len = (STRLEN)(state->end - state->start);
    // A text of 127 bytes is shown whole; one of 128 is cut to its first 117 bytes followed by
    // three dots.
    const bool cut = len > 127;
    Tarn_croak("%s in regex m/%.*s%s/", msg, (int)(cut ? 117 : len), state->start, cut ? "..." : "");
}

/* The marker's place, never outside the text. */
static const char *S_mark_at(const RExC_state_t *state, const char *at)
{
    return at < state->start ? state->start : at > state->end ? state->end : at;
}

void Tarn_reg_fail_marked(RExC_state_t *state, const char *at, const char *msg)
{
    // With the place held inside the text, the precision below can't be negative. The part after
    // the marker is printed with %s and so runs to the null byte that ends the text, not to
    // state->end.
    at = S_mark_at(state, at);
    Tarn_croak("%s in regex; marked by <-- HERE in m/%.*s <-- HERE %s/", msg, (int)(at - state->start), state->start,
               at);
}

/* The message is formatted on its own first, into a value of whatever length it needs, so that a long
   pattern never cuts the message or the marked text. */
void Tarn_reg_fail_markedf(RExC_state_t *state, const char *at, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The croak below doesn't return, so the message is made mortal and goes with the temporaries.
    SV *const msg = Tarn_sv_2mortal(Tarn_vnewSVpvf(fmt, &args));
    va_end(args);
    at = S_mark_at(state, at);
    Tarn_croak("%-p in regex; marked by <-- HERE in m/%.*s <-- HERE %s/", msg, (int)(at - state->start),
               state->start, at);
}

void Tarn_reg_warn_marked(RExC_state_t *state, U32 category, const char *at, const char *fmt, ...)
{
    /* A category with a second, default-on member warns unless that is turned off. */
    if (!((category >> 8) ? Tarn_ckwarn_d(category) : Tarn_ckwarn(category)))
        return;
    va_list args;
    va_start(args, fmt);
    SV *const msg = Tarn_sv_2mortal(Tarn_vnewSVpvf(fmt, &args));
    va_end(args);
    at = S_mark_at(state, at);
    Tarn_warner(category, "%-p in regex; marked by <-- HERE in m/%.*s <-- HERE %s/", msg, (int)(at - state->start),
                state->start, at);
}

/* ---- Emitters. ---- */

regnode *Tarn_reg_node(RExC_state_t *state, U8 type)
{
    // While sizing, emit still points at the dummy node set by the driver. The caller gets a
    // usable pointer back, but only the count has changed. What is added to size here must equal
    // what emit advances by below, or the program block has the wrong length.
    if (SIZE_ONLY(state)) {
        state->size += 1;
        return state->emit;
    }
    regnode *const p = state->emit;
    if (p >= state->emit_bound)
        Tarn_croak("panic: reg_node overrun trying to emit %d", (int)type);
    p->flags = 0xDE;
    p->type = type;
    // Zero means not linked yet; Tarn_regtail fills it in once the following node is known.
    p->next_offset = 0;
    state->emit = p + 1;
    return p;
}

// Emits a node whose 32-bit argument fills the node-sized place after it, hence 2 in both the
// count and the advance.
regnode *Tarn_reganode(RExC_state_t *state, U8 type, U32 arg)
{
    if (SIZE_ONLY(state)) {
        state->size += 2;
        return state->emit;
    }
    regnode *const p = state->emit;
    // The argument's place must lie below the bound too, so the test is on p + 1, not p.
    if (p + 1 >= state->emit_bound)
        Tarn_croak("panic: reg_node overrun trying to emit %d", (int)type);
    p->flags = 0xDE;
    p->type = type;
    p->next_offset = 0;
    ARG_SET(p, arg);
    state->emit = p + 2;
    return p;
}

// Gives the number of bytes uv takes in UTF-8, and in the emit pass also writes them to s. The
// sizing pass leaves s alone, so its length table must agree with the encoder: 0x20AC counts as 3
// bytes in both passes.
STRLEN Tarn_reguni(const RExC_state_t *state, UV uv, char *s)
{
    if (PASS2(state))
        return (STRLEN)((char *)Tarn_uvuni_to_utf8_flags((U8 *)s, uv, 0) - s);
    return uv < 0x80 ? 1 : uv < 0x800 ? 2 : uv < 0x10000 ? 3 : uv < 0x200000 ? 4 : uv < 0x4000000 ? 5
         : uv <= 0x7FFFFFFF ? 6 : uv <= ((UV)1 << 36) - 1 ? 7 : 13;
}

// Puts a node in front of an operand that is already emitted by moving everything from opnd up to
// emit. With an argument size of 1, an operand at nodes 10 to 12 moves to 12 to 14 and emit goes
// from 13 to 15. Links are relative, so those inside the moved run still hold, but a link from
// before opnd to a node beyond it would fall short. Pointers a caller holds into the moved run go
// stale.
void Tarn_reginsert(RExC_state_t *state, U8 type, regnode *opnd)
{
    REG_TRACE(0x1, my_trace_parse(state, 0, "inst", TL_reg_name[type]));
    const int offset = regarglen[type];
    if (SIZE_ONLY(state)) {
        state->size += 1 + offset;
        return;
    }
    regnode *const src = state->emit;
    if (src + 1 + offset > state->emit_bound)
        Tarn_croak("panic: reg_node overrun trying to emit %d", (int)type);
    state->emit = src + 1 + offset;
    // Source and destination overlap whenever the operand is longer than the shift, so memcpy
    // would not do.
    memmove(opnd + 1 + offset, opnd, (size_t)(src - opnd) * sizeof(regnode));
    /* The tables of groups and recursions point at nodes that move. */
    if (state->open_parens) {
        // The driver makes the three tables together, and only for a pattern with recursion, so
        // the one test above covers them all. A null entry is a group not recorded yet. A node
        // exactly at opnd moves as well, hence >= in the tests.
        for (I32 n = 0; n < state->npar; n++) {
            if (state->open_parens[n] && state->open_parens[n] >= opnd)
                state->open_parens[n] += 1 + offset;
            if (state->close_parens[n] && state->close_parens[n] >= opnd)
                state->close_parens[n] += 1 + offset;
        }
        for (I32 n = 0; n < state->recurse_count; n++)
            if (state->recurse[n] >= opnd)
                state->recurse[n] += 1 + offset;
    }
    /* a fresh node: nothing of what moved up may stay behind in it */
    opnd->type = type;
    opnd->flags = 0;
    opnd->next_offset = 0;
    Zero(opnd + 1, offset, regnode);
}

// Follows the chain from p to its last node and links that node to val. Earlier links of the chain
// stay as they are, so p may be the head of a long sequence. Nothing is linked while sizing, as
// there are no nodes then.
void Tarn_regtail(RExC_state_t *state, regnode *p, const regnode *val)
{
    [[maybe_unused]] U32 depth = 0;
    REG_TRACE(0x1, depth = my_trace_parse(state, 0, "tail", nullptr));
    if (SIZE_ONLY(state))
        return;
    regnode *scan = p;
    for (regnode *temp; (temp = Tarn_regnext(scan)) != nullptr;) {
        REG_TRACE(0x1, S_trace_tail_node(state, scan, depth, nullptr));
        scan = temp;
    }
    REG_TRACE(0x1, S_trace_tail_node(state, scan, depth, val));
    const ptrdiff_t distance = val - scan;
    // Some node types keep the link in their 32-bit argument; the others have 16 bits and reach at
    // most 65535 nodes ahead. From node 10 to node 14 the stored distance is 4.
    if (reg_off_by_arg[scan->type]) {
        ARG_SET(scan, distance);
    } else {
        /* A link that does not fit the head would send the matcher astray: refuse the pattern instead. */
        if (distance < 0 || distance > 0xFFFF)
            Tarn_reg_fail_short(state, "Pattern too complex");
        scan->next_offset = (U16)distance;
    }
}

/* ---- Reading the text. ---- */

I32 Tarn_reg_decimal(const char *s, const char *e)
{
    /* Past a hundred million the value stays put: no group has such a number, and the count cannot
       overflow. */
    I32 n = 0;
    // Digits beyond the limit are still stepped over: "12345678901" gives 123456789. The largest
    // result is 999999999, which fits an I32. Text without a leading digit gives 0, the same as
    // "0".
    for (; s < e && isDIGIT(*s); s++)
        if (n < 100000000)
            n = n * 10 + (*s - '0');
    return n;
}

bool Tarn_reg_quantifier_at(const RExC_state_t *state, const char *p)
{
    if (p >= state->end)
        return false;
    // A brace counts only if Tarn_regcurly accepts what follows; otherwise it is an ordinary
    // character.
    return *p == '*' || *p == '+' || *p == '?' || (*p == '{' && Tarn_regcurly(p));
}

/* ---- Skipping white space and comments. ---- */

bool Tarn_reg_skipcomment(RExC_state_t *state)
{
    while (state->parse < state->end)
        if (*state->parse++ == '\n')
            return true;
    // The text ended inside the comment. The flag makes S_set_wrapped_text add a newline, without
    // which the closing parenthesis would become part of the comment.
    state->seen |= SEEN_RUN_ON_COMMENT;
    return false;
}

static bool S_is_x_white(char c)
{
    // Just these five bytes count: neither vertical tab nor white space outside ASCII is skipped.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Like the skipping in Tarn_nextchar, but on a pointer of the caller's: state->parse doesn't move,
// and "(?#...)" is not recognised. The result is at most state->end.
char *Tarn_regwhite(RExC_state_t *state, char *p)
{
    const char *const e = state->end;
    while (p < e) {
        if (S_is_x_white(*p)) {
            p++;
        } else if (*p == '#') {
            while (p < e && *p != '\n')
                p++;
            if (p == e) {
                state->seen |= SEEN_RUN_ON_COMMENT;
                break;
            }
            p++;
        } else {
            break;
        }
    }
    return p;
}

// Steps over the current character and then over whatever may be ignored, and returns where the
// character was. In "a(?#x)b" with parse at "a", the result points at "a" and parse ends at "b".
// Each skip restarts the loop, because white space and both kinds of comment may follow one
// another in any order.
char *Tarn_nextchar(RExC_state_t *state)
{
    char *const retval = state->parse++;
    for (;;) {
        // Three bytes must remain before they are looked at.
        if (state->end - state->parse >= 3 && state->parse[0] == '(' && state->parse[1] == '?'
            && state->parse[2] == '#') {
            while (state->parse < state->end && *state->parse != ')')
                state->parse++;
            if (state->parse >= state->end)
                Tarn_reg_fail_short(state, "Sequence (?#... not terminated");
            state->parse++;
            continue;
        }
        // "(?#...)" is skipped under any flags, but white space and "#" comments only under the
        // extended flag in force at this point of the text.
        if (state->flags & RXf_PMf_EXTENDED) {
            if (state->parse < state->end && S_is_x_white(*state->parse)) {
                state->parse++;
                continue;
            }
            if (state->parse < state->end && *state->parse == '#') {
                if (Tarn_reg_skipcomment(state))
                    continue;
            }
        }
        return retval;
    }
}

/* ---- The compile driver. ---- */

/* A scratch table of n pointers, zeroed, freed with the caller's temporaries. */
static regnode **S_scratch_table(I32 n)
{
    // Croaks if the byte count would overflow, before the multiplication below is done.
    MEM_WRAP_CHECK((size_t)n, regnode *);
    SV *const sv = Tarn_sv_2mortal(Tarn_newSV((STRLEN)n * sizeof(regnode *) + 1));
    Zero(SvPVX(sv), n, regnode *);
    return (regnode **)(void *)SvPVX(sv);
}

/* The state of a pass: everything the parser counts starts again. */
static void S_start_pass(RExC_state_t *state, U32 flags)
{
    // What the sizing pass gathered in seen, size, extralen and paren_names is deliberately not
    // reset here, since the emit pass and the steps after it need it. The flags do start again
    // from the caller's.
    state->flags = flags;
    state->parse = state->start;
    state->naughty = 0;
    // The number the next group will get; 0 is the whole match.
    state->npar = 1;
    state->depth = 0;
}

/* The wrapped text: "(?", the set letters of "pmsix", "-" and the unset ones of "xism", ":", the pattern, a
   newline after a run-on comment, ")". */
static void S_set_wrapped_text(RExC_state_t *state, REGEXP *rx, U32 flags)
{
    const STRLEN plen = (STRLEN)(state->end - state->start);
    const bool newline = state->seen & SEEN_RUN_ON_COMMENT;
    // The longest prefix has 9 characters: "(?", "p", four letters split between set and unset,
    // "-" and ":". That fits both this buffer and the four bits of prefix_len.
    char prefix[16];
    STRLEN n = 0;
    prefix[n++] = '(';
    prefix[n++] = '?';
    if (flags & RXf_PMf_KEEPCOPY)
        prefix[n++] = 'p';
    static const char set_order[] = "msix", clear_order[] = "xism";
    static const U32 set_bits[] = {RXf_PMf_MULTILINE, RXf_PMf_SINGLELINE, RXf_PMf_FOLD, RXf_PMf_EXTENDED};
    static const U32 clear_bits[] = {RXf_PMf_EXTENDED, RXf_PMf_FOLD, RXf_PMf_SINGLELINE, RXf_PMf_MULTILINE};
    for (int i = 0; i < 4; i++)
        if (flags & set_bits[i])
            prefix[n++] = set_order[i];
    // With only the fold flag set, the pattern abc becomes "(?i-xsm:abc)" and the prefix length is
    // 8. With all four set there is nothing to list, so the "-" is left out.
    if ((flags & RXf_PMf_STD_PMMOD) != RXf_PMf_STD_PMMOD) {
        prefix[n++] = '-';
        for (int i = 0; i < 4; i++)
            if (!(flags & clear_bits[i]))
                prefix[n++] = clear_order[i];
    }
    prefix[n++] = ':';
    // The length leaves out the ending null byte, which is why one more is asked for below.
    const STRLEN len = n + plen + (newline ? 1 : 0) + 1;
    char *const p = Tarn_sv_grow((SV *)rx, len + 1);
    memcpy(p, prefix, n);
    memcpy(p + n, state->start, plen);
    STRLEN at = n + plen;
    if (newline)
        p[at++] = '\n';
    p[at++] = ')';
    p[at] = '\0';
    SvCUR_set(rx, at);
    SvPOK_on(rx);
    // Where the bare pattern begins inside the wrapped text.
    RX_BODY(rx)->prefix_len = (unsigned)n & 0xF;
}

/* The first node and the one after it decide the shape flags. */
static void S_set_shape_flags(RExC_state_t *state, struct regexp *r)
{
    // A split on a single space is decided by its text alone, and the nodes are not looked at.
    if ((r->extflags & RXf_SPLIT) && state->end - state->start == 1 && state->start[0] == ' ') {
        r->extflags |= RXf_SKIPWHITE | RXf_WHITE;
        return;
    }
    // Node 0 holds the magic number, so the program proper begins at node 1.
    regnode *const first = state->rxi->program + 1;
    regnode *const next = Tarn_regnext(first);
    // The tests below ask for a pattern with nothing else in it: the node after the first must
    // already be END. A lone BOL gets RXf_START_ONLY, and a PLUS over SPACE gets RXf_WHITE.
    const U8 kind = TL_regkind[first->type];
    if (kind == NOTHING && next && next->type == END)
        r->extflags |= RXf_NULL;
    else if (kind == BOL && next && next->type == END)
        r->extflags |= RXf_START_ONLY;
    else if (first->type == PLUS && (first + 1)->type == SPACE && next && next->type == END)
        r->extflags |= RXf_WHITE;
    else if (first->type == EXACT && next && next->type == END && STR_LEN(first) > 0 && !r->group_count
             && !(r->extflags & (RXf_GPOS_SEEN | RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY)))
        r->internal_flags |= INTF_PURE_LITERAL;
    // Kept apart from the chain above, because a PLUS over SPACE that has just been given
    // RXf_WHITE may qualify here as well.
    if ((first->type == PLUS || first->type == STAR) && next && next->type == END && !r->group_count
             && !(r->extflags & (RXf_GPOS_SEEN | RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY))) {
        const regnode *const body = first + 1;
        /* a simple repeat's operand is a single node */
        if ((body->type == ANYOF && CLASS_NODE_BYTES_BY_BITMAP(body)) || Tarn_reg_byte_map(body->type))
            r->internal_flags |= INTF_CLASS_REPEAT;
    }
}


// Runs the same parser twice over the text: first to count nodes, then to write them into a block
// of exactly that size. Both passes must therefore take the same decisions. Returns null if the
// parser does, otherwise a pattern of which the caller owns one reference.
REGEXP *Tarn_matchkit_compile(SV *pattern, U32 flags)
{
    RExC_state_t st;
    RExC_state_t *const state = &st;
    Zero(state, 1, RExC_state_t);
    STRLEN plen;
    char *exp = SvPOK(pattern) ? SvPVX(pattern) : Tarn_sv_2pv_flags(pattern, &plen, SVarg_GET_MAGIC);
    if (SvPOK(pattern))
        plen = SvCUR(pattern);
    // utf8 may be switched on by the parser; orig_utf8 tells how the text at exp is really
    // encoded. A difference after sizing calls for another round.
    state->utf8 = state->orig_utf8 = SvUTF8(pattern) ? 1 : 0;
    REG_TRACE(0xFF, S_trace_compiling(exp, plen, state->utf8));

    for (;;) {
        /* The sizing pass: the emitters only count. */
        state->precomp = exp;
        state->start = exp;
        state->end = exp + plen;
        state->sawback = 0;
        state->seen = 0;
        // The first byte is read even when plen is 0, so an empty text still needs its ending null
        // byte.
        state->seen_zerolen = *exp == '^' ? -1 : 0;
        state->seen_evals = 0;
        state->extralen = 0;
        state->nestroot = 0;
        state->size = 0;
        state->emit = &TL_regdummy;
        state->whilem_seen = 0;
        state->open_parens = state->close_parens = nullptr;
        state->opend = nullptr;
        state->paren_names = nullptr;
        state->recurse = nullptr;
        state->recurse_count = 0;
        state->recurse_seen = 0;
        S_start_pass(state, flags);
        REG_TRACE(0x1, TarnIO_printf(Tarn_TarnIO_stderr(), "Starting first pass (sizing)\n"));
        I32 reg_flags;
        if (!Tarn_reg(state, 0, &reg_flags, 1))
            return nullptr;
        /* A character above 0xFF in a byte pattern: the whole pattern is sized again as UTF-8. */
        if (state->utf8 && !state->orig_utf8) {
            REG_TRACE(0x1, TarnIO_printf(Tarn_TarnIO_stderr(), "UTF8 mismatch! Converting to utf8 for resizing and compile\n"));
            // Passed in as the old length and returned as the new one, which can be larger: byte
            // 0xE9 becomes two bytes.
            STRLEN len = plen;
            exp = (char *)Tarn_bytes_to_utf8((const U8 *)exp, &len);
            // The converted text is read until the compile ends, so it is freed with the enclosing
            // scope rather than here.
            SAVEFREEPV(exp);
            plen = len;
            // Now that the text is UTF-8, the test above can't succeed again, so there are at most
            // two rounds.
            state->orig_utf8 = 1;
            continue;
        }
        break;
    }

    REG_TRACE(0x1, TarnIO_printf(Tarn_TarnIO_stderr(), "Required size %ld nodes\nStarting second pass (creation)\n", (long)state->size));
    // The extra nodes are counted only for a program of 65536 nodes or more. Otherwise extralen
    // goes to 0, so that a nonzero value in the emit pass means the space is there.
    if (state->size >= 0x10000 && state->extralen)
        state->size += state->extralen;
    else
        state->extralen = 0;
    if (state->whilem_seen > 15)
        state->whilem_seen = 15;

    /* The pattern is mortal until it is complete, so that a croak in the emit pass releases it. */
    REGEXP *const rx = (REGEXP *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_REGEXP));
    struct regexp *const r = RX_BODY(rx);
    MEM_WRAP_CHECK((size_t)state->size + 1, regnode);
    // The zeroed block leaves data_slots null, which Tarn_add_data and Tarn_regfree both read as
    // no slots yet.
    struct pattern_program *const ri = (struct pattern_program *)Tarn_safesyscalloc(
        1, sizeof(struct pattern_program) + (size_t)state->size * sizeof(regnode));
    // Hooked in before the emit pass, so that releasing the pattern after a croak finds the block.
    r->program = ri;
    r->engine_table = &TL_core_reg_engine;
    r->extflags = flags;
    // Relies on the run-on comment flag left by the sizing pass, and on state->start, which by now
    // may be the converted text.
    S_set_wrapped_text(state, rx, flags);
    if (state->utf8)
        SvUTF8_on(rx);
    r->internal_flags = 0;
    // Must be read before S_start_pass sets npar back to 1. A pattern with two groups leaves it at
    // 3, so the count is 2. The scratch tables below depend on the same value.
    r->group_count = (U32)(state->npar - 1);
    if (state->seen & SEEN_RECURSE) {
        state->open_parens = S_scratch_table(state->npar);
        state->close_parens = S_scratch_table(state->npar);
        // One entry more than the recursions seen in the sizing pass.
        state->recurse = S_scratch_table(state->recurse_seen + 1);
    }
    ri->u.program_length = (U32)state->size;

    /* The emit pass writes what the sizing pass counted. */
    S_start_pass(state, flags);
    state->rx_sv = rx;
    state->rx = r;
    state->rxi = ri;
    state->emit_start = ri->program;
    // One past the last node. With size 5 the emit pass may fill nodes 1 to 5, and the emitters
    // croak at node 6.
    state->emit_bound = ri->program + state->size + 1;
    r->eval_group_count = (unsigned)state->seen_evals & 0x0FFFFFFF;
    *(U8 *)(void *)ri->program = PROGRAM_MAGIC;
    state->emit = ri->program + 1;
    I32 reg_flags;
    // On null the pattern is left to its mortal reference, which releases it with the temporaries.
    if (!Tarn_reg(state, 0, &reg_flags, 1))
        return nullptr;

    Newxz(r->check_substrings, 1, struct reg_substr_data);

    r->minlen = 0;
    // Replaces the caller's flags with those the parser ended with. It has to come before the
    // flags added below, which it would otherwise wipe out.
    r->extflags = state->flags;
    if (state->utf8)
        SvUTF8_on(rx);
    ri->regstclass = nullptr;
    // Counts the emit pass alone, since S_start_pass cleared what sizing had added.
    if (state->naughty >= 10)
        r->internal_flags |= INTF_NAUGHTY;
    Tarn_regcomp_study(state);

    if (state->seen & SEEN_GPOS)
        r->extflags |= RXf_GPOS_SEEN;
    if (state->seen & SEEN_LOOKBEHIND)
        r->extflags |= RXf_LOOKBEHIND_SEEN;
    if (state->seen & SEEN_EVAL)
        r->extflags |= RXf_EVAL_SEEN;
    if (state->seen & SEEN_CANY)
        r->extflags |= RXf_CANY_SEEN;
    if (state->seen & SEEN_VERBARG)
        r->internal_flags |= INTF_VERBARG_SEEN;
    if (state->seen & SEEN_CUTGROUP)
        r->internal_flags |= INTF_CUTGROUP_SEEN;
    // The pattern takes a reference of its own to the names.
    if (state->paren_names)
        RX_GROUP_NAMES_set(rx, SvREFCNT_inc(state->paren_names));
    // Comes after the seen bits were copied to extflags, because it tests RXf_GPOS_SEEN and
    // RXf_EVAL_SEEN.
    S_set_shape_flags(state, r);
    ri->name_list_slot = 0;
    if constexpr (reg_tracing_build)
        if (state->paren_names)
            S_add_name_list(state);

    /* Each recursion learns the distance to its group's OPEN. */
    if (state->recurse)
        for (I32 n = state->recurse_count; n-- > 0;) {
            // The argument is a group number from 1, while open_parens is indexed from 0: a
            // recursion into group 2 reads open_parens[1]. From node 20 to an OPEN at node 5 the
            // distance is -15. This waits until the emit pass is over, since a group may open
            // after the recursion that names it and Tarn_reginsert may still move either node.
            regnode *const scan = state->recurse[n];
            if (scan)
                ARG2L_SET(scan, state->open_parens[ARG(scan) - 1] - scan);
        }

    // One pair for each group and one for the whole match.
    Newxz(r->offs, (size_t)r->group_count + 1, regexp_paren_pair);
    REG_TRACE(0x8, {
        TarnIO_printf(Tarn_TarnIO_stderr(), "Final program:\n");
        my_regdump(rx);
    });
    // Outlives the mortal reference taken before the emit pass; this one goes to the caller.
    SvREFCNT_inc_simple_void_NN(rx);
    return rx;
}
