// sv_ref.cpp: references and objects: type names of referents, object tests, new references and the
// setref family, blessing, dropping references, glob copies made plain, taint bits, reset, and values
// turned into handles or subs.
#include "tarn.h"
#include "op_build.h"
#include "pp.h"

// Classifies referents, attaches and blesses them, and lets them go again. Tarn_newSVrv is the
// base of the setref functions: it empties the holder, hangs a new referent on it and blesses that
// through Tarn_sv_bless, and the wrapper then stores the content. A strong reference owns one
// count on its target, which Tarn_sv_unref_flags gives back; a weak one owns only a backreference
// entry. Class and magic need a body of at least SVt_PVMG, so the code upgrades or tests the type
// before touching them.
const char *Tarn_sv_reftype(const SV *sv, int ob)
{
    if (ob && SvOBJECT(sv)) {
        const char *name = SvSTASH(sv) ? HvNAME_get(SvSTASH(sv)) : nullptr;
        return name ? name : "__ANON__";
    }
    switch (SvTYPE(sv)) {
    case SVt_NULL:
    case SVt_IV:
    case SVt_NV:
    case SVt_PV:
    case SVt_PVIV:
    case SVt_PVNV:
    case SVt_PVMG:
        if (SvVOK(sv))
            return "VSTRING";
        if (SvROK(sv))
            return "REF";
        return "SCALAR";
    case SVt_BIND:
        return "BIND";
    case SVt_REGEXP:
        return "REGEXP";
    case SVt_PVGV:
        // A glob-typed value without a glob body is reported as a plain scalar.
        return isGV_with_GP(sv) ? "GLOB" : "SCALAR";
    case SVt_PVLV:
        if (SvROK(sv))
            return "REF";
        return (LvTYPE(sv) == 't' || LvTYPE(sv) == 'T') ? "SCALAR" : "LVALUE";
    case SVt_PVAV:
        return "ARRAY";
    case SVt_PVHV:
        return "HASH";
    case SVt_PVCV:
        return "CODE";
    case SVt_PVFM:
        return "FORMAT";
    case SVt_PVIO:
        return "IO";
    default:
        return "UNKNOWN";
    }
}

bool Tarn_sv_isobject(SV *sv)
{
    if (!sv)
        return false;
    // Get-magic runs before the test because it can change whether the value holds a reference.
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    return SvROK(sv) && SvOBJECT(SvRV(sv));
}

// Compares only the referent's own class name. Inheritance is not consulted, so an object of a
// derived class does not match its parent's name.
bool Tarn_sv_isa(SV *sv, const char *name)
{
    if (!sv)
        return false;
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (!SvROK(sv) || !SvOBJECT(SvRV(sv)))
        return false;
    const char *hvname = HvNAME_get(SvSTASH(SvRV(sv)));
    return hvname && strEQ(hvname, name);
}

// Returns the new, still undefined referent. Its single count belongs to rv, so the caller fills
// it but must not release it. A null classname leaves it unblessed.
SV *Tarn_newSVrv(SV *rv, const char *classname)
{
    SV *sv = Tarn_newSV(0);
    if (SvTHINKFIRST(rv))
        Tarn_sv_force_normal_flags(rv, SVarg_DROP_STRING);
    if (SvTYPE(rv) >= SVt_PVMG) {
        // Tarn_sv_clear tears down the whole body, magic included. The count is saved around it
        // because others may still hold rv.
        const U32 refcnt = SvREFCNT(rv);
        SvREFCNT(rv) = 0;
        Tarn_sv_clear(rv);
        SvFLAGS(rv) = 0;
        SvREFCNT(rv) = refcnt;
        Tarn_sv_upgrade(rv, SVt_IV);
    } else if (SvTYPE(rv) < SVt_PV) {
        if (SvTYPE(rv) != SVt_IV)
            Tarn_sv_upgrade(rv, SVt_IV);
    } else if (SvPVX(rv)) {
        // The chopped start is undone first, since only the block's real start may be freed. A
        // zero SvLEN marks a buffer that the value does not own.
        if (SvOOK(rv))
            Tarn_sv_backoff(rv);
        if (SvLEN(rv))
            Safefree(SvPVX(rv));
        SvCUR_set(rv, 0);
        SvLEN_set(rv, 0);
    }
    SvFLAGS(rv) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8);
    if (SvOOK(rv))
        Tarn_sv_backoff(rv);
    SvRV_set(rv, sv);
    SvROK_on(rv);
    if (classname) {
        HV *const stash = Tarn_gv_stashpv(classname, GVarg_ADD);
        (void)Tarn_sv_bless(rv, stash);
    }
    return sv;
}

// A null pv makes rv undefined and ignores classname, so no referent is created.
SV *Tarn_sv_setref_pv(SV *rv, const char *classname, void *pv)
{
    if (!pv) {
        Tarn_sv_setsv_flags(rv, &TL_sv_undef, SVarg_GET_MAGIC);
        if (SvSMAGICAL(rv))
            Tarn_mg_set(rv);
    } else {
        // The address is kept as an integer, so dropping the referent does not free the memory
        // behind it.
        Tarn_sv_setiv(Tarn_newSVrv(rv, classname), (IV)(UV)pv);
    }
    return rv;
}

SV *Tarn_sv_setref_iv(SV *rv, const char *classname, IV iv)
{
    Tarn_sv_setiv(Tarn_newSVrv(rv, classname), iv);
    return rv;
}

SV *Tarn_sv_setref_uv(SV *rv, const char *classname, UV uv)
{
    Tarn_sv_setuv(Tarn_newSVrv(rv, classname), uv);
    return rv;
}

SV *Tarn_sv_setref_nv(SV *rv, const char *classname, NV nv)
{
    Tarn_sv_setnv(Tarn_newSVrv(rv, classname), nv);
    return rv;
}

// Copies the n bytes. Unlike Tarn_sv_setref_pv, a null pv still leaves rv a reference, to an
// undefined value.
SV *Tarn_sv_setref_pvn(SV *rv, const char *classname, const char *pv, STRLEN n)
{
    Tarn_sv_setpvn(Tarn_newSVrv(rv, classname), pv, n);
    return rv;
}

// The class is recorded on the referent, so every reference to it sees the change. Returns the
// same reference.
SV *Tarn_sv_bless(SV *sv, HV *stash)
{
    if (!SvROK(sv))
        Tarn_croak("Can't bless non-reference value");
    SV *tmpRef = SvRV(sv);
    if (SvFLAGS(tmpRef) & (SVs_OBJECT | SVf_READONLY)) {
        // Read-only together with fake marks a shared key, which can be given its own buffer.
        // Other read-only values are refused below.
        if (SvREADONLY(tmpRef) && SvFAKE(tmpRef))
            Tarn_sv_force_normal_flags(tmpRef, 0);
        if (SvREADONLY(tmpRef))
            Tarn_croak("%s", TL_no_modify);
        // Reblessing first takes back the old class's count and stash reference, so TL_sv_objcount
        // ends unchanged. Handles are left out of that count both here and below.
        if (SvOBJECT(tmpRef)) {
            if (SvTYPE(tmpRef) != SVt_PVIO)
                --TL_sv_objcount;
            SvREFCNT_dec(SvSTASH(tmpRef));
        }
    }
    SvOBJECT_on(tmpRef);
    if (SvTYPE(tmpRef) != SVt_PVIO)
        ++TL_sv_objcount;
    // Must precede the stash store, because smaller bodies have no stash field.
    SvUPGRADE(tmpRef, SVt_PVMG);
    SvSTASH(tmpRef) = stash ? (HV *)SvREFCNT_inc(stash) : nullptr;

    // Set or cleared on each blessing, so moving from an overloaded class to a plain one leaves no
    // stale flag.
    if (TL_amagic_generation && Tarn_Gv_AMupdate(stash, false))
        SvFLAGS(tmpRef) |= SVf_AMAGIC;
    else
        SvFLAGS(tmpRef) &= ~(U32)SVf_AMAGIC;

    if (SvSMAGICAL(tmpRef) && (Tarn_mg_find(tmpRef, TARN_MAGIC_ext) || Tarn_mg_find(tmpRef, TARN_MAGIC_uvar)))
        Tarn_mg_set(tmpRef);
    return sv;
}

// The caller must know that ref holds a reference, as SvRV is read unchecked.
void Tarn_sv_unref_flags(SV *ref, U32 flags)
{
    SV *const target = SvRV(ref);
    // A weak reference holds no count, so the target's count must stay untouched.
    if (SvWEAKREF(ref)) {
        Tarn_sv_del_backref(target, ref);
        SvFLAGS(ref) &= ~(U32)(SVf_ROK | SVf_WEAKREF);
        SvRV_set(ref, nullptr);
        return;
    }
    // Emptied before the count drops, so that whatever freeing the target sets off no longer finds
    // it through ref.
    SvRV_set(ref, nullptr);
    SvROK_off(ref);
    /* A referent whose last count this was lives to the end of the statement, unless asked otherwise. */
    if (SvREFCNT(target) != 1 || (flags & SVarg_UNREF_NOW))
        SvREFCNT_dec(target);
    else
        Tarn_sv_2mortal(target);
}

void Tarn_sv_untaint(SV *sv)
{
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        MAGIC *const mg = Tarn_mg_find(sv, TARN_MAGIC_taint);
        // Clears only the low bit and keeps the magic entry; Tarn_sv_tainted reads that same bit,
        // so the entry alone does not mean tainted.
        if (mg)
            mg->mg_len &= ~1;
    }
}

bool Tarn_sv_tainted(SV *sv)
{
    if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        const MAGIC *const mg = Tarn_mg_find(sv, TARN_MAGIC_taint);
        if (mg && (mg->mg_len & 1))
            return true;
    }
    return false;
}

// An empty s rearms the stash's match ops by clearing PMf_USED. Otherwise s lists first characters
// of the variable names to clear, with ranges.
void Tarn_sv_reset(const char *s, HV *stash)
{
    if (!stash)
        return;
    if (!*s) {
        MAGIC *mg = Tarn_mg_find((SV *)stash, TARN_MAGIC_symtab);
        if (mg) {
            PMOP **pmp = (PMOP **)mg->mg_ptr;
            // mg_len counts bytes, so the end is found before the cast: 16 bytes hold two 8-byte
            // pointers.
            PMOP *const *const end = (PMOP **)(mg->mg_ptr + mg->mg_len);
            for (; pmp < end; pmp++)
                (*pmp)->op_pmflags &= ~PMf_USED;
        }
        return;
    }
    if (!HvARRAY(stash))
        return;
    bool todo[256];
    memset(todo, 0, sizeof todo);
    while (*s) {
        const U8 i = (U8)*s;
        U8 max = i;
        // For "a-cX" the first pass marks a, b and c, and the second marks X.
        if (s[1] == '-') {
            s += 2;
            max = (U8)*s;
        }
        // The counter is wider than a byte, so a range ending at 255 still stops.
        for (unsigned c = i; c <= max; c++)
            todo[c] = true;
        // After "a-" s already stands on the terminator, and one more step would leave the string.
        if (!*s)
            break;
        s++;
    }
    for (STRLEN bucket = 0; bucket <= HvMAX(stash); bucket++) {
        for (HE *entry = HvARRAY(stash)[bucket]; entry; entry = HeNEXT(entry)) {
            if (!todo[(U8)*HeKEY(entry)])
                continue;
            GV *const gv = (GV *)HeVAL(entry);
            if (SvTYPE(gv) != SVt_PVGV || !GvGP(gv))
                continue;
            SV *const sv = GvSV(gv);
            if (sv) {
                if (SvTHINKFIRST(sv)) {
                    if (!SvREADONLY(sv) && SvROK(sv))
                        Tarn_sv_unref_flags(sv, 0);
                    continue;
                }
                SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV | SVf_UTF8);
                if (SvOOK(sv))
                    Tarn_sv_backoff(sv);
                if (SvTYPE(sv) >= SVt_PV && SvPVX(sv)) {
                    // The buffer is kept for reuse; only its contents go.
                    SvCUR_set(sv, 0);
                    *SvPVX(sv) = '\0';
                    if (TL_tainting && TL_tainted)
                        Tarn_sv_magic(sv, nullptr, TARN_MAGIC_taint, nullptr, 0);
                }
            }
            if (GvAV(gv))
                Tarn_av_clear(GvAV(gv));
            // A hash with a name is a package's symbol table and must not be emptied.
            if (GvHV(gv) && !HvNAME_get(GvHV(gv))) {
                Tarn_hv_clear(GvHV(gv));
                // The process environment has to follow its hash.
                if (gv == TL_envgv)
                    Tarn_my_clearenv();
            }
        }
    }
}

IO *Tarn_sv_2io(SV *sv)
{
    switch (SvTYPE(sv)) {
    case SVt_PVIO:
        return (IO *)sv;
    case SVt_PVGV:
        if (isGV_with_GP(sv)) {
            IO *io = GvIOp(sv);
            if (!io)
                Tarn_croak("Bad filehandle: %s", GvNAME(sv));
            return io;
        }
        /* FALLTHROUGH */
    default:
        if (!SvOK(sv))
            Tarn_croak("Can't use an undefined value as %s reference", "filehandle");
        if (SvROK(sv))
            return Tarn_sv_2io(SvRV(sv));
        // Looks the name up without creating a glob, so an unknown name croaks below.
        GV *gv = Tarn_gv_fetchsv(sv, 0, SVt_PVIO);
        IO *io = gv && isGV_with_GP(gv) ? GvIOp(gv) : nullptr;
        if (!io)
            Tarn_croak("Bad filehandle: %-p", sv);
        return io;
    }
}

// Each return sets both *st and *gvp, to null where there is none. A nonzero lref has a missing
// sub declared.
CV *Tarn_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref)
{
    GV *gv = nullptr;
    CV *cv = nullptr;
    if (!sv) {
        *st = nullptr;
        *gvp = nullptr;
        return nullptr;
    }
    switch (SvTYPE(sv)) {
    case SVt_PVCV:
        *st = CvSTASH(sv);
        *gvp = nullptr;
        return (CV *)sv;
    case SVt_PVHV:
    case SVt_PVAV:
        *st = nullptr;
        *gvp = nullptr;
        return nullptr;
    case SVt_PVGV:
        if (isGV_with_GP(sv)) {
            gv = (GV *)sv;
            *gvp = gv;
            *st = GvEGV(gv) ? GvSTASH(GvEGV(gv)) : GvSTASH(gv);
            goto fix_gv;
        }
        /* FALLTHROUGH */
    default:
        if (SvROK(sv)) {
            if (SvGMAGICAL(sv))
                Tarn_mg_get(sv);
            // Overloading may supply another reference, so the target is read only afterwards.
            sv = Tarn_amagic_deref_call(sv, OVL_to_cv);
            SV *target = SvRV(sv);
            if (SvTYPE(target) == SVt_PVCV) {
                cv = (CV *)target;
                *gvp = nullptr;
                *st = CvSTASH(cv);
                return cv;
            }
            if (isGV_with_GP(target)) {
                gv = (GV *)target;
            } else {
                Tarn_croak("Not a subroutine reference");
            }
        } else if (isGV_with_GP(sv)) {
            if (SvGMAGICAL(sv))
                Tarn_mg_get(sv);
            gv = (GV *)sv;
        } else {
            gv = Tarn_gv_fetchsv(sv, lref, SVt_PVCV);
        }
        *gvp = gv;
        if (!gv || !isGV_with_GP(gv)) {
            *st = nullptr;
            return nullptr;
        }
        *st = GvEGV(gv) ? GvSTASH(GvEGV(gv)) : GvSTASH(gv);
    fix_gv:
        // A sub with nonzero GvCVGEN does not count as the glob's own, so it is declared here or
        // reported as null below.
        if (lref && !(GvCV(gv) && !GvCVGEN(gv))) {
            Tarn_push_scope();
            SV *tmpsv = Tarn_newSV(0);
            Tarn_gv_efullname4(tmpsv, gv, nullptr, true);
            /* The definition unwinds the save stack only down to where its own compile began. */
            const I32 floor = Tarn_start_subparse(0, 0);
            (void)Tarn_newSUB(floor, Tarn_newSVOP(OP_CONST, 0, tmpsv), nullptr, nullptr);
            Tarn_pop_scope();
            if (!(GvCV(gv) && !GvCVGEN(gv)))
                Tarn_croak("Unable to create sub named \"%-p\"", SvOK(sv) ? sv : &TL_sv_no);
        }
        return GvCVGEN(gv) ? nullptr : GvCV(gv);
    }
}
