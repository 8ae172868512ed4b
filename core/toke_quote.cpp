// toke_quote.cpp: quoted text: delimited strings, patterns, substitutions and transliterations, escapes in
// literal runs, interpolation levels and overloaded constants, here-documents, input operators and format lines.
#include "tarn.h"
#include "op_build.h"
#include "toke_scan.h"


#define PS TL_parser

/* The line of the statement being compiled. */
#define CUR_LINE() CopLINE(TL_curcop)
#define LOWER_STATEMENT_LINE()                                   \
    do {                                                         \
        if (PS->statement_line > (U32)CopLINE(TL_curcop))        \
            PS->statement_line = (U32)CopLINE(TL_curcop);        \
    } while (0)

static bool S_in_bytes(void)
{
    // Reads the hints of the statement being compiled. Where this is true, transliterations,
    // here-documents and format lines skip the step that marks their text as UTF-8.
    return (CopHINTS(TL_curcop) & HINT_BYTES) != 0;
}

/* ---------------------------------------------------------------------------------------------------------
   Delimited strings
   --------------------------------------------------------------------------------------------------------- */

/* The closing delimiter of an opening one: brackets pair, anything else closes itself. */
static U8 S_closing_delim(U8 c)
{
    // A result equal to the argument is how Tarn_toke_scan_str tells a plain delimiter from a
    // bracket, so a closing bracket used as the opening delimiter simply closes itself and does
    // not nest.
    switch (c) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return c;
    }
}

/* A line end at the end of a body that ran out of buffer: CR LF and LF CR become LF, a lone CR becomes LF. */
static void S_normalise_line_end(SV *sv)
{
    // Only the tail is examined, because the body ends where the chunk just read ended. "ab\r\n"
    // has length 4: the CR at index 2 becomes LF and the length drops to 3. An empty body is left
    // alone.
    STRLEN len = SvCUR(sv);
    char *p = SvPVX(sv);
    if (len >= 2 && ((p[len - 2] == '\r' && p[len - 1] == '\n') || (p[len - 2] == '\n' && p[len - 1] == '\r'))) {
        p[len - 2] = '\n';
        SvCUR_set(sv, len - 1);
        p[len - 1] = '\0';
    } else if (len >= 1 && p[len - 1] == '\r') {
        p[len - 1] = '\n';
    }
}

// Reads one delimited string, after optional white space, and returns the position behind its
// closing delimiter, or null when the input ends first. With keep_quoted the backslash before a
// delimiter stays in the body; with keep_delims the delimiters themselves are stored too. Reading
// on can replace the buffer contents, so a caller must not use start or other pointers into the
// old text afterwards.
char *Tarn_toke_scan_str(char *start, int keep_quoted, int keep_delims)
{
    parser_state *ps = PS;
    char *s = Tarn_toke_skipspace(start);
    LOWER_STATEMENT_LINE();
    const bool src_utf8 = Tarn_lex_bufutf8();
    bool has_utf8 = false;

    /* The delimiter: one byte, or in UTF-8 source the whole character. */
    STRLEN termlen = 1;
    U8 termstr[UTF8_MAXBYTES + 1];
    U8 term = (U8)*s;
    // A delimiter outside ASCII is kept as its full byte sequence, since its first byte alone can
    // also begin other characters. The length is cut to what the buffer still holds, so a
    // truncated character is not read past the end.
    if (src_utf8 && !UTF8_IS_INVARIANT(term)) {
        termlen = UTF8SKIP(s);
        if (termlen > (STRLEN)(ps->buf_end - s))
            termlen = (STRLEN)(ps->buf_end - s);
        Copy(s, termstr, termlen, U8);
        has_utf8 = true;
    } else {
        termstr[0] = term;
    }
    // Recorded before the body is read, so that an unterminated string can be reported where it
    // began. Tarn_toke_sublex_push also starts the line count of the interpolated text from this
    // value.
    ps->string_start_line = (I32)CUR_LINE();
    ps->string_open = (char)term;
    // For a bracket the stored delimiter byte is switched to the closing one. Brackets are single
    // bytes, so replacing termstr[0] is enough.
    U8 close = S_closing_delim(term);
    if (close != term)
        termstr[0] = close;
    ps->string_close = (char)close;
    const bool paired = close != term;

    SV *sv = Tarn_newSV(79);
    Tarn_sv_upgrade(sv, SVt_PVIV);
    // The integer slot carries the closing delimiter along with the text. Tarn_toke_sublex_start
    // copies the string into a plain one when it becomes a constant, which drops this number.
    SvIV_set(sv, (IV)close);
    SvPOK_on(sv);
    SvCUR_set(sv, 0);
    SvPVX(sv)[0] = '\0';

    if (keep_delims) {
        Tarn_sv_catpvn(sv, s, termlen);
    }
    s += termlen;

    // Counts the open brackets, beginning with the delimiter itself. For (a(b)c) it goes 1, 2 at
    // the inner opening, 1 at the inner closing, which is copied, and 0 at the last one, which
    // ends the body.
    I32 brackets = 1;
    for (;;) {
        /* Room for the rest of the buffer. */
        STRLEN have = SvCUR(sv);
        // The copy loops below write without bounds checks. That holds because they write at most
        // one byte for each byte read, so the rest of the buffer plus one byte for the NUL is
        // enough. The write position is taken after growing, since the string may move.
        SvGROW(sv, have + (STRLEN)(ps->buf_end - s) + 1);
        char *to = SvPVX(sv) + have;
        bool done = false;

        if (!paired) {
            for (; s < ps->buf_end; s++, to++) {
                // Newlines are counted here only when the text has no input behind it and may hold
                // many lines at once. With an input, the step after each exhausted chunk does the
                // counting, and doing both would count a line twice.
                if (*s == '\n' && !ps->input)
                    CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
                // The escaped byte is consumed together with its backslash, so an escaped
                // delimiter cannot end the string. In a/b\/c/ style text the backslash before the
                // slash is dropped unless keep_quoted is set, while \n keeps both bytes for later
                // stages. When the delimiter is itself a backslash there are no escapes at all.
                if (*s == '\\' && s + 1 < ps->buf_end && term != '\\') {
                    if (!keep_quoted && (U8)s[1] == term)
                        s++;
                    else
                        *to++ = *s++;
                    if (*s == '\n' && !ps->input)
                        CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
                } else if ((U8)*s == term) {
                    // The first byte has matched; a longer delimiter must match in full and lie
                    // wholly inside the buffer. Otherwise the byte is ordinary text and is copied.
                    if (termlen == 1 || ((STRLEN)(ps->buf_end - s) >= termlen && memEQ(s, termstr, termlen))) {
                        done = true;
                        break;
                    }
                } else if (!has_utf8 && !UTF8_IS_INVARIANT(*s) && src_utf8) {
                    has_utf8 = true;
                }
                *to = *s;
            }
        } else {
            for (; s < ps->buf_end; s++, to++) {
                if (*s == '\n' && !ps->input)
                    CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
                // Either bracket may be escaped, and an escaped one does not change the nesting
                // count: (a\)b) gives a)b.
                if (*s == '\\' && s + 1 < ps->buf_end) {
                    if (!keep_quoted && ((U8)s[1] == term || (U8)s[1] == close))
                        s++;
                    else
                        *to++ = *s++;
                    if (*s == '\n' && !ps->input)
                        CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
                } else if ((U8)*s == close && --brackets <= 0) {
                    done = true;
                    break;
                } else if ((U8)*s == term) {
                    brackets++;
                } else if (!has_utf8 && !UTF8_IS_INVARIANT(*s) && src_utf8) {
                    has_utf8 = true;
                }
                *to = *s;
            }
        }
        *to = '\0';
        SvCUR_set(sv, (STRLEN)(to - SvPVX(sv)));

        if (done)
            break;

        /* The buffer ran out: read on. */
        S_normalise_line_end(sv);
        // Moving to another chunk means one more line. If no chunk follows, the line is set back
        // to the start of the string and the partial body is released, so the null return leaves
        // nothing for the caller to free.
        CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
        ps->bufptr = ps->buf_end;
        if (!Tarn_lex_next_chunk(0)) {
            SvREFCNT_dec(sv);
            CopLINE_set(TL_curcop, (line_t)ps->string_start_line);
            return nullptr;
        }
        // The refill may have moved or rewritten the buffer, so scanning resumes from the parser's
        // position and not from the old pointer.
        s = ps->bufptr;
    }

    if (keep_delims) {
        SvGROW(sv, SvCUR(sv) + termlen + 1);
        Copy(s, SvPVX(sv) + SvCUR(sv), termlen, char);
        SvCUR_set(sv, SvCUR(sv) + termlen);
        SvPVX(sv)[SvCUR(sv)] = '\0';
    }
    s += termlen;
    // The flag is set only when a character outside ASCII was met in UTF-8 source, as delimiter or
    // in the body, or when a source encoding is in force. Pure ASCII text stays unflagged.
    if (has_utf8 || TL_encoding)
        SvUTF8_on(sv);
    ps->string_end_line = (I32)CUR_LINE();

    // Gives back the unused tail, which can be large because room was made for the whole rest of
    // the buffer. Up to five spare bytes are not worth a reallocation.
    if (SvLEN(sv) - SvCUR(sv) > 5) {
        SvLEN_set(sv, SvCUR(sv) + 1);
        SvPV_set(sv, (char *)Tarn_safesysrealloc(SvPVX(sv), SvLEN(sv)));
    }
    // The slot is chosen by whether quoted_text is already taken, which is how the second half of
    // s/// or tr/// ends up in subst_replacement. A scan for a first part therefore needs
    // quoted_text to be null on entry.
    if (ps->quoted_text)
        ps->subst_replacement = sv;
    else
        ps->quoted_text = sv;
    return s;
}

/* ---------------------------------------------------------------------------------------------------------
   Patterns, substitutions, transliterations
   --------------------------------------------------------------------------------------------------------- */

U32 Tarn_toke_pmflag(U32 pmfl, int ch)
{
    // Bits are only added, so a repeated modifier changes nothing, and an unknown letter returns
    // the flags as they were. The letters e and r of a substitution are handled in
    // Tarn_toke_scan_subst.
    switch (ch) {
    case 'm': return pmfl | PMf_MULTILINE;
    case 's': return pmfl | PMf_SINGLELINE;
    case 'i': return pmfl | PMf_FOLD;
    case 'x': return pmfl | PMf_EXTENDED;
    case 'p': return pmfl | PMf_KEEPCOPY;
    case 'o': return pmfl | PMf_KEEP;
    case 'g': return pmfl | PMf_GLOBAL;
    case 'c': return pmfl | PMf_CONTINUE;
    default: return pmfl;
    }
}

void Tarn_pmflag(U32 *pmfl, int ch)
{
    // Works on the caller's flags in place. Values of ch outside 1 to 255 leave them untouched,
    // though the deprecation warning comes first in either case.
    if (Tarn_ckwarn_d(WARN_DEPRECATED))
        Tarn_warner(packWARN(WARN_DEPRECATED), "Tarn_pmflag() is deprecated, and will be removed from the XS API");
    if (ch > 0 && ch < 256)
        *pmfl = Tarn_toke_pmflag(*pmfl, ch);
}

/* Registers a ?...? pattern with its package, whose symbol-table magic lists the once-only patterns
   for reset. */
static void S_register_once_pattern(PMOP *pm)
{
    HV *stash = TL_curstash;
    if (!stash)
        return;
    MAGIC *mg = Tarn_mg_find((SV *)stash, TARN_MAGIC_symtab);
    if (!mg) {
        Tarn_sv_magic((SV *)stash, nullptr, TARN_MAGIC_symtab, nullptr, 0);
        mg = Tarn_mg_find((SV *)stash, TARN_MAGIC_symtab);
    }
    // The magic's pointer is used as a growing array of op pointers, and mg_len holds its size in
    // bytes, not in entries. With 8-byte pointers a length of 24 means three patterns; the new one
    // goes to index 3 and the length becomes 32. New magic starts with a null pointer and length
    // 0, which the reallocation accepts.
    PMOP **list = (PMOP **)mg->mg_ptr;
    size_t n = (size_t)mg->mg_len / sizeof(PMOP *);
    Renew(list, n + 1, PMOP *);
    list[n] = pm;
    mg->mg_ptr = (char *)list;
    mg->mg_len = (I32)((n + 1) * sizeof(PMOP *));
    pm->op_pmstashstartu.op_pmstash = stash;
}

// Builds the pattern op from the body that Tarn_toke_scan_str stores in quoted_text, then reads
// the modifiers directly behind the closing delimiter. An unterminated pattern croaks; if it
// opened with a question mark, the message also offers the other reading, a ternary operator.
char *Tarn_toke_scan_pat(char *start, I32 type)
{
    /* noted first: reading on for the terminator may drop the text at start */
    const char *p = start;
    while (*p == ' ' || *p == '\t')
        p++;
    const bool ternary = *p == '?';
    char *s = Tarn_toke_scan_str(start, false, false);
    if (!s) {
        if (ternary)
            Tarn_croak("Search pattern not terminated or ternary operator parsed as search pattern");
        Tarn_croak("Search pattern not terminated");
    }
    PMOP *pm = (PMOP *)Tarn_newPMOP(type, 0);
    if (TL_parser->string_open == '?') {
        pm->op_pmflags |= PMf_ONCE;
        S_register_once_pattern(pm);
    }
    // For qr the letters g and c are not modifiers, so the loop stops in front of them and they
    // are left in the text for the caller.
    const char *valid = type == OP_QR ? "msixop" : "msixopgc";
    while (*s && strchr(valid, *s))
        pm->op_pmflags = Tarn_toke_pmflag(pm->op_pmflags, *s++);
    if ((pm->op_pmflags & PMf_CONTINUE) && !(pm->op_pmflags & PMf_GLOBAL) && Tarn_ckwarn(WARN_REGEXP))
        Tarn_warner(packWARN(WARN_REGEXP), "Use of /c modifier is meaningless without /g");
    // The op waits in pending_op while token_value.ival tells Tarn_toke_sublex_start to open an
    // interpolation level. OP_MATCH is used for qr as well; the type given by the caller lives on
    // in the op itself.
    TL_parser->pending_op = (OP *)pm;
    TL_parser->token_value.ival = OP_MATCH;
    return s;
}

/* The two parts of s/// and tr///: with the same delimiters (s/x/y/) the first part's closing delimiter opens
   the second. A missing second part releases the first before croaking. */
static char *S_scan_two_parts(char *start, const char *first_msg, const char *second_msg, I32 *first_start)
{
    parser_state *ps = PS;
    char *s = Tarn_toke_scan_str(start, false, false);
    if (!s)
        Tarn_croak("%s", first_msg);
    // In s/x/y/ the scan stops behind the middle slash, so stepping back one byte lets that slash
    // open the second part. In s{x}{y} the byte before s is a closing brace, which differs from
    // the opening one, so the second part brings its own delimiters.
    if (s[-1] == ps->string_open)
        s--;
    *first_start = ps->string_start_line;
    s = Tarn_toke_scan_str(s, false, false);
    if (!s) {
        if (ps->quoted_text) {
            SvREFCNT_dec(ps->quoted_text);
            ps->quoted_text = nullptr;
        }
        Tarn_croak("%s", second_msg);
    }
    return s;
}

// Parses a substitution: pattern into quoted_text, replacement into subst_replacement, then the
// modifiers. With e the replacement is rewritten as source code, which Tarn_toke_sublex_done later
// has lexed as code and not as interpolated text.
char *Tarn_toke_scan_subst(char *start)
{
    parser_state *ps = PS;
    ps->token_value.ival = OP_NULL;
    I32 first_start;
    char *s = S_scan_two_parts(start, "Substitution pattern not terminated", "Substitution replacement not terminated",
                               &first_start);
    // The second scan overwrote the start line with that of the replacement. The pattern is lexed
    // first, so its own line is put back.
    ps->string_start_line = first_start;

    PMOP *pm = (PMOP *)Tarn_newPMOP(OP_SUBST, 0);
    I32 es = 0;
    while (*s) {
        if (*s == 'e') {
            s++;
            es++;
        } else if (*s == 'r') {
            s++;
            pm->op_pmflags |= PMf_NONDESTRUCT;
        } else if (strchr("msixopgc", *s)) {
            pm->op_pmflags = Tarn_toke_pmflag(pm->op_pmflags, *s++);
        } else {
            break;
        }
    }
    if ((pm->op_pmflags & PMf_CONTINUE) && Tarn_ckwarn(WARN_REGEXP))
        Tarn_warner(packWARN(WARN_REGEXP), "Use of /c modifier is meaningless in s///");

    // The position behind the whole substitution is kept because a here-document inside the
    // replacement code has its body there, in the enclosing text, and Tarn_toke_scan_heredoc finds
    // it through these two pointers.
    if (es) {
        ps->sublex.outer_bufptr = s;
        ps->sublex.outer_buf_end = ps->buf_end;
        ps->string_end_line = 0;
        pm->op_pmflags |= PMf_EVAL;
        SV *repl = Tarn_newSVpvn("", 0);
        // One e needs just the do block, and each further one adds an eval around it. For
        // s/x/f()/ee the count goes from 2 to 1, which appends "eval " once, then to 0, giving
        // eval do {f()}.
        while (--es)
            Tarn_sv_catpvn(repl, "eval ", 5);
        Tarn_sv_catpvn(repl, "do ", 3);
        Tarn_sv_catpvn(repl, "{", 1);
        SV *old = ps->subst_replacement;
        Tarn_sv_catpvn(repl, SvPVX(old), SvCUR(old));
        // A # in the code may start a comment, which would swallow the closing brace appended
        // next. The newline ends such a comment; the test is only for the byte, so a # inside a
        // string adds a harmless line end too.
        if (memchr(SvPVX(old), '#', SvCUR(old)))
            Tarn_sv_catpvn(repl, "\n", 1);
        Tarn_sv_catpvn(repl, "}", 1);
        if (SvUTF8(old))
            SvUTF8_on(repl);
        // Tarn_toke_sublex_done looks at this flag to choose between lexing the replacement as
        // code and as text.
        SvFLAGS(repl) |= SVf_REPL_EVAL;
        SvREFCNT_dec(old);
        ps->subst_replacement = repl;
    }
    ps->pending_op = (OP *)pm;
    ps->token_value.ival = OP_SUBST;
    return s;
}

// Parses a transliteration. The op gets an empty map here; the two lists stay in quoted_text and
// subst_replacement and go through an interpolation level, where Tarn_toke_scan_const_sv expands
// escapes and ranges.
char *Tarn_toke_scan_trans(char *start)
{
    parser_state *ps = PS;
    ps->token_value.ival = OP_NULL;
    I32 first_start;
    char *s = S_scan_two_parts(start, "Transliteration pattern not terminated",
                               "Transliteration replacement not terminated", &first_start);
    U8 priv = 0;
    for (;; s++) {
        if (*s == 'c')
            priv |= OPpTRANS_COMPLEMENT;
        else if (*s == 'd')
            priv |= OPpTRANS_DELETE;
        else if (*s == 's')
            priv |= OPpTRANS_SQUASH;
        else
            break;
    }
    // A complemented list without d needs two entries beyond the 256 byte values. The table starts
    // zeroed and is handed to the op.
    const size_t entries = (priv & OPpTRANS_COMPLEMENT) && !(priv & OPpTRANS_DELETE) ? 258 : 256;
    short *tbl;
    Newxz(tbl, entries, short);
    OP *o = Tarn_newPVOP(OP_TRANS, 0, (char *)tbl);
    o->op_private &= 0x10;
    o->op_private |= priv;
    // Records which list is UTF-8 already. Tarn_toke_scan_const_sv reads these bits to decide how
    // to decode the list it is given, and adds to them when an escape forces a list into UTF-8.
    if (!S_in_bytes()) {
        if (SvUTF8(ps->quoted_text))
            o->op_private |= OPpTRANS_FROM_UTF;
        if (SvUTF8(ps->subst_replacement))
            o->op_private |= OPpTRANS_TO_UTF;
    }
    ps->pending_op = o;
    ps->token_value.ival = OP_TRANS;
    return s;
}

/* ---------------------------------------------------------------------------------------------------------
   Literal runs of interpolated text and their escapes
   --------------------------------------------------------------------------------------------------------- */

/* The output buffer of a run: d is the write position; the buffer keeps room for what is left. */
struct const_out {
    SV *sv;
    // Points into the buffer of sv, so it has to be derived again after any call that can move
    // that buffer; the helpers below do this through an offset.
    char *d;
    // True once the bytes before d are UTF-8. Within a run it changes from false to true and not
    // back, so bytes written later must be encoded to match.
    bool utf8;
};

static void S_out_room(struct const_out *out, STRLEN need, const char *s, const char *send)
{
    // Ensures room for need bytes, one byte for each source byte still unread, and the NUL.
    // Because of that reserve, the plain one-for-one copies in Tarn_toke_scan_const_sv can write
    // without a check; anything that may produce more bytes than it consumes has to come through
    // here first.
    STRLEN off = (STRLEN)(out->d - SvPVX(out->sv));
    STRLEN want = off + need + (STRLEN)(send - s) + 1;
    if (want > SvLEN(out->sv))
        SvGROW(out->sv, want);
    out->d = SvPVX(out->sv) + off;
}

/* Switches the output to UTF-8: the bytes written so far are converted by the value services. */
static void S_out_to_utf8(struct const_out *out, const char *s, const char *send)
{
    if (out->utf8)
        return;
    // The length and NUL are set first because the conversion works on the string's recorded
    // length. A single byte 0xE9 written so far becomes the two bytes C3 A9, so the write position
    // moves from 1 to the returned length 2.
    STRLEN off = (STRLEN)(out->d - SvPVX(out->sv));
    SvCUR_set(out->sv, off);
    *out->d = '\0';
    STRLEN newlen = Tarn_sv_utf8_upgrade_flags_grow(out->sv, 0, (STRLEN)(send - s) * 2 + 1);
    out->d = SvPVX(out->sv) + newlen;
    out->utf8 = true;
}

/* Marks a transliteration op's list as UTF-8: the search list while it is scanned, else the replacement. */
static void S_trans_mark_utf8(OP *tr)
{
    if (!tr)
        return;
    // The replacement pointer stays set while the search list is scanned, and
    // Tarn_toke_sublex_done clears it before the second list, so its presence tells which list is
    // current.
    tr->op_private |= TL_parser->subst_replacement ? OPpTRANS_FROM_UTF : OPpTRANS_TO_UTF;
}

static void S_out_numeric(struct const_out *out, UV uv, OP *tr, const char *s, const char *send)
{
    // A number below 0x80 is one byte in either form. \x{E9} is one byte while the run is still in
    // bytes, and becomes C3 A9 once it is UTF-8. \x{100} fits no byte and switches the whole run
    // over.
    if (uv < 0x80 || (!out->utf8 && uv < 0x100)) {
        S_out_room(out, 1, s, send);
        *out->d++ = (char)(U8)uv;
        return;
    }
    S_out_to_utf8(out, s, send);
    S_out_room(out, UTF8_MAXBYTES, s, send);
    out->d = (char *)Tarn_uvuni_to_utf8_flags((U8 *)out->d, uv, 0);
    S_trans_mark_utf8(tr);
}

/* The letters of a character name: ASCII and Latin-1 letters, and in UTF-8 source anything above 0xFF. */
static bool S_name_letter(UV c, bool src_utf8)
{
    if (isALPHA(c) && c < 0x80)
        return true;
    // The gaps at 0xD7 and 0xF7 leave out the multiplication and division signs, which sit among
    // the Latin-1 letters.
    if (c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF))
        return true;
    return src_utf8 && c > 0xFF;
}

static void S_check_charname(const char *name, const char *end, bool src_utf8)
{
    if (!Tarn_ckwarn_d(WARN_DEPRECATED))
        return;
    // The first character has to be a letter; later ones may also be digits, spaces, parentheses,
    // hyphens, colons, underscores or a no-break space. The check warns once, showing the name
    // from the first bad character on, and has no influence on the result of the escape.
    const char *p = name;
    bool first = true;
    while (p < end) {
        UV c;
        STRLEN len = 1;
        if (src_utf8 && !UTF8_IS_INVARIANT(*p)) {
            c = Tarn_utf8n_to_uvuni((const U8 *)p, (STRLEN)(end - p), &len, UTF8dec_OK_ANY);
            // An undecodable sequence still advances by one byte, so the loop ends.
            if (!len || len == (STRLEN)-1)
                len = 1;
        } else {
            c = (U8)*p;
        }
        bool ok = S_name_letter(c, src_utf8) ||
                  (!first && ((c < 0x80 && (isDIGIT(c) || strchr(" ()-:_", (int)c))) || c == 0xA0));
        if (!ok) {
            Tarn_warner(packWARN(WARN_DEPRECATED), "Deprecated character(s) in \\N{...} starting at '%.*s'",
                        (int)(end - p), p);
            return;
        }
        first = false;
        p += len;
    }
}

/* \N{U+...}: the hexadecimal number, underscores allowed; false when it is not a whole number. */
static bool S_scan_u_plus(const char *s, const char *e, UV *uvp)
{
    // The converter writes back how many characters it used, and comparing that with the full
    // length detects trailing rubbish: 1F600 uses 5 of 5 and passes, 12G uses 2 of 3 and fails.
    // For an empty number *uvp is not written.
    STRLEN len = (STRLEN)(e - s);
    I32 flags = SCANf_UNDERSCORES | SCANf_NO_PREFIX | SCANf_QUIET_DIGITS;
    if (!len)
        return false;
    *uvp = Tarn_grok_hex(s, &len, &flags, nullptr);
    return len == (STRLEN)(e - s);
}

// Copies one literal run from start, resolving escapes, and returns where it stopped: at the end
// of the text, at a variable, or at a case modifier, which are left to the tokenizer. On return
// *svp holds the string, owned by the caller, or null when nothing was consumed. In a pattern most
// escapes pass through unchanged for the regex compiler; in a transliteration ranges are handled
// as well.
char *Tarn_toke_scan_const_sv(char *start, SV **svp)
{
    parser_state *ps = PS;
    char *send = ps->buf_end;
    char *s = start;
    const bool in_trans = ps->quote_op == OP_TRANS;
    OP *tr = in_trans ? ps->sublex.inner_op : nullptr;
    // Non-null only while a pattern is being lexed. For the replacement of s///
    // Tarn_toke_sublex_done has reset it, so the code below can tell the two halves apart.
    OP *pat = ps->pattern_op;
    bool src_utf8 = Tarn_lex_bufutf8();
    struct const_out out;
    out.sv = Tarn_newSV((STRLEN)(send - start) + 1);
    SvPOK_on(out.sv);
    out.d = SvPVX(out.sv);
    out.utf8 = false;
    // If either list of the transliteration is UTF-8, output starts as UTF-8 so that both lists
    // end up in the same form. How the source bytes are read depends only on the list now being
    // scanned.
    if (tr) {
        out.utf8 = (tr->op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) != 0;
        src_utf8 = ps->subst_replacement ? (tr->op_private & OPpTRANS_FROM_UTF) != 0
                                         : (tr->op_private & OPpTRANS_TO_UTF) != 0;
    }
    bool dorange = false, didrange = false;

    // A range is completed one round after its end character was copied. When that character was
    // the last one, s has reached send already, and the extra test gives the pending range its
    // round.
    while (s < send || dorange) {
        if (in_trans) {
            if (dorange) {
                // The dash was seen while output was still in bytes, but the end character turned
                // it into UTF-8. In a-\x{100} the buffer holds 61 C4 80; stepping back over the
                // continuation byte finds C4, and the tail moves up one place to give 61 FF C4 80.
                if (out.utf8) {
                    /* the marker goes before the range's end character */
                    char *c = out.d - 1;
                    while (c > SvPVX(out.sv) && UTF8_IS_CONTINUATION(*c))
                        c--;
                    Move(c, c + 1, out.d - c, char);
                    *c = (char)0xFF;
                    out.d++;
                } else {
                    // In bytes the range is written out in full. For a-e the buffer ends in "ae";
                    // the write position goes back two, min is 97 and max is 101, and five bytes
                    // replace the two. A range covers at most 256 values, hence the extra room.
                    // The offset is taken first because growing may move the buffer.
                    STRLEN off = (STRLEN)(out.d - SvPVX(out.sv));
                    SvGROW(out.sv, SvLEN(out.sv) + 256);
                    out.d = SvPVX(out.sv) + off - 2;
                    int min = (U8)out.d[0];
                    int max = (U8)out.d[1];
                    // Equal ends are fine and give a single character; z-a is refused.
                    if (min > max)
                        Tarn_croak("Invalid range \"%c-%c\" in transliteration operator", min, max);
                    for (int i = min; i <= max; i++)
                        *out.d++ = (char)i;
                }
                dorange = false;
                didrange = true;
                continue;
            }
            /* a dash after no character (only escapes that gave nothing) is a dash */
            if (*s == '-' && s + 1 < send && s != start && out.d > SvPVX(out.sv)) {
                // A range was completed just before this dash, as in a-c-e, so it is unclear
                // whether c also starts a second range. A dash at the very end, as in a-c-, does
                // not get here and is taken as text.
                if (didrange)
                    Tarn_croak("Ambiguous range in transliteration operator");
                // Ranges in UTF-8 lists can be huge, so they are not written out. The byte 0xFF,
                // which does not occur in standard UTF-8, replaces the dash between the two ends.
                if (out.utf8) {
                    *out.d++ = (char)0xFF;
                    s++;
                    continue;
                }
                // Only noted here. The code below copies the end character, which may itself be an
                // escape, and the next round expands the range.
                dorange = true;
                s++;
            } else {
                didrange = false;
            }
        } else if (pat && *s == '(' && s + 1 < send && s[1] == '?') {
            // A comment group is copied whole so that a $ or @ inside it does not start
            // interpolation. The closing parenthesis, or the last byte if there is none, is left
            // for the normal copy below.
            if (s[2] == '#') {
                while (s + 1 < send && *s != ')')
                    *out.d++ = *s++;
            } else if (s[2] == '{' || (s[2] == '?' && s[3] == '{')) {
                // Finds the end of an embedded code block by counting braces, skipping escaped
                // characters, so that variables in the code are left alone. The scan relies on the
                // NUL behind the buffer to end when braces do not balance.
                I32 count = 1;
                char *regparse = s + (s[2] == '{' ? 3 : 4);
                char c;
                while (count && (c = *regparse)) {
                    if (c == '\\' && regparse[1])
                        regparse++;
                    else if (c == '{')
                        count++;
                    else if (c == '}')
                        count--;
                    regparse++;
                }
                // When no parenthesis follows the block, one byte is given back, so that the copy
                // below has a character to handle.
                if (*regparse != ')')
                    regparse--;
                while (s < regparse)
                    *out.d++ = *s++;
            }
        } else if (pat && *s == '#' && (cPMOPx(pat)->op_pmflags & PMf_EXTENDED)) {
            // Under x a # comment runs to the end of its line and is copied without interpolation,
            // like the comment group above.
            while (s + 1 < send && *s != '\n')
                *out.d++ = *s++;
        } else if (*s == '@' && s[1]) {
            // An @ ends the run only when something that can name an array follows: "a@b" stops
            // before @b, while "a @ b" stays text. @- and @+ are left as text in patterns.
            U8 n = (U8)s[1];
            if (isALNUM(n))
                break;
            if (src_utf8 && UTF8_IS_START(n) && Tarn_is_utf8_alnum((const U8 *)s + 1))
                break;
            if (strchr(":'{$", n))
                break;
            if (!pat && (n == '+' || n == '-'))
                break;
        } else if (*s == '$') {
            // Outside a pattern a $ hands over to the tokenizer at once. Inside one it stays in
            // the text as an anchor when it comes last or stands before a parenthesis, a bar or
            // white space, so /a$|b/ is a single run.
            if (!pat)
                break;
            if (s + 1 < send && !strchr("()| \r\n\t", s[1])) {
                if (s[1] == '\\' && Tarn_ckwarn(WARN_AMBIGUOUS))
                    Tarn_warner(packWARN(WARN_AMBIGUOUS), "Possible unintended interpolation of $\\ in regex");
                break;
            }
        }

        if (s >= send)
            break;

        /* Backslashes. */
        if (*s == '\\' && s + 1 < send) {
            s++;
            /* \1 in a substitution's replacement is the capture variable $1 */
            if (ps->quote_op == OP_SUBST && !pat && *s >= '1' && *s <= '9' && !isDIGIT(s[1])) {
                if (Tarn_ckwarn(WARN_SYNTAX))
                    Tarn_warner(packWARN(WARN_SYNTAX), "\\%c better written as $%c", *s, *s);
                *--s = '$';
                // The backslash has been overwritten in the buffer itself, so the tokenizer reads
                // $1 from here. \10 does not come this way because another digit follows; it is
                // read as an octal escape.
                break;
            }
            /* case modifiers are the tokenizer's */
            if (!in_trans && strchr("lLuUEQ", *s)) {
                // Back onto the backslash, so that the tokenizer sees the modifier whole. In a
                // transliteration these letters have no such meaning and go on to the switch.
                --s;
                break;
            }
            // In a pattern the backslash is kept and the next character copied without inspection,
            // so \$ cannot start a variable. \N{name} is the exception, since names have to be
            // resolved here; braces that look like a quantifier, as in \N{3}, are left to the
            // regex compiler.
            if (pat && !(*s == 'N' && s[1] == '{' && !Tarn_regcurly(s + 1))) {
                *out.d++ = '\\';
                goto default_action;
            }

            switch (*s) {
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                I32 flags = 0;
                // Takes at most three digits and no more than the text holds. In \1012 the digits
                // 101 give 65, the letter A, and the 2 is copied as text. The converter reports in
                // len how many characters it used.
                STRLEN len = 3;
                if ((STRLEN)(send - s) < len)
                    len = (STRLEN)(send - s);
                UV uv = Tarn_grok_oct(s, &len, &flags, nullptr);
                s += len;
                S_out_numeric(&out, uv, tr, s, send);
                continue;
            }
            case 'x': {
                ++s;
                UV uv;
                if (*s == '{') {
                    char *e = (char *)memchr(s, '}', (size_t)(send - s));
                    // After the error the brace is skipped and the digits are read as plain text,
                    // so that scanning goes on and later errors can be found too.
                    if (!e) {
                        ++s;
                        Tarn_yyerror("Missing right brace on \\x{}");
                        continue;
                    }
                    I32 flags = SCANf_UNDERSCORES | SCANf_NO_PREFIX;
                    STRLEN len = (STRLEN)(e - s - 1);
                    uv = Tarn_grok_hex(s + 1, &len, &flags, nullptr);
                    s = e + 1;
                } else {
                    // Without braces one or two digits are taken: \x414 gives the letter A
                    // followed by a 4. If no digit follows, len comes back as 0 and the value is
                    // zero.
                    I32 flags = SCANf_NO_PREFIX;
                    STRLEN len = 2;
                    if ((STRLEN)(send - s) < len)
                        len = (STRLEN)(send - s);
                    uv = Tarn_grok_hex(s, &len, &flags, nullptr);
                    s += len;
                }
                S_out_numeric(&out, uv, tr, s, send);
                continue;
            }
            case 'N': {
                ++s;
                if (*s != '{') {
                    Tarn_yyerror("Missing braces on \\N{}");
                    continue;
                }
                s++;
                char *e = (char *)memchr(s, '}', (size_t)(send - s));
                if (!e) {
                    Tarn_yyerror(pat ? "Missing right brace on \\N{} or unescaped left brace after \\N."
                                     : "Missing right brace on \\N{}");
                    continue;
                }
                // Converted before the escape is looked up, so a pattern containing \N{...} is
                // UTF-8 even when the character itself would fit a byte.
                if (pat)
                    S_out_to_utf8(&out, s, send);
                if (e - s >= 2 && s[0] == 'U' && s[1] == '+') {
                    UV uv;
                    if (!S_scan_u_plus(s + 2, e, &uv)) {
                        Tarn_yyerror("Invalid hexadecimal number in \\N{U+...}");
                        s = e + 1;
                        continue;
                    }
                    // In a pattern the escape is passed on as written. At this point s stands
                    // behind the brace, so three bytes back is the backslash. Elsewhere the number
                    // is encoded directly, which makes the run UTF-8 even for \N{U+41}.
                    if (pat) {
                        const char *from = s - 3; /* the backslash */
                        STRLEN n = (STRLEN)(e + 1 - from);
                        S_out_room(&out, n, e + 1, send);
                        Copy(from, out.d, n, char);
                        out.d += n;
                    } else {
                        S_out_to_utf8(&out, s, send);
                        S_out_room(&out, UTF8_MAXBYTES, e + 1, send);
                        out.d = (char *)Tarn_uvuni_to_utf8_flags((U8 *)out.d, uv, 0);
                        S_trans_mark_utf8(tr);
                    }
                    s = e + 1;
                    continue;
                }
                /* a character name, through the charnames handler */
                const char *esc = s - 3;
                SV *namesv = Tarn_newSVpvn(s, (STRLEN)(e - s));
                SV *res = Tarn_toke_new_constant(nullptr, 0, "charnames", 9, namesv, nullptr, esc, (STRLEN)(e + 1 - esc));
                if (res == &TL_sv_undef)
                    SvREFCNT_dec(namesv); /* not handed to a handler: still ours */
                // The handler may return any string, so it is brought to UTF-8 and validated
                // before it is copied into the run.
                if (res && SvOK(res)) {
                    STRLEN rlen;
                    if (!SvUTF8(res))
                        Tarn_sv_utf8_upgrade_flags_grow(res, 0, 0);
                    const char *rp = SvPV(res, rlen);
                    if (!Tarn_is_utf8_string((const U8 *)rp, rlen)) {
                        Tarn_yyerror("Malformed UTF-8 returned by \\N");
                    } else if (pat) {
                        if (!rlen) {
                            S_out_room(&out, 4, e + 1, send);
                            Copy("\\N{}", out.d, 4, char);
                            out.d += 4;
                        } else {
                            // The characters are spelled as code points so that the regex compiler
                            // sees one unit whatever they are. A result of A followed by B becomes
                            // \N{U+41.42}. An empty result is written as \N{}, since there is
                            // nothing to list.
                            SV *txt = Tarn_newSVpvn("\\N{U+", 5);
                            const U8 *q = (const U8 *)rp, *qe = q + rlen;
                            bool firstcp = true;
                            while (q < qe) {
                                STRLEN cl;
                                UV cp = Tarn_utf8n_to_uvuni(q, (STRLEN)(qe - q), &cl, UTF8dec_OK_ANY);
                                if (!cl || cl == (STRLEN)-1)
                                    cl = 1;
                                if (cp == 0 && *q)
                                    cp = 0xFFFD;
                                Tarn_sv_catpvf(txt, firstcp ? "%lX" : ".%lX", (unsigned long)cp);
                                firstcp = false;
                                q += cl;
                            }
                            Tarn_sv_catpvn(txt, "}", 1);
                            S_out_room(&out, SvCUR(txt), e + 1, send);
                            Copy(SvPVX(txt), out.d, SvCUR(txt), char);
                            out.d += SvCUR(txt);
                            SvREFCNT_dec(txt);
                        }
                    } else {
                        S_out_to_utf8(&out, e + 1, send);
                        S_out_room(&out, rlen, e + 1, send);
                        Copy(rp, out.d, rlen, char);
                        out.d += rlen;
                        S_trans_mark_utf8(tr);
                    }
                }
                // One reference is ours here. Where the lookup reported an error and returned the
                // name itself, res and namesv are the same value, and this is its single release.
                if (res && res != &TL_sv_undef)
                    SvREFCNT_dec(res);
                S_check_charname(s, e, src_utf8);
                s = e + 1;
                continue;
            }
            case 'c':
                s++;
                if (s < send) {
                    // Upper-casing first makes \ca and \cA the same: 0x41 with bit 0x40 flipped is
                    // 1. The same flip turns \c? from 0x3F into 0x7F.
                    U8 c = (U8)toUPPER(*s);
                    *out.d++ = (char)(c ^ 0x40);
                    s++;
                } else {
                    Tarn_yyerror("Missing control char name in \\c");
                }
                continue;
            case 'b': *out.d++ = '\b'; s++; continue;
            case 'n': *out.d++ = '\n'; s++; continue;
            case 'r': *out.d++ = '\r'; s++; continue;
            case 'f': *out.d++ = '\f'; s++; continue;
            case 't': *out.d++ = '\t'; s++; continue;
            case 'e': *out.d++ = '\033'; s++; continue;
            case 'a': *out.d++ = '\007'; s++; continue;
            case '-':
                // Written straight to the output, so the test for a range at the top of the loop
                // does not see this dash.
                if (in_trans) {
                    *out.d++ = '-';
                    s++;
                    continue;
                }
                goto default_action;
            default:
                // The backslash is gone by now, so an unknown escape yields its bare character.
                // The warning is limited to letters and digits, because escaping punctuation, as
                // in \$ or \@, is the normal way to get it literally.
                if (isALNUM(*s) && *s != '_' && Tarn_ckwarn(WARN_MISC))
                    Tarn_warner(packWARN(WARN_MISC), "Unrecognized escape \\%c passed through", *s);
                goto default_action;
            }
        }

    default_action:
        // One byte can be copied as it is when it is ASCII or when neither side is UTF-8.
        // Otherwise the character is decoded according to the source and written as UTF-8, so a
        // source byte 0xE9 joining a UTF-8 run becomes C3 A9.
        if (UTF8_IS_INVARIANT(*s) || (!src_utf8 && !out.utf8)) {
            *out.d++ = *s++;
            continue;
        }
        {
            STRLEN len = 1;
            UV uv;
            if (src_utf8) {
                uv = Tarn_utf8n_to_uvuni((const U8 *)s, (STRLEN)(send - s), &len, 0);
                if (!len || len == (STRLEN)-1)
                    len = 1;
            } else {
                uv = (U8)*s;
            }
            s += len;
            S_out_to_utf8(&out, s, send);
            S_out_room(&out, UTF8_MAXBYTES, s, send);
            out.d = (char *)Tarn_uvuni_to_utf8_flags((U8 *)out.d, uv, 0);
            S_trans_mark_utf8(tr);
        }
    }

    /* Finishing the run. */
    *out.d = '\0';
    SvCUR_set(out.sv, (STRLEN)(out.d - SvPVX(out.sv)));
    // The length has to stay below the allocated size, since the NUL needs a place as well.
    if (SvCUR(out.sv) >= SvLEN(out.sv))
        Tarn_croak("panic: constant overflowed allocated space");
    SvPOK_on(out.sv);
    if (TL_encoding && !out.utf8) {
        Tarn_sv_recode_to_utf8(out.sv, TL_encoding);
        if (SvUTF8(out.sv))
            out.utf8 = true;
    }
    if (out.utf8) {
        SvUTF8_on(out.sv);
        S_trans_mark_utf8(tr);
    }
    if (SvLEN(out.sv) - SvCUR(out.sv) > 5) {
        SvLEN_set(out.sv, SvCUR(out.sv) + 1);
        SvPV_set(out.sv, (char *)Tarn_safesysrealloc(SvPVX(out.sv), SvLEN(out.sv)));
    }

    // Text was consumed if s moved beyond the parser's position. The overload handler gets the
    // source text and the processed string, with the kind of quote: tr for a transliteration, s
    // for a replacement, and qq for the rest, patterns included.
    if (s > ps->bufptr) {
        if (TL_hints & (pat ? HINT_OVERLOAD_PATTERN : HINT_OVERLOAD_STRING)) {
            const char *key = pat ? "qr" : "q";
            const char *type = in_trans ? "tr" : ps->quote_op == OP_SUBST && !pat ? "s" : "qq";
            out.sv = Tarn_toke_new_constant(start, (STRLEN)(s - start), key, strlen(key), out.sv, nullptr, type, strlen(type));
        }
        *svp = out.sv;
    } else {
        // Nothing was consumed, so the unused buffer is released and the caller sees null.
        SvREFCNT_dec(out.sv);
        *svp = nullptr;
    }
    return s;
}

// Wraps the run in a constant op for the tokenizer. When the run is empty token_value is left as
// it was, and the caller can tell by getting start back.
char *Tarn_toke_scan_const(char *start)
{
    SV *sv;
    char *s = Tarn_toke_scan_const_sv(start, &sv);
    if (sv)
        TL_parser->token_value.opval = Tarn_newSVOP(OP_CONST, 0, sv);
    return s;
}

/* ---------------------------------------------------------------------------------------------------------
   Single-quoted text and overloaded constants
   --------------------------------------------------------------------------------------------------------- */

/* A body whose integer slot holds -1 (a single-quoted here-document) is taken verbatim. */
static bool S_is_verbatim(SV *sv)
{
    // Tarn_toke_scan_heredoc stores the -1 when the terminator was single-quoted. The type test
    // comes first because smaller values have no integer slot to read.
    return SvTYPE(sv) >= SVt_PVIV && SvIVX(sv) == -1;
}

// Finishes single-quoted text by turning each double backslash into one; escaped delimiters were
// dealt with by Tarn_toke_scan_str, and other backslashes stay. The string is edited in place, but
// with string overloading a different value may come back, so callers must use the result and not
// the argument.
SV *Tarn_toke_tokeq(SV *sv)
{
    if (SvTYPE(sv) < SVt_PV || !SvLEN(sv))
        return sv;
    STRLEN len;
    char *s = Tarn_sv_pvn_force_flags(sv, &len, SVarg_GET_MAGIC);
    if (S_is_verbatim(sv))
        return sv;
    SV *pv = nullptr;
    char *bs = (char *)memchr(s, '\\', len);
    if (bs) {
        // The overload handler also wants the text as written, so it is copied before the edit
        // below destroys it.
        if (TL_hints & HINT_OVERLOAD_STRING) {
            pv = Tarn_sv_2mortal(Tarn_newSVpvn(s, len));
            if (SvUTF8(sv))
                SvUTF8_on(pv);
        }
        char *send = s + len;
        // Works within one buffer, because the write position never gets ahead of the read
        // position. In a\\b the first backslash is skipped and the second copied, and the pair
        // counts as used up, so four backslashes give two.
        char *d = bs;
        for (char *p = bs; p < send; p++) {
            if (*p == '\\' && p + 1 < send && p[1] == '\\')
                p++;
            *d++ = *p;
        }
        *d = '\0';
        SvCUR_set(sv, (STRLEN)(d - SvPVX(sv)));
    }
    if (TL_hints & HINT_OVERLOAD_STRING)
        sv = Tarn_toke_new_constant(nullptr, 0, "q", 1, sv, pv ? pv : sv, "q", 1);
    return sv;
}

/* Calls a constant handler of %^H in scalar context on a fresh stack set; returns its result with
   the count raised, or, when the handler died outside an eval, reports the error and returns the value. */
static SV *S_call_constant_handler(SV *cv, SV *pv, SV *sv, SV *typesv)
{
    SV *res;
    PUSHSTACKi(TARNSI_OVERLOAD);
    ENTER;
    SAVETMPS;
    {
        // The handler receives source text, value and kind, in that order. Without source text, as
        // for charnames, it receives the value alone.
        dSP;
        PUSHMARK(sp);
        EXTEND(sp, 3);
        if (pv)
            *++sp = pv;
        *++sp = sv;
        if (pv)
            *++sp = typesv;
        PUTBACK;
    }
    // Outside an eval the call is wrapped in one, so that a dying handler becomes an ordinary
    // compile error below. Inside an eval the exception is left to propagate.
    Tarn_call_sv(cv, G_SCALAR | (TL_in_eval ? 0 : G_EVAL));
    {
        dSP;
        res = *sp--;
        PUTBACK;
    }
    SV *errsv = GvSV(TL_errgv);
    if (!TL_in_eval && Tarn_sv_true(errsv)) {
        Tarn_sv_catpvn(errsv, "Propagated", 10);
        Tarn_yyerror(SvPV_nolen(errsv));
        // The count is raised in both branches before FREETMPS, as the value may be a temporary
        // that would otherwise be freed before the caller gets it.
        res = SvREFCNT_inc(sv);
    } else {
        res = SvREFCNT_inc(res);
    }
    FREETMPS;
    LEAVE;
    POPSTACK;
    return res;
}

// Replaces a constant by what the handler stored under key in the hints hash returns. If there is
// no table or no handler, an error is queued and sv comes back with its ownership unchanged. Once
// a handler is found, sv is made mortal and the result carries a reference of its own, so in
// either case the caller owns what is returned and must not go on using sv.
SV *Tarn_toke_new_constant(const char *s, STRLEN len, const char *key, STRLEN keylen, SV *sv, SV *pv,
                   const char *type, STRLEN typelen)
{
    const bool is_charnames = keylen == 9 && memEQ(key, "charnames", 9);
    HV *table = TL_hintgv && GvGP(TL_hintgv) ? GvHV(TL_hintgv) : nullptr;
    const char *typetext = type ? type : "undef";
    const int typetextlen = type ? (int)typelen : 5;

    if (!table || !(TL_hints & HINT_LOCALIZE_HH)) {
        SV *msg = Tarn_sv_2mortal(Tarn_newSVpvf("Constant(%.*s) unknown: %s", typetextlen, typetext,
                                                 is_charnames ? "(possibly a missing \"use charnames ...\")" : ""));
        Tarn_yyerror(SvPVX(msg));
        return sv;
    }
    // After an earlier error the hints may never have been set up, and a failed name lookup would
    // only add noise. This return comes before sv is made mortal, so the caller still has to
    // release it.
    if (is_charnames && TL_parser && TL_parser->errors > 0)
        return &TL_sv_undef;

    SV **cvp = hv_fetch(table, key, (I32)keylen, 0);
    if (!cvp || !SvOK(*cvp)) {
        SV *msg = Tarn_sv_2mortal(Tarn_newSVpvf("Constant(%.*s): %s%.*s%s", typetextlen, typetext, "$^H{",
                                                 (int)keylen, key, "} is not defined"));
        Tarn_yyerror(SvPVX(msg));
        return sv;
    }
    Tarn_sv_2mortal(sv);
    if (!pv && s)
        pv = Tarn_sv_2mortal(Tarn_newSVpvn(s, len));
    // The kind is passed only along with source text, matching the argument list that
    // S_call_constant_handler builds.
    SV *typesv = type && pv ? Tarn_sv_2mortal(Tarn_newSVpvn(type, typelen)) : &TL_sv_undef;
    SV *res = S_call_constant_handler(*cvp, pv, sv, typesv);
    if (!SvOK(res)) {
        SV *msg = Tarn_sv_2mortal(Tarn_newSVpvf("Constant(%.*s): %s%.*s%s", typetextlen, typetext,
                                                 "Call to &{$^H{", (int)keylen, key,
                                                 "}} did not return a defined value"));
        Tarn_yyerror(SvPVX(msg));
    }
    return res;
}

/* ---------------------------------------------------------------------------------------------------------
   Interpolation levels
   --------------------------------------------------------------------------------------------------------- */

I32 Tarn_toke_sublex_start(void)
{
    // Decides from the op code left by a scanner what token the quoted text becomes. OP_NULL means
    // that pending_op is complete, as Tarn_toke_scan_inputsymbol leaves it. Text without
    // interpolation becomes a constant at once. Everything else sets up the inner level and
    // returns the token that introduces it.
    parser_state *ps = PS;
    const I32 op_type = ps->token_value.ival;

    if (op_type == OP_NULL) {
        ps->token_value.opval = ps->pending_op;
        ps->pending_op = nullptr;
        return TOK_TERM;
    }
    if (op_type == OP_CONST || op_type == OP_READLINE) {
        SV *sv = Tarn_toke_tokeq(ps->quoted_text);
        // The integer slot still holds a delimiter or the here-document marker, so the text is
        // moved to a plain string, and the constant does not carry a stray number. A value
        // returned by an overload handler usually has another type and is kept.
        if (SvTYPE(sv) == SVt_PVIV) {
            STRLEN len;
            const char *p = SvPV(sv, len);
            SV *nsv = Tarn_newSVpvn(p, len);
            if (SvUTF8(sv))
                SvUTF8_on(nsv);
            SvREFCNT_dec(sv);
            sv = nsv;
        }
        ps->token_value.opval = Tarn_newSVOP(op_type, 0, sv);
        ps->quoted_text = nullptr;
        if (op_type == OP_READLINE)
            ps->expect = EXPECT_TERM_OR_DOR;
        return TOK_TERM;
    }
    if (op_type == OP_BACKTICK && ps->pending_op) {
        SV *sv = Tarn_toke_tokeq(ps->quoted_text);
        // The prepared op already has a place for the command text, the second child of its first
        // operand, and the string is put there directly.
        OP *arg = cUNOPx(cUNOPx(ps->pending_op)->op_first)->op_first->op_sibling;
        cSVOPx(arg)->op_sv = sv;
        ps->token_value.opval = ps->pending_op;
        ps->pending_op = nullptr;
        ps->quoted_text = nullptr;
        return TOK_TERM;
    }
    // The current state is set aside because lexer_state now has to request the push.
    // Tarn_toke_sublex_push puts it back before saving it, and so the level ends in the state that
    // was in force before the quote.
    ps->sublex.outer_state = ps->lexer_state;
    ps->sublex.inner_quote_op = (U16)op_type;
    ps->sublex.inner_op = ps->pending_op;
    ps->lexer_state = LEXST_SUBLEX_PUSH;
    ps->expect = EXPECT_TERM;
    if (ps->pending_op) {
        ps->token_value.opval = ps->pending_op;
        ps->pending_op = nullptr;
        return TOK_PATTERN_OP;
    }
    return TOK_LISTOP_PAREN;
}

/* Every position of the level at the start of its text. */
static void S_level_positions(parser_state *ps)
{
    // After linestr changes, the old pointers refer to another string, so they are set together
    // and the two remembered operator positions are cleared.
    ps->bufptr = ps->prev_bufptr = ps->prev2_bufptr = ps->line_start = SvPVX(ps->linestr);
    ps->buf_end = SvPVX(ps->linestr) + SvCUR(ps->linestr);
    ps->last_unary = ps->last_listop = nullptr;
}

// Opens the level prepared by Tarn_toke_sublex_start. The whole lexing position goes on the save
// stack, so the single pop in Tarn_toke_sublex_done restores it. The returned parenthesis, the
// comma between two parts and the closing parenthesis at the end make the text look like an
// argument list to the parser.
I32 Tarn_toke_sublex_push(void)
{
    parser_state *ps = PS;
    Tarn_push_scope();
    // Must precede the save of lexer_state below; otherwise the push request itself would be saved
    // and come back when the level ends.
    ps->lexer_state = ps->sublex.outer_state;

    Tarn_save_bool(&ps->interp_join);
    Tarn_save_I32(&ps->bracket_depth);
    Tarn_save_I32(&ps->case_depth);
    Tarn_save_I32(&ps->interp_count);
    Tarn_save_I8((I8 *)&ps->lexer_state);
    Tarn_save_vptr(&ps->pattern_op);
    Tarn_save_I16((I16 *)&ps->quote_op);
    Tarn_save_I32((I32 *)&CopLINE(TL_curcop));
    Tarn_save_pptr(&ps->bufptr);
    Tarn_save_pptr(&ps->buf_end);
    Tarn_save_pptr(&ps->prev_bufptr);
    Tarn_save_pptr(&ps->prev2_bufptr);
    Tarn_save_pptr(&ps->last_listop);
    Tarn_save_pptr(&ps->last_unary);
    Tarn_save_pptr(&ps->line_start);
    Tarn_save_sptr(&ps->linestr);
    Tarn_save_generic_pvref(&ps->bracket_stack);
    Tarn_save_generic_pvref(&ps->case_stack);

    // Ownership moves from quoted_text to the level. Clearing the pointer frees the slot for
    // strings nested inside this text, and the save stack releases the string when the scope is
    // popped.
    ps->linestr = ps->quoted_text;
    ps->quoted_text = nullptr;
    S_level_positions(ps);
    Tarn_save_pushptr(ps->linestr, SAVEt_FREESV);

    ps->interp_join = false;
    ps->bracket_depth = 0;
    // Each level has its own stacks, so brackets and case modifiers inside the text cannot disturb
    // those outside. The save entries made above bring the outer ones back.
    Newx(ps->bracket_stack, 120, char);
    Newx(ps->case_stack, 12, char);
    ps->case_stack[0] = '\0';
    ps->case_depth = 0;
    ps->interp_count = 0;
    ps->lexer_state = LEXST_INTERP_TEXT;
    // Lines inside the text are counted from where it began. The outer line was saved above and
    // returns with the pop.
    CopLINE_set(TL_curcop, (line_t)ps->string_start_line);

    ps->quote_op = ps->sublex.inner_quote_op;
    // Only these three have a pattern for Tarn_toke_scan_const_sv to treat specially. For a
    // transliteration the op stays reachable through sublex.inner_op.
    if (ps->quote_op == OP_MATCH || ps->quote_op == OP_QR || ps->quote_op == OP_SUBST)
        ps->pattern_op = ps->sublex.inner_op;
    else
        ps->pattern_op = nullptr;
    return '(';
}

I32 Tarn_toke_sublex_done(void)
{
    parser_state *ps = PS;
    // No piece was produced, as for an empty string, and an operand is still needed between the
    // parentheses. An empty constant is supplied, and the raised count makes the next call go on
    // to close the level.
    if (!ps->interp_count++) {
        ps->expect = EXPECT_OPERATOR;
        SV *sv = Tarn_newSVpvn("", 0);
        if (SvUTF8(ps->linestr))
            SvUTF8_on(sv);
        ps->token_value.opval = Tarn_newSVOP(OP_CONST, 0, sv);
        return TOK_TERM;
    }
    // A case modifier such as \U is still open at the end of the text, so the tokenizer first has
    // to close it; this function is reached again afterwards.
    if (ps->case_depth) {
        ps->lexer_state = LEXST_CASE_MOD;
        return Tarn_yylex();
    }
    // The first part is finished and the second takes its place in the same level, with positions,
    // brackets and case modifiers starting afresh. With pattern_op cleared, the replacement
    // follows the rules for strings.
    if (ps->subst_replacement && (ps->quote_op == OP_SUBST || ps->quote_op == OP_TRANS)) {
        ps->linestr = ps->subst_replacement;
        Tarn_save_pushptr(ps->linestr, SAVEt_FREESV);
        ps->pattern_op = nullptr;
        S_level_positions(ps);
        ps->interp_join = false;
        ps->bracket_depth = 0;
        ps->case_depth = 0;
        ps->case_stack[0] = '\0';
        ps->interp_count = 0;
        // Replacement code is lexed as code, and the count of 1 keeps an empty constant from being
        // added. Here subst_replacement remains set and has to be cleared before this function
        // runs again for the level, or the replacement would start a second time.
        if (SvFLAGS(ps->linestr) & SVf_REPL_EVAL) {
            ps->lexer_state = LEXST_IN_VAR;
            ps->interp_count = 1;
        } else {
            ps->lexer_state = LEXST_INTERP_TEXT;
            ps->subst_replacement = nullptr;
        }
        return ',';
    }
    Tarn_pop_scope();
    // The outer text is current again, and its end is worked out from the string's length, not
    // taken from the saved pointer.
    ps->buf_end = SvPVX(ps->linestr) + SvCUR(ps->linestr);
    ps->expect = EXPECT_OPERATOR;
    ps->sublex.inner_quote_op = 0;
    return ')';
}

/* ---------------------------------------------------------------------------------------------------------
   Here-documents
   --------------------------------------------------------------------------------------------------------- */

/* A word character of a here-document terminator or a handle name. */
static STRLEN S_word_char_len(const char *s, bool src_utf8)
{
    // Gives the number of bytes to step, so callers advance over whole characters; 0 means that
    // the word ends here.
    if (isALNUM(*s))
        return 1;
    if (src_utf8 && UTF8_IS_START(*s) && Tarn_is_utf8_alnum((const U8 *)s))
        return UTF8SKIP(s);
    return 0;
}

/* Finds the terminator line (newline, text, newline) in [s, send); counts the newlines passed. */
static char *S_find_terminator(char *s, const char *send, const char *term, STRLEN len)
{
    // The newline at which the search stops is the first byte of the terminator and is not
    // counted; the caller accounts for it. If nothing matches, the result is send.
    while (s < send && (*s != *term || (STRLEN)(send - s) < len || memNE(s, term, len))) {
        if (*s++ == '\n')
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
    }
    return s;
}

/* The terminator is named without the newline that leads it when the body is searched in the buffer. */
static TARN_NORETURN void S_heredoc_missing(parser_state *ps)
{
    CopLINE_set(TL_curcop, (line_t)ps->string_start_line);
    Tarn_toke_missingterm(ps->tokenbuf[0] == '\n' ? ps->tokenbuf + 1 : ps->tokenbuf);
}

// Reads a here-document whose << is at s. The body goes to quoted_text and the op code to
// token_value.ival, as with other quoted text, and lexing resumes on the rest of the operator's
// line. There are three sources for the body: the text enclosing an s///e, the current buffer, or
// further lines of input.
char *Tarn_toke_scan_heredoc(char *s)
{
    parser_state *ps = PS;
    I32 op_type = OP_SCALAR;
    const bool src_utf8 = Tarn_lex_bufutf8();
    const bool in_buffer = !ps->input || ps->quote_op == OP_SCALAR;
    char *d = ps->tokenbuf;
    char *e = ps->tokenbuf + sizeof ps->tokenbuf - 1;
    char term;

    s += 2;
    // In the buffer the terminator is searched for as newline, word, newline, so it can match only
    // a complete line. When reading line by line the leading newline is left out, because whole
    // lines are compared.
    if (in_buffer)
        *d++ = '\n';
    char *peek = s;
    while (*peek == ' ' || *peek == '\t')
        peek++;
    // Blanks after << are skipped only when a quote follows them. For a bare word s has not moved,
    // so << END has an empty terminator and draws the warning.
    if (*peek == '`' || *peek == '\'' || *peek == '"') {
        s = peek;
        term = *s++;
        I32 len;
        s = Tarn_delimcpy(d, e, s, ps->buf_end, term, &len);
        // The reported length can exceed the room when the word is too long, so the step is
        // limited. The position then sits at the end of the buffer, and the length check further
        // down croaks.
        d += len < e - d ? len : e - d;
        if (s < ps->buf_end)
            s++;
    } else {
        if (*s == '\\') {
            s++;
            term = '\'';
        } else {
            term = '"';
        }
        if (!S_word_char_len(s, src_utf8) && Tarn_ckwarn_d(WARN_DEPRECATED))
            Tarn_warner(packWARN(WARN_DEPRECATED), "Use of bare << to mean <<\"\" is deprecated");
        STRLEN n;
        // Characters that no longer fit are passed over but not stored; d reaching e is what the
        // length check recognises.
        while ((n = S_word_char_len(s, src_utf8))) {
            for (; n; n--, s++)
                if (d < e)
                    *d++ = *s;
        }
    }
    if (d >= ps->tokenbuf + sizeof ps->tokenbuf - 1)
        Tarn_croak("Delimiter for here document is too long");
    *d++ = '\n';
    *d = '\0';
    const STRLEN len = (STRLEN)(d - ps->tokenbuf);

    /* Line ends of the rest of the buffer. */
    char *cr = (char *)memchr(s, '\r', (size_t)(ps->buf_end - s));
    // Done before the search, because the terminator is built with plain newlines. CR LF, LF CR
    // and a lone CR each become one LF; "a\r\nb" shrinks from 4 bytes to 3, so the end of the
    // buffer and the string's length are both lowered.
    if (cr) {
        char *p = cr, *w = cr;
        while (p < ps->buf_end) {
            if (*p == '\r') {
                *w++ = '\n';
                if (*++p == '\n')
                    p++;
            } else if (*p == '\n' && p[1] == '\r') {
                *w++ = *p++;
                p++;
            } else {
                *w++ = *p++;
            }
        }
        *w = '\0';
        ps->buf_end = w;
        SvCUR_set(ps->linestr, (STRLEN)(w - SvPVX(ps->linestr)));
    }

    /* The rest of the operator's line is lexed after the body. */
    SV *herewas;
    char *nl;
    if (!in_buffer || !(nl = (char *)memchr(s, '\n', (size_t)(ps->buf_end - s)))) {
        herewas = Tarn_newSVpvn(s, (STRLEN)(ps->buf_end - s));
    } else {
        // Includes the byte before the rest of the line, normally the end of the terminator word
        // or its closing quote. The s++ shortly before retval skips exactly one byte, and this is
        // the byte meant for it.
        s--;
        herewas = Tarn_newSVpvn(s, (STRLEN)(nl - s));
    }
    s += SvCUR(herewas);

    SV *tmpstr = Tarn_newSV_type(SVt_PVIV);
    SvGROW(tmpstr, 80);
    SvIV_set(tmpstr, 0);
    if (term == '\'') {
        op_type = OP_CONST;
        // The marker tested by S_is_verbatim, which keeps Tarn_toke_tokeq from touching
        // backslashes in the body.
        SvIV_set(tmpstr, -1);
    } else if (term == '`') {
        op_type = OP_BACKTICK;
        SvIV_set(tmpstr, '\\');
    }
    LOWER_STATEMENT_LINE();
    ps->string_start_line = (I32)CUR_LINE();
    ps->string_open = ps->string_close = '<';
    const char *tb = ps->tokenbuf;

    if (ps->quote_op == OP_SUBST && TL_in_eval && !ps->input) {
        /* inside the code of s///e: the body follows the substitution in the enclosing text */
        char *bufptr = ps->sublex.outer_bufptr;
        char *bufend = ps->sublex.outer_buf_end;
        char *olds = s - SvCUR(herewas);
        char *p = (char *)memchr(bufptr, '\n', (size_t)(bufend - bufptr));
        if (!p)
            p = bufend;
        char *first_nl = p;
        p = S_find_terminator(p, bufend, tb, len);
        if (p >= bufend) {
            SvREFCNT_dec(herewas);
            SvREFCNT_dec(tmpstr);
            S_heredoc_missing(ps);
        }
        // The enclosing text is put together again without the body: everything through the first
        // newline, then what follows the terminator word. It is copied back with its NUL, so the
        // outer level does not lex the body as code.
        Tarn_sv_setpvn(herewas, bufptr, (STRLEN)(first_nl - bufptr + 1));
        Tarn_sv_setpvn(tmpstr, first_nl + 1, (STRLEN)(p - first_nl));
        p += len - 1;
        Tarn_sv_catpvn(herewas, p, (STRLEN)(bufend - p));
        Copy(SvPVX(herewas), bufptr, SvCUR(herewas) + 1, char);
        s = olds;
        goto retval;
    } else if (in_buffer) {
        char *start = s;
        char *p = S_find_terminator(s, ps->buf_end, tb, len);
        if (p >= ps->buf_end) {
            SvREFCNT_dec(herewas);
            SvREFCNT_dec(tmpstr);
            S_heredoc_missing(ps);
        }
        // Here s is on the newline ending the operator's line and p on the newline before the
        // terminator. With "\nab\nEND\n" start is 0 and p is 3, so three bytes from index 1 give
        // "ab\n". For an empty body p equals start and the length is 0, since that one newline
        // serves both purposes.
        Tarn_sv_setpvn(tmpstr, start + 1, (STRLEN)(p - start));
        p += len - 1;
        CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
        Tarn_sv_catpvn(herewas, p, (STRLEN)(ps->buf_end - p));
        // The buffer becomes the rest of the operator's line followed by the text after the
        // terminator, so the body is gone from it. Its storage may have moved, hence the new
        // positions.
        Tarn_sv_setpvn(ps->linestr, SvPVX(herewas), SvCUR(herewas));
        ps->bufptr = ps->prev_bufptr = ps->prev2_bufptr = ps->line_start = SvPVX(ps->linestr);
        ps->buf_end = SvPVX(ps->linestr) + SvCUR(ps->linestr);
        ps->last_unary = ps->last_listop = nullptr;
        s = SvPVX(ps->linestr);
    } else {
        Tarn_sv_setpvn(tmpstr, "", 0);
    }

    // Reads the input one line at a time until the terminator appears. Text searched in the buffer
    // normally leaves s before the end and skips this loop; if it does not, there is no more input
    // to read and the document counts as unterminated.
    while (s >= ps->buf_end) {
        ps->bufptr = ps->buf_end;
        CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
        if (in_buffer || !Tarn_lex_next_chunk(0)) {
            SvREFCNT_dec(herewas);
            SvREFCNT_dec(tmpstr);
            S_heredoc_missing(ps);
        }
        // These point into the line that has just been replaced.
        ps->last_unary = ps->last_listop = nullptr;
        s = ps->bufptr;
        char *be = ps->buf_end;
        if (be - s >= 2 && ((be[-2] == '\r' && be[-1] == '\n') || (be[-2] == '\n' && be[-1] == '\r'))) {
            be[-2] = '\n';
            be[-1] = '\0';
            ps->buf_end = be - 1;
            SvCUR_set(ps->linestr, (STRLEN)(ps->buf_end - SvPVX(ps->linestr)));
        } else if (be - s >= 1 && be[-1] == '\r') {
            be[-1] = '\n';
        }
        // The whole line has to equal the terminator with its newline, so an indented word or one
        // followed by blanks belongs to the body.
        if ((STRLEN)(ps->buf_end - s) == len && memEQ(s, tb, len)) {
            /* the terminator line: its newline becomes a space, and the operator's line follows it */
            char *base = SvPVX(ps->linestr);
            // Positions are kept as offsets because appending the rest of the operator's line can
            // move the buffer. s ends up on the space, which the increment after the loop skips.
            const STRLEN off = (STRLEN)(ps->buf_end - 1 - base);
            const STRLEN o_buf = (STRLEN)(ps->bufptr - base), o_prev = (STRLEN)(ps->prev_bufptr - base);
            const STRLEN o_prev2 = (STRLEN)(ps->prev2_bufptr - base), o_line = (STRLEN)(ps->line_start - base);
            base[off] = ' ';
            Tarn_sv_catpvn(ps->linestr, SvPVX(herewas), SvCUR(herewas));
            base = SvPVX(ps->linestr);
            ps->bufptr = base + o_buf;
            ps->prev_bufptr = base + o_prev;
            ps->prev2_bufptr = base + o_prev2;
            ps->line_start = base + o_line;
            ps->buf_end = base + SvCUR(ps->linestr);
            s = base + off;
        } else {
            Tarn_sv_catpvn(tmpstr, s, (STRLEN)(ps->buf_end - s));
            s = ps->buf_end;
        }
    }
    s++;
retval:
    ps->string_end_line = (I32)CUR_LINE();
    if (SvLEN(tmpstr) - SvCUR(tmpstr) > 5) {
        SvLEN_set(tmpstr, SvCUR(tmpstr) + 1);
        SvPV_set(tmpstr, (char *)Tarn_safesysrealloc(SvPVX(tmpstr), SvLEN(tmpstr)));
    }
    SvREFCNT_dec(herewas);
    // The body is marked UTF-8 only if it really is well-formed; the terminator search works on
    // bytes and checks nothing of the kind.
    if (!S_in_bytes()) {
        if (src_utf8 && Tarn_is_utf8_string((const U8 *)SvPVX(tmpstr), SvCUR(tmpstr)))
            SvUTF8_on(tmpstr);
        else if (TL_encoding)
            Tarn_sv_recode_to_utf8(tmpstr, TL_encoding);
    }
    ps->quoted_text = tmpstr;
    ps->token_value.ival = op_type;
    return s;
}

/* ---------------------------------------------------------------------------------------------------------
   Input operators
   --------------------------------------------------------------------------------------------------------- */

/* The package of a lexical declared with our, else null. */
static HV *S_our_stash(PADOFFSET po)
{
    // A null result also covers names declared with my, which the caller then reads from the pad.
    SV *name = AvARRAY(TL_comppad_name)[po];
    return name && SvPAD_OUR(name) ? SvOURSTASH(name) : nullptr;
}

/* The overriding readline sub, when one was imported into the current package or CORE::GLOBAL. */
static GV *S_readline_override(void)
{
    // Only an imported sub counts. A package that merely defines a sub called readline does not
    // change the operator.
    GV *gv = Tarn_gv_fetchpvn_flags("readline", 8, GVarg_NOADD_NOINIT | GVarg_NOTQUAL, SVt_PVCV);
    if (gv && SvTYPE(gv) == SVt_PVGV && GvCVu(gv) && GvIMPORTED_CV(gv))
        return gv;
    if (TL_globalstash) {
        SV **gvp = hv_fetch(TL_globalstash, "readline", 8, 0);
        if (gvp && (gv = (GV *)*gvp) && isGV_with_GP(gv) && GvCVu(gv) && GvIMPORTED_CV(gv))
            return gv;
    }
    return nullptr;
}

/* readline over the handle op, or the overriding sub called with it. */
static OP *S_readline_op(OP *handle, GV *override, bool special)
{
    if (override) {
        // The handle comes first and the code reference last in the call's list.
        return Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED,
                            Tarn_append_elem(OP_LIST, handle, Tarn_newCVREF(0, Tarn_newGVOP(OP_GV, 0, override))));
    }
    return Tarn_newUNOP(OP_READLINE, special ? OPf_SPECIAL : 0, handle);
}

// Reads <...> and decides between a handle and a file glob. For a handle the finished readline op
// goes to pending_op with OP_NULL, so Tarn_toke_sublex_start returns it as it is. For a glob the
// text is scanned again as a bracketed string.
char *Tarn_toke_scan_inputsymbol(char *start)
{
    parser_state *ps = PS;
    const bool src_utf8 = Tarn_lex_bufutf8();
    char *s = start;
    // The closing bracket has to be on the same line, so the search is limited to the next
    // newline.
    char *end = (char *)memchr(s, '\n', (size_t)(ps->buf_end - s));
    if (!end)
        end = ps->buf_end;
    I32 len;
    char *d = ps->tokenbuf;
    s = Tarn_delimcpy(d, d + sizeof ps->tokenbuf, s + 1, end, '>', &len);
    if (len >= (I32)sizeof ps->tokenbuf)
        Tarn_croak("Excessively long <> operator");
    if (s >= end)
        Tarn_croak("Unterminated <> operator");
    s++;

    /* A handle: an optional '$' and then only word characters, ''' and ':'. */
    if (*d == '$' && d[1])
        d++;
    for (;;) {
        STRLEN n = S_word_char_len(d, src_utf8);
        if (n)
            d += n;
        else if (*d == '\'' || *d == ':')
            d++;
        else
            break;
    }
    // The walk over name characters has to cover the entire text. <STDIN> and <$fh> reach the end
    // and are handles; <*.c> stops at 0 and <$x{a}> stops at the brace, so both are globs. In <$>
    // no name follows, the dollar is not skipped, and 0 differs from 1.
    if (d - ps->tokenbuf != len) {
        ps->token_value.ival = OP_GLOB;
        s = Tarn_toke_scan_str(start, false, false);
        if (!s)
            Tarn_croak("Glob not terminated");
        return s;
    }

    d = ps->tokenbuf;
    // An empty <> reads from ARGV. The five bytes include the NUL.
    if (!len)
        Copy("ARGV", d, 5, char);
    GV *override = S_readline_override();
    OP *result;
    if (*d == '$') {
        PADOFFSET tmp = Tarn_pad_findmy(d, strlen(d), 0);
        HV *stash = tmp != NOT_IN_PAD ? S_our_stash(tmp) : nullptr;
        // A name declared with our stands for a package variable, so the full name is formed from
        // the declaring package and the skipped dollar: $fh in package Foo becomes Foo::fh.
        if (stash) {
            const char *pkg = Tarn_hv_name(stash);
            SV *sym = Tarn_sv_2mortal(Tarn_newSVpvf("%s::%s", pkg, d + 1));
            d = SvPVX(sym);
            tmp = NOT_IN_PAD;
            GV *gv = Tarn_gv_fetchpvn_flags(d, strlen(d), TL_in_eval ? (GVarg_ADDMULTI | GVarg_ADDINEVAL) : GVarg_ADDMULTI, SVt_PV);
            result = S_readline_op(Tarn_newUNOP(OP_RV2SV, 0, Tarn_newGVOP(OP_GV, 0, gv)), override, true);
        } else if (tmp != NOT_IN_PAD) {
            // A my variable is read through its pad slot, without any symbol lookup.
            OP *padop = Tarn_newOP(OP_PADSV, 0);
            padop->op_targ = tmp;
            result = S_readline_op(padop, override, true);
        } else {
            GV *gv = Tarn_gv_fetchpvn_flags(d + 1, strlen(d + 1), TL_in_eval ? (GVarg_ADDMULTI | GVarg_ADDINEVAL) : GVarg_ADDMULTI, SVt_PV);
            result = S_readline_op(Tarn_newUNOP(OP_RV2SV, 0, Tarn_newGVOP(OP_GV, 0, gv)), override, true);
        }
    } else {
        GV *gv = Tarn_gv_fetchpvn_flags(d, strlen(d), GVarg_ADD, SVt_PVIO);
        result = S_readline_op(Tarn_newGVOP(OP_GV, 0, gv), override, false);
    }
    ps->pending_op = result;
    ps->token_value.ival = OP_NULL;
    return s;
}

/* ---------------------------------------------------------------------------------------------------------
   Format lines
   --------------------------------------------------------------------------------------------------------- */

/* A line that is '.' followed only by spaces, tabs and CRs up to a newline or the end. */
static bool S_format_end_line(const char *s, const char *send)
{
    if (*s != '.')
        return false;
    const char *t = s + 1;
    while (t < send && (*t == ' ' || *t == '\t' || *t == '\r'))
        t++;
    return t >= send || *t == '\n';
}

// Gathers picture lines of a format until one contains a field, then queues tokens for a formline
// call on them. The arguments of the fields are on the following line, which is why gathering
// stops there. If nothing was gathered, the text position is stored instead, and an ending dot
// also resets the format's bracket depth.
char *Tarn_toke_scan_formline(char *s)
{
    parser_state *ps = PS;
    char *eol;
    SV *stuff = Tarn_newSVpvn("", 0);
    bool needargs = false;
    bool eofmt = false;

    while (!needargs) {
        if (S_format_end_line(s, ps->buf_end)) {
            eofmt = true;
            break;
        }
        // Text from an eval is all in the buffer, so the line is cut out at its newline, which is
        // kept. Otherwise the buffer holds just the current line.
        if (TL_in_eval && !ps->input) {
            eol = (char *)memchr(s, '\n', (size_t)(ps->buf_end - s));
            if (!eol++)
                eol = ps->buf_end;
        } else {
            ps->buf_end = SvPVX(ps->linestr) + SvCUR(ps->linestr);
            eol = ps->buf_end;
        }
        // Lines beginning with # are comments and are dropped, but still passed and counted below.
        if (*s != '#') {
            bool stop = false;
            for (char *t = s; t < eol; t++) {
                // A line with ~~ is repeated as a unit, so it must not share a picture with lines
                // gathered before it. It is left unread for the next call, and a field already
                // noticed on it is forgotten, because its arguments belong to that call.
                if (*t == '~' && t[1] == '~' && SvCUR(stuff)) {
                    stop = true;
                    break;
                }
                if (*t == '@' || *t == '^')
                    needargs = true;
            }
            if (stop) {
                needargs = false;
                break;
            }
            if (eol > s) {
                Tarn_sv_catpvn(stuff, s, (STRLEN)(eol - s));
                STRLEN n = SvCUR(stuff);
                if (n >= 2 && SvPVX(stuff)[n - 1] == '\n' && SvPVX(stuff)[n - 2] == '\r') {
                    SvPVX(stuff)[n - 2] = '\n';
                    SvCUR_set(stuff, n - 1);
                    SvPVX(stuff)[n - 1] = '\0';
                }
            } else {
                break;
            }
        }
        s = eol;
        if (ps->input) {
            ps->bufptr = ps->buf_end;
            // The line is raised just for the read, then lowered again before Tarn_toke_incline is
            // given the new line.
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
            bool got = Tarn_lex_next_chunk(0);
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) - 1);
            s = ps->bufptr;
            if (!got)
                break;
        }
        Tarn_toke_incline(s);
    }
    if (SvCUR(stuff)) {
        ps->expect = EXPECT_TERM;
        // With fields, the next line is ordinary code holding the arguments, joined on by a comma.
        // Without them, the lexer goes straight on to another picture line.
        if (needargs) {
            ps->lexer_state = LEXST_NORMAL;
            ps->forced_vals[ps->forced_count].ival = 0;
            Tarn_toke_force_next(',');
        } else {
            ps->lexer_state = LEXST_FORMAT_LINE;
        }
        if (!S_in_bytes()) {
            if (Tarn_lex_bufutf8() && Tarn_is_utf8_string((const U8 *)SvPVX(stuff), SvCUR(stuff)))
                SvUTF8_on(stuff);
            else if (TL_encoding)
                Tarn_sv_recode_to_utf8(stuff, TL_encoding);
        }
        // The tokens are queued in the reverse of reading order: comma, picture, then the formline
        // operator, which comes out first. Each value has to be stored at forced_count before its
        // token is forced.
        ps->forced_vals[ps->forced_count].opval = Tarn_newSVOP(OP_CONST, 0, stuff);
        Tarn_toke_force_next(TOK_TERM);
        ps->forced_vals[ps->forced_count].ival = OP_FORMLINE;
        Tarn_toke_force_next(TOK_LISTOP);
    } else {
        SvREFCNT_dec(stuff);
        if (eofmt)
            ps->format_bracket_depth = 0;
        ps->bufptr = s;
    }
    return s;
}
