// encengine.cpp: the conversion engine: walks a page graph over a byte string, one entry lookup per byte,
// copying output straight from the tables, and stops with a result code the driver turns into behaviour.
#include "encode.h"

#include <stdlib.h>
#include <string.h>

/* The entry of a page that covers the byte, or the one it falls below (a gap): the first whose max is not
   below it. A long page that says how many entries follow is searched by halves, any other walked. */
static inline const struct encoding_page_entry *S_entry(const struct encoding_page_entry *page, U8 byte)
{
    if (byte <= page->max)
        return page;
    if (page->rest > 8) {
        unsigned lo = 1, hi = page->rest;
        while (lo < hi) {
            const unsigned mid = (lo + hi) / 2;
            if (page[mid].max < byte)
                lo = mid + 1;
            else
                hi = mid;
        }
        return page + lo;
    }
    const struct encoding_page_entry *e = page + 1;
    while (byte > e->max)
        e++;
    return e;
}

static inline void S_copy(U8 *d, const struct encoding_page_entry *e, U8 byte)
{
    const U8 *const p = e->seq + (STRLEN)e->dlen * (byte - e->min);
    for (U8 k = 0; k < e->dlen; k++)
        d[k] = p[k];
}


/* ---- Flat tables ----
   The characters a graph converts on their own (whole, exactly, in at most seven output bytes) are copied
   into flat arrays the first time a long string goes through it: the to-Unicode side by its one- and
   two-byte sequences, the from-Unicode side by code point (below U+10000). Each entry is what the walk above
   writes for that character from the start page, so the fast loops below give the walk's result; anything
   else (unmapped, partial, longer or approximate characters, malformed UTF-8) is left to the walk. */

struct encode_unit {
    U8 bytes[7];
    U8 len;  /* 0: not in the table; last, so that a unit is copied as one 8-byte word */
};

struct encode_fast {
    const struct encoding_page_entry *root;
    bool encoding;                   /* from UTF-8: entries by code point */
    bool ascii;                      /* 0x00-0x7f map to themselves */
    bool pairs;                      /* decoding: some two-byte characters are known */
    bool narrow;                     /* encoding: no character from U+0800 on is known */
    const struct encode_unit *first[256]; /* by lead byte (code point >> 8 when encoding); S_none: none known */
    struct encode_unit one[256];     /* decoding: the one-byte characters */
};

/* what a lead byte or a range of code points without known characters points to */
static const struct encode_unit S_none[256] = {};

static struct encode_fast **S_fast;
static size_t S_fast_count;

static void S_fast_free_one(struct encode_fast *f)
{
    for (const struct encode_unit *u : f->first)
        if (u != S_none)
            free((void *)u);
    free(f);
}

static void S_fast_free(void *)
{
    for (size_t i = 0; i < S_fast_count; i++)
        S_fast_free_one(S_fast[i]);
    free(S_fast);
    S_fast = nullptr;
    S_fast_count = 0;
}

/* What the walk makes of exactly these bytes from the start page: a unit, or len 0. */
static struct encode_unit S_fast_unit(const struct encoding_page_entry *root, const U8 *in, STRLEN n, int *code)
{
    struct encode_unit u = {};
    U8 out[64];
    STRLEN sl = n, dl = 0;
    *code = do_encode(root, in, &sl, out, sizeof out, &dl, 0, nullptr, 0, nullptr);
    if (*code == CONV_OK && sl == n && dl >= 1 && dl <= sizeof u.bytes) {
        u.len = (U8)dl;
        memcpy(u.bytes, out, dl);
    }
    return u;
}

/* The input of a from-Unicode unit: the UTF-8 form of the code point hi * 256 + lo; of a to-Unicode one:
   the pair hi, lo. Returns its length. */
static STRLEN S_utf8_input(unsigned hi, unsigned lo, U8 *in)
{
    const UV cp = (UV)hi << 8 | lo;
    if (cp < 0x80) {
        in[0] = (U8)cp;
        return 1;
    }
    if (cp < 0x800) {
        in[0] = (U8)(0xc0 | cp >> 6);
        in[1] = (U8)(0x80 | (cp & 0x3f));
        return 2;
    }
    in[0] = (U8)(0xe0 | cp >> 12);
    in[1] = (U8)(0x80 | ((cp >> 6) & 0x3f));
    in[2] = (U8)(0x80 | (cp & 0x3f));
    return 3;
}

static STRLEN S_pair_input(unsigned hi, unsigned lo, U8 *in)
{
    in[0] = (U8)hi;
    in[1] = (U8)lo;
    return 2;
}

/* The 256 units of the inputs hi, 0..255: S_none when none is known, null when memory is short. */
static const struct encode_unit *S_fast_block(const struct encoding_page_entry *root, unsigned hi,
                                              STRLEN (*input)(unsigned hi, unsigned lo, U8 *in))
{
    struct encode_unit *block = nullptr;
    for (unsigned lo = 0; lo < 256; lo++) {
        U8 in[3];
        int code;
        const STRLEN n = input(hi, lo, in);
        const struct encode_unit u = S_fast_unit(root, in, n, &code);
        if (!u.len)
            continue;
        if (!block && !(block = (struct encode_unit *)calloc(256, sizeof *block)))
            return nullptr;
        block[lo] = u;
    }
    return block ? block : S_none;
}

static struct encode_fast *S_fast_build(const struct encoding_page_entry *root, bool encoding)
{
    struct encode_fast *const f = (struct encode_fast *)calloc(1, sizeof *f);
    if (!f)
        return nullptr;
    f->root = root;
    f->encoding = encoding;
    for (unsigned hi = 0; hi < 256; hi++) {
        f->first[hi] = S_none;
        int code = CONV_PARTIAL;
        if (!encoding) {
            const U8 in = (U8)hi;
            f->one[hi] = S_fast_unit(root, &in, 1, &code);
        }
        if (code == CONV_PARTIAL && !(f->first[hi] = S_fast_block(root, hi, encoding ? S_utf8_input : S_pair_input))) {
            S_fast_free_one(f);
            return nullptr;
        }
    }
    for (unsigned hi = 0; !encoding && hi < 256; hi++)
        f->pairs = f->pairs || f->first[hi] != S_none;
    f->narrow = encoding;
    for (unsigned hi = 8; encoding && hi < 256; hi++)
        f->narrow = f->narrow && f->first[hi] == S_none;
    const struct encode_unit *const low = encoding ? f->first[0] : f->one;
    f->ascii = true;
    for (unsigned b = 0; f->ascii && b < 0x80; b++)
        f->ascii = low[b].len == 1 && low[b].bytes[0] == b;
    return f;
}

const struct encode_fast *Encode_fast_of(const struct encoding_page_entry *root, bool encoding)
{
    for (size_t i = 0; i < S_fast_count; i++)
        if (S_fast[i]->root == root && S_fast[i]->encoding == encoding)
            return S_fast[i];
    if (!S_fast)
        Tarn_call_atexit(S_fast_free, nullptr);
    struct encode_fast **const grown =
        (struct encode_fast **)realloc(S_fast, (S_fast_count + 1) * sizeof *S_fast);
    if (!grown)
        return nullptr;
    S_fast = grown;
    struct encode_fast *const f = S_fast_build(root, encoding);
    if (f)
        S_fast[S_fast_count++] = f;
    return f;
}

/* One known character at s (which has at least two bytes, or three when encoding, before its end): its unit,
   or null; *n its length. Written without branches on the kind of character, so that mixed text does not
   stall on mispredicted jumps. */
static inline const struct encode_unit *S_unit_to_utf8(const struct encode_fast *f, const U8 *s, STRLEN *n,
                                                       const bool pairs)
{
    const struct encode_unit *const one = &f->one[s[0]];
    if (!pairs) {
        *n = 1;
        return one->len ? one : nullptr;
    }
    const struct encode_unit *const two = &f->first[s[0]][s[1]];
    const bool single = one->len != 0;
    const struct encode_unit *const u = single ? one : two;
    *n = single ? 1 : 2;
    return u->len ? u : nullptr;
}

static inline const struct encode_unit *S_unit_from_utf8(const struct encode_fast *f, const U8 *s, STRLEN *n)
{
    const unsigned c0 = s[0], c1 = s[1], c2 = s[2];
    const bool k1 = c0 < 0x80;
    const bool t1 = (c1 & 0xc0) == 0x80, t2 = (c2 & 0xc0) == 0x80;
    const bool k2 = c0 - 0xc2 < 0x1e && t1;
    const UV cp2 = (UV)(c0 & 0x1f) << 6 | (c1 & 0x3f);
    const UV cp3 = (UV)(c0 & 0x0f) << 12 | (UV)(c1 & 0x3f) << 6 | (c2 & 0x3f);
    const bool k3 = (c0 & 0xf0) == 0xe0 && t1 && t2 && cp3 >= 0x800;
    const UV cp = k1 ? c0 : k2 ? cp2 : cp3;
    *n = k1 ? 1 : k2 ? 2 : 3;
    const struct encode_unit *const u = &f->first[cp >> 8][cp & 0xff];
    return (k1 | k2 | k3) && u->len ? u : nullptr;
}

/* As S_unit_from_utf8 for a table that knows nothing from U+0800 on: only one- and two-byte forms. */
static inline const struct encode_unit *S_unit_from_utf8_narrow(const struct encode_fast *f, const U8 *s, STRLEN *n)
{
    const unsigned c0 = s[0], c1 = s[1];
    const bool k1 = c0 < 0x80;
    const bool k2 = c0 - 0xc2 < 0x1e && (c1 & 0xc0) == 0x80;
    const UV cp = k1 ? c0 : (UV)(c0 & 0x1f) << 6 | (c1 & 0x3f);
    *n = k1 ? 1 : 2;
    const struct encode_unit *const u = &f->first[cp >> 8][cp & 0xff];
    return (k1 | k2) && u->len ? u : nullptr;
}

/* The known characters from s on, while room is left; returns where the first other one starts, *w
   counting the bytes written. Where the table keeps ASCII, the ASCII that leads each eight bytes goes across
   as it is, then one character by its unit. */
static inline __attribute__((always_inline)) const U8 *
S_fast_run_as(const struct encode_fast *f, const U8 *s, const U8 *send, U8 *dst, STRLEN dlen, STRLEN *w,
              const bool encoding, const bool pairs, const bool narrow)
{
    STRLEN o = *w;
    const STRLEN widest = encoding ? 3 : 2;
    while ((STRLEN)(send - s) >= 8 * widest && dlen - o >= 64) {
        if (f->ascii) {
            /* the ASCII bytes that start the next eight go across as they are (all eight are stored; only
               those count), then the character after them by its unit */
            U64 x;
            memcpy(&x, s, 8);
            memcpy(dst + o, &x, 8);
            const U64 high = x & 0x8080808080808080ULL;
            const STRLEN k = high ? (STRLEN)__builtin_ctzll(high) >> 3 : 8;
            s += k;
            o += k;
            if (k == 8)
                continue;
        }
        STRLEN n;
        const struct encode_unit *const u = !encoding ? S_unit_to_utf8(f, s, &n, pairs)
                                            : narrow  ? S_unit_from_utf8_narrow(f, s, &n)
                                                      : S_unit_from_utf8(f, s, &n);
        if (!u)
            break;
        memcpy(dst + o, u, 8);
        o += u->len;
        s += n;
    }
    /* the last characters, one at a time, each looked at only inside the input */
    while (s < send && dlen - o >= 8) {
        U8 tail[3] = {0, 0, 0};
        const STRLEN have = (STRLEN)(send - s) < 3 ? (STRLEN)(send - s) : 3;
        memcpy(tail, s, have);
        STRLEN n;
        const struct encode_unit *const u =
            encoding ? S_unit_from_utf8(f, tail, &n) : S_unit_to_utf8(f, tail, &n, pairs);
        if (!u || n > have)
            break;
        memcpy(dst + o, u, 8);
        o += u->len;
        s += n;
    }
    *w = o;
    return s;
}

/* the loop made once for each direction and kind of table, so that none is tested per character */
static const U8 *S_fast_run(const struct encode_fast *f, const U8 *s, const U8 *send, U8 *dst, STRLEN dlen,
                            STRLEN *w)
{
    if (f->encoding)
        return f->narrow ? S_fast_run_as(f, s, send, dst, dlen, w, true, false, true)
                         : S_fast_run_as(f, s, send, dst, dlen, w, true, false, false);
    return f->pairs ? S_fast_run_as(f, s, send, dst, dlen, w, false, true, false)
                    : S_fast_run_as(f, s, send, dst, dlen, w, false, false, false);
}

int do_encode(const struct encoding_page_entry *enc, const U8 *src, STRLEN *slen, U8 *dst, STRLEN dlen,
              STRLEN *dout, int approx, const U8 *term, STRLEN tlen, const struct encode_fast *fast)
{
    const struct encoding_page_entry *const root = enc;
    if (term || !dst)
        fast = nullptr;
    const U8 *s = src;
    const U8 *const send = src + *slen;
    const U8 *last = src;          /* the end of the last whole character */
    int code = CONV_OK;
    STRLEN written = 0;            /* counted separately so that a null destination does no pointer arithmetic */
    STRLEN written_last = 0;
    while (s < send) {
        /* at a character boundary, the known characters go through the flat tables */
        if (fast && enc == root) {
            STRLEN w = written;
            const U8 *const r = S_fast_run(fast, s, send, dst, dlen, &w);
            if (r > s) {
                s = last = r;
                written = written_last = w;
                continue;
            }
        }
        const U8 byte = *s;
        const struct encoding_page_entry *e = S_entry(enc, byte);
        const int need = e->slen & 0x7f;
        if (byte < e->min || need == 0 || ((e->slen & ENCODE_SLEN_APPROX) && !approx)) {
            code = CONV_NO_MAPPING;
            break;
        }
        if ((STRLEN)(send - s) < (STRLEN)need) {
            code = CONV_PARTIAL;
            break;
        }
        /* A run of whole one-byte characters of the start page (ASCII, a single-byte set) goes in one tight
           loop: no page change, no terminator to look for; it ends at the first byte that is not such a
           character, or where the room ends, and the general step below takes over. */
        if (e->slen == 1 && e->next == enc && !term) {
            const U8 *r = s;
            const struct encoding_page_entry *cur = e;
            if (!dst) {
                while (r < send) {
                    if (*r < cur->min || *r > cur->max) {
                        cur = S_entry(enc, *r);
                        if (*r < cur->min || cur->slen != 1 || cur->next != enc)
                            break;
                    }
                    written += cur->dlen;
                    r++;
                }
            } else {
                while (r < send) {
                    if (*r < cur->min || *r > cur->max) {
                        cur = S_entry(enc, *r);
                        if (*r < cur->min || cur->slen != 1 || cur->next != enc)
                            break;
                    }
                    if (dlen - written < cur->dlen)
                        break;
                    if (cur->dlen == 1)
                        dst[written++] = cur->seq[*r - cur->min];
                    else {
                        S_copy(dst + written, cur, *r);
                        written += cur->dlen;
                    }
                    r++;
                }
            }
            if (r > s) {
                s = r;
                last = s;
                written_last = written;
                continue;
            }
        }
        if (e->dlen) {
            if (dst) {
                if (dlen - written < e->dlen) {
                    code = CONV_NO_SPACE;
                    break;
                }
                S_copy(dst + written, e, byte);
            }
            written += e->dlen;
        }
        enc = e->next;
        s++;
        if (need == 1) {
            if (approx && (e->slen & ENCODE_SLEN_APPROX))
                code = CONV_FALLBACK_USED;
            last = s;
            if (term && written - written_last == tlen && memcmp(dst + written_last, term, tlen) == 0) {
                code = CONV_FOUND_TERM;
                break;
            }
            written_last = written;
        }
    }
    *slen = (STRLEN)(last - src);
    *dout = written;
    return code;
}
