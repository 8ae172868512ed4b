// mg_tie.cpp: tied variables: magic calls turned into method calls on the tie object, on the magic stack set.
#include "tarn.h"

/* The tie object, or a reference to the variable itself when the record has none. */
static SV *S_tie_obj(SV *sv, MAGIC *mg)
{
    // The reference made here is mortal, so callers never release the result.
    return mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newRV(sv));
}

/* Pushes a mark, the object and, for n > 1, the key and, for n > 2, the value; calls the method. */
static I32 S_magic_methcall(SV *sv, MAGIC *mg, const char *meth, I32 flags, int n, SV *val)
{
    SV **sp = TL_stack_sp;
    PUSHMARK(sp);
    if (TL_stack_max - sp < n)
        sp = Tarn_stack_grow(sp, sp, n);
    *++sp = S_tie_obj(sv, mg);
    // The key comes in three forms: bytes with a length, an SV, or, for an array element, the
    // index in mg_len. Element 3 of a tied array thus pushes the integer 3. A record with none of
    // these, such as that of a tied scalar, pushes the object alone even when n is 2.
    if (n > 1) {
        if (mg->mg_ptr) {
            if (mg->mg_len >= 0)
                *++sp = Tarn_newSVpvn_flags(mg->mg_ptr, (STRLEN)mg->mg_len, SVs_TEMP);
            else if (mg->mg_len == HEf_SVKEY_LEN)
                *++sp = (SV *)mg->mg_ptr;
        } else if (mg->mg_type == TARN_MAGIC_tiedelem) {
            *++sp = Tarn_sv_2mortal(Tarn_newSViv(mg->mg_len));
        }
    }
    if (n > 2)
        *++sp = val;
    // The local pointer must be published before the call, or the method would not see its
    // arguments.
    TL_stack_sp = sp;
    return Tarn_call_method(meth, flags);
}

/* FETCH, DELETE, EXISTS and FETCHSIZE: one result, copied into the variable, temporaries freed after. */
static int S_magic_methpack(SV *sv, MAGIC *mg, const char *meth)
{
    Tarn_push_scope();
    Tarn_save_int((int *)&TL_tmps_floor);
    // Raising the floor to the current top limits the later sweep to temporaries made during this
    // call; the caller's survive, and the scope puts the old floor back.
    TL_tmps_floor = TL_tmps_ix;
    Tarn_push_stackinfo(TARNSI_MAGIC);
    if (S_magic_methcall(sv, mg, meth, G_SCALAR, 2, nullptr)) {
        SV *const ret = *TL_stack_sp--;
        // The result is usually a temporary, so it must be copied before the sweep below.
        Tarn_sv_setsv_flags(sv, ret, 0);
    }
    Tarn_pop_stackinfo();
    if (TL_tmps_ix > TL_tmps_floor)
        Tarn_free_tmps();
    Tarn_pop_scope();
    return 0;
}

int Tarn_magic_getpack(SV *sv, MAGIC *mg)
{
    // Only records with a key in mg_ptr get the flag; array elements, which carry their index in
    // mg_len, and tied scalars do not.
    if (mg->mg_ptr)
        mg->mg_flags |= MGf_GSKIP;
    S_magic_methpack(sv, mg, "FETCH");
    return 0;
}

int Tarn_magic_setpack(SV *sv, MAGIC *mg)
{
    Tarn_push_scope();
    Tarn_push_stackinfo(TARNSI_MAGIC);
    // The variable itself is passed as the value, and G_DISCARD drops the method's result, so
    // nothing has to be copied back.
    S_magic_methcall(sv, mg, "STORE", G_SCALAR | G_DISCARD, 3, sv);
    Tarn_pop_stackinfo();
    Tarn_pop_scope();
    return 0;
}

int Tarn_magic_clearpack(SV *sv, MAGIC *mg)
{
    // What DELETE returns ends up in sv, which is how the caller gets the deleted value.
    return S_magic_methpack(sv, mg, "DELETE");
}

int Tarn_magic_existspack(SV *sv, const MAGIC *mg)
{
    return S_magic_methpack(sv, (MAGIC *)mg, "EXISTS");
}

U32 Tarn_magic_sizepack(SV *sv, MAGIC *mg)
{
    U32 retval = 0;
    Tarn_push_scope();
    Tarn_save_int((int *)&TL_tmps_floor);
    TL_tmps_floor = TL_tmps_ix;
    Tarn_push_stackinfo(TARNSI_MAGIC);
    if (S_magic_methcall(sv, mg, "FETCHSIZE", G_SCALAR, 2, nullptr)) {
        SV *const ret = *TL_stack_sp--;
        const I32 n = (I32)Tarn_sv_2iv_flags(ret, SVarg_GET_MAGIC);
        if (n < 0)
            Tarn_croak("FETCHSIZE returned a negative value");
        // Returns the highest index, not the count: 3 elements give 2. An empty array gives
        // 0xFFFFFFFF, which reads as -1 once converted to a signed 32-bit index.
        retval = (U32)(n - 1);
    }
    Tarn_pop_stackinfo();
    if (TL_tmps_ix > TL_tmps_floor)
        Tarn_free_tmps();
    Tarn_pop_scope();
    return retval;
}

int Tarn_magic_wipepack(SV *sv, MAGIC *mg)
{
    Tarn_push_scope();
    Tarn_push_stackinfo(TARNSI_MAGIC);
    SV **sp = TL_stack_sp;
    PUSHMARK(sp);
    if (TL_stack_max - sp < 1)
        sp = Tarn_stack_grow(sp, sp, 1);
    *++sp = S_tie_obj(sv, mg);
    TL_stack_sp = sp;
    Tarn_call_method("CLEAR", G_SCALAR | G_DISCARD);
    Tarn_pop_stackinfo();
    Tarn_pop_scope();
    return 0;
}

int Tarn_magic_nextpack(SV *sv, MAGIC *mg, SV *key)
{
    const SV *test = key;
    // A bound key is looked through only to test whether it is defined; the method still receives
    // key itself.
    if (SvTYPE(key) == SVt_BIND && SvRV(key))
        test = SvRV(key);
    // An undefined key starts the walk, and FIRSTKEY gets no argument besides the object.
    const char *const meth = SvOK(test) ? "NEXTKEY" : "FIRSTKEY";
    Tarn_push_scope();
    Tarn_save_int((int *)&TL_tmps_floor);
    TL_tmps_floor = TL_tmps_ix;
    Tarn_push_stackinfo(TARNSI_MAGIC);
    SV **sp = TL_stack_sp;
    PUSHMARK(sp);
    if (TL_stack_max - sp < 2)
        sp = Tarn_stack_grow(sp, sp, 2);
    *++sp = S_tie_obj(sv, mg);
    if (SvOK(test))
        *++sp = key;
    TL_stack_sp = sp;
    if (Tarn_call_method(meth, G_SCALAR)) {
        SV *const ret = *TL_stack_sp--;
        // The answer replaces the key in place, so the same scalar can be passed in again for the
        // next step; undef marks the end.
        Tarn_sv_setsv_flags(key, ret, 0);
    }
    Tarn_pop_stackinfo();
    if (TL_tmps_ix > TL_tmps_floor)
        Tarn_free_tmps();
    Tarn_pop_scope();
    return 0;
}

SV *Tarn_magic_scalarpack(HV *hv, MAGIC *mg)
{
    SV *const tied = S_tie_obj((SV *)hv, mg);
    HV *const pkg = SvSTASH(SvRV(tied));
    // The class need not supply SCALAR. Without it, truth is worked out from the keys: an
    // iteration under way proves that one exists, otherwise a fresh undefined key makes
    // Tarn_magic_nextpack ask for the first.
    if (!Tarn_gv_fetchmethod_autoload(pkg, "SCALAR", false)) {
        if (HvHAS_AUX(hv) && HvEITER_get(hv))
            return &TL_sv_yes;
        SV *const key = Tarn_sv_newmortal();
        Tarn_magic_nextpack((SV *)hv, mg, key);
        // The probe must not look like an iteration in progress to later callers.
        Tarn_hv_eiter_set(hv, nullptr);
        return SvOK(key) ? &TL_sv_yes : &TL_sv_no;
    }
    Tarn_push_scope();
    Tarn_push_stackinfo(TARNSI_MAGIC);
    SV **sp = TL_stack_sp;
    PUSHMARK(sp);
    if (TL_stack_max - sp < 1)
        sp = Tarn_stack_grow(sp, sp, 1);
    *++sp = tied;
    TL_stack_sp = sp;
    SV *retval = &TL_sv_undef;
    // The result is returned without a copy, so temporaries are not swept here as they are in the
    // other calls.
    if (Tarn_call_method("SCALAR", G_SCALAR))
        retval = *TL_stack_sp--;
    Tarn_pop_stackinfo();
    Tarn_pop_scope();
    return retval;
}
