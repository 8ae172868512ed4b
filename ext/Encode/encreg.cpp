// encreg.cpp: registration of one static encoding record with the script-level registry; built into Encode
// and into each table module, which do not link against each other.
#include "encode.h"

void Encode_XSEncoding(const struct encoding_record *enc)
{
    dSP;
    HV *const stash = Tarn_gv_stashpv("Encode::XS", GVarg_ADD);
    SV *const iv = Tarn_newSViv((IV)(intptr_t)enc);
    SV *const obj = Tarn_sv_bless(Tarn_newRV_noinc(iv), stash);
    SvREADONLY_on(iv);
    PUSHMARK(sp);
    XPUSHs(obj);
    for (const char *const *name = enc->names; *name; name++)
        XPUSHs(Tarn_sv_2mortal(Tarn_newSVpv(*name, 0)));
    PUTBACK;
    /* the registry keeps what it stored; a die here leaves the object to the mortal below */
    Tarn_sv_2mortal(obj);
    (void)Tarn_call_pv("Encode::define_encoding", G_DISCARD);
}
