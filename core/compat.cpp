// compat.cpp: the older entry points of the remaining areas: new containers, references, UTF-8, opening and
// binmode, exec, locale start-up, formatted output, pack and unpack.
#include <math.h>
#include <stdarg.h>

#include "tarn.h"
#include "op_build.h"
#include "pp.h"

HV *Tarn_newHV(void)
{
    return (HV *)Tarn_newSV_type(SVt_PVHV);
}

IO *Tarn_newIO(void)
{
    return (IO *)Tarn_newSV_type(SVt_PVIO);
}

OP *Tarn_ref(OP *o, I32 type)
{
    return Tarn_doref(o, type, true);
}

U8 *Tarn_uvuni_to_utf8(U8 *d, UV uv)
{
    return Tarn_uvuni_to_utf8_flags(d, uv, 0);
}

bool Tarn_is_utf8_string_loc(const U8 *s, STRLEN len, const U8 **ep)
{
    return Tarn_is_utf8_string_loclen(s, len, ep, nullptr);
}

bool Tarn_do_open(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm, TarnIO supplied_fp)
{
    return Tarn_do_openn(gv, name, len, as_raw, rawmode, rawperm, supplied_fp, nullptr, 0);
}

/* The old call passed one value whatever its count said. */
bool Tarn_do_open9(GV *gv, const char *name, I32 len, int as_raw, int rawmode, int rawperm, TarnIO supplied_fp,
                   SV *svs, I32 num)
{
    TARN_UNUSED(num);
    return Tarn_do_openn(gv, name, len, as_raw, rawmode, rawperm, supplied_fp, &svs, 1);
}

/* The old binmode knew one layer: the raw one, whatever the mode asked for. */
int Tarn_do_binmode(TarnIO fp, int iotype, int mode)
{
    return TarnIO_binmode(fp, iotype, mode, ":raw");
}

bool Tarn_do_aexec(SV *really, SV **mark, SV **sp)
{
    return Tarn_do_aexec5(really, mark, sp, 0, 0);
}

bool Tarn_do_exec(const char *cmd)
{
    return Tarn_do_exec3(cmd, 0, 0);
}

int Tarn_init_i18nl14n(int printwarn)
{
    return Tarn_init_i18nl10n(printwarn);
}

int Tarn_fprintf_nocontext(TarnIO stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int ret = TarnIO_vprintf(stream, format, args);
    va_end(args);
    return ret;
}

int Tarn_printf_nocontext(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int ret = TarnIO_vprintf(Tarn_TarnIO_stdout(), format, args);
    va_end(args);
    return ret;
}

NV Tarn_huge(void)
{
    return HUGE_VAL;
}

I32 Tarn_unpack_str(const char *pat, const char *patend, const char *s, const char *strbeg, const char *strend,
                    char **new_s, I32 ocnt, U32 flags)
{
    TARN_UNUSED(strbeg);
    TARN_UNUSED(new_s);
    TARN_UNUSED(ocnt);
    return Tarn_unpackstring(pat, patend, s, strend, flags);
}

void Tarn_pack_cat(SV *cat, const char *pat, const char *patend, SV **beglist, SV **endlist, SV ***next_in_list,
                   U32 flags)
{
    TARN_UNUSED(next_in_list);
    TARN_UNUSED(flags);
    Tarn_packlist(cat, pat, patend, beglist, endlist);
}
