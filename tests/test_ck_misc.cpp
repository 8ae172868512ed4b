// test_ck_misc.cpp: the special-purpose check routines, those of sort, grep, map, split, join and glob
// among them, on op trees built by hand with only the routines under test installed in the check table.
#include <initializer_list>

#include "opbuild_testutil.h"

namespace {

// Base of the fixtures in this document. A test calls Install first, then builds a tree bottom up:
// the checks run inside the constructors, so the flags, hints and pad names a check reads must be
// in place before the op that triggers it is built.
class CkMiscTest : public OpBuildTest {
  public:
    /* Installs the real check routine of each listed op type. */
    void Install(std::initializer_list<I32> types)
    {
        // saved_check and TL_check share the op type as index. A type that is not listed keeps the
        // entry it has, so operands such as OP_ADD can be built without their own routine changing
        // the tree under test.
        for (I32 t : types)
            TL_check[t] = saved_check[t];
    }
    // Hides the pad offset that Lexical returns. Tests that later compare an op_targ with the slot
    // call Lexical and Pad themselves and keep the offset.
    OP *Var(const char *name) { return Pad(OP_PADSV, Lexical(name)); }
    /* What code warns, caught outside the caller's frame so that no local of the caller is clobbered. */
    template <typename F> static std::string Warnings(F code)
    {
        // The text is the sole return value, so an op built inside code has to leave through a
        // variable that the lambda captures by reference.
        std::string out;
        TARN_WARNINGS(out, code());
        return out;
    }
    /* A lexical $_, so that a default operand needs no glob lookup. */
    PADOFFSET LexicalDefsv() { return Lexical("$_"); }
    // Both bits are set so that tests can see what a check does to them: routines that accept the
    // word as a handle name are expected to clear OPpCONST_STRICT, while the others leave it.
    static OP *Bareword(const char *name)
    {
        OP *const o = ConstPV(name);
        o->op_private |= OPpCONST_BARE | OPpCONST_STRICT;
        return o;
    }
    /* A list operator as the grammar's conversion leaves it: pushmark, then the operands. */
    static OP *ListOp(I32 type, I32 flags, std::initializer_list<OP *> args)
    {
        // Stays null when args is empty, so Tarn_convert then gets no operand at all. The tests of
        // a default $_ depend on that case.
        OP *list = nullptr;
        for (OP *a : args)
            list = Tarn_append_elem(OP_LIST, list, a);
        // The conversion runs the check, which may hand back another op: a grep comes back as
        // OP_GREPWHILE and a glob as a null op over a call. Use and free the returned op, not the
        // list.
        return Tarn_convert(type, flags, list);
    }
};

/* ---- Operators. ---- */

TEST_F(CkMiscTest, ConcatOfConcatAppendsToTheInnerResult)
{
    Install({OP_CONCAT});
    // The outer concat may append to the inner result just when the inner op has no OPpTARGET_MY
    // and its left operand has no OPf_MOD. The second and third rows each break one of these
    // conditions.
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
        // Has to come before the outer op is built, because the outer check looks at the operand
        // of its operand. The same holds for the private bits set on inner below.
        a->op_flags |= c.inner_first_flags;
        OP *const inner = Tarn_newBINOP(OP_CONCAT, 0, a, Var("$b"));
        inner->op_private |= c.inner_private;
        OP *const outer = Tarn_newBINOP(OP_CONCAT, 0, inner, Var("$c"));
        EXPECT_EQ((outer->op_flags & OPf_STACKED) != 0, c.stacked) << c.what;
        // The left operand of inner is a plain variable and not a concat, so inner itself has
        // nothing to append to in any of the rows.
        EXPECT_FALSE(inner->op_flags & OPf_STACKED) << c.what;
        Tarn_op_free(outer);
    }
}

// A warning needs three things at once: a comparison as a direct operand on either side, no
// parentheses around it, and a bit operator that is not stacked. The rows after the first three
// each remove one of them, or use a shift.
TEST_F(CkMiscTest, BitopWarnsOfUnparenthesisedComparisons)
{
    Install({OP_BIT_AND, OP_BIT_OR, OP_BIT_XOR, OP_LEFT_SHIFT});
    // The OP_LEFT_SHIFT row has the same operands as the first row, yet expects silence: the shift
    // is installed with the others but has no precedence warning.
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
        // Gives either a variable or a less-than comparison. Both branches yield OP *, as the
        // deduced return type of the lambda requires.
        auto operand = [&](bool cmp) {
            if (!cmp)
                return Var("$x");
            OP *const o = Tarn_newBINOP(OP_LT, 0, Var("$l"), Var("$r"));
            // The parentheses are recorded on the comparison itself, so they must be marked before
            // the bit operator is built over it and its check looks at them.
            if (c.parens)
                Tarn_sawparens(o);
            return o;
        };
        OP *const left = operand(c.left_cmp);
        OP *const right = operand(c.right_cmp);
        OP *o = nullptr;
        // The operands are built before this line, so the caught text can come only from the
        // construction of the bit operator. The op itself leaves through the reference to o.
        const std::string out = Warnings([&] { o = Tarn_newBINOP(c.type, c.stacked ? OPf_STACKED : 0, left, right); });
        // A row with a warning needs just a matching part of the text, while a row without one
        // demands that nothing at all was printed.
        if (c.warning)
            EXPECT_NE(out.find(c.warning), std::string::npos) << TL_op_name[c.type] << ": " << out;
        else
            EXPECT_EQ(out, "") << TL_op_name[c.type];
        Tarn_op_free(o);
    }
}

// The hint is read while the op is built, not when it runs. That is why setting TL_hints between
// two constructor calls is enough to give different results.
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

// Parentheses on the left operand choose between the two meanings of the operator: with them the
// items of a list are repeated, without them a string is.
TEST_F(CkMiscTest, RepeatOfAParenthesisedListRepeatsTheList)
{
    Install({OP_REPEAT});
    OP *const item = Tarn_sawparens(Var("$a"));
    OP *const count = Var("$n");
    OP *const o = Tarn_newBINOP(OP_REPEAT, 0, item, count);
    ASSERT_EQ(o->op_type, (unsigned)OP_REPEAT);
    EXPECT_TRUE(o->op_private & OPpREPEAT_DOLIST);
    // The item has been wrapped in a list that is then nulled. A nulled op keeps its former type
    // in op_targ, which is why OP_LIST is looked for there.
    OP *const list = cBINOPx(o)->op_first;
    EXPECT_EQ(list->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(list->op_targ, (PADOFFSET)OP_LIST);
    // The first kid is compared with itself, so this checks that exactly one op comes before the
    // item, without saying which.
    EXPECT_EQ(Kids(list), (std::vector<OP *>{cLISTOPx(list)->op_first, item}));
    // The wrapper takes the item's place in the sibling chain. If the link to the count were lost
    // in the exchange, op_last would still name it but a walk over the kids would miss it.
    EXPECT_EQ(list->op_sibling, count) << "the count still follows the list";
    EXPECT_EQ(cBINOPx(o)->op_last, count);
    // No context is imposed on the list form, so the surroundings can still decide. The scalar
    // form below is fixed to scalar context by the same check.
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
    // An addition delivers its result in a target slot. The check can therefore point that slot at
    // $x and drop the assignment, with op_targ as the one remaining mention of the variable.
    OP *const add = Tarn_newBINOP(OP_ADD, 0, Var("$a"), Var("$b"));
    OP *const o = Tarn_newBINOP(OP_SASSIGN, 0, add, Pad(OP_PADSV, x));
    // The constructor returns the addition itself, so o and add are the same op and must be freed
    // once.
    ASSERT_EQ(o, add) << "no assignment and no padsv are left";
    EXPECT_EQ(add->op_targ, x);
    EXPECT_TRUE(add->op_private & OPpTARGET_MY);
    // While the assignment existed, add was followed by the padsv as its sibling. A link left in
    // place would point at an op that is gone.
    EXPECT_EQ(add->op_sibling, nullptr);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, AssignmentKeptWhereTheTargetCannotBeTaken)
{
    Install({OP_SASSIGN});
    // Each row spoils one condition of the shortcut: the target must be a plain lexical that is
    // not being declared, and the value must be an operator with a free target that is not
    // stacked.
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
        // Set after the addition is built but before the assignment is, since the assignment's
        // check is what has to notice that the target is already in use.
        value->op_private |= c.value_private;
        OP *const target = c.package_target ? Package(OP_RV2SV, "pkgvar") : Pad(OP_PADSV, Lexical("$t"), c.target_private);
        OP *const o = Tarn_newBINOP(OP_SASSIGN, 0, value, target);
        EXPECT_EQ(o->op_type, (unsigned)OP_SASSIGN) << c.what;
        // Both operands must still be the ops passed in, in the same order. Type alone would not
        // show that a declined shortcut had already changed the tree.
        EXPECT_EQ(cBINOPx(o)->op_first, value) << c.what;
        EXPECT_EQ(cBINOPx(o)->op_last, target) << c.what;
        Tarn_op_free(o);
    }

    /* the unary form of a conditional assignment has no target */
    OP *const unary = Tarn_newUNOP(OP_SASSIGN, 0, Tarn_newBINOP(OP_ADD, 0, Var("$a"), Var("$b")));
    // With one kid there is no right operand to take a slot from, so the check has to leave this
    // form alone even though its addition would qualify.
    EXPECT_EQ(unary->op_type, (unsigned)OP_SASSIGN);
    Tarn_op_free(unary);
}

TEST_F(CkMiscTest, StateVariableIsInitialisedOnce)
{
    Install({OP_SASSIGN});
    // PADadd_STATE on the pad entry is what tells this declaration from an ordinary one; the op
    // built below carries the same OPpLVAL_INTRO that a plain declaration does.
    const PADOFFSET s = Tarn_pad_add_name("$s", 2, PADadd_STATE | PADadd_NO_DUP_CHECK, nullptr, nullptr);
    Tarn_intro_my();
    OP *const value = Var("$v");
    OP *const target = Pad(OP_PADSV, s, OPpLVAL_INTRO);
    OP *const o = Tarn_newBINOP(OP_SASSIGN, 0, value, target);
    // The result is a null op over an OP_ONCE, whose branches are the assignment for the first run
    // and a plain read for later ones.
    ASSERT_EQ(o->op_type, (unsigned)OP_NULL);
    OP *const once = cUNOPx(o)->op_first;
    ASSERT_EQ(once->op_type, (unsigned)OP_ONCE);
    EXPECT_EQ(once->op_ppaddr, TL_ppaddr[OP_ONCE]);
    // The once op refers to the variable's own slot, and the stale mark on the value in that slot
    // shows that the assignment has not happened yet.
    EXPECT_EQ(once->op_targ, s);
    EXPECT_TRUE(SvPADSTALE(TL_curpad[s])) << "not yet initialised";

    const std::vector<OP *> kids = Kids(once);
    ASSERT_EQ(kids.size(), 3u);
    // kids[0] comes before the two branches and is not examined here.
    OP *const assign = kids[1];
    OP *const later = kids[2];
    EXPECT_EQ(assign->op_type, (unsigned)OP_SASSIGN);
    EXPECT_EQ(cBINOPx(assign)->op_last, target);
    // op_other is where execution continues, so it must name the first op to run, the value.
    // Entering at the assignment itself would skip the ops that supply its operands.
    EXPECT_EQ(cLOGOPx(once)->op_other, value) << "the first run assigns";
    EXPECT_EQ(later->op_type, (unsigned)OP_PADSV);
    // The read is a second padsv on the same slot. The declaring one stays with the assignment, as
    // op_last above shows.
    EXPECT_EQ(later->op_targ, s);
    EXPECT_FALSE(later->op_private & OPpLVAL_INTRO) << "later runs only read the variable";
    Tarn_op_free(o);
}

/* ---- Print and say. ---- */

TEST_F(CkMiscTest, PrintOfABarewordPrintsDefsvToThatHandle)
{
    Install({OP_PRINT});
    // The lexical has to exist before the print is built, since the check creates the default
    // operand during construction and looks the name up then.
    const PADOFFSET defsv = LexicalDefsv();
    OP *const o = ListOp(OP_PRINT, 0, {Bareword("LOG")});
    // The flag was passed as 0, so the check has set it: a lone bareword is taken as the handle,
    // and stacked is how the op says that its first operand is one.
    EXPECT_TRUE(o->op_flags & OPf_STACKED);
    const std::vector<OP *> kids = Kids(o);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0]->op_type, (unsigned)OP_PUSHMARK);
    EXPECT_EQ(kids[1]->op_type, (unsigned)OP_RV2GV);
    EXPECT_TRUE(kids[1]->op_flags & OPf_REF);
    // The bareword constant is kept as the operand of the new OP_RV2GV, so the handle is still
    // looked up from its name.
    EXPECT_EQ(cUNOPx(kids[1])->op_first->op_type, (unsigned)OP_CONST);
    EXPECT_EQ(kids[2]->op_type, (unsigned)OP_PADSV);
    EXPECT_EQ(kids[2]->op_targ, defsv);
    // The default operand is added behind the handle, so op_last must move to it. A stale op_last
    // would put later additions in the wrong place.
    EXPECT_EQ(cLISTOPx(o)->op_last, kids[2]);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, PrintOperandsAndDefaults)
{
    Install({OP_PRINT, OP_SAY, OP_PRTF});
    const PADOFFSET defsv = LexicalDefsv();

    /* no operand: $_ */
    OP *const bare = ListOp(OP_SAY, 0, {});
    // Two kids are the pushmark and the added $_. The vector is reused for the trees that follow,
    // and its pointers are dead once the tree they came from is freed.
    std::vector<OP *> kids = Kids(bare);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[1]->op_targ, defsv);
    EXPECT_FALSE(bare->op_flags & OPf_STACKED);
    Tarn_op_free(bare);

    /* a handle written before no operands: $_ after the handle */
    OP *const handle = Var("$fh");
    // Here OPf_STACKED comes from the caller and says that the first operand is a handle. That
    // operand does not count as something to print, so $_ is still added.
    OP *const to_handle = ListOp(OP_PRINT, OPf_STACKED, {handle});
    kids = Kids(to_handle);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[1], handle);
    EXPECT_EQ(kids[2]->op_targ, defsv);
    Tarn_op_free(to_handle);

    /* operands in list context; a bareword among several is no handle */
    OP *const a = Package(OP_RV2AV, "arr"), *const word = Bareword("WORD");
    // The bareword rule looks at a lone operand. With an array in front the word is just another
    // value, so neither the stacked flag nor an OP_RV2GV may appear.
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
    // One operand and no stacked flag, as in the bareword case, but a variable: it stays the value
    // to print, and no $_ is added after it.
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
    // The check asks the sub being compiled whether it is an lvalue sub. The flag is taken off
    // again after the first half, so that the second return is built in an ordinary sub.
    CvFLAGS(compcv) |= CVf_LVALUE;
    OP *const a = Pad(OP_PADAV, Lexical("@a"));
    OP *const o = ListOp(OP_RETURN, 0, {a});
    // Just a possible lvalue use is recorded, since whether a call really assigns to the result is
    // not known when the return is built.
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
    // This is the shape the check recognises: a null op with OPf_SPECIAL, over a leave, whose
    // first kid is the enter. The mark has to travel down these levels to reach the enter.
    OP *const doblock = Tarn_newUNOP(OP_NULL, OPf_SPECIAL, leave);
    OP *const o = ListOp(OP_RETURN, 0, {doblock});
    EXPECT_TRUE(enter->op_flags & OPf_SPECIAL);
    Tarn_op_free(o);

    /* a plain block in parentheses is no do block */
    OP *const enter2 = Op(OP_ENTER);
    OP *const plain = Tarn_newUNOP(OP_NULL, 0, Tarn_newLISTOP(OP_LEAVE, 0, enter2, Var("$v")));
    // The tree has the same levels as the one above and differs just in the missing OPf_SPECIAL on
    // the null op, so that flag alone decides.
    OP *const o2 = ListOp(OP_RETURN, 0, {plain});
    EXPECT_FALSE(enter2->op_flags & OPf_SPECIAL);
    Tarn_op_free(o2);
}

/* ---- Subs, methods and patterns. ---- */

TEST_F(CkMiscTest, AnonymousSubMovesIntoThePad)
{
    Install({OP_ANONCODE});
    SV *const cv = Tarn_newSV_type(SVt_PVCV);
    OP *const o = Tarn_newSVOP(OP_ANONCODE, 0, cv);
    // The sub changes owner: the op's pointer is cleared and the very same SV turns up in the pad
    // slot named by op_targ. Keeping it in both places would give one reference two owners.
    EXPECT_EQ(cSVOPx(o)->op_sv, nullptr);
    // Stops the test before the pad is indexed, as slot 0 would mean that none was allotted.
    ASSERT_NE(o->op_targ, 0u);
    EXPECT_EQ(TL_curpad[o->op_targ], cv);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, MethodNamedByAPlainConstantIsLookedUpByName)
{
    Install({OP_METHOD});
    // A package separator in either spelling, :: or an apostrophe, keeps the general lookup.
    // SUPER::new falls under the same rule through its separator.
    struct {
        const char *name;
        bool named;
    } const cases[] = {{"speak", true}, {"Animal::speak", false}, {"Animal'speak", false}, {"SUPER::new", false}};
    for (const auto &c : cases) {
        OP *const o = Tarn_newUNOP(OP_METHOD, 0, ConstPV(c.name));
        if (c.named) {
            ASSERT_EQ(o->op_type, (unsigned)OP_METHOD_NAMED) << c.name;
            // The op has changed kind as well as type: the name now hangs on the op itself and is
            // no longer in a constant below it.
            SV *const sv = cSVOPx(o)->op_sv;
            EXPECT_STREQ(SvPVX(sv), c.name);
            EXPECT_TRUE(SvIsCOW_shared_hash(sv)) << "a shared key for the method cache";
        }
        else {
            EXPECT_EQ(o->op_type, (unsigned)OP_METHOD) << c.name;
        }
        Tarn_op_free(o);
    }

    /* an already shared name is taken over, not copied */
    SV *const shared = Tarn_newSVpvn_share("run", 3, 0);
    OP *const o = Tarn_newUNOP(OP_METHOD, 0, ConstSV(shared));
    ASSERT_EQ(o->op_type, (unsigned)OP_METHOD_NAMED);
    // Pointer equality is the point here, since an equal string in a new SV would pass a
    // comparison of the text.
    EXPECT_EQ(cSVOPx(o)->op_sv, shared);
    Tarn_op_free(o);

    /* a method chosen at run time stays a method lookup */
    OP *const dynamic = Tarn_newUNOP(OP_METHOD, 0, Var("$m"));
    // The operand is a variable and not a constant, so there is no name to store in the op at
    // compile time.
    EXPECT_EQ(dynamic->op_type, (unsigned)OP_METHOD);
    Tarn_op_free(dynamic);
}

/* A pattern op as the pattern builder leaves it. */
static OP *S_pattern_op(I32 type, U32 pmflags = 0)
{
    // Allocated at the full size of a PMOP, because the pattern flags lie beyond the common op
    // header. The memory is zeroed, so fields not set below are null or 0.
    PMOP *const pm = (PMOP *)Tarn_safesyscalloc(1, sizeof(PMOP));
    Tarn_op_set_type((OP *)pm, type);
    pm->op_pmflags = pmflags;
    // The op is its own first op to run, as befits a leaf with no operands in front of it.
    pm->op_next = (OP *)pm;
    return (OP *)pm;
}

// Calls the check directly on ops made by hand, so nothing needs to be installed. The same four
// types run twice, first with no lexical $_ in the pad and then with one.
TEST_F(CkMiscTest, MatchesBindToALexicalDefsv)
{
    // The runtime column separates the two types that carry a pattern only from substitution and
    // transliteration, for which OPpRUNTIME is expected to stay off.
    struct {
        I32 type;
        bool runtime;
    } const cases[] = {{OP_MATCH, true}, {OP_QR, true}, {OP_SUBST, false}, {OP_TRANS, false}};
    for (const auto &c : cases) {
        OP *const o = Tarn_ck_match(S_pattern_op(c.type));
        EXPECT_EQ((o->op_private & OPpRUNTIME) != 0, c.runtime) << TL_op_name[c.type];
        EXPECT_FALSE(o->op_private & OPpTARGET_MY) << "no lexical $_ yet";
        Tarn_op_free(o);
    }
    // Must come after the first loop, because once the name is in the pad the later checks find
    // it.
    const PADOFFSET defsv = LexicalDefsv();
    for (const auto &c : cases) {
        OP *const o = Tarn_ck_match(S_pattern_op(c.type));
        if (c.type == OP_QR) {
            EXPECT_FALSE(o->op_private & OPpTARGET_MY) << "qr matches nothing where it is built";
        }
        else {
            EXPECT_TRUE(o->op_private & OPpTARGET_MY) << TL_op_name[c.type];
            EXPECT_EQ(o->op_targ, defsv) << TL_op_name[c.type];
        }
        // The slot belongs to $_ and not to the op, so its number is taken out before the op is
        // freed. Later rounds still expect to bind to that slot.
        o->op_targ = 0;
        Tarn_op_free(o);
    }
}

TEST_F(CkMiscTest, MatchIgnoresAnOurDefsv)
{
    // An our declaration puts the name into the pad as well, but it stands for the package
    // variable. A check that stopped at finding the name would bind the match to a slot that holds
    // no value.
    Tarn_pad_add_name("$_", 2, PADadd_OUR | PADadd_NO_DUP_CHECK, nullptr, TL_defstash);
    Tarn_intro_my();
    OP *const o = Tarn_ck_match(S_pattern_op(OP_MATCH));
    EXPECT_FALSE(o->op_private & OPpTARGET_MY);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, SmartMatchTakesContainersByReference)
{
    Install({OP_SMARTMATCH});
    OP *const array = Pad(OP_PADAV, Lexical("@a"));
    OP *const hash = Package(OP_RV2HV, "h");
    OP *const o = Tarn_newBINOP(OP_SMARTMATCH, 0, array, hash);
    // The operands have been wrapped, so the kids must be read from the finished op; array and
    // hash now lie below the new reference ops.
    OP *const left = cBINOPx(o)->op_first;
    OP *const right = left->op_sibling;
    EXPECT_EQ(left->op_type, (unsigned)OP_REFGEN);
    EXPECT_EQ(right->op_type, (unsigned)OP_REFGEN);
    // Both wrappers replace ops in the sibling chain, and the right one was op_last as well, so
    // two links have to be brought up to date.
    EXPECT_EQ(cBINOPx(o)->op_last, right);
    Tarn_op_free(o);

    OP *const pattern = S_pattern_op(OP_MATCH);
    OP *const scalar = Var("$s");
    // A match used as an operand would run at once against $_. Retyping the op in place to OP_QR,
    // with its function pointer, makes it yield the pattern instead.
    OP *const m = Tarn_newBINOP(OP_SMARTMATCH, 0, scalar, pattern);
    EXPECT_EQ(cBINOPx(m)->op_first, scalar);
    EXPECT_EQ(pattern->op_type, (unsigned)OP_QR) << "a match operand is a pattern to match against";
    EXPECT_EQ(pattern->op_ppaddr, TL_ppaddr[OP_QR]);
    Tarn_op_free(m);

    /* the form built by when() has its operands as they are */
    OP *const pattern2 = S_pattern_op(OP_MATCH);
    OP *const array2 = Pad(OP_PADAV, Lexical("@b"));
    // OPf_SPECIAL turns both conversions off: the array is not wrapped and the match keeps its
    // type.
    OP *const special = Tarn_newBINOP(OP_SMARTMATCH, OPf_SPECIAL, array2, pattern2);
    EXPECT_EQ(cBINOPx(special)->op_first, array2);
    EXPECT_EQ(pattern2->op_type, (unsigned)OP_MATCH);
    Tarn_op_free(special);
}

/* ---- Handles and files. ---- */

TEST_F(CkMiscTest, ReadlineWithoutAHandleReadsArgv)
{
    Install({OP_READLINE});
    GV *const saved = TL_argvgv;
    // The check takes the handle from the global TL_argvgv, so the test puts a glob there for the
    // build and puts the saved one back at the end.
    TL_argvgv = Tarn_gv_fetchpvn_flags("ARGV", 4, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV);
    OP *const o = Tarn_newOP(OP_READLINE, 0);
    ASSERT_EQ(o->op_type, (unsigned)OP_READLINE);
    // Tarn_newOP was called without an operand, so the kid under the returned op was added by the
    // check. The flag is tested before op_first is read, since an op without kids has no such
    // field to rely on.
    ASSERT_TRUE(o->op_flags & OPf_KIDS);
    OP *const gv = cUNOPx(o)->op_first;
    EXPECT_EQ(gv->op_type, (unsigned)OP_GV);
    EXPECT_EQ(cSVOPx(gv)->op_sv, (SV *)TL_argvgv);
    Tarn_op_free(o);
    TL_argvgv = saved;
}

TEST_F(CkMiscTest, BacktickWithoutACommandRunsDefsv)
{
    Install({OP_BACKTICK});
    const PADOFFSET defsv = LexicalDefsv();
    // Built without any operand. As with readline, the returned op must be one with room for a
    // kid, here $_ and not a handle.
    OP *const o = Tarn_newOP(OP_BACKTICK, 0);
    ASSERT_EQ(o->op_type, (unsigned)OP_BACKTICK);
    ASSERT_TRUE(o->op_flags & OPf_KIDS);
    EXPECT_EQ(cUNOPx(o)->op_first->op_targ, defsv);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, ExecOfAListGivesEveryOperandListContext)
{
    Install({OP_SYSTEM, OP_EXEC});
    OP *const a = Package(OP_RV2AV, "cmd");
    OP *const o = ListOp(OP_SYSTEM, 0, {a});
    EXPECT_EQ(Want(a), OPf_WANT_LIST);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, FileTestOperands)
{
    Install({OP_FTIS, OP_FTTTY, OP_FTRREAD, OP_FTEWRITE, OP_FTSIZE, OP_STAT, OP_LSTAT});
    const PADOFFSET defsv = LexicalDefsv();

    /* a bareword is a handle: the test is on the handle's glob */
    OP *const handle = Tarn_newUNOP(OP_FTIS, 0, Bareword("FH"));
    ASSERT_EQ(handle->op_type, (unsigned)OP_FTIS);
    // For a handle the op holds the glob directly in op_sv and has no kids. OPf_REF is what tells
    // it from the form with an operand on the stack.
    EXPECT_TRUE(handle->op_flags & OPf_REF);
    EXPECT_FALSE(handle->op_flags & OPf_KIDS);
    GV *const fh = (GV *)cSVOPx(handle)->op_sv;
    ASSERT_EQ(SvTYPE(fh), SVt_PVGV);
    EXPECT_STREQ(GvNAME(fh), "FH");
    // The lookup must also have made the IO slot, because a glob of that name alone could stand
    // for any kind of variable.
    EXPECT_NE(GvIOp(fh), nullptr) << "fetched as a handle";
    Tarn_op_free(handle);

    /* no operand, or empty parentheses: $_ */
    for (OP *kid : {(OP *)nullptr, Op(OP_STUB)}) {
        // The null kid stands for the operator with nothing after it and goes through Tarn_newOP;
        // the stub stands for () and is passed as a real operand that the check must replace.
        OP *const o = kid ? Tarn_newUNOP(OP_FTSIZE, 0, kid) : Tarn_newOP(OP_FTSIZE, 0);
        ASSERT_EQ(o->op_type, (unsigned)OP_FTSIZE);
        ASSERT_TRUE(o->op_flags & OPf_KIDS);
        EXPECT_EQ(cUNOPx(o)->op_first->op_targ, defsv);
        Tarn_op_free(o);
    }

    /* -t alone tests standard input */
    GV *const saved_stdin = TL_stdingv;
    // Without an operand this test does not fall back to $_, though a lexical $_ is in scope here.
    // It takes the glob from TL_stdingv, replaced for the build and restored below.
    TL_stdingv = Tarn_gv_fetchpvn_flags("STDIN", 5, GVarg_ADD | GVarg_NOTQUAL, SVt_PVIO);
    OP *const tty = Tarn_newOP(OP_FTTTY, 0);
    EXPECT_TRUE(tty->op_flags & OPf_REF);
    EXPECT_EQ(cSVOPx(tty)->op_sv, (SV *)TL_stdingv);
    Tarn_op_free(tty);
    TL_stdingv = saved_stdin;

    /* a test of a test is stacked on it; a test of stat's result is not */
    OP *const inner = Tarn_newUNOP(OP_FTEWRITE, 0, Var("$f"));
    // Models -r -w $f: the outer test reuses the outcome of the inner one. Only the outer op is
    // marked, as the inner one has a plain file name below it.
    OP *const outer = Tarn_newUNOP(OP_FTRREAD, 0, inner);
    EXPECT_TRUE(outer->op_private & OPpFT_STACKED);
    EXPECT_FALSE(inner->op_private & OPpFT_STACKED);
    Tarn_op_free(outer);
    // The operand also reads file data, but it is no test operator. Its result is an ordinary
    // value, so the outer test treats it like any other operand.
    OP *const on_stat = Tarn_newUNOP(OP_FTIS, 0, Tarn_newUNOP(OP_STAT, 0, Var("$f")));
    EXPECT_FALSE(on_stat->op_private & OPpFT_STACKED);
    Tarn_op_free(on_stat);

    /* the filetest pragma makes the access tests ask the system */
    TL_hints = HINT_FILETEST_ACCESS;
    OP *const access = Tarn_newUNOP(OP_FTRREAD, 0, Var("$f"));
    EXPECT_TRUE(access->op_private & OPpFT_ACCESS);
    // Built under the same hint as the read test above, but a size is not an access question, so
    // the hint leaves no trace on it.
    OP *const size = Tarn_newUNOP(OP_FTSIZE, 0, Var("$f"));
    EXPECT_FALSE(size->op_private & OPpFT_ACCESS);
    TL_hints = 0;
    OP *const plain = Tarn_newUNOP(OP_FTRREAD, 0, Var("$f"));
    EXPECT_FALSE(plain->op_private & OPpFT_ACCESS);
    Tarn_op_free(access);
    Tarn_op_free(size);
    Tarn_op_free(plain);
}

/* ---- eval and require. ---- */

class CkMiscHintsTest : public CkMiscTest {
  public:
    // Gives the test its own glob for the hints hash, so that entries added by Hint do not reach
    // the glob that was there before.
    void SetUp() override
    {
        CkMiscTest::SetUp();
        saved_hintgv = TL_hintgv;
        // Mortal, so the glob goes when the temporaries are freed. No hash is attached yet; Hint
        // adds one when a test first needs it.
        TL_hintgv = (GV *)Tarn_sv_2mortal((SV *)Tarn_newSV_type(SVt_PVGV));
        // The name is one byte, octal 10, which is control-H, as in %^H.
        Tarn_gv_init(TL_hintgv, TL_defstash, "\010", 1, 0);
    }
    // Puts the former glob back before the base fixture is torn down, the reverse of the order in
    // SetUp.
    void TearDown() override
    {
        TL_hintgv = saved_hintgv;
        CkMiscTest::TearDown();
    }
    /* %^H with one entry. */
    void Hint(const char *key, SV *value)
    {
        // The hash is made on the first call and kept, so several calls in one test add up.
        if (!GvHV(TL_hintgv))
            GvHV(TL_hintgv) = (HV *)Tarn_newSV_type(SVt_PVHV);
        hv_store(GvHV(TL_hintgv), key, (I32)strlen(key), value, 0);
        TL_hints |= HINT_LOCALIZE_HH;
    }
    // Holds the glob that was in TL_hintgv before SetUp, for TearDown to restore.
    GV *saved_hintgv;
};

TEST_F(CkMiscHintsTest, EvalBlockBecomesATryPair)
{
    Install({OP_ENTERTRY});
    OP *const stmt = Var("$v");
    OP *const block = Tarn_newLISTOP(OP_LINESEQ, 0, stmt, nullptr);
    OP *const o = Tarn_newUNOP(OP_ENTERTRY, 0, block);
    // The block itself is retyped and returned, and the op asked for is gone. So o and block are
    // one op, freed once.
    ASSERT_EQ(o, block);
    EXPECT_EQ(o->op_type, (unsigned)OP_LEAVETRY);
    EXPECT_EQ(o->op_ppaddr, TL_ppaddr[OP_LEAVETRY]);
    const std::vector<OP *> kids = Kids(o);
    ASSERT_EQ(kids.size(), 2u);
    OP *const enter = kids[0];
    EXPECT_EQ(enter->op_type, (unsigned)OP_ENTERTRY);
    // The entering op is new and is placed in front of the statements. It starts its own chain, so
    // linking the tree later begins here.
    EXPECT_EQ(enter->op_next, enter);
    EXPECT_EQ(cLOGOPx(enter)->op_other, o) << "a die inside lands at the leavetry";
    EXPECT_EQ(kids[1], stmt);
    // Building the eval also marks the enclosing scope through the compile-time hints, a side
    // effect beyond the returned tree.
    EXPECT_TRUE(TL_hints & HINT_BLOCK_SCOPE);
    Tarn_op_free(o);

    /* an empty block */
    OP *const empty = Tarn_newUNOP(OP_ENTERTRY, 0, Op(OP_STUB));
    // A stub instead of a statement list takes another way through the check, but the outcome must
    // have the same shape: two kids under an OP_LEAVETRY.
    EXPECT_EQ(empty->op_type, (unsigned)OP_LEAVETRY);
    EXPECT_EQ(Kids(empty).size(), 2u);
    Tarn_op_free(empty);
}

TEST_F(CkMiscHintsTest, EvalStringRecordsTheHintsInForce)
{
    Install({OP_ENTEREVAL});
    // Cleared first, so that finding it set afterwards proves that this construction did it, and
    // cleared again so that later builds start clean.
    TL_cv_has_eval = false;
    TL_hints = HINT_STRICT_REFS;
    OP *const code = Package(OP_RV2SV, "code");
    OP *const o = Tarn_newUNOP(OP_ENTEREVAL, 0, code);
    // For this op op_targ holds hint bits and not a pad slot. The test sets strict refs alone;
    // HINT_BLOCK_SCOPE is in the expected value because building the eval adds it.
    EXPECT_EQ(o->op_targ, (PADOFFSET)(HINT_STRICT_REFS | HINT_BLOCK_SCOPE));
    EXPECT_EQ(Want(code), OPf_WANT_SCALAR);
    EXPECT_TRUE(TL_cv_has_eval) << "the string may name the enclosing lexicals";
    EXPECT_FALSE(o->op_private & OPpEVAL_HAS_HH);
    EXPECT_EQ(code->op_sibling, nullptr);
    Tarn_op_free(o);
    TL_cv_has_eval = false;

    /* with %^H in use, the eval gets a copy of it */
    Hint("feature", Tarn_newSViv(1));
    OP *const with_hh = Tarn_newUNOP(OP_ENTEREVAL, 0, Package(OP_RV2SV, "code"));
    EXPECT_TRUE(with_hh->op_private & OPpEVAL_HAS_HH);
    // The copy follows the code operand as its sibling, in a separate constant-like op that owns
    // the hash through op_sv.
    OP *const hhop = cUNOPx(with_hh)->op_first->op_sibling;
    ASSERT_NE(hhop, nullptr);
    EXPECT_EQ(hhop->op_type, (unsigned)OP_HINTSEVAL);
    HV *const copy = (HV *)cSVOPx(hhop)->op_sv;
    ASSERT_EQ(SvTYPE(copy), SVt_PVHV);
    // It must be another hash: with a shared one, changes made to %^H further down the source
    // would reach an eval that was compiled before them.
    EXPECT_NE(copy, GvHV(TL_hintgv));
    EXPECT_NE(hv_fetch(copy, "feature", 7, false), nullptr);
    Tarn_op_free(with_hh);
}

TEST_F(CkMiscHintsTest, EvalWithoutOperandEvaluatesDefsv)
{
    Install({OP_ENTEREVAL});
    const PADOFFSET defsv = LexicalDefsv();
    Hint("x", Tarn_newSViv(1));
    OP *const o = Tarn_newOP(OP_ENTEREVAL, 0);
    ASSERT_EQ(o->op_type, (unsigned)OP_ENTEREVAL);
    const std::vector<OP *> kids = Kids(o);
    // The exact count matters, since both the default operand and the hints copy are added during
    // the same construction. A second copy of the hash would show as a third kid.
    ASSERT_EQ(kids.size(), 2u) << "$_ and one copy of the hints hash";
    EXPECT_EQ(kids[0]->op_targ, defsv);
    EXPECT_EQ(kids[1]->op_type, (unsigned)OP_HINTSEVAL);
    EXPECT_EQ(o->op_targ, (PADOFFSET)TL_hints);
    Tarn_op_free(o);
}

/* A sub imported under a built-in's name. */
static GV *S_override(const char *name, HV *stash)
{
    // The glob is made by hand and stored in the stash under the built-in's name. It gets a code
    // slot and the imported mark as well; the glob test further down sets the same pair on its own
    // glob.
    GV *const gv = (GV *)Tarn_newSV_type(SVt_PVGV);
    Tarn_gv_init(gv, stash, name, strlen(name), 0);
    hv_store(stash, name, (I32)strlen(name), (SV *)gv, 0);
    GvCV(gv) = (CV *)Tarn_newSV_type(SVt_PVCV);
    GvFLAGS(gv) |= GVf_IMPORTED_CV;
    return gv;
}

TEST_F(CkMiscTest, RequireOfAModuleNameLoadsItsFileThroughAnOverride)
{
    Install({OP_REQUIRE});
    GV *const gv = S_override("require", TL_defstash);
    OP *const name = Bareword("Foo::Bar::Baz");
    // Set on purpose: the check has to rewrite the text of a constant that is read-only, and must
    // restore the mark once it is done.
    SvREADONLY_on(cSVOPx(name)->op_sv);
    OP *const o = Tarn_newUNOP(OP_REQUIRE, 0, name);
    ASSERT_EQ(o->op_type, (unsigned)OP_ENTERSUB);
    EXPECT_TRUE(o->op_flags & OPf_STACKED);
    SV *const file = cSVOPx(name)->op_sv;
    // The name shrinks from 13 to 11 bytes as each :: becomes one slash, then grows to 15 with the
    // suffix. The stored length has to follow, which the next line checks.
    EXPECT_STREQ(SvPVX(file), "Foo/Bar/Baz.tmd");
    EXPECT_EQ(SvCUR(file), strlen("Foo/Bar/Baz.tmd"));
    EXPECT_TRUE(SvREADONLY(file));

    // The arguments of a built call lie in a list below the call op: the mark, the operands, and
    // last the op that finds the sub.
    const std::vector<OP *> args = Kids(cUNOPx(o)->op_first);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0]->op_type, (unsigned)OP_PUSHMARK);
    // The constant op passed to require is used again as the argument, so the rewritten file name
    // is what the override receives.
    EXPECT_EQ(args[1], name);
    EXPECT_EQ(args[2]->op_type, (unsigned)OP_RV2CV);
    EXPECT_EQ(cSVOPx(cUNOPx(args[2])->op_first)->op_sv, (SV *)gv);
    Tarn_op_free(o);
    // The stash outlives this test, so the entry is removed; a later require built against it
    // would otherwise turn into a call too.
    hv_delete(TL_defstash, "require", 7, HVACT_DISCARD);
}

TEST_F(CkMiscTest, GlobalRequireOverride)
{
    Install({OP_REQUIRE});
    HV *const saved = TL_globalstash;
    // A fresh stash takes the place of the global one, so the override is seen only during this
    // test. Nothing is put into TL_defstash, so the call can only come from here.
    TL_globalstash = (HV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
    Tarn_hv_name_set(TL_globalstash, "CORE::GLOBAL", 12, 0);
    GV *const gv = S_override("require", TL_globalstash);
    // The operand is a variable, so there is no module name to turn into a path and just the
    // choice of the override is tested.
    OP *const o = Tarn_newUNOP(OP_REQUIRE, 0, Var("$file"));
    ASSERT_EQ(o->op_type, (unsigned)OP_ENTERSUB);
    const std::vector<OP *> args = Kids(cUNOPx(o)->op_first);
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(cSVOPx(cUNOPx(args[2])->op_first)->op_sv, (SV *)gv);
    Tarn_op_free(o);
    TL_globalstash = saved;
}

/* ---- Routines around the operand check. ---- */

TEST_F(CkMiscTest, DefinedWarnsOfAggregates)
{
    Install({OP_DEFINED});
    // The rows are not symmetric: a package hash draws the warning, as lexical arrays and hashes
    // do, but a package array passes in silence.
    struct {
        const char *what;
        // A plain function pointer, so the lambdas may not capture anything. They get the fixture
        // as a parameter because Pad and Lexical need its state; Package is static and does
        // without.
        OP *(*make)(CkMiscTest *);
        const char *warning; /* null: none */
    } const cases[] = {
        {"lexical array", [](CkMiscTest *t) { return t->Pad(OP_PADAV, t->Lexical("@a")); }, "defined(@array) is deprecated"},
        {"lexical hash", [](CkMiscTest *t) { return t->Pad(OP_PADHV, t->Lexical("%h")); }, "defined(%hash) is deprecated"},
        {"package hash", [](CkMiscTest *) { return Package(OP_RV2HV, "h"); }, "defined(%hash) is deprecated"},
        {"package array", [](CkMiscTest *) { return Package(OP_RV2AV, "a"); }, nullptr},
        {"scalar", [](CkMiscTest *t) { return t->Var("$s"); }, nullptr},
    };
    for (const auto &c : cases) {
        OP *const operand = c.make(this);
        OP *o = nullptr;
        const std::string out = Warnings([&] { o = Tarn_newUNOP(OP_DEFINED, 0, operand); });
        if (c.warning) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << c.what << ": " << out;
            // The hint is a second line of the same warning, matched with its leading tab and
            // closing newline.
            EXPECT_NE(out.find("\t(Maybe you should just omit the defined()?)\n"), std::string::npos) << c.what;
        }
        else {
            EXPECT_EQ(out, "") << c.what;
        }
        Tarn_op_free(o);
    }
}

TEST_F(CkMiscTest, DefinedAndLockTakeContainersAsTheyAre)
{
    Install({OP_DEFINED, OP_LOCK});
    OP *const sv = Package(OP_RV2SV, "maybe");
    OP *const defined = Tarn_newUNOP(OP_DEFINED, 0, sv);
    // The flag lands on the operand and not on the defined op, because it is the variable lookup
    // that has to hold back.
    EXPECT_TRUE(sv->op_flags & OPf_SPECIAL) << "asking does not create the glob";
    Tarn_op_free(defined);

    OP *const av = Pad(OP_PADAV, Lexical("@l"));
    OP *const lock = Tarn_newUNOP(OP_LOCK, 0, av);
    // OPf_REF makes the array op deliver the array itself; in list context it would otherwise
    // deliver the elements.
    EXPECT_TRUE(av->op_flags & OPf_REF);
    Tarn_op_free(lock);
}

TEST_F(CkMiscTest, LvalueFunctionsModifyTheirOperands)
{
    Install({OP_UNDEF, OP_PREINC, OP_POSTDEC});
    // Three operators with nothing else in common share one rule: the operand is written to, so
    // the check marks it as modified.
    for (I32 type : {OP_UNDEF, OP_PREINC, OP_POSTDEC}) {
        OP *const v = Var("$v");
        OP *const o = Tarn_newUNOP(type, 0, v);
        EXPECT_TRUE(v->op_flags & OPf_MOD) << TL_op_name[type];
        Tarn_op_free(o);
    }
}

TEST_F(CkMiscTest, EachOnAnArrayBecomesTheArrayForm)
{
    Install({OP_EACH, OP_KEYS, OP_VALUES});
    // Covers lexical and package arrays, which reach the check as different op types. The function
    // pointer must change with the op type, or the hash version would run on an array.
    struct {
        I32 type;
        bool lexical;
        I32 becomes;
    } const cases[] = {
        {OP_EACH, true, OP_AEACH},   {OP_KEYS, false, OP_AKEYS}, {OP_VALUES, true, OP_AVALUES},
    };
    for (const auto &c : cases) {
        OP *const array = c.lexical ? Pad(OP_PADAV, Lexical("@a")) : Package(OP_RV2AV, "a");
        OP *const o = Tarn_newUNOP(c.type, 0, array);
        EXPECT_EQ(o->op_type, (unsigned)c.becomes) << TL_op_name[c.type];
        EXPECT_EQ(o->op_ppaddr, TL_ppaddr[c.becomes]);
        EXPECT_TRUE(array->op_flags & OPf_MOD) << "the operand check saw an array operand";
        Tarn_op_free(o);
    }
    OP *const hash = Pad(OP_PADHV, Lexical("%h"));
    OP *const keys = Tarn_newUNOP(OP_KEYS, 0, hash);
    // The hash form is the default, so the type has to come through unchanged.
    EXPECT_EQ(keys->op_type, (unsigned)OP_KEYS);
    Tarn_op_free(keys);
}

TEST_F(CkMiscTest, EachOfAScalarIsATypeError)
{
    Install({OP_KEYS});
    OP *const scalar = Var("$r");
    OP *o = nullptr;
    std::string out;
    OPBUILD_SYNTAX_ERRORS(out, o = Tarn_newUNOP(OP_KEYS, 0, scalar));
    EXPECT_NE(out.find("Type of arg 1 to keys must be hash or array (not private variable)"), std::string::npos) << out;
    // The error is queued and construction goes on, so an op is still returned and has to be
    // freed. It keeps its type, as there is no array to switch forms for.
    EXPECT_EQ(o->op_type, (unsigned)OP_KEYS);
    EXPECT_FALSE(scalar->op_flags & OPf_MOD) << "no further checks";
    Tarn_op_free(o);
}

static OP *S_element(I32 type, U8 priv = 0)
{
    // Shared by the delete and exists tests. It picks a hash or an array as container from the
    // type alone, so callers just name the op.
    OP *const container = OpBuildTest::Package(type == OP_HELEM || type == OP_HSLICE ? OP_RV2HV : OP_RV2AV, "c");
    OP *const subscript = type == OP_HELEM || type == OP_AELEM ? OpBuildTest::Const(1)
                                                               : Tarn_newLISTOP(OP_LIST, 0, OpBuildTest::Const(1), nullptr);
    // The operand order differs: an element has the container first and the subscript second,
    // while a slice has the subscript list first and the container last. A check that looks for
    // the container depends on this.
    OP *const o = type == OP_HELEM || type == OP_AELEM ? Tarn_newBINOP(type, 0, container, subscript)
                                                         : Tarn_newLISTOP(type, 0, subscript, container);
    // Set before the caller wraps the element, so that the outer check can see a mark such as
    // OPpLVAL_INTRO.
    o->op_private |= priv;
    return o;
}

TEST_F(CkMiscTest, DeleteOfElementsAndSlices)
{
    Install({OP_DELETE});
    // Two facts are encoded apart: OPf_SPECIAL stands for an array against a hash, and OPpSLICE
    // for a slice against one element. An array slice has both, a hash element neither.
    struct {
        I32 operand;
        U8 operand_private;
        bool special;
        U8 priv;
    } const cases[] = {
        {OP_HELEM, 0, false, 0},
        {OP_AELEM, 0, true, 0},
        {OP_HSLICE, 0, false, OPpSLICE},
        {OP_ASLICE, 0, true, OPpSLICE},
        {OP_HELEM, OPpLVAL_INTRO, false, OPpLVAL_INTRO},
    };
    for (const auto &c : cases) {
        OP *const elem = S_element(c.operand, c.operand_private);
        OP *const o = Tarn_newUNOP(OP_DELETE, 0, elem);
        EXPECT_EQ((o->op_flags & OPf_SPECIAL) != 0, c.special) << TL_op_name[c.operand];
        // Compared as a whole byte: the last row shows that the declaration mark of the operand
        // moves up to the delete, and the others that nothing else does.
        EXPECT_EQ(o->op_private, c.priv) << TL_op_name[c.operand];
        EXPECT_EQ(elem->op_type, (unsigned)OP_NULL) << "the delete does the element's work";
        // The nulled element keeps its former type here, so it can still be told what the operand
        // was.
        EXPECT_EQ(elem->op_targ, (PADOFFSET)c.operand);
        Tarn_op_free(o);
    }
}

TEST_F(CkMiscTest, DeleteOrExistsOfAPlainValueCroaks)
{
    Install({OP_DELETE, OP_EXISTS});
    std::string out;
    OPBUILD_CROAK_TEXT(out, Tarn_newUNOP(OP_DELETE, 0, Var("$x")));
    EXPECT_NE(out.find("delete argument is not a HASH or ARRAY element or slice"), std::string::npos) << out;
    // The slice would be accepted by delete, as the table above shows, but exists answers for one
    // element at a time and so refuses it.
    OPBUILD_CROAK_TEXT(out, Tarn_newUNOP(OP_EXISTS, 0, S_element(OP_HSLICE)));
    EXPECT_NE(out.find("exists argument is not a HASH or ARRAY element or a subroutine"), std::string::npos) << out;
}

TEST_F(CkMiscTest, ExistsOfElementsAndSubs)
{
    Install({OP_EXISTS});
    OP *const helem = S_element(OP_HELEM);
    OP *const h = Tarn_newUNOP(OP_EXISTS, 0, helem);
    // As with delete, the special flag tells an array from a hash; the element op below is nulled
    // because the exists does the lookup itself.
    EXPECT_FALSE(h->op_flags & OPf_SPECIAL);
    EXPECT_EQ(helem->op_type, (unsigned)OP_NULL);
    Tarn_op_free(h);

    OP *const a = Tarn_newUNOP(OP_EXISTS, 0, S_element(OP_AELEM));
    EXPECT_TRUE(a->op_flags & OPf_SPECIAL);
    Tarn_op_free(a);

    /* exists &name looks the sub up without calling it */
    GV *const gv = Tarn_gv_fetchpvn_flags("maybe_sub", 9, GVarg_ADD, SVt_PVCV);
    OP *const cv = Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, gv));
    // A call with no arguments: the entersub, a list, and the op that finds the sub as the sole
    // operand.
    OP *const call = Tarn_newUNOP(OP_ENTERSUB, 0, Tarn_newLISTOP(OP_LIST, 0, cv, nullptr));
    OP *const e = Tarn_newUNOP(OP_EXISTS, 0, call);
    EXPECT_TRUE(e->op_private & OPpEXISTS_SUB);
    EXPECT_EQ(call->op_type, (unsigned)OP_NULL);
    // The call remembers OP_RV2CV and not its own former type. This differs from the elements,
    // where op_targ keeps the type that the op had.
    EXPECT_EQ(call->op_targ, (PADOFFSET)OP_RV2CV);
    Tarn_op_free(e);
}

TEST_F(CkMiscTest, ShiftWithoutAnArrayTakesArgumentsOrArgv)
{
    Install({OP_SHIFT, OP_POP});
    GV *const saved_argv = TL_argvgv;
    TL_argvgv = Tarn_gv_fetchpvn_flags("ARGV", 4, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV);
    struct {
        I32 type;
        bool main_program;
    } const cases[] = {{OP_SHIFT, false}, {OP_POP, false}, {OP_SHIFT, true}};
    for (const auto &c : cases) {
        // The check tells the main program from a sub by this flag on the code being compiled. It
        // is read during construction and so can be cleared right after it.
        if (c.main_program)
            CvFLAGS(compcv) |= CVf_UNIQUE;
        OP *const o = Tarn_newOP(c.type, 0);
        CvFLAGS(compcv) &= ~CVf_UNIQUE;
        ASSERT_EQ(o->op_type, (unsigned)c.type);
        OP *const array = cUNOPx(o)->op_first;
        // The default array is a dereference over a constant glob, so the test goes down two
        // levels to find which glob was picked: TL_defgv holds @_, TL_argvgv holds @ARGV.
        ASSERT_EQ(array->op_type, (unsigned)OP_RV2AV);
        EXPECT_TRUE(array->op_flags & OPf_MOD);
        const SV *const gv = cSVOPx(cUNOPx(array)->op_first)->op_sv;
        EXPECT_EQ(gv, (SV *)(c.main_program ? TL_argvgv : TL_defgv)) << TL_op_name[c.type];
        EXPECT_EQ(Want(o), OPf_WANT_SCALAR);
        Tarn_op_free(o);
    }
    TL_argvgv = saved_argv;

    OP *const lexical = Pad(OP_PADAV, Lexical("@q"));
    // An array given explicitly goes through the same marking: modified by the call, with one
    // scalar as the result.
    OP *const o = Tarn_newUNOP(OP_SHIFT, 0, lexical);
    EXPECT_TRUE(lexical->op_flags & OPf_MOD);
    EXPECT_EQ(Want(o), OPf_WANT_SCALAR);
    Tarn_op_free(o);
}

TEST_F(CkMiscTest, ChopOfOneScalarBecomesTheScalarForm)
{
    Install({OP_CHOP, OP_CHOMP, OP_REFGEN});
    // The scalar form needs exactly one operand, and that operand must be a scalar. One array, or
    // two scalars, keep the list form.
    struct {
        const char *what;
        I32 type;
        int operands;
        bool array;
        I32 becomes;
    } const cases[] = {
        {"chop $x", OP_CHOP, 1, false, OP_SCHOP},
        {"chomp $x", OP_CHOMP, 1, false, OP_SCHOMP},
        {"\\$x", OP_REFGEN, 1, false, OP_SREFGEN},
        {"chop @a", OP_CHOP, 1, true, OP_CHOP},
        {"chop($x, $y)", OP_CHOP, 2, false, OP_CHOP},
    };
    for (const auto &c : cases) {
        OP *list = nullptr;
        OP *first = nullptr;
        for (int i = 0; i < c.operands; i++) {
            OP *const operand = c.array ? Pad(OP_PADAV, Lexical("@a")) : Var("$x");
            // The first operand is remembered because the list built around it may be reshaped by
            // the check.
            if (!first)
                first = operand;
            list = Tarn_append_elem(OP_LIST, list, operand);
        }
        OP *const o = Tarn_newUNOP(c.type, 0, list);
        ASSERT_EQ(o->op_type, (unsigned)c.becomes) << c.what;
        EXPECT_EQ(o->op_ppaddr, TL_ppaddr[c.becomes]) << c.what;
        // Marking the operand as modified does not depend on the choice of form. It holds for
        // taking a reference as well, since the reference allows later writes.
        EXPECT_TRUE(first->op_flags & OPf_MOD) << c.what;
        if (c.becomes != c.type) {
            /* the single operand, straight under the op */
            const OP *const ex_list = cUNOPx(o)->op_first;
            // The former list op stays in between, but its one remaining kid is the operand: the
            // pushmark is gone, as the scalar form takes its operand from the stack without a
            // mark.
            EXPECT_EQ(Kids(ex_list), std::vector<OP *>{first}) << c.what;
        }
        Tarn_op_free(o);
    }

    /* chop with no operand chops $_ */
    const PADOFFSET defsv = LexicalDefsv();
    OP *const bare = Tarn_newOP(OP_CHOMP, 0);
    // The default is filled in first and then counts as a single scalar, so the bare form ends up
    // as the scalar op as well.
    ASSERT_EQ(bare->op_type, (unsigned)OP_SCHOMP);
    EXPECT_EQ(cUNOPx(bare)->op_first->op_targ, defsv);
    Tarn_op_free(bare);
}

TEST_F(CkMiscTest, UnpackOfATemplateAloneUnpacksDefsv)
{
    Install({OP_UNPACK});
    const PADOFFSET defsv = LexicalDefsv();
    OP *const tmpl = ConstPV("A2");
    OP *const o = ListOp(OP_UNPACK, 0, {tmpl});
    const std::vector<OP *> kids = Kids(o);
    // The pushmark, the template and the added $_. The addition must also become op_last, which is
    // checked below.
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[1], tmpl);
    EXPECT_EQ(kids[2]->op_targ, defsv);
    EXPECT_EQ(cLISTOPx(o)->op_last, kids[2]);
    Tarn_op_free(o);

    OP *const data = Var("$data");
    OP *const two = ListOp(OP_UNPACK, 0, {ConstPV("N"), data});
    EXPECT_EQ(cLISTOPx(two)->op_last, data);
    Tarn_op_free(two);
}

TEST_F(CkMiscTest, FourArgumentSubstrModifiesItsString)
{
    Install({OP_SUBSTR});
    OP *const str = Var("$s");
    OP *const o = ListOp(OP_SUBSTR, 0, {str, Const(0), Const(1), ConstPV("x")});
    // The private byte holds the number of arguments, and the fourth, the replacement text, is
    // what turns the first into something to be written.
    EXPECT_EQ(o->op_private, 4);
    EXPECT_TRUE(str->op_flags & OPf_MOD);
    Tarn_op_free(o);

    OP *const str3 = Var("$s");
    // With three arguments the string is only read, so it must not be marked; any constant or
    // expression may stand there.
    OP *const three = ListOp(OP_SUBSTR, 0, {str3, Const(0), Const(1)});
    EXPECT_FALSE(str3->op_flags & OPf_MOD);
    Tarn_op_free(three);
}

TEST_F(CkMiscTest, BarewordHandlesOfChdirAndTruncate)
{
    Install({OP_CHDIR, OP_TRUNCATE});
    OP *const dir = Bareword("DIR");
    OP *const cd = Tarn_newUNOP(OP_CHDIR, 0, dir);
    // The operand stays a constant under the op, and the special flag tells the op to read it as a
    // handle name. The strict mark is cleared because a word used this way is not a stray string.
    EXPECT_TRUE(cd->op_flags & OPf_SPECIAL);
    EXPECT_FALSE(dir->op_private & OPpCONST_STRICT);
    Tarn_op_free(cd);

    OP *const fh = Bareword("FH");
    OP *const tr = ListOp(OP_TRUNCATE, 0, {fh, Const(10)});
    EXPECT_TRUE(tr->op_flags & OPf_SPECIAL);
    EXPECT_FALSE(fh->op_private & OPpCONST_STRICT);
    Tarn_op_free(tr);

    OP *const path = Var("$path");
    // The same op with an operand that is not a bareword: it is a path, so the flag must stay off.
    OP *const by_name = ListOp(OP_TRUNCATE, 0, {path, Const(0)});
    EXPECT_FALSE(by_name->op_flags & OPf_SPECIAL);
    Tarn_op_free(by_name);
}

TEST_F(CkMiscTest, EofOfEmptyParenthesesIsTheEndOfArgv)
{
    Install({OP_EOF});
    GV *const saved_argv = TL_argvgv;
    TL_argvgv = Tarn_gv_fetchpvn_flags("ARGV", 4, GVarg_ADD | GVarg_NOTQUAL, SVt_PVAV);
    // The stub is what empty parentheses leave behind, and it is the sole difference from the bare
    // eof tested at the end.
    OP *const o = Tarn_newUNOP(OP_EOF, 0, Op(OP_STUB));
    ASSERT_EQ(o->op_type, (unsigned)OP_EOF);
    EXPECT_TRUE(o->op_flags & OPf_SPECIAL);
    EXPECT_EQ(cSVOPx(cUNOPx(o)->op_first)->op_sv, (SV *)TL_argvgv);
    Tarn_op_free(o);
    TL_argvgv = saved_argv;

    OP *const plain = Tarn_newOP(OP_EOF, 0);
    EXPECT_FALSE(plain->op_flags & (OPf_KIDS | OPf_SPECIAL)) << "eof without parentheses: the last handle read";
    Tarn_op_free(plain);
}

TEST_F(CkMiscTest, SelectOfSeveralArgumentsIsTheSystemCall)
{
    // OP_RV2GV is listed too because the form with one argument puts such an op over the handle,
    // and its check then runs with strict refs in force.
    Install({OP_SELECT, OP_SSELECT, OP_RV2GV});
    // The number of operands decides: four of them turn the op into another type with its own
    // function, and a target slot is allotted for the result.
    OP *const o = ListOp(OP_SELECT, 0, {Var("$r"), Var("$w"), Var("$e"), Const(1)});
    EXPECT_EQ(o->op_type, (unsigned)OP_SSELECT);
    EXPECT_EQ(o->op_ppaddr, TL_ppaddr[OP_SSELECT]);
    EXPECT_NE(o->op_targ, 0u);
    Tarn_op_free(o);

    /* select of a handle expression under strict refs: the handle may be named by a string */
    TL_hints = HINT_STRICT_REFS;
    OP *const one = ListOp(OP_SELECT, 0, {Var("$fh")});
    EXPECT_EQ(one->op_type, (unsigned)OP_SELECT);
    // The first kid is the pushmark, so the converted handle is its sibling.
    OP *const rv2gv = cLISTOPx(one)->op_first->op_sibling;
    ASSERT_EQ(rv2gv->op_type, (unsigned)OP_RV2GV);
    EXPECT_FALSE(rv2gv->op_private & HINT_STRICT_REFS);
    Tarn_op_free(one);
}

TEST_F(CkMiscTest, OpenDuplicatingABarewordHandle)
{
    Install({OP_OPEN});
    // Of the three modes just ">&" frees the last word from strictness, since there it names a
    // handle to duplicate. The append form ">>&" is not included, and after "<" the word is an
    // ordinary string.
    struct {
        const char *mode;
        bool strict_kept;
    } const cases[] = {{">&", false}, {">>&", true}, {"<", true}};
    for (const auto &c : cases) {
        OP *const target = Bareword("STDOUT");
        OP *const o = ListOp(OP_OPEN, 0, {Bareword("DUP"), ConstPV(c.mode), target});
        EXPECT_EQ((target->op_private & OPpCONST_STRICT) != 0, c.strict_kept) << c.mode;
        Tarn_op_free(o);
    }
}

TEST_F(CkMiscTest, ExecWithAProgramBlock)
{
    Install({OP_EXEC});
    // The grammar treats the first operand like a print handle and puts a glob lookup over it. The
    // check has to take that lookup away, so that the value of the variable is used as it is.
    OP *const prog = Tarn_newUNOP(OP_RV2GV, 0, Var("$prog"));
    OP *const o = ListOp(OP_EXEC, OPf_STACKED, {prog, Package(OP_RV2AV, "args")});
    EXPECT_EQ(prog->op_type, (unsigned)OP_NULL) << "the program is a value, not a handle";
    Tarn_op_free(o);
}

/* ---- sort, grep, map, split, join and glob. ---- */

std::vector<OP *> g_peeped;
// Takes the place of the optimiser through TL_peepp and just notes where it was asked to start. It
// leaves the op chain alone, so the tests can examine the links that the check has made.
void S_record_peep(OP *o)
{
    g_peeped.push_back(o);
}

// Adds the recorded optimiser and builders for block operands. These checks link and optimise a
// block themselves, so what matters is how often the optimiser ran and from which op.
class CkListTest : public CkMiscTest {
  public:
    void SetUp() override
    {
        CkMiscTest::SetUp();
        saved_peepp = TL_peepp;
        TL_peepp = S_record_peep;
        // The vector is global and outlives a fixture, so entries of an earlier test have to be
        // dropped.
        g_peeped.clear();
    }
    // Restores the optimiser before the base fixture is torn down, so that the recorder is not
    // used outside these tests.
    void TearDown() override
    {
        TL_peepp = saved_peepp;
        CkMiscTest::TearDown();
    }
    /* A block as the grammar leaves it after the sort or grep keyword: a null op over the block. */
    static OP *BlockArg(OP *block) { return Tarn_newUNOP(OP_NULL, 0, block); }
    // The form of a block that needs no enter and leave of its own, here with a single op as its
    // body.
    static OP *Scope(OP *body) { return Tarn_newLISTOP(OP_SCOPE, 0, body, nullptr); }
    // Uses package variables and not lexicals, because the variables that a sort block compares
    // are package ones.
    static OP *Cmp(I32 type, const char *left, const char *right)
    {
        return Tarn_newBINOP(type, 0, Package(OP_RV2SV, left), Package(OP_RV2SV, right));
    }
    // The counterpart of Warnings for queued syntax errors: construction goes on after them, so
    // code can still hand back an op through a captured variable.
    template <typename F> std::string Errors(F code)
    {
        std::string out;
        OPBUILD_SYNTAX_ERRORS(out, code());
        return out;
    }
    // The optimiser in force before SetUp replaced it.
    Tarn_peep_t saved_peepp;
};

/* ---- sort. ---- */

TEST_F(CkListTest, StandardComparisonBlocksBecomeFlags)
{
    Install({OP_SORT});
    // The order of the operands gives the direction: $b before $a adds OPpSORT_DESCEND. A string
    // comparison of $a with $b is the default order and therefore leaves 0.
    struct {
        I32 cmp;
        const char *left, *right;
        U8 flags;
    } const cases[] = {
        {OP_NCMP, "a", "b", OPpSORT_NUMERIC},
        {OP_NCMP, "b", "a", OPpSORT_NUMERIC | OPpSORT_DESCEND},
        {OP_I_NCMP, "a", "b", OPpSORT_NUMERIC | OPpSORT_INTEGER},
        {OP_SCMP, "a", "b", 0},
        {OP_SCMP, "b", "a", OPpSORT_DESCEND},
    };
    for (const auto &c : cases) {
        OP *const list = Package(OP_RV2AV, "list");
        OP *const o = ListOp(OP_SORT, OPf_STACKED, {BlockArg(Scope(Cmp(c.cmp, c.left, c.right))), list});
        EXPECT_EQ(o->op_private, c.flags) << TL_op_name[c.cmp] << " " << c.left;
        // Both flags describe a comparison block. With the block replaced by private bits they
        // must go too, or the op would look for a block that is no longer among its kids.
        EXPECT_FALSE(o->op_flags & (OPf_STACKED | OPf_SPECIAL));
        const std::vector<OP *> kids = Kids(o);
        // The pushmark and the list are left.
        ASSERT_EQ(kids.size(), 2u) << "the block is gone";
        EXPECT_EQ(kids[1], list);
        EXPECT_EQ(Want(list), OPf_WANT_LIST);
        EXPECT_TRUE(g_peeped.empty());
        Tarn_op_free(o);
    }
    // Looked up without the flag to create, so both globs must already exist. They stay marked as
    // used more than once even though the block that named them has been removed.
    EXPECT_TRUE(GvFLAGS(Tarn_gv_fetchpvn_flags("a", 1, 0, SVt_PV)) & GVf_MULTI);
    EXPECT_TRUE(GvFLAGS(Tarn_gv_fetchpvn_flags("b", 1, 0, SVt_PV)) & GVf_MULTI);
}

TEST_F(CkListTest, OtherSortBlocksRunInline)
{
    Install({OP_SORT});
    // Each row misses the shortcut in one way: wrong names, one name on both sides, the right
    // names in another package, or an operator that gives a truth value and not an order.
    struct {
        const char *what;
        OP *(*block)(void);
    } const cases[] = {
        {"other variables", [] { return Cmp(OP_NCMP, "x", "y"); }},
        {"the same variable twice", [] { return Cmp(OP_NCMP, "a", "a"); }},
        {"another package's a and b", [] { return Cmp(OP_NCMP, "Other::a", "Other::b"); }},
        {"another comparison", [] { return Cmp(OP_SLT, "a", "b"); }},
    };
    for (const auto &c : cases) {
        // Reset for each row, as the test expects exactly one call of the optimiser per sort.
        g_peeped.clear();
        OP *const body = c.block();
        OP *const block = Scope(body);
        OP *const arg = BlockArg(block);
        OP *const o = ListOp(OP_SORT, OPf_STACKED, {arg, Package(OP_RV2AV, "list")});
        EXPECT_EQ(o->op_private, 0) << c.what;
        EXPECT_TRUE(o->op_flags & OPf_STACKED) << c.what;
        EXPECT_TRUE(o->op_flags & OPf_SPECIAL) << c.what;
        EXPECT_EQ(Kids(o).size(), 3u) << c.what;
        EXPECT_EQ(arg->op_next, arg) << "the sort calls the block itself";
        EXPECT_EQ(Want(arg), OPf_WANT_SCALAR);
        // A null op_next stops the run of the block and so returns to the sort, which starts it
        // anew for each comparison.
        EXPECT_EQ(block->op_next, nullptr) << "the block's chain ends at the block";
        ASSERT_EQ(g_peeped.size(), 1u);
        // Operands run before their operator: the comparison's left operand is a variable lookup,
        // and its glob op below comes first of all.
        const OP *const first_leaf = cUNOPx(cBINOPx(body)->op_first)->op_first;
        EXPECT_EQ(g_peeped[0], first_leaf) << "optimised from its first op";
        Tarn_op_free(o);
    }
}

TEST_F(CkListTest, SortBlockWithItsOwnScopeLosesItsLeave)
{
    Install({OP_SORT});
    OP *const enter = Op(OP_ENTER);
    OP *const cmp = Cmp(OP_NCMP, "x", "y");
    // A block that needs its own scope arrives as enter, body and leave, not as a scope op.
    OP *const leave = Tarn_newLISTOP(OP_LEAVE, 0, enter, cmp);
    OP *const o = ListOp(OP_SORT, OPf_STACKED, {BlockArg(leave), Package(OP_RV2AV, "list")});
    EXPECT_EQ(leave->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(leave->op_next, leave);
    // The chain is cut one op earlier than in the scope form, since the leave has been nulled and
    // must not be reached. The chain still begins at the enter, as the recorded op shows.
    EXPECT_EQ(cmp->op_next, nullptr) << "the comparison ends the block";
    ASSERT_EQ(g_peeped.size(), 1u);
    EXPECT_EQ(g_peeped[0], enter);
    EXPECT_TRUE(o->op_flags & OPf_SPECIAL);
    Tarn_op_free(o);
}

TEST_F(CkListTest, SortBySubInAVariable)
{
    Install({OP_SORT});
    // Below the null op there is a variable and neither a scope nor a leave. So the sort stays
    // stacked but not special, and there is no block to link or optimise.
    OP *const arg = BlockArg(Var("$by"));
    OP *const o = ListOp(OP_SORT, OPf_STACKED, {arg, Package(OP_RV2AV, "list")});
    EXPECT_EQ(arg->op_type, (unsigned)OP_NULL);
    EXPECT_TRUE(o->op_flags & OPf_STACKED);
    EXPECT_FALSE(o->op_flags & OPf_SPECIAL);
    EXPECT_TRUE(g_peeped.empty());
    Tarn_op_free(o);
}

TEST_F(CkListTest, SortPragmaChoosesTheAlgorithm)
{
    Install({OP_SORT});
    // This fixture does not derive from the one that sets up the hints glob, so the test makes its
    // own here and restores the former at the end.
    GV *const saved = TL_hintgv;
    TL_hintgv = (GV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVGV));
    Tarn_gv_init(TL_hintgv, TL_defstash, "\010", 1, 0);
    GvHV(TL_hintgv) = (HV *)Tarn_newSV_type(SVt_PVHV);
    // The bits are translated one by one: 0x100 gives stable, 0x1 gives quicksort, and 0x101 gives
    // both. In the last row the hash holds 0x100, but the hints do not mark it as in use, so it is
    // ignored.
    struct {
        IV hint;
        bool localized;
        U8 flags;
    } const cases[] = {
        {0x100, true, OPpSORT_STABLE}, {0x1, true, OPpSORT_QSORT}, {0x101, true, OPpSORT_QSORT | OPpSORT_STABLE},
        {0x100, false, 0},
    };
    for (const auto &c : cases) {
        // The same key is written again in each round, so the op built next sees just the value of
        // its own row.
        hv_store(GvHV(TL_hintgv), "sort", 4, Tarn_newSViv(c.hint), 0);
        TL_hints = c.localized ? HINT_LOCALIZE_HH : 0;
        OP *const o = ListOp(OP_SORT, 0, {Package(OP_RV2AV, "list")});
        EXPECT_EQ(o->op_private, c.flags) << c.hint;
        Tarn_op_free(o);
    }
    TL_hintgv = saved;
}

TEST_F(CkListTest, SortFlattensEveryListOperand)
{
    Install({OP_SORT});
    OP *const first = Package(OP_RV2AV, "x"), *const second = Package(OP_RV2AV, "y");
    // No block and no stacked flag, so the first operand is data like the second and must not be
    // skipped when list context is given out.
    OP *const o = ListOp(OP_SORT, 0, {first, second});
    EXPECT_EQ(Want(first), OPf_WANT_LIST);
    EXPECT_EQ(Want(second), OPf_WANT_LIST);
    Tarn_op_free(o);
}

/* ---- grep and map. ---- */

TEST_F(CkListTest, GrepBlockIsRunByTheIteratingOp)
{
    Install({OP_GREPSTART});
    OP *const body = Var("$x");
    OP *const block = Scope(body);
    OP *const list = Package(OP_RV2AV, "list");
    OP *const o = ListOp(OP_GREPSTART, OPf_STACKED, {BlockArg(block), list});
    // The check returns a new op on top: the starting op sets up the list, and the one returned
    // loops over it.
    ASSERT_EQ(o->op_type, (unsigned)OP_GREPWHILE);
    EXPECT_EQ(o->op_ppaddr, TL_ppaddr[OP_GREPWHILE]);
    OP *const start = cLOGOPx(o)->op_first;
    EXPECT_EQ(start->op_type, (unsigned)OP_GREPSTART);
    EXPECT_EQ(start->op_ppaddr, TL_ppaddr[OP_GREPSTART]);
    // The stacked flag is used up once the block has been found. The special flag takes over and
    // tells the starting op that a block is present.
    EXPECT_FALSE(start->op_flags & OPf_STACKED);
    EXPECT_TRUE(start->op_flags & OPf_SPECIAL);
    EXPECT_EQ(cLOGOPx(o)->op_other, body) << "each element runs the block from its first op";
    // Together with op_other this closes the loop: from the iterating op to the first op of the
    // block, and from the end of the block back again for the next element.
    EXPECT_EQ(block->op_next, o) << "and comes back to the iterating op";
    EXPECT_NE(o->op_targ, 0u);
    EXPECT_EQ(o->op_private, 0);
    // Assigning to $_ in the block changes the elements of the list, so the list has to be treated
    // as modifiable.
    EXPECT_TRUE(list->op_flags & OPf_MOD) << "the elements are aliased";
    ASSERT_EQ(g_peeped.size(), 1u);
    Tarn_op_free(o);
}

TEST_F(CkListTest, MapOfAnExpression)
{
    Install({OP_MAPSTART});
    OP *const expr = Tarn_newBINOP(OP_ADD, 0, Var("$a"), Var("$b"));
    // With no stacked flag the first operand is an expression. It is looped through in the same
    // way as a block, but the optimiser is not called on it separately.
    OP *const o = ListOp(OP_MAPSTART, 0, {expr, Package(OP_RV2AV, "list")});
    ASSERT_EQ(o->op_type, (unsigned)OP_MAPWHILE);
    OP *const start = cLOGOPx(o)->op_first;
    EXPECT_EQ(start->op_type, (unsigned)OP_MAPSTART);
    // The op type stays OP_MAPSTART while the function is the one of grep, so type and function
    // pointer differ here on purpose and must not be brought into line.
    EXPECT_EQ(start->op_ppaddr, TL_ppaddr[OP_GREPSTART]) << "map starts as grep does";
    EXPECT_EQ(cLOGOPx(o)->op_other, cBINOPx(expr)->op_first) << "each element runs the expression from its first op";
    EXPECT_EQ(expr->op_next, o);
    EXPECT_TRUE(g_peeped.empty());
    Tarn_op_free(o);
}

TEST_F(CkListTest, GrepSharesALexicalDefsv)
{
    Install({OP_GREPSTART});
    const PADOFFSET defsv = Lexical("$_");
    OP *const o = ListOp(OP_GREPSTART, 0, {Var("$x"), Package(OP_RV2AV, "list")});
    ASSERT_EQ(o->op_type, (unsigned)OP_GREPWHILE);
    OP *const start = cLOGOPx(o)->op_first;
    // Both ops carry the mark and the slot, because the starting op sets the first element and the
    // iterating op the later ones.
    EXPECT_EQ(o->op_private, OPpGREP_LEX);
    EXPECT_EQ(start->op_private, OPpGREP_LEX);
    EXPECT_EQ(o->op_targ, defsv);
    EXPECT_EQ(start->op_targ, defsv);
    // Two ops name a slot that neither owns, so both are cleared before the tree is freed.
    o->op_targ = start->op_targ = 0;
    Tarn_op_free(o);
}

TEST_F(CkListTest, GrepArgumentErrors)
{
    Install({OP_GREPSTART});
    OP *o = nullptr;
    // A block but no list. The check gives up early, and so the op is still the starting one and
    // no iterating op has been made.
    std::string out = Errors([&] { o = ListOp(OP_GREPSTART, OPf_STACKED, {BlockArg(Scope(Var("$x")))}); });
    EXPECT_NE(out.find("Not enough arguments for grep"), std::string::npos) << out;
    EXPECT_EQ(o->op_type, (unsigned)OP_GREPSTART);
    Tarn_op_free(o);

    // Stacked promises a block, but a bare variable lies below the null op, as when a comma was
    // left out after an expression.
    out = Errors([&] { o = ListOp(OP_GREPSTART, OPf_STACKED, {BlockArg(Var("$x")), Package(OP_RV2AV, "l")}); });
    EXPECT_NE(out.find("Missing comma after first argument to grep function"), std::string::npos) << out;
    Tarn_op_free(o);
}

/* ---- split and join. ---- */

TEST_F(CkListTest, SplitFillsInItsStringAndLimit)
{
    Install({OP_SPLIT});
    const PADOFFSET defsv = Lexical("$_");
    OP *const pattern = S_pattern_op(OP_MATCH);
    OP *const o = ListOp(OP_SPLIT, 0, {pattern});
    std::vector<OP *> kids = Kids(o);
    // Indexes start at 0 here: unlike the other list operators in these tests, a finished split
    // has the pattern and not a pushmark as its first kid.
    ASSERT_EQ(kids.size(), 3u) << "the ex-pushmark is gone";
    EXPECT_EQ(kids[0], pattern);
    // The match is retyped in place, so that it hands its pattern to the split and does not match
    // against $_ itself.
    EXPECT_EQ(pattern->op_type, (unsigned)OP_PUSHRE);
    EXPECT_EQ(pattern->op_ppaddr, TL_ppaddr[OP_PUSHRE]);
    EXPECT_EQ(kids[1]->op_targ, defsv);
    ASSERT_EQ(kids[2]->op_type, (unsigned)OP_CONST);
    // The limit filled in is 0, and it is a real operand, so the running op finds three of them in
    // every case tested here.
    EXPECT_EQ(SvIV(cSVOPx(kids[2])->op_sv), 0);
    for (OP *k : kids)
        EXPECT_EQ(Want(k), OPf_WANT_SCALAR);
    EXPECT_EQ(cLISTOPx(o)->op_last, kids[2]);
    Tarn_op_free(o);

    OP *const str = Var("$s"), *const limit = Var("$n");
    // With all three given nothing is added, and the operands must be the same ops in the same
    // order.
    OP *const full = ListOp(OP_SPLIT, 0, {S_pattern_op(OP_MATCH), str, limit});
    kids = Kids(full);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[1], str);
    EXPECT_EQ(kids[2], limit);
    Tarn_op_free(full);
}

TEST_F(CkListTest, SplitDiagnostics)
{
    Install({OP_SPLIT});
    OP *o = nullptr;
    // The modifier has an effect on a match but none on a split, so it draws a warning and not an
    // error, and the op is built as usual.
    const std::string warned = Warnings([&] { o = ListOp(OP_SPLIT, 0, {S_pattern_op(OP_MATCH, PMf_GLOBAL), Var("$s")}); });
    EXPECT_NE(warned.find("Use of /g modifier is meaningless in split"), std::string::npos) << warned;
    Tarn_op_free(o);

    // The pattern, the string and the limit make three, so the second constant is one too many.
    std::string out = Errors([&] { o = ListOp(OP_SPLIT, 0, {S_pattern_op(OP_MATCH), Var("$s"), Const(2), Const(3)}); });
    EXPECT_NE(out.find("Too many arguments for split"), std::string::npos) << out;
    Tarn_op_free(o);

    out = Errors([&] { o = ListOp(OP_SPLIT, OPf_STACKED, {S_pattern_op(OP_MATCH), Var("$s")}); });
    EXPECT_NE(out.find("Missing comma after first argument to split function"), std::string::npos) << out;
    Tarn_op_free(o);
}

TEST_F(CkListTest, JoinOnAPatternWarns)
{
    Install({OP_JOIN});
    OP *o = nullptr;
    std::string out = Warnings([&] { o = ListOp(OP_JOIN, 0, {S_pattern_op(OP_MATCH), Package(OP_RV2AV, "l")}); });
    EXPECT_NE(out.find("/STRING/ should probably be written as \"STRING\""), std::string::npos) << out;
    // The warning is advice: the join is kept with the pattern as its separator operand.
    EXPECT_EQ(o->op_type, (unsigned)OP_JOIN);
    Tarn_op_free(o);

    out = Warnings([&] { o = ListOp(OP_JOIN, 0, {ConstPV(","), Package(OP_RV2AV, "l")}); });
    EXPECT_EQ(out, "");
    Tarn_op_free(o);
}

/* ---- glob. ---- */

TEST_F(CkListTest, GlobCallsAnImportedGlobSubWithItsIndex)
{
    Install({OP_GLOB});
    GV *const gv = Tarn_gv_fetchpvn_flags("glob", 4, GVarg_ADD | GVarg_NOTQUAL, SVt_PVCV);
    // The glob is shared beyond this test, so its code pointer is put aside here, without giving
    // up the reference, and put back at the end.
    CV *const saved_cv = GvCV(gv);
    GvCV(gv) = (CV *)Tarn_newSV_type(SVt_PVCV);
    GvFLAGS(gv) |= GVf_IMPORTED_CV;
    // Read before the op is built, because the check uses the current number and then raises the
    // counter. A call site thus gets a number of its own.
    const IV index = TL_glob_index;

    OP *const pattern = ConstPV("*.c");
    OP *const o = ListOp(OP_GLOB, 0, {pattern});
    // The glob op is nulled and put over the call, with its former type in op_targ, so the tree
    // still shows where the call came from.
    ASSERT_EQ(o->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(o->op_targ, (PADOFFSET)OP_GLOB);
    OP *const call = cUNOPx(o)->op_first;
    ASSERT_EQ(call->op_type, (unsigned)OP_ENTERSUB);
    EXPECT_TRUE(call->op_flags & OPf_STACKED);
    const std::vector<OP *> args = Kids(cUNOPx(call)->op_first);
    // The mark, the pattern, the index constant and the op that finds the sub, in this order. The
    // index goes in behind the pattern, so the sub receives it as its last argument.
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0]->op_type, (unsigned)OP_PUSHMARK);
    EXPECT_EQ(args[0]->op_ppaddr, TL_ppaddr[OP_PUSHMARK]);
    EXPECT_EQ(args[1], pattern);
    ASSERT_EQ(args[2]->op_type, (unsigned)OP_CONST);
    EXPECT_EQ(SvIV(cSVOPx(args[2])->op_sv), index);
    EXPECT_EQ(args[3]->op_type, (unsigned)OP_RV2CV);
    EXPECT_EQ(cSVOPx(cUNOPx(args[3])->op_first)->op_sv, (SV *)gv);
    EXPECT_EQ(TL_glob_index, index + 1);
    Tarn_op_free(o);

    /* no pattern: $_ */
    const PADOFFSET defsv = Lexical("$_");
    // With no operand the default must be added before the index is: if the index were appended
    // first, it would arrive in the place of the pattern.
    OP *const bare = ListOp(OP_GLOB, 0, {});
    const std::vector<OP *> bare_args = Kids(cUNOPx(cUNOPx(bare)->op_first)->op_first);
    ASSERT_EQ(bare_args.size(), 4u);
    EXPECT_EQ(bare_args[1]->op_targ, defsv);
    Tarn_op_free(bare);

    // Gives up the sub made for this test before the former pointer goes back, and then clears the
    // mark, so that later lookups no longer see an override.
    SvREFCNT_dec(GvCV(gv));
    GvCV(gv) = saved_cv;
    GvFLAGS(gv) &= ~GVf_IMPORTED_CV;
}

} // namespace
