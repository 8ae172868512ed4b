// toke_scan.h: the lexer's literal scanners: quoted text and its escapes, interpolation levels, numbers,
// version literals, words and identifiers, here-documents, input operators, format lines,
// transliteration tables and source filters.
#ifndef TARN_TOKE_SCAN_H
#define TARN_TOKE_SCAN_H

#include "toke.h"

/* ---- Values and flags the scanners share with the op builders and the engines. ---- */

/* A substitution's replacement text is code (the e modifier). */
#define SVf_REPL_EVAL 0x40000000

/* Hint bits the scanners read (each defined once, wherever it is first needed). */
#ifndef HINTS_BYTES
#define HINTS_BYTES 0x8
#endif
#ifndef HINTS_BLOCK_SCOPE
#define HINTS_BLOCK_SCOPE 0x100
#endif
#ifndef HINTS_OVERLOAD_INTEGER
#define HINTS_OVERLOAD_INTEGER 0x1000
#endif
#ifndef HINTS_OVERLOAD_FLOAT
#define HINTS_OVERLOAD_FLOAT 0x2000
#endif
#ifndef HINTS_OVERLOAD_BINARY
#define HINTS_OVERLOAD_BINARY 0x4000
#endif
#ifndef HINTS_OVERLOAD_STRING
#define HINTS_OVERLOAD_STRING 0x8000
#endif
#ifndef HINTS_OVERLOAD_PATTERN
#define HINTS_OVERLOAD_PATTERN 0x10000
#endif
#ifndef HINTS_LOCALIZE_HH
#define HINTS_LOCALIZE_HH 0x20000
#endif
#ifndef HINTS_UTF8
#define HINTS_UTF8 0x800000
#endif

/* Glob lookups: the creation flags and the slot tests the scanners use. */
#ifndef GV_ADD
#define GV_ADD 0x01
#define GV_ADDMULTI 0x02
#define GV_ADDINEVAL 0x08
#define GV_NOADD_NOINIT 0x20
#define GV_NOTQUAL 0x80
#endif
#ifndef GvCVu
#define GvCVu(gv) (GvCVGEN(gv) ? nullptr : GvCV(gv))
#endif
#ifndef GvIMPORTED_CV
#define GvIMPORTED_CV(gv) (GvFLAGS(gv) & GVf_IMPORTED_CV)
#endif

/* The UTF-8 codec's lengths and flags, for the scanners. */
#ifndef UTF8_MAXBYTES
#define UTF8_MAXBYTES 13
#define UTF8enc_OK_SUPER 0x8
#define UTF8dec_OK_EMPTY 0x1
#define UTF8dec_OK_FE_FF 0x8
#define UTF8dec_OK_SURROGATE 0x20
#define UTF8dec_OK_FFFF 0x40
#define UTF8dec_OK_ANY 0xff
#define UTF8dec_QUIET 0x200
#define UTF8_IS_INVARIANT(c) ((U8)(c) < 0x80)
#define UTF8_IS_CONTINUATION(c) ((U8)(c) >= 0x80 && (U8)(c) <= 0xbf)
#define UTF8_IS_START(c) ((U8)(c) >= 0xc0 && (U8)(c) <= 0xfd)
#define UTF8SKIP(s) Tarn_utf8_skip_of(*(const U8 *)(s))
#define UNISKIP(uv)                                                                                 \
    ((UV)(uv) < 0x80 ? 1 : (UV)(uv) < 0x800 ? 2 : (UV)(uv) < 0x10000 ? 3 : (UV)(uv) < 0x200000 ? 4 \
     : (UV)(uv) < 0x4000000 ? 5 : (UV)(uv) < 0x80000000 ? 6 : (UV)(uv) < ((UV)1 << 36) ? 7 : 13)
/* The sequence length a first byte announces, until the codec's table is there. */
static inline STRLEN Tarn_utf8_skip_of(U8 c)
{
    return c < 0xc0 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : c < 0xf8 ? 4 : c < 0xfc ? 5 : c < 0xfe ? 6 : c == 0xfe ? 7 : 13;
}
#endif

/* The spare slot of an I/O value that a source filter keeps its function in. */
#ifndef IoANY
#define IoANY(io) IoDIRP(io)
#endif

/* The tokenizer's routines that the scanners call. */
extern "C" {
bool Tarn_lex_next_chunk(U32 flags);
bool Tarn_lex_bufutf8(void);
I32 Tarn_yyerror(const char *msg);
int Tarn_yylex(void);
I32 Tarn_keyword(const char *name, I32 len, bool all_keywords);
}
char *S_skipspace(char *s);
void S_incline(const char *s);
void S_check_uni(void);
int S_intuit_more(char *s);
void S_force_next(I32 type);
TARN_NORETURN void S_missingterm(char *s);

#ifndef SAVEt_FREESV
#define SAVEt_FREESV 15
#endif

/* Entries of a byte transliteration table. */
#define TRANS_KEEP (-1)
#define TRANS_DELETE (-2)


/* Scanners the tokenizer calls (toke_num.cpp). */
SV *S_scan_num_sv(const char *start, char **endp);
char *S_scan_word(char *s, char *dest, STRLEN destlen, int allow_package, STRLEN *slp);
char *S_scan_ident(char *s, const char *send, char *dest, STRLEN destlen, I32 ck_uni);

/* Scanners the tokenizer calls (toke_quote.cpp). */
char *S_scan_str(char *start, int keep_quoted, int keep_delims);
char *S_scan_pat(char *start, I32 type);
char *S_scan_subst(char *start);
char *S_scan_trans(char *start);
U32 S_pmflag(U32 pmfl, int ch);
char *S_scan_const(char *start);
char *S_scan_const_sv(char *start, SV **svp);
I32 S_sublex_start(void);
I32 S_sublex_push(void);
I32 S_sublex_done(void);
SV *S_tokeq(SV *sv);
SV *S_new_constant(const char *s, STRLEN len, const char *key, STRLEN keylen, SV *sv, SV *pv,
                   const char *type, STRLEN typelen);
char *S_scan_heredoc(char *s);
char *S_scan_inputsymbol(char *start);
char *S_scan_formline(char *s);

/* Transliteration tables (trans.cpp). */
OP *S_pmtrans(OP *o, OP *expr, OP *repl);
OP *S_pmtrans_table(OP *o, SV *tstr, SV *rstr);
SV *S_trans_swash_listing(const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen, U8 *privatep, UV *maxp,
                          UV *finalp, bool *have_final);
int uvcompare(const void *a, const void *b);

/* Source filters (toke_filter.cpp). */
char *S_filter_gets(SV *sv, STRLEN append);
char *S_swallow_bom(U8 *s);
U8 *S_add_utf16_textfilter(U8 *s, bool reversed);
I32 S_utf16_textfilter(int idx, SV *sv, int maxlen);

#endif
