// pp_match.cpp: the match op m// in every context with and without /g, qr//, and the op split finds its
// pattern through.
#include <malloc.h>

#include "pp.h"
#include "regengine.h"
#include "regexec.h"

/* The operand of a pattern or transliteration op: the stacked value, the op's pad slot, or $_ (with room for
   one result). */
SV *Tarn_match_target(SV ***spp)
{
    SV **sp = *spp;
    SV *sv;
    if (TL_op->op_flags & OPf_STACKED) {
        sv = *sp--;
    }
    else if (TL_op->op_private & OPpTARGET_MY) {
        sv = TL_curpad[TL_op->op_targ];
    }
    else {
        sv = GvSV(TL_defgv) ? GvSV(TL_defgv) : GvSV(Tarn_gv_add_by_type(TL_defgv, SVt_NULL));
        EXTEND(sp, 1);
    }
    *spp = sp;
    return sv;
}

/* pos of a value as a /g match leaves it: the end of group 0, and whether that match was zero-length. */
static void S_update_pos(SV *sv, REGEXP *rx)
{
    struct regexp *const r = RX_BODY(rx);
    MAGIC *mg = SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) ? Tarn_mg_find(sv, TARN_MAGIC_regex_global) : nullptr;
    if (!mg)
        mg = Tarn_sv_magicext(sv, nullptr, TARN_MAGIC_regex_global, &TL_vtbl_mglob, nullptr, 0);
    if (r->offs[0].start != -1) {
        mg->mg_len = r->offs[0].end;
        if (r->offs[0].start + (I32)r->gpos_offset == r->offs[0].end)
            mg->mg_flags |= MGf_MINMATCH;
        else
            mg->mg_flags &= ~MGf_MINMATCH;
    }
}

/* A private subject copy is no longer the match's subject. */
static void S_drop_subject_copy(struct regexp *r)
{
    if (r->extflags & RXf_COPY_DONE) {
        Safefree(r->subbeg);
        r->extflags &= ~RXf_COPY_DONE;
    }
    r->subbeg = nullptr;
}


/* A match a scan found without the engine becomes the current one: the whole subject, group 0 at
   [start, end). */
static void S_scan_matched(PMOP *pm, REGEXP *rx, struct regexp *r, STRLEN len, SSize_t start, SSize_t end)
{
    Tarn_pm_matched(pm, rx);
    S_drop_subject_copy(r);
    r->sublen = (I32)len;
    RXp_SUBJECT_WHOLE(r);
    r->offs[0].start = (I32)start;
    r->offs[0].end = (I32)end;
}

/* A match that made no private copy points into the target's own buffer, which the program may change or
   free before the captures are read. The bytes that the set groups span are copied instead, with their
   place in the subject: no more than the match itself in a /g loop, so the loop stays linear. A UTF-8
   match also keeps the character offset of that place, counted through the target's position cache from
   the last place noted there. A byte match without groups has no text to keep: its @- and @+ are bytes,
   and the whole match is kept only for a program that names it. spare, when not null, is the copy the
   previous match kept, which the engine has let go: it takes the new span when large enough, and is freed
   otherwise. */
static void S_keep_span(struct regexp *r, SV *targ, const char *truebase, char *spare)
{
    if ((r->extflags & RXf_COPY_DONE) || !r->subbeg) {
        Safefree(spare);
        return;
    }
    if (!r->group_count && !(r->extflags & RXf_MATCH_UTF8)) {
        r->subbeg = nullptr;
        Safefree(spare);
        return;
    }
    I32 lo = r->sublen, hi = 0;
    for (U32 i = 0; i <= r->group_count; i++) {
        const I32 start = r->offs[i].start, end = r->offs[i].end;
        if (start == -1 || end == -1)
            continue;
        if (start < lo)
            lo = start;
        if (end > hi)
            hi = end;
    }
    if (lo > hi)
        lo = hi = 0;
    if (lo < 0 || hi > r->sublen) {
        r->subbeg = nullptr;
        Safefree(spare);
        return;
    }
    I32 chars = lo;
    if (lo && (r->extflags & RXf_MATCH_UTF8))
        chars = (SvPOK(targ) && !SvGMAGICAL(targ) && SvPVX_const(targ) == truebase)
                    ? (I32)Tarn_sv_pos_b2u_forward(targ, (STRLEN)lo)
                    : (I32)Tarn_utf8_length((const U8 *)truebase, (const U8 *)truebase + lo);
    const size_t n = (size_t)(hi - lo);
    if (spare && malloc_usable_size(spare) > n) {
        /* a /g loop's spans are about the same size each time: the last one's buffer serves */
        memcpy(spare, truebase + lo, n);
        spare[n] = '\0';
        r->subbeg = spare;
    }
    else {
        Safefree(spare);
        r->subbeg = Tarn_savepvn(truebase + lo, (I32)n);
    }
    r->sublen = hi - lo;
    r->suboffset = lo;
    r->subcoffset = chars;
    r->subspan = true;
    r->extflags |= RXf_COPY_DONE;
}

/* What a scalar match that succeeded leaves: pos after a //g, the groups' span kept (in spare, the last
   copy, when it serves), the scope left and true on the stack. */
static TARN_ALWAYS_INLINE OP *S_scalar_matched(REGEXP *rx, SV *targ, const char *truebase, char *spare,
                                               bool global, I32 oldsave, SV **sp, OP *next)
{
    if (global)
        S_update_pos(targ, rx);
    S_keep_span(RX_BODY(rx), targ, truebase, spare);
    LEAVE_SCOPE(oldsave);
    XPUSHs(&TL_sv_yes);
    TL_stack_sp = sp;
    return next;
}

/* The next match at or after `from` in the byte string base[0..len) of a program that is a pure literal or
   a repeat of one byte-map class (x* or x+): its start, with its end in *endp; -1 when there is none. With
   minmatch the previous match was zero-length at `from`, and this one may not be. */
static TARN_ALWAYS_INLINE SSize_t S_simple_find(const struct regexp *r, const char *base, STRLEN len, STRLEN from,
                                                bool minmatch, STRLEN *endp)
{
    const regnode *const node = r->program->program + 1;
    if (from > len)
        return -1;
    if (r->internal_flags & INTF_PURE_LITERAL) {
        const STRLEN litlen = (STRLEN)STR_LEN(node);
        const char *const lit = STRING(node);
        const char *found = nullptr;
        if (from + litlen > len)
            return -1;
        if (litlen > 4) {
            found = (const char *)memmem(base + from, len - from, lit, litlen);
        } else {
            /* a short literal: its first byte found by memchr, the rest compared */
            const char *p = base + from;
            const char *const last = base + len - litlen;
            while (p <= last && (p = (const char *)memchr(p, lit[0], (size_t)(last - p) + 1)) != nullptr) {
                if (memcmp(p + 1, lit + 1, litlen - 1) == 0) {
                    found = p;
                    break;
                }
                p++;
            }
        }
        if (!found)
            return -1;
        *endp = (STRLEN)(found - base) + litlen;
        return found - base;
    }
    const regnode *const body = node + 1;
    const U8 *const map = body->type == ANYOF ? ANYOF_BITMAP(body) : Tarn_reg_byte_map(body->type);
    const U8 *const s = (const U8 *)base;
    STRLEN p = from;
    if (node->type == PLUS) {
        while (p < len && !REG_BYTE_MAP_TEST(map, s[p]))
            p++;
        if (p == len)
            return -1;
    }
    else if (minmatch && (p == len || !REG_BYTE_MAP_TEST(map, s[p]))) {
        /* x* matches everywhere: the empty match here is taken, so the next place is one byte on */
        if (p == len)
            return -1;
        p++;
    }
    STRLEN e = p;
    while (e < len && REG_BYTE_MAP_TEST(map, s[e]))
        e++;
    *endp = e;
    return (SSize_t)p;
}

/* A //g of a pure literal or of a repeated byte class on a plain byte string, in scalar context or counted
   in list context (count_only): the matches found by S_simple_find from pos, with pos, the match offsets
   and the current match set as the general path sets them. Returns null, having changed nothing, when the
   match is not of that kind. */
/* A scalar //g through the engine of any other pattern without \G, code blocks or a start-substring
   search, on a plain byte string (pos magic mg, or none yet): what the general driver does for it, without
   its choices. The last match's copy of its span is handed to the new match to reuse. */
TARN_NOINLINE static OP *S_match_engine_g(PMOP *pm, REGEXP *rx, SV **sp, SV *targ, MAGIC *mg)
{
    struct regexp *const r = RX_BODY(rx);
    const char *const truebase = SvPVX_const(targ);
    const char *const strend = truebase + SvCUR(targ);
    const I32 oldsave = TL_savestack_ix;
    const struct regexp_paren_pair kept = r->offs[0];
    const char *s = truebase;
    I32 minmatch = 0;
    I32 found = 0;
    if (mg && mg->mg_len >= 0) {
        r->offs[0].start = r->offs[0].end = mg->mg_len;
        s = truebase + mg->mg_len - r->gpos_offset;
        minmatch = (mg->mg_flags & MGf_MINMATCH) ? (I32)r->gpos_offset + 1 : 0;
    }
    else {
        r->offs[0].start = -1;
    }
    char *const held = (r->extflags & RXf_COPY_DONE) ? r->subbeg : nullptr;
    if (s + r->minlen <= strend && s >= truebase) {
        /* code in the pattern's property tables may grow the argument stack */
        const SSize_t sp_off = sp - TL_stack_base;
        TL_stack_sp = sp;
        found = Tarn_regexec_flags(rx, (char *)s, (char *)strend, (char *)truebase, minmatch, targ, nullptr,
                                   EXECf_SKIP_INTUIT | (held ? EXECf_KEEP_COPY : 0));
        sp = TL_stack_base + sp_off;
    }
    if (!found) {
        r->offs[0] = kept;
        if (mg)
            mg->mg_len = -1;
        LEAVE_SCOPE(oldsave);
        XPUSHs(&TL_sv_no);
        TL_stack_sp = sp;
        return pm->op_next;
    }
    Tarn_pm_matched(pm, rx);
    if (r->extflags & RXf_TAINTED_SEEN)
        TL_tainted = true;
    return S_scalar_matched(rx, targ, truebase, held, true, oldsave, sp, pm->op_next);
}

static TARN_ALWAYS_INLINE OP *S_match_simple_g(bool count_only)
{
    OP *const op = TL_op;
    PMOP *const pm = cPMOPx(op);
    REGEXP *const rx = pm->op_pmregexp;
    struct regexp *const r = RX_BODY(rx);
    if ((pm->op_pmflags & (PMf_GLOBAL | PMf_USED | PMf_CONTINUE | PMf_ONCE)) != PMf_GLOBAL
        || r->engine_table != &TL_core_reg_engine || TL_sawampersand || SvUTF8(rx)
        || (r->extflags & (RXf_TAINTED | RXf_TAINTED_SEEN)) || (TL_tainted && (pm->op_pmflags & PMf_RETAINT))
        || IN_BYTES)
        return nullptr;
    if (!(r->internal_flags & (INTF_PURE_LITERAL | INTF_CLASS_REPEAT))
        && (count_only || !RX_PRELEN(rx)
            || (r->extflags & (RXf_GPOS_SEEN | RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY | RXf_USE_INTUIT_NOML
                               | RXf_USE_INTUIT_ML))))
        return nullptr;
    const I32 gimme = (op->op_flags & OPf_WANT) ? (I32)(op->op_flags & OPf_WANT) : Tarn_dowantarray();
    if ((gimme == G_ARRAY) != count_only)
        return nullptr;
    SV **sp = TL_stack_sp;
    SV *const targ = Tarn_match_target(&sp);
    if ((SvFLAGS(targ) & (SVf_POK | SVf_UTF8 | SVs_GMG | SVf_ROK | SVs_TEMP | SVp_SCREAM)) != SVf_POK)
        return nullptr;
    const char *const truebase = SvPVX_const(targ);
    const STRLEN len = SvCUR(targ);
    TL_tainted = false;
    r->extflags &= ~RXf_MATCH_UTF8;
    TL_reg_state.subject_utf8 = false;
    MAGIC *mg = SvTYPE(targ) >= SVt_PVMG && SvMAGIC(targ) ? Tarn_mg_find(targ, TARN_MAGIC_regex_global) : nullptr;
    if (r->minlen > (I32)len) {
        if (!count_only)
            XPUSHs(&TL_sv_no);
        TL_stack_sp = sp;
        return op->op_next;
    }
    if (UNLIKELY(!(r->internal_flags & (INTF_PURE_LITERAL | INTF_CLASS_REPEAT))))
        return S_match_engine_g(pm, rx, sp, targ, mg);
    STRLEN from = 0;
    bool minmatch = false;
    if (mg && mg->mg_len >= 0) {
        from = (STRLEN)mg->mg_len;
        minmatch = (mg->mg_flags & MGf_MINMATCH) != 0;
    }
    STRLEN end = 0;
    SSize_t start = S_simple_find(r, truebase, len, from, minmatch, &end);
    if (count_only) {
        /* every match pushes one placeholder; the last is the current match, and pos is reset */
        SSize_t n = 0, last = -1;
        STRLEN last_end = 0;
        while (start >= 0) {
            n++;
            last = start;
            last_end = end;
            start = S_simple_find(r, truebase, len, end, (STRLEN)start == end, &end);
        }
        if (mg)
            mg->mg_len = -1;
        if (n) {
            EXTEND(sp, n);
            SV *const placeholder = Tarn_sv_newmortal();
            for (SSize_t i = 0; i < n; i++)
                *++sp = placeholder;
            S_scan_matched(pm, rx, r, len, last, last_end);
        }
        TL_stack_sp = sp;
        return op->op_next;
    }
    if (start < 0) {
        if (mg)
            mg->mg_len = -1;
        XPUSHs(&TL_sv_no);
        TL_stack_sp = sp;
        return op->op_next;
    }
    S_scan_matched(pm, rx, r, len, start, end);
    if (!mg)
        mg = Tarn_sv_magicext(targ, nullptr, TARN_MAGIC_regex_global, &TL_vtbl_mglob, nullptr, 0);
    mg->mg_len = r->offs[0].end;
    if ((STRLEN)start == end)
        mg->mg_flags |= MGf_MINMATCH;
    else
        mg->mg_flags &= ~MGf_MINMATCH;
    XPUSHs(&TL_sv_yes);
    TL_stack_sp = sp;
    return op->op_next;
}

/* The match op. With count_only, in list context, nothing will read the values of the matches (a list
   assignment to an empty list only counts them): one placeholder stands in every slot instead. */
static inline OP *S_match(bool count_only)
{
    OP *const op = TL_op;
    PMOP *const pm = cPMOPx(op);
    PMOP *dynpm = pm; /* the running op: its /g, /c and once flags count */
    PMOP *usedpm = pm;
    SV **sp = TL_stack_sp;
    const I32 gimme = (op->op_flags & OPf_WANT) ? (I32)(op->op_flags & OPf_WANT) : Tarn_dowantarray();
    const bool list = gimme == G_ARRAY;
    const I32 oldsave = TL_savestack_ix;
    SV *const targ = Tarn_match_target(&sp);
    REGEXP *rx = pm->op_pmregexp;
    struct regexp *r = RX_BODY(rx);

    STRLEN len;
    const char *const truebase =
        r->parent ? SvPV_flags(targ, len, 0) : SvPV_flags(targ, len, SVarg_GET_MAGIC);
    if (!truebase)
        Tarn_die("panic: pp_match");
    const char *const strend = truebase + len;
    const bool rxtainted = (r->extflags & RXf_TAINTED) || (TL_tainted && (dynpm->op_pmflags & PMf_RETAINT));
    TL_tainted = false;
    const bool global = dynpm->op_pmflags & PMf_GLOBAL;
    I32 update_minmatch = 1;
    I32 minmatch = 0;
    char *gpos = nullptr;
    U32 r_flags = 0;
    bool had_zerolen = false;
    bool matched = false;
    const char *s = truebase;
    const bool target_utf8 = SvUTF8(targ) && !IN_BYTES;
    SV *placeholder = nullptr;
    char *spare = nullptr; /* the previous match's copy, let go by the engine for the new span to reuse */
    /* the offsets of the current match, which a failed search leaves as they were */
    struct regexp_paren_pair kept = r->offs[0];

    if (dynpm->op_pmflags & PMf_USED)
        goto failed_early;
    if (!RX_PRELEN(rx) && TL_curpm) {
        usedpm = TL_curpm;
        rx = PM_MATCH_RX(usedpm);
        r = RX_BODY(rx);
    }
    if (target_utf8) {
        r->extflags |= RXf_MATCH_UTF8;
        TL_reg_state.subject_utf8 = true;
    }
    else {
        r->extflags &= ~RXf_MATCH_UTF8;
        TL_reg_state.subject_utf8 = false;
    }
    if (r->minlen > (I32)len)
        goto failed_early;

    kept = r->offs[0];
    if (global) {
        r->offs[0].start = -1;
        MAGIC *const mg =
            SvTYPE(targ) >= SVt_PVMG && SvMAGIC(targ) ? Tarn_mg_find(targ, TARN_MAGIC_regex_global) : nullptr;
        if (mg && mg->mg_len >= 0) {
            if (!(r->extflags & RXf_GPOS_SEEN)) {
                r->offs[0].end = r->offs[0].start = mg->mg_len;
            }
            else if (r->extflags & RXf_ANCH_GPOS) {
                r_flags |= EXECf_IGNOREPOS;
                r->offs[0].end = r->offs[0].start = mg->mg_len;
            }
            else if (r->extflags & RXf_GPOS_FLOAT) {
                gpos = (char *)truebase + mg->mg_len;
            }
            else {
                r->offs[0].end = r->offs[0].start = mg->mg_len;
            }
            minmatch = (mg->mg_flags & MGf_MINMATCH) ? (I32)r->gpos_offset + 1 : 0;
            update_minmatch = 0;
        }
    }
    r_flags |= EXECf_SKIP_INTUIT;
    if ((!global && r->group_count) || SvTEMP(targ) || TL_sawampersand
        || (r->extflags & (RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY)))
        r_flags |= EXECf_SAVE_SUBJECT;
    if ((SvFLAGS(targ) & (SVp_SCREAM | SVp_POK)) == (SVp_SCREAM | SVp_POK))
        r_flags |= EXECf_STUDIED;

    for (;;) {
        if (global && r->offs[0].start != -1) {
            s = truebase + r->offs[0].end - r->gpos_offset;
            if (s + r->minlen > strend || s < truebase)
                goto nope;
            if (update_minmatch++)
                minmatch = had_zerolen;
        }
        bool proven = false;
        if ((r->extflags & (RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML))
            && target_utf8 == (SvUTF8(rx) != 0)) {
            TL_reg_state.subject_base = (char *)truebase;
            s = r->engine_table->intuit_start(rx, targ, (char *)s, (char *)strend, r_flags, nullptr);
            if (!s)
                goto nope;
            if ((r->extflags & RXf_CHECK_ALL) && !TL_sawampersand && !(r->extflags & RXf_PMf_KEEPCOPY)
                && ((r->extflags & RXf_NOSCAN) || !(r->extflags & RXf_INTUIT_TAIL)
                    || !(r_flags & EXECf_STUDIED))
                && !SvROK(targ))
                proven = true;
        }
        if (proven) {
            /* the check substring alone proves the match */
            if (rxtainted)
                r->extflags |= RXf_TAINTED_SEEN;
            TL_tainted = (r->extflags & RXf_TAINTED_SEEN) != 0;
            Tarn_pm_matched(usedpm, rx);
            if (dynpm->op_pmflags & PMf_ONCE)
                dynpm->op_pmflags |= PMf_USED;
            S_drop_subject_copy(r);
            /* the offsets are bytes, the minimum length characters on a UTF-8 subject; @- and @+ count
               characters from the subject's start, which they read through subbeg */
            r->subbeg = (char *)truebase;
            r->sublen = (I32)(strend - truebase);
            RXp_SUBJECT_WHOLE(r);
            r->offs[0].start = (I32)(s - truebase);
            if (RX_MATCH_UTF8(rx)) {
                const char *const t = (const char *)Tarn_utf8_hop((const U8 *)s, r->minlen_returned);
                r->offs[0].end = (I32)(t - truebase);
            }
            else {
                r->offs[0].end = r->offs[0].start + r->minlen_returned;
            }
            if (!global) {
                if (TL_sawampersand || (r->extflags & RXf_PMf_KEEPCOPY)) {
                    r->subbeg = Tarn_savepvn(truebase, (I32)r->sublen);
                    r->extflags |= RXf_COPY_DONE;
                }
                r->group_count = r->lastparen = r->lastcloseparen = 0;
                S_keep_span(r, targ, truebase, nullptr);
                LEAVE_SCOPE(oldsave);
                XPUSHs(&TL_sv_yes);
                TL_stack_sp = sp;
                return op->op_next;
            }
        }
        else {
            /* code blocks in the pattern run above what this op has pushed, and may grow (and so move) the
               argument stack */
            const SSize_t sp_off = sp - TL_stack_base;
            TL_stack_sp = sp;
            /* A scalar match keeps a copy for its captures: the engine lets the previous one go unfreed (the
               built-in engine, without code blocks, which hand copies over themselves). */
            char *const held = !list && (r->extflags & RXf_COPY_DONE) && r->engine_table == &TL_core_reg_engine
                                       && !(r->extflags & RXf_EVAL_SEEN)
                                   ? r->subbeg
                                   : nullptr;
            const I32 found = r->engine_table->exec(rx, (char *)s, (char *)strend, (char *)truebase, minmatch, targ,
                                                    gpos, r_flags | (held ? EXECf_KEEP_COPY : 0));
            sp = TL_stack_base + sp_off;
            if (!found)
                goto nope;
            spare = held;
            Tarn_pm_matched(usedpm, rx);
            if (dynpm->op_pmflags & PMf_ONCE)
                dynpm->op_pmflags |= PMf_USED;
        }
        /* a match */
        if (rxtainted)
            r->extflags |= RXf_TAINTED_SEEN;
        if (r->extflags & RXf_TAINTED_SEEN)
            TL_tainted = true;
        matched = true;
        if (!list)
            return S_scalar_matched(rx, targ, truebase, spare, global, oldsave, sp, op->op_next);
        const I32 nparens = (I32)r->group_count;
        const I32 first = (global && !nparens) ? 0 : 1;
        const I32 n = nparens - first + 1;
        EXTEND(sp, n);
        if (count_only) {
            if (!placeholder)
                placeholder = Tarn_sv_newmortal();
            for (I32 i = 0; i < n; i++)
                *++sp = placeholder;
        }
        else if (TL_tmps_ix + n >= TL_tmps_max)
            Tarn_tmps_grow(n);
        for (I32 i = first; !count_only && i <= nparens; i++) {
            const I32 start = r->offs[i].start, end = r->offs[i].end;
            if (start == -1 || end == -1) {
                *++sp = Tarn_sv_newmortal();
                continue;
            }
            if (start < 0 || end < 0 || end < start || end > (I32)(strend - truebase))
                Tarn_die("panic: pp_match start/end pointers");
            /* each group's text made a string at once */
            const STRLEN glen = (STRLEN)(end - start);
            const U32 utf8 =
                target_utf8 && Tarn_is_utf8_string((const U8 *)truebase + start, glen) ? SVf_UTF8 : 0;
            *++sp = Tarn_newSVpvn_flags(truebase + start, glen, SVs_TEMP | utf8);
        }
        if (global) {
            if (dynpm->op_pmflags & PMf_CONTINUE)
                S_update_pos(targ, rx);
            had_zerolen = r->offs[0].start + (I32)r->gpos_offset == r->offs[0].end;
            r_flags |= EXECf_IGNOREPOS | EXECf_NOT_FIRST;
            continue;
        }
        if (!nparens)
            XPUSHs(&TL_sv_yes);
        S_keep_span(r, targ, truebase, nullptr);
        LEAVE_SCOPE(oldsave);
        TL_stack_sp = sp;
        return op->op_next;
    }

nope:
    /* the last of the list's /g matches is the current one */
    if (matched)
        S_keep_span(r, targ, truebase, nullptr);
    else
        r->offs[0] = kept;
    if (global && !(dynpm->op_pmflags & PMf_CONTINUE)) {
        MAGIC *const mg =
            SvTYPE(targ) >= SVt_PVMG && SvMAGIC(targ) ? Tarn_mg_find(targ, TARN_MAGIC_regex_global) : nullptr;
        if (mg)
            mg->mg_len = -1;
    }
failed_early:
    LEAVE_SCOPE(oldsave);
    if (!list)
        XPUSHs(&TL_sv_no);
    TL_stack_sp = sp;
    return op->op_next;
}

OP *Tarn_pp_match(void)
{
    if (OP *const next = S_match_simple_g(false))
        return next;
    return S_match(false);
}

/* The match op of `() = /PAT/g` and `$n = () = /PAT/g`, chosen by the peephole optimizer: the matches are
   counted without making their values. Under -D the stack shows the values as ever. */
OP *Tarn_pp_match_count(void)
{
    if (UNLIKELY(TL_debug))
        return S_match(false);
    if (OP *const next = S_match_simple_g(true))
        return next;
    return S_match(true);
}

OP *Tarn_pp_qr(void)
{
    SV **sp = TL_stack_sp;
    REGEXP *const rx = cPMOPx(TL_op)->op_pmregexp;
    SV *const pkg = RX_BODY(rx)->engine_table->qr_package(rx);
    SV *const rv = Tarn_sv_newmortal();
    SvUPGRADE(rv, SVt_IV);
    SvRV_set(rv, (SV *)Tarn_reg_temp_copy(nullptr, rx));
    SvROK_on(rv);
    if (RX_BODY(rx)->extflags & RXf_EVAL_SEEN)
        Tarn_reg_capture_lexicals((REGEXP *)SvRV(rv));
    if (pkg) {
        HV *const stash = Tarn_gv_stashsv(pkg, GVarg_ADD);
        SvREFCNT_dec(pkg);
        (void)Tarn_sv_bless(rv, stash);
    }
    if ((RX_BODY(rx)->extflags & RXf_TAINTED) && TL_tainting)
        Tarn_sv_magic(rv, nullptr, TARN_MAGIC_taint, nullptr, 0);
    XPUSHs(rv);
    TL_stack_sp = sp;
    return TL_op->op_next;
}

OP *Tarn_pp_pushre(void)
{
    SV **sp = TL_stack_sp;
    XPUSHs((SV *)TL_op);
    TL_stack_sp = sp;
    return TL_op->op_next;
}
