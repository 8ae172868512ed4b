// toke_diag.cpp: syntax errors of the compiler and the tokenizer's small reports: the error line with its
// place and context, the error limit, the missing-operator hints, the unterminated-string croak, feature tests.
#include <string.h>

#include "tarn.h"
#include "toke.h"
#include "toke_scan.h"


// Builds and delivers the messages of the parser and tokenizer. Tarn_yyerror does most of the
// work: it picks a place or a stretch of recent source from the lookahead and the buffer pointers,
// adds file and line, and queues or warns. Tarn_toke_yywarn wraps it for warnings, and
// Tarn_toke_no_op builds on that with hints of its own. The remaining functions give access to the
// state in PL and cope with there being none, apart from a few used only during scanning.
const char *Tarn_toke_form(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    // Mortal, so the returned text lasts only until the temporaries are freed; a caller that keeps
    // it must copy it.
    SV *const sv = Tarn_sv_2mortal(Tarn_vnewSVpvf(pat, &args));
    va_end(args);
    return SvPVX(sv);
}

static bool S_is_stream_source(void)
{
    return PL->input != nullptr;
}

I32 Tarn_yyerror(const char *s)
{
    const char *where = nullptr;
    const char *context = nullptr;
    int contlen = -1;
    SV *where_sv = nullptr;
    yy_parser *const p = PL;

    // A ';' without an input handle counts as the end too, since the lexer itself adds one when
    // the source runs out.
    if (!p || p->lookahead == 0 || (p->lookahead == ';' && !S_is_stream_source())) {
        where = "at EOF";
    } else if (p->prev2_bufptr && p->prev2_bufptr < p->bufptr && p->bufptr - p->prev2_bufptr < 200 &&
               p->prev2_bufptr != p->prev_bufptr && p->prev2_bufptr != p->bufptr) {
        // Two tokens back are preferred to one, as long as the stretch stays under 200 bytes. The
        // loop moves the state's own pointer, so the length taken next starts at the first visible
        // character.
        while (isSPACE(*p->prev2_bufptr))
            p->prev2_bufptr++;
        context = p->prev2_bufptr;
        contlen = (int)(p->bufptr - p->prev2_bufptr);
    } else if (p->prev_bufptr && p->prev_bufptr < p->bufptr && p->bufptr - p->prev_bufptr < 200) {
        while (isSPACE(*p->prev_bufptr))
            p->prev_bufptr++;
        context = p->prev_bufptr;
        contlen = (int)(p->bufptr - p->prev_bufptr);
    } else if (p->lookahead > 255) {
        where = "next token ???";
    } else if (p->lookahead == -2) {
        // No token has been read, so the lexer's state tells where it stands: in plain code, in a
        // pattern or in a string.
        if (p->lexer_state == LEXST_NORMAL ||
            (p->lexer_state == LEXST_QUEUED && p->deferred_state == LEXST_NORMAL))
            where = "at end of line";
        else if (p->pattern_op)
            where = "within pattern";
        else
            where = "within string";
    } else {
        where_sv = Tarn_sv_2mortal(Tarn_newSVpvn("next char ", 10));
        const int c = p->lookahead;
        if (c < 32) {
            // Control characters print in caret form: a tab is 9, and 9 ^ 64 = 73 gives ^I.
            char buf[2] = {'^', (char)toUPPER((char)c ^ 64)};
            Tarn_sv_catpvn(where_sv, buf, 2);
        } else if (isPRINT(c)) {
            const char ch = (char)c;
            Tarn_sv_catpvn(where_sv, &ch, 1);
        } else {
            // Other bytes print in octal, so 128 becomes \200.
            Tarn_sv_catpvf(where_sv, "\\%03o", c & 255);
        }
        where = SvPVX(where_sv);
    }

    SV *msg = Tarn_sv_2mortal(Tarn_newSVpv(s, 0));
    GV *const filegv = CopFILEGV(TL_curcop);
    const char *file = filegv && GvSV(filegv) && SvPOK(GvSV(filegv)) ? SvPVX(GvSV(filegv)) : "-";
    Tarn_sv_catpvf(msg, " at %s line %ld, ", file, (long)CopLINE(TL_curcop));
    if (context)
        Tarn_sv_catpvf(msg, "near \"%.*s\"\n", contlen, context);
    else
        Tarn_sv_catpvf(msg, "%s\n", where);
    if (p && p->string_start_line < p->string_end_line &&
        ((I32)CopLINE(TL_curcop) == p->string_end_line || (I32)CopLINE(TL_curcop) == p->string_end_line + 1)) {
        Tarn_sv_catpvf(msg, "  (Might be a runaway multi-line %c%c string starting on line %ld)\n",
                       (U8)p->string_open, (U8)p->string_close, (long)p->string_start_line);
        // Zero fails the test above, so the same string is blamed only once.
        p->string_end_line = 0;
    }
    if (TL_in_eval & EVAL_WARNONLY) {
        if (Tarn_ckwarn_d(WARN_SYNTAX))
            Tarn_warner(packWARN(WARN_SYNTAX), "%-p", msg);
    } else {
        Tarn_qerror(msg);
    }
    // Checked after the message has been handed on, so the last error isn't lost. In an eval, the
    // texts gathered so far go in front of the final croak.
    if (p && p->errors >= 10) {
        SV *const errsv = TL_errgv ? GvSV(TL_errgv) : nullptr;
        if (TL_in_eval && errsv && SvPOK(errsv) && SvCUR(errsv))
            Tarn_croak("%-p%s has too many errors.\n", errsv, file);
        Tarn_croak("%s has too many errors.\n", file);
    }
    // Ends the declaration being compiled, so that names after the error aren't taken as part of
    // it.
    if (p) {
        p->in_declaration = 0;
        p->declaration_stash = nullptr;
    }
    return 0;
}

I32 Tarn_toke_yywarn(const char *s)
{
    // While this bit is set, Tarn_yyerror sends its message to the warning channel instead of the
    // error queue, with the same place and context.
    TL_in_eval |= EVAL_WARNONLY;
    Tarn_yyerror(s);
    TL_in_eval &= ~EVAL_WARNONLY;
    return 0;
}

// Reports a term where an operator was due. s is the end of the offending text, or null to use
// bufptr.
void Tarn_toke_no_op(const char *what, char *s)
{
    char *const oldbp = PL->bufptr;
    // Taken before the warning, because Tarn_yyerror may move prev_bufptr past white space.
    const bool is_first = PL->prev_bufptr == PL->line_start;
    if (!s)
        s = oldbp;
    else
        PL->bufptr = s;
    char buf[256];
    snprintf(buf, sizeof buf, "%s found where operator expected", what);
    Tarn_toke_yywarn(buf);
    if (Tarn_ckwarn_d(WARN_SYNTAX)) {
        const char *t;
        if (is_first) {
            Tarn_warner(packWARN(WARN_SYNTAX), "\t(Missing semicolon on previous line?)\n");
        } else if (PL->prev2_bufptr && isIDFIRST(*PL->prev2_bufptr)) {
            // Walks over the word two tokens back, with any "::" in it. For "foo $x" it stops at
            // the blank after foo and suggests predeclaring foo.
            for (t = PL->prev2_bufptr; (isALNUM(*t) || *t == ':') && t < PL->bufptr; t++)
                ;
            if (t < PL->bufptr && isSPACE(*t))
                Tarn_warner(packWARN(WARN_SYNTAX), "\t(Do you need to predeclare %.*s?)\n", (int)(t - PL->prev2_bufptr), PL->prev2_bufptr);
            else
                Tarn_warner(packWARN(WARN_SYNTAX), "\t(Missing operator before %.*s?)\n", (int)(s - oldbp), oldbp);
        } else {
            Tarn_warner(packWARN(WARN_SYNTAX), "\t(Missing operator before %.*s?)\n", (int)(s - oldbp), oldbp);
        }
    }
    PL->bufptr = oldbp;
}

void Tarn_toke_missingterm(char *s)
{
    char tmpbuf[3];
    if (s) {
        // Cuts the text at its last newline in place, so s must be writable.
        char *const nl = strrchr(s, '\n');
        if (nl)
            *nl = '\0';
    } else {
        const char c = PL->string_close;
        // An unprintable terminator is shown in caret form; 127 ^ 64 = 63 gives ^?.
        if (((U8)c < 32) || c == 127) {
            tmpbuf[0] = '^';
            tmpbuf[1] = (char)toUPPER((char)(c ^ 64));
            tmpbuf[2] = '\0';
        } else {
            tmpbuf[0] = c;
            tmpbuf[1] = '\0';
        }
        s = tmpbuf;
    }
    // Chooses the quote that doesn't clash: a terminator containing " is shown between single
    // quotes.
    const char q = strchr(s, '"') ? '\'' : '"';
    Tarn_croak("Can't find string terminator %c%s%c anywhere before EOF", q, s, q);
}

// Returns the missing comma as the token, so parsing goes on as if it had been written, with a
// term expected next.
I32 Tarn_toke_deprecate_commaless_var_list(void)
{
    PL->expect = EXPECT_TERM;
    if (Tarn_ckwarn_d(WARN_DEPRECATED))
        Tarn_warner(packWARN(WARN_DEPRECATED), "Use of comma-less variable list is deprecated");
    return ',';
}

bool Tarn_toke_feature_is_enabled(const char *name, STRLEN namelen)
{
    // Room for the 8 bytes of the prefix, 15 of the name and a NUL. The unset rest is zero, so the
    // key stays terminated.
    char he_name[8 + 15 + 1] = "feature_";
    if (namelen > 15)
        return false;
    memcpy(he_name + 8, name, namelen);
    HV *const hinthv = TL_hintgv ? GvHV(TL_hintgv) : nullptr;
    // "say" is looked up as "feature_say" with length 11. Only the key's presence counts, not its
    // value.
    return hinthv && hv_exists(hinthv, he_name, (I32)(8 + namelen));
}

/* The syntax errors counted so far in the unit being compiled. */
int Tarn_parser_error_count(void)
{
    return PL ? PL->errors : 0;
}

/* The declarator (my, our, state) of the declaration being compiled, 0 outside one. */
I32 Tarn_parser_in_my(void)
{
    return PL ? PL->in_declaration : 0;
}

/* Counts an error queued for the end of the compile. */
void Tarn_parser_count_error(void)
{
    if (PL)
        ++PL->errors;
}

/* The line of the statement being compiled, for the warnings that the op builders give on its behalf;
   (U32)-1 when there is none. */
U32 Tarn_parser_statement_line(void)
{
    return PL ? PL->statement_line : (U32)-1;
}

void Tarn_parser_set_statement_line(U32 line)
{
    if (PL)
        PL->statement_line = line;
}

// Hands out the address of a field, so the caller can read and write it. It must cast to that
// field's type and drop the pointer when the parser is freed. An unknown code gives null.
void *Tarn_parser_field(struct parser_state *parser, U32 field)
{
    if (!parser)
        return nullptr;
    switch (field) {
    case TARN_PF_EXPECT: return &parser->expect;
    case TARN_PF_STATEMENT_LINE: return &parser->statement_line;
    case TARN_PF_INPUT: return &parser->input;
    case TARN_PF_FILTERS: return &parser->filters;
    case TARN_PF_LINESTR: return &parser->linestr;
    case TARN_PF_BUFPTR: return &parser->bufptr;
    case TARN_PF_BUFEND: return &parser->buf_end;
    case TARN_PF_LEXER_STATE: return &parser->lexer_state;
    case TARN_PF_QUOTED_TEXT: return &parser->quoted_text;
    case TARN_PF_ERRORS: return &parser->errors;
    case TARN_PF_IN_DECLARATION: return &parser->in_declaration;
    case TARN_PF_DECLARATION_STASH: return &parser->declaration_stash;
    case TARN_PF_TOKENBUF: return parser->tokenbuf;
    default: return nullptr;
    }
}

size_t Tarn_parser_state_size(void)
{
    return sizeof(struct parser_state);
}
