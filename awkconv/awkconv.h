// awkconv.h: the awk-to-script translator's shared records, node types, globals and functions.
#ifndef AWKCONV_H
#define AWKCONV_H

#include <setjmp.h>
#include <stdio.h>

struct strbuf {
    char *buffer;
    double number;
    int capacity;
    int length;
    strbuf *next_free;
    unsigned char text_ok;
    unsigned char number_ok;
};

struct hashent {
    hashent *next;
    char *key;
    void *value;
    unsigned int hash;
};

struct hashtab {
    hashent **buckets;
    int mask;
    int fill;
    int iter_row;
    hashent *iter_entry;
};

/* String buffers */
strbuf *str_new(int n);
strbuf *str_make(const char *text);
void str_set(strbuf *s, const char *text);
void str_nset(strbuf *s, const char *p, int n);
void str_numset(strbuf *s, double d);
void str_sset(strbuf *dst, strbuf *src);
char *str_2ptr(strbuf *s);
void str_cat(strbuf *s, const char *text);
void str_ncat(strbuf *s, const char *p, int n);
void str_scat(strbuf *dst, strbuf *src);
int str_len(strbuf *s);
char *str_gets(strbuf *s, FILE *fp);
void str_free(strbuf *s);
void growstr(char **buf, int *capacity, int n);
void str_release_all(void);

/* Hash table */
hashtab *hnew(void);
int hiterinit(hashtab *t);
void *hfetch(hashtab *t, const char *key);
int hstore(hashtab *t, const char *key, void *value);
void hsplit(hashtab *t);
void hfree(hashtab *t);

/* Utilities */
void *safemalloc(size_t n);
void *saferealloc(void *p, size_t n);
void safefree(void *p);
/* Set by a caller that runs the translator in-process (the fuzz target): the exit status is stored and
   control returns there instead of the process ending. */
extern jmp_buf *awkconv_catch;
extern int awkconv_status;
/* Where diagnostics go: standard error unless such a caller sets a stream of its own. */
extern FILE *awkconv_err;
FILE *errstream(void);
char *savestr(const char *text);
char *cpytill(char *to, char *from, int delim);
char *cpy2(char *to, char *from, int delim);
char *instr(char *big, const char *little);
[[noreturn]] void awkconv_exit(int status);
[[noreturn]] void Myfatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Node types */
enum {
    OPROG = 1, OJUNK, OHUNKS, ORANGE, OPAT, OHUNK, OPPAREN, OPANDAND, OPOROR, OPNOT, OCPAREN, OCANDAND, OCOROR,
    OCNOT, ORELOP, ORPAREN, OMATCHOP, OMPAREN, OCONCAT, OASSIGN, OADD, OSUBTRACT, OMULT, ODIV, OMOD, OPOSTINCR,
    OPOSTDECR, OPREINCR, OPREDECR, OUMINUS, OUPLUS, OPAREN, OGETLINE, OSPRINTF, OSUBSTR, OSTRING, OSPLIT,
    OSNEWLINE, OINDEX, ONUM, OSTR, OVAR, OFLD, ONEWLINE, OCOMMENT, OCOMMA, OSEMICOLON, OSCOMMENT, OSTATES,
    OSTATE, OPRINT, OPRINTF, OBREAK, ONEXT, OEXIT, OCONTINUE, OREDIR, OIF, OWHILE, OFOR, OFORIN, OVFLD, OBLOCK,
    OREGEX, OLENGTH, OLOG, OEXP, OSQRT, OINT, ODO, OPOW, OSUB, OGSUB, OMATCH, OUSERFUN, OUSERDEF, OCLOSE,
    OATAN2, OSIN, OCOS, ORAND, OSRAND, ODELETE, OSYSTEM, OCOND, ORETURN, ODEFINED, OSTAR
};

/* One slot of the node store: a type word or operand, or the text of a STRING node. */
union opslot {
    int ival;
    char *cval;
};

#define OPSMAX 50000
#define TOKENBUFSIZE 2048
/* Records with more fields than this are split into the array @Fld rather than into one scalar per
   field, so that a field number like $99999999 cannot make the translation list that many names. */
#define FIELDLIST_MAX 200

extern union opslot ops[OPSMAX];
extern int mop;
extern const char *opname[];
extern int depth;

#define type_of(n) (ops[n].ival & 255)
#define len_of(n) (ops[n].ival >> 8)

int oper0(int type);
int oper1(int type, int a1);
int oper2(int type, int a1, int a2);
int oper3(int type, int a1, int a2, int a3);
int oper4(int type, int a1, int a2, int a3, int a4);
int oper5(int type, int a1, int a2, int a3, int a4, int a5);
int string(const char *text, int n);
void dump(int branch);

/* Scanner */
extern strbuf *linestr;
extern char *bufptr;
extern int line;
extern FILE *rsfp;
extern const char *filename;
extern int expectterm;
extern int idtype;
extern int yylval;
extern char tokenbuf[TOKENBUFSIZE];
extern int in_begin;
extern int do_split, split_to_array, do_chop, need_entire, saw_line_op, do_fancy_opens;
extern int saw_FS, saw_OFS, saw_ORS, saw_RS, const_FS, maxfld, absmaxfld;
extern int old_awk, fswitch;
extern char *namelist;
extern hashtab *symtab;
extern hashtab *curarghash;
int yylex(void);
void yyerror(const char *message);
int numary(int arg);
void scan_reset(void);

/* Parser */
extern int root, begins, ends, lval_field, do_opens;
int yyparse(void);
int rememberargs(int arg);
int aryrefarg(int arg);
int fixfargs(int name, int arg, int prevargs);

/* Analysis pass */
extern int subretnum;
int prewalk(int numit, int level, int node, int *numericptr);
void numericize(int node);
int fixrargs(const char *name, int arg, int prevargs);

/* Emitter */
extern strbuf *opens;
extern strbuf *subs;
extern int checkers;
strbuf *walk(int useval, int level, int node, int *numericptr, int minprec);
void tab(strbuf *s, int lvl);
void fixtab(strbuf *s, int lvl);
void addsemi(strbuf *s);
void emit_split(strbuf *s, int level);
void walk_reset(void);

/* Driver and output */
int awkconv_main(int argc, char **argv);
int awkconv_run(void);
void awkconv_reset(void);
void fixup(strbuf *s);
void putlines(strbuf *s);
void putone(void);

#endif
