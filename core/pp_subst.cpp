// pp_subst.cpp: the substitution op s///, and s///r, which changes a copy: its match, a constant replacement
// made inside the target's own buffer or into a new string, and the hand-over to the continuation op when the
// replacement is code; the continuation op, which runs once before the first replacement and after each one;
// and the saved match state that carries a pattern's captures across the replacement code.
#include "pp.h"

/* The taint a substitution gathers: the result is tainted (a tainted pattern, or a tainted statement under
   the pattern-taint pragma), and the target is to be tainted (it was tainted, or a match or a replacement
   value was). */
#define SUBST_TAINT_RESULT 0x1
#define SUBST_TAINT_TARGET 0x2

/* A text of the subject joins the new string: upgraded on the way when the new string is UTF-8 and the
   subject is not. */
static void S_cat_subject(SV *dstr, const char *s, STRLEN len, bool subject_utf8)
{
    if (!len)
        return;
    if (SvUTF8(dstr) && !subject_utf8) {
        SV *const piece = Tarn_sv_2mortal(Tarn_newSVpvn(s, len));
        Tarn_sv_utf8_upgrade_flags_grow(piece, 0, 0);
        Tarn_sv_catpvn_flags(dstr, SvPVX_const(piece), SvCUR(piece), 0);
    }
    else {
        Tarn_sv_catpvn_flags(dstr, s, len, 0);
    }
}

/* The substituted target is a plain string (UTF-8 when utf8 says so), carries the substitution's taint, and
   runs its set-magic. */
static void S_subst_settle(SV *targ, U32 utf8, U16 tainted)
{
    SvPOK_only(targ);
    SvFLAGS(targ) |= utf8;
    if (tainted)
        TL_tainted = true;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    if (TL_tainting && TL_tainted)
        Tarn_sv_magic(targ, nullptr, TARN_MAGIC_taint, nullptr, 0);
}

/* What a substitution that matched gives: the count, or under /r the changed copy (one more mortal
   reference: after replacement code, the save stack may hold its last one). */
static SV *S_subst_result(SV *targ, I32 count, bool nondestruct)
{
    return Tarn_sv_2mortal(nondestruct ? SvREFCNT_inc_NN(targ) : Tarn_newSViv(count));
}

/* A copying substitution is done: the target takes over the new string's buffer (the new string keeps
   none), becomes a plain string, and reports its result, with the taint the substitution gathered. */
static SV **S_subst_done(SV **sp, SV *targ, SV *dstr, U16 tainted, I32 count, bool nondestruct)
{
    const bool utf8 = SvUTF8(dstr) && !IN_BYTES;
    Tarn_sv_usepvn_flags(targ, SvPVX(dstr), SvCUR(dstr), SVarg_HAS_NUL);
    SvPV_set(dstr, nullptr);
    SvLEN_set(dstr, 0);
    SvCUR_set(dstr, 0);
    SvPOK_off(dstr);
    if (tainted & SUBST_TAINT_RESULT)
        TL_tainted = true;
    XPUSHs(S_subst_result(targ, count, nondestruct));
    S_subst_settle(targ, utf8 ? SVf_UTF8 : 0, tainted);
    return sp;
}

/* The next match of a substitution after the one that ended at s and began at m. The search starts the \G
   offset before s, so that \G stands where the last match ended; a match found there that begins before s
   overlaps text already replaced, and ends the substitution. */
static bool S_next_match(REGEXP *rx, char *s, char *m, char *strend, char *orig, SV *targ, U32 flags)
{
    struct regexp *const r = RX_BODY(rx);
    char *const from = s - r->gpos_offset;
    return from >= orig
           && r->engine_table->exec(rx, from, strend, orig, (I32)(from == m) + (I32)r->gpos_offset, targ, nullptr,
                                    flags)
           && r->offs[0].start >= s - orig;
}

/* Without a private copy the match's subject is the target's buffer, which the substitution rewrites or
   replaces: there is no text left to read the captures from (they take no group text here; @- and @+,
   counted in bytes, stay). */
static void S_forget_subject(struct regexp *r)
{
    if (!(r->extflags & RXf_COPY_DONE))
        r->subbeg = nullptr;
}

/* The pattern found a match: its taint joins the substitution's. */
#define SUBST_ADD_MATCH_TAINT(r, tainted)         \
    do {                                          \
        if ((r)->extflags & RXf_TAINTED_SEEN)     \
            (tainted) |= SUBST_TAINT_TARGET;      \
    } while (0)

OP *Tarn_pp_subst(void)
{
    OP *const op = TL_op;
    PMOP *const pm = cPMOPx(op);
    SV **sp = TL_stack_sp;
    const I32 oldsave = TL_savestack_ix;
    SV *const repl = (pm->op_pmflags & PMf_CONST) ? *sp-- : nullptr;
    const bool nondestruct = (pm->op_pmflags & PMf_NONDESTRUCT) != 0;
    SV *targ = Tarn_match_target(&sp);
    if (nondestruct)
        targ = Tarn_sv_mortalcopy(targ);

    if (SvIsCOW_shared_hash(targ))
        Tarn_sv_force_normal_flags(targ, 0);
    if (SvREADONLY(targ) || (SvTYPE(targ) == SVt_PVGV && isGV_with_GP(targ) && !SvFAKE(targ))
        || SvTYPE(targ) > SVt_PVLV)
        Tarn_die("%s", TL_no_modify);

    STRLEN len;
    char *orig = SvPV_flags(targ, len, SVarg_GET_MAGIC);
    /* a number, reference or glob is matched as it reads, and becomes a string only once it matches */
    bool force_on_match = !SvPOKp(targ) || SvTYPE(targ) == SVt_PVGV;
    U16 tainted = 0;
    if ((RX_BODY(pm->op_pmregexp)->extflags & RXf_TAINTED) || (TL_tainted && (pm->op_pmflags & PMf_RETAINT)))
        tainted |= SUBST_TAINT_RESULT;
    if (TL_tainted)
        tainted |= SUBST_TAINT_TARGET;
    TL_tainted = false;

    PMOP *usedpm;
    REGEXP *rx;
    struct regexp *r;
    bool target_utf8;
    char *s, *strend;
    I32 maxiters;
    U32 rflags;
    bool matched;
    for (;;) {
        if (!orig)
            Tarn_die("panic: pp_subst");
        target_utf8 = SvUTF8(targ) && !IN_BYTES;
        strend = orig + len;
        maxiters = 2 * (I32)(target_utf8 ? Tarn_utf8_length((const U8 *)orig, (const U8 *)strend) : len) + 10;
        usedpm = pm;
        rx = pm->op_pmregexp;
        if (!RX_PRELEN(rx) && TL_curpm) {
            usedpm = TL_curpm;
            rx = PM_MATCH_RX(usedpm);
        }
        r = RX_BODY(rx);
        if (target_utf8)
            r->extflags |= RXf_MATCH_UTF8;
        else
            r->extflags &= ~RXf_MATCH_UTF8;
        TL_reg_state.subject_utf8 = target_utf8;

        /* replacement code may change or free the target's buffer: its scan keeps to a copy; so does a
           UTF-8 target, whose @- and @+ count characters in the subject as it was, after the substitution
           has changed or freed its buffer */
        rflags = 0;
        if (!repl || target_utf8 || r->group_count || SvTEMP(targ) || TL_sawampersand
            || (r->extflags & (RXf_EVAL_SEEN | RXf_PMf_KEEPCOPY)))
            rflags |= EXECf_SAVE_SUBJECT;
        if ((SvFLAGS(targ) & (SVp_SCREAM | SVp_POK)) == (SVp_SCREAM | SVp_POK))
            rflags |= EXECf_STUDIED;
        s = orig;
        matched = false;
        if (r->extflags & (RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML)) {
            TL_reg_state.subject_base = orig;
            s = r->engine_table->intuit_start(rx, targ, s, strend, rflags, nullptr);
        }
        if (s)
            matched = r->engine_table->exec(rx, s, strend, orig, 0, targ, nullptr, rflags | EXECf_SKIP_INTUIT) != 0;
        if (!matched || !force_on_match)
            break;
        orig = Tarn_sv_pvn_force_flags(targ, &len, SVarg_GET_MAGIC);
        force_on_match = false;
    }
    if (!matched) {
        XPUSHs(nondestruct ? targ : &TL_sv_no);
        LEAVE_SCOPE(oldsave);
        TL_stack_sp = sp;
        return op->op_next;
    }
    const bool once = !(pm->op_pmflags & PMf_GLOBAL);
    Tarn_pm_matched(usedpm, rx);

    /* the constant replacement, as UTF-8 when the target is */
    const char *c = nullptr;
    STRLEN clen = 0;
    bool repl_utf8 = false;
    if (repl) {
        if (target_utf8 && !SvUTF8(repl)) {
            SV *const copy = Tarn_sv_mortalcopy(repl);
            if (TL_encoding)
                Tarn_sv_recode_to_utf8(copy, TL_encoding);
            else
                Tarn_sv_utf8_upgrade_flags_grow(copy, 0, 0);
            c = SvPV_flags(copy, clen, 0);
            repl_utf8 = true;
        }
        else {
            c = SvPV_flags(repl, clen, SVarg_GET_MAGIC);
            repl_utf8 = SvUTF8(repl) && !IN_BYTES;
        }
    }

    I32 iters = 0;
    char *m = orig;
    if (c && (I32)clen <= r->minlen_returned && (once || (!(rflags & EXECf_SAVE_SUBJECT) && !r->gpos_offset))
        && !(r->extflags & RXf_LOOKBEHIND_SEEN) && (!repl_utf8 || target_utf8)) {
        /* in place: the replacement is never longer than what it replaces (and a /g search never reads
           the text before the last match's end, which a \G offset would make it do) */
        SvFLAGS(targ) &= ~SVp_SCREAM;
        if (once) {
            SUBST_ADD_MATCH_TAINT(r, tainted);
            m = orig + r->offs[0].start;
            char *d = orig + r->offs[0].end;
            if (m - orig > strend - d) {
                /* less text after the match: the tail moves towards the front */
                if (clen)
                    Copy(c, m, clen, char);
                m += clen;
                const STRLEN tail = (STRLEN)(strend - d);
                if (tail)
                    Move(d, m, tail, char);
                m += tail;
                *m = '\0';
                SvCUR_set(targ, (STRLEN)(m - SvPVX(targ)));
            }
            else {
                /* the head moves towards the back, and the string starts later */
                const STRLEN head = (STRLEN)(m - orig);
                char *const at = d - clen;
                if (head)
                    Move(orig, at - head, head, char);
                if (clen)
                    Copy(c, at, clen, char);
                Tarn_sv_chop(targ, at - head);
            }
            if (tainted & SUBST_TAINT_RESULT)
                TL_tainted = true;
            XPUSHs(nondestruct ? targ : &TL_sv_yes);
        }
        else {
            char *d = s;
            do {
                if (iters++ > maxiters)
                    Tarn_die("Substitution loop");
                SUBST_ADD_MATCH_TAINT(r, tainted);
                m = orig + r->offs[0].start;
                const STRLEN gap = (STRLEN)(m - s);
                if (s != d && gap)
                    Move(s, d, gap, char);
                d += gap;
                if (clen) {
                    Copy(c, d, clen, char);
                    d += clen;
                }
                s = orig + r->offs[0].end;
            } while (S_next_match(rx, s, m, strend, orig, targ, EXECf_NOT_FIRST | EXECf_IGNOREPOS));
            if (s != d) {
                const STRLEN tail = (STRLEN)(strend - s);
                Move(s, d, tail + 1, char);
                SvCUR_set(targ, (STRLEN)(d - orig) + tail);
            }
            if (tainted & SUBST_TAINT_RESULT)
                TL_tainted = true;
            XPUSHs(S_subst_result(targ, iters, nondestruct));
        }
        /* under the bytes pragma the bytes were changed one by one: the result is a byte string, as when
           it is rebuilt */
        S_forget_subject(r);
        S_subst_settle(targ, target_utf8 ? SVf_UTF8 : 0, tainted);
        LEAVE_SCOPE(oldsave);
        TL_stack_sp = sp;
        return op->op_next;
    }

    /* a new string: first the text the start-position search passed over */
    SUBST_ADD_MATCH_TAINT(r, tainted);
    SV *const dstr = Tarn_newSVpvn(m, (STRLEN)(s - m));
    if (target_utf8)
        SvUTF8_on(dstr);
    SAVEFREESV(dstr);

    if (!c) {
        /* code: the continuation op runs it for each match; the target lives at least as long, whatever
           the code does to the variable that held it */
        SAVEFREESV(SvREFCNT_inc_NN(targ));
        const I32 cxix = CXINC;
        CX_FRAME *const cx = &cxstack[cxix];
        cx->cx_subst.type = (U8)(CXt_SUBST | (once ? CXp_ONCE : 0));
        cx->cx_subst.match_flags = (U8)(rflags & (EXECf_SAVE_SUBJECT | EXECf_STUDIED));
        cx->cx_subst.tainted = tainted;
        cx->cx_subst.iterations = 0;
        cx->cx_subst.max_iterations = maxiters;
        cx->cx_subst.saved_ix = oldsave;
        cx->cx_subst.orig_start = orig;
        cx->cx_subst.dest = dstr;
        cx->cx_subst.target = targ;
        cx->cx_subst.scan_pos = s;
        cx->cx_subst.match_start = m;
        cx->cx_subst.subject_end = strend;
        cx->cx_subst.saved_captures = nullptr;
        cx->cx_subst.pattern = (REGEXP *)SvREFCNT_inc_NN(rx);
        Tarn_rxres_save(&cx->cx_subst.saved_captures, rx);
        TL_stack_sp = sp;
        return pm->op_pmreplrootu.op_pmreplroot;
    }

    if (repl_utf8 && !SvUTF8(dstr))
        Tarn_sv_utf8_upgrade_flags_grow(dstr, 0, 0);
    rflags |= EXECf_IGNOREPOS | EXECf_NOT_FIRST;
    do {
        if (iters++ > maxiters)
            Tarn_die("Substitution loop");
        SUBST_ADD_MATCH_TAINT(r, tainted);
        if ((r->extflags & RXf_COPY_DONE) && r->subbeg != orig) {
            /* the offsets refer to the engine's copy of the subject */
            s = r->subbeg + (s - orig);
            strend = r->subbeg + (strend - orig);
            orig = r->subbeg;
        }
        m = orig + r->offs[0].start;
        S_cat_subject(dstr, s, (STRLEN)(m - s), target_utf8);
        s = orig + r->offs[0].end;
        if (clen)
            Tarn_sv_catpvn_flags(dstr, c, clen, 0);
        if (once)
            break;
    } while (S_next_match(rx, s, m, strend, orig, targ, rflags));
    S_cat_subject(dstr, s, (STRLEN)(strend - s), target_utf8);

    S_forget_subject(r);
    sp = S_subst_done(sp, targ, dstr, tainted, iters, nondestruct);
    LEAVE_SCOPE(oldsave);
    TL_stack_sp = sp;
    return op->op_next;
}

/* ---- The saved match state: [0] the subject copy it owns or 0, [1] the group count n, [2] the subject
   start, [3] its length, then start and end of groups 0 to n. ---- */

void Tarn_rxres_save(void **rsp, REGEXP *rx)
{
    struct regexp *const r = RX_BODY(rx);
    const U32 n = r->group_count;
    UV *p = (UV *)*rsp;
    if (!p || p[1] < n) {
        Renew(p, 6 + 2 * (size_t)n, UV);
        *rsp = p;
    }
    if (r->extflags & RXf_COPY_DONE) {
        p[0] = (UV)(uintptr_t)r->subbeg;
        r->extflags &= ~RXf_COPY_DONE;
    }
    else {
        p[0] = 0;
    }
    p[1] = n;
    p[2] = (UV)(uintptr_t)r->subbeg;
    p[3] = (UV)r->sublen;
    for (U32 i = 0; i <= n; i++) {
        p[4 + 2 * i] = (UV)(IV)r->offs[i].start;
        p[5 + 2 * i] = (UV)(IV)r->offs[i].end;
    }
}

static void S_rxres_restore(void **rsp, REGEXP *rx)
{
    struct regexp *const r = RX_BODY(rx);
    UV *const p = (UV *)*rsp;
    if (r->extflags & RXf_COPY_DONE) {
        Safefree(r->subbeg);
        r->extflags &= ~RXf_COPY_DONE;
    }
    if (p[0])
        r->extflags |= RXf_COPY_DONE;
    p[0] = 0;
    r->group_count = (U32)p[1];
    r->subbeg = (char *)(uintptr_t)p[2];
    r->sublen = (I32)p[3];
    RXp_SUBJECT_WHOLE(r);
    for (U32 i = 0; i <= r->group_count; i++) {
        r->offs[i].start = (I32)(IV)p[4 + 2 * i];
        r->offs[i].end = (I32)(IV)p[5 + 2 * i];
    }
}

void Tarn_rxres_free(void **rsp)
{
    UV *const p = (UV *)*rsp;
    if (!p)
        return;
    if (p[0])
        Safefree((char *)(uintptr_t)p[0]);
    Safefree(p);
    *rsp = nullptr;
}

OP *Tarn_pp_substcont(void)
{
    SV **sp = TL_stack_sp;
    CX_FRAME *cx = &cxstack[cxstack_ix];
    PMOP *const pm = cPMOPx(cLOGOPx(TL_op)->op_other);
    SV *const dstr = cx->cx_subst.dest;
    SV *const targ = cx->cx_subst.target;
    REGEXP *const rx = cx->cx_subst.pattern;
    struct regexp *const r = RX_BODY(rx);
    char *s = cx->cx_subst.scan_pos;
    char *m = cx->cx_subst.match_start;
    char *orig = cx->cx_subst.orig_start;
    char *strend = cx->cx_subst.subject_end;

    if (pm->op_pmregexp != rx) {
        SvREFCNT_dec(pm->op_pmregexp);
        pm->op_pmregexp = (REGEXP *)SvREFCNT_inc_NN(rx);
    }
    S_rxres_restore(&cx->cx_subst.saved_captures, rx);
    const bool target_utf8 = SvUTF8(targ) && !IN_BYTES;
    if (target_utf8)
        r->extflags |= RXf_MATCH_UTF8;
    else
        r->extflags &= ~RXf_MATCH_UTF8;
    TL_reg_state.subject_utf8 = target_utf8;

    if (cx->cx_subst.iterations++) {
        /* the replacement for the last match is on the stack */
        const I32 iters = cx->cx_subst.iterations;
        if (iters > cx->cx_subst.max_iterations)
            Tarn_die("Substitution loop");
        SV *const value = *sp--;
        if (!(cx->cx_subst.tainted & SUBST_TAINT_TARGET) && SvMAGICAL(value) && Tarn_sv_tainted(value))
            cx->cx_subst.tainted |= SUBST_TAINT_TARGET;
        Tarn_sv_catsv_flags(dstr, value, SVarg_GET_MAGIC);
        const U32 flags = EXECf_IGNOREPOS | EXECf_NOT_FIRST
                          | ((cx->cx_subst.match_flags & EXECf_SAVE_SUBJECT) ? 0 : EXECf_SAVE_SUBJECT);
        if (CxONCE(cx) || !S_next_match(rx, s, m, strend, orig, targ, flags)) {
            cx = &cxstack[cxstack_ix];
            S_cat_subject(dstr, s, (STRLEN)(strend - s), target_utf8);
            sp = S_subst_done(sp, targ, dstr, cx->cx_subst.tainted, iters - 1,
                              (pm->op_pmflags & PMf_NONDESTRUCT) != 0);
            LEAVE_SCOPE(cx->cx_subst.saved_ix);
            close_context_subst(cx);
            TL_stack_sp = sp;
            return pm->op_next;
        }
        /* code blocks in the pattern may have moved the context stack */
        cx = &cxstack[cxstack_ix];
        cx->cx_subst.iterations = iters;
    }
    if ((r->extflags & RXf_COPY_DONE) && r->subbeg != orig) {
        /* the offsets refer to the engine's copy of the subject */
        s = r->subbeg + (s - orig);
        strend = r->subbeg + (strend - orig);
        orig = r->subbeg;
        cx->cx_subst.orig_start = orig;
        cx->cx_subst.subject_end = strend;
    }
    m = orig + r->offs[0].start;
    if (m > s)
        S_cat_subject(dstr, s, (STRLEN)(m - s), target_utf8);
    cx->cx_subst.match_start = m;
    cx->cx_subst.scan_pos = orig + r->offs[0].end;

    /* pos() during the replacement code is the start of the match */
    SvUPGRADE(targ, SVt_PVMG);
    MAGIC *mg = SvMAGIC(targ) ? Tarn_mg_find(targ, TARN_MAGIC_regex_global) : nullptr;
    if (!mg)
        mg = Tarn_sv_magicext(targ, nullptr, TARN_MAGIC_regex_global, &TL_vtbl_mglob, nullptr, 0);
    mg->mg_len = (I32)(m - orig);

    Tarn_rxres_save(&cx->cx_subst.saved_captures, rx);
    TL_stack_sp = sp;
    return pm->op_pmstashstartu.op_pmreplstart;
}
