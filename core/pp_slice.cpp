// pp_slice.cpp: the list-shaped ops over arrays and hashes: slices, the list op, the anonymous array and
// hash constructors, each, keys and values, a hash in boolean context, delete, exists, once and lock.
#include "tarn.h"

/* The context of the ops that yield a list or its last value: want bits 1 and 2 are scalar, 3 is list;
   without want bits the running code decides, void counting as scalar. */
static inline I32 S_list_or_scalar(const OP *o)
{
    const I32 want = o->op_flags & OPf_WANT;
    if (!want)
        return Tarn_dowantarray();
    return want == G_ARRAY ? G_ARRAY : G_SCALAR;
}

/* An op asked for lvalues: modified, or returned from an lvalue sub. */
static inline bool S_lvalue(const OP *o)
{
    return (o->op_flags & OPf_MOD) || ((o->op_private & OPpMAYBE_LVSUB) && Tarn_is_lvalue_sub());
}

/* Whether an aggregate can answer if one of its elements exists: a plain one, one tied to a class that
   has both EXISTS and DELETE, and, where `env` allows, the environment hash. Localising an element of such
   an aggregate deletes a missing element again at scope end instead of leaving it undefined. */
static bool S_can_tell_existence(SV *agg, bool env)
{
    if (!SvRMAGICAL(agg))
        return true;
    MAGIC *const tied = Tarn_mg_find(agg, TARN_MAGIC_tied);
    if (tied) {
        /* The tie's object; a tie without one is the aggregate tied to itself. */
        SV *const obj = tied->mg_obj ? (SvROK(tied->mg_obj) ? SvRV(tied->mg_obj) : nullptr) : agg;
        HV *const stash = obj && SvOBJECT(obj) ? SvSTASH(obj) : nullptr;
        if (stash && Tarn_gv_fetchmethod_autoload(stash, "EXISTS", true)
            && Tarn_gv_fetchmethod_autoload(stash, "DELETE", true))
            return true;
    }
    return env && Tarn_mg_find(agg, TARN_MAGIC_env);
}

/* The array index of a subscript slot that names no change: false when it can name no element. */
static inline bool S_index(SV *sv, I32 *keyp)
{
    return Tarn_av_index(Tarn_av_subscript(sv), false, keyp);
}

/* Outside list context a list op's result is the last of its items above the mark, or undef when it has
   none, in the slot above the mark; returns the new stack pointer. That slot may lie past the stack's end
   when the list was empty. */
static SV **S_last_of(SV **mark, SV **sp)
{
    if (mark < sp) {
        mark[1] = *sp;
        return mark + 1;
    }
    if (mark + 1 > TL_stack_max) {
        const SSize_t off = mark + 1 - TL_stack_base;
        sp = Tarn_stack_grow(sp, mark + 1, 0);
        mark = TL_stack_base + off - 1;
    }
    mark[1] = &TL_sv_undef;
    return mark + 1;
}

/* The end of an op whose items above the stack offset `origmark` were overwritten by its results:
   in void context nothing is left, in scalar context the last result. */
static OP *S_results(I32 origmark, I32 gimme)
{
    SV **const mark = TL_stack_base + origmark;
    if (gimme == G_VOID)
        TL_stack_sp = mark;
    else if (gimme == G_SCALAR)
        TL_stack_sp = S_last_of(mark, TL_stack_sp);
    return TL_op->op_next;
}

/* ---- Lists. ---- */

OP *Tarn_pp_list(void)
{
    dSP;
    dMARK;
    if (S_list_or_scalar(TL_op) != G_ARRAY)
        sp = S_last_of(mark, sp);
    PUTBACK;
    return TL_op->op_next;
}

/* (values)[subscripts]: the subscripts lie between the two marks, the values above the upper one. The
   subscripts' integers may run get magic, so positions are kept as offsets. */
OP *Tarn_pp_lslice(void)
{
    const I32 lastrelem = (I32)(TL_stack_sp - TL_stack_base);
    const I32 lastlelem = POPMARK;
    const I32 firstlelem = POPMARK + 1;
    const I32 firstrelem = lastlelem + 1;
    const I32 max = lastrelem - lastlelem;
    const IV base = S_arybase_at(TL_curcop);

    if (S_list_or_scalar(TL_op) != G_ARRAY) {
        /* Only the last subscript counts; with none the result is undef. */
        SV *result = &TL_sv_undef;
        if (firstlelem <= lastlelem) {
            IV ix = Tarn_av_subscript(TL_stack_base[lastlelem]);
            ix = ix < 0 ? ix + max : ix - base;
            if (ix >= 0 && ix < max && TL_stack_base[firstrelem + ix])
                result = TL_stack_base[firstrelem + ix];
        }
        SV **sp = TL_stack_sp;
        if (TL_stack_base + firstlelem > TL_stack_max)
            sp = Tarn_stack_grow(sp, TL_stack_base + firstlelem, 0);
        TL_stack_base[firstlelem] = result;
        TL_stack_sp = TL_stack_base + firstlelem;
        return TL_op->op_next;
    }

    bool something_there = false;
    if (max) {
        for (I32 l = firstlelem; l <= lastlelem; l++) {
            IV ix = Tarn_av_subscript(TL_stack_base[l]);
            ix = ix < 0 ? ix + max : ix - base;
            if (ix < 0 || ix >= max)
                TL_stack_base[l] = &TL_sv_undef;
            else {
                something_there = true;
                SV *const value = TL_stack_base[firstrelem + ix];
                TL_stack_base[l] = value ? value : &TL_sv_undef;
            }
        }
    }
    TL_stack_sp = TL_stack_base + (something_there ? lastlelem : firstlelem - 1);
    return TL_op->op_next;
}

/* ---- Slices of arrays and hashes: each subscript slot is overwritten by its element. ---- */

OP *Tarn_pp_aslice(void)
{
    OP *const op = TL_op;
    dSP;
    dMARK;
    dORIGMARK;
    AV *const av = MUTABLE_AV(POPs);
    PUTBACK;
    const I32 top = (I32)(sp - TL_stack_base);

    if (SvTYPE(av) == SVt_PVAV) {
        const bool lval = S_lvalue(op);
        const bool localizing = op->op_private & OPpLVAL_INTRO;
        const bool can_preserve = localizing && S_can_tell_existence(MUTABLE_SV(av), false);
        const IV base = S_arybase_at(TL_curcop);

        if (lval && localizing) {
            /* Room for the largest subscript first: localising must not see the array move. */
            I32 max = -1;
            for (I32 i = origmark + 1; i <= top; i++) {
                I32 elem;
                (void)Tarn_av_index(Tarn_av_subscript(TL_stack_base[i]), true, &elem);
                if (elem > max)
                    max = elem;
            }
            if (max > AvMAX(av))
                Tarn_av_extend(av, max);
        }

        for (I32 i = origmark + 1; i <= top; i++) {
            IV subscript = Tarn_av_subscript(TL_stack_base[i]);
            if (subscript > 0)
                subscript -= base;
            I32 elem;
            if (!Tarn_av_index(subscript, lval, &elem)) {
                TL_stack_base[i] = &TL_sv_undef;
                continue;
            }
            const bool existed = can_preserve ? Tarn_av_exists(av, elem) : true;
            SV **const svp = Tarn_av_fetch(av, elem, lval);
            if (lval) {
                if (!svp || *svp == &TL_sv_undef)
                    Tarn_die("Modification of non-creatable array value attempted, subscript %d", (int)elem);
                if (localizing) {
                    if (existed)
                        Tarn_save_aelem_flags(av, elem, svp, SAVEarg_SETMAGIC);
                    else
                        Tarn_save_adelete(av, elem);
                }
            }
            TL_stack_base[i] = svp ? *svp : &TL_sv_undef;
        }
    }
    if (S_list_or_scalar(op) != G_ARRAY)
        return S_results(origmark, G_SCALAR);
    return op->op_next;
}

OP *Tarn_pp_hslice(void)
{
    OP *const op = TL_op;
    dSP;
    dMARK;
    dORIGMARK;
    HV *const hv = MUTABLE_HV(POPs);
    PUTBACK;
    const I32 top = (I32)(sp - TL_stack_base);

    if (SvTYPE(hv) == SVt_PVHV) {
        const bool lval = S_lvalue(op);
        const bool localizing = op->op_private & OPpLVAL_INTRO;
        const bool can_preserve = localizing && S_can_tell_existence(MUTABLE_SV(hv), true);

        for (I32 i = origmark + 1; i <= top; i++) {
            SV *const keysv = TL_stack_base[i];
            const bool existed =
                can_preserve ? Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_EXISTS, nullptr, 0) != nullptr : true;
            HE *const he = (HE *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, lval ? HVACT_LVALUE : 0, nullptr, 0);
            SV **const svp = he ? &HeVAL(he) : nullptr;
            if (lval) {
                if (!svp || *svp == &TL_sv_undef)
                    Tarn_die("Modification of non-creatable hash value attempted, subscript \"%-p\"", keysv);
                if (localizing) {
                    if (HvNAME_get(hv) && SvTYPE(*svp) == SVt_PVGV)
                        Tarn_save_gp(MUTABLE_GV(*svp), !(op->op_flags & OPf_SPECIAL));
                    else if (existed)
                        Tarn_save_helem_flags(hv, keysv, svp, (op->op_flags & OPf_SPECIAL) ? 0 : SAVEarg_SETMAGIC);
                    else
                        Tarn_save_hdelete(hv, keysv);
                }
            }
            TL_stack_base[i] = svp ? *svp : &TL_sv_undef;
        }
    }
    if (S_list_or_scalar(op) != G_ARRAY)
        return S_results(origmark, G_SCALAR);
    return op->op_next;
}

/* ---- Anonymous arrays and hashes. ---- */

OP *Tarn_pp_anonlist(void)
{
    dSP;
    dMARK;
    dORIGMARK;
    PUTBACK;
    /* Copying the items may run their get magic, which may move the stack. */
    SV *const av = MUTABLE_SV(Tarn_av_make((I32)(sp - mark), mark + 1));
    SV *const result = (TL_op->op_flags & OPf_SPECIAL) ? Tarn_newRV_noinc(av) : av;
    sp = TL_stack_base + origmark;
    XPUSHs(Tarn_sv_2mortal(result));
    PUTBACK;
    return TL_op->op_next;
}

OP *Tarn_pp_anonhash(void)
{
    dSP;
    dMARK;
    dORIGMARK;
    PUTBACK;
    const I32 top = (I32)(sp - TL_stack_base);
    /* The result is mortal from the start, so that a die while copying the items does not leak it. */
    HV *const hv = MUTABLE_HV(Tarn_newSV_type(SVt_PVHV));
    SV *const result = Tarn_sv_2mortal((TL_op->op_flags & OPf_SPECIAL) ? Tarn_newRV_noinc(MUTABLE_SV(hv)) : MUTABLE_SV(hv));
    for (I32 i = origmark + 1; i <= top; i += 2) {
        SV *const val = Tarn_newSV(0);
        (void)Tarn_hv_common(hv, TL_stack_base[i], nullptr, 0, 0, HVACT_STORE, val, 0);
        if (i < top)
            Tarn_sv_setsv_flags(val, TL_stack_base[i + 1], SVarg_GET_MAGIC | SVarg_SHARE_KEYS | 0x400 /* no effect */);
        else
            Tarn_ck_warner(WARN_MISC, "Odd number of elements in anonymous hash");
    }
    sp = TL_stack_base + origmark;
    XPUSHs(result);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- Iterating arrays. ---- */

OP *Tarn_pp_aeach(void)
{
    dSP;
    AV *const av = MUTABLE_AV(POPs);
    const I32 gimme = OP_GIMME(TL_op);
    PUTBACK;
    IV *const iterp = Tarn_av_iter_p(av);
    const IV current = (*iterp)++;
    if (current > Tarn_av_len(av)) {
        *iterp = 0;
        SPAGAIN;
        if (gimme == G_SCALAR)
            XPUSHs(&TL_sv_undef);
        PUTBACK;
        return TL_op->op_next;
    }
    SV *const index = Tarn_sv_2mortal(Tarn_newSViv(current + S_arybase_at(TL_curcop)));
    SV *element = nullptr;
    if (gimme == G_ARRAY) {
        SV **const svp = Tarn_av_fetch(av, (I32)current, 0);
        element = svp ? *svp : &TL_sv_undef;
    }
    SPAGAIN;
    EXTEND(sp, 2);
    PUSHs(index);
    if (element)
        PUSHs(element);
    PUTBACK;
    return TL_op->op_next;
}

/* keys and values of an array (the op type tells which); both reset the array's iterator. */
OP *Tarn_pp_akeys(void)
{
    dSP;
    AV *const av = MUTABLE_AV(POPs);
    const I32 gimme = OP_GIMME(TL_op);
    *Tarn_av_iter_p(av) = 0;
    if (gimme == G_VOID) {
        PUTBACK;
        return TL_op->op_next;
    }
    PUTBACK;
    const IV last = Tarn_av_len(av);
    SPAGAIN;
    if (gimme == G_SCALAR) {
        SV *const targ = TL_curpad[TL_op->op_targ];
        Tarn_sv_setiv(targ, last + 1);
        if (SvSMAGICAL(targ)) {
            PUTBACK;
            Tarn_mg_set(targ);
            SPAGAIN;
        }
        XPUSHs(targ);
        PUTBACK;
        return TL_op->op_next;
    }
    EXTEND(sp, last + 1);
    if (TL_op->op_type == OP_AKEYS) {
        const IV base = S_arybase_at(TL_curcop);
        for (IV i = 0; i <= last; i++)
            PUSHs(Tarn_sv_2mortal(Tarn_newSViv(i + base)));
    }
    else {
        /* A tied array's fetches run methods on the stack above what is pushed so far. */
        for (IV i = 0; i <= last; i++) {
            PUTBACK;
            SV **const svp = Tarn_av_fetch(av, (I32)i, 0);
            SPAGAIN;
            PUSHs(svp ? *svp : &TL_sv_undef);
        }
    }
    PUTBACK;
    return TL_op->op_next;
}

/* ---- Iterating hashes. ---- */

OP *Tarn_pp_each(void)
{
    dSP;
    HV *const hv = MUTABLE_HV(POPs);
    const I32 gimme = OP_GIMME(TL_op);
    PUTBACK;
    HE *const entry = Tarn_hv_iternext_flags(hv, 0);
    SPAGAIN;
    EXTEND(sp, 2);
    if (entry) {
        PUSHs(Tarn_hv_iterkeysv(entry));
        if (gimme == G_ARRAY) {
            PUTBACK;
            SV *const val = Tarn_hv_iterval(hv, entry);
            SPAGAIN;
            PUSHs(val);
        }
    }
    else if (gimme == G_SCALAR)
        PUSHs(&TL_sv_undef);
    PUTBACK;
    return TL_op->op_next;
}

/* Keys, values or pairs of a hash, or their count. Also the list-context end of rv2hv and padhv, which
   produce pairs. */
OP *Tarn_do_kv(void)
{
    OP *const op = TL_op;
    dSP;
    HV *const hv = MUTABLE_HV(POPs);
    const bool dokeys = op->op_type == OP_KEYS || op->op_type == OP_RV2HV || op->op_type == OP_PADHV;
    const bool dovalues = op->op_type == OP_VALUES || op->op_type == OP_RV2HV || op->op_type == OP_PADHV;
    SV *const targ = TL_curpad[op->op_targ];

    if (!hv) {
        if (S_lvalue(op)) {
            if (SvTYPE(targ) == SVt_PVLV)
                LvTARG(targ) = nullptr;
            XPUSHs(targ);
        }
        PUTBACK;
        return op->op_next;
    }

    PUTBACK;
    (void)Tarn_hv_iterinit(hv);
    SPAGAIN;
    const I32 gimme = OP_GIMME(op);
    if (gimme == G_VOID)
        return op->op_next;

    if (gimme == G_SCALAR) {
        if (S_lvalue(op)) {
            /* keys(%h) = n: a value that presizes the hash when assigned. */
            if (SvTYPE(targ) < SVt_PVLV) {
                Tarn_sv_upgrade(targ, SVt_PVLV);
                Tarn_sv_magic(targ, nullptr, TARN_MAGIC_nkeys, nullptr, 0);
            }
            LvTYPE(targ) = 'k';
            if (LvTARG(targ) != MUTABLE_SV(hv)) {
                SV *const old = LvTARG(targ);
                LvTARG(targ) = SvREFCNT_inc(MUTABLE_SV(hv));
                SvREFCNT_dec(old);
            }
            XPUSHs(targ);
            PUTBACK;
            return op->op_next;
        }
        IV count = 0;
        PUTBACK;
        if (SvTIED_mg(hv, TARN_MAGIC_tied)) {
            while (Tarn_hv_iternext_flags(hv, 0))
                count++;
        }
        else
            count = (IV)HvUSEDKEYS(hv);
        Tarn_sv_setiv(targ, count);
        if (SvSMAGICAL(targ))
            Tarn_mg_set(targ);
        SPAGAIN;
        XPUSHs(targ);
        PUTBACK;
        return op->op_next;
    }

    EXTEND(sp, (SSize_t)HvUSEDKEYS(hv) * ((dokeys && dovalues) ? 2 : 1));
    PUTBACK;
    HE *entry;
    /* Iterating a tied hash and fetching its values run methods on the stack: it is written back
       around each call. */
    while ((entry = Tarn_hv_iternext_flags(hv, 0))) {
        SPAGAIN;
        if (dokeys)
            XPUSHs(Tarn_hv_iterkeysv(entry));
        if (dovalues) {
            PUTBACK;
            SV *const val = Tarn_hv_iterval(hv, entry);
            SPAGAIN;
            XPUSHs(val);
        }
        PUTBACK;
    }
    return op->op_next;
}

OP *Tarn_pp_boolkeys(void)
{
    dSP;
    HV *const hv = MUTABLE_HV(POPs);
    MAGIC *const tied = SvTIED_mg(hv, TARN_MAGIC_tied);
    if (tied) {
        PUTBACK;
        SV *const result = Tarn_magic_scalarpack(hv, tied);
        SPAGAIN;
        XPUSHs(result);
    }
    else
        XPUSHs(HvUSEDKEYS(hv) ? &TL_sv_yes : &TL_sv_no);
    PUTBACK;
    return TL_op->op_next;
}

/* ---- delete and exists. ---- */

/* delete local of one element of a hash or array: the element goes now and comes back at scope end,
   or, when it did not exist, is deleted again then. Returns the element's value, or undef. */
static SV *S_delete_local_elem(SV *container, SV *keysv, bool tied, bool can_preserve)
{
    SV *sv = nullptr;
    if (SvTYPE(container) == SVt_PVHV) {
        HV *const hv = MUTABLE_HV(container);
        bool existed = can_preserve ? Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_EXISTS, nullptr, 0) != nullptr : true;
        if (tied) {
            HE *const he = (HE *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_LVALUE, nullptr, 0);
            if (he)
                sv = HeVAL(he);
        }
        else {
            /* The deleted value is mortal; the count taken here is the one the restore puts back. */
            sv = (SV *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_DELETE, nullptr, 0);
            if (sv)
                SvREFCNT_inc_simple_void_NN(sv);
        }
        /* Nothing deleted or fetched: there was nothing to restore. */
        if (!sv)
            existed = false;
        if (!existed) {
            Tarn_save_hdelete(hv, keysv);
            return &TL_sv_undef;
        }
        Tarn_save_helem_flags(hv, keysv, &sv, SAVEarg_KEEPOLD);
    }
    else {
        AV *const av = MUTABLE_AV(container);
        I32 idx;
        if (!S_index(keysv, &idx))
            return &TL_sv_undef;
        bool existed = can_preserve ? Tarn_av_exists(av, idx) : true;
        if (tied) {
            SV **const svp = Tarn_av_fetch(av, idx, 1);
            if (svp)
                sv = *svp;
        }
        else {
            sv = Tarn_av_delete(av, idx, 0);
            if (sv)
                SvREFCNT_inc_simple_void_NN(sv);
        }
        if (!sv)
            existed = false;
        if (!existed) {
            Tarn_save_adelete(av, idx);
            return &TL_sv_undef;
        }
        Tarn_save_aelem_flags(av, idx, &sv, SAVEarg_KEEPOLD);
    }
    if (tied) {
        /* The tie's element is a proxy: the caller gets its value, and clearing it deletes it. */
        SV *const copy = Tarn_sv_mortalcopy(sv);
        Tarn_mg_clear(sv);
        return copy;
    }
    return sv;
}

static OP *S_do_delete_local(void)
{
    OP *const op = TL_op;
    const I32 gimme = OP_GIMME(op);
    SV **sp = TL_stack_sp;
    I32 origmark = 0;
    if (op->op_private & OPpSLICE)
        origmark = POPMARK;
    SV *const container = op->op_private & OPpSLICE ? *sp-- : sp[-1];
    const bool tied = SvTIED_mg(container, TARN_MAGIC_tied) != nullptr;
    const bool can_preserve = S_can_tell_existence(container, true);
    const U32 type = SvTYPE(container);

    if (op->op_private & OPpSLICE) {
        TL_stack_sp = sp;
        if (type == SVt_PVHV || (type == SVt_PVAV && (op->op_flags & OPf_SPECIAL))) {
            const I32 top = (I32)(sp - TL_stack_base);
            for (I32 i = origmark + 1; i <= top; i++)
                TL_stack_base[i] = S_delete_local_elem(container, TL_stack_base[i], tied, can_preserve);
        }
        else if (type != SVt_PVAV)
            Tarn_die("Not a HASH reference");
        return S_results(origmark, gimme);
    }

    SV *const keysv = *sp;
    sp -= 2;
    TL_stack_sp = sp;
    if (type == SVt_PVAV && !(op->op_flags & OPf_SPECIAL))
        Tarn_die("panic: avhv_delete no longer supported");
    if (type != SVt_PVHV && type != SVt_PVAV)
        Tarn_die("Not a HASH reference");
    SV *const result = S_delete_local_elem(container, keysv, tied, can_preserve);
    if (gimme != G_VOID) {
        sp = TL_stack_sp;
        XPUSHs(result);
        TL_stack_sp = sp;
    }
    return op->op_next;
}

/* One element deleted from a hash, or from an array when the op says it is an array element. */
static SV *S_delete_elem(SV *container, SV *keysv, I32 discard)
{
    if (SvTYPE(container) == SVt_PVHV)
        return (SV *)Tarn_hv_common(MUTABLE_HV(container), keysv, nullptr, 0, 0, HVACT_DELETE | discard, nullptr, 0);
    I32 key;
    return S_index(keysv, &key) ? Tarn_av_delete(MUTABLE_AV(container), key, discard) : nullptr;
}

OP *Tarn_pp_delete(void)
{
    OP *const op = TL_op;
    if (op->op_private & OPpLVAL_INTRO)
        return S_do_delete_local();

    const I32 gimme = OP_GIMME(op);
    const I32 discard = gimme == G_VOID ? G_DISCARD : 0;
    dSP;

    if (op->op_private & OPpSLICE) {
        dMARK;
        dORIGMARK;
        SV *const container = POPs;
        PUTBACK;
        const U32 type = SvTYPE(container);
        if (type == SVt_PVHV || (type == SVt_PVAV && (op->op_flags & OPf_SPECIAL))) {
            const I32 top = (I32)(sp - TL_stack_base);
            for (I32 i = origmark + 1; i <= top; i++) {
                SV *const sv = S_delete_elem(container, TL_stack_base[i], discard);
                TL_stack_base[i] = sv ? sv : &TL_sv_undef;
            }
        }
        else if (type != SVt_PVAV)
            Tarn_die("Not a HASH reference");
        return S_results(origmark, gimme);
    }

    SV *const keysv = POPs;
    SV *const container = POPs;
    PUTBACK;
    const U32 type = SvTYPE(container);
    if (type == SVt_PVAV && !(op->op_flags & OPf_SPECIAL))
        Tarn_die("panic: avhv_delete no longer supported");
    if (type != SVt_PVHV && type != SVt_PVAV)
        Tarn_die("Not a HASH reference");
    SV *const sv = S_delete_elem(container, keysv, discard);
    if (!discard) {
        SPAGAIN;
        XPUSHs(sv ? sv : &TL_sv_undef);
        PUTBACK;
    }
    return op->op_next;
}

OP *Tarn_pp_exists(void)
{
    OP *const op = TL_op;
    dSP;
    bool yes = false;
    if (op->op_private & OPpEXISTS_SUB) {
        SV *const sv = POPs;
        PUTBACK;
        HV *stash;
        GV *gv = nullptr;
        /* A declared sub counts even without a body; a sub cached in the glob by a method lookup does not. */
        if (Tarn_sv_2cv(sv, &stash, &gv, 0))
            yes = true;
        else if (gv && SvTYPE(gv) == SVt_PVGV && GvGP(gv) && GvCV(gv) && !GvCVGEN(gv))
            yes = true;
    }
    else {
        SV *const keysv = POPs;
        SV *const container = POPs;
        PUTBACK;
        if (SvTYPE(container) == SVt_PVHV)
            yes = Tarn_hv_common(MUTABLE_HV(container), keysv, nullptr, 0, 0, HVACT_EXISTS, nullptr, 0) != nullptr;
        else if (SvTYPE(container) == SVt_PVAV) {
            I32 key;
            if ((op->op_flags & OPf_SPECIAL) && S_index(keysv, &key))
                yes = Tarn_av_exists(MUTABLE_AV(container), key);
        }
        else
            Tarn_die("Not a HASH reference");
    }
    SPAGAIN;
    XPUSHs(yes ? &TL_sv_yes : &TL_sv_no);
    PUTBACK;
    return op->op_next;
}

/* ---- once and lock. ---- */

/* A state variable's initialisation runs the first time its statement runs for the pad. */
OP *Tarn_pp_once(void)
{
    SV *const sv = TL_curpad[TL_op->op_targ];
    if (SvPADSTALE(sv)) {
        SvFLAGS(sv) &= ~(U32)SVs_PADSTALE;
        return cLOGOPx(TL_op)->op_other;
    }
    return TL_op->op_next;
}

OP *Tarn_pp_lock(void)
{
    dSP;
    SV *const sv = TOPs;
    PUTBACK;
    TL_lockhook(sv);
    SPAGAIN;
    if (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV) {
        /* The aggregate itself is what the reference must keep: an array that borrows its elements
           owns them first, and a temporary one stops being one. */
        if (SvTYPE(sv) == SVt_PVAV && !AvREAL(sv) && AvREIFY(sv))
            Tarn_av_reify(MUTABLE_AV(sv));
        SvTEMP_off(sv);
        SETs(Tarn_sv_2mortal(Tarn_newRV(sv)));
    }
    PUTBACK;
    return TL_op->op_next;
}
