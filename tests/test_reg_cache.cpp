// test_reg_cache.cpp: the sizing of the matcher's super-linear cache, in 64 bits: a subject beyond what
// 32 bits count still gets a cache with a bit for every (position, loop) pair, and the countdown before
// the cache is switched on stops at the largest I32 instead of wrapping.
#include "regcomp_testutil.h"
#include "regexec.h"

static const U64 S_huge = (U64)5 << 30; /* a 5 GiB subject */

TEST(RegCache, SmallSubject)
{
    EXPECT_EQ(Tarn_reg_cache_wait(9, 1), 10);
    EXPECT_EQ(Tarn_reg_cache_bytes(9, 1), 2U);
    EXPECT_EQ(Tarn_reg_cache_bit(9, 1, 1), 9U);
    EXPECT_EQ(Tarn_reg_cache_wait(0, 15), 15);
    EXPECT_EQ(Tarn_reg_cache_bytes(0, 15), 2U);
}

TEST(RegCache, HugeSubjectIsCountedIn64Bits)
{
    EXPECT_EQ(Tarn_reg_cache_bytes(S_huge, 8), S_huge + 1);
    EXPECT_EQ(Tarn_reg_cache_bit(S_huge - 1, 8, 3), (S_huge - 1) * 8 + 2);
    EXPECT_EQ(Tarn_reg_cache_bytes(S_huge, 15), ((S_huge + 1) * 15 + 7) / 8);
}

TEST(RegCache, CountdownStopsAtTheLargestI32)
{
    EXPECT_EQ(Tarn_reg_cache_wait(S_huge, 1), I32_MAX);
    EXPECT_EQ(Tarn_reg_cache_wait((U64)I32_MAX, 1), I32_MAX);
    EXPECT_EQ(Tarn_reg_cache_wait((U64)I32_MAX - 1, 1), I32_MAX);
    EXPECT_EQ(Tarn_reg_cache_wait((U64)I32_MAX / 3 - 1, 3), (I32)(((U64)I32_MAX / 3) * 3));
}

TEST(RegCache, EveryBitOfTheLastPositionIsInside)
{
    for (const U64 len : {(U64)0, (U64)1, (U64)7, (U64)1 << 31, ((U64)1 << 33) + 5, S_huge})
        for (U32 bits = 1; bits <= 15; bits++) {
            const U64 last = Tarn_reg_cache_bit(len, bits, bits);
            EXPECT_LT(last / 8, Tarn_reg_cache_bytes(len, bits)) << "length " << len << ", bits " << bits;
            if (len) {
                EXPECT_LT(Tarn_reg_cache_bit(len - 1, bits, bits), Tarn_reg_cache_bit(len, bits, 1));
            }
        }
}
