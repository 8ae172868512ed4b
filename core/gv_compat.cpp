// gv_compat.cpp: the older glob entry points: full names with the old defaults, method lookup that always
// autoloads, and the slot makers of each type.
#include "tarn.h"

/* A glob named into itself carries the sigil; a name put anywhere else does not. */
void Tarn_gv_fullname(SV *sv, const GV *gv)
{
    Tarn_gv_fullname4(sv, gv, sv == (const SV *)gv ? "*" : "", true);
}

void Tarn_gv_efullname(SV *sv, const GV *gv)
{
    Tarn_gv_efullname4(sv, gv, sv == (const SV *)gv ? "*" : "", true);
}

void Tarn_gv_fullname3(SV *sv, const GV *gv, const char *prefix)
{
    Tarn_gv_fullname4(sv, gv, prefix, true);
}

void Tarn_gv_efullname3(SV *sv, const GV *gv, const char *prefix)
{
    Tarn_gv_efullname4(sv, gv, prefix, true);
}

GV *Tarn_gv_fetchmethod(HV *stash, const char *name)
{
    return Tarn_gv_fetchmethod_autoload(stash, name, true);
}

GV *Tarn_gv_SVadd(GV *gv)
{
    return Tarn_gv_add_by_type(gv, SVt_NULL);
}

GV *Tarn_gv_AVadd(GV *gv)
{
    return Tarn_gv_add_by_type(gv, SVt_PVAV);
}

GV *Tarn_gv_HVadd(GV *gv)
{
    return Tarn_gv_add_by_type(gv, SVt_PVHV);
}

GV *Tarn_gv_IOadd(GV *gv)
{
    return Tarn_gv_add_by_type(gv, SVt_PVIO);
}
