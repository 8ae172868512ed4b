// toke_filter.cpp: source filters between the input handle and the line buffer, byte-order marks and the
// UTF-16 filter.
#include "tarn.h"
#include "toke_scan.h"

/* An entry of the filter list is an I/O value holding its function in the spare slot; bit 0x40 of its
   flags says that slot holds no directory stream. */
#define FILTER_DATA(idx) (AvARRAY(TL_parser->filters)[idx])
#define FILTER_IS_ACTIVE(sv) ((sv) && (sv) != &TL_sv_undef && SvTYPE(sv) == SVt_PVIO && (IoFLAGS(sv) & IOf_FAKE_DIRP))
#define FILTER_FN(sv) ((filter_fn)IoANY(sv))

SV *Tarn_filter_add(filter_fn funcp, SV *datasv)
{
    if (!funcp || !TL_parser)
        return nullptr;
    if (!TL_parser->filters)
        TL_parser->filters = Tarn_newAV();
    if (!datasv)
        datasv = Tarn_newSV(0);
    SvUPGRADE(datasv, SVt_PVIO);
    IoANY(datasv) = (void *)funcp;
    IoFLAGS(datasv) |= IOf_FAKE_DIRP;
    Tarn_av_unshift(TL_parser->filters, 1);
    Tarn_av_store(TL_parser->filters, 0, datasv);
    return datasv;
}

/* Removes a filter. The oldest is popped; a newer one that removes itself (its function is found from the
   oldest end) leaves TL_sv_undef in its place, which reads skip, so that the other filters keep their
   indices while one of them may be running. */
void Tarn_filter_del(filter_fn funcp)
{
    if (!TL_parser || !TL_parser->filters || Tarn_av_len(TL_parser->filters) < 0)
        return;
    AV *list = TL_parser->filters;
    I32 last = Tarn_av_len(list);
    SV *datasv = FILTER_DATA(last);
    if (FILTER_IS_ACTIVE(datasv) && FILTER_FN(datasv) == funcp) {
        IoFLAGS(datasv) &= ~IOf_FAKE_DIRP;
        IoANY(datasv) = nullptr;
        SvREFCNT_dec(Tarn_av_pop(list));
        /* placeholders left at the old end serve nothing any more */
        while (Tarn_av_len(list) >= 0 && FILTER_DATA(Tarn_av_len(list)) == &TL_sv_undef)
            Tarn_av_pop(list);
        return;
    }
    for (I32 i = last - 1; i >= 0; i--) {
        datasv = FILTER_DATA(i);
        if (FILTER_IS_ACTIVE(datasv) && FILTER_FN(datasv) == funcp) {
            IoFLAGS(datasv) &= ~IOf_FAKE_DIRP;
            IoANY(datasv) = nullptr;
            AvARRAY(list)[i] = &TL_sv_undef;
            SvREFCNT_dec(datasv);
            return;
        }
    }
    Tarn_die("filter_del can only delete in reverse order (currently)");
}

I32 Tarn_filter_read(int idx, SV *buf_sv, int maxlen)
{
    if (!TL_parser || !TL_parser->filters)
        return -1;
    AV *list = TL_parser->filters;
    const int correct_length = maxlen < 0 ? I32_MAX : maxlen;

    while (idx <= Tarn_av_len(list) && FILTER_DATA(idx) == &TL_sv_undef)
        idx++;
    if (idx > Tarn_av_len(list)) {
        /* past the last filter: the input itself */
        if (correct_length) {
            const STRLEN old_len = SvCUR(buf_sv);
            SvGROW(buf_sv, old_len + (STRLEN)correct_length + 1);
            SSize_t len = Tarn_TarnIO_read(TL_parser->input, SvPVX(buf_sv) + old_len, (size_t)correct_length);
            if (len <= 0)
                return Tarn_TarnIO_error(TL_parser->input) ? -1 : 0;
            SvCUR_set(buf_sv, old_len + (STRLEN)len);
            SvPVX(buf_sv)[SvCUR(buf_sv)] = '\0';
        } else {
            if (!Tarn_sv_gets(buf_sv, TL_parser->input, (I32)SvCUR(buf_sv)))
                return Tarn_TarnIO_error(TL_parser->input) ? -1 : 0;
        }
        return (I32)SvCUR(buf_sv);
    }
    SV *datasv = FILTER_DATA(idx);
    if (!FILTER_IS_ACTIVE(datasv))
        return Tarn_filter_read(idx + 1, buf_sv, correct_length);
    return FILTER_FN(datasv)(idx, buf_sv, correct_length);
}

char *Tarn_toke_filter_gets(SV *sv, STRLEN append)
{
    if (!TL_parser->filters)
        return Tarn_sv_gets(sv, TL_parser->input, (I32)append);
    if (!append)
        SvCUR_set(sv, 0);
    if (Tarn_filter_read(0, sv, 0) > 0)
        return SvPVX(sv);
    return nullptr;
}

/* ---------------------------------------------------------------------------------------------------------
   Byte-order marks and UTF-16 scripts
   --------------------------------------------------------------------------------------------------------- */

char *Tarn_toke_swallow_bom(U8 *s)
{
    parser_state *ps = TL_parser;
    const STRLEN slen = SvCUR(ps->linestr);
    switch (s[0]) {
    case 0xFF:
        if (s[1] == 0xFE) {
            /* the fourth byte is read only when the buffer holds it (or its NUL) */
            if (slen >= 3 && s[2] == 0 && s[3] == 0)
                Tarn_croak("Unsupported script encoding UTF-32LE");
            s += 2;
            if ((char *)s < ps->buf_end)
                s = Tarn_toke_add_utf16_textfilter(s, true);
        }
        break;
    case 0xFE:
        if (s[1] == 0xFF) {
            s += 2;
            if ((char *)s < ps->buf_end)
                s = Tarn_toke_add_utf16_textfilter(s, false);
        }
        break;
    case 0xEF:
        if (slen > 2 && s[1] == 0xBB && s[2] == 0xBF)
            s += 3;
        break;
    case 0:
        if (slen > 3) {
            if (s[1] == 0) {
                if (s[2] == 0xFE && s[3] == 0xFF)
                    Tarn_croak("Unsupported script encoding UTF-32BE");
            } else if (s[2] == 0 && s[3] != 0) {
                s = Tarn_toke_add_utf16_textfilter(s, false);
                break;
            }
        }
        /* FALLTHROUGH */
    default:
        if (slen > 3 && s[1] == 0 && s[2] != 0 && s[3] == 0)
            s = Tarn_toke_add_utf16_textfilter(s, true);
        break;
    }
    return (char *)s;
}

/* The UTF-16 filter keeps its state in its own data value: the value's string holds the UTF-16 bytes not
   yet converted; the converted text not yet handed out is a plain buffer in the top-of-page name slot
   (freed with the value), its length in the page-length slot; the byte order is the lines-left slot and
   the status the page slot. */
#define UTF16_TEXT(sv) IoTOP_NAME(sv)
#define UTF16_TEXT_LEN(sv) IoPAGE_LEN(sv)
#define UTF16_REVERSED(sv) IoLINES_LEFT(sv)
#define UTF16_STATUS(sv) IoPAGE(sv)

/* The byte of the last complete 16-bit unit that holds its high bits. */
static U8 S_utf16_last_high(SV *pending, bool reversed)
{
    const STRLEN even = SvCUR(pending) & ~(STRLEN)1;
    return (U8)SvPVX(pending)[even - (reversed ? 1 : 2)];
}

I32 Tarn_toke_utf16_textfilter(int idx, SV *sv, int maxlen)
{
    SV *filter = FILTER_DATA(idx);
    const bool reversed = UTF16_REVERSED(filter) != 0;

    if (maxlen)
        Tarn_croak("panic: utf16_textfilter called in block mode (for %d characters)", maxlen);
    if (UTF16_STATUS(filter) < 0)
        Tarn_croak("panic: utf16_textfilter called after error (status=%ld)", (long)UTF16_STATUS(filter));

    for (;;) {
        char *text = UTF16_TEXT(filter);
        const STRLEN have = (STRLEN)UTF16_TEXT_LEN(filter);
        const char *nl = (const char *)memchr(text, '\n', have);
        if (nl || UTF16_STATUS(filter) == 0) {
            const STRLEN line = nl ? (STRLEN)(nl + 1 - text) : have;
            Tarn_sv_catpvn(sv, text, line);
            Move(text + line, text, have - line + 1, char);
            UTF16_TEXT_LEN(filter) = (IV)(have - line);
            return line ? 1 : 0;
        }

        /* more UTF-16: a high surrogate at the end waits for its partner */
        while (UTF16_STATUS(filter) > 0) {
            if (SvCUR(filter) >= 2) {
                const U8 high = S_utf16_last_high(filter, reversed);
                if (high < 0xD8 || high > 0xDB)
                    break;
            }
            const I32 status = Tarn_filter_read(idx + 1, filter, 160 + (int)(SvCUR(filter) & 1));
            UTF16_STATUS(filter) = status;
            if (status < 0)
                return status;
        }

        const I32 units = (I32)(SvCUR(filter) / 2);
        if (units) {
            Renew(UTF16_TEXT(filter), have + (STRLEN)units * 3 + 1, char);
            I32 newlen = 0;
            U8 *from = (U8 *)SvPVX(filter);
            U8 *to = (U8 *)UTF16_TEXT(filter) + have;
            if (reversed)
                Tarn_utf16_to_utf8_reversed(from, to, units * 2, &newlen);
            else
                Tarn_utf16_to_utf8(from, to, units * 2, &newlen);
            UTF16_TEXT_LEN(filter) = (IV)(have + (STRLEN)newlen);
            UTF16_TEXT(filter)[UTF16_TEXT_LEN(filter)] = '\0';
        }
        if (SvCUR(filter) & 1) {
            SvPVX(filter)[0] = SvPVX(filter)[SvCUR(filter) - 1];
            SvCUR_set(filter, 1);
        } else {
            SvCUR_set(filter, 0);
        }
    }
}

U8 *Tarn_toke_add_utf16_textfilter(U8 *s, bool reversed)
{
    parser_state *ps = TL_parser;
    SV *filter = Tarn_filter_add(Tarn_toke_utf16_textfilter, nullptr);
    Tarn_sv_setpvn(filter, (const char *)s, (STRLEN)(ps->buf_end - (char *)s));
    Newxz(UTF16_TEXT(filter), 1, char);
    UTF16_TEXT_LEN(filter) = 0;
    UTF16_REVERSED(filter) = reversed;
    UTF16_STATUS(filter) = 1;

    SvCUR_set(ps->linestr, 0);
    Tarn_filter_read(0, ps->linestr, 0);
    SvUTF8_on(ps->linestr);
    ps->buf_end = SvPVX(ps->linestr) + SvCUR(ps->linestr);
    return (U8 *)SvPVX(ps->linestr);
}
