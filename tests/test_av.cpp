// test_av.cpp: arrays: growth of the block, both ends, negative indexes, fill, delete, reify, read-only
// arrays, the argument stack as an array, and the loud failure of magical arrays until magic exists.
#include "stackutil.h"

#include <vector>

/* The discard flag of delete, as the call flags of native calls into scripts define it. */
static const I32 G_DISCARD_FLAG = 4;

struct Av : ForgetOfferedBlock {};

static AV *new_av(void)
{
    return MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
}

/* An array of n integers 0..n-1. */
static AV *int_av(int n)
{
    AV *av = new_av();
    for (int i = 0; i < n; i++)
        Tarn_av_push(av, Tarn_newSViv(i));
    return av;
}

static IV elem_iv(AV *av, I32 key)
{
    SV **svp = Tarn_av_fetch(av, key, 0);
    return svp ? SvIVX(*svp) : -999;
}

/* An array that borrows its elements, as an argument array does: not REAL yet, to be made so on demand. */
static AV *borrowing_av(std::initializer_list<SV *> elems)
{
    AV *av = new_av();
    AvREIFY_only(av);
    Tarn_av_extend(av, 5);
    for (SV *sv : elems)
        AvARRAY(av)[++AvFILLp(av)] = sv;
    return av;
}

/* Slots in the whole block: in front of the array plus up to MAX. */
static SSize_t block_slots(AV *av)
{
    return (AvARRAY(av) - AvALLOC(av)) + AvMAX(av) + 1;
}

/* Every REAL array keeps TL_sv_undef in the slots it does not use. */
static void expect_unused_slots_undef(AV *av)
{
    for (SV **p = AvALLOC(av); p < AvARRAY(av); p++)
        EXPECT_EQ(*p, &TL_sv_undef);
    for (SSize_t i = AvFILLp(av) + 1; i <= AvMAX(av); i++)
        EXPECT_EQ(AvARRAY(av)[i], &TL_sv_undef);
}

TEST_F(Av, NewArrayIsEmptyAndReal)
{
    AV *av = new_av();
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvMAX(av), -1);
    EXPECT_EQ(AvALLOC(av), nullptr);
    EXPECT_TRUE(AvREAL(av));
    EXPECT_EQ(Tarn_av_len(av), -1);
    EXPECT_EQ(Tarn_av_pop(av), &TL_sv_undef);
    EXPECT_EQ(Tarn_av_shift(av), &TL_sv_undef);
    SvREFCNT_dec(av);
}

TEST_F(Av, GrowthFollowsTheBlockRounding)
{
    /* index stored -> MAX afterwards: 4 slots first, then one fifth more rounded to 2^k - 3. */
    const struct { I32 key; SSize_t max; } steps[] = {
        {0, 3}, {4, 5}, {6, 13}, {14, 29}, {30, 61}, {62, 125}, {200, 253},
    };
    AV *av = new_av();
    for (const auto &s : steps) {
        Tarn_av_store(av, s.key, Tarn_newSViv(s.key));
        EXPECT_EQ(AvMAX(av), s.max) << "after storing at " << s.key;
        EXPECT_EQ(AvFILLp(av), s.key);
        expect_unused_slots_undef(av);
    }
    for (const auto &s : steps)
        EXPECT_EQ(elem_iv(av, s.key), s.key);
    SvREFCNT_dec(av);

    /* A first store beyond 3 takes exactly what it needs. */
    AV *big = new_av();
    Tarn_av_store(big, 10, Tarn_newSViv(10));
    EXPECT_EQ(AvMAX(big), 10);
    SvREFCNT_dec(big);
}

TEST_F(Av, SizesThatDoNotFitCroak)
{
    const I32 scopes = TL_scopestack_ix;
    std::string out;
    AV *av = new_av();
    TARN_CROAK_TEXT(out, Tarn_av_extend(av, (SSize_t)IV_MAX));
    EXPECT_NE(out.find("Out of memory during array extend"), std::string::npos) << out;
    Tarn_av_push(av, Tarn_newSViv(1));
    TARN_CROAK_TEXT(out, Tarn_av_extend(av, (SSize_t)((UV)1 << 61)));
    EXPECT_NE(out.find("Out of memory during array extend"), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_av_extend(av, (SSize_t)((UV)1 << 60)));
    EXPECT_NE(out.find("panic: memory wrap"), std::string::npos) << "the rounded block would not fit: " << out;
    EXPECT_EQ(AvMAX(av), 3) << "the array is as it was";
    EXPECT_EQ(Tarn_av_len(av), 0);
    TL_scopestack_ix = scopes;
    SvREFCNT_dec(av);
}

TEST_F(Av, ShiftedArrayMovesDownBeforeGrowing)
{
    AV *av = int_av(10);
    SV **alloc = AvALLOC(av);
    const SSize_t slots = block_slots(av);
    SvREFCNT_dec(Tarn_av_shift(av));
    SvREFCNT_dec(Tarn_av_shift(av));
    EXPECT_EQ(AvARRAY(av), alloc + 2) << "shift only advances the start";
    EXPECT_EQ(elem_iv(av, 0), 2);

    Tarn_av_store(av, 20, Tarn_newSViv(20));
    EXPECT_EQ(AvARRAY(av), AvALLOC(av)) << "the elements moved down to the block start";
    EXPECT_GT(block_slots(av), slots);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(elem_iv(av, i), i + 2);
    EXPECT_EQ(elem_iv(av, 20), 20);
    EXPECT_EQ(Tarn_av_fetch(av, 8, 0), nullptr);
    expect_unused_slots_undef(av);
    SvREFCNT_dec(av);
}

TEST_F(Av, QueueOfPushAndShiftStaysBounded)
{
    /* A queue of ten elements run through a million times reuses its block instead of growing. */
    AV *av = int_av(10);
    SSize_t biggest = 0;
    for (int i = 10; i < 1000000; i++) {
        Tarn_av_push(av, Tarn_newSViv(i));
        SV *sv = Tarn_av_shift(av);
        ASSERT_EQ(SvIVX(sv), i - 10);
        SvREFCNT_dec(sv);
        if (block_slots(av) > biggest)
            biggest = block_slots(av);
    }
    EXPECT_LE(biggest, 64);
    EXPECT_EQ(Tarn_av_len(av), 9);
    SvREFCNT_dec(av);
}

TEST_F(Av, UnshiftAndPopStaysBoundedAndUnshiftRunsAreAmortised)
{
    /* Unshift at the front, pop at the back: a queue the other way round. */
    AV *av = int_av(10);
    SSize_t biggest = 0;
    for (int i = 0; i < 200000; i++) {
        Tarn_av_unshift(av, 1);
        Tarn_av_store(av, 0, Tarn_newSViv(-i));
        SvREFCNT_dec(Tarn_av_pop(av));
        if (block_slots(av) > biggest)
            biggest = block_slots(av);
    }
    EXPECT_LE(biggest, 64);
    EXPECT_EQ(Tarn_av_len(av), 9);
    SvREFCNT_dec(av);

    /* n unshifts of one element each leave a block of a small multiple of n. */
    AV *run = new_av();
    const int n = 100000;
    for (int i = 0; i < n; i++) {
        Tarn_av_unshift(run, 1);
        Tarn_av_store(run, 0, Tarn_newSViv(i));
    }
    EXPECT_EQ(Tarn_av_len(run), n - 1);
    EXPECT_LE(block_slots(run), 8 * n);
    for (int i = 0; i < n; i += 9973)
        EXPECT_EQ(elem_iv(run, i), n - 1 - i);
    expect_unused_slots_undef(run);
    SvREFCNT_dec(run);
}

TEST_F(Av, UnshiftUsesFreeSlotsInFrontFirst)
{
    AV *av = int_av(6);
    SvREFCNT_dec(Tarn_av_shift(av));
    SvREFCNT_dec(Tarn_av_shift(av));
    SV **alloc = AvALLOC(av);
    Tarn_av_unshift(av, 2);
    EXPECT_EQ(AvARRAY(av), alloc) << "the two freed slots are taken back";
    EXPECT_EQ(Tarn_av_fetch(av, 0, 0), nullptr);
    EXPECT_EQ(elem_iv(av, 2), 2);

    /* Opening more than the free room leaves as many free slots in front as there were elements. */
    Tarn_av_unshift(av, 3);
    EXPECT_EQ(Tarn_av_len(av), 8);
    EXPECT_EQ(AvARRAY(av) - AvALLOC(av), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(Tarn_av_fetch(av, i, 0), nullptr);
    for (int i = 5; i < 9; i++)
        EXPECT_EQ(elem_iv(av, i), i - 3);
    Tarn_av_unshift(av, 0);
    Tarn_av_unshift(av, -4);
    EXPECT_EQ(Tarn_av_len(av), 8) << "a count of 0 or less opens nothing";
    expect_unused_slots_undef(av);
    SvREFCNT_dec(av);
}

TEST_F(Av, NegativeIndexesCountFromTheEnd)
{
    AV *av = int_av(5);
    EXPECT_EQ(elem_iv(av, -1), 4);
    EXPECT_EQ(elem_iv(av, -5), 0);
    EXPECT_EQ(Tarn_av_fetch(av, -6, 0), nullptr);
    EXPECT_EQ(Tarn_av_fetch(av, -6, 1), nullptr) << "still negative: nothing is created";

    Tarn_av_store(av, -2, Tarn_newSViv(33));
    EXPECT_EQ(elem_iv(av, 3), 33);
    SV *lost = Tarn_newSViv(1);
    EXPECT_EQ(Tarn_av_store(av, -6, lost), nullptr);
    SvREFCNT_dec(lost);

    EXPECT_TRUE(Tarn_av_exists(av, -1));
    EXPECT_FALSE(Tarn_av_exists(av, -6));
    SV *sv = Tarn_av_delete(av, -1, 0);
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(SvIVX(sv), 4);
    EXPECT_TRUE(SvTEMP(sv)) << "a REAL array hands the deleted value back mortal";
    EXPECT_EQ(Tarn_av_delete(av, -6, 0), nullptr);
    EXPECT_EQ(Tarn_av_len(av), 3);
    Tarn_free_tmps();
    SvREFCNT_dec(av);

    AV *empty = new_av();
    EXPECT_EQ(Tarn_av_fetch(empty, -1, 0), nullptr);
    SvREFCNT_dec(empty);
}

TEST_F(Av, LvalueFetchCreatesTheElementAndFillsTheGap)
{
    AV *av = new_av();
    SV **svp = Tarn_av_fetch(av, 5, 1);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvTYPE(*svp), SVt_NULL);
    EXPECT_NE(*svp, &TL_sv_undef);
    EXPECT_EQ(AvFILLp(av), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(AvARRAY(av)[i], &TL_sv_undef);
        EXPECT_FALSE(Tarn_av_exists(av, i));
    }
    EXPECT_TRUE(Tarn_av_exists(av, 5));
    /* An empty slot is created on an lvalue fetch too. */
    SV **mid = Tarn_av_fetch(av, 2, 1);
    ASSERT_NE(mid, nullptr);
    EXPECT_TRUE(Tarn_av_exists(av, 2));
    SvREFCNT_dec(av);
}

TEST_F(Av, DeleteAtTheEndTrimsTrailingEmptySlots)
{
    AV *av = new_av();
    Tarn_av_store(av, 0, Tarn_newSViv(1));
    Tarn_av_store(av, 2, Tarn_newSViv(3));
    EXPECT_EQ(AvFILLp(av), 2);
    EXPECT_EQ(Tarn_av_delete(av, 2, G_DISCARD_FLAG), nullptr);
    EXPECT_EQ(AvFILLp(av), 0) << "the empty middle slot goes with the last element";
    EXPECT_EQ(Tarn_av_delete(av, 5, 0), nullptr) << "beyond the end";
    /* Deleting inside keeps the size. */
    Tarn_av_store(av, 3, Tarn_newSViv(4));
    SV *held = Tarn_av_delete(av, 1, 0);
    EXPECT_EQ(held, &TL_sv_undef);
    EXPECT_EQ(AvFILLp(av), 3);
    SV *zero = *Tarn_av_fetch(av, 0, 0);
    SvREFCNT_inc(zero);
    Tarn_av_delete(av, 3, G_DISCARD_FLAG);
    Tarn_av_delete(av, 0, G_DISCARD_FLAG);
    EXPECT_EQ(AvFILLp(av), -1) << "all the way down to empty";
    EXPECT_EQ(SvREFCNT(zero), 1u) << "the discard flag released the array's count";
    SvREFCNT_dec(zero);
    SvREFCNT_dec(av);
}

TEST_F(Av, DiscardingDeleteReleasesOnlyCountedElements)
{
    /* An array that is not REAL (as the argument stack) holds no count to give up. */
    SV *sv = Tarn_newSViv(1);
    AV *av = new_av();
    AvREAL_off(av);
    Tarn_av_store(av, 0, sv);
    Tarn_av_store(av, 1, sv);
    EXPECT_EQ(Tarn_av_delete(av, 1, G_DISCARD_FLAG), nullptr);
    EXPECT_EQ(SvREFCNT(sv), 1u);
    EXPECT_EQ(Tarn_av_delete(av, 0, 0), sv) << "nor is the value it hands back made mortal";
    EXPECT_FALSE(SvTEMP(sv));
    EXPECT_EQ(Tarn_av_len(av), -1);
    SvREFCNT_dec(av);
    EXPECT_EQ(SvREFCNT(sv), 1u);
    SvREFCNT_dec(sv);
}

TEST_F(Av, FillShrinksAndGrows)
{
    AV *av = int_av(8);
    SV *kept = *Tarn_av_fetch(av, 6, 0);
    SvREFCNT_inc(kept);
    Tarn_av_fill(av, 2);
    EXPECT_EQ(Tarn_av_len(av), 2);
    EXPECT_EQ(SvREFCNT(kept), 1u) << "elements above the new end are released";
    expect_unused_slots_undef(av);
    SvREFCNT_dec(kept);

    Tarn_av_fill(av, 40);
    EXPECT_EQ(Tarn_av_len(av), 40);
    EXPECT_EQ(Tarn_av_fetch(av, 40, 0), nullptr) << "grown slots hold nothing";
    EXPECT_EQ(elem_iv(av, 2), 2);
    Tarn_av_fill(av, -7);
    EXPECT_EQ(Tarn_av_len(av), -1) << "a negative size means empty";
    SvREFCNT_dec(av);
}

TEST_F(Av, ClearKeepsTheBlockUndefFreesIt)
{
    AV *av = int_av(20);
    SvREFCNT_dec(Tarn_av_shift(av));
    SV **alloc = AvALLOC(av);
    const SSize_t slots = block_slots(av);
    Tarn_av_clear(av);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvALLOC(av), alloc);
    EXPECT_EQ(AvARRAY(av), alloc);
    EXPECT_EQ(AvMAX(av) + 1, slots);
    expect_unused_slots_undef(av);
    Tarn_av_push(av, Tarn_newSViv(1));
    Tarn_av_undef(av);
    EXPECT_EQ(AvALLOC(av), nullptr);
    EXPECT_EQ(AvARRAY(av), nullptr);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvMAX(av), -1);
    Tarn_av_push(av, Tarn_newSViv(2));
    EXPECT_EQ(AvMAX(av), 3) << "an undefined array grows like a new one";
    SvREFCNT_dec(av);
}

/* Code run while an element is released (the test's own magic free method) looks at the array. */
static AV *g_watched;
static std::vector<SSize_t> g_fills_seen;
static SV *g_slot0_seen;
static int watch_array(SV *, MAGIC *)
{
    g_fills_seen.push_back(AvFILLp(g_watched));
    g_slot0_seen = AvFILLp(g_watched) >= 0 ? AvARRAY(g_watched)[0] : nullptr;
    return 0;
}
static const MGVTBL watch_vtbl = {nullptr, nullptr, nullptr, nullptr, watch_array, nullptr, nullptr, nullptr};

static SV *watched_value(IV i)
{
    SV *sv = Tarn_newSViv(i);
    Tarn_sv_magicext(sv, nullptr, '~', &watch_vtbl, nullptr, 0);
    return sv;
}

TEST_F(Av, ReleasedElementsSeeTheArrayAsItNowIs)
{
    g_watched = new_av();
    for (int i = 0; i < 3; i++)
        Tarn_av_push(g_watched, watched_value(i));
    g_fills_seen.clear();
    Tarn_av_clear(g_watched);
    EXPECT_EQ(g_fills_seen, (std::vector<SSize_t>{1, 0, -1})) << "released from the top, the array shrinking";

    Tarn_av_push(g_watched, watched_value(7));
    SV *const replacement = Tarn_newSViv(8);
    Tarn_av_store(g_watched, 0, replacement);
    EXPECT_EQ(g_slot0_seen, replacement) << "the old element goes once the new one is in place";
    SvREFCNT_dec(g_watched);
}

TEST_F(Av, MakeCopiesTheValues)
{
    SV *src[3] = {Tarn_newSViv(7), Tarn_newSVpvn("x", 1), Tarn_newSV(0)};
    AV *av = Tarn_av_make(3, src);
    EXPECT_EQ(AvFILLp(av), 2);
    EXPECT_EQ(AvMAX(av), 2);
    EXPECT_EQ(elem_iv(av, 0), 7);
    EXPECT_NE(AvARRAY(av)[0], src[0]);
    EXPECT_STREQ(SvPVX(AvARRAY(av)[1]), "x");
    EXPECT_NE(SvPVX(AvARRAY(av)[1]), SvPVX(src[1])) << "copies own their buffers";
    EXPECT_FALSE(SvOK(AvARRAY(av)[2]));
    for (SV *sv : src)
        SvREFCNT_dec(sv);
    SvREFCNT_dec(av);
    AV *none = Tarn_av_make(0, nullptr);
    EXPECT_EQ(AvALLOC(none), nullptr);
    SvREFCNT_dec(none);
}

TEST_F(Av, ReifyTakesCountsOnBorrowedElements)
{
    SV *a = Tarn_newSViv(1), *b = Tarn_newSViv(2);
    AV *av = borrowing_av({a, &TL_sv_undef, b});
    EXPECT_EQ(Tarn_av_shift(av), a);
    EXPECT_EQ(SvREFCNT(a), 1u) << "a borrowed element shifts out without a count";

    Tarn_av_reify(av);
    EXPECT_TRUE(AvREAL(av));
    EXPECT_FALSE(AvREIFY(av));
    EXPECT_EQ(SvREFCNT(b), 2u);
    expect_unused_slots_undef(av);
    Tarn_av_reify(av);
    EXPECT_EQ(SvREFCNT(b), 2u) << "reifying a REAL array changes nothing";
    SvREFCNT_dec(av);
    EXPECT_EQ(SvREFCNT(b), 1u);
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
}

TEST_F(Av, ReifyEmptiesNullAndFreedSlots)
{
    SV *a = Tarn_newSViv(1), *gone = Tarn_newSViv(2);
    AV *av = borrowing_av({a, nullptr, gone});
    SvREFCNT_dec(gone);
    Tarn_av_reify(av);
    EXPECT_EQ(AvARRAY(av)[1], &TL_sv_undef);
    EXPECT_EQ(AvARRAY(av)[2], &TL_sv_undef);
    EXPECT_EQ(SvREFCNT(a), 2u);
    SvREFCNT_dec(av);
    EXPECT_EQ(SvREFCNT(a), 1u);
    SvREFCNT_dec(a);
}

TEST_F(Av, ReifyArrayTreatsFreedSlotsAsEmptyAndStoreReifiesFirst)
{
    SV *a = Tarn_newSViv(1), *b = Tarn_newSViv(2);
    AV *av = borrowing_av({a, b});
    SvREFCNT_dec(b); /* freed behind the array's back */
    EXPECT_EQ(Tarn_av_fetch(av, 1, 0), nullptr);
    EXPECT_EQ(AvARRAY(av)[1], &TL_sv_undef);
    EXPECT_FALSE(Tarn_av_exists(av, 1));

    Tarn_av_store(av, 2, Tarn_newSViv(3));
    EXPECT_TRUE(AvREAL(av));
    EXPECT_EQ(SvREFCNT(a), 2u) << "the store made the array real first";
    SvREFCNT_dec(av);
    EXPECT_EQ(SvREFCNT(a), 1u);
    SvREFCNT_dec(a);
}

TEST_F(Av, ReadOnlyArrayRefusesChangesAtAndBeyondItsEnd)
{
    AV *av = int_av(3);
    SvREADONLY_on(av);
    EXPECT_NE(Tarn_av_store(av, 1, Tarn_newSViv(11)), nullptr) << "below the last index a store succeeds";
    EXPECT_EQ(elem_iv(av, 1), 11);

    const char *const msg = "Modification of a read-only value attempted";
    const I32 scopes = TL_scopestack_ix;
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_av_store(av, 2, &TL_sv_undef));
    EXPECT_NE(out.find(msg), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_av_push(av, &TL_sv_undef));
    EXPECT_NE(out.find(msg), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_av_pop(av));
    EXPECT_NE(out.find(msg), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_av_shift(av));
    EXPECT_NE(out.find(msg), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_av_unshift(av, 1));
    EXPECT_NE(out.find(msg), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_av_clear(av));
    EXPECT_NE(out.find(msg), std::string::npos) << out;
    TARN_CROAK_TEXT(out, Tarn_av_delete(av, 0, 0));
    EXPECT_NE(out.find(msg), std::string::npos) << out;
    EXPECT_EQ(TL_scopestack_ix, scopes);
    EXPECT_EQ(Tarn_av_len(av), 2);
    SvREADONLY_off(av);
    SvREFCNT_dec(av);
}

TEST_F(Av, CreateOnFirstUse)
{
    AV *av = nullptr;
    Tarn_av_create_and_push(&av, Tarn_newSViv(1));
    ASSERT_NE(av, nullptr);
    Tarn_av_create_and_push(&av, Tarn_newSViv(2));
    AV *first = av;
    SV **svp = Tarn_av_create_and_unshift_one(&av, Tarn_newSViv(0));
    EXPECT_EQ(av, first);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIVX(*svp), 0);
    EXPECT_EQ(Tarn_av_len(av), 2);
    EXPECT_EQ(elem_iv(av, 2), 2);
    SvREFCNT_dec(av);

    AV *fresh = nullptr;
    svp = Tarn_av_create_and_unshift_one(&fresh, Tarn_newSViv(5));
    EXPECT_EQ(elem_iv(fresh, 0), 5);
    SvREFCNT_dec(fresh);
}

TEST_F(Av, ArgumentStackFollowsItsArray)
{
    /* The argument stack is an array that is not REAL; growing it moves the stack pointers along. */
    dSP;
    const SSize_t depth = sp - TL_stack_base;
    SV **oldbase = TL_stack_base;
    Tarn_av_extend(TL_curstack, (I32)(AvMAX(TL_curstack) + 1000));
    EXPECT_NE(TL_stack_base, oldbase);
    EXPECT_EQ(TL_stack_base, AvARRAY(TL_curstack));
    EXPECT_EQ(TL_stack_max, TL_stack_base + AvMAX(TL_curstack));
    EXPECT_EQ(TL_stack_sp - TL_stack_base, depth);

    /* A store beyond the stack top raises it. */
    const I32 key = (I32)depth + 3;
    Tarn_av_store(TL_curstack, key, &TL_sv_yes);
    EXPECT_EQ(TL_stack_sp, TL_stack_base + key);
    EXPECT_EQ(TL_stack_base[depth + 1], &TL_sv_undef);
    TL_stack_sp = TL_stack_base + depth;
    AvFILLp(TL_curstack) = depth;
}

/* After a tie method croaks, the die unwinding would bring the main stack set, the marks and the scope
   depth back; with no eval around, the test does it. */
static void back_to(STACK_SET *set, I32 scopes, I32 *mark)
{
    while (TL_curstackinfo != set)
        POPSTACK;
    TL_scopestack_ix = scopes;
    TL_markstack_ptr = mark;
}

TEST_F(Av, TiedArrayGivesProxiesAndSendsTheRestToItsMethods)
{
    AV *av = new_av();
    SV *obj = Tarn_newSViv(0); /* the tie object */
    Tarn_sv_magic(MUTABLE_SV(av), obj, 'P', nullptr, 0);
    SvREFCNT_dec(obj);
    ASSERT_TRUE(SvRMAGICAL(av));

    /* An element is a proxy whose own magic reaches the tie for that index. */
    SV **svp = Tarn_av_fetch(av, 3, 0);
    ASSERT_NE(svp, nullptr);
    SV *proxy = *svp;
    EXPECT_EQ(SvTYPE(proxy), SVt_PVLV);
    EXPECT_EQ(LvTYPE(proxy), 't');
    EXPECT_EQ(svp, &LvTARG(proxy));
    MAGIC *mg = Tarn_mg_find(proxy, 'p');
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(mg->mg_obj, obj);
    EXPECT_EQ(mg->mg_len, 3);
    EXPECT_TRUE(SvTEMP(proxy));

    /* A store hands the value the same magic, so that its set magic stores through the tie. */
    SV *val = Tarn_newSViv(9);
    EXPECT_EQ(Tarn_av_store(av, 2, val), nullptr);
    mg = Tarn_mg_find(val, 'p');
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(mg->mg_len, 2);
    EXPECT_EQ(Tarn_av_store(av, 4, nullptr), nullptr) << "an undefined value gets no magic";
    SvREFCNT_dec(val);

    /* Everything else calls a method of the tie object, on a stack set of its own. */
    STACK_SET *const set = TL_curstackinfo;
    const I32 scopes = TL_scopestack_ix;
    const I32 floor = TL_tmps_floor;
    I32 *const mark = TL_markstack_ptr;
    const struct {
        const char *what;
        void (*run)(AV *);
        const char *method;
    } cases[] = {
        {"push", [](AV *a) { Tarn_av_push(a, &TL_sv_undef); }, "PUSH"},
        {"pop", [](AV *a) { Tarn_av_pop(a); }, "POP"},
        {"shift", [](AV *a) { Tarn_av_shift(a); }, "SHIFT"},
        {"unshift", [](AV *a) { Tarn_av_unshift(a, 2); }, "UNSHIFT"},
        {"extend", [](AV *a) { Tarn_av_extend(a, 10); }, "EXTEND"},
        {"fill", [](AV *a) { Tarn_av_fill(a, 1); }, "STORESIZE"},
        {"undef", [](AV *a) { Tarn_av_undef(a); }, "STORESIZE"},
        {"clear", [](AV *a) { Tarn_av_clear(a); }, "CLEAR"},
        {"size for a negative index", [](AV *a) { Tarn_av_fetch(a, -1, 0); }, "FETCHSIZE"},
        {"exists", [](AV *a) { Tarn_av_exists(a, 1); }, "EXISTS"},
        {"delete", [](AV *a) { Tarn_av_delete(a, 1, 0); }, "DELETE"},
    };
    for (const auto &c : cases) {
        std::string out;
        TARN_CROAK_TEXT(out, c.run(av));
        /* The tie object here is no object: the call of its method is refused, naming the method. */
        EXPECT_NE(out.find(std::string("Can't call method \"") + c.method + "\""), std::string::npos)
            << c.what << ": " << out;
        back_to(set, scopes, mark);
        EXPECT_EQ(TL_tmps_floor, floor) << c.what;
    }
    Tarn_free_tmps();
    SvREFCNT_dec(av);
}

/* A tied array whose tie object is blessed into a class of its own. The array is left alive, since freeing
   the object would look for its destructor. */
static AV *tied_to_class(HV **stashp)
{
    SV *body = Tarn_newSV_type(SVt_PVMG);
    SvOBJECT_on(body);
    *stashp = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    SvSTASH(body) = *stashp;
    SvREFCNT_inc(*stashp);
    AV *av = new_av();
    Tarn_sv_magic(MUTABLE_SV(av), Tarn_sv_2mortal(Tarn_newRV_noinc(body)), 'P', nullptr, 0);
    return av;
}

TEST_F(Av, TieObjectsClassDecidesAboutNegativeIndexes)
{
    /* The class sets $NEGATIVE_INDICES true: -1 goes to the tie as it is. */
    HV *stash;
    AV *av = tied_to_class(&stash);
    GV *gv = fake_glob();
    GvSV(gv) = Tarn_newSViv(1);
    hv_store(stash, "NEGATIVE_INDICES", 16, MUTABLE_SV(gv), 0);
    SV **svp = Tarn_av_fetch(av, -1, 0);
    ASSERT_NE(svp, nullptr);
    MAGIC *mg = Tarn_mg_find(*svp, 'p');
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(mg->mg_len, -1) << "the element proxy stands for index -1 itself";

    /* A false setting, or none, counts from the end: that asks the tie for its size. */
    Tarn_sv_setiv(GvSV(gv), 0);
    const I32 scopes = TL_scopestack_ix;
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_av_fetch(av, -1, 0));
    /* The size method is looked up in the class, here one without a name. */
    EXPECT_NE(out.find("Can't use anonymous symbol table for method lookup"), std::string::npos) << out;
    TL_scopestack_ix = scopes;
    Tarn_free_tmps();
}

TEST_F(Av, IsaArrayWaitsForTheListAssignment)
{
    AV *av = new_av();
    Tarn_sv_magic(MUTABLE_SV(av), nullptr, 'I', nullptr, 0);
    ASSERT_TRUE(SvSMAGICAL(av));
    TL_delaymagic = 0x100;
    SV *val = Tarn_newSVpvn("Base", 4);
    Tarn_av_store(av, 0, val);
    EXPECT_EQ(TL_delaymagic, 0x104) << "the array's set magic is left for the end of the assignment";
    MAGIC *mg = Tarn_mg_find(val, 'i');
    ASSERT_NE(mg, nullptr) << "the element gets the lowercase letter of the array's magic";
    EXPECT_EQ(mg->mg_obj, MUTABLE_SV(av));
    EXPECT_EQ(mg->mg_len, 0);
    EXPECT_EQ(Tarn_av_len(av), 0) << "a magical array without a size method answers with its fill";

    TL_delaymagic = 0x100;
    Tarn_av_clear(av);
    EXPECT_EQ(TL_delaymagic, 0x104);
    EXPECT_EQ(Tarn_av_len(av), -1) << "the clearing goes on";
    TL_delaymagic = 0;

    /* Outside a list assignment the set magic runs at once and nothing is left waiting. */
    Tarn_av_store(av, 0, Tarn_newSVpvn("Other", 5));
    EXPECT_EQ(TL_delaymagic, 0u);
    EXPECT_EQ(Tarn_av_len(av), 0);
}

TEST_F(Av, AuxiliaryRecordHoldsTheLengthValueAndTheIterator)
{
    /* The array is left alive: releasing its '@' record needs that record's free method. */
    AV *av = int_av(3);
    SV **lenp = Tarn_av_arylen_p(av);
    ASSERT_NE(lenp, nullptr);
    EXPECT_EQ(*lenp, nullptr) << "no length value until one is stored";
    MAGIC *mg = Tarn_mg_find(MUTABLE_SV(av), '@');
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(&mg->mg_obj, lenp);
    EXPECT_TRUE(mg->mg_flags & MGf_REFCOUNTED);
    EXPECT_EQ(mg->mg_virtual, &TL_vtbl_arylen_p);
    EXPECT_EQ(Tarn_av_arylen_p(av), lenp) << "found again, not added twice";

    IV *iter = Tarn_av_iter_p(av);
    ASSERT_NE(iter, nullptr);
    EXPECT_EQ(*iter, 0);
    EXPECT_EQ(mg->mg_len, 8);
    *iter = 2;
    EXPECT_EQ(Tarn_av_iter_p(av), iter);
    EXPECT_EQ(*Tarn_av_iter_p(av), 2);
    /* The record has no methods of its own to slow the array down: elements stay plain. */
    EXPECT_EQ(elem_iv(av, -1), 2);
    Tarn_av_push(av, Tarn_newSViv(3));
    EXPECT_EQ(Tarn_av_len(av), 3);
}
