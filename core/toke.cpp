// toke.cpp: the tokenizer: one token per call, from the forced-token queue, the interpolation states or the
// text of the line buffer: operators, brackets and sigils, words, keywords and barewords, the end of the
// buffer with the start-up code, documentation and the #! line.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "tarn.h"
#include "startup.h"
#include "op_build.h"
#include "toke.h"
#include "toke_scan.h"

static const char S_warn_nosemi[] = "Semicolon seems to be missing";
static const char S_warn_reserved[] = "Unquoted string \"%s\" may clash with future reserved word";

static void S_cline(void)
{
    if (CopLINE(TL_curcop) < PL->statement_line)
        PL->statement_line = CopLINE(TL_curcop);
}

/* Returning a token: set expect, leave bufptr after its text. */
#define RETURN_TOK(tok, exp) return (PL->expect = (U8)(exp), PL->bufptr = s, (I32)(tok))
#define TOKEN(tok) return (PL->bufptr = s, (I32)(tok))
#define OPERATOR(tok) RETURN_TOK(tok, EXPECT_TERM)
#define AOPERATOR(tok) return (PL->expect = EXPECT_TERM, PL->bufptr = s, Tarn_toke_ao(tok))
#define PREBLOCK(tok) RETURN_TOK(tok, EXPECT_BLOCK)
#define PRETERMBLOCK(tok) RETURN_TOK(tok, EXPECT_TERM_BLOCK)
#define PREREF(tok) RETURN_TOK(tok, EXPECT_REF)
#define TERM(tok) return (S_cline(), PL->expect = EXPECT_OPERATOR, PL->bufptr = s, (I32)(tok))
#define LOP(f, x) return Tarn_toke_lop(f, x, s)
#define FORCE_VAL(field, v) (PL->forced_vals[PL->forced_count].field = (v))

static I32 S_uni(I32 f, U8 x, char *s)
{
    PL->token_value.ival = f;
    PL->expect = x;
    PL->bufptr = s;
    PL->last_unary = PL->prev_bufptr;
    PL->last_listop_type = (U16)f;
    if (*s == '(')
        return TOK_UNARY_PAREN;
    s = Tarn_toke_skipspace(s);
    return *s == '(' ? TOK_UNARY_PAREN : TOK_UNARY;
}

static void S_force_tok(I32 type, I32 ival)
{
    FORCE_VAL(ival, ival);
    Tarn_toke_force_next(type);
}

/* ---- the keywords of the common shapes ---- */

enum kw_shape {
    KWS_NONE = 0,
    KWS_UNI,      /* named unary, a term next */
    KWS_UNIDOR,   /* named unary, "//" after it is defined-or */
    KWS_LOP,      /* list operator, a term next */
    KWS_LOPREF,   /* list operator, a handle, block or sub name may come first */
    KWS_NULLARY,  /* built-in without arguments */
    KWS_LOOPX,    /* loop exit, a label may follow */
    KWS_WORDOP,   /* an operator written as a word */
    KWS_STMT_LINE /* statement keyword carrying the line */
};

struct kw_simple {
    U8 shape;
    U16 op; /* op type, or the token for KWS_WORDOP and KWS_STMT_LINE */
    U16 wordop_value;
};

/* S_kw_simple: the shape of every keyword code, indexed by code, generated from keywords.tbl. */
#include "keyword_shapes.inc"

static const struct kw_simple *S_kw_lookup(I32 code)
{
    return code >= 1 && code <= KW_COUNT && S_kw_simple[code].shape != KWS_NONE ? &S_kw_simple[code] : nullptr;
}

/* ---- the end of the buffer, the start-up code and the #! line ---- */

/* Every position at the start of the text, buf_end at its end; last_unary and last_listop cleared. */
static void S_reset_pointers(void)
{
    char *buf = SvPVX(PL->linestr);
    PL->line_start = PL->bufptr = PL->prev_bufptr = PL->prev2_bufptr = buf;
    PL->buf_end = buf + SvCUR(PL->linestr);
    PL->last_unary = PL->last_listop = nullptr;
}

/* The code the switches put in front of the first line. */
static void S_build_preamble(void)
{
    SV *const linestr = PL->linestr;
    Tarn_sv_setpvn(linestr, "", 0);
    if (TL_tarndb) {
        const char *const pdb = getenv("TARN5DB");
        if (pdb && !TL_tainting) {
            Tarn_sv_catpv(linestr, pdb);
            Tarn_sv_catpvn(linestr, ";", 1);
        } else {
            errno = 0;
            Tarn_sv_catpv(linestr, "BEGIN { require 'tarn5db.tl' };");
        }
    }
    if (TL_preambleav) {
        SV **const svp = AvARRAY(TL_preambleav);
        SV **const end = svp + AvFILLp(TL_preambleav) + 1;
        for (SV **p = svp; p < end; p++) {
            Tarn_sv_catsv_flags(linestr, *p, 0);
            Tarn_sv_catpvn(linestr, ";", 1);
        }
        SvREFCNT_dec(TL_preambleav);
        TL_preambleav = nullptr;
    }
    if (TL_minus_E)
        Tarn_sv_catpv(linestr, "use feature ':5.12';");
    if (TL_minus_n || TL_minus_p) {
        Tarn_sv_catpv(linestr, "LINE: while (<>) {");
        if (TL_minus_l)
            Tarn_sv_catpv(linestr, "chomp;");
        if (TL_minus_a) {
            if (TL_minus_F) {
                const char *const sp = TL_splitstr;
                if ((*sp == '/' || *sp == '\'' || *sp == '"') && strchr(sp + 1, *sp)) {
                    Tarn_sv_catpvf(linestr, "our @F=split(%s);", sp);
                } else {
                    /* The pattern is quoted with NUL bytes, every backslash doubled. */
                    Tarn_sv_catpvn(linestr, "our @F=split(q\0", 15);
                    for (const char *p = sp; *p; p++) {
                        if (*p == '\\')
                            Tarn_sv_catpvn(linestr, "\\", 1);
                        Tarn_sv_catpvn(linestr, p, 1);
                    }
                    Tarn_sv_catpvn(linestr, "\0);", 3);
                }
            } else {
                Tarn_sv_catpv(linestr, "our @F=split(' ');");
            }
        }
    }
    Tarn_sv_catpvn(linestr, "\n", 1);
    S_reset_pointers();
    if ((TL_tarndb & (TARNDB_LINE | TARNDB_SAVESRC)) && TL_curstash != TL_debstash)
        Tarn_toke_update_debugger_info(linestr, nullptr, 0);
}

/* Replaces the process with the interpreter a #! line names (not reached when -c is given). */
TARN_NORETURN static void S_exec_other_interpreter(char *ipath, char *ipathend, char *d)
{
    char **newargv;
    const int argc = TL_origargc;
    if ((size_t)argc + 3 > (size_t)-1 / sizeof(char *))
        Tarn_croak_memory_wrap();
    Newx(newargv, (size_t)argc + 3, char *);
    *ipathend = '\0';
    int n = 0;
    newargv[n++] = ipath;
    const char *const rest = d;
    if (rest && *rest) {
        char *w = (char *)rest;
        while (*w == ' ' || *w == '\t')
            w++;
        char *we = w;
        while (*we && !isSPACE(*we))
            we++;
        if (we > w) {
            *we = '\0';
            newargv[n++] = w;
        }
    }
    for (int i = 1; i < argc; i++)
        newargv[n++] = TL_origargv[i];
    newargv[n] = nullptr;
    sigaction(SIGFPE, &TL_sigfpe_saved, nullptr);
    execv(ipath, newargv);
    signal(SIGFPE, SIG_IGN);
    Safefree(newargv);
    Tarn_croak("Can't exec %s", ipath);
}

/* The first line of a file: a #! line with its switches. Returns true when the buffer was emptied so that
   the start-up code of newly given switches is built and the line read again. */
static bool S_interpreter_line(char *s)
{
    char *d = s + 2;
    while (*d == ' ' || *d == '\t')
        d++;
    char *const ipath = d;
    while (*d && !isSPACE(*d))
        d++;
    char *const ipathend = d;
    char *found = strstr(s, "tarn -");
    if (!found)
        found = strstr(s, "tarn");
    if (!found) {
        if (*s == '#' && ipathend > ipath && !TL_minus_c && !strstr(s, "indir") && TL_origargv &&
            TL_origargv[0] && strstr(TL_origargv[0], "tarn")) {
            /* Under taint checks the script is never handed to another program. */
            if (TL_tainting)
                Tarn_croak("Can't exec %s", ipath);
            S_exec_other_interpreter(ipath, ipathend, d);
        }
        return false;
    }
    d = found;
    while (*d && !isSPACE(*d))
        d++;
    while (*d == ' ' || *d == '\t')
        d++;
    if (*d++ != '-')
        return false;
    const bool oldpdb = TL_tarndb != 0;
    const bool oldn = TL_minus_n;
    const bool oldp = TL_minus_p;
    const bool old_doswitches = TL_doswitches;
    const char *sw = d;
    while (sw && *sw) {
        while (*sw == '-')
            sw++;
        if (!*sw || isSPACE(*sw))
            break;
        const char *const swstart = sw;
        bool too_late = false;
        if (*sw == 'M' || *sw == 'm') {
            too_late = true;
        } else if (*sw == 'C') {
            const char *opt = sw + 1;
            if (Tarn_parse_unicode_opts(&opt) != TL_unicode)
                too_late = true;
        }
        if (too_late) {
            const char *e = swstart;
            while (*e && !isSPACE(*e))
                e++;
            Tarn_croak("Too late for \"-%.*s\" option", (int)(e - swstart), swstart);
        }
        sw = Tarn_moreswitches(sw);
        if (sw) {
            while (*sw == ' ' || *sw == '\t')
                sw++;
        }
    }
    if (TL_doswitches && !old_doswitches) {
        int argc = TL_origargc - 1;
        char **argv = TL_origargv + 1;
        while (argc > 0 && argv[0][0] == '-' && argv[0][1]) {
            argc--;
            argv++;
        }
        Tarn_init_argv_symbols(argc, argv);
    }
    if (((TL_tarndb & (TARNDB_LINE | TARNDB_SAVESRC)) && !oldpdb) || ((TL_minus_n || TL_minus_p) && !(oldn || oldp))) {
        Tarn_sv_setpvn(PL->linestr, "", 0);
        S_reset_pointers();
        PL->preamble_done = false;
        if (TL_tarndb & (TARNDB_LINE | TARNDB_SAVESRC))
            Tarn_gv_fetchfile(TL_origfilename ? TL_origfilename : "-");
        return true;
    }
    return false;
}

/* Outcome of reading the next chunk of a file. */
enum next_line_result { NL_CONTINUE, NL_RETURN_SEMI, NL_FORMAT_LINE, NL_RESTART };

static enum next_line_result S_read_next_line(bool force_eof)
{
    bool first = true;
    STRLEN start_off = 0; /* where lexing goes on after a byte-order mark */
    do {
        PL->bufptr = PL->buf_end;
        CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
        const bool got = Tarn_lex_next_chunk(force_eof ? LEXF_FORCE_EOF : 0);
        CopLINE_set(TL_curcop, CopLINE(TL_curcop) - 1);
        if (!got)
            return NL_RETURN_SEMI;
        char *const buf = SvPVX(PL->linestr);
        if (first && PL->input && CopLINE(TL_curcop) == 0) {
            const U8 c0 = (U8)buf[0];
            if ((c0 == 0 || c0 == 0xEF || c0 >= 0xFE || (SvCUR(PL->linestr) > 1 && buf[1] == 0)) &&
                Tarn_TarnIO_tell(PL->input) == (Off_t)SvCUR(PL->linestr)) {
                PL->buf_end = buf + SvCUR(PL->linestr);
                char *const after_bom = Tarn_toke_swallow_bom((U8 *)buf);
                start_off = (STRLEN)(after_bom - SvPVX(PL->linestr));
            }
        }
        first = false;
        if (TL_doextract) {
            const char *const t = SvPVX(PL->linestr);
            if (t[0] == '=' && strnEQ(t, "=cut", 4) && !isALPHA(t[4])) {
                Tarn_sv_setpvn(PL->linestr, "", 0);
                S_reset_pointers();
                TL_doextract = false;
            }
        }
        if (PL->input)
            Tarn_toke_incline(SvPVX(PL->linestr) + start_off);
        force_eof = false;
    } while (TL_doextract);
    S_reset_pointers();
    PL->line_start = PL->bufptr = PL->prev_bufptr = PL->prev2_bufptr = SvPVX(PL->linestr) + start_off;
    if (CopLINE(TL_curcop) == 1 && !TL_in_eval) {
        char *s = PL->bufptr;
        while (s < PL->buf_end && isSPACE(*s))
            s++;
        if (*s == ':' && s[1] != ':')
            s++;
        if (s[0] == '#' && s[1] == '!' && S_interpreter_line(s))
            return NL_RESTART;
    }
    if (PL->format_bracket_depth && PL->bracket_depth <= PL->format_bracket_depth) {
        PL->lexer_state = LEXST_FORMAT_LINE;
        return NL_FORMAT_LINE;
    }
    return NL_CONTINUE;
}

/* ---- the unrecognized character ---- */

TARN_NORETURN static void S_unrecognized(const char *s)
{
    const char *const ls = PL->line_start;
    const bool utf = Tarn_toke_source_is_utf8();
    STRLEN column = utf ? Tarn_utf8_length((const U8 *)ls, (const U8 *)s) : (STRLEN)(s - ls);
    const char *ctx = ls;
    if (column > 10) {
        ctx = s;
        for (int n = 0; n < 10 && ctx > ls; n++) {
            ctx--;
            if (utf)
                while (ctx > ls && ((U8)*ctx & 0xC0) == 0x80)
                    ctx--;
        }
    }
    Tarn_croak("Unrecognized character \\x%02X; marked by <-- HERE after %.*s<-- HERE near column %d", (U8)*s,
               (int)(s - ctx), ctx, (int)column + 1);
}

/* ---- file tests ---- */

static I32 S_filetest_op(char c)
{
    switch (c) {
    case 'r': return OP_FTEREAD;
    case 'w': return OP_FTEWRITE;
    case 'x': return OP_FTEEXEC;
    case 'o': return OP_FTEOWNED;
    case 'R': return OP_FTRREAD;
    case 'W': return OP_FTRWRITE;
    case 'X': return OP_FTREXEC;
    case 'O': return OP_FTROWNED;
    case 'e': return OP_FTIS;
    case 'z': return OP_FTZERO;
    case 's': return OP_FTSIZE;
    case 'f': return OP_FTFILE;
    case 'd': return OP_FTDIR;
    case 'l': return OP_FTLINK;
    case 'p': return OP_FTPIPE;
    case 'S': return OP_FTSOCK;
    case 'u': return OP_FTSUID;
    case 'g': return OP_FTSGID;
    case 'k': return OP_FTSVTX;
    case 'b': return OP_FTBLK;
    case 'c': return OP_FTCHR;
    case 't': return OP_FTTTY;
    case 'T': return OP_FTTEXT;
    case 'B': return OP_FTBINARY;
    case 'M': return OP_FTMTIME;
    case 'A': return OP_FTATIME;
    case 'C': return OP_FTCTIME;
    default: return 0;
    }
}

/* ---- "{": block, subscript or anonymous hash; "}" ---- */

void Tarn_toke_push_bracket(U8 what)
{
    if (PL->bracket_depth > 100 || PL->bracket_depth >= BRACKET_STACK_START) {
        /* Room is made before every push: deep nesting grows the stack, never writes past it. */
        Renew(PL->bracket_stack, (size_t)PL->bracket_depth + 10, char);
    }
    PL->bracket_stack[PL->bracket_depth++] = (char)what;
}

/* After a "{" that might hold an anonymous hash: the first term inside decides. Returns true for a hash. */
static bool S_looks_like_anon_hash(char *s)
{
    char *t = s;
    if (*s == '\'' || *s == '"' || *s == '`') {
        const char q = *s;
        for (t++; t < PL->buf_end && *t != q; t++)
            if (*t == '\\' && t + 1 < PL->buf_end && (t[1] == q || t[1] == '\\'))
                t++;
        if (t < PL->buf_end) /* past the closing quote; an unclosed string stops at the end */
            t++;
    } else if (*s == 'q') {
        if (++t < PL->buf_end && (*t == 'q' || *t == 'x'))
            ++t;
        if (t < PL->buf_end && isALNUM(*t)) {
            t = s;
            while (t < PL->buf_end && isALNUM(*t))
                t++;
        } else {
            while (t < PL->buf_end && isSPACE(*t))
                t++;
            /* "q =>" is a hash at once */
            if (*t == '=' && t[1] == '>')
                return true;
            static const char brackets[] = "([{< )]}> )]}>";
            const char open = *t;
            const char *const b = strchr(brackets, open);
            const char close = (b && open) ? brackets[(b - brackets) + 5] : open;
            int brackets_depth = 0;
            if (t < PL->buf_end) {
                for (t++; t < PL->buf_end; t++) {
                    if (*t == '\\' && t + 1 < PL->buf_end && open != '\\')
                        t++;
                    else if (*t == open && open != close)
                        brackets_depth++;
                    else if (*t == close && --brackets_depth < 0)
                        break;
                }
                if (t < PL->buf_end)
                    t++;
            }
        }
    } else {
        while (t < PL->buf_end && isALNUM(*t))
            t++;
    }
    while (t < PL->buf_end && isSPACE(*t))
        t++;
    if (*t == ',' && (!isLOWER(*s) || *s == 'q'))
        return true;
    return *t == '=' && t[1] == '>';
}

/* ---- attribute lists ---- */

static bool S_attr_ends_list(const char *w, STRLEN len)
{
    static const char *const enders[] = {"and", "for", "foreach", "if", "or", "unless", "until", "while"};
    if (!isLOWER(*w))
        return false;
    for (const char *e : enders)
        if (strlen(e) == len && memEQ(e, w, len))
            return true;
    return false;
}

/* Reads an attribute list after ":". Returns the token to hand out. */
static I32 S_attribute_list(char *s, bool after_term)
{
    OP *attrs = nullptr;
    char *const colon_end = s;
    s = Tarn_toke_skipspace(s);
    while (Tarn_toke_is_idfirst(s)) {
        STRLEN len;
        char *const word = s;
        s = Tarn_toke_scan_word(s, PL->tokenbuf, sizeof PL->tokenbuf, false, &len);
        if (S_attr_ends_list(PL->tokenbuf, len)) {
            s = word;
            break;
        }
        SV *sv = nullptr;
        if (*s == '(') {
            char *const after = Tarn_toke_scan_str(s, true, true);
            if (!after) {
                PL->bufptr = s;
                if (attrs)
                    Tarn_op_free(attrs);
                Tarn_yyerror("Unterminated attribute parameter in attribute list");
                return 0;
            }
            sv = Tarn_newSVpvn(PL->tokenbuf, len);
            Tarn_sv_catsv_flags(sv, PL->quoted_text, 0);
            SvREFCNT_dec(PL->quoted_text);
            PL->quoted_text = nullptr;
            s = after;
            attrs = Tarn_append_elem(OP_LIST, attrs, Tarn_newSVOP(OP_CONST, 0, sv));
        } else if (len == 6 && memEQ(PL->tokenbuf, "unique", 6)) {
            if (PL->in_declaration == KW_our) {
                if (Tarn_ckwarn_d(WARN_DEPRECATED))
                    Tarn_warner(packWARN(WARN_DEPRECATED), "Use of :unique is deprecated");
            } else {
                Tarn_croak("The 'unique' attribute may only be applied to 'our' variables");
            }
        } else if (!PL->in_declaration && len == 6 && memEQ(PL->tokenbuf, "lvalue", 6)) {
            CvFLAGS(TL_compcv) |= CVf_LVALUE;
        } else if (!PL->in_declaration && len == 6 && memEQ(PL->tokenbuf, "method", 6)) {
            CvFLAGS(TL_compcv) |= CVf_METHOD;
        } else if (!PL->in_declaration && len == 6 && memEQ(PL->tokenbuf, "locked", 6)) {
            if (Tarn_ckwarn_d(WARN_DEPRECATED))
                Tarn_warner(packWARN(WARN_DEPRECATED), "Use of :locked is deprecated");
        } else {
            attrs = Tarn_append_elem(OP_LIST, attrs,
                                     Tarn_newSVOP(OP_CONST, 0, Tarn_toke_newSV_maybe_utf8(PL->tokenbuf, len)));
        }
        char *const before_space = s;
        s = Tarn_toke_skipspace(s);
        if (*s == ':' && s[1] != ':')
            s = Tarn_toke_skipspace(s + 1);
        else if (s == before_space)
            break;
    }
    const char term_chars[] = ";}=)";
    const bool ok = after_term ? (*s && strchr(term_chars, *s)) : (*s == ';' || *s == '}' || *s == '{');
    if (!ok) {
        if (after_term && !attrs) {
            /* back off: the ":" is an operator after all, and the text after it is read again */
            s = colon_end;
            RETURN_TOK(':', EXPECT_TERM);
        }
        const char q = *s == '\'' ? '"' : '\'';
        PL->bufptr = s;
        if (*s)
            Tarn_yyerror(Tarn_toke_form("Invalid separator character %c%c%c in attribute list", q, (U8)*s, q));
        else
            Tarn_yyerror("Unterminated attribute list");
        if (attrs)
            Tarn_op_free(attrs);
        RETURN_TOK(':', EXPECT_TERM);
    }
    if (attrs)
        Tarn_toke_force_op(attrs, TOK_TERM);
    PL->bufptr = s;
    return TOK_ATTR_COLON;
}

/* ---- sub and format declarations ---- */

/* The name of the sub being compiled, made on first use. */
static SV *S_subname(void)
{
    if (!TL_subname)
        TL_subname = Tarn_newSVpvn("main", 4);
    return TL_subname;
}

static void S_set_subname_anon(void)
{
    Tarn_sv_setpv(S_subname(), TL_curstash ? "__ANON__" : "__ANON__::__ANON__");
}

static void S_check_prototype(const char *proto, STRLEN len)
{
    bool bad_proto = false, in_brackets = false, after_slash = false, underscore = false;
    char greedy = 0;
    bool proto_after_greedy = false;
    for (STRLEN i = 0; i < len; i++) {
        const char c = proto[i];
        if (!strchr("$@%*;[]&\\_", c)) {
            bad_proto = true;
        } else {
            if (underscore) {
                if (c != ';')
                    bad_proto = true;
                underscore = false;
            }
            if (c == '[')
                in_brackets = true;
            else if (c == ']')
                in_brackets = false;
            else if ((c == '@' || c == '%') && !after_slash && !in_brackets) {
                greedy = c;
            } else if (c == '_') {
                underscore = true;
            }
            if (greedy && c != '@' && c != '%' && c != ';' && !proto_after_greedy) {
                proto_after_greedy = true;
            } else if (greedy && (c == '@' || c == '%') && i > 0 && !proto_after_greedy && proto[i] != greedy) {
                proto_after_greedy = true;
            }
            after_slash = c == '\\';
        }
    }
    if (proto_after_greedy)
        Tarn_warner(packWARN(WARN_ILLEGAL_PROTOTYPE), "Prototype after '%c' for %-p : %s", greedy, TL_subname, proto);
    if (bad_proto)
        Tarn_warner(packWARN(WARN_ILLEGAL_PROTOTYPE), "Illegal character %sin prototype for %-p : %s",
                    underscore || strchr(proto, '_') ? "after '_' " : "", TL_subname, proto);
}

static I32 S_sub_declaration(char *s, I32 key, I32 decl)
{
    s = Tarn_toke_skipspace(s);
    bool have_name = false;
    U8 attr_expect;
    char *nameat = s;
    if (Tarn_toke_is_idfirst(s) || *s == '\'' || (*s == ':' && s[1] == ':')) {
        STRLEN len;
        PL->expect = EXPECT_BLOCK;
        attr_expect = EXPECT_ATTR_BLOCK;
        char *const d = Tarn_toke_scan_word(s, PL->tokenbuf, sizeof PL->tokenbuf, true, &len);
        SV *const subname = S_subname();
        if (memchr(PL->tokenbuf, ':', len)) {
            Tarn_sv_setpvn(subname, PL->tokenbuf, len);
        } else {
            if (TL_curstname)
                Tarn_sv_setsv_flags(subname, TL_curstname, 0);
            else
                Tarn_sv_setpvn(subname, "main", 4);
            Tarn_sv_catpvn(subname, "::", 2);
            Tarn_sv_catpvn(subname, PL->tokenbuf, len);
        }
        s = Tarn_toke_skipspace(d);
        have_name = true;
    } else {
        if (decl == KW_my)
            Tarn_croak("Missing name in \"my sub\"");
        PL->expect = EXPECT_TERM_BLOCK;
        attr_expect = EXPECT_ATTR_TERM;
        Tarn_sv_setpvn(S_subname(), "?", 1);
    }
    if (key == KW_format) {
        if (*s == '=')
            PL->format_bracket_depth = PL->bracket_depth + 1;
        if (have_name)
            (void)Tarn_toke_force_word(nameat, TOK_BAREWORD, false, true, true);
        OPERATOR(TOK_FORMAT);
    }
    SV *proto_sv = nullptr;
    if (*s == '(') {
        char *const after = Tarn_toke_scan_str(s, false, false);
        if (!after)
            Tarn_croak("Prototype not terminated");
        proto_sv = PL->quoted_text;
        PL->quoted_text = nullptr;
        /* white space is not part of a prototype */
        char *p = SvPVX(proto_sv), *d = p;
        const char *const e = p + SvCUR(proto_sv);
        for (; p < e; p++)
            if (!isSPACE(*p))
                *d++ = *p;
        *d = '\0';
        SvCUR_set(proto_sv, (STRLEN)(d - SvPVX(proto_sv)));
        if (Tarn_ckwarn(WARN_ILLEGAL_PROTOTYPE))
            S_check_prototype(SvPVX(proto_sv), SvCUR(proto_sv));
        s = Tarn_toke_skipspace(after);
    }
    if (*s == ':' && s[1] != ':') {
        PL->expect = attr_expect;
    } else if (*s != '{' && key == KW_sub) {
        if (!have_name)
            Tarn_croak("Illegal declaration of anonymous subroutine");
        else if (*s != ';' && *s != '}')
            Tarn_croak("Illegal declaration of subroutine %-p", TL_subname);
    }
    if (proto_sv)
        Tarn_toke_force_op(Tarn_newSVOP(OP_CONST, 0, proto_sv), TOK_TERM);
    if (!have_name) {
        S_set_subname_anon();
        TOKEN(TOK_ANONSUB);
    }
    (void)Tarn_toke_force_word(nameat, TOK_BAREWORD, false, true, true);
    if (decl == KW_my)
        TOKEN(TOK_LEXICAL_SUB);
    TOKEN(TOK_SUB);
}

/* ---- words ---- */

static OP *S_bare_const(SV *sv)
{
    OP *const o = Tarn_newSVOP(OP_CONST, 0, sv);
    o->op_private = OPpCONST_BARE;
    return o;
}

/* __END__ and __DATA__ in a file: the DATA handle of the package reads the rest of the source. */
static void S_take_over_data(I32 tmp)
{
    const char *pname = "main";
    if (tmp == KW___DATA__ && TL_curstash && HvNAME_get(TL_curstash))
        pname = HvNAME_get(TL_curstash);
    SV *const name = Tarn_sv_2mortal(Tarn_newSVpvf("%s::DATA", pname));
    GV *const gv = Tarn_gv_fetchpvn_flags(SvPVX(name), SvCUR(name), GVarg_ADDMULTI, SVt_PVIO);
    GvFLAGS(gv) |= GVf_MULTI;
    if (!GvIOp(gv))
        GvIOp(gv) = (IO *)Tarn_newSV_type(SVt_PVIO);
    IO *const io = GvIOp(gv);
    IoIFP(io) = PL->input;
    const int fd = Tarn_TarnIO_fileno(PL->input);
    if (fd >= 0) {
        const int fl = fcntl(fd, F_GETFD);
        if (fl >= 0)
            fcntl(fd, F_SETFD, fd >= 3 ? (fl | FD_CLOEXEC) : (fl & ~FD_CLOEXEC));
    }
    IoTYPE(io) = PL->input == Tarn_TarnIO_stdin() ? '-' : '<';
    if (!(CopHINTS(TL_curcop) & HINT_BYTES)) {
        if (SvUTF8(PL->linestr) || (TL_hints & HINT_UTF8)) {
            TarnIO_apply_layers(PL->input, nullptr, ":utf8");
        } else if (TL_encoding) {
            /* The layer is named by the encoding object's "name" method, called in scalar context. */
            dSP;
            ENTER;
            SAVETMPS;
            PUSHMARK(sp);
            XPUSHs(TL_encoding);
            PUTBACK;
            Tarn_call_method("name", G_SCALAR);
            SPAGAIN;
            SV *const encname = POPs;
            PUTBACK;
            SV *const layer = Tarn_sv_2mortal(Tarn_newSVpvf(":encoding(%-p)", encname));
            TarnIO_apply_layers(PL->input, nullptr, SvPVX(layer));
            FREETMPS;
            LEAVE;
        }
    }
    PL->input = nullptr;
}

/* ---- the lexer states ---- */

/* Between two parts of an interpolated string: a comma inside a pattern (the parts stay a list), else the
   concatenation operator. */
static I32 S_interp_joiner(char *s, bool comma)
{
    if (comma)
        OPERATOR(',');
    PL->token_value.ival = OP_CONCAT;
    AOPERATOR(TOK_ADDITIVE);
}

/* LEXST_QUEUED: the newest forced token; the deferred state and expect come back with the last one. */
static I32 S_next_forced(void)
{
    yy_parser *const p = PL;
    p->forced_count--;
    p->token_value = p->forced_vals[p->forced_count];
    if (!p->forced_count) {
        p->lexer_state = p->deferred_state;
        p->expect = p->deferred_expect;
        p->deferred_state = LEXST_NORMAL;
    }
    return p->forced_types[p->forced_count];
}

/* LEXST_CASE_MOD: a backslash and a case modifier letter, or the end of the text. */
static I32 S_case_modifier(void)
{
    yy_parser *const p = PL;
    if (p->bufptr == p->buf_end || p->bufptr[1] == 'E') {
        if (p->case_depth) {
            const char oldmod = p->case_stack[--p->case_depth];
            p->case_stack[p->case_depth] = '\0';
            if (p->bufptr != p->buf_end && (oldmod == 'L' || oldmod == 'U' || oldmod == 'Q')) {
                p->bufptr += 2;
                p->lexer_state = LEXST_INTERP_TEXT;
            }
            return ')';
        }
        if (p->bufptr != p->buf_end)
            p->bufptr += 2;
        p->lexer_state = LEXST_INTERP_TEXT;
        return Tarn_yylex();
    }
    char *s = p->bufptr + 1;
    if (s[1] == '\\' && s[2] == 'E') {
        p->bufptr = s + 3;
        p->lexer_state = LEXST_INTERP_TEXT;
        return Tarn_yylex();
    }
    if ((*s == 'L' || *s == 'U') && strnEQ(s + 1, "\\", 1) && (s[2] == (*s == 'L' ? 'u' : 'l'))) {
        const char c = s[2];
        s[2] = *s;
        *s = c;
    }
    if ((*s == 'L' || *s == 'U') && (strchr(p->case_stack, 'L') || strchr(p->case_stack, 'U'))) {
        p->case_stack[--p->case_depth] = '\0';
        return ')';
    }
    if (p->case_depth > 10)
        Renew(p->case_stack, (size_t)p->case_depth + 2, char);
    p->case_stack[p->case_depth++] = *s;
    p->case_stack[p->case_depth] = '\0';
    p->lexer_state = LEXST_INTERP_TEXT;
    S_force_tok('(', 0);
    I32 f;
    switch (*s) {
    case 'l': f = OP_LCFIRST; break;
    case 'u': f = OP_UCFIRST; break;
    case 'L': f = OP_LC; break;
    case 'U': f = OP_UC; break;
    case 'Q': f = OP_QUOTEMETA; break;
    default: Tarn_croak("panic: yylex");
    }
    S_force_tok(TOK_LISTOP_PAREN, f);
    p->bufptr = s + 1;
    if (p->interp_count) {
        p->interp_count = 0;
        return S_interp_joiner(p->bufptr, p->case_depth == 1 && p->pattern_op);
    }
    return Tarn_yylex();
}

/* LEXST_VAR_START: an interpolated variable begins; an array is read as a join with the list separator. */
static I32 S_var_start(void)
{
    yy_parser *const p = PL;
    if (p->bufptr == p->buf_end)
        return Tarn_toke_sublex_done();
    p->expect = EXPECT_TERM;
    p->interp_join = *p->bufptr == '@';
    p->lexer_state = LEXST_IN_VAR;
    if (p->interp_join) {
        S_force_tok(',', 0);
        Tarn_toke_force_ident("\"", '$');
        S_force_tok('$', 0);
        S_force_tok('(', 0);
        S_force_tok(TOK_LISTOP_PAREN, OP_JOIN);
    }
    if (p->interp_count++)
        return S_interp_joiner(p->bufptr, !p->case_depth && p->pattern_op);
    return Tarn_yylex();
}

/* LEXST_INTERP_TEXT: the constant run of an interpolated string up to the next variable or modifier. */
static I32 S_interp_text(void)
{
    yy_parser *const p = PL;
    char *s;
    if (p->bufptr == p->buf_end)
        return Tarn_toke_sublex_done();
    if (SvTYPE(p->linestr) >= SVt_PVIV && SvIVX(p->linestr) == '\'') {
        SV *sv = Tarn_newSVsv(p->linestr);
        if (!p->pattern_op)
            sv = Tarn_toke_tokeq(sv);
        else if (p->pattern_op && (TL_hints & HINT_OVERLOAD_PATTERN))
            sv = Tarn_toke_new_constant(nullptr, 0, "qr", 2, sv, sv, "q", 1);
        p->token_value.opval = Tarn_newSVOP(OP_CONST, 0, sv);
        s = p->buf_end;
    } else {
        s = Tarn_toke_scan_const(p->bufptr);
        p->lexer_state = *s == '\\' ? LEXST_CASE_MOD : LEXST_VAR_START;
    }
    if (s != p->bufptr) {
        p->expect = EXPECT_TERM;
        Tarn_toke_force_op(p->token_value.opval, TOK_TERM);
        p->bufptr = s;
        if (p->interp_count++)
            return S_interp_joiner(s, !p->case_depth && p->pattern_op);
    }
    return Tarn_yylex();
}

/* LEXST_VAR_END: the end of an interpolated variable: the join call closes; an evaluated replacement must
   have been read whole. */
static I32 S_var_end(void)
{
    yy_parser *const p = PL;
    if (p->interp_join) {
        p->interp_join = false;
        p->lexer_state = LEXST_INTERP_TEXT;
        return ')';
    }
    if (p->quote_op == OP_SUBST && p->linestr == p->subst_replacement && p->subst_replacement &&
        (SvFLAGS(p->subst_replacement) & SVf_REPL_EVAL)) {
        if (p->bufptr != p->buf_end)
            Tarn_croak("Bad evalled substitution pattern");
        p->subst_replacement = nullptr;
    }
    return S_interp_text();
}

/* ---- the end of the buffer, lines and comments ---- */

/* What a step returns when it made no token: tokenising goes on at the position it left. */
#define LEX_GO_ON (-1)

static I32 S_first_char(char *s, bool force_eof);

/* Reading the next chunk of the file, also when the input is to end now (force_eof). Returns a token, or
   LEX_GO_ON with *sp at the new text. */
static I32 S_next_chunk(char **sp, bool *force_eof)
{
    yy_parser *const p = PL;
    switch (S_read_next_line(*force_eof)) {
    case NL_RETURN_SEMI:
        p->bufptr = p->buf_end;
        return ';';
    case NL_FORMAT_LINE:
        return Tarn_yylex();
    case NL_RESTART:
        *sp = p->bufptr;
        return LEX_GO_ON;
    case NL_CONTINUE:
        break;
    }
    *force_eof = false;
    *sp = p->bufptr;
    return LEX_GO_ON;
}

/* ^D, ^Z, __END__ and __DATA__: the input ends here; what follows is read as after the last chunk. */
static I32 S_forced_eof(char *s)
{
    bool force_eof = true;
    const I32 tok = S_next_chunk(&s, &force_eof);
    return tok != LEX_GO_ON ? tok : S_first_char(s, force_eof);
}

/* A NUL: the end of a string source, a NUL inside the text, or the end of the buffer, where the start-up
   code or the next chunk comes in. */
static I32 S_end_of_buffer(char **sp, bool *force_eof)
{
    yy_parser *const p = PL;
    char *s = *sp;
    if (!p->input) {
        p->last_unary = p->last_listop = nullptr;
        if (p->bracket_depth) {
            if (p->format_bracket_depth)
                Tarn_yyerror("Format not terminated");
            else
                Tarn_yyerror("Missing right curly or square bracket");
        }
        TOKEN(0);
    }
    if (s < p->buf_end) { /* a NUL in the middle of the text */
        *sp = s + 1;
        return LEX_GO_ON;
    }
    p->last_unary = p->last_listop = nullptr;
    if (!TL_in_eval && !p->preamble_done) {
        p->preamble_done = true;
        S_build_preamble();
        *sp = p->bufptr;
        return LEX_GO_ON;
    }
    return S_next_chunk(sp, force_eof);
}

/* A newline or "#": in file text the rest of the buffer is dropped and the next line read; in a string
   source or an interpolated expression the position moves past the next newline. */
static I32 S_line_end(char **sp)
{
    yy_parser *const p = PL;
    char *s = *sp;
    if (p->lexer_state == LEXST_NORMAL && !(TL_in_eval && !p->input)) {
        *s = '\0';
        p->buf_end = s;
        SvCUR_set(p->linestr, (STRLEN)(s - SvPVX(p->linestr)));
        return LEX_GO_ON;
    }
    if (*s == '#' && s == p->line_start && TL_in_eval && !p->input) {
        CopLINE_set(TL_curcop, CopLINE(TL_curcop) - 1);
        Tarn_toke_incline(s);
    }
    char *d = s;
    while (d < p->buf_end && *d != '\n')
        d++;
    if (d < p->buf_end)
        d++;
    else if (d > p->buf_end)
        Tarn_croak("panic: input overflow");
    s = d;
    Tarn_toke_incline(s);
    if (p->format_bracket_depth && p->bracket_depth <= p->format_bracket_depth) {
        p->bufptr = s;
        p->lexer_state = LEXST_FORMAT_LINE;
        return Tarn_yylex();
    }
    *sp = s;
    return LEX_GO_ON;
}

/* "=" and a letter at the start of a line where a statement starts: documentation, skipped up to "=cut". */
static char *S_skip_documentation(char *s)
{
    yy_parser *const p = PL;
    if (TL_in_eval && !p->input) {
        char *const d = p->buf_end;
        while (s < d) {
            if (*s++ == '\n') {
                Tarn_toke_incline(s);
                if (strnEQ(s, "=cut", 4)) {
                    s = strchr(s, '\n');
                    s = s ? s + 1 : d;
                    Tarn_toke_incline(s);
                    return s;
                }
            }
        }
        return s;
    }
    TL_doextract = true;
    return p->buf_end;
}

/* ---- operators ---- */

/* A quote-like construct becomes a term: statement_line is lowered, an operator is expected after it, and its
   text is tokenised as a level of its own. */
static I32 S_sublex_term(char *s)
{
    S_cline();
    PL->expect = EXPECT_OPERATOR;
    PL->bufptr = s;
    return Tarn_toke_sublex_start();
}

/* "-" and a letter not followed by a word character: a file test, or a minus before the quoted letter when
   "=>" follows. LEX_GO_ON for any other letter (the minus is read as usual). */
static I32 S_file_test(char *s)
{
    yy_parser *const p = PL;
    const char ftst_letter = s[1];
    s++;
    p->bufptr = s;
    char *d = s + 1;
    while (d < p->buf_end && (*d == ' ' || *d == '\t'))
        d++;
    if (*d == '=' && d[1] == '>') {
        /* "-e => 1": a minus before the quoted letter; lexing goes on after the letter */
        s = Tarn_toke_force_word(p->bufptr, TOK_BAREWORD, false, false, false);
        OPERATOR('-');
    }
    p->last_unary = p->prev_bufptr;
    const I32 ftst = S_filetest_op(ftst_letter);
    if (!ftst)
        return LEX_GO_ON;
    if (ftst == OP_FTMTIME || ftst == OP_FTATIME || ftst == OP_FTCTIME)
        Tarn_gv_fetchpvn_flags("\024", 1, GVarg_ADD, SVt_PV);
    p->last_listop_type = (U16)ftst;
    p->token_value.ival = ftst;
    s++;
    RETURN_TOK(TOK_UNARY, EXPECT_TERM_OR_DOR);
}

/* A sign where a term is expected: a unary minus or plus, ambiguous only when white space follows the sign
   or none precedes it. */
static I32 S_unary_sign(char *s)
{
    if (isSPACE(s[1]) || !isSPACE(*PL->bufptr)) {
        PL->bufptr = s;
        Tarn_toke_check_uni();
    }
    const char sign = *s++;
    OPERATOR(sign);
}

static I32 S_minus(char *s)
{
    yy_parser *const p = PL;
    if (s[1] && isALPHA(s[1]) && !isALNUM(s[2])) {
        const I32 tok = S_file_test(s);
        if (tok != LEX_GO_ON)
            return tok;
    }
    const char nextch = s[1];
    if (nextch == '-') {
        s += 2;
        if (p->expect == EXPECT_OPERATOR)
            TERM(TOK_POST_DEC);
        OPERATOR(TOK_PRE_DEC);
    }
    if (nextch == '>') {
        s += 2;
        s = Tarn_toke_skipspace(s);
        if (Tarn_toke_is_idfirst(s)) {
            s = Tarn_toke_force_word(s, TOK_METHOD, false, true, false);
            TOKEN(TOK_ARROW);
        }
        if (*s == '$')
            OPERATOR(TOK_ARROW);
        TERM(TOK_ARROW);
    }
    if (p->expect == EXPECT_OPERATOR) {
        s++;
        p->token_value.ival = OP_SUBTRACT;
        AOPERATOR(TOK_ADDITIVE);
    }
    return S_unary_sign(s);
}

static I32 S_plus(char *s)
{
    yy_parser *const p = PL;
    if (s[1] == '+') {
        s += 2;
        if (p->expect == EXPECT_OPERATOR)
            TERM(TOK_POST_INC);
        OPERATOR(TOK_PRE_INC);
    }
    if (p->expect == EXPECT_OPERATOR) {
        s++;
        p->token_value.ival = OP_ADD;
        AOPERATOR(TOK_ADDITIVE);
    }
    return S_unary_sign(s);
}

/* "*": multiplication or power after a term, else a glob. */
static I32 S_star(char *s)
{
    yy_parser *const p = PL;
    if (p->expect != EXPECT_OPERATOR) {
        s = Tarn_toke_scan_ident(s, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, true);
        p->expect = EXPECT_OPERATOR;
        Tarn_toke_force_ident(p->tokenbuf + 1, '*');
        if (!p->tokenbuf[1])
            PREREF('*');
        TERM('*');
    }
    s++;
    if (*s == '*') {
        s++;
        p->token_value.ival = OP_POW;
        AOPERATOR(TOK_POWER);
    }
    p->token_value.ival = OP_MULTIPLY;
    AOPERATOR(TOK_MULTIPLICATIVE);
}

/* "%": modulo after a term, else a hash. */
static I32 S_percent(char *s)
{
    yy_parser *const p = PL;
    if (p->expect == EXPECT_OPERATOR) {
        ++s;
        p->token_value.ival = OP_MODULO;
        AOPERATOR(TOK_MULTIPLICATIVE);
    }
    p->tokenbuf[0] = '%';
    s = Tarn_toke_scan_ident(s, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, true);
    if (!p->tokenbuf[1])
        PREREF('%');
    p->ident_pending = '%';
    TERM('%');
}

/* ":" (not "::"): an attribute list after a declaration or a sub's name, else the operator. */
static I32 S_colon(char *s)
{
    yy_parser *const p = PL;
    s++;
    if ((p->expect == EXPECT_OPERATOR && p->in_declaration && p->lexer_state == LEXST_NORMAL) ||
        p->expect == EXPECT_ATTR_BLOCK || p->expect == EXPECT_ATTR_TERM) {
        const bool after_term = p->expect == EXPECT_OPERATOR;
        if (after_term && *s == '=' && Tarn_ckwarn_d(WARN_DEPRECATED))
            Tarn_warner(packWARN(WARN_DEPRECATED), "Use of := for an empty attribute list is deprecated");
        if (p->expect == EXPECT_ATTR_BLOCK)
            p->expect = EXPECT_BLOCK;
        else if (p->expect == EXPECT_ATTR_TERM)
            p->expect = EXPECT_TERM_BLOCK;
        return S_attribute_list(s, after_term);
    }
    OPERATOR(':');
}

/* "(": right after a list operator or named unary, the position before it still counts for a file handle. */
static I32 S_left_paren(char *s)
{
    yy_parser *const p = PL;
    if (p->last_listop == p->prev2_bufptr || p->last_unary == p->prev2_bufptr)
        p->prev_bufptr = p->prev2_bufptr;
    else
        p->expect = EXPECT_TERM;
    s = Tarn_toke_skipspace(s + 1);
    TOKEN('(');
}

/* After the closing bracket of an interpolated variable's subscript: another subscript, an arrow, or its end. */
static void S_var_subscript_end(const char *s)
{
    yy_parser *const p = PL;
    if (p->lexer_state == LEXST_IN_VAR && p->bracket_depth == 0) {
        if (*s == '-' && s[1] == '>')
            p->lexer_state = LEXST_VAR_END_MAYBE;
        else if (*s != '[' && *s != '{')
            p->lexer_state = LEXST_VAR_END;
    }
}

static I32 S_square_close(char *s)
{
    yy_parser *const p = PL;
    s++;
    if (p->bracket_depth <= 0)
        Tarn_yyerror("Unmatched right square bracket");
    else
        --p->bracket_depth;
    S_var_subscript_end(s);
    TERM(']');
}

/* ---- curly brackets ---- */

/* In a subscript, a word or a minus and a word alone before the "}" is a string key: it is forced (with the
   minus after it). Returns where lexing goes on. */
static char *S_subscript_word(char *s)
{
    yy_parser *const p = PL;
    while (s < p->buf_end && (*s == ' ' || *s == '\t'))
        s++;
    char *d = s;
    p->tokenbuf[0] = '\0';
    if (d < p->buf_end && *d == '-') {
        p->tokenbuf[0] = '-';
        d++;
        while (d < p->buf_end && (*d == ' ' || *d == '\t'))
            d++;
    }
    if (d < p->buf_end && Tarn_toke_is_idfirst(d)) {
        char tmpbuf[TOKENBUF_SIZE];
        STRLEN wlen;
        char *const wend = Tarn_toke_scan_word(d, tmpbuf, sizeof tmpbuf, false, &wlen);
        char *e = wend;
        while (e < p->buf_end && (*e == ' ' || *e == '\t'))
            e++;
        if (*e == '}') {
            const char minus = p->tokenbuf[0] == '-';
            s = Tarn_toke_force_word(s + minus, TOK_BAREWORD, false, true, false);
            if (minus)
                S_force_tok('-', 0);
        }
    }
    return s;
}

/* "{": the opening of a block, a subscript or an anonymous hash; the expect value to restore at its "}" is
   pushed. */
static I32 S_left_bracket(char *s)
{
    yy_parser *const p = PL;
    s++;
    switch (p->expect) {
    case EXPECT_TERM:
        if (p->format_bracket_depth) {
            s--;
            PRETERMBLOCK(TOK_DO);
        }
        Tarn_toke_push_bracket(p->prev2_bufptr == p->last_listop ? EXPECT_TERM : EXPECT_OPERATOR);
        OPERATOR(TOK_ANON_HASH);
    case EXPECT_OPERATOR:
        s = S_subscript_word(s);
        /* FALLTHROUGH */
    case EXPECT_ATTR_BLOCK:
    case EXPECT_BLOCK:
        Tarn_toke_push_bracket(EXPECT_STATEMENT);
        p->expect = EXPECT_STATEMENT;
        break;
    case EXPECT_ATTR_TERM:
    case EXPECT_TERM_BLOCK:
        Tarn_toke_push_bracket(EXPECT_OPERATOR);
        p->expect = EXPECT_STATEMENT;
        break;
    default:
        Tarn_toke_push_bracket(p->prev2_bufptr == p->last_listop ? EXPECT_TERM : EXPECT_OPERATOR);
        s = Tarn_toke_skipspace(s);
        if (*s == '}') {
            if (p->expect == EXPECT_REF && p->lexer_state == LEXST_IN_VAR) {
                p->expect = EXPECT_TERM;
                s++;
                p->bufptr = s;
                Tarn_yyerror("syntax error");
                break;
            }
            OPERATOR(TOK_ANON_HASH);
        }
        if (S_looks_like_anon_hash(s))
            OPERATOR(TOK_ANON_HASH);
        if (p->expect == EXPECT_REF) {
            p->expect = EXPECT_TERM;
        } else {
            p->bracket_stack[p->bracket_depth - 1] = EXPECT_STATEMENT;
            p->expect = EXPECT_STATEMENT;
        }
        break;
    }
    p->token_value.ival = (I32)CopLINE(TL_curcop);
    if (isSPACE(*s) || *s == '#')
        p->statement_line = (U32)-1;
    TOKEN('{');
}

/* "}": the pushed expect value comes back; the parser gets ";" and then "}". */
static I32 S_right_bracket(char *s)
{
    yy_parser *const p = PL;
    s++;
    if (p->bracket_depth <= 0) {
        Tarn_yyerror("Unmatched right curly bracket");
    } else {
        p->expect = (U8)p->bracket_stack[--p->bracket_depth];
    }
    if (p->bracket_depth < p->format_bracket_depth && p->lexer_state != LEXST_IN_VAR)
        p->format_bracket_depth = 0;
    if (p->lexer_state == LEXST_IN_VAR && p->bracket_depth == 0 && (p->expect & BRACKET_IDENT)) {
        p->expect &= ~BRACKET_IDENT;
        p->lexer_state = LEXST_VAR_END;
        p->bufptr = s;
        return Tarn_yylex();
    }
    S_var_subscript_end(s);
    if (p->expect & BRACKET_IDENT) {
        p->expect &= ~BRACKET_IDENT;
        p->bufptr = s;
        return Tarn_yylex();
    }
    S_force_tok('}', 0);
    TOKEN(';');
}

/* LEXST_FORMAT_LINE: the picture and argument lines of a format; its end closes the format's bracket. */
static I32 S_format_line(void)
{
    yy_parser *const p = PL;
    p->lexer_state = LEXST_NORMAL;
    char *s = Tarn_toke_scan_formline(p->bufptr);
    if (!p->format_bracket_depth)
        return S_right_bracket(s);
    OPERATOR(';');
}

/* "&&", the bitwise and after a term, else a sub call with "&". */
static I32 S_ampersand(char *s)
{
    yy_parser *const p = PL;
    s++;
    if (*s == '&') {
        s++;
        AOPERATOR(TOK_AND);
    }
    if (p->expect == EXPECT_OPERATOR) {
        if (p->bufptr == p->line_start && Tarn_toke_is_idfirst(s) && Tarn_ckwarn(WARN_SEMICOLON)) {
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) - 1);
            Tarn_warner(packWARN(WARN_SEMICOLON), "%s", S_warn_nosemi);
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
        }
        p->token_value.ival = OP_BIT_AND;
        AOPERATOR(TOK_BIT_AND);
    }
    p->tokenbuf[0] = '&';
    s = Tarn_toke_scan_ident(s - 1, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, true);
    if (!p->tokenbuf[1])
        PREREF('&');
    p->expect = EXPECT_OPERATOR;
    Tarn_toke_force_ident(p->tokenbuf + 1, '&');
    p->token_value.ival = OPpENTERSUB_AMPER << 8;
    S_cline();
    TOKEN('&');
}

static I32 S_bar(char *s)
{
    s++;
    if (*s == '|') {
        s++;
        AOPERATOR(TOK_OR);
    }
    PL->token_value.ival = OP_BIT_OR;
    AOPERATOR(TOK_BIT_OR);
}

/* "=" and what follows it: the comparisons, the fat comma, the binding, documentation at the start of a
   statement, the body of a format, or the assignment. Documentation returns LEX_GO_ON with *sp after it. */
static I32 S_equals(char **sp)
{
    yy_parser *const p = PL;
    char *s = *sp + 1;
    const char nextch = *s;
    if (nextch == '=') {
        s++;
        p->token_value.ival = OP_EQ;
        OPERATOR(TOK_EQUALITY);
    }
    if (nextch == '>') {
        s++;
        OPERATOR(',');
    }
    if (nextch == '~') {
        s++;
        p->token_value.ival = OP_MATCH;
        OPERATOR(TOK_BIND);
    }
    if (nextch && strchr("+-*/%.^&|<", nextch) && isSPACE(s[1]) && Tarn_ckwarn(WARN_SYNTAX))
        Tarn_warner(packWARN(WARN_SYNTAX), "Reversed %c= operator", (int)nextch);
    if (p->expect == EXPECT_STATEMENT && isALPHA(nextch) && (s - 1 == p->line_start || s[-2] == '\n')) {
        *sp = S_skip_documentation(s);
        return LEX_GO_ON;
    }
    if (p->bracket_depth < p->format_bracket_depth) {
        const char *d = s;
        while (d < p->buf_end && (*d == ' ' || *d == '\t' || *d == '\r'))
            d++;
        if (*d == '\n' || *d == '#') {
            p->expect = EXPECT_BLOCK;
            return S_left_bracket(s - 1);
        }
    }
    p->token_value.ival = 0;
    OPERATOR(TOK_ASSIGN);
}

static I32 S_bang(char *s)
{
    yy_parser *const p = PL;
    s++;
    const char nextch = *s;
    if (nextch == '=') {
        s++;
        /* "$x !=~ /pat/" compares with the negated match, which is hardly what was meant */
        if (*s == '~' && Tarn_ckwarn(WARN_SYNTAX)) {
            const char *t = s + 1;
            while (t < p->buf_end && isSPACE(*t))
                t++;
            if (*t == '/' || *t == '?' || ((*t == 'm' || *t == 's' || *t == 'y') && !isALNUM(t[1])) ||
                (*t == 't' && t[1] == 'r' && !isALNUM(t[2])))
                Tarn_warner(packWARN(WARN_SYNTAX), "!=~ should be !~");
        }
        p->token_value.ival = OP_NE;
        OPERATOR(TOK_EQUALITY);
    }
    if (nextch == '~') {
        s++;
        p->token_value.ival = OP_NOT;
        OPERATOR(TOK_BIND);
    }
    OPERATOR('!');
}

/* "<" or ">" after a term: the shift when the character is doubled, "<=>", the comparison with "=", or the
   plain comparison. */
static I32 S_relational(char *s, I32 shift_op, I32 or_equal_op, I32 op)
{
    yy_parser *const p = PL;
    const char c = *s++;
    const char nextch = *s++;
    if (nextch == c) {
        p->token_value.ival = shift_op;
        AOPERATOR(TOK_SHIFT);
    }
    if (nextch == '=') {
        if (c == '<' && *s == '>') {
            s++;
            p->token_value.ival = OP_NCMP;
            OPERATOR(TOK_EQUALITY);
        }
        p->token_value.ival = or_equal_op;
        OPERATOR(TOK_RELATIONAL);
    }
    s--;
    p->token_value.ival = op;
    OPERATOR(TOK_RELATIONAL);
}

/* "<": a here-document, readline or glob where a term is expected; else a shift or a comparison. */
static I32 S_less(char *s)
{
    yy_parser *const p = PL;
    if (p->expect != EXPECT_OPERATOR) {
        if (s[1] != '<' && !strchr(s, '>')) {
            p->bufptr = s;
            Tarn_toke_check_uni();
        }
        if (s[1] == '<')
            s = Tarn_toke_scan_heredoc(s);
        else
            s = Tarn_toke_scan_inputsymbol(s);
        return S_sublex_term(s);
    }
    return S_relational(s, OP_LEFT_SHIFT, OP_LE, OP_LT);
}

/* ---- sigils ---- */

/* The warnings about the subscript after a scalar's name: a comma in a square-bracket subscript, and an
   unquoted sub name assigned to an element of %SIG. */
static void S_element_warnings(const char *s)
{
    yy_parser *const p = PL;
    if (*s == '[') {
        if (!Tarn_ckwarn(WARN_SYNTAX))
            return;
        const char *t = s + 1;
        while (isSPACE(*t) || isALNUM(*t) || *t == '$')
            t++;
        if (*t++ == ',') {
            const char *const sub = s + 1;
            const char *e = t;
            while (*e && *e != ']')
                e++;
            Tarn_warner(packWARN(WARN_SYNTAX), "Multidimensional syntax %.*s not supported",
                        (int)(e - sub + 2 > 0 ? e - sub + 2 : 0), s);
        }
    } else if (strEQ(p->tokenbuf + 1, "SIG") && Tarn_ckwarn(WARN_SYNTAX)) {
        const char *t = strchr(s, '}');
        if (t && (t = strchr(t, '='))) {
            char tmpbuf[TOKENBUF_SIZE];
            t++;
            while (isSPACE(*t))
                t++;
            if (isIDFIRST(*t)) {
                STRLEN wl;
                char *const we = Tarn_toke_scan_word((char *)t, tmpbuf, sizeof tmpbuf, true, &wl);
                const char *e = we;
                while (isSPACE(*e))
                    e++;
                GV *const cgv = Tarn_gv_fetchpvn_flags(tmpbuf, wl, 0, SVt_PVCV);
                if (*e == ';' && cgv && GvGP(cgv) && GvCV(cgv))
                    Tarn_warner(packWARN(WARN_SYNTAX), "You need to quote \"%s\"", tmpbuf);
            }
        }
    }
}

/* A scalar right after a list operator, with white space after it: whether what follows makes it the
   operator's file handle. */
static bool S_starts_handle_operand(char *s)
{
    const char c = *s;
    if (c && strchr("$@\"'`q", c))
        return true;
    if (c && strchr("&*<%", c) && Tarn_toke_is_idfirst(s + 1))
        return true;
    if (Tarn_toke_is_idfirst(s)) {
        char tmpbuf[TOKENBUF_SIZE];
        STRLEN wl;
        Tarn_toke_scan_word(s, tmpbuf, sizeof tmpbuf, true, &wl);
        const I32 k = Tarn_keyword(tmpbuf, (I32)wl, false);
        const I32 ka = k < 0 ? -k : k;
        return !k || !(ka == KW_x || ka == KW_eq || ka == KW_ne || ka == KW_gt || ka == KW_lt || ka == KW_ge ||
                       ka == KW_le || ka == KW_cmp);
    }
    if (isDIGIT(c))
        return true;
    if (c == '.' && isDIGIT(s[1]))
        return true;
    if ((c == '?' || c == '-' || c == '+') && !isSPACE(s[1]) && s[1] != '=')
        return true;
    if (c == '/' && !isSPACE(s[1]) && s[1] != '/' && s[1] != '=')
        return true;
    return c == '<' && s[1] == '<' && !isSPACE(s[2]) && s[2] != '=';
}

/* "$#name", the last index of an array. */
static I32 S_last_index(char *s)
{
    yy_parser *const p = PL;
    p->tokenbuf[0] = '@';
    s = Tarn_toke_scan_ident(s + 1, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, false);
    if (p->expect == EXPECT_OPERATOR)
        Tarn_toke_no_op("Array length", s);
    if (!p->tokenbuf[1])
        PREREF(TOK_LAST_INDEX);
    p->expect = EXPECT_OPERATOR;
    p->ident_pending = '#';
    TOKEN(TOK_LAST_INDEX);
}

/* "$[", the array base: a constant of the value the statement's hints hold. */
static I32 S_array_base(char *s)
{
    IV base = 0;
    if (CopHINTS(TL_curcop) & HINT_ARYBASE) {
        SV *const b = Tarn_refcounted_he_fetch(TL_curcop->cop_hints_hash, nullptr, "$[", 2, 0, 0);
        if (b && SvOK(b))
            base = SvIV(b);
    }
    OP *const o = Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(base));
    o->op_private |= OPpCONST_ARYBASE;
    PL->token_value.opval = o;
    TERM(TOK_TERM);
}

static I32 S_dollar(char *s)
{
    yy_parser *const p = PL;
    if (p->expect == EXPECT_OPERATOR && p->format_bracket_depth && p->format_bracket_depth == p->bracket_depth)
        return Tarn_toke_deprecate_commaless_var_list();
    if (s[1] == '#' && (Tarn_toke_is_idfirst(s + 2) || (s[2] && strchr("{$:+-", s[2]))))
        return S_last_index(s);
    p->tokenbuf[0] = '$';
    s = Tarn_toke_scan_ident(s, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, false);
    if (p->expect == EXPECT_OPERATOR)
        Tarn_toke_no_op("Scalar", s);
    if (!p->tokenbuf[1]) {
        if (s == p->buf_end)
            Tarn_yyerror("Final $ should be \\$ or $name");
        PREREF('$');
    }
    if (p->tokenbuf[1] == '[' && !p->tokenbuf[2])
        return S_array_base(s);
    char *const d = s;
    const bool islop = p->last_listop == p->prev2_bufptr;
    if (p->lexer_state == LEXST_NORMAL || p->bracket_depth)
        s = Tarn_toke_skipspace(s);
    if ((p->expect != EXPECT_REF || islop) && Tarn_toke_intuit_more(s)) {
        if (*s == '[')
            p->tokenbuf[0] = '@';
        else if (*s == '{')
            p->tokenbuf[0] = '%';
        if (*s == '[' || *s == '{')
            S_element_warnings(s);
    }
    p->expect = EXPECT_OPERATOR;
    if (p->lexer_state == LEXST_NORMAL && isSPACE((char)*d) && islop && p->last_listop_type != OP_GREPSTART &&
        S_starts_handle_operand(s))
        p->expect = EXPECT_TERM;
    p->ident_pending = '$';
    TOKEN('$');
}

static I32 S_at(char *s)
{
    yy_parser *const p = PL;
    char *const sigil = s; /* where the element's text starts, for the slice warning */
    if (p->expect == EXPECT_OPERATOR)
        Tarn_toke_no_op("Array", s);
    p->tokenbuf[0] = '@';
    s = Tarn_toke_scan_ident(s, p->buf_end, p->tokenbuf + 1, sizeof p->tokenbuf - 1, false);
    if (!p->tokenbuf[1])
        PREREF('@');
    if (p->lexer_state == LEXST_NORMAL)
        s = Tarn_toke_skipspace(s);
    if ((p->expect != EXPECT_REF || p->prev2_bufptr == p->last_listop) && Tarn_toke_intuit_more(s)) {
        if (*s == '{')
            p->tokenbuf[0] = '%';
        /* A one-element slice such as @a[0] or @h{k}: only a real subscript qualifies. */
        if ((*s == '[' || *s == '{') && Tarn_ckwarn(WARN_SYNTAX)) {
            const char *t = s + 1;
            while (*t && (isALNUM(*t) || strchr(" \t$#+-'\"", *t)))
                t++;
            if (*t == '}' || *t == ']') {
                t++;
                Tarn_warner(packWARN(WARN_SYNTAX), "Scalar value %.*s better written as $%.*s",
                            (int)(t - sigil), sigil, (int)(t - sigil - 1), sigil + 1);
            }
        }
    }
    p->ident_pending = '@';
    TERM('@');
}

/* ---- patterns, numbers and strings ---- */

/* "/" and "?": the defined-or, division or the conditional after a term; else a pattern. */
static I32 S_slash(char *s)
{
    yy_parser *const p = PL;
    if ((p->expect == EXPECT_TERM_OR_DOR || p->expect == EXPECT_OPERATOR) && s[0] == '/' && s[1] == '/') {
        s += 2;
        AOPERATOR(TOK_DEFINED_OR);
    }
    if (p->expect == EXPECT_OPERATOR) {
        const I32 tmp = *s++;
        if (tmp == '/') {
            p->token_value.ival = OP_DIVIDE;
            AOPERATOR(TOK_MULTIPLICATIVE);
        }
        OPERATOR(tmp);
    }
    if (p->prev2_bufptr == p->last_unary && p->last_unary &&
        !(strnEQ(p->last_unary, "study", 5) && !isALNUM(p->last_unary[5]))) {
        p->bufptr = s;
        Tarn_toke_check_uni();
    }
    s = Tarn_toke_scan_pat(s, OP_MATCH);
    return S_sublex_term(s);
}

static I32 S_number(char *s)
{
    s = Tarn_scan_num(s, &PL->token_value);
    if (PL->expect == EXPECT_OPERATOR)
        Tarn_toke_no_op("Number", s);
    TERM(TOK_TERM);
}

/* ".": the end of a format, the ellipsis, a range, the concatenation, or a number. */
static I32 S_dot(char *s)
{
    yy_parser *const p = PL;
    if (p->format_bracket_depth && p->format_bracket_depth == p->bracket_depth &&
        (s == p->line_start || s[-1] == '\n') && (s[1] == '\n' || (s[1] == '\r' && s[2] == '\n'))) {
        p->format_bracket_depth = 0;
        p->expect = EXPECT_STATEMENT;
        return S_right_bracket(s);
    }
    if (p->expect == EXPECT_STATEMENT && s[1] == '.' && s[2] == '.') {
        s += 3;
        OPERATOR(TOK_ELLIPSIS);
    }
    if (p->expect == EXPECT_OPERATOR || !isDIGIT(s[1])) {
        const I32 tmp = *s++;
        if (*s == tmp) {
            s++;
            if (*s == tmp) {
                s++;
                p->token_value.ival = 128;
            } else
                p->token_value.ival = 0;
            OPERATOR(TOK_RANGE);
        }
        p->token_value.ival = OP_CONCAT;
        AOPERATOR(TOK_ADDITIVE);
    }
    return S_number(s);
}

/* A single- or double-quoted string. In a double-quoted one, a "$", "@", backslash or byte above 0x7f makes
   it a string to interpolate. */
static I32 S_quoted_string(char *s)
{
    yy_parser *const p = PL;
    const bool interpolates = *s == '"';
    s = Tarn_toke_scan_str(s, false, false);
    if (p->expect == EXPECT_OPERATOR) {
        if (p->format_bracket_depth && p->format_bracket_depth == p->bracket_depth)
            return Tarn_toke_deprecate_commaless_var_list();
        Tarn_toke_no_op("String", s);
    }
    if (!s)
        Tarn_toke_missingterm(nullptr);
    p->token_value.ival = OP_CONST;
    if (interpolates) {
        const char *t = SvPVX(p->quoted_text);
        const char *const e = t + SvCUR(p->quoted_text);
        for (; t < e; t++)
            if (*t == '$' || *t == '@' || *t == '\\' || (U8)*t >= 0x80) {
                p->token_value.ival = OP_STRINGIFY;
                break;
            }
    }
    return S_sublex_term(s);
}

static I32 S_backticks(char *s)
{
    s = Tarn_toke_scan_str(s, false, false);
    if (PL->expect == EXPECT_OPERATOR)
        Tarn_toke_no_op("Backticks", s);
    if (!s)
        Tarn_toke_missingterm(nullptr);
    Tarn_toke_readpipe_override();
    return S_sublex_term(s);
}

static I32 S_backslash(char *s)
{
    s++;
    if (PL->quote_op && isDIGIT(*s) && Tarn_ckwarn(WARN_SYNTAX))
        Tarn_warner(packWARN(WARN_SYNTAX), "Can't use \\%c to mean $%c in expression", *s, *s);
    if (PL->expect == EXPECT_OPERATOR)
        Tarn_toke_no_op("Backslash", s);
    OPERATOR(TOK_BACKSLASH);
}

/* "v" and a digit: a version literal when the digits are followed by "." and a digit, or stand alone where a
   term is expected and no sub of that name exists. LEX_GO_ON when the "v" starts a word. */
static I32 S_version_literal(char *s)
{
    yy_parser *const p = PL;
    char *start = s + 2;
    while (isDIGIT(*start) || *start == '_')
        start++;
    if (*start == '.' && isDIGIT(start[1])) {
        s = Tarn_scan_num(s, &p->token_value);
        TERM(TOK_TERM);
    }
    if ((p->expect == EXPECT_TERM || p->expect == EXPECT_REF || p->expect == EXPECT_STATEMENT ||
         p->expect == EXPECT_TERM_OR_DOR) &&
        !isALPHA(*start)) {
        GV *const vgv = Tarn_gv_fetchpvn_flags(s, (STRLEN)(start - s), 0, SVt_PVCV);
        if (!vgv || !GvGP(vgv) || !GvCV(vgv)) {
            s = Tarn_scan_num(s, &p->token_value);
            TERM(TOK_TERM);
        }
    }
    return LEX_GO_ON;
}

/* ---- words ---- */

/* The state of one word while its meaning is decided. */
struct lex_word {
    STRLEN len;        /* of the word in tokenbuf */
    I32 orig_keyword;  /* the overridden keyword, or require and do written after "CORE::" */
    GV *gv;            /* the glob of a sub of the word's name, once looked up */
    GV **gvp;          /* its slot in CORE::GLOBAL when the override came from there */
    bool from_global;  /* the overriding sub is in CORE::GLOBAL */
    char char_before;  /* the character before the word, or 0 */
    OP *rv2cv_op;      /* the sub reference op of a plain word */
    CV *cv;            /* the sub it names now, or none */
};

static I32 S_keyword_token(char *s, I32 tmp, struct lex_word *w);

/* The token of a bareword: the warnings of a "*", "%" or "&" just before it. */
static I32 S_bareword_token(char *s, const struct lex_word *w)
{
    yy_parser *const p = PL;
    const char char_before = w->char_before;
    if ((char_before == '*' || char_before == '%' || char_before == '&') && Tarn_ckwarn_d(WARN_AMBIGUOUS)) {
        Tarn_warner(packWARN(WARN_AMBIGUOUS), "Operator or semicolon missing before %c%s", char_before,
                    p->tokenbuf);
        Tarn_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous use of %c resolved as operator %c", char_before,
                    char_before);
    }
    S_cline();
    TOKEN(TOK_BAREWORD);
}

/* A word that names no sub (or a handle, class or sort-sub name after a list operator): a bareword string,
   marked for the strict check where that applies. after_method_check: it came past the method-call steps. */
static I32 S_bareword(char *s, struct lex_word *w, bool after_method_check)
{
    yy_parser *const p = PL;
    if (after_method_check && (TL_hints & HINT_STRICT_SUBS)) {
        p->token_value.opval->op_private |= OPpCONST_STRICT;
    } else {
        const U16 lt = p->last_listop_type;
        if ((lt == OP_PRINT || lt == OP_PRTF || lt == OP_SAY || lt == OP_SYSTEM || lt == OP_EXEC) &&
            (TL_hints & HINT_STRICT_SUBS))
            p->token_value.opval->op_private |= OPpCONST_STRICT;
        if (w->char_before != '-' && Tarn_ckwarn(WARN_RESERVED)) {
            const char *t = p->tokenbuf;
            while (isLOWER(*t))
                t++;
            if (!*t && !Tarn_gv_stashpvn(p->tokenbuf, (U32)w->len, 0))
                Tarn_warner(packWARN(WARN_RESERVED), S_warn_reserved, p->tokenbuf);
        }
    }
    Tarn_op_free(w->rv2cv_op);
    return S_bareword_token(s, w);
}

/* A word that names a sub: its constant, or a call without parentheses, shaped by the sub's prototype. */
static I32 S_sub_word(char *s, struct lex_word *w)
{
    yy_parser *const p = PL;
    CV *const cv = w->cv;
    OP *const rv2cv_op = w->rv2cv_op;
    SV *const constsv = Tarn_cv_const_sv(cv);
    if (constsv) {
        Tarn_op_free(rv2cv_op);
        SVOP *const co = (SVOP *)p->token_value.opval;
        SvREFCNT_dec(co->op_sv);
        co->op_sv = SvREFCNT_inc(constsv);
        co->op_private = 0;
        TERM(TOK_BAREWORD);
    }
    Tarn_op_free(p->token_value.opval);
    p->token_value.opval = rv2cv_op;
    rv2cv_op->op_private |= OPpENTERSUB_NOPAREN;
    p->last_listop = p->prev_bufptr;
    p->last_listop_type = OP_ENTERSUB;
    if (SvPOK(cv)) {
        const char *proto = SvPVX_const(cv);
        STRLEN protolen = SvCUR(cv);
        if (!protolen)
            TERM(TOK_NULLARY_SUB);
        if (protolen == 1 && (*proto == '$' || *proto == '_'))
            OPERATOR(TOK_UNARY_SUB);
        while (*proto == ';')
            proto++;
        if (*proto == '&' && *s == '{') {
            S_set_subname_anon();
            S_cline();
            PREBLOCK(TOK_BLOCK_SUB);
        }
    }
    p->expect = EXPECT_TERM;
    Tarn_toke_force_op(rv2cv_op, TOK_BAREWORD);
    S_cline();
    TOKEN(TOK_PLAIN_CALL);
}

/* The sub reference op of a plain word, and the sub it resolves to now. */
static void S_word_sub(struct lex_word *w, SV *sv)
{
    w->rv2cv_op = Tarn_newCVREF(0, S_bare_const(Tarn_newSVsv(sv)));
    w->cv = nullptr;
    OP *const rv2cv_op = w->rv2cv_op;
    if (rv2cv_op->op_type == OP_RV2CV && (rv2cv_op->op_flags & OPf_KIDS)) {
        OP *const kid = cUNOPx(rv2cv_op)->op_first;
        if (kid->op_type == OP_CONST && SvROK(cSVOPx(kid)->op_sv) && SvTYPE(SvRV(cSVOPx(kid)->op_sv)) == SVt_PVCV)
            w->cv = (CV *)SvRV(cSVOPx(kid)->op_sv);
        else if (kid->op_type == OP_GV && cSVOPx(kid)->op_sv && GvGP((GV *)cSVOPx(kid)->op_sv))
            w->cv = GvCV((GV *)cSVOPx(kid)->op_sv);
    }
}

/* The first thing after a list operator or named unary that takes a handle or a block: a method call, or a
   file handle, class or sort-sub name. LEX_GO_ON (with *sp past any white space) when it is neither. */
static I32 S_indirect_object(char **sp, struct lex_word *w)
{
    yy_parser *const p = PL;
    if (!(p->prev2_bufptr && p->prev2_bufptr < p->bufptr &&
          (p->prev2_bufptr == p->last_listop || p->prev2_bufptr == p->last_unary) &&
          (p->expect == EXPECT_REF || ((TL_opargs[p->last_listop_type] >> OASHIFT) & 7) == OA_FILEREF)))
        return LEX_GO_ON;
    const bool immediate_paren = **sp == '(';
    char *const s = Tarn_toke_skipspace(*sp);
    *sp = s;
    I32 tmp;
    if ((Tarn_toke_is_idfirst(s) || *s == '$') && (tmp = Tarn_toke_intuit_method(s, w->gv, w->cv))) {
        Tarn_op_free(w->rv2cv_op);
        S_cline();
        return tmp;
    }
    if ((!immediate_paren &&
         (p->last_listop_type == OP_SORT ||
          (!w->cv && p->last_listop_type != OP_MAPSTART && p->last_listop_type != OP_GREPSTART))) ||
        (p->tokenbuf[0] == '_' && p->tokenbuf[1] == '\0' &&
         (TL_opargs[p->last_listop_type] & OA_CLASS_MASK) == OA_CLASS_FILETEST)) {
        p->expect = p->last_listop == p->prev2_bufptr ? EXPECT_TERM : EXPECT_OPERATOR;
        return S_bareword(s, w, false);
    }
    return LEX_GO_ON;
}

/* A word that is no keyword: a call of a user sub, a method call with the method first, a class or file
   handle name, or a bareword string. */
static I32 S_plain_word(char *s, struct lex_word *w)
{
    yy_parser *const p = PL;
    bool qualified = false;
    char *d;
    I32 tmp;
    w->char_before = (p->bufptr == p->prev2_bufptr || p->bufptr <= SvPVX(p->linestr)) ? 0 : p->bufptr[-1];

    if (*s == '\'' || (*s == ':' && s[1] == ':')) {
        STRLEN morelen;
        const char *const sep = *s == '\'' ? "'" : "::";
        s = Tarn_toke_scan_word(s, p->tokenbuf + w->len, sizeof p->tokenbuf - w->len, true, &morelen);
        if (!morelen)
            Tarn_croak("Bad name after %s%s", p->tokenbuf, sep);
        w->len += morelen;
        qualified = true;
    }

    if (p->expect == EXPECT_OPERATOR) {
        if (p->bufptr == p->line_start) {
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) - 1);
            Tarn_warner(packWARN(WARN_SEMICOLON), "%s", S_warn_nosemi);
            CopLINE_set(TL_curcop, CopLINE(TL_curcop) + 1);
        } else {
            Tarn_toke_no_op("Bareword", s);
        }
    }

    const STRLEN len = w->len;
    if (len > 2 && p->tokenbuf[len - 2] == ':' && p->tokenbuf[len - 1] == ':') {
        if (Tarn_ckwarn(WARN_BAREWORD) && !Tarn_gv_stashpvn(p->tokenbuf, (U32)len, 0))
            Tarn_warner(packWARN(WARN_BAREWORD), "Bareword \"%s\" refers to nonexistent package", p->tokenbuf);
        w->len -= 2;
        p->tokenbuf[w->len] = '\0';
        p->token_value.opval = S_bare_const(Tarn_toke_newSV_maybe_utf8(p->tokenbuf, w->len));
        return S_bareword_token(s, w);
    }
    if (!w->gv)
        w->gv = Tarn_gv_fetchpvn_flags(p->tokenbuf, len, 0, SVt_PVCV);

    SV *const sv =
        w->from_global ? Tarn_newSVpvf("CORE::GLOBAL::%s", p->tokenbuf) : Tarn_newSVpvn(p->tokenbuf, len);
    if (Tarn_toke_source_is_utf8() && !(CopHINTS(TL_curcop) & HINT_BYTES) &&
        Tarn_is_utf8_string((const U8 *)SvPVX(sv), SvCUR(sv)))
        SvUTF8_on(sv);
    p->token_value.opval = S_bare_const(sv);
    S_word_sub(w, sv);
    CV *const cv = w->cv;

    tmp = S_indirect_object(&s, w);
    if (tmp != LEX_GO_ON)
        return tmp;

    p->expect = EXPECT_OPERATOR;
    s = Tarn_toke_skipspace(s);

    if (*s == '=' && s[1] == '>' && !qualified) {
        Tarn_op_free(w->rv2cv_op);
        SV *const csv = cSVOPx(p->token_value.opval)->op_sv;
        Tarn_sv_setpvn(csv, p->tokenbuf, len);
        if (Tarn_toke_source_is_utf8() && Tarn_is_utf8_string((const U8 *)p->tokenbuf, len))
            SvUTF8_on(csv);
        TERM(TOK_BAREWORD);
    }

    if (*s == '(') {
        if (cv) {
            d = s + 1;
            while (*d == ' ' || *d == '\t')
                d++;
            if (*d == ')' && Tarn_cv_const_sv(cv))
                return S_sub_word(d + 1, w);
        }
        Tarn_op_free(w->rv2cv_op);
        Tarn_toke_force_op(p->token_value.opval, TOK_BAREWORD);
        p->expect = EXPECT_OPERATOR;
        p->token_value.ival = 0;
        S_cline();
        TOKEN('&');
    }

    if ((*s == '$' || *s == '{') && !cv) {
        Tarn_op_free(w->rv2cv_op);
        p->last_listop = p->prev_bufptr;
        p->last_listop_type = OP_METHOD;
        S_cline();
        PREBLOCK(TOK_METHOD);
    }
    if (!w->orig_keyword && (Tarn_toke_is_idfirst(s) || *s == '$') && (tmp = Tarn_toke_intuit_method(s, w->gv, cv))) {
        Tarn_op_free(w->rv2cv_op);
        S_cline();
        return tmp;
    }

    if (cv) {
        if (w->char_before == '-' && Tarn_ckwarn_d(WARN_AMBIGUOUS))
            Tarn_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous use of -%s resolved as -&%s()", p->tokenbuf,
                        p->tokenbuf);
        return S_sub_word(s, w);
    }
    return S_bareword(s, w, true);
}

/* A keyword that a sub may override (a negative code): an imported sub of the name, or one in CORE::GLOBAL,
   makes the word a plain word (code 0); any sub named lock does too. Otherwise the keyword stands (its code
   made positive), with a warning when a sub of the name lost. */
static I32 S_keyword_override(char *s, I32 tmp, struct lex_word *w)
{
    yy_parser *const p = PL;
    GV *hgv = nullptr; /* a sub of a keyword's name that does not replace it */
    GV *ogv = nullptr;
    if (p->expect != EXPECT_OPERATOR && !(*s == ':' && s[1] == ':')) {
        w->gv = Tarn_gv_fetchpvn_flags(p->tokenbuf, w->len, 0, SVt_PVCV);
        GV *const gv = w->gv;
        if (gv && GvGP(gv) && GvCV(gv)) {
            if (GvFLAGS(gv) & GVf_IMPORTED_CV)
                ogv = gv;
            else if (!(CvFLAGS(GvCV(gv)) & CVf_METHOD))
                hgv = gv;
        }
        if (!ogv && TL_globalstash &&
            (w->gvp = (GV **)hv_fetch(TL_globalstash, p->tokenbuf, (I32)w->len, false)) && *w->gvp &&
            isGV_with_GP(*w->gvp) && GvCV(*w->gvp) && (GvFLAGS(*w->gvp) & GVf_IMPORTED_CV)) {
            ogv = *w->gvp;
            w->from_global = true;
        }
    }
    if (ogv) {
        w->orig_keyword = tmp;
        w->gv = ogv;
        return 0;
    }
    if (w->gv && !w->gvp && -tmp == KW_lock && GvGP(w->gv) && GvCV(w->gv))
        return 0;
    tmp = -tmp;
    if (tmp == KW_dump && Tarn_ckwarn(WARN_MISC))
        Tarn_warner(packWARN(WARN_MISC), "dump() better written as CORE::dump()");
    w->gv = nullptr;
    w->gvp = nullptr;
    if (hgv && tmp != KW_x && tmp != KW_CORE && Tarn_ckwarn(WARN_AMBIGUOUS))
        Tarn_warner(packWARN(WARN_AMBIGUOUS), "Ambiguous call resolved as CORE::%s(), %s", GvNAME(hgv),
                    "qualify as such or use &");
    return tmp;
}

/* The start of a word: a string before "=>", the keyword plug-in, a label, or a keyword or plain word. */
static I32 S_word(char *s)
{
    yy_parser *const p = PL;
    struct lex_word w;
    memset(&w, 0, sizeof w);
    p->bufptr = s;
    s = Tarn_toke_scan_word(s, p->tokenbuf, sizeof p->tokenbuf, false, &w.len);
    const STRLEN len = w.len;
    /* A byte taken for a word's start that no word character follows (a malformed UTF-8 byte, say) is
       refused here: an empty word would leave the lexer where it stood, reading it again forever. */
    if (len == 0)
        S_unrecognized(p->bufptr);
    const bool any_delimiter = (len == 1 && strchr("msyq", p->tokenbuf[0])) ||
                               (len == 2 && ((p->tokenbuf[0] == 't' && p->tokenbuf[1] == 'r') ||
                                             (p->tokenbuf[0] == 'q' && strchr("qwxr", p->tokenbuf[1]))));
    if (!any_delimiter && *s == ':' && s[1] == ':' && strNE(p->tokenbuf, "CORE"))
        return S_plain_word(s, &w);

    char *d = s;
    while (d < p->buf_end && isSPACE(*d))
        d++;
    if (*d == '=' && d[1] == '>') {
        p->token_value.opval = S_bare_const(Tarn_toke_newSV_maybe_utf8(p->tokenbuf, len));
        TERM(TOK_BAREWORD);
    }

    OP *plugin_op = nullptr;
    char *const word_start = p->bufptr;
    p->bufptr = s;
    const int result = TL_keyword_plugin(p->tokenbuf, len, &plugin_op);
    if (result == 0) {
        p->bufptr = word_start;
    } else if (result == 1) {
        p->token_value.opval = plugin_op;
        p->expect = EXPECT_STATEMENT;
        return TOK_PLUGIN_STMT;
    } else if (result == 2) {
        p->token_value.opval = plugin_op;
        p->expect = EXPECT_OPERATOR;
        return TOK_PLUGIN_EXPR;
    } else {
        Tarn_croak("Bad plugin affecting keyword '%s'", p->tokenbuf);
    }

    I32 tmp = Tarn_keyword(p->tokenbuf, (I32)len, false);

    if (!any_delimiter && p->expect == EXPECT_STATEMENT) {
        d = s;
        while (d < p->buf_end && isSPACE(*d))
            d++;
        if (*d == ':' && d[1] != ':') {
            s = d + 1;
            p->token_value.pval = Tarn_savepv(p->tokenbuf);
            S_cline();
            TOKEN(TOK_LABEL);
        }
    }

    if (tmp < 0)
        tmp = S_keyword_override(s, tmp, &w);
    return S_keyword_token(s, tmp, &w);
}

/* ---- keywords ---- */

/* __FILE__, __LINE__ and __PACKAGE__: constants of the current statement. */
static I32 S_special_literal(char *s, I32 tmp)
{
    SV *value;
    if (tmp == KW___FILE__) {
        GV *const fgv = CopFILEGV(TL_curcop);
        value = fgv && GvSV(fgv) ? Tarn_newSVsv(GvSV(fgv)) : Tarn_newSV(0);
    } else if (tmp == KW___LINE__) {
        value = Tarn_newSVpvf("%ld", (long)CopLINE(TL_curcop));
    } else {
        value = TL_curstash && HvNAME_HEK(TL_curstash) ? Tarn_newSVhek(HvNAME_HEK(TL_curstash)) : Tarn_newSV(0);
    }
    PL->token_value.opval = Tarn_newSVOP(OP_CONST, 0, value);
    TERM(TOK_TERM);
}

/* "CORE::" and a word: the built-in of that name, never an override. Without "::" CORE is a plain word. */
static I32 S_core_word(char *s, struct lex_word *w)
{
    yy_parser *const p = PL;
    if (!(*s == ':' && s[1] == ':'))
        return S_plain_word(s, w);
    s += 2;
    s = Tarn_toke_scan_word(s, p->tokenbuf, sizeof p->tokenbuf, false, &w->len);
    I32 tmp = Tarn_keyword(p->tokenbuf, (I32)w->len, false);
    if (!tmp)
        Tarn_croak("CORE::%s is not a keyword", p->tokenbuf);
    if (tmp < 0)
        tmp = -tmp;
    if (tmp == KW_require || tmp == KW_do)
        w->orig_keyword = tmp;
    return S_keyword_token(s, tmp, w);
}

/* for and foreach: at the start of a statement, a loop variable must have its "$". */
static I32 S_kw_for(char *s)
{
    yy_parser *const p = PL;
    p->token_value.ival = (I32)CopLINE(TL_curcop);
    s = Tarn_toke_skipspace(s);
    if (p->expect == EXPECT_STATEMENT && Tarn_toke_is_idfirst(s)) {
        char *t = s;
        if ((p->buf_end - t) >= 3 && strnEQ(t, "my", 2) && isSPACE(t[2]))
            t += 2;
        else if ((p->buf_end - t) >= 4 && strnEQ(t, "our", 3) && isSPACE(t[3]))
            t += 3;
        t = Tarn_toke_skipspace(t);
        if (Tarn_toke_is_idfirst(t)) {
            char tmpbuf[TOKENBUF_SIZE];
            t = Tarn_toke_scan_ident(t, p->buf_end, tmpbuf, sizeof tmpbuf, true);
            t = Tarn_toke_skipspace(t);
        }
        if (*t != '$')
            Tarn_croak("Missing $ on loop variable");
    }
    OPERATOR(TOK_FOR);
}

/* do: a block, or a file (a word is forced); CORE::do gives the value 1. */
static I32 S_kw_do(char *s, struct lex_word *w)
{
    yy_parser *const p = PL;
    s = Tarn_toke_skipspace(s);
    if (*s == '{')
        PRETERMBLOCK(TOK_DO);
    if (*s != '\'')
        s = Tarn_toke_force_word(s, TOK_BAREWORD, true, true, false);
    if (w->orig_keyword == KW_do) {
        w->orig_keyword = 0;
        p->token_value.ival = 1;
    } else
        p->token_value.ival = 0;
    OPERATOR(TOK_DO);
}

static I32 S_kw_eval(char *s)
{
    yy_parser *const p = PL;
    s = Tarn_toke_skipspace(s);
    if (*s == '{') {
        p->token_value.ival = OP_ENTERTRY;
        p->expect = EXPECT_TERM_BLOCK;
    } else {
        p->token_value.ival = OP_ENTEREVAL;
        p->expect = EXPECT_TERM;
    }
    p->last_unary = p->prev_bufptr;
    p->bufptr = s;
    if (*s == '(' || *Tarn_toke_skipspace(s) == '(')
        return TOK_UNARY_PAREN;
    return TOK_UNARY;
}

/* my, our and state: an optional class name, or a lexical sub. */
static I32 S_kw_declare(char *s, I32 tmp)
{
    yy_parser *const p = PL;
    p->in_declaration = (U16)tmp;
    s = Tarn_toke_skipspace(s);
    if (Tarn_toke_is_idfirst(s)) {
        STRLEN len;
        s = Tarn_toke_scan_word(s, p->tokenbuf, sizeof p->tokenbuf, true, &len);
        if (len == 3 && strnEQ(p->tokenbuf, "sub", 3))
            return S_sub_declaration(s, KW_sub, tmp);
        p->declaration_stash = Tarn_toke_find_in_my_stash(p->tokenbuf, len);
        if (!p->declaration_stash) {
            p->bufptr = s;
            Tarn_yyerror(Tarn_toke_form("No such class %.1000s", p->tokenbuf));
        }
    }
    p->token_value.ival = 1;
    OPERATOR(TOK_DECLARE);
}

/* open, with the warning for an operator after a bare handle name. */
static I32 S_kw_open(char *s)
{
    s = Tarn_toke_skipspace(s);
    if (isIDFIRST(*s)) {
        const char *t = s;
        while (isALNUM(*t))
            t++;
        const int wlen = (int)(t - s);
        while (isSPACE(*t))
            t++;
        if (*t && strchr("|&*+-=!?:.", *t) && !(t[0] == '=' && t[1] == '>') && Tarn_ckwarn_d(WARN_PRECEDENCE))
            Tarn_warner(packWARN(WARN_PRECEDENCE), "Precedence problem: open %.*s should be open(%.*s)", wlen, s,
                        wlen, s);
    }
    LOP(OP_OPEN, EXPECT_TERM);
}

static I32 S_kw_sort(char *s)
{
    Tarn_toke_checkcomma(s, PL->tokenbuf, "subroutine name");
    s = Tarn_toke_skipspace(s);
    if (*s == ';' || *s == ')')
        Tarn_croak("sort is now a reserved word");
    PL->expect = EXPECT_TERM;
    s = Tarn_toke_force_word(s, TOK_BAREWORD, true, true, false);
    LOP(OP_SORT, EXPECT_REF);
}

/* require: a version, or a module name (forced as a word, its package created); CORE::require gives the
   value 1. */
static I32 S_kw_require(char *s, struct lex_word *w)
{
    yy_parser *const p = PL;
    s = Tarn_toke_skipspace(s);
    if (isDIGIT(*s)) {
        s = Tarn_toke_force_version(s, false);
    } else {
        bool is_word = true;
        if (*s == 'v' && isDIGIT(s[1])) {
            char *const d = s;
            s = Tarn_toke_force_version(s, true);
            is_word = s == d;
        }
        if (is_word) {
            *p->tokenbuf = '\0';
            s = Tarn_toke_force_word(s, TOK_BAREWORD, true, true, false);
            if (Tarn_toke_is_idchar(p->tokenbuf))
                Tarn_gv_stashpvn(p->tokenbuf, (U32)strlen(p->tokenbuf), GVarg_ADD);
            else if (*s == '<')
                Tarn_yyerror("<> should be quotes");
        }
    }
    if (w->orig_keyword == KW_require) {
        w->orig_keyword = 0;
        p->token_value.ival = 1;
    } else
        p->token_value.ival = 0;
    p->expect = EXPECT_TERM;
    p->bufptr = s;
    p->last_unary = p->prev_bufptr;
    p->last_listop_type = OP_REQUIRE;
    return TOK_REQUIRE;
}

/* q, qq and qx: a delimited string as a term. */
static I32 S_kw_quote(char *s, I32 tmp)
{
    yy_parser *const p = PL;
    s = Tarn_toke_scan_str(s, false, false);
    if (!s)
        Tarn_toke_missingterm(nullptr);
    if (tmp == KW_q) {
        p->token_value.ival = OP_CONST;
    } else if (tmp == KW_qq) {
        p->token_value.ival = OP_STRINGIFY;
        if (SvTYPE(p->quoted_text) >= SVt_PVIV && SvIVX(p->quoted_text) == '\'')
            SvIV_set(p->quoted_text, 0);
    } else {
        Tarn_toke_readpipe_override();
    }
    return S_sublex_term(s);
}

/* qw: the words as a list of constants, forced between "(" and ")". */
static I32 S_kw_qw(char *s)
{
    yy_parser *const p = PL;
    OP *words = nullptr;
    s = Tarn_toke_scan_str(s, false, false);
    if (!s)
        Tarn_toke_missingterm(nullptr);
    p->expect = EXPECT_OPERATOR;
    S_force_tok(')', 0);
    if (SvCUR(p->quoted_text)) {
        const char *q = SvPVX(p->quoted_text);
        const char *const qend = q + SvCUR(p->quoted_text);
        bool warned = false;
        while (q < qend) {
            while (q < qend && isSPACE(*q))
                q++;
            if (q >= qend)
                break;
            const char *const w = q;
            bool warned_here = false;
            for (; q < qend && !isSPACE(*q); q++) {
                if (!warned && Tarn_ckwarn(WARN_QW)) {
                    if (*q == ',') {
                        Tarn_warner(packWARN(WARN_QW), "Possible attempt to separate words with commas");
                        warned_here = true;
                    } else if (*q == '#') {
                        Tarn_warner(packWARN(WARN_QW), "Possible attempt to put comments in qw() list");
                        warned_here = true;
                    }
                }
            }
            if (warned_here)
                warned = true;
            SV *wsv = Tarn_newSVpvn(w, (STRLEN)(q - w));
            if (SvUTF8(p->quoted_text))
                SvUTF8_on(wsv);
            wsv = Tarn_toke_tokeq(wsv);
            words = Tarn_append_elem(OP_LIST, words, Tarn_newSVOP(OP_CONST, 0, wsv));
        }
    }
    if (words)
        Tarn_toke_force_op(words, TOK_TERM);
    SvREFCNT_dec(p->quoted_text);
    p->quoted_text = nullptr;
    p->expect = EXPECT_TERM;
    TOKEN('(');
}

/* m, qr, s, tr and y: a pattern or transliteration as a term. */
static I32 S_kw_pattern(char *s, I32 tmp)
{
    yy_parser *const p = PL;
    if (tmp == KW_m) {
        s = Tarn_toke_scan_pat(s, OP_MATCH);
    } else if (tmp == KW_qr) {
        s = Tarn_toke_scan_pat(s, OP_QR);
    } else if (tmp == KW_s) {
        p->token_value.opval = nullptr;
        s = Tarn_toke_scan_subst(s);
        if (!p->token_value.opval) {
            p->bufptr = s;
            return 1;
        }
    } else {
        s = Tarn_toke_scan_trans(s);
    }
    return S_sublex_term(s);
}

/* The keywords of the common shapes, from the table. */
static I32 S_simple_keyword(char *s, I32 tmp)
{
    yy_parser *const p = PL;
    const struct kw_simple *const k = S_kw_lookup(tmp);
    if (!k)
        Tarn_croak("panic: yylex");
    switch (k->shape) {
    case KWS_UNI:
        return S_uni(k->op, EXPECT_TERM, s);
    case KWS_UNIDOR:
        return S_uni(k->op, EXPECT_TERM_OR_DOR, s);
    case KWS_LOP:
        LOP(k->op, EXPECT_TERM);
    case KWS_LOPREF:
        LOP(k->op, EXPECT_REF);
    case KWS_NULLARY:
        p->token_value.ival = k->op;
        TERM(TOK_NULLARY);
    case KWS_LOOPX:
        s = Tarn_toke_force_word(s, TOK_BAREWORD, true, false, false);
        p->token_value.ival = k->op;
        OPERATOR(TOK_LOOP_EXIT);
    case KWS_WORDOP:
        if (k->wordop_value)
            p->token_value.ival = k->wordop_value;
        OPERATOR(k->op);
    case KWS_STMT_LINE:
        p->token_value.ival = (I32)CopLINE(TL_curcop);
        OPERATOR(k->op);
    default:
        Tarn_croak("panic: yylex");
    }
}

/* The token of a word by its keyword code (0: no keyword). */
static I32 S_keyword_token(char *s, I32 tmp, struct lex_word *w)
{
    yy_parser *const p = PL;
    switch (tmp) {
    case 0:
        return S_plain_word(s, w);
    case KW___FILE__:
    case KW___LINE__:
    case KW___PACKAGE__:
        return S_special_literal(s, tmp);
    case KW___DATA__:
    case KW___END__:
        if (p->input && (tmp == KW___DATA__ || !TL_in_eval))
            S_take_over_data(tmp);
        return S_forced_eof(s);
    case KW_AUTOLOAD:
    case KW_DESTROY:
    case KW_BEGIN:
    case KW_UNITCHECK:
    case KW_CHECK:
    case KW_INIT:
    case KW_END:
        if (p->expect == EXPECT_STATEMENT)
            return S_sub_declaration(p->bufptr, KW_sub, 0);
        return S_plain_word(s, w);
    case KW_CORE:
        return S_core_word(s, w);
    case KW_x:
        if (p->expect == EXPECT_OPERATOR) {
            p->token_value.ival = OP_REPEAT;
            AOPERATOR(TOK_MULTIPLICATIVE);
        }
        p->bufptr = s;
        Tarn_toke_check_uni();
        return S_plain_word(s, w);
    case KW_not:
        if (*s == '(' || (s = Tarn_toke_skipspace(s), *s == '(')) {
            p->token_value.ival = OP_NOT;
            p->expect = EXPECT_OPERATOR;
            p->bufptr = s;
            return TOK_UNARY_PAREN;
        }
        OPERATOR(TOK_LOW_NOT);
    case KW_else:
        PREBLOCK(TOK_ELSE);
    case KW_default:
        PREBLOCK(TOK_DEFAULT);
    case KW_local:
        p->token_value.ival = 0;
        OPERATOR(TOK_LOCAL);
    case KW_return:
        p->token_value.ival = OP_RETURN;
        S_cline();
        OPERATOR(TOK_LISTOP);
    case KW_for:
    case KW_foreach:
        return S_kw_for(s);
    case KW_continue:
        if (!((TL_hints & HINT_LOCALIZE_HH) && Tarn_toke_feature_is_enabled("switch", 6)) ||
            *Tarn_toke_skipspace(s) == '{')
            PREBLOCK(TOK_CONTINUE);
        p->token_value.ival = OP_CONTINUE;
        RETURN_TOK(TOK_NULLARY, EXPECT_OPERATOR);
    case KW_do:
        return S_kw_do(s, w);
    case KW_eval:
        return S_kw_eval(s);
    case KW_my:
    case KW_our:
    case KW_state:
        return S_kw_declare(s, tmp);
    case KW_sub:
    case KW_format:
        return S_sub_declaration(s, tmp, 0);
    case KW_open:
        return S_kw_open(s);
    case KW_print:
        Tarn_toke_checkcomma(s, p->tokenbuf, "filehandle");
        LOP(OP_PRINT, EXPECT_REF);
    case KW_printf:
        Tarn_toke_checkcomma(s, p->tokenbuf, "filehandle");
        LOP(OP_PRTF, EXPECT_REF);
    case KW_say:
        Tarn_toke_checkcomma(s, p->tokenbuf, "filehandle");
        LOP(OP_SAY, EXPECT_REF);
    case KW_sort:
        return S_kw_sort(s);
    case KW_require:
        return S_kw_require(s, w);
    case KW_package:
        s = Tarn_toke_force_word(s, TOK_BAREWORD, false, true, false);
        s = Tarn_toke_skipspace(s);
        s = Tarn_toke_force_strict_version(s);
        OPERATOR(TOK_PACKAGE);
    case KW_use:
        s = Tarn_toke_tokenize_use(1, s);
        OPERATOR(TOK_USE);
    case KW_no:
        s = Tarn_toke_tokenize_use(0, s);
        OPERATOR(TOK_USE);
    case KW_q:
    case KW_qq:
    case KW_qx:
        return S_kw_quote(s, tmp);
    case KW_qw:
        return S_kw_qw(s);
    case KW_m:
    case KW_qr:
    case KW_s:
    case KW_tr:
    case KW_y:
        return S_kw_pattern(s, tmp);
    /* Keywords of the common shapes that first make a variable their op will use. */
    case KW_chdir:
        Tarn_gv_fetchpvn_flags("ENV", 3, GVarg_ADD | GVarg_NOTQUAL, SVt_PVHV);
        break;
    case KW_write:
        Tarn_gv_fetchpvn_flags("\f", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV);
        break;
    case KW_dbmopen:
        Tarn_gv_fetchpvn_flags("AnyDBM_File::ISA", 16, GVarg_ADDMULTI, SVt_PVAV);
        break;
    default:
        break;
    }
    return S_simple_keyword(s, tmp);
}

/* ---- the first-character dispatch ---- */

/* Ordinary text: the first character of the next token selects its step. White space, comments, the ends
   of lines and documentation are skipped here; force_eof carries a forced end of input to the next chunk
   read. */
static I32 S_first_char(char *s, bool force_eof)
{
    yy_parser *const p = PL;
    for (;;) {
        I32 tok;
        switch (*s) {
        default:
            if (Tarn_toke_source_is_utf8() && Tarn_toke_is_idfirst(s))
                return S_word(s);
            S_unrecognized(s);
        case 4:
        case 26:
            return S_forced_eof(s);
        case '\0':
            tok = S_end_of_buffer(&s, &force_eof);
            break;
        case '\r':
        case ' ':
        case '\t':
        case '\f':
        case 013:
            s++;
            continue;
        case '#':
        case '\n':
            tok = S_line_end(&s);
            break;
        case '=':
            tok = S_equals(&s);
            break;
        case '-':
            return S_minus(s);
        case '+':
            return S_plus(s);
        case '*':
            return S_star(s);
        case '%':
            return S_percent(s);
        case '^':
            s++;
            p->token_value.ival = OP_BIT_XOR;
            AOPERATOR(TOK_BIT_OR);
        case '[':
            /* A square bracket takes a slot too: a "}" that closes it by mistake pops a value written here. */
            Tarn_toke_push_bracket(EXPECT_OPERATOR);
            s++;
            OPERATOR('[');
        case ']':
            return S_square_close(s);
        case '~':
            if (s[1] == '~' && (p->expect == EXPECT_OPERATOR || p->expect == EXPECT_TERM_OR_DOR)) {
                s += 2;
                p->token_value.ival = OP_SMARTMATCH;
                OPERATOR(TOK_EQUALITY);
            }
            s++;
            OPERATOR('~');
        case ',':
            s++;
            OPERATOR(',');
        case ':':
            if (s[1] == ':')
                return S_word(s);
            return S_colon(s);
        case '(':
            return S_left_paren(s);
        case ';':
            S_cline();
            s++;
            OPERATOR(';');
        case ')':
            s = Tarn_toke_skipspace(s + 1);
            if (*s == '{')
                PREBLOCK(')');
            TERM(')');
        case '{':
            return S_left_bracket(s);
        case '}':
            return S_right_bracket(s);
        case '&':
            return S_ampersand(s);
        case '|':
            return S_bar(s);
        case '!':
            return S_bang(s);
        case '<':
            return S_less(s);
        case '>':
            return S_relational(s, OP_RIGHT_SHIFT, OP_GE, OP_GT);
        case '$':
            return S_dollar(s);
        case '@':
            return S_at(s);
        case '/':
        case '?':
            return S_slash(s);
        case '.':
            return S_dot(s);
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            return S_number(s);
        case '\'':
        case '"':
            return S_quoted_string(s);
        case '`':
            return S_backticks(s);
        case '\\':
            return S_backslash(s);
        case 'v':
            if (isDIGIT(s[1]) && p->expect != EXPECT_OPERATOR) {
                tok = S_version_literal(s);
                if (tok != LEX_GO_ON)
                    return tok;
            }
            return S_word(s);
        case 'x':
            if (isDIGIT(s[1]) && p->expect == EXPECT_OPERATOR) {
                s++;
                p->token_value.ival = OP_REPEAT;
                AOPERATOR(TOK_MULTIPLICATIVE);
            }
            return S_word(s);
        case '_':
        case 'a': case 'A': case 'b': case 'B': case 'c': case 'C': case 'd': case 'D': case 'e': case 'E':
        case 'f': case 'F': case 'g': case 'G': case 'h': case 'H': case 'i': case 'I': case 'j': case 'J':
        case 'k': case 'K': case 'l': case 'L': case 'm': case 'M': case 'n': case 'N': case 'o': case 'O':
        case 'p': case 'P': case 'q': case 'Q': case 'r': case 'R': case 's': case 'S': case 't': case 'T':
        case 'u': case 'U': case 'V': case 'w': case 'W': case 'X': case 'y': case 'Y': case 'z': case 'Z':
            return S_word(s);
        }
        if (tok != LEX_GO_ON)
            return tok;
    }
}

I32 Tarn_yylex(void)
{
    yy_parser *const p = PL;

    if (p->ident_pending)
        return Tarn_toke_pending_ident();

    switch (p->lexer_state) {
    case LEXST_QUEUED:
        return S_next_forced();
    case LEXST_CASE_MOD:
        return S_case_modifier();
    case LEXST_SUBLEX_PUSH:
        return Tarn_toke_sublex_push();
    case LEXST_VAR_START:
        return S_var_start();
    case LEXST_VAR_END_MAYBE:
        if (!Tarn_toke_intuit_more(p->bufptr))
            return S_var_end();
        p->lexer_state = LEXST_IN_VAR;
        break;
    case LEXST_VAR_END:
        return S_var_end();
    case LEXST_INTERP_TEXT:
        return S_interp_text();
    case LEXST_FORMAT_LINE:
        return S_format_line();
    default:
        break;
    }

    char *const s = p->bufptr;
    p->prev2_bufptr = p->prev_bufptr;
    p->prev_bufptr = s;
    return S_first_char(s, false);
}
