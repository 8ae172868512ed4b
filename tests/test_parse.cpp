// test_parse.cpp: the parser engine and the grammar, fed token streams through Tarn_parse_token_source.
// Parses whose actions reach a builder that is still a stand-in are skipped, naming the missing builder.
#include "testutil.h"
#include "toke.h"

#include <algorithm>
#include <string>
#include <vector>

#include "pad.h"
#include "parse.h"

namespace {

/* One token of a fed stream: a number and what its value is made of. */
struct Tok {
    I32 type;
    enum Kind { NONE, INT, CONST, LABEL } kind;
    IV value;
};

Tok T(I32 type) { return {type, Tok::NONE, 0}; }
Tok I(I32 type, IV v) { return {type, Tok::INT, v}; }
Tok C(IV n) { return {TOK_TERM, Tok::CONST, n}; } /* a number term: a const op */
Tok X() { return {TOK_NULLARY, Tok::INT, OP_TIME}; } /* a term that is no constant, so nothing folds */

std::vector<Tok> g_toks;
size_t g_next;
int g_lex_calls;

/* The fed terms are finished const ops already, as the lexer's are: their check routine is not the parser's
   business, so the fed lexer makes them without one. */
OP *pass_check(OP *o) { return o; }

OP *fed_const(IV n)
{
    const Tarn_check_t saved = TL_check[OP_CONST];
    TL_check[OP_CONST] = pass_check;
    OP *const o = Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(n));
    TL_check[OP_CONST] = saved;
    return o;
}

/* A token number that makes the fed lexer die, as a tokenizer croaks on bad text. */
const I32 DIES = -100;
/* Not a token: the fed lexer switches the sub being compiled, to g_other_cv (value 1) or back to the unit's. */
const I32 SWITCH_CV = -200;
CV *g_unit_cv;
CV *g_other_cv;

/* Hands out the fed tokens, then the end of input (again and again, as the lexer does). Each call leaves a
   marker "[n]" on standard error, so that a test can see after which token a message came. */
I32 fed_tokens(void)
{
    g_lex_calls++;
    fprintf(stderr, "[%zu]", g_next);
    if (g_next >= g_toks.size())
        return 0;
    while (g_next < g_toks.size() && g_toks[g_next].type == SWITCH_CV)
        TL_compcv = g_toks[g_next++].value ? g_other_cv : g_unit_cv;
    if (g_next >= g_toks.size())
        return 0;
    const Tok &t = g_toks[g_next++];
    if (t.type == DIES)
        Tarn_croak("the lexer died");
    switch (t.kind) {
    case Tok::INT:
        TL_parser->token_value.ival = (I32)t.value;
        break;
    case Tok::CONST:
        TL_parser->token_value.opval = fed_const(t.value);
        break;
    case Tok::LABEL:
        TL_parser->token_value.pval = Tarn_savepv("L");
        break;
    case Tok::NONE:
        break;
    }
    return t.type;
}

struct ParseRun {
    int level = 0;      /* 0 when Tarn_yyparse returned, 2 after a croak */
    int result = -1;    /* what it returned */
    std::string err;    /* standard error: messages and croaks */
    I32 stack_size = 0; /* the stack's capacity afterwards */
    size_t frames = 0;  /* frames above the base afterwards */
    I32 lookahead = 0;
    CV *compcv_after = nullptr; /* the sub being compiled and its pad when the parse returned */
    AV *comppad_after = nullptr;
    AV *unit_pad = nullptr; /* the unit's own pad */
};

/* Block scopes save and restore the hints, %^H with them, and a die inside an eval sets $@: the globs must
   exist. */
void ensure_globs(void)
{
    if (!TL_defstash)
        TL_curstash = TL_defstash = (HV *)Tarn_newSV_type(SVt_PVHV);
    if (!TL_hintgv)
        TL_hintgv = Tarn_gv_fetchpvn_flags("\x08", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVHV);
    if (!TL_errgv)
        TL_errgv = (GV *)SvREFCNT_inc(Tarn_gv_fetchpvn_flags("@", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PV));
}

void no_peep(OP *) {}

/* A code value to compile a unit into, with its pad. */
CV *new_unit(void)
{
    CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    CvOUTSIDE_SEQ(cv) = TL_cop_seqmax;
    return cv;
}

/* Parses the fed stream as one unit, compiled into unit (a fresh code value when null). With warn_only the
   syntax errors are reported as warnings, as in an eval that only warns, so that their text can be read
   without the error queue. */
ParseRun parse_unit(const char *src, const std::vector<Tok> *toks, bool warn_only, CV *const unit)
{
    ParseRun r;
    ensure_globs();
    g_toks = toks ? *toks : std::vector<Tok>();
    g_next = 0;
    g_lex_calls = 0;
    const U8 old_in_eval = TL_in_eval;
    const bool old_dowarn = TL_dowarn;
    TL_in_eval = warn_only ? EVAL_WARNONLY : 0;
    TL_dowarn = true;
    TL_curcop = &TL_compiling;
    CopLINE_set(TL_curcop, 1);
    Tarn_parse_token_source = toks ? fed_tokens : nullptr;
    /* The optimizer is not what these tests look at: the trees are read as the builders thread them. */
    const Tarn_peep_t old_peepp = TL_peepp;
    TL_peepp = no_peep;
    ::testing::internal::CaptureStderr();
    Tarn_push_scope();
    static bool own_unit;
    static CV *cv;
    own_unit = !unit;
    cv = own_unit ? new_unit() : unit;
    SAVESPTR(TL_compcv);
    TL_compcv = cv;
    CvPADLIST(cv) = Tarn_pad_new(PADnew_SAVE | PADnew_SAVESUB);
    g_unit_cv = cv;
    r.unit_pad = TL_comppad;
    const I32 scope_ix = TL_scopestack_ix;
    volatile int result = -1;
    int level;
    TARN_CATCH(level, {
        Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpv(src, 0)), nullptr, false);
        result = Tarn_yyparse();
        r.compcv_after = TL_compcv;
        r.comppad_after = TL_comppad;
    });
    r.level = level;
    r.result = result;
    if (TL_parser) {
        r.stack_size = TL_parser->stack_size;
        r.frames = (size_t)(TL_parser->top - TL_parser->stack);
        r.lookahead = TL_parser->lookahead;
    }
    /* A croak leaves the scopes opened inside: close them as the catching eval would. */
    while (TL_scopestack_ix > scope_ix)
        Tarn_pop_scope();
    Tarn_pop_scope();
    if (own_unit)
        SvREFCNT_dec(cv);
    r.err = ::testing::internal::GetCapturedStderr();
    Tarn_parse_token_source = nullptr;
    TL_peepp = old_peepp;
    TL_in_eval = old_in_eval;
    TL_dowarn = old_dowarn;
    return r;
}

ParseRun parse(const std::vector<Tok> &toks, bool warn_only = true, CV *const unit = nullptr)
{
    return parse_unit("", &toks, warn_only, unit);
}

/* Parses source text through the real lexer. */
ParseRun parse_text(const char *src, bool warn_only = false)
{
    return parse_unit(src, nullptr, warn_only, nullptr);
}

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

/* The index of the token after whose reading the first syntax error was reported; -1 without one. */
int error_after(const std::string &err)
{
    const size_t at = err.find("syntax error at ");
    if (at == std::string::npos)
        return -1;
    const size_t mark = err.rfind('[', at);
    return mark == std::string::npos ? -1 : atoi(err.c_str() + mark + 1);
}

/* Skips a test whose parse reached a builder that is not built yet. */
#define SKIP_IF_WAITING(r)                                                      \
    do {                                                                        \
        if ((r).level && tarn_test_waits_for((r).err)) \
            GTEST_SKIP() << (r).err;                                            \
    } while (0)

/* The op types of a tree in execution order, from start. */
std::string exec_order(const OP *start)
{
    std::string out;
    for (const OP *o = start; o; o = o->op_next) {
        if (!out.empty())
            out += ' ';
        out += TL_op_name[o->op_type];
    }
    return out;
}

/* The globals every parse needs are made before a test counts values. */
class ParseEngine : public TarnTemporaries {
  protected:
    void SetUp() override { ensure_globs(); }
};
class Grammar : public ParseEngine {};

/* A tree in prefix form: type(kid,kid...). */
std::string tree(const OP *o)
{
    std::string out = TL_op_name[o->op_type];
    if (o->op_flags & OPf_KIDS) {
        out += '(';
        for (const OP *k = cUNOPx(o)->op_first; k; k = k->op_sibling) {
            out += tree(k);
            if (k->op_sibling)
                out += ',';
        }
        out += ')';
    }
    return out;
}

} // namespace

TEST_F(ParseEngine, AnEmptyUnitIsAccepted)
{
    /* What the lexer hands over for an empty unit: the ";" it appends, then the end of input. */
    const ParseRun r = parse({T(';')}, false);
    SKIP_IF_WAITING(r);
    ASSERT_EQ(r.level, 0) << r.err;
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(count(r.err, "syntax error"), 0u) << r.err;
}

TEST_F(ParseEngine, SyntaxErrorsAndGivingUp)
{
    struct Case {
        const char *what;
        std::vector<Tok> toks;
        int result;
        size_t messages;
    } cases[] = {
        /* the end of input where a ";" is due: one message, and recovery cannot go on at the end */
        {"error at the very end", {C(1)}, 1, 1},
        /* the errors after the first one within three tokens are silent */
        {"two errors within three tokens", {C(1), C(2), C(3)}, 1, 1},
        {"an undefined single character", {T('^')}, 1, 1},
        {"a number above the last token", {T(TOK_LAST + 1)}, 1, 1},
        {"the error symbol itself is no token", {T(256)}, 1, 1},
        {"a closing bracket with nothing open", {T(')')}, 1, 1},
    };
    for (const Case &c : cases) {
        const ParseRun r = parse(c.toks);
        SKIP_IF_WAITING(r);
        ASSERT_EQ(r.level, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(count(r.err, "syntax error at "), c.messages) << c.what << ": " << r.err;
        EXPECT_EQ(r.frames, 0u) << c.what;
    }
}

TEST_F(ParseEngine, RecoveryGoesOnAfterTheNextStatementEnd)
{
    /* "1 2 ;" then a good statement: one message, and the parse reaches the end. */
    const ParseRun r = parse({C(1), C(2), T(';'), C(3), T(';')});
    SKIP_IF_WAITING(r);
    ASSERT_EQ(r.level, 0) << r.err;
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(count(r.err, "syntax error at "), 1u) << r.err;
}

TEST_F(ParseEngine, AFreshErrorAfterThreeShiftsIsReportedAgain)
{
    const ParseRun r = parse({C(1), C(2), T(';'), C(3), T(';'), C(4), C(5), T(';')});
    SKIP_IF_WAITING(r);
    ASSERT_EQ(r.level, 0) << r.err;
    EXPECT_EQ(count(r.err, "syntax error at "), 2u) << r.err;
}

TEST_F(ParseEngine, DeepNestingGrowsTheStackByDoubling)
{
    /* 300 open brackets around a term: more frames than the first 200. */
    std::vector<Tok> toks;
    for (int i = 0; i < 300; i++)
        toks.push_back(T('('));
    toks.push_back(C(7));
    for (int i = 0; i < 300; i++)
        toks.push_back(T(')'));
    const IV svs_before = TL_sv_count;
    const ParseRun r = parse(toks);
    SKIP_IF_WAITING(r);
    EXPECT_EQ(r.stack_size, 400);
    ASSERT_EQ(r.level, 0) << r.err;
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(count(r.err, "syntax error at "), 1u) << r.err; /* no ";" at the end */
    Tarn_free_tmps();
    EXPECT_EQ(TL_sv_count, svs_before) << "the discarded term's value was not freed";
}

TEST_F(ParseEngine, GivingUpFreesTheOpsOnTheStack)
{
    /* "( ( 1 , 2" and the end: every frame, the top one too, is discarded with its op. */
    const IV svs_before = TL_sv_count;
    const ParseRun r = parse({T('('), T('('), C(1), T(','), C(2)});
    SKIP_IF_WAITING(r);
    ASSERT_EQ(r.level, 0) << r.err;
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.frames, 0u);
    Tarn_free_tmps();
    EXPECT_EQ(TL_sv_count, svs_before);
}

TEST_F(ParseEngine, LabelsDiscardedByRecoveryOrGivingUpAreFreed)
{
    /* A label's text belongs to its frame, or to the look-ahead, until a statement takes it; discarding it frees
       it once (the sanitizer build catches a second free or a later read). */
    const struct {
        const char *what;
        std::vector<Tok> toks;
        int result;
    } cases[] = {
        {"given up with the label on the stack", {{TOK_LABEL, Tok::LABEL, 0}, T('(')}, 1},
        {"the label is the look-ahead thrown away", {C(1), C(2), {TOK_LABEL, Tok::LABEL, 0}, T(';'), C(3), T(';')}, 0},
        {"recovery pops the label's frame", {{TOK_LABEL, Tok::LABEL, 0}, C(1), C(2), T(';'), C(3), T(';')}, 0},
    };
    for (const auto &c : cases) {
        const ParseRun r = parse(c.toks);
        SKIP_IF_WAITING(r);
        ASSERT_EQ(r.level, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(count(r.err, "syntax error at "), 1u) << c.what << ": " << r.err;
    }
}

TEST_F(ParseEngine, ADieInsideTheParseReleasesTheStack)
{
    /* "( 1 , 2" and then the lexer dies: the unwinding frees the ops held on the stack and drops the frames'
       references on the sub being compiled. */
    const IV svs_before = TL_sv_count;
    CV *const cv = new_unit();
    const U32 refs_before = SvREFCNT(cv);
    const ParseRun r = parse({T('('), C(1), T(','), C(2), T(DIES)}, false, cv);
    if (tarn_test_waits_for(r.err)) {
        SvREFCNT_dec(cv);
        GTEST_SKIP() << r.err;
    }
    EXPECT_EQ(r.level, 2);
    EXPECT_NE(r.err.find("the lexer died"), std::string::npos) << r.err;
    EXPECT_EQ(SvREFCNT(cv), refs_before);
    SvREFCNT_dec(cv);
    Tarn_free_tmps();
    EXPECT_EQ(TL_sv_count, svs_before);
}

TEST_F(ParseEngine, ADiscardedFrameIsFreedInTheSubItWasBuiltIn)
{
    /* A sub with a pad of its own, made and left as a sub body is. */
    CV *const other = new_unit();
    Tarn_push_scope();
    CvPADLIST(other) = Tarn_pad_new(PADnew_SAVE);
    AV *const other_pad = TL_comppad;
    Tarn_pop_scope();
    g_other_cv = other;
    const U32 refs_before = SvREFCNT(other);
    /* The verb of an indirect-object call shifted while the other sub is compiled (no reduction follows it to
       push a frame of the unit's), then ";" back in the unit: the error there discards the verb's frame in the
       other sub's pad, and the unit's compile context is back afterwards. */
    const ParseRun r = parse({{SWITCH_CV, Tok::NONE, 1}, {TOK_METHOD_PAREN, Tok::CONST, 1}, {SWITCH_CV, Tok::NONE, 0},
                              T(';')});
    SKIP_IF_WAITING(r);
    ASSERT_EQ(r.level, 0) << r.err;
    EXPECT_EQ(r.result, 0); /* recovered at the ";" */
    EXPECT_EQ(count(r.err, "syntax error at "), 1u) << r.err;
    EXPECT_EQ(r.compcv_after, g_unit_cv);
    EXPECT_EQ(r.comppad_after, r.unit_pad);
    EXPECT_NE(r.comppad_after, other_pad);
    EXPECT_EQ(SvREFCNT(other), refs_before);
    g_other_cv = nullptr;
    SvREFCNT_dec(other);
}

/* Every op freed while the hook is set, in order. */
std::vector<OP *> g_freed_ops;
void record_freed_op(OP *o)
{
    g_freed_ops.push_back(o);
}

/* The ops of a tree, as freeing it would reach them. */
void tree_ops(OP *o, std::vector<OP *> &out)
{
    out.push_back(o);
    if (o->op_flags & OPf_KIDS)
        for (OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            tree_ops(kid, out);
}

TEST_F(ParseEngine, ACroakFromAnActionReleasesEverythingTheUnitBuilt)
{
    /* The check routine of delete or exists croaks while the rule is being reduced: the ops of that rule,
       of the statements before it and of the ones the lexer holds go, each once, and with them the values
       they own. */
    const char *const sources[] = {
        "delete 2",
        "my $slab_a = 1 + time; exists 1",
        "if (time) { my $slab_b = time + 3; delete 4 } time",
        "my @slab_c = (1, time, 3); exists 5 + time",
    };
    for (const char *src : sources) {
        Tarn_free_tmps();
        const IV svs_before = TL_sv_count;
        g_freed_ops.clear();
        TL_opfreehook = record_freed_op;
        const ParseRun r = parse_text(src);
        TL_opfreehook = nullptr;
        SKIP_IF_WAITING(r);
        EXPECT_EQ(r.level, 2) << src;
        EXPECT_NE(r.err.find(" argument is not a HASH or ARRAY element"), std::string::npos) << src << ": " << r.err;
        std::vector<OP *> freed = g_freed_ops;
        std::sort(freed.begin(), freed.end());
        EXPECT_EQ(std::adjacent_find(freed.begin(), freed.end()), freed.end()) << src << ": an op freed twice";
        EXPECT_GT(freed.size(), 1u) << src;
        Tarn_free_tmps();
        EXPECT_EQ(TL_sv_count, svs_before) << src << ": values owned by ops were left behind";
    }
}

TEST_F(ParseEngine, ASubFinishedBeforeTheCroakKeepsItsBody)
{
    g_freed_ops.clear();
    TL_opfreehook = record_freed_op;
    const ParseRun r = parse_text("package SlabKept; sub kept { time + 1 } my $slab_d = delete 2;");
    TL_opfreehook = nullptr;
    SKIP_IF_WAITING(r);
    EXPECT_EQ(r.level, 2) << r.err;
    GV *const gv = Tarn_gv_fetchpvn_flags("SlabKept::kept", 14, 0, SVt_PVCV);
    ASSERT_TRUE(gv && GvCV(gv)) << r.err;
    OP *const root = CvROOT(GvCV(gv));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->op_type, (unsigned)OP_LEAVESUB);
    std::vector<OP *> body;
    tree_ops(root, body);
    EXPECT_GT(body.size(), 3u);
    for (OP *o : body)
        EXPECT_EQ(std::find(g_freed_ops.begin(), g_freed_ops.end(), o), g_freed_ops.end())
            << "the body's " << TL_op_name[o->op_type] << " was freed with the abandoned unit";
    EXPECT_FALSE(g_freed_ops.empty());
    CV *const cv = GvCV(gv);
    GvCV(gv) = nullptr;
    SvREFCNT_dec(cv);
}

TEST_F(ParseEngine, TheLexerIsAskedOnlyWhenNoTokenIsHeld)
{
    /* A state whose only action is a default reduction does not read ahead. */
    const ParseRun r = parse({T(';')}, false);
    SKIP_IF_WAITING(r);
    /* ";" and then the end of input, read once: the end stays the look-ahead. */
    EXPECT_EQ(g_lex_calls, 2);
    EXPECT_EQ(r.lookahead, 0);
}

/* ---- the grammar: precedence and the shape of the trees its actions build ---- */

TEST_F(Grammar, PrecedenceShapesTheTree)
{
    struct Case {
        const char *what;
        std::vector<Tok> toks;
        const char *order; /* op types of the main program in execution order */
    } cases[] = {
        {"* binds tighter than +",
         {X(), I(TOK_ADDITIVE, OP_ADD), X(), I(TOK_MULTIPLICATIVE, OP_MULTIPLY), X(), T(';')},
         "enter nextstate time time time multiply add leave"},
        {"+ is left-associative",
         {X(), I(TOK_ADDITIVE, OP_SUBTRACT), X(), I(TOK_ADDITIVE, OP_ADD), X(), T(';')},
         "enter nextstate time time subtract time add leave"},
        {"** is right-associative and binds tighter than unary minus",
         {T('-'), X(), I(TOK_POWER, OP_POW), X(), I(TOK_POWER, OP_POW), X(), T(';')},
         "enter nextstate time time time pow pow negate leave"},
        {"parentheses group first",
         {T('('), X(), I(TOK_ADDITIVE, OP_ADD), X(), T(')'), I(TOK_MULTIPLICATIVE, OP_MULTIPLY), X(), T(';')},
         "enter nextstate time time add time multiply leave"},
        {"not before a list negates the whole list",
         {T(TOK_LOW_NOT), X(), T(','), X(), T(';')},
         "enter nextstate pushmark time time list not leave"},
        {"not before and applies to the left side only",
         {T(TOK_LOW_NOT), X(), T(TOK_LOW_AND), X(), T(';')},
         "enter nextstate time null or null leave"}, /* and(not a, b) is built as or(a, b) */
        {"a label and a lone semicolon make a statement around a null op",
         {{TOK_LABEL, Tok::LABEL, 0}, T(';'), X(), T(';')},
         "enter nextstate null nextstate time leave"},
        {"a lone semicolon makes nothing",
         {T(';'), X(), T(';')},
         "enter nextstate time leave"},
        {"two statements",
         {X(), T(';'), X(), T(';')},
         "enter nextstate time nextstate time leave"},
    };
    for (const Case &c : cases) {
        const ParseRun r = parse(c.toks, false);
        SKIP_IF_WAITING(r);
        ASSERT_EQ(r.level, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.result, 0) << c.what;
        EXPECT_EQ(exec_order(TL_main_start), c.order) << c.what;
    }
}

TEST_F(Grammar, NonAssociativeOperatorsDoNotChain)
{
    /* The error comes at the second operator (token 3), before anything is reduced: not at the end of input
       (token 5), where the missing ";" would be. */
    struct Case {
        const char *what;
        I32 tok;
        I32 op;
        int error_at;
    } cases[] = {
        {"two ranges", TOK_RANGE, 0, 3},
        {"two equality operators", TOK_EQUALITY, OP_EQ, 3},
        {"two relational operators", TOK_RELATIONAL, OP_LT, 3},
    };
    for (const Case &c : cases) {
        const ParseRun r = parse({C(1), I(c.tok, c.op), C(2), I(c.tok, c.op), C(3)});
        SKIP_IF_WAITING(r);
        ASSERT_EQ(r.level, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.result, 1) << c.what;
        EXPECT_EQ(error_after(r.err), c.error_at) << c.what << ": " << r.err;
        EXPECT_EQ(count(r.err, "syntax error at "), 1u) << c.what << ": " << r.err;
    }
}

TEST_F(Grammar, SubscriptsAfterAVariableAreShifted)
{
    /* "( 1 ) [ 0 ]" is a list slice, not a term followed by an anonymous array. */
    const ParseRun r = parse({T('('), C(1), T(')'), T('['), C(0), T(']'), T(';')}, false);
    SKIP_IF_WAITING(r);
    ASSERT_EQ(r.level, 0) << r.err;
    EXPECT_EQ(exec_order(TL_main_start), "enter nextstate pushmark const null pushmark const null lslice leave");
}

/* ---- source text through the lexer ---- */

TEST_F(Grammar, TextThroughTheLexer)
{
    /* Compiled as an eval's text: the lexer ends it with ";", and the tree is the eval's. */
    struct Case {
        const char *src;
        const char *order;
    } cases[] = {
        {"time + time * time", "nextstate time time time multiply add lineseq leaveeval"},
        {"time; ; time", "nextstate time nextstate time lineseq leaveeval"},
        {"time;\n;\ntime", "nextstate time nextstate time lineseq leaveeval"},
        {"{ time }", "nextstate enterloop nextstate time lineseq leaveloop lineseq leaveeval"},
    };
    for (const Case &c : cases) {
        TL_eval_root = nullptr; /* the tree of the eval before: a new one is made only where there is none */
        const ParseRun r = parse_text(c.src, true);
        SKIP_IF_WAITING(r);
        ASSERT_EQ(r.level, 0) << c.src << ": " << r.err;
        EXPECT_EQ(r.result, 0) << c.src;
        EXPECT_EQ(exec_order(TL_eval_start), c.order) << c.src;
    }
    TL_eval_root = nullptr;
}

TEST_F(Grammar, SyntaxErrorsInText)
{
    struct Case {
        const char *src;
        const char *message; /* the first message */
        size_t messages;
    } cases[] = {
        {"time +;\n", "syntax error at - line 1, at EOF\n", 1},
        {"time time;\ntime;\n", "syntax error at - line 1, near \"time time\"\n", 1},
        /* a new error is reported once three tokens have been shifted since the last */
        {"time );\ntime ) ;\n", "syntax error at - line 1, near \"time )\"\n", 1},
        {"time );\ntime; time ) ;\n", "syntax error at - line 1, near \"time )\"\n", 2},
    };
    for (const Case &c : cases) {
        const ParseRun r = parse_text(c.src, true);
        SKIP_IF_WAITING(r);
        ASSERT_EQ(r.level, 0) << c.src << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.src << ": " << r.err;
        EXPECT_EQ(count(r.err, "syntax error at "), c.messages) << c.src << ": " << r.err;
    }
}

TEST_F(Grammar, BranchesAndModifiers)
{
    const Tok IF = I(TOK_IF, 1), UNLESS = I(TOK_UNLESS, 1), OPEN = I('{', 1), WHILE = I(TOK_WHILE, 1),
              FOR = I(TOK_FOR, 1);
    struct Case {
        const char *what;
        std::vector<Tok> toks;
        const char *shape; /* the main program's tree */
    } cases[] = {
        {"&& binds tighter than ||",
         {X(), T(TOK_OR), X(), T(TOK_AND), X(), T(';')},
         "leave(enter,nextstate,null(or(time,null(and(time,time)))))"},
        {"?: is right-associative",
         {X(), T('?'), X(), T(':'), X(), T('?'), X(), T(':'), X(), T(';')},
         "leave(enter,nextstate,null(cond_expr(time,time,null(cond_expr(time,time,time)))))"},
        {"a statement modifier if",
         {X(), IF, X(), T(';')},
         "leave(enter,nextstate,null(and(time,time)))"},
        {"a statement modifier unless",
         {X(), UNLESS, X(), T(';')},
         "leave(enter,nextstate,null(or(time,time)))"},
        {"if, else",
         {IF, T('('), X(), T(')'), OPEN, X(), T(';'), T('}'), T(TOK_ELSE), OPEN, X(), T(';'), T('}')},
         /* the else block is a full scope of its own: the parser marks it with parentheses */
         "leave(enter,nextstate,null(cond_expr(time,scope(null,time),leave(enter,nextstate,time))))"},
        {"while",
         {WHILE, T('('), X(), T(')'), OPEN, X(), T(';'), T('}')},
         "leave(enter,nextstate,leaveloop(enterloop,null(and(time,lineseq(nextstate,time,unstack)))))"},
        {"an empty condition in a three-part for is the constant 1",
         {FOR, T('('), T(';'), T(';'), T(')'), OPEN, X(), T(';'), T('}')},
         "leave(enter,nextstate,leaveloop(enterloop,lineseq(nextstate,time,unstack)))"}, /* no test: endless */
    };
    std::string waiting;
    /* The constant the grammar makes for an empty condition is read as made, without its check routine. */
    const Tarn_check_t saved_check = TL_check[OP_CONST];
    TL_check[OP_CONST] = pass_check;
    for (const Case &c : cases) {
        const ParseRun r = parse(c.toks, false);
        if (r.level && tarn_test_waits_for(r.err)) {
            waiting += std::string(c.what) + ": " + r.err + "\n";
            continue;
        }
        EXPECT_EQ(r.level, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.result, 0) << c.what;
        if (r.level == 0) {
            EXPECT_EQ(tree(TL_main_root), c.shape) << c.what;
        }
    }
    TL_check[OP_CONST] = saved_check;
    if (!waiting.empty())
        GTEST_SKIP() << waiting;
}
