// Sourcefilter.cpp: binds source filters written in the language: one native filter function serves every
// filter a script installs, calling its object's "filter" method or its code reference for new text and
// handing that text to the lexer by lines or by blocks.
#include "tarn/ext.h"
#define TARN_XS_VERSION "1.08"

/* A filter's state lives in its data value, the I/O value the core keeps in the filter list: the pending
   text in its string buffer, and these. */
#define BUF_OFFSET(sv) IoPAGE_LEN(sv)          /* where the undelivered text starts */
#define FILTER_ACTIVE(sv) IoLINES(sv)          /* 1 while the script code is to be called */
#define CODE_REF(sv) IoPAGE(sv)                /* nonzero: the object is a code reference to call */
#define TARN_OBJECT(sv) ((SV *)IoTOP_GV(sv))   /* the object or code reference, a copy owned here */
#define TARN_MODULE(sv) IoBOTTOM_NAME(sv)      /* the package's name, for messages; owned */

/* The index of the filter whose script code is running, so that filter_read and filter_del act on it. */
static int S_current_idx;

/* The filter list's entry idx, or null. */
static SV *S_filter_data(int idx)
{
    AV **const filtersp = TL_parser ? (AV **)Tarn_parser_field(TL_parser, TARN_PF_FILTERS) : nullptr;
    AV *const filters = filtersp ? *filtersp : nullptr;
    if (!filters || idx < 0 || idx > AvFILLp(filters))
        return nullptr;
    SV *const sv = AvARRAY(filters)[idx];
    return sv && sv != &TL_sv_undef && SvTYPE(sv) == SVt_PVIO ? sv : nullptr;
}

/* Runs the filter's script code for a new chunk of text, which lands in the pending text; the status. */
static int S_call_script(SV *my_sv, int idx)
{
    ENTER;
    SAVETMPS;
    SAVEINT(S_current_idx);
    S_current_idx = idx;
    SV *const defsv = Tarn_save_scalar(TL_defgv);
    Tarn_sv_setpvn(defsv, "", 0);

    dSP;
    PUSHMARK(SP);
    I32 count;
    if (CODE_REF(my_sv)) {
        PUTBACK;
        count = Tarn_call_sv(TARN_OBJECT(my_sv), G_SCALAR);
    } else {
        XPUSHs(TARN_OBJECT(my_sv));
        PUTBACK;
        count = Tarn_call_method("filter", G_SCALAR);
    }
    SPAGAIN;
    /* a call in scalar context always leaves one value; the check stays as a guard */
    if (count != 1)
        Tarn_croak("Sourcefilter - %s::filter returned %d values, 1 was expected \n", TARN_MODULE(my_sv), (int)count);
    SV *const result = POPs;
    const int n = (int)SvIV(result);
    PUTBACK;

    SV *const text = GvSV(TL_defgv);
    if (SvCUR(text)) {
        STRLEN len;
        const char *const p = SvPV(text, len);
        Tarn_sv_setpvn(my_sv, p, len);
    }
    FREETMPS;
    LEAVE;
    return n;
}

static I32 filter_call(int idx, SV *buf_sv, int maxlen)
{
    SV *const my_sv = S_filter_data(idx);
    if (!my_sv)
        return -1;
    for (;;) {
        /* deliver what is pending first */
        if (SvPOK(my_sv) && SvCUR(my_sv) > (STRLEN)BUF_OFFSET(my_sv)) {
            const STRLEN n = SvCUR(my_sv) - (STRLEN)BUF_OFFSET(my_sv);
            const char *const out_ptr = SvPVX(my_sv) + BUF_OFFSET(my_sv);
            if (maxlen) {
                const STRLEN take = n <= (STRLEN)maxlen ? n : (STRLEN)maxlen;
                Tarn_sv_catpvn_flags(buf_sv, out_ptr, take, 0);
                if (n <= (STRLEN)maxlen) {
                    SvCUR_set(my_sv, 0);
                    BUF_OFFSET(my_sv) = 0;
                } else {
                    BUF_OFFSET(my_sv) += maxlen;
                }
                return (I32)SvCUR(buf_sv);
            }
            const char *const nl = (const char *)memchr(out_ptr, '\n', n);
            if (nl) {
                const STRLEN take = (STRLEN)(nl - out_ptr) + 1;
                Tarn_sv_catpvn_flags(buf_sv, out_ptr, take, 0);
                BUF_OFFSET(my_sv) += (IV)take;
                return (I32)SvCUR(buf_sv);
            }
            /* the line goes on in the next chunk */
            Tarn_sv_catpvn_flags(buf_sv, out_ptr, n, 0);
        }

        SvGROW(my_sv, 1);
        SvCUR_set(my_sv, 0);
        *SvPVX(my_sv) = '\0';
        SvPOK_on(my_sv);
        BUF_OFFSET(my_sv) = 0;

        int status;
        if (FILTER_ACTIVE(my_sv))
            status = S_call_script(my_sv, idx);
        else
            status = (int)Tarn_filter_read(idx + 1, my_sv, maxlen);

        if (status <= 0) {
            /* the end of input or an error: the filter leaves the chain, and its object goes with it */
            SvREFCNT_dec(TARN_OBJECT(my_sv));
            IoTOP_GV(my_sv) = nullptr;
            Tarn_filter_del(filter_call);
            if (status < 0)
                return status;
            return SvCUR(buf_sv) ? (I32)SvCUR(buf_sv) : 0;
        }
    }
}

TARN_XS(XS_Sourcefilter_filter_read)
{
    if (items > 1)
        Tarn_croak_xs_usage(cv, "size=0");
    const int block_size = items > 0 ? (int)SvIV(ST(0)) : 0;
    const I32 status = Tarn_filter_read(S_current_idx + 1, GvSV(TL_defgv), block_size);
    XSRETURN_IV(status);
}

TARN_XS(XS_Sourcefilter_real_import)
{
    if (items != 3)
        Tarn_croak_xs_usage(cv, "object, tarnmodule, coderef");
    SV *const object = ST(0);
    SV *const tarnmodule = ST(1);
    SV *const coderef = ST(2);
    SV *const sv = Tarn_filter_add(filter_call, Tarn_newSVpvn("", 0));
    if (!sv)
        XSRETURN_EMPTY;
    STRLEN len;
    const char *const name = SvPV(tarnmodule, len);
    Safefree(TARN_MODULE(sv));
    TARN_MODULE(sv) = Tarn_savepvn(name, (I32)len);
    IoTOP_GV(sv) = (GV *)Tarn_newSVsv(object);
    FILTER_ACTIVE(sv) = 1;
    BUF_OFFSET(sv) = 0;
    CODE_REF(sv) = SvIV(coderef);
    SvCUR_set(sv, 0);
    XSRETURN_EMPTY;
}

TARN_XS(XS_Sourcefilter_filter_del)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    SV *const sv = S_filter_data(S_current_idx);
    if (sv && FILTER_ACTIVE(sv))
        FILTER_ACTIVE(sv) = 0;
    XSRETURN_EMPTY;
}

TARN_XS(XS_Sourcefilter_unimport)
{
    Tarn_filter_del(filter_call);
    XSRETURN_EMPTY;
}

static const struct tarn_xs_entry S_subs[] = {
    {"Sourcefilter::filter_read", XS_Sourcefilter_filter_read, ";$", 0},
    {"Sourcefilter::real_import", XS_Sourcefilter_real_import, "$$$", 0},
    {"Sourcefilter::filter_del", XS_Sourcefilter_filter_del, "", 0},
    {"Sourcefilter::unimport", XS_Sourcefilter_unimport, ";$@", 0},
};

TARN_BOOT(Sourcefilter)
{
    TARN_XS_REGISTER(S_subs, "Sourcefilter");
    TARN_BOOT_DONE;
}
