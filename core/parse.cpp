// parse.cpp: the parser engine. Tarn_yyparse runs the LALR(1) automaton whose tables are generated from the
// grammar in tarny.y, on a stack that lives in the current parser state, so that compilations nest. Every frame
// remembers the sub being compiled and the save-stack depth when it was pushed, so that whatever is discarded
// by error recovery, or by a compilation that dies, is released in the context it was built in.

#include "tarn.h"
#include "toke.h"
#include "op_build.h"
#include "parse.h"
#include "startup.h"
#include "pad.h"
#include "warnings.h"

I32 (*Tarn_parse_token_source)(void) = nullptr;

/* The value of lookahead when no token is held. */
#define YYEMPTY (-2)
/* The grammar symbol of the error token and of every number that is no token. */
#define YYSYMBOL_ERROR 1
#define YYSYMBOL_UNDEF 2

/* ---- helpers of the rule actions ---- */

/* Lowers the statement's line to line: a statement carries the first line it spans. */
static void S_lower_line(yy_parser *ps, U32 line)
{
    if (ps->statement_line > line)
        ps->statement_line = line;
}

/* The block needs a run-time scope of its own. */
static void S_set_block_scope(void)
{
    TL_hints |= HINT_BLOCK_SCOPE;
}

/* Takes a reference on the sub being compiled, for the builder that consumes it. */
static void S_hold_compcv(void)
{
    if (TL_compcv)
        SvREFCNT_inc_simple_void_NN(TL_compcv);
}

/* Whether the name a bareword op holds is one of the special blocks that run once. */
static bool S_is_special_block_name(const OP *o)
{
    if (!o || o->op_type != OP_CONST)
        return false;
    SV *sv = cSVOPx(o)->op_sv;
    if (!sv || !SvPOK(sv))
        return false;
    static const char *const names[] = {"BEGIN", "END", "INIT", "CHECK", "UNITCHECK"};
    for (const char *name : names)
        if (strEQ(SvPVX(sv), name))
            return true;
    return false;
}

/* Marks the sub being compiled as code that runs once (a special block, the code of a use). */
static void S_mark_run_once(void)
{
    if (!TL_compcv)
        return;
    CvFLAGS(TL_compcv) |= CVf_UNIQUE;
    SvFAKE_on(TL_compcv);
}

/* A heap copy of a label, for a second statement op that carries the same label. */
static char *S_copy_label(const char *label)
{
    return label ? Tarn_savepv(label) : nullptr;
}

static void S_warn_do_sub(void)
{
    Tarn_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of \"do\" to call subroutines is deprecated");
}

#include "tarny.tab.inc"

/* ---- the engine ---- */

static void S_free_token_value(I32 token, YYSTYPE *value);

/* The grammar symbol of a token number. */
static int S_token_symbol(I32 token)
{
    if (token <= 0)
        return 0;
    if (token > YYMAXUTOK)
        return YYSYMBOL_UNDEF;
    return yytranslate[token];
}

/* The state to go to on nonterminal lhs from state below. */
static int S_goto_state(int lhs, int below)
{
    const int nt = lhs - YYNTOKENS;
    const int idx = yypgoto[nt] + below;
    if (idx >= 0 && idx <= YYLAST && yycheck[idx] == below)
        return yytable[idx];
    return yydefgoto[nt];
}

/* Pushes a frame in state with value, in the current compile context. */
static void S_push_frame(yy_parser *ps, int state, YYSTYPE value)
{
    parser_frame *f = ++ps->top;
    f->value = value;
    f->state = (I16)state;
    f->compiling_cv = TL_compcv;
    if (TL_compcv)
        SvREFCNT_inc_simple_void_NN(TL_compcv);
    f->save_mark = TL_savestack_ix;
}

/* Pops the top frame, releasing its sub reference but not its value. */
static void S_pop_frame(yy_parser *ps)
{
    CV *cv = ps->top->compiling_cv;
    ps->top->compiling_cv = nullptr;
    ps->top--;
    if (cv)
        SvREFCNT_dec(cv);
}

/* Discards the top frame: unwinds what was saved since it was pushed, frees its op in the pad of the sub it was
   built in, and pops it. */
/* A label still on the stack is owned by its frame. */
static void S_free_frame_label(parser_frame *f)
{
    if (yy_type_tab[yystos[f->state]] == 3 && f->value.pval) {
        Safefree(f->value.pval);
        f->value.pval = nullptr;
    }
}

static void S_discard_frame(yy_parser *ps)
{
    parser_frame *f = ps->top;
    if (TL_savestack_ix > f->save_mark)
        Tarn_leave_scope(f->save_mark);
    OP *o = f->value.opval;
    if (yy_type_tab[yystos[f->state]] == 2 && o) {
        f->value.opval = nullptr;
        CV *const old_cv = TL_compcv;
        AV *const old_pad = TL_comppad;
        SV **const old_curpad = TL_curpad;
        CV *const cv = f->compiling_cv;
        const bool switched = cv && cv != TL_compcv && CvPADLIST(cv);
        if (switched) {
            TL_compcv = cv;
            TL_comppad = (AV *)PadlistARRAY(CvPADLIST(cv))[1];
            TL_curpad = TL_comppad ? AvARRAY(TL_comppad) : nullptr;
        }
        o->op_latefree = 0;
        Tarn_op_free(o);
        if (switched) {
            TL_compcv = old_cv;
            TL_comppad = old_pad;
            TL_curpad = old_curpad;
        }
    }
    else {
        S_free_frame_label(f);
    }
    S_pop_frame(ps);
}

/* An op held where the unit's release reaches it already is forgotten there, so that it is not
   released twice. */
static void S_forget_unit_op(yy_parser *ps, OP **opp)
{
    if (Tarn_op_unit_holds(ps, *opp))
        *opp = nullptr;
}

/* Runs when the parse's scope is left by any route. A parse that returned has emptied its stack;
   otherwise a croak (from the lexer, an action, a check routine, a BEGIN block, the error limit) is
   abandoning the compile, and every op the unit made goes at once: those on the stack, the ones the
   action that was running held in its hands, and the ones the lexer holds for tokens to come. */
static void S_clear_yystack(void *arg)
{
    yy_parser *ps = (yy_parser *)arg;
    if (ps->parse_returned) {
        ps->parse_returned = false;
        return;
    }
    for (; ps->top > ps->stack; S_pop_frame(ps))
        S_free_frame_label(ps->top);
    ps->rule_length = 0;
    if (ps->lookahead > 0 && yy_type_tab[S_token_symbol(ps->lookahead)] == 2)
        S_forget_unit_op(ps, &ps->token_value.opval);
    for (I32 i = 0; i < ps->forced_count; i++)
        if (yy_type_tab[S_token_symbol(ps->forced_types[i])] == 2)
            S_forget_unit_op(ps, &ps->forced_vals[i].opval);
    S_forget_unit_op(ps, &ps->pattern_op);
    S_forget_unit_op(ps, &ps->pending_op);
    S_forget_unit_op(ps, &ps->sublex.inner_op);
    Tarn_op_unit_abandon(ps);
}

/* How deep the parser stack may grow for each megabyte of native stack left. Every bracket, block, sub,
   prefix operator or interpolated block nested in another puts one to eight frames on it, and the op tree
   built from the source is about as deep; the tree's walks (context, linking, release) recurse natively.
   With the usual 8 MB that is 10000 frames: real code stays far below, and the walks survive ten times as
   much, also in a build whose frames are larger. A larger stack allows deeper source; an unlimited one,
   any; code compiled where native calls have nested deep (an eval in a sort comparison) has less. */
#define TARN_PARSE_DEPTH_PER_MB 1250

static SSize_t S_parse_depth_max(void)
{
    const size_t room = Tarn_stack_room();
    const size_t kb = room / 1024;
    if (room == (size_t)-1 || kb / 1024 > (size_t)(I32_MAX / TARN_PARSE_DEPTH_PER_MB))
        return I32_MAX;
    const SSize_t depth = (SSize_t)(kb * TARN_PARSE_DEPTH_PER_MB / 1024);
    return depth > 0 ? depth : 1;
}

/* Doubles the stack when at most one free frame is left (an empty rule's result uses the slot above the top). */
static void S_grow_stack(yy_parser *ps)
{
    const ptrdiff_t used = ps->top - ps->stack + 1;
    if (used < ps->stack_size - 1)
        return;
    if (ps->stack_size > I32_MAX / 2 || (size_t)ps->stack_size * 2 > (size_t)-1 / sizeof(parser_frame))
        Tarn_croak("%s", "panic: memory wrap");
    const I32 new_size = ps->stack_size * 2;
    Renew(ps->stack, new_size, parser_frame);
    memset(ps->stack + ps->stack_size, 0, (size_t)(new_size - ps->stack_size) * sizeof(parser_frame));
    ps->stack_size = new_size;
    ps->top = ps->stack + used - 1;
}

int Tarn_yyparse(void)
{
    yy_parser *const ps = TL_parser;
    I32 (*const next_token)(void) = Tarn_parse_token_source ? Tarn_parse_token_source : Tarn_yylex;
    int result = 0;
    const SSize_t depth_max = S_parse_depth_max();

    Tarn_push_scope();
    SAVEDESTRUCTOR_X(S_clear_yystack, ps);

    for (;;) {
        ps->rule_length = 0;
        if (UNLIKELY(ps->top - ps->stack >= depth_max)) {
            /* No recovery: whatever follows lies just as deep. The tokens already read go with the frames. */
            Tarn_yyerror("Too deeply nested code");
            Tarn_parser_free_pending(ps);
            goto give_up;
        }
        S_grow_stack(ps);
        const int state = ps->top->state;
        int rule;
        int base = yypact[state];
        if (base != YYPACT_NINF) {
            if (ps->lookahead == YYEMPTY)
                ps->lookahead = next_token();
            if (ps->lookahead <= 0)
                ps->lookahead = 0;
            const int sym = S_token_symbol(ps->lookahead);
            const int idx = base + sym;
            if (idx >= 0 && idx <= YYLAST && yycheck[idx] == sym) {
                const int action = yytable[idx];
                if (action == 0 || action == YYTABLE_NINF)
                    goto syntax_error;
                if (action == YYFINAL)
                    goto accept;
                if (action > 0) {
                    if (ps->lookahead != 0)
                        ps->lookahead = YYEMPTY;
                    S_push_frame(ps, action, ps->token_value);
                    if (ps->recovering)
                        ps->recovering--;
                    continue;
                }
                rule = -action;
                goto reduce;
            }
        }
        rule = yydefact[state];
        if (rule == 0)
            goto syntax_error;

    reduce: {
        const int len = yyr2[rule];
        ps->rule_length = len;
        YYSTYPE value = ps->top[1 - len].value;
        if (len == 0)
            value.opval = nullptr;
        S_yyaction(rule, ps, value);
        for (int i = 0; i < len; i++)
            S_pop_frame(ps);
        ps->rule_length = 0;
        S_push_frame(ps, S_goto_state(yyr1[rule], ps->top->state), value);
        continue;
    }

    syntax_error:
        if (ps->recovering == 0)
            Tarn_yyerror("syntax error");
        if (ps->recovering == 3) {
            /* Nothing has been shifted since the last error: the look-ahead token itself goes. */
            if (ps->lookahead == 0)
                goto give_up;
            if (ps->lookahead != YYEMPTY) {
                S_free_token_value(ps->lookahead, &ps->token_value);
                ps->lookahead = YYEMPTY;
            }
        }
        ps->recovering = 3;
        for (;;) {
            base = yypact[ps->top->state];
            if (base != YYPACT_NINF) {
                const int idx = base + YYSYMBOL_ERROR;
                if (idx >= 0 && idx <= YYLAST && yycheck[idx] == YYSYMBOL_ERROR && yytable[idx] > 0)
                    break;
            }
            if (ps->top == ps->stack)
                goto give_up;
            S_discard_frame(ps);
        }
        {
            const int target = yytable[yypact[ps->top->state] + YYSYMBOL_ERROR];
            if (target == YYFINAL)
                goto accept;
            S_push_frame(ps, target, ps->token_value);
        }
        continue;
    }

accept:
    while (ps->top > ps->stack)
        S_pop_frame(ps);
    ps->parse_returned = true;
    Tarn_pop_scope();
    return result;

give_up:
    /* Every frame goes, the top one with its value too: nothing else would free it. */
    while (ps->top > ps->stack)
        S_discard_frame(ps);
    result = 1;
    ps->parse_returned = true;
    Tarn_pop_scope();
    return result;
}

/* Whether a unit is being parsed: from the parser's creation until it is thrown away. */
bool Tarn_parser_active(const yy_parser *parser)
{
    return parser && parser->stack != nullptr;
}

/* The value a token carries that nobody owns yet: an op is freed, an allocated name released. */
static void S_free_token_value(I32 token, YYSTYPE *value)
{
    const int type = yy_type_tab[S_token_symbol(token)];
    if (type == 2 && value->opval) {
        OP *const o = value->opval;
        value->opval = nullptr;
        Tarn_op_free(o);
    } else if (type == 3 && value->pval) {
        Safefree(value->pval);
        value->pval = nullptr;
    }
}

/* When a compile is abandoned (a croak from the lexer or an action), the look-ahead token not yet shifted
   and the tokens the lexer queued still hold their values: they go with the parser. */
void Tarn_parser_free_pending(yy_parser *parser)
{
    if (parser->lookahead > 0) {
        S_free_token_value(parser->lookahead, &parser->token_value);
        parser->lookahead = YYEMPTY;
    }
    while (parser->forced_count > 0) {
        parser->forced_count--;
        S_free_token_value(parser->forced_types[parser->forced_count], &parser->forced_vals[parser->forced_count]);
    }
}
