// test_mg.cpp: magic records: attachment by letter and with a table, refusals, removal, flag recomputation.
#include "testutil.h"

// Counts runs of the table's free entry. It is shared by the whole file, so a test sets it to zero
// just before the step it measures.
static int n_free;
static int count_free(SV *, MAGIC *) { return ++n_free; }
static int noop_get(SV *, MAGIC *) { return 0; }
// The get entry makes a value with this table get-magical, which in turn hides its public flags.
// The null entries mean there is no hook for those events.
static const MGVTBL vtbl_getfree = {noop_get, nullptr, nullptr, nullptr, count_free, nullptr, nullptr, nullptr};

TEST(Magic, AttachWithTableSetsFlagsAndHidesPublicOk)
{
    SV *sv = Tarn_newSViv(5);
    MAGIC *mg = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_ext, &vtbl_getfree, "abc", 3);
    EXPECT_EQ(SvTYPE(sv), SVt_PVMG);
    EXPECT_EQ(Tarn_mg_find(sv, TARN_MAGIC_ext), mg);
    EXPECT_STREQ(mg->mg_ptr, "abc") << "a private copy of the data";
    EXPECT_TRUE(SvGMAGICAL(sv));
    EXPECT_FALSE(SvIOK(sv)) << "public flags off until get magic has run";
    EXPECT_TRUE(SvIOKp(sv));
    n_free = 0;
    Tarn_sv_unmagic(sv, TARN_MAGIC_ext);
    EXPECT_EQ(n_free, 1);
    EXPECT_FALSE(SvMAGICAL(sv));
    EXPECT_TRUE(SvIOK(sv)) << "public flags come back from the private ones";
    EXPECT_EQ(Tarn_mg_find(sv, TARN_MAGIC_ext), nullptr);
    SvREFCNT_dec(sv);
}

TEST(Magic, ObjectCountsAndSelfReference)
{
    // The two records differ only in their object. The foreign one is counted, from 1 to 2.
    // Counting the value itself would leave it at 2, so the one decrement below would not free it.
    SV *sv = Tarn_newSV(0);
    SV *obj = Tarn_newSViv(1);
    MAGIC *mg = Tarn_sv_magicext(sv, obj, TARN_MAGIC_ext, nullptr, nullptr, 0);
    EXPECT_TRUE(mg->mg_flags & MGf_REFCOUNTED);
    EXPECT_EQ(SvREFCNT(obj), 2u);
    MAGIC *self = Tarn_sv_magicext(sv, sv, TARN_MAGIC_ext, nullptr, nullptr, 0);
    EXPECT_FALSE(self->mg_flags & MGf_REFCOUNTED) << "an object that is the value itself holds no count";
    EXPECT_EQ(SvREFCNT(sv), 1u);
    SvREFCNT_dec(sv);
    EXPECT_EQ(SvREFCNT(obj), 1u) << "freeing the value frees its magic and drops the object's count";
    SvREFCNT_dec(obj);
}

TEST(Magic, DataPointerOwnershipByLength)
{
    SV *sv = Tarn_newSV(0);
    SV *keysv = Tarn_newSVpvn("key", 3);
    // The special length says that the pointer is itself a value: its count goes from 1 to 2 and
    // back when the magic is freed. With length 0 the pointer is neither copied nor owned, so a
    // static array may be passed.
    MAGIC *mg = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_ext, nullptr, (const char *)keysv, HEf_SVKEY_LEN);
    EXPECT_EQ((SV *)mg->mg_ptr, keysv);
    EXPECT_EQ(SvREFCNT(keysv), 2u);
    static char raw[] = "raw";
    MAGIC *mg2 = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_ext, nullptr, raw, 0);
    EXPECT_EQ(mg2->mg_ptr, raw) << "stored as passed";
    SvREFCNT_dec(sv);
    EXPECT_EQ(SvREFCNT(keysv), 1u);
    SvREFCNT_dec(keysv);
}

TEST(Magic, TaintTwiceKeepsOneRecord)
{
    SV *sv = Tarn_newSVpvn("x", 1);
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    MAGIC *mg = Tarn_mg_find(sv, TARN_MAGIC_taint);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(mg->mg_len, 1);
    // The bit is cleared by hand so that the second call has something to do. It must set the bit
    // again in the existing record instead of chaining another one.
    mg->mg_len = 0;
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    EXPECT_EQ(Tarn_mg_find(sv, TARN_MAGIC_taint), mg);
    EXPECT_EQ(mg->mg_moremagic, nullptr) << "one record";
    EXPECT_EQ(mg->mg_len & 1, 1);
    EXPECT_FALSE(SvPOK(sv));
    Tarn_sv_unmagic(sv, TARN_MAGIC_taint);
    SvREFCNT_dec(sv);
}

static void magic_readonly(void)
{
    // The refusal depends on TL_curcop: the caller must have a run-time statement installed,
    // because the same store is accepted while compiling.
    SV *sv = Tarn_newSViv(1);
    SvREADONLY_on(sv);
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
}
static void magic_unknown(void)
{
    // The letter N is 78, octal 116, which is the number in the expected message.
    Tarn_sv_magic(Tarn_newSV(0), nullptr, 'N', nullptr, 0);
}

TEST(Magic, Refusals)
{
    std::string out;
    // A zeroed statement that is not the compiling one counts as run time. Its line is 0, so the
    // message ends in a plain full stop. It is local, so TL_curcop has to be put back before the
    // test ends.
    COP runtime_cop{};
    COP *old = TL_curcop;
    TL_curcop = &runtime_cop;
    TARN_CROAK_TEXT(out, magic_readonly());
    EXPECT_EQ(out, "Modification of a read-only value attempted.\n");
    TL_curcop = old;
    TARN_CROAK_TEXT(out, magic_unknown());
    EXPECT_EQ(out, "Don't know how to handle magic of type \\116.\n");

    /* While compiling, read-only values accept magic. */
    SV *sv = Tarn_newSViv(1);
    SvREADONLY_on(sv);
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_ext, nullptr, 0);
    EXPECT_NE(Tarn_mg_find(sv, TARN_MAGIC_ext), nullptr);
    // Magic without a table has no get or set entry, so it shows up under the remaining flag,
    // SvRMAGICAL.
    EXPECT_TRUE(SvRMAGICAL(sv));
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);
}

TEST(Magic, TablesByIdForExtensions)
{
    // The position in this array is the id, so the order is part of what is tested. Id 11 is a gap
    // and gives null, just as ids outside 0 to 29 do.
    static const MGVTBL *const want[] = {
        &TL_vtbl_sv,      &TL_vtbl_env,      &TL_vtbl_envelem, &TL_vtbl_sig,      &TL_vtbl_sigelem,
        &TL_vtbl_pack,    &TL_vtbl_packelem, &TL_vtbl_dbline,  &TL_vtbl_isa,      &TL_vtbl_isaelem,
        &TL_vtbl_arylen,  nullptr,           &TL_vtbl_mglob,   &TL_vtbl_nkeys,    &TL_vtbl_taint,
        &TL_vtbl_substr,  &TL_vtbl_vec,      &TL_vtbl_pos,     &TL_vtbl_bm,       &TL_vtbl_fm,
        &TL_vtbl_uvar,    &TL_vtbl_defelem,  &TL_vtbl_regexp,  &TL_vtbl_collxfrm, &TL_vtbl_amagic,
        &TL_vtbl_amagicelem, &TL_vtbl_regdata, &TL_vtbl_regdatum, &TL_vtbl_backref, &TL_vtbl_utf8,
    };
    for (I32 id = 0; id < 30; id++)
        EXPECT_EQ(Tarn_get_vtbl(id), want[id]) << "id " << id;
    // 30 is the first id past the end. The negative ones would index in front of the table if only
    // the upper bound were tested.
    for (I32 id : {-1, 30, 31, 1000, (I32)0x7fffffff, (I32)0x80000000})
        EXPECT_EQ(Tarn_get_vtbl(id), nullptr) << "id " << id;
    /* the tables are the interpreter's own: a value with tie element magic uses the one id 6 gives */
    EXPECT_EQ(Tarn_get_vtbl(6)->svt_get, Tarn_magic_getpack);
    EXPECT_EQ(Tarn_get_vtbl(17)->svt_set, Tarn_magic_setpos);
}
