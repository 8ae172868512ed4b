// standin.cpp: every function that a later part of the interpreter provides, standing in until it exists.
// Each one fails loudly, naming what is missing; none pretends to work.
#include "tarn.h"

void Tarn_not_yet(const char *what)
{
    Tarn_croak("panic: %s is not yet built", what);
}

#define STANDIN(ret, name, args) \
    ret name args { Tarn_not_yet(#name); }

/* hashes and the shared string table */
/* An empty hash, which construction makes, holds nothing to release; anything more needs the hash tables. */
void Tarn_hv_undef(HV *hv)
{
    if (HvARRAY(hv) || HvHAS_AUX(hv))
        Tarn_not_yet("Tarn_hv_undef");
}
void Tarn_hv_clear(HV *hv)
{
    if (HvARRAY(hv) || HvHAS_AUX(hv))
        Tarn_not_yet("Tarn_hv_clear");
}
void Tarn_hv_kill_backrefs(HV *hv)
{
    if (HvHAS_AUX(hv))
        Tarn_not_yet("Tarn_hv_kill_backrefs");
}
STANDIN(const char *, Tarn_hv_name, (HV *))
STANDIN(void, Tarn_unshare_hek, (HEK *))
STANDIN(HEK *, Tarn_share_hek, (const char *, I32, U32))
STANDIN(HEK *, Tarn_share_hek_hek, (HEK *))
/* arrays and scopes */
void Tarn_av_undef(AV *av)
{
    if (AvALLOC(av) || SvRMAGICAL(av))
        Tarn_not_yet("Tarn_av_undef");
}
STANDIN(void, Tarn_leave_scope, (I32))
/* UTF-8 */
STANDIN(U8 *, Tarn_bytes_to_utf8, (const U8 *, STRLEN *))
STANDIN(U8 *, Tarn_bytes_from_utf8, (const U8 *, STRLEN *, bool *))
/* magic, globs, references, methods */
STANDIN(void, Tarn_mg_free, (SV *))
STANDIN(MAGIC *, Tarn_mg_find, (const SV *, int))
STANDIN(void, Tarn_gp_free, (GV *))
STANDIN(GV *, Tarn_gv_fetchpvn_flags, (const char *, STRLEN, I32, svtype))
STANDIN(void, Tarn_sv_unref_flags, (SV *, U32))
STANDIN(void, Tarn_sv_del_backref, (SV *, SV *))
STANDIN(void, Tarn_linorder_method_changed_in, (HV *))
STANDIN(CV *, Tarn_gv_handler, (HV *, I32))
/* compiler and calls into scripts */
STANDIN(void, Tarn_cv_undef, (CV *))
STANDIN(I32, Tarn_call_sv, (SV *, I32))
/* pattern engine */
STANDIN(void, Tarn_pregfree2, (REGEXP *))
/* I/O and system operations */
STANDIN(bool, Tarn_io_close, (IO *, bool))
STANDIN(TarnIO, Tarn_TarnIO_stdin, (void))
STANDIN(TarnIO, Tarn_TarnIO_stdout, (void))
STANDIN(TarnIO, Tarn_TarnIO_stderr, (void))
STANDIN(int, Tarn_TarnIO_fileno, (TarnIO))
