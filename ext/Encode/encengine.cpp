// encengine.cpp: the conversion engine: walks a page graph over a byte string, one entry lookup per byte,
// copying output straight from the tables, and stops with a result code the driver turns into behaviour.
#include "encode.h"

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

int do_encode(const struct encoding_page_entry *enc, const U8 *src, STRLEN *slen, U8 *dst, STRLEN dlen,
              STRLEN *dout, int approx, const U8 *term, STRLEN tlen)
{
    const U8 *s = src;
    const U8 *const send = src + *slen;
    const U8 *last = src;          /* the end of the last whole character */
    int code = CONV_OK;
    STRLEN written = 0;            /* counted separately so that a null destination does no pointer arithmetic */
    STRLEN written_last = 0;
    while (s < send) {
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
