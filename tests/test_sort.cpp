// test_sort.cpp: the sorting algorithms under their exported interface: order, stability in both directions,
// the comparisons they cost, their scratch space, the random stream of the large quicksort, nesting, and a
// comparison that dies.
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "pp_testutil.h"

/* Each value is an integer key * 10000 + its original position; the comparisons look at the key only. */
static long g_calls;
// The deepest the save stack stood above g_saves_base during any comparison since the last reset.
// It is sampled inside S_by_key because that runs while the sort still holds its own entries.
static I32 g_saves_seen;
static I32 g_saves_base;
// Zero means comparisons do not die. Otherwise each comparison from this count on croaks, so it
// must go back to zero before a sort that should finish.
static long g_die_after;

// Integer division drops the position: 70003 gives key 7, and 70003 % 10000 gives position 3. This
// needs positions below 10000, which limits how many elements a test may use.
static IV S_key(SV *sv) { return SvIVX(sv) / 10000; }

static I32 S_by_key(SV *a, SV *b)
{
    g_calls++;
    const I32 seen = TL_savestack_ix - g_saves_base;
    if (seen > g_saves_seen)
        g_saves_seen = seen;
    if (g_die_after && g_calls >= g_die_after)
        Tarn_croak("comparison gave up");
    // Only keys are compared, so two elements with the same key return 0 whatever their positions.
    // Those ties are what the stability checks look at.
    const IV x = S_key(a), y = S_key(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

/* Sorts a small array of its own before each answer, with its own comparison. */
static I32 S_nesting(SV *a, SV *b)
{
    // The inner array starts as keys 5, 4, 3, 2, 1 and must come out as 1 to 5 even though an
    // outer sort is in progress. Its comparisons go through S_by_key and so count in g_calls too.
    SV *inner[5];
    for (int i = 0; i < 5; i++)
        inner[i] = Tarn_sv_2mortal(Tarn_newSViv((IV)(5 - i) * 10000));
    Tarn_sortsv(inner, 5, S_by_key);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(S_key(inner[i]), i + 1);
    return S_by_key(a, b);
}

// Holds one reference to each value in the vector. The sort works on the vector's own pointers, so
// Fill and TearDown can release them in whatever order the sort left them.
class SortSv : public TarnTemporaries {
  protected:
    std::vector<SV *> values;

    void SetUp() override
    {
        g_calls = 0;
        g_saves_seen = 0;
        g_saves_base = TL_savestack_ix;
        g_die_after = 0;
    }
    void TearDown() override
    {
        for (SV *sv : values)
            SvREFCNT_dec(sv);
        values.clear();
        TarnTemporaries::TearDown();
    }
    // Replaces the previous values, so one test can fill many times. Keys {7, 7} become 70000 and
    // 70001. Only g_calls is reset here; a test that measures the save stack resets g_saves_seen
    // itself.
    void Fill(const std::vector<IV> &keys)
    {
        for (SV *sv : values)
            SvREFCNT_dec(sv);
        values.clear();
        for (size_t i = 0; i < keys.size(); i++)
            values.push_back(Tarn_newSViv(keys[i] * 10000 + (IV)i));
        g_calls = 0;
    }
    void Sort(U32 flags, sortsv_cmp cmp = S_by_key)
    {
        Tarn_sortsv_flags(values.data(), values.size(), cmp, flags);
    }
    /* The keys in order, and equal keys in their original order when stable. */
    void ExpectSorted(bool descending, bool stable, const char *what)
    {
        for (size_t i = 1; i < values.size(); i++) {
            const IV prev = S_key(values[i - 1]), cur = S_key(values[i]);
            ASSERT_TRUE(descending ? prev >= cur : prev <= cur) << what << " at " << i;
            // Equal keys must keep rising positions in a descending sort as well: 70000 stays
            // ahead of 70001, so reversing an ascending result would not pass.
            if (stable && prev == cur) {
                ASSERT_LT(SvIVX(values[i - 1]) % 10000, SvIVX(values[i]) % 10000) << what << " at " << i;
            }
        }
    }
};

static std::vector<IV> S_pattern(int kind, size_t n)
{
    std::vector<IV> keys(n);
    // The fixed seed gives the same keys on each run, so a failing shape and size can be repeated.
    unsigned long r = 12345;
    for (size_t i = 0; i < n; i++) {
        r = r * 1103515245 + 12345;
        switch (kind) {
        case 0: keys[i] = (IV)((r >> 16) % 1000); break;    /* random */
        case 1: keys[i] = (IV)i; break;                     /* sorted */
        case 2: keys[i] = (IV)(n - i); break;               /* reversed */
        case 3: keys[i] = 7; break;                         /* all equal */
        case 4: keys[i] = (IV)(i % 17); break;              /* saw-tooth */
        case 5: keys[i] = (IV)((r >> 16) % 4); break;       /* few keys */
        // Even places rise while odd places fall: n = 6 gives 0, 5, 2, 3, 4, 1.
        default: keys[i] = (IV)(i % 2 ? n - i : i); break;  /* interleaved */
        }
    }
    return keys;
}

TEST_F(SortSv, NoComparisonForNoneOrOneElement)
{
    for (U32 flags : {0U, (U32)SORTSV_DESC, (U32)SORTSV_QSORT, (U32)(SORTSV_QSORT | SORTSV_STABLE)}) {
        Fill({});
        Sort(flags);
        Fill({3});
        Sort(flags);
        EXPECT_EQ(g_calls, 0) << flags;
        EXPECT_EQ(S_key(values[0]), 3);
    }
}

TEST_F(SortSv, EveryAlgorithmOrdersEveryShape)
{
    struct {
        U32 flags;
        bool stable;
    } const algorithms[] = {
        {0, true},
        {SORTSV_DESC, true},
        {SORTSV_STABLE, true}, /* ignored by the merge sort, which is stable anyway */
        {SORTSV_QSORT, false},
        {SORTSV_QSORT | SORTSV_DESC, false},
        {SORTSV_QSORT | SORTSV_STABLE, true},
        {SORTSV_QSORT | SORTSV_STABLE | SORTSV_DESC, true},
    };
    // The sizes include both sides of two thresholds tested below: 200 and 201 for the scratch
    // array, 255 and 256 for the shuffling quicksort.
    const size_t sizes[] = {2, 3, 4, 5, 7, 8, 15, 16, 17, 18, 19, 33, 34, 35, 100, 199, 200, 201, 255, 256, 1000};
    for (const auto &alg : algorithms)
        for (int kind = 0; kind < 7; kind++)
            for (size_t n : sizes) {
                Fill(S_pattern(kind, n));
                std::vector<IV> before;
                for (SV *sv : values)
                    before.push_back(SvIVX(sv));
                Sort(alg.flags);
                std::vector<IV> after;
                for (SV *sv : values)
                    after.push_back(SvIVX(sv));
                // Each value is unique through its position, so comparing the two sorted copies
                // shows an element that was lost or duplicated, which the order check alone would
                // miss.
                std::sort(before.begin(), before.end());
                std::sort(after.begin(), after.end());
                const std::string what = "flags " + std::to_string(alg.flags) + " shape " + std::to_string(kind)
                                         + " n " + std::to_string(n);
                ASSERT_EQ(before, after) << what << ": every element once";
                ExpectSorted(alg.flags & SORTSV_DESC, alg.stable, what.c_str());
            }
}

TEST_F(SortSv, OrderedInputCostsAboutOneComparisonPerElement)
{
    for (int kind : {1, 2}) {
        Fill(S_pattern(kind, 1000));
        Sort(0);
        // Confirming one run of 1000 elements takes 999 comparisons, so the bound leaves room for
        // just one more.
        EXPECT_LE(g_calls, 1000) << "shape " << kind;
        ExpectSorted(false, true, "ordered");
    }
    /* equal elements form one ascending run too */
    Fill(S_pattern(3, 1000));
    Sort(SORTSV_DESC);
    EXPECT_LE(g_calls, 1000);
    ExpectSorted(true, true, "equal, descending");
}

TEST_F(SortSv, ScratchSpaceIsAllocatedOnlyAbove200Elements)
{
    /* an allocated scratch array is registered with the save stack, to be freed also after a die */
    for (U32 flags : {0U, (U32)(SORTSV_QSORT | SORTSV_STABLE)}) {
        I32 seen[2];
        for (size_t n : {200, 201}) {
            Fill(S_pattern(0, n));
            // Fill leaves this mark alone, so without the reset the 201 round would inherit the
            // depth seen at 200.
            g_saves_seen = 0;
            Sort(flags);
            seen[n - 200] = g_saves_seen;
        }
        // Only the merge sort must save nothing at 200. The stable quicksort is held just to the
        // growth from 200 to 201.
        if (!flags) {
            EXPECT_EQ(seen[0], 0) << "the merge sort of 200 saves nothing";
        }
        EXPECT_GT(seen[1], seen[0]) << "flags " << flags;
    }
}

TEST_F(SortSv, TheLargeQuicksortShufflesFromTheRandomStream)
{
    for (size_t n : {255, 256}) {
        // Seeding twice first reveals the stream's first number, then rewinds. If the sort draws
        // from the stream, the drand48 after it returns a later number instead.
        srand48(77);
        const double expected = drand48();
        srand48(77);
        Fill(S_pattern(0, n));
        Sort(SORTSV_QSORT);
        const double next = drand48();
        if (n <= 255)
            EXPECT_EQ(next, expected) << "no random numbers used for " << n;
        else
            EXPECT_NE(next, expected) << "random numbers used for " << n;
        ExpectSorted(false, false, "shuffled");
    }
}

TEST_F(SortSv, AComparisonThatSortsLeavesTheOuterSortIntact)
{
    for (U32 flags : {(U32)SORTSV_DESC, (U32)(SORTSV_QSORT | SORTSV_DESC),
                      (U32)(SORTSV_QSORT | SORTSV_STABLE | SORTSV_DESC)}) {
        // Only four distinct keys among 300 elements make many ties, so the stable variants are
        // really tested for stability.
        Fill(S_pattern(5, 300));
        Sort(flags, S_nesting);
        ExpectSorted(true, flags != (SORTSV_QSORT | SORTSV_DESC), "nested");
        EXPECT_EQ(TL_sort_RealCmp, nullptr);
    }
}

/* The sort dies from its 50th comparison on; what it had wrapped is restored, its scratch array freed. */
static void S_sort_that_dies(std::vector<SV *> *values, U32 flags)
{
    g_calls = 0;
    g_die_after = 50;
    std::string err;
    // The macro catches the croak and puts its text in err, so the lines below still run. If the
    // sort finished normally, err would stay empty and the search for the message would fail.
    TARN_CROAK_TEXT(err, Tarn_sortsv_flags(values->data(), values->size(), S_by_key, flags));
    g_die_after = 0;
    EXPECT_NE(err.find("comparison gave up"), std::string::npos) << err;
    EXPECT_EQ(TL_sort_RealCmp, nullptr) << flags;
}

TEST_F(SortSv, AComparisonThatDiesRestoresTheWrappedComparison)
{
    // One fill serves all three sorts. Ordering 500 elements takes at least 499 comparisons, so
    // the 50th is reached whatever order the previous death left.
    Fill(S_pattern(0, 500));
    S_sort_that_dies(&values, SORTSV_DESC);
    S_sort_that_dies(&values, SORTSV_QSORT | SORTSV_STABLE);
    S_sort_that_dies(&values, SORTSV_QSORT | SORTSV_DESC);
}

/* ---- The op on an array sorted in place, as @a = sort @a compiles: the assignment's mark, the sort's mark,
   the array, the sort. ---- */

class PPSortInPlace : public PPChain {
  protected:
    AV *Array(std::initializer_list<IV> values)
    {
        AV *const av = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
        I32 i = 0;
        for (IV v : values)
            Tarn_av_store(av, i++, Tarn_newSViv(v));
        return av;
    }
    void Chain(AV *av)
    {
        // Starts the op list afresh, so the chain holds just the four ops added here.
        nops = 0;
        pushmark();
        pushmark();
        op(Tarn_pp_const, (SV *)av);
        op(Tarn_pp_sort, nullptr, OPf_WANT_LIST, OPpSORT_INPLACE | OPpSORT_NUMERIC);
    }
    // Empty slots up to the fill print as "null,", so a hole left in the array shows in the
    // comparison. An array with fill -1 gives an empty string.
    static std::string Show(AV *av)
    {
        std::string s;
        for (SSize_t i = 0; i <= AvFILLp(av); i++)
            s += AvARRAY(av)[i] ? std::to_string(SvIV(AvARRAY(av)[i])) + "," : "null,";
        return s;
    }
};

TEST_F(PPSortInPlace, TheArrayIsSortedAndNothingIsLeftOnTheStack)
{
    AV *const av = Array({3, 1, 2});
    Chain(av);
    // Taken before the run, so equality afterwards means that each mark pushed by the chain was
    // also popped.
    const I32 marks = (I32)(TL_markstack_ptr - TL_markstack);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(TL_markstack_ptr - TL_markstack, marks) << "both marks are taken";
    EXPECT_EQ(Show(av), "1,2,3,");
    EXPECT_FALSE(SvREADONLY(av)) << "the array is writable again";
}

TEST_F(PPSortInPlace, MissingElementsAreDropped)
{
    AV *const av = Array({3, 9, 1, 9, 2});
    for (int hole : {1, 3}) {
        // The reference is released before the slot is cleared, since the array can no longer free
        // a value it does not point to. The array becomes 3, null, 1, null, 2.
        SvREFCNT_dec(AvARRAY(av)[hole]);
        AvARRAY(av)[hole] = nullptr;
    }
    Chain(av);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(AvFILLp(av), 2);
    EXPECT_EQ(Show(av), "1,2,3,");
    // Slots 3 and 4 belonged to the original five. A pointer left there would duplicate one that
    // moved down without a reference of its own.
    EXPECT_EQ(AvARRAY(av)[3], nullptr) << "no slot above the fill keeps a moved value";
    EXPECT_EQ(AvARRAY(av)[4], nullptr);
}

TEST_F(PPSortInPlace, AReadOnlyArrayIsRefused)
{
    AV *const av = Array({3, 1, 2});
    SvREADONLY_on(av);
    Chain(av);
    const std::string err = run_dies();
    EXPECT_NE(err.find("Modification of a read-only value attempted"), std::string::npos) << err;
    // The original order shows that the refusal came before any element was moved.
    EXPECT_EQ(Show(av), "3,1,2,");
    SvREADONLY_off(av);
}
