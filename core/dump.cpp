// dump.cpp: the notations of debugging output: the indented line writer of every dump and the escaped,
// quoted display form of a byte or UTF-8 string.
#include <ctype.h>
#include <stdarg.h>

#include "tarn.h"

/* ---- Indented lines. ---- */

void Tarn_dump_vindent(I32 level, TarnIO file, const char *pat, va_list *args)
{
    // An empty string padded to the computed width gives the indentation, so level 0 adds nothing
    // before the text.
    TarnIO_printf(file, "%*s", (int)(level * TL_dumpindent), "");
    TarnIO_vprintf(file, pat, *args);
}

void Tarn_dump_indent(I32 level, TarnIO file, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarn_dump_vindent(level, file, pat, &args);
    va_end(args);
}

/* ---- String display. ---- */

char *Tarn_pv_escape(SV *dsv, const char *str, STRLEN count, STRLEN max, STRLEN *escaped, U32 flags)
{
    const char esc = (flags & DISP_PERCENT_ESC) ? '%' : '\\';
    // Without DISP_QUOTE this equals esc, which an earlier branch already handles, so a double
    // quote then passes through unescaped.
    const char dq = (flags & DISP_QUOTE) ? '"' : esc;
    // The first byte is preset so that the two-character escapes need to fill only octbuf[1]. The
    // one format that puts something else there is for DISP_FIRST_ONLY, which ends the loop after
    // that character.
    char octbuf[32] = {esc};
    const char *pv = str;
    const char *const end = str + count;
    STRLEN wrote = 0;
    const bool isuni = (flags & DISP_UTF8)
                       || ((flags & DISP_DETECT_UTF8) && Tarn_is_utf8_string((const U8 *)str, count));

    if (!(flags & DISP_APPEND))
        Tarn_sv_setpvn(dsv, "", 0);
    while (pv < end && (!max || wrote < max)) {
        STRLEN readsize = 1;
        /* a character cut by the end of the text is decoded from the bytes before the end alone */
        const UV u = isuni ? Tarn_utf8n_to_uvchr((const U8 *)pv, (STRLEN)(end - pv), &readsize,
                                                 Tarn_ckwarn(WARN_UTF8) ? 0 : UTF8dec_OK_ANY)
                           : (UV)(U8)*pv;
        // Keeps the step between one byte and what remains, so the loop always advances and pv
        // never passes end.
        if (readsize == 0 || readsize > (STRLEN)(end - pv))
            readsize = 1;
        const U8 c = (U8)(u & 0xff);
        STRLEN chsize = 0;

        // In UTF-8 text U+20AC becomes \x{20ac}, while U+00E9, read from two bytes, falls through
        // to the octal form \351.
        if (u > 0xff || (flags & DISP_HEX_ALL)) {
            chsize = (STRLEN)((flags & DISP_FIRST_ONLY)
                                  ? Tarn_my_snprintf(octbuf, sizeof octbuf, "%lx", (unsigned long)u)
                                  : Tarn_my_snprintf(octbuf, sizeof octbuf, "%cx{%lx}", esc, (unsigned long)u));
        }
        else if (flags & DISP_RAW) {
            chsize = 1;
        }
        else if (c == (U8)esc) {
            octbuf[1] = esc;
            chsize = 2;
        }
        else if (c == (U8)dq || !(c >= 0x20 && c <= 0x7e)) {
            chsize = 2;
            switch (c) {
            case '\t': octbuf[1] = 't'; break;
            case '\n': octbuf[1] = 'n'; break;
            case '\r': octbuf[1] = 'r'; break;
            case '\f': octbuf[1] = 'f'; break;
            case '\v': octbuf[1] = 'v'; break;
            case '"': octbuf[1] = '"'; break; /* only reached as the quote character */
            default:
                // A following digit would be read as part of a short octal escape: byte 1 before
                // '2' must give \0012, since \12 means a newline.
                chsize = (STRLEN)((pv + readsize < end && isdigit((U8)pv[readsize]))
                                      ? Tarn_my_snprintf(octbuf, sizeof octbuf, "%c%03o", esc, c)
                                      : Tarn_my_snprintf(octbuf, sizeof octbuf, "%c%o", esc, c));
            }
        }
        else {
            chsize = 1;
        }

        // An escape is written whole or not at all: with max 5 and 4 written, a two-character
        // escape stops the loop, and its source byte stays out of the escaped count.
        if (max && wrote + chsize > max)
            break;
        if (chsize > 1) {
            Tarn_sv_catpvn(dsv, octbuf, chsize);
            wrote += chsize;
        }
        else {
            Tarn_sv_catpvf(dsv, "%c", (int)c);
            wrote++;
        }
        pv += readsize;
        if (flags & DISP_FIRST_ONLY)
            break;
    }
    if (escaped)
        *escaped = (STRLEN)(pv - str);
    return SvPVX(dsv);
}

char *Tarn_pv_pretty(SV *dsv, const char *str, STRLEN count, STRLEN max, const char *start_color,
                     const char *end_color, U32 flags)
{
    const char *close = nullptr;
    STRLEN escaped = 0;

    if (!(flags & DISP_APPEND))
        Tarn_sv_setpvn(dsv, "", 0);
    // DISP_QUOTE wins when both delimiters are asked for.
    if (flags & DISP_QUOTE) {
        Tarn_sv_catpvn(dsv, "\"", 1);
        close = "\"";
    }
    else if (flags & DISP_ANGLES) {
        Tarn_sv_catpvn(dsv, "<", 1);
        close = ">";
    }
    if (start_color)
        Tarn_sv_catpvn(dsv, start_color, strlen(start_color));
    // DISP_APPEND is forced here to keep the opening delimiter and colour already in dsv; neither
    // counts towards max.
    Tarn_pv_escape(dsv, str, count, max, &escaped, flags | DISP_APPEND);
    if (end_color)
        Tarn_sv_catpvn(dsv, end_color, strlen(end_color));
    if (close)
        Tarn_sv_catpvn(dsv, close, 1);
    // Source bytes left over mean the text was cut: "abcdef" with max 3 and quotes shows as
    // "abc"... with the dots outside the quotes.
    if ((flags & DISP_ELLIPSIS) && escaped < count)
        Tarn_sv_catpvn(dsv, "...", 3);
    return SvPVX(dsv);
}

char *Tarn_pv_display(SV *dsv, const char *pv, STRLEN cur, STRLEN len, STRLEN pvlim)
{
    Tarn_pv_pretty(dsv, pv, cur, pvlim, nullptr, nullptr, DISP_QUOTE | DISP_ELLIPSIS);
    // The byte after the text is read only when len says the buffer extends past cur; a NUL there
    // shows as \0 after the closing quote.
    if (len > cur && pv[cur] == '\0')
        Tarn_sv_catpvn(dsv, "\\0", 2);
    return SvPVX(dsv);
}
