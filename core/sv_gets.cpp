// sv_gets.cpp: reading one record from a handle into a value, by the input record separator: lines, paragraphs,
// whole files, fixed-size records; straight out of the layer's read buffer when the layer allows it.
#include "tarn.h"

#include <sys/stat.h>

/* True when the bytes are the same in UTF-8 as they are. */
static bool S_is_invariant(const char *s, STRLEN len)
{
    for (STRLEN i = 0; i < len; i++)
        if ((U8)s[i] >= 0x80)
            return false;
    return true;
}

/* The direct-buffer calls of the scanning loop, made straight through the top layer's table: a handle that
   offers fast gets has them all. Checked again each time, since a refill may remove a pending layer, and a
   signal handler run inside a read may close the handle. */
static inline SSize_t S_get_cnt(TarnIO f)
{
    if (!TarnIOValid(f) || !f->frame->tab->get_cnt)
        return 0;
    return f->frame->tab->get_cnt(f);
}

static inline STDCHAR *S_get_ptr(TarnIO f)
{
    if (!TarnIOValid(f) || !f->frame->tab->get_ptr)
        return nullptr;
    return f->frame->tab->get_ptr(f);
}

static inline void S_set_ptrcnt(TarnIO f, STDCHAR *ptr, SSize_t cnt)
{
    if (TarnIOValid(f) && f->frame->tab->set_ptrcnt)
        f->frame->tab->set_ptrcnt(f, ptr, cnt);
}

/* A fixed-size separator is a reference to a positive integer. */
static bool S_is_record_size(SV *rs)
{
    if (!SvROK(rs))
        return false;
    SV *ref = SvRV(rs);
    if (SvIOK(ref))
        return SvIsUV(ref) ? SvUVX(ref) > 0 : SvIVX(ref) > 0;
    return Tarn_sv_2iv_flags(ref, SVarg_GET_MAGIC) > 0;
}

/* The common case, before any of the general set-up: a line of a byte handle that lies whole in the layer's
   buffer, read by a one-byte separator into a string value with room for it. The result is what the
   general path gives; anything else (no room, the line running past the buffer) is left to that path and
   gives null here. The plain buffering layer's buffer is read in place, without its direct-buffer calls. */
char *Tarn_sv_gets_buffered(SV *sv, TarnIO fp)
{
    if (!TL_rs || (SvFLAGS(TL_rs) & (SVf_POK | SVf_UTF8 | SVs_GMG)) != SVf_POK || SvCUR(TL_rs) != 1
        || TL_curcop == &TL_compiling || SvTHINKFIRST(sv) || SvTYPE(sv) < SVt_PV || !TarnIOValid(fp))
        return nullptr;
    const TarnIO_tab *const tab = fp->frame->tab;
    if ((fp->frame->flags & (LF_FAST_GETS | LF_UTF8)) != LF_FAST_GETS)
        return nullptr;
    STDCHAR *ptr;
    SSize_t cnt;
    TarnIOBuf *const b = TarnIOSelf(fp, TarnIOBuf);
    const bool plain = tab->get_cnt == TarnIOBuf_get_cnt && tab->get_ptr == TarnIOBuf_get_ptr
                       && tab->set_ptrcnt == TarnIOBuf_set_ptrcnt;
    if (plain) {
        if (!(fp->frame->flags & LF_READ_BUFFERED) || !b->buf)
            return nullptr;
        ptr = b->ptr;
        cnt = b->end - ptr;
    } else {
        if (!tab->get_cnt || !tab->get_ptr || !tab->set_ptrcnt)
            return nullptr;
        cnt = tab->get_cnt(fp);
        if (cnt <= 0)
            return nullptr;
        ptr = tab->get_ptr(fp);
    }
    const STDCHAR *const hit = cnt > 0 ? (const STDCHAR *)memchr(ptr, *SvPVX_const(TL_rs), (size_t)cnt) : nullptr;
    if (!hit)
        return nullptr;
    const STRLEN take = (STRLEN)(hit - ptr) + 1;
    if (take >= SvLEN(sv))
        return nullptr;
    SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8);
    SvFLAGS(sv) |= SVf_POK | SVp_POK;
    char *const buf = SvPVX(sv);
    memcpy(buf, ptr, take);
    buf[take] = '\0';
    SvCUR_set(sv, take);
    if (plain)
        b->ptr = ptr + take;
    else
        tab->set_ptrcnt(fp, ptr + take, cnt - (SSize_t)take);
    return buf;
}

char *Tarn_sv_gets(SV *sv, TarnIO fp, I32 append)
{
    if (!append) {
        char *const line = Tarn_sv_gets_buffered(sv, fp);
        if (line)
            return line;
    }
    const char *rsptr;
    STRLEN rslen;
    STDCHAR rslast;
    STDCHAR *bp;
    SSize_t cnt;
    I32 i = 0;
    bool rspara = false;
    const bool utf8_handle = TarnIOValid(fp) && (fp->frame->flags & LF_UTF8);

    if (SvTHINKFIRST(sv))
        Tarn_sv_force_normal_flags(sv, append ? 0 : SVarg_DROP_STRING);
    SvUPGRADE(sv, SVt_PV);

    if (append) {
        if (utf8_handle) {
            if (!SvUTF8(sv)) {
                Tarn_sv_utf8_upgrade_flags_grow(sv, 0, 0);
                I32 offset = append;
                Tarn_sv_pos_u2b(sv, &offset, nullptr);
                append = offset;
            }
        } else if (SvUTF8(sv)) {
            /* Bytes appended to characters: read them apart, upgrade them, then join. */
            SV *tsv = sv_2mortal(Tarn_newSV(0));
            Tarn_sv_gets(tsv, fp, 0);
            Tarn_sv_utf8_upgrade_flags_grow(tsv, 0, 0);
            SvCUR_set(sv, (STRLEN)append);
            Tarn_sv_catsv_flags(sv, tsv, 0);
            return (I32)SvCUR(sv) != append ? SvPVX(sv) : nullptr;
        }
    }

    SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8);
    SvFLAGS(sv) |= SVf_POK | SVp_POK;
    if (utf8_handle)
        SvUTF8_on(sv);

    if (TL_curcop == &TL_compiling) {
        /* Source text is read by lines, whatever $/ holds. */
        rsptr = "\n";
        rslen = 1;
    } else if (!TL_rs || !SvOK(TL_rs)) {
        rsptr = nullptr;
        rslen = 0;
        /* Slurping a regular file: the buffer is sized once from what is left of the file. */
        struct stat st;
        const int fd = Tarn_TarnIO_fileno(fp);
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const Off_t offset = Tarn_TarnIO_tell(fp);
            if (offset != -1 && (Off_t)st.st_size + append > offset)
                SvGROW(sv, (STRLEN)((Off_t)st.st_size - offset + append + 1));
        }
    } else if (S_is_record_size(TL_rs)) {
        SV *ref = SvRV(TL_rs);
        const U32 recsize = (U32)(SvIOK(ref) ? SvUVX(ref) : Tarn_sv_2uv_flags(ref, SVarg_GET_MAGIC));
        /* The room is counted in size_t: a record size near the 32-bit limit must not wrap the sum. */
        size_t want;
        if (__builtin_add_overflow((size_t)recsize, (size_t)append, &want) || __builtin_add_overflow(want, 1, &want))
            Tarn_croak_memory_wrap();
        char *buffer = SvGROW(sv, want);
        SSize_t bytesread = Tarn_TarnIO_read(fp, buffer + append, recsize);
        if (bytesread < 0)
            bytesread = 0;
        SvCUR_set(sv, (STRLEN)bytesread + (STRLEN)append);
        buffer[bytesread + append] = '\0';
        goto return_string_or_null;
    } else {
        rsptr = SvPV(TL_rs, rslen);
        if (rslen == 0) {
            rsptr = "\n\n";
            rslen = 2;
            rspara = true;
        } else if (utf8_handle) {
            if (!SvUTF8(TL_rs) && !S_is_invariant(rsptr, rslen))
                rsptr = Tarn_sv_2pvutf8(TL_rs, &rslen);
        } else if (SvUTF8(TL_rs)) {
            if (!Tarn_sv_utf8_downgrade(TL_rs, true))
                Tarn_croak("Wide character in $/");
            rsptr = SvPVX(TL_rs);
            rslen = SvCUR(TL_rs);
        }
    }

    rslast = rslen ? (STDCHAR)rsptr[rslen - 1] : '\0';

    if (rspara) {
        /* Leading newlines belong to no paragraph. */
        for (;;) {
            if (Tarn_TarnIO_eof(fp) > 0)
                goto nothing_read;
            i = TarnIO_getc(fp);
            if (i != '\n') {
                if (i == -1)
                    goto nothing_read;
                TarnIO_ungetc(fp, i);
                break;
            }
        }
    }

    if (TarnIOValid(fp) && (fp->frame->flags & LF_FAST_GETS) && fp->frame->tab->set_ptrcnt) {
        /* Straight out of the layer's buffer: scan and copy, hand back the position, refill by one getc. */
        STDCHAR *ptr;
        STRLEN bpx;
        SSize_t shortbuffered;
        cnt = S_get_cnt(fp);
        if ((SSize_t)SvLEN(sv) - append <= cnt + 1) {
            if (rslen && cnt > 80 && (SSize_t)SvLEN(sv) > append) {
                /* Only what fits is scanned first, so that a short line does not grow the value to the
                   whole buffered count. */
                shortbuffered = cnt - (SSize_t)SvLEN(sv) + append + 1;
                cnt -= shortbuffered;
            } else {
                shortbuffered = 0;
                SvGROW(sv, (STRLEN)append + (STRLEN)(cnt <= 0 ? 2 : cnt + 1));
            }
        } else {
            shortbuffered = 0;
        }
        bp = (STDCHAR *)SvPVX(sv) + append;
        ptr = S_get_ptr(fp);
        for (;;) {
        screamer:
            if (cnt > 0) {
                if (rslen) {
                    /* The copy stops at the separator's last byte; memchr finds it, memcpy moves it. */
                    const STDCHAR *hit = (const STDCHAR *)memchr(ptr, rslast, (size_t)cnt);
                    const SSize_t take = hit ? (SSize_t)(hit - ptr) + 1 : cnt;
                    Copy(ptr, bp, take, STDCHAR);
                    bp += take;
                    ptr += take;
                    cnt -= take;
                    if (hit)
                        goto thats_all_folks;
                } else {
                    Copy(ptr, bp, cnt, STDCHAR);
                    bp += cnt;
                    ptr += cnt;
                    cnt = 0;
                }
            }
            if (shortbuffered) {
                cnt = shortbuffered;
                shortbuffered = 0;
                bpx = (STRLEN)(bp - (STDCHAR *)SvPVX(sv));
                SvCUR_set(sv, bpx);
                SvGROW(sv, SvLEN(sv) + (STRLEN)append + (STRLEN)cnt + 2);
                bp = (STDCHAR *)SvPVX(sv) + bpx;
                continue;
            }
            S_set_ptrcnt(fp, ptr, cnt);
            i = TarnIO_getc(fp);
            cnt = S_get_cnt(fp);
            ptr = S_get_ptr(fp);
            if (cnt < 0)
                cnt = 0;
            if (i == -1)
                break;
            bpx = (STRLEN)(bp - (STDCHAR *)SvPVX(sv));
            SvCUR_set(sv, bpx);
            SvGROW(sv, bpx + (STRLEN)cnt + 2);
            bp = (STDCHAR *)SvPVX(sv) + bpx;
            *bp++ = (STDCHAR)i;
            if (!rslen || (STDCHAR)i != rslast)
                continue;
        thats_all_folks:
            /* A one-byte separator is whole once its byte is there. */
            if (rslen > 1
                && ((STRLEN)(bp - (STDCHAR *)SvPVX(sv)) < rslen || memNE((char *)bp - rslen, rsptr, rslen)))
                goto screamer;
            break;
        }
        cnt += shortbuffered;
        S_set_ptrcnt(fp, ptr, cnt);
        *bp = '\0';
        SvCUR_set(sv, (STRLEN)(bp - (STDCHAR *)SvPVX(sv)));
    } else {
        /* Through the handle's read calls, in passes of a local buffer. */
        STDCHAR buf[8192];
        for (;;) {
            if (rslen) {
                STDCHAR *const bpe = buf + sizeof(buf);
                bp = buf;
                while ((i = TarnIO_getc(fp)) != -1 && (*bp++ = (STDCHAR)i) != rslast && bp < bpe)
                    ;
                cnt = bp - buf;
            } else {
                cnt = Tarn_TarnIO_read(fp, buf, sizeof(buf));
                i = cnt > 0 ? (I32)buf[cnt - 1] : -1;
            }
            if (cnt < 0)
                cnt = 0;
            if (append)
                Tarn_sv_catpvn_flags(sv, (const char *)buf, (STRLEN)cnt, 0);
            else
                Tarn_sv_setpvn(sv, (const char *)buf, (STRLEN)cnt);
            if (i != -1 && (!rslen || SvCUR(sv) < rslen || memNE(SvEND(sv) - rslen, rsptr, rslen))) {
                /* Not at the separator yet: later passes append, and the result is never null. */
                append = -1;
                if (!(cnt < (SSize_t)sizeof(buf) && Tarn_TarnIO_eof(fp) > 0))
                    continue;
            }
            break;
        }
    }

    if (rspara) {
        /* Trailing newlines after the paragraph are consumed. */
        while (i != -1) {
            i = TarnIO_getc(fp);
            if (i != '\n') {
                TarnIO_ungetc(fp, i);
                break;
            }
        }
    }

return_string_or_null:
    SvPOK_on(sv);
    if (utf8_handle)
        SvUTF8_on(sv);
    return (I32)SvCUR(sv) != append ? SvPVX(sv) : nullptr;

nothing_read:
    if (SvLEN(sv) > (STRLEN)append) {
        SvCUR_set(sv, (STRLEN)append);
        SvPVX(sv)[append] = '\0';
    }
    return nullptr;
}
