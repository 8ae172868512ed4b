// test_optable.cpp: the op type tables: names, descriptions, argument words, shared run-time functions.
#include "testutil.h"
#include "pp.h"

TEST(OpTable, ArgumentWordsPackFlagsClassAndOperands)
{
    EXPECT_EQ(TL_opargs[OP_ADD], 0x2252eu);
    EXPECT_EQ(TL_opargs[OP_NULL], 0u);
    EXPECT_EQ((TL_opargs[OP_NEXTSTATE] & OA_CLASS_MASK), (U32)OA_CLASS_COP);
    EXPECT_EQ((TL_opargs[OP_ENTERITER] & OA_CLASS_MASK), (U32)OA_CLASS_LOOP);
    EXPECT_EQ((TL_opargs[OP_TRANS] & OA_CLASS_MASK), (U32)OA_CLASS_PVOP_OR_SVOP);
    EXPECT_TRUE(TL_opargs[OP_PRINT] & OA_MARK);
}

TEST(OpTable, IntegerVariantsFollowTheirOpWithTheSameOperands)
{
    // The comparisons in the loop run only for ops with the OA_OTHERINT bit. Counting them keeps
    // the test from passing on a table where the bit was lost everywhere.
    int seen = 0;
    // The bound stops one short of the last op because the body reads entry t + 1.
    for (int t = 0; t < MAXO - 1; t++) {
        if (!(TL_opargs[t] & OA_OTHERINT))
            continue;
        seen++;
        EXPECT_EQ(strncmp(TL_op_name[t + 1], "i_", 2), 0) << TL_op_name[t];
        EXPECT_STREQ(TL_op_name[t + 1] + 2, TL_op_name[t]);
        // The shift drops the bits below OASHIFT, so the two ops may differ in flags while their
        // operand parts must match. For OP_ADD, entry 62 is compared with entry 63.
        EXPECT_EQ(TL_opargs[t] >> OASHIFT, TL_opargs[t + 1] >> OASHIFT) << TL_op_name[t];
    }
    EXPECT_GT(seen, 10);
    EXPECT_EQ(OP_ADD, 62);
    EXPECT_EQ(OP_I_ADD, 63);
    EXPECT_EQ(OP_MULTIPLY, 55);
    EXPECT_EQ(OP_NEGATE, 94);
}

TEST(OpTable, NumbersNamesAndDescriptionsUsedInMessages)
{
    // The types are written as plain numbers so that a renumbering fails here. With the OP_
    // constants, an enum and a table that moved together would still agree.
    const struct { int type; const char *name; const char *desc; } rows[] = {
        {0, "null", "null operation"},     {5, "const", "constant item"},
        {146, "list", "list"},             {173, "entersub", "subroutine entry"},
        {181, "nextstate", "next statement"}, {223, "print", "print"},
        {324, "require", "require"},       {325, "dofile", "do \"file\""},
        {327, "entereval", "eval \"string\""}, {365, "custom", "unknown custom operator"},
        {24, "backtick", "quoted execution (``, qx)"},
    };
    for (const auto &r : rows) {
        EXPECT_STREQ(TL_op_name[r.type], r.name);
        EXPECT_STREQ(TL_op_desc[r.type], r.desc) << r.name;
    }
}

TEST(OpTable, SharedRunTimeFunctions)
{
    EXPECT_EQ(TL_ppaddr[OP_SLT], TL_ppaddr[OP_SGE]);
    EXPECT_EQ(TL_ppaddr[OP_SCALAR], (Tarn_ppaddr_t)Tarn_pp_null);
    EXPECT_EQ(TL_ppaddr[OP_LINESEQ], (Tarn_ppaddr_t)Tarn_pp_null);
    EXPECT_EQ(TL_ppaddr[OP_SAY], TL_ppaddr[OP_PRINT]);
    EXPECT_EQ(TL_ppaddr[OP_DOFILE], TL_ppaddr[OP_REQUIRE]);
    EXPECT_EQ(TL_ppaddr[OP_PADANY], (Tarn_ppaddr_t)Tarn_unimplemented_op);
    EXPECT_EQ(TL_check[OP_NULL], (Tarn_check_t)Tarn_ck_null);
}

// The body does not matter here. The function only supplies an address, which serves as the lookup
// key below.
static OP *custom_pp(void) { return nullptr; }

TEST(OpTable, CustomOpsAreNamedByTheirFunction)
{
    OP o{};
    o.op_type = OP_CUSTOM;
    o.op_ppaddr = custom_pp;
    EXPECT_STREQ(Tarn_custom_op_name(&o), "custom");
    EXPECT_STREQ(Tarn_custom_op_desc(&o), "unknown custom operator");
    TL_custom_op_names = (HV *)Tarn_newSV_type(SVt_PVHV);
    // The key is the function's address held as an integer scalar. It is mortal, so Tarn_free_tmps
    // at the end of the test releases it.
    SV *key = Tarn_sv_2mortal(Tarn_newSViv((IV)(UV)(void *)custom_pp));
    (void)Tarn_hv_common(TL_custom_op_names, key, nullptr, 0, 0, HVACT_STORE, Tarn_newSVpv("myop", 0), 0);
    EXPECT_STREQ(Tarn_custom_op_name(&o), "myop");
    EXPECT_STREQ(Tarn_custom_op_desc(&o), "unknown custom operator") << "no description registered";
    // The table is global, so the pointer is cleared along with the release. Otherwise a later
    // name lookup would read a freed hash.
    SvREFCNT_dec(TL_custom_op_names);
    TL_custom_op_names = nullptr;
    Tarn_free_tmps();
}
