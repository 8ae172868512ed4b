// av.cpp: arrays: a block of value pointers with room at both ends, counted (REAL) or borrowed (REIFY)
// elements, growth, tied arrays through their tie object's methods, and the auxiliary '@' record.
#include "tarn.h"

/* A list assignment is running: an @ISA array's set magic waits for its end. */
#define DLY_ARRAY 4

#define S_croak_no_modify() Tarn_croak("%s", TL_no_modify)

/* ---- Tied arrays. ---- */

/* The object the tie methods are called on: the record's object, or a mortal reference to the array. */
static SV *S_tied_obj(AV *av, const MAGIC *mg)
{
    return mg->mg_obj ? mg->mg_obj : Tarn_sv_2mortal(Tarn_newRV(MUTABLE_SV(av)));
}

/* Pushes the tie object and the arguments on the magic stack set's argument stack; the caller has switched. */
static void S_tie_push(AV *av, const MAGIC *mg, SV *arg, I32 nundef)
{
    dSP;
    PUSHMARK(SP);
    EXTEND(SP, 2 + (SSize_t)nundef);
    PUSHs(S_tied_obj(av, mg));
    if (arg)
        PUSHs(arg);
    for (I32 i = 0; i < nundef; i++)
        PUSHs(&TL_sv_undef);
    PUTBACK;
}

/* push, pop, shift, unshift: only the method call runs in a scope of its own. Returns a new copy of the
   method's value when the call wants one, else null. */
static SV *S_tie_call(AV *av, const MAGIC *mg, const char *method, I32 flags, SV *arg, I32 nundef)
{
    SV *retval = nullptr;
    PUSHSTACKi(TARNSI_MAGIC);
    S_tie_push(av, mg, arg, nundef);
    ENTER;
    const I32 count = Tarn_call_method(method, flags);
    if (!(flags & G_DISCARD))
        retval = count ? Tarn_newSVsv(*TL_stack_sp--) : &TL_sv_undef;
    LEAVE;
    POPSTACK;
    return retval;
}

/* extend and fill: the whole call keeps the caller's temporaries, and frees its own afterwards. */
static void S_tie_size_call(AV *av, const MAGIC *mg, const char *method, IV size)
{
    ENTER;
    SAVETMPS;
    PUSHSTACKi(TARNSI_MAGIC);
    S_tie_push(av, mg, Tarn_sv_2mortal(Tarn_newSViv(size)), 0);
    Tarn_call_method(method, G_SCALAR | G_DISCARD);
    POPSTACK;
    FREETMPS;
    LEAVE;
}

static MAGIC *S_tied_magic(AV *av)
{
    return SvRMAGICAL(av) ? Tarn_mg_find(MUTABLE_SV(av), 'P') : nullptr;
}

/* A negative index on a tied or pattern-capture array: counted from the end, unless the tie object's class
   sets $NEGATIVE_INDICES true, when the tie sees the index as given. False when it stays negative. */
static bool S_adjust_index(AV *av, const MAGIC *tied, I32 *keyp)
{
    if (tied) {
        SV *const ref = S_tied_obj(av, tied);
        if (SvROK(ref) && SvOBJECT(SvRV(ref))) {
            SV **const gvp = (SV **)Tarn_hv_common_key_len(SvSTASH(SvRV(ref)), "NEGATIVE_INDICES", 16,
                                                          HVACT_SLOT, nullptr, 0);
            if (gvp && isGV_with_GP(*gvp) && GvGP(*gvp) && Tarn_sv_true(GvSV((GV *)*gvp)))
                return true;
        }
    }
    const IV key = (IV)*keyp + (IV)AvFILL(av) + 1;
    if (key < 0)
        return false;
    *keyp = (I32)key;
    return true;
}

/* On any other array a negative index counts from the end; the result stays negative when there is no
   such element. */
static I32 S_from_end(AV *av, I32 key)
{
    const IV k = (IV)key + (IV)AvFILL(av) + 1;
    return k < 0 ? -1 : (I32)k;
}

/* Nothing about the array asks for more than a plain store: no magic, not read-only, counted. */
#define S_PLAIN_REAL(av) ((SvFLAGS(av) & (SVf_READONLY | SVs_RMG | SVs_SMG | SVav_REAL)) == SVav_REAL)

/* Set magic after a change, for an array that has it. */
static void S_set_magic(AV *av)
{
    if (SvSMAGICAL(av))
        Tarn_mg_set(MUTABLE_SV(av));
}

/* ---- Growth. ---- */

/* A REAL array keeps TL_sv_undef in every unused slot. */
static void S_fill_undef(SV **from, SSize_t count)
{
    while (count-- > 0)
        *from++ = &TL_sv_undef;
}

static void S_resync_curstack(AV *av)
{
    if (av == TL_curstack) {
        const SSize_t spix = TL_stack_sp - TL_stack_base;
        TL_stack_base = AvARRAY(av);
        TL_stack_max = TL_stack_base + AvMAX(av);
        TL_stack_sp = TL_stack_base + spix;
    }
}

/* A highest index whose slot count has no byte size that fits in 64 bits. */
static void S_check_slots(UV newmax)
{
    if (newmax >= UV_MAX / sizeof(SV *))
        Tarn_croak("%s", "Out of memory during array extend");
}

void Tarn_av_extend(AV *av, SSize_t key)
{
    MAGIC *const mg = S_tied_magic(av);
    if (mg) {
        if (key >= (SSize_t)IV_MAX)
            Tarn_croak("%s", TL_memory_wrap);
        S_tie_size_call(av, mg, "EXTEND", (IV)key + 1);
        return;
    }
    if (key <= AvMAX(av))
        return;

    UV want;
    if (AvALLOC(av) != AvARRAY(av)) {
        /* Shifted: the elements move back to the start of the block first. */
        const SSize_t shift = AvARRAY(av) - AvALLOC(av);
        Move(AvARRAY(av), AvALLOC(av), AvFILLp(av) + 1, SV *);
        AvMAX(av) += shift;
        AvARRAY(av) = AvALLOC(av);
        if (AvREAL(av))
            S_fill_undef(AvARRAY(av) + AvFILLp(av) + 1, shift);
        S_resync_curstack(av);
        if (key <= AvMAX(av) - 10)
            return;
        want = (UV)key + (UV)AvMAX(av);
    }
    else if (AvALLOC(av)) {
        want = (UV)key + (UV)(AvMAX(av) / 5);
    }
    else {
        /* A new array: at least four slots. */
        const SSize_t newmax = key < 3 ? 3 : key;
        S_check_slots((UV)newmax);
        SV **ary;
        Newx(ary, newmax + 1, SV *);
        AvALLOC(av) = ary;
        AvARRAY(av) = ary;
        ary[0] = &TL_sv_undef;
        if (AvREAL(av))
            S_fill_undef(ary + 1, newmax);
        AvMAX(av) = newmax;
        return;
    }

    /* The block plus 16 bytes of allocator overhead is made a power of two. */
    S_check_slots(want);
    const UV bytes = (want + 1) * sizeof(SV *);
    if (bytes > ((UV)1 << 63) - 16)
        Tarn_croak("%s", TL_memory_wrap);
    UV block = 16;
    while (block - 16 < bytes)
        block <<= 1;
    const SSize_t newmax = (SSize_t)((block - 16) / sizeof(SV *)) - 1;

    SV **const old = AvALLOC(av);
    const SSize_t oldmax = AvMAX(av);
    SV **ary;
    Newx(ary, newmax + 1, SV *);
    Copy(old, ary, oldmax + 1, SV *);
    if (oldmax > 64 && (UV)(oldmax + 1) * sizeof(SV *) <= U32_MAX)
        Tarn_offer_nice_chunk(old, (U32)((oldmax + 1) * sizeof(SV *)));
    else
        Safefree(old);
    if (AvREAL(av))
        S_fill_undef(ary + oldmax + 1, newmax - oldmax);
    AvALLOC(av) = ary;
    AvARRAY(av) = ary;
    AvMAX(av) = newmax;
    S_resync_curstack(av);
}

/* ---- Subscripts. ---- */

/* A subscript value's integer, its get magic run. An unsigned value above the signed range (a large
   integer literal, or a float beyond it) is taken as the largest signed one: it lies far past the last
   element, instead of wrapping round to a negative subscript that counts from the end. */
IV Tarn_av_subscript(SV *sv)
{
    const IV iv = SvIOK(sv) ? SvIVX(sv) : Tarn_sv_2iv_flags(sv, SVarg_GET_MAGIC);
    return iv < 0 && SvIsUV(sv) ? IV_MAX : iv;
}

/* The arrays' 32-bit index for an integer subscript. A subscript outside that range names no element,
   never the one its low 32 bits would pick: false, or, when the element is wanted for a change (lval),
   a death, since no such element can be made. */
bool Tarn_av_index(IV subscript, bool lval, I32 *keyp)
{
    if (subscript >= (IV)I32_MIN && subscript <= (IV)I32_MAX) {
        *keyp = (I32)subscript;
        return true;
    }
    if (lval) {
        if (subscript > 0)
            Tarn_croak("%s", "Out of memory during array extend");
        Tarn_die("Modification of non-creatable array value attempted, subscript %ld", (long)subscript);
    }
    return false;
}

/* ---- Elements. ---- */

SV **Tarn_av_fetch(AV *av, I32 key, I32 lval)
{
    if (SvRMAGICAL(av)) {
        MAGIC *const tied = Tarn_mg_find(MUTABLE_SV(av), 'P');
        if (tied || Tarn_mg_find(MUTABLE_SV(av), 'D')) {
            if (key < 0 && !S_adjust_index(av, tied, &key))
                return nullptr;
            /* A proxy element: its magic reaches the tie (or the captures) for this index. */
            SV *const sv = Tarn_sv_newmortal();
            Tarn_sv_upgrade(sv, SVt_PVLV);
            Tarn_mg_copy(MUTABLE_SV(av), sv, nullptr, key);
            LvTYPE(sv) = 't';
            LvTARG(sv) = sv;
            return &LvTARG(sv);
        }
    }

    if (key < 0 && (key = S_from_end(av, key)) < 0)
        return nullptr;

    if ((SSize_t)key <= AvFILLp(av)) {
        SV **const svp = &AvARRAY(av)[key];
        if (AvREIFY(av) && (!*svp || SvIS_FREED(*svp)))
            *svp = &TL_sv_undef;
        if (*svp != &TL_sv_undef)
            return svp;
    }
    return lval ? Tarn_av_store(av, key, Tarn_newSV(0)) : nullptr;
}

SV **Tarn_av_store(AV *av, I32 key, SV *val)
{
    if (!val)
        val = &TL_sv_undef;

    if (SvRMAGICAL(av)) {
        MAGIC *const tied = Tarn_mg_find(MUTABLE_SV(av), 'P');
        if (tied) {
            if (key < 0 && !S_adjust_index(av, tied, &key))
                return nullptr;
            /* The value's set magic stores it through the tie. */
            if (val != &TL_sv_undef)
                Tarn_mg_copy(MUTABLE_SV(av), val, nullptr, key);
            return nullptr;
        }
    }

    if (key < 0 && (key = S_from_end(av, key)) < 0)
        return nullptr;

    if (SvREADONLY(av) && (SSize_t)key >= AvFILL(av))
        S_croak_no_modify();

    if (!AvREAL(av) && AvREIFY(av))
        Tarn_av_reify(av);
    if ((SSize_t)key > AvMAX(av))
        Tarn_av_extend(av, key);

    SV **const ary = AvARRAY(av);
    SV *old = nullptr;
    if (AvFILLp(av) < (SSize_t)key) {
        if (!AvREAL(av)) {
            if (av == TL_curstack && key > TL_stack_sp - TL_stack_base)
                TL_stack_sp = TL_stack_base + key;
            for (SSize_t i = AvFILLp(av) + 1; i < (SSize_t)key; i++)
                ary[i] = &TL_sv_undef;
        }
        AvFILLp(av) = key;
    }
    else if (AvREAL(av)) {
        old = ary[key];
    }
    ary[key] = val;
    /* Released once the new value is in: a destructor it runs sees the array as it now is. */
    if (old && old != &TL_sv_undef)
        SvREFCNT_dec(old);

    if (SvSMAGICAL(av)) {
        const MAGIC *const mg = SvMAGIC(av);
        if (val != &TL_sv_undef)
            Tarn_sv_magic(val, MUTABLE_SV(av), toLOWER(mg->mg_type), nullptr, key);
        if (TL_delaymagic && mg->mg_type == 'I')
            TL_delaymagic |= DLY_ARRAY;
        else
            Tarn_mg_set(MUTABLE_SV(av));
    }
    return &ary[key];
}

/* A new empty array. */
AV *Tarn_newAV(void)
{
    return MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
}

AV *Tarn_av_make(I32 size, SV **strp)
{
    AV *const av = Tarn_newAV();
    if (size > 0) {
        SV **ary;
        Newx(ary, size, SV *);
        AvALLOC(av) = ary;
        AvARRAY(av) = ary;
        AvMAX(av) = size - 1;
        for (I32 i = 0; i < size; i++) {
            /* The slot is counted in before the copy, which may run get magic and die: the array never
               claims a slot it has not filled. */
            ary[i] = Tarn_newSV(0);
            AvFILLp(av) = i;
            Tarn_sv_setsv_flags(ary[i], strp[i], SVarg_GET_MAGIC | SVarg_COPY_ONLY | SVarg_SHARE_KEYS);
        }
    }
    return av;
}

/* ---- Emptying. ---- */

/* Elements are released from the top down, each slot emptied first, so that a destructor that looks at
   the array sees it shrinking. A destructor may also drop the last reference to the array itself: the
   array is then kept to the next statement boundary (a dying array needs no keeping). */
static void S_release_down_to(AV *av, SSize_t floor)
{
    bool kept = SvREFCNT(av) == 0;
    /* The block is read again each round: a destructor may have grown the array. */
    while (AvFILLp(av) > floor) {
        SV **const svp = &AvARRAY(av)[AvFILLp(av)];
        SV *const sv = *svp;
        *svp = &TL_sv_undef;
        AvFILLp(av)--;
        if (!kept && sv && SvREFCNT(sv) == 1 && (SvROK(sv) || SvTYPE(sv) >= SVt_PVMG)) {
            Tarn_sv_2mortal(SvREFCNT_inc((SV *)av));
            kept = true;
        }
        SvREFCNT_dec(sv);
    }
}

void Tarn_av_clear(AV *av)
{
    if (SvREADONLY(av))
        S_croak_no_modify();

    if (SvRMAGICAL(av)) {
        if (TL_delaymagic && SvMAGIC(av)->mg_type == 'I')
            TL_delaymagic |= DLY_ARRAY;
        else
            Tarn_mg_clear(MUTABLE_SV(av));
    }

    if (AvMAX(av) < 0)
        return;

    if (AvREAL(av))
        S_release_down_to(av, -1);
    if (AvALLOC(av) != AvARRAY(av)) {
        AvMAX(av) += AvARRAY(av) - AvALLOC(av);
        AvARRAY(av) = AvALLOC(av);
    }
    AvFILLp(av) = -1;
}

void Tarn_av_undef(AV *av)
{
    /* A tied array is told to empty itself first. */
    if (S_tied_magic(av))
        Tarn_av_fill(av, -1);

    if (AvREAL(av))
        S_release_down_to(av, -1);
    Safefree(AvALLOC(av));
    AvALLOC(av) = nullptr;
    AvARRAY(av) = nullptr;
    AvFILLp(av) = -1;
    AvMAX(av) = -1;

    if (SvRMAGICAL(av))
        Tarn_mg_clear(MUTABLE_SV(av));
}

/* ---- Both ends. ---- */

/* A change to a read-only array croaks; a tied one is handed to its methods (the record is returned). */
static MAGIC *S_change_check(AV *av)
{
    if (SvREADONLY(av))
        S_croak_no_modify();
    return S_tied_magic(av);
}

void Tarn_av_push(AV *av, SV *val)
{
    /* The common case, a plain array with room at the end, is the store's own last step. */
    if (LIKELY(S_PLAIN_REAL(av) && AvFILLp(av) < AvMAX(av))) {
        AvARRAY(av)[++AvFILLp(av)] = val ? val : &TL_sv_undef;
        return;
    }
    MAGIC *const mg = S_change_check(av);
    if (mg) {
        S_tie_call(av, mg, "PUSH", G_SCALAR | G_DISCARD, val, 0);
        return;
    }
    Tarn_av_store(av, (I32)(AvFILLp(av) + 1), val);
}

SV *Tarn_av_pop(AV *av)
{
    if (UNLIKELY(!S_PLAIN_REAL(av))) {
        MAGIC *const mg = S_change_check(av);
        if (mg)
            return S_tie_call(av, mg, "POP", G_SCALAR, nullptr, 0);
    }
    if (AvFILL(av) < 0)
        return &TL_sv_undef;
    SV *const retval = AvARRAY(av)[AvFILLp(av)];
    AvARRAY(av)[AvFILLp(av)--] = &TL_sv_undef;
    S_set_magic(av);
    return retval;
}

/* Moves nothing: the start of the array advances by one slot. */
SV *Tarn_av_shift(AV *av)
{
    if (UNLIKELY(!S_PLAIN_REAL(av))) {
        MAGIC *const mg = S_change_check(av);
        if (mg)
            return S_tie_call(av, mg, "SHIFT", G_SCALAR, nullptr, 0);
    }
    if (AvFILL(av) < 0)
        return &TL_sv_undef;
    SV *const retval = *AvARRAY(av);
    if (AvREAL(av))
        *AvARRAY(av) = &TL_sv_undef;
    AvARRAY(av)++;
    AvMAX(av)--;
    AvFILLp(av)--;
    S_set_magic(av);
    return retval;
}

void Tarn_av_unshift(AV *av, I32 num)
{
    MAGIC *const mg = S_change_check(av);
    if (mg) {
        S_tie_call(av, mg, "UNSHIFT", G_SCALAR | G_DISCARD, nullptr, num > 0 ? num : 0);
        return;
    }
    if (num <= 0)
        return;
    if (LIKELY(num == 1 && S_PLAIN_REAL(av) && AvARRAY(av) != AvALLOC(av))) {
        /* One free slot in front, already holding TL_sv_undef. */
        AvARRAY(av)--;
        AvMAX(av)++;
        AvFILLp(av)++;
        return;
    }
    if (!AvREAL(av) && AvREIFY(av))
        Tarn_av_reify(av);

    /* Free slots in front of the array are used first. */
    SSize_t front = AvARRAY(av) - AvALLOC(av);
    if (front > num)
        front = num;
    if (front) {
        num -= (I32)front;
        AvARRAY(av) -= front;
        AvMAX(av) += front;
        AvFILLp(av) += front;
    }
    if (num) {
        /* The rest opens at the start; as many free slots as there were elements stay in front for the
           unshifts that follow, so a run of unshifts costs amortised constant time. */
        SSize_t slide = AvFILLp(av) > 0 ? AvFILLp(av) : 0;
        /* Free slots at the end of the block serve instead of a bigger block where they are at least half
           of that (an array emptied by pops keeps its block: no second block is taken for it). */
        if (AvARRAY(av) == AvALLOC(av)) {
            const SSize_t room = (SSize_t)AvMAX(av) - AvFILLp(av) - num;
            if (room < slide && room >= (slide + 1) / 2)
                slide = room;
        }
        const SSize_t total = (SSize_t)num + slide;
        if ((SSize_t)AvFILLp(av) + total > (SSize_t)I32_MAX)
            Tarn_croak("%s", "Out of memory during array extend");
        Tarn_av_extend(av, (I32)(AvFILLp(av) + total));
        const SSize_t oldfill = AvFILLp(av);
        AvFILLp(av) += total;
        SV **const ary = AvARRAY(av);
        Move(ary, ary + total, oldfill + 1, SV *);
        S_fill_undef(ary, total);
        AvMAX(av) -= slide;
        AvFILLp(av) -= slide;
        AvARRAY(av) = ary + slide;
    }
}

/* ---- Size and slots. ---- */

I32 Tarn_av_len(AV *av)
{
    return (I32)AvFILL(av);
}

void Tarn_av_fill(AV *av, I32 fill)
{
    if (fill < 0)
        fill = -1;
    MAGIC *const mg = S_tied_magic(av);
    if (mg) {
        S_tie_size_call(av, mg, "STORESIZE", (IV)fill + 1);
        return;
    }
    if ((SSize_t)fill <= AvMAX(av)) {
        if (AvREAL(av))
            S_release_down_to(av, fill);
        else
            S_fill_undef(AvARRAY(av) + AvFILLp(av) + 1, (SSize_t)fill - AvFILLp(av));
        AvFILLp(av) = fill;
        S_set_magic(av);
    }
    else {
        Tarn_av_store(av, fill, &TL_sv_undef);
    }
}

SV *Tarn_av_delete(AV *av, I32 key, I32 flags)
{
    if (SvREADONLY(av))
        S_croak_no_modify();

    if (SvRMAGICAL(av)) {
        MAGIC *const tied = Tarn_mg_find(MUTABLE_SV(av), 'P');
        if (tied || Tarn_mg_find(MUTABLE_SV(av), 'D')) {
            if (key < 0 && !S_adjust_index(av, tied, &key))
                return nullptr;
            SV **const svp = Tarn_av_fetch(av, key, 1);
            if (svp) {
                SV *const sv = *svp;
                Tarn_mg_clear(sv);
                if (Tarn_mg_find(sv, 'p')) {
                    Tarn_sv_unmagic(sv, 'p');
                    return sv;
                }
            }
            return nullptr;
        }
    }

    if (key < 0 && (key = S_from_end(av, key)) < 0)
        return nullptr;
    if ((SSize_t)key > AvFILLp(av))
        return nullptr;
    if (!AvREAL(av) && AvREIFY(av))
        Tarn_av_reify(av);

    SV **const ary = AvARRAY(av);
    SV *sv = ary[key];
    ary[key] = &TL_sv_undef;
    if ((SSize_t)key == AvFILLp(av)) {
        /* Trailing empty slots go with the last element. */
        do {
            AvFILLp(av)--;
        } while (AvFILLp(av) >= 0 && ary[AvFILLp(av)] == &TL_sv_undef);
    }
    S_set_magic(av);
    if (flags & G_DISCARD) {
        /* Only a REAL array owns a count to give up; a borrowed element is left alone. */
        if (AvREAL(av))
            SvREFCNT_dec(sv);
        return nullptr;
    }
    if (AvREAL(av))
        sv = Tarn_sv_2mortal(sv);
    return sv;
}

bool Tarn_av_exists(AV *av, I32 key)
{
    if (SvRMAGICAL(av)) {
        MAGIC *const tied = Tarn_mg_find(MUTABLE_SV(av), 'P');
        if (tied || Tarn_mg_find(MUTABLE_SV(av), 'D')) {
            if (key < 0 && !S_adjust_index(av, tied, &key))
                return false;
            SV *const sv = Tarn_sv_newmortal();
            Tarn_mg_copy(MUTABLE_SV(av), sv, nullptr, key);
            MAGIC *const mg = Tarn_mg_find(sv, 'p');
            if (mg) {
                Tarn_magic_existspack(sv, mg);
                return Tarn_sv_true(sv);
            }
        }
    }

    if (key < 0 && (key = S_from_end(av, key)) < 0)
        return false;
    if ((SSize_t)key <= AvFILLp(av)) {
        SV *const sv = AvARRAY(av)[key];
        return sv && sv != &TL_sv_undef;
    }
    return false;
}

void Tarn_av_reify(AV *av)
{
    if (AvREAL(av))
        return;
    S_fill_undef(AvARRAY(av) + AvFILLp(av) + 1, AvMAX(av) - AvFILLp(av));
    for (SSize_t key = AvFILLp(av); key >= 0; key--) {
        SV **const svp = &AvARRAY(av)[key];
        /* An empty or already freed borrowed slot holds nothing to count: it becomes empty, as a fetch
           would make it. */
        if (!*svp || SvIS_FREED(*svp))
            *svp = &TL_sv_undef;
        else if (*svp != &TL_sv_undef)
            SvREFCNT_inc_simple_void_NN(*svp);
    }
    S_fill_undef(AvALLOC(av), AvARRAY(av) - AvALLOC(av));
    AvREIFY_off(av);
    AvREAL_on(av);
}

/* ---- Creation on first use. ---- */

void Tarn_av_create_and_push(AV **avp, SV *val)
{
    if (!*avp)
        *avp = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_push(*avp, val);
}

SV **Tarn_av_create_and_unshift_one(AV **avp, SV *val)
{
    if (!*avp)
        *avp = MUTABLE_AV(Tarn_newSV_type(SVt_PVAV));
    Tarn_av_unshift(*avp, 1);
    return Tarn_av_store(*avp, 0, val);
}

/* ---- The auxiliary record: the value that stands for the highest index, and the each-iterator. ---- */

static MAGIC *S_get_aux_mg(AV *av)
{
    MAGIC *mg = SvRMAGICAL(av) || SvMAGIC(av) ? Tarn_mg_find(MUTABLE_SV(av), '@') : nullptr;
    if (!mg) {
        mg = Tarn_sv_magicext(MUTABLE_SV(av), nullptr, '@', &TL_vtbl_arylen_p, nullptr, 0);
        /* The record owns the count on the index value once one is stored. */
        mg->mg_flags |= MGf_REFCOUNTED;
    }
    return mg;
}

SV **Tarn_av_arylen_p(AV *av)
{
    return &S_get_aux_mg(av)->mg_obj;
}

IV *Tarn_av_iter_p(AV *av)
{
    MAGIC *const mg = S_get_aux_mg(av);
    if (!mg->mg_ptr) {
        /* An 8-byte zeroed cell, freed with the record. */
        Newxz(mg->mg_ptr, sizeof(IV), char);
        mg->mg_len = (I32)sizeof(IV);
    }
    return (IV *)mg->mg_ptr;
}
