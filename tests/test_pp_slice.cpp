// test_pp_slice.cpp: the list op, slices, the anonymous constructors, each, keys, values, delete, exists,
// once and lock, each run-time function driven directly on a prepared stack.
#include <algorithm>
#include <set>
#include <vector>

#include "pp_testutil.h"
#include "stackutil.h"

/* Stands for a mark in a stack layout. */
static SV *const M = (SV *)&M;

/* Runs one op's function on a stack laid out as given (bottom first, M for a mark) and keeps what it
   leaves above the stack's base. */
struct SliceOps : PPChain {
    OP o = {};
    OP after = {};
    // Plain pointers copied from the stack by the latest call(). They hold no references, so a
    // value must be looked at before something frees it.
    std::vector<SV *> out;

    /* A stack that grew offers its old block for the next head arena; the suites after this one expect
       none to be held. */
    void TearDown() override
    {
        PPChain::TearDown();
        Safefree(TL_nice_chunk);
        TL_nice_chunk = nullptr;
        TL_nice_chunk_size = 0;
    }

    // Empties the stack, lays out the operands, fills in the op and calls its function directly,
    // without the op loop. The type matters because one function can serve several ops, such as
    // Tarn_do_kv for keys and values. Returns the op the function chose to run next.
    OP *call(Tarn_ppaddr_t fn, I32 type, std::initializer_list<SV *> layout, U8 flags = 0, U8 priv = 0)
    {
        // Noted before the layout pushes its marks, so the check after the call holds only if the
        // op takes exactly as many marks as the layout gave.
        I32 *const marks = TL_markstack_ptr;
        TL_stack_sp = TL_stack_base;
        for (SV *sv : layout) {
            if (sv == M)
                PUSHMARK(TL_stack_sp);
            else {
                // XPUSHs works on a local named sp and may move the stack when it grows, so the
                // pointer is loaded and stored again around each push.
                SV **sp = TL_stack_sp;
                XPUSHs(sv);
                TL_stack_sp = sp;
            }
        }
        // Clears what the previous call left, as one op object serves the whole test.
        o = OP{};
        o.op_type = type;
        o.op_flags = flags;
        o.op_private = priv;
        // Makes pad[1] the op's target, which is where the tests look for counts returned in
        // scalar context.
        o.op_targ = 1;
        o.op_next = &after;
        TL_op = &o;
        OP *const next = fn();
        EXPECT_EQ(TL_markstack_ptr, marks) << "the op takes the marks it is given";
        // Slot 0 of the stack holds no item, so the results run from base + 1 up to and including
        // the stack pointer. With the pointer at the base the range is empty.
        out.assign(TL_stack_base + 1, TL_stack_sp + 1);
        return next;
    }
    /* The same for an op expected to die; returns what it wrote to standard error. */
    std::string call_dies(Tarn_ppaddr_t fn, I32 type, std::initializer_list<SV *> layout, U8 flags = 0, U8 priv = 0)
    {
        std::string err;
        // When the op dies, the lines of call() after it are skipped, so out keeps the results of
        // the call before.
        TARN_CROAK_TEXT(err, call(fn, type, layout, flags, priv));
        return err;
    }
    /* The results as one line: "iv 1, undef, pv 'a'". */
    std::string shown()
    {
        std::string s;
        for (SV *sv : out)
            s += (s.empty() ? "" : ", ") + show(sv);
        return s;
    }
};

/* ---- The list op. ---- */

TEST_F(SliceOps, ListYieldsItsItemsOrItsLastValue)
{
    SV *const a = iv(1), *const b = pv("two");
    call(Tarn_pp_list, OP_LIST, {M, a, b}, OPf_WANT_LIST);
    EXPECT_EQ(out, (std::vector<SV *>{a, b})) << "the items stay, not copied";
    // With 0 the op records no context of its own, and the scalar result is expected for it as
    // well.
    for (U8 want : {(U8)OPf_WANT_SCALAR, (U8)OPf_WANT_VOID, (U8)0}) {
        call(Tarn_pp_list, OP_LIST, {M, a, b}, want);
        EXPECT_EQ(out, (std::vector<SV *>{b})) << "want " << (int)want;
        call(Tarn_pp_list, OP_LIST, {M}, want);
        EXPECT_EQ(out, (std::vector<SV *>{&TL_sv_undef})) << "an empty list in scalar context is undef";
    }
    call(Tarn_pp_list, OP_LIST, {M}, OPf_WANT_LIST);
    EXPECT_TRUE(out.empty());
}

TEST_F(SliceOps, ListWorksAboveItsMarkOnly)
{
    // Stands for an operand of an enclosing expression, which must still be there when the op is
    // done.
    SV *const below = pv("below");
    EXPECT_EQ(call(Tarn_pp_list, OP_LIST, {below, M, iv(1), iv(2)}, OPf_WANT_SCALAR), &after);
    EXPECT_EQ(shown(), "pv 'below', iv 2");
    call(Tarn_pp_list, OP_LIST, {below, M}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "pv 'below', undef");
}

TEST_F(SliceOps, ScalarListGrowsTheStackForItsUndef)
{
    /* An empty list whose mark sits on the stack's last usable slot still has room for its result. */
    const SSize_t room = TL_stack_max - TL_stack_base;
    // One value for each slot above the base, which puts the stack pointer exactly on
    // TL_stack_max. The slots are filled directly because XPUSHs could grow the stack and spoil
    // the setup.
    std::vector<SV *> layout(room, &TL_sv_no);
    TL_stack_sp = TL_stack_base;
    for (SV *sv : layout)
        *++TL_stack_sp = sv;
    PUSHMARK(TL_stack_sp);
    // The op is set up by hand, since call() would empty the stack first.
    o = OP{};
    o.op_type = OP_LIST;
    o.op_flags = OPf_WANT_SCALAR;
    TL_op = &o;
    (void)Tarn_pp_list();
    // The result lies one past the old limit, so the op must grow the stack before it stores. The
    // pointers are read again here because growing may have moved them.
    EXPECT_EQ(TL_stack_sp - TL_stack_base, room + 1);
    EXPECT_EQ(*TL_stack_sp, &TL_sv_undef);
    EXPECT_LE(TL_stack_sp, TL_stack_max);
}

/* ---- Helpers: aggregates made for one test (mortal), the array base, and what a value holds. ---- */

static AV *array_of(std::initializer_list<SV *> items)
{
    AV *const av = MUTABLE_AV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV)));
    // Items are copied, so the caller's values stay apart from the array's. A null item stores the
    // immortal undef: it reads as undef, but exists reports it as a hole.
    for (SV *sv : items)
        Tarn_av_push(av, sv ? Tarn_newSVsv(sv) : &TL_sv_undef);
    return av;
}

// Takes keys and values in turn, so the list must have an even length; the loop steps by two and
// reads p[1]. The hash takes over each new value, and a repeated key would replace the earlier
// value.
static HV *hash_of(std::initializer_list<const char *> pairs)
{
    HV *const hv = MUTABLE_HV(Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV)));
    for (auto p = pairs.begin(); p != pairs.end(); p += 2)
        (void)Tarn_hv_common(hv, pv(p[0]), nullptr, 0, 0, HVACT_STORE, Tarn_newSVpvn(p[1], strlen(p[1])), 0);
    return hv;
}

// Looks a key up without creating it and returns the hash's own value, not a copy, or null when
// the key is missing. Callers compare the pointer to see whether an op copied.
static SV *helem(HV *hv, const char *key)
{
    HE *const he = (HE *)Tarn_hv_common(hv, pv(key), nullptr, 0, 0, 0, nullptr, 0);
    return he ? HeVAL(he) : nullptr;
}

// Unlike reading the value, this tells a missing key from one whose value is undefined.
static bool hexists(HV *hv, const char *key)
{
    return Tarn_hv_common(hv, pv(key), nullptr, 0, 0, HVACT_EXISTS, nullptr, 0) != nullptr;
}

// Fetches without creating, so looking at a hole does not fill it. "missing" means no element at
// all, while a stored undef shows as "undef".
static std::string aelem_shown(AV *av, I32 i)
{
    SV **const svp = Tarn_av_fetch(av, i, 0);
    return svp ? show(*svp) : "missing";
}

/* The statement's hints give an array base of `base`. */
struct ArrayBase {
    COP *cop;
    ArrayBase(COP *c, IV base) : cop(c)
    {
        // Both parts are needed: the flag says that a base is in force, and the number is kept
        // under "$[" in the hints. The flag without the entry counts as base 0.
        cop->cop_hints |= HINT_ARYBASE;
        cop->cop_hints_hash = Tarn_refcounted_he_new(nullptr, pv("$["), iv(base));
    }
    // Leaves the statement with no hints at all, so this helper fits only a statement that had
    // none before.
    ~ArrayBase()
    {
        Tarn_refcounted_he_free(cop->cop_hints_hash);
        cop->cop_hints_hash = nullptr;
        cop->cop_hints &= ~(U32)HINT_ARYBASE;
    }
};

/* ---- List slices. ---- */

TEST_F(SliceOps, ListSliceSelectsByIndexFromEitherEnd)
{
    SV *const a = pv("a"), *const b = pv("b"), *const c = pv("c");
    // A negative subscript counts from the end: with three items -1 is 'c', -3 is 'a' and -4 is
    // out of range. In list context an out-of-range subscript gives undef, but when all are out of
    // range, as with 5 and -4, the result is empty. Otherwise only the last subscript counts.
    struct {
        std::vector<IV> subs;
        U8 want;
        std::string expect;
    } const cases[] = {
        {{0, 2}, OPf_WANT_LIST, "pv 'a', pv 'c'"},
        {{-1, -3}, OPf_WANT_LIST, "pv 'c', pv 'a'"},
        {{5, 1, -4}, OPf_WANT_LIST, "undef, pv 'b', undef"},
        {{5, -4}, OPf_WANT_LIST, ""},
        {{}, OPf_WANT_LIST, ""},
        {{0, 1}, OPf_WANT_SCALAR, "pv 'b'"},
        {{1, 7}, OPf_WANT_SCALAR, "undef"},
        {{-2}, OPf_WANT_VOID, "pv 'b'"},
        {{}, OPf_WANT_SCALAR, "undef"},
    };
    for (const auto &t : cases) {
        // The subscripts come from a vector, which call() cannot take, so the stack is laid out by
        // hand. The first mark opens the subscripts and the second opens the list.
        std::vector<SV *> layout{M};
        for (IV s : t.subs)
            layout.push_back(iv(s));
        layout.insert(layout.end(), {M, a, b, c});
        TL_stack_sp = TL_stack_base;
        I32 *const marks = TL_markstack_ptr;
        for (SV *sv : layout) {
            if (sv == M)
                PUSHMARK(TL_stack_sp);
            else
                *++TL_stack_sp = sv;
        }
        o = OP{};
        o.op_flags = t.want;
        TL_op = &o;
        (void)Tarn_pp_lslice();
        EXPECT_EQ(TL_markstack_ptr, marks);
        out.assign(TL_stack_base + 1, TL_stack_sp + 1);
        EXPECT_EQ(shown(), t.expect) << "subscripts " << t.subs.size() << " want " << (int)t.want;
    }
}

TEST_F(SliceOps, ListSliceOfAnEmptyListIsEmpty)
{
    // With no items, both subscripts are out of range, so nothing comes back, not even an undef
    // for each.
    call(Tarn_pp_lslice, OP_LSLICE, {M, iv(0), iv(-1), M}, OPf_WANT_LIST);
    EXPECT_TRUE(out.empty());
    // Scalar context still has to yield one value.
    call(Tarn_pp_lslice, OP_LSLICE, {M, iv(0), M}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "undef");
}

TEST_F(SliceOps, ListSliceShiftsOnlyNonNegativeSubscriptsByTheBase)
{
    ArrayBase base(&cop, 1);
    // Base 1 turns 1 into 0 and 3 into 2, giving 'a' and 'c', while -1 is not shifted and gives
    // 'c'. Subscript 0 becomes -1 but is not then read as the last item, so it gives undef.
    call(Tarn_pp_lslice, OP_LSLICE, {M, iv(1), iv(3), iv(-1), iv(0), M, pv("a"), pv("b"), pv("c")}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "pv 'a', pv 'c', pv 'c', undef");
}

TEST_F(SliceOps, ABaseHintWithoutItsEntryCountsAsZero)
{
    cop.cop_hints |= HINT_ARYBASE;
    // The hints hold some other key, so the lookup of the base finds nothing although the flag is
    // set.
    cop.cop_hints_hash = Tarn_refcounted_he_new(nullptr, pv("other"), iv(3));
    const U8 saved = TL_dowarn;
    TL_dowarn = 1; /* and no warning about an undefined base */
    ::testing::internal::CaptureStderr();
    call(Tarn_pp_lslice, OP_LSLICE, {M, iv(0), M, pv("a"), pv("b")}, OPf_WANT_LIST);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    TL_dowarn = saved;
    EXPECT_EQ(shown(), "pv 'a'");
    Tarn_refcounted_he_free(cop.cop_hints_hash);
    cop.cop_hints_hash = nullptr;
    cop.cop_hints &= ~(U32)HINT_ARYBASE;
}

/* ---- Array and hash slices. ---- */

TEST_F(SliceOps, ArraySliceReadsElementsInPlace)
{
    AV *const av = array_of({pv("x"), pv("y"), pv("z")});
    // On three elements 2 is 'z', -3 is the first, 'x', and 9 lies past the end and reads as
    // undef.
    call(Tarn_pp_aslice, OP_ASLICE, {M, iv(2), iv(-3), iv(9), MUTABLE_SV(av)}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "pv 'z', pv 'x', undef");
    EXPECT_EQ(out[0], AvARRAY(av)[2]) << "the element itself, not a copy";
    EXPECT_EQ(AvFILLp(av), 2) << "reading creates nothing";

    call(Tarn_pp_aslice, OP_ASLICE, {M, iv(0), iv(1), MUTABLE_SV(av)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "pv 'y'");
    call(Tarn_pp_aslice, OP_ASLICE, {M, MUTABLE_SV(av)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "undef");
    call(Tarn_pp_aslice, OP_ASLICE, {M, MUTABLE_SV(av)}, OPf_WANT_LIST);
    EXPECT_TRUE(out.empty());
}

TEST_F(SliceOps, ArraySliceAsLvalueCreatesElements)
{
    AV *const av = array_of({pv("x")});
    // OPf_MOD asks for elements that can be assigned to, so subscript 3 extends a one-element
    // array until its last index is 3.
    call(Tarn_pp_aslice, OP_ASLICE, {M, iv(3), iv(0), MUTABLE_SV(av)}, OPf_WANT_LIST | OPf_MOD);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(AvFILLp(av), 3);
    EXPECT_EQ(out[0], AvARRAY(av)[3]);
    // Writing through the returned pointer must reach the array, which shows that a real element
    // was handed out.
    Tarn_sv_setiv(out[0], 7);
    EXPECT_EQ(aelem_shown(av, 3), "iv 7");

}

TEST_F(SliceOps, SliceElementsThatCannotBeCreatedDie)
{
    AV *const av = array_of({pv("x")});
    // With one element, -9 would mean index -8, before the start of the array, so there is no slot
    // that could be created.
    std::string err = call_dies(Tarn_pp_aslice, OP_ASLICE, {M, iv(-9), MUTABLE_SV(av)}, OPf_WANT_LIST | OPf_MOD);
    EXPECT_NE(err.find("Modification of non-creatable array value attempted, subscript -9"), std::string::npos) << err;

    /* a hash entry holding the immortal undef stands for a value that cannot be had */
    HV *const hv = hash_of({});
    (void)Tarn_hv_common(hv, pv("k"), nullptr, 0, 0, HVACT_STORE, &TL_sv_undef, 0);
    err = call_dies(Tarn_pp_hslice, OP_HSLICE, {M, pv("k"), MUTABLE_SV(hv)}, OPf_WANT_LIST | OPf_MOD);
    EXPECT_NE(err.find("Modification of non-creatable hash value attempted, subscript \"k\""), std::string::npos) << err;
}

TEST_F(SliceOps, LocalisedArraySliceComesBackAtScopeEnd)
{
    AV *const av = array_of({pv("x"), pv("y")});
    ENTER;
    // Element 1 exists and element 4 does not, so both ways of undoing are covered: putting the
    // old value back and deleting the new element.
    call(Tarn_pp_aslice, OP_ASLICE, {M, iv(1), iv(4), MUTABLE_SV(av)}, OPf_WANT_LIST | OPf_MOD, OPpLVAL_INTRO);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GE(AvMAX(av), 4) << "room for the largest subscript is made before localising";
    Tarn_sv_setpv(out[0], "new");
    Tarn_sv_setpv(out[1], "added");
    EXPECT_EQ(aelem_shown(av, 1), "pv 'new'");
    EXPECT_EQ(aelem_shown(av, 4), "pv 'added'");
    // The saved state comes back here and not when the op ends, so the checks on either side see
    // different contents.
    LEAVE;
    EXPECT_EQ(aelem_shown(av, 1), "pv 'y'");
    EXPECT_FALSE(Tarn_av_exists(av, 4)) << "an element that did not exist is deleted again";
    EXPECT_EQ(aelem_shown(av, 0), "pv 'x'");
}

TEST_F(SliceOps, HashSliceReadsAndLocalises)
{
    HV *const hv = hash_of({"a", "1", "b", "2"});
    // The values follow the order of the keys asked for, not the order inside the hash, and a
    // missing key keeps its place as undef.
    call(Tarn_pp_hslice, OP_HSLICE, {M, pv("b"), pv("zz"), pv("a"), MUTABLE_SV(hv)}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "pv '2', undef, pv '1'");
    EXPECT_FALSE(hexists(hv, "zz")) << "reading creates nothing";
    call(Tarn_pp_hslice, OP_HSLICE, {M, pv("b"), pv("a"), MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "pv '1'");
    call(Tarn_pp_hslice, OP_HSLICE, {M, MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "undef");

    ENTER;
    // "a" exists and "c" does not, which again covers both ways of undoing at LEAVE.
    call(Tarn_pp_hslice, OP_HSLICE, {M, pv("a"), pv("c"), MUTABLE_SV(hv)}, OPf_WANT_LIST | OPf_MOD, OPpLVAL_INTRO);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(show(out[0]), "undef") << "a localised element starts undefined";
    Tarn_sv_setpv(out[0], "local");
    Tarn_sv_setpv(out[1], "new");
    EXPECT_EQ(show(helem(hv, "a")), "pv 'local'");
    EXPECT_TRUE(hexists(hv, "c"));
    LEAVE;
    EXPECT_EQ(show(helem(hv, "a")), "pv '1'");
    EXPECT_FALSE(hexists(hv, "c")) << "a key that did not exist is deleted again";
}

TEST_F(SliceOps, LocalisedSliceOfAStashLocalisesGlobsWhole)
{
    tarn_test_main_stash();
    GV *const gv = Tarn_gv_fetchpvn_flags("main::slice_glob", 16, GVarg_ADD, SVt_PV);
    Tarn_sv_setpv(GvSV(gv), "kept");
    // Remembered so that the test can tell the original body from an equal one: localising swaps
    // it out, and LEAVE must bring back this very pointer.
    GP *const gp = GvGP(gv);
    ENTER;
    // The values of a stash are globs, so the slice localises a whole glob and not one scalar.
    call(Tarn_pp_hslice, OP_HSLICE, {M, pv("slice_glob"), MUTABLE_SV(TL_defstash)}, OPf_WANT_LIST | OPf_MOD,
         OPpLVAL_INTRO);
    EXPECT_EQ(out, (std::vector<SV *>{MUTABLE_SV(gv)})) << "the glob itself, with a body of its own";
    EXPECT_NE(GvGP(gv), gp);
    // Accepts either no scalar at all or an undefined one, as both count as empty.
    EXPECT_FALSE(GvSV(gv) && SvOK(GvSV(gv))) << "an empty body";
    LEAVE;
    EXPECT_EQ(GvGP(gv), gp);
    EXPECT_EQ(show(GvSV(gv)), "pv 'kept'");
}

TEST_F(SliceOps, NonAggregatesLeaveTheirSubscripts)
{
    SV *const s = iv(4);
    // The last operand is neither an array nor a hash. The op takes it off the stack and leaves
    // the subscripts as they were, with no error.
    call(Tarn_pp_aslice, OP_ASLICE, {M, iv(0), iv(1), s}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "iv 0, iv 1");
    call(Tarn_pp_hslice, OP_HSLICE, {M, pv("k"), s}, OPf_WANT_SCALAR);
    // Nothing was looked up: this is the subscript itself.
    EXPECT_EQ(shown(), "pv 'k'");
}

/* ---- Anonymous arrays and hashes. ---- */

TEST_F(SliceOps, AnonymousArrayCopiesItsItems)
{
    SV *const a = pv("a");
    // Without OPf_SPECIAL the op leaves the bare array as a temporary, not a reference to it. The
    // value under the mark must survive.
    call(Tarn_pp_anonlist, OP_ANONLIST, {pv("below"), M, a, iv(2)}, 0);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(SvTYPE(out[1]), SVt_PVAV);
    AV *const av = MUTABLE_AV(out[1]);
    EXPECT_EQ(AvFILLp(av), 1);
    EXPECT_NE(AvARRAY(av)[0], a) << "copies";
    EXPECT_EQ(aelem_shown(av, 0), "pv 'a'");
    EXPECT_TRUE(SvTEMP(av));

    // With OPf_SPECIAL the result is a reference instead, and an empty list gives an empty array,
    // whose last index is -1.
    call(Tarn_pp_anonlist, OP_ANONLIST, {M}, OPf_SPECIAL);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(SvROK(out[0]));
    EXPECT_EQ(SvTYPE(SvRV(out[0])), SVt_PVAV);
    EXPECT_EQ(SvREFCNT(SvRV(out[0])), 1u) << "the reference holds the only count";
    EXPECT_EQ(AvFILLp(MUTABLE_AV(SvRV(out[0]))), -1);
}

TEST_F(SliceOps, AnonymousHashTakesPairs)
{
    SV *const v = pv("one");
    call(Tarn_pp_anonhash, OP_ANONHASH, {M, pv("a"), v, pv("b"), iv(2), pv("a"), pv("again")}, OPf_SPECIAL);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(SvROK(out[0]));
    HV *const hv = MUTABLE_HV(SvRV(out[0]));
    EXPECT_EQ(SvREFCNT(hv), 1u);
    // Three pairs go in, but "a" comes twice, so two keys remain.
    EXPECT_EQ(HvUSEDKEYS(hv), 2u);
    EXPECT_EQ(show(helem(hv, "a")), "pv 'again'") << "a later pair wins";
    EXPECT_EQ(show(helem(hv, "b")), "iv 2");

    call(Tarn_pp_anonhash, OP_ANONHASH, {M, pv("a"), v}, 0);
    ASSERT_EQ(SvTYPE(out[0]), SVt_PVHV);
    EXPECT_NE(helem(MUTABLE_HV(out[0]), "a"), v) << "values are copies";

    const U8 saved = TL_dowarn;
    TL_dowarn = 1;
    ::testing::internal::CaptureStderr();
    // The last key has no partner: the op warns, then stores it with an undefined value and does
    // not drop it.
    call(Tarn_pp_anonhash, OP_ANONHASH, {M, pv("a"), iv(1), pv("odd")}, 0);
    const std::string warned = ::testing::internal::GetCapturedStderr();
    TL_dowarn = saved;
    EXPECT_NE(warned.find("Odd number of elements in anonymous hash"), std::string::npos) << warned;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(hexists(MUTABLE_HV(out[0]), "odd"));
    EXPECT_EQ(show(helem(MUTABLE_HV(out[0]), "odd")), "undef");
}

/* ---- each, keys and values of arrays. ---- */

TEST_F(SliceOps, ArrayEachGivesIndexAndElementThenResets)
{
    AV *const av = array_of({pv("x"), nullptr, pv("z")});
    std::vector<std::string> seen;
    // Four calls for three elements: the fourth gives an empty list, which marks the end and also
    // sets the iterator back to the start.
    for (int i = 0; i < 4; i++) {
        call(Tarn_pp_aeach, OP_AEACH, {MUTABLE_SV(av)}, OPf_WANT_LIST);
        seen.push_back(shown());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"iv 0, pv 'x'", "iv 1, undef", "iv 2, pv 'z'", ""}));
    call(Tarn_pp_aeach, OP_AEACH, {MUTABLE_SV(av)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "iv 0") << "the iterator started over";
    call(Tarn_pp_aeach, OP_AEACH, {MUTABLE_SV(av)}, OPf_WANT_VOID);
    EXPECT_EQ(shown(), "iv 1") << "the index is pushed in void context too";
    // Gives index 2, the last one. The next call reaches the end, which in scalar context is undef
    // and not an empty result.
    call(Tarn_pp_aeach, OP_AEACH, {MUTABLE_SV(av)}, OPf_WANT_SCALAR);
    call(Tarn_pp_aeach, OP_AEACH, {MUTABLE_SV(av)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "undef");

    /* keys resets the iterator */
    call(Tarn_pp_aeach, OP_AEACH, {MUTABLE_SV(av)}, OPf_WANT_SCALAR);
    // The call above gave index 0, so without this reset the next each would give 1. Void context
    // returns nothing but still resets.
    call(Tarn_pp_akeys, OP_AKEYS, {MUTABLE_SV(av)}, OPf_WANT_VOID);
    EXPECT_TRUE(out.empty());
    call(Tarn_pp_aeach, OP_AEACH, {MUTABLE_SV(av)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "iv 0");
}

TEST_F(SliceOps, ArrayKeysAndValues)
{
    AV *const av = array_of({pv("x"), nullptr, pv("z")});
    call(Tarn_pp_akeys, OP_AKEYS, {MUTABLE_SV(av)}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "iv 0, iv 1, iv 2");
    // One function serves both keys and values and tells them apart by the op's type.
    call(Tarn_pp_akeys, OP_AVALUES, {MUTABLE_SV(av)}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "pv 'x', undef, pv 'z'");
    EXPECT_EQ(out[0], AvARRAY(av)[0]) << "the elements themselves";
    call(Tarn_pp_akeys, OP_AKEYS, {MUTABLE_SV(av)}, OPf_WANT_SCALAR);
    EXPECT_EQ(out, (std::vector<SV *>{pad[1]}));
    // The hole at index 1 counts, since the length is reported and not the number of defined
    // elements.
    EXPECT_EQ(show(pad[1]), "iv 3");
    call(Tarn_pp_akeys, OP_AVALUES, {MUTABLE_SV(array_of({}))}, OPf_WANT_LIST);
    EXPECT_TRUE(out.empty());

    // From here on the reported indexes start at 1. The elements are the same ones, so index 1
    // goes with 'x', the first.
    ArrayBase base(&cop, 1);
    call(Tarn_pp_akeys, OP_AKEYS, {MUTABLE_SV(av)}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "iv 1, iv 2, iv 3");
    call(Tarn_pp_aeach, OP_AEACH, {MUTABLE_SV(av)}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "iv 1, pv 'x'");
}

/* ---- each, keys and values of hashes. ---- */

TEST_F(SliceOps, HashEachVisitsEveryEntryOnce)
{
    HV *const hv = hash_of({"a", "1", "b", "2", "c", "3"});
    // The order of a hash is not fixed, so the pairs are compared without it. A multiset keeps
    // repeats, so a pair visited twice would show.
    std::multiset<std::string> seen;
    for (int i = 0; i < 3; i++) {
        call(Tarn_pp_each, OP_EACH, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
        ASSERT_EQ(out.size(), 2u);
        seen.insert(shown());
    }
    EXPECT_EQ(seen, (std::multiset<std::string>{"pv 'a', pv '1'", "pv 'b', pv '2'", "pv 'c', pv '3'"}));
    // A fourth call on three entries finds the end and gives an empty list; the one after it
    // begins again.
    call(Tarn_pp_each, OP_EACH, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
    EXPECT_TRUE(out.empty());
    call(Tarn_pp_each, OP_EACH, {MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    EXPECT_EQ(out.size(), 1u) << "the iteration starts over after its end";
    EXPECT_NE(shown(), "undef");
    call(Tarn_pp_each, OP_EACH, {MUTABLE_SV(hash_of({}))}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), "undef");
}

TEST_F(SliceOps, KeysValuesAndPairsOfAHash)
{
    HV *const hv = hash_of({"a", "1", "b", "2"});
    // Reads out at the time it is called, so the same helper serves each call below. Sorting
    // removes the dependence on hash order.
    auto sorted = [this] {
        std::vector<std::string> v;
        for (SV *sv : out)
            v.push_back(show(sv));
        std::sort(v.begin(), v.end());
        return v;
    };
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
    EXPECT_EQ(sorted(), (std::vector<std::string>{"pv 'a'", "pv 'b'"}));
    call(Tarn_do_kv, OP_VALUES, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
    EXPECT_EQ(sorted(), (std::vector<std::string>{"pv '1'", "pv '2'"}));
    EXPECT_TRUE(out[0] == helem(hv, "a") || out[0] == helem(hv, "b")) << "values are the hash's own";
    // For these two types the same function gives keys and values together, so two entries make
    // four results.
    for (I32 type : {OP_RV2HV, OP_PADHV}) {
        call(Tarn_do_kv, type, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
        ASSERT_EQ(out.size(), 4u);
        // Each key is joined to the value that follows it. This checks that the pairs stay
        // together while leaving their order open.
        const std::string first = show(out[0]) + show(out[1]), second = show(out[2]) + show(out[3]);
        EXPECT_EQ(std::set<std::string>({first, second}), std::set<std::string>({"pv 'a'pv '1'", "pv 'b'pv '2'"}));
    }
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    EXPECT_EQ(out, (std::vector<SV *>{pad[1]}));
    EXPECT_EQ(show(pad[1]), "iv 2");
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(hv)}, OPf_WANT_VOID);
    EXPECT_TRUE(out.empty());
}

TEST_F(SliceOps, AHashFlattenedInListContextGivesItsPairs)
{
    HV *const hv = hash_of({"k", "v"});
    // This function takes hashes too when the op's type is OP_RV2HV, and in list context it yields
    // the pairs.
    call(Tarn_pp_rv2av, OP_RV2HV, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
    EXPECT_EQ(shown(), "pv 'k', pv 'v'");
    EXPECT_EQ(out[1], helem(hv, "k"));
}

TEST_F(SliceOps, KeysResetsTheIterator)
{
    HV *const hv = hash_of({"a", "1", "b", "2"});
    call(Tarn_pp_each, OP_EACH, {MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    const std::string first = shown();
    // The each above has moved the iterator past the first key. Only a reset makes the next each
    // give the same key again, as the other key would follow otherwise.
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(hv)}, OPf_WANT_VOID);
    call(Tarn_pp_each, OP_EACH, {MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    EXPECT_EQ(shown(), first);
}

TEST_F(SliceOps, KeyCountOfARestrictedHashLeavesOutPlaceholders)
{
    HV *const hv = hash_of({"a", "1", "b", "2", "c", "3"});
    /* a restricted hash keeps a deleted key as a placeholder */
    SvREADONLY_on(hv);
    (void)Tarn_hv_common(hv, pv("b"), nullptr, 0, 0, HVACT_DELETE | HVACT_DISCARD, nullptr, 0);
    // The placeholder stays after the flag is cleared, so the key count has to subtract it: 3 in
    // total less 1 gives 2.
    SvREADONLY_off(hv);
    ASSERT_EQ(HvTOTALKEYS(hv), 3u) << "the hash layer keeps placeholders";
    ASSERT_EQ(HvPLACEHOLDERS_get(hv), 1);
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(hv)}, OPf_WANT_SCALAR);
    EXPECT_EQ(show(out[0]), "iv 2");
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(hv)}, OPf_WANT_LIST);
    EXPECT_EQ(out.size(), 2u);
    call(Tarn_pp_boolkeys, OP_BOOLKEYS, {MUTABLE_SV(hv)}, 0);
    EXPECT_EQ(out, (std::vector<SV *>{&TL_sv_yes}));
}

TEST_F(SliceOps, AssignedKeyCountPresizesTheHash)
{
    HV *const hv = hash_of({"a", "1"});
    // With OPf_MOD the target becomes a value that can be assigned to and remembers its hash, so
    // that a later assignment can presize it.
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(hv)}, OPf_WANT_SCALAR | OPf_MOD);
    ASSERT_EQ(out, (std::vector<SV *>{pad[1]}));
    SV *const lv = pad[1];
    ASSERT_EQ(SvTYPE(lv), SVt_PVLV);
    EXPECT_EQ(LvTYPE(lv), 'k');
    EXPECT_EQ(LvTARG(lv), MUTABLE_SV(hv));
    // Counted while the target holds its reference on the hash, so giving up the hash later must
    // lower this by one.
    const U32 refs = SvREFCNT(hv);
    Tarn_sv_setiv(lv, 1000);
    // Setting the number only stores it; the resize happens when the set magic runs. HvMAX is the
    // highest bucket index, so 1000 buckets mean at least 999.
    Tarn_mg_set(lv);
    EXPECT_GE(HvMAX(hv), 999u);
    EXPECT_EQ(show(helem(hv, "a")), "pv '1'");
    // The get magic replaces the assigned 1000 with the real number of keys.
    Tarn_mg_get(lv);
    EXPECT_EQ(SvIV(lv), 1) << "reading it counts the keys";

    /* the same target taken for another hash gives up the first one */
    HV *const other = hash_of({});
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(other)}, OPf_WANT_SCALAR | OPf_MOD);
    EXPECT_EQ(LvTARG(lv), MUTABLE_SV(other));
    EXPECT_EQ(SvREFCNT(hv), refs - 1);
    call(Tarn_do_kv, OP_KEYS, {MUTABLE_SV(other)}, OPf_WANT_SCALAR | OPf_MOD);
    // other was made the same way as hv, so the same count is expected: its own plus the one the
    // target holds. Taking the same hash a second time must not add another.
    EXPECT_EQ(SvREFCNT(other), refs);
    // Gives up the target's reference by hand. The pointer is cleared first, so nothing releases
    // that reference a second time.
    LvTARG(lv) = nullptr;
    SvREFCNT_dec(other);
}

TEST_F(SliceOps, KeysOfNoHash)
{
    // A null operand stands for no hash: list context gives nothing, while the assignable scalar
    // form still returns its target.
    call(Tarn_do_kv, OP_KEYS, {nullptr}, OPf_WANT_LIST);
    EXPECT_TRUE(out.empty());
    call(Tarn_do_kv, OP_KEYS, {nullptr}, OPf_WANT_SCALAR | OPf_MOD);
    EXPECT_EQ(out, (std::vector<SV *>{pad[1]}));
}

TEST_F(SliceOps, BoolKeys)
{
    call(Tarn_pp_boolkeys, OP_BOOLKEYS, {MUTABLE_SV(hash_of({}))}, 0);
    EXPECT_EQ(out, (std::vector<SV *>{&TL_sv_no}));
    // The only value is an empty string, yet the answer is yes: keys are counted, whatever their
    // values.
    call(Tarn_pp_boolkeys, OP_BOOLKEYS, {MUTABLE_SV(hash_of({"k", ""}))}, 0);
    EXPECT_EQ(out, (std::vector<SV *>{&TL_sv_yes}));
}

/* ---- delete. ---- */

TEST_F(SliceOps, DeleteTakesOneElementOut)
{
    HV *const hv = hash_of({"a", "1", "b", "2"});
    // Fetched before the delete, so the result can be compared with the very value the hash held.
    SV *const a = helem(hv, "a");
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(hv), pv("a")}, OPf_WANT_SCALAR);
    EXPECT_EQ(out, (std::vector<SV *>{a})) << "the deleted value itself";
    EXPECT_FALSE(hexists(hv, "a"));
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(hv), pv("zz")}, OPf_WANT_SCALAR);
    EXPECT_EQ(out, (std::vector<SV *>{&TL_sv_undef}));

    AV *const av = array_of({pv("x"), pv("y"), pv("z")});
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(av), iv(-1)}, OPf_WANT_LIST | OPf_SPECIAL);
    EXPECT_EQ(shown(), "pv 'z'");
    EXPECT_EQ(AvFILLp(av), 1) << "deleting the last element shortens the array";
    // Element 1 still follows, so deleting element 0 leaves a hole. Nothing moves down, and 'y'
    // keeps index 1.
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(av), iv(0)}, OPf_WANT_VOID | OPf_SPECIAL);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(Tarn_av_exists(av, 0));
    EXPECT_EQ(aelem_shown(av, 1), "pv 'y'");
}

TEST_F(SliceOps, DeleteInVoidContextReleasesTheValueAtOnce)
{
    HV *const hv = hash_of({"a", "1"});
    // An extra reference keeps the value alive past the delete so that its count can be read. A
    // count of 1 then means that only the test holds it.
    SV *const a = SvREFCNT_inc(helem(hv, "a"));
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(hv), pv("a")}, OPf_WANT_VOID);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(SvREFCNT(a), 1u) << "not left among the temporaries";
    SvREFCNT_dec(a);

    AV *const av = array_of({pv("x"), pv("y")});
    SV *const x = SvREFCNT_inc(AvARRAY(av)[0]);
    // The slice form has to release its values at once in void context as well.
    call(Tarn_pp_delete, OP_DELETE, {M, iv(0), MUTABLE_SV(av)}, OPf_WANT_VOID | OPf_SPECIAL, OPpSLICE);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(SvREFCNT(x), 1u);
    SvREFCNT_dec(x);

    /* outside void context the deleted value lives until the statement ends */
    hv_store_ent(hv, pv("b"), Tarn_newSViv(2), 0);
    SV *const b = SvREFCNT_inc(helem(hv, "b"));
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(hv), pv("b")}, OPf_WANT_SCALAR);
    // One count is the test's own and the other belongs to the temporaries; FREETMPS drops the
    // second.
    EXPECT_EQ(SvREFCNT(b), 2u);
    FREETMPS;
    EXPECT_EQ(SvREFCNT(b), 1u);
    SvREFCNT_dec(b);
}

TEST_F(SliceOps, DeleteSlices)
{
    HV *const hv = hash_of({"a", "1", "b", "2", "c", "3"});
    // Results keep the order of the keys, and the missing "zz" holds its place as undef. Two of
    // the three keys go, leaving one.
    call(Tarn_pp_delete, OP_DELETE, {M, pv("a"), pv("zz"), pv("b"), MUTABLE_SV(hv)}, OPf_WANT_LIST, OPpSLICE);
    EXPECT_EQ(shown(), "pv '1', undef, pv '2'");
    EXPECT_EQ(HvUSEDKEYS(hv), 1u);
    // Only the last result is returned, but "c" is deleted all the same, which the key count below
    // confirms.
    call(Tarn_pp_delete, OP_DELETE, {M, pv("c"), pv("zz"), MUTABLE_SV(hv)}, OPf_WANT_SCALAR, OPpSLICE);
    EXPECT_EQ(shown(), "undef") << "the last one's value";
    EXPECT_EQ(HvUSEDKEYS(hv), 0u);
    call(Tarn_pp_delete, OP_DELETE, {M, MUTABLE_SV(hv)}, OPf_WANT_SCALAR, OPpSLICE);
    EXPECT_EQ(shown(), "undef");

    AV *const av = array_of({pv("x"), pv("y")});
    // Each delete hits the element that is last at that moment, first 1 and then 0, so the array
    // shrinks to empty.
    call(Tarn_pp_delete, OP_DELETE, {M, iv(1), iv(0), MUTABLE_SV(av)}, OPf_WANT_LIST | OPf_SPECIAL, OPpSLICE);
    EXPECT_EQ(shown(), "pv 'y', pv 'x'");
    EXPECT_EQ(AvFILLp(av), -1);
}

TEST_F(SliceOps, DeleteRefusesWhatIsNotAnElement)
{
    AV *const av = array_of({pv("x")});
    // Operands that are neither array nor hash give one message, and an array without OPf_SPECIAL
    // gives the other. The localising forms must refuse in the same way as the plain ones.
    const struct {
        const char *what;
        std::initializer_list<SV *> layout;
        U8 priv;
        const char *message;
    } cases[] = {
        {"scalar", {iv(1), pv("k")}, 0, "Not a HASH reference"},
        {"scalar slice", {M, pv("k"), iv(1)}, OPpSLICE, "Not a HASH reference"},
        {"array not flagged", {MUTABLE_SV(av), iv(0)}, 0, "panic: avhv_delete no longer supported"},
        {"local scalar", {iv(1), pv("k")}, OPpLVAL_INTRO, "Not a HASH reference"},
        {"local array not flagged", {MUTABLE_SV(av), iv(0)}, OPpLVAL_INTRO, "panic: avhv_delete no longer supported"},
        {"local scalar slice", {M, pv("k"), iv(1)}, OPpSLICE | OPpLVAL_INTRO, "Not a HASH reference"},
    };
    for (const auto &c : cases) {
        // Each row runs in a scope of its own, so whatever a localising delete may have saved is
        // undone before the next row.
        ENTER;
        const std::string err = call_dies(Tarn_pp_delete, OP_DELETE, c.layout, OPf_WANT_SCALAR, c.priv);
        LEAVE;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
    EXPECT_EQ(aelem_shown(av, 0), "pv 'x'");

    /* an array slice not flagged as one is left alone */
    call(Tarn_pp_delete, OP_DELETE, {M, iv(0), MUTABLE_SV(av)}, OPf_WANT_LIST, OPpSLICE);
    // The subscript is left on the stack, whereas the single-element form dies for the same
    // unflagged array.
    EXPECT_EQ(shown(), "iv 0");
    EXPECT_EQ(aelem_shown(av, 0), "pv 'x'");
}

TEST_F(SliceOps, DeleteLocalPutsElementsBackAtScopeEnd)
{
    HV *const hv = hash_of({"a", "1", "b", "2"});
    ENTER;
    SAVETMPS; /* the deleted values outlive the statement's temporaries */
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(hv), pv("a")}, OPf_WANT_SCALAR, OPpLVAL_INTRO);
    EXPECT_EQ(shown(), "pv '1'");
    EXPECT_FALSE(hexists(hv, "a"));
    // The key is missing, so undoing this delete means removing whatever is stored there later in
    // the scope.
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(hv), pv("zz")}, OPf_WANT_SCALAR, OPpLVAL_INTRO);
    EXPECT_EQ(out, (std::vector<SV *>{&TL_sv_undef}));
    // Gives LEAVE something to remove; otherwise "zz" would be missing at the end in any case.
    hv_store_ent(hv, pv("zz"), Tarn_newSViv(5), 0);
    // Temporaries are freed before the scope closes, because LEAVE puts back the limit that
    // SAVETMPS set.
    FREETMPS;
    LEAVE;
    EXPECT_EQ(show(helem(hv, "a")), "pv '1'");
    EXPECT_FALSE(hexists(hv, "zz")) << "a missing element is deleted again";

    AV *const av = array_of({pv("x"), pv("y"), pv("z")});
    ENTER;
    SAVETMPS; /* the deleted values outlive the statement's temporaries */
    // Covers two existing elements and one past the end, index 7. The store below then fills 7 so
    // that its removal can be seen.
    call(Tarn_pp_delete, OP_DELETE, {M, iv(1), iv(7), iv(0), MUTABLE_SV(av)}, OPf_WANT_LIST | OPf_SPECIAL,
         OPpSLICE | OPpLVAL_INTRO);
    EXPECT_EQ(shown(), "pv 'y', undef, pv 'x'");
    EXPECT_FALSE(Tarn_av_exists(av, 0));
    EXPECT_FALSE(Tarn_av_exists(av, 1));
    Tarn_av_store(av, 7, Tarn_newSViv(7));
    // A single delete in the same scope and in void context: it returns nothing but must still
    // save element 2 for LEAVE.
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(av), iv(2)}, OPf_WANT_VOID | OPf_SPECIAL, OPpLVAL_INTRO);
    EXPECT_TRUE(out.empty());
    FREETMPS;
    LEAVE;
    EXPECT_EQ(aelem_shown(av, 0), "pv 'x'");
    EXPECT_EQ(aelem_shown(av, 1), "pv 'y'");
    EXPECT_EQ(aelem_shown(av, 2), "pv 'z'");
    EXPECT_FALSE(Tarn_av_exists(av, 7));

    /* a hash slice in scalar context gives the last value */
    ENTER;
    // Both keys are deleted although only the value of "a", the last one, is returned, and both
    // come back at LEAVE.
    call(Tarn_pp_delete, OP_DELETE, {M, pv("b"), pv("a"), MUTABLE_SV(hv)}, OPf_WANT_SCALAR, OPpSLICE | OPpLVAL_INTRO);
    EXPECT_EQ(shown(), "pv '1'");
    EXPECT_EQ(HvUSEDKEYS(hv), 0u);
    LEAVE;
    EXPECT_EQ(HvUSEDKEYS(hv), 2u);
}

/* An aggregate with magic that cannot tell whether an element exists: localising it cannot keep a missing
   element missing, and deleting one that is not there yields nothing to restore. */
TEST_F(SliceOps, DeleteLocalOfAMissingElementOfAMagicalHash)
{
    HV *const hv = hash_of({"a", "1"});
    // Attaching this magic turns on SvRMAGICAL, the state that the rest of the test depends on.
    Tarn_sv_magic(MUTABLE_SV(hv), nullptr, TARN_MAGIC_ext, nullptr, 0);
    ASSERT_TRUE(SvRMAGICAL(hv));
    ENTER;
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(hv), pv("zz")}, OPf_WANT_SCALAR, OPpLVAL_INTRO);
    EXPECT_EQ(out, (std::vector<SV *>{&TL_sv_undef}));
    call(Tarn_pp_delete, OP_DELETE, {MUTABLE_SV(hv), pv("a")}, OPf_WANT_SCALAR, OPpLVAL_INTRO);
    EXPECT_EQ(shown(), "pv '1'");
    LEAVE;
    // The key was never given a value inside the scope, so closing it must not leave an entry
    // behind.
    EXPECT_FALSE(hexists(hv, "zz"));
    EXPECT_EQ(show(helem(hv, "a")), "pv '1'");
}

/* ---- exists. ---- */

TEST_F(SliceOps, ExistsOnHashesAndArrays)
{
    HV *const hv = hash_of({"a", "1"});
    (void)Tarn_hv_common(hv, pv("u"), nullptr, 0, 0, HVACT_STORE, Tarn_newSV(0), 0);
    AV *const av = array_of({pv("x"), nullptr, pv("z")});
    // OPf_SPECIAL marks the container as an array. Without it an array answers no, even for an
    // element that is there. Subscript -3 on three elements means index 0, and a hole counts as
    // missing, while a key with an undefined value exists.
    const struct {
        const char *what;
        SV *container;
        SV *key;
        U8 flags;
        SV *expect;
    } cases[] = {
        {"present key", MUTABLE_SV(hv), pv("a"), 0, &TL_sv_yes},
        {"undefined value", MUTABLE_SV(hv), pv("u"), 0, &TL_sv_yes},
        {"missing key", MUTABLE_SV(hv), pv("b"), 0, &TL_sv_no},
        {"element", MUTABLE_SV(av), iv(2), OPf_SPECIAL, &TL_sv_yes},
        {"from the end", MUTABLE_SV(av), iv(-3), OPf_SPECIAL, &TL_sv_yes},
        {"hole", MUTABLE_SV(av), iv(1), OPf_SPECIAL, &TL_sv_no},
        {"past the end", MUTABLE_SV(av), iv(3), OPf_SPECIAL, &TL_sv_no},
        {"array not flagged", MUTABLE_SV(av), iv(0), 0, &TL_sv_no},
    };
    for (const auto &c : cases) {
        call(Tarn_pp_exists, OP_EXISTS, {c.container, c.key}, c.flags);
        EXPECT_EQ(out, (std::vector<SV *>{c.expect})) << c.what;
    }
    // A plain string is neither kind of container, so here the op dies instead of answering no.
    const std::string err = call_dies(Tarn_pp_exists, OP_EXISTS, {pv("s"), pv("a")});
    EXPECT_NE(err.find("Not a HASH reference"), std::string::npos) << err;
}

TEST_F(SliceOps, ExistsOnSubs)
{
    tarn_test_main_stash();
    GV *const stub = fake_glob();
    GvCV(stub) = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV)); /* declared, no body */
    GV *const cached = fake_glob();
    GvCV(cached) = MUTABLE_CV(Tarn_newSV_type(SVt_PVCV));
    GvCVGEN(cached) = 1; /* a method lookup's cache entry */
    GV *const empty = fake_glob();
    // The operand may be a glob, a code value or a name. A declared sub without a body exists, but
    // one that is only a lookup's cache entry does not.
    const struct {
        const char *what;
        SV *sv;
        SV *expect;
    } cases[] = {
        {"stub", MUTABLE_SV(stub), &TL_sv_yes},
        {"code value", MUTABLE_SV(GvCV(stub)), &TL_sv_yes},
        {"cached method", MUTABLE_SV(cached), &TL_sv_no},
        {"glob without a sub", MUTABLE_SV(empty), &TL_sv_no},
        {"unknown name", pv("main::no_such_sub_here"), &TL_sv_no},
    };
    for (const auto &c : cases) {
        // With OPpEXISTS_SUB there is a single operand, with no container and key.
        call(Tarn_pp_exists, OP_EXISTS, {c.sv}, 0, OPpEXISTS_SUB);
        EXPECT_EQ(out, (std::vector<SV *>{c.expect})) << c.what;
    }
}

/* ---- once and lock. ---- */

TEST_F(SliceOps, OnceBranchesOnlyTheFirstTime)
{
    // The op needs a second branch in op_other, which the plain op used by call() lacks, so it is
    // run by hand.
    LOGOP lop = {};
    OP init = {};
    lop.op_ppaddr = Tarn_pp_once;
    lop.op_type = OP_ONCE;
    lop.op_targ = 5;
    lop.op_next = &after;
    lop.op_other = &init;
    // The stale flag on the op's pad entry is its memory: while it is set the op takes op_other
    // and clears it, and from then on it takes op_next.
    SvFLAGS(pad[5]) |= SVs_PADSTALE;
    TL_op = (OP *)&lop;
    EXPECT_EQ(Tarn_pp_once(), &init);
    EXPECT_FALSE(SvPADSTALE(pad[5]));
    EXPECT_EQ(Tarn_pp_once(), &after);
    EXPECT_EQ(TL_stack_sp, TL_stack_base) << "nothing pushed";
}

// The value last passed to the hook, kept as a bare pointer for comparison.
static SV *locked_value;
static void note_lock(SV *sv)
{
    locked_value = sv;
}

TEST_F(SliceOps, LockHandsTheValueToTheHookAndAggregatesOnAsReferences)
{
    // The hook is global, so it is put back at the end for the tests that follow.
    const Tarn_sharehook_t saved = TL_lockhook;
    TL_lockhook = note_lock;
    SV *const s = iv(1);
    call(Tarn_pp_lock, OP_LOCK, {s}, 0);
    EXPECT_EQ(locked_value, s);
    EXPECT_EQ(out, (std::vector<SV *>{s}));

    AV *const av = array_of({pv("x")});
    HV *const hv = hash_of({});
    // The hook must get the aggregate itself, while the stack gets a reference to it.
    for (SV *agg : {MUTABLE_SV(av), MUTABLE_SV(hv)}) {
        call(Tarn_pp_lock, OP_LOCK, {agg}, 0);
        EXPECT_EQ(locked_value, agg);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(SvROK(out[0]));
        EXPECT_EQ(SvRV(out[0]), agg);
        // The helpers made this value a temporary. Now that a reference points to it, it must not
        // be taken over as one, so the flag has to be gone.
        EXPECT_FALSE(SvTEMP(agg));
    }
    TL_lockhook = saved;
}

/* ---- Op types that must never run. ---- */

TEST_F(SliceOps, UnimplementedOpsDieNamingTheirType)
{
    // The messages contain the op numbers, so these rows must change if the numbering of the ops
    // does.
    const struct {
        I32 type;
        const char *message;
    } cases[] = {
        {OP_PADANY, "panic: unimplemented op padany (#12) called"},
        {OP_MAPSTART, "panic: unimplemented op mapstart (#159) called"},
        {OP_CUSTOM, "panic: unimplemented op custom (#365) called"},
    };
    for (const auto &c : cases) {
        // No operands are needed, as the name and number come from the type of the current op,
        // which call() has set.
        const std::string err = call_dies(Tarn_unimplemented_op, c.type, {});
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}
