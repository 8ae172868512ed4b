// linorder.cpp: method lookup through class linearisations: the method cache in globs with its generation
// stamps, SUPER and AUTOLOAD, the registry of linearisation algorithms with the depth-first one, and the
// invalidation that follows changes to ISA arrays and methods.
#include "tarn.h"

static AV *S_linorder_get_linear_isa_dfs(HV *stash, U32 level);

static const struct linorder_alg dfs_alg = {S_linorder_get_linear_isa_dfs, "dfs", 3, 0, 0};

#define LINORDER_META(stash) (HvAUX(stash)->xhv_linorder_meta)

struct linorder_meta *Tarn_linorder_meta_init(HV *stash)
{
    struct linorder_meta *meta;
    Newxz(meta, 1, struct linorder_meta);
    meta->which = &dfs_alg;
    meta->cache_gen = 1;
    meta->pkg_gen = 1;
    LINORDER_META(stash) = meta;
    return meta;
}

static struct linorder_meta *S_meta(HV *stash)
{
    struct linorder_meta *meta = HvHAS_AUX(stash) ? LINORDER_META(stash) : nullptr;
    return meta ? meta : Tarn_linorder_meta_init(stash);
}

static U32 S_alg_hash(const struct linorder_alg *alg)
{
    return alg->hash ? alg->hash : Tarn_hash_oaat(alg->name, alg->length, (U32)TL_hash_seed);
}

/* ---- Per-algorithm data. ---- */

SV *Tarn_linorder_get_private_data(struct linorder_meta *smeta, const struct linorder_alg *which)
{
    if (!smeta->linear_all)
        return smeta->which == which ? smeta->linear_current : nullptr;
    const I32 klen = (which->kflags & HVhek_UTF8) ? -(I32)which->length : (I32)which->length;
    SV **svp = (SV **)Tarn_hv_common_key_len(smeta->linear_all, which->name, klen, HVACT_SLOT, nullptr,
                                             S_alg_hash(which));
    SV *data = svp ? *svp : nullptr;
    if (data && smeta->which == which)
        smeta->linear_current = data;
    return data;
}

SV *Tarn_linorder_set_private_data(struct linorder_meta *smeta, const struct linorder_alg *which, SV *data)
{
    if (!smeta->linear_all) {
        if (smeta->which == which) {
            SvREFCNT_dec(smeta->linear_current);
            smeta->linear_current = data;
            return data;
        }
        HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
        HvMAX(hv) = 1;
        smeta->linear_all = hv;
        if (smeta->linear_current) {
            const struct linorder_alg *cur = smeta->which;
            const I32 ck = (cur->kflags & HVhek_UTF8) ? -(I32)cur->length : (I32)cur->length;
            (void)Tarn_hv_common_key_len(hv, cur->name, ck, HVACT_STORE | HVACT_SLOT, smeta->linear_current,
                                         S_alg_hash(cur));
        }
    }
    if (smeta->which == which)
        smeta->linear_current = data;
    const I32 klen = (which->kflags & HVhek_UTF8) ? -(I32)which->length : (I32)which->length;
    if (!Tarn_hv_common_key_len(smeta->linear_all, which->name, klen, HVACT_STORE | HVACT_SLOT, data,
                                S_alg_hash(which)))
        Tarn_croak("panic: hv_store() failed in set_linorder_private_data() for '%.*s' %d", (int)which->length,
                   which->name, (int)which->kflags);
    return data;
}

/* ---- The registry. ---- */

void Tarn_linorder_register(const struct linorder_alg *alg)
{
    SV *wrapper = Tarn_newSVuv((UV)alg);
    const I32 klen = (alg->kflags & HVhek_UTF8) ? -(I32)alg->length : (I32)alg->length;
    if (!Tarn_hv_common_key_len(TL_registered_linorders, alg->name, klen, HVACT_STORE | HVACT_SLOT, wrapper,
                                S_alg_hash(alg))) {
        SvREFCNT_dec(wrapper);
        Tarn_croak("panic: hv_store() failed in linorder_register() for '%.*s' %d", (int)alg->length, alg->name,
                   (int)alg->kflags);
    }
}

const struct linorder_alg *Tarn_linorder_get_from_name(SV *name)
{
    HE *const he = (HE *)Tarn_hv_common(TL_registered_linorders, name, nullptr, 0, 0, 0, nullptr, 0);
    if (!he)
        return nullptr;
    return (const struct linorder_alg *)SvUVX(HeVAL(he));
}

void Tarn_linorder_set_linorder(struct linorder_meta *meta, SV *name)
{
    const struct linorder_alg *const which = Tarn_linorder_get_from_name(name);
    if (!which)
        Tarn_croak("Invalid linorder name: '%-p'", name);
    if (meta->which != which) {
        if (meta->linear_current && !meta->linear_all) {
            /* Keep the old algorithm's result under its own name. */
            SV *const data = meta->linear_current;
            meta->linear_current = nullptr;
            const struct linorder_alg *const old = meta->which;
            meta->which = which;
            (void)Tarn_linorder_set_private_data(meta, old, data);
        }
        meta->which = which;
        meta->linear_current = nullptr;
        meta->cache_gen++;
        if (meta->nextmethod)
            Tarn_hv_clear(meta->nextmethod);
    }
}

/* ---- Depth-first linearisation. ---- */

static void S_hv_add_name(HV *hv, SV *name)
{
    (void)Tarn_hv_common(hv, name, nullptr, 0, 0, HVACT_STORE, &TL_sv_undef, 0);
}

/* A name copied for another linearisation: shared keys stay shared. */
static SV *S_name_copy(SV *name)
{
    if (SvIsCOW_shared_hash(name))
        return Tarn_newSVhek(SvSHARED_HEK_FROM_PV(SvPVX(name)));
    return Tarn_newSVsv(name);
}

static AV *S_linorder_get_linear_isa_dfs(HV *stash, U32 level)
{
    const HEK *const stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Tarn_croak("Can't linearize anonymous symbol table");
    if (level > 100)
        Tarn_croak("Recursive inheritance detected in package '%s'", HEK_KEY(stashhek));

    struct linorder_meta *const meta = S_meta(stash);
    AV *cached = (AV *)(meta->which == &dfs_alg ? meta->linear_current
                                               : Tarn_linorder_get_private_data(meta, &dfs_alg));
    if (cached)
        return cached;

    AV *retval = (AV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_push(retval, Tarn_newSVhek(stashhek));

    HV *stored = nullptr;
    SV **gvp = (SV **)Tarn_hv_common_key_len(stash, "ISA", 3, HVACT_SLOT, nullptr, 0);
    AV *av = (gvp && *gvp != &TL_sv_undef && isGV_with_GP(*gvp) && GvGP(*gvp)) ? GvAV((GV *)*gvp) : nullptr;
    if (av && AvFILLp(av) >= 0) {
        SV **svp = AvARRAY(av);
        SSize_t items = AvFILLp(av) + 1;
        for (SSize_t n = 0; n < items; n++) {
            SV *const sv = svp[n];
            STRLEN plen;
            const char *pname = Tarn_sv_2pv_flags(sv, &plen, 0);
            HV *const basestash = Tarn_gv_stashpvn(pname, (U32)plen, 0);
            AV *subrv = nullptr;
            SV *single = nullptr;
            if (basestash) {
                subrv = S_linorder_get_linear_isa_dfs(basestash, level + 1);
            } else {
                single = Tarn_sv_2mortal(Tarn_newSVsv(sv));
            }
            if (!stored) {
                if (basestash) {
                    struct linorder_meta *const bmeta = S_meta(basestash);
                    stored = Tarn_newHVhv(bmeta->isa);
                } else {
                    stored = (HV *)Tarn_newSV_type(SVt_PVHV);
                    S_hv_add_name(stored, Tarn_sv_2mortal(Tarn_newSVpvn("UNIVERSAL", 9)));
                    S_hv_add_name(stored, sv);
                }
                Tarn_sv_2mortal((SV *)stored);
                if (subrv) {
                    for (SSize_t i = 0; i <= AvFILLp(subrv); i++)
                        Tarn_av_push(retval, S_name_copy(AvARRAY(subrv)[i]));
                } else {
                    Tarn_av_push(retval, Tarn_newSVsv(single));
                }
            } else {
                const SSize_t count = subrv ? AvFILLp(subrv) + 1 : 1;
                for (SSize_t i = 0; i < count; i++) {
                    SV *const subsv = subrv ? AvARRAY(subrv)[i] : single;
                    if (!Tarn_hv_common(stored, subsv, nullptr, 0, 0, HVACT_EXISTS, nullptr, 0)) {
                        S_hv_add_name(stored, subsv);
                        Tarn_av_push(retval, S_name_copy(subsv));
                    }
                }
            }
        }
    } else {
        stored = (HV *)Tarn_sv_2mortal(Tarn_newSV_type(SVt_PVHV));
        S_hv_add_name(stored, Tarn_sv_2mortal(Tarn_newSVpvn("UNIVERSAL", 9)));
    }
    S_hv_add_name(stored, AvARRAY(retval)[0]);

    /* Both results leave the temporaries for the meta, which owns them from here. */
    SvREFCNT_inc_simple_void_NN(stored);
    SvTEMP_off(stored);
    SvREADONLY_on(stored);
    SvREFCNT_dec(meta->isa);
    meta->isa = stored;

    SvREFCNT_inc_simple_void_NN(retval);
    SvTEMP_off(retval);
    SvREADONLY_on(retval);
    return (AV *)Tarn_linorder_set_private_data(meta, &dfs_alg, (SV *)retval);
}

AV *Tarn_linorder_get_linear_isa(HV *stash)
{
    if (!HvHAS_AUX(stash) || !HvNAME_HEK(stash))
        Tarn_croak("Can't linearize anonymous symbol table");
    struct linorder_meta *const meta = S_meta(stash);
    if (!meta->which)
        Tarn_croak("panic: invalid LINORDER!");
    return meta->which->resolve(stash, 0);
}

/* ---- Invalidation. ---- */

static void S_drop_linearisations(struct linorder_meta *meta)
{
    if (meta->linear_all) {
        SvREFCNT_dec(meta->linear_all);
        meta->linear_all = nullptr;
        meta->linear_current = nullptr;
    } else if (meta->linear_current) {
        SvREFCNT_dec(meta->linear_current);
        meta->linear_current = nullptr;
    }
    if (meta->isa) {
        SvREFCNT_dec(meta->isa);
        meta->isa = nullptr;
    }
}

static HV *S_isarev_of(const char *name, I32 len, bool create)
{
    SV **svp = (SV **)Tarn_hv_common_key_len(TL_isarev, name, len, create ? (HVACT_LVALUE | HVACT_SLOT) : HVACT_SLOT,
                                             nullptr, 0);
    if (!svp)
        return nullptr;
    if (create && !SvROK(*svp))
        Tarn_sv_setsv_flags(*svp, Tarn_sv_2mortal(Tarn_newRV_noinc(Tarn_newSV_type(SVt_PVHV))), 0);
    return SvROK(*svp) ? (HV *)SvRV(*svp) : nullptr;
}

/* Every class that inherits from the changed one: its caches are stamped out, its next-method cache
   emptied, and after an ISA change its linearisations dropped. */
static void S_invalidate_heirs(HV *isarev, bool drop_linear, bool bump_cache)
{
    (void)Tarn_hv_iterinit(isarev);
    HE *iter;
    while ((iter = Tarn_hv_iternext_flags(isarev, 0))) {
        I32 len;
        const char *const revkey = Tarn_hv_iterkey(iter, &len);
        HV *const revstash = Tarn_gv_stashpvn(revkey, (U32)len, 0);
        if (!revstash)
            continue;
        struct linorder_meta *const revmeta = S_meta(revstash);
        if (drop_linear)
            S_drop_linearisations(revmeta);
        if (bump_cache)
            revmeta->cache_gen++;
        if (revmeta->nextmethod)
            Tarn_hv_clear(revmeta->nextmethod);
    }
}

void Tarn_linorder_isa_changed_in(HV *stash)
{
    const char *const stashname = HvNAME_get(stash);
    if (!stashname)
        Tarn_croak("Can't call linorder_isa_changed_in() on anonymous symbol table");
    const I32 stashname_len = HvNAMELEN_get(stash);

    struct linorder_meta *const meta = S_meta(stash);
    S_drop_linearisations(meta);
    meta->pkg_gen++;

    HV *const isarev = S_isarev_of(stashname, stashname_len, false);
    bool is_universal = false;
    if ((stashname_len == 9 && memEQ(stashname, "UNIVERSAL", 9))
        || (isarev && Tarn_hv_common_key_len(isarev, "UNIVERSAL", 9, HVACT_EXISTS, nullptr, 0))) {
        TL_sub_generation++;
        is_universal = true;
    } else {
        meta->cache_gen++;
    }
    if (meta->nextmethod)
        Tarn_hv_clear(meta->nextmethod);

    if (isarev)
        S_invalidate_heirs(isarev, true, !is_universal);

    AV *const linear = Tarn_linorder_get_linear_isa(stash);
    for (SSize_t i = 1; i <= AvFILLp(linear); i++) {
        STRLEN alen;
        const char *aname = Tarn_sv_2pv_flags(AvARRAY(linear)[i], &alen, 0);
        HV *const mroisarev = S_isarev_of(aname, (I32)alen, true);
        (void)Tarn_hv_common_key_len(mroisarev, stashname, stashname_len, HVACT_STORE | HVACT_SLOT, &TL_sv_yes, 0);
        if (isarev) {
            (void)Tarn_hv_iterinit(isarev);
            HE *iter;
            while ((iter = Tarn_hv_iternext_flags(isarev, 0))) {
                I32 revlen;
                const char *const revkey = Tarn_hv_iterkey(iter, &revlen);
                (void)Tarn_hv_common_key_len(mroisarev, revkey, revlen, HVACT_STORE | HVACT_SLOT, &TL_sv_yes, 0);
            }
        }
    }
}

void Tarn_linorder_method_changed_in(HV *stash)
{
    const char *const stashname = HvNAME_get(stash);
    if (!stashname)
        Tarn_croak("Can't call linorder_method_changed_in() on anonymous symbol table");
    const I32 stashname_len = HvNAMELEN_get(stash);
    S_meta(stash)->pkg_gen++;

    HV *const isarev = S_isarev_of(stashname, stashname_len, false);
    if ((stashname_len == 9 && memEQ(stashname, "UNIVERSAL", 9))
        || (isarev && Tarn_hv_common_key_len(isarev, "UNIVERSAL", 9, HVACT_EXISTS, nullptr, 0))) {
        TL_sub_generation++;
        return;
    }
    if (isarev)
        S_invalidate_heirs(isarev, false, true);
}

/* ---- Method lookup. ---- */

static GV *S_stash_glob(HV *stash, const char *name, STRLEN len, bool create)
{
    SV **gvp = (SV **)Tarn_hv_common_key_len(stash, name, (I32)len, create ? (HVACT_LVALUE | HVACT_SLOT) : HVACT_SLOT,
                                             nullptr, 0);
    if (!gvp || *gvp == &TL_sv_undef)
        return nullptr;
    GV *gv = (GV *)*gvp;
    if (SvTYPE(gv) != SVt_PVGV)
        Tarn_gv_init(gv, stash, name, len, true);
    return gv;
}

static bool S_cv_is_real(const CV *cv)
{
    return CvROOT(cv) || (CvFLAGS(cv) & CVf_ISXSUB);
}

static void S_cache_method(GV *topgv, CV *cand_cv, U32 topgen_cmp)
{
    if (topgv && GvGP(topgv)->gp_refcnt == 1 && S_cv_is_real(cand_cv)) {
        SvREFCNT_dec(GvCV(topgv));
        GvCV(topgv) = (CV *)SvREFCNT_inc(cand_cv);
        GvCVGEN(topgv) = topgen_cmp;
    }
}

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
    struct linorder_meta *const meta = S_meta(stash);
    const U32 topgen_cmp = meta->cache_gen + TL_sub_generation;

    GV *const topgv = S_stash_glob(stash, name, len, create);
    if (topgv) {
        CV *const cand_cv = GvCV(topgv);
        if (cand_cv) {
            if (!GvCVGEN(topgv) || GvCVGEN(topgv) == topgen_cmp)
                return topgv;
            SvREFCNT_dec(cand_cv);
            GvCV(topgv) = nullptr;
            GvCVGEN(topgv) = 0;
        } else if (GvCVGEN(topgv) == topgen_cmp) {
            return nullptr;
        }
    }

    const I32 hvnamelen = HvNAMELEN_get(stash);
    AV *linear_av;
    if (hvnamelen >= 7 && memEQ(hvname + hvnamelen - 7, "::SUPER", 7)) {
        HV *const basestash = Tarn_gv_stashpvn(hvname, (U32)(hvnamelen - 7), GVarg_ADD);
        linear_av = Tarn_linorder_get_linear_isa(basestash);
    } else {
        linear_av = Tarn_linorder_get_linear_isa(stash);
    }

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
        if (cand_cv && !GvCVGEN(candidate)) {
            S_cache_method(topgv, cand_cv, topgen_cmp);
            return candidate;
        }
    }

    if (level == 0 || level == -1) {
        GV *const candidate = Tarn_gv_fetchmeth(nullptr, name, len, 1);
        if (candidate) {
            S_cache_method(topgv, GvCV(candidate), topgen_cmp);
            return candidate;
        }
    }

    if (topgv && GvGP(topgv)->gp_refcnt == 1)
        GvCVGEN(topgv) = topgen_cmp;
    return nullptr;
}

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
    Tarn_av_push(superisa, Tarn_newSVpv(curpkg ? curpkg : "main", 0));
    return stash;
}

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
    HV *const varstash = GvSTASH(CvGV(cv));
    Tarn_push_scope();
    GV *const vargv = S_stash_glob(varstash, "AUTOLOAD", 8, true);
    Tarn_pop_scope();
    if (!GvSV(vargv))
        GvSV(vargv) = Tarn_newSV(0);
    SV *const varsv = GvSV(vargv);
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
    const bool given_stash = SvTYPE(stash) >= SVt_PVHV;
    if (!given_stash)
        stash = nullptr;
    HV *ostash = stash;
    const char *nend;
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
            const char *curpkg = HvNAME_get(CopSTASH(TL_curcop));
            SV *const tmp = Tarn_sv_2mortal(Tarn_newSVpvf("%s::SUPER", curpkg ? curpkg : "main"));
            stash = S_gv_get_super_pkg(SvPVX(tmp), (I32)SvCUR(tmp));
        } else {
            stash = Tarn_gv_stashpvn(origname, (U32)pkglen, 0);
            if (!stash && pkglen >= 7 && memEQ(nsplit - 7, "::SUPER", 7)
                && Tarn_gv_stashpvn(origname, (U32)(pkglen - 7), 0))
                stash = S_gv_get_super_pkg(origname, pkglen);
        }
        ostash = stash;
    }

    GV *gv = Tarn_gv_fetchmeth(stash, name, (STRLEN)(nend - name), 0);
    if (!gv) {
        if (strEQ(name, "import") || strEQ(name, "unimport")) {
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
            GV *stubgv = ((CvFLAGS(cv) & CVf_ANON) || !CvGV(cv) || GvCV(CvGV(cv)) != cv) ? gv : CvGV(cv);
            GV *const autogv = Tarn_gv_autoload4(GvSTASH(stubgv), nullptr, GvNAME(stubgv),
                                                 (STRLEN)GvNAMELEN(stubgv), stubgv != gv);
            if (autogv)
                gv = autogv;
        }
    }
    return gv;
}

GV *Tarn_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload)
{
    return Tarn_gv_fetchmethod_flags(stash, name, autoload ? GVarg_AUTOLOAD : 0);
}

/* ---- Start-up. ---- */

static void XS_linorder_method_changed_in(CV *cv)
{
    dXSARGS;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "classname");
    SV *const classname = ST(0);
    HV *const class_stash = Tarn_gv_stashsv(classname, 0);
    if (!class_stash)
        Tarn_croak("No such class: '%-p'!", classname);
    Tarn_linorder_method_changed_in(class_stash);
    XSRETURN_EMPTY;
}

void Tarn_boot_core_linorder(void)
{
    Tarn_linorder_register(&dfs_alg);
    (void)Tarn_newXS_flags("linorder::method_changed_in", XS_linorder_method_changed_in, __FILE__, "$", 0);
}
