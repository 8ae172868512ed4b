// encengine.cpp: the conversion engine: walks a page graph over a byte string, one entry walk per byte,
// copying output straight from the tables, and stops with a result code the driver turns into behaviour.
#include "encode.h"

#include <string.h>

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
        const struct encoding_page_entry *e = enc;
        const U8 byte = *s;
        if (byte > e->max) {
            if (e->rest > 8) {
                /* the first entry whose max is not below the byte, among the page's 1..rest */
                unsigned lo = 1, hi = e->rest;
                while (lo < hi) {
                    const unsigned mid = (lo + hi) / 2;
                    if (enc[mid].max < byte)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                e = enc + lo;
            } else
                while (byte > e->max)
                    e++;
        }
        const int need = e->slen & 0x7f;
        if (byte < e->min || need == 0 || ((e->slen & ENCODE_SLEN_APPROX) && !approx)) {
            code = CONV_NO_MAPPING;
            break;
        }
        if ((STRLEN)(send - s) < (STRLEN)need) {
            code = CONV_PARTIAL;
            break;
        }
        /* A run of whole characters in one range of the start page (ASCII, most often) goes in one tight
           loop: no entry walk, no page change, no terminator to look for. */
        if (need == 1 && e->next == enc && !term && !(e->slen & ENCODE_SLEN_APPROX)) {
            const U8 lo = e->min, hi = e->max, dl = e->dlen;
            const U8 *const seq = e->seq;
            const U8 *r = s;
            if (!dst)
                while (r < send && *r >= lo && *r <= hi) {
                    written += dl;
                    r++;
                }
            else {
                U8 *d = dst + written;
                const U8 *const dend = dst + dlen;
                if (dl == 1)
                    while (r < send && *r >= lo && *r <= hi && d < dend)
                        *d++ = seq[*r++ - lo];
                else
                    while (r < send && *r >= lo && *r <= hi && (STRLEN)(dend - d) >= dl) {
                        const U8 *const p = seq + (STRLEN)dl * (*r++ - lo);
                        for (U8 k = 0; k < dl; k++)
                            *d++ = p[k];
                    }
                written = (STRLEN)(d - dst);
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
                const U8 *const p = e->seq + (STRLEN)e->dlen * (byte - e->min);
                U8 *const d = dst + written;
                for (U8 k = 0; k < e->dlen; k++)
                    d[k] = p[k];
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
