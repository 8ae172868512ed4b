// test_gv.cpp: globs and stashes, references and objects, weak references, and method lookup through
// class linearisations.
#include "testutil.h"

#include <string>
#include <vector>


// Creates the glob when it is missing, so a test that must prove a glob already exists has to look
// it up without GVarg_ADD. t is the kind of slot wanted.
static GV *fetch(const char *name, svtype t = SVt_PV)
{
    return Tarn_gv_fetchpvn_flags(name, strlen(name), GVarg_ADD, t);
}

// keepmain decides whether names in the main package keep their "main::" prefix. An undefined
// result becomes "(undef)", which no expected name equals.
static std::string fullname(GV *gv, bool keepmain)
{
    SV *sv = Tarn_sv_2mortal(Tarn_newSV(0));
    Tarn_gv_fullname4(sv, gv, "*", keepmain);
    return SvOK(sv) ? std::string(SvPVX(sv), SvCUR(sv)) : std::string("(undef)");
}

TEST(Glob, QualifiedNamesReachOneGlob)
{
    tarn_test_main_stash();
    GV *gv = fetch("Foo::Bar::baz");
    ASSERT_NE(gv, nullptr);
    EXPECT_TRUE(isGV_with_GP(gv));
    // An apostrophe separates packages as "::" does, a leading "::" or "main::" starts from the
    // main stash, and a leading "*" is dropped, so each spelling must give the very same pointer.
    const char *same[] = {"Foo'Bar'baz", "::Foo::Bar::baz", "main::Foo::Bar::baz", "*Foo::Bar::baz"};
    for (const char *n : same)
        EXPECT_EQ(fetch(n), gv) << n;
    // With flags 0 this only looks up, so it proves that fetching the glob made the package.
    HV *stash = Tarn_gv_stashpv("Foo::Bar", 0);
    ASSERT_NE(stash, nullptr);
    EXPECT_STREQ(HvNAME_get(stash), "Foo::Bar");
    EXPECT_EQ(GvSTASH(gv), stash);
    EXPECT_EQ(fullname(gv, false), "*Foo::Bar::baz");
    /* An apostrophe as the last byte is part of the name. */
    GV *q = fetch("Foo::quote'");
    // No name follows the apostrophe here, so it cannot be a separator as it is in "Foo'Bar'baz".
    EXPECT_STREQ(GvNAME(q), "quote'");
    /* Two colons alone give the main stash's own entry. */
    GV *top = fetch("::");
    EXPECT_EQ(GvHV(top), TL_defstash);
    EXPECT_EQ(fullname(fetch("plain"), false), "*plain");
    EXPECT_EQ(fullname(fetch("plain"), true), "*main::plain");
}

TEST(Glob, SpecialNamesBelongToMainAndGetMagic)
{
    tarn_test_main_stash();
    HV *other = Tarn_gv_stashpv("Other", GVarg_ADD);
    HV *old = TL_curstash;
    // Unqualified names normally land in the current package; "mine" does so, while ENV is sent to
    // main.
    TL_curstash = other;
    GV *env = fetch("ENV", SVt_PVHV);
    GV *own = fetch("mine");
    TL_curstash = old;
    EXPECT_EQ(GvSTASH(env), TL_defstash) << "ENV compiled in another package is main's";
    EXPECT_EQ(GvSTASH(own), other);

    GV *zero = fetch("0");
    ASSERT_NE(GvSV(zero), nullptr);
    EXPECT_NE(Tarn_mg_find(GvSV(zero), TARN_MAGIC_sv), nullptr);
    GV *comma = fetch(",");
    EXPECT_TRUE(!GvSV(comma) || !Tarn_mg_find(GvSV(comma), TARN_MAGIC_sv));

    // Near misses sit beside the real names: "12a" is not all digits, and "ISAX" only begins like
    // ISA. "\017PEN" is the control-O byte followed by PEN, as an octal escape ends after three
    // digits.
    const struct { const char *name; bool magical; } names[] = {
        {"0", false}, {"1", true}, {"123", true}, {"12a", false}, {"!", true}, {",", false},
        {"ISA", true}, {"SIG", true}, {"ISAX", false}, {"\017PEN", true}, {"", false}, {"*", false},
    };
    for (const auto &n : names) {
        SV *sv = Tarn_sv_2mortal(Tarn_newSVpv(n.name, 0));
        EXPECT_EQ(Tarn_is_gv_magical_sv(sv, 0), n.magical) << "'" << n.name << "'";
    }
    GV *semi = fetch(";");
    EXPECT_EQ(std::string(SvPVX(GvSV(semi)), SvCUR(GvSV(semi))), "\034");
}

TEST(Glob, GeneratedNamesCountUp)
{
    tarn_test_main_stash();
    // The counter belongs to the interpreter and may already have moved, so it is read first.
    // Starting from 7, the names would end in 7 and 8 and the counter would stand at 9.
    const IV before = TL_gensym;
    GV *a = Tarn_newGVgen("Gen");
    GV *b = Tarn_newGVgen("Gen");
    EXPECT_NE(a, b);
    EXPECT_EQ(fullname(a, true), "*Gen::_GEN_" + std::to_string(before));
    EXPECT_EQ(TL_gensym, before + 2);
}

TEST(Glob, BodySharedByAliasesAndUnreferencedBodyWarns)
{
    tarn_test_main_stash();
    GV *gv = fetch("shared_body");
    GP *gp = GvGP(gv);
    EXPECT_EQ(gp->gp_refcnt, 1u);
    Tarn_gp_ref(gp);
    EXPECT_EQ(gp->gp_refcnt, 2u);
    // Forces the state of a body that nobody owns, although gv still points to it. Tarn_gp_free
    // must then only warn, which is why gp can still be used below.
    gp->gp_refcnt = 0;
    ::testing::internal::CaptureStderr();
    Tarn_gp_free(gv);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Attempt to free unreferenced glob pointers"), std::string::npos) << err;
    EXPECT_EQ(GvGP(gv), gp) << "nothing freed";
    // Gives the glob back its one reference, so that later cleanup finds a valid count.
    gp->gp_refcnt = 1;
}

TEST(Glob, AddByTypeCreatesSlotsAndRefusesNonGlobs)
{
    tarn_test_main_stash();
    GV *gv = fetch("slots");
    Tarn_gv_add_by_type(gv, SVt_PVAV);
    Tarn_gv_add_by_type(gv, SVt_PVHV);
    EXPECT_EQ(SvTYPE(GvAV(gv)), SVt_PVAV);
    EXPECT_EQ(SvTYPE(GvHV(gv)), SVt_PVHV);
    std::string out;
    // The message names the slot asked for, "hash" for SVt_PVHV, even without a glob to name.
    TARN_CROAK_TEXT(out, Tarn_gv_add_by_type(nullptr, SVt_PVHV));
    EXPECT_EQ(out, "Bad symbol for hash.\n");
}

/* ---- References and objects. ---- */

TEST(Ref, TypeNames)
{
    tarn_test_main_stash();
    // Each noinc constructor takes over the count of its referent, so one decrement of refref
    // later frees the whole chain. refref is a reference itself, hence REF and not SCALAR.
    SV *inner = Tarn_newRV_noinc(Tarn_newSViv(1));
    SV *refref = Tarn_newRV_noinc(inner);
    SV *vals[] = {Tarn_newSViv(1), Tarn_newSV_type(SVt_PVAV), Tarn_newSV_type(SVt_PVHV),
                  Tarn_newSV_type(SVt_PVCV), refref};
    const char *names[] = {"SCALAR", "ARRAY", "HASH", "CODE", "REF"};
    for (size_t i = 0; i < 5; i++)
        EXPECT_STREQ(Tarn_sv_reftype(vals[i], 0), names[i]);
    EXPECT_STREQ(Tarn_sv_reftype((SV *)fetch("aglob"), 0), "GLOB");
    for (size_t i = 0; i < 5; i++)
        if (i != 3) /* a sub is emptied by the compiler's code, not built yet */
            SvREFCNT_dec(vals[i]);
}

TEST(Ref, BlessCountsObjectsAndMovesTheStash)
{
    tarn_test_main_stash();
    HV *a = Tarn_gv_stashpv("ClassA", GVarg_ADD);
    HV *b = Tarn_gv_stashpv("ClassB", GVarg_ADD);
    const IV objs = TL_sv_objcount;
    SV *ref = Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV));
    // An object holds one count on its class: blessing into ClassA adds it, and reblessing into
    // ClassB gives it back.
    const U32 acount = SvREFCNT(a);
    Tarn_sv_bless(ref, a);
    EXPECT_EQ(TL_sv_objcount, objs + 1);
    EXPECT_EQ(SvREFCNT(a), acount + 1);
    // The second argument 1 asks for the class name of an object; 0, as in TypeNames, asks for the
    // basic type.
    EXPECT_STREQ(Tarn_sv_reftype(SvRV(ref), 1), "ClassA");
    EXPECT_TRUE(Tarn_sv_isobject(ref));
    EXPECT_TRUE(Tarn_sv_isa(ref, "ClassA"));
    EXPECT_FALSE(Tarn_sv_isa(ref, "ClassB"));
    Tarn_sv_bless(ref, b);
    EXPECT_EQ(TL_sv_objcount, objs + 1) << "reblessing does not count twice";
    EXPECT_EQ(SvREFCNT(a), acount);
    std::string out;
    SV *notref = Tarn_sv_2mortal(Tarn_newSViv(3));
    TARN_CROAK_TEXT(out, Tarn_sv_bless(notref, a));
    EXPECT_EQ(out, "Can't bless non-reference value.\n");
    /* The object is destroyed without a destructor while no class has one. */
    HV *saved_def = TL_defstash;
    TL_defstash = nullptr;
    SvREFCNT_dec(ref);
    // Put back at once, because later name lookups start from the main stash.
    TL_defstash = saved_def;
    EXPECT_EQ(TL_sv_objcount, objs);
}

TEST(Ref, UnrefKeepsALastReferentToTheStatementEnd)
{
    SV *target = Tarn_newSViv(9);
    SV *ref = Tarn_newRV_noinc(target);
    const SSize_t ix = TL_tmps_ix;
    // Without the NOW flag, the last count passes to the temporaries stack, so target can still be
    // read until Tarn_free_tmps runs.
    Tarn_sv_unref_flags(ref, 0);
    EXPECT_FALSE(SvROK(ref));
    EXPECT_EQ(TL_tmps_ix, ix + 1) << "the referent waits as a temporary";
    EXPECT_EQ(SvIVX(target), 9);
    Tarn_free_tmps();
    SV *t2 = Tarn_newSViv(10);
    Tarn_sv_setsv_flags(ref, Tarn_sv_2mortal(Tarn_newRV_noinc(t2)), 0);
    // The mortal reference copied above holds a count on t2 too. It must go before the live count
    // is taken, or the unref below would not free t2.
    Tarn_free_tmps();
    const IV live = TL_sv_count;
    Tarn_sv_unref_flags(ref, SVarg_UNREF_NOW);
    EXPECT_EQ(TL_sv_count, live - 1) << "freed at once";
    SvREFCNT_dec(ref);
}

TEST(Ref, SetrefWrapsNativePointersInObjects)
{
    tarn_test_main_stash();
    static int thing;
    SV *rv = Tarn_newSV(0);
    Tarn_sv_setref_pv(rv, "Native::Thing", &thing);
    ASSERT_TRUE(SvROK(rv));
    // The address is stored as an integer in the referent, so it is cast back for the comparison.
    EXPECT_EQ((void *)(UV)SvIVX(SvRV(rv)), (void *)&thing);
    EXPECT_TRUE(Tarn_sv_isa(rv, "Native::Thing"));
    Tarn_sv_setref_pv(rv, nullptr, nullptr);
    EXPECT_FALSE(SvOK(rv)) << "a null pointer makes the value undefined";
    SvREFCNT_dec(rv);
}

TEST(WeakRef, ReferrersBecomeUndefinedWhenTheReferentDies)
{
    SV *target = Tarn_newSVpvn("t", 1);
    SV *refs[3];
    for (SV *&r : refs) {
        // Each pass raises the count from 1 to 2, and weakening brings it back to 1, so the count
        // does not depend on how many weak references exist.
        r = Tarn_newRV(target);
        Tarn_sv_rvweaken(r);
        EXPECT_TRUE(SvWEAKREF(r));
    }
    EXPECT_EQ(SvREFCNT(target), 1u) << "weak references hold no count";
    /* Overwriting one first takes it off the list. */
    Tarn_sv_setsv_flags(refs[1], &TL_sv_undef, 0);
    // Drops the only count left, so the target dies here and must clear the two references still
    // on its list.
    SvREFCNT_dec(target);
    EXPECT_FALSE(SvOK(refs[0]));
    EXPECT_FALSE(SvOK(refs[2]));
    EXPECT_FALSE(SvROK(refs[0]));
    for (SV *r : refs)
        SvREFCNT_dec(r);

    SV *undef = Tarn_newSV(0);
    EXPECT_EQ(Tarn_sv_rvweaken(undef), undef) << "weakening undef does nothing";
    std::string out;
    SV *plain = Tarn_sv_2mortal(Tarn_newSViv(1));
    TARN_CROAK_TEXT(out, Tarn_sv_rvweaken(plain));
    EXPECT_EQ(out, "Can't weaken a nonreference.\n");
    SvREFCNT_dec(undef);
}

TEST(WeakRef, HashReferentKeepsItsListInItsTail)
{
    HV *hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    SV *r = Tarn_newRV((SV *)hv);
    Tarn_sv_rvweaken(r);
    ASSERT_TRUE(HvHAS_AUX(hv));
    AV *list = *Tarn_hv_backreferences_p(hv);
    ASSERT_NE(list, nullptr);
    // AvFILLp is the highest index, not a length, so 0 means exactly one referrer.
    EXPECT_EQ(AvFILLp(list), 0);
    SvREFCNT_dec(hv);
    EXPECT_FALSE(SvOK(r));
    SvREFCNT_dec(r);
}

/* ---- Method lookup. ---- */

static void dummy_xsub(CV *) {}

// Builds a sub by hand, with an empty native body, and puts it straight into its glob without
// compiling code. Going round the usual assignment means that the method caches have to be told,
// which the call near the end does.
static CV *define_method(const char *fullname)
{
    GV *gv = Tarn_gv_fetchpvn_flags(fullname, strlen(fullname), GVarg_ADD, SVt_PVCV);
    CV *cv = (CV *)Tarn_newSV_type(SVt_PVCV);
    CvFLAGS(cv) |= CVf_ISXSUB;
    CvXSUB(cv) = dummy_xsub;
    CvGV(cv) = gv;
    GvCV(gv) = cv;
    // Zero marks the sub as the package's own; a nonzero generation marks an entry cached from an
    // ancestor.
    GvCVGEN(gv) = 0;
    Tarn_linorder_method_changed_in(GvSTASH(gv));
    return cv;
}

// Appends to the class's @ISA and does not clear it, so a second call for the same class would add
// parents, not replace them.
static void set_isa(const char *cls, std::vector<const char *> parents)
{
    std::string name = std::string(cls) + "::ISA";
    GV *gv = Tarn_gv_fetchpvn_flags(name.c_str(), name.size(), GVarg_ADD, SVt_PVAV);
    AV *av = GvAV(Tarn_gv_add_by_type(gv, SVt_PVAV));
    for (const char *p : parents) {
        (void)Tarn_gv_stashpv(p, GVarg_ADD);
        Tarn_av_push(av, Tarn_newSVpv(p, 0));
    }
    // The pushes above went directly into the array, so the change is announced here, once the
    // list is complete.
    Tarn_linorder_isa_changed_in(Tarn_gv_stashpv(cls, GVarg_ADD));
}

static std::vector<std::string> linear(const char *cls)
{
    AV *av = Tarn_linorder_get_linear_isa(Tarn_gv_stashpv(cls, GVarg_ADD));
    std::vector<std::string> out;
    // The bound is inclusive because AvFILLp gives the last index.
    for (SSize_t i = 0; i <= AvFILLp(av); i++)
        out.push_back(SvPVX(AvARRAY(av)[i]));
    return out;
}

TEST(Method, DepthFirstLinearisation)
{
    tarn_test_main_stash();
    set_isa("DiaB", {"DiaA"});
    set_isa("DiaC", {"DiaA"});
    // DiaD reaches DiaA through both parents. Depth first, it is met under DiaB, before DiaC, and
    // is not repeated when DiaC leads to it again.
    set_isa("DiaD", {"DiaB", "DiaC"});
    EXPECT_EQ(linear("DiaD"), (std::vector<std::string>{"DiaD", "DiaB", "DiaA", "DiaC"}));
    EXPECT_EQ(linear("DiaA"), (std::vector<std::string>{"DiaA"}));
}

TEST(Method, FoundInAncestorCachedAndInvalidated)
{
    tarn_test_main_stash();
    CV *base = define_method("MBase::hello");
    set_isa("MKid", {"MBase"});
    HV *kid = Tarn_gv_stashpv("MKid", 0);
    GV *found = Tarn_gv_fetchmeth(kid, "hello", 5, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(GvCV(found), base);
    // Looked up without GVarg_ADD: nothing in this test has made the glob by name, so the method
    // lookup must have created it.
    GV *cache = Tarn_gv_fetchpvn_flags("MKid::hello", 11, 0, SVt_PVCV);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(GvCV(cache), base) << "the kid's glob caches the ancestor's sub";
    EXPECT_NE(GvCVGEN(cache), 0u);

    /* A method defined in the kid later wins once caches are invalidated. */
    CV *own = define_method("MKid::hello");
    found = Tarn_gv_fetchmeth(kid, "hello", 5, 0);
    EXPECT_EQ(GvCV(found), own);

    EXPECT_EQ(Tarn_gv_fetchmeth(kid, "nosuch", 6, 0), nullptr);
    // A missing import is not an error: the result is the yes value cast to a glob pointer. A
    // caller must compare it with &TL_sv_yes before using it as a glob.
    EXPECT_EQ(Tarn_gv_fetchmethod_flags(kid, "import", 0), (GV *)&TL_sv_yes);
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_gv_fetchmethod_flags(kid, "nosuch", GVarg_CROAK));
    EXPECT_EQ(out, "Can't locate object method \"nosuch\" via package \"MKid\".\n");
}

TEST(Method, QualifiedNamesAndSuper)
{
    tarn_test_main_stash();
    CV *m = define_method("QBase::greet");
    set_isa("QKid", {"QBase"});
    HV *kid = Tarn_gv_stashpv("QKid", 0);
    // The name before the last "::" chooses the class where the search starts, whatever stash is
    // passed.
    GV *gv = Tarn_gv_fetchmethod_flags(kid, "QBase::greet", 0);
    ASSERT_NE(gv, nullptr);
    EXPECT_EQ(GvCV(gv), m);
    HV *old = CopSTASH(&TL_compiling);
    // SUPER means the parents of the package being compiled, so that package is set to QKid for
    // this one lookup and put back straight after.
    CopSTASH(&TL_compiling) = kid;
    gv = Tarn_gv_fetchmethod_flags(kid, "SUPER::greet", 0);
    CopSTASH(&TL_compiling) = old;
    ASSERT_NE(gv, nullptr);
    EXPECT_EQ(GvCV(gv), m);
    EXPECT_NE(Tarn_gv_stashpv("QKid::SUPER", 0), nullptr) << "the SUPER package is made on demand";
}

// The first call is legal on its own, as LoopB has no parents yet; the second closes the circle.
static void recurse_isa(void)
{
    set_isa("LoopA", {"LoopB"});
    set_isa("LoopB", {"LoopA"});
}

TEST(Method, RecursiveInheritanceCroaks)
{
    tarn_test_main_stash();
    std::string out;
    TARN_CROAK_TEXT(out, recurse_isa());
    // The package name is left out of the expected text, so the test does not fix which class of
    // the loop is reported.
    EXPECT_NE(out.find("Recursive inheritance detected in package '"), std::string::npos) << out;
}

/* Destroying everything frees subs in no particular order: a call op freed after the sub it called
   must not try to shrink that sub's glob, whose sub may already be gone. */
static void S_compile_then_destroy_all(const char *code)
{
    // argv takes writable strings, hence the local arrays, and ends with a null pointer that the
    // count of 3 leaves out.
    char arg0[] = "tarn", arg1[] = "-e";
    char *argv[] = {arg0, arg1, const_cast<char *>(code), nullptr};
    // Exit code 4 means that parsing failed, 3 that destruction reported an error and 0 success,
    // so a failing death test shows which step went wrong.
    if (tarn_parse(TL_curinterp, nullptr, 3, argv, nullptr) != 0)
        exit(4);
    TL_tarn_destruct_level = 1;
    TL_exit_flags = 0;
    exit(tarn_destruct(TL_curinterp) == 0 ? 0 : 3);
}

TEST(GlobDeathTest, DestructionFreesACalledSubBeforeItsCaller)
{
    // Runs in a child process, so the interpreter of the other tests is untouched, and a crash
    // during destruction counts as a failure. foo has two callers, each holding a call op that
    // refers to it.
    EXPECT_EXIT(S_compile_then_destroy_all("sub foo { 1 } sub bar { foo() } sub baz { foo() }"),
                ::testing::ExitedWithCode(0), "");
}
