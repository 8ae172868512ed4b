// toke_intuit.cpp: the tokenizer's look-ahead decisions and token producers: the forced-token queue,
// assigning operators, pending variable names, subscripts or character classes, indirect-object method calls,
// forbidden commas, ambiguous unaries, list operators, forced words, identifiers and versions, use and no.
#include <string.h>

#include "tarn.h"
#include "op_build.h"
#include "toke.h"
#include "toke_scan.h"



// Decides how ambiguous text after a token is to be read, and hands the parser tokens ahead of the
// text still to be scanned. The producers build an op, store it in forced_vals and go through
// Tarn_toke_force_next, which puts the lexer into LEXST_QUEUED and keeps the state to return to.
// They share the parser object: bufptr is where scanning resumes, expect what may come next,
// tokenbuf the name last read and token_value the value of the token being returned. Order
// matters: a value is stored before its type is queued, and a change to expect made before queuing
// can end up in the deferred copy.
static const char S_no_myglob[] = "\"%s\" variable %s can't be in a package";

static void S_lower_statement_line(void)
{
    // Moves statement_line down only, so a statement spread over several lines keeps the lowest
    // line number seen for it.
    if (CopLINE(TL_curcop) < PL->statement_line)
        PL->statement_line = CopLINE(TL_curcop);
}

/* ---- the forced-token queue ---- */

void Tarn_toke_force_next(I32 type)
{
    // The type goes into the same slot as the value, so a caller with a value must fill
    // forced_vals at the current forced_count before calling; afterwards the index has moved on.
    PL->forced_types[PL->forced_count] = type;
    PL->forced_count++;
    // Only the first token queued saves the state and expectation. A second one finds LEXST_QUEUED
    // already set, and saving again would store LEXST_QUEUED itself as the state to return to,
    // losing the real one.
    if (PL->lexer_state != LEXST_QUEUED) {
        PL->deferred_state = PL->lexer_state;
        PL->deferred_expect = PL->expect;
        PL->lexer_state = LEXST_QUEUED;
    }
}

/* Queues an op-valued token. */
void Tarn_toke_force_op(OP *o, I32 type)
{
    // Stored before the call below, which increments forced_count. A null op is accepted and
    // stands for an absent item, as Tarn_toke_tokenize_use does for a missing module name.
    PL->forced_vals[PL->forced_count].opval = o;
    Tarn_toke_force_next(type);
}

I32 Tarn_toke_ao(I32 toketype)
{
    // Expects bufptr just past the operator. With "&&=" the "&&" is already consumed, so the "="
    // here turns TOK_AND into TOK_ASSIGN with OP_ANDASSIGN as its value; without "=" the token
    // comes back unchanged and nothing is consumed.
    if (*PL->bufptr == '=') {
        PL->bufptr++;
        if (toketype == TOK_AND)
            PL->token_value.ival = OP_ANDASSIGN;
        else if (toketype == TOK_OR)
            PL->token_value.ival = OP_ORASSIGN;
        else if (toketype == TOK_DEFINED_OR)
            PL->token_value.ival = OP_DORASSIGN;
        toketype = TOK_ASSIGN;
    }
    return toketype;
}

/* ---- identifier tests ---- */

bool Tarn_toke_source_is_utf8(void)
{
    // The bytes hint of the code being compiled wins over both other signs. Without it, either the
    // utf8 hint or the flag on the line buffer is enough.
    return !(CopHINTS(TL_curcop) & HINT_BYTES) && ((TL_hints & HINT_UTF8) || SvUTF8(PL->linestr));
}

/* An identifier start at s: a letter or "_", or in UTF-8 source a byte that can start a multi-byte character. */
bool Tarn_toke_is_idfirst(const char *s)
{
    const U8 c = (U8)*s;
    if (isIDFIRST(c))
        return true;
    // A continuation byte is refused here, so a name cannot begin in the middle of a character.
    return UTF8_IS_START(c) && Tarn_toke_source_is_utf8();
}

bool Tarn_toke_is_idchar(const char *s)
{
    const U8 c = (U8)*s;
    if (isALNUM(c))
        return true;
    // Looser than the start test: a continuation byte counts too, which lets a caller step through
    // a multi-byte character one byte at a time.
    return c >= 0x80 && Tarn_toke_source_is_utf8();
}

SV *Tarn_toke_newSV_maybe_utf8(const char *start, STRLEN len)
{
    SV *const sv = Tarn_newSVpvn_flags(start, len, 0);
    // The flag is set only for text that needs it and is well formed. Plain ASCII stays unflagged
    // because its bytes are the same either way, and malformed bytes stay a byte string rather
    // than being marked as UTF-8.
    if (Tarn_toke_source_is_utf8() && !Tarn_is_ascii_string((const U8 *)start, len) &&
        Tarn_is_utf8_string((const U8 *)start, len))
        SvUTF8_on(sv);
    return sv;
}

/* ---- list operators, forced words and identifiers ---- */

I32 Tarn_toke_lop(I32 f, U8 x, char *s)
{
    // Returns a list operator token whose kind tells the parser whether a parenthesis follows. f
    // is the op code, x the expectation for the first argument and s the text just after the
    // operator's name.
    PL->token_value.ival = f;
    S_lower_statement_line();
    PL->expect = x;
    PL->bufptr = s;
    // Remembers where the operator's own text began and which op it was; Tarn_toke_intuit_method
    // and Tarn_toke_pending_ident later consult last_listop_type to treat print, say and sort
    // specially.
    PL->last_listop = PL->prev_bufptr;
    PL->last_listop_type = (U16)f;
    // With tokens queued, what follows the operator comes from the queue and not from the text at
    // s, so a "(" found there would say nothing about the arguments.
    if (PL->forced_count)
        return TOK_LISTOP;
    if (*s == '(')
        return TOK_LISTOP_PAREN;
    s = Tarn_toke_skipspace(s);
    return *s == '(' ? TOK_LISTOP_PAREN : TOK_LISTOP;
}

char *Tarn_toke_force_word(char *start, I32 token, int check_keyword, int allow_pack, int allow_initial_tick)
{
    // Reads a word and queues it as a bare constant under the given token type. If no word starts
    // here, nothing is queued and the position after the white space is returned.
    char *s = Tarn_toke_skipspace(start);
    if (Tarn_toke_is_idfirst(s) || (allow_pack && *s == ':') || (allow_initial_tick && *s == '\'')) {
        STRLEN len;
        char *const wordstart = s;
        s = Tarn_toke_scan_word(s, PL->tokenbuf, sizeof PL->tokenbuf, allow_pack, &len);
        // A keyword is left for normal scanning: the result points at its first letter and nothing
        // is queued, though tokenbuf has already been overwritten.
        if (check_keyword && Tarn_keyword(PL->tokenbuf, (I32)len, false))
            return wordstart;
        // Must come before the op is queued, since Tarn_toke_force_next copies expect into
        // deferred_expect when the queue is empty. "->name(" then resumes expecting a term,
        // "->name" an operator.
        if (token == TOK_METHOD) {
            s = Tarn_toke_skipspace(s);
            PL->expect = *s == '(' ? EXPECT_TERM : EXPECT_OPERATOR;
        }
        OP *const o = Tarn_newSVOP(OP_CONST, 0, Tarn_toke_newSV_maybe_utf8(PL->tokenbuf, len));
        o->op_private |= OPpCONST_BARE;
        Tarn_toke_force_op(o, token);
    }
    return s;
}

static svtype S_type_of_sigil(int kind)
{
    switch (kind) {
    case '$':
        return SVt_PV;
    case '@':
        return SVt_PVAV;
    case '%':
        return SVt_PVHV;
    // Other sigils ask for the glob itself instead of one of its slots.
    default:
        return SVt_PVGV;
    }
}

void Tarn_toke_force_ident(const char *s, int kind)
{
    // An empty name queues nothing, so a caller cannot count on a token having been added.
    if (!*s)
        return;
    const STRLEN len = strlen(s);
    OP *const o = Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn(s, len));
    Tarn_toke_force_op(o, TOK_BAREWORD);
    // A zero kind queues the name alone. Otherwise the symbol is entered now, with the slot chosen
    // by the sigil, and the op is marked to say so; inside an eval different add flags are used.
    if (kind) {
        o->op_private = OPpCONST_ENTERED;
        Tarn_gv_fetchpvn_flags(s, len, TL_in_eval ? (GVarg_ADDMULTI | GVarg_ADDINEVAL) : GVarg_ADD,
                               S_type_of_sigil(kind));
    }
}

NV Tarn_str_to_version(SV *sv)
{
    // Treats each character of the string as one version component and gives it three decimal
    // places. Characters 5, 10 and 1 yield 5 + 10/1000 + 1/1000000 = 5.010001. An empty string
    // yields 0.
    NV retval = 0.0;
    NV nshift = 1.0;
    STRLEN len;
    const char *start = SvPV(sv, len);
    const char *const end = start + len;
    const bool utf = SvUTF8(sv) != 0;
    while (start < end) {
        STRLEN skip;
        UV n;
        if (utf) {
            n = Tarn_utf8n_to_uvchr((const U8 *)start, (STRLEN)(end - start), &skip, 0);
            // A decoder result of zero length would leave start where it is and loop forever, so
            // at least one byte is consumed.
            if (!skip)
                skip = 1;
        } else {
            n = (U8)*start;
            skip = 1;
        }
        retval += ((NV)n) / nshift;
        start += skip;
        nshift *= 1000;
    }
    return retval;
}

char *Tarn_toke_force_version(char *s, int guessing)
{
    // Queues a version constant, or a null op when no version is found, so the parser receives a
    // token in the version's place. The exception is a failed guess, which queues nothing.
    OP *version = nullptr;
    s = Tarn_toke_skipspace(s);
    // d looks ahead while s stays at the start of the literal, because the number scanner needs
    // the whole text, including a leading "v".
    char *d = s;
    if (*d == 'v')
        d++;
    if (isDIGIT(*d)) {
        while (isDIGIT(*d) || *d == '_' || *d == '.')
            d++;
        // The literal must end at ";", white space, "}" or the end of the text. "5.010;"
        // qualifies, while "5x" does not and may be the beginning of something else.
        if (*d == ';' || isSPACE(*d) || *d == '}' || !*d) {
            // The scan runs between these two calls so that a decimal point is read under the
            // standard numeric locale, whatever locale the program has set.
            Tarn_set_numeric_standard();
            s = Tarn_scan_num(s, &PL->token_value);
            Tarn_set_numeric_local();
            version = PL->token_value.opval;
            if (version) {
                SV *const ver = cSVOPx(version)->op_sv;
                // A string without a number is what a v-string gives. It receives a numeric value
                // beside its characters, so v5.10.1 also compares as 5.010001.
                if (SvPOK(ver) && !(SvFLAGS(ver) & (SVf_IOK | SVf_NOK))) {
                    /* a v-string is already a magical value, which has room for the number */
                    if (SvTYPE(ver) < SVt_PVNV)
                        Tarn_sv_upgrade(ver, SVt_PVNV);
                    SvNV_set(ver, Tarn_str_to_version(ver));
                    SvNOK_on(ver);
                }
            }
        } else if (guessing) {
            // s has not moved past the text, so the caller can try it again as a word.
            return s;
        }
    }
    Tarn_toke_force_op(version, TOK_BAREWORD);
    return s;
}

char *Tarn_toke_force_strict_version(char *s)
{
    OP *version = nullptr;
    const char *errstr = nullptr;
    // White space is skipped by hand, which keeps s inside the current text until the literal has
    // been checked.
    while (isSPACE(*s))
        s++;
    const char *const end = Tarn_prescan_version(s, true, &errstr, nullptr, nullptr, nullptr, nullptr);
    // Both conditions are needed: the check may raise no error and yet match nothing, in which
    // case end equals s.
    if (!errstr && end > s) {
        SV *const ver = Tarn_newSV(0);
        s = (char *)Tarn_scan_version(s, ver, false);
        version = Tarn_newSVOP(OP_CONST, 0, ver);
    } else if (*s != ';' && *s != '}' && *Tarn_toke_skipspace(s) != ';' && *Tarn_toke_skipspace(s) != '}') {
        PL->bufptr = s;
        if (errstr)
            Tarn_yyerror(errstr);
        return s;
    }
    Tarn_toke_force_op(version, TOK_BAREWORD);
    return s;
}

char *Tarn_toke_tokenize_use(int is_use, char *s)
{
    if (PL->expect != EXPECT_STATEMENT)
        Tarn_yyerror(Tarn_toke_form("\"%s\" not allowed in expression", is_use ? "use" : "no"));
    // Two shapes are told apart by the first characters. "use 5.010;" starts with a version and
    // has no module, while "use Foo 1.2 ..." queues a word and then a version.
    s = Tarn_toke_skipspace(s);
    if (isDIGIT(*s) || (*s == 'v' && isDIGIT(s[1]))) {
        s = Tarn_toke_force_version(s, true);
        if (*s == ';' || *s == '}' || (s = Tarn_toke_skipspace(s), *s == ';' || *s == '}')) {
            // The version stood alone, so a null op fills the place of the module name and the
            // parser still gets two tokens.
            Tarn_toke_force_op(nullptr, TOK_BAREWORD);
        } else if (*s == 'v') {
            // A module name such as v5x passes the digit test above, but Tarn_toke_force_version
            // gives up on it, queues nothing and leaves s on the "v". It is read again here as a
            // word with an optional version.
            s = Tarn_toke_force_word(s, TOK_BAREWORD, false, true, false);
            s = Tarn_toke_force_version(s, false);
        }
    } else {
        s = Tarn_toke_force_word(s, TOK_BAREWORD, false, true, false);
        s = Tarn_toke_force_version(s, false);
    }
    // Set last, because scanning a version stores its op in token_value and would overwrite this.
    PL->token_value.ival = is_use;
    return s;
}

/* ---- ambiguity checks ---- */

void Tarn_toke_check_uni(void)
{
    // The check applies only when the token before the previous one was the unary operator;
    // otherwise something has come between and its argument is no longer in question.
    if (PL->prev2_bufptr != PL->last_unary)
        return;
    while (isSPACE(*PL->last_unary))
        PL->last_unary++;
    const char *s = PL->last_unary;
    // "-" is accepted along with word characters so that a file test such as "-e" is reported
    // whole.
    while (isALNUM(*s) || *s == '-')
        s++;
    // A "(" between the operator's name and the current position settles where the argument ends.
    // The length is forced to 0 if bufptr has not passed the name, as a negative difference would
    // become a huge size.
    if (memchr(s, '(', (size_t)(PL->bufptr > s ? PL->bufptr - s : 0)))
        return;
    if (Tarn_ckwarn_d(WARN_AMBIGUOUS))
        Tarn_warner(packWARN(WARN_AMBIGUOUS), "Warning: Use of \"%.*s\" without parentheses is ambiguous",
                    (int)(s - PL->last_unary), PL->last_unary);
}

void Tarn_toke_checkcomma(const char *s, const char *name, const char *what)
{
    // Exactly one blank before "(" raises the suspicion that the parentheses were meant to group
    // only the first operand.
    if (*s == ' ' && s[1] == '(') {
        if (Tarn_ckwarn(WARN_SYNTAX)) {
            // Starts at 1 because w begins after the opening parenthesis. The walk ends just past
            // its partner, or at the end of the text if there is none.
            int level = 1;
            const char *w;
            for (w = s + 2; *w && level; w++) {
                if (*w == '(')
                    ++level;
                else if (*w == ')')
                    --level;
            }
            while (isSPACE(*w))
                ++w;
            // A terminator or the first letter of words such as "or", "if" or "unless" means the
            // list really was complete. So "print (1) or die" is silent, whereas "print (1+2)*3"
            // stops at "*" and warns.
            if (!*w || !strchr(";&/|})]oaiuwef!=", *w))
                Tarn_warner(packWARN(WARN_SYNTAX), "%s (...) interpreted as function", name);
        }
    }
    while (s < PL->buf_end && isSPACE(*s))
        s++;
    if (*s == '(')
        s++;
    while (s < PL->buf_end && isSPACE(*s))
        s++;
    // After one optional "(", looks for a bare word directly followed by a comma, as in "print
    // STDERR, 1", where the handle was wrongly made a list item.
    if (isIDFIRST(*s)) {
        const char *const w = s;
        s++;
        while (isALNUM(*s))
            s++;
        const char *const wend = s;
        while (s < PL->buf_end && isSPACE(*s))
            s++;
        if (*s == ',') {
            // A keyword or a sub that has a body or an XSUB is a legitimate first item. A sub that
            // is merely declared does not count, and the croak follows.
            if (Tarn_keyword(w, (I32)(wend - w), false))
                return;
            GV *const gv = Tarn_gv_fetchpvn_flags(w, (STRLEN)(wend - w), 0, SVt_PVCV);
            if (gv && GvGP(gv) && GvCV(gv) && (CvROOT(GvCV(gv)) || CvXSUB(GvCV(gv))))
                return;
            Tarn_croak("No comma allowed after %s", what);
        }
    }
}

/* ---- typed declarations ---- */

HV *Tarn_toke_find_in_my_stash(const char *pkgname, STRLEN len)
{
    // Resolves the class name of a typed declaration, trying the current package, a "Foo::" symbol
    // table, a constant sub and finally a plain package name. The lookups pass no add flag, so an
    // unknown name gives null.
    if (len == 11 && memEQ(pkgname, "__PACKAGE__", 11))
        return TL_curstash;
    if (len > 2 && pkgname[len - 2] == ':' && pkgname[len - 1] == ':') {
        GV *const gv = Tarn_gv_fetchpvn_flags(pkgname, len, 0, SVt_PVHV);
        if (gv && GvGP(gv) && GvHV(gv))
            return GvHV(gv);
    }
    GV *const gv = Tarn_gv_fetchpvn_flags(pkgname, len, 0, SVt_PVCV);
    if (gv && GvGP(gv) && GvCV(gv)) {
        // A constant sub may serve as an alias: its value, not its own name, is then taken as the
        // package.
        SV *const sv = Tarn_cv_const_sv(GvCV(gv));
        if (sv) {
            STRLEN plen;
            const char *const p = SvPV(sv, plen);
            return Tarn_gv_stashpvn(p, (U32)plen, 0);
        }
    }
    return Tarn_gv_stashpvn(pkgname, (U32)len, 0);
}

/* ---- subscript or character class after an interpolated variable ---- */

int Tarn_toke_intuit_more(char *s)
{
    // Returns 1 if the text at s continues the variable as a subscript and 0 if the variable ends
    // here. Inside an open bracket the answer is 1 without looking at the text.
    if (PL->bracket_depth)
        return 1;
    if (*s == '-' && s[1] == '>' && (s[2] == '[' || s[2] == '{'))
        return 1;
    if (*s != '{' && *s != '[')
        return 0;
    // Outside a pattern "[" and "{" have no competing meaning, so the guesswork below is for
    // patterns alone.
    if (!PL->pattern_op)
        return 1;
    if (*s == '{') {
        s++;
        // Separates quantifiers from hash keys: "{3}", "{3,}" and "{3,5}" return 0, while "{key}",
        // "{3x}" and "{,5}" return 1.
        if (!isDIGIT(*s))
            return 1;
        while (isDIGIT(*s))
            s++;
        if (*s == ',')
            s++;
        while (isDIGIT(*s))
            s++;
        return *s == '}' ? 0 : 1;
    }
    /* "[" in a pattern */
    s++;
    // "[]" and "[^" can only open a character class, so the variable ends before them.
    if (*s == ']' || *s == '^')
        return 0;
    char *const send = strchr(s, ']');
    if (!send)
        return 1;
    // A score decides the rest: evidence for a class adds, evidence for a subscript subtracts.
    // "[0]" ends at 2 - 100 = -98 and is a subscript; "[a-z]" gains 30 for each end of the range,
    // reaches 62 and is a class.
    int weight = 2;
    // 255 marks that no character has been seen yet; the "-" case relies on it to recognise a
    // leading minus.
    unsigned char un_char = 255, last_un_char;
    char seen[256];
    memset(seen, 0, sizeof seen);
    if (*s == '$')
        weight -= 3;
    else if (isDIGIT(*s)) {
        if (s[1] != ']') {
            if (isDIGIT(s[1]) && s[2] == ']')
                weight -= 10;
        } else
            weight -= 100;
    }
    for (; s < send; s++) {
        last_un_char = un_char;
        un_char = (unsigned char)*s;
        switch (*s) {
        case '@':
        case '&':
        case '$':
            // A sigil counts against a class, and more so when repeated. For "[$i]" the score goes
            // 2 - 3 - 10 = -11, a subscript; a longer name that is a known symbol costs 100.
            weight -= seen[un_char] * 10;
            if (isALNUM(s[1])) {
                char tmpbuf[1024];
                Tarn_toke_scan_ident(s, send, tmpbuf, sizeof tmpbuf, false);
                const STRLEN len = strlen(tmpbuf);
                if (len > 1 && Tarn_gv_fetchpvn_flags(tmpbuf, len, 0, SVt_PV))
                    weight -= 100;
                else
                    weight -= 10;
            } else if (*s == '$' && s[1] && strchr("[#!%*<>()-=", s[1])) {
                if (s[2] && strchr("])} =", s[2]))
                    weight -= 10;
                else
                    weight -= 1;
            }
            break;
        case '\\':
            // The escape is recorded as 254 rather than as a backslash, so the tests on
            // neighbouring characters do not take it for an ordinary one.
            un_char = 254;
            if (s[1]) {
                if (strchr("wds]", s[1]))
                    weight += 100;
                else if (seen[(U8)'\''] || seen[(U8)'"'])
                    weight += 1;
                else if (strchr("rnftbxcav", s[1]))
                    weight += 40;
                else if (isDIGIT(s[1])) {
                    weight += 40;
                    while (s[1] && isDIGIT(s[1]))
                        s++;
                }
            } else
                weight += 100;
            break;
        case '-':
            if (s[1] == '\\')
                weight += 50;
            // These are common range starts, and the next test lists common range ends.
            if (strchr("aA01! ", last_un_char))
                weight += 30;
            if (strchr("zZ79~", s[1]))
                weight += 30;
            // For "[-1]" the score is 2 - 5 = -3, a subscript.
            if (last_un_char == 255 && (isDIGIT(s[1]) || s[1] == '$'))
                weight -= 5; /* cope with negative subscript */
            break;
        default:
            if (!isALNUM(last_un_char) && !(last_un_char == '$' || last_un_char == '@' || last_un_char == '&') &&
                isALPHA(*s) && s[1] && isALPHA(s[1])) {
                char *d = s;
                while (isALPHA(*s))
                    s++;
                // A whole word that is a keyword looks like a function call inside a subscript.
                if (Tarn_keyword(d, (I32)(s - d), false))
                    weight -= 150;
            }
            // Consecutive characters suggest a class written out: "[123]" scores 2 + 5 + 5 = 12,
            // while "[12]" had 10 taken off above and ends at -3.
            if (un_char == last_un_char + 1)
                weight += 5;
            weight -= seen[un_char];
            break;
        }
        seen[un_char]++;
    }
    // A score of exactly 0 counts as a class.
    return weight >= 0 ? 0 : 1;
}

/* ---- method calls written with the method first ---- */

int Tarn_toke_intuit_method(char *start, GV *gv, CV *cv)
{
    char tmpbuf[TOKENBUF_SIZE];
    STRLEN len;
    GV *indirgv;
    // Decides whether the word before start is a method name and the text at start its class or
    // object. gv and cv belong to that first word; 0 means no method call.
    if (gv) {
        if (SvTYPE(gv) == SVt_PVGV && GvGP(gv) && GvIOp(gv))
            return 0;
        if (cv) {
            // A sub's prototype is kept as its string value. One whose first argument, required or
            // optional, is "*" takes a bare word as a handle, so the next word is an argument and
            // not a class.
            if (SvPOK(cv)) {
                const char *proto = SvPVX_const(cv);
                if (proto) {
                    if (*proto == ';')
                        proto++;
                    if (*proto == '*')
                        return 0;
                }
            }
        } else
            gv = nullptr;
    }
    char *s = Tarn_toke_scan_word(start + (*start == '$'), tmpbuf, sizeof tmpbuf, true, &len);
    if (*start == '$') {
        // "print $fh ..." has the same shape as "new $class ...", so print and say, an existing
        // sub, or a capital first letter in tokenbuf rule the method out.
        if (cv || PL->last_listop_type == OP_PRINT || PL->last_listop_type == OP_SAY || isUPPER(*PL->tokenbuf))
            return 0;
        s = Tarn_toke_skipspace(s);
        // The variable is left unread: bufptr goes back to its sigil for normal scanning, and only
        // the token type tells the parser that a method comes first.
        PL->bufptr = start;
        PL->expect = EXPECT_REF;
        return *s == '(' ? TOK_METHOD_PAREN : TOK_METHOD;
    }
    if (!Tarn_keyword(tmpbuf, (I32)len, false)) {
        if (len > 2 && tmpbuf[len - 2] == ':' && tmpbuf[len - 1] == ':') {
            // A trailing "::" states outright that this is a package, so "Foo::" becomes "Foo" and
            // skips the checks on subs, handles and "=>".
            len -= 2;
            tmpbuf[len] = '\0';
            goto bare_package;
        }
        indirgv = Tarn_gv_fetchpvn_flags(tmpbuf, len, 0, SVt_PVCV);
        if (indirgv && GvGP(indirgv) && GvCV(indirgv))
            return 0;
        /* filehandle or package name makes it a method */
        if (!gv || (indirgv && GvGP(indirgv) && GvIOp(indirgv)) || Tarn_gv_stashpvn(tmpbuf, (U32)len, 0)) {
            s = Tarn_toke_skipspace(s);
            // A word before "=>" is a quoted string, so it cannot be the class of a call.
            if ((PL->buf_end - s) >= 2 && *s == '=' && s[1] == '>')
                return 0;
        bare_package: {
            OP *const o = Tarn_newSVOP(OP_CONST, 0, Tarn_toke_newSV_maybe_utf8(tmpbuf, len));
            o->op_private = OPpCONST_BARE;
            Tarn_toke_force_op(o, TOK_BAREWORD);
            // Changed after queuing, so that if the queue was empty the deferred expectation is
            // the one in force before the class name.
            PL->expect = EXPECT_TERM;
            PL->bufptr = s;
            return *s == '(' ? TOK_METHOD_PAREN : TOK_METHOD;
        }
        }
    }
    return 0;
}

/* ---- backticks under an imported readpipe ---- */

void Tarn_toke_readpipe_override(void)
{
    GV *gv_readpipe = nullptr;
    GV **gvp;
    // The plain backtick op is the default; pending_op is filled only if an override is found.
    PL->token_value.ival = OP_BACKTICK;
    GV *const gv = Tarn_gv_fetchpvn_flags("readpipe", 8, GVarg_NOTQUAL, SVt_PVCV);
    // A sub counts as an override only if it was imported. The current package is asked first,
    // then the global one.
    if (gv && GvGP(gv) && GvCV(gv) && (GvFLAGS(gv) & GVf_IMPORTED_CV)) {
        gv_readpipe = gv;
    } else if (TL_globalstash && (gvp = (GV **)hv_fetch(TL_globalstash, "readpipe", 8, false)) && *gvp &&
               isGV_with_GP(*gvp) && GvCV(*gvp) && (GvFLAGS(*gvp) & GVf_IMPORTED_CV)) {
        gv_readpipe = *gvp;
    }
    if (gv_readpipe) {
        // Builds a sub call whose argument list holds an undef constant followed by the reference
        // to the sub.
        OP *const cmd = Tarn_newSVOP(OP_CONST, 0, &TL_sv_undef);
        OP *const ref = Tarn_newCVREF(0, Tarn_newGVOP(OP_GV, 0, gv_readpipe));
        PL->pending_op =
            Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_append_elem(OP_LIST, cmd, ref));
    }
}

/* ---- a variable name waiting in tokenbuf ---- */

I32 Tarn_toke_pending_ident(void)
{
    PADOFFSET tmp = NOT_IN_PAD;
    const char pit = PL->ident_pending;
    const STRLEN tokenbuf_len = strlen(PL->tokenbuf);
    const bool has_colon = memchr(PL->tokenbuf, ':', tokenbuf_len) != nullptr;
    // The pending mark is cleared before any return, with its value kept in pit, so the same name
    // is not processed again on the next call.
    PL->ident_pending = 0;

    if (PL->in_declaration) {
        // The error is recorded and work goes on, so the parser still receives a token for the
        // variable.
        if (has_colon) {
            if (PL->in_declaration == KW_our)
                Tarn_yyerror(Tarn_toke_form("No package name allowed for variable %s in \"our\"", PL->tokenbuf));
            else
                Tarn_yyerror(Tarn_toke_form(S_no_myglob, PL->in_declaration == KW_my ? "my" : "state", PL->tokenbuf));
        }
        // "our" allocates a pad entry and falls through to the code below, which finds the owning
        // package through it. "my" and "state" are finished here with a pad op.
        if (PL->in_declaration == KW_our) {
            tmp = Tarn_allocmy(PL->tokenbuf, tokenbuf_len, 0);
        } else {
            OP *const o = Tarn_newOP(OP_PADANY, 0);
            o->op_targ = Tarn_allocmy(PL->tokenbuf, tokenbuf_len, 0);
            PL->token_value.opval = o;
            return TOK_PADVAR;
        }
    }

    if (!has_colon) {
        if (!PL->in_declaration)
            tmp = Tarn_pad_findmy(PL->tokenbuf, tokenbuf_len, 0);
        if (tmp != NOT_IN_PAD) {
            SV *const namesv = TL_comppad_name ? AvARRAY(TL_comppad_name)[tmp] : nullptr;
            if (namesv && SvPAD_OUR(namesv)) {
                HV *const stash = SvOURSTASH(namesv);
                const char *const stashname = stash ? HvNAME_get(stash) : nullptr;
                // The entry is an alias for a package variable, so the pad offset is replaced by a
                // full name: "$x" declared with "our" in Foo gives "Foo::x", the + 1 dropping the
                // sigil.
                SV *const sym = Tarn_newSVpvf("%s::%s", stashname ? stashname : "main", PL->tokenbuf + 1);
                /* The name goes into a mortal until the op owns it: making the glob can die (a name
                   whose module is loaded as it is seen). */
                Tarn_sv_2mortal(sym);
                Tarn_gv_fetchsv(sym, TL_in_eval ? (GVarg_ADDMULTI | GVarg_ADDINEVAL) : GVarg_ADDMULTI,
                                PL->tokenbuf[0] == '$'   ? SVt_PV
                                : PL->tokenbuf[0] == '@' ? SVt_PVAV
                                                         : SVt_PVHV);
                // The extra reference belongs to the op, while the first is released with the
                // mortal.
                OP *const o = Tarn_newSVOP(OP_CONST, 0, SvREFCNT_inc_NN(sym));
                o->op_private = OPpCONST_ENTERED;
                PL->token_value.opval = o;
                return TOK_BAREWORD;
            }
            // sort hands its operands over in the package variables $a and $b, so a lexical of the
            // same name would hide them. The search for an operator is purely textual and stops at
            // the end of the line.
            if (PL->last_listop_type == OP_SORT && PL->tokenbuf[0] == '$' &&
                (PL->tokenbuf[1] == 'a' || PL->tokenbuf[1] == 'b') && !PL->tokenbuf[2]) {
                const char *d = TL_in_eval ? PL->prev2_bufptr : PL->line_start;
                for (; d < PL->buf_end && *d != '\n'; d++) {
                    if (strnEQ(d, "<=>", 3) || strnEQ(d, "cmp", 3))
                        Tarn_croak("Can't use \"my %s\" in sort comparison", PL->tokenbuf);
                }
            }
            OP *const o = Tarn_newOP(OP_PADANY, 0);
            o->op_targ = tmp;
            PL->token_value.opval = o;
            return TOK_PADVAR;
        }
    }

    if (pit == '@' && PL->lexer_state != LEXST_NORMAL && !PL->bracket_depth && Tarn_ckwarn(WARN_AMBIGUOUS)) {
        GV *const gv = Tarn_gv_fetchpvn_flags(PL->tokenbuf + 1, tokenbuf_len - 1, 0, SVt_PVAV);
        // Warns only when the name has no matching aggregate; "@-" and "@+" are exempt.
        if ((!gv || !GvGP(gv) || ((PL->tokenbuf[0] == '@') ? !GvAV(gv) : !GvHV(gv))) &&
            !(tokenbuf_len == 2 && (PL->tokenbuf[1] == '-' || PL->tokenbuf[1] == '+')))
            Tarn_warner(packWARN(WARN_AMBIGUOUS), "Possible unintended interpolation of %s in string", PL->tokenbuf);
    }

    /* The glob first: making it can die (a name whose module is loaded as it is seen), and no op may be
       left behind then. */
    const bool stash_name = PL->tokenbuf[0] == '%' && tokenbuf_len > 3 && PL->tokenbuf[tokenbuf_len - 1] == ':' &&
                            PL->tokenbuf[tokenbuf_len - 2] == ':';
    Tarn_gv_fetchpvn_flags(PL->tokenbuf + 1, tokenbuf_len - 1,
                           stash_name ? 0 : TL_in_eval ? (GVarg_ADDMULTI | GVarg_ADDINEVAL) : GVarg_ADD,
                           PL->tokenbuf[0] == '$'   ? SVt_PV
                           : PL->tokenbuf[0] == '@' ? SVt_PVAV
                                                    : SVt_PVHV);
    OP *const o = Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn(PL->tokenbuf + 1, tokenbuf_len - 1));
    o->op_private = OPpCONST_ENTERED;
    PL->token_value.opval = o;
    return TOK_BAREWORD;
}
