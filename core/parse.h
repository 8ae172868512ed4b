// parse.h: the parser engine's interface beyond Tarn_yyparse: the token source it pulls from.
#ifndef TARN_PARSE_H
#define TARN_PARSE_H

#include "toke.h"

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
}

#endif
