// toke_num.cpp: numeric literals, version literals, words and the identifiers that follow a sigil.
#include "tarn.h"
#include "toke_scan.h"

// Turns the text at a given position into a numeric constant, a version string or a name, and
// returns where it stopped. Tarn_scan_num wraps Tarn_toke_scan_num_sv, which chooses by the first
// character and passes version literals to Tarn_scan_vstring. Words and names after a sigil are
// copied through S_word_step, one step per call, until it refuses. Decimal numbers are gathered in
// the parser's tokenbuf, so its earlier contents are lost. Tarn_toke_scan_ident also changes the
// lexer state when an interpolated variable ends, and leaves dest empty when no name could be
// taken.
static const char S_misplaced_underscore[] = "Misplaced _ in number";
static const char S_ident_too_long[] = "Identifier too long";

static void S_warn_underscore(void)
{
    if (Tarn_ckwarn(WARN_SYNTAX))
        Tarn_warner(packWARN(WARN_SYNTAX), S_misplaced_underscore);
}

/* Identifier starts and word characters of the source: ASCII, and in UTF-8 source the Unicode ones. */
static bool S_idfirst(const char *s, bool utf)
{
    if (isIDFIRST(*s))
        return true;
    // Tests for a character that may continue an identifier and then excludes digits, which leaves
    // those that may begin one.
    return utf && UTF8_IS_START(*s) && Tarn_is_utf8_idcont((const U8 *)s) && !Tarn_is_utf8_digit((const U8 *)s);
}

static bool S_utf8_word_start(const char *s, bool utf)
{
    return utf && UTF8_IS_START(*s) && Tarn_is_utf8_alnum((const U8 *)s);
}

/* A Unicode alphanumeric character and the combining marks after it. */
static const char *S_utf8_word_group(const char *s, const char *send)
{
    const char *t = s + UTF8SKIP(s);
    // Marks belong to the letter before them, so the group is measured as a unit and S_word_step
    // copies it whole or croaks.
    while (t < send && UTF8_IS_START(*t) && Tarn_is_utf8_mark((const U8 *)t))
        t += UTF8SKIP(t);
    return t;
}

/* ---------------------------------------------------------------------------------------------------------
   Numbers
   --------------------------------------------------------------------------------------------------------- */

SV *Tarn_toke_scan_num_sv(const char *start, char **endp)
{
    parser_state *ps = TL_parser;
    const char *s = start;
    // Position of the latest underscore. An underscore found at lastub + 1 is therefore doubled
    // and draws a warning, but it is still skipped.
    const char *lastub = nullptr;
    SV *sv = nullptr;

    switch (*s) {
    default:
        Tarn_croak("panic: scan_num");

    case '0': {
        // These tables are indexed by the bits per digit: 1 for binary, 3 for octal and 4 for
        // hexadecimal. An entry of nvshift is 2 to that power, the factor applied once the value
        // is held as a floating number.
        static const NV nvshift[5] = {1.0, 2.0, 4.0, 8.0, 16.0};
        static const char *const bases[5] = {"", "binary", "", "octal", "hexadecimal"};
        static const char *const Bases[5] = {"", "Binary", "", "Octal", "Hexadecimal"};
        static const char *const maxima[5] = {"", "0b11111111111111111111111111111111", "", "037777777777",
                                              "0xffffffff"};
        UV u = 0;
        int shift;
        bool overflowed = false;
        // Stays true only for a zero with no further digit, which the overloading code at the end
        // treats as an integer rather than a binary constant.
        bool just_zero = true;
        NV n = 0.0;

        if (s[1] == 'x') {
            shift = 4;
            s += 2;
            just_zero = false;
        } else if (s[1] == 'b') {
            shift = 1;
            s += 2;
            just_zero = false;
        } else if (s[1] == '.' || s[1] == 'e' || s[1] == 'E') {
            // "0.5" and "0e1" are decimal despite the leading zero; s has not moved, so the other
            // case rereads them from the start.
            goto decimal;
        } else {
            shift = 3;
            s++;
        }
        // An underscore directly after the prefix, as in "0x_ff", draws a warning and is skipped.
        if (*s == '_') {
            S_warn_underscore();
            lastub = s++;
        }
        for (;;) {
            UV b;
            switch (*s) {
            default:
                goto out;
            case '_':
                if (lastub && s == lastub + 1)
                    S_warn_underscore();
                lastub = s++;
                continue;
            case '8': case '9':
                // The error is recorded and the digit is still used, so scanning reaches the end
                // of the literal instead of stopping inside it.
                if (shift == 3) {
                    char msg[32];
                    snprintf(msg, sizeof msg, "Illegal octal digit '%c'", *s);
                    Tarn_yyerror(msg);
                }
                /* FALLTHROUGH */
            case '2': case '3': case '4': case '5': case '6': case '7':
                if (shift == 1) {
                    char msg[32];
                    snprintf(msg, sizeof msg, "Illegal binary digit '%c'", *s);
                    Tarn_yyerror(msg);
                }
                /* FALLTHROUGH */
            case '0': case '1':
                // The low four bits of an ASCII digit are its value: "7" is 0x37, giving 7.
                b = (UV)(*s++ & 15);
                break;
            case 'a': case 'b': case 'c': case 'd': case 'e': case 'f':
            case 'A': case 'B': case 'C': case 'D': case 'E': case 'F':
                if (shift != 4)
                    goto out;
                // The low three bits of a letter count from 1 in either case: "a" is 0x61, giving
                // 1 + 9 = 10, and "F" is 0x46, giving 6 + 9 = 15.
                b = (UV)((*s++ & 7) + 9);
                break;
            }
            just_zero = false;
            if (!overflowed) {
                // Shifting there and back shows whether high bits were lost. For 0x1f the value
                // goes 0, 1, 31. Under binary overloading lost bits are let go without a warning,
                // as the handler is given the source text.
                const UV x = u << shift;
                if ((x >> shift) != u && !(TL_hints & HINT_OVERLOAD_BINARY)) {
                    overflowed = true;
                    n = (NV)u;
                    if (Tarn_ckwarn_d(WARN_OVERFLOW))
                        Tarn_warner(packWARN(WARN_OVERFLOW), "Integer overflow in %s number", bases[shift]);
                } else {
                    u = x | b;
                }
            }
            // Not an else branch: the digit that caused the overflow has not been added yet, and
            // this folds it into n together with those that follow.
            if (overflowed) {
                n *= nvshift[shift];
                n += (NV)b;
            }
        }
    out:
        // Catches a trailing underscore, which the loop had no following character to judge by.
        if (s[-1] == '_')
            S_warn_underscore();
        sv = Tarn_newSV(0);
        if (overflowed) {
            if (n > 4294967295.0 && Tarn_ckwarn(WARN_PORTABLE))
                Tarn_warner(packWARN(WARN_PORTABLE), "%s number > %s non-portable", Bases[shift], maxima[shift]);
            Tarn_sv_setnv(sv, n);
        } else {
            if (u > 0xffffffff && Tarn_ckwarn(WARN_PORTABLE))
                Tarn_warner(packWARN(WARN_PORTABLE), "%s number > %s non-portable", Bases[shift], maxima[shift]);
            Tarn_sv_setuv(sv, u);
        }
        // The value built so far and the original spelling, prefix and underscores included, go to
        // the overloading hook, whose result replaces sv.
        if (just_zero && (TL_hints & HINT_OVERLOAD_INTEGER))
            sv = Tarn_toke_new_constant(start, (STRLEN)(s - start), "integer", 7, sv, nullptr, nullptr, 0);
        else if (TL_hints & HINT_OVERLOAD_BINARY)
            sv = Tarn_toke_new_constant(start, (STRLEN)(s - start), "binary", 6, sv, nullptr, nullptr, 0);
        break;
    }

    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': case '.':
    decimal: {
        char *d = ps->tokenbuf;
        // The limit is checked before a digit is stored, but not for the point, the exponent
        // letter, its sign or the closing null. The 6 bytes held back leave room for those.
        char *const e = ps->tokenbuf + sizeof ps->tokenbuf - 6;
        bool floatit = false;

        while (isDIGIT(*s) || *s == '_') {
            if (*s == '_') {
                if (lastub && s == lastub + 1)
                    S_warn_underscore();
                lastub = s++;
            } else {
                if (d >= e)
                    Tarn_croak("Number too long");
                *d++ = *s++;
            }
        }
        if (lastub && s == lastub + 1)
            S_warn_underscore();

        // Two dots are the range operator, so "1..5" stops after the 1 and stays an integer.
        if (*s == '.' && s[1] != '.') {
            floatit = true;
            *d++ = *s++;
            if (*s == '_') {
                S_warn_underscore();
                lastub = s;
            }
            for (; isDIGIT(*s) || *s == '_'; s++) {
                if (d >= e)
                    Tarn_croak("Number too long");
                if (*s == '_') {
                    if (lastub && s == lastub + 1)
                        S_warn_underscore();
                    lastub = s;
                } else {
                    *d++ = *s;
                }
            }
            if (s[-1] == '_')
                S_warn_underscore();
            // In "1.2.3" the second dot with a digit after it shows that this is a version. What
            // was gathered in tokenbuf is dropped and the scan restarts from start.
            if (*s == '.' && isDIGIT(s[1])) {
                /* a version literal without its v */
                goto vstring;
            }
        }

        // The character after the "e" must be able to begin an exponent, so "1eq" ends at the 1.
        // Testing s[1] first matters because strchr also finds the terminating null.
        if ((*s == 'e' || *s == 'E') && s[1] && strchr("+-0123456789_", s[1])) {
            floatit = true;
            s++;
            if (*s == '_') {
                S_warn_underscore();
                lastub = s++;
            }
            *d++ = 'e';
            if (*s == '+' || *s == '-')
                *d++ = *s++;
            if (*s == '_') {
                S_warn_underscore();
                lastub = s++;
            }
            while (isDIGIT(*s) || *s == '_') {
                if (isDIGIT(*s)) {
                    if (d >= e)
                        Tarn_croak("Number too long");
                    *d++ = *s++;
                } else {
                    // Warns about a doubled underscore and about one that has no digit or further
                    // underscore after it.
                    if ((lastub && s == lastub + 1) || (!isDIGIT(s[1]) && s[1] != '_'))
                        S_warn_underscore();
                    lastub = s++;
                }
            }
        }
        *d = '\0';

        sv = Tarn_newSV(0);
        if (!floatit) {
            UV uv;
            const int flags = Tarn_grok_number(ps->tokenbuf, (STRLEN)(d - ps->tokenbuf), &uv);
            // Any other result, such as a value too large for an unsigned integer, falls back to
            // floating point. A value that fits is stored signed if possible and unsigned
            // otherwise.
            if (flags == NUMf_IN_UV) {
                if (uv <= (UV)IV_MAX)
                    Tarn_sv_setiv(sv, (IV)uv);
                else
                    Tarn_sv_setuv(sv, uv);
            } else {
                floatit = true;
            }
        }
        if (floatit)
            Tarn_sv_setnv(sv, Tarn_my_atof(ps->tokenbuf));
        // Here the hook receives the cleaned text from tokenbuf, without underscores, unlike the
        // prefixed literals above. Which hook is used follows the final form, so an integer that
        // was too large goes to the float one.
        if (floatit ? (TL_hints & HINT_OVERLOAD_FLOAT) : (TL_hints & HINT_OVERLOAD_INTEGER)) {
            const char *key = floatit ? "float" : "integer";
            sv = Tarn_toke_new_constant(ps->tokenbuf, (STRLEN)(d - ps->tokenbuf), key, strlen(key), sv, nullptr,
                                nullptr, 0);
        }
        break;
    }

    case 'v':
    vstring:
        sv = Tarn_newSV(5);
        // Reads from start rather than from s, since the jump from the decimal case arrives with s
        // already in the middle of the literal.
        s = Tarn_scan_vstring(start, ps->buf_end, sv);
        break;
    }

    *endp = (char *)s;
    return sv;
}

char *Tarn_scan_num(const char *start, YYSTYPE *lvalp)
{
    char *s;
    SV *sv = Tarn_toke_scan_num_sv(start, &s);
    // Wraps the value in a constant op, which takes the place of whatever lvalp held; without a
    // value the caller gets a null op.
    lvalp->opval = sv ? Tarn_newSVOP(OP_CONST, 0, sv) : nullptr;
    return s;
}

/* ---------------------------------------------------------------------------------------------------------
   Version literals
   --------------------------------------------------------------------------------------------------------- */

char *Tarn_scan_vstring(const char *s, const char *e, SV *sv)
{
    // pos runs ahead to the end of the current component, s marks where that component begins, and
    // start keeps the whole literal for the magic added at the end.
    const char *pos = s;
    const char *start = s;

    if (*pos == 'v')
        pos++;
    while (pos < e && (isDIGIT(*pos) || *pos == '_'))
        pos++;
    if (*pos != '.') {
        /* v1 => ... is a word quoted by the fat comma */
        const char *next = pos;
        while (next < e && isSPACE(*next))
            ++next;
        if (e - next >= 2 && next[0] == '=' && next[1] == '>') {
            // The word goes into sv as written, "v" included, and gets no version magic.
            Tarn_sv_setpvn(sv, s, (STRLEN)(pos - s));
            return (char *)pos;
        }
    }
    // A letter right after the digits, as in "v1abc", means this is no version. Returning s
    // unmoved tells the caller so, and sv has not been touched.
    if (isALPHA(*pos))
        return (char *)s;

    if (*s == 'v')
        s++;
    Tarn_sv_setpvn(sv, "", 0);
    for (;;) {
        /* the component's decimal value, underscores ignored; a wrap warns and goes on */
        UV rev = 0;
        UV mult = 1;
        // Works from the last digit to the first with a growing multiplier: for "22" rev goes 0,
        // 2, 22. Going backwards lets underscores be passed over without changing the place value.
        for (const char *end = pos; end-- > s;) {
            if (*end == '_')
                continue;
            const UV orev = rev;
            rev += (UV)(*end - '0') * mult;
            mult *= 10;
            if (orev > rev && Tarn_ckwarn_d(WARN_OVERFLOW))
                Tarn_warner(packWARN(WARN_OVERFLOW), "Integer overflow in decimal number");
        }
        // Values below 0x80 have the same byte in both encodings; larger ones are written as UTF-8
        // and switch the flag on. Bytes appended before the switch therefore remain correct, as in
        // "v1.22.333".
        if (rev < 0x80) {
            const char c = (char)rev;
            Tarn_sv_catpvn(sv, &c, 1);
        } else {
            U8 tmpbuf[UTF8_MAXBYTES + 1];
            const U8 *tmpend = Tarn_uvchr_to_utf8(tmpbuf, rev);
            Tarn_sv_catpvn(sv, (const char *)tmpbuf, (STRLEN)(tmpend - tmpbuf));
            SvUTF8_on(sv);
        }
        // A dot continues the literal only with a digit behind it, so in "v1.2.x" the second dot
        // is left for the tokenizer.
        if (pos + 1 < e && *pos == '.' && isDIGIT(pos[1])) {
            s = ++pos;
        } else {
            s = pos;
            break;
        }
        while (pos < e && (isDIGIT(*pos) || *pos == '_'))
            pos++;
    }
    SvPOK_on(sv);
    // Attaches the literal as written, from start to pos, so the original spelling can be
    // recovered from the string.
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_vstring, start, (I32)(pos - start));
    SvRMAGICAL_on(sv);
    return (char *)s;
}

/* ---------------------------------------------------------------------------------------------------------
   Words and identifiers
   --------------------------------------------------------------------------------------------------------- */

/* Copies one word character or package separator at s into d; returns false at the end of the word.
   idents copies "::" even before '$' (a name after a sigil). */
static bool S_word_step(char **sp, char **dp, char *e, bool allow_package, bool idents, bool utf,
                        const char *send)
{
    char *s = *sp;
    char *d = *dp;
    // Checked before each step. Callers set e three bytes before the end of the buffer, which
    // covers the two colons a step may write and the closing null.
    if (d >= e)
        Tarn_croak(S_ident_too_long);
    // The old separator is rewritten here: "Foo'bar" comes out as "Foo::bar", two bytes for one.
    // It counts only when an identifier start follows, so a closing quote after a word is left
    // alone.
    if (isALNUM(*s)) {
        *d++ = *s++;
    } else if (allow_package && *s == '\'' && S_idfirst(s + 1, utf)) {
        *d++ = ':';
        *d++ = ':';
        s++;
    } else if (allow_package && s[0] == ':' && s[1] == ':' && (idents || s[2] != '$')) {
        *d++ = *s++;
        *d++ = *s++;
    } else if (S_utf8_word_start(s, utf)) {
        // A group may be longer than the reserve behind e, so its length gets a check of its own
        // before the copy.
        const char *t = S_utf8_word_group(s, send);
        const size_t len = (size_t)(t - s);
        if (d + len > e)
            Tarn_croak(S_ident_too_long);
        Copy(s, d, len, char);
        d += len;
        s = (char *)t;
    } else {
        // The caller's pointers are written back only after a successful step, so on refusal they
        // still mark the end of the word.
        return false;
    }
    *sp = s;
    *dp = d;
    return true;
}

char *Tarn_toke_scan_word(char *s, char *dest, STRLEN destlen, int allow_package, STRLEN *slp)
{
    char *d = dest;
    char *const e = d + destlen - 3;
    // Copies the longest word at s. If none starts there, dest is empty, the length is 0 and s is
    // returned unmoved.
    const bool utf = Tarn_lex_bufutf8();
    const char *send = TL_parser ? TL_parser->buf_end : s + strlen(s);
    while (S_word_step(&s, &d, e, allow_package != 0, false, utf, send))
        ;
    *d = '\0';
    *slp = (STRLEN)(d - dest);
    return s;
}

/* The bracket stack starts with 120 entries and doubles whenever it is full, so that no script text
   can write past it. */
#define isCONTROLVAR(c) (isUPPER(c) || strchr("[\\]^_?", (c)))
// Flipping bit 64 maps a letter to its control character and back: "W" is 87 and becomes 23, "?"
// is 63 and becomes 127.
#define toCTRL(c) ((char)(toUPPER(c) ^ 64))

char *Tarn_toke_scan_ident(char *s, const char *send, char *dest, STRLEN destlen, I32 ck_uni)
{
    parser_state *ps = TL_parser;
    char *bracket = nullptr;
    // Expects s on the sigil, which is kept for the warnings below.
    char funny = *s++;
    char *d = dest;
    char *const e = d + destlen - 3;
    const bool utf = Tarn_lex_bufutf8();

    if (isSPACE(*s))
        s = Tarn_toke_skipspace(s);
    // A name that starts with a digit consists of digits alone, so "$1abc" yields "1" and leaves
    // "abc" in the text.
    if (isDIGIT(*s)) {
        while (isDIGIT(*s)) {
            if (d >= e)
                Tarn_croak(S_ident_too_long);
            *d++ = *s++;
        }
    } else {
        while (S_word_step(&s, &d, e, true, true, utf, send))
            ;
    }
    *d = '\0';
    d = dest;
    // An ordinary name is complete. Within interpolated text the state becomes
    // LEXST_VAR_END_MAYBE, because a subscript could still follow.
    if (*d) {
        if (ps->lexer_state != LEXST_NORMAL)
            ps->lexer_state = LEXST_VAR_END_MAYBE;
        return s;
    }
    // In "$$x" or "$${" the first "$" is a dereference. dest stays empty and s points at the
    // second "$", whereas a "$$" followed by something else is itself a variable.
    if (*s == '$' && s[1] &&
        (isALNUM(s[1]) || S_utf8_word_start(s + 1, utf) || s[1] == '$' || s[1] == '{' || strnEQ(s + 1, "::", 2)))
        return s;
    if (*s == '{') {
        // Remembered so that the scan can go back to the brace if the contents turn out to be a
        // block.
        bracket = s;
        s++;
    } else if (ck_uni) {
        Tarn_toke_check_uni();
    }
    // Takes one character as the name, which covers punctuation variables; the steps below may
    // replace or extend it.
    if (s < send)
        *d = *s++;
    d[1] = '\0';
    // "^W" is stored as a single control character, which is how such variables are named
    // internally.
    if (*d == '^' && *s && isCONTROLVAR(*s)) {
        *d = toCTRL(*s);
        s++;
    }
    if (bracket) {
        // The character taken as the name was white space, as in "${ name }". Blanks and tabs are
        // passed over and the next character takes its place.
        if (isSPACE(s[-1])) {
            while (s < send) {
                const char ch = *s++;
                if (ch != ' ' && ch != '\t') {
                    *d = ch;
                    break;
                }
            }
        }
        if (S_idfirst(d, utf)) {
            /* the rest of the name: word characters and ':', with marks in UTF-8 source */
            if (utf) {
                char *t = s;
                if (!UTF8_IS_INVARIANT(*d)) {
                    /* the first character was taken as one byte; copy the rest of its sequence */
                    while (t < send && UTF8_IS_CONTINUATION(*t))
                        t++;
                }
                while (t < send && (isALNUM(*t) || *t == ':' || S_utf8_word_start(t, utf))) {
                    t += UTF8SKIP(t);
                    while (t < send && !UTF8_IS_INVARIANT(*t) && Tarn_is_utf8_mark((const U8 *)t))
                        t += UTF8SKIP(t);
                }
                // The length is tested before the copy, counting the first character already in
                // dest.
                if (d + 1 + (t - s) > e)
                    Tarn_croak(S_ident_too_long);
                d++;
                Copy(s, d, t - s, char);
                d += t - s;
                s = t;
            } else {
                d++;
                while ((isALNUM(*s) || *s == ':') && d < e)
                    *d++ = *s++;
                if (d >= e)
                    Tarn_croak(S_ident_too_long);
            }
            *d = '\0';
            while (s < send && (*s == ' ' || *s == '\t'))
                s++;
            // "${name[0]}" and "${name{key}}" are elements, so the bracket is pushed and the
            // subscript is left for normal scanning. "sub" before "{" is excluded, since it begins
            // an anonymous sub inside a block.
            if (*s == '[' || (*s == '{' && strNE(dest, "sub"))) {
                if (Tarn_ckwarn(WARN_AMBIGUOUS) && Tarn_keyword(dest, (I32)(d - dest), 0)) {
                    const char *brack = *s == '[' ? "[...]" : "{...}";
                    Tarn_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous use of %c{%s%s} resolved to %c%s%s", funny,
                                dest, brack, funny, dest, brack);
                }
                Tarn_toke_push_bracket((U8)(EXPECT_OPERATOR | 128));
                return s;
            }
        } else if (!isALNUM(*d) && !isPRINT(*d)) {
            /* ${^NAME} */
            d++;
            // Collects the rest of a long caret name: for "${^NAME}" dest already holds the
            // control form of "N", and "AME" is added.
            while (isALNUM(*s) && d < e)
                *d++ = *s++;
            if (d >= e)
                Tarn_croak(S_ident_too_long);
            *d = '\0';
        }
        if (*s == '}') {
            s++;
            // The closing brace ends an interpolated variable, but not inside an open bracket,
            // where the subscript is still being read.
            if (ps->lexer_state == LEXST_IN_VAR && !ps->bracket_depth) {
                ps->lexer_state = LEXST_VAR_END;
                ps->expect = EXPECT_REF;
            }
            // In plain code "${time}" could be meant as a call in a block, so a name that is also
            // a keyword or an existing sub gets a warning that it was read as a variable.
            if (ps->lexer_state == LEXST_NORMAL && Tarn_ckwarn(WARN_AMBIGUOUS) &&
                (Tarn_keyword(dest, (I32)(d - dest), 0) || Tarn_get_cvn_flags(dest, (STRLEN)(d - dest), 0))) {
                if (funny == '#')
                    funny = '@';
                Tarn_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous use of %c{%s} resolved to %c%s", funny, dest, funny,
                            dest);
            }
        } else {
            /* a block: the parser handles it */
            s = bracket;
            *dest = '\0';
        }
    } else if (ps->lexer_state == LEXST_IN_VAR && !ps->bracket_depth && !Tarn_toke_intuit_more(s)) {
        // A punctuation variable in interpolated text ends here unless Tarn_toke_intuit_more finds
        // that a subscript follows.
        ps->lexer_state = LEXST_VAR_END;
    }
    return s;
}

// Declines the keyword it is offered: it returns 0 and leaves op_ptr unwritten, so a caller must
// not read an op from it.
int Tarn_keyword_plugin_standard(char *keyword_ptr, STRLEN keyword_len, OP **op_ptr)
{
    TARN_UNUSED(keyword_ptr);
    TARN_UNUSED(keyword_len);
    TARN_UNUSED(op_ptr);
    return 0;
}
