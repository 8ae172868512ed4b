// trans.cpp: transliteration: the byte table and the Unicode mapping list of tr/// and y///, and the engine that
// runs either over a string.
#include "tarn.h"
#include "pp.h"
#include "toke_scan.h"

// Builds the lookup table of a transliteration op, then applies it to a string and returns how
// many characters matched. Tarn_pmtrans_table chooses between two forms: an array of shorts
// indexed by byte when neither list is UTF-8, otherwise a swash built from a text listing of
// ranges. While building, it records in op_private what the lists imply, such as a mapping that
// changes nothing or one whose output can outgrow its input. Tarn_do_trans reads the same bits
// from TL_op to pick one of six workers, so the flags and the table's form must stay in step.
int Tarn_trans_uvcompare(const void *a, const void *b)
{
    const UV *x = (const UV *)a;
    const UV *y = (const UV *)b;
    if (x[0] < y[0])
        return -1;
    if (x[0] > y[0])
        return 1;
    if (x[1] < y[1])
        return -1;
    if (x[1] > y[1])
        return 1;
    return 0;
}

// With utf8 warnings off, the decoder is told to accept empty input, surrogates and the other
// listed oddities; with them on it gets no such allowance.
static U32 S_trans_decode_flags(void)
{
    return Tarn_ckwarn(WARN_UTF8) ? 0 : (UTF8dec_OK_EMPTY | UTF8dec_OK_FE_FF | UTF8dec_OK_SURROGATE | UTF8dec_OK_FFFF);
}

/* One code point of a UTF-8 list, and with it the range that the marker byte 0xFF may make of it. */
static const U8 *S_trans_range(const U8 *p, const U8 *pend, U32 flags, UV *firstp, UV *lastp)
{
    STRLEN ulen;
    *firstp = Tarn_utf8n_to_uvuni(p, (STRLEN)(pend - p), &ulen, flags);
    // A decode that reports zero length still advances one byte, so a loop over the list makes
    // progress on malformed input.
    p += ulen ? ulen : 1;
    // The byte 0xFF cannot occur in well-formed UTF-8, which lets it stand between the two ends of
    // a range without being taken for a character.
    if (p < pend && *p == 0xFF) {
        p++;
        *lastp = Tarn_utf8n_to_uvuni(p, (STRLEN)(pend - p), &ulen, flags);
        p += ulen ? ulen : 1;
    } else {
        *lastp = *firstp;
    }
    return p;
}

static void S_cat_uv(SV *sv, UV uv, UV flags)
{
    U8 tmpbuf[UTF8_MAXBYTES + 1];
    const U8 *e = Tarn_uvuni_to_utf8_flags(tmpbuf, uv, flags);
    Tarn_sv_catpvn(sv, (const char *)tmpbuf, (STRLEN)(e - tmpbuf));
}

/* The search list of a complemented UTF-8 transliteration: every code point the list does not name. */
static SV *S_trans_complement(const U8 *t, STRLEN tlen, U32 flags)
{
    const U8 *tend = t + tlen;
    UV *cp;
    // Each entry decoded below consumes at least one byte, so there are at most tlen ranges and
    // two UVs per byte are enough. An empty list still gets room for one pair.
    Newx(cp, 2 * (tlen ? tlen : 1), UV);
    size_t n = 0;
    while (t < tend) {
        t = S_trans_range(t, tend, flags, &cp[2 * n], &cp[2 * n + 1]);
        n++;
    }
    // The elements sorted are pairs, hence the doubled size. The gap walk below needs the ranges
    // in ascending order of their first code point.
    qsort(cp, n, 2 * sizeof(UV), Tarn_trans_uvcompare);
    SV *transv = Tarn_newSVpvn("", 0);
    UV nextmin = 0;
    for (size_t j = 0; j < n; j++) {
        const UV val = cp[2 * j];
        // nextmin is the lowest code point not yet covered. For the list b-d the first gap runs
        // from 0 to 0x61, then nextmin becomes 0x65 and the closing range starts there. A gap of
        // one code point is written without the range marker.
        if (val > nextmin) {
            S_cat_uv(transv, nextmin, 0);
            if (val - nextmin > 1) {
                Tarn_sv_catpvn(transv, "\xFF", 1);
                S_cat_uv(transv, val - 1, 0);
            }
        }
        // Overlapping or nested ranges may end below nextmin, so it is moved forward and not back;
        // otherwise covered code points would reappear as a gap.
        if (cp[2 * j + 1] >= nextmin)
            nextmin = cp[2 * j + 1] + 1;
    }
    Safefree(cp);
    S_cat_uv(transv, nextmin, 0);
    Tarn_sv_catpvn(transv, "\xFF", 1);
    // The upper bound lies above the Unicode maximum of 0x10FFFF, so the encoder needs the flag
    // that permits such values.
    S_cat_uv(transv, 0x7FFFFFFF, UTF8enc_OK_SUPER);
    return transv;
}

// Walks both lists in step and writes one line per piece: first, last (empty for a single code
// point) and replacement start, separated by tabs. XXXX stands where no replacement is left. The
// caller owns the returned listing and gets the highest replacement in maxp, from which it derives
// the value for unlisted characters.
SV *Tarn_trans_swash_listing(const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen, U8 *privatep, UV *maxp,
                          UV *finalp, bool *have_final)
{
    const bool complement = *privatep & OPpTRANS_COMPLEMENT;
    const bool del = *privatep & OPpTRANS_DELETE;
    const bool squash = *privatep & OPpTRANS_SQUASH;
    const U32 flags = S_trans_decode_flags();
    SV *transv = nullptr;

    if (complement) {
        transv = S_trans_complement(t, tlen, flags);
        t = (const U8 *)SvPVX(transv);
        tlen = SvCUR(transv);
    } else if (!rlen && !del) {
        r = t;
        rlen = tlen;
    }
    // Under squash, equal lists still shorten runs of a repeated character, so such a mapping must
    // not be marked as identical.
    if (!squash && ((!rlen && !del) || t == r || (tlen == rlen && memEQ(t, r, tlen))))
        *privatep |= OPpTRANS_IDENTICAL;

    const U8 *tend = t + tlen;
    const U8 *rend = r + rlen;
    SV *listsv = Tarn_newSVpvn("# comment\n", 10);
    const UV marker = 0xFFFFFFFF;
    // A range whose first exceeds its last is used up. Starting both this way makes the first pass
    // load a range from each list.
    UV tfirst = 1, tlast = 0, rfirst = 1, rlast = 0;
    UV max = 0;
    bool grows = false;
    *have_final = false;
    *finalp = 0;

    while (t < tend || tfirst <= tlast) {
        if (tfirst > tlast)
            t = S_trans_range(t, tend, flags, &tfirst, &tlast);
        if (rfirst > rlast) {
            if (r < rend) {
                r = S_trans_range(r, rend, flags, &rfirst, &rlast);
            } else {
                // rlast still holds the end of the last replacement range here, since only rfirst
                // advances. That value is kept as the final replacement before the marker
                // overwrites it.
                if (!*have_final) {
                    *have_final = true;
                    *finalp = rlast;
                }
                rfirst = rlast = marker;
            }
        }
        const UV tdiff = tlast - tfirst;
        if (rfirst == marker && rlast == marker) {
            if (tdiff > 0)
                Tarn_sv_catpvf(listsv, "%04lx\t%04lx\tXXXX\n", (unsigned long)tfirst, (unsigned long)tlast);
            else
                Tarn_sv_catpvf(listsv, "%04lx\t\tXXXX\n", (unsigned long)tfirst);
            tfirst += tdiff + 1;
            continue;
        }
        const UV rdiff = rlast - rfirst;
        // The shorter range decides the piece, and the remainder of the longer one is carried on.
        // Searching a-e with the replacement A-C followed by X gives 61-63 to 41, then 64 to 58,
        // then 65 as XXXX with a final value of 0x58.
        const UV diff = tdiff <= rdiff ? tdiff : rdiff;
        if (diff > 0)
            Tarn_sv_catpvf(listsv, "%04lx\t%04lx\t%04lx\n", (unsigned long)tfirst, (unsigned long)(tfirst + diff),
                           (unsigned long)rfirst);
        else
            Tarn_sv_catpvf(listsv, "%04lx\t\t%04lx\n", (unsigned long)tfirst, (unsigned long)rfirst);
        if (rfirst + diff > max)
            max = rfirst + diff;
        if (!grows)
            grows = tfirst < rfirst && UNISKIP(tfirst) < UNISKIP(rfirst + diff);
        rfirst += diff + 1;
        tfirst += diff + 1;
    }
    if (grows)
        *privatep |= OPpTRANS_GROWS;
    if (transv)
        SvREFCNT_dec(transv);
    *maxp = max;
    return listsv;
}

/* The byte table: 256 entries, and for a complement without /d the tail of left-over replacements. */
static short *S_trans_byte_table(short *tbl, const U8 *t, STRLEN tlen, const U8 *r, STRLEN rlen, U8 *privatep)
{
    const bool complement = *privatep & OPpTRANS_COMPLEMENT;
    const bool del = *privatep & OPpTRANS_DELETE;
    const bool squash = *privatep & OPpTRANS_SQUASH;
    bool grows = false;
    STRLEN i, j;

    if (complement) {
        Zero(tbl, 256, short);
        // Zero means not yet assigned in this pass, so the bytes named by the list are marked
        // first and then skipped while the others take replacements in ascending byte order.
        for (i = 0; i < tlen; i++)
            tbl[t[i]] = TRANS_KEEP;
        for (i = 0, j = 0; i < 256; i++) {
            if (tbl[i])
                continue;
            if (j < rlen) {
                if (i < 128 && r[j] >= 128)
                    grows = true;
                tbl[i] = r[j++];
            } else if (del) {
                tbl[i] = TRANS_DELETE;
            } else if (rlen) {
                tbl[i] = r[rlen - 1];
            } else {
                tbl[i] = (short)i;
            }
        }
        if (!del) {
            // The entry at 0x100 counts the replacements meant for code points above 0xFF, and
            // they follow from 0x101. An empty list stores a count of 0, which the complex worker
            // reads as keeping the character itself.
            if (!rlen) {
                j = rlen;
                if (!squash)
                    *privatep |= OPpTRANS_IDENTICAL;
            } else if (j >= rlen) {
                // When the bytes used up all replacements, the last one is stored again as a tail
                // of one, so higher code points have something to repeat.
                j = rlen - 1;
            } else {
                // If 200 distinct bytes are named, 56 remain; with 60 replacements j stops at 56
                // and four are left over, in 0x101 to 0x104. The array may move here, which is why
                // the function returns the pointer.
                Renew(tbl, 0x101 + rlen - j, short);
            }
            tbl[0x100] = (short)(rlen - j);
            for (i = 0; i < rlen - j; i++)
                tbl[0x101 + i] = r[j + i];
        }
    } else {
        if (!rlen && !del) {
            r = t;
            rlen = tlen;
            if (!squash)
                *privatep |= OPpTRANS_IDENTICAL;
        } else if (!squash && rlen == tlen && memEQ(t, r, tlen)) {
            *privatep |= OPpTRANS_IDENTICAL;
        }
        for (i = 0; i < 256; i++)
            tbl[i] = TRANS_KEEP;
        for (i = 0, j = 0; i < tlen; i++, j++) {
            if (j >= rlen) {
                if (del) {
                    if (tbl[t[i]] == TRANS_KEEP)
                        tbl[t[i]] = TRANS_DELETE;
                    continue;
                }
                // Stepping back cancels the loop's increment, so the last replacement repeats:
                // abcde with AB maps a to A and b, c, d and e to B.
                --j;
            }
            // A byte listed twice keeps its first mapping, because later occurrences find the
            // entry already set.
            if (tbl[t[i]] == TRANS_KEEP) {
                if (t[i] < 128 && r[j] >= 128)
                    grows = true;
                tbl[t[i]] = r[j];
            }
        }
    }
    if (Tarn_ckwarn(WARN_MISC)) {
        if (del && rlen == tlen)
            Tarn_warner(packWARN(WARN_MISC), "Useless use of /d modifier in transliteration operator");
        else if (rlen > tlen)
            Tarn_warner(packWARN(WARN_MISC), "Replacement list is longer than search list");
    }
    if (grows)
        *privatep |= OPpTRANS_GROWS;
    return tbl;
}

static const U8 *S_trans_utf8_copy(const U8 *s, STRLEN *lenp)
{
    // The mortal owns the returned bytes, so they must not be kept beyond the building of the
    // table. The length is updated because bytes from 0x80 up take two bytes in UTF-8.
    SV *const copy = Tarn_sv_2mortal(Tarn_newSVpvn((const char *)s, *lenp));
    Tarn_sv_utf8_upgrade(copy);
    return (const U8 *)SvPV(copy, *lenp);
}

// Expects op_pv to hold an allocated table of shorts with room for entries 0x100 and 0x101, which
// a complement without /d writes without enlarging it. The byte form fills that array; the mapped
// form frees it and stores the swash instead.
OP *Tarn_pmtrans_table(OP *o, SV *tstr, SV *rstr)
{
    STRLEN tlen, rlen;
    const U8 *t = (const U8 *)SvPV(tstr, tlen);
    const U8 *r = (const U8 *)SvPV(rstr, rlen);

    TL_hints |= HINT_BLOCK_SCOPE;
    if (SvUTF8(tstr))
        o->op_private |= OPpTRANS_FROM_UTF;
    if (SvUTF8(rstr))
        o->op_private |= OPpTRANS_TO_UTF;

    if (!(o->op_private & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF))) {
        cPVOPx(o)->op_pv = (char *)S_trans_byte_table((short *)cPVOPx(o)->op_pv, t, tlen, r, rlen, &o->op_private);
        return o;
    }

    /* Either list is UTF-8: the other is converted (a mortal copy, so that an invalid range refused
       below frees it), and the table is a Unicode mapping. */
    if (!SvUTF8(tstr))
        t = S_trans_utf8_copy(t, &tlen);
    if (!SvUTF8(rstr) && rlen)
        r = S_trans_utf8_copy(r, &rlen);
    UV max, final;
    bool have_final;
    SV *listsv = Tarn_trans_swash_listing(t, tlen, r, rlen, &o->op_private, &max, &final, &have_final);
    const bool del = o->op_private & OPpTRANS_DELETE;
    // Lookups below none are replacements. With a highest replacement of 0x17F, none is 0x180 and
    // /d raises max to 0x181, so 16-bit entries are chosen.
    const UV none = ++max;
    if (del)
        ++max;
    const I32 bits = max > 0xffff ? 32 : max > 0xff ? 16 : 8;

    Safefree(cPVOPx(o)->op_pv);
    // Cleared before the swash is built, so that a jump out of that call does not leave the op
    // pointing at freed memory.
    cPVOPx(o)->op_pv = nullptr;
    SV *swash = Tarn_swash_init("utf8", "", listsv, bits, (I32)none);
    cSVOPx(o)->op_sv = swash;
    OpTRANS_MAPPED_on(o);
    SvREFCNT_dec(listsv);
    // rlen is the caller's own length: a complement with an empty replacement also reports a final
    // value, but a meaningless 0, and must not store it.
    if (!del && have_final && rlen)
        hv_store((HV *)SvRV(swash), "FINAL", 5, Tarn_newSVuv(final), 0);
    return o;
}

OP *Tarn_pmtrans(OP *o, OP *expr, OP *repl)
{
    // The lists are read straight from the constants' strings, so the two ops can be freed only
    // after the table is built.
    Tarn_pmtrans_table(o, cSVOPx(expr)->op_sv, cSVOPx(repl)->op_sv);
    Tarn_op_free(expr);
    Tarn_op_free(repl);
    return o;
}

/* ======== Running a transliteration: the workers over the byte table, by the op's flags. ======== */

/* The op's byte table, or the worker's panic. */
static const short *S_trans_tbl(const char *worker, int line)
{
    const short *const tbl = (const short *)cPVOPx(TL_op)->op_pv;
    if (!tbl)
        Tarn_croak("panic: %s line %d", worker, line);
    return tbl;
}

/* The output of a UTF-8 transliteration: in place, or (when a character can grow) a scratch buffer of the
   worst-case size, owned by a mortal so that a jump out of a warning frees it. */
static U8 *S_trans_out(U8 *s, STRLEN len)
{
    if (!(TL_op->op_private & OPpTRANS_GROWS))
        return s;
    // A byte table yields values up to 0xFF, which take at most two bytes in UTF-8, so twice the
    // input length covers even an all-ASCII string whose characters all grow.
    SV *const buf = Tarn_sv_2mortal(Tarn_newSV(2 * len + 1));
    return (U8 *)SvPVX(buf);
}

/* Ends a UTF-8 result: copied from the scratch buffer, or cut to length in place. */
static void S_trans_done_utf8(SV *sv, U8 *dstart, U8 *d)
{
    // The buffer's address tells the two cases apart: S_trans_out returned either the string's own
    // storage or the scratch buffer.
    if (dstart != (U8 *)SvPVX(sv)) {
        Tarn_sv_setpvn(sv, (const char *)dstart, (STRLEN)(d - dstart));
    }
    else {
        *d = '\0';
        SvCUR_set(sv, (STRLEN)(d - dstart));
    }
    SvUTF8_on(sv);
}

static I32 S_do_trans_simple(SV *sv)
{
    const short *const tbl = S_trans_tbl("do_trans_simple", 43);
    U8 *s = (U8 *)SvPVX(sv);
    const STRLEN len = SvCUR(sv);
    const U8 *const send = s + len;
    I32 matches = 0;
    if (!SvUTF8(sv)) {
        for (; s < send; s++) {
            const short ch = tbl[*s];
            if (ch >= 0) {
                matches++;
                *s = (U8)ch;
            }
        }
    }
    else {
        const U32 flags = S_trans_decode_flags();
        U8 *const dstart = S_trans_out(s, len);
        U8 *d = dstart;
        while (s < send) {
            STRLEN ulen;
            const UV c = Tarn_utf8n_to_uvchr(s, (STRLEN)(send - s), &ulen, flags);
            if (!ulen)
                ulen = 1;
            // The table covers code points below 0x100; higher ones are copied unchanged, as are
            // bytes whose entry is negative.
            if (c < 0x100 && tbl[c] >= 0) {
                matches++;
                d = Tarn_uvchr_to_utf8(d, (UV)tbl[c]);
            }
            else {
                Move(s, d, ulen, U8);
                d += ulen;
            }
            s += ulen;
        }
        S_trans_done_utf8(sv, dstart, d);
    }
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    return matches;
}

static I32 S_do_trans_count(SV *sv)
{
    const short *const tbl = S_trans_tbl("do_trans_count", 112);
    STRLEN len;
    const U8 *s = (const U8 *)SvPV_flags(sv, len, 0);
    const U8 *const send = s + len;
    I32 matches = 0;
    if (!SvUTF8(sv)) {
        for (; s < send; s++)
            if (tbl[*s] >= 0)
                matches++;
        return matches;
    }
    const bool complement = TL_op->op_private & OPpTRANS_COMPLEMENT;
    const U32 flags = S_trans_decode_flags();
    while (s < send) {
        STRLEN ulen;
        const UV c = Tarn_utf8n_to_uvchr(s, (STRLEN)(send - s), &ulen, flags);
        if (c < 0x100) {
            if (tbl[c] >= 0)
                matches++;
        }
        else if (complement) {
            matches++;
        }
        s += ulen ? ulen : 1;
    }
    return matches;
}

/* The squash rule's "no previous replacement". */
#define TRANS_NO_PREV ((UV)0xFEEDFACE)

static I32 S_do_trans_complex(SV *sv)
{
    const short *const tbl = S_trans_tbl("do_trans_complex", 150);
    const U8 priv = TL_op->op_private;
    const bool squash = priv & OPpTRANS_SQUASH;
    U8 *s = (U8 *)SvPVX(sv);
    const STRLEN len = SvCUR(sv);
    const U8 *const send = s + len;
    I32 matches = 0;

    if (!SvUTF8(sv)) {
        U8 *const dstart = s;
        U8 *d = s;
        const U8 *prev = nullptr; /* the output byte last written by a replacement */
        for (; s < send; s++) {
            const short ch = tbl[*s];
            if (ch >= 0) {
                matches++;
                // The previous replacement counts only while it is the last byte written; a kept
                // byte moves d on and ends the run. With a and b both mapped to x, aabb becomes x
                // and a-b becomes x-x. Squeezed characters are still counted, so aabb returns 4.
                if (squash && prev && prev == d - 1 && *prev == (U8)ch)
                    continue;
                *d = (U8)ch;
                prev = d++;
            }
            else if (ch == TRANS_KEEP) {
                *d++ = *s;
            }
            else if (ch == TRANS_DELETE) {
                matches++;
            }
        }
        *d = '\0';
        SvCUR_set(sv, (STRLEN)(d - dstart));
    }
    else {
        const bool complement = priv & OPpTRANS_COMPLEMENT;
        const bool del = priv & OPpTRANS_DELETE;
        const U32 flags = S_trans_decode_flags();
        // The tail exists only for a complement without /d. In other cases entry 0x100 was not
        // written by the table builder and must not be read.
        const short ntail = (complement && !del) ? tbl[0x100] : 0;
        U8 *const dstart = S_trans_out(s, len);
        U8 *d = dstart;
        UV prev = TRANS_NO_PREV;
        while (s < send) {
            STRLEN ulen;
            const UV c = Tarn_utf8n_to_uvchr(s, (STRLEN)(send - s), &ulen, flags);
            if (!ulen)
                ulen = 1;
            UV repl;
            bool replaced = false;
            if (c > 0xFF) {
                if (complement) {
                    matches++;
                    if (!del) {
                        // With a tail of four, 0x102 takes entry 0x103, the third left-over, while
                        // 0x104 and above repeat the last one in entry 0x104.
                        repl = ntail == 0 ? c : (c - 0x100 < (UV)ntail) ? (UV)tbl[0x101 + (c - 0x100)]
                                                                         : (UV)tbl[0x100 + ntail];
                        replaced = true;
                    }
                    else {
                        prev = TRANS_NO_PREV; /* dropped */
                    }
                }
                else {
                    Move(s, d, ulen, U8);
                    d += ulen;
                    prev = TRANS_NO_PREV;
                }
            }
            else if (tbl[c] >= 0) {
                matches++;
                repl = (UV)tbl[c];
                replaced = true;
            }
            else if (tbl[c] == TRANS_KEEP) {
                Move(s, d, ulen, U8);
                d += ulen;
                prev = TRANS_NO_PREV;
            }
            else {
                matches++;
                prev = TRANS_NO_PREV;
            }
            if (replaced && !(squash && repl == prev)) {
                d = Tarn_uvchr_to_utf8(d, repl);
                if (squash)
                    prev = repl;
            }
            s += ulen;
        }
        S_trans_done_utf8(sv, dstart, d);
    }
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    return matches;
}

/* ======== The Unicode mapping form: each character looked up in the op's swash. ======== */

/* The state of a swash worker: the table's values, the input (in place or a converted copy) and the output. */
struct TransSwash {
    SV *swash;
    // A lookup below none is a replacement, none itself means the character is not listed, and
    // extra means it is listed but has no replacement of its own; final is then used if present.
    UV none, extra, final;
    bool have_final;
    U8 *s, *send;
    STRLEN len;
    bool converted;  /* the byte string was copied into UTF-8 */
    SV *outbuf;      /* the growing output, or null when written over the input */
    // d is the write position. dend is the limit checked after each character, not the end of the
    // allocation when there is an outbuf.
    U8 *dstart, *d, *dend;
};

static void S_trans_swash_start(TransSwash *t, SV *sv, bool writes)
{
    t->swash = cSVOPx(TL_op)->op_sv;
    HV *const hv = (HV *)SvRV(t->swash);
    SV **svp = hv_fetch(hv, "NONE", 4, 0);
    t->none = svp ? SvUV(*svp) : 0x7FFFFFFF;
    t->extra = t->none + 1;
    svp = hv_fetch(hv, "FINAL", 5, 0);
    t->have_final = svp != nullptr;
    t->final = svp ? SvUV(*svp) : 0;

    STRLEN len;
    U8 *s = (U8 *)SvPV_flags(sv, len, 0);
    t->converted = false;
    if (!SvUTF8(sv)) {
        // A purely ASCII string has the same bytes in UTF-8 and needs no copy. One higher byte
        // forces the conversion, as the swash is looked up by UTF-8 sequence: the four bytes of
        // caf plus 0xE9 become five.
        const U8 *p = s;
        while (p < s + len && UTF8_IS_INVARIANT(*p))
            p++;
        if (p < s + len) {
            /* the copy is owned by a mortal, so that a croak in the loader frees it */
            U8 *const copy = Tarn_bytes_to_utf8(s, &len);
            SV *const holder = Tarn_sv_2mortal(Tarn_newSV(0));
            Tarn_sv_usepvn_flags(holder, (char *)copy, len, 0);
            s = (U8 *)SvPVX(holder);
            t->converted = true;
        }
    }
    t->s = s;
    t->len = len;
    t->send = s + len;
    t->outbuf = nullptr;
    if (writes && (TL_op->op_private & OPpTRANS_GROWS)) {
        // The extra UTF8_MAXBYTES lies beyond dend, so a character begun at or before dend still
        // fits before S_trans_swash_room looks at the position.
        t->outbuf = Tarn_sv_2mortal(Tarn_newSV(3 * len + UTF8_MAXBYTES));
        t->dstart = (U8 *)SvPVX(t->outbuf);
        t->dend = t->dstart + 3 * len;
    }
    else {
        t->dstart = s;
        t->dend = t->send;
    }
    t->d = t->dstart;
}

/* The length of the character at s, never past the input's end. */
static STRLEN S_trans_swash_skip(const TransSwash *t)
{
    // The lead byte states the length; a truncated last character is cut to what remains, so s
    // stops exactly at send.
    const STRLEN skip = UTF8SKIP(t->s);
    return skip <= (STRLEN)(t->send - t->s) ? skip : (STRLEN)(t->send - t->s);
}

static void S_trans_swash_copy(TransSwash *t)
{
    const STRLEN skip = S_trans_swash_skip(t);
    Move(t->s, t->d, skip, U8);
    t->d += skip;
}

/* After each character: an output that passed its end grows, or (written in place) is the worker's panic. */
static void S_trans_swash_room(TransSwash *t, const char *worker, int line)
{
    if (t->d <= t->dend)
        return;
    if (!t->outbuf)
        Tarn_croak("panic: %s line %d", worker, line);
    const STRLEN clen = (STRLEN)(t->d - t->dstart);
    const STRLEN nlen = (STRLEN)(t->dend - t->dstart) + t->len + UTF8_MAXBYTES;
    // Growing may move the buffer, so the write position is saved as an offset and all three
    // pointers are rebuilt from the new start. The slack beyond dend is allocated again for the
    // next character.
    SvCUR_set(t->outbuf, clen);
    t->dstart = (U8 *)SvGROW(t->outbuf, nlen + UTF8_MAXBYTES);
    t->d = t->dstart + clen;
    t->dend = t->dstart + nlen;
}

static void S_trans_swash_done(TransSwash *t, SV *sv)
{
    // Output that was not written into the string's own buffer has to be copied back, and that
    // includes a converted byte string overwritten in its temporary copy.
    if (t->outbuf || t->converted) {
        Tarn_sv_setpvn(sv, (const char *)t->dstart, (STRLEN)(t->d - t->dstart));
    }
    else {
        *t->d = '\0';
        SvCUR_set(sv, (STRLEN)(t->d - t->dstart));
    }
    SvUTF8_on(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

static I32 S_do_trans_simple_utf8(SV *sv)
{
    TransSwash t;
    S_trans_swash_start(&t, sv, true);
    I32 matches = 0;
    while (t.s < t.send) {
        const UV uv = Tarn_swash_fetch(t.swash, t.s, true);
        // Taken before any output is written: in place, d can equal s, and the replacement would
        // overwrite the lead byte that gives the length.
        const STRLEN skip = S_trans_swash_skip(&t);
        if (uv < t.none) {
            matches++;
            t.d = Tarn_uvuni_to_utf8_flags(t.d, uv, 0);
        }
        else if (uv == t.none) {
            S_trans_swash_copy(&t);
        }
        else if (uv == t.extra) {
            matches++;
            t.d = Tarn_uvuni_to_utf8_flags(t.d, t.final, 0);
        }
        t.s += skip;
        S_trans_swash_room(&t, "do_trans_simple_utf8", 384);
    }
    S_trans_swash_done(&t, sv);
    return matches;
}

static I32 S_do_trans_count_utf8(SV *sv)
{
    TransSwash t;
    S_trans_swash_start(&t, sv, false);
    I32 matches = 0;
    while (t.s < t.send) {
        const UV uv = Tarn_swash_fetch(t.swash, t.s, true);
        if (uv < t.none || uv == t.extra)
            matches++;
        t.s += S_trans_swash_skip(&t);
    }
    return matches;
}

static I32 S_do_trans_complex_utf8(SV *sv)
{
    const bool squash = TL_op->op_private & OPpTRANS_SQUASH;
    const bool del = TL_op->op_private & OPpTRANS_DELETE;
    TransSwash t;
    S_trans_swash_start(&t, sv, true);
    I32 matches = 0;
    UV puv = TRANS_NO_PREV;
    while (t.s < t.send) {
        const UV uv = Tarn_swash_fetch(t.swash, t.s, true);
        const STRLEN skip = S_trans_swash_skip(&t);
        if (uv < t.none) {
            matches++;
            if (!squash || uv != puv) {
                t.d = Tarn_uvuni_to_utf8_flags(t.d, uv, 0);
                puv = uv;
            }
        }
        else if (uv == t.none) {
            S_trans_swash_copy(&t);
            puv = TRANS_NO_PREV;
        }
        else if (uv == t.extra && !del) {
            matches++;
            // Without a final value, a squashed complement with an empty replacement list stands
            // each character for itself, so runs of the same character shrink to one.
            if (!squash || t.have_final) {
                if (!squash || t.final != puv) {
                    t.d = Tarn_uvuni_to_utf8_flags(t.d, t.final, 0);
                    puv = t.final;
                }
            }
            else {
                // Decoded to a code point so that it can be compared with puv, which holds the
                // last value written.
                const UV c = Tarn_utf8n_to_uvuni(t.s, skip, nullptr, S_trans_decode_flags());
                if (c != puv) {
                    S_trans_swash_copy(&t);
                    puv = c;
                }
            }
        }
        else {
            matches++;
        }
        t.s += skip;
        // Both calls do the same work and differ just in the number shown in the panic message.
        if (squash)
            S_trans_swash_room(&t, "do_trans_complex_utf8", 526);
        else
            S_trans_swash_room(&t, "do_trans_complex_utf8", 580);
    }
    S_trans_swash_done(&t, sv);
    return matches;
}

I32 Tarn_do_trans(SV *sv)
{
    const U8 priv = TL_op->op_private;
    if (SvREADONLY(sv) && !(priv & OPpTRANS_IDENTICAL)) {
        // A shared-hash string is read-only as well, so it is first given a buffer of its own; a
        // value still read-only after that is refused.
        if (SvIsCOW_shared_hash(sv))
            Tarn_sv_force_normal_flags(sv, 0);
        if (SvREADONLY(sv))
            Tarn_croak("%s", TL_no_modify);
    }
    STRLEN len;
    (void)SvPV(sv, len);
    if (!len)
        return 0;
    if (!(priv & OPpTRANS_IDENTICAL)) {
        if (!SvPOKp(sv))
            (void)Tarn_sv_pvn_force_flags(sv, &len, SVarg_GET_MAGIC);
        // SvPOK_only drops the cached numeric values, which the edit would make stale, but it
        // clears the UTF-8 flag too, so that flag is saved and put back.
        const U32 utf8 = SvUTF8(sv);
        SvPOK_only(sv);
        SvFLAGS(sv) |= utf8;
    }
    /* by the table's form (byte table, swash), then the behaviour (simple, count, complex) */
    static I32 (*const workers[2][3])(SV *) = {
        {S_do_trans_simple, S_do_trans_count, S_do_trans_complex},
        {S_do_trans_simple_utf8, S_do_trans_count_utf8, S_do_trans_complex_utf8},
    };
    // Must match the test in Tarn_pmtrans_table: either flag means the op holds a swash, and
    // reading that as a byte table would misinterpret it.
    const int form = (priv & (OPpTRANS_FROM_UTF | OPpTRANS_TO_UTF)) ? 1 : 0;
    // A plain a-z to A-Z has none of these bits and runs the simple worker. With an empty
    // replacement the mapping is identical and is just counted, while adding /d or /s leads to the
    // complex worker.
    switch (priv & (OPpTRANS_IDENTICAL | OPpTRANS_SQUASH | OPpTRANS_COMPLEMENT | OPpTRANS_DELETE)) {
    case 0:
        return workers[form][0](sv);
    case OPpTRANS_IDENTICAL:
    case OPpTRANS_IDENTICAL | OPpTRANS_COMPLEMENT:
        return workers[form][1](sv);
    default:
        return workers[form][2](sv);
    }
}
