// Chinesecodec.cpp: the tables of the simplified Chinese sets (EUC-CN, code page 936 and raw GB 2312), registered with Encode at boot.
#include "encode.h"

#define TARN_XS_VERSION "2.03"

#include "Chinesecodec_tables.inc"

ENCODE_TABLE_MODULE(Chinesecodec)
