// threads.cpp: the native part of the threads package in a build without interpreter threads: its boot
// checks the version and registers nothing.
#include "tarn/ext.h"
#define TARN_XS_VERSION "1.75"

TARN_BOOT(threads)
{
    TARN_BOOT_DONE;
}
