// user.cpp: a shared object that calls a function only another object defines: bound at once, it opens
// only after that object was opened with its symbols global.
#include "tarn/ext.h"

extern "C" int tarn_loadtest_provided(void);

extern "C" int tarn_loadtest_use(void)
{
    return tarn_loadtest_provided();
}
