// toke_scan.h: the lexer's literal scanners: quoted text and its escapes, interpolation levels, numbers,
// version literals, words and identifiers, here-documents, input operators, format lines,
// transliteration tables and source filters.
#ifndef TARN_TOKE_SCAN_H
#define TARN_TOKE_SCAN_H

#include "toke.h"

/* The parser state of the unit being tokenized. */
#define PL TL_parser

/* Entries of a byte transliteration table. */
#define TRANS_KEEP (-1)
#define TRANS_DELETE (-2)

extern "C" {
/* Scanners the tokenizer calls (toke_num.cpp). */
SV *Tarn_toke_scan_num_sv(const char *start, char **endp);
char *Tarn_toke_scan_word(char *s, char *dest, STRLEN destlen, int allow_package, STRLEN *slp);
char *Tarn_toke_scan_ident(char *s, const char *send, char *dest, STRLEN destlen, I32 ck_uni);

/* Scanners the tokenizer calls (toke_quote.cpp). */
char *Tarn_toke_scan_str(char *start, int keep_quoted, int keep_delims);
char *Tarn_toke_scan_pat(char *start, I32 type);
char *Tarn_toke_scan_subst(char *start);
char *Tarn_toke_scan_trans(char *start);
U32 Tarn_toke_pmflag(U32 pmfl, int ch);
char *Tarn_toke_scan_const(char *start);
char *Tarn_toke_scan_const_sv(char *start, SV **svp);
I32 Tarn_toke_sublex_start(void);
I32 Tarn_toke_sublex_push(void);
I32 Tarn_toke_sublex_done(void);
SV *Tarn_toke_tokeq(SV *sv);
SV *Tarn_toke_new_constant(const char *s, STRLEN len, const char *key, STRLEN keylen, SV *sv, SV *pv,
                   const char *type, STRLEN typelen);
char *Tarn_toke_scan_heredoc(char *s);
char *Tarn_toke_scan_inputsymbol(char *start);
char *Tarn_toke_scan_formline(char *s);

/* Transliteration tables (trans.cpp). */
OP *Tarn_pmtrans(OP *o, OP *expr, OP *repl);
OP *Tarn_pmtrans_table(OP *o, SV *tstr, SV *rstr);
SV *Tarn_trans_swash_listing(const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen, U8 *privatep, UV *maxp,
                          UV *finalp, bool *have_final);
int Tarn_trans_uvcompare(const void *a, const void *b);

/* Source filters (toke_filter.cpp). */
char *Tarn_toke_filter_gets(SV *sv, STRLEN append);
char *Tarn_toke_swallow_bom(U8 *s);
U8 *Tarn_toke_add_utf16_textfilter(U8 *s, bool reversed);
I32 Tarn_toke_utf16_textfilter(int idx, SV *sv, int maxlen);
}

#endif
