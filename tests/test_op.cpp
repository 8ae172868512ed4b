// test_op.cpp: op construction, list building, threading, freeing and nulling, block scoping and program
// completion; the run-time functions of the statement and plumbing ops, run on chains built by hand.
#include <algorithm>
#include <vector>

#include "stackutil.h"
#include "toke.h"
#include "op_build.h"

namespace {

/* Ops for these tests are built on a compiling pad of their own, with the constant check routine
   (not built yet) replaced by the trivial one, and a peephole hook that only records its argument. */
OP *g_peeped;
// A null g_peeped after a test shows that completion did not hand an op to the peephole stage;
// SetUp clears it so that a value from an earlier test cannot pass for a new one.
void S_record_peep(OP *o)
{
    g_peeped = o;
}

// Addresses of the ops passed to the free hook, in the order they came. The records may be gone by
// the time a test looks, so the entries are counted or compared but must not be followed. Each
// test clears the vector just before it installs the hook, so that the count covers the frees
// under test and not the building.
std::vector<OP *> g_freed;
void S_record_free(OP *o)
{
    g_freed.push_back(o);
}

// The fixture runs each test inside one save-stack scope with a fresh pad. Whatever it changes in
// interpreter globals is either undone by LEAVE or kept in a member and put back by hand in
// TearDown, since the tables and hooks outlive the test.
class OpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ck_const = TL_check[OP_CONST];
        TL_check[OP_CONST] = Tarn_ck_null;
        saved_peepp = TL_peepp;
        TL_peepp = S_record_peep;
        g_peeped = nullptr;
        g_freed.clear();
        // Taken before ENTER and the saves below, so that the last check in TearDown proves that
        // LEAVE unwound all of them and that the test left no save entry behind.
        floor = TL_savestack_ix;
        ENTER;
        SAVECOMPPAD();
        // Must come before the new pad is made: it records the name pointer as it is now, and
        // LEAVE puts that value back.
        SAVESPTR(TL_comppad_name);
        padlist = Tarn_pad_new(0);
    }
    void TearDown() override
    {
        // The hook and mask go first. A test that stops at a failed ASSERT may leave TL_op_mask
        // pointing at its own local array, which no longer exists here, and frees made during
        // teardown should not be recorded.
        TL_opfreehook = nullptr;
        TL_op_mask = nullptr;
        LEAVE;
        // The pads are released after LEAVE, when the previous pad is current again. The
        // references held by the list's elements are dropped by hand from the last to index 0,
        // then the list's own; with an empty list AvFILLp is -1 and the loop does not run.
        AV *const pl = PADLIST_AV(padlist);
        for (SSize_t i = AvFILLp(pl); i >= 0; i--)
            SvREFCNT_dec(AvARRAY(pl)[i]);
        SvREFCNT_dec(pl);
        TL_check[OP_CONST] = saved_ck_const;
        TL_peepp = saved_peepp;
        EXPECT_EQ(TL_savestack_ix, floor);
    }

    // The op takes over the single reference of the new value, so freeing the op frees the value
    // as well. The constructor goes through the check entry that SetUp replaced.
    static OP *Const(IV iv) { return Tarn_newSVOP(OP_CONST, 0, Tarn_newSViv(iv)); }

    /* A statement op, as the statement builder will make it: a COP with nothing owned. */
    static OP *Statement()
    {
        // Zeroed memory leaves the fields not set here null, so freeing finds nothing to release.
        // The op links to itself, the same state a constructor gives a leaf that is not yet
        // threaded.
        COP *const cop = (COP *)Tarn_safesyscalloc(1, sizeof(COP));
        cop->op_type = OP_NEXTSTATE;
        cop->op_ppaddr = TL_ppaddr[OP_NEXTSTATE];
        cop->op_next = (OP *)cop;
        return (OP *)cop;
    }

    // Lists the direct kids in sibling order. The flag is tested first because op_first has no
    // meaning in an op without kids. A pushmark counts as a kid, so an OP_LIST of two elements
    // gives three entries.
    static std::vector<OP *> Kids(OP *o)
    {
        std::vector<OP *> kids;
        if (o->op_flags & OPf_KIDS)
            for (OP *k = cLISTOPx(o)->op_first; k; k = k->op_sibling)
                kids.push_back(k);
        return kids;
    }

    Tarn_check_t saved_ck_const;
    Tarn_peep_t saved_peepp;
    PADLIST *padlist;
    // Save-stack depth before the test's scope was opened.
    I32 floor;
};

TEST_F(OpTest, LeafConstructorsThreadToThemselvesAndTakeTheirArgumentWord)
{
    // The argument word carries two bytes: the low one becomes op_flags and the next one
    // op_private. Here 0x12 << 8 must come out as a private value of 0x12 and leave the
    // parentheses flag alone below it.
    OP *const stub = Tarn_newOP(OP_STUB, OPf_PARENS | (0x12 << 8));
    EXPECT_EQ(stub->op_type, (unsigned)OP_STUB);
    EXPECT_EQ(stub->op_ppaddr, TL_ppaddr[OP_STUB]);
    EXPECT_EQ(stub->op_next, stub);
    EXPECT_EQ(stub->op_flags, OPf_PARENS);
    EXPECT_EQ(stub->op_private, 0x12);

    /* const always yields one scalar */
    SV *const sv = Tarn_newSViv(7);
    OP *const c = Tarn_newSVOP(OP_CONST, 0, sv);
    EXPECT_EQ(cSVOPx(c)->op_sv, sv);
    // The constructor was given flags of 0, so the scalar want bits can only have been added on
    // the way.
    EXPECT_EQ(c->op_flags & OPf_WANT, OPf_WANT_SCALAR);
    EXPECT_EQ(c->op_next, c);

    /* a list op uses only the low byte of the flags */
    OP *const l = Tarn_newLISTOP(OP_LINESEQ, 0x1ff, nullptr, nullptr);
    // Of 0x1ff the low byte 0xff is kept. The bit 0x100 would be private bit 1 under the rule for
    // leaf constructors above, but here it is dropped.
    EXPECT_EQ(l->op_flags, 0xff);
    EXPECT_EQ(l->op_private, 0);

    // A second reference keeps the value alive past its op, so the count can still be read: 2 now,
    // 1 once the op has released its own.
    SvREFCNT_inc(sv);
    Tarn_op_free(c);
    EXPECT_EQ(SvREFCNT(sv), 1u) << "the op owned one reference";
    SvREFCNT_dec(sv);
    Tarn_op_free(stub);
    Tarn_op_free(l);
}

TEST_F(OpTest, AnEmptyListHoldsOnlyItsPushmark)
{
    OP *const list = Tarn_newLISTOP(OP_LIST, 0, nullptr, nullptr);
    ASSERT_TRUE(list->op_flags & OPf_KIDS);
    OP *const first = cLISTOPx(list)->op_first;
    // An OP_LIST gets a pushmark even when both operands are null, so it has the kids flag set and
    // its first and last kid are the same op.
    EXPECT_EQ(first->op_type, (unsigned)OP_PUSHMARK);
    EXPECT_EQ(cLISTOPx(list)->op_last, first);
    EXPECT_EQ(first->op_sibling, nullptr);
    // Null marks an op with kids whose execution order has not been worked out. A leaf differs: it
    // points to itself.
    EXPECT_EQ(list->op_next, nullptr) << "not threaded yet";
    Tarn_op_free(list);
}

TEST_F(OpTest, ListBuildersKeepThePushmarkFirstAndParenthesesApart)
{
    OP *const a = Const(1), *const b = Const(2), *const c = Const(3), *const d = Const(4);

    // Neither operand is a list, so a new one is built around them: pushmark, a, b.
    OP *list = Tarn_append_elem(OP_LIST, a, b);
    ASSERT_EQ(list->op_type, (unsigned)OP_LIST);
    EXPECT_EQ(Kids(list), (std::vector<OP *>{cLISTOPx(list)->op_first, a, b}));

    /* growing an unparenthesised list */
    EXPECT_EQ(Tarn_append_elem(OP_LIST, list, c), list);
    // The same list op came back, with c linked behind the old last kid. op_last has to move
    // along, because the next append starts from it.
    EXPECT_EQ(cLISTOPx(list)->op_last, c);

    /* prepending goes after the pushmark */
    EXPECT_EQ(Tarn_prepend_elem(OP_LIST, d, list), list);
    // The order is now pushmark, d, a, b, c. The pushmark has to stay in front because it runs
    // first and marks where the list's values begin on the stack.
    std::vector<OP *> kids = Kids(list);
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(kids[0]->op_type, (unsigned)OP_PUSHMARK);
    EXPECT_EQ(kids[1], d);
    EXPECT_EQ(kids[4], c);

    /* a list written in parentheses becomes one element of a new outer list */
    Tarn_sawparens(list);
    OP *const e = Const(5);
    // The same call extended the list in place a few lines up. With the parentheses noted it must
    // not, or (d, a, b, c) and e would melt into one flat list; the result is pushmark, list, e.
    OP *const outer = Tarn_append_elem(OP_LIST, list, e);
    ASSERT_NE(outer, list);
    kids = Kids(outer);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0]->op_type, (unsigned)OP_PUSHMARK);
    EXPECT_EQ(kids[1], list);
    EXPECT_EQ(kids[2], e);

    /* null operands give the other one */
    EXPECT_EQ(Tarn_append_elem(OP_LIST, nullptr, e), e);
    EXPECT_EQ(Tarn_prepend_elem(OP_LIST, outer, nullptr), outer);
    EXPECT_EQ(Tarn_append_list(OP_LIST, nullptr, cLISTOPx(outer)), outer);

    g_freed.clear();
    TL_opfreehook = S_record_free;
    Tarn_op_free(outer);
    EXPECT_EQ(g_freed.size(), 9u) << "two lists, two pushmarks, five constants";
}

TEST_F(OpTest, PrependingIntoAnEmptyListMakesItsLastKid)
{
    OP *const list = Tarn_newLISTOP(OP_LIST, 0, nullptr, nullptr);
    OP *const a = Const(1);
    Tarn_prepend_elem(OP_LIST, a, list);
    // In an empty list op_last is the pushmark, so a prepend that lands behind it must also move
    // op_last. Were it left on the pushmark, the next append would link b there and cut a out of
    // the chain.
    EXPECT_EQ(cLISTOPx(list)->op_last, a);
    /* appending then follows the new element, not the pushmark */
    OP *const b = Const(2);
    Tarn_append_elem(OP_LIST, list, b);
    EXPECT_EQ(Kids(list).size(), 3u);
    EXPECT_EQ(a->op_sibling, b);
    Tarn_op_free(list);
}

TEST_F(OpTest, PrependAndAppendListOnOtherTypes)
{
    OP *const a = Const(1), *const b = Const(2), *const c = Const(3), *const d = Const(4);

    /* a list op without kids gets its first as its last too */
    OP *const seq = Tarn_newLISTOP(OP_LINESEQ, 0, nullptr, nullptr);
    // Unlike OP_LIST, a sequence built from null operands gets no pushmark and stays without kids.
    EXPECT_FALSE(seq->op_flags & OPf_KIDS);
    Tarn_prepend_elem(OP_LINESEQ, a, seq);
    EXPECT_TRUE(seq->op_flags & OPf_KIDS);
    EXPECT_EQ(cLISTOPx(seq)->op_first, a);
    EXPECT_EQ(cLISTOPx(seq)->op_last, a);
    // There is no pushmark to skip in this type, so the new kid goes to the very front and op_last
    // stays on a.
    Tarn_prepend_elem(OP_LINESEQ, b, seq);
    EXPECT_EQ(Kids(seq), (std::vector<OP *>{b, a}));

    /* joining two sequences: the second's record goes, its kids follow */
    OP *const seq2 = Tarn_newLISTOP(OP_LINESEQ, 0, c, d);
    // Installed before the join, so that any op freed by the join itself would show up in the
    // record.
    g_freed.clear();
    TL_opfreehook = S_record_free;
    // After this call seq2 must not be used: its record is released and c and d belong to seq.
    EXPECT_EQ(Tarn_append_list(OP_LINESEQ, cLISTOPx(seq), cLISTOPx(seq2)), seq);
    EXPECT_TRUE(g_freed.empty()) << "the joined list's record is released without freeing its kids";
    EXPECT_EQ(Kids(seq), (std::vector<OP *>{b, a, c, d}));
    EXPECT_EQ(cLISTOPx(seq)->op_last, d);
    Tarn_op_free(seq);
    // One sequence and the four constants; the record of seq2 went earlier without passing the
    // hook.
    EXPECT_EQ(g_freed.size(), 5u);
}

TEST_F(OpTest, ConvertNullsThePushmarkOfTypesThatTakeNoMark)
{
    OP *const a = Const(1);
    // A single op is first made into a list, which brings a pushmark with it, and the list is then
    // turned into the requested type. OP_LINESEQ does not consume a mark, so a live pushmark would
    // leave one behind on the mark stack.
    OP *const o = Tarn_convert(OP_LINESEQ, OPf_PARENS, a);
    ASSERT_EQ(o->op_type, (unsigned)OP_LINESEQ);
    EXPECT_TRUE(o->op_flags & OPf_PARENS);
    OP *const first = cLISTOPx(o)->op_first;
    EXPECT_EQ(first->op_type, (unsigned)OP_NULL);
    // A nulled op keeps its former type in op_targ. The op also stays in the sibling chain, so the
    // links to a need no repair.
    EXPECT_EQ(first->op_targ, (PADOFFSET)OP_PUSHMARK);
    EXPECT_EQ(first->op_sibling, a);
    Tarn_op_free(o);
}

// Results of the constructors called inside TARN_CATCH, kept outside the test function so that
// they can be read after the block.
OP *g_leaf, *g_bin;

/* A check routine that replaces its op by a threaded leaf: nothing is folded. */
OP *S_ck_to_leaf(OP *o)
{
    // The routine owns the op it is given. Freeing it takes the constant operand along, and the
    // constructor must go on with the returned op, as the old address is no longer valid.
    Tarn_op_free(o);
    return Tarn_newOP(OP_STUB, 0);
}

/* A check routine that changes its op's type. */
OP *S_ck_retype(OP *o)
{
    // The type and the run-time function are changed together, since S_run calls op_ppaddr and
    // does not look at op_type.
    o->op_type = OP_SUBTRACT;
    o->op_ppaddr = TL_ppaddr[OP_SUBTRACT];
    return o;
}

TEST_F(OpTest, CheckRoutineResultsThatAreNotFolded)
{
    /* not and add may be folded; a fold would reach the folder, which is not built yet and croaks */
    Tarn_check_t const saved_not = TL_check[OP_NOT], saved_add = TL_check[OP_ADD];
    TL_check[OP_NOT] = S_ck_to_leaf;
    TL_check[OP_ADD] = S_ck_retype;
    // The catch turns a croak into a nonzero level. Level 0 therefore shows that neither
    // constructor went on to the folder after its check routine had changed or replaced the op.
    int level;
    TARN_CATCH(level, {
        g_leaf = Tarn_newUNOP(OP_NOT, 0, Const(1));
        g_bin = Tarn_newBINOP(OP_ADD, 0, Const(1), Const(2));
    });
    OP *const leaf = g_leaf, *const bin = g_bin;
    // Restored before the first ASSERT, because a failing ASSERT returns from the test at once and
    // would leave the replaced entries in the table for later tests.
    TL_check[OP_NOT] = saved_not;
    TL_check[OP_ADD] = saved_add;
    ASSERT_EQ(level, 0);
    EXPECT_EQ(leaf->op_type, (unsigned)OP_STUB);
    ASSERT_EQ(bin->op_type, (unsigned)OP_SUBTRACT);
    EXPECT_EQ(cBINOPx(bin)->op_last, nullptr) << "the constructor sets last only for the type it made";
    // The low two bits of op_private carry the operand count here.
    EXPECT_EQ(bin->op_private & 3, 2) << "two operands";
    // op_last is null in this op, so the second operand is reached as the sibling of the first.
    EXPECT_EQ(cBINOPx(bin)->op_first->op_sibling->op_type, (unsigned)OP_CONST);
    Tarn_op_free(leaf);
    Tarn_op_free(bin);
}

TEST_F(OpTest, AMaskedTypeIsFreedAndRefused)
{
    // One byte for each op type, zero meaning allowed. The array is local, so TL_op_mask must be
    // reset before the function returns.
    char mask[MAXO] = {};
    mask[OP_CONST] = 1;
    TL_op_mask = mask;
    SV *const sv = Tarn_newSViv(1);
    // The count is 2 now: one reference for the test and one that is handed to the constructor.
    // The constructor does not return an op, so it must release the second one itself before it
    // croaks, or it would leak.
    SvREFCNT_inc(sv);
    std::string err;
    TARN_CROAK_TEXT(err, Tarn_newSVOP(OP_CONST, 0, sv));
    TL_op_mask = nullptr;
    EXPECT_NE(err.find("'constant item' trapped by operation mask"), std::string::npos) << err;
    EXPECT_EQ(SvREFCNT(sv), 1u) << "the refused op was freed with its value";
    SvREFCNT_dec(sv);
}

TEST_F(OpTest, TargetsComeFromThePadAndGoBackWithTheOp)
{
    /* time needs a target */
    OP *const o = Tarn_newOP(OP_TIME, OPf_WANT_SCALAR);
    OP *const o2 = Tarn_newOP(OP_TIME, OPf_WANT_SCALAR);
    // Read while the op is alive; after the free below this number is the one way left to find the
    // slot.
    const PADOFFSET targ = o->op_targ;
    ASSERT_GT(targ, 0u);
    // The two ops need slots of their own, as both could be in use at the same time; they are
    // handed out in sequence.
    EXPECT_EQ(o2->op_targ, targ + 1);
    EXPECT_TRUE(SvPADTMP(TL_curpad[targ]));
    Tarn_op_free(o);
    // Giving the slot back clears the temporary mark but leaves a value in the pad, so the slot
    // can still be looked at.
    EXPECT_FALSE(SvPADTMP(TL_curpad[targ]));
    OP *const again = Tarn_newOP(OP_TIME, OPf_WANT_SCALAR);
    // o2 still holds targ + 1, so the search has to go back below the highest slot in use to find
    // this one.
    EXPECT_EQ(again->op_targ, targ) << "a slot given back below the last one handed out is reused";
    Tarn_op_free(again);
    Tarn_op_free(o2);
}

TEST_F(OpTest, NullingKeepsKidsAndIsDoneOnce)
{
    OP *const a = Const(1);
    OP *const list = Tarn_newLISTOP(OP_LIST, OPf_PARENS, a, nullptr);
    OP *const pushmark = cLISTOPx(list)->op_first;
    Tarn_op_null(list);
    EXPECT_EQ(list->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(list->op_ppaddr, TL_ppaddr[OP_NULL]);
    EXPECT_EQ(list->op_targ, (PADOFFSET)OP_LIST);
    // Nulling changes the type, the run-time function and op_targ. The kids flag must survive,
    // because both threading and freeing reach the kids through it.
    EXPECT_EQ(list->op_flags, OPf_PARENS | OPf_KIDS);
    EXPECT_EQ(Kids(list), (std::vector<OP *>{pushmark, a}));

    // Without a check for an op that is already null, this second call would store OP_NULL in
    // op_targ and the original type, OP_LIST, would be lost.
    Tarn_op_null(list);
    EXPECT_EQ(list->op_targ, (PADOFFSET)OP_LIST) << "nulling a null op changes nothing";

    /* an op with a target gives the slot back */
    OP *const s = Tarn_newOP(OP_TIME, 0);
    const PADOFFSET targ = s->op_targ;
    // op_targ holds the pad slot before the call and the old type after it. The slot must
    // therefore be given back before the field is overwritten, or its number would be lost.
    Tarn_op_null(s);
    EXPECT_EQ(s->op_targ, (PADOFFSET)OP_TIME);
    EXPECT_FALSE(SvPADTMP(TL_curpad[targ]));

    g_freed.clear();
    TL_opfreehook = S_record_free;
    Tarn_op_free(list);
    Tarn_op_free(s);
    // The list, its pushmark, the constant and the nulled time op: a nulled op is still freed with
    // its kids and still reaches the hook.
    EXPECT_EQ(g_freed.size(), 4u);
}

TEST_F(OpTest, LateFreeKeepsTheRecordUntilReleased)
{
    OP *const o = Tarn_newOP(OP_STUB, 0);
    // With this bit set, freeing does the clean-up and sets op_latefreed but leaves the memory in
    // place, which is why the checks below may still read the record.
    o->op_latefree = 1;
    g_freed.clear();
    TL_opfreehook = S_record_free;
    Tarn_op_free(o);
    EXPECT_TRUE(o->op_latefreed);
    EXPECT_EQ(g_freed.size(), 1u);
    Tarn_op_free(o);
    EXPECT_EQ(g_freed.size(), 1u) << "already freed: nothing more happens";
    // With the bit cleared, the next free releases the memory. The clean-up is not repeated, so
    // the hook count stays at 1, and o must not be read after that.
    o->op_latefree = 0;
    Tarn_op_free(o); /* now the record goes */
    EXPECT_EQ(g_freed.size(), 1u);
}

TEST_F(OpTest, FreeingReleasesWhatEachKindOwns)
{
    /* values held by value ops and by a transliteration with a UTF-8 table */
    SV *const name = Tarn_newSVpvn("method", 6);
    SV *const table = Tarn_newSVpvn("table", 5);
    // Each value has a count of 2 from here on, one reference for the test and one that its op
    // takes over; the checks at the end expect 1.
    SvREFCNT_inc(name);
    SvREFCNT_inc(table);
    Tarn_check_t const saved = TL_check[OP_TRANS];
    TL_check[OP_TRANS] = Tarn_ck_null; /* its own check routine is not built yet */
    OP *const method = Tarn_newSVOP(OP_METHOD_NAMED, 0, name);
    OP *const trans = Tarn_newSVOP(OP_TRANS, 0, table);
    trans->op_private |= OPpTRANS_FROM_UTF;
    // This mark is what tells freeing that the op holds a counted value. The FROM_UTF bit does not
    // settle it, as the unmapped op below shows.
    OpTRANS_MAPPED_on(trans);
    TL_check[OP_TRANS] = saved;
    /* flagged UTF-8 by the lexer, but still holding its byte table: the table goes with it */
    short *tbl;
    // A zeroed buffer of 256 shorts that the op takes over; the test must not release it.
    Newxz(tbl, 256, short);
    TL_check[OP_TRANS] = Tarn_ck_null;
    OP *const unmapped = Tarn_newPVOP(OP_TRANS, 0, (char *)tbl);
    // Both UTF-8 bits are set but the mapped mark is not. If freeing went by these bits alone, it
    // would treat the plain buffer as a counted value and change memory that is not a reference
    // count.
    unmapped->op_private |= OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF;
    TL_check[OP_TRANS] = saved;
    Tarn_op_free(unmapped);
    Tarn_op_free(method);
    Tarn_op_free(trans);
    EXPECT_EQ(SvREFCNT(name), 1u);
    EXPECT_EQ(SvREFCNT(table), 1u);
    SvREFCNT_dec(name);
    SvREFCNT_dec(table);

    /* a loop exit owns its label text only when it has a literal label */
    char *const label = Tarn_savepv("OUTER");
    // No flags means a literal label, and the buffer comes from Tarn_savepv, so the op may release
    // it.
    Tarn_op_free(Tarn_newPVOP(OP_LAST, 0, label)); /* the buffer goes with the op */
    static char not_owned[] = "not owned";
    // Each flag is tried without the other, because either one alone must keep the buffer from
    // being released. Static storage did not come from the allocator, so a release would go wrong
    // here.
    for (U8 flags : {(U8)OPf_SPECIAL, (U8)OPf_STACKED}) {
        OP *const o = Tarn_newPVOP(OP_NEXT, flags, not_owned);
        Tarn_op_free(o); /* releasing the buffer here would free memory the op never owned */
    }
    EXPECT_STREQ(not_owned, "not owned");
}

TEST_F(OpTest, AnOpQueuedOnTheSaveStackIsFreedAtScopeEnd)
{
    OP *const o = Tarn_newLISTOP(OP_LIST, 0, Const(1), nullptr);
    g_freed.clear();
    TL_opfreehook = S_record_free;
    ENTER;
    // From here the save stack owns the op and the test must not free it. The ENTER above gives it
    // a scope of its own, so the LEAVE below handles this entry and not the fixture's.
    SAVEFREEOP(o);
    EXPECT_TRUE(g_freed.empty());
    LEAVE;
    // The list, its pushmark and the constant.
    EXPECT_EQ(g_freed.size(), 3u);
}

/* A once-only match registered on its package's reset list. */
struct ResetList {
    // The test owns the one reference to the hash and drops it at the end; the magic hangs on the
    // hash and goes with it.
    HV *stash;
    MAGIC *mg;
};

// Builds the reset list in the form the freeing code works on: magic of type ':' on the package
// hash, whose mg_ptr is an array of match ops. The ops and the hash point at each other without
// holding counts, so an op that is freed has to be taken out of the array.
ResetList S_reset_list(PMOP **ops, U32 count)
{
    ResetList r;
    r.stash = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    r.mg = Tarn_sv_magicext(MUTABLE_SV(r.stash), nullptr, ':', nullptr, nullptr, 0);
    PMOP **array;
    // The array needs an allocation of its own, and ops cannot be used directly: the list is
    // released when its last entry is forgotten, and ops is a local array of the caller.
    Newx(array, count, PMOP *);
    Copy(ops, array, count, PMOP *);
    r.mg->mg_ptr = (char *)array;
    // The length is in bytes and not in entries: three matches give 3 * sizeof(PMOP *), and one
    // entry left gives sizeof(PMOP *).
    r.mg->mg_len = (I32)(count * sizeof(PMOP *));
    // The way back from a match to its list: the freeing code starts with the op and has to find
    // the hash whose list names it.
    for (U32 i = 0; i < count; i++)
        ops[i]->op_pmstashstartu.op_pmstash = r.stash;
    return r;
}

// Makes a match op straight from zeroed memory, without a pattern behind it. PMf_ONCE is the flag
// that makes it a member of a reset list.
PMOP *S_once_match(void)
{
    PMOP *const pm = (PMOP *)Tarn_safesyscalloc(1, sizeof(PMOP));
    pm->op_type = OP_MATCH;
    pm->op_ppaddr = TL_ppaddr[OP_MATCH];
    pm->op_next = (OP *)pm;
    pm->op_pmflags = PMf_ONCE;
    return pm;
}

TEST_F(OpTest, ASharedTreeIsFreedByItsLastOwner)
{
    PMOP *const m1 = S_once_match(), *const m2 = S_once_match(), *const other = S_once_match();
    // The foreign match sits between the two that belong to the tree, so removal has to take
    // entries from both sides of it and close the gap: {m1, other, m2} becomes {other}.
    PMOP *ops[3] = {m1, other, m2};
    ResetList r = S_reset_list(ops, 3);

    /* a sub body shared by two owners: leavesub over a list holding the two matches */
    OP *const body = Tarn_newLISTOP(OP_LINESEQ, 0, (OP *)m1, nullptr);
    Tarn_append_elem(OP_LINESEQ, body, (OP *)m2);
    OP *const root = Tarn_newLISTOP(OP_LEAVESUB, 0, body, nullptr);
    root->op_private |= OPpREFCOUNTED;
    // Two owners, so two frees are needed. The count lives in op_targ of the root, where the check
    // below reads it.
    OpREFCNT_set(root, 2);
    // Makes a match inside the tree the last successful one, to see that the first free clears
    // this pointer too.
    TL_curpm = m2;

    g_freed.clear();
    TL_opfreehook = S_record_free;
    // This free just lowers the count from 2 to 1, yet the matches must already be forgotten: the
    // tree lives on, but its entries leave the reset list.
    Tarn_op_free(root);
    EXPECT_TRUE(g_freed.empty()) << "another owner keeps the tree";
    EXPECT_EQ(root->op_targ, 1u);
    ASSERT_EQ(r.mg->mg_len, (I32)sizeof(PMOP *)) << "the tree's matches left the reset list";
    EXPECT_EQ(((PMOP **)(void *)r.mg->mg_ptr)[0], other);
    EXPECT_EQ(TL_curpm, nullptr) << "the last match was forgotten too";

    Tarn_op_free(root);
    // The root, the sequence and the two matches.
    EXPECT_EQ(g_freed.size(), 4u);

    /* forgetting the last entry frees the list */
    Tarn_op_free((OP *)other);
    // An empty array would be of no use, so the pointer and the length go back to nothing
    // together.
    EXPECT_EQ(r.mg->mg_ptr, nullptr);
    EXPECT_EQ(r.mg->mg_len, 0);
    SvREFCNT_dec(r.stash);
}

TEST_F(OpTest, ScopeWithoutParensNullsTheLeadingStatements)
{
    struct Case {
        // Number of statement ops in front of the constant, and how many of them, counted from the
        // front, must be null afterwards. The last case shows the limit: of three statements two
        // are nulled and the third stays.
        int statements;
        int nulled;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}};
    for (const Case &c : cases) {
        OP *seq = nullptr;
        std::vector<OP *> stmts;
        for (int i = 0; i < c.statements; i++) {
            stmts.push_back(Statement());
            seq = Tarn_append_elem(OP_LINESEQ, seq, stmts.back());
        }
        seq = Tarn_append_elem(OP_LINESEQ, seq, Const(1));
        // With no statements the append gets a null and the constant and returns the constant
        // itself. It is wrapped here so that Tarn_scope gets a sequence in each case and changes
        // it in place.
        if (seq->op_type != OP_LINESEQ)
            seq = Tarn_newLISTOP(OP_LINESEQ, 0, seq, nullptr);
        OP *const o = Tarn_scope(seq);
        ASSERT_EQ(o, seq);
        EXPECT_EQ(o->op_type, (unsigned)OP_SCOPE);
        EXPECT_EQ(o->op_ppaddr, TL_ppaddr[OP_SCOPE]);
        for (int i = 0; i < c.statements; i++) {
            const bool nulled = i < c.nulled;
            EXPECT_EQ(stmts[i]->op_type, nulled ? (unsigned)OP_NULL : (unsigned)OP_NEXTSTATE) << c.statements << " " << i;
            if (nulled) {
                // The nulled statement remembers what it was; for {3, 2} this is checked for
                // statements 0 and 1, while number 2 is still OP_NEXTSTATE.
                EXPECT_EQ(stmts[i]->op_targ, (PADOFFSET)OP_NEXTSTATE);
            }
        }
        Tarn_op_free(o);
    }
}

TEST_F(OpTest, ScopeGivesEnterAndLeaveWhenTheBlockNeedsThem)
{
    OP *const stmt = Statement();
    // The parentheses flag on the sequence is what asks for a full block here; the sequences of
    // the test above lack it and become a plain OP_SCOPE.
    OP *const seq = Tarn_newLISTOP(OP_LINESEQ, OPf_PARENS, stmt, Const(1));
    OP *const o = Tarn_scope(seq);
    EXPECT_EQ(o->op_type, (unsigned)OP_LEAVE);
    std::vector<OP *> kids = Kids(o);
    ASSERT_EQ(kids.size(), 3u);
    // Enter goes in front of the existing kids, so it runs before the first statement, and leave,
    // being the parent, runs after them all.
    EXPECT_EQ(kids[0]->op_type, (unsigned)OP_ENTER);
    EXPECT_EQ(kids[1], stmt);
    EXPECT_EQ(stmt->op_type, (unsigned)OP_NEXTSTATE) << "the statement resets the block's stack";
    Tarn_op_free(o);

    /* an op that is not a sequence gets a scope around it */
    OP *const c = Const(2);
    OP *const wrapped = Tarn_scope(c);
    EXPECT_EQ(wrapped->op_type, (unsigned)OP_SCOPE);
    EXPECT_EQ(cLISTOPx(wrapped)->op_first, c);
    Tarn_op_free(wrapped);
    // A missing block passes through as null and no scope is built around nothing.
    EXPECT_EQ(Tarn_scope(nullptr), nullptr);
}

TEST_F(OpTest, ABlockGetsItsOwnHintsAndWarningsUntilItEnds)
{
    // A warnings buffer is one STRLEN with the number of bytes, followed by the bytes themselves;
    // here the length 3 and then "abc".
    STRLEN *const bits = (STRLEN *)malloc(sizeof(STRLEN) + 3);
    bits[0] = 3;
    memcpy(bits + 1, "abc", 3);
    STRLEN *const saved_warnings = TL_compiling.cop_warnings;
    const U32 saved_hints = TL_hints;
    GV *const saved_hintgv = TL_hintgv;
    TL_hintgv = fake_glob(); /* the hints hash a block's end gives back */
    GvHV(TL_hintgv) = MUTABLE_HV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV)));
    TL_compiling.cop_warnings = bits;
    TL_hints = HINT_BLOCK_SCOPE | HINT_STRICT_REFS;

    // Returns the save-stack index to unwind to. The hints and the copied warnings stay in force
    // until LEAVE_SCOPE is called with it.
    const int floor_ix = Tarn_block_start(1);
    EXPECT_EQ(TL_hints, (U32)HINT_STRICT_REFS) << "the block starts without needing a scope";
    STRLEN *const copy = TL_compiling.cop_warnings;
    // The pointer has to differ: with a shared buffer, a change made inside the block would also
    // reach the enclosing code.
    ASSERT_NE(copy, bits);
    EXPECT_EQ(copy[0], 3u);
    EXPECT_EQ(memcmp(copy + 1, "abc", 3), 0);
    // A hint switched on inside the block, which must be gone after the unwinding below.
    TL_hints |= HINT_INTEGER;
    LEAVE_SCOPE(floor_ix);
    EXPECT_EQ(TL_compiling.cop_warnings, bits) << "the copy went with the block";
    EXPECT_EQ(TL_hints, (U32)(HINT_BLOCK_SCOPE | HINT_STRICT_REFS));

    /* the markers are not copied */
    TL_compiling.cop_warnings = (STRLEN *)8;
    // A small value such as 8 is not the address of a buffer. Reading a length through it would
    // access invalid memory, so the pointer itself has to be passed on unchanged.
    const int floor2 = Tarn_block_start(0);
    EXPECT_EQ(TL_compiling.cop_warnings, (STRLEN *)8);
    LEAVE_SCOPE(floor2);

    free(bits);
    TL_compiling.cop_warnings = saved_warnings;
    TL_hints = saved_hints;
    TL_hintgv = saved_hintgv;
}

TEST_F(OpTest, AnEmptyMainProgramLeavesNoRoot)
{
    // These globals belong to the interpreter, so the test puts the old values back when it is
    // done.
    OP *const saved_root = TL_main_root, *const saved_start = TL_main_start;
    TL_main_root = nullptr;
    TL_main_start = nullptr;
    TL_in_eval = 0;
    // Any non-null pointer will do: it makes the null check below prove that completion cleared
    // the field.
    TL_compcv = (CV *)&TL_sv_undef;
    // Kept because completion sets TL_comppad_name to null; the fixture's value is put back below.
    AV *const names = TL_comppad_name;
    Tarn_newPROG(Tarn_newOP(OP_STUB, 0));
    EXPECT_EQ(TL_main_root, nullptr);
    EXPECT_EQ(TL_main_start, nullptr);
    EXPECT_EQ(TL_compcv, nullptr);
    EXPECT_EQ(TL_comppad_name, nullptr);
    // An empty program has nothing to run, so the peephole hook must not be called either.
    EXPECT_EQ(g_peeped, nullptr);
    TL_comppad_name = names;
    TL_main_root = saved_root;
    TL_main_start = saved_start;
}

TEST_F(OpTest, AnEvalIsThreadedInPostfixOrder)
{
    /* lineseq(a, list(pushmark, b, c), d) under leaveeval */
    OP *const a = Const(1), *const b = Const(2), *const c = Const(3), *const d = Const(4);
    OP *const list = Tarn_newLISTOP(OP_LIST, 0, b, c);
    OP *const pushmark = cLISTOPx(list)->op_first;
    OP *seq = Tarn_newLISTOP(OP_LINESEQ, 0, a, list);
    Tarn_append_elem(OP_LINESEQ, seq, d);

    // A nonzero value sends Tarn_newPROG down its eval path, where the tree goes to TL_eval_root
    // and not to TL_main_root. The added bit must reappear as OPf_SPECIAL on the root.
    TL_in_eval = 1 | EVAL_KEEPERR;
    TL_eval_root = nullptr;
    Tarn_newPROG(seq);
    OP *const root = TL_eval_root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->op_type, (unsigned)OP_LEAVEEVAL);
    EXPECT_TRUE(root->op_flags & OPf_SPECIAL) << "the eval keeps $@";
    EXPECT_TRUE(root->op_private & OPpREFCOUNTED);
    EXPECT_EQ(root->op_targ, 1u);

    std::vector<OP *> order;
    // The walk ends because the root, which runs last, has a null op_next. Without proper
    // threading a leaf would still link to itself and the loop would not end.
    for (OP *o = TL_eval_start; o; o = o->op_next)
        order.push_back(o);
    // Each op comes after its kids: the list after its pushmark, b and c, the sequence after a,
    // the list and d, and the root at the very end.
    EXPECT_EQ(order, (std::vector<OP *>{a, pushmark, b, c, list, d, seq, root}));
    EXPECT_EQ(g_peeped, TL_eval_start);

    /* a second completion of the same eval does nothing */
    OP *const extra = Const(5);
    // TL_eval_root is already set, so the call returns without taking the op; extra remains the
    // test's and is freed here.
    Tarn_newPROG(extra);
    EXPECT_EQ(TL_eval_root, root);
    Tarn_op_free(extra);

    // The root has a count of 1, so this frees the whole tree. The two globals would point at
    // freed ops afterwards and are cleared.
    Tarn_op_free(root);
    TL_eval_root = nullptr;
    TL_eval_start = nullptr;
    TL_in_eval = 0;
}

/* ---- The run-time convention and the statement ops, on chains built by hand. ---- */

/* Runs a chain of ops from its first op until an op returns null. */
void S_run(OP *start)
{
    // A run-time function takes no argument: it finds its op through TL_op and returns the op to
    // run next. TL_op therefore has to be set before each call, and it is null when the run ends.
    TL_op = start;
    while ((TL_op = TL_op->op_ppaddr()))
        ;
}

OP *g_chain_last;
/* Links ops into a chain in the order given, the last one ending the run. */
OP *S_chain(std::initializer_list<OP *> ops)
{
    // Overwrites op_next of each op, including the self-link of a leaf. The list must hold at
    // least one op, since the last one is written to after the loop.
    OP *prev = nullptr, *first = nullptr;
    for (OP *o : ops) {
        if (prev)
            prev->op_next = o;
        else
            first = o;
        prev = o;
    }
    prev->op_next = nullptr;
    g_chain_last = prev;
    return first;
}

/* Test ops with run-time functions of their own. */
SV *g_made;
// Leaves one new mortal on the value stack, which a later op is expected to drop and release. The
// extra reference makes its count 2, so 1 afterwards means that the mortal's own reference went
// and the value can still be examined.
OP *S_pp_push_new_mortal(void)
{
    dSP;
    g_made = Tarn_sv_newmortal();
    SvREFCNT_inc(g_made); /* the test watches whether the mortal's own reference goes */
    XPUSHs(g_made);
    PUTBACK;
    return TL_op->op_next;
}

// Writes into the value on top of the stack without moving the stack pointer, so it changes
// whatever variable the op before it pushed.
OP *S_pp_set42(void)
{
    Tarn_sv_setiv(*TL_stack_sp, 42);
    return TL_op->op_next;
}

// Pushes the pad's own value, set to 9, and not a copy. The caller has to put a valid slot number
// into op_targ first.
OP *S_pp_push_padtmp(void)
{
    dSP;
    SV *const sv = TL_curpad[TL_op->op_targ];
    Tarn_sv_setiv(sv, 9);
    XPUSHs(sv);
    PUTBACK;
    return TL_op->op_next;
}

// Builds the op without a constructor or check routine. The tests release it with Safefree, so a
// pad slot stored in op_targ has to be given back separately.
OP *S_custom(Tarn_ppaddr_t fn)
{
    OP *const o = (OP *)Tarn_safesyscalloc(1, sizeof(OP));
    o->op_type = OP_CUSTOM;
    o->op_ppaddr = fn;
    return o;
}

/* ---- The ops of a unit being compiled. ---- */

TEST_F(OpTest, AUnitHoldsItsOpsUntilAFinishedTreeOrAFreeTakesThem)
{
    // Tarn_lex_start ties the new parser to this scope; it ends at the LEAVE that matches this
    // ENTER.
    ENTER;
    Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpvn("", 0)), nullptr, false);
    yy_parser *const unit = TL_parser;
    OP *const a = Tarn_newOP(OP_PUSHMARK, 0);
    OP *const b = Const(1);
    OP *const seq = Tarn_newLISTOP(OP_LINESEQ, 0, a, b);
    for (OP *o : {a, b, seq})
        EXPECT_TRUE(Tarn_op_unit_holds(unit, o)) << TL_op_name[o->op_type];

    /* a record made bigger is held at its new address; freed, it leaves the unit */
    OP *grown = Tarn_newLISTOP(OP_LIST, 0, nullptr, nullptr);
    // Fetched before the record moves, because the pushmark is looked up again after the list is
    // gone.
    OP *const mark = cLISTOPx(grown)->op_first;
    // The record may move, so the old address must not be used again and the result replaces it.
    grown = Tarn_op_realloc(grown, sizeof(LOOP));
    EXPECT_TRUE(Tarn_op_unit_holds(unit, grown));
    Tarn_op_free(grown);
    // The two pointers are stale here. They serve as addresses to look up and must not be
    // followed.
    EXPECT_FALSE(Tarn_op_unit_holds(unit, grown));
    EXPECT_FALSE(Tarn_op_unit_holds(unit, mark));

    /* a finished tree is no longer the unit's, kids and all */
    Tarn_op_unit_finished(seq);
    for (OP *o : {a, b, seq})
        EXPECT_FALSE(Tarn_op_unit_holds(unit, o)) << TL_op_name[o->op_type];

    /* many ops: the set grows and loses none */
    std::vector<OP *> many, kept;
    // Of these 1000 ops the 334 whose index is a multiple of 3 are freed, and 666 stay. Removing
    // entries between the remaining ones checks that a lookup still finds what was stored around a
    // removed one.
    for (int i = 0; i < 1000; i++)
        many.push_back(Tarn_newOP(OP_STUB, 0));
    for (size_t i = 0; i < many.size(); i++) {
        if (i % 3)
            kept.push_back(many[i]);
        else
            Tarn_op_free(many[i]);
    }
    for (OP *o : kept)
        EXPECT_TRUE(Tarn_op_unit_holds(unit, o));

    /* a parser that ends hands what its unit still holds to the enclosing one */
    ENTER;
    Tarn_lex_start(Tarn_sv_2mortal(Tarn_newSVpvn("", 0)), nullptr, false);
    yy_parser *const inner = TL_parser;
    OP *const left = Tarn_newOP(OP_STUB, 0);
    // A new op goes to the innermost parser's unit and to that one alone.
    EXPECT_TRUE(Tarn_op_unit_holds(inner, left));
    EXPECT_FALSE(Tarn_op_unit_holds(unit, left));
    // Ends the inner parser. Its unit still holds one op, which must pass to the enclosing unit,
    // or nobody would be left to free it.
    LEAVE;
    ASSERT_EQ(TL_parser, unit);
    EXPECT_TRUE(Tarn_op_unit_holds(unit, left));
    kept.push_back(left);

    /* abandoned, the unit releases each op it holds once, and no other */
    g_freed.clear();
    TL_opfreehook = S_record_free;
    Tarn_op_unit_abandon(unit);
    TL_opfreehook = nullptr;
    // The order of release does not matter, so both sides are sorted. Comparing whole vectors also
    // catches an op freed twice or one that was not in the unit. The addresses in kept are stale
    // by now and are merely compared.
    std::sort(kept.begin(), kept.end());
    std::sort(g_freed.begin(), g_freed.end());
    EXPECT_EQ(g_freed, kept);
    LEAVE;
    // seq left the unit when it was finished, so abandoning the unit did not touch it.
    Tarn_op_free(seq);
}

// Adds the state of the run-time stacks to the fixture. Its TearDown works in reverse: temporaries
// go first, then the stacks are checked, and the base fixture unwinds the save stack last.
class RunTest : public OpTest {
protected:
    void SetUp() override
    {
        OpTest::SetUp();
        // Depths are kept as slot counts and not as pointers, because a stack that grows may move
        // in memory.
        base_depth = TL_stack_sp - TL_stack_base;
        mark_depth = TL_markstack_ptr - TL_markstack;
        cx_depth = cxstack_ix;
        TL_curcop = &TL_compiling;
        // Raises the floor for temporaries, so that FREETMPS in TearDown releases those of this
        // test and no earlier ones.
        SAVETMPS;
    }
    void TearDown() override
    {
        FREETMPS;
        // Values left on the value stack are simply dropped. Marks and context records are checked
        // instead, so a test that leaves a mark has to pop it itself.
        TL_stack_sp = TL_stack_base + base_depth;
        EXPECT_EQ(TL_markstack_ptr - TL_markstack, mark_depth);
        EXPECT_EQ(cxstack_ix, cx_depth);
        TL_curcop = &TL_compiling;
        OpTest::TearDown();
    }
    /* The values above the stack depth the test started with. */
    std::vector<SV *> Results() { return std::vector<SV *>(TL_stack_base + base_depth + 1, TL_stack_sp + 1); }

    // TL_stack_sp addresses the last value pushed, so the first result lies one slot above
    // base_depth; when nothing was pushed, Results is empty.
    SSize_t base_depth, mark_depth;
    I32 cx_depth;
};

TEST_F(RunTest, ConstAndPushmarkFollowTheStackRules)
{
    OP *const c1 = Const(1), *const c2 = Const(2), *const c3 = Const(3);
    OP *const pm = Tarn_newOP(OP_PUSHMARK, 0);
    // The pushmark runs last, so its mark records the depth after three pushes.
    S_run(S_chain({c1, c2, c3, pm}));
    std::vector<SV *> r = Results();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], cSVOPx(c1)->op_sv) << "pushed as it is, no copy";
    EXPECT_EQ(r[2], cSVOPx(c3)->op_sv);
    EXPECT_EQ(*TL_markstack_ptr, (I32)(base_depth + 3)) << "the mark is a depth in slots";
    // Nothing in this chain consumes the mark, so it is popped by hand to pass the balance check
    // in TearDown.
    TL_markstack_ptr--;
    for (OP *o : {c1, c2, c3, pm}) {
        // Restores the self-link, so that op_next does not refer to a neighbour already freed by
        // this loop.
        o->op_next = o;
        Tarn_op_free(o);
    }
}

TEST_F(RunTest, TheKidsOfANulledOpStillRun)
{
    OP *const list = Tarn_newLISTOP(OP_LIST, 0, Const(7), nullptr);
    Tarn_op_null(list);
    /* thread it as a program would be: the ex-list runs after its kids and does nothing */
    OP *const pushmark = cLISTOPx(list)->op_first;
    OP *const c = pushmark->op_sibling;
    S_run(S_chain({pushmark, c, list}));
    std::vector<SV *> r = Results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(SvIV(r[0]), 7);
    // The pushmark ran before the constant, so the mark is the depth at the start. A live list op
    // would have used up the mark, but the nulled one leaves it, and the test pops it.
    EXPECT_EQ(*TL_markstack_ptr, (I32)base_depth);
    TL_markstack_ptr--;
    Tarn_op_free(list);
}

TEST_F(RunTest, StringifyWritesItsTarget)
{
    OP *const c = Const(15);
    Tarn_check_t const saved = TL_check[OP_STRINGIFY];
    TL_check[OP_STRINGIFY] = Tarn_ck_null; /* its own check routine is not built yet */
    // Built without a kid: at run time the op takes its operand from the stack, where the constant
    // before it in the chain has put it.
    OP *const s = Tarn_newOP(OP_STRINGIFY, OPf_WANT_SCALAR);
    TL_check[OP_STRINGIFY] = saved;
    S_run(S_chain({c, s}));
    std::vector<SV *> r = Results();
    ASSERT_EQ(r.size(), 1u);
    // The result is the op's own pad value and not the constant's, so the constant is still the
    // integer 15 and can be used again on a later run.
    EXPECT_EQ(r[0], TL_curpad[s->op_targ]);
    ASSERT_TRUE(SvPOK(r[0]));
    EXPECT_STREQ(SvPVX(r[0]), "15");
    c->op_next = c;
    s->op_next = s;
    Tarn_op_free(c);
    Tarn_op_free(s);
}

struct BlockCase {
    const char *what;
    U8 want;                 /* want bits of enter and leave */
    std::vector<int> pushes; /* values the block's statement leaves: >0 a constant, 0 a pad temporary */
    size_t results;
    int last;                /* the value expected on top, -1 for undef */
};

TEST_F(RunTest, BlocksHandOnTheirResultsByContext)
{
    const BlockCase cases[] = {
        {"scalar, nothing left", OPf_WANT_SCALAR, {}, 1, -1},
        {"scalar, several left", OPf_WANT_SCALAR, {3, 4, 5}, 1, 5},
        {"no want bits at the bottom: scalar", 0, {3, 4}, 1, 4},
        {"void", OPf_WANT_VOID, {3, 4}, 0, 0},
        {"list", OPf_WANT_LIST, {3, 0, 4}, 3, 4},
    };
    for (const BlockCase &bc : cases) {
        SCOPED_TRACE(bc.what);
        // The case without want bits depends on this. With no enclosing record to take the context
        // from, the block falls back to scalar; a later test covers the nested case.
        ASSERT_EQ(cxstack_ix, -1) << "the bottom record is the block's own";
        std::vector<OP *> ops;
        ops.push_back(Tarn_newOP(OP_ENTER, bc.want));
        ops.push_back(Statement());
        std::vector<SV *> consts;
        for (int v : bc.pushes) {
            if (v > 0) {
                ops.push_back(Const(v));
                consts.push_back(cSVOPx(ops.back())->op_sv);
            }
            else {
                OP *const t = S_custom(S_pp_push_padtmp);
                // This op bypasses the constructors, so its slot is allocated here and given back
                // below.
                t->op_targ = Tarn_pad_alloc(OP_CUSTOM, SVs_PADTMP);
                ops.push_back(t);
                // consts runs parallel to bc.pushes and also holds the pad temporaries, so
                // consts[1] in the list case is the temporary between the two constants.
                consts.push_back(TL_curpad[t->op_targ]);
            }
        }
        ops.push_back(Tarn_newOP(OP_LEAVE, bc.want));
        // The ops are linked here because S_chain takes a fixed initializer list and their number
        // varies by case.
        OP *prev = nullptr;
        for (OP *o : ops) {
            if (prev)
                prev->op_next = o;
            prev = o;
        }
        prev->op_next = nullptr;
        S_run(ops[0]);

        std::vector<SV *> r = Results();
        ASSERT_EQ(r.size(), bc.results);
        if (bc.results) {
            SV *const top = r.back();
            if (bc.last < 0) {
                EXPECT_EQ(top, &TL_sv_undef);
            }
            else {
                EXPECT_EQ(SvIV(top), bc.last);
                // The block's last value is the one that ends up on top, so it is compared with
                // the last original.
                EXPECT_NE(top, consts.back()) << "a constant is copied to a mortal";
                EXPECT_TRUE(SvTEMP(top));
            }
        }
        if (bc.want == OPf_WANT_LIST) {
            // For the pushes {3, 0, 4} the middle result is the pad value itself, while the
            // constants on both sides of it are copied.
            EXPECT_EQ(r[1], consts[1]) << "a pad temporary is handed on as it is";
        }
        // Each case must start from the same depth, or Results would also count the values of the
        // case before.
        TL_stack_sp = TL_stack_base + base_depth;
        for (OP *o : ops) {
            o->op_next = o;
            if (o->op_type == OP_CUSTOM) {
                Tarn_pad_free(o->op_targ);
                Safefree(o);
            }
            else {
                Tarn_op_free(o);
            }
        }
    }
}

TEST_F(RunTest, ALexicalReturnedFromItsBlockIsCopiedBeforeItIsCleared)
{
    const PADOFFSET slot = Tarn_pad_add_name("$x", 2, 0, nullptr, nullptr);
    OP *const enter = Tarn_newOP(OP_ENTER, OPf_WANT_SCALAR);
    OP *const stmt = Statement();
    // OPpLVAL_INTRO is shifted into the second byte and so reaches op_private. It marks this use
    // as the declaration, which has the variable cleared when the scope ends.
    OP *const padsv = Tarn_newOP(OP_PADSV, OPf_MOD | (OPpLVAL_INTRO << 8));
    padsv->op_targ = slot;
    OP *const set = S_custom(S_pp_set42);
    OP *const leave = Tarn_newOP(OP_LEAVE, OPf_WANT_SCALAR);
    // Taken before the run, because the slot may hold another value once the scope has ended; the
    // later checks read the slot again.
    SV *const var = TL_curpad[slot];
    S_run(S_chain({enter, stmt, padsv, set, leave}));

    std::vector<SV *> r = Results();
    ASSERT_EQ(r.size(), 1u);
    // Handing out the variable itself would give the caller a value that is then cleared. The 42
    // below survives because the copy was made before the scope was left.
    EXPECT_NE(r[0], var);
    EXPECT_EQ(SvIV(r[0]), 42);
    EXPECT_FALSE(SvOK(TL_curpad[slot])) << "my $x is cleared when its scope ends";
    EXPECT_TRUE(SvPADSTALE(TL_curpad[slot]));
    padsv->op_targ = 0; /* the slot is a name's, not the op's */
    for (OP *o : {enter, stmt, padsv, leave}) {
        o->op_next = o;
        Tarn_op_free(o);
    }
    Safefree(set);
}

// Depths of the temporaries and of the value stack as they are between two ops. Leave would tidy
// up both, so looking after the run could not show which op did the work.
SSize_t g_probe_tmps_ix, g_probe_depth;
OP *S_pp_probe(void)
{
    g_probe_tmps_ix = TL_tmps_ix;
    g_probe_depth = TL_stack_sp - TL_stack_base;
    return TL_op->op_next;
}

TEST_F(RunTest, AStatementStartDropsOnlyTheBlocksOwnLeftovers)
{
    /* a mortal of the enclosing code, below the block's floor */
    SV *const outer = Tarn_sv_newmortal();
    // One reference belongs to the temporaries stack and one to the test, so a count of 2 after
    // the run means that this mortal was not released.
    SvREFCNT_inc(outer);
    OP *const enter = Tarn_newOP(OP_ENTER, OPf_WANT_VOID);
    OP *const s1 = Statement();
    OP *const make = S_custom(S_pp_push_new_mortal);
    OP *const s2 = Statement();
    OP *const probe = S_custom(S_pp_probe);
    OP *const leave = Tarn_newOP(OP_LEAVE, OPf_WANT_VOID);
    // The level before the block starts. The second statement must bring the temporaries back to
    // it and no lower.
    const SSize_t outer_ix = TL_tmps_ix;
    S_run(S_chain({enter, s1, make, s2, probe, leave}));

    EXPECT_EQ(g_probe_depth, base_depth) << "the statement's leftovers were dropped from the stack";
    EXPECT_EQ(g_probe_tmps_ix, outer_ix) << "its mortal was released";
    EXPECT_EQ(SvREFCNT(g_made), 1u);
    EXPECT_EQ(SvREFCNT(outer), 2u) << "the enclosing mortal stays";
    EXPECT_EQ(TL_curcop, &TL_compiling) << "leave restores the statement in force";
    SvREFCNT_dec(g_made);
    SvREFCNT_dec(outer);
    for (OP *o : {enter, s1, s2, leave}) {
        o->op_next = o;
        Tarn_op_free(o);
    }
    Safefree(make);
    Safefree(probe);
}

I32 g_localised;
/* Stands in for a loop iteration's own scope, with something localised in it. */
OP *S_pp_iteration_scope(void)
{
    // The scope is deliberately left open: closing it is the job of the op under test. SAVEI32
    // comes before the assignment so that it records the old value, 1.
    ENTER;
    SAVEI32(g_localised);
    g_localised = 7;
    return TL_op->op_next;
}

TEST_F(RunTest, UnstackEndsAnIterationInsideTheLoopsRecord)
{
    OP *const enter = Tarn_newOP(OP_ENTER, OPf_WANT_VOID);
    OP *const iter = S_custom(S_pp_iteration_scope);
    OP *const make = S_custom(S_pp_push_new_mortal);
    OP *const unstack = Tarn_newOP(OP_UNSTACK, 0);
    OP *const probe = S_custom(S_pp_probe);
    OP *const leave = Tarn_newOP(OP_LEAVE, OPf_WANT_VOID);
    const SSize_t outer_ix = TL_tmps_ix;
    g_localised = 1;
    S_run(S_chain({enter, iter, make, unstack, probe, leave}));
    EXPECT_EQ(g_probe_depth, base_depth) << "the iteration's values were dropped";
    EXPECT_EQ(g_probe_tmps_ix, outer_ix) << "and its mortals released";
    EXPECT_EQ(SvREFCNT(g_made), 1u);
    EXPECT_EQ(g_localised, 1) << "what the iteration localised is restored";
    EXPECT_EQ(TL_curcop, &TL_compiling) << "unstack leaves the statement in force alone";
    SvREFCNT_dec(g_made);
    for (OP *o : {enter, unstack, leave}) {
        o->op_next = o;
        Tarn_op_free(o);
    }
    Safefree(iter);
    Safefree(make);
    Safefree(probe);
}

// Top of the value stack at one point inside a block, recorded because the value may be gone after
// the block ends.
SV *g_seen;
OP *S_pp_see_top(void)
{
    g_seen = *TL_stack_sp;
    return TL_op->op_next;
}

TEST_F(RunTest, GlobsAndTheirScalars)
{
    GV *const gv = fake_glob();
    SV *const old = Tarn_newSViv(1);
    GvSV(gv) = old;

    /* local $x: the new scalar is pushed, the old one comes back when the scope ends */
    OP *const enter = Tarn_newOP(OP_ENTER, OPf_WANT_VOID);
    OP *const local = Tarn_newGVOP(OP_GVSV, OPf_MOD, gv);
    local->op_private |= OPpLVAL_INTRO;
    OP *const see = S_custom(S_pp_see_top);
    // Writes 42 into the scalar that the local op pushed. The old scalar must still read 1
    // afterwards, which shows that the write went to the new one.
    OP *const set = S_custom(S_pp_set42);
    OP *const leave = Tarn_newOP(OP_LEAVE, OPf_WANT_VOID);
    S_run(S_chain({enter, local, see, set, leave}));
    EXPECT_NE(g_seen, old);
    EXPECT_EQ(GvSV(gv), old);
    EXPECT_EQ(SvIV(old), 1);

    /* a glob without a scalar gets one; gv pushes the glob itself */
    GvSV(gv) = nullptr;
    // The slot was emptied by a plain assignment, which releases nothing, so the reference to old
    // remains with the test and is dropped at the end.
    OP *const plain = Tarn_newGVOP(OP_GVSV, 0, gv);
    OP *const glob = Tarn_newGVOP(OP_GV, 0, gv);
    S_run(S_chain({plain, glob}));
    std::vector<SV *> r = Results();
    ASSERT_EQ(r.size(), 2u);
    ASSERT_NE(GvSV(gv), nullptr);
    EXPECT_EQ(r[0], GvSV(gv));
    EXPECT_EQ(r[1], MUTABLE_SV(gv));

    const U32 count = SvREFCNT(gv);
    for (OP *o : {enter, local, leave, plain, glob}) {
        o->op_next = o;
        Tarn_op_free(o);
    }
    // The three are local, plain and glob; enter and leave hold no glob.
    EXPECT_EQ(SvREFCNT(gv), count - 3) << "each glob op held one reference";
    Safefree(see);
    Safefree(set);
    SvREFCNT_dec(old);
}

TEST_F(RunTest, EnterRecordsTheStateThatLeaveRestores)
{
    OP *const enter = Tarn_newOP(OP_ENTER, OPf_WANT_LIST);
    // The chain ends right after enter, so the block is still open when S_run returns and its
    // record can be examined.
    enter->op_next = nullptr;
    const I32 scope_depth = TL_scopestack_ix;
    S_run(enter);
    ASSERT_EQ(cxstack_ix, cx_depth + 1);
    const CX_FRAME *const cx = &cxstack[cxstack_ix];
    EXPECT_EQ(CxTYPE(cx), CXt_BLOCK);
    EXPECT_EQ(cx->cx_blk.gimme, G_ARRAY);
    // The value stack is saved as a depth in slots, which stays valid if the stack moves.
    EXPECT_EQ(cx->cx_blk.saved_sp, (I32)base_depth);
    EXPECT_EQ(cx->cx_blk.saved_scopeix, scope_depth + 1) << "taken after the block's scope opened";
    EXPECT_EQ(TL_tmps_floor, TL_tmps_ix) << "the block frees only its own temporaries";

    /* a nested block without want bits takes the enclosing record's context */
    OP *const inner = Tarn_newOP(OP_ENTER, 0);
    inner->op_next = nullptr;
    S_run(inner);
    EXPECT_EQ(cxstack[cxstack_ix].cx_blk.gimme, G_ARRAY);

    OP *const leave = Tarn_newOP(OP_LEAVE, OPf_WANT_VOID);
    leave->op_next = nullptr;
    // The same op is run twice: the first run closes the inner record and the second the outer
    // one, which brings the scope stack back to where it was.
    S_run(leave);
    S_run(leave);
    EXPECT_EQ(TL_scopestack_ix, scope_depth);
    for (OP *o : {enter, inner, leave}) {
        o->op_next = o;
        Tarn_op_free(o);
    }
}

TEST(Truth, InlineCasesAndTheRest)
{
    struct Case {
        SV *sv;
        bool truth;
    };
    SV *const nv_half = Tarn_newSVnv(0.5);
    SV *const nv_zero = Tarn_newSVnv(0.0);
    // Strings are false when they are empty or exactly "0". "00" and "0.0" are true although their
    // numeric value is zero, whereas a real number 0.0 is false.
    const Case cases[] = {
        {nullptr, false},
        {Tarn_newSVpvn("", 0), false},
        {Tarn_newSVpvn("0", 1), false},
        {Tarn_newSVpvn("00", 2), true},
        {Tarn_newSVpvn("0.0", 3), true},
        {Tarn_newSVpvn(" ", 1), true},
        {Tarn_newSViv(0), false},
        {Tarn_newSViv(-3), true},
        {nv_zero, false},
        {nv_half, true},
        {Tarn_newSV(0), false},
        {&TL_sv_yes, true},
        {&TL_sv_no, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        EXPECT_EQ(SvTRUE(cases[i].sv), cases[i].truth) << "case " << i;
        // The null entry has no count to drop, and the shared constants are not the test's to
        // release.
        if (cases[i].sv && !SvIMMORTAL(cases[i].sv))
            SvREFCNT_dec(cases[i].sv);
    }
}

} // namespace
