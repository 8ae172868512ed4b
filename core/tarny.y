/* tarny.y: the language's grammar, its precedence ladder and the action of every rule.
 *
 * The parser generator turns this file into static tables (through the skeleton core/tarny.skel); the engine
 * that runs them is Tarn_yyparse in core/parse.cpp. Actions run with `ps` the current parser state and
 * write their result into $$; "$n" is the value field of the n-th right-hand frame on ps's stack. The helpers
 * they use (S_lower_line, S_set_block_scope, S_is_special_block_name, S_mark_run_once) are statics of parse.cpp,
 * defined before the generated file is included. */

%union {
    I32 ival;
    OP *opval;
    char *pval;
}

/* Single-character tokens are their own character codes. */
%token <ival> '&'
%token '!' '$' '%' '(' ')' '*' '+' ',' '-' ':' ';' '?' '@' '[' ']' '{' '}' '~'

%token <opval> TOK_BAREWORD 258 TOK_METHOD 259 TOK_METHOD_PAREN 260 TOK_TERM 261 TOK_PATTERN_OP 262
%token <opval> TOK_PADVAR 263 TOK_NULLARY_SUB 264 TOK_UNARY_SUB 265 TOK_BLOCK_SUB 266 TOK_PLUGIN_EXPR 267
%token <opval> TOK_PLUGIN_STMT 268
%token <pval> TOK_LABEL 269
%token <ival> TOK_FORMAT 270 TOK_SUB 271 TOK_ANONSUB 272 TOK_PACKAGE 273 TOK_USE 274
%token <ival> TOK_WHILE 275 TOK_UNTIL 276 TOK_IF 277 TOK_UNLESS 278
%token TOK_ELSE 279
%token <ival> TOK_ELSIF 280
%token TOK_CONTINUE 281
%token <ival> TOK_FOR 282 TOK_GIVEN 283 TOK_WHEN 284
%token TOK_DEFAULT 285
%token <ival> TOK_LOOP_EXIT 286 TOK_RANGE 287
%token TOK_ELLIPSIS 288
%token <ival> TOK_NULLARY 289 TOK_UNARY_PAREN 290 TOK_LISTOP_PAREN 291 TOK_UNARY 292 TOK_LISTOP 293
%token <ival> TOK_RELATIONAL 294 TOK_EQUALITY 295 TOK_MULTIPLICATIVE 296 TOK_ADDITIVE 297
%token TOK_LAST_INDEX 298
%token <ival> TOK_DO 299
%token TOK_ANON_HASH 300 TOK_PLAIN_CALL 301
%token <ival> TOK_LOCAL 302 TOK_DECLARE 303
%token TOK_LEXICAL_SUB 304
%token <ival> TOK_REQUIRE 305
%token TOK_ATTR_COLON 306 TOK_PREC_LOWEST 307
%token <ival> TOK_LOW_DEFINED_OR 308 TOK_LOW_OR 309
%token TOK_LOW_AND 310 TOK_LOW_NOT 311
%token <ival> TOK_ASSIGN 312
%token TOK_DEFINED_OR 313 TOK_OR 314 TOK_AND 315
%token <ival> TOK_BIT_OR 316 TOK_BIT_AND 317 TOK_SHIFT 318 TOK_BIND 319
%token TOK_BACKSLASH 320 TOK_PREC_UNARY_MINUS 321
%token <ival> TOK_POWER 322
%token TOK_POST_DEC 323 TOK_POST_INC 324 TOK_PRE_DEC 325 TOK_PRE_INC 326 TOK_ARROW 327
%token <ival> TOK_NULL_STMT 328

%type <ival> program block_scope loop_block_scope program_scope topic_decl intro_now
%type <ival> named_sub_start anon_sub_start format_start use_start
%type <pval> label_opt
%type <opval> block loop_block statements statement simple_statement else_part if_statement when_statement
%type <opval> continue_part loop_statement given_statement simple_opt cond_opt until_cond cond_intro
%type <opval> simple_opt_intro until_cond_intro declaration null_statement format_decl format_name
%type <opval> lexical_sub_decl named_sub_decl sub_name prototype_opt attr_list_opt decl_attrs body_or_stub
%type <opval> package_decl use_decl expr arg_list list_call block_arg method_name subscripted binary_term
%type <opval> unary_term anon_constructor do_term term declared_term decl_target list_opt paren_list_opt
%type <opval> loop_variable amper_call scalar_var array_var hash_var last_index_var glob_var var_name

/* The precedence ladder, loosest first. */
%nonassoc TOK_PREC_LOWEST
%nonassoc TOK_LOOP_EXIT
%nonassoc TOK_IF TOK_UNLESS TOK_WHILE TOK_UNTIL TOK_FOR TOK_WHEN
%left TOK_LOW_OR TOK_LOW_DEFINED_OR
%left TOK_LOW_AND
%right TOK_LOW_NOT
%nonassoc TOK_LISTOP TOK_BLOCK_SUB TOK_PLAIN_CALL TOK_METHOD
%left ','
%right TOK_ASSIGN
%right '?' ':'
%nonassoc TOK_RANGE
%left TOK_OR TOK_DEFINED_OR
%left TOK_AND
%left TOK_BIT_OR
%left TOK_BIT_AND
%nonassoc TOK_EQUALITY
%nonassoc TOK_RELATIONAL
%nonassoc TOK_UNARY TOK_UNARY_SUB TOK_REQUIRE TOK_LOCAL TOK_DO
%left TOK_SHIFT
%left TOK_ADDITIVE
%left TOK_MULTIPLICATIVE
%left TOK_BIND
%right '!' '~' TOK_BACKSLASH TOK_PREC_UNARY_MINUS
%right TOK_POWER
%nonassoc TOK_PRE_INC TOK_PRE_DEC TOK_POST_INC TOK_POST_DEC
%left TOK_ARROW
/* A subscript or call after a variable or a term is always taken as such. */
%nonassoc ')'
%left '('
%left '[' '{'

%start program

%%

/* ---- program, blocks and statement lists ---- */

program
    : program_scope statements
        { Tarn_newPROG(Tarn_block_end($1, $2)); $$ = 0; }
    ;

block
    : '{' block_scope statements '}'
        { S_lower_line(ps, (U32)$<ival>1); $$ = Tarn_block_end($2, $3); }
    ;

block_scope
    : %empty
        { $$ = Tarn_block_start(1); }
    ;

topic_decl
    : %empty
        { $$ = (I32)Tarn_allocmy("$_", 2, 0); }
    ;

program_scope
    : %empty
        { ps->expect = EXPECT_STATEMENT; $$ = Tarn_block_start(1); }
    ;

loop_block
    : '{' loop_block_scope statements '}'
        { S_lower_line(ps, (U32)$<ival>1); $$ = Tarn_block_end($2, $3); }
    ;

loop_block_scope
    : %empty
        { $$ = Tarn_block_start(0); }
    ;

statements
    : %empty
        { $$ = NULL; }
    | statements declaration
        { $$ = $1; }
    | statements statement
        {
            $$ = Tarn_append_list(OP_LINESEQ, (LISTOP *)$1, (LISTOP *)$2);
            TL_pad_reset_pending = true;
            if ($1 && $2)
                S_set_block_scope();
        }
    ;

/* ---- statements ---- */

statement
    : label_opt if_statement
        { $$ = Tarn_newSTATEOP(0, $1, $2); }
    | loop_statement
    | given_statement
    | label_opt when_statement
        { $$ = Tarn_newSTATEOP(0, $1, $2); }
    | label_opt ';'
        {
            if ($1) {
                $$ = Tarn_newSTATEOP(0, $1, Tarn_newOP(OP_NULL, 0));
            } else {
                $$ = NULL;
                ps->statement_line = (U32)-1;
            }
            ps->expect = EXPECT_STATEMENT;
        }
    | label_opt simple_statement ';'
        { $$ = Tarn_newSTATEOP(0, $1, $2); ps->expect = EXPECT_STATEMENT; }
    | label_opt TOK_PLUGIN_STMT
        { $$ = Tarn_newSTATEOP(0, $1, $2); }
    ;

simple_statement
    : error
        { $$ = NULL; }
    | expr
    | expr TOK_IF expr
        { $$ = Tarn_newLOGOP(OP_AND, 0, $3, $1); }
    | expr TOK_UNLESS expr
        { $$ = Tarn_newLOGOP(OP_OR, 0, $3, $1); }
    | expr TOK_WHILE expr
        { $$ = Tarn_newLOOPOP(OPf_PARENS, 1, Tarn_scalar($3), $1); }
    | expr TOK_UNTIL until_cond
        { $$ = Tarn_newLOOPOP(OPf_PARENS, 1, $3, $1); }
    | expr TOK_FOR expr
        { $$ = Tarn_newFOROP(0, NULL, (line_t)$2, NULL, $3, $1, NULL); }
    | expr TOK_WHEN expr
        { $$ = Tarn_newWHENOP($3, Tarn_scope($1)); }
    ;

/* ---- conditionals, when, loops and given ---- */

else_part
    : %empty
        { $$ = NULL; }
    | TOK_ELSE loop_block
        { ($2)->op_flags |= OPf_PARENS; $$ = Tarn_scope($2); }
    | TOK_ELSIF '(' cond_intro ')' loop_block else_part
        {
            ps->statement_line = (U32)$1;
            $$ = Tarn_newCONDOP(0, Tarn_newSTATEOP(OPf_SPECIAL, NULL, $3), Tarn_scope($5), $6);
            S_set_block_scope();
        }
    ;

if_statement
    : TOK_IF '(' block_scope cond_intro ')' loop_block else_part
        {
            ps->statement_line = (U32)$1;
            $$ = Tarn_block_end($3, Tarn_newCONDOP(0, $4, Tarn_scope($6), $7));
        }
    | TOK_UNLESS '(' block_scope until_cond_intro ')' loop_block else_part
        {
            ps->statement_line = (U32)$1;
            $$ = Tarn_block_end($3, Tarn_newCONDOP(0, $4, Tarn_scope($6), $7));
        }
    ;

when_statement
    : TOK_WHEN '(' block_scope cond_intro ')' loop_block
        { $$ = Tarn_block_end($3, Tarn_newWHENOP($4, Tarn_scope($6))); }
    | TOK_DEFAULT block
        { $$ = Tarn_newWHENOP(NULL, Tarn_scope($2)); }
    ;

continue_part
    : %empty
        { $$ = NULL; }
    | TOK_CONTINUE block
        { $$ = Tarn_scope($2); }
    ;

loop_statement
    : label_opt TOK_WHILE '(' block_scope cond_opt ')' intro_now loop_block continue_part
        {
            ps->statement_line = (U32)$2;
            $$ = Tarn_block_end($4, Tarn_newSTATEOP(0, $1,
                     Tarn_newWHILEOP(0, 1, NULL, (line_t)$2, $5, $8, $9, $7)));
        }
    | label_opt TOK_UNTIL '(' block_scope until_cond ')' intro_now loop_block continue_part
        {
            ps->statement_line = (U32)$2;
            $$ = Tarn_block_end($4, Tarn_newSTATEOP(0, $1,
                     Tarn_newWHILEOP(0, 1, NULL, (line_t)$2, $5, $8, $9, $7)));
        }
    | label_opt TOK_FOR TOK_DECLARE block_scope loop_variable '(' cond_intro ')' loop_block continue_part
        { $$ = Tarn_block_end($4, Tarn_newFOROP(0, $1, (line_t)$2, $5, $7, $9, $10)); }
    | label_opt TOK_FOR scalar_var '(' block_scope cond_intro ')' loop_block continue_part
        {
            $$ = Tarn_block_end($5, Tarn_newFOROP(0, $1, (line_t)$2, Tarn_mod($3, OP_ENTERLOOP), $6, $8, $9));
        }
    | label_opt TOK_FOR '(' block_scope cond_intro ')' loop_block continue_part
        { $$ = Tarn_block_end($4, Tarn_newFOROP(0, $1, (line_t)$2, NULL, $5, $7, $8)); }
    | label_opt TOK_FOR '(' block_scope simple_opt_intro ';' cond_opt ';' intro_now simple_opt_intro ')'
      loop_block
        {
            ps->statement_line = (U32)$2;
            /* The copy is taken first: the loop's statement op takes the label over. */
            char *const init_label = $5 ? S_copy_label($1) : NULL;
            OP *loop = Tarn_newSTATEOP(0, $1,
                           Tarn_newWHILEOP(0, 1, NULL, (line_t)$2, Tarn_scalar($7), $12, $10, $9));
            if ($5)
                loop = Tarn_append_elem(OP_LINESEQ, Tarn_newSTATEOP(0, init_label, $5), loop);
            $$ = Tarn_block_end($4, loop);
        }
    | label_opt block continue_part
        { $$ = Tarn_newSTATEOP(0, $1, Tarn_newWHILEOP(0, 1, NULL, (line_t)-1, NULL, $2, $3, 0)); }
    ;

given_statement
    : label_opt TOK_GIVEN '(' block_scope topic_decl cond_intro ')' loop_block
        {
            ps->statement_line = (U32)$2;
            $$ = Tarn_block_end($4, Tarn_newSTATEOP(0, $1,
                     Tarn_newGIVENOP($6, Tarn_scope($8), (PADOFFSET)$5)));
        }
    ;

intro_now
    : %empty
        { $$ = TL_min_intro_pending && TL_max_intro_pending >= TL_min_intro_pending; Tarn_intro_my(); }
    ;

simple_opt
    : %empty
        { $$ = NULL; }
    | simple_statement
    ;

cond_opt
    : %empty
        { YYSTYPE one; Tarn_scan_num("1", &one); $$ = one.opval; }
    | expr
    ;

until_cond
    : expr
        { $$ = Tarn_invert(Tarn_scalar($1)); }
    ;

cond_intro
    : expr
        { $$ = $1; Tarn_intro_my(); }
    ;

simple_opt_intro
    : simple_opt
        { $$ = $1; Tarn_intro_my(); }
    ;

until_cond_intro
    : until_cond
        { $$ = $1; Tarn_intro_my(); }
    ;

label_opt
    : %empty
        { $$ = NULL; }
    | TOK_LABEL
    ;

/* ---- declarations: they leave no op; their effect is the builder's ---- */

declaration
    : format_decl
    | named_sub_decl
    | lexical_sub_decl
    | package_decl
    | use_decl
    | null_statement
    ;

null_statement
    : TOK_NULL_STMT
        { $$ = Tarn_newOP(OP_NULL, 0); }
    ;

format_decl
    : TOK_FORMAT format_start format_name block
        {
            CV *fmt = TL_compcv;
            SvREFCNT_inc_simple_void_NN(fmt);
            Tarn_newFORM($2, $3, $4);
            $$ = NULL;
            if (CvOUTSIDE(fmt) && !(CvFLAGS(CvOUTSIDE(fmt)) & CVf_UNIQUE)) {
                SvREFCNT_inc_simple_void_NN(fmt);
                Tarn_pad_add_anon((SV *)fmt, 0);
            }
        }
    ;

format_name
    : TOK_BAREWORD
    | %empty
        { $$ = NULL; }
    ;

lexical_sub_decl
    : TOK_LEXICAL_SUB named_sub_start sub_name prototype_opt attr_list_opt body_or_stub
        { S_hold_compcv(); Tarn_newMYSUB($2, $3, $4, $5, $6); $$ = NULL; }
    ;

named_sub_decl
    : TOK_SUB named_sub_start sub_name prototype_opt attr_list_opt body_or_stub
        { S_hold_compcv(); Tarn_newATTRSUB($2, $3, $4, $5, $6); $$ = NULL; }
    ;

named_sub_start
    : %empty
        { $$ = Tarn_start_subparse(0, 0); SAVEFREESV(TL_compcv); }
    ;

anon_sub_start
    : %empty
        { $$ = Tarn_start_subparse(0, CVf_ANON); SAVEFREESV(TL_compcv); }
    ;

format_start
    : %empty
        { $$ = Tarn_start_subparse(1, 0); SAVEFREESV(TL_compcv); }
    ;

sub_name
    : TOK_BAREWORD
        {
            if (S_is_special_block_name($1))
                S_mark_run_once();
            $$ = $1;
        }
    ;

prototype_opt
    : %empty
        { $$ = NULL; }
    | TOK_TERM
    ;

attr_list_opt
    : %empty
        { $$ = NULL; }
    | TOK_ATTR_COLON TOK_TERM
        { $$ = $2; }
    | TOK_ATTR_COLON
        { $$ = NULL; }
    ;

decl_attrs
    : TOK_ATTR_COLON TOK_TERM
        { $$ = $2; }
    | TOK_ATTR_COLON
        { $$ = NULL; }
    ;

body_or_stub
    : block
    | ';'
        { $$ = NULL; ps->expect = EXPECT_STATEMENT; }
    ;

package_decl
    : TOK_PACKAGE TOK_BAREWORD TOK_BAREWORD ';'
        {
            Tarn_package($3);
            if ($2)
                Tarn_package_version($2);
            $$ = NULL;
        }
    ;

use_start
    : %empty
        { S_mark_run_once(); $$ = 0; }
    ;

use_decl
    : TOK_USE named_sub_start use_start TOK_BAREWORD TOK_BAREWORD list_opt ';'
        { S_hold_compcv(); Tarn_utilize($1, $2, $4, $5, $6); $$ = NULL; }
    ;

/* ---- expressions: low-precedence logic, lists, calls and methods ---- */

expr
    : expr TOK_LOW_AND expr
        { $$ = Tarn_newLOGOP(OP_AND, 0, $1, $3); }
    | expr TOK_LOW_OR expr
        { $$ = Tarn_newLOGOP($2, 0, $1, $3); }
    | expr TOK_LOW_DEFINED_OR expr
        { $$ = Tarn_newLOGOP(OP_DOR, 0, $1, $3); }
    | arg_list %prec TOK_PREC_LOWEST
    ;

arg_list
    : arg_list ','
        { $$ = $1; }
    | arg_list ',' term
        { $$ = Tarn_append_elem(OP_LIST, $1, $3); }
    | term %prec TOK_PREC_LOWEST
    ;

list_call
    : TOK_LISTOP var_name arg_list
        { $$ = Tarn_convert($1, OPf_STACKED, Tarn_prepend_elem(OP_LIST, Tarn_newGVREF($1, $2), $3)); }
    | TOK_LISTOP_PAREN '(' var_name expr ')'
        { $$ = Tarn_convert($1, OPf_STACKED, Tarn_prepend_elem(OP_LIST, Tarn_newGVREF($1, $3), $4)); }
    | term TOK_ARROW method_name '(' paren_list_opt ')'
        {
            $$ = Tarn_convert(OP_ENTERSUB, OPf_STACKED,
                     Tarn_append_elem(OP_LIST, Tarn_prepend_elem(OP_LIST, Tarn_scalar($1), $5),
                                      Tarn_newUNOP(OP_METHOD, 0, $3)));
        }
    | term TOK_ARROW method_name
        {
            $$ = Tarn_convert(OP_ENTERSUB, OPf_STACKED,
                     Tarn_append_elem(OP_LIST, Tarn_scalar($1), Tarn_newUNOP(OP_METHOD, 0, $3)));
        }
    | TOK_METHOD var_name list_opt
        {
            $$ = Tarn_convert(OP_ENTERSUB, OPf_STACKED,
                     Tarn_append_elem(OP_LIST, Tarn_prepend_elem(OP_LIST, $2, $3),
                                      Tarn_newUNOP(OP_METHOD, 0, $1)));
        }
    | TOK_METHOD_PAREN var_name '(' paren_list_opt ')'
        {
            $$ = Tarn_convert(OP_ENTERSUB, OPf_STACKED,
                     Tarn_append_elem(OP_LIST, Tarn_prepend_elem(OP_LIST, $2, $4),
                                      Tarn_newUNOP(OP_METHOD, 0, $1)));
        }
    | TOK_LISTOP list_opt
        { $$ = Tarn_convert($1, 0, $2); }
    | TOK_LISTOP_PAREN '(' paren_list_opt ')'
        { $$ = Tarn_convert($1, 0, $3); }
    | TOK_BLOCK_SUB anon_sub_start block block_arg list_opt
        {
            $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED,
                     Tarn_append_elem(OP_LIST, Tarn_prepend_elem(OP_LIST, $4, $5), $1));
        }
    ;

/* The block just before becomes an anonymous sub: the op is the reference to it, and the block's own frame no
   longer holds the body, which now belongs to the sub. */
block_arg
    : %empty
        {
            S_hold_compcv();
            $$ = Tarn_newANONATTRSUB($<ival>-1, NULL, NULL, $<opval>0);
            $<opval>0 = NULL;
        }
    ;

method_name
    : TOK_METHOD
    | scalar_var
    ;

/* ---- subscripts and calls through references ---- */

subscripted
    : glob_var '{' expr ';' '}'
        { $$ = Tarn_newBINOP(OP_GELEM, 0, $1, Tarn_scalar($3)); ps->expect = EXPECT_OPERATOR; }
    | scalar_var '[' expr ']'
        { $$ = Tarn_newBINOP(OP_AELEM, 0, Tarn_oopsAV($1), Tarn_scalar($3)); }
    | term TOK_ARROW '[' expr ']'
        { $$ = Tarn_newBINOP(OP_AELEM, 0, Tarn_doref(Tarn_newAVREF($1), OP_RV2AV, 1), Tarn_scalar($4)); }
    | subscripted '[' expr ']'
        { $$ = Tarn_newBINOP(OP_AELEM, 0, Tarn_doref(Tarn_newAVREF($1), OP_RV2AV, 1), Tarn_scalar($3)); }
    | scalar_var '{' expr ';' '}'
        {
            $$ = Tarn_newBINOP(OP_HELEM, 0, Tarn_oopsHV($1), Tarn_jmaybe($3));
            ps->expect = EXPECT_OPERATOR;
        }
    | term TOK_ARROW '{' expr ';' '}'
        {
            $$ = Tarn_newBINOP(OP_HELEM, 0, Tarn_doref(Tarn_newHVREF($1), OP_RV2HV, 1), Tarn_jmaybe($4));
            ps->expect = EXPECT_OPERATOR;
        }
    | subscripted '{' expr ';' '}'
        {
            $$ = Tarn_newBINOP(OP_HELEM, 0, Tarn_doref(Tarn_newHVREF($1), OP_RV2HV, 1), Tarn_jmaybe($3));
            ps->expect = EXPECT_OPERATOR;
        }
    | term TOK_ARROW '(' ')'
        { $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_newCVREF(0, Tarn_scalar($1))); }
    | term TOK_ARROW '(' expr ')'
        {
            $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED,
                     Tarn_append_elem(OP_LIST, $4, Tarn_newCVREF(0, Tarn_scalar($1))));
        }
    | subscripted '(' expr ')'
        {
            $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED,
                     Tarn_append_elem(OP_LIST, $3, Tarn_newCVREF(0, Tarn_scalar($1))));
        }
    | subscripted '(' ')'
        { $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_newCVREF(0, Tarn_scalar($1))); }
    | '(' expr ')' '[' expr ']'
        { $$ = Tarn_newSLICEOP(0, $5, $2); }
    | '(' ')' '[' expr ']'
        { $$ = Tarn_newSLICEOP(0, $4, NULL); }
    ;

/* ---- binary and unary operators ---- */

binary_term
    : term TOK_ASSIGN term
        { $$ = Tarn_newASSIGNOP(OPf_STACKED, $1, $2, $3); }
    | term TOK_POWER term
        { $$ = Tarn_newBINOP($2, 0, Tarn_scalar($1), Tarn_scalar($3)); }
    | term TOK_MULTIPLICATIVE term
        {
            if ($2 != OP_REPEAT)
                Tarn_scalar($1);
            $$ = Tarn_newBINOP($2, 0, $1, Tarn_scalar($3));
        }
    | term TOK_ADDITIVE term
        { $$ = Tarn_newBINOP($2, 0, Tarn_scalar($1), Tarn_scalar($3)); }
    | term TOK_SHIFT term
        { $$ = Tarn_newBINOP($2, 0, Tarn_scalar($1), Tarn_scalar($3)); }
    | term TOK_RELATIONAL term
        { $$ = Tarn_newBINOP($2, 0, Tarn_scalar($1), Tarn_scalar($3)); }
    | term TOK_EQUALITY term
        { $$ = Tarn_newBINOP($2, 0, Tarn_scalar($1), Tarn_scalar($3)); }
    | term TOK_BIT_AND term
        { $$ = Tarn_newBINOP($2, 0, Tarn_scalar($1), Tarn_scalar($3)); }
    | term TOK_BIT_OR term
        { $$ = Tarn_newBINOP($2, 0, Tarn_scalar($1), Tarn_scalar($3)); }
    | term TOK_RANGE term
        { $$ = Tarn_newRANGE($2, Tarn_scalar($1), Tarn_scalar($3)); }
    | term TOK_AND term
        { $$ = Tarn_newLOGOP(OP_AND, 0, $1, $3); }
    | term TOK_OR term
        { $$ = Tarn_newLOGOP(OP_OR, 0, $1, $3); }
    | term TOK_DEFINED_OR term
        { $$ = Tarn_newLOGOP(OP_DOR, 0, $1, $3); }
    | term TOK_BIND term
        { $$ = Tarn_bind_match($2, $1, $3); }
    ;

unary_term
    : '-' term %prec TOK_PREC_UNARY_MINUS
        { $$ = Tarn_newUNOP(OP_NEGATE, 0, Tarn_scalar($2)); }
    | '+' term %prec TOK_PREC_UNARY_MINUS
        { $$ = $2; }
    | '!' term
        { $$ = Tarn_newUNOP(OP_NOT, 0, Tarn_scalar($2)); }
    | '~' term
        { $$ = Tarn_newUNOP(OP_COMPLEMENT, 0, Tarn_scalar($2)); }
    | term TOK_POST_INC
        { $$ = Tarn_newUNOP(OP_POSTINC, 0, Tarn_mod(Tarn_scalar($1), OP_POSTINC)); }
    | term TOK_POST_DEC
        { $$ = Tarn_newUNOP(OP_POSTDEC, 0, Tarn_mod(Tarn_scalar($1), OP_POSTDEC)); }
    | TOK_PRE_INC term
        { $$ = Tarn_newUNOP(OP_PREINC, 0, Tarn_mod(Tarn_scalar($2), OP_PREINC)); }
    | TOK_PRE_DEC term
        { $$ = Tarn_newUNOP(OP_PREDEC, 0, Tarn_mod(Tarn_scalar($2), OP_PREDEC)); }
    ;

/* ---- constructors and do ---- */

anon_constructor
    : '[' expr ']'
        { $$ = Tarn_newANONLIST($2); }
    | '[' ']'
        { $$ = Tarn_newANONLIST(NULL); }
    | TOK_ANON_HASH expr ';' '}'
        { $$ = Tarn_newANONHASH($2); }
    | TOK_ANON_HASH ';' '}'
        { $$ = Tarn_newANONHASH(NULL); }
    | TOK_ANONSUB anon_sub_start prototype_opt attr_list_opt block
        { S_hold_compcv(); $$ = Tarn_newANONATTRSUB($2, $3, $4, $5); }
    ;

do_term
    : TOK_DO term %prec TOK_UNARY
        { $$ = Tarn_dofile($2, $1); }
    | TOK_DO block
        { $$ = Tarn_newUNOP(OP_NULL, OPf_SPECIAL, Tarn_scope($2)); }
    | TOK_DO TOK_BAREWORD '(' ')'
        {
            $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED,
                     Tarn_prepend_elem(OP_LIST, Tarn_scalar(Tarn_newCVREF(2048, Tarn_scalar($2))), NULL));
            S_warn_do_sub();
        }
    | TOK_DO TOK_BAREWORD '(' expr ')'
        {
            $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED,
                     Tarn_append_elem(OP_LIST, $4, Tarn_scalar(Tarn_newCVREF(2048, Tarn_scalar($2)))));
            S_warn_do_sub();
        }
    | TOK_DO scalar_var '(' ')'
        {
            $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED,
                     Tarn_prepend_elem(OP_LIST, Tarn_scalar(Tarn_newCVREF(0, Tarn_scalar($2))), NULL));
            S_warn_do_sub();
        }
    | TOK_DO scalar_var '(' expr ')'
        {
            $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED,
                     Tarn_prepend_elem(OP_LIST, $4, Tarn_scalar(Tarn_newCVREF(0, Tarn_scalar($2)))));
            S_warn_do_sub();
        }
    ;

/* ---- terms ---- */

term
    : binary_term
    | unary_term
    | anon_constructor
    | do_term
    | term '?' term ':' term
        { $$ = Tarn_newCONDOP(0, $1, $3, $5); }
    | TOK_BACKSLASH term
        { $$ = Tarn_newUNOP(OP_REFGEN, 0, Tarn_mod($2, OP_REFGEN)); }
    | declared_term
    | TOK_LOCAL term %prec TOK_UNARY
        { $$ = Tarn_localize($2, $1); }
    | '(' expr ')'
        { $$ = Tarn_sawparens($2); }
    | '(' ')'
        { $$ = Tarn_sawparens(Tarn_newNULLLIST()); }
    | scalar_var %prec '('
    | glob_var %prec '('
    | hash_var %prec '('
    | array_var %prec '('
    | last_index_var %prec '('
        { $$ = Tarn_newUNOP(OP_AV2ARYLEN, 0, Tarn_doref($1, OP_AV2ARYLEN, 1)); }
    | subscripted
    | array_var '[' expr ']'
        {
            $$ = Tarn_prepend_elem(OP_ASLICE, Tarn_newOP(OP_PUSHMARK, 0),
                     Tarn_newLISTOP(OP_ASLICE, 0, Tarn_list($3), Tarn_doref($1, OP_ASLICE, 1)));
        }
    | array_var '{' expr ';' '}'
        {
            $$ = Tarn_prepend_elem(OP_HSLICE, Tarn_newOP(OP_PUSHMARK, 0),
                     Tarn_newLISTOP(OP_HSLICE, 0, Tarn_list($3), Tarn_doref(Tarn_oopsHV($1), OP_HSLICE, 1)));
            ps->expect = EXPECT_OPERATOR;
        }
    | TOK_TERM %prec '('
    | amper_call %prec '('
        { $$ = Tarn_newUNOP(OP_ENTERSUB, 0, Tarn_scalar($1)); }
    | amper_call '(' ')'
        { $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_scalar($1)); }
    | amper_call '(' expr ')'
        { $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_append_elem(OP_LIST, $3, Tarn_scalar($1))); }
    | TOK_PLAIN_CALL TOK_BAREWORD list_opt
        { $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_append_elem(OP_LIST, $3, Tarn_scalar($2))); }
    | TOK_LOOP_EXIT
        { $$ = Tarn_newOP($1, OPf_SPECIAL); S_set_block_scope(); }
    | TOK_LOOP_EXIT term
        { $$ = Tarn_newLOOPEX($1, $2); }
    | TOK_LOW_NOT arg_list
        { $$ = Tarn_newUNOP(OP_NOT, 0, Tarn_scalar($2)); }
    | TOK_UNARY
        { $$ = Tarn_newOP($1, 0); }
    | TOK_UNARY block
        { $$ = Tarn_newUNOP($1, 0, $2); }
    | TOK_UNARY term
        { $$ = Tarn_newUNOP($1, 0, $2); }
    | TOK_REQUIRE
        { $$ = Tarn_newOP(OP_REQUIRE, $1 ? OPf_SPECIAL : 0); }
    | TOK_REQUIRE term
        { $$ = Tarn_newUNOP(OP_REQUIRE, $1 ? OPf_SPECIAL : 0, $2); }
    | TOK_UNARY_SUB
        { $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_scalar($1)); }
    | TOK_UNARY_SUB term
        { $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_append_elem(OP_LIST, $2, Tarn_scalar($1))); }
    | TOK_NULLARY
        { $$ = Tarn_newOP($1, 0); }
    | TOK_NULLARY '(' ')'
        { $$ = Tarn_newOP($1, 0); }
    | TOK_NULLARY_SUB
        { $$ = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarn_scalar($1)); }
    | TOK_UNARY_PAREN '(' ')'
        {
            if ($1 == OP_NOT)
                $$ = Tarn_newUNOP(OP_NOT, 0, Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(0)));
            else
                $$ = Tarn_newOP($1, OPf_SPECIAL);
        }
    | TOK_UNARY_PAREN '(' expr ')'
        { $$ = Tarn_newUNOP($1, 0, $3); }
    | TOK_PATTERN_OP '(' arg_list ')'
        { $$ = Tarn_pmruntime($1, $3, 1); }
    | TOK_BAREWORD
    | list_call
    | TOK_ELLIPSIS
        {
            $$ = Tarn_newLISTOP(OP_DIE, 0, Tarn_newOP(OP_PUSHMARK, 0),
                                Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn("Unimplemented", 13)));
        }
    | TOK_PLUGIN_EXPR
    ;

/* ---- declarations in expressions, optional lists and variables ---- */

declared_term
    : TOK_DECLARE decl_target decl_attrs
        { $$ = Tarn_my_attrs($2, $3); }
    | TOK_DECLARE decl_target
        { $$ = Tarn_localize($2, $1); }
    ;

decl_target
    : '(' expr ')'
        { $$ = Tarn_sawparens($2); }
    | '(' ')'
        { $$ = Tarn_sawparens(Tarn_newNULLLIST()); }
    | scalar_var %prec '('
    | hash_var %prec '('
    | array_var %prec '('
    ;

list_opt
    : %empty %prec TOK_PREC_LOWEST
        { $$ = NULL; }
    | arg_list %prec TOK_PREC_LOWEST
    ;

paren_list_opt
    : %empty
        { $$ = NULL; }
    | expr
    | expr ','
        { $$ = $1; }
    ;

loop_variable
    : scalar_var
        { ps->in_declaration = 0; $$ = Tarn_my_attrs($1, NULL); }
    ;

amper_call
    : '&' var_name
        { $$ = Tarn_newCVREF($1, $2); }
    ;

scalar_var
    : '$' var_name
        { $$ = Tarn_newSVREF($2); }
    ;

array_var
    : '@' var_name
        { $$ = Tarn_newAVREF($2); }
    ;

hash_var
    : '%' var_name
        { $$ = Tarn_newHVREF($2); }
    ;

last_index_var
    : TOK_LAST_INDEX var_name
        { $$ = Tarn_newAVREF($2); }
    ;

glob_var
    : '*' var_name
        { $$ = Tarn_newGVREF(0, $2); }
    ;

var_name
    : TOK_BAREWORD
        { $$ = Tarn_scalar($1); }
    | scalar_var %prec TOK_PREC_LOWEST
        { $$ = Tarn_scalar($1); }
    | block
        { $$ = Tarn_scope($1); }
    | TOK_PADVAR
    ;

%%
