// pp_format.cpp: formats: the picture compiler and formline, which fills the format accumulator ($^A) one
// picture line at a time; write, which runs a handle's format and prints the result page by page.
#include <string.h>

#include "tarn.h"
#include "pp.h"

/* The program of a compiled picture: one 32-bit word per opcode, some followed by an argument word. */
enum {
    FMT_END,
    FMT_LINE_START,
    FMT_LITERAL,
    FMT_SKIP,
    FMT_FETCH,
    FMT_CHECK_NEWLINE,
    FMT_CHECK_CHOP,
    FMT_SPACE,
    FMT_HALF_SPACE,
    FMT_ITEM,
    FMT_CHOP,
    FMT_LINE_GLOB,
    FMT_DECIMAL,
    FMT_NEWLINE,
    FMT_BLANK,
    FMT_MORE,
    FMT_ZERO_DECIMAL,
    FMT_SINGLE_LINE
};

/* Numeric field arguments. */
#define FORM_NUM_BLANK 512
#define FORM_NUM_POINT 256

/* The accumulator's line count lives in its integer slot. */
#define FmLINES(sv) SvIVX(sv)

/* Where the program starts: the first 4-byte boundary strictly after the text. */
static STRLEN S_form_gap(STRLEN len)
{
    return 4 - len % 4;
}

static const U32 *S_form_program(SV *sv)
{
    return (const U32 *)(SvPVX(sv) + SvCUR(sv) + S_form_gap(SvCUR(sv)));
}

static void S_doparseform(SV *sv)
{
    STRLEN len;
    char *s = Tarn_sv_pvn_force_flags(sv, &len, SVarg_GET_MAGIC);
    if (len == 0)
        Tarn_croak("Null picture in formline");
    STRLEN estimate = 12;
    for (STRLEN i = 0; i < len; i++)
        if (s[i] == '\n' || s[i] == '@' || s[i] == '^')
            estimate += 10;
    if (estimate > ((STRLEN)-1 - len - 16) / sizeof(U32))
        Tarn_croak("panic: memory wrap");
    const STRLEN gap = S_form_gap(len);
    s = SvGROW(sv, len + gap + estimate * sizeof(U32) + 4);
    U32 *const program = (U32 *)(s + len + gap);
    U32 *fpc = program;
    const char *const send = s + len;
    const char *base = s;
    U32 skipspaces = 0;
    bool noblank = false, repeat = false, postspace = false, unchopnum = false;
    *fpc++ = FMT_LINE_START;
    U32 *linepc = fpc - 1;
    char *p = s;
    for (;;) {
        const char c = *p++;
        switch (c) {
        default:
            skipspaces = 0;
            continue;
        case '~':
            /* ~ and a second ~ after it print as spaces; they mark the line for suppression or repetition. */
            p[-1] = ' ';
            noblank = true;
            if (*p == '~') {
                repeat = true;
                *p++ = ' ';
                skipspaces++;
            }
            /* FALLTHROUGH */
        case ' ':
        case '\t':
            skipspaces++;
            continue;
        case '\0':
            if (p <= send) {
                skipspaces = 0;
                continue;
            }
            /* FALLTHROUGH */
        case '\n': {
            const bool at_end = c == '\0';
            const U32 literal = (U32)(p - 1 - base) - skipspaces;
            if (literal) {
                if (postspace)
                    *fpc++ = FMT_SPACE;
                *fpc++ = FMT_LITERAL;
                *fpc++ = literal;
            }
            postspace = false;
            const U32 skip = skipspaces + (at_end ? 1 : 0);
            if (skip) {
                *fpc++ = FMT_SKIP;
                *fpc++ = skip;
            }
            skipspaces = 0;
            if (!at_end)
                *fpc++ = FMT_NEWLINE;
            if (noblank) {
                *fpc++ = FMT_BLANK;
                *fpc = repeat ? (U32)(fpc - linepc) + 1 : 0;
                fpc++;
                /* the marks belong to this line alone: the end of the text after a last newline
                   is no line of its own */
                noblank = repeat = false;
            }
            base = p;
            if (at_end)
                break;
            if (p < send) {
                linepc = fpc;
                *fpc++ = FMT_LINE_START;
                noblank = repeat = false;
            }
            continue;
        }
        case '@':
        case '^': {
            const bool ischop = c == '^';
            if (postspace) {
                *fpc++ = FMT_SPACE;
                postspace = false;
            }
            const char *const field = p - 1;
            if (field > base) {
                *fpc++ = FMT_LITERAL;
                *fpc++ = (U32)(field - base);
            }
            *fpc++ = FMT_FETCH;
            U32 *const widthpc = fpc++;
            if (*p == '*') {
                p++;
                if (ischop) {
                    *fpc++ = FMT_SINGLE_LINE;
                    *fpc++ = FMT_CHOP;
                } else {
                    *fpc++ = FMT_LINE_GLOB;
                }
            } else if (*p == '#' || (*p == '.' && p[1] == '#') || (*p == '0' && p[1] == '#')) {
                const bool zero = *p == '0';
                if (zero)
                    p++;
                U32 arg = ischop ? FORM_NUM_BLANK : 0;
                while (*p == '#')
                    p++;
                if (*p == '.' && p[1] == '#') {
                    const char *const places = ++p;
                    while (*p == '#')
                        p++;
                    arg |= FORM_NUM_POINT | (U32)(p - places);
                }
                *fpc++ = zero ? FMT_ZERO_DECIMAL : FMT_DECIMAL;
                *fpc++ = arg;
                if (!ischop)
                    unchopnum = true;
            } else {
                U32 prespace = 0;
                bool more = false;
                if (*p == '>') {
                    while (*p == '>')
                        p++;
                    prespace = FMT_SPACE;
                } else if (*p == '|') {
                    while (*p == '|')
                        p++;
                    prespace = FMT_HALF_SPACE;
                    postspace = true;
                } else {
                    if (*p == '<')
                        postspace = true;
                    while (*p == '<')
                        p++;
                }
                if (p[0] == '.' && p[1] == '.' && p[2] == '.') {
                    p += 3;
                    more = true;
                }
                *fpc++ = ischop ? FMT_CHECK_CHOP : FMT_CHECK_NEWLINE;
                if (prespace)
                    *fpc++ = prespace;
                *fpc++ = FMT_ITEM;
                if (more)
                    *fpc++ = FMT_MORE;
                if (ischop)
                    *fpc++ = FMT_CHOP;
            }
            *widthpc = (U32)(p - field);
            base = p;
            skipspaces = 0;
            continue;
        }
        }
        break;
    }
    *fpc++ = FMT_END;
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_fm, nullptr, 0);
    SvFLAGS(sv) |= SVpfm_COMPILED;
    if (unchopnum && repeat)
        Tarn_die("Repeated format line will never terminate (~~ and @#)");
}

/* Whether a number does not fit a field of this width and these places. */
static bool S_num_overflow(NV value, I32 fldsize, U32 arg)
{
    const U32 places = (arg & FORM_NUM_POINT) ? (arg & 255) : 0;
    I32 intsize = fldsize - (value < 0 ? 1 : 0);
    if (arg & FORM_NUM_POINT)
        intsize--;
    intsize -= (I32)places;
    NV pwr = 1;
    while (intsize-- > 0)
        pwr *= 10.0;
    NV eps = 0.5;
    for (U32 i = 0; i < places; i++)
        eps /= 10.0;
    if (value >= 0)
        return value + eps >= pwr;
    return value - eps <= -pwr;
}

/* Appends text to the accumulator, keeping both sides in agreement about UTF-8; with `blank_controls`
   every byte below 32 becomes a space. */
static void S_form_append(SV *t, const char *s, STRLEN len, bool s_utf8, bool blank_controls)
{
    if (s_utf8 && !SvUTF8(t))
        (void)Tarn_sv_utf8_upgrade_flags_grow(t, 0, len + 1);
    const STRLEN from = SvCUR(t);
    if (SvUTF8(t) && !s_utf8) {
        char *d = SvGROW(t, from + 2 * len + 1) + from;
        for (STRLEN i = 0; i < len; i++)
            d = (char *)Tarn_uvchr_to_utf8((U8 *)d, (U8)s[i]);
        SvCUR_set(t, d - SvPVX(t));
    } else {
        char *d = SvGROW(t, from + len + 1) + from;
        memcpy(d, s, len);
        SvCUR_set(t, from + len);
    }
    if (blank_controls)
        for (char *q = SvPVX(t) + from, *e = SvPVX(t) + SvCUR(t); q < e; q++)
            if ((U8)*q < 32)
                *q = ' ';
    SvPVX(t)[SvCUR(t)] = 0;
}

/* A ~~ line runs its formline again until the line comes out empty. What the last run saw is kept here: a
   run that is given the very same unchanged scalars again and writes the same line again would repeat them
   forever. A string is known by its length, flags and first and last bytes rather than by a copy, so that
   the check costs the same on every line however long the text left to format is (a chopping field always
   shortens its value); anything else is small and kept as a copy. The line written is kept whole. */
static AV *S_repeat_prev;
static SV *S_repeat_line;
static const OP *S_repeat_op;

#define FORM_PRINT_BYTES 32
struct form_print {
    STRLEN cur;
    U32 flags;
    char head[FORM_PRINT_BYTES];
    char tail[FORM_PRINT_BYTES];
};

static void S_repeat_forget(void)
{
    if (S_repeat_prev)
        Tarn_av_clear(S_repeat_prev);
    S_repeat_op = nullptr;
}

/* The interpreter is going: what the last ~~ line kept goes with it, so that no later interpreter of this
   process finds values of this one here. */
void Tarn_formline_forget(void)
{
    AV *const prev = S_repeat_prev;
    SV *const line = S_repeat_line;
    S_repeat_prev = nullptr;
    S_repeat_line = nullptr;
    S_repeat_op = nullptr;
    SvREFCNT_dec(prev);
    SvREFCNT_dec(line);
}

/* What identifies one value's state between two runs: its print for a string, a reference to a copy
   otherwise. */
static SV *S_repeat_state(SV *sv)
{
    if (!SvPOK(sv))
        return Tarn_newRV_noinc(Tarn_newSVsv(sv));
    struct form_print fp;
    memset(&fp, 0, sizeof fp);
    fp.cur = SvCUR(sv);
    fp.flags = SvFLAGS(sv) & ~(U32)SVf_OOK;
    const STRLEN n = fp.cur < FORM_PRINT_BYTES ? fp.cur : FORM_PRINT_BYTES;
    memcpy(fp.head, SvPVX(sv), n);
    memcpy(fp.tail, SvPVX(sv) + fp.cur - n, n);
    return Tarn_newSVpvn((const char *)&fp, sizeof fp);
}

static bool S_repeat_same(SV *sv, SV *state)
{
    if (!SvPOK(sv))
        return SvROK(state) && Tarn_sv_eq(sv, SvRV(state));
    if (SvROK(state))
        return false;
    SV *const now = S_repeat_state(sv);
    const bool same = memcmp(SvPVX(now), SvPVX(state), sizeof(struct form_print)) == 0;
    SvREFCNT_dec(now);
    return same;
}

static bool S_repeat_is_endless(SV **first, SV **last, const char *line, STRLEN len)
{
    if (S_repeat_op != TL_op || !S_repeat_prev || AvFILLp(S_repeat_prev) + 1 != 2 * (last - first))
        return false;
    if (SvCUR(S_repeat_line) != len || memcmp(SvPVX(S_repeat_line), line, len) != 0)
        return false;
    SV **prev = AvARRAY(S_repeat_prev);
    for (SV **p = first; p < last; p++, prev += 2) {
        if (*p != prev[0] || SvMAGICAL(*p) || !S_repeat_same(*p, prev[1]))
            return false;
    }
    return true;
}

static void S_repeat_remember(SV **first, SV **last, const char *line, STRLEN len)
{
    if (!S_repeat_prev) {
        S_repeat_prev = Tarn_newAV();
        S_repeat_line = Tarn_newSVpvn("", 0);
    }
    Tarn_av_clear(S_repeat_prev);
    for (SV **p = first; p < last; p++) {
        Tarn_av_push(S_repeat_prev, SvREFCNT_inc(*p));
        Tarn_av_push(S_repeat_prev, S_repeat_state(*p));
    }
    Tarn_sv_setpvn(S_repeat_line, line, len);
    S_repeat_op = TL_op;
}

/* Counts characters of a value up to `limit` (all when negative), stopping at `stop` when it is not 0. */
static const char *S_form_walk(const char *s, const char *e, bool utf8, I32 limit, char stop, I32 *chars)
{
    I32 n = 0;
    while (s < e && (limit < 0 || n < limit) && (!stop || *s != stop)) {
        s += utf8 ? UTF8SKIP(s) : 1;
        n++;
    }
    if (s > e)
        s = e;
    *chars = n;
    return s;
}

static bool S_form_has_text(const char *s, STRLEN len)
{
    for (STRLEN i = 0; i < len; i++)
        if ((U8)s[i] >= 32)
            return true;
    return false;
}

static void S_form_fill(SV *t, char c, I32 n)
{
    if (n <= 0)
        return;
    char *d = SvGROW(t, SvCUR(t) + n + 1) + SvCUR(t);
    memset(d, c, n);
    SvCUR_set(t, SvCUR(t) + n);
    SvPVX(t)[SvCUR(t)] = 0;
}

OP *Tarn_pp_formline(void)
{
    dSP;
    dMARK;
    dORIGMARK;
    SV *const form = *++MARK;
    if (!SvMAGICAL(form) || !(SvFLAGS(form) & SVpfm_COMPILED)) {
        const bool ro = SvREADONLY(form) != 0;
        if (ro)
            SvREADONLY_off(form);
        S_doparseform(form);
        if (ro)
            SvREADONLY_on(form);
    }
    SV *const t = TL_formtarget;
    STRLEN flen;
    (void)Tarn_sv_pvn_force_flags(t, nullptr, 0);
    if (SvTYPE(t) < SVt_PVIV)
        Tarn_sv_upgrade(t, SVt_PVIV);
    const char *f = SvPV(form, flen);
    const bool form_utf8 = SvUTF8(form) && !IN_BYTES;
    (void)SvGROW(t, SvCUR(t) + flen * (IN_BYTES ? 1 : 3) + 1);
    bool chopspace = strchr(TL_chopset, ' ') != nullptr;
    const U32 *fpc = S_form_program(form);
    STRLEN linemark = SvCUR(t);
    IV lines = 0;
    bool gotsome = false;
    SV *sv = &TL_sv_no;
    const char *item = "";
    STRLEN itembytes = 0;
    I32 itemchars = 0, fieldsize = 0;
    bool item_utf8 = false;
    const char *chophere = nullptr;
    for (;;) {
        switch (*fpc++) {
        case FMT_LINE_START:
            linemark = SvCUR(t);
            lines++;
            gotsome = false;
            break;
        case FMT_LITERAL: {
            const U32 n = *fpc++;
            S_form_append(t, f, n, form_utf8, false);
            f += n;
            break;
        }
        case FMT_SKIP:
            f += *fpc++;
            break;
        case FMT_FETCH:
            fieldsize = (I32)*fpc++;
            f += fieldsize;
            if (MARK < SP) {
                sv = *++MARK;
            } else {
                sv = &TL_sv_no;
                Tarn_ck_warner(packWARN(WARN_SYNTAX), "Not enough format arguments");
            }
            break;
        case FMT_CHECK_NEWLINE: {
            STRLEN len;
            const char *s = SvPV(sv, len);
            item_utf8 = SvUTF8(sv) && !IN_BYTES;
            const char *e = S_form_walk(s, s + len, item_utf8, fieldsize, '\n', &itemchars);
            item = s;
            itembytes = e - s;
            if (S_form_has_text(item, itembytes))
                gotsome = true;
            break;
        }
        case FMT_CHECK_CHOP: {
            STRLEN len;
            const char *s = SvPV(sv, len);
            const char *const e = s + len;
            item_utf8 = SvUTF8(sv) && !IN_BYTES;
            /* only whether the value is longer than the field matters: the walk stops at the field's
               end, so chopping a long text a line at a time stays linear */
            I32 n;
            const char *const past = S_form_walk(s, e, item_utf8, fieldsize, 0, &n);
            if (past >= e) {
                chophere = S_form_walk(s, e, item_utf8, -1, '\r', &itemchars);
            } else {
                chophere = past;
                const char *p = s;
                for (I32 i = 0; p < e && i <= fieldsize; i++) {
                    const char c = *p;
                    if (i == fieldsize && !isSPACE(c))
                        break;
                    if (isSPACE(c)) {
                        if (chopspace)
                            chophere = p;
                        if (c == '\r')
                            break;
                    } else if (strchr(TL_chopset, c) && c) {
                        chophere = p + (item_utf8 ? UTF8SKIP(p) : 1);
                    }
                    p += item_utf8 ? UTF8SKIP(p) : 1;
                }
                if (chophere > e)
                    chophere = e;
                (void)S_form_walk(s, chophere, item_utf8, -1, 0, &itemchars);
            }
            item = s;
            itembytes = chophere - s;
            if (S_form_has_text(item, itembytes))
                gotsome = true;
            break;
        }
        case FMT_SPACE:
            S_form_fill(t, ' ', fieldsize - itemchars);
            fieldsize = itemchars;
            break;
        case FMT_HALF_SPACE: {
            const I32 n = (fieldsize - itemchars) / 2;
            S_form_fill(t, ' ', n);
            fieldsize -= n > 0 ? n : 0;
            break;
        }
        case FMT_ITEM:
            S_form_append(t, item, itembytes, item_utf8, true);
            break;
        case FMT_CHOP: {
            const char *p = chophere;
            /* a value with no string of its own (undef) gave an empty text: nothing to skip or chop */
            if (chopspace && SvPOKp(sv)) {
                const char *const e = SvPVX(sv) + SvCUR(sv);
                while (p < e && isSPACE(*p))
                    p++;
            }
            Tarn_sv_chop(sv, p);
            if (SvSMAGICAL(sv))
                (void)Tarn_mg_set(sv);
            break;
        }
        case FMT_SINGLE_LINE:
        case FMT_LINE_GLOB: {
            const bool single = fpc[-1] == FMT_SINGLE_LINE;
            STRLEN len;
            const char *s = SvPV(sv, len);
            const bool u = SvUTF8(sv) && !IN_BYTES;
            if (len)
                gotsome = true;
            STRLEN take = len;
            if (single) {
                chopspace = false;
                const char *nl = (const char *)memchr(s, '\n', len);
                take = nl ? (STRLEN)(nl - s) : len;
                chophere = nl ? nl + 1 : s + len;
            } else {
                if (take && s[take - 1] == '\n')
                    take--;
                for (STRLEN i = 0; i < take; i++)
                    if (s[i] == '\n')
                        lines++;
            }
            S_form_append(t, s, take, u, false);
            break;
        }
        case FMT_DECIMAL:
        case FMT_ZERO_DECIMAL: {
            const bool zero = fpc[-1] == FMT_ZERO_DECIMAL;
            const U32 arg = *fpc++;
            if ((arg & FORM_NUM_BLANK) && !SvOK(sv)) {
                S_form_fill(t, ' ', fieldsize);
                break;
            }
            gotsome = true;
            const NV value = SvNV(sv);
            if (S_num_overflow(value, fieldsize, arg)) {
                S_form_fill(t, '#', fieldsize);
                break;
            }
            const int places = (arg & FORM_NUM_POINT) ? (int)(arg & 255) : 0;
            const char *fmt = (arg & FORM_NUM_POINT) ? (zero ? "%#0*.*f" : "%#*.*f") : (zero ? "%0*.*f" : "%*.*f");
            const STRLEN room = (STRLEN)fieldsize + 64;
            char *d = SvGROW(t, SvCUR(t) + room) + SvCUR(t);
            /* the locale pragma writes the locale's decimal point; the interpreter otherwise keeps "." */
            const bool to_local = TL_numeric_standard && (CopHINTS(TL_curcop) & HINT_LOCALE);
            if (to_local)
                Tarn_set_numeric_local();
            const int n = Tarn_my_snprintf(d, room, fmt, (int)fieldsize, places, (double)value);
            if (to_local)
                Tarn_set_numeric_standard();
            SvCUR_set(t, SvCUR(t) + n);
            break;
        }
        case FMT_NEWLINE: {
            f++;
            char *const s = SvPVX(t);
            STRLEN cur = SvCUR(t);
            while (cur > linemark && s[cur - 1] == ' ')
                cur--;
            SvCUR_set(t, cur);
            S_form_fill(t, '\n', 1);
            break;
        }
        case FMT_BLANK: {
            const U32 arg = *fpc++;
            if (!gotsome) {
                SvCUR_set(t, linemark);
                SvPVX(t)[linemark] = 0;
                lines--;
            } else if (arg) {
                /* ~~: the line got something, so run the whole formline again with fresh values. */
                SvPVX(t)[SvCUR(t)] = 0;
                FmLINES(t) += lines;
                if (S_repeat_is_endless(ORIGMARK + 2, SP + 1, SvPVX(t) + linemark, SvCUR(t) - linemark)) {
                    S_repeat_forget();
                    Tarn_die("Repeated format line will never terminate (~~ and @#)");
                }
                S_repeat_remember(ORIGMARK + 2, SP + 1, SvPVX(t) + linemark, SvCUR(t) - linemark);
                SP = ORIGMARK;
                PUTBACK;
                return cLISTOPx(TL_op)->op_first;
            }
            break;
        }
        case FMT_MORE: {
            const char *p = chophere;
            const char *const e = SvPOKp(sv) ? SvPVX(sv) + SvCUR(sv) : p;
            if (chopspace)
                while (p < e && isSPACE(*p))
                    p++;
            if (p < e) {
                S_form_fill(t, ' ', fieldsize - itemchars);
                fieldsize = itemchars;
                char *const s = SvPVX(t);
                STRLEN at = SvCUR(t);
                if (at >= 3 && s[at - 1] == ' ' && s[at - 2] == ' ' && s[at - 3] == ' ') {
                    while (at > 0 && isSPACE(s[at - 1]))
                        at--;
                    if (at + 3 > SvCUR(t))
                        (void)SvGROW(t, at + 4);
                    memcpy(SvPVX(t) + at, "...", 3);
                    if (at + 3 > SvCUR(t))
                        SvCUR_set(t, at + 3);
                } else if (at >= 3) {
                    memcpy(s + at - 3, "...", 3);
                }
                SvPVX(t)[SvCUR(t)] = 0;
            }
            break;
        }
        case FMT_END:
        default:
            SvPVX(t)[SvCUR(t)] = 0;
            FmLINES(t) += lines;
            if (S_repeat_op == TL_op)
                S_repeat_forget();
            SP = ORIGMARK;
            XPUSHs(&TL_sv_yes);
            PUTBACK;
            return TL_op->op_next;
        }
    }
}

/* ---- write: running a handle's format and printing what it made, a page at a time. ---- */

/* Enters a format: a format record, its first pad, and the handle selected while it runs. */
static OP *S_doform(CV *cv, GV *gv, OP *retop)
{
    const I32 gimme = OP_GIMME(TL_op);
    CX_FRAME *cx;
    ENTER;
    SAVETMPS;
    PUSHBLOCK(cx, CXt_FORMAT, TL_stack_sp);
    open_context_format(cx, cv, gv, retop);
    PAD_SET_CUR(CvPADLIST(cv), 1);
    Tarn_setdefout(gv);
    return CvSTART(cv);
}

/* The format to run, cloned when it is a closure prototype. */
static CV *S_runnable_format(CV *cv)
{
    if (CvFLAGS(cv) & CVf_CLONE)
        cv = MUTABLE_CV(Tarn_sv_2mortal(MUTABLE_SV(Tarn_cv_clone(cv))));
    return cv;
}

/* Dies naming a glob whose format slot is empty: `named` with its full name, else `unnamed`. */
static void S_undefined_format(GV *gv, const char *named, const char *unnamed)
{
    SV *const name = Tarn_sv_newmortal();
    Tarn_gv_efullname4(name, gv, nullptr, false);
    if (SvPOK(name) && SvCUR(name))
        Tarn_die(named, SvPVX(name));
    Tarn_die("%s", unnamed);
}

OP *Tarn_pp_enterwrite(void)
{
    dSP;
    GV *const gv = (TL_op->op_flags & OPf_KIDS) ? MUTABLE_GV(POPs) : TL_defoutgv;
    IO *const io = gv && SvTYPE(gv) == SVt_PVGV && GvGP(gv) ? GvIOp(gv) : nullptr;
    if (!io) {
        XPUSHs(&TL_sv_no);
        PUTBACK;
        return TL_op->op_next;
    }
    GV *const fgv = IoFMT_GV(io) ? IoFMT_GV(io) : gv;
    CV *const cv = GvFORM(fgv);
    if (!cv)
        S_undefined_format(fgv, "Undefined format \"%s\" called", "Not a format reference");
    IoFLAGS(io) &= ~IOf_DIDTOP;
    PUTBACK;
    return S_doform(S_runnable_format(cv), gv, TL_op->op_next);
}

/* The top-of-page format's glob for a handle, found once by name: NAME_TOP when it has a format or when
   there is no glob named top, else top. Null when that glob has no format. */
static GV *S_top_format_glob(GV *gv, IO *io)
{
    if (IoTOP_GV(io))
        return IoTOP_GV(io);
    if (!IoTOP_NAME(io)) {
        if (!IoFMT_NAME(io))
            IoFMT_NAME(io) = Tarn_savepv(GvNAME(gv));
        SV *const topname = Tarn_sv_2mortal(Tarn_newSVpvf("%s_TOP", GvNAME(gv)));
        GV *const named = Tarn_gv_fetchsv(topname, 0, SVt_PVFM);
        if ((named && GvFORM(named)) || !Tarn_gv_fetchpvn_flags("top", 3, GVarg_NOTQUAL, SVt_PVFM))
            IoTOP_NAME(io) = Tarn_savepv(SvPVX(topname));
        else
            IoTOP_NAME(io) = Tarn_savepv("top");
    }
    GV *const topgv = Tarn_gv_fetchpv(IoTOP_NAME(io), 0, SVt_PVFM);
    if (!topgv || !GvFORM(topgv))
        return nullptr;
    IoTOP_GV(io) = topgv;
    return topgv;
}

OP *Tarn_pp_leavewrite(void)
{
    dSP;
    CX_FRAME *cx = &cxstack[cxstack_ix];
    GV *const gv = cx->cx_blk.u.cx_format.format_gv;
    IO *const io = GvIOp(gv);
    const TarnIO ofp = IoOFP(io);
    SV *const body = TL_formtarget;
    if (ofp && IoLINES_LEFT(io) < FmLINES(body) && body != TL_toptarget) {
        GV *const topgv = S_top_format_glob(gv, io);
        if (!topgv) {
            IoLINES_LEFT(io) = IoPAGE_LEN(io);
        } else if (!(IoFLAGS(io) & IOf_DIDTOP) || IoLINES_LEFT(io) > 0) {
            if (IoFLAGS(io) & IOf_DIDTOP) {
                /* The text still does not fit after a header: print the part that fills this page. */
                IV lines = IoLINES_LEFT(io);
                const char *s = SvPVX(body);
                const char *const e = s + SvCUR(body);
                while (lines-- > 0 && s) {
                    s = (const char *)memchr(s, '\n', e - s);
                    if (s)
                        s++;
                }
                if (s) {
                    const STRLEN whole = SvCUR(body);
                    SvCUR_set(body, s - SvPVX(body));
                    (void)Tarn_do_print(body, ofp);
                    SvCUR_set(body, whole);
                    Tarn_sv_chop(body, s);
                    FmLINES(body) -= IoLINES_LEFT(io);
                }
            }
            if (IoLINES_LEFT(io) >= 0 && IoPAGE(io) > 0 && TL_formfeed)
                (void)Tarn_do_print(TL_formfeed, ofp);
            IoLINES_LEFT(io) = IoPAGE_LEN(io);
            IoPAGE(io)++;
            TL_formtarget = TL_toptarget;
            IoFLAGS(io) |= IOf_DIDTOP;
            CV *const cv = GvFORM(topgv);
            if (!cv)
                S_undefined_format(topgv, "Undefined top format \"%s\" called", "Undefined top format called");
            PUTBACK;
            return S_doform(S_runnable_format(cv), gv, TL_op);
        }
    }
    SV **newsp;
    I32 gimme;
    PMOP *newpm;
    POPBLOCK(cx, newpm);
    TARN_UNUSED(gimme);
    OP *const retop = cx->cx_blk.u.cx_format.return_op;
    LEAVE;
    close_context_format(cx);
    TL_curpm = newpm;
    sp = newsp;
    if (!ofp) {
        if (Tarn_ckwarn(packWARN2(WARN_CLOSED, WARN_IO))) {
            if (IoIFP(io))
                Tarn_report_evil_fh(gv, io, -1);
            else if (Tarn_ckwarn(packWARN(WARN_CLOSED)))
                Tarn_report_evil_fh(gv, io, TL_op->op_type);
        }
        XPUSHs(&TL_sv_no);
    } else {
        if ((IoLINES_LEFT(io) -= FmLINES(TL_formtarget)) < 0)
            Tarn_ck_warner(packWARN(WARN_IO), "page overflow");
        if (!Tarn_do_print(TL_formtarget, ofp)) {
            XPUSHs(&TL_sv_no);
        } else {
            FmLINES(TL_formtarget) = 0;
            SvCUR_set(TL_formtarget, 0);
            *SvPVX(TL_formtarget) = 0;
            if (IoFLAGS(io) & IOf_FLUSH)
                (void)Tarn_TarnIO_flush(ofp);
            XPUSHs(&TL_sv_yes);
        }
    }
    TL_formtarget = TL_bodytarget;
    PUTBACK;
    return retop;
}
