// ext.h: the interface an extension module builds against: values, containers, globs, pads, ops, magic, the
// save and context stacks, the argument stack and native subs, the I/O layers, the pattern engine table,
// and the interpreter's exported functions and variables.
//
// Beside each function an extension module calls, one line says what it does with references, magic and
// jumps. "new ref": the result holds one reference that the caller owns. "borrowed": the result holds none;
// it lives as long as whatever owns it. "takes X": the function takes over one reference of argument X.
// "mortal": released at the next FREETMPS. "get magic" / "set magic": the function runs it; a setter without
// "_mg" runs none, and the caller follows it with Tarn_mg_set when the target has set magic (SvSMAGICAL).
// "croaks": the call may leave by a jump, so the caller holds nothing across it that a jump would leak; any
// call that runs magic, ties, overloading or script code may croak through them.
#ifndef TARN_EXT_H
#define TARN_EXT_H

#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "tarnconf.h"
#include "handy.h"
#include "sv.h"
#include "op.h"
#include "pad.h"
#include "warnings.h"
#include "tarnio.h"
#include "mg.h"
#include "regexp.h"
#include "overload.h"
#include "gv.h"
#include "numeric.h"
#include "hv.h"
#include "av.h"
#include "scope.h"
#include "cx.h"
#include "utf8.h"
#include "cv.h"
#include "interp.h"
#include "xsub.h"
#include "compat.h"
#include "xs.h"
#include "constant.h"

#endif
