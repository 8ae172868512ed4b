// op_build.h: what the op builders (op*.cpp) share beyond proto.h: the modify-count limit, an op's
// description, and the few fields of the compiling unit's parser state that the builders read.
#ifndef TARN_OP_BUILD_H
#define TARN_OP_BUILD_H

#include "tarn.h"

/* TL_modcount at or above this: the lvalues take any number of values (an array, a hash, a list). */
#define RETURN_UNLIMITED_NUMBER 0x3fffffff

/* The description that messages give of an existing op. */
static inline const char *S_op_desc(const OP *o)
{
    return o->op_type == OP_CUSTOM ? Tarn_custom_op_desc(o) : TL_op_desc[o->op_type];
}

/* The array base of the code being compiled. */
static inline IV S_arybase_now(void)
{
    return S_arybase_at(&TL_compiling);
}

/* The parser state of the unit being compiled; without one (ops built by native code) there are no
   errors and no statement line. */
static inline bool S_compile_errors(void)
{
    return TL_parser && TL_parser->errors;
}
static inline U32 S_statement_line(void)
{
    return TL_parser ? TL_parser->statement_line : (U32)-1;
}
static inline void S_set_statement_line(U32 line)
{
    if (TL_parser)
        TL_parser->statement_line = line;
}

/* Runs a warning with the current statement's line taken from the parser's statement line, when
   there is one. */
#define WITH_STATEMENT_LINE(code)                                  \
    do {                                                           \
        const line_t wsl_old_ = CopLINE(TL_curcop);                \
        const U32 wsl_line_ = S_statement_line();                  \
        if (wsl_line_ != (U32)-1)                                  \
            CopLINE_set(TL_curcop, wsl_line_);                     \
        code;                                                      \
        CopLINE_set(TL_curcop, wsl_old_);                          \
    } while (0)

#endif
