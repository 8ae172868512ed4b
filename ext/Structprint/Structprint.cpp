// Structprint.cpp: the structure printer's engine: values written as source text that rebuilds them when
// evaluated, following references into arrays, hashes, scalars, globs and objects, with back references
// for values met twice and fix-up statements for structures that contain themselves.
#include "tarn/ext.h"

#include <stdio.h>
#include <string.h>

#define TARN_XS_VERSION "2.125"

/* The configuration of one call, read once from the configuration object. apad changes while nested
   values are written and is restored after them. */
struct S_cfg {
    // Maps the address of a value to an array of its name, the value and, once it is finished, a
    // done mark.
    HV *seenhv;
    // Fix-up statements for the value being written, without their semicolons. It is emptied
    // before each top-level value.
    AV *postav;
    // From 2 up, nested lines are aligned under the start of their value; from 3 up, array
    // elements also get a line with their index.
    I32 indent;
    // Taken from the configuration object without a count and null when the key is absent. While
    // nested values are written, apad may instead point to a temporary string.
    SV *pad, *xpad, *apad, *sep, *pair, *freezer, *toaster, *bless, *sortkeys;
    // A maxdepth of 0 means no limit, and purity switches the limit off.
    I32 purity, deepcopy, quotekeys, maxdepth;
};

// Declared ahead because the writers for arrays, hashes, references and globs all come back here
// for their nested values. The name passed along is the expression that reaches the value in the
// output; levelp counts the references being written around it.
static I32 Structprint_dump(SV *val, const char *name, STRLEN namelen, SV *retval, I32 *levelp, struct S_cfg *c);

/* ---- Text helpers. ---- */

static bool S_isword(char c) { return isALNUM(c); }
static bool S_isidfirst(char c) { return isIDFIRST(c); }

/* True unless the text is an identifier, "::" separated, with an optional leading "::". */
static bool needs_quote(const char *s, STRLEN len)
{
    const char *const end = s + len;
    if (s + 1 < end && s[0] == ':' && s[1] == ':')
        s += 2;
    for (;;) {
        // An identifier must start here, both at the beginning and after each "::". So "Foo::bar"
        // needs no quotes, while an empty text, "9x" and "Foo::" do.
        if (s >= end || !S_isidfirst(*s))
            return true;
        s++;
        while (s < end && S_isword(*s))
            s++;
        if (s == end)
            return false;
        if (s + 1 < end && s[0] == ':' && s[1] == ':')
            s += 2;
        else
            return true;
    }
}

// Counts the bytes that esc_q will escape. The two must test for the same characters, because
// S_cat_quoted sizes its buffer from this count.
static STRLEN num_q(const char *s, STRLEN slen)
{
    STRLEN ret = 0;
    for (; slen; s++, slen--)
        if (*s == '\'' || *s == '\\')
            ret++;
    return ret;
}

/* Copies the bytes with a backslash before each single quote and backslash; the backslashes added. */
static STRLEN esc_q(char *d, const char *s, STRLEN slen)
{
    STRLEN ret = 0;
    for (; slen; slen--) {
        // No terminating NUL is written, and the target needs room for slen bytes plus one for
        // each escape.
        if (*s == '\'' || *s == '\\') {
            *d++ = '\\';
            ret++;
        }
        *d++ = *s++;
    }
    return ret;
}

/* Appends the text n times. */
static SV *sv_x(SV *sv, const char *str, STRLEN len, I32 n)
{
    if (!sv)
        sv = Tarn_newSVpvn("", 0);
    // A count of zero or less appends nothing, which is what the closing bracket of an outermost
    // container needs: there the level minus one is 0.
    if (n <= 0 || !len)
        return sv;
    SvGROW(sv, SvCUR(sv) + len * (STRLEN)n + 1);
    char *d = SvPVX(sv) + SvCUR(sv);
    if (len == 1) {
        memset(d, str[0], (size_t)n);
        d += n;
    } else {
        for (I32 i = 0; i < n; i++, d += len)
            memcpy(d, str, len);
    }
    *d = '\0';
    SvCUR_set(sv, (STRLEN)(d - SvPVX(sv)));
    return sv;
}

// A null or undefined source adds nothing, so configuration strings that were not set can be
// passed without a test.
static void S_catsv(SV *dst, SV *src)
{
    if (src && SvOK(src)) {
        STRLEN len;
        const char *const p = SvPV(src, len);
        Tarn_sv_catpvn(dst, p, len);
    }
}

/* A literal in single quotes, quotes and backslashes escaped. */
static void S_cat_quoted(SV *dst, const char *s, STRLEN len)
{
    const STRLEN extra = num_q(s, len);
    // The 3 covers two quotes and the NUL: for it's, 4 bytes plus 1 escape plus 3 make 8, the size
    // of 'it\'s' with its terminator. The write position is taken after SvGROW because growing may
    // move the buffer.
    SvGROW(dst, SvCUR(dst) + len + extra + 3);
    char *d = SvPVX(dst) + SvCUR(dst);
    *d++ = '\'';
    esc_q(d, s, len);
    d += len + extra;
    *d++ = '\'';
    *d = '\0';
    SvCUR_set(dst, (STRLEN)(d - SvPVX(dst)));
}

/* A literal of UTF-8 text: double-quoted with \x{...} escapes when it holds a character above 127, else in
   single quotes. The length of the literal in bytes. */
static STRLEN esc_q_utf8(SV *sv, const char *src, STRLEN slen)
{
    const U8 *s = (const U8 *)src;
    const U8 *const send = s + slen;
    // The first pass sorts the characters by how much room each needs, since the buffer is grown
    // once and then filled through a raw pointer. Any change to the escapes below must be matched
    // in these counts.
    STRLEN grow = 0, backslashes = 0, single_quotes = 0, qq_escapables = 0, normal = 0;
    while (s < send) {
        STRLEN clen = 0;
        const UV k = Tarn_utf8_to_uvchr(s, &clen);
        // A zero length from the decoder is treated as one byte, so the loop moves on; the second
        // pass does the same and stays in step with this one.
        if (!clen)
            clen = 1;
        // Four characters for the \x{} frame plus the hex digits: E9 takes 6, as in \x{e9}, and
        // 20AC takes 8.
        if (k > 127)
            grow += 4 + (k <= 0xFF ? 2 : k <= 0xFFF ? 3 : k <= 0xFFFF ? 4 : k <= 0xFFFFFFFFUL ? 8 : 32);
        else if (k == '\\')
            backslashes++;
        else if (k == '\'')
            single_quotes++;
        else if (k == '"' || k == '$' || k == '@')
            qq_escapables++;
        else
            normal++;
        s += clen;
    }
    STRLEN len;
    if (grow) {
        // Inside double quotes a backslash, a double quote, $ and @ take two bytes each, while a
        // single quote stays as it is. A dollar sign followed by E9 comes to 2 + 6 + 2 = 10 bytes.
        len = 2 + grow + 2 * (backslashes + qq_escapables) + single_quotes + normal;
        SvGROW(sv, SvCUR(sv) + len + 1);
        char *r = SvPVX(sv) + SvCUR(sv);
        char *const start = r;
        *r++ = '"';
        for (s = (const U8 *)src; s < send;) {
            STRLEN clen = 0;
            const UV k = Tarn_utf8_to_uvchr(s, &clen);
            if (!clen)
                clen = 1;
            if (k == '"' || k == '\\' || k == '$' || k == '@') {
                *r++ = '\\';
                *r++ = (char)k;
            } else if (k < 0x80) {
                *r++ = (char)k;
            } else {
                r += snprintf(r, 40, "\\x{%lx}", (unsigned long)k);
            }
            s += clen;
        }
        *r++ = '"';
        *r = '\0';
        // The length is taken from what was written, since the estimate may be larger than the
        // escapes actually used.
        len = (STRLEN)(r - start);
        SvCUR_set(sv, SvCUR(sv) + len);
    } else {
        const STRLEN before = SvCUR(sv);
        S_cat_quoted(sv, src, slen);
        len = SvCUR(sv) - before;
    }
    return len;
}

/* The seen table's key of a value: its address as raw bytes. */
#define S_KEY(p) ((const char *)&(p)), (I32)sizeof(p)

/* The element-name stem of a container named n: "->" after names that need it. */
static SV *S_element_stem(const char *name, STRLEN namelen, char sigil)
{
    SV *const iname = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    // In the list form an element is reached through the scalar sigil, so "@foo" gives the stem
    // "$foo" and elements such as "$foo[0]", with no arrow.
    if (namelen && name[0] == sigil) {
        Tarn_sv_catpvn(iname, "$", 1);
        Tarn_sv_catpvn(iname, name + 1, namelen - 1);
        return iname;
    }
    Tarn_sv_catpvn(iname, name, namelen);
    // "$VAR1" gets an arrow, but "$VAR1->[0]" already ends in a subscript and does not, giving
    // "$VAR1->[0][1]". A name such as "${$VAR1}" also ends in a brace without being a subscript,
    // so the second half of the test adds the arrow for it.
    if ((namelen > 0 && name[namelen - 1] != ']' && name[namelen - 1] != '}')
        || (namelen > 4 && (name[1] == '{' || (name[0] == '\\' && name[2] == '{'))))
        Tarn_sv_catpvn(iname, "->", 2);
    const char *const in = SvPVX(iname);
    const STRLEN inlen = SvCUR(iname);
    // A glob slot such as "*foo{ARRAY}" ends in a brace too, yet its elements need the arrow. If
    // the test above has already added one, the stem ends in ">" and this one does not match.
    if (inlen >= 8 && in[0] == '*' && in[inlen - 1] == '}'
        && ((inlen >= 8 && memcmp(in + inlen - 8, "{SCALAR}", 8) == 0)
            || (inlen >= 7 && memcmp(in + inlen - 7, "{ARRAY}", 7) == 0)
            || (inlen >= 6 && memcmp(in + inlen - 6, "{HASH}", 6) == 0)))
        Tarn_sv_catpvn(iname, "->", 2);
    return iname;
}

/* sep + pad + apad: the start of a nested line. */
static SV *S_line_prefix(struct S_cfg *c)
{
    SV *const totpad = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    S_catsv(totpad, c->sep);
    S_catsv(totpad, c->pad);
    S_catsv(totpad, c->apad);
    return totpad;
}

// A missing or undefined unit gives an empty string, so callers can append the result without
// checking.
static SV *S_repeat(SV *unit, I32 n)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    if (unit && SvOK(unit)) {
        STRLEN len;
        const char *const p = SvPV(unit, len);
        sv_x(sv, p, len, n);
    }
    return sv;
}

/* apad followed by n spaces, for the nested lines of a value written after n characters. */
static SV *S_apad_plus(struct S_cfg *c, STRLEN n)
{
    SV *const sv = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    S_catsv(sv, c->apad);
    sv_x(sv, " ", 1, (I32)n);
    return sv;
}

/* ---- Containers. ---- */

/* Writes the opening bracket of a container named name: the list form's "(" for a name with the sigil,
   else open; returns the element-name stem with the element's own opening bracket. */
static SV *S_open_container(SV *retval, const char *name, STRLEN namelen, char sigil, const char *open, bool *list)
{
    *list = namelen && name[0] == sigil;
    Tarn_sv_catpvn(retval, *list ? "(" : open, 1);
    SV *const iname = S_element_stem(name, namelen, sigil);
    Tarn_sv_catpvn(iname, open, 1);
    return iname;
}

// Writes one element per line, each under the name that reaches it. The level was already raised
// by S_dump_ref, so ipad indents the elements one step deeper than the closing bracket.
static void S_dump_array(SV *val, AV *ival, const char *name, STRLEN namelen, SV *retval, I32 *levelp,
                         struct S_cfg *c, SV *ipad)
{
    bool list;
    SV *const iname = S_open_container(retval, name, namelen, '@', "[", &list);
    // The stem is kept and iname cut back to this length for each element, so "$VAR1->[" becomes
    // "$VAR1->[0]" and then "$VAR1->[1]" in the same buffer.
    const STRLEN stemlen = SvCUR(iname);
    const SSize_t ixmax = AvFILL(ival);
    SV *const totpad = S_line_prefix(c);
    for (SSize_t ix = 0; ix <= ixmax; ix++) {
        SV **const svp = Tarn_av_fetch(ival, (I32)ix, 0);
        // A hole in the array is written as undef, so the elements after it keep their index.
        SV *const elem = svp ? *svp : &TL_sv_undef;
        SvCUR_set(iname, stemlen);
        Tarn_sv_catpvf(iname, "%ld]", (long)ix);
        if (c->indent >= 3) {
            S_catsv(retval, totpad);
            S_catsv(retval, ipad);
            Tarn_sv_catpvf(retval, "#%ld", (long)ix);
        }
        S_catsv(retval, totpad);
        S_catsv(retval, ipad);
        Structprint_dump(elem, SvPVX(iname), SvCUR(iname), retval, levelp, c);
        if (ix < ixmax)
            Tarn_sv_catpvn(retval, ",", 1);
    }
    // With no elements the line break is left out and the brackets close up as "[]" or "()".
    if (ixmax >= 0) {
        S_catsv(retval, totpad);
        S_catsv(retval, S_repeat(c->xpad, *levelp - 1));
    }
    Tarn_sv_catpvn(retval, list ? ")" : "]", 1);
    TARN_UNUSED(val);
}

/* The keys of a hash in the order they are written, as an array (null: the hash's own order). */
static AV *S_hash_keys(HV *ival, SV *val, struct S_cfg *c, bool *give_up)
{
    *give_up = false;
    SV *const sk = c->sortkeys;
    if (!sk || !SvTRUE(sk))
        return nullptr;
    // The subroutine gets a reference to the hash and must return a reference to an array of keys,
    // in the order wanted. It may leave keys out, and these are then not written.
    if (SvROK(sk) && SvTYPE(SvRV(sk)) == SVt_PVCV) {
        dSP;
        ENTER;
        SAVETMPS;
        PUSHMARK(sp);
        XPUSHs(Tarn_sv_2mortal(Tarn_newRV((SV *)ival)));
        PUTBACK;
        // Under G_EVAL an exception in the subroutine does not escape from the dump; it ends in
        // the warning below, as any result that is not an array reference does.
        const I32 n = Tarn_call_sv(sk, G_SCALAR | G_EVAL);
        SPAGAIN;
        AV *keys = nullptr;
        if (n) {
            SV *const sv = POPs;
            // The count is raised before FREETMPS, which could otherwise free an array held only
            // by the returned reference. The array is made mortal once the inner scope is closed.
            if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVAV)
                keys = (AV *)SvREFCNT_inc(SvRV(sv));
        }
        PUTBACK;
        FREETMPS;
        LEAVE;
        // The caller then writes the hash with no entries at all instead of falling back to its
        // own order.
        if (!keys) {
            Tarn_warn("Sortkeys subroutine did not return ARRAYREF\n");
            *give_up = true;
            return nullptr;
        }
        Tarn_sv_2mortal((SV *)keys);
        return keys;
    }
    AV *const keys = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_extend(keys, (SSize_t)HvUSEDKEYS(ival));
    Tarn_hv_iterinit(ival);
    HE *entry;
    while ((entry = Tarn_hv_iternext_flags(ival, 0)))
        Tarn_av_push(keys, SvREFCNT_inc(Tarn_hv_iterkeysv(entry)));
    // Fewer than two keys need no sorting. The comparison follows the locale only when the calling
    // code has that hint switched on.
    if (AvFILLp(keys) > 0)
        Tarn_sortsv(AvARRAY(keys), (size_t)AvFILLp(keys) + 1,
                    (CopHINTS(TL_curcop) & HINT_LOCALE) ? Tarn_sv_cmp_locale : Tarn_sv_cmp);
    TARN_UNUSED(val);
    return keys;
}

// Draws entries from a prepared key list or from the hash's own iterator and treats them alike
// after that. The key text, quoted or bare, serves both as output and as the subscript in the name
// of the value.
static void S_dump_hash(SV *val, HV *ival, const char *name, STRLEN namelen, SV *retval, I32 *levelp,
                        struct S_cfg *c, SV *ipad)
{
    bool list;
    SV *const iname = S_open_container(retval, name, namelen, '%', "{", &list);
    const STRLEN stemlen = SvCUR(iname);
    SV *const totpad = S_line_prefix(c);
    bool give_up;
    AV *const keys = S_hash_keys(ival, val, c, &give_up);
    SSize_t i = 0;
    SSize_t written = 0;
    if (!keys && !give_up)
        Tarn_hv_iterinit(ival);
    SV *const keytext = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    while (!give_up) {
        SV *keysv;
        SV *hval;
        if (keys) {
            if (i > AvFILL(keys))
                break;
            SV **const kp = Tarn_av_fetch(keys, (I32)i, 0);
            i++;
            keysv = kp ? *kp : &TL_sv_undef;
            // The lookup does not create entries, so a key that the sorting subroutine made up is
            // written with the value undef and the hash stays as it was.
            HE *const he = Tarn_hv_fetch_ent(ival, keysv, 0, 0);
            hval = he ? HeVAL(he) : &TL_sv_undef;
        } else {
            HE *const entry = Tarn_hv_iternext_flags(ival, 0);
            if (!entry)
                break;
            keysv = Tarn_hv_iterkeysv(entry);
            hval = Tarn_hv_iterval(ival, entry);
        }
        // The comma goes before each entry but the first, because with the iterator it is not
        // known whether another entry follows.
        if (written)
            Tarn_sv_catpvn(retval, ",", 1);
        written++;
        S_catsv(retval, totpad);
        S_catsv(retval, ipad);
        STRLEN klen;
        const char *const key = SvPV(keysv, klen);
        SvCUR_set(keytext, 0);
        STRLEN shown = klen;
        // Quoting is needed when it is asked for or when the key is not an identifier. UTF-8 keys
        // take the route that can write \x{...} escapes.
        if (c->quotekeys || needs_quote(key, klen)) {
            if (SvUTF8(keysv) && !IN_BYTES) {
                esc_q_utf8(keytext, key, klen);
            } else {
                S_cat_quoted(keytext, key, klen);
                shown = SvCUR(keytext);
            }
        } else {
            Tarn_sv_catpvn(keytext, key, klen);
        }
        S_catsv(retval, keytext);
        SvCUR_set(iname, stemlen);
        S_catsv(iname, keytext);
        Tarn_sv_catpvn(iname, "}", 1);
        S_catsv(retval, c->pair);
        SV *const saved_apad = c->apad;
        // Nested lines move right by the key's width plus 4: abc in quotes is 5 wide, which gives
        // 9 more spaces. The old apad is put back after the value, so the next key is not shifted
        // as well.
        if (c->indent >= 2)
            c->apad = S_apad_plus(c, shown + 4);
        Structprint_dump(hval ? hval : &TL_sv_undef, SvPVX(iname), SvCUR(iname), retval, levelp, c);
        c->apad = saved_apad;
    }
    if (written) {
        S_catsv(retval, totpad);
        S_catsv(retval, S_repeat(c->xpad, *levelp - 1));
    }
    Tarn_sv_catpvn(retval, list ? ")" : "}", 1);
}

/* ---- The emitter. ---- */

static void S_freeze(SV *val, struct S_cfg *c)
{
    SV *const ival = SvRV(val);
    if (!SvOBJECT(ival) || !c->freezer || !SvOK(c->freezer))
        return;
    STRLEN flen;
    const char *const fname = SvPV(c->freezer, flen);
    // An object whose class lacks the configured method is left as it is, so one freezer name can
    // be set for a structure of mixed classes.
    if (!flen || !Tarn_gv_fetchmeth(SvSTASH(ival), fname, flen, -1))
        return;
    dSP;
    ENTER;
    SAVETMPS;
    PUSHMARK(sp);
    XPUSHs(val);
    PUTBACK;
    // The result is thrown away, so the method takes effect only by changing the object. If it
    // dies, a warning is given and the dump goes on.
    Tarn_call_method(fname, G_EVAL | G_VOID | G_DISCARD);
    if (SvTRUE(ERRSV))
        Tarn_warn("WARNING(Freezer method call failed): %-p", ERRSV);
    FREETMPS;
    LEAVE;
}

/* The name by which a reference stays reachable in the output. */
static SV *S_stored_name(const char *name, STRLEN namelen, svtype realtype)
{
    SV *const namesv = Tarn_newSVpvn("", 0);
    // "@foo" names the array itself, so a reference to it is "\@foo"; for code, "*foo" becomes
    // "\&foo". The caller owns the returned string and passes it on to S_seen_store.
    if (name[0] == '@' || name[0] == '%') {
        Tarn_sv_catpvn(namesv, "\\", 1);
        Tarn_sv_catpvn(namesv, name, namelen);
    } else if (realtype == SVt_PVCV && name[0] == '*') {
        Tarn_sv_catpvn(namesv, "\\&", 2);
        Tarn_sv_catpvn(namesv, name + 1, namelen - 1);
    } else {
        Tarn_sv_catpvn(namesv, name, namelen);
    }
    return namesv;
}

/* The seen entry of an address, or null. */
static AV *S_seen(struct S_cfg *c, const void *addr)
{
    // An entry that is not an array reference counts as not seen; the table may have come from the
    // configuration object.
    SV **const svp = Tarn_hv_fetch(c->seenhv, S_KEY(addr), 0);
    if (svp && SvROK(*svp) && SvTYPE(SvRV(*svp)) == SVt_PVAV)
        return (AV *)SvRV(*svp);
    return nullptr;
}

// Takes over the counts on namesv and value, so the caller must not release them. The name goes in
// slot 0 and the value in slot 1; slot 2 stays empty until S_seen_done fills it.
static void S_seen_store(struct S_cfg *c, const void *addr, SV *namesv, SV *value)
{
    AV *const entry = (AV *)Tarn_newSV_type(SVt_PVAV);
    Tarn_av_push(entry, namesv);
    Tarn_av_push(entry, value);
    Tarn_hv_store(c->seenhv, S_KEY(addr), Tarn_newRV_noinc((SV *)entry), 0);
}

/* Whenever the address was looked up: deep copies forget it, so a later meeting writes it again; otherwise
   the entry is marked done. */
static void S_seen_done(struct S_cfg *c, const void *addr)
{
    if (c->deepcopy) {
        Tarn_hv_delete(c->seenhv, S_KEY(addr), G_DISCARD);
        return;
    }
    // The mark in slot 2 is what S_dump_scalar asks for before it writes a back reference.
    AV *const entry = S_seen(c, addr);
    if (entry)
        Tarn_av_store(entry, 2, Tarn_newSViv(1));
}

// Writes a reference in this order: freezer, seen table, depth limit, opening of bless, contents
// by type, closing of bless, done mark. Raising the level and changing apad must be undone before
// the return, as the caller goes on using both.
static I32 S_dump_ref(SV *val, const char *name, STRLEN namelen, SV *retval, I32 *levelp, struct S_cfg *c)
{
    // The freezer runs before the referent is looked at, so what it changes is what gets written.
    S_freeze(val, c);
    SV *const ival = SvRV(val);
    const svtype realtype = SvTYPE(ival);
    const char *const realpack = SvOBJECT(ival) ? HvNAME_get(SvSTASH(ival)) : nullptr;

    if (namelen) {
        AV *const entry = S_seen(c, ival);
        if (entry) {
            SV **const othername = Tarn_av_fetch(entry, 0, 0);
            if (othername && SvOK(*othername)) {
                STRLEN olen;
                const char *const other = SvPV(*othername, olen);
                if (c->purity && *levelp > 0) {
                    const char *const placeholder = realtype == SVt_PVHV ? "{}" : realtype == SVt_PVAV ? "[]" : "do{my $o}";
                    Tarn_sv_catpv(retval, placeholder);
                    SV *const post = Tarn_newSVpvn(name, namelen);
                    Tarn_sv_catpvn(post, " = ", 3);
                    Tarn_sv_catpvn(post, other, olen);
                    Tarn_av_push(c->postav, post);
                } else if (name[0] == '@' || name[0] == '%') {
                    // In list form the contents are wanted and not the reference: a stored "\@a"
                    // met under the name "@b" gives "@a". If the stored name has another form, as
                    // "$VAR1" does, it is wrapped to give "@{$VAR1}".
                    if (olen > 1 && other[0] == '\\' && other[1] == name[0]) {
                        Tarn_sv_catpvn(retval, other + 1, olen - 1);
                    } else {
                        Tarn_sv_catpvn(retval, name, 1);
                        Tarn_sv_catpvn(retval, "{", 1);
                        Tarn_sv_catpvn(retval, other, olen);
                        Tarn_sv_catpvn(retval, "}", 1);
                    }
                } else {
                    Tarn_sv_catpvn(retval, other, olen);
                }
                return 1;
            }
            Tarn_warn("ref name not found for 0x%lx", (unsigned long)(uintptr_t)ival);
            return 0;
        }
        // Recorded before the contents are written, so a reference back to this value from inside
        // it finds the entry and the recursion ends.
        S_seen_store(c, ival, S_stored_name(name, namelen, realtype), SvREFCNT_inc(val));
    }

    bool no_bless = false, is_regex = false;
    if (realtype == SVt_REGEXP) {
        is_regex = true;
        // A pattern in the class Regexp is complete as qr/.../, so it gets no bless around it; one
        // blessed into another class does.
        no_bless = realpack && strEQ(realpack, "Regexp");
    }

    // At the limit the reference is written as its quoted text instead of being followed. With
    // maxdepth 1 the outermost container is opened at level 0, and references inside it, met at
    // level 1, become text.
    if (!c->purity && c->maxdepth > 0 && *levelp >= c->maxdepth) {
        STRLEN vlen;
        const char *const v = SvPV(val, vlen);
        Tarn_sv_catpvn(retval, "'", 1);
        Tarn_sv_catpvn(retval, v, vlen);
        Tarn_sv_catpvn(retval, "'", 1);
        if (namelen)
            S_seen_done(c, ival);
        return 1;
    }

    SV *const blesspad = c->apad;
    const bool blessed = realpack && !no_bless;
    if (blessed) {
        S_catsv(retval, c->bless);
        Tarn_sv_catpvn(retval, "( ", 2);
        if (c->indent >= 2) {
            STRLEN blen = 0;
            if (c->bless && SvOK(c->bless))
                (void)SvPV(c->bless, blen);
            // Lines inside the object align after the opening: a function name of 5 characters
            // plus "( " shifts them by 7.
            c->apad = S_apad_plus(c, blen + 2);
        }
    }

    (*levelp)++;
    SV *const ipad = S_repeat(c->xpad, *levelp);

    if (is_regex) {
        STRLEN rlen;
        const char *const rval = SvPV(val, rlen);
        Tarn_sv_catpvn(retval, "qr/", 3);
        for (STRLEN i = 0; i < rlen; i++) {
            // The slash is the delimiter of the literal, so a/b is written as qr/a\/b/.
            if (rval[i] == '/')
                Tarn_sv_catpvn(retval, "\\/", 2);
            else
                Tarn_sv_catpvn(retval, rval + i, 1);
        }
        Tarn_sv_catpvn(retval, "/", 1);
    } else if (realtype <= SVt_PVMG) {
        // Covers references to scalars and to other references, and relies on the order of the
        // type numbers. The referent's name wraps the current one, so "$VAR1" becomes "${$VAR1}".
        SV *const namesv = Tarn_sv_2mortal(Tarn_newSVpvn("${", 2));
        Tarn_sv_catpvn(namesv, name, namelen);
        Tarn_sv_catpvn(namesv, "}", 1);
        // A blessed scalar is put into a fresh variable whose reference is handed to bless, so it
        // can be an object of its own and not a reference to a constant. Otherwise a backslash
        // before the value is enough.
        if (realpack) {
            Tarn_sv_catpvn(retval, "do{\\(my $o = ", 13);
            Structprint_dump(ival, SvPVX(namesv), SvCUR(namesv), retval, levelp, c);
            Tarn_sv_catpvn(retval, ")}", 2);
        } else {
            Tarn_sv_catpvn(retval, "\\", 1);
            Structprint_dump(ival, SvPVX(namesv), SvCUR(namesv), retval, levelp, c);
        }
    } else if (realtype == SVt_PVGV) {
        SV *const namesv = Tarn_sv_2mortal(Tarn_newSVpvn("*{", 2));
        Tarn_sv_catpvn(namesv, name, namelen);
        Tarn_sv_catpvn(namesv, "}", 1);
        Tarn_sv_catpvn(retval, "\\", 1);
        Structprint_dump(ival, SvPVX(namesv), SvCUR(namesv), retval, levelp, c);
    } else if (realtype == SVt_PVAV) {
        S_dump_array(val, (AV *)ival, name, namelen, retval, levelp, c, ipad);
    } else if (realtype == SVt_PVHV) {
        S_dump_hash(val, (HV *)ival, name, namelen, retval, levelp, c, ipad);
    } else if (realtype == SVt_PVCV) {
        Tarn_sv_catpv(retval, "sub { \"DUMMY\" }");
        if (c->purity)
            Tarn_warn("Encountered CODE ref, using dummy placeholder");
    } else {
        Tarn_warn("cannot handle ref type %ld", (long)realtype);
    }

    if (blessed) {
        c->apad = blesspad;
        Tarn_sv_catpvn(retval, ", ", 2);
        S_cat_quoted(retval, realpack, strlen(realpack));
        Tarn_sv_catpvn(retval, " )", 2);
        // The method name is appended as a call on the rebuilt object, so it runs when the text is
        // evaluated and not during the dump.
        if (c->toaster && SvOK(c->toaster)) {
            STRLEN tlen;
            const char *const t = SvPV(c->toaster, tlen);
            if (tlen) {
                Tarn_sv_catpvn(retval, "->", 2);
                Tarn_sv_catpvn(retval, t, tlen);
                Tarn_sv_catpvn(retval, "()", 2);
            }
        }
    }
    (*levelp)--;
    if (namelen)
        S_seen_done(c, ival);
    return 1;
}

static void S_dump_glob(SV *val, SV *retval, struct S_cfg *c)
{
    STRLEN len;
    const char *gname = SvPV(val, len);
    if (len && gname[0] == '*') {
        gname++;
        len--;
    }
    // Dropping 4 of the 6 characters keeps the "::", so "*main::foo" is written as "*::foo".
    if (len >= 6 && memcmp(gname, "main::", 6) == 0) {
        gname += 4;
        len -= 4;
    }
    SV *const globtext = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    if (needs_quote(gname, len)) {
        Tarn_sv_catpvn(globtext, "*{", 2);
        S_cat_quoted(globtext, gname, len);
        Tarn_sv_catpvn(globtext, "}", 1);
    } else {
        Tarn_sv_catpvn(globtext, "*", 1);
        Tarn_sv_catpvn(globtext, gname, len);
    }
    S_catsv(retval, globtext);
    // Without purity only the glob's name is written. With it, its scalar, array and hash are
    // rebuilt by fix-up statements.
    if (!c->purity)
        return;
    static const char *const slotnames[] = {"{SCALAR}", "{ARRAY}", "{HASH}"};
    GV *const gv = (GV *)val;
    // A scalar slot counts only when it holds a defined value, while an array or hash counts as
    // soon as it exists, even if empty.
    SV *const slots[] = {GvSV(gv) && SvOK(GvSV(gv)) ? GvSV(gv) : nullptr, (SV *)GvAV(gv), (SV *)GvHV(gv)};
    for (int j = 0; j < 3; j++) {
        if (!slots[j])
            continue;
        SV *const post = Tarn_newSVpvn("", 0);
        S_catsv(post, globtext);
        Tarn_sv_catpvn(post, " = ", 3);
        // The statement is queued before its right-hand side is written into it. Fix-ups raised by
        // the nested dump therefore come later in the list and run after the slot has been
        // assigned.
        Tarn_av_push(c->postav, post);
        SV *const slotname = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
        S_catsv(slotname, globtext);
        Tarn_sv_catpv(slotname, slotnames[j]);
        SV *const saved_apad = c->apad;
        if (c->indent >= 2) {
            c->apad = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
            sv_x(c->apad, " ", 1, (I32)SvCUR(post));
        }
        // Each slot starts again at level 0, since its statement stands by itself in the output
        // and is not nested in the value around the glob.
        I32 nlevel = 0;
        Structprint_dump(Tarn_sv_2mortal(Tarn_newRV(slots[j])), SvPVX(slotname), SvCUR(slotname), post, &nlevel, c);
        c->apad = saved_apad;
    }
}

// Writes anything that is not a reference. Scalars are recorded by address like containers, so one
// that is met again, for example through a reference to it, can be written by name.
static I32 S_dump_scalar(SV *val, const char *name, STRLEN namelen, SV *retval, struct S_cfg *c)
{
    bool looked_up = false;
    if (namelen) {
        looked_up = true;
        AV *const entry = S_seen(c, val);
        if (entry) {
            SV **const othername = Tarn_av_fetch(entry, 0, 0);
            SV **const done = Tarn_av_fetch(entry, 2, 0);
            // Only a finished scalar can stand in as a back reference: the stored "\$VAR1->[0]"
            // gives "${\$VAR1->[0]}". An entry without the done mark is passed over and the value
            // is written out.
            if (othername && SvOK(*othername) && done && SvIV(*done) > 0) {
                Tarn_sv_catpvn(retval, "${", 2);
                S_catsv(retval, *othername);
                Tarn_sv_catpvn(retval, "}", 1);
                return 1;
            }
        } else if (val != &TL_sv_undef) {
            SV *const namesv = Tarn_newSVpvn("\\", 1);
            Tarn_sv_catpvn(namesv, name, namelen);
            S_seen_store(c, val, namesv, Tarn_newRV(val));
        } else {
            looked_up = false;
        }
    }

    bool as_string = false;
    if (SvIOK(val)) {
        char tmpbuf[128];
        const int len = SvIsUV(val) ? snprintf(tmpbuf, sizeof(tmpbuf), "%lu", (unsigned long)SvUVX(val))
                                    : snprintf(tmpbuf, sizeof(tmpbuf), "%ld", (long)SvIVX(val));
        // When a value has both a number and a string, the number is used only if its decimal text
        // equals the string. A string "007" with the number 7 is therefore written as '007'.
        if (SvPOK(val) && (SvCUR(val) != (STRLEN)len || memcmp(SvPVX(val), tmpbuf, (size_t)len) != 0)) {
            as_string = true;
        } else if (len > 10) {
            Tarn_sv_catpvf(retval, "'%s'", tmpbuf);
        } else {
            Tarn_sv_catpvn(retval, tmpbuf, (STRLEN)len);
        }
    } else if (SvTYPE(val) == SVt_PVGV) {
        S_dump_glob(val, retval, c);
    } else if (val == &TL_sv_undef || !SvOK(val)) {
        Tarn_sv_catpvn(retval, "undef", 5);
    } else {
        // Strings get here, and so do numbers without an integer flag: 3.5 is written as '3.5'.
        as_string = true;
    }
    if (as_string) {
        STRLEN len;
        const char *const s = SvPV(val, len);
        if (SvUTF8(val) && !IN_BYTES)
            esc_q_utf8(retval, s, len);
        else
            S_cat_quoted(retval, s, len);
    }
    if (looked_up)
        S_seen_done(c, val);
    return 1;
}

// The step that each value passes through: it makes room, fetches a magical value and sends
// references one way and the rest the other. A null value gives 0 and leaves the output untouched.
static I32 Structprint_dump(SV *val, const char *name, STRLEN namelen, SV *retval, I32 *levelp, struct S_cfg *c)
{
    if (!val)
        return 0;
    // Growing by half the current length as well keeps a long dump from being reallocated for each
    // small value. The helpers still ask for the room they need themselves.
    if (SvLEN(retval) - SvCUR(retval) < 42)
        SvGROW(retval, SvCUR(retval) + SvCUR(retval) / 2 + 42);
    // The magic has to run before the reference test, because the fetched value decides which
    // writer is right.
    if (SvGMAGICAL(val))
        Tarn_mg_get(val);
    if (SvROK(val))
        return S_dump_ref(val, name, namelen, retval, levelp, c);
    return S_dump_scalar(val, name, namelen, retval, c);
}

/* ---- The entry. ---- */

static SV *S_key(HV *hv, const char *key)
{
    SV **const svp = Tarn_hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : nullptr;
}

// The default applies only when the key is absent. A key that is present but undefined reads as 0,
// and S_key_true likewise gives 0 for it.
static I32 S_key_iv(HV *hv, const char *key, I32 dflt)
{
    SV *const sv = S_key(hv, key);
    return sv ? (I32)SvIV(sv) : dflt;
}

static I32 S_key_true(HV *hv, const char *key, I32 dflt)
{
    SV *const sv = S_key(hv, key);
    return sv ? (SvTRUE(sv) ? 1 : 0) : dflt;
}

// Takes a configured object, or a class name with values and names, from which it makes the object
// through new. Each value is then dumped under its own name with its fix-up statements after it,
// joined into one string or, in list context, returned one string per value.
TARN_XS(XS_Structprint_Dumpxs)
{
    if (items < 1)
        Tarn_croak_xs_usage(cv, "href, ...");
    const I32 gimme = (TL_op && (TL_op->op_flags & OPf_WANT)) ? (I32)(TL_op->op_flags & OPf_WANT) : Tarn_dowantarray();
    SV *href = ST(0);
    if (!SvROK(href)) {
        if (items < 2)
            Tarn_croak("Usage: Structprint::Dumpxs(PACKAGE, VAL_ARY_REF, [NAME_ARY_REF])");
        SV *const values = Tarn_sv_2mortal(Tarn_newSVsv(ST(1)));
        SV *const names = items >= 3 ? Tarn_sv_2mortal(Tarn_newSVsv(ST(2))) : nullptr;
        ENTER;
        SAVETMPS;
        PUSHMARK(sp);
        XPUSHs(href);
        XPUSHs(values);
        if (names)
            XPUSHs(names);
        PUTBACK;
        const I32 n = Tarn_call_method("new", G_SCALAR);
        SPAGAIN;
        SV *made = nullptr;
        if (n)
            made = Tarn_newSVsv(POPs);
        PUTBACK;
        FREETMPS;
        LEAVE;
        if (made)
            href = Tarn_sv_2mortal(made);
    }
    if (!SvROK(href) || SvTYPE(SvRV(href)) != SVt_PVHV)
        Tarn_croak("Call to new() method failed to return HASH ref");
    HV *const hv = (HV *)SvRV(href);

    struct S_cfg c;
    memset(&c, 0, sizeof(c));
    SV *sv;
    /* without a seen table of its own the dump keeps a private one, so a structure that contains itself is
       still written once, with back references */
    if ((sv = S_key(hv, "seen")) && SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVHV)
        c.seenhv = (HV *)SvRV(sv);
    else
        c.seenhv = (HV *)Tarn_sv_2mortal((SV *)Tarn_newHV());
    AV *todumpav = nullptr, *namesav = nullptr;
    if ((sv = S_key(hv, "todump")) && SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVAV)
        todumpav = (AV *)SvRV(sv);
    if ((sv = S_key(hv, "names")) && SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVAV)
        namesav = (AV *)SvRV(sv);
    c.indent = S_key_iv(hv, "indent", 2);
    c.purity = S_key_iv(hv, "purity", 0);
    const I32 terse = S_key_true(hv, "terse", 0);
    c.pad = S_key(hv, "pad");
    c.xpad = S_key(hv, "xpad");
    c.apad = S_key(hv, "apad");
    c.sep = S_key(hv, "sep");
    c.pair = S_key(hv, "pair");
    SV *const varname = S_key(hv, "varname");
    c.freezer = S_key(hv, "freezer");
    c.toaster = S_key(hv, "toaster");
    c.deepcopy = S_key_true(hv, "deepcopy", 0);
    c.quotekeys = S_key_true(hv, "quotekeys", 1);
    c.bless = S_key(hv, "bless");
    c.maxdepth = S_key_iv(hv, "maxdepth", 0);
    c.sortkeys = S_key(hv, "sortkeys");
    c.postav = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));

    SV *retval = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    SV *const valstr = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    SV *const name = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    // Kept because apad is replaced for each top-level value; starting from the base again stops
    // the padding from adding up.
    SV *const base_apad = c.apad;
    // Without an array of values the loop does not run: list context returns nothing and scalar
    // context an empty string.
    const SSize_t imax = todumpav ? AvFILL(todumpav) : -1;
    I32 returned = 0;
    for (SSize_t i = 0; i <= imax; i++) {
        // Fix-ups belong to one value and are printed right after it, so those of the value before
        // must be gone.
        Tarn_av_clear(c.postav);
        SV **const valp = Tarn_av_fetch(todumpav, (I32)i, 0);
        SV *const val = valp ? *valp : &TL_sv_undef;
        SV **const namep = namesav ? Tarn_av_fetch(namesav, (I32)i, 1) : nullptr;
        SvCUR_set(name, 0);
        if (namep && SvOK(*namep)) {
            STRLEN nlen;
            const char *const n = SvPV(*namep, nlen);
            // A leading star asks for the form that suits the value: "*foo" becomes "@foo" for an
            // array reference, "%foo" for a hash reference, "*foo" for code and "$foo" for the
            // rest.
            if (nlen && n[0] == '*') {
                char sigil = '$';
                if (SvROK(val)) {
                    const svtype t = SvTYPE(SvRV(val));
                    sigil = t == SVt_PVAV ? '@' : t == SVt_PVHV ? '%' : t == SVt_PVCV ? '*' : '$';
                }
                Tarn_sv_catpvn(name, &sigil, 1);
                Tarn_sv_catpvn(name, n + 1, nlen - 1);
            } else {
                if (!nlen || n[0] != '$')
                    Tarn_sv_catpvn(name, "$", 1);
                Tarn_sv_catpvn(name, n, nlen);
            }
        } else {
            char tmpbuf[1024];
            Tarn_sv_catpvn(name, "$", 1);
            S_catsv(name, varname);
            // Numbering starts at 1 and follows the position in the list, so if the second value
            // is the only one without a name it still gets 2.
            snprintf(tmpbuf, sizeof(tmpbuf), "%ld", (long)(i + 1));
            Tarn_sv_catpv(name, tmpbuf);
        }
        c.apad = base_apad;
        // The 3 is the width of " = ", which is put between name and value below: after "$VAR1"
        // nested lines move 8 spaces to the right.
        if (c.indent >= 2)
            c.apad = S_apad_plus(&c, SvCUR(name) + 3);
        SvCUR_set(valstr, 0);
        I32 level = 0;
        Structprint_dump(val, SvPVX(name), SvCUR(name), valstr, &level, &c);
        c.apad = base_apad;
        const SSize_t postlen = AvFILLp(c.postav);
        // Terse output drops the assignment, but fix-up statements refer to the value by its name,
        // so when there are any the assignment is written all the same.
        if (postlen >= 0 || !terse) {
            SV *const full = Tarn_sv_2mortal(Tarn_newSVsv(name));
            Tarn_sv_catpvn(full, " = ", 3);
            S_catsv(full, valstr);
            Tarn_sv_catpvn(full, ";", 1);
            Tarn_sv_setsv(valstr, full);
        }
        S_catsv(retval, c.pad);
        S_catsv(retval, valstr);
        S_catsv(retval, c.sep);
        if (postlen >= 0) {
            S_catsv(retval, c.pad);
            for (SSize_t j = 0; j <= postlen; j++) {
                S_catsv(retval, AvARRAY(c.postav)[j]);
                Tarn_sv_catpvn(retval, ";", 1);
                S_catsv(retval, c.sep);
                if (j < postlen)
                    S_catsv(retval, c.pad);
            }
        }
        if (gimme == G_ARRAY) {
            /* the dump may have run script code that moved the stack: room is asked from its base */
            sp = TL_stack_base + ax + returned - 1;
            EXTEND(sp, 1);
            ST(returned) = retval;
            returned++;
            // The finished string is now on the stack as a result, so the next value needs a new
            // one. In scalar context the same string goes on growing.
            if (i < imax)
                retval = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
        }
    }
    if (gimme == G_ARRAY)
        XSRETURN(returned);
    ST(0) = retval;
    XSRETURN(1);
}

static const struct tarn_xs_entry S_subs[] = {
    {"Structprint::Dumpxs", XS_Structprint_Dumpxs, "$;$$", 0},
};

TARN_BOOT(Structprint)
{
    TARN_XS_REGISTER(S_subs, "Structprint");
    TARN_BOOT_DONE;
}
