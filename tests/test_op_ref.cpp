// test_op_ref.cpp: the builders of variable accesses and anonymous constructors, and the late repairs
// of scalar accesses into array and hash accesses.
#include "opbuild_testutil.h"

namespace {

/* What a builder returned from under a frame that a croak may leave. */
OP *g_built;

// Adds two op makers to the base fixture. An op belongs to the test until a builder takes it;
// after that the test frees the root the builder returned, which takes the operands with it, so an
// operand pointer may be compared but must not be freed as well.
class OpRefTest : public OpBuildTest {
  protected:
    static OP *Padany(PADOFFSET ix)
    {
        OP *const o = Op(OP_PADANY);
        // The slot is put in by hand, since an OP_PADANY says only that a lexical was named, not
        // yet whether it is used as a scalar, array or hash.
        o->op_targ = ix;
        return o;
    }
    static OP *Gv(const char *name)
    {
        return Tarn_newGVOP(OP_GV, 0, Tarn_gv_fetchpvn_flags(name, strlen(name), GVarg_ADD, SVt_PV));
    }
};

TEST_F(OpRefTest, ALexicalNamedByTheLexerBecomesItsPadOp)
{
    struct Case {
        OP *(*build)(OP *);
        I32 type;
    } const cases[] = {{Tarn_newSVREF, OP_PADSV}, {Tarn_newAVREF, OP_PADAV}, {Tarn_newHVREF, OP_PADHV}};
    // One slot serves the three builders: the op type follows from the builder called, not from
    // the sigil in the name.
    const PADOFFSET ix = Lexical("$lex");
    for (const Case &c : cases) {
        OP *const any = Padany(ix);
        OP *const o = c.build(any);
        EXPECT_EQ(o, any) << "no wrapper";
        EXPECT_EQ(o->op_type, (unsigned)c.type);
        // Type and function pointer must change together, because ops run through op_ppaddr; a
        // changed type alone would leave the old function in place.
        EXPECT_EQ(o->op_ppaddr, TL_ppaddr[c.type]);
        EXPECT_EQ(o->op_targ, ix);
        Tarn_op_free(o);
    }
}

TEST_F(OpRefTest, ASigilOverAnExpressionDereferencesIt)
{
    struct Case {
        OP *(*build)(OP *);
        I32 type;
    } const cases[] = {{Tarn_newSVREF, OP_RV2SV}, {Tarn_newAVREF, OP_RV2AV}, {Tarn_newHVREF, OP_RV2HV}};
    for (const Case &c : cases) {
        // An OP_PADSV is an already resolved expression, unlike OP_PADANY above, so the builder
        // puts a dereference op over it instead of retyping it.
        OP *const ref = Pad(OP_PADSV, Lexical("$ref"));
        OP *const o = c.build(ref);
        ASSERT_EQ(o->op_type, (unsigned)c.type);
        EXPECT_EQ(cUNOPx(o)->op_first, ref);
        EXPECT_EQ(Want(ref), OPf_WANT_SCALAR) << "the reference is a scalar";
        Tarn_op_free(o);
    }
    OP *const code = Tarn_newCVREF(OPf_STACKED, Gv("main::refs_code"));
    ASSERT_EQ(code->op_type, (unsigned)OP_RV2CV);
    EXPECT_TRUE(code->op_flags & OPf_STACKED);
    EXPECT_EQ(Want(cUNOPx(code)->op_first), OPf_WANT_SCALAR);
    Tarn_op_free(code);
}

TEST_F(OpRefTest, AnArrayOrHashUsedAsAReferenceIsDeprecated)
{
    struct Case {
        OP *(*build)(OP *);
        I32 operand;
        I32 type;
        const char *message;
    } const cases[] = {
        {Tarn_newAVREF, OP_PADAV, OP_RV2AV, "Using an array as a reference is deprecated at "},
        {Tarn_newAVREF, OP_RV2AV, OP_RV2AV, "Using an array as a reference is deprecated at "},
        {Tarn_newHVREF, OP_PADHV, OP_RV2HV, "Using a hash as a reference is deprecated at "},
        {Tarn_newHVREF, OP_RV2HV, OP_RV2HV, "Using a hash as a reference is deprecated at "},
    };
    const PADOFFSET ix = Lexical("@agg");
    for (const Case &c : cases) {
        for (int on = 1; on >= 0; on--) {
            // Both passes must build the same tree; the warning setting may change the message and
            // nothing else.
            TL_compiling.cop_warnings = on ? pWARN_ALL : pWARN_NONE;
            OP *const operand = c.operand == OP_RV2AV || c.operand == OP_RV2HV ? Package(c.operand, "main::agg")
                                                                                : Pad(c.operand, ix);
            std::string out;
            TARN_WARNINGS(out, g_built = c.build(operand));
            // Copied once the macro is done, so the local is initialised outside the frame that a
            // croak may leave.
            OP *const o = g_built;
            SCOPED_TRACE(testing::Message() << TL_op_name[c.operand] << " warnings " << on);
            if (on)
                EXPECT_NE(out.find(c.message), std::string::npos) << out;
            else
                EXPECT_EQ(out, "");
            ASSERT_EQ(o->op_type, (unsigned)c.type) << "still compiled as a dereference";
            EXPECT_EQ(cUNOPx(o)->op_first, operand);
            Tarn_op_free(o);
        }
    }
}

TEST_F(OpRefTest, AGlobOperandOfSortGrepOrMapIsPassedOn)
{
    // These three take the glob as a name, so it gets an OP_NULL wrapper in place of a
    // dereference; print, below, gets a real OP_RV2GV.
    for (I32 type : {OP_SORT, OP_GREPSTART, OP_MAPSTART}) {
        OP *const gv = Gv("main::refs_name");
        OP *const o = Tarn_newGVREF(type, gv);
        EXPECT_EQ(o->op_type, (unsigned)OP_NULL) << TL_op_name[type];
        EXPECT_EQ(cUNOPx(o)->op_first, gv);
        Tarn_op_free(o);
    }
    OP *const gv = Gv("main::REFS_FH");
    OP *const o = Tarn_newGVREF(OP_PRINT, gv);
    ASSERT_EQ(o->op_type, (unsigned)OP_RV2GV);
    EXPECT_TRUE(o->op_flags & OPf_REF);
    EXPECT_EQ(cUNOPx(o)->op_first, gv);
    Tarn_op_free(o);
}

TEST_F(OpRefTest, AnonymousArraysAndHashes)
{
    struct Case {
        OP *(*build)(OP *);
        I32 type;
    } const cases[] = {{Tarn_newANONLIST, OP_ANONLIST}, {Tarn_newANONHASH, OP_ANONHASH}};
    for (const Case &c : cases) {
        OP *const a = Pad(OP_PADSV, Lexical("$ea")), *const b = Pad(OP_PADSV, Lexical("$eb"));
        OP *const o = c.build(Tarn_append_elem(OP_LIST, a, b));
        ASSERT_EQ(o->op_type, (unsigned)c.type);
        EXPECT_TRUE(o->op_flags & OPf_SPECIAL);
        std::vector<OP *> kids = Kids(o);
        // The items hang directly under the constructor after a mark: mark, a and b make 3. With a
        // null list the mark alone remains, which gives the 1 below.
        ASSERT_EQ(kids.size(), 3u);
        EXPECT_EQ(kids[0]->op_type, (unsigned)OP_PUSHMARK);
        EXPECT_EQ(kids[1], a);
        EXPECT_EQ(kids[2], b);
        Tarn_op_free(o);

        /* [] and {} */
        OP *const empty = c.build(nullptr);
        ASSERT_EQ(empty->op_type, (unsigned)c.type);
        EXPECT_EQ(Kids(empty).size(), 1u);
        Tarn_op_free(empty);
    }
}

TEST_F(OpRefTest, AnAnonymousSubIsAReferenceToItsCode)
{
    // The peephole hook is swapped for one that does nothing while the sub is built, and put back
    // before the first ASSERT, which would return early on failure and leave the stub in place.
    const Tarn_peep_t saved = TL_peepp;
    TL_peepp = [](OP *) {};
    const I32 floor = Tarn_start_subparse(0, CVf_ANON);
    // The scope takes one reference to drop later, and the increment pays for it: 1 goes to 2 here
    // and back to 1 when the scope entry runs, which has happened by the time the count is
    // checked.
    SAVEFREESV(TL_compcv);
    SvREFCNT_inc_simple_void_NN(TL_compcv);
    CV *const compcv = TL_compcv;
    OP *const o = Tarn_newANONSUB(floor, nullptr, Tarn_newSTATEOP(0, nullptr, nullptr));
    TL_peepp = saved;
    ASSERT_EQ(o->op_type, (unsigned)OP_REFGEN);
    OP *const list = cUNOPx(o)->op_first;
    ASSERT_EQ(list->op_type, (unsigned)OP_NULL);
    OP *const anoncode = cLISTOPx(list)->op_first->op_sibling;
    ASSERT_EQ(anoncode->op_type, (unsigned)OP_ANONCODE);
    EXPECT_EQ(cSVOPx(anoncode)->op_sv, MUTABLE_SV(compcv));
    EXPECT_TRUE(CvFLAGS(compcv) & CVf_ANON);
    EXPECT_NE(CvROOT(compcv), nullptr);
    EXPECT_EQ(SvREFCNT(compcv), 1u) << "the op holds the only reference";
    /* the anoncode check routine (not run here) would move it into the pad */
    cSVOPx(anoncode)->op_sv = nullptr;
    // The op's pointer is cleared first; otherwise freeing the tree would drop the same single
    // reference a second time.
    SvREFCNT_dec(compcv);
    Tarn_op_free(o);
}

TEST_F(OpRefTest, ScalarAccessesRepairedIntoArraysAndHashes)
{
    // oopsAV turns scalar accesses into array ones; oopsHV also accepts array accesses, so it has
    // four rows to the two of oopsAV.
    struct Case {
        OP *(*repair)(OP *);
        I32 from;
        I32 to;
    } const cases[] = {
        {Tarn_oopsAV, OP_PADSV, OP_PADAV}, {Tarn_oopsAV, OP_RV2SV, OP_RV2AV}, {Tarn_oopsHV, OP_PADSV, OP_PADHV},
        {Tarn_oopsHV, OP_PADAV, OP_PADHV}, {Tarn_oopsHV, OP_RV2SV, OP_RV2HV}, {Tarn_oopsHV, OP_RV2AV, OP_RV2HV},
    };
    const PADOFFSET ix = Lexical("$oops");
    for (const Case &c : cases) {
        OP *const in = (c.from == OP_RV2SV || c.from == OP_RV2AV) ? Package(c.from, "main::oops") : Pad(c.from, ix);
        OP *const o = c.repair(in);
        SCOPED_TRACE(TL_op_name[c.from]);
        // The repair retypes the op in place, so pointers that a tree already holds to it stay
        // valid.
        EXPECT_EQ(o, in);
        EXPECT_EQ(o->op_type, (unsigned)c.to);
        EXPECT_EQ(o->op_ppaddr, TL_ppaddr[c.to]);
        EXPECT_TRUE(o->op_flags & OPf_REF) << "the aggregate itself is meant";
        Tarn_op_free(o);
    }

    /* anything else is left alone, with an internal warning */
    struct Bad {
        OP *(*repair)(OP *);
        const char *message;
    } const bad[] = {{Tarn_oopsAV, "oops: oopsAV at "}, {Tarn_oopsHV, "oops: oopsHV at "}};
    for (const Bad &b : bad) {
        OP *const c = Const(1);
        std::string out;
        TARN_WARNINGS(out, g_built = b.repair(c));
        OP *const o = g_built;
        EXPECT_EQ(o, c);
        EXPECT_EQ(o->op_type, (unsigned)OP_CONST);
        EXPECT_NE(out.find(b.message), std::string::npos) << out;
        Tarn_op_free(o);
    }
}

} // namespace
