// Symbolcodec.cpp: the tables of the symbol and dingbat font sets (Adobe Symbol and Zapf Dingbats), registered with Encode at boot.
#include "encode.h"

#define TARN_XS_VERSION "2.02"

#include "Symbolcodec_tables.inc"

ENCODE_TABLE_MODULE(Symbolcodec)
