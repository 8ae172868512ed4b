// pp_repeat.cpp: the repetition operator x, on a string into the op's target, or on a list of values on the
// argument stack (the same values repeated, not copies).
//
// Both forms check the size asked for before anything is allocated, and fill the result by doubling copies.
#include "pp_num.h"

/* The first len bytes of buf, repeated so that count copies of them stand one after the other. */
static void S_repeatcpy(char *buf, size_t len, IV count)
{
    const size_t total = len * (size_t)count;
    size_t done = len;
    while (done < total) {
        const size_t n = done <= total - done ? done : total - done;
        memcpy(buf + done, buf, n);
        done += n;
    }
}

/* A string of len bytes repeated count times must fit the address space (with its NUL). */
static void S_check_size(STRLEN len, IV count)
{
    if (len > (UV_MAX - 1) / (UV)count)
        Tarn_croak("Out of memory during string extend");
}

/* The count: negative values count as 0, those beyond the signed range as the largest signed value. */
static IV S_count(SV *sv)
{
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (SvIOKp(sv)) {
        if (SvIOK(sv) && SvIsUV(sv))
            return SvUVX(sv) > (UV)IV_MAX ? IV_MAX : (IV)SvUVX(sv);
        return SvIVX(sv) < 0 ? 0 : SvIVX(sv);
    }
    if (SvNOKp(sv)) {
        const NV nv = SvNVX(sv);
        if (nv >= NV_2_63)
            return IV_MAX;
        return nv > 0.0 ? (IV)nv : 0; /* negative, and NaN, count as 0 */
    }
    const IV iv = Tarn_sv_2iv_flags(sv, 0); /* get-magic ran above */
    return iv < 0 ? 0 : iv;
}

OP *Tarn_pp_repeat(void)
{
    OP *const op = TL_op;
    const I32 want = op->op_flags & OPf_WANT;
    const I32 gimme = want ? (want == G_ARRAY ? G_ARRAY : G_SCALAR) : Tarn_dowantarray();
    const bool dolist = (op->op_private & OPpREPEAT_DOLIST) != 0;

    /* The list form repeats any number of values: no overload method, which takes two operands, applies.
       A list in scalar context repeats its last value, which may be handed to one; the rest of the list
       and its mark go as they do without the method. */
    const bool no_items = dolist && TL_stack_sp - 1 == TL_stack_base + TOPMARK;
    if (!(dolist && gimme == G_ARRAY) && !no_items && TARNPP_AMAGIC_BIN(TARN_AMG_repeat, true)) {
        if (dolist) {
            SV *const res = *TL_stack_sp;
            TL_stack_sp = TL_stack_base + POPMARK;
            *++TL_stack_sp = res;
        }
        return op->op_next;
    }
    SV *const targ = TarnPP_holder(op, TL_stack_sp);
    dSP;
    const IV count = S_count(POPs);

    if (dolist && gimme == G_ARRAY) {
        SV **mark = TL_stack_base + POPMARK;
        const SSize_t items = sp - mark;
        if (count <= 0)
            sp = mark;
        else if (count > 1 && items > 0) {
            if (count > (IV)I32_MAX / items)
                Tarn_croak("Out of memory during list extend");
            const SSize_t max = items * (SSize_t)count;
            MEXTEND(sp, max - items);
            /* each value now stands several times on the stack: none may be taken over as a temporary */
            for (SV **p = sp; p > mark; p--)
                if (*p)
                    SvTEMP_off(*p);
            S_repeatcpy((char *)(mark + 1), (size_t)items * sizeof(SV *), count);
            sp = mark + max;
        }
        PUTBACK;
        return op->op_next;
    }

    if (no_items)
        Tarn_sv_setpvn(targ, "", 0); /* () x N: there is no last value to repeat */
    else {
        SV *const sv = POPs;
        if (sv != targ) {
            I32 flags = SVarg_GET_MAGIC | SVarg_SHARE_KEYS;
            if (count > 1) {
                /* the size is checked on the operand, so that a refused repetition leaves the target
                   as it was */
                STRLEN slen;
                (void)SvPV(sv, slen);
                S_check_size(slen, count);
                flags &= ~SVarg_GET_MAGIC;
            }
            Tarn_sv_setsv_flags(targ, sv, flags);
        }
    }
    STRLEN len;
    if ((SvFLAGS(targ) & (SVf_POK | SVf_THINKFIRST)) == SVf_POK)
        len = SvCUR(targ);
    else
        (void)Tarn_sv_pvn_force_flags(targ, &len, SVarg_GET_MAGIC);
    const bool utf8 = SvUTF8(targ) && !IN_BYTES;
    if (count != 1) {
        if (count < 1)
            SvCUR_set(targ, 0);
        else {
            S_check_size(len, count);
            char *const buf = SvGROW(targ, len * (STRLEN)count + 1);
            S_repeatcpy(buf, len, count);
            SvCUR_set(targ, len * (STRLEN)count);
        }
        SvPVX(targ)[SvCUR(targ)] = '\0';
    }
    SvPOK_only(targ);
    if (utf8)
        SvUTF8_on(targ);

    if (dolist) {
        /* a list in scalar context: only its last value was repeated, the others go */
        sp = TL_stack_base + POPMARK;
    }
    XPUSHs(targ);
    PUTBACK;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    return op->op_next;
}
