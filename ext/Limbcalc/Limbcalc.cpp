// Limbcalc.cpp: the simplest operations on non-negative big integers held as arrays of decimal limbs, least
// significant first: making, copying, trimming, incrementing and decrementing, conversion, the small
// constants and their tests, length and comparison.
#include "tarn/ext.h"

#include <string.h>

// The functions here work directly on the script's limb arrays: S_limbs turns an argument into its
// array and S_limb reads single limbs. The script half must call _set_XS_BASE first, because
// cutting strings, carrying, borrowing and weighing limbs depend on the two statics below. _new,
// _copy and the constants build fresh arrays, while _inc, _dec and __strip_zeros change the
// caller's array and hand back the same reference. Tests, length and comparison look at the limb
// count, so they need numbers without leading zero limbs.
#define TARN_XS_VERSION "0.19"

/* The limb base (a power of ten) and the digits per limb, as the script half set them; 0 until then. */
static double XS_BASE = 0;
static double XS_BASE_LEN = 0;

/* The limb array an argument refers to; any other value croaks. */
static AV *S_limbs(CV *cv, SV *x, const char *name) { return Tarn_xs_arrayref(cv, x, name); }

// Reads without creating: a missing limb comes back as the undefined value, which counts as 0.
static SV *S_limb(AV *a, SSize_t i)
{
    SV **const svp = Tarn_av_fetch(a, (I32)i, 0);
    return svp ? *svp : &TL_sv_undef;
}

// The mortal reference takes over the array's only reference, so a croak after this call, as in
// _new, still frees both.
static SV *S_newref(AV *a) { return Tarn_sv_2mortal(Tarn_newRV_noinc((SV *)a)); }

// BASE must be ten to the power BASE_LEN; this is not checked. Cutting and _len use the digit
// count, the arithmetic uses the base, and arrays built under one base are misread under another.
TARN_XS(XS_Limbcalc__set_XS_BASE)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "BASE, BASE_LEN");
    XS_BASE = SvNV(ST(0));
    XS_BASE_LEN = (double)SvIV(ST(1));
    XSRETURN_EMPTY;
}

TARN_XS(XS_Limbcalc__new)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "class, x");
    SV *const x = ST(1);
    AV *const a = (AV *)Tarn_newSV_type(SVt_PVAV);
    SV *const rv = S_newref(a);
    // An unsigned integer below the base is a single limb already. While the base is still 0 no
    // value passes this test, so the call reaches the croak below.
    if (SvIOK(x) && SvIsUV(x) && (double)SvUVX(x) < XS_BASE) {
        Tarn_av_push(a, Tarn_newSVuv(SvUVX(x)));
    } else {
        /* the pieces have XS_BASE_LEN digits: nothing to cut with before the base is set */
        if (XS_BASE_LEN < 1)
            Tarn_croak("%s: the limb base is not set", "Limbcalc::_new");
        STRLEN len;
        const char *const s = SvPV(x, len);
        const STRLEN step = (STRLEN)XS_BASE_LEN;
        STRLEN end = len;
        // Cuts from the right, so the lowest limb comes first: with 3 digits per limb, "1234567"
        // gives "567", "234", "1". The pieces stay strings and keep inner zeros, as "1002" gives
        // "002", "1". An empty string gives no limbs.
        while (end > 0) {
            const STRLEN start = end > step ? end - step : 0;
            Tarn_av_push(a, Tarn_newSVpvn(s + start, end - start));
            end = start;
        }
    }
    ST(0) = rv;
    XSRETURN(1);
}

TARN_XS(XS_Limbcalc__copy)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "class, x");
    AV *const x = S_limbs(cv, ST(1), "x");
    const SSize_t elems = AvFILL(x);
    AV *const a = (AV *)Tarn_newSV_type(SVt_PVAV);
    SV *const rv = S_newref(a);
    if (elems >= 0)
        Tarn_av_extend(a, (I32)elems);
    // Each limb gets a new scalar, so changing the copy in place leaves the source alone. Reading
    // through SvNV also turns a string limb such as "002" into the number 2.
    for (SSize_t i = elems; i >= 0; i--)
        Tarn_av_store(a, (I32)i, Tarn_newSVnv(SvNV(S_limb(x, i))));
    ST(0) = rv;
    XSRETURN(1);
}

TARN_XS(XS_Limbcalc___strip_zeros)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "x");
    AV *const x = S_limbs(cv, ST(0), "x");
    const SSize_t elems = AvFILL(x);
    // An array without limbs becomes a proper zero, one limb holding 0.
    if (elems == -1) {
        Tarn_av_push(x, Tarn_newSViv(0));
        XSRETURN(1);
    }
    if (elems == 0)
        XSRETURN(1);
    SSize_t index = elems;
    // Stopping at index 0 keeps one limb even when all are zero. Limbs 5, 0, 0 start at index 2
    // and end at 0, so two are popped and 5 remains.
    while (index > 0 && SvNV(S_limb(x, index)) == 0)
        index--;
    for (SSize_t pops = elems - index; pops > 0; pops--)
        SvREFCNT_dec(Tarn_av_pop(x));
    XSRETURN(1);
}

/* Zero has no predecessor among these numbers: decrementing it croaks rather than borrowing past the top
   limb into a wrong value. */
TARN_XS(XS_Limbcalc__dec)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "class, x");
    AV *const x = S_limbs(cv, ST(1), "x");
    const SSize_t elems = AvFILL(x);
    bool zero = true;
    // The whole number is tested before anything is written, so the croak leaves it unchanged. An
    // array without limbs counts as zero too.
    for (SSize_t i = 0; i <= elems && zero; i++)
        zero = SvNV(S_limb(x, i)) == 0;
    if (zero)
        Tarn_croak("%s: cannot decrement zero", "Limbcalc::_dec");
    // A limb that falls below 0 becomes base - 1 and the borrow moves up. With base 1000, limbs 0,
    // 5 become 999, 4.
    for (SSize_t index = 0; index <= elems; index++) {
        SV **const svp = Tarn_av_fetch(x, (I32)index, 1);
        const NV v = SvNV(*svp) - 1;
        if (v >= 0) {
            Tarn_sv_setnv(*svp, v);
            break;
        }
        Tarn_sv_setnv(*svp, XS_BASE - 1);
    }
    // A borrow can empty the top limb, as 0, 1 becomes 999, 0 in base 1000, and it must go to keep
    // the number trimmed. A single limb stays, so 1 becomes 0.
    if (elems > 0 && SvIV(S_limb(x, elems)) == 0)
        SvREFCNT_dec(Tarn_av_pop(x));
    ST(0) = ST(1);
    XSRETURN(1);
}

TARN_XS(XS_Limbcalc__inc)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "class, x");
    AV *const x = S_limbs(cv, ST(1), "x");
    const SSize_t elems = AvFILL(x);
    // The result is set before the loop because the loop returns at the first limb that does not
    // overflow.
    ST(0) = ST(1);
    for (SSize_t index = 0; index <= elems; index++) {
        SV **const svp = Tarn_av_fetch(x, (I32)index, 1);
        const NV v = SvNV(*svp) + 1;
        Tarn_sv_setnv(*svp, v);
        if (v < XS_BASE)
            XSRETURN(1);
        Tarn_sv_setiv(*svp, 0);
    }
    // Reached with limbs present only if every one wrapped to 0, so the carry needs a new top
    // limb: with base 1000, 999, 999 becomes 0, 0, 1.
    if (SvIV(S_limb(x, elems)) == 0)
        Tarn_av_push(x, Tarn_newSViv(1));
    XSRETURN(1);
}

TARN_XS(XS_Limbcalc__num)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "class, x");
    AV *const x = S_limbs(cv, ST(1), "x");
    const SSize_t elems = AvFILL(x);
    // A single limb is returned as the array's own scalar, without a new one being made.
    if (elems == 0) {
        ST(0) = S_limb(x, 0);
        XSRETURN(1);
    }
    // The sum is floating point, so numbers beyond its precision are rounded. With base 1000,
    // limbs 567, 234, 1 give 567 + 234000 + 1000000 = 1234567.
    NV num = 0, fac = 1;
    for (SSize_t index = 0; index <= elems; index++) {
        num += fac * SvNV(S_limb(x, index));
        fac *= XS_BASE;
    }
    ST(0) = Tarn_sv_2mortal(Tarn_newSVnv(num));
    XSRETURN(1);
}

/* _zero, _one, _two, _ten: the value is the alias index. */
TARN_XS(XS_Limbcalc__zero)
{
    dXSI32;
    if (items != 1)
        Tarn_croak_xs_usage(cv, "class");
    AV *const a = (AV *)Tarn_newSV_type(SVt_PVAV);
    SV *const rv = S_newref(a);
    // The value is stored as one limb, which for 10 needs a base above 10.
    Tarn_av_push(a, Tarn_newSViv(ix));
    ST(0) = rv;
    XSRETURN(1);
}

/* _is_even (ix 0) and _is_odd (ix 1): bit 0 of the lowest limb. */
TARN_XS(XS_Limbcalc__is_even)
{
    dXSI32;
    if (items != 2)
        Tarn_croak_xs_usage(cv, "class, x");
    AV *const x = S_limbs(cv, ST(1), "x");
    // The base is a power of ten and therefore even, so higher limbs cannot affect parity.
    const bool odd = (SvIV(S_limb(x, 0)) & 1) != 0;
    ST(0) = odd == (ix == 1) ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

/* _is_zero, _is_one, _is_two, _is_ten: the value compared is the alias index. */
TARN_XS(XS_Limbcalc__is_zero)
{
    dXSI32;
    if (items != 2)
        Tarn_croak_xs_usage(cv, "class, x");
    AV *const x = S_limbs(cv, ST(1), "x");
    // Only a one-limb number can match, so an untrimmed zero such as 0, 0 is not recognised.
    ST(0) = AvFILL(x) == 0 && SvIV(S_limb(x, 0)) == ix ? &TL_sv_yes : &TL_sv_no;
    XSRETURN(1);
}

// Counts the characters of the string form: 7 has length 1, but a limb kept as "007" has length 3.
static STRLEN S_strlen(SV *sv)
{
    STRLEN len;
    (void)SvPV(sv, len);
    return len;
}

TARN_XS(XS_Limbcalc__len)
{
    if (items != 2)
        Tarn_croak_xs_usage(cv, "class, x");
    AV *const x = S_limbs(cv, ST(1), "x");
    const SSize_t elems = AvFILL(x);
    // Limbs below the top count at full width, whatever they hold: with 3 digits per limb, 567,
    // 234, 1 gives 1 + 3 * 2 = 7.
    const IV len = (IV)S_strlen(S_limb(x, elems)) + (IV)XS_BASE_LEN * (IV)elems;
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(len));
    XSRETURN(1);
}

TARN_XS(XS_Limbcalc__acmp)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "class, cx, cy");
    AV *const array_x = S_limbs(cv, ST(1), "cx");
    AV *const array_y = S_limbs(cv, ST(2), "cy");
    const I32 elemsx = (I32)AvFILL(array_x);
    const I32 elemsy = (I32)AvFILL(array_y);
    IV result = 0;
    // More limbs means a larger number, and at equal counts a longer top limb does. Both shortcuts
    // hold only without leading zeros.
    if (elemsx != elemsy) {
        result = elemsx > elemsy ? 1 : -1;
    } else {
        const I32 lx = (I32)S_strlen(S_limb(array_x, elemsx));
        const I32 ly = (I32)S_strlen(S_limb(array_y, elemsx));
        if (lx != ly) {
            result = lx > ly ? 1 : -1;
        } else {
            // The highest differing limb decides: 1, 5 against 999, 4 gives 1 without looking at
            // the low limbs.
            for (I32 index = elemsx; index >= 0; index--) {
                const NV diff = SvNV(S_limb(array_x, index)) - SvNV(S_limb(array_y, index));
                if (diff != 0) {
                    result = diff > 0 ? 1 : -1;
                    break;
                }
            }
        }
    }
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv(result));
    XSRETURN(1);
}

// The last field is the alias index that dXSI32 supplies as ix. For the constants and their tests
// it is the value itself, so it cannot be renumbered freely.
static const struct tarn_xs_entry S_subs[] = {
    {"Limbcalc::_set_XS_BASE", XS_Limbcalc__set_XS_BASE, nullptr, 0},
    {"Limbcalc::_new", XS_Limbcalc__new, nullptr, 0},
    {"Limbcalc::_copy", XS_Limbcalc__copy, nullptr, 0},
    {"Limbcalc::__strip_zeros", XS_Limbcalc___strip_zeros, nullptr, 0},
    {"Limbcalc::_dec", XS_Limbcalc__dec, nullptr, 0},
    {"Limbcalc::_inc", XS_Limbcalc__inc, nullptr, 0},
    {"Limbcalc::_num", XS_Limbcalc__num, nullptr, 0},
    {"Limbcalc::_zero", XS_Limbcalc__zero, nullptr, 0},
    {"Limbcalc::_one", XS_Limbcalc__zero, nullptr, 1},
    {"Limbcalc::_two", XS_Limbcalc__zero, nullptr, 2},
    {"Limbcalc::_ten", XS_Limbcalc__zero, nullptr, 10},
    {"Limbcalc::_is_even", XS_Limbcalc__is_even, nullptr, 0},
    {"Limbcalc::_is_odd", XS_Limbcalc__is_even, nullptr, 1},
    {"Limbcalc::_is_one", XS_Limbcalc__is_zero, nullptr, 1},
    {"Limbcalc::_is_two", XS_Limbcalc__is_zero, nullptr, 2},
    {"Limbcalc::_is_ten", XS_Limbcalc__is_zero, nullptr, 10},
    {"Limbcalc::_is_zero", XS_Limbcalc__is_zero, nullptr, 0},
    {"Limbcalc::_len", XS_Limbcalc__len, nullptr, 0},
    {"Limbcalc::_acmp", XS_Limbcalc__acmp, nullptr, 0},
};

TARN_BOOT(Limbcalc)
{
    TARN_XS_REGISTER(S_subs, "Limbcalc");
    TARN_BOOT_DONE;
}
