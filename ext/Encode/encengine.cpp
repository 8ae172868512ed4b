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
        while (byte > e->max)
            e++;
        const int need = e->slen & 0x7f;
        if (byte < e->min || need == 0 || ((e->slen & ENCODE_SLEN_APPROX) && !approx)) {
            code = CONV_NO_MAPPING;
            break;
        }
        if ((STRLEN)(send - s) < (STRLEN)need) {
            code = CONV_PARTIAL;
            break;
        }
        if (e->dlen) {
            if (dst) {
                if (dlen - written < e->dlen) {
                    code = CONV_NO_SPACE;
                    break;
                }
                memcpy(dst + written, e->seq + (STRLEN)e->dlen * (byte - e->min), e->dlen);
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
