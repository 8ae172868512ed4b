// test_op_ctx.cpp: context propagation (the void, scalar and list walkers, statement sequences and
// conditions) and lvalue and reference context, on op trees built by hand.
#include "opbuild_testutil.h"
#include "toke.h"

namespace {

// Adds nothing to OpBuildTest and serves to group the tests. A test builds an op tree by hand,
// runs one walker over it, reads the flags the walker left, and frees the tree from its root.
class OpCtxTest : public OpBuildTest {};

TEST_F(OpCtxTest, ScalarContextOfASequenceThrowsAwayAllButTheLast)
{
    const PADOFFSET x = Lexical("$x"), y = Lexical("$y");
    OP *const a = Pad(OP_PADSV, x), *const b = Pad(OP_PADSV, y);
    // The list op puts a pushmark ahead of the two kids, so the order is pushmark, a, b. Scalar
    // context must keep b and give void to the other two.
    OP *const list = Tarn_append_elem(OP_LIST, a, b);
    std::string out;
    // The warning comes from a being walked in void context, so this one call checks both the
    // flags and the nested void walk.
    TARN_WARNINGS(out, Tarn_scalar(list));
    EXPECT_EQ(Want(list), OPf_WANT_SCALAR);
    EXPECT_EQ(Want(cLISTOPx(list)->op_first), OPf_WANT_VOID) << "the pushmark";
    EXPECT_EQ(Want(a), OPf_WANT_VOID);
    EXPECT_EQ(Want(b), OPf_WANT_SCALAR);
    EXPECT_NE(out.find("Useless use of private variable in void context"), std::string::npos) << out;
    // Walking a sequence may move TL_curcop to give warnings a line. It has to be back on
    // TL_compiling afterwards, or later messages would name the wrong place.
    EXPECT_EQ(TL_curcop, &TL_compiling);

    /* a context once set stays */
    Tarn_list(list);
    // The walkers skip an op whose want bits are already set, so a later list context cannot
    // override the scalar one.
    EXPECT_EQ(Want(list), OPf_WANT_SCALAR);
    Tarn_op_free(list);
}

TEST_F(OpCtxTest, ScalarContextLeavesConditionsReturnsAndSortAlone)
{
    const PADOFFSET x = Lexical("$x"), y = Lexical("$y");
    OP *const cond = Pad(OP_PADSV, x), *const then = Pad(OP_PADSV, y);
    OP *const o = Tarn_newLOGOP(OP_AND, 0, cond, then);
    // The builder returns a wrapper whose first kid is the logical op. The test walks that kid but
    // must free the wrapper, which owns it.
    OP *const logop = cUNOPx(o)->op_first;
    // Building may already have given these ops a context, and a set context is not replaced.
    // Clearing both lets the assertions show what this walk does.
    logop->op_flags &= (U8)~OPf_WANT;
    cond->op_flags &= (U8)~OPf_WANT;
    Tarn_scalar(logop);
    EXPECT_EQ(Want(cond), 0) << "the condition is left unchanged";
    // The right operand can be the value of the whole expression, so it inherits the scalar
    // context, while the condition is tested by the op itself.
    EXPECT_EQ(Want(then), OPf_WANT_SCALAR);
    Tarn_op_free(o);

    // The context of a return's values is not known from where the return stands, so the walker
    // leaves even the op itself without want bits.
    OP *const ret = Tarn_newLISTOP(OP_RETURN, 0, Pad(OP_PADSV, x), nullptr);
    Tarn_scalar(ret);
    EXPECT_EQ(Want(ret), 0);
    Tarn_op_free(ret);

    OP *const kid = Pad(OP_PADAV, Lexical("@a"));
    OP *const sort = Tarn_newLISTOP(OP_SORT, 0, kid, nullptr);
    std::string out;
    // Sort warns here instead of passing scalar context down, so the array under it keeps want
    // bits of 0.
    TARN_WARNINGS(out, Tarn_scalar(sort));
    EXPECT_NE(out.find("Useless use of sort in scalar context"), std::string::npos) << out;
    EXPECT_EQ(Want(kid), 0) << "its kids are left alone";
    Tarn_op_free(sort);
}

/* What a statement of one op says in void context. */
struct VoidCase {
    const char *what;
    // A function rather than a ready op, because each case needs a fresh tree built while the
    // fixture's pad is live; the tree is freed at the end of its case.
    OP *(*make)(void);
    // With null the whole captured output must be empty, so an unrelated warning fails the case
    // too. Otherwise the text need only appear somewhere in it.
    const char *warning; /* null: none */
};

static OP *S_const5() { return OpBuildTest::Const(5); }
static OP *S_const1() { return OpBuildTest::Const(1); }
static OP *S_const0() { return OpBuildTest::Const(0); }
static OP *S_str0() { return OpBuildTest::ConstPV("0"); }
// A new value with no string or number in it is undefined, which the warning prints as undef.
static OP *S_undef_const() { return OpBuildTest::ConstSV(Tarn_newSV(0)); }
static OP *S_di_const() { return OpBuildTest::ConstPV("disable the thing"); }
static OP *S_str_const() { return OpBuildTest::ConstPV("hello"); }
static OP *S_short_const()
{
    // The same constant 5 that warns in S_const5. The private flag alone marks it as left over
    // from folding and silences the warning.
    OP *const o = OpBuildTest::Const(5);
    o->op_private |= OPpCONST_SHORTCIRCUIT;
    return o;
}
static OP *S_package_var() { return OpBuildTest::Package(OP_RV2SV, "main::ctx_var"); }
static OP *S_local_package_var()
{
    OP *const o = OpBuildTest::Package(OP_RV2SV, "main::ctx_var");
    // The flag makes this a localized variable, which has an effect even when its value is thrown
    // away.
    o->op_private |= OPpLVAL_INTRO;
    return o;
}
static OP *S_my_var() { return OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$m"), OPpLVAL_INTRO); }
static OP *S_repeat()
{
    return Tarn_newBINOP(OP_REPEAT, 0, OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$r")),
                         OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$n")));
}
static OP *S_repeat_assign()
{
    // OPf_STACKED is what tells x= from x on otherwise equal trees. The assigning form changes its
    // left operand, so it is not useless in void context.
    return Tarn_newBINOP(OP_REPEAT, OPf_STACKED, OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$r")),
                         OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$n")));
}
static OP *S_add()
{
    return Tarn_newBINOP(OP_ADD, 0, OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$a")),
                         OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$b")));
}
static OP *S_add_assign()
{
    return Tarn_newBINOP(OP_ADD, OPf_STACKED, OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$a")),
                         OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$b")));
}
static OP *S_not_match()
{
    // A match op is allocated by hand, zero-filled so that the fields not set here start out null,
    // and then given its type.
    PMOP *const pm = (PMOP *)Tarn_safesyscalloc(1, sizeof(PMOP));
    Tarn_op_set_type((OP *)pm, OP_MATCH);
    pm->op_next = (OP *)pm;
    return Tarn_newUNOP(OP_NOT, 0, (OP *)pm);
}
static OP *S_four_arg_substr()
{
    OP *const o = Tarn_newLISTOP(OP_SUBSTR, 0, OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$s")), nullptr);
    // The walker reads the argument count from op_private, not from the kids, so one kid is
    // enough. A count of 4 means a replacement is written into the string, which is a side effect.
    o->op_private = 4;
    return o;
}
static OP *S_three_arg_substr()
{
    OP *const o = Tarn_newLISTOP(OP_SUBSTR, 0, OpBuildTest::Pad(OP_PADSV, OpBuildTest::Lexical("$s")), nullptr);
    // Differs from the builder above by the count alone: with 3 the op just computes a value, so
    // dropping it draws the warning.
    o->op_private = 3;
    return o;
}

TEST_F(OpCtxTest, VoidContextWarnsAboutValuesThrownAway)
{
    // Several rows are pairs that differ in one detail. The number 0 is quiet while the string 0
    // warns, and x warns while x= does not.
    const VoidCase cases[] = {
        {"a number", S_const5, "Useless use of a constant (5) in void context"},
        {"the constant 1", S_const1, nullptr},
        {"the number 0", S_const0, nullptr},
        {"the string 0", S_str0, "Useless use of a constant (0) in void context"},
        {"undef", S_undef_const, "Useless use of a constant (undef) in void context"},
        {"a pragma-like string", S_di_const, nullptr},
        {"a string", S_str_const, "Useless use of a constant (hello) in void context"},
        {"a folded short-circuit", S_short_const, nullptr},
        {"a package variable", S_package_var, "Useless use of a variable in void context"},
        {"local of a package variable", S_local_package_var, nullptr},
        {"a my declaration", S_my_var, nullptr},
        {"repetition", S_repeat, "Useless use of repeat (x) in void context"},
        {"x=", S_repeat_assign, nullptr},
        {"addition", S_add, "Useless use of addition (+) in void context"},
        {"+=", S_add_assign, nullptr},
        {"!~", S_not_match, "Useless use of negative pattern binding (!~) in void context"},
        {"four-argument substr", S_four_arg_substr, nullptr},
        {"three-argument substr", S_three_arg_substr, "Useless use of substr in void context"},
    };
    for (const VoidCase &c : cases) {
        OP *const o = c.make();
        std::string out;
        TARN_WARNINGS(out, Tarn_scalarvoid(o));
        if (c.warning)
            EXPECT_NE(out.find(c.warning), std::string::npos) << c.what << ": " << out;
        else
            EXPECT_EQ(out, "") << c.what;
        // Checked for the quiet cases as well: whether a warning is given has no bearing on the
        // context being set.
        EXPECT_EQ(Want(o), OPf_WANT_VOID) << c.what;
        Tarn_op_free(o);
    }
}

TEST_F(OpCtxTest, VoidContextNullsConstantsAndWarnsOnlyWhenAsked)
{
    OP *const c = Const(5);
    // Warnings are switched off in the compiling cop, yet the constant must still be nulled: the
    // rewrite does not depend on the warning.
    TL_compiling.cop_warnings = pWARN_NONE;
    std::string out;
    TARN_WARNINGS(out, Tarn_scalarvoid(c));
    EXPECT_EQ(out, "");
    EXPECT_EQ(c->op_type, (unsigned)OP_NULL);
    // A nulled op keeps its former type in op_targ, so later code can still tell that it was a
    // constant.
    EXPECT_EQ(c->op_targ, (PADOFFSET)OP_CONST);
    Tarn_op_free(c);
}

TEST_F(OpCtxTest, VoidContextNamesTheLineOfEachStatement)
{
    // A statement op copies the line held by TL_compiling when it is made, so the line is set
    // before each one: 42 for the constant 5 and 43 for the constant 6.
    CopLINE_set(&TL_compiling, 42);
    OP *seq = Tarn_newSTATEOP(0, nullptr, Const(5));
    CopLINE_set(&TL_compiling, 43);
    seq = Tarn_append_list(OP_LINESEQ, (LISTOP *)seq, (LISTOP *)Tarn_newSTATEOP(0, nullptr, Const(6)));
    // A line belonging to neither statement. If the walker reported the compiling line instead of
    // the statement's own, both searches below would fail on 99.
    CopLINE_set(&TL_compiling, 99);
    std::string out;
    TARN_WARNINGS(out, Tarn_scalarvoid(seq));
    EXPECT_NE(out.find("(5) in void context at  line 42."), std::string::npos) << out;
    EXPECT_NE(out.find("(6) in void context at  line 43."), std::string::npos) << out;
    // The walk may leave TL_curcop on a statement inside seq. It is moved away first so that it
    // does not point at freed memory.
    TL_curcop = &TL_compiling;
    Tarn_op_free(seq);
}

TEST_F(OpCtxTest, VoidContextRewritesToCheaperOps)
{
    // Postfix increment must save the old value for its result. With the result unused, the prefix
    // form does the same work without that copy.
    OP *const inc = Tarn_newUNOP(OP_POSTINC, 0, Pad(OP_PADSV, Lexical("$i")));
    Tarn_scalarvoid(inc);
    EXPECT_EQ(inc->op_type, (unsigned)OP_PREINC);
    // Type and function pointer must change together, since the pointer is what runs.
    EXPECT_EQ(inc->op_ppaddr, TL_ppaddr[OP_PREINC]);
    Tarn_op_free(inc);

    /* "!a and b" thrown away is "a or b" */
    OP *const notop = Tarn_newUNOP(OP_NOT, 0, Pad(OP_PADSV, Lexical("$c")));
    OP *const o = Tarn_newLOGOP(OP_AND, 0, notop, Pad(OP_PADSV, Lexical("$d")));
    OP *const logop = cUNOPx(o)->op_first;
    EXPECT_EQ(logop->op_type, (unsigned)OP_AND) << "not a negation made by unless";
    // The builder may have set a context, which would make the walk below return early and skip
    // the rewrite.
    logop->op_flags &= (U8)~OPf_WANT;
    std::string out;
    TARN_WARNINGS(out, Tarn_scalarvoid(logop));
    // With $c true, the negation is false and "and" skips $d; "or" on $c itself also skips $d.
    // With $c false, both run $d. The negation can therefore be dropped and its op nulled.
    EXPECT_EQ(logop->op_type, (unsigned)OP_OR);
    EXPECT_EQ(notop->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(notop->op_targ, (PADOFFSET)OP_NOT);
    Tarn_op_free(o);
}

TEST_F(OpCtxTest, ListContextOfASequenceAndAConstantRange)
{
    const PADOFFSET x = Lexical("$x");
    OP *const a = Pad(OP_PADSV, x), *const b = Pad(OP_PADAV, Lexical("@b"));
    // In a sequence just the last statement supplies the result, so a gets void and the list
    // context goes to b.
    OP *const seq = Tarn_newLISTOP(OP_LINESEQ, 0, a, b);
    std::string out;
    TARN_WARNINGS(out, Tarn_list(seq));
    EXPECT_EQ(Want(a), OPf_WANT_VOID);
    EXPECT_EQ(Want(b), OPf_WANT_LIST);
    Tarn_op_free(seq);

    /* an op over a constant range asks for the list to be made now (which runs the range); after a
       compile error nothing is made and nothing runs */
    ENTER;
    // Starts a parser state, so that there is an error count to set. It is opened inside ENTER so
    // that LEAVE undoes it.
    Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpv("", 0)), nullptr, false);
    TL_parser->errors = 1;
    OP *const range = Tarn_newRANGE(0, Const(1), Const(3));
    OP *const flop = cUNOPx(range)->op_first;
    // Takes the flop out of its wrapper. The pointer and OPf_KIDS are both cleared, so freeing the
    // wrapper does not free the flop along with it.
    cUNOPx(range)->op_first = nullptr;
    range->op_flags &= (U8)~OPf_KIDS;
    Tarn_op_free(range);
    OP *const holder = Tarn_newLISTOP(OP_LIST, 0, nullptr, nullptr);
    // The new list comes with a first kid of its own. It is freed and the flop becomes both first
    // and last kid, since the walker looks for the range in first place.
    Tarn_op_free(cLISTOPx(holder)->op_first);
    cLISTOPx(holder)->op_first = cLISTOPx(holder)->op_last = flop;
    // The type is set in place after the kids are arranged, which avoids building the op afresh
    // with this type around the flop.
    Tarn_op_set_type(holder, OP_ANONLIST);
    // The walker may return a different op from the one it was given, so the pointer is compared
    // as well as the type and the kid.
    EXPECT_EQ(Tarn_list(holder), holder);
    EXPECT_EQ(holder->op_type, (unsigned)OP_ANONLIST);
    EXPECT_EQ(cLISTOPx(holder)->op_first, flop);
    Tarn_op_free(holder);
    LEAVE;
}

TEST_F(OpCtxTest, StatementSequencesAndTheirScope)
{
    // A missing body still yields an op, so callers can use the result without a null test.
    OP *const stub = Tarn_op_scalarseq(nullptr);
    EXPECT_EQ(stub->op_type, (unsigned)OP_STUB);
    Tarn_op_free(stub);

    OP *const a = Pad(OP_PADAV, Lexical("@a")), *const b = Pad(OP_PADAV, Lexical("@b"));
    OP *const seq = Tarn_newLISTOP(OP_LINESEQ, OPf_PARENS, a, b);
    std::string out;
    TARN_WARNINGS(out, Tarn_op_scalarseq(seq));
    EXPECT_EQ(Want(a), OPf_WANT_VOID);
    EXPECT_EQ(Want(b), 0) << "the last statement's context is its block's";
    EXPECT_FALSE(seq->op_flags & OPf_PARENS) << "nothing declared needs a scope";
    // The hint stands for something in the block that must be undone on exit. The first call
    // cleared OPf_PARENS, so finding it set after the second proves that the hint put it back.
    TL_hints |= HINT_BLOCK_SCOPE;
    Tarn_op_scalarseq(seq);
    EXPECT_TRUE(seq->op_flags & OPf_PARENS);
    Tarn_op_free(seq);
}

TEST_F(OpCtxTest, AnAssignedConstantInAConditionWarns)
{
    // The value comes first and the target second, so this tree is $x = 1. A constant on the value
    // side makes the test's outcome fixed, which suggests that == was meant.
    OP *const asg = Tarn_newBINOP(OP_SASSIGN, 0, Const(1), Pad(OP_PADSV, Lexical("$x")));
    std::string out;
    TARN_WARNINGS(out, Tarn_op_scalarboolean(asg));
    EXPECT_NE(out.find("Found = in conditional, should be =="), std::string::npos) << out;
    EXPECT_EQ(Want(asg), OPf_WANT_SCALAR);
    Tarn_op_free(asg);

    OP *const plain = Tarn_newBINOP(OP_SASSIGN, 0, Pad(OP_PADSV, Lexical("$y")), Pad(OP_PADSV, Lexical("$x")));
    // out still holds the warning from the first half, so the empty check also relies on the macro
    // replacing the text rather than adding to it.
    TARN_WARNINGS(out, Tarn_op_scalarboolean(plain));
    EXPECT_EQ(out, "");
    Tarn_op_free(plain);
}

/* ---- Lvalue context. ---- */

TEST_F(OpCtxTest, LocalOfALexicalCroaksWithItsName)
{
    const struct {
        I32 type;
        const char *name;
    } cases[] = {{OP_PADSV, "$lex"}, {OP_PADAV, "@lex"}, {OP_PADHV, "%lex"}};
    for (const auto &c : cases) {
        OP *const o = Pad(c.type, Lexical(c.name));
        std::string out;
        // Type 0 asks for local. The croak leaves the call early, but the op stays with the test,
        // which still has to free it.
        OPBUILD_CROAK_TEXT(out, Tarn_mod(o, 0));
        EXPECT_NE(out.find(std::string("Can't localize lexical variable ") + c.name), std::string::npos) << out;
        Tarn_op_free(o);
    }
}

TEST_F(OpCtxTest, ModificationMarksAndCounts)
{
    /* an undef placeholder counts one value and is not marked */
    OP *const u = Op(OP_UNDEF);
    // The count is not reset first, so this part relies on TL_modcount starting at 0. The parts
    // below that check the count set it to 0 themselves.
    Tarn_mod(u, OP_AASSIGN);
    EXPECT_EQ(TL_modcount, 1);
    EXPECT_FALSE(u->op_flags & OPf_MOD);
    Tarn_op_free(u);

    TL_modcount = 0;
    OP *const sv = Pad(OP_PADSV, Lexical("$s"));
    Tarn_mod(sv, OP_SASSIGN);
    EXPECT_EQ(TL_modcount, 1);
    // Scalar assignment asks for all three flags. The mask used for the increment further down
    // includes OPf_SPECIAL too, so its absence is checked there.
    EXPECT_EQ(sv->op_flags & (OPf_MOD | OPf_SPECIAL | OPf_REF), OPf_MOD | OPf_SPECIAL | OPf_REF);
    Tarn_op_free(sv);

    /* arrays take any number of values */
    TL_modcount = 0;
    OP *const av = Pad(OP_PADAV, Lexical("@a"));
    Tarn_mod(av, OP_AASSIGN);
    // An array takes whatever is left of the right side, so the count jumps to the unlimited mark
    // instead of growing by one.
    EXPECT_GE(TL_modcount, RETURN_UNLIMITED_NUMBER);
    Tarn_op_free(av);

    /* a modifying operator other than assignment asks for a reference */
    OP *const pv = Pad(OP_PADSV, Lexical("$t"));
    Tarn_mod(pv, OP_PREINC);
    EXPECT_EQ(pv->op_flags & (OPf_MOD | OPf_REF | OPf_SPECIAL), OPf_MOD | OPf_REF);
    Tarn_op_free(pv);

    /* \(@a): the elements are referenced, the array is left unmarked */
    TL_modcount = 0;
    OP *const rv = Package(OP_RV2AV, "main::ctx_arr");
    // The parentheses separate \(@a) from \@a. Without the flag the array itself would be what is
    // referenced.
    rv->op_flags |= OPf_PARENS;
    Tarn_mod(rv, OP_REFGEN);
    EXPECT_EQ(TL_modcount, RETURN_UNLIMITED_NUMBER);
    EXPECT_FALSE(rv->op_flags & OPf_MOD);
    Tarn_op_free(rv);
}

TEST_F(OpCtxTest, LocalOfAPackageVariableIntroducesAValue)
{
    OP *const o = Package(OP_RV2SV, "main::ctx_local");
    Tarn_mod(o, 0);
    EXPECT_TRUE(o->op_private & OPpLVAL_INTRO);
    EXPECT_TRUE(o->op_flags & OPf_MOD);
    EXPECT_FALSE(o->op_flags & OPf_REF);
    // Restoring the old value is work for the end of the block. This is the hint that makes
    // Tarn_op_scalarseq keep a scope.
    EXPECT_TRUE(TL_hints & HINT_BLOCK_SCOPE);
    Tarn_op_free(o);

    /* local of an assignment means nothing */
    OP *const asg = Tarn_newBINOP(OP_SASSIGN, 0, Pad(OP_PADSV, Lexical("$v")), Pad(OP_PADSV, Lexical("$w")));
    std::string out;
    TARN_WARNINGS(out, Tarn_mod(asg, 0));
    EXPECT_NE(out.find("Useless localization of scalar assignment"), std::string::npos) << out;
    Tarn_op_free(asg);
}

TEST_F(OpCtxTest, AnLvalueSubstrGetsATargetOfItsOwn)
{
    OP *const str = Pad(OP_PADSV, Lexical("$s"));
    OP *const o = Tarn_convert(OP_SUBSTR, 0, Tarn_append_elem(OP_LIST, str, Const(1)));
    // Two arguments, a string and an offset. A count of 4 would be refused as an lvalue.
    o->op_private = 2;
    const PADOFFSET old = o->op_targ;
    ASSERT_GT(old, 0u);
    // The op starts with a temporary pad slot as its target. The assertion makes sure that the
    // change to a slot of its own, checked below, is a real one.
    ASSERT_TRUE(SvPADTMP(TL_curpad[old]));
    Tarn_mod(o, OP_SASSIGN);
    EXPECT_NE(o->op_targ, old);
    EXPECT_TRUE(SvPADMY(TL_curpad[o->op_targ]));
    // Writing to part of a string changes the string, so the mark must reach the first argument.
    EXPECT_TRUE(str->op_flags & OPf_MOD) << "the string is modified too";
    Tarn_op_free(o);
}

TEST_F(OpCtxTest, RefusedModificationsAreSyntaxErrors)
{
    OP *const sub4 = Tarn_newLISTOP(OP_SUBSTR, 0, Pad(OP_PADSV, Lexical("$s")), nullptr);
    sub4->op_private = 4;
    // A null op with OPf_SPECIAL is how a do block looks to the walker, which picks the wording of
    // the message by that flag.
    OP *const dob = Tarn_newUNOP(OP_NULL, OPf_SPECIAL, Pad(OP_PADSV, Lexical("$d")));
    GV *const gv = Tarn_gv_fetchpvn_flags("main::ctx_call", 14, GVarg_ADD, SVt_PV);
    OP *const call = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED,
                                  Tarn_newLISTOP(OP_LIST, 0, Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, gv)), nullptr));
    Tarn_op_null(cLISTOPx(cUNOPx(call)->op_first)->op_last); /* as the call's check leaves it */
    /* a sub is known and is not an lvalue sub */
    CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    // The walker finds the sub through the glob and sees that it lacks the lvalue attribute, so
    // the call can be refused at compile time. With no sub there, the decision would wait until
    // run time.
    GvCV(gv) = cv;
    const struct {
        OP *o;
        I32 type;
        std::string message;
    } cases[] = {
        {sub4, OP_SASSIGN, std::string("Can't modify substr in ") + TL_op_desc[OP_SASSIGN]},
        {Tarn_newLISTOP(OP_SORT, 0, Pad(OP_PADAV, Lexical("@a")), nullptr), 0, "Can't modify sort in local"},
        {Const(3), OP_PREINC, std::string("Can't modify constant item in ") + TL_op_desc[OP_PREINC]},
        {dob, OP_SASSIGN, std::string("Can't modify do block in ") + TL_op_desc[OP_SASSIGN]},
        {call, OP_SASSIGN, std::string("Can't modify non-lvalue subroutine call in ") + TL_op_desc[OP_SASSIGN]},
    };
    for (const auto &c : cases) {
        std::string out;
        // A refusal is recorded as a syntax error and the call returns, unlike the croak for local
        // of a lexical. The op must stay without OPf_MOD.
        OPBUILD_SYNTAX_ERRORS(out, Tarn_mod(c.o, c.type));
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_FALSE(c.o->op_flags & OPf_MOD);
        Tarn_op_free(c.o);
    }
    // The glob's slot was filled without taking a count of its own, so it is emptied before the
    // test drops the sub. Otherwise the glob would be left pointing at a freed sub.
    GvCV(gv) = nullptr;
    SvREFCNT_dec(cv);

    /* contexts that decide at run time accept anything */
    OP *const c = Const(3);
    // An argument may or may not be modified by the sub it is passed to, so even a constant is
    // accepted and marked, but without OPf_REF.
    EXPECT_EQ(Tarn_mod(c, OP_ENTERSUB), c);
    EXPECT_TRUE(c->op_flags & OPf_MOD);
    EXPECT_FALSE(c->op_flags & OPf_REF);
    Tarn_op_free(c);
}

TEST_F(OpCtxTest, AnElementPassedToASubIsCreatedOnlyIfAssigned)
{
    const struct {
        U8 priv;
        bool defer;
    } cases[] = {{0, true}, {OPpLVAL_INTRO, false}, {OPpDEREF_AV, false}};
    for (const auto &c : cases) {
        // The builder takes the private flags in the second byte of its flags argument, hence the
        // shift by 8.
        OP *const el = Tarn_newBINOP(OP_AELEM, c.priv << 8, Pad(OP_PADAV, Lexical("@e")), Const(0));
        Tarn_mod(el, OP_ENTERSUB);
        // Deferring applies to a plain element. With local, or with a dereference that must create
        // an array, the element is needed at once.
        EXPECT_EQ((el->op_private & OPpLVAL_DEFER) != 0, c.defer) << (int)c.priv;
        EXPECT_TRUE(cBINOPx(el)->op_first->op_flags & OPf_REF) << "the array is referenced";
        Tarn_op_free(el);
    }
}

TEST_F(OpCtxTest, SubCallsAsLvalues)
{
    /* the glob is fetched for each call: freeing a call may shrink a glob that nothing else holds */
    auto call = [](I32 flags) {
        GV *const gv = Tarn_gv_fetchpvn_flags("main::ctx_f", 11, GVarg_ADD, SVt_PV);
        OP *const cv = Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, gv));
        // The flags tell the two forms apart: 0 gives the bare \&f form, and OPf_STACKED a real
        // call.
        return Tarn_newUNOP(OP_ENTERSUB, flags, Tarn_newLISTOP(OP_LIST, 0, cv, nullptr));
    };

    /* \&f: the sub is what is referenced */
    OP *const ref = call(0);
    Tarn_mod(ref, OP_REFGEN);
    // The call turns into a lookup of the sub in place, and its pushmark is nulled because no
    // argument list is left to mark.
    EXPECT_EQ(ref->op_type, (unsigned)OP_RV2CV);
    EXPECT_EQ(cLISTOPx(cUNOPx(ref)->op_first)->op_first->op_type, (unsigned)OP_NULL) << "the pushmark";
    Tarn_op_free(ref);

    /* as an argument of another call: decided at run time */
    TL_modcount = 0;
    OP *const arg = call(OPf_STACKED);
    Tarn_mod(arg, OP_ENTERSUB);
    EXPECT_TRUE(arg->op_private & OPpENTERSUB_INARGS);
    EXPECT_TRUE(arg->op_private & OPpLVAL_INTRO);
    EXPECT_EQ(TL_modcount, RETURN_UNLIMITED_NUMBER);
    Tarn_op_free(arg);

    /* never an lvalue */
    OP *const nomod = call(OPf_STACKED);
    // This flag makes the walker return before it marks anything, with no error reported.
    nomod->op_private |= OPpENTERSUB_NOMOD;
    Tarn_mod(nomod, OP_SASSIGN);
    EXPECT_FALSE(nomod->op_flags & OPf_MOD);
    Tarn_op_free(nomod);

    /* a sub not yet defined: its rv2cv checks at run time */
    OP *const later = call(OPf_STACKED);
    OP *const exlist = cUNOPx(later)->op_first;
    OP *const cvop = cLISTOPx(exlist)->op_last;
    // Puts the lookup in the nulled state it has in a finished call. The walker must turn it back
    // into an rv2cv so that it runs and can check the sub once it exists.
    Tarn_op_null(cvop);
    Tarn_mod(later, OP_SASSIGN);
    EXPECT_EQ(cvop->op_type, (unsigned)OP_RV2CV);
    EXPECT_TRUE(cvop->op_private & OPpLVAL_INTRO);
    EXPECT_TRUE(later->op_flags & OPf_MOD);
    Tarn_op_free(later);

    /* a call of the wrong shape is a broken contract */
    OP *const no_sub = Tarn_newUNOP(OP_ENTERSUB, OPf_STACKED, nullptr); /* its last argument is a stub */
    OP *const no_args = Tarn_newUNOP(OP_NULL, OPf_STACKED, Op(OP_STUB));
    // The type is set afterwards, so that the op keeps a stub where an argument list belongs.
    Tarn_op_set_type(no_args, OP_ENTERSUB);
    const struct {
        OP *call;
        const char *panic;
    } bad[] = {
        {no_sub, "panic: unexpected lvalue entersub entry via type/targ 1:0"},
        {no_args, "panic: unexpected lvalue entersub args: type/targ 1:0"},
    };
    for (const auto &b : bad) {
        std::string out;
        OPBUILD_CROAK_TEXT(out, Tarn_mod(b.call, OP_SASSIGN));
        EXPECT_NE(out.find(b.panic), std::string::npos) << out;
        Tarn_op_free(b.call);
    }
}

/* ---- Reference context. ---- */

TEST_F(OpCtxTest, DereferencedVariablesVivifyTheirKind)
{
    const struct {
        I32 type;
        U8 bits;
    } cases[] = {{OP_RV2SV, OPpDEREF_SV}, {OP_RV2AV, OPpDEREF_AV}, {OP_RV2HV, OPpDEREF_HV}};
    for (const auto &c : cases) {
        OP *const sv = Pad(OP_PADSV, Lexical("$r"));
        // The last argument asks for OPf_REF where it applies. The type of the outer dereference
        // picks the kind to create: OP_RV2AV gives OPpDEREF_AV.
        Tarn_doref(sv, c.type, true);
        EXPECT_EQ(sv->op_private & OPpDEREF, c.bits);
        EXPECT_TRUE(sv->op_flags & OPf_MOD);
        EXPECT_EQ(Want(sv), OPf_WANT_SCALAR);
        Tarn_op_free(sv);

        OP *const el = Tarn_newBINOP(OP_HELEM, 0, Pad(OP_PADHV, Lexical("%h")), ConstPV("k"));
        Tarn_doref(el, c.type, true);
        EXPECT_EQ(el->op_private & OPpDEREF, c.bits);
        // Creating a reference inside an element needs the container itself, so the hash is marked
        // as referenced as well.
        EXPECT_TRUE(cBINOPx(el)->op_first->op_flags & OPf_REF);
        Tarn_op_free(el);
    }

    /* defined &f looks the sub up without calling it */
    GV *const gv = Tarn_gv_fetchpvn_flags("main::ctx_g", 11, GVarg_ADD, SVt_PV);
    OP *const call = Tarn_newUNOP(OP_ENTERSUB, 0,
                                  Tarn_newLISTOP(OP_LIST, 0, Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, gv)), nullptr));
    // No OPf_STACKED here, so this is the bare &f form. It is rewritten to the lookup, and
    // OPf_SPECIAL tells that op what it is being used for.
    Tarn_doref(call, OP_DEFINED, false);
    EXPECT_EQ(call->op_type, (unsigned)OP_RV2CV);
    EXPECT_TRUE(call->op_flags & OPf_SPECIAL);
    Tarn_op_free(call);

    /* a block's last statement: without the reference flag */
    OP *const av = Pad(OP_PADAV, Lexical("@s"));
    OP *const scope = Tarn_newLISTOP(OP_SCOPE, 0, av, nullptr);
    // True is passed for the scope, but the walker goes on to the last statement with false.
    Tarn_doref(scope, OP_RV2AV, true);
    EXPECT_FALSE(av->op_flags & OPf_REF);
    Tarn_op_free(scope);
}

/* $r->{k}{k}...: marking the operand of each new link must reach down to the first link that was
   never marked, however the chain was built, and the marks must be those of one walk of the whole. */
TEST_F(OpCtxTest, ChainedDereferencesAreMarkedToTheBottom)
{
    // Runs the same checks on both ways of building: all links marked by one walk from the top, or
    // each hash marked as it is added.
    for (bool link_by_link : {false, true}) {
        const int depth = 50;
        OP *const bottom = Pad(OP_PADSV, Lexical("$r"));
        std::vector<OP *> hashes, elems;
        OP *chain = bottom;
        for (int i = 0; i < depth; i++) {
            OP *const hash = Tarn_newUNOP(OP_RV2HV, 0, chain);
            hashes.push_back(hash);
            if (link_by_link)
                Tarn_doref(hash, OP_RV2HV, true);
            chain = Tarn_newBINOP(OP_HELEM, 0, hash, ConstPV("k"));
            elems.push_back(chain);
        }
        OP *const top = Tarn_newUNOP(OP_RV2HV, 0, chain);
        // In the first round this walk must descend through all 50 links. In the second the lower
        // ones are already marked and mainly the newest element remains, yet the end state has to
        // be identical.
        Tarn_doref(top, OP_RV2HV, true);
        EXPECT_TRUE(top->op_flags & OPf_REF);
        EXPECT_EQ(bottom->op_private & OPpDEREF, OPpDEREF_HV);
        for (int i = 0; i < depth; i++) {
            EXPECT_TRUE(hashes[i]->op_flags & OPf_REF) << "link " << i << (link_by_link ? " built one by one" : "");
            EXPECT_EQ(elems[i]->op_private & OPpDEREF, OPpDEREF_HV) << "link " << i;
            EXPECT_TRUE(elems[i]->op_flags & OPf_MOD) << "link " << i;
        }
        Tarn_op_free(top);
    }
}

/* ---- Pattern binding. ---- */

static OP *S_match_op(I32 type)
{
    PMOP *const pm = (PMOP *)Tarn_safesyscalloc(1, sizeof(PMOP));
    Tarn_op_set_type((OP *)pm, type);
    pm->op_next = (OP *)pm;
    return (OP *)pm;
}

TEST_F(OpCtxTest, BindingAMatch)
{
    OP *const left = Pad(OP_PADAV, Lexical("@a"));
    OP *const match = S_match_op(OP_MATCH);
    std::string out;
    OP *o = nullptr;
    TARN_WARNINGS(out, o = Tarn_bind_match(OP_NOT, left, match));
    EXPECT_NE(out.find("Applying pattern match (m//) to @array will act on scalar(@array)"), std::string::npos)
        << out;
    ASSERT_EQ(o->op_type, (unsigned)OP_NOT) << "!~ is a not over the match";
    EXPECT_EQ(cUNOPx(o)->op_first, match);
    EXPECT_TRUE(match->op_flags & OPf_STACKED);
    EXPECT_EQ(cLISTOPx(match)->op_first, left);
    EXPECT_FALSE(left->op_flags & OPf_MOD) << "a match does not modify";
    Tarn_op_free(o);

    /* a substitution modifies its target */
    OP *const target = Pad(OP_PADSV, Lexical("$t"));
    OP *const subst = S_match_op(OP_SUBST);
    // OP_MATCH as the binding type means =~, so the pattern op itself comes back with no negation
    // over it.
    o = Tarn_bind_match(OP_MATCH, target, subst);
    EXPECT_EQ(o, subst);
    EXPECT_TRUE(target->op_flags & OPf_MOD);
    Tarn_op_free(o);

    /* counting transliteration leaves its operand alone */
    for (bool identical : {true, false}) {
        OP *const tl = Pad(OP_PADSV, Lexical("$u"));
        // The 256-byte table is handed to the op, and the test does not free it separately.
        OP *const trans = Tarn_newPVOP(OP_TRANS, 0, (char *)Tarn_safesyscalloc(256, 1));
        if (identical)
            trans->op_private |= OPpTRANS_IDENTICAL;
        o = Tarn_bind_match(OP_MATCH, tl, trans);
        EXPECT_EQ(o->op_type, (unsigned)OP_NULL);
        EXPECT_TRUE(o->op_flags & OPf_STACKED);
        // A transliteration flagged as identical just counts, so its operand stays unmarked.
        // Without the flag it writes to the operand. Both come back under a null op.
        EXPECT_EQ((tl->op_flags & OPf_MOD) != 0, !identical);
        Tarn_op_free(o);
    }
}

} // namespace

namespace {

/* A parser state of the unit being compiled, with only what the builders read. */
class OpParserTest : public OpBuildTest {
  public:
    void SetUp() override
    {
        OpBuildTest::SetUp();
        saved_parser = TL_parser;
        parser = (yy_parser *)Tarn_safesyscalloc(1, sizeof(yy_parser));
        // This value means that no statement line is pending. Zero from the allocation would be
        // read as a real line.
        parser->statement_line = (U32)-1;
        TL_parser = parser;
    }
    void TearDown() override
    {
        // The earlier parser goes back before this one is freed, so that the base teardown does
        // not run with a dangling TL_parser.
        TL_parser = saved_parser;
        Safefree(parser);
        OpBuildTest::TearDown();
    }
    yy_parser *parser;
    yy_parser *saved_parser;
};

TEST_F(OpParserTest, AfterACompileErrorTheWalkersLeaveTheTreeAlone)
{
    parser->errors = 1;
    OP *const kid = Pad(OP_PADAV, Lexical("@a"));
    OP *const list = Tarn_newLISTOP(OP_LINESEQ, 0, kid, nullptr);
    Tarn_scalar(list);
    Tarn_scalarvoid(list);
    Tarn_list(list);
    // All four walkers run on the same tree. Since none may set a flag, one check at the end
    // covers them all, for the root and for its kid.
    Tarn_mod(list, OP_SASSIGN);
    EXPECT_EQ(list->op_flags & (OPf_WANT | OPf_MOD), 0);
    EXPECT_EQ(kid->op_flags & (OPf_WANT | OPf_MOD), 0);
    parser->errors = 0;
    Tarn_op_free(list);
}

TEST_F(OpParserTest, AStatementTakesTheParsersStatementLine)
{
    parser->statement_line = 30;
    OP *const cop = Tarn_newSTATEOP(0, nullptr, nullptr);
    // The pending line takes precedence over the one in TL_compiling and is then set back to the
    // none mark, so the next statement does not inherit 30.
    EXPECT_EQ(CopLINE((COP *)cop), 30u);
    EXPECT_EQ(parser->statement_line, (U32)-1) << "used once";
    Tarn_op_free(cop);
}

TEST_F(OpParserTest, LocalOfAListWithoutParenthesesWarns)
{
    const struct {
        const char *source;
        // The offset becomes bufptr, the place where scanning resumes. "local $a," is 9
        // characters, so 9 is just past the comma; in the last row 8 is the semicolon.
        size_t at; /* just after the comma */
        bool warns;
    } cases[] = {
        {"local $a, $b;", 9, true},
        {"local $a, @b, %c = ();", 9, true},
        {"local $a, foo();", 9, false},
        {"local $a;", 8, false},
    };
    for (const auto &c : cases) {
        char *const buf = Tarn_savepv(c.source);
        parser->prev_bufptr = buf;
        parser->bufptr = buf + c.at;
        OP *const o = Package(OP_RV2SV, "main::ctx_loc");
        std::string out;
        TARN_WARNINGS(out, Tarn_localize(o, 0));
        EXPECT_EQ(out.find("Parentheses missing around \"local\" list") != std::string::npos, c.warns)
            << c.source << ": " << out;
        // The warning is advice and nothing more: the variable is localized in all four cases.
        EXPECT_TRUE(o->op_private & OPpLVAL_INTRO);
        Tarn_op_free(o);
        Safefree(buf);
    }
    // The last buffer has been freed, so the parser must not carry pointers into it to teardown.
    parser->bufptr = parser->prev_bufptr = nullptr;
}

} // namespace
