// test_sv.cpp: value heads and bodies: arenas, the type ladder, string buffers, counts, mortals, destruction
// and constructors; the guarded allocators; the pointer table.
#include "testutil.h"

#include <set>
#include <vector>

// Takes a plain function pointer, so each failing call needs its own small argument-free wrapper,
// such as up_down or calloc_overflow. The text comes back as a string so that a test can compare
// the whole message, including its final newline.
static std::string croak_text(void (*fn)(void))
{
    std::string out;
    TARN_CROAK_TEXT(out, fn());
    return out;
}

/* ---- Heads and arenas. ---- */

TEST(Arena, HeadIsFourWordsAndFreedHeadsAreReused)
{
    // The arena test further down relies on this size: 1000 / 24 is what gives its 41 heads.
    EXPECT_EQ(sizeof(SV), 24u);
    const IV before = TL_sv_count;
    SV *a = Tarn_newSV(0);
    EXPECT_EQ(TL_sv_count, before + 1);
    EXPECT_EQ(SvREFCNT(a), 1u);
    EXPECT_EQ(SvFLAGS(a), 0u);
    EXPECT_EQ(SvANY(a), nullptr);
    SvREFCNT_dec(a);
    EXPECT_EQ(TL_sv_count, before);
    // Reading a freed head is possible because its memory stays in the arena; only its flags now
    // mark it as free.
    EXPECT_EQ(SvFLAGS(a), (U32)SVTYPE_FREE);
    SV *b = Tarn_newSV(0);
    EXPECT_EQ(a, b) << "the freed head goes to the front of the free list";
    SvREFCNT_dec(b);
}

TEST(Arena, ManyHeadsAcrossArenasAreDistinctAndAllReturn)
{
    const IV before = TL_sv_count;
    std::vector<SV *> v;
    std::set<SV *> seen;
    for (int i = 0; i < 5000; i++) {
        v.push_back(Tarn_newSViv(i));
        seen.insert(v.back());
    }
    EXPECT_EQ(seen.size(), v.size());
    // The values are read back only after all 5000 exist, so a head or body handed out twice would
    // show up as an overwritten number.
    for (int i = 0; i < 5000; i++)
        EXPECT_EQ(SvIVX(v[i]), i);
    for (SV *sv : v)
        SvREFCNT_dec(sv);
    EXPECT_EQ(TL_sv_count, before);
}

TEST(Arena, BodyInArenaTellsAnEntrySlotFromOtherAddresses)
{
    HV *hv = Tarn_newHV();
    Tarn_hv_store(hv, "k", 1, Tarn_newSViv(1), 0);
    HE *he = HvARRAY(hv)[0];
    // The hash of "k" decides the bucket, so the test searches for the entry. HvMAX is the highest
    // bucket index, not a count, hence <=.
    for (STRLEN i = 0; !he && i <= HvMAX(hv); i++)
        he = HvARRAY(hv)[i];
    ASSERT_NE(he, nullptr);
    EXPECT_TRUE(Tarn_sv_body_in_arena(he, SVt_NULL)) << "an entry is a slot of the entry arenas";
    EXPECT_FALSE(Tarn_sv_body_in_arena((char *)he + 8, SVt_NULL)) << "not at a slot's start";
    EXPECT_FALSE(Tarn_sv_body_in_arena(he, SVt_PVMG)) << "a slot of another free list";
    EXPECT_FALSE(Tarn_sv_body_in_arena(hv, SVt_NULL)) << "a head is no body";
    int local = 0;
    EXPECT_FALSE(Tarn_sv_body_in_arena(&local, SVt_NULL));
    EXPECT_FALSE(Tarn_sv_body_in_arena(he, SVt_BIND)) << "a type without bodies";
    // SVt_LAST is no real type; the lookup must answer false for it as well.
    EXPECT_FALSE(Tarn_sv_body_in_arena(he, SVt_LAST));
    SvREFCNT_dec(hv);
}

TEST(Arena, OfferedChunkBecomesTheNextHeadArena)
{
    /* Use up the free list so that the next head needs a new arena. */
    std::vector<SV *> held;
    // Every head taken is kept in held, so none goes back to the free list and the loop ends with
    // the list empty.
    while (TL_sv_root)
        held.push_back(Tarn_newSV(0));
    void *chunk = Tarn_safesysmalloc(1000);
    // The offer hands the block over: the test frees neither this chunk nor the smaller one below.
    Tarn_offer_nice_chunk(chunk, 1000);
    EXPECT_EQ(TL_nice_chunk, chunk);
    /* A smaller offer than the one held is freed at once. */
    Tarn_offer_nice_chunk(Tarn_safesysmalloc(500), 500);
    EXPECT_EQ(TL_nice_chunk, chunk);

    // With the free list empty, this request has to build an arena. It takes the offered chunk,
    // and the offer is then cleared.
    SV *first = Tarn_newSV(0);
    EXPECT_EQ(TL_nice_chunk, nullptr);
    EXPECT_EQ((void *)TL_sv_arenaroot, chunk);
    // 1000 / 24 is 41 with 16 bytes left over. Head 0 of the chunk serves as the arena's own
    // record and keeps the number of heads in its count field, which leaves 40 to give out,
    // starting at chunk + 1.
    EXPECT_EQ(SvREFCNT(TL_sv_arenaroot), 41u) << "1000 bytes hold 41 heads";
    EXPECT_EQ(first, (SV *)chunk + 1);
    // Starts at 1 because first already came from the chunk. The address check counts only heads
    // that lie inside it.
    int usable = 1;
    while (TL_sv_root) {
        held.push_back(Tarn_newSV(0));
        if ((char *)held.back() >= (char *)chunk && (char *)held.back() < (char *)chunk + 1000)
            usable++;
    }
    EXPECT_EQ(usable, 40);
    held.push_back(first);
    // The heads go back to the free list, but the chunk stays in use as an arena, so it must not
    // be freed here.
    for (SV *sv : held)
        SvREFCNT_dec(sv);
}

/* ---- The type ladder. ---- */

TEST(Upgrade, NewSVSizesItsBuffer)
{
    SV *sv = Tarn_newSV(0);
    EXPECT_EQ(SvTYPE(sv), SVt_NULL);
    SvREFCNT_dec(sv);
    sv = Tarn_newSV(10);
    EXPECT_EQ(SvTYPE(sv), SVt_PV);
    // Asking for 10 bytes gives 16, the next multiple of eight.
    EXPECT_EQ(SvLEN(sv), 16u);
    EXPECT_EQ(SvCUR(sv), 0u);
    SvREFCNT_dec(sv);
}

// One step of the ladder. The type reached may be higher than the one asked for, because nothing
// the value holds may be lost: an integer sent to PV lands on PVIV, which has room for both.
struct LadderCase {
    const char *what;
    SV *(*make)(void);
    svtype to;
    svtype expect;
};

static SV *mk_int7(void) { return Tarn_newSViv(7); }
static SV *mk_nv(void) { return Tarn_newSVnv(2.5); }
static SV *mk_str(void) { return Tarn_newSVpvn("hello", 5); }
// The reference takes over the only count on the 42, so freeing the reference frees both.
static SV *mk_ref(void) { return Tarn_newRV_noinc(Tarn_newSViv(42)); }

TEST(Upgrade, EveryStepKeepsWhatTheValueHeld)
{
    // Makers are stored instead of values so that each row starts from a fresh scalar. Compare
    // "int to PV", which needs PVIV to keep its integer, with "ref to PV", which stays a plain PV
    // because it has no integer to keep.
    const LadderCase cases[] = {
        {"int to PV", mk_int7, SVt_PV, SVt_PVIV},       {"int to NV", mk_int7, SVt_NV, SVt_PVNV},
        {"int to PVMG", mk_int7, SVt_PVMG, SVt_PVMG},   {"int to PVLV", mk_int7, SVt_PVLV, SVt_PVLV},
        {"nv to PV", mk_nv, SVt_PV, SVt_PVNV},           {"nv to PVIV", mk_nv, SVt_PVIV, SVt_PVNV},
        {"nv to PVMG", mk_nv, SVt_PVMG, SVt_PVMG},       {"str to PVIV", mk_str, SVt_PVIV, SVt_PVIV},
        {"str to PVNV", mk_str, SVt_PVNV, SVt_PVNV},     {"str to PVMG", mk_str, SVt_PVMG, SVt_PVMG},
        {"str to PVLV", mk_str, SVt_PVLV, SVt_PVLV},     {"str to PVGV", mk_str, SVt_PVGV, SVt_PVGV},
        {"ref to PV", mk_ref, SVt_PV, SVt_PV},           {"ref to NV", mk_ref, SVt_NV, SVt_PVNV},
        {"ref to PVMG", mk_ref, SVt_PVMG, SVt_PVMG},
    };
    for (const LadderCase &c : cases) {
        SV *sv = c.make();
        // Everything is recorded before the upgrade, since the upgrade may move the fields into
        // another body.
        const U32 okflags = SvFLAGS(sv) & (SVf_OK | SVf_IVisUV);
        // A reference also has type SVt_IV but holds no integer, so it is left out here.
        const IV iv = SvTYPE(sv) == SVt_IV && !SvROK(sv) ? SvIVX(sv) : 0;
        const NV nv = SvNOK(sv) ? SvNVX(sv) : 0;
        SV *rv = SvROK(sv) ? SvRV(sv) : nullptr;
        const std::string pv = SvPOK(sv) ? std::string(SvPVX(sv), SvCUR(sv)) : "";
        Tarn_sv_upgrade(sv, c.to);
        EXPECT_EQ(SvTYPE(sv), c.expect) << c.what;
        // An upgrade may add room but must not change what the value claims to be: the OK bits and
        // the unsigned mark have to come out the same.
        EXPECT_EQ(SvFLAGS(sv) & (SVf_OK | SVf_IVisUV), okflags) << c.what;
        if (okflags & SVf_IOK) {
            EXPECT_EQ(SvIVX(sv), iv) << c.what;
        }
        if (okflags & SVf_NOK) {
            EXPECT_EQ(SvNVX(sv), nv) << c.what;
        }
        if (okflags & SVf_POK) {
            EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), pv) << c.what;
        }
        if (rv) {
            EXPECT_EQ(SvRV(sv), rv) << c.what;
        }
        if (c.to == SVt_PVGV) {
            /* A plain value upgraded to a glob body is not a real glob; make it plain again to free it. */
            SvFLAGS(sv) &= ~(U32)SVp_SCREAM;
        }
        SvREFCNT_dec(sv);
    }
}

TEST(Upgrade, IntegerKeepsItsSlotWhenAFloatArrives)
{
    SV *sv = Tarn_newSViv(7);
    Tarn_sv_upgrade(sv, SVt_NV);
    EXPECT_EQ(SvTYPE(sv), SVt_PVNV);
    EXPECT_EQ(SvIVX(sv), 7);
    // The float slot starts at zero; the upgrade makes room for a float and does not convert the 7
    // into it.
    EXPECT_EQ(SvNVX(sv), 0.0);
    SvREFCNT_dec(sv);
}

TEST(Upgrade, ContainersStartEmpty)
{
    AV *av = (AV *)Tarn_newSV_type(SVt_PVAV);
    // The fill is the index of the last element, so an empty array has -1; 0 would mean one
    // element.
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvMAX(av), -1);
    EXPECT_EQ(AvALLOC(av), nullptr);
    EXPECT_TRUE(AvREAL(av));
    EXPECT_FALSE(AvREIFY(av));
    SvREFCNT_dec(av);

    HV *hv = (HV *)Tarn_newSV_type(SVt_PVHV);
    // The maximum is a bucket index, so 7 stands for eight buckets. They are not allocated yet, as
    // the null bucket array below shows.
    EXPECT_EQ(HvMAX(hv), 7u);
    EXPECT_EQ(HvFILL(hv), 0u);
    EXPECT_TRUE(HvSHAREKEYS(hv));
    EXPECT_EQ(HvARRAY(hv), nullptr);
    SvREFCNT_dec(hv);
}

TEST(Upgrade, StringUpgradedToHashDoesNotTakeTheBufferForBuckets)
{
    SV *sv = Tarn_newSVpvn("some text", 9);
    Tarn_sv_upgrade(sv, SVt_PVMG);
    Tarn_sv_upgrade(sv, SVt_PVHV);
    // If the old string pointer were carried over as the bucket array, the text bytes would be
    // read as entry pointers.
    EXPECT_EQ(HvARRAY((HV *)sv), nullptr);
    EXPECT_FALSE(SvPOK(sv));
    SvREFCNT_dec(sv);
}

// The float sent to PV lands on PVNV, type 6, so asking for PVIV, type 5, is a step down. Asked of
// a bare float, the same target is allowed and gives PVNV, as the ladder table shows.
static void up_down(void)
{
    SV *sv = Tarn_newSVnv(1.5);
    Tarn_sv_upgrade(sv, SVt_PV);
    Tarn_sv_upgrade(sv, SVt_PVIV);
}
static void up_hash(void)
{
    Tarn_sv_upgrade(Tarn_newSV_type(SVt_PVHV), SVt_PVCV);
}
static void up_null(void)
{
    Tarn_sv_upgrade(Tarn_newSV(0), SVt_BIND);
}
static void up_regexp_to_glob(void)
{
    Tarn_sv_upgrade(Tarn_newSV_type(SVt_REGEXP), SVt_PVGV);
}
static void up_regexp_to_code(void)
{
    Tarn_sv_upgrade(Tarn_newSV_type(SVt_REGEXP), SVt_PVCV);
}

// The numbers in these messages are the values of the svtype enumeration, so reordering or
// inserting types changes the expected texts.
TEST(Upgrade, RefusedUpgradesCroak)
{
    EXPECT_EQ(croak_text(up_down), "sv_upgrade from type 6 down to type 5.\n");
    EXPECT_EQ(croak_text(up_hash), "Can't upgrade HASH (12) to 13.\n");
    EXPECT_EQ(croak_text(up_null), "panic: sv_upgrade to unknown type 1.\n");
    /* A pattern body does not fit into these bodies. */
    EXPECT_EQ(croak_text(up_regexp_to_glob), "Can't upgrade REGEXP (8) to 9.\n");
    EXPECT_EQ(croak_text(up_regexp_to_code), "Can't upgrade REGEXP (8) to 13.\n");
}

/* ---- String buffers. ---- */

/* Chops n bytes off the front the way in-place editing does: the offset goes before the new start. */
static void chop_front(SV *sv, STRLEN n)
{
    // n must be at least 1, since the byte at n - 1 is written. The chopped bytes themselves are
    // used to store the offset.
    char *pv = SvPVX(sv);
    // An offset below 256 fits in the single byte just before the new start.
    if (n < 256) {
        pv[n - 1] = (char)n;
    } else {
        // A zero byte there says that the offset is in the eight bytes before it. For n = 300,
        // byte 299 is 0 and bytes 291 to 298 hold 300. These nine bytes always fit, because this
        // form is used only from 256 up.
        pv[n - 1] = 0;
        U64 big = n;
        memcpy(pv + n - 1 - 8, &big, 8);
    }
    // Pointer, current length and buffer length move together, so that start plus length still
    // ends at the same address. The flag set last records that the pointer is no longer the start
    // of the allocation.
    SvPV_set(sv, pv + n);
    SvCUR_set(sv, SvCUR(sv) - n);
    SvLEN_set(sv, SvLEN(sv) - n);
    SvOOK_on(sv);
}

TEST(Grow, RoundsToEightAndKeepsContents)
{
    SV *sv = Tarn_newSVpvn("abc", 3);
    char *s = Tarn_sv_grow(sv, 100);
    EXPECT_EQ(SvLEN(sv), 104u);
    EXPECT_EQ(std::string(s, 3), "abc");
    EXPECT_EQ(Tarn_sv_grow(sv, 50), s) << "no shrinking";
    SvREFCNT_dec(sv);
}

TEST(Grow, ChoppedStartIsRestoredThenGrownTenfold)
{
    std::string text(400, 'x');
    // Puts a recognizable word exactly where the string will begin after 300 bytes are chopped,
    // which also exercises the long form of the offset.
    text.replace(300, 5, "hello");
    SV *sv = Tarn_newSVpvn(text.data(), text.size());
    const STRLEN len = SvLEN(sv);
    chop_front(sv, 300);
    EXPECT_EQ(std::string(SvPVX(sv), 5), "hello");
    // Undoing the chop gives back only len bytes, and want is 100 more than that, so the buffer
    // really has to grow.
    const STRLEN want = SvCUR(sv) + len; /* past the restored length */
    Tarn_sv_grow(sv, want);
    EXPECT_FALSE(SvOOK(sv));
    EXPECT_EQ(std::string(SvPVX(sv), 5), "hello");
    EXPECT_EQ(SvCUR(sv), 100u);
    // The extra room is ten times the distance between the wanted size and the 100 bytes in use,
    // rounded up to eight. With a len of 408, for example, want is 508, and 508 + 4080 = 4588
    // becomes 4592.
    const STRLEN expect = (want + 10 * (want - 100) + 7) & ~(STRLEN)7;
    EXPECT_EQ(SvLEN(sv), expect);
    SvREFCNT_dec(sv);
}

TEST(Grow, ChoppedStringIsFreedWhole)
{
    /* Under the address sanitizer a free of the chopped pointer itself would be reported. */
    SV *sv = Tarn_newSVpvn("0123456789", 10);
    chop_front(sv, 4);
    SvREFCNT_dec(sv);
}

/* ---- Short string buffers. ---- */

TEST(ShortBuffer, ShortStringsTakeSlotsAndKeepTheirBytesAsTheyGrow)
{
    SV *sv = Tarn_newSVpvn("1234567", 7);
    // Seven characters and the terminating NUL fill the smallest slot exactly.
    EXPECT_EQ(Tarn_sv_shortbuf_room(SvPVX(sv)), 8u);
    EXPECT_EQ(SvLEN(sv), 8u);
    // Now 14 characters plus the NUL need 15 bytes, which calls for the 16-byte slot. The next
    // append makes 25 characters, too many for either slot size.
    Tarn_sv_catpvn(sv, "89abcde", 7);
    EXPECT_EQ(Tarn_sv_shortbuf_room(SvPVX(sv)), 16u) << "grown into the larger slot";
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "123456789abcde");
    Tarn_sv_catpvn(sv, "fghijklmnop", 11);
    EXPECT_EQ(Tarn_sv_shortbuf_room(SvPVX(sv)), 0u) << "grown out of the slots";
    EXPECT_EQ(std::string(SvPVX(sv), SvCUR(sv)), "123456789abcdefghijklmnop");
    SvREFCNT_dec(sv);

    SV *n = Tarn_newSViv(-1234567);
    STRLEN len;
    const char *pv = Tarn_sv_2pv_flags(n, &len, 0);
    EXPECT_EQ(std::string(pv, len), "-1234567");
    // The text is eight characters long, so with its NUL it needs nine bytes and just misses the
    // smaller slot.
    EXPECT_EQ(Tarn_sv_shortbuf_room(pv), 16u) << "an integer's text";
    SV *copy = Tarn_newSVsv(n);
    EXPECT_EQ(Tarn_sv_shortbuf_room(SvPVX(copy)), 16u) << "and its copy's";
    EXPECT_NE(SvPVX(copy), SvPVX(n));
    SvREFCNT_dec(copy);
    SvREFCNT_dec(n);
}

TEST(ShortBuffer, FreedSlotsAreReusedAndAPointerIntoOneFreesIt)
{
    char *a = Tarn_sv_shortbuf_alloc(8);
    ASSERT_NE(a, nullptr);
    Tarn_safesysfree(a);
    // A request for 5 bytes is served from the 8-byte slots, so it gets the slot just freed.
    char *b = Tarn_sv_shortbuf_alloc(5);
    EXPECT_EQ(b, a) << "the last slot freed is the next one given";
    Tarn_safesysfree(b + 3);
    EXPECT_EQ(Tarn_sv_shortbuf_alloc(8), a) << "a pointer inside a slot frees the slot itself";
    Tarn_mfree(a);
    char *c = Tarn_sv_shortbuf_alloc(16);
    EXPECT_EQ(Tarn_sv_shortbuf_room(c), 16u);
    EXPECT_EQ((uintptr_t)c % 8, 0u);
    Tarn_safesysfree(c);
}

TEST(ShortBuffer, OtherBlocksAreNotSlots)
{
    // Without a block of slots to search, the lookups below could answer 0 without comparing any
    // address.
    char *slot = Tarn_sv_shortbuf_alloc(8); /* at least one block exists */
    char *sys = (char *)Tarn_safesysmalloc(8);
    char local[8];
    EXPECT_EQ(Tarn_sv_shortbuf_room(sys), 0u);
    EXPECT_EQ(Tarn_sv_shortbuf_room(local), 0u);
    EXPECT_EQ(Tarn_sv_shortbuf_room(nullptr), 0u);
    // A refusal leaves the block alone, which is why sys can still be freed properly a few lines
    // down.
    EXPECT_FALSE(Tarn_sv_shortbuf_free(sys));
    EXPECT_FALSE(Tarn_sv_shortbuf_free(local));
    Tarn_safesysfree(sys);
    Tarn_safesysfree(nullptr);
    Tarn_safesysfree(slot);
}

TEST(ShortBuffer, ResizingStaysWithinTheRoomAndMovesPastIt)
{
    char *p = Tarn_sv_shortbuf_alloc(8);
    // Copies the seven letters and their NUL, filling the slot to its last byte, so a move that
    // copied too little would show.
    memcpy(p, "abcdefg", 8);
    EXPECT_EQ(Tarn_safesysrealloc(p, 3), p) << "shrinking stays";
    EXPECT_EQ(Tarn_safesysrealloc(p, 8), p);
    // 12 bytes exceed the room of 8, so the text moves to a 16-byte slot. The request for 40 then
    // takes it out of the slots altogether.
    char *q = (char *)Tarn_safesysrealloc(p, 12);
    EXPECT_EQ(Tarn_sv_shortbuf_room(q), 16u);
    EXPECT_STREQ(q, "abcdefg");
    char *r = (char *)Tarn_safesysrealloc(q, 40);
    EXPECT_EQ(Tarn_sv_shortbuf_room(r), 0u);
    EXPECT_STREQ(r, "abcdefg");
    Tarn_safesysfree(r);
    p = Tarn_sv_shortbuf_alloc(8);
    memcpy(p, "xyz", 4);
    // The other pair of entry points, Tarn_realloc and Tarn_mfree, must recognize slots too.
    char *s = (char *)Tarn_realloc(p, 100);
    EXPECT_STREQ(s, "xyz");
    EXPECT_EQ(Tarn_sv_shortbuf_room(s), 0u);
    Tarn_mfree(s);
    p = Tarn_sv_shortbuf_alloc(8);
    EXPECT_EQ(Tarn_safesysrealloc(p, 0), nullptr) << "size 0 frees";
    // Getting the same address again proves that the resize to 0 really gave the slot back; p is
    // only compared here, not read.
    EXPECT_EQ(Tarn_sv_shortbuf_alloc(8), p);
    Tarn_safesysfree(p);
}

TEST(ShortBuffer, ManySlotsOverManyBlocksAreDistinct)
{
    /* Far more slots than one block holds, so that the block table grows too. */
    std::vector<char *> v;
    const U32 blocks = TL_shortbuf_nblocks;
    for (U32 i = 0; i < 600000; i++) {
        // Every third slot is a large one, so blocks of both sizes fill up side by side.
        char *p = Tarn_sv_shortbuf_alloc(i % 3 ? 8 : 16);
        ASSERT_NE(p, nullptr);
        // Each slot is stamped with its own index. Two slots sharing bytes would leave a wrong
        // index in one of them, which the second loop finds.
        memcpy(p, &i, sizeof i);
        v.push_back(p);
    }
    EXPECT_GT(TL_shortbuf_nblocks, blocks + 40);
    for (U32 i = 0; i < v.size(); i++) {
        U32 got;
        memcpy(&got, v[i], sizeof got);
        ASSERT_EQ(got, i) << "slot " << i << " was overwritten";
        ASSERT_EQ(Tarn_sv_shortbuf_room(v[i]), i % 3 ? 8u : 16u);
    }
    for (char *p : v)
        Tarn_safesysfree(p);
}

#if defined(__SANITIZE_ADDRESS__)
static void S_write_past_room(void)
{
    // The pointer itself is volatile, so the compiler can't tell what it points to and drop the
    // write as useless. p[8] is the first byte past the room.
    char *volatile p = Tarn_sv_shortbuf_alloc(8);
    p[8] = 'x';
}

static void S_write_after_free(void)
{
    char *volatile p = Tarn_sv_shortbuf_alloc(16);
    Tarn_safesysfree(p);
    p[2] = 'x';
}

TEST(ShortBufferDeathTest, TheSanitizerSeesWritesPastTheRoomAndAfterTheFree)
{
    // Slots are carved out of larger blocks, so the sanitizer can't tell their edges by itself.
    // This report appears for memory that the program has marked as poisoned, which is what the
    // slot allocator must do around and after use.
    EXPECT_DEATH(S_write_past_room(), "use-after-poison");
    EXPECT_DEATH(S_write_after_free(), "use-after-poison");
}
#endif

/* ---- Counts and mortals. ---- */

TEST(Refcount, ImmortalsAreNeverFreed)
{
    for (int i = 0; i < 10; i++) {
        SvREFCNT_dec(&TL_sv_undef);
        SvREFCNT_dec(&TL_sv_yes);
        SvREFCNT_dec(&TL_sv_no);
    }
    // Forces the count to zero, the state in which an ordinary value would draw a warning when
    // dropped. An immortal must stay silent and get its huge count back.
    SvREFCNT(&TL_sv_undef) = 0;
    ::testing::internal::CaptureStderr();
    SvREFCNT_dec(&TL_sv_undef);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(SvREFCNT(&TL_sv_undef), 0x7fffffffu);
    EXPECT_TRUE(SvREADONLY(&TL_sv_yes));
    EXPECT_STREQ(SvPVX(&TL_sv_yes), "1");
    EXPECT_EQ(SvIVX(&TL_sv_yes), 1);
    EXPECT_EQ(SvNVX(&TL_sv_yes), 1.0);
    EXPECT_STREQ(SvPVX(&TL_sv_no), "");
    // The false value is an empty string and a zero at once, so all three kinds are marked valid.
    EXPECT_EQ(SvFLAGS(&TL_sv_no) & (SVf_IOK | SVf_NOK | SVf_POK), (U32)(SVf_IOK | SVf_NOK | SVf_POK));
}

TEST(Refcount, FreeingAnUnreferencedValueWarnsAndTouchesNothing)
{
    SV *sv = Tarn_newSViv(5);
    // Imitates a value whose last count is already gone. The extra drop may only warn; setting the
    // count back to 1 afterwards lets the final drop free it normally.
    SvREFCNT(sv) = 0;
    ::testing::internal::CaptureStderr();
    SvREFCNT_dec(sv);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Attempt to free unreferenced scalar: SV 0x"), std::string::npos) << err;
    EXPECT_EQ(SvTYPE(sv), SVt_IV);
    EXPECT_EQ(SvIVX(sv), 5);
    SvREFCNT(sv) = 1;
    SvREFCNT_dec(sv);
}

TEST(Refcount, ReferencesHoldACountOnTheirReferent)
{
    SV *target = Tarn_newSVpvn("t", 1);
    // Tarn_newRV adds a count of its own, unlike the _noinc form, so the test still has its first
    // count to drop.
    SV *ref = Tarn_newRV(target);
    EXPECT_EQ(SvREFCNT(target), 2u);
    EXPECT_TRUE(SvROK(ref));
    EXPECT_EQ(SvRV(ref), target);
    SvREFCNT_dec(target);
    EXPECT_EQ(SvTYPE(target), SVt_PV) << "still alive through the reference";
    const IV before = TL_sv_count;
    SvREFCNT_dec(ref);
    EXPECT_EQ(TL_sv_count, before - 2) << "dropping the reference destroyed its referent";
}

TEST(Mortal, ReleasedDownToTheFloor)
{
    // TL_tmps_ix is the index of the newest temporary, so it also serves as the mark to return to.
    const SSize_t base = TL_tmps_ix;
    SV *kept = Tarn_sv_2mortal(Tarn_newSViv(1));
    EXPECT_TRUE(SvTEMP(kept));
    // This second count belongs to the test and keeps the value alive once the stack drops its
    // own.
    SvREFCNT_inc(kept);
    const SSize_t oldfloor = TL_tmps_floor;
    // Only entries above the floor are released. Raising it to the current top protects kept while
    // the two inner temporaries go.
    TL_tmps_floor = TL_tmps_ix; /* a scope that keeps its caller's temporaries */
    SV *inner = Tarn_sv_newmortal();
    SV *inner2 = Tarn_sv_mortalcopy(kept);
    EXPECT_EQ(SvIVX(inner2), 1);
    EXPECT_EQ(SvFLAGS(inner) & ~(U32)SVs_TEMP, 0u);
    const IV before = TL_sv_count;
    Tarn_free_tmps();
    EXPECT_EQ(TL_sv_count, before - 2);
    EXPECT_EQ(TL_tmps_ix, base + 1) << "the caller's temporary stays";
    TL_tmps_floor = oldfloor;
    // With the old floor back, the same call now reaches kept: its count falls from 2 to 1 and its
    // temporary mark is cleared.
    Tarn_free_tmps();
    EXPECT_EQ(TL_tmps_ix, base);
    EXPECT_FALSE(SvTEMP(kept));
    EXPECT_EQ(SvREFCNT(kept), 1u) << "a mortal that something else counted survives";
    SvREFCNT_dec(kept);
}

TEST(Mortal, ImmortalsAndNullPassThrough)
{
    const SSize_t ix = TL_tmps_ix;
    EXPECT_EQ(Tarn_sv_2mortal(&TL_sv_yes), &TL_sv_yes);
    EXPECT_EQ(Tarn_sv_2mortal(nullptr), nullptr);
    EXPECT_EQ(TL_tmps_ix, ix);
    // Copying null still gives a usable value, a new undefined temporary, whereas Tarn_sv_2mortal
    // hands null straight back.
    SV *copy = Tarn_sv_mortalcopy(nullptr);
    EXPECT_FALSE(SvOK(copy));
    EXPECT_TRUE(SvTEMP(copy));
    Tarn_free_tmps();
}

TEST(Mortal, TemporariesStackGrowsPastItsSize)
{
    const SSize_t base = TL_tmps_ix;
    for (int i = 0; i < 1000; i++)
        Tarn_sv_2mortal(Tarn_newSViv(i));
    EXPECT_GE(TL_tmps_max, TL_tmps_ix + 1);
    // The first value was pushed at base + 1, so number 999 sits at base + 1000. It must have
    // survived each move of the stack.
    EXPECT_EQ(SvIVX(TL_tmps_stack[base + 1000]), 999);
    Tarn_free_tmps();
    EXPECT_EQ(TL_tmps_ix, base);
}

/* ---- Destruction. ---- */

TEST(Destroy, EachScalarKindReturnsItsHeadAndBody)
{
    const IV before = TL_sv_count;
    // The last element owns a string through a reference, so dropping it has to return two heads
    // for the total to match.
    SV *vals[] = {Tarn_newSV(0),           Tarn_newSViv(1),        Tarn_newSVnv(1.5),
                  Tarn_newSVpvn("x", 1),   Tarn_newSV_type(SVt_PVMG), Tarn_newSV_type(SVt_PVLV),
                  Tarn_newSV_type(SVt_PVAV), Tarn_newSV_type(SVt_PVHV), Tarn_newRV_noinc(Tarn_newSVpvn("r", 1))};
    // Gives this value a string buffer, so that destroying it has a buffer to release besides its
    // body.
    Tarn_sv_setpvn(vals[4], "magic-less", 10);
    LvTYPE(vals[5]) = 't';
    for (SV *sv : vals)
        SvREFCNT_dec(sv);
    EXPECT_EQ(TL_sv_count, before);
    for (SV *sv : vals)
        EXPECT_EQ(SvFLAGS(sv), (U32)SVTYPE_FREE);
}

TEST(Destroy, FormatBodyComesFromTheHeap)
{
    /* A format has no body arena; a zeroed heap block is its body. */
    SV *fm = Tarn_newSV_type(SVt_PVFM);
    EXPECT_EQ(SvTYPE(fm), SVt_PVFM);
    EXPECT_EQ(CvROOT((CV *)fm), nullptr);
    EXPECT_EQ(CvDEPTH((CV *)fm), 0);
    CvDEPTH((CV *)fm) = 3; /* the last field is inside the block */
    /* Freeing hands back exactly the block that was allocated (the sanitizer build checks this),
       whether the format was made directly or upgraded from a string. */
    const IV before = TL_sv_count;
    SvREFCNT_dec(fm);
    SV *up = Tarn_newSVpvn("picture", 7);
    Tarn_sv_upgrade(up, SVt_PVFM);
    EXPECT_STREQ(SvPVX(up), "picture");
    SvREFCNT_dec(up);
    // The total was taken while fm was alive. The second format is made and freed after that, so
    // only fm accounts for the difference of one.
    EXPECT_EQ(TL_sv_count, before - 1);
}

TEST(Destroy, GlobalCleanMarksAndNeverReusesHeads)
{
    // Runs in a child process because the cleanup destroys every value of the interpreter. Success
    // needs three things: a and b are marked freed, kept is marked with one count left after
    // losing one, and neither a nor b appears on the free list. That list is linked through SvANY.
    // Any failure exits with 3.
    EXPECT_EXIT(
        {
            SV *a = Tarn_newSViv(1);
            SV *b = Tarn_newSVpvn("b", 1);
            SV *kept = Tarn_newSViv(2);
            SvREFCNT_inc(kept); /* survives one drop: still live, and marked */
            I32 n = Tarn_sv_clean_all();
            bool ok = n >= 3 && SvIS_FREED(a) && SvIS_FREED(b) && (SvFLAGS(kept) & SVf_BREAK) && SvREFCNT(kept) == 1;
            for (SV *p = TL_sv_root; p; p = (SV *)SvANY(p))
                if (p == a || p == b)
                    ok = false;
            exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

/* ---- Constructors. ---- */

TEST(Construct, StringsAndNumbers)
{
    // Here a length of 0 means "measure the string". For Tarn_newSVpvn further down, 0 is a real
    // length and gives a defined, empty string.
    SV *sv = Tarn_newSVpv("abc", 0);
    EXPECT_EQ(SvCUR(sv), 3u);
    EXPECT_STREQ(SvPVX(sv), "abc");
    SvREFCNT_dec(sv);
    sv = Tarn_newSVpv(nullptr, 0);
    EXPECT_FALSE(SvOK(sv));
    SvREFCNT_dec(sv);
    sv = Tarn_newSVpvn("", 0);
    EXPECT_TRUE(SvPOK(sv));
    EXPECT_EQ(SvCUR(sv), 0u);
    SvREFCNT_dec(sv);
    sv = Tarn_newSVpvn("a\0b", 3);
    EXPECT_EQ(SvCUR(sv), 3u);
    // The NUL inside the text counts as data; the one at index 3 is the terminator added after it.
    EXPECT_EQ(SvPVX(sv)[3], '\0');
    SvREFCNT_dec(sv);

    sv = Tarn_newSViv(IV_MIN);
    EXPECT_EQ(SvTYPE(sv), SVt_IV);
    EXPECT_EQ(SvIVX(sv), IV_MIN);
    SvREFCNT_dec(sv);
    sv = Tarn_newSVuv(UV_MAX);
    // UV_MAX does not fit in a signed integer, so the value must carry the unsigned mark to be
    // read correctly.
    EXPECT_TRUE(SvIsUV(sv));
    EXPECT_EQ(SvUVX(sv), UV_MAX);
    SvREFCNT_dec(sv);
    sv = Tarn_newSVnv(-0.5);
    EXPECT_EQ(SvTYPE(sv), SVt_NV);
    EXPECT_EQ(SvNVX(sv), -0.5);
    SvREFCNT_dec(sv);
    sv = Tarn_newSVpvf("%s-%d", "x", 42);
    EXPECT_STREQ(SvPVX(sv), "x-42");
    SvREFCNT_dec(sv);
}

TEST(Construct, FlagsMakeMortalsAndUTF8)
{
    const SSize_t ix = TL_tmps_ix;
    // The two bytes encode one character. With SVs_TEMP the new value is also put on the
    // temporaries stack, so there is no drop here: Tarn_free_tmps releases it.
    SV *sv = Tarn_newSVpvn_flags("\xc3\xa9", 2, SVs_TEMP | SVf_UTF8);
    EXPECT_TRUE(SvUTF8(sv));
    EXPECT_TRUE(SvTEMP(sv));
    EXPECT_EQ(TL_tmps_ix, ix + 1);
    EXPECT_EQ(TL_tmps_stack[TL_tmps_ix], sv);
    Tarn_free_tmps();
}

TEST(Construct, ReferenceTakesOverTheCountAndClearsTemp)
{
    SV *target = Tarn_sv_2mortal(Tarn_newSViv(3));
    // The first count belongs to the temporaries stack, so a second is needed for the reference to
    // take over. Without it, both would drop the same count.
    SvREFCNT_inc(target);
    SV *ref = Tarn_newRV_noinc(target);
    EXPECT_FALSE(SvTEMP(target));
    EXPECT_EQ(SvTYPE(ref), SVt_IV);
    EXPECT_EQ(SvREFCNT(target), 2u);
    Tarn_free_tmps();
    EXPECT_EQ(SvREFCNT(target), 1u);
    SvREFCNT_dec(ref);
}

TEST(Construct, CopiesAreIndependent)
{
    SV *orig = Tarn_newSVpvn("copy me", 7);
    SV *copy = Tarn_newSVsv(orig);
    EXPECT_NE(SvPVX(copy), SvPVX(orig));
    EXPECT_STREQ(SvPVX(copy), "copy me");
    SvREFCNT_dec(orig);
    // Reading the copy after the original is gone shows that it has its own buffer.
    EXPECT_STREQ(SvPVX(copy), "copy me");
    SvREFCNT_dec(copy);
    EXPECT_EQ(Tarn_newSVsv(nullptr), nullptr);

    SV *freed = Tarn_newSViv(1);
    SvREFCNT_dec(freed);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Tarn_newSVsv(freed), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("semi-panic: attempt to dup freed string"), std::string::npos) << err;
}

/* ---- Guarded memory. ---- */

TEST(Memory, ZeroSizesAndNulls)
{
    void *a = Tarn_safesysmalloc(0);
    void *b = Tarn_safesysmalloc(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    Tarn_safesysfree(a);
    Tarn_safesysfree(b);
    Tarn_safesysfree(nullptr);
    void *c = Tarn_safesysrealloc(nullptr, 16);
    EXPECT_NE(c, nullptr);
    // Size 0 frees c, so no separate free may follow.
    EXPECT_EQ(Tarn_safesysrealloc(c, 0), nullptr);
    // A count of 0 still gives one zeroed element, here eight readable bytes. An element size of 0
    // croaks instead, as calloc_zero_size shows.
    char *z = (char *)Tarn_safesyscalloc(0, 8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(z[i], 0);
    Tarn_safesysfree(z);
}

TEST(Memory, SavedStrings)
{
    EXPECT_EQ(Tarn_savepv(nullptr), nullptr);
    EXPECT_EQ(Tarn_savesharedpv(nullptr), nullptr);
    // A null source gives zeroed memory of the asked length plus one for the terminator, hence
    // five bytes checked for a length of 4.
    char *s = Tarn_savepvn(nullptr, 4);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(s[i], 0);
    Tarn_safesysfree(s);
    s = Tarn_savepvn("ab\0cd", 5);
    EXPECT_EQ(memcmp(s, "ab\0cd\0", 6), 0);
    Tarn_safesysfree(s);
    s = Tarn_savesharedpvn("xyz", 2);
    EXPECT_STREQ(s, "xy");
    // The shared copies are released with plain free, not with the guarded one used for the other
    // strings here.
    free(s);
    SV *sv = Tarn_newSViv(-12);
    s = Tarn_savesvpv(sv);
    EXPECT_STREQ(s, "-12");
    Tarn_safesysfree(s);
    SvREFCNT_dec(sv);
}

static void calloc_zero_size(void) { Tarn_safesyscalloc(5, 0); }
// 2 to the 63rd times 2 wraps around to 0 in 64 bits, so an unchecked product would ask for a tiny
// block.
static void calloc_overflow(void) { Tarn_safesyscalloc((size_t)1 << 63, 2); }

TEST(Memory, ZeroingAllocatorChecksTheProduct)
{
    EXPECT_EQ(croak_text(calloc_zero_size), "panic: memory wrap.\n");
    EXPECT_EQ(croak_text(calloc_overflow), "panic: memory wrap.\n");
}

TEST(Memory, NoMemOkReturnsNullAndKeepsTheOldBlock)
{
    char *p = (char *)Tarn_safesysmalloc(8);
    memcpy(p, "keepme!", 8);
    // While this is set, a failed request returns null instead of ending the process. It is
    // global, so it must be reset before other tests run.
    TL_nomemok = true;
    EXPECT_EQ(Tarn_safesysrealloc(p, (size_t)1 << 62), nullptr);
    EXPECT_EQ(Tarn_safesysmalloc((size_t)1 << 62), nullptr);
    TL_nomemok = false;
    // A failed resize must leave the old block untouched and still owned by the caller.
    EXPECT_STREQ(p, "keepme!");
    Tarn_safesysfree(p);
}

TEST(MemoryDeathTest, ExhaustionPrintsAndExitsWithOne)
{
    EXPECT_EXIT(Tarn_safesysmalloc((size_t)1 << 62), ::testing::ExitedWithCode(1), "Out of memory!\n");
}

/* ---- The pointer table. ---- */

TEST(PtrTable, StoreFetchSplitClear)
{
    struct ptr_tbl *t = Tarn_ptr_table_new();
    static char keys[4096];
    EXPECT_EQ(Tarn_ptr_table_fetch(t, &keys[1]), nullptr);
    Tarn_ptr_table_store(t, &keys[8], (void *)1);
    // Storing under a key already present replaces its value.
    Tarn_ptr_table_store(t, &keys[8], (void *)2);
    EXPECT_EQ(Tarn_ptr_table_fetch(t, &keys[8]), (void *)2);
    // Neighbouring byte addresses share a bucket in groups of eight, because the hash drops the
    // low three bits. This tests chains as well as splitting.
    for (int i = 0; i < 4096; i++)
        Tarn_ptr_table_store(t, &keys[i], &keys[4095 - i]);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(Tarn_ptr_table_fetch(t, &keys[i]), &keys[4095 - i]) << i;
    Tarn_ptr_table_clear(t);
    for (int i = 0; i < 4096; i += 7)
        EXPECT_EQ(Tarn_ptr_table_fetch(t, &keys[i]), nullptr);
    // Clearing removes the entries but leaves a table that can be filled again.
    Tarn_ptr_table_store(t, &keys[3], &keys[4]);
    EXPECT_EQ(Tarn_ptr_table_fetch(t, &keys[3]), &keys[4]);
    Tarn_ptr_table_free(t);
    Tarn_ptr_table_free(nullptr);
}

// Laid over the table's real structure to read its counters, so the order and types of these
// fields must match it. max is the bucket count minus one and doubles as the hash mask.
struct ptr_tbl_view {
    void **ary;
    UV max;
    UV items;
};

// Must compute the same bucket as the table, or the keys chosen below won't collide as planned.
// For address 0x2008 and max 511: 0x401 ^ 0x8 ^ 0 = 0x409, and masking leaves bucket 9.
static UV bucket_of(const void *p, UV max)
{
    const UV a = (UV)p;
    return ((a >> 3) ^ (a >> 10) ^ (a >> 20)) & max;
}

TEST(PtrTable, SplitsOnlyWhenAnOccupiedBucketOverflows)
{
    struct ptr_tbl *t = Tarn_ptr_table_new();
    ptr_tbl_view *v = (ptr_tbl_view *)t;
    EXPECT_EQ(v->max, 511u);
    static char keys[8 * 8192];
    std::vector<char *> distinct;
    std::set<UV> used;
    char *collider = nullptr;
    // Gathers 512 keys that each have a bucket to themselves, plus one key whose bucket was
    // already taken. Keys are eight bytes apart so that the bits dropped by the hash make no
    // difference.
    for (int i = 0; i < 8192 && (distinct.size() < 512 || !collider); i++) {
        char *k = &keys[8 * i];
        // insert reports through second whether the bucket is new, so one call both tests and
        // records it.
        if (used.insert(bucket_of(k, 511)).second) {
            if (distinct.size() < 512)
                distinct.push_back(k);
        } else if (!collider) {
            collider = k;
        }
    }
    ASSERT_EQ(distinct.size(), 512u);
    ASSERT_NE(collider, nullptr);
    for (char *k : distinct)
        Tarn_ptr_table_store(t, k, k + 1);
    EXPECT_EQ(v->items, 512u);
    EXPECT_EQ(v->max, 511u) << "512 entries in empty buckets do not split";
    // This 513th entry meets both conditions at once: the table is past its limit and the bucket
    // is occupied. The 512 buckets become 1024, and every older key must still be found.
    Tarn_ptr_table_store(t, collider, collider + 1);
    EXPECT_EQ(v->max, 1023u) << "an entry landing in a used bucket past the limit splits";
    for (char *k : distinct)
        EXPECT_EQ(Tarn_ptr_table_fetch(t, k), k + 1);
    EXPECT_EQ(Tarn_ptr_table_fetch(t, collider), collider + 1);
    Tarn_ptr_table_free(t);
}

TEST(Memory, DelimitedCopy)
{
    char buf[8];
    I32 len;
    const char a[] = "x,y";
    // The return value points at the delimiter that stopped the copy, or at the end of the source
    // if there was none.
    EXPECT_EQ(Tarn_delimcpy(buf, buf + sizeof buf, a, a + 3, ',', &len), a + 1);
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(len, 1);
    const char b[] = "\\,y";
    // A backslash before the delimiter makes it ordinary text and is itself left out, so three
    // source bytes become the two bytes of ",y".
    EXPECT_EQ(Tarn_delimcpy(buf, buf + sizeof buf, b, b + 3, ',', &len), b + 3);
    EXPECT_STREQ(buf, ",y");
    EXPECT_EQ(len, 2);
    char small[2];
    const char c[] = "abcde";
    Tarn_delimcpy(small, small + 2, c, c + 5, ',', &len);
    // The length reports all five bytes of the field although only two fit, so a caller can detect
    // a cut. No room is left for a terminator, hence memcmp.
    EXPECT_EQ(len, 5);
    EXPECT_EQ(memcmp(small, "ab", 2), 0);
    const char d[] = "ab\\";
    Tarn_delimcpy(buf, buf + sizeof buf, d, d + 3, ',', &len);
    EXPECT_STREQ(buf, "ab\\") << "a trailing backslash does not reach past the range";
}

TEST(LifecycleDeathTest, DestructionAtLevelOneFreesEverything)
{
    // Destruction takes down the whole interpreter, so it runs in a child process. The string is
    // left unfreed on purpose: both the arena list and the free list must be empty even so.
    EXPECT_EXIT(
        {
            SV *a = Tarn_newSVpvn("left over", 9);
            TARN_UNUSED(a);
            TL_tarn_destruct_level = 1;
            TL_exit_flags = 0;
            const int status = tarn_destruct(TL_curinterp);
            exit(status == 0 && TL_sv_arenaroot == nullptr && TL_sv_root == nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

/* What construction allocated outside the arenas goes too, so that a new interpreter in the same process
   starts clean and nothing is lost. */
TEST(LifecycleDeathTest, DestructionAtLevelOneReleasesLocaleNamesAndImmortalStrings)
{
    // had_names is read before destruction, so that the test can't pass merely because the names
    // and strings were never set.
    EXPECT_EXIT(
        {
            const bool had_names = TL_collation_name && TL_numeric_name && TL_sv_yes.sv_u.svu_pv;
            TL_tarn_destruct_level = 1;
            TL_exit_flags = 0;
            (void)tarn_destruct(TL_curinterp);
            exit(had_names && !TL_collation_name && !TL_numeric_name && !TL_sv_yes.sv_u.svu_pv
                         && !TL_sv_no.sv_u.svu_pv
                     ? 0
                     : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
