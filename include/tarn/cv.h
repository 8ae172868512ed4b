// cv.h: sub definition and declarations at compile time: registration flags, loading modules, source filters,
// the debugger bits that sub definition reads.
#ifndef TARN_CV_H
#define TARN_CV_H

#include "op.h"
/* Tarn_newXS_flags: the sub keeps its own copy of the file name. */
#define XSREG_OWN_FILENAME 0x1

/* Tarn_load_module. */
#define TARN_LOADMOD_DENY 0x1       /* no instead of use */
#define TARN_LOADMOD_NOIMPORT 0x2   /* an explicit empty import list */
#define TARN_LOADMOD_IMPORT_OPS 0x4 /* the import list is one op list, not null-terminated values */

/* A source filter: appends source to buf_sv (reading through filter idx + 1 for its own input) and returns the
   buffer's length, 0 at the end of the input or -1 on an error; maxlen 0 asks for one line. */
typedef I32 (*filter_fn)(int idx, SV *buf_sv, int maxlen);

/* Debugger flags read by sub definition. */
#define TARNDB_SUBLINE 0x10   /* record each named sub's file and lines in %DB::sub */
#define TARNDB_NAMEANON 0x200 /* name anonymous subs after their file and line */

/* The lexer's fields of a parser state that Tarn_parser_field reaches, with their types. */
#define TARN_PF_EXPECT 0             /* U8: the token the lexer expects next */
#define TARN_PF_STATEMENT_LINE 1     /* U32: the line of the statement being compiled */
#define TARN_PF_INPUT 2              /* TarnIO: the handle the source is read from */
#define TARN_PF_FILTERS 3            /* AV *: the source filters */
#define TARN_PF_LINESTR 4            /* SV *: the line buffer */
#define TARN_PF_BUFPTR 5             /* char *: the lexer's place in the line buffer */
#define TARN_PF_BUFEND 6             /* char *: the end of the text in the line buffer */
#define TARN_PF_LEXER_STATE 7        /* U8: the lexer's state */
#define TARN_PF_QUOTED_TEXT 8        /* SV *: the text of the quoted construct just scanned */
#define TARN_PF_ERRORS 9             /* U8: the syntax errors counted */
#define TARN_PF_IN_DECLARATION 10    /* U16: the kind of declaration being parsed */
#define TARN_PF_DECLARATION_STASH 11 /* HV *: the class of a typed declaration */
#define TARN_PF_TOKENBUF 12          /* char[]: the lexer's scratch buffer for names */

/* ---- The functions of this area, by the file that defines them. ---- */
TARN_API_BEGIN

/* cv.cpp: code values and sub definition */
/* takes sv; CV borrowed (owned by its glob); warns when it redefines */
CV *Tarn_newCONSTSUB(HV *stash, const char *name, SV *sv);
SV *Tarn_cv_const_sv(const CV *cv); /* value borrowed (owned by the sub), null when not constant; no magic */
void Tarn_cv_undef(CV *cv);
void Tarn_const_sv_xsub(CV *cv);

/* op.cpp: op records, construction, lifetime, custom ops */
SV *Tarn_op_const_sv(const OP *o, CV *cv);

/* op_use.cpp: loading a module as a use statement would */
/* takes name and ver; runs the use at once; croaks when loading fails */
void Tarn_load_module(U32 flags, SV *name, SV *ver, ...);
void Tarn_vload_module(U32 flags, SV *name, SV *ver, va_list *args);

/* toke_filter.cpp: source filters of the file being compiled */
/* datasv's ref passes to the filter list; returns it borrowed; null without a parser */
SV *Tarn_filter_add(filter_fn funcp, SV *datasv);
void Tarn_filter_del(filter_fn funcp); /* drops the newest filter when it is funcp's; croaks when it is not */
I32 Tarn_filter_read(int idx, SV *buf_sv, int maxlen); /* appends to buf_sv, no magic; a filter function may croak */
/* toke_diag.cpp: the lexer's fields of a parser state (TARN_PF_*), read or written in place */
/* The field's address in parser (a live state or a zero-filled block of the state's size); null for a null parser or an unknown field. */
void *Tarn_parser_field(struct parser_state *parser, U32 field);
size_t Tarn_parser_state_size(void); /* the bytes of a parser state */
TARN_API_END

#endif
