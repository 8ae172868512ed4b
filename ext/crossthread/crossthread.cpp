// crossthread.cpp: the native part of the package for variables shared between threads in a build without
// interpreter threads: its boot checks the version and registers nothing.
#include "tarn/ext.h"
#define TARN_XS_VERSION "1.32"

TARN_BOOT(crossthread)
{
    TARN_BOOT_DONE;
}
