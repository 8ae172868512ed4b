// toke_buf.cpp: the lexer state of a compilation unit and its line buffer: opening and closing a unit,
// inserting, consuming and discarding source text, reading chunks, the whitespace skipper and line counting.
#include <errno.h>
#include <string.h>

#include "tarn.h"
#include "op_build.h"
#include "toke.h"
#include "toke_scan.h"


// Keeps the lexer state of one compilation unit, PL, and the one text buffer, linestr, that
// scanners read through raw pointers. Tarn_lex_start pushes a state and Tarn_parser_free pops it.
// Between them text enters by chunk reads or stuffing, and leaves by reading, unstuffing or
// discarding. Growth may move the buffer, so positions are carried across it as offsets, and a
// caller must reload its own pointers after a call that can grow or refill it. The line number
// lives in TL_curcop, outside the state.
static void S_lex_internal_error(const char *fn)
{
    Tarn_croak("Lexing code internal error (%s)", fn);
}

/* The length of the UTF-8 sequence a start byte announces (1 for bytes that start none). */
static STRLEN S_utf8_seq_len(U8 c)
{
    // Continuation bytes leave here together with ASCII, so a step by the result is never zero.
    // 0xE2 fails this test and the next and passes the one against 0xF0, giving 3.
    if (c < 0xC0)
        return 1;
    if (c < 0xE0)
        return 2;
    if (c < 0xF0)
        return 3;
    if (c < 0xF8)
        return 4;
    if (c < 0xFC)
        return 5;
    if (c < 0xFE)
        return 6;
    return 7;
}

/* Every position of the buffer as an offset from its start, so that the buffer may move. */
struct lex_offsets {
    STRLEN bufptr, prev_bufptr, prev2_bufptr, buf_end, line_start;
    // Signed, because offset 0 is a real position and null needs a value of its own.
    SSize_t last_unary, last_listop; /* -1: null */
};

// Must run before the buffer can move, while the pointers still point into it.
static void S_save_offsets(struct lex_offsets *o)
{
    char *buf = SvPVX(PL->linestr);
    o->bufptr = (STRLEN)(PL->bufptr - buf);
    o->prev_bufptr = (STRLEN)(PL->prev_bufptr - buf);
    o->prev2_bufptr = (STRLEN)(PL->prev2_bufptr - buf);
    o->buf_end = (STRLEN)(PL->buf_end - buf);
    o->line_start = (STRLEN)(PL->line_start - buf);
    o->last_unary = PL->last_unary ? PL->last_unary - buf : -1;
    o->last_listop = PL->last_listop ? PL->last_listop - buf : -1;
}

// Reads the buffer address afresh, so it works whether or not the buffer moved. A caller may
// change an offset in between, as Tarn_lex_next_chunk does with buf_end.
static void S_restore_offsets(const struct lex_offsets *o)
{
    char *buf = SvPVX(PL->linestr);
    PL->bufptr = buf + o->bufptr;
    PL->prev_bufptr = buf + o->prev_bufptr;
    PL->prev2_bufptr = buf + o->prev2_bufptr;
    PL->buf_end = buf + o->buf_end;
    PL->line_start = buf + o->line_start;
    PL->last_unary = o->last_unary >= 0 ? buf + o->last_unary : nullptr;
    PL->last_listop = o->last_listop >= 0 ? buf + o->last_listop : nullptr;
}

// Pushes a new state on top of PL. A null or empty line still yields a buffer with a statement end
// in it.
void Tarn_lex_start(SV *line, TarnIO rsfp, bool new_filters)
{
    yy_parser *parser;
    const yy_parser *enclosing = PL;
    Newxz(parser, 1, yy_parser);
    parser->enclosing = PL;
    yy_parser *outer = PL;
    // Skips enclosing states that are neither active nor hold ops, so unit_outer is the nearest
    // one that is or does, or null.
    while (outer && !Tarn_parser_active(outer) && !outer->ops.count)
        outer = outer->unit_outer;
    parser->unit_outer = outer;
    PL = parser;

    Newxz(parser->stack, PARSER_STACK_START, struct parser_frame);
    parser->top = parser->stack;
    parser->stack_size = PARSER_STACK_START;
    parser->recovering = 0;
    // -2 stands for no token read yet. Tarn_yyerror tells it apart from 0, which it reports as the
    // end of the input.
    parser->lookahead = -2;

    Tarn_save_pushptr((void *)parser, SAVEt_PARSER);

    parser->saved_cop = TL_curcop;
    parser->forced_count = 0;
    parser->statement_line = (U32)-1;
    parser->lexer_state = LEXST_NORMAL;
    parser->deferred_state = LEXST_NORMAL;
    parser->expect = EXPECT_STATEMENT;
    parser->input = rsfp;
    // The count goes on from the enclosing unit, so the limit in Tarn_yyerror takes in errors
    // found outside this one.
    parser->errors = enclosing ? enclosing->errors : 0;

    // Without new_filters the nested unit shares the enclosing list and holds its own reference to
    // it. A null list stays null, and Tarn_toke_filter_gets then reads the handle directly.
    if (enclosing && !new_filters)
        parser->filters = enclosing->filters ? (AV *)SvREFCNT_inc(enclosing->filters) : nullptr;
    else
        parser->filters = (AV *)Tarn_newSV_type(SVt_PVAV);

    Newxz(parser->bracket_stack, BRACKET_STACK_START, char);
    Newxz(parser->case_stack, CASE_STACK_START, char);
    parser->case_stack[0] = '\0';

    /* The caller's text is always copied: an eval string must come out of the compilation unchanged,
       whatever the scanners do to the buffer. */
    STRLEN len = 0;
    const char *s = line ? SvPV(line, len) : nullptr;
    if (!s || len == 0) {
        parser->linestr = Tarn_newSVpvn("\n;", 2);
    } else {
        parser->linestr = Tarn_newSVpvn(s, len);
        if (SvUTF8(line))
            SvUTF8_on(parser->linestr);
        // "print 1" becomes "print 1\n;". The newline goes first so that a comment on the last
        // line can't swallow the added semicolon.
        if (s[len - 1] != ';')
            Tarn_sv_catpvn(parser->linestr, "\n;", 2);
    }
    char *buf = SvPVX(parser->linestr);
    parser->bufptr = parser->prev_bufptr = parser->prev2_bufptr = parser->line_start = buf;
    parser->buf_end = buf + SvCUR(parser->linestr);
    parser->last_unary = parser->last_listop = nullptr;
}

// Undoes Tarn_lex_start. Pending items and the unit's ops go while the state is still whole, the
// buffers follow, and the state itself goes last.
void Tarn_parser_free(const struct parser_state *cparser)
{
    yy_parser *parser = (yy_parser *)cparser;
    if (!parser)
        return;
    TL_curcop = parser->saved_cop;
    Tarn_parser_free_pending((struct parser_state *)parser);
    Tarn_op_unit_end(parser);
    SvREFCNT_dec(parser->linestr);
    if (parser->input) {
        // Standard input outlives the unit, so only its error and end marks are cleared. A handle
        // that the enclosing unit also reads from stays open for it.
        if (parser->input == Tarn_TarnIO_stdin())
            Tarn_TarnIO_clearerr(parser->input);
        else if (!parser->enclosing || parser->enclosing->input != parser->input)
            Tarn_TarnIO_close(parser->input);
    }
    // Gives up this unit's reference only; a list shared with the enclosing unit lives on.
    if (parser->filters)
        SvREFCNT_dec(parser->filters);
    Safefree(parser->stack);
    Safefree(parser->bracket_stack);
    Safefree(parser->case_stack);
    // Must precede the Safefree of the state, which holds the link to the enclosing one.
    PL = parser->enclosing;
    Safefree(parser);
}

void Tarn_lex_end(void)
{
    TL_doextract = false;
}

bool Tarn_lex_bufutf8(void)
{
    // The buffer's own UTF-8 flag counts unless the current cop asks for bytes. The compile-time
    // UTF-8 hint in TL_hints is enough by itself, whatever the flag says.
    return (SvUTF8(PL->linestr) && !(CopHINTS(TL_curcop) & HINT_BYTES)) || (TL_hints & HINT_UTF8);
}

// Makes room for len bytes, which must include the closing NUL, and never shrinks the buffer. The
// pointers in PL are carried over to the new place; the caller's own copies are not.
char *Tarn_lex_grow_linestr(STRLEN len)
{
    SV *linestr = PL->linestr;
    if (len <= SvLEN(linestr))
        return SvPVX(linestr);
    struct lex_offsets o;
    S_save_offsets(&o);
    char *buf = Tarn_sv_grow(linestr, len);
    S_restore_offsets(&o);
    return buf;
}

/* Decodes one character with the codec's malformation warning made fatal. The hook is put back by the
   save stack, so that a death here leaves it as it was. */
static UV S_decode_or_die(const U8 *s, STRLEN len, STRLEN *retlen)
{
    Tarn_push_scope();
    SAVESPTR(TL_warnhook);
    TL_warnhook = &TL_sv_placeholder;
    const UV uv = Tarn_utf8n_to_uvchr(s, len, retlen, 0);
    Tarn_pop_scope();
    return uv;
}

/* One character of UTF-8 text for a Latin-1 buffer: stores its byte and returns how many bytes of text it
   took. Croaks for characters beyond Latin-1; malformed text dies with the codec's own message. Both the
   sizing and the copying pass go through here, so they always agree on the length. */
static STRLEN S_latin1_step(const U8 *p, const U8 *e, U8 *out)
{
    const U8 c = *p;
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    // 0xC4 is the first start byte past U+00FF, whose encoding is 0xC3 0xBF.
    if (c >= 0xC4)
        Tarn_croak("Lexing code attempted to stuff non-Latin-1 character into Latin-1 input");
    // For 0xC3 0xA9 the start byte gives 3 << 6 = 0xC0 and the second gives 0x29, together 0xE9.
    if ((c == 0xC2 || c == 0xC3) && p + 1 < e && p[1] >= 0x80 && p[1] <= 0xBF) {
        *out = (U8)(((c & 0x3) << 6) | (p[1] & 0x3F));
        return 2;
    }
    // Malformed text is what gets this far: a stray continuation byte, an overlong start or a
    // broken second byte.
    STRLEN retlen = 0;
    const UV uv = S_decode_or_die(p, (STRLEN)(e - p), &retlen);
    *out = (U8)uv;
    // The step is held between 1 and the bytes left, so the loops of the caller move forward and
    // stop at the end.
    return retlen && retlen != (STRLEN)-1 && retlen <= (STRLEN)(e - p) ? retlen : 1;
}

// Inserts text at bufptr, so that it is read next. A first pass works out the length in the
// buffer's encoding, and a character that can't be stored croaks there, before the buffer has
// changed. The text must not lie in the buffer itself, which may move.
void Tarn_lex_stuff_pvn(const char *pv, STRLEN len, U32 flags)
{
    if (flags & ~(U32)LEXF_UTF8_TEXT)
        S_lex_internal_error("lex_stuff_pvn");
    const bool buf_utf8 = Tarn_lex_bufutf8();
    const bool text_utf8 = (flags & LEXF_UTF8_TEXT) != 0;
    STRLEN need = len;
    // Each byte from 0x80 up takes two bytes in UTF-8, so four bytes "caf\xE9" need five.
    if (buf_utf8 && !text_utf8) {
        for (STRLEN i = 0; i < len; i++)
            if ((U8)pv[i] >= 0x80)
                need++;
    } else if (!buf_utf8 && text_utf8) {
        U8 byte;
        // Here need counts characters, one per step, because each becomes a single Latin-1 byte.
        need = 0;
        for (const U8 *p = (const U8 *)pv, *e = p + len; p < e; need++)
            p += S_latin1_step(p, e, &byte);
    }
    Tarn_lex_grow_linestr(SvCUR(PL->linestr) + 1 + need);
    // Taken after the growth, which may have given bufptr a new address.
    char *const bufptr = PL->bufptr;
    // Opens the gap. The ranges can overlap, hence Move, and the extra byte carries the closing
    // NUL along.
    Move(bufptr, bufptr + need, (STRLEN)(PL->buf_end + 1 - bufptr), char);
    // Equal lengths go through a plain copy: the encodings agree, or the text is all ASCII.
    if (need == len) {
        Copy(pv, bufptr, len, char);
    } else if (buf_utf8) {
        char *d = bufptr;
        for (STRLEN i = 0; i < len; i++) {
            const U8 c = (U8)pv[i];
            // 0xE9 splits into 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
            if (c >= 0x80) {
                *d++ = (char)(0xC0 | (c >> 6));
                *d++ = (char)(0x80 | (c & 0x3F));
            } else {
                *d++ = (char)c;
            }
        }
    } else {
        U8 *d = (U8 *)bufptr;
        for (const U8 *p = (const U8 *)pv, *e = p + len; p < e;)
            p += S_latin1_step(p, e, d++);
    }
    SvCUR_set(PL->linestr, SvCUR(PL->linestr) + need);
    PL->buf_end += need;
}

// Accepts no flags, since the value's own UTF-8 flag tells the encoding. SvPV runs before that
// flag is read because turning a value into a string can set it.
void Tarn_lex_stuff_sv(SV *sv, U32 flags)
{
    if (flags)
        S_lex_internal_error("lex_stuff_sv");
    STRLEN len;
    const char *pv = SvPV(sv, len);
    Tarn_lex_stuff_pvn(pv, len, SvUTF8(sv) ? LEXF_UTF8_TEXT : 0);
}

// Deletes the unread text from bufptr up to ptr as if it had never been there, so newlines in it
// are not counted. Compare Tarn_lex_read_to, which consumes the text and counts them.
void Tarn_lex_unstuff(char *ptr)
{
    char *buf = PL->bufptr;
    if (ptr < buf || ptr > PL->buf_end)
        S_lex_internal_error("lex_unstuff");
    if (ptr == buf)
        return;
    const STRLEN unstuff_len = (STRLEN)(ptr - buf);
    Move(ptr, buf, (STRLEN)(PL->buf_end + 1 - ptr), char);
    SvCUR_set(PL->linestr, SvCUR(PL->linestr) - unstuff_len);
    PL->buf_end -= unstuff_len;
}

// Consumes text up to ptr, which must lie in the unread part. Lines are counted, but line
// directives are not looked for, as they are in Tarn_lex_read_space.
void Tarn_lex_read_to(char *ptr)
{
    char *s = PL->bufptr;
    if (ptr < s || ptr > PL->buf_end)
        S_lex_internal_error("lex_read_to");
    // A newline at ptr itself is not yet consumed and so not counted.
    for (; s != ptr; s++)
        if (*s == '\n') {
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
            PL->line_start = s + 1;
        }
    PL->bufptr = ptr;
}

// Drops text already read from the front of the buffer. ptr may not pass bufptr, so unread text
// can't be lost.
void Tarn_lex_discard_to(char *ptr)
{
    char *buf = SvPVX(PL->linestr);
    if (ptr < buf)
        S_lex_internal_error("lex_discard_to");
    if (ptr == buf)
        return;
    if (ptr > PL->bufptr)
        S_lex_internal_error("lex_discard_to");
    const STRLEN d = (STRLEN)(ptr - buf);
    // Positions in the dropped part are first raised to ptr, so that the subtraction below can't
    // take them before the buffer. With ptr at offset 10, a position at 4 becomes 10 and then 0.
    if (PL->prev_bufptr < ptr)
        PL->prev_bufptr = ptr;
    if (PL->prev2_bufptr < ptr)
        PL->prev2_bufptr = ptr;
    if (PL->line_start < ptr)
        PL->line_start = ptr;
    // An operator position marks one exact place, so it becomes null when that place is dropped
    // instead of sliding to ptr.
    if (PL->last_unary && PL->last_unary < ptr)
        PL->last_unary = nullptr;
    if (PL->last_listop && PL->last_listop < ptr)
        PL->last_listop = nullptr;
    Move(ptr, buf, (STRLEN)(PL->buf_end + 1 - ptr), char);
    SvCUR_set(PL->linestr, SvCUR(PL->linestr) - d);
    PL->buf_end -= d;
    PL->bufptr -= d;
    PL->prev_bufptr -= d;
    PL->prev2_bufptr -= d;
    PL->line_start -= d;
    if (PL->last_unary)
        PL->last_unary -= d;
    if (PL->last_listop)
        PL->last_listop -= d;
}

/* The end-of-input close of the source: standard input is only cleared, every other handle closed. */
static void S_close_input(void)
{
    if (PL->input == Tarn_TarnIO_stdin())
        Tarn_TarnIO_clearerr(PL->input);
    else
        Tarn_TarnIO_close(PL->input);
    // A null input makes later calls of Tarn_lex_next_chunk return false instead of ending the
    // source again, unless LEXF_FORCE_EOF is given.
    PL->input = nullptr;
}

// Adds the next piece of source and returns true if the buffer got any text. The end of the input
// counts as such once, because closing text is added for it; the call after that returns false.
bool Tarn_lex_next_chunk(U32 flags)
{
    if (flags & ~(U32)(LEXF_KEEP_TEXT | LEXF_FORCE_EOF))
        S_lex_internal_error("lex_next_chunk");
    SV *linestr = PL->linestr;
    struct lex_offsets o;
    // A fully read buffer is reused from its start. With LEXF_KEEP_TEXT, or with unread text left,
    // the new piece is appended.
    if (!(flags & LEXF_KEEP_TEXT) && PL->bufptr == PL->buf_end) {
        char *buf = SvPVX(linestr);
        // Must be noted before the buffer is emptied. An operator that ended exactly at the old
        // end now sits right before the new text, at offset 0; one further back becomes null.
        const bool unary_at_end = PL->last_unary == PL->buf_end;
        const bool listop_at_end = PL->last_listop == PL->buf_end;
        SvCUR_set(linestr, 0);
        buf[0] = '\0';
        memset(&o, 0, sizeof o);
        o.last_unary = unary_at_end ? 0 : -1;
        o.last_listop = listop_at_end ? 0 : -1;
    } else {
        S_save_offsets(&o);
    }
    const STRLEN old_len = SvCUR(linestr);
    bool got_some = false;
    bool got_lines = false;
    if (!(flags & LEXF_FORCE_EOF) && !PL->input) {
        got_some = false;
    } else {
        if (!(flags & LEXF_FORCE_EOF)) {
            if (Tarn_toke_filter_gets(linestr, old_len)) {
                got_some = true;
                got_lines = true;
            } else if (!SvPOK(linestr)) {
                // A failed read can leave no string in linestr, and the appends and lengths below
                // need one.
                Tarn_sv_setpvn(linestr, "", 0);
            }
        }
        if (!got_some) {
            /* End of input. A read that failed is not an end: a program cut short by it must not run as if
               complete (a directory named as the program fails here, on its first read). */
            if (PL->input && !(flags & LEXF_FORCE_EOF) && Tarn_TarnIO_error(PL->input)) {
                // Saved first, because closing the handle can change errno.
                const int err = errno;
                S_close_input();
                Tarn_croak("Can't open tarn script \"%s\": %s\n", Tarn_cop_file(&TL_compiling), strerror(err));
            }
            if (PL->input)
                S_close_input();
            TL_doextract = false;
            if (TL_in_eval) {
                Tarn_sv_catpvn(linestr, ";", 1);
            } else if (TL_minus_p) {
                // Closes the loop of the -p switch; the plain -n loop below needs only its brace.
                // The flags are cleared so that this happens once.
                static const char p_end[] = ";}continue{print or die qq(-p destination: $!\\n);}";
                Tarn_sv_catpvn(linestr, p_end, sizeof p_end - 1);
                TL_minus_n = TL_minus_p = false;
            } else if (TL_minus_n) {
                Tarn_sv_catpvn(linestr, ";}", 2);
                TL_minus_n = false;
            } else {
                Tarn_sv_catpvn(linestr, ";", 1);
            }
            got_some = true;
        }
    }
    // Only the end differs from the saved positions. The restore also covers a move caused by
    // appending.
    o.buf_end = SvCUR(linestr);
    S_restore_offsets(&o);
    // Only lines really read are recorded for the debugger, starting at old_len; the closing text
    // added at the end is left out.
    if (got_lines && (TL_tarndb & (TARNDB_LINE | TARNDB_SAVESRC)) && TL_curstash != TL_debstash)
        Tarn_toke_update_debugger_info(nullptr, SvPVX(linestr) + old_len, SvCUR(linestr) - old_len);
    return got_some;
}

// Returns the next character without consuming it, or -1 when there is no more text. It may refill
// the buffer, so pointers held by the caller can go stale.
I32 Tarn_lex_peek_unichar(U32 flags)
{
    if (flags & ~(U32)LEXF_KEEP_TEXT)
        S_lex_internal_error("lex_peek_unichar");
    char *s = PL->bufptr;
    char *bufend = PL->buf_end;
    if (s == bufend) {
        if (!Tarn_lex_next_chunk(flags))
            return -1;
        s = PL->bufptr;
        bufend = PL->buf_end;
    }
    if (!Tarn_lex_bufutf8())
        return (U8)*s;
    const U8 head = (U8)*s;
    if (head < 0x80)
        return head;
    if (head >= 0xC0) {
        const STRLEN len = S_utf8_seq_len(head);
        if (len > (STRLEN)(bufend - s)) {
            // Kept as an offset because each read below may move the buffer. LEXF_KEEP_TEXT
            // preserves the part of the character already there: with 0xE2 as the last byte,
            // reading goes on until three bytes are present or the source ends.
            const STRLEN off = (STRLEN)(s - SvPVX(PL->linestr));
            while (len > (STRLEN)(PL->buf_end - (SvPVX(PL->linestr) + off)))
                if (!Tarn_lex_next_chunk(flags | LEXF_KEEP_TEXT))
                    break;
            s = SvPVX(PL->linestr) + off;
            bufend = PL->buf_end;
        }
    }
    STRLEN retlen = 0;
    UV c = Tarn_utf8n_to_uvchr((const U8 *)s, (STRLEN)(bufend - s), &retlen, 0x200);
    // The first decode only detects trouble: a length of -1, or a zero that isn't a NUL byte. The
    // second one then dies with the codec's message.
    if (retlen == (STRLEN)-1 || (c == 0 && *s != '\0'))
        c = S_decode_or_die((const U8 *)s, (STRLEN)(bufend - s), &retlen);
    return (I32)c;
}

I32 Tarn_lex_read_unichar(U32 flags)
{
    if (flags & ~(U32)LEXF_KEEP_TEXT)
        S_lex_internal_error("lex_read_unichar");
    const I32 c = Tarn_lex_peek_unichar(flags);
    if (c == -1)
        return -1;
    if (c == '\n')
        CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
    // The peek may have refilled the buffer, so bufptr is read again here. The start byte alone
    // gives the step.
    if (Tarn_lex_bufutf8())
        PL->bufptr += S_utf8_seq_len((U8)*PL->bufptr);
    else
        PL->bufptr++;
    return c;
}

// Skips blanks, newlines and # comments, reading further chunks as needed, and leaves bufptr at
// the first other character. With LEXF_NO_READ it stops at the end of the buffer.
void Tarn_lex_read_space(U32 flags)
{
    if (flags & ~(U32)(LEXF_KEEP_TEXT | LEXF_NO_READ))
        S_lex_internal_error("lex_read_space");
    char *s = PL->bufptr;
    bool need_incline = false;
    for (;;) {
        const char c = *s;
        if (c == '#') {
            // Stops before the newline, so that the next round counts it. A NUL inside the comment
            // doesn't end it; only the one at buf_end does.
            do {
                s++;
            } while (!(*s == '\n' || (*s == '\0' && s == PL->buf_end)));
        } else if (c == '\n') {
            s++;
            PL->line_start = s;
            // The next line isn't in the buffer yet, so counting it and looking for a directive
            // wait until it has been read.
            if (s == PL->buf_end)
                need_incline = true;
            else
                Tarn_toke_incline(s);
        } else if (c == ' ' || c == '\t' || c == '\f' || c == '\r') {
            s++;
        } else if (c == '\0' && s == PL->buf_end) {
            if (flags & LEXF_NO_READ)
                break;
            PL->bufptr = s;
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
            const bool got_more = Tarn_lex_next_chunk(flags);
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) - 1);
            s = PL->bufptr;
            if (!got_more)
                break;
            // With the input gone, the new text is only the added ending, which is no source line
            // and isn't counted.
            if (need_incline && PL->input) {
                Tarn_toke_incline(s);
                need_incline = false;
            }
        } else {
            break;
        }
    }
    PL->bufptr = s;
}

// Lets a scanner that works with its own pointer use Tarn_lex_read_space. The returned pointer
// replaces s, since the buffer may have moved.
char *Tarn_toke_skipspace(char *s)
{
    // Inside a format's brackets a newline has meaning, so only blanks and tabs are skipped.
    if (PL->format_bracket_depth && PL->bracket_depth <= PL->format_bracket_depth) {
        while (s < PL->buf_end && (*s == ' ' || *s == '\t'))
            s++;
        return s;
    }
    const STRLEN bufptr_off = (STRLEN)(PL->bufptr - SvPVX(PL->linestr));
    PL->bufptr = s;
    U32 flags = LEXF_KEEP_TEXT;
    // Within a quoted construct or a format line, the text after the buffer isn't part of what is
    // being scanned, so nothing more is read.
    if (PL->sublex.inner_quote_op || PL->lexer_state == LEXST_FORMAT_LINE)
        flags |= LEXF_NO_READ;
    Tarn_lex_read_space(flags);
    s = PL->bufptr;
    PL->bufptr = SvPVX(PL->linestr) + bufptr_off;
    // If the skip crossed a newline, bufptr is raised so that it doesn't stay before the start of
    // the current line.
    if (PL->bufptr < PL->line_start)
        PL->bufptr = PL->line_start;
    return s;
}

/* A directive renames an eval: the debugger's "_<" entry of the new name shares the old one's lines. */
static void S_alias_eval_lines(const char *oldname, STRLEN oldlen, const char *newname, STRLEN newlen)
{
    char smallbuf[128], smallbuf2[128];
    const STRLEN tmplen = oldlen + 2, tmplen2 = newlen + 2;
    // The "_<" prefix takes two bytes, so names up to 126 bytes fit the stack buffer.
    char *tmpbuf = tmplen > sizeof smallbuf ? (char *)Tarn_safesysmalloc(tmplen) : smallbuf;
    char *newbuf = tmplen2 > sizeof smallbuf2 ? (char *)Tarn_safesysmalloc(tmplen2) : smallbuf2;
    tmpbuf[0] = newbuf[0] = '_';
    tmpbuf[1] = newbuf[1] = '<';
    memcpy(tmpbuf + 2, oldname, oldlen);
    memcpy(newbuf + 2, newname, newlen);
    SV **gvp = hv_fetch(TL_defstash, tmpbuf, (I32)tmplen, false);
    if (gvp && isGV_with_GP(*gvp)) {
        GV *const oldgv = (GV *)*gvp;
        SV **gvp2 = hv_fetch(TL_defstash, newbuf, (I32)tmplen2, true);
        // Only a fresh entry is filled; the lines of a name already known are not overwritten.
        if (gvp2 && SvTYPE(*gvp2) != SVt_PVGV) {
            GV *const gv2 = (GV *)*gvp2;
            Tarn_gv_init(gv2, TL_defstash, newbuf, tmplen2, false);
            GvSV(gv2) = Tarn_newSVpvn(newname, newlen);
            // The tables are shared by reference, not copied, so lines stored later under either
            // name show up in both.
            GvHV(gv2) = GvHV(oldgv) ? (HV *)SvREFCNT_inc(GvHV(oldgv)) : nullptr;
            GvAV(gv2) = GvAV(oldgv) ? (AV *)SvREFCNT_inc(GvAV(oldgv)) : nullptr;
        }
    }
    if (newbuf != smallbuf2)
        Safefree(newbuf);
    if (tmpbuf != smallbuf)
        Safefree(tmpbuf);
}

void Tarn_toke_incline(const char *s)
{
    CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
    if (*s++ != '#')
        return;
    while (*s == ' ' || *s == '\t')
        s++;
    if (strnEQ(s, "line", 4))
        s += 4;
    else
        return;
    if (*s == ' ' || *s == '\t')
        s++;
    else
        return;
    while (*s == ' ' || *s == '\t')
        s++;
    if (!isDIGIT(*s))
        return;
    const char *n = s;
    while (isDIGIT(*s))
        s++;
    if (!(*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\0'))
        return;
    while (*s == ' ' || *s == '\t')
        s++;
    const char *t;
    const char *e;
    // A quoted name may contain blanks. An opening quote without a partner is taken as part of an
    // unquoted name.
    if (*s == '"' && (t = strchr(s + 1, '"'))) {
        s++;
        e = t + 1;
    } else {
        t = s;
        while (!(*t == '\t' || *t == '\n' || *t == '\f' || *t == '\r' || *t == ' ' || *t == '\0'))
            t++;
        e = t;
    }
    while (*e == ' ' || *e == '\t' || *e == '\r' || *e == '\f')
        e++;
    // Other text after the name means an ordinary comment, and nothing has been changed yet.
    if (*e != '\n' && *e != '\0')
        return;
    if (t - s > 0) {
        const STRLEN len = (STRLEN)(t - s);
        GV *const filegv = CopFILEGV(TL_curcop);
        const char *cf = nullptr;
        STRLEN cflen = 0;
        if (filegv && GvSV(filegv) && SvPOK(GvSV(filegv))) {
            cf = SvPVX(GvSV(filegv));
            cflen = SvCUR(GvSV(filegv));
        }
        if (cf && cflen > 7 && strnEQ(cf, "(eval ", 6))
            S_alias_eval_lines(cf, cflen, s, len);
        // The cop owns a reference to its file's glob, so the old one is given up and the new one
        // counted.
        if (filegv)
            SvREFCNT_dec(filegv);
        CopFILEGV(TL_curcop) = (GV *)SvREFCNT_inc(Tarn_gv_fetchfile_flags(s, len, 0));
    }
    // The directive names the line after itself. For 200 the number becomes 199, and the newline
    // that ends the directive brings it to 200.
    CopLINE_set(TL_curcop, (line_t)(atoi(n) - 1));
}

// Stores one line at the index of its number in the current file's array. Without such an array
// nothing is recorded.
void Tarn_toke_update_debugger_info(SV *orig_sv, const char *buf, STRLEN len)
{
    GV *const gv = CopFILEGV(TL_curcop);
    AV *const av = gv ? GvAV(gv) : nullptr;
    if (!av)
        return;
    SV *const sv = Tarn_newSV_type(SVt_PVMG);
    if (orig_sv)
        Tarn_sv_setsv_flags(sv, orig_sv, 0);
    else
        Tarn_sv_setpvn(sv, buf, len);
    // Makes the value an integer 0 as well as a string. It follows the string assignment, which
    // would clear the integer flag.
    SvIV_set(sv, 0);
    SvIOK_on(sv);
    Tarn_av_store(av, (SSize_t)CopLINE(TL_curcop), sv);
}
