// provider.cpp: a shared object that defines one function for another object to use, when it is opened
// with its symbols made global.
#include "tarn/ext.h"

extern "C" int tarn_loadtest_provided(void)
{
    return 42;
}
