// test_fastops.cpp: the table of the fast forms of run-time functions: every form the peephole optimizer gives
// an op of compiled code is in it, under the op's type, and Tarn_op_fast_name names it; an op that runs its
// type's own function has no fast name. Beside it, which compiled subs a call may enter without making @_.
#include "testutil.h"
#include "fastops.h"
#include "pp_fused.h"

#include <set>
#include <string>
#include <vector>

namespace {

const struct fast_op *S_entry(Tarn_ppaddr_t fn)
{
    for (const struct fast_op &f : TL_fast_ops)
        if (f.ppaddr == fn)
            return &f;
    return nullptr;
}

bool S_is_general(Tarn_ppaddr_t fn)
{
    for (int t = 0; t < MAXO; t++)
        if (TL_ppaddr[t] == fn)
            return true;
    return false;
}

class FastOps : public TarnTemporaries {
  protected:
    COP running = {};
    COP *saved_cop = nullptr;
    GV *saved_defgv = nullptr;
    OP *start = nullptr;
    AV *pad = nullptr;
    void SetUp() override
    {
        tarn_test_compile_globs();
        saved_cop = TL_curcop;
        /* the arguments' binding is chosen only for the real @_ */
        saved_defgv = TL_defgv;
        TL_defgv = Tarn_gv_fetchpvn_flags("_", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV);
        running.cop_stash = TL_defstash;
        running.cop_filegv = CopFILEGV(&TL_compiling);
        TL_curcop = &running;
    }
    void TearDown() override
    {
        if (start)
            Tarn_op_free(start);
        SvREFCNT_dec(pad);
        TL_curcop = saved_cop;
        TL_defgv = saved_defgv;
        TarnTemporaries::TearDown();
    }
    /* Compiles code as a unit of its own, optimized as every unit is; the error text, empty when it compiled. */
    std::string compile(const char *code)
    {
        if (start)
            Tarn_op_free(start);
        SvREFCNT_dec(pad);
        start = nullptr;
        pad = nullptr;
        int level;
        ::testing::internal::CaptureStderr();
        TARN_CATCH(level, Tarn_sv_compile_2op(Tarn_sv_2mortal(Tarn_newSVpv(code, 0)), &start, "fast", &pad));
        const std::string err = ::testing::internal::GetCapturedStderr();
        return level == 0 && start ? std::string() : err.empty() ? std::string("no ops") : err;
    }
    /* Every op of the tree under o, and of the sub bodies its constants hold: each runs its type's own
       function, another type's (map's start runs grep's) or a fast form listed under its type; the forms
       met are added to seen. */
    void check_tree(const OP *o, std::set<std::string> *seen, const char *code)
    {
        const Tarn_ppaddr_t fn = o->op_ppaddr;
        const char *const name = Tarn_op_fast_name(o);
        if (fn != TL_ppaddr[o->op_type] && !S_is_general(fn)) {
            const struct fast_op *const f = S_entry(fn);
            if (!f) {
                ADD_FAILURE() << code << ": a " << TL_op_name[o->op_type] << " op runs a function not in the table";
            }
            else {
                bool listed = false;
                for (int i = 0; i < f->general_count; i++)
                    listed = listed || f->general[i] == o->op_type;
                EXPECT_TRUE(listed) << code << ": " << f->name << " runs a " << TL_op_name[o->op_type] << " op";
                EXPECT_STREQ(name, f->name) << code;
                seen->insert(f->name);
            }
        }
        else {
            EXPECT_EQ(name, nullptr) << code << ": " << TL_op_name[o->op_type] << " runs a general function";
        }
        if (CV *const cv = sub_of(o))
            check_tree(CvROOT(cv), seen, code);
        if (o->op_flags & OPf_KIDS)
            for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
                check_tree(kid, seen, code);
    }
    /* The sub body an anonymous sub's op or a constant holds, else null. */
    CV *sub_of(const OP *o)
    {
        if (o->op_type != OP_ANONCODE && o->op_type != OP_CONST)
            return nullptr;
        SV *sv = cSVOPx(o)->op_sv;
        /* a unit compiled with a pad of its own keeps a sub's code there */
        if (!sv && o->op_targ && pad && (SSize_t)o->op_targ <= AvFILLp(pad))
            sv = AvARRAY(pad)[o->op_targ];
        return sv && SvTYPE(sv) == SVt_PVCV && CvROOT((CV *)sv) ? (CV *)sv : nullptr;
    }
    /* The first sub body held under o. */
    CV *first_sub(const OP *o)
    {
        if (CV *const cv = sub_of(o))
            return cv;
        if (o->op_flags & OPf_KIDS)
            for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
                if (CV *const cv = first_sub(kid))
                    return cv;
        return nullptr;
    }
    /* The anonymous sub of the given body, compiled; null (the test failed) when it does not compile. */
    CV *anon_sub(const char *body)
    {
        const std::string code = std::string("my $s = sub { ") + body + " }; 1;";
        const std::string err = compile(code.c_str());
        EXPECT_EQ(err, "") << code;
        CV *const cv = err.empty() ? first_sub(start) : nullptr;
        EXPECT_NE(cv, nullptr) << code;
        return cv;
    }
};

TEST(FastOpTable, EachFormIsNamedOnceAndIsNoTypesOwnFunction)
{
    std::set<std::string> names;
    for (const struct fast_op &f : TL_fast_ops) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        EXPECT_FALSE(S_is_general(f.ppaddr)) << f.name << " is the function of an op type";
        EXPECT_EQ(strncmp(f.file, "pp", 2), 0) << f.name;
        ASSERT_GE(f.general_count, 1) << f.name;
        ASSERT_LE(f.general_count, FAST_OP_GENERAL_MAX) << f.name;
        for (int i = 0; i < f.general_count; i++)
            EXPECT_TRUE(f.general[i] > OP_NULL && f.general[i] < MAXO) << f.name;
    }
    EXPECT_EQ(names.size(), (size_t)FAST_OP_COUNT);
}

TEST(FastOpTable, AnOpRunningItsOwnFunctionHasNoFastName)
{
    OP o{};
    EXPECT_EQ(Tarn_op_fast_name(nullptr), nullptr);
    for (int t = 0; t < MAXO; t++) {
        o.op_type = (U16)t;
        o.op_ppaddr = TL_ppaddr[t];
        EXPECT_EQ(Tarn_op_fast_name(&o), nullptr) << TL_op_name[t];
    }
    o.op_type = OP_PADSV;
    o.op_ppaddr = TL_fast_ops[0].ppaddr;
    EXPECT_STREQ(Tarn_op_fast_name(&o), TL_fast_ops[0].name);
}

/* Code for each fast form, compiled as the optimizer sees it (a statement before the unit's last, whose value
   is the unit's): every op of every case passes the check, and each form of the table turns up in the case
   written for it, so that the table holds no form the optimizer cannot give. */
/* The forms by which a statement's start or a loop body's end runs the op after it, which a build with the -D
   trace never gives (it runs every op from the op loop, tracing each). */
#ifdef TARN_DEBUGGING
#define TARN_RUN_NEXT(form) nullptr
static bool S_run_next_form(const char *form)
{
    return !strcmp(form, "nextstate_run") || !strcmp(form, "unstack_run");
}
#else
#define TARN_RUN_NEXT(form) form
static bool S_run_next_form(const char *)
{
    return false;
}
#endif

/* The exits a sub takes when the general ops are asked for, given by no case of the optimizer's own. */
static bool S_long_exit_form(const char *form)
{
    return !strcmp(form, "leavesub_long") || !strcmp(form, "return_long");
}

TEST_F(FastOps, EveryFormTheOptimizerGivesIsListedUnderTheOpsType)
{
    static const struct {
        const char *form;
        const char *code;
    } cases[] = {
        {"padsv_pair", "my ($p, $q); my $s = $p eq $q;"},
        {"sassign_pad", "my $x = 1;"},
        {"pad_add", "my ($p, $q); my $s = $p + $q;"},
        {"pad_subtract", "my ($p, $q); my $s = $p - $q;"},
        {"pad_multiply", "my ($p, $q); my $s = $p * $q;"},
        {"pad_lt", "my ($p, $q); my $s = $p < $q;"},
        {"pad_gt", "my ($p, $q); my $s = $p > $q;"},
        {"pad_le", "my ($p, $q); my $s = $p <= $q;"},
        {"pad_ge", "my ($p, $q); my $s = $p >= $q;"},
        {"pad_eq", "my ($p, $q); my $s = $p == $q;"},
        {"pad_ne", "my ($p, $q); my $s = $p != $q;"},
        {"pad_modulo", "my ($p, $q); my $s = $p % $q;"},
        {"pad_bit_and", "my $p; my $s = $p & 7;"},
        {"pad_bit_or", "my ($p, $q); my $s = $p | $q;"},
        {"pad_bit_xor", "my ($p, $q); my $s = $p ^ $q;"},
        {"pad_left_shift", "my ($p, $q); my $s = $p << $q;"},
        {"pad_right_shift", "my $p; my $s = $p >> 2;"},
        {"pad_add_elem", "my $p; my $s = $p + $_[0];"},
        {"pad_subtract_elem", "my (@a, $p); my $s = $p - $a[1];"},
        {"pad_multiply_elem", "my $p; my $s = $p * $main::fast_list[2];"},
        {"pad_arith_index", "my (@a, $p); my $s = $a[$p & 3];"},
        {"pad_arith_update", "my ($p, $q, $t); $t += $p * $q;"},
        {"pad_arith_elem_update", "my ($p, $t); $t -= $p + $_[0];"},
        {"padav_arith_index", "my (@a, $p); my $s = $a[$p % 3];"},
        {"pad_update_pair", "my ($p, $t); $t += $p & 3; 1;"},
        {"pad_update_elem_pair", "my ($p, $t); $t += $p * $_[1]; 1;"},
        {"pad_add_to", "my ($p, $q); $p += $q;"},
        {"pad_subtract_to", "my $p; $p -= 2;"},
        {"padav_aelem", "my (@a, $p); my $s = $a[$p];"},
        {"aelem_rvalue", "my (@a, $p); my $s = $a[$p + 1];"},
        {"padav_ref", "my (@a, $p); my $s = $a[-$p];"},
        {"pad_preinc", "my $i; ++$i;"},
        {"pushmark_pad", "my $p; Fast::named($p - 1, 2, 3, 4);"},
        {"pushmark_call", "my $p; Fast::named($p - 1);"},
        {"gv_call0", "Fast::named();"},
        {"gv_call1", "my $p; Fast::named($p - 1);"},
        {"gv_call2", "my ($p, $q); Fast::named($p, $q & 7);"},
        {"gv_call3", "Fast::named(1, \"a\" . $main::fast_text, -$main::fast_text);"},
        {"entersub_call0", "my $c; $c->();"},
        {"entersub_call1", "my ($c, $i); my $s = $c->($i & 3);"},
        {"entersub_call2", "my (@f, $i); $f[$i]->($i, 2);"},
        {"entersub_call3", "my (%h, $i); $h{x}->(1, 2, $i - 1);"},
        {"entersub_call1", "my (@f, $i); my $s = $f[$i % 10]->($i & 3);"},
        {"pad_predec", "my $i; --$i;"},
        {"concat_chain", "my $p; my $s = \"a$p\";"},
        {"padav_bool", "my @a; my $s = 1 if @a;"},
        {"rv2av_bool", "my $s = 1 if @main::fast_list;"},
        {"padsv_helem", "my $r; my $s = $r->{key};"},
        {"padhv_helem", "my %h; my $s = $h{key};"},
        {"gv_shift", "my $s = shift @main::fast_list;"},
        {"aassign_args", "my ($p, $q) = @_;"},
        {"aassign_pad", "my ($p, $q) = (1, 2);"},
        {"iter_and", "for my $i (1, 2) { }"},
        {"unstack_iter", "my $n; for my $i (1, 2) { $n = $i }"},
        {TARN_RUN_NEXT("nextstate_run"), "my $n = 1; $n = 2;"},
        {TARN_RUN_NEXT("unstack_run"), "my $i = 0; while ($i < 2) { $i++ }"},
        {"match_count", "my $n = () = $main::fast_text =~ /a/g;"},
        {"readline_and", "while (<STDIN>) { }"},
        {"method_named_cached", "Fast::Class->method;"},
        {"return_tail", "my $s = sub { my $p = 1; return $p };"},
        {"gv_entersub", "Fast::named(@main::fast_list);"},
        {"padsv_call_result", "my $s = Fast::named(1);"},
        {"padsv_call_result", "my ($s, $c); $s = $c->(1);"},
        {"padsv_call_result", "my $s; $s = Fast::named(1);"},
        {"gv_aelem_helem", "my $s = $main::fast_list[0]{key};"},
        {"padsv_helem_pair", "my ($p, $q); $p->{n} += $q->{step};"},
        {"pushmark_method", "my $p; $p->method;"},
        {"padsv_helem_const", "my $r; $r->{n} += 1;"},
        {"padsv_helem_padsv", "my ($r, $k); $r->{n} -= $k;"},
        {"aelemfast_args", "my $s = sub { $_[1] };"},
        {"gv_args_helem", "my $s = sub { $_[0]{key} };"},
        {"gv_args_elem", "my $s = sub { Fast::named($_[0]) };"},
        {"gv_args_aelem", "my $s = sub { $_[-1] };"},
        {"gv_args_count", "my $s = sub { my $n = @_; $n };"},
        {nullptr, "my @m = map { $_ } (1, 2); my $s = sub { my ($p, $q) = @_; $p + $q };"},
    };
    std::set<std::string> all;
    for (const auto &c : cases) {
        const std::string err = compile((std::string(c.code) + " 1;").c_str());
        ASSERT_EQ(err, "") << c.code;
        std::set<std::string> seen;
        check_tree(start, &seen, c.code);
        if (c.form) {
            EXPECT_TRUE(seen.count(c.form)) << c.code << " runs no " << c.form;
        }
        all.insert(seen.begin(), seen.end());
    }
    for (const struct fast_op &f : TL_fast_ops)
        EXPECT_TRUE(all.count(f.name) || S_run_next_form(f.name) || S_long_exit_form(f.name))
            << "no case gives " << f.name;
}

/* With the general ops asked for (TL_general_ops, a tester's run), the optimizer gives no fast form, and no
   sub binds its arguments or does without @_; a sub's exits take the general way alone. */
TEST_F(FastOps, TheGeneralOpsGiveNoFastFormButTheLongExits)
{
    static const char *const cases[] = {
        "my ($p, $q); my $s = $p + $q; $s += $p; ++$s; my $t = \"a$p\";",
        "my (@a, $p, $r, %h); my $s = $a[$p & 3] + $r->{key} + $h{key}; $r->{n} += $p;",
        "my $s = sub { my ($p, $q) = @_; return $p + $q }; my $t = sub { my $p = shift; $p };",
        "my $s = sub { $_[0]{key} + $_[1] }; my $n = Fast::named(1); Fast::Class->method;",
        "my $n; for my $i (1, 2) { $n = $i } while ($n < 2) { $n++ } my $c = () = $main::fast_text =~ /a/g;",
    };
    TL_general_ops = true;
    std::set<std::string> all;
    for (const char *code : cases) {
        const std::string err = compile((std::string(code) + " 1;").c_str());
        EXPECT_EQ(err, "") << code;
        if (!err.empty())
            continue;
        std::set<std::string> seen;
        check_tree(start, &seen, code);
        for (const std::string &form : seen)
            EXPECT_TRUE(S_long_exit_form(form.c_str())) << code << " runs " << form;
        all.insert(seen.begin(), seen.end());
        if (CV *const cv = first_sub(start)) {
            EXPECT_EQ(CvARGS_START(cv), nullptr) << code;
            EXPECT_FALSE(CvARGS_HIDDEN(cv)) << code;
        }
    }
    TL_general_ops = false;
    EXPECT_TRUE(all.count("leavesub_long") && all.count("return_long"));
}

/* A function put in the op table in place of a loop op's own (a tracer, a budget of loop turns) is what the
   compiled ops run: no fast form that runs the op after it, or the step after a body, is chosen over it. */
OP *S_counted_unstack(void);
OP *S_counted_iter(void);
OP *S_counted_nextstate(void);
Tarn_ppaddr_t S_own[3];
long S_turns;
OP *S_counted_unstack(void)
{
    S_turns++;
    return S_own[0]();
}
OP *S_counted_iter(void)
{
    S_turns++;
    return S_own[1]();
}
OP *S_counted_nextstate(void)
{
    S_turns++;
    return S_own[2]();
}
void S_find_type(const OP *o, int type, std::vector<const OP *> *found)
{
    if (o->op_type == type)
        found->push_back(o);
    if (o->op_flags & OPf_KIDS)
        for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            S_find_type(kid, type, found);
}

TEST_F(FastOps, AnOpTablesReplacedLoopFunctionIsRunNotAFastForm)
{
    static const int types[3] = {OP_UNSTACK, OP_ITER, OP_NEXTSTATE};
    static const Tarn_ppaddr_t counting[3] = {S_counted_unstack, S_counted_iter, S_counted_nextstate};
    for (int i = 0; i < 3; i++) {
        S_own[i] = TL_ppaddr[types[i]];
        TL_ppaddr[types[i]] = counting[i];
    }
    const std::string err = compile("my $i = 0; while ($i < 2) { $i++ } my $n; for my $k (1, 2) { $n = $k } 1;");
    for (int i = 0; i < 3; i++)
        TL_ppaddr[types[i]] = S_own[i];
    ASSERT_EQ(err, "");
    for (int i = 0; i < 3; i++) {
        std::vector<const OP *> found;
        S_find_type(start, types[i], &found);
        EXPECT_FALSE(found.empty()) << TL_op_name[types[i]];
        for (const OP *o : found)
            EXPECT_EQ(o->op_ppaddr, counting[i]) << TL_op_name[types[i]] << " runs " << (Tarn_op_fast_name(o) ? Tarn_op_fast_name(o) : "another function");
    }
}

/* A named call's mark is left out, the glob op finding it below the arguments, only where the arguments are
   at most three values that each give exactly one; the glob op's form is the one for their number. */
OP *S_counted_pushmark(void);
Tarn_ppaddr_t S_own_pushmark;
OP *S_counted_pushmark(void)
{
    S_turns++;
    return S_own_pushmark();
}
TEST_F(FastOps, ANamedCallsMarkIsLeftOutOnlyBeforeAFewSingleValues)
{
    static const struct {
        const char *code;
        const char *gv_form; /* the glob op's form; the mark's is pushmark_call where this is a gv_callN */
    } cases[] = {
        {"Fast::named();", "gv_call0"},
        {"my $p; Fast::named($p);", "gv_call1"},
        {"my $p; Fast::named($p - 1);", "gv_call1"},
        {"my ($p, $q); Fast::named($p, $q & 7);", "gv_call2"},
        {"Fast::named(1, 'a' . $main::fast_text, -$main::fast_text);", "gv_call3"},
        {"my $p; Fast::named($p == 1, $p . 'x', $p * 2);", "gv_call3"},
        {"Fast::named(1, 2, 3, 4);", "gv_entersub"},
        {"Fast::named(@main::fast_list);", "gv_entersub"},
        {"my @a; Fast::named($a[0]);", "gv_call1"},
        {"my ($h, $k); Fast::named($main::fast_list[1], $h->{$k}, $$h);", "gv_call3"},
        {"my @a; Fast::named(@a[0, 1]);", "gv_entersub"},
        {"my $p; Fast::named(my @b = ($p));", "gv_entersub"},
        {"Fast::named(Fast::other(1));", "gv_entersub"},
        {"my $p; Fast::named($p ? 1 : 2);", "gv_entersub"},
        {"my $p; Fast::named(($p) x 2);", "gv_entersub"},
        {"Fast::named(1, @main::fast_list);", "gv_entersub"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(compile(c.code), "") << c.code;
        std::vector<const OP *> gvs, marks;
        S_find_type(start, OP_GV, &gvs);
        S_find_type(start, OP_PUSHMARK, &marks);
        const OP *call = nullptr;
        for (const OP *o : gvs)
            if (Tarn_op_fast_name(o) && !strncmp(Tarn_op_fast_name(o), "gv_", 3) && o->op_next->op_type == OP_ENTERSUB
                && !strcmp(GvNAME(MUTABLE_GV(cSVOPx(o)->op_sv)), "named"))
                call = o;
        ASSERT_NE(call, nullptr) << c.code;
        EXPECT_STREQ(Tarn_op_fast_name(call), c.gv_form) << c.code;
        /* the call's own mark: the first of the entersub's kids */
        const OP *mark = cUNOPx(call->op_next)->op_first;
        if (mark->op_type == OP_NULL)
            mark = cUNOPx(mark)->op_first;
        ASSERT_EQ(mark->op_type, OP_PUSHMARK) << c.code;
        const bool counted = !strncmp(c.gv_form, "gv_call", 7);
        EXPECT_EQ(mark->op_ppaddr == Tarn_pp_pushmark_call, counted) << c.code;
        /* the glob op enters the call; the call's own op stays the general one its general path runs */
        EXPECT_STREQ(Tarn_op_fast_name(call->op_next), nullptr) << c.code;
    }
    /* a call of code a value gives counts its arguments the same way */
    static const struct {
        const char *code;
        const char *form;
    } code_cases[] = {
        {"my $c; $c->(1, 2);", "entersub_call2"},
        {"my ($c, $i); $c->($i & 3, 'x', $i);", "entersub_call3"},
        {"my ($c, @a); $c->(@a);", nullptr},
        {"my $c; $c->(1, 2, 3, 4);", nullptr},
        {"my $c; &$c(1);", "entersub_call1"},
        {"my $c; &$c;", nullptr},
        {"my $c; $c->(Fast::named(1));", nullptr},
        {"my $o; $o->method(1);", nullptr},
        {"my (@c, $i); $c[$i]->(1);", "entersub_call1"},
        {"my $c; $$c->(1);", "entersub_call1"},
        {"my $c; $c->()->(1);", nullptr},
    };
    for (const auto &c : code_cases) {
        ASSERT_EQ(compile(c.code), "") << c.code;
        std::vector<const OP *> calls;
        S_find_type(start, OP_ENTERSUB, &calls);
        ASSERT_FALSE(calls.empty()) << c.code;
        const OP *const call = calls.front();
        EXPECT_STREQ(Tarn_op_fast_name(call), c.form) << c.code;
        const OP *mark = cUNOPx(call)->op_first;
        if (mark->op_type == OP_NULL && (mark->op_flags & OPf_KIDS))
            mark = cUNOPx(mark)->op_first;
        if (mark->op_type == OP_PUSHMARK)
            EXPECT_EQ(mark->op_ppaddr == Tarn_pp_pushmark_call, c.form != nullptr) << c.code;
    }
    /* a function put in the op table in place of the mark's own is run */
    S_own_pushmark = TL_ppaddr[OP_PUSHMARK];
    TL_ppaddr[OP_PUSHMARK] = S_counted_pushmark;
    const std::string err = compile("my $p; Fast::named($p - 1); Fast::named($p);");
    TL_ppaddr[OP_PUSHMARK] = S_own_pushmark;
    ASSERT_EQ(err, "");
    std::vector<const OP *> marks;
    S_find_type(start, OP_PUSHMARK, &marks);
    ASSERT_FALSE(marks.empty());
    for (const OP *o : marks)
        EXPECT_EQ(o->op_ppaddr, S_counted_pushmark) << (Tarn_op_fast_name(o) ? Tarn_op_fast_name(o) : "another function");
}

void S_all_ops(const OP *o, std::vector<const OP *> *found)
{
    found->push_back(o);
    if (o->op_flags & OPf_KIDS)
        for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            S_all_ops(kid, found);
}

/* A mark that pushes nothing is passed over: no op's next and no logical op's branch points at it, however
   the call is reached (a trace build keeps it run, so that it is traced). */
TEST_F(FastOps, ACountedMarkIsPassedOverByTheOpsThatReachIt)
{
    static const char *const cases[] = {
        "my ($c, $p); $c ? Fast::named($p) : Fast::other($p, 1);",
        "my ($c, $p); Fast::named($p) if $c; Fast::other() unless $c;",
        "my ($p, $q); my $s = Fast::named($p) || Fast::other($q) && Fast::named($p, $q) // Fast::other(1);",
        "my $p; Fast::named($p) for 1 .. 3; Fast::other($p + 1) while $p < 3;",
        "my $p; while (Fast::named($p)) { $p++ } until (Fast::other($p)) { $p-- }",
        "my $p; my $s = Fast::named($p - 1) + Fast::named($p - 2);",
        "my ($c, $p); my $s = $p < 2 ? $p : Fast::named($p - 1) + Fast::other($p - 2);",
        "my $p; L: { Fast::named($p); $p++; redo L if $p < 3 }",
        "my $c; $c->(1) if $c; my $s = $c ? $c->(2, 3) : 0;",
    };
    for (const char *code : cases) {
        ASSERT_EQ(compile(code), "") << code;
        std::vector<const OP *> ops;
        S_all_ops(start, &ops);
        size_t counted = 0, linked = 0;
        for (const OP *o : ops) {
            counted += o->op_type == OP_PUSHMARK && o->op_ppaddr == Tarn_pp_pushmark_call;
            const bool logical = o->op_type == OP_AND || o->op_type == OP_OR || o->op_type == OP_DOR
                || o->op_type == OP_COND_EXPR;
            const OP *const links[2] = {o->op_next, logical ? cLOGOPx(o)->op_other : nullptr};
            for (const OP *to : links)
                linked += to && to->op_type == OP_PUSHMARK && to->op_ppaddr == Tarn_pp_pushmark_call;
        }
        EXPECT_GT(counted, 0u) << code;
#ifdef TARN_DEBUGGING
        EXPECT_GT(linked, 0u) << code;
#else
        EXPECT_EQ(linked, 0u) << code;
#endif
    }
}

/* A sub whose body, past the leading statements the call binds, cannot reach @_ is marked so that a call of
   it makes none; every way of reaching @_ leaves it unmarked. */
TEST_F(FastOps, ASubIsMarkedToGoWithoutArgumentArrayOnlyWhenNothingCanReachIt)
{
    static const struct {
        const char *body;
        bool hidden;
    } cases[] = {
        {"my $x = shift; return $x", true},
        {"my ($x, $y) = @_; $x + $y", true},
        {"my ($x, $y) = @_; Fast::named($x, $y)", true},
        {"return 1", true},
        {"my $x = shift; Fast::named($x)", true},
        {"my $x = shift; eval { 1 }", true},
        {"my $x = shift; for (1, 2) { } local $_ = 1; $_ . $x", true},
        {"my $x = shift; caller(1)", true},
        {"my $x = shift; sort { $a <=> $b } 2, 1", true},
        {"my $x = shift; my $c = sub { my $y = shift; $y }", true},
        {"my $x = shift; my $y = shift; $x + $y", true},
        {"my $x = shift; my $y = shift; my ($z) = @_; $x + $y + $z", true},
        {"my $x = shift; return scalar(@_)", true},
        {"my $x = shift; return \\@_", false},
        {"my $x = shift; $_[0]", true},
        {"my $x = shift; $_[0] = 1", false},
        {"my $x = shift; $#_", false},
        {"my $x = shift; my $y = 1; my $z = shift; $z", false},
        {"my $x = shift; pop", false},
        {"my $x = shift; &Fast::named", false},
        {"my $x = shift; goto &Fast::named", false},
        {"my $x = shift; goto THERE; THERE: 1", false},
        {"my $x = shift; eval 'q'", false},
        {"my $x = shift; do 'fast.pl'", false},
        {"my $x = shift; require Fast::Mod", false},
        {"my $x = shift; write", false},
        {"my $x = shift; \\*_", false},
        {"my $x = shift; my $c = sub { $_[0] }", true},
        {"my $x = shift; my $c = sub { @_ }", false},
        {"my $x = shift; my $c = sub { $#_ }", false},
        {"my $x = shift; my $c = sub { &Fast::named }", false},
        {"my $x = shift; 'a' =~ /a(?{ 1 })/", false},
        {"my $x = shift; my $t = 'a'; $t =~ s/a/$_[0]/e", true},
        {"my $x = shift; my $t = 'a'; $t =~ s/a/$#_/e", false},
    };
    for (const auto &c : cases) {
        CV *const cv = anon_sub(c.body);
        if (cv)
            EXPECT_EQ(CvARGS_HIDDEN(cv) != 0, c.hidden) << c.body;
    }
}

/* A body that reads its arguments only as `$_[N]` values, `$_[N]{KEY}` or `$_[N]` passed to a sub goes without
   @_ too, each such read taking the arguments the call kept; anything else that reaches @_, a shifted binding
   (the kept arguments would still hold the shifted ones) or a `$_[N]` that could change @_ itself keeps the
   general reads. */
static void S_count_forms(const OP *o, int *args, int *helem, int *passed, int *fused)
{
    if (o->op_type == OP_AELEMFAST && o->op_ppaddr == Tarn_pp_aelemfast_args)
        ++*args;
    if (o->op_type == OP_GV && o->op_ppaddr == Tarn_pp_gv_args_helem)
        ++*helem;
    if (o->op_type == OP_GV && o->op_ppaddr == Tarn_pp_gv_args_elem)
        ++*passed;
    if (o->op_type == OP_PADSV && Tarn_op_fast_name(o) && !strcmp(Tarn_op_fast_name(o), "pad_add_elem")
        && ((const struct padsv_fused *)o)->pf_args)
        ++*fused;
    if (o->op_flags & OPf_KIDS)
        for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            S_count_forms(kid, args, helem, passed, fused);
}

TEST_F(FastOps, ArgumentReadsOnlyTakeTheKeptArgumentsWhereTheSubGoesWithoutArgumentArray)
{
    static const struct {
        const char *body;
        bool hidden;
        int args, helem, passed, fused; /* kept arguments read: `$_[N]`, `$_[N]{KEY}`, `f($_[N])`, fused */
    } cases[] = {
        {"$_[0]", true, 1, 0, 0, 0},
        {"$_[0] . $_[1] . $_[2]", true, 3, 0, 0, 0},
        {"$_[0]{n}", true, 0, 1, 0, 0},
        {"$_[1]{n} = 5", true, 0, 1, 0, 0},
        {"my $k = 1; $k + $_[0]", true, 1, 0, 0, 1},
        {"my ($x, $y) = @_; $x + $_[1]", true, 1, 0, 0, 1},
        {"my $t = 0; for my $i (1, 2) { $t .= $_[0] } $t", true, 1, 0, 0, 0},
        {"my @r = sort { $a <=> $b } $_[0], $_[1]; \\@r", true, 2, 0, 0, 0},
        {"my $c = sub { $_[0] }; $_[1]", true, 1, 0, 0, 0},
        {"Fast::named($_[0], $_[2])", true, 0, 0, 2, 0},
        {"Fast::named($_[1] . 'x', $_[0]{n})", true, 1, 1, 0, 0},
        {"my $x = shift; $_[0]", true, 1, 0, 0, 0},
        {"my $x = shift; Fast::named($_[0])", true, 0, 0, 1, 0},
        {"my $x = shift; my $y = shift; $_[0]{n} . $_[1]", true, 1, 1, 0, 0},
        {"my $x = shift; my $k = 1; $k + $_[0]", true, 1, 0, 0, 1},
        {"my $x = shift; $_[0] = 1", false, 0, 0, 0, 0},
        {"Fast::named(\\$_[0])", false, 0, 0, 0, 0},
        {"Fast::named($_[-1])", false, 0, 0, 0, 0},
        {"$_[0] = 1", false, 0, 0, 0, 0},
        {"$_[0]; scalar(@_)", true, 1, 0, 0, 0},
        {"$_[0]; my @a = @_; \\@a", false, 0, 0, 0, 0},
        {"$_[0]; &Fast::named", false, 0, 0, 0, 0},
        {"$_[0]; eval 'q'", false, 0, 0, 0, 0},
        {"my $r = \\$_[0]; $r", false, 0, 0, 0, 0},
        {"for ($_[0]) { }", false, 0, 0, 0, 0},
        {"my $k = 1; $k + $_[0]; shift", false, 0, 0, 0, 0},
        {"$_[0]; goto &Fast::named", false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        CV *const cv = anon_sub(c.body);
        if (!cv)
            continue;
        EXPECT_EQ(CvARGS_HIDDEN(cv) != 0, c.hidden) << c.body;
        int args = 0, helem = 0, passed = 0, fused = 0;
        S_count_forms(CvROOT(cv), &args, &helem, &passed, &fused);
        EXPECT_EQ(args, c.args) << c.body;
        EXPECT_EQ(helem, c.helem) << c.body;
        EXPECT_EQ(passed, c.passed) << c.body;
        EXPECT_EQ(fused, c.fused) << c.body;
    }
}

/* A constant index no aelemfast takes (a negative one) read as a value, and the count of @_ in scalar
   context, take the kept arguments too; the same forms written, referenced, in list context or passed on
   keep the general reads. */
static void S_count_glob_forms(const OP *o, int *elem, int *count)
{
    if (o->op_type == OP_GV && o->op_ppaddr == Tarn_pp_gv_args_aelem)
        ++*elem;
    if (o->op_type == OP_GV && o->op_ppaddr == Tarn_pp_gv_args_count)
        ++*count;
    if (o->op_flags & OPf_KIDS)
        for (const OP *kid = cUNOPx(o)->op_first; kid; kid = kid->op_sibling)
            S_count_glob_forms(kid, elem, count);
}

TEST_F(FastOps, NegativeIndexesAndTheCountTakeTheKeptArguments)
{
    static const struct {
        const char *body;
        bool hidden;
        int elem, count;
    } cases[] = {
        {"$_[-1]", true, 1, 0},
        {"my $x = shift; $_[-1] . $_[-2]", true, 2, 0},
        {"$_[300]", true, 1, 0},
        {"scalar(@_)", true, 0, 1},
        {"my $x = shift; my $n = @_; $n", true, 0, 1},
        {"@_ ? 1 : 0", true, 0, 1},
        {"@_ > 2", true, 0, 1},
        {"my ($x, $y) = @_; return $x if @_ == 1; $y", true, 0, 1},
        {"$_[-1] = 1", false, 0, 0},
        {"Fast::named($_[-1])", false, 0, 0},
        {"my $r = \\$_[-1]; $r", false, 0, 0},
        {"local $_[-1] = 1", false, 0, 0},
        {"my @a = @_; \\@a", false, 0, 0},
        {"scalar(@_); push @_, 1", false, 0, 0},
        {"my $i = 1; $_[$i]", false, 0, 0},
        {"$#_", false, 0, 0},
    };
    for (const auto &c : cases) {
        CV *const cv = anon_sub(c.body);
        if (!cv)
            continue;
        EXPECT_EQ(CvARGS_HIDDEN(cv) != 0, c.hidden) << c.body;
        int elem = 0, count = 0;
        S_count_glob_forms(CvROOT(cv), &elem, &count);
        EXPECT_EQ(elem, c.elem) << c.body;
        EXPECT_EQ(count, c.count) << c.body;
    }
}

/* The leading statements a call binds, and the pad slots of their lexicals, wherever those lie: each
   shift's array op takes a slot of its own between two shifted lexicals. */
TEST_F(FastOps, TheLeadingBindingsAreFoundWhereverTheirLexicalsLie)
{
    static const struct {
        const char *body;
        unsigned shifted;
        const char *names; /* the bound lexicals in order */
    } cases[] = {
        {"my $x = shift; $x", 1, "$x"},
        {"my $x = shift; my $y = shift; $x . $y", 2, "$x $y"},
        {"my $x = shift; my $y = shift; my $z = shift; $x . $y . $z", 3, "$x $y $z"},
        {"my $x = shift; my ($y, $z) = @_; $x . $y . $z", 1, "$x $y $z"},
        {"my $x = shift; my $y = shift; my ($z) = @_; $x . $y . $z", 2, "$x $y $z"},
        {"my ($x, $y) = @_; my $z = shift; $x . $y . $z", 0, "$x $y"},
        {"my $x = shift; my $w = 1; my $y = shift; $x . $y", 1, "$x"},
        {"my $x = shift; my $y = shift", 1, "$x"},
        {"my ($a, $b, $c, $d, $e) = @_; 1", 0, "$a $b $c $d $e"},
        {"my $a = shift; my $b = shift; my ($c, $d, $e, $f, $g, $h, $i, $j) = @_; 1", 2, "$a $b"},
        {"my $x = 1; my $y = shift; $y", 0, ""},
    };
    for (const auto &c : cases) {
        CV *const cv = anon_sub(c.body);
        if (!cv)
            continue;
        EXPECT_EQ(CvARGS_SHIFTED(cv), c.shifted) << c.body;
        AV *const names = PadlistNAMES(CvPADLIST(cv));
        std::string got;
        for (unsigned i = 0; i < CvARGS_COUNT(cv); i++) {
            const U16 slot = CvARGS_SLOTS(cv)[i];
            ASSERT_TRUE(slot > 0 && (SSize_t)slot <= AvFILLp(names)) << c.body << " slot " << slot;
            SV *const name = AvARRAY(names)[slot];
            ASSERT_TRUE(name && SvPOK(name)) << c.body << " slot " << slot;
            got += (got.empty() ? "" : " ") + std::string(SvPVX(name), SvCUR(name));
        }
        EXPECT_EQ(got, c.names) << c.body;
    }
}

} // namespace
