// toke.h: the lexer's state: the parser_state record, token numbers, expect values, lexer states, the
// forced-token queue, the keyword codes, and the scanners the tokenizer calls.
#ifndef TARN_TOKE_H
#define TARN_TOKE_H

#include "sv.h"
#include "op.h"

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

/* A pad lookup that found nothing. */
#define NOT_IN_PAD_TOKE ((PADOFFSET)-1)

/* Source-text hints the lexer reads. */
#ifndef HINTS_UTF8
#define HINTS_UTF8 0x00800000
#endif
#ifndef HINTS_OVERLOAD_PATTERN
#define HINTS_OVERLOAD_PATTERN 0x00010000
#endif

/* On the value holding a substitution's replacement: the replacement is code. */
#ifndef SVf_REPL_EVAL
#define SVf_REPL_EVAL 0x40000000
#endif

/* Keyword codes: a word's place in the keyword list. Defined as macros (not an enum) so that a header that
   names one of them with the same value can sit beside this one. */
#define KW___FILE__ 1
#define KW___LINE__ 2
#define KW___PACKAGE__ 3
#define KW___DATA__ 4
#define KW___END__ 5
#define KW_AUTOLOAD 6
#define KW_BEGIN 7
#define KW_UNITCHECK 8
#define KW_CORE 9
#define KW_DESTROY 10
#define KW_END 11
#define KW_INIT 12
#define KW_CHECK 13
#define KW_abs 14
#define KW_accept 15
#define KW_alarm 16
#define KW_and 17
#define KW_atan2 18
#define KW_bind 19
#define KW_binmode 20
#define KW_bless 21
#define KW_break 22
#define KW_caller 23
#define KW_chdir 24
#define KW_chmod 25
#define KW_chomp 26
#define KW_chop 27
#define KW_chown 28
#define KW_chr 29
#define KW_chroot 30
#define KW_close 31
#define KW_closedir 32
#define KW_cmp 33
#define KW_connect 34
#define KW_continue 35
#define KW_cos 36
#define KW_crypt 37
#define KW_dbmclose 38
#define KW_dbmopen 39
#define KW_default 40
#define KW_defined 41
#define KW_delete 42
#define KW_die 43
#define KW_do 44
#define KW_dump 45
#define KW_each 46
#define KW_else 47
#define KW_elsif 48
#define KW_endgrent 49
#define KW_endhostent 50
#define KW_endnetent 51
#define KW_endprotoent 52
#define KW_endpwent 53
#define KW_endservent 54
#define KW_eof 55
#define KW_eq 56
#define KW_eval 57
#define KW_exec 58
#define KW_exists 59
#define KW_exit 60
#define KW_exp 61
#define KW_fcntl 62
#define KW_fileno 63
#define KW_flock 64
#define KW_for 65
#define KW_foreach 66
#define KW_fork 67
#define KW_format 68
#define KW_formline 69
#define KW_ge 70
#define KW_getc 71
#define KW_getgrent 72
#define KW_getgrgid 73
#define KW_getgrnam 74
#define KW_gethostbyaddr 75
#define KW_gethostbyname 76
#define KW_gethostent 77
#define KW_getlogin 78
#define KW_getnetbyaddr 79
#define KW_getnetbyname 80
#define KW_getnetent 81
#define KW_getpeername 82
#define KW_getpgrp 83
#define KW_getppid 84
#define KW_getpriority 85
#define KW_getprotobyname 86
#define KW_getprotobynumber 87
#define KW_getprotoent 88
#define KW_getpwent 89
#define KW_getpwnam 90
#define KW_getpwuid 91
#define KW_getservbyname 92
#define KW_getservbyport 93
#define KW_getservent 94
#define KW_getsockname 95
#define KW_getsockopt 96
#define KW_given 97
#define KW_glob 98
#define KW_gmtime 99
#define KW_goto 100
#define KW_grep 101
#define KW_gt 102
#define KW_hex 103
#define KW_if 104
#define KW_index 105
#define KW_int 106
#define KW_ioctl 107
#define KW_join 108
#define KW_keys 109
#define KW_kill 110
#define KW_last 111
#define KW_lc 112
#define KW_lcfirst 113
#define KW_le 114
#define KW_length 115
#define KW_link 116
#define KW_listen 117
#define KW_local 118
#define KW_localtime 119
#define KW_lock 120
#define KW_log 121
#define KW_lstat 122
#define KW_lt 123
#define KW_m 124
#define KW_map 125
#define KW_mkdir 126
#define KW_msgctl 127
#define KW_msgget 128
#define KW_msgrcv 129
#define KW_msgsnd 130
#define KW_my 131
#define KW_ne 132
#define KW_next 133
#define KW_no 134
#define KW_not 135
#define KW_oct 136
#define KW_open 137
#define KW_opendir 138
#define KW_or 139
#define KW_ord 140
#define KW_our 141
#define KW_pack 142
#define KW_package 143
#define KW_pipe 144
#define KW_pop 145
#define KW_pos 146
#define KW_print 147
#define KW_printf 148
#define KW_prototype 149
#define KW_push 150
#define KW_q 151
#define KW_qq 152
#define KW_qr 153
#define KW_quotemeta 154
#define KW_qw 155
#define KW_qx 156
#define KW_rand 157
#define KW_read 158
#define KW_readdir 159
#define KW_readline 160
#define KW_readlink 161
#define KW_readpipe 162
#define KW_recv 163
#define KW_redo 164
#define KW_ref 165
#define KW_rename 166
#define KW_require 167
#define KW_reset 168
#define KW_return 169
#define KW_reverse 170
#define KW_rewinddir 171
#define KW_rindex 172
#define KW_rmdir 173
#define KW_s 174
#define KW_say 175
#define KW_scalar 176
#define KW_seek 177
#define KW_seekdir 178
#define KW_select 179
#define KW_semctl 180
#define KW_semget 181
#define KW_semop 182
#define KW_send 183
#define KW_setgrent 184
#define KW_sethostent 185
#define KW_setnetent 186
#define KW_setpgrp 187
#define KW_setpriority 188
#define KW_setprotoent 189
#define KW_setpwent 190
#define KW_setservent 191
#define KW_setsockopt 192
#define KW_shift 193
#define KW_shmctl 194
#define KW_shmget 195
#define KW_shmread 196
#define KW_shmwrite 197
#define KW_shutdown 198
#define KW_sin 199
#define KW_sleep 200
#define KW_socket 201
#define KW_socketpair 202
#define KW_sort 203
#define KW_splice 204
#define KW_split 205
#define KW_sprintf 206
#define KW_sqrt 207
#define KW_srand 208
#define KW_stat 209
#define KW_state 210
#define KW_study 211
#define KW_sub 212
#define KW_substr 213
#define KW_symlink 214
#define KW_syscall 215
#define KW_sysopen 216
#define KW_sysread 217
#define KW_sysseek 218
#define KW_system 219
#define KW_syswrite 220
#define KW_tell 221
#define KW_telldir 222
#define KW_tie 223
#define KW_tied 224
#define KW_time 225
#define KW_times 226
#define KW_tr 227
#define KW_truncate 228
#define KW_uc 229
#define KW_ucfirst 230
#define KW_umask 231
#define KW_undef 232
#define KW_unless 233
#define KW_unlink 234
#define KW_unpack 235
#define KW_unshift 236
#define KW_untie 237
#define KW_until 238
#define KW_use 239
#define KW_utime 240
#define KW_values 241
#define KW_vec 242
#define KW_wait 243
#define KW_waitpid 244
#define KW_wantarray 245
#define KW_warn 246
#define KW_when 247
#define KW_while 248
#define KW_write 249
#define KW_x 250
#define KW_xor 251
#define KW_y 252
#define KW_COUNT 252

/* The keyword plug-in hook: 0 declines, 1 a whole statement was parsed, 2 an expression. */
typedef int (*Tarn_keyword_plugin_t)(char *keyword, STRLEN keyword_len, OP **op_ptr);

/* The function of a source filter. */
typedef I32 (*filter_fn)(int idx, SV *buf_sv, int maxlen);

/* ---- tokenizer internals shared by the lexer's files (not exported) ---- */
const char *S_form(const char *pat, ...);
I32 S_ao(I32 toketype);
I32 S_lop(I32 f, U8 x, char *s);
char *S_force_word(char *start, I32 token, int check_keyword, int allow_pack, int allow_initial_tick);
void S_force_ident(const char *s, int kind);
char *S_force_version(char *s, int guessing);
char *S_force_strict_version(char *s);
char *S_tokenize_use(int is_use, char *s);
void S_check_uni(void);
void S_checkcomma(const char *s, const char *name, const char *what);
HV *S_find_in_my_stash(const char *pkgname, STRLEN len);
int S_intuit_more(char *s);
int S_intuit_method(char *start, GV *gv, CV *cv);
void S_readpipe_override(void);
I32 S_pending_ident(void);
SV *S_newSV_maybe_utf8(const char *start, STRLEN len);
bool S_source_is_utf8(void);
bool S_is_idfirst(const char *s);
bool S_is_idchar(const char *s);
/* Pushes onto the bracket stack, growing it first whenever the depth is past its first size. */
void S_push_bracket(U8 what);
char *S_skipspace(char *s);
void S_incline(const char *s);
void S_update_debugger_info(SV *orig_sv, const char *buf, STRLEN len);
void S_force_next(I32 type);
void S_force_op(OP *o, I32 type);
I32 S_yywarn(const char *s);
void S_no_op(const char *what, char *s);
__attribute__((noreturn)) void S_missingterm(char *s);
I32 S_deprecate_commaless_var_list(void);
bool S_feature_is_enabled(const char *name, STRLEN namelen);

#endif
