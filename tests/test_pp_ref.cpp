// test_pp_ref.cpp: the reference and dereference ops run through op chains: glob and scalar dereferences,
// symbolic names with and without "strict refs", the empty statement.
#include "pp_testutil.h"

/* Ops over one operand, which is pushed by the op's first kid; the statement is in package main. */
struct RefOps : PPChain {
    void SetUp() override
    {
        PPChain::SetUp();
        tarn_test_main_stash();
        cop.cop_stash = TL_defstash;
    }

    /* Appends op fn over a new kid pushing operand. */
    OP *over(Tarn_ppaddr_t fn, SV *operand, U8 flags = 0, U8 priv = 0, PADOFFSET targ = 0)
    {
        OP *const kid = push(operand);
        kid->op_type = kid->op_ppaddr == Tarn_pp_gv ? OP_GV : kid->op_ppaddr == Tarn_pp_padsv ? OP_PADSV : OP_CONST;
        return op(fn, (SV *)kid, flags, priv, targ);
    }
    /* Runs op fn over operand alone; returns the one value it leaves. */
    SV *deref(Tarn_ppaddr_t fn, SV *operand, U8 flags = 0, U8 priv = 0, PADOFFSET targ = 0)
    {
        nops = 0;
        over(fn, operand, flags, priv, targ);
        return run1();
    }
    /* The same for a chain expected to die; returns the message. */
    std::string deref_dies(Tarn_ppaddr_t fn, SV *operand, U8 flags = 0, U8 priv = 0, PADOFFSET targ = 0)
    {
        nops = 0;
        over(fn, operand, flags, priv, targ);
        return run_dies();
    }
};

static GV *glob_named(const char *name, I32 add = GVarg_ADD)
{
    return Tarn_gv_fetchpv(name, add, SVt_PVGV);
}
/* A handle kept by a glob: handles are objects, whose release would look for a destructor. */
static IO *handle_of(const char *name)
{
    GV *const gv = glob_named(name);
    Tarn_gv_add_by_type(gv, SVt_PVIO);
    return GvIOp(gv);
}
static SV *ref_to(SV *sv) { return Tarn_sv_2mortal(Tarn_newRV(sv)); }
static bool has(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

TEST_F(RefOps, StubIsUndefOnlyInScalarContext)
{
    const struct {
        U8 want;
        SSize_t count;
    } cases[] = {{OPf_WANT_SCALAR, 1}, {OPf_WANT_LIST, 0}, {OPf_WANT_VOID, 0}};
    for (const auto &c : cases) {
        nops = 0;
        op(Tarn_pp_stub, nullptr, c.want);
        EXPECT_EQ(run(), c.count) << "want " << int(c.want);
        if (c.count) {
            EXPECT_EQ(*TL_stack_sp, &TL_sv_undef);
        }
    }
}

TEST_F(RefOps, ScalarDereferenceOfReferencesGlobsAndNames)
{
    /* ${\$x} is $x itself */
    SV *const x = iv(7);
    EXPECT_EQ(deref(Tarn_pp_rv2sv, ref_to(x)), x);

    /* a reference to a reference is still a scalar */
    SV *const inner = ref_to(x);
    EXPECT_EQ(deref(Tarn_pp_rv2sv, ref_to(inner)), inner);

    /* aggregates, code and handles are not scalars */
    const svtype others[] = {SVt_PVAV, SVt_PVHV, SVt_PVCV};
    for (svtype t : others) {
        SV *const agg = Tarn_sv_2mortal(Tarn_newSV_type(t));
        EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2sv, ref_to(agg)), "Not a SCALAR reference")) << "type " << t;
    }
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2sv, ref_to((SV *)handle_of("main::PPREF_svio"))), "Not a SCALAR reference"));

    /* a glob gives its scalar, made on first use */
    GV *const gv = glob_named("main::PPREF_sv");
    EXPECT_EQ(GvSV(gv), nullptr);
    SV *const got = deref(Tarn_pp_rv2sv, (SV *)gv);
    EXPECT_EQ(got, GvSV(gv));
    EXPECT_NE(got, nullptr);

    /* a name gives the package scalar of that name, qualified or not */
    EXPECT_EQ(deref(Tarn_pp_rv2sv, pv("PPREF_sv")), GvSV(gv));
    EXPECT_EQ(deref(Tarn_pp_rv2sv, pv("main::PPREF_sv")), GvSV(gv));
    SV *const made = deref(Tarn_pp_rv2sv, pv("PPREF_new"));
    ASSERT_NE(glob_named("main::PPREF_new", 0), nullptr) << "a plain lookup creates the variable";
    EXPECT_EQ(made, GvSV(glob_named("main::PPREF_new", 0)));
}

TEST_F(RefOps, StrictRefsRefusesNamesAndCutsLongOnes)
{
    const struct {
        Tarn_ppaddr_t fn;
        const char *name;
        const char *expect;
    } cases[] = {
        {Tarn_pp_rv2sv, "foo", "Can't use string (\"foo\") as a SCALAR ref while \"strict refs\" in use"},
        {Tarn_pp_rv2gv, "foo", "Can't use string (\"foo\") as a symbol ref while \"strict refs\" in use"},
        {Tarn_pp_rv2sv, "abcdefghijklmnopqrstuvwxyz012345",
         "Can't use string (\"abcdefghijklmnopqrstuvwxyz012345\") as a SCALAR ref"},
        {Tarn_pp_rv2sv, "abcdefghijklmnopqrstuvwxyz0123456",
         "Can't use string (\"abcdefghijklmnopqrstuvwxyz012345\"...) as a SCALAR ref"},
    };
    for (const auto &c : cases) {
        const std::string err = deref_dies(c.fn, pv(c.name), 0, HINT_STRICT_REFS);
        EXPECT_TRUE(has(err, c.expect)) << c.name << ": " << err;
    }
    /* a number is a name too */
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2sv, iv(12), 0, HINT_STRICT_REFS), "Can't use string (\"12\")"));
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2sv, Tarn_sv_newmortal(), 0, HINT_STRICT_REFS),
                    "Can't use an undefined value as a SCALAR reference"));
    /* a real reference is fine under strict refs */
    SV *const x = iv(1);
    EXPECT_EQ(deref(Tarn_pp_rv2sv, ref_to(x), 0, HINT_STRICT_REFS), x);
}

TEST_F(RefOps, UndefinedNamesGiveUndefOrDie)
{
    /* ${undef} is undef; as a container it is an error */
    EXPECT_EQ(deref(Tarn_pp_rv2sv, Tarn_sv_newmortal()), &TL_sv_undef);
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2sv, Tarn_sv_newmortal(), OPf_REF),
                    "Can't use an undefined value as a SCALAR reference"));

    /* the rule for arrays and hashes: an empty list in list context, undef otherwise */
    for (U8 want : {U8(OPf_WANT_LIST), U8(OPf_WANT_SCALAR)}) {
        nops = 0;
        TL_op = op(Tarn_pp_rv2av, nullptr, want);
        SV *const u = Tarn_sv_newmortal();
        SV **sp = TL_stack_base;
        *++sp = pv("below");
        *++sp = u;
        TL_stack_sp = sp;
        EXPECT_EQ(Tarn_softref2xv(u, "an ARRAY", SVt_PVAV, &sp), nullptr);
        EXPECT_EQ(sp, TL_stack_sp);
        if (want == OPf_WANT_LIST) {
            EXPECT_EQ(sp - TL_stack_base, 1) << "the undefined name is dropped";
        }
        else {
            EXPECT_EQ(sp - TL_stack_base, 2);
            EXPECT_EQ(*sp, &TL_sv_undef);
        }
        TL_stack_sp = TL_stack_base;
    }
}

TEST_F(RefOps, LookupsForDefinedDoNotCreate)
{
    /* defined ${"name"}: a missing name stays missing */
    EXPECT_EQ(deref(Tarn_pp_rv2sv, pv("main::PPREF_absent"), OPf_SPECIAL), &TL_sv_undef);
    EXPECT_EQ(glob_named("main::PPREF_absent", 0), nullptr);
    EXPECT_EQ(deref(Tarn_pp_rv2gv, pv("main::PPREF_absent_gv"), OPf_SPECIAL), &TL_sv_undef);
    EXPECT_EQ(glob_named("main::PPREF_absent_gv", 0), nullptr);

    /* a name that gets magic is made all the same */
    SV *const got = deref(Tarn_pp_rv2gv, pv("98765"), OPf_SPECIAL);
    ASSERT_EQ(SvTYPE(got), SVt_PVGV);
    EXPECT_EQ(got, (SV *)glob_named("98765", 0));

    /* an existing name is found; lvalue use creates */
    GV *const gv = glob_named("main::PPREF_there");
    EXPECT_EQ(deref(Tarn_pp_rv2gv, pv("main::PPREF_there"), OPf_SPECIAL), (SV *)gv);
    EXPECT_EQ(SvTYPE(deref(Tarn_pp_rv2gv, pv("main::PPREF_modded"), OPf_SPECIAL | OPf_MOD)), SVt_PVGV);
    EXPECT_NE(glob_named("main::PPREF_modded", 0), nullptr);
}

TEST_F(RefOps, LocalThroughGlobsAndNotThroughReferences)
{
    GV *const gv = glob_named("main::PPREF_local");
    Tarn_gv_add_by_type(gv, SVt_NULL);
    SV *const old = GvSV(gv);
    Tarn_sv_setiv(old, 1);

    ENTER;
    SV *const fresh = deref(Tarn_pp_rv2sv, (SV *)gv, OPf_MOD, OPpLVAL_INTRO);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(GvSV(gv), fresh);
    EXPECT_FALSE(SvOK(fresh));

    /* local ${"name"} */
    SV *const by_name = deref(Tarn_pp_rv2sv, pv("main::PPREF_local"), OPf_MOD, OPpLVAL_INTRO);
    EXPECT_EQ(GvSV(gv), by_name);
    LEAVE;
    EXPECT_EQ(GvSV(gv), old);
    EXPECT_EQ(SvIV(old), 1);

    /* local $$ref has nothing to restore into */
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2sv, ref_to(iv(3)), OPf_MOD, OPpLVAL_INTRO),
                    "Can't localize through a reference"));
}

TEST_F(RefOps, LocalOfAGlobOnTheStack)
{
    /* local $x compiled with the glob pushed by a nulled kid: the glob on the stack is localised */
    GV *const gv = glob_named("main::PPREF_nulled");
    Tarn_gv_add_by_type(gv, SVt_NULL);
    SV *const old = GvSV(gv);
    ENTER;
    nops = 0;
    OP *const kid = push((SV *)gv);
    kid->op_type = OP_NULL;
    op(Tarn_pp_rv2sv, (SV *)kid, OPf_MOD, OPpLVAL_INTRO);
    SV *const fresh = run1();
    EXPECT_EQ(GvSV(gv), fresh);
    EXPECT_NE(fresh, old);
    LEAVE;
    EXPECT_EQ(GvSV(gv), old);
}

TEST_F(RefOps, GlobDereferenceOfReferencesAndHandles)
{
    GV *const gv = glob_named("main::PPREF_gv");
    EXPECT_EQ(deref(Tarn_pp_rv2gv, ref_to((SV *)gv)), (SV *)gv);
    EXPECT_EQ(deref(Tarn_pp_rv2gv, (SV *)gv), (SV *)gv);
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2gv, ref_to(iv(1))), "Not a GLOB reference"));

    /* *{$io}: a temporary glob around the handle, which it holds a count on */
    IO *const io = handle_of("main::PPREF_io");
    SV *const to_io = ref_to((SV *)io);
    const U32 before = SvREFCNT(io);
    SV *const wrap = deref(Tarn_pp_rv2gv, to_io);
    ASSERT_TRUE(isGV_with_GP(wrap));
    EXPECT_EQ(GvIOp((GV *)wrap), io);
    EXPECT_EQ(SvREFCNT(io), before + 1);
    EXPECT_EQ(GvSTASH((GV *)wrap), nullptr);
    EXPECT_STREQ(GvNAME((GV *)wrap), "");

    /* a name gives its glob, made when missing */
    SV *const made = deref(Tarn_pp_rv2gv, pv("PPREF_gv_new"));
    EXPECT_EQ(made, (SV *)glob_named("main::PPREF_gv_new", 0));

    /* the code-to-glob assignment takes the name as it is */
    SV *const name = pv("main::PPREF_gv_noinit");
    EXPECT_EQ(deref(Tarn_pp_rv2gv, name, 0, OPpDONT_INIT_GV), name);
    EXPECT_EQ(glob_named("main::PPREF_gv_noinit", 0), nullptr);
}

TEST_F(RefOps, UndefinedHandlesAreVivifiedOrRefused)
{
    /* open(my $fh, ...): the lexical becomes a reference to a new glob named after it */
    SV *const fh = pad[5];
    Tarn_sv_setpvn(pad[2], "$fh", 3);
    SV *const g = deref(Tarn_pp_rv2gv, fh, 0, OPpDEREF, 2);
    ASSERT_TRUE(SvROK(fh));
    EXPECT_EQ(SvRV(fh), g);
    ASSERT_TRUE(isGV_with_GP(g));
    EXPECT_STREQ(GvNAME((GV *)g), "$fh");
    EXPECT_EQ(GvSTASH((GV *)g), TL_defstash);
    EXPECT_EQ(SvREFCNT(g), 1U) << "the reference owns the glob";

    /* with no name, a generated glob of the current package, which the reference holds as well */
    SV *const anon = pad[6];
    Tarn_sv_setpvn(anon, "old", 3);
    Tarn_sv_setsv_flags(anon, &TL_sv_undef, 0); /* undefined again, keeping its buffer */
    SV *const gen = deref(Tarn_pp_rv2gv, anon, 0, OPpDEREF);
    ASSERT_TRUE(SvROK(anon));
    EXPECT_EQ(SvRV(anon), gen);
    EXPECT_EQ(strncmp(GvNAME((GV *)gen), "_GEN_", 5), 0) << GvNAME((GV *)gen);
    EXPECT_EQ(SvREFCNT(gen), 2U) << "the package and the reference";

    /* without the vivify bits an undefined value is undef, or an error where a glob must come out */
    EXPECT_EQ(deref(Tarn_pp_rv2gv, Tarn_sv_newmortal()), &TL_sv_undef);
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2gv, Tarn_sv_newmortal(), OPf_REF),
                    "Can't use an undefined value as a symbol reference"));
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2gv, Tarn_sv_newmortal(), 0, HINT_STRICT_REFS),
                    "Can't use an undefined value as a symbol reference"));
    SV *const ro = Tarn_sv_newmortal();
    SvREADONLY_on(ro);
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2gv, ro, 0, OPpDEREF), "Modification of a read-only value attempted"));
}

TEST_F(RefOps, LocalGlobGetsAnEmptyBodyUntilScopeEnd)
{
    GV *const gv = glob_named("main::PPREF_localgv");
    Tarn_gv_add_by_type(gv, SVt_PVAV);
    AV *const av = GvAV(gv);
    ENTER;
    EXPECT_EQ(deref(Tarn_pp_rv2gv, (SV *)gv, OPf_MOD, OPpLVAL_INTRO), (SV *)gv);
    EXPECT_EQ(GvAV(gv), nullptr) << "local *name starts empty";
    LEAVE;
    EXPECT_EQ(GvAV(gv), av);

    /* with OPf_SPECIAL the body is shared, not emptied */
    ENTER;
    EXPECT_EQ(deref(Tarn_pp_rv2gv, (SV *)gv, OPf_MOD | OPf_SPECIAL, OPpLVAL_INTRO), (SV *)gv);
    EXPECT_EQ(GvAV(gv), av);
    LEAVE;
    EXPECT_EQ(GvAV(gv), av);
}
