// Mimecodec.cpp: the base64 and quoted-printable content transfer encodings, both ways, over byte strings.
#include "tarn/ext.h"

#include <string.h>

// Turns byte strings into two text encodings and back, through four functions that boot registers
// for scripts. Each function walks its input from front to back and appends to a fresh output
// string. That output must be opened with S_start, extended with S_put and closed with S_finish,
// whose result becomes the return value in ST(0). The encoders choose their line ending through
// S_eol, and nothing carries over from one call to the next.
#define TARN_XS_VERSION "3.08"

static const char basis_64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#define XX 255 /* ignored */
#define EQ 254 /* the padding mark */
// The inverse of basis_64, indexed by the byte itself: 'A' gives 0 and '/' gives 63. XX and EQ lie
// above 63, so neither can be mistaken for a six-bit value.
static const unsigned char index_64[256] = {
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, 62, XX, XX, XX, 63,
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, XX, XX, XX, EQ, XX, XX,
    XX, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, XX, XX, XX, XX, XX,
    XX, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
    XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX, XX,
};

// The longest output line in columns, not counting the line ending. For base64 that is 19 groups
// of four, or 57 input bytes.
#define MAX_LINE 76

/* ---- The output: a string value and a write position. Every append asks for its room first, so no
   append trusts a size worked out in advance. ---- */

struct S_out {
    SV *sv;
    char *d; /* the next byte to write */
};

// Makes room for n more bytes plus the closing NUL. With 100 bytes allocated and 98 used, asking
// for 4 needs 103, so the string grows by half to 150. The position is kept as an offset across
// the growth, because the buffer may move and leave the old d dangling.
static void S_room(struct S_out *o, STRLEN n)
{
    const STRLEN used = (STRLEN)(o->d - SvPVX(o->sv));
    if (used + n + 1 > SvLEN(o->sv)) {
        STRLEN want = SvLEN(o->sv) + SvLEN(o->sv) / 2;
        if (want < used + n + 1)
            want = used + n + 1;
        Tarn_sv_grow(o->sv, want);
        o->d = SvPVX(o->sv) + used;
    }
}

// The source must not lie in the output string itself, since S_room may move that buffer before
// the copy.
static void S_put(struct S_out *o, const char *s, STRLEN n)
{
    S_room(o, n);
    memcpy(o->d, s, n);
    o->d += n;
}

static SV *S_finish(struct S_out *o)
{
    *o->d = '\0';
    // The string's length is not updated while bytes are appended, so it is right only from here
    // on. The NUL before it fits because S_room and S_start both reserve one byte extra.
    SvCUR_set(o->sv, (STRLEN)(o->d - SvPVX(o->sv)));
    return o->sv;
}

// The size is only a first estimate, and zero is raised to 1 so that even an empty result has a
// buffer. The write position is taken last, after the calls that may move the buffer.
static void S_start(struct S_out *o, STRLEN size)
{
    o->sv = Tarn_sv_2mortal(Tarn_newSV(size ? size : 1));
    Tarn_sv_setpvn(o->sv, "", 0);
    SvGROW(o->sv, (size ? size : 1) + 1);
    o->d = SvPVX(o->sv);
}

/* The eol argument: "\n" when absent or undefined. */
static const char *S_eol(I32 items, SV **args, STRLEN *len)
{
    // A defined but empty argument passes through with length 0. That gives base64 without line
    // breaks, and quoted-printable without wrapping.
    if (items > 1 && SvOK(args[1]))
        return SvPV(args[1], *len);
    *len = 1;
    return "\n";
}

TARN_XS(XS_Mimecodec_encode_base64)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "sv, ...");
    Tarn_sv_utf8_downgrade(ST(0), false);
    STRLEN rlen, eollen;
    const unsigned char *str = (const unsigned char *)SvPV(ST(0), rlen);
    const char *const eol = S_eol(items, &ST(0), &eollen);
    // Four characters for each started group of three bytes, plus one line ending for each started
    // line. For 58 bytes and a one-byte ending that is 80 characters and 2 endings, 82 in all.
    STRLEN len = (rlen + 2) / 3 * 4;
    if (len)
        len += ((len - 1) / MAX_LINE + 1) * eollen;
    struct S_out o;
    S_start(&o, len);
    int chunk = 0;
    for (; rlen; chunk++) {
        // The break is written only when another group follows. An input of exactly 57 bytes
        // therefore gets one line ending, from the code after the loop, and not two.
        if (chunk == MAX_LINE / 4) {
            S_put(&o, eol, eollen);
            chunk = 0;
        }
        char group[4];
        const unsigned char c1 = *str++;
        // With a single byte left, c2 is zero, so the unused low bits of the second character are
        // zero too: "A" becomes "QQ==".
        const unsigned char c2 = rlen > 1 ? *str++ : 0;
        group[0] = basis_64[c1 >> 2];
        group[1] = basis_64[((c1 & 0x3) << 4) | ((c2 & 0xF0) >> 4)];
        if (rlen > 2) {
            const unsigned char c3 = *str++;
            group[2] = basis_64[((c2 & 0xF) << 2) | ((c3 & 0xC0) >> 6)];
            group[3] = basis_64[c3 & 0x3F];
            rlen -= 3;
        } else if (rlen == 2) {
            // Two bytes fill three characters with two zero bits to spare, so "AB" becomes "QUI=".
            group[2] = basis_64[(c2 & 0xF) << 2];
            group[3] = '=';
            rlen = 0;
        } else {
            group[2] = '=';
            group[3] = '=';
            rlen = 0;
        }
        S_put(&o, group, 4);
    }
    // Empty input stays empty and gets no line ending.
    if (o.d != SvPVX(o.sv))
        S_put(&o, eol, eollen);
    ST(0) = S_finish(&o);
    XSRETURN(1);
}

// Gathers four meaningful characters at a time, skipping bytes outside the alphabet, and writes
// one to three bytes for them. Decoding ends at the first group that holds padding, so whatever
// follows it is not read.
TARN_XS(XS_Mimecodec_decode_base64)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    STRLEN len;
    const unsigned char *str = (const unsigned char *)Tarn_sv_2pvbyte(ST(0), &len);
    const unsigned char *const end = str + len;
    struct S_out o;
    S_start(&o, len * 3 / 4);
    while (str < end) {
        unsigned char c[4];
        int i = 0;
        while (i < 4) {
            // Input that ends inside a group is treated as if its padding were present: "QQ"
            // decodes like "QQ==" to "A". A lone character carries only six bits, too few for a
            // byte, and is dropped. Ending between groups is the normal case and gives no warning.
            if (str == end) {
                if (i > 0 && (TL_dowarn & G_WARN_ON))
                    Tarn_warn("Premature end of base64 data");
                if (i < 2)
                    goto done;
                if (i == 2)
                    c[2] = EQ;
                c[3] = EQ;
                break;
            }
            const unsigned char uc = index_64[*str++];
            if (uc != XX)
                c[i++] = uc;
        }
        // The first output byte needs both of these characters. Padding here has to be caught
        // before the shifts below, which would mix the marker's bits into the data.
        if (c[0] == EQ || c[1] == EQ) {
            if (TL_dowarn & G_WARN_ON)
                Tarn_warn("Premature padding of base64 data");
            break;
        }
        char bytes[3];
        int n = 0;
        bytes[n++] = (char)((c[0] << 2) | ((c[1] & 0x30) >> 4));
        // The third character decides whether there is a second byte, and the fourth whether there
        // is a third. For "QUI=" the values 16, 20 and 8 give the bytes 0x41 and 0x42.
        if (c[2] != EQ) {
            bytes[n++] = (char)(((c[1] & 0x0F) << 4) | ((c[2] & 0x3C) >> 2));
            if (c[3] != EQ)
                bytes[n++] = (char)(((c[2] & 0x03) << 6) | c[3]);
        }
        S_put(&o, bytes, (STRLEN)n);
        if (c[2] == EQ || c[3] == EQ)
            break;
    }
done:
    ST(0) = S_finish(&o);
    XSRETURN(1);
}

// The parameter is unsigned so that bytes from 128 up fail the test against '~'. Blanks count as
// plain here; encode_qp itself escapes those at the end of a line.
static bool S_qp_plain(unsigned char c) { return c == '\t' || (c >= ' ' && c <= '~' && c != '='); }

static void S_soft_break(struct S_out *o, const char *eol, STRLEN eollen)
{
    S_put(o, "=", 1);
    S_put(o, eol, eollen);
}

// Each turn copies one run of plain bytes, then handles the single byte that stopped it, as a line
// ending or as an escape. linelen holds the columns already used on the current output line. With
// an empty eol or the binary flag, a newline is escaped as =0A.
TARN_XS(XS_MIME__QuotedPrint_encode_qp)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "sv, ...");
    Tarn_sv_utf8_downgrade(ST(0), false);
    STRLEN sv_len, eollen;
    const char *const beg = SvPV(ST(0), sv_len);
    const char *const end = beg + sv_len;
    const char *const eol = S_eol(items, &ST(0), &eollen);
    const bool binary = items > 2 && SvTRUE(ST(2));
    struct S_out o;
    S_start(&o, sv_len + 1);
    STRLEN linelen = 0;
    const char *p = beg;
    for (;;) {
        const char *const p_beg = p;
        while (p < end && S_qp_plain((unsigned char)*p))
            p++;
        // Moving p back makes the first trailing blank the byte to escape in this turn, and later
        // turns do the same with the rest: "a \n" becomes "a=20" and a line ending.
        if (p == end || *p == '\n') {
            /* trailing white space is given back, to be escaped */
            while (p > p_beg && (p[-1] == '\t' || p[-1] == ' '))
                p--;
        }
        STRLEN p_len = (STRLEN)(p - p_beg);
        if (p_len) {
            const char *run = p_beg;
            if (eollen) {
                // In the general case the run may reach column 72, which leaves three columns for
                // the escape after it and one for the "=" of a soft break.
                STRLEN max_last_line = (p == end || *p == '\n') ? MAX_LINE
                                       : (p + 1 == end || p[1] == '\n') ? MAX_LINE - 3
                                                                        : MAX_LINE - 4;
                while (p_len + linelen > max_last_line) {
                    // Fills the line to column 75 and leaves the last column for "=". A run of 100
                    // before a newline is split into 75 and 25. When the line is already that
                    // full, len is 0 and only the break is written, after which linelen is 0 and
                    // the loop advances.
                    STRLEN len = linelen < MAX_LINE - 1 ? MAX_LINE - 1 - linelen : 0;
                    if (len > p_len)
                        len = p_len;
                    S_put(&o, run, len);
                    run += len;
                    p_len -= len;
                    S_soft_break(&o, eol, eollen);
                    linelen = 0;
                }
            }
            if (p_len) {
                S_put(&o, run, p_len);
                linelen += p_len;
            }
        }
        if (p == end)
            break;
        if (*p == '\n' && eollen && !binary) {
            S_put(&o, eol, eollen);
            p++;
            linelen = 0;
        } else {
            // An escape must not be split across lines. At column 72 it still fits with a "="
            // after it; from 73 on it moves to the next line.
            if (eollen && linelen > MAX_LINE - 4) {
                S_soft_break(&o, eol, eollen);
                linelen = 0;
            }
            char esc[4];
            // The cast keeps bytes from 128 up at two digits, where a negative char would print as
            // a longer number. The fourth byte of esc holds the NUL and is not copied.
            snprintf(esc, sizeof(esc), "=%02X", (unsigned char)*p);
            S_put(&o, esc, 3);
            p++;
            linelen += 3;
        }
        /* long inputs: grow to the size the progress so far projects, so that few reallocations follow */
        const STRLEN used = (STRLEN)(o.d - SvPVX(o.sv));
        if (SvLEN(o.sv) > 80 && SvLEN(o.sv) - used < 3) {
            // With 1000 bytes written for the first 400 of 1000 input bytes, this projects 2500.
            // At least one input byte has been consumed by now, so the divisor is not zero.
            const STRLEN expected = (STRLEN)((double)used * (double)sv_len / (double)(p - beg));
            if (expected > SvLEN(o.sv)) {
                Tarn_sv_grow(o.sv, expected);
                o.d = SvPVX(o.sv) + used;
            }
        }
    }
    // Text whose last line has no newline ends in a soft break, so "abc" becomes "abc=" and a line
    // ending. decode_qp removes that break again without adding a newline.
    if (o.d != SvPVX(o.sv) && eollen && linelen)
        S_soft_break(&o, eol, eollen);
    ST(0) = S_finish(&o);
    XSRETURN(1);
}

static int S_hexval(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Blanks are held back, with whitespace pointing at the first of them, until the next byte settles
// their fate. A line end drops them and anything else copies them, so "a \n" yields "a\n".
TARN_XS(XS_MIME__QuotedPrint_decode_qp)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    STRLEN len;
    const char *str = Tarn_sv_2pvbyte(ST(0), &len);
    const char *const end = str + len;
    struct S_out o;
    S_start(&o, len);
    const char *whitespace = nullptr;
    while (str < end) {
        if (*str == ' ' || *str == '\t') {
            if (!whitespace)
                whitespace = str;
            str++;
        } else if (*str == '\r' && str + 1 < end && str[1] == '\n') {
            // Only the CR is skipped. The pending blanks stay pending, and the LF drops them on
            // the next turn.
            str++;
        } else if (*str == '\n') {
            whitespace = nullptr;
            S_put(&o, str++, 1);
        } else {
            if (whitespace) {
                S_put(&o, whitespace, (STRLEN)(str - whitespace));
                whitespace = nullptr;
            }
            if (*str == '=') {
                // Both digits must lie within the input. "=3D" gives 3 * 16 + 13 = 61, the "="
                // character.
                if (str + 2 < end && S_hexval((unsigned char)str[1]) >= 0 && S_hexval((unsigned char)str[2]) >= 0) {
                    const char c = (char)(S_hexval((unsigned char)str[1]) * 16 + S_hexval((unsigned char)str[2]));
                    S_put(&o, &c, 1);
                    str += 3;
                } else {
                    /* a soft line break: "=", optional blanks, then a newline or CR LF */
                    const char *p = str + 1;
                    while (p < end && (*p == ' ' || *p == '\t'))
                        p++;
                    // A soft break writes nothing, which joins the two lines. When no line end
                    // follows, the "=" is kept as a literal character and the bytes after it are
                    // decoded as usual.
                    if (p < end && *p == '\n')
                        str = p + 1;
                    else if (p + 1 < end && *p == '\r' && p[1] == '\n')
                        str = p + 2;
                    else
                        S_put(&o, str++, 1);
                }
            } else {
                S_put(&o, str++, 1);
            }
        }
    }
    // Blanks at the very end of the input have no line end after them, so they are kept.
    if (whitespace)
        S_put(&o, whitespace, (STRLEN)(str - whitespace));
    ST(0) = S_finish(&o);
    XSRETURN(1);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Mimecodec::encode_base64", XS_Mimecodec_encode_base64, "$;$", 0},
    {"Mimecodec::decode_base64", XS_Mimecodec_decode_base64, "$", 0},
    {"MIME::QuotedPrint::encode_qp", XS_MIME__QuotedPrint_encode_qp, "$;$$", 0},
    {"MIME::QuotedPrint::decode_qp", XS_MIME__QuotedPrint_decode_qp, "$", 0},
};

TARN_BOOT(Mimecodec)
{
    TARN_XS_REGISTER(S_subs, "Mimecodec");
    TARN_BOOT_DONE;
}
