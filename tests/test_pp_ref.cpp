// test_pp_ref.cpp: the reference and dereference ops run through op chains: glob, scalar and code
// dereferences, symbolic names with and without "strict refs", lexical aggregates, $#a, pos, prototypes,
// reference constructors, ref, bless, glob elements, lvalue returns and the empty statement.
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

    /* a name whose table entry cannot become a glob gives nothing to make */
    (void)Tarn_hv_common_key_len(TL_defstash, "PPREF_unmakeable", 16, HVACT_STORE, &TL_sv_undef, 0);
    EXPECT_EQ(deref(Tarn_pp_rv2gv, pv("PPREF_unmakeable")), &TL_sv_undef);
    EXPECT_EQ(deref(Tarn_pp_rv2sv, pv("PPREF_unmakeable")), &TL_sv_undef);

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

/* ---- Lexical aggregates. ---- */

TEST_F(RefOps, LexicalArrayByContext)
{
    AV *const av = (AV *)Tarn_newSV_type(SVt_PVAV);
    AvREAL_only(av);
    SV *const saved = pad[5];
    pad[5] = (SV *)av;
    SV *const a = Tarn_newSViv(1);
    SV *const c = Tarn_newSViv(3);
    Tarn_av_store(av, 0, a);
    Tarn_av_store(av, 2, c); /* index 1 is a hole */

    nops = 0;
    op(Tarn_pp_padav, nullptr, OPf_WANT_LIST, 0, 5);
    ASSERT_EQ(run(), 3);
    EXPECT_EQ(TL_stack_base[1], a);
    EXPECT_EQ(TL_stack_base[2], AvARRAY(av)[1]) << "a hole is passed on as the array holds it";
    EXPECT_EQ(TL_stack_base[3], c);

    ops[0].op_flags = OPf_WANT_SCALAR;
    EXPECT_EQ(show(run1()), "iv 3");
    ops[0].op_flags = OPf_WANT_VOID;
    EXPECT_EQ(run(), 0);
    ops[0].op_flags = OPf_WANT_SCALAR | OPf_REF;
    EXPECT_EQ(run1(), (SV *)av);

    /* my @a: the array is cleared when the scope ends; a state array is not */
    ENTER;
    ops[0].op_flags = OPf_WANT_VOID;
    ops[0].op_private = OPpLVAL_INTRO | OPpPAD_STATE;
    run();
    LEAVE;
    EXPECT_EQ(AvFILLp(av), 2);
    ENTER;
    ops[0].op_private = OPpLVAL_INTRO;
    run();
    LEAVE;
    EXPECT_EQ(AvFILLp((AV *)pad[5]), -1);

    /* an empty array in list context is an empty list */
    ops[0].op_flags = OPf_WANT_LIST;
    ops[0].op_private = 0;
    EXPECT_EQ(run(), 0);

    SvREFCNT_dec(pad[5]);
    pad[5] = saved;
}

/* Size magic that claims one element more than the array holds. */
static U32 one_more_len(SV *sv, MAGIC *) { return (U32)(AvFILLp((AV *)sv) + 1); }
static const MGVTBL one_more_vtbl = {nullptr, nullptr, one_more_len, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(RefOps, MagicalLexicalArrayIsReadElementByElement)
{
    AV *const av = (AV *)Tarn_newSV_type(SVt_PVAV);
    AvREAL_only(av);
    SV *const a = Tarn_newSViv(1);
    Tarn_av_store(av, 0, a);
    (void)Tarn_sv_magicext((SV *)av, nullptr, TARN_MAGIC_ext, &one_more_vtbl, nullptr, 0);
    ASSERT_TRUE(SvRMAGICAL(av));
    SV *const saved = pad[5];
    pad[5] = (SV *)av;

    nops = 0;
    op(Tarn_pp_padav, nullptr, OPf_WANT_LIST, 0, 5);
    ASSERT_EQ(run(), 2) << "the count comes from the magic";
    EXPECT_EQ(TL_stack_base[1], a);
    EXPECT_EQ(TL_stack_base[2], &TL_sv_undef) << "an element the array does not hold is undef";
    ops[0].op_flags = OPf_WANT_SCALAR;
    EXPECT_EQ(show(run1()), "iv 2");
    EXPECT_EQ(show(deref(Tarn_pp_av2arylen, (SV *)av)), "iv 1");

    SvREFCNT_dec(pad[5]);
    pad[5] = saved;
}

TEST_F(RefOps, LexicalHashByContext)
{
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    SV *const saved = pad[6];
    pad[6] = (SV *)hv;

    nops = 0;
    op(Tarn_pp_padhv, nullptr, OPf_WANT_SCALAR, 0, 6);
    EXPECT_EQ(show(run1()), "iv 0") << "an empty hash is false";
    (void)Tarn_hv_common_key_len(hv, "k", 1, HVACT_STORE, Tarn_newSViv(1), 0);
    SV *const filled = run1();
    EXPECT_TRUE(SvPOK(filled));
    EXPECT_EQ(strncmp(SvPVX(filled), "1/", 2), 0) << SvPVX(filled);

    ops[0].op_flags = OPf_WANT_VOID;
    EXPECT_EQ(run1(), (SV *)hv) << "in void context the hash stays";
    ops[0].op_flags = OPf_WANT_LIST | OPf_REF;
    EXPECT_EQ(run1(), (SV *)hv);

    SvREFCNT_dec(pad[6]);
    pad[6] = saved;
}

/* ---- Array lengths and positions. ---- */

TEST_F(RefOps, LastIndexAndItsLvalueProxy)
{
    AV *const av = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    for (int i = 0; i < 4; i++)
        Tarn_av_store(av, i, Tarn_newSViv(i));
    EXPECT_EQ(show(deref(Tarn_pp_av2arylen, (SV *)av)), "iv 3");

    /* under an array base of 1 the last index counts from 1 */
    SV *const key = pv("$[");
    struct refcounted_he *const chain = Tarn_refcounted_he_new(nullptr, key, iv(1));
    cop.cop_hints |= HINT_ARYBASE;
    cop.cop_hints_hash = chain;
    EXPECT_EQ(show(deref(Tarn_pp_av2arylen, (SV *)av)), "iv 4");
    cop.cop_hints = 0;
    cop.cop_hints_hash = nullptr;
    Tarn_refcounted_he_free(chain);

    /* $#a = 1 through the proxy, which is made once */
    SV *const proxy = deref(Tarn_pp_av2arylen, (SV *)av, OPf_MOD);
    EXPECT_EQ(deref(Tarn_pp_av2arylen, (SV *)av, OPf_MOD), proxy);
    Tarn_sv_setiv(proxy, 1);
    Tarn_mg_set(proxy);
    EXPECT_EQ(AvFILLp(av), 1);
    Tarn_mg_get(proxy);
    EXPECT_EQ(SvIV(proxy), 1);
}

/* A string with a match position of `bytes`. */
static SV *matched_at(const char *s, I32 bytes, bool utf8 = false)
{
    SV *const sv = pv(s);
    if (utf8)
        SvUTF8_on(sv);
    SvUPGRADE(sv, SVt_PVMG);
    MAGIC *const mg = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_regex_global, &TL_vtbl_mglob, nullptr, 0);
    mg->mg_len = bytes;
    return sv;
}

TEST_F(RefOps, PosInCharactersOrUndef)
{
    EXPECT_EQ(deref(Tarn_pp_pos, pv("abc"), 0, 0, 1), &TL_sv_undef) << "no match yet";
    EXPECT_EQ(deref(Tarn_pp_pos, matched_at("abc", -1), 0, 0, 1), &TL_sv_undef) << "a reset position";
    EXPECT_EQ(show(deref(Tarn_pp_pos, matched_at("abcdef", 4), 0, 0, 1)), "iv 4");
    /* "é€x": 2 + 3 bytes before the x, two characters */
    EXPECT_EQ(show(deref(Tarn_pp_pos, matched_at("\xc3\xa9\xe2\x82\xacx", 5, true), 0, 0, 1)), "iv 2");
    /* under "use bytes" the bytes count */
    cop.cop_hints |= HINT_BYTES;
    EXPECT_EQ(show(deref(Tarn_pp_pos, matched_at("\xc3\xa9\xe2\x82\xacx", 5, true), 0, 0, 1)), "iv 5");
    cop.cop_hints = 0;
}

TEST_F(RefOps, PosAsAnLvalueSetsThePosition)
{
    SV *const s = matched_at("abcdef", 1);
    SV *const lv = deref(Tarn_pp_pos, s, OPf_MOD, 0, 1);
    EXPECT_EQ(lv, pad[1]);
    ASSERT_EQ(SvTYPE(lv), SVt_PVLV);
    EXPECT_EQ(LvTARG(lv), s);
    Tarn_sv_setiv(lv, 3);
    Tarn_mg_set(lv);
    EXPECT_EQ(Tarn_mg_find(s, TARN_MAGIC_regex_global)->mg_len, 3);

    /* the same target taken for another string lets go of the first */
    const U32 before = SvREFCNT(s);
    SV *const t = pv("xyz");
    EXPECT_EQ(deref(Tarn_pp_pos, t, OPf_MOD, 0, 1), lv);
    EXPECT_EQ(LvTARG(lv), t);
    EXPECT_EQ(SvREFCNT(s), before - 1);
    /* a position set on a string that had none gives it one */
    Tarn_sv_setiv(lv, 2);
    Tarn_mg_set(lv);
    ASSERT_NE(Tarn_mg_find(t, TARN_MAGIC_regex_global), nullptr);
    EXPECT_EQ(Tarn_mg_find(t, TARN_MAGIC_regex_global)->mg_len, 2);
}

/* ---- Code. ---- */

TEST_F(RefOps, CodeDereference)
{
    CV *const cv = (CV *)Tarn_newSV_type(SVt_PVCV);
    GV *const gv = glob_named("main::PPREF_code");
    GvCV(gv) = cv;
    EXPECT_EQ(deref(Tarn_pp_rv2cv, ref_to((SV *)cv)), (SV *)cv);
    EXPECT_EQ(deref(Tarn_pp_rv2cv, (SV *)gv), (SV *)cv);
    EXPECT_EQ(deref(Tarn_pp_rv2cv, pv("main::PPREF_code")), (SV *)cv);

    /* defined &name on a missing name makes nothing */
    EXPECT_EQ(deref(Tarn_pp_rv2cv, pv("main::PPREF_nocode"), OPf_SPECIAL), &TL_sv_undef);
    EXPECT_EQ(glob_named("main::PPREF_nocode", 0), nullptr);

    /* \&CONST where the table holds the constant as a plain reference */
    SV *const value = Tarn_newSViv(5);
    SV *const entry = Tarn_newRV_noinc(value);
    (void)Tarn_hv_common_key_len(TL_defstash, "PPREF_const", 11, HVACT_STORE, entry, 0);
    EXPECT_EQ(deref(Tarn_pp_rv2cv, pv("main::PPREF_const"), 0, OPpMAY_RETURN_CONSTANT), entry);

    /* local &name, or an lvalue call, wants an lvalue sub */
    EXPECT_TRUE(has(deref_dies(Tarn_pp_rv2cv, ref_to((SV *)cv), 0, OPpLVAL_INTRO),
                    "Can't modify non-lvalue subroutine call"));
    CvFLAGS(cv) |= CVf_LVALUE;
    EXPECT_EQ(deref(Tarn_pp_rv2cv, ref_to((SV *)cv), 0, OPpLVAL_INTRO), (SV *)cv);

    /* an anonymous sub that is no closure is pushed as it is */
    SV *const saved = pad[7];
    pad[7] = SvREFCNT_inc((SV *)cv);
    nops = 0;
    op(Tarn_pp_anoncode, nullptr, 0, 0, 7);
    EXPECT_EQ(run1(), (SV *)cv);
    SvREFCNT_dec(pad[7]);
    pad[7] = saved;
}

TEST_F(RefOps, PrototypesOfBuiltInsAndSubs)
{
    const struct {
        const char *name;
        const char *proto; /* null: undef */
    } cases[] = {
        {"CORE::push", "\\@@"},     {"CORE::length", "_"},    {"CORE::mkdir", "_;$"},
        {"CORE::system", nullptr},  {"CORE::exec", nullptr},  {"CORE::chomp", nullptr},
        {"CORE::keys", "\\[@%]"},   {"CORE::each", "\\[@%]"}, {"CORE::splice", "\\@;$$@"},
        {"CORE::rand", ";$"},       {"CORE::time", ""},       {"CORE::join", "$@"},
        {"CORE::binmode", "*;$"},   {"CORE::if", nullptr},    {"CORE::print", nullptr},
    };
    for (const auto &c : cases) {
        SV *const res = deref(Tarn_pp_prototype, pv(c.name));
        if (!c.proto)
            EXPECT_EQ(res, &TL_sv_undef) << c.name << ": " << show(res);
        else
            EXPECT_EQ(show(res), std::string("pv '") + c.proto + "'") << c.name;
    }
    EXPECT_TRUE(has(deref_dies(Tarn_pp_prototype, pv("CORE::nosuch")), "Can't find an opnumber for \"nosuch\""));

    /* a sub's own prototype, or none */
    CV *const cv = (CV *)Tarn_newSV_type(SVt_PVCV);
    GV *const gv = glob_named("main::PPREF_proto");
    GvCV(gv) = cv;
    EXPECT_EQ(deref(Tarn_pp_prototype, pv("main::PPREF_proto")), &TL_sv_undef);
    Tarn_sv_setpvn((SV *)cv, "$$", 2);
    EXPECT_EQ(show(deref(Tarn_pp_prototype, ref_to((SV *)cv))), "pv '$$'");
    EXPECT_EQ(deref(Tarn_pp_prototype, pv("main::PPREF_no_such_sub")), &TL_sv_undef);
    EXPECT_EQ(glob_named("main::PPREF_no_such_sub", 0), nullptr);
}

/* ---- Reference constructors. ---- */

TEST_F(RefOps, ReferencesToValuesAndPadTemporaries)
{
    SV *const x = iv(1);
    SV *const r = deref(Tarn_pp_srefgen, x);
    ASSERT_TRUE(SvROK(r));
    EXPECT_EQ(SvRV(r), x);
    EXPECT_FALSE(SvTEMP(x)) << "the referent now lives as long as the reference";
    EXPECT_TRUE(SvTEMP(r));

    /* a pad temporary is copied: its op will reuse it */
    Tarn_sv_setiv(pad[2], 9);
    SV *const rt = deref(Tarn_pp_srefgen, pad[2]);
    EXPECT_NE(SvRV(rt), pad[2]);
    EXPECT_EQ(show(SvRV(rt)), "iv 9");
    Tarn_sv_setiv(pad[2], 10);
    EXPECT_EQ(show(SvRV(rt)), "iv 9");

    /* \$h{missing} passed to a sub: a deferred element refers to what it stands for, or to undef */
    SV *const elem = iv(4);
    SV *const lv = Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVLV));
    LvTYPE(lv) = 'y';
    LvTARG(lv) = SvREFCNT_inc(elem);
    EXPECT_EQ(SvRV(deref(Tarn_pp_srefgen, lv)), elem);
    SV *const empty = Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVLV));
    LvTYPE(empty) = 'y';
    EXPECT_EQ(SvRV(deref(Tarn_pp_srefgen, empty)), &TL_sv_undef);

    /* an array that only lends its elements takes them over first */
    AV *const av = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_store(av, 0, Tarn_newSViv(1));
    AvREIFY_only(av);
    SV *const ra = deref(Tarn_pp_srefgen, (SV *)av);
    EXPECT_EQ(SvRV(ra), (SV *)av);
    EXPECT_TRUE(AvREAL(av));
}

TEST_F(RefOps, ListReferenceConstructor)
{
    SV *const a = iv(1);
    SV *const b = iv(2);
    /* \(a, b) in list context: one reference each */
    nops = 0;
    pushmark();
    push(a);
    push(b);
    op(Tarn_pp_refgen, nullptr, OPf_WANT_LIST);
    ASSERT_EQ(run(), 2);
    EXPECT_EQ(SvRV(TL_stack_base[1]), a);
    EXPECT_EQ(SvRV(TL_stack_base[2]), b);

    /* in scalar context: a reference to the last */
    ops[3].op_flags = OPf_WANT_SCALAR;
    SV *const last = run1();
    EXPECT_EQ(SvRV(last), b);

    /* an empty list in scalar context: a reference to undef */
    nops = 0;
    push(pv("below"));
    pushmark();
    op(Tarn_pp_refgen, nullptr, OPf_WANT_SCALAR);
    ASSERT_EQ(run(), 2);
    EXPECT_EQ(SvRV(TL_stack_base[2]), &TL_sv_undef);
}

TEST_F(RefOps, RefNamesTheKindOrTheClass)
{
    HV *const stash = Tarn_gv_stashpvn("PPREF::Class", 12, GVarg_ADD);
    SV *const obj = Tarn_newSV(0); /* objects are left alive: their release would look for a destructor */
    SV *const objref = ref_to(obj);
    Tarn_sv_bless(objref, stash);
    const struct {
        const char *what;
        SV *sv;
        const char *expect;
    } cases[] = {
        {"a scalar reference", ref_to(iv(1)), "pv 'SCALAR'"},
        {"an array reference", ref_to(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV))), "pv 'ARRAY'"},
        {"a reference to a reference", ref_to(ref_to(iv(1))), "pv 'REF'"},
        {"an object", objref, "pv 'PPREF::Class'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(deref(Tarn_pp_ref, c.sv, 0, 0, 1)), c.expect) << c.what;
    /* not a reference: false, but defined */
    EXPECT_EQ(deref(Tarn_pp_ref, pv("SCALAR"), 0, 0, 1), &TL_sv_no);
    EXPECT_EQ(deref(Tarn_pp_ref, Tarn_sv_newmortal(), 0, 0, 1), &TL_sv_no);
}

TEST_F(RefOps, BlessIntoTheCurrentNamedOrMainPackage)
{
    /* bless $r: the statement's package */
    SV *const r1 = ref_to(Tarn_newSV(0));
    EXPECT_EQ(deref(Tarn_pp_bless, r1, 0, 1), r1);
    EXPECT_EQ(SvSTASH(SvRV(r1)), TL_defstash);

    /* bless $r, "Class" */
    SV *const r2 = ref_to(Tarn_newSV(0));
    nops = 0;
    push(r2);
    push(pv("PPREF::Blessed"));
    op(Tarn_pp_bless, nullptr, 0, 2);
    EXPECT_EQ(run1(), r2);
    EXPECT_STREQ(HvNAME_get(SvSTASH(SvRV(r2))), "PPREF::Blessed");

    /* bless $r, "": a warning, then main */
    SV *const r3 = ref_to(Tarn_newSV(0));
    cop.cop_warnings = pWARN_ALL;
    ops[0].op_sv = r3;
    ops[1].op_sv = pv("");
    std::string err;
    EXPECT_TRUE(run_caught(&err));
    EXPECT_TRUE(has(err, "Explicit blessing to '' (assuming package main)")) << err;
    EXPECT_EQ(SvSTASH(SvRV(r3)), TL_defstash);
    cop.cop_warnings = pWARN_STD;

    /* a reference is no class name */
    ops[0].op_sv = ref_to(Tarn_newSV(0));
    ops[1].op_sv = ref_to(iv(1));
    EXPECT_TRUE(has(run_dies(), "Attempt to bless into a reference"));
}

/* ---- Glob elements. ---- */

TEST_F(RefOps, GlobElementsByName)
{
    GV *const gv = glob_named("main::PPREF_elems");
    Tarn_gv_add_by_type(gv, SVt_PVAV);
    Tarn_gv_add_by_type(gv, SVt_PVHV);
    Tarn_gv_add_by_type(gv, SVt_PVIO);
    CV *const cv = (CV *)Tarn_newSV_type(SVt_PVCV);
    GvCV(gv) = cv;
    const struct {
        const char *elem;
        SV *referent; /* null: the result is not a reference */
        const char *text;
    } cases[] = {
        {"ARRAY", (SV *)GvAV(gv), nullptr},   {"HASH", (SV *)GvHV(gv), nullptr},
        {"CODE", (SV *)cv, nullptr},          {"IO", (SV *)GvIOp(gv), nullptr},
        {"GLOB", (SV *)gv, nullptr},          {"NAME", nullptr, "pv 'PPREF_elems'"},
        {"PACKAGE", nullptr, "pv 'main'"},    {"FORMAT", nullptr, "undef"},
        {"array", nullptr, "undef"},          {"ARRAYS", nullptr, "undef"},
        {"", nullptr, "undef"},
    };
    for (const auto &c : cases) {
        nops = 0;
        push((SV *)gv);
        push(pv(c.elem));
        op(Tarn_pp_gelem);
        SV *const res = run1();
        if (c.referent) {
            ASSERT_TRUE(SvROK(res)) << c.elem;
            EXPECT_EQ(SvRV(res), c.referent) << c.elem;
        }
        else {
            EXPECT_EQ(show(res), c.text) << c.elem;
        }
    }

    /* the scalar slot is made when missing */
    nops = 0;
    push((SV *)gv);
    push(pv("SCALAR"));
    op(Tarn_pp_gelem);
    SV *const rs = run1();
    ASSERT_TRUE(SvROK(rs));
    EXPECT_EQ(SvRV(rs), GvSV(gv));

    /* a sub that is only a cached method is not the glob's own */
    GvCVGEN(gv) = 1;
    ops[1].op_sv = pv("CODE");
    EXPECT_EQ(run1(), &TL_sv_undef);
    GvCVGEN(gv) = 0;

    /* FILEHANDLE is IO, with a deprecation warning */
    ops[1].op_sv = pv("FILEHANDLE");
    std::string err;
    ASSERT_TRUE(run_caught(&err));
    EXPECT_EQ(SvRV(*TL_stack_sp), (SV *)GvIOp(gv));
    EXPECT_TRUE(has(err, "Use of *glob{FILEHANDLE} is deprecated")) << err;

    /* a glob without a package is in __ANON__; an undefined glob operand has no elements */
    GV *const loose = (GV *)Tarn_sv_newmortal();
    Tarn_gv_init(loose, nullptr, "loose", 5, 0);
    ops[0].op_sv = (SV *)loose;
    ops[1].op_sv = pv("PACKAGE");
    EXPECT_EQ(show(run1()), "pv '__ANON__'");
    ops[0].op_ppaddr = Tarn_pp_const;
    ops[0].op_sv = &TL_sv_undef;
    ops[1].op_sv = pv("ARRAY");
    EXPECT_EQ(run1(), &TL_sv_undef);
}

/* ---- Lvalue returns. ---- */

/* The ops run as the return value of an lvalue sub called for an lvalue. */
struct LvalueReturn : RefOps {
    I32 base = 0;
    CV *cv = nullptr;
    void SetUp() override
    {
        RefOps::SetUp();
        base = cxstack_ix;
        /* Owned here, not mortal: the dies under test unwind the temporaries. */
        cv = (CV *)Tarn_newSV_type(SVt_PVCV);
        CvFLAGS(cv) |= CVf_LVALUE;
        enter();
    }
    /* (Again) in the sub: a die unwinds its record. */
    void enter()
    {
        cxstack_ix = base;
        const I32 gimme = G_ARRAY;
        CX_FRAME *cx;
        PUSHBLOCK(cx, CXt_SUB, TL_stack_sp);
        /* A whole sub record, with the references it holds: a die closes it. */
        open_context_sub(cx, cv, nullptr, OPpLVAL_INTRO);
    }
    void TearDown() override
    {
        cxstack_ix = base;
        SvREFCNT_dec(cv);
        RefOps::TearDown();
    }
};

TEST_F(LvalueReturn, AggregatesOnlyInListContext)
{
    AV *const av = (AV *)Tarn_newSV_type(SVt_PVAV);
    HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    SV *const saved5 = pad[5];
    SV *const saved6 = pad[6];
    pad[5] = (SV *)av;
    pad[6] = (SV *)hv;

    nops = 0;
    op(Tarn_pp_padav, nullptr, OPf_WANT_LIST, OPpMAYBE_LVSUB, 5);
    EXPECT_EQ(run1(), (SV *)av) << "the array itself, not its elements";
    ops[0].op_flags = OPf_WANT_SCALAR;
    EXPECT_TRUE(has(run_dies(), "Can't return array to lvalue scalar context"));
    enter();

    nops = 0;
    op(Tarn_pp_padhv, nullptr, OPf_WANT_LIST, OPpMAYBE_LVSUB, 6);
    EXPECT_EQ(run1(), (SV *)hv);
    ops[0].op_flags = OPf_WANT_SCALAR;
    EXPECT_TRUE(has(run_dies(), "Can't return hash to lvalue scalar context"));
    enter();

    /* $#a and pos are their lvalue forms */
    SV *const proxy = deref(Tarn_pp_av2arylen, (SV *)av, 0, OPpMAYBE_LVSUB);
    EXPECT_NE(Tarn_mg_find(proxy, TARN_MAGIC_arylen), nullptr);
    EXPECT_EQ(SvTYPE(deref(Tarn_pp_pos, pv("abc"), 0, OPpMAYBE_LVSUB, 1)), SVt_PVLV);

    /* without the flag the op is an ordinary rvalue */
    nops = 0;
    op(Tarn_pp_padav, nullptr, OPf_WANT_SCALAR, 0, 5);
    EXPECT_EQ(show(run1()), "iv 0");

    SvREFCNT_dec(pad[5]);
    SvREFCNT_dec(pad[6]);
    pad[5] = saved5;
    pad[6] = saved6;
}
