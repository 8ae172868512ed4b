// Japanesecodec.cpp: the tables of the Japanese sets (EUC-JP, Shift_JIS, code page 932 and the raw JIS sets), registered with Encode at boot.
#include "encode.h"

#define TARN_XS_VERSION "2.04"

#include "Japanesecodec_tables.inc"

ENCODE_TABLE_MODULE(Japanesecodec)
