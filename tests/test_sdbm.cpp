// test_sdbm.cpp: the page-splitting database library of ext/Splitpage: its hash, the page operations, and
// many keys stored, deleted and stored again with each split's pages read back from the files and checked
// by a reader of the format written here, apart from the library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../ext/Splitpage/sdbm/sdbm.h"

namespace {

datum D(const std::string &s)
{
    datum d;
    d.dptr = const_cast<char *>(s.data());
    d.dsize = (int)s.size();
    return d;
}

std::string S(datum d)
{
    return d.dptr ? std::string(d.dptr, (size_t)d.dsize) : std::string("<null>");
}

/* A fresh database name in a directory of its own, removed afterwards. */
class Sdbm : public ::testing::Test {
protected:
    std::string dir, name;
    void SetUp() override
    {
        char tmpl[] = "/tmp/tarn-sdbm-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        name = dir + "/db";
    }
    void TearDown() override
    {
        unlink((name + ".dir").c_str());
        unlink((name + ".pag").c_str());
        rmdir(dir.c_str());
    }
    std::string file(const char *suffix)
    {
        FILE *f = std::fopen((name + suffix).c_str(), "rb");
        std::string out;
        if (!f)
            return out;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }
};

/* ---- A reader of the format, apart from the library. ---- */

int16_t slot(const std::string &page, int i)
{
    int16_t v;
    std::memcpy(&v, page.data() + 2 * i, 2);
    return v;
}

uint64_t hash_of(const std::string &k)
{
    uint64_t h = 0;
    for (unsigned char c : k)
        h = (uint64_t)(int64_t)(signed char)c + 65599 * h;
    return h;
}

/* The page a hash leads to through the directory bits in dirfile. */
uint64_t page_of(const std::string &dirfile, uint64_t hash)
{
    uint64_t d = 0;
    int h = 0;
    const uint64_t bits = dirfile.size() * 8;
    while (d < bits && (dirfile[d / 8] >> (d % 8) & 1)) {
        d = 2 * d + ((hash >> h) & 1 ? 2 : 1);
        h++;
    }
    return hash & ((uint64_t(1) << h) - 1);
}

/* The pairs of page p; fails the test when the page breaks the format or holds a key that the directory
   sends elsewhere. */
std::vector<std::pair<std::string, std::string>> check_page(int pagfd, const std::string &dirfile, uint64_t p)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string page(1024, '\0');
    EXPECT_GE(pread(pagfd, &page[0], 1024, (off_t)(p * 1024)), 0);
    const int n = slot(page, 0);
    EXPECT_TRUE(n >= 0 && n % 2 == 0 && n <= 512) << "page " << p << " count " << n;
    if (!(n >= 0 && n % 2 == 0 && n <= 512))
        return pairs;
    int end = 1024;
    for (int j = 1; j < n; j += 2) {
        const int k = slot(page, j), v = slot(page, j + 1);
        EXPECT_TRUE(v <= k && k <= end && v >= 2 * (n + 1)) << "page " << p << " pair " << j;
        if (!(v <= k && k <= end && v >= 2 * (n + 1)))
            return pairs;
        pairs.emplace_back(page.substr(k, end - k), page.substr(v, k - v));
        end = v;
    }
    for (auto &kv : pairs)
        EXPECT_EQ(page_of(dirfile, hash_of(kv.first)), p) << "key of " << kv.first.size() << " bytes on page " << p;
    return pairs;
}

/* Two keys whose hashes agree in their low `bits` bits. */
std::pair<std::string, std::string> colliding(int bits)
{
    std::map<uint64_t, std::string> seen;
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    for (int i = 0;; i++) {
        std::string k = "key" + std::to_string(i);
        auto it = seen.find(hash_of(k) & mask);
        if (it != seen.end())
            return {it->second, k};
        seen[hash_of(k) & mask] = k;
    }
}

} // namespace

TEST(SdbmHash, KnownValues)
{
    EXPECT_EQ(sdbm_hash("", 0), 0u);
    EXPECT_EQ(sdbm_hash("a", 1), 97u);
    EXPECT_EQ(sdbm_hash("abc", 3), 0x613025f862u);
    EXPECT_EQ(sdbm_hash("\xff", 1), 0xffffffffffffffffu);
    EXPECT_EQ(sdbm_hash("abc", -1), 0u);
}

TEST(SdbmPage, DeleteKeepsTheFreeSpaceOneRun)
{
    char page[PAGE_BYTES] = {};
    const std::string keys[] = {"one", "two", "three", "four"};
    for (const auto &k : keys)
        sdbm__putpair(page, D(k), D(k + "-value"));
    EXPECT_EQ(sdbm__delpair(page, D("two")), 1);
    EXPECT_EQ(sdbm__delpair(page, D("two")), 0);
    EXPECT_TRUE(sdbm__chkpage(page));
    EXPECT_EQ(S(sdbm__getpair(page, D("one"))), "one-value");
    EXPECT_EQ(S(sdbm__getpair(page, D("three"))), "three-value");
    EXPECT_EQ(S(sdbm__getpair(page, D("four"))), "four-value");
    EXPECT_EQ(S(sdbm__getnkey(page, 2)), "three");
    EXPECT_EQ(S(sdbm__getnkey(page, 4)), "<null>");
    /* The data sits packed against the page's end: the lowest offset is the page less the pairs' sizes. */
    const short *ino = (const short *)page;
    EXPECT_EQ(ino[0], 6);
    EXPECT_EQ(ino[6], PAGE_BYTES - (3 + 9 + 5 + 11 + 4 + 10));
    /* The last pair added goes by lowering the count alone. */
    EXPECT_EQ(sdbm__delpair(page, D("four")), 1);
    EXPECT_EQ(ino[0], 4);
}

TEST(SdbmPage, DamageIsRefused)
{
    struct Case {
        const char *what;
        std::vector<short> slots;
        int good;
    } cases[] = {
        {"empty", {0}, 1},
        {"one pair", {2, 1020, 1016}, 1},
        {"odd count", {1, 1020}, 0},
        {"negative count", {-2}, 0},
        {"count past the page", {514}, 0},
        {"key past the end", {2, 1030, 1016}, 0},
        {"value above the key", {2, 1000, 1010}, 0},
        {"offset inside the table", {2, 1020, 4}, 0},
        {"negative offset", {2, 1020, -8}, 0},
    };
    for (const Case &c : cases) {
        char page[PAGE_BYTES] = {};
        std::memcpy(page, c.slots.data(), c.slots.size() * sizeof(short));
        EXPECT_EQ(sdbm__chkpage(page), c.good) << c.what;
    }
}

TEST_F(Sdbm, NewDatabaseAndLimits)
{
    SDBM *db = sdbm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(S(sdbm_fetch(db, D("x"))), "<null>");
    EXPECT_EQ(S(sdbm_firstkey(db)), "<null>");
    EXPECT_TRUE(db->flags & DBM_IO_ERROR);
    db->flags = 0;
    EXPECT_EQ(sdbm_store(db, D(""), D(""), DBM_REPLACE), 0);
    datum v = sdbm_fetch(db, D(""));
    EXPECT_NE(v.dptr, nullptr);
    EXPECT_EQ(v.dsize, 0);
    EXPECT_EQ(sdbm_store(db, D(std::string(8, 'k')), D(std::string(1000, 'v')), DBM_REPLACE), 0);
    errno = 0;
    EXPECT_EQ(sdbm_store(db, D(std::string(9, 'k')), D(std::string(1000, 'v')), DBM_REPLACE), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(sdbm_store(db, D("a"), D("1"), DBM_INSERT), 0);
    EXPECT_EQ(sdbm_store(db, D("a"), D("2"), DBM_INSERT), 1);
    EXPECT_EQ(S(sdbm_fetch(db, D("a"))), "1");
    EXPECT_EQ(sdbm_store(db, D("a"), D("2"), DBM_REPLACE), 0);
    EXPECT_EQ(S(sdbm_fetch(db, D("a"))), "2");
    EXPECT_EQ(sdbm_delete(db, D("nope")), -1);
    EXPECT_FALSE(db->flags & DBM_IO_ERROR);
    sdbm_close(db);
    EXPECT_EQ(sdbm_open("", O_RDONLY, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    db = sdbm_open(name.c_str(), O_RDONLY, 0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(sdbm_store(db, D("b"), D("1"), DBM_REPLACE), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(sdbm_delete(db, D("a")), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(S(sdbm_fetch(db, D("a"))), "2");
    sdbm_close(db);
}

TEST_F(Sdbm, FirstSplitMakesPagesZeroAndOne)
{
    SDBM *db = sdbm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_NE(db, nullptr);
    int i = 0;
    while (file(".dir").empty())
        ASSERT_EQ(sdbm_store(db, D("k" + std::to_string(i++)), D(std::string(100, 'v')), DBM_REPLACE), 0);
    const std::string dirfile = file(".dir");
    EXPECT_EQ(dirfile.size(), 4096u);
    EXPECT_EQ(dirfile[0], 1);
    EXPECT_EQ(file(".pag").size(), 2048u);
    const int pagfd = open((name + ".pag").c_str(), O_RDONLY);
    size_t total = check_page(pagfd, dirfile, 0).size() + check_page(pagfd, dirfile, 1).size();
    close(pagfd);
    EXPECT_EQ(total, (size_t)i);
    sdbm_close(db);
}

/* Stores, deletes and stores again, with values up to the largest a pair allows; after each split the pages
   of the stored key's path are read back from the files and checked; at the end every page is. */
TEST_F(Sdbm, ManyKeysWithEverySplitChecked)
{
    SDBM *db = sdbm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_NE(db, nullptr);
    const int pagfd = open((name + ".pag").c_str(), O_RDONLY);
    std::mt19937 rng(37);
    std::map<std::string, std::string> model;
    std::string lastdir;
    int splits = 0;
    auto store = [&](const std::string &k, const std::string &v) {
        ASSERT_EQ(sdbm_store(db, D(k), D(v), DBM_REPLACE), 0) << k;
        model[k] = v;
        /* A split sets a directory bit: the directory file changes. */
        const std::string dirfile = file(".dir");
        if (dirfile == lastdir)
            return;
        lastdir = dirfile;
        splits++;
        struct stat st;
        ASSERT_EQ(stat((name + ".pag").c_str(), &st), 0);
        const uint64_t h = hash_of(k);
        for (int bits = 0; bits <= 20; bits++) {
            const uint64_t low = h & ((uint64_t(1) << bits) - 1);
            for (uint64_t p : {low, low | (uint64_t(1) << bits)})
                if (p * 1024 < (uint64_t)st.st_size)
                    for (auto &kv : check_page(pagfd, dirfile, p))
                        EXPECT_EQ(model[kv.first], kv.second);
        }
    };
    const int n = 5000;
    std::vector<std::string> keys;
    for (int i = 0; i < n; i++) {
        std::string k;
        for (size_t len = 1 + rng() % 24; k.size() < len;)
            k += (char)(rng() & 0xff);
        if (model.count(k))
            continue;
        keys.push_back(k);
        /* Mostly pairs that share pages, now and then one that fills a page alone. */
        const size_t vlen = i % 100 == 0 ? 700 : rng() % 300;
        store(k, std::string(vlen, (char)('a' + i % 26)));
    }
    for (size_t i = 0; i < keys.size(); i += 2) {
        ASSERT_EQ(sdbm_delete(db, D(keys[i])), 0);
        model.erase(keys[i]);
    }
    for (size_t i = 0; i < keys.size(); i += 4)
        store(keys[i], std::string(rng() % 300, 'r'));
    EXPECT_GT(splits, 100);
    /* The iteration returns every key once; every page is sound and holds what the model holds. */
    std::map<std::string, std::string> seen;
    for (datum k = sdbm_firstkey(db); k.dptr; k = sdbm_nextkey(db)) {
        const std::string key = S(k);
        EXPECT_EQ(seen.count(key), 0u);
        seen[key] = S(sdbm_fetch(db, D(key)));
    }
    EXPECT_EQ(seen, model);
    const std::string pag = file(".pag"), dirfile = file(".dir");
    std::map<std::string, std::string> on_disk;
    for (uint64_t p = 0; p * 1024 < pag.size(); p++)
        for (auto &kv : check_page(pagfd, dirfile, p))
            on_disk.insert(kv);
    EXPECT_EQ(on_disk, model);
    close(pagfd);
    sdbm_close(db);
}

/* Two keys whose hashes share the bits that ten splits use can never be parted: a replacing store that
   needs the room fails, and the pair it would have replaced stays, in the cache and in the file. */
TEST_F(Sdbm, FailedReplaceKeepsTheOldPair)
{
    const auto keys = colliding(SPLTMAX + 2);
    SDBM *db = sdbm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(sdbm_store(db, D(keys.first), D("small"), DBM_REPLACE), 0);
    ASSERT_EQ(sdbm_store(db, D(keys.second), D(std::string(600, 'b')), DBM_REPLACE), 0);
    EXPECT_EQ(sdbm_store(db, D(keys.first), D(std::string(600, 'a')), DBM_REPLACE), -1);
    EXPECT_TRUE(db->flags & DBM_IO_ERROR);
    EXPECT_EQ(S(sdbm_fetch(db, D(keys.first))), "small");
    /* A replacement that fits after all still goes in. */
    EXPECT_EQ(sdbm_store(db, D(keys.first), D(std::string(300, 'c')), DBM_REPLACE), 0);
    sdbm_close(db);
    db = sdbm_open(name.c_str(), O_RDONLY, 0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(S(sdbm_fetch(db, D(keys.first))), std::string(300, 'c'));
    EXPECT_EQ(S(sdbm_fetch(db, D(keys.second))), std::string(600, 'b'));
    sdbm_close(db);
}

TEST_F(Sdbm, TruncatedPageFileReadsEmpty)
{
    SDBM *db = sdbm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(sdbm_store(db, D("k" + std::to_string(i)), D(std::string(50, 'v')), DBM_REPLACE), 0);
    sdbm_close(db);
    ASSERT_EQ(truncate((name + ".pag").c_str(), 1024), 0);
    db = sdbm_open(name.c_str(), O_RDWR, 0);
    ASSERT_NE(db, nullptr);
    int found = 0;
    for (int i = 0; i < 200; i++)
        found += sdbm_fetch(db, D("k" + std::to_string(i))).dptr != nullptr;
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 200);
    EXPECT_FALSE(db->flags & DBM_IO_ERROR);
    sdbm_close(db);
}

/* A damaged page is never used: not as the iteration's first page, and not later from the cache that the
   failed read or check filled. */
TEST_F(Sdbm, DamagedPagesStayUnused)
{
    SDBM *db = sdbm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_NE(db, nullptr);
    int i = 0;
    while (file(".pag").size() < 2048)
        ASSERT_EQ(sdbm_store(db, D("k" + std::to_string(i++)), D(std::string(100, 'v')), DBM_REPLACE), 0);
    sdbm_close(db);
    const std::string dirfile = file(".dir");
    std::string on_page1;
    for (int j = 0; j < i; j++)
        if (page_of(dirfile, hash_of("k" + std::to_string(j))) == 1)
            on_page1 = "k" + std::to_string(j);
    ASSERT_FALSE(on_page1.empty());
    const short odd = 3, wild = 30000;
    const std::string original = file(".pag");
    for (int page : {0, 1}) {
        /* A count that breaks the format, written over the page's first slot and its first offset. */
        const int fd = open((name + ".pag").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, &odd, 2, page * 1024), 2);
        ASSERT_EQ(pwrite(fd, &wild, 2, page * 1024 + 2), 2);
        close(fd);
        db = sdbm_open(name.c_str(), O_RDONLY, 0);
        ASSERT_NE(db, nullptr);
        int seen = 0;
        for (datum k = sdbm_firstkey(db); k.dptr; k = sdbm_nextkey(db)) {
            EXPECT_GE(k.dsize, 0);
            seen++;
        }
        EXPECT_TRUE(db->flags & DBM_IO_ERROR);
        if (page == 0) {
            EXPECT_EQ(seen, 0) << "a damaged first page ends the iteration";
        } else {
            EXPECT_GT(seen, 0);
            db->flags = 0;
            EXPECT_EQ(S(sdbm_fetch(db, D(on_page1))), "<null>") << "the damaged page is not taken from the cache";
            EXPECT_TRUE(db->flags & DBM_IO_ERROR);
        }
        sdbm_close(db);
        /* Page 0 mended for the next round. */
        const int fd2 = open((name + ".pag").c_str(), O_RDWR);
        ASSERT_EQ(pwrite(fd2, original.data(), 4, 0), 4);
        close(fd2);
    }
}
