// gv_meth.cpp: method lookup: the method cache in the class's globs with its generation stamps, inherited
// lookup along the class linearisation, SUPER and AUTOLOAD.
#include "tarn.h"

/* ---- Method lookup. ---- */

static GV *S_stash_glob(HV *stash, const char *name, STRLEN len, bool create)
{
    // With create set, a missing name gets a new slot holding an empty scalar, which the code
    // below turns into a glob. Without it a missing name stays missing, though an existing entry
    // that is not yet a glob is still converted.
    SV **gvp = (SV **)Tarn_hv_common_key_len(stash, name, (I32)len, create ? (HVACT_LVALUE | HVACT_SLOT) : HVACT_SLOT,
                                             nullptr, 0);
    if (!gvp || *gvp == &TL_sv_undef)
        return nullptr;
    GV *gv = (GV *)*gvp;
    if (SvTYPE(gv) != SVt_PVGV)
        Tarn_gv_init(gv, stash, name, len, true);
    return gv;
}

// False for a sub that is declared but has no body. Such a stub is still found by lookup, but it
// is not cached and cannot serve as AUTOLOAD.
static bool S_cv_is_real(const CV *cv)
{
    return CvROOT(cv) || (CvFLAGS(cv) & CVf_ISXSUB);
}

// Keeps an inherited method in the glob of the class that was searched. The non-zero stamp marks
// it as a borrowed copy; a method the class defines itself has stamp 0. A glob body shared with
// other globs is left alone, or the copy would show up through them too.
static void S_cache_method(GV *topgv, CV *cand_cv, U32 topgen_cmp)
{
    if (topgv && GvGP(topgv)->gp_refcnt == 1 && S_cv_is_real(cand_cv)) {
        SvREFCNT_dec(GvCV(topgv));
        GvCV(topgv) = (CV *)SvREFCNT_inc(cand_cv);
        GvCVGEN(topgv) = topgen_cmp;
    }
}

// Returns the glob holding the method, or null. A level of 0 or more creates a glob for the name
// in the class, so that hits and misses can be recorded there; a negative level only uses one that
// exists. Levels 0 and -1 also fall back to UNIVERSAL.
GV *Tarn_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level)
{
    bool create = level >= 0;
    if (!stash) {
        create = false;
        stash = Tarn_gv_stashpvn("UNIVERSAL", 9, 0);
        if (!stash)
            return nullptr;
    }
    const char *const hvname = HvNAME_get(stash);
    if (!hvname)
        Tarn_croak("Can't use anonymous symbol table for method lookup");
    struct linorder_meta *const meta = HvLINORDERMETA(stash);
    // A change of either counter outdates the stamps made before it. With cache_gen 3 and
    // TL_sub_generation 5 the stamp is 8; once either goes up by one, the sum is 9 and a glob
    // stamped 8 no longer matches.
    const U32 topgen_cmp = meta->cache_gen + TL_sub_generation;

    GV *const topgv = S_stash_glob(stash, name, len, create);
    if (topgv) {
        CV *const cand_cv = GvCV(topgv);
        if (cand_cv) {
            if (!GvCVGEN(topgv) || GvCVGEN(topgv) == topgen_cmp)
                return topgv;
            // An outdated copy: its reference is dropped and the stamp goes back to 0, so that the
            // glob reads as empty before the search starts again.
            SvREFCNT_dec(cand_cv);
            GvCV(topgv) = nullptr;
            GvCVGEN(topgv) = 0;
        } else if (GvCVGEN(topgv) == topgen_cmp) {
            // A current stamp without a sub records an earlier failed search, so the walk is
            // skipped.
            return nullptr;
        }
    }

    const I32 hvnamelen = HvNAMELEN_get(stash);
    AV *linear_av;
    // For "Foo::SUPER" (10 characters) the first 3 give "Foo", whose linearisation is walked
    // instead. As the loop skips element 0, Foo itself is passed over and the search begins at its
    // parents.
    if (hvnamelen >= 7 && memEQ(hvname + hvnamelen - 7, "::SUPER", 7)) {
        HV *const basestash = Tarn_gv_stashpvn(hvname, (U32)(hvnamelen - 7), GVarg_ADD);
        linear_av = Tarn_linorder_get_linear_isa(basestash);
    } else {
        linear_av = Tarn_linorder_get_linear_isa(stash);
    }

    // Element 0 is the class itself, already checked through topgv.
    for (SSize_t i = 1; i <= AvFILLp(linear_av); i++) {
        SV *const linear_sv = AvARRAY(linear_av)[i];
        STRLEN clen;
        const char *cname = Tarn_sv_2pv_flags(linear_sv, &clen, 0);
        HV *const cstash = Tarn_gv_stashpvn(cname, (U32)clen, 0);
        if (!cstash) {
            if (Tarn_ckwarn(WARN_SYNTAX))
                Tarn_warner(WARN_SYNTAX, "Can't locate package %-p for @%s::ISA", linear_sv, hvname);
            continue;
        }
        GV *const candidate = S_stash_glob(cstash, name, len, false);
        if (!candidate)
            continue;
        CV *const cand_cv = GvCV(candidate);
        // A stamped sub here is only the ancestor's own cached copy and may be outdated, so just
        // stamp 0 counts as a definition.
        if (cand_cv && !GvCVGEN(candidate)) {
            S_cache_method(topgv, cand_cv, topgen_cmp);
            return candidate;
        }
    }

    if (level == 0 || level == -1) {
        // Level 1 keeps the inner call from coming back to this branch, so the recursion is one
        // deep.
        GV *const candidate = Tarn_gv_fetchmeth(nullptr, name, len, 1);
        if (candidate) {
            S_cache_method(topgv, GvCV(candidate), topgen_cmp);
            return candidate;
        }
    }

    // Records the miss: topgv holds no sub by now, and the stamp makes the next lookup return null
    // early until a counter changes.
    if (topgv && GvGP(topgv)->gp_refcnt == 1)
        GvCVGEN(topgv) = topgen_cmp;
    return nullptr;
}

// When only an AUTOLOAD can answer, the result is the class's glob for the wanted name, not the
// AUTOLOAD glob, so callers cannot assume that it holds a sub.
GV *Tarn_gv_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level)
{
    GV *gv = Tarn_gv_fetchmeth(stash, name, len, level);
    if (gv)
        return gv;
    if (!stash)
        return nullptr;
    if (len == 8 && memEQ(name, "AUTOLOAD", 8))
        return nullptr;
    GV *const autogv = Tarn_gv_fetchmeth(stash, "AUTOLOAD", 8, 0);
    if (!autogv)
        return nullptr;
    CV *const cv = GvCV(autogv);
    if (!cv || !S_cv_is_real(cv))
        return nullptr;
    // The first lookup created no glob at a negative level. Repeating it at level 0 does, so the
    // non-creating fetch below finds one.
    if (level < 0)
        (void)Tarn_gv_fetchmeth(stash, name, len, 0);
    return S_stash_glob(stash, name, len, level >= 0);
}

/* The stash of "Pkg::SUPER", made on demand with an ISA holding the current package. */
static HV *S_gv_get_super_pkg(const char *name, I32 namelen)
{
    HV *stash = Tarn_gv_stashpvn(name, (U32)namelen, 0);
    if (stash)
        return stash;
    stash = Tarn_gv_stashpvn(name, (U32)namelen, GVarg_ADD);
    GV *const gv = S_stash_glob(stash, "ISA", 3, true);
    GvFLAGS(gv) |= GVf_MULTI;
    if (!GvAV(gv))
        GvAV(gv) = (AV *)Tarn_newSV_type(SVt_PVAV);
    AV *const superisa = GvAV(gv);
    Tarn_sv_magic((SV *)superisa, (SV *)gv, TARN_MAGIC_isa, nullptr, 0);
    const char *curpkg = HvNAME_get(CopSTASH(TL_curcop));
    // Tarn_gv_fetchmeth does not read this array for a "::SUPER" stash; it takes the parents from
    // the name before the suffix.
    Tarn_av_push(superisa, Tarn_newSVpv(curpkg ? curpkg : "main", 0));
    return stash;
}

// Finds the AUTOLOAD that will stand in for name, tells it which name was wanted, and returns its
// glob. A classname takes precedence over stash and leaves only UNIVERSAL to search.
GV *Tarn_gv_autoload4(HV *stash, SV *classname, const char *name, STRLEN len, I32 method)
{
    if (len == 8 && memEQ(name, "AUTOLOAD", 8))
        return nullptr;
    const char *packname = "";
    STRLEN packname_len = 0;
    if (classname) {
        packname = Tarn_sv_2pv_flags(classname, &packname_len, SVarg_GET_MAGIC);
        stash = nullptr;
    } else if (stash) {
        packname = HvNAME_get(stash);
        packname_len = (STRLEN)HvNAMELEN_get(stash);
    }
    GV *const gv = Tarn_gv_fetchmeth(stash, "AUTOLOAD", 8, 0);
    if (!gv)
        return nullptr;
    CV *const cv = GvCV(gv);
    if (!cv || !S_cv_is_real(cv))
        return nullptr;
    // A stamp or a foreign stash shows that the AUTOLOAD was inherited, which draws a warning for
    // plain function calls only.
    if (!method && (GvCVGEN(gv) || GvSTASH(gv) != stash)) {
        if (Tarn_ckwarn_d(WARN_DEPRECATED))
            Tarn_warner(WARN_DEPRECATED, "Use of inherited AUTOLOAD for non-method %.*s::%.*s() is deprecated",
                        (int)packname_len, packname, (int)len, name);
    }
    if (CvFLAGS(cv) & CVf_ISXSUB) {
        /* A native AUTOLOAD reads the name from its own string fields, borrowed for the call. */
        CvSTASH(cv) = stash;
        SvPV_set((SV *)cv, (char *)name);
        SvCUR_set((SV *)cv, len);
        return gv;
    }
    // The variable belongs to the package of the AUTOLOAD sub's own glob, which may be an ancestor
    // of the class searched.
    HV *const varstash = GvSTASH(CvGV(cv));
    Tarn_push_scope();
    GV *const vargv = S_stash_glob(varstash, "AUTOLOAD", 8, true);
    Tarn_pop_scope();
    if (!GvSV(vargv))
        GvSV(vargv) = Tarn_newSV(0);
    SV *const varsv = GvSV(vargv);
    // For class "Dog" and name "bark" the variable becomes "Dog::bark".
    Tarn_sv_setpvn(varsv, packname, packname_len);
    Tarn_sv_catpvn(varsv, "::", 2);
    Tarn_sv_catpvn(varsv, name, len);
    return gv;
}

GV *Tarn_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags)
{
    const char *const origname = name;
    const char *nsplit = nullptr;
    SV *const error_report = (SV *)stash;
    // The argument may be a plain scalar with a class name instead of a stash; it is then kept in
    // error_report for AUTOLOAD and the error text.
    const bool given_stash = SvTYPE(stash) >= SVt_PVHV;
    if (!given_stash)
        stash = nullptr;
    HV *ostash = stash;
    const char *nend;
    // The last separator wins. In "A::B::run" nsplit ends at index 4 and name at index 6, giving
    // package "A::B" and method "run".
    for (nend = name; *nend; nend++) {
        if (*nend == '\'') {
            nsplit = nend;
            name = nend + 1;
        } else if (*nend == ':' && nend[1] == ':') {
            nsplit = nend++;
            name = nend + 1;
        }
    }
    if (nsplit) {
        const I32 pkglen = (I32)(nsplit - origname);
        if (pkglen == 5 && memEQ(origname, "SUPER", 5)) {
            // SUPER is relative to the package of the running statement, not to the object's
            // class.
            const char *curpkg = HvNAME_get(CopSTASH(TL_curcop));
            SV *const tmp = Tarn_sv_2mortal(Tarn_newSVpvf("%s::SUPER", curpkg ? curpkg : "main"));
            stash = S_gv_get_super_pkg(SvPVX(tmp), (I32)SvCUR(tmp));
        } else {
            stash = Tarn_gv_stashpvn(origname, (U32)pkglen, 0);
            // "Foo::SUPER" is made on demand only if Foo already exists.
            if (!stash && pkglen >= 7 && memEQ(nsplit - 7, "::SUPER", 7)
                && Tarn_gv_stashpvn(origname, (U32)(pkglen - 7), 0))
                stash = S_gv_get_super_pkg(origname, pkglen);
        }
        ostash = stash;
    }

    GV *gv = Tarn_gv_fetchmeth(stash, name, (STRLEN)(nend - name), 0);
    if (!gv) {
        if (strEQ(name, "import") || strEQ(name, "unimport")) {
            // A missing import or unimport is not an error and never reaches AUTOLOAD. The result
            // is then no glob, so callers must compare it with TL_sv_yes before using it as one.
            gv = (GV *)&TL_sv_yes;
        } else if (flags & GVarg_AUTOLOAD) {
            gv = (nsplit || given_stash) ? Tarn_gv_autoload4(ostash, nullptr, name, (STRLEN)(nend - name), true)
                                         : Tarn_gv_autoload4(nullptr, error_report, name, (STRLEN)(nend - name), true);
        }
        if (!gv && (flags & GVarg_CROAK)) {
            if (stash) {
                Tarn_croak("Can't locate object method \"%s\" via package \"%.*s\"", name, (int)HvNAMELEN_get(stash),
                           HvNAME_get(stash));
            } else {
                STRLEN pkglen;
                const char *pkg;
                if (nsplit) {
                    pkg = origname;
                    pkglen = (STRLEN)(nsplit - origname);
                } else {
                    pkg = Tarn_sv_2pv_flags(error_report, &pkglen, SVarg_GET_MAGIC);
                }
                Tarn_croak("Can't locate object method \"%s\" via package \"%.*s\""
                           " (perhaps you forgot to load \"%.*s\"?)",
                           name, (int)pkglen, pkg, (int)pkglen, pkg);
            }
        }
    } else if ((flags & GVarg_AUTOLOAD) && gv != (GV *)&TL_sv_yes) {
        CV *const cv = GvCV(gv);
        if (!S_cv_is_real(cv)) {
            // A stub is autoloaded from the package that declared it, through the sub's home glob.
            // The found glob is used instead when the sub is anonymous, has no home glob, or that
            // glob now holds another sub.
            GV *stubgv = ((CvFLAGS(cv) & CVf_ANON) || !CvGV(cv) || GvCV(CvGV(cv)) != cv) ? gv : CvGV(cv);
            GV *const autogv = Tarn_gv_autoload4(GvSTASH(stubgv), nullptr, GvNAME(stubgv),
                                                 (STRLEN)GvNAMELEN(stubgv), stubgv != gv);
            // Without an AUTOLOAD the stub's glob is returned as found.
            if (autogv)
                gv = autogv;
        }
    }
    return gv;
}

GV *Tarn_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload)
{
    // GVarg_CROAK is not passed, so a failed lookup returns null instead of croaking.
    return Tarn_gv_fetchmethod_flags(stash, name, autoload ? GVarg_AUTOLOAD : 0);
}
