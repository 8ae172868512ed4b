// pp_givwhen.cpp: given and when at run time, the exits break and continue, and the smart match that a when
// without a plain test runs against $_.
#include "pp_num.h"
#include "op_build.h"
#include "startup.h"

/* ---- Searches. ---- */

/* The innermost given, or foreach over the global $_ (which a when inside it also ends). */
static I32 S_dopoptogiven(I32 startingblock)
{
    I32 i;
    for (i = startingblock; i >= 0; i--) {
        const CX_FRAME *const cx = &cxstack[i];
        switch (CxTYPE(cx)) {
        case CXt_GIVEN:
            return i;
        case CXt_LOOP_FOR:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_LAZYIV:
            if (cx->cx_blk.type & CXp_FOR_DEF)
                return i;
            break;
        default:
            break;
        }
    }
    return i;
}

static I32 S_dopoptowhen(I32 startingblock)
{
    I32 i;
    for (i = startingblock; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CXt_WHEN)
            return i;
    return i;
}

/* ---- Entering and leaving. A when whose condition is false costs no record and no scope. ---- */

OP *Tarn_pp_entergiven(void)
{
    dSP;
    CX_FRAME *cx;
    const I32 gimme = OP_GIMME(TL_op);
    ENTER;
    SAVETMPS;
    SV *const value = POPs;
    PUTBACK;
    if (TL_op->op_targ) {
        Tarn_sv_setsv_flags(TL_curpad[TL_op->op_targ], value, SVarg_GET_MAGIC);
    } else {
        /* No lexical topic: the global $_ takes the value until the given ends. */
        SAVEGENERICSV(GvSV(TL_defgv));
        GvSV(TL_defgv) = Tarn_newSV(0);
        Tarn_sv_setsv_flags(GvSV(TL_defgv), value, SVarg_GET_MAGIC);
    }
    SPAGAIN;
    PUSHBLOCK(cx, CXt_GIVEN, sp);
    open_context_givwhen(cx);
    return TL_op->op_next;
}

/* given and when leave no values: the stack comes back to where the record found it. */
static OP *S_leave_givwhen(void)
{
    CX_FRAME *cx;
    SV **newsp;
    PMOP *newpm;
    I32 gimme;
    POPBLOCK(cx, newpm);
    TARN_UNUSED(gimme);
    TL_stack_sp = newsp;
    TL_curpm = newpm;
    LEAVE;
    return TL_op->op_next;
}

OP *Tarn_pp_leavegiven(void)
{
    return S_leave_givwhen();
}

OP *Tarn_pp_enterwhen(void)
{
    dSP;
    CX_FRAME *cx;
    const I32 gimme = OP_GIMME(TL_op);
    if (!(TL_op->op_flags & OPf_SPECIAL)) {
        SV *const cond = POPs;
        PUTBACK;
        if (!SvTRUE(cond))
            return cLOGOPx(TL_op)->op_other->op_next;
    }
    ENTER;
    SAVETMPS;
    PUSHBLOCK(cx, CXt_WHEN, sp);
    open_context_givwhen(cx);
    return TL_op->op_next;
}

OP *Tarn_pp_leavewhen(void)
{
    return S_leave_givwhen();
}

/* ---- The exits. Whatever lies above the target record is unwound; the construct goes on from there. ---- */

static CX_FRAME *S_exit_to(I32 cxix)
{
    if (cxix < cxstack_ix)
        Tarn_dounwind(cxix);
    return Tarn_resume_top_context();
}

OP *Tarn_pp_continue(void)
{
    const I32 cxix = S_dopoptowhen(cxstack_ix);
    if (cxix < 0)
        Tarn_die("Can't \"continue\" outside a when block");
    /* The leavewhen op pops the when record. */
    return S_exit_to(cxix)->cx_blk.u.cx_when.leave_op;
}

/* An explicit break, or the implicit one (OPf_SPECIAL) that ends every when block. */
OP *Tarn_pp_break(void)
{
    const bool implicit = (TL_op->op_flags & OPf_SPECIAL) != 0;
    const I32 cxix = S_dopoptogiven(cxstack_ix);
    if (cxix < 0) {
        if (implicit)
            Tarn_die("Can't use when() outside a topicalizer");
        Tarn_die("Can't \"break\" outside a given block");
    }
    if (CxFOREACH(&cxstack[cxix]) && !implicit)
        Tarn_die("Can't \"break\" in a loop topicalizer");
    CX_FRAME *const cx = S_exit_to(cxix);
    /* A when in a foreach goes on with the next element. */
    if (CxFOREACH(cx))
        return cx->cx_blk.u.cx_loop.next_op;
    return cx->cx_blk.u.cx_when.leave_op;
}

/* ======== Smart match. ======== */

/* ---- The matcher: a temporary match op holding a compiled pattern, to match values against the pattern
   without compiling a match into the script. Its op is freed when the scope current at its creation ends;
   its own scope, which keeps TL_op, ends when it is destroyed. ---- */

static PMOP *S_make_matcher(REGEXP *re)
{
    PMOP *const matcher = (PMOP *)Tarn_newPMOP(OP_MATCH, OPf_WANT_SCALAR | OPf_STACKED);
    matcher->op_pmregexp = (REGEXP *)SvREFCNT_inc((SV *)re);
    SAVEFREEOP((OP *)matcher);
    ENTER;
    SAVETMPS;
    Tarn_save_pushptr(TL_op, SAVEt_OP);
    return matcher;
}

static bool S_matcher_matches_sv(PMOP *matcher, SV *sv)
{
    dSP;
    TL_op = (OP *)matcher;
    XPUSHs(sv);
    PUTBACK;
    (void)Tarn_pp_match();
    SPAGAIN;
    SV *const result = POPs;
    PUTBACK;
    return SvTRUE(result);
}

static void S_destroy_matcher(PMOP *matcher)
{
    TARN_UNUSED(matcher);
    FREETMPS;
    LEAVE;
}

/* Whether any key of the hash matches the pattern; a hit resets the hash's iterator. */
static bool S_any_key_matches(HV *hv, REGEXP *re)
{
    PMOP *const matcher = S_make_matcher(re);
    bool found = false;
    (void)Tarn_hv_iterinit(hv);
    HE *he;
    while ((he = Tarn_hv_iternext_flags(hv, 0))) {
        if (S_matcher_matches_sv(matcher, Tarn_hv_iterkeysv(he))) {
            (void)Tarn_hv_iterinit(hv);
            found = true;
            break;
        }
    }
    S_destroy_matcher(matcher);
    return found;
}

/* Whether any existing element of the array matches the pattern. */
static bool S_any_element_matches(AV *av, REGEXP *re)
{
    PMOP *const matcher = S_make_matcher(re);
    bool found = false;
    const I32 last = Tarn_av_len(av);
    for (I32 i = 0; i <= last && !found; i++) {
        SV **const svp = Tarn_av_fetch(av, i, 0);
        found = svp && S_matcher_matches_sv(matcher, *svp);
    }
    S_destroy_matcher(matcher);
    return found;
}

/* Whether any existing element of the array is a key of the hash. */
static bool S_any_element_is_key(AV *av, HV *hv)
{
    const I32 last = Tarn_av_len(av);
    for (I32 i = 0; i <= last; i++) {
        SV **const svp = Tarn_av_fetch(av, i, 0);
        if (svp && hv_exists_ent(hv, *svp, 0))
            return true;
    }
    return false;
}

/* Calls the sub in scalar context with the argument, or none for a null one, in a scope of its own; true
   when it returned a true value. */
static bool S_call_true(SV *code, SV *arg)
{
    dSP;
    ENTER;
    SAVETMPS;
    PUSHMARK(sp);
    if (arg)
        XPUSHs(arg);
    PUTBACK;
    const I32 count = Tarn_call_sv(code, G_SCALAR);
    SPAGAIN;
    bool truth = false;
    if (count) {
        SV *const result = POPs;
        truth = SvTRUE(result);
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
    return truth;
}

/* Two hashes match when they have the same keys. A tied hash is walked rather than trusted for its count. */
static bool S_hashes_match(HV *this_hv, HV *other_hv)
{
    bool tied = false;
    if (SvTIED_mg((SV *)this_hv, TARN_MAGIC_tied)) {
        tied = true;
    } else if (SvTIED_mg((SV *)other_hv, TARN_MAGIC_tied)) {
        HV *const swap = this_hv;
        this_hv = other_hv;
        other_hv = swap;
        tied = true;
    }
    const bool other_tied = SvTIED_mg((SV *)other_hv, TARN_MAGIC_tied) != nullptr;
    if (!tied && HvUSEDKEYS(this_hv) != HvUSEDKEYS(other_hv))
        return false;

    STRLEN this_count = 0;
    (void)Tarn_hv_iterinit(this_hv);
    HE *he;
    while ((he = Tarn_hv_iternext_flags(this_hv, 0))) {
        this_count++;
        if (!hv_exists_ent(other_hv, Tarn_hv_iterkeysv(he), 0)) {
            (void)Tarn_hv_iterinit(this_hv);
            return false;
        }
    }
    STRLEN other_count = 0;
    if (other_tied) {
        (void)Tarn_hv_iterinit(other_hv);
        while (Tarn_hv_iternext_flags(other_hv, 0))
            other_count++;
    } else {
        other_count = HvUSEDKEYS(other_hv);
    }
    return this_count == other_count;
}

static OP *S_do_smartmatch(HV *seen_this, HV *seen_other, U32 depth);

/* The smart match of two values pushed on the stack, left below right; its truth. It is one level deeper
   than the match that asks for it: structures nested deeper than the native stack can follow end with a
   message. */
static bool S_smartmatch_pair(SV *left, SV *right, HV *seen_this, HV *seen_other, U32 depth)
{
    if (UNLIKELY(Tarn_stack_short()))
        Tarn_croak("Deep recursion: more than %lu nested smart matches", (unsigned long)depth);
    dSP;
    EXTEND(sp, 2);
    PUSHs(left);
    PUSHs(right);
    PUTBACK;
    (void)S_do_smartmatch(seen_this, seen_other, depth + 1);
    SPAGAIN;
    SV *const result = POPs;
    PUTBACK;
    return SvTRUE(result);
}

/* The address of a value as a key of a seen table. */
static SV *S_seen_key(SV *sv)
{
    return Tarn_sv_2mortal(Tarn_newSViv((IV)(intptr_t)sv));
}

/* Two arrays match element by element. An element met before on either side (an array holding itself)
   matches only the very same value, so that self-reference ends. */
static bool S_arrays_match(AV *this_av, AV *other_av, HV *seen_this, HV *seen_other, U32 depth)
{
    const I32 last = Tarn_av_len(this_av);
    if (last != Tarn_av_len(other_av))
        return false;
    if (!seen_this) {
        seen_this = (HV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
        seen_other = (HV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
    }
    for (I32 i = 0; i <= last; i++) {
        SV **const this_elem = Tarn_av_fetch(this_av, i, 0);
        SV **const other_elem = Tarn_av_fetch(other_av, i, 0);
        if (!this_elem || !other_elem) {
            if ((this_elem && SvOK(*this_elem)) || (other_elem && SvOK(*other_elem)))
                return false;
        } else if (hv_exists_ent(seen_this, S_seen_key(*this_elem), 0)
                   || hv_exists_ent(seen_other, S_seen_key(*other_elem), 0)) {
            if (*this_elem != *other_elem)
                return false;
        } else {
            (void)hv_store_ent(seen_this, S_seen_key(*this_elem), &TL_sv_undef, 0);
            (void)hv_store_ent(seen_other, S_seen_key(*other_elem), &TL_sv_undef, 0);
            if (!S_smartmatch_pair(*other_elem, *this_elem, seen_this, seen_other, depth))
                return false;
        }
    }
    return true;
}

/* A reference to a value of the type. */
static bool S_refers_to(SV *sv, svtype type)
{
    return SvROK(sv) && SvTYPE(SvRV(sv)) == type;
}

/* An object that is not a compiled pattern: its insides are its class's business. */
static bool S_is_opaque_object(SV *sv)
{
    return SvROK(sv) && SvOBJECT(SvRV(sv)) && SvTYPE(SvRV(sv)) != SVt_REGEXP;
}

/* The result of a rule, pushed where the operands were; the stack is read again first, as a rule may have
   called into script code. */
#define SM_PUSH_BOOL(b)                                    \
    do {                                                   \
        const bool smpb_ = (b);                            \
        SPAGAIN;                                           \
        PUSHs(smpb_ ? &TL_sv_yes : &TL_sv_no);             \
        PUTBACK;                                           \
        return TL_op->op_next;                             \
    } while (0)

/* The comparison of the two top values (left below, right on top), replaced by its result. The rules are
   chosen by the kinds of the operands, the right one first. */
static OP *S_do_smartmatch(HV *seen_this, HV *seen_other, U32 depth)
{
    dSP;
    SV *e = TOPs;
    SV *d = TOPm1s;

    if (SvAMAGIC(e)) {
        SV *const result = Tarn_amagic_call(d, e, TARN_AMG_smart, 0);
        if (result) {
            SPAGAIN;
            (void)POPs;
            SETs(result);
            PUTBACK;
            return TL_op->op_next;
        }
        SPAGAIN;
    }

    sp -= 2;
    PUTBACK;
    if (!d)
        d = &TL_sv_undef;
    /* Get-magic runs once: the rules below read the operands many times. */
    if (SvGMAGICAL(d))
        d = Tarn_sv_mortalcopy(d);
    if (SvGMAGICAL(e))
        e = Tarn_sv_mortalcopy(e);

    if (!SvOK(e))
        SM_PUSH_BOOL(!SvOK(d));
    if (S_is_opaque_object(e))
        Tarn_croak("Smart matching a non-overloaded object breaks encapsulation");
    const bool object_on_left = S_is_opaque_object(d);

    if (S_refers_to(e, SVt_PVCV)) {
        if (!object_on_left && S_refers_to(d, SVt_PVHV)) {
            HV *const hv = (HV *)SvRV(d);
            bool all = true;
            (void)Tarn_hv_iterinit(hv);
            HE *he;
            while ((he = Tarn_hv_iternext_flags(hv, 0)))
                all = S_call_true(e, Tarn_hv_iterkeysv(he)) && all;
            SM_PUSH_BOOL(all);
        }
        if (!object_on_left && S_refers_to(d, SVt_PVAV)) {
            AV *const av = (AV *)SvRV(d);
            bool all = true;
            const I32 last = Tarn_av_len(av);
            for (I32 i = 0; i <= last; i++) {
                SV **const svp = Tarn_av_fetch(av, i, 0);
                all = S_call_true(e, svp ? *svp : nullptr) && all;
            }
            SM_PUSH_BOOL(all);
        }
        /* The sub's own result is the result. */
        ENTER;
        SAVETMPS;
        PUSHMARK(sp);
        XPUSHs(d);
        PUTBACK;
        const I32 count = Tarn_call_sv(e, G_SCALAR);
        SPAGAIN;
        SV *const result = count ? POPs : &TL_sv_no;
        PUTBACK;
        /* A temporary result outlives the call's temporaries, then waits on the caller's. */
        const bool temporary = SvTEMP(result) != 0;
        if (temporary)
            SvREFCNT_inc_simple_void_NN(result);
        FREETMPS;
        LEAVE;
        if (temporary)
            (void)Tarn_sv_2mortal(result);
        SPAGAIN;
        XPUSHs(result);
        PUTBACK;
        return TL_op->op_next;
    }

    if (S_refers_to(e, SVt_PVHV)) {
        HV *const hv = (HV *)SvRV(e);
        if (!object_on_left) {
            if (!SvOK(d))
                SM_PUSH_BOOL(false);
            if (S_refers_to(d, SVt_PVHV))
                SM_PUSH_BOOL(S_hashes_match(hv, (HV *)SvRV(d)));
            if (S_refers_to(d, SVt_PVAV))
                SM_PUSH_BOOL(S_any_element_is_key((AV *)SvRV(d), hv));
            if (S_refers_to(d, SVt_REGEXP)) {
                SM_PUSH_BOOL(S_any_key_matches(hv, (REGEXP *)SvRV(d)));
            }
        }
        SM_PUSH_BOOL(hv_exists_ent(hv, d, 0));
    }

    if (S_refers_to(e, SVt_PVAV)) {
        AV *const av = (AV *)SvRV(e);
        if (!object_on_left) {
            if (S_refers_to(d, SVt_PVHV))
                SM_PUSH_BOOL(S_any_element_is_key(av, (HV *)SvRV(d)));
            if (S_refers_to(d, SVt_PVAV)) {
                SM_PUSH_BOOL(S_arrays_match(av, (AV *)SvRV(d), seen_this, seen_other, depth));
            }
            if (S_refers_to(d, SVt_REGEXP)) {
                SM_PUSH_BOOL(S_any_element_matches(av, (REGEXP *)SvRV(d)));
            }
            if (!SvOK(d)) {
                const I32 last = Tarn_av_len(av);
                for (I32 i = 0; i <= last; i++) {
                    SV **const svp = Tarn_av_fetch(av, i, 0);
                    if (!svp || !SvOK(*svp))
                        SM_PUSH_BOOL(true);
                }
                SM_PUSH_BOOL(false);
            }
        }
        const I32 last = Tarn_av_len(av);
        for (I32 i = 0; i <= last; i++) {
            SV **const svp = Tarn_av_fetch(av, i, 0);
            if (!svp)
                continue;
            if (S_smartmatch_pair(d, *svp, nullptr, nullptr, depth))
                SM_PUSH_BOOL(true);
        }
        SM_PUSH_BOOL(false);
    }

    if (S_refers_to(e, SVt_REGEXP)) {
        REGEXP *const re = (REGEXP *)SvRV(e);
        bool found;
        if (!object_on_left && S_refers_to(d, SVt_PVHV)) {
            found = S_any_key_matches((HV *)SvRV(d), re);
        } else if (!object_on_left && S_refers_to(d, SVt_PVAV)) {
            found = S_any_element_matches((AV *)SvRV(d), re);
        } else {
            PMOP *const matcher = S_make_matcher(re);
            found = S_matcher_matches_sv(matcher, d);
            S_destroy_matcher(matcher);
        }
        SM_PUSH_BOOL(found);
    }

    if (object_on_left) {
        if (SvAMAGIC(d)) {
            SV *const result = Tarn_amagic_call(d, e, TARN_AMG_smart, OVLcall_NORIGHT);
            SPAGAIN;
            if (result) {
                XPUSHs(result);
                PUTBACK;
                return TL_op->op_next;
            }
        }
    } else if (!SvOK(d)) {
        SM_PUSH_BOOL(false);
    }

    /* Plain values: as numbers when the right one is a number, or a numeric string against a number. */
    const bool numeric = SvNIOK(e) || (SvPOK(e) && Tarn_looks_like_number(e) && SvNIOK(d));
    EXTEND(sp, 2);
    PUSHs(d);
    PUSHs(e);
    PUTBACK;
    if (numeric)
        return (CopHINTS(TL_curcop) & HINT_INTEGER) ? Tarn_pp_i_eq() : Tarn_pp_eq();
    return Tarn_pp_seq();
}

OP *Tarn_pp_smartmatch(void)
{
    return S_do_smartmatch(nullptr, nullptr, 0);
}
