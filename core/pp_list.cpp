// pp_list.cpp: arrays, hashes and lists: dereferencing aggregates, element fetch and store with the
// vivification of undefined references and deferred elements, list assignment, the foreach step, grep and
// map, ranges and flip-flops; push, pop, shift, unshift and splice, reverse and join; slices, the list op,
// the anonymous constructors, each, keys and values, a hash in boolean context, delete, exists, once and lock.
#include <unistd.h>

#include "tarn.h"
#include "pp_num.h"
#include "pp_fused.h"
#include "mg_vars.h"
#include "pp_fused.h"

/* ---- Shared steps. ---- */

/* An array that owns its elements, with no magic and not read-only: its slots can be written directly. */
static inline bool S_plain_real(const AV *av)
{
    return (SvFLAGS(av) & (SVf_READONLY | SVs_RMG | SVs_SMG | SVav_REAL)) == SVav_REAL;
}

/* An op returned as lvalue: an operand of an lvalue sub's return while such a sub runs in lvalue context. */
static inline bool S_lvalue_return(const OP *o)
{
    return (o->op_private & OPpMAYBE_LVSUB) && Tarn_is_lvalue_sub();
}

/* Whether localising an element of the aggregate can remember that the element did not exist, so that
   scope exit deletes it again rather than leaving an undef behind: plain aggregates, tied ones whose class
   can both EXISTS and DELETE, and (hashes) the environment. */
static bool S_can_tell_existence(SV *agg, bool is_hash)
{
    if (!SvRMAGICAL(agg))
        return true;
    if (is_hash && Tarn_mg_find(agg, TARN_MAGIC_env))
        return true;
    MAGIC *const tied = Tarn_mg_find(agg, TARN_MAGIC_tied);
    if (!tied)
        return false;
    /* the tie object; without one the variable itself answers the methods */
    SV *const obj = tied->mg_obj ? (SvROK(tied->mg_obj) ? SvRV(tied->mg_obj) : nullptr) : agg;
    if (!obj || !SvOBJECT(obj))
        return false;
    HV *const stash = SvSTASH(obj);
    return Tarn_gv_fetchmethod_autoload(stash, "EXISTS", true) && Tarn_gv_fetchmethod_autoload(stash, "DELETE", true);
}

/* A new deferred element for index `index` of an array or (keysv given) key `keysv` of a hash: assigning to
   it creates the element. `len` is 1 for element ops, all ones for a foreach alias. Not mortal. */
static SV *S_new_defelem(SV *agg, SV *keysv, I32 index, STRLEN len)
{
    SV *const lv = Tarn_newSV_type(SVt_PVLV);
    LvTYPE(lv) = 'y';
    if (keysv) {
        SV *const key = Tarn_newSVsv(keysv);
        Tarn_sv_magic(lv, key, TARN_MAGIC_defelem, nullptr, 0);
        SvREFCNT_dec(key); /* the magic holds the only reference */
    }
    else {
        Tarn_sv_magic(lv, nullptr, TARN_MAGIC_defelem, nullptr, 0);
    }
    LvTARG(lv) = SvREFCNT_inc(agg);
    LvTARGOFF(lv) = (STRLEN)(SSize_t)index;
    LvTARGLEN(lv) = len;
    return lv;
}

/* Set magic of an element a list assignment has just stored in a magical array or hash: it acts at once (a
   tie's STORE may change anything), and the assignment's deferred state is back afterwards. */
static void S_element_setmagic(SV *sv)
{
    const U32 held = TL_delaymagic;
    TL_delaymagic = 0;
    Tarn_mg_set(sv);
    TL_delaymagic = held;
}

/* Set magic of a scalar target. The user and group ids keep being deferred, so that the real and the
   effective id change together at the end; a list assignment run by the magic (a tie's STORE) cannot end
   ours, since the bits held before are put back. */
static void S_target_setmagic(SV *sv)
{
    const U32 held = TL_delaymagic;
    Tarn_mg_set(sv);
    TL_delaymagic |= held;
}

/* The truth test: strings, integers and floats decided without a call. */
static inline bool S_true(SV *sv)
{
    if (sv && (SvFLAGS(sv) & (SVf_POK | SVf_IOK | SVf_NOK)) == SVf_NOK)
        return SvNVX(sv) != 0.0;
    return SvTRUE(sv);
}

/* ---- Vivification. ---- */

SV *Tarn_vivify_ref(SV *sv, U32 to_what)
{
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    const SV *const probe = (SvTYPE(sv) == SVt_BIND && SvRV(sv)) ? SvRV(sv) : sv;
    if (SvOK(probe))
        return sv;
    if (SvREADONLY(sv))
        Tarn_croak("%s", TL_no_modify);

    if (SvTYPE(sv) < SVt_PV) {
        if (SvTYPE(sv) != SVt_IV)
            Tarn_sv_upgrade(sv, SVt_IV);
    }
    else if (SvTYPE(sv) < SVt_PVAV) {
        if (SvPVX(sv) && SvLEN(sv)) {
            Tarn_sv_backoff(sv); /* an offset buffer is freed from its true start */
            Safefree(SvPVX(sv));
        }
        SvPV_set(sv, nullptr);
        SvCUR_set(sv, 0);
        SvLEN_set(sv, 0);
    }
    /* The unsigned bit means a weak reference once the value is one: it must not be left over. */
    SvOK_off(sv);

    SV *referent;
    switch (to_what) {
    case OPpDEREF_AV:
        referent = Tarn_newSV_type(SVt_PVAV);
        break;
    case OPpDEREF_HV:
        referent = Tarn_newSV_type(SVt_PVHV);
        break;
    default:
        referent = Tarn_newSV(0);
        break;
    }
    SvRV_set(sv, referent);
    SvROK_on(sv);
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
    return sv;
}

/* ---- Element access. ---- */

/* aelemfast once its array is found, the element at index (the op's own, or where the kept arguments hold it). */
static TARN_ALWAYS_INLINE OP *S_aelemfast_in(OP *const op, AV *const av, SSize_t index)
{
    /* An element that is there, of an array without magic: pushed as it is. */
    if (!SvRMAGICAL(av) && index <= AvFILLp(av)) {
        SV *const sv = AvARRAY(av)[index];
        if (sv && sv != &TL_sv_undef && !SvIS_FREED(sv) && !SvGMAGICAL(sv)) {
            SV **sp = TL_stack_sp;
            EXTEND(sp, 1);
            *++sp = sv;
            TL_stack_sp = sp;
            return op->op_next;
        }
    }
    const bool lval = (op->op_flags & OPf_MOD) != 0;
    /* An element of @- or @+ read as a value: the offset itself, without the proxy element and its copy */
    if (!lval && SvRMAGICAL(av) && !Tarn_mg_find(MUTABLE_SV(av), 'P')) {
        if (const MAGIC *const mg = Tarn_mg_find(MUTABLE_SV(av), 'D')) {
            SV *const sv = Tarn_sv_newmortal();
            IV i;
            if (Tarn_magic_regdatum_value((I32)index, mg->mg_obj != nullptr, &i))
                Tarn_sv_setiv(sv, i);
            dSP;
            XPUSHs(sv);
            PUTBACK;
            return op->op_next;
        }
    }
    SV **const svp = Tarn_av_fetch(av, (I32)index, lval);
    SV *sv = svp ? *svp : &TL_sv_undef;
    if (!lval && SvGMAGICAL(sv))
        sv = Tarn_sv_mortalcopy(sv);
    dSP;
    XPUSHs(sv);
    PUTBACK;
    return op->op_next;
}

OP *Tarn_pp_aelemfast(void)
{
    OP *const op = TL_op;
    AV *av;
    if (op->op_flags & OPf_SPECIAL) {
        av = MUTABLE_AV(TL_curpad[op->op_targ]);
    }
    else {
        GV *const gv = MUTABLE_GV(cSVOPx(op)->op_sv);
        av = isGV_with_GP(gv) && GvAV(gv) ? GvAV(gv) : GvAV(Tarn_gv_add_by_type(gv, SVt_PVAV));
    }
    return S_aelemfast_in(op, av, op->op_private);
}

/* Chosen by the peephole optimizer for `$_[N]` read as a value in a sub whose calls may go without @_: the
   element of the arguments the running call kept, exactly as the general form finds it in the @_ made of
   them (the argument itself, an alias). Where the call made @_, or the body was entered without an argument
   list of its own, or runs in a sort block, the general form reads @_, made first if a call still does
   without it. */
static TARN_NOINLINE OP *S_aelemfast_args_rest(AV *av, SSize_t index)
{
    if (av)
        return S_aelemfast_in(TL_op, av, index);
    Tarn_sub_argv_demand();
    return Tarn_pp_aelemfast();
}

OP *Tarn_pp_aelemfast_args(void)
{
    SSize_t base = 0;
    AV *const av = kept_context_args_at(&base);
    const OP *const op = TL_op;
    const SSize_t index = (SSize_t)op->op_private + base;
    if (LIKELY(av != nullptr) && !SvRMAGICAL(av)) {
        SV **sp = TL_stack_sp;
        if (index <= AvFILLp(av) && sp < TL_stack_max) {
            SV *const sv = AvARRAY(av)[index];
            if (sv && sv != &TL_sv_undef && !SvIS_FREED(sv) && !SvGMAGICAL(sv)) {
                *++sp = sv;
                TL_stack_sp = sp;
                return op->op_next;
            }
        }
    }
    return S_aelemfast_args_rest(av, index);
}

/* The last step of aelem and helem: the element replaces the aggregate. An lvalue goes as it is, vivified
   into a reference under OPpDEREF unless it is being localised; an rvalue with get magic is copied. */
static TARN_ALWAYS_INLINE OP *S_element_result(const OP *op, SV **svp, bool lval, bool localizing)
{
    SV *sv;
    if (lval) {
        if (!localizing && (op->op_private & OPpDEREF))
            (void)Tarn_vivify_ref(*svp, op->op_private & OPpDEREF);
        sv = *svp;
    }
    else {
        sv = svp ? *svp : &TL_sv_undef;
        if (SvGMAGICAL(sv))
            sv = Tarn_sv_mortalcopy(sv);
    }
    *TL_stack_sp = sv;
    return op->op_next;
}

OP *Tarn_pp_aelem(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV *const elemsv = sp[0];
    SV *const agg = sp[-1];
    TL_stack_sp = --sp;

    IV elem = Tarn_av_subscript(elemsv);
    const bool lval = (op->op_flags & OPf_MOD) || S_lvalue_return(op);
    if (SvROK(elemsv) && !SvGMAGICAL(elemsv) && !SvAMAGIC(elemsv) && Tarn_ckwarn(packWARN(WARN_MISC)))
        Tarn_warner(packWARN(WARN_MISC), "Use of reference \"%-p\" as array index", elemsv);
    if (elem > 0)
        elem -= S_arybase_at(TL_curcop);
    if (SvTYPE(agg) != SVt_PVAV) {
        *TL_stack_sp = &TL_sv_undef;
        return op->op_next;
    }
    AV *const av = MUTABLE_AV(agg);
    const bool defer = (op->op_private & OPpLVAL_DEFER) && elem > Tarn_av_len(av);
    I32 key;
    if (!Tarn_av_index(elem, lval && !defer, &key)) {
        /* Beyond any element an array can have; a sub argument stands for no element either. */
        *TL_stack_sp = &TL_sv_undef;
        return op->op_next;
    }
    const bool localizing = (op->op_private & OPpLVAL_INTRO) != 0;
    bool existed = true;
    if (localizing && S_can_tell_existence(agg, false))
        existed = Tarn_av_exists(av, key);

    SV **const svp = Tarn_av_fetch(av, key, lval && !defer);
    if (lval) {
        if (!svp || *svp == &TL_sv_undef) {
            if (!defer)
                Tarn_die(TL_no_aelem, (int)key);
            *TL_stack_sp = Tarn_sv_2mortal(S_new_defelem(agg, nullptr, key, 1));
            return op->op_next;
        }
        if (localizing) {
            if (existed)
                Tarn_save_aelem_flags(av, key, svp, SAVEarg_SETMAGIC);
            else
                Tarn_save_adelete(av, key);
        }
    }
    return S_element_result(op, svp, lval, localizing);
}

/* The element an rvalue aelem gives at once: a plain array (no magic) and a plain non-negative integer index
   within its fill, whose element is there and has no get magic; else null, and the general fetch runs. */
static TARN_ALWAYS_INLINE SV *S_plain_element(SV *agg, SV *elemsv)
{
    return TarnPP_plain_iv(elemsv) ? TarnPP_plain_element_at(agg, SvIVX(elemsv)) : nullptr;
}

/* An aelem read as a value (not modified, localised, deferred, vivified or returned as an lvalue, no array
   base in force), chosen by the peephole optimizer: the element of a plain array at a plain index at once,
   everything else through the general fetch. */
OP *Tarn_pp_aelem_rvalue(void)
{
    SV **const sp = TL_stack_sp;
    SV *const sv = S_plain_element(sp[-1], sp[0]);
    if (!sv)
        return Tarn_pp_aelem();
    sp[-1] = sv;
    TL_stack_sp = sp - 1;
    return TL_op->op_next;
}

/* The array's fetch of `$lexarray[EXPR]` read as a value, chosen by the peephole optimizer: a fetch for a
   reference that introduces nothing only pushes the array. */
OP *Tarn_pp_padav_ref(void)
{
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    sp[1] = TL_curpad[TL_op->op_targ];
    TL_stack_sp = sp + 1;
    return TL_op->op_next;
}

/* `$lexarray[$lex]` read as a value, chosen by the peephole optimizer for the array's fetch, which runs just
   before the index's, which runs just before the aelem above: the element at once where that finds it,
   else the array and the index pushed and the general fetch run as if the ops left out had run. */
OP *Tarn_pp_padav_aelem(void)
{
    const OP *const op = TL_op;
    const OP *const index = op->op_next;
    OP *const aelem = index->op_next;
    SV *const agg = TL_curpad[op->op_targ];
    SV *const elemsv = TL_curpad[index->op_targ];
    SV **sp = TL_stack_sp;
    if (TL_stack_max - sp >= 1) {
        if (SV *const sv = S_plain_element(agg, elemsv)) {
            sp[1] = sv;
            TL_stack_sp = sp + 1;
            return aelem->op_next;
        }
    }
    EXTEND(sp, 2);
    sp[1] = agg;
    sp[2] = elemsv;
    TL_stack_sp = sp + 2;
    TL_op = aelem;
    return Tarn_pp_aelem();
}

/* helem with a shared key string on a plain hash, when the entry is there: the element at once, in the
   stack slot the hash held. Null, with nothing done, wherever the general code must run. */
static TARN_ALWAYS_INLINE OP *S_helem_shared(const OP *op, HV *hv, SV *keysv)
{
    if (op->op_private & OPpLVAL_INTRO)
        return nullptr;
    const bool lval = (op->op_flags & OPf_MOD) || S_lvalue_return(op);
    HE *he = S_hv_fetch_shared_quick(hv, keysv, lval);
    if (!he)
        he = Tarn_hv_fetch_shared(hv, keysv, lval);
    return he ? S_element_result(op, &HeVAL(he), lval, false) : nullptr;
}

static TARN_ALWAYS_INLINE OP *S_helem_general(OP *op, SV *agg, SV *keysv);

/* The general element fetch, out of line for the fused fetches below. */
static TARN_NOINLINE OP *S_helem_general_call(OP *op, SV *agg, SV *keysv)
{
    return S_helem_general(op, agg, keysv);
}

/* The lexical of a fused `$ref->{KEY}` holds a plain reference to a hash: no binding, no magic to call, no
   overloading to consult for the dereference. */
static inline bool S_plain_hash_ref(SV *sv)
{
    if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) != SVf_ROK || SvTYPE(sv) == SVt_BIND)
        return false;
    const U32 referent = SvFLAGS(SvRV(sv));
    return (referent & SVTYPEMASK) == SVt_PVHV && (referent & (SVs_OBJECT | SVf_AMAGIC)) != (SVs_OBJECT | SVf_AMAGIC);
}

/* The element fetch of the fused fetches below: the hash takes the stack slot it would have had, and where
   the element is not found at once the general fetch runs as if the ops left out had run. */
static TARN_ALWAYS_INLINE OP *S_helem_pushed(OP *helem, HV *hv, SV *keysv)
{
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    sp[1] = MUTABLE_SV(hv);
    TL_stack_sp = sp + 1;
    TL_op = helem;
    if (OP *const next = S_helem_shared(helem, hv, keysv))
        return next;
    return S_helem_general_call(helem, MUTABLE_SV(hv), keysv);
}

/* The hash of a fused `$ref->{KEY}` fetch's lexical whose elements are found at once: a plain reference (as
   above) to a hash without magic, not rehashed, not the string table, with its buckets made. Null for
   anything else. */
static TARN_ALWAYS_INLINE HV *S_quick_hash(SV *sv)
{
    if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) != SVf_ROK || SvTYPE(sv) == SVt_BIND)
        return nullptr;
    HV *const hv = MUTABLE_HV(SvRV(sv));
    const U32 f = SvFLAGS(hv);
    if ((f & (SVTYPEMASK | SVs_MAGICAL | SVhv_REHASH)) != SVt_PVHV || (f & (SVs_OBJECT | SVf_AMAGIC)) == (SVs_OBJECT | SVf_AMAGIC)
        || !HvARRAY(hv) || hv == TL_strtab)
        return nullptr;
    return hv;
}

/* Whether the element op fetching a value as `how` says would give it as it is with nothing done: there
   (not a deleted key of a restricted hash), as an lvalue not the immortal undef the op would replace, as a
   value without get magic. */
static TARN_ALWAYS_INLINE bool S_quick_as_is(SV *val, U8 how)
{
    return val != &TL_sv_placeholder && (how == PH_LVALUE ? val != &TL_sv_undef : !SvGMAGICAL(val));
}

/* The fused fetch of `$ref->{KEY}` one step at a time: the lexical's own fetch where it holds no plain
   reference to a hash, else the hash pushed and its element fetched as the element op would. The run goes
   on with the op after the element, as if the ops left out had run. */
static TARN_NOINLINE OP *S_padsv_helem_steps(OP *pad)
{
    SV *const sv = TL_curpad[pad->op_targ];
    if (!S_plain_hash_ref(sv))
        return Tarn_pp_padsv();
    OP *const key = pad->op_next->op_next;
    return S_helem_pushed(key->op_next, MUTABLE_HV(SvRV(sv)), cSVOPx(key)->op_sv);
}

/* Chosen by the peephole optimizer for the fetch of `$ref->{KEY}` (a plain lexical, its dereference, a
   constant key, the element): while the lexical holds a plain reference to a plain hash holding the key, the
   element is fetched at once through the key's shared record and the three ops after this one are not
   dispatched. */
OP *Tarn_pp_padsv_helem(void)
{
    OP *const pad = TL_op;
#ifdef TARN_DEBUGGING
    if (TL_debug)
        return Tarn_pp_padsv(); /* a trace shows every op */
#endif
    const struct padsv_helem_fused *const rec = TarnPP_helem_fused(pad);
    HV *const hv = rec->ph_how != PH_STEPS ? S_quick_hash(TL_curpad[pad->op_targ]) : nullptr;
    HE *const he = hv ? S_hv_hek_entry(hv, rec->ph_key) : nullptr;
    SV **const sp = TL_stack_sp;
    if (!he || !S_quick_as_is(HeVAL(he), rec->ph_how) || TL_stack_max - sp < 1)
        return S_padsv_helem_steps(pad);
    sp[1] = HeVAL(he);
    TL_stack_sp = sp + 1;
    return rec->ph_op->op_next;
}

/* What the right operand of a fused `$ref->{KEY} OP ...` is. */
enum { PH_RIGHT_ELEMENT, PH_RIGHT_CONST, PH_RIGHT_LEXICAL };

/* An integer sum or difference res of the operator op, whose left operand is the element left, into its
   holder (the element for `+=` and `-=`, else the operator's target), pushed unless the operator runs in
   void context: where it goes on, or null with nothing done where the operator must store it itself. */
static TARN_NOINLINE OP *S_helem_arith_result(OP *op, SV *left, IV res)
{
    SV *const holder = (op->op_flags & OPf_STACKED) ? left : TL_curpad[op->op_targ];
    if ((op->op_flags & OPf_WANT) == OPf_WANT_VOID) {
        if (TarnPP_store_iv_shortcut(holder, res))
            return op->op_next;
    }
    else if (TL_stack_max - TL_stack_sp >= 1 && TarnPP_store_iv_shortcut(holder, res)) {
        *++TL_stack_sp = holder;
        return op->op_next;
    }
    return nullptr;
}

/* The sum or difference of two signed integers as the record's operator takes it: false where it does not
   fit. */
static TARN_ALWAYS_INLINE bool S_helem_sum(U8 arith, SV *left, SV *right, IV *res)
{
    return !((arith & PH_SUBTRACT) ? __builtin_sub_overflow(SvIVX(left), SvIVX(right), res)
                                   : __builtin_add_overflow(SvIVX(left), SvIVX(right), res));
}

/* A public string without UTF-8 and none of the flags in `without`, no binding. */
static TARN_ALWAYS_INLINE bool S_plain_bytes(const SV *sv, U32 without)
{
    return (SvFLAGS(sv) & (SVf_POK | SVf_UTF8 | without)) == SVf_POK && SvTYPE(sv) != SVt_BIND;
}

/* The fetch of `$ref->{KEY}` that gives both operands of the operator run just after them: the element found
   as the fetch alone finds it and the right operand (another such element, found the same way, a constant or
   a plain lexical) as its own ops would push it. A sum or difference of two plain signed integers that fits
   goes into the operator's holder at once; for anything else both operands are pushed and the operator runs
   next. Where an element is not found at once, the fetch runs step by step and the ops after it run as they
   are. */
static TARN_ALWAYS_INLINE OP *S_helem_operands(int right_kind)
{
    OP *const pad = TL_op;
#ifdef TARN_DEBUGGING
    if (TL_debug)
        return Tarn_pp_padsv(); /* a trace shows every op */
#endif
    const struct padsv_helem_fused *const rec = TarnPP_helem_fused(pad);
    SV **const curpad = TL_curpad;
    SV *const sv = curpad[pad->op_targ];
    HV *const hv = S_quick_hash(sv);
    HE *const lhe = hv ? S_hv_hek_entry(hv, rec->ph_key) : nullptr;
    if (!lhe)
        return S_padsv_helem_steps(pad);
    SV *const left = HeVAL(lhe);
    SV *right;
    if (right_kind == PH_RIGHT_ELEMENT) {
        /* the same lexical as the left's holds the hash just checked */
        SV *const sv2 = curpad[rec->ph_right];
        HV *const hv2 = sv2 == sv ? hv : S_quick_hash(sv2);
        HE *const rhe = hv2 ? S_hv_hek_entry(hv2, rec->ph_key2) : nullptr;
        if (!rhe)
            return S_padsv_helem_steps(pad);
        right = HeVAL(rhe);
    }
    else if (right_kind == PH_RIGHT_CONST) {
        right = rec->ph_const;
    }
    else {
        right = curpad[rec->ph_right];
    }
    OP *const op = rec->ph_op;
    /* a sum or difference of two plain integers (which no placeholder, immortal undef or magical value is) */
    const U8 arith = rec->ph_arith;
    IV res;
    /* `+=` or `-=` in void context on an element holding a plain integer alone: the integer in its slot */
    if ((arith & PH_IN_PLACE) && TarnPP_holds_only_iv(SvFLAGS(left)) && TarnPP_plain_iv(right)
        && S_helem_sum(arith, left, right, &res) && LIKELY(!TL_tainting)) {
        SvIV_set(left, res);
        return op->op_next;
    }
    /* `.=` in void context of a string without UTF-8 to such an element: appended as the operator appends */
    if ((arith & PH_APPEND) && S_plain_bytes(left, SVs_MAGICAL | SVf_THINKFIRST) && S_plain_bytes(right, SVs_GMG | SVf_ROK)
        && LIKELY(!TL_tainting)) {
        Tarn_sv_catpvn_flags(left, SvPVX_const(right), SvCUR(right), 0);
        return op->op_next;
    }
    if ((arith & (PH_ADD | PH_SUBTRACT)) && TarnPP_plain_iv(left) && TarnPP_plain_iv(right)
        && S_helem_sum(arith, left, right, &res))
        if (OP *const next = S_helem_arith_result(op, left, res))
            return next;
    SV **const sp = TL_stack_sp;
    if (!S_quick_as_is(left, rec->ph_how) || (right_kind == PH_RIGHT_ELEMENT && !S_quick_as_is(right, rec->ph_how2))
        || TL_stack_max - sp < 2)
        return S_padsv_helem_steps(pad);
    sp[1] = left;
    sp[2] = right;
    TL_stack_sp = sp + 2;
    return op;
}

/* Chosen by the peephole optimizer for the first of two `$ref->{KEY}` fetches that run one after the other
   as the operands of one op (`$r->{n} += $r->{step}`, `$p->{x} < $q->{x}`). */
OP *Tarn_pp_padsv_helem_pair(void)
{
    return S_helem_operands(PH_RIGHT_ELEMENT);
}

/* The same for `$ref->{KEY} OP CONST` (`$r->{n} += 1`, `$r->{name} eq "x"`). */
OP *Tarn_pp_padsv_helem_const(void)
{
    return S_helem_operands(PH_RIGHT_CONST);
}

/* The same for `$ref->{KEY} OP $lexical` (`$r->{n} += $step`, `$r->{n} < $max`). */
OP *Tarn_pp_padsv_helem_padsv(void)
{
    return S_helem_operands(PH_RIGHT_LEXICAL);
}

/* `$name[N]{KEY}` from the array av: the hash that element N refers to where it is found at once, else null
   (see below). */
static TARN_ALWAYS_INLINE HV *S_aelem_hash(const OP *gvop, AV *av, SSize_t base)
{
    if (!av || SvRMAGICAL(av))
        return nullptr;
    const IV i = SvIVX(cSVOPx(gvop->op_next->op_next)->op_sv) + base;
    SV *const sv = i <= AvFILLp(av) ? AvARRAY(av)[i] : nullptr;
    if (!sv || !SvROK(sv) || SvTYPE(sv) == SVt_BIND || SvGMAGICAL(sv) || SvAMAGIC(sv)
        || SvTYPE(SvRV(sv)) != SVt_PVHV)
        return nullptr;
    return MUTABLE_HV(SvRV(sv));
}

/* The hash element of that hash pushed, the five ops after the glob's left out. */
static TARN_ALWAYS_INLINE OP *S_aelem_helem_pushed(const OP *gvop, HV *hv)
{
    OP *const key = gvop->op_next->op_next->op_next->op_next->op_next;
    return S_helem_pushed(key->op_next, hv, cSVOPx(key)->op_sv);
}

/* Chosen by the peephole optimizer for the glob op of `$name[N]{KEY}` (in a sub `$_[N]{KEY}`): while the array
   is plain and its element N holds a plain reference to a hash, the hash element is fetched at once and the
   five ops after this one are not dispatched; anything else (a missing or undefined element to vivify, a tied
   or magical array or element, an overloaded or blessed-into-overloading reference, not a hash) runs them. */
OP *Tarn_pp_gv_aelem_helem(void)
{
    OP *const gvop = TL_op;
    GV *const gv = MUTABLE_GV(cSVOPx(gvop)->op_sv);
#ifdef TARN_DEBUGGING
    if (TL_debug)
        return Tarn_pp_gv();
#endif
    if (HV *const hv = S_aelem_hash(gvop, isGV_with_GP(gv) ? GvAV(gv) : nullptr, 0))
        return S_aelem_helem_pushed(gvop, hv);
    return Tarn_pp_gv();
}

/* The same for `$_[N]{KEY}` in a sub whose calls may go without @_: element N of the arguments the running
   call kept; the ops after the glob's run on @_, made first if a call still does without it. */
OP *Tarn_pp_gv_args_helem(void)
{
#ifdef TARN_DEBUGGING
    if (TL_debug) {
        Tarn_sub_argv_demand();
        return Tarn_pp_gv();
    }
#endif
    SSize_t base = 0;
    if (AV *const av = kept_context_args_at(&base))
        if (HV *const hv = S_aelem_hash(TL_op, av, base))
            return S_aelem_helem_pushed(TL_op, hv);
    Tarn_sub_argv_demand();
    return Tarn_pp_gv();
}

/* The general ops after the glob's, on @_ made first if the running call still does without it. */
static TARN_NOINLINE OP *S_gv_args_elem_rest(void)
{
    Tarn_sub_argv_demand();
    return Tarn_pp_gv();
}

/* The arguments the running call kept without making @_, where a glob op's fast form can read them: an array
   without magic, room for one more value on the stack, no -D trace asking for every op; else null. */
static TARN_ALWAYS_INLINE AV *S_kept_args_plain(SSize_t *base)
{
#ifdef TARN_DEBUGGING
    if (TL_debug)
        return nullptr;
#endif
    AV *const av = kept_context_args_at(base);
    return av && !SvRMAGICAL(av) && TL_stack_sp < TL_stack_max ? av : nullptr;
}

/* The count of the @_ a call that kept its arguments without making it would have made: those kept, less
   the ones its binding shifted off the front. */
static TARN_ALWAYS_INLINE SSize_t S_kept_count(const AV *av, SSize_t base)
{
    const SSize_t count = AvFILLp(av) + 1 - base;
    return count > 0 ? count : 0;
}

/* The glob op of `$_[N]` (N the constant two ops on, a negative one counting from the end) taking the element
   the running call kept: pushed itself, as the general element fetch pushes it (with value, read as a value:
   one with get magic is left to the fetch's copy), the three ops after this one not dispatched. */
static TARN_ALWAYS_INLINE OP *S_gv_args_index(bool value)
{
    const OP *const gvop = TL_op;
    SSize_t base = 0;
    AV *const av = S_kept_args_plain(&base);
    SV **sp = TL_stack_sp;
    if (av && !(CopHINTS(TL_curcop) & HINT_ARYBASE)) {
        const OP *const index = gvop->op_next->op_next;
        const SSize_t count = S_kept_count(av, base);
        IV i = SvIVX(cSVOPx(index)->op_sv);
        if (i < 0)
            i += count;
        SV *const sv = i >= 0 && i < count ? AvARRAY(av)[i + base] : nullptr;
        if (sv && sv != &TL_sv_undef && !SvIS_FREED(sv) && !(value && SvGMAGICAL(sv))) {
            *++sp = sv;
            TL_stack_sp = sp;
            return index->op_next->op_next;
        }
    }
    return S_gv_args_elem_rest();
}

/* Chosen by the peephole optimizer for the glob op of `$_[N]` passed to a sub, in a sub whose calls may go
   without @_: the argument the running call kept, where it is there, is pushed itself, as the general element
   fetch pushes it for the callee's @_ to alias, and the three ops after this one are not dispatched; a missing
   element (which the callee could create through a deferred element of @_), a call that made @_, or an index
   base in effect run them on @_, made first if a call still does without it. */
OP *Tarn_pp_gv_args_elem(void)
{
    return S_gv_args_index(false);
}

/* Chosen by the peephole optimizer for the glob op of `$_[N]` read as a value where N is a constant no
   aelemfast takes (a negative one counts from the end), in a sub whose calls may go without @_: the element
   the running call kept, as for gv_args_elem; a missing element or one with get magic, a call that made @_
   or an index base in effect run the three ops on @_, made first if a call still does without it. */
OP *Tarn_pp_gv_args_aelem(void)
{
    return S_gv_args_index(true);
}

/* Chosen by the peephole optimizer for the glob op of `@_` in scalar context (its count, or its truth where
   the array op is the boolean form), in a sub whose calls may go without @_: the count of the arguments the
   running call kept, the array op not dispatched; a call that made @_ runs it. */
OP *Tarn_pp_gv_args_count(void)
{
    const OP *const av_op = TL_op->op_next;
    SSize_t base = 0;
    AV *const av = S_kept_args_plain(&base);
    SV **sp = TL_stack_sp;
    if (!av)
        return S_gv_args_elem_rest();
    const SSize_t count = S_kept_count(av, base);
    SV *result;
    if (av_op->op_ppaddr == Tarn_pp_rv2av_bool) {
        result = count ? &TL_sv_yes : &TL_sv_no;
    } else {
        result = TL_curpad[av_op->op_targ];
        Tarn_sv_setiv(result, (IV)count);
        if (SvSMAGICAL(result))
            Tarn_mg_set(result);
    }
    *++sp = result;
    TL_stack_sp = sp;
    return av_op->op_next;
}

/* The same for `$hash{KEY}` on a lexical hash. */
OP *Tarn_pp_padhv_helem(void)
{
    OP *const pad = TL_op;
#ifdef TARN_DEBUGGING
    if (TL_debug)
        return Tarn_pp_padhv();
#endif
    OP *const key = pad->op_next;
    return S_helem_pushed(key->op_next, MUTABLE_HV(TL_curpad[pad->op_targ]), cSVOPx(key)->op_sv);
}

OP *Tarn_pp_helem(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV *const keysv = sp[0];
    SV *const agg = sp[-1];
    TL_stack_sp = --sp;

    if (SvTYPE(agg) == SVt_PVHV) {
        if (SvIsCOW_shared_hash(keysv) && !SvLEN(keysv)) {
            if (OP *const next = S_helem_shared(op, MUTABLE_HV(agg), keysv))
                return next;
        }
        else if (!(op->op_flags & OPf_MOD) && !(op->op_private & (OPpLVAL_INTRO | OPpMAYBE_LVSUB))) {
            /* a read of a plain key: found or known absent at once */
            bool absent;
            HE *const he = Tarn_hv_fetch_plain(MUTABLE_HV(agg), keysv, &absent);
            if (he || absent)
                return S_element_result(op, he ? &HeVAL(he) : nullptr, false, false);
        }
    }
    return S_helem_general(op, agg, keysv);
}

/* helem once the hash (or what stands in its place) and the key are taken off the stack: the element, or
   undef for no hash, replaces them. */
static TARN_ALWAYS_INLINE OP *S_helem_general(OP *op, SV *agg, SV *keysv)
{
    /* A shared key string carries its hash: the lookups need not compute it. */
    const U32 hash = (SvIsCOW_shared_hash(keysv) && !SvLEN(keysv)) ? SvSHARED_HASH(keysv) : 0;
    const bool lval = (op->op_flags & OPf_MOD) || S_lvalue_return(op);
    const bool defer = (op->op_private & OPpLVAL_DEFER) != 0;
    if (SvTYPE(agg) != SVt_PVHV) {
        *TL_stack_sp = &TL_sv_undef;
        return op->op_next;
    }
    HV *const hv = MUTABLE_HV(agg);
    const bool localizing = (op->op_private & OPpLVAL_INTRO) != 0;
    bool existed = true;
    if (localizing && S_can_tell_existence(agg, true))
        existed = Tarn_hv_common(hv, keysv, nullptr, 0, 0, HVACT_EXISTS, nullptr, hash) != nullptr;

    HE *const he = (HE *)Tarn_hv_common(hv, keysv, nullptr, 0, 0, (lval && !defer) ? HVACT_LVALUE : 0, nullptr, hash);
    SV **const svp = he ? &HeVAL(he) : nullptr;
    if (lval) {
        if (!svp || *svp == &TL_sv_undef) {
            if (!defer)
                Tarn_die(TL_no_helem_sv, keysv);
            *TL_stack_sp = Tarn_sv_2mortal(S_new_defelem(agg, keysv, 0, 1));
            return op->op_next;
        }
        if (localizing) {
            if (HvNAME_get(hv) && isGV_with_GP(*svp))
                Tarn_save_gp(MUTABLE_GV(*svp), !(op->op_flags & OPf_SPECIAL)); /* local $Pkg::{name} */
            else if (existed)
                Tarn_save_helem_flags(hv, keysv, svp, (op->op_flags & OPf_SPECIAL) ? 0 : SAVEarg_SETMAGIC);
            else
                Tarn_save_hdelete(hv, keysv);
        }
    }
    return S_element_result(op, svp, lval, localizing);
}

/* ---- List assignment. ---- */

/* The odd element of a hash assignment becomes a key with an undefined value. */
static void S_do_oddball(HV *hash, SV **oddp, SV **firstp)
{
    SV *const key = *oddp;
    if (!key)
        return;
    if (Tarn_ckwarn(packWARN(WARN_MISC))) {
        const bool lone_ref = oddp == firstp && SvROK(key)
                              && (SvTYPE(SvRV(key)) == SVt_PVAV || SvTYPE(SvRV(key)) == SVt_PVHV);
        Tarn_warner(packWARN(WARN_MISC), "%s",
                    lone_ref ? "Reference found where even-sized list expected" : "Odd number of elements in hash assignment");
    }
    SV *const val = Tarn_newSV(0);
    HE *const stored = (HE *)Tarn_hv_common(hash, key, nullptr, 0, 0, HVACT_STORE, val, 0);
    if (SvMAGICAL(hash)) {
        if (SvSMAGICAL(val))
            S_element_setmagic(val);
        if (!stored)
            Tarn_sv_2mortal(val);
    }
    TL_tainted = false;
}

/* Stack positions are kept as offsets from TL_stack_base: magic and destructors run while they are held. */
#define AA(ix) (TL_stack_base[ix])

/* A temporary that only the temporaries stack holds: nothing else can see it, since whatever aliases a
   value (@_, $_, a loop variable, sort) clears its SVs_TEMP first. Such a value may serve where a copy of it
   was asked for. Plain scalars only: a copy keeps no magic, blessing, read-only mark or glob. */
static bool S_is_lone_temp(const SV *sv)
{
    return SvTEMP(sv) && SvREFCNT(sv) == 1 && SvTYPE(sv) < SVt_PVMG && !SvREADONLY(sv);
}

/* Whether taking value's string buffer over would save target anything: value is a temporary string,
   and the target would need a new buffer for it, or the copy is long. */
static inline bool S_takes_string(const SV *target, const SV *value)
{
    return (SvFLAGS(value) & (SVs_TEMP | SVf_POK)) == (SVs_TEMP | SVf_POK)
           && (SvTYPE(target) < SVt_PV || SvLEN(target) <= SvCUR(value) || SvCUR(value) >= 256);
}

/* Whether a scalar target may take the string buffer of the value at relem over: a lone temporary's,
   found nowhere else among the values still to be assigned or the targets (a slice can push one value
   twice). Long lists are not searched: their values are copied. */
TARN_NOINLINE static bool S_string_to_take(SV *value, SSize_t relem, SSize_t lastlelem)
{
    if (!S_is_lone_temp(value) || lastlelem - relem > 32)
        return false;
    for (SSize_t i = relem + 1; i <= lastlelem; i++)
        if (AA(i) == value)
            return false;
    return true;
}

/* An array target takes every remaining value: copies stored in order, each put in its value's slot. A
   plain array keeps a lone temporary itself instead of a copy (the temporaries stack's count is
   released as usual). */
static void S_assign_array(AV *ary, SSize_t relem, SSize_t lastrelem)
{
    const bool magic = SvMAGICAL(ary) != 0;
    Tarn_av_clear(ary);
    if (relem <= lastrelem)
        Tarn_av_extend(ary, lastrelem - relem);
    /* Values that lie on the temporaries stack one above the other, ending at its top, as a range or a
       map leaves them: a lone temporary found at its place there hands the array the count that place
       held, and the place is emptied, so the statement's end has nothing left to release for it. */
    SSize_t tmps_at = -1;
    if (!magic && relem <= lastrelem && TL_tmps_ix - TL_tmps_floor > lastrelem - relem
        && TL_tmps_stack[TL_tmps_ix] == AA(lastrelem))
        tmps_at = TL_tmps_ix - (lastrelem - relem);
    const bool on_tmps = tmps_at >= 0;
    I32 i = 0;
    if (on_tmps && S_plain_real(ary)) {
        /* runs no code: the array stays plain and empty-started while lone temporaries fill it */
        const SSize_t first = tmps_at;
        SV **const slots = AvARRAY(ary);
        for (; relem <= lastrelem; relem++, tmps_at++) {
            SV *const v = AA(relem);
            if (!v || TL_tmps_stack[tmps_at] != v || !S_is_lone_temp(v))
                break;
            TL_tmps_stack[tmps_at] = nullptr;
            SvTEMP_off(v);
            slots[i++] = v;
        }
        AvFILLp(ary) = i - 1;
        if (relem > lastrelem && tmps_at == TL_tmps_ix + 1)
            TL_tmps_ix = first - 1;
    }
    for (; relem <= lastrelem; relem++, tmps_at += on_tmps) {
        SV *copy;
        if (!magic && AA(relem) && S_is_lone_temp(AA(relem))) {
            copy = AA(relem);
            if (on_tmps && TL_tmps_stack[tmps_at] == copy)
                TL_tmps_stack[tmps_at] = nullptr;
            else
                SvREFCNT_inc_simple_void_NN(copy);
            SvTEMP_off(copy);
        }
        else
            copy = AA(relem) ? Tarn_newSVsv(AA(relem)) : nullptr;
        if (!copy)
            copy = Tarn_newSV(0);
        AA(relem) = copy;
        /* A plain array, emptied and grown above, takes the value in its next slot; the checks are made
           again for each value, since a copy's get magic can run code that changes the array. */
        if (S_plain_real(ary) && AvFILLp(ary) == i - 1
            && i <= AvMAX(ary)) {
            AvARRAY(ary)[i] = copy;
            AvFILLp(ary) = i++;
            TL_tainted = false;
            continue;
        }
        SV **const stored = Tarn_av_store(ary, i++, copy);
        if (magic) {
            if (SvSMAGICAL(copy))
                S_element_setmagic(copy);
            if (!stored)
                Tarn_sv_2mortal(copy);
        }
        TL_tainted = false;
    }
    if (on_tmps) {
        while (TL_tmps_ix > TL_tmps_floor && !TL_tmps_stack[TL_tmps_ix])
            TL_tmps_ix--;
    }
    if ((TL_delaymagic & DM_ARRAY_ISA) && SvSMAGICAL(ary))
        Tarn_mg_set(MUTABLE_SV(ary));
}

/* A hash target takes every remaining value as key/value pairs. Returns the number of values that
   repeated a key already assigned (two per repeated pair), counted outside void context. In list context
   the pairs are packed from relem up, each key once with the value the hash kept; *topp gets the offset
   past the last one. */
static I32 S_assign_hash(HV *hash, SSize_t relem, SSize_t lastrelem, SSize_t firstrelem, I32 gimme, SSize_t *topp)
{
    const bool magic = SvMAGICAL(hash) != 0;
    const SSize_t first_pair = relem;
    SSize_t top = relem;
    I32 duplicates = 0;
    bool repeated = false;
    Tarn_hv_clear(hash);
    while (relem < lastrelem) {
        SV *const key = AA(relem) ? AA(relem) : &TL_sv_no;
        relem++;
        SV *val;
        if (!magic && AA(relem) && S_is_lone_temp(AA(relem))) {
            /* a plain hash keeps a lone temporary itself, as an array does */
            val = SvREFCNT_inc_NN(AA(relem));
            SvTEMP_off(val);
        }
        else {
            val = Tarn_newSV(0);
            if (AA(relem))
                Tarn_sv_setsv_flags(val, AA(relem), SVarg_GET_MAGIC);
        }
        AA(relem) = val;
        relem++;
        bool known = false;
        if (gimme != G_VOID && Tarn_hv_common(hash, key, nullptr, 0, 0, HVACT_EXISTS, nullptr, 0)) {
            known = repeated = true;
            duplicates += 2;
        }
        HE *const stored = (HE *)Tarn_hv_common(hash, key, nullptr, 0, 0, HVACT_STORE, val, 0);
        if (magic) {
            if (SvSMAGICAL(val))
                S_element_setmagic(val);
            if (!stored)
                Tarn_sv_2mortal(val);
        }
        if (gimme == G_ARRAY && !known) {
            AA(top++) = key;
            AA(top++) = val;
        }
        TL_tainted = false;
    }
    if (relem == lastrelem) {
        SV *const odd = AA(relem);
        const bool known = gimme == G_ARRAY && odd && Tarn_hv_common(hash, odd, nullptr, 0, 0, HVACT_EXISTS, nullptr, 0);
        S_do_oddball(hash, &AA(relem), &AA(firstrelem));
        if (known)
            repeated = true;
        else if (gimme == G_ARRAY)
            AA(top++) = odd;
    }
    if (gimme == G_ARRAY) {
        /* A repeated key released the value stored first: the pairs show what the hash holds now. */
        if (repeated) {
            for (SSize_t i = first_pair; i + 1 < top; i += 2) {
                HE *const he = (HE *)Tarn_hv_common(hash, AA(i), nullptr, 0, 0, 0, nullptr, 0);
                AA(i + 1) = he ? HeVAL(he) : &TL_sv_undef;
            }
        }
        *topp = top;
    }
    return duplicates;
}

/* The user and group ids that special variables recorded while the assignment ran are set together. */
static void S_apply_delayed_ids(void)
{
    if (TL_delaymagic & (DM_RUID | DM_EUID)) {
        (void)setreuid((TL_delaymagic & DM_RUID) ? TL_uid : (Uid_t)-1, (TL_delaymagic & DM_EUID) ? TL_euid : (Uid_t)-1);
        TL_uid = getuid();
        TL_euid = geteuid();
    }
    if (TL_delaymagic & (DM_RGID | DM_EGID)) {
        (void)setregid((TL_delaymagic & DM_RGID) ? TL_gid : (Gid_t)-1, (TL_delaymagic & DM_EGID) ? TL_egid : (Gid_t)-1);
        TL_gid = getgid();
        TL_egid = getegid();
    }
    if (TL_uid && (TL_euid != TL_uid || TL_egid != TL_gid))
        TL_tainting = true;
}

void Tarn_do_assign_array(AV *ary, SSize_t relem, SSize_t lastrelem)
{
    TL_delaymagic = DM_DELAY;
    TL_tainted = false;
    S_assign_array(ary, relem, lastrelem);
    if (TL_delaymagic & ~(U32)DM_DELAY)
        S_apply_delayed_ids();
    TL_delaymagic = 0;
}

OP *Tarn_pp_aassign(void)
{
    OP *const op = TL_op;
    const SSize_t lastlelem = TL_stack_sp - TL_stack_base;
    const SSize_t lastrelem = POPMARK;
    const SSize_t firstrelem = POPMARK + 1;
    const SSize_t firstlelem = lastrelem + 1;
    const I32 gimme = OP_GIMME(op);
    TL_delaymagic = DM_DELAY;

    if (op->op_private & OPpASSIGN_COMMON) {
        /* The two sides may share values: the right side is copied before any target changes. A lone
           temporary cannot be a target, nor reached through one. */
        const SSize_t n = lastrelem - firstrelem + 1;
        if (n > 0 && TL_tmps_ix + n >= TL_tmps_max)
            Tarn_tmps_grow(n);
        for (SSize_t i = firstrelem; i <= lastrelem; i++) {
            if (AA(i) && !S_is_lone_temp(AA(i))) {
                TL_tainted = false;
                SV *const copy = Tarn_sv_mortalcopy(AA(i));
                AA(i) = copy;
            }
        }
    }

    SSize_t relem = firstrelem;
    SSize_t lelem = firstlelem;
    bool array_assigned = false;
    bool hash_assigned = false;
    SSize_t hash_top = 0;
    I32 duplicates = 0;
    while (lelem <= lastlelem) {
        TL_tainted = false;
        SV *const target = AA(lelem);
        lelem++;
        switch (SvTYPE(target)) {
        case SVt_PVAV:
            array_assigned = true;
            S_assign_array(MUTABLE_AV(target), relem, lastrelem);
            relem = lastrelem + 1;
            break;
        case SVt_PVHV:
            hash_assigned = true;
            duplicates += S_assign_hash(MUTABLE_HV(target), relem, lastrelem, firstrelem, gimme, &hash_top);
            relem = lastrelem + 1;
            break;
        default:
            if (SvIMMORTAL(target)) {
                /* undef in a list of targets skips a value */
                if (relem <= lastrelem)
                    relem++;
                break;
            }
            if (relem <= lastrelem) {
                SV *const value = AA(relem);
                I32 flags = SVarg_GET_MAGIC | SVarg_SHARE_KEYS;
                if (value && S_takes_string(target, value) && S_string_to_take(value, relem, lastlelem))
                    flags |= SVarg_TAKE_TEMP;
                Tarn_sv_setsv_flags(target, value ? value : &TL_sv_undef, flags);
                AA(relem) = target;
                relem++;
            }
            else {
                Tarn_sv_setsv_flags(target, &TL_sv_undef, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
            }
            if (SvSMAGICAL(target))
                S_target_setmagic(target);
            break;
        }
    }

    if (TL_delaymagic & ~(U32)DM_DELAY)
        S_apply_delayed_ids();
    TL_delaymagic = 0;

    SV **sp;
    if (gimme == G_VOID) {
        sp = TL_stack_base + firstrelem - 1;
    }
    else if (gimme == G_SCALAR) {
        SV *const targ = TL_curpad[op->op_targ];
        Tarn_sv_setiv(targ, (IV)(lastrelem - firstrelem + 1 - duplicates));
        if (SvSMAGICAL(targ))
            Tarn_mg_set(targ);
        sp = TL_stack_base + firstrelem;
        if (sp > TL_stack_max) {
            sp = Tarn_stack_grow(TL_stack_sp, sp, 0);
            sp = TL_stack_base + firstrelem;
        }
        *sp = targ;
    }
    else if (hash_assigned) {
        sp = TL_stack_base + hash_top - 1;
    }
    else if (array_assigned) {
        sp = TL_stack_base + lastrelem;
    }
    else {
        /* One slot per target: those that took a value sit in its slot already; the rest follow. */
        const SSize_t last = firstrelem + (lastlelem - firstlelem);
        lelem = firstlelem + (relem - firstrelem);
        for (; relem <= last; relem++)
            AA(relem) = lelem <= lastlelem ? AA(lelem++) : &TL_sv_undef;
        sp = TL_stack_base + last;
    }
    TL_stack_sp = sp;
    return op->op_next;
}

/* `[my] ($a, $b, ...) = LIST;` in void context with plain lexicals for targets, chosen by the peephole
   optimizer for the pushmark of the targets (the chain runs the right side, pushmark, the lexicals,
   aassign): the lexicals are introduced and take the values straight from the stack, as the list
   assignment would do it, without the targets passing through the stack. */
OP *Tarn_pp_aassign_pad(void)
{
    OP *const mark_op = TL_op;
    OP *const first = mark_op->op_next;
    OP *o;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next)
        if ((o->op_private & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
            S_intro_lexical(&TL_curpad[o->op_targ]);
    const SSize_t lastrelem = TL_stack_sp - TL_stack_base;
    const SSize_t firstrelem = POPMARK + 1;
    TL_delaymagic = DM_DELAY;
    SSize_t relem = firstrelem;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next) {
        TL_tainted = false;
        SV *const target = TL_curpad[o->op_targ];
        SV *value = &TL_sv_undef;
        /* The copy rules of a list assignment: a temporary's buffer is taken only where it stands once. */
        I32 flags = SVarg_GET_MAGIC | SVarg_SHARE_KEYS | SVarg_COPY_ONLY;
        if (relem <= lastrelem) {
            if (AA(relem)) {
                value = AA(relem);
                if (S_takes_string(target, value) && S_string_to_take(value, relem, lastrelem))
                    flags = (flags & ~SVarg_COPY_ONLY) | SVarg_TAKE_TEMP;
            }
            relem++;
        }
        Tarn_sv_setsv_flags(target, value, flags);
        if (SvSMAGICAL(target))
            S_target_setmagic(target);
    }
    if (TL_delaymagic & ~(U32)DM_DELAY)
        S_apply_delayed_ids();
    TL_delaymagic = 0;
    TL_stack_sp = TL_stack_base + firstrelem - 1;
    return o->op_next; /* o is the aassign */
}

#undef AA

/* `my ($a, $b, ...) = @_;` in void context, chosen by the peephole optimizer for the pushmark that starts
   it (the chain runs pushmark, gv *_, rv2av, pushmark, the lexicals, aassign): the lexicals are introduced
   and take the arguments straight from the array, as the list assignment would do it, without the
   arguments and targets passing through the stack. An array with magic, or an argument with get magic
   (whose code could change the array under the copy), takes the general ops. */
OP *Tarn_pp_aassign_args(void)
{
    OP *const mark_op = TL_op;
    OP *const gv_op = mark_op->op_next;
    OP *const first = gv_op->op_next->op_next->op_next;
    AV *const av = GvAV(MUTABLE_GV(cSVOPx(gv_op)->op_sv));
    if (!av || SvMAGICAL(av))
        return Tarn_pp_pushmark();
    const SSize_t count = AvFILLp(av) + 1;
    SV **const args = AvARRAY(av);
    OP *o = first;
    for (SSize_t i = 0; o->op_type == OP_PADSV; o = o->op_next, i++)
        if (i < count && args[i] && SvGMAGICAL(args[i]))
            return Tarn_pp_pushmark();
    for (o = first; o->op_type == OP_PADSV; o = o->op_next)
        S_intro_lexical(&TL_curpad[o->op_targ]);
    TL_delaymagic = DM_DELAY;
    SSize_t i = 0;
    for (o = first; o->op_type == OP_PADSV; o = o->op_next, i++) {
        TL_tainted = false;
        SV *const target = TL_curpad[o->op_targ];
        SV *const value = i < count && args[i] ? args[i] : &TL_sv_undef;
        Tarn_sv_setsv_flags(target, value, SVarg_GET_MAGIC | SVarg_SHARE_KEYS);
        if (SvSMAGICAL(target))
            S_target_setmagic(target);
    }
    if (TL_delaymagic & ~(U32)DM_DELAY)
        S_apply_delayed_ids();
    TL_delaymagic = 0;
    return o->op_next; /* o is the aassign */
}

/* ---- Dereferencing arrays and hashes. ---- */

/* The overload method slots of array and hash dereference. */
#define ELEM_OVL_to_av 2
#define ELEM_OVL_to_hv 3

/* The elements of an array pushed in place of the array on top: a magical array's one by one (copies of
   those with get magic, undef for missing ones), a plain array's pointers in one block. */
static void S_push_elements(AV *av)
{
    const SSize_t count = AvFILL(av) + 1;
    SV **sp = TL_stack_sp - 1;
    EXTEND(sp, count);
    TL_stack_sp = sp;
    if (SvRMAGICAL(av)) {
        for (SSize_t i = 0; i < count; i++) {
            SV **const svp = Tarn_av_fetch(av, (I32)i, false);
            SV *sv = svp ? *svp : &TL_sv_undef;
            if (SvGMAGICAL(sv))
                sv = Tarn_sv_mortalcopy(sv);
            *++TL_stack_sp = sv;
        }
    }
    else if (count > 0) {
        Copy(AvARRAY(av), sp + 1, count, SV *);
        TL_stack_sp = sp + count;
    }
}

OP *Tarn_pp_rv2av(void)
{
    OP *const op = TL_op;
    const bool is_array = op->op_type == OP_RV2AV;
    const svtype type = is_array ? SVt_PVAV : SVt_PVHV;
    const char *const an = is_array ? "an ARRAY" : "a HASH";
    const I32 gimme = OP_GIMME(op);
    SV *sv = *TL_stack_sp;
    SV *agg;
    bool through_ref = false;

    if (!SvROK(sv) && SvTYPE(sv) != type && !isGV_with_GP(sv) && SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (SvROK(sv)) {
        /* a tied or magical holder's next read may replace its reference and free the aggregate while
           an element taken from it is still on the stack ($t->{k} . $t->{k}): it lives to the statement's end */
        const bool refetched = SvGMAGICAL(sv);
        if (SvAMAGIC(sv))
            sv = Tarn_amagic_deref_call(sv, is_array ? ELEM_OVL_to_av : ELEM_OVL_to_hv);
        agg = SvRV(sv);
        if (SvTYPE(agg) != type)
            Tarn_die("Not %s reference", an);
        if (refetched)
            Tarn_sv_2mortal(SvREFCNT_inc_NN(agg));
        through_ref = true;
    }
    else if (SvTYPE(sv) == type) {
        agg = sv; /* a lexical, or an aggregate passed directly */
    }
    else {
        GV *gv;
        if (isGV_with_GP(sv)) {
            gv = MUTABLE_GV(sv);
        }
        else {
            SV **sp = TL_stack_sp;
            gv = Tarn_softref2xv(sv, an, type, &sp);
            if (!gv) {
                TL_stack_sp = sp; /* the result for an undefined name is in place */
                return op->op_next;
            }
        }
        /* @_ reached through a glob found at run time: the call that did without it makes it now */
        if (is_array && UNLIKELY(GvGP(gv) == GvGP(TL_defgv))
            && (!(op->op_flags & OPf_KIDS) || cUNOPx(op)->op_first->op_type != OP_GV))
            Tarn_sub_argv_demand();
        Tarn_gv_add_by_type(gv, type);
        agg = is_array ? MUTABLE_SV(GvAV(gv)) : MUTABLE_SV(GvHV(gv));
        if (op->op_private & OPpLVAL_INTRO)
            agg = is_array ? MUTABLE_SV(Tarn_save_ary(gv)) : MUTABLE_SV(Tarn_save_hash(gv));
    }

    /* local through a reference dies, also when the aggregate is wanted whole (local @$r = ...): taking it
       unlocalised would overwrite the contents for good */
    if (through_ref && (op->op_flags & (OPf_MOD | OPf_REF)) && (op->op_private & OPpLVAL_INTRO))
        Tarn_croak("%s", TL_no_localize_ref);
    if (op->op_flags & OPf_REF) {
        *TL_stack_sp = agg;
        return op->op_next;
    }
    if (S_lvalue_return(op)) {
        if (gimme != G_ARRAY)
            Tarn_croak("Can't return %s to lvalue scalar context", is_array ? "array" : "hash");
        *TL_stack_sp = agg;
        return op->op_next;
    }

    *TL_stack_sp = agg;
    if (is_array) {
        AV *const av = MUTABLE_AV(agg);
        if (gimme == G_ARRAY) {
            S_push_elements(av);
        }
        else if (gimme == G_SCALAR) {
            SV *const targ = TL_curpad[op->op_targ];
            Tarn_sv_setiv(targ, (IV)AvFILL(av) + 1);
            if (SvSMAGICAL(targ))
                Tarn_mg_set(targ);
            *TL_stack_sp = targ;
        }
    }
    else {
        if (gimme == G_ARRAY)
            return Tarn_do_kv();
        if (gimme == G_SCALAR) {
            SV *const res = Tarn_hv_scalar(MUTABLE_HV(agg));
            if (SvSMAGICAL(res))
                Tarn_mg_set(res);
            *TL_stack_sp = res;
        }
    }
    return op->op_next;
}

/* An array op over a glob, a reference or the array itself whose count is only tested for truth (chosen
   by the peephole optimizer, as for padav): yes or no in the place of the operand. Anything needing the
   general dereference (get magic, overloading, a name, a glob without its array) takes it. */
OP *Tarn_pp_rv2av_bool(void)
{
    SV *const sv = *TL_stack_sp;
    AV *av = nullptr;
    if (SvTYPE(sv) == SVt_PVAV)
        av = MUTABLE_AV(sv);
    else if (isGV_with_GP(sv))
        av = GvAV(MUTABLE_GV(sv));
    else if (SvROK(sv) && !SvGMAGICAL(sv) && !SvAMAGIC(sv) && SvTYPE(SvRV(sv)) == SVt_PVAV)
        av = MUTABLE_AV(SvRV(sv));
    if (!av)
        return Tarn_pp_rv2av();
    const I32 count = AvFILL(av) + 1;
    *TL_stack_sp = count ? &TL_sv_yes : &TL_sv_no;
    return TL_op->op_next;
}

/* ---- The foreach step. ---- */

/* The loop variable of a range takes the next value: in place while nothing else holds the old one, else a
   new value, so that a reference or closure taken in one iteration keeps what it saw. */
static SV *S_range_var(SV **itersvp)
{
    SV *const old = *itersvp;
    if (old && SvREFCNT(old) == 1 && !SvMAGICAL(old))
        return old;
    SV *const fresh = Tarn_newSV(0);
    *itersvp = fresh;
    SvREFCNT_dec(old);
    return fresh;
}

/* One step of the loop on top of the context stack: the loop variable takes the next value; false when the
   list is used up. */
TARN_NOINLINE static bool S_iter_step(const OP *op)
{
    if (cxstack_ix < 0 || !CxTYPE_is_LOOP(&cxstack[cxstack_ix]))
        Tarn_die("panic: pp_iter");
    CX_FRAME *const cx = &cxstack[cxstack_ix];
    SV **const itersvp = cx->cx_blk.u.cx_loop.iter_var;

    switch (CxTYPE(cx)) {
    case CXt_LOOP_LAZYIV: {
        IV *const cur = &cx->cx_blk.u.cx_loop.state.lazyiv.range_cur;
        IV *const end = &cx->cx_blk.u.cx_loop.state.lazyiv.range_end;
        if (*cur > *end)
            return false;
        SV *const var = S_range_var(itersvp);
        if (!TarnPP_store_iv(var, *cur))
            Tarn_sv_setiv(var, *cur);
        *cur = (IV)((UV)*cur + 1);
        /* A range ending at the largest integer wrapped: both move on so that the next test ends it. */
        if (UNLIKELY(*cur == IV_MIN) && *end == IV_MAX) {
            *cur = (IV)((UV)*cur + 1);
            *end = IV_MIN;
        }
        return true;
    }
    case CXt_LOOP_LAZYSV: {
        SV *const cur = cx->cx_blk.u.cx_loop.state.lazysv.range_cur;
        STRLEN maxlen;
        const char *const max = SvPV(cx->cx_blk.u.cx_loop.state.lazysv.range_end, maxlen);
        if (SvNIOK(cur) || SvCUR(cur) > maxlen)
            return false;
        SV *const var = S_range_var(itersvp);
        Tarn_sv_setsv_flags(var, cur, SVarg_GET_MAGIC);
        /* The end reached: the integer 0 ends the loop at the next step. */
        if (strcmp(SvPVX_const(cur), max) == 0)
            Tarn_sv_setiv(cur, 0);
        else
            Tarn_sv_inc(cur);
        return true;
    }
    case CXt_LOOP_FOR: {
        AV *const av = cx->cx_blk.u.cx_loop.state.ary.iter_array;
        IV *const ix = &cx->cx_blk.u.cx_loop.state.ary.iter_index;
        if (!(op->op_private & OPpITER_REVERSED)) {
            const IV limit = av ? (IV)AvFILL(av) : (IV)cx->cx_blk.saved_sp;
            if (*ix >= limit)
                return false;
            ++*ix;
        }
        else {
            const IV limit = av ? 0 : (IV)cx->cx_blk.u.cx_loop.reset_sp + 1;
            if (*ix <= limit)
                return false;
            --*ix;
        }
        AV *const from = av ? av : TL_curstack;
        SV *sv;
        if (SvMAGICAL(from) || AvREIFY(from)) {
            SV **const svp = Tarn_av_fetch(from, (I32)*ix, false);
            sv = svp ? *svp : nullptr;
        }
        else {
            /* The array may have shrunk under a reversed loop: what lies past its end is missing. */
            sv = (!av || *ix <= (IV)AvFILLp(av)) ? AvARRAY(from)[*ix] : nullptr;
        }
        if (sv && SvIS_FREED(sv)) {
            *itersvp = nullptr;
            Tarn_croak("Use of freed value in iteration");
        }
        if (sv) {
            SvTEMP_off(sv);
            SvREFCNT_inc_simple_void_NN(sv);
        }
        else {
            sv = &TL_sv_undef;
        }
        /* A hole of an array: the alias creates the element when it is assigned. */
        if (av && sv == &TL_sv_undef)
            sv = S_new_defelem(MUTABLE_SV(av), nullptr, (I32)*ix, (STRLEN)-1);
        SV *const old = *itersvp;
        *itersvp = sv;
        SvREFCNT_dec(old);
        return true;
    }
    default:
        Tarn_die("panic: pp_iter"); /* a plain loop has nothing to iterate */
    }
}

OP *Tarn_pp_iter(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    TL_stack_sp = sp;
    SV *const more = S_iter_step(op) ? &TL_sv_yes : &TL_sv_no;
    *++TL_stack_sp = more;
    return op->op_next;
}

/* The step with the `and` that always follows it, chosen by the peephole optimizer: on a next value the
   body runs at once, without the true value that the `and` would only pop; at the end the false value is
   left as the `and` leaves it. */
/* The step of an integer range whose variable nothing else holds, short of its last value: the variable
   takes the next integer in place. False (nothing done) when the general step must take it. */
static inline bool S_range_step_in_place(CX_FRAME *cx)
{
    IV *const cur = &cx->cx_blk.u.cx_loop.state.lazyiv.range_cur;
    SV *const var = *cx->cx_blk.u.cx_loop.iter_var;
    if (*cur >= cx->cx_blk.u.cx_loop.state.lazyiv.range_end || !var || SvREFCNT(var) != 1)
        return false;
    /* a variable that holds the previous integer and nothing else keeps its flags as the store leaves them */
    if (SvFLAGS(var) == (SVt_IV | SVf_IOK | SVp_IOK) && !TL_tainting)
        SvIV_set(var, *cur);
    else if (!TarnPP_store_iv(var, *cur))
        return false;
    ++*cur;
    return true;
}

OP *Tarn_pp_iter_and(void)
{
    OP *const op = TL_op;
    OP *const and_op = op->op_next;
    if (LIKELY(cxstack_ix >= 0)) {
        CX_FRAME *const cx = &cxstack[cxstack_ix];
        if (CxTYPE(cx) == CXt_LOOP_LAZYIV) {
            if (S_range_step_in_place(cx))
                return cLOGOPx(and_op)->op_other;
        }
        /* a plain array walked forwards aliases its next element when it holds one (a hole, null or the
           undefined value, takes the general step, which makes a deferred element) */
        else if (CxTYPE(cx) == CXt_LOOP_FOR && !(op->op_private & OPpITER_REVERSED)) {
            AV *const av = cx->cx_blk.u.cx_loop.state.ary.iter_array;
            IV *const ix = &cx->cx_blk.u.cx_loop.state.ary.iter_index;
            if (av && !SvMAGICAL(av) && !AvREIFY(av) && *ix < (IV)AvFILLp(av)) {
                SV *const sv = AvARRAY(av)[*ix + 1];
                if (sv && sv != &TL_sv_undef && !SvIS_FREED(sv)) {
                    ++*ix;
                    SvTEMP_off(sv);
                    SvREFCNT_inc_simple_void_NN(sv);
                    SV **const itersvp = cx->cx_blk.u.cx_loop.iter_var;
                    SV *const old = *itersvp;
                    *itersvp = sv;
                    SvREFCNT_dec(old);
                    return cLOGOPx(and_op)->op_other;
                }
            }
        }
    }
    if (S_iter_step(op))
        return cLOGOPx(and_op)->op_other;
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    *++sp = &TL_sv_no;
    TL_stack_sp = sp;
    return and_op->op_next;
}

/* The lexicals the iteration introduced, from the top of the save stack down to `base`, made ready for the
   next one where that runs no code: a plain scalar nothing else holds (no object, reference, magic,
   read-only flag or offset buffer) loses its value in place, as the general undo clears it. True when
   every entry was such a one; false at the first other entry, which is left with those below it. */
static inline bool S_clear_body_lexicals(I32 base)
{
    I32 ix = TL_savestack_ix;
    while (ix > base) {
        if (TL_savestack[ix - 1].any_i32 != SAVEt_CLEARSV
            || !S_clear_plain_lexical(TL_curpad[TL_savestack[ix - 2].any_iv]))
            return false;
        ix -= 2;
        TL_savestack_ix = ix;
    }
    return true;
}

TARN_NOINLINE static OP *S_unstack_iter_general(OP *iter)
{
    FREETMPS;
    LEAVE_SCOPE(TL_scopestack[TL_scopestack_ix - 1]);
    TL_op = iter;
    return Tarn_pp_iter_and();
}

/* The end of a foreach body followed by the step above, chosen by the peephole optimizer. When the
   iteration left nothing to undo (no temporaries above the floor, no entries on the save stack since the
   body began but plain lexicals it introduced, which are cleared here) and an integer range steps in
   place, the body starts again at once; its first statement then has nothing to reset either and only
   becomes the current one (running its first op at once where the optimizer chose that for it).
   Otherwise the general end of the body, then the step. */
static inline OP *S_iter_body(OP *iter)
{
    OP *const body = cLOGOPx(iter->op_next)->op_other;
    const Tarn_ppaddr_t start = body->op_ppaddr;
    if (start != Tarn_pp_nextstate && start != Tarn_pp_nextstate_run)
        return body;
    TL_curcop = (COP *)body;
    OP *const first = body->op_next;
    if (start == Tarn_pp_nextstate)
        return first;
    TL_op = first;
    return first->op_ppaddr();
}

/* The iteration introduced lexicals: out of line, so that a body that introduced none saves no registers. */
TARN_NOINLINE static OP *S_unstack_iter_lexicals(OP *iter, CX_FRAME *cx, I32 base)
{
    if (S_clear_body_lexicals(base) && S_range_step_in_place(cx))
        return S_iter_body(iter);
    return S_unstack_iter_general(iter);
}

OP *Tarn_pp_unstack_iter(void)
{
    OP *const iter = TL_op->op_next;
    CX_FRAME *const cx = &cxstack[cxstack_ix];
    TL_tainted = false;
    TL_stack_sp = TL_stack_base + cx->cx_blk.saved_sp;
    if (LIKELY(TL_tmps_ix <= TL_tmps_floor && CxTYPE(cx) == CXt_LOOP_LAZYIV)) {
        const I32 base = TL_scopestack[TL_scopestack_ix - 1];
        if (TL_savestack_ix > base)
            return S_unstack_iter_lexicals(iter, cx, base);
        if (LIKELY(S_range_step_in_place(cx)))
            return S_iter_body(iter);
    }
    return S_unstack_iter_general(iter);
}

/* ---- grep's step. ---- */

/* The scope of one grep or map item, when its block saved nothing: the only entry is the one the step
   made of the current match. Ending that scope and opening the next item's is then putting the match
   back, and the scope can serve the next item as it stands. */
static inline bool S_item_scope_bare(void)
{
    const I32 base = TL_scopestack[TL_scopestack_ix - 1];
    return TL_savestack_ix == base + 3 && TL_savestack[base + 2].any_i32 == SAVEt_VPTR
           && TL_savestack[base + 1].any_ptr == (void *)&TL_curpm;
}

/* The next item's scope: the bare one kept with the match put back, or the general end and start. */
static inline void S_next_item_scope(bool bare)
{
    if (bare) {
        TL_curpm = (PMOP *)TL_savestack[TL_savestack_ix - 3].any_ptr;
        return;
    }
    LEAVE;
    ENTER;
    SAVEVPTR(TL_curpm);
}

/* $_ of a grep or map block made the source item itself. */
static void S_alias_item(const OP *op, SV *src)
{
    SvTEMP_off(src);
    if (op->op_private & OPpGREP_LEX)
        TL_curpad[op->op_targ] = src;
    else
        GvSV(TL_defgv) = src;
}

/* The same for grep, whose items are its results: a temporary gets its mark back when the block is done
   with it (the item's scope ends), so that the kept temporaries can serve where copies of them are asked
   for, as they could before the grep. (map's results are what its block returns, which may name one item
   more than once: they keep the copies made of them.) */
static void S_alias_grep_item(const OP *op, SV *src)
{
    if (SvTEMP(src))
        SAVESETSVFLAGS(src, SVs_TEMP, SVs_TEMP);
    S_alias_item(op, src);
}

OP *Tarn_pp_grepwhile(void)
{
    OP *const op = TL_op;
    SV *const result = *TL_stack_sp--;
    const bool keep = S_true(result);
    /* marks, top down: the current item, the slot for the next kept one, the base of the list */
    if (keep)
        TL_stack_base[TL_markstack_ptr[-1]++] = TL_stack_base[*TL_markstack_ptr];
    ++*TL_markstack_ptr;

    if (TL_stack_base + *TL_markstack_ptr > TL_stack_sp) {
        const I32 gimme = OP_GIMME(op);
        LEAVE;
        LEAVE;
        (void)POPMARK;
        const I32 items = --*TL_markstack_ptr - TL_markstack_ptr[-1];
        (void)POPMARK;
        SV **sp = TL_stack_base + POPMARK;
        if (gimme == G_SCALAR) {
            if (op->op_private & OPpGREP_LEX) {
                SV *const count = Tarn_sv_newmortal();
                Tarn_sv_setiv(count, items);
                *++sp = count;
            }
            else {
                SV *const targ = TL_curpad[op->op_targ];
                EXTEND(sp, 1);
                Tarn_sv_setiv(targ, items);
                if (SvSMAGICAL(targ)) {
                    TL_stack_sp = sp;
                    Tarn_mg_set(targ);
                    sp = TL_stack_sp;
                }
                *++sp = targ;
            }
        }
        else if (gimme == G_ARRAY) {
            sp += items;
        }
        TL_stack_sp = sp;
        return op->op_next;
    }

    S_next_item_scope(S_item_scope_bare());
    S_alias_grep_item(op, TL_stack_base[*TL_markstack_ptr]);
    return cLOGOPx(op)->op_other;
}

/* ---- The array mutators: splice, push, unshift, shift and pop. ---- */

/* The tied magic of an array that is an op's operand, or null. */
static inline MAGIC *S_tied_array(AV *ary)
{
    return SvRMAGICAL(ary) ? Tarn_mg_find(MUTABLE_SV(ary), TARN_MAGIC_tied) : nullptr;
}

/* A mutator of a tied array as a method call: the tie object takes the array's slot just above `mark`, a
   mark below it makes the object the first argument, and the method's results are left above `mark`. */
static void S_tied_mutator(AV *ary, MAGIC *mg, SV **mark, const char *meth, I32 flags)
{
    mark[1] = mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(ary)));
    PUSHMARK(mark);
    ENTER;
    Tarn_call_method(meth, flags);
    LEAVE;
}

/* The result of push and unshift: the new number of elements in the op's target, unless in void context. */
static TARN_NOINLINE OP *S_count_result_general(const OP *op, AV *ary, I32 origmark)
{
    SV **sp = TL_stack_base + origmark;
    if (OP_GIMME(op) != G_VOID) {
        SV *const targ = TL_curpad[op->op_targ];
        TL_stack_sp = sp;
        Tarn_sv_setiv(targ, (IV)AvFILL(ary) + 1);
        if (SvSMAGICAL(targ))
            Tarn_mg_set(targ);
        sp = TL_stack_base + origmark;
        *++sp = targ;
    }
    TL_stack_sp = sp;
    return op->op_next;
}

/* The same, with void context, the usual one, known from the op itself taken at once. */
static inline OP *S_count_result(const OP *op, AV *ary, I32 origmark)
{
    if ((op->op_flags & OPf_WANT) == OPf_WANT_VOID) {
        TL_stack_sp = TL_stack_base + origmark;
        return op->op_next;
    }
    return S_count_result_general(op, ary, origmark);
}

/* Room for `n` value pointers that must survive while the stack is rewritten: the buffer of a mortal, so
   that a jump out of the op frees it. */
static SV **S_aside(SSize_t n)
{
    SV *const buf = Tarn_sv_2mortal(Tarn_newSV((STRLEN)(n ? n : 1) * sizeof(SV *)));
    return (SV **)SvPVX(buf);
}

OP *Tarn_pp_splice(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV **mark = TL_stack_base + POPMARK;
    const I32 origmark = (I32)(mark - TL_stack_base);
    AV *const ary = MUTABLE_AV(*++mark);
    MAGIC *const mg = S_tied_array(ary);
    if (mg) {
        S_tied_mutator(ary, mg, TL_stack_base + origmark, "SPLICE", OP_GIMME(op));
        return op->op_next;
    }

    /* Every count below is kept between 0 and fill + 1, so that no sum of them can overflow. */
    const SSize_t size = (SSize_t)AvFILLp(ary) + 1;
    SSize_t offset = 0;
    SSize_t length = (SSize_t)AvMAX(ary) + 1;
    bool have_length = false;
    IV lenarg = 0;
    if (++mark <= sp) {
        const IV given = SvIV(*mark);
        IV off = given;
        if (off < 0)
            off += size;
        else
            off -= S_arybase_at(TL_curcop);
        if (off < 0)
            Tarn_die(TL_no_aelem, (int)given);
        if (++mark <= sp) {
            lenarg = SvIV(*mark);
            mark++;
            have_length = true;
        }
        if (off > size) {
            Tarn_ck_warner(packWARN(WARN_MISC), "splice() offset past end of array");
            off = size;
        }
        offset = (SSize_t)off;
    }
    const SSize_t rest = size - offset; /* the elements from the offset to the end */
    if (have_length) {
        if (lenarg < 0)
            length = lenarg < -(IV)rest ? 0 : (SSize_t)(lenarg + rest);
        else
            length = lenarg > (IV)rest ? rest : (SSize_t)lenarg;
    }
    else {
        length = rest;
    }
    const SSize_t after = rest - length; /* the elements behind the removed part */
    if (!AvALLOC(ary))
        Tarn_av_extend(ary, 0);

    const SSize_t newlen = sp - mark + 1;
    const SSize_t diff = newlen - length;
    if (newlen > 0 && !AvREAL(ary) && AvREIFY(ary))
        Tarn_av_reify(ary);
    /* Copies first: the list may hold elements of this very array. */
    for (SV **src = mark; src <= sp; src++)
        *src = Tarn_newSVsv(*src);
    SV *few[8]; /* a short list is kept aside without a buffer made for it */
    SV **const added = newlen <= 8 ? few : S_aside(newlen);
    if (newlen)
        Copy(mark, added, newlen, SV *);
    const bool list = OP_GIMME(op) == G_ARRAY;

    /* The removed elements go to the stack from the op's mark on; the array is then closed up. */
    SV **const dst = TL_stack_base + origmark + 1;
    {
        SV **top = dst - 1;
        if (TL_stack_max - top < length)
            top = Tarn_stack_grow(top, top, length);
    }
    SV **const res = TL_stack_base + origmark + 1;
    if (length)
        Copy(AvARRAY(ary) + offset, res, length, SV *);

    if (diff < 0) {
        const SSize_t d = -diff;
        if (offset < after) {
            /* the part in front of the gap moves up; the start of the array advances */
            Move(AvARRAY(ary), AvARRAY(ary) + d, offset, SV *);
            for (SSize_t i = 0; i < d; i++)
                AvARRAY(ary)[i] = &TL_sv_undef;
            AvARRAY(ary) += d;
            AvMAX(ary) -= (I32)d;
        }
        else {
            Move(AvARRAY(ary) + offset + length, AvARRAY(ary) + offset + newlen, after, SV *);
            for (SSize_t i = size - d; i < size; i++)
                AvARRAY(ary)[i] = &TL_sv_undef;
        }
        AvFILLp(ary) -= (I32)d;
    }
    else if (diff > 0) {
        if (offset < after && AvARRAY(ary) - AvALLOC(ary) >= diff) {
            /* free slots in front of the first element take the part in front of the gap */
            Move(AvARRAY(ary), AvARRAY(ary) - diff, offset, SV *);
            AvARRAY(ary) -= diff;
            AvMAX(ary) += (I32)diff;
        }
        else {
            if (size - 1 + diff >= AvMAX(ary))
                Tarn_av_extend(ary, (SSize_t)(size - 1 + diff));
            Move(AvARRAY(ary) + offset + length, AvARRAY(ary) + offset + newlen, after, SV *);
        }
        AvFILLp(ary) += (I32)diff;
    }
    if (newlen)
        Copy(added, AvARRAY(ary) + offset, newlen, SV *);

    /* Only an array that owns its elements gives them up: the elements of @_ or of an array that borrows
       its values belong to someone else and are neither made mortal nor released. */
    const bool owned = AvREAL(ary);
    if (list) {
        if (owned) {
            for (SSize_t i = 0; i < length; i++)
                Tarn_sv_2mortal(res[i]);
        }
        TL_stack_sp = res + length - 1;
        return op->op_next;
    }
    if (!length) {
        *res = &TL_sv_undef;
    }
    else {
        SV *const last = res[length - 1];
        if (owned) {
            for (SSize_t i = 0; i < length - 1; i++)
                SvREFCNT_dec(res[i]);
            Tarn_sv_2mortal(last);
        }
        *res = last;
    }
    TL_stack_sp = res;
    return op->op_next;
}

/* push (`front` false) and unshift: copies of the operands go on one end of the array. */
static OP *S_add_elements(bool front)
{
    OP *const op = TL_op;
    SV **const sp = TL_stack_sp;
    SV **mark = TL_stack_base + POPMARK;
    const I32 origmark = (I32)(mark - TL_stack_base);
    AV *const ary = MUTABLE_AV(*++mark);
    MAGIC *const mg = S_tied_array(ary);
    if (mg) {
        S_tied_mutator(ary, mg, TL_stack_base + origmark, front ? "UNSHIFT" : "PUSH", G_SCALAR | G_DISCARD);
        return S_count_result(op, ary, origmark);
    }
    if (front) {
        Tarn_av_unshift(ary, (I32)(sp - mark));
        I32 i = 0;
        for (++mark; mark <= sp; mark++, i++) {
            SV *const sv = Tarn_newSVsv(*mark);
            /* The opened slots of a plain array hold the undefined value until filled; a copy's get
               magic can run code that changes the array, so each store checks again. */
            if (S_plain_real(ary) && i <= AvFILLp(ary)
                && AvARRAY(ary)[i] == &TL_sv_undef)
                AvARRAY(ary)[i] = sv;
            else
                Tarn_av_store(ary, i, sv);
        }
        return S_count_result(op, ary, origmark);
    }
    /* The array's set magic (an @ISA's) runs once, after the last store. A plain array owning its
       elements takes each copy at its end directly. */
    TL_delaymagic = DM_DELAY;
    for (++mark; mark <= sp; mark++) {
        SV *sv;
        if (*mark && SvPLAIN_IV(*mark)) {
            sv = Tarn_newSVsv(*mark);
        }
        else {
            sv = Tarn_newSV(0);
            if (*mark)
                Tarn_sv_setsv_flags(sv, *mark, SVarg_GET_MAGIC);
        }
        const SSize_t key = AvFILLp(ary) + 1;
        if (!SvRMAGICAL(ary) && AvREAL(ary) && !SvREADONLY(ary) && key <= AvMAX(ary)) {
            AvARRAY(ary)[key] = sv;
            AvFILLp(ary) = key;
        }
        else {
            Tarn_av_store(ary, (I32)key, sv);
        }
    }
    if (TL_delaymagic & DM_ARRAY_ISA)
        Tarn_mg_set(MUTABLE_SV(ary));
    TL_delaymagic = 0;
    return S_count_result(op, ary, origmark);
}

/* One plain integer pushed or unshifted in void context onto a plain array with a free slot at that end,
   the usual step of a queue, taken at once; false when the general step must take it. */
static inline bool S_add_one(bool front)
{
    SV **const sp = TL_stack_sp;
    SV **const mark = TL_stack_base + *TL_markstack_ptr;
    if (sp != mark + 2 || (TL_op->op_flags & OPf_WANT) != OPf_WANT_VOID || !SvPLAIN_IV(*sp))
        return false;
    AV *const ary = MUTABLE_AV(mark[1]);
    if (!S_plain_real(ary))
        return false;
    if (front) {
        if (AvARRAY(ary) == AvALLOC(ary))
            return false;
        AvARRAY(ary)--;
        AvMAX(ary)++;
        AvFILLp(ary)++;
        AvARRAY(ary)[0] = Tarn_newSVsv(*sp);
    }
    else {
        if (AvFILLp(ary) >= AvMAX(ary))
            return false;
        AvARRAY(ary)[AvFILLp(ary) + 1] = Tarn_newSVsv(*sp);
        AvFILLp(ary)++;
    }
    TL_markstack_ptr--;
    TL_stack_sp = mark;
    return true;
}

OP *Tarn_pp_push(void)
{
    if (S_add_one(false))
        return TL_op->op_next;
    return S_add_elements(false);
}

OP *Tarn_pp_unshift(void)
{
    if (S_add_one(true))
        return TL_op->op_next;
    return S_add_elements(true);
}

/* shift and pop, by op type. */
OP *Tarn_pp_shift(void)
{
    OP *const op = TL_op;
    AV *const av = MUTABLE_AV(*TL_stack_sp--);
    SV *sv;
    if (S_plain_real(av) && AvFILLp(av) >= 0 && TL_tmps_ix + 1 < TL_tmps_max) {
        /* A plain array gives up its first or last element as the array's own shift or pop would, and
           the element goes on the temporaries stack as a mortal. */
        SV **const slot = op->op_type == OP_SHIFT ? AvARRAY(av) : AvARRAY(av) + AvFILLp(av);
        sv = *slot;
        *slot = &TL_sv_undef;
        if (op->op_type == OP_SHIFT) {
            AvARRAY(av)++;
            AvMAX(av)--;
        }
        AvFILLp(av)--;
        if (sv && !SvIMMORTAL(sv)) {
            TL_tmps_stack[++TL_tmps_ix] = sv;
            SvTEMP_on(sv);
        }
        *++TL_stack_sp = sv;
        return op->op_next;
    }
    sv = op->op_type == OP_SHIFT ? Tarn_av_shift(av) : Tarn_av_pop(av);
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    if (AvREAL(av))
        Tarn_sv_2mortal(sv);
    *++sp = sv;
    TL_stack_sp = sp;
    return op->op_next;
}

/* Chosen by the peephole optimizer for the glob op of `shift @name` or `pop @name` (`shift` in a sub: @_):
   the array goes onto the stack as the array op would put it there, and the shift runs next. */
OP *Tarn_pp_gv_shift(void)
{
    OP *const gvop = TL_op;
    GV *const gv = MUTABLE_GV(cSVOPx(gvop)->op_sv);
    if (!isGV_with_GP(gv) || !GvAV(gv))
        return Tarn_pp_gv();
    SV **sp = TL_stack_sp;
    EXTEND(sp, 1);
    *++sp = MUTABLE_SV(GvAV(gv));
    TL_stack_sp = sp;
    OP *const user = gvop->op_next->op_next;
    TL_op = user;
    return user->op_ppaddr();
}

/* ---- reverse. ---- */

/* Whether an in-place reverse of a magical array can keep its holes where they are. */
static bool S_reverse_keeps_holes(AV *av)
{
    if (!SvRMAGICAL(av))
        return true;
    MAGIC *const mg = Tarn_mg_find(MUTABLE_SV(av), TARN_MAGIC_tied);
    if (!mg)
        return false;
    SV *const obj = mg->mg_obj;
    if (!obj || !SvROK(obj) || !SvOBJECT(SvRV(obj)))
        return false;
    HV *const stash = SvSTASH(SvRV(obj));
    return Tarn_gv_fetchmethod_autoload(stash, "EXISTS", true) && Tarn_gv_fetchmethod_autoload(stash, "DELETE", true);
}

/* Reverses a magical array through element operations; a scratch value carries one element. */
static void S_reverse_magical(AV *av)
{
    const bool keep_holes = S_reverse_keeps_holes(av);
    SV *const tmp = Tarn_sv_newmortal();
    SSize_t i = 0;
    SSize_t j = (SSize_t)AvFILL(av);
    for (; i < j; i++, j--) {
        if (keep_holes && !Tarn_av_exists(av, (I32)i)) {
            if (Tarn_av_exists(av, (I32)j)) {
                SV *const sv = Tarn_av_delete(av, (I32)j, 0);
                Tarn_av_store(av, (I32)i, Tarn_newSVsv(sv));
            }
            continue;
        }
        if (keep_holes && !Tarn_av_exists(av, (I32)j)) {
            SV *const sv = Tarn_av_delete(av, (I32)i, 0);
            Tarn_av_store(av, (I32)j, Tarn_newSVsv(sv));
            continue;
        }
        SV **svp = Tarn_av_fetch(av, (I32)i, true);
        SV *const left = svp ? *svp : &TL_sv_undef;
        svp = Tarn_av_fetch(av, (I32)j, true);
        SV *const right = svp ? *svp : &TL_sv_undef;
        Tarn_sv_setsv_flags(tmp, left, SVarg_GET_MAGIC);
        Tarn_sv_setsv_flags(left, right, SVarg_GET_MAGIC);
        if (SvSMAGICAL(left))
            Tarn_mg_set(left);
        Tarn_sv_setsv_flags(right, tmp, 0);
        if (SvSMAGICAL(right))
            Tarn_mg_set(right);
    }
}

/* The value that a reverse of nothing reverses: the lexical $_ in view, unless that is an `our`, else the
   global one. */
static SV *S_default_sv(void)
{
    const PADOFFSET off = Tarn_find_rundefsvoffset();
    if (off != NOT_IN_PAD) {
        CV *const cv = Tarn_find_runcv(nullptr);
        SV *const name = AvARRAY(PadlistNAMES(CvPADLIST(cv)))[off];
        if (!SvPAD_OUR(name))
            return TL_curpad[off];
    }
    return GvSV(TL_defgv);
}

/* The len bytes at s in reverse order: eight from each end at a time while the two do not overlap. */
static void S_reverse_bytes(char *s, STRLEN len)
{
    char *a = s;
    char *b = s + len;
    while (b - a >= 16) {
        U64 front, back;
        memcpy(&front, a, 8);
        memcpy(&back, b - 8, 8);
        front = __builtin_bswap64(front);
        back = __builtin_bswap64(back);
        memcpy(a, &back, 8);
        memcpy(b - 8, &front, 8);
        a += 8;
        b -= 8;
    }
    while (a < --b) {
        const char t = *a;
        *a++ = *b;
        *b = t;
    }
}

OP *Tarn_pp_reverse(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    SV **mark = TL_stack_base + POPMARK;
    const I32 want = op->op_flags & OPf_WANT;
    const bool list = want ? want == G_ARRAY : Tarn_dowantarray() == G_ARRAY;

    if (list) {
        if (op->op_private & OPpREVERSE_INPLACE) {
            (void)POPMARK; /* the array's own mark */
            AV *const av = MUTABLE_AV(*sp);
            TL_stack_sp = mark;
            if (SvMAGICAL(av)) {
                S_reverse_magical(av);
            }
            else if (AvFILLp(av) > 0) {
                SV **lo = AvARRAY(av);
                SV **hi = lo + AvFILLp(av);
                for (; lo < hi; lo++, hi--) {
                    SV *const t = *lo;
                    *lo = *hi;
                    *hi = t;
                }
            }
            return op->op_next;
        }
        for (SV **lo = mark + 1, **hi = sp; lo < hi; lo++, hi--) {
            SV *const t = *lo;
            *lo = *hi;
            *hi = t;
        }
        return op->op_next;
    }

    SV *const targ = TL_curpad[op->op_targ];
    SvUTF8_off(targ);
    if (sp - mark > 1)
        Tarn_do_join(targ, &TL_sv_no, mark + 1, sp);
    else
        Tarn_sv_setsv_flags(targ, sp > mark ? *sp : S_default_sv(), SVarg_GET_MAGIC);
    if (!SvOK(targ) && ckWARN(WARN_UNINITIALIZED))
        Tarn_report_uninit(targ);
    STRLEN len;
    char *const s = Tarn_sv_pvn_force_flags(targ, &len, SVarg_GET_MAGIC);
    if (len > 1) {
        if (SvUTF8(targ) && !IN_BYTES) {
            /* each character's bytes backwards first, so that reversing all bytes puts them back in order */
            U8 *p = (U8 *)s;
            const U8 *const end = p + len;
            while (p < end) {
                if (UTF8_IS_INVARIANT(*p)) {
                    p++;
                    continue;
                }
                const STRLEN clen = UTF8SKIP(p);
                if (clen > (STRLEN)(end - p) || Tarn_is_utf8_char(p) != clen)
                    break;
                for (U8 *a = p, *b = p + clen - 1; a < b; a++, b--) {
                    const U8 t = *a;
                    *a = *b;
                    *b = t;
                }
                p += clen;
            }
        }
        S_reverse_bytes(s, len);
    }
    const U32 utf8 = SvUTF8(targ);
    SvPOK_only(targ);
    SvFLAGS(targ) |= utf8;
    if (SvSMAGICAL(targ))
        Tarn_mg_set(targ);
    *++mark = targ;
    TL_stack_sp = mark;
    return op->op_next;
}

/* ---- grep and map: the start, and map's step. ---- */


OP *Tarn_pp_grepstart(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    if (TL_stack_base + TOPMARK == sp) {
        (void)POPMARK;
        if (OP_GIMME(op) == G_SCALAR) {
            EXTEND(sp, 1);
            *++sp = Tarn_sv_2mortal(Tarn_newSViv(0));
        }
        TL_stack_sp = sp;
        return op->op_next->op_next;
    }
    TL_stack_sp = TL_stack_base + TOPMARK + 1;
    PUSHMARK(TL_stack_sp); /* dst */
    PUSHMARK(TL_stack_sp); /* src */
    ENTER;
    SAVETMPS;
    if (op->op_private & OPpGREP_LEX)
        SAVESPTR(TL_curpad[op->op_targ]);
    else
        SAVESPTR(GvSV(TL_defgv));
    ENTER;
    SAVEVPTR(TL_curpm);
    if (op->op_type == OP_MAPSTART)
        S_alias_item(op, TL_stack_base[TOPMARK]);
    else
        S_alias_grep_item(op, TL_stack_base[TOPMARK]);
    TL_stack_sp = sp;
    if (op->op_type == OP_MAPSTART)
        PUSHMARK(sp); /* top */
    return cLOGOPx(op->op_next)->op_other;
}

/* A value a map block returned as it goes into the results: a temporary itself, else a mortal copy (a plain
   integer's made at once). */
static inline SV *S_map_result(SV *sv)
{
    if (SvTEMP(sv))
        return sv;
    if (!SvPLAIN_IV(sv))
        return Tarn_sv_mortalcopy(sv);
    if (UNLIKELY(TL_tmps_ix + 1 >= TL_tmps_max))
        Tarn_tmps_grow(1);
    SV *const copy = Tarn_newSVsv(sv);
    TL_tmps_stack[++TL_tmps_ix] = copy;
    SvTEMP_on(copy);
    return copy;
}

OP *Tarn_pp_mapwhile(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    {
        /* The usual step at once: one value in list context, a consumed slot free for it, a next item. */
        I32 *const marks = TL_markstack_ptr;
        const I32 src = marks[-1] + 1;
        if ((op->op_flags & OPf_WANT) == OPf_WANT_LIST && sp - TL_stack_base == (SSize_t)marks[0] + 1
            && src > marks[-2] && src <= marks[0]) {
            marks[-1] = src;
            SV *const sv = S_map_result(*sp);
            /* the copy's get magic may have run code that moved the marks */
            TL_stack_base[TL_markstack_ptr[-2]++] = sv;
            S_next_item_scope(S_item_scope_bare());
            S_alias_item(op, TL_stack_base[src]);
            TL_stack_sp = TL_stack_base + TOPMARK;
            return cLOGOPx(op)->op_other;
        }
    }
    const I32 gimme = OP_GIMME(op);
    /* marks, top down: the base of this evaluation's values, the current item, the next free slot, the base */
    I32 items = (I32)((sp - TL_stack_base) - TOPMARK);
    ++TL_markstack_ptr[-1];

    if (items && gimme != G_VOID) {
        const I32 room = TL_markstack_ptr[-1] - TL_markstack_ptr[-2];
        if (items > room) {
            /* Too few consumed slots: the item just consumed and all above it move towards the top, by at
               least as many as move, so that such moves stay few. */
            I32 count = (I32)(sp - TL_stack_base) - TL_markstack_ptr[-1] + 2;
            const I32 shift = items - room > count ? items - room : count;
            EXTEND(sp, shift);
            SV **src = sp;
            SV **to = (sp += shift);
            TL_markstack_ptr[-1] += shift;
            *TL_markstack_ptr += shift;
            while (count--)
                *to-- = *src--;
        }
        /* the values go down to the destination slots, last value first */
        SV **dst = TL_stack_base + (TL_markstack_ptr[-2] += items) - 1;
        if (gimme == G_ARRAY) {
            if (TL_tmps_ix + items >= TL_tmps_max)
                Tarn_tmps_grow(items);
            while (items-- > 0)
                *dst-- = S_map_result(*sp--);
        }
        else {
            while (items-- > 0) {
                sp--;
                *dst-- = &TL_sv_undef;
            }
        }
    }
    sp = TL_stack_base + TOPMARK; /* what void context left there is not wanted */

    if (TL_markstack_ptr[-1] > TOPMARK) {
        (void)POPMARK; /* top */
        LEAVE;
        LEAVE;
        (void)POPMARK; /* src */
        const I32 count = TL_markstack_ptr[0] - TL_markstack_ptr[-1] - 1;
        (void)POPMARK; /* dst */
        sp = TL_stack_base + POPMARK; /* the base */
        if (gimme == G_SCALAR) {
            EXTEND(sp, 1);
            if (op->op_private & OPpGREP_LEX) {
                SV *const sv = Tarn_sv_newmortal();
                Tarn_sv_setiv(sv, count);
                *++sp = sv;
            }
            else {
                SV *const targ = TL_curpad[op->op_targ];
                TL_stack_sp = sp;
                Tarn_sv_setiv(targ, count);
                if (SvSMAGICAL(targ))
                    Tarn_mg_set(targ);
                sp = TL_stack_sp;
                *++sp = targ;
            }
        }
        else if (gimme == G_ARRAY) {
            sp += count;
        }
        TL_stack_sp = sp;
        return op->op_next;
    }
    S_next_item_scope(S_item_scope_bare());
    S_alias_item(op, TL_stack_base[TL_markstack_ptr[-1]]);
    TL_stack_sp = sp;
    return cLOGOPx(op)->op_other;
}

/* ---- Ranges and flip-flops. ---- */

/* The context of the range ops: their want bits, else the running sub's, void counting as scalar. */
static inline bool S_range_list(const OP *o)
{
    const I32 want = o->op_flags & OPf_WANT;
    return want ? want == G_ARRAY : Tarn_dowantarray() == G_ARRAY;
}

OP *Tarn_pp_range(void)
{
    OP *const op = TL_op;
    if (S_range_list(op))
        return op->op_next;
    if (SvTRUE(TL_curpad[op->op_targ]))
        return cLOGOPx(op)->op_other;
    return op->op_next;
}

/* The end test of a flip-flop side: a constant compares with the current input line number, anything else
   by its truth. */
static bool S_flip_test(const OP *op, SV *sv)
{
    if (!(op->op_private & OPpFLIP_LINENUM))
        return SvTRUE(sv);
    if (TL_last_in_gv && isGV_with_GP(TL_last_in_gv) && GvIOp(TL_last_in_gv))
        return SvIV(sv) == (IV)IoLINES(GvIOp(TL_last_in_gv));
    GV *const gv = Tarn_gv_fetchpvn_flags(".", 1, GVarg_ADD, SVt_PV);
    SV *const line = gv ? GvSV(gv) : nullptr;
    return line && SvOK(line) && SvIV(sv) == SvIV(line);
}

OP *Tarn_pp_flip(void)
{
    OP *const op = TL_op;
    if (S_range_list(op))
        return cLOGOPx(cUNOPx(op)->op_first)->op_other;
    SV **sp = TL_stack_sp;
    SV *const targ = TL_curpad[op->op_targ];
    if (S_flip_test(op, *sp)) {
        Tarn_sv_setiv(TL_curpad[cUNOPx(op)->op_first->op_targ], 1);
        if (op->op_flags & OPf_SPECIAL) {
            Tarn_sv_setiv(targ, 1);
            *sp = targ;
            return op->op_next;
        }
        Tarn_sv_setiv(targ, 0);
        TL_stack_sp = sp - 1;
        return cLOGOPx(cUNOPx(op)->op_first)->op_other;
    }
    Tarn_sv_setpvn(targ, "", 0);
    *sp = targ;
    return op->op_next;
}

OP *Tarn_pp_flop(void)
{
    OP *const op = TL_op;
    SV **sp = TL_stack_sp;
    if (S_range_list(op)) {
        SV *right = *sp--;
        SV *left = *sp--;
        if (SvGMAGICAL(left))
            Tarn_mg_get(left);
        if (SvGMAGICAL(right))
            Tarn_mg_get(right);
        TL_stack_sp = sp;
        if (Tarn_range_is_numeric(left, right)) {
            Tarn_range_check_bound(left);
            Tarn_range_check_bound(right);
            const IV from = SvOK(left) ? (SvIOK(left) ? SvIVX(left) : Tarn_sv_2iv_flags(left, 0)) : 0;
            const IV to = SvOK(right) ? (SvIOK(right) ? SvIVX(right) : Tarn_sv_2iv_flags(right, 0)) : 0;
            if (from <= to) {
                /* counted without overflow before either stack grows */
                const UV n = (UV)to - (UV)from + 1;
                if (n > (UV)I32_MAX)
                    Tarn_croak("%s", TL_memory_wrap);
                EXTEND(sp, (SSize_t)n);
                if (TL_tmps_ix + (SSize_t)n >= TL_tmps_max)
                    Tarn_tmps_grow((SSize_t)n);
                /* both stacks have the room: each new integer goes on them at once */
                for (IV i = from;; i++) {
                    SV *const sv = Tarn_newSViv(i);
                    TL_tmps_stack[++TL_tmps_ix] = sv;
                    SvTEMP_on(sv);
                    *++sp = sv;
                    if (i == to)
                        break;
                }
            }
        }
        else {
            STRLEN len;
            const char *const rpv = SvPV_flags(right, len, 0);
            SV *const final = Tarn_newSVpvn_flags(rpv, len, SVs_TEMP | SvUTF8(right));
            const char *const tmps = SvPVX_const(final);
            SV *sv = Tarn_sv_mortalcopy(left);
            STRLEN cur;
            (void)Tarn_sv_pvn_force_flags(sv, &cur, 0);
            while (!SvNIOKp(sv) && SvCUR(sv) <= len) {
                XPUSHs(sv);
                if (SvCUR(sv) == len && memEQ(SvPVX_const(sv), tmps, len))
                    break;
                /* a copy that leaves the pushed value its string (a temporary's would be taken over) */
                SV *const next = Tarn_sv_newmortal();
                Tarn_sv_setsv_flags(next, sv, SVarg_COPY_ONLY);
                sv = next;
                Tarn_sv_inc(sv);
            }
        }
        TL_stack_sp = sp;
        return op->op_next;
    }
    SV *const flip_targ = TL_curpad[cUNOPx(op)->op_first->op_targ];
    Tarn_sv_inc(flip_targ);
    if (S_flip_test(op, *sp)) {
        Tarn_sv_setiv(TL_curpad[cUNOPx(cUNOPx(op)->op_first)->op_first->op_targ], 0);
        Tarn_sv_catpvn(flip_targ, "E0", 2);
    }
    *sp = flip_targ;
    return op->op_next;
}

/* ---- join. ---- */

OP *Tarn_pp_join(void)
{
    OP *const op = TL_op;
    const SSize_t sepix = POPMARK + 1;
    SV *const targ = TL_curpad[op->op_targ];
    Tarn_do_join(targ, TL_stack_base[sepix], TL_stack_base + sepix + 1, TL_stack_sp);
    TL_stack_sp = TL_stack_base + sepix;
    *TL_stack_sp = targ;
    return op->op_next;
}

void Tarn_do_join(SV *sv, SV *delim, SV **first, SV **last)
{
    STRLEN delimlen;
    const char *const delims = SvPV(delim, delimlen);
    const SSize_t items = last - first + 1;
    if (SvTYPE(sv) < SVt_PV)
        Tarn_sv_upgrade(sv, SVt_PV);
    if (SvLEN(sv) < (STRLEN)(items > 0 ? items : 0)) {
        /* Sized once for the whole result, from what can be read without magic or overloading. */
        STRLEN total = items > 0 ? delimlen * (STRLEN)(items - 1) : 0;
        for (SV **p = first; p <= last; p++) {
            SV *const item = *p;
            if (!SvGMAGICAL(item) && !SvAMAGIC(item) && SvOK(item)) {
                STRLEN l;
                (void)SvPV(item, l);
                total += l;
            }
        }
        if (SvLEN(sv) < total + 1)
            Tarn_sv_grow(sv, total + 1);
    }
    Tarn_sv_setpvn(sv, "", 0);
    SvUTF8_off(sv);
    if (TL_tainting && SvMAGICAL(sv))
        Tarn_sv_untaint(sv);
    if (items > 0) {
        /* The separator as read once: a magical or non-string one is appended from a copy of that string. */
        SV *const sep = (SvPOK(delim) && !SvGMAGICAL(delim))
                            ? delim
                            : Tarn_newSVpvn_flags(delims, delimlen, SVs_TEMP | SvUTF8(delim));
        /* Byte strings without magic, the result too, go into the room sized above at once; anything else
           (UTF-8, magic, references, the result itself among the items, tainting) is appended as usual. */
        for (SV **p = first; p <= last; p++) {
            SV *const item = *p;
            const bool with_sep = p != first && delimlen;
            const STRLEN seplen = with_sep ? SvCUR(sep) : 0;
            if (!TL_tainting && item != sv && sep != sv
                && (SvFLAGS(item) & (SVf_POK | SVs_GMG | SVf_UTF8 | SVf_ROK)) == SVf_POK
                && (SvFLAGS(sv) & (SVf_POK | SVf_UTF8 | SVf_THINKFIRST | SVs_GMG | SVs_SMG | SVs_RMG)) == SVf_POK
                && (!with_sep || (SvFLAGS(sep) & (SVf_POK | SVs_GMG | SVf_UTF8)) == SVf_POK)) {
                const STRLEN cur = SvCUR(sv);
                const STRLEN len = SvCUR(item);
                if (cur + seplen + len < SvLEN(sv)) {
                    char *const d = SvPVX(sv) + cur;
                    if (seplen)
                        Copy(SvPVX_const(sep), d, seplen, char);
                    Copy(SvPVX_const(item), d + seplen, len, char);
                    d[seplen + len] = '\0';
                    SvCUR_set(sv, cur + seplen + len);
                    SvFLAGS(sv) &= ~(U32)(SVf_OK | SVf_IVisUV);
                    SvPOK_on(sv);
                    continue;
                }
            }
            if (with_sep)
                Tarn_sv_catsv_flags(sv, sep, 0);
            Tarn_sv_catsv_flags(sv, item, SVarg_GET_MAGIC);
        }
    }
    if (SvSMAGICAL(sv))
        Tarn_mg_set(sv);
}

/* ======== The list-shaped ops over arrays and hashes: slices, the list op, the anonymous array and
   hash constructors, each, keys and values, a hash in boolean context, delete, exists, once and lock. ======== */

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
