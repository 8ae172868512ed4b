// pp_study.cpp: the study op: the occurrence tables of the one most recently studied string, which let the
// pattern engine find a fixed substring without scanning byte by byte.
#include "pp.h"

/* The tables hold at least n entries for the next positions, with room to spare for strings of a similar
   length. */
static void S_study_size(I32 n)
{
    if (n <= TL_maxscream)
        return;
    if (TL_maxscream < 0) {
        if (n > I32_MAX - 80)
            Tarn_croak_memory_wrap();
        TL_maxscream = n + 80;
        Newx(TL_screamfirst, 256, I32);
        Newx(TL_screamnext, TL_maxscream, I32);
    }
    else {
        if (n > I32_MAX - n / 4)
            Tarn_croak_memory_wrap();
        TL_maxscream = n + n / 4;
        Renew(TL_screamnext, TL_maxscream, I32);
    }
    if (!TL_screamfirst || !TL_screamnext)
        Tarn_die("do_study: out of memory");
}

OP *Tarn_pp_study(void)
{
    SV **sp = TL_stack_sp;
    SV *const sv = *sp;
    if (sv == TL_lastscream && (SvFLAGS(sv) & (SVp_SCREAM | SVp_POK)) == (SVp_SCREAM | SVp_POK)) {
        *sp = &TL_sv_yes;
        return TL_op->op_next;
    }
    STRLEN len;
    (void)SvPV(sv, len);
    /* a value that only converts to a string could change under the tables without being studied again */
    if (len == 0 || !SvPOK(sv) || SvUTF8(sv)) {
        *sp = &TL_sv_no;
        return TL_op->op_next;
    }
    if (TL_lastscream) {
        SvFLAGS(TL_lastscream) &= ~SVp_SCREAM;
        SvREFCNT_dec(TL_lastscream);
    }
    TL_lastscream = SvREFCNT_inc(sv);
    const U8 *const s = (const U8 *)SvPV(sv, len);
    if (len == 0) {
        *sp = &TL_sv_no;
        return TL_op->op_next;
    }
    const I32 n = (I32)len;
    S_study_size(n);
    I32 *const first = TL_screamfirst;
    I32 *const next = TL_screamnext;
    for (int ch = 0; ch < 256; ch++)
        first[ch] = -1;
    for (I32 p = n - 1; p >= 0; p--) {
        const U8 x = s[p];
        next[p] = first[x] >= 0 ? first[x] - p : -p;
        first[x] = p;
    }
    SvFLAGS(sv) |= SVp_SCREAM;
    Tarn_sv_magic(sv, nullptr, TARN_MAGIC_regex_global, nullptr, 0);
    *sp = &TL_sv_yes;
    return TL_op->op_next;
}
