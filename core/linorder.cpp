// linorder.cpp: class linearisations: the registry of linearisation algorithms with the depth-first one, and
// the invalidation of method caches that follows changes to ISA arrays and methods.
#include "tarn.h"

// Computes the order in which a class and its ancestors are searched for methods, caches it in the
// stash's linorder_meta, and drops it when inheritance changes. Algorithms are found by name in
// TL_registered_linorders; a lookup goes through meta->which to its resolve function, which
// returns the cached list or builds and stores one. Changes to ISA or methods travel the other
// way, through TL_isarev, which maps a class name to the names of its heirs.
// Tarn_boot_core_linorder must run before the depth-first algorithm can be found by name.
static AV *S_linorder_get_linear_isa_dfs(HV *stash, U32 level);

// The 3 is the length of "dfs"; the zeros mean a key that is not UTF-8 and no precomputed hash, so
// S_alg_hash works it out.
static const struct linorder_alg dfs_alg = {S_linorder_get_linear_isa_dfs, "dfs", 3, 0, 0};

#define LINORDER_META(stash) (HvAUX(stash)->xhv_linorder_meta)

// Overwrites the stash's meta pointer without releasing an earlier one, so it suits only a stash
// that has no meta yet.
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

// A stored hash of 0 means "not computed": the name is then hashed with the interpreter's seed on
// each call, and nothing is written back to the const struct.
static U32 S_alg_hash(const struct linorder_alg *alg)
{
    return alg->hash ? alg->hash : Tarn_hash_oaat(alg->name, alg->length, (U32)TL_hash_seed);
}

/* ---- Per-algorithm data. ---- */

SV *Tarn_linorder_get_private_data(struct linorder_meta *smeta, const struct linorder_alg *which)
{
    // While linear_all is null, the single cached result sits in linear_current and belongs to
    // meta->which, so any other algorithm has none.
    if (!smeta->linear_all)
        return smeta->which == which ? smeta->linear_current : nullptr;
    // A negative key length tells the hash functions that the key is UTF-8.
    const I32 klen = (which->kflags & HVhek_UTF8) ? -(I32)which->length : (I32)which->length;
    SV **svp = (SV **)Tarn_hv_common_key_len(smeta->linear_all, which->name, klen, HVACT_SLOT, nullptr,
                                             S_alg_hash(which));
    SV *data = svp ? *svp : nullptr;
    // Once linear_all exists it owns the results, and linear_current is only an uncounted shortcut
    // to the current algorithm's entry, refreshed here.
    if (data && smeta->which == which)
        smeta->linear_current = data;
    return data;
}

// Takes over the caller's reference to data and returns the same pointer, which the caller then
// merely borrows.
SV *Tarn_linorder_set_private_data(struct linorder_meta *smeta, const struct linorder_alg *which, SV *data)
{
    if (!smeta->linear_all) {
        if (smeta->which == which) {
            SvREFCNT_dec(smeta->linear_current);
            smeta->linear_current = data;
            return data;
        }
        HV *const hv = (HV *)Tarn_newSV_type(SVt_PVHV);
        // HvMAX is the highest bucket index, so the hash starts with two buckets.
        HvMAX(hv) = 1;
        smeta->linear_all = hv;
        // The reference held by linear_current moves into the hash; the pointer stays behind as a
        // shortcut and must not be released separately from here on.
        if (smeta->linear_current) {
            const struct linorder_alg *cur = smeta->which;
            const I32 ck = (cur->kflags & HVhek_UTF8) ? -(I32)cur->length : (I32)cur->length;
            (void)Tarn_hv_common_key_len(hv, cur->name, ck, HVACT_STORE | HVACT_SLOT, smeta->linear_current,
                                         S_alg_hash(cur));
        }
    }
    // No release of the old value here: the hash owns it and drops it when the store below
    // replaces it.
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
    // Only the address is stored, as an integer, so the struct must live as long as the registry;
    // dfs_alg is static for that reason.
    SV *wrapper = Tarn_newSVuv((UV)alg);
    const I32 klen = (alg->kflags & HVhek_UTF8) ? -(I32)alg->length : (I32)alg->length;
    if (!Tarn_hv_common_key_len(TL_registered_linorders, alg->name, klen, HVACT_STORE | HVACT_SLOT, wrapper,
                                S_alg_hash(alg))) {
        // After a failed store the wrapper still belongs to this function, and the croak does not
        // return.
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

// An unknown name croaks before anything is changed, and choosing the algorithm already in use
// leaves all caches alone.
void Tarn_linorder_set_linorder(struct linorder_meta *meta, SV *name)
{
    const struct linorder_alg *const which = Tarn_linorder_get_from_name(name);
    if (!which)
        Tarn_croak("Invalid linorder name: '%-p'", name);
    if (meta->which != which) {
        if (meta->linear_current && !meta->linear_all) {
            /* Keep the old algorithm's result under its own name. */
            SV *const data = meta->linear_current;
            // Both fields must change before the call. With `which` still the old algorithm, the
            // data would go straight back into linear_current; with linear_current still set, it
            // would also be filed under the new algorithm's name.
            meta->linear_current = nullptr;
            const struct linorder_alg *const old = meta->which;
            meta->which = which;
            (void)Tarn_linorder_set_private_data(meta, old, data);
        }
        meta->which = which;
        // If linear_all exists the old result is already in it, so dropping the shortcut loses
        // nothing.
        meta->linear_current = nullptr;
        meta->cache_gen++;
        TL_method_generation++;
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

// The class comes first, then each parent's own linearisation in ISA order, keeping the first
// occurrence of a name. If D has parents B and C, and both inherit from A, B gives B A and C gives
// C A, so the result is D B A C. The returned array belongs to the meta.
static AV *S_linorder_get_linear_isa_dfs(HV *stash, U32 level)
{
    const HEK *const stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Tarn_croak("Can't linearize anonymous symbol table");
    // A result is cached only when it is complete, so a cycle never meets a cached list and
    // recurses until this limit stops it.
    if (level > 100)
        Tarn_croak("Recursive inheritance detected in package '%s'", HEK_KEY(stashhek));

    struct linorder_meta *const meta = HvLINORDERMETA(stash);
    AV *cached = (AV *)(meta->which == &dfs_alg ? meta->linear_current
                                               : Tarn_linorder_get_private_data(meta, &dfs_alg));
    if (cached)
        return cached;

    // Mortal while under construction, so that a croak deeper in the recursion does not leak it.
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
                // A parent with no stash is not created; it contributes its bare name and no
                // ancestors.
                single = Tarn_sv_2mortal(Tarn_newSVsv(sv));
            }
            // The first parent's list has no duplicates, so it is copied without checks, and its
            // isa set, filled by the recursive call, seeds `stored`. Only later parents are tested
            // name by name.
            if (!stored) {
                if (basestash) {
                    struct linorder_meta *const bmeta = HvLINORDERMETA(basestash);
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
    // `stored` becomes the set of every name this class answers to, itself and UNIVERSAL included;
    // only the keys matter.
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
    struct linorder_meta *const meta = HvLINORDERMETA(stash);
    if (!meta->which)
        Tarn_croak("panic: invalid LINORDER!");
    return meta->which->resolve(stash, 0);
}

/* ---- Invalidation. ---- */

static void S_drop_linearisations(struct linorder_meta *meta)
{
    // The hash owns the results, so linear_current is just cleared; releasing it as well would
    // drop one reference twice.
    if (meta->linear_all) {
        SvREFCNT_dec(meta->linear_all);
        meta->linear_all = nullptr;
        meta->linear_current = nullptr;
    } else if (meta->linear_current) {
        SvREFCNT_dec(meta->linear_current);
        meta->linear_current = nullptr;
    }
    // The isa set comes from the same walk as the list and would be stale without it.
    if (meta->isa) {
        SvREFCNT_dec(meta->isa);
        meta->isa = nullptr;
    }
}

// The result is borrowed from TL_isarev. With `create`, a new slot is given a reference to an
// empty hash; without it, a class with no recorded heirs yields null.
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
        // An heir is recorded by name only, and its package may not exist now.
        if (!revstash)
            continue;
        struct linorder_meta *const revmeta = HvLINORDERMETA(revstash);
        if (drop_linear)
            S_drop_linearisations(revmeta);
        if (bump_cache)
            revmeta->cache_gen++;
        if (revmeta->nextmethod)
            Tarn_hv_clear(revmeta->nextmethod);
    }
}

// Works in two halves: first it discards what was derived from the old ISA, here and in all heirs,
// then it linearises again to record this class with its new ancestors.
void Tarn_linorder_isa_changed_in(HV *stash)
{
    const char *const stashname = HvNAME_get(stash);
    if (!stashname)
        Tarn_croak("Can't call linorder_isa_changed_in() on anonymous symbol table");
    const I32 stashname_len = HvNAMELEN_get(stash);

    struct linorder_meta *const meta = HvLINORDERMETA(stash);
    S_drop_linearisations(meta);
    meta->pkg_gen++;
    TL_method_generation++;

    HV *const isarev = S_isarev_of(stashname, stashname_len, false);
    bool is_universal = false;
    // When UNIVERSAL or one of its ancestors changes, one step of the global TL_sub_generation
    // stands in for stepping each class's cache_gen.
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
    // Index 0 is the class itself, which is not its own heir.
    for (SSize_t i = 1; i <= AvFILLp(linear); i++) {
        STRLEN alen;
        const char *aname = Tarn_sv_2pv_flags(AvARRAY(linear)[i], &alen, 0);
        HV *const mroisarev = S_isarev_of(aname, (I32)alen, true);
        (void)Tarn_hv_common_key_len(mroisarev, stashname, stashname_len, HVACT_STORE | HVACT_SLOT, &TL_sv_yes, 0);
        // Heirs must be passed on too. If C inherits from B and B gains parent A, A's entry
        // receives both B and C; with B alone, a later change in A would not reach C.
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

// A method change leaves parentage as it was, so linearisations are kept and only method caches
// are invalidated.
void Tarn_linorder_method_changed_in(HV *stash)
{
    const char *const stashname = HvNAME_get(stash);
    if (!stashname)
        Tarn_croak("Can't call linorder_method_changed_in() on anonymous symbol table");
    const I32 stashname_len = HvNAMELEN_get(stash);
    HvLINORDERMETA(stash)->pkg_gen++;
    TL_method_generation++;

    HV *const isarev = S_isarev_of(stashname, stashname_len, false);
    if ((stashname_len == 9 && memEQ(stashname, "UNIVERSAL", 9))
        || (isarev && Tarn_hv_common_key_len(isarev, "UNIVERSAL", 9, HVACT_EXISTS, nullptr, 0))) {
        TL_sub_generation++;
        return;
    }
    if (isarev)
        S_invalidate_heirs(isarev, false, true);
}

/* ---- Start-up. ---- */

TARN_XS(XS_linorder_method_changed_in)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "classname");
    SV *const classname = ST(0);
    // The lookup does not create the package, so a mistyped class name croaks below.
    HV *const class_stash = Tarn_gv_stashsv(classname, 0);
    if (!class_stash)
        Tarn_croak("No such class: '%-p'!", classname);
    Tarn_linorder_method_changed_in(class_stash);
    XSRETURN_EMPTY;
}

// TL_registered_linorders must already exist, since registering stores into it.
void Tarn_boot_core_linorder(void)
{
    Tarn_linorder_register(&dfs_alg);
    static const struct tarn_xs_entry subs[] = {
        {"linorder::method_changed_in", XS_linorder_method_changed_in, "$", 0},
    };
    TARN_XS_REGISTER(subs, __FILE__);
}
