// globals.cpp: the one definition of every interpreter variable, from the list in intrpvar.h.
#include "tarn.h"
#include "op_build.h"

extern "C" {
#define TLVAR(type, name, init) type name = init;
#include "intrpvar.h"
#undef TLVAR
}
