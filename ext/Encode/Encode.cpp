// Encode.cpp: the conversion driver over the table engine, the methods of the table-driven encoding
// objects (Encode::XS), the CHECK constants and the four built-in tables; boot_Encode registers them with
// the UTF-8 codec of encutf8.cpp.
#include "encode.h"
#include "encode_int.h"

#include <string.h>

// Converts strings between table-driven encodings and UTF-8. encode_method is the centre: it calls
// the table engine in a loop, grows the result when space runs out, and deals with each unmappable
// character as the CHECK bits or a script callback direct. The decode methods hand it the to_utf8
// table and a source turned into bytes, while encode hands it from_utf8 and a source upgraded to
// UTF-8. CHECK also decides whether the source is cut down to its unconverted rest. Boot registers
// the subs first and then the encoding records.
#define TARN_XS_VERSION "2.39"

#include "Encode_tables.inc"

/* ---- CHECK arguments ---- */

int Encode_check_of(SV *check_sv, SV **fallback_cb)
{
    *fallback_cb = &TL_sv_undef;
    // The callback is already set to undef at this point, so callers can test it with SvOK and
    // need no null check.
    if (!check_sv)
        return 0;
    if (SvGMAGICAL(check_sv))
        Tarn_mg_get(check_sv);
    // Any reference counts as a callback, and no CHECK bits can be given along with it: FB_TARNQQ
    // is used instead.
    if (SvROK(check_sv)) {
        *fallback_cb = check_sv;
        return ENCODE_FB_TARNQQ;
    }
    // Get magic has already run above, so the conversion is told, by flags of 0, not to run it
    // again.
    return (int)(SvIOK(check_sv) ? SvIVX(check_sv) : Tarn_sv_2iv_flags(check_sv, 0));
}

// Calls the script's sub with the code point, or the byte when decoding, as its one argument and
// returns a copy of its answer.
SV *do_fallback_cb(UV ch, SV *fallback_cb)
{
    dSP;
    /* mortal before the floor is raised, so that it outlives the call and a die in the callback frees it */
    SV *const retval = Tarn_sv_2mortal(newSVpvs(""));
    ENTER;
    SAVETMPS;
    PUSHMARK(sp);
    XPUSHs(Tarn_sv_2mortal(Tarn_newSVnv((NV)ch)));
    PUTBACK;
    const I32 argc = Tarn_call_sv(fallback_cb, G_SCALAR);
    // The callback may have made the stack move, so the local pointer is reloaded before the
    // result is popped.
    SPAGAIN;
    if (argc != 1)
        Tarn_croak("fallback sub must return scalar!");
    SV *const temp = POPs;
    PUTBACK;
    // The answer may be a temporary of the callback, so it is copied before FREETMPS can release
    // it.
    Tarn_sv_catsv_flags(retval, temp, SVarg_GET_MAGIC);
    FREETMPS;
    LEAVE;
    return retval;
}

/* ---- The driver ---- */

/* Keeps in src only its bytes from 'from' (an offset into the bytes converted) to their end. */
static void S_trim_source(SV *src, const U8 *bytes, STRLEN from, STRLEN len)
{
    /* setpvn moves bytes of the value's own buffer safely, and keeps its UTF-8 flag */
    Tarn_sv_setpvn(src, (const char *)bytes + from, len - from);
}

// Returns a new mortal holding the converted bytes, without setting the UTF-8 flag; a decoding
// caller does that. When offset is given, conversion starts there and the place where it stopped
// is written back. retcode receives the final engine code, which tells a finished run from one
// that stopped early.
SV *encode_method(const struct encoding_record *enc, const struct encoding_page_entry *dir, SV *src, int check,
                  STRLEN *offset, SV *term, int *retcode, SV *fallback_cb)
{
    STRLEN slen = 0;
    const U8 *s = (const U8 *)SvPV(src, slen);
    STRLEN tlen = 0;
    const U8 *tstr = nullptr;
    if (term)
        tstr = (const U8 *)SvPV(term, tlen);
    /* Script code may run between engine calls (a warning hook, a fallback sub) and change the source:
       the walk then goes on over a private copy, so that it never reads outside bytes it owns. */
    if ((check & ENCODE_WARN_ON_ERR) || SvOK(fallback_cb))
        s = (const U8 *)SvPVX(Tarn_sv_2mortal(Tarn_newSVpvn((const char *)s, slen)));
    const STRLEN off = offset ? *offset : 0;
    // The first guess is one output byte for each input byte plus the NUL; a longer result is
    // grown in the loop.
    SV *const dst = Tarn_sv_2mortal(Tarn_newSV(slen + 1));
    SvPOK_only(dst);
    SvCUR_set(dst, 0);
    *SvPVX(dst) = 0;
    int code = CONV_OK;
    // An empty source, or an offset at or past the end, gives an empty result and leaves both
    // source and offset as they were.
    if (off >= slen) {
        if (retcode)
            *retcode = CONV_OK;
        return dst;
    }
    const U8 *const start = s + off;
    const STRLEN total = slen - off;
    // A CHECK of 0 leaves the source whole, as LEAVE_SRC does; any other value cuts it.
    const bool trimming = check && !(check & ENCODE_LEAVE_SRC);
    const bool encoding = dir == enc->from_utf8;
    // sdone and ddone cover the finished rounds, last_in and last_out the latest engine call. The
    // two are added together only after the loop, so each way out must leave both pairs
    // consistent.
    STRLEN sdone = 0, ddone = 0;
    STRLEN last_in = 0, last_out = 0;
    /* short strings are not worth the flat tables' making */
    const struct encode_fast *const fast = total >= 64 && !tstr ? Encode_fast_of(dir, encoding) : nullptr;
    for (;;) {
        STRLEN sl = total - sdone;
        STRLEN dl = 0;
        // One byte is held back for the closing NUL.
        const STRLEN room = SvLEN(dst) - ddone - 1;
        // sl goes in as the bytes on offer and comes back as the bytes consumed. The buffer
        // address is worked out anew each round, since growing or appending may have moved it.
        code = do_encode(dir, start + sdone, &sl, (U8 *)SvPVX(dst) + ddone, room, &dl, check == 0, tstr, tlen, fast);
        last_in = sl;
        last_out = dl;
        if (code == CONV_OK)
            break;
        // The length must be right here because the replacements below are appended at the
        // string's current end.
        SvCUR_set(dst, ddone + dl);
        SvPOK_only(dst);
        if (code == CONV_FALLBACK_USED || code == CONV_PARTIAL || code == CONV_FOUND_TERM)
            break;
        if (code == CONV_NO_SPACE) {
            sdone += sl;
            ddone += dl;
            const STRLEN left = total - sdone;
            // Projects the need from the allocation per byte consumed so far: an SvLEN of 127 with
            // 64 bytes consumed and 32 left gives 128 / 64 * 32 = 64 more. With nothing consumed
            // the ratio would divide by zero, so only UTF8_MAXBYTES is added.
            STRLEN more = sdone ? (STRLEN)((double)(SvLEN(dst) + 1) / (double)sdone * (double)left) : 0;
            more += UTF8_MAXBYTES;
            // The comparison fails if the sum wraps around, and then no growth is asked for.
            if (SvLEN(dst) + more > SvLEN(dst))
                Tarn_sv_grow(dst, SvLEN(dst) + more);
            if (ddone >= SvLEN(dst))
                Tarn_croak("Destination couldn't be grown.");
            continue;
        }
        if (code != CONV_NO_MAPPING)
            Tarn_croak("Unexpected code %d converting %s %s", code, encoding ? "to" : "from", enc->names[0]);
        // The engine stopped in front of the character it could not map, so sl bytes of this round
        // are already converted.
        const U8 *const at = start + sdone + sl;
        const STRLEN avail = total - sdone - sl;
        SV *sub = nullptr;
        STRLEN unit;
        if (encoding) {
            STRLEN clen = 0;
            const UV ch = Tarn_utf8n_to_uvuni(at, avail, &clen, UTF8dec_OK_ANY | UTF8dec_QUIET);
            // A malformed character may report no usable length; counting it as one byte keeps the
            // loop moving forward.
            if (clen == 0 || clen == (STRLEN)-1)
                clen = 1;
            if (clen > avail) {
                /* the character is cut off: the input ends before it */
                code = CONV_OK;
                // last_in and last_out still describe this round, so the stop falls just before
                // the cut character. A trimmed source keeps those bytes, and the caller can append
                // the rest and go on.
                break;
            }
            if (check & ENCODE_DIE_ON_ERR)
                Tarn_croak("\"\\x{%04lx}\" does not map to %s", (unsigned long)ch, enc->names[0]);
            if (check & ENCODE_WARN_ON_ERR)
                Tarn_warner(packWARN(WARN_UTF8), "\"\\x{%04lx}\" does not map to %s", (unsigned long)ch,
                            enc->names[0]);
            // Tested after the warning, so that FB_WARN, which sets both bits, warns and then
            // stops. The code stays CONV_NO_MAPPING and the character remains unconsumed.
            if (check & ENCODE_RETURN_ON_ERR)
                break;
            if (check & (ENCODE_TARNQQ | ENCODE_HTMLCREF | ENCODE_XMLCREF)) {
                // A callback comes before the built-in forms. For U+263A these are \x{263a} with
                // TARNQQ, &#9786; with HTMLCREF and &#x263a; with XMLCREF.
                sub = SvOK(fallback_cb) ? do_fallback_cb(ch, fallback_cb)
                      : (check & ENCODE_TARNQQ)
                          ? Tarn_sv_2mortal(Tarn_newSVpvf("\\x{%04lx}", (unsigned long)ch))
                      : (check & ENCODE_HTMLCREF) ? Tarn_sv_2mortal(Tarn_newSVpvf("&#%lu;", (unsigned long)ch))
                                                  : Tarn_sv_2mortal(Tarn_newSVpvf("&#x%lx;", (unsigned long)ch));
                STRLEN sublen;
                const char *const p = SvPV(sub, sublen);
                SvUTF8_off(sub);
                Tarn_sv_catpvn(dst, p, sublen);
            } else
                Tarn_sv_catpvn(dst, (const char *)enc->rep, (STRLEN)enc->replen);
            unit = clen;
        } else {
            const UV byte = *at;
            if (check & ENCODE_DIE_ON_ERR)
                Tarn_croak("%s \"\\x%02lX\" does not map to Unicode", enc->names[0], (unsigned long)byte);
            if (check & ENCODE_WARN_ON_ERR)
                Tarn_warner(packWARN(WARN_UTF8), "%s \"\\x%02lX\" does not map to Unicode", enc->names[0],
                            (unsigned long)byte);
            if (check & ENCODE_RETURN_ON_ERR)
                break;
            // Without any of these bits the bad byte becomes U+FFFD, written as its three UTF-8
            // bytes.
            if (check & (ENCODE_TARNQQ | ENCODE_HTMLCREF | ENCODE_XMLCREF)) {
                sub = SvOK(fallback_cb) ? do_fallback_cb(byte, fallback_cb)
                                        : Tarn_sv_2mortal(Tarn_newSVpvf("\\x%02lX", (unsigned long)byte));
                /* the result holds UTF-8 bytes: the replacement goes in as its UTF-8 form, whatever its flag */
                STRLEN sublen;
                const char *const p = Tarn_sv_2pvutf8(sub, &sublen);
                Tarn_sv_catpvn(dst, p, sublen);
            } else
                Tarn_sv_catpvn(dst, "\xef\xbf\xbd", 3);
            // Only one byte is skipped, even inside a longer sequence, so the bytes after it are
            // tried again as a fresh start.
            unit = 1;
        }
        sdone += sl + unit;
        ddone = SvCUR(dst);
        // sdone already includes this round, so the latest counts must be cleared. With 3 bytes
        // converted and a bad 2-byte character at the end, sdone is 5; adding last_in again would
        // put the stop at 8, past the end.
        if (sdone >= total) {
            last_in = 0;
            last_out = 0;
            code = CONV_OK;
            break;
        }
    }
    ddone += last_out;
    const STRLEN stop = sdone + last_in;
    if (trimming) {
        // Everything before the stop goes, including the bytes before the starting offset. The
        // offset becomes 0 because the source now begins at the first unconverted byte.
        S_trim_source(src, start, stop, total);
        if (offset)
            *offset = 0;
    } else if (offset)
        *offset = off + stop;
    SvCUR_set(dst, ddone);
    SvPOK_only(dst);
    SvPVX(dst)[ddone] = 0;
    if (retcode)
        *retcode = code;
    return dst;
}

/* ---- Encode::XS objects ---- */

static const struct encoding_record *S_record(CV *cv, SV *obj)
{
    // The object's integer value is the address of its encoding record.
    SV *const iv = Tarn_xs_object(cv, obj, "obj", "Encode::XS");
    return (const struct encoding_record *)(intptr_t)SvIV(iv);
}

TARN_XS(XS_Encode__XS_renew)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    XSRETURN(1);
}

TARN_XS(XS_Encode__XS_renewed)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    XSRETURN_IV(0);
}

TARN_XS(XS_Encode__XS_name)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    const struct encoding_record *const enc = S_record(cv, ST(0));
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSVpv(enc->names[0], 0)));
}

// Decodes from an offset up to a terminator, appends the result to dst and writes the new position
// back into off. Returns true only when the terminator was found, so a caller can read piece by
// piece.
TARN_XS(XS_Encode__XS_cat_decode)
{
    if (items < 5 || items > 6)
        Tarn_croak_xs_usage(cv, "obj, dst, src, off, term, check_sv = &TL_sv_no");
    const struct encoding_record *const enc = S_record(cv, ST(0));
    SV *const dst = ST(1), *const src = ST(2), *const off = ST(3), *const term = ST(4);
    SV *fallback_cb;
    const int check = Encode_check_of(items > 5 ? ST(5) : &TL_sv_no, &fallback_cb);
    const IV ioff = SvIV(off);
    // A negative offset counts as the start of the source.
    STRLEN offset = ioff > 0 ? (STRLEN)ioff : 0;
    if (SvUTF8(src))
        (void)Tarn_sv_utf8_downgrade(src, false);
    int code = 0;
    SV *const res = encode_method(enc, enc->to_utf8, src, check, &offset, term, &code, fallback_cb);
    /* the decoded bytes are UTF-8 whatever dst's flag: appended as bytes, so that a UTF-8 dst does not
       take them for Latin-1 */
    Tarn_sv_catpvn(dst, SvPVX(res), SvCUR(res));
    SvUPGRADE(off, SVt_IV);
    SvIV_set(off, (IV)offset);
    XSRETURN_SV(code == CONV_FOUND_TERM ? &TL_sv_yes : &TL_sv_no);
}

TARN_XS(XS_Encode__XS_decode)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "obj, src, check_sv = &TL_sv_no");
    const struct encoding_record *const enc = S_record(cv, ST(0));
    SV *const src = ST(1);
    SV *fallback_cb;
    const int check = Encode_check_of(items > 2 ? ST(2) : &TL_sv_no, &fallback_cb);
    // The table maps bytes, so a character string is first turned back into bytes, in the caller's
    // own scalar.
    if (SvUTF8(src))
        (void)Tarn_sv_utf8_downgrade(src, false);
    SV *const res = encode_method(enc, enc->to_utf8, src, check, nullptr, nullptr, nullptr, fallback_cb);
    // The driver leaves plain bytes; without the flag each byte of a multi-byte character would be
    // read as a character of its own.
    SvUTF8_on(res);
    XSRETURN_SV(res);
}

// The source is upgraded to UTF-8 in place, which the from_utf8 table needs, so the caller's
// scalar may change its internal form even when CHECK leaves its text alone.
TARN_XS(XS_Encode__XS_encode)
{
    if (items < 2 || items > 3)
        Tarn_croak_xs_usage(cv, "obj, src, check_sv = &TL_sv_no");
    const struct encoding_record *const enc = S_record(cv, ST(0));
    SV *const src = ST(1);
    SV *fallback_cb;
    const int check = Encode_check_of(items > 2 ? ST(2) : &TL_sv_no, &fallback_cb);
    (void)Tarn_sv_utf8_upgrade_flags_grow(src, SVarg_GET_MAGIC, 0);
    XSRETURN_SV(encode_method(enc, enc->from_utf8, src, check, nullptr, nullptr, nullptr, fallback_cb));
}

TARN_XS(XS_Encode__XS_needs_lines)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    XSRETURN_NO;
}

// Tries to load the layer module; a failed load shows up in the error variable and turns into a
// false result.
TARN_XS(XS_Encode__XS_tarnio_ok)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    (void)Tarn_eval_pv("require Codeclayer", 0);
    SV *const err = ERRSV;
    if (err && SvTRUE(err))
        XSRETURN_NO;
    XSRETURN_YES;
}

TARN_XS(XS_Encode__XS_mime_name)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "obj");
    const struct encoding_record *const enc = S_record(cv, ST(0));
    (void)Tarn_eval_pv("require Encode::MIME::Name", 0);
    SV *const err = ERRSV;
    if (err && SvTRUE(err))
        XSRETURN_UNDEF;
    SV *retval = &TL_sv_undef;
    {
        dSP;
        ENTER;
        SAVETMPS;
        PUSHMARK(sp);
        XPUSHs(Tarn_sv_2mortal(Tarn_newSVpv(enc->names[0], 0)));
        PUTBACK;
        const I32 n = Tarn_call_pv("Encode::MIME::Name::get_mime_name", G_SCALAR);
        SPAGAIN;
        // Copied before FREETMPS, which may free the value the sub returned.
        if (n == 1)
            retval = Tarn_newSVsv(POPs);
        PUTBACK;
        FREETMPS;
        LEAVE;
    }
    // The shared undef is not this function's to release, so only a real copy is made mortal.
    XSRETURN_SV(retval == &TL_sv_undef ? retval : Tarn_sv_2mortal(retval));
}

/* ---- The CHECK constants: one body, the value in the alias index ---- */

TARN_XS(XS_Encode_check_constant)
{
    dXSI32;
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    XSRETURN_IV(ix);
}

static const struct tarn_xs_entry S_methods[] = {
    {"Encode::XS::renew", XS_Encode__XS_renew, "$", 0},
    {"Encode::XS::renewed", XS_Encode__XS_renewed, "$", 0},
    {"Encode::XS::name", XS_Encode__XS_name, "$", 0},
    {"Encode::XS::cat_decode", XS_Encode__XS_cat_decode, "$$$$$;$", 0},
    {"Encode::XS::decode", XS_Encode__XS_decode, "$$;$", 0},
    {"Encode::XS::encode", XS_Encode__XS_encode, "$$;$", 0},
    {"Encode::XS::needs_lines", XS_Encode__XS_needs_lines, "$", 0},
    {"Encode::XS::tarnio_ok", XS_Encode__XS_tarnio_ok, "$", 0},
    {"Encode::XS::mime_name", XS_Encode__XS_mime_name, "$", 0},
};

// The last column is the constant's value, which the shared body returns. FB_QUIET and FB_WARN
// lack LEAVE_SRC, so they leave the unconverted rest in the source, while the HTMLCREF and XMLCREF
// fallbacks keep the source whole.
static const struct tarn_xs_entry S_constants[] = {
    {"Encode::DIE_ON_ERR", XS_Encode_check_constant, "", ENCODE_DIE_ON_ERR},
    {"Encode::WARN_ON_ERR", XS_Encode_check_constant, "", ENCODE_WARN_ON_ERR},
    {"Encode::RETURN_ON_ERR", XS_Encode_check_constant, "", ENCODE_RETURN_ON_ERR},
    {"Encode::LEAVE_SRC", XS_Encode_check_constant, "", ENCODE_LEAVE_SRC},
    {"Encode::TARNQQ", XS_Encode_check_constant, "", ENCODE_TARNQQ},
    {"Encode::HTMLCREF", XS_Encode_check_constant, "", ENCODE_HTMLCREF},
    {"Encode::XMLCREF", XS_Encode_check_constant, "", ENCODE_XMLCREF},
    {"Encode::STOP_AT_PARTIAL", XS_Encode_check_constant, "", ENCODE_STOP_AT_PARTIAL},
    {"Encode::FB_DEFAULT", XS_Encode_check_constant, "", 0},
    {"Encode::FB_CROAK", XS_Encode_check_constant, "", ENCODE_DIE_ON_ERR},
    {"Encode::FB_QUIET", XS_Encode_check_constant, "", ENCODE_RETURN_ON_ERR},
    {"Encode::FB_WARN", XS_Encode_check_constant, "", ENCODE_RETURN_ON_ERR | ENCODE_WARN_ON_ERR},
    {"Encode::FB_TARNQQ", XS_Encode_check_constant, "", ENCODE_FB_TARNQQ},
    {"Encode::FB_HTMLCREF", XS_Encode_check_constant, "", ENCODE_HTMLCREF | ENCODE_LEAVE_SRC},
    {"Encode::FB_XMLCREF", XS_Encode_check_constant, "", ENCODE_XMLCREF | ENCODE_LEAVE_SRC},
};

TARN_BOOT(Encode)
{
    // The counts 2 and 5 are written by hand and must match the tables they go with; a count too
    // high would read past a table's end.
    Tarn_xs_register(Encode_codec_subs, 2, "Encode");
    TARN_XS_REGISTER(S_methods, "Encode");
    Tarn_xs_register(Encode_flag_subs, 5, "Encode");
    TARN_XS_REGISTER(S_constants, "Encode");
    for (const struct encoding_record *const rec : S_enc_records)
        Encode_XSEncoding(rec);
    TARN_BOOT_DONE;
}
