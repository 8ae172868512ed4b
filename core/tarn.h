// tarn.h: the interpreter's master header: types, value structures, exception frames, state and prototypes.
#ifndef TARN_TARN_H
#define TARN_TARN_H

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
#include "scriptlib.h"
#include "utf8.h"
#include "toke.h"
#include "parse.h"
#include "cv.h"

#include "interp.h"
#include "xsub.h"
#include "op_build.h"
#include "pp.h"

#endif
