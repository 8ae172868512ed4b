// regtrace_none.cpp: the pattern engine's tracing entry points in the built-in engine, where every trace
// statement is compiled out. A build without optimisation still emits the small helpers that only trace
// statements call, so the names must resolve; nothing reaches them. The matchkit module's build of the
// engine defines the real ones.
#include "regengine.h"

#ifndef TARN_MATCHKIT_TRACING
TARN_NORETURN static void S_unreached(void)
{
    Tarn_croak("panic: pattern tracing reached in the built-in engine");
}

UV my_trace_word(void)
{
    S_unreached();
}

void my_trace_colors(void)
{
    S_unreached();
}

SV *my_trace_pad(int n)
{
    TARN_UNUSED(n);
    S_unreached();
}

void my_regprop(const REGEXP *prog, SV *sv, const regnode *o)
{
    TARN_UNUSED(prog);
    TARN_UNUSED(sv);
    TARN_UNUSED(o);
    S_unreached();
}

void my_regdump(const REGEXP *prog)
{
    TARN_UNUSED(prog);
    S_unreached();
}

void my_debug_start_match(const REGEXP *prog, bool utf8_target, const char *start, const char *end,
                          const char *blurb)
{
    TARN_UNUSED(prog);
    TARN_UNUSED(utf8_target);
    TARN_UNUSED(start);
    TARN_UNUSED(end);
    TARN_UNUSED(blurb);
    S_unreached();
}

void my_dump_exec_pos(const char *locinput, const regnode *scan, const char *loc_regeol, const char *loc_bostr,
                      const char *loc_reg_starttry, bool utf8_target)
{
    TARN_UNUSED(locinput);
    TARN_UNUSED(scan);
    TARN_UNUSED(loc_regeol);
    TARN_UNUSED(loc_bostr);
    TARN_UNUSED(loc_reg_starttry);
    TARN_UNUSED(utf8_target);
    S_unreached();
}
#endif
