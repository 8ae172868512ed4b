// pp_method.cpp: method calls at run time: the invocant's class (objects, class names through the class
// name cache, filehandle names), the method found through the class's method cache or the full lookup.
#include "tarn.h"

/* A class's generation of cached lookups; its method-resolution record is made on first use. */
static U32 S_cache_gen(HV *stash)
{
    struct linorder_meta *meta = HvAUX(stash)->xhv_linorder_meta;
    if (!meta)
        meta = Tarn_linorder_meta_init(stash);
    return meta->cache_gen;
}

TARN_NORETURN static void S_no_package(SV *meth, SV *sv)
{
    Tarn_croak("Can't call method \"%-p\" %s", meth,
               SvOK(sv) ? "without a package or object reference" : "on an undefined value");
}

/* A class name starts like an identifier; a UTF-8 one with a character that can continue one, not a digit. */
static bool S_names_package(SV *sv, const char *packname)
{
    const U8 first = (U8)packname[0];
    if (first >= 0xC0 && first <= 0xFD && SvUTF8(sv) && !IN_BYTES)
        return Tarn_is_utf8_idcont((const U8 *)packname) && !Tarn_is_utf8_digit((const U8 *)packname);
    return isIDFIRST(first);
}

/* The object's or class's method: a code value, or what the full lookup gives in place of a glob (yes for
   a missing import or unimport, which the call ignores). `last` is the top slot of the call's arguments;
   a call without them has no invocant. hashp: the precomputed hash of a constant name, which allows a
   look into the class's own method cache first. */
static SV *S_method_common(SV *meth, const U32 *hashp, SV **last)
{
    SV **const invocant = TL_stack_base + TOPMARK + 1;
    SV *const sv = invocant <= last ? *invocant : nullptr;
    SV *ob = nullptr;
    HV *stash = nullptr;
    SV *packsv = nullptr;

    if (!sv)
        Tarn_croak("Can't call method \"%-p\" on an undefined value", meth);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);

    if (SvROK(sv)) {
        ob = SvRV(sv);
    } else {
        STRLEN packlen = 0;
        /* Get magic has run: the string is read without running it again. */
        const char *const packname = !SvOK(sv) ? nullptr
                                     : SvPOK(sv)
                                         ? (packlen = SvCUR(sv), SvPVX_const(sv))
                                         : Tarn_sv_2pv_flags(sv, &packlen, SVarg_CONST_RESULT);
        if (!packname)
            S_no_package(meth, sv);

        /* A class met before. */
        if (const HE *const he = (const HE *)Tarn_hv_common(TL_stashcache, sv, nullptr, 0, 0, 0, nullptr, 0)) {
            stash = (HV *)(intptr_t)SvIV(HeVAL(he));
            goto fetch;
        }

        /* A filehandle's name: its glob is the object. */
        if (GV *const iogv = Tarn_gv_fetchsv(sv, 0, SVt_PVIO);
            iogv && SvTYPE(iogv) == SVt_PVGV && isGV_with_GP(iogv) && GvIOp(iogv)) {
            ob = MUTABLE_SV(iogv);
            *invocant = Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(iogv)));
            goto object;
        }

        /* Otherwise it must read like a package name. */
        if (!S_names_package(sv, packname))
            S_no_package(meth, sv);
        stash = Tarn_gv_stashpvn(packname, (U32)packlen, 0);
        if (stash)
            (void)hv_store(TL_stashcache, packname, (I32)packlen, Tarn_newSViv((IV)(intptr_t)stash), 0);
        else
            packsv = sv; /* the full lookup reports the unknown package */
        goto fetch;
    }

object:
    /* A glob that is not blessed itself stands for its handle. */
    if (ob && !SvOBJECT(ob) && isGV_with_GP(ob) && GvIOp(MUTABLE_GV(ob)) && SvOBJECT(GvIOp(MUTABLE_GV(ob))))
        ob = MUTABLE_SV(GvIOp(MUTABLE_GV(ob)));
    if (!ob || !SvOBJECT(ob)) {
        const char *const name = SvPV_nolen_const(meth);
        /* The universal DOES asks isa under a marked name: the error names what the script called. */
        const bool does = (SvFLAGS(meth) & (SVp_POK | SVp_SCREAM)) == (SVp_POK | SVp_SCREAM) && strEQ(name, "isa");
        Tarn_croak("Can't call method \"%s\" on unblessed reference", does ? "DOES" : name);
    }
    stash = SvSTASH(ob);

fetch:
    /* A real definition in the class itself, or a lookup cached there that is still current. */
    if (hashp && stash) {
        const HE *const he = (const HE *)Tarn_hv_common(stash, meth, nullptr, 0, 0, 0, nullptr, *hashp);
        if (he) {
            GV *const gv = MUTABLE_GV(HeVAL(he));
            if (SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvCV(gv)
                && (!GvCVGEN(gv) || (HvHAS_AUX(stash) && GvCVGEN(gv) == S_cache_gen(stash) + TL_sub_generation)))
                return MUTABLE_SV(GvCV(gv));
        }
    }

    GV *const gv = Tarn_gv_fetchmethod_flags(stash ? stash : MUTABLE_HV(packsv), SvPV_nolen_const(meth),
                                             GVarg_AUTOLOAD | GVarg_CROAK);
    return SvTYPE(gv) == SVt_PVGV ? MUTABLE_SV(GvCV(gv)) : MUTABLE_SV(gv);
}

OP *Tarn_pp_method(void)
{
    dSP;
    SV *const sv = TOPs;
    /* A code reference as the method: called as it is, without a lookup. */
    if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV) {
        SETs(SvRV(sv));
        return TL_op->op_next;
    }
    SV *const cv = S_method_common(sv, nullptr, sp - 1);
    SPAGAIN;
    SETs(cv);
    return TL_op->op_next;
}

OP *Tarn_pp_method_named(void)
{
    dSP;
    SV *const meth = cSVOPx(TL_op)->op_sv;
    /* A name made elsewhere than as a shared key carries no hash: then the full lookup alone. */
    U32 hash = 0;
    const U32 *hashp = nullptr;
    if (SvIsCOW_shared_hash(meth) && !SvLEN(meth)) {
        hash = SvSHARED_HASH(meth);
        hashp = &hash;
    }
    SV *const cv = S_method_common(meth, hashp, sp);
    SPAGAIN;
    XPUSHs(cv);
    PUTBACK;
    return TL_op->op_next;
}
