// test_ck_misc.cpp: the special-purpose check routines, on op trees built by hand with only the
// routines under test installed in the check table.
#include <initializer_list>

#include "opbuild_testutil.h"

namespace {

class CkMiscTest : public OpBuildTest {
  public:
    /* Installs the real check routine of each listed op type. */
    void Install(std::initializer_list<I32> types)
    {
        for (I32 t : types)
            TL_check[t] = saved_check[t];
    }
    OP *Var(const char *name) { return Pad(OP_PADSV, Lexical(name)); }
    /* What code warns, caught outside the caller's frame so that no local of the caller is clobbered. */
    template <typename F> static std::string Warnings(F code)
    {
        std::string out;
        TARN_WARNINGS(out, code());
        return out;
    }
    /* A lexical $_, so that a default operand needs no glob lookup. */
    PADOFFSET LexicalDefsv() { return Lexical("$_"); }
    static OP *Bareword(const char *name)
    {
        OP *const o = ConstPV(name);
        o->op_private |= OPpCONST_BARE | OPpCONST_STRICT;
        return o;
    }
    /* A list operator as the grammar's conversion leaves it: pushmark, then the operands. */
    static OP *ListOp(I32 type, I32 flags, std::initializer_list<OP *> args)
    {
        OP *list = nullptr;
        for (OP *a : args)
            list = Tarn_append_elem(OP_LIST, list, a);
        return Tarn_convert(type, flags, list);
    }
};

/* ---- Operators. ---- */

TEST_F(CkMiscTest, ConcatOfConcatAppendsToTheInnerResult)
{
    Install({OP_CONCAT});
    struct {
        const char *what;
        U8 inner_private;
        U8 inner_first_flags;
        bool stacked;
    } const cases[] = {
        {"plain chain", 0, 0, true},
        {"inner writes a lexical", OPpTARGET_MY, 0, false},
        {"inner's left operand modified", 0, OPf_MOD, false},
    };
    for (const auto &c : cases) {
        OP *const a = Var("$a");
        a->op_flags |= c.inner_first_flags;
        OP *const inner = Tarn_newBINOP(OP_CONCAT, 0, a, Var("$b"));
        inner->op_private |= c.inner_private;
        OP *const outer = Tarn_newBINOP(OP_CONCAT, 0, inner, Var("$c"));
        EXPECT_EQ((outer->op_flags & OPf_STACKED) != 0, c.stacked) << c.what;
        EXPECT_FALSE(inner->op_flags & OPf_STACKED) << c.what;
        Tarn_op_free(outer);
    }
}

TEST_F(CkMiscTest, BitopWarnsOfUnparenthesisedComparisons)
{
    Install({OP_BIT_AND, OP_BIT_OR, OP_BIT_XOR, OP_LEFT_SHIFT});
    struct {
        I32 type;
        bool left_cmp, right_cmp, parens, stacked;
        const char *warning; /* null: none */
    } const cases[] = {
        {OP_BIT_AND, true, false, false, false, "Possible precedence problem on bitwise & operator"},
        {OP_BIT_OR, false, true, false, false, "Possible precedence problem on bitwise | operator"},
        {OP_BIT_XOR, true, true, false, false, "Possible precedence problem on bitwise ^ operator"},
        {OP_BIT_AND, true, false, true, false, nullptr},
        {OP_BIT_AND, false, false, false, false, nullptr},
        {OP_BIT_OR, true, false, false, true, nullptr},
        {OP_LEFT_SHIFT, true, false, false, false, nullptr},
    };
    for (const auto &c : cases) {
        auto operand = [&](bool cmp) {
            if (!cmp)
                return Var("$x");
            OP *const o = Tarn_newBINOP(OP_LT, 0, Var("$l"), Var("$r"));
            if (c.parens)
                Tarn_sawparens(o);
            return o;
        };
        OP *const left = operand(c.left_cmp);
        OP *const right = operand(c.right_cmp);
        OP *o = nullptr;
        const std::string out = Warnings([&] { o = Tarn_newBINOP(c.type, c.stacked ? OPf_STACKED : 0, left, right); });
        if (c.warning)
            EXPECT_NE(out.find(c.warning), std::string::npos) << TL_op_name[c.type] << ": " << out;
        else
            EXPECT_EQ(out, "") << TL_op_name[c.type];
        Tarn_op_free(o);
    }
}

TEST_F(CkMiscTest, BitopRecordsTheIntegerPragma)
{
    Install({OP_BIT_AND, OP_COMPLEMENT});
    TL_hints = HINT_INTEGER;
    OP *const and_op = Tarn_newBINOP(OP_BIT_AND, 0, Var("$a"), Var("$b"));
    EXPECT_EQ(and_op->op_private, HINT_INTEGER);
    OP *const compl_op = Tarn_newUNOP(OP_COMPLEMENT, 0, Var("$a"));
    EXPECT_EQ(compl_op->op_private, HINT_INTEGER);
    TL_hints = 0;
    OP *const plain = Tarn_newBINOP(OP_BIT_AND, 0, Var("$a"), Var("$b"));
    EXPECT_EQ(plain->op_private, 0);
    Tarn_op_free(and_op);
    Tarn_op_free(compl_op);
    Tarn_op_free(plain);
}

TEST_F(CkMiscTest, RepeatOfAParenthesisedListRepeatsTheList)
{
    Install({OP_REPEAT});
    OP *const item = Tarn_sawparens(Var("$a"));
    OP *const count = Var("$n");
    OP *const o = Tarn_newBINOP(OP_REPEAT, 0, item, count);
    ASSERT_EQ(o->op_type, (unsigned)OP_REPEAT);
    EXPECT_TRUE(o->op_private & OPpREPEAT_DOLIST);
    OP *const list = cBINOPx(o)->op_first;
    EXPECT_EQ(list->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(list->op_targ, (PADOFFSET)OP_LIST);
    EXPECT_EQ(Kids(list), (std::vector<OP *>{cLISTOPx(list)->op_first, item}));
    EXPECT_EQ(list->op_sibling, count) << "the count still follows the list";
    EXPECT_EQ(cBINOPx(o)->op_last, count);
    EXPECT_EQ(Want(o), 0);
    Tarn_op_free(o);

    OP *const scalar_rep = Tarn_newBINOP(OP_REPEAT, 0, Var("$s"), Var("$n"));
    EXPECT_FALSE(scalar_rep->op_private & OPpREPEAT_DOLIST);
    EXPECT_EQ(Want(scalar_rep), OPf_WANT_SCALAR);
    Tarn_op_free(scalar_rep);
}

/* ---- Assignment. ---- */

TEST_F(CkMiscTest, AssignmentOfAnOperatorToALexicalWritesItDirectly)
{
    Install({OP_SASSIGN});
    const PADOFFSET x = Lexical("$x");
    OP *const add = Tarn_newBINOP(OP_ADD, 0, Var("$a"), Var("$b"));
    OP *const o = Tarn_newBINOP(OP_SASSIGN, 0, add, Pad(OP_PADSV, x));
    ASSERT_EQ(o, add) << "no assignment and no padsv are left";
    EXPECT_EQ(add->op_targ, x);
    EXPECT_TRUE(add->op_private & OPpTARGET_MY);
    EXPECT_EQ(add->op_sibling, nullptr);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, AssignmentKeptWhereTheTargetCannotBeTaken)
{
    Install({OP_SASSIGN});
    struct {
        const char *what;
        I32 value_flags;
        U8 value_private;
        U8 target_private;
        bool package_target;
        bool plain_value;
    } const cases[] = {
        {"declaration", 0, 0, OPpLVAL_INTRO, false, false},
        {"stacked operator", OPf_STACKED, 0, 0, false, false},
        {"target already taken", 0, OPpTARGET_MY, 0, false, false},
        {"package variable", 0, 0, 0, true, false},
        {"value without a target", 0, 0, 0, false, true},
    };
    for (const auto &c : cases) {
        OP *value = c.plain_value ? Var("$v") : Tarn_newBINOP(OP_ADD, c.value_flags, Var("$a"), Var("$b"));
        value->op_private |= c.value_private;
        OP *const target = c.package_target ? Package(OP_RV2SV, "pkgvar") : Pad(OP_PADSV, Lexical("$t"), c.target_private);
        OP *const o = Tarn_newBINOP(OP_SASSIGN, 0, value, target);
        EXPECT_EQ(o->op_type, (unsigned)OP_SASSIGN) << c.what;
        EXPECT_EQ(cBINOPx(o)->op_first, value) << c.what;
        EXPECT_EQ(cBINOPx(o)->op_last, target) << c.what;
        Tarn_op_free(o);
    }

    /* the unary form of a conditional assignment has no target */
    OP *const unary = Tarn_newUNOP(OP_SASSIGN, 0, Tarn_newBINOP(OP_ADD, 0, Var("$a"), Var("$b")));
    EXPECT_EQ(unary->op_type, (unsigned)OP_SASSIGN);
    Tarn_op_free(unary);
}

TEST_F(CkMiscTest, StateVariableIsInitialisedOnce)
{
    Install({OP_SASSIGN});
    const PADOFFSET s = Tarn_pad_add_name("$s", 2, PADadd_STATE | PADadd_NO_DUP_CHECK, nullptr, nullptr);
    Tarn_intro_my();
    OP *const value = Var("$v");
    OP *const target = Pad(OP_PADSV, s, OPpLVAL_INTRO);
    OP *const o = Tarn_newBINOP(OP_SASSIGN, 0, value, target);
    ASSERT_EQ(o->op_type, (unsigned)OP_NULL);
    OP *const once = cUNOPx(o)->op_first;
    ASSERT_EQ(once->op_type, (unsigned)OP_ONCE);
    EXPECT_EQ(once->op_ppaddr, TL_ppaddr[OP_ONCE]);
    EXPECT_EQ(once->op_targ, s);
    EXPECT_TRUE(SvPADSTALE(TL_curpad[s])) << "not yet initialised";

    const std::vector<OP *> kids = Kids(once);
    ASSERT_EQ(kids.size(), 3u);
    OP *const assign = kids[1];
    OP *const later = kids[2];
    EXPECT_EQ(assign->op_type, (unsigned)OP_SASSIGN);
    EXPECT_EQ(cBINOPx(assign)->op_last, target);
    EXPECT_EQ(cLOGOPx(once)->op_other, value) << "the first run assigns";
    EXPECT_EQ(later->op_type, (unsigned)OP_PADSV);
    EXPECT_EQ(later->op_targ, s);
    EXPECT_FALSE(later->op_private & OPpLVAL_INTRO) << "later runs only read the variable";
    Tarn_op_free(o);
}

/* ---- Print and say. ---- */

TEST_F(CkMiscTest, PrintOfABarewordPrintsDefsvToThatHandle)
{
    Install({OP_PRINT});
    const PADOFFSET defsv = LexicalDefsv();
    OP *const o = ListOp(OP_PRINT, 0, {Bareword("LOG")});
    EXPECT_TRUE(o->op_flags & OPf_STACKED);
    const std::vector<OP *> kids = Kids(o);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0]->op_type, (unsigned)OP_PUSHMARK);
    EXPECT_EQ(kids[1]->op_type, (unsigned)OP_RV2GV);
    EXPECT_TRUE(kids[1]->op_flags & OPf_REF);
    EXPECT_EQ(cUNOPx(kids[1])->op_first->op_type, (unsigned)OP_CONST);
    EXPECT_EQ(kids[2]->op_type, (unsigned)OP_PADSV);
    EXPECT_EQ(kids[2]->op_targ, defsv);
    EXPECT_EQ(cLISTOPx(o)->op_last, kids[2]);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, PrintOperandsAndDefaults)
{
    Install({OP_PRINT, OP_SAY, OP_PRTF});
    const PADOFFSET defsv = LexicalDefsv();

    /* no operand: $_ */
    OP *const bare = ListOp(OP_SAY, 0, {});
    std::vector<OP *> kids = Kids(bare);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[1]->op_targ, defsv);
    EXPECT_FALSE(bare->op_flags & OPf_STACKED);
    Tarn_op_free(bare);

    /* a handle written before no operands: $_ after the handle */
    OP *const handle = Var("$fh");
    OP *const to_handle = ListOp(OP_PRINT, OPf_STACKED, {handle});
    kids = Kids(to_handle);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[1], handle);
    EXPECT_EQ(kids[2]->op_targ, defsv);
    Tarn_op_free(to_handle);

    /* operands in list context; a bareword among several is no handle */
    OP *const a = Package(OP_RV2AV, "arr"), *const word = Bareword("WORD");
    OP *const several = ListOp(OP_PRTF, 0, {a, word});
    kids = Kids(several);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_FALSE(several->op_flags & OPf_STACKED);
    EXPECT_EQ(kids[1], a);
    EXPECT_EQ(kids[2], word);
    EXPECT_EQ(Want(a), OPf_WANT_LIST);
    Tarn_op_free(several);

    /* a lone operand that is not a bareword is printed, not used as a handle */
    OP *const lone = Var("$l");
    OP *const one = ListOp(OP_PRINT, 0, {lone});
    kids = Kids(one);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[1], lone);
    Tarn_op_free(one);
}

/* ---- return. ---- */

TEST_F(CkMiscTest, ReturnFromAnLvalueSubModifiesItsOperands)
{
    Install({OP_RETURN});
    CvFLAGS(compcv) |= CVf_LVALUE;
    OP *const a = Pad(OP_PADAV, Lexical("@a"));
    OP *const o = ListOp(OP_RETURN, 0, {a});
    EXPECT_TRUE(a->op_private & OPpMAYBE_LVSUB);
    Tarn_op_free(o);
    CvFLAGS(compcv) &= ~CVf_LVALUE;

    OP *const b = Pad(OP_PADAV, Lexical("@b"));
    OP *const plain = ListOp(OP_RETURN, 0, {b});
    EXPECT_FALSE(b->op_private & OPpMAYBE_LVSUB);
    Tarn_op_free(plain);
}

TEST_F(CkMiscTest, ReturnOfADoBlockMarksItsEnter)
{
    Install({OP_RETURN});
    OP *const enter = Op(OP_ENTER);
    OP *const leave = Tarn_newLISTOP(OP_LEAVE, 0, enter, Var("$v"));
    OP *const doblock = Tarn_newUNOP(OP_NULL, OPf_SPECIAL, leave);
    OP *const o = ListOp(OP_RETURN, 0, {doblock});
    EXPECT_TRUE(enter->op_flags & OPf_SPECIAL);
    Tarn_op_free(o);

    /* a plain block in parentheses is no do block */
    OP *const enter2 = Op(OP_ENTER);
    OP *const plain = Tarn_newUNOP(OP_NULL, 0, Tarn_newLISTOP(OP_LEAVE, 0, enter2, Var("$v")));
    OP *const o2 = ListOp(OP_RETURN, 0, {plain});
    EXPECT_FALSE(enter2->op_flags & OPf_SPECIAL);
    Tarn_op_free(o2);
}

} // namespace
