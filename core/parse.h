// parse.h: what the rest of the interpreter sees of the parser and the lexer: the parser engine and the token
// source it pulls from, and the few facts of the unit being compiled that the op builders, the save stack and
// the run-time ops read or set (its errors, its statement line, the declarator being compiled, a keyword's
// code), without the lexer's own state.
#ifndef TARN_PARSE_H
#define TARN_PARSE_H

#include "tarn/ext.h"

extern "C" {
/* The function Tarn_yyparse calls for each token. Null (the default) means Tarn_yylex. A test or an embedder that
   feeds a token stream of its own stores its function here; the function must leave the token's value in
   token_value of the current parser state, as Tarn_yylex does. */
extern I32 (*Tarn_parse_token_source)(void);
}

/* ---- The functions of this area, by the file that defines them. ---- */
extern "C" {

/* parse.cpp: the parser engine */
int Tarn_yyparse(void);
bool Tarn_parser_active(const struct parser_state *parser);
void Tarn_parser_free_pending(struct parser_state *parser);

/* toke_buf.cpp: the end of a unit's parser state, which the save stack frees */
void Tarn_parser_free(const struct parser_state *parser);

/* toke_diag.cpp: syntax errors and the unit being compiled; without one (ops built by native code) there
   are no errors, no statement line and no declaration */
I32 Tarn_yyerror(const char *s);
int Tarn_parser_error_count(void);
void Tarn_parser_count_error(void);
I32 Tarn_parser_in_my(void);
U32 Tarn_parser_statement_line(void);
void Tarn_parser_set_statement_line(U32 line);

/* keywords.cpp: the reserved words */
I32 Tarn_keyword(const char *name, I32 len, bool all_keywords);

/* toke_num.cpp: the keyword plugin that the interpreter starts with */
int Tarn_keyword_plugin_standard(char *keyword_ptr, STRLEN keyword_len, OP **op_ptr);
}

#endif
