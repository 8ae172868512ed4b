// standin.cpp: every function that a later part of the interpreter provides, standing in until it exists.
// Each one fails loudly, naming what is missing; none pretends to work.
#include "tarn.h"
#include "regengine.h"

void Tarn_not_yet(const char *what)
{
    Tarn_croak("panic: %s is not yet built", what);
}

#define STANDIN(ret, name, args) \
    ret name args { Tarn_not_yet(#name); }

/* magic, globs, references, methods */
/* compiler and calls into scripts */
/* method lookup */
/* runtime utilities */
/* I/O and system operations */


/* runtime utilities */

/* tied-hash methods the hash code calls directly */

/* op run-time functions */
#define PP_STANDIN(name) \
    OP *name(void) { Tarn_not_yet(#name); }
