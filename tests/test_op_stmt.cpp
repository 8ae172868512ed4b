// test_op_stmt.cpp: statement ops and assignment: what a statement carries, scalar and list
// assignment, the scan for variables the two sides share, and split into an array.
#include "opbuild_testutil.h"

namespace {

class OpStmtTest : public OpBuildTest {
  public:
    OP *Var(const char *name, U8 priv = 0) { return Pad(OP_PADSV, Lexical(name), priv); }
    static OP *List(std::initializer_list<OP *> items)
    {
        // Appending to a null list gives back the item itself, so a single item has no OP_LIST
        // over it and is wrapped below. items must not be empty, or list is still null when its
        // type is read.
        OP *list = nullptr;
        for (OP *o : items)
            list = Tarn_append_elem(OP_LIST, list, o);
        if (list->op_type != OP_LIST)
            list = Tarn_newLISTOP(OP_LIST, 0, list, nullptr);
        return Tarn_sawparens(list);
    }
    static PMOP *Pushre()
    {
        // The zeroed block leaves the regexp and target fields null, and it must be PMOP size
        // because split assignment writes to fields a plain OP lacks. As a leaf the op is its own
        // start, hence the self link.
        PMOP *const pm = (PMOP *)Tarn_safesyscalloc(1, sizeof(PMOP));
        Tarn_op_set_type((OP *)pm, OP_PUSHRE);
        pm->op_next = (OP *)pm;
        return pm;
    }
};

TEST_F(OpStmtTest, AStatementCarriesItsCompileTimeState)
{
    TL_hints = HINT_STRICT_REFS;
    CopLINE_set(&TL_compiling, 12);
    OP *const expr = Var("$x");
    OP *const seq = Tarn_newSTATEOP(0, nullptr, expr);
    ASSERT_EQ(seq->op_type, (unsigned)OP_LINESEQ);
    COP *const cop = (COP *)cLISTOPx(seq)->op_first;
    EXPECT_EQ(cop->op_type, (unsigned)OP_NEXTSTATE);
    EXPECT_EQ(cop->op_sibling, expr);
    EXPECT_EQ((OP *)cop->op_next, (OP *)cop);
    EXPECT_EQ(CopLINE(cop), 12u) << "without a parser the line is the current statement's";
    EXPECT_EQ(cop->cop_hints, (U32)HINT_STRICT_REFS);
    EXPECT_EQ(TL_compiling.cop_hints, (U32)HINT_STRICT_REFS);
    EXPECT_EQ(cop->cop_stash, TL_curstash);
    EXPECT_EQ(cop->cop_warnings, pWARN_ALL) << "markers are shared";
    Tarn_op_free(seq);

    /* a bitfield of its own is copied */
    const char bits[WARNsize] = {0x55};
    // The first word of the block holds the byte count and the bits follow, which is why the
    // comparison below starts at w + 1.
    STRLEN *const w = Tarn_new_warnings_bitfield(nullptr, bits, WARNsize);
    TL_compiling.cop_warnings = w;
    OP *const seq2 = Tarn_newSTATEOP(0, nullptr, nullptr);
    COP *const cop2 = (COP *)seq2;
    ASSERT_EQ(cop2->op_type, (unsigned)OP_NEXTSTATE) << "a statement without expression is the op alone";
    EXPECT_NE(cop2->cop_warnings, w);
    EXPECT_EQ(*cop2->cop_warnings, (STRLEN)WARNsize);
    EXPECT_EQ(memcmp(cop2->cop_warnings + 1, w + 1, WARNsize), 0);
    Tarn_op_free(seq2);
    // The marker goes back before w is freed, so TL_compiling does not keep a pointer to freed
    // memory.
    TL_compiling.cop_warnings = pWARN_ALL;
    free(w);
}

TEST_F(OpStmtTest, ALabelGoesOnTheHintChainAndNullingKeepsTheStatement)
{
    ENTER;
    OP *const seq = Tarn_newSTATEOP(0, Tarn_savepv("OUTER"), Var("$x"));
    COP *const cop = (COP *)cLISTOPx(seq)->op_first;
    STRLEN len = 0;
    U32 flags = 0;
    const char *const label = Tarn_fetch_cop_label(cop->cop_hints_hash, &len, &flags);
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label, "OUTER");
    EXPECT_TRUE(TL_hints & HINT_BLOCK_SCOPE);
    Tarn_op_free(seq);
    LEAVE; /* frees the label text */

    OP *const nulled = Tarn_newSTATEOP(OPf_SPECIAL, nullptr, nullptr);
    EXPECT_EQ(nulled->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(nulled->op_targ, (PADOFFSET)OP_NEXTSTATE);
    Tarn_op_free(nulled);

    /* under the line debugger a statement is a debugger statement */
    TL_tarndb = TARNDB_LINE;
    OP *const db = Tarn_newSTATEOP(0, nullptr, nullptr);
    TL_tarndb = 0;
    EXPECT_EQ(db->op_type, (unsigned)OP_DBSTATE);
    Tarn_op_free(db);
}

TEST_F(OpStmtTest, ScalarAssignment)
{
    OP *const left = Var("$x"), *const right = Var("$y");
    OP *const o = Tarn_newASSIGNOP(0, left, 0, right);
    ASSERT_EQ(o->op_type, (unsigned)OP_SASSIGN);
    EXPECT_EQ(Kids(o), (std::vector<OP *>{right, left})) << "the value first, then the target";
    EXPECT_EQ(left->op_flags & (OPf_MOD | OPf_SPECIAL | OPf_REF), OPf_MOD | OPf_SPECIAL | OPf_REF);
    EXPECT_EQ(Want(right), OPf_WANT_SCALAR);
    Tarn_op_free(o);

    /* a line is read straight into the variable */
    OP *const rl = Tarn_newUNOP(OP_READLINE, 0, Var("$fh"));
    OP *const line = Var("$line");
    OP *const r = Tarn_newASSIGNOP(0, line, 0, rl);
    // The assignment op is nulled, and the kids are in the reverse order of a plain assignment:
    // the variable is pushed first, and OPf_STACKED tells readline to take its target from the
    // stack.
    ASSERT_EQ(r->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(Kids(r), (std::vector<OP *>{line, rl}));
    EXPECT_TRUE(rl->op_flags & OPf_STACKED);
    EXPECT_TRUE(line->op_flags & OPf_MOD);
    Tarn_op_free(r);

    /* a missing value is undef */
    OP *const u = Tarn_newASSIGNOP(0, Var("$z"), 0, nullptr);
    EXPECT_EQ(cBINOPx(u)->op_first->op_type, (unsigned)OP_UNDEF);
    Tarn_op_free(u);
}

TEST_F(OpStmtTest, OperatorAndLogicalAssignment)
{
    OP *const left = Var("$x");
    // $x += $y needs no assignment op: OP_ADD with OPf_STACKED stores into its left operand, which
    // is why that operand is marked as modified.
    OP *const add = Tarn_newASSIGNOP(0, left, OP_ADD, Var("$y"));
    EXPECT_EQ(add->op_type, (unsigned)OP_ADD);
    EXPECT_TRUE(add->op_flags & OPf_STACKED);
    EXPECT_TRUE(left->op_flags & OPf_MOD);
    Tarn_op_free(add);

    OP *const orl = Var("$x");
    OP *const o = Tarn_newASSIGNOP(0, orl, OP_ORASSIGN, Var("$y"));
    // $x ||= $y becomes a logical op whose first kid tests $x and whose second is the assignment.
    // That assignment has just the value as its kid, since the test leaves $x on the stack.
    LOGOP *const logop = cLOGOPx(cUNOPx(o)->op_first);
    ASSERT_EQ(logop->op_type, (unsigned)OP_ORASSIGN);
    EXPECT_EQ(logop->op_first, orl);
    OP *const sassign = orl->op_sibling;
    EXPECT_EQ(sassign->op_type, (unsigned)OP_SASSIGN);
    EXPECT_TRUE(sassign->op_private & OPpASSIGN_BACKWARDS) << "the target arrives on the stack";
    // op_other is where control goes when $x is false; it must enter at $y, not at the assignment,
    // or there would be no value to store.
    EXPECT_EQ(logop->op_other, cUNOPx(sassign)->op_first) << "the value runs first";
    Tarn_op_free(o);
}

TEST_F(OpStmtTest, ListAssignmentMarksSidesThatMayShareVariables)
{
    GV *const defgv = TL_defgv;
    auto pkg = [](const char *name) { return Package(OP_RV2SV, name); };

    /* my ($a, $b) = @_ */
    OP *o = Tarn_newASSIGNOP(0, List({Var("$a", OPpLVAL_INTRO), Var("$b", OPpLVAL_INTRO)}), 0,
                             Tarn_newUNOP(OP_RV2AV, 0, Tarn_newGVOP(OP_GV, 0, defgv)));
    ASSERT_EQ(o->op_type, (unsigned)OP_AASSIGN);
    // The clear flag shows that the scan was skipped: @_ would have set it, as the ($p, $q) case
    // below does with the same right side.
    EXPECT_FALSE(o->op_private & OPpASSIGN_COMMON) << "fresh lexicals";
    EXPECT_EQ(Want(o), 0);
    Tarn_op_free(o);

    /* ($x, $y) = ($y, $x) on package variables */
    o = Tarn_newASSIGNOP(0, List({pkg("main::sx"), pkg("main::sy")}), 0, List({pkg("main::sy"), pkg("main::sx")}));
    // The scan marks a glob when it meets it; here sx and sy both occur twice, and one repeat is
    // enough to set the flag.
    EXPECT_TRUE(o->op_private & OPpASSIGN_COMMON) << "a glob seen twice";
    Tarn_op_free(o);

    /* (my $a, $pkg) = (1, 2): the package variable is not introduced */
    o = Tarn_newASSIGNOP(0, List({Var("$a", OPpLVAL_INTRO), pkg("main::sz")}), 0, List({Const(1), Const(2)}));
    // One plain package variable among the targets is enough to bring on the scan, which then
    // finds $a and sz once apiece.
    EXPECT_FALSE(o->op_private & OPpASSIGN_COMMON) << "scanned; constants share nothing";
    Tarn_op_free(o);

    /* ($p, $q) = @_: the glob of $_ and @_ is always common */
    o = Tarn_newASSIGNOP(0, List({pkg("main::sp"), pkg("main::sq")}), 0,
                         Tarn_newUNOP(OP_RV2AV, 0, Tarn_newGVOP(OP_GV, 0, defgv)));
    EXPECT_TRUE(o->op_private & OPpASSIGN_COMMON);
    Tarn_op_free(o);

    /* my @a = ($x, $x): a fresh array is still scanned, and a lexical read twice is common */
    const PADOFFSET x = Lexical("$x");
    o = Tarn_newASSIGNOP(0, Pad(OP_PADAV, Lexical("@a"), OPpLVAL_INTRO), 0, List({Pad(OP_PADSV, x), Pad(OP_PADSV, x)}));
    EXPECT_TRUE(o->op_private & OPpASSIGN_COMMON);
    Tarn_op_free(o);

    /* my ($x) = ($x): a single fresh scalar is never scanned */
    OP *const single = Var("$s", OPpLVAL_INTRO);
    single->op_flags |= OPf_PARENS;
    o = Tarn_newASSIGNOP(0, single, 0, List({Pad(OP_PADSV, x), Pad(OP_PADSV, x)}));
    EXPECT_FALSE(o->op_private & OPpASSIGN_COMMON);
    Tarn_op_free(o);

    /* flags above the low byte are the private byte */
    o = Tarn_newASSIGNOP(0x4000, List({Var("$a", OPpLVAL_INTRO)}), 0, List({Const(1)}));
    // 0x4000 shifted down by 8 is 0x40, which lands in op_private. A fresh $a and a constant share
    // nothing, so the flag seen here comes from the argument.
    EXPECT_TRUE(o->op_private & OPpASSIGN_COMMON);
    Tarn_op_free(o);
}

TEST_F(OpStmtTest, StateVariablesAndMixedBranchesAreSyntaxErrors)
{
    std::string out;
    // volatile, because o is assigned inside a frame that an error may leave and is read
    // afterwards.
    OP *volatile o = nullptr;
    OPBUILD_SYNTAX_ERRORS(out, o = Tarn_newASSIGNOP(0, List({Var("$st", OPpLVAL_INTRO | OPpPAD_STATE)}), 0,
                                                    List({Const(1)})));
    EXPECT_NE(out.find("Initialization of state variables in list context currently forbidden"), std::string::npos)
        << out;
    Tarn_op_free(o);

    OP *const cond = Tarn_newCONDOP(0, Var("$c"), Pad(OP_PADAV, Lexical("@l")), Var("$s"));
    OPBUILD_SYNTAX_ERRORS(out, o = Tarn_newASSIGNOP(0, cond, 0, Const(1)));
    EXPECT_NE(out.find("Assignment to both a list and a scalar"), std::string::npos) << out;
    EXPECT_EQ(o->op_type, (unsigned)OP_SASSIGN) << "taken as a scalar assignment";
    Tarn_op_free(o);
}

TEST_F(OpStmtTest, SplitIntoAPackageArrayStoresItself)
{
    GV *const gv = Tarn_gv_fetchpvn_flags("main::words", 11, GVarg_ADD, SVt_PVAV);
    PMOP *const pm = Pushre();
    OP *split = Tarn_newLISTOP(OP_SPLIT, 0, (OP *)pm, Var("$str"));
    split = Tarn_append_elem(OP_SPLIT, split, Const(0));
    OP *const o = Tarn_newASSIGNOP(0, Tarn_newUNOP(OP_RV2AV, 0, Tarn_newGVOP(OP_GV, 0, gv)), 0, split);
    ASSERT_EQ(o, split) << "the assignment is gone";
    // The array's glob moves into the pattern op, where split finds it at run time, so nothing is
    // left for an assignment op to do.
    EXPECT_EQ(pm->op_pmreplrootu.op_pmtargetgv, gv);
    EXPECT_TRUE(pm->op_pmflags & PMf_ONCE);
    EXPECT_EQ(Want(split), 0);
    Tarn_op_free(o);
}

TEST_F(OpStmtTest, SplitIntoScalarsStopsAfterOneMoreField)
{
    // With limit 0 and two scalars the limit becomes 2 + 1 = 3, the extra field catching the rest
    // of the string so that it does not end up in $b. An explicit 5 is kept, and an array takes as
    // many fields as there are, so its 0 stays.
    const struct {
        IV limit;
        IV expected;
        bool fresh_array;
    } cases[] = {{0, 3, false}, {5, 5, false}, {0, 0, true}};
    for (const auto &c : cases) {
        PMOP *const pm = Pushre();
        OP *split = Tarn_newLISTOP(OP_SPLIT, 0, (OP *)pm, Var("$str"));
        OP *const limit = Const(c.limit);
        split = Tarn_append_elem(OP_SPLIT, split, limit);
        OP *const left = c.fresh_array ? Pad(OP_PADAV, Lexical("@w"), OPpLVAL_INTRO)
                                       : List({Var("$a", OPpLVAL_INTRO), Var("$b", OPpLVAL_INTRO)});
        // Read before the call, because left does not survive when the assignment is folded into
        // the split.
        const PADOFFSET array_slot = c.fresh_array ? left->op_targ : 0;
        OP *const o = Tarn_newASSIGNOP(0, left, 0, split);
        if (c.fresh_array) {
            /* a new lexical array takes the fields itself: the split stays, naming the array's slot */
            ASSERT_EQ(o, split) << "the assignment is gone";
            EXPECT_EQ(pm->op_targ, array_slot);
            EXPECT_EQ(split->op_private & (OPpSPLIT_LEX | OPpSPLIT_LEX_INTRO), OPpSPLIT_LEX | OPpSPLIT_LEX_INTRO);
        }
        else {
            EXPECT_EQ(o->op_type, (unsigned)OP_AASSIGN) << "not rewritten";
        }
        EXPECT_EQ(SvIV(cSVOPx(limit)->op_sv), c.expected);
        Tarn_op_free(o);
    }
}

} // namespace

namespace {

// The array base lives in the hints hash under the key $[, state that can outlast a single test,
// so the fixture makes sure that the hash's glob exists and afterwards undoes the key, the glob
// pointer and the compile hints.
class OpArybaseTest : public OpStmtTest {
  public:
    void SetUp() override
    {
        OpStmtTest::SetUp();
        saved_hintgv = TL_hintgv;
        if (!TL_hintgv)
            TL_hintgv = Tarn_gv_fetchpvn_flags("\010", 1, GVarg_ADD | GVarg_NOTQUAL, SVt_PVHV);
        saved_compiling_hints = TL_compiling.cop_hints;
    }
    void TearDown() override
    {
        // The key is deleted while TL_hintgv still names the hash the test used; once the pointer
        // is restored it could name another hash, or none.
        HV *const hh = GvHV(TL_hintgv);
        if (hh)
            (void)hv_delete(hh, "$[", 2, HVACT_DISCARD);
        TL_hintgv = saved_hintgv;
        OpStmtTest::TearDown();
        TL_compiling.cop_hints = saved_compiling_hints;
    }
    static OP *Arybase()
    {
        // A read of $[ is a constant marked with OPpCONST_ARYBASE; the mark, not the value, tells
        // it from an ordinary 0.
        OP *const o = Const(0);
        o->op_private |= OPpCONST_ARYBASE;
        return o;
    }
    static IV HintsBase()
    {
        SV **const svp = hv_fetch(GvHV(TL_hintgv), "$[", 2, 0);
        // -1 means that no base is stored, which keeps that case apart from a stored 0.
        return svp && *svp ? SvIV(*svp) : -1;
    }
    GV *saved_hintgv;
    U32 saved_compiling_hints;
};

TEST_F(OpArybaseTest, AssigningTheArrayBaseIsDoneAtCompileTime)
{
    std::string out;
    OP *volatile o = nullptr;
    TARN_WARNINGS(out, o = Tarn_newASSIGNOP(0, Arybase(), 0, Const(1)));
    EXPECT_NE(out.find("Use of assignment to $[ is deprecated"), std::string::npos) << out;
    ASSERT_EQ(o->op_type, (unsigned)OP_CONST);
    EXPECT_TRUE(o->op_private & OPpCONST_ARYBASE);
    EXPECT_TRUE(TL_hints & HINT_ARYBASE);
    EXPECT_EQ(HintsBase(), 1);
    Tarn_op_free(o);

    /* ($[) = ...: the assignment's value is 1 */
    OP *const l = Tarn_newASSIGNOP(0, Tarn_sawparens(Arybase()), 0, Const(2));
    ASSERT_EQ(l->op_type, (unsigned)OP_CONST);
    // Parentheses make it a list assignment, which counts its right side: one element gives 1,
    // while the base becomes 2.
    EXPECT_EQ(SvIV(cSVOPx(l)->op_sv), 1);
    EXPECT_EQ(HintsBase(), 2);
    Tarn_op_free(l);
}

TEST_F(OpArybaseTest, OtherUsesOfTheArrayBase)
{
    /* local $[ sets it to 0 until the scope ends */
    ENTER;
    OP *const loc = Arybase();
    Tarn_mod(loc, 0);
    EXPECT_FALSE(loc->op_private & OPpLVAL_INTRO) << "nothing to introduce";
    Tarn_op_free(loc);
    LEAVE;

    std::string out;
    OP *const ref = Arybase();
    OPBUILD_SYNTAX_ERRORS(out, Tarn_mod(ref, OP_REFGEN));
    EXPECT_EQ(out, "") << "a reference context decides later";
    Tarn_op_free(ref);

    OP *const inc = Arybase();
    OPBUILD_CROAK_TEXT(out, Tarn_mod(inc, OP_PREINC));
    EXPECT_NE(out.find("That use of $[ is unsupported"), std::string::npos) << out;
    // The croak leaves the call before it returns, so inc still belongs to the test.
    Tarn_op_free(inc);
}

} // namespace
