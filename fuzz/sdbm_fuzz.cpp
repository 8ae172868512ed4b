// sdbm_fuzz.cpp: the page-splitting database opened over arbitrary directory and page files: no input may
// crash the library, read outside a page or loop; a damaged page is a failure, never a followed offset.
//
// The first two bytes give the directory file's length (modulo the bytes that follow); then come the
// directory file and the page file. Every key the iteration gives is fetched, checked for and deleted,
// and a few pairs are stored, which may split pages. Each 1024 bytes of the page file also go through the
// page operations in a buffer of exactly one page, so that a read past the page's end shows.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "../ext/Splitpage/sdbm/sdbm.h"

static std::string S_dir;

static void S_write(const std::string &path, const uint8_t *data, size_t len)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        abort();
    if (len && write(fd, data, len) != (ssize_t)len)
        abort();
    close(fd);
}

/* The page operations over one page of the input, in a buffer the size of a page. */
static void S_page_ops(const uint8_t *data, size_t len)
{
    char *page = (char *)malloc(PAGE_BYTES);
    memset(page, 0, PAGE_BYTES);
    memcpy(page, data, len < PAGE_BYTES ? len : PAGE_BYTES);
    if (sdbm__chkpage(page)) {
        std::string keys[8];
        int n = 0;
        for (int k = 1; n < 8; k++) {
            const datum key = sdbm__getnkey(page, k);
            if (!key.dptr)
                break;
            keys[n++].assign(key.dptr, (size_t)key.dsize);
        }
        for (int i = 0; i < n; i++) {
            datum key = {(char *)keys[i].data(), (int)keys[i].size()};
            (void)sdbm__getpair(page, key);
            (void)sdbm__exipair(page, key);
        }
        if (n) {
            datum key = {(char *)keys[0].data(), (int)keys[0].size()};
            sdbm__delpair(page, key);
        }
        datum key = {(char *)"k", 1}, val = {(char *)"v", 1};
        if (sdbm__fitpair(page, 2))
            sdbm__putpair(page, key, val);
        char *other = (char *)malloc(PAGE_BYTES);
        sdbm__splpage(page, other, 1);
        free(other);
    }
    free(page);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    if (S_dir.empty()) {
        char tmpl[] = "/tmp/sdbm_fuzz-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        S_dir = tmpl;
    }
    const size_t rest = size - 2;
    const size_t dirlen = rest ? ((size_t)data[0] << 8 | data[1]) % (rest + 1) : 0;
    const uint8_t *dir = data + 2, *pag = dir + dirlen;
    const size_t paglen = rest - dirlen;
    const std::string name = S_dir + "/db";
    S_write(name + ".dir", dir, dirlen);
    S_write(name + ".pag", pag, paglen);
    for (size_t off = 0; off < paglen; off += PAGE_BYTES)
        S_page_ops(pag + off, paglen - off);

    SDBM *db = sdbm_open(name.c_str(), O_RDWR, 0);
    if (!db)
        return 0;
    std::string keys[64];
    int n = 0;
    for (datum k = sdbm_firstkey(db); k.dptr && n < 64; k = sdbm_nextkey(db))
        keys[n++].assign(k.dptr, (size_t)k.dsize);
    for (int i = 0; i < n; i++) {
        datum key = {(char *)keys[i].data(), (int)keys[i].size()};
        (void)sdbm_fetch(db, key);
        (void)sdbm_exists(db, key);
        if (i % 2)
            (void)sdbm_delete(db, key);
    }
    /* Stores that fill a page and split it, through directories of any shape. */
    char value[300];
    memset(value, 'v', sizeof value);
    for (int i = 0; i < 8; i++) {
        char kbuf[8] = {'k', (char)('0' + i)};
        datum key = {kbuf, 2}, val = {value, (int)sizeof value};
        (void)sdbm_store(db, key, val, i % 2 ? DBM_INSERT : DBM_REPLACE);
        (void)sdbm_fetch(db, key);
    }
    sdbm_close(db);
    return 0;
}
