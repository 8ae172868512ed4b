// linorder.cpp: binds the C3 linearisation to the core's registry of method orders, the functions that inspect
// and switch a class's order, and the next-method lookup behind next::method, next::can and maybe::next::method.
#include "tarn/ext.h"
// Computes a class's C3 order by merging its parents' orders with its @ISA, and caches the result
// in the class's meta record. The script functions read or switch a class's order, query the
// reverse-inheritance table and expose the generation counters. The next-method lookup walks the
// context stack to learn which method is asking, then searches the C3 order of the object's class
// behind that method's package. It keeps hits and misses in a per-class cache, so the stack walk
// is repeated on each call but the search is not repeated while its entry stands.
#define TARN_XS_VERSION "1.02"

static AV *S_linorder_get_linear_isa_c3(HV *stash, U32 level);

// The address of this struct identifies the order: it is compared with meta->which and registered
// at boot, so there must be one instance with static lifetime.
static const struct linorder_alg c3_alg = {S_linorder_get_linear_isa_c3, "c3", 2, 0, 0};

/* The class's @ISA: its "ISA" entry only when that is a real glob with an array. */
static AV *S_isa_of(HV *stash)
{
    // The last argument is 0, so looking for @ISA does not create an entry in the package.
    SV **const gvp = hv_fetch(stash, "ISA", 3, 0);
    if (!gvp || *gvp == &TL_sv_undef || !isGV_with_GP(*gvp) || !GvGP(*gvp))
        return nullptr;
    return GvAV((GV *)*gvp);
}

/* The merge's failure message: the class, the result so far and the last candidate taken. */
static void S_croak_inconsistent(HV *stash, AV *retval, SV *cand)
{
    SV *const errmsg = Tarn_sv_2mortal(Tarn_newSVpvf(
        "Inconsistent hierarchy during C3 merge of class '%s':\n\tcurrent merge results [\n", HvNAME_get(stash)));
    for (SSize_t i = 0; i <= AvFILLp(retval); i++)
        Tarn_sv_catpvf(errmsg, "\t\t%-p,\n", AvARRAY(retval)[i]);
    Tarn_sv_catpvf(errmsg, "\t]\n\tmerging failed on '%-p'", cand);
    Tarn_croak("%-p", errmsg);
}

// Returns the cached array itself, not a copy, and the caller gets no reference of its own. Level
// is the recursion depth: outside callers pass 0 and each step to a parent adds 1.
static AV *S_linorder_get_linear_isa_c3(HV *stash, U32 level)
{
    const HEK *const stashhek = HvNAME_HEK(stash);
    if (!stashhek)
        Tarn_croak("Can't linearize anonymous symbol table");
    // A cycle in @ISA would recurse without end, since a class is cached only after its parents
    // are done. Levels 0 to 100 are allowed; level 101 croaks.
    if (level > 100)
        Tarn_croak("Recursive inheritance detected in package '%s'", HEK_KEY(stashhek));

    struct linorder_meta *const meta = HvLINORDERMETA(stash);
    // When C3 is the class's active order its array is read from linear_current; otherwise it is
    // looked up as private data kept for this algorithm.
    SV *const cached = meta->which == &c3_alg ? meta->linear_current : Tarn_linorder_get_private_data(meta, &c3_alg);
    if (cached)
        return (AV *)cached;

    /* the result and the sequences are mortal until the result is handed to the meta */
    AV *retval;
    AV *const isa = S_isa_of(stash);
    if (!isa || AvFILLp(isa) < 0) {
        retval = (AV *)Tarn_sv_2mortal((SV *)Tarn_newAV());
        Tarn_av_push(retval, Tarn_newSVhek(stashhek));
    } else {
        AV *const seqs = (AV *)Tarn_sv_2mortal((SV *)Tarn_newAV());
        retval = nullptr;
        for (SSize_t n = 0; n <= AvFILLp(isa); n++) {
            SV *const isa_item = AvARRAY(isa)[n];
            HV *const isa_item_stash = Tarn_gv_stashsv(isa_item, 0);
            // A parent whose package does not exist still takes part, as a sequence holding just
            // its name.
            if (!isa_item_stash) {
                AV *const isa_lin = Tarn_newAV();
                Tarn_av_push(isa_lin, Tarn_newSVsv(isa_item));
                Tarn_av_push(seqs, (SV *)isa_lin);
                continue;
            }
            AV *const isa_lin = S_linorder_get_linear_isa_c3(isa_item_stash, level + 1);
            // An empty seqs at the last parent means that there is only one, because each earlier
            // parent would have pushed a sequence.
            if (n == AvFILLp(isa) && AvFILLp(seqs) < 0) {
                /* one existing parent: the class, then the parent's order, with no merge */
                retval = (AV *)Tarn_sv_2mortal((SV *)Tarn_newAV());
                Tarn_av_push(retval, Tarn_newSVhek(stashhek));
                for (SSize_t i = 0; i <= AvFILLp(isa_lin); i++)
                    Tarn_av_push(retval, Tarn_newSVsv(AvARRAY(isa_lin)[i]));
                break;
            }
            Tarn_av_push(seqs, SvREFCNT_inc((SV *)isa_lin));
        }
        if (!retval) {
            // @ISA itself is the last sequence, which keeps the parents in their declared order.
            // The extra reference is needed because seqs gives up one reference for each element
            // it drops.
            Tarn_av_push(seqs, SvREFCNT_inc((SV *)isa));

            const SSize_t nseqs = AvFILLp(seqs) + 1;
            /* the head index of every sequence, in a mortal buffer, so that it goes however the merge ends */
            SV *const heads_buf = Tarn_sv_2mortal(Tarn_newSV((STRLEN)nseqs * sizeof(I32)));
            I32 *const heads = (I32 *)SvPVX(heads_buf);
            Zero(heads, nseqs, I32);

            /* how often each name stands in a tail, after the first element of a sequence */
            HV *const tails = (HV *)Tarn_sv_2mortal((SV *)Tarn_newHV());
            // For D with parents B and C, both children of A, the sequences are [B A], [C A] and
            // [B C], so the counts are A=2 and C=1. A name may be taken only when its count is
            // zero. A class listed twice in @ISA stands in that sequence's tail behind itself, so
            // the merge fails.
            for (SSize_t s = 0; s < nseqs; s++) {
                AV *const seq = (AV *)AvARRAY(seqs)[s];
                for (SSize_t i = 1; i <= AvFILLp(seq); i++) {
                    SV **const svp = (SV **)Tarn_hv_common(tails, AvARRAY(seq)[i], nullptr, 0, 0,
                                                           HVACT_LVALUE | HVACT_SLOT, nullptr, 0);
                    Tarn_sv_setiv(*svp, SvOK(*svp) ? SvIV(*svp) + 1 : 1);
                }
            }

            retval = (AV *)Tarn_sv_2mortal((SV *)Tarn_newAV());
            Tarn_av_push(retval, Tarn_newSVhek(stashhek));
            // Each round takes one name. In the example B is taken first, and the new heads lower
            // A to 1 and C to 0. Next A is still blocked, so C is taken and A falls to 0. Then A
            // is taken, which ends the sequences and gives D, B, C, A.
            for (;;) {
                SV *cand = nullptr;
                SV *winner = nullptr;
                for (SSize_t s = 0; s < nseqs; s++) {
                    SV *const seqsv = AvARRAY(seqs)[s];
                    if (seqsv == &TL_sv_undef)
                        continue;
                    AV *const seq = (AV *)seqsv;
                    SV *const seqhead = AvARRAY(seq)[heads[s]];
                    // Sequences are tried in order until one has a free head. Those passed over
                    // need no second look in this round: their heads have a count above zero, so
                    // they cannot equal the winner.
                    if (!winner) {
                        cand = seqhead;
                        SV **const tailp = (SV **)Tarn_hv_common(tails, cand, nullptr, 0, 0, HVACT_SLOT, nullptr, 0);
                        if (tailp && SvOK(*tailp) && SvIV(*tailp) > 0)
                            continue;
                        // The winner is a copy owned by retval, so it stays valid for the
                        // remaining comparisons even when the sequence it came from is released
                        // below.
                        winner = Tarn_newSVsv(cand);
                        Tarn_av_push(retval, winner);
                    }
                    if (!Tarn_sv_cmp(seqhead, winner)) {
                        /* the sequence moves past the winner; its new head leaves the tails */
                        if (++heads[s] > AvFILLp(seq)) {
                            AvARRAY(seqs)[s] = &TL_sv_undef;
                            SvREFCNT_dec(seqsv);
                        } else {
                            SV **const tailp = (SV **)Tarn_hv_common(tails, AvARRAY(seq)[heads[s]], nullptr, 0, 0,
                                                                     HVACT_SLOT, nullptr, 0);
                            if (tailp)
                                Tarn_sv_setiv(*tailp, SvIV(*tailp) - 1);
                        }
                    }
                }
                // No candidate means that all sequences are used up and the merge is complete. A
                // candidate without a winner means that every remaining head is blocked by a tail.
                if (!cand)
                    break;
                if (!winner)
                    S_croak_inconsistent(stash, retval, cand);
            }
        }
    }

    // The added reference outlives the mortal one and belongs to the cache. The array is made
    // read-only because it is shared: subclasses merge from it and scripts can receive a reference
    // to it.
    SvREFCNT_inc_simple_void_NN(retval);
    SvTEMP_off(retval);
    SvREADONLY_on(retval);
    return (AV *)Tarn_linorder_set_private_data(meta, &c3_alg, (SV *)retval);
}

TARN_XS(XS_linorder_get_linear_isa)
{
    if (items < 1 || items > 2)
        Tarn_croak_xs_usage(cv, "classname [, type ]");
    SV *const classname = ST(0);
    HV *const class_stash = Tarn_gv_stashsv(classname, 0);
    SV *result;
    // An unknown class is not created; its order is a new list holding only the given name.
    if (!class_stash) {
        AV *const av = Tarn_newAV();
        Tarn_av_push(av, Tarn_newSVsv(classname));
        result = Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)av));
    } else {
        AV *linear;
        if (items > 1) {
            const struct linorder_alg *const alg = Tarn_linorder_get_from_name(ST(1));
            if (!alg)
                Tarn_croak("Invalid linorder name: '%-p'", ST(1));
            // This computes the order under the named algorithm without changing the one the class
            // uses.
            linear = alg->resolve(class_stash, 0);
        } else {
            linear = Tarn_linorder_get_linear_isa(class_stash);
        }
        // Tarn_newRV adds a reference because the array belongs to the cache, whereas the new
        // array above is handed over with Tarn_newRV_noinc.
        result = Tarn_sv_2mortal(Tarn_newRV((SV *)linear));
    }
    XSRETURN_SV(result);
}

TARN_XS(XS_linorder_set_linorder)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "classname, type");
    // Unlike the query functions, this creates the package when it does not exist, so an order can
    // be set before the class is filled.
    HV *const class_stash = Tarn_gv_stashsv(ST(0), GVarg_ADD);
    if (!class_stash)
        Tarn_croak("Cannot create class: '%-p'!", ST(0));
    Tarn_linorder_set_linorder(HvLINORDERMETA(class_stash), ST(1));
    XSRETURN_EMPTY;
}

TARN_XS(XS_linorder_get_linorder)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "classname");
    HV *const class_stash = Tarn_gv_stashsv(ST(0), 0);
    SV *ret;
    if (class_stash) {
        const struct linorder_alg *const alg = HvLINORDERMETA(class_stash)->which;
        ret = Tarn_newSVpvn(alg->name, alg->length);
        if (alg->kflags & 1)
            SvUTF8_on(ret);
    } else {
        // A package that does not exist is reported as having the order "dfs".
        ret = newSVpvs("dfs");
    }
    XSRETURN_SV(Tarn_sv_2mortal(ret));
}

TARN_XS(XS_linorder_get_isarev)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "classname");
    AV *const ret_array = Tarn_newAV();
    // The table maps a class name to a reference to a hash whose keys are the names returned. They
    // come in hash order, and a class without an entry gives an empty array.
    HE *const he = (HE *)Tarn_hv_common(TL_isarev, ST(0), nullptr, 0, 0, 0, nullptr, 0);
    HV *const isarev = he && SvROK(HeVAL(he)) ? (HV *)SvRV(HeVAL(he)) : nullptr;
    if (isarev) {
        (void)Tarn_hv_iterinit(isarev);
        HE *iter;
        while ((iter = Tarn_hv_iternext_flags(isarev, 0)))
            Tarn_av_push(ret_array, Tarn_newSVsv(Tarn_hv_iterkeysv(iter)));
    }
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)ret_array)));
}

TARN_XS(XS_linorder_is_universal)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "classname");
    STRLEN len;
    const char *const name = SvPV(ST(0), len);
    bool universal = len == 9 && memEQ(name, "UNIVERSAL", 9);
    if (!universal) {
        HE *const he = (HE *)Tarn_hv_common(TL_isarev, ST(0), nullptr, 0, 0, 0, nullptr, 0);
        HV *const isarev = he && SvROK(HeVAL(he)) ? (HV *)SvRV(HeVAL(he)) : nullptr;
        // A class is also universal when UNIVERSAL inherits from it, which shows as UNIVERSAL
        // among the keys of its reverse entry.
        universal = isarev && hv_exists(isarev, "UNIVERSAL", 9);
    }
    XSRETURN_SV(universal ? &TL_sv_yes : &TL_sv_no);
}

TARN_XS(XS_linorder_invalidate_all_method_caches)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    TL_sub_generation++;
    XSRETURN_EMPTY;
}

TARN_XS(XS_linorder_get_pkg_gen)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "classname");
    HV *const class_stash = Tarn_gv_stashsv(ST(0), 0);
    // A missing package gives 0 and is not created.
    const IV gen = class_stash ? (IV)HvLINORDERMETA(class_stash)->pkg_gen : 0;
    XSRETURN_SV(Tarn_sv_2mortal(Tarn_newSViv(gen)));
}

/* The next sub frame at or below cxix in the stack set, moving to earlier sets as they run out; croaks in
   the main set's bottom. */
static I32 S_sub_frame_below(STACK_SET **sip, I32 cxix)
{
    // The index has meaning only within its own stack set, so *sip and the returned index must be
    // used together. An index of -1 is valid input and moves straight on to the previous set.
    for (;;) {
        STACK_SET *const si = *sip;
        for (; cxix >= 0; cxix--)
            if (CxTYPE(&si->contexts[cxix]) == CXt_SUB)
                return cxix;
        if (si->type == TARNSI_MAIN)
            Tarn_croak("next::method/next::can/maybe::next::method must be used in method context");
        *sip = si->prev;
        cxix = (*sip)->cx_top;
    }
}

/* The full name of the named sub that encloses the frames from cxix down; the frame below it is left in
   *cxixp for the next search. Skips the debugger's DB::sub and anonymous subs. */
static SV *S_enclosing_method(STACK_SET **sip, I32 *cxixp)
{
    I32 cxix = *cxixp;
    for (;;) {
        cxix = S_sub_frame_below(sip, cxix);
        CX_FRAME *const cx = &(*sip)->contexts[cxix];
        CV *const code = cx->cx_blk.u.cx_sub.code;
        // Stepping down before the tests lets each continue below resume at the next frame, and
        // leaves the right start for the caller's next search.
        cxix--;
        if (TL_DBsub && GvCV(TL_DBsub) && code == GvCV(TL_DBsub))
            continue;
        GV *const gv = code ? CvGV(code) : nullptr;
        if (!gv || !isGV_with_GP(gv))
            continue;
        SV *const fullname = Tarn_sv_2mortal(Tarn_newSV(0));
        Tarn_gv_efullname4(fullname, gv, nullptr, true);
        if (!SvPOK(fullname) || !strchr(SvPVX(fullname), ':'))
            Tarn_croak("next::method/next::can/maybe::next::method cannot find enclosing method");
        const char *const colon = strrchr(SvPVX(fullname), ':');
        // For "Foo::Bar::__ANON__" the text after the last colon is "__ANON__". Skipping it lets a
        // closure called from a method use that method's name.
        if (strcmp(colon + 1, "__ANON__") == 0)
            continue;
        *cxixp = cxix;
        return fullname;
    }
}

// Returns a reference to the next method, or an empty list when there is none; a true second
// argument turns that case into a croak.
TARN_XS(XS_linorder__nextcan)
{
    /* the flag is read only when given, and through its number, so that a call with one argument or a
       string does not read what is not there */
    if (items < 1)
        Tarn_croak_xs_usage(cv, "self, throw");
    SV *const self = ST(0);
    const bool throw_nomethod = items > 1 && SvIV(ST(1)) != 0;
    // An object is looked up by the class it is blessed into; anything else is taken as a class
    // name, whose package is created if needed.
    HV *const selfstash =
        SvROK(self) && SvOBJECT(SvRV(self)) ? SvSTASH(SvRV(self)) : Tarn_gv_stashsv(self, GVarg_ADD);
    const char *const hvname = HvNAME_get(selfstash);
    if (!hvname)
        Tarn_croak("Can't use anonymous symbol table for method lookup");
    SP -= items;
    PUTBACK;

    STACK_SET *si = TL_curstackinfo;
    I32 cxix = si->cx_top;
    (void)S_enclosing_method(&si, &cxix);               /* the wrapper that called this */
    SV *const cachekey = S_enclosing_method(&si, &cxix); /* the method that called the wrapper */
    const char *const fq_subname = SvPVX(cachekey);
    const char *const subname = strrchr(fq_subname, ':') + 1;
    // For "Foo::bar" subname starts at offset 5, and taking off the two colons leaves 3, the
    // length of "Foo".
    const STRLEN stashname_len = (STRLEN)(subname - fq_subname) - 2;

    struct linorder_meta *const selfmeta = HvLINORDERMETA(selfstash);
    // The key is the asking method's full name, because the same method name has a different
    // successor for each class in the chain. A value is either the sub found or the immortal undef
    // for a known miss.
    if (!selfmeta->nextmethod) {
        selfmeta->nextmethod = Tarn_newHV();
    } else {
        HE *const cache_entry = (HE *)Tarn_hv_common(selfmeta->nextmethod, cachekey, nullptr, 0, 0, 0, nullptr, 0);
        if (cache_entry) {
            SV *const val = HeVAL(cache_entry);
            if (val == &TL_sv_undef) {
                if (throw_nomethod)
                    Tarn_croak("No next::method '%s' found for %s", subname, hvname);
                XSRETURN_EMPTY;
            }
            mXPUSHs(Tarn_newRV(val));
            PUTBACK;
            return;
        }
    }

    // The C3 order is used here whatever order the class itself has selected.
    AV *const linear_av = S_linorder_get_linear_isa_c3(selfstash, 0);
    SV **linear_svp = AvARRAY(linear_av);
    SSize_t entries = AvFILLp(linear_av) + 1;
    /* skip up to and including the enclosing class */
    while (entries--) {
        SV *const linear_sv = *linear_svp++;
        STRLEN len;
        const char *const name = SvPV(linear_sv, len);
        if (len == stashname_len && memEQ(name, fq_subname, len))
            break;
    }
    // With the order D, B, C, A and a caller in B, two entries are left, C and A. The count is 0
    // when the caller's class is last and -1 when it is not in the order at all; both mean no next
    // method.
    if (entries > 0) {
        const STRLEN subname_len = strlen(subname);
        while (entries--) {
            SV *const linear_sv = *linear_svp++;
            HV *const curstash = Tarn_gv_stashsv(linear_sv, 0);
            if (!curstash) {
                if (Tarn_ckwarn(packWARN(WARN_SYNTAX)))
                    Tarn_warner(packWARN(WARN_SYNTAX), "Can't locate package %-p for @%s::ISA", linear_sv, hvname);
                // A package that does not exist cannot supply the method, so the search goes on
                // with the next class.
                continue;
            }
            SV **const gvp = hv_fetch(curstash, subname, (I32)subname_len, 0);
            if (!gvp)
                continue;
            GV *const candidate = (GV *)*gvp;
            // A package entry need not be a full glob yet, so it is upgraded before its sub slot
            // is read.
            if (SvTYPE(candidate) != SVt_PVGV)
                Tarn_gv_init(candidate, curstash, subname, subname_len, true);
            CV *cand_cv;
            // A sub whose GvCVGEN is non-zero is passed over as if the class had no such method.
            if (SvTYPE(candidate) == SVt_PVGV && (cand_cv = GvCV(candidate)) && !GvCVGEN(candidate)) {
                // This reference is for the cache entry; the returned reference takes its own.
                SvREFCNT_inc_simple_void_NN(cand_cv);
                (void)Tarn_hv_common(selfmeta->nextmethod, cachekey, nullptr, 0, 0, HVACT_STORE | HVACT_SLOT,
                                     (SV *)cand_cv, 0);
                mXPUSHs(Tarn_newRV((SV *)cand_cv));
                PUTBACK;
                return;
            }
        }
    }

    (void)Tarn_hv_common(selfmeta->nextmethod, cachekey, nullptr, 0, 0, HVACT_STORE | HVACT_SLOT, &TL_sv_undef, 0);
    // The miss is stored before this test, so it is remembered even when the call croaks.
    if (throw_nomethod)
        Tarn_croak("No next::method '%s' found for %s", subname, hvname);
    XSRETURN_EMPTY;
}

static const struct tarn_xs_entry S_subs[] = {
    {"linorder::get_linear_isa", XS_linorder_get_linear_isa, "$;$", 0},
    {"linorder::set_linorder", XS_linorder_set_linorder, "$$", 0},
    {"linorder::get_linorder", XS_linorder_get_linorder, "$", 0},
    {"linorder::get_isarev", XS_linorder_get_isarev, "$", 0},
    {"linorder::is_universal", XS_linorder_is_universal, "$", 0},
    {"linorder::invalidate_all_method_caches", XS_linorder_invalidate_all_method_caches, "", 0},
    {"linorder::get_pkg_gen", XS_linorder_get_pkg_gen, "$", 0},
    {"linorder::_nextcan", XS_linorder__nextcan, nullptr, 0},
};

// Registering c3_alg comes last and makes the order available to the core under the name "c3".
TARN_BOOT(linorder)
{
    TARN_XS_REGISTER(S_subs, "linorder");
    Tarn_linorder_register(&c3_alg);
    TARN_BOOT_DONE;
}
