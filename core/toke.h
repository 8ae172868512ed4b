// toke.h: the lexer's state: the parser_state record, token numbers, expect values, lexer states, the
// forced-token queue, the keyword codes, and the scanners the tokenizer calls.
#ifndef TARN_TOKE_H
#define TARN_TOKE_H

#include "sv.h"
#include "op.h"
#include "parse.h"

/* The semantic value of a token or of a parser-stack frame. */
union tarn_yystype {
    I32 ival;
    OP *opval;
    char *pval;
};
typedef union tarn_yystype YYSTYPE;

/* One frame of the parser stack. */
struct parser_frame {
    YYSTYPE value;
    I16 state;
    I32 save_mark;
    CV *compiling_cv;
};

/* The state for entering an interpolation level. */
struct sublex_info {
    U8 outer_state;
    U16 inner_quote_op;
    OP *inner_op;
    char *outer_bufptr;
    char *outer_buf_end;
};

#define TOKENBUF_SIZE 256
#define FORCED_MAX 5

/* The ops that one compilation unit has made and that no finished tree owns yet, as a set of their
   addresses (open addressing; a slot holds null, a removed marker or an op). Every op record made
   while a unit is being parsed enters the set of its parser; releasing the record takes it out, and
   so does finishing a tree that something outlives the compile with (a sub body, the program). When
   the compile is abandoned by a croak, whatever is still in the set goes with it. */
struct op_unit {
    OP **slots;
    size_t size;   /* a power of two, or 0 before the first op */
    size_t count;  /* ops in the set */
    size_t filled; /* slots that are not null: ops and removed markers */
};

/* The lexer and parser state of one compilation unit. */
struct parser_state {
    struct parser_state *enclosing;
    YYSTYPE token_value;
    I32 lookahead;
    I32 recovering;
    I32 stack_size;
    I32 rule_length;
    struct parser_frame *stack;
    struct parser_frame *top;
    I32 bracket_depth;
    I32 case_depth;
    char *bracket_stack;
    char *case_stack;
    U8 deferred_state;
    bool interp_join;
    U8 deferred_expect;
    U8 expect;
    I32 format_bracket_depth;
    OP *pattern_op;
    OP *pending_op;
    SV *subst_replacement;
    U16 quote_op;
    U16 last_listop_type;
    I32 interp_count;
    SV *quoted_text;
    I32 string_start_line;
    I32 string_end_line;
    char string_open;
    char string_close;
    char ident_pending;
    bool preamble_done;
    struct sublex_info sublex;
    SV *linestr;
    char *bufptr;
    char *prev_bufptr;
    char *prev2_bufptr;
    char *buf_end;
    char *line_start;
    char *last_unary;
    char *last_listop;
    U32 statement_line;
    U16 in_declaration;
    U8 lexer_state;
    U8 errors;
    HV *declaration_stash;
    TarnIO input;
    AV *filters;
    YYSTYPE forced_vals[FORCED_MAX];
    I32 forced_types[FORCED_MAX];
    I32 forced_count;
    COP *saved_cop;
    struct op_unit ops; /* the ops this unit has made and no finished tree owns */
    /* The nearest enclosing parser whose unit holds ops or still compiles: a compile that has ended with
       its unit empty (an eval string that runs) takes no ops any more, and the searches pass it by. */
    struct parser_state *unit_outer;
    bool parse_returned; /* Tarn_yyparse returned: its stack is not being abandoned */
    char tokenbuf[TOKENBUF_SIZE];
};
typedef struct parser_state yy_parser;
typedef struct parser_state parser_state;

/* Where the parser stack starts, and how big the bracket and case stacks are at first. */
#define PARSER_STACK_START 200
#define BRACKET_STACK_START 120
#define CASE_STACK_START 12

/* Flags of the line-buffer functions. */
#define LEXF_UTF8_TEXT 0x1
#define LEXF_KEEP_TEXT 0x2
#define LEXF_FORCE_EOF 0x80000000U
#define LEXF_NO_READ 0x80000000U

/* Named tokens. Single characters are their own codes, 0 is the end of input. */
#define TOK_BAREWORD 258
#define TOK_METHOD 259
#define TOK_METHOD_PAREN 260
#define TOK_TERM 261
#define TOK_PATTERN_OP 262
#define TOK_PADVAR 263
#define TOK_NULLARY_SUB 264
#define TOK_UNARY_SUB 265
#define TOK_BLOCK_SUB 266
#define TOK_PLUGIN_EXPR 267
#define TOK_PLUGIN_STMT 268
#define TOK_LABEL 269
#define TOK_FORMAT 270
#define TOK_SUB 271
#define TOK_ANONSUB 272
#define TOK_PACKAGE 273
#define TOK_USE 274
#define TOK_WHILE 275
#define TOK_UNTIL 276
#define TOK_IF 277
#define TOK_UNLESS 278
#define TOK_ELSE 279
#define TOK_ELSIF 280
#define TOK_CONTINUE 281
#define TOK_FOR 282
#define TOK_GIVEN 283
#define TOK_WHEN 284
#define TOK_DEFAULT 285
#define TOK_LOOP_EXIT 286
#define TOK_RANGE 287
#define TOK_ELLIPSIS 288
#define TOK_NULLARY 289
#define TOK_UNARY_PAREN 290
#define TOK_LISTOP_PAREN 291
#define TOK_UNARY 292
#define TOK_LISTOP 293
#define TOK_RELATIONAL 294
#define TOK_EQUALITY 295
#define TOK_MULTIPLICATIVE 296
#define TOK_ADDITIVE 297
#define TOK_LAST_INDEX 298
#define TOK_DO 299
#define TOK_ANON_HASH 300
#define TOK_PLAIN_CALL 301
#define TOK_LOCAL 302
#define TOK_DECLARE 303
#define TOK_LEXICAL_SUB 304
#define TOK_REQUIRE 305
#define TOK_ATTR_COLON 306
#define TOK_PREC_LOWEST 307
#define TOK_LOW_DEFINED_OR 308
#define TOK_LOW_OR 309
#define TOK_LOW_AND 310
#define TOK_LOW_NOT 311
#define TOK_ASSIGN 312
#define TOK_DEFINED_OR 313
#define TOK_OR 314
#define TOK_AND 315
#define TOK_BIT_OR 316
#define TOK_BIT_AND 317
#define TOK_SHIFT 318
#define TOK_BIND 319
#define TOK_BACKSLASH 320
#define TOK_PREC_UNARY_MINUS 321
#define TOK_POWER 322
#define TOK_POST_DEC 323
#define TOK_POST_INC 324
#define TOK_PRE_DEC 325
#define TOK_PRE_INC 326
#define TOK_ARROW 327
#define TOK_NULL_STMT 328
#define TOK_LAST TOK_NULL_STMT

/* What the grammar can take next. */
#define EXPECT_OPERATOR 0
#define EXPECT_TERM 1
#define EXPECT_REF 2
#define EXPECT_STATEMENT 3
#define EXPECT_BLOCK 4
#define EXPECT_ATTR_BLOCK 5
#define EXPECT_ATTR_TERM 6
#define EXPECT_TERM_BLOCK 7
#define EXPECT_TERM_OR_DOR 8

/* Which kind of text the next call of the tokenizer cuts. */
#define LEXST_QUEUED 0
#define LEXST_FORMAT_LINE 1
#define LEXST_INTERP_TEXT 3
#define LEXST_VAR_END_MAYBE 4
#define LEXST_VAR_END 5
#define LEXST_VAR_START 6
#define LEXST_SUBLEX_PUSH 7
#define LEXST_CASE_MOD 8
#define LEXST_IN_VAR 9
#define LEXST_NORMAL 10

/* The top bit of a bracket-stack entry: the bracket was opened by the identifier scanner for a name in braces. */
#define BRACKET_IDENT 0x80

/* On the value holding a substitution's replacement: the replacement is code. */
#define SVf_REPL_EVAL 0x40000000

/* The keyword codes KW_*, generated from keywords.tbl. */
#include "keywords.h"

/* ---- The tokenizer's helpers shared by the lexer's files. ---- */
extern "C" {
const char *Tarn_toke_form(const char *pat, ...);
I32 Tarn_toke_ao(I32 toketype);
I32 Tarn_toke_lop(I32 f, U8 x, char *s);
char *Tarn_toke_force_word(char *start, I32 token, int check_keyword, int allow_pack, int allow_initial_tick);
void Tarn_toke_force_ident(const char *s, int kind);
char *Tarn_toke_force_version(char *s, int guessing);
char *Tarn_toke_force_strict_version(char *s);
char *Tarn_toke_tokenize_use(int is_use, char *s);
void Tarn_toke_check_uni(void);
void Tarn_toke_checkcomma(const char *s, const char *name, const char *what);
HV *Tarn_toke_find_in_my_stash(const char *pkgname, STRLEN len);
int Tarn_toke_intuit_more(char *s);
int Tarn_toke_intuit_method(char *start, GV *gv, CV *cv);
void Tarn_toke_readpipe_override(void);
I32 Tarn_toke_pending_ident(void);
SV *Tarn_toke_newSV_maybe_utf8(const char *start, STRLEN len);
bool Tarn_toke_source_is_utf8(void);
bool Tarn_toke_is_idfirst(const char *s);
bool Tarn_toke_is_idchar(const char *s);
/* Pushes onto the bracket stack, growing it first whenever the depth is past its first size. */
void Tarn_toke_push_bracket(U8 what);
char *Tarn_toke_skipspace(char *s);
void Tarn_toke_incline(const char *s);
void Tarn_toke_update_debugger_info(SV *orig_sv, const char *buf, STRLEN len);
void Tarn_toke_force_next(I32 type);
void Tarn_toke_force_op(OP *o, I32 type);
I32 Tarn_toke_yywarn(const char *s);
void Tarn_toke_no_op(const char *what, char *s);
TARN_NORETURN void Tarn_toke_missingterm(char *s);
I32 Tarn_toke_deprecate_commaless_var_list(void);
bool Tarn_toke_feature_is_enabled(const char *name, STRLEN namelen);
}

/* ---- The functions of this area, by the file that defines them. ---- */
extern "C" {

/* toke_num.cpp: numbers, version literals, words and identifiers */
char *Tarn_scan_num(const char *start, union tarn_yystype *lvalp);
char *Tarn_scan_vstring(const char *s, const char *e, SV *sv);

/* toke_quote.cpp: delimited strings, escapes, interpolation levels, here-documents */
void Tarn_pmflag(U32 *pmfl, int ch);

/* toke_buf.cpp: the lexer state of a compilation unit and its line buffer */
void Tarn_lex_start(SV *line, TarnIO rsfp, bool new_filters);
void Tarn_lex_end(void);
bool Tarn_lex_bufutf8(void);
char *Tarn_lex_grow_linestr(STRLEN len);
void Tarn_lex_stuff_pvn(const char *pv, STRLEN len, U32 flags);
void Tarn_lex_stuff_sv(SV *sv, U32 flags);
void Tarn_lex_unstuff(char *ptr);
void Tarn_lex_read_to(char *ptr);
void Tarn_lex_discard_to(char *ptr);
bool Tarn_lex_next_chunk(U32 flags);
I32 Tarn_lex_peek_unichar(U32 flags);
I32 Tarn_lex_read_unichar(U32 flags);
void Tarn_lex_read_space(U32 flags);

/* toke.cpp: the tokenizer */
I32 Tarn_yylex(void);

/* toke_diag.cpp: syntax errors and the tokenizer's small reports */

/* toke_intuit.cpp: look-ahead decisions and token producers */
NV Tarn_str_to_version(SV *sv);
}

#endif
