// Fileconst.cpp: the file-control constants of this machine's headers (descriptor commands and flags, open
// flags, file modes, seek origins, lock operations), installed into package Fileconst when it loads.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarn/ext.h"

#define TARN_XS_VERSION "1.06"

#include "Fileconst_tables.inc"

TARN_CONSTANT_PROXY_XS(XS_Fileconst_constant, "Fileconst")

static const struct tarn_xs_entry S_subs[] = {
    {"Fileconst::constant", XS_Fileconst_constant, nullptr, 0},
};

TARN_BOOT(Fileconst)
{
    TARN_XS_REGISTER(S_subs, "Fileconst");
    (void)Tarn_constant_install(&Fileconst_constant_tables);
    TARN_BOOT_DONE;
}
