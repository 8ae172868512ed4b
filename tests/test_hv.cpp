// test_hv.cpp: hash tables, the shared string table, hint chains and statement labels.
#include "testutil.h"

#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/* Every test runs against a string table of its own, which must be empty again when the test's
   hashes and temporaries are gone: that is how leaked or over-released shared keys show. */
class Hash : public ::testing::Test {
protected:
    HV *saved_strtab = nullptr;
    void *saved_chunk = nullptr;

    void SetUp() override
    {
        saved_chunk = TL_nice_chunk;
        saved_strtab = TL_strtab;
        TL_strtab = (HV *)Tarn_newSV_type(SVt_PVHV);
        HvSHAREKEYS_off(TL_strtab);
        Tarn_hv_ksplit(TL_strtab, 512);
    }

    void TearDown() override
    {
        Tarn_free_tmps();
        HV *const table = TL_strtab;
        EXPECT_EQ(HvTOTALKEYS(table), 0u) << "every shared key released";
        EXPECT_EQ(HvFILL(table), 0u);
        TL_strtab = saved_strtab;
        if (HvTOTALKEYS(table) == 0)
            SvREFCNT_dec(table);
        /* Growth offers old bucket blocks for the next head arena; other tests expect none held. */
        if (TL_nice_chunk != saved_chunk) {
            Safefree(TL_nice_chunk);
            TL_nice_chunk = nullptr;
            TL_nice_chunk_size = 0;
        }
    }

    static HV *new_hv() { return (HV *)Tarn_newSV_type(SVt_PVHV); }

    static void store(HV *hv, const std::string &key, IV value)
    {
        ASSERT_NE(hv_store(hv, key.data(), (I32)key.size(), Tarn_newSViv(value), 0), nullptr);
    }

    static SV *fetch(HV *hv, const std::string &key)
    {
        SV **svp = hv_fetch(hv, key.data(), (I32)key.size(), 0);
        return svp ? *svp : nullptr;
    }

    static U32 bucket_of(const std::string &key, STRLEN max)
    {
        return Tarn_hash_oaat(key.data(), key.size(), (U32)TL_hash_seed) & (U32)max;
    }

    /* Keys "k0", "k1", ... chosen by the bucket they land in under mask max. */
    static std::vector<std::string> keys_where(STRLEN max, size_t want, bool (*pick)(U32 bucket, void *), void *ctx)
    {
        std::vector<std::string> keys;
        for (long i = 0; keys.size() < want; i++) {
            std::string k = "k" + std::to_string(i);
            if (pick(bucket_of(k, max), ctx))
                keys.push_back(k);
        }
        return keys;
    }
};

/* What a call of the engine that must croak wrote; a store is given an undefined value. */
static std::string croak_text(HV *hv, const char *key, int action)
{
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_hv_common_key_len(hv, key, (I32)strlen(key), action,
                                                (action & HVACT_STORE) ? &TL_sv_undef : nullptr, 0));
    return out;
}

/* Keys that land in buckets not taken yet. */
static bool pick_new_bucket(U32 bucket, void *ctx)
{
    auto *seen = (std::set<U32> *)ctx;
    return seen->insert(bucket).second;
}

static bool pick_bucket(U32 bucket, void *ctx)
{
    return bucket == *(U32 *)ctx;
}

TEST_F(Hash, GrowthThroughManySplitsKeepsEveryKey)
{
    HV *hv = new_hv();
    const int n = 100000;
    STRLEN last_max = HvMAX(hv);
    int splits = 0;
    for (int i = 0; i < n; i++) {
        store(hv, "key" + std::to_string(i), i);
        if (HvMAX(hv) != last_max) {
            EXPECT_EQ(HvMAX(hv), last_max * 2 + 1) << "each split doubles the buckets";
            last_max = HvMAX(hv);
            splits++;
        }
    }
    EXPECT_GE(splits, 13);
    EXPECT_EQ(HvTOTALKEYS(hv), (STRLEN)n);
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), (STRLEN)n) << "each key shared once";
    EXPECT_FALSE(HvREHASH(hv)) << "ordinary keys never trigger the second seed";

    STRLEN fill = 0;
    for (STRLEN i = 0; i <= HvMAX(hv); i++)
        fill += HvARRAY(hv)[i] != nullptr;
    EXPECT_EQ(HvFILL(hv), fill) << "FILL counts the non-empty buckets";

    for (int i = 0; i < n; i++) {
        SV *sv = fetch(hv, "key" + std::to_string(i));
        ASSERT_NE(sv, nullptr) << i;
        EXPECT_EQ(SvIVX(sv), i);
    }
    EXPECT_EQ(fetch(hv, "key" + std::to_string(n)), nullptr);
    SvREFCNT_dec(hv);
}

TEST_F(Hash, SplitOnlyWhenANewKeyJoinsAChainOfAFullTable)
{
    /* Eight keys each alone in its bucket fill the table without a split. */
    HV *hv = new_hv();
    std::set<U32> seen;
    std::vector<std::string> alone = keys_where(7, 8, pick_new_bucket, &seen);
    for (const auto &k : alone)
        store(hv, k, 1);
    EXPECT_EQ(HvMAX(hv), 7u) << "a key in an empty bucket never splits";
    EXPECT_EQ(HvTOTALKEYS(hv), 8u);
    EXPECT_EQ(HvFILL(hv), 8u);
    store(hv, "one more", 2);
    EXPECT_EQ(HvMAX(hv), 15u) << "a ninth key shares a bucket of a full table";
    SvREFCNT_dec(hv);

    /* Seven alone, then one colliding brings KEYS to 8 > MAX: split. */
    hv = new_hv();
    for (size_t i = 0; i < 7; i++)
        store(hv, alone[i], 1);
    U32 b = bucket_of(alone[0], 7);
    std::vector<std::string> same = keys_where(7, 2, pick_bucket, &b);
    store(hv, same[0] == alone[0] ? same[1] : same[0], 1);
    EXPECT_EQ(HvMAX(hv), 15u);
    EXPECT_EQ(HvTOTALKEYS(hv), 8u);
    SvREFCNT_dec(hv);
}

TEST_F(Hash, PresizingAndScalarValue)
{
    HV *hv = new_hv();
    Tarn_hv_ksplit(hv, 5);
    EXPECT_EQ(HvMAX(hv), 7u) << "no shrinking";
    Tarn_hv_ksplit(hv, 100);
    EXPECT_EQ(HvMAX(hv), 127u);

    SV *sc = Tarn_hv_scalar(hv);
    EXPECT_TRUE(SvIOK(sc));
    EXPECT_EQ(SvIVX(sc), 0);
    SvREFCNT_dec(hv);

    hv = new_hv();
    std::set<U32> seen;
    for (const auto &k : keys_where(7, 3, pick_new_bucket, &seen))
        store(hv, k, 0);
    sc = Tarn_hv_scalar(hv);
    STRLEN len;
    EXPECT_STREQ(SvPV(sc, len), "3/8");

    /* Pre-sizing a filled hash keeps every entry reachable. */
    Tarn_hv_ksplit(hv, 1000);
    EXPECT_EQ(HvMAX(hv), 1023u);
    EXPECT_EQ(HvFILL(hv), 3u);
    HE *he;
    int n = 0;
    Tarn_hv_iterinit(hv);
    while ((he = Tarn_hv_iternext_flags(hv, 0))) {
        EXPECT_NE(fetch(hv, std::string(HeKEY(he), HeKLEN(he))), nullptr);
        n++;
    }
    EXPECT_EQ(n, 3);
    SvREFCNT_dec(hv);
}

TEST_F(Hash, IterationSurvivesDeletingTheCurrentEntry)
{
    struct Case { const char *what; int action; };
    const Case cases[] = {
        {"delete returning the value", HVACT_DELETE},
        {"delete discarding the value", HVACT_DELETE | HVACT_DISCARD},
    };
    for (const Case &c : cases) {
        HV *hv = new_hv();
        const int n = 500;
        for (int i = 0; i < n; i++)
            store(hv, "e" + std::to_string(i), i);
        EXPECT_EQ(Tarn_hv_iterinit(hv), n);
        std::set<std::string> seen;
        HE *he;
        while ((he = Tarn_hv_iternext_flags(hv, 0))) {
            I32 len;
            const char *k = Tarn_hv_iterkey(he, &len);
            std::string key(k, (size_t)len);
            EXPECT_TRUE(seen.insert(key).second) << c.what << ": " << key << " seen twice";
            SV *val = Tarn_hv_iterval(hv, he);
            EXPECT_EQ(SvIVX(val), std::stoi(key.substr(1)));
            void *got = Tarn_hv_common_key_len(hv, key.data(), (I32)key.size(), c.action, nullptr, 0);
            if (c.action & HVACT_DISCARD)
                EXPECT_EQ(got, nullptr);
            else
                EXPECT_EQ(SvIVX((SV *)got), std::stoi(key.substr(1))) << "the deleted value, mortal";
            EXPECT_TRUE(HvLAZYDEL(hv)) << "the entry under the iterator waits";
            EXPECT_FALSE(hv_exists(hv, key.data(), (I32)key.size()));
        }
        EXPECT_EQ(seen.size(), (size_t)n) << c.what;
        EXPECT_EQ(HvTOTALKEYS(hv), 0u);
        EXPECT_FALSE(HvLAZYDEL(hv)) << "freed when the iterator moved on";
        SvREFCNT_dec(hv);
    }

    /* A lazily deleted entry is freed by restarting the iteration too. */
    HV *hv = new_hv();
    store(hv, "only", 1);
    Tarn_hv_iterinit(hv);
    HE *he = Tarn_hv_iternext_flags(hv, 0);
    ASSERT_NE(he, nullptr);
    Tarn_hv_common_key_len(hv, "only", 4, HVACT_DELETE | HVACT_DISCARD, nullptr, 0);
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 1u) << "the key lives while the iterator stands on it";
    Tarn_hv_iterinit(hv);
    EXPECT_FALSE(HvLAZYDEL(hv));
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 0u);
    SvREFCNT_dec(hv);
}

TEST_F(Hash, EntriesKeepTheirKeysHash)
{
    /* Every entry in the chains carries its key's hash, through splits, presizing, deletes and copies. */
    HV *hv = new_hv();
    for (int i = 0; i < 5000; i++)
        store(hv, "k" + std::to_string(i), i);
    for (int i = 0; i < 5000; i += 3)
        Tarn_hv_delete(hv, ("k" + std::to_string(i)).c_str(), (I32)("k" + std::to_string(i)).size(), G_DISCARD);
    Tarn_hv_ksplit(hv, 40000);
    HV *copy = Tarn_newHVhv(hv);
    for (HV *h : {hv, copy}) {
        size_t seen = 0;
        for (STRLEN i = 0; i <= HvMAX(h); i++)
            for (HE *he = HvARRAY(h)[i]; he; he = HeNEXT(he), seen++) {
                EXPECT_EQ(he->hent_hash, HeHASH(he)) << HeKEY(he);
                EXPECT_EQ(he->hent_hash & HvMAX(h), i) << "in the bucket of its hash: " << HeKEY(he);
            }
        EXPECT_EQ(seen, (size_t)HvTOTALKEYS(h));
    }
    /* The string table's entries are its own records, each in the bucket of its key's hash. */
    size_t seen = 0;
    for (STRLEN i = 0; i <= HvMAX(TL_strtab); i++)
        for (auto *e = (struct shared_he *)(void *)HvARRAY(TL_strtab)[i]; e; e = e->shared_he_next, seen++)
            EXPECT_EQ(HEK_HASH(&e->shared_he_hek) & HvMAX(TL_strtab), i) << HEK_KEY(&e->shared_he_hek);
    EXPECT_EQ(seen, (size_t)HvTOTALKEYS(TL_strtab));
    SvREFCNT_dec(copy);
    SvREFCNT_dec(hv);
}

TEST_F(Hash, RehashModeAfterOverlongChains)
{
    /* The normal seed is fixed (0), so keys can be chosen to collide: sixteen keys that share their low
       eleven hash bits stay in one chain through a split of a 1024-bucket table. */
    ASSERT_EQ(TL_hash_seed, 0u);
    const UV saved_seed = TL_rehash_seed;
    TL_rehash_seed = 0x5eed1234;

    U32 b = 42;
    std::vector<std::string> evil = keys_where(2047, 16, pick_bucket, &b);
    HV *hv = new_hv();
    Tarn_hv_ksplit(hv, 1024);
    for (size_t i = 0; i < 15; i++)
        store(hv, evil[i], (IV)i);
    EXPECT_FALSE(HvREHASH(hv)) << "fifteen in a chain is still tolerated";
    EXPECT_EQ(HvMAX(hv), 1023u);
    store(hv, evil[15], 15);
    EXPECT_EQ(HvMAX(hv), 2047u) << "the sixteenth splits";
    EXPECT_TRUE(HvREHASH(hv)) << "the split did not break the chain: second seed";
    EXPECT_FALSE(HvSHAREKEYS(hv));
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 0u) << "the shared keys were released for private copies";

    Tarn_hv_iterinit(hv);
    HE *he;
    while ((he = Tarn_hv_iternext_flags(hv, 0))) {
        EXPECT_TRUE(HeKFLAGS(he) & KEYF_REHASH);
        EXPECT_TRUE(HeKFLAGS(he) & KEYF_UNSHARED);
        EXPECT_EQ(HeHASH(he), Tarn_hash_oaat(HeKEY(he), (STRLEN)HeKLEN(he), (U32)TL_rehash_seed));
        EXPECT_EQ(he->hent_hash, HeHASH(he)) << "the entry's own copy of the hash follows the rehash";
    }
    for (size_t i = 0; i < evil.size(); i++) {
        SV *sv = fetch(hv, evil[i]);
        ASSERT_NE(sv, nullptr) << evil[i];
        EXPECT_EQ(SvIVX(sv), (IV)i);
    }

    /* A copy of a rehashed hash keeps its keys findable and frees cleanly. */
    HV *copy = Tarn_newHVhv(hv);
    for (size_t i = 0; i < evil.size(); i++)
        ASSERT_NE(fetch(copy, evil[i]), nullptr) << "copy: " << evil[i];
    std::string err;
    ::testing::internal::CaptureStderr();
    SvREFCNT_dec(copy);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");

    /* More colliding keys only make chains longer: no further split while not full. */
    std::vector<std::string> more = keys_where(2047, 40, pick_bucket, &b);
    for (const auto &k : more)
        store(hv, k, 0);
    EXPECT_EQ(HvMAX(hv), 2047u);
    for (const auto &k : more)
        EXPECT_NE(fetch(hv, k), nullptr);

    /* Clearing leaves rehash mode; the keys stay private. */
    Tarn_hv_clear(hv);
    EXPECT_FALSE(HvREHASH(hv));
    EXPECT_EQ(HvTOTALKEYS(hv), 0u);
    store(hv, "after", 1);
    EXPECT_NE(fetch(hv, "after"), nullptr);
    SvREFCNT_dec(hv);
    TL_rehash_seed = saved_seed;
}

TEST_F(Hash, PlaceholdersInRestrictedHashes)
{
    HV *hv = new_hv();
    store(hv, "a", 1);
    store(hv, "b", 2);
    SV *ro = Tarn_newSViv(3);
    SvREADONLY_on(ro);
    hv_store(hv, "ro", 2, ro, 0);
    SvREADONLY_on(hv);

    SV *del = hv_delete(hv, "a", 1, 0);
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(SvIVX(del), 1);
    EXPECT_EQ(Tarn_hv_placeholders_get(hv), 1);
    EXPECT_EQ(HvTOTALKEYS(hv), 3u) << "the key stays, as a placeholder";
    EXPECT_EQ(HvUSEDKEYS(hv), 2u);
    EXPECT_EQ(hv_fetch(hv, "a", 1, 0), nullptr) << "a deleted key reads as absent, without croaking";
    EXPECT_FALSE(hv_exists(hv, "a", 1));
    EXPECT_EQ(hv_delete(hv, "a", 1, 0), nullptr) << "already deleted";

    std::set<std::string> seen;
    Tarn_hv_iterinit(hv);
    for (HE *he; (he = Tarn_hv_iternext_flags(hv, 0));)
        seen.insert(std::string(HeKEY(he), HeKLEN(he)));
    EXPECT_EQ(seen, (std::set<std::string>{"b", "ro"}));
    int with_placeholders = 0;
    Tarn_hv_iterinit(hv);
    while (Tarn_hv_iternext_flags(hv, ITER_WANT_PLACEHOLDERS))
        with_placeholders++;
    EXPECT_EQ(with_placeholders, 3);

    /* An lvalue fetch of the deleted key brings it back undefined. */
    SV **svp = hv_fetch(hv, "a", 1, 1);
    ASSERT_NE(svp, nullptr);
    EXPECT_FALSE(SvOK(*svp));
    EXPECT_EQ(Tarn_hv_placeholders_get(hv), 0);
    hv_delete(hv, "a", 1, HVACT_DISCARD);
    store(hv, "a", 7);
    EXPECT_EQ(SvIVX(fetch(hv, "a")), 7) << "storing into a placeholder works";
    EXPECT_EQ(Tarn_hv_placeholders_get(hv), 0);

    struct Bad { const char *what; int action; const char *key; const char *message; };
    const Bad bad[] = {
        {"fetch", 0, "zz", "Attempt to access disallowed key 'zz' in a restricted hash"},
        {"store", HVACT_STORE, "zz", "Attempt to access disallowed key 'zz' in a restricted hash"},
        {"delete", HVACT_DELETE, "zz", "Attempt to delete disallowed key 'zz' from a restricted hash"},
        {"delete read-only", HVACT_DELETE, "ro", "Attempt to delete readonly key 'ro' from a restricted hash"},
    };
    for (const Bad &c : bad) {
        const std::string out = croak_text(hv, c.key, c.action);
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
    }
    EXPECT_FALSE(hv_exists(hv, "zz", 2)) << "exists never croaks";

    /* Clearing a restricted hash keeps the keys; a read-only value refuses. */
    std::string out;
    TARN_CROAK_TEXT(out, Tarn_hv_clear(hv));
    EXPECT_NE(out.find("Attempt to delete readonly key 'ro' from a restricted hash"), std::string::npos) << out;
    SvREADONLY_off(ro);
    Tarn_hv_clear(hv);
    EXPECT_EQ(HvTOTALKEYS(hv), 3u);
    EXPECT_EQ(Tarn_hv_placeholders_get(hv), 3);
    EXPECT_EQ(HvUSEDKEYS(hv), 0u);
    Tarn_hv_clear_placeholders(hv);
    EXPECT_EQ(HvTOTALKEYS(hv), 0u);
    EXPECT_EQ(HvFILL(hv), 0u);
    EXPECT_EQ(Tarn_hv_placeholders_get(hv), 0);
    SvREFCNT_dec(hv);
}

TEST_F(Hash, SharedKeysAreCountedAndReleased)
{
    HEK *one = Tarn_share_hek("shared", 6, Tarn_hash_oaat("shared", 6, 0));
    HEK *two = Tarn_share_hek("shared", 6, Tarn_hash_oaat("shared", 6, 0));
    EXPECT_EQ(one, two);
    EXPECT_EQ(SHARED_HEK_COUNT(one), 2u);
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 1u);

    /* Two hashes with the same keys hold the same records. */
    HV *h1 = new_hv(), *h2 = new_hv();
    for (int i = 0; i < 50; i++) {
        store(h1, "s" + std::to_string(i), i);
        store(h2, "s" + std::to_string(i), -i);
    }
    store(h1, "shared", 0);
    EXPECT_EQ(SHARED_HEK_COUNT(one), 3u);
    HE *e1 = (HE *)Tarn_hv_common(h1, nullptr, "s7", 2, 0, 0, nullptr, 0);
    HE *e2 = (HE *)Tarn_hv_common(h2, nullptr, "s7", 2, 0, 0, nullptr, 0);
    ASSERT_TRUE(e1 && e2);
    EXPECT_EQ(HeKEY_hek(e1), HeKEY_hek(e2));
    EXPECT_EQ(SHARED_HEK_COUNT(HeKEY_hek(e1)), 2u);
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 51u);

    /* A key value made from an entry shares the key and carries its hash. */
    SV *keysv = Tarn_hv_iterkeysv(e1);
    EXPECT_TRUE(SvIsCOW_shared_hash(keysv));
    EXPECT_EQ(SHARED_HEK_COUNT(HeKEY_hek(e1)), 3u);
    HE *by_sv = (HE *)Tarn_hv_common(h2, keysv, nullptr, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(by_sv, e2);

    SvREFCNT_dec(h1);
    EXPECT_EQ(SHARED_HEK_COUNT(one), 2u);
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 51u) << "h2 and the key value still hold them";
    SvREFCNT_dec(h2);
    Tarn_free_tmps();
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 1u);
    Tarn_unshare_hek(one);
    Tarn_unsharepvn("shared", 6, Tarn_hash_oaat("shared", 6, 0));
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 0u);

    /* Releasing what was never shared warns and changes nothing. */
    ::testing::internal::CaptureStderr();
    Tarn_unsharepvn("never", 5, Tarn_hash_oaat("never", 5, 0));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Attempt to free non-existent shared string 'never'"), std::string::npos) << err;
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 0u);

    /* The table itself refuses the engine's stores and deletes. */
    struct Refusal { int action; const char *word; };
    const Refusal refusals[] = {{HVACT_STORE, "store"}, {HVACT_LVALUE, "fetch"}, {HVACT_DELETE, "delete"}};
    HEK *x = Tarn_share_hek("x", 1, Tarn_hash_oaat("x", 1, 0));
    for (const Refusal &r : refusals) {
        for (const char *key : {"x", "new"}) {
            if ((r.action & HVACT_DELETE) && strEQ(key, "new"))
                continue; /* deleting an absent key is no change */
            const std::string out = croak_text(TL_strtab, key, r.action);
            EXPECT_NE(out.find(std::string("Cannot modify shared string table in hv_") + r.word), std::string::npos)
                << key << ": " << out;
        }
    }
    EXPECT_EQ(SHARED_HEK_COUNT(x), 1u) << "the refusals left the count alone";
    Tarn_unshare_hek(x);
}

TEST_F(Hash, StringTableGrowsByTheSameRule)
{
    /* 511 keys alone in their buckets, then one that lands in the last empty bucket: no split;
       then one that joins a chain with KEYS above MAX: the table doubles. */
    ASSERT_EQ(HvMAX(TL_strtab), 511u);
    std::set<U32> seen;
    std::vector<std::string> keys = keys_where(511, 512, pick_new_bucket, &seen);
    std::vector<HEK *> heks;
    for (const auto &k : keys)
        heks.push_back(Tarn_share_hek(k.data(), (I32)k.size(), Tarn_hash_oaat(k.data(), k.size(), 0)));
    EXPECT_EQ(HvMAX(TL_strtab), 511u);
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 512u);
    heks.push_back(Tarn_share_hek("joins", 5, Tarn_hash_oaat("joins", 5, 0)));
    EXPECT_EQ(HvMAX(TL_strtab), 1023u);
    for (HEK *hek : heks)
        Tarn_unshare_hek(hek);
}

static HEK *share(const std::string &k)
{
    return Tarn_share_hek(k.data(), (I32)k.size(), Tarn_hash_oaat(k.data(), k.size(), 0));
}

/* The number of buckets of the string table that hold entries, and whether each entry lies in the bucket
   of its key's hash. */
static STRLEN strtab_filled_buckets(bool *placed)
{
    STRLEN filled = 0;
    *placed = true;
    for (STRLEN i = 0; i <= HvMAX(TL_strtab); i++) {
        auto *e = (struct shared_he *)(void *)HvARRAY(TL_strtab)[i];
        filled += e != nullptr;
        for (; e; e = e->shared_he_next)
            *placed = *placed && (HEK_HASH(&e->shared_he_hek) & HvMAX(TL_strtab)) == i;
    }
    return filled;
}

TEST_F(Hash, StringTableEntriesReuseSlotsOfTheirSize)
{
    /* A released entry's slot is the next one handed out for a key of the same size class (the keys of
       up to 42 bytes, 8 to a class), never for a key of another class; each key reads back whole. */
    for (size_t len = 0; len <= 42; len++) {
        const std::string a(len, 'a'), b(len, 'b');
        HEK *const first = share(a);
        EXPECT_EQ(std::string(HEK_KEY(first), HEK_LEN(first)), a);
        EXPECT_EQ(HEK_KEY(first)[len], '\0');
        Tarn_unshare_hek(first);
        HEK *const again = share(b);
        EXPECT_EQ(again, first) << "the same slot, length " << len;
        EXPECT_EQ(std::string(HEK_KEY(again), HEK_LEN(again)), b);
        if (len + 8 <= 42) {
            Tarn_unshare_hek(again);
            HEK *const longer = share(std::string(len + 8, 'c'));
            EXPECT_NE(longer, again) << "another size class, length " << len + 8;
            Tarn_unshare_hek(longer);
        } else {
            Tarn_unshare_hek(again);
        }
    }
    /* Keys past the slots take system blocks and are counted and released the same way. */
    for (size_t len : {43, 44, 64, 100, 5000}) {
        const std::string k(len, 'L');
        HEK *const one = share(k);
        EXPECT_EQ(share(k), one);
        EXPECT_EQ(SHARED_HEK_COUNT(one), 2u);
        EXPECT_EQ(std::string(HEK_KEY(one), HEK_LEN(one)), k);
        Tarn_unshare_hek(one);
        Tarn_unshare_hek(one);
    }
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 0u);
}

TEST_F(Hash, StringTableKeepsItsKeysThroughGrowthAndPresizing)
{
    /* Splits and a presizing move entries between buckets: each stays found, in its hash's bucket, and the
       count of filled buckets stays true (the tear-down checks it reaches 0). */
    std::vector<std::string> keys;
    std::vector<HEK *> heks;
    for (int i = 0; i < 3000; i++) {
        keys.push_back(std::string((size_t)(i % 50), 'p') + std::to_string(i));
        heks.push_back(share(keys.back()));
    }
    EXPECT_GT(HvMAX(TL_strtab), 511u) << "grown by splits";
    bool placed;
    EXPECT_EQ(strtab_filled_buckets(&placed), HvFILL(TL_strtab));
    EXPECT_TRUE(placed);
    Tarn_hv_ksplit(TL_strtab, 20000);
    EXPECT_EQ(HvMAX(TL_strtab), 32767u);
    EXPECT_EQ(strtab_filled_buckets(&placed), HvFILL(TL_strtab));
    EXPECT_TRUE(placed) << "after presizing";
    for (size_t i = 0; i < keys.size(); i++)
        EXPECT_EQ(share(keys[i]), heks[i]) << keys[i];
    for (int round = 0; round < 2; round++)
        for (HEK *hek : heks)
            Tarn_unshare_hek(hek);
}

TEST_F(Hash, AStringTableCountAtItsLimitStays)
{
    /* A count that would wrap stays at its limit: the key is then kept, never freed while referenced. */
    HEK *const hek = share("limit");
    SHARED_HEK_COUNT(hek) = U32_MAX - 1;
    EXPECT_EQ(Tarn_share_hek_hek(hek), hek);
    EXPECT_EQ(SHARED_HEK_COUNT(hek), U32_MAX);
    EXPECT_EQ(share("limit"), hek);
    EXPECT_EQ(SHARED_HEK_COUNT(hek), U32_MAX);
    Tarn_unshare_hek(hek);
    Tarn_unsharepvn("limit", 5, Tarn_hash_oaat("limit", 5, 0));
    EXPECT_EQ(SHARED_HEK_COUNT(hek), U32_MAX);
    EXPECT_EQ(HvTOTALKEYS(TL_strtab), 1u);
    SHARED_HEK_COUNT(hek) = 1; /* the test's own key: released as a normal one */
    Tarn_unshare_hek(hek);
}

/* Ending the interpreter frees every entry left in the string table, in slots or system blocks, and forgets
   the free slots, whose arenas went with the others. */
TEST(StringTableDeathTest, DestructionFreesEveryEntry)
{
    EXPECT_EXIT(
        {
            for (size_t len : {1, 9, 20, 42, 43, 300})
                (void)share(std::string(len, 'z'));
            Tarn_unshare_hek(share("released"));
            TL_tarn_destruct_level = 1;
            TL_exit_flags = 0;
            (void)tarn_destruct(TL_curinterp);
            bool forgotten = TL_strtab == nullptr;
            for (void *slots : TL_strtab_slots)
                forgotten = forgotten && slots == nullptr;
            exit(forgotten ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

#if defined(__SANITIZE_ADDRESS__)
static void S_read_released_key(void)
{
    HEK *const hek = share("released key");
    Tarn_unshare_hek(hek);
    volatile char c = HEK_KEY(hek)[0];
    (void)c;
}

TEST(StringTableDeathTest, TheSanitizerSeesAReleasedKeyRead)
{
    EXPECT_DEATH(S_read_released_key(), "use-after-poison");
}
#endif

TEST_F(Hash, KeysThatDifferOnlyInTheirUtf8Flag)
{
    HV *hv = new_hv();
    /* "café" given as UTF-8 fits in bytes: stored downgraded, found by either form. */
    const char *cafe_utf8 = "caf\xc3\xa9";
    const char *cafe_bytes = "caf\xe9";
    ASSERT_NE(hv_store(hv, cafe_utf8, -5, Tarn_newSViv(1), 0), nullptr);
    HE *he = (HE *)Tarn_hv_common(hv, nullptr, cafe_bytes, 4, 0, 0, nullptr, 0);
    ASSERT_NE(he, nullptr) << "found by the byte form";
    EXPECT_EQ(HeKLEN(he), 4);
    EXPECT_TRUE(HeKWASUTF8(he));
    EXPECT_FALSE(HeKUTF8(he));
    EXPECT_TRUE(HvHASKFLAGS(hv));
    EXPECT_NE(hv_fetch(hv, cafe_utf8, -5, 0), nullptr) << "and by the UTF-8 form";
    SV *keysv = Tarn_hv_iterkeysv(he);
    EXPECT_TRUE(SvUTF8(keysv)) << "the key reads back as it was given";
    EXPECT_EQ(std::string(SvPVX(keysv), SvCUR(keysv)), cafe_utf8);

    /* Assigning through the byte form makes it a byte key. */
    hv_store(hv, cafe_bytes, 4, Tarn_newSViv(2), 0);
    EXPECT_EQ(HvTOTALKEYS(hv), 1u);
    EXPECT_FALSE(HeKWASUTF8(he));
    EXPECT_EQ(SvIVX(fetch(hv, cafe_bytes)), 2);

    /* "€" cannot be bytes: its UTF-8 bytes as a byte key are another key. */
    const char *euro = "\xe2\x82\xac";
    hv_store(hv, euro, -3, Tarn_newSViv(3), 0);
    hv_store(hv, euro, 3, Tarn_newSViv(4), 0);
    EXPECT_EQ(HvTOTALKEYS(hv), 3u);
    EXPECT_EQ(SvIVX(*hv_fetch(hv, euro, -3, 0)), 3);
    EXPECT_EQ(SvIVX(*hv_fetch(hv, euro, 3, 0)), 4);
    hv_delete(hv, euro, -3, HVACT_DISCARD);
    EXPECT_EQ(hv_fetch(hv, euro, -3, 0), nullptr);
    EXPECT_NE(hv_fetch(hv, euro, 3, 0), nullptr);

    /* The string table keeps a once-UTF-8 key apart from the same bytes given as bytes. */
    HEK *w = Tarn_share_hek(cafe_utf8, -5, Tarn_hash_oaat(cafe_bytes, 4, 0));
    HEK *b = Tarn_share_hek(cafe_bytes, 4, Tarn_hash_oaat(cafe_bytes, 4, 0));
    EXPECT_NE(w, b);
    EXPECT_EQ(HEK_FLAGS(w), KEYF_WASUTF8);
    EXPECT_EQ(HEK_FLAGS(b), 0);
    Tarn_unshare_hek(w);
    Tarn_unshare_hek(b);
    SvREFCNT_dec(hv);
}

TEST_F(Hash, CopiesAndUndef)
{
    HV *hv = new_hv();
    for (int i = 0; i < 40; i++)
        store(hv, "c" + std::to_string(i), i);
    hv_store(hv, "undef", 5, &TL_sv_undef, 0);
    HV *copy = Tarn_newHVhv(hv);
    EXPECT_EQ(HvMAX(copy), HvMAX(hv));
    EXPECT_EQ(HvFILL(copy), HvFILL(hv));
    EXPECT_EQ(HvTOTALKEYS(copy), HvTOTALKEYS(hv));
    for (int i = 0; i < 40; i++) {
        SV *a = fetch(hv, "c" + std::to_string(i)), *b = fetch(copy, "c" + std::to_string(i));
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b) << "values are copied";
        EXPECT_EQ(SvIVX(b), i);
    }
    EXPECT_EQ(fetch(copy, "undef"), &TL_sv_undef) << "immortals are stored as they are";
    SvREFCNT_dec(copy);

    /* The hints copy: every value its own, marked with its key; the hash marked as the hints. */
    HV *hints = Tarn_hv_copy_hints_hv(hv);
    EXPECT_NE(Tarn_mg_find((SV *)hints, TARN_MAGIC_hints), nullptr);
    EXPECT_EQ(HvTOTALKEYS(hints), 41u);
    SV *h = fetch(hints, "undef");
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, &TL_sv_undef) << "a hints value carries magic, so it is never the immortal";
    MAGIC *mg = Tarn_mg_find(h, TARN_MAGIC_hintselem);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(mg->mg_len, KEYLEN_SV);
    STRLEN len;
    EXPECT_STREQ(SvPV((SV *)mg->mg_ptr, len), "undef");
    SvREFCNT_dec(hints);

    /* A magical source is copied through its iterator: a restricted hash's placeholders stay behind. */
    HV *locked = Tarn_newHVhv(hv);
    SvREADONLY_on(locked);
    hv_delete(locked, "c0", 2, HVACT_DISCARD);
    copy = Tarn_newHVhv(locked);
    EXPECT_EQ(HvTOTALKEYS(copy), 40u);
    EXPECT_EQ(fetch(copy, "c0"), nullptr);
    EXPECT_FALSE(SvREADONLY(copy));
    EXPECT_LE(HvMAX(copy), HvMAX(locked));
    EXPECT_EQ(HvRITER_get(locked), -1) << "the source's iterator is put back";
    SvREFCNT_dec(copy);
    SvREFCNT_dec(locked);

    /* Names are shared keys; a new name releases the old one. (Clearing a named hash needs the
       method-resolution code, which is not built yet.) */
    Tarn_hv_name_set(hv, "Some::Pkg", 9, 0);
    EXPECT_STREQ(Tarn_hv_name(hv), "Some::Pkg");
    Tarn_hv_name_set(hv, "Other", 5, 0);
    EXPECT_STREQ(Tarn_hv_name(hv), "Other");
    Tarn_hv_name_set(hv, nullptr, 0, 0);
    EXPECT_EQ(Tarn_hv_name(hv), nullptr);

    Tarn_hv_ksplit(hv, 256);
    Tarn_hv_iterinit(hv);
    Tarn_hv_iternext_flags(hv, 0);
    Tarn_hv_clear(hv);
    EXPECT_EQ(HvTOTALKEYS(hv), 0u);
    EXPECT_EQ(HvFILL(hv), 0u);
    EXPECT_EQ(HvMAX(hv), 255u) << "clearing keeps the buckets";
    EXPECT_EQ(HvEITER_get(hv), nullptr);
    EXPECT_EQ(HvRITER_get(hv), -1);
    store(hv, "again", 1);
    Tarn_hv_undef(hv);
    EXPECT_EQ(HvARRAY(hv), nullptr);
    EXPECT_EQ(HvMAX(hv), 7u);
    EXPECT_FALSE(SvOOK(hv));
    store(hv, "after undef", 1);
    EXPECT_NE(fetch(hv, "after undef"), nullptr);
    SvREFCNT_dec(hv);

    std::string out;
    TARN_CROAK_TEXT(out, Tarn_hv_iterinit(nullptr));
    EXPECT_NE(out.find("Bad hash"), std::string::npos);
}

/* ---- Hint chains and labels. ---- */

static SV *mortal_pv(const char *s, bool utf8 = false)
{
    return Tarn_newSVpvn_flags(s, strlen(s), SVs_TEMP | (utf8 ? SVf_UTF8 : 0));
}

static SV *hint_fetch(const struct refcounted_he *chain, const char *key)
{
    return Tarn_refcounted_he_fetch(chain, nullptr, key, strlen(key), 0, 0);
}

TEST_F(Hash, HintChainsKeepTheNewestValue)
{
    SV *uv = Tarn_sv_2mortal(Tarn_newSVuv(UV_MAX));
    struct refcounted_he *c = Tarn_refcounted_he_new(nullptr, mortal_pv("strict"), Tarn_sv_2mortal(Tarn_newSViv(-5)));
    c = Tarn_refcounted_he_new(c, mortal_pv("name"), mortal_pv("first"));
    c = Tarn_refcounted_he_new(c, mortal_pv("big"), uv);
    c = Tarn_refcounted_he_new(c, mortal_pv("nothing"), &TL_sv_undef);
    c = Tarn_refcounted_he_new(c, mortal_pv("name"), mortal_pv("second"));
    c = Tarn_refcounted_he_new(c, mortal_pv("strict"), &TL_sv_placeholder);

    SV *v = hint_fetch(c, "name");
    STRLEN len;
    EXPECT_STREQ(SvPV(v, len), "second") << "the newest node wins";
    EXPECT_TRUE(SvREADONLY(v));
    EXPECT_EQ(hint_fetch(c, "strict"), &TL_sv_placeholder) << "deleted";
    EXPECT_EQ(hint_fetch(c, "absent"), &TL_sv_placeholder);
    v = hint_fetch(c, "big");
    EXPECT_TRUE(SvIsUV(v));
    EXPECT_EQ(SvUVX(v), UV_MAX);
    EXPECT_FALSE(SvOK(hint_fetch(c, "nothing")));
    EXPECT_EQ(Tarn_refcounted_he_fetch(c, mortal_pv("name"), nullptr, 0, 0, 0) != &TL_sv_placeholder, true);

    HV *hv = Tarn_refcounted_he_chain_2hv(c);
    EXPECT_EQ(HvTOTALKEYS(hv), 3u) << "name, big and nothing; strict was deleted";
    EXPECT_STREQ(SvPV(fetch(hv, "name"), len), "second");
    EXPECT_EQ(fetch(hv, "strict"), nullptr);
    EXPECT_EQ(SvUVX(fetch(hv, "big")), UV_MAX);
    EXPECT_TRUE(HvHASKFLAGS(hv));
    SvREFCNT_dec(hv);

    /* A node shared by two chains outlives the first chain's release. */
    struct refcounted_he *shared = c;
    shared->refcounted_he_refcnt++;
    struct refcounted_he *other = Tarn_refcounted_he_new(shared, mortal_pv("x"), mortal_pv("y"));
    Tarn_refcounted_he_free(c);
    EXPECT_EQ(shared->refcounted_he_refcnt, 1u) << "only the first chain's reference went";
    EXPECT_STREQ(SvPV(hint_fetch(other, "name"), len), "second");
    Tarn_refcounted_he_free(other);
    Tarn_refcounted_he_free(nullptr);

    /* An unknown value type is reported. */
    struct refcounted_he *bad = Tarn_refcounted_he_new(nullptr, mortal_pv("k"), &TL_sv_undef);
    bad->refcounted_he_data[0] = 0x60;
    std::string out;
    TARN_CROAK_TEXT(out, hint_fetch(bad, "k"));
    EXPECT_NE(out.find("panic: refcounted_he_value bad flags 60"), std::string::npos) << out;
    bad->refcounted_he_data[0] = 0;
    Tarn_refcounted_he_free(bad);
}

TEST_F(Hash, HintKeysGivenAsUtf8AreFoundAsStored)
{
    /* A Latin-1 key given as UTF-8 is stored downgraded; a pragma asking with the same UTF-8 key must
       find what it stored, and so must the byte form. */
    struct refcounted_he *c = Tarn_refcounted_he_new(nullptr, mortal_pv("caf\xc3\xa9", true), Tarn_sv_2mortal(Tarn_newSViv(1)));
    EXPECT_TRUE(HEK_FLAGS(c->refcounted_he_hek) & KEYF_WASUTF8);
    EXPECT_EQ(HEK_LEN(c->refcounted_he_hek), 4);
    SV *by_utf8 = Tarn_refcounted_he_fetch(c, mortal_pv("caf\xc3\xa9", true), nullptr, 0, 0, 0);
    ASSERT_NE(by_utf8, &TL_sv_placeholder) << "found by its UTF-8 form";
    EXPECT_EQ(SvIVX(by_utf8), 1);
    EXPECT_NE(Tarn_refcounted_he_fetch(c, nullptr, "caf\xc3\xa9", 5, KEYF_UTF8, 0), &TL_sv_placeholder);
    EXPECT_NE(hint_fetch(c, "caf\xe9"), &TL_sv_placeholder) << "found by its byte form";

    /* A key above Latin-1 stays UTF-8 and differs from its bytes taken as bytes. */
    c = Tarn_refcounted_he_new(c, mortal_pv("\xe2\x82\xac", true), Tarn_sv_2mortal(Tarn_newSViv(2)));
    EXPECT_EQ(hint_fetch(c, "\xe2\x82\xac"), &TL_sv_placeholder);
    EXPECT_NE(Tarn_refcounted_he_fetch(c, mortal_pv("\xe2\x82\xac", true), nullptr, 0, 0, 0), &TL_sv_placeholder);
    Tarn_refcounted_he_free(c);
}

TEST_F(Hash, StatementLabels)
{
    struct Case { const char *label; U32 flags; };
    const Case cases[] = {{"OUTER", 0}, {"\xc3\xa9t\xc3\xa9", SVf_UTF8}};
    for (const Case &lc : cases) {
        struct refcounted_he *hints = Tarn_refcounted_he_new(nullptr, mortal_pv("h"), mortal_pv("v"));
        EXPECT_EQ(Tarn_fetch_cop_label(hints, nullptr, nullptr), nullptr) << "a hint node is no label";
        struct refcounted_he *c = Tarn_store_cop_label(hints, lc.label, lc.flags);
        STRLEN len = 0;
        U32 flags = 99;
        const char *got = Tarn_fetch_cop_label(c, &len, &flags);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, lc.label);
        EXPECT_EQ(len, strlen(lc.label));
        EXPECT_EQ(flags, lc.flags) << "the label keeps its UTF-8 flag";
        EXPECT_STREQ(Tarn_fetch_cop_label(c, nullptr, nullptr), lc.label);

        /* A hint pushed in front hides the label. */
        struct refcounted_he *d = Tarn_refcounted_he_new(c, mortal_pv("h2"), mortal_pv("v2"));
        EXPECT_EQ(Tarn_fetch_cop_label(d, nullptr, nullptr), nullptr);
        Tarn_refcounted_he_free(d);
    }
    EXPECT_EQ(Tarn_fetch_cop_label(nullptr, nullptr, nullptr), nullptr);
    /* A ':' key holding a number is not a label. */
    struct refcounted_he *n = Tarn_refcounted_he_new(nullptr, mortal_pv(":"), Tarn_sv_2mortal(Tarn_newSViv(3)));
    EXPECT_EQ(Tarn_fetch_cop_label(n, nullptr, nullptr), nullptr);
    Tarn_refcounted_he_free(n);
}

TEST_F(Hash, MagicalHashesCopyTheirMagicToElements)
{
    /* An upper-case magic on the hash gives each stored element the lower-case one with its key. */
    HV *env = new_hv();
    Tarn_sv_magic((SV *)env, nullptr, TARN_MAGIC_env, nullptr, 0);
    SV *val = Tarn_newSVpvn("/bin", 4);
    ASSERT_NE(hv_store(env, "PATH", 4, val, 0), nullptr);
    MAGIC *mg = Tarn_mg_find(val, TARN_MAGIC_envelem);
    ASSERT_NE(mg, nullptr);
    EXPECT_EQ(std::string(mg->mg_ptr, (size_t)mg->mg_len), "PATH");
    EXPECT_EQ(fetch(env, "PATH"), val);
    SvREFCNT_dec(env);

    /* A tied hash: a fetch gives a proxy element in a pooled entry; anything else asks the tie object,
       here a plain number whose method call is refused. */
    HV *tied = new_hv();
    SV *obj = Tarn_newSViv(0);
    Tarn_sv_magic((SV *)tied, obj, TARN_MAGIC_tied, nullptr, 0);
    HE *he = (HE *)Tarn_hv_common(tied, nullptr, "k", 1, 0, 0, nullptr, 0);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(HeKLEN(he), KEYLEN_SV);
    STRLEN len;
    EXPECT_STREQ(SvPV(HeSVKEY(he), len), "k");
    SV *proxy = HeVAL(he);
    EXPECT_EQ(SvTYPE(proxy), SVt_PVLV);
    EXPECT_EQ(LvTYPE(proxy), 'T');
    MAGIC *elem = Tarn_mg_find(proxy, TARN_MAGIC_tiedelem);
    ASSERT_NE(elem, nullptr);
    EXPECT_EQ(elem->mg_obj, obj);
    EXPECT_EQ(HvARRAY(tied), nullptr) << "nothing is stored in a tied hash itself";
    Tarn_free_tmps();
    EXPECT_EQ(TL_hv_fetch_ent_mh, he) << "freeing the proxy returns its entry to the pool";
    Tarn_free_tied_hv_pool();
    EXPECT_EQ(TL_hv_fetch_ent_mh, nullptr);

    std::string out = croak_text(tied, "k", HVACT_EXISTS);
    EXPECT_NE(out.find("Can't call method \"EXISTS\""), std::string::npos) << out;
    SvREFCNT_dec(tied);
    SvREFCNT_dec(obj);
}

#if !defined(__SANITIZE_ADDRESS__) /* the sanitizer's shadow memory does not fit under a capped address space */
TEST_F(Hash, GrowthWithoutMemoryKeepsTheOldBuckets)
{
    /* In a child whose address space is capped, a bucket array of a billion buckets cannot be had: the
       hash keeps the buckets it had, every key still there, and the allocator's refusal is no exit. */
    HV *hv = new_hv();
    for (int i = 0; i < 100; i++)
        store(hv, "n" + std::to_string(i), i);
    const STRLEN max = HvMAX(hv);
    HE **const array = HvARRAY(hv);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit rl;
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = (rlim_t)4 << 30;
        setrlimit(RLIMIT_AS, &rl);
        Tarn_hv_ksplit(hv, (IV)1 << 30);
        bool ok = HvMAX(hv) == max && HvARRAY(hv) == array && !TL_nomemok;
        for (int i = 0; i < 100 && ok; i++)
            ok = fetch(hv, "n" + std::to_string(i)) != nullptr;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    SvREFCNT_dec(hv);
}
#endif
