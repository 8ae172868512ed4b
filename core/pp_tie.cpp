// pp_tie.cpp: binding variables to objects: tie, tied and untie. What a tied variable does when it is read
// or written is the tie magic's (mg_tie.cpp); these ops attach, report and remove that magic.
#include <fcntl.h>

#include "tarn.h"
#include "pp.h"

/* Arrays and hashes carry their tie in 'P' magic; scalars and the IO of a handle in 'q' magic. */
static int S_tie_kind(const SV *sv)
{
    return SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV ? TARN_MAGIC_tied : TARN_MAGIC_tiedscalar;
}

/* A glob stands for its handle: the IO, made when `add` asks for it, else null when it has none. */
static SV *S_tie_target(SV *sv, bool add)
{
    if (!isGV_with_GP(sv))
        return sv;
    GV *const gv = (GV *)sv;
    if (!GvIOp(gv) && add)
        GvIOp(gv) = (IO *)Tarn_newSV_type(SVt_PVIO);
    return (SV *)GvIOp(gv);
}

OP *Tarn_pp_tie(void)
{
    dSP;
    dMARK;
    const I32 markoff = (I32)(mark - TL_stack_base);
    SV *varsv = *++mark;
    const char *methname;
    switch (SvTYPE(varsv)) {
    case SVt_PVHV:
        methname = "TIEHASH";
        Tarn_hv_iterinit((HV *)varsv);
        break;
    case SVt_PVAV:
        methname = "TIEARRAY";
        break;
    case SVt_PVGV:
        if (isGV_with_GP(varsv)) {
            methname = "TIEHANDLE";
            varsv = S_tie_target(varsv, true);
            break;
        }
        methname = "TIESCALAR";
        break;
    default:
        methname = "TIESCALAR";
        break;
    }
    const int how = S_tie_kind(varsv);

    /* The constructor gets the class or object and everything after it. */
    SSize_t items = sp - mark;
    SV *const klass = mark[1];
    GV *gv = nullptr;
    if (!Tarn_sv_isobject(klass)) {
        HV *const stash = Tarn_gv_stashsv(klass, 0);
        gv = stash ? Tarn_gv_fetchmethod_autoload(stash, methname, 1) : nullptr;
        if (!gv || !GvCV(gv))
            Tarn_die("Can't locate object method \"%s\" via package \"%-p\"", methname,
                     SvOK(klass) ? klass : &TL_sv_no);
    }

    ENTER;
    Tarn_push_stackinfo(TARNSI_MAGIC);
    SV **nsp = TL_stack_sp;
    PUSHMARK(nsp);
    if (TL_stack_max - nsp < items)
        nsp = Tarn_stack_grow(nsp, nsp, items);
    for (SV **arg = mark + 1; items-- > 0; arg++)
        *++nsp = *arg;
    TL_stack_sp = nsp;
    if (gv)
        (void)Tarn_call_sv((SV *)GvCV(gv), G_SCALAR);
    else
        (void)Tarn_call_method(methname, G_SCALAR);
    SV *const result = *TL_stack_sp;
    Tarn_pop_stackinfo();

    if (Tarn_sv_isobject(result)) {
        Tarn_sv_unmagic(varsv, how);
        SV *const referent = SvRV(result);
        if (referent == varsv && (SvTYPE(varsv) == SVt_PVAV || SvTYPE(varsv) == SVt_PVHV))
            Tarn_croak("Self-ties of arrays and hashes are not supported");
        Tarn_sv_magic(varsv, referent == varsv ? nullptr : result, how, nullptr, 0);
    }
    LEAVE;
    sp = TL_stack_base + markoff;
    *++sp = result;
    PUTBACK;
    return TL_op->op_next;
}

OP *Tarn_pp_tied(void)
{
    dSP;
    SV *const sv = S_tie_target(TOPs, false);
    MAGIC *const mg = sv && SvRMAGICAL(sv) ? Tarn_mg_find(sv, S_tie_kind(sv)) : nullptr;
    if (!mg) {
        SETs(&TL_sv_undef);
    } else if (mg->mg_obj) {
        SETs(Tarn_sv_mortalcopy(mg->mg_obj));
    } else {
        /* A variable tied to itself: its object is a reference to it. */
        SETs(Tarn_sv_2mortal(Tarn_newRV(sv)));
    }
    return TL_op->op_next;
}

OP *Tarn_pp_untie(void)
{
    dSP;
    SV *const sv = S_tie_target(TOPs, false);
    if (!sv) {
        SETs(&TL_sv_yes);
        return TL_op->op_next;
    }
    const int how = S_tie_kind(sv);
    MAGIC *const mg = SvRMAGICAL(sv) ? Tarn_mg_find(sv, how) : nullptr;
    if (mg) {
        SV *const obj = mg->mg_obj;
        if (obj && SvROK(obj) && SvOBJECT(SvRV(obj))) {
            HV *const stash = SvSTASH(SvRV(obj));
            GV *const gv = Tarn_gv_fetchmethod_autoload(stash, "UNTIE", 0);
            /* References to the object beyond the tie's own: copies that the script still holds. */
            const U32 inner = SvREFCNT(SvRV(obj)) - 1;
            if (gv && isGV_with_GP(gv) && GvCV(gv)) {
                ENTER;
                SV **nsp = TL_stack_sp;
                PUSHMARK(nsp);
                if (TL_stack_max - nsp < 2)
                    nsp = Tarn_stack_grow(nsp, nsp, 2);
                *++nsp = obj;
                *++nsp = Tarn_sv_2mortal(Tarn_newSViv((IV)inner));
                TL_stack_sp = nsp;
                (void)Tarn_call_sv((SV *)GvCV(gv), G_VOID);
                LEAVE;
                SPAGAIN;
            } else if (inner && Tarn_ckwarn(packWARN(WARN_UNTIE))) {
                Tarn_warner(packWARN(WARN_UNTIE), "untie attempted while %lu inner references still exist",
                            (unsigned long)inner);
            }
        }
    }
    Tarn_sv_unmagic(sv, how);
    SETs(&TL_sv_yes);
    return TL_op->op_next;
}

/* The constructor of the database class behind dbmopen, loading the class when it is not there yet. */
static GV *S_dbm_constructor(SV *dbmclass)
{
    HV *stash = Tarn_gv_stashsv(dbmclass, 0);
    GV *gv = stash ? Tarn_gv_fetchmethod_autoload(stash, "TIEHASH", 1) : nullptr;
    if (!gv || !GvCV(gv)) {
        Tarn_require_pv("AnyDBM_File.tmd");
        stash = Tarn_gv_stashsv(dbmclass, 0);
        gv = stash ? Tarn_gv_fetchmethod_autoload(stash, "TIEHASH", 1) : nullptr;
        if (!gv || !GvCV(gv))
            Tarn_die("No dbm on this machine");
    }
    return gv;
}

/* One call of the constructor with (class, file, flags, mode); its result. */
static SV *S_dbm_tie(GV *gv, SV *dbmclass, SV *file, IV flags, SV *mode)
{
    SV **nsp = TL_stack_sp;
    PUSHMARK(nsp);
    if (TL_stack_max - nsp < 4)
        nsp = Tarn_stack_grow(nsp, nsp, 4);
    *++nsp = dbmclass;
    *++nsp = file;
    *++nsp = Tarn_sv_2mortal(Tarn_newSViv(flags));
    *++nsp = mode;
    TL_stack_sp = nsp;
    (void)Tarn_call_sv((SV *)GvCV(gv), G_SCALAR);
    return *TL_stack_sp--;
}

OP *Tarn_pp_dbmopen(void)
{
    SV **const base = TL_stack_sp - 3;
    HV *const hv = (HV *)base[1];
    SV *const file = base[2];
    SV *const mode = base[3];
    SV *const dbmclass = Tarn_newSVpvn_flags("AnyDBM_File", 11, SVs_TEMP);
    GV *const gv = S_dbm_constructor(dbmclass);
    ENTER;
    Tarn_push_stackinfo(TARNSI_MAGIC);
    const bool create = Tarn_sv_2iv_flags(mode, SVarg_GET_MAGIC) != 0;
    SV *result = S_dbm_tie(gv, dbmclass, file, create ? O_RDWR | O_CREAT : O_RDWR, mode);
    if (!Tarn_sv_isobject(result))
        result = S_dbm_tie(gv, dbmclass, file, O_RDONLY, mode);
    if (Tarn_sv_isobject(result)) {
        Tarn_sv_unmagic((SV *)hv, TARN_MAGIC_tied);
        Tarn_sv_magic((SV *)hv, result, TARN_MAGIC_tied, nullptr, 0);
    }
    /* the result outlives the stack it was returned on */
    result = Tarn_sv_mortalcopy(result);
    Tarn_pop_stackinfo();
    LEAVE;
    base[1] = result;
    TL_stack_sp = base + 1;
    return TL_op->op_next;
}
