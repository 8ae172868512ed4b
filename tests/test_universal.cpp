// test_universal.cpp: the class test that extensions call (Tarn_sv_derived_from) when a class's linearisation
// leaves no isa cache behind, as one registered by an extension may, and the role test of a class itself.
#include "testutil.h"

/* A linearisation that names the class and one ancestor without a stash, and builds no isa cache. */
static AV *fixed_resolve(HV *stash, U32)
{
    AV *const av = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_push(av, Tarn_newSVpv(HvNAME_get(stash), 0));
    Tarn_av_push(av, Tarn_newSVpvn("Elsewhere", 9));
    return av;
}

static const struct linorder_alg fixed_alg = {fixed_resolve, "fixedtest", 9, 0, 0};

TEST_F(TarnTemporaries, DerivedFromBuildsTheIsaCacheWhenTheLinearisationDoesNot)
{
    tarn_test_main_stash();
    /* A class of this test alone: no other test sees its linearisation. */
    HV *const stash = Tarn_gv_stashpvn("IsaKid", 6, GVarg_ADD);
    Tarn_linorder_register(&fixed_alg);
    struct linorder_meta *const meta = HvLINORDERMETA(stash);
    Tarn_linorder_set_linorder(meta, Tarn_sv_2mortal(Tarn_newSVpvn("fixedtest", 9)));
    ASSERT_EQ(meta->isa, nullptr);

    SV *const name = Tarn_sv_2mortal(Tarn_newSVpvn("IsaKid", 6));
    EXPECT_TRUE(Tarn_sv_derived_from(name, "Elsewhere")) << "an ancestor from the linearisation";
    ASSERT_NE(meta->isa, nullptr);
    EXPECT_TRUE(SvREADONLY(meta->isa)) << "the cache is read-only";
    EXPECT_TRUE(Tarn_sv_derived_from(name, "IsaKid"));
    EXPECT_TRUE(Tarn_sv_derived_from(name, "main::IsaKid")) << "the class under another spelling";
    EXPECT_TRUE(Tarn_sv_derived_from(name, "UNIVERSAL"));
    EXPECT_FALSE(Tarn_sv_derived_from(name, "Nowhere"));

    SV *const object = Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVAV)));
    (void)Tarn_sv_bless(object, stash);
    EXPECT_TRUE(Tarn_sv_derived_from(object, "ARRAY")) << "the referent's type";
    EXPECT_TRUE(Tarn_sv_derived_from(object, "Elsewhere"));
    EXPECT_TRUE(Tarn_sv_does(object, "IsaKid")) << "a class does itself without a method call";
}
