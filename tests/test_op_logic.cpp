// test_op_logic.cpp: logical, conditional and range ops with their threading and constant conditions;
// loops, loop exits, given and when with their jump targets, on op trees built by hand.
#include <math.h>

#include "opbuild_testutil.h"

namespace {

// Shorthand builders on top of OpBuildTest. The tests assemble operands by hand, pass them to a
// Tarn_new... constructor, then compare pointers in two separate structures: the tree (op_first,
// op_sibling, op_last) and the run order (op_next, op_other). Operands belong to the constructor
// once passed in, which is why the tests free the op that comes back and not its parts.
class OpLogicTest : public OpBuildTest {
  public:
    OP *Var(const char *name) { return Pad(OP_PADSV, Lexical(name)); }
    /* A statement with no value: a loop body that void context has nothing to say about. */
    OP *Body() { return Tarn_newSTATEOP(0, nullptr, nullptr); }
    /* A block as the grammar leaves it: enter, then a statement's value. */
    OP *Block(OP *o) { return Tarn_newLISTOP(OP_LEAVE, 0, Op(OP_ENTER), o); }
};

// The AND comes back inside an OP_NULL wrapper, which is where both outcomes meet. Run order is
// cond, then the AND, then either `then` through op_other or straight on to the wrapper. The AND's
// own op_next holds the entry point of this tree, not its successor.
TEST_F(OpLogicTest, AndThreadsItsBranch)
{
    OP *const cond = Var("$c"), *const then = Var("$t");
    OP *const o = Tarn_newLOGOP(OP_AND, 0, cond, then);
    // The type checks that guard a cast are ASSERTs, so a tree of the wrong shape ends the test
    // before cLOGOPx reads fields through it.
    ASSERT_EQ(o->op_type, (unsigned)OP_NULL);
    LOGOP *const logop = cLOGOPx(cUNOPx(o)->op_first);
    ASSERT_EQ(logop->op_type, (unsigned)OP_AND);
    EXPECT_EQ(logop->op_first, cond);
    EXPECT_EQ(cond->op_sibling, then);
    EXPECT_EQ(logop->op_other, then);
    EXPECT_EQ(logop->op_next, cond) << "the condition runs first";
    EXPECT_EQ(cond->op_next, (OP *)logop);
    EXPECT_EQ(then->op_next, o) << "the branch rejoins after the op";
    EXPECT_EQ(logop->op_private, 1);
    EXPECT_EQ(Want(cond), OPf_WANT_SCALAR);
    Tarn_op_free(o);
}

/* A constant condition leaves only the side that can run. */
struct ConstCondCase {
    I32 type;
    // A function and not a finished SV, so that each case makes a fresh value inside the loop,
    // just before the op that will hold it is built.
    SV *(*value)(void);
    // True when the right operand is what remains, as in 1 && $o or 0 || $o; false when the
    // constant itself is the result, as in 0 && $o.
    bool other_runs;
};

static SV *S_one() { return Tarn_newSViv(1); }
static SV *S_zero() { return Tarn_newSViv(0); }
static SV *S_str0() { return Tarn_newSVpv("0", 0); }
static SV *S_empty() { return Tarn_newSVpv("", 0); }
static SV *S_undef() { return Tarn_newSV(0); }
// NaN does not equal zero, so it counts as true and an AND goes on to its right side, unlike the
// 0.0 of the next helper.
static SV *S_nan() { return Tarn_newSVnv(NAN); }
static SV *S_zero_float() { return Tarn_newSVnv(0.0); }

TEST_F(OpLogicTest, ConstantConditionsAreDecidedNow)
{
    // The two OP_DOR rows show the difference from OP_OR: zero is false but defined, so 0 || $o
    // gives $o while 0 // $o stops at the constant. Undef is what makes the defined-or move on.
    const ConstCondCase cases[] = {
        {OP_AND, S_one, true},    {OP_AND, S_zero, false},     {OP_AND, S_str0, false},
        {OP_AND, S_empty, false}, {OP_AND, S_nan, true},       {OP_AND, S_zero_float, false},
        {OP_OR, S_zero, true},    {OP_OR, S_one, false},       {OP_DOR, S_undef, true},
        {OP_DOR, S_zero, false},
    };
    for (const ConstCondCase &c : cases) {
        OP *const cond = ConstSV(c.value());
        OP *const other = Var("$o");
        OP *const o = Tarn_newLOGOP(c.type, 0, cond, other);
        if (c.other_runs) {
            // The surviving operand is returned itself, with no OP_NULL wrapper around it. The
            // other one is the constructor's to dispose of, so neither pointer may be used after
            // this beyond the one that equals o.
            EXPECT_EQ(o, other) << TL_op_name[c.type];
        }
        else {
            EXPECT_EQ(o, cond) << TL_op_name[c.type];
            EXPECT_TRUE(cond->op_private & OPpCONST_SHORTCIRCUIT);
        }
        Tarn_op_free(o);
    }

    /* a block left alone still runs as a block */
    OP *const block = Block(Var("$b"));
    // Plain operands came back bare in the table above. An OP_LEAVE block gets an OP_NULL parent
    // carrying OPf_SPECIAL instead, so callers can't assume that a decided condition returns the
    // operand pointer.
    OP *const o = Tarn_newLOGOP(OP_AND, 0, Const(1), block);
    EXPECT_EQ(o->op_type, (unsigned)OP_NULL);
    EXPECT_TRUE(o->op_flags & OPf_SPECIAL);
    EXPECT_EQ(cUNOPx(o)->op_first, block);
    Tarn_op_free(o);

    /* a constant left over is marked so that void context does not call it useless */
    OP *const k = Const(5);
    OP *const left = Tarn_newLOGOP(OP_AND, 0, Const(1), k);
    EXPECT_EQ(left, k);
    EXPECT_TRUE(k->op_private & OPpCONST_SHORTCIRCUIT);
    Tarn_op_free(left);
}

TEST_F(OpLogicTest, ADeclarationThatCanNeverHappenWarns)
{
    // The three rows are `my $d if 0`, which warns, the same with a state variable, which does
    // not, and a plain use of $d that declares nothing. Comparing the search result with `warns`
    // checks silence as strictly as the warning.
    const struct {
        U8 priv;
        bool warns;
    } cases[] = {{OPpLVAL_INTRO, true}, {OPpLVAL_INTRO | OPpPAD_STATE, false}, {0, false}};
    for (const auto &c : cases) {
        OP *const decl = Pad(OP_PADSV, Lexical("$d"), c.priv);
        std::string out;
        OP *volatile o = nullptr;
        TARN_WARNINGS(out, o = Tarn_newLOGOP(OP_AND, 0, Const(0), decl));
        EXPECT_EQ(out.find("Deprecated use of my() in false conditional") != std::string::npos, c.warns) << out;
        Tarn_op_free(o);
    }
}

TEST_F(OpLogicTest, NegationsAreRewrittenAway)
{
    /* unless (!a) { b }: "a and b" */
    OP *const a = Var("$a");
    OP *const inner = Tarn_newUNOP(OP_NOT, 0, a);
    // An OR whose left side is a not can drop that not and become an AND: !x || y runs y exactly
    // when x is true, and so does x && y. The dropped op stays in the tree as an OP_NULL, so its
    // kids keep their place.
    OP *const o = Tarn_newLOGOP(OP_OR, 0, Tarn_invert(inner), Var("$b"));
    OP *const logop = cUNOPx(o)->op_first;
    EXPECT_EQ(o->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(logop->op_type, (unsigned)OP_AND);
    EXPECT_EQ(cLOGOPx(logop)->op_first->op_type, (unsigned)OP_NULL) << "the not of unless";
    Tarn_op_free(o);

    /* !a && !b: "!(a || b)" with one not on top */
    OP *const na = Tarn_newUNOP(OP_NOT, 0, Var("$a"));
    OP *const nb = Tarn_newUNOP(OP_NOT, 0, Var("$b"));
    // De Morgan's rule saves one negation: with a and b both 0, !0 && !0 is 1, and so is !(0 ||
    // 0). The remaining OP_NOT sits where the OP_NULL wrapper would otherwise be, so it is also
    // the op at which the right branch rejoins.
    OP *const both = Tarn_newLOGOP(OP_AND, 0, na, nb);
    EXPECT_EQ(both->op_type, (unsigned)OP_NOT);
    EXPECT_EQ(cUNOPx(both)->op_first->op_type, (unsigned)OP_OR);
    EXPECT_EQ(na->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(nb->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(nb->op_next, both);
    Tarn_op_free(both);
}

TEST_F(OpLogicTest, AReadThatMayYieldZeroWarns)
{
    // Builds `$line = <$fh>` in its reduced form: an OP_NULL holding the target and a readline
    // flagged OPf_STACKED, with no assignment op. It is a lambda because each logical op takes
    // over its operands and is freed, so a tree can't be shared between the cases.
    auto read_into = [this](void) {
        OP *const rl = Tarn_newUNOP(OP_READLINE, OPf_STACKED, Var("$fh"));
        return Tarn_newBINOP(OP_NULL, 0, Tarn_scalar(Var("$line")), rl);
    };
    // A last line holding just "0" without a newline is false although the read succeeded, so ||
    // would mistake it for end of file. A defined-or does not have that problem, hence the silence
    // expected for OP_DOR below.
    const std::string expected = std::string("Value of ") + TL_op_desc[OP_READLINE]
                                 + " construct can be \"0\"; test with defined()";
    std::string out;
    OP *o = nullptr;
    TARN_WARNINGS(out, o = Tarn_newLOGOP(OP_OR, 0, read_into(), Var("$x")));
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    Tarn_op_free(o);

    TARN_WARNINGS(out, o = Tarn_newLOGOP(OP_DOR, 0, read_into(), Var("$x")));
    EXPECT_EQ(out, "") << "// tests definedness";
    Tarn_op_free(o);

    // The same tree that warned under OP_OR must now be silent, which shows that the message
    // follows the warning setting of the statement being compiled.
    TL_compiling.cop_warnings = pWARN_NONE;
    TARN_WARNINGS(out, o = Tarn_newLOGOP(OP_OR, 0, read_into(), Var("$x")));
    EXPECT_EQ(out, "");
    Tarn_op_free(o);
}

TEST_F(OpLogicTest, BarewordConditionsAndXor)
{
    OP *const bare = ConstPV("FOO");
    // The flag is set by hand because it is what tells a bareword from a quoted string; the
    // constant's value is the same in both cases.
    bare->op_private |= OPpCONST_BARE;
    std::string out;
    OP *o = nullptr;
    TARN_WARNINGS(out, o = Tarn_newLOGOP(OP_AND, 0, bare, Var("$x")));
    EXPECT_NE(out.find("Bareword found in conditional"), std::string::npos) << out;
    Tarn_op_free(o);

    /* xor evaluates both sides: it is a plain binary op, never decided here */
    OP *const one = Const(1), *const v = Var("$v");
    // Although it goes through the same constructor, the result is the OP_XOR itself, without a
    // wrapper or an op_other. The constant 1 stays as its left operand, where an AND would have
    // been folded away.
    OP *const x = Tarn_newLOGOP(OP_XOR, 0, one, v);
    EXPECT_EQ(x->op_type, (unsigned)OP_XOR);
    EXPECT_EQ(cBINOPx(x)->op_first, one);
    EXPECT_EQ(cBINOPx(x)->op_last, v);
    EXPECT_EQ(Want(v), OPf_WANT_SCALAR);
    Tarn_op_free(x);
}

// The condition runs into the OP_COND_EXPR, which continues at op_other when true and at op_next
// when false. Both branches then go to the wrapper, so neither can fall through into the other.
// Here the wrapper's op_next, not the inner op's, holds the entry point.
TEST_F(OpLogicTest, TheConditionalOperator)
{
    OP *const cond = Var("$c"), *const t = Var("$t"), *const f = Var("$f");
    OP *const o = Tarn_newCONDOP(0, cond, t, f);
    LOGOP *const ce = cLOGOPx(cUNOPx(o)->op_first);
    ASSERT_EQ(ce->op_type, (unsigned)OP_COND_EXPR);
    EXPECT_EQ(Kids((OP *)ce), (std::vector<OP *>{cond, t, f}));
    EXPECT_EQ(o->op_next, cond);
    EXPECT_EQ(cond->op_next, (OP *)ce);
    EXPECT_EQ(ce->op_other, t);
    EXPECT_EQ(ce->op_next, f);
    EXPECT_EQ(t->op_next, o);
    EXPECT_EQ(f->op_next, o);
    Tarn_op_free(o);

    /* a constant condition keeps the live branch only */
    OP *const live = Var("$live");
    // 0 ? $dead : $live reduces to the $live op itself. The test has no pointer to $dead, whose
    // disposal is left to the constructor.
    EXPECT_EQ(Tarn_newCONDOP(0, Const(0), Var("$dead"), live), live);
    Tarn_op_free(live);

    /* without a false branch it is an and, without a true one an or */
    OP *const a = Tarn_newCONDOP(0, Var("$c"), Var("$t"), nullptr);
    EXPECT_EQ(cUNOPx(a)->op_first->op_type, (unsigned)OP_AND);
    Tarn_op_free(a);
    OP *const b = Tarn_newCONDOP(0, Var("$c"), nullptr, Var("$f"));
    EXPECT_EQ(cUNOPx(b)->op_first->op_type, (unsigned)OP_OR);
    Tarn_op_free(b);
}

// The tree is nested wrapper, flop, flip, range, with both operands under the range. The range
// chooses between them, left through op_next and right through op_other. Each operand then runs
// into its own op, left into the flip and right into the flop.
TEST_F(OpLogicTest, RangesAreFlipFlopsWithTheirOwnState)
{
    const struct {
        bool left_const, right_const;
    } cases[] = {{true, true}, {false, true}, {false, false}};
    for (const auto &c : cases) {
        OP *const left = c.left_const ? Const(1) : Var("$l");
        OP *const right = c.right_const ? Const(9) : Var("$r");
        OP *const o = Tarn_newRANGE(OPf_SPECIAL, left, right);
        OP *const flop = cUNOPx(o)->op_first;
        OP *const flip = cUNOPx(flop)->op_first;
        LOGOP *const range = cLOGOPx(cUNOPx(flip)->op_first);
        ASSERT_EQ(flop->op_type, (unsigned)OP_FLOP);
        ASSERT_EQ(flip->op_type, (unsigned)OP_FLIP);
        ASSERT_EQ(range->op_type, (unsigned)OP_RANGE);
        EXPECT_TRUE(flip->op_flags & OPf_SPECIAL) << "the three-dot form";
        EXPECT_EQ(range->op_first, left);
        EXPECT_EQ(range->op_other, right);
        EXPECT_EQ(range->op_next, left);
        EXPECT_EQ(left->op_next, flip);
        EXPECT_EQ(right->op_next, flop);
        EXPECT_EQ(flip->op_next, o);
        // A constant end is marked so that it is compared with the current input line number, as
        // Perl does for a scalar range such as 1..9. The mark for the left end is on the flip and
        // the one for the right end on the flop.
        EXPECT_EQ(flip->op_private, c.left_const ? OPpFLIP_LINENUM : 0);
        EXPECT_EQ(flop->op_private, c.right_const ? OPpFLIP_LINENUM : 0);
        EXPECT_EQ(o->op_next != nullptr, !(c.left_const && c.right_const)) << "threaded unless both are constant";
        // Range and flip each need a real pad slot of their own, because the state must outlast a
        // single evaluation. Offset 0 means no slot, and sharing one slot would let the two
        // overwrite each other.
        ASSERT_GT(range->op_targ, 0u);
        ASSERT_GT(flip->op_targ, 0u);
        EXPECT_NE(range->op_targ, flip->op_targ);
        EXPECT_EQ(SvTYPE(TL_curpad[range->op_targ]), SVt_PVNV);
        EXPECT_TRUE(SvPADMY(TL_curpad[flip->op_targ]));
        Tarn_op_free(o);
    }
}

/* ---- Loops. ---- */

TEST_F(OpLogicTest, AWhileLoopIsWiredForNextRedoAndLast)
{
    OP *const cond = Var("$c"), *const body = Body();
    OP *const o = Tarn_newWHILEOP(0, 1, nullptr, 3, cond, body, nullptr, 0);
    ASSERT_EQ(o->op_type, (unsigned)OP_LEAVELOOP);
    LOOP *const loop = cLOOPx(cBINOPx(o)->op_first);
    ASSERT_EQ(loop->op_type, (unsigned)OP_ENTERLOOP);
    OP *const wrap = loop->op_sibling;
    ASSERT_EQ(wrap->op_type, (unsigned)OP_NULL);
    LOGOP *const andop = cLOGOPx(cUNOPx(wrap)->op_first);
    ASSERT_EQ(andop->op_type, (unsigned)OP_AND);
    EXPECT_EQ(andop->op_first, cond);
    // The AND's right operand in the tree is this sequence of body and unstack, but its op_other
    // is the body, the first op in it that runs.
    OP *const seq = cond->op_sibling;
    ASSERT_EQ(seq->op_type, (unsigned)OP_LINESEQ);
    OP *const unstack = cLISTOPx(seq)->op_last;
    ASSERT_EQ(unstack->op_type, (unsigned)OP_UNSTACK);

    EXPECT_EQ(loop->op_redoop, body) << "redo restarts the body";
    EXPECT_EQ(loop->op_nextop, unstack) << "next goes to the unstack";
    EXPECT_EQ(loop->op_lastop, o) << "last leaves the loop";
    EXPECT_EQ(andop->op_other, body);
    EXPECT_EQ(body->op_next, unstack);
    EXPECT_EQ(unstack->op_next, cond) << "and back to the test";
    Tarn_op_free(o);
}

TEST_F(OpLogicTest, AContinueBlockIsWhereNextGoes)
{
    OP *const cond = Var("$c");
    OP *const cont = Tarn_newLISTOP(OP_LINESEQ, 0, Body(), nullptr);
    // Noted before the call, which takes over the list. With a continue block, next must land on
    // its first op; without one it went straight to the unstack, as in the test above.
    OP *const kfirst = cLISTOPx(cont)->op_first;
    OP *const o = Tarn_newWHILEOP(0, 1, nullptr, 3, cond, Body(), cont, 0);
    LOOP *const loop = cLOOPx(cBINOPx(o)->op_first);
    EXPECT_EQ(loop->op_nextop, kfirst);
    EXPECT_EQ(cBINOPx(o)->op_last->op_type, (unsigned)OP_NULL);
    Tarn_op_free(o);
}

TEST_F(OpLogicTest, AFalseConstantLoopDisappears)
{
    // The whole loop is dropped and null comes back, so callers must accept a null op here, and
    // there is nothing to free.
    EXPECT_EQ(Tarn_newWHILEOP(0, 1, nullptr, 3, Const(0), Body(), nullptr, 0), nullptr);

    /* a true constant loops for ever */
    OP *const body = Body();
    OP *const o = Tarn_newWHILEOP(0, 1, nullptr, 3, Const(1), body, nullptr, 0);
    // With the test decided there is no AND and no wrapper: the sequence is the direct last kid of
    // the OP_LEAVELOOP, and its final op returns to the body instead of to a condition.
    OP *const seq = cBINOPx(o)->op_last;
    ASSERT_EQ(seq->op_type, (unsigned)OP_LINESEQ);
    EXPECT_EQ(cLISTOPx(seq)->op_last->op_next, body);
    Tarn_op_free(o);
}

TEST_F(OpLogicTest, StatementModifierLoops)
{
    /* do BLOCK while 0: the block runs once and that is all */
    OP *const doblock = Tarn_newUNOP(OP_NULL, OPf_SPECIAL, Block(Var("$b")));
    EXPECT_EQ(Tarn_newLOOPOP(0, 1, Const(0), doblock), doblock);
    Tarn_op_free(doblock);

    /* do BLOCK while COND: the first pass skips the test */
    OP *const block = Tarn_newUNOP(OP_NULL, OPf_SPECIAL, Block(Var("$b")));
    OP *const o = Tarn_newLOOPOP(0, 1, Var("$c"), block);
    EXPECT_TRUE(o->op_flags & OPf_SPECIAL);
    ASSERT_EQ(o->op_type, (unsigned)OP_SCOPE);
    OP *const wrap = cLISTOPx(o)->op_first;
    LOGOP *const andop = cLOGOPx(cUNOPx(wrap)->op_first);
    ASSERT_EQ(andop->op_type, (unsigned)OP_AND);
    // Execution enters at the body and not at the condition, while the end of the sequence still
    // leads to the condition. If $c is false from the start, the block therefore runs once and the
    // loop then ends.
    EXPECT_EQ(wrap->op_next, andop->op_other);
    OP *const seq = andop->op_first->op_sibling;
    EXPECT_EQ(cLISTOPx(seq)->op_last->op_next, andop->op_first) << "the loop goes back to the test";
    Tarn_op_free(o);

    /* a true constant makes an endless block */
    OP *const body = Var("$e");
    OP *const endless = Tarn_newLOOPOP(0, 1, Const(1), body);
    ASSERT_EQ(endless->op_type, (unsigned)OP_SCOPE);
    EXPECT_EQ(cLISTOPx(endless)->op_first->op_type, (unsigned)OP_NULL);
    Tarn_op_free(endless);
}

TEST_F(OpLogicTest, AReadingConditionTestsDefinedness)
{
    /* while ($line = <$fh>): defined around the read-into */
    OP *const rl = Tarn_newUNOP(OP_READLINE, OPf_STACKED, Var("$fh"));
    OP *const read = Tarn_newBINOP(OP_NULL, 0, Tarn_scalar(Var("$line")), rl);
    OP *const o = Tarn_newWHILEOP(0, 1, nullptr, 3, read, Body(), nullptr, 0);
    LOGOP *const andop = cLOGOPx(cUNOPx(cBINOPx(o)->op_last)->op_first);
    // Without the added defined test, a line such as "0" with no newline would end the loop early.
    // The read op itself is kept and merely gains a parent.
    EXPECT_EQ(andop->op_first->op_type, (unsigned)OP_DEFINED);
    EXPECT_EQ(cUNOPx(andop->op_first)->op_first, read);
    Tarn_op_free(o);

    /* while (<$fh>): into $_ (here the lexical one in scope) */
    Lexical("$_");
    // No target is given and OPf_STACKED is not set, so the constructor has to supply both the
    // variable and the defined test. The result has the shape built by hand above: an OP_NULL with
    // the target first and the readline as its sibling.
    OP *const bare = Tarn_newUNOP(OP_READLINE, 0, Var("$fh"));
    OP *const o2 = Tarn_newWHILEOP(0, 1, nullptr, 3, bare, Body(), nullptr, 0);
    OP *const def = cLOGOPx(cUNOPx(cBINOPx(o2)->op_last)->op_first)->op_first;
    ASSERT_EQ(def->op_type, (unsigned)OP_DEFINED);
    OP *const asg = cUNOPx(def)->op_first;
    ASSERT_EQ(asg->op_type, (unsigned)OP_NULL) << "the line is read straight into $_";
    EXPECT_EQ(cBINOPx(asg)->op_first->op_type, (unsigned)OP_PADSV);
    EXPECT_EQ(cBINOPx(asg)->op_first->op_sibling, bare);
    Tarn_op_free(o2);
}

TEST_F(OpLogicTest, ForeachOverAnArrayAliasesInPlace)
{
    const PADOFFSET i = Lexical("$i");
    OP *const array = Pad(OP_PADAV, Lexical("@a"));
    // The loop comes back as a statement: an OP_LINESEQ holding an OP_NEXTSTATE and then the
    // OP_LEAVELOOP. The tests below reach the iterator by the same path: first kid, its sibling,
    // that op's first kid.
    OP *const st = Tarn_newFOROP(0, nullptr, 5, Pad(OP_PADSV, i, OPpLVAL_INTRO), array, Body(), nullptr);
    ASSERT_EQ(st->op_type, (unsigned)OP_LINESEQ);
    OP *const cop = cLISTOPx(st)->op_first;
    EXPECT_EQ(cop->op_type, (unsigned)OP_NEXTSTATE);
    OP *const leave = cop->op_sibling;
    ASSERT_EQ(leave->op_type, (unsigned)OP_LEAVELOOP);
    LOOP *const iter = cLOOPx(cBINOPx(leave)->op_first);
    ASSERT_EQ(iter->op_type, (unsigned)OP_ENTERITER);
    EXPECT_TRUE(iter->op_flags & OPf_STACKED);
    // The variable is no longer an operand: its pad offset moves to the iterator's op_targ and its
    // `my` flag to op_private.
    EXPECT_EQ(iter->op_targ, i);
    EXPECT_EQ(iter->op_private, OPpLVAL_INTRO);
    EXPECT_EQ(iter->op_lastop, leave);
    // The array is passed as a container to be modified, not flattened into a list of values,
    // which lets the loop variable stand for the elements themselves.
    EXPECT_TRUE(array->op_flags & OPf_REF);
    EXPECT_TRUE(array->op_flags & OPf_MOD);
    EXPECT_EQ(Want((OP *)iter), OPf_WANT_LIST);
    // The loop is built like a while loop whose condition is OP_ITER, the op that steps to the
    // next element.
    LOGOP *const andop = cLOGOPx(cUNOPx(cBINOPx(leave)->op_last)->op_first);
    EXPECT_EQ(andop->op_first->op_type, (unsigned)OP_ITER);
    Tarn_op_free(st);
}

TEST_F(OpLogicTest, ForeachOverARangeHandsOverItsEnds)
{
    OP *const left = Const(1), *const right = Const(1000000);
    // The flip-flop tree built here is taken apart again: the iterator receives just the two end
    // points, so 1..1000000 needs no list of a million values.
    OP *const range = Tarn_newRANGE(0, left, right);
    OP *const st = Tarn_newFOROP(0, nullptr, 5, nullptr, range, Body(), nullptr);
    LOOP *const iter = cLOOPx(cBINOPx(cLISTOPx(st)->op_first->op_sibling)->op_first);
    EXPECT_TRUE(iter->op_flags & OPf_STACKED);
    EXPECT_TRUE(iter->op_private & OPpITER_DEF);
    OP *const list = cLISTOPx(iter)->op_first->op_sibling;
    ASSERT_EQ(list->op_type, (unsigned)OP_NULL);
    // An op that has been nulled keeps its former type in op_targ, so this shows that the OP_NULL
    // was a list.
    EXPECT_EQ(list->op_targ, (PADOFFSET)OP_LIST);
    std::vector<OP *> kids = Kids(list);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[1], left);
    EXPECT_EQ(kids[2], right);
    EXPECT_EQ(right->op_next, list);
    /* without a variable and without a lexical $_, the global $_ */
    OP *const var = list->op_sibling;
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->op_type, (unsigned)OP_GV);
    EXPECT_EQ((GV *)cSVOPx(var)->op_sv, TL_defgv);
    Tarn_op_free(st);
}

TEST_F(OpLogicTest, ForeachLoopVariables)
{
    /* a lexical $_ in scope is the default */
    const PADOFFSET us = Lexical("$_");
    OP *st = Tarn_newFOROP(0, nullptr, 5, nullptr, Var("$x"), Body(), nullptr);
    LOOP *iter = cLOOPx(cBINOPx(cLISTOPx(st)->op_first->op_sibling)->op_first);
    EXPECT_EQ(iter->op_targ, us);
    EXPECT_TRUE(iter->op_private & OPpITER_DEF);
    Tarn_op_free(st);

    /* a package variable becomes its glob */
    OP *const pv = Package(OP_RV2SV, "main::ctx_it");
    pv->op_private |= OPpOUR_INTRO;
    st = Tarn_newFOROP(0, nullptr, 5, pv, Var("$x"), Body(), nullptr);
    iter = cLOOPx(cBINOPx(cLISTOPx(st)->op_first->op_sibling)->op_first);
    // The op is changed in place from scalar to glob access, so pv still points into the tree. A
    // package variable has no pad slot, which is why op_targ is 0 below, and its `our` flag moves
    // to the iterator.
    EXPECT_EQ(pv->op_type, (unsigned)OP_RV2GV);
    EXPECT_EQ(iter->op_private, OPpOUR_INTRO);
    EXPECT_EQ(iter->op_targ, 0u);
    Tarn_op_free(st);

    /* anything else cannot be one */
    OP *const c = Const(3);
    std::string out;
    OPBUILD_CROAK_TEXT(out, Tarn_newFOROP(0, nullptr, 5, c, Var("$x"), Body(), nullptr));
    EXPECT_NE(out.find(std::string("Can't use ") + TL_op_desc[OP_CONST] + " for loop variable"), std::string::npos)
        << out;
}

/* ---- Loop exits. ---- */

TEST_F(OpLogicTest, LoopExitsAndTheirLabels)
{
    // The parenthesised stub stands for the empty () of `last ()`. Building a loop exit also has a
    // side effect outside the op: it leaves HINT_BLOCK_SCOPE set in the global TL_hints.
    OP *const plain = Tarn_newLOOPEX(OP_LAST, Op(OP_STUB, OPf_PARENS));
    EXPECT_EQ(plain->op_type, (unsigned)OP_LAST);
    EXPECT_TRUE(plain->op_flags & OPf_SPECIAL) << "last () is last without a label";
    EXPECT_TRUE(TL_hints & HINT_BLOCK_SCOPE);
    Tarn_op_free(plain);

    OP *const named = Tarn_newLOOPEX(OP_NEXT, ConstPV("OUTER"));
    EXPECT_STREQ(cPVOPx(named)->op_pv, "OUTER");
    Tarn_op_free(named);

    OP *const computed = Tarn_newLOOPEX(OP_REDO, Var("$l"));
    EXPECT_STREQ(cPVOPx(computed)->op_pv, "") << "only goto computes its label";
    Tarn_op_free(computed);

    OP *const target = Var("$where");
    OP *const go = Tarn_newLOOPEX(OP_GOTO, target);
    EXPECT_TRUE(go->op_flags & OPf_STACKED);
    EXPECT_EQ(cUNOPx(go)->op_first, target);
    Tarn_op_free(go);

    /* goto &f: the sub by reference */
    GV *const gv = Tarn_gv_fetchpvn_flags("main::ctx_goto", 14, GVarg_ADD, SVt_PV);
    // The tree of a call &f: entersub, list, rv2cv, glob. The goto must receive the sub and not
    // the result of calling it, so a reference is expected where the call was.
    OP *const call = Tarn_newUNOP(OP_ENTERSUB, 0,
                                  Tarn_newLISTOP(OP_LIST, 0, Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, gv)), nullptr));
    OP *const gosub = Tarn_newLOOPEX(OP_GOTO, call);
    OP *const ref = cUNOPx(gosub)->op_first;
    EXPECT_EQ(ref->op_type, (unsigned)OP_REFGEN);
    Tarn_op_free(gosub);
}

/* ---- given and when. ---- */

TEST_F(OpLogicTest, GivenAndWhenAreWired)
{
    OP *const topic = Var("$t");
    OP *const block = Block(Var("$b"));
    OP *const given = Tarn_newGIVENOP(topic, block, NOT_IN_PAD);
    ASSERT_EQ(given->op_type, (unsigned)OP_LEAVEGIVEN);
    LOGOP *const enter = cLOGOPx(cUNOPx(given)->op_first);
    ASSERT_EQ(enter->op_type, (unsigned)OP_ENTERGIVEN);
    EXPECT_EQ(enter->op_targ, 0u);
    EXPECT_EQ(enter->op_first, topic);
    EXPECT_EQ(topic->op_sibling, block);
    EXPECT_EQ(given->op_next, topic);
    EXPECT_EQ(topic->op_next, (OP *)enter);
    EXPECT_EQ(enter->op_next, cLISTOPx(block)->op_first) << "the block's first op";
    EXPECT_EQ(block->op_next, given);
    EXPECT_EQ(enter->op_other, given);
    Tarn_op_free(given);

    /* default: the block alone */
    Lexical("$_");
    OP *const dblock = Block(Var("$d"));
    // A null condition is what makes this a default. With no test to run first, the block becomes
    // the enter op's first kid and execution starts at the enter op itself.
    OP *const dflt = Tarn_newWHENOP(nullptr, dblock);
    LOGOP *const denter = cLOGOPx(cUNOPx(dflt)->op_first);
    EXPECT_TRUE(denter->op_flags & OPf_SPECIAL);
    EXPECT_EQ(denter->op_first, dblock);
    EXPECT_EQ(dflt->op_next, (OP *)denter);
    EXPECT_EQ(cLISTOPx(dblock)->op_last->op_type, (unsigned)OP_BREAK) << "a when block ends in break";
    Tarn_op_free(dflt);
}

TEST_F(OpLogicTest, WhenTestsBooleansAndMatchesTheRest)
{
    Lexical("$_");
    // A comparison already yields a truth value, so it is used as the condition unchanged. The
    // array below does not, so it becomes a smart match of $_ against a reference to the array,
    // with $_ as the left operand.
    OP *const cmp = Tarn_newBINOP(OP_EQ, 0, Var("$a"), Var("$b"));
    OP *const w = Tarn_newWHENOP(cmp, Block(Var("$x")));
    EXPECT_EQ(cLOGOPx(cUNOPx(w)->op_first)->op_first, cmp);
    Tarn_op_free(w);

    OP *const array = Pad(OP_PADAV, Lexical("@a"));
    OP *const w2 = Tarn_newWHENOP(array, Block(Var("$x")));
    OP *const sm = cLOGOPx(cUNOPx(w2)->op_first)->op_first;
    ASSERT_EQ(sm->op_type, (unsigned)OP_SMARTMATCH);
    EXPECT_TRUE(sm->op_flags & OPf_SPECIAL);
    EXPECT_EQ(cBINOPx(sm)->op_first->op_type, (unsigned)OP_PADSV) << "$_";
    OP *const ref = cBINOPx(sm)->op_first->op_sibling;
    ASSERT_EQ(ref->op_type, (unsigned)OP_REFGEN);
    Tarn_op_free(w2);
}

TEST_F(OpLogicTest, AMaskedGivenIsRefused)
{
    // One byte for each op type, where nonzero refuses that op, so here everything but
    // OP_ENTERGIVEN stays allowed.
    char mask[MAXO] = {};
    mask[OP_ENTERGIVEN] = 1;
    TL_op_mask = mask;
    std::string out;
    OPBUILD_CROAK_TEXT(out, Tarn_newGIVENOP(Var("$t"), Block(Var("$b")), NOT_IN_PAD));
    // The global points at an array on this stack frame, so it must be cleared before the test
    // returns; otherwise later op construction would read a dead mask.
    TL_op_mask = nullptr;
    EXPECT_NE(out.find(std::string("'") + TL_op_desc[OP_ENTERGIVEN] + "' trapped by operation mask"),
              std::string::npos)
        << out;
}

} // namespace
