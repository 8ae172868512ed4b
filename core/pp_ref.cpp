// pp_ref.cpp: the run-time functions that make references, follow them and name things by reference: glob,
// scalar and code dereferences, symbolic names, lexical aggregates, reference constructors, ref and bless,
// glob elements, array length proxies, pos, prototypes and the empty statement.
#include "tarn.h"
#include "overload.h"

const char TL_no_usym[] = "Can't use an undefined value as %s reference";
const char TL_no_localize_ref[] = "Can't localize through a reference";
static const char S_no_symref_sv[] = "Can't use string (\"%-32p\"%s) as %s ref while \"strict refs\" in use";

/* The compiler copies "strict refs" into this private bit of the dereference ops. */
#define PP_STRICT_REFS(o) ((o)->op_private & HINT_STRICT_REFS)

/* ---- Shared steps. ---- */

/* Follows overloaded dereference (method slot `method`) from a reference until a reference that is not
   overloaded, or one the method hands back unchanged. The caller has put the stack back: a method runs
   script code. */
SV *Tarn_amagic_deref_call(SV *ref, int method)
{
    while (SvAMAGIC(ref)) {
        SV *const tmpsv = Tarn_amagic_call(ref, &TL_sv_undef, method, OVLcall_NORIGHT | OVLcall_UNARY);
        if (!tmpsv)
            break;
        if (!SvROK(tmpsv))
            Tarn_croak("Overloaded dereference did not return a reference");
        if (tmpsv == ref || SvRV(tmpsv) == SvRV(ref)) {
            ref = tmpsv;
            break;
        }
        ref = tmpsv;
    }
    return ref;
}

/* Dies for a string used as a reference under "strict refs": the string is cut to 32 bytes and "..."
   says that it was. */
static TARN_NORETURN void S_die_symref(SV *sv, const char *what)
{
    STRLEN len;
    (void)Tarn_sv_2pv_flags(sv, &len, 0);
    Tarn_die(S_no_symref_sv, sv, len > 32 ? "..." : "", what);
}

GV *Tarn_softref2xv(SV *sv, const char *what, svtype type, SV ***spp)
{
    OP *const op = TL_op;
    /* Lookups may load code that moves the stack: the slot is kept as an offset. */
    const SSize_t off = *spp - TL_stack_base;
    GV *gv;
    if (PP_STRICT_REFS(op)) {
        if (SvOK(sv))
            S_die_symref(sv, what);
        Tarn_die(TL_no_usym, what);
    }
    if (!SvOK(sv)) {
        if (op->op_flags & OPf_REF)
            Tarn_die(TL_no_usym, what);
        if (Tarn_ckwarn(WARN_UNINITIALIZED))
            Tarn_report_uninit(sv);
        if (type != SVt_PV && OP_GIMME(op) == G_ARRAY) {
            *spp = TL_stack_base + off - 1; /* an empty list */
        }
        else {
            *spp = TL_stack_base + off;
            **spp = &TL_sv_undef;
        }
        TL_stack_sp = *spp;
        return nullptr;
    }
    if ((op->op_flags & OPf_SPECIAL) && !(op->op_flags & OPf_MOD)) {
        /* defined and the like: a missing name is not created, unless it is one that gets magic */
        gv = Tarn_gv_fetchsv(sv, 0, type);
        if (!gv && Tarn_is_gv_magical_sv(sv, 0))
            gv = Tarn_gv_fetchsv(sv, GVarg_ADD, type);
        if (!gv) {
            *spp = TL_stack_base + off;
            **spp = &TL_sv_undef;
            TL_stack_sp = *spp;
            return nullptr;
        }
    }
    else {
        gv = Tarn_gv_fetchsv(sv, GVarg_ADD, type);
    }
    *spp = TL_stack_base + off;
    TL_stack_sp = *spp;
    return gv;
}

/* ---- The empty statement. ---- */

OP *Tarn_pp_stub(void)
{
    dSP;
    if (OP_GIMME(TL_op) == G_SCALAR)
        XPUSHs(&TL_sv_undef);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- Globs. ---- */

/* Makes the undefined value sv a reference to a new glob, for open(my $fh, ...) and the like: the glob
   is named after the lexical when the compiler left its name in the op's target. */
static void S_vivify_glob(SV *sv, const OP *op)
{
    GV *gv;
    if (op->op_targ) {
        STRLEN len;
        const char *const name = Tarn_sv_2pv_flags(TL_curpad[op->op_targ], &len, 0);
        gv = (GV *)Tarn_newSV(0);
        Tarn_gv_init(gv, CopSTASH(TL_curcop), name, len, 0);
    }
    else {
        /* The stash keeps its count on a generated glob; the reference takes one of its own. */
        HV *const stash = CopSTASH(TL_curcop);
        const char *const pack = stash && HvNAME_get(stash) ? HvNAME_get(stash) : "main";
        gv = (GV *)SvREFCNT_inc(Tarn_newGVgen(pack));
    }
    if (SvTYPE(sv) < SVt_IV) {
        Tarn_sv_upgrade(sv, SVt_IV);
    }
    else if (SvTYPE(sv) >= SVt_PV && SvPVX(sv)) {
        if (SvOOK(sv))
            Tarn_sv_backoff(sv);
        if (SvLEN(sv))
            Safefree(SvPVX(sv));
        SvPV_set(sv, nullptr);
        SvCUR_set(sv, 0);
        SvLEN_set(sv, 0);
    }
    SvOK_off(sv);
    SvRV_set(sv, (SV *)gv);
    SvROK_on(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

OP *Tarn_pp_rv2gv(void)
{
    dSP;
    OP *const op = TL_op;
    SV *sv = TOPs;
    if (!SvROK(sv) && !isGV_with_GP(sv) && SvGMAGICAL(sv)) {
        PUTBACK;
        Tarn_mg_get(sv);
        SPAGAIN;
    }
    if (!SvROK(sv) && !isGV_with_GP(sv)) {
        if (!SvOK(sv) && sv != &TL_sv_undef) {
            if (SvREADONLY(sv))
                Tarn_croak("%s", TL_no_modify);
            if (!(op->op_private & OPpDEREF)) {
                if ((op->op_flags & OPf_REF) || PP_STRICT_REFS(op))
                    Tarn_die(TL_no_usym, "a symbol");
                if (Tarn_ckwarn(WARN_UNINITIALIZED)) {
                    PUTBACK;
                    Tarn_report_uninit(sv);
                    SPAGAIN;
                }
                SETs(&TL_sv_undef);
                return op->op_next;
            }
            PUTBACK;
            S_vivify_glob(sv, op);
            SPAGAIN;
        }
        else if ((op->op_flags & OPf_SPECIAL) && !(op->op_flags & OPf_MOD)) {
            PUTBACK;
            GV *gv = Tarn_gv_fetchsv(sv, 0, SVt_PVGV);
            if (!gv && Tarn_is_gv_magical_sv(sv, 0))
                gv = Tarn_gv_fetchsv(sv, GVarg_ADD, SVt_PVGV);
            SPAGAIN;
            if (!gv) {
                SETs(&TL_sv_undef);
                return op->op_next;
            }
            sv = (SV *)gv;
        }
        else {
            if (PP_STRICT_REFS(op))
                S_die_symref(sv, "a symbol");
            /* a code reference assigned to *{"name"} is stored by the assignment itself */
            if ((op->op_private & (OPpLVAL_INTRO | OPpDONT_INIT_GV)) == OPpDONT_INIT_GV)
                return op->op_next;
            PUTBACK;
            sv = (SV *)Tarn_gv_fetchsv(sv, GVarg_ADD, SVt_PVGV);
            SPAGAIN;
        }
    }
    if (SvROK(sv)) {
        PUTBACK;
        sv = SvRV(Tarn_amagic_deref_call(sv, OVL_to_gv));
        SPAGAIN;
        if (SvTYPE(sv) == SVt_PVIO) {
            /* A bare handle is wrapped in a nameless temporary glob. */
            GV *const gv = (GV *)Tarn_sv_newmortal();
            Tarn_gv_init(gv, nullptr, "", 0, 0);
            GvIOp(gv) = (IO *)SvREFCNT_inc(sv);
            sv = (SV *)gv;
        }
        else if (!isGV_with_GP(sv)) {
            Tarn_die("Not a GLOB reference");
        }
    }
    if (op->op_private & OPpLVAL_INTRO) {
        PUTBACK;
        Tarn_save_gp((GV *)sv, !(op->op_flags & OPf_SPECIAL));
        SPAGAIN;
    }
    SETs(sv);
    PUTBACK;
    return op->op_next;
}

/* ---- Scalars. ---- */

OP *Tarn_pp_rv2sv(void)
{
    dSP;
    OP *const op = TL_op;
    SV *sv = TOPs;
    GV *gv = nullptr;
    if (!SvROK(sv) && !isGV_with_GP(sv) && SvGMAGICAL(sv)) {
        PUTBACK;
        Tarn_mg_get(sv);
        SPAGAIN;
    }
    if (SvROK(sv)) {
        PUTBACK;
        sv = SvRV(Tarn_amagic_deref_call(sv, OVL_to_sv));
        SPAGAIN;
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
        case SVt_PVHV:
        case SVt_PVCV:
        case SVt_PVFM:
        case SVt_PVIO:
            Tarn_die("Not a SCALAR reference");
        default:
            break;
        }
    }
    else {
        gv = (GV *)sv;
        if (!isGV_with_GP(gv)) {
            PUTBACK;
            gv = Tarn_softref2xv(sv, "a SCALAR", SVt_PV, &sp);
            if (!gv)
                return op->op_next;
        }
        if (!GvSV(gv)) {
            PUTBACK;
            Tarn_gv_add_by_type(gv, SVt_NULL);
            SPAGAIN;
        }
        sv = GvSV(gv);
    }
    if (op->op_flags & OPf_MOD) {
        if (op->op_private & OPpLVAL_INTRO) {
            PUTBACK;
            if (cUNOPx(op)->op_first->op_type == OP_NULL)
                sv = Tarn_save_scalar((GV *)TOPs); /* the glob itself was on the stack */
            else if (gv)
                sv = Tarn_save_scalar(gv);
            else
                Tarn_croak("%s", TL_no_localize_ref);
            SPAGAIN;
        }
        else if (op->op_private & OPpDEREF) {
            PUTBACK;
            (void)Tarn_vivify_ref(sv, op->op_private & OPpDEREF);
            SPAGAIN;
        }
    }
    SETs(sv);
    PUTBACK;
    return op->op_next;
}
