// test_peep.cpp: the peephole optimizer over op trees built by the builders and threaded as a
// finished unit is: what it cuts out of the execution chain, what it fuses, what it refuses.
#include "opbuild_testutil.h"

namespace {

// Fixture for hand-built op trees. Each test builds a tree, passes its top op to Peep, inspects
// the ops through pointers it kept, and frees the tree from that top op. Fused ops turn into null
// ops but stay in the tree, so the kept pointers stay valid until that free.
class PeepTest : public OpBuildTest {
  protected:
    /* Threads root as a finished unit (its own next link ends the chain) and optimizes it. */
    static OP *Peep(OP *root)
    {
        OP *const start = Tarn_op_linklist(root);
        // Cleared after the threading, so that root ends the chain whatever the threading left in
        // its link. The walks here stop at a null link, and several tests rely on it: when the
        // root is fused away, the op that replaces it must end with a null op_next.
        root->op_next = nullptr;
        Tarn_peep(start);
        return start;
    }
    // Lists the op types from start in execution order. The limit of 64 ends the walk on a chain
    // that loops back on itself, so a badly threaded tree shows up as a failed comparison and not
    // as a hang.
    static std::vector<unsigned> Types(OP *start)
    {
        std::vector<unsigned> types;
        for (OP *o = start; o && types.size() < 64; o = o->op_next)
            types.push_back(o->op_type);
        return types;
    }
    // The private bits are or'ed in after building, so they add to whatever the builder set
    // itself.
    static OP *Elem(OP *array, IV index, U8 priv = 0)
    {
        OP *const o = Tarn_newBINOP(OP_AELEM, 0, array, Const(index));
        o->op_private |= priv;
        return o;
    }
    // Looks the glob up by name and creates it when absent, so two calls with one name give the
    // same glob. The tests that name a variable on both sides of an assignment depend on that.
    static GV *Glob(const char *name, svtype type = SVt_PV)
    {
        return Tarn_gv_fetchpvn_flags(name, strlen(name), GVarg_ADD, type);
    }
    /* @left = OP @right, in void context, as the assignment builder lays it out. */
    static OP *InPlace(I32 type, OP *right, OP *left, OP **opp)
    {
        *opp = Tarn_convert(type, 0, right);
        OP *const o = Tarn_newBINOP(OP_AASSIGN, 0, Tarn_op_force_list(*opp), Tarn_op_force_list(left));
        // The wanted context is a field, not a single flag: the old value has to be masked out
        // first, or or'ing in void could leave a mix of the two contexts.
        o->op_flags = (U8)((o->op_flags & ~OPf_WANT) | OPf_WANT_VOID);
        (*opp)->op_flags |= OPf_WANT_LIST;
        return o;
    }
};

// The threaded order is a, b, scalar, listy, scalary, root. The scalar wrapper and the stub in
// list context add nothing and go, which turns six ops into four; the stub in scalar context has a
// value to deliver and stays.
TEST_F(PeepTest, OpsThatDoNothingLeaveTheChain)
{
    OP *const a = Pad(OP_PADSV, Lexical("$a"));
    OP *const b = Pad(OP_PADSV, Lexical("$b"));
    OP *const scalar = Tarn_newUNOP(OP_SCALAR, 0, b);
    OP *const listy = Op(OP_STUB, OPf_WANT_LIST);
    OP *const scalary = Op(OP_STUB, OPf_WANT_SCALAR);
    OP *const root = Tarn_newLISTOP(OP_LINESEQ, 0, a, scalar);
    root->op_flags |= OPf_KIDS;
    Tarn_append_elem(OP_LINESEQ, root, listy);
    Tarn_append_elem(OP_LINESEQ, root, scalary);
    OP *const start = Peep(root);
    EXPECT_EQ(start, a);
    /* the last op of a chain has nothing to be cut out for */
    EXPECT_EQ(Chain(start, nullptr), (std::vector<OP *>{a, b, scalary, root}));
    EXPECT_FALSE(scalar->op_opt) << "a cut-out op is not marked visited";
    EXPECT_TRUE(b->op_opt);

    /* a second run finds every op of the chain visited and changes nothing */
    Tarn_peep(start);
    EXPECT_EQ(Chain(start, nullptr), (std::vector<OP *>{a, b, scalary, root}));
    Tarn_op_free(root);
}

// The threading gives a, n, root, and the optimizer links a straight to root. The null op only
// leaves the chain: it is still a kid of root, and freeing root frees it.
TEST_F(PeepTest, NullOpsStayUnvisitedAndStatementsBecomeCurrent)
{
    OP *const a = Pad(OP_PADSV, Lexical("$a"));
    OP *const n = Op(OP_NULL);
    OP *const root = Tarn_newLISTOP(OP_LINESEQ, 0, a, n);
    OP *const start = Peep(root);
    EXPECT_EQ(Chain(start, nullptr), (std::vector<OP *>{a, root}));
    EXPECT_FALSE(n->op_opt);
    EXPECT_EQ(TL_curcop, &TL_compiling) << "the current statement is restored";
    Tarn_op_free(root);
}

TEST_F(PeepTest, ConstantSubscriptsBecomeAelemfast)
{
    // The fused op keeps the subscript in its one-byte op_private. 255 is the largest that fits;
    // 256 would wrap to 0 and -1 to 255, so both keep the full element op. Subscript 3 would fit,
    // but each of its cases sets a private flag that asks for more than a plain fetch, and the
    // byte has no room for both.
    struct Case {
        IV index;
        U8 priv;
        bool fast;
    } const cases[] = {
        {0, 0, true}, {1, 0, true}, {255, 0, true}, {256, 0, false}, {-1, 0, false},
        {3, OPpLVAL_INTRO, false}, {3, OPpDEREF_AV, false}, {3, OPpMAYBE_LVSUB, false},
    };
    const PADOFFSET av = Lexical("@peep_a");
    for (const Case &c : cases) {
        // The two rounds fuse into different ops. For a lexical the PADAV op itself becomes
        // AELEMFAST; for a package array the GV op below RV2AV does, and the RV2AV is nulled along
        // with the element op.
        for (int lexical = 0; lexical < 2; lexical++) {
            GV *const gv = Glob(lexical ? "main::unused" : "main::peep_pkg_fresh");
            OP *const array = lexical ? Pad(OP_PADAV, av) : Tarn_newUNOP(OP_RV2AV, 0, Tarn_newGVOP(OP_GV, 0, gv));
            OP *const elem = Elem(array, c.index, c.priv);
            OP *const start = Peep(elem);
            SCOPED_TRACE(testing::Message() << "index " << c.index << " private " << (int)c.priv << " lexical "
                                            << lexical);
            if (!c.fast) {
                EXPECT_EQ(elem->op_type, (unsigned)OP_AELEM);
                EXPECT_NE(start->op_type, (unsigned)OP_AELEMFAST);
                // The early continue skips the free at the end of the loop body, so this path
                // frees its own tree.
                Tarn_op_free(elem);
                continue;
            }
            ASSERT_EQ(start->op_type, (unsigned)OP_AELEMFAST);
            EXPECT_EQ(start->op_private, (U8)c.index);
            // The element op was the root and had a null link. The fused op is now first and last:
            // a link to the subscript constant or to the nulled element op would show here.
            EXPECT_EQ(start->op_next, nullptr) << "the element op's place in the chain is taken";
            EXPECT_EQ(elem->op_type, (unsigned)OP_NULL);
            if (lexical) {
                EXPECT_EQ(start, array);
                // This flag tells the two forms apart: set, the array is the pad slot in op_targ;
                // clear, it belongs to the glob.
                EXPECT_TRUE(start->op_flags & OPf_SPECIAL);
                EXPECT_EQ(start->op_targ, av);
            }
            else {
                EXPECT_EQ(array->op_type, (unsigned)OP_NULL);
                EXPECT_FALSE(start->op_flags & OPf_SPECIAL);
                EXPECT_NE(GvAV(gv), nullptr) << "the glob gets its array";
            }
            Tarn_op_free(elem);
        }
    }
}

TEST_F(PeepTest, AnElementForModificationKeepsItsModFlag)
{
    OP *const array = Pad(OP_PADAV, Lexical("@m"));
    OP *const elem = Elem(array, 2);
    // The element op is nulled by the fusion, so a flag left only there would be lost. It has to
    // move to the array op, which does the fetch from then on.
    elem->op_flags |= OPf_MOD;
    Peep(elem);
    ASSERT_EQ(array->op_type, (unsigned)OP_AELEMFAST);
    EXPECT_TRUE(array->op_flags & OPf_MOD);
    Tarn_op_free(elem);
}

TEST_F(PeepTest, ConstantSubscriptsCountFromTheArrayBase)
{
    // Both fields belong to the global compile state, so their old values are saved and come back
    // when the enclosing scope is left.
    SAVEVPTR(TL_compiling.cop_hints_hash);
    SAVEI32(TL_compiling.cop_hints);
    SV *const key = Tarn_newSVpvn("$[", 2);
    SV *const base = Tarn_newSViv(1);
    TL_compiling.cop_hints_hash = Tarn_refcounted_he_new(nullptr, key, base);
    // The bit goes with the "$[" entry made above: it marks that an array base is in force, and
    // the entry holds its value.
    TL_compiling.cop_hints |= HINT_ARYBASE;
    SvREFCNT_dec(key);
    SvREFCNT_dec(base);
    const PADOFFSET av = Lexical("@based");
    // With a base of 1, subscript 1 becomes 1 - 1 = 0, which fits the byte and is stored as 0.
    // Subscript 0 becomes -1, which falls outside 0 to 255, so the array op stays as it was.
    for (IV index : {1, 0}) {
        OP *const array = Pad(OP_PADAV, av);
        OP *const elem = Elem(array, index);
        Peep(elem);
        if (index == 1) {
            EXPECT_EQ(array->op_type, (unsigned)OP_AELEMFAST);
            EXPECT_EQ(array->op_private, 0) << "subscript 1 is element 0";
        }
        else {
            EXPECT_EQ(array->op_type, (unsigned)OP_PADAV) << "subscript 0 is below the base";
        }
        Tarn_op_free(elem);
    }
    Tarn_refcounted_he_free(TL_compiling.cop_hints_hash);
    // The chain has just been freed, so the pointer is cleared and nothing can follow it before
    // the saved value returns.
    TL_compiling.cop_hints_hash = nullptr;
}

TEST_F(PeepTest, PackageScalarsBecomeGvsv)
{
    OP *o = Package(OP_RV2SV, "main::peep_sv");
    o->op_private |= OPpLVAL_INTRO;
    // The GV op runs first, so it is the start. It becomes the GVSV and takes over the local flag,
    // while the RV2SV above it, the root, is nulled.
    OP *start = Peep(o);
    EXPECT_EQ(start->op_type, (unsigned)OP_GVSV);
    EXPECT_TRUE(start->op_private & OPpLVAL_INTRO);
    EXPECT_EQ(start->op_next, nullptr);
    EXPECT_EQ(o->op_type, (unsigned)OP_NULL);
    Tarn_op_free(o);

    /* a scalar about to be dereferenced keeps its own op */
    o = Package(OP_RV2SV, "main::peep_sv");
    // A scalar that is about to be used as a hash reference may have to be given a new hash first.
    // That is the job of the RV2SV op, so the pair must not be fused.
    o->op_private |= OPpDEREF_HV;
    start = Peep(o);
    EXPECT_EQ(start->op_type, (unsigned)OP_GV);
    EXPECT_EQ(o->op_type, (unsigned)OP_RV2SV);
    Tarn_op_free(o);
}

TEST_F(PeepTest, ConcatenationTakesOverTheStringifiersTarget)
{
    // Variant 0 is a bare "$x$y", variant 1 the same assigned to a lexical, and variant 2 adds
    // OPf_STACKED to the concatenation, which then appends to its left operand.
    for (int variant = 0; variant < 3; variant++) {
        OP *const concat = Tarn_newBINOP(OP_CONCAT, variant == 2 ? OPf_STACKED : 0, Pad(OP_PADSV, Lexical("$x")),
                                         Pad(OP_PADSV, Lexical("$y")));
        OP *const str = Tarn_convert(OP_STRINGIFY, 0, concat);
        const PADOFFSET concat_targ = concat->op_targ;
        const PADOFFSET my = Lexical("$into");
        if (variant) {
            // OPpTARGET_MY says that op_targ is a lexical of the program and not a scratch value,
            // so the op writes its result straight into the variable. It is set by hand here in
            // place of building an assignment.
            str->op_private |= OPpTARGET_MY;
            str->op_targ = my;
        }
        Peep(str);
        SCOPED_TRACE(variant);
        switch (variant) {
        case 0: /* a plain stringification is what the concatenation does anyway */
            EXPECT_EQ(str->op_type, (unsigned)OP_NULL);
            EXPECT_EQ(concat->op_targ, concat_targ);
            EXPECT_FALSE(concat->op_private & OPpTARGET_MY);
            break;
        case 1: /* my $into = "$x$y": the concatenation writes the lexical */
            EXPECT_EQ(str->op_type, (unsigned)OP_NULL);
            EXPECT_EQ(concat->op_targ, my);
            EXPECT_TRUE(concat->op_private & OPpTARGET_MY);
            break;
        case 2: /* a chained concatenation leaves both alone */
            EXPECT_EQ(str->op_type, (unsigned)OP_STRINGIFY);
            EXPECT_EQ(str->op_targ, my);
            EXPECT_EQ(concat->op_targ, concat_targ);
            break;
        }
        Tarn_op_free(str);
    }
}

TEST_F(PeepTest, AppendingALineBecomesRcatline)
{
    GV *const fh = Glob("main::PEEPFH", SVt_PVIO);
    OP *const readline = Tarn_newUNOP(OP_READLINE, 0, Tarn_newGVOP(OP_GV, 0, fh));
    OP *const gvfh = cUNOPx(readline)->op_first;
    // This is $peep_line .= <PEEPFH>. The threaded order is the scalar's GV and RV2SV, the
    // handle's GV, the readline, then the concatenation. The scalar's pair fuses into GVSV, and
    // the handle's GV becomes the op that reads and appends in one go.
    OP *const concat = Tarn_newBINOP(OP_CONCAT, OPf_STACKED, Package(OP_RV2SV, "main::peep_line"), readline);
    OP *const start = Peep(concat);
    EXPECT_EQ(start->op_type, (unsigned)OP_GVSV);
    EXPECT_EQ(gvfh->op_type, (unsigned)OP_RCATLINE);
    EXPECT_TRUE(gvfh->op_flags & OPf_STACKED);
    EXPECT_EQ(readline->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(concat->op_type, (unsigned)OP_NULL);
    // Five ops have become three. The readline is cut out, but the concatenation is the root and
    // ends the chain, so it stays there as a null op.
    EXPECT_EQ(Types(start), (std::vector<unsigned>{OP_GVSV, OP_RCATLINE, OP_NULL}));
    Tarn_op_free(concat);
}

TEST_F(PeepTest, AHashAsAConditionAsksOnlyForKeys)
{
    const PADOFFSET h = Lexical("%h");
    /* %h && $x in void context: the hash is tested with boolkeys */
    OP *hash = Pad(OP_PADHV, h);
    hash->op_flags |= OPf_WANT_SCALAR;
    OP *o = Tarn_newLOGOP(OP_AND, 0, hash, Pad(OP_PADSV, Lexical("$x")));
    // The builder returns a null op wrapped around the logical op, so the AND itself has to be
    // fetched as the first kid. The cases below do the same.
    ASSERT_EQ(o->op_type, (unsigned)OP_NULL);
    OP *const andop = cUNOPx(o)->op_first;
    ASSERT_EQ(andop->op_type, (unsigned)OP_AND);
    // Void context is what permits the change: %h && $x can yield the hash's own scalar value, and
    // a mere truth test may stand in for it only when nobody reads the result.
    andop->op_flags = (U8)((andop->op_flags & ~OPf_WANT) | OPf_WANT_VOID);
    Peep(o);
    OP *const bk = cLOGOPx(andop)->op_first;
    ASSERT_EQ(bk->op_type, (unsigned)OP_BOOLKEYS);
    EXPECT_EQ(bk->op_flags, OPf_WANT_SCALAR | OPf_KIDS);
    // The new op is spliced in both ways. In the tree it takes the hash as its only kid and
    // inherits the hash's sibling, $x; in the chain it runs between the hash and the AND.
    EXPECT_EQ(cUNOPx(bk)->op_first, hash);
    EXPECT_EQ(hash->op_next, bk);
    EXPECT_EQ(bk->op_next, andop);
    EXPECT_EQ(hash->op_sibling, nullptr);
    EXPECT_NE(bk->op_sibling, nullptr) << "the boolkeys op takes the hash's place among the kids";
    EXPECT_EQ(Want(hash), OPf_WANT_LIST);
    // With this flag the hash op delivers the hash itself, not its contents, which is what the key
    // test works on.
    EXPECT_TRUE(hash->op_flags & OPf_REF);
    Tarn_op_free(o);

    /* a hash whose value is used stays as it is */
    hash = Pad(OP_PADHV, h);
    hash->op_flags |= OPf_WANT_SCALAR;
    o = Tarn_newLOGOP(OP_OR, 0, hash, Pad(OP_PADSV, Lexical("$y")));
    OP *const orop = cUNOPx(o)->op_first;
    orop->op_flags = (U8)((orop->op_flags & ~OPf_WANT) | OPf_WANT_SCALAR);
    Peep(o);
    EXPECT_EQ(cLOGOPx(orop)->op_first, hash);
    Tarn_op_free(o);

    /* !%h whose result only decides a following void and */
    hash = Package(OP_RV2HV, "main::peep_h");
    OP *const notop = Tarn_newUNOP(OP_NOT, 0, hash);
    notop->op_flags |= OPf_WANT_SCALAR;
    o = Tarn_newLOGOP(OP_AND, 0, notop, Pad(OP_PADSV, Lexical("$z")));
    OP *const and2 = cUNOPx(o)->op_first;
    and2->op_flags = (U8)((and2->op_flags & ~OPf_WANT) | OPf_WANT_VOID);
    // The builder can drop a negation by turning the AND into an OR of the bare operand. This
    // makes sure the NOT is still there, since the check below looks for the new op as its kid.
    ASSERT_EQ(cLOGOPx(and2)->op_first, notop);
    Peep(o);
    EXPECT_EQ(cUNOPx(notop)->op_first->op_type, (unsigned)OP_BOOLKEYS);
    Tarn_op_free(o);
}

TEST_F(PeepTest, BranchesAreOptimizedPastTheirLeadingNullOps)
{
    OP *const other = Package(OP_RV2SV, "main::peep_branch");
    OP *o = Tarn_newLOGOP(OP_AND, 0, Pad(OP_PADSV, Lexical("$c")), other);
    OP *const andop = cUNOPx(o)->op_first;
    /* a nulled op in front of the branch, as nulling a wrapper leaves one */
    OP *const n = Op(OP_NULL);
    // The null op has to take the branch's old start before op_other is overwritten, or the branch
    // would be lost.
    n->op_next = cLOGOPx(andop)->op_other;
    cLOGOPx(andop)->op_other = n;
    Peep(o);
    OP *const gvsv = cLOGOPx(andop)->op_other;
    EXPECT_EQ(gvsv->op_type, (unsigned)OP_GVSV) << "the branch was optimized";
    EXPECT_EQ(gvsv, cUNOPx(other)->op_first);
    // The extra null op was only linked into the chain and is no kid of the tree, so freeing the
    // root does not reach it.
    Tarn_op_free(n);
    Tarn_op_free(o);
}

TEST_F(PeepTest, SortAndReverseInPlace)
{
    struct Case {
        I32 type;
        bool lexical;
        bool same;
        bool declared;
        bool inplace;
    } const cases[] = {
        {OP_SORT, false, true, false, true},   {OP_SORT, true, true, false, true},
        {OP_SORT, false, false, false, false}, {OP_SORT, true, false, false, false},
        {OP_SORT, true, true, true, false},    {OP_REVERSE, false, true, false, true},
        {OP_REVERSE, true, true, false, true}, {OP_REVERSE, true, false, false, false},
    };
    // Two separate arrays: the cases that are not "same" assign from one to the other, and sorting
    // in place would then change the wrong one.
    const PADOFFSET a = Lexical("@ipa"), b = Lexical("@ipb");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << TL_op_name[c.type] << " lexical " << c.lexical << " same " << c.same
                                        << " declared " << c.declared);
        OP *right, *left;
        if (c.lexical) {
            right = Pad(OP_PADAV, a);
            // With OPpLVAL_INTRO the left side is my @ipa, a declaration, so the assignment is
            // kept even though both sides name the same pad slot.
            left = Pad(OP_PADAV, c.same ? a : b, c.declared ? OPpLVAL_INTRO : 0);
        }
        else {
            // The two sides are different ops that share a glob when the names agree, so the
            // optimizer has to compare the globs and not the op pointers.
            right = Package(OP_RV2AV, "main::ipx");
            left = Package(OP_RV2AV, c.same ? "main::ipx" : "main::ipy");
        }
        left->op_flags |= OPf_MOD;
        OP *op;
        OP *const asg = InPlace(c.type, right, left, &op);
        Peep(asg);
        const U8 bit = c.type == OP_SORT ? OPpSORT_INPLACE : OPpREVERSE_INPLACE;
        if (c.inplace) {
            EXPECT_TRUE(op->op_private & bit);
            // The assignment was the root with a null link, so the sort or reverse now ends the
            // chain in its place.
            EXPECT_EQ(op->op_next, nullptr) << "the assignment is cut out";
            EXPECT_EQ(asg->op_type, (unsigned)OP_NULL);
            EXPECT_EQ(left->op_type, (unsigned)OP_NULL);
            EXPECT_TRUE(right->op_flags & OPf_MOD) << "the operand takes the left side's flags";
        }
        else {
            EXPECT_FALSE(op->op_private & bit);
            EXPECT_EQ(asg->op_type, (unsigned)OP_AASSIGN);
        }
        Tarn_op_free(asg);
    }
}

TEST_F(PeepTest, ReverseSortIsOneSort)
{
    OP *const sort = Tarn_convert(OP_SORT, 0, Pad(OP_PADAV, Lexical("@rs")));
    OP *const sortmark = cLISTOPx(sort)->op_first;
    // The threaded order is revmark, sortmark, the array, sort, reverse. After the fusion the sort
    // runs backwards itself and one mark is enough: sortmark is nulled and the sort uses revmark.
    // The nulled reverse stays last, being the root.
    OP *const reverse = Tarn_convert(OP_REVERSE, OPf_WANT_LIST, sort);
    OP *const revmark = cLISTOPx(reverse)->op_first;
    ASSERT_EQ(revmark->op_sibling, sort);
    Peep(reverse);
    EXPECT_TRUE(sort->op_private & OPpSORT_REVERSE);
    EXPECT_EQ(reverse->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(sortmark->op_type, (unsigned)OP_NULL);
    EXPECT_EQ(Types(revmark), (std::vector<unsigned>{OP_PUSHMARK, OP_PADAV, OP_SORT, OP_NULL}));

    /* something after the sort in the reversed list: no fusion */
    OP *const sort2 = Tarn_convert(OP_SORT, 0, Pad(OP_PADAV, Lexical("@rs2")));
    // The list to reverse is now the sorted values followed by $more. Sorting backwards would
    // leave $more at the end, where the reversal has to put it first, so both ops must stay.
    OP *const rev2 = Tarn_convert(OP_REVERSE, OPf_WANT_LIST,
                                  Tarn_append_elem(OP_LIST, sort2, Pad(OP_PADSV, Lexical("$more"))));
    Peep(rev2);
    EXPECT_FALSE(sort2->op_private & OPpSORT_REVERSE);
    EXPECT_EQ(rev2->op_type, (unsigned)OP_REVERSE);
    Tarn_op_free(reverse);
    Tarn_op_free(rev2);
}

TEST_F(PeepTest, ForeachOverAReversedArrayIteratesBackwards)
{
    OP *const array = Package(OP_RV2AV, "main::fra");
    OP *const reverse = Tarn_convert(OP_REVERSE, 0, array);
    // Builds foreach my $i (reverse @fra) with a bare statement as its body. The result holds a
    // statement op and then the loop, which is why the loop is fetched as the sibling of the first
    // kid.
    OP *const st = Tarn_newFOROP(0, nullptr, 5, Pad(OP_PADSV, Lexical("$i"), OPpLVAL_INTRO), reverse,
                                 Tarn_newSTATEOP(0, nullptr, nullptr), nullptr);
    OP *const leave = cLISTOPx(st)->op_first->op_sibling;
    ASSERT_EQ(leave->op_type, (unsigned)OP_LEAVELOOP);
    OP *const enter = cBINOPx(leave)->op_first;
    ASSERT_EQ(enter->op_type, (unsigned)OP_ENTERITER);
    // Read before the optimizer runs, because it may add OPf_STACKED to these flags. The checks on
    // iterating the array directly apply only when the loop began with exactly list context and
    // kids.
    const U8 enter_flags = enter->op_flags;
    Peep(st);
    EXPECT_EQ(reverse->op_type, (unsigned)OP_NULL);
    EXPECT_TRUE(enter->op_private & OPpITER_REVERSED);
    // Both ops need the bit: the one that enters the loop has to begin at the far end, and the one
    // after it has to step downwards.
    EXPECT_TRUE(enter->op_next->op_private & OPpITER_REVERSED);
    if (enter_flags == (OPf_WANT_LIST | OPf_KIDS)) {
        EXPECT_TRUE(enter->op_flags & OPf_STACKED) << "the array is iterated where it is";
        EXPECT_EQ(array->op_flags, OPf_WANT_SCALAR | OPf_KIDS | OPf_REF);
    }
    EXPECT_EQ(array->op_next, enter) << "the reversed list runs straight into the loop";
    Tarn_op_free(st);
}

TEST_F(PeepTest, ConstantHashKeysAreShared)
{
    OP *const key = ConstPV("colour");
    OP *const elem = Tarn_newBINOP(OP_HELEM, 0, Package(OP_RV2HV, "main::peep_hash"), key);
    Peep(elem);
    // The constant is replaced by a string from the shared key table, which carries its hash value
    // along, so a lookup need not compute it each time. The text must stay the same.
    EXPECT_TRUE(SvIsCOW_shared_hash(cSVOPx(key)->op_sv));
    EXPECT_STREQ(SvPVX_const(cSVOPx(key)->op_sv), "colour");
    Tarn_op_free(elem);
}

TEST_F(PeepTest, TypedLexicalsAreCheckedAgainstTheirFields)
{
    // The class is set up by hand: its %FIELDS names one permitted key, "name", and $dog is
    // declared with this stash as its type. The stash comes first because the pad entry records
    // it.
    HV *const stash = Tarn_gv_stashpvn("PeepDog", 7, GVarg_ADD);
    GV *const fields = Tarn_gv_fetchpvn_flags("PeepDog::FIELDS", 15, GVarg_ADD, SVt_PVHV);
    hv_store(GvHV(Tarn_gv_add_by_type(fields, SVt_PVHV)), "name", 4, Tarn_newSViv(1), 0);
    const PADOFFSET dog = Tarn_pad_add_name("$dog", 4, PADadd_NO_DUP_CHECK, stash, nullptr);
    Tarn_intro_my();

    // Builds $dog->{k}, with the private bits added on top of those the builder set.
    auto helem = [&](const char *k, U8 priv) {
        OP *const o = Tarn_newBINOP(OP_HELEM, 0, Tarn_newUNOP(OP_RV2HV, 0, Pad(OP_PADSV, dog)), ConstPV(k));
        o->op_private |= priv;
        return o;
    };
    OP *o = helem("name", 0);
    Peep(o);
    Tarn_op_free(o);
    o = helem("anme", OPpLVAL_INTRO); /* local $dog->{anme}: not checked */
    Peep(o);
    Tarn_op_free(o);

    std::string out;
    o = helem("anme", 0);
    // The croak leaves the optimizer halfway through, but the tree still belongs to the test,
    // which frees it afterwards.
    OPBUILD_CROAK_TEXT(out, Peep(o));
    EXPECT_NE(out.find("No such class field \"anme\" in variable $dog of type PeepDog"), std::string::npos) << out;
    Tarn_op_free(o);

    /* a slice: every constant key */
    OP *const keys = Tarn_append_elem(OP_LIST, ConstPV("name"), ConstPV("tail"));
    o = Tarn_newLISTOP(OP_HSLICE, 0, Op(OP_PUSHMARK), keys);
    Tarn_append_elem(OP_HSLICE, o, Tarn_newUNOP(OP_RV2HV, 0, Pad(OP_PADSV, dog)));
    OPBUILD_CROAK_TEXT(out, Peep(o));
    EXPECT_NE(out.find("No such class field \"tail\" in variable $dog of type PeepDog"), std::string::npos) << out;
    Tarn_op_free(o);
}

TEST_F(PeepTest, ASubCalledBeforeItsPrototypeIsSeenWarns)
{
    GV *const gv = Glob("main::peep_early", SVt_PVCV);
    CV *const cv = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    // The string value of a code value is its prototype, here one scalar argument.
    Tarn_sv_setpvn(MUTABLE_SV(cv), "$", 1);
    GvCV(gv) = cv;
    OP *const o = Tarn_newGVOP(OP_GV, OPpEARLY_CV << 8, gv);
    o->op_private |= OPpEARLY_CV;
    std::string out;
    TARN_WARNINGS(out, Peep(o));
    EXPECT_NE(out.find("main::peep_early() called too early to check prototype"), std::string::npos) << out;
    Tarn_op_free(o);

    /* with the category off, nothing */
    OP *const o2 = Tarn_newGVOP(OP_GV, 0, gv);
    o2->op_private |= OPpEARLY_CV;
    TL_compiling.cop_warnings = pWARN_NONE;
    TARN_WARNINGS(out, Peep(o2));
    EXPECT_EQ(out, "");
    Tarn_op_free(o2);
    // The glob was given the code value by plain assignment, so it is unhooked before the
    // reference is dropped and does not point at a freed value.
    GvCV(gv) = nullptr;
    SvREFCNT_dec(cv);
}

/* exec, then a statement (line 12) that is not exit, warn or die. */
static void S_exec_then(I32 follower, bool warns)
{
    SCOPED_TRACE(TL_op_name[follower]);
    OP *const exec = Tarn_convert(OP_EXEC, 0, Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn("true", 4)));
    OP *seq = Tarn_newSTATEOP(0, nullptr, exec);
    CopLINE_set(&TL_compiling, 12);
    OP *const next = follower == OP_EXIT ? Tarn_newUNOP(OP_EXIT, 0, nullptr)
                                         : Tarn_convert(follower, 0, Tarn_newSVOP(OP_CONST, 0, Tarn_newSVpvn("x", 1)));
    seq = Tarn_append_list(OP_LINESEQ, (LISTOP *)seq, (LISTOP *)Tarn_newSTATEOP(0, nullptr, next));
    CopLINE_set(&TL_compiling, 7);
    // The same threading as in PeepTest::Peep, repeated because that helper is a protected member
    // and this is a free function.
    OP *const start = Tarn_op_linklist(seq);
    seq->op_next = nullptr;
    std::string out;
    TARN_WARNINGS(out, Tarn_peep(start));
    if (warns) {
        EXPECT_NE(out.find("Statement unlikely to be reached at "), std::string::npos) << out;
        EXPECT_NE(out.find("line 12."), std::string::npos) << "the next statement's line: " << out;
        EXPECT_NE(out.find("\t(Maybe you meant system() when you said exec()?)\n"), std::string::npos) << out;
    }
    else {
        EXPECT_EQ(out, "");
    }
    Tarn_op_free(seq);
}

TEST_F(PeepTest, CodeAfterExecWarns)
{
    // Code after an exec runs only when the exec failed. A print there is suspicious; die, warn
    // and exit are the usual ways to handle the failure and stay silent.
    S_exec_then(OP_PRINT, true);
    S_exec_then(OP_DIE, false);
    S_exec_then(OP_WARN, false);
    S_exec_then(OP_EXIT, false);
    /* with the category off, nothing */
    TL_compiling.cop_warnings = pWARN_NONE;
    // The follower is one that warned above, so the silence is due to the category and not to the
    // kind of statement.
    S_exec_then(OP_PRINT, false);
}

TEST_F(PeepTest, AssigningASubReferenceToAGlob)
{
    OP *const rv2cv = Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, Glob("main::peep_code", SVt_PVCV)));
    rv2cv->op_private = 0; /* as its check routine leaves it */
    OP *const refgen = Tarn_newUNOP(OP_REFGEN, 0, rv2cv);
    OP *const rv2gv = Tarn_newUNOP(OP_RV2GV, 0, Tarn_newGVOP(OP_GV, 0, Glob("main::peep_alias")));
    // This is *peep_alias = \&peep_code. The value is the first operand and the glob the second.
    OP *const asg = Tarn_newBINOP(OP_SASSIGN, OPf_WANT_VOID, refgen, rv2gv);
    // The private field holds the operand count here: exactly 2 means a plain assignment with no
    // other bit set.
    ASSERT_EQ(asg->op_private, 2);
    Peep(asg);
    // The three flags work together: the assignment expects code for a glob, the glob op leaves
    // the glob uninitialised, and the code op may hand back a constant instead of a full sub.
    EXPECT_TRUE(asg->op_private & OPpASSIGN_CV_TO_GV);
    EXPECT_TRUE(rv2gv->op_private & OPpDONT_INIT_GV);
    EXPECT_TRUE(rv2cv->op_private & OPpMAY_RETURN_CONSTANT);
    Tarn_op_free(asg);

    /* its value used: nothing */
    OP *const rv2cv2 = Tarn_newUNOP(OP_RV2CV, 0, Tarn_newGVOP(OP_GV, 0, Glob("main::peep_code", SVt_PVCV)));
    rv2cv2->op_private = 0;
    OP *const asg2 = Tarn_newBINOP(OP_SASSIGN, OPf_WANT_SCALAR, Tarn_newUNOP(OP_REFGEN, 0, rv2cv2),
                                   Tarn_newUNOP(OP_RV2GV, 0, Tarn_newGVOP(OP_GV, 0, Glob("main::peep_alias"))));
    Peep(asg2);
    EXPECT_FALSE(asg2->op_private & OPpASSIGN_CV_TO_GV);
    EXPECT_FALSE(rv2cv2->op_private & OPpMAY_RETURN_CONSTANT);
    Tarn_op_free(asg2);
}

/* a ? 0 : b ? 1 : ...: the branches of every level leave through the null ops of all the levels
   around it. Each null op the walk passes is pointed past the run it is in, so that a later branch
   gets through the exits in a step or two, not in as many steps as it is deep. */
TEST_F(PeepTest, NestedBranchesPassTheSharedExitsInBoundedSteps)
{
    const int depth = 400;
    const PADOFFSET cond = Lexical("$peep_c");
    std::vector<OP *> values, exits;
    OP *chain = Const(-1);
    values.push_back(chain);
    // Built from the inside out: the innermost level is c ? 399 : -1, and the outermost yields 0.
    // That makes 401 values and 400 null exits, with the innermost exit first in the list.
    for (int i = depth - 1; i >= 0; i--) {
        OP *const value = Const(i);
        values.push_back(value);
        chain = Tarn_newCONDOP(0, Pad(OP_PADSV, cond), value, chain);
        ASSERT_EQ(chain->op_type, OP_NULL);
        exits.push_back(chain);
    }
    OP *const after = Pad(OP_PADSV, Lexical("$peep_after"));
    OP *const root = Tarn_newLISTOP(OP_LINESEQ, 0, chain, after);
    Peep(root);

    for (OP *value : values)
        EXPECT_EQ(value->op_next, after) << "a branch goes on after the whole chain";
    int worst = 0;
    for (OP *exit : exits) {
        int steps = 0;
        // The count includes the exit itself, so 1 is the least possible, and the walk ends at
        // after, which is no null op. Without the shortcuts the innermost exit would need 400
        // steps, and the walks from the branches together would grow with the square of the depth.
        for (OP *o = exit; o->op_type == OP_NULL; o = o->op_next)
            steps++;
        worst = std::max(worst, steps);
        EXPECT_FALSE(exit->op_opt);
    }
    EXPECT_LE(worst, 2) << "null ops passed from an exit before the next op that runs";
    Tarn_op_free(root);
}

TEST_F(PeepTest, TheHookDefaultsToTheOptimizer)
{
    EXPECT_EQ(TL_peepp, &Tarn_peep);
    // An empty chain has to be accepted: the call only needs to return.
    Tarn_peep(nullptr);
}

} // namespace
