// module2.cpp: the second unit of Compatprobe: a constant sub defined from here, the signal flags as this
// unit sees them, and the parser's statement line reached without a fallback state.
#include "Compatprobe.h"

void call_newCONSTSUB_2(void)
{
    Tarn_newCONSTSUB(Tarn_gv_stashpv("Compatprobe", 0), "test_value_2", Tarn_newSViv(2));
}

U32 get_TL_signals_2(void)
{
    return TL_signals;
}

/* The statement line of the parser being compiled; with no parser there is nothing to read. */
static U32 *S_statement_line(int line)
{
    if (!TL_parser)
        Tarn_croak("panic: TL_parser == NULL in %s:%d", __FILE__, line);
    return (U32 *)Tarn_parser_field(TL_parser, TARN_PF_STATEMENT_LINE);
}

int no_dummy_parser_vars(int check)
{
    if (!TL_parser && check)
        return 0;
    const U32 line = *S_statement_line(__LINE__);
    *S_statement_line(__LINE__) = line;
    if (TL_parser)
        *S_statement_line(__LINE__) = line;
    else
        S_statement_line(__LINE__);
    return 1;
}
