%{
// awkgram.y: the awk grammar; one node per reduced rule, BEGIN and END blocks gathered in two chains.
#include "awkconv.h"

#include <stdio.h>
#include <string.h>

int root, begins, ends, lval_field, do_opens;
int in_begin = 1;

/* The parser's stacks hold 500 entries and do not grow; running out is reported in the translator's words. */
#define YYINITDEPTH 500
#define YYMAXDEPTH 500
static const char *S_msg(const char *m)
{
    return strcmp(m, "memory exhausted") == 0 ? "yacc stack overflow" : m;
}
#define YY_(Msgid) S_msg(Msgid)

static int S_bl(int arg, int maybe_nl);
static void S_fancy_check(int node);
static void S_lval_field(int node);
#define S(text) string(text, 0)
%}

%define api.value.type {int}
/* The grammar is ambiguous where an operand may start a concatenation or a new rule; each of these
   conflicts resolves to the shift, which binds the operand to what stands before it. The count is pinned
   so that a change to the grammar that adds one is noticed. */
%expect 321

%token TK_BEGIN TK_END TK_REGEX TK_SEMI_NL TK_NEWLINE TK_COMMENT TK_FUNC1 TK_FUNC2 TK_APPEND TK_PRINT
%token TK_PRINTF TK_SPRINTF_BARE TK_SPRINTF TK_SPLIT TK_IF TK_ELSE TK_WHILE TK_FOR TK_IN TK_EXIT TK_NEXT
%token TK_BREAK TK_CONTINUE TK_RETURN TK_GETLINE TK_DO TK_SUB TK_GSUB TK_MATCH TK_FUNCTION TK_FUNCNAME
%token TK_DELETE TK_ASSIGNOP TK_OROR TK_ANDAND TK_NUMBER TK_NAME TK_SUBSTR TK_INDEX TK_MATCHOP TK_RELOP
%token TK_STRING TK_NOT TK_INCR TK_DECR TK_FIELD TK_VFIELD TK_NAMEDFIELD TK_PIPE_GETLINE

%right TK_ASSIGNOP
%right '?' ':'
%left COND_PREC
%left TK_OROR
%left TK_ANDAND
%left TK_NOT
%nonassoc TK_MATCHOP TK_RELOP '<' '>'
%left CONCAT_PREC
%left TK_IN
%left '+' '-'
%left '*' '/' '%'
%right UMINUS
%right '^'
%left VFIELD_PREC
%left TK_PIPE_GETLINE

%start program

%%

program : separators rule_list { root = oper4(OPROG, $1, begins, $2, ends); }
        ;

begin_block : TK_BEGIN '{' opt_newlines statements '}' separators
                { begins = oper4(OJUNK, begins, $3, $4, $6); in_begin = 0; $$ = 0; }
            ;

end_block : TK_END '{' opt_newlines statements '}' { ends = oper3(OJUNK, ends, $3, $4); $$ = 0; }
          | end_block TK_NEWLINE { $$ = $1; }
          ;

rule_list : rule_list rule separators { $$ = oper3(OHUNKS, $1, $2, $3); }
          | %empty { $$ = 0; }
          ;

rule : pattern { $$ = oper1(OHUNK, $1); need_entire = 1; saw_OFS = saw_ORS = 1; }
     | pattern '{' opt_newlines statements '}' { $$ = oper2(OHUNK, $1, oper2(OJUNK, $3, $4)); }
     | TK_FUNCTION TK_FUNCNAME '(' param_list ')' opt_newlines '{' opt_newlines statements '}'
         { fixfargs($2, $4, 0); $$ = oper5(OUSERDEF, $2, $4, $6, $8, $9); }
     | '{' opt_newlines statements '}' { $$ = oper2(OHUNK, 0, oper2(OJUNK, $2, $3)); }
     | begin_block
     | end_block
     ;

param_list : arg_list { $$ = rememberargs($1); }
           ;

pattern : condition { $$ = oper1(OPAT, $1); }
        | condition ',' condition { $$ = oper2(ORANGE, $1, $3); }
        ;

condition : expr %prec COND_PREC
          | match_cond
          | rel_cond
          | bool_cond
          | condition '?' expr ':' expr { $$ = oper3(OCOND, $1, $3, $5); }
          ;

bool_cond : '(' bool_cond ')' { $$ = oper1(OCPAREN, $2); }
          | condition TK_ANDAND opt_newlines condition { $$ = oper3(OCANDAND, $1, $3, $4); }
          | condition TK_OROR opt_newlines condition { $$ = oper3(OCOROR, $1, $3, $4); }
          | TK_NOT condition { $$ = oper1(OCNOT, $2); }
          ;

rel_cond : expr TK_RELOP expr { $$ = oper3(ORELOP, $2, $1, $3); }
         | expr '>' expr { $$ = oper3(ORELOP, S(">"), $1, $3); }
         | expr '<' expr { $$ = oper3(ORELOP, S("<"), $1, $3); }
         | '(' rel_cond ')' { $$ = oper1(ORPAREN, $2); }
         ;

match_cond : expr TK_MATCHOP expr { $$ = oper3(OMATCHOP, $2, $1, $3); }
           | expr TK_MATCHOP TK_REGEX { $$ = oper3(OMATCHOP, $2, $1, oper1(OREGEX, $3)); }
           | TK_REGEX { $$ = oper1(OREGEX, $1); }
           | '(' match_cond ')' { $$ = oper1(OMPAREN, $2); }
           ;

expr : arith %prec CONCAT_PREC
     | expr arith %prec CONCAT_PREC { $$ = oper2(OCONCAT, $1, $2); }
     | expr '?' expr ':' expr { $$ = oper3(OCOND, $1, $3, $5); }
     | lvalue TK_ASSIGNOP condition { $$ = oper3(OASSIGN, $2, $1, $3); S_lval_field($1); }
     ;

sprintf_word : TK_SPRINTF
             | TK_SPRINTF_BARE
             ;

arith : lvalue
      | TK_NUMBER { $$ = oper1(ONUM, $1); }
      | TK_STRING { $$ = oper1(OSTR, $1); }
      | arith '+' arith { $$ = oper2(OADD, $1, $3); }
      | arith '-' arith { $$ = oper2(OSUBTRACT, $1, $3); }
      | arith '*' arith { $$ = oper2(OMULT, $1, $3); }
      | arith '/' arith { $$ = oper2(ODIV, $1, $3); }
      | arith '%' arith { $$ = oper2(OMOD, $1, $3); }
      | arith '^' arith { $$ = oper2(OPOW, $1, $3); }
      | arith TK_IN TK_NAME { $$ = oper2(ODEFINED, aryrefarg($3), $1); }
      | lvalue TK_INCR { $$ = oper1(OPOSTINCR, $1); S_lval_field($1); }
      | lvalue TK_DECR { $$ = oper1(OPOSTDECR, $1); S_lval_field($1); }
      | TK_INCR lvalue { $$ = oper1(OPREINCR, $2); S_lval_field($2); }
      | TK_DECR lvalue { $$ = oper1(OPREDECR, $2); S_lval_field($2); }
      | '-' arith %prec UMINUS { $$ = oper1(OUMINUS, $2); }
      | '+' arith %prec UMINUS { $$ = oper1(OUPLUS, $2); }
      | '(' condition ')' { $$ = oper1(OPAREN, $2); }
      | TK_GETLINE { $$ = oper0(OGETLINE); }
      | TK_GETLINE lvalue { $$ = oper1(OGETLINE, $2); S_lval_field($2); }
      | TK_GETLINE '<' expr { $$ = oper3(OGETLINE, 0, S("<"), $3); S_fancy_check($3); }
      | TK_GETLINE lvalue '<' expr { $$ = oper3(OGETLINE, $2, S("<"), $4); S_fancy_check($4); S_lval_field($2); }
      | arith TK_PIPE_GETLINE TK_GETLINE { $$ = oper3(OGETLINE, 0, S("|"), $1); S_fancy_check($1); }
      | arith TK_PIPE_GETLINE TK_GETLINE lvalue
          { $$ = oper3(OGETLINE, $4, S("|"), $1); S_fancy_check($1); S_lval_field($4); }
      | TK_FUNC1 { $$ = oper0($1); do_chop = need_entire = 1; }
      | TK_FUNC1 '(' ')' { $$ = oper1($1, 0); do_chop = need_entire = 1; }
      | TK_FUNC1 '(' expr ')' { $$ = oper1($1, $3); }
      | TK_FUNC2 '(' arg_list ')' { $$ = oper1($1, $3); }
      | TK_FUNCNAME '(' arg_list ')' { $$ = oper2(OUSERFUN, $1, $3); }
      | TK_SPRINTF '(' arg_list ')' { $$ = oper1(OSPRINTF, $3); }
      | sprintf_word arg_list { $$ = oper1(OSPRINTF, $2); }
      | TK_SUBSTR '(' expr ',' expr ',' expr ')' { $$ = oper3(OSUBSTR, $3, $5, $7); }
      | TK_SUBSTR '(' expr ',' expr ')' { $$ = oper2(OSUBSTR, $3, $5); }
      | TK_SPLIT '(' expr ',' TK_NAME ',' expr ')' { $$ = oper3(OSPLIT, $3, aryrefarg(numary($5)), $7); }
      | TK_SPLIT '(' expr ',' TK_NAME ',' TK_REGEX ')'
          { $$ = oper3(OSPLIT, $3, aryrefarg(numary($5)), oper1(OREGEX, $7)); }
      | TK_SPLIT '(' expr ',' TK_NAME ')' { $$ = oper2(OSPLIT, $3, aryrefarg(numary($5))); }
      | TK_INDEX '(' expr ',' expr ')' { $$ = oper2(OINDEX, $3, $5); }
      | TK_MATCH '(' expr ',' TK_REGEX ')' { $$ = oper2(OMATCH, $3, oper1(OREGEX, $5)); }
      | TK_MATCH '(' expr ',' expr ')' { $$ = oper2(OMATCH, $3, $5); }
      | TK_SUB '(' expr ',' expr ')' { $$ = oper2(OSUB, $3, $5); }
      | TK_SUB '(' TK_REGEX ',' expr ')' { $$ = oper2(OSUB, oper1(OREGEX, $3), $5); }
      | TK_GSUB '(' expr ',' expr ')' { $$ = oper2(OGSUB, $3, $5); }
      | TK_GSUB '(' TK_REGEX ',' expr ')' { $$ = oper2(OGSUB, oper1(OREGEX, $3), $5); }
      | TK_SUB '(' expr ',' expr ',' expr ')' { $$ = oper3(OSUB, $3, $5, $7); }
      | TK_SUB '(' TK_REGEX ',' expr ',' expr ')' { $$ = oper3(OSUB, oper1(OREGEX, $3), $5, $7); }
      | TK_GSUB '(' expr ',' expr ',' expr ')' { $$ = oper3(OGSUB, $3, $5, $7); }
      | TK_GSUB '(' TK_REGEX ',' expr ',' expr ')' { $$ = oper3(OGSUB, oper1(OREGEX, $3), $5, $7); }
      ;

lvalue : TK_NAME { $$ = oper1(OVAR, $1); }
       | TK_NAME '[' arg_list ']' { $$ = oper2(OVAR, aryrefarg($1), $3); }
       | TK_FIELD { $$ = oper1(OFLD, $1); }
       | TK_NAMEDFIELD { $$ = oper1(OVFLD, oper1(OVAR, $1)); }
       | TK_VFIELD arith %prec VFIELD_PREC { $$ = oper1(OVFLD, $2); }
       ;

arg_list : expr
         | comma_list
         | %empty { $$ = 0; }
         ;

comma_list : expr ',' opt_newlines expr { $$ = oper3(OCOMMA, $1, $3, $4); }
           | comma_list ',' opt_newlines expr { $$ = oper3(OCOMMA, $1, $3, $4); }
           | '(' comma_list ')' { $$ = $2; }
           ;

separators : separators separator { $$ = oper2(OJUNK, $1, $2); }
           | %empty { $$ = 0; }
           ;

separator : ';' { $$ = oper2(OJUNK, oper0(OSEMICOLON), oper0(ONEWLINE)); }
          | TK_SEMI_NL { $$ = oper2(OJUNK, oper0(OSEMICOLON), oper0(ONEWLINE)); }
          | TK_NEWLINE { $$ = oper0(ONEWLINE); }
          | TK_COMMENT { $$ = oper1(OCOMMENT, $1); }
          ;

opt_newlines : opt_newlines newline_item { $$ = oper2(OJUNK, $1, $2); }
             | %empty { $$ = 0; }
             ;

newline_item : TK_NEWLINE { $$ = oper0(ONEWLINE); }
             | TK_COMMENT { $$ = oper1(OCOMMENT, $1); }
             ;

stmt_end : ';' opt_newlines { $$ = oper2(OJUNK, oper0(OSEMICOLON), $2); }
         | TK_SEMI_NL opt_newlines { $$ = oper2(OJUNK, oper0(OSNEWLINE), $2); }
         | TK_NEWLINE opt_newlines { $$ = oper2(OJUNK, oper0(OSNEWLINE), $2); }
         | TK_COMMENT opt_newlines { $$ = oper2(OJUNK, oper1(OSCOMMENT, $1), $2); }
         ;

statements : statements statement { $$ = oper2(OSTATES, $1, $2); }
           | %empty { $$ = 0; }
           ;

statement : simple_stmt stmt_end opt_newlines { $$ = oper2(OJUNK, oper2(OSTATE, $1, $2), $3); }
          | ';' opt_newlines { $$ = oper2(OSTATE, 0, oper2(OJUNK, oper0(OSEMICOLON), $2)); }
          | TK_SEMI_NL opt_newlines { $$ = oper2(OSTATE, 0, oper2(OJUNK, oper0(OSNEWLINE), $2)); }
          | compound_stmt
          ;

opt_simple : simple_stmt
           | %empty { $$ = 0; }
           ;

simple_stmt : expr
            | TK_PRINT arg_list redirection expr
                { $$ = oper3(OPRINT, $2, $3, $4); saw_OFS = do_opens = saw_ORS = 1;
                  if (!$2) need_entire = 1;
                  S_fancy_check($4); }
            | TK_PRINT arg_list
                { $$ = oper1(OPRINT, $2); if (!$2) need_entire = 1; saw_OFS = saw_ORS = 1; }
            | TK_PRINTF arg_list redirection expr
                { $$ = oper3(OPRINTF, $2, $3, $4); do_opens = 1; if (!$2) need_entire = 1; S_fancy_check($4); }
            | TK_PRINTF arg_list { $$ = oper1(OPRINTF, $2); if (!$2) need_entire = 1; }
            | TK_BREAK { $$ = oper0(OBREAK); }
            | TK_NEXT { $$ = oper0(ONEXT); }
            | TK_EXIT { $$ = oper0(OEXIT); }
            | TK_EXIT expr { $$ = oper1(OEXIT, $2); }
            | TK_CONTINUE { $$ = oper0(OCONTINUE); }
            | TK_RETURN { $$ = oper0(ORETURN); }
            | TK_RETURN condition { $$ = oper1(ORETURN, $2); }
            | TK_DELETE TK_NAME '[' arg_list ']' { $$ = oper2(ODELETE, aryrefarg($2), $4); }
            ;

redirection : '>' { $$ = oper1(OREDIR, S(">")); }
            | TK_APPEND { $$ = oper1(OREDIR, S(">>")); }
            | '|' { $$ = oper1(OREDIR, S("|")); }
            ;

compound_stmt : TK_IF '(' condition ')' opt_newlines statement { $$ = oper2(OIF, $3, S_bl($6, $5)); }
              | TK_IF '(' condition ')' opt_newlines statement TK_ELSE opt_newlines statement
                  { $$ = oper3(OIF, $3, S_bl($6, $5), S_bl($9, $8)); }
              | TK_WHILE '(' condition ')' opt_newlines statement { $$ = oper2(OWHILE, $3, S_bl($6, $5)); }
              | TK_DO opt_newlines statement TK_WHILE '(' condition ')' { $$ = oper2(ODO, S_bl($3, $2), $6); }
              | TK_FOR '(' opt_simple ';' condition ';' opt_simple ')' opt_newlines statement
                  { $$ = oper4(OFOR, $3, $5, $7, S_bl($10, $9)); }
              | TK_FOR '(' opt_simple ';' ';' opt_simple ')' opt_newlines statement
                  { $$ = oper4(OFOR, $3, S(""), $6, S_bl($9, $8)); }
              | TK_FOR '(' expr ')' opt_newlines statement { $$ = oper2(OFORIN, $3, S_bl($6, $5)); }
              | '{' opt_newlines statements '}' opt_newlines { $$ = oper3(OBLOCK, oper2(OJUNK, $2, $3), 0, $5); }
              ;

%%

/* The body of a compound statement, as a block that carries the newlines written before it. */
static int S_bl(int arg, int maybe_nl)
{
    if (!arg)
        return 0;
    if (type_of(arg) != OBLOCK)
        return oper2(OBLOCK, arg, maybe_nl);
    if (len_of(arg) < 2)
        return oper2(OBLOCK, ops[arg + 1].ival, maybe_nl);
    return arg;
}

/* A file or command named by anything but a string literal is opened at run time. */
static void S_fancy_check(int node)
{
    if (!(type_of(node) == OSTR && len_of(node) == 1))
        do_fancy_opens = 1;
}

static void S_lval_field(int node)
{
    /* Assigning NF changes the fields as assigning one of them does. */
    if (type_of(node) == OFLD || type_of(node) == OVFLD ||
        (type_of(node) == OVAR && len_of(node) == 1 && strcmp(ops[ops[node + 1].ival + 1].cval, "NF") == 0))
        lval_field = 1;
}

int rememberargs(int arg)
{
    if (!arg)
        return arg;
    int type = type_of(arg);
    if (type == OCOMMA) {
        rememberargs(ops[arg + 1].ival);
        rememberargs(ops[arg + 3].ival);
    } else if (type == OVAR)
        hstore(curarghash, ops[ops[arg + 1].ival + 1].cval, str_new(0));
    else
        Myfatal("panic: unknown argument type %d, line %d\n", type, line);
    return arg;
}

int aryrefarg(int arg)
{
    if (type_of(arg) != OSTRING)
        Myfatal("panic: aryrefarg %d, line %d\n", type_of(arg), line);
    strbuf *tmp = (strbuf *)hfetch(curarghash, ops[arg + 1].cval);
    if (tmp)
        str_set(tmp, "*");
    return arg;
}

int fixfargs(int name, int arg, int prevargs)
{
    if (!arg)
        return prevargs;
    int type = type_of(arg);
    if (type == OCOMMA) {
        prevargs = fixfargs(name, ops[arg + 1].ival, prevargs);
        prevargs = fixfargs(name, ops[arg + 3].ival, prevargs);
    } else if (type == OVAR) {
        strbuf *tmp = (strbuf *)hfetch(curarghash, ops[ops[arg + 1].ival + 1].cval);
        if (tmp && strcmp(str_2ptr(tmp), "*") == 0) {
            char key[128];
            str_set(tmp, "");
            ops[arg].ival = OSTAR + len_of(arg) * 256;
            snprintf(key, sizeof key, "%s:%d", ops[name + 1].cval, prevargs);
            fprintf(errstream(), "Adding %s\n", key);
            hstore(curarghash, key, str_make("*"));
        }
        prevargs++;
    } else
        Myfatal("panic: unknown argument type %d, arg %d, line %d\n", type, prevargs + 1, line);
    return prevargs;
}
