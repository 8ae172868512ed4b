// test_pp_elem.cpp: array and hash element ops, vivification, deferred elements and list assignment, run
// through op chains or driven directly on a prepared stack.
#include <vector>

#include "pp_testutil.h"

/* A mortal array holding the given integers. */
static AV *int_array(std::initializer_list<IV> values)
{
    // The array is freed with the test's temporaries, and it owns the integers stored in it. An
    // empty list gives an array whose last index is -1.
    AV *const av = MUTABLE_AV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)));
    I32 i = 0;
    for (IV v : values)
        Tarn_av_store(av, i++, Tarn_newSViv(v));
    return av;
}

static HV *new_hash(void)
{
    return MUTABLE_HV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV)));
}

// The final 0 asks for a lookup without creation, so checking for a key cannot add it. A null
// result means the key is absent, which differs from a key whose value is undefined.
static SV *hash_get(HV *hv, const char *key)
{
    SV **const svp = hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : nullptr;
}

/* Get magic that sets the value to 99 whenever it is read. */
static I32 S_reads_as_99(IV, SV *sv)
{
    // Writing the value makes a run of the magic visible: a value that still reads 1 was not
    // fetched through its magic.
    Tarn_sv_setiv(sv, 99);
    return 0;
}
static struct ufuncs reads_as_99 = {S_reads_as_99, nullptr, 0};
static void give_get_magic(SV *sv)
{
    // The magic is attached to the value itself, so a copy of the value can be told from the
    // original both by address and by the 99 it carries.
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_uvar, (const char *)&reads_as_99, sizeof reads_as_99);
}

struct ElemOps : PPChain {
    WARNBITS *old_warnings = nullptr;
    void SetUp() override
    {
        // The base set-up goes first so that it cannot overwrite the warning mask. All warnings
        // are on by default here; tests that need silence switch to pWARN_NONE themselves.
        PPChain::SetUp();
        cop.cop_warnings = pWARN_ALL;
    }

    /* Runs element op fn on aggregate and key. */
    SV *elem(Tarn_ppaddr_t fn, SV *agg, SV *key, U8 flags = 0, U8 priv = 0)
    {
        // Each call builds a new chain of two pushes and the op, so calls within a test do not
        // affect each other except through the aggregate they share.
        nops = 0;
        push(agg);
        push(key);
        op(fn, nullptr, flags, priv);
        return run1();
    }
    SV *aelem(AV *av, SV *index, U8 flags = 0, U8 priv = 0) { return elem(Tarn_pp_aelem, MUTABLE_SV(av), index, flags, priv); }
    SV *helem(HV *hv, SV *key, U8 flags = 0, U8 priv = 0) { return elem(Tarn_pp_helem, MUTABLE_SV(hv), key, flags, priv); }
};

/* ---- Arrays. ---- */

TEST_F(ElemOps, AelemReadsByIndexFromEitherEnd)
{
    AV *const av = int_array({10, 20, 30});
    EXPECT_EQ(show(aelem(av, iv(0))), "iv 10");
    EXPECT_EQ(show(aelem(av, iv(-1))), "iv 30");
    EXPECT_EQ(show(aelem(av, pv("1"))), "iv 20") << "a string subscript is converted";
    // 2.9 becomes 2, not 3, so this is the last element.
    EXPECT_EQ(show(aelem(av, nv(2.9))), "iv 30") << "a float subscript is truncated";
    EXPECT_EQ(aelem(av, iv(7)), &TL_sv_undef);
    // A negative subscript counts from the end: -4 + 3 elements is -1, still before the start, so
    // a read gives undef.
    EXPECT_EQ(aelem(av, iv(-4)), &TL_sv_undef);
    EXPECT_EQ(Tarn_av_len(av), 2) << "reading never creates";
    // An operand that is not an array gives undef too; the op must look at its type before it
    // touches any array fields.
    EXPECT_EQ(aelem(MUTABLE_AV(pv("not an array")), iv(0)), &TL_sv_undef);
}

TEST_F(ElemOps, AelemLvalueCreatesAndVivifiesTheElement)
{
    AV *const av = int_array({10});
    // Index 3 in a one-element array extends it to last index 3. The address check below shows
    // that the result is the stored element, so an assignment through it reaches the array.
    SV *const created = aelem(av, iv(3), OPf_MOD);
    EXPECT_EQ(Tarn_av_len(av), 3);
    EXPECT_EQ(created, AvARRAY(av)[3]);
    EXPECT_FALSE(SvOK(created));

    // Each flag says what the element is about to be used as, and so which kind of value an
    // undefined element must come to refer to. For a scalar this is a new undefined one.
    struct {
        U8 deref;
        svtype referent;
    } const kinds[] = {{OPpDEREF_AV, SVt_PVAV}, {OPpDEREF_HV, SVt_PVHV}, {OPpDEREF_SV, SVt_NULL}};
    for (const auto &k : kinds) {
        SV *const e = aelem(av, iv(5), OPf_MOD, k.deref);
        ASSERT_TRUE(SvROK(e)) << (int)k.deref;
        EXPECT_EQ(SvTYPE(SvRV(e)), k.referent);
        // This asks for an array whatever the element already refers to. In the hash and scalar
        // rounds the referent must keep its type, since only an undefined element is vivified.
        SV *const again = aelem(av, iv(5), OPf_MOD, OPpDEREF_AV);
        EXPECT_EQ(SvTYPE(SvRV(again)), k.referent) << "a defined element is left alone";
        // Every round uses index 5, so the element is made undefined again; otherwise the next
        // kind would find a defined reference and leave it alone.
        Tarn_sv_setsv_flags(e, &TL_sv_undef, 0);
    }
}

TEST_F(ElemOps, AelemLvalueBeforeTheStartOrFarBeyondTheEndDies)
{
    // With two elements, -5 resolves to -3, and there is no place before the start to create an
    // element.
    AV *const av = int_array({1, 2});
    nops = 0;
    push(MUTABLE_SV(av));
    push(iv(-5));
    op(Tarn_pp_aelem, nullptr, OPf_MOD);
    EXPECT_NE(run_dies().find("Modification of non-creatable array value attempted, subscript -5"), std::string::npos);

    nops = 0;
    push(MUTABLE_SV(av));
    // 1e30 is far beyond any index the array could grow to. The request must be refused before the
    // array changes, hence the unchanged last index afterwards.
    push(nv(1e30));
    op(Tarn_pp_aelem, nullptr, OPf_MOD);
    EXPECT_NE(run_dies().find("Out of memory during array extend"), std::string::npos);
    EXPECT_EQ(Tarn_av_len(av), 1);
}

TEST_F(ElemOps, AelemDeferredElementCreatesTheElementOnlyWhenAssigned)
{
    AV *const av = int_array({1});
    // The op returns a stand-alone proxy instead of an element; it remembers the array and the
    // index until something is assigned.
    SV *const lv = aelem(av, iv(4), OPf_MOD, OPpLVAL_DEFER);
    ASSERT_EQ(SvTYPE(lv), SVt_PVLV);
    EXPECT_EQ(LvTYPE(lv), 'y');
    EXPECT_EQ(Tarn_av_len(av), 0) << "a sub argument that is never assigned creates nothing";
    // Assignment takes two steps: the first sets only the proxy's own value, and Tarn_mg_set then
    // runs the set magic that stores it in the array. Without the second step the array would stay
    // at one element.
    Tarn_sv_setsv_flags(lv, iv(42), 0);
    Tarn_mg_set(lv);
    ASSERT_EQ(Tarn_av_len(av), 4);
    EXPECT_EQ(show(AvARRAY(av)[4]), "iv 42");

    /* an element that exists is handed over as it is */
    EXPECT_EQ(aelem(av, iv(0), OPf_MOD, OPpLVAL_DEFER), AvARRAY(av)[0]);
}

TEST_F(ElemOps, ElementsWithGetMagicAreCopiedOnlyWhenRead)
{
    AV *const av = int_array({1});
    SV *const e = AvARRAY(av)[0];
    give_get_magic(e);
    // A plain read must hand out a temporary copy holding the fetched value 99, while the OPf_MOD
    // call below must give the element itself, or later writes would land in a copy.
    SV *const read = aelem(av, iv(0));
    EXPECT_NE(read, e);
    EXPECT_EQ(SvIV(read), 99);
    EXPECT_TRUE(SvTEMP(read));
    EXPECT_EQ(aelem(av, iv(0), OPf_MOD), e);

    HV *const hv = new_hash();
    SV *const v = Tarn_newSViv(1);
    // The hash takes over the count from Tarn_newSViv, so v is only borrowed from here on and
    // stays valid as long as the hash keeps the entry.
    hv_store(hv, "k", 1, v, 0);
    give_get_magic(v);
    EXPECT_NE(helem(hv, pv("k")), v);
    EXPECT_EQ(helem(hv, pv("k"), OPf_MOD), v);

    nops = 0;
    op(Tarn_pp_aelemfast, nullptr, OPf_SPECIAL, 0, 5);
    SvREFCNT_dec(pad[5]);
    // The pad slot needs a count of its own, as the array's other count belongs to the
    // temporaries. The slot's former value is released first because the slot held a count on it.
    pad[5] = SvREFCNT_inc(av);
    EXPECT_NE(run1(), e);
    // The op is changed in place and the same chain is run again, so the only difference between
    // the two runs is the lvalue flag.
    ops[0].op_flags |= OPf_MOD;
    EXPECT_EQ(run1(), e);
}

TEST_F(ElemOps, AelemfastReachesLexicalAndGlobalArrays)
{
    AV *const lexical = int_array({5, 6, 7});
    SvREFCNT_dec(pad[5]);
    pad[5] = SvREFCNT_inc(lexical);
    nops = 0;
    // With OPf_SPECIAL the array is the one in pad slot 5, and op_private holds the constant
    // index, 2 here. Nothing is pushed, as both operands are in the op.
    op(Tarn_pp_aelemfast, nullptr, OPf_SPECIAL, 2, 5);
    EXPECT_EQ(show(run1()), "iv 7");
    ops[0].op_private = 9;
    EXPECT_EQ(run1(), &TL_sv_undef);
    // The same missing index 9 gave the shared undef as a read. As an lvalue it creates the
    // element, so the last index goes from 2 to 9.
    ops[0].op_flags |= OPf_MOD;
    EXPECT_FALSE(SvOK(run1()));
    EXPECT_EQ(Tarn_av_len(lexical), 9);

    tarn_test_main_stash();
    GV *const gv = Tarn_gv_fetchpv("main::elem_fast_array", GVarg_ADD, SVt_PVAV);
    Tarn_av_store(GvAV(gv), 1, Tarn_newSVpvn("one", 3));
    nops = 0;
    // Without OPf_SPECIAL the array comes from the glob stored in the op, with index 1 again in
    // op_private.
    op(Tarn_pp_aelemfast, MUTABLE_SV(gv), 0, 1);
    EXPECT_EQ(show(run1()), "pv 'one'");
}

TEST_F(ElemOps, ReferenceAsArrayIndexWarns)
{
    AV *const av = int_array({1});
    SV *const ref = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(av)));
    // The chain is built by hand instead of through aelem(), so that it can be run twice with
    // stderr captured, once with warnings on and once with them off.
    nops = 0;
    push(MUTABLE_SV(av));
    push(ref);
    op(Tarn_pp_aelem);
    std::string err;
    ASSERT_TRUE(run_caught(&err));
    EXPECT_NE(err.find("Use of reference \"ARRAY(0x"), std::string::npos) << err;
    EXPECT_NE(err.find("\" as array index"), std::string::npos) << err;

    cop.cop_warnings = pWARN_NONE;
    ASSERT_TRUE(run_caught(&err));
    EXPECT_EQ(err, "");
}

TEST_F(ElemOps, ArrayBaseShiftsPositiveSubscriptsOnly)
{
    // The array base is read from the compile-time hints: the flag says that a base is set and the
    // hint hash holds its value under "$[". Both are needed, so both are set here.
    struct refcounted_he *const hints = Tarn_refcounted_he_new(nullptr, pv("$["), iv(1));
    cop.cop_hints = HINT_ARYBASE;
    cop.cop_hints_hash = hints;
    AV *const av = int_array({10, 20, 30});
    // With base 1, index 1 becomes 0 and index 3 becomes 2. Index -1 still counts from the end,
    // and 0 stays 0, so both 0 and 1 reach the first element.
    EXPECT_EQ(show(aelem(av, iv(1))), "iv 10");
    EXPECT_EQ(show(aelem(av, iv(0))), "iv 10") << "0 is not shifted";
    EXPECT_EQ(show(aelem(av, iv(3))), "iv 30");
    EXPECT_EQ(show(aelem(av, iv(-1))), "iv 30");
    // The op context must let go of the hints before they are freed, as the last check below runs
    // another element op with it.
    cop.cop_hints = 0;
    cop.cop_hints_hash = nullptr;
    Tarn_refcounted_he_free(hints);
    EXPECT_EQ(show(aelem(av, iv(1))), "iv 20");
}

TEST_F(ElemOps, LocalisedElementsComeBackOrGoAtScopeEnd)
{
    AV *const av = int_array({1, 2});
    // The saved elements are recorded in the innermost scope, so the matching LEAVE is what
    // restores them. Without this pair they would stay localised past the checks that follow.
    ENTER;
    SV *const local = aelem(av, iv(1), OPf_MOD, OPpLVAL_INTRO);
    EXPECT_FALSE(SvOK(local));
    Tarn_sv_setiv(local, 20);
    // The array has two elements, so localising index 4 has to extend it. At LEAVE the element is
    // deleted and the last index drops back from 4 to 1.
    SV *const fresh = aelem(av, iv(4), OPf_MOD, OPpLVAL_INTRO);
    Tarn_sv_setiv(fresh, 40);
    EXPECT_EQ(Tarn_av_len(av), 4);
    LEAVE;
    EXPECT_EQ(show(AvARRAY(av)[1]), "iv 2");
    EXPECT_EQ(Tarn_av_len(av), 1) << "an element that did not exist is deleted again";

    HV *const hv = new_hash();
    hv_store(hv, "old", 3, Tarn_newSViv(1), 0);
    ENTER;
    Tarn_sv_setiv(helem(hv, pv("old"), OPf_MOD, OPpLVAL_INTRO), 10);
    Tarn_sv_setiv(helem(hv, pv("new"), OPf_MOD, OPpLVAL_INTRO), 20);
    EXPECT_EQ(show(hash_get(hv, "old")), "iv 10");
    EXPECT_EQ(show(hash_get(hv, "new")), "iv 20");
    LEAVE;
    EXPECT_EQ(show(hash_get(hv, "old")), "iv 1");
    // Null, not undef: a key that was absent before the scope must be absent again, not left
    // behind with an empty value.
    EXPECT_EQ(hash_get(hv, "new"), nullptr);
}

TEST_F(ElemOps, LocalisingAStashEntryLocalisesTheWholeGlob)
{
    tarn_test_main_stash();
    GV *const gv = Tarn_gv_fetchpv("main::elem_local_glob", GVarg_ADD, SVt_PV);
    SV *const outer = GvSV(Tarn_gv_add_by_type(gv, SVt_PV));
    Tarn_sv_setiv(outer, 1);
    // The address of the glob's body is kept because localising swaps the body while the glob
    // stays the same value. After LEAVE the very same body, and with it the outer scalar, must be
    // back.
    GP *const gp = GvGP(gv);
    ENTER;
    // The symbol table is an ordinary hash to this op, but its values are globs. Localising such
    // an entry therefore returns the glob itself and not a new scalar.
    EXPECT_EQ(helem(TL_defstash, pv("elem_local_glob"), OPf_MOD, OPpLVAL_INTRO), MUTABLE_SV(gv));
    EXPECT_NE(GvGP(gv), gp) << "an empty body while the scope lasts";
    EXPECT_EQ(GvSV(gv), nullptr);
    LEAVE;
    EXPECT_EQ(GvGP(gv), gp);
    EXPECT_EQ(GvSV(gv), outer);
}

/* ---- Hashes. ---- */

TEST_F(ElemOps, HelemFetchesCreatesAndVivifies)
{
    HV *const hv = new_hash();
    hv_store(hv, "a", 1, Tarn_newSViv(1), 0);
    EXPECT_EQ(show(helem(hv, pv("a"))), "iv 1");
    EXPECT_EQ(helem(hv, pv("b")), &TL_sv_undef);
    EXPECT_EQ(hash_get(hv, "b"), nullptr) << "reading never creates";
    // A value of another type in the hash position gives undef, as it does for arrays.
    EXPECT_EQ(helem(MUTABLE_HV(int_array({1})), pv("a")), &TL_sv_undef);

    /* a shared key string brings its own hash */
    SV *const shared = Tarn_sv_2mortal(Tarn_newSVpvn_share("a", 1, 0));
    EXPECT_EQ(show(helem(hv, shared)), "iv 1");

    /* $h{x}{y}: the first level becomes a hash reference */
    SV *const x = helem(hv, pv("x"), OPf_MOD, OPpDEREF_HV);
    ASSERT_TRUE(SvROK(x));
    EXPECT_EQ(SvTYPE(SvRV(x)), SVt_PVHV);
    // The hash must hold this same value; a reference made in a copy would lose the inner hash as
    // soon as the temporary went.
    EXPECT_EQ(hash_get(hv, "x"), x);

    // As with arrays, the proxy leaves the hash without the key until a value has been set and
    // Tarn_mg_set has run.
    SV *const lv = helem(hv, pv("later"), OPf_MOD, OPpLVAL_DEFER);
    ASSERT_EQ(SvTYPE(lv), SVt_PVLV);
    EXPECT_EQ(hash_get(hv, "later"), nullptr);
    Tarn_sv_setsv_flags(lv, pv("made"), 0);
    Tarn_mg_set(lv);
    ASSERT_NE(hash_get(hv, "later"), nullptr);
    EXPECT_EQ(show(hash_get(hv, "later")), "pv 'made'");
}

TEST_F(ElemOps, VivifyRefTurnsOnlyUndefinedWritableValuesIntoReferences)
{
    SV *const plain = Tarn_sv_newmortal();
    // The same value comes back, changed in place, so callers that already hold the pointer see
    // the reference.
    EXPECT_EQ(Tarn_vivify_ref(plain, OPpDEREF_AV), plain);
    ASSERT_TRUE(SvROK(plain));
    EXPECT_EQ(SvTYPE(SvRV(plain)), SVt_PVAV);

    /* an undefined value that once held a string and an unsigned number: the buffer goes and the
       reference is a strong one */
    SV *const used = pv("some text");
    // 2^63 does not fit a signed integer, so it is stored as an unsigned one. Clearing the defined
    // state afterwards leaves a value that is undefined but not freshly made, and its old state
    // must not affect the new reference.
    Tarn_sv_setuv(used, (UV)1 << 63);
    SvOK_off_exc_UV(used);
    Tarn_vivify_ref(used, OPpDEREF_HV);
    ASSERT_TRUE(SvROK(used));
    EXPECT_FALSE(SvWEAKREF(used));
    EXPECT_EQ(SvTYPE(SvRV(used)), SVt_PVHV);
    // Exactly one count: the new hash belongs to the reference alone and goes when the reference
    // does.
    EXPECT_EQ(SvREFCNT(SvRV(used)), 1U);

    SV *const zero = iv(0);
    EXPECT_EQ(Tarn_vivify_ref(zero, OPpDEREF_SV), zero);
    EXPECT_FALSE(SvROK(zero)) << "0 is defined";

    // This value is undefined, so it would qualify for vivification; the read-only flag must stop
    // it before anything is written.
    SV *const ro = Tarn_sv_newmortal();
    SvREADONLY_on(ro);
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_vivify_ref(ro, OPpDEREF_HV));
    EXPECT_NE(out.find("Modification of a read-only value attempted"), std::string::npos);
    EXPECT_FALSE(SvROK(ro));
}

/* ---- List assignment. ---- */

struct ListAssign : ElemOps {
    /* Pushes mark, right side, mark, left side, runs aassign in the given context; returns the results. */
    std::vector<SV *> aassign(std::vector<SV *> rhs, std::vector<SV *> lhs, U8 want, U8 priv = 0)
    {
        // The stack is rebuilt from its base on each call, so results returned by an earlier call
        // are plain pointers and not stack slots.
        SV **sp = TL_stack_base;
        EXTEND(sp, (SSize_t)(rhs.size() + lhs.size() + 2));
        // The first mark lies just below the right-hand values and the second just below the
        // targets. The op tells the two lists apart by these marks alone, so either list may be
        // empty.
        PUSHMARK(sp);
        for (SV *v : rhs)
            *++sp = v;
        PUSHMARK(sp);
        for (SV *t : lhs)
            *++sp = t;
        TL_stack_sp = sp;
        // Two marks were pushed above, and the op must pop both. Taking the expected position
        // before the call lets the check below catch one popped too few or too many.
        const I32 *const marks = TL_markstack_ptr - 2;
        OP o = {};
        o.op_flags = want;
        o.op_private = priv;
        o.op_targ = 1;
        TL_op = &o;
        // The op is called directly and its next op is null, so a null return means that it went
        // on normally to the next op.
        EXPECT_EQ(Tarn_pp_aassign(), nullptr);
        EXPECT_EQ(TL_markstack_ptr, marks);
        EXPECT_EQ(TL_delaymagic, 0U);
        // The op leaves its results from the first slot above the base up to and including the
        // stack pointer. In void context the two ends meet and the vector is empty.
        return std::vector<SV *>(TL_stack_base + 1, TL_stack_sp + 1);
    }
    static std::string shows(const std::vector<SV *> &svs)
    {
        std::string out;
        for (SV *sv : svs)
            out += (out.empty() ? "" : ", ") + show(sv);
        return out;
    }
};

TEST_F(ListAssign, ScalarTargetsTakeOneValueEachAndTheRestUndef)
{
    SV *const a = pad[5], *const b = pad[6], *const c = pad[7];
    // The value goes to a; b and c are set to undef. The result holds the target variables
    // themselves, which is what the address checks confirm.
    std::vector<SV *> res = aassign({iv(1)}, {a, b, c}, OPf_WANT_LIST);
    ASSERT_EQ(res.size(), 3U);
    EXPECT_EQ(res[0], a);
    EXPECT_EQ(res[1], b);
    EXPECT_EQ(res[2], c);
    EXPECT_EQ(shows(res), "iv 1, undef, undef");

    res = aassign({iv(7)}, {a, b, c}, OPf_WANT_SCALAR);
    ASSERT_EQ(res.size(), 1U);
    // Three targets but one value: the scalar result counts the right side, so it is 1.
    EXPECT_EQ(show(res[0]), "iv 1") << "the count of right-hand values";

    /* more values than targets: the extra ones are dropped from a list result */
    res = aassign({iv(1), iv(2), iv(3)}, {a}, OPf_WANT_LIST);
    EXPECT_EQ(shows(res), "iv 1");
    res = aassign({iv(1), iv(2), iv(3)}, {a}, OPf_WANT_SCALAR);
    EXPECT_EQ(shows(res), "iv 3");

    /* undef among the targets skips a value */
    res = aassign({iv(1), iv(2)}, {&TL_sv_undef, b}, OPf_WANT_LIST);
    EXPECT_EQ(show(b), "iv 2");
    // The placeholder stores nothing, but its position in the result still shows the value that it
    // consumed.
    EXPECT_EQ(shows(res), "iv 1, iv 2");

    res = aassign({iv(5), iv(6)}, {a, b}, OPf_WANT_VOID);
    EXPECT_TRUE(res.empty());
    EXPECT_EQ(show(a), "iv 5");

    res = aassign({}, {}, OPf_WANT_SCALAR);
    EXPECT_EQ(shows(res), "iv 0");
    res = aassign({}, {a}, OPf_WANT_LIST);
    EXPECT_EQ(shows(res), "undef");
}

TEST_F(ListAssign, SwapWorksWhenTheSidesAreMarkedCommon)
{
    SV *const x = pad[5], *const y = pad[6];
    Tarn_sv_setiv(x, 1);
    Tarn_sv_setiv(y, 2);
    // Without copies, assigning y to x first would destroy the 1 before it could be read, and both
    // would end as 2. The flag tells the op that the sides share variables, so it must copy the
    // right side first.
    aassign({y, x}, {x, y}, OPf_WANT_VOID, OPpASSIGN_COMMON);
    EXPECT_EQ(show(x), "iv 2");
    EXPECT_EQ(show(y), "iv 1");
}

TEST_F(ListAssign, ArrayTargetTakesCopiesOfEveryRemainingValue)
{
    // The array starts longer than what it is given, so a last index of 1 afterwards shows that
    // the old contents were dropped and not just overwritten.
    AV *const av = int_array({9, 9, 9, 9});
    SV *const first = pad[5];
    SV *const one = iv(1);
    std::vector<SV *> res = aassign({one, pv("two"), iv(3)}, {first, MUTABLE_SV(av)}, OPf_WANT_LIST);
    EXPECT_EQ(show(first), "iv 1");
    ASSERT_EQ(Tarn_av_len(av), 1);
    EXPECT_EQ(show(AvARRAY(av)[0]), "pv 'two'");
    EXPECT_EQ(show(AvARRAY(av)[1]), "iv 3");
    ASSERT_EQ(res.size(), 3U);
    EXPECT_EQ(res[0], first);
    EXPECT_EQ(res[1], AvARRAY(av)[0]) << "the results are the stored copies";
    EXPECT_EQ(res[2], AvARRAY(av)[1]);

    /* an array before a scalar takes everything; the scalar gets undef */
    res = aassign({iv(4), iv(5)}, {MUTABLE_SV(av), first}, OPf_WANT_SCALAR);
    // The array took both values and the scalar none, yet the count stays that of the right side,
    // 2.
    EXPECT_EQ(shows(res), "iv 2");
    EXPECT_EQ(Tarn_av_len(av), 1);
    EXPECT_FALSE(SvOK(first));

    res = aassign({}, {MUTABLE_SV(av)}, OPf_WANT_LIST);
    EXPECT_TRUE(res.empty());
    EXPECT_EQ(Tarn_av_len(av), -1);
}

TEST_F(ListAssign, HashTargetTakesPairsAndCountsRepeatedKeys)
{
    HV *const hv = new_hash();
    // This key is not on the right side, so a key count of 1 after the first assignment shows that
    // the hash was emptied first.
    hv_store(hv, "gone", 4, Tarn_newSViv(0), 0);
    std::vector<SV *> res = aassign({pv("a"), iv(1), pv("a"), iv(2)}, {MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shows(res), "iv 2") << "four values less two repeated";
    EXPECT_EQ(HvUSEDKEYS(hv), 1U);
    EXPECT_EQ(show(hash_get(hv, "a")), "iv 2");

    // In list context a repeated key keeps its first position but has its last value: 'a' comes
    // before 'b' and carries 3. The six values shrink to four results.
    res = aassign({pv("a"), iv(1), pv("b"), iv(2), pv("a"), iv(3)}, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
    ASSERT_EQ(res.size(), 4U);
    EXPECT_EQ(shows(res), "pv 'a', iv 3, pv 'b', iv 2");
    EXPECT_EQ(res[1], hash_get(hv, "a")) << "the value the hash kept";
    EXPECT_EQ(res[3], hash_get(hv, "b"));

    res = aassign({pv("k"), iv(1)}, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
    EXPECT_EQ(shows(res), "pv 'k', iv 1");
    EXPECT_EQ(res[1], hash_get(hv, "k"));
}

/* Set magic that notes the deferred state it ran under and, as the real user id's magic does while a list
   assignment runs, records a user id change for the end. */
static U32 seen_delaymagic;
static I32 S_note_delay(IV, SV *)
{
    // The state is noted before the line below adds its own bit, so the test sees exactly what the
    // op had set.
    seen_delaymagic = TL_delaymagic;
    // Outside a list assignment the state is 0 and nothing is recorded, as no op would be there to
    // carry the change out.
    if (TL_delaymagic) {
        // The recorded change is to the user id that the process already has, so carrying it out
        // needs no privileges.
        TL_uid = getuid();
        TL_delaymagic |= DM_RUID;
    }
    return 0;
}
static struct ufuncs note_delay = {nullptr, S_note_delay, 0};

TEST_F(ListAssign, ScalarTargetsDeferIdChangesToTheEnd)
{
    const bool tainting = TL_tainting;
    TL_euid = geteuid();
    TL_gid = getgid();
    TL_egid = getegid();
    // -1 cannot be mistaken for the current id, so the equality checked after the assignment
    // cannot hold merely because nothing happened.
    TL_uid = (Uid_t)-1;
    SV *const target = pad[5];
    Tarn_sv_magic(target, nullptr, TARN_MAGIC_uvar, (const char *)&note_delay, sizeof note_delay);
    aassign({iv(1)}, {target}, OPf_WANT_VOID);
    EXPECT_EQ(seen_delaymagic, (U32)DM_DELAY);
    EXPECT_EQ(TL_uid, getuid()) << "the recorded change was made, and the id read back";
    Tarn_sv_unmagic(target, TARN_MAGIC_uvar);

    // The flag is compared with its value from before the assignment and then written back, so a
    // failure here does not carry over into later tests.
    EXPECT_EQ(TL_tainting, tainting);
    TL_tainting = tainting;
}

TEST_F(ListAssign, AScalarBeforeAHashKeepsItsSlotInTheResult)
{
    HV *const hv = new_hash();
    SV *const x = pad[5];
    // x takes the 0 and the hash takes the other four values, two of which repeat the key.
    // Removing the repeated pair must close the gap behind x, leaving 5 - 2 = 3 results with x
    // still first.
    std::vector<SV *> res = aassign({iv(0), pv("k"), iv(1), pv("k"), iv(2)}, {x, MUTABLE_SV(hv)}, OPf_WANT_LIST);
    ASSERT_EQ(res.size(), 3U);
    EXPECT_EQ(res[0], x);
    EXPECT_EQ(shows(res), "iv 0, pv 'k', iv 2");
    EXPECT_EQ(res[2], hash_get(hv, "k"));
    res = aassign({iv(0), pv("k"), iv(1), pv("k"), iv(2)}, {x, MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shows(res), "iv 3");
}

TEST_F(ListAssign, OddElementsOfAHashAssignmentWarnAndBecomeKeys)
{
    HV *const hv = new_hash();
    // The key is null for the two rows with references: such a key is text made from an address
    // and cannot be written in the table. A lone array reference gets its own warning, as it hints
    // at a wrong kind of bracket; a reference to a plain scalar gets the general one.
    struct {
        std::vector<SV *> rhs;
        const char *warning;
        const char *key;
    } const cases[] = {
        {{pv("a"), iv(1), pv("b")}, "Odd number of elements in hash assignment", "b"},
        {{Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVAV)))}, "Reference found where even-sized list expected", nullptr},
        {{Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV(0)))}, "Odd number of elements in hash assignment", nullptr},
    };
    for (const auto &c : cases) {
        ::testing::internal::CaptureStderr();
        std::vector<SV *> res = aassign(c.rhs, {MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        // A missing last value still makes a key, so the count is rounded up: three values give
        // two keys and a single one gives one key.
        EXPECT_EQ(HvUSEDKEYS(hv), (c.rhs.size() + 1) / 2);
        if (c.key) {
            SV *const v = hash_get(hv, c.key);
            ASSERT_NE(v, nullptr);
            EXPECT_FALSE(SvOK(v));
        }
        // The undef that completes the last pair is not counted: three right-hand values give 3,
        // not 4.
        EXPECT_EQ(shows(res), "iv " + std::to_string(c.rhs.size()));
    }

    cop.cop_warnings = pWARN_NONE;
    ::testing::internal::CaptureStderr();
    std::vector<SV *> res = aassign({pv("x"), iv(1), pv("x")}, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The second 'x' has no value, so undef replaces the 1, and the one remaining pair shows the
    // final state of the hash.
    EXPECT_EQ(shows(res), "pv 'x', undef") << "a repeated odd key is listed once";
}

/* ---- Dereferencing. ---- */

struct DerefOps : ElemOps {
    /* rv2av (or rv2hv) on one operand, with its target in slot 1. */
    SSize_t deref(SV *operand, I32 type, U8 flags, U8 priv = 0)
    {
        nops = 0;
        push(operand);
        OP *const o = op(Tarn_pp_rv2av, nullptr, flags, priv, 1);
        // Tarn_pp_rv2av serves both arrays and hashes and tells them apart by op_type, so it must
        // be set before the run.
        o->op_type = type;
        return run();
    }
};

TEST_F(DerefOps, ArrayByReferenceGlobOrItselfByContext)
{
    AV *const av = int_array({1, 2, 3});
    SV *const ref = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(av)));
    // An array given directly must behave exactly like one reached through a reference, so both go
    // through the same four contexts.
    for (SV *operand : {ref, MUTABLE_SV(av)}) {
        ASSERT_EQ(deref(operand, OP_RV2AV, OPf_WANT_LIST), 3);
        EXPECT_EQ(TL_stack_base[1], AvARRAY(av)[0]) << "the elements themselves";
        EXPECT_EQ(TL_stack_base[3], AvARRAY(av)[2]);
        ASSERT_EQ(deref(operand, OP_RV2AV, OPf_WANT_SCALAR), 1);
        EXPECT_EQ(*TL_stack_sp, pad[1]);
        EXPECT_EQ(show(pad[1]), "iv 3");
        // Void context and OPf_REF both leave the array itself on the stack: neither flattens nor
        // counts it.
        ASSERT_EQ(deref(operand, OP_RV2AV, OPf_WANT_VOID), 1);
        EXPECT_EQ(*TL_stack_sp, MUTABLE_SV(av));
        ASSERT_EQ(deref(operand, OP_RV2AV, OPf_WANT_SCALAR | OPf_REF), 1);
        EXPECT_EQ(*TL_stack_sp, MUTABLE_SV(av));
    }

    /* a plain array's elements go as they are, get magic and all */
    give_get_magic(AvARRAY(av)[1]);
    ASSERT_EQ(deref(ref, OP_RV2AV, OPf_WANT_LIST), 3);
    EXPECT_EQ(TL_stack_base[2], AvARRAY(av)[1]);

    AV *const empty = int_array({});
    EXPECT_EQ(deref(MUTABLE_SV(empty), OP_RV2AV, OPf_WANT_LIST), 0);

    tarn_test_main_stash();
    GV *const gv = Tarn_gv_fetchpv("main::deref_array", GVarg_ADD, SVt_PV);
    // The glob was made for a scalar, so it has no array yet. The op must create one and attach it
    // to the glob, as a detached array would lose whatever was stored in it.
    EXPECT_EQ(GvAV(gv), nullptr);
    ASSERT_EQ(deref(MUTABLE_SV(gv), OP_RV2AV, OPf_WANT_SCALAR | OPf_REF), 1);
    EXPECT_NE(GvAV(gv), nullptr) << "the glob's array is made on first use";
    EXPECT_EQ(*TL_stack_sp, MUTABLE_SV(GvAV(gv)));
}

TEST_F(DerefOps, LocalisingThroughAGlobGivesANewAggregate)
{
    tarn_test_main_stash();
    GV *const gv = Tarn_gv_fetchpv("main::deref_local", GVarg_ADD, SVt_PVAV);
    AV *const outer = GvAV(gv);
    Tarn_av_store(outer, 0, Tarn_newSViv(1));
    ENTER;
    // OPpLVAL_INTRO has the glob's array replaced until the scope ends, and OPf_REF leaves the new
    // array on the stack instead of its elements, of which it has none.
    ASSERT_EQ(deref(MUTABLE_SV(gv), OP_RV2AV, OPf_WANT_LIST | OPf_MOD | OPf_REF, OPpLVAL_INTRO), 1);
    EXPECT_NE(*TL_stack_sp, MUTABLE_SV(outer));
    EXPECT_EQ(*TL_stack_sp, MUTABLE_SV(GvAV(gv)));
    EXPECT_EQ(Tarn_av_len(GvAV(gv)), -1);
    LEAVE;
    EXPECT_EQ(GvAV(gv), outer);

    // Localising swaps the array in a glob's slot. A bare reference has no such slot to restore
    // later, so the op must die.
    SV *const ref = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(outer)));
    nops = 0;
    push(ref);
    op(Tarn_pp_rv2av, nullptr, OPf_WANT_LIST | OPf_MOD, OPpLVAL_INTRO)->op_type = OP_RV2AV;
    EXPECT_NE(run_dies().find("Can't localize through a reference"), std::string::npos);
}

TEST_F(DerefOps, AReferenceToTheOtherKindDies)
{
    SV *const aref = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(int_array({1}))));
    SV *const href = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(new_hash())));
    struct {
        SV *ref;
        I32 type;
        const char *message;
    } const cases[] = {
        {href, OP_RV2AV, "Not an ARRAY reference"},
        {aref, OP_RV2HV, "Not a HASH reference"},
        {Tarn_sv_2mortal(Tarn_newRV(iv(1))), OP_RV2AV, "Not an ARRAY reference"},
    };
    for (const auto &c : cases) {
        nops = 0;
        push(c.ref);
        op(Tarn_pp_rv2av, nullptr, OPf_WANT_LIST)->op_type = c.type;
        EXPECT_NE(run_dies().find(c.message), std::string::npos) << c.message;
    }
}

TEST_F(DerefOps, HashInScalarContextGivesItsTruthValue)
{
    HV *const hv = new_hash();
    SV *const ref = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(hv)));
    // An empty hash is false and one with a key is true. Only truth is checked, not the exact text
    // or number of the scalar.
    ASSERT_EQ(deref(ref, OP_RV2HV, OPf_WANT_SCALAR), 1);
    EXPECT_FALSE(SvTRUE(*TL_stack_sp));
    hv_store(hv, "k", 1, Tarn_newSViv(1), 0);
    ASSERT_EQ(deref(ref, OP_RV2HV, OPf_WANT_SCALAR), 1);
    EXPECT_TRUE(SvTRUE(*TL_stack_sp));
    ASSERT_EQ(deref(ref, OP_RV2HV, OPf_WANT_VOID), 1);
    EXPECT_EQ(*TL_stack_sp, MUTABLE_SV(hv));
    ASSERT_EQ(deref(ref, OP_RV2HV, OPf_WANT_LIST | OPf_REF), 1);
    EXPECT_EQ(*TL_stack_sp, MUTABLE_SV(hv));
}

/* ---- The foreach step. ---- */

struct IterOps : ElemOps {
    // The loop records point at this member, so a step changes it directly. It holds one count on
    // its value, which the tear-down drops.
    SV *var = nullptr;
    // Counts the loop records still on the context stack, so the tear-down removes exactly those
    // that the test pushed.
    I32 pushed = 0;

    void SetUp() override
    {
        ElemOps::SetUp();
        var = Tarn_newSV(0);
    }
    void TearDown() override
    {
        // The newest record is closed first, as on leaving nested loops. This comes before var is
        // released because the records still point at var.
        while (pushed--) {
            CX_FRAME *const cx = &cxstack[cxstack_ix--];
            close_context_loop(cx);
        }
        SvREFCNT_dec(var);
        ElemOps::TearDown();
    }
    CX_FRAME *loop(U8 type)
    {
        CX_FRAME *cx;
        // PUSHBLOCK picks up the variable of this name from the surrounding code, so it must exist
        // here although no other line mentions it.
        const I32 gimme = G_VOID;
        PUSHBLOCK(cx, type, TL_stack_sp);
        cx->cx_blk.u.cx_loop.reset_sp = (I32)(TL_stack_sp - TL_stack_base);
        cx->cx_blk.u.cx_loop.iter_var = &var;
        // A null array means that the loop walks values on the stack above reset_sp. over()
        // replaces it with an array, and the range loops use other state altogether.
        cx->cx_blk.u.cx_loop.state.ary.iter_array = nullptr;
        cx->cx_blk.u.cx_loop.state.ary.iter_index = 0;
        pushed++;
        return cx;
    }
    CX_FRAME *int_range(IV from, IV to)
    {
        CX_FRAME *const cx = loop(CXt_LOOP_LAZYIV);
        // range_cur is the next value to hand out, and range_end is itself part of the range.
        cx->cx_blk.u.cx_loop.state.lazyiv.range_cur = from;
        cx->cx_blk.u.cx_loop.state.lazyiv.range_end = to;
        return cx;
    }
    CX_FRAME *string_range(const char *from, const char *to)
    {
        CX_FRAME *const cx = loop(CXt_LOOP_LAZYSV);
        cx->cx_blk.u.cx_loop.state.lazysv.range_cur = Tarn_newSVpvn(from, strlen(from));
        cx->cx_blk.u.cx_loop.state.lazysv.range_end = Tarn_newSVpvn(to, strlen(to));
        return cx;
    }
    CX_FRAME *over(AV *av, bool reversed)
    {
        CX_FRAME *const cx = loop(CXt_LOOP_FOR);
        cx->cx_blk.u.cx_loop.state.ary.iter_array = MUTABLE_AV(SvREFCNT_inc(av));
        // The index is moved before it is used, so it starts one place outside: -1 going forward,
        // and for three elements 3 going backward, so that the first steps land on 0 and 2.
        cx->cx_blk.u.cx_loop.state.ary.iter_index = reversed ? Tarn_av_len(av) + 1 : -1;
        return cx;
    }
    /* One step; true when there was another element. */
    OP iter = {};
    bool step(U8 priv = 0)
    {
        iter = OP{};
        iter.op_private = priv;
        TL_op = &iter;
        SV **const before = TL_stack_sp;
        EXPECT_EQ(Tarn_pp_iter(), nullptr);
        // Each step must push exactly one truth value. It is popped again below, so any number of
        // steps leaves the stack level unchanged.
        EXPECT_EQ(TL_stack_sp, before + 1);
        SV *const res = *TL_stack_sp--;
        EXPECT_TRUE(res == &TL_sv_yes || res == &TL_sv_no);
        return res == &TL_sv_yes;
    }
    /* Every value the loop variable takes, as text. */
    std::string walk(U8 priv = 0)
    {
        std::string out;
        // The limit turns an iteration that never ends into a failed comparison instead of a test
        // that hangs.
        int guard = 0;
        while (step(priv) && ++guard < 1000)
            out += (out.empty() ? "" : " ") + std::string(SvPV_nolen(var));
        return out;
    }
};

TEST_F(IterOps, IntegerRangeReusesTheVariableUnlessSomethingHoldsIt)
{
    int_range(1, 3);
    ASSERT_TRUE(step());
    SV *const first = var;
    EXPECT_EQ(show(var), "iv 1");
    ASSERT_TRUE(step());
    EXPECT_EQ(var, first) << "nothing else held it: assigned in place";
    // The extra count stands for code in the loop body that keeps a reference. The next step must
    // then put a new value in var, or the kept value would change from 2 to 3.
    SvREFCNT_inc_simple_void_NN(first); /* a reference taken in this iteration */
    ASSERT_TRUE(step());
    EXPECT_NE(var, first);
    EXPECT_EQ(show(first), "iv 2") << "the captured value keeps what it saw";
    EXPECT_EQ(show(var), "iv 3");
    SvREFCNT_dec(first);
    // Asked twice, because a finished loop must stay finished and not start again.
    EXPECT_FALSE(step());
    EXPECT_FALSE(step());
}

TEST_F(IterOps, IntegerRangeEndingAtTheLargestIntegerStopsAfterIt)
{
    // After IV_MAX there is no next signed integer to compare with the end, so the end has to be
    // noticed without counting past it. Otherwise the position would wrap and the loop would run
    // on.
    int_range(IV_MAX - 1, IV_MAX);
    ASSERT_TRUE(step());
    ASSERT_TRUE(step());
    EXPECT_EQ(SvIVX(var), IV_MAX);
    EXPECT_FALSE(step());
    EXPECT_FALSE(step());

    int_range(5, 4);
    EXPECT_FALSE(step()) << "an empty range";
}

TEST_F(IterOps, StringRangesCountUpToTheEndString)
{
    struct {
        const char *from, *to;
        size_t count;
        const char *first, *last;
    } const cases[] = {
        {"aa", "ad", 4, "aa", "ad"},
        {"a", "zz", 26 + 26 * 26, "a", "zz"},
        {"x", "x", 1, "x", "x"},
        {"Zz", "AAb", 3, "Zz", "AAb"},
        {"aaa", "b", 0, nullptr, nullptr},
        {"a", "", 0, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        string_range(c.from, c.to);
        std::vector<std::string> seen;
        while (step() && seen.size() < 1000)
            seen.push_back(SvPV_nolen(var));
        ASSERT_EQ(seen.size(), c.count) << c.from << " .. " << c.to;
        if (c.count) {
            EXPECT_EQ(seen.front(), c.first);
            EXPECT_EQ(seen.back(), c.last);
        }
        EXPECT_FALSE(step());
    }
}

TEST_F(IterOps, ArrayElementsAreAliasedAndHolesCreatedWhenAssigned)
{
    AV *const av = int_array({});
    Tarn_av_store(av, 0, Tarn_newSViv(1));
    // Index 1 is skipped, which leaves a hole between two real elements.
    Tarn_av_store(av, 2, Tarn_newSViv(3));
    over(av, false);
    ASSERT_TRUE(step());
    EXPECT_EQ(var, AvARRAY(av)[0]) << "the loop variable is the element";
    ASSERT_TRUE(step());
    // For a hole the loop variable is a proxy, so that merely looping over the array creates
    // nothing. The element appears only after the assignment and its set magic.
    ASSERT_EQ(SvTYPE(var), SVt_PVLV);
    EXPECT_FALSE(Tarn_av_exists(av, 1));
    Tarn_sv_setsv_flags(var, pv("filled"), 0);
    Tarn_mg_set(var);
    ASSERT_TRUE(Tarn_av_exists(av, 1));
    EXPECT_EQ(show(AvARRAY(av)[1]), "pv 'filled'");
    ASSERT_TRUE(step());
    EXPECT_EQ(var, AvARRAY(av)[2]);
    EXPECT_FALSE(step());

    // This record sits on top of the finished one, and steps use the topmost. The filled hole now
    // counts as an ordinary element.
    over(av, true);
    EXPECT_EQ(walk(OPpITER_REVERSED), "3 filled 1");
}

TEST_F(IterOps, ListOnTheStackInEitherDirection)
{
    SV **sp = TL_stack_base;
    EXTEND(sp, 3);
    *++sp = pv("a");
    *++sp = pv("b");
    *++sp = pv("c");
    TL_stack_sp = sp;
    CX_FRAME *cx = loop(CXt_LOOP_FOR);
    // The list starts in slot 1, just above the base. loop() recorded the current top instead, so
    // the start is set to 0 here; the index 0 is then one before the first item.
    cx->cx_blk.u.cx_loop.reset_sp = 0;
    cx->cx_blk.u.cx_loop.state.ary.iter_index = 0;
    EXPECT_EQ(walk(), "a b c");
    EXPECT_FALSE(SvTEMP(var)) << "an alias of a temporary is kept past the statement";

    cx = loop(CXt_LOOP_FOR);
    cx->cx_blk.u.cx_loop.reset_sp = 0;
    // Going backward the index starts one past the last of the three items, so the first step
    // lands on slot 3.
    cx->cx_blk.u.cx_loop.state.ary.iter_index = 4;
    EXPECT_EQ(walk(OPpITER_REVERSED), "c b a");
}

TEST_F(IterOps, AnArrayEmptiedUnderAReversedLoopYieldsMissingElements)
{
    AV *const av = int_array({1, 2, 3});
    over(av, true);
    ASSERT_TRUE(step(OPpITER_REVERSED));
    EXPECT_EQ(show(var), "iv 3");
    // The position is 2 at this point and the array has no storage any more. The steps for 1 and 0
    // must still succeed with proxies and not read the old elements.
    Tarn_av_undef(av);
    ASSERT_TRUE(step(OPpITER_REVERSED));
    EXPECT_EQ(SvTYPE(var), SVt_PVLV);
    ASSERT_TRUE(step(OPpITER_REVERSED));
    EXPECT_FALSE(step(OPpITER_REVERSED));
}

TEST_F(IterOps, FreedValuesAndMissingLoopRecordsDie)
{
    // Built by hand with the freed type and a count of 0, as a value that was really freed could
    // be reused at any moment.
    static SV freed = {nullptr, 0, SVTYPE_FREE, {nullptr}};
    AV *const av = MUTABLE_AV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)));
    Tarn_av_extend(av, 0);
    AvREAL_off(av); /* holds no counts: the freed value is never released */
    AvARRAY(av)[0] = &freed;
    AvFILLp(av) = 0;
    over(av, false);
    SV *const before = var;
    /* the records stay in place for the tear-down: the dying leaves them as they are */
    const I32 loops = cxstack_ix;
    std::string out;
    TARN_CROAK_TEXT(out, step());
    // The context stack is put back to its height before the failing step, so that the tear-down
    // finds the records it counted.
    cxstack_ix = loops;
    EXPECT_NE(out.find("Use of freed value in iteration"), std::string::npos);
    EXPECT_EQ(var, nullptr);
    // var is null after the failure. The old value goes back in because its count has not been
    // dropped, and the tear-down releases it through var.
    var = before;

    CX_FRAME *cx;
    const I32 gimme = G_VOID;
    // A plain block on top is no loop, so the step must give up instead of reading loop fields
    // from it. This record is not counted in pushed; resetting the stack height below removes it.
    PUSHBLOCK(cx, CXt_BLOCK, TL_stack_sp);
    TARN_UNUSED(cx);
    TARN_CROAK_TEXT(out, step());
    cxstack_ix = loops;
    EXPECT_NE(out.find("panic: pp_iter"), std::string::npos);
}

/* ---- grep's step. ---- */

struct GrepOps : ElemOps {
    LOGOP grep = {};
    OP block = {};

    /* Runs grep over the items, keeping those whose integer is odd, the current item in pad slot 6;
       returns the values left on the stack. */
    std::vector<SV *> run_grep(std::vector<SV *> items, U8 want, U8 priv = OPpGREP_LEX)
    {
        // The op puts each item in turn into this slot without the test owning it, so the original
        // pointer is kept and put back for the tear-down.
        SV *const saved = pad[6];
        // Both levels are taken before the helper opens its scopes and pushes its marks, so the
        // final checks prove that the op closed and popped all of them.
        const I32 scopes = TL_scopestack_ix;
        I32 *const marks = TL_markstack_ptr;
        SV **sp = TL_stack_base;
        EXTEND(sp, (SSize_t)items.size() + 2);
        *++sp = pv("below");
        // Three marks are needed: this one for the start of the list, then one for the next kept
        // slot and one for the current item. Kept items move down over rejected ones, so both of
        // the latter start at the first item. The list must therefore not be empty.
        PUSHMARK(sp);
        const SSize_t base = sp - TL_stack_base;
        for (SV *sv : items)
            *++sp = sv;
        TL_stack_sp = sp;
        PUSHMARK(TL_stack_base + base + 1); /* next kept slot */
        PUSHMARK(TL_stack_base + base + 1); /* current item */
        ENTER;
        ENTER;
        SV **const current = (priv & OPpGREP_LEX) ? &pad[6] : &GvSV(TL_defgv);
        *current = TL_stack_base[base + 1];
        grep = LOGOP{};
        grep.op_flags = want;
        grep.op_private = priv;
        grep.op_targ = (priv & OPpGREP_LEX) ? 6 : 1;
        grep.op_other = &block;
        TL_op = (OP *)&grep;
        // Each round plays the part of the block: it pushes the verdict on the current item and
        // calls the op. The op returns the block while items remain and something else when done;
        // the bound stops a run that would not end.
        for (size_t guard = 0; guard <= items.size(); guard++) {
            *++TL_stack_sp = (SvIV(*current) % 2) ? &TL_sv_yes : &TL_sv_no;
            if (Tarn_pp_grepwhile() != &block)
                break;
        }
        pad[6] = saved;
        EXPECT_EQ(TL_scopestack_ix, scopes);
        EXPECT_EQ(TL_markstack_ptr, marks);
        // The value below the list belongs to the surrounding expression and must survive the
        // moving of kept items.
        EXPECT_EQ(show(TL_stack_base[base]), "pv 'below'");
        return std::vector<SV *>(TL_stack_base + base + 1, TL_stack_sp + 1);
    }
};

TEST_F(GrepOps, KeepsTheItemsThemselvesOrCountsThem)
{
    SV *const one = iv(1), *const two = iv(2), *const three = iv(3);
    // 1 and 3 are kept, so 3 moves down into the slot that held 2. The results are checked by
    // address to show that the items moved and were not copied.
    std::vector<SV *> res = run_grep({one, two, three}, OPf_WANT_LIST);
    ASSERT_EQ(res.size(), 2U);
    EXPECT_EQ(res[0], one) << "aliases, not copies";
    EXPECT_EQ(res[1], three);
    EXPECT_TRUE(SvTEMP(three)) << "a temporary is one again once the block is done with it";

    res = run_grep({one, two, three}, OPf_WANT_SCALAR);
    ASSERT_EQ(res.size(), 1U);
    EXPECT_EQ(show(res[0]), "iv 2");
    EXPECT_TRUE(SvTEMP(res[0])) << "a lexical $_: the count is a new mortal";

    EXPECT_TRUE(run_grep({two, iv(4)}, OPf_WANT_LIST).empty());
    EXPECT_TRUE(run_grep({one, three}, OPf_WANT_VOID).empty());

    tarn_test_main_stash();
    GV *const old_defgv = TL_defgv;
    TL_defgv = Tarn_gv_fetchpv("main::_", GVarg_ADD, SVt_PV);
    SV *const old_underscore = GvSV(TL_defgv);
    res = run_grep({one, two, three, iv(5)}, OPf_WANT_SCALAR, 0);
    // The scalar is restored while TL_defgv still names the test's glob. With the two lines
    // swapped, the old value would be written into the wrong glob.
    GvSV(TL_defgv) = old_underscore;
    TL_defgv = old_defgv;
    ASSERT_EQ(res.size(), 1U);
    EXPECT_EQ(res[0], pad[1]) << "the global $_: the count goes in the target";
    EXPECT_EQ(show(pad[1]), "iv 3");
}
