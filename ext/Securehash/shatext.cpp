// shatext.cpp: the state text, which saves a SHA record to a file and reads it back to go on where it
// stopped, and the HMAC construction over three records.
#include "tarn/ext.h"
#include "sha.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- Writing the state text. ---- */

/* The text is built whole and written with one call, so that a failed write, flush or close is seen and
   reported as 0 rather than a silently truncated text. */
int shadump(const char *file, struct sha_state *s)
{
    // The longest text, for a 1024-bit block, stays under 620 characters, so no snprintf here is
    // cut short and n is the exact length to write.
    char text[1024];
    size_t n = 0;
    const bool wide = s->alg > 256;
    shadigest(s); /* refreshes digestbuf: the big-endian bytes of H */
    n += (size_t)snprintf(text + n, sizeof(text) - n, "alg:%d\nH", (int)s->alg);
    const int wordbytes = wide ? 8 : 4;
    // The loop runs over eight whole words, not digestlen, because going on needs the full
    // chaining state: algorithm 384 writes 64 bytes though its digest has 48. A colon opens each
    // word, so bytes 01 02 03 04 come out as ":01020304", which reads back as that word's value on
    // any byte order.
    for (int i = 0; i < 8 * wordbytes; i++)
        n += (size_t)snprintf(text + n, sizeof(text) - n, "%s%02x", i % wordbytes == 0 ? ":" : "",
                              s->digestbuf[i]);
    n += (size_t)snprintf(text + n, sizeof(text) - n, "\nblock");
    for (unsigned int i = 0; i < s->blocksize / 8; i++)
        n += (size_t)snprintf(text + n, sizeof(text) - n, ":%02x", s->block[i]);
    n += (size_t)snprintf(text + n, sizeof(text) - n, "\nblockcnt:%u\n", s->blockcnt);
    n += (size_t)snprintf(text + n, sizeof(text) - n, "lenhh:%lu\nlenhl:%lu\nlenlh:%lu\nlenll:%lu\n",
                          (unsigned long)s->lenhh, (unsigned long)s->lenhl, (unsigned long)s->lenlh,
                          (unsigned long)s->lenll);
    const bool to_stdout = !file || !*file;
    TarnIO f = to_stdout ? Tarn_TarnIO_stdout() : TarnIO_open(file, "w");
    if (!f)
        return 0;
    bool ok = Tarn_TarnIO_write(f, text, n) == (SSize_t)n;
    // Standard output is only flushed, since it was not opened here. Putting the call before "&&
    // ok" makes the flush or close happen even after a failed write.
    if (to_stdout)
        ok = Tarn_TarnIO_flush(f) == 0 && ok;
    else
        ok = Tarn_TarnIO_close(f) == 0 && ok;
    return ok ? 1 : 0;
}

/* ---- Reading it. ---- */

#define S_LINE_MAX 512

/* One line of at most 511 characters, the newline included; false when the end was already reported. */
static bool fgetstr(char *line, TarnIO f)
{
    if (Tarn_TarnIO_eof(f))
        return false;
    int n = 0, c = 0;
    // The longest line shadump writes, a 128-byte block, takes 390 characters with its newline.
    // The tail of a line beyond the limit would be returned as the next line.
    while (n < S_LINE_MAX - 1 && (c = TarnIO_getc(f)) >= 0) {
        line[n++] = (char)c;
        if (c == '\n')
            break;
    }
    line[n] = '\0';
    return n > 0 || c >= 0;
}

static bool empty(const char *line)
{
    for (; *line; line++)
        if (!isspace((unsigned char)*line))
            return false;
    return true;
}

// The newline counts as a separator, so the last token of a line carries none.
static bool S_issep(char c) { return c == ':' || isspace((unsigned char)c); }

/* The next token of the line, NUL-terminated in place, or null at the line's end. */
static char *getval(char *line, char **rest)
{
    char *p = line;
    while (*p && S_issep(*p))
        p++;
    if (!*p)
        return nullptr;
    char *const token = p;
    while (*p && !S_issep(*p))
        p++;
    // Stepping past the new NUL lets the next call start at rest; at the line's end rest stays on
    // the final NUL, and that call returns null.
    if (*p)
        *p++ = '\0';
    *rest = p;
    return token;
}

// Reads hex digits up to the first other character: "1f" gives 1, then 1 * 16 + 15 = 31. Beyond 16
// digits the earliest ones are shifted out.
static uint64_t strto64(const char *p)
{
    uint64_t v = 0;
    for (; isxdigit((unsigned char)*p); p++)
        v = (v << 4) | (uint64_t)(isdigit((unsigned char)*p) ? *p - '0' : (tolower((unsigned char)*p) - 'a' + 10));
    return v;
}

enum S_valkind { S_UINT8, S_UINT32, S_UINT64 };

// Reads the next line that is neither blank nor a # comment and requires its first token to be
// key, so the lines must come in the order shaload asks for them. base applies to S_UINT32 alone;
// the other kinds are always hex. With fewer than nval values it still succeeds, and the remaining
// elements keep their contents.
static bool ldvals(TarnIO f, const char *key, enum S_valkind kind, void *pval, int nval, int base)
{
    char line[S_LINE_MAX];
    do {
        if (!fgetstr(line, f))
            return false;
    } while (line[0] == '#' || empty(line));
    char *rest = line;
    const char *const token = getval(line, &rest);
    if (!token || strcmp(token, key) != 0)
        return false;
    for (int i = 0; i < nval; i++) {
        const char *const v = getval(rest, &rest);
        if (!v)
            return true;
        switch (kind) {
        case S_UINT8: ((unsigned char *)pval)[i] = (unsigned char)strtoul(v, nullptr, 16); break;
        case S_UINT32: ((uint32_t *)pval)[i] = (uint32_t)strtoul(v, nullptr, base); break;
        case S_UINT64: ((uint64_t *)pval)[i] = strto64(v); break;
        }
    }
    return true;
}

// The failure exit of shaload: closes the file if shaload opened it, gives up the record, and
// returns null for the caller to pass on.
static struct sha_state *closeall(TarnIO f, bool own, struct sha_state *s)
{
    if (f && own)
        Tarn_TarnIO_close(f);
    shaclose(s);
    return nullptr;
}

struct sha_state *shaload(const char *file)
{
    const bool from_stdin = !file || !*file;
    TarnIO f = from_stdin ? Tarn_TarnIO_stdin() : TarnIO_open(file, "r");
    if (!f)
        return nullptr;
    const bool own = !from_stdin;
    uint32_t alg = 0;
    if (!ldvals(f, "alg", S_UINT32, &alg, 1, 10))
        return closeall(f, own, nullptr);
    // shaopen supplies what the text leaves out, such as the compression function and blocksize,
    // so alg has to be read first; the sizes of the H and block lines depend on it.
    struct sha_state *const s = shaopen((int)alg);
    if (!s)
        return closeall(f, own, nullptr);
    const bool wide = s->alg > 256;
    if (!ldvals(f, "H", wide ? S_UINT64 : S_UINT32, wide ? (void *)s->H.w64 : (void *)s->H.w32, 8, 16))
        return closeall(f, own, s);
    if (!ldvals(f, "block", S_UINT8, s->block, (int)(s->blocksize / 8), 16))
        return closeall(f, own, s);
    // A blockcnt of blocksize or more is refused, which keeps the rule that a full block never
    // waits between operations.
    if (!ldvals(f, "blockcnt", S_UINT32, &s->blockcnt, 1, 10) || s->blockcnt >= s->blocksize)
        return closeall(f, own, s);
    if (!ldvals(f, "lenhh", S_UINT32, &s->lenhh, 1, 10) || !ldvals(f, "lenhl", S_UINT32, &s->lenhl, 1, 10)
        || !ldvals(f, "lenlh", S_UINT32, &s->lenlh, 1, 10) || !ldvals(f, "lenll", S_UINT32, &s->lenll, 1, 10))
        return closeall(f, own, s);
    if (own)
        Tarn_TarnIO_close(f);
    return s;
}

/* ---- HMAC. ---- */

struct hmac_state *hmacopen(int alg, const unsigned char *key, unsigned int keylen)
{
    struct hmac_state *h;
    // The zeroed record matters twice: a short key is thereby padded with zero bytes to the block
    // size, and ksha is null unless a long key needs it.
    Newxz(h, 1, struct hmac_state);
    h->isha = shaopen(alg);
    h->osha = shaopen(alg);
    if (!h->isha || !h->osha) {
        shaclose(h->isha);
        shaclose(h->osha);
        Safefree(h);
        return nullptr;
    }
    const unsigned int blockbytes = h->osha->blocksize / 8;
    // A key of exactly one block is used as it is; only a longer one is replaced by its digest. An
    // empty key skips the memcpy, so key may then be null.
    if (keylen <= blockbytes) {
        if (keylen)
            memcpy(h->key, key, keylen);
    } else {
        h->ksha = shaopen(alg);
        shawrite(key, (uint64_t)keylen * 8, h->ksha);
        shafinish(h->ksha);
        memcpy(h->key, shadigest(h->ksha), (size_t)shadsize(h->ksha));
        shaclose(h->ksha);
        h->ksha = nullptr;
    }
    for (unsigned int i = 0; i < blockbytes; i++)
        h->key[i] ^= 0x5c;
    shawrite(h->key, (uint64_t)blockbytes * 8, h->osha);
    // XOR with 0x5c ^ 0x36 = 0x6a turns the outer pad into the inner one without a second copy of
    // the key: 0x0b became 0x57 above, and 0x57 ^ 0x6a = 0x3d, which is 0x0b ^ 0x36.
    for (unsigned int i = 0; i < blockbytes; i++)
        h->key[i] ^= (0x5c ^ 0x36);
    shawrite(h->key, (uint64_t)blockbytes * 8, h->isha);
    memset(h->key, 0, sizeof(h->key));
    return h;
}

uint64_t hmacwrite(const unsigned char *bitstr, uint64_t bitcnt, struct hmac_state *h)
{
    return shawrite(bitstr, bitcnt, h->isha);
}

// Feeds the inner digest to the outer record, which so far holds just its key block. Call it once,
// after the last hmacwrite: isha is closed here and gone afterwards.
void hmacfinish(struct hmac_state *h)
{
    shafinish(h->isha);
    shawrite(shadigest(h->isha), (uint64_t)shadsize(h->isha) * 8, h->osha);
    shaclose(h->isha);
    h->isha = nullptr;
    shafinish(h->osha);
}

// These three read the outer record, so they give the HMAC only after hmacfinish.
unsigned char *hmacdigest(struct hmac_state *h) { return shadigest(h->osha); }
char *hmachex(struct hmac_state *h) { return shahex(h->osha); }
char *hmacbase64(struct hmac_state *h) { return shabase64(h->osha); }

// Works before or after hmacfinish, and on null. The record is cleared before it is freed.
int hmacclose(struct hmac_state *h)
{
    if (h) {
        shaclose(h->ksha);
        shaclose(h->isha);
        shaclose(h->osha);
        memset(h, 0, sizeof(*h));
        Safefree(h);
    }
    return 0;
}
