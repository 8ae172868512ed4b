// regcomp_atom.cpp: the lowest level of the pattern parser: one atom: anchors, the dot, bracketed classes and
// groups (handed on), escapes, back-references by number and by name, and runs of literal characters.
#include "regengine.h"

/* Bytes of the characters that fold to more than one character under /i without locale: U+00DF, U+0390,
   U+03B0. Their length at p (a whole character), or 0. */
static STRLEN S_foldchar_at(const RExC_state_t *state, const char *p, UV *cp)
{
    const U8 *const s = (const U8 *)p;
    if (!FOLD(state) || LOC(state) || p >= state->end)
        return 0;
    // Among the three characters only U+00DF fits in one byte, so a byte pattern needs no other
    // test. cp is written just before a nonzero return; after 0 the caller must not read it.
    if (!UTF(state)) {
        if (*s != 0xDF)
            return 0;
        *cp = 0xDF;
        return 1;
    }
    // In UTF-8 each of the three takes two bytes, so a lone last byte cannot be one. CE 90, for
    // example, gives (0x0E << 6) + 0x10 = 0x390.
    if (state->end - p < 2)
        return 0;
    if (s[0] == 0xC3 && s[1] == 0x9F)
        *cp = 0xDF;
    else if (s[0] == 0xCE && s[1] == 0x90)
        *cp = 0x390;
    else if (s[0] == 0xCE && s[1] == 0xB0)
        *cp = 0x3B0;
    else
        return 0;
    return 2;
}


/* \k<name>, \k'name', \k{name}, \g{name}: the parse position is at the opening character; backslash is where
   the escape began. */
static regnode *S_named_backref(RExC_state_t *state, I32 *flagp, const char *backslash)
{
    const char open = *state->parse++;
    // A quote closes a name opened by a quote; the callers let no opening character through but
    // these three.
    const char term = open == '<' ? '>' : open == '{' ? '}' : '\'';
    char *const name_start = state->parse;
    SV *const sv_dat = Tarn_reg_scan_name(state, SIZE_ONLY(state) ? REG_RSN_RETURN_NULL : REG_RSN_RETURN_DATA);
    // The scan must have moved and must have stopped on the closing character, so an empty name
    // and a missing terminator raise the same error. The terminator stays unread until
    // Tarn_nextchar steps over it below.
    if (state->parse == name_start || state->parse >= state->end || *state->parse != term)
        Tarn_reg_fail_markedf(state, state->parse, "Sequence %.3s... not terminated", backslash);
    // The node's argument is the index of the data slot that holds the name's data, not a group
    // number. The sizing pass adds no slot and leaves it 0. The slot takes a reference of its own,
    // as the program keeps the data.
    U32 num = 0;
    if (PASS2(state)) {
        num = Tarn_add_data(state, 1, "S");
        state->rxi->data_slots->data[num] = SvREFCNT_inc(sv_dat);
    }
    state->sawback = 1;
    regnode *const ret = Tarn_reganode(state, (U8)(FOLD(state) ? (LOC(state) ? NREFFL : NREFF) : NREF), num);
    *flagp |= F_HASWIDTH;
    Tarn_nextchar(state);
    return ret;
}

/* \1 .. \9, \10 and up when that many groups opened before, \gN, \g{N}, \g-N, \g{-N}. The parse position is at
   the "g" or the first digit. Returns null when the number is an octal character instead. */
static regnode *S_numbered_backref(RExC_state_t *state, I32 *flagp, const char *backslash)
{
    const bool isg = *state->parse == 'g';
    bool isrel = false, hasbrace = false;
    if (isg) {
        state->parse++;
        if (state->parse < state->end && *state->parse == '{') {
            state->parse++;
            hasbrace = true;
        }
        if (state->parse < state->end && *state->parse == '-') {
            state->parse++;
            isrel = true;
        }
        // After the brace and an optional minus sign, anything but a digit means a name. backslash
        // + 2 is the brace again, which is where S_named_backref must start, and a minus sign
        // already read is given back with it.
        if (hasbrace && !(state->parse < state->end && isDIGIT(*state->parse))) {
            /* \g{name} */
            state->parse = (char *)backslash + 2;
            return S_named_backref(state, flagp, backslash);
        }
    }
    char *const digits = state->parse;
    I32 num = Tarn_reg_decimal(digits, state->end);
    // npar is one more than the number of groups opened so far. With two groups open it is 3, so
    // \11 is returned as octal (11 > 9 and 11 >= 3), while \9 stays a reference and may fail
    // below. Nothing has been emitted or moved by then, so the caller can read the text again.
    if (!isg && num > 9 && num >= state->npar)
        return nullptr;
    while (state->parse < state->end && isDIGIT(*state->parse))
        state->parse++;
    // Only the \g forms can get here without a digit, and num means nothing until this test has
    // passed.
    if (state->parse == digits)
        Tarn_reg_fail_marked(state, state->parse, "Unterminated \\g... pattern");
    if (isg && num == 0)
        Tarn_reg_fail_marked(state, state->parse, "Reference to invalid group 0");
    // Relative numbers count back from the next group to open: after two groups npar is 3, so
    // \g{-1} is group 2 and \g{-3} gives 0, which is refused.
    if (isrel) {
        num = state->npar - num;
        if (num < 1)
            Tarn_reg_fail_marked(state, state->parse, "Reference to nonexistent or unclosed group");
    }
    if (hasbrace) {
        if (state->parse >= state->end || *state->parse != '}')
            Tarn_reg_fail_marked(state, state->parse, "Unterminated \\g{...} pattern");
        state->parse++;
    }
    // The full number of groups is known only once the whole pattern has been sized. Testing it in
    // the emitting pass lets a reference stand before the group it names.
    if (PASS2(state) && num > (I32)state->rx->group_count)
        Tarn_reg_fail_marked(state, state->parse, "Reference to nonexistent group");
    state->sawback = 1;
    regnode *const ret = Tarn_reganode(state, (U8)(FOLD(state) ? (LOC(state) ? REFFL : REFF) : REF), (U32)num);
    *flagp |= F_HASWIDTH;
    // Tarn_nextchar first steps over one character, and the position is already past the last
    // digit or brace, so it goes back by one. Without this the character after the reference would
    // be lost.
    state->parse--;
    Tarn_nextchar(state);
    return ret;
}

/* A character given as a number (\x, octal) passes through the source encoding when one is set. */
static UV S_through_encoding(RExC_state_t *state, UV ender)
{
    if (!TL_encoding || ender >= 0x100)
        return ender;
    SV *enc = TL_encoding;
    const UV uv = Tarn_reg_recode((char)ender, &enc);
    // A null enc after the call marks a failed conversion. The warning is tied to the sizing pass
    // so that it is not given again when the same text is emitted.
    if (!enc && SIZE_ONLY(state))
        Tarn_reg_warn_marked(state, packWARN(WARN_REGEXP), state->parse, "Invalid escape in the specified encoding");
    // The run tests UTF(state) again for each character, so this one and those after it are stored
    // as UTF-8.
    state->utf8 = 1;
    return uv;
}

/* A run of literal characters from the parse position into one EXACT, EXACTF or EXACTFL node. */
static regnode *S_literal_run(RExC_state_t *state, I32 *flagp)
{
    // The node comes first because the text is written directly behind it; its length is filled in
    // at the end, once it is known.
    regnode *const ret = Tarn_reg_node(state, (U8)(FOLD(state) ? (LOC(state) ? EXACTFL : EXACTF) : EXACT));
    char *const s = STRING(ret);
    const char *const e = state->end;
    STRLEN len = 0;
    UV ender = 0;
    char *p = state->parse;
    // The limit is tested before a character is added, so one of several bytes can carry len past
    // 127: three bytes added at 126 give 129. Text beyond the limit is left for the next atom.
    while (len < 127 && p < e) {
        char *const oldp = p;
        if (state->flags & RXf_PMf_EXTENDED)
            p = Tarn_regwhite(state, p);
        if (p >= e)
            break;
        UV fc;
        // Quantifiers have no case here, since the tests at the bottom of the loop stop the run at
        // one. A brace that starts no quantifier is plain text and falls to the default.
        switch ((U8)*p) {
        case '^':
        case '$':
        case '.':
        case '[':
        case '(':
        case ')':
        case '|':
            goto loopdone;
        case '\\':
            if (p + 1 >= e)
                Tarn_reg_fail_short(state, "Trailing \\");
            switch (*++p) {
            case 'A': case 'b': case 'B': case 'C': case 'd': case 'D': case 'g': case 'G': case 'h':
            case 'H': case 'k': case 'K': case 'N': case 'p': case 'P': case 'R': case 's': case 'S':
            case 'v': case 'V': case 'w': case 'W': case 'X': case 'z': case 'Z':
                // These escapes are atoms of their own. Going back to the backslash lets the next
                // call of Tarn_regatom read the escape whole.
                --p;
                goto loopdone;
            case 'n': ender = '\n'; p++; break;
            case 'r': ender = '\r'; p++; break;
            case 't': ender = '\t'; p++; break;
            case 'f': ender = '\f'; p++; break;
            case 'e': ender = 27; p++; break;
            case 'a': ender = 7; p++; break;
            case 'x':
                if (++p < e && *p == '{') {
                    char *const close = (char *)memchr(p, '}', (size_t)(e - p));
                    if (!close) {
                        state->parse = p + 1;
                        Tarn_reg_fail_marked(state, p + 1, "Missing right brace on \\x{}");
                    }
                    I32 gflags = SCANf_UNDERSCORES | SCANf_NO_PREFIX;
                    // Counts the digits between the braces: in \x{41} the closing brace is 3 past
                    // the opening one, so numlen is 2.
                    STRLEN numlen = (STRLEN)(close - p - 1);
                    ender = Tarn_grok_hex(p + 1, &numlen, &gflags, nullptr);
                    // A value above 0xFF has no single-byte form, so the switch to UTF-8 must come
                    // before the character is stored below.
                    if (ender > 0xFF)
                        state->utf8 = 1;
                    p = close + 1;
                } else {
                    I32 gflags = SCANf_NO_PREFIX;
                    STRLEN numlen = (STRLEN)(e - p) < 2 ? (STRLEN)(e - p) : 2;
                    ender = Tarn_grok_hex(p, &numlen, &gflags, nullptr);
                    // numlen now holds the digits really used, so \x4g takes the 4 alone and
                    // leaves the g as the next literal.
                    p += numlen;
                }
                ender = S_through_encoding(state, ender);
                break;
            case 'c':
                p++;
                ender = p < e ? (UV)(U8)*p++ : 0;
                // Flipping bit 64 maps a letter to its control character: A is 65 and gives 1, and
                // ? is 63 and gives 127. Upper-casing first makes \ca equal to \cA. At the end of
                // the text the 0 becomes 64.
                ender = (UV)(U8)(toUPPER((char)ender) ^ 64);
                break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
                // This must agree with S_numbered_backref: a number it hands back as octal has to
                // be taken here, or the run would stop empty at the same backslash. With two
                // groups open, \11 is octal and gives 9, a tab.
                if (*p == '0' || (p + 1 < e && isDIGIT(p[1]) && Tarn_reg_decimal(p, e) >= state->npar)) {
                    I32 gflags = 0;
                    // A leading zero counts among the three digits, so \0123 is the character 10
                    // followed by a literal 3.
                    STRLEN numlen = (STRLEN)(e - p) < 3 ? (STRLEN)(e - p) : 3;
                    ender = Tarn_grok_oct(p, &numlen, &gflags, nullptr);
                    if (ender > 0xFF && !UTF(state) && !TL_encoding && SIZE_ONLY(state))
                        Tarn_reg_warn_marked(state, packWARN2(WARN_DEPRECATED, WARN_REGEXP), p + numlen,
                                             "Use of octal value above 377 is deprecated");
                    p += numlen;
                    ender = S_through_encoding(state, ender);
                } else {
                    --p;
                    goto loopdone;
                }
                break;
            default:
                /* An escaped fold character that begins the run stands for itself: the run must take
                   something. */
                if (len && S_foldchar_at(state, p, &fc)) {
                    --p;
                    goto loopdone;
                }
                if (PASS2(state) && isALPHA(*p))
                    Tarn_reg_warn_marked(state, packWARN(WARN_REGEXP), p + 1, "Unrecognized escape \\%c passed through",
                                         *p);
                // Enters past the fold-character test, which would otherwise end the run at this
                // escaped character before anything was taken.
                goto normal_default;
            }
            break;
        default:
            // Ending the run here lets Tarn_regatom give the character a FOLDCHAR node, since its
            // match under folding can differ in length.
            if (S_foldchar_at(state, p, &fc))
                goto loopdone;
        normal_default:
            if (UTF(state) && !UTF8_IS_INVARIANT(*p)) {
                STRLEN numlen = 0;
                ender = Tarn_utf8n_to_uvuni((const U8 *)p, (STRLEN)(e - p), &numlen,
                                            Tarn_ckwarn(packWARN(WARN_UTF8)) ? 0 : UTF8dec_OK_ANY);
                /* Malformed input still moves on by at least one byte and never past the end. */
                if (numlen == 0 || numlen == (STRLEN)-1 || numlen > (STRLEN)(e - p))
                    numlen = 1;
                p += numlen;
            } else {
                ender = (U8)*p++;
            }
            break;
        }
        // White space under /x is skipped after the character too, so that a quantifier written
        // apart from it is still seen.
        if (state->flags & RXf_PMf_EXTENDED)
            p = Tarn_regwhite(state, p);
        // A quantifier binds to one character, not to the run. In ab* the a is stored, then b is
        // found quantified with len 1 and is put back, leaving the node "a". The next run reads b
        // with len 0, stores it and stops at the test below the store.
        if (Tarn_reg_quantifier_at(state, p) && len) {
            /* The run ends before the quantified character, which becomes the next atom. */
            p = oldp;
            break;
        }
        if (UTF(state)) {
            // Under /i the text is stored already folded, and one character may become several:
            // U+00DF written as \xDF in a UTF-8 pattern is stored as "ss". That is why len grows
            // by what Tarn_reguni returns and not by one.
            if (FOLD(state)) {
                U8 fold[UTF8_MAXBYTES * 3 + 1];
                STRLEN foldlen = 0;
                Tarn_to_uni_fold(ender, fold, &foldlen);
                for (const U8 *f = fold; f < fold + foldlen;) {
                    STRLEN clen = 0;
                    const UV c = Tarn_utf8n_to_uvuni(f, (STRLEN)(fold + foldlen - f), &clen, UTF8dec_OK_ANY);
                    if (clen == 0 || clen == (STRLEN)-1)
                        clen = 1;
                    len += Tarn_reguni(state, c, s + len);
                    f += clen;
                }
            } else {
                len += Tarn_reguni(state, ender, s + len);
            }
        } else {
            // The sizing pass counts the byte without writing it; both passes must reach the same
            // len, or the space set aside would not fit the node.
            if (PASS2(state))
                s[len] = (char)ender;
            len++;
        }
        if (Tarn_reg_quantifier_at(state, p))
            break;
    }
loopdone:
    // p is at the first character not taken. Tarn_nextchar steps over one, so it starts one
    // before.
    state->parse = p - 1;
    Tarn_nextchar(state);
    // The length is stored in a U8 below, so an overlong run must fail before the cast could cut
    // it.
    if (len > PREGf_MAX_EXACT)
        Tarn_reg_fail_marked(state, state->parse, "Internal disaster");
    if (len > 0)
        *flagp |= F_HASWIDTH;
    if (len == 1 && UTF8_IS_INVARIANT(ender))
        *flagp |= F_SIMPLE;
    // Text takes space in units of four bytes, rounded up: 5 bytes need (5 + 3) / 4 = 2 units.
    // Both branches must use the same formula, or later nodes would be written outside the space
    // measured for them.
    if (SIZE_ONLY(state)) {
        state->size += (I32)((len + 3) / 4);
    } else {
        ret->flags = (U8)len;
        state->emit += (len + 3) / 4;
    }
    return ret;
}

regnode *Tarn_regatom(RExC_state_t *state, I32 *flagp, U32 depth)
{
    regnode *ret = nullptr;
    I32 flags = 0;
    *flagp = 0;
    REG_TRACE(0x1, my_trace_parse(state, depth, "atom", nullptr));
tryagain:
    if (state->parse >= state->end) {
        /* Only a group that left nothing (a comment, a flag group) brings the parse here. */
        *flagp |= F_TRYAGAIN;
        return nullptr;
    }
    switch ((U8)*state->parse) {
    case '^':
        state->seen_zerolen++;
        Tarn_nextchar(state);
        // When both flags are set, multi-line wins, here and for the dollar.
        ret = Tarn_reg_node(state, (state->flags & RXf_PMf_MULTILINE) ? MBOL
                                   : (state->flags & RXf_PMf_SINGLELINE) ? SBOL
                                                                          : BOL);
        break;
    case '$':
        Tarn_nextchar(state);
        // The position has already moved on, so this asks whether anything follows; a dollar that
        // ends the pattern is not counted.
        if (state->parse < state->end)
            state->seen_zerolen++;
        ret = Tarn_reg_node(state, (state->flags & RXf_PMf_MULTILINE) ? MEOL
                                   : (state->flags & RXf_PMf_SINGLELINE) ? SEOL
                                                                          : EOL);
        break;
    case '.':
        Tarn_nextchar(state);
        ret = Tarn_reg_node(state, (state->flags & RXf_PMf_SINGLELINE) ? SANY : REG_ANY);
        *flagp |= F_HASWIDTH | F_SIMPLE;
        REG_ADD_NAUGHTY(state, 1);
        break;
    case '[': {
        // Kept so that an unclosed class is reported at its opening bracket and not at the end of
        // the text. Tarn_regclass stops on the closing bracket without reading it.
        char *const after_bracket = ++state->parse;
        ret = Tarn_regclass(state);
        if (state->parse >= state->end || *state->parse != ']') {
            state->parse = after_bracket;
            Tarn_reg_fail_marked(state, after_bracket, "Unmatched [");
        }
        Tarn_nextchar(state);
        *flagp |= F_HASWIDTH | F_SIMPLE;
        break;
    }
    case '(':
        Tarn_nextchar(state);
        ret = Tarn_reg(state, 1, &flags, depth + 1);
        // A null result with F_TRYAGAIN means the group produced no node, so the atom is whatever
        // follows it. flags keeps that bit across the jump, and the case for | and ) relies on it.
        if (!ret) {
            if (flags & F_TRYAGAIN)
                goto tryagain;
            return nullptr;
        }
        *flagp |= flags & (F_HASWIDTH | F_SPSTART | F_SIMPLE | F_POSTPONED);
        break;
    case '|':
    case ')':
        // Reached legitimately only after such an empty group, as in (?#x)|a, where the branch
        // ends with no atom. The caller learns this from the null and the flag.
        if (flags & F_TRYAGAIN) {
            *flagp |= F_TRYAGAIN;
            return nullptr;
        }
        Tarn_reg_fail_marked(state, state->parse, "Internal urp");
    case '?':
    case '+':
    case '*':
        state->parse++;
        Tarn_reg_fail_marked(state, state->parse, "Quantifier follows nothing");
    case '{':
        // A brace is refused only when it reads as a quantifier, such as {2,3}; otherwise it
        // starts literal text.
        if (Tarn_regcurly(state->parse)) {
            state->parse++;
            Tarn_reg_fail_marked(state, state->parse, "Quantifier follows nothing");
        }
        return S_literal_run(state, flagp);
    case '#':
        if (state->flags & RXf_PMf_EXTENDED) {
            if (Tarn_reg_skipcomment(state))
                goto tryagain;
        }
        return S_literal_run(state, flagp);
    case '\\': {
        char *const backslash = state->parse;
        if (state->parse + 1 >= state->end)
            Tarn_reg_fail_short(state, "Trailing \\");
        U8 node = 0;
        // The default for the escapes below. Those that match at a position without taking text
        // drop F_HASWIDTH, and \X drops F_SIMPLE because a cluster varies in length. The node is
        // emitted after the switch, with the position still on the letter.
        I32 add_flags = F_HASWIDTH | F_SIMPLE;
        switch (*++state->parse) {
        case 'A': node = SBOL; state->seen_zerolen++; add_flags = F_SIMPLE; break;
        case 'G': node = GPOS; state->seen |= SEEN_GPOS; add_flags = F_SIMPLE; break;
        case 'Z': node = SEOL; state->seen_zerolen++; add_flags = F_SIMPLE; break;
        case 'z': node = EOS; state->seen_zerolen++; add_flags = F_SIMPLE; break;
        case 'C': node = CANY; state->seen |= SEEN_CANY; break;
        case 'X': node = CLUMP; add_flags = F_HASWIDTH; break;
        case 'w': node = LOC(state) ? ALNUML : ALNUM; break;
        case 'W': node = LOC(state) ? NALNUML : NALNUM; break;
        case 's': node = LOC(state) ? SPACEL : SPACE; break;
        case 'S': node = LOC(state) ? NSPACEL : NSPACE; break;
        case 'd': node = DIGIT; break;
        case 'D': node = NDIGIT; break;
        case 'h': node = HORIZWS; break;
        case 'H': node = NHORIZWS; break;
        case 'v': node = VERTWS; break;
        case 'V': node = NVERTWS; break;
        case 'R': node = LNBREAK; break;
        case 'b':
        case 'B':
            node = *state->parse == 'b' ? (LOC(state) ? BOUNDL : BOUND) : (LOC(state) ? NBOUNDL : NBOUND);
            state->seen_zerolen++;
            // A word boundary depends on the character before the current position as well as the
            // one after it.
            state->seen |= SEEN_LOOKBEHIND;
            add_flags = F_SIMPLE;
            break;
        case 'K':
            node = KEEPS;
            state->seen_zerolen++;
            state->seen |= SEEN_LOOKBEHIND;
            add_flags = F_SIMPLE;
            break;
        case 'p':
        case 'P': {
            /* A property alone is parsed as a class of one element, the text's end set just past it. */
            char *const oldend = state->end;
            const char letter = *state->parse;
            if (state->parse + 1 < oldend && state->parse[1] == '{') {
                char *const close = (char *)memchr(state->parse, '}', (size_t)(oldend - state->parse));
                if (!close) {
                    state->parse += 2;
                    Tarn_reg_fail_markedf(state, state->parse, "Missing right brace on \\%c{}", letter);
                }
                state->end = close + 1;
            } else {
                // For \pL the position is on the p, so two further is just past the L; the cap
                // keeps a bare \p at the end of the text within bounds.
                state->end = state->parse + 2 <= oldend ? state->parse + 2 : oldend;
            }
            // Goes back to the backslash, because the class parser expects to read the whole
            // escape as its first element.
            state->parse--;
            ret = Tarn_regclass(state);
            // The real end must be back before Tarn_nextchar runs, since that reads on into the
            // rest of the pattern.
            state->end = oldend;
            state->parse--;
            Tarn_nextchar(state);
            *flagp |= F_HASWIDTH | F_SIMPLE;
            return ret;
        }
        case 'N':
            state->parse++;
            return Tarn_reg_namedseq(state, nullptr, flagp);
        case 'k':
            state->parse++;
            if (state->parse >= state->end
                || (*state->parse != '<' && *state->parse != '\'' && *state->parse != '{'))
                Tarn_reg_fail_markedf(state, state->parse, "Sequence %.2s... not terminated", backslash);
            return S_named_backref(state, flagp, backslash);
        case 'g': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            ret = S_numbered_backref(state, flagp, backslash);
            if (ret)
                return ret;
            // The number was octal, so the text is read again from the backslash as literal
            // characters.
            state->parse = backslash;
            return S_literal_run(state, flagp);
        default:
            /* Any other escape begins a literal run. */
            state->parse = backslash;
            return S_literal_run(state, flagp);
        }
        ret = Tarn_reg_node(state, node);
        *flagp |= add_flags;
        Tarn_nextchar(state);
        break;
    }
    default: {
        UV cp;
        const STRLEN flen = S_foldchar_at(state, state->parse, &cp);
        if (flen) {
            // The code point travels in the node's argument, so this node has no text behind it.
            ret = Tarn_reganode(state, FOLDCHAR, (U32)cp);
            *flagp |= F_HASWIDTH;
            // Moves to the last byte of the character; Tarn_nextchar takes the final step.
            state->parse += flen - 1;
            Tarn_nextchar(state);
            break;
        }
        return S_literal_run(state, flagp);
    }
    }
    return ret;
}
