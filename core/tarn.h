// tarn.h: the core's own umbrella: the extension interface and its internal part, then what only the core's
// files share: the lexer's state, the parser, start-up, the op builders and check routines, and the ops'
// run-time functions.
#ifndef TARN_TARN_H
#define TARN_TARN_H

#include "tarn/ext.h"
#include "tarn/internal/scope.h"
#include "tarn/internal/cx.h"
#include "tarn/internal/compile.h"
#include "tarn/internal/life.h"

#include "inline.h"

#include "scriptlib.h"
#include "toke.h"
#include "parse.h"
#include "startup.h"
#include "op_build.h"
#include "pp.h"

#endif
