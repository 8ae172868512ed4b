// pp_split.cpp: split: a string cut into fields at the matches of a pattern, left on the stack, stored in the
// array the compiler chose, or only counted; white space, line starts, single characters and a fixed
// separator are cut without the matcher.
#include <ctype.h>

#include "pp.h"
#include "regengine.h"

/* Where the fields go, and in count mode how many there were and how many of the last ones were empty. */
struct split_fields {
    bool count_only;        /* scalar context without an array: no field is made */
    bool mortal;            /* the fields are temporaries (all but those built in an array's storage) */
    U32 utf8;               /* SVf_UTF8 when the string is UTF-8 */
    SSize_t counted;
    SSize_t trailing_empty;
};

/* One field: the bytes from..to. The stack top is kept current: the matcher and the Unicode tables may run
   script code between fields. */
static SV **S_field(struct split_fields *f, SV **sp, const char *from, const char *to)
{
    if (f->count_only) {
        f->counted++;
        f->trailing_empty = to == from ? f->trailing_empty + 1 : 0;
        return sp;
    }
    XPUSHs(Tarn_newSVpvn_flags(from, (STRLEN)(to - from), f->utf8 | (f->mortal ? SVs_TEMP : 0)));
    TL_stack_sp = sp;
    return sp;
}

/* A group that took no part in the match: undef in its place. */
static SV **S_unset_field(struct split_fields *f, SV **sp)
{
    if (f->count_only) {
        f->counted++;
        f->trailing_empty++;
        return sp;
    }
    XPUSHs(&TL_sv_undef);
    TL_stack_sp = sp;
    return sp;
}

/* Uses up one unit of the limit; false when it has run out. A negative limit never does. */
static bool S_limit_lasts(IV *limit)
{
    return *limit < 0 || --*limit != 0;
}

/* Whether the character at p is white space: tab, newline, form feed, carriage return or space for bytes (the
   locale's own test under /l), the whitespace property for UTF-8. */
static bool S_is_white(const char *p, bool utf8, bool locale)
{
    if (utf8)
        return *p == ' ' || Tarn_is_utf8_space((const U8 *)p);
    return locale ? isspace((U8)*p) != 0 : isSPACE(*p);
}

/* The first character at or after s that is not white space. */
static const char *S_skip_white(const char *s, const char *end, bool utf8, bool locale)
{
    while (s < end && S_is_white(s, utf8, locale))
        s += utf8 ? UTF8SKIP(s) : 1;
    return s < end ? s : end;
}

/* The first white space character at or after s, or end. */
static const char *S_find_white(const char *s, const char *end, bool utf8, bool locale)
{
    while (s < end && !S_is_white(s, utf8, locale)) {
        const STRLEN t = utf8 ? UTF8SKIP(s) : 1;
        s = (STRLEN)(end - s) < t ? end : s + t;
    }
    return s;
}

static bool S_is_empty_field(const SV *sv)
{
    return !sv || !SvOK(sv) || !SvPOK(sv) || SvCUR(sv) == 0;
}

OP *Tarn_pp_split(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    const I32 gimme = OP_GIMME(op);
    /* `my @lex = split ...`: the array is introduced before the fields go in, as its own op would do it */
    if (op->op_private & OPpSPLIT_LEX_INTRO)
        Tarn_save_clearsv(&TL_curpad[cLISTOPx(op)->op_first->op_targ]);
    const I32 oldsave = TL_savestack_ix;

    SV *const limit_sv = *sp--;
    const IV origlimit = SvIV(limit_sv);
    SV *const sv = *sp--;
    STRLEN len = 0;
    const char *s = sv ? SvPV(sv, len) : nullptr;
    PMOP *const pm = (PMOP *)*sp--;
    TL_stack_sp = sp;
    if (!pm || !s)
        Tarn_die("panic: pp_split");
    REGEXP *const rx = pm->op_pmregexp;
    struct regexp *const r = RX_BODY(rx);
    const bool utf8 = SvUTF8(sv) && !IN_BYTES;
    const bool locale = (r->extflags & RXf_PMf_LOCALE) != 0;
    const char *strend = s + len;
    const char *orig = s;

    if (locale && (r->extflags & (RXf_WHITE | RXf_SKIPWHITE)))
        TL_tainted = true;
    if (utf8) {
        r->extflags |= RXf_MATCH_UTF8;
        TL_reg_state.subject_utf8 = true;
    }
    else {
        r->extflags &= ~(U32)RXf_MATCH_UTF8;
        TL_reg_state.subject_utf8 = false;
    }
    const SSize_t slen = utf8 ? (SSize_t)Tarn_utf8_length((const U8 *)s, (const U8 *)strend) : (SSize_t)len;
    SSize_t maxiters = slen + 10;

    struct split_fields f = {};
    f.utf8 = utf8 ? SVf_UTF8 : 0;
    f.mortal = true;
    GV *const target_gv = pm->op_pmreplrootu.op_pmtargetgv;
    AV *const ary = (op->op_private & OPpSPLIT_LEX) ? (AV *)TL_curpad[pm->op_targ]
                    : target_gv                     ? GvAV(Tarn_gv_add_by_type(target_gv, SVt_PVAV))
                                                    : nullptr;
    /* a lexical array with magic (a tied one) is assigned the fields as a list assignment would do it */
    const bool lex_assign = ary && (op->op_private & OPpSPLIT_LEX) && SvMAGICAL(ary);
    const bool array_mode = ary && !lex_assign && (gimme != G_ARRAY || (pm->op_pmflags & PMf_ONCE));
    MAGIC *tied = nullptr;
    if (array_mode) {
        Tarn_av_extend(ary, 0);
        Tarn_av_clear(ary);
        sp = TL_stack_sp;
        if ((tied = SvTIED_mg(ary, TARN_MAGIC_tied))) {
            PUSHMARK(sp);
            XPUSHs(tied->mg_obj ? tied->mg_obj : Tarn_sv_2mortal(Tarn_newRV((SV *)ary)));
            TL_stack_sp = sp;
        }
        else {
            if (!AvREAL(ary)) {
                AvREAL_on(ary);
                AvREIFY_off(ary);
                for (SSize_t i = AvFILLp(ary); i >= 0; i--)
                    AvARRAY(ary)[i] = &TL_sv_undef; /* borrowed, not freed */
            }
            /* The fields are pushed straight into the array's storage, owned by it; leaving the scope
               switches back and sets the array's fill from the stack top. */
            SAVESWITCHSTACK(TL_curstack, ary);
            sp = TL_stack_sp;
            f.mortal = false;
        }
    }
    else if (gimme == G_SCALAR && !lex_assign) {
        f.count_only = true;
    }

    const SSize_t base = sp - TL_stack_base;
    if (r->extflags & RXf_SKIPWHITE)
        s = S_skip_white(s, strend, utf8, locale);
    IV limit = origlimit ? origlimit : (IV)maxiters + 2;

    if (r->extflags & RXf_WHITE) {
        while (S_limit_lasts(&limit)) {
            const char *const m = S_find_white(s, strend, utf8, locale);
            if (m >= strend)
                break;
            sp = S_field(&f, sp, s, m);
            s = m + (utf8 ? UTF8SKIP(m) : 1);
            s = S_skip_white(s < strend ? s : strend, strend, utf8, locale);
        }
    }
    else if (r->extflags & RXf_START_ONLY) {
        while (S_limit_lasts(&limit)) {
            const char *m = (const char *)memchr(s, '\n', (size_t)(strend - s));
            if (!m || m + 1 >= strend)
                break;
            m++; /* the newline stays in its field */
            sp = S_field(&f, sp, s, m);
            s = m;
        }
    }
    else if ((r->extflags & RXf_NULL) && s < strend) {
        if (!f.count_only) {
            const UV items = (UV)limit - 1;
            EXTEND(sp, items < (UV)slen ? (SSize_t)items : slen);
        }
        while (S_limit_lasts(&limit)) {
            const char *const m = s;
            s += utf8 ? UTF8SKIP(s) : 1;
            if (s > strend)
                s = strend;
            sp = S_field(&f, sp, m, s);
            if (s >= strend)
                break;
        }
    }
    else if (utf8 == (SvUTF8(rx) != 0) && (r->extflags & (RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML))
             && (r->extflags & RXf_CHECK_ALL) && !r->group_count && !(r->extflags & RXf_ANCH)) {
        /* The pattern is one fixed string. */
        SV *const csv = r->engine_table->intuit_string(rx);
        const I32 mlen = r->minlen_returned;
        if (mlen == 1 && !SvUTF8(rx) && !(r->extflags & RXf_INTUIT_TAIL)) {
            const char c = *SvPV_nolen(csv);
            while (S_limit_lasts(&limit)) {
                const char *const m = (const char *)memchr(s, c, (size_t)(strend - s));
                if (!m)
                    break;
                sp = S_field(&f, sp, s, m);
                s = m + 1;
            }
        }
        else {
            const U32 fbm_flags = (r->extflags & RXf_PMf_MULTILINE) ? 1 : 0;
            const char *m;
            while (s < strend && S_limit_lasts(&limit)
                   && (m = Tarn_fbm_instr((unsigned char *)s, (unsigned char *)strend, csv, fbm_flags))) {
                sp = S_field(&f, sp, s, m);
                s = utf8 ? (const char *)Tarn_utf8_hop((const U8 *)m, mlen) : m + mlen;
            }
        }
    }
    else {
        maxiters += slen * (SSize_t)r->group_count;
        while (s < strend && S_limit_lasts(&limit)) {
            TL_stack_sp = sp;
            const I32 found = r->engine_table->exec(rx, (char *)s, (char *)strend, (char *)orig, 1, sv, nullptr, 0);
            sp = TL_stack_sp;
            if (!found)
                break;
            if (r->extflags & RXf_TAINTED_SEEN)
                TL_tainted = true;
            if ((r->extflags & RXf_COPY_DONE) && r->subbeg != orig) {
                /* the offsets are into the engine's own copy of the subject */
                const SSize_t at = s - orig, rest = strend - s;
                orig = r->subbeg;
                s = orig + at;
                strend = s + rest;
            }
            sp = S_field(&f, sp, s, orig + r->offs[0].start);
            for (U32 i = 1; i <= r->group_count; i++) {
                if (r->offs[i].start < 0 || r->offs[i].end < 0)
                    sp = S_unset_field(&f, sp);
                else
                    sp = S_field(&f, sp, orig + r->offs[i].start, orig + r->offs[i].end);
            }
            s = orig + r->offs[0].end;
        }
    }

    SSize_t iters = f.count_only ? f.counted : (sp - TL_stack_base) - base;
    if (iters > maxiters)
        Tarn_die("Split loop");

    if (s > strend)
        s = strend;
    if (s < strend || (iters && origlimit)) {
        sp = S_field(&f, sp, s, strend);
        iters++;
    }
    else if (!origlimit) {
        /* trailing empty fields are dropped */
        if (f.count_only) {
            iters -= f.trailing_empty;
        }
        else {
            while (iters > 0 && S_is_empty_field(*sp)) {
                if (!f.mortal && *sp && *sp != &TL_sv_undef)
                    Tarn_sv_2mortal(*sp);
                *sp-- = &TL_sv_undef;
                iters--;
            }
        }
    }

    TL_stack_sp = sp;
    LEAVE_SCOPE(oldsave);
    sp = TL_stack_sp;

    if (lex_assign) {
        Tarn_do_assign_array(ary, base + 1, base + iters);
        sp = TL_stack_base + base;
        if (gimme == G_ARRAY)
            sp += iters;
        TL_stack_sp = sp;
        if (gimme != G_SCALAR)
            return op->op_next;
    }
    else if (array_mode) {
        if (tied) {
            ENTER;
            Tarn_call_method("PUSH", G_SCALAR | G_DISCARD);
            LEAVE;
            sp = TL_stack_sp;
            if (gimme == G_ARRAY) {
                EXTEND(sp, iters);
                for (SSize_t i = 0; i < iters; i++) {
                    SV **const svp = Tarn_av_fetch(ary, (I32)i, 0);
                    *++sp = svp ? *svp : &TL_sv_undef;
                }
                TL_stack_sp = sp;
                return op->op_next;
            }
        }
        else {
            if (SvSMAGICAL(ary)) {
                Tarn_mg_set((SV *)ary);
                sp = TL_stack_sp;
            }
            if (gimme == G_ARRAY) {
                EXTEND(sp, iters);
                Copy(AvARRAY(ary), sp + 1, iters, SV *);
                sp += iters;
                TL_stack_sp = sp;
                return op->op_next;
            }
        }
    }
    else if (gimme == G_ARRAY) {
        return op->op_next;
    }
    if (gimme == G_VOID && array_mode) {
        /* nothing reads the count */
        TL_stack_sp = sp;
        return op->op_next;
    }

    SV *const targ = TL_curpad[op->op_targ];
    Tarn_sv_setiv(targ, (IV)iters);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    XPUSHs(targ);
    TL_stack_sp = sp;
    return op->op_next;
}
