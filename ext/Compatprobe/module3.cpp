// module3.cpp: the third unit of Compatprobe: a constant sub defined from here, the signal flags as this
// unit sees them, the parser's buffer pointer reached through this unit's dummy state, and an exception
// frame that records a croak and passes it on.
#include <stdlib.h>

#include "Compatprobe.h"

static compatprobe_parser Compatprobe_dummy_TL_parser;

void call_newCONSTSUB_3(void)
{
    Tarn_newCONSTSUB(Tarn_gv_stashpv("Compatprobe", 0), "test_value_3", Tarn_newSViv(3));
}

U32 get_TL_signals_3(void)
{
    return TL_signals;
}

/* The parser's bufptr field, warning when the dummy state stands in for a missing parser. */
static char **S_bufptr(int line)
{
    if (!TL_parser)
        Tarn_warn("warning: dummy TL_bufptr used in %s:%d", __FILE__, line);
    return (char **)compatprobe_field(&Compatprobe_dummy_TL_parser, TARN_PF_BUFPTR);
}

int dummy_parser_warning(void)
{
    char *const value = *S_bufptr(__LINE__);
    char **const at = S_bufptr(__LINE__);
    *S_bufptr(__LINE__) = value;
    *S_bufptr(__LINE__) = *at;
    return S_bufptr(__LINE__) != nullptr;
}

void throws_exception(int throw_e)
{
    if (throw_e)
        Tarn_croak("boo\n");
}

/* Runs throws_exception under a frame of its own; a croak sets $Compatprobe::exception_caught to 1 and goes
   on to the enclosing frame. The variable is made when the caller has not made it. */
int exception(int throw_e)
{
    SV *const caught = Tarn_get_sv("Compatprobe::exception_caught", GVarg_ADD);
    dJMPENV;
    int level;
    JMPENV_PUSH(level);
    if (level == 0)
        throws_exception(throw_e);
    JMPENV_POP;
    if (level == 0) {
        Tarn_sv_setiv(caught, 0);
        return 42;
    }
    Tarn_sv_setiv(caught, 1);
    if (TL_top_env->je_prev)
        JMPENV_JUMP(level);
    if (level == JE_LEVEL_EXIT)
        exit(TL_statusvalue);
    TarnIO_printf(Tarn_TarnIO_stderr(), "panic: top_env\n");
    exit(1);
}
