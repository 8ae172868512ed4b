// Tradchinesecodec.cpp: the tables of the traditional Chinese sets (Big5, Big5-HKSCS and code page 950), registered with Encode at boot.
#include "encode.h"

#define TARN_XS_VERSION "2.03"

#include "Tradchinesecodec_tables.inc"

ENCODE_TABLE_MODULE(Tradchinesecodec)
