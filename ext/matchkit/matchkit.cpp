// matchkit.cpp: the matchkit module's own functions: its boot entry, the address of the tracing engine's table
// for the pragma, and a compiled pattern's fixed substrings; with the table and the node tables this build uses.
#include "regengine.h"

#include "regnodes_tables.inc"

#define TARN_XS_VERSION "0.11"

/* The tracing build's own sizing-pass sink: its emitters compare against this address, not the core's. */
regnode TL_regdummy;

/* The tracing engine: every pattern compiled under the pragma records this table and comes back through it. */
extern "C" const struct reg_engine my_reg_engine = {
    my_matchkit_compile,          my_regexec,                  my_matchkit_intuit_start,
    my_matchkit_intuit_string,    my_regfree,                  my_reg_numbered_buff_fetch,
    my_reg_numbered_buff_store,   my_reg_numbered_buff_length, my_reg_named_buff,
    my_reg_named_buff_iter,       my_reg_qr_package,
};

/* matchkit::install(): the table's address as an integer, for the pragma to store under "regcomp" in the
   hints hash. The colours are read again at the next trace line, so a changed environment takes effect. */
TARN_XS(XS_matchkit_install)
{
    if (items != 0)
        Tarn_croak_xs_usage(cv, "");
    TL_colorset = 0;
    ST(0) = Tarn_sv_2mortal(Tarn_newSViv((IV)(uintptr_t)&my_reg_engine));
    XSRETURN(1);
}

/* A copy of one check substring in whichever form the pattern keeps it, or false when there is none. */
static SV *S_substring_copy(const struct reg_substr_datum *d)
{
    if (d->bytes_sv)
        return Tarn_sv_2mortal(Tarn_newSVsv(d->bytes_sv));
    if (d->utf8_sv)
        return Tarn_sv_2mortal(Tarn_newSVsv(d->utf8_sv));
    return &TL_sv_no;
}

/* matchkit::regmust(sv): the anchored and the floating substring of a compiled pattern; undef for anything
   that is not one. */
TARN_XS(XS_matchkit_regmust)
{
    if (items != 1)
        Tarn_croak_xs_usage(cv, "sv");
    REGEXP *const rx = Tarn_get_matchkit_arg(ST(0));
    if (!rx) {
        ST(0) = &TL_sv_undef;
        XSRETURN(1);
    }
    const struct reg_substr_data *const s = RX_BODY(rx)->check_substrings;
    EXTEND(sp, 1); /* two results from one argument */
    ST(0) = s ? S_substring_copy(&s->data[RX_ANCHORED_SUBSTR]) : &TL_sv_no;
    ST(1) = s ? S_substring_copy(&s->data[RX_FLOAT_SUBSTR]) : &TL_sv_no;
    XSRETURN(2);
}

static const struct tarn_xs_entry S_matchkit_subs[] = {
    {"matchkit::install", XS_matchkit_install, nullptr, 0},
    {"matchkit::regmust", XS_matchkit_regmust, "$", 0},
};

TARN_BOOT(matchkit)
{
    TARN_XS_REGISTER(S_matchkit_subs, "matchkit");
    /* An integer under "regcomp" is trusted only once the engine it names has been registered. */
    Tarn_reg_engine_register(&my_reg_engine);
    TARN_BOOT_DONE;
}
