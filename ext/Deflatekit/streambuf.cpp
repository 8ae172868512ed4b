// streambuf.cpp: the buffer rules, output growth, input consumption, dual status and object check that the
// compression modules share (compiled into each of them).
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include "streambuf.h"

/* The growth step and the room handed to a library at once stay within the libraries' 32-bit counts. */
#define STREAMBUF_MAX_STEP ((STRLEN)1 << 30)

/* Follows a reference argument to the scalar it names; only a scalar that is no reference will do. */
static SV *S_referent(SV *sv, const char *word)
{
    sv = SvRV(sv);
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    switch (SvTYPE(sv)) {
    case SVt_PVAV:
    case SVt_PVHV:
    case SVt_PVCV:
        Tarn_croak("%s: buffer parameter is not a SCALAR reference", word);
    default:
        break;
    }
    if (SvROK(sv))
        Tarn_croak("%s: buffer parameter is a reference to a reference", word);
    return sv;
}

SV *deRef(SV *sv, const char *word)
{
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (SvROK(sv))
        sv = S_referent(sv, word);
    if (!SvOK(sv))
        sv = Tarn_sv_2mortal(Tarn_newSVpvn("", 0));
    return sv;
}

SV *deRef_l(SV *sv, const char *word)
{
    if (SvGMAGICAL(sv))
        Tarn_mg_get(sv);
    if (SvROK(sv))
        sv = S_referent(sv, word);
    const bool wipe = !SvOK(sv);
    if (SvREADONLY(sv) && TL_curcop != &TL_compiling)
        Tarn_croak("%s: buffer parameter is read-only", word);
    SvUPGRADE(sv, SVt_PV);
    if (wipe)
        SvCUR_set(sv, 0);
    if (SvOOK(sv))
        Tarn_sv_backoff(sv);
    /* A string that has never been allocated gets a byte, so that its text is always addressable. */
    if (!SvPVX(sv) || SvLEN(sv) == 0) {
        const STRLEN keep = SvPVX(sv) ? SvCUR(sv) : 0;
        Tarn_sv_grow(sv, keep + 1);
        SvCUR_set(sv, keep);
        SvPVX(sv)[keep] = '\0';
    }
    SvPOK_only(sv);
    return sv;
}

void DispHex(const void *ptr, size_t count)
{
    const unsigned char *p = (const unsigned char *)ptr;
    for (size_t i = 0; i < count; i++)
        printf(" %02x", p[i]);
}

SV *streambuf_unshare(SV *buf, SV *outarg)
{
    SV *const out = SvROK(outarg) ? SvRV(outarg) : outarg;
    return out == buf ? Tarn_sv_2mortal(Tarn_newSVsv(buf)) : buf;
}

char *streambuf_input(SV *buf, const char *widemsg, bool force, STRLEN *lenp)
{
    if (SvUTF8(buf) && !IN_BYTES && !Tarn_sv_utf8_downgrade(buf, true))
        Tarn_croak("%s", widemsg);
    char *const in = force ? Tarn_sv_pvbyten_force(buf, lenp) : SvPV_flags(buf, *lenp, 0);
    /* the libraries count their input in 32 bits: a longer buffer would be cut, losing its end */
    if (*lenp > 0xFFFFFFFFu)
        Tarn_croak("Input buffer of %lu bytes is more than one call can take (4294967295)", (unsigned long)*lenp);
    return in;
}

/* The room the library may fill at once: what is left of the allocation but the NUL's byte. */
static unsigned S_room(STRLEN room)
{
    return room > STREAMBUF_MAX_STEP ? (unsigned)STREAMBUF_MAX_STEP : (unsigned)room;
}

char *streambuf_start(struct streambuf_out *out, STRLEN step, bool limit, unsigned *avail)
{
    SV *const buf = out->buf;
    out->step = step == 0 ? 1 : step > STREAMBUF_MAX_STEP ? STREAMBUF_MAX_STEP : step;
    out->cur = out->prefix = SvCUR(buf);
    out->increment = 0;
    *avail = 0;
    if (limit && SvLEN(buf) < out->cur + 1 + out->step)
        Tarn_sv_grow(buf, out->cur + 1 + out->step);
    if (SvLEN(buf) > out->cur + 1) {
        out->increment = S_room(SvLEN(buf) - out->cur - 1);
        *avail = (unsigned)out->increment;
    }
    return SvPVX(buf) + out->cur;
}

char *streambuf_grow(struct streambuf_out *out, unsigned *avail)
{
    SV *const buf = out->buf;
    out->cur += out->increment;
    Tarn_sv_grow(buf, out->cur + out->step + 1);
    out->increment = out->step;
    *avail = (unsigned)out->step;
    if (out->step < STREAMBUF_MAX_STEP)
        out->step *= 2;
    return SvPVX(buf) + out->cur;
}

STRLEN streambuf_produced(const struct streambuf_out *out, unsigned avail)
{
    return out->cur + out->increment - avail - out->prefix;
}

void streambuf_finish(struct streambuf_out *out, unsigned avail)
{
    SV *const buf = out->buf;
    SvPOK_only(buf);
    SvCUR_set(buf, out->prefix + streambuf_produced(out, avail));
    SvPVX(buf)[SvCUR(buf)] = '\0';
    if (SvSMAGICAL(buf))
        Tarn_mg_set(buf);
}

void streambuf_consume(SV *buf, const char *next, size_t avail)
{
    if (avail)
        Move(next, SvPVX(buf), avail, char);
    SvCUR_set(buf, avail);
    SvPVX(buf)[avail] = '\0';
    if (SvSMAGICAL(buf))
        Tarn_mg_set(buf);
}

SV *streambuf_dual_status(int status, const char *text)
{
    SV *const sv = Tarn_sv_newmortal();
    Tarn_sv_setnv(sv, (NV)status);
    Tarn_sv_setpv(sv, status == 0 ? "" : text);
    SvNOK_on(sv);
    return sv;
}

void *streambuf_record(CV *cv, SV *arg, const char *argname, const char *classname)
{
    SV *const obj = Tarn_xs_object(cv, arg, argname, classname);
    return (void *)(intptr_t)SvIV(obj);
}

void *streambuf_destroy_record(CV *cv, SV *arg)
{
    SV *const obj = Tarn_xs_ref(cv, arg, "s");
    return (void *)(intptr_t)SvIV(obj);
}

I32 streambuf_constructed(I32 ax, SV *obj, SV *status)
{
    ST(0) = obj;
    /* The context of this call itself: the enclosing sub's would hand `my $s = new(...)` the status
       whenever that sub was called in list context. */
    if (OP_GIMME(TL_op) != G_ARRAY)
        return 1;
    SV **sp = TL_stack_base + ax;
    EXTEND(sp, 1);
    ST(1) = status;
    return 2;
}

const char *streambuf_message(I32 ax, I32 items)
{
    if (items < 2 || !SvOK(ST(1)))
        return nullptr;
    return SvPV_nolen(ST(1));
}
