// pp_sys.cpp: system operators: warn and die, which build their message from the list or fall back on $@.
#include "tarn.h"
#include "pp.h"

/* $@, made at least a string before it is looked at. */
static SV *S_errsv_pv(void)
{
    if (!GvSV(TL_errgv))
        Tarn_gv_add_by_type(TL_errgv, SVt_PV);
    SV *const err = GvSV(TL_errgv);
    SvUPGRADE(err, SVt_PV);
    return err;
}

/* With several arguments, or none, they are joined without a separator into the op's target, which
   then stands alone on the stack above mark. */
static SV *S_joined_message(SV **mark, SV **sp)
{
    SV *const targ = TL_curpad[TL_op->op_targ];
    Tarn_do_join(targ, &TL_sv_no, mark + 1, sp);
    TL_stack_sp = mark + 1;
    *TL_stack_sp = targ;
    return targ;
}

OP *Tarn_pp_warn(void)
{
    dSP;
    dMARK;
    SV *msv;
    if (sp - mark == 1) {
        msv = *sp;
    } else {
        EXTEND(sp, 1);
        msv = S_joined_message(mark, sp);
    }
    STRLEN len = 0;
    if (SvOK(msv) || SvGMAGICAL(msv))
        (void)SvPV(msv, len);
    if (!len && TL_errgv) {
        /* The error an eval caught is warned again, marked so. */
        SV *const err = S_errsv_pv();
        if (SvPOK(err) && SvCUR(err))
            Tarn_sv_catpvn(err, STR_WITH_LEN("\t...caught"));
        msv = err;
        len = 0;
        if (SvOK(msv))
            (void)SvPV(msv, len);
    }
    if (!len)
        msv = Tarn_newSVpvn_flags(STR_WITH_LEN("Warning: something's wrong"), SVs_TEMP);
    Tarn_warn("%-p", (void *)msv);
    TL_stack_sp = mark + 1;
    *TL_stack_sp = &TL_sv_yes;
    return TL_op->op_next;
}

/* die without a message, with an object in $@: the object may extend itself through its PROPAGATE
   method, called with the place of this die; an error inside the call leaves $@ alone. What the call
   returns replaces $@. */
static void S_propagate(SV *err)
{
    if (!Tarn_sv_isobject(err))
        return;
    GV *const gv = Tarn_gv_fetchmethod_autoload(SvSTASH(SvRV(err)), "PROPAGATE", 1);
    if (!gv)
        return;
    dSP;
    SV *const file = Tarn_newSVpvn_flags(Tarn_cop_file(TL_curcop), strlen(Tarn_cop_file(TL_curcop)), SVs_TEMP);
    SV *const line = Tarn_sv_2mortal(Tarn_newSVuv(CopLINE(TL_curcop)));
    PUSHMARK(sp);
    EXTEND(sp, 3);
    PUSHs(err);
    PUSHs(file);
    PUSHs(line);
    PUTBACK;
    (void)Tarn_call_sv(MUTABLE_SV(GvCV(gv)), G_SCALAR | G_EVAL | G_KEEPERR);
    SV *const result = *TL_stack_sp--;
    Tarn_sv_setsv_flags(GvSV(TL_errgv), result, SVarg_GET_MAGIC);
}

OP *Tarn_pp_die(void)
{
    dSP;
    dMARK;
    const bool list_form = sp - mark != 1;
    SV *msv;
    STRLEN len = 0;
    if (list_form) {
        EXTEND(sp, 1);
        msv = S_joined_message(mark, sp);
        (void)SvPV(msv, len);
    } else {
        msv = *sp;
        /* A reference is thrown as it is, never made a string. */
        if (!SvROK(msv) && (SvOK(msv) || SvGMAGICAL(msv)))
            (void)SvPV(msv, len);
    }
    if (!len) {
        SV *const err = S_errsv_pv();
        if (list_form && SvROK(err)) {
            S_propagate(err);
            Tarn_die(nullptr);
        }
        if (!list_form && SvROK(msv)) {
            if (msv != err)
                Tarn_sv_setsv_flags(err, msv, SVarg_GET_MAGIC);
            Tarn_die(nullptr);
        }
        /* The error an eval caught goes on outward, marked so, with the place of this die. */
        if (SvPOK(err) && SvCUR(err))
            Tarn_sv_catpvn(err, STR_WITH_LEN("\t...propagated"));
        msv = err;
        if (SvOK(msv))
            (void)SvPV(msv, len);
    }
    if (!len)
        msv = Tarn_newSVpvn_flags(STR_WITH_LEN("Died"), SVs_TEMP);
    Tarn_die("%-p", (void *)msv);
}
