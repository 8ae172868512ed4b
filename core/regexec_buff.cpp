// regexec_buff.cpp: the capture accessors of the built-in engine: the numbered captures with the text before
// and after the match, the named-capture hashes, and the class of qr values.
#include "regexec.h"

/* ---- Numbered captures: -2 the text before the match, -1 the text after it, 0 the match, n group n. ---- */

/* The bytes of a capture in the subject copy, from subbeg; false when it is not set, or lies outside a copy
   of the groups' span. */
static bool S_capture_span(const struct regexp *r, I32 paren, I32 *startp, I32 *lenp)
{
    if (!r->subbeg || !r->offs)
        return false;
    const I32 start0 = r->offs[0].start, end0 = r->offs[0].end;
    // The offsets count from the start of the whole subject, but the copy begins suboffset bytes
    // in. With suboffset 10, sublen 6 and a group at 12 to 15, the result is start 2 and length 3,
    // accepted because 2 + 3 <= 6.
    if (r->subspan) {
        /* the text before and after the match was not kept; the groups' text lies inside the span */
        if (paren < 0 || (U32)paren > r->group_count || r->offs[paren].start == -1 || r->offs[paren].end == -1)
            return false;
        *startp = r->offs[paren].start - r->suboffset;
        *lenp = r->offs[paren].end - r->offs[paren].start;
        return *startp >= 0 && *lenp >= 0 && *startp + *lenp <= r->sublen;
    }
    // For a match at 1 to 3 in a five-byte copy, -2 gives start 0, length 1; -1 gives start 3,
    // length 2; and 0 gives start 1, length 2.
    if (paren == -2 && start0 != -1) {
        *startp = 0;
        *lenp = start0;
    } else if (paren == -1 && end0 != -1) {
        *startp = end0;
        *lenp = r->sublen - end0;
    } else if (paren >= 0 && (U32)paren <= r->group_count && r->offs[paren].start != -1 &&
               r->offs[paren].end != -1) {
        *startp = r->offs[paren].start;
        *lenp = r->offs[paren].end - r->offs[paren].start;
    } else {
        return false;
    }
    return *lenp >= 0;
}

void Tarn_reg_numbered_buff_fetch(REGEXP *rx, I32 paren, SV *sv)
{
    struct regexp *const r = RX_BODY(rx);
    I32 start, len;
    if (!S_capture_span(r, paren, &start, &len)) {
        Tarn_sv_setsv_flags(sv, &TL_sv_undef, 0);
        return;
    }
    const char *const s = r->subbeg + start;
    const bool was_tainted = TL_tainted;
    // The flag is down while the bytes are copied and is then put back, so the taint decision
    // below rests on the pattern's RXf_TAINTED_SEEN and not on the state at entry.
    TL_tainted = false;
    Tarn_sv_setpvn(sv, s, (STRLEN)len);
    TL_tainted = was_tainted;
    // A pattern with RXf_CANY_SEEN may capture part of a character, so its bytes are marked UTF-8
    // only if they are well formed. The else branch matters too, as sv may still carry the flag
    // from an earlier value.
    if ((r->extflags & RXf_MATCH_UTF8) &&
        (!(r->extflags & RXf_CANY_SEEN) || len == 0 || Tarn_is_utf8_string((const U8 *)s, (STRLEN)len)))
        SvUTF8_on(sv);
    else
        SvUTF8_off(sv);
    if (!TL_tainting)
        return;
    if (!(r->extflags & RXf_TAINTED_SEEN)) {
        Tarn_sv_untaint(sv);
        return;
    }
    // This is not restored: the flag is still true when the function returns.
    TL_tainted = true;
    /* the taint record goes behind the first magic record, which stays first */
    MAGIC *const first = SvMAGICAL(sv) ? SvMAGIC(sv) : nullptr;
    // With records A and B, A is unlinked first, the call then works on a chain holding B alone,
    // and A is linked back in front of whatever head results.
    if (first) {
        SvMAGIC(sv) = first->mg_moremagic;
        first->mg_moremagic = nullptr;
    }
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    if (first) {
        first->mg_moremagic = SvMAGIC(sv);
        SvMAGIC(sv) = first;
    }
}

void Tarn_reg_numbered_buff_store(REGEXP *rx, I32 paren, SV *value)
{
    TARN_UNUSED(rx);
    TARN_UNUSED(paren);
    TARN_UNUSED(value);
    // A store made while TL_localizing is set is silently dropped; any other store croaks.
    if (!TL_localizing)
        Tarn_croak("%s", TL_no_modify);
}

I32 Tarn_reg_numbered_buff_length(REGEXP *rx, const SV *sv, I32 paren)
{
    struct regexp *const r = RX_BODY(rx);
    I32 start, len;
    if (!S_capture_span(r, paren, &start, &len)) {
        // Only the match and the groups warn when unset; the text before or after the match gives
        // 0 without a warning.
        if (paren >= 0 && Tarn_ckwarn(packWARN(WARN_UNINITIALIZED)))
            Tarn_report_uninit(sv);
        return 0;
    }
    if (len > 0 && (r->extflags & RXf_MATCH_UTF8)) {
        const U8 *ep;
        STRLEN chars;
        // The length is in characters for a UTF-8 match, so a two-byte character counts as 1. If
        // the bytes are malformed, the byte length below is returned instead.
        if (Tarn_is_utf8_string_loclen((const U8 *)r->subbeg + start, (STRLEN)len, &ep, &chars))
            return (I32)chars;
    }
    return len;
}

/* ---- Named captures. ---- */

/* Whether group n took part in the last match. */
static bool S_group_matched(const struct regexp *r, I32 n)
{
    // The range test comes first so that offs is not read beyond the last group.
    return (U32)n <= r->group_count && r->offs[n].start != -1 && r->offs[n].end != -1;
}

/* The group numbers of a name's list scalar. */
#define REG_NAME_COUNT(sv) ((I32)SvIVX(sv))
#define REG_NAME_GROUPS(sv) ((const I32 *)(void *)SvPVX(sv))

// Without RXapif_ALL this returns a copy of the first matched group in list order, or null if none
// matched. With it, the result is a reference to an array with one element per group. For a name
// with groups 1 and 3 of which only 3 matched, that is group 3's text against an undefined element
// followed by group 3's text.
static SV *S_named_fetch(REGEXP *rx, SV *name, U32 flags)
{
    struct regexp *const r = RX_BODY(rx);
    HV *const names = RX_GROUP_NAMES(rx);
    if (!names)
        return nullptr;
    HE *const he = hv_fetch_ent(names, name, 0, 0);
    if (!he)
        return nullptr;
    SV *const list = HeVAL(he);
    AV *const all = (flags & RXapif_ALL) ? (AV *)Tarn_newSV_type(SVt_PVAV) : nullptr;
    for (I32 i = 0; i < REG_NAME_COUNT(list); i++) {
        const I32 n = REG_NAME_GROUPS(list)[i];
        if (S_group_matched(r, n)) {
            SV *const sv = Tarn_newSV(0);
            // Going through the engine table lets an engine with its own fetch function supply the
            // text.
            r->engine_table->numbered_buff_fetch(rx, n, sv);
            if (!all)
                return sv;
            Tarn_av_push(all, sv);
        } else if (all) {
            Tarn_av_push(all, Tarn_newSV(0));
        }
    }
    // The reference takes over the array's only count, so releasing it frees the array.
    return all ? Tarn_newRV_noinc((SV *)all) : nullptr;
}

/* Whether one of the groups of a hash entry's name matched. */
static bool S_entry_matched(const struct regexp *r, HE *he, bool by_lastparen)
{
    SV *const list = HeVAL(he);
    for (I32 i = 0; i < REG_NAME_COUNT(list); i++) {
        const I32 n = REG_NAME_GROUPS(list)[i];
        // The two limits differ: with lastparen 2 and group_count 3, group 3 is ignored by the
        // first test whatever its offsets hold, while the second still looks at them.
        if (by_lastparen ? (U32)n <= r->lastparen && r->offs[n].end != -1 && r->offs[n].start != -1
                         : S_group_matched(r, n))
            return true;
    }
    return false;
}

static SV *S_named_nextkey(REGEXP *rx, U32 flags)
{
    struct regexp *const r = RX_BODY(rx);
    HV *const names = RX_GROUP_NAMES(rx);
    if (!names)
        return nullptr;
    // The position is kept in the names hash itself, so each call resumes after the last key
    // returned, and the hash must have been reset by a RXapif_FIRSTKEY call. Names without a
    // matched group are skipped unless RXapif_ALL is given.
    while (HE *const he = Tarn_hv_iternext_flags(names, 0)) {
        if ((flags & RXapif_ALL) || S_entry_matched(r, he, true))
            return Tarn_newSVhek(HeKEY_hek(he));
    }
    return nullptr;
}

// Returns a reference even when the pattern has no names, then to an empty array. It resets the
// iterator that S_named_nextkey uses, so calling it during a key walk disturbs that walk.
static SV *S_named_all(REGEXP *rx, U32 flags)
{
    struct regexp *const r = RX_BODY(rx);
    HV *const names = RX_GROUP_NAMES(rx);
    AV *const av = (AV *)Tarn_newSV_type(SVt_PVAV);
    if (names) {
        Tarn_hv_iterinit(names);
        while (HE *const he = Tarn_hv_iternext_flags(names, 0))
            if ((flags & RXapif_ALL) || S_entry_matched(r, he, false))
                Tarn_av_push(av, Tarn_newSVhek(HeKEY_hek(he)));
    }
    return Tarn_newRV_noinc((SV *)av);
}

static SV *S_named_scalar(REGEXP *rx, U32 flags)
{
    HV *const names = RX_GROUP_NAMES(rx);
    if (!names)
        return &TL_sv_undef;
    if (flags & (RXapif_ALL | RXapif_REGNAMES_COUNT))
        return Tarn_newSViv((IV)HvUSEDKEYS(names));
    if (flags & RXapif_ONE) {
        // The flags still hold the caller's scalar bit, but named_buff tests RXapif_REGNAMES
        // before it, so this reaches the name list and does not come back here.
        SV *const ref = RX_BODY(rx)->engine_table->named_buff(rx, nullptr, nullptr, flags | RXapif_REGNAMES);
        AV *const av = (AV *)SvRV(ref);
        // Tarn_av_len gives the highest index, so an empty list yields -1 + 1 = 0. The count is
        // taken before the release of ref frees the array.
        SV *const count = Tarn_newSViv((IV)Tarn_av_len(av) + 1);
        SvREFCNT_dec(ref);
        return count;
    }
    Tarn_croak("panic: Unknown flags %d in named_buff_scalar", (int)flags);
}

// Dispatches on the flag bits, and the order of the tests matters because calls re-enter with a
// bit added: the exists case adds RXapif_FETCH, and the scalar case adds RXapif_REGNAMES. Each
// added bit must be tested before the one already set, or the call would recurse without end.
SV *Tarn_reg_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags)
{
    TARN_UNUSED(value);
    if (flags & RXapif_FETCH)
        return S_named_fetch(rx, key, flags);
    if (flags & (RXapif_STORE | RXapif_DELETE | RXapif_CLEAR))
        Tarn_croak("%s", TL_no_modify);
    if (flags & RXapif_EXISTS) {
        HV *const names = RX_GROUP_NAMES(rx);
        if (!names)
            return &TL_sv_no;
        // With RXapif_ALL a name exists if the pattern defines it; otherwise one of its groups
        // must have matched, which the fetch below finds out by making a copy that is then
        // released.
        if (flags & RXapif_ALL)
            return hv_exists_ent(names, key, 0) ? &TL_sv_yes : &TL_sv_no;
        SV *const got = RX_BODY(rx)->engine_table->named_buff(rx, key, nullptr, flags | RXapif_FETCH);
        if (!got)
            return &TL_sv_no;
        SvREFCNT_dec(got);
        return &TL_sv_yes;
    }
    if (flags & RXapif_REGNAMES)
        return S_named_all(rx, flags);
    if (flags & (RXapif_SCALAR | RXapif_REGNAMES_COUNT))
        return S_named_scalar(rx, flags);
    Tarn_croak("panic: Unknown flags %d in named_buff", (int)flags);
}

SV *Tarn_reg_named_buff_iter(REGEXP *rx, SV *lastkey, U32 flags)
{
    TARN_UNUSED(lastkey);
    if (flags & RXapif_FIRSTKEY) {
        HV *const names = RX_GROUP_NAMES(rx);
        if (!names)
            return nullptr;
        Tarn_hv_iterinit(names);
        // RXapif_FIRSTKEY has to be cleared as it is tested first; left set, it would reset the
        // iterator and call again forever.
        return RX_BODY(rx)->engine_table->named_buff_iter(rx, nullptr, (flags & ~(U32)RXapif_FIRSTKEY) | RXapif_NEXTKEY);
    }
    if (flags & RXapif_NEXTKEY)
        return S_named_nextkey(rx, flags);
    Tarn_croak("panic: Unknown flags %d in named_buff_iter", (int)flags);
}

SV *Tarn_reg_qr_package(REGEXP *rx)
{
    TARN_UNUSED(rx);
    return Tarn_newSVpvn("Regexp", 6);
}
