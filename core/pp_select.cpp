// pp_select.cpp: select: the default output handle (one argument or none), and the four-argument form that
// waits until descriptors named in bit vectors are ready.
#include <errno.h>
#include <math.h>
#include <sys/select.h>

#include "tarn.h"
#include "pp.h"
#include "pp_num.h"

/* The bit vectors are in vec()'s layout, descriptor n being bit n % 8 of byte n / 8. This machine's
   descriptor sets are arrays of little-endian words with descriptor n at bit n % 64 of word n / 64: the
   same bytes, so a vector is copied into a set and back unchanged. */
OP *Tarn_pp_sselect(void)
{
    SV **const sp = TL_stack_sp;
    SV **const args = sp - 3; /* read, write, error, timeout */
    STRLEN maxlen = 0;
    for (int i = 0; i < 3; i++) {
        SV *const sv = args[i];
        if (!SvOK(sv))
            continue;
        if (SvREADONLY(sv) && !(SvPOK(sv) && SvCUR(sv) == 0))
            Tarn_croak("%s", TL_no_modify);
        if (!SvPOK(sv)) {
            Tarn_ck_warner(packWARN(WARN_MISC), "Non-string passed as bitmask");
            (void)Tarn_sv_pvn_force_flags(sv, nullptr, SVarg_GET_MAGIC);
        }
        if (SvCUR(sv) > maxlen)
            maxlen = SvCUR(sv);
    }
    const STRLEN growsize = maxlen + (8 - maxlen % 8);

    SV *const tsv = args[3];
    struct timeval timebuf;
    struct timeval *tbuf = nullptr;
    if (SvOK(tsv)) {
        NV value = SvNOK(tsv) ? SvNVX(tsv) : Tarn_sv_2nv(tsv);
        if (value < 0.0)
            value = 0.0;
        timebuf.tv_sec = (time_t)value;
        timebuf.tv_usec = (suseconds_t)((value - (NV)timebuf.tv_sec) * 1000000.0);
        tbuf = &timebuf;
    }

    fd_set *sets[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++) {
        SV *const sv = args[i];
        if (!SvOK(sv) || !SvCUR(sv))
            continue;
        char *const s = Tarn_sv_grow(sv, growsize);
        memset(s + SvCUR(sv), 0, growsize - SvCUR(sv));
        sets[i] = (fd_set *)Tarn_safesyscalloc(1, growsize < sizeof(fd_set) ? sizeof(fd_set) : growsize);
        Copy(s, sets[i], growsize, char);
    }
    const int nfound = select((int)(maxlen * 8), sets[0], sets[1], sets[2], tbuf);
    const int select_errno = errno;
    for (int i = 0; i < 3; i++) {
        if (!sets[i])
            continue;
        SV *const sv = args[i];
        Copy(sets[i], SvPVX(sv), growsize, char);
        Safefree(sets[i]);
        if (SvSMAGICAL(sv))
            Tarn_mg_set(sv);
    }
    errno = select_errno;

    SV *const targ = PP_PADTARG(TL_op);
    Tarn_sv_setiv(targ, nfound);
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    SV **top = args;
    *top = targ;
    if (TarnPP_gimme(TL_op) == G_ARRAY && tbuf)
        *++top = Tarn_sv_2mortal(Tarn_newSVnv((NV)timebuf.tv_sec + (NV)timebuf.tv_usec / 1000000.0));
    TL_stack_sp = top;
    return TL_op->op_next;
}

/* The old handle is given by name when its package still holds that very glob under that name, so the
   name can be given back to select; a glob that was deleted from its package or never had one can only
   be given as a reference. */
OP *Tarn_pp_select(void)
{
    SV **sp = TL_stack_sp;
    GV *const newdefout = TL_op->op_private > 0 ? (GV *)*sp-- : nullptr;
    GV *const egv = GvEGV(TL_defoutgv) ? GvEGV(TL_defoutgv) : TL_defoutgv;
    HV *const stash = GvSTASH(egv);
    if (!stash)
        *++sp = &TL_sv_undef;
    else {
        SV **const gvp = hv_fetch(stash, GvNAME(egv), GvNAMELEN(egv), false);
        if (gvp && *gvp == (SV *)egv) {
            SV *const targ = PP_PADTARG(TL_op);
            Tarn_gv_efullname4(targ, TL_defoutgv, nullptr, true);
            if (SvSMAGICAL(targ))
                Tarn_mg_set(targ);
            *++sp = targ;
        }
        else
            *++sp = Tarn_sv_2mortal(Tarn_newRV((SV *)egv));
    }
    if (newdefout) {
        if (!GvIOp(newdefout))
            Tarn_gv_add_by_type(newdefout, SVt_PVIO);
        Tarn_setdefout(newdefout);
    }
    TL_stack_sp = sp;
    return TL_op->op_next;
}
