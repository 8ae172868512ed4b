// tarn.h: the core's own umbrella: the extension interface and its internal part, which every file of the core
// uses. What only some files share is in headers of its own that those files include: the lexer's state
// (toke.h), the parser's interface (parse.h), start-up (startup.h), the op builders and check routines
// (op_build.h), the ops' run-time functions (pp.h) and the names the core passes its script library
// (scriptlib.h).
#ifndef TARN_TARN_H
#define TARN_TARN_H

#include "tarn/ext.h"
#include "tarn/internal/scope.h"
#include "tarn/internal/cx.h"
#include "tarn/internal/compile.h"
#include "tarn/internal/life.h"

#include "inline.h"

#endif
