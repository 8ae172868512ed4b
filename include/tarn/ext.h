// ext.h: the interface an extension module builds against: values, containers, globs, pads, ops, magic, the
// save and context stacks, the argument stack and native subs, the I/O layers, the pattern engine table,
// and the interpreter's exported functions and variables.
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

#endif
